// The region sound hooks: the levels and the mono mode by release and setting as a game start
// sets them, the CD-jingle flag, and the sprite scripts' sound requests.
#include "port/port.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "sound/sound.h"
#include "sound/sound_local.h"

#include "tests/game/port_answers.h"
#include "tests/port/sound_tap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sound_tap::s_cmds;
using sound_tap::starts;
using sound_tap::tap;

// Runs the region sound hooks on freshly reset host memory and sound state, with answers for
// region and mono supplied by the test. A tap collects the sound commands in s_cmds, and starts()
// turns them into the list the tests compare. Each test sets its inputs, calls
// region_sound_reset() where a game start is wanted, then reads the hooks, g_drv or the game
// variables.
class RegionSound : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        sound_reset_for_test();
        port_answers_reset();
        s_cmds.clear();
        sound_set_command_tap_for_test(tap);
    }
    // The tap comes off first, so commands sent by the later resets do not land in s_cmds.
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        port_region_set_release_for_test(0);
        settings_reset_for_test();
        port_calls_reset_for_test();
        sound_reset_for_test();
    }
};

TEST_F(RegionSound, LevelsAndMonoByReleaseAndSetting) {
    struct row {
        int region, setting;
        int mono, cd_level, total;
        int cd_total; // the own level given to sound_set_cd_total, -1 not called
    };
    // Regions 0 and 1 give the same levels for both settings. Region 2 follows the setting: 7 and
    // 14 with setting 0, 6 and 13 with setting 1.
    const row rows[] = {
        {0, 0, 0, 7, 15, -1}, {0, 1, 0, 7, 15, -1}, {1, 0, 0, 7, 15, -1},
        {1, 1, 0, 7, 15, -1}, {2, 0, 0, 7, 14, 14}, {2, 1, 1, 6, 13, 13},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "region " << r.region << " setting " << r.setting);
        sound_reset_for_test();
        // These starting values differ from what region 2 must store (cd_own 14 or 13, music level
        // 63), so a hook that stores nothing fails there, and an unwanted store shows in the other
        // regions.
        g_drv.cd_total = 0;
        g_drv.cd_own = 15;
        gv_wr(GV_music_level, 20);
        port_answer_region(r.region);
        port_answer_mono(r.setting);
        region_sound_reset(); // a start of the game program with this setting
        EXPECT_EQ(port_mono(), r.mono);
        EXPECT_EQ(region_cd_level(), r.cd_level);
        EXPECT_EQ(region_total_volume(), r.total);
        EXPECT_EQ(g_drv.cd_total, r.cd_total >= 0);
        if (r.cd_total >= 0) {
            EXPECT_EQ(g_drv.cd_own, r.cd_total);
        }
        EXPECT_EQ(gv_rd(GV_music_level), r.region == 2 ? 63 : 20);
        // The setting changed later waits for the next start.
        settings_rec rec = *platform_settings();
        // Flips the setting of this row, 0 to 1 or 1 to 0, so a port_mono() that read the live
        // settings would change its answer for region 2.
        rec.audio_channels = !r.setting;
        settings_set_live_for_test(&rec);
        EXPECT_EQ(port_mono(), r.mono);
    }
}

TEST_F(RegionSound, CdJingleFlagIsClearedAtAGameStart) {
    port_answer_region(2);
    EXPECT_EQ(port_cd_jingle(), 0);
    // Stores 3 and reads back 1: the hook answers whether the flag is set, not the number stored.
    port_set_cd_jingle(3);
    EXPECT_EQ(port_cd_jingle(), 1);
    port_set_cd_jingle(0);
    EXPECT_EQ(port_cd_jingle(), 0);
    port_set_cd_jingle(1);
    region_sound_reset();
    EXPECT_EQ(port_cd_jingle(), 0);
}

TEST_F(RegionSound, SpriteScriptRequestsPlayOnTheCountersPlayer) {
    port_calls_set_answer_for_test("port_pel_skip", 0);
    struct row {
        int request;
        u32 counter;
        std::vector<std::vector<int>> played;
        u32 counter_after;
    };
    // The first number of a played entry is the counter before the start. Request 4 at counter 2
    // plays on 2 and leaves 3, while a request that plays nothing leaves a counter of 6 or less
    // alone.
    const row rows[] = {
        {0, 2, {}, 2},
        {1, 2, {}, 2},
        {2, 2, {}, 2},
        {3, 2, {}, 2},
        {5, 2, {}, 2},
        {4, 2, {{2, 1, 5, 0}}, 3},
        {6, 0, {{0, 1, 6, 0}}, 1},
        {9, 5, {{5, 1, 11, 0}}, 6},
        {10, 6, {{6, 0, 4, 0}}, 0}, // the counter goes back to 0 above 6
        {11, 3, {{3, 0, 0, 0}}, 4},
        {12, 2, {}, 2}, // dropped
        {-1, 2, {}, 2},
        {3, 7, {}, 0}, // back to 0 also when nothing played
        {12, 9, {}, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "request " << r.request << " counter " << r.counter);
        s_cmds.clear();
        gv_wr(GV_sound_player_next, r.counter);
        port_sound_request(r.request);
        port_sound_request_start();
        EXPECT_EQ(starts(), r.played);
        EXPECT_EQ(gv_rd(GV_sound_player_next), r.counter_after);
        // The request is spent.
        s_cmds.clear();
        // A second start without a new request must send nothing; s_cmds is emptied first so the
        // earlier start is not counted.
        port_sound_request_start();
        EXPECT_TRUE(starts().empty());
    }
}

TEST_F(RegionSound, OlderEffectsSkipTheRequestAndAGameStartDropsIt) {
    port_calls_set_answer_for_test("port_pel_skip", 1);
    gv_wr(GV_sound_player_next, 2);
    port_sound_request(4);
    port_sound_request_start();
    EXPECT_TRUE(starts().empty());
    EXPECT_EQ(gv_rd(GV_sound_player_next), 2u);

    // With the skip answer back at 0, silence after the next start can come only from the reset
    // dropping the request.
    port_calls_set_answer_for_test("port_pel_skip", 0);
    port_sound_request(4);
    region_sound_reset();
    port_sound_request_start();
    EXPECT_TRUE(starts().empty());
}

} // namespace
