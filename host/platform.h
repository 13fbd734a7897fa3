// The platform: start-up and shutdown, the frame cycle entry, options and the job thread.
#pragma once

#include "host/types.h"

// Start-up in its full order; returns the exit status when start-up fails (the runner it
// ends in never returns). C linkage, as SDL declares it and as SDL's own entry on some hosts
// calls it.
extern "C" int SDL_main(int argc, char **argv);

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
// Waits for a job still out and makes the next job read "threads" again; an existing worker
// is kept and used again (for tests).
void platform_job_reset_for_test(void);

// The folder of a disc image path (at most 1,023 characters of it are looked at): the text
// before the last '/' or '\\', "." when there is neither, "/" for a file in the root.
void platform_image_folder(const char *image_path, char *out, u32 size);
