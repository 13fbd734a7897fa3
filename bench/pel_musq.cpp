// The older console's music driver on a busy synthetic song (nine music tracks and four effect
// tracks, with voices, plain modulation, volume envelopes, loops and calls): ten minutes of ticks
// with the sample loop (the driver's whole time, chip models written but not sampled), and ten
// minutes of the fast ticks a seek runs (pel_musq_vint_fast), each as "x_realtime" = music time
// (59.92 ticks a second) over processor time, best of five. Target: fast at least 5,000.
#include "bench/pel_busy_cart.h"
#include "pelmora/musq_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double k_ticks_per_second = 59.92;
constexpr int k_ticks = 36000; // ten minutes
using namespace pel_bench;

// The best processor time of five runs of ten minutes of ticks.
double time_song(bool fast) {
    pel_ym *ym = pel_ym_create();
    pel_psg *psg = pel_psg_create();
    pel_musq *d = ym && psg ? pel_musq_create(ym, psg) : nullptr;
    if (!d) std::abort();
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        pel_musq_reset(d);
        pel_musq_mailbox(d, 0, 1);
        pel_musq_vint_fast(d);
        pel_musq_mailbox(d, 0, 56);
        pel_musq_vint_fast(d);
        const double t0 = cpu_seconds();
        double next = 0;
        for (int t = 0; t < k_ticks; t++) {
            if (fast) {
                pel_musq_vint_fast(d);
                continue;
            }
            pel_musq_vint(d, 12.5);
            // 53,267.04 chip samples a second over 59.92 ticks: 888 or 889 a tick.
            next += 53267.04 / k_ticks_per_second;
            const int n = int(next);
            next -= n;
            for (int s = 0; s < n; s++) pel_musq_main(d);
        }
        benchmark::DoNotOptimize(d->ram[0x1C70]);
        best = std::min(best, cpu_seconds() - t0);
        if (!(d->ram[0x1C70] & MUSQ_F_PLAYING) || !(d->ram[0x1E20] & MUSQ_F_PLAYING)) std::abort();
    }
    pel_musq_destroy(d);
    std::free(ym);
    std::free(psg);
    return best;
}

void BM_PelMusq(benchmark::State &state) {
    if (!install()) {
        state.SkipWithError("the synthetic cartridge was not accepted");
        return;
    }
    double busy = 0, fast = 0;
    for (auto _ : state) {
        busy = time_song(false);
        fast = time_song(true);
    }
    const double music = k_ticks / k_ticks_per_second;
    state.counters["x_realtime_busy"] = music / busy;
    state.counters["x_realtime_fast"] = music / fast;
}

BENCHMARK(BM_PelMusq)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
