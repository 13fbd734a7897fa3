// The final boss's step 0: it rises in place, spreads its two hands (slots 8 and 9), lets each
// follow the hero's Y line and fires volleys of shots along +X from them, drifts right and back
// and begins again from the spread. One stomp ends the step.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"
#include "game/objects/sprobj.h"

namespace {

constexpr u16 SOUND_HUM = 0xC6, SOUND_AIM = 0x9D, SOUND_VOLLEY = 0x5E, SOUND_DRIFT = 0xBE;
constexpr s16 RISE_HUM_FROM = 544, RISE_TOP = 799;
constexpr s16 HANDS_OUT = 43, HANDS_IN = 16;
constexpr s16 HAND_A_HOME = -48, HAND_B_HOME = 48;
constexpr s16 HAND_A_MIN = -80, HAND_A_MAX = -16, HAND_B_MIN = 16, HAND_B_MAX = 80;
constexpr s16 DRIFT_RIGHT = 2431, DRIFT_BACK = 2360;
constexpr s16 WAIT_SPREAD = 60, WAIT_AIM = 180, VOLLEY_FRAMES = 191, WAIT_DRIFT = 90;
constexpr u32 SHOT_TEMPLATE = 16; // sprobj_template_ptrs: the shot (long 0x06089A34)
static_assert(gt_at(GT_sprobj_template_ptrs, SHOT_TEMPLATE) == 0x06089A34u);
constexpr u16 SHOT_ATTR = 0x46E0;
constexpr u32 SHOT_SPEED = 0x00038000u; // 3.5 along +X
constexpr u16 SHOT_AHEAD = 25, SHOT_ABOVE = 2;
// reg_cell(0): spawn x; reg_cell_b(14): spawn z; reg_cell_b(2): spawn y
// reg_cell_b(1): spawned
// The step's end puts the boss at the start of step 2.
constexpr s16 NEXT_X = 2424, NEXT_Z = 0, NEXT_Y = 1632;

void drift_sound(void) {
    if (lastbout_fifth_frame()) zone_boss_sound(SOUND_DRIFT);
}

void rise(void) {
    zone_boss_add(LASTBOUT_Z, 1);
    const s16 z = zone_boss_ws(LASTBOUT_Z);
    if (z >= RISE_HUM_FROM && lastbout_fifth_frame()) zone_boss_sound(SOUND_HUM);
    if (z <= RISE_TOP) return;
    lastbout_set_t(WAIT_SPREAD);
    for (u32 k = LASTBOUT_SLOT_TOP; k <= LASTBOUT_SLOT_HAND_B; k++)
        lastbout_attr_bit(k, LASTBOUT_ATTR_FRONT, true);
    lastbout_to_phase(4);
}

// One hand's step toward the hero's Y line within [lo, hi] of its offset word, from its Y as
// placed on the previous frame; 1 when it already shares his Y.
bool line_up(u32 slot, u32 off, s16 lo, s16 hi, s16 py) {
    const s16 y = static_cast<s16>(zone_slot_r16(slot, OBJ_SLOT_Y));
    if (y == py) return true;
    const s16 v = zone_boss_ws(off);
    if (y < py) {
        if (v < hi) zone_boss_add(off, 1);
    } else if (v >= lo + 1) {
        zone_boss_add(off, -1);
    }
    return false;
}

void aim(u16 next) {
    const bool out = lastbout_count_down();
    const s16 py = mem_rs16(lastbout_player() + PLAYER_REC_Y);
    const bool lined =
        line_up(LASTBOUT_SLOT_HAND_A, LASTBOUT_HAND_A_Y, HAND_A_MIN, HAND_A_MAX, py) ||
        line_up(LASTBOUT_SLOT_HAND_B, LASTBOUT_HAND_B_Y, HAND_B_MIN, HAND_B_MAX, py);
    if (!out && !lined) return;
    lastbout_set_t(VOLLEY_FRAMES);
    lastbout_to_phase(next);
}

void shoot(u32 hand, s16 dy) {
    const u32 h = lastbout_slot(hand);
    reg_set_l(reg_cell_b(11), mem_r32(gt_at(GT_sprobj_template_ptrs, SHOT_TEMPLATE)));
    reg_set_w(reg_cell(0), static_cast<u16>(mem_r16(h + OBJ_SLOT_X) + SHOT_AHEAD));
    reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(h + OBJ_SLOT_Z) + SHOT_ABOVE));
    reg_set_w(reg_cell_b(2), static_cast<u16>(mem_r16(h + OBJ_SLOT_Y) + dy));
    G_SprObj_Spawn();
    const u32 shot = reg_l(reg_cell_b(1));
    mem_w16(shot + SPROBJ_ATTR, SHOT_ATTR);
    mem_w32(shot + SPROBJ_VEL_X, SHOT_SPEED);
    mem_w32(shot + SPROBJ_VEL_Z, 0);
    mem_w32(shot + SPROBJ_VEL_Y, 0);
}

// A volley frame by t (191 down to 0): hand A in the first quarter of each 64-frame window,
// hand B in the third, a shot every fourth frame, three rows of Y as t falls.
void volley(u16 next) {
    const s16 now = lastbout_t();
    const s16 r = static_cast<s16>(now & 63);
    const s16 dy = now >= 128 ? 15 : now >= 64 ? 3 : -9;
    if (r <= 16) {
        if ((now & 3) == 0) shoot(LASTBOUT_SLOT_HAND_A, dy);
        if (r == 16) zone_boss_sound(SOUND_VOLLEY);
    } else if (r >= 32 && r <= 48) {
        if ((now & 3) == 0) shoot(LASTBOUT_SLOT_HAND_B, dy);
        if (r == 48) zone_boss_sound(SOUND_VOLLEY);
    }
    lastbout_set_t(static_cast<s16>(now - 1));
    if (lastbout_t() >= 0) return;
    lastbout_set_t(WAIT_AIM);
    lastbout_to_phase(next);
}

// One unit of each hand's Y offset toward its home; the X offset closes 2 a frame once both
// are home.
void fold(void) {
    const s16 a = zone_boss_ws(LASTBOUT_HAND_A_Y), b = zone_boss_ws(LASTBOUT_HAND_B_Y);
    if (a != HAND_A_HOME) zone_boss_add(LASTBOUT_HAND_A_Y, a < HAND_A_HOME ? 1 : -1);
    if (b != HAND_B_HOME) zone_boss_add(LASTBOUT_HAND_B_Y, b < HAND_B_HOME ? 1 : -1);
    if (a == HAND_A_HOME && b == HAND_B_HOME && zone_boss_ws(LASTBOUT_HANDS_X) > HANDS_IN)
        zone_boss_add(LASTBOUT_HANDS_X, -2);
}

void phase(void) {
    switch (zone_boss_w(LASTBOUT_PHASE)) {
    case 0: rise(); return;
    case 4:
        if (lastbout_count_down()) lastbout_to_phase(8);
        return;
    case 8:
        zone_boss_add(LASTBOUT_HANDS_X, 1);
        if (zone_boss_ws(LASTBOUT_HANDS_X) <= HANDS_OUT) return;
        lastbout_set_t(WAIT_AIM);
        lastbout_to_phase(12);
        return;
    case 12:
    case 24:
        zone_boss_sound(SOUND_AIM);
        lastbout_to_phase(static_cast<u16>(zone_boss_w(LASTBOUT_PHASE) + 4));
        return;
    case 16: aim(20); return;
    case 28: aim(32); return;
    case 20: volley(24); return;
    case 32: volley(36); return;
    case 36:
        drift_sound();
        zone_boss_add(LASTBOUT_X, 1);
        if (zone_boss_ws(LASTBOUT_X) <= DRIFT_RIGHT) {
            fold();
            return;
        }
        lastbout_set_t(WAIT_DRIFT);
        lastbout_to_phase(40);
        return;
    case 40:
        drift_sound();
        if (lastbout_count_down()) lastbout_to_phase(44);
        return;
    case 44:
        drift_sound();
        zone_boss_add(LASTBOUT_X, -1);
        if (zone_boss_ws(LASTBOUT_X) <= DRIFT_BACK) lastbout_to_phase(8);
        return;
    default:
        G_Debug_BadSwitch();
        rise();
        return;
    }
}

void end_step(void) {
    lastbout_end_step(0);
    const u32 part = lastbout_slot(LASTBOUT_SLOT_PART);
    mem_w16(part + OBJ_SLOT_X, 1);
    mem_w16(part + OBJ_SLOT_FRAME_WANTED, 24);
    mem_w16(part + OBJ_SLOT_ANIM_POS, 0);
    zone_boss_set(LASTBOUT_X, static_cast<u16>(NEXT_X));
    zone_boss_set(LASTBOUT_Z, static_cast<u16>(NEXT_Z));
    zone_boss_set(LASTBOUT_Y, static_cast<u16>(NEXT_Y));
}

// Hand k at the boss, its X out by the hands' offset and its Y by its own.
void place_hand(u32 k, u32 y_off) {
    const u32 h = lastbout_slot(k), b = zone_work(0);
    const u32 out = static_cast<u32>(static_cast<u16>(zone_boss_w(LASTBOUT_HANDS_X))) << 16;
    const u32 side = static_cast<u32>(static_cast<u16>(zone_boss_w(y_off))) << 16;
    mem_w32(h + OBJ_SLOT_X, mem_r32(b + LASTBOUT_X) + out);
    mem_w32(h + OBJ_SLOT_Z, mem_r32(b + LASTBOUT_Z));
    mem_w32(h + OBJ_SLOT_Y, mem_r32(b + LASTBOUT_Y) + side);
}

} // namespace

void G_Lastbout_Step0(void) {
    const int r = lastbout_react(0);
    if (r == LASTBOUT_REACT_ENDED)
        end_step();
    else if (r == LASTBOUT_REACT_NONE)
        phase();
    G_Lastbout_CheckStomp();
    place_hand(LASTBOUT_SLOT_HAND_A, LASTBOUT_HAND_A_Y);
    place_hand(LASTBOUT_SLOT_HAND_B, LASTBOUT_HAND_B_Y);
    G_Lastbout_UpdateWeapon();
}
