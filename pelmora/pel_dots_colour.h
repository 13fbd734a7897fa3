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
            for (int k = 0; k < 8; k++) out[x + k] = table[(ix >> (8 * k)) & 0xFF];
        }
    }
    for (; x < n; x++) out[x] = table[index[x]];
}
