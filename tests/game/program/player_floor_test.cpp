// The floor under the hero: the height inside a cell for every shape and position against a
// reference written from the rules, the corner heights of the diagonal crossing, the slope
// push's shape rule, and landing, following the floor and falling.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

u8 rol(u8 s, int n) {
    return static_cast<u8>((s << n) | (s >> (8 - n)));
}

// The floor height of a cell word at (x, y), step by step from the rules.
s16 ref_floor(u16 word, int x, int y) {
    const wk_slope_tables &t = wk_slopes();
    const u8 L = static_cast<u8>(word);
    u8 s;
    int px, py;
    if (wk_player_data().orient[L]) {
        if (x + y <= 31)
            s = L, px = x, py = y;
        else
            s = rol(L, 4), px = 31 - x, py = 31 - y;
    } else if (y >= x) {
        s = rol(L, 6), px = 31 - y, py = x;
    } else {
        s = rol(L, 2), px = y, py = 31 - x;
    }
    const int rec = t.t0[s] / 2;
    const int i1 = (t.t1[rec] + 2 * px) / 2, i2 = (t.t1[rec + 1] + 2 * py) / 2;
    const s16 sum = static_cast<s16>(t.t2[i1] + t.t2[i2]);
    return static_cast<s16>(static_cast<s8>(word >> 8) * 8 + t.t1[rec + 2] + (sum >> 2));
}

// The floor the hero lands on in one still frame over cell (3, 3) at (x, y) inside it: he
// falls onto it from far below (a floor above a falling hero lands him on it).
s16 landed_floor(u16 word, int x, int y) {
    wk_floor(3, 3, static_cast<u8>(word >> 8), static_cast<u8>(word));
    G_Player_InitVars();
    wk_pw16(PLAYER_REC_X, 96 + x);
    wk_pw16(PLAYER_REC_Y, 96 + y);
    wk_pw16(PLAYER_REC_CELL, 3 * 256 + 3 * 2);
    wk_pw16(PLAYER_REC_GROUND, 0);
    wk_pw16(PLAYER_REC_Z, static_cast<u16>(-20000));
    wk_pad(0xFF);
    G_Player_Update();
    return wk_prs16(PLAYER_REC_Z);
}

TEST(PlayerFloor, EveryShapeAndPositionMatchesTheReference) {
    wk_player(100, 100);
    int bad = 0;
    for (u32 L = 0; L < 256; L++) {
        // The four diagonal wall shapes push the hero about inside the cell; their records are
        // those of other shapes too.
        if (L == 0xD5 || L == 0x5D || L == 0x57 || L == 0x75) continue;
        // Heights both sides of zero, so the height byte's sign counts too.
        const u16 word = static_cast<u16>(((L * 37 + 3) & 0xFF) << 8 | L);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                if (landed_floor(word, x, y) == ref_floor(word, x, y)) continue;
                if (bad++ < 8)
                    ADD_FAILURE() << std::hex << "word 0x" << word << std::dec << " at " << x << ","
                                  << y << ": " << landed_floor(word, x, y) << " want "
                                  << ref_floor(word, x, y);
            }
    }
    EXPECT_EQ(bad, 0);
}

TEST(PlayerFloor, TheTwoHalvesOfASplitCellMeetAlongTheDiagonal) {
    wk_player(100, 100);
    // A shape of each split: the heights on both sides of the diagonal follow their halves.
    int seen_split[2] = {0, 0};
    for (u32 L = 0; L < 256; L++) {
        if (L == 0xD5 || L == 0x5D || L == 0x57 || L == 0x75) continue;
        const int flag = wk_player_data().orient[L] != 0;
        seen_split[flag] = 1;
        const u16 word = static_cast<u16>(0x0800 | L);
        if (flag) {
            EXPECT_EQ(landed_floor(word, 10, 21), ref_floor(word, 10, 21));
            EXPECT_EQ(landed_floor(word, 11, 21), ref_floor(word, 11, 21));
        } else {
            EXPECT_EQ(landed_floor(word, 12, 12), ref_floor(word, 12, 12));
            EXPECT_EQ(landed_floor(word, 13, 12), ref_floor(word, 13, 12));
        }
    }
    EXPECT_TRUE(seen_split[0] && seen_split[1]) << "the kit's table has both splits";
}

TEST(PlayerFloor, TheSlopePushTakesShapesWithFourOddCornersAsFlat) {
    int pushed = 0, odd = 0;
    for (u32 L = 0; L < 256; L++) {
        wk_player(100, 100);
        const u16 word = static_cast<u16>(0x0400 | L);
        wk_floor(3, 3, 4, static_cast<u8>(L));
        wk_pw16(PLAYER_REC_Z, static_cast<u16>(ref_floor(word, 4, 4)));
        wk_pw16(PLAYER_REC_X, 100);
        wk_pw16(PLAYER_REC_Y, 100);
        wk_pad(0xFF);
        G_Player_Update();
        // The reference push: the record of the chosen half's shape, turned with it.
        u8 s = static_cast<u8>(L);
        if ((s & 0x55) == 0x55) s = 0;
        const std::vector<s16> &push = wk_player_data().push;
        auto rec = [&](u8 shape) { return wk_slopes().t0[shape] / 2; };
        s32 px, py;
        if (wk_player_data().orient[s]) { // x + y = 8: the unturned half
            px = push[rec(s)], py = push[rec(s) + 1];
        } else { // x = y: turned right by 2 bits
            const int r = rec(rol(s, 6));
            px = push[r + 1], py = -push[r];
        }
        const bool small = std::abs(px) <= 0xFFF && std::abs(py) <= 0xFFF;
        const s32 want_x = small ? 0 : px + (px >> 2), want_y = small ? 0 : py + (py >> 2);
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), want_x) << std::hex << L;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VY), want_y) << std::hex << L;
        pushed += want_x != 0 || want_y != 0;
        odd += (L & 0x55) == 0x55;
    }
    EXPECT_GT(pushed, 20);
    EXPECT_EQ(odd, 16);
}

TEST(PlayerFloor, CornerHeightsOfTheDiagonalCrossing) {
    // A hero stopped by both walls of a corner stands on the old cell's corner height
    // H x 8 + f x 8 - 8: the field of the corner he ran into.
    struct Case {
        u8 pad;  // the direction he runs
        u8 high; // the old cell's height byte
        u8 shape;
        s16 want;
    } cases[] = {
        {0xFA, 10, 0xC0, 10 * 8 + 3 * 8 - 8}, // up and left: low X, low Y, bits 7-6
        {0xFA, 10, 0x3F, 10 * 8 - 8},
        {0xF5, 10, 0x0C, 10 * 8 + 3 * 8 - 8}, // down and right: bits 3-2
        {0xF5, 0xFF, 0x04, -8 + 8 - 8},
    };
    for (const Case &c : cases) {
        wk_player(112, 112);
        wk_map_fill(0);
        wk_floor(3, 3, c.high, c.shape);
        wk_pw16(PLAYER_REC_Z, 200);
        wk_pw16(PLAYER_REC_GROUND, 0);
        wk_pw32(PLAYER_REC_VZ, 0x70000);
        const s32 v = (c.pad == 0xFA) ? -0x7FFFF : 0x7FFFF;
        for (int f = 0; f < 40; f++) {
            wk_pw32(PLAYER_REC_VX, static_cast<u32>(v));
            wk_pw32(PLAYER_REC_VY, static_cast<u32>(v));
            wk_pw16(PLAYER_REC_HOMING, 1); // keeps the velocities as they are
            wk_pw16(PLAYER_REC_HOMING_FRAMES, 100);
            wk_pad(c.pad);
            G_Player_Update();
        }
        EXPECT_EQ(wk_prs16(PLAYER_REC_Z), c.want) << std::hex << int(c.shape);
        EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), 3 * 256 + 6u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 1u);
    }
}

// The act start's floor height (the start record's place): the cell's shape unrotated, its
// record's first profile offset with x and the second with y.
s16 ref_start_floor(u16 word, int x, int y) {
    const wk_slope_tables &t = wk_slopes();
    const u8 L = static_cast<u8>(word);
    const int rec = t.t0[L] / 2;
    const int a = static_cast<s16>(t.t1[rec] + 2 * x) / 2;
    const int b = static_cast<s16>(t.t1[rec + 1] + 2 * y) / 2;
    const s16 p = static_cast<s16>(static_cast<u16>(t.t2[a] + t.t2[b])) >> 2;
    return static_cast<s16>(p + t.t1[rec + 2] + static_cast<s8>(word >> 8) * 8);
}

// The act start places the hero by its own floor rule, which does not turn the cell's shape;
// his first frame measures the floor as he meets it (the shape turned to the half he stands
// in) and stands him on it when the start left him at most 2 above it, else he walks off from
// rest and lands on it as he falls.
TEST(PlayerFloor, TheFirstFrameStandsTheHeroOnTheTurnedCellsFloor) {
    constexpr u32 START = 0x00202000u; // the section's start record
    wk_player(100, 100);
    int differ = 0, corrected = 0, fell = 0;
    for (u32 L = 0; L < 256; L++) {
        if (L == 0xD5 || L == 0x5D || L == 0x57 || L == 0x75) continue; // diagonal walls
        const u16 word = static_cast<u16>(0x0800 | L);
        wk_floor(3, 3, static_cast<u8>(word >> 8), static_cast<u8>(word));
        for (int y = 1; y < 32; y += 5) {
            for (int x = 2; x < 32; x += 5) {
                SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << word << std::dec
                                                << " at " << x << "," << y);
                G_Player_InitVars();
                mem_w16(START, static_cast<u16>(96 + x));
                mem_w16(START + 2, static_cast<u16>(96 + y));
                mem_w16(START + 4, 0x0700);
                reg_set_l(0x060A809Cu, START);
                G_Level_InitPlayerAndCamera();
                const s16 start = ref_start_floor(word, x, y), h = ref_floor(word, x, y);
                ASSERT_EQ(wk_prs16(PLAYER_REC_Z), start);
                ASSERT_EQ(wk_pr16(PLAYER_REC_CELL), 3 * 256 + 3 * 2);
                differ += start != h;
                wk_pad(0xFF);
                G_Player_Update();
                // A slope may push him a little: the floor where the frame left him.
                ASSERT_EQ(wk_pr16(PLAYER_REC_CELL), 3 * 256 + 3 * 2);
                const s16 here =
                    ref_floor(word, wk_pr16(PLAYER_REC_X) & 31, wk_pr16(PLAYER_REC_Y) & 31);
                if (static_cast<s16>(start - here) <= 2) {
                    ASSERT_EQ(wk_prs16(PLAYER_REC_Z), here);
                    ASSERT_EQ(wk_pr16(PLAYER_REC_GROUND), 1u);
                    corrected += start != h;
                    continue;
                }
                ASSERT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u) << "walks off";
                for (int f = 0; f < 60 && wk_pr16(PLAYER_REC_GROUND) == 0; f++) {
                    wk_pad(0xFF);
                    G_Player_Update();
                }
                ASSERT_EQ(wk_pr16(PLAYER_REC_GROUND), 1u) << "lands";
                ASSERT_EQ(wk_pr16(PLAYER_REC_CELL), 3 * 256 + 3 * 2);
                ASSERT_EQ(wk_prs16(PLAYER_REC_Z),
                          ref_floor(word, wk_pr16(PLAYER_REC_X) & 31, wk_pr16(PLAYER_REC_Y) & 31));
                fell++;
            }
        }
    }
    // The two rules part on the turned cells, both ways.
    EXPECT_GT(differ, 1000);
    EXPECT_GT(corrected, 100);
    EXPECT_GT(fell, 100);
}

int g_landed_calls;
void count_landed(void) {
    g_landed_calls++;
}

TEST(PlayerFloor, LandingFollowingTheFloorAndFalling) {
    struct Case {
        const char *what;
        u16 ground;
        s16 z;
        s32 vz;
        u16 homing;
        s16 want_z;
        u16 want_ground;
        s32 want_vz;
        int want_landed;
    } cases[] = {
        {"2 above stays standing", 1, 34, 0, 0, 32, 1, 0, 0},
        {"3 above walks off", 1, 35, 0, 0, 35, 0, 0, 0},
        {"below the floor standing steps up", 1, 20, 0, 0, 32, 1, 0, 0},
        {"rising through the floor", 0, 20, -0x30000, 0, 32, 0, -0x2C000, 0},
        {"falling onto it", 0, 30, 0x10000, 0, 32, 1, 0, 0},
        {"above it in the air", 0, 60, 0, 0, 59, 0, 0x4000, 0}, // 60 - 0.25
        {"landing ends a homing dash", 0, 30, 0x10000, 1, 32, 1, 0, 1},
    };
    for (const Case &c : cases) {
        wk_player(100, 100);
        g_port_calls.port_homing_landed = count_landed;
        g_landed_calls = 0;
        wk_pw16(PLAYER_REC_GROUND, c.ground);
        wk_pw16(PLAYER_REC_Z, static_cast<u16>(c.z));
        wk_pw32(PLAYER_REC_VZ, static_cast<u32>(c.vz));
        wk_pw16(PLAYER_REC_AIR_READY, 1);
        wk_pw16(PLAYER_REC_HOMING, c.homing);
        wk_pw16(PLAYER_REC_HOMING_FRAMES, c.homing ? 5 : 0);
        wk_pad(0xFF);
        G_Player_Update();
        EXPECT_EQ(wk_prs16(PLAYER_REC_Z), c.want_z) << c.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), c.want_ground) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), c.want_vz) << c.what;
        EXPECT_EQ(g_landed_calls, c.want_landed) << c.what;
        if (c.want_landed) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_HOMING) | wk_pr16(PLAYER_REC_BUSY), 0u);
        }
        if (c.want_ground && !c.ground) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_AIR_READY), 0u) << c.what;
        }
        EXPECT_EQ(wk_prs16(PLAYER_REC_FLOOR_Z), 32) << c.what;
    }
}

} // namespace
