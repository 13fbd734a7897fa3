// The one helper that makes a boundary's list of calls into its pieces, on a small list of the
// test's own: the names and ids in list order, the answers and the one warning before
// installation, the dispatch once installed, the test seam over the table; and a table of calls
// down that starts at the real functions and can be emptied and put back.
#include "host/log.h"
#include "host/types.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define CALL_LIST_FILE     "tests/host/call_list_test_up.inc"
// The stem builds the generated names used below, such as tl_up_call_name,
// tl_up_calls_reset_for_test and the table g_tl_up_calls.
#define CALL_LIST_STEM     tl_up_call
// Pastes the call's own name into its id, so tl_up_note gets TL_UP_CALL_tl_up_note.
#define CALL_LIST_ID(name) TL_UP_CALL_##name
#define TL_UP              CALL_UP
#include "host/call_list.h"
#undef TL_UP

// The second pass runs over the same list with CALL_LIST_DEFINE set. File, stem and ids have to
// match the first pass, and only this pass supplies the warning's key and text.
#define CALL_LIST_FILE     "tests/host/call_list_test_up.inc"
#define CALL_LIST_STEM     tl_up_call
#define CALL_LIST_ID(name) TL_UP_CALL_##name
#define CALL_LIST_DEFINE
#define CALL_LIST_WARN_KEY "tl-up-uninstalled"
// The %s takes the name of the call that triggered the warning.
#define CALL_LIST_WARNING  "test list: %s was called before the answers were installed (answered 0)"
#define TL_UP              CALL_UP
#include "host/call_list.h"
#undef TL_UP

namespace {

// Counts arrivals at the real function, so a test can tell a call through the table from one
// answered elsewhere.
int s_twice_calls;
int real_twice(int n) {
    s_twice_calls++;
    return 2 * n;
}
int s_touches;
void real_touch(void) {
    s_touches++;
}

} // namespace

// The real functions the table of calls down starts at.
int tl_down_twice(int n) {
    return real_twice(n);
}
void tl_down_touch(void) {
    real_touch();
}

#define CALL_LIST_FILE  "tests/host/call_list_test_down.inc"
#define CALL_LIST_TABLE tl_down_calls
#include "host/call_list.h"

#define CALL_LIST_FILE  "tests/host/call_list_test_down.inc"
#define CALL_LIST_TABLE tl_down_calls
// Only the defining pass names the variable; the test reaches the table through
// tl_down_calls_for_test instead.
#define CALL_LIST_VAR   s_tl_down
#define CALL_LIST_DEFINE
#include "host/call_list.h"

namespace {

// Kept at file level because the lambdas put into the table capture nothing and need somewhere to
// record their arguments.
std::vector<int> s_notes;

// Starts each test with an empty table, no set answers and the warning ready to fire again, since
// all three outlive a single test.
class CallListUp : public ::testing::Test {
  protected:
    void SetUp() override {
        tl_up_calls_reset_for_test();
        // Without this, a warning given in an earlier test of the same process would keep a later
        // one silent.
        v3d_warn_reset();
        s_notes.clear();
    }
    void TearDown() override { tl_up_calls_reset_for_test(); }
};

TEST_F(CallListUp, TheNamesAndIdsFollowTheList) {
    // Stops the test here on a mismatch, because the loop below indexes names by this count.
    ASSERT_EQ(TL_UP_CALL_COUNT, 4u);
    const char *const names[] = {"tl_up_add", "tl_up_label", "tl_up_note", "tl_up_word"};
    for (u32 i = 0; i < TL_UP_CALL_COUNT; i++) {
        EXPECT_STREQ(tl_up_call_name(i), names[i]);
        EXPECT_FALSE(tl_up_call_installed(i)) << names[i];
        EXPECT_FALSE(tl_up_call_ready(i)) << names[i];
    }
    // Ids count from 0 in list order, so the third name has id 2.
    EXPECT_EQ(TL_UP_CALL_tl_up_note, 2u);
    // The count is the first id out of range: it has no name and is neither installed nor ready.
    EXPECT_EQ(tl_up_call_name(TL_UP_CALL_COUNT), nullptr);
    EXPECT_FALSE(tl_up_call_installed(TL_UP_CALL_COUNT));
    EXPECT_FALSE(tl_up_call_ready(TL_UP_CALL_COUNT));
    EXPECT_FALSE(tl_up_call_ready(0xFFFFFFFFu));
}

TEST_F(CallListUp, BeforeInstallationEveryCallAnswersZeroAndTheFirstWarnsOnce) {
    std::string out = test_stderr_of([] {
        // tl_up_label goes first, so the one warning must carry its name while the four calls
        // after it stay silent.
        EXPECT_EQ(tl_up_label(3), nullptr);
        EXPECT_EQ(tl_up_add(2, 3), 0);
        EXPECT_EQ(tl_up_add(4, 5), 0);
        tl_up_note(1);
        EXPECT_EQ(tl_up_word(), 0u);
    });
    EXPECT_EQ(out, "warning: test list: tl_up_label was called before the answers were "
                   "installed (answered 0)\n");
    out = test_stderr_of([] { EXPECT_EQ(tl_up_add(1, 1), 0); });
    EXPECT_EQ(out, "") << "one warning for the whole list";
}

TEST_F(CallListUp, AnInstalledCallGetsItsArgumentsInOrderAndGivesItsAnswer) {
    // Weighting the first argument by ten exposes a swap: 3 and 4 give 34, but 43 if reversed.
    g_tl_up_calls.tl_up_add = [](int a, int b) { return 10 * a + b; };
    g_tl_up_calls.tl_up_note = [](int n) { s_notes.push_back(n); };
    g_tl_up_calls.tl_up_label = [](int n) { return n == 1 ? "one" : "other"; };
    g_tl_up_calls.tl_up_word = [] { return 0xDEADBEEFu; };
    const std::string out = test_stderr_of([] {
        EXPECT_EQ(tl_up_add(3, 4), 34);
        tl_up_note(7);
        tl_up_note(8);
        EXPECT_STREQ(tl_up_label(1), "one");
        EXPECT_EQ(tl_up_word(), 0xDEADBEEFu);
    });
    EXPECT_EQ(out, "") << "installed calls do not warn";
    EXPECT_EQ(s_notes, (std::vector<int>{7, 8}));
    for (u32 i = 0; i < TL_UP_CALL_COUNT; i++) {
        EXPECT_TRUE(tl_up_call_installed(i)) << tl_up_call_name(i);
        EXPECT_TRUE(tl_up_call_ready(i)) << tl_up_call_name(i);
    }
}

TEST_F(CallListUp, TheTestSeamAnswersWhateverTheTableHolds) {
    // tl_up_word is left out on purpose, so the set answers are tried both over installed entries
    // and over an empty one.
    g_tl_up_calls.tl_up_add = [](int a, int b) { return a + b; };
    g_tl_up_calls.tl_up_note = [](int n) { s_notes.push_back(n); };
    g_tl_up_calls.tl_up_label = [](int) { return "table"; };
    // The result is 1 when the name is in the list and 0 when it is not, including a mere prefix
    // or null.
    EXPECT_EQ(tl_up_calls_set_answer_for_test("tl_up_add", -5), 1);
    EXPECT_EQ(tl_up_calls_set_answer_for_test("tl_up_note", 1), 1);
    EXPECT_EQ(tl_up_calls_set_answer_for_test("tl_up_label", 1), 1);
    EXPECT_EQ(tl_up_calls_set_answer_for_test("tl_up_word", 77), 1);
    EXPECT_EQ(tl_up_calls_set_answer_for_test("tl_up_none", 1), 0);
    EXPECT_EQ(tl_up_calls_set_answer_for_test("tl_up", 1), 0) << "whole names only";
    EXPECT_EQ(tl_up_calls_set_answer_for_test(nullptr, 1), 0);
    const std::string out = test_stderr_of([] {
        // The installed lambda would give 3 here, so -5 shows that the set answer is looked at
        // before the table.
        EXPECT_EQ(tl_up_add(1, 2), -5);
        tl_up_note(3);
        EXPECT_EQ(tl_up_label(0), nullptr) << "a pointer's answer is null";
        EXPECT_EQ(tl_up_word(), 77u) << "answered though not installed";
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(s_notes.empty()) << "a call without a result that was set does nothing";
    // A set answer makes a call ready without making it installed: installed looks at the table
    // alone, ready accepts either.
    EXPECT_FALSE(tl_up_call_installed(TL_UP_CALL_tl_up_word));
    EXPECT_TRUE(tl_up_call_ready(TL_UP_CALL_tl_up_word));
    tl_up_calls_reset_for_test();
    EXPECT_FALSE(tl_up_call_ready(TL_UP_CALL_tl_up_word));
    EXPECT_FALSE(tl_up_call_installed(TL_UP_CALL_tl_up_add));
    const std::string after = test_stderr_of([] { EXPECT_EQ(tl_up_add(1, 2), 0); });
    EXPECT_NE(after.find("tl_up_add was called before"), std::string::npos)
        << "the reset forgets the answers and the table";
}

TEST(CallListDown, TheTableStartsAtTheRealFunctionsAndCanBeEmptiedAndPutBack) {
    // A reference to the live table, so the changes and restores below are visible through t
    // without fetching it again.
    tl_down_calls &t = *tl_down_calls_for_test();
    EXPECT_EQ(t.tl_down_twice, &tl_down_twice);
    EXPECT_EQ(t.tl_down_touch, &tl_down_touch);
    s_twice_calls = 0;
    EXPECT_EQ(t.tl_down_twice(21), 42);
    EXPECT_EQ(s_twice_calls, 1);
    t.tl_down_twice = [](int n) { return -n; };
    EXPECT_EQ(tl_down_calls_for_test()->tl_down_twice(5), -5) << "a test changes an entry";
    // An argument of 0 nulls the entries; 1 points them back at the real functions, replacing the
    // lambda set above.
    tl_down_calls_restore(0);
    EXPECT_EQ(t.tl_down_twice, nullptr);
    EXPECT_EQ(t.tl_down_touch, nullptr);
    // Also leaves the table filled for whatever runs next, as this test has no fixture to clean up
    // after it.
    tl_down_calls_restore(1);
    EXPECT_EQ(t.tl_down_twice, &tl_down_twice);
    s_touches = 0;
    t.tl_down_touch();
    EXPECT_EQ(s_touches, 1);
}

} // namespace
