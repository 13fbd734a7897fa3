// The synthetic stage played through the runner hub to its finish for each of the four goal
// outcomes (emerald or extra life, final quota met or missed), with the goal sequence's data
// written over the synthetic image: the director's schedule, the goal's phases, the sparkles and
// the sign as the goal timeline has them, and the stage's answer (frames, result flags, won).
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "sound/sound.h"
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_frames.h"
#include "special/ss_goal.h"
#include "special/ss_image.h"
#include "special/ss_pad.h"
#include "special/ss_registry.h"
#include "special/ss_vars.h"
#include "tests/special/ss_goal_image.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace gi = ss_goal_image;
using gi::range;
using gi::ticks_of;

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-goal-run");
    return dir.path;
}

#define NEED_TOOLS()                                                                               \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
    } while (0)

// The synthetic image with the goal sequence's data written over it; what it held before is
// only ever zero where the writer puts something.
std::vector<u8> goal_image(void) {
    ss_fixture::image im = ss_fixture::make_image();
    const u32 n = im.size();
    const std::vector<u8> out = gi::over(im.bytes);
    for (u32 i = 0; i < n; i++)
        if (im.bytes[i] != 0 && out[i] != im.bytes[i]) {
            ADD_FAILURE() << "the goal data overwrites the image at " << std::hex
                          << SS_IMAGE_START + i;
            break;
        }
    return out;
}

// The director's count stamps the logged calls (-1 before its set-up).
u32 s_director;
int director_clock(void) {
    if (!s_director)
        for (const gi::call &c : gi::spy_calls)
            if (c.addr == SS_ADDR_Ss_StageDirectorInit) s_director = c.arg;
    return s_director ? static_cast<int>(mem_r32(s_director + SS_DIR_COUNT)) : -1;
}

// After each pass: the phase, the vertical-blank count and the player's state.
struct pass_view {
    u8 phase, results, player_state;
    u32 vblanks;
};
std::vector<pass_view> s_passes;
void watch(void) {
    s_passes.push_back({ss_rd(SV_ss_stage_phase), ss_rd(SV_ss_result_flags),
                        mem_r8(ST_ss_player_figure.addr + SS_FIG_STATE),
                        ss_rd(SV_ss_vblank_count)});
}
// The first pass that sees the phase; -1 when none does.
int first_pass(u8 phase) {
    for (size_t i = 0; i < s_passes.size(); i++)
        if (s_passes[i].phase == phase) return static_cast<int>(i);
    return -1;
}

class SsGoalRun : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ss_test_kit::runtime_reset(), 1); }
    void TearDown() override {
        disc_close();
        ss_image_set_for_test(nullptr, 0);
        ss_hw_reset_for_test();
        ss_test_kit::runner_calls(nullptr, nullptr);
        ss_dispatch_set_modules_for_test(nullptr, 0);
        gi::spy_clock = nullptr;
        ss_replaying = 0;
    }
};

struct outcome {
    const char *name;
    u32 stage; // stage 1's quotas are met by the course's rings, stage 2's final one is not
    int prize;
    bool met;
};
constexpr outcome k_outcomes[] = {{"emerald won", 1, 0, true},
                                  {"emerald missed", 2, 0, false},
                                  {"life won", 1, 1, true},
                                  {"life missed", 2, 1, false}};

TEST_F(SsGoalRun, EachOutcomePlaysTheGoalSequenceToTheFinish) {
    NEED_TOOLS();
    std::string err;
    const std::string path = ss_fixture::make_disc(disc_dir(), "stage", {}, &err);
    ASSERT_FALSE(path.empty()) << err;
    ASSERT_EQ(disc_open(path.c_str()), 1);
    const std::vector<u8> image = goal_image();
    std::vector<u32> frames, tails;
    for (const outcome &oc : k_outcomes) {
        SCOPED_TRACE(oc.name);
        ss_image_set_for_test(image.data(), static_cast<u32>(image.size()));
        gi::install_spied_registry();
        gi::spy_clock = director_clock;
        s_director = 0;
        s_passes.clear();
        ss_fixture::install_figures_above_image();
        const ss_fixture::run_result r = ss_fixture::run_stage(0, oc.stage, oc.prize, watch);
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        ASSERT_NE(s_director, 0u);

        // The director's schedule.
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvSpawnGoal), std::vector<int>{1});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalInit), std::vector<int>{1});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvStart), std::vector<int>{90});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvCamera), std::vector<int>{215});
        EXPECT_EQ(ticks_of(gi::ADDR_FINISH), std::vector<int>{720});
        EXPECT_EQ(ticks_of(gi::ADDR_NOT_ENOUGH),
                  oc.met ? std::vector<int>{} : std::vector<int>{360});
        // The goal's phases, or the life prize's marker and sign.
        const std::vector<int> spawns = [] {
            std::vector<int> out;
            for (const gi::call &c : gi::spy_calls)
                if (c.addr == SS_ADDR_Ss_TrailSparkleInit || c.addr == SS_ADDR_Ss_ScreenSparkleInit)
                    out.push_back(c.tick);
            return out;
        }();
        if (oc.prize == 0) {
            EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseWait), range(2, 91));
            EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseGrow), range(92, 219));
            EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseDecide), range(220, 339));
            if (oc.met) {
                EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseApproach), range(340, 519));
                EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseIdle).front(), 520);
                // Every tick from the spawn after the decision, on through the stage's fade-out.
                ASSERT_GE(spawns.back(), 720);
                EXPECT_EQ(spawns, gi::concat(range(3, 339, 3), range(342, spawns.back())));
            } else {
                EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseFlyAway), range(340, 563));
                EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalFollow).front(), 564);
                EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalSparkleInit), range(343, 551, 16));
                EXPECT_EQ(spawns, range(3, 339, 3));
            }
        } else {
            EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalStill).front(), 2);
            EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseWait), std::vector<int>{});
            EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjSignInit), std::vector<int>{215});
            ASSERT_GE(spawns.back(), 720);
            EXPECT_EQ(spawns, range(3, spawns.back(), 3));
            // Fully shown on the 198th logic tick after its set-up; which ticks are logic
            // ticks depends on the kind of the checkpoint's tick.
            const std::vector<int> shown = ticks_of(SS_ADDR_Ss_ObjSignShown);
            if (oc.met) {
                ASSERT_FALSE(shown.empty());
                EXPECT_TRUE(shown.front() == 611 || shown.front() == 612) << shown.front();
            } else {
                EXPECT_TRUE(shown.empty());
            }
        }

        // The stage's answer: the final verdict in the result flags, the finish 720 ticks (360
        // passes, a vertical blank each tick) after the pass of the verdict.
        ASSERT_FALSE(s_passes.empty());
        EXPECT_EQ(s_passes.back().results, oc.met ? 2 | 8 : 2 | 4);
        EXPECT_EQ(r.won, oc.met ? 1u : 0u);
        const int judged = first_pass(SS_PH_FINAL_REACHED), over = first_pass(SS_PH_OVER);
        ASSERT_GE(judged, 0);
        ASSERT_GE(over, 0);
        EXPECT_EQ(over - judged, 360);
        EXPECT_EQ(s_passes[over].vblanks - s_passes[judged].vblanks, 720u);
        if (oc.prize == 0) {
            EXPECT_EQ(s_passes[over].player_state, oc.met ? 12 : 13);
        }
        frames.push_back(r.frames);
        tails.push_back(r.frames - s_passes[over].vblanks);
    }
    // Neither the prize nor the verdict changes the stage's time: both stages reach the second
    // checkpoint on the same pass, so the frames word is one for all four, and so is the
    // wind-down from the finish to the stage's end.
    ASSERT_EQ(frames.size(), 4u);
    for (u32 k = 1; k < 4; k++) {
        EXPECT_EQ(frames[k], frames[0]) << k;
        EXPECT_EQ(tails[k], tails[0]) << k;
    }
}

} // namespace
