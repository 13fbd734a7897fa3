// The test option "threads-cycle": the drawing threads change while the program runs, in turn
// through a list of counts, so that one run draws its frames at several counts (and each
// count's pictures start from caches the other counts left). Two runs of one input compared
// frame by frame show whether a picture depends on the threads that drew it.
#pragma once

#include "host/types.h"

// The counts of a cycle: 1 to THREADS_CYCLE_THREADS_MAX threads each, at most
// THREADS_CYCLE_COUNTS_MAX of them, each for 1 to THREADS_CYCLE_FRAMES_MAX frames.
constexpr int THREADS_CYCLE_COUNTS_MAX = 16;
constexpr int THREADS_CYCLE_THREADS_MAX = 16;
constexpr u32 THREADS_CYCLE_FRAMES_MAX = 100000;
// The arguments a command line may have for the option to be taken.
constexpr int THREADS_CYCLE_ARGS_MAX = 255;

// A cycle as the option gives it: "N[:N...][,FRAMES]" (FRAMES 1 by default).
struct threads_cycle {
    int n;                               // its counts
    int count[THREADS_CYCLE_COUNTS_MAX]; // thread counts in order
    u32 frames;                          // frames of each count
};

// Reads text as a cycle: 1 when it is one (out filled), else 0.
int threads_cycle_parse(const char *text, threads_cycle *out);

// The thread count frame f (from 1) is drawn at: count (f - 1) / frames of the cycle, over
// and over.
int threads_cycle_count_at(const threads_cycle *c, u32 f);

// Start-up's part, once the options are read: with "threads-cycle" given, its value is
// checked (0, with the reason on standard error, when it is not a cycle or the command line
// has more than THREADS_CYCLE_ARGS_MAX arguments: the run stops) and the count of frame 1 is
// in force from here on, for the drawing threads and the disc's reading ahead alike, over
// "threads" and BV_THREADS. Else 1.
int threads_cycle_start(void);

// Once a frame, from the frame hook before the frame is drawn: the count of this frame in
// force (the job still out waited for first when it changes).
void threads_cycle_frame(void);

// The command line back as it was and no cycle (for tests).
void threads_cycle_reset_for_test(void);
