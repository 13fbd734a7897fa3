// Zone 4 (Frostreach): the acts' level_work words, table-block longs, register cells and fixed
// slots shared by the set-up scripts, the per-frame scripts and the zone's gimmicks.
#pragma once

#include "game/records/program_records.h"
#include "game/zones/zones_local.h"
#include "game/records/obj_slot.h"

// frostreach_ptrs (29 longs at 0x06089A60): the tables the act scripts walk.
inline constexpr u32 FR_PTR_TRANSFER_2A = 3; // act 2's four hand-over records, in order
inline constexpr u32 FR_PTR_LAUNCH_2 = 7;
inline constexpr u32 FR_PTR_PAIRS_2 = 9;
inline constexpr u32 FR_PTR_ENTER_2 = 10; // act 2's indoor entry list (39 cells)
inline constexpr u32 FR_PTR_LEAVE_2 = 12; // and its leave list (40 cells)
inline constexpr u32 FR_PTR_SNOW_2 = 14;
inline constexpr u32 FR_PTR_TRANSFER_1A = 16; // act 1's four hand-over records, in order
inline constexpr u32 FR_PTR_LAUNCH_1 = 20;
inline constexpr u32 FR_PTR_LAUNCH_1_DIRECT = 22; // the freeze spot's one launch point
inline constexpr u32 FR_PTR_PAIRS_1 = 23;
inline constexpr u32 FR_PTR_ENTER_1 = 24; // act 1's indoor entry list (21 cells)
inline constexpr u32 FR_PTR_LEAVE_1 = 26; // and its leave list (25 cells)
inline constexpr u32 FR_PTR_SNOW_1 = 28;
inline constexpr u32 fr_ptr(u32 index) {
    return gt_at(GT_frostreach_ptrs, index);
}
static_assert(fr_ptr(FR_PTR_TRANSFER_2A) == 0x06089A6Cu);
static_assert(fr_ptr(FR_PTR_LAUNCH_2) == 0x06089A7Cu);
static_assert(fr_ptr(FR_PTR_PAIRS_2) == 0x06089A84u);
static_assert(fr_ptr(FR_PTR_TRANSFER_1A) == 0x06089AA0u);
static_assert(fr_ptr(FR_PTR_LAUNCH_1) == 0x06089AB0u);
static_assert(fr_ptr(FR_PTR_LAUNCH_1_DIRECT) == 0x06089AB8u);
static_assert(fr_ptr(FR_PTR_LEAVE_2) == 0x06089A90u);
static_assert(fr_ptr(FR_PTR_SNOW_2) == 0x06089A98u);
static_assert(fr_ptr(FR_PTR_PAIRS_1) == 0x06089ABCu);
static_assert(fr_ptr(FR_PTR_LEAVE_1) == 0x06089AC8u);
static_assert(fr_ptr(FR_PTR_SNOW_1) == 0x06089AD0u);

// level_ptr_table slots the zone reads: the two streamed pieces and the set-up art.
inline constexpr u32 LEVEL_PTR_FR_STREAM_A = 114;  // 0x0608A1C0
inline constexpr u32 LEVEL_PTR_FR_STREAM_B = 115;  // 0x0608A1C4
inline constexpr u32 LEVEL_PTR_FR_SETUP_ART = 177; // 0x0608A2BC
static_assert(zone_level_ptr(LEVEL_PTR_FR_STREAM_A) == 0x0608A1C0u);
static_assert(zone_level_ptr(LEVEL_PTR_FR_STREAM_B) == 0x0608A1C4u);
static_assert(zone_level_ptr(LEVEL_PTR_FR_SETUP_ART) == 0x0608A2BCu);

// level_work words of the floor rules and the debris thrower.
inline constexpr u32 lw4_bounce_cell = 2;
inline constexpr u32 lw4_door_open = 4;
inline constexpr u32 lw4_art_step = 6;
inline constexpr u32 lw4_slope_flag = 8;
inline constexpr u32 lw4_debris_count = 10;
inline constexpr u32 lw4_debris_pos = 12; // X, Z, Y words
inline constexpr u32 lw4_debris_art = 18;
inline constexpr u32 lw4_fire_cooldown = 20;
// Act 1's own words.
inline constexpr u32 lw4_chute = 0;
inline constexpr u32 lw4_freeze_slide = 22;
inline constexpr u32 lw4_freeze_passage = 24;
inline constexpr u32 lw4_floor_armed = 26;
inline constexpr u32 lw4_floor_broken = 28;
inline constexpr u32 lw4_shaft = 30;
inline constexpr u32 lw4_cannon_timer = 34;

// Register cells the zone's routines take their inputs in.
// reg_cell_b(11): entry list, pair table, object
// reg_cell_b(1): the snow table walked
// reg_w(reg_cell_b(13)): entries - 1
// reg_cell(2): the leave list
// reg_w(reg_cell_b(9)): its entries - 1
// reg_cell_b(6): the height map
// reg_w(reg_cell_b(18)): the hero's cell offset
// reg_cell_b(10): the map word last read or written
// reg_w(reg_cell(0)): operands of the spawn and projection
// reg_w(reg_cell_b(14)): word z
// reg_w(reg_cell_b(2)): word y

inline constexpr u32 FR_DIVIDER_TWO = 1; // frame_dividers word 0x0609809C
static_assert(GT_frame_dividers.addr + 2 * FR_DIVIDER_TWO == FRAME_DIVIDER_2);

// Cell kinds of the zone: a bounce cell, and a hazard (a standing snow block's cell too).
inline constexpr u8 FR_KIND_BOUNCE = 0x55, FR_KIND_HAZARD = 0xFF;
inline constexpr u16 FR_SNOW_LOWER = 0x0201;
inline constexpr u16 FR_SOUND_BREAK = 0x59;
inline constexpr u16 FR_DEBRIS_ART = 0x06D8;
inline constexpr u16 FR_PARKED_Y = 20000; // a broken block's object, outside the world

// snow_block_entry (12 bytes).
inline constexpr u32 SNOW_TEST_X = 0, SNOW_TEST_Y = 2, SNOW_X = 4, SNOW_Z = 6, SNOW_Y = 8,
                     SNOW_CELL = 10, SNOW_SIZE = 12;
inline constexpr u32 FR_SNOW_1 = 27, FR_SNOW_2 = 17;
// A snow block's tag: the low 16 bits of its entry's address less this.
inline constexpr u32 FR_SNOW_TAG_BASE = 0x00202C08u;

// Adds delta to the map word at byte offset off of the height map at 0x0609C14C, its address
// left in cell reg_cell_b(10). 1 when written; a snow block's offset outside the map is refused
// with one warning.
inline int fr_cell_add(s32 off, u16 delta) {
    if (!zone_block_cell_ok(off, "frostreach_snow_cell", "frostreach", "snow-block")) return 0;
    const u32 at = GT_height_map.addr + static_cast<u32>(off);
    mem_w16(at, static_cast<u16>(mem_r16(at) + delta));
    reg_set_l(reg_cell_b(10), at);
    return 1;
}

// --- What both act scripts share ---------------------------------------------------------------
// Section progress: slot_a's and slot_b's goal objects, then the exit at (x, y).
void fr_sections(u32 slot_a, u32 slot_b, u16 exit_x, u16 exit_y);
// A breakable ice block: standing on its cell breaks the block in slot `block` (once: a block
// already gone is skipped) and moves the object in slot `moved` to X `moved_x`.
struct fr_ice_block {
    u16 cell;
    u32 block, moved;
    u16 moved_x;
};
void fr_ice_blocks(const fr_ice_block *blocks, u32 n);
// An icy slope area over cell columns (low byte of the offset) and rows: on the ground the speed
// field grows by 0.375 while at most limit; leaving it in the air, a speed at most leave_limit
// becomes leave_speed.
struct fr_slope_area {
    u32 field;
    u8 col_lo, col_hi, row_lo, row_hi;
    s32 limit, leave_limit, leave_speed;
};
// The row of the hero's cell into the scratch word's low byte, as the slopes test it.
void fr_slope_row(void);
void fr_slope(const fr_slope_area &a);
// One step of the animated background art: frame := step / size, step on by size, back to 0
// past last.
void fr_art_step(u16 size, u16 last);
// The hero's whole-unit X, Z and Y as the debris position; count pieces of art.
void fr_debris_at_hero(s16 dz, u16 count, u16 art);
// The slide: with no path running and the hero on cell, path starts with frames of no buttons.
// 1 when it started.
bool fr_slide(u16 cell, u16 path, u16 frames);
// Appends n cells to height_change_list, stopping at the first one the full list refuses.
inline void fr_height_changes(const u16 *cells, u32 n) {
    for (u32 i = 0; i < n; i++)
        if (!zone_height_change(static_cast<s16>(cells[i]))) return;
}
// Removes slot k: projected X 0, depth key -1, no frame shown.
void fr_slot_clear(u32 k);
// Act 1's breakable floor, shaft and freeze sequence, steps of its per-frame script: the floor
// (skipped once broken), the shaft hold, the shaft cells, the freeze slide or cannon, the thaw.
void fr1_breakable_floor(void);
void fr1_shaft_hold(void);
void fr1_shaft_cells(void);
void fr1_freeze(void);
void fr1_thaw(void);
