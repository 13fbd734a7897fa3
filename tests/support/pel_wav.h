// Test-side WAV writer and sox runner for the older console's chip models: 16-bit WAV files at
// the chips' 53,267 Hz and the numbers sox prints about them.
#pragma once

#include "host/types.h"

#include <string>
#include <vector>

constexpr u32 PEL_WAV_RATE = 53267;

// Writes interleaved 16-bit frames (channels 1 or 2, clamped) at 53,267 Hz; false on failure.
bool pel_wav_write(const std::string &path, const std::vector<s32> &samples, int channels);
// Runs sox with the arguments and returns all it printed (statistics go to standard error).
std::string pel_sox(const std::string &args);
// The number after label in sox's output, or NaN.
double pel_sox_value(const std::string &text, const std::string &label);
bool pel_have_sox(void);
