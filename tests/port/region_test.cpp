// The region hooks: the flow flags and their clearing at a game start, the title codes with a
// table installed, the start zone they choose, and leaving the title menu.
#include "port/port.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "sound/sound.h"

#include "tests/game/port_answers.h"
#include "tests/support/stderr_capture.h"
#include "tests/port/sound_tap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sound_tap::s_cmds;
using sound_tap::starts;
using sound_tap::tap;

// Runs the region hooks on freshly reset memory, sound, record and port-call state, with no
// title-code table installed. Tests step the hooks as a game would, call region_load() for a game
// start, and read results from return values, game variables, captured stderr or the tapped sound
// commands. Title-code steps are chained: the value one step returns is passed into the next.
class Region : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        sound_reset_for_test();
        rp_reset_for_test();
        v3d_warn_reset();
        port_answers_reset();
        region_set_title_codes_for_test(nullptr);
        s_cmds.clear();
        sound_set_command_tap_for_test(tap);
    }
    // Removes the tap before the resets, then takes back the table, release and port-call answers,
    // which would otherwise carry over into later tests.
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        region_set_title_codes_for_test(nullptr);
        port_region_set_release_for_test(0);
        port_calls_reset_for_test();
        rp_reset_for_test();
        sound_reset_for_test();
    }
    // One title-code step with these buttons newly pressed.
    static int press(int step, u16 buttons) {
        // The step function takes its buttons from this game variable, so a value of 0 stands for
        // a step with nothing newly pressed.
        gv_wr(GV_pad1_pressed, buttons);
        return port_jp_title_cheat(step);
    }
};

TEST_F(Region, FlowFlagsHoldUntilTheNextGameStart) {
    struct flag {
        const char *what;
        int (*read)(void);
        void (*store)(void);
        int stored;
    };
    // The first two rows read the same flag but store it by different routes, 0x2B from the game
    // and -1 from region_vram_taken().
    const flag flags[] = {
        {"level loaded", [] { return port_level_loaded(); }, [] { port_set_level_loaded(0x2B); },
         0x2B},
        {"level loaded after the port's screen", [] { return port_level_loaded(); },
         [] { region_vram_taken(); }, -1},
        {"logo", [] { return port_quor_logo(0); }, [] { port_quor_logo(1); }, 1},
        {"results abort (reading clears it)", [] { return port_results_abort(0); },
         [] { port_results_abort(1); }, 1},
    };
    for (const flag &f : flags) {
        SCOPED_TRACE(f.what);
        // Clears what the row before left behind; without it the second row would still read 0x2B
        // here.
        region_load();
        EXPECT_EQ(f.read(), 0) << "before";
        f.store();
        // Stored but not read before this start, because reading the results abort would itself
        // clear it and hide whether region_load() did.
        region_load();
        EXPECT_EQ(f.read(), 0) << "cleared by the start";
        f.store();
        EXPECT_EQ(f.read(), f.stored);
    }
    // The logo flag is kept by reading it; the results abort is spent.
    region_load();
    EXPECT_EQ(port_quor_logo(1), 1);
    EXPECT_EQ(port_quor_logo(0), 1);
    EXPECT_EQ(port_quor_logo(0), 1);
    EXPECT_EQ(port_results_abort(1), 1);
    EXPECT_EQ(port_results_abort(0), 1);
    EXPECT_EQ(port_results_abort(0), 0);
}

TEST_F(Region, TakenVideoMemoryReadsMinusOneUntilTheGameStoresAValue) {
    port_set_level_loaded(0x1A);
    region_vram_taken();
    // Repeated reads show that reading does not use up the -1.
    for (int k = 0; k < 3; k++) EXPECT_EQ(port_level_loaded(), -1);
    port_set_level_loaded(0x1B);
    EXPECT_EQ(port_level_loaded(), 0x1B);
    port_set_level_loaded(0);
    EXPECT_EQ(port_level_loaded(), 0);
}

TEST_F(Region, DemoTimerAnswersOneFromThe1800thStepAndAGameStartStopsIt) {
    EXPECT_EQ(port_demo_time(0), 0);
    // After the call with 0 starts the timer, 1799 steps answer 0 and the next one, the 1800th,
    // answers 1.
    for (int f = 1; f < 1800; f++) ASSERT_EQ(port_demo_time(1), 0) << f;
    EXPECT_EQ(port_demo_time(1), 1);
    EXPECT_EQ(port_demo_time(0), 0);
    for (int f = 1; f < 100; f++) ASSERT_EQ(port_demo_time(1), 0) << f;
    // A start in the middle forgets the running timer: it has no frames left.
    region_load();
    // A step right after the start answers 1 at once, since no frames are left; a call with 0 has
    // to start the timer again before steps answer 0.
    EXPECT_EQ(port_demo_time(1), 1);
    EXPECT_EQ(port_demo_time(0), 0);
    EXPECT_EQ(port_demo_time(1), 0);
}

// Three codes whose entries overlap in part, so that the first matching one decides.
constexpr u16 A = 0x0001, B = 0x0002, C = 0x0004, D = 0x0008;
// Completing entry n, counted from 0, returns 10 * (n + 1), so the first gives 10 and the last 70.
// After A, B, C, a press of D fits both of the first two codes and the earlier one wins with 10,
// while A fits just the second and gives 20. The all-zero rows share no button with any press.
const region_title_code k_codes[7] = {
    {{A, B, C, D}}, {{A, B, C, A | D}}, // shares the first three entries with code 1
    {{B, B, B, B}}, {{0, 0, 0, 0}},     {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{C, D, A, B}},
};

TEST_F(Region, TitleCodesStepThroughAnInstalledTable) {
    region_set_title_codes_for_test(k_codes);
    port_calls_set_answer_for_test("port_pel_skip", 0);
    struct row {
        const char *what;
        std::vector<u16> presses; // one step each, starting at 0
        std::vector<int> results;
        int sounds; // confirming sounds
    };
    const row rows[] = {
        {"the first code", {A, B, C, D}, {1, 2, 3, 10}, 1},
        {"a press sharing a button is enough", {A | C, B | D, C, D | B}, {1, 2, 3, 10}, 1},
        {"the second code shares the first steps", {A, B, C, A}, {1, 2, 3, 20}, 1},
        {"the third", {B, B, B, B}, {1, 2, 3, 30}, 1},
        {"the last", {C, D, A, B}, {1, 2, 3, 70}, 1},
        {"a wrong press starts over", {A, D}, {1, 0}, 0},
        {"wrong at the fourth", {A, B, C, B}, {1, 2, 3, 0}, 0},
        {"a first press of no code", {D}, {0}, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row begins from a game start with an empty command list, so the sounds counted
        // below belong to this row.
        region_load();
        s_cmds.clear();
        int step = 0;
        for (size_t k = 0; k < r.presses.size(); k++) {
            const int got = press(step, r.presses[k]);
            EXPECT_EQ(got, r.results[k]) << "press " << k;
            // No new press leaves the step as it is.
            EXPECT_EQ(press(got, 0), got);
            // Feeds the answer back as the next step: A, B, C, D runs 0, 1, 2, 3 and ends at 10.
            step = got;
        }
        // One start of {0, 0, 0, 0} is expected per completed code, and none for rows that fail.
        const std::vector<std::vector<int>> want(size_t(r.sounds), std::vector<int>{0, 0, 0, 0});
        EXPECT_EQ(starts(), want);
    }
    // Steps above 3 are returned unchanged whatever is pressed.
    for (int step : {4, 10, 70, -1}) EXPECT_EQ(press(step, A), step);
}

TEST_F(Region, TitleCodeConfirmsSilentlyWithTheOlderEffects) {
    region_set_title_codes_for_test(k_codes);
    port_calls_set_answer_for_test("port_pel_skip", 1);
    int step = 0;
    for (u16 b : {A, B, C, D}) step = press(step, b);
    // The code still completes with 10 under this answer; just the confirming sound is left out.
    EXPECT_EQ(step, 10);
    EXPECT_TRUE(starts().empty());
}

TEST_F(Region, WithoutKnownCodesNothingCompletesAndOneLineSaysSo) {
    const std::string out = test_stderr_of([] {
        for (int round = 0; round < 3; round++) {
            EXPECT_EQ(press(0, 0), 0);
            // The cast gives all the list's elements one type, which the braced list needs. With
            // 0xFFFF every button is down, so any known entry would match.
            for (u16 b : {A, B, C, D, u16(0xFFFF)}) EXPECT_EQ(press(0, b), 0);
            EXPECT_EQ(press(3, 0xFFFF), 0);
        }
    });
    // Comparing the whole output proves that 21 steps over three rounds print the line once.
    EXPECT_EQ(out, "region: the title codes are not known; they are off\n");
    EXPECT_TRUE(starts().empty());
}

TEST_F(Region, StartZoneTakesEffectOnlyOnTheJapaneseReleaseOfTheNormalGame) {
    struct row {
        int region, reprise;
        u32 mode;
        int act; // the progress step after, 0 unchanged
    };
    std::vector<row> rows;
    const u32 modes[] = {19, 20, 25, 70, 71};
    // Pairs with modes by index: 20 leads to step 4 and 70 to step 19, while 19, 25 and 71 change
    // nothing.
    const int acts[] = {0, 4, 0, 19, 0};
    for (int region : {0, 1, 2})
        for (int reprise : {0, 1})
            for (int k = 0; k < 5; k++)
                rows.push_back({region, reprise, modes[k], region == 2 && !reprise ? acts[k] : 0});
    // The zones between.
    for (u32 z = 3; z <= 6; z++) rows.push_back({2, 0, 10 * z, int(3 * z - 2)});
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "region " << r.region << " reprise " << r.reprise << " mode " << r.mode);
        port_answer_region(r.region);
        rp_set_game(r.reprise);
        gv_wr(GV_cheat_mode, r.mode);
        // Step 1 and five emeralds differ from what a taken start zone leaves, so both a missing
        // and an unwanted change are seen.
        gv_wr(GV_progress_step, 1);
        gv_wr(GV_emerald_count, 5);
        port_start_zone();
        EXPECT_EQ(gv_rd(GV_progress_step), r.act ? r.act : 1);
        EXPECT_EQ(gv_rd(GV_emerald_count), r.act ? 0 : 5);
        // The mode survives the call even when it chose a zone.
        EXPECT_EQ(gv_rd(GV_cheat_mode), r.mode);
    }
}

// Kept at namespace scope because the lambdas installed below capture nothing and could not reach
// a local vector.
std::vector<std::string> s_calls;
TEST_F(Region, LeavingTheTitleMenuTellsTheTitleMusicAndTheOlderLook) {
    s_calls.clear();
    g_port_calls.port_title_music = [](int code) {
        s_calls.push_back("title music " + std::to_string(code));
    };
    g_port_calls.port_pel_menu = [](int code, int a, int b, int c) {
        s_calls.push_back("pel menu " + std::to_string(code) + " " + std::to_string(a) + " " +
                          std::to_string(b) + " " + std::to_string(c));
        return 0;
    };
    port_menu_abandon();
    // The comparison covers order as well as arguments: the title music call must come before the
    // menu call.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"title music 6", "pel menu 4 0 0 0"}));
}

} // namespace
