// The older look's list of calls up to the port: its names and order, the dispatch of an
// installed call, the answers and the one warning before installation, the test seam, and the
// older look's own stand-ins where the port is not there.
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"

#include "host/log.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the table of calls through which the older look reaches the port. The table, the answers
// set by name and the record of warnings already given outlive a single test, so the fixture
// clears them before each one; clearing the calls again afterwards keeps lambdas installed here
// from reaching later tests. Each test then starts with nothing installed, fills in the entries it
// needs and calls through the public functions.
class PelUpCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        pel_up_calls_reset_for_test();
        v3d_warn_reset();
    }
    void TearDown() override { pel_up_calls_reset_for_test(); }
};

TEST_F(PelUpCalls, TheListIsSortedAndEachNameCarriesThePrefix) {
    ASSERT_EQ(PEL_UP_CALL_COUNT, 24u);
    // The count itself is one past the last valid index, and asking for its name gives null rather
    // than reading beyond the list.
    EXPECT_EQ(pel_up_call_name(PEL_UP_CALL_COUNT), nullptr);
    for (u32 i = 0; i < PEL_UP_CALL_COUNT; i++) {
        // This stops the test on a null name, which the string comparisons below could not take.
        ASSERT_NE(pel_up_call_name(i), nullptr) << i;
        EXPECT_EQ(std::strncmp(pel_up_call_name(i), "pel_up_", 7), 0) << pel_up_call_name(i);
        EXPECT_FALSE(pel_up_call_installed(i)) << pel_up_call_name(i);
        EXPECT_FALSE(pel_up_call_ready(i)) << pel_up_call_name(i);
        if (i > 0) {
            // Strictly less, so a name listed twice fails as well as one out of order.
            EXPECT_LT(std::strcmp(pel_up_call_name(i - 1), pel_up_call_name(i)), 0)
                << pel_up_call_name(i - 1) << " then " << pel_up_call_name(i);
        }
    }
    EXPECT_FALSE(pel_up_call_ready(PEL_UP_CALL_COUNT));
    EXPECT_STREQ(pel_up_call_name(PEL_UP_CALL_pel_up_rp_on), "pel_up_rp_on");
}

struct sight_args {
    const rp_state *rec;
    int z, centre;
    s32 panel_x;
    int margin;
};
// The lambda below captures nothing, so it leaves its arguments here for the test to read.
sight_args s_sight;

TEST_F(PelUpCalls, AnInstalledCallGetsItsArgumentsInOrderAndGivesItsAnswer) {
    g_pel_up_calls.pel_up_rpmap_zone_in_sight = [](const rp_state *rec, int z, int centre,
                                                   s32 panel_x, int margin) {
        s_sight = {rec, z, centre, panel_x, margin};
        return 7;
    };
    const rp_state run{};
    EXPECT_TRUE(pel_up_call_installed(PEL_UP_CALL_pel_up_rpmap_zone_in_sight));
    // Every argument has a different value, so two swapped ints such as z and centre would show; 7
    // differs from the 0 given when nothing is installed.
    EXPECT_EQ(pel_up_rpmap_zone_in_sight(&run, 3, 4, -1000, 96), 7);
    EXPECT_EQ(s_sight.rec, &run);
    EXPECT_EQ(s_sight.z, 3);
    EXPECT_EQ(s_sight.centre, 4);
    EXPECT_EQ(s_sight.panel_x, -1000);
    EXPECT_EQ(s_sight.margin, 96);
}

TEST_F(PelUpCalls, BeforeInstallationCallsAnswerZeroAndTheFirstWarnsOnce) {
    std::string out = test_stderr_of([] {
        // This call has to come first, because the expected warning names it; the calls after it
        // must stay silent.
        EXPECT_EQ(pel_up_rp_on(), 0);
        EXPECT_EQ(pel_up_rpmap_now(), nullptr);
        EXPECT_EQ(pel_up_save_menu_slide(1, -2), 0);
        pel_up_menu_hint_frame(1);
        const char *text = "unchanged";
        int row = 5;
        // With no port the call answers 0 and leaves the caller's text as it was.
        EXPECT_EQ(pel_up_menu_hint_get(&text, &row), 0);
        EXPECT_STREQ(text, "unchanged");
    });
    // Comparing the whole output also proves that the four later calls added no line.
    EXPECT_EQ(out, "warning: pelmora: pel_up_rp_on was called before the port's answers were "
                   "installed (answered 0)\n");
    // The older look's own stand-ins ask first, so they do not warn.
    v3d_warn_reset();
    out = test_stderr_of([] {
        EXPECT_EQ(pel_menu_wait_frame(5), 241);
        pel_menu_run_frame(9);
        s32 x = 0, y = 0;
        pel_menu_ring(2, 100, 100, &x, &y);
        const char *text = nullptr;
        int row = 0;
        EXPECT_EQ(pel_menu_hint_text(&text, &row), 0) << "no hint without the port";
        u32 dots[4];
        int w = 0, h = 0;
        EXPECT_EQ(pel_map_picture(dots, &w, &h, 1.0f, 1), 0) << "no map without the port";
    });
    EXPECT_EQ(out, "");
}

int s_hints;
TEST_F(PelUpCalls, TheTestSeamAnswersWhateverTheTableHolds) {
    // These installed functions give 0, a count and a non-null pointer, so the 1, the unchanged
    // count and the null expected below can only come from the answers set by name.
    g_pel_up_calls.pel_up_rp_on = [] { return 0; };
    g_pel_up_calls.pel_up_menu_hint_frame = [](int) { s_hints++; };
    static rpmap_state st;
    g_pel_up_calls.pel_up_rpmap_now = [] { return &st; };
    s_hints = 0;
    EXPECT_EQ(pel_up_calls_set_answer_for_test("pel_up_rp_on", 1), 1);
    EXPECT_EQ(pel_up_calls_set_answer_for_test("pel_up_menu_hint_frame", 1), 1);
    EXPECT_EQ(pel_up_calls_set_answer_for_test("pel_up_rpmap_now", 1), 1);
    // This entry was never installed, yet an answer can be set for it; only an unknown or null
    // name is refused with 0.
    EXPECT_EQ(pel_up_calls_set_answer_for_test("pel_up_save_card_wait_frame", 90), 1);
    EXPECT_EQ(pel_up_calls_set_answer_for_test("pel_up_no_such_call", 1), 0);
    EXPECT_EQ(pel_up_calls_set_answer_for_test(nullptr, 1), 0);
    EXPECT_EQ(pel_up_rp_on(), 1);
    pel_up_menu_hint_frame(2);
    EXPECT_EQ(s_hints, 0) << "a call without a result that was set does nothing";
    EXPECT_EQ(pel_up_rpmap_now(), nullptr) << "a pointer's answer is null";
    // An answered call counts as ready: the stand-in gives way to it.
    EXPECT_FALSE(pel_up_call_installed(PEL_UP_CALL_pel_up_save_card_wait_frame));
    EXPECT_TRUE(pel_up_call_ready(PEL_UP_CALL_pel_up_save_card_wait_frame));
    EXPECT_EQ(pel_menu_wait_frame(5), 90);
    pel_up_calls_reset_for_test();
    EXPECT_EQ(pel_up_rp_on(), 0) << "the reset forgets the answers and the table";
    // The function installed for pel_up_rp_on also gave 0, so it is this check that shows the
    // table itself was emptied.
    EXPECT_FALSE(pel_up_call_installed(PEL_UP_CALL_pel_up_rpmap_now));
}

} // namespace
