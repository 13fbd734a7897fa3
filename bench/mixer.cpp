// Mixing one 1,024-frame block from six sources (stereo, and folded to mono), reported as the
// block's real-time length (1,024 / 44,100 s = 23.2 ms) over the time one core spends on it:
// the counter "x_realtime" (target above 100).
#include "host/audio.h"
#include "host/settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

// A source adding a recorded stretch of sound (a tone of its own per slot).
struct tone {
    std::vector<s16> samples; // stereo frames
    u32 pos = 0;
};
void add_tone(s32 *acc, u32 frames, void *user) {
    tone *t = static_cast<tone *>(user);
    const u32 n = static_cast<u32>(t->samples.size() / 2);
    for (u32 i = 0; i < frames; i++) {
        acc[2 * i] += t->samples[2 * t->pos];
        acc[2 * i + 1] += t->samples[2 * t->pos + 1];
        if (++t->pos == n) t->pos = 0;
    }
}

void mix_block(benchmark::State &state, int mono) {
    static tone tones[AUDIO_SOURCES];
    for (u32 s = 0; s < AUDIO_SOURCES; s++) {
        tones[s].samples.resize(2 * 4410);
        for (u32 i = 0; i < 4410; i++) {
            double v = 12000.0 * std::sin(i * (0.01 + 0.013 * s));
            tones[s].samples[2 * i] = static_cast<s16>(v);
            tones[s].samples[2 * i + 1] = static_cast<s16>(-v);
        }
        platform_audio_set_source(s, add_tone, &tones[s]);
    }
    settings_rec rec;
    settings_defaults(&rec);
    rec.audio_channels = mono;
    settings_set_live_for_test(&rec);
    std::vector<u8> out(AUDIO_BLOCK * 4);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        audio_callback(nullptr, out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double block_s = static_cast<double>(AUDIO_BLOCK) / AUDIO_RATE;
    // The real-time length of the blocks mixed over the time spent.
    state.counters["x_realtime"] = static_cast<double>(state.iterations()) * block_s / spent;
    audio_reset_for_test();
}

void BM_MixSixSourcesStereo(benchmark::State &state) {
    mix_block(state, 0);
}
void BM_MixSixSourcesMono(benchmark::State &state) {
    mix_block(state, 1);
}
BENCHMARK(BM_MixSixSourcesStereo);
BENCHMARK(BM_MixSixSourcesMono);

} // namespace

BENCHMARK_MAIN();
