/*
 * Checks that date_local_text turns seconds since 1970 into a local date and a time without
 * seconds, with TZ forced to UTC because the expected texts hold only there, and that a refusal
 * returns 0 and leaves the buffer alone.
 */
#include "host/date.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(DateLocalText, ShowsTheLocalCalendarAndRefusesWhatCannotBeConverted) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct row {
        s64 seconds;
        const char *shown;
    };
    const row rows[] = {{0, "01/01/70 0:00"},
                        {1700000000, "11/14/23 22:13"},
                        {951782400, "02/29/00 0:00"},
                        {-86400, "12/31/69 0:00"},
                        // Before 1970 too, across 1900, which has no 29 February.
                        {-1, "12/31/69 23:59"},
                        {-2208988800, "01/01/00 0:00"},
                        {-2203891200, "03/01/00 0:00"}};
    for (const row &r : rows) {
        char buf[32] = "untouched";
        ASSERT_EQ(date_local_text(r.seconds, buf, sizeof buf), 1) << r.seconds;
        EXPECT_STREQ(buf, r.shown) << r.seconds;
    }
    char buf[32] = "untouched";
    // The year of this moment is far beyond what the int in struct tm can hold.
    EXPECT_EQ(date_local_text(LLONG_MAX, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    unsetenv("TZ");
    tzset();
}

} // namespace
