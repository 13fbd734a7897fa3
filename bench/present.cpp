// Presentation of a 704 x 512 picture through each screen filter in a real window (run under
// xvfb-run; llvmpipe there), and the cost of a repeated in-between picture, which is compared
// with the picture and skipped, against a new one measured in the same run.
#include "host/gl.h"
#include "host/options.h"
#include "host/present.h"
#include "host/settings.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

bool s_open, s_tried;
std::vector<u32> s_pic[2];

bool open_window(void) {
    if (s_tried) return s_open;
    s_tried = true;
    if (!std::getenv("DISPLAY")) return false;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!std::getenv("LIBGL_ALWAYS_SOFTWARE")) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    settings_rec rec = *platform_settings();
    rec.scale = 2;
    rec.aspect = 0;
    rec.fullscreen = 0;
    rec.vsync = 0;
    rec.fps = 0;
    rec.touch_controls = 0;
    settings_set_live_for_test(&rec);
    if (!present_open_window()) return false;
    SDL_SetWindowSize(present_window(), 1024, 768);
    for (int i = 0; i < 50; ++i) {
        SDL_PumpEvents();
        int w, h;
        SDL_GL_GetDrawableSize(present_window(), &w, &h);
        if (w == 1024 && h == 768) break;
        SDL_Delay(10);
    }
    for (int k = 0; k < 2; ++k) {
        int w, h;
        present_pattern_set(704, 512, static_cast<u32>(k));
        const u32 *p = present_pattern_source(1, &w, &h);
        s_pic[k].assign(p, p + w * h);
    }
    s_open = true;
    return true;
}

// Each iteration presents a new picture (two alternate) through the filter and waits for it.
void BM_Filter(benchmark::State &state) {
    if (!open_window()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return;
    }
    int filter = static_cast<int>(state.range(0));
    present_set_filter_override(filter);
    int k = 0;
    for (auto _ : state) {
        present_px(s_pic[k].data(), nullptr, 704, 512);
        g_gl.Finish();
        k ^= 1;
    }
    state.counters["shaders"] = gpufx_available(filter);
    state.SetItemsProcessed(state.iterations());
    present_set_filter_override(-1);
}
BENCHMARK(BM_Filter)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(0.5);

u32 s_which;
const u32 *bench_source(float, int *w, int *h) {
    *w = 704;
    *h = 512;
    return s_pic[s_which & 1].data();
}

// In-between pictures: a new one against a repeated one (compared and skipped).
// "speed_ratio_vs_new" is the new picture's cost over the repeated picture's (how many times
// faster a skipped repeat is).
void BM_RepeatSkip(benchmark::State &state) {
    if (!open_window()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return;
    }
    settings_rec rec = *platform_settings();
    rec.fps = 1;
    settings_set_live_for_test(&rec);
    platform_set_frame_source(bench_source);
    present_set_filter_override(0);
    double t_new = 0, t_same = 0;
    u64 n = 0;
    for (auto _ : state) {
        s_which++;
        u64 a = SDL_GetPerformanceCounter();
        present_from_source(0.5f, 1); // differs from the one before: shown
        g_gl.Finish();
        u64 b = SDL_GetPerformanceCounter();
        present_from_source(0.5f, 1); // identical: skipped
        g_gl.Finish();
        u64 c = SDL_GetPerformanceCounter();
        t_new += static_cast<double>(b - a);
        t_same += static_cast<double>(c - b);
        n++;
    }
    double f = static_cast<double>(SDL_GetPerformanceFrequency());
    state.counters["new_ms"] = n ? t_new / n / f * 1e3 : 0;
    state.counters["repeat_ms"] = n ? t_same / n / f * 1e3 : 0;
    state.counters["speed_ratio_vs_new"] = t_same > 0 ? t_new / t_same : 0;
    platform_set_frame_source(nullptr);
    present_set_filter_override(-1);
    rec.fps = 0;
    settings_set_live_for_test(&rec);
}
BENCHMARK(BM_RepeatSkip)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
