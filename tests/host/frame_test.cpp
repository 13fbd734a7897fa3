// The frame cycle driven by a clock of the test's own: late pictures skipped (never more than
// three in a row), the resynchronisation after a stall, the 120 and unlimited picture rates,
// the swap measured before it paces the ticks (a display of the test's own whose swaps return
// at once, wait one vertical blank or two), headless and fast runs, the order of the frame's
// hooks, the "frames" and "exit-to-title-at" options, the statistics line, and the watchdog in
// child processes.
#include "host/frame.h"

#include "host/input.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"

#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// --- A clock and a presentation of the test's own ----------------------------------------

u64 s_now;
u32 s_sleeps;
constexpr u64 READ_NS = 20000; // each reading of the clock costs a little, as spinning does

u64 fake_now(void) {
    u64 t = s_now;
    s_now += READ_NS;
    return t;
}
void fake_sleep(u32 ms) {
    s_sleeps++;
    s_now += u64(ms) * 1000000u;
}

struct shown {
    u64 t;
    float alpha;
    int may_skip;
    u32 frame;
};
std::vector<shown> s_shown;
present_timing s_pt;
int s_window;

// A display of the test's own: vertical blanks every REFRESH_NS from s_blank0, and buffer swaps
// that end at once, at the next blank after they are asked for, or at the one after that. The
// presentation's rule for the wait is kept: awaited at once unless the swap paces the ticks,
// then owed until the pacing's finish (or the next picture).
constexpr u64 REFRESH_NS = 16666667; // 60 Hz
enum swap_kind { SWAP_OFF, SWAP_AT_ONCE, SWAP_ONE_BLANK, SWAP_TWO_BLANKS };
swap_kind s_swap = SWAP_OFF; // off: pictures take no time and nothing is swapped
u64 s_blank0;
constexpr u64 DRAW_NS = 1000000;
int s_owed;
u64 s_owed_end;

u64 swap_end(u64 asked) {
    if (s_swap == SWAP_AT_ONCE) return asked + 20000;
    u64 k = (asked - s_blank0) / REFRESH_NS + (s_swap == SWAP_TWO_BLANKS ? 2 : 1);
    return s_blank0 + k * REFRESH_NS;
}
// Waits for the end of a swap and notes it as the presentation does.
void await_swap(u64 end) {
    const u64 t0 = s_now;
    if (end > s_now) s_now = end;
    s_pt.swap_done_t = s_now;
    s_pt.swap_wait_ns = s_now - t0;
    s_pt.swaps++;
    if (s_pt.swap_wait_ns > 300000) s_pt.vblank_t = s_now;
}

int fake_window(void) {
    return s_window;
}
void fake_present(float alpha, int may_skip) {
    if (s_swap != SWAP_OFF && s_owed) {
        s_owed = 0;
        await_swap(s_owed_end);
    }
    s_pt.pic_start = s_now;
    s_shown.push_back({s_now, alpha, may_skip, platform_frame_count()});
    if (s_swap != SWAP_OFF) {
        s_now += DRAW_NS;
        s_pt.swap_t = s_now;
        const u64 end = swap_end(s_now);
        if (frame_swap_pacing()) {
            s_owed = 1;
            s_owed_end = end;
        } else {
            await_swap(end);
        }
    }
    s_pt.last_shown = s_now;
}
const present_timing *fake_timing(void) {
    return &s_pt;
}
void fake_finish(void) {
    if (!s_owed) return;
    s_owed = 0;
    await_swap(s_owed_end);
}
// Vertical sync on the test's display with swaps of that kind, as after a change of the swap.
void use_swap(swap_kind kind) {
    s_swap = kind;
    s_blank0 = s_now - 5000000; // the blanks' phase: any
    s_pt.vsync_on = 1;
    s_pt.swap_may_pace = 1;
    s_pt.refresh_ns = REFRESH_NS;
    s_pt.mode_gen++;
}

const frame_env k_fake = {fake_now,     fake_sleep,  fake_window,
                          fake_present, fake_timing, fake_finish};

u32 s_pixel = 0xFF102030;
const u32 *one_pixel(float, int *w, int *h) {
    *w = *h = 1;
    return &s_pixel;
}

void set_fps(int fps, int vsync = 0) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.fps = fps;
    rec.vsync = vsync;
    settings_set_live_for_test(&rec);
}

class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_reset_for_test();
        input_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        platform_set_modes_for_test(0, 0);
        s_now = 1000000000ull;
        s_sleeps = 0;
        s_shown.clear();
        s_pt = present_timing{0, 0, 0, 16666667, 2000000, 0, 0, 0, 0, 0, 0, 0, 0};
        s_swap = SWAP_OFF;
        s_owed = 0;
        s_window = 1;
        frame_set_env_for_test(&k_fake);
        platform_set_renderer(nullptr, one_pixel);
    }
    void TearDown() override {
        frame_set_env_for_test(nullptr);
        platform_set_renderer(nullptr, nullptr);
        platform_set_modes_for_test(0, 0);
        frame_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
    }
    // One frame of game logic taking logic_ns, then the frame's vertical-blank wait.
    void frame(u64 logic_ns) {
        s_now += logic_ns;
        platform_vsync();
    }
};

constexpr u64 MS = 1000000;

TEST_F(Frame, LatePicturesAreSkippedButNotMoreThanThreeInARow) {
    set_fps(0);
    // Each frame's logic takes 40 ms, more than two ticks: the deadline falls further behind
    // until the stall rule starts afresh.
    struct step {
        u64 logic;
        bool presented;
        const char *why;
    };
    const step steps[] = {
        {0, true, "the first tick starts at once"},
        {40 * MS, false, "the logic overran the next tick's start"},
        {40 * MS, false, "late again"},
        {40 * MS, false, "late a third time"},
        {40 * MS, true, "after three late pictures the next is shown anyway"},
        {40 * MS, true, "more than 100 ms behind: a fresh tick, in time"},
        {1 * MS, true, "back in time"},
    };
    size_t before = 0;
    for (const step &s : steps) {
        SCOPED_TRACE(s.why);
        frame(s.logic);
        EXPECT_EQ(s_shown.size() - before, s.presented ? 1u : 0u);
        before = s_shown.size();
    }
    EXPECT_EQ(frame_stats_now()->dropped, 3u);
    for (const shown &p : s_shown) {
        EXPECT_EQ(p.alpha, 1.0f) << "the 60 rate shows whole frames";
        EXPECT_EQ(p.may_skip, 0);
    }
}

TEST_F(Frame, VsyncPredictionSkipsAPictureThatWouldMissItsTick) {
    set_fps(0, 1);
    s_pt.vsync_on = 1;
    // With the vertical blank unknown, a picture is taken to reach the display a whole refresh
    // after its 2 ms of drawing: later than the next tick plus 1 ms, so it is skipped, but
    // never more than three times in a row.
    const bool want[] = {false, false, false, true, false};
    size_t before = 0;
    for (bool w : want) {
        frame(1 * MS);
        EXPECT_EQ(s_shown.size() - before, w ? 1u : 0u);
        before = s_shown.size();
    }
    // A vertical blank known to come 5 ms into the tick: the picture makes it.
    s_pt.vblank_t = frame_tick_start_for_test() + 5 * MS;
    frame(1 * MS);
    EXPECT_EQ(s_shown.size() - before, 1u);
    // With vertical sync off there is nothing to predict: shown.
    s_pt.vsync_on = 0;
    s_pt.vblank_t = 0;
    before = s_shown.size();
    frame(1 * MS);
    EXPECT_EQ(s_shown.size() - before, 1u);
}

TEST_F(Frame, TicksKeepTheirRateAndAStallStartsAfreshWithoutABurst) {
    set_fps(0);
    frame(0);
    const u64 t0 = frame_tick_start_for_test();
    // Short frames: each tick starts exactly one tick after the one before, within the spin.
    for (u64 k = 1; k <= 10; k++) {
        frame(1 * MS);
        EXPECT_EQ(frame_tick_start_for_test(), t0 + k * TICK_NS);
        EXPECT_LT(s_now - frame_tick_start_for_test(), 4 * READ_NS) << "spun to the deadline";
    }
    // One overrun of 20 ms is caught up, not dropped: the rate stays locked to t0.
    frame(20 * MS);
    EXPECT_EQ(frame_tick_start_for_test(), t0 + 11 * TICK_NS);
    frame(1 * MS);
    EXPECT_EQ(frame_tick_start_for_test(), t0 + 12 * TICK_NS);

    // A 500 ms stall (a disc load): the next tick starts at once ...
    s_now += 500 * MS;
    u64 call = s_now;
    platform_vsync();
    u64 start = frame_tick_start_for_test();
    EXPECT_GE(start, call);
    EXPECT_LT(start - call, 5 * READ_NS);
    // ... and the ones after it follow at the normal rate, each waiting nearly a whole tick.
    for (u64 k = 1; k <= 5; k++) {
        u64 sleeps = s_sleeps;
        frame(1 * MS);
        EXPECT_EQ(frame_tick_start_for_test(), start + k * TICK_NS);
        EXPECT_GE(s_sleeps - sleeps, 14u) << "no burst of catch-up frames";
    }
    EXPECT_EQ(platform_frame_count(), 19u);
}

TEST_F(Frame, Rate120ShowsTheInBetweenPictureThenTheFullOneAtTheHalfTick) {
    set_fps(1);
    frame(0);
    for (int i = 0; i < 6; i++) frame(1 * MS);
    ASSERT_GE(s_shown.size(), 12u);
    // Per tick: the frame's own picture at alpha 0.5 just after the tick starts, then the
    // full picture 8,341,666 ns after the tick's start.
    for (size_t i = 0; i + 1 < s_shown.size(); i += 2) {
        SCOPED_TRACE(i);
        const shown &a = s_shown[i];
        const shown &b = s_shown[i + 1];
        EXPECT_EQ(a.alpha, 0.5f);
        EXPECT_EQ(a.may_skip, 0);
        EXPECT_EQ(b.alpha, 1.0f);
        EXPECT_EQ(b.may_skip, 1);
        EXPECT_EQ(b.frame, a.frame) << "both belong to the same game frame";
        u64 tick = 1000000000ull + (a.frame - 1) * TICK_NS;
        EXPECT_GE(b.t, tick + 8341666);
        EXPECT_LT(b.t, tick + 8341666 + 3 * READ_NS);
    }
}

TEST_F(Frame, UnlimitedRateShowsInBetweenPicturesUntilTheyWouldBeLate) {
    set_fps(2);
    frame(0);
    frame(1 * MS);
    frame(1 * MS);
    // Between the frames' own pictures, in-between ones at least 1 ms apart with a growing
    // fraction of the tick.
    size_t i = 0;
    while (i < s_shown.size() && s_shown[i].frame < 2) i++;
    ASSERT_LT(i, s_shown.size());
    EXPECT_EQ(s_shown[i].may_skip, 0);
    float last = s_shown[i].alpha;
    u64 last_t = s_shown[i].t;
    int between = 0;
    for (size_t k = i + 1; k < s_shown.size() && s_shown[k].may_skip; k++, between++) {
        EXPECT_GT(s_shown[k].alpha, last);
        EXPECT_LE(s_shown[k].alpha, 1.0f);
        EXPECT_GE(s_shown[k].t - last_t, 1 * MS);
        last = s_shown[k].alpha;
        last_t = s_shown[k].t;
    }
    // 2 ms to present: the last one shown reaches the display by the next tick plus 1 ms.
    EXPECT_GE(between, 10);
    EXPECT_LE(between, 16);
    EXPECT_GE(s_shown[i].alpha, 1.0f / 256.0f);

    // Without a window (or without a source) nothing is presented and the wait only sleeps.
    s_window = 0;
    size_t n = s_shown.size();
    frame(1 * MS);
    EXPECT_EQ(s_shown.size(), n);
}

TEST_F(Frame, HeadlessAndFastRunsNeverSleep) {
    platform_set_modes_for_test(1, 0);
    s_window = 0;
    for (int i = 0; i < 200; i++) frame(0);
    EXPECT_EQ(s_sleeps, 0u);
    EXPECT_EQ(platform_frame_count(), 200u);
    s_window = 1;

    // Fast: no wait either; a picture only when a tick's time has passed since the last one.
    frame_reset_for_test();
    platform_set_modes_for_test(0, 1);
    s_shown.clear();
    s_pt.last_shown = 0;
    for (int i = 0; i < 100; i++) frame(4 * MS);
    EXPECT_EQ(s_sleeps, 0u);
    // Frames 4 ms apart: every fifth one is more than a tick after the last picture.
    EXPECT_GE(s_shown.size(), 19u);
    EXPECT_LE(s_shown.size(), 21u);
    for (size_t k = 1; k < s_shown.size(); k++)
        EXPECT_GT(s_shown[k].t - s_shown[k - 1].t, TICK_NS - 1);
}

TEST_F(Frame, SwapPacedFramesPresentWholePicturesWithoutWaiting) {
    set_fps(2, 1);
    use_swap(SWAP_ONE_BLANK);
    for (int i = 0; i < 40; i++) frame(2 * MS);
    ASSERT_EQ(frame_pacing(), PACING_SWAP) << "the swap was measured and waits";
    s_shown.clear();
    s_sleeps = 0;
    for (int i = 0; i < 5; i++) frame(14 * MS);
    EXPECT_EQ(s_sleeps, 0u) << "the swap itself paces the frames";
    ASSERT_EQ(s_shown.size(), 5u);
    for (const shown &p : s_shown) EXPECT_EQ(p.alpha, 1.0f);
}

// The ticks keep 59.94 a second whatever the swap does: one that waits a vertical blank of the
// 60 Hz display paces them (at the display's 60.00), one that returns at once or waits two
// blanks is found out and the timer paces them. In-between pictures follow the same rule: none
// while the swap paces, shown with the timer where they reach the display in time (a swap that
// waits two blanks would show each one after the tick's end).
TEST_F(Frame, TicksKeepTheirRateWhateverTheSwapDoes) {
    struct row {
        swap_kind kind;
        int pacing;
        const char *words;
        bool between; // in-between pictures shown at the unlimited rate
    };
    const row rows[] = {
        {SWAP_AT_ONCE, PACING_NOT_WAITING, "V-sync on, not waiting: paced by the timer", true},
        {SWAP_ONE_BLANK, PACING_SWAP, "V-sync on (swap-paced)", false},
        {SWAP_TWO_BLANKS, PACING_TOO_SLOW, "V-sync on, waiting over a refresh: paced by the timer",
         false},
    };
    for (int fps : {SETTINGS_FPS_60, SETTINGS_FPS_UNLIMITED}) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << "swap kind " << r.kind << ", fps " << fps);
            frame_reset_for_test();
            s_shown.clear();
            s_owed = 0;
            set_fps(fps, 1);
            use_swap(r.kind);
            EXPECT_EQ(frame_pacing(), PACING_MEASURING);
            frame(0);
            const u64 first = frame_tick_start_for_test();
            for (int i = 0; i < 600; i++) frame(2 * MS);
            size_t between = 0;
            for (const shown &p : s_shown) between += p.may_skip && p.frame > 300;
            const double rate = 600e9 / double(frame_tick_start_for_test() - first);
            EXPECT_NEAR(rate, 59.94, 0.1);
            EXPECT_EQ(frame_pacing(), r.pacing);
            EXPECT_STREQ(frame_pacing_words(), r.words);
            if (fps == SETTINGS_FPS_UNLIMITED && r.between)
                EXPECT_GT(between, 0u) << "in-between pictures with the timer";
            else
                EXPECT_EQ(between, 0u);
            if (r.pacing == PACING_SWAP) {
                size_t parts = 0;
                for (const shown &p : s_shown) parts += p.frame > 300 && p.alpha < 1.0f;
                EXPECT_EQ(parts, 0u) << "whole pictures";
            }
        }
    }
}

// A swap that stops waiting while it paces (no change of the swap is seen) is found out within
// a few frames, and from then on the timer paces; a change of the swap or the display measures
// it again. The log says each time which pacing is in force.
TEST_F(Frame, ASwapThatStopsWaitingIsFoundOutAndAChangeMeasuresItAgain) {
    set_fps(0, 1);
    testing::internal::CaptureStderr();
    use_swap(SWAP_ONE_BLANK);
    for (int i = 0; i < 40; i++) frame(2 * MS);
    ASSERT_EQ(frame_pacing(), PACING_SWAP);
    s_swap = SWAP_AT_ONCE;
    int frames = 0;
    while (frame_pacing() == PACING_SWAP && frames < 100) {
        frame(2 * MS);
        frames++;
    }
    EXPECT_LE(frames, 10) << "found out after a few swaps";
    EXPECT_EQ(frame_pacing(), PACING_NOT_WAITING);
    frame(2 * MS);
    const u64 t0 = frame_tick_start_for_test();
    for (u64 k = 1; k <= 20; k++) {
        frame(2 * MS);
        EXPECT_EQ(frame_tick_start_for_test(), t0 + k * TICK_NS) << "the timer paces";
    }
    // A change of the swap (here: the driver waits again) is measured afresh.
    use_swap(SWAP_ONE_BLANK);
    EXPECT_EQ(frame_pacing(), PACING_MEASURING);
    EXPECT_STREQ(frame_pacing_words(), "V-sync on, being measured: paced by the timer");
    for (int i = 0; i < 40; i++) frame(2 * MS);
    EXPECT_EQ(frame_pacing(), PACING_SWAP);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("display: V-sync on, the swap waits a refresh (16.67 ms): swap-paced\n"
                       "display: V-sync on, not waiting: paced by the timer (8 swaps in a row "
                       "ended at once)\n"
                       "display: V-sync on, the swap waits a refresh (16.67 ms): swap-paced\n"),
              std::string::npos)
        << err;
    // Without vertical sync, or on a display the swap cannot pace, only the timer.
    s_pt.swap_may_pace = 0;
    s_pt.mode_gen++;
    EXPECT_EQ(frame_pacing(), PACING_TIMER);
    EXPECT_STREQ(frame_pacing_words(), "V-sync on: paced by the timer");
    s_pt.vsync_on = 0;
    s_pt.mode_gen++;
    EXPECT_STREQ(frame_pacing_words(), "V-sync off");
}

std::string s_order;
void in_hook(void) {
    s_order += "in ";
}
void frame_hook_rec(void) {
    s_order += "hook ";
}
void out_hook(void) {
    s_order += "out ";
}
void draw_rec(void) {
    s_order += "draw ";
}
const u32 *source_rec(float alpha, int *w, int *h) {
    s_order += alpha < 1.0f ? "src-between " : "src ";
    return one_pixel(alpha, w, h);
}
void present_rec(float alpha, int may_skip) {
    s_order += "present ";
    fake_present(alpha, may_skip);
}

TEST_F(Frame, HooksRunInTheFrameCycleOrder) {
    set_fps(0);
    frame_env env = k_fake;
    env.present = present_rec;
    frame_set_env_for_test(&env);
    platform_set_vblank_in(in_hook);
    platform_set_frame_hook(frame_hook_rec);
    platform_set_vblank_out(out_hook);
    platform_set_renderer(draw_rec, source_rec);
    platform_vsync();
    EXPECT_EQ(s_order, "in hook out draw present ");
    // Null removes a hook.
    s_order.clear();
    platform_set_vblank_in(nullptr);
    platform_set_frame_hook(nullptr);
    s_now += MS;
    platform_vsync();
    EXPECT_EQ(s_order, "out draw present ");
}

TEST_F(Frame, ExitToTitleAtRequestsTheExitOnlyInAGame) {
    test_args cmdline;
    cmdline.set({"--exit-to-title-at=3"});
    platform_set_modes_for_test(1, 0);
    frame(0);
    frame(0);
    EXPECT_EQ(platform_exit_to_title_pending(), 0);
    frame(0);
    EXPECT_EQ(platform_exit_to_title_pending(), 0) << "no game is being played";

    frame_reset_for_test();
    platform_set_in_game(1);
    frame(0);
    frame(0);
    EXPECT_EQ(platform_exit_to_title_pending(), 0);
    frame(0);
    EXPECT_EQ(platform_exit_to_title_pending(), 1);
}

TEST_F(Frame, StatisticsLineEveryFiveSecondsAndAtExit) {
    test_args cmdline;
    cmdline.set({"--stats"});
    set_fps(2);
    s_window = 0;
    testing::internal::CaptureStderr();
    // 300 ticks are 5.005 s: the report comes with the first frame after 5 s.
    for (int i = 0; i < 301; i++) frame(1 * MS);
    stats_report(1); // less than 0.1 s after the report: nothing
    std::string err = testing::internal::GetCapturedStderr();
    // 300 ticks counted (the first frame starts the period: its tick came before) over 5.005 s.
    EXPECT_EQ(err.rfind("stats: 59.94", 0), 0u) << err;
    EXPECT_NE(err.find("ticks/s, 0.00 pictures/s (0.00 a tick; 0 identical skipped, 0 dropped); "
                       "picture: CPU 0.00 ms, GPU 0.00 ms, swap 0.00 ms (the wait put off: 0.00 "
                       "ms of it); clean, UNLIMITED, V-sync off\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("stats:", 1), std::string::npos) << "one line: " << err;

    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; i++) frame(1 * MS);
    stats_report(1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("stats: 59.9", 0), 0u) << "at exit after 0.33 s: " << err;
}

// --- Ending the process ------------------------------------------------------------------

// Runs frames under the option "frames" 100, printing from the frame hook near the end.
void frame_hook_tail(void) {
    if (platform_frame_count() >= 98) std::fprintf(stderr, "[%u]", platform_frame_count());
}
[[noreturn]] void run_frames_limit(void) {
    static char prog[] = "brisvane";
    static char opt[] = "--frames=100";
    static char *argv[] = {prog, opt, nullptr};
    options_set_args(2, argv);
    frame_reset_for_test();
    platform_set_modes_for_test(1, 0);
    platform_set_frame_hook(frame_hook_tail);
    for (int i = 0; i < 1000; i++) platform_vsync();
    std::exit(7);
}

TEST(FrameDeathTest, FramesLimitShutsDownBeforeTheFrameHookWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_frames_limit(), testing::ExitedWithCode(0), "^\\[98\\]\\[99\\]$");
}

void hang_marker(void) {
    std::fprintf(stderr, "hang hook ran\n");
}

// How a watched run stalls.
enum stall_kind {
    STALL_IN_A_FRAME,       // after its frames, in the game's work
    STALL_IN_A_STEP,        // in a step named after its frames
    STALL_AFTER_A_STEP,     // a step named, then a frame, then the stall
    STALL_BEFORE_ANY_FRAME, // before the first frame
};

// Frames, then none. The watchdog starts after the frames and checks every 50 ms instead of
// every second: frames spaced over its checks could look stalled when a busy machine leaves this
// process no time for a while (under wine at the lowest priority one did), a stall after them
// cannot end too soon. It then waits far longer than the watchdog's 200 ms: a run it leaves
// running is its fault.
[[noreturn]] void run_watchdog(const char *value, stall_kind stall = STALL_IN_A_FRAME) {
    static char prog[] = "brisvane";
    static char opt[64];
    std::snprintf(opt, sizeof opt, "--watchdog%s%s", value ? "=" : "", value ? value : "");
    static char *argv[] = {prog, opt, nullptr};
    options_set_args(2, argv);
    frame_reset_for_test();
    platform_set_modes_for_test(1, 0);
    platform_set_hang_hook(hang_marker);
    watchdog_set_period_for_test(50);
    for (int i = 0; i < 30 && stall != STALL_BEFORE_ANY_FRAME; i++) {
        if (stall == STALL_AFTER_A_STEP && i == 29) platform_set_stage("reading the save slots");
        platform_vsync();
    }
    if (stall == STALL_IN_A_STEP) platform_set_stage("loading LEV1/OVL1B.BIN from the disc");
    watchdog_start();
    SDL_Delay(30000);
    std::exit(0);
}

// Frames 10 ms apart for over four of the watchdog's checks (500 ms apart here: a process left
// no time for a while must not look stalled), then an end of its own: frames that keep coming
// keep the process alive.
[[noreturn]] void run_watched_frames(void) {
    static char prog[] = "brisvane";
    static char opt[] = "--watchdog";
    static char *argv[] = {prog, opt, nullptr};
    options_set_args(2, argv);
    frame_reset_for_test();
    platform_set_modes_for_test(1, 0);
    platform_set_hang_hook(hang_marker);
    watchdog_set_period_for_test(500);
    watchdog_start();
    const u32 t0 = SDL_GetTicks();
    while (SDL_GetTicks() - t0 < 2600) {
        platform_vsync();
        SDL_Delay(10);
    }
    std::exit(0);
}

TEST(FrameDeathTest, FramesThatKeepComingKeepAWatchedProcessAlive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watched_frames(), testing::ExitedWithCode(0), "");
}

TEST(FrameDeathTest, WatchdogEndsAProcessWhoseFramesStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watchdog(nullptr), testing::ExitedWithCode(3),
                "watchdog: no frame for 4 s \\(at frame 30, in a frame of the game\\)\nhang hook "
                "ran");
    EXPECT_EXIT(run_watchdog("yes"), testing::ExitedWithCode(3), "at frame 30");
}

// The message names the last step the main thread reached: one named since the last frame,
// else a frame of the game, or start-up before the first frame.
TEST(FrameDeathTest, WatchdogNamesWhereTheRunStopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_watchdog(nullptr, STALL_IN_A_STEP), testing::ExitedWithCode(3),
                "watchdog: no frame for 4 s \\(at frame 30, loading LEV1/OVL1B.BIN from the "
                "disc\\)\nhang hook ran");
    EXPECT_EXIT(run_watchdog(nullptr, STALL_AFTER_A_STEP), testing::ExitedWithCode(3),
                "\\(at frame 30, in a frame of the game\\)");
    EXPECT_EXIT(run_watchdog(nullptr, STALL_BEFORE_ANY_FRAME), testing::ExitedWithCode(3),
                "watchdog: no frame for 4 s \\(at frame 0, during start-up\\)");
}

// Frames, then the signal (sent twice when asked), then one more frame.
[[noreturn]] void run_signalled(int sig, int frames, int times) {
    static char prog[] = "brisvane";
    static char *argv[] = {prog, nullptr};
    options_set_args(1, argv);
    frame_reset_for_test();
    platform_set_modes_for_test(1, 0);
    platform_catch_signals();
    for (int i = 0; i < frames; i++) platform_vsync();
    for (int k = 0; k < times; k++) std::raise(sig);
    std::fprintf(stderr, "[after the signal: quit %d]\n", platform_should_quit());
    platform_vsync();
    std::fprintf(stderr, "[after the frame]\n");
    std::exit(0);
}

// Once frames run, a signal ends the program at the next frame, after a clean shutdown; before
// the first frame, or a second time, at once. The status is 128 + the signal.
TEST(FrameDeathTest, SignalsEndTheProgramCleanlyOrAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_signalled(SIGTERM, 3, 1), testing::ExitedWithCode(128 + SIGTERM),
                "^\\[after the signal: quit 1\\]\nplatform: SIGTERM: the program ends\n$");
    EXPECT_EXIT(run_signalled(SIGINT, 3, 1), testing::ExitedWithCode(128 + SIGINT),
                "^\\[after the signal: quit 1\\]\nplatform: SIGINT: the program ends\n$");
    EXPECT_EXIT(run_signalled(SIGTERM, 0, 1), testing::ExitedWithCode(128 + SIGTERM),
                "^platform: SIGTERM during start-up: the program ends\n$");
    EXPECT_EXIT(run_signalled(SIGINT, 3, 2), testing::ExitedWithCode(128 + SIGINT),
                "^platform: SIGINT again: the program ends at once\n$");
}

TEST(FrameDeathTest, WatchdogAbortsWithAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
    // Windows ends an aborted process with status 3 rather than by a signal.
    EXPECT_EXIT(run_watchdog("abort"), testing::ExitedWithCode(3),
                "watchdog: no frame for 4 s \\(at frame 30, in a frame of the game\\)\nhang hook "
                "ran");
#else
    EXPECT_EXIT(run_watchdog("abort"), testing::KilledBySignal(SIGABRT),
                "watchdog: no frame for 4 s \\(at frame 30, in a frame of the game\\)\nhang hook "
                "ran");
#endif
}

} // namespace
