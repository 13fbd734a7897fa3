// Runs a piece of test code and returns what it printed on standard error (the log's warnings).
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename F>
std::string test_stderr_of(F fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}
