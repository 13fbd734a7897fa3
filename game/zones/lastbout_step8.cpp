// The final boss's step 8: the boss drops from high above onto its spot and then works through
// its two carried parts, slot 29 under the body switched between two states every 150 frames
// and slot 10 on top switched to its own two, with a slide along X and back in between. One
// stomp ends the step and sends the boss back to step 0's start.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 SOUND_LAND = 0xC9, SOUND_SLIDE = 0xBE;
constexpr s16 DROP = 8, FLOOR = 800, SPOT_X = 1824, SLIDE_TO = 1888;
constexpr s16 WAIT_LANDED = 60, WAIT_GUN = 150, WAIT_PART = 20, WAIT_AGAIN = 60;
constexpr u16 GUN_LOW = 6, GUN_HIGH = 22, PART_OPEN = 18, PART_CLOSED = 34;
// The parts ride at the body: slot 10 51 above it, slot 29 16 above, both 1.0 along X and Y.
constexpr u32 PARTS_DXY = 1u << 16, PART_DZ = 51u << 16, GUN_DZ = 16u << 16;
// The step's end writes: the boss back at step 0's start.
constexpr u16 TOP_END_ATTR = 0x640C, TOP_END_PARAM = 4;
constexpr u32 START_X = 2368u << 16, START_Z = 400u << 16, START_Y = 2048u << 16;

void next_phase(void) {
    lastbout_to_phase(static_cast<u16>(lastbout_phase() + 4));
}
void slide_sound(void) {
    if (lastbout_fifth_frame()) zone_boss_sound(SOUND_SLIDE);
}
// Slot k's animation state := state, then t and the phase after it.
void switch_part(u32 k, u16 state, s16 wait, u16 next) {
    zone_slot_w16(k, OBJ_SLOT_ANIM_POS, state);
    lastbout_set_t(wait);
    lastbout_to_phase(next);
}

void phase(void) {
    const u16 p = lastbout_phase();
    switch (p) {
    case 0:
        zone_boss_add(LASTBOUT_Z, -DROP);
        if (zone_boss_ws(LASTBOUT_Z) > FLOOR) return;
        zone_boss_set(LASTBOUT_Z, static_cast<u16>(FLOOR));
        zone_boss_sound(SOUND_LAND);
        lastbout_set_t(WAIT_LANDED);
        lastbout_to_phase(4);
        return;
    case 4:
    case 12:
    case 20:
    case 28:
    case 36:
    case 44:
        if (lastbout_count_down()) next_phase();
        return;
    case 8:
    case 24: switch_part(LASTBOUT_SLOT_GUN, GUN_LOW, WAIT_GUN, static_cast<u16>(p + 4)); return;
    case 16:
    case 32: switch_part(LASTBOUT_SLOT_GUN, GUN_HIGH, WAIT_GUN, static_cast<u16>(p + 4)); return;
    case 40: switch_part(LASTBOUT_SLOT_PART, PART_OPEN, WAIT_PART, 44); return;
    case 48:
        slide_sound();
        zone_boss_add(LASTBOUT_X, 1);
        if (zone_boss_ws(LASTBOUT_X) == SLIDE_TO) lastbout_to_phase(52);
        return;
    case 52:
        slide_sound();
        zone_boss_add(LASTBOUT_X, -1);
        if (zone_boss_ws(LASTBOUT_X) == SPOT_X) lastbout_to_phase(56);
        return;
    case 56: switch_part(LASTBOUT_SLOT_PART, PART_CLOSED, WAIT_AGAIN, 4); return;
    default:
        G_Debug_BadSwitch();
        lastbout_rest_move(8);
        return;
    }
}

void end_step(void) {
    lastbout_end_step(8);
    for (u32 k = LASTBOUT_SLOT_HAND_A; k <= LASTBOUT_SLOT_HAND_B; k++) {
        zone_slot_w16(k, OBJ_SLOT_X, 1);
        zone_slot_w16(k, OBJ_SLOT_ANIM_POS, 0);
        lastbout_attr_bit(k, LASTBOUT_ATTR_FRONT, false);
    }
    zone_slot_w16(LASTBOUT_SLOT_TOP, OBJ_SLOT_ATTR, TOP_END_ATTR);
    zone_slot_w16(LASTBOUT_SLOT_TOP, OBJ_SLOT_PARAMS, TOP_END_PARAM);
    mem_w32(zone_work(LASTBOUT_X), START_X);
    mem_w32(zone_work(LASTBOUT_Z), START_Z);
    mem_w32(zone_work(LASTBOUT_Y), START_Y);
}

void place_parts(void) {
    lastbout_slot_from_boss(LASTBOUT_SLOT_PART, OBJ_SLOT_X, LASTBOUT_X, PARTS_DXY);
    lastbout_slot_from_boss(LASTBOUT_SLOT_PART, OBJ_SLOT_Z, LASTBOUT_Z, PART_DZ);
    lastbout_slot_from_boss(LASTBOUT_SLOT_PART, OBJ_SLOT_Y, LASTBOUT_Y, PARTS_DXY);
    lastbout_slot_from_boss(LASTBOUT_SLOT_GUN, OBJ_SLOT_X, LASTBOUT_X, PARTS_DXY);
    lastbout_slot_from_boss(LASTBOUT_SLOT_GUN, OBJ_SLOT_Z, LASTBOUT_Z, GUN_DZ);
    lastbout_slot_from_boss(LASTBOUT_SLOT_GUN, OBJ_SLOT_Y, LASTBOUT_Y, PARTS_DXY);
    reg_set_l(reg_cell_b(11), lastbout_slot(LASTBOUT_SLOT_GUN));
    G_World_ToScreen();
}

} // namespace

void G_Lastbout_Step8(void) {
    const int r = lastbout_react(8);
    if (r == LASTBOUT_REACT_ENDED)
        end_step();
    else if (r == LASTBOUT_REACT_NONE)
        phase();
    G_Lastbout_CheckStomp();
    place_parts();
    G_Lastbout_UpdateWeapon();
}
