// The boss as one body: the stomp and side-contact test against the player, the flash after a
// stomp, and one frame of the defeat (explosions around the boss, the boss rising).
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/boss_rec.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

// reg_w(reg_cell_b(13)): of cell reg_cell_b(13): 0x00FF after a stomp
// reg_cell_b(11): the first reserved explosion slot; moved on

constexpr s16 WINDOW_BELOW = 32;      // the player may be this far below the boss's Z
constexpr s16 WINDOW_ABOVE = 64;      // and this far above it
constexpr s16 STOMP_ABOVE = 8;        // a stomp comes from at least this far above
constexpr s64 TOUCH_RADIUS_SQ = 1024; // a circle of 32 units on the ground
constexpr u16 FLASH_FRAMES = 60;
constexpr u16 DEFEAT_FLASH = 8000; // untouchable for the rest of the fight
constexpr u16 DEFEAT_FRAMES = 240;
constexpr u16 DEFEAT_SCORE = 10;
constexpr u32 FORCED_NO_BUTTONS = 0x001E00FFu; // 30 frames of no buttons, one long store
constexpr u32 BOUNCE_VZ = 0xFFFB0000u;         // -5.0: upward
constexpr u16 SOUND_HIT = 0x59;
constexpr u16 RESULT_STOMP = 0x00FF;
constexpr u16 HURT_WHILE_DYING = 10;
constexpr u16 FLASH_CRAM_COMMAND = 0xC064; // colour-RAM byte 0x64: palette line 3, colour 2
constexpr u16 FLASH_WHITE = 0x0FFF;
constexpr u16 FLASH_DIM = 0x0664;
constexpr u32 EXPLOSION_SLOTS = 4;

// The damage animations of the boss body at the hits left that switch them.
struct damage_stage {
    s16 hits;
    u16 anim_pos;
};
constexpr damage_stage DAMAGE_STAGES[] = {{6, 52}, {4, 58}, {2, 64}};

u16 inc16(u32 a, int d) {
    const u16 v = static_cast<u16>(mem_r16(a) + d);
    mem_w16(a, v);
    return v;
}

void stomp(u32 p, u32 b) {
    mem_w32(p + PLAYER_REC_VX, 0u - mem_r32(p + PLAYER_REC_VX));
    mem_w32(p + PLAYER_REC_VY, 0u - mem_r32(p + PLAYER_REC_VY));
    mem_w32(GV_forced_input_frames.addr, FORCED_NO_BUTTONS);
    mem_w32(p + PLAYER_REC_VZ, BOUNCE_VZ);
    mem_w16(p + PLAYER_REC_GROUND, 0);
    mem_w16(p + PLAYER_REC_JUMP_HELD, 0);
    mem_w16(p + PLAYER_REC_AIR_READY, 0);
    port_homing_boss_bounce();
    reg_set_w(reg_cell_b(13), RESULT_STOMP);
    mem_w16(b + BOSS_REC_STOMPED, 1);
    mem_w16(gt_at(GT_sound_request, 0), SOUND_HIT);
    const s16 hits = static_cast<s16>(inc16(b + BOSS_REC_HITS, -1));
    for (const damage_stage &d : DAMAGE_STAGES)
        if (hits == d.hits) mem_w16(obj_slot_addr(0) + OBJ_SLOT_ANIM_POS, d.anim_pos);
    if (hits > 0) {
        mem_w16(b + BOSS_REC_FLASH, FLASH_FRAMES);
        return;
    }
    mem_w16(b + BOSS_REC_FLASH, DEFEAT_FLASH);
    mem_w16(b + BOSS_REC_DEFEAT, DEFEAT_FRAMES);
    gv_wr(GV_score, static_cast<u16>(gv_rd(GV_score) + DEFEAT_SCORE));
}

// 1 when the player at p touches the boss at b this frame (the boss touchable, the player not
// being hurt, inside the height window and the circle).
int touching(u32 p, u32 b) {
    if (mem_r16(b + BOSS_REC_FLASH) != 0 || mem_rs16(p + PLAYER_REC_HURT) < 0) return 0;
    const s32 pz = mem_rs16(p + PLAYER_REC_Z), bz = mem_rs16(b + BOSS_REC_Z);
    if (pz < bz - WINDOW_BELOW || pz > bz + WINDOW_ABOVE) return 0;
    // Unlike the console, the squares of the two 16-bit differences are summed in 64 bits: the
    // same answer everywhere on the 4,096-unit map, but two differences of -32768 no longer
    // overflow into a touch from the far side of the map's range.
    const s64 dx = static_cast<s16>(mem_r16(p + PLAYER_REC_X) - mem_r16(b + BOSS_REC_X));
    const s64 dy = static_cast<s16>(mem_r16(p + PLAYER_REC_Y) - mem_r16(b + BOSS_REC_Y));
    return dx * dx + dy * dy <= TOUCH_RADIUS_SQ;
}

} // namespace

void G_Boss_CheckStomp(void) {
    const u32 p = reg_l(reg_cell_b(0)), b = reg_l(reg_cell_b(4));
    reg_set_w(reg_cell_b(13), 0);
    if (touching(p, b)) {
        const s32 pz = mem_rs16(p + PLAYER_REC_Z), bz = mem_rs16(b + BOSS_REC_Z);
        if (pz >= bz + STOMP_ABOVE && mem_r16(p + PLAYER_REC_ACTION) == PLR_ACTION_JUMP) {
            stomp(p, b);
        } else {
            mem_w16(b + BOSS_REC_STOMPED, 0);
            if (mem_r16(p + PLAYER_REC_HURT) == 0) mem_w16(p + PLAYER_REC_HURT, 0xFFFF);
            mem_w16(b + BOSS_REC_FLASH, FLASH_FRAMES);
        }
    }
    G_Boss_FlashHit();
}

void G_Boss_FlashHit(void) {
    const u32 b = reg_l(reg_cell_b(4));
    const u16 t = mem_r16(b + BOSS_REC_FLASH);
    if (t == 0) return;
    mem_w16(b + BOSS_REC_FLASH, static_cast<u16>(t - 1));
    if (mem_r16(b + BOSS_REC_STOMPED) == 0) return;
    mem_w16(gt_at(GT_boss_flash_cram, 0), FLASH_CRAM_COMMAND);
    mem_w16(gt_at(GT_boss_flash_cram, 1), (t & 1) ? FLASH_DIM : FLASH_WHITE);
}

void G_Boss_DeathThroes(void) {
    const u32 p = reg_l(reg_cell_b(0)), b = reg_l(reg_cell_b(4));
    if (mem_rs16(p + PLAYER_REC_HURT) >= 0) {
        mem_w16(p + PLAYER_REC_HURT, HURT_WHILE_DYING);
        mem_w16(p + PLAYER_REC_VISIBILITY, 0);
    }
    if ((obj_enemy_random(0) & 7) == 0) {
        u32 s = reg_l(reg_cell_b(11));
        u32 found = 0;
        for (u32 i = 0; i < EXPLOSION_SLOTS; i++) {
            if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) {
                found = 1;
                break;
            }
            s += OBJ_SLOT_SIZE;
            reg_set_l(reg_cell_b(11), s);
        }
        if (found) {
            const u32 body = obj_slot_addr(0);
            mem_w16(s + OBJ_SLOT_ANIM_POS, 0);
            mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0);
            mem_w16(s + OBJ_SLOT_X,
                    static_cast<u16>(mem_r16(body + OBJ_SLOT_X) + (obj_enemy_random(2) & 31)));
            mem_w16(s + OBJ_SLOT_Z,
                    static_cast<u16>(mem_r16(body + OBJ_SLOT_Z) + (obj_enemy_random(4) & 31) - 16));
            mem_w16(s + OBJ_SLOT_Y,
                    static_cast<u16>(mem_r16(body + OBJ_SLOT_Y) + (obj_enemy_random(6) & 31)));
            G_World_ToScreen();
            mem_w16(gt_at(GT_sound_request, 0), SOUND_HIT);
        }
    }
    inc16(b + BOSS_REC_Z, 1);
    inc16(b + BOSS_REC_DEFEAT, -1);
}
