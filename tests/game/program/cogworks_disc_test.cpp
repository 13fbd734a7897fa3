// Zone 6's kit acts on one game disc: both acts written by the zone kit's disc writer, put onto
// an act disc by tools/mkgamedisc --act, the program run whole on it from "--act=N" into each
// act's play; the program file is found, the zone's records reach the lists that the program's
// own longs name in the data file (through a patch of the made file), and the hero standing on
// his start cell is taken by the act's route start entry to its place and carried along the
// kit route; two runs write the same frame-hash files.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/game/flow_rig.h"
#include "tests/game/program/route_disc.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace flow_rig;
using namespace route_disc;

constexpr u16 ACT1 = 4, ACT2 = 5;

// Each act's route start on the hero's start cell: its place, its route and the route's frames
// of (2, 0).
struct act_route {
    u16 level;
    u32 list;
    u32 entries;
    u16 route;
    s16 x, y;
};
constexpr act_route ROUTES[] = {
    {ACT1, ZK_CW_ROUTES_1, 10, 8, 1600, 1700},
    {ACT2, ZK_CW_ROUTES_2, 6, 34, 1800, 1500},
};
// Both acts' tables in one image, the same for either act, so that the longs they share name
// the same records on the disc.
void act_image(u16 level) {
    zk_reset();
    wk_map_fill(0x0400);
    zk_prepare(level, 0, 0);
    gv_wr(GV_player_path_block_ptr, WK_PLR_PATHS);
    zk_cw_tables();
    for (const act_route &r : ROUTES) {
        zk_cw_routes(r.list,
                     {{start_cell(r.level), static_cast<u16>(r.x), static_cast<u16>(r.y), r.route,
                       -200, 300}},
                     r.entries);
        zk_cw_path(r.route, ROUTE_FRAMES, ROUTE_DX, 0);
    }
}

class CogworksDisc : public ActDiscRig {
  protected:
    static void SetUpTestSuite() {
        make_act_disc("zk_cw_disc", [](const std::string &act) {
            const std::vector<u32> longs = zk_disc_longs(6);
            act_image(ACT1);
            int ok = zk_disc_add(act, {6, 'A', longs});
            act_image(ACT2);
            ok &= zk_disc_add(act, {6, 'B', longs});
            return ok && zk_disc_finish(act) ? 1 : 0;
        });
    }
};

TEST_F(CogworksDisc, BothActsPlayFromTheActOptionWithTheKitsRoutes) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    for (const act_route &r : ROUTES) {
        SCOPED_TRACE(r.level);
        const run_result a = act_twice(r.level, r.level == ACT1 ? 0x6Au : 0x6Bu, 1950);
        ASSERT_TRUE(a.dumped()) << a.r.err;
        // The act's route start list, where the program's own long puts it (in the data
        // file), holds the kit's entry; the route start put him at its place and the route
        // carried him 2 a frame along X until it ended (he settles on the floor after: a few
        // units either way).
        expect_route_ran(a, r.level, r.list, r.x, r.y, r.route);
    }
}

// A patch of a file the disc does not have, or one writing past the end of its file, is refused.
TEST(CogworksDiscMaker, APatchOutsideTheMadeFilesIsRefused) {
    struct bad_case {
        const char *name;
        std::vector<u8> patch;
        const char *message;
    };
    const bad_case cases[] = {
        {"DATA/NOSUCH.BIN.PATCH", {0, 0, 0, 0, 0, 0, 0, 1, 7}, "NOSUCH.BIN.PATCH patches no file"},
        {"DATA/DATAFILE.BIN.PATCH", {0, 0, 0x7F, 0xFF, 0, 0, 0, 2, 7, 7}, "writes past the end"},
        {"DATA/DATAFILE.BIN.PATCH", {0, 0, 0, 0, 0, 0, 0, 4, 7}, "ends inside a record's bytes"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir{"zk_cw_patch_bad"};
        const std::string act = dir / "act", file = act + "/" + c.name;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        write_text_file(file, std::string(c.patch.begin(), c.patch.end()));
        const subprocess_result r = subprocess_run(BV_SOURCE_DIR "/tools/mkgamedisc",
                                                   {"--act", act, "--folder-only", dir / "out"},
                                                   {"PATH=/usr/bin:/bin"}, dir.path, 60000);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
