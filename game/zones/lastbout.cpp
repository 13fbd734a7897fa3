// The final stage: its set-up and its per-frame script, the boss's state machine of five steps
// and the walks between them through the floor gates, the time-out floor and the defeat; with
// the hit reaction and the end that every step shares.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 FLOOR_OPEN = 58, FLOOR_CLOSED = 34, FLOOR_START = 52;
constexpr u16 SOUND_REACT = 0x60, SOUND_TIMEOUT = 0x78, SOUND_WARN = 0xAD;
constexpr u16 REACT_SOUND_AT = 100;
constexpr s32 REACT_RISE = 4;
constexpr u16 HURT_HELD = 10;
constexpr u16 PARK_MASK = 0xE000;
constexpr u16 SHOWN_BIT = 0x8000;

constexpr u16 GATE_CELLS[5][4] = {
    {0x379C, 0x379E, 0x3C9C, 0x3C9E}, {0x3192, 0x3292, 0x3198, 0x3298},
    {0x317A, 0x327A, 0x3180, 0x3280}, {0x3C72, 0x3C74, 0x3772, 0x3774},
    {0x407C, 0x417C, 0x4094, 0x4194},
};
// What the set-up closes: gate 5 whole, one pair of cells of gates 1 to 4.
constexpr u16 SETUP_CELLS[] = {0x4194, 0x3198, 0x3298, 0x3180, 0x3280, 0x407C,
                               0x3C9C, 0x3C9E, 0x4094, 0x3772, 0x3774, 0x417C};

// The work words the set-up writes, in order.
struct word_init {
    u16 off, v;
};
constexpr word_init SETUP_WORDS[] = {
    {LASTBOUT_FLOOR_B, FLOOR_START},
    {LASTBOUT_PAD_OFFSET, 0},
    {LASTBOUT_PAD_CELL, 0},
    {LASTBOUT_X, 2368},
    {LASTBOUT_X + 2, 0},
    {LASTBOUT_Z, 400},
    {LASTBOUT_Z + 2, 0},
    {LASTBOUT_Y, 2048},
    {LASTBOUT_Y + 2, 0},
    {LASTBOUT_HAND_A_Y, static_cast<u16>(-48)},
    {LASTBOUT_HAND_B_Y, 48},
    {LASTBOUT_HANDS_X, 16},
    {LASTBOUT_PHASE, 0},
    {LASTBOUT_TIMER, 0},
    {LASTBOUT_FLOOR_A, FLOOR_START},
    {LASTBOUT_STATE, 0},
    {LASTBOUT_REACTION, 0},
    {LASTBOUT_WALK, 0},
    {LASTBOUT_TIMEOUT, 0},
    {LASTBOUT_HANDS_BEHIND, 0},
    {LASTBOUT_HAND_SIDE, 0},
    {LASTBOUT_FLASH, 0},
    {LASTBOUT_FLASHING, 0},
    {LASTBOUT_STOMPS_LEFT, 10},
    {LASTBOUT_DEFEAT, 0},
};

// A floor display word with its older-look floor-art code and the signals a closing raises.
struct floor_word {
    u16 off;
    int art;
    u8 raise1, withdraw, raise2; // signals: raise1, raise2 := 1, withdraw := 0
};
constexpr floor_word FLOOR_A = {LASTBOUT_FLOOR_A, 30, 5, 1, 7};
constexpr floor_word FLOOR_B = {LASTBOUT_FLOOR_B, 2, 6, 2, 7};

// The walk on from an odd state: the hero has passed when his X (or Y) word is at most (or at
// least) the threshold.
struct walk_row {
    u16 state;
    bool along_y, at_least;
    s16 threshold;
    u16 next;
    u32 gate;
    const floor_word *words[2];
};
constexpr walk_row WALKS[] = {
    {1, true, false, 1759, 2, 1, {&FLOOR_A, nullptr}},
    {3, false, false, 2335, 4, 2, {&FLOOR_B, nullptr}},
    {5, false, false, 1951, 6, 3, {&FLOOR_A, nullptr}},
    {7, true, true, 1952, 8, 4, {&FLOOR_B, nullptr}},
    {9, false, true, 2400, 0, 5, {&FLOOR_A, &FLOOR_B}},
};

// A step's rest place during its reaction (the coordinate decremented while it differs), and
// what its end opens.
struct step_row {
    u16 rest_off;
    s16 rest;
    const floor_word *word;
    u8 open_signal, close_signal;
};
constexpr step_row STEPS[5] = {
    {LASTBOUT_X, 2360, &FLOOR_A, 1, 5}, {LASTBOUT_Y, 1464, &FLOOR_B, 2, 6},
    {LASTBOUT_Y, 1528, &FLOOR_A, 1, 5}, {LASTBOUT_X, 1656, &FLOOR_B, 2, 6},
    {LASTBOUT_X, 1824, &FLOOR_A, 1, 5},
};
// Step 2 rests by X while it hangs at spot 1 (Y exactly 1632).
constexpr s16 STEP2_SPOT1_Y = 1632, STEP2_SPOT1_X = 2424;

} // namespace

void lastbout_rest_move(u32 step) {
    const step_row &r = STEPS[step / 2];
    u16 off = r.rest_off;
    s16 rest = r.rest;
    if (step == 2 && zone_boss_ws(LASTBOUT_Y) == STEP2_SPOT1_Y) {
        off = LASTBOUT_X;
        rest = STEP2_SPOT1_X;
    }
    if (zone_boss_ws(off) == rest) return;
    zone_boss_add(off, -1);
    if (step == 8) {
        lastbout_signal(3, 1);
        lastbout_signal(7, 0);
    }
}

namespace {

void walk_on(const walk_row &w) {
    zone_boss_set(LASTBOUT_STATE, w.next);
    lastbout_gate(w.gate, LASTBOUT_GATE_CLOSED);
    for (const floor_word *f : w.words) {
        if (!f) continue;
        zone_boss_set(f->off, FLOOR_CLOSED);
        port_pel_floor_art(f->art);
    }
    for (const floor_word *f : w.words) {
        if (!f) continue;
        lastbout_signal(f->raise1, 1);
        lastbout_signal(f->withdraw, 0);
        lastbout_signal(f->raise2, 1);
    }
    zone_boss_sound(LASTBOUT_SOUND_GATE);
}

// Beeps at the values before the decrement above 127 that are multiples of 64 and at most 127
// that are multiples of 16; at 0 the floor turns deadly for the rest of the act.
void walk_countdown(void) {
    const s16 left = zone_boss_ws(LASTBOUT_WALK);
    if (left == 0) {
        zone_flag_set(LASTBOUT_TIMEOUT);
        zone_boss_sound(SOUND_TIMEOUT);
        return;
    }
    zone_boss_set(LASTBOUT_WALK, static_cast<u16>(left - 1));
    if (left > 127 ? (left & 63) == 0 : (left & 15) == 0) zone_boss_sound(SOUND_WARN);
}

void odd_state(u16 state) {
    const u32 p = lastbout_player();
    for (const walk_row &w : WALKS) {
        if (w.state != state) continue;
        const s16 v = mem_rs16(p + (w.along_y ? PLAYER_REC_Y : PLAYER_REC_X));
        if (w.at_least ? v >= w.threshold : v <= w.threshold)
            walk_on(w);
        else
            walk_countdown();
        return;
    }
}

// One frame of the defeat: the hero kept safe, about one frame in eight an explosion within 32
// of the boss from four random words read in place, and the act's end on the last frame.
void defeat(void) {
    const u32 p = lastbout_player();
    if (mem_rs16(p + PLAYER_REC_HURT) >= 0) {
        mem_w16(p + PLAYER_REC_HURT, HURT_HELD);
        mem_w16(p + PLAYER_REC_VISIBILITY, 0);
    }
    zone_boss_add(LASTBOUT_DEFEAT, -1);
    if (zone_boss_w(LASTBOUT_DEFEAT) == 0) {
        lastbout_signal(4, 1);
        gv_wr(GV_act_done, 1);
        return;
    }
    const u32 at = gv_rd(GV_random_cursor);
    reg_set_l(reg_cell_b(11), at);
    const u16 w0 = mem_r16(at), w1 = mem_r16(at + 2), w2 = mem_r16(at + 4), w3 = mem_r16(at + 6);
    if ((w0 & 7) != 0) return;
    reg_set_w(reg_cell(1), static_cast<u16>(zone_boss_w(LASTBOUT_X) + (w1 & 31)));
    reg_set_w(reg_cell(0), static_cast<u16>(zone_boss_w(LASTBOUT_Z) + (w2 & 31) - 16));
    reg_set_w(reg_cell_b(14), static_cast<u16>(zone_boss_w(LASTBOUT_Y) + (w3 & 31)));
    G_Lastbout_Explode();
}

// The floor after a time-out: every frame on it takes the rings and asks for a hit.
void deadly_floor(void) {
    const u32 p = lastbout_player();
    if (mem_r16(p + PLAYER_REC_GROUND) == 0) return;
    gv_wr(GV_ring_count_bcd, 0);
    gv_wr(GV_ring_count, 0);
    mem_w16(p + PLAYER_REC_HURT, 0xFFFF);
}

} // namespace

void lastbout_gate(u32 g, u16 v) {
    for (u16 off : GATE_CELLS[g - 1]) mem_w16(GT_height_map.addr + off, v);
}

int lastbout_react(u32 step) {
    const u16 t = zone_boss_w(LASTBOUT_REACTION);
    if (t == 0) return LASTBOUT_REACT_NONE;
    const u16 left = static_cast<u16>(t - 1);
    zone_boss_set(LASTBOUT_REACTION, left);
    if (left == REACT_SOUND_AT) zone_boss_sound(SOUND_REACT);
    if (left <= REACT_SOUND_AT) zone_boss_add(LASTBOUT_Z, REACT_RISE);
    lastbout_rest_move(step);
    return left == 0 ? LASTBOUT_REACT_ENDED : LASTBOUT_REACTING;
}

void lastbout_end_step(u32 step) {
    const step_row &r = STEPS[step / 2];
    zone_boss_set(LASTBOUT_STATE, static_cast<u16>(step + 1));
    zone_boss_set(r.word->off, FLOOR_OPEN);
    lastbout_signal(r.open_signal, 1);
    lastbout_signal(r.close_signal, 0);
    lastbout_gate(step / 2 + 1, LASTBOUT_GATE_OPEN);
    zone_boss_set(LASTBOUT_WALK, LASTBOUT_WALK_FRAMES);
    zone_boss_sound(LASTBOUT_SOUND_GATE);
    zone_boss_set(LASTBOUT_PHASE, 0);
    zone_boss_set(LASTBOUT_TIMER, 0);
}

void G_LevelInit_Lastbout(void) {
    for (u32 k = 1; k <= 4; k++) lastbout_signal(k, 0);
    for (u32 k = 5; k <= 7; k++) lastbout_signal(k, 1);
    for (const word_init &w : SETUP_WORDS) zone_boss_set(w.off, w.v);
    gv_wr(GV_birds_delivered, 5);
    for (u16 off : SETUP_CELLS) mem_w16(GT_height_map.addr + off, LASTBOUT_GATE_CLOSED);
    for (u32 k = LASTBOUT_SLOT_BODY; k <= LASTBOUT_SLOT_HAND_B; k++)
        zone_slot_w16(k, OBJ_SLOT_ATTR,
                      static_cast<u16>(zone_slot_r16(k, OBJ_SLOT_ATTR) & ~SHOWN_BIT));
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    zone_trail_park_ring();
    for (u32 k = LASTBOUT_SLOT_CHAIN; k < LASTBOUT_SLOT_CHAIN + LASTBOUT_CHAIN_SLOTS; k++) {
        port_pel_pal_keep(lastbout_slot(k) + OBJ_SLOT_ATTR, PARK_MASK);
        zone_slot_w16(k, OBJ_SLOT_ATTR,
                      static_cast<u16>(zone_slot_r16(k, OBJ_SLOT_ATTR) | PARK_MASK));
    }
}

void G_LevelMain_Lastbout(void) {
    gv_wr(GV_rest_timer, 0);
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_w(reg_cell_b(18), mem_r16(GT_player_rec.addr + PLAYER_REC_CELL));
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    G_Boss_FlashHit();
    if (zone_boss_w(LASTBOUT_DEFEAT) != 0) {
        defeat();
    } else if (zone_boss_w(LASTBOUT_TIMEOUT) != 0) {
        deadly_floor();
    } else {
        const u16 state = zone_boss_w(LASTBOUT_STATE);
        switch (state) {
        case 0: G_Lastbout_Step0(); return;
        case 2: G_Lastbout_Step2(); return;
        case 4: G_Lastbout_Step4(); return;
        case 6: G_Lastbout_Step6(); return;
        case 8: G_Lastbout_Step8(); return;
        default: odd_state(state); break;
        }
    }
    G_Lastbout_UpdateWeapon();
}
