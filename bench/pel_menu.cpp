// The older console's title menu on the synthetic cartridge of the tests: a turning menu drawn
// whole at 704 x 224 (and at 432 x 224, where a test plan's margins fill the sides), and a kept
// picture against a drawn one.
// Counters: "ratio_vs_memcpy" (our picture's time over a memcpy of the picture, timed in the
// same run; target at most 25) and "ratio_kept_vs_drawn" (a kept picture's time over a drawn
// one's; target at most 1/50).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "host/platform.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "tests/support/pel_menu_kit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int H = 224;

// The test plan: per row, left 20 dots from (0, 0) and 36 from (40, 0); right 30 from (264, 0)
// and 26 from (200, 0); its digest taken from the planes the first cut leaves.
s16 s_shifts[2][10][2] = {{{0, 0}, {40, 0}}, {{264, 0}, {200, 0}}};
std::vector<u16> s_runs[2];
pel_menu_plan s_plan;

void ready(void) {
    static bool done;
    if (done) return;
    done = true;
    mem_init();
    platform_set_modes_for_test(1, 1);
    pel_cart_install(pel_menu_kit_image());
    pel_front_set_audio_for_test([](int) {}, [](int) {});
    const int len[2][2] = {{20, 36}, {30, 26}};
    for (int s = 0; s < 2; s++) {
        for (int row = 0; row < H; row++)
            for (int r = 0; r < 2; r++) s_runs[s].push_back(u16((len[s][r] - 1) | (r + 1) << 6));
        s_plan.shifts[s] = &s_shifts[s][0][0];
        s_plan.runs[s] = s_runs[s].data();
        s_plan.shift_count[s] = 10;
        s_plan.run_count[s] = int(s_runs[s].size());
    }
    pel_menu_set_plan_for_test(&s_plan);
    pel_port_menu(0, 0, 0, 0);
    pel_menu_margins_make(pel_menu_vdp_for_test());
    u32 h = 0x811C9DC5u;
    for (int s = 0; s < 2; s++) h = pel_menu_hash(pel_menu_margin_for_test(s), 224 * 56, h);
    s_plan.digest = h;
}

// The menu opened at width w with kept pictures on (1) or off (0).
void open_at(int w, int keep) {
    ready();
    setenv("V3D_STATIC", keep ? "1" : "0", 1);
    pel_front_reset_for_test();
    pel_front_set_width_for_test(w);
    pel_front_set_audio_for_test([](int) {}, [](int) {});
    pel_port_menu(0, 0, 0, 0);
}

void turning(benchmark::State &state, int width) {
    open_at(width, 0);
    std::vector<u32> dots(size_t(width) * H);
    bench::page_pair copy(size_t(width) * H * 4);
    int w = 0, h = 0, p = 0, left = 64;
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair(
            [&] {
                pel_port_menu(1, p, 1, left);
                p = (p + 1) % 192;
                left = left > 0 ? left - 1 : 64;
                pel_menu_picture(dots.data(), &w, &h, 1.0f, 1);
            },
            [&] { copy.copy(); }, &ours, &ref);
    state.counters["margins_made"] = pel_menu_margins_state();
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["ratio_vs_memcpy"] = ours / ref;
}

void BM_MenuTurning704(benchmark::State &state) {
    turning(state, 704);
}
void BM_MenuTurning432(benchmark::State &state) {
    turning(state, 432);
}

// One picture a frame, the frame's end left out of the timing; touched: redrawn.
double frames(int touched, int n) {
    std::vector<u32> dots(size_t(704) * H);
    int w = 0, h = 0;
    double best = 1e30;
    for (int k = 0; k < n; k++) {
        platform_vsync();
        if (touched) pel_front_touch();
        const auto t0 = bench::clock_type::now();
        pel_menu_picture(dots.data(), &w, &h, 1.0f, 1);
        benchmark::ClobberMemory();
        const double t = bench::seconds_since(t0);
        if (t < best) best = t;
    }
    return best;
}

void BM_MenuKept(benchmark::State &state) {
    open_at(704, 1);
    pel_port_menu(1, 0, 1, 0);
    double kept = 0, drawn = 0;
    for (auto _ : state) {
        drawn = frames(1, 40);
        kept = frames(0, 40);
    }
    state.counters["us_per_picture"] = kept * 1e6;
    state.counters["ratio_kept_vs_drawn"] = kept / drawn;
}

} // namespace

BENCHMARK(BM_MenuTurning704)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuTurning432)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuKept)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
