// The game start with a save slot and the save points, on a console image: which choice is
// applied, what the game's words become, what is written, and the ticks and the beaten mark
// of the saves.
#include "tests/port/save_fixture.h"

#include "tests/support/stderr_capture.h"

#include <functional>

namespace {

using namespace save_fixture;

constexpr u32 LIVES_OPTION = 0x060979B6u;

// The tests set this and the frame count directly to move time. SetUp puts back only the frame
// count, so a test that checks the saved time sets the clock itself.
s64 s_clock = 1700000000;
u32 s_frame_count;
s64 fixed_clock(void) {
    return s_clock;
}
u32 fixed_frames(void) {
    return s_frame_count;
}

class SaveStart : public SaveTest {
  protected:
    // The base SetUp runs first and the sources are replaced after it. Every start and save in
    // these tests then takes its time from the two variables above, which makes tick counts exact.
    void SetUp() override {
        SaveTest::SetUp();
        save_set_sources_for_test(fixed_clock, fixed_frames);
        s_frame_count = 0;
        mem_w16(LIVES_OPTION, 2);
    }
    // The game words a fresh game starts with.
    static void new_game_words() {
        gv_wr(GV_progress_step, 1);
        gv_wr(GV_lives, 3);
        gv_wr(GV_emerald_count, 0);
        gv_wr(GV_score, 0);
        gv_wr(GV_continues, 0);
        gv_wr(GV_medal_count, 0);
        gv_wr(GV_special_prize_mode, 0);
    }
    static save_slot &slot(int n) { return *save_slot_edit_for_test(n); }
    // Fills the slot record in memory only and writes no file, so the file column of the table
    // shows only what save_start_game itself wrote. The score is wider than 16 bits on purpose:
    // the game word keeps the low half, and 0x12345 comes back as 0x2345.
    static void saved_game(int n, s32 progress, s32 emeralds, u32 prize) {
        save_slot &r = slot(n);
        r.used = 1;
        r.progress = progress;
        r.emeralds = emeralds;
        r.lives = 6;
        r.continues = 2;
        r.medals = 4;
        r.score = 0x12345;
        r.prize = prize;
        r.ticks = 1000;
    }
};

TEST_F(SaveStart, WhatEachChoiceApplies) {
    // One row is a setup and everything observed after the start. In pick_after, -1 means the
    // choice was used up; only the special-stage return leaves it at 0. In active, -1 means that
    // no slot session is expected. An empty log means the output is not checked.
    struct Case {
        const char *what;
        std::function<void()> setup;
        int ret;
        int pick_after, active, is_new;
        u16 progress;
        u32 prize;
        u16 emeralds, score;
        bool file; // slot 1's file was written
        const char *log;
    };
    const Case cases[] = {
        {"special-stage re-entry changes nothing",
         [] {
             save_set_pick(0);
             gv_wr(GV_special_return, 1);
         },
         0, 0, -1, 0, 1, 0, 0, 0, false, ""},
        {"the attract demo applies nothing",
         [] {
             save_set_pick(0);
             gv_wr(GV_demo_mode, 1);
         },
         0, -1, -1, 0, 1, 0, 0, 0, false, ""},
        {"nothing chosen: a new game", [] {}, 0, -1, -1, 1, 1, 0, 0, 0, false, ""},
        {"the no-save card: a new game", [] { save_set_pick(SAVE_PICK_KEPT); }, 0, -1, -1, 1, 1, 0,
         0, 0, false, ""},
        {"empty slot: a new game written at once", [] { save_set_pick(0); }, 1, -1, 0, 1, 1, 0, 0,
         0, true, "save: slot 1, act 1, 0 emeralds"},
        {"act 22 with 6 gems continues at 21 without the prize",
         [] {
             // The stored act 22 holds only with all 7 emeralds. With 6 the start goes back to act
             // 21 and clears the prize word, although the slot stored 1; the next row differs in
             // the emerald count alone.
             saved_game(0, 22, 6, 1);
             save_set_pick(0);
         },
         1, -1, 0, 0, 21, 0, 6, 0x2345, false, "save: slot 1 loaded, act 21"},
        {"act 22 with 7 gems keeps its prize",
         [] {
             saved_game(0, 22, 7, 1);
             save_set_pick(0);
         },
         1, -1, 0, 0, 22, 1, 7, 0x2345, false, "save: slot 1 loaded, act 22"},
        {"a saved game elsewhere",
         [] {
             saved_game(0, 9, 2, 0x77);
             save_set_pick(0);
         },
         1, -1, 0, 0, 9, 0x77, 2, 0x2345, false, "save: slot 1 loaded, act 9"},
        {"a Reprise slot",
         [] {
             // A Reprise slot takes its score from the run record and not from the slot's score
             // field: 3572 * 2 gives 7144, where the plain rows give 0x2345.
             rp_set_game(1);
             saved_game(0, 5, 1, 9);
             save_slot &r = slot(0);
             r.rp = 1;
             rp_run_reset(&r.run);
             r.run.frontier = 4;
             r.run.best = 3572 * 2;
             r.run.zones[3] = 1;
             save_set_pick(0);
         },
         1, -1, 0, 0, 5, 9, 1, 7144, false, "save: slot 1 loaded, act 5 (Reprise, 9%)"},
        {"a Reprise slot saved during a score run comes back complete",
         [] {
             // With run.run set, the stored act 3 and 0 emeralds are passed over: the game starts
             // at act 22 with 7 emeralds and prize 0, and the score is the run's best, 100.
             rp_set_game(1);
             saved_game(0, 3, 0, 9);
             save_slot &r = slot(0);
             r.rp = 1;
             rp_run_reset(&r.run);
             r.run.run = 1;
             r.run.best = 100;
             save_set_pick(0);
         },
         1, -1, 0, 0, 22, 0, 7, 100, false, "save: slot 1 loaded, act 22 (Reprise, 90%)"},
    };
    for (const Case &c : cases) {
        // The rows share one process, so each starts from nothing. The lives option is written
        // again because the memory reset comes before it, and slot 1's file is removed because the
        // empty-slot row leaves one behind. The game words come before setup so that a row can
        // override them.
        save_reset_for_test();
        rp_reset_for_test();
        mem_reset_for_test();
        mem_w16(LIVES_OPTION, 2);
        slot_remove(0);
        new_game_words();
        c.setup();
        // No row expects -9, so a start that did not run cannot pass for one that returned 0.
        int ret = -9;
        const std::string err = test_stderr_of([&] { ret = save_start_game(); });
        EXPECT_EQ(ret, c.ret) << c.what;
        EXPECT_EQ(save_pick(), c.pick_after) << c.what;
        EXPECT_EQ(save_session_active(), c.active >= 0) << c.what;
        EXPECT_EQ(save_new_game(), c.is_new) << c.what;
        EXPECT_EQ(gv_rd(GV_progress_step), c.progress) << c.what;
        EXPECT_EQ(gv_rd(GV_special_prize_mode), c.prize) << c.what;
        EXPECT_EQ(gv_rd(GV_emerald_count), c.emeralds) << c.what;
        EXPECT_EQ(gv_rd(GV_score), c.score) << c.what;
        EXPECT_EQ(file_exists(slot_file(0).c_str()), c.file ? 1 : 0) << c.what;
        if (c.log[0]) {
            EXPECT_NE(err.find(c.log), std::string::npos) << c.what << "\n" << err;
        }
        if (c.active >= 0) {
            EXPECT_EQ(save_last(), c.active) << c.what;
        }
    }
}

// The same start without the option reports a new game, as the table's "nothing chosen" row shows.
// The string is a local that outlives the call because argv keeps only a pointer into it.
TEST_F(SaveStart, TheActOptionKeepsTheNoSaveStartFromBeingANewGame) {
    options_reset_for_test();
    std::string act = "--act=5";
    argv[2] = act.data();
    options_set_args(3, argv);
    EXPECT_EQ(save_start_game(), 0);
    EXPECT_EQ(save_new_game(), 0);
}

TEST_F(SaveStart, AKeptStateResumesOnceWithoutASlot) {
    rp_set_game(1);
    new_game_words();
    rp_run_reset(&g_rp);
    g_rp.frontier = 7;
    g_rp.best = 5000;
    gv_wr(GV_lives, 4);
    save_keep_nosave();
    EXPECT_EQ(save_resume(), 1);
    EXPECT_EQ(save_pick(), SAVE_PICK_KEPT);
    // The live run and the act are overwritten before the start, so the values checked next can
    // only come from the kept copy. Frontier 7 gives act 8, and the run's best of 5000 becomes the
    // score.
    rp_run_reset(&g_rp);
    gv_wr(GV_progress_step, 1);
    EXPECT_EQ(save_start_game(), 1);
    EXPECT_EQ(g_rp.frontier, 7);
    EXPECT_EQ(gv_rd(GV_progress_step), 8);
    EXPECT_EQ(gv_rd(GV_score), 5000);
    EXPECT_EQ(save_session_active(), 0);
    // Dropped by the next start.
    EXPECT_EQ(save_resume(), 0);
    save_set_pick(SAVE_PICK_KEPT);
    EXPECT_EQ(save_start_game(), 0);
    // With a slot active, the ending resumes that slot.
    save_set_pick(3);
    EXPECT_EQ(save_start_game(), 1);
    EXPECT_EQ(save_resume(), 3);
    EXPECT_EQ(save_pick(), 3);
}

TEST_F(SaveStart, SavesCountTicksAndMarkTheGameBeaten) {
    // The difference is taken in 32 bits: from 0xFFFFFF00 to 0x100 is 0x200 frames, which is the
    // tick count expected in the file.
    s_frame_count = 0xFFFFFF00u; // the frame count wraps during the game
    save_set_pick(1);
    new_game_words();
    ASSERT_EQ(save_start_game(), 1);
    ASSERT_EQ(slot(1).ticks, 0u);
    s_frame_count = 0x100;
    s_clock = 1800000000;
    gv_wr(GV_progress_step, 22);
    gv_wr(GV_emerald_count, 6);
    // The two words test opposite readings of 16 bits: lives are signed, so -1 is stored as 0,
    // while the score is unsigned and 0xFFFF stays 65535.
    gv_wr(GV_lives, -1);
    gv_wr(GV_score, 0xFFFF);
    gv_wr(GV_special_prize_mode, 5);
    const std::string err = test_stderr_of([] { save_act_clear(); });
    EXPECT_NE(err.find("save: slot 2, act 22, 6 emeralds, game beaten"), std::string::npos) << err;
    save_slot back;
    ASSERT_EQ(slot_read(&back, slot_file(1).c_str(), 1), 1);
    EXPECT_EQ(back.ticks, 0x200u);
    EXPECT_EQ(back.saved, 1800000000);
    EXPECT_EQ(back.cleared, 1u);
    EXPECT_EQ(back.lives, 0); // clamped when written
    EXPECT_EQ(back.score, 0xFFFFu);
    EXPECT_EQ(back.prize, 5u);
    // The beaten mark stays; a special stage saves only when something was won.
    gv_wr(GV_progress_step, 3);
    // The act word already holds 3, so a file that still says 22 proves that nothing was written.
    // The call with 1 then writes act 3, and the beaten mark survives although the act is lower.
    save_special(0);
    ASSERT_EQ(slot_read(&back, slot_file(1).c_str(), 1), 1);
    EXPECT_EQ(back.progress, 22);
    save_special(1);
    ASSERT_EQ(slot_read(&back, slot_file(1).c_str(), 1), 1);
    EXPECT_EQ(back.progress, 3);
    EXPECT_EQ(back.cleared, 1u);
    // A slot started again counts on from its stored ticks.
    save_reset_for_test();
    save_slots_load();
    // The new session starts at frame 50 and saves at frame 80, so 30 ticks are added to the 0x200
    // read back from the file. The 50 frames before the start do not count.
    s_frame_count = 50;
    save_set_pick(1);
    ASSERT_EQ(save_start_game(), 1);
    s_frame_count = 80;
    save_act_clear();
    ASSERT_EQ(slot_read(&back, slot_file(1).c_str(), 1), 1);
    EXPECT_EQ(back.ticks, 0x200u + 30u);
}

// The slot becomes a Reprise slot through save_set_pick_rp and is written at the start. Later
// saves take the act from the run: frontier 9 is stored as act 10.
TEST_F(SaveStart, NoSavingDuringAScoreRunAndRepriseSlotsStoreTheRunState) {
    rp_set_game(1);
    save_set_pick_rp(1);
    save_set_pick(0);
    new_game_words();
    rp_game_start();
    ASSERT_EQ(save_start_game(), 1);
    save_slot back;
    ASSERT_EQ(slot_read(&back, slot_file(0).c_str(), 1), 1);
    EXPECT_EQ(back.rp, 1u);
    g_rp.frontier = 9;
    g_rp.zones[rp_act_byte(4)] = 3;
    save_now_rp();
    ASSERT_EQ(slot_read(&back, slot_file(0).c_str(), 1), 1);
    EXPECT_EQ(back.progress, 10);
    EXPECT_EQ(back.run.frontier, 9);
    EXPECT_EQ(rp_act_medals(&back.run, 4), 1);
    // Any nonzero run value is meant to block saving, and here it is negative. Frontier 2 is the
    // marker: had either of the two save calls written, the file would no longer hold 9.
    g_rp.run = -1;
    g_rp.frontier = 2;
    save_act_clear();
    save_now_rp();
    ASSERT_EQ(slot_read(&back, slot_file(0).c_str(), 1), 1);
    EXPECT_EQ(back.run.frontier, 9);
}

} // namespace
