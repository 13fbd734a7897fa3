// The recorded Korvix goal jingles of the older console's special stage: the mixer entry of
// slot 5 with all three voices sounding, the first decaying and every one fading out over
// half a second, in blocks of 1,024 frames. Reports "x_realtime" = output time over processor
// time (best of five) and "speed_ratio_x_required" = that over the 2,000 times real time
// required of it (above 1 meets the target).
#include "host/audio.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr u32 k_block = 1024;
constexpr u32 k_fade = 22050; // a slow end's fade
constexpr int k_rounds = 400; // 200 s of output
constexpr double k_required = 2000.0;

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// One round: the goal's three parts, a slow end, and the whole fade mixed.
void round_of(s32 *acc) {
    pel_ss_jingle_part(1);
    pel_ss_jingle_part(2);
    pel_ss_jingle_part(3);
    pel_special_jingle_end(1);
    for (u32 at = 0; at < k_fade; at += k_block) {
        std::fill(acc, acc + 2 * k_block, 0);
        pel_ss_jingle_mix(acc, std::min(k_block, k_fade - at), nullptr);
        benchmark::DoNotOptimize(acc[0]);
    }
}

void BM_PelSsJingle(benchmark::State &state) {
    std::vector<s16> pcm(2 * 200000);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = s16((i * 37) % 65536 - 32768);
    const s16 *p[3] = {pcm.data(), pcm.data() + 2000, pcm.data() + 4000};
    const u32 n[3] = {190000, 190000, 190000};
    pel_special_korvix_jingle(p, n);
    std::vector<s32> acc(2 * k_block);
    double best = 1e30;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; rep++) {
            const double t0 = cpu_seconds();
            for (int r = 0; r < k_rounds; r++) round_of(acc.data());
            best = std::min(best, cpu_seconds() - t0);
        }
    }
    const double seconds = double(k_fade) * k_rounds / AUDIO_RATE;
    state.counters["x_realtime"] = seconds / best;
    state.counters["speed_ratio_x_required"] = seconds / best / k_required;
}

BENCHMARK(BM_PelSsJingle)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
