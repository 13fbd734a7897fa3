// Zone 5's own object handlers: lava fountain segments, fireballs, the patrolling enemy and
// the wave segments.
#include "game/records/program_records.h"
#include "game/zones/zones.h"

#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/xlat.h"

namespace {

constexpr u32 PTR_FIREBALL = 45; // obj_table_ptrs long 0x06089BD8: the fireball's animation
constexpr u32 PTR_PATROL = 60;   // 0x06089C14: the patrolling enemy's
static_assert(obj_table_ptr(PTR_FIREBALL) == 0x06089BD8u);
static_assert(obj_table_ptr(PTR_PATROL) == 0x06089C14u);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));

constexpr u16 SHIELD_FIRE = 0x06C0;
constexpr u16 EXTENTS_FOUNTAIN = 0x1818;
constexpr u16 EXTENTS_FIREBALL = 0x1616;
constexpr u16 ATTR_AXIS = 0x0800; // bit 11: the fireball flies along Y, the enemy walks along X
constexpr u16 FIREBALL_LAST_POS = 42;
constexpr u32 PATROL_LOW = OBJ_SLOT_PARAMS;      // s16: lower limit
constexpr u32 PATROL_HIGH = OBJ_SLOT_PARAMS + 2; // s16: upper limit
constexpr u32 PATROL_DIR = OBJ_SLOT_PARAMS + 4;  // 0 increasing, else decreasing
constexpr u8 BIRD_KIND_1 = 1;

// The fire shield takes the object out of contact; any other shield or none leaves it harmful.
void fire_guard(u32 s, u16 extents) {
    const bool safe = (gv_rd(GV_shield) & 0x7FFF) == SHIELD_FIRE;
    mem_w16(s + OBJ_SLOT_EXTENT_A, safe ? 0 : extents);
}

} // namespace

void G_Obj_LavaFountainSegment(void) {
    fire_guard(obj_current(), EXTENTS_FOUNTAIN);
    G_Obj_UploadFrameArt();
}

void G_Obj_EmberFireball(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_FIREBALL));
    const u32 s = obj_current();
    fire_guard(s, EXTENTS_FIREBALL);
    // 2 and 1 units on alternate frames; the fraction words stay as they are.
    const u16 d = static_cast<u16>(mem_r16(FRAME_DIVIDER_2) + 1);
    const u32 axis = (mem_r16(s + OBJ_SLOT_ATTR) & ATTR_AXIS) ? OBJ_SLOT_Y : OBJ_SLOT_X;
    mem_w16(s + axis, static_cast<u16>(mem_r16(s + axis) + d));
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == FIREBALL_LAST_POS) {
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_EmberPatrolMekkit(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_PATROL));
    const u32 s = obj_current();
    const u8 hit = mem_r8(s + OBJ_SLOT_HIT);
    mem_w8(s + OBJ_SLOT_HIT, hit & 0xFE);
    if (hit & 1) {
        mem_w8(s + OBJ_SLOT_CLASS, BIRD_KIND_1);
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
        return;
    }
    if (mem_r16(FRAME_DIVIDER_2) == 0) {
        const u32 axis = (mem_r16(s + OBJ_SLOT_ATTR) & ATTR_AXIS) ? OBJ_SLOT_X : OBJ_SLOT_Y;
        const u16 dir = mem_r16(s + PATROL_DIR);
        s16 m = mem_rs16(s + axis);
        // A direction word other than 0 stays non-zero when turned: such an enemy keeps going
        // down and rests at its lower limit, as placed data must avoid.
        if (dir == 0) {
            m = static_cast<s16>(m + 1);
            if (m > mem_rs16(s + PATROL_HIGH)) {
                m = mem_rs16(s + PATROL_HIGH);
                mem_w16(s + PATROL_DIR, static_cast<u16>(~dir));
            }
        } else {
            m = static_cast<s16>(m - 1);
            if (m < mem_rs16(s + PATROL_LOW)) {
                m = mem_rs16(s + PATROL_LOW);
                mem_w16(s + PATROL_DIR, static_cast<u16>(~dir));
            }
        }
        mem_w16(s + axis, static_cast<u16>(m));
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_EmberWaveSegment(void) {
    mem_w16(obj_current() + OBJ_SLOT_FRAME_SHOWN, gv_rd(GV_scenery_anim_frame));
}
