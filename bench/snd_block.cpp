// The whole sound block as the audio device asks for it: 1,024 frames mixed by the mixer from
// the sound chip's source, which the front end renders in pieces cut at the driver's two
// timers, with eight busy sequence players stealing the chip's 32 slots, every layer sent to
// the echo effect, and the mix folded and clamped to 16 bits.
//
// The busy songs are those of bench/snd_busy_songs.h. "x_realtime" is the real-time length of
// the blocks mixed (10 s of sound) over the time spent mixing them, the best of five runs;
// "voices" the mean number of sounding slots at the block ends.
#include "bench/bench_util.h"
#include "bench/snd_busy_songs.h"
#include "bench/snd_fx_program.h"
#include "host/audio.h"
#include "host/mem.h"
#include "host/settings.h"
#include "sound/sound.h"
#include "sound/sound_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr u32 FX_AT = 0x50000; // the effect program in sound RAM
constexpr int BLOCKS = 431;    // 10 s of 1,024-frame blocks

// Boots the sound system with the busy songs on all eight players and the echo loaded.
void start_sound(int reverb) {
    mem_init();
    settings_rec rec;
    settings_defaults(&rec);
    rec.sfx_volume = 10;
    rec.audio_channels = 0;
    settings_set_live_for_test(&rec);
    audio_reset_for_test();
    sound_reset_for_test();
    sound_init();
    bench::put_tone_bank(3);
    bench::put_seq_bank();
    snd_drv_detect_profile();
    snd_drv_reset();
    bench::start_pass(0);
    bench::fx_program_load(FX_AT, reverb);
}

void whole_block(benchmark::State &state, int reverb) {
    std::vector<u8> out(AUDIO_BLOCK * 4);
    double best = 1e30, voices = 0;
    u64 sum = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; rep++) {
            start_sound(reverb);
            int sounding = 0;
            const auto t0 = bench::clock_type::now();
            for (int b = 0; b < BLOCKS; b++) {
                audio_callback(nullptr, out.data(), int(out.size()));
                sum += out[100];
                sounding += sound_voices_active();
            }
            best = std::min(best, bench::seconds_since(t0));
            voices = double(sounding) / BLOCKS;
        }
    }
    benchmark::DoNotOptimize(sum);
    if (snd_fx_kind() != 1 + reverb) state.SkipWithError("the effect program was not recognised");
    for (int p = 0; p < SND_PLAYERS; p++)
        if (sound_seq_mode(p) != 1) state.SkipWithError("a song stopped");
    state.counters["x_realtime"] = double(BLOCKS) * AUDIO_BLOCK / AUDIO_RATE / best;
    state.counters["us_per_block"] = best / BLOCKS * 1e6;
    state.counters["voices"] = voices;
    snd_fx_off();
    sound_reset_for_test();
    audio_reset_for_test();
}

void BM_SoundBlockEcho(benchmark::State &state) {
    whole_block(state, 0);
}
void BM_SoundBlockReverb(benchmark::State &state) {
    whole_block(state, 1);
}

BENCHMARK(BM_SoundBlockEcho)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundBlockReverb)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
