// The act's level rings (part of the act-start image, changed in place by the collection): a
// byte per 32-dot column of projected screen X naming the column's first record, and the
// 10-byte records, consecutive per column in rising screen Y.
#pragma once

#include "game/records/gvars.h"
#include "host/types.h"

// ring_column_index: byte k is the record number (1 to 255) of column k's first ring, 0 when
// the column has no ring left.
inline constexpr u32 RING_COLUMNS = 246;

// ring_rec: record n (1 to 255) at RING_REC_BASE + 10 n; record 255 ends the act-start image.
inline constexpr u32 RING_REC_SIZE = 10;
inline constexpr u32 RING_REC_LAST = 255;
inline constexpr u32 ring_rec_addr(u32 n) {
    return GT_ring_rec.addr + RING_REC_SIZE * n;
}
static_assert(ring_rec_addr(RING_REC_LAST) + RING_REC_SIZE == 0x060A806Eu,
              "the last record ends the act-start image");

inline constexpr u32 RING_REC_KEY = 0;           // u16: bits 14-0 depth key (X + Y) / 2
inline constexpr u16 RING_REC_HIDDEN = 0x8000;   // bit of +0: not drawn in the last building
inline constexpr u32 RING_REC_SPRITE_OFFSET = 2; // u16: offset of its sprite-table entry
inline constexpr u32 RING_REC_Y = 4;        // s16: screen Y; 0 collected; negated on the end mark
inline constexpr u32 RING_REC_SHADOW_Y = 6; // s16: shadow screen Y + 8; the same conventions
inline constexpr u32 RING_REC_CELL = 8;     // s16: byte offset in height_map of its cell
