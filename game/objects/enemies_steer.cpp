// The enemies that steer by an angle on the sine table: the charger and the chaser, which
// wander in a square and charge the player when he comes near (the chaser with a companion at
// each side), and the octopus, which turns toward the player and shoots.
#include "game/records/program_records.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

constexpr u32 ANGLE = OBJ_SLOT_PARAMS;         // u16 heading
constexpr u32 TARGET = OBJ_SLOT_PARAMS + 2;    // u16 the heading it turns toward
constexpr u32 LOW_X = OBJ_SLOT_PARAMS + 4;     // s16 the square's lowest X
constexpr u32 LOW_Y = OBJ_SLOT_PARAMS + 6;     // bit 15 charging; bits 14-0 the lowest Y
constexpr u32 CHOICE = OBJ_SLOT_PARAMS + 8;    // charger: explosion; chaser: first companion
constexpr u32 SECOND = OBJ_SLOT_PARAMS + 10;   // chaser: the second companion
constexpr u32 COUNTDOWN = OBJ_SLOT_PARAMS + 4; // octopus: s16 frames until it fires

constexpr u16 CHARGING = 0x8000;
constexpr u16 ANGLE_MASK = 0x7FE;
constexpr u16 STEP_WANDER = 16;
constexpr u16 STEP_CHARGE = 32;
constexpr u16 ROUND_RESET = 0xFFF0;
constexpr u16 ROUND_CHARGE = 0xFFE0;
constexpr u16 NEAR = 64; // the charge starts with the player this close on both axes
constexpr s32 CHARGER_SQUARE = 124;
constexpr s32 CHASER_SQUARE = 160;

constexpr u16 FACE_PLUS_X = 0x200;
constexpr u16 FACE_MINUS_X = 0x600;
constexpr u16 FACE_PLUS_Y = 0;
constexpr u16 FACE_MINUS_Y = 0x400;

static_assert(FRAME_DIVIDER_10 == gt_at(GT_frame_dividers, 7));
static_assert(FRAME_DIVIDER_60 == gt_at(GT_frame_dividers, 10));

// reg_w(reg_cell_b(2)): G_Obj_FacingToPlayer's input and its answer
// reg_w(reg_cell_b(3)): facing y
// reg_w(reg_cell(1)): facing answer
// reg_w(reg_cell(0)): spawn x
// reg_w(reg_cell_b(14)): spawn z
// reg_w(reg_cell_b(2)): spawn y

constexpr u16 PALETTE_MASK = 0x9FFF;
constexpr u16 PALETTE_3 = 0x6000;

constexpr u32 COMPANION_TEMPLATE = 2; // the long at 0x060899FC
constexpr u32 SHOT_TEMPLATE = 7;      // the long at 0x06089A10
static_assert(gt_at(GT_sprobj_template_ptrs, COMPANION_TEMPLATE) == 0x060899FCu);
static_assert(gt_at(GT_sprobj_template_ptrs, SHOT_TEMPLATE) == 0x06089A10u);
constexpr u16 SECOND_COMPANION_ATTR = 0xEEDC; // priority, palette 3, mirrored, tiles 0x6DC
constexpr s32 COMPANION_REACH = 32;
constexpr u16 COMPANION_RISE = 10;
constexpr u16 COMPANION_LIFE = 2;

constexpr s16 OCTOPUS_AIM = 30;
constexpr s16 OCTOPUS_RELOAD = 120;
constexpr u16 OCTOPUS_STEP = 16;
constexpr u16 SOUND_SHOT = 0x4D;

u16 player_word(u32 field) {
    return mem_r16(GT_player_rec.addr + field);
}

// The direction to the player from the slot's integer position.
u16 facing_to_player(u32 s) {
    reg_set_w(reg_cell_b(2), mem_r16(s + OBJ_SLOT_X));
    reg_set_w(reg_cell_b(3), mem_r16(s + OBJ_SLOT_Y));
    G_Obj_FacingToPlayer();
    return reg_w(reg_cell(1));
}

// The reset on return from culling (or after a frame it drew nothing): the charge ends and
// the heading is rounded to the wandering step. 1 when it ran.
int steer_reset(u32 s) {
    if (mem_rs16(s + OBJ_SLOT_DEPTH) >= 0) return 0;
    mem_w16(s + LOW_Y, static_cast<u16>(mem_r16(s + LOW_Y) & ~CHARGING));
    mem_w16(s + ANGLE, static_cast<u16>(mem_r16(s + ANGLE) & ROUND_RESET));
    return 1;
}

// Moves the slot along its heading, at double speed while charging; the turning step.
u16 steer_move(u32 s) {
    const u16 angle = mem_r16(s + ANGLE);
    s32 vx = obj_enemy_sine(angle), vy = obj_enemy_cosine(angle);
    u16 step = STEP_WANDER;
    if (mem_r16(s + LOW_Y) & CHARGING) {
        vx *= 2;
        vy *= 2;
        step = STEP_CHARGE;
    }
    mem_w32(s + OBJ_SLOT_X, mem_r32(s + OBJ_SLOT_X) + static_cast<u32>(vx));
    mem_w32(s + OBJ_SLOT_Y, mem_r32(s + OBJ_SLOT_Y) + static_cast<u32>(vy));
    return step;
}

// The target: a charge starts with the player within 64 units on both axes; while wandering
// a random one of the eight directions every sixtieth frame, while charging the player's
// direction every tenth.
u16 steer_target(u32 s, u16 step) {
    if (!(mem_r16(s + LOW_Y) & CHARGING)) {
        const u16 dx = static_cast<u16>(player_word(PLAYER_REC_X) + NEAR - mem_r16(s + OBJ_SLOT_X));
        const u16 dy = static_cast<u16>(player_word(PLAYER_REC_Y) + NEAR - mem_r16(s + OBJ_SLOT_Y));
        if (dx <= 2 * NEAR && dy <= 2 * NEAR) {
            mem_w16(s + LOW_Y, static_cast<u16>(mem_r16(s + LOW_Y) | CHARGING));
            mem_w16(s + ANGLE, static_cast<u16>(mem_r16(s + ANGLE) & ROUND_CHARGE));
            step = STEP_CHARGE;
        } else if (mem_r16(FRAME_DIVIDER_60) == 0) {
            mem_w16(s + TARGET, static_cast<u16>(((obj_enemy_random(0) >> 8) & 7) << 8));
        }
    }
    if ((mem_r16(s + LOW_Y) & CHARGING) && mem_r16(FRAME_DIVIDER_10) == 0)
        mem_w16(s + TARGET, facing_to_player(s));
    return step;
}

// The square holds the slot inside (integer words; the fractions stay) and points it back in.
void steer_square(u32 s, s32 size) {
    const s32 lx = mem_rs16(s + LOW_X);
    const s32 x = mem_rs16(s + OBJ_SLOT_X);
    if (x <= lx) {
        mem_w16(s + TARGET, FACE_PLUS_X);
        mem_w16(s + OBJ_SLOT_X, static_cast<u16>(lx));
    } else if (x >= lx + size) {
        mem_w16(s + TARGET, FACE_MINUS_X);
        mem_w16(s + OBJ_SLOT_X, static_cast<u16>(lx + size));
    }
    const s32 ly = mem_r16(s + LOW_Y) & 0x7FFF;
    const s32 y = mem_rs16(s + OBJ_SLOT_Y);
    if (y <= ly) {
        mem_w16(s + TARGET, FACE_PLUS_Y);
        mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(ly));
    } else if (y >= ly + size) {
        mem_w16(s + TARGET, FACE_MINUS_Y);
        mem_w16(s + OBJ_SLOT_Y, static_cast<u16>(ly + size));
    }
}

void steer_finish(u32 s, u16 step) {
    mem_w16(s + ANGLE, obj_enemy_turn(mem_r16(s + ANGLE), mem_r16(s + TARGET), step));
    G_Obj_SnapToGroundHeight();
    G_Obj_UploadFrameArt();
}

// A new companion from the template; its offset from the first sprite object.
u16 companion_new(void) {
    reg_set_l(reg_cell_b(11), obj_data_ptr(gt_at(GT_sprobj_template_ptrs, COMPANION_TEMPLATE)));
    G_SprObj_InitNoPos();
    return static_cast<u16>(reg_l(reg_cell_b(1)) - GT_sprobj.addr);
}

// The companion at offset off, a quarter turn to the side of the chaser's heading.
void companion_place(u32 s, u16 off, u16 side) {
    const u32 c = GT_sprobj.addr + off;
    const u16 a = static_cast<u16>((mem_r16(s + ANGLE) + side) & ANGLE_MASK);
    const s32 sn = obj_enemy_sine(a), cs = obj_enemy_cosine(a);
    // The side with a sine of 0 or more lies one unit further along X.
    const u32 nudge = sn >= 0 ? 0x10000u : 0;
    const u32 x = mem_r32(s + OBJ_SLOT_X) + static_cast<u32>(sn * COMPANION_REACH) + nudge;
    const u32 y = mem_r32(s + OBJ_SLOT_Y) + static_cast<u32>(cs * COMPANION_REACH);
    mem_w32(c + SPROBJ_X, x);
    mem_w32(c + SPROBJ_Y, y);
    mem_w16(c + SPROBJ_Z, static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + COMPANION_RISE));
    mem_w16(c + SPROBJ_Z + 2, 0);
    const u16 cx = static_cast<u16>(x >> 16), cy = static_cast<u16>(y >> 16);
    mem_w16(c + SPROBJ_MAP_CELL, static_cast<u16>(((cx & 0xFFE0u) >> 4) + (cy & 0xFFE0u) * 8u));
    mem_w16(c + SPROBJ_LIFETIME, COMPANION_LIFE);
}

} // namespace

void G_Obj_Mekkit_Charger(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) obj_enemy_face_a(s, mem_r16(s + ANGLE));
    G_Obj_Mekkit_Charger_Hit();
}

void G_Obj_Mekkit_Charger_Hit(void) {
    const u32 s = obj_current();
    if (obj_enemy_struck(s)) {
        const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
        mem_w16(s + OBJ_SLOT_ATTR, static_cast<u16>((attr & PALETTE_MASK) + PALETTE_3));
        if (mem_r16(s + CHOICE) != 0)
            G_Obj_DestroyMekkit2();
        else
            G_Obj_DestroyMekkit();
        return;
    }
    G_Obj_Mekkit_Charger_Walk();
}

void G_Obj_Mekkit_Charger_Walk(void) {
    const u32 s = obj_current();
    steer_reset(s);
    u16 step = steer_move(s);
    step = steer_target(s, step);
    steer_square(s, CHARGER_SQUARE);
    steer_finish(s, step);
}

void G_Obj_ChaserMekkit(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) obj_enemy_face_b(s, mem_r16(s + ANGLE));
    if (obj_enemy_struck(s)) {
        G_Obj_DestroyMekkit();
        return;
    }
    if (steer_reset(s)) {
        // New companions on every return; the old ones lapse by their lifetime.
        gv_wr(GV_sprobj_cursor, 0);
        mem_w16(s + CHOICE, companion_new());
        const u16 second = companion_new();
        mem_w16(s + SECOND, second);
        mem_w16(GT_sprobj.addr + second + SPROBJ_ATTR, SECOND_COMPANION_ATTR);
    }
    u16 step = steer_move(s);
    companion_place(s, mem_r16(s + CHOICE), 0x200);
    companion_place(s, mem_r16(s + SECOND), 0x600);
    step = steer_target(s, step);
    steer_square(s, CHASER_SQUARE);
    steer_finish(s, step);
}

void G_Obj_Mekkit_Octopus(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) obj_enemy_face_a(s, mem_r16(s + ANGLE));
    if (obj_enemy_struck(s)) {
        xlat_call<void>(ADDR_G_Obj_DestroyMekkit);
        return;
    }
    mem_w16(s + TARGET, facing_to_player(s));
    const u16 angle = mem_r16(s + ANGLE);
    if (angle != mem_r16(s + TARGET)) {
        mem_w16(s + ANGLE, obj_enemy_turn(angle, mem_r16(s + TARGET), OCTOPUS_STEP));
        mem_w16(s + COUNTDOWN, static_cast<u16>(OCTOPUS_AIM));
    } else {
        const s16 left = static_cast<s16>(mem_rs16(s + COUNTDOWN) - 1);
        mem_w16(s + COUNTDOWN, static_cast<u16>(left));
        if (left <= 0) {
            mem_w16(s + COUNTDOWN, static_cast<u16>(OCTOPUS_RELOAD));
            const s32 sn = obj_enemy_sine(angle), cs = obj_enemy_cosine(angle);
            reg_set_w(reg_cell(0),
                      static_cast<u16>(mem_r16(s + OBJ_SLOT_X) + ((sn * 32) >> 16) + 2));
            reg_set_w(reg_cell_b(2), static_cast<u16>(mem_r16(s + OBJ_SLOT_Y) + ((cs * 32) >> 16)));
            reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(s + OBJ_SLOT_Z) + 9));
            reg_set_l(reg_cell_b(11), obj_data_ptr(gt_at(GT_sprobj_template_ptrs, SHOT_TEMPLATE)));
            G_SprObj_Spawn();
            const u32 shot = reg_l(reg_cell_b(1));
            mem_w32(shot + SPROBJ_VEL_X, static_cast<u32>(2 * sn));
            mem_w32(shot + SPROBJ_VEL_Y, static_cast<u32>(2 * cs));
            mem_w32(shot + SPROBJ_VEL_Z, 0);
            mem_w16(gt_at(GT_sound_request, 0), SOUND_SHOT);
        }
    }
    mem_w16(s + ANGLE, static_cast<u16>(mem_r16(s + ANGLE) & ANGLE_MASK));
    xlat_call<void>(ADDR_G_Obj_UploadFrameArt);
}
