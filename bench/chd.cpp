// CHD reading against the reference tools, measured in the same run: FLAC hunks against libFLAC,
// and a whole image as a user's disc stores it against `chdman extractcd` of it.
//
// The image is made once per run by chdman from a BIN/CUE written here: a data track of real
// mode 1 sectors (sync, header, EDC and parity, user data of the kinds a game disc holds, so
// that chdman stores most hunks as LZMA with the parity left out) and a shorter music-like
// audio track (FLAC hunks). The whole image is read by tools/chdcat into a file, as chdman
// extracts it into a BIN file: both are processes that rebuild sync and parity, check every
// hunk's CRC and write every frame, and the two outputs must be identical.
//
// BM_WholeImage/N runs chdcat with --threads N (1: each hunk decoded when it is written; more:
// hunks decoded ahead on N threads) against chdman's extractcd, which decodes on one.
//
// Counters: "speed_ratio" is our speed divided by the reference's (the reference's time over
// ours; above 1 means faster than the reference): by wall time, the best of five alternating
// runs each, and ("speed_ratio_cpu") by the processor time the two processes used, which a
// busy machine disturbs less (with threads, it tells what the threads cost, not the speed).
#include "bench/bench_chd.h"
#include "bench/bench_util.h"
#include "disc/chd.h"
#include "disc/chd_flac.h"
#include "tests/support/chd_flac_ref.h"
#include "tests/support/chd_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#ifndef BV_CHDCAT
#define BV_CHDCAT "chdcat"
#endif

namespace {

using bench::clock_type;
using bench::seconds_since;

constexpr u32 DATA_FRAMES = 14000, AUDIO_FRAMES = 2000;

// User data of a game disc, in runs of sectors of one kind as files lie on it: packed data
// (incompressible), zero fill, tables of 16-bit words, text, 4-bit tile pictures and data
// that repeats pieces of itself (level maps, scripts, uncompressed models).
struct user_data {
    chdt_rng r{2026};
    std::vector<u8> history; // the current run, for the repeating kind
    int kind = 0;
    u32 left = 0;

    void next(u8 *out) {
        if (!left) {
            static const int kinds[16] = {0, 0, 1, 2, 2, 3, 4, 4, 4, 5, 5, 5, 5, 5, 0, 1};
            kind = kinds[r.next() % 16];
            left = 8 + r.next() % 56;
            history.clear();
        }
        left--;
        switch (kind) {
        case 0:
            for (u32 i = 0; i < 2048; i++) out[i] = u8(r.next() >> 7);
            break;
        case 1: std::memset(out, 0, 2048); break;
        case 2: {
            u32 v = r.next() & 0xFFF;
            for (u32 i = 0; i < 2048; i += 2) {
                v += r.next() % 5 == 0 ? r.next() % 64 : 1;
                out[i] = u8(v >> 8);
                out[i + 1] = u8(v);
            }
            break;
        }
        case 3: {
            static const char words[][8] = {"the ",  "stage ", "boss ", "jump ",  "ring ",
                                            "act ",  "door ",  "key ",  "and ",   "of ",
                                            "time ", "zone ",  "\n",    "score ", "life "};
            u32 i = 0;
            while (i < 2048) {
                const char *w = words[r.next() % 15];
                for (u32 k = 0; w[k] && i < 2048; k++) out[i++] = u8(w[k]);
            }
            break;
        }
        case 4:
            // 8 x 8 tiles of 4-bit dots, each row one of a few patterns with a colour of its own.
            for (u32 i = 0; i < 2048; i += 4) {
                const u32 pat = (r.next() % 6) * 0x11111111u;
                const u32 v = r.next() % 4 ? pat ^ (0x01230123u << (r.next() % 4)) : r.next();
                for (int k = 0; k < 4; k++) out[i + k] = u8(v >> (8 * k));
            }
            break;
        default: {
            const size_t base = history.size();
            for (u32 i = 0; i < 2048;) {
                const size_t at = history.size();
                if (at > 64 && r.next() % 4) {
                    u32 len = 4 + r.next() % 60;
                    const size_t back = 1 + r.next() % std::min<size_t>(at, 4096);
                    for (; len && i < 2048; len--, i++) {
                        const u8 c = history[history.size() - back];
                        history.push_back(c);
                    }
                } else {
                    history.push_back(u8(r.next() >> 11));
                    i++;
                }
            }
            std::memcpy(out, history.data() + base, 2048);
            break;
        }
        }
    }
};

struct Image {
    chdt_tmpdir dir;
    std::string chd;
    int ok = 0;
    std::string why;
    std::vector<std::vector<u8>> flac_hunks; // the FLAC frames of each "cdfl" hunk
    u32 frames_per_hunk = 0;
    u32 hunks = 0, lzma_hunks = 0, flac_hunk_count = 0, zlib_hunks = 0;
    u64 out_bytes = 0;

    Image() {
        if (!chdt_have_chdman()) {
            why = "chdman is not installed (apt-get install mame-tools)";
            return;
        }
        std::string bin = dir.file("img.bin"), cue = dir.file("img.cue");
        FILE *f = std::fopen(bin.c_str(), "wb");
        if (!f) {
            why = "cannot write the BIN file";
            return;
        }
        user_data ud;
        u8 user[2048], sector[2352];
        for (u32 i = 0; i < DATA_FRAMES; i++) {
            ud.next(user);
            chdt_mode1_sector_of(sector, i, user);
            std::fwrite(sector, 1, sizeof sector, f);
        }
        write_music(f);
        std::fclose(f);
        f = std::fopen(cue.c_str(), "w");
        if (!f) return;
        std::fprintf(f,
                     "FILE \"img.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 AUDIO\n    INDEX 01 %02u:%02u:%02u\n",
                     DATA_FRAMES / 4500, DATA_FRAMES / 75 % 60, DATA_FRAMES % 75);
        std::fclose(f);
        chd = dir.file("img.chd");
        if (chdt_run("chdman createcd -f -i " + cue + " -o " + chd) != 0) {
            why = "chdman createcd failed";
            return;
        }
        std::remove(bin.c_str());
        out_bytes = u64(DATA_FRAMES + AUDIO_FRAMES) * 2352;
        collect_hunks();
    }

    // Music-like audio: notes of a few harmonics that fade, a little noise, the right channel
    // close to the left (CD audio compresses to about two thirds with FLAC).
    static void write_music(FILE *f) {
        const double freqs[12] = {110, 147, 196, 220, 262, 294, 330, 392, 440, 523, 587, 659};
        double note_f[5] = {}, note_a[5] = {};
        u32 x = 12345;
        for (u32 i = 0; i < AUDIO_FRAMES * 588; i++) {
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
    }

    // Counts the hunks by codec and keeps the FLAC frames of the audio hunks.
    void collect_hunks() {
        bench::chd_hunks hk;
        if (!bench::read_chd_hunks(chd, &hk, &why)) return;
        frames_per_hunk = hk.frames_per_hunk;
        hunks = hk.hunk_count;
        lzma_hunks = hk.lzma;
        zlib_hunks = hk.zlib;
        flac_hunk_count = hk.flac;
        flac_hunks = std::move(hk.flac_frames);
        ok = !flac_hunks.empty() && lzma_hunks * 2 > hunks;
        if (!ok) why = "the image has no FLAC hunks or is not mostly LZMA";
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
    state.counters["speed_ratio"] = t_ref / t_ours;
}

// Processor time (user and system) of the finished child processes so far, in seconds.
double children_cpu_seconds() {
    rusage u;
    if (getrusage(RUSAGE_CHILDREN, &u) != 0) return 0;
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The whole image into a BIN file by chdcat and by chdman extractcd, alternating, best of each.
void BM_WholeImage(benchmark::State &state) {
    Image &img = image();
    if (!img.ok) {
        state.SkipWithError(img.why.c_str());
        return;
    }
    const std::string ours_bin = img.dir.file("ours.bin"), ref_bin = img.dir.file("ref.bin");
    const std::string ours_cmd = std::string(BV_CHDCAT) + " --threads " +
                                 std::to_string(state.range(0)) + " " + img.chd + " > " + ours_bin;
    const std::string ref_cmd = "chdman extractcd -f -i " + img.chd + " -o " +
                                img.dir.file("ref.cue") + " -ob " + ref_bin + " >/dev/null 2>&1";
    if (chdt_shell(ours_cmd) != 0 || chdt_shell(ref_cmd) != 0) {
        state.SkipWithError("chdcat or chdman extractcd failed");
        return;
    }
    std::vector<u8> a, b;
    if (!chdt_read_file(ours_bin, &a) || !chdt_read_file(ref_bin, &b) || a != b ||
        a.size() != img.out_bytes) {
        state.SkipWithError("chdcat's output differs from chdman's");
        return;
    }
    double t_ours = 1e30, t_ref = 1e30, cpu_ours = 1e30, cpu_ref = 1e30;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; rep++) {
            std::remove(ref_bin.c_str());
            double c0 = children_cpu_seconds();
            auto t0 = clock_type::now();
            chdt_shell(ref_cmd);
            t_ref = std::min(t_ref, seconds_since(t0));
            double c1 = children_cpu_seconds();
            cpu_ref = std::min(cpu_ref, c1 - c0);
            std::remove(ours_bin.c_str());
            t0 = clock_type::now();
            chdt_shell(ours_cmd);
            t_ours = std::min(t_ours, seconds_since(t0));
            cpu_ours = std::min(cpu_ours, children_cpu_seconds() - c1);
        }
    }
    state.counters["frames"] = double(DATA_FRAMES + AUDIO_FRAMES);
    state.counters["lzma_hunk_pct"] = 100.0 * img.lzma_hunks / img.hunks;
    state.counters["zlib_hunk_pct"] = 100.0 * img.zlib_hunks / img.hunks;
    state.counters["flac_hunk_pct"] = 100.0 * img.flac_hunk_count / img.hunks;
    state.counters["packed_pct"] =
        100.0 * double(std::filesystem::file_size(img.chd)) / double(img.out_bytes);
    state.counters["ours_s"] = t_ours;
    state.counters["chdman_s"] = t_ref;
    state.counters["ours_cpu_s"] = cpu_ours;
    state.counters["chdman_cpu_s"] = cpu_ref;
    state.counters["speed_ratio"] = t_ref / t_ours;
    state.counters["speed_ratio_cpu"] = cpu_ref / cpu_ours;
}

BENCHMARK(BM_FlacHunks)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImage)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
