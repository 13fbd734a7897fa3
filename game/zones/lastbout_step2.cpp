// The final boss's step 2: it hangs high and swoops down and up between two spots, sending out
// at the bottom of each swoop a chain of nine segments (slots 11 to 19, the segment trail on
// lastbout_work + 60) that runs along a fixed line and then homes on the hero; between the
// swoops it rises, slides out and back and sinks. A part (slot 10) rides beside the body.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

namespace {

constexpr u16 SOUND_DOWN = 0xD0, SOUND_UP = 0x73, SOUND_LAUNCH = 0x4E, SOUND_SLIDE = 0xBE;
constexpr s16 SPOT1_X = 2424, SPOT1_Y = 1632, SPOT2_X = 2592, SPOT2_Y = 1464;
constexpr s16 SWOOP_BASE = 1280;
constexpr u32 SWOOP_DOWN_AT = 1024, SWOOP_UP_AT = 1532; // sine-table byte offsets
constexpr s16 SWOOP_END = 511, DOWN_FRONT_TO = 379, UP_FRONT_FROM = 132;
constexpr s16 RISE_TOP = 799, SINK_TO = 768;
constexpr s16 SLIDE_X_TO = 2495, SLIDE_Y_TO = 1535;
constexpr s16 LAUNCH_WAIT = 60;
constexpr u16 CHAIN_FRAMES = 300, CHAIN_CHASE_FROM = 199;
constexpr u32 CHAIN_TIMER = LASTBOUT_TRAIL + TRAIL_PHASE; // +88
constexpr u16 CHAIN_COUNT = LASTBOUT_CHAIN_SLOTS - 1;
// reg_cell_b(3): count

// A chain's start by the spot: head X, height, Y, heading, target X, height, Y.
struct chain_start {
    s16 x, z, y;
    u16 heading;
    s16 tx, tz, ty;
};
constexpr chain_start SPOT1_CHAIN = {2464, 808, 1624, 512, 2720, 808, 1624};
constexpr chain_start SPOT2_CHAIN = {2584, 808, 1504, 0, 2584, 808, 1760};

constexpr u32 MIRRORED_AT_SPOT2[] = {LASTBOUT_SLOT_BODY, LASTBOUT_SLOT_TOP, LASTBOUT_SLOT_PART};
constexpr u32 UNMIRRORED_AT_END[] = {LASTBOUT_SLOT_HAND_A, LASTBOUT_SLOT_HAND_B,
                                     LASTBOUT_SLOT_PART};

// The body's part slot 10 beside it, by its own mirror bit.
constexpr u32 PART_MIRRORED_DX = 0u - (16u << 16), PART_MIRRORED_DY = 18u << 16;
constexpr u32 PART_DX = 18u << 16, PART_DY = 0u - (16u << 16), PART_DZ = 24u << 16;

// The boss is at spot 1 exactly while its Y is 1632.
bool at_spot1(void) {
    return zone_boss_ws(LASTBOUT_Y) == SPOT1_Y;
}
void body_front(bool on) {
    lastbout_attr_bit(LASTBOUT_SLOT_BODY, LASTBOUT_ATTR_FRONT, on);
    lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, on);
}
void swoop_height(u32 byte_offset) {
    zone_boss_set(LASTBOUT_Z, static_cast<u16>(lastbout_sine(byte_offset) + SWOOP_BASE));
}
void slide_sound(void) {
    if (lastbout_fifth_frame()) zone_boss_sound(SOUND_SLIDE);
}

void swoop_down(void) {
    const s16 now = lastbout_t();
    if (now == 0) zone_boss_sound(SOUND_DOWN);
    swoop_height(SWOOP_DOWN_AT + static_cast<u32>(now));
    lastbout_set_t(static_cast<s16>(now + 4));
    body_front(lastbout_t() <= DOWN_FRONT_TO);
    if (lastbout_t() <= SWOOP_END) return;
    lastbout_set_t(0);
    lastbout_to_phase(static_cast<u16>(lastbout_phase() + 4));
}

void change_spot(void) {
    const bool to_spot2 = at_spot1();
    zone_boss_set(LASTBOUT_X, static_cast<u16>(to_spot2 ? SPOT2_X : SPOT1_X));
    zone_boss_set(LASTBOUT_Y, static_cast<u16>(to_spot2 ? SPOT2_Y : SPOT1_Y));
    for (u32 k : MIRRORED_AT_SPOT2) lastbout_attr_bit(k, LASTBOUT_ATTR_MIRROR, to_spot2);
}

void swoop_up(void) {
    const s16 now = lastbout_t();
    if (now == 0) zone_boss_sound(SOUND_UP);
    swoop_height(static_cast<u32>(static_cast<s32>(SWOOP_UP_AT) - now));
    lastbout_set_t(static_cast<s16>(now + 4));
    body_front(lastbout_t() > UP_FRONT_FROM);
    if (lastbout_t() <= SWOOP_END) return;
    lastbout_set_t(0);
    lastbout_to_phase(static_cast<u16>(lastbout_phase() + 4));
    change_spot();
}

// The chain's head and target for the spot; the head's fractions stay as they were. The
// record's address stands in the height-map cell while they are written.
void launch(void) {
    const chain_start &c = at_spot1() ? SPOT1_CHAIN : SPOT2_CHAIN;
    const u32 rec = zone_work(LASTBOUT_TRAIL);
    reg_set_l(reg_cell_b(6), rec);
    mem_w16(rec + TRAIL_HEAD_X, static_cast<u16>(c.x));
    mem_w16(rec + TRAIL_HEAD_Z, static_cast<u16>(c.z));
    mem_w16(rec + TRAIL_HEAD_Y, static_cast<u16>(c.y));
    mem_w16(rec + TRAIL_HEADING, c.heading);
    mem_w16(rec + TRAIL_TARGET_X, static_cast<u16>(c.tx));
    mem_w16(rec + TRAIL_TARGET_Z, static_cast<u16>(c.tz));
    mem_w16(rec + TRAIL_TARGET_Y, static_cast<u16>(c.ty));
    reg_set_l(reg_cell_b(6), GT_height_map.addr);
    zone_boss_set(CHAIN_TIMER, CHAIN_FRAMES);
    zone_boss_sound(SOUND_LAUNCH);
    lastbout_set_t(LAUNCH_WAIT);
    lastbout_to_phase(static_cast<u16>(lastbout_phase() + 4));
}

void slide(s32 d) {
    slide_sound();
    zone_boss_add(at_spot1() ? LASTBOUT_X : LASTBOUT_Y, d);
}

// The reaction's move without the reaction: the chain stops and the boss moves toward its
// spot's anchor.
void halt(void) {
    zone_boss_set(CHAIN_TIMER, 0);
    lastbout_rest_move(2);
}

void phase(void) {
    const u16 p = lastbout_phase();
    switch (p) {
    case 0:
    case 16:
    case 32: swoop_down(); return;
    case 4:
    case 20:
    case 36: launch(); return;
    case 8:
    case 24:
    case 40:
        lastbout_set_t(static_cast<s16>(lastbout_t() - 1));
        if (lastbout_t() == 0) lastbout_to_phase(static_cast<u16>(p + 4));
        return;
    case 12:
    case 28:
    case 60: swoop_up(); return;
    case 44:
        if (zone_boss_ws(LASTBOUT_Z) <= RISE_TOP) zone_boss_add(LASTBOUT_Z, 1);
        if (zone_boss_ws(LASTBOUT_Z) <= RISE_TOP) return;
        lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, true);
        lastbout_to_phase(48);
        return;
    case 48: {
        const bool spot1 = at_spot1();
        slide(1);
        if (spot1 ? zone_boss_ws(LASTBOUT_X) > SLIDE_X_TO : zone_boss_ws(LASTBOUT_Y) > SLIDE_Y_TO)
            lastbout_to_phase(52);
        return;
    }
    case 52: {
        const bool spot1 = at_spot1();
        slide(-1);
        if (spot1 ? zone_boss_ws(LASTBOUT_X) > SPOT1_X : zone_boss_ws(LASTBOUT_Y) > SPOT2_Y) return;
        lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_FRONT, false);
        lastbout_to_phase(56);
        return;
    }
    case 56:
        if (zone_boss_ws(LASTBOUT_Z) > SINK_TO) zone_boss_add(LASTBOUT_Z, -1);
        if (zone_boss_ws(LASTBOUT_Z) <= SINK_TO) lastbout_to_phase(60);
        return;
    case 64: lastbout_to_phase(32); return;
    default:
        G_Debug_BadSwitch();
        halt();
        return;
    }
}

void end_step(void) {
    lastbout_end_step(2);
    zone_slot_w16(LASTBOUT_SLOT_HAND_A, OBJ_SLOT_X, 1);
    zone_slot_w16(LASTBOUT_SLOT_HAND_B, OBJ_SLOT_X, 1);
    zone_boss_set(LASTBOUT_HANDS_BEHIND, 0);
    for (u32 k = LASTBOUT_SLOT_BODY; k <= LASTBOUT_SLOT_HAND_B; k++)
        lastbout_attr_bit(k, LASTBOUT_ATTR_FRONT, false);
    lastbout_attr_bit(LASTBOUT_SLOT_BODY, LASTBOUT_ATTR_MIRROR, true);
    lastbout_attr_bit(LASTBOUT_SLOT_TOP, LASTBOUT_ATTR_MIRROR, true);
    for (u32 k : UNMIRRORED_AT_END) lastbout_attr_bit(k, LASTBOUT_ATTR_MIRROR, false);
    zone_slot_w16(LASTBOUT_SLOT_HAND_A, OBJ_SLOT_ANIM_POS, 58);
    zone_slot_w16(LASTBOUT_SLOT_HAND_B, OBJ_SLOT_ANIM_POS, 38);
}

// The chain's frame: parked while its timer is 0; else it runs, at the fixed target for its
// first 100 frames and after the hero from then on. The level-work cell is kept on the stack.
void chain(void) {
    reg_push32(reg_l(reg_cell_b(4)));
    reg_set_w(reg_cell_b(3), CHAIN_COUNT);
    reg_set_l(reg_cell_b(11), lastbout_slot(LASTBOUT_SLOT_CHAIN));
    const u32 rec = zone_work(LASTBOUT_TRAIL);
    reg_set_l(reg_cell_b(4), rec);
    const u16 left = mem_r16(rec + TRAIL_PHASE);
    if (left == 0) {
        mem_w16(rec + TRAIL_HEAD_X, static_cast<u16>(TRAIL_PARK_X));
        mem_w16(rec + TRAIL_HEAD_Z, static_cast<u16>(TRAIL_PARK_Z));
        mem_w16(rec + TRAIL_HEAD_Y, static_cast<u16>(TRAIL_PARK_Y));
        G_SegmentTrail_LaySegments();
    } else {
        mem_w16(rec + TRAIL_PHASE, static_cast<u16>(left - 1));
        if (left - 1 <= CHAIN_CHASE_FROM) {
            const u32 p = lastbout_player();
            mem_w16(rec + TRAIL_TARGET_X, mem_r16(p + PLAYER_REC_X));
            mem_w16(rec + TRAIL_TARGET_Z, mem_r16(p + PLAYER_REC_Z));
            mem_w16(rec + TRAIL_TARGET_Y, mem_r16(p + PLAYER_REC_Y));
        }
        G_SegmentTrail_SteerHead();
    }
    reg_set_l(reg_cell_b(4), reg_pop32());
    reg_set_l(reg_cell_b(11), lastbout_slot(LASTBOUT_SLOT_CHAIN));
    reg_set_w(reg_cell_b(13), CHAIN_COUNT);
    G_World_ToScreenList32();
}

void place_part(void) {
    const u32 part = lastbout_slot(LASTBOUT_SLOT_PART), b = zone_work(0);
    const bool mirrored =
        (zone_slot_r16(LASTBOUT_SLOT_PART, OBJ_SLOT_ATTR) & LASTBOUT_ATTR_MIRROR) != 0;
    mem_w32(part + OBJ_SLOT_X, mem_r32(b + LASTBOUT_X) + (mirrored ? PART_MIRRORED_DX : PART_DX));
    mem_w32(part + OBJ_SLOT_Z, mem_r32(b + LASTBOUT_Z) + PART_DZ);
    mem_w32(part + OBJ_SLOT_Y, mem_r32(b + LASTBOUT_Y) + (mirrored ? PART_MIRRORED_DY : PART_DY));
}

} // namespace

void G_Lastbout_Step2(void) {
    const int r = lastbout_react(2);
    if (r == LASTBOUT_REACT_NONE) {
        phase();
    } else {
        zone_boss_set(CHAIN_TIMER, 0);
        if (r == LASTBOUT_REACT_ENDED) end_step();
    }
    chain();
    G_Lastbout_CheckStomp();
    place_part();
    G_Lastbout_UpdateWeapon();
}
