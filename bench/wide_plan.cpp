// Planning the widescreen margins from the picture itself, for each maker's kind of plan (the
// title's sky, which the loading pictures' maker plans with too, the menu's scene, the island
// map's and the results sheet's 64-wide margins with their overlap, both copied one for one, and
// the older look's menu with its ten shifts), on a picture of gradients
// crossed by strong lines. "frames" is the planning's time over one console frame (1/60 s), as
// the first request waits for it: at 1 or below a plan costs no more than a frame (the two
// sides are planned at once where there are two threads); "cpu_frames" is its processor time
// over all threads, the frames it takes on one core; "first_request_frames" and
// "first_request_cpu_frames" are the same for a maker's whole first request (the plan and the
// margins made by it). The results sheet's plan
// weighs copies of the paper against copies of the sheet itself on each side.
#include "port/port.h"
#include "port/wide_local.h"

#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"

#include "host/mem.h"

#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr double FRAME_SECONDS = 1.0 / 60.0;

// Gradients across and down, crossed by thick dark lines at two slants, as 16-bit dots.
std::vector<u16> picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            int r = 4 + x * 20 / WIDE_W, g = 6 + y * 16 / WIDE_H, b = 26 - y * 10 / WIDE_H;
            if ((x + 2 * y) % 48 < 3 || (3 * x - y + 900) % 70 < 3) r = g = b = 2;
            p[y * WIDE_W + x] = static_cast<u16>(0x8000 | b << 10 | g << 5 | r);
        }
    return p;
}

// alt: each side also planned from a second picture (the results sheet's paper or the sheet
// itself), the better one taken.
void plan_kind(benchmark::State &state, wide_planner_kind k, int alt = 0) {
    const std::vector<u16> pic = picture();
    std::vector<u8> rgb(WIDE_W * WIDE_H * 3);
    wide_planner_rgb555(pic.data(), rgb.data());
    std::vector<u8> other(rgb.rbegin(), rgb.rend()); // turned half a turn
    const wide_planner_pic p = {rgb.data(), rgb.data(), alt ? other.data() : nullptr};
    auto out = std::make_unique<wide_planned>();
    for (auto _ : state) {
        const auto plan = [&] { wide_planner_make(&k, &p, out.get()); };
        const double t = bench::best_of(plan, 3), cpu = bench::best_process_cpu(plan, 3);
        state.counters["ms_per_plan"] = t * 1e3;
        state.counters["frames"] = t / FRAME_SECONDS;
        state.counters["cpu_frames"] = cpu / FRAME_SECONDS;
    }
}

void BM_PlanTitleSky(benchmark::State &state) {
    plan_kind(state, {56, 3, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0});
}
void BM_PlanMenuScene(benchmark::State &state) {
    plan_kind(state, {56, 4, 1, 1, -1, 8, WIDE_PLANNED_ENTRIES, 0});
}
void BM_PlanIslandSea(benchmark::State &state) {
    plan_kind(state, {64, 3, 1, 1, 0, 0, WIDE_PLANNED_ENTRIES, 1});
}
void BM_PlanResultsPaper(benchmark::State &state) {
    plan_kind(state, {64, 2, 0, 2, 1, 0, WIDE_PLANNED_ENTRIES, 1}, 1);
}

void BM_PlanOlderMenu(benchmark::State &state) {
    const std::vector<u16> pic = picture();
    std::vector<u8> index(WIDE_W * WIDE_H);
    u32 colours[192];
    for (int i = 0; i < 192; i++)
        colours[i] = 0xFF000000u | u32(i * 5 % 256) << 16 | u32(i * 11 % 256) << 8 | u32(i * 3);
    for (size_t i = 0; i < pic.size(); i++) index[i] = static_cast<u8>(pic[i] % 64 | 0x40);
    auto out = std::make_unique<pel_menu_planned>();
    g_pel_up_calls.pel_up_wide_plan_menu = wide_planner_pel_menu;
    for (auto _ : state) {
        const auto plan = [&] { pel_menu_plan_make(index.data(), colours, out.get()); };
        const double t = bench::best_of(plan, 3), cpu = bench::best_process_cpu(plan, 3);
        state.counters["ms_per_plan"] = t * 1e3;
        state.counters["frames"] = t / FRAME_SECONDS;
        state.counters["cpu_frames"] = cpu / FRAME_SECONDS;
    }
}

// The title maker's whole first request with no carried plan: the plan and the margins.
int s_view;
void bench_view(int on) {
    s_view = on;
}
int bench_extra(void) {
    return s_view ? 54 : 0;
}
int bench_black(void) {
    return 0;
}
u32 bench_frames(void) {
    return 0;
}
u32 bench_read(const char *, u32, void *, u32) {
    return 0;
}

void BM_TitleFirstRequest(benchmark::State &state) {
    mem_init();
    const wide_services s = {bench_view, bench_extra, bench_black, bench_frames, bench_read};
    wide_set_services_for_test(&s);
    wide_set_planning_for_test(1);
    const std::vector<u16> pic = picture();
    for (size_t i = 0; i < pic.size(); i++) mem_w16(MEM_SPE_VRAM + 0x2B000 + 2 * u32(i), pic[i]);
    const auto request = [] {
        tw_reset_for_test();
        for (u32 k = 0; k < 2; k++) mem_fill(GT_spe_cmd_list.addr + 32 * k, 0, 32);
        mem_w32(GV_spe_cmd_count.addr, 2);
        tw_title_view(1);
        mem_w32(GV_spe_cmd_count.addr, 2);
        tw_title_view(1);
    };
    for (auto _ : state) {
        const double t = bench::best_of(request, 3), cpu = bench::best_process_cpu(request, 3);
        state.counters["first_request_frames"] = t / FRAME_SECONDS;
        state.counters["first_request_cpu_frames"] = cpu / FRAME_SECONDS;
    }
    wide_set_services_for_test(nullptr);
}

} // namespace

BENCHMARK(BM_PlanTitleSky)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanMenuScene)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanIslandSea)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanResultsPaper)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanOlderMenu)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleFirstRequest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
