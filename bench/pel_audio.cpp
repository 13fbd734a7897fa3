// The older console's whole sound source (the FM chip, the PSG, the Musq driver, the resampler
// and the filters) rendering ten seconds of output through its mixer entry: a busy synthetic
// song (nine music tracks) with a looping four-track effect, and silence, each as
// "x_realtime" = output time over processor time, best of five; "silence_x_cheaper" = the busy
// song's time over silence's; and a seek of ten minutes of that song as "seek_x_realtime".
// Targets: busy at least 200, silence at least 50 times cheaper, the seek under 0.15 s
// (seek_x_realtime above 4,000). The synthetic cartridge is the shared busy one.
#include "host/audio.h"
#include "bench/pel_busy_cart.h"
#include "pelmora/musq_local.h"
#include "pelmora/pel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double k_ticks_per_second = 59.92;
constexpr int k_seek_ticks = 36000; // ten minutes of song
using namespace pel_bench;

constexpr u32 k_frames = 10 * AUDIO_RATE;

// The best processor time of five renders of ten seconds, after a reset and the commands.
double time_render(const std::vector<int> &cmds) {
    std::vector<s32> acc(2 * AUDIO_BLOCK);
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        pel_audio_reset();
        for (int c : cmds) pel_audio_command(c);
        const double t0 = cpu_seconds();
        for (u32 at = 0; at < k_frames; at += AUDIO_BLOCK) {
            std::fill(acc.begin(), acc.end(), 0);
            pel_audio_render(acc.data(), std::min(AUDIO_BLOCK, k_frames - at));
            benchmark::DoNotOptimize(acc[0]);
        }
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

double time_seek(void) {
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        pel_audio_reset();
        pel_audio_command(1);
        const double t0 = cpu_seconds();
        pel_audio_seek(k_seek_ticks);
        best = std::min(best, cpu_seconds() - t0);
    }
    if (!pel_audio_music()) std::abort();
    return best;
}

void BM_PelAudio(benchmark::State &state) {
    if (!install()) {
        state.SkipWithError("the synthetic cartridge was not accepted");
        return;
    }
    pel_audio_init();
    double busy = 0, quiet = 0, seek = 0;
    for (auto _ : state) {
        busy = time_render({1, 56});
        quiet = time_render({});
        seek = time_seek();
    }
    const double seconds = double(k_frames) / AUDIO_RATE;
    state.counters["x_realtime_busy"] = seconds / busy;
    state.counters["x_realtime_silence"] = seconds / quiet;
    state.counters["silence_x_cheaper"] = busy / quiet;
    state.counters["seek_x_realtime"] = (k_seek_ticks / k_ticks_per_second) / seek;
    state.counters["seek_s"] = seek;
}

BENCHMARK(BM_PelAudio)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
