// Zone 3 (Bumperdome): the acts' level_work words, table-block longs, register cells and fixed
// slots shared by the set-up scripts, the per-frame scripts and the zone's gimmicks.
#pragma once

#include "game/zones/zones.h"
#include "game/zones/zones_local.h"
#include "game/records/player_rec.h"

// bumperdome_ptrs (longs from 0x06089934): act 2's tables first, then act 1's.
inline constexpr u32 BD_PTR_SLOT44_ANIM = 0;
inline constexpr u32 BD_PTR_TUBES_2 = 1;
inline constexpr u32 BD_PTR_POSTS_2 = 2;
inline constexpr u32 BD_PTR_OVERLAYS_2 = 4;
inline constexpr u32 BD_PTR_BUMPERS_2 = 6;
inline constexpr u32 BD_PTR_TUBES_1 = 8;
inline constexpr u32 BD_PTR_BUMPERS_1 = 9;
inline constexpr u32 BD_PTR_OVERLAYS_1 = 11;
inline constexpr u32 bd_ptr(u32 index) {
    return GT_bumperdome_ptrs.addr + 4 * index;
}
static_assert(bd_ptr(BD_PTR_TUBES_2) == 0x06089938u);
static_assert(bd_ptr(BD_PTR_BUMPERS_2) == 0x0608994Cu);
static_assert(bd_ptr(BD_PTR_OVERLAYS_1) == 0x06089960u);

// level_ptr_table slots: the streamed panel art and act 2's set-up art.
inline constexpr u32 LEVEL_PTR_PANEL_ART = 118; // 0x0608A1D0
inline constexpr u32 LEVEL_PTR_BD2_ART = 180;   // 0x0608A2C8
static_assert(zone_level_ptr(LEVEL_PTR_PANEL_ART) == 0x0608A1D0u);
static_assert(zone_level_ptr(LEVEL_PTR_BD2_ART) == 0x0608A2C8u);

// level_work words of both acts.
inline constexpr u32 BD_GATE = 0x00;       // flag: the act's gates are open
inline constexpr u32 BD_HEAT = 0x02;       // floor-panel heat, 0 to 0x0A00
inline constexpr u32 BD_LAST_CELL = 0x04;  // the cell the bumper check last examined
inline constexpr u32 BD_TUBE_1 = 0x06;     // tube entrance 1's ride countdown
inline constexpr u32 BD_TUBE_2 = 0x08;     // entrance 2's
inline constexpr u32 BD_TRACTION = 0x0A;   // low-traction countdown
inline constexpr u32 BD_KICK_LATCH = 0x0C; // flag: kicked during this visit
inline constexpr u32 BD_POST_CELL = 0x0E;  // act 2: the cell of the raised post, 0 none

// Register cells the act scripts fill for the gimmicks.
// reg_cell_b(6): the height map
// reg_w(reg_cell_b(18)): the hero's cell offset
// reg_w(reg_cell_b(13)): entries - 1 of the table
// reg_w(reg_cell_b(2)): the bumper kind (16 or 0)
// reg_w(reg_cell_b(9)): the bumper's sprite attribute
// reg_w(reg_cell_b(14)): heights, the frame, the dest
// reg_w(reg_cell(0)): positions, inside-cell X

// Cell kinds.
inline constexpr u8 BD_KIND_SPRING = 0x55;
inline constexpr u8 BD_KIND_PANEL = 0xAA;
inline constexpr u8 BD_KIND_BUMPER = 0xFF;

// Fixed slots.
inline constexpr u32 BD_SLOT_SPRING = 6;
inline constexpr u32 BD_SLOT_BUMPER = 7;
inline constexpr u32 BD_SLOT_POST = 36;
inline constexpr u32 BD_SLOT_SCENERY = 44;

// Object fields the gimmicks place.
inline constexpr u32 BD_OBJ_X = 6, BD_OBJ_Z = 10, BD_OBJ_Y = 14; // integer words, fraction +2
inline constexpr u32 BD_OBJ_ATTR = 22;
inline constexpr u32 BD_OBJ_SPRITE_FRAME = 26;
inline constexpr u32 BD_OBJ_FRAME = 28;
inline constexpr u32 BD_OBJ_TYPE = 34;

inline constexpr u16 BD_SOUND_KICK = 0xAE;
inline constexpr u32 BD_TRACTION_FRAMES = 20;
inline constexpr u16 BD_HURT_REQUEST = 0xFFFF;

inline void bd_sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}
// The hero's cell, as the caller put it into the cell word.
inline u16 bd_cell(void) {
    return reg_w(reg_cell_b(18));
}
// The hero's cell word's kind byte and height, read at the map the cell names + cell (+1).
inline u8 bd_cell_kind(void) {
    return mem_r8(reg_l(reg_cell_b(6)) + bd_cell() + 1);
}
inline s16 bd_cell_height(void) {
    return static_cast<s16>(static_cast<s8>(mem_r8(reg_l(reg_cell_b(6)) + bd_cell())) * 8);
}
// The cell's column x 32 (from the cell word's low byte) and row x 32 (from the hero's +142).
inline u16 bd_cell_x(void) {
    return static_cast<u16>(mem_r8(reg_cell_b(18) + 2 + 1) * 16u);
}
inline u16 bd_cell_y(void) {
    return static_cast<u16>(mem_r8(GT_player_rec.addr + PLAYER_REC_CELL) * 32u);
}
// Puts an object on X, Z and Y (fractions 0) and projects it.
inline void bd_place(u32 obj, u16 x, u16 z, u16 y) {
    mem_w16(obj + BD_OBJ_X, x);
    mem_w16(obj + BD_OBJ_Z, z);
    mem_w16(obj + BD_OBJ_Y, y);
    mem_w16(obj + BD_OBJ_X + 2, 0);
    mem_w16(obj + BD_OBJ_Z + 2, 0);
    mem_w16(obj + BD_OBJ_Y + 2, 0);
    reg_set_l(reg_cell_b(11), obj);
    G_World_ToScreen();
}
// The hero's height above his floor, as signed words.
inline s16 bd_above_floor(void) {
    return static_cast<s16>(zone_p16(PLAYER_REC_Z) - zone_p16(PLAYER_REC_FLOOR_Z));
}
// Starts low traction for the countdown's frames (every knock and kick).
inline void bd_low_traction(void) {
    zone_set_w16(BD_TRACTION, BD_TRACTION_FRAMES);
    gv_wr(GV_low_traction, 1);
}
// The cells the gimmicks read: the current object the hero, the height map, his cell.
inline void bd_player_cells(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    reg_set_w(reg_cell_b(18), zone_p16(PLAYER_REC_CELL));
}
inline bool bd_path_running(void) {
    return zone_p16(PLAYER_REC_PATH) != 0;
}
inline void bd_hurt(void) {
    if (zone_p16(PLAYER_REC_HURT) == 0) zone_pw16(PLAYER_REC_HURT, BD_HURT_REQUEST);
}

// The kickers of both acts, run by the act scripts.
void bd_kickers_act1(void);
void bd_kickers_act2(void);
// Shows the three goal markers of a passed section, slots first to first + 2.
void bd_markers(u32 first);
// Act 2's slot-44 scenery art, on the two-frame divider's frames.
void bd_scenery_art(void);

// The act scripts' shared steps.
// Section progress: true when the goal was reached this frame (act_section copied into the
// scratch word, goal_reached cleared).
bool bd_goal(void);
// The last goal: the hero walked up and right for 90 frames, the exit armed at (x, y).
void bd_last_goal(u16 exit_x, u16 exit_y);
// The tube launcher on the act's record.
void bd_tubes(u32 ptr);
// While the gate flag is set, the gate cells lowered for the next player step.
void bd_gate_walls(const s16 *cells, u32 n);
// The overlays and the bumper check on the act's tables (count: entries - 1).
void bd_overlays(u32 ptr, u16 count);
void bd_bumpers(u32 ptr, u16 count);
// Gate flag and forced input.
void bd_gate_open(void);
void bd_gate_close(void);
void bd_force(u16 frames, u16 pad);
void bd_force_frames(u16 frames);
// An object word a gate step writes: the slot, the field (+30 or +36) and the value.
struct bd_slot_word {
    u8 slot, field;
    u16 value;
};
inline constexpr u8 BD_P36 = ZONE_SLOT_PARAM0, BD_A30 = ZONE_SLOT_ANIM_POS;
template <u32 N>
void bd_slot_words(const bd_slot_word (&w)[N]) {
    for (const bd_slot_word &e : w) zone_slot_w16(e.slot, e.field, e.value);
}
// A gate group's switch reads 15.
inline bool bd_switch_on(u32 k) {
    return zone_slot_r16(k, ZONE_SLOT_PARAM0) == 15;
}
// Opening and closing a gate group: the shared flag and the group's words.
template <u32 N>
void bd_open(const bd_slot_word (&w)[N]) {
    bd_gate_open();
    bd_slot_words(w);
}
template <u32 N>
void bd_close(const bd_slot_word (&w)[N]) {
    bd_gate_close();
    bd_slot_words(w);
}
// A gate step list: each step answers the index of the next step (its own + 1 to go on).
using bd_step = u32 (*)(u32 at);
void bd_run_steps(const bd_step *steps, u32 n);
