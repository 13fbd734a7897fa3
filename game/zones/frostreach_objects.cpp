// Zone 4's hostile objects: the gunner and its shots, the flying projectile, the snow bomb and
// its fragments, the patrolling enemy and the charger's own start.
#include "game/records/program_records.h"
#include "game/zones/zones.h"

#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "game/objects/sprobj.h"
#include "host/xlat.h"

namespace {

constexpr u32 PTR_PATROL = 29;     // obj_table_ptrs long 0x06089B98: the patroller's animation
constexpr u32 PTR_FRAGMENTS = 31;  // 0x06089BA0: the snow bomb's eight fragments
constexpr u32 PTR_SNOWBOMB = 32;   // 0x06089BA4
constexpr u32 PTR_CHARGER = 33;    // 0x06089BA8
constexpr u32 PTR_GUNNER = 34;     // 0x06089BAC
constexpr u32 PTR_PROJECTILE = 43; // 0x06089BD0
static_assert(obj_table_ptr(PTR_PATROL) == 0x06089B98u);
static_assert(obj_table_ptr(PTR_FRAGMENTS) == 0x06089BA0u);
static_assert(obj_table_ptr(PTR_GUNNER) == 0x06089BACu);
static_assert(obj_table_ptr(PTR_PROJECTILE) == 0x06089BD0u);

constexpr u32 TEMPLATE_FRAGMENT = 6; // sprobj_template_ptrs long 0x06089A0C
constexpr u32 TEMPLATE_SHOT = 7;     // 0x06089A10
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_FRAGMENT) == 0x06089A0Cu);
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_SHOT) == 0x06089A10u);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));
// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y

constexpr u16 ATTR_EXPLODING = 0x6000; // added to the palette bits when struck
constexpr u16 SOUND_GUNNER = 77;
constexpr u16 SOUND_BURST_OVER = 89;
constexpr u16 SOUND_CHARGER = 92;

constexpr u16 PROJECTILE_EXTENTS = 0x1B18;
constexpr u16 PROJECTILE_LAST_POS = 42;
constexpr u32 PROJECTILE_DIR = OBJ_SLOT_PARAMS;

constexpr u32 BOMB_COUNTER = OBJ_SLOT_PARAMS;    // 80 at the burst's start, less 10 a fragment
constexpr u32 BOMB_STRUCK = OBJ_SLOT_PARAMS + 4; // 5 once struck
constexpr u16 BOMB_THROW_POS = 6;
constexpr u16 BOMB_BURST_POS = 42;
constexpr u16 BOMB_FRAGMENTS = 80;
constexpr u16 BOMB_FRAGMENT_SIZE = 10;
constexpr u16 BOMB_REACH = 48;

void sound(u16 id) {
    mem_w16(gt_at(GT_sound_request, 0), id);
}

// A sprite object from template long k at (x, z, y); its address.
u32 spawn(u32 template_k, u16 x, u16 z, u16 y) {
    reg_set_w(reg_cell(0), x);
    reg_set_w(reg_cell_b(14), z);
    reg_set_w(reg_cell_b(2), y);
    reg_set_l(reg_cell_b(11), obj_data_ptr(gt_at(GT_sprobj_template_ptrs, template_k)));
    G_SprObj_Spawn();
    return reg_l(reg_cell_b(1));
}

// The gunner's shot when its frame faces one of the sixteen directions it fires in.
void gunner_fire(u32 s) {
    const s16 f = mem_rs16(s + OBJ_SLOT_FRAME_WANTED);
    if (f < 0) return;
    const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
    const s32 facing = (attr & OBJ_ATTR_MIRROR) ? f : 128 - f;
    if ((facing & 0x0F) != 4) return;
    const u32 angle = static_cast<u32>(facing * 16 + 0x100) & 0x7FE;
    const s32 sn = obj_enemy_sine(static_cast<u16>(angle));
    const s32 cs = obj_enemy_cosine(static_cast<u16>(angle));
    const u32 shot = spawn(TEMPLATE_SHOT, static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + (sn >> 11)),
                           static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + 20),
                           static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + (cs >> 11)));
    mem_w16(shot + SPROBJ_ATTR, static_cast<u16>((attr & 0x8800) ^ 0x0EDC));
    mem_w32(shot + SPROBJ_VEL_Z, 0);
    mem_w32(shot + SPROBJ_VEL_X, static_cast<u32>(sn * 4));
    mem_w32(shot + SPROBJ_VEL_Y, static_cast<u32>(cs * 4));
    mem_w32(shot + SPROBJ_GRAVITY, 0);
    sound(SOUND_GUNNER);
}

void add_attr(u32 s, u16 v) {
    mem_w16(s + OBJ_SLOT_ATTR, static_cast<u16>(mem_r16(s + OBJ_SLOT_ATTR) + v));
}

} // namespace

void G_Obj_FrostreachGunner(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        reg_set_l(reg_cell(2), obj_data_ptr(obj_table_ptr(PTR_GUNNER)));
        G_Obj_AnimAdvance();
        obj_enemy_mirror_from_frame(s);
        gunner_fire(s);
    }
    if (obj_enemy_struck(s)) {
        add_attr(s, ATTR_EXPLODING);
        // The slot after the gunner (its layout's companion) takes its place and is projected;
        // the image bounds the access as it does for the last slot.
        const u32 next = s + OBJ_SLOT_SIZE;
        mem_w32(next + OBJ_SLOT_X, mem_r32(s + OBJ_SLOT_X));
        mem_w32(next + OBJ_SLOT_Z, mem_r32(s + OBJ_SLOT_Z));
        mem_w32(next + OBJ_SLOT_Y, mem_r32(s + OBJ_SLOT_Y));
        reg_set_l(reg_cell_b(11), next);
        G_World_ToScreen();
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
        return;
    }
    const u16 p = mem_r16(s + OBJ_SLOT_ANIM_POS);
    u32 axis = 0;
    s16 step = 0;
    if (p >= 48 && p <= 111) {
        axis = OBJ_SLOT_Y;
        step = -1;
    } else if (p >= 160 && p <= 223) {
        axis = OBJ_SLOT_X;
        step = -1;
    } else if (p >= 272 && p <= 335) {
        axis = OBJ_SLOT_Y;
        step = 1;
    } else if (p >= 384 && p <= 447) {
        axis = OBJ_SLOT_X;
        step = 1;
    }
    if (step != 0) mem_w16(s + axis, static_cast<u16>(mem_r16(s + axis) + step));
    G_Obj_UploadFrameArt();
}

void G_Obj_FrostreachProjectile(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_PROJECTILE));
    const u32 s = obj_current();
    mem_w16(s + OBJ_SLOT_EXTENT_A, PROJECTILE_EXTENTS);
    // 2 and 1 units on alternate frames, up or down its axis.
    const u16 d = mem_r16(FRAME_DIVIDER_2);
    const u16 step =
        mem_r16(s + PROJECTILE_DIR) == 0 ? static_cast<u16>(d + 1) : static_cast<u16>(~d);
    const u32 axis = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) ? OBJ_SLOT_Y : OBJ_SLOT_X;
    mem_w16(s + axis, static_cast<u16>(mem_r16(s + axis) + step));
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == PROJECTILE_LAST_POS) {
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_Snowbomb(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_SNOWBOMB));
    const u32 s = obj_current();
    if (obj_enemy_struck(s)) {
        add_attr(s, ATTR_EXPLODING);
        mem_w16(s + BOMB_STRUCK, 5);
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
        return;
    }
    const u16 x = mem_r16(s + OBJ_SLOT_X);
    const u16 y = mem_r16(s + OBJ_SLOT_Y);
    if (mem_r16(s + OBJ_SLOT_ANIM_POS) == 0) {
        const u32 p = GT_player_rec.addr;
        const u16 dx = static_cast<u16>(mem_r16(p + PLAYER_REC_X) - x + BOMB_REACH);
        const u16 dy = static_cast<u16>(mem_r16(p + PLAYER_REC_Y) - y + BOMB_REACH);
        if (dx <= 2 * BOMB_REACH && dy <= 2 * BOMB_REACH)
            mem_w16(s + OBJ_SLOT_ANIM_POS, BOMB_THROW_POS);
    }
    const u16 n = mem_r16(s + BOMB_COUNTER);
    if (n != 0) {
        // The counter's values 80, 70, ... 10 take the table's entries from the last down.
        const u32 entry = obj_data_ptr(obj_table_ptr(PTR_FRAGMENTS)) + n - BOMB_FRAGMENT_SIZE;
        const u32 frag = spawn(TEMPLATE_FRAGMENT, x, mem_r16(s + OBJ_SLOT_Z), y);
        mem_w32(frag + SPROBJ_VEL_Z, (static_cast<u32>(n & 0x0F) << 12) - 0x40000u);
        mem_w32(frag + SPROBJ_VEL_X, mem_r32(entry));
        mem_w32(frag + SPROBJ_VEL_Y, mem_r32(entry + 4));
        mem_w16(frag + SPROBJ_ATTR, mem_r16(entry + 8));
        const u16 left = static_cast<u16>(n - BOMB_FRAGMENT_SIZE);
        mem_w16(s + BOMB_COUNTER, left);
        if (left == 0) {
            add_attr(s, ATTR_EXPLODING);
            xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
            sound(SOUND_BURST_OVER);
            return;
        }
    } else if (mem_r16(s + OBJ_SLOT_ANIM_POS) == BOMB_BURST_POS) {
        mem_w16(s + BOMB_COUNTER, BOMB_FRAGMENTS);
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_FrostreachPatrolMekkit(void) {
    obj_step_anim_on_tick(obj_table_ptr(PTR_PATROL));
    const u32 s = obj_current();
    if (obj_enemy_struck(s)) {
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit2);
        return;
    }
    if (mem_r16(FRAME_DIVIDER_2) == 0) {
        const u32 axis = (mem_r16(s + OBJ_SLOT_ATTR) & OBJ_ATTR_MIRROR) ? OBJ_SLOT_X : OBJ_SLOT_Y;
        obj_patrol_walk(s, axis, 50);
    }
    G_Obj_UploadFrameArt();
}

// The charger's own animation and sound; the hit test, the walk and the art are the steering
// charger's.
void G_Obj_FrostreachCharger(void) {
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_CHARGER));
        if (mem_r16(obj_current() + OBJ_SLOT_FRAME_WANTED) == 0) sound(SOUND_CHARGER);
    }
    xlat_call<void>(ADDR_G_Obj_Mekkit_Charger_Hit);
}
