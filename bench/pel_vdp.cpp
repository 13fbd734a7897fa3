// The older console's video chip: a busy 320 x 224 frame (both planes scrolled per line, a
// window band, 80 sprites, the 20-a-line limit reached on the upper 140 lines) drawn with and
// without shadow/highlight, whole and line by line through a callback, and with prepared
// dithered sprites.
// Counters: "speed_ratio_vs_memcpy" (a memcpy of the 286,720-byte picture over a frame, both
// timed in this run; targets 1/25 with shadow/highlight, 1/15 without), and for the callback
// and see-through forms "speed_ratio_vs_whole" and "speed_ratio_vs_plain" (the plain whole
// frame's time over theirs; targets 1/1.2 and 1/2).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "pelmora/pel_vdp_local.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t PICTURE_BYTES = 320 * 224 * 4;

u32 s_seed = 11;
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

void put16(pel_vdp *v, u32 a, u32 value) {
    v->vram[a & 0xFFFF] = u8(value >> 8);
    v->vram[(a + 1) & 0xFFFF] = u8(value);
}

// Planes A at 0xC000, B at 0xE000, window at 0xB000 over the top 16 lines, sprites at 0xA800,
// scroll table at 0xAC00 (one value a line), patterns 0..1279 random with some empty rows,
// patterns 1280.. checkerboards for the dithered sprites.
std::unique_ptr<pel_vdp> busy(int shadow, int dithered) {
    auto v = std::make_unique<pel_vdp>();
    pel_vdp_reset(v.get());
    const u16 regs[] = {0x0144,
                        0x0230,
                        0x032C,
                        0x0407,
                        0x0554,
                        0x0B03,
                        0x0D2B,
                        0x1001,
                        0x1102,
                        0x1200,
                        u16(shadow ? 0x0C89 : 0x0C81)};
    for (u16 r : regs) pel_vdp_set_reg(v.get(), r);
    pel_vdp_set_reg(v.get(), 0x1202);
    for (u32 a = 0; a < 1280 * 32; a++) v->vram[a] = rnd() % 4 ? u8(rnd()) : 0;
    for (int n = 1280; n < 1296; n++)
        for (int row = 0; row < 8; row++)
            for (int b = 0; b < 4; b++) v->vram[n * 32 + row * 4 + b] = u8(row % 2 ? 7 : 0x70);
    for (u32 a = 0xC000; a < 0xE000; a += 2) put16(v.get(), a, rnd() % 1280 | (rnd() & 0xF800));
    for (u32 a = 0xE000; a < 0x10000; a += 2) put16(v.get(), a, rnd() % 1280 | (rnd() & 0x7800));
    for (u32 a = 0xB000; a < 0xB000 + 64 * 2 * 2 * 8; a += 2) put16(v.get(), a, rnd() % 1280);
    for (int y = 0; y < 224; y++) {
        put16(v.get(), 0xAC00 + y * 4, rnd());
        put16(v.get(), 0xAC00 + y * 4 + 2, rnd());
    }
    for (int i = 0; i < 64; i++) v->cram[i] = u16(rnd() & 0x0EEE);
    for (int i = 0; i < 80; i++) {
        const u32 e = 0xA800 + i * 8;
        put16(v.get(), e, u32(128 - 16 + (i * 37) % 128));
        v->vram[e + 2] = 0x07; // 16 x 32 dots: 20 of them fill the line's budget
        v->vram[e + 3] = u8(i < 79 ? i + 1 : 0);
        const u32 first = dithered && i % 2 ? 1280 : rnd() % 1200;
        put16(v.get(), e + 4, first | (rnd() & 0xE000));
        put16(v.get(), e + 6, u32(128 + (i * 53) % 320));
    }
    return v;
}

// Scroll values changed before every line, as a line interrupt would.
void wobble(pel_vdp *v, int line, void *) {
    const u16 vs[2] = {u16(line * 3), u16(line * 5)};
    pel_vdp_vsram_write(v, 0, vs, 2);
    const u8 hs[4] = {u8(line >> 2), u8(line * 7), 0, u8(line)};
    pel_vdp_vram_write(v, 0xAC00 + u32(line) * 4, hs, 4);
}

void frame(benchmark::State &state, int shadow) {
    auto v = busy(shadow, 0);
    std::vector<u32> dots(320 * 224);
    bench::page_pair copy(PICTURE_BYTES);
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_vdp_render(v.get(), dots.data(), 320, nullptr, nullptr); },
                         [&] { copy.copy(); }, &ours, &ref);
    state.counters["us_per_frame"] = ours * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

void BM_Frame(benchmark::State &state) {
    frame(state, 0);
}
void BM_FrameShadowHighlight(benchmark::State &state) {
    frame(state, 1);
}

void BM_FrameLineByLine(benchmark::State &state) {
    auto v = busy(0, 0);
    std::vector<u32> dots(320 * 224);
    double ours = 0, whole = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_vdp_render(v.get(), dots.data(), 320, wobble, nullptr); },
                         [&] { pel_vdp_render(v.get(), dots.data(), 320, nullptr, nullptr); },
                         &ours, &whole);
    state.counters["us_per_frame"] = ours * 1e6;
    state.counters["speed_ratio_vs_whole"] = whole / ours;
}

void BM_FrameSeeThrough(benchmark::State &state) {
    auto v = busy(0, 1);
    std::vector<u32> dots(320 * 224);
    bench::page_pair copy(PICTURE_BYTES);
    double ours = 0, plain = 0, ref = 0;
    for (auto _ : state) {
        bench::best_pair(
            [&] {
                pel_vdp_alpha(v.get(), 1);
                pel_vdp_render(v.get(), dots.data(), 320, nullptr, nullptr);
            },
            [&] {
                pel_vdp_alpha(nullptr, 0);
                pel_vdp_render(v.get(), dots.data(), 320, nullptr, nullptr);
            },
            &ours, &plain);
        ref = bench::best_of([&] { copy.copy(); });
    }
    pel_vdp_alpha(nullptr, 0);
    state.counters["us_per_frame"] = ours * 1e6;
    state.counters["speed_ratio_vs_plain"] = plain / ours;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

} // namespace

BENCHMARK(BM_Frame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameShadowHighlight)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameLineByLine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSeeThrough)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
