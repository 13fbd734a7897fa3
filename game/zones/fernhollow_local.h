// Zone 1 (Fernhollow): the acts' level_work words, fixed slots, cells and table-block longs
// shared by the set-up scripts, the per-frame scripts, the launcher and the effects; and what
// its drawing passes share (the water surface, its scenery, the bridges and the level effects):
// their records, the view test and the distorted-sprite commands with their gouraud tables.
#pragma once

#include "game/zones/zones_local.h"

// fernhollow_ptrs (8 longs at 0x06089A40).
inline constexpr u32 FH_PTR_BOSS_SCRIPT = 0;
inline constexpr u32 FH_PTR_BOUNCE_SPEEDS = 1;
inline constexpr u32 FH_PTR_BOUNCE_DIRS = 2;
inline constexpr u32 FH_PTR_TRANSFER_1A = 3; // act 1's two hand-over records
inline constexpr u32 FH_PTR_TRANSFER_1B = 4;
inline constexpr u32 FH_PTR_TRANSFER_2A = 5; // act 2's
inline constexpr u32 FH_PTR_TRANSFER_2B = 6;
inline constexpr u32 FH_PTR_SLOT0_ANIM = 7;
inline constexpr u32 fh_ptr(u32 index) {
    return gt_at(GT_fernhollow_ptrs, index);
}
static_assert(fh_ptr(FH_PTR_TRANSFER_1A) == 0x06089A4Cu);
static_assert(fh_ptr(FH_PTR_SLOT0_ANIM) == 0x06089A5Cu);

// Set-up art: 256 longs to these video words.
inline constexpr u32 FH_ART_LONGS = 0x100;
inline constexpr u16 FH_ART_DEST_1 = 0x1100;
inline constexpr u16 FH_ART_DEST_2 = 0x1300;
inline constexpr u16 FH_ART_DEST_BOSS = 0x03A0;

// Act 1's level_work words.
inline constexpr u32 FH1_DEBRIS = 0x00;   // pieces still to throw
inline constexpr u32 FH1_LAUNCHER = 0x02; // ride launcher state
inline constexpr u32 FH1_ART_OFFSET = 0x04;
inline constexpr u32 FH1_DOOR = 0x08; // flag: the door is open
// Act 2's.
inline constexpr u32 FH2_LAUNCHER = 0x0A;
inline constexpr u32 FH2_DEBRIS = 0x0E;
inline constexpr u32 FH2_WALL_WHICH = 0x10; // 1 the first wall broke last, 0 the second
inline constexpr u32 FH2_WARP = 0x12;       // warp frames left
inline constexpr u32 FH2_ART_OFFSET = 0x14;
inline constexpr u32 FH2_DOOR = 0x16;
// Both acts: the water splash.
inline constexpr u32 FH_SPLASH_T = 0x18;
inline constexpr u32 FH_SPLASH_X = 0x1A;
inline constexpr u32 FH_SPLASH_Y = 0x1C;

// act_flags bits.
inline constexpr u8 FH1_FLAG_ITEM_A = 1; // slot 61's item was taken out
inline constexpr u8 FH1_FLAG_ITEM_B = 2; // slot 62's
inline constexpr u8 FH2_FLAG_WALL_B = 1; // the second breakable wall was broken

// Fixed slots.
inline constexpr u32 FH1_SLOT_GOAL = 32;
inline constexpr u32 FH1_SLOT_WALL = 36;
inline constexpr u32 FH1_SLOT_SWITCH = 37;
inline constexpr u32 FH1_SLOT_DOOR_A = 41;
inline constexpr u32 FH1_SLOT_DOOR_B = 42;
inline constexpr u32 FH1_SLOT_ITEM_A = 61;
inline constexpr u32 FH1_SLOT_ITEM_B = 62;
inline constexpr u32 FH2_SLOT_CHAIN_1 = 10;
inline constexpr u32 FH2_SLOT_GOAL_A = 15;
inline constexpr u32 FH2_SLOT_GOAL_B = 24;
inline constexpr u32 FH2_SLOT_WALL_A = 26;
inline constexpr u32 FH2_SLOT_WALL_B = 27;
inline constexpr u32 FH2_SLOT_CHAIN_2 = 28;
inline constexpr u32 FH2_SLOT_CHAIN_3 = 33;
inline constexpr u32 FH2_SLOT_DOOR = 47;

// The ride launcher's input cells.
// reg_cell(2): the state word's address
// reg_w(reg_cell_b(14)): the launcher's cell K
// reg_w(reg_cell_b(18)): player cell
// reg_w(reg_cell_b(2)): catch height H
// reg_cell_b(3): launch vertical speed
// reg_cell_b(9): launch Y speed
// reg_cell_b(6): hmap ptr

// --- The drawing passes -------------------------------------------------------------------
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
