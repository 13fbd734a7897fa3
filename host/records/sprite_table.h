// The older console's sprite table (`sprite_table` at 0x0609A34C) that the world drawing
// builds each frame: the entry layout and the limit every builder keeps.
#pragma once

#include "host/regs.h"
#include "host/types.h"

inline constexpr u32 SPRITE_ENTRY_SIZE = 8;
inline constexpr u32 SPRITE_ENTRY_Y = 0; // u16: top edge + 128
inline constexpr u32 SPRITE_ENTRY_CELLS =
    2; // byte: bits 3-2 width - 1, bits 1-0 height - 1, in cells
inline constexpr u32 SPRITE_ENTRY_LINK = 3; // byte: next entry of the chain; 0 ends it
inline constexpr u32 SPRITE_ENTRY_ATTR = 4; // u16: priority, palette, flips, first tile
inline constexpr u32 SPRITE_ENTRY_X = 6;    // u16: left edge + 128

// Entries 0 to 126 are used: every builder stops when the write position reaches entry 127.
inline constexpr u32 SPRITE_TABLE_USED = 127;
inline constexpr u32 SPRITE_TABLE_END = 0x0609A34Cu + SPRITE_TABLE_USED * SPRITE_ENTRY_SIZE;
static_assert(SPRITE_TABLE_END == 0x0609A744u, "entry 127 of sprite_table");

// The register cell holding the write position: the address of the next free entry.
inline constexpr u32 SPRITE_TABLE_WRITE_CELL = reg_cell_b(11);
static_assert(SPRITE_TABLE_WRITE_CELL == 0x060A809Cu, "the sprite write position's cell");
