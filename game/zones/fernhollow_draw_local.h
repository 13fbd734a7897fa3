// What the zone-1 drawing passes share (the water surface, its scenery, the bridges and the
// level effects): their records, the view test and the distorted-sprite commands with their
// gouraud tables.
#pragma once

#include "game/records/gvars.h"
#include "host/types.h"

// Water patch records: {X, Y, mesh row, kind}.
inline constexpr u32 FH_PATCH_X = 0, FH_PATCH_Y = 2, FH_PATCH_ROW = 4, FH_PATCH_KIND = 6;
inline constexpr u32 FH_PATCH_SIZE = 8;
// Mesh points: {x, y, height, colour}, 9 rows of 8; the flat lattice {v, u} lies 0x290 bytes
// after each point.
inline constexpr u32 FH_MESH_X = 0, FH_MESH_Y = 2, FH_MESH_H = 4, FH_MESH_COLOUR = 6;
inline constexpr u32 FH_MESH_ROWS = 9, FH_MESH_COLS = 8, FH_MESH_POINT = 8;
inline constexpr u32 FH_LATTICE = 0x290;
// Bridge points: {x, y, unused, back sag, front sag}.
inline constexpr u32 FH_BPT_X = 0, FH_BPT_Y = 2, FH_BPT_BACK = 6, FH_BPT_FRONT = 8;
inline constexpr u32 FH_BRIDGE_POINTS = 9;

inline constexpr u16 FH_LAYOUT_1A = 0x1A, FH_LAYOUT_1B = 0x1B, FH_LAYOUT_2B = 0x2B;
inline constexpr u16 FH_CTRL_NORMAL = 0x0C00, FH_CTRL_DISTORTED = 0x0C02;

// The four corners of a command, in vertex order A, B, C, D.
struct fh_quad {
    s32 x[4], y[4];
};

// The unsigned view test of these passes: v + e + slack <= limit + 2e (e the wide margin).
inline bool fh_fits(s32 v, s32 e, s32 slack, s32 limit) {
    return static_cast<u32>(v + e + slack) <= static_cast<u32>(limit + 2 * e);
}
// The plane position of the view's top-left dot: plane_scroll >> 11.
s32 fh_view_x(void);
s32 fh_view_y(void);

// A distorted sprite (control 0x0C02) with its four corners; colour written unless it is
// FH_NO_COLOUR. 0 when the list is full.
inline constexpr u32 FH_NO_COLOUR = 0x10000u;
u32 fh_distorted(u16 draw_mode, u32 colour, u16 texture, u16 size, const fh_quad &q);
// A shaded distorted sprite: the command with grda = gouraud_count + 0x1000 (colour word not
// written), then its table of four colours. Dropped (0) when the list is full or the table
// does not fit in this frame's half of the gouraud area.
u32 fh_shaded(u16 draw_mode, u16 texture, u16 size, const fh_quad &q, const u16 colours[4]);
// Writes one gouraud table at gouraud_ptr and counts it; 0 (nothing written) when it does not
// fit in this frame's half.
int fh_gouraud_table(const u16 colours[4]);

// The bridges' planks, posts and edges (the end of the water pass) and bridge 2's front rail
// (the level effects).
void fh_bridges_draw(s32 sx, s32 sy);
void fh_bridge_front_rail(s32 sx, s32 sy);

// Draws the 6 quads of one water patch record's mesh row (kinds 0 to 5 by the patch rules;
// kinds 4 and 5 are the scenery's); with every_table, a table is written for each position,
// drawn or not (the scenery's way).
void fh_patch_row(u32 record, s32 sx, s32 sy, int every_table);
