// The frame cycle: platform_vsync around the game's vertical-blank handlers, the 59.94 Hz tick
// wait with its in-between pictures, the frame count and its test options, the statistics line
// and the watchdog.
#include "host/frame.h"

#include "host/audio.h"
#include "host/input.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "host/shots.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u64 HALF_TICK_NS = 8341666;    // the 120 rate's in-between picture
constexpr u64 RESYNC_NS = 100000000;     // a tick further behind than this is dropped
constexpr u64 LATE_SLACK_NS = 1000000;   // a picture may be shown this late
constexpr u64 SLEEP_MARGIN_NS = 1499999; // sleep 1 ms only while more than this remains
constexpr u64 SAME_MARGIN_NS = 2499999;  // ... or this, after an identical in-between picture
constexpr u64 SWAP_GAP_NS = 13999999;    // a swap-paced frame this far apart starts a tick at once
constexpr u64 WAITED_NS = 300000;        // a wait for a swap's end this long ended at a blank
constexpr int PROBE_SAMPLES = 4;         // pairs of swaps measured before the pacing is chosen
constexpr int PROBE_GOOD = 3;            // ... of which this many ended one refresh apart
constexpr int PROBE_EVERY = 8;           // frames from one measured pair to the next
constexpr int SUSPECT_LIMIT = 8; // swaps in a row that ended without waiting end swap pacing
constexpr u64 UNLIMITED_STEP_NS = 1000000;
constexpr int WATCHDOG_LIMIT = 4; // unchanged checks before the process is ended

u64 clock_ns(void) {
    u64 c = SDL_GetPerformanceCounter();
    u64 f = SDL_GetPerformanceFrequency();
    if (f == 0) return 0;
    return c / f * 1000000000ull + c % f * 1000000000ull / f;
}
void sleep_ms(u32 ms) {
    SDL_Delay(ms);
}

const frame_env k_real_env = {clock_ns,           sleep_ms,
                              present_has_window, present_from_source,
                              present_get_timing, present_finish_swap};
const frame_env *s_env = &k_real_env;

// Pacing state (ns of the high-resolution counter).
u64 s_tick_t;     // start of the current tick
u64 s_deadline;   // start of the next tick; 0 before the first
u64 s_last_pace;  // time of the previous pace_tick
u32 s_pics;       // pictures presented in the current tick
int s_pics_done;  // no more in-between pictures in this tick
u32 s_late_skips; // consecutive pictures skipped as late
int s_quit;

// Read by the watchdog thread while the main thread moves them; a stale value only delays it.
std::atomic<u32> s_heartbeat{0};
std::atomic<u32> s_frames{0};
std::atomic<void (*)(void)> s_hang_hook{nullptr};
int s_watchdog_abort;
u32 s_watchdog_period_ms = 1000;

// What the main thread is doing beyond frames, for the watchdog's message: a text in one of two
// buffers (the one not shown is written, then made current), or none (-1). The characters are
// atomics of their own, so a text read while it changes is only garbled, never a race.
constexpr size_t STAGE_MAX = 128; // terminator included
std::atomic<char> s_stage_text[2][STAGE_MAX];
std::atomic<int> s_stage{-1};

// The watchdog's words for where the main thread is, into out.
void stage_words(char *out, size_t size) {
    const int k = s_stage.load(std::memory_order_acquire);
    if (k < 0) {
        std::snprintf(out, size, "%s",
                      s_heartbeat.load(std::memory_order_relaxed) ? "in a frame of the game"
                                                                  : "during start-up");
        return;
    }
    size_t i = 0;
    for (; i + 1 < size && i + 1 < STAGE_MAX; i++) {
        const char c = s_stage_text[k][i].load(std::memory_order_relaxed);
        if (!c) break;
        out[i] = c;
    }
    out[i] = 0;
}

void (*s_vblank_in)(void);
void (*s_vblank_out)(void);
void (*s_frame_hook)(void);

// Options read once: -2 before, -1 when absent or negative.
int s_frames_limit = -2;
int s_exit_at = -2;
int s_late_finish = -1; // 0, 1 or 2

// The check of the swap (frame_pacing), for the presentation's mode generation it was made for.
struct swap_check {
    int valid;       // 0 before the first look at the presentation
    u32 gen;         // the presentation's mode_gen
    int pacing;      // PACING_*
    int samples;     // pairs measured
    int good;        // ... whose second swap ended one refresh after the first
    int short_pairs; // ... sooner
    u64 sum_ns;      // the sum of the pairs' intervals
    int wait_frames; // frames until the next pair
    u32 seen_swaps;  // the presentation's swap count at the last look
    int suspects;    // swaps in a row that ended at once, while the swap paces
};
swap_check s_check;

frame_stats s_stats;
u64 s_stats_t; // time of the last report
int s_stats_started;
int s_stats_on = -1;

void start_tick(u64 now) {
    s_tick_t = now;
    s_deadline = now + TICK_NS;
    s_pics = 0;
    s_pics_done = 0;
}

// The check made afresh when the presentation's swap or display changed.
swap_check &check_now(const present_timing *pt) {
    if (!s_check.valid || s_check.gen != pt->mode_gen) {
        s_check = swap_check{};
        s_check.valid = 1;
        s_check.gen = pt->mode_gen;
        s_check.pacing = pt->vsync_on && pt->swap_may_pace ? PACING_MEASURING : PACING_TIMER;
        s_check.seen_swaps = pt->swaps;
    }
    return s_check;
}

double ms_of(u64 ns) {
    return static_cast<double>(ns) / 1e6;
}

// One measured pair: the second swap, asked for at once after the first one's end, ended
// interval_ns after it. A swap that waits for the vertical blank ends one refresh later; one
// that returns at once, sooner; one that waits for more than one blank, later. After the last
// pair the pacing is chosen and logged.
void probe_pair(const present_timing *pt, u64 interval_ns) {
    swap_check &c = check_now(pt);
    const u64 r = pt->refresh_ns;
    c.samples++;
    c.sum_ns += interval_ns;
    if (interval_ns < ((3 * r) >> 2))
        c.short_pairs++;
    else if (interval_ns <= ((5 * r) >> 2))
        c.good++;
    if (c.samples < PROBE_SAMPLES) return;
    const double mean = ms_of(c.sum_ns) / c.samples;
    if (c.good >= PROBE_GOOD) {
        c.pacing = PACING_SWAP;
        v3d_log("display: V-sync on, the swap waits a refresh (%.2f ms): swap-paced", mean);
        return;
    }
    c.pacing = c.short_pairs * 2 >= c.samples - c.good ? PACING_NOT_WAITING : PACING_TOO_SLOW;
    v3d_log("display: %s (two swaps in a row end %.2f ms apart; the display's refresh is %.2f ms)",
            frame_pacing_words(), mean, ms_of(r));
}

// While the swap paces the ticks, a driver that stops waiting is found out: swaps that end at
// once although their end was awaited well within a refresh of asking for them.
void watch_swaps(const present_timing *pt) {
    swap_check &c = check_now(pt);
    if (pt->swaps == c.seen_swaps) return;
    c.seen_swaps = pt->swaps;
    if (c.pacing != PACING_SWAP) return;
    const u64 since = pt->swap_done_t > pt->swap_t ? pt->swap_done_t - pt->swap_t : 0;
    const int at_once = pt->swap_wait_ns < WAITED_NS && since < pt->refresh_ns / 2;
    c.suspects = at_once ? c.suspects + 1 : 0;
    if (c.suspects < SUSPECT_LIMIT) return;
    c.pacing = PACING_NOT_WAITING;
    v3d_log("display: %s (%d swaps in a row ended at once)", frame_pacing_words(), SUSPECT_LIMIT);
}

// When a picture started now would reach the display: the next vertical blank after its cost,
// with vertical sync on.
u64 display_time(u64 t) {
    const present_timing *pt = s_env->timing();
    u64 base = t + pt->cost_ns;
    if (!pt->vsync_on) return base;
    if (pt->vblank_t && pt->vblank_t < base && pt->refresh_ns) {
        u64 k = (base - pt->vblank_t + pt->refresh_ns - 1) / pt->refresh_ns;
        return pt->vblank_t + k * pt->refresh_ns;
    }
    return base + pt->refresh_ns;
}

// The unlimited rate's fraction of the tick at the display time d, at least 1/256.
float tick_fraction(u64 d) {
    if (d <= s_tick_t) return 1.0f / 256.0f;
    double a = static_cast<double>(d - s_tick_t) / static_cast<double>(TICK_NS);
    if (a < 1.0 / 256.0) a = 1.0 / 256.0;
    if (a > 1.0) a = 1.0;
    return static_cast<float>(a);
}

// Sleeps 1 ms while enough of the wait remains; the last stretch is spun.
void wait_step(u64 t, u64 until) {
    if (until > t && until - t > SLEEP_MARGIN_NS) s_env->sleep_ms(1);
}

void show(float alpha) {
    s_env->present(alpha, 0);
    s_late_skips = 0;
}

void skip_late(void) {
    s_late_skips++;
    s_stats.dropped++;
}

// Shows the picture, and while the swap is measured, the picture of every PROBE_EVERY-th frame
// once more at once (the waits are then awaited at once: each swap's end is known).
void show_measured(float alpha) {
    const present_timing *pt = s_env->timing();
    swap_check &c = check_now(pt);
    const u32 before = pt->swaps;
    show(alpha);
    if (c.pacing != PACING_MEASURING) return;
    if (c.wait_frames > 0) {
        c.wait_frames--;
        return;
    }
    if (pt->swaps != before + 1) return; // no swap was awaited: nothing to measure
    const u64 first = pt->swap_done_t;
    s_env->present(alpha, 0);
    if (pt->swaps != before + 2) return;
    c.wait_frames = PROBE_EVERY - 1;
    probe_pair(pt, pt->swap_done_t - first);
}

// Whether this frame's screenshot is taken from the window, which captures what it shows next.
int window_shot_due(void) {
    return shot_path() && platform_arg("shot-output");
}

// The frame's own picture: shown, or skipped when it would be late. A frame whose window
// screenshot is due is always shown, whole, so that the screenshot named after the frame is of
// that frame and not of a later one shown after a skip.
void present_frame(void) {
    if (!s_env->has_window() || !present_source()) return;
    const int shot = window_shot_due();
    if (platform_rush() && !shot) return;
    s_pics = 1;
    const present_timing *pt = s_env->timing();
    u64 now = s_env->now_ns();
    if (shot) {
        show(1.0f);
        return;
    }
    if (platform_fast()) {
        if (now - pt->last_shown > TICK_NS - 1) show(1.0f);
        return;
    }
    if (frame_swap_pacing()) {
        show(1.0f);
        return;
    }
    if (s_late_skips <= 2) {
        if (now > s_deadline) {
            skip_late();
            return;
        }
        if (pt->vsync_on && display_time(now) > s_deadline + LATE_SLACK_NS) {
            skip_late();
            return;
        }
    }
    int fps = platform_settings()->fps;
    show_measured(fps == SETTINGS_FPS_60    ? 1.0f
                  : fps == SETTINGS_FPS_120 ? 0.5f
                                            : tick_fraction(display_time(now)));
}

int watchdog_thread(void *) {
    u32 last = s_heartbeat.load(std::memory_order_relaxed);
    int unchanged = 0;
    for (;;) {
        SDL_Delay(s_watchdog_period_ms);
        u32 now = s_heartbeat.load(std::memory_order_relaxed);
        if (now != last) {
            last = now;
            unchanged = 0;
            continue;
        }
        if (++unchanged < WATCHDOG_LIMIT) continue;
        // Unlike the console, the message says where the run stopped.
        char where[STAGE_MAX];
        stage_words(where, sizeof where);
        v3d_log("watchdog: no frame for 4 s (at frame %u, %s)",
                s_frames.load(std::memory_order_relaxed), where);
        void (*hook)(void) = s_hang_hook.load();
        if (hook) hook();
        std::fflush(stderr);
        if (s_watchdog_abort) std::abort();
        std::_Exit(3);
    }
    return 0;
}

const char *fps_words(s32 fps) {
    return fps == SETTINGS_FPS_120         ? "120 FPS"
           : fps == SETTINGS_FPS_UNLIMITED ? "UNLIMITED"
                                           : "60 FPS";
}

double per(u64 ns, u32 n) {
    return n ? static_cast<double>(ns) / 1e6 / n : 0.0;
}

} // namespace

void platform_set_hang_hook(void (*fn)(void)) {
    s_hang_hook.store(fn);
}

void platform_set_stage(const char *text) {
    if (!text) {
        s_stage.store(-1, std::memory_order_release);
        return;
    }
    const int k = s_stage.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    size_t i = 0;
    for (; i + 1 < STAGE_MAX && text[i]; i++)
        s_stage_text[k][i].store(text[i], std::memory_order_relaxed);
    s_stage_text[k][i].store(0, std::memory_order_relaxed);
    s_stage.store(k, std::memory_order_release);
}

void platform_set_vblank_in(void (*fn)(void)) {
    s_vblank_in = fn;
}
void platform_set_vblank_out(void (*fn)(void)) {
    s_vblank_out = fn;
}
void platform_set_frame_hook(void (*fn)(void)) {
    s_frame_hook = fn;
}

u32 frame_heartbeat(void) {
    return s_heartbeat.load(std::memory_order_relaxed);
}

u32 platform_frame_count(void) {
    return s_frames.load(std::memory_order_relaxed);
}
int platform_should_quit(void) {
    return s_quit || platform_signal() != 0;
}
void platform_request_quit(void) {
    s_quit = 1;
}
u64 platform_ticks_us(void) {
    return s_env->now_ns() / 1000;
}

frame_stats *frame_stats_now(void) {
    return &s_stats;
}

// Nothing on this path holds a lock or owns anything that needs releasing: the frame hook may
// jump back to the runner's re-entry point from inside it.
void platform_vsync(void) {
    if (s_vblank_in) s_vblank_in();
    frame_hash_late();
    pace_tick(1);
    platform_poll_events();
    u32 frame = s_frames.fetch_add(1, std::memory_order_relaxed) + 1;
    s_stats.ticks++;
    stats_report(0);
    dumpram_frame();
    if (s_frames_limit == -2) {
        s_frames_limit = options_int("frames", -1);
        if (s_frames_limit < 0) s_frames_limit = -1;
    }
    if (s_frames_limit >= 0 && frame >= static_cast<u32>(s_frames_limit)) s_quit = 1;
    if (s_exit_at == -2) {
        s_exit_at = options_int("exit-to-title-at", -1);
        if (s_exit_at < 0) s_exit_at = -1;
    }
    if (s_exit_at >= 0 && frame == static_cast<u32>(s_exit_at) && platform_in_game())
        platform_request_exit_to_title();
    const int sig = platform_signal();
    if (sig) {
        v3d_log("platform: %s: the program ends", sig == SIGINT ? "SIGINT" : "SIGTERM");
        platform_shutdown();
        std::exit(128 + sig);
    }
    if (s_quit) {
        platform_shutdown();
        std::exit(0);
    }
    if (s_frame_hook) s_frame_hook();
    if (s_vblank_out) s_vblank_out();
    render_draw_fn draw = present_draw_fn();
    if (draw) draw();
    shots_frame();
    present_frame();
}

void platform_pace(void) {
    pace_tick(0);
}

void pace_tick(int inbetween) {
    if (s_late_finish < 0) {
        const char *v = platform_arg("late-finish");
        s_late_finish = v && (!std::strcmp(v, "0") || !std::strcmp(v, "2")) ? v[0] - '0' : 1;
    }
    if (s_late_finish != 2) s_env->finish_swap();
    u64 now = s_env->now_ns();
    s_heartbeat.fetch_add(1, std::memory_order_relaxed);
    s_stage.store(-1, std::memory_order_release); // a frame ends a named step
    u64 prev = s_last_pace;
    s_last_pace = now;
    if (platform_headless() || platform_fast() || platform_rush()) {
        start_tick(now);
        wav_tick();
        return;
    }
    const present_timing *pt = s_env->timing();
    watch_swaps(pt);
    const int swap_paced = frame_swap_pacing();
    if (swap_paced && now - prev > SWAP_GAP_NS) {
        start_tick(now);
        return;
    }
    // After a stall, start afresh instead of replaying the lost ticks.
    if (s_deadline == 0 || (now > s_deadline && now - s_deadline > RESYNC_NS)) s_deadline = now;
    for (;;) {
        u64 t = s_env->now_ns();
        if (t >= s_deadline) {
            s_tick_t = s_deadline;
            s_deadline += TICK_NS;
            s_pics = 0;
            s_pics_done = 0;
            return;
        }
        int fps = platform_settings()->fps;
        int wanted = inbetween && !s_pics_done && present_source() && s_env->has_window() &&
                     !platform_fast() && !swap_paced && fps != SETTINGS_FPS_60;
        if (!wanted || (fps == SETTINGS_FPS_120 && s_pics != 1)) {
            wait_step(t, s_deadline);
            continue;
        }
        u64 due =
            fps == SETTINGS_FPS_120 ? s_tick_t + HALF_TICK_NS : pt->pic_start + UNLIMITED_STEP_NS;
        if (t >= due) {
            u64 d = display_time(t);
            if (d > s_deadline + LATE_SLACK_NS) {
                s_stats.dropped++;
                s_pics_done = 1;
            } else {
                s_env->present(fps == SETTINGS_FPS_120 ? 1.0f : tick_fraction(d), 1);
                s_pics++;
            }
            continue;
        }
        u64 until = due < s_deadline ? due : s_deadline;
        if (until - t > SLEEP_MARGIN_NS)
            s_env->sleep_ms(1);
        else if (due < s_deadline && pt->last_same && s_deadline - t > SAME_MARGIN_NS)
            s_env->sleep_ms(1);
    }
}

void stats_report(int at_exit) {
    if (s_stats_on < 0) s_stats_on = platform_arg("stats") != nullptr;
    if (!s_stats_on) return;
    u64 now = s_env->now_ns();
    if (!s_stats_started) {
        // Unlike the console, the first period starts with nothing counted: the tick of the
        // frame that starts it came before it (counting it read 60.14 for 59.94 a second).
        s_stats_started = 1;
        s_stats_t = now;
        std::memset(&s_stats, 0, sizeof s_stats);
        return;
    }
    double elapsed = static_cast<double>(now - s_stats_t) / 1e9;
    if (at_exit ? elapsed <= 0.1 : elapsed < 5.0) return;
    const frame_stats &st = s_stats;
    if (st.ticks) {
        const settings_rec *set = platform_settings();
        v3d_log("stats: %.3f ticks/s, %.2f pictures/s (%.2f a tick; %u identical skipped, %u "
                "dropped); picture: CPU %.2f ms, GPU %.2f ms, swap %.2f ms (the wait put off: "
                "%.2f ms of it); %s, %s, %s",
                st.ticks / elapsed, st.pictures / elapsed,
                static_cast<double>(st.pictures) / st.ticks, st.same, st.dropped,
                per(st.cpu_ns, st.pictures), per(st.gpu_ns, st.gpu_samples),
                per(st.swap_ns, st.pictures), per(st.putoff_ns, st.pictures),
                settings_word(SKEY_FILTER, set->filter), fps_words(set->fps), frame_pacing_words());
    }
    std::memset(&s_stats, 0, sizeof s_stats);
    s_stats_t = now;
}

int frame_pacing(void) {
    return check_now(s_env->timing()).pacing;
}

int frame_swap_pacing(void) {
    return frame_pacing() == PACING_SWAP;
}

const char *frame_pacing_words(void) {
    const present_timing *pt = s_env->timing();
    if (!pt->vsync_on) return "V-sync off";
    switch (check_now(pt).pacing) {
    case PACING_MEASURING: return "V-sync on, being measured: paced by the timer";
    case PACING_SWAP: return "V-sync on (swap-paced)";
    case PACING_NOT_WAITING: return "V-sync on, not waiting: paced by the timer";
    case PACING_TOO_SLOW: return "V-sync on, waiting over a refresh: paced by the timer";
    default: return "V-sync on: paced by the timer";
    }
}

void watchdog_start(void) {
    const char *v = platform_arg("watchdog");
    if (!v) return;
    s_watchdog_abort = std::strcmp(v, "abort") == 0;
    SDL_Thread *t = SDL_CreateThread(watchdog_thread, "watchdog", nullptr);
    if (t) SDL_DetachThread(t);
}

void frame_set_env_for_test(const frame_env *env) {
    s_env = env ? env : &k_real_env;
}

void frame_reset_for_test(void) {
    s_tick_t = s_deadline = s_last_pace = 0;
    s_pics = 0;
    s_pics_done = 0;
    s_late_skips = 0;
    s_quit = 0;
    s_heartbeat.store(0);
    s_frames.store(0);
    s_stage.store(-1);
    s_vblank_in = s_vblank_out = s_frame_hook = nullptr;
    s_frames_limit = -2;
    s_exit_at = -2;
    s_late_finish = -1;
    s_check = swap_check{};
    std::memset(&s_stats, 0, sizeof s_stats);
    s_stats_t = 0;
    s_stats_started = 0;
    s_stats_on = -1;
}

void watchdog_set_period_for_test(u32 ms) {
    s_watchdog_period_ms = ms ? ms : 1;
}

u64 frame_tick_start_for_test(void) {
    return s_tick_t;
}
u64 frame_deadline_for_test(void) {
    return s_deadline;
}
