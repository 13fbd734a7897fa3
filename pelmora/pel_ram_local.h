// The work RAM of the older console's programs and the narrow-mode widening (pel_ram).
#pragma once

#include "host/types.h"

constexpr u32 PEL_RAM_BYTES = 0x10000; // console addresses 0xFF0000 to 0xFFFFFF

// A 64 KiB big-endian image of the older console's work RAM. Host memory, not the console
// image: each runtime on it keeps its own bus rule and hands the accessors any address; only
// its low 16 bits count, and a word or long that runs past 0xFFFF wraps byte by byte.
struct pel_ram {
    u8 b[PEL_RAM_BYTES];
};
inline u32 pel_ram_r8(const pel_ram *r, u32 a) {
    return r->b[a & 0xFFFFu];
}
inline u32 pel_ram_r16(const pel_ram *r, u32 a) {
    return u32(r->b[a & 0xFFFFu]) << 8 | r->b[(a + 1) & 0xFFFFu];
}
inline u32 pel_ram_r32(const pel_ram *r, u32 a) {
    return pel_ram_r16(r, a) << 16 | pel_ram_r16(r, a + 2);
}
inline void pel_ram_w8(pel_ram *r, u32 a, u32 v) {
    r->b[a & 0xFFFFu] = u8(v);
}
inline void pel_ram_w16(pel_ram *r, u32 a, u32 v) {
    r->b[a & 0xFFFFu] = u8(v >> 8);
    r->b[(a + 1) & 0xFFFFu] = u8(v);
}
inline void pel_ram_w32(pel_ram *r, u32 a, u32 v) {
    pel_ram_w16(r, a, v >> 16);
    pel_ram_w16(r, a + 2, v);
}
// count bytes of value from a, wrapping.
void pel_ram_fill(pel_ram *r, u32 a, u32 count, u8 value);

constexpr int PEL_NARROW_DOTS = 256;
// A 256-dot line of the chip's narrow mode shown 320 dots wide: dot j shows source dot
// floor(4j / 5), so every fourth source dot is doubled, starting with dot 0.
void pel_widen_320(const u32 *src256, u32 *dst320);
