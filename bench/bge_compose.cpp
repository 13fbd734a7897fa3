// Picture composition: a 704 x 224 picture from four normal screens and the sprite layer with
// colour calculation, against a plain memcpy of the 704 x 224 x 4-byte picture in the same run;
// the same picture over an upright rotation screen in place of NBG0 and NBG1; and the four
// screens with the upper two opaque over the lower two.
//
// Counters: "us_per_picture" and "speed_ratio_vs_memcpy" (the memcpy's time over ours), and
// "hidden_columns" and "hidden_lines", the cell columns and whole screen lines of one picture
// left undecoded as hidden.
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int WIDTH = 704, LINES = 224, MARGIN = 192;

struct Fixture {
    std::vector<u32> out = std::vector<u32>(size_t(WIDTH) * LINES);
    bench::page_pair copy = bench::page_pair(size_t(WIDTH) * LINES * sizeof(u32));
    std::vector<u16> fb = std::vector<u16>(size_t(SPE_FB_PITCH) * SPE_FB_ROWS);
    Fixture() {
        mem_init();
        std::mt19937 rng(2025);
        std::vector<u8> vram(MEM_BGE_VRAM_SIZE);
        for (u32 a = 0x10000; a < MEM_BGE_VRAM_SIZE; a += 4) {
            u32 v = rng();
            if (((a >> 5) & 3) == 0) v = 0;
            std::memcpy(&vram[a], &v, 4);
        }
        for (u32 a = 0; a < 0x10000; a += 4) {
            be16_store(&vram[a], u16((rng() & 0xC000) | (rng() % 128)));
            be16_store(&vram[a + 2], u16(0x800 + rng() % 0x3000));
        }
        mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
        std::vector<u8> cram(MEM_CRAM_SIZE);
        for (u8 &b : cram) b = u8(rng());
        mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);
        // Sprites: blocks of palette dots over a third of the picture, some colour-calculated.
        for (int y = 0; y < LINES; y++)
            for (int x = 0; x < 512; x++)
                fb[size_t(y) * SPE_FB_PITCH + x] =
                    ((x / 32 + y / 32) % 3 == 0) ? u16(0x4000 | (rng() & 0x37FF)) : 0;
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// Four normal screens and the sprites, with colour calculation and one colour offset.
void set_normal_screens() {
    bge_live &l = g_rlive;
    l = bge_live{};
    l.cc_enable = 0x45; // NBG0, NBG2 and the sprites
    l.sprite_type = 0;
    l.sprite_cc_cond = 2;
    l.sprite_cc_num = 4;
    for (int i = 0; i < 8; i++) l.sprite_prio[i] = u8(i), l.sprite_ratio[i] = u8(4 * i);
    const u8 modes[4] = {0, 1, 0, 0};
    for (int s = 0; s < 4; s++) {
        bge_screen &b = l.screen[s];
        b.on = 1;
        b.colour_mode = modes[s];
        b.char2x2 = s == 1 || s == 3;
        b.one_word = s == 2;
        for (int p = 0; p < 4; p++) b.plane[p] = s32((s * 4 + p) % 4 * 0x4000);
        b.scroll_x = s32((37 + 91 * s) << 16);
        b.scroll_y = s32((11 + 53 * s) << 16);
        b.step_x = b.step_y = 0x10000;
        l.screen_prio[s] = u8(5 - s);
        l.screen_ratio[s] = u8(8 + s);
        l.cram_offset[s] = u8(s);
    }
    l.offset_enable = 0x01;
    l.offset_a[0] = 0x20;
}

// The same with NBG0 and NBG1 replaced by an upright, unscaled rotation screen (the plain
// path); the sprites above it are then composed only where they do not cover everything.
void set_rotation_screen() {
    set_normal_screens();
    bge_live &l = g_rlive;
    l.screen[0].on = l.screen[1].on = 0;
    bge_screen &b = l.screen[BGE_RBG0];
    b = l.screen[0];
    b.on = 1;
    for (int p = 0; p < 16; p++) b.plane[p] = s32(p % 4 * 0x4000);
    l.screen_prio[BGE_RBG0] = 4;
    l.screen_ratio[BGE_RBG0] = 12;
    rot_params &r = l.rot[0];
    r = rot_params{};
    r.a = r.e = r.kx = r.ky = r.x_dot = 0x10000;
    r.xst = 77 << 16, r.yst = 19 << 16, r.yst_line = 0x10000;
    // Sprites in front of every screen, half of them colour-calculated.
    l.sprite_prio[2] = 6, l.sprite_prio[3] = 7;
    l.sprite_cc_num = 7;
}

// The four screens with NBG0 and NBG1 drawn without transparency, so that they hide NBG2 and
// NBG3 everywhere.
void set_covered_screens() {
    set_normal_screens();
    g_rlive.screen[0].trans_off = g_rlive.screen[1].trans_off = 1;
}

__attribute__((noinline)) void copy_picture(Fixture &f) {
    f.copy.copy();
}

void run(benchmark::State &state, void (*set)(void)) {
    Fixture &f = fixture();
    set();
    double ref = bench::best_of([&] { copy_picture(f); });
    double ours = 0;
    for (auto _ : state)
        ours = bench::best_of([&] {
            r_bge_compose(f.out.data(), WIDTH, LINES, f.fb.data(), SPE_FB_PITCH, MARGIN, MARGIN);
        });
    const u32 columns0 = g_bge_line.hidden_columns, lines0 = g_bge_line.hidden_lines;
    r_bge_compose(f.out.data(), WIDTH, LINES, f.fb.data(), SPE_FB_PITCH, MARGIN, MARGIN);
    state.counters["hidden_columns"] = double(g_bge_line.hidden_columns - columns0);
    state.counters["hidden_lines"] = double(g_bge_line.hidden_lines - lines0);
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["memcpy_us"] = ref * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

void BM_Compose(benchmark::State &state) {
    run(state, set_normal_screens);
}
void BM_ComposeRotation(benchmark::State &state) {
    run(state, set_rotation_screen);
}

void BM_ComposeCovered(benchmark::State &state) {
    run(state, set_covered_screens);
}

BENCHMARK(BM_Compose)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeCovered)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeRotation)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
