// Monitors, the bird container, the snowball and the balloon.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "game/objects/sprobj.h"
#include "host/xlat.h"

namespace {

// The index counts four-byte longs from the table's start at 0x06089B24: 21 * 4 = 0x54, which
// gives 0x06089B78. The asserts stop the build if an index and its address drift apart.
constexpr u32 PTR_BALLOON = 21; // obj_table_ptrs long 0x06089B78
constexpr u32 PTR_MONITOR = 70; // 0x06089C3C
static_assert(obj_table_ptr(PTR_BALLOON) == 0x06089B78u);
static_assert(obj_table_ptr(PTR_MONITOR) == 0x06089C3Cu);
constexpr u32 TEMPLATE_ITEM = 4;    // sprobj_template_ptrs long 0x06089A04
constexpr u32 TEMPLATE_INSIDE = 14; // 0x06089A2C
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_ITEM) == 0x06089A04u);
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_INSIDE) == 0x06089A2Cu);

static_assert(FRAME_DIVIDER_3 == gt_at(GT_frame_dividers, 2));

constexpr u32 BOX_KIND = OBJ_SLOT_PARAMS + 1;  // container: the bird's kind byte
constexpr u32 BOX_ITEM = OBJ_SLOT_PARAMS + 2;  // monitor: the item number
constexpr u32 BOX_INNER = OBJ_SLOT_PARAMS + 4; // offset of its sprite object
constexpr u32 BOX_HIT = OBJ_SLOT_PARAMS + 6;   // non-zero: broken
constexpr u32 BALLOON_PHASE = OBJ_SLOT_PARAMS;
constexpr u32 BALLOON_REST = OBJ_SLOT_PARAMS + 2;
// The state word of a box's surface: its hit word's offset from the first slot.
constexpr u32 HIT_WORD_BASE = 0x060A5D0Eu;
static_assert(obj_slot_addr(0) - HIT_WORD_BASE == BOX_HIT);
constexpr u32 BREAK_EFFECT_SLOT = 63;
constexpr u16 POS_BROKEN = 10;
constexpr u16 POS_BREAK_EFFECT = 14;
constexpr u8 SPROBJ_KIND_ITEM = 6;
constexpr u16 ITEM_VALUE = 128; // what the power-up step receives is item + 128
constexpr u16 ITEM_DELAY = 40;
constexpr u16 ATTR_PALETTE_STEP = 0x6000;

u16 add16(u32 a, s32 d) {
    return static_cast<u16>(mem_r16(a) + d);
}
// Because HIT_WORD_BASE lies BOX_HIT bytes before slot 0, the result is the offset of this box's
// own hit word from slot 0. Slot 0 itself gives 42, so even its surface state differs from the 0
// that plain platforms write.
u16 box_owner(u32 s) {
    return static_cast<u16>(s - HIT_WORD_BASE);
}
// The hero thrown up off a box broken under him (not when he stands on the floor).
void bounce(int from_monitor) {
    if (plr_r16(PLAYER_REC_GROUND) != 0) return;
    plr_w32(PLAYER_REC_VZ, 0xFFFB0000u);
    plr_w32(PLAYER_REC_LAUNCH_VZ, 0xFFFB0000u);
    // One long store, so the word after PLAYER_REC_JUMP_HELD is cleared too.
    plr_w32(PLAYER_REC_JUMP_HELD, 0);
    port_homing_box_bounce(from_monitor);
    plr_w16(PLAYER_REC_ACTION, 1);
    plr_w16(PLAYER_REC_ANIM, 2);
}
// The spawn, the per-frame picture check and the final request all read the item through here, so
// the picture shown and the item given follow the same substitution.
u16 item_of(u32 s) {
    return static_cast<u16>(port_monitor_item(mem_rs16(s + BOX_ITEM)));
}
// A sprite object from a template, the search for a free one started at the list's start; its
// byte offset kept in the box's +40.
u32 spawn_inner(u32 s, u32 template_k, s32 dx, s32 dz, s32 dy) {
    gv_wr(GV_sprobj_cursor, 0);
    const u32 o =
        obj_spawn_from(gt_at(GT_sprobj_template_ptrs, template_k), add16(s + OBJ_SLOT_X, dx),
                       add16(s + OBJ_SLOT_Z, dz), add16(s + OBJ_SLOT_Y, dy));
    mem_w32(o + SPROBJ_VEL_X, 0);
    mem_w32(o + SPROBJ_VEL_Z, 0);
    mem_w32(o + SPROBJ_VEL_Y, 0);
    // Only a 16-bit offset is kept; inner() has to add the base of GT_sprobj again.
    mem_w16(s + BOX_INNER, static_cast<u16>(o - GT_sprobj.addr));
    return o;
}
u32 inner(u32 s) {
    return GT_sprobj.addr + mem_r16(s + BOX_INNER);
}
// Every broken monitor uses this one slot, so a second break restarts an effect that is still
// running. The positions are copied as longs to keep their fractions, and 0x80000 adds 8.0 to Z.
void break_effect(u32 s) {
    const u32 e = obj_slot_addr(BREAK_EFFECT_SLOT);
    mem_w32(e + OBJ_SLOT_X, mem_r32(s + OBJ_SLOT_X));
    mem_w32(e + OBJ_SLOT_Y, mem_r32(s + OBJ_SLOT_Y));
    mem_w32(e + OBJ_SLOT_Z, mem_r32(s + OBJ_SLOT_Z) + 0x80000u);
    mem_w16(e + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    mem_w16(e + OBJ_SLOT_FRAME_WANTED, 0);
    mem_w16(e + OBJ_SLOT_ANIM_POS, 0);
    mem_w16(e + OBJ_SLOT_ATTR, add16(s + OBJ_SLOT_ATTR, 12));
    // G_World_ToScreen() takes no argument: the slot has to be in this register cell before the
    // call.
    reg_set_l(reg_cell_b(11), e);
    G_World_ToScreen();
}
void box_surface(u32 s, u32 record, s32 dx, s32 dz, s32 dy, s16 sx, s16 sy, u16 state) {
    // The record number becomes a byte offset here, and the order is X, Z, Y for the position but
    // X, Y for the size.
    obj_surface_write(static_cast<s32>(MOVE_SURFACE_SIZE * record),
                      static_cast<s16>(add16(s + OBJ_SLOT_X, dx)),
                      static_cast<s16>(add16(s + OBJ_SLOT_Z, dz)),
                      static_cast<s16>(add16(s + OBJ_SLOT_Y, dy)), sx, sy, state);
}
// A broken container or snowball: the bounce, the other palette, then the destruction.
void smash(u32 s, u32 destroy) {
    bounce(0);
    mem_w16(s + OBJ_SLOT_ATTR, add16(s + OBJ_SLOT_ATTR, ATTR_PALETTE_STEP));
    xlat_call<void>(destroy);
}

} // namespace

// The animation position is the monitor's state: up to 9 it stands, and from POS_BROKEN on it only
// plays out. BOX_HIT is not cleared here; moving the position to 10 is what keeps the bounce,
// sound and item request from repeating on the next frame.
void G_Obj_Monitor(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_MONITOR));
        // Kept inside the tick test, so frames without a tick that still find position 14 do not
        // restart the effect.
        if (mem_r16(s + OBJ_SLOT_ANIM_POS) == POS_BREAK_EFFECT) break_effect(s);
    }
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) > 9) {
        G_Obj_UploadFrameArt();
        return;
    }
    if (mem_r16(s + BOX_HIT) != 0) {
        bounce(1);
        mem_w16(s + OBJ_SLOT_ANIM_POS, POS_BROKEN);
        obj_sound(61);
        // The picture flies up and runs out; the item goes to the power-up step.
        const u32 o = inner(s);
        // -2.5 in 16.16, upward. Below, only the fraction word of the gravity is written; its
        // integer word stays as it was.
        mem_w32(o + SPROBJ_VEL_Z, 0xFFFD8000u);
        mem_w16(o + SPROBJ_LIFETIME, 60);
        mem_w16(o + SPROBJ_GRAVITY + 2, 0x0C00);
        gv_wr(GV_item_delay, ITEM_DELAY);
        // Item 384 is requested as 512, or as 384 when item_of() has turned it into 256.
        gv_wr(GV_item_request, static_cast<u16>(item_of(s) + ITEM_VALUE));
    } else {
        // BOX_INNER is written only by spawn_inner(), so the spawn must come before inner(s) is
        // used below.
        if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) {
            const u32 o = spawn_inner(s, TEMPLATE_ITEM, -4, 3, 3);
            mem_w16(o + SPROBJ_ANIM_FRAME, item_of(s));
        }
        const u32 o = inner(s);
        mem_w16(o + SPROBJ_LIFETIME, 2); // it lives while the monitor stands
        const u16 item = item_of(s);
        // BOX_INNER is just an offset and does not prove that the object there is still the
        // picture, hence the kind test. A changed frame also needs the pending flag, or the old
        // art would stay.
        if (mem_r8(o + SPROBJ_KIND) == SPROBJ_KIND_ITEM && mem_r16(o + SPROBJ_ANIM_FRAME) != item) {
            mem_w16(o + SPROBJ_ANIM_FRAME, item);
            mem_w8(o + SPROBJ_FLAGS,
                   static_cast<u8>(mem_r8(o + SPROBJ_FLAGS) | SPROBJ_F_ART_PENDING));
        }
        box_surface(s, 0, -14, 24, -6, 27, 21, box_owner(s));
    }
    G_Obj_UploadFrameArt();
}

// Once hit, it hands over to the destruction and returns without writing its surface, renewing the
// object inside or uploading art. Until then each call renews that object's lifetime of 2, so it
// runs out soon after the container stops.
void G_Obj_TwibboContainer(void) {
    const u32 s = obj_current();
    if (mem_r16(s + BOX_HIT) != 0) {
        smash(s, ADDR_G_Obj_DestroyMekkit);
        return;
    }
    if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) {
        const u32 o = spawn_inner(s, TEMPLATE_INSIDE, -1, 2, -1);
        mem_w8(o + SPROBJ_KIND, mem_r8(s + BOX_KIND));
        mem_w16(o + SPROBJ_ATTR, 0x4698);
    }
    const u32 o = inner(s);
    mem_w16(o + SPROBJ_LIFETIME, 2);
    // The direction has 16 values and wraps from 15 to 0; it moves one step on frames where the
    // divider reads zero.
    if (mem_r16(FRAME_DIVIDER_3) == 0)
        mem_w8(o + SPROBJ_DIR, static_cast<u8>((mem_r8(o + SPROBJ_DIR) + 1) & 0x0F));
    box_surface(s, MOVE_SURFACE_BOX_RECORD, -15, 32, -15, 30, 30, box_owner(s));
    G_Obj_UploadFrameArt();
}

void G_Obj_Snowball(void) {
    const u32 s = obj_current();
    if (mem_r16(s + BOX_HIT) != 0) {
        smash(s, ADDR_G_Obj_DestroyMekkit2);
        return;
    }
    // Same surface record as the container, but the owner word passes through port_rp_box_owner()
    // first.
    box_surface(s, MOVE_SURFACE_BOX_RECORD, -12, 24, -8, 23, 17,
                static_cast<u16>(port_rp_box_owner(box_owner(s))));
    G_Obj_UploadFrameArt();
}

void G_Obj_Balloon(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_BALLOON));
    const u32 s = obj_current();
    const u8 hit = mem_r8(s + OBJ_SLOT_HIT);
    // Only bit 0 is consumed, so one hit pops the balloon once; the other bits are kept.
    mem_w8(s + OBJ_SLOT_HIT, static_cast<u8>(hit & ~1u));
    if (hit & 1) {
        mem_w16(s + OBJ_SLOT_ANIM_POS, 6); // pop
        obj_sound(119);
    }
    // Tested after the hit, so a negative depth puts the animation back to 0 even if a pop was set
    // just above.
    if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) {
        mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
        mem_w16(s + OBJ_SLOT_EXTENT_A, 0x1616);
    }
    // The phase is a byte offset into a table of words, hence the even mask. At 16 a call, the
    // 2048 bytes take 128 calls for one bob.
    const u16 phase = static_cast<u16>((mem_r16(s + BALLOON_PHASE) + 16) & 0x07FE);
    mem_w16(s + BALLOON_PHASE, phase);
    // Z is rebuilt from the resting height each time, so rounding never adds up to a drift.
    mem_w16(s + OBJ_SLOT_Z,
            static_cast<u16>(mem_r16(s + BALLOON_REST) + (obj_enemy_sine(phase) >> 12)));
    G_Obj_UploadFrameArt();
}

int port_monitor_item(int kind) {
    constexpr int SHIELD = 384, HOMING = 256; // the item kinds a monitor gives
    // Only 384 is replaced, and only while port_homing_always() holds; other numbers pass through
    // unchanged.
    return kind == SHIELD && port_homing_always() ? HOMING : kind;
}
