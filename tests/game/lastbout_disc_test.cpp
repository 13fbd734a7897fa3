// The final stage on a game disc: the kit's arena with its frame record and tables written as an
// act folder (zk_write_lastbout_disc) and put onto an act disc by tools/mkgamedisc --act, the
// program run whole on it from "--act=22" with all seven emeralds into the fight; the program
// file is found, its longs reach the fight, the set-up ran on the disc's map, the disc's sprite
// scripts took the set-up's signals, and two runs write the same frame-hash files.
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/lastbout_work.h"
#include "tests/game/flow_rig.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace flow_rig;

constexpr u32 LEVEL_INDEX = 0x06097C24u;
constexpr u32 MAP_LAYOUT = 0x060F6DACu;
constexpr u32 HMAP = 0x0609C14Cu;
constexpr u32 HANDS_LONG = 0x0608A24Cu;
constexpr u32 DROPS_LONG = 0x06089B20u;
constexpr u32 SIGNALS = 0x060971C0u;

class LastboutDisc : public ActDiscRig {
  protected:
    static void SetUpTestSuite() { make_act_disc("zk_lastbout_disc", zk_lastbout_disc_folder); }
};

TEST_F(LastboutDisc, TheFightStartsFromTheActOptionWithTheSameFrameHashesEveryRun) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    run_options o;
    o.frames = 2400;
    o.input = TITLE;
    o.hash = true;
    o.more = {"--act=22", "--emeralds=7"};
    const run_result a = run(s_disc, o);
    const run_result b = run(s_disc, o);
    ASSERT_TRUE(a.dumped()) << a.r.err;
    EXPECT_FALSE(a.hashes.empty());
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.r.err.find("were not found on this disc"), std::string::npos) << a.r.err;
    EXPECT_EQ(a.r16(LEVEL_INDEX), 22u);
    EXPECT_EQ(a.r16(MAP_LAYOUT), 0x8Au);
    // The frame record's long from the layout's pointer routine, the drop table's from the
    // program file: both inside the GFX file.
    EXPECT_EQ(a.r32(HANDS_LONG), WK_GFX + 0x302CEu);
    EXPECT_GE(a.r32(DROPS_LONG), WK_GFX);
    EXPECT_LT(a.r32(DROPS_LONG), WK_GFX_END);
    // The set-up ran on the disc's map and the fight is on: the boss in step 0, not yet hit,
    // gate 5 closed.
    const u32 lw = ZK_LEVEL_WORK;
    EXPECT_EQ(a.r16(lw + LASTBOUT_STOMPS_LEFT), 10u);
    EXPECT_EQ(a.r16(lw + LASTBOUT_STATE), 0u);
    EXPECT_GT(a.rs16(lw + LASTBOUT_Z), 400);
    for (u32 off : {0x407Cu, 0x417Cu, 0x4094u, 0x4194u})
        EXPECT_EQ(a.r16(HMAP + off), 0x8500u) << off;
    // The disc's sprite scripts wait on the signals the set-up gave: 1 to 4 withdrawn and still
    // awaited; 5 and 6 raised and taken (-1); 7 taken and, as the last signal of its list's
    // pass, put back to 0 by the runner.
    const u32 want[8] = {0, 0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    for (u32 k = 1; k <= 7; k++) EXPECT_EQ(a.r32(SIGNALS + 4 * k), want[k]) << k;
}

} // namespace
