// The game's calls up that the runner answers: the start of a game with the options "act" and
// "emeralds", the title and the wide sprites; beside them the region and the homing settings.
#include "app/runner.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "pelmora/pel.h"
#include "pelmora/pel_hooks.h"
#include "port/port_hooks.h"
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/regs.h"
#include "host/settings.h"
#include "special/special.h"

#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each fake below appends its name and a trailing space, so comparing the whole string checks
// which calls came, how often and in what order. It outlives a single test, so SetUp and the tests
// clear it before they measure.
std::string s_log;
void note_rp_start(void) {
    s_log += "rp-start ";
}
// The 42 is an arbitrary marker: port_start_progress() must hand back this result, which shows
// that the return value comes from the save layer's entry.
int save_start_42(void) {
    s_log += "save-start ";
    return 42;
}
void note_title(void) {
    s_log += "title-wide ";
}
void (*s_upload_seen)(u32, u32, u32, u32);
// Keeps the upload function it is given, so that a test can check which one the runner passed
// along.
void wide_begin(void (*upload)(u32, u32, u32, u32)) {
    s_upload_seen = upload;
    s_log += "wide-begin ";
}
void wide_end(void) {
    s_log += "wide-end ";
}

// Runs the installed hooks against a call table holding only the five fakes set in SetUp.
class RunnerHooks : public ::testing::Test {
  protected:
    test_args cmdline;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        runner_reset_for_test(0);
        port_calls_reset_for_test();
        runner_hooks_install();
        input_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        s_log.clear();
        // The fakes go in after runner_reset_for_test(), which empties the table; set earlier,
        // they would be lost.
        runner_calls &e = *runner_calls_for_test();
        e.rp_game_start = note_rp_start;
        e.save_start_game = save_start_42;
        e.title_wide_begin = note_title;
        e.render_wide_begin = wide_begin;
        e.render_wide_end = wide_end;
    }
    void TearDown() override {
        runner_reset_for_test(0);
        port_calls_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        input_reset_for_test();
    }
    void use_args(std::vector<std::string> a) { cmdline.set(std::move(a)); }
};

// Acts 1 to 22 and emerald counts 0 to 7 are stored. A value just outside, such as 23 or 8, is not
// clamped: the variable keeps what it held.
TEST_F(RunnerHooks, StartOfAGameAppliesActAndEmeraldsInRange) {
    struct start_case {
        std::vector<std::string> args;
        u16 progress, emeralds; // expected; 0x5555 is the untouched value
    };
    const start_case cases[] = {
        {{}, 0x5555, 0x5555},
        {{"--act=1", "--emeralds=0"}, 1, 0},
        {{"--act=22", "--emeralds=7"}, 22, 7},
        {{"--act=23", "--emeralds=8"}, 0x5555, 0x5555},
        {{"--act=0", "--emeralds=-1"}, 0x5555, 0x5555},
        {{"--act=5x"}, 0x5555, 0x5555}, // not a number: the default (none)
    };
    for (const start_case &c : cases) {
        // The first case has no arguments, so args[0] may not be read there.
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        use_args(c.args);
        // Cleared for each case, so that the 1 expected below can only come from
        // port_start_progress().
        runner_set_in_game(0);
        // A filler outside both ranges tells "not written" from a stored 0, which is a valid
        // emerald count.
        gv_wr(GV_progress_step, 0x5555);
        gv_wr(GV_emerald_count, 0x5555);
        s_log.clear();
        EXPECT_EQ(port_start_progress(), 42);
        EXPECT_EQ(s_log, "rp-start save-start ");
        EXPECT_EQ(gv_rd(GV_progress_step), c.progress);
        EXPECT_EQ(gv_rd(GV_emerald_count), c.emeralds);
        EXPECT_EQ(runner_in_game(), 1);
        EXPECT_EQ(platform_in_game(), 1);
    }
    // The title ends the game.
    s_log.clear();
    port_title_reached();
    EXPECT_EQ(s_log, "title-wide ");
    EXPECT_EQ(platform_in_game(), 0);
}

TEST_F(RunnerHooks, RegionHomingAndTheWideSprites) {
    // Pairs of disc release and expected region: 2 gives 1 and 3 gives 2, while an unknown release
    // such as 9 falls back to region 0.
    const int regions[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {9, 0}};
    for (const auto &r : regions) {
        port_region_set_release_for_test(r[0]);
        EXPECT_EQ(port_region(), r[1]) << "disc release " << r[0];
    }
    struct homing_case {
        int setting;
        u32 demo;
        int always;
        int item384;
    };
    // Homing is on only with the setting at 1 and no demo running. Just then item 384 turns into
    // 256; with setting 1 and demo 1 it stays 384. Item 100 passes through in all four cases.
    const homing_case cases[] = {{0, 0, 0, 384}, {1, 0, 1, 256}, {1, 1, 0, 384}, {0, 1, 0, 384}};
    for (const homing_case &c : cases) {
        settings_rec rec;
        // Fills the whole record first, as only one field is set before it goes live.
        settings_defaults(&rec);
        rec.homing_always = c.setting;
        settings_set_live_for_test(&rec);
        gv_wr(GV_demo_mode, c.demo);
        EXPECT_EQ(port_homing_always(), c.always) << c.setting << c.demo;
        EXPECT_EQ(port_monitor_item(384), c.item384) << c.setting << c.demo;
        EXPECT_EQ(port_monitor_item(100), 100);
    }
    s_log.clear();
    port_sprites_begin();
    port_sprites_end();
    EXPECT_EQ(s_log, "wide-begin wide-end ");
    EXPECT_EQ(s_upload_seen, pel_gfx_upload); // the older look's uploads
    // Empties the call table, fakes included, so the last port_sprites_begin() meets no entry to
    // call and has only to return.
    runner_reset_for_test(0);
    port_region_set_release_for_test(-1); // no disc open
    EXPECT_EQ(port_region(), 0);
    port_sprites_begin(); // nothing installed: nothing happens
}

TEST_F(RunnerHooks, TheThreeLayersInstallEveryHookOfTheGame) {
    // Drops what SetUp installed, so that the three installs below account for the full table
    // between them.
    port_calls_reset_for_test();
    port_hooks_install();
    pel_hooks_install();
    runner_hooks_install();
    for (u32 i = 0; i < PORT_CALL_COUNT; i++)
        EXPECT_TRUE(port_call_installed(i)) << port_call_name(i);
}

TEST_F(RunnerHooks, TheRunnerAnswersEveryCallUpOfTheSpecialStage) {
    ss_up_calls_reset_for_test();
    runner_hooks_install();
    for (u32 i = 0; i < SS_UP_CALL_COUNT; i++)
        EXPECT_TRUE(ss_up_call_installed(i)) << ss_up_call_name(i);
    // TearDown does not reset this table, so the test empties it itself to leave nothing for later
    // tests.
    ss_up_calls_reset_for_test();
}

} // namespace
