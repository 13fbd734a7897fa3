// Sound chip: 32 sounding slots rendered for 10 s of sound with the DSP effect running, as the
// game plays it, with the specialised voice renderers and with every slot forced through the
// general per-sample path.
//
// The scene: 8- and 16-bit samples, forward, reverse and alternating loops and one-shot
// samples that are struck again, pitch and amplitude LFOs on two slots in three, four slots
// modulated by others, a quarter of the slots sent to the effect (the echo of the acts, or the
// echo with the multi-tap reverb of the special stages), and notes keyed off and on again so
// that every envelope stage runs. It is rendered in pieces of 88 frames as the sound front end
// cuts them at the driver's timer. "x_realtime" is 10 s divided by the processor time to render
// them with the renderers ("x_realtime_general" through the general path), the best of five
// runs each; "speed_ratio_vs_general" is the renderers' speed over the general path's.
#include "sound/snd_chip_local.h"

#include "bench/snd_fx_program.h"
#include "host/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

constexpr int SECONDS = 10;
constexpr int FRAMES = 44100 * SECONDS;
constexpr int PIECE = 88;
constexpr u32 FX_AT = 0x50000; // the effect program in sound RAM

struct scene {
    snd_voice voice[SND_SLOTS];
};

scene &the_scene() {
    static scene sc;
    static bool ready = false;
    if (ready) return sc;
    ready = true;
    mem_init();
    snd_synth_reset();
    // Sixteen waves of 4,096 samples: eight 16-bit at 0x10000, eight 8-bit at 0x30000.
    for (int w = 0; w < 8; w++) {
        for (int k = 0; k < 4096; k++) {
            double x = std::sin(k * 0.0245 * (w + 1)) * 0.6 + std::sin(k * 0.117 * (w + 2)) * 0.3;
            mem_w16(MEM_SND_RAM + 0x10000 + w * 0x2000 + 2 * k, u16(s16(x * 30000)));
            mem_w8(MEM_SND_RAM + 0x30000 + w * 0x1000 + k, u8(s8(x * 120)));
        }
    }
    // One instrument layer per slot at 0x40000.
    for (int n = 0; n < SND_SLOTS; n++) {
        u8 layer[24] = {};
        int e8 = n & 1, w = (n >> 1) & 7;
        static const int modes[8] = {1, 1, 1, 1, 1, 2, 3, 0};
        int mode = modes[n & 7];
        u32 start = e8 ? 0x30000u + u32(w) * 0x1000 : 0x10000u + u32(w) * 0x2000;
        u32 l = start | u32(e8) << 20 | u32(mode) << 21;
        be32_store(layer + 2, l);
        be16_store(layer + 6, u16(mode == 0 ? 4095 : 512 + 64 * w));
        be16_store(layer + 8, u16(mode == 0 ? 4095 : 3000 + 100 * w));
        be16_store(layer + 10, u16(4 << 11 | 10 << 6 | 26)); // decays 4 and 10, attack 26
        be16_store(layer + 12, u16(15 << 10 | 8 << 5 | 14)); // no key scaling, level 8
        // Slots 28 to 31 are modulated by slots n - 28 and n - 27 (ring offsets 36 and 37).
        if (n >= 28) be16_store(layer + 16, u16(6 << 12 | 36 << 6 | 37));
        if (n % 3 == 0) be16_store(layer + 20, u16(18 << 10 | 2 << 8 | 2 << 5)); // pitch LFO
        if (n % 3 == 1) be16_store(layer + 20, u16(12 << 10 | 0 << 3 | 3));      // amp LFO
        layer[23] = u8(n & 3 ? 0 : 3);
        u32 at = 0x40000u + u32(n) * 32;
        mem_write(MEM_SND_RAM + at, layer, 24);
        snd_voice_program(n, at, 0);
        snd_voice_set_tl(n, 16 + n);
        snd_voice_set_dipan(n, 0xC0 | (n * 5 & 31));
        snd_voice_set_pitch(n, (n % 4) - 1, (n * 97) & 0x3FF);
        snd_voice_get(n)->key_on = 1;
    }
    snd_key_exec();
    std::memcpy(sc.voice, g_snd_chip.voice, sizeof sc.voice);
    return sc;
}

// Renders the scene for 10 s from the start, the effect loaded afresh; returns a checksum of
// the output so nothing is left out.
s64 render_scene(bool general, int reverb) {
    const scene &sc = the_scene();
    bench::fx_program_load(FX_AT, reverb);
    std::memcpy(g_snd_chip.voice, sc.voice, sizeof g_snd_chip.voice);
    std::memset(g_snd_chip.ring, 0, sizeof g_snd_chip.ring);
    g_snd_chip.bufptr = 0;
    snd_voice_force_general(general);
    static s32 acc[2 * PIECE];
    s64 sum = 0;
    for (int piece = 0; piece * PIECE < FRAMES; piece++) {
        // Every 0.2 s half the slots are keyed off, and all are keyed on 0.1 s later, which
        // also strikes one-shot samples that have ended again.
        if (piece % 100 == 0) {
            for (int n = 0; n < SND_SLOTS; n++) {
                snd_voice *v = snd_voice_get(n);
                v->key_on = u8((n + piece / 100) % 2 != 0 && v->sounding);
            }
            snd_key_exec();
        } else if (piece % 100 == 50) {
            for (int n = 0; n < SND_SLOTS; n++) snd_voice_get(n)->key_on = 1;
            snd_key_exec();
        }
        std::memset(acc, 0, sizeof acc);
        snd_synth_render(acc, PIECE, 1.0f);
        for (s32 x : acc) sum += x;
    }
    snd_voice_force_general(0);
    return sum;
}

// Processor time of this process in seconds: what one core spends, however busy the machine.
double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

void thirty_two_slots(benchmark::State &state, int reverb) {
    double best_fast = 1e30, best_general = 1e30;
    s64 check_fast = 0, check_general = 1;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; rep++) {
            double t0 = cpu_seconds();
            check_general = render_scene(true, reverb);
            double t1 = cpu_seconds();
            check_fast = render_scene(false, reverb);
            double t2 = cpu_seconds();
            best_general = std::min(best_general, t1 - t0);
            best_fast = std::min(best_fast, t2 - t1);
        }
    }
    if (check_fast != check_general) state.SkipWithError("the two paths rendered different sound");
    if (snd_fx_kind() != 1 + reverb) state.SkipWithError("the effect program was not recognised");
    state.counters["x_realtime"] = SECONDS / best_fast;
    state.counters["x_realtime_general"] = SECONDS / best_general;
    state.counters["speed_ratio_vs_general"] = best_general / best_fast;
    snd_fx_off();
}

void BM_ThirtyTwoSlotsTenSecondsEcho(benchmark::State &state) {
    thirty_two_slots(state, 0);
}
void BM_ThirtyTwoSlotsTenSecondsReverb(benchmark::State &state) {
    thirty_two_slots(state, 1);
}

BENCHMARK(BM_ThirtyTwoSlotsTenSecondsEcho)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirtyTwoSlotsTenSecondsReverb)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
