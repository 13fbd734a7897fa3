// The hero on moving surfaces and object tops: the carry by the surface he stands on, then
// the scan of the published solids for a top to land on, a side to be pushed out of, an
// underside to bump, a surface coming down on him, or an owned box to break.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/move_surface.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 SURFACE_BASE = 0x060A5C66u; // `surface` = record address - this (18 k + 2)
constexpr u32 MS_X = MOVE_SURFACE_X, MS_TOP = MOVE_SURFACE_Z, MS_Y = MOVE_SURFACE_Y;
constexpr u32 MS_LAST_X = MOVE_SURFACE_PREV_X, MS_LAST_TOP = MOVE_SURFACE_PREV_Z;
constexpr u32 MS_LAST_Y = MOVE_SURFACE_PREV_Y;
constexpr u32 MS_SIZE_X = MOVE_SURFACE_SIZE_X, MS_SIZE_Y = MOVE_SURFACE_SIZE_Y;
constexpr u32 MS_OWNER = MOVE_SURFACE_STATE; // the owner word: an obj_slot byte offset
constexpr s16 SOLID_DEPTH = 48;
constexpr s32 BUMP_VZ = 0x4000;

s32 word(u32 rec, u32 f) {
    return mem_rs16(rec + f);
}

void hit_owner(u16 owner) {
    mem_w8(GT_obj_slot.addr + (owner & 0xFFFEu), 0xFF);
}

void bump_underside(s16 top) {
    if (plr_rs32(PLAYER_REC_VZ) >= 0) return;
    plr_w32(PLAYER_REC_VZ, BUMP_VZ);
    plr_w32(PLAYER_REC_LAUNCH_VZ, BUMP_VZ);
    plr_w16(PLAYER_REC_Z, static_cast<u16>(top - SOLID_DEPTH));
}

void crush(u32 rec, s16 top, s16 last_top) {
    const u16 owner = mem_r16(rec + MS_OWNER);
    if (port_rp_box_no_crush(owner) || top - last_top >= 0) {
        bump_underside(top);
        return;
    }
    if (plr_r16(PLAYER_REC_HURT)) return;
    // A hurt with nothing to lose: the hero dies.
    gv_wr(GV_ring_count_bcd, 0);
    gv_wr(GV_ring_count, 0);
    gv_wr(GV_shield, 0);
    plr_w16(PLAYER_REC_INVINCIBLE, 0);
    plr_w16(PLAYER_REC_HURT, 0xFFFF);
}

// The side push along one axis; 1 when the hero was pushed out.
int side_push(u32 rec, int y_axis) {
    const u32 pos = y_axis ? PLAYER_REC_Y : PLAYER_REC_X;
    const s32 last = word(rec, y_axis ? MS_LAST_Y : MS_LAST_X);
    const s32 size = word(rec, y_axis ? MS_SIZE_Y : MS_SIZE_X);
    const s32 prev = plr_rs16(y_axis ? PLAYER_REC_PREV_Y : PLAYER_REC_PREV_X);
    const s32 at = word(rec, y_axis ? MS_Y : MS_X);
    u32 edge;
    if (last >= prev)
        edge = (static_cast<u32>(at) << 16) | 0xFFFF; // from the low side
    else if (prev < last + size)
        return 0;
    else
        edge = static_cast<u32>(at + size) << 16; // from the high side
    const u16 owner = mem_r16(rec + MS_OWNER);
    const int roll = plr_r16(PLAYER_REC_ACTION) == PLR_ACTION_ROLL;
    if (roll && owner) {
        hit_owner(owner); // rolling into an owned box breaks it; no push
        return 0;
    }
    const u32 vel = y_axis ? PLAYER_REC_VY : PLAYER_REC_VX;
    if (roll)
        plr_wall_bounce(vel, y_axis ? PLAYER_REC_VX : PLAYER_REC_VY, y_axis ? 1024 : 0);
    else
        plr_w32(vel, 0);
    plr_w32(pos, edge);
    return 1;
}

// The work on the record the hero is inside; 1 when he landed on its top.
int meet(u32 rec) {
    const s16 top = static_cast<s16>(word(rec, MS_TOP));
    const s16 last_top = static_cast<s16>(word(rec, MS_LAST_TOP));
    const s16 z = plr_rs16(PLAYER_REC_Z);
    if (z > top) {
        // Above it: the fall goes on and lands on it in a later frame.
        plr_w16(PLAYER_REC_FLOOR_Z, static_cast<u16>(top));
        plr_w16(PLAYER_REC_SHADOW_IN_GROUP, 1);
        return 0;
    }
    if (z <= top - SOLID_DEPTH) return 0;
    if (plr_rs16(PLAYER_REC_PREV_Z) <= last_top - SOLID_DEPTH) {
        if (plr_r16(PLAYER_REC_GROUND))
            crush(rec, top, last_top);
        else
            bump_underside(top);
        return 0;
    }
    const int pushed_x = side_push(rec, 0);
    const int pushed_y = side_push(rec, 1);
    if (pushed_x || pushed_y) return 0;

    const u16 was_homing = plr_r16(PLAYER_REC_HOMING);
    if (was_homing) {
        plr_w16(PLAYER_REC_HOMING, 0);
        plr_w16(PLAYER_REC_HOMING_FRAMES, 0);
        plr_w16(PLAYER_REC_BUSY, 0);
    }
    const u16 owner = mem_r16(rec + MS_OWNER);
    if (owner && plr_r16(PLAYER_REC_ACTION)) {
        // A jump or a roll onto an owned box breaks it; the hero keeps falling.
        hit_owner(owner);
        port_homing_box_hit(was_homing);
        return 0;
    }
    if (last_top > plr_rs16(PLAYER_REC_PREV_Z) + port_rp_box_step()) return 0;
    plr_w16(PLAYER_REC_SURFACE, rec - SURFACE_BASE);
    plr_w16(PLAYER_REC_Z, static_cast<u16>(top));
    plr_w16(PLAYER_REC_Z + 2, 0);
    plr_w16(PLAYER_REC_GROUND, 1);
    plr_update_cell();
    plr_w16(PLAYER_REC_FLOOR_Z, static_cast<u16>(top));
    plr_w16(PLAYER_REC_SHADOW_IN_GROUP, 1);
    return 1;
}

} // namespace

int plr_surface_frame(void) {
    const u16 surface = plr_r16(PLAYER_REC_SURFACE);
    if (surface) {
        const u32 rec = SURFACE_BASE + surface;
        plr_w16(PLAYER_REC_X, static_cast<u16>(plr_r16(PLAYER_REC_X) + mem_r16(rec + MS_X) -
                                               mem_r16(rec + MS_LAST_X)));
        plr_w16(PLAYER_REC_Y, static_cast<u16>(plr_r16(PLAYER_REC_Y) + mem_r16(rec + MS_Y) -
                                               mem_r16(rec + MS_LAST_Y)));
        plr_w16(PLAYER_REC_Z, static_cast<u16>(plr_r16(PLAYER_REC_Z) + mem_r16(rec + MS_TOP) -
                                               mem_r16(rec + MS_LAST_TOP)));
    }
    if (!plr_r16(PLAYER_REC_DEATH_TIMER)) {
        port_homing_box();
        plr_w16(PLAYER_REC_FLOOR_Z, 0);
        const s32 hx = plr_rs16(PLAYER_REC_X), hy = plr_rs16(PLAYER_REC_Y);
        for (u32 k = 0; k < GT_move_surface.count; k++) {
            const u32 rec = gt_at(GT_move_surface, k);
            const s32 x = word(rec, MS_X), y = word(rec, MS_Y);
            if (x == 0 || hx <= x || hx >= x + word(rec, MS_SIZE_X) || hy <= y ||
                hy >= y + word(rec, MS_SIZE_Y))
                continue;
            if (meet(rec)) return 1;
            break;
        }
    }
    plr_w16(PLAYER_REC_SURFACE, 0);
    return 0;
}
