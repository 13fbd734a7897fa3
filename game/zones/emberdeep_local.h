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
inline constexpr u32 LAVA_CRUST_X = 4; // the piece's world X, height and Y
inline constexpr u32 LAVA_CRUST_Z = 6;
inline constexpr u32 LAVA_CRUST_Y = 8;
inline constexpr u32 LAVA_CRUST_CELL = 10; // byte offset of its height-map cell
// Cell forms of the lava floor (the low byte of the cell word).
inline constexpr u8 LAVA_OPEN = 0x55;
inline constexpr u8 LAVA_CRUST_LOW = 0xAA;  // breaks to open lava one step lower
inline constexpr u8 LAVA_CRUST_HIGH = 0xFF; // breaks to a plain cell one step higher
inline constexpr u16 LAVA_STEP_AND_FORM = 0x0155;

// Acts 1 and 2's level_work words (+0 to +8; the gimmicks' own follow).
inline constexpr u32 ED_LAVA_ANIM = 0x00; // lava background animation counter
inline constexpr u32 ED_BREAK = 0x02;     // break effect countdown
inline constexpr u32 ED_BREAK_X = 0x04;   // where the break was: X, height, Y
inline constexpr u32 ED_BREAK_Z = 0x06;
inline constexpr u32 ED_BREAK_Y = 0x08;

// The zone's art, copied at set-up: 640 longs.
inline constexpr u32 ED_ART_LONGS = 640;
inline constexpr u32 LEVEL_PTR_ED_ART = 179; // 0x0608A2C4: acts 1 and 3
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

// The lava's shared steps, of the acts and the boss act: the splash at the feet of the hero at
// record p (an effect sprite jittered by the random pair, with his flips), and every third
// frame one step of the lava background's 12 frames (level_work word ED_LAVA_ANIM).
void ed_lava_splash(u32 p);
void ed_lava_background(void);
static_assert(EB_LAVA_ANIM == ED_LAVA_ANIM);

// --- The pipes, vents, fountains and fireball volleys, and the two act scripts -----------
// zone5_table_ptrs longs of the acts' gimmick lists.
inline constexpr u32 ED_PTR_LAUNCH_1 = 1;   // 0x0608996C: act 1's four hand-over records, in order
inline constexpr u32 ED_PTR_PIPES_1 = 5;    // 0x0608997C: 6 pipe_rec
inline constexpr u32 ED_PTR_VENTS_1 = 7;    // 0x06089984: 10 vent_rec
inline constexpr u32 ED_PTR_AIR_1 = 9;      // 0x0608998C: airborne cells
inline constexpr u32 ED_PTR_VOLLEYS_1 = 10; // 0x06089990: 5 volley_zone_rec
inline constexpr u32 ED_PTR_FOUNTAINS_1 = 12; // 0x06089998: 2 fountain_rec
inline constexpr u32 ED_PTR_WAVE_ANIM = 16;   // 0x060899A8: act 2's wave animation table
inline constexpr u32 ED_PTR_LAUNCH_2 = 17;    // 0x060899AC: act 2's two hand-over records
inline constexpr u32 ED_PTR_VOLLEYS_2 = 19;   // 0x060899B4: 5
inline constexpr u32 ED_PTR_FOUNTAINS_2 = 21; // 0x060899BC: 3
inline constexpr u32 ED_PTR_VENTS_2 = 23;     // 0x060899C4: 16
inline constexpr u32 ED_PTR_AIR_2 = 25;       // 0x060899CC
inline constexpr u32 ED_PTR_PIPES_2 = 26;     // 0x060899D0: 8
inline constexpr u32 ED_PTR_SCHEDULE = 30;    // 0x060899E0: the volley schedule, 8 entries
static_assert(ed_ptr(ED_PTR_LAUNCH_1) == 0x0608996Cu);
static_assert(ed_ptr(ED_PTR_PIPES_1) == 0x0608997Cu);
static_assert(ed_ptr(ED_PTR_FOUNTAINS_1) == 0x06089998u);
static_assert(ed_ptr(ED_PTR_WAVE_ANIM) == 0x060899A8u);
static_assert(ed_ptr(ED_PTR_VENTS_2) == 0x060899C4u);
static_assert(ed_ptr(ED_PTR_PIPES_2) == 0x060899D0u);
static_assert(ed_ptr(ED_PTR_SCHEDULE) == 0x060899E0u);
// sprobj_template_ptrs longs of the vents' two templates.
inline constexpr u32 ED_VENT_TEMPLATE = 8;         // 0x06089A14
inline constexpr u32 ED_VENT_TEMPLATE_SHIELD = 11; // 0x06089A20: while the fire shield holds
static_assert(gt_at(GT_sprobj_template_ptrs, ED_VENT_TEMPLATE) == 0x06089A14u);
static_assert(gt_at(GT_sprobj_template_ptrs, ED_VENT_TEMPLATE_SHIELD) == 0x06089A20u);
inline constexpr u16 ED_FIRE_SHIELD = 0x06C0; // the shield word with bit 15 cleared

// Acts 1 and 2's level_work words of the gimmicks.
inline constexpr u32 ED_VOLLEY_TIMER = 0x0A; // 0 to 150
inline constexpr u32 ED_WAVE_PHASE = 0x0C;   // act 2: even sine-table byte offset
inline constexpr u32 ED_VENT_TIMER = 0x0E;   // 0 to 255
inline constexpr u32 ED_FOUNTAIN_PHASE = 0x10;
inline constexpr u32 ED_FOUNTAIN_FRAME = 0x12; // 0, 4 ... 28
inline constexpr u32 ED_PIPE_TIMER = 0x14;     // 0 = no warp under way
inline constexpr u32 ED_PIPE_BLOCK = 0x16;     // long: the pipe's destination block

// pipe_rec: 30 bytes; the destination block starts at +2 (its fields below are block offsets).
inline constexpr u32 PIPE_SIZE = 30;
inline constexpr u32 PIPE_ENTRANCE = 0, PIPE_BLOCK = 2;
inline constexpr u32 PIPE_X = 0, PIPE_Z = 4, PIPE_Y = 8; // 16.16 longs (zone_place_from)
inline constexpr u32 PIPE_SCREEN_X = 12, PIPE_SCREEN_Y = 14, PIPE_DEPTH = 16, PIPE_CELL = 18;
static_assert(PIPE_Z == PIPE_X + 4 && PIPE_Y == PIPE_X + 8 && PIPE_SCREEN_X == PIPE_X + 12 &&
              PIPE_SCREEN_Y == PIPE_X + 14);
inline constexpr u32 PIPE_TARGET_X = 20, PIPE_TARGET_Y = 22; // camera_target
inline constexpr u32 PIPE_LIMIT_X = 24, PIPE_LIMIT_Y = 26;   // camera_limits
// vent_rec: 16 bytes.
inline constexpr u32 VENT_SIZE = 16;
inline constexpr u32 VENT_X = 0, VENT_Y = 2, VENT_Z = 4, VENT_VX = 6, VENT_VZ = 8, VENT_VY = 10,
                     VENT_PHASE = 12, VENT_WINDOW = 14;
// fountain_rec: 14 bytes.
inline constexpr u32 FOUNTAIN_SIZE = 14;
inline constexpr u32 FOUNTAIN_CAM_X = 0, FOUNTAIN_SPAN_X = 2, FOUNTAIN_CAM_Y = 4,
                     FOUNTAIN_SPAN_Y = 6, FOUNTAIN_X = 8, FOUNTAIN_Z = 10, FOUNTAIN_Y = 12;
// volley_zone_rec: 40 bytes, the trigger rectangle then four 8-byte fireball definitions.
inline constexpr u32 VOLLEY_SIZE = 40;
inline constexpr u32 VOLLEY_X = 0, VOLLEY_SPAN_X = 2, VOLLEY_Y = 4, VOLLEY_SPAN_Y = 6,
                     VOLLEY_SHOTS = 8;
inline constexpr u32 SHOT_X = 0, SHOT_Z = 2, SHOT_Y = 4, SHOT_FLIPS = 6;
// The volley schedule entry: the timer value and the shot's offset from the zone's +8.
inline constexpr u32 SCHEDULE_SIZE = 4, SCHEDULE_ENTRIES = 8;
inline constexpr u32 SCHEDULE_TIMER = 0, SCHEDULE_SHOT = 2;

// Fixed slots: the fountain's six blobs, the four fireballs, act 2's five wave segments.
inline constexpr u32 ED_BLOB_FIRST = 17, ED_BLOBS = 6;
inline constexpr u32 ED_FIREBALL_FIRST = 6, ED_FIREBALLS = 4;
inline constexpr u32 ED_WAVE_FIRST = 10, ED_WAVES = 5;
