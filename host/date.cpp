#include "host/date.h"

#include <cstdio>
#include <ctime>
#include <limits>

int date_local_text(s64 seconds, char *buf, size_t size) {
    if (seconds < static_cast<s64>(std::numeric_limits<std::time_t>::min()) ||
        seconds > static_cast<s64>(std::numeric_limits<std::time_t>::max()))
        return 0;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    if (localtime_s(&tm, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &tm)) return 0;
#endif
    std::snprintf(buf, size, "%02d/%02d/%02d %d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  ((tm.tm_year + 1900) % 100 + 100) % 100, tm.tm_hour, tm.tm_min);
    return 1;
}
