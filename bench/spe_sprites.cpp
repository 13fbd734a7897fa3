// Speed of normal 16-bit sprites drawn through the sprite-chip walk, against a plain memcpy of the
// same number of bytes measured in the same run ("ratio": sprite bytes per second / memcpy's).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "video/spe.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 TEX_OFF = 0x40000;

u32 s_seed = 1;
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

// A list of n sprites of w x w RGB dots at random places inside a 512 x 512 clip, and the
// texture they share (transparent: about a quarter of its dots are 0).
void build_list(int n, int w, u16 pmod, bool holes) {
    mem_init();
    for (int i = 0; i < w * w; i++) {
        const u16 c = static_cast<u16>(0x8000 | (rnd() & 0x7FFF));
        mem_w16(MEM_SPE_VRAM + TEX_OFF + 2 * i, holes && (rnd() & 3) == 0 ? 0 : c);
    }
    u8 cmd[SPE_CMD_SIZE];
    spe_cmd c;
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_SYSTEM_CLIP;
    c.xc = 511;
    c.yc = 511;
    spe_cmd_store(cmd, &c);
    mem_write(MEM_SPE_VRAM, cmd, SPE_CMD_SIZE);
    for (int i = 0; i < n; i++) {
        std::memset(&c, 0, sizeof c);
        c.pmod = pmod;
        c.srca = TEX_OFF / 8;
        c.size = static_cast<u16>(((w / 8) << 8) | w);
        c.xa = static_cast<u16>(rnd() % (512 - w + 1));
        c.ya = static_cast<u16>(rnd() % (512 - w + 1));
        spe_cmd_store(cmd, &c);
        mem_write(MEM_SPE_VRAM + SPE_CMD_SIZE * (i + 1), cmd, SPE_CMD_SIZE);
    }
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_CTRL_END;
    spe_cmd_store(cmd, &c);
    mem_write(MEM_SPE_VRAM + SPE_CMD_SIZE * (n + 1), cmd, SPE_CMD_SIZE);
}

void sprites(benchmark::State &state, int n, int w, u16 pmod, bool holes) {
    build_list(n, w, pmod, holes);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    r_spe_reset();
    const double dots = static_cast<double>(n) * w * w;
    const double ref = bench::memcpy_rate(static_cast<size_t>(dots * 2));
    const auto t0 = bench::clock_type::now();
    for (auto _ : state) {
        r_spe_draw(fb.data());
        benchmark::DoNotOptimize(fb.data());
        benchmark::ClobberMemory();
    }
    const double rate =
        dots * 2 * static_cast<double>(state.iterations()) / bench::seconds_since(t0);
    state.counters["dots_per_s"] = benchmark::Counter(
        dots * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ratio"] = rate / ref;
    state.SetBytesProcessed(static_cast<int64_t>(dots * 2) * state.iterations());
}

const u16 OPAQUE = SPE_PMOD_END_OFF | SPE_PMOD_TRANS_OFF | (5 << 3);
const u16 TRANSPARENT = SPE_PMOD_END_OFF | (5 << 3);

void BM_opaque_16(benchmark::State &s) {
    sprites(s, 4000, 16, OPAQUE, false);
}
void BM_opaque_64(benchmark::State &s) {
    sprites(s, 250, 64, OPAQUE, false);
}
void BM_transparent_16(benchmark::State &s) {
    sprites(s, 4000, 16, TRANSPARENT, true);
}
void BM_transparent_64(benchmark::State &s) {
    sprites(s, 250, 64, TRANSPARENT, true);
}

} // namespace

BENCHMARK(BM_opaque_16);
BENCHMARK(BM_opaque_64);
BENCHMARK(BM_transparent_16);
BENCHMARK(BM_transparent_64);
BENCHMARK_MAIN();
