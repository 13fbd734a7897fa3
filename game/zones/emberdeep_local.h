// Zone 5 (Emberdeep): the acts' level_work words, fixed slots, cells, lava crust records and
// table-block longs shared by the set-up scripts and the lava floor.
#pragma once

#include "game/zones/zones_local.h"

// zone5_table_ptrs (31 longs at 0x06089968): the lists the zone's scripts read.
inline constexpr u32 ED_PTR_CRUST_1 = 14; // 0x060899A0: act 1's 42 crust records
inline constexpr u32 ED_PTR_CRUST_2 = 28; // 0x060899D8: act 2's 27
inline constexpr u32 ed_ptr(u32 index) {
    return gt_at(GT_zone5_table_ptrs, index);
}
static_assert(ed_ptr(ED_PTR_CRUST_1) == 0x060899A0u);
static_assert(ed_ptr(ED_PTR_CRUST_2) == 0x060899D8u);
inline constexpr u32 ED_CRUST_RECORDS_1 = 42;
inline constexpr u32 ED_CRUST_RECORDS_2 = 27;

// lava_crust_rec: 12 bytes.
inline constexpr u32 LAVA_CRUST_SIZE = 12;
inline constexpr u32 LAVA_CRUST_VIEW_X = 0; // culling X, against the camera's X
inline constexpr u32 LAVA_CRUST_VIEW_Y = 2;
inline constexpr u32 LAVA_CRUST_X = 4;      // the piece's world X, height and Y
inline constexpr u32 LAVA_CRUST_Z = 6;
inline constexpr u32 LAVA_CRUST_Y = 8;
inline constexpr u32 LAVA_CRUST_CELL = 10;  // byte offset of its height-map cell
// Cell forms of the lava floor (the low byte of the cell word).
inline constexpr u8 LAVA_OPEN = 0x55;
inline constexpr u8 LAVA_CRUST_LOW = 0xAA;  // breaks to open lava one step lower
inline constexpr u8 LAVA_CRUST_HIGH = 0xFF; // breaks to a plain cell one step higher
inline constexpr u16 LAVA_STEP_AND_FORM = 0x0155;

// Acts 1 and 2's level_work words (+0 to +8; the gimmicks' own follow).
inline constexpr u32 ED_LAVA_ANIM = 0x00;   // lava background animation counter
inline constexpr u32 ED_BREAK = 0x02;       // break effect countdown
inline constexpr u32 ED_BREAK_X = 0x04;     // where the break was: X, height, Y
inline constexpr u32 ED_BREAK_Z = 0x06;
inline constexpr u32 ED_BREAK_Y = 0x08;

// The zone's art, copied at set-up: 640 longs.
inline constexpr u32 ED_ART_LONGS = 640;
inline constexpr u32 LEVEL_PTR_ED_ART = 179;        // 0x0608A2C4: acts 1 and 3
static_assert(zone_level_ptr(LEVEL_PTR_ED_ART) == 0x0608A2C4u);
inline constexpr u32 ED_ART_SOURCE_2 = 0x00207DFEu; // act 2's, in the loaded data file
inline constexpr u16 ED_ART_DEST_1 = 0x08A0;
inline constexpr u16 ED_ART_DEST_2 = 0x0FA0;
inline constexpr u16 ED_ART_DEST_BOSS = 0x0120;
inline constexpr u16 ED_EFFECT_PATTERN = 0x07DB;

// The crust pool: slots 23 to 27 show the records in view; a slot's +36 names the record it
// shows by the low 16 bits of (record + 2 - ED_CRUST_ID_BASE).
inline constexpr u32 ED_CRUST_SLOT_FIRST = 23;
inline constexpr u32 ED_CRUST_SLOTS = 5;
inline constexpr u32 ED_CRUST_ID_BASE = 0x002023DEu;
inline constexpr s16 ED_FAR_Y = 20000; // a Y far out of sight
inline constexpr int ED_VIEW_W = 384, ED_VIEW_H = 272;

// The streamed lava art: 64 words a frame from the two level_ptr_table longs.
inline constexpr u32 LEVEL_PTR_ED_LAVA_A = 116; // 0x0608A1C8
inline constexpr u32 LEVEL_PTR_ED_LAVA_B = 117; // 0x0608A1CC
static_assert(zone_level_ptr(LEVEL_PTR_ED_LAVA_A) == 0x0608A1C8u);
inline constexpr u16 ED_LAVA_DEST_A = 0xDB80, ED_LAVA_DEST_B = 0xDB00;
inline constexpr u16 ED_LAVA_WORDS = 64;

// The airborne cell list: {cell A, cell B, height} entries ended by a negative word.
inline constexpr u32 ED_AIR_SIZE = 6;
inline constexpr u32 ED_AIR_A = 0, ED_AIR_B = 2, ED_AIR_HEIGHT = 4;
inline constexpr u32 ED_AIR_MAX = 64;
// The debris template: sprobj_template_ptrs' second long (0x060899F8).
inline constexpr u32 ED_DEBRIS_TEMPLATE = 1;
