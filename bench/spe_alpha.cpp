// Cost of true alpha: a list of 20 dithered sprites drawn with true alpha on, against the same
// list drawn with it off in the same run ("ratio": drawing time on / time off).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "video/spe_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr u32 TEX_OFF = 0x40000;
constexpr int SPRITES = 20;

u32 s_seed = 7;
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

void put(u32 off, const spe_cmd &c) {
    u8 b[SPE_CMD_SIZE];
    spe_cmd_store(b, &c);
    mem_write(MEM_SPE_VRAM + off, b, SPE_CMD_SIZE);
}

// Four 32 x 32 checkerboard textures in colour mode `mode` (5: RGB dots, 0: 4-bit colour bank)
// and a list of 20 sprites drawing them at random places inside a 320 x 224 screen, some
// mirrored.
void build_list(int mode, int dithered, int plain) {
    mem_init();
    s_seed = 7;
    const u32 bytes = mode == 5 ? 2048 : 512;
    for (int t = 0; t < 4; t++)
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                const bool on = ((x + y + t) & 1) == 0;
                const u32 at = MEM_SPE_VRAM + TEX_OFF + u32(t) * bytes;
                const u32 i = u32(y * 32 + x);
                if (mode == 5) {
                    mem_w16(at + 2 * i, on ? static_cast<u16>(0x8000 | (rnd() & 0x7FFF)) : 0);
                } else if (on) {
                    const u8 v = static_cast<u8>(1 + rnd() % 15);
                    const u8 b = mem_r8(at + i / 2);
                    mem_w8(at + i / 2, static_cast<u8>((i & 1) ? (b | v) : (b | (v << 4))));
                }
            }
    for (int i = 0; i < 32 * 32; i++)
        mem_w16(MEM_SPE_VRAM + TEX_OFF + 4 * 2048 + 2 * u32(i), static_cast<u16>(0x8000 | i));
    spe_cmd c;
    for (int i = 0; i < dithered; i++) {
        std::memset(&c, 0, sizeof c);
        c.ctrl = static_cast<u16>((rnd() & 1) ? SPE_CTRL_HFLIP : 0);
        c.pmod = static_cast<u16>(SPE_PMOD_END_OFF | (mode << 3));
        c.colr = 0x0100;
        c.srca = static_cast<u16>((TEX_OFF + u32(i & 3) * bytes) / 8);
        c.size = static_cast<u16>((4 << 8) | 32);
        c.xa = static_cast<u16>(rnd() % (320 - 32));
        c.ya = static_cast<u16>(rnd() % (224 - 32));
        put(SPE_CMD_SIZE * u32(i), c);
    }
    // Plain RGB sprites after the dithered ones (mixed lists only).
    for (int i = 0; i < plain; i++) {
        std::memset(&c, 0, sizeof c);
        c.pmod = SPE_PMOD_END_OFF | (5 << 3);
        c.srca = static_cast<u16>(TEX_OFF / 8 + 4 * 2048 / 8);
        c.size = static_cast<u16>((4 << 8) | 32);
        c.xa = static_cast<u16>(rnd() % (320 - 32));
        c.ya = static_cast<u16>(rnd() % (224 - 32));
        put(SPE_CMD_SIZE * u32(dithered + i), c);
    }
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_CTRL_END;
    put(SPE_CMD_SIZE * u32(dithered + plain), c);
}

void dithered_sprites(benchmark::State &state, int mode, int dithered = SPRITES, int plain = 0) {
    build_list(mode, dithered, plain);
    std::memset(&g_rspe, 0, sizeof g_rspe);
    g_rspe.erase_color = 0x8000;
    g_rspe.erase_x2 = 319;
    g_rspe.erase_y2 = 223;
    r_spe_reset();
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    r_spe_fb_track(fb.data());
    // The best time of the drawing alone over rounds of erase and draw (the erase is the
    // same work either way and stays outside the timing).
    auto draw_time = [&](int on) {
        double best = 1e30;
        r_spe_alpha(on);
        for (int rep = 0; rep < 5; rep++) {
            double sum = 0;
            for (int k = 0; k < 40; k++) {
                r_spe_erase(fb.data(), 0);
                const auto t0 = bench::clock_type::now();
                r_spe_draw(fb.data());
                benchmark::DoNotOptimize(fb.data());
                benchmark::ClobberMemory();
                sum += bench::seconds_since(t0);
            }
            best = std::min(best, sum / 40);
        }
        return best;
    };
    draw_time(1); // classify once, as the first frame of a scene does
    double on = 0, off = 0;
    for (auto _ : state) {
        off = draw_time(0);
        on = draw_time(1);
    }
    r_spe_alpha(0);
    state.counters["on_us"] = on * 1e6;
    state.counters["off_us"] = off * 1e6;
    state.counters["ratio"] = on / off;
}

// Palette sprites, as the game draws its dithered shapes.
void BM_dithered_4bit(benchmark::State &s) {
    dithered_sprites(s, 0);
}
// RGB sprites, which a plain walk draws through its fastest lane.
void BM_dithered_rgb(benchmark::State &s) {
    dithered_sprites(s, 5);
}

// One dithered sprite among 100 plain RGB ones.
void BM_mixed_rgb(benchmark::State &s) {
    dithered_sprites(s, 5, 1, 100);
}

BENCHMARK(BM_dithered_4bit)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dithered_rgb)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mixed_rgb)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
