// The frame cycle's companions: the watchdog, the statistics line, and the seams through which
// tests drive the pacing with a clock of their own.
#pragma once

#include "host/present.h"
#include "host/types.h"

// One console frame (a tick): 60 / 1.001 frames a second, in ns, rounded down.
constexpr u64 TICK_NS = 16683333;

// The frame waits so far (0 before the first frame); safe to read from a signal handler.
u32 frame_heartbeat(void);

// Starts the detached "watchdog" thread, which ends a process that has had no frame for 4 s:
// status 3, or an abort when the option "watchdog" is "abort".
void watchdog_start(void);

// The statistics line of the option "stats": every 5 s during play, and at exit (at_exit 1)
// when more than 0.1 s have passed since the last one.
void stats_report(int at_exit);

// The figures of the current report period. The pacing counts ticks and dropped pictures; the
// presentation adds the rest.
struct frame_stats {
    u32 ticks;
    u32 pictures;
    u32 same; // identical in-between pictures not shown
    u32 dropped;
    u64 cpu_ns;
    u64 gpu_ns;
    u64 swap_ns;
    u64 putoff_ns; // the part of the swap wait put off to the next tick
    u32 gpu_samples;
};
frame_stats *frame_stats_now(void);

// How the ticks are paced (frame_pacing). With vertical sync on a display of 59 to 61 Hz the
// swap is measured first, over the first pictures and again after every change of the swap or
// the display: only a swap that ends one refresh after the one before paces the ticks; while it
// is measured, and when it does not wait or waits longer, the timer paces them, as without
// vertical sync.
constexpr int PACING_TIMER = 0;       // vertical sync off, or the display not at 59 to 61 Hz
constexpr int PACING_MEASURING = 1;   // the swap is being measured (the timer paces meanwhile)
constexpr int PACING_SWAP = 2;        // the swap waits one refresh and paces the ticks
constexpr int PACING_NOT_WAITING = 3; // vertical sync asked for, but the swap does not wait
constexpr int PACING_TOO_SLOW = 4;    // the swap waits more than a refresh
int frame_pacing(void);
// 1 while the swap paces the ticks (PACING_SWAP): the frame's picture is then shown whole, with
// no in-between pictures, and the wait for the swap's end may be put off.
int frame_swap_pacing(void);
// The pacing in words for the statistics line and the DISPLAY page: "V-sync off", "V-sync on
// (swap-paced)", "V-sync on, not waiting: paced by the timer", ...
const char *frame_pacing_words(void);

// --- Test seams --------------------------------------------------------------------------

// What the pacing asks of its surroundings: the clock, a sleep of 1 ms, and the presentation.
struct frame_env {
    u64 (*now_ns)(void);
    void (*sleep_ms)(u32 ms);
    int (*has_window)(void);
    void (*present)(float alpha, int may_skip);
    const present_timing *(*timing)(void);
    void (*finish_swap)(void);
};
// Replaces them (null brings back the real ones).
void frame_set_env_for_test(const frame_env *env);
// Forgets the pacing state, the frame count, the hooks, the statistics and the options read
// once, as before the first frame.
void frame_reset_for_test(void);
// The watchdog's check period (1,000 ms normally); set before watchdog_start.
void watchdog_set_period_for_test(u32 ms);
// The current tick's start and the next tick's start.
u64 frame_tick_start_for_test(void);
u64 frame_deadline_for_test(void);
