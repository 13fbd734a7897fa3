// Presentation: the window, its OpenGL context, the picture sources and the showing of
// pictures through the screen filters, as the frame cycle, the settings and the test outputs
// reach them.
#pragma once

#include "host/platform.h"

struct SDL_Window;

// Start-up's window and OpenGL set-up; 1 when up, 0 after a failure whose message was printed.
int present_open_window(void);
// Deletes the context and destroys the window (nothing when there is none).
void present_close_window(void);

// The window, null when there is none (headless runs never have one).
SDL_Window *present_window(void);
int present_has_window(void);

// The renderer's per-frame function and the current frame source; null when none.
render_draw_fn present_draw_fn(void);
frame_source_fn present_source(void);

// Asks the current source for the picture at alpha and shows it. may_skip lets an in-between
// picture identical to the one shown before go unshown.
void present_from_source(float alpha, int may_skip);
// Settles a wait for the end of the last buffer swap when one is still owed.
void present_finish_swap(void);

// What the pacing reads of the presentation (times in ns of the high-resolution counter).
struct present_timing {
    // Vertical sync on and the display at 59 to 61 Hz: the swap may pace the frames, when the
    // pacing finds that it really waits (frame_swap_pacing).
    int swap_may_pace;
    int vsync_on;   // buffer swaps are asked to wait for the vertical blank
    u64 vblank_t;   // the last observed vertical blank; 0 when unknown
    u64 refresh_ns; // the display's refresh period
    u64 cost_ns;    // predicted time from starting a presentation to its picture shown
    u64 pic_start;  // when the last presentation started
    u64 last_shown; // when the last picture was shown
    int last_same;  // the last in-between picture was identical and not shown
    u32 mode_gen;   // moves at every change of the swap or the display (update_swap)
    // The last swap whose end was awaited: when it was asked for, when the wait for its end
    // ended, and how long that wait took; swaps counts the swaps awaited so far.
    u64 swap_t;
    u64 swap_done_t;
    u64 swap_wait_ns;
    u32 swaps;
};
const present_timing *present_get_timing(void);
// Whether buffer swaps wait for the vertical blank now: 1 or 0 with a window, -1 without one
// (nothing is in force then).
int present_vsync_in_force(void);

// Hands a screenshot path to the presentation, which writes its window output there at its
// next presentation.
void present_capture_to(const char *path);
// Something other than the picture changed (a setting): the next presentation is made whole.
void present_mark_dirty(void);

// An RGB565 picture source: the same arguments, 16-bit dots (red in the top 5 bits).
typedef const u16 *(*frame_source565_fn)(float alpha, int *width, int *height);
// The RGB565 source that goes with an installed source (null: none).
void platform_set_frame_source_rgb565(frame_source565_fn source);
// How the presenter gets the renderer's RGB565 pictures: the renderer installs these at
// start-up (set_buf hands it the buffer to compose into, or null to stop; get returns its last
// RGB565 picture).
void platform_set_rgb565_hooks(void (*set_buf)(u16 *buf), const u16 *(*get)(int *w, int *h));

// Nonzero when pictures are looked at: a window outside rush mode, a frame-hash file, or the
// "shots" option.
int platform_pictures_wanted(void);
// Which pictures the renderer should make: 1 a 32-bit picture each frame, 2 an RGB565 picture
// is accepted, 4 in-between pictures will be asked for.
int platform_picture_formats(void);
// Overrides platform_picture_formats from then on; negative restores the computed answer.
void platform_set_picture_formats(int formats);
// The picture width for the aspect setting at that many lines (320 for 4:3).
int platform_display_width(int lines);

// Presents one picture (32-bit, or RGB565 when px is null), w x h dots.
void present_px(const u32 *px, const u16 *px565, int w, int h);
// Presents a picture at once for callers that draw their own (writing a screenshot first when
// one is due).
void platform_present(const u32 *px, int w, int h);
// Asks for a capture of the next window output into memory.
void platform_capture_next(void);
// The last capture (0xFFRRGGBB, rows top to bottom) once ready; null before.
const u32 *platform_captured(int *w, int *h);
// Averages since the last call: CPU ms per presentation (0 when none), GPU ms per GPU-timed
// presentation (-1 when none); the totals are then reset.
void platform_picture_timing(float *cpu_ms, float *gpu_ms);
// Totals for the statistics line since start: pictures, CPU ns, swap-wait ns, GPU ns and
// GPU-timed pictures (each may be null).
void present_stats(u64 *pictures, u64 *cpu_ns, u64 *swap_ns, u64 *gpu_ns, u64 *gpu_pictures);

// The filter used in place of the "filter" setting (-1: the setting), for the test pattern
// and tests.
void present_set_filter_override(int filter);
// Start-up decisions of the context (power-of-two textures, RGB565 pictures, largest texture).
int present_pot(void);
int present_low565(void);
int present_max_tex(void);
// The output rectangle for a w x h picture in a dw x dh drawable (the rest is black).
void present_output_rect(int w, int h, int dw, int dh, int *x0, int *y0, int *ow, int *oh);
// The texel offset of the nearest filter along one axis: g / (2 * out) texels when
// size / gcd(size, out) is even (g = that gcd), else 0.
double present_texel_offset(int size, int out);
// The smallest power of two at least n.
int present_pot_size(int n);
// Counts of presentations (pictures shown) and skipped identical pictures, since start.
u64 present_count(void);
u64 present_skipped(void);

// The test pattern (sharp edges and colour ramps) as a frame source, and its RGB565 form.
const u32 *present_pattern_source(float alpha, int *w, int *h);
const u16 *present_pattern_source565(float alpha, int *w, int *h);
// Sets the pattern's size (at most 704 x 512) and a frame number that shifts it (so that
// pictures differ).
void present_pattern_set(int w, int h, u32 frame);
// The option "test-pattern": shows the pattern through every filter with the touch controls
// and then ends the program. Returns only when the option is not given.
void present_pattern_run(void);

// Window geometry. The size of a window of that scale (1..10) and aspect setting: 240 x scale
// high, the width from the aspect ratio rounded and made even.
void window_size_for(int scale, int aspect, int *w, int *h);
// Makes the window's width match its height at the aspect ratio (after an aspect change).
void window_fit_aspect(void);
// Full screen (at the desktop's size) on or off. Going full screen keeps the window's place and
// size; leaving gives them back (the width fitted to the aspect setting when it changed
// meanwhile; a window that started in full screen gets its scale's size, centred), kept on
// the display. 0 when SDL refused the switch (its error is SDL's).
int window_set_fullscreen(int on);
// Moves a window position (x, y of a w x h window) so that the window with its borders lies in
// the usable area of the window's display: right and bottom edges first, then left and top.
void window_keep_on_display(int *x, int *y, int w, int h);
// The largest scale whose window fits the usable area of the window's display (10 when unknown).
int scale_fit(void);
// The window's border sizes (40, 8, 8, 8 when unknown).
void window_frame(int *top, int *left, int *bottom, int *right);
// Applies the vertical-sync setting and measures the display.
void update_swap(void);

// --- Screen filters -------------------------------------------------------------------------

// Start-up set-up of the shader programs and passes; 1 when shaders work.
int gpufx_init(void);
// Whether that filter draws with shaders (3 and 4: the CRT chain; 1: the Clean program).
int gpufx_available(int filter);
// The source picture is RGB565 (levels snapped to the 5- and 6-bit steps).
void gpufx_rgb565(int flag);
// Runs the CRT passes ahead of the window's clear (filters 3 and 4), else forgets them.
void gpufx_prepare(int filter, u32 tex, int w, int h, int ox, int ow, int oh);
// Draws the picture into the output rectangle; 0 when it did not (the caller draws plainly).
int gpufx_draw(int filter, u32 tex, int w, int h, int ox, int oy, int ow, int oh, int dw, int dh);
void gpufx_timer_begin(void);
void gpufx_timer_end(void);
void gpufx_timer_collect(u64 *ns_total, u64 *count);
// Textured quads of four (x, y, s, t) vertices, premultiplied, at that opacity.
void gpufx_sprites(const float *verts, int quads, float opacity);
// Forgets every GL object, flag, size and key.
void gpufx_lost(void);
// What the CRT chain chose for a picture of width w in an output of ow x oh (tests).
int gpufx_oversampling(int w, int ow, int max_tex);
int gpufx_grille_scale(int oh);
int gpufx_band_count(int height);
// Band boundary k of m for a height and row parity.
int gpufx_band_row(int k, int m, int height, int parity);
