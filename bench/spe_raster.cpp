// Speed of the sprite-chip rasteriser on scaled sprites, distorted sprites and gouraud polygons
// of 32 to 200 dots, against a plain memcpy of the same bytes in the same run ("ratio": bytes of
// shape area per second / memcpy's).
#include "bench/bench_util.h"
#include "video/spe_local.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

u32 s_seed = 1;
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

enum kind { SCALED, DISTORTED, GOURAUD };

struct shape {
    u64 p[4];
    double area;
};

// n shapes of size w inside a 512 x 512 clip, an RGB texture of 64 x 64 texels.
void run(benchmark::State &state, kind k, int w, int n) {
    std::vector<u8> vram(SPE_VRAM_SIZE);
    for (int i = 0; i < 64 * 64; i++) be16_store(&vram[2 * i], u16(0x8000 | (rnd() & 0x7FFF)));
    g_vr = vram.data();
    r_spe_rcp_init();
    spe_tex t{};
    t.width = 64;
    t.height = 64;
    t.mode = 5;
    t.trans_off = 1;
    t.end_off = 1;
    std::vector<shape> shapes(static_cast<size_t>(n));
    for (shape &s : shapes) {
        const s32 x = s32(rnd() % (512 - w - 8)), y = s32(rnd() % (512 - w - 8));
        if (k == SCALED) {
            s.p[0] = r_spe_pack(x, y);
            s.p[1] = r_spe_pack(x + w - 1, y);
            s.p[2] = r_spe_pack(x + w - 1, y + w - 1);
            s.p[3] = r_spe_pack(x, y + w - 1);
        } else {
            const s32 j = w / 8;
            s.p[0] = r_spe_pack(x + s32(rnd() % u32(j)), y);
            s.p[1] = r_spe_pack(x + w - 1, y + s32(rnd() % u32(j)));
            s.p[2] = r_spe_pack(x + w - 1 - s32(rnd() % u32(j)), y + w - 1);
            s.p[3] = r_spe_pack(x, y + w - 1 - s32(rnd() % u32(j)));
        }
        s.area = double(w) * w;
    }
    spe_gouraud g;
    for (int i = 0; i < 12; i++) g.rgb[i] = s32(rnd() % 32);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    spe_draw ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.fb = fb.data();
    ctx.clip_x2 = 511;
    ctx.clip_y2 = 511;
    ctx.span_x2 = 511;
    double dots = 0;
    for (const shape &s : shapes) dots += s.area;
    const double ref = bench::memcpy_rate(static_cast<size_t>(dots * 2));
    const auto t0 = bench::clock_type::now();
    for (auto _ : state) {
        for (const shape &s : shapes) {
            if (k == GOURAUD)
                r_spe_draw_quad(&ctx, s.p[0], s.p[1], s.p[2], s.p[3], nullptr, 0, 0, 0xC210, &g, 0);
            else
                r_spe_draw_quad(&ctx, s.p[0], s.p[1], s.p[2], s.p[3], &t, 0, 0, 0, nullptr, 0);
        }
        benchmark::DoNotOptimize(fb.data());
        benchmark::ClobberMemory();
    }
    const double rate =
        dots * 2 * static_cast<double>(state.iterations()) / bench::seconds_since(t0);
    state.counters["dots_per_s"] = benchmark::Counter(
        dots * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = rate / ref;
}

void BM_scaled_32(benchmark::State &s) {
    run(s, SCALED, 32, 200);
}
void BM_scaled_200(benchmark::State &s) {
    run(s, SCALED, 200, 10);
}
void BM_distorted_32(benchmark::State &s) {
    run(s, DISTORTED, 32, 200);
}
void BM_distorted_200(benchmark::State &s) {
    run(s, DISTORTED, 200, 10);
}
void BM_gouraud_32(benchmark::State &s) {
    run(s, GOURAUD, 32, 200);
}
void BM_gouraud_200(benchmark::State &s) {
    run(s, GOURAUD, 200, 10);
}

} // namespace

BENCHMARK(BM_scaled_32);
BENCHMARK(BM_scaled_200);
BENCHMARK(BM_distorted_32);
BENCHMARK(BM_distorted_200);
BENCHMARK(BM_gouraud_32);
BENCHMARK(BM_gouraud_200);
BENCHMARK_MAIN();
