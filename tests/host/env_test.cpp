// Integer settings from the environment: unset and empty give the default, numbers are read up
// to the first non-digit, texts without a number give 0, huge values are held at the int range.
#include "host/env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

const char k_name[] = "BV_ENV_TEST_VALUE";

TEST(EnvInt, UnsetAndEmptyGiveTheDefault) {
    unsetenv(k_name);
    EXPECT_EQ(env_int(k_name, 7), 7);
    EXPECT_EQ(env_int(k_name, -3), -3);
    setenv(k_name, "", 1);
    EXPECT_EQ(env_int(k_name, 7), 7);
    unsetenv(k_name);
}

TEST(EnvInt, ReadsTheLeadingNumber) {
    struct row {
        const char *text;
        int want;
    };
    const row rows[] = {
        {"0", 0},
        {"1", 1},
        {"42", 42},
        {"-5", -5},
        {"+9", 9},
        {"  12", 12},
        {"12ms", 12},
        {"007", 7},
        {"on", 0},
        {"x1", 0},
        {" ", 0},
        {"-", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"4294967296", INT_MAX},
    };
    for (const row &r : rows) {
        setenv(k_name, r.text, 1);
        EXPECT_EQ(env_int(k_name, 77), r.want) << '"' << r.text << '"';
    }
    unsetenv(k_name);
}

} // namespace
