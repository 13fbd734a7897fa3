// Cost of true alpha: a list of 20 dithered sprites drawn with true alpha on, against the same
// list drawn with it off in the same run; and whole frames of the renderer's demo scene with
// those sprites, drawing and composition with the rectangles recomposed and averaged, on
// against off. "speed_ratio_vs_off": the speed with true alpha over the speed without (the
// time off over the time on; 1 would mean it costs nothing).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/support/scene.h"
#include "video/spe_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr u32 TEX_OFF = 0x40000;
constexpr u32 SCENE_TEX = 0x30000; // below the demo scene's own textures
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

// Times a piece of work with true alpha off and on (time_of(on): seconds) after one warming
// round with it on, and reports both times and their ratio.
template <class F>
void report_on_off(benchmark::State &state, F time_of) {
    time_of(1);
    double on = 0, off = 0;
    for (auto _ : state) {
        off = time_of(0);
        on = time_of(1);
    }
    state.counters["on_us"] = on * 1e6;
    state.counters["off_us"] = off * 1e6;
    state.counters["speed_ratio_vs_off"] = off / on;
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
    report_on_off(state, draw_time); // the warming round classifies, as a scene's first frame
    r_spe_alpha(0);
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

// The demo scene's four scrolling screens under 20 dithered RGB sprites that move every frame.
void scene_list_dithered(int f) {
    spe_cmd c;
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_SYSTEM_CLIP;
    c.xc = 319;
    c.yc = 223;
    put(0, c);
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_LOCAL_COORD;
    put(SPE_CMD_SIZE, c);
    s_seed = 11;
    for (int i = 0; i < SPRITES; i++) {
        std::memset(&c, 0, sizeof c);
        c.pmod = static_cast<u16>(SPE_PMOD_END_OFF | (5 << 3));
        c.srca = static_cast<u16>((SCENE_TEX + u32(i & 3) * 2048) / 8);
        c.size = static_cast<u16>((4 << 8) | 32);
        const int x = int(rnd() % (320 - 32)), y = int(rnd() % (224 - 32));
        const int dx = int(rnd() % 5) - 2, dy = int(rnd() % 3) - 1;
        c.xa = static_cast<u16>((x + dx * f + 320) % 320 - 16);
        c.ya = static_cast<u16>((y + dy * f + 224) % 224 - 16);
        put(SPE_CMD_SIZE * u32(2 + i), c);
    }
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_CTRL_END;
    put(SPE_CMD_SIZE * u32(2 + SPRITES), c);
}

void set_true_alpha(int on) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.true_alpha = on;
    settings_set_live_for_test(&rec);
}

void BM_scene_frames(benchmark::State &state) {
    scene_reset(0);
    scene_bge(4, 17);
    s_seed = 3;
    for (int t = 0; t < 4; t++)
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                const bool on = ((x + y + t) & 1) == 0;
                mem_w16(MEM_SPE_VRAM + SCENE_TEX + u32(t) * 2048 + 2 * u32(y * 32 + x),
                        on ? static_cast<u16>(0x8000 | (rnd() & 0x7FFF)) : 0);
            }
    int frame = 0;
    // The best time of one frame over rounds of 10 frames.
    auto frame_time = [&](int on) {
        set_true_alpha(on);
        double best = 1e30;
        for (int rep = 0; rep < 5; rep++) {
            const auto t0 = bench::clock_type::now();
            for (int k = 0; k < 10; k++, frame++) {
                scene_list_dithered(frame);
                scene_demo_scroll(frame);
                scene_blank();
            }
            best = std::min(best, bench::seconds_since(t0) / 10);
        }
        return best;
    };
    report_on_off(state, frame_time); // the warming round classifies and makes the scratch
    set_true_alpha(0);
}

BENCHMARK(BM_dithered_4bit)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dithered_rgb)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mixed_rgb)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scene_frames)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
