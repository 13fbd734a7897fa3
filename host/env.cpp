// Integer settings read from the process environment.
#include "host/env.h"

#include <climits>
#include <cstdlib>

// Looks the variable up afresh on every call and clamps strtol's long before narrowing, so
// "3000000000" gives 2147483647.
int env_int(const char *name, int absent) {
    const char *v = std::getenv(name);
    if (v == nullptr || v[0] == '\0') return absent;
    long n = std::strtol(v, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}
