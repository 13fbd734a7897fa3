// The level objects kept alive this frame into the sprite table: re-projected, keyed for the
// depth order, their frame's pieces copied (clipped piece by piece outside the view box).
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/obj_desc.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"

namespace {

// reg_cell_b(4): right bound cell
// reg_cell_b(7): bottom bound cell
constexpr u16 KEPT_MARK = 0x8000;
constexpr u16 ATTR_MIRROR = 0x0800;
// The type whose frames come from the descriptor that the long at SHARED_DESC_PTR names.
constexpr u32 SHARED_DESC = 0x002A6E1Au;
// Clipped pieces of mirrored objects allowed before the building stops (without margins,
// with margins).
constexpr u32 CLIP_BUDGET = 63;
constexpr u32 CLIP_BUDGET_WIDE = 127;

enum obj_result { OBJ_NEXT, OBJ_STOP };

obj_result build_object(u32 s) {
    gv_wr(GV_obj_sprite_objects, gv_rd(GV_obj_sprite_objects) + 1);
    const s32 m = port_wide_extra();
    const u16 x0 = static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_X) & ~KEPT_MARK);
    reg_set_w(reg_cell(1), x0);
    const s16 y0 = mem_rs16(s + OBJ_SLOT_SCREEN_Y);

    const u32 wx = mem_r32(s + OBJ_SLOT_X), wy = mem_r32(s + OBJ_SLOT_Y);
    const u16 across = static_cast<u16>((wx - wy) >> 16);
    const s16 half = static_cast<s16>(static_cast<s16>((wx + wy) >> 16) >> 1);
    const s16 z = mem_rs16(s + OBJ_SLOT_Z);
    u16 screen_y;
    s16 key;
    if (z >= 0) {
        screen_y = static_cast<u16>(half - z);
        key = half;
    } else {
        // A depth-bias request: height |z|, the key less the bias, for this frame only.
        screen_y = static_cast<u16>(half + z);
        key = static_cast<s16>(half - mem_rs16(s + OBJ_SLOT_PARAMS + 10));
        mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(-z));
    }
    const u16 screen_x = static_cast<u16>(across + 4096);
    if (mem_rs16(s + OBJ_SLOT_DEPTH) < 0) key = static_cast<s16>(-key);
    mem_w16(s + OBJ_SLOT_DEPTH, static_cast<u16>(key));
    const u32 d = mem_r32(s + OBJ_SLOT_DESC);
    mem_w16(s + OBJ_SLOT_SCREEN_X, static_cast<u16>(screen_x + mem_r16(d + OBJ_DESC_PROJ_X)));
    mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(screen_y + mem_r16(d + OBJ_DESC_PROJ_Y)));

    s16 frame = mem_rs16(s + OBJ_SLOT_FRAME_SHOWN);
    u32 frames = d + OBJ_DESC_FRAMES;
    if (d == SHARED_DESC) {
        frame = 0;
        frames = gv_rd(GV_obj_special_desc) + OBJ_DESC_FRAMES;
    }
    if (gv_rd(GV_obj_sprite_clipped) > (m ? CLIP_BUDGET_WIDE : CLIP_BUDGET)) return OBJ_STOP;

    const u32 start = reg_l(reg_cell_b(11));
    if (frame < 0 || start >= SPRITE_TABLE_END) {
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        return OBJ_NEXT;
    }
    mem_w16(s + OBJ_SLOT_SPRITE_OFFSET, static_cast<u16>(start - GT_sprite_table.addr));
    const u32 rec = frames + mem_r32(frames + static_cast<u32>(frame));
    const u32 pieces = static_cast<u32>(mem_r16(rec + OBJ_FRAME_PIECES)) + 1;
    u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
    const int mirror = (attr & ATTR_MIRROR) != 0;
    const int outside = y0 < 0;
    const s16 right = static_cast<s16>(reg_l(reg_cell_b(4)));
    const s16 bottom = static_cast<s16>(reg_l(reg_cell_b(7)));
    u16 x = x0;
    u16 y = static_cast<u16>(outside ? -y0 : y0);
    for (u32 k = 0; k < pieces; k++) {
        const u32 p = rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * k;
        x = static_cast<u16>(
            x + mem_rs8(p + (mirror ? SPRITE_PIECE_STEP_X_MIRROR : SPRITE_PIECE_STEP_X)));
        y = static_cast<u16>(y + mem_r16(p + SPRITE_PIECE_STEP_Y));
        attr = static_cast<u16>(attr + mem_r8(p + SPRITE_PIECE_TILE_STEP));
        const u8 cells = mem_r8(p + SPRITE_PIECE_CELLS);
        if (outside) {
            const s32 sx = static_cast<s16>(x), sy = static_cast<s16>(y);
            const s32 w = (cells >> 2) & 3, h = cells & 3;
            if (!(sx < right && sy < bottom && sx + 8 * w > 120 - m && sy + 8 * h > 120)) continue;
        }
        // A piece that would go to entry 127 or beyond is not written.
        if (!world_sprite_append(y, cells, 0, attr, x)) continue;
        if (outside && mirror) gv_wr(GV_obj_sprite_clipped, gv_rd(GV_obj_sprite_clipped) + 1);
    }
    const u32 end = reg_l(reg_cell_b(11));
    if (outside && end == start) {
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        return OBJ_NEXT;
    }
    mem_w8(end - SPRITE_ENTRY_SIZE + SPRITE_ENTRY_LINK, 0xFF);
    port_pel_obj_sprites(s, end - GT_sprite_table.addr);
    const s16 depth = mem_rs16(s + OBJ_SLOT_DEPTH);
    if (depth < 0) {
        world_depth_append(static_cast<u16>((s - GT_obj_slot.addr) | DRAW_REF_HIGH),
                           static_cast<s16>(-depth));
        mem_w16(s + OBJ_SLOT_DEPTH, static_cast<u16>(-depth));
    }
    return OBJ_NEXT;
}

} // namespace

void G_Obj_BuildSprites(void) {
    const s32 m = port_wide_extra();
    reg_set_l(reg_cell_b(4), static_cast<u32>(448 + m));
    reg_set_l(reg_cell_b(7), 352);
    gv_wr(GV_obj_sprite_objects, 0);
    gv_wr(GV_obj_sprite_clipped, 0);
    // With margins, the objects drawn in them come last.
    const int passes = port_wide_extra() ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
        for (u32 k = 0; k < GT_obj_slot.count; k++) {
            const u32 s = GT_obj_slot.addr + OBJ_SLOT_SIZE * k;
            if (!(mem_r16(s + OBJ_SLOT_SCREEN_X) & KEPT_MARK)) continue;
            if (passes == 2 && (port_obj_margin(s, GT_obj_slot.addr) != 0) != (pass == 1)) continue;
            if (build_object(s) == OBJ_STOP) return;
        }
    }
}
