// Speed of the sprite-chip rasteriser on scaled sprites, distorted sprites, gouraud polygons of
// 32 to 200 dots and meshed shaded sprites of 33 x 28 dots sloping 1 in 2 (the water of a
// crowded act), against plain memcpys of the same bytes in the same run: each shape's
// w x w square copied row by row into the same place of the same framebuffer from a host copy
// of the texture's rows widened to w dots (as small, so in cache as the texture is).
// "speed_ratio": the copies' time over ours (bytes of shape area per second over theirs).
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

enum kind { SCALED, DISTORTED, GOURAUD, MESHED };

struct shape {
    u64 p[4];
    double area;
    u32 at; // y * SPE_FB_PITCH + x of the square's top left corner
};

// The reference: the square of every shape, one memcpy a row from the widened texture rows.
__attribute__((noinline)) void copy_squares(u16 *fb, const std::vector<shape> &shapes,
                                            const std::vector<u16> &rows, int w) {
    for (const shape &s : shapes)
        for (int y = 0; y < w; y++)
            std::memcpy(fb + s.at + size_t(y) * SPE_FB_PITCH,
                        rows.data() + size_t(y * 64 / w) * size_t(w), size_t(w) * 2);
}

// n shapes of size w inside a 512 x 512 clip, an RGB texture of 64 x 64 texels.
void run(benchmark::State &state, kind k, int w, int n) {
    std::vector<u8> vram(SPE_VRAM_SIZE);
    for (int i = 0; i < 64 * 64; i++) be16_store(&vram[2 * i], u16(0x8000 | (rnd() & 0x7FFF)));
    r_spe_rcp_init();
    spe_tex t{};
    t.vr = vram.data();
    t.width = 64;
    t.height = 64;
    t.mode = 5;
    t.trans_off = 1;
    t.end_off = 1;
    std::vector<shape> shapes(static_cast<size_t>(n));
    for (shape &s : shapes) {
        const s32 x = s32(rnd() % (512 - w - 8)), y = s32(rnd() % (512 - w - 8));
        s.at = u32(y) * SPE_FB_PITCH + u32(x);
        if (k == MESHED) {
            // Lines of w + 1 dots rising w / 2, one a row, all inside the clip.
            const s32 ym = y % (512 - w / 2 - 28);
            s.p[0] = r_spe_pack(x, ym);
            s.p[1] = r_spe_pack(x + w, ym + w / 2);
            s.p[2] = r_spe_pack(x + w, ym + w / 2 + 27);
            s.p[3] = r_spe_pack(x, ym + 27);
            s.area = double(w + 1) * 28;
            continue;
        }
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
    // The water's levels: grey, apart by a few steps.
    if (k == MESHED)
        for (int v = 0; v < 4; v++) g.rgb[3 * v] = g.rgb[3 * v + 1] = g.rgb[3 * v + 2] = 12 + 2 * v;
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    spe_draw ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.fb = fb.data();
    ctx.clip_x2 = 511;
    ctx.clip_y2 = 511;
    ctx.span_x2 = 511;
    ctx.mesh = k == MESHED;
    double dots = 0;
    for (const shape &s : shapes) dots += s.area;
    std::vector<u16> rows(size_t(64) * size_t(w));
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < w; x++)
            rows[size_t(y * w + x)] = be16_load(&vram[size_t(2 * (y * 64 + x % 64))]);
    auto draw = [&] {
        for (const shape &s : shapes) {
            if (k == GOURAUD)
                r_spe_draw_quad(&ctx, s.p[0], s.p[1], s.p[2], s.p[3], nullptr, 0, 0, 0xC210, &g, 0);
            else if (k == MESHED)
                r_spe_draw_quad(&ctx, s.p[0], s.p[1], s.p[2], s.p[3], &t, 0, 0, 0, &g, 0);
            else
                r_spe_draw_quad(&ctx, s.p[0], s.p[1], s.p[2], s.p[3], &t, 0, 0, 0, nullptr, 0);
        }
        benchmark::DoNotOptimize(fb.data());
    };
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair(
            draw, [&] { copy_squares(fb.data(), shapes, rows, w); }, &ours, &ref, 10);
    state.counters["dots_per_s"] = dots / ours;
    state.counters["us_per_list"] = ours * 1e6;
    state.counters["memcpy_us"] = ref * 1e6;
    state.counters["speed_ratio"] = ref / ours;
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
void BM_meshed_32(benchmark::State &s) {
    run(s, MESHED, 32, 200);
}

} // namespace

BENCHMARK(BM_scaled_32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scaled_200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_distorted_32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_distorted_200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gouraud_32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gouraud_200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_meshed_32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
