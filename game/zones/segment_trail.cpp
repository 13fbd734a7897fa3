// The segment trail, the chain body of the zone 5 and zone 7 bosses and of the final boss: a
// head steered toward a target, its past positions kept in a ring, and a row of segment slots
// laid on the ring at fixed ages so that they follow the head's path.
#include "game/zones/zones.h"
#include "game/zones/zones_local.h"
#include "game/records/obj_slot.h"

namespace {

constexpr u16 HEADING_MASK = 0x07FE;
constexpr u16 HALF_TURN = 0x0400;
constexpr u32 COSINE_OFFSET = 0x0200; // a quarter turn on in the sine table
constexpr u8 STEP_RANDOM_MASK = 63;
constexpr u16 STEP_BASE = 16;
constexpr s32 AIM_ABOVE_TARGET = 16;
constexpr s16 LOWEST_SINK = 96;

// The direction sector of (ox, oy) as an even byte offset 0 to 30: 16 for ox < 0, 8 for
// oy < 0, and 0, 2, 4 or 6 from steep toward the Y axis to flat toward the X axis.
u32 sector_code(s16 ox, s16 oy) {
    u32 code = 0;
    if (ox < 0) code += 16;
    if (oy < 0) code += 8;
    const s32 ax = ox < 0 ? -static_cast<s32>(ox) : ox;
    const s32 ay = oy < 0 ? -static_cast<s32>(oy) : oy;
    if (ax > ay) {
        code += 4;
        if ((ax >> 1) > ay) code += 2;
    } else if (ax > (ay >> 1)) {
        code += 2;
    }
    return code;
}

// Adds a sign-extended table word times 4 to the 16.16 long at.
void add_scaled(u32 at, s16 v) {
    mem_w32(at, mem_r32(at) + static_cast<u32>(static_cast<s32>(v) * 4));
}

} // namespace

void G_SegmentTrail_SteerHead(void) {
    const u32 t = reg_l(reg_cell_b(4));
    const s16 ox = static_cast<s16>(mem_r16(t + TRAIL_TARGET_X) - mem_r16(t + TRAIL_HEAD_X));
    const s16 oy = static_cast<s16>(mem_r16(t + TRAIL_TARGET_Y) - mem_r16(t + TRAIL_HEAD_Y));
    const u16 target = mem_r16(gv_rd(GV_direction_table_ptr) + sector_code(ox, oy));
    mem_w16(t + TRAIL_TARGET_HEADING, target);

    // The cursor is read, not moved: the frame step advances it once a frame.
    const u16 step =
        static_cast<u16>((mem_r8(gv_rd(GV_random_cursor) + 1) & STEP_RANDOM_MASK) + STEP_BASE);
    u16 h = mem_r16(t + TRAIL_HEADING);
    if (h != target) {
        const u16 diff = static_cast<u16>(h - target) & HEADING_MASK;
        h = static_cast<u16>((diff <= HALF_TURN ? h - step : h + step) & HEADING_MASK);
        mem_w16(t + TRAIL_HEADING, h);
    }

    // The mask keeps h and h + 0x200 inside the table's turn and a quarter.
    const u32 sine = gv_rd(GV_sine_table_ptr);
    add_scaled(t + TRAIL_HEAD_X, mem_rs16(sine + h));
    add_scaled(t + TRAIL_HEAD_Y, mem_rs16(sine + h + COSINE_OFFSET));

    const s32 aim = mem_rs16(t + TRAIL_TARGET_Z) + AIM_ABOVE_TARGET;
    const s16 z = mem_rs16(t + TRAIL_HEAD_Z);
    if (z < aim)
        mem_w16(t + TRAIL_HEAD_Z, static_cast<u16>(z + 1));
    else if (z > aim && z > LOWEST_SINK)
        mem_w16(t + TRAIL_HEAD_Z, static_cast<u16>(z - 1));

    G_SegmentTrail_LaySegments();
}

void G_SegmentTrail_LaySegments(void) {
    const u32 t = reg_l(reg_cell_b(4));
    const u32 ring = zone_trail_ring();
    const u32 end = ring + TRAIL_RING_BYTES;
    // The write offset only ever takes the values 0 ... 360 set here, so the head's five
    // words stay inside the ring.
    const s16 w = mem_rs16(t + TRAIL_WRITE);
    const u32 at = ring + static_cast<u32>(static_cast<s32>(w));
    mem_w16(at + TRAIL_RING_X, mem_r16(t + TRAIL_HEAD_X));
    mem_w16(at + TRAIL_RING_X_FRAC, mem_r16(t + TRAIL_HEAD_X + 2));
    mem_w16(at + TRAIL_RING_Z, mem_r16(t + TRAIL_HEAD_Z));
    mem_w16(at + TRAIL_RING_Y, mem_r16(t + TRAIL_HEAD_Y));
    mem_w16(at + TRAIL_RING_Y_FRAC, mem_r16(t + TRAIL_HEAD_Y + 2));
    s16 next = static_cast<s16>(w + TRAIL_RING_ENTRY);
    if (next > static_cast<s16>(TRAIL_RING_BYTES - 1)) next = 0;
    mem_w16(t + TRAIL_WRITE, static_cast<u16>(next));

    // The oldest entry, the one the head will overwrite next.
    u32 read = ring + static_cast<u32>(static_cast<s32>(next));
    s16 count = static_cast<s16>(reg_w(reg_cell_b(3)));
    if (count == TRAIL_SHORT_COUNT) {
        read += TRAIL_SHORT_SKIP;
        if (read >= end) read -= TRAIL_RING_BYTES;
    }
    reg_set_l(reg_cell_b(6), read);
    u32 slot = reg_l(reg_cell_b(11));
    while (count >= 0) {
        mem_w16(slot + OBJ_SLOT_X, mem_r16(read + TRAIL_RING_X));
        mem_w16(slot + OBJ_SLOT_X + 2, mem_r16(read + TRAIL_RING_X_FRAC));
        mem_w16(slot + OBJ_SLOT_Z, mem_r16(read + TRAIL_RING_Z));
        mem_w16(slot + OBJ_SLOT_Y, mem_r16(read + TRAIL_RING_Y));
        mem_w16(slot + OBJ_SLOT_Y + 2, mem_r16(read + TRAIL_RING_Y_FRAC));
        reg_set_l(reg_cell_b(11), slot);
        G_World_ToScreen();
        read += TRAIL_SEGMENT_STEP;
        if (read >= end) read -= TRAIL_RING_BYTES;
        slot += OBJ_SLOT_SIZE;
        count = static_cast<s16>(count - 1);
        reg_set_l(reg_cell_b(6), read);
        reg_set_l(reg_cell_b(11), slot);
        reg_set_w(reg_cell_b(3), static_cast<u16>(count));
    }
}
