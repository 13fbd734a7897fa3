// Colours of a row of dots from their colour indices, shared by the video chip's lines and the
// level drawing.
#pragma once

#include "host/types.h"

#include <bit>
#include <cstring>

// out[x] = table[index[x]] for n dots: on a little-endian host eight indices are read at a
// time and taken apart by shifts, so that each dot costs one table read and one store.
inline void pel_dots_colours(const u8 *index, int n, const u32 *table, u32 *out) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 8 <= n; x += 8) {
            u64 ix;
            std::memcpy(&ix, index + x, 8);
            u32 *o = out + x;
            o[0] = table[ix & 0xFF];
            o[1] = table[(ix >> 8) & 0xFF];
            o[2] = table[(ix >> 16) & 0xFF];
            o[3] = table[(ix >> 24) & 0xFF];
            o[4] = table[(ix >> 32) & 0xFF];
            o[5] = table[(ix >> 40) & 0xFF];
            o[6] = table[(ix >> 48) & 0xFF];
            o[7] = table[ix >> 56];
        }
    }
    for (; x < n; x++) out[x] = table[index[x]];
}
