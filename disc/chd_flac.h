// FLAC frames of "cdfl" hunks decoded into CD audio (16-bit stereo, big-endian, left first).
#pragma once

#include "host/types.h"

// Decodes the bare FLAC frames (no stream marker, no metadata) at the start of in[0 .. in_len)
// until n sample pairs are complete, and writes them as 4 x n bytes at out: left high, left
// low, right high, right low. samples is scratch for 2 x n 32-bit samples, reused by the caller.
// Returns the number of input bytes the frames used (the byte after the last frame's CRC-16),
// or 0 for n = 0 and for any malformed, truncated or unsupported input. Reads only
// in[0 .. in_len), writes only out[0 .. 4n) and samples[0 .. 2n); allocates nothing.
u32 chd_flac(const u8 *in, u32 in_len, u8 *out, u32 n, s32 *samples);

// Test seam: 1 makes the decoder use the loops built for any processor, as it does where the
// faster ones for processors with BMI2 cannot run; 0 lets it choose again.
void chd_flac_portable_only(int on);
