// The floor height over the height map as the hero meets it: the height inside a cell from
// its shape, the corner heights, and landing, following the floor and falling.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"

namespace {

// A shape packs four two-bit corner fields, so rotating by 2, 4 or 6 bits turns the cell by one,
// two or three corners.
u8 rotate_left(u8 s, u32 bits) {
    return static_cast<u8>((s << bits) | (s >> (8 - bits)));
}

} // namespace

// x and y must be 0 to 31. Points on the split itself go to half 0 or half 3.
u32 plr_shape_half(u8 shape, u32 x, u32 y) {
    const u32 flags = mem_r32(gt_at(GT_slope_table_ptrs, 3));
    if (mem_r8(flags + shape)) return x + y <= 31 ? 0 : 2; // split along x + y = 31
    return y >= x ? 3 : 1;                                 // split along x = y
}

s16 plr_floor_h(u16 word, u32 x, u32 y) {
    const u8 shape = static_cast<u8>(word);
    u32 px = x, py = y;
    u8 s = shape;
    // Each turn brings the point to px + py <= 31, so the tables need only that half: x = 20, y =
    // 25 in half 2 becomes px = 11, py = 6.
    switch (plr_shape_half(shape, x, y)) {
    case 2:
        s = rotate_left(shape, 4);
        px = 31 - x;
        py = 31 - y;
        break;
    case 3:
        s = rotate_left(shape, 6);
        px = 31 - y;
        py = x;
        break;
    case 1:
        s = rotate_left(shape, 2);
        px = y;
        py = 31 - x;
        break;
    default: break;
    }
    const u32 t0 = mem_r32(gt_at(GT_slope_table_ptrs, 0));
    const u32 t1 = mem_r32(gt_at(GT_slope_table_ptrs, 1));
    const u32 t2 = mem_r32(gt_at(GT_slope_table_ptrs, 2));
    // The offset is signed, so a record may lie on either side of t1.
    const u32 rec = t1 + static_cast<u32>(static_cast<s32>(mem_rs16(t0 + 2u * s)));
    const s16 i1 = static_cast<s16>(mem_r16(rec) + 2 * px);
    const s16 i2 = static_cast<s16>(mem_r16(rec + 2) + 2 * py);
    const s16 sum = static_cast<s16>(mem_r16(t2 + static_cast<u32>(static_cast<s32>(i1))) +
                                     mem_r16(t2 + static_cast<u32>(static_cast<s32>(i2))));
    // The high byte is a signed height in steps of 8: 0xFE gives -16.
    const s32 base = static_cast<s8>(word >> 8) * 8;
    return static_cast<s16>(base + mem_rs16(rec + 4) + (sum >> 2));
}

// The field puts the corner at -8, 0, 8 or 16 from the base: word 0x0203 with shift 0 gives 16 +
// 24 - 8 = 32.
s16 plr_corner_h(u16 word, u32 shift) {
    const s32 f = (word >> shift) & 3;
    return static_cast<s16>(static_cast<s8>(word >> 8) * 8 + f * 8 - 8);
}

void plr_land(s16 h) {
    // Zero counts as not yet set; a nonzero height is kept.
    if (plr_rs16(PLAYER_REC_FLOOR_Z) == 0) plr_w16(PLAYER_REC_FLOOR_Z, static_cast<u16>(h));
    const s16 z = plr_rs16(PLAYER_REC_Z);
    if (!plr_r16(PLAYER_REC_GROUND)) {
        if (h <= z) return;
        if (plr_rs32(PLAYER_REC_VZ) < 0) {
            // Rising through a floor lifts him onto it; he keeps rising.
            plr_w16(PLAYER_REC_Z, static_cast<u16>(h));
            plr_w16(PLAYER_REC_Z + 2, 0);
            return;
        }
        plr_w16(PLAYER_REC_GROUND, 1);
        if (plr_r16(PLAYER_REC_HOMING)) {
            port_homing_landed();
            plr_w16(PLAYER_REC_HOMING, 0);
            plr_w16(PLAYER_REC_HOMING_FRAMES, 0);
            plr_w16(PLAYER_REC_BUSY, 0);
        }
        plr_w16(PLAYER_REC_Z, static_cast<u16>(h));
        plr_w16(PLAYER_REC_Z + 2, 0);
        plr_w16(PLAYER_REC_AIR_READY, 0);
        plr_w32(PLAYER_REC_VZ, 0);
    }
    // A fresh landing arrives here with d = 0. On the ground, any rise and a drop of up to 2 are
    // followed: from 50 he steps to 48, but over 47 he starts falling.
    const s16 d = static_cast<s16>(plr_rs16(PLAYER_REC_Z) - h);
    if (d <= 2) {
        plr_w16(PLAYER_REC_Z, static_cast<u16>(h));
        plr_w16(PLAYER_REC_Z + 2, 0);
    } else {
        plr_w16(PLAYER_REC_GROUND, 0);
    }
    // Cleared on both paths, so a fall off an edge starts from rest.
    plr_w32(PLAYER_REC_VZ, 0);
}
