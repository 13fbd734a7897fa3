// A made source for the registration's check (check.cmake): its only test skips.
#include <gtest/gtest.h>

TEST(ProbeSkip, Skips) {
    GTEST_SKIP() << "made to skip";
}
