// The swap sounds' start-up recording: swap_sound_init recording 34 synthetic effects that
// never stop (eight voices sounding, so each runs to the 5-second cap) against
// sound_render_raw of the same frames in the same run. The older console's 20 effects are
// rendered by the same chip through the port's sound calls, so all 34 cost alike.
//
// Reports "ms_recording" (the whole recording, best of three), "ms_reference" (the plain
// rendering of the same frames), "speed_ratio_vs_render" = reference time over recording time
// (the recording's overhead is at most 1.1x when this is at least 0.91), "ms_first_touch"
// (fresh memory as large as the clips written once: the kernel's share of keeping them),
// "speed_ratio_vs_render_and_touch" = the two together over the recording time, and
// "x_realtime" = the recorded sound's length over the recording time (at least 100 required).
#include "bench/bench_util.h"
#include "bench/snd_busy_songs.h"
#include "port/port.h"

#include "host/audio.h"
#include "host/log.h"
#include "host/mem.h"
#include "sound/sound.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::put16;

constexpr u32 BLOCK = 1024;
constexpr u32 CAP_FRAMES = 215 * BLOCK;
constexpr int CLIPS = 34;

std::map<std::string, std::vector<u8>> s_files;

u8 *reader(const char *path, u32 *len) {
    auto it = s_files.find(path);
    if (it == s_files.end()) return nullptr;
    u8 *p = static_cast<u8 *>(std::malloc(it->second.size() + 1));
    std::memcpy(p, it->second.data(), it->second.size());
    *len = u32(it->second.size());
    return p;
}

std::vector<u8> area_map(void) {
    // tone 0 at 0x10000, sequence bank 0 at 0x20000.
    return {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x10,
            0x02, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0xFF};
}

// One song that never ends: tone bank 0 chosen on channels 0-7, then eight held notes looped.
std::vector<u8> endless_bank(void) {
    std::vector<u8> v;
    bench::put_song_header(v);
    for (int ch = 0; ch < 8; ch++) v.insert(v.end(), {u8(0xB0 | ch), 32, 0, 0});
    v.insert(v.end(), {0x82, 0});
    for (int ch = 0; ch < 8; ch++)
        v.insert(v.end(), {u8(ch), u8(48 + 5 * ch), 100, 200, u8(ch == 7 ? 200 : 0)});
    v.insert(v.end(), {0x82, 0});
    std::vector<u8> bank;
    put16(bank, 1);
    bank.insert(bank.end(), {0, 0, 0, 6});
    bank.insert(bank.end(), v.begin(), v.end());
    return bank;
}

// The request map of set 1 (set 8 for the villain's hinted effect): every console swap name's
// code plays sequence 0 of the core bank.
std::vector<u8> request_map(const std::vector<int> &codes) {
    std::vector<u8> m(330, 0);
    for (u32 i = 0; i < 330; i += 2) m[i] = 9;
    for (int c : codes) {
        m[size_t(2 * (c - 51))] = 0;
        m[size_t(2 * (c - 51) + 1)] = 0;
    }
    return m;
}

void make_files(void) {
    bench::put_tone_bank();
    std::vector<u8> tone(0x400);
    mem_read(tone.data(), MEM_SND_RAM + bench::TONE_AT, u32(tone.size()));
    s_files["SNDCORE/SDDRVS.BIN"] = std::vector<u8>(0x1100, 0);
    s_files["SNDCORE/CORETONE.BIN"] = tone;
    s_files["SNDCORE/GRAVTONE.BIN"] = tone;
    s_files["SNDCORE/CORESEQ"] = endless_bank();
    s_files["SNDCORE/GRAVSEQ"] = endless_bank();
    s_files["SOUND/LEV1SEQ"] = {0, 0};
    s_files["SOUND/LEV1MAP.BIN"] = area_map();
    s_files["SNDCORE/GRAVMAP.BIN"] = area_map();
    s_files["SNDCORE/LEV1.MAP"] =
        request_map({96, 106, 127, 130, 135, 146, 174, 179, 182, 81, 89, 95, 119});
    s_files["SNDCORE/LEV8.MAP"] = request_map({78});
}

int korvix_playing(void) {
    return sound_seq_mode(0) != 0;
}

// The older console's effects as the same chip's song.
port_below_calls calls(void) {
    port_below_calls c;
    std::memset(&c, 0, sizeof c);
    c.pel_rom_present = [] { return 1; };
    c.pel_audio_command = [](int) { sound_start_seq(0, 0, 0, 0); };
    c.pel_audio_reset = [] { sound_stop_seq(0); };
    c.pel_audio_render_raw = sound_render_raw;
    c.pel_audio_sfx_playing = korvix_playing;
    return c;
}

double cpu_seconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The same frames rendered plainly: each clip's song started and rendered to the cap.
double reference(void) {
    std::vector<s32> acc(2 * BLOCK);
    sound_test_load_sounds(1);
    const double t0 = cpu_seconds();
    for (int k = 0; k < CLIPS; k++) {
        sound_start_seq(0, 0, 0, 0);
        for (u32 f = 0; f < CAP_FRAMES; f += BLOCK) {
            std::memset(acc.data(), 0, acc.size() * sizeof(s32));
            sound_render_raw(acc.data(), BLOCK);
            benchmark::DoNotOptimize(acc[0]);
        }
        sound_stop_seq(0);
    }
    return cpu_seconds() - t0;
}

// The first touch of fresh memory as large as the clips, one clip-sized block at a time:
// what keeping the recorded sound costs the kernel, apart from rendering it.
double first_touch(void) {
    const size_t bytes = size_t(CAP_FRAMES) * 2 * sizeof(s16);
    std::vector<u8 *> keep;
    const double t0 = cpu_seconds();
    for (int k = 0; k < CLIPS; k++) {
        u8 *p = static_cast<u8 *>(std::malloc(bytes));
        if (!p) break;
        for (size_t i = 0; i < bytes; i += 64) p[i] = u8(i);
        benchmark::DoNotOptimize(p);
        keep.push_back(p);
    }
    const double t = cpu_seconds() - t0;
    for (u8 *p : keep) std::free(p);
    return t;
}

double recording(u64 *frames) {
    swap_sound_reset_for_test();
    sound_test_reset_for_test();
    sound_test_load_sounds(1);
    const double t0 = cpu_seconds();
    swap_sound_init();
    const double t = cpu_seconds() - t0;
    *frames = 0;
    for (int i = 0; i < swap_sound_clips_for_test(nullptr); i++) {
        u32 n = 0;
        swap_sound_clip_for_test(i, nullptr, &n, nullptr);
        *frames += n;
    }
    return t;
}

void BM_SwapSoundInit(benchmark::State &state) {
    mem_init();
    sound_init();
    make_files();
    sound_test_set_reader_for_test(reader);
    *port_below_calls_for_test() = calls();
    std::fprintf(stderr, "(the start-up's log lines follow)\n");
    double best_rec = 1e30, best_ref = 1e30, best_touch = 1e30;
    u64 frames = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < 3; rep++) {
            best_rec = std::min(best_rec, recording(&frames));
            best_ref = std::min(best_ref, reference());
            best_touch = std::min(best_touch, first_touch());
        }
    }
    std::fprintf(stderr, "swap sound bench: %d clips, %llu frames recorded (cap %llu)\n",
                 swap_sound_clips_for_test(nullptr), static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(u64(CLIPS) * CAP_FRAMES));
    state.counters["ms_recording"] = best_rec * 1000;
    state.counters["ms_reference"] = best_ref * 1000;
    state.counters["ms_first_touch"] = best_touch * 1000;
    state.counters["speed_ratio_vs_render"] = best_ref / best_rec;
    state.counters["speed_ratio_vs_render_and_touch"] = (best_ref + best_touch) / best_rec;
    state.counters["x_realtime"] = double(frames) / AUDIO_RATE / best_rec;
    swap_sound_reset_for_test();
}

BENCHMARK(BM_SwapSoundInit)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
