// Zone 2 (Ashenkeep): the acts' level_work words, fixed slots, records, cells and table-block
// longs shared by the set-up scripts, the per-frame scripts and the zone's gimmicks.
#pragma once

#include "game/zones/zones_local.h"
#include "game/records/obj_slot.h"

// ashenkeep_ptrs (21 longs at 0x060898DC): the tables the act scripts walk.
inline constexpr u32 AK_PTR_FIREBALLS_1 = 2;
inline constexpr u32 AK_PTR_FLAILS_1 = 4;
inline constexpr u32 AK_PTR_WARP_CELLS_1 = 6;
inline constexpr u32 AK_PTR_PAIRS_1 = 8;
inline constexpr u32 AK_PTR_BLOCKS_1 = 9;
inline constexpr u32 AK_PTR_FIREBALLS_2 = 11;
inline constexpr u32 AK_PTR_FLAILS_2 = 13;
inline constexpr u32 AK_PTR_TRANSFER_2A = 15; // act 2's four hand-over records, in order
inline constexpr u32 AK_PTR_PAIRS_2 = 19;
inline constexpr u32 AK_PTR_BLOCKS_2 = 20;
inline constexpr u32 ak_ptr(u32 index) {
    return gt_at(GT_ashenkeep_ptrs, index);
}
static_assert(ak_ptr(AK_PTR_FIREBALLS_1) == 0x060898E4u);
static_assert(ak_ptr(AK_PTR_WARP_CELLS_1) == 0x060898F4u);
static_assert(ak_ptr(AK_PTR_BLOCKS_1) == 0x06089900u);
static_assert(ak_ptr(AK_PTR_FLAILS_2) == 0x06089910u);
static_assert(ak_ptr(AK_PTR_TRANSFER_2A) == 0x06089918u);
static_assert(ak_ptr(AK_PTR_BLOCKS_2) == 0x0608992Cu);

// level_ptr_table slots the zone reads: the set-up art and the streamed art block.
inline constexpr u32 LEVEL_PTR_AK_STREAM = 112;    // 0x0608A1B8
inline constexpr u32 LEVEL_PTR_AK_SETUP_ART = 176; // 0x0608A2B8
static_assert(zone_level_ptr(LEVEL_PTR_AK_STREAM) == 0x0608A1B8u);
static_assert(zone_level_ptr(LEVEL_PTR_AK_SETUP_ART) == 0x0608A2B8u);

// level_work words.
inline constexpr u32 lw_slide_timer = 0;
inline constexpr u32 lw_debris_left = 2;
inline constexpr u32 lw_debris_pos = 4; // X, Z, Y words
inline constexpr u32 lw_art_counter = 10;
inline constexpr u32 lw_launch_cooldown = 12;
inline constexpr u32 lw_marked_cell = 14;
inline constexpr u32 lw_warp2_timer = 16;
inline constexpr u32 lw_warp1_timer = 18;
inline constexpr u32 lw_push_code = 20;
inline constexpr u32 lw_conveyor_axis = 20;
inline constexpr u32 lw_conveyor_hold = 22;

// Register cells the zone's routines take their inputs in.
// reg_cell_b(1): the table walked
// reg_w(reg_cell_b(13)): entries - 1; the flail angle
// reg_cell_b(6): the height map
// reg_w(reg_cell_b(18)): the hero's cell offset
// reg_cell_b(10): the map word last written
// reg_w(reg_cell_b(14)): operands
// reg_w(reg_cell(0)): word b
// reg_w(reg_cell_b(2)): word c
// reg_w(reg_cell_b(3)): word d
// reg_w(reg_cell_b(9)): word e

inline constexpr u16 AK_SOUND_BREAK = 0x59;
inline constexpr u16 AK_PARKED_Y = 20000; // a fallen block's object, outside the world

// crumble_entry (14 bytes).
inline constexpr u32 CRUMBLE_TEST_X = 0, CRUMBLE_TEST_Y = 2, CRUMBLE_X = 4, CRUMBLE_Z = 6,
                     CRUMBLE_Y = 8, CRUMBLE_CELL = 10, CRUMBLE_STANDING = 12, CRUMBLE_SIZE = 14;
inline constexpr u32 AK_BLOCKS = 23;
// A block's tag: the low 16 bits of its +2 word's address less this.
inline constexpr u32 AK_BLOCK_TAG_BASE = 0x002018B4u;

// raised_pair_entry (6 bytes).
inline constexpr u32 RAISED_PAIR_A = 0, RAISED_PAIR_B = 2, RAISED_PAIR_T = 4, RAISED_PAIR_SIZE = 6;

// flail_entry (14 bytes); the arm routines read the hub fields through cell reg_cell_b(1).
inline constexpr u32 FLAIL_TEST_X = 0, FLAIL_TEST_Y = 2, FLAIL_HUB = 4, FLAIL_SECOND = 12,
                     FLAIL_SIZE = 14;
inline constexpr u32 HUB_X = 0, HUB_Z = 2, HUB_Y = 4, HUB_STEP = 6, HUB_SECOND = 8;

// fireball_launcher_entry (8 bytes).
inline constexpr u32 FIREBALL_X = 0, FIREBALL_Y = 2, FIREBALL_Z = 4, FIREBALL_ATTR = 6,
                     FIREBALL_SIZE = 8;

// warp_cell_entry (28 bytes); from WARP_X on the hero's place as zone_place_from reads it.
inline constexpr u32 WARP_TRIGGER = 0, WARP_X = 2, WARP_Z = 6, WARP_Y = 10, WARP_SCREEN_X = 14,
                     WARP_SCREEN_Y = 16, WARP_CELL = 18, WARP_DEPTH = 20, WARP_FACING = 22,
                     WARP_STEP_X = 24, WARP_STEP_Y = 26, WARP_SIZE = 28;
static_assert(WARP_Z == WARP_X + 4 && WARP_Y == WARP_X + 8 && WARP_SCREEN_X == WARP_X + 12 &&
              WARP_SCREEN_Y == WARP_X + 14);

// A crumbling block's cell offset from the disc: 1 when it lies inside the height map (one
// warning when not).
inline int ak_block_cell_ok(s32 off) {
    return zone_block_cell_ok(off, "ashenkeep_block_cell", "ashenkeep", "crumbling-block");
}
// Writes the map word at byte offset off of the height map at 0x0609C14C itself (the block
// pool and the set-up loop do not go through the map's cell), its address left in cell
// reg_cell_b(10). 1 when written.
inline int ak_block_cell_write(s32 off, u16 v) {
    if (!ak_block_cell_ok(off)) return 0;
    const u32 at = GT_height_map.addr + static_cast<u32>(off);
    mem_w16(at, v);
    reg_set_l(reg_cell_b(10), at);
    return 1;
}

// The roll test of the breakable walls: the super form, or a fast roll on a dry floor.
bool ak_roll_test(void);
// Section progress: slot_a's and slot_b's goal objects, then the exit at (x, y).
void ak_sections(u32 slot_a, u32 slot_b, u16 exit_x, u16 exit_y);
// The flail step over the count entries at the address in the table long table_cell, the
// second arm laid from slot second.
void ak_flail_step(u32 table_cell, u32 count, u32 second);
// Debris from the hero's own place: lw_debris_pos := his integer X, Z and Y, five pieces.
void ak_debris_from_hero(void);
