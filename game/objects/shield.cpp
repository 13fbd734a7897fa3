// The hero's shield (its blink and 16-frame art) and the homing attack.
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/settings.h"

namespace {

static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));

constexpr u16 KIND_MASK = 0x7FFF;
constexpr u16 BLINK = 0x8000;
constexpr u16 SHIELD_HOMING = 0x66C0;
constexpr u16 SHIELD_PLAIN = 0x46C0;

// shield_anim: bit 15 while the first frame waits; its low byte asks for the request.
constexpr u16 ANIM_WAITING = 0x8000;
constexpr u16 ART_FRAME_BYTES = 832;
constexpr u16 ART_LAST = 13311; // past the sixteenth frame's start
constexpr u16 ART_LEN = 208;
constexpr u16 VRAM_SHIELD = 0xD800;

// The homing attack.
constexpr s16 JUMP_IN_AIR = 2;
constexpr u16 JUMP_USED = 0xFFFF;
constexpr s32 REACH_SQUARED = 16384; // 128 units
constexpr s32 BELOW_MIN = 3;         // the target must lie more than this below the hero
constexpr s32 DROP_VZ = 0x00070000;
constexpr u16 HOMING_FRAMES = 120;
constexpr u16 SND_HOMING = 66;
constexpr u32 REC_EXTENT_A = 4, REC_EXTENT_B = 5, REC_CLASS = 25;
constexpr u32 REC_X = 6, REC_Z = 10, REC_Y = 14; // integer words of the X, Z, Y longs

void start_dash(void) {
    mem_w8(GT_player_rec.addr + PLAYER_REC_BUSY, 0xFF);
    mem_w16(GT_player_rec.addr + PLAYER_REC_HOMING, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_HOMING_FRAMES, HOMING_FRAMES);
    mem_w16(gt_at(GT_sound_request, 0), SND_HOMING);
    port_homing_sfx(1);
    // No after-image from positions before the dash.
    for (u32 k = 0; k < GT_player_trail.count; k++) mem_w16(gt_at(GT_player_trail, k), 0);
    gv_wr(GV_player_trail_index, 0);
}

void drop(void) {
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, static_cast<u32>(DROP_VZ));
}

// The nearest drawn record with all three contact bytes set (rings skipped, the earlier entry
// on a tie); 0 when none.
u32 nearest_target(void) {
    const u32 order = gv_rd(GV_draw_order_ptr);
    const u32 n = static_cast<u32>(gv_rd(GV_draw_order_last)) + 1;
    const s16 hx = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
              hy = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    u32 best = 0;
    u32 best_d = 0x7FFFFFFFu;
    for (u32 i = 0; i < n; i++) {
        const u32 rec = world_draw_ref_record(mem_r16(order + 2 * i));
        if (gv_rd(GV_depth_entry_kind) == DRAW_CLASS_RING) continue;
        if (mem_r8(rec + REC_EXTENT_A) == 0 || mem_r8(rec + REC_EXTENT_B) == 0 ||
            mem_r8(rec + REC_CLASS) == 0)
            continue;
        // Each difference wraps to 16 bits as the console's did; the squares are summed
        // unsigned, which is the console's sum for every position inside the map.
        const s32 dx = static_cast<s16>(mem_rs16(rec + REC_X) - hx);
        const s32 dy = static_cast<s16>(mem_rs16(rec + REC_Y) - hy);
        const u32 d = static_cast<u32>(dx * dx) + static_cast<u32>(dy * dy);
        if (d < best_d) {
            best_d = d;
            best = rec;
        }
    }
    return best_d <= static_cast<u32>(REACH_SQUARED) ? best : 0;
}

// 1 when the hero was sent at a target, 0 when none suits.
int aim_own(void) {
    if (gv_rd(GV_draw_order_last) == 0) return 0;
    const u32 t = nearest_target();
    if (t == 0) return 0;
    const s32 dz = mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) - mem_rs16(t + REC_Z);
    if (dz <= BELOW_MIN) return 0;
    // A sixteenth of the distance a frame: the integer difference times 4096 as 16.16.
    const s32 dx = mem_rs16(t + REC_X) - mem_rs16(GT_player_rec.addr + PLAYER_REC_X);
    const s32 dy = mem_rs16(t + REC_Y) - mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, static_cast<u32>(dx) << 12);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, static_cast<u32>(dy) << 12);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, static_cast<u32>(dz) << 12);
    return 1;
}

} // namespace

void G_Shield_HomingAttack(void) {
    if (gv_rd(GV_forced_input_frames) != 0 ||
        mem_r16(GT_player_rec.addr + PLAYER_REC_AIR_READY) == 0 ||
        mem_rs16(GT_player_rec.addr + PLAYER_REC_JUMP_BUTTON) != JUMP_IN_AIR)
        return;
    mem_w16(GT_player_rec.addr + PLAYER_REC_JUMP_BUTTON, JUMP_USED);
    mem_w16(GT_player_rec.addr + PLAYER_REC_AIR_READY, 0);
    const int aimed = port_homing_plus() != 0 ? port_homing_aim() : aim_own();
    if (aimed == 0) drop();
    start_dash();
}

void G_Shield_Update(void) {
    u16 s = gv_rd(GV_shield);
    if ((port_homing_always() != 0 || port_rp_super() != 0) && (s & KIND_MASK) != SHIELD_HOMING) {
        G_Shield_HomingAttack();
        s = gv_rd(GV_shield);
    }
    if (s == 0) return;
    const bool lit = mem_r16(FRAME_DIVIDER_2) != 0;
    gv_wr(GV_shield, static_cast<u16>((s & KIND_MASK) | (lit ? BLINK : 0)));
    const u16 kind = s & KIND_MASK;
    u32 strip;
    if (kind == SHIELD_HOMING) {
        G_Shield_HomingAttack();
        strip = gv_rd(GV_shield_art_homing_ptr);
    } else if (kind == SHIELD_PLAIN) {
        strip = gv_rd(GV_shield_art_plain_ptr);
    } else {
        strip = gv_rd(GV_shield_art_fire_ptr);
    }
    const u16 a = gv_rd(GV_shield_anim);
    if (a & ANIM_WAITING) {
        // The queueing clears bit 15 (bit 7 of the flag byte): the animation then starts at 0.
        if ((a & 0xFF) == 0) return;
        gv_wr(GV_shield_anim, static_cast<u16>(a & 0xFF00));
        obj_dma_request(strip, ART_LEN, VRAM_SHIELD, GV_shield_anim.addr);
        return;
    }
    if (lit) return;
    u16 next = static_cast<u16>(a + ART_FRAME_BYTES);
    if (next > ART_LAST) next = 0;
    gv_wr(GV_shield_anim, next);
    obj_dma_request(strip + next, ART_LEN, VRAM_SHIELD, 0);
}

int port_homing_always(void) {
    return platform_settings()->homing_always && gv_rd(GV_demo_mode) == 0;
}
