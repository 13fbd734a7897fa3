// The older console's front-end pictures at 704 x 224 on the synthetic cartridge of the tests:
// the title and the act results sheet drawn whole, and the title kept from the frame before.
// Counters: "speed_ratio_vs_memcpy" (a memcpy of the 630,784-byte picture, timed in the same
// run; target at least 1/20 for both drawn pictures) and "speed_ratio_kept_vs_drawn" (a drawn
// title picture's time over a kept one's; target at least 20).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_front_kit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int W = 704, H = 224;
constexpr size_t PICTURE_BYTES = size_t(W) * H * 4;

bool s_ready;

void ready(void) {
    if (s_ready) return;
    s_ready = true;
    mem_init();
    platform_set_modes_for_test(1, 1);
    pel_cart_install(pel_front_kit_image());
    pel_front_set_width_for_test(W);
    pel_front_set_audio_for_test([](int) {}, [](int) {});
    gv_wr(GV_level_index, 1);
    gv_wr(GV_goal_time, 4000);
    const uint32_t counts[5] = {120, 35, 0, 7, 50};
    pel_front_kit_tally(counts, 12345, 678);
}

// The title up and faded in, with kept pictures on (1) or off (0).
void title(int keep) {
    ready();
    setenv("V3D_STATIC", keep ? "1" : "0", 1);
    pel_front_reset_for_test();
    pel_front_set_width_for_test(W);
    pel_title_end();
    std::vector<u32> dots(size_t(W) * 512);
    int w = 0, h = 0;
    for (int k = 0; k < 20; k++) {
        pel_port_title(1);
        pel_title_picture(dots.data(), &w, &h, 1.0f, 1);
    }
}

void BM_TitleDrawn(benchmark::State &state) {
    title(0);
    std::vector<u32> dots(size_t(W) * 512);
    bench::page_pair copy(PICTURE_BYTES);
    int w = 0, h = 0;
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_title_picture(dots.data(), &w, &h, 1.0f, 1); },
                         [&] { copy.copy(); }, &ours, &ref);
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

void BM_ResultsDrawn(benchmark::State &state) {
    ready();
    pel_port_results(2, 0);
    std::vector<u32> dots(size_t(W) * 512);
    bench::page_pair copy(PICTURE_BYTES);
    int w = 0, h = 0;
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_results_picture(dots.data(), &w, &h, 1.0f, 1); },
                         [&] { copy.copy(); }, &ours, &ref);
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

// One title picture a frame, the frame's end left out of the timing; touched: redrawn.
double title_frames(int touched, int frames) {
    std::vector<u32> dots(size_t(W) * 512);
    int w = 0, h = 0;
    double best = 1e30;
    for (int k = 0; k < frames; k++) {
        platform_vsync();
        pel_port_title(1);
        if (touched) pel_front_touch();
        const auto t0 = bench::clock_type::now();
        pel_title_picture(dots.data(), &w, &h, 1.0f, 1);
        benchmark::ClobberMemory();
        const double t = bench::seconds_since(t0);
        if (t < best) best = t;
    }
    return best;
}

void BM_TitleKept(benchmark::State &state) {
    title(1);
    double kept = 0, drawn = 0;
    for (auto _ : state) {
        drawn = title_frames(1, 40);
        kept = title_frames(0, 40);
    }
    state.counters["us_per_picture"] = kept * 1e6;
    state.counters["speed_ratio_kept_vs_drawn"] = drawn / kept;
}

} // namespace

BENCHMARK(BM_TitleDrawn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsDrawn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleKept)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
