// The older console's sprite table (`sprite_table` at 0x0609A34C) that the world drawing
// builds each frame: the entry layout and the limit every builder keeps.
#pragma once

#include "game/records/gvars.h"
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
inline constexpr u32 SPRITE_TABLE_END =
    GT_sprite_table.addr + SPRITE_TABLE_USED * SPRITE_ENTRY_SIZE;
static_assert(SPRITE_TABLE_END == 0x0609A744u, "entry 127 of sprite_table");

// The register cell holding the write position: the address of the next free entry.
// reg_cell_b(11): sprite table write cell

// --- The drawn things: draw_ref, depth_list and draw_order --------------------------------
// A drawn record is named by a draw_ref word: its class in bits 15, 14 and 0, its byte offset
// from its class's base in the other bits. Every class's record starts with the same two
// words.
inline constexpr u32 DRAWN_DEPTH = 0;         // s16 depth key: larger is nearer; < 0 not in order
inline constexpr u32 DRAWN_SPRITE_OFFSET = 2; // u16 offset in sprite_table of its first entry

inline constexpr u16 DRAW_REF_PLAYER = 0x0001; // bit 0: the player (his reference)
inline constexpr u16 DRAW_REF_HIGH = 0x8000;   // level objects and sprite objects
inline constexpr u16 DRAW_REF_LOW = 0x4000;    // sprite objects and following birds
inline constexpr u16 DRAW_REF_OFFSET = 0x3FFE; // the byte offset's bits

// The class numbers that resolving a reference leaves in depth_entry_kind.
enum draw_ref_class : u16 {
    DRAW_CLASS_RING = 0,
    DRAW_CLASS_BIRD = 1,
    DRAW_CLASS_OBJECT = 2,
    DRAW_CLASS_SPROBJ = 3,
    DRAW_CLASS_PLAYER = 4,
};
// The base of each class's records, by class number.
inline constexpr u32 DRAW_CLASS_BASE[5] = {GT_ring_column_index.addr, GT_bird_records.addr,
                                           GT_obj_slot.addr, GT_sprobj.addr, GT_player_rec.addr};
// Where the two class masks lie in the program's initial data (longs: 0x4000, 0x8000).
inline constexpr u32 DRAW_MASK_LOW_DATA = 0x060896F0u;
inline constexpr u32 DRAW_MASK_HIGH_DATA = 0x060896F4u;

// depth_list: the records entering the order this frame, {draw_ref, key}.
inline constexpr u32 DEPTH_ENTRY_SIZE = 4;
inline constexpr u32 DEPTH_ENTRY_REF = 0; // u16
inline constexpr u32 DEPTH_ENTRY_KEY = 2; // s16
inline constexpr u32 DEPTH_LIST_ROOM = 960;
// draw_order: two buffers of 128 references that take turns each frame.
inline constexpr u32 DRAW_ORDER_REFS = 128;
inline constexpr u32 DRAW_ORDER_BUFFER = 2 * DRAW_ORDER_REFS;

// The register cells of the frame's building: depth_list's write position, extra_sprites'
// write position, and the count of sprite_table entries used (its word view) while the effect
// sprites are built.
// reg_cell_b(6): depth list write cell
// reg_cell(2): extra sprites write cell
// reg_cell(1): sprite count cell
