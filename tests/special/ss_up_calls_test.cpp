// The special stage's list of calls up to the runner: its names and order, the dispatch, the
// answers and the one warning before installation, and the test seam.
#include "special/special.h"

#include "host/log.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The installed lambdas capture nothing and can't reach a test's locals, so they record their
// arguments here, in call order.
std::vector<int> s_calls;

class SsUpCalls : public ::testing::Test {
  protected:
    // Installed calls and the record of warnings already given are global. Both are cleared so
    // that each test starts with nothing installed and can expect the first warning again.
    void SetUp() override {
        ss_up_calls_reset_for_test();
        v3d_warn_reset();
        s_calls.clear();
    }
    // Keeps this fixture's lambdas and set answers from staying installed for later tests in the
    // same program.
    void TearDown() override { ss_up_calls_reset_for_test(); }
};

TEST_F(SsUpCalls, TheListIsSortedAndEachNameCarriesThePrefix) {
    ASSERT_EQ(SS_UP_CALL_COUNT, 2u);
    // The count is one past the last index; there the name is null and, as checked below, nothing
    // counts as installed.
    EXPECT_EQ(ss_up_call_name(SS_UP_CALL_COUNT), nullptr);
    for (u32 i = 0; i < SS_UP_CALL_COUNT; i++) {
        EXPECT_EQ(std::strncmp(ss_up_call_name(i), "ss_up_", 6), 0) << ss_up_call_name(i);
        EXPECT_FALSE(ss_up_call_installed(i)) << ss_up_call_name(i);
        if (i > 0) {
            // Strictly less, so a duplicate name fails as well as a wrong order.
            EXPECT_LT(std::strcmp(ss_up_call_name(i - 1), ss_up_call_name(i)), 0);
        }
    }
    EXPECT_FALSE(ss_up_call_installed(SS_UP_CALL_COUNT));
}

TEST_F(SsUpCalls, InstalledCallsGetTheirArgumentsAndGiveTheirAnswers) {
    g_ss_up_calls.ss_up_goal_jingle = [](int kind, int prize, int flag) {
        s_calls.insert(s_calls.end(), {kind, prize, flag});
        return 2;
    };
    // Adding 100 tells this call apart from the jingle's arguments in the shared list.
    g_ss_up_calls.ss_up_music_pause = [](int on) { s_calls.push_back(100 + on); };
    EXPECT_TRUE(ss_up_call_installed(SS_UP_CALL_ss_up_goal_jingle));
    EXPECT_EQ(ss_up_goal_jingle(3, -1, 1), 2);
    ss_up_music_pause(1);
    EXPECT_EQ(s_calls, (std::vector<int>{3, -1, 1, 101}));
}

TEST_F(SsUpCalls, BeforeInstallationCallsAnswerZeroAndTheFirstWarnsOnce) {
    const std::string out = test_stderr_of([] {
        EXPECT_EQ(ss_up_goal_jingle(1, 0, 1), 0);
        EXPECT_EQ(ss_up_goal_jingle(2, 0, 1), 0);
        ss_up_music_pause(1);
    });
    // Comparing the whole output shows that neither the second jingle call nor the first call of
    // the other function adds a warning.
    EXPECT_EQ(out, "warning: special stage: ss_up_goal_jingle was called before the runner's "
                   "answers were installed (answered 0)\n");
}

TEST_F(SsUpCalls, TheTestSeamAnswersWhateverTheTableHolds) {
    g_ss_up_calls.ss_up_goal_jingle = [](int, int, int) { return 1; };
    g_ss_up_calls.ss_up_music_pause = [](int on) { s_calls.push_back(on); };
    // Returns 1 for a name in the list and 0 for an unknown one. The set answer 3 then wins over
    // the installed lambda's 1.
    EXPECT_EQ(ss_up_calls_set_answer_for_test("ss_up_goal_jingle", 3), 1);
    EXPECT_EQ(ss_up_calls_set_answer_for_test("ss_up_music_pause", 0), 1);
    EXPECT_EQ(ss_up_calls_set_answer_for_test("ss_up_no_such_call", 1), 0);
    EXPECT_EQ(ss_up_goal_jingle(1, 0, 0), 3);
    ss_up_music_pause(1);
    EXPECT_TRUE(s_calls.empty()) << "a call without a result that was set does nothing";
    ss_up_calls_reset_for_test();
    const std::string out = test_stderr_of([] { EXPECT_EQ(ss_up_goal_jingle(1, 0, 0), 0); });
    EXPECT_NE(out.find("ss_up_goal_jingle"), std::string::npos) << "the reset forgets both";
}

} // namespace
