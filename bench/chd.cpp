// CHD reading against the reference tools, measured in the same run: FLAC hunks against libFLAC,
// and every frame of a chdman-made image against `chdman extractcd` of it.
//
// The image is made once per run by chdman from a BIN/CUE written here (a data track and a
// music-like audio track), so its hunks are exactly what chdman writes. Counters: "ratio" is
// the reference's time divided by ours (above 1 means faster than the reference).
#include "bench/bench_util.h"
#include "disc/chd.h"
#include "disc/chd_flac.h"
#include "tests/support/chd_flac_ref.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::clock_type;
using bench::seconds_since;

int run(const std::string &cmd) {
    int st = std::system((cmd + " >/dev/null 2>&1").c_str());
    return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct Image {
    std::string dir, chd;
    int ok = 0;
    std::string why;
    std::vector<std::vector<u8>> flac_hunks; // the FLAC frames of each "cdfl" hunk
    u32 frames_per_hunk = 0;
    u64 frames = 0;

    Image() {
        char tmpl[] = "/tmp/bv-chd-bench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            why = "cannot make a temporary folder";
            return;
        }
        dir = tmpl;
        if (run("command -v chdman") != 0) {
            why = "chdman is not installed (apt-get install mame-tools)";
            return;
        }
        const u32 data_frames = 3000, audio_frames = 9000;
        std::string bin = dir + "/img.bin", cue = dir + "/img.cue";
        FILE *f = std::fopen(bin.c_str(), "wb");
        if (!f) return;
        std::vector<u8> s(2352);
        u32 x = 12345;
        for (u32 i = 0; i < data_frames; i++) {
            for (u32 k = 0; k < 2352; k++) {
                x = x * 1103515245u + 12345u;
                s[k] = (k & 128) ? u8(x >> 24) : u8(k + i);
            }
            std::fwrite(s.data(), 1, s.size(), f);
        }
        // Music-like audio: notes of a few harmonics that fade, a little noise, the right
        // channel close to the left (CD audio compresses to about two thirds with FLAC).
        const double freqs[12] = {110, 147, 196, 220, 262, 294, 330, 392, 440, 523, 587, 659};
        double note_f[5] = {}, note_a[5] = {};
        for (u32 i = 0; i < audio_frames * 588; i++) {
            if (i % 11025 == 0)
                for (int k = 0; k < 5; k++) {
                    x = x * 1103515245u + 12345u;
                    note_f[k] = freqs[(x >> 16) % 12] * (k + 1);
                    note_a[k] = 6000.0 / (k + 1) * double((x >> 8) & 255) / 255.0;
                }
            double t = i / 44100.0, env = std::exp(-3.0 * (i % 11025) / 44100.0), v = 0;
            for (int k = 0; k < 5; k++) v += note_a[k] * std::sin(6.283185307 * note_f[k] * t);
            v *= env;
            x = x * 1103515245u + 12345u;
            int noise_l = int((x >> 16) % 1201) - 600;
            x = x * 1103515245u + 12345u;
            int noise_r = int((x >> 16) % 1201) - 600;
            int l = std::clamp(int(v) + noise_l, -32768, 32767);
            int r = std::clamp(int(0.8 * v + 2000 * std::sin(6.283185307 * 55 * t)) + noise_r,
                               -32768, 32767);
            u8 b[4] = {u8(l), u8(u32(l) >> 8), u8(r), u8(u32(r) >> 8)};
            std::fwrite(b, 1, 4, f);
        }
        std::fclose(f);
        f = std::fopen(cue.c_str(), "w");
        if (!f) return;
        std::fprintf(f,
                     "FILE \"img.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 AUDIO\n    INDEX 01 %02u:%02u:%02u\n",
                     data_frames / 4500, data_frames / 75 % 60, data_frames % 75);
        std::fclose(f);
        chd = dir + "/img.chd";
        if (run("chdman createcd -f -i " + cue + " -o " + chd) != 0) {
            why = "chdman createcd failed";
            return;
        }
        std::remove(bin.c_str());
        chd_track_list list;
        char msg[256];
        int n = chd_open(chd.c_str(), &list, msg, sizeof msg);
        if (n < 0) {
            why = msg;
            return;
        }
        frames_per_hunk = list.frames_per_hunk;
        frames = u64(list.hunk_count) * list.frames_per_hunk;
        std::vector<s32> scratch(size_t(frames_per_hunk) * 1176);
        std::vector<u8> out(size_t(frames_per_hunk) * 2352);
        SDL_RWops *rw = SDL_RWFromFile(chd.c_str(), "rb");
        for (u32 h = 0; rw && h < list.hunk_count; h++) {
            char name[8];
            u64 off = 0;
            u32 len = 0;
            chd_hunk_info(n, h, name, sizeof name, &off, &len);
            if (std::strcmp(name, "cdfl") != 0) continue;
            std::vector<u8> d(len);
            SDL_RWseek(rw, Sint64(off), RW_SEEK_SET);
            if (SDL_RWread(rw, d.data(), 1, len) != len) continue;
            u32 used = chd_flac(d.data(), len, out.data(), frames_per_hunk * 588, scratch.data());
            if (!used) continue;
            d.resize(used);
            flac_hunks.push_back(d);
        }
        if (rw) SDL_RWclose(rw);
        chd_close(n);
        ok = !flac_hunks.empty();
        if (!ok) why = "no FLAC hunks in the image";
    }
    ~Image() {
        if (!dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
};

Image &image() {
    static Image img;
    return img;
}

void BM_FlacHunks(benchmark::State &state) {
    Image &img = image();
    if (!img.ok) {
        state.SkipWithError(img.why.c_str());
        return;
    }
    const u32 pairs = img.frames_per_hunk * 588;
    std::vector<u8> a(size_t(pairs) * 4), b(size_t(pairs) * 4);
    std::vector<s32> scratch(size_t(pairs) * 2);
    chdt_flac_ref ref;
    // The two must agree before they are timed.
    for (const auto &h : img.flac_hunks) {
        u32 used = chd_flac(h.data(), u32(h.size()), a.data(), pairs, scratch.data());
        if (used != h.size() ||
            ref.decode(h.data(), h.size(), b.data(), b.size()) != long(a.size()) || a != b) {
            state.SkipWithError("our FLAC decode differs from libFLAC's");
            return;
        }
    }
    double t_ours = 1e30, t_ref = 1e30;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (const auto &h : img.flac_hunks) ref.decode(h.data(), h.size(), b.data(), b.size());
        t_ref = std::min(t_ref, seconds_since(t0));
        t0 = clock_type::now();
        for (const auto &h : img.flac_hunks)
            benchmark::DoNotOptimize(
                chd_flac(h.data(), u32(h.size()), a.data(), pairs, scratch.data()));
        t_ours = std::min(t_ours, seconds_since(t0));
    }
    const double bytes = double(img.flac_hunks.size()) * pairs * 4;
    state.counters["hunks"] = double(img.flac_hunks.size());
    state.counters["ours_MBps"] = bytes / t_ours / 1e6;
    state.counters["libflac_MBps"] = bytes / t_ref / 1e6;
    state.counters["ratio"] = t_ref / t_ours;
}

void BM_EveryFrame(benchmark::State &state) {
    Image &img = image();
    if (!img.ok) {
        state.SkipWithError(img.why.c_str());
        return;
    }
    const std::string cue = img.dir + "/out.cue", bin = img.dir + "/out.bin";
    const std::string cmd = "chdman extractcd -f -i " + img.chd + " -o " + cue + " -ob " + bin;
    double t_ours = 1e30, t_ref = 1e30;
    u64 sum = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (run(cmd) != 0) {
            state.SkipWithError("chdman extractcd failed");
            return;
        }
        t_ref = std::min(t_ref, seconds_since(t0));
        std::remove(bin.c_str());
        t0 = clock_type::now();
        chd_track_list list;
        char msg[256];
        int n = chd_open(img.chd.c_str(), &list, msg, sizeof msg);
        chd_reader rd;
        chd_reader_init(&rd);
        for (u64 f = 0; n >= 0 && f < img.frames; f++) {
            const u8 *p = chd_frame(n, img.chd.c_str(), &rd, f);
            if (!p) {
                state.SkipWithError("a frame could not be read");
                return;
            }
            sum += p[100];
        }
        chd_reader_close(&rd);
        chd_close(n);
        t_ours = std::min(t_ours, seconds_since(t0));
    }
    benchmark::DoNotOptimize(sum);
    state.counters["frames"] = double(img.frames);
    state.counters["ours_s"] = t_ours;
    state.counters["chdman_s"] = t_ref;
    state.counters["ratio"] = t_ref / t_ours;
}

BENCHMARK(BM_FlacHunks)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
