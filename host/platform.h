// The platform: start-up and shutdown, the frame cycle entry, options and the job thread.
#pragma once

#include "host/types.h"

// Start-up in its full order; returns the exit status when start-up fails (the runner it
// ends in never returns).
int SDL_main(int argc, char **argv);

// The platform's part of start-up: 1 when up, 0 after an SDL, window or context failure.
int platform_init(int argc, char **argv);
// Takes the platform down; callers end the process right after it.
void platform_shutdown(void);
// The function the watchdog calls before it ends a hung process.
void platform_set_hang_hook(void (*fn)(void));

// One whole frame cycle (vertical-blank handlers, pacing, input, rendering, presentation).
void platform_vsync(void);

// Mode flags read at start-up.
int platform_headless(void);
int platform_fast(void);

// Runs fn(arg) on the "render" worker, or at once when there is none; platform_job_wait
// returns once the job handed over has finished.
void platform_job_run(void (*fn)(void *), void *arg);
void platform_job_wait(void);
