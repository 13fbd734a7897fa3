// The older look's act map at margin 192 (704 x 224) on the synthetic cartridge of the tests:
// the whole picture of a busy map (every zone open, medals, gems, the run's marks) redrawn as an
// in-between picture, and the composition alone of a model with 192 sprites of 4 x 4 cells over
// both planes. Counter "speed_ratio_vs_memcpy": a memcpy of the 630,784-byte picture timed in
// the same run over ours; target at least 1/20.
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_up_calls.h"
#include "port/port.h"
#include "tests/support/pel_map_kit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int W = 704, H = 224;
constexpr size_t PICTURE_BYTES = size_t(W) * H * 4;

void ready(void) {
    static bool done;
    if (done) return;
    done = true;
    mem_init();
    pel_cart_install(pel_map_kit_image());
    port_calls_set_answer_for_test("port_wide_extra", 192);
    pel_map_kit_install_calls();
    rp_run_complete(&g_rp);
    g_rp.run = RP_RUN_COMPLETE;
    gv_wr(GV_score, 4321);
    rpmap_state *m = rpmap_now();
    m->mode = RPMAP_MAP;
    m->frame = 57;
    m->scroll1 = m->scroll2 = static_cast<s32>(static_cast<u32>(-512 * 3 - 200) << 16);
    m->hero_frame = PEL_MAP_KIT_HERO;
    m->hero_x = 16 * 260;
    m->act = 10;
}

void BM_MapPicture(benchmark::State &state) {
    ready();
    std::vector<u32> dots(size_t(W) * H);
    bench::page_pair copy(PICTURE_BYTES);
    int w = 0, h = 0;
    pel_map_picture(dots.data(), &w, &h, 1.0f, 1);
    pel_map_picture(dots.data(), &w, &h, 1.0f, 1);
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_map_picture(dots.data(), &w, &h, 0.5f, 1); },
                         [&] { copy.copy(); }, &ours, &ref);
    state.counters["sprites"] = pel_map_model_get()->nspr;
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["us_memcpy"] = ref * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

void BM_MapCompose192(benchmark::State &state) {
    ready();
    pel_map_model *m = pel_map_model_get();
    std::mt19937 rng(7);
    for (auto &v : m->vram) v = static_cast<u8>(rng());
    for (auto &c : m->cram) c = static_cast<u16>(rng() & 0xEEE);
    for (auto &c : m->plane_a) c = static_cast<u16>(rng() & 0x7FFF);
    for (auto &c : m->plane_b) c = static_cast<u16>(rng() & 0x7FFF);
    m->nspr = PEL_MAP_SPRITES;
    m->wrap = 0;
    for (int i = 0; i < PEL_MAP_SPRITES; i++)
        m->spr[i] = {static_cast<s32>(rng() % 700) - 160, static_cast<s32>(rng() % 224), 4, 4,
                     static_cast<u16>(rng() & 0x7FFF),    static_cast<int>(rng() % 8)};
    std::vector<u32> dots(size_t(W) * H);
    bench::page_pair copy(PICTURE_BYTES);
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_map_compose(dots.data(), W, 192, 77, 20000, 1); },
                         [&] { copy.copy(); }, &ours, &ref);
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["us_memcpy"] = ref * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

} // namespace

BENCHMARK(BM_MapPicture)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCompose192)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
