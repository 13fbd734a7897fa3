// Sound driver: the two timers ticking eight sequence players with busy songs for one second
// of sound, without the chip's rendering.
//
// The scene: 16 songs, run as two passes of 8 players at once (songs 0-7, then 8-15). Each
// song loops a phrase of notes on four channels, about one note per player per timer-B tick
// at 120 beats a minute, with volume, pan and modulation controllers, pitch bends and
// program changes between them; with 8 players the 32 slots are stolen all the time, and
// timer A refreshes pitches as the bends change. "core_share" is the processor time to tick
// one second of sound over that second (best of five); "memcpy_ratio" is the same time over
// the time of one 1 MiB memcpy measured in this run; "events_per_s" counts the sequence events
// the eight players issue in a second.
#include "sound/sound_local.h"

#include "bench/bench_util.h"
#include "host/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr u32 TONE_AT = 0x10000;
constexpr u32 SEQ_AT = 0x20000;
constexpr int RATE = 44100;
constexpr int TIMER_B = 88;
constexpr int TIMER_A = 178;

void put16(std::vector<u8> &v, u32 x) {
    v.push_back(u8(x >> 8));
    v.push_back(u8(x));
}

// Tone bank: four programs of two layers each (split at key 64), a looped 64-sample wave.
void put_tone_bank(void) {
    std::vector<u8> t(0x400, 0);
    auto w16 = [&](u32 o, u32 x) {
        t[o] = u8(x >> 8);
        t[o + 1] = u8(x);
    };
    w16(0, 0x10); // voice table 8..0x0F: four programs; no mixers
    w16(2, 0x10); // velocity curve 0 at 0x10
    t[0x10] = 0x02;
    t[0x11] = 127;
    for (u32 p = 0; p < 4; p++) {
        const u32 v = 0x20 + p * 0x48;
        w16(8 + 2 * p, v);
        t[v] = 0x02;  // bend range 2
        t[v + 2] = 1; // two layers
        for (u32 k = 0; k < 2; k++) {
            const u32 l = v + 4 + 32 * k;
            t[l] = u8(k ? 64 : 0);
            t[l + 1] = u8(k ? 127 : 63);
            w16(l + 2, 0x0020);  // forward loop
            w16(l + 4, 0x0300);  // samples at bank + 0x300
            w16(l + 8, 64);      // loop end
            w16(l + 10, 0x001F); // attack 31
            w16(l + 12, 0x3C14);
            t[l + 0x0E] = 0x80; // modulation switch
            w16(l + 0x14, 0x4825);
            t[l + 0x18] = 0xE0 | (p * 5);
            t[l + 0x19] = 60;
        }
    }
    for (u32 k = 0; k < 64; k++) w16(0x300 + 2 * k, k < 32 ? 0x3000 : 0xD000);
    mem_write(MEM_SND_RAM + TONE_AT, t.data(), u32(t.size()));
}

// Song s: 480 ticks a quarter at 500,000 us (1.92 ticks per timer-B tick), a loop of 32
// notes two ticks apart with controllers and bends between them.
std::vector<u8> busy_song(int s) {
    std::vector<u8> v;
    put16(v, 480);
    put16(v, 0);
    put16(v, 16);
    put16(v, 8);
    put16(v, 0);
    put16(v, 960);
    put16(v, 0x0007);
    put16(v, 0xA120);
    v.push_back(0x82); // loop start
    v.push_back(0);
    for (int n = 0; n < 32; n++) {
        const int ch = (n + s) & 3;
        v.insert(v.end(), {u8(ch), u8(40 + (n * 7 + s * 5) % 48), u8(60 + n), 6, 2});
        if (n % 4 == 0) v.insert(v.end(), {u8(0xB0 | ch), 7, u8(80 + n), 0});
        if (n % 4 == 1) v.insert(v.end(), {u8(0xB0 | ch), 10, u8(n * 4), 0});
        if (n % 8 == 2) v.insert(v.end(), {u8(0xE0 | ch), u8(0x30 + n), 0});
        if (n % 8 == 5) v.insert(v.end(), {u8(0xB0 | ch), 1, u8(n % 16 ? 0x40 : 0), 0});
        if (n % 16 == 7) v.insert(v.end(), {u8(0xC0 | ch), u8((n + s) & 3), 0});
    }
    v.insert(v.end(), {0x82, 0}); // back to the loop start
    return v;
}

void put_seq_bank(void) {
    std::vector<u8> bank;
    put16(bank, 16);
    bank.resize(2 + 4 * 16, 0);
    for (int s = 0; s < 16; s++) {
        const u32 at = u32(bank.size());
        for (int k = 0; k < 4; k++) bank[size_t(2 + 4 * s + k)] = u8(at >> (24 - 8 * k));
        const std::vector<u8> song = busy_song(s);
        bank.insert(bank.end(), song.begin(), song.end());
    }
    mem_write(MEM_SND_RAM + SEQ_AT, bank.data(), u32(bank.size()));
    const u8 map[] = {0x00, 0x01, 0x00, 0x00, 0x80, 0x00, 0x04, 0x00, 0x10,
                      0x02, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0xFF};
    mem_write(MEM_SND_RAM + SND_MAP_INUSE, map, sizeof map);
}

// Starts songs first..first+7 on the eight players.
void start_pass(int first) {
    for (int p = 0; p < SND_PLAYERS; p++) {
        for (auto &c : g_drv.ch[p]) c.bank = TONE_AT;
        snd_drv_seq_start(p, 0, first + p);
    }
}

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
    state.counters["core_share"] = best;
    state.counters["memcpy_ratio"] = best / memcpy_s;
    state.counters["events_per_s"] = double(s_events) / (2 * 5 * double(state.iterations()));
    state.counters["errors"] = double(errors);
}

BENCHMARK(BM_EightBusyPlayersOneSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
