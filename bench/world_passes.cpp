// The frame end's direct passes of zone 1's first act (water, cascade, bridges, scenery, level
// effects with the rain) on a crowded view: every water patch moved into the view and 1,024
// live raindrops, against the sprite-chip rasteriser drawing the list they produce, both
// measured in the same run.
//
// Counters: "us_passes", "us_draw", "commands"; "speed_ratio_vs_draw" (the drawing's time over
// the passes'; the passes are meant to cost at most a tenth of the drawing, a ratio of 10 or
// more).
#include "bench/bench_util.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/world_kit.h"
#include "video/spe.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr s32 VIEW_X = 0x1100, VIEW_Y = 0x0800;

void crowd(void) {
    wk_reset();
    G_Weather_ClearParticles();
    wk_layout(0x1A);
    v3d_warn_reset();
    // Every patch record of both the water pass and the scenery inside the view.
    for (u32 r = 0; r < GT_water_patches_1a.count; r++) {
        const u32 a = gt_at(GT_water_patches_1a, r);
        mem_w16(a, static_cast<u16>(VIEW_X - 40 + 8 * (r % 8)));
        mem_w16(a + 2, static_cast<u16>(VIEW_Y + 40 + 4 * (r % 5)));
    }
    mem_w16(gt_at(GT_bridge_origins, 0), VIEW_X - 60);
    mem_w16(gt_at(GT_bridge_origins, 0) + 2, VIEW_Y + 20);
    mem_w16(gt_at(GT_bridge_origins, 1), VIEW_X - 20);
    mem_w16(gt_at(GT_bridge_origins, 1) + 2, VIEW_Y + 60);
    // The hero in pass 0's place, off the bridges and the triggers; rain that never ends and
    // spawns nothing, 1,024 drops spread over the view.
    wk_zone1_hero(0x07800000 >> 16, 0x100);
    wk_view(VIEW_X, VIEW_Y);
    gv_wr(GV_weather_mode, 1);
    gv_wr(GV_weather_total, -1);
    gv_wr(GV_weather_buildup, 0);
    gv_wr(GV_weather_count, 0);
    for (u32 i = 0; i < GT_weather_particle.count; i++) {
        const u32 p = gt_at(GT_weather_particle, i);
        mem_w16(p, 20000);
        mem_w16(p + 2, static_cast<u16>(8 * (i % 3)));
        mem_w16(p + 4, 0);
        mem_w16(p + 6, 8);
        mem_w32(p + 8, static_cast<u32>(VIEW_X + static_cast<s32>((i * 37) % 320)));
        mem_w32(p + 12, static_cast<u32>(VIEW_Y + static_cast<s32>((i * 11) % 120)));
    }
}

void BM_WorldPassesVsDraw(benchmark::State &state) {
    crowd();
    const u32 drops = GT_weather_particle.addr;
    const u32 drop_bytes = GT_weather_particle.count * GT_weather_particle.size;
    std::vector<u8> drops_at_start(drop_bytes);
    mem_read(drops_at_start.data(), drops, drop_bytes);
    u32 frame = 0, commands = 0;
    auto passes = [&] {
        mem_write(drops, drops_at_start.data(), drop_bytes);
        commands = wk_zone1_frame(frame++);
    };
    passes();
    std::vector<u16> fb(static_cast<size_t>(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    auto draw = [&] {
        r_spe_reset();
        r_spe_draw(fb.data());
        benchmark::DoNotOptimize(fb.data());
    };
    double t_ours = 0, t_ref = 0;
    for (auto _ : state) bench::best_pair(passes, draw, &t_ours, &t_ref);
    state.counters["us_passes"] = t_ours * 1e6;
    state.counters["us_draw"] = t_ref * 1e6;
    state.counters["commands"] = commands;
    state.counters["speed_ratio_vs_draw"] = t_ref / t_ours;
}

BENCHMARK(BM_WorldPassesVsDraw)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
