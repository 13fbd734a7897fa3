// The extended edition's switch and run state: the mode flag with the attract demo, the two
// fixed images, the percentage against a slow reference, the continue act, the challenge test
// and the set-up of a started slot.
#include "tests/port/save_fixture.h"

#include <random>

namespace {

using namespace save_fixture;

constexpr u32 LIVES_OPTION = 0x060979B6u; // the starting lives minus one

class RunState : public SaveTest {
  protected:
    void with_reprise() {
        options_reset_for_test();
        argv[2] = const_cast<char *>("--reprise");
        options_set_args(3, argv);
    }
};

// Everything reached, passed, taken and won in normal play: the all-complete bytes.
rp_state everything(u8 done) {
    rp_state r;
    rp_run_reset(&r);
    rp_run_complete(&r);
    r.done = done;
    return r;
}

// The percentage as told: points for what was reached, passed, taken and won; the last ones
// for the final stage, the ending and the score. A running or complete record counts as the
// all-complete state.
int percent_ref(const rp_state &in, u32 score) {
    rp_state r = in;
    if (r.run != 0) {
        for (int z = 0; z < 7; z++) {
            const u8 act = z < 5 ? 3 : 0;
            r.zones[4 * z] = act;
            r.zones[4 * z + 1] = act;
            r.zones[4 * z + 2] = 0;
            r.zones[4 * z + 3] = 1;
        }
        r.frontier = 21;
        r.challenges = 22;
    }
    int points = r.frontier + r.challenges;
    for (int z = 0; z < 7; z++)
        for (int place = 0; place < 3; place++) {
            const int act = 3 * z + place;
            if (act <= 20 && (r.zones[4 * z + place] & 15) == 3) points += 1;
        }
    for (int z = 0; z < 7; z++)
        if (r.zones[4 * z + 3]) points += 3;
    const bool capped = score == 50000 || r.run != 0;
    const int score_points = static_cast<int>(score / 3572);
    const bool final_reached = r.frontier >= 21;
    if (final_reached && r.done == 0) return points + (capped ? 16 : 2 + score_points);
    if (final_reached) points += 12;
    points += capped ? 14 : score_points;
    if (r.done == 2) points += 3;
    return points;
}

TEST_F(RunState, PercentageWorkedNumbers) {
    rp_state fresh;
    rp_run_reset(&fresh);
    EXPECT_EQ(rp_percent(&fresh, 0), 0);
    rp_state r = everything(1);
    EXPECT_EQ(rp_percent(&r, 50000), 100);
    r.done = 2;
    EXPECT_EQ(rp_percent(&r, 50000), 103);
    // The all-complete state stands in for a running or complete record, whatever its bytes.
    rp_state complete = fresh;
    complete.run = 1;
    complete.done = 2;
    EXPECT_EQ(rp_percent(&complete, 123), 103);
    // The final stage reached without the ending: never more than 90 (scores are capped at
    // 50000 in the extended edition).
    int most = 0;
    r = everything(0);
    for (u32 score = 0; score < 50000; score += 7) most = std::max(most, rp_percent(&r, score));
    most = std::max(most, rp_percent(&r, 50000));
    EXPECT_LE(most, 90);
}

TEST_F(RunState, PercentageAgainstTheSlowReference) {
    std::mt19937 rng(139);
    for (int k = 0; k < 20000; k++) {
        rp_state r;
        rp_run_reset(&r);
        for (int i = 0; i < 28; i++)
            r.zones[i] = static_cast<u8>(rng() % 4 == 0 ? rng() : rng() % 4);
        r.done = static_cast<u8>(rng() % 3);
        r.frontier = static_cast<s16>(rng() % 22);
        r.challenges = static_cast<s16>(rng() % 23);
        r.run = static_cast<s16>(static_cast<int>(rng() % 3) - 1);
        const u32 score = rng() % 4 == 0 ? 50000 : rng() % 65536;
        ASSERT_EQ(rp_percent(&r, score), percent_ref(r, score)) << k;
    }
}

TEST_F(RunState, FixedImagesAndTheirKeptBytes) {
    rp_state r;
    std::memset(&r, 0xEE, sizeof r);
    rp_run_reset(&r);
    const u8 fresh[28] = {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1,
                          0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(r.zones, fresh, 28), 0);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.frontier, 0);
    EXPECT_EQ(r.run, 0);
    EXPECT_EQ(r.best, 0);
    std::memset(&r, 0xEE, sizeof r);
    rp_run_complete(&r);
    const u8 all[28] = {3, 3, 0, 1, 3, 3, 0, 1, 3, 3, 0, 1, 3, 3,
                        0, 1, 3, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(r.zones, all, 28), 0);
    EXPECT_EQ(r.frontier, 21);
    EXPECT_EQ(r.challenges, 22);
    // Bytes 28..31 and 36..39 stay as they were.
    const u8 *b = reinterpret_cast<const u8 *>(&r);
    for (int i : {28, 29, 30, 31, 36, 37, 38, 39}) EXPECT_EQ(b[i], 0xEE) << i;
}

TEST_F(RunState, FrontierMedalsAndGems) {
    rp_state r = everything(0);
    EXPECT_EQ(rp_frontier(&r), 22);
    r.zones[rp_gem_byte(4)] = 0; // six gems
    EXPECT_EQ(rp_frontier(&r), 21);
    r.frontier = 5;
    EXPECT_EQ(rp_frontier(&r), 6);
    // The final stage never has medals; act bytes count by their low nibble.
    reinterpret_cast<u8 *>(&r)[rp_act_byte(21)] = 3; // byte 28, past the zones
    EXPECT_EQ(rp_act_medals(&r, 21), 0);
    r.zones[rp_act_byte(4)] = 0x23;
    EXPECT_EQ(rp_act_medals(&r, 4), 1);
    r.zones[rp_act_byte(4)] = 2;
    EXPECT_EQ(rp_act_medals(&r, 4), 0);
    EXPECT_EQ(rp_zone_emerald(&r, 4), 0);
    EXPECT_EQ(rp_zone_emerald(&r, 6), 1);
    EXPECT_EQ(rp_zone_emerald(&r, 7), 0);
    // rp_medals_done sets bits 0 and 1 of its act's byte of g_rp only.
    rp_run_reset(&g_rp);
    rp_medals_done(7);
    rp_medals_done(21);
    rp_state want;
    rp_run_reset(&want);
    want.zones[9] = 3;
    EXPECT_EQ(std::memcmp(&g_rp, &want, sizeof want), 0);
    g_rp.zones[3] = 9;
    g_rp.zones[27] = 1;
    EXPECT_EQ(rp_emerald_count(), 2);
}

TEST_F(RunState, ChallengeOpen) {
    struct Case {
        s16 run, frontier, challenges;
        u8 done;
        int act;
        int open;
    };
    const Case cases[] = {
        {0, 5, 2, 0, 1, 1},    // passed
        {0, 5, 2, 0, 2, 1},    // the next one, reached
        {0, 5, 2, 0, 3, 0},    // beyond the next
        {0, 2, 2, 0, 2, 0},    // next, but not reached beyond
        {0, 21, 21, 1, 21, 1}, // the final stage after the ending with all passed
        {0, 21, 20, 1, 21, 0}, {0, 21, 21, 0, 21, 0},
        {0, 0, 0, 0, 0, 0},    {1, 0, 0, 0, 20, 1}, // complete: every act
        {1, 0, 0, 0, 21, 0},                        // the final stage needs the ending
        {-1, 0, 0, 1, 21, 1},  {1, 0, 0, 0, 22, 0},
    };
    for (const Case &c : cases) {
        rp_state r;
        rp_run_reset(&r);
        r.run = c.run;
        r.frontier = c.frontier;
        r.challenges = c.challenges;
        r.done = c.done;
        EXPECT_EQ(rp_challenge_open(&r, c.act), c.open)
            << c.run << " " << c.frontier << " " << c.challenges << " " << int(c.done) << " act "
            << c.act;
    }
}

TEST_F(RunState, ModeFlagIsReadOnceAndTheDemoPlaysTheConsoleRules) {
    EXPECT_EQ(rp_on(), 0);
    with_reprise();
    EXPECT_EQ(rp_on(), 0); // read already
    rp_reset_for_test();
    EXPECT_EQ(rp_on(), 1);
    gv_wr(GV_demo_mode, 1);
    EXPECT_EQ(rp_on(), 0);
    EXPECT_EQ(rp_saving(), 1);
    EXPECT_EQ(rp_save_progress(9), 9);
    gv_wr(GV_demo_mode, 0);
    EXPECT_EQ(rp_set_game(0), 0);
    EXPECT_EQ(rp_on(), 0);
    EXPECT_EQ(rp_set_game(5), 1);
    EXPECT_EQ(rp_on(), 1);
    // No saving during a score run; saves record the continue act.
    rp_run_reset(&g_rp);
    g_rp.frontier = 6;
    EXPECT_EQ(rp_save_progress(2), 7);
    g_rp.run = -1;
    EXPECT_EQ(rp_saving(), 0);
    g_rp.run = 1;
    EXPECT_EQ(rp_saving(), 1);
}

TEST_F(RunState, ScoreAddWraps) {
    gv_wr(GV_score, 65530);
    rp_score_add(10);
    EXPECT_EQ(gv_rd(GV_score), 4);
    rp_score_add(-5);
    EXPECT_EQ(gv_rd(GV_score), 65535);
}

TEST_F(RunState, GameSetUpOfAStartedSlot) {
    mem_w16(LIVES_OPTION, 4);
    auto fill = [] {
        gv_wr(GV_score, 1111);
        gv_wr(GV_continues, 3);
        gv_wr(GV_emerald_count, 5);
        gv_wr(GV_lives, 8);
        gv_wr(GV_medal_count, 6);
        gv_wr(GV_progress_step, 9);
    };
    // Off: nothing changes.
    rp_set_game(0);
    rp_run_complete(&g_rp);
    fill();
    rp_game_set();
    EXPECT_EQ(gv_rd(GV_score), 1111);
    EXPECT_EQ(g_rp.run, 0);
    // A fresh run: the new-run state, its score and fresh lives.
    rp_set_game(1);
    std::memset(&g_rp, 0, sizeof g_rp);
    g_rp.best = 700;
    fill();
    rp_game_set();
    rp_state want;
    rp_run_reset(&want);
    EXPECT_EQ(std::memcmp(g_rp.zones, want.zones, 28), 0);
    EXPECT_EQ(gv_rd(GV_score), 0); // the reset cleared best too
    EXPECT_EQ(gv_rd(GV_continues), 0);
    EXPECT_EQ(gv_rd(GV_emerald_count), 0);
    EXPECT_EQ(gv_rd(GV_lives), 5);
    EXPECT_EQ(gv_rd(GV_medal_count), 0);
    EXPECT_EQ(gv_rd(GV_progress_step), 9);
    // A run in progress keeps its record; a score run comes back complete; a resume act wins
    // over fresh lives once.
    rp_run_reset(&g_rp);
    g_rp.frontier = 4;
    g_rp.best = 900;
    g_rp.zones[3] = 1;
    fill();
    rp_game_set();
    EXPECT_EQ(g_rp.frontier, 4);
    EXPECT_EQ(gv_rd(GV_score), 900);
    EXPECT_EQ(gv_rd(GV_emerald_count), 1);
    g_rp.run = -1;
    g_rp.best = 40000;
    rp_resume_set(21);
    fill();
    rp_game_set();
    EXPECT_EQ(g_rp.run, 1);
    EXPECT_EQ(g_rp.frontier, 21);
    EXPECT_EQ(gv_rd(GV_score), 40000);
    EXPECT_EQ(gv_rd(GV_emerald_count), 7);
    EXPECT_EQ(gv_rd(GV_progress_step), 21);
    EXPECT_EQ(gv_rd(GV_lives), 8);
    EXPECT_EQ(gv_rd(GV_medal_count), 6);
    EXPECT_EQ(rp_resume_get(), 0);
}

TEST_F(RunState, NewGameResetsTheRunButNotOnTheSpecialStageReentry) {
    rp_run_complete(&g_rp);
    gv_wr(GV_special_return, 1);
    rp_game_start();
    EXPECT_EQ(g_rp.frontier, 21);
    gv_wr(GV_special_return, 0);
    rp_game_start();
    rp_state want;
    rp_run_reset(&want);
    EXPECT_EQ(std::memcmp(&g_rp, &want, sizeof want), 0);
}

} // namespace
