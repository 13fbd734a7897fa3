// Zone 5's kit acts on one game disc: both acts and the boss act written by the zone kit's disc
// writer, put onto an act disc by tools/mkgamedisc --act, the program run whole on it from
// "--act=N" into each act's play; the program file is found, the zone's table-block longs come
// from it and reach the set-up and per-frame scripts (the crust list, the fountain, the volley
// schedule, the boss's spot table), and two runs write the same frame-hash files.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "tests/game/flow_rig.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace flow_rig;

constexpr u32 SLOT_SIZE = 52;
constexpr u32 SLOT_X = 6, SLOT_Z = 10, SLOT_Y = 14;
constexpr u16 ACT1 = 13, ACT2 = 12, BOSS = 14;

// The kit's lists along the acts: one crust record on a lava cell far from everything, a
// fountain seen from every camera place, a volley zone over the whole map firing at timer 40.
constexpr u16 CRUST_CELL = 0x2850;
constexpr u16 CRUST_LAVA = 0x0455, CRUST_FORMED = 0x05AA; // the lava kind risen one step
constexpr s16 FOUNTAIN_X = 1234, FOUNTAIN_Z = 40, FOUNTAIN_Y = 1300;
constexpr u16 BLOB_STEP = 17;
constexpr u16 SHOT_X = 1500, SHOT_Z = 80, SHOT_Y = 1400;

u32 slot(u32 k, u32 f = 0) {
    return GT_obj_slot.addr + SLOT_SIZE * k + f;
}

void act_image(u16 level) {
    const bool act1 = level == ACT1;
    zk_reset();
    wk_map_fill(0x0400);
    zk_prepare(level, 0, 0);
    zk_ed_quiet(level);
    std::vector<zk_crust> crust(act1 ? 42 : 27, zk_crust{0x4000, 0x4000, 0, 0, 20000, 0x7FFE});
    crust[0] = {0x4000, 0x4000, zk_cell_x(CRUST_CELL), 32, zk_cell_y(CRUST_CELL), CRUST_CELL};
    zk_crust_list(act1 ? 14 : 28, crust);
    mem_w16(zk_cell_addr(CRUST_CELL), CRUST_LAVA);
    std::vector<zk_fountain> fountains(act1 ? 2 : 3, zk_fountain{0x4000, 0, 0x4000, 0});
    fountains[0] = {0, 0xFFFF, 0, 0xFFFF, FOUNTAIN_X, FOUNTAIN_Z, FOUNTAIN_Y};
    zk_ed_fountains(act1 ? 12 : 21, fountains);
    std::vector<zk_volley> zones(5, zk_volley{0x4000, 0, 0x4000, 0});
    zones[0] = {0, 0xFFFF, 0, 0xFFFF};
    zones[0].shots[0] = {SHOT_X, SHOT_Z, SHOT_Y, 0};
    zk_ed_volleys(act1 ? 10 : 19, zones);
    zk_ed_schedule({{40, 0}});
    for (u32 k = 6; k < 10; k++) wk_slot(k, wk_obj{}); // the fireballs' slots, free
}

class EmberdeepDisc : public ActDiscRig {
  protected:
    static void SetUpTestSuite() {
        make_act_disc("zk_ed_disc", [](const std::string &act) {
            const std::vector<u32> longs = zk_disc_longs(5);
            act_image(ACT2);
            int ok = zk_disc_add(act, {4, 'A', longs});
            act_image(ACT1);
            ok &= zk_disc_add(act, {4, 'B', longs});
            zk_ed_boss_disc_image();
            ok &= zk_disc_add(act, {4, 'C', longs});
            return ok && zk_disc_finish(act) ? 1 : 0;
        });
    }

    // Two runs of level from the act option; the first, after checking that both hash the
    // same frames and that the act was loaded from the kit's files with the program file's
    // longs.
    run_result twice(u16 level, u32 frames, u32 layout) {
        const run_result a = act_twice(level, layout, frames);
        EXPECT_TRUE(a.dumped()) << a.r.err;
        // The zone's longs name the copies behind the GFX file.
        for (u32 i = 0; i < 31; i++) {
            const u32 at = a.r32(GT_zone5_table_ptrs.addr + 4 * i);
            if (at == 0) continue;
            EXPECT_GE(at, WK_GFX) << i;
            EXPECT_LT(at, WK_GFX_END) << i;
        }
        return a;
    }
};

TEST_F(EmberdeepDisc, BothActsPlayFromTheActOptionWithTheirListsFromTheProgramFile) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    for (u16 level : {ACT1, ACT2}) {
        SCOPED_TRACE(level);
        const run_result a = twice(level, 1900, level == ACT1 ? 0x4Bu : 0x4Au);
        // The set-up: the walls of progress bit 0 and the kit's crust cell risen from the list.
        if (level == ACT1) {
            EXPECT_EQ(a.r16(GT_height_map.addr + 0x3F82), 0x4900u);
            EXPECT_EQ(a.r16(GT_height_map.addr + 0x3776), 0x5500u);
        } else {
            EXPECT_EQ(a.r16(GT_height_map.addr + 0x3D6E), 0x5D00u);
            EXPECT_EQ(a.r16(GT_height_map.addr + 0x72BC), 0x3500u);
        }
        EXPECT_EQ(a.r16(GT_height_map.addr + CRUST_CELL), CRUST_FORMED);
        // Every frame: the fountain's blobs in a row from its X, and the volley's fireball.
        for (u32 i = 0; i < 6; i++)
            EXPECT_EQ(a.r16(slot(17 + i, SLOT_X)), static_cast<u32>(FOUNTAIN_X + BLOB_STEP * i))
                << i;
        EXPECT_EQ(a.r16(slot(6, SLOT_X)), SHOT_X);
        EXPECT_EQ(a.r16(slot(6, SLOT_Y)), SHOT_Y);
    }
}

TEST_F(EmberdeepDisc, TheBossActPlaysFromTheActOptionWithItsSpotsFromTheProgramFile) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const run_result a = twice(BOSS, 2300, 0x4Cu);
    // The body sank to the floor and the rock hops between the spots of the kit's table.
    EXPECT_EQ(a.rs16(slot(0, SLOT_Z)), 88);
    bool on_spot = false;
    for (const zk_ed_spot &s : zk_ed_spots_default())
        on_spot = on_spot || (a.rs16(slot(9, SLOT_X)) == s.x && a.rs16(slot(9, SLOT_Z)) == s.z &&
                              a.rs16(slot(9, SLOT_Y)) == s.y);
    EXPECT_TRUE(on_spot) << a.rs16(slot(9, SLOT_X)) << "," << a.rs16(slot(9, SLOT_Y));
}

} // namespace

namespace {

// Two acts whose shared long (the volley schedule) names different records cannot share one
// program file: nothing is written and the writer says why.
TEST(EmberdeepDiscWriter, ActsDisagreeingOnASharedLongAreRefused) {
    scratch_dir dir{"zk_ed_disc_bad"};
    const std::string act = dir / "act";
    const std::vector<u32> longs = zk_disc_longs(5);
    act_image(ACT2);
    ASSERT_TRUE(zk_disc_add(act, {4, 'A', longs}));
    act_image(ACT1);
    zk_ed_schedule({{41, 0}});
    ASSERT_TRUE(zk_disc_add(act, {4, 'B', longs}));
    int done = -1;
    const std::string err = test_stderr_of([&] { done = zk_disc_finish(act); });
    EXPECT_EQ(done, 0);
    EXPECT_NE(err.find("zone kit: two acts carry different records behind the long at 0x060899E0"),
              std::string::npos)
        << err;
    EXPECT_TRUE(read_text_file(act + "/" + ZK_PROGRAM_FILE).empty());
    // The next folder starts afresh: one act alone is written.
    act_image(ACT1);
    ASSERT_TRUE(zk_disc_add(act, {4, 'B', longs}));
    EXPECT_EQ(zk_disc_finish(act), 1);
    EXPECT_FALSE(read_text_file(act + "/" + ZK_PROGRAM_FILE).empty());
}

} // namespace
