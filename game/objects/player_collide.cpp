// The hero against the things drawn near him in depth: the walk around his draw_order entry,
// the box test for level objects, the item test for sprite objects, and what a touch does.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

// The operands of the box and item tests.
// reg_cell_b(0): the record under test
// reg_cell(2): the hero's record
// reg_sw(reg_cell_b(14)): key - hero key + window (box test)
// reg_b(reg_cell_b(3)): height extent byte
// reg_w(reg_cell(3)): bcd carry
constexpr u32 RING_COUNT_BCD_LOW = 0x06098009u;

// The fields every touched record has at the same places.
constexpr u32 REC_KEY = 0, REC_DEPTH_EXTENT = 4, REC_HEIGHT_EXTENT = 5;
constexpr u32 REC_PROJ_X = 18, REC_PROJ_Y = 20, REC_HIT = 24, REC_CLASS = 25;
constexpr u32 REC_TYPE = 34, REC_DESC = 48;
constexpr u32 DESC_PROJ_X = 4, DESC_PROJ_Y = 6;

constexpr u16 ANIM_GOAL = 9, ANIM_FROZEN = 18;
constexpr u16 FREEZE_TYPE_A = 228, FREEZE_TYPE_B = 252;
constexpr u16 FROZEN_JUMPS = 4;
constexpr u32 BOUNCE_VZ = 0xFFFB0000u; // -5.0
constexpr u16 HURT_REQUEST = 0xFFFF;
constexpr s32 WINDOW_STOMP = 40, WINDOW_NARROWING = 8;
constexpr u16 SOUND_RING = 51, SOUND_BIRD = 56, SOUND_SHOT = 154, SOUND_FREEZE = 128;
constexpr u16 EFFECTS_PER_PICKUP = 4;
constexpr u16 BIRDS_MAX = 5;

// Kinds of sprite object the item test tells apart.
constexpr s8 ITEM_RING = 0, ITEM_BIRD_LAST = 4, ITEM_SHOT_A = 5, ITEM_SHOT_B = 8;

u32 s_fatal_text; // where the stop's message was written (the game stack)

void request_effect(gtab req, s32 x, s32 y) {
    mem_w16(gt_at(req, 0), EFFECTS_PER_PICKUP);
    mem_w16(gt_at(req, 1), static_cast<u16>(x));
    mem_w16(gt_at(req, 2), static_cast<u16>(y));
}

void remove_sprobj(u32 o) {
    mem_w32(o + SPROBJ_X, 0);
    mem_w16(o + SPROBJ_DEPTH, 0xFFFF);
    mem_w8(o + SPROBJ_FLAGS, 0);
}

// The harmful half of a touch: a hurt request, or the freeze of the two ice types. 1 when it
// ends the frame's check.
s32 harm(u32 rec) {
    if (plr_r16(PLAYER_REC_HURT) != 0 || plr_r16(PLAYER_REC_PATH) != 0) return 0;
    const u16 type = mem_r16(rec + REC_TYPE);
    if (type == FREEZE_TYPE_A || type == FREEZE_TYPE_B) {
        if (plr_r16(PLAYER_REC_FROZEN) != 0) return 0;
        plr_w16(PLAYER_REC_ANIM, ANIM_FROZEN);
        plr_w16(PLAYER_REC_FROZEN, FROZEN_JUMPS);
        plr_w16(PLAYER_REC_BUSY, 1);
        plr_sound(SOUND_FREEZE);
        return 1;
    }
    plr_w16(PLAYER_REC_HURT, HURT_REQUEST);
    return 1;
}

// What touching rec does: a hit marks it (and bounces an airborne hero off it), anything else
// harms. 1 when the frame's check ends.
s32 contact(u32 rec) {
    const int dashing = plr_r16(PLAYER_REC_HOMING) != 0;
    if (dashing) {
        plr_w16(PLAYER_REC_HOMING, 0);
        plr_w16(PLAYER_REC_HOMING_FRAMES, 0);
        plr_w16(PLAYER_REC_BUSY, 0);
    }
    const s8 cls = static_cast<s8>(mem_r8(rec + REC_CLASS));
    const int attacking = plr_r16(PLAYER_REC_INVINCIBLE) != 0 || plr_r16(PLAYER_REC_ACTION) != 0;
    if (cls == 0 || (cls > 0 && !attacking)) return harm(rec);
    mem_w8(rec + REC_HIT, static_cast<u8>(mem_r8(rec + REC_HIT) | 1));
    mem_w16(rec + REC_DEPTH_EXTENT, 0);
    if (plr_r16(PLAYER_REC_GROUND) != 0) return 1;
    plr_w32(PLAYER_REC_VZ, BOUNCE_VZ);
    plr_w16(PLAYER_REC_GROUND, 0);
    plr_w16(PLAYER_REC_JUMP_HELD, 0);
    plr_w16(PLAYER_REC_AIR_READY, 0);
    port_homing_bounce(dashing);
    port_rp_stomp_bounce();
    if (dashing) {
        // Minus half of each: an arithmetic shift, then the negation (wrapping like the
        // console's for the one value that has no positive half).
        plr_w32(PLAYER_REC_VX, 0u - static_cast<u32>(plr_rs32(PLAYER_REC_VX) >> 1));
        plr_w32(PLAYER_REC_VY, 0u - static_cast<u32>(plr_rs32(PLAYER_REC_VY) >> 1));
    }
    return 1;
}

// The box test of the level object in the record cell against the hero in the player cell.
s32 box_test(void) {
    const u32 rec = reg_l(reg_cell_b(0)), p = reg_l(reg_cell(2));
    const u32 desc = mem_r32(rec + REC_DESC);
    const s32 across = mem_rs16(p + PLAYER_REC_SCREEN_X) - mem_rs16(rec + REC_PROJ_X) +
                       mem_rs16(desc + DESC_PROJ_X);
    if (across < -44 || across > 44) return 0;
    const s32 b5 = reg_b(reg_cell_b(3));
    const s32 k = reg_sw(reg_cell_b(14)) - port_rp_win();
    const s32 up = k + mem_rs16(p + PLAYER_REC_SCREEN_Y) - mem_rs16(rec + REC_PROJ_Y) +
                   mem_rs16(desc + DESC_PROJ_Y);
    if (up < -b5 || up > b5) return 0;
    return contact(rec);
}

void collect_ring(s32 x, s32 y) {
    reg_set_w(reg_cell(3), 0);
    mem_w8(RING_COUNT_BCD_LOW, static_cast<u8>(G_Conv_Abcd(mem_r8(RING_COUNT_BCD_LOW), 1)));
    const u32 high = GV_ring_count_bcd.addr;
    mem_w8(high, static_cast<u8>(G_Conv_Abcd(mem_r8(high), 0)));
    gv_wr(GV_ring_count, static_cast<s16>(gv_rd(GV_ring_count) + 1));
    request_effect(GT_ring_sparkle_request, x, y);
    plr_sound(SOUND_RING);
}

// A freed bird joins the flock unless it is full or the pick-up is held back. 1 when taken.
int take_bird(u32 o, u8 kind) {
    if (gv_rd(GV_bird_count) > BIRDS_MAX - 1 || gv_rd(GV_bird_pickup_delay) != 0) return 0;
    const u16 trail = gv_rd(GV_bird_trail_offset);
    const u32 r = GT_bird_records.addr + trail;
    mem_w16(r + BIRD_ATTR, mem_r16(o + SPROBJ_ATTR));
    mem_w8(r + BIRD_KIND, kind);
    mem_w32(r + BIRD_VEL_Z, 0);
    mem_w8(r + BIRD_Z, 0xFF);
    mem_w16(r + BIRD_DEPTH, 0xFFFF);
    plr_sound(SOUND_BIRD);
    gv_wr(GV_bird_trail_offset, static_cast<u16>(trail + BIRD_REC_SIZE));
    gv_wr(GV_bird_count, static_cast<u16>(gv_rd(GV_bird_count) + 1));
    return 1;
}

// The item test of the sprite object in the record cell: pick-ups go on scanning, a shot
// harms.
s32 item_test(void) {
    const u32 o = reg_l(reg_cell_b(0)), p = reg_l(reg_cell(2));
    const s32 cx = mem_rs16(GT_camera_rec.addr), cy = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const s32 sx = mem_rs16(o + SPROBJ_SCREEN_X), sy = mem_rs16(o + SPROBJ_SCREEN_Y);
    const s32 across = mem_rs16(p + PLAYER_REC_SCREEN_X) - cx - sx + 28;
    if (across < 0 || across > 40) return 0;
    const s32 up = mem_rs16(o + REC_KEY) - mem_rs16(p + PLAYER_REC_DEPTH_KEY) +
                   mem_rs16(p + PLAYER_REC_SCREEN_Y) - cy - sy + 16;
    if (up < 0 || up > 48) return 0;
    const u8 kind = mem_r8(o + SPROBJ_KIND);
    const s8 skind = static_cast<s8>(kind);
    if (skind == ITEM_RING) {
        collect_ring(sx + cx - 8, sy + cy - 16);
    } else if (skind <= ITEM_BIRD_LAST) {
        // Kinds 128 to 255 read as negative and join the flock like 1 to 4.
        if (!take_bird(o, kind)) return 0;
    } else if (skind == ITEM_SHOT_A || skind == ITEM_SHOT_B) {
        request_effect(GT_hit_effect_request, sx + cx - 8, sy + cy - 16);
        remove_sprobj(o);
        plr_sound(SOUND_SHOT);
        // In a sprite object the type word is the low word of its Y velocity.
        return harm(o);
    }
    remove_sprobj(o);
    return 0;
}

// Tests the drawn record named by ref at window distance dist (1 to w) and key offset
// key - hero key + w; 1 when the frame's check ends.
s32 test_entry(u16 ref, s32 dist, s32 key_offset, s32 w) {
    const u32 rec = world_draw_ref_record(ref);
    if (gv_rd(GV_depth_entry_kind) == DRAW_CLASS_RING) return 0;
    const u8 b4 = mem_r8(rec + REC_DEPTH_EXTENT);
    if (b4 == 0) return 0;
    const u8 b5 = mem_r8(rec + REC_HEIGHT_EXTENT);
    // The wider stomp window is for things with a height; the others keep the normal one.
    if (w == WINDOW_STOMP && b5 == 0) {
        dist -= WINDOW_NARROWING;
        if (dist <= 0) return 0;
    }
    if (static_cast<s8>(b4) > static_cast<s8>(dist)) return 0;
    reg_set_l(reg_cell_b(0), rec);
    reg_set_l(reg_cell(2), GT_player_rec.addr);
    if (b5 != 0) {
        reg_set_w(reg_cell_b(14), static_cast<u16>(key_offset));
        reg_set_b(reg_cell_b(3), b5);
        return G_Player_CheckCollisions(1);
    }
    return G_Player_CheckCollisions(2);
}

[[noreturn]] void stop_no_hero(void) {
    static const char msg[] = "can't reach here";
    s_fatal_text = xlat_sp_lower(sizeof msg + 1);
    mem_write_str(s_fatal_text, msg);
    G_Kor_FatalError(s_fatal_text);
}

void scan(void) {
    if (plr_r16(PLAYER_REC_ANIM) == ANIM_GOAL || plr_rs16(PLAYER_REC_HURT) < 0 ||
        port_rp_challenge_frozen() != 0)
        return;
    const s32 last = static_cast<s16>(gv_rd(GV_draw_order_last));
    if (last == 0) return;
    // Unlike the console, the walk stays inside the 128 entries of the order's buffer.
    const s32 n = last < 0 ? 0 : (last + 1 < s32(DRAW_ORDER_REFS) ? last + 1 : DRAW_ORDER_REFS);
    const u32 order = gv_rd(GV_draw_order_ptr);
    s32 own = 0;
    while (own < n && !(mem_r16(order + 2 * u32(own)) & DRAW_REF_PLAYER)) own++;
    if (own == n) stop_no_hero();
    const s32 zp = plr_rs16(PLAYER_REC_DEPTH_KEY);
    port_rp_stomp_window();
    const s32 w = port_rp_win();
    for (s32 i = own + 1; i < n; i++) {
        const u16 ref = mem_r16(order + 2 * u32(i));
        const s32 d = mem_rs16(world_draw_ref_record(ref) + REC_KEY) - (zp - w);
        if (d <= 0) break;
        if (test_entry(ref, d, d, w)) return;
    }
    for (s32 i = own - 1; i >= 0; i--) {
        const u16 ref = mem_r16(order + 2 * u32(i));
        const s32 u = zp + w - mem_rs16(world_draw_ref_record(ref) + REC_KEY);
        if (u <= 0) return;
        if (test_entry(ref, u, 2 * w - u, w)) return;
    }
}

} // namespace

s32 G_Player_CheckCollisions(s32 mode) {
    switch (mode) {
    case 0: scan(); return 0;
    case 1: return box_test();
    case 2: return item_test();
    default: return 0;
    }
}
