// The Clockyard boss act's internals shared by its frame and its inner steps: the register
// cells the frame passes the steps' inputs in, the fixed slots, the arena constants and the
// steps themselves (each the body of one step of G_LevelMain_Clockyard3_Boss).
#pragma once

#include "game/zones/boss_local.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

// --- The steps' input cells -------------------------------------------------------------------
// reg_cell(2): the hand record
// reg_cell_b(11): the first arm-link slot
// reg_cell_b(1): the companion slot
// Step 1: anchor (word views of reg_cell_b(3) and reg_cell_b(9)) and home (of reg_cell(1) and
// reg_cell(0)).
// reg_cell_b(3): anchor x
// reg_cell_b(9): anchor y
// reg_cell(1): home x
// reg_cell(0): home y
// Step 2: the shoulder's X, height and Y longs (the height's integer in the high word).
// reg_cell_b(2): shoulder x
// reg_cell_b(3): shoulder z
// reg_cell_b(9): shoulder y
// Steps 4 and 7: the swing's centre, X and Y longs and the height's word view.
// reg_cell(1): centre x
// reg_cell_b(14): centre y
// reg_cell(0): centre z
// The hero's cell word, which the phase's work turns into the shadows' height for a while.
// reg_w(reg_cell_b(18)): hero cell
// reg_cell_b(6): hmap

// --- Fixed slots ----------------------------------------------------------------------------
inline constexpr u32 CYB_SLOT_BODY = 0;
inline constexpr u32 CYB_SLOT_LINKS1 = 1, CYB_SLOT_LINKS2 = 8; // six links, then the hand
inline constexpr u32 CYB_LINKS = 6;
inline constexpr u32 CYB_SLOT_HAND1 = CYB_SLOT_LINKS1 + CYB_LINKS;
inline constexpr u32 CYB_SLOT_HAND2 = CYB_SLOT_LINKS2 + CYB_LINKS;
inline constexpr u32 CYB_SLOT_COMPANION2 = 15, CYB_SLOT_COMPANION1 = 16;
inline constexpr u32 CYB_SLOT_STAGE = 17;
inline constexpr u32 CYB_SLOT_CHAIN = 18; // five links
inline constexpr u16 CYB_CHAIN_COUNT = 4;
inline constexpr u32 CYB_SLOT_BLAST = 23, CYB_SLOT_SMOKE = 27; // four of each
inline constexpr u32 CYB_FREE_SLOTS = 4;

// The collision word of a hand's first two link slots.
inline constexpr u16 CYB_TOUCHABLE = 0x1B15, CYB_HARMLESS = 0;
inline constexpr u32 CYB_SLOT_COLLISION = 4;

// --- Steps and the shared rules ---------------------------------------------------------------
inline constexpr u16 CYB_SOUND_HIT = 0x59, CYB_SOUND_DESTROYED = 0x54, CYB_SOUND_PULSE = 0x92;
inline constexpr u16 CYB_FLASH_FRAMES = 60, CYB_GRACE_HIT = 70;

// Step 1, the arena-0 hand; step 2, the arm; steps 3 and 6, the way from arena 0 or 1 to the
// next; steps 4 and 7, the hands of arenas 1 and 2 (arena 1 or 2); step 5, the chain.
void cyb_hand_slam(void);
void cyb_arm(void);
void cyb_way(u32 step);
void cyb_hand_swing(u32 arena);
void cyb_chain(void);
// The arena's set-up when the carry countdown runs out: phase 0 to 1 from step 3, 1 to 2 from
// step 6 (in the frame's file).
void cyb_next_arena(u32 from_phase);

// One sprite object from the template whose address is the table long template_long, at the
// X, height and Y words; the new object's address.
// reg_w(reg_cell(0)): the spawn's place
// reg_cell_b(14): spawn z
// reg_cell_b(2): spawn y
inline u32 cyb_spawn(u32 template_long, u16 x, u16 z, u16 y) {
    reg_set_l(reg_cell_b(11), zone_table_long(template_long));
    reg_set_w(reg_cell(0), x);
    reg_set_w(reg_cell_b(14), z);
    reg_set_w(reg_cell_b(2), y);
    G_SprObj_Spawn();
    return reg_l(reg_cell_b(1));
}
// The first of the four slots from first whose depth word is negative (free for an effect), or
// 0 with all four on show.
inline u32 cyb_free_slot(u32 first) {
    for (u32 k = first; k < first + CYB_FREE_SLOTS; k++)
        if (zone_slot_r16(k, OBJ_SLOT_DEPTH) & 0x8000u) return zone_slot(k);
    return 0;
}
inline void cyb_project(u32 slot) {
    reg_set_l(reg_cell_b(11), slot);
    G_World_ToScreen();
}
