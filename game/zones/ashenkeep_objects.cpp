// Zone 2's hostile objects that cannot be destroyed: the fireball with its floor shadow, and
// the spinning arm's links and tip, which share their art so that the chain uploads once.
#include "game/records/program_records.h"
#include "game/zones/zones.h"

#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"

namespace {

constexpr u32 PTR_FIREBALL = 47; // obj_table_ptrs long 0x06089BE0: the fireball's animation
static_assert(obj_table_ptr(PTR_FIREBALL) == 0x06089BE0u);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));
// reg_w(reg_cell(0)): after the floor lookup
constexpr u16 SHIELD_FIRE = 0x06C0;
constexpr u16 FIREBALL_EXTENTS = 0x1B18;
constexpr u16 FIREBALL_END = 42;
constexpr u8 SHADOW_CELLS = 4; // two tiles wide, one high
constexpr u16 SHADOW_ATTR = 0x66E4;

constexpr u32 ARM_SKIP = OBJ_SLOT_PARAMS + 2;    // word; byte 0xFF from the slot sharing its art
constexpr u32 ARM_SHARE_A = OBJ_SLOT_PARAMS + 4; // u16 byte offsets of the slots shown alike
constexpr u32 ARM_SHARE_B = OBJ_SLOT_PARAMS + 6;
constexpr u16 ARM_HALF_TURN = 128;

// Shows this slot's picture in the slot at byte offset off, which then skips its next run.
void arm_share(u32 s, u16 off, int with_attr) {
    const u32 t = obj_slot_addr(0) + off;
    mem_w16(t + OBJ_SLOT_FRAME_SHOWN, mem_r16(s + OBJ_SLOT_FRAME_SHOWN));
    if (with_attr) mem_w16(t + OBJ_SLOT_ATTR, mem_r16(s + OBJ_SLOT_ATTR));
    mem_w8(t + ARM_SKIP, 0xFF);
}

// 1 when another slot has shown this one's art already this round (the mark is cleared).
int arm_skipped(u32 s) {
    if (mem_r16(s + ARM_SKIP) == 0) return 0;
    mem_w16(s + ARM_SKIP, 0);
    return 1;
}

} // namespace

void G_Obj_AshenkeepFireball(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_FIREBALL));
    const u32 s = obj_current();
    const bool safe = (gv_rd(GV_shield) & 0x7FFF) == SHIELD_FIRE;
    mem_w16(s + OBJ_SLOT_EXTENT_A, safe ? 0 : FIREBALL_EXTENTS);
    // 1 and 2 units on alternate frames, always toward increasing X or Y (Y when mirrored).
    const u16 d = static_cast<u16>(mem_r16(FRAME_DIVIDER_2) + 1);
    const u32 axis = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) ? OBJ_SLOT_Y : OBJ_SLOT_X;
    mem_w16(s + axis, static_cast<u16>(mem_r16(s + axis) + d));
    // The floor under it; its own height is kept.
    const u32 z = mem_r32(s + OBJ_SLOT_Z);
    G_Obj_SnapToGroundHeight();
    mem_w32(s + OBJ_SLOT_Z, z);
    const s16 h = reg_sw(reg_cell(0));
    if (h >= 0) {
        const u16 wx = mem_r16(s + OBJ_SLOT_X), wy = mem_r16(s + OBJ_SLOT_Y);
        const s16 half = static_cast<s16>(static_cast<s16>(wx + wy) >> 1);
        const u16 y = static_cast<u16>(half - mem_r16(GT_camera_rec.addr + CAMERA_Y) + 120 - h);
        const u16 x = static_cast<u16>((mem_r16(s + OBJ_SLOT_SCREEN_X) & 0x7FFF) - 12);
        obj_extra_sprite_queue(y, SHADOW_CELLS, SHADOW_ATTR, x);
    }
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == FIREBALL_END) {
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_AshenkeepSpinArmLink(void) {
    const u32 s = obj_current();
    if (arm_skipped(s)) return;
    // The act script sets the wanted frame from the arm's angle; the far half is mirrored in.
    const s16 v = mem_rs16(s + OBJ_SLOT_FRAME_WANTED);
    const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
    if (v > ARM_HALF_TURN) {
        mem_w16(s + OBJ_SLOT_FRAME_WANTED, static_cast<u16>(2 * ARM_HALF_TURN - v));
        mem_w16(s + OBJ_SLOT_ATTR, attr & static_cast<u16>(~OBJ_ATTR_MIRROR));
    } else {
        mem_w16(s + OBJ_SLOT_ATTR, attr | OBJ_ATTR_MIRROR);
    }
    G_Obj_UploadFrameArt();
    arm_share(s, mem_r16(s + ARM_SHARE_A), 1);
    arm_share(s, mem_r16(s + ARM_SHARE_B), 1);
}

void G_Obj_AshenkeepSpinArmTip(void) {
    const u32 s = obj_current();
    if (arm_skipped(s)) return;
    G_Obj_UploadFrameArt();
    arm_share(s, mem_r16(s + ARM_SHARE_A), 0);
}
