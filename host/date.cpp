#include "host/date.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace {

#ifdef _WIN32
// The host's C library converts no time before 1970: those are worked out here, at the local
// zone's standard offset (what that library knows of the zone), in the proleptic Gregorian
// calendar. Times further back than about 34,000 years are not converted.
constexpr s64 EARLIEST = -(s64(1) << 40);

int local_before_1970(s64 seconds, std::tm *tm) {
    if (seconds < EARLIEST) return 0;
    _tzset();
    const s64 local = seconds - static_cast<s64>(_timezone); // seconds west of UTC
    s64 days = local / 86400;
    s64 in_day = local % 86400;
    if (in_day < 0) {
        in_day += 86400;
        days--;
    }
    // Days since 1970-01-01 to year, month and day, by 400-year eras from 0000-03-01.
    const s64 z = days + 719468;
    const s64 era = (z >= 0 ? z : z - 146096) / 146097;
    const s64 doe = z - era * 146097;
    const s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const s64 mp = (5 * doy + 2) / 153;
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    tm->tm_mday = int(doy - (153 * mp + 2) / 5 + 1);
    tm->tm_mon = month - 1;
    tm->tm_year = int(yoe + era * 400 + (month <= 2)) - 1900;
    tm->tm_hour = int(in_day / 3600);
    tm->tm_min = int(in_day / 60 % 60);
    return 1;
}
#endif

} // namespace

int date_local_text(s64 seconds, char *buf, size_t size) {
    if (seconds < static_cast<s64>(std::numeric_limits<std::time_t>::min()) ||
        seconds > static_cast<s64>(std::numeric_limits<std::time_t>::max()))
        return 0;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    if (seconds < 0 ? !local_before_1970(seconds, &tm) : localtime_s(&tm, &t) != 0) return 0;
#else
    if (!localtime_r(&t, &tm)) return 0;
#endif
    std::snprintf(buf, size, "%02d/%02d/%02d %d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  ((tm.tm_year + 1900) % 100 + 100) % 100, tm.tm_hour, tm.tm_min);
    return 1;
}
