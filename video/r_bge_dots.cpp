// Column dot writers: the dots of a line's 16- and 256-colour cell columns into a layer
// record, one loop per colour depth, transparency and colour-calculation source.
#include "video/bge_local.h"

#include <bit>
#include <cstring>

namespace {

constexpr u64 BYTES_01 = 0x0101010101010101ull;
constexpr u64 BYTES_7F = 0x7F7F7F7F7F7F7F7Full;
constexpr u64 BYTES_80 = 0x8080808080808080ull;

// Eight dot bytes in a u64: byte k of the value (k = 0 the lowest) is dot k.
inline void store_dots8(u8 *p, u64 v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// A 16-colour row byte as its two dot codes, the first dot in the low byte.
constexpr u16 nibble_pair(u32 b) {
    return u16((b >> 4) | ((b & 15) << 8));
}
struct nibble_table {
    u16 v[256];
    constexpr nibble_table() : v() {
        for (u32 b = 0; b < 256; b++) v[b] = nibble_pair(b);
    }
};
constexpr nibble_table NIBBLES;

// The dot codes of a cell's row at VRAM offset row (masked) in source order: byte s of the
// result is the code of dot s. A row running past the end of VRAM wraps byte by byte.
template <int DEEP>
inline u64 row_codes(const u8 *vr, u32 row) {
    constexpr u32 BYTES = DEEP ? 8 : 4;
    u8 b[8];
    if (row <= MEM_BGE_VRAM_SIZE - BYTES) {
        std::memcpy(b, vr + row, BYTES);
    } else {
        for (u32 s = 0; s < BYTES; s++) b[s] = vr[(row + s) & BGE_VRAM_MASK];
    }
    if (DEEP) {
        u64 v = 0;
        for (int s = 0; s < 8; s++) v |= u64(b[s]) << (8 * s);
        return v;
    }
    return u64(NIBBLES.v[b[0]]) | (u64(NIBBLES.v[b[1]]) << 16) | (u64(NIBBLES.v[b[2]]) << 32) |
           (u64(NIBBLES.v[b[3]]) << 48);
}

// DEEP: 256 colours; OPAQUE: code 0 is drawn; MSB: the flag is the colour RAM top bit.
template <int DEEP, int OPAQUE, int MSB>
int line_cols(const column_list *list, int first, int end, int pos, u32 row_off0, u32 row_off1,
              u8 ratio, bge_layer *layer) {
    if (first >= end) return 0;
    const u8 *vr = bge_vram();
    const u32 mask = cram_mask;
    const u64 ratio8 = u64(ratio) * BYTES_01;
    u8 *prio = layer->prio, *flags = layer->flags, *rat = layer->ratio;
    u32 *rgb = layer->rgb;
    int any = OPAQUE;
    int p = pos;
    for (int i = first; i < end; i++) {
        const cell_column &c = list->cols[i];
        int n = c.dots;
        u64 codes =
            row_codes<DEEP>(vr, (c.char_addr + (c.vflip ? row_off1 : row_off0)) & BGE_VRAM_MASK);
        if (!OPAQUE) {
            if (codes == 0) {
                std::memset(prio + p, 0, size_t(n));
                p += n;
                continue;
            }
            any = 1;
        }
        const u32 base = c.colour_base;
        if (n == 8) {
            if (c.hflip) codes = __builtin_bswap64(codes);
            u64 p8;
            if (OPAQUE) {
                p8 = u64(c.priority) * BYTES_01;
            } else {
                u64 nz = ((codes | ((codes & BYTES_7F) + BYTES_7F)) & BYTES_80) >> 7;
                p8 = nz * c.priority;
            }
            store_dots8(prio + p, p8);
            store_dots8(rat + p, ratio8);
            if (!MSB) store_dots8(flags + p, u64(c.cc4) * 0x100000001ull);
            for (int k = 0; k < 8; k++) {
                u32 idx = (base + u32((codes >> (8 * k)) & 0xFF)) & mask;
                rgb[p + k] = cram_rgb[idx];
                if (MSB) flags[p + k] = cram_msb[idx];
            }
        } else {
            for (int k = 0; k < n; k++) {
                u32 s = (u32(c.first_dot) + u32(k)) ^ c.hflip;
                u32 v = u32(codes >> (8 * (s & 7))) & 0xFF;
                if (!OPAQUE && v == 0) {
                    prio[p + k] = 0;
                    continue;
                }
                u32 idx = (base + v) & mask;
                prio[p + k] = c.priority;
                flags[p + k] = MSB ? cram_msb[idx] : c.cc;
                rat[p + k] = ratio;
                rgb[p + k] = cram_rgb[idx];
            }
        }
        p += n;
    }
    return any;
}

} // namespace

#define LINE_COLS(name, deep, opaque, msb)                                                         \
    int name(const column_list *list, int first, int end, int pos, u32 row_off0, u32 row_off1,     \
             u8 ratio, bge_layer *layer) {                                                         \
        return line_cols<deep, opaque, msb>(list, first, end, pos, row_off0, row_off1, ratio,      \
                                            layer);                                                \
    }
LINE_COLS(line_cols_00, 0, 0, 0)
LINE_COLS(line_cols_01, 0, 1, 0)
LINE_COLS(line_cols_m00, 0, 0, 1)
LINE_COLS(line_cols_m01, 0, 1, 1)
LINE_COLS(line_cols_10, 1, 0, 0)
LINE_COLS(line_cols_11, 1, 1, 0)
LINE_COLS(line_cols_m10, 1, 0, 1)
LINE_COLS(line_cols_m11, 1, 1, 1)
#undef LINE_COLS
