// Whole frames of the renderer over a scripted scene (200 sprites over four scrolling screens):
// a changed frame on one thread and with the job thread, frames per second headless, the cost
// of an unchanged frame as a ratio to a changed one, and the split between the list walk and
// the composition.
//
// Counters: "us_changed_1t", "us_changed_job", "fps_1t", "us_unchanged", "ratio" (unchanged /
// changed, one thread), "us_walk", "us_compose".
#include "host/options.h"
#include "host/platform.h"
#include "video/render.h"

#include "bench/bench_util.h"
#include "tests/support/scene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int SPRITES = 200;

std::vector<std::string> s_arg_text;
std::vector<char *> s_argv;

void set_threads(int n) {
    s_arg_text = {"bench_render", "--threads=" + std::to_string(n)};
    s_argv.clear();
    for (std::string &s : s_arg_text) s_argv.push_back(s.data());
    s_argv.push_back(nullptr);
    options_set_args(int(s_arg_text.size()), s_argv.data());
    platform_job_reset_for_test();
}

void start_scene(void) {
    scene_reset(0);
    scene_bge(4, 17);
    for (int f = 0; f < 4; f++) {
        scene_demo_frame(f, SPRITES);
        scene_blank();
    }
}

// Seconds per frame of frames changed frames (every frame the sprites move and the screens
// scroll); the change and composition times summed when asked.
double changed_frames(int frames, double *walk, double *compose) {
    double w = 0, c = 0;
    render_set_timing(1);
    const auto t0 = bench::clock_type::now();
    for (int f = 0; f < frames; f++) {
        scene_demo_frame(f + 10, SPRITES);
        scene_blank();
        const u32 *t = render_last_timing();
        w += t[0];
        c += t[1];
    }
    const double s = bench::seconds_since(t0) / frames;
    render_set_timing(0);
    if (walk) *walk = w / frames;
    if (compose) *compose = c / frames;
    return s;
}

double unchanged_frames(int frames) {
    scene_demo_frame(50, SPRITES);
    for (int i = 0; i < 6; i++) scene_blank(); // both framebuffers drawn, inputs settled
    const auto t0 = bench::clock_type::now();
    for (int f = 0; f < frames; f++) scene_blank();
    return bench::seconds_since(t0) / frames;
}

void BM_RenderFrame(benchmark::State &state) {
    double one = 0, job = 0, still = 0, walk = 0, comp = 0;
    for (auto _ : state) {
        set_threads(1);
        start_scene();
        one = changed_frames(300, &walk, &comp);
        still = unchanged_frames(300);
        set_threads(2);
        start_scene();
        job = changed_frames(300, nullptr, nullptr);
        set_threads(1);
    }
    state.counters["us_changed_1t"] = one * 1e6;
    state.counters["us_changed_job"] = job * 1e6;
    state.counters["fps_1t"] = 1.0 / one;
    state.counters["us_unchanged"] = still * 1e6;
    state.counters["ratio"] = still / one;
    state.counters["us_walk"] = walk;
    state.counters["us_compose"] = comp;
}

BENCHMARK(BM_RenderFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
