// Presentation: the window, its OpenGL context, the picture sources and the showing of
// pictures, as the frame cycle, the settings and the test outputs reach them.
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
    int swap_paced; // vertical sync on and the display at 59 to 61 Hz: the swap paces frames
    int vsync_on;   // buffer swaps wait for the vertical blank
    u64 vblank_t;   // the last observed vertical blank; 0 when unknown
    u64 refresh_ns; // the display's refresh period
    u64 cost_ns;    // predicted time from starting a presentation to its picture shown
    u64 pic_start;  // when the last presentation started
    u64 last_shown; // when the last picture was shown
    int last_same;  // the last in-between picture was identical and not shown
};
const present_timing *present_get_timing(void);

// Hands a screenshot path to the presentation, which writes its window output there at its
// next presentation.
void present_capture_to(const char *path);
// Something other than the picture changed (a setting): the next presentation is made whole.
void present_mark_dirty(void);

// Window geometry. The size of a window of that scale (1..10) and aspect setting: 240 x scale
// high, the width from the aspect ratio rounded and made even.
void window_size_for(int scale, int aspect, int *w, int *h);
// Makes the window's width match its height at the aspect ratio (after an aspect change or on
// leaving full screen).
void window_fit_aspect(void);
// The largest scale whose window fits the usable area of the window's display (10 when unknown).
int scale_fit(void);
// The window's border sizes (40, 8, 8, 8 when unknown).
void window_frame(int *top, int *left, int *bottom, int *right);
// Applies the vertical-sync setting and measures the display.
void update_swap(void);
