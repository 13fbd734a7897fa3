// Zone 2's spinning flails: the first flail of an act's table whose test point is in view turns
// its one or two arms of four objects about its hub; all flails share the arm slots and the
// angle in slot 9's +36.
#include "game/zones/ashenkeep_local.h"
#include "game/zones/zones.h"

namespace {

// Turns one flail per call: ak_flail_step picks a table entry, advances the stored angle by that
// entry's step and lays four objects outward from its hub. Hub address, first slot and angle pass
// between the routines in register cells, so these must be loaded before each call. The second arm
// comes last because it reads the angle just stored for the first.
constexpr u32 ARM_FIRST = 9;
constexpr u32 ARM_OBJECTS = 4;
constexpr u16 WINDOW_X = 576, WINDOW_Y = 416;
constexpr u16 ANGLE_MASK = 0x7FE;
constexpr u16 QUARTER = 0x200;
constexpr u32 PROJECT_X = 4096;
// reg_cell_b(11): the arm's first slot, left four slots on

} // namespace

void G_Ashenkeep_SpinFlail_Advance(void) {
    const u32 slot = reg_l(reg_cell_b(11));
    const u32 hub = reg_l(reg_cell_b(1));
    // Masking wraps the angle at a full turn and keeps it even, as it serves as a byte offset:
    // 0x7FE plus 2 becomes 0.
    const u16 a =
        static_cast<u16>((mem_r16(slot + ZONE_SLOT_PARAM0) + mem_r16(hub + HUB_STEP)) & ANGLE_MASK);
    mem_w16(slot + ZONE_SLOT_PARAM0, a);
    reg_set_w(reg_cell_b(13), a);
    G_Ashenkeep_LayFlailArm();
}

void G_Ashenkeep_LayFlailArm(void) {
    reg_push16(reg_w(reg_cell_b(18)));
    const u16 a = reg_w(reg_cell_b(13));
    const u32 hub = reg_l(reg_cell_b(1));
    // Each 32 angle units change the frame by 4: angle 0 gives 256 >> 3 = 32, angle 0x400 gives
    // -96, masked to 160.
    const u16 frame = static_cast<u16>((static_cast<s16>(static_cast<u16>(256u - a)) >> 3) & 0xFC);
    const u16 mirror = ((a + 0x100u) & ANGLE_MASK) <= 0x3FF ? 0x8000 : 0;
    const u32 sine = zone_table_long(GV_sine_table_ptr.addr);
    // The second read lies a quarter turn past the angle, so the table must run on beyond one full
    // turn.
    const u32 dx = static_cast<u32>(static_cast<s32>(mem_rs16(sine + a))) << 5;
    const u32 dy = static_cast<u32>(static_cast<s32>(mem_rs16(sine + a + QUARTER))) << 5;
    const u16 hub_z = mem_r16(hub + HUB_Z);
    u32 x = static_cast<u32>(mem_r16(hub + HUB_X)) << 16;
    u32 y = static_cast<u32>(mem_r16(hub + HUB_Y)) << 16;
    u32 s = reg_l(reg_cell_b(11));
    for (u32 k = 0; k < ARM_OBJECTS; k++, s += GT_obj_slot.size) {
        // Stepping before the first write leaves the hub itself empty; the fourth object lies four
        // steps out.
        x += dx;
        y += dy;
        mem_w16(s + OBJ_SLOT_ATTR,
                static_cast<u16>((mem_r16(s + OBJ_SLOT_ATTR) & 0x7FFFu) | mirror));
        mem_w32(s + OBJ_SLOT_X, x);
        mem_w32(s + OBJ_SLOT_Y, y);
        mem_w16(s + OBJ_SLOT_Z, hub_z);
        mem_w16(s + OBJ_SLOT_Z + 2, 0);
        mem_w16(s + OBJ_SLOT_FRAME_WANTED, frame);
        const u32 desc = mem_r32(s + OBJ_SLOT_DESC);
        mem_w16(s + OBJ_SLOT_SCREEN_X,
                static_cast<u16>(((x - y) >> 16) + mem_r16(desc + 4) + PROJECT_X));
        const s32 half = static_cast<s32>(x + y) >> 17;
        mem_w16(s + OBJ_SLOT_SCREEN_Y,
                static_cast<u16>(static_cast<u32>(half) - hub_z + mem_r16(desc + 6)));
    }
    // The outermost object repeats its frames every quarter turn: 160 & 0x3C is 32.
    mem_w16(s - GT_obj_slot.size + OBJ_SLOT_FRAME_WANTED, frame & 0x3Cu);
    reg_set_l(reg_cell_b(11), s);
    reg_set_w(reg_cell_b(18), reg_pop16());
}

// The flail step of both acts.
void ak_flail_step(u32 table_cell, u32 count, u32 second) {
    const u16 cam_x = mem_r16(GT_camera_rec.addr), cam_y = mem_r16(GT_camera_rec.addr + 2);
    u32 e = zone_table_long(table_cell);
    u32 i = 0;
    for (; i < count; i++, e += FLAIL_SIZE) {
        // Unsigned differences also reject points before the camera: 990 - 1000 wraps to 65526,
        // beyond either limit.
        if (static_cast<u16>(mem_r16(e + FLAIL_TEST_X) - cam_x) <= WINDOW_X &&
            static_cast<u16>(mem_r16(e + FLAIL_TEST_Y) - cam_y) <= WINDOW_Y)
            break;
    }
    if (i == count) return;
    reg_set_l(reg_cell_b(1), e + FLAIL_HUB);
    reg_set_l(reg_cell_b(11), zone_slot(ARM_FIRST));
    G_Ashenkeep_SpinFlail_Advance();
    // A zero offset means a single arm.
    const u16 offset = mem_r16(e + FLAIL_SECOND);
    if (offset == 0) {
        reg_set_w(reg_cell_b(13), 0);
        return;
    }
    reg_set_w(reg_cell_b(13),
              static_cast<u16>((zone_slot_r16(ARM_FIRST, ZONE_SLOT_PARAM0) + offset) & ANGLE_MASK));
    reg_set_l(reg_cell_b(11), zone_slot(second));
    G_Ashenkeep_LayFlailArm();
}
