// The final boss's step 4: the body lifts off and leaves its two hands (slots 8 and 9) hovering;
// the hand on the hero's side follows him and slams down, three times; then both hands come
// together, drop and sweep outward; the body comes down, shuffles along Y and sinks, and the
// cycle begins again. While the hands hover far enough toward +Y they are also drawn as large
// frames. One stomp ends the step.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 SOUND_LIFT = 0xD0, SOUND_DETACH = 0xB6, SOUND_AIM = 0x9D, SOUND_TRACK = 0x53;
constexpr u16 SOUND_LAND = 0x5F, SOUND_SWEEP = 0xB6, SOUND_SHUFFLE = 0xBE;
constexpr s16 LIFT_X = 2208, LIFT_Y = 1528;
constexpr s16 LIFT_END = 1279, LIFT_SOUND_AT = 128, LIFT_LOW_TO = 511, LIFT_HOLD_TO = 767;
constexpr s16 LIFT_BASE = 336, LIFT_HOLD = 848, LIFT_TOP = 1360, LIFT_DETACH_AT = 768;
constexpr u32 LIFT_LATE_BACK = 256; // sine-table bytes the last stretch reads behind t
constexpr u16 HAND_A_DETACHED_ANIM = 18, HAND_B_DETACHED_ANIM = 6;
constexpr s16 FORWARD_TO = 1599;
constexpr s16 TRACK_FRAMES = 240, TRACK_SOUND_AT = 120;
constexpr s16 HAND_B_FROM_X = 2207; // the hero right of this: hand B tracks
constexpr s16 HAND_A_MAX_X = 2192, HAND_B_MIN_X = 2224;
constexpr s16 FLOOR = 800, HOVER = 864, SLAM_WAIT = 50, LIFT_PAUSE = 30;
constexpr s16 GROUP_A_Y = 1584, GROUP_B_Y = 1616, GROUP_A_X = 2320, GROUP_B_X = 2096;
constexpr s16 LOWER_LAST_FROM = 802;
constexpr s16 LOWER_WAIT = 40;
constexpr u16 HAND_A_SWEEP_ANIM = 44, HAND_B_SWEEP_ANIM = 24;
constexpr s16 SWEEP_STEP = 6, SWEEP_FIRST_B = 2102, SWEEP_END = 2655;
constexpr s16 BODY_DROP = 8, BODY_WAIT = 60, SHUFFLE_TO = 1600, SINK_TO = 288;
// The hands at the body while they follow it.
constexpr u32 HAND_A_DX = 0u - (4u << 16), HAND_B_DX = 3u << 16, HANDS_DZ = 16u << 16;
// The hands' large frames: shown while the tested slot's Y is above this.
constexpr s16 FRAMES_FROM_Y = 1567;
constexpr u16 FRAME_SCREEN_X = 4096, FRAME_LIFT = 800;
// reg_cell_b(1): frame; reg_cell_b(2): select; reg_cell_b(14): attr
// reg_cell(1): screen x; reg_cell(0): screen y
// reg_cell(2): extra write
// The step's end writes.
constexpr u16 TOP_END_ATTR = 0x64F4, TOP_END_PARAM = 12;

struct hand_frame {
    u32 slot;
    u16 select, attr;
};
constexpr hand_frame HAND_FRAMES[2] = {{LASTBOUT_SLOT_HAND_A, 4, 0xE240},
                                       {LASTBOUT_SLOT_HAND_B, 0, 0xE227}};

u32 hand_a(void) {
    return lastbout_slot(LASTBOUT_SLOT_HAND_A);
}
u32 hand_b(void) {
    return lastbout_slot(LASTBOUT_SLOT_HAND_B);
}
// The acting hand: A while +44 is 0, B otherwise.
u32 acting(void) {
    return zone_boss_w(LASTBOUT_HAND_SIDE) == 0 ? hand_a() : hand_b();
}
s16 word(u32 a) {
    return mem_rs16(a);
}
void set_word(u32 a, s16 v) {
    mem_w16(a, static_cast<u16>(v));
}
void next_phase(void) {
    lastbout_to_phase(static_cast<u16>(lastbout_phase() + 4));
}
void shuffle_sound(void) {
    if (lastbout_fifth_frame()) zone_boss_sound(SOUND_SHUFFLE);
}
void hands_front(bool on) {
    lastbout_attr_bit(LASTBOUT_SLOT_HAND_A, LASTBOUT_ATTR_FRONT, on);
    lastbout_attr_bit(LASTBOUT_SLOT_HAND_B, LASTBOUT_ATTR_FRONT, on);
}

// The body's height by t: up from 336 on the sine's first quarter, held at 848, then on up to
// 1360, the hands left behind from t 768.
void lift_height(s16 t) {
    if (t == LIFT_SOUND_AT) zone_boss_sound(SOUND_LIFT);
    if (t <= LIFT_LOW_TO) {
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(lastbout_sine(static_cast<u32>(t)) + LIFT_BASE));
    } else if (t <= LIFT_HOLD_TO) {
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(LIFT_HOLD));
    }
    if (t == LIFT_DETACH_AT) {
        zone_boss_sound(SOUND_DETACH);
        hands_front(true);
        mem_w16(hand_a() + OBJ_SLOT_ANIM_POS, HAND_A_DETACHED_ANIM);
        mem_w16(hand_b() + OBJ_SLOT_ANIM_POS, HAND_B_DETACHED_ANIM);
    }
    if (t >= LIFT_DETACH_AT) {
        const s16 s = lastbout_sine(static_cast<u32>(t) - LIFT_LATE_BACK);
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(LIFT_TOP - s));
        zone_flag_set(LASTBOUT_HANDS_BEHIND);
    }
}

void lift_off(void) {
    zone_boss_set(LASTBOUT_X, static_cast<u16>(LIFT_X));
    zone_boss_set(LASTBOUT_Y, static_cast<u16>(LIFT_Y));
    const s16 t = lastbout_t();
    lift_height(t);
    lastbout_set_t(static_cast<s16>(t + 4));
    if (lastbout_t() <= LIFT_END) return;
    lastbout_set_t(0);
    lastbout_to_phase(4);
}

// The hand on the hero's side steps toward him, Y first, then X, and keeps to its own side.
void track(void) {
    if (lastbout_count_down()) next_phase();
    if (lastbout_t() == TRACK_SOUND_AT) zone_boss_sound(SOUND_TRACK);
    const u32 p = lastbout_player();
    const s16 px = mem_rs16(p + PLAYER_REC_X), py = mem_rs16(p + PLAYER_REC_Y);
    zone_boss_set(LASTBOUT_HAND_SIDE, 0);
    u32 h = hand_a();
    if (px > HAND_B_FROM_X) {
        reg_set_l(reg_cell_b(11), hand_b());
        zone_flag_set(LASTBOUT_HAND_SIDE);
        h = hand_b();
    }
    lastbout_step_toward(h + OBJ_SLOT_Y, py);
    lastbout_step_toward(h + OBJ_SLOT_X, px);
    if (h == hand_a()) {
        if (word(h + OBJ_SLOT_X) > HAND_A_MAX_X) set_word(h + OBJ_SLOT_X, HAND_A_MAX_X);
    } else if (word(h + OBJ_SLOT_X) < HAND_B_MIN_X) {
        set_word(h + OBJ_SLOT_X, HAND_B_MIN_X);
    }
}

void slam(void) {
    const u32 h = acting();
    set_word(h + OBJ_SLOT_Z, static_cast<s16>(word(h + OBJ_SLOT_Z) - 4));
    if (word(h + OBJ_SLOT_Z) > FLOOR) return;
    set_word(h + OBJ_SLOT_Z, FLOOR);
    zone_boss_sound(SOUND_LAND);
    lastbout_set_t(SLAM_WAIT);
    next_phase();
}

void lift_hand(void) {
    const u32 h = acting();
    if (word(h + OBJ_SLOT_Z) <= HOVER - 1)
        set_word(h + OBJ_SLOT_Z, static_cast<s16>(word(h + OBJ_SLOT_Z) + 1));
    if (word(h + OBJ_SLOT_Z) <= HOVER - 1) return;
    set_word(h + OBJ_SLOT_Z, HOVER);
    lastbout_set_t(LIFT_PAUSE);
    next_phase();
}

void aim_again(void) {
    lastbout_set_t(TRACK_FRAMES);
    zone_boss_sound(SOUND_AIM);
    next_phase();
}

// Both hands one unit toward their meeting places; the phase ends on a frame nothing moved.
void regroup(void) {
    bool moved = lastbout_step_toward(hand_a() + OBJ_SLOT_Y, GROUP_A_Y);
    moved |= lastbout_step_toward(hand_b() + OBJ_SLOT_Y, GROUP_B_Y);
    moved |= lastbout_step_toward(hand_a() + OBJ_SLOT_X, GROUP_A_X);
    moved |= lastbout_step_toward(hand_b() + OBJ_SLOT_X, GROUP_B_X);
    if (!moved) lastbout_to_phase(72);
}

void lower(void) {
    const s16 was = word(hand_a() + OBJ_SLOT_Z);
    set_word(hand_a() + OBJ_SLOT_Z, static_cast<s16>(was - 2));
    set_word(hand_b() + OBJ_SLOT_Z, static_cast<s16>(word(hand_b() + OBJ_SLOT_Z) - 2));
    if (was != LOWER_LAST_FROM) return;
    lastbout_set_t(LOWER_WAIT);
    mem_w16(hand_a() + OBJ_SLOT_ANIM_POS, HAND_A_SWEEP_ANIM);
    mem_w16(hand_b() + OBJ_SLOT_ANIM_POS, HAND_B_SWEEP_ANIM);
    lastbout_to_phase(76);
}

void sweep(void) {
    const u32 a = hand_a(), b = hand_b();
    if (word(b + OBJ_SLOT_X) == GROUP_B_X) {
        zone_boss_sound(SOUND_SWEEP);
        set_word(b + OBJ_SLOT_X, SWEEP_FIRST_B);
    } else {
        set_word(b + OBJ_SLOT_X, static_cast<s16>(word(b + OBJ_SLOT_X) + SWEEP_STEP));
    }
    set_word(a + OBJ_SLOT_X, static_cast<s16>(word(a + OBJ_SLOT_X) - SWEEP_STEP));
    if (word(b + OBJ_SLOT_X) > SWEEP_END) lastbout_to_phase(84);
}

void body_down(void) {
    zone_boss_add(LASTBOUT_Z, -BODY_DROP);
    if (zone_boss_ws(LASTBOUT_Z) > FLOOR) return;
    zone_boss_set(LASTBOUT_Z, static_cast<u16>(FLOOR));
    zone_boss_sound(SOUND_LAND);
    lastbout_set_t(BODY_WAIT);
    lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, true);
    lastbout_to_phase(88);
}

void shuffle(s32 d, s16 until, u16 next) {
    shuffle_sound();
    zone_boss_add(LASTBOUT_Y, d);
    if (zone_boss_ws(LASTBOUT_Y) != until) return;
    if (next == 100) {
        lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, false);
        hands_front(false);
        lastbout_set_t(BODY_WAIT);
    }
    lastbout_to_phase(next);
}

void sink(void) {
    zone_boss_add(LASTBOUT_Z, -BODY_DROP);
    if (zone_boss_ws(LASTBOUT_Z) > SINK_TO) return;
    lastbout_to_phase(0);
    lastbout_set_t(0);
    zone_boss_set(LASTBOUT_HANDS_BEHIND, 0);
}

void phase(void) {
    switch (lastbout_phase()) {
    case 0: lift_off(); return;
    case 4:
        set_word(hand_a() + OBJ_SLOT_Y, static_cast<s16>(word(hand_a() + OBJ_SLOT_Y) + 1));
        set_word(hand_b() + OBJ_SLOT_Y, static_cast<s16>(word(hand_b() + OBJ_SLOT_Y) + 1));
        if (word(hand_a() + OBJ_SLOT_Y) > FORWARD_TO) aim_again();
        return;
    case 8:
    case 28:
    case 48: track(); return;
    case 12:
    case 32:
    case 52: slam(); return;
    case 16:
    case 36:
    case 56:
    case 76:
    case 88:
        if (lastbout_count_down()) next_phase();
        return;
    case 20:
    case 40:
    case 60: lift_hand(); return;
    case 24:
    case 44:
    case 64:
        if (lastbout_count_down()) aim_again();
        return;
    case 68: regroup(); return;
    case 72: lower(); return;
    case 80: sweep(); return;
    case 84: body_down(); return;
    case 92: shuffle(1, SHUFFLE_TO, 96); return;
    case 96: shuffle(-1, LIFT_Y, 100); return;
    case 100: sink(); return;
    default:
        G_Debug_BadSwitch();
        lastbout_rest_move(4);
        return;
    }
}

void end_step(void) {
    lastbout_end_step(4);
    zone_slot_w16(LASTBOUT_SLOT_HAND_A, OBJ_SLOT_X, 1);
    zone_slot_w16(LASTBOUT_SLOT_HAND_B, OBJ_SLOT_X, 1);
    lastbout_attr_bit(LASTBOUT_SLOT_BODY, LASTBOUT_ATTR_MIRROR, false);
    zone_slot_w16(LASTBOUT_SLOT_PART, OBJ_SLOT_X, 1);
    zone_slot_w16(LASTBOUT_SLOT_TOP, OBJ_SLOT_ATTR, TOP_END_ATTR);
    zone_slot_w16(LASTBOUT_SLOT_TOP, OBJ_SLOT_PARAMS, TOP_END_PARAM);
}

// While they are not left behind the hands ride at the body; the record cell then names hand B.
void hands_follow(void) {
    if (zone_boss_w(LASTBOUT_HANDS_BEHIND) != 0) return;
    lastbout_slot_from_boss(LASTBOUT_SLOT_HAND_A, OBJ_SLOT_X, LASTBOUT_X, HAND_A_DX);
    lastbout_slot_from_boss(LASTBOUT_SLOT_HAND_B, OBJ_SLOT_X, LASTBOUT_X, HAND_B_DX);
    lastbout_slot_from_boss(LASTBOUT_SLOT_HAND_A, OBJ_SLOT_Z, LASTBOUT_Z, HANDS_DZ);
    lastbout_slot_from_boss(LASTBOUT_SLOT_HAND_B, OBJ_SLOT_Z, LASTBOUT_Z, HANDS_DZ);
    lastbout_slot_from_boss(LASTBOUT_SLOT_HAND_A, OBJ_SLOT_Y, LASTBOUT_Y, 0);
    lastbout_slot_from_boss(LASTBOUT_SLOT_HAND_B, OBJ_SLOT_Y, LASTBOUT_Y, 0);
    reg_set_l(reg_cell_b(11), hand_b());
}

// Both hands' large frames while the slot the record cell names lies far enough toward +Y.
void hand_frames(void) {
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + gv_rd(GV_extra_sprites_len));
    if (mem_rs16(reg_l(reg_cell_b(11)) + OBJ_SLOT_Y) > FRAMES_FROM_Y) {
        for (const hand_frame &f : HAND_FRAMES) {
            const u32 h = lastbout_slot(f.slot);
            reg_set_l(reg_cell_b(0), h);
            const u16 x = mem_r16(h + OBJ_SLOT_X), y = mem_r16(h + OBJ_SLOT_Y);
            const u16 sy = static_cast<u16>((static_cast<s16>(x + y) >> 1) - FRAME_LIFT);
            const u16 sx = static_cast<u16>(x - y + FRAME_SCREEN_X);
            reg_set_w(reg_cell(1), static_cast<u16>((sx & ~1u) | (sy & 1u)));
            reg_set_w(reg_cell(0), sy);
            reg_set_l(reg_cell_b(1), mem_r32(zone_level_ptr(LEVEL_PTR_LASTBOUT_HANDS)));
            reg_set_w(reg_cell_b(2), f.select);
            reg_set_w(reg_cell_b(14), f.attr);
            G_Sprites_AddObjectFrame();
        }
    }
    gv_wr(GV_extra_sprites_len, static_cast<u16>(reg_l(reg_cell(2)) - GT_extra_sprites.addr));
}

} // namespace

void G_Lastbout_Step4(void) {
    const int r = lastbout_react(4);
    if (r == LASTBOUT_REACT_ENDED) {
        end_step();
    } else if (r == LASTBOUT_REACT_NONE) {
        reg_set_l(reg_cell_b(11), hand_a());
        phase();
    }
    G_Lastbout_CheckStomp();
    hands_follow();
    hand_frames();
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    G_Lastbout_UpdateWeapon();
}
