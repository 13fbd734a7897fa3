// Zone 6's boss act on a game disc: the kit's arena written by the zone kit's disc writer, put
// onto an act disc by tools/mkgamedisc --act, the program run whole on it from "--act=18" into
// the fight, the hero started on the belt through a patch of the made data file; the program
// file is found, the boss's pop-cell table comes from the long the program file gives, the
// set-up seeds the boss's words and the per-frame script runs its timeline, swing and lanes;
// two runs write the same frame-hash files.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/game/flow_rig.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace flow_rig;

constexpr u32 LW = GT_level_work.addr;
constexpr u32 FRAMES = 2320;
constexpr u8 FLOOR = 2;

// The made disc's data file puts the hero of level n at section 0 past the belt's harmful end
// (Y 895) in this arena; a record of the folder's data-file patch puts him on the belt's upper
// half instead.
constexpr s16 HERO_X = 3400, HERO_Y = 640;

// The boss's words (offsets in the level work) and what the set-up and the timeline make of
// them: it swings 16 either side of X 3588, eight stomps to go, the belt running from timeline
// count 440.
constexpr u32 BOSS_X = 0, BELT_RUN = 10, TIMELINE = 16, LANE_X = 26, STOMPS = 60, DEFEAT = 62;
constexpr s16 SWING_CENTRE = 3588, SWING = 16, BELT_ON = 440;

class CogworksBossDisc : public ActDiscRig {
  protected:
    static void SetUpTestSuite() {
        make_act_disc("zk_cwb_disc", [](const std::string &act) {
            zk_reset();
            zk_cw_boss_arena(FLOOR);
            // The act's own long: its pop-cell table. Its frame long is the program's own
            // and names the act's art on the disc; the zone's other longs are not read here.
            const std::vector<u32> longs = {ZK_CW_POP_BOSS};
            if (!zk_disc_add(act, {6, 'C', longs}) || !zk_disc_finish(act)) return 0;
            return zk_disc_start(act, ZK_CW_BOSS, HERO_X, HERO_Y, 0);
        });
    }
};

TEST_F(CogworksBossDisc, TheBossActPlaysFromTheActOptionWithItsTableFromTheProgramFile) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const run_result a = act_twice(ZK_CW_BOSS, 0x6Cu, FRAMES);
    ASSERT_TRUE(a.dumped()) << a.r.err;
    // The pop-cell table, where the program file's long puts it, holds the kit's two entries.
    const u32 pops = a.r32(ZK_CW_POP_BOSS);
    EXPECT_GE(pops, WK_GFX);
    EXPECT_LT(pops, WK_GFX_END);
    const u16 entries[6] = {ZK_CW_POP_CELLS[0], ZK_CW_POP_CELLS[1], 0,
                            ZK_CW_POP_CELLS[2], ZK_CW_POP_CELLS[3], 0};
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(a.r16(pops + 2 * i), entries[i]) << i;
    // The set-up: eight stomps to go, the birds delivered; not beaten.
    EXPECT_EQ(a.rs16(LW + STOMPS), 8);
    EXPECT_EQ(a.r16(LW + DEFEAT), 0u);
    EXPECT_EQ(a.r16(GV_birds_delivered.addr), 5u);
    // Every frame: the timeline counted past the belt's start and the belt runs, the boss
    // swings about its centre, the lanes ride in the arena.
    const s16 t = a.rs16(LW + TIMELINE);
    EXPECT_GT(t, BELT_ON) << t;
    EXPECT_NE(a.r16(LW + BELT_RUN), 0u) << t;
    EXPECT_NEAR(a.rs16(LW + BOSS_X), SWING_CENTRE, SWING);
    EXPECT_NE(a.rs16(LW + LANE_X), 0);
    // The hero started where the patch put him and is still short of the harmful end, unhurt.
    EXPECT_NEAR(a.rs16(GT_player_rec.addr + PLAYER_REC_X), HERO_X, 8);
    EXPECT_GE(a.rs16(GT_player_rec.addr + PLAYER_REC_Y), HERO_Y);
    EXPECT_LT(a.rs16(GT_player_rec.addr + PLAYER_REC_Y), 895);
    EXPECT_EQ(a.r16(GT_player_rec.addr + PLAYER_REC_HURT), 0u);
}

} // namespace
