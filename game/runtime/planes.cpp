// The act's two background planes: a 16 x 16-block window of the act's block maps that wraps
// and follows the camera one row or column of blocks a frame, drawn into work copies of the
// plane maps that the vertical-blank handler copies into background VRAM; the raised cells,
// the colour-mix level and the builders of the third and underlay maps.
#include "game/runtime/runtime.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/regs.h"
#include "video/scl.h"

namespace {

// The plane maps in background VRAM: 64 x 64 pattern names of 32 bits, rows of 256 bytes.
constexpr u32 PLANE_B_MAP = 0x25E64000u; // the underlay on the final stage
constexpr u32 THIRD_MAP = 0x25E68000u;
constexpr u32 PLANE_MAP_BYTES = 0x4000;
constexpr u32 PLANE_ROW_BYTES = 256;
constexpr u32 PLANE_CELLS = 64;

// The window: 16 x 16 blocks of 4 x 4 cells.
constexpr u32 WINDOW_BLOCKS = 16;
constexpr u32 BLOCK_ROW_BYTES = 1024;
constexpr u32 BLOCK_COL_BYTES = 16;
// A strip's map position lies this many blocks left of and above the scroll position.
constexpr s32 STRIP_COL_BACK = 6;
constexpr s32 STRIP_ROW_BACK = 5;
constexpr s32 COLUMN_STRIP_BLOCKS = 11;
constexpr s32 ROW_STRIP_BLOCKS = 12;
constexpr u32 MAP_ROW_BLOCKS = 256;
constexpr u32 BLOCK_WORDS = 16;

// Pointer cells of the act data: the two block maps and the block table.

constexpr u32 RAISED = 0x2000;            // a block-table word's raised bit
constexpr u32 NAME_RAISED = 0x20000000u;  // the same bit in a pattern name
constexpr u32 NAME_PALETTE_B = 0x200000u; // palette bits of upper-layer cells
constexpr u32 SCROLL_X_ADD = 192, SCROLL_Y_ADD = 160;

constexpr u16 MAP_LAYOUT_FINAL = 0x8A;

// Scratch words that hand G_Plane_RaiseCells its screen position.
// reg_w(reg_cell(1)): raise x
// reg_w(reg_cell(0)): raise y

u32 name_of(u32 w) {
    return ((w << 16) & 0xE0000000u) | ((w & 0x0FFFu) << 1);
}

u32 copy_a(void) {
    return mem_r32(gt_at(GT_plane_map_src, 0));
}
u32 copy_b(void) {
    return mem_r32(gt_at(GT_plane_map_src, 1));
}

// The cell of window block (brow, bcol) in a work copy.
u32 window_block(u32 copy, u32 brow, u32 bcol) {
    return copy + (brow % WINDOW_BLOCKS) * BLOCK_ROW_BYTES +
           (bcol % WINDOW_BLOCKS) * BLOCK_COL_BYTES;
}

// Draws the map block at (map_row, map_col) into window block (brow, bcol).
void draw_map_block(s32 map_row, s32 map_col, u32 brow, u32 bcol) {
    const u32 offset = 2u * static_cast<u32>(map_row * static_cast<s32>(MAP_ROW_BLOCKS) + map_col);
    const u32 up = mem_r16(reg_l(LEVEL_CELL_BLOCKS_A) + offset) & 0xFFFu;
    const u32 lo = mem_r16(reg_l(LEVEL_CELL_BLOCKS_B) + offset) & 0xFFFu;
    const u32 lower = (lo + static_cast<u32>(gv_rd(GV_plane_block_base))) * BLOCK_WORDS;
    G_Plane_DrawBlock(up * BLOCK_WORDS, lower, 0, 0, window_block(copy_a(), brow, bcol),
                      window_block(copy_b(), brow, bcol));
}

void fill_map_part(u32 map, u32 offset, u32 bytes) {
    mem_fill(map + offset, 0, bytes);
}

void build_map(u32 source, u32 map, u32 add, u32 palette) {
    for (u32 i = 0; i < PLANE_CELLS * PLANE_CELLS; i++)
        mem_w32(map + 4 * i, ((mem_r16(source + 2 * i) * 2u + add) | palette));
}

} // namespace

void G_Plane_DrawBlock(u32 upper, u32 lower, u32, u32, u32 pa, u32 pb) {
    const u32 table = reg_l(LEVEL_CELL_BLOCKS_C);
    const u32 offset2 = 2u * static_cast<u32>(gv_rd(GV_plane_cell_base));
    for (u32 i = 0; i < 4; i++) {
        for (u32 j = 0; j < 4; j++) {
            const u32 h = mem_r16(table + 2 * (upper + 4 * i + j));
            const u32 l = mem_r16(table + 2 * (lower + 4 * i + j));
            const u32 cell = i * PLANE_ROW_BYTES + j * 4;
            if (!(h & RAISED) || (l & RAISED)) {
                mem_w32(pb + cell, name_of(h) | NAME_PALETTE_B);
                mem_w32(pa + cell, name_of(l) + offset2);
            } else {
                // A raised upper cell over a flat lower one is drawn in the other plane.
                mem_w32(pa + cell, (name_of(h) & ~NAME_RAISED) | NAME_PALETTE_B);
                mem_w32(pb + cell, name_of(l) + offset2);
            }
        }
    }
}

void G_Plane_DrawStrip(u32 x, u32 y, u32 column, u32 row, u32 kind) {
    const s32 map_col = (static_cast<s32>(x) >> 16) - STRIP_COL_BACK;
    const s32 map_row = (static_cast<s32>(y) >> 16) - STRIP_ROW_BACK;
    if (kind == 2) {
        for (s32 k = 0; k < COLUMN_STRIP_BLOCKS; k++)
            draw_map_block(map_row + k, map_col, row + static_cast<u32>(k), column);
    } else if (kind == 1) {
        const s32 w = port_wide_blocks();
        for (s32 k = 0; k < ROW_STRIP_BLOCKS + 2 * w; k++)
            draw_map_block(map_row, map_col - w + k, row,
                           column - static_cast<u32>(w) + static_cast<u32>(k));
    }
}

void G_Planes_UpdateForCamera(void) {
    gv_wr(GV_plane_strip_col, -1);
    gv_wr(GV_plane_strip_row, -1);
    const s32 old_x = gv_rd(GV_plane_scroll_x), old_y = gv_rd(GV_plane_scroll_y);
    gv_wr(GV_plane_scroll_x_prev, old_x);
    gv_wr(GV_plane_scroll_y_prev, old_y);

    const s32 cam_x = mem_rs16(GT_camera_rec.addr + CAMERA_X),
              cam_y = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const u32 x = static_cast<u32>(cam_x + static_cast<s32>(SCROLL_X_ADD)) << 11;
    const u32 y = static_cast<u32>(cam_y + static_cast<s32>(SCROLL_Y_ADD)) << 11;
    gv_wr(GV_plane_scroll_x, static_cast<s32>(x));
    gv_wr(GV_plane_scroll_y, static_cast<s32>(y));
    const u32 bx = (x >> 16) & 0xF, by = (y >> 16) & 0xF;
    const s32 dx = static_cast<s32>(x - static_cast<u32>(old_x));
    const s32 dy = static_cast<s32>(y - static_cast<u32>(old_y));
    gv_wr(GV_plane_delta_x, dx);
    gv_wr(GV_plane_delta_y, dy);

    constexpr u32 BLOCK = 0x10000;
    if (dy < 0) {
        G_Plane_DrawStrip(x, y, bx, by, 1);
        gv_wr(GV_plane_strip_row, static_cast<s32>(by));
    } else if (dy > 0) {
        const u32 row = (by + 8) & 0xF;
        G_Plane_DrawStrip(x, y + 8 * BLOCK, bx, row, 1);
        gv_wr(GV_plane_strip_row, static_cast<s32>(row));
    }
    const s32 w = port_wide_blocks();
    const u32 uw = static_cast<u32>(w);
    if (dx < 0) {
        const u32 col = (bx - uw) & 0xF;
        G_Plane_DrawStrip(x - uw * BLOCK, y, col, by, 2);
        gv_wr(GV_plane_strip_col, static_cast<s32>(col));
    } else if (dx > 0) {
        const u32 col = (bx + 10 + uw) & 0xF;
        G_Plane_DrawStrip(x + (10 + uw) * BLOCK, y, col, by, 2);
        gv_wr(GV_plane_strip_col, static_cast<s32>(col));
    }

    if (port_planes_refill() != 0) {
        for (s32 k = -w; k <= 10 + w; k++) {
            const u32 uk = static_cast<u32>(k);
            G_Plane_DrawStrip(x + uk * BLOCK, y, (bx + uk) & 0xF, by, 2);
        }
        G_Mem_Copy(BGE_PLANE_A_MAP, copy_a(), PLANE_MAP_BYTES);
        if (gv_rd(GV_map_layout) != MAP_LAYOUT_FINAL)
            G_Mem_Copy(PLANE_B_MAP, copy_b(), PLANE_MAP_BYTES);
    }
}

void G_Plane_RaiseCells(void) {
    port_pel_raise();
    const s32 x = reg_sw(reg_cell(1)), y = reg_sw(reg_cell(0));
    const s32 cam_x = mem_rs16(GT_camera_rec.addr + CAMERA_X),
              cam_y = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    const s32 dx = static_cast<s16>(static_cast<u16>(x - cam_x));
    const s32 dy = static_cast<s16>(static_cast<u16>(y - cam_y));
    const u32 col = static_cast<u32>((dx >> 3) + (gv_rd(GV_plane_scroll_x) >> 14)) & 0x3F;
    const u32 row = static_cast<u32>((dy >> 3) + ((gv_rd(GV_plane_scroll_y) >> 14) & 0x3F)) & 0x3F;
    for (u32 k = 0; k < 9; k++) {
        const u32 cell = row * PLANE_ROW_BYTES + ((col + k) & 0x3F) * 4;
        mem_w32(BGE_PLANE_A_MAP + cell, mem_r32(BGE_PLANE_A_MAP + cell) | NAME_RAISED);
        mem_w32(PLANE_B_MAP + cell, mem_r32(PLANE_B_MAP + cell) | NAME_RAISED);
    }
}

void G_Bg_ApplyBlendLevel(void) {
    const u32 r = static_cast<u32>(gv_rd(GV_blend_level) >> 3) & 0xFF;
    if (gv_rd(GV_map_layout) == MAP_LAYOUT_FINAL) {
        SCL_SetColMixRate(4, r);
        SCL_SetColMixRate(16, 0);
    } else {
        SCL_SetColMixRate(4, 0);
        SCL_SetColMixRate(16, r);
    }
}

void G_Bg_BuildMap(u32 source) {
    build_map(source, THIRD_MAP, 0x2800, 0x600000);
}

void G_Bg_BuildUnderlayMap(u32 source) {
    build_map(source, PLANE_B_MAP, 0x2000, 0x200000);
}

void G_Bg_ClearMaps(void) {
    // Rows 0 to 31 and the right half of row 32.
    constexpr u32 TOP_ROWS = 32 * PLANE_ROW_BYTES;
    constexpr u32 HALF_ROW = PLANE_ROW_BYTES / 2;
    if (gv_rd(GV_map_layout) == MAP_LAYOUT_FINAL) {
        fill_map_part(PLANE_B_MAP, 0, TOP_ROWS);
        fill_map_part(PLANE_B_MAP, TOP_ROWS + HALF_ROW, HALF_ROW);
    }
    fill_map_part(THIRD_MAP, 0, TOP_ROWS);
    fill_map_part(THIRD_MAP, TOP_ROWS + HALF_ROW, HALF_ROW);
}

void G_Planes_BuildInitial(void) {}
