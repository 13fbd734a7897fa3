// WAV files of the older console's chip models: 16-bit at the chips' 53,267 Hz, measured with
// the shared sox runner.
#pragma once

#include "tests/support/wav_sox.h"

constexpr u32 PEL_WAV_RATE = 53267;

// Writes interleaved 16-bit frames (channels 1 or 2, clamped) at 53,267 Hz; false on failure.
inline bool pel_wav_write(const std::string &path, const std::vector<s32> &samples, int channels) {
    return test_wav_write(path, samples, channels, PEL_WAV_RATE);
}
