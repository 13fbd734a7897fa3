// The game core's hook table: complete once the port layers install it, the normal game's
// answers, the stored flags, the test seam, and the behaviour before installation.
#include "port/port_hooks.h"

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_hooks.h"
#include "port/port.h"
#include "port/quilt.h"
#include "pelmora/pel_up_calls.h"
#include "video/render.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class PortHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        // The act view's hooks and the title-code hook read the game's variables.
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        port_calls_reset_for_test();
        port_hooks_reset_for_test();
        settings_reset_for_test();
        v3d_warn_reset();
        port_hooks_install();
        pel_hooks_install();
    }
    void TearDown() override {
        port_calls_reset_for_test();
        settings_reset_for_test();
        r_set_act_view(0);
        render_title_view(0);
        r_set_logo_view(0);
        r_set_pause_view(0);
    }
};

TEST_F(PortHooks, TableIsCompleteAndEachGroupOfTheListIsSorted) {
    ASSERT_EQ(PORT_CALL_COUNT, 162u);
    // Every hook but the runner's four (app/ answers those) is installed by the two layers.
    u32 installed = 0;
    for (u32 i = 0; i < PORT_CALL_COUNT; i++) installed += port_call_installed(i) ? 1 : 0;
    EXPECT_EQ(installed, 158u);
    EXPECT_EQ(port_call_name(PORT_CALL_COUNT), nullptr);
    // The port's hooks, then the older look's, then the runner's, each in name order, each name
    // once.
    auto group = [](u32 i) {
        if (!port_call_installed(i)) return 2;
        return std::strncmp(port_call_name(i), "port_pel_", 9) == 0 ? 1 : 0;
    };
    for (u32 i = 1; i < PORT_CALL_COUNT; i++) {
        const char *a = port_call_name(i - 1);
        const char *b = port_call_name(i);
        EXPECT_TRUE(group(i - 1) == group(i) ? std::strcmp(a, b) < 0 : group(i - 1) < group(i))
            << a << " then " << b;
    }
}

TEST_F(PortHooks, NormalGameAnswers) {
    struct Case {
        const char *what;
        int got;
        int want;
    };
    const Case cases[] = {
        {"time cap", port_rp_time_cap(), 35939},
        {"minute", port_rp_minute_frames(), 60},
        {"lives max", port_rp_lives_max(), 9},
        {"map", port_rp_map(), 1},
        {"map wanted", port_rp_map_wanted(), 0},
        {"homing pair", port_homing_pair(0x59), -1},
        {"credits roll", port_credits_roll(4321), 4321},
        {"time shown", port_rp_time_shown(3599), 3599},
        {"time bonus", port_rp_time_bonus(50), 50},
        {"resume time", port_rp_resume_time(1234), 1234},
        {"restart time", port_rp_restart_time(61), 61},
        {"score shown small", port_rp_score_shown(1200), 1200},
        {"score shown signed", port_rp_score_shown(0xFFFE), -2},
        {"score shown high bit", port_rp_score_shown(40000), 40000 - 65536},
        {"card wait passes", port_pel_card_wait(7), 7},
        {"card wait zero", port_pel_card_wait(0), 0},
        {"wide blocks", port_wide_blocks(), 0},
        {"planes refill", port_planes_refill(), 0},
        {"challenge", port_rp_challenge(), 0},
        {"turn rate", port_rp_turn_rate(), 64},
        {"move constants", port_rp_move_constants(), 0},
        {"shoes slope", port_rp_shoes_slope(), 0},
        {"wall slide", port_rp_wall_slide(), 0},
        {"box step", port_rp_box_step(), 0},
        {"box no crush", port_rp_box_no_crush(0x0132), 0},
        {"super form", port_rp_super(), 0},
        {"par time", port_rp_par_time(), 0},
        {"game over", port_rp_game_over(), 0},
        {"death", port_rp_death(), 0},
        {"give up", port_rp_give_up(0xFFFF), 0},
        {"camera look", port_rp_camera_look(), 0},
        {"jp cheat without a press", port_jp_title_cheat(3), 3},
        // Headless without "savedir" there is no save folder: the game starts at once.
        {"save open without a save folder",
         [] {
             platform_set_modes_for_test(1, 0);
             const int r = port_save_menu_open();
             platform_set_modes_for_test(0, 0);
             return r;
         }(),
         0},
        {"save page's start offset", port_save_menu_slide(0, 0), -172},
        {"save page's start position sliding in", port_save_menu_slide(1, -2), 260},
        {"save page's step", port_save_menu_slide(3, 2), 2},
        {"sound test", port_sound_test(0x060971E4, 1), 1},
        {"title carry", port_title_music_carry(1), 0},
        {"pel skip", port_pel_skip(3), 0},
        {"pel logos", port_pel_logos(), 0},
        {"pel picture", port_pel_load_picture(1), 0},
        {"pel ending", port_pel_ending(), 0},
        {"results view", port_results_view(1), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Hooks without a result run without effect.
    port_rp_score_cap();
    port_pel_music(1, 5);
    port_pel_menu(1, 2, 3, 4);
}

TEST_F(PortHooks, StoredFlagsReadBackWhatTheGameStored) {
    EXPECT_EQ(port_level_loaded(), 0);
    port_set_level_loaded(0x2B);
    EXPECT_EQ(port_level_loaded(), 0x2B);
    port_set_level_loaded(0);
    EXPECT_EQ(port_level_loaded(), 0);

    EXPECT_EQ(port_cd_jingle(), 0);
    port_set_cd_jingle(5);
    EXPECT_EQ(port_cd_jingle(), 1);
    port_set_cd_jingle(0);
    EXPECT_EQ(port_cd_jingle(), 0);

    EXPECT_EQ(port_quor_logo(0), 0);
    EXPECT_EQ(port_quor_logo(1), 1);
    EXPECT_EQ(port_quor_logo(0), 1);
    EXPECT_EQ(port_quor_logo(0), 1); // reading keeps it

    EXPECT_EQ(port_results_abort(0), 0);
    EXPECT_EQ(port_results_abort(1), 1);
    EXPECT_EQ(port_results_abort(0), 1); // reading clears it
    EXPECT_EQ(port_results_abort(0), 0);
}

TEST_F(PortHooks, DemoTimerRunsOutAfter1800Frames) {
    EXPECT_EQ(port_demo_time(0), 0);
    for (int f = 1; f < 1800; f++) ASSERT_EQ(port_demo_time(1), 0) << f;
    EXPECT_EQ(port_demo_time(1), 1);
    EXPECT_EQ(port_demo_time(1), 1); // stays run out until restarted
    EXPECT_EQ(port_demo_time(0), 0);
    EXPECT_EQ(port_demo_time(1), 0);
}

TEST_F(PortHooks, MonoIsTheJapaneseReleasesSettingAtTheGameStart) {
    EXPECT_EQ(port_mono(), 0);
    settings_rec rec = *platform_settings();
    rec.audio_channels = 1;
    settings_set_live_for_test(&rec);
    region_sound_reset();
    EXPECT_EQ(port_mono(), 0) << "only the Japanese release plays in mono";
    port_region_set_release_for_test(3);
    EXPECT_EQ(port_mono(), 0) << "read at the game start";
    region_sound_reset();
    EXPECT_EQ(port_mono(), 1);
    port_region_set_release_for_test(0);
    region_sound_reset_for_test();
}

TEST_F(PortHooks, ViewRequestsReachTheRenderer) {
    EXPECT_EQ(render_act_view(), 0);
    port_set_act_view(1);
    EXPECT_EQ(render_act_view(), 1);
    port_set_act_view(0);
    EXPECT_EQ(render_act_view(), 0);
    // The others have no getter of their own; they must at least be reached without harm.
    port_title_view(1);
    port_pause_view(1);
    port_set_logo_view(1);
    port_planes_shown();
}

TEST_F(PortHooks, TestSeamSetsAnyAnswer) {
    EXPECT_EQ(port_calls_set_answer_for_test("port_rp_time_cap", 36000), 1);
    EXPECT_EQ(port_calls_set_answer_for_test("port_pel_skip", 1), 1);
    EXPECT_EQ(port_calls_set_answer_for_test("port_set_level_loaded", 0), 1);
    EXPECT_EQ(port_calls_set_answer_for_test("port_no_such_hook", 1), 0);
    EXPECT_EQ(port_rp_time_cap(), 36000);
    EXPECT_EQ(port_pel_skip(1), 1);
    port_set_level_loaded(0x1A); // a hook without a result that was set does nothing
    EXPECT_EQ(port_level_loaded(), 0);
    EXPECT_EQ(port_rp_lives_max(), 9);
}

TEST_F(PortHooks, BeforeInstallationHooksAnswerZeroAndWarnOnce) {
    port_calls_reset_for_test();
    for (u32 i = 0; i < PORT_CALL_COUNT; i++) EXPECT_FALSE(port_call_installed(i));
    std::string out = test_stderr_of([] {
        EXPECT_EQ(port_rp_time_cap(), 0);
        EXPECT_EQ(port_credits_roll(5), 0);
        port_pel_music(1, 2);
        port_set_act_view(1);
    });
    EXPECT_EQ(out, "warning: port: port_rp_time_cap was called before the port's hooks were "
                   "installed (answered 0)\n");
    EXPECT_EQ(render_act_view(), 0);
    // A test of game code alone can still set the answers it needs.
    port_calls_set_answer_for_test("port_rp_lives_max", 9);
    EXPECT_EQ(port_rp_lives_max(), 9);
}

// The port's answers to the older look's calls up: every call of the list, the choice labels
// with their positions and the quilting source carried over field for field.
TEST_F(PortHooks, ThePortAnswersEveryCallUpOfTheOlderLook) {
    pel_up_calls_reset_for_test();
    port_pel_calls_install();
    for (u32 i = 0; i < PEL_UP_CALL_COUNT; i++)
        EXPECT_TRUE(pel_up_call_installed(i)) << pel_up_call_name(i);
    EXPECT_EQ(pel_up_rp_run(), &g_rp);
    for (int i = -1; i <= RPMAP_CHOICES; i++) {
        s32 x = -1;
        const char *label = pel_up_rpmap_choice(i, &x);
        if (i < 0 || i == RPMAP_CHOICES) {
            EXPECT_EQ(label, nullptr) << i;
            EXPECT_EQ(x, -1) << i;
        } else {
            EXPECT_EQ(label, rpmap_choice[i]) << i;
            EXPECT_EQ(x, rpmap_choice_x[i]) << i;
        }
    }
    // A framed picture whose four margins differ, so a field carried to the wrong place grows
    // another board.
    constexpr s32 W = 112, H = 100, BW = 150, BH = 120;
    std::vector<u8> pixels(size_t(W) * H);
    std::vector<u32> palette(256);
    u32 rng = 12345;
    for (u8 &p : pixels) {
        rng = rng * 1103515245u + 12345u;
        p = u8((rng >> 16) % 64);
    }
    for (u32 i = 0; i < 256; i++) palette[i] = (i * 0x010203u) & 0xFFFFFF;
    const pel_quilt_source pel = {pixels.data(), W, H, palette.data(), 6, 7, 8, 9, 32, 12, 5, 1};
    const quilt_src own = {pixels.data(), W, H, palette.data(), 6, 7, 8, 9, 32, 12, 5, 1};
    std::vector<u8> a(size_t(BW) * BH, 0), b(size_t(BW) * BH, 0);
    ASSERT_EQ(pel_up_quilt_board(&pel, a.data(), BW, BH, 77), 1);
    ASSERT_EQ(quilt_board(&own, b.data(), BW, BH, 77), 1);
    EXPECT_EQ(a, b);
    pel_up_calls_reset_for_test();
}

} // namespace
