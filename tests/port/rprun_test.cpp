// The extended edition's progress hooks on console fixtures: the clock's and the score's
// answers in each mode, act clears, deaths, game over and the ending against the run state,
// the act map's entry and the score run's start.
#include "tests/port/rp_rig.h"
#include "tests/support/subprocess.h"

#include "host/file.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace rp_rig;

// Tests that go through a table call start once per row, so a row does not inherit the mode, run
// or save session of the row before. The scratch folder belongs to the test object and is shared
// by the rows of one test.
class RpRun : public ::testing::Test {
  protected:
    scratch_dir dir{"rprun"};
    savedir_args args;

    // Mode m with a save folder of the test's own; challenge sets the flag.
    void start(mode m, int challenge = 0) {
        reset(m);
        rp_progress_reset_for_test();
        save_reset_for_test();
        use_savedir(args, dir.path);
        // Set after the resets above, so that none of them can undo it.
        rp_set_challenge(challenge);
        // The option holds the starting lives minus one, which is why later tests expect 3 lives
        // from this 2.
        mem_w16(gt_at(GT_game_options, 1), 2); // three lives
    }
    // Slot 1 made for a new game of the edition, as the save page leaves it.
    void slot_active(void) {
        // Pick 0 is the slot written to save1.sav. A failed ASSERT here leaves only this helper,
        // and the calling test runs on.
        save_set_pick(0);
        save_set_pick_rp(1);
        ASSERT_EQ(save_start_game(), 1);
        ASSERT_EQ(save_session_active(), 1);
    }
    void TearDown() override {
        // Run state, options and save session are global and outlive the fixture object, so they
        // are put back for whichever test runs next in the process.
        save_reset_for_test();
        rp_progress_reset_for_test();
        rp_reset_for_test();
        options_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
};

// Read as signed so that it compares directly with the plain int numbers in the tables.
s16 step(void) {
    return static_cast<s16>(gv_rd(GV_progress_step));
}

TEST_F(RpRun, TimeAndScoreAnswersByMode) {
    struct row {
        const char *what;
        mode m;
        int challenge;
        int (*hook)(int);
        // For the score hook, arg may be either reading of one 16-bit word: 40000 - 65536 is
        // -25536, the same bits as 40000.
        int arg, want;
    };
    // Times are in frames, 60 to the second. Outside a challenge the rounding starts from the
    // frame before: 60 gives 59 / 60 = 0 seconds, 61 gives one second or 60, and 0 stays 0. In a
    // challenge 601 is just over 10 seconds, so it becomes 11 * 60 = 660, and a resume adds one
    // frame for 661.
    const row rows[] = {
        // The clock after a special stage: rounded up plus a frame in a challenge, down else.
        {"resume, challenge", ON, 1, port_rp_resume_time, 601, 661},
        {"resume, challenge whole", ON, 1, port_rp_resume_time, 600, 601},
        {"resume, challenge 0", ON, 1, port_rp_resume_time, 0, 1},
        {"resume, on", ON, 0, port_rp_resume_time, 659, 600},
        {"resume, on 60", ON, 0, port_rp_resume_time, 60, 0},
        {"resume, on 61", ON, 0, port_rp_resume_time, 61, 60},
        {"resume, on 0", ON, 0, port_rp_resume_time, 0, 0},
        {"resume, off", OFF, 1, port_rp_resume_time, 659, 659},
        {"resume, demo", DEMO, 1, port_rp_resume_time, 659, 659},
        // A restart keeps a challenge's clock.
        {"restart, challenge", ON, 1, port_rp_restart_time, 601, 601},
        {"restart, on", ON, 0, port_rp_restart_time, 3601, 3600},
        {"restart, on 0", ON, 0, port_rp_restart_time, 0, 0},
        {"restart, off", OFF, 0, port_rp_restart_time, 61, 61},
        {"shown, challenge", ON, 1, port_rp_time_shown, 3901, 3960},
        {"shown, challenge 0", ON, 1, port_rp_time_shown, 0, 0},
        {"shown, on", ON, 0, port_rp_time_shown, 3599, 3540},
        {"shown, on 0", ON, 0, port_rp_time_shown, 0, 0},
        {"shown, off", OFF, 0, port_rp_time_shown, 3599, 3599},
        // Scores: unsigned in the edition, signed in the console game.
        {"score, on", ON, 0, port_rp_score_shown, 40000 - 65536, 40000},
        {"score, off", OFF, 0, port_rp_score_shown, 40000, 40000 - 65536},
        {"score, demo", DEMO, 0, port_rp_score_shown, 40000, 40000 - 65536},
        {"score, on small", ON, 0, port_rp_score_shown, 1200, 1200},
    };
    for (const row &r : rows) {
        start(r.m, r.challenge);
        EXPECT_EQ(r.hook(r.arg), r.want) << r.what;
    }
}

TEST_F(RpRun, TimeBonusHalvesPerWholeMinute) {
    struct row {
        mode m;
        int challenge;
        u16 goal;
        int a, want;
    };
    // The edition's bonus ignores the argument a and is 100 shifted right once per whole minute:
    // 100, 50, 25, 12, 6, 3, 1, 0. Outside a challenge the minutes come from goal - 1, so 7 * 3600
    // is still six minutes and gives 1, while one frame more gives 0. The console game and the
    // demo hand a back unchanged.
    const row rows[] = {
        {ON, 0, 59 * 60, 7, 100}, // 0:59
        {ON, 0, 3601, 7, 50},     // 1:00.01
        {ON, 0, 3600, 7, 100},    // 1:00 counted from the frame before
        {ON, 0, 0, 7, 100},       // no time
        {ON, 0, 2 * 3600 + 1, 7, 25}, {ON, 0, 3 * 3600 + 1, 7, 12}, {ON, 0, 4 * 3600 + 1, 7, 6},
        {ON, 0, 5 * 3600 + 1, 7, 3},  {ON, 0, 6 * 3600 + 1, 7, 1},  {ON, 0, 7 * 3600, 7, 1},
        {ON, 0, 7 * 3600 + 1, 7, 0},  {ON, 0, 9 * 3600, 7, 0}, // 9:00
        {ON, 1, 3600, 7, 50}, // a challenge counts from the time itself
        {ON, 1, 0, 7, 100},           {ON, 1, 3599, 7, 100},        {OFF, 0, 59 * 60, 7, 7},
        {DEMO, 0, 59 * 60, 30, 30},
    };
    for (const row &r : rows) {
        start(r.m, r.challenge);
        gv_wr(GV_goal_time, r.goal);
        EXPECT_EQ(port_rp_time_bonus(r.a), r.want)
            << mode_name(r.m) << " challenge " << r.challenge << " goal " << r.goal;
    }
}

TEST_F(RpRun, ClockCapsAndTheScoreCap) {
    start(ON);
    // 36000 frames are ten full minutes. The console cap checked below, 35939, is 61 frames less.
    EXPECT_EQ(port_rp_time_cap(), 36000);
    EXPECT_EQ(port_rp_minute_frames(), 3600);
    gv_wr(GV_score, 50001);
    port_rp_score_cap();
    EXPECT_EQ(gv_rd(GV_score), 50000);
    gv_wr(GV_score, 50000);
    port_rp_score_cap();
    EXPECT_EQ(gv_rd(GV_score), 50000);
    start(OFF);
    EXPECT_EQ(port_rp_time_cap(), 35939);
    EXPECT_EQ(port_rp_minute_frames(), 60);
    gv_wr(GV_score, 50001);
    port_rp_score_cap();
    EXPECT_EQ(gv_rd(GV_score), 50001);
}

TEST_F(RpRun, ParTimesStartTheChallengeClock) {
    // Seconds per act, indexed by progress minus one. The clock starts one frame above the par, so
    // act 7 with 65 seconds starts at 65 * 60 + 1 = 3901.
    const int par[22] = {30, 50, 40, 60, 70, 45, 65, 100, 80,  80,  70,
                         60, 80, 55, 30, 80, 40, 90, 70,  100, 140, 240};
    for (int p = 1; p <= 22; p++) {
        start(ON, 1);
        gv_wr(GV_progress_step, static_cast<u16>(p));
        EXPECT_EQ(port_rp_par_time(), par[p - 1] * 60 + 1) << p;
    }
    start(ON, 1);
    gv_wr(GV_progress_step, 7);
    EXPECT_EQ(port_rp_par_time(), 3901);
    EXPECT_EQ(port_rp_time_shown(3901), 66 * 60); // 1:06 in its first frame
    // The values just outside 1..22 must answer 0 instead of reading past either end of the par
    // table.
    for (u16 p : {0, 23}) {
        gv_wr(GV_progress_step, p);
        EXPECT_EQ(port_rp_par_time(), 0) << p;
    }
    start(ON, 0);
    gv_wr(GV_progress_step, 7);
    EXPECT_EQ(port_rp_par_time(), 0);
    // The challenge flag is set here and in the demo below, yet both answer as if it were clear:
    // it counts only while the edition's rules are on.
    start(OFF, 1);
    EXPECT_EQ(port_rp_par_time(), 0);
    EXPECT_EQ(port_rp_challenge(), 0);
    start(DEMO, 1);
    EXPECT_EQ(port_rp_challenge(), 0);
}

TEST_F(RpRun, ChallengeFrozenExitAndTimeOver) {
    start(ON, 1);
    EXPECT_EQ(port_rp_challenge(), 1);
    EXPECT_EQ(port_rp_challenge_frozen(), 0);
    // The exit word freezes the challenge. It stays set through the time-over checks below, which
    // shows that time over does not depend on it.
    mem_w16(GT_act_exit.addr, 1);
    EXPECT_EQ(port_rp_challenge_frozen(), 1);
    gv_wr(GV_act_time, 0);
    wk_pw16(PLAYER_REC_HURT, 0);
    EXPECT_EQ(port_rp_time_over(), 1);
    // With the hurt word at -2 the death has already begun, so a clock standing at 0 must not
    // report time over again.
    wk_pw16(PLAYER_REC_HURT, -2); // already dying
    EXPECT_EQ(port_rp_time_over(), 0);
    wk_pw16(PLAYER_REC_HURT, 0);
    gv_wr(GV_act_time, 1);
    EXPECT_EQ(port_rp_time_over(), 0);
    start(ON, 0);
    // Both conditions are met again, exit word set and clock at 0, so the two zeros below come
    // from the missing challenge alone.
    mem_w16(GT_act_exit.addr, 1);
    gv_wr(GV_act_time, 0);
    EXPECT_EQ(port_rp_challenge_frozen(), 0);
    EXPECT_EQ(port_rp_time_over(), 0);
}

TEST_F(RpRun, GiveUpNeedsExactlyTheThreeFaceButtons) {
    struct row {
        int challenge;
        int pad;
        int want;
    };
    // Only bits 8 to 11 of the pad matter and they must equal 7: 0xF7FF passes because the low
    // byte and the top four bits are ignored, while 0x0F00 fails because a fourth button of that
    // group is held.
    const row rows[] = {
        {1, 0x0700, 1}, {1, 0x0700 | 0x00FF | 0xF000, 1},
        {1, 0x0F00, 0}, {1, 0x0300, 0},
        {1, 0x0600, 0}, {0, 0x0700, 0},
    };
    for (const row &r : rows) {
        start(ON, r.challenge);
        gv_wr(GV_progress_step, 4); // par 60
        gv_wr(GV_act_time, 600);
        EXPECT_EQ(port_rp_give_up(r.pad), r.want) << std::hex << r.pad;
    }
    start(OFF, 1);
    EXPECT_EQ(port_rp_give_up(0x0700), 0);
}

TEST_F(RpRun, ChallengeResultsRecordTheTimeUsed) {
    struct row {
        int challenge;
        u16 p;
        // On entry the goal time is the time left on the challenge clock; the hook replaces it
        // with the time used, also in frames.
        u16 goal;
        s16 challenges_before;
        s16 challenges_after;
        u16 goal_after;
    };
    // Progress has already moved on, so p = 5 means act 4. The seconds left are rounded up and
    // taken from the par: 601 frames count as 11, and 60 - 11 = 49 seconds make 2940. At 60 * 60 +
    // 1 the 61 seconds would give -1, so the result stops at 0. The challenge count becomes p - 1
    // but never drops, hence 9 stays 9.
    const row rows[] = {
        {1, 5, 600, 0, 4, (60 - 10) * 60},  // act 4 (par 60) with 10 s left
        {1, 5, 601, 0, 4, (60 - 11) * 60},  // 10.02 s left counts as 11
        {1, 5, 600, 9, 9, (60 - 10) * 60},  // passed before: the count stays
        {1, 23, 60, 0, 22, (240 - 1) * 60}, // the final stage
        {1, 2, 1, 0, 1, (30 - 1) * 60},     // act 1
        {1, 5, 60 * 60 + 1, 0, 4, 0},       // a goal in the clock's first frame: no time used
        {1, 5, 60 * 60, 0, 4, 0},           // and in its second
        {1, 1, 600, 0, 0, 600},             // out of range: nothing
        {1, 24, 600, 0, 0, 600},
        {0, 5, 600, 0, 0, 600}, // no challenge
    };
    for (const row &r : rows) {
        start(ON, r.challenge);
        g_rp.challenges = r.challenges_before;
        gv_wr(GV_progress_step, r.p);
        gv_wr(GV_goal_time, r.goal);
        port_rp_challenge_results();
        EXPECT_EQ(g_rp.challenges, r.challenges_after) << r.p << " " << r.goal;
        EXPECT_EQ(gv_rd(GV_goal_time), r.goal_after) << r.p << " " << r.goal;
    }
}

// One act clear of a run state: the frontier, byte 30, run and best, progress and the walk.
struct clear_row {
    const char *what;
    s16 run, frontier;
    // p is the progress after the clear, so the act just played is p - 2 when counted from 0 as
    // the frontier is.
    u16 p, gems, score, best;
    s16 want_frontier;
    u8 want_done;
    s16 want_run;
    u16 want_p, want_best;
    int want_walk;
};

TEST_F(RpRun, ActClearsMoveTheRun) {
    // In normal play the frontier moves and a walk is due when p - 2 equals it: p = 5 with
    // frontier 3 gives 4. An older act steps progress back to the act just played, so 3 becomes 2.
    // A score run keeps its frontier at 0 until it ends, at the final stage or at act 21 with
    // fewer than seven gems. It then turns complete with frontier 21 and the larger of score and
    // best: 300 against 400 keeps 400.
    const clear_row rows[] = {
        {"newest act", 0, 3, 5, 0, 10, 0, 4, 0, 0, 5, 0, 1},
        {"first act", 0, 0, 2, 0, 10, 0, 1, 0, 0, 2, 0, 1},
        {"older act replayed", 0, 5, 3, 0, 10, 0, 5, 0, 0, 2, 0, 0},
        {"act 21 reaches the final stage", 0, 20, 22, 0, 10, 0, 21, 0, 0, 22, 0, 1},
        {"final stage", 0, 21, 23, 7, 10, 0, 21, 1, 0, 23, 0, 0},
        {"complete run replays", 1, 21, 6, 7, 10, 0, 21, 0, 1, 5, 0, 0},
        {"score run, final stage", -1, 0, 23, 7, 900, 400, 21, 2, 1, 23, 900, 0},
        {"score run, act 21 without the gems", -1, 0, 22, 6, 300, 400, 21, 0, 1, 22, 400, 0},
        {"score run, act 21 with the gems", -1, 0, 22, 7, 300, 400, 0, 0, -1, 22, 400, 0},
        {"score run, an act", -1, 0, 9, 2, 300, 100, 0, 0, -1, 9, 100, 0},
    };
    for (const clear_row &r : rows) {
        start(ON);
        g_rp.run = r.run;
        g_rp.frontier = r.frontier;
        g_rp.best = r.best;
        gv_wr(GV_progress_step, r.p);
        gv_wr(GV_emerald_count, r.gems);
        gv_wr(GV_score, r.score);
        port_rp_act_clear();
        EXPECT_EQ(g_rp.frontier, r.want_frontier) << r.what;
        EXPECT_EQ(g_rp.done, r.want_done) << r.what;
        EXPECT_EQ(g_rp.run, r.want_run) << r.what;
        EXPECT_EQ(gv_rd(GV_progress_step), r.want_p) << r.what;
        EXPECT_EQ(g_rp.best, r.want_best) << r.what;
        EXPECT_EQ(rp_take_walk(), r.want_walk) << r.what;
        // Taking the walk also clears it, so a second call must give 0 even in the rows where the
        // first gave 1.
        EXPECT_EQ(rp_take_walk(), 0) << r.what;
    }
    // The console game: nothing moves.
    start(OFF);
    // The same progress moves the frontier from 0 to 1 in the table's second row.
    gv_wr(GV_progress_step, 2);
    port_rp_act_clear();
    EXPECT_EQ(g_rp.frontier, 0);
    EXPECT_EQ(rp_take_walk(), 0);
}

TEST_F(RpRun, DeathOutsideAChallengeLeavesTheGameItsOwn) {
    for (mode m : {ON, OFF, DEMO}) {
        // The edition runs without a challenge, while the other two modes have the flag set, to
        // show that they ignore it.
        start(m, m == ON ? 0 : 1);
        EXPECT_EQ(port_rp_death(), 0) << mode_name(m);
    }
}

TEST_F(RpRun, GameOverByRunState) {
    struct row {
        const char *what;
        s16 run, frontier;
        u16 score, best;
        int want;
        s16 want_run, want_frontier;
        u16 want_best, want_score;
    };
    // An answer of 1 means that play goes on. A score run then becomes a complete run and only its
    // best is compared: 300 against 500 keeps 500, while the score itself stays 300. With frontier
    // 0 the answer is 0 and the score is cleared. Progress goes back to 1 and lives to 3 in each
    // row.
    const row rows[] = {
        {"score run ends with a new best", -1, 0, 700, 500, 1, 1, 21, 700, 700},
        {"score run ends below the best", -1, 0, 300, 500, 1, 1, 21, 500, 300},
        {"nothing reached yet: the console's game over", 0, 0, 120, 0, 0, 0, 0, 0, 0},
        {"normal play goes on", 0, 4, 120, 0, 1, 0, 4, 0, 120},
        {"complete run goes on", 1, 21, 120, 900, 1, 1, 21, 900, 120},
    };
    for (const row &r : rows) {
        start(ON);
        g_rp.run = r.run;
        g_rp.frontier = r.frontier;
        g_rp.best = r.best;
        // A medal set alone does not count as progress: the third row has it too and still gets
        // the console's game over, because the frontier is 0.
        g_rp.zones[0] = 3;
        gv_wr(GV_score, r.score);
        gv_wr(GV_progress_step, 9);
        gv_wr(GV_lives, -1);
        EXPECT_EQ(port_rp_game_over(), r.want) << r.what;
        EXPECT_EQ(g_rp.run, r.want_run) << r.what;
        EXPECT_EQ(g_rp.frontier, r.want_frontier) << r.what;
        EXPECT_EQ(g_rp.best, r.want_best) << r.what;
        EXPECT_EQ(gv_rd(GV_score), r.want_score) << r.what;
        EXPECT_EQ(step(), 1) << r.what;
        EXPECT_EQ(static_cast<s16>(gv_rd(GV_lives)), 3) << r.what;
    }
    start(OFF);
    gv_wr(GV_progress_step, 9);
    EXPECT_EQ(port_rp_game_over(), 0);
    EXPECT_EQ(step(), 9);
}

TEST_F(RpRun, GameOverRightAfterANewGameSavesTheResetState) {
    start(ON);
    // The slot has to be active before the game over, or there would be no record to compare and
    // no file on disk.
    slot_active();
    rp_game_start();
    // Progress, score and medals are all moved off their starting values, so a save made before
    // the reset would show up in the slot checks below.
    gv_wr(GV_progress_step, 3);
    gv_wr(GV_score, 250);
    g_rp.zones[0] = 3; // a medal set taken in the act
    EXPECT_EQ(port_rp_game_over(), 0);
    rp_state fresh;
    rp_run_reset(&fresh);
    EXPECT_EQ(std::memcmp(&g_rp, &fresh, sizeof fresh), 0);
    const save_slot *s = save_slot_at(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->used, 1);
    EXPECT_EQ(s->rp, 1u);
    EXPECT_EQ(s->progress, 1);
    EXPECT_EQ(s->score, 0u);
    EXPECT_EQ(std::memcmp(&s->run, &fresh, sizeof fresh), 0);
    EXPECT_TRUE(file_exists((dir / "save1.sav").c_str()));
}

TEST_F(RpRun, TheEndingSavesAndSetsTheResumeAct) {
    struct row {
        const char *what;
        bool slot;
        u16 p;
        int ended;
        int want_resume;
        int want_answer;
    };
    // Progress 23 means the final stage was beaten and resumes at act 1; 22 means it was refused
    // and resumes at 21, unless a score run has just ended, which also resumes at 1. The answer is
    // 0 when a slot took the save and 1 without a slot.
    const row rows[] = {
        {"beaten, with a slot", true, 23, 0, 1, 0},
        {"refused, with a slot", true, 22, 0, 21, 0},
        {"refused after a score run, with a slot", true, 22, 1, 1, 0},
        {"beaten, no slot", false, 23, 0, 1, 1},
        {"refused, no slot", false, 22, 0, 21, 1},
    };
    for (const row &r : rows) {
        start(ON);
        if (r.slot) slot_active();
        if (r.ended) {
            // A score run that ended without the gems at act 21.
            g_rp.run = RP_RUN_SCORE;
            // Progress 22 with six gems is the clear that ends a score run, and the ending later
            // reads the mark it leaves.
            gv_wr(GV_progress_step, 22);
            gv_wr(GV_emerald_count, 6);
            port_rp_act_clear();
        }
        gv_wr(GV_progress_step, r.p);
        // Four differs from the three starting lives, so finding 4 in the slot proves that the
        // ending wrote it.
        gv_wr(GV_lives, 4);
        const int answer = rp_ending_done();
        EXPECT_EQ(answer, r.want_answer) << r.what;
        EXPECT_EQ(rp_resume_get(), r.want_resume) << r.what;
        EXPECT_EQ(port_rp_resume(), 1) << r.what;
        EXPECT_EQ(port_rp_resume_take(), 1) << r.what;
        if (r.slot) {
            EXPECT_EQ(save_slot_at(0)->lives, 4) << r.what;
        } else {
            // Without a slot the state is kept in memory, and resuming with no pick must still
            // find it.
            save_set_pick(SAVE_PICK_NONE);
            EXPECT_EQ(save_resume(), 1) << r.what; // the kept state
        }
        // The run-ended flag is spent.
        gv_wr(GV_progress_step, 22);
        rp_ending_done();
        EXPECT_EQ(rp_resume_get(), 21) << r.what;
    }
    start(OFF);
    EXPECT_EQ(rp_ending_done(), 0);
    EXPECT_EQ(rp_resume_get(), 0);
    EXPECT_EQ(port_rp_resume(), 0);
    // A resume act is set on purpose, so that the 0 below comes from the mode and not from an
    // empty resume.
    rp_resume_set(21);
    EXPECT_EQ(port_rp_resume(), 0); // the console game never resumes
}

// A record at 99 percent: everything but two points of the score.
void nearly_complete(void) {
    rp_run_complete(&g_rp);
    g_rp.run = RP_RUN_NORMAL;
    g_rp.done = 1;
}

TEST_F(RpRun, ActMapEntryTurnsOneHundredPercentComplete) {
    start(ON, 1);
    nearly_complete();
    gv_wr(GV_score, 49999);
    // These ASSERT checks pin the side of 100 that each part starts from; otherwise a change in
    // the point values could leave the entry checks passing for the wrong reason.
    ASSERT_LT(rp_percent(&g_rp, 49999), 100);
    rp_menu_entry();
    EXPECT_EQ(rp_challenge(), 0);
    EXPECT_EQ(g_rp.run, RP_RUN_NORMAL);
    EXPECT_EQ(g_rp.best, 49999);
    EXPECT_EQ(gv_rd(GV_score), 49999);

    start(ON, 1);
    nearly_complete();
    // The score is at its cap here, so the missing point comes from the medals: the entry must
    // neither complete the run nor fill the byte in.
    g_rp.zones[0] = 1; // one medal set missing
    gv_wr(GV_score, 50000);
    ASSERT_LT(rp_percent(&g_rp, 50000), 100);
    rp_menu_entry();
    EXPECT_EQ(g_rp.run, RP_RUN_NORMAL);
    EXPECT_EQ(g_rp.zones[0], 1);

    start(ON, 1);
    nearly_complete();
    // Completing the run starts its score afresh: the 50000 is cleared from both score and best,
    // while done keeps its 1.
    gv_wr(GV_score, 50000);
    ASSERT_EQ(rp_percent(&g_rp, 50000), 100);
    rp_menu_entry();
    EXPECT_EQ(rp_challenge(), 0);
    EXPECT_EQ(g_rp.run, RP_RUN_COMPLETE);
    EXPECT_EQ(g_rp.best, 0);
    EXPECT_EQ(gv_rd(GV_score), 0);
    EXPECT_EQ(g_rp.frontier, 21);
    EXPECT_EQ(g_rp.challenges, 22);
    EXPECT_EQ(g_rp.done, 1);

    // A complete run plays with its best; a score run keeps everything.
    start(ON);
    // The zones are left in their reset state, so the 3 and the frontier of 21 below show that the
    // entry fills in the all-complete record. The 17 is dropped for the best.
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.best = 4321;
    gv_wr(GV_score, 17);
    rp_menu_entry();
    EXPECT_EQ(gv_rd(GV_score), 4321);
    EXPECT_EQ(g_rp.zones[0], 3);
    EXPECT_EQ(g_rp.frontier, 21);
    EXPECT_EQ(rp_message_pending(), 0);
    start(ON, 1);
    // Only the challenge flag is cleared for a score run; copying best over score here would lose
    // the points of the run in progress.
    g_rp.run = RP_RUN_SCORE;
    g_rp.best = 4321;
    gv_wr(GV_score, 17);
    rp_menu_entry();
    EXPECT_EQ(rp_challenge(), 0);
    EXPECT_EQ(gv_rd(GV_score), 17);
    EXPECT_EQ(g_rp.best, 4321);
    EXPECT_EQ(g_rp.frontier, 0);
}

TEST_F(RpRun, ScoreRunStartsFresh) {
    start(ON);
    rp_run_complete(&g_rp);
    g_rp.run = RP_RUN_COMPLETE;
    g_rp.done = 1;
    // The best has to survive the start, as the end of the run compares its score with it. Done
    // and the kept bytes survive too, so each gets a value other than 0 to make a full wipe
    // visible.
    g_rp.best = 777;
    g_rp.kept28[0] = 9;
    gv_wr(GV_progress_step, 12);
    gv_wr(GV_score, 5);
    gv_wr(GV_emerald_count, 7);
    gv_wr(GV_continues, 2);
    gv_wr(GV_special_prize_mode, 1);
    // Lives start at 0 so that the 3 checked below must come from the option.
    gv_wr(GV_lives, 0);
    rp_score_run_start();
    rp_state fresh;
    rp_run_reset(&fresh);
    EXPECT_EQ(std::memcmp(g_rp.zones, fresh.zones, sizeof fresh.zones), 0);
    EXPECT_EQ(g_rp.run, RP_RUN_SCORE);
    EXPECT_EQ(g_rp.frontier, 0);
    EXPECT_EQ(g_rp.challenges, 0);
    EXPECT_EQ(g_rp.done, 1);
    EXPECT_EQ(g_rp.best, 777);
    EXPECT_EQ(g_rp.kept28[0], 9);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(gv_rd(GV_score), 0);
    EXPECT_EQ(gv_rd(GV_emerald_count), 0);
    EXPECT_EQ(gv_rd(GV_continues), 0);
    EXPECT_EQ(gv_rd(GV_special_prize_mode), 0u);
    EXPECT_EQ(gv_rd(GV_lives), 3);
    EXPECT_EQ(rp_saving(), 0);
}

TEST_F(RpRun, NewGameClearsTheRunButNotAfterASpecialStage) {
    start(ON, 1);
    g_rp.frontier = 6;
    // A nonzero value marks a return from a special stage, which passes through the same game
    // start; clearing here would lose the frontier and the challenge in the middle of a game.
    gv_wr(GV_special_return, 1);
    rp_game_start();
    EXPECT_EQ(g_rp.frontier, 6);
    EXPECT_EQ(rp_challenge(), 1);
    gv_wr(GV_special_return, 0);
    rp_game_start();
    EXPECT_EQ(g_rp.frontier, 0);
    EXPECT_EQ(rp_challenge(), 0);
    // The first zone byte of a reset run is 1 and not 0, so this tells a proper reset from a plain
    // zero fill.
    EXPECT_EQ(g_rp.zones[0], 1);
}

} // namespace
