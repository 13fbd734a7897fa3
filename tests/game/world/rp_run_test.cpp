// A scripted run of the extended edition on the playable level, with the whole frame step and
// the game flow's hooks called where the flow calls them: the first act played and cleared
// (the frontier moves, the slot is saved), its challenge played until the clock runs out (the
// hero dies of it, TIME OVER is shown and the act map takes over), and a score run ended by a
// game over with a new best. The HUD's entries are in every frame's command list.
#include "game/runtime/port_calls.h"
#include "host/file.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "port/port.h"
#include "tests/port/rp_rig.h"
#include "tests/support/subprocess.h"
#include "tests/support/world_kit.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 PLAYER_DEATH = P + 68; // 1 once the death sequence has ended
constexpr u16 COLON_PATTERN = 0xC7BC;

// 1 when the frame's sprite table holds the edition's time colon.
bool hud_shown(void) {
    for (u32 k = 0; k < SPRITE_TABLE_USED; k++)
        if (mem_r16(gt_at(GT_sprite_table, k) + SPRITE_ENTRY_ATTR) == COLON_PATTERN) return true;
    return false;
}

u32 s_waits; // frames waited for outside the act frames (the message screen)
void count_wait(void) {
    s_waits++;
}

class RpRun : public ::testing::Test {
  protected:
    scratch_dir dir{"rprun-play"};
    rp_rig::savedir_args args;
    u32 waypoint = 0;

    // The playable level with the edition on or off and a save folder of the test's own.
    void level(bool edition) {
        wk_playable();
        options_reset_for_test();
        rp_rig::use_savedir(args, dir.path);
        rp_reset_for_test();
        rp_progress_reset_for_test();
        save_reset_for_test();
        rp_set_game(edition ? 1 : 0);
        mem_w16(gt_at(GT_game_options, 1), 2);
        waypoint = 0;
        s_waits = 0;
        platform_set_vblank_in(count_wait);
    }
    void TearDown() override {
        platform_set_vblank_in(nullptr);
        save_reset_for_test();
        rp_progress_reset_for_test();
        rp_reset_for_test();
        options_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
    // One act frame along the route: the command list's hash.
    u64 frame(void) {
        const u32 n = wk_play_frame(wk_play_pad(&waypoint));
        return tu_fnv_mem(TU_FNV64_SEED, GT_spe_cmd_list.addr, 32 * n);
    }
    // A new game as its start hook begins it, in slot 1 when slot is set.
    void new_game(bool slot) {
        gv_wr(GV_progress_step, 1);
        if (slot) {
            save_set_pick(0);
            save_set_pick_rp(1);
        }
        rp_game_start();
        save_start_game();
        // The level's set-up: the clock from the par time (none outside a challenge).
        gv_wr(GV_goal_time, static_cast<u16>(port_rp_par_time()));
        gv_wr(GV_act_time, static_cast<u16>(port_rp_restart_time(gv_rd(GV_goal_time))));
    }
    // The flow's act clear: the time kept, the next act counted, the results' hooks.
    void act_clear(void) {
        gv_wr(GV_goal_time, gv_rd(GV_act_time));
        gv_wr(GV_progress_step, static_cast<u16>(gv_rd(GV_progress_step) + 1));
        port_rp_act_start(0);
        port_rp_challenge_results();
        port_rp_act_clear();
        port_save_act_clear();
    }
};

TEST_F(RpRun, ClearAnActPlayAChallengeToTimeOverAndEndAScoreRun) {
    // The console game's frames of the first act, to compare with.
    level(false);
    new_game(false);
    std::vector<u64> plain;
    for (int f = 0; f < 120; f++) plain.push_back(frame());

    // The first act in the edition: the clock counts up; the HUD in every frame.
    level(true);
    new_game(true);
    ASSERT_EQ(save_session_active(), 1);
    for (int f = 0; f < 120; f++) {
        const u64 h = frame();
        ASSERT_TRUE(hud_shown()) << f;
        EXPECT_NE(h, plain[static_cast<size_t>(f)]) << f;
    }
    EXPECT_EQ(gv_rd(GV_act_time), 120);
    act_clear();
    EXPECT_EQ(g_rp.frontier, 1);
    EXPECT_EQ(rp_take_walk(), 1);
    EXPECT_EQ(gv_rd(GV_progress_step), 2);
    const std::string file = read_text_file(dir / "save1.sav");
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(file[5] & 0x02, 0x02); // a slot of the edition
    EXPECT_EQ(file[42], 1);          // its frontier
    EXPECT_EQ(file[6], 2);           // the act to continue at

    // The act map chooses act 1's challenge: par 30 s, the clock counting down.
    rp_menu_entry();
    rp_set_challenge(1);
    gv_wr(GV_progress_step, 1);
    gv_wr(GV_goal_time, static_cast<u16>(port_rp_par_time()));
    gv_wr(GV_act_time, static_cast<u16>(port_rp_restart_time(gv_rd(GV_goal_time))));
    EXPECT_EQ(gv_rd(GV_act_time), 1801);
    for (int f = 0; f < 60; f++) {
        frame();
        ASSERT_TRUE(hud_shown()) << f;
    }
    EXPECT_EQ(gv_rd(GV_act_time), 1741);
    // Near the end of the time; the hero dies when it runs out.
    gv_wr(GV_act_time, 20);
    int dead_at = -1;
    for (int f = 0; f < 400 && dead_at < 0; f++) {
        frame();
        if (mem_r16(PLAYER_DEATH) == 1) dead_at = f;
    }
    ASSERT_GE(dead_at, 20);
    EXPECT_EQ(gv_rd(GV_act_time), 0);
    const s16 lives = static_cast<s16>(gv_rd(GV_lives));
    // The flow's death: the TIME OVER screen on its own time, and the act map again.
    s_waits = 0;
    EXPECT_EQ(port_rp_death(), 1);
    EXPECT_GE(s_waits, 137u + 16u);
    EXPECT_EQ(static_cast<s16>(gv_rd(GV_lives)), lives);
    EXPECT_EQ(port_level_loaded(), -1);
    rp_menu_entry();
    EXPECT_EQ(rp_challenge(), 0);
    EXPECT_EQ(g_rp.challenges, 0);

    // A score run from a complete record: points scored, then the last life lost.
    rp_run_complete(&g_rp);
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.best = 100;
    rp_score_run_start();
    EXPECT_EQ(rp_saving(), 0);
    gv_wr(GV_act_time, 0);
    for (int f = 0; f < 30; f++) {
        frame();
        ASSERT_TRUE(hud_shown()) << f;
    }
    rp_score_add(350);
    frame();
    const std::string before = read_text_file(dir / "save1.sav");
    gv_wr(GV_lives, static_cast<u16>(-1));
    EXPECT_EQ(port_rp_game_over(), 1); // play goes on with the act map
    EXPECT_EQ(g_rp.run, RP_RUN_COMPLETE);
    EXPECT_EQ(g_rp.best, 350);
    EXPECT_EQ(g_rp.frontier, 21);
    EXPECT_EQ(gv_rd(GV_progress_step), 1);
    EXPECT_EQ(static_cast<s16>(gv_rd(GV_lives)), 3);
    EXPECT_EQ(read_text_file(dir / "save1.sav"), before); // nothing saved by the score run
}

} // namespace
