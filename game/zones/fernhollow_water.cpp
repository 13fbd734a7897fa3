// Zone 1's animated water: the splashes under it, the first act's cascade, the wave mesh built
// and shaded once a frame and stamped at every water patch, then the bridges' planks. Also the
// distorted-sprite commands and gouraud tables all the zone-1 passes share.
#include "game/zones/zones.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/fernhollow_local.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "video/spe.h"

namespace {

constexpr u32 SHADE_POINTS = 98;
constexpr u32 GOURAUD_HALF = 0x4000;                  // bytes: 0x800 tables of 8
constexpr u32 GOURAUD_A = 0x8000, GOURAUD_B = 0xC000; // SPE VRAM offsets of the halves
// Added to the running table count to give a command's table number. Numbers step in units of one
// 8-byte table, so 0x1000 * 8 = 0x8000, the start of half A; a table in half B needs a count of
// 0x800 or more.
constexpr u16 GRDA_BASE = 0x1000;
constexpr u16 PMOD_MESH = 0x09A8, PMOD_MESH_SHADED = 0x09AC;
constexpr u16 WATER_TEXTURE = 0x6000, QUAD_SIZE = 0x0420;

u32 mesh_point(u32 i, u32 j) {
    return GT_water_mesh.addr + FH_MESH_POINT * (FH_MESH_COLS * i + j);
}
// Read as signed, because the mesh runs left of its own origin: row 0, column 3 lies at X 64 - 96
// = -32.
s32 mx(u32 a) {
    return mem_rs16(a + FH_MESH_X);
}
s32 my(u32 a) {
    return mem_rs16(a + FH_MESH_Y);
}
s32 mh(u32 a) {
    return mem_rs16(a + FH_MESH_H);
}

void write_corners(u32 cmd, const fh_quad &q) {
    const u32 off[4][2] = {{SPE_OFF_XA, SPE_OFF_YA},
                           {SPE_OFF_XB, SPE_OFF_YB},
                           {SPE_OFF_XC, SPE_OFF_YC},
                           {SPE_OFF_XD, SPE_OFF_YD}};
    for (u32 k = 0; k < 4; k++) {
        mem_w16(cmd + off[k][0], static_cast<u16>(q.x[k]));
        mem_w16(cmd + off[k][1], static_cast<u16>(q.y[k]));
    }
}

// This frame's half of the gouraud area (the frame step picks it by the frame counter).
u32 half_start(void) {
    return (gv_rd(GV_screen_frames) & 1) ? GOURAUD_B : GOURAUD_A;
}

// Tests for room for one more 8-byte table without reserving it. In half A the last one that
// passes starts at 0xBFF8, since 0xBFF8 + 8 is exactly the half's end.
int table_fits(void) {
    const u32 at = gv_rd(GV_gouraud_ptr) - gv_rd(GV_spe_vram);
    const u32 lo = half_start();
    // Unlike the console, the tables are kept inside this frame's half: past half B they
    // would run into the tile image at SPE VRAM 0x10000.
    if (at >= lo && at + 8 <= lo + GOURAUD_HALF) return 1;
    v3d_warn_once("gouraud-full", "game: zone 1's gouraud tables fill their half; "
                                  "shaded polygons are dropped");
    return 0;
}

// Three rows of six quads, each quad 32 to the right of the last and 16 higher. A row's left edge
// spans f - 79 to f - 16 and the next row starts 64 lower, at f - 15, so the rows join without a
// gap. The 8 * r term flattens the bottom edge row by row: it climbs 16 in row 0 and is level in
// row 2.
void cascade(s32 sx, s32 sy) {
    const u16 srca = static_cast<u16>(WATER_TEXTURE + 16 * (gv_rd(GV_water_frame) & 31));
    for (s32 r = 0; r < 3; r++)
        for (s32 n = 0; n < 6; n++) {
            const s32 x = 4608 - sx + 32 * n;
            const s32 f = 2423 - sy + 64 * r + 96 - 16 * n;
            // The cast turns a negative f into a huge number, so one comparison rejects quads on
            // both sides of the range 0 to 318.
            if (!fh_fits(x, port_wide_extra(), 23, 412) || static_cast<u32>(f) > 318u) continue;
            const fh_quad q = {{x + 32, x, x, x + 32}, {f - 32 + 8 * r, f - 16, f - 79, f - 95}};
            fh_distorted(PMOD_MESH, 0, srca, QUAD_SIZE, q);
        }
}

// Advances both wave phases, then rebuilds the points from them. Neighbouring rows read the swell
// table 8 entries apart and the row phase gains 1 a call, so a crest passes from row i + 1 to row
// i in 8 calls; the column phase gains 2, so the sine needs 4 calls per column. The phases are
// stored unmasked, as the & 63 at the lookup does the wrapping.
void build_mesh(void) {
    const u32 row = gv_rd(GV_wave_phase_row) + 1, col = gv_rd(GV_wave_phase_col) + 2;
    gv_wr(GV_wave_phase_row, row);
    gv_wr(GV_wave_phase_col, col);
    for (u32 i = 0; i < FH_MESH_ROWS; i++)
        for (u32 j = 0; j < FH_MESH_COLS; j++) {
            const u32 a = mesh_point(i, j);
            const s16 swell = mem_rs16(gt_at(GT_water_swell, (row + 8 * i) & 63));
            const s16 sine = mem_rs16(gt_at(GT_water_sine, (col + 8 * j) & 63));
            // Diamond projection of the grid: a row step goes 32 right and 16 down, a column step
            // 32 left and 16 down. Point (0,0) is at 64, -40 and point (1,1) straight below it at
            // 64, -8.
            mem_w16(a + FH_MESH_X, static_cast<u16>(64 + 32 * i - 32 * j));
            mem_w16(a + FH_MESH_Y, static_cast<u16>(-40 + 16 * static_cast<s32>(i + j)));
            mem_w16(a + FH_MESH_H, static_cast<u16>(swell - (sine >> 7)));
            // The same point on an unprojected square grid, which fh_patch_row uses for kind 1.
            mem_w16(a + FH_LATTICE, static_cast<u16>(32 * j));
            mem_w16(a + FH_LATTICE + 2, static_cast<u16>(32 * i));
        }
}

s32 clamp15(s32 v) {
    return v < 0 ? 0 : v > 15 ? 15 : v;
}

// Needs this frame's heights, so it runs after build_mesh. Two height differences are centred on 8
// and clamped to 0..15 to index a 16 by 16 shade table: level water gives 8 and 8, entry 136, and
// steep slopes stop at the table's edge instead of reading outside it.
void shade_mesh(void) {
    // The 98 records run on past the mesh; their heights are read as they lie.
    for (u32 k = 0; k < SHADE_POINTS; k++) {
        const u32 a = GT_water_mesh.addr + FH_MESH_POINT * k;
        const s32 h0 = mh(a), h1 = mh(a + FH_MESH_POINT), h8 = mh(a + 8 * FH_MESH_POINT);
        const s32 ga = clamp15(h1 + 8 - h8), gb = clamp15(h1 + 8 - h0);
        u32 s = mem_r8(GT_water_shade.addr + static_cast<u32>(16 * ga + gb));
        if (s > 31) s = 31;
        // Multiplying by 0x421 copies the shade into three 5-bit fields, a grey, and 0x8000 sets
        // the top bit. Shade 16 becomes 0xC210. A shade above 31 would spill into the next field,
        // hence the limit before it.
        mem_w16(a + FH_MESH_COLOUR, static_cast<u16>(0x8000u | (s * 0x421u)));
    }
}

} // namespace

s32 fh_view_x(void) {
    return gv_rd(GV_plane_scroll_x) >> 11;
}
s32 fh_view_y(void) {
    return gv_rd(GV_plane_scroll_y) >> 11;
}

// Returns the new command's address, or 0 when the list is full, so callers must test it before
// writing more fields. With FH_NO_COLOUR the colour word is not written at all; a colour of 0 is.
u32 fh_distorted(u16 draw_mode, u32 colour, u16 texture, u16 size, const fh_quad &q) {
    const u32 cmd = spe_list_append();
    if (!cmd) {
        v3d_warn_once("fh-list-full", "game: the command list is full for zone 1's passes");
        return 0;
    }
    mem_w16(cmd + SPE_OFF_CTRL, FH_CTRL_DISTORTED);
    mem_w16(cmd + SPE_OFF_LINK, 0);
    mem_w16(cmd + SPE_OFF_PMOD, draw_mode);
    if (colour != FH_NO_COLOUR) mem_w16(cmd + SPE_OFF_COLR, static_cast<u16>(colour));
    mem_w16(cmd + SPE_OFF_SRCA, texture);
    mem_w16(cmd + SPE_OFF_SIZE, size);
    write_corners(cmd, q);
    return cmd;
}

int fh_gouraud_table(const u16 colours[4]) {
    if (!table_fits()) return 0;
    const u32 at = gv_rd(GV_gouraud_ptr);
    for (u32 k = 0; k < 4; k++) mem_w16(at + 2 * k, colours[k]);
    // Pointer and count must move together: the count is what fh_shaded turns into the table
    // number, the pointer is where the colours really go.
    gv_wr(GV_gouraud_ptr, at + 8);
    gv_wr(GV_gouraud_count, gv_rd(GV_gouraud_count) + 1);
    return 1;
}

u32 fh_shaded(u16 draw_mode, u16 texture, u16 size, const fh_quad &q, const u16 colours[4]) {
    // Room for the table is tested before a command is appended, so no command is left without its
    // colours. The table is written last, so a full command list uses up no table.
    if (!table_fits()) return 0;
    const u32 cmd = fh_distorted(draw_mode, FH_NO_COLOUR, texture, size, q);
    if (!cmd) return 0;
    // Takes the count before fh_gouraud_table raises it. With a count of 5 the word is 0x1005, and
    // 0x1005 * 8 = 0x8028 is the sixth table of half A.
    mem_w16(cmd + SPE_OFF_GRDA, static_cast<u16>(gv_rd(GV_gouraud_count) + GRDA_BASE));
    fh_gouraud_table(colours);
    return cmd;
}

// Stamps six quads from one strip of the mesh, between row and row + 1, at the record's position
// in the view. The last mesh row is refused because the lower corners would lie past the mesh.
// Kind 1 uses the square grid, kinds 3 to 5 mirror X, and kinds 2 and 5 keep the lower edge still;
// the other corners still move with the wave.
void fh_patch_row(u32 record, s32 sx, s32 sy, int every_table) {
    const s32 x0 = mem_rs16(record + FH_PATCH_X) - sx;
    const s32 y0 = mem_rs16(record + FH_PATCH_Y) - sy;
    const u32 row = mem_r16(record + FH_PATCH_ROW);
    const u16 kind = mem_r16(record + FH_PATCH_KIND);
    if (kind > 5 || row >= FH_MESH_ROWS - 1) return;
    const u16 srca = static_cast<u16>(WATER_TEXTURE + 8 * (gv_rd(GV_water_frame) >> 1));
    const bool mirrored = kind == 3 || kind == 4 || kind == 5;
    const bool flat = kind == 1;
    const bool no_height_ab = kind == 2 || kind == 5;
    for (u32 n = 0; n < 6; n++) {
        // Corners in command order A = Q1, B = Q, C = P, D = P1.
        const u32 pts[4] = {mesh_point(row + 1, n + 1), mesh_point(row + 1, n), mesh_point(row, n),
                            mesh_point(row, n + 1)};
        fh_quad q;
        for (u32 k = 0; k < 4; k++) {
            const u32 a = pts[k];
            const s32 hx = flat ? mem_rs16(a + FH_LATTICE) : mx(a);
            const s32 vy = flat ? mem_rs16(a + FH_LATTICE + 2) : my(a);
            const bool c = k == 2;
            // Corners other than C sit one pixel left of their mesh point, mirrored or not. With
            // x0 = 100 and hx = 64, C lands on 164 and the others on 163; mirrored, 292 and 291.
            q.x[k] = mirrored ? x0 + (c ? 256 : 255) - hx : x0 + hx - (c ? 0 : 1);
            q.y[k] = y0 + vy - ((no_height_ab && k < 2) ? 0 : mh(a));
        }
        // The view test uses corner C's Y without the wave height, so a quad at the border does
        // not come and go with the swell. The unsigned test below accepts tops from -31 to 255.
        const s32 top = y0 + (flat ? mem_rs16(pts[2] + FH_LATTICE + 2) : my(pts[2]));
        const u16 colours[4] = {mem_r16(pts[0] + FH_MESH_COLOUR), mem_r16(pts[1] + FH_MESH_COLOUR),
                                mem_r16(pts[2] + FH_MESH_COLOUR), mem_r16(pts[3] + FH_MESH_COLOUR)};
        const bool seen =
            fh_fits(q.x[2], port_wide_extra(), 31, 382) && static_cast<u32>(top + 31) <= 286u;
        if (seen)
            fh_shaded(PMOD_MESH_SHADED, srca, QUAD_SIZE, q, colours);
        else if (every_table)
            fh_gouraud_table(colours);
    }
}

void G_Kor_DrawFernhollowWater(void) {
    // Counted before the layout test, so the frame number and the splashes run in other layouts
    // too, while the wave phases advance only in the two water layouts.
    gv_wr(GV_water_frame, (gv_rd(GV_water_frame) + 1) & 63);
    const s32 sx = fh_view_x(), sy = fh_view_y();
    G_Weather_UpdateSplashes();
    const u16 layout = gv_rd(GV_map_layout);
    if (layout != FH_LAYOUT_1A && layout != FH_LAYOUT_1B) return;
    if (layout == FH_LAYOUT_1A) cascade(sx, sy);
    // Mesh, then shades, then patches: shading reads the new heights, and the patches read
    // positions, heights and colours.
    build_mesh();
    shade_mesh();
    const gtab &patches = layout == FH_LAYOUT_1A ? GT_water_patches_1a : GT_water_patches_1b;
    for (u32 r = 0; r < patches.count; r++) {
        const u32 rec = gt_at(patches, r);
        const u16 kind = mem_r16(rec + FH_PATCH_KIND);
        if (kind == 4 || kind == 5) continue; // the scenery pass's
        fh_patch_row(rec, sx, sy, 0);
    }
    if (layout == FH_LAYOUT_1A) fh_bridges_draw(sx, sy);
}
