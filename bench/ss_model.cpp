// The special stage's model drawing against the sprite chip's rasteriser drawing what it makes:
// twenty draws of a 134-vertex, 144-polygon model (the stage's largest size: a sphere of 11
// rings of 12 and two poles) spread over the view, half of them by each processor, make one
// picture's list (ours); the frame renderer's private drawing of that list is the reference.
// "speed_ratio" is the rasteriser's time over the geometry's (higher is better; 2 or more keeps
// the geometry within half the rasterisation), "commands" the list's length.
#include "bench/bench_util.h"
#include "host/mem.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_render.h"
#include "special/ss_vars.h"
#include "tests/special/ss_model_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/scene.h"
#include "video/render.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace ss_model_image;

constexpr int DRAWS = 20;

ss_model_image::model sphere(double radius) {
    const double PI = 3.14159265358979323846;
    model m;
    const int rings = 11, around = 12;
    m.verts.push_back({0, static_cast<s32>(-radius * UNIT), 0});
    for (int r = 0; r < rings; r++) {
        double lat = PI * (r + 1) / (rings + 1);
        for (int a = 0; a < around; a++) {
            double lon = 2 * PI * a / around;
            m.verts.push_back({static_cast<s32>(radius * std::sin(lat) * std::cos(lon) * UNIT),
                               static_cast<s32>(-radius * std::cos(lat) * UNIT),
                               static_cast<s32>(radius * std::sin(lat) * std::sin(lon) * UNIT)});
        }
    }
    m.verts.push_back({0, static_cast<s32>(radius * UNIT), 0});
    auto ring = [&](int r, int a) { return 1 + r * around + (a % around); };
    const int bottom = static_cast<int>(m.verts.size()) - 1;
    for (int a = 0; a < around; a++) m.polys.push_back(quad(0, ring(0, a), ring(0, a + 1), 0));
    for (int r = 0; r + 1 < rings; r++)
        for (int a = 0; a < around; a++)
            m.polys.push_back(quad(ring(r, a), ring(r + 1, a), ring(r + 1, a + 1), ring(r, a + 1)));
    for (int a = 0; a < around; a++)
        m.polys.push_back(quad(bottom, ring(rings - 1, a + 1), ring(rings - 1, a), bottom));
    for (size_t i = 0; i < m.polys.size(); i++) {
        attr t;
        t.flags = 0; // back faces culled, as the stage's closed models are
        t.colour = static_cast<u16>(0x8000 | (i * 0x0421u));
        t.pmod = 0x00C0;
        m.attrs.push_back(t);
    }
    return m;
}

void setup(void) {
    scene_reset(0);
    scene_bge(0, 1);
    ss_image::install();
    Ss_SpeSetBufferSize();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    ss_wr(SV_ss_depth_limit2, 0x06800000);
    ss_wr(SV_ss_far_limit, 0x06800000);
    ss_wr(SV_ss_fog_start, 0x130);
    ss_wr(SV_ss_fog_scale, 0x200);
    ss_wr(SV_ss_focal, 256);
    put_model(MODEL_AREA, sphere(24));
}

__attribute__((noinline)) u32 geometry(void) {
    Ss_SpeFrameStart();
    for (int k = 0; k < DRAWS; k++) {
        put_translation((k % 5 - 2) * 70 * 0x10000, (k / 5 - 2) * 45 * 0x10000 + 20 * 0x10000,
                        (220 + 7 * k) * 0x10000);
        Ss_DrawModel(OBJ_DATA, MODEL_AREA);
    }
    Ss_SpeLinkBuckets();
    return ss_rd(SV_ss_cursor_master) - ss_rd(SV_ss_list_base) +
           (ss_rd(SV_ss_cursor_slave) - ss_rd(SV_ss_list_slave_base));
}

__attribute__((noinline)) int rasterise(void) {
    return render_own_draw(nullptr, 0);
}

void BM_ModelGeometryAgainstRasterisation(benchmark::State &state) {
    setup();
    const u32 bytes = geometry();
    mem_copy(0x05C00000u, ST_ss_cmd_list.addr, 2 * ss_rd(SV_ss_list_half_size));
    double t_ours = 0, t_ref = 1;
    u64 sink = 0;
    for (auto _ : state)
        bench::best_pair([&] { sink += geometry(); },
                         [&] { sink += static_cast<u64>(rasterise()); }, &t_ours, &t_ref, 10, 9);
    benchmark::DoNotOptimize(sink);
    state.counters["commands"] = static_cast<double>(bytes / 32 - 4);
    state.counters["us_geometry"] = t_ours * 1e6;
    state.counters["us_raster"] = t_ref * 1e6;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

BENCHMARK(BM_ModelGeometryAgainstRasterisation)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
