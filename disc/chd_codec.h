// One-shot decoders for the compressed streams inside CHD hunks: Deflate, LZMA and Zstandard.
#pragma once

#include "host/types.h"

// Each decoder reads only in[0 .. in_len) and writes only out[0 .. out_len), never allocates
// (once its state exists) and returns 1 only when the stream decoded to exactly out_len bytes;
// any other outcome is 0 and leaves the output contents unspecified.

// Raw Deflate stream (no zlib or gzip wrapper). Keeps no state between calls.
int chd_inflate(const u8 *in, u32 in_len, u8 *out, u32 out_len);

// Raw LZMA stream (lc 3, lp 0, pb 2, no header, no stated size) as the sector stream of a
// "cdlz" hunk. The output buffer is the whole dictionary. The state holds the adaptive
// probabilities; every call resets it, so one state serves any number of hunks in turn.
struct chd_lzma_state;
chd_lzma_state *chd_lzma_state_new(void);        // null when out of memory
void chd_lzma_state_free(chd_lzma_state *state); // null allowed
int chd_lzma(const u8 *in, u32 in_len, u8 *out, u32 out_len, chd_lzma_state *state);

// Zstandard frames (skippable frames skipped, no dictionaries). One decoder per decode slot,
// reused for every call; decoding allocates nothing.
struct chd_zstd_dec;
chd_zstd_dec *chd_zstd_new(void);    // null when out of memory
void chd_zstd_free(chd_zstd_dec *d); // null allowed
int chd_zstd(chd_zstd_dec *d, const u8 *in, u32 in_len, u8 *out, u32 out_len);
