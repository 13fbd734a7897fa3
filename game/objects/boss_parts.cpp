// Boss parts with handlers of their own: zone 4's ring arm and ice balls, the
// final boss's gun, and the spark balls of zone 6 and the final stage. The boss
// scripts give their orders through the slots' words; none of them can be
// destroyed.
#include "game/records/program_records.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/effect_sprite.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

constexpr u32 PTR_GUN_SHOTS = 0; // obj_table_ptrs long 0x06089B24: the gun's shot table
constexpr u32 PTR_GUN = 1;       // 0x06089B28: the gun's animation
constexpr u32 PTR_ICE_BALL = 24; // 0x06089B84
static_assert(obj_table_ptr(PTR_GUN_SHOTS) == GT_obj_table_ptrs.addr);
static_assert(obj_table_ptr(PTR_GUN) == 0x06089B28u);
static_assert(obj_table_ptr(PTR_ICE_BALL) == 0x06089B84u);
constexpr u32 TEMPLATE_GUN_SHOT = 17; // sprobj_template_ptrs long 0x06089A38
static_assert(gt_at(GT_sprobj_template_ptrs, TEMPLATE_GUN_SHOT) == 0x06089A38u);

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));
// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y
// reg_cell_b(11): template
// reg_cell_b(1): new

constexpr u32 ARM_ANGLE = OBJ_SLOT_PARAMS;
constexpr u32 ICE_OFFSET_X = OBJ_SLOT_PARAMS + 2; // 16.16 longs
constexpr u32 ICE_OFFSET_Y = OBJ_SLOT_PARAMS + 6;
constexpr u32 ICE_PARENT_BACK = 12 * OBJ_SLOT_SIZE; // the parent, 12 slots before
constexpr u32 BODY_Z = obj_slot_addr(0) + OBJ_SLOT_Z;
static_assert(BODY_Z == 0x060A5D42u);
constexpr s16 ICE_FRAME_UNTOUCHABLE = 32;
constexpr u16 ICE_EXTENTS = 0x1B18;
constexpr u32 GUN_COUNTDOWN = OBJ_SLOT_PARAMS;
constexpr u16 GUN_ARM_FRAMES = 4;
constexpr u16 SOUND_GUN = 0x4D;
constexpr u32 SHOT_RISE = 0xFFFF0000u;        // -1.0
constexpr u32 SPARK_SWITCH = OBJ_SLOT_PARAMS; // 0 sparks on; also the frame shown
constexpr u16 SPARK_PARKED_X = 16;
constexpr u16 SPARK_PATTERN = 0xC7DB;
constexpr u16 SPARK_COUNTERS = 0x0403; // counter 4, reload 3
constexpr u8 SPARK_DIVIDER_SEL = 8;    // the four-frame divider
constexpr u16 SPARK_LIFE = 16;

// One spark thrown off the current ball, an effect sprite around its screen
// position.
void emit_spark(u32 s) {
    G_EffectSprite_Alloc();
    const u32 e = reg_l(reg_cell_b(1));
    // The ball's +18 carries the alive mark in bit 15: +0x7F84 takes it off with
    // the +128 of the screen position, less 124.
    const u16 x = static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_X) + mem_r16(GT_camera_rec.addr) +
                                   0x7F84 + (obj_enemy_random(0) & 3));
    const s32 sy = mem_rs16(s + OBJ_SLOT_SCREEN_Y);
    const u16 y = static_cast<u16>(mem_r16(GT_camera_rec.addr + CAMERA_Y) + (sy < 0 ? -sy : sy) -
                                   139 + (obj_enemy_random(2) & 3));
    mem_w16(e + EFFECT_SPRITE_X, x);
    mem_w16(e + EFFECT_SPRITE_Y, y);
    mem_w16(e + EFFECT_SPRITE_ATTR_HI, SPARK_PATTERN);
    mem_w16(e + EFFECT_SPRITE_COUNTER, SPARK_COUNTERS);
    mem_w8(e + EFFECT_SPRITE_DIV_VALUE, mem_r8(FRAME_DIVIDER_4_LOW));
    mem_w8(e + EFFECT_SPRITE_DIV_SEL, SPARK_DIVIDER_SEL);
    mem_w16(e + EFFECT_SPRITE_LIFE, SPARK_LIFE);
}

} // namespace

void G_Boss_FrostreachRingArm(void) {
    if (mem_r16(FRAME_DIVIDER_2) != 0) return;
    const u32 s = obj_current();
    obj_enemy_face_c(s, mem_r16(s + ARM_ANGLE));
    G_Obj_UploadFrameArt();
}

void G_Boss_FrostreachIceBall(void) {
    const u32 s = obj_current();
    if (mem_r16(FRAME_DIVIDER_2) != 0) {
        reg_set_l(reg_cell(2), obj_data_ptr(obj_table_ptr(PTR_ICE_BALL)));
        G_Obj_AnimAdvance();
    }
    const bool still = mem_rs16(s + OBJ_SLOT_FRAME_SHOWN) == ICE_FRAME_UNTOUCHABLE;
    mem_w16(s + OBJ_SLOT_EXTENT_A, still ? 0 : ICE_EXTENTS);
    mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(mem_r16(BODY_Z) - 16));
    // Outward from the parent along its angle now; nothing stops it or resets the
    // offsets.
    const u32 parent = s - ICE_PARENT_BACK;
    const u16 a = mem_r16(parent + ARM_ANGLE);
    const u32 sn = static_cast<u32>(obj_enemy_sine(a)), cs = static_cast<u32>(obj_enemy_cosine(a));
    const u32 ox = mem_r32(s + ICE_OFFSET_X) + 4 * sn, oy = mem_r32(s + ICE_OFFSET_Y) + 4 * cs;
    mem_w32(s + ICE_OFFSET_X, ox);
    mem_w32(s + ICE_OFFSET_Y, oy);
    mem_w32(s + OBJ_SLOT_X, mem_r32(parent + OBJ_SLOT_X) + 16 * sn + ox);
    mem_w32(s + OBJ_SLOT_Y, mem_r32(parent + OBJ_SLOT_Y) + 16 * cs + oy);
    G_Obj_UploadFrameArt();
}

void G_Boss_LastboutGun(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(obj_table_ptr(PTR_GUN));
        const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
        if (pos != 0 && pos != 18) mem_w16(s + GUN_COUNTDOWN, GUN_ARM_FRAMES);
    }
    const u16 left = mem_r16(s + GUN_COUNTDOWN);
    if (left != 0) {
        mem_w16(s + GUN_COUNTDOWN, static_cast<u16>(left - 1));
        if (left == 1) {
            // The shot table: X, Y offsets and X, Y speeds, four words a frame.
            const u32 e =
                obj_data_ptr(obj_table_ptr(PTR_GUN_SHOTS)) +
                static_cast<u32>(2 * static_cast<s32>(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN)));
            reg_set_w(reg_cell(0), static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + mem_r16(e)));
            reg_set_w(reg_cell_b(2), static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + mem_r16(e + 2)));
            reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) - 9));
            reg_set_l(reg_cell_b(11),
                      obj_data_ptr(gt_at(GT_sprobj_template_ptrs, TEMPLATE_GUN_SHOT)));
            G_SprObj_Spawn();
            const u32 shot = reg_l(reg_cell_b(1));
            mem_w32(shot + SPROBJ_VEL_X, static_cast<u32>(mem_rs16(e + 4) * 16));
            mem_w32(shot + SPROBJ_VEL_Y, static_cast<u32>(mem_rs16(e + 6) * 16));
            mem_w32(shot + SPROBJ_VEL_Z, SHOT_RISE);
            mem_w16(gt_at(GT_sound_request, 0), SOUND_GUN);
        }
    }
    G_Obj_UploadFrameArt();
}

// No animation and no art upload: whoever sets +36 picks the frame, whose art
// is already in the ball's tile area.
void G_Boss_LastboutSparkBall(void) {
    const u32 s = obj_current();
    const u16 w = mem_r16(s + SPARK_SWITCH);
    if (mem_r16(s + OBJ_SLOT_X) != SPARK_PARKED_X && w == 0) emit_spark(s);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, w);
}

void G_Boss_CogworksSparkBall(void) {
    const u32 s = obj_current();
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0);
    if (mem_r16(FRAME_DIVIDER_2) == 0) emit_spark(s);
}
