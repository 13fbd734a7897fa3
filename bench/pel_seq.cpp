// The cutscene runtime's costly steps on a synthetic cartridge: a picture 704 dots wide from the
// chip's 256-dot mode with a line handler, and the timed unpacking of a 0x7000-byte picture.
// Counters: "speed_ratio_vs_memcpy" (a memcpy of the 630,784-byte picture, timed in the same
// run; target at least 1/15) and "speed_ratio_vs_checked_unpack" (pel_rnc2_raw of the same
// stream into host memory; target at least 1/2).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_rnc_pack.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int W = 704, H = 224;
constexpr size_t PICTURE_BYTES = size_t(W) * H * 4;
constexpr u32 STREAM_AT = 0x300000;
constexpr u32 PICTURE = 0x7000;

settings_rec s_rec;
bool s_ready;
std::vector<u8> s_picture;
u32 s_stream_len;

void ready(void) {
    if (s_ready) return;
    s_ready = true;
    mem_init();
    platform_set_modes_for_test(1, 1);
    settings_defaults(&s_rec);
    s_rec.pelmora_graphics = 1;
    settings_set_live_for_test(&s_rec);
    pel_cart_bytes img = pel_cart_image(0);
    // A picture-like stream: tiles of a few colours with some noise.
    std::mt19937 rng(7);
    s_picture.resize(PICTURE);
    for (u32 i = 0; i < PICTURE; i++)
        s_picture[i] = u8((i / 32 % 9) * 0x11 + (rng() % 8 == 0 ? rng() % 16 : 0));
    const rnc_bytes stream = rnc2_stream(s_picture);
    s_stream_len = u32(stream.size());
    pel_cart_put(&img, STREAM_AT, stream);
    pel_cart_install(img);
    pel_front_set_width_for_test(W);
}

void no_wait(void) {}

void wavy(pel_vdp *v, int line, void *) {
    const u16 s = u16(line / 4);
    pel_vdp_vsram_write(v, 0, &s, 1);
}

void BM_NarrowPictureWide(benchmark::State &state) {
    ready();
    gs_begin(no_wait);
    std::mt19937 rng(3);
    gs_setup_planes();
    // A still picture as the cutscenes show one: plane A a map of distinct random tiles, plane B
    // a backdrop of a few repeated tiles.
    for (u32 i = 0; i < 0xC000; i++) g_pel_cutscene->vdp.vram[i] = u8(rng());
    for (u32 i = 0; i < 64 * 32; i++) {
        gs_vram_w(0xC000 + 2 * i, 0x2000 | (i % 1024 + 1));
        gs_vram_w(0xE000 + 2 * i, 0x4000 | (i % 4 + 1100));
    }
    for (int c = 0; c < 64; c++) {
        const u16 col = u16(rng() & 0x0EEE);
        pel_vdp_cram_write(&g_pel_cutscene->vdp, c, &col, 1);
    }
    gs_reg(0x8C00);
    g_pel_cutscene->wide = 1;
    g_pel_cutscene->hint = wavy;
    bench::page_pair copy(PICTURE_BYTES);
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { gs_vsync(); }, [&] { copy.copy(); }, &ours, &ref, 20, 5);
    gs_end();
    state.counters["us_per_picture"] = ours * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

void BM_TimedUnpack(benchmark::State &state) {
    ready();
    static pel_ram ram;
    std::vector<u8> out(PICTURE);
    double ours = 0, ref = 0, t = 0;
    for (auto _ : state)
        bench::best_pair(
            [&] { t = pel_seq_rnc2_into(&ram, STREAM_AT, 0xFF0000, PICTURE, 0); },
            [&] { pel_rnc2_raw(pel_rom() + STREAM_AT, s_stream_len, out.data(), PICTURE); }, &ours,
            &ref, 10, 5);
    benchmark::DoNotOptimize(t);
    state.counters["us_per_unpack"] = ours * 1e6;
    state.counters["speed_ratio_vs_checked_unpack"] = ref / ours;
}

} // namespace

BENCHMARK(BM_NarrowPictureWide)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimedUnpack)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
