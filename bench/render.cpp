// Whole frames of the renderer over a scripted scene (200 sprites over four scrolling screens):
// a changed frame on one thread and with the job thread, frames per second headless, the cost
// of an unchanged frame against a changed one, and the split between the list walk and the
// composition; and an unchanged frame, whose picture the renderer keeps, against a memcpy of
// that picture measured in the same run.
//
// Counters: "us_changed_1t", "us_changed_job", "fps_1t", "us_unchanged",
// "speed_ratio_vs_changed" (changed / unchanged frame time, one thread), "us_walk",
// "us_compose"; "speed_ratio_vs_memcpy" (the picture's memcpy time over an unchanged frame's);
// "fps_2t", "fps_8t", "speed_ratio_2t_vs_1t" and "speed_ratio_8t_vs_1t" (frames per second of
// 2 and 8 threads over one thread's).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "host/options.h"
#include "host/platform.h"
#include "video/render.h"

#include "bench/bench_util.h"
#include "tests/support/scene.h"

#include <benchmark/benchmark.h>

#include <cstring>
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

// Marks the benchmark failed unless the last frame composed nothing (its picture kept).
void render_facts_check(benchmark::State &state) {
    render_frame_facts f;
    render_facts(&f);
    if (!f.composed_nothing) state.SkipWithError("the unchanged frame composed its picture");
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
    state.counters["speed_ratio_vs_changed"] = one / still;
    state.counters["us_walk"] = walk;
    state.counters["us_compose"] = comp;
}

BENCHMARK(BM_RenderFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// Changed frames on 1, 2 and 8 threads (the list job and the bands of rows), each the best of
// three rounds taken in turn, so a passing load on the machine weighs on every count alike.
void BM_RenderFrameThreads(benchmark::State &state) {
    const int counts[3] = {1, 2, 8};
    double best[3] = {1e9, 1e9, 1e9};
    for (auto _ : state) {
        for (int round = 0; round < 3; round++) {
            for (int i = 0; i < 3; i++) {
                set_threads(counts[i]);
                start_scene();
                const double t = changed_frames(200, nullptr, nullptr);
                if (t < best[i]) best[i] = t;
            }
        }
        set_threads(1);
    }
    state.counters["fps_1t"] = 1.0 / best[0];
    state.counters["fps_2t"] = 1.0 / best[1];
    state.counters["fps_8t"] = 1.0 / best[2];
    state.counters["speed_ratio_2t_vs_1t"] = best[0] / best[1];
    state.counters["speed_ratio_8t_vs_1t"] = best[0] / best[2];
}

BENCHMARK(BM_RenderFrameThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

// The kept picture: unchanged frames against a memcpy of the picture they keep.
void BM_UnchangedFrameVsMemcpy(benchmark::State &state) {
    set_threads(1);
    start_scene();
    scene_demo_frame(50, SPRITES);
    for (int i = 0; i < 6; i++) scene_blank(); // both framebuffers drawn, inputs settled
    int w = 0, h = 0;
    render_get_frame(&w, &h);
    bench::page_pair copy(size_t(w) * size_t(h) * sizeof(u32));
    double t_ours = 0, t_ref = 0;
    for (auto _ : state)
        bench::best_pair([] { scene_blank(); }, [&] { copy.copy(); }, &t_ours, &t_ref);
    render_facts_check(state);
    state.counters["picture_w"] = w;
    state.counters["picture_h"] = h;
    state.counters["us_unchanged"] = t_ours * 1e6;
    state.counters["memcpy_us"] = t_ref * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = t_ref / t_ours;
}

BENCHMARK(BM_UnchangedFrameVsMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
