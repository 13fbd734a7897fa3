// The small handler families: objects that only animate or only show art, the one-shot effects
// and explosions, the gravlock pod, scenery groups, the sort-behind scenery and the launchers'
// sparkle.
#include "game/records/program_records.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/effect_sprite.h"

namespace {

// Animation-table pointer longs of the game's table block, by handler.
constexpr u32 ANIM_FERNHOLLOW_CLAW = obj_table_ptr(OBJ_PTR_FERNHOLLOW_CLAW);
constexpr u32 ANIM_FERNHOLLOW_BALL = obj_table_ptr(OBJ_PTR_FERNHOLLOW_BALL);
constexpr u32 ANIM_COGWORKS_DECOR = obj_table_ptr(OBJ_PTR_COGWORKS_DECOR);
constexpr u32 ANIM_BUMPERDOME_COIL = obj_table_ptr(OBJ_PTR_BUMPERDOME_COIL);
constexpr u32 ANIM_CLOCKYARD_DECOR = obj_table_ptr(OBJ_PTR_CLOCKYARD_DECOR);
constexpr u32 ANIM_CLOCKYARD_PIPE = obj_table_ptr(OBJ_PTR_CLOCKYARD_PIPE);
constexpr u32 ANIM_CLOCKYARD_FIST = obj_table_ptr(OBJ_PTR_CLOCKYARD_FIST);
constexpr u32 ANIM_CLOCKYARD_FLAME = obj_table_ptr(OBJ_PTR_CLOCKYARD_FLAME);
constexpr u32 ANIM_LASTBOUT_FLOOR_PAD = obj_table_ptr(OBJ_PTR_LASTBOUT_FLOOR_PAD);
constexpr u32 ANIM_LASTBOUT_PYLON = obj_table_ptr(OBJ_PTR_LASTBOUT_PYLON);
constexpr u32 ANIM_LASTBOUT_GANTRY = obj_table_ptr(OBJ_PTR_LASTBOUT_GANTRY);
constexpr u32 ANIM_EFFECT_ONE_SHOT = obj_table_ptr(OBJ_PTR_EFFECT_ONE_SHOT);
constexpr u32 ANIM_EFFECT_ONE_SHOT2 = obj_table_ptr(OBJ_PTR_EFFECT_ONE_SHOT2);
constexpr u32 ANIM_EXPLOSION = obj_table_ptr(OBJ_PTR_EXPLOSION);
constexpr u32 ANIM_EXPLOSION2 = obj_table_ptr(OBJ_PTR_EXPLOSION2);
constexpr u32 ANIM_GRAVLOCK_POD = obj_table_ptr(OBJ_PTR_GRAVLOCK_POD);
constexpr u32 ANIM_SCENERY_GROUP = obj_table_ptr(OBJ_PTR_SCENERY_GROUP);
constexpr u32 ANIM_SORT_BEHIND = obj_table_ptr(OBJ_PTR_SORT_BEHIND);

constexpr u16 SOUND_SORT_BEHIND = 0x76;
constexpr s16 SORT_BEHIND_BIAS = -16;

void animate_only(u32 ptr_cell) {
    obj_step_anim_on_tick(ptr_cell);
    G_Obj_UploadFrameArt();
}

// A one-shot effect ends in the frame its animation position reaches one of its end
// positions; an explosion then returns without its art upload.
void one_shot(u32 ptr_cell, u16 end_a, u16 end_b, int upload_after_end) {
    obj_step_anim_on_tick(ptr_cell);
    const u32 s = obj_current();
    const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
    if (pos == end_a || pos == end_b) {
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        if (!upload_after_end) return;
    }
    G_Obj_UploadFrameArt();
}

} // namespace

void obj_step_anim_on_tick(u32 ptr_cell) {
    if (obj_tick() == 0) return;
    reg_set_l(reg_cell(2), obj_data_ptr(ptr_cell));
    G_Obj_AnimAdvance();
}

void G_Obj_DrawOnly(void) {
    G_Obj_UploadFrameArt();
}
// Frame 0's art must already be in the object's art area: nothing is queued.
void G_Obj_StaticFrame0(void) {
    mem_w16(obj_current() + OBJ_SLOT_FRAME_SHOWN, 0);
}
void G_Obj_StaticFrameFromState(void) {
    const u32 s = obj_current();
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, mem_r16(s + OBJ_SLOT_PARAMS));
}

void G_Boss_FernhollowClaw(void) {
    animate_only(ANIM_FERNHOLLOW_CLAW);
}
void G_Boss_FernhollowBall(void) {
    animate_only(ANIM_FERNHOLLOW_BALL);
}
void G_Obj_CogworksDecor(void) {
    animate_only(ANIM_COGWORKS_DECOR);
}
void G_Obj_BumperdomeCoil(void) {
    animate_only(ANIM_BUMPERDOME_COIL);
}
void G_Obj_ClockyardDecor(void) {
    animate_only(ANIM_CLOCKYARD_DECOR);
}
void G_Obj_ClockyardPipe(void) {
    animate_only(ANIM_CLOCKYARD_PIPE);
}
void G_Boss_ClockyardFist(void) {
    animate_only(ANIM_CLOCKYARD_FIST);
}
void G_Obj_ClockyardFlame(void) {
    animate_only(ANIM_CLOCKYARD_FLAME);
}
void G_Obj_LastboutFloorPad(void) {
    animate_only(ANIM_LASTBOUT_FLOOR_PAD);
}
void G_Obj_LastboutPylon(void) {
    animate_only(ANIM_LASTBOUT_PYLON);
}
void G_Obj_LastboutGantry(void) {
    animate_only(ANIM_LASTBOUT_GANTRY);
}

// Two starting positions share the table: one effect ends at 10, the other at 26.
void G_Obj_Effect_OneShot(void) {
    one_shot(ANIM_EFFECT_ONE_SHOT, 10, 26, 1);
}
void G_Obj_Effect_OneShot2(void) {
    one_shot(ANIM_EFFECT_ONE_SHOT2, 18, 18, 1);
}
void G_Obj_Explosion(void) {
    one_shot(ANIM_EXPLOSION, 34, 34, 0);
}
void G_Obj_Explosion2(void) {
    one_shot(ANIM_EXPLOSION2, 34, 34, 0);
}

// The pod turns towards its direction parameter through two turned loops of its table.
void G_Obj_GravlockPod(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(ANIM_GRAVLOCK_POD);
        const s16 p = mem_rs16(s + OBJ_SLOT_ANIM_POS);
        const s16 q = mem_rs16(s + OBJ_SLOT_PARAMS);
        s16 next = p;
        if (p > 51) {
        } else if ((q > 0 && p >= 40 && p <= 47) || (q < 0 && p >= 28 && p <= 35)) {
        } else if (q != 0 && mem_r16(s + OBJ_SLOT_FRAME_WANTED) == 16) {
            next = q > 0 ? 40 : 28;
        } else if (p == 46) {
            next = 0;
        } else if (p == 34) {
            next = 14;
        }
        mem_w16(s + OBJ_SLOT_ANIM_POS, static_cast<u16>(next));
    }
    G_Obj_UploadFrameArt();
}

// A leader (+36 = 0) animates and uploads; a follower shows its leader's frame, at the slot
// offset in +36.
void G_Obj_SceneryGroup(void) {
    const u32 s = obj_current();
    const u16 leader = mem_r16(s + OBJ_SLOT_PARAMS);
    reg_set_w(reg_cell(0), leader);
    if (leader == 0) {
        animate_only(ANIM_SCENERY_GROUP);
        return;
    }
    const u32 l = obj_slot_addr(0) + leader;
    reg_set_l(reg_cell_b(11), l);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, mem_r16(l + OBJ_SLOT_FRAME_SHOWN));
}

void G_Obj_SortBehindScenery(void) {
    const u32 s = obj_current();
    if (obj_tick() != 0) {
        obj_step_anim_on_tick(ANIM_SORT_BEHIND);
        const u16 pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
        if (pos == 2 || pos == 60) mem_w16(gt_at(GT_sound_request, 0), SOUND_SORT_BEHIND);
    }
    if (mem_r16(s + OBJ_SLOT_PARAMS) != 0) {
        // A one-frame request to the sprite building: sort 16 in front, then restore the sign.
        mem_w16(s + OBJ_SLOT_PARAMS + 10, static_cast<u16>(SORT_BEHIND_BIAS));
        mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(-mem_r16(s + OBJ_SLOT_Z)));
    }
    G_Obj_UploadFrameArt();
}

void G_Obj_DrawSparkle(void) {
    if (mem_r16(FRAME_DIVIDER_4) != 0) return;
    G_EffectSprite_Alloc();
    const u32 e = reg_l(reg_cell_b(1));
    const u32 s = obj_current();
    // +0x7F80 takes off the alive mark and the +128 of the camera-relative X.
    const u16 x =
        static_cast<u16>(mem_r16(GT_camera_rec.addr) + mem_r16(s + OBJ_SLOT_SCREEN_X) + 0x7F80);
    const s16 sy = mem_rs16(s + OBJ_SLOT_SCREEN_Y);
    const u16 y =
        static_cast<u16>(mem_r16(GT_camera_rec.addr + CAMERA_Y) + (sy < 0 ? -sy : sy) - 128);
    const u32 table = reg_l(reg_cell(2));
    const u16 step = mem_r16(s + OBJ_SLOT_PARAMS + 10);
    const u32 pair = table + 2 + step;
    reg_set_l(reg_cell(2), pair + 4);
    mem_w16(e + EFFECT_SPRITE_X, static_cast<u16>(x + mem_r16(pair)));
    mem_w16(e + EFFECT_SPRITE_Y, static_cast<u16>(y + mem_r16(pair + 2)));
    mem_w16(e + EFFECT_SPRITE_ATTR_HI, mem_r16(table));
    mem_w8(e + EFFECT_SPRITE_COUNTER, 3);
    mem_w8(e + EFFECT_SPRITE_RELOAD, 4);
    mem_w8(e + EFFECT_SPRITE_DIV_VALUE, mem_r8(FRAME_DIVIDER_2 + 1));
    mem_w8(e + EFFECT_SPRITE_DIV_SEL, 4);
    mem_w16(e + EFFECT_SPRITE_LIFE, 8);
    const u16 next = static_cast<u16>(step + 4);
    mem_w16(s + OBJ_SLOT_PARAMS + 10, next > 23 ? 0 : next);
}
