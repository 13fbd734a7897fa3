// The test pattern: a frame source with sharp edges and colour ramps that stands in for the
// renderer, and the "test-pattern" run that shows it through every screen filter.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/log.h"
#include "host/options.h"
#include "host/present.h"
#include "host/touch.h"

namespace {

// Draws a test image into two static buffers, one 32-bit and one RGB565, and can show it through
// filters 0 to 4. Setting a new size or frame only marks the image stale; the next call of either
// source function redraws both buffers and returns a pointer to its own. The run installs the
// 32-bit source, sets the frame before each present and ends the process when done.
constexpr int PAT_W_MAX = 704, PAT_H_MAX = 512;

u32 s_pat[PAT_W_MAX * PAT_H_MAX];
u16 s_pat565[PAT_W_MAX * PAT_H_MAX];
int s_pw = 320, s_ph = 224;
u32 s_frame;
int s_made; // 1 when s_pat holds the pattern for the current size and frame

const u32 k_bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                       0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};

u32 ramp(int x, int w, u32 mask) {
    // Dividing by w - 1 makes the last column reach 255; a width of 1 divides by 1 instead of 0.
    // With w = 320, x = 160 gives 127.
    u32 v = static_cast<u32>(x * 255 / (w > 1 ? w - 1 : 1));
    u32 c = v | (v << 8) | (v << 16);
    return 0xFF000000u | (c & mask);
}

void make(void) {
    if (s_made) return;
    int w = s_pw, h = s_ph;
    for (int y = 0; y < h; ++y) {
        // Since y < h, the band stays within 0 to 7; at h = 224 each band is 28 rows.
        int band = y * 8 / h;
        for (int x = 0; x < w; ++x) {
            u32 c;
            switch (band) {
            case 0:
            case 1: c = k_bars[x * 8 / w]; break;
            case 2: c = ramp(x, w, 0xFF0000); break;
            case 3: c = ramp(x, w, 0x00FF00); break;
            case 4: c = ramp(x, w, 0x0000FF); break;
            case 5: c = ramp(x, w, 0xFFFFFF); break;
            case 6:
                c = ((x + y) & 1) ? 0xFFFFFFFF : 0xFF000000; // one-dot checkerboard
                break;
            default: c = (((x >> 2) + (y >> 2)) & 1) ? 0xFFE02040 : 0xFF2040E0; break;
            }
            // Rows are packed at the current width, not at PAT_W_MAX, so the stride is the width
            // the source functions report.
            s_pat[y * w + x] = c;
        }
    }
    // A small grey square that moves with the frame number (over the colour bars).
    int sx = static_cast<int>(s_frame % static_cast<u32>(w > 16 ? w - 16 : 1));
    for (int y = h / 8; y < h / 8 + 16 && y < h; ++y)
        for (int x = sx; x < sx + 16 && x < w; ++x) s_pat[y * w + x] = 0xFF808080;
    // Converting after the square is drawn keeps both buffers showing the same image. 0xFFE02040
    // becomes 0xE108.
    for (int i = 0; i < w * h; ++i) {
        u32 c = s_pat[i];
        s_pat565[i] =
            static_cast<u16>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F));
    }
    s_made = 1;
}

} // namespace

void present_pattern_set(int w, int h, u32 frame) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (w > PAT_W_MAX) w = PAT_W_MAX;
    if (h > PAT_H_MAX) h = PAT_H_MAX;
    // Compared after clamping, so repeating an oversized request does not force a redraw.
    if (w != s_pw || h != s_ph || frame != s_frame) s_made = 0;
    s_pw = w;
    s_ph = h;
    s_frame = frame;
}

const u32 *present_pattern_source(float, int *w, int *h) {
    make();
    if (w) *w = s_pw;
    if (h) *h = s_ph;
    return s_pat;
}

const u16 *present_pattern_source565(float, int *w, int *h) {
    make();
    if (w) *w = s_pw;
    if (h) *h = s_ph;
    return s_pat565;
}

void present_pattern_run(void) {
    // Past this check the function does not return: it ends in std::exit.
    if (!platform_arg("test-pattern") || !present_has_window()) return;
    int frames = options_int("test-pattern-frames", 90);
    if (frames < 1) frames = 1;
    const char *shots = platform_arg("test-pattern-shots");
    v3d_log("display: test pattern, %d frames for each filter", frames);
    platform_set_frame_source(present_pattern_source);
    touch_set_enabled(1);
    int quit = 0;
    for (int filter = 0; filter <= 4 && !quit; ++filter) {
        present_set_filter_override(filter);
        // The frame count restarts for each filter, so every filter gets the same sequence of
        // images.
        for (int f = 0; f < frames && !quit; ++f) {
            SDL_Event ev;
            // A quit request still lets the current frame be presented; both loops stop after it.
            while (SDL_PollEvent(&ev))
                if (ev.type == SDL_QUIT) quit = 1;
            int dw = 0, dh = 0;
            SDL_GL_GetDrawableSize(present_window(), &dw, &dh);
            touch_layout(dw, dh);
            // Hold A and the d-pad's right so the lit sprites show too.
            float ax, ay, dx, dy, r;
            if (f == 0 && touch_place(TOUCH_A, &ax, &ay, nullptr, nullptr) &&
                touch_place(TOUCH_DPAD, &dx, &dy, &r, nullptr)) {
                touch_finger(1, 1, TOUCH_DOWN, ax, ay, SDL_GetTicks());
                touch_finger(1, 2, TOUCH_DOWN, dx + r * 0.7f, dy, SDL_GetTicks());
            }
            touch_report rep;
            touch_poll(SDL_GetTicks(), &rep);
            present_pattern_set(320, 224, static_cast<u32>(f));
            // Only the last frame of a filter is captured, so quitting earlier leaves no picture
            // for it.
            if (shots && f == frames - 1) {
                char path[512];
                std::snprintf(path, sizeof path, "%s/filter%d.bmp", shots, filter);
                present_capture_to(path);
            }
            present_from_source(1.0f, 0);
        }
    }
    present_set_filter_override(-1);
    platform_set_frame_source(nullptr);
    platform_shutdown();
    std::exit(0);
}
