// The final stage's internals shared by its set-up, its per-frame script, the shared fight
// routines and the five steps: lastbout_work through its cell, the sprite-script signals, the
// gates, and the two helpers every step uses (the hit reaction and the common end of a step).
#pragma once

#include "game/zones/boss_local.h"
#include "game/records/lastbout_work.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"

// Fixed object slots of the arena.
inline constexpr u32 LASTBOUT_SLOT_PADS = 0; // 0 .. 5: floor pads
inline constexpr u32 LASTBOUT_SLOT_BODY = 6;
inline constexpr u32 LASTBOUT_SLOT_TOP = 7; // 82 above the body
inline constexpr u32 LASTBOUT_SLOT_HAND_A = 8;
inline constexpr u32 LASTBOUT_SLOT_HAND_B = 9;
inline constexpr u32 LASTBOUT_SLOT_PART = 10;
inline constexpr u32 LASTBOUT_SLOT_CHAIN = 11; // 11 .. 19: the chain segments
inline constexpr u32 LASTBOUT_CHAIN_SLOTS = 9;
inline constexpr u32 LASTBOUT_SLOT_BLAST = 25; // 25 .. 28: explosions
inline constexpr u32 LASTBOUT_BLAST_SLOTS = 4;
inline constexpr u32 LASTBOUT_SLOT_BOMBS = 20; // 20 .. 24: step 6's bombs
inline constexpr u32 LASTBOUT_BOMBS = 5;
inline constexpr u32 LASTBOUT_SLOT_GUN = 29; // step 8's part under the body

// Height-map words of a gate.
inline constexpr u16 LASTBOUT_GATE_CLOSED = 0x8500;
inline constexpr u16 LASTBOUT_GATE_OPEN = 0x6500;
inline constexpr u16 LASTBOUT_WALK_FRAMES = 600;
inline constexpr u16 LASTBOUT_SOUND_GATE = 0xB8;

// Register cells of the fight.
// reg_w(reg_cell_b(18)): the hero's cell offset
// reg_cell_b(6): the height map, set each frame
// reg_w(reg_cell_b(13)): records - 1 to project
// reg_w(reg_cell(1)): an explosion's place
// reg_cell(0): blast z
// reg_cell_b(14): blast y

inline u32 lastbout_slot(u32 k) {
    return zone_slot(k);
}
// The five-frame divider word: 0 on every fifth frame.
inline bool lastbout_fifth_frame(void) {
    return zone_divider(4) == 0;
}
// Bit 15 (drawn in front) or bit 11 (mirrored) of slot k's attribute word, set or cleared.
inline constexpr u16 LASTBOUT_ATTR_FRONT = 0x8000, LASTBOUT_ATTR_MIRROR = 0x0800;
inline void lastbout_attr_bit(u32 k, u16 bit, bool on) {
    const u16 a = zone_slot_r16(k, OBJ_SLOT_ATTR);
    zone_slot_w16(k, OBJ_SLOT_ATTR, static_cast<u16>(on ? a | bit : a & ~bit));
}
inline u32 lastbout_player(void) {
    return reg_l(reg_cell_b(0));
}
// Sprite-script signal k := v (1 raises it, 0 withdraws it).
inline void lastbout_signal(u32 k, u32 v) {
    mem_w32(gt_at(GT_sprscript_signals, k), v);
}
// Gate g's (1 to 5) four height-map cells := v.
void lastbout_gate(u32 g, u16 v);

// One frame of the hit reaction of the step (0, 2, 4, 6 or 8) while its timer runs: the
// timer's decrement, the sound at 100, the rise from 100 down, one unit toward the step's rest
// place. LASTBOUT_REACT_NONE when no reaction runs (the phases run instead), ENDED on the frame
// the timer reaches 0 (the caller then ends the step).
enum : int { LASTBOUT_REACT_NONE = 0, LASTBOUT_REACTING = 1, LASTBOUT_REACT_ENDED = 2 };
int lastbout_react(u32 step);
// The reaction's move of the step: one unit toward its rest place (step 8 also raises signal 3
// and withdraws signal 7 on a frame that moves).
void lastbout_rest_move(u32 step);
// The end every step shares: state := step + 1, its floor display word := 58, its signal pair,
// its gate opened, the walk countdown, the gate sound, phase and timer 0. The step's own end
// writes follow.
void lastbout_end_step(u32 step);

// The step's phase word and phase timer t.
inline u16 lastbout_phase(void) {
    return zone_boss_w(LASTBOUT_PHASE);
}
inline void lastbout_to_phase(u16 p) {
    zone_boss_set(LASTBOUT_PHASE, p);
}
inline s16 lastbout_t(void) {
    return zone_boss_ws(LASTBOUT_TIMER);
}
inline void lastbout_set_t(s16 v) {
    zone_boss_set(LASTBOUT_TIMER, static_cast<u16>(v));
}
// t -= 1; true when it reached 0.
inline bool lastbout_count_down(void) {
    lastbout_set_t(static_cast<s16>(lastbout_t() - 1));
    return lastbout_t() == 0;
}
// The sine-table entry at byte offset off, arithmetic shift right 6.
inline s16 lastbout_sine(u32 off) {
    return static_cast<s16>(mem_rs16(gv_rd(GV_sine_table_ptr) + off) >> 6);
}
// Slot k's 16.16 long at field := the boss's long at off plus add.
inline void lastbout_slot_from_boss(u32 k, u32 field, u32 off, u32 add) {
    mem_w32(lastbout_slot(k) + field, mem_r32(zone_work(off)) + add);
}
// One unit of the integer word at a toward goal; true when it moved.
inline bool lastbout_step_toward(u32 a, s16 goal) {
    const s16 v = mem_rs16(a);
    if (v == goal) return false;
    mem_w16(a, static_cast<u16>(v < goal ? v + 1 : v - 1));
    return true;
}
// The level_ptr_table slot of step 4's hand frame record.
inline constexpr u32 LEVEL_PTR_LASTBOUT_HANDS = 149;
static_assert(zone_level_ptr(LEVEL_PTR_LASTBOUT_HANDS) == 0x0608A24Cu);
