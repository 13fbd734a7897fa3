// The floor under a position, from the height map and the three slope tables, and the facing
// of a position towards the player.
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"

namespace {

constexpr u32 HEIGHT_MAP_BYTES = 128 * 128 * 2;
// The last even byte offset of a 32-entry profile run (2 x 31).
constexpr u32 PROFILE_LAST = 62;
// reg_w(reg_cell_b(13)): facing code
// reg_cell_b(11): facing table
// reg_cell_b(10): facing entry

u8 rotl2(u8 s) {
    return static_cast<u8>((s << 2) | (s >> 6));
}
u8 rotr2(u8 s) {
    return static_cast<u8>((s >> 2) | (s << 6));
}

} // namespace

s32 obj_height_cell_offset(s16 x, s16 y) {
    const s32 px = x & 31, py = y & 31;
    return static_cast<s16>((y - py) * 8 + ((x - px) >> 4));
}

// Unlike the console, a cell offset outside the 32 KiB map reads as 0 (no floor) rather than
// the bytes below or above it.
u16 obj_height_word(s32 offset) {
    if (offset < 0 || static_cast<u32>(offset) >= HEIGHT_MAP_BYTES) return 0;
    return mem_r16(GT_height_map.addr + static_cast<u32>(offset));
}

s16 obj_floor_in_cell(u8 shape, u32 px, u32 py, s16 base) {
    const u32 t0 = mem_r32(gt_at(GT_slope_table_ptrs, 0));
    const u32 t1 = mem_r32(gt_at(GT_slope_table_ptrs, 1));
    const u32 t2 = mem_r32(gt_at(GT_slope_table_ptrs, 2));
    u32 a = 2 * py, b = 2 * px;
    u8 s = shape;
    if (px > py) {
        b = PROFILE_LAST - 2 * px;
        s = rotl2(s);
    } else {
        a = PROFILE_LAST - 2 * py;
        s = rotr2(s);
    }
    const u32 r = t1 + static_cast<u32>(static_cast<s32>(mem_rs16(t0 + 2u * s)));
    const s32 ia = static_cast<s32>(a) + mem_rs16(r);
    const s32 ib = static_cast<s32>(b) + mem_rs16(r + 2);
    const s16 sum =
        static_cast<s16>(mem_r16(t2 + static_cast<u32>(ia)) + mem_r16(t2 + static_cast<u32>(ib)));
    return static_cast<s16>(base + mem_rs16(r + 4) + (sum >> 2));
}

s16 obj_floor_height(s16 x, s16 y) {
    const u16 w = obj_height_word(obj_height_cell_offset(x, y));
    const s16 base = static_cast<s16>(static_cast<s8>(w >> 8) * 8);
    return obj_floor_in_cell(static_cast<u8>(w), static_cast<u32>(x & 31), static_cast<u32>(y & 31),
                             base);
}

void G_Obj_SnapToGroundHeight(void) {
    const u32 s = obj_current();
    const s16 z = obj_floor_height(mem_rs16(s + OBJ_SLOT_X), mem_rs16(s + OBJ_SLOT_Y));
    mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(z));
    mem_w16(s + OBJ_SLOT_Z + 2, 0);
    reg_set_w(reg_cell(0), static_cast<u16>(z)); // some callers read the height here
}

void G_Obj_FacingToPlayer(void) {
    const s16 px = mem_rs16(GT_player_rec.addr + PLAYER_REC_X);
    const s16 py = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    const s16 x = reg_sw(reg_cell_b(2));
    const s16 y = reg_sw(reg_cell_b(3));
    u16 code = 0;
    s16 dx = static_cast<s16>(px - x);
    if (dx < 0) {
        code += 16;
        dx = static_cast<s16>(x - px);
    }
    s16 dy = static_cast<s16>(py - y);
    if (dy < 0) {
        code += 8;
        dy = static_cast<s16>(y - py);
    }
    if (dx > dy) {
        code += 4;
        if (dy < (dx >> 1)) code += 2;
    } else if (dx > (dy >> 1)) {
        code += 2;
    }
    reg_set_w(reg_cell_b(13), code);
    const u32 table = obj_data_ptr(GV_direction_table_ptr.addr);
    reg_set_l(reg_cell_b(11), table);
    reg_set_l(reg_cell_b(10), table + code);
    reg_set_w(reg_cell(1), mem_r16(table + code));
}
