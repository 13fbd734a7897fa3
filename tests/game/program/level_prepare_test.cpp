// The whole act start on an act disc: every layout starts and runs its first two game frames;
// the act clock and the forced no-button frames.
#include "tests/game/act_disc.h"
#include "tests/game/program/act_rig.h"

namespace {

using namespace act_disc;

class LevelPrepare : public ActDisc {};

TEST_F(LevelPrepare, EveryLayoutStartsAndRunsTwoGameFrames) {
    for (u16 n = 1; n <= 22; n++) {
        const u32 code = level_layout_code(mem_r8(GT_act_table.addr + n));
        SCOPED_TRACE(act_name(code));
        gv_wr(GV_level_index, n);
        gv_wr(GV_act_section, 0);
        G_Level_PrepareStart();
        EXPECT_EQ(gv_rd(GV_map_layout), code);
        EXPECT_EQ(gv_rd(GV_dma_unlimited), 0);
        EXPECT_EQ(gv_rd(GV_act_time), 2) << "from 0 (no par time), counted by the two frames";
        EXPECT_EQ(mem_rs16(gt_at(GT_camera_bounds, 2)), 7840);
        // The start record of section 0 of the made disc; the hero's own two frames may have
        // moved him by a unit (a slope's push under him).
        EXPECT_NEAR(mem_r16(GT_player_rec.addr + 8), 0x400 + 0x40 * (n - 1), 1);
        EXPECT_EQ(xlat_sp(), 0x07800000u);
    }
}

// What the first game frame sees.
u32 s_forced_at_frame;
bool s_seen;

TEST_F(LevelPrepare, ForcedNoButtonFramesAreAtLeastTwo) {
    static s16 s_value;
    for (s16 v : {s16(5), s16(2), s16(1), s16(0), s16(-1)}) {
        SCOPED_TRACE(v);
        s_value = v;
        s_seen = false;
        g_frame_extra = [] { gv_wr(GV_forced_input_frames, s_value); };
        act_rig::g_log.clear();
        act_rig::g_routine_seen = [](const char *) {
            if (s_seen) return;
            s_seen = true;
            s_forced_at_frame = u32(s32(gv_rd(GV_forced_input_frames)));
            EXPECT_EQ(gv_rd(GV_pad_byte), 0xFF);
            EXPECT_EQ(gv_rd(GV_forced_input), 0xFFFF);
            EXPECT_EQ(gv_rd(GV_dma_unlimited), 1) << "the first frame moves everything";
        };
        act_rig::install_table_logging({{0x0604C6FCu, "G_GameFrame_Update"}});
        gv_wr(GV_level_index, 1);
        G_Level_PrepareStart();
        act_rig::g_routine_seen = nullptr;
        g_frame_extra = nullptr;
        EXPECT_EQ(act_rig::g_log,
                  (std::vector<std::string>{"G_GameFrame_Update", "G_GameFrame_Update"}));
        EXPECT_EQ(s32(s_forced_at_frame), v > 1 ? v : 2);
        xlat_install_game_table();
    }
}

TEST_F(LevelPrepare, ActClockAfterASpecialStageAtALaterSectionOrFresh) {
    struct clock_case {
        u16 special, section;
        const char *hook;
        int answer;
        u16 act_time, goal_time;
        s16 goal_bonus;
    } cases[] = {
        {1, 0, "port_rp_resume_time", 77, 77, 500, 9},
        {0, 6, "port_rp_restart_time", 88, 88, 500, 9},
        {0, 0, "port_rp_par_time", 1234, 1234, 1234, 0},
    };
    static const clock_case *s_case;
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.hook);
        port_answers_reset();
        port_calls_set_answer_for_test(c.hook, c.answer);
        s_case = &c;
        // The clock is set right after the set-up script: the state it starts from is put in
        // place there.
        act_rig::g_log.clear();
        act_rig::g_routine_seen = [](const char *name) {
            if (std::string(name) != "setup") return;
            gv_wr(GV_special_stage_request, s_case->special);
            gv_wr(GV_act_section, s_case->section);
            gv_wr(GV_goal_time, 500);
            gv_wr(GV_goal_bonus, 9);
        };
        act_rig::install_table_logging({{0x0604D110u, "setup"}});
        gv_wr(GV_level_index, 3);
        G_Level_PrepareStart();
        act_rig::g_routine_seen = nullptr;
        EXPECT_EQ(act_rig::g_log, std::vector<std::string>{"setup"});
        // The two game frames count the clock on.
        EXPECT_EQ(gv_rd(GV_act_time), c.act_time + 2);
        EXPECT_EQ(gv_rd(GV_goal_time), c.goal_time);
        EXPECT_EQ(gv_rd(GV_goal_bonus), c.goal_bonus);
        if (c.special) {
            EXPECT_EQ(gv_rd(GV_birds_delivered), gv_rd(GV_birds_delivered_kept));
        }
        xlat_install_game_table();
    }
}

} // namespace
