// The opening movie's margin work a frame: the costliest unit of pel_movie_wide_ahead (a whole
// distance field, or a picture made from eight sources over both full sides) against one
// cutscene picture drawn at 428 dots from the chip's 256-dot mode, timed in the same run.
// Counter "speed_ratio_vs_picture_draw": the draw's time over the worst unit's (target at
// least 1/4: a unit costs at most four picture draws).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_movie_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int SOURCES = 8;

settings_rec s_rec;
bool s_ready;
pel_mw_source s_sources[SOURCES];
pel_mw_entry s_entry;
u32 s_check[35];
pel_mw_plan s_plan;
const u8 k_dist[16] = {0, 8, 15, 0, 24, 28, 0, 0, 37, 40, 0, 0, 0, 0, 0, 0};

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
    pel_front_set_width_for_test(428);
    // Picture 101 from eight whole-picture sources of distinct slots, over both whole sides;
    // the mappings keep every source inside its picture so that each dot reads four of them.
    for (int i = 0; i < SOURCES; i++) {
        pel_mw_source &s = s_sources[i];
        s.kind = u8(97 + i);
        s.weight = u8(20 + 5 * i);
        s.x0 = 0;
        s.y0 = 0;
        s.x1 = 255;
        s.y1 = 223;
        s.a = 0x6000 - 0x200 * i;
        s.b = 0x0400 * (i % 3);
        s.cx = (100 << 16) + 0x1234 * i;
        s.cy = (4 + i) << 16;
    }
    s_entry = {101, 0, SOURCES, -44, -1, 0, 223, 256, 299, 0, 223};
    s_plan = {&s_entry, 1, s_sources, SOURCES, k_dist, s_check};
    for (int i = 0; i < 35; i++) s_check[i] = PEL_MW_EMPTY_HASH;
}

void no_wait(void) {}

void BM_MarginUnitVsPictureDraw(benchmark::State &state) {
    ready();
    pel_movie_wide_set_plan_for_test(&s_plan);
    // The check is not this plan's: the picture is refused after all of its work (one warning).
    double worst = 0, ref = 1e30;
    for (auto _ : state) {
        // Each unit's best time over several fresh records, then the worst unit.
        std::vector<double> best;
        for (int rep = 0; rep < 5; rep++) {
            pel_movie_wide_end();
            pel_movie_wide(112, 0); // the record, allocated outside the timing
            for (size_t u = 0; pel_movie_wide_status_for_test(101) == 0; u++) {
                const auto t0 = bench::clock_type::now();
                benchmark::DoNotOptimize(pel_movie_wide_ahead());
                const double t = bench::seconds_since(t0);
                if (best.size() <= u) best.push_back(t);
                best[u] = std::min(best[u], t);
            }
        }
        worst = *std::max_element(best.begin(), best.end());
    }
    // The reference: a movie frame's picture, 256 dots stretched and widened, random planes.
    gs_begin(no_wait);
    std::mt19937 rng(5);
    gs_setup_planes();
    for (u32 i = 0; i < 0xC000; i++) g_pel_cutscene->vdp.vram[i] = u8(rng());
    for (u32 i = 0; i < 64 * 32; i++) gs_vram_w(0xC000 + 2 * i, i % 1024 + 1);
    for (int c = 0; c < 64; c++) {
        const u16 col = u16(rng() & 0x0EEE);
        pel_vdp_cram_write(&g_pel_cutscene->vdp, c, &col, 1);
    }
    gs_reg(0x8C00);
    g_pel_cutscene->wide = 1;
    ref = bench::best_of([] { gs_vsync(); }, 20);
    gs_end();
    pel_movie_wide_end();
    pel_movie_wide_set_plan_for_test(nullptr);
    state.counters["us_worst_unit"] = worst * 1e6;
    state.counters["us_picture_draw"] = ref * 1e6;
    state.counters["speed_ratio_vs_picture_draw"] = ref / worst;
}

} // namespace

BENCHMARK(BM_MarginUnitVsPictureDraw)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
