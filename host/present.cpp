// Stand-in for presentation until it is built: no window is made (which counts as success, so
// that start-up carries on as in a headless run), so no picture is shown. The registry of the
// renderer's function and frame sources and the window-size rule are complete.
#include "host/present.h"

namespace {

render_draw_fn s_draw_fn;
frame_source_fn s_renderer_src;
frame_source_fn s_frame_src;

present_timing s_timing = {0, 0, 0, 16666667, 2000000, 0, 0, 0};

} // namespace

int present_open_window(void) {
    return 1;
}

void present_close_window(void) {}

SDL_Window *present_window(void) {
    return nullptr;
}
int present_has_window(void) {
    return 0;
}

void platform_set_renderer(render_draw_fn draw, frame_source_fn source) {
    s_draw_fn = draw;
    s_renderer_src = source;
    s_frame_src = source;
}

void platform_set_frame_source(frame_source_fn source) {
    s_frame_src = source ? source : s_renderer_src;
}

render_draw_fn present_draw_fn(void) {
    return s_draw_fn;
}
frame_source_fn present_source(void) {
    return s_frame_src;
}

void present_from_source(float, int) {}
void present_finish_swap(void) {}

const present_timing *present_get_timing(void) {
    return &s_timing;
}

void present_capture_to(const char *) {}
void present_mark_dirty(void) {}

void window_size_for(int scale, int aspect, int *w, int *h) {
    double ratio = aspect == 1 ? 16.0 / 9.0 : aspect == 2 ? 1.6 : 4.0 / 3.0;
    int height = 240 * scale;
    int width = static_cast<int>(height * ratio + 0.5);
    if (width & 1) width++;
    if (w) *w = width;
    if (h) *h = height;
}

void window_fit_aspect(void) {}

int scale_fit(void) {
    return 10;
}

void window_frame(int *top, int *left, int *bottom, int *right) {
    if (top) *top = 40;
    if (left) *left = 8;
    if (bottom) *bottom = 8;
    if (right) *right = 8;
}

void update_swap(void) {}
