// Sound driver: the two timers ticking eight sequence players with busy songs for one second
// of sound, without the chip's rendering.
//
// The scene: the 16 busy songs of bench/snd_busy_songs.h, run as two passes of 8 players at
// once (songs 0-7, then 8-15); timer A refreshes pitches as the bends change. "x_realtime" is
// one second over the processor time to tick it (best of five); "speed_ratio_vs_memcpy" is the
// time of one 1 MiB memcpy measured in this run over that processor time (a yardstick of the
// machine's speed, higher is better); "events_per_s" counts the sequence events the eight
// players issue in a second.
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "sound/sound_local.h"

#include "bench/bench_util.h"
#include "bench/snd_busy_songs.h"
#include "host/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using bench::put_seq_bank;
using bench::put_tone_bank;
using bench::start_pass;

constexpr int RATE = 44100;
constexpr int TIMER_B = 88;
constexpr int TIMER_A = 178;

// One second of both timers, in the order the sound front end runs them.
void tick_one_second(void) {
    int tb = TIMER_B, ta = TIMER_A, left = RATE;
    while (left > 0) {
        const int n = std::min({tb, ta, left});
        left -= n;
        tb -= n;
        ta -= n;
        if (tb == 0) {
            tb = TIMER_B;
            snd_drv_timer_b();
        }
        if (ta == 0) {
            ta = TIMER_A;
            snd_drv_timer_a();
        }
    }
}

u32 s_events; // sequence events issued

void count_event(int, u8, u8, u8, u8) {
    s_events++;
}

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The mean time of one second of sound with songs 0-7 and one with songs 8-15, each on a
// freshly reset driver; the checksum of the players' positions keeps the work in.
double run_once(u32 *check) {
    double spent = 0;
    for (int pass = 0; pass < 2; pass++) {
        snd_drv_reset();
        start_pass(8 * pass);
        const double t0 = cpu_seconds();
        tick_one_second();
        spent += cpu_seconds() - t0;
        for (const auto &p : g_drv.seq) *check += p.read_pos + p.play_pos;
    }
    return spent / 2;
}

void BM_EightBusyPlayersOneSecond(benchmark::State &state) {
    mem_init();
    put_tone_bank();
    put_seq_bank();
    snd_drv_detect_profile();
    snd_drv_set_event_tap_for_test(count_event);
    double best = 1e30;
    u32 check = 0;
    for (auto _ : state)
        for (int rep = 0; rep < 5; rep++) best = std::min(best, run_once(&check));
    benchmark::DoNotOptimize(check);
    snd_drv_set_event_tap_for_test(nullptr);
    const u32 errors = snd_drv_errors();
    snd_drv_clear_errors();
    for (const auto &p : g_drv.seq)
        if (p.mode != 1) state.SkipWithError("a song stopped");
    const double memcpy_s = double(1u << 20) / bench::memcpy_rate(1u << 20);
    state.counters["x_realtime"] = 1.0 / best;
    state.counters["speed_ratio_vs_memcpy"] = memcpy_s / best;
    state.counters["events_per_s"] = double(s_events) / (2 * 5 * double(state.iterations()));
    state.counters["errors"] = double(errors);
}

BENCHMARK(BM_EightBusyPlayersOneSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
