// Normal-screen decoding: four 352-dot normal screens for 224 lines per picture, against a
// plain per-dot lookup loop over the same number of dots measured in the same run.
//
// Counters: "us_per_picture", "Mdots_per_s" (decoded dots per second) and "speed_ratio" (the
// reference loop's time per picture over ours).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "video/bge_local.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int WIDTH = 352, MARGIN = 16, LINES = 224, SCREENS = 4;
constexpr double DOTS = double(WIDTH) * LINES * SCREENS;

struct Fixture {
    std::unique_ptr<bge_layer[]> layers{new bge_layer[SCREENS]};
    std::vector<u8> vram = std::vector<u8>(MEM_BGE_VRAM_SIZE);
    Fixture() {
        mem_init();
        std::mt19937 rng(2024);
        // Characters from 64 KiB on; maps below. Every fourth cell is empty.
        for (u32 a = 0x10000; a < MEM_BGE_VRAM_SIZE; a += 4) {
            u32 v = rng();
            if (((a >> 5) & 3) == 0) v = 0;
            std::memcpy(&vram[a], &v, 4);
        }
        for (u32 a = 0; a < 0x10000; a += 4) {
            u32 chr = 0x800 + rng() % 0x3000;
            u32 w0 = (rng() & 0xC000) | (rng() % 128);
            be16_store(&vram[a], u16(w0));
            be16_store(&vram[a + 2], u16(chr));
        }
        mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
        std::vector<u8> cram(MEM_CRAM_SIZE);
        for (u8 &b : cram) b = u8(rng());
        mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// The screens of a typical act: 16 and 256 colours, one- and two-word names, 2 x 2 characters,
// one screen mostly transparent; zoomed sets NBG0 and NBG1 to the given step.
void set_screens(int colour2, s32 step) {
    bge_live &l = g_rlive;
    l = bge_live{};
    l.cram_mode = 0;
    l.cc_enable = 0x03;
    const u8 modes[SCREENS] = {0, 1, 0, u8(colour2 ? 2 : 0)};
    for (int s = 0; s < SCREENS; s++) {
        bge_screen &b = l.screen[s];
        b.on = 1;
        b.colour_mode = modes[s];
        b.char2x2 = s == 1 || s == 3;
        b.one_word = s == 2;
        b.plane_size = s == 0 ? 1 : 0;
        for (int p = 0; p < 4; p++) b.plane[p] = s32((s * 4 + p) % 4 * 0x4000);
        b.scroll_x = s32((37 + 91 * s) << 16);
        b.scroll_y = s32((11 + 53 * s) << 16);
        b.step_x = s <= 1 ? step : 0x10000;
        b.step_y = 0x10000;
        l.screen_prio[s] = u8(4 - s);
        l.cram_offset[s] = u8(s);
    }
}

__attribute__((noinline)) void decode_picture(Fixture &f) {
    r_bge_compose_begin();
    for (int line = 0; line < LINES; line++)
        for (int s = 0; s < SCREENS; s++) r_bge_nbg_line(s, line, WIDTH, MARGIN, &f.layers[s]);
}

// The reference: every dot one VRAM byte looked up in the colour table, written with its
// priority into the same records.
__attribute__((noinline)) void reference_picture(Fixture &f) {
    const u8 *vr = f.vram.data();
    for (int line = 0; line < LINES; line++) {
        for (int s = 0; s < SCREENS; s++) {
            bge_layer &l = f.layers[s];
            u32 base = u32(0x10000 + line * 1024 + s * 0x20000);
            for (int i = 0; i < WIDTH; i++) {
                u32 v = vr[(base + u32(i)) & BGE_VRAM_MASK];
                l.rgb[i] = g_bge_chip.cram_rgb[v];
                l.prio[i] = v ? 3 : 0;
            }
        }
    }
}

void run(benchmark::State &state, int colour2, s32 step) {
    Fixture &f = fixture();
    set_screens(colour2, step);
    double ref = bench::best_of([&] { reference_picture(f); });
    double ours = 0;
    for (auto _ : state) ours = bench::best_of([&] { decode_picture(f); });
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["Mdots_per_s"] = DOTS / ours / 1e6;
    state.counters["speed_ratio"] = ref / ours;
}

void BM_Reference(benchmark::State &state) {
    Fixture &f = fixture();
    double ref = 0;
    for (auto _ : state) ref = bench::best_of([&] { reference_picture(f); });
    state.counters["us_per_picture"] = ref * 1e6;
    state.counters["Mdots_per_s"] = DOTS / ref / 1e6;
    state.counters["speed_ratio"] = 1.0;
}
void BM_NormalScreens(benchmark::State &state) {
    run(state, 0, 0x10000);
}
void BM_NormalScreens2048(benchmark::State &state) {
    run(state, 1, 0x10000);
}
void BM_ZoomedScreens(benchmark::State &state) {
    run(state, 0, 0xC000);
}

BENCHMARK(BM_Reference)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalScreens)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalScreens2048)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomedScreens)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
