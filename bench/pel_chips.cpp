// The older console's FM and PSG models together: ten seconds of chip samples (53,267 a
// second) with all six FM channels and all four PSG channels sounding, and the same for the
// quiet pair, both chips rendering blocks of samples, as "x_realtime" = 10 s over the processor
// time (best of five). Targets: busy at least 400, quiet at least 20 times cheaper than busy
// ("quiet_over_busy").
#include "pelmora/pel_chips_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

constexpr u32 k_rate = 53267;
constexpr u32 k_seconds = 10;
constexpr u32 k_block = 128; // FM samples per call: the chips run between the driver's writes

void key_busy(pel_ym *ym, pel_psg *psg) {
    const s32 gains[6] = {0x6000, 0x8000, 0x7000, 0x9000, 0x5000, 0x8000};
    pel_ym_set_gains(ym, gains, 0x7800);
    for (u32 ch = 0; ch < 6; ch++) {
        const u32 port = ch / 3, c = ch % 3;
        pel_ym_write(ym, port, 0xB0 + c, ((ch + 1) % 8) << 3 | (ch * 3 % 8)); // feedback, algorithm
        pel_ym_write(ym, port, 0xB4 + c, 0xC0);
        for (u32 k = 0; k < 4; k++) {
            const u32 r = c + 4 * k;
            pel_ym_write(ym, port, 0x30 + r, (k * 2 + ch) & 0x7F);
            pel_ym_write(ym, port, 0x40 + r, 10 + 6 * k);
            pel_ym_write(ym, port, 0x50 + r, 0x5F);
            pel_ym_write(ym, port, 0x60 + r, 4);
            pel_ym_write(ym, port, 0x70 + r, 0);
            pel_ym_write(ym, port, 0x80 + r, 0x2F);
        }
        pel_ym_write(ym, port, 0xA4 + c, (3 + ch % 3) << 3 | (ch & 3));
        pel_ym_write(ym, port, 0xA0 + c, 0x40 + 23 * ch);
        pel_ym_write(ym, 0, 0x28, 0xF0 | (port << 2) | c);
    }
    const s32 pgains[4] = {0x7000, 0x8000, 0x6000, 0x5000};
    pel_psg_set_gains(psg, pgains);
    const u8 writes[] = {0x8E, 0x0F, 0x90, 0xA5, 0x0A, 0xB2, 0xC3, 0x05, 0xD4, 0xE4, 0xF3};
    for (u8 b : writes) pel_psg_write(psg, b);
}

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The best processor time of five runs of ten seconds of samples.
double time_pair(bool busy) {
    pel_ym *ym = pel_ym_create();
    pel_psg *psg = pel_psg_create();
    if (!ym || !psg) std::abort();
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        pel_ym_reset(ym);
        pel_psg_reset(psg);
        if (busy) key_busy(ym, psg);
        s64 sum = 0;
        s32 fm[2 * k_block], sq[k_block];
        const double t0 = cpu_seconds();
        for (u32 i = 0; i < k_rate * k_seconds; i += k_block) {
            pel_ym_render(ym, fm, k_block);
            pel_psg_render(psg, sq, k_block);
            for (u32 j = 0; j < k_block; j++) sum += fm[2 * j] + fm[2 * j + 1] + sq[j];
        }
        benchmark::DoNotOptimize(sum);
        best = std::min(best, cpu_seconds() - t0);
    }
    std::free(ym);
    std::free(psg);
    return best;
}

void BM_PelChips(benchmark::State &state) {
    double busy = 0, quiet = 0;
    for (auto _ : state) {
        busy = time_pair(true);
        quiet = time_pair(false);
    }
    state.counters["x_realtime_busy"] = k_seconds / busy;
    state.counters["x_realtime_quiet"] = k_seconds / quiet;
    state.counters["quiet_over_busy"] = busy / quiet;
}
BENCHMARK(BM_PelChips)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
