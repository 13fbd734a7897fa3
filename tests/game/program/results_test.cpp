// The results sheets: the time bonus, the tally against a step-by-step reference of its rule,
// the numbers and the time as sprites, and on a game disc the sheet each screen loads, its
// length in frames and the gems of the special-stage sheet.
#include "tests/game/core_test_env.h"
#include "game/program/program.h"
#include "tests/game/port_answers.h"

#include "video/spe.h"
#include "game/records/gvars.h"

#include <string>
#include <vector>

namespace {

using namespace core_test;

// The tally record holds five 32-bit counts at offsets 0 to 16, then these three words, so the
// tests reach count k at the record's address + 4 * k.
constexpr u32 TALLY_SHOWN = GT_results_tally.addr + 20, TALLY_TALLIED = GT_results_tally.addr + 24,
              TALLY_WAIT = GT_results_tally.addr + 28;

// Read as signed because the wait runs on below zero once the counting is over; the tally test
// steps until it passes -49.
s32 wait_value(void) {
    return mem_rs32(TALLY_WAIT);
}

// The words of one sprite command that the tests check. The high byte of the size is the width in
// units of 8 dots and the low byte the height, so 0x0420 is 32 x 32 dots.
struct cmd {
    u16 ctrl, pmod, colr, srca, size;
    s16 x, y;
};
// Collects the commands from index first up to the list's count, or up to the first one with the
// end bit, 32 bytes each. Callers pass 2 to read what a draw call added after the count was set to
// 2, or 3 to leave out the backdrop as well.
std::vector<cmd> list_from(u32 first) {
    std::vector<cmd> out;
    for (u32 k = first; k < mem_r32(GV_spe_cmd_count.addr); k++) {
        u32 a = GT_spe_cmd_list.addr + 32 * k;
        if (mem_r16(a + SPE_OFF_CTRL) & 0x8000) break; // the end of the list
        out.push_back({mem_r16(a + SPE_OFF_CTRL), mem_r16(a + SPE_OFF_PMOD),
                       mem_r16(a + SPE_OFF_COLR), mem_r16(a + SPE_OFF_SRCA),
                       mem_r16(a + SPE_OFF_SIZE), mem_rs16(a + SPE_OFF_XA),
                       mem_rs16(a + SPE_OFF_YA)});
    }
    return out;
}
// The characters a list of digit sprites spells (the glyph of c at texture (c + 278) * 128).
std::string spelled(const std::vector<cmd> &l) {
    // Turns textures back into characters: '0' is 48, its texture (48 + 278) * 128 = 0xA300, and
    // 0xA300 / 128 - 278 gives 48 again. The division drops any remainder, so a texture that is no
    // glyph has to be checked by its own address.
    std::string s;
    for (const cmd &c : l) s += static_cast<char>(c.srca / 128 - 278);
    return s;
}

class Results : public ::testing::Test {
  protected:
    // Starts each test from restored data and a reset stack. The command count of 2 makes the
    // first sprite drawn land at index 2, where list_from(2) begins.
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        ASSERT_EQ(init_data_restore(), 1);
        xlat_reset_stack();
        port_answers_reset();
        mem_w32(GV_spe_cmd_count.addr, 2);
    }
    // Takes back the answers a test has set for the port's hooks, so that they do not reach the
    // next test.
    void TearDown() override { port_answers_reset(); }
};

// The cases sit on both sides of each minute's edge: 3600 frames still give 100, 3601 give 50. The
// halves are whole numbers, so 25 becomes 12, then 6, 3, 1, and 0 from 25201 frames on.
TEST_F(Results, TimeBonusHalvesForEveryStartedMinuteAfterTheFirst) {
    const struct {
        u16 frames;
        u32 bonus;
    } cases[] = {{0, 100},    {3600, 100}, {3601, 50}, {7200, 50}, {7201, 25},
                 {10801, 12}, {14401, 6},  {18001, 3}, {21601, 1}, {25200, 1},
                 {25201, 0},  {32400, 0},  {32401, 0}, {65535, 0}};
    for (auto &c : cases) {
        mem_w16(GV_goal_time.addr, c.frames);
        EXPECT_EQ(G_Results_TimeBonus(), c.bonus) << c.frames;
    }
    // The port's hook has the last word.
    port_calls_set_answer_for_test("port_rp_time_bonus", 7);
    // 100 frames would earn 100 by the rule, so a result of 7 can only come from the hook.
    mem_w16(GV_goal_time.addr, 100);
    EXPECT_EQ(G_Results_TimeBonus(), 7u);
}

// The tally's rule one frame at a time, kept here as the reference.
struct tally_ref {
    // The score is a 16-bit word and wraps, while shown is 32 bits wide. It starts as the signed
    // score, so 0xFFFF begins as -1, and takes the unsigned word once a unit has moved.
    s32 count[5], shown, tallied, wait;
    u16 score;
    void init(const s32 (&c)[5], u16 s) {
        u32 largest = 0;
        for (int k = 0; k < 5; k++) {
            count[k] = c[k];
            if (static_cast<u32>(c[k]) > largest) largest = static_cast<u32>(c[k]);
        }
        score = s;
        shown = static_cast<s16>(s);
        tallied = 0;
        // The wait is chosen so that the largest count runs out at step 420: with counts 30 and 5
        // it is 390, and the 30 units take steps 391 to 420. A count above 420 gives no wait and
        // simply takes longer.
        wait = 420 - static_cast<s32>(largest);
        if (wait < 0) wait = 0;
    }
    // While the wait is above zero a step only lowers it. After that each count that is not empty
    // gives one unit, so a single step can move up to five.
    void step() {
        if (wait <= 0) {
            for (int k = 0; k < 5; k++) {
                if (!count[k]) continue;
                count[k]--;
                tallied++;
                score++;
                shown = score;
                // Together with the decrement below, this holds the wait at 0 as long as units
                // move. Once every count is empty it falls by one a step, and that is how the end
                // is timed.
                wait = 1;
            }
        }
        wait--;
    }
};

TEST_F(Results, TallyMovesOneUnitFromEveryCountAFrameAfterItsWait) {
    const struct {
        s32 counts[5];
        u16 score;
        s32 start_wait;
        // With no count above 420 the counting is over by step 420 and 50 more steps bring the
        // wait to -50, hence 470. A count of 500 starts at once and ends at 500 + 50 = 550.
        u32 frames_to_end; // steps until the wait passes -49
        u16 end_score;
    } cases[] = {
        {{30, 0, 5, 0, 0}, 100, 390, 470, 135}, {{0, 0, 0, 0, 0}, 7, 420, 470, 7},
        {{500, 3, 0, 0, 0}, 0, 0, 550, 503},    {{420, 420, 420, 420, 420}, 0, 0, 470, 2100},
        {{1, 0, 0, 0, 1}, 0xFFFF, 419, 470, 1}, // the score word wraps
    };
    for (auto &c : cases) {
        for (u32 k = 0; k < 5; k++)
            mem_w32(GT_results_tally.addr + 4 * k, static_cast<u32>(c.counts[k]));
        mem_w16(GV_score.addr, c.score);
        G_Results_InitTally();
        tally_ref ref;
        ref.init(c.counts, c.score);
        EXPECT_EQ(wait_value(), c.start_wait) << c.counts[0];
        EXPECT_EQ(mem_rs32(TALLY_SHOWN), static_cast<s16>(c.score));
        u32 steps = 0;
        // The bound of 2000 steps ends the loop if the wait never falls. Everything is compared
        // after each step, so a failure names the first step at which the two part.
        while (wait_value() >= -49 && steps < 2000) {
            G_Results_TallyStep();
            ref.step();
            steps++;
            for (u32 k = 0; k < 5; k++)
                ASSERT_EQ(mem_rs32(GT_results_tally.addr + 4 * k), ref.count[k]) << steps;
            ASSERT_EQ(mem_r16(GV_score.addr), ref.score) << steps;
            ASSERT_EQ(mem_rs32(TALLY_SHOWN), ref.shown) << steps;
            ASSERT_EQ(mem_rs32(TALLY_TALLIED), ref.tallied) << steps;
            ASSERT_EQ(wait_value(), ref.wait) << steps;
        }
        EXPECT_EQ(steps, c.frames_to_end) << c.counts[0];
        EXPECT_EQ(mem_r16(GV_score.addr), c.end_score) << c.counts[0];
    }
}

TEST_F(Results, CountsThirtyAndFiveMoveTwoUnitsForFiveFramesThenOne) {
    const u32 counts[5] = {30, 0, 5, 0, 0};
    for (u32 k = 0; k < 5; k++) mem_w32(GT_results_tally.addr + 4 * k, counts[k]);
    mem_w16(GV_score.addr, 0);
    G_Results_InitTally();
    std::vector<u32> moved;
    for (u32 step = 1; step <= 421; step++) {
        u32 before = mem_r32(TALLY_TALLIED);
        G_Results_TallyStep();
        moved.push_back(mem_r32(TALLY_TALLIED) - before);
    }
    // Fixed numbers here, without the reference: both counts move in steps 391 to 395, only the 30
    // in steps 396 to 420, and nothing in step 421. That makes 5 * 2 + 25 = 35 units.
    for (u32 s = 1; s <= 390; s++) EXPECT_EQ(moved[s - 1], 0u) << s;
    for (u32 s = 391; s <= 395; s++) EXPECT_EQ(moved[s - 1], 2u) << s;
    for (u32 s = 396; s <= 420; s++) EXPECT_EQ(moved[s - 1], 1u) << s;
    EXPECT_EQ(moved[420], 0u);
    EXPECT_EQ(mem_r16(GV_score.addr), 35u);
}

// A value other than zero is written with two zeros after it, and zero stays a single "0". A minus
// sign takes up a place like a digit.
TEST_F(Results, NumbersAreRightAlignedInSevenPlacesWithTwoZeros) {
    const struct {
        s32 value;
        const char *text;
    } cases[] = {{0, "0"}, {123, "12300"}, {5, "500"}, {-4, "-400"}, {99999, "9999900"}};
    for (auto &c : cases) {
        mem_w32(GV_spe_cmd_count.addr, 2);
        const u32 sp = xlat_sp();
        G_Results_DrawNumber(c.value, 150, 93, 17);
        // The call must leave the stack pointer where it found it.
        EXPECT_EQ(xlat_sp(), sp);
        std::vector<cmd> l = list_from(2);
        EXPECT_EQ(spelled(l), c.text);
        const s32 n = static_cast<s32>(std::string(c.text).size());
        for (s32 i = 0; i < static_cast<s32>(l.size()); i++) {
            // The text ends in the seventh place whatever its length: "12300" has five characters,
            // so it starts at 150 + 2 * 17 = 184 and ends at 150 + 6 * 17 = 252.
            EXPECT_EQ(l[i].x, 150 + (7 - n + i) * 17) << c.value;
            EXPECT_EQ(l[i].y, 93);
            EXPECT_EQ(l[i].ctrl, 0x0C00u);
            EXPECT_EQ(l[i].pmod, 0x08A0u);
            EXPECT_EQ(l[i].colr, 0x4100u);
            EXPECT_EQ(l[i].size, 0x0420u);
        }
    }
}

// The hook's answer is the number of frames taken off for each full minute before the seconds are
// read. At 7260 frames, 2 * 60 off leaves 7140, or 119 seconds, shown as 59; 2 * 3600 off leaves
// 60, shown as 01.
TEST_F(Results, TimeTextLosesASecondAMinuteInTheNormalGame) {
    const struct {
        u16 frames;
        int minute_frames;
        const char *text;
    } cases[] = {
        {3700, 60, "1:00"}, {3700, 3600, "1:01"}, {0, 60, "0:00"},       {659, 60, "0:10"},
        {7260, 60, "2:59"}, {7260, 3600, "2:01"}, {35940, 3600, "9:59"},
    };
    for (auto &c : cases) {
        port_calls_set_answer_for_test("port_rp_minute_frames", c.minute_frames);
        mem_w16(GV_goal_time.addr, c.frames);
        mem_w32(GV_spe_cmd_count.addr, 2);
        G_Results_DrawTime(63, 49);
        std::vector<cmd> l = list_from(2);
        EXPECT_EQ(spelled(l), c.text) << c.frames << " " << c.minute_frames;
        const s16 xs[4] = {63, 77, 91, 108}; // letter steps 14, 14, 17, 17
        for (u32 i = 0; i < l.size() && i < 4; i++) EXPECT_EQ(l[i].x, xs[i]);
    }
    // Beyond 9:59 one sign instead of the text.
    mem_w16(GV_goal_time.addr, 35941);
    mem_w32(GV_spe_cmd_count.addr, 2);
    G_Results_DrawTime(62, 61);
    std::vector<cmd> l = list_from(2);
    // One frame past the last time that fits gives a single sprite, placed at the X asked for but
    // two dots below the Y asked for (63 for 61).
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].srca, 0xAA60u);
    EXPECT_EQ(l[0].size, 0x0918u);
    EXPECT_EQ(l[0].x, 62);
    EXPECT_EQ(l[0].y, 63);
}

TEST_F(Results, BackdropIsTheThirdCommand) {
    // The count starts at 9 to show that the backdrop goes to index 2 regardless and that no
    // command after it is left in the list.
    mem_w32(GV_spe_cmd_count.addr, 9);
    port_calls_set_answer_for_test("port_results_view", 5);
    EXPECT_EQ(G_Results_DrawBackdrop(), 5);
    std::vector<cmd> l = list_from(2);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].srca, 0x8000u);
    // 320 x 224 dots, the whole picture.
    EXPECT_EQ(l[0].size, 0x28E0u);
    EXPECT_EQ(l[0].x, 0);
    EXPECT_EQ(l[0].y, 0);
}

// --- On a game disc -------------------------------------------------------------------------

class ResultsDisc : public CoreDisc {
  protected:
    void SetUp() override {
        CoreDisc::SetUp();
        port_answers_reset();
    }
    void TearDown() override {
        port_answers_reset();
        CoreDisc::TearDown();
    }
    std::string sheet(u32 bytes) {
        std::string s(bytes, 0);
        // Byte 0x40000 of sprite VRAM is texture 0x8000 in units of 8 bytes, the one the backdrop
        // command draws.
        mem_read(s.data(), SPE + 0x40000, bytes);
        return s;
    }
};

TEST_F(ResultsDisc, EachActScreenLoadsItsSheet) {
    // In the JP release a soft reset ends a screen at once, after its sheet is in place.
    port_answer_region(2);
    const struct {
        u16 layout, step;
        const char *sheet;
    } cases[] = {
        {0x1A, 2, "SCORE1.BIN"}, {0x1B, 3, "SCORE9.BIN"},  {0x5B, 14, "SCORE1.BIN"},
        {0x2A, 6, "SCORE9.BIN"}, {0x6A, 17, "SCORE7.BIN"}, {0x7A, 19, "SCOREB.BIN"},
        {0x1C, 4, "SCORE2.BIN"}, {0x7B, 20, "SCOREA.BIN"}, {0x8A, 23, "SCORE6.BIN"},
        {0x6C, 2, "SCORE2.BIN"},
    };
    for (auto &c : cases) {
        // Cleared for each case, so that a sheet left by the case before cannot pass for this one.
        mem_fill(SPE + 0x40000, 0, 88512);
        mem_w16(GV_map_layout.addr, c.layout);
        mem_w16(GV_progress_step.addr, c.step);
        mem_w32(GV_soft_reset.addr, 1);
        G_Screen_ActResults();
        std::string want = gamedisc_file(std::string("FONTS/") + c.sheet);
        ASSERT_EQ(want.size(), 88512u);
        EXPECT_TRUE(sheet(88512) == want) << std::hex << c.layout << " " << c.sheet;
    }
    // Layouts without a sheet show nothing.
    const u32 before = frames();
    for (u16 layout : {0x00, 0x19, 0x1D, 0x8B, 0x6D}) {
        mem_w16(GV_map_layout.addr, layout);
        G_Screen_ActResults();
    }
    // No frame may pass for these layouts: the screen has to return without waiting for a blank.
    EXPECT_EQ(frames(), before);
}

// The frame of every tally tick (the older look's tick sound, one a tally step).
std::vector<u32> g_ticks;
// Notes the number of blanks so far at each tick, which lets the tests compare tick times with
// frames().
void record_tick(int kind, int arg) {
    if (kind == 9 && arg == 0) g_ticks.push_back(static_cast<u32>(g_blanks.size()));
}

TEST_F(ResultsDisc, AFullScreenWithNothingToCountLasts470FramesAndAFadeOut) {
    mem_w16(GV_map_layout.addr, 0x1A);
    mem_w16(GV_progress_step.addr, 2);
    // This time is too long for any bonus and also lies beyond 9:59, so the first count is 0 and
    // the sign stands in place of the time.
    mem_w16(GV_goal_time.addr, 40000);
    mem_w16(GV_ring_count.addr, 0);
    mem_w16(GV_goal_bonus.addr, 0);
    mem_w16(GV_partner_ring_count_a.addr, 0);
    mem_w16(GV_partner_ring_count_b.addr, 0);
    mem_w16(GV_score.addr, 12);
    g_ticks.clear();
    g_port_calls.port_pel_music = record_tick;
    static std::vector<cmd> s_first;
    s_first.clear();
    // Runs at each blank and keeps the list only the first time command 2 is the backdrop. The
    // vector is static because the lambda captures nothing.
    g_blank_extra = [] {
        // The sprites of the sheet's first frame.
        if (s_first.empty() && mem_r16(GT_spe_cmd_list.addr + 64 + SPE_OFF_SRCA) == 0x8000)
            s_first = list_from(3);
    };
    G_Screen_ActResults();
    ASSERT_EQ(g_ticks.size(), 470u);
    for (u32 k = 1; k < g_ticks.size(); k++) ASSERT_EQ(g_ticks[k], g_ticks[k - 1] + 1) << k;
    EXPECT_EQ(frames(), g_ticks.back() + 8) << "the fade-out wait";
    EXPECT_EQ(mem_r16(GV_score.addr), 12u);
    // The "9:59" sign, "0" for each of the five counts, the score "1200" and "0" tallied.
    ASSERT_EQ(s_first.size(), 1u + 5 + 4 + 1);
    EXPECT_EQ(s_first[0].srca, 0xAA60u);
    EXPECT_EQ(spelled(std::vector<cmd>(s_first.begin() + 1, s_first.end())), "0000012000");
    const s16 ys[5] = {93, 113, 132, 151, 171};
    for (u32 k = 0; k < 5; k++) {
        EXPECT_EQ(s_first[1 + k].y, ys[k]);
        EXPECT_EQ(s_first[1 + k].x, 150 + 6 * 17);
    }
    // The score's places are 15 dots apart, and "1200" fills the last four of seven, so it starts
    // at place 3.
    EXPECT_EQ(s_first[6].x, 207 + 3 * 15);
    EXPECT_EQ(s_first[6].y, 47);
    EXPECT_EQ(s_first[10].y, 196);
}

// A gem just won is shown on top of those held, so 6 held give 7 on the sheet. It also adds 100 to
// the score besides the 20 passed in.
TEST_F(ResultsDisc, SpecialStageSheetsAndGems) {
    const struct {
        s32 life, gem;
        u16 held;
        const char *sheet;
        u32 gems;
    } cases[] = {
        {0, 1, 6, "SCORE4.BIN", 7},
        {0, 1, 2, "SCORE3.BIN", 3},
        {1, 0, 3, "SCORE5.BIN", 3},
        {0, 0, 0, "SCORE8.BIN", 0},
    };
    for (auto &c : cases) {
        mem_w16(GV_emerald_count.addr, c.held);
        mem_w16(GV_score.addr, 0);
        static u32 s_gems;
        static int s_seen;
        s_gems = 0;
        s_seen = 0;
        g_blank_extra = [] {
            mem_w32(GV_screen_frames.addr, mem_r32(GV_screen_frames.addr) + 1);
            // Counts the gems at the fourth blank of each case only, so that s_gems is one frame's
            // number and not a sum over frames.
            if (s_seen++ != 3) return;
            for (const cmd &k : list_from(3))
                if (k.y == 45 && k.size == 0x0420) s_gems++;
        };
        g_ticks.clear();
        g_port_calls.port_pel_music = record_tick;
        G_SpecialStage_Results(c.life, c.gem, 20);
        EXPECT_EQ(g_ticks.size(), 470u) << c.sheet;
        // Both sides count blanks from the same start, so equality means that no frame passes
        // after the last tick.
        EXPECT_EQ(frames(), g_ticks.back()) << "no fade-out of its own";
        std::string want = gamedisc_file(std::string("FONTS/") + c.sheet);
        ASSERT_EQ(want.size(), 145856u);
        EXPECT_TRUE(sheet(145856) == want) << c.sheet;
        EXPECT_EQ(s_gems, c.gems) << c.sheet;
        EXPECT_EQ(mem_r16(GV_score.addr), c.gem ? 120u : 20u) << c.sheet;
    }
}

} // namespace
