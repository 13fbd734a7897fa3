// Test-side WAV writer and sox runner: 16-bit PCM WAV files of rendered sound and the numbers
// sox prints about them.
#pragma once

#include "host/types.h"

#include <string>
#include <vector>

// Writes interleaved 16-bit frames (channels 1 or 2, clamped) at rate Hz; false on failure.
bool test_wav_write(const std::string &path, const std::vector<s32> &samples, int channels,
                    u32 rate);
// Runs sox with the arguments and returns all it printed (statistics go to standard error).
std::string test_sox(const std::string &args);
// The number after label in sox's output, or NaN.
double test_sox_value(const std::string &text, const std::string &label);
bool test_have_sox(void);
