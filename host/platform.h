// The platform: start-up and shutdown, the frame cycle entry, options and the job thread.
#pragma once

#include "host/types.h"

// The platform's first part of start-up: the options, SDL, the settings and the controllers,
// with no window or audio device yet (so that a refusal before them, a missing disc, shows
// its message alone). 1 when up, 0 after a failure it names.
int platform_init(int argc, char **argv);
// The second part: the window (not headless) and the audio device. 1 when open, 0 after a
// window or context failure.
int platform_open_devices(void);
// Takes the platform down; callers end the process right after it.
void platform_shutdown(void);
// Takes SIGINT (Ctrl+C) and SIGTERM, as start-up does first of all: before the first frame a
// signal ends the process at once; once frames run, the next frame shuts the platform down and
// ends it; a second signal ends it at once. The status is 128 + the signal's number, and a
// line says what ended it.
void platform_catch_signals(void);
// The signal that asked the program to end once frames run, else 0.
int platform_signal(void);
// The function the watchdog calls before it ends a hung process.
void platform_set_hang_hook(void (*fn)(void));
// What the main thread is doing, for the watchdog's message when it fires: text names a step
// that may take long, read as "(at frame N, TEXT)" ("loading LEV1/OVL1B.BIN from the disc",
// "reading the save slots"; at most 127 characters are kept). Null, or the next frame, ends
// the step, and the message says "in a frame of the game" again ("during start-up" before the
// first frame): a step that waits for frames names itself again after each wait.
void platform_set_stage(const char *text);

// --- Frame cycle -------------------------------------------------------------------------

// One whole frame cycle (vertical-blank handlers, pacing, input, rendering, presentation):
// every wait of the game for a vertical blank ends in one call.
void platform_vsync(void);
// Waits for the next 59.94 Hz tick without in-between pictures (for modules that present
// their own pictures).
void platform_pace(void);
// The tick wait itself; with inbetween, in-between pictures are presented while waiting.
void pace_tick(int inbetween);

// The hooks platform_vsync calls each frame; null removes one.
void platform_set_vblank_in(void (*fn)(void));
void platform_set_vblank_out(void (*fn)(void));
void platform_set_frame_hook(void (*fn)(void));

// Frames since start (the first frame is number 1).
u32 platform_frame_count(void);
// A quit was requested (window closed, Shift+Escape, the "frames" limit): modules with frame
// loops of their own end when it is set. The next platform_vsync shuts the platform down.
int platform_should_quit(void);
void platform_request_quit(void);
// The high-resolution counter in microseconds.
u64 platform_ticks_us(void);

// --- Picture sources ---------------------------------------------------------------------

// A picture: 0xFFRRGGBB dots, rows top to bottom, stride = width. alpha 1 asks for the last
// game frame's picture, below 1 for an in-between one at that fraction (at least 1/256).
// Null means no picture. The dots stay valid until the source is asked again.
typedef const u32 *(*frame_source_fn)(float alpha, int *width, int *height);
// The renderer's once-a-frame function.
typedef void (*render_draw_fn)(void);
// Registered once by the renderer; its source becomes the current one.
void platform_set_renderer(render_draw_fn draw, frame_source_fn source);
// Replaces the current source; null brings back the renderer's.
void platform_set_frame_source(frame_source_fn source);

// --- Modes -------------------------------------------------------------------------------

// Mode flags read at start-up.
int platform_headless(void);
int platform_fast(void);
// Sets both mode flags as start-up would (for tests).
void platform_set_modes_for_test(int headless, int fast);

// The threads the program may use: the option "threads", else the environment's BV_THREADS
// (so that test runs that start many programs at once can keep each one to a few), else the
// processors the process may run on (its affinity where the system gives it, else all).
int platform_threads(void);
// Runs fn(arg) on the "render" worker, or at once when there is none; platform_job_wait
// returns once the job handed over has finished.
void platform_job_run(void (*fn)(void *), void *arg);
void platform_job_wait(void);
// Holds fn(arg) for the bands the calling thread runs next: the next platform_bands_run of this
// thread that hands bands to workers runs it on this thread first, while the workers take the
// first bands (so that the job and the bands share the cores the threads were counted for);
// one whose bands stay on this thread, or platform_job_start, hands it to the "render" worker
// instead; platform_job_wait runs it at once when still held. Below two band threads it is
// platform_job_run. A job still out is waited for first.
void platform_job_defer(void (*fn)(void *), void *arg);
// Holds bands fn(arg, 0 .. bands - 1) for the calling thread, and done(arg) once they have all
// run: they go out to the band workers at once (when no other run is on), so the caller must
// touch nothing they use until done; its next platform_bands_run that hands bands to workers
// adds its own bands to them (one run, one wait, for two pieces of work that do not touch each
// other) and calls done after; one whose bands stay on this thread, or platform_job_wait, first
// sees them all done (taking those left). Below two band threads they run at once. Anything
// still held or out is waited for first.
void platform_bands_defer(void (*fn)(void *, int), void *arg, int bands, void (*done)(void *));
// Hands a job the calling thread holds to the "render" worker now (nothing when none is held).
void platform_job_start(void);
// Waits for a job still out and makes the next job and the next bands read "threads" again;
// existing workers are kept and used again (for tests).
void platform_job_reset_for_test(void);
// Runs fn(arg, band) for every band 0 .. bands - 1, spread over the band workers and the
// calling thread, and returns once all have finished; in order on the calling thread when
// there are no workers, and when another run is handing out bands (a call from fn, or from
// another thread).
void platform_bands_run(void (*fn)(void *, int), void *arg, int bands);
// The threads that take bands, the caller included: platform_threads (at most 16), 1 when no
// worker could be made.
int platform_band_threads(void);

// The folder of a disc image path (at most 1,023 characters of it are looked at): the text
// before the last '/' or '\\', "." when there is neither, "/" for a file in the root.
void platform_image_folder(const char *image_path, char *out, u32 size);
// The longest path platform_image_folder looks at (a folder buffer of this plus one holds it).
constexpr u32 PLATFORM_IMAGE_PATH_MAX = 1023;
