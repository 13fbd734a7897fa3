// A made source for the registration's check (check.cmake): a skipped test beside a failed one.
#include <gtest/gtest.h>

TEST(ProbeMix, Skips) {
    GTEST_SKIP() << "made to skip";
}
TEST(ProbeMix, Fails) {
    EXPECT_EQ(1, 2) << "made to fail";
}
