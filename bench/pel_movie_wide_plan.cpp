// The opening movie's sides planned from its own pictures (no carried plan fits): the planner
// alone on one picture (both sides), and the costliest unit of the margin work a frame (the plan,
// the picture's distance field, or the sides made) over all 35 pictures, at 16:9 (44 columns a
// side) and at the widest view (154 columns). "frames" counters are the time over one console frame
// (1/60 s): at 1 or below the work fits in a frame.
#include "bench/bench_util.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_up_calls.h"
#include "port/wide_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_movie_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr double FRAME_SECONDS = 1.0 / 60.0;

settings_rec s_rec;
bool s_ready;

void ready(void) {
    if (s_ready) return;
    s_ready = true;
    mem_init();
    platform_set_modes_for_test(1, 1);
    settings_defaults(&s_rec);
    s_rec.pelmora_graphics = 1;
    settings_set_live_for_test(&s_rec);
    pel_cart_bytes img = pel_cart_image(0);
    pel_movie_kit_movie(&img);
    pel_cart_install(img);
    g_pel_up_calls.pel_up_wide_plan_movie = wide_planner_pel_movie;
    pel_movie_wide_set_plan_for_test(nullptr); // the shipped plan: no sources, so planned
    pel_movie_wide_set_planning_for_test(1);
}

// Picture 117 of the kit (block 29, plane 1) as the planner takes it.
std::vector<u8> kit_bits(void) {
    std::vector<u8> bits(PEL_WIDE_MOVIE_W * PEL_WIDE_MOVIE_H);
    for (int y = 0; y < PEL_WIDE_MOVIE_H; y++)
        for (int x = 0; x < PEL_WIDE_MOVIE_W; x++)
            bits[size_t(y * PEL_WIDE_MOVIE_W + x)] = u8(pel_movie_kit_bit(29, 1, x, y));
    return bits;
}

void BM_PlanOnePicture(benchmark::State &state) {
    ready();
    const int columns = int(state.range(0));
    const std::vector<u8> bits = kit_bits();
    auto out = std::make_unique<pel_wide_movie_plan>();
    for (auto _ : state) {
        const double t = bench::best_cpu(
            [&] {
                benchmark::DoNotOptimize(
                    wide_planner_pel_movie(bits.data(), 0, columns, out.get()));
                benchmark::DoNotOptimize(
                    wide_planner_pel_movie(bits.data(), 1, columns, out.get()));
            },
            3);
        state.counters["ms_per_plan"] = t * 1e3;
        state.counters["frames"] = t / FRAME_SECONDS;
    }
}

void BM_WorstMarginUnit(benchmark::State &state) {
    ready();
    const int dots = int(state.range(0)); // the view's side
    double worst = 0, total = 0;
    int units = 0;
    for (auto _ : state) {
        pel_movie_wide_end();
        pel_movie_wide_view(dots);
        worst = total = 0;
        units = 0;
        while (pel_movie_wide_status_for_test(135) <= 0) {
            const auto t0 = bench::clock_type::now();
            benchmark::DoNotOptimize(pel_movie_wide_ahead());
            const double t = bench::seconds_since(t0);
            worst = std::max(worst, t);
            total += t;
            units++;
        }
    }
    state.counters["units"] = units;
    state.counters["ms_worst_unit"] = worst * 1e3;
    state.counters["frames_worst_unit"] = worst / FRAME_SECONDS;
    state.counters["frames_per_picture"] = total / 35 / FRAME_SECONDS;
}

} // namespace

BENCHMARK(BM_PlanOnePicture)->Arg(44)->Arg(154)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstMarginUnit)->Arg(54)->Arg(192)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
