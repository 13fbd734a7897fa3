// The hero against the map's walls: crossing from his old cell on 3 x 3-cell fixtures (the
// 8-unit step, corners with one neighbour open, both walls, the rolling bounce, the nudge),
// the diagonal wall cells' push, and a hero at the map's edges.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Packs a 16.16 position from whole units and a 16-bit fraction. The shift is done on u32 so that
// a negative whole keeps its bit pattern: at(159, 0xFFFF) is 0x009FFFFF, one fraction step short
// of 160.
s32 at(s32 whole, s32 frac = 0) {
    return static_cast<s32>((static_cast<u32>(whole) << 16) | static_cast<u32>(frac));
}

// Called after the set-up, just before the frame (answers that a reset would forget).
void (*g_before)(void);

// A neighbour as an offset from cell (4, 4) and its map word. The high byte is the floor in steps
// of 8 units, so 0x0500 is a floor at 40, and a word of 0 is a cell without a floor. An offset of
// {0, 0} replaces the hero's own cell.
struct nb {
    int dx, dy;
    u16 word;
};

// The hero at 16.16 (x, y) in cell (4, 4) of a map of floor 32 with the given neighbours,
// moved this frame by exactly (vx, vy) (a homing dash keeps the velocities as set).
void one_frame(s32 x, s32 y, s16 z, s32 vx, s32 vy, u16 action, u16 facing,
               const std::vector<nb> &cells, u16 ground = 1) {
    // Takes whole units only, so the full 16.16 position is written over it further down. It also
    // comes before the neighbours, which are laid over the map it sets up.
    wk_player(static_cast<s16>(x >> 16), static_cast<s16>(y >> 16), facing);
    for (const nb &n : cells)
        wk_floor(4 + n.dx, 4 + n.dy, static_cast<u8>(n.word >> 8), static_cast<u8>(n.word));
    wk_pw32(PLAYER_REC_X, static_cast<u32>(x));
    wk_pw32(PLAYER_REC_Y, static_cast<u32>(y));
    wk_pw16(PLAYER_REC_Z, static_cast<u16>(z));
    wk_pw16(PLAYER_REC_GROUND, ground);
    wk_pw32(PLAYER_REC_VX, static_cast<u32>(vx));
    wk_pw32(PLAYER_REC_VY, static_cast<u32>(vy));
    wk_pw16(PLAYER_REC_ACTION, action);
    // A rolling hero starts with a charge of 2, so a test can tell when the end of the roll clears
    // it.
    wk_pw16(PLAYER_REC_CHARGE, action == 2 ? 2 : 0);
    wk_pw16(PLAYER_REC_HOMING, 1);
    wk_pw16(PLAYER_REC_HOMING_FRAMES, 100);
    wk_pad(0xFF);
    // Runs after every record write and directly before the update, so nothing in the set-up can
    // undo what it sets.
    if (g_before) g_before();
    G_Player_Update();
}

// The byte offset of a cell in the map: rows of 128 cells, two bytes each. cell(4, 4) is 4 * 256 +
// 4 * 2 = 1032.
u16 cell(int cx, int cy) {
    return static_cast<u16>(cy * 256 + cx * 2);
}

TEST(PlayerWalls, CrossingCellsAndTheirWalls) {
    // Cell 4 covers 128 up to 159 and 0xFFFF fractions on either axis, so these are the furthest
    // positions he can hold without leaving it. A wall on the high side leaves him at HI, one on
    // the low side at LO.
    const s32 HI = at(159, 0xFFFF), LO = at(128);
    struct Case {
        const char *what;
        s32 x, y;
        // Height decides between step and wall: against a floor of 40, a hero at 32 climbs 8 and
        // crosses, while one at 31 would need 9 and is stopped.
        s16 z;
        s32 vx, vy;
        u16 action, facing;
        // From (158, 158) a move of 5 on both axes aims at cell (5, 5). If that one is open he
        // enters it even between two closed side cells. If it is closed he slides into the one
        // open side cell, and only the other axis is stopped.
        std::vector<nb> cells;
        u16 want_cell;
        // Walking into a wall zeroes that axis. Rolling reverses it and takes 0x4000 off its size:
        // 0x30000 comes back as -0x2C000, and exactly 0x4000 leaves 0, which ends the roll. A move
        // of (5, -5) lands on (134, 146) instead of (135, 145), with the velocities untouched.
        s32 want_x, want_y, want_vx, want_vy;
        // A bounce mirrors the facing on the axis that was hit: 0x800 - 0x600 = 0x200 for an X
        // wall, 0x400 - 0x100 = 0x300 for a Y wall. Both together make a half turn, 0x300 to
        // 0x700.
        u16 want_action, want_facing;
    } cases[] = {
        {"a floor 8 above is crossed",
         at(158),
         at(140),
         32,
         0x50000,
         0,
         0,
         0,
         {{1, 0, 0x0500}},
         cell(5, 4),
         at(163),
         at(140),
         0x50000,
         0,
         0,
         0},
        {"9 above is a wall",
         at(158),
         at(140),
         31,
         0x50000,
         0,
         0,
         0,
         {{1, 0, 0x0500}},
         cell(4, 4),
         HI,
         at(140),
         0,
         0,
         0,
         0},
        {"no floor on the low Y side",
         at(140),
         at(130),
         32,
         0,
         -0x50000,
         0,
         0,
         {{0, -1, 0}},
         cell(4, 4),
         at(140),
         LO,
         0,
         0,
         0,
         0},
        {"rolling at 0x4000 stops dead and ends the roll",
         at(159, 0xF000),
         at(140),
         32,
         0x4000,
         0,
         2,
         0x600,
         {{1, 0, 0}},
         cell(4, 4),
         HI,
         at(140),
         0,
         0,
         0,
         0x600},
        {"rolling faster bounces back",
         at(158),
         at(140),
         32,
         0x30000,
         0,
         2,
         0x600,
         {{1, 0, 0}},
         cell(4, 4),
         HI,
         at(140),
         0x4000 - 0x30000,
         0,
         2,
         0x200},
        {"rolling into a Y wall mirrors the other way",
         at(140),
         at(130),
         32,
         0,
         -0x30000,
         2,
         0x100,
         {{0, -1, 0}},
         cell(4, 4),
         at(140),
         LO,
         0,
         -0x4000 + 0x30000,
         2,
         0x300},
        {"corner: only the cell beside in Y is open",
         at(158),
         at(158),
         32,
         0x50000,
         0x50000,
         0,
         0,
         {{1, 1, 0}, {1, 0, 0}},
         cell(4, 5),
         HI,
         at(163),
         0,
         0x50000,
         0,
         0},
        {"corner: only the cell beside in X is open",
         at(158),
         at(158),
         32,
         0x50000,
         0x50000,
         0,
         0,
         {{1, 1, 0}, {0, 1, 0}},
         cell(5, 4),
         at(163),
         HI,
         0x50000,
         0,
         0,
         0},
        {"corner: the diagonal cell is open",
         at(158),
         at(158),
         32,
         0x50000,
         0x50000,
         0,
         0,
         {{1, 0, 0}, {0, 1, 0}},
         cell(5, 5),
         at(163),
         at(163),
         0x50000,
         0x50000,
         0,
         0},
        {"corner: both walls",
         at(158),
         at(158),
         32,
         0x50000,
         0x50000,
         0,
         0,
         {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
         cell(4, 4),
         HI,
         HI,
         0,
         0,
         0,
         0},
        {"corner: both walls rolling",
         at(130),
         at(130),
         32,
         -0x50000,
         -0x50000,
         2,
         0x300,
         {{-1, -1, 0}, {-1, 0, 0}, {0, -1, 0}},
         cell(4, 4),
         LO,
         LO,
         0x4C000,
         0x4C000,
         2,
         0x700},
        {"a move of 10 across the screen is shortened by one",
         at(130),
         at(150),
         32,
         0x50000,
         -0x50000,
         0,
         0,
         {},
         cell(4, 4),
         at(134),
         at(146),
         0x50000,
         -0x50000,
         0,
         0},
        {"8 is not",
         at(130),
         at(150),
         32,
         0x40000,
         -0x40000,
         0,
         0,
         {},
         cell(4, 4),
         at(134),
         at(146),
         0x40000,
         -0x40000,
         0,
         0},
    };
    for (const Case &c : cases) {
        one_frame(c.x, c.y, c.z, c.vx, c.vy, c.action, c.facing, c.cells);
        EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), c.want_cell) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_X), c.want_x) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_Y), c.want_y) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), c.want_vx) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VY), c.want_vy) << c.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), c.want_action) << c.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), c.want_facing) << c.what;
        // Holds only for the roll that stops dead; its charge was set to 2 before the frame, so 0
        // shows it was cleared.
        if (c.want_action == 0 && c.action == 2) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 0u) << c.what;
        }
    }
}

// With all three cells around the corner closed he stays in his old cell, and the floor height is
// then taken from that cell's corner field rather than from its plain floor of 32.
TEST(PlayerWalls, BothWallsStandHimOnTheOldCellsCorner) {
    // Old cell 0x04 | corner field of (high X, high Y) = 2: 32 + 16 - 8 = 40.
    one_frame(at(158), at(158), 32, 0x50000, 0x50000, 0, 0,
              {{0, 0, 0x0408}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(wk_prs16(PLAYER_REC_FLOOR_Z), 40);
    EXPECT_EQ(wk_prs16(PLAYER_REC_Z), 40); // 8 below it: stepped up onto it
}

// With the hook answering 1 the wall still holds his position at the cell's edge, but the X
// velocity of 0x50000 is not zeroed as it is in the plain wall cases.
TEST(PlayerWalls, WallSlideHookKeepsTheVelocity) {
    // Set through g_before because an answer given ahead of one_frame would not outlive its
    // set-up.
    g_before = [] { port_calls_set_answer_for_test("port_rp_wall_slide", 1); };
    one_frame(at(158), at(140), 31, 0x50000, 0x1000, 0, 0, {{1, 0, 0}});
    // Must be cleared, or the later tests' frames would run with the hook as well.
    g_before = nullptr;
    EXPECT_EQ(wk_prs32(PLAYER_REC_X), at(159, 0xFFFF));
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x50000);
    port_calls_reset_for_test();
}

TEST(PlayerWalls, DiagonalCellsPushOutByHalfThePenetrationPlusOne) {
    struct Case {
        const char *what;
        std::vector<nb> cells;
        // X moves by half the signed penetration plus one fraction step: 8 inside gives 0x40000 +
        // 1, and 13 inside on the opposite side gives -0x68000 + 1. For 0xD5 and 0x5D Y moves by
        // the same amount; for 0x57 and 0x75 it moves by the exact negative.
        s32 x, y, vx, want_x, want_y;
    } cases[] = {
        // Old cell 0xD5: the wall x + y = 128 + 128 + 32; at 140 + 140 he is 8 inside.
        {"0xD5 in the old cell",
         {{0, 0, 0x04D5}},
         at(140),
         at(140),
         0,
         at(140) + 0x40001,
         at(140) + 0x40001},
        // 0xD5 on the -X side: its wall is x + y = 256, reached once he leaves the old cell.
        {"0xD5 beside on -X",
         {{-1, 0, 0x04D5}},
         at(129),
         at(130),
         -0x40000,
         at(125) + 0x8001,
         at(130) + 0x8001},
        {"0x5D in the old cell",
         {{0, 0, 0x045D}},
         at(150),
         at(150),
         0,
         at(150) - 0x68000 + 1,
         at(150) - 0x68000 + 1},
        // Small pushes across the screen, so the one-unit nudge stays out of it.
        {"0x57 in the old cell",
         {{0, 0, 0x0457}},
         at(130),
         at(136),
         0,
         at(130) + 0x30001,
         at(136) - 0x30001},
        {"0x75 in the old cell",
         {{0, 0, 0x0475}},
         at(136),
         at(130),
         0,
         at(136) - 0x30000 + 1,
         at(130) + 0x30000 - 1},
    };
    for (const Case &c : cases) {
        one_frame(c.x, c.y, 100, c.vx, 0, 0, 0, c.cells, 0); // high above any floor
        EXPECT_EQ(wk_prs32(PLAYER_REC_X), c.want_x) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_Y), c.want_y) << c.what;
    }
    // The velocity: rolling turns it along the wall, walking keeps only its part along it.
    one_frame(at(140), at(140), 32, 0x20000, 0x10000, 2, 0x100, {{0, 0, 0x04D5}}, 0);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), -0x10000);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), -0x20000);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x100u);
    // The other diagonal only swaps the velocities, (2, 1) to (1, 2). Facing 0x100 meets this wall
    // head on and is turned by half, to 0x500.
    one_frame(at(140), at(130), 32, 0x20000, 0x10000, 2, 0x100, {{0, 0, 0x0475}}, 0);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x10000);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), 0x20000);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x500u);
    one_frame(at(140), at(140), 32, 0x20000, 0, 0, 0, {{0, 0, 0x04D5}}, 0);
    // Projection onto the wall in fixed point, with 181 / 256 standing for 1 / sqrt(2) and 0x2000
    // being 0x20000 >> 4. s is -5792 and d is -65522, so he leaves with (65522, -65522), slightly
    // under the exact 0x10000 because 181 is rounded down.
    const s32 s = static_cast<s16>((0 - 181 * 0x2000) >> 8), d = (s * 181) >> 4;
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), -d);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), d);
}

// The map is 128 cells of 32 units, 4096 a side. From 2 a move of -5 would reach -3 and is held at
// 0; from 4093 a move of 5 would reach 4098 and is held at 4095 and 0xFFFF fractions.
TEST(PlayerWalls, AtTheMapsEdgesTheOutsideIsAWall) {
    struct Case {
        s16 x, y;
        s32 vx;
        s32 want_x;
    } cases[] = {
        {2, 10, -0x50000, 0},
        {2, 4080, -0x50000, 0},
        {4093, 10, 0x50000, (4095 << 16) | 0xFFFF},
        {4093, 4080, 0x50000, (4095 << 16) | 0xFFFF},
    };
    for (const Case &c : cases) {
        wk_player(c.x, c.y);
        // Beyond the first and last column the neighbours are the next and previous rows'
        // cells or outside the map: make the rows' far ends walls.
        for (u32 cy = 0; cy < 128; cy++) {
            // Cell 127 of row 0 sits at offset 254, and two bytes on is cell 0 of row 1. That is
            // why both columns are cleared in every row.
            wk_floor(0, cy, 0, 0);
            wk_floor(127, cy, 0, 0);
        }
        // The loop has just removed the floor under the hero as well, so his own cell gets its
        // floor of 32 back.
        wk_floor(static_cast<u32>(c.x) >> 5, static_cast<u32>(c.y) >> 5, 4, 0);
        wk_pw32(PLAYER_REC_VX, static_cast<u32>(c.vx));
        wk_pw16(PLAYER_REC_HOMING, 1);
        wk_pw16(PLAYER_REC_HOMING_FRAMES, 100);
        wk_pad(0xFF);
        G_Player_Update();
        EXPECT_EQ(wk_prs32(PLAYER_REC_X), c.want_x) << c.x << "," << c.y;
        // The same offset as cell(), from units: 4093 & 0xFFE0 is 4064, and 4064 >> 4 is 254, or
        // 127 * 2.
        EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), ((static_cast<u32>(c.x) & 0xFFE0) >> 4) +
                                                ((static_cast<u32>(c.y) & 0xFFE0) << 3));
    }
}

} // namespace
