// Test-side measures of 16-bit PCM WAV files on every host (where sox, a Linux program here,
// cannot run): a channel's RMS amplitude over a span and its frequency from zero crossings,
// as sox's "stat" gives them.
#pragma once

#include "host/types.h"

#include <string>
#include <vector>

// A 16-bit PCM WAV file read back: its rate, its channels and its interleaved samples (rate 0
// when the file cannot be read as one).
struct test_wav {
    u32 rate = 0;
    int channels = 0;
    std::vector<s16> samples;
};
test_wav test_wav_read(const std::string &path);

// The RMS amplitude of one channel (0 first) from from_s to to_s seconds, full scale 1.0 as
// sox's "RMS amplitude"; NaN for an empty span.
double test_wav_rms(const test_wav &w, int channel, double from_s, double to_s);
// The frequency of one channel over the whole file, from its upward zero crossings (sox's
// "Rough frequency" counts crossings the same way); 0 when it never crosses.
double test_wav_frequency(const test_wav &w, int channel);
