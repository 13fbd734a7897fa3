// Zone 7's kit acts on one game disc: both acts written by the zone kit's disc writer, put onto
// an act disc by tools/mkgamedisc --act, the program run whole on it from "--act=N" into each
// act's play; the program file is found, the set-up lays each act's cells, and the hero standing
// on his start cell is taken by the act's route start entry (from the list the program file's
// long names) to its place and carried along the kit route; the boss act's arena on the same
// disc, its set-up and opening descent; two runs write the same frame-hash files.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/game/flow_rig.h"
#include "tests/game/program/route_disc.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace flow_rig;
using namespace route_disc;

constexpr u32 FRAMES = 1950;

// Each act's route start on the hero's start cell: its list, its entries, its route (outside
// the act's watched and launch routes), its place away from the belts and the launch station;
// the cells its set-up lays, and its layout code.
struct act_case {
    u16 level;
    char letter;
    u32 list;
    u32 entries;
    u16 route;
    s16 x, y;
    u16 layout;
    std::vector<std::pair<u16, u16>> cells;
};
const act_case ACTS[] = {
    {ZK_CY_ACT1,
     'A',
     ZK_CY_ROUTES_1,
     4,
     8,
     1600,
     1700,
     0x7A,
     {{0x6188, 0x4100}, {0x6288, 0x4100}, {0x3E50, 0x6100}, {0x3060, 0x6900}}},
    {ZK_CY_ACT2, 'B', ZK_CY_ROUTES_2, 6, 34, 1800, 1500, 0x7B, {{0x3F86, 0x5D00}}},
};

// Both acts' tables in one image, the same for either act, so that the longs they share name
// the same records on the disc.
void act_image(u16 level) {
    zk_reset();
    wk_map_fill(0x0400);
    zk_prepare(level, 0, 0);
    gv_wr(GV_player_path_block_ptr, WK_PLR_PATHS);
    zk_cy_tables();
    for (const act_case &c : ACTS) {
        zk_cy_routes(c.list,
                     {{start_cell(c.level), static_cast<u16>(c.x), static_cast<u16>(c.y), c.route}},
                     c.entries);
        zk_cw_path(c.route, ROUTE_FRAMES, ROUTE_DX, 0);
    }
}

// The boss act's arena; it carries no longs of its own (the act's pointer routines fill them).
void boss_image(void) {
    zk_reset();
    zk_cyb_arena(2);
}

class ClockyardDisc : public ActDiscRig {
  protected:
    static void SetUpTestSuite() {
        make_act_disc("zk_cy_disc", [](const std::string &act) {
            const std::vector<u32> longs = zk_disc_longs(7);
            int ok = 1;
            for (const act_case &c : ACTS) {
                act_image(c.level);
                ok &= zk_disc_add(act, {7, c.letter, longs});
            }
            boss_image();
            ok &= zk_disc_add(act, {7, 'C', {}});
            return ok && zk_disc_finish(act) ? 1 : 0;
        });
    }
};

TEST_F(ClockyardDisc, BothActsPlayFromTheActOptionWithTheKitsRoutes) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    for (const act_case &c : ACTS) {
        SCOPED_TRACE(c.level);
        const run_result a = act_twice(c.level, c.layout, FRAMES);
        ASSERT_TRUE(a.dumped()) << a.r.err;
        // The set-up's cells (and act 2's birds, all delivered).
        for (const auto &[cell, word] : c.cells)
            EXPECT_EQ(a.r16(GT_height_map.addr + cell), word) << cell;
        if (c.level == ZK_CY_ACT2) {
            EXPECT_EQ(a.r16(GV_birds_delivered.addr), 5u);
        }
        // The act's route start list holds the kit's entry where the program's long puts it;
        // every frame the route start put him at its place and the route carried him 2 a
        // frame along X until it ended.
        expect_route_ran(a, c.level, c.list, c.x, c.y, c.route);
    }
}

// The boss act: the set-up seeds the boss's words, lays its cell and delivers the birds; every
// frame the boss comes down one unit from its seeded height while its opening count runs down
// one from 400, in step.
constexpr u32 BOSS_FRAMES = 2100;
constexpr u32 CYB_X = 0, CYB_HEIGHT = 4, CYB_COUNT = 46, CYB_WORD_90 = 90;
constexpr s16 CYB_HEIGHT_SEED = 0x0390, CYB_COUNT_SEED = 0x0190;

TEST_F(ClockyardDisc, TheBossActPlaysFromTheActOption) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const run_result a = act_twice(ZK_CLOCKYARD_BOSS, 0x7Cu, BOSS_FRAMES);
    ASSERT_TRUE(a.dumped()) << a.r.err;
    constexpr u32 LW = GT_level_work.addr;
    EXPECT_EQ(a.r16(LW + CYB_X), 0x0561u);
    EXPECT_EQ(a.r16(LW + CYB_WORD_90), 0x0258u);
    EXPECT_EQ(a.r16(GT_height_map.addr + 0x2C5A), 0x3D00u);
    EXPECT_EQ(a.r16(GV_birds_delivered.addr), 5u);
    const s16 down = static_cast<s16>(CYB_HEIGHT_SEED - a.rs16(LW + CYB_HEIGHT));
    EXPECT_GT(down, 100) << down;
    EXPECT_EQ(static_cast<s16>(CYB_COUNT_SEED - a.rs16(LW + CYB_COUNT)), down);
    EXPECT_EQ(a.r16(GT_player_rec.addr + PLAYER_REC_HURT), 0u);
}

} // namespace
