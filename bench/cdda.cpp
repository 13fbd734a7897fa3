// CD-audio mixing: the player's mixer source reading a music track of a CHD made by mkdisc (FLAC
// hunks, as chdman stores audio) through its own image reader, with the game's input levels,
// pans and the music volume, in 1,024-frame blocks as the audio device asks for them. Against
// it, in the same run, libFLAC decoding the track's hunks and a plain loop adding the samples
// into an accumulator at one gain: the least that mixing a CD track can cost.
//
// Counters: "x_realtime" (the track's length over the time to mix it), "speed_ratio" (frames
// per second of ours over frames per second of the reference).
#include "bench/bench_chd.h"
#include "bench/bench_util.h"
#include "disc/cdda.h"
#include "disc/disc.h"
#include "host/audio.h"
#include "host/settings.h"
#include "tests/support/chd_flac_ref.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 SECONDS = 30;

// A WAV file of music-like sound: chords of decaying harmonics, a bass line and some noise.
void write_music_wav(const std::string &path) {
    const u32 frames = SECONDS * 44100;
    std::vector<u8> b(44 + size_t(frames) * 4);
    auto le32 = [&](size_t at, u32 v) {
        for (int i = 0; i < 4; i++) b[at + size_t(i)] = u8(v >> (8 * i));
    };
    std::memcpy(&b[0], "RIFF", 4);
    le32(4, 36 + frames * 4);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    le32(16, 16);
    le32(20, 0x00020001); // PCM, two channels
    le32(24, 44100);
    le32(28, 176400);
    le32(32, 0x00100004); // 4 bytes a frame, 16 bits
    std::memcpy(&b[36], "data", 4);
    le32(40, frames * 4);
    const double freqs[8] = {131, 165, 196, 220, 262, 294, 330, 392};
    u32 x = 99;
    double f[3] = {}, bass = 55;
    for (u32 i = 0; i < frames; i++) {
        if (i % 22050 == 0) {
            for (double &k : f) k = freqs[(x = x * 1103515245u + 12345u) >> 29];
            bass = 55.0 * (1 + ((x >> 20) & 1));
        }
        const double t = i / 44100.0, env = std::exp(-2.0 * (i % 22050) / 44100.0);
        double v = 3000 * std::sin(6.283185307 * bass * t);
        for (int k = 0; k < 3; k++)
            v += env * (5000 * std::sin(6.283185307 * f[k] * t) +
                        1500 * std::sin(6.283185307 * 2 * f[k] * t));
        x = x * 1103515245u + 12345u;
        const int l = std::clamp(int(v) + int((x >> 16) % 401) - 200, -32768, 32767);
        const int r = std::clamp(int(0.7 * v) + int((x >> 8) % 401) - 200, -32768, 32767);
        const size_t at = 44 + size_t(i) * 4;
        b[at] = u8(l), b[at + 1] = u8(u32(l) >> 8), b[at + 2] = u8(r), b[at + 3] = u8(u32(r) >> 8);
    }
    chdt_write_file(path, b);
}

struct Disc {
    chdt_tmpdir dir;
    std::string chd, why;
    std::vector<std::vector<u8>> flac_hunks; // the FLAC frames of each "cdfl" hunk
    u32 frames_per_hunk = 0;
    int ok = 0;

    Disc() {
        if (!disc_fixture_have_tools()) {
            why = "genisoimage, sox or chdman missing";
            return;
        }
        if (!disc_fixture_write_tree(dir.file("src"), {{"README.TXT", "bench disc\n"}})) {
            why = "cannot write the disc's files";
            return;
        }
        write_music_wav(dir.file("music.wav"));
        chd = disc_fixture_run(BV_SOURCE_DIR "/tools/mkdisc", dir.file("disc.chd"), dir.file("src"),
                               {"--audio", dir.file("music.wav")}, &why);
        if (chd.empty()) return;
        bench::chd_hunks hunks;
        if (!bench::read_chd_hunks(chd, &hunks, &why)) return;
        frames_per_hunk = hunks.frames_per_hunk;
        flac_hunks = std::move(hunks.flac_frames);
        ok = !flac_hunks.empty() && disc_open(chd.c_str()) && disc_track_is_audio(2);
        if (!ok) why = "the disc did not open or its music track has no FLAC hunks";
    }
    ~Disc() { disc_close(); }
};

// The reference: every hunk decoded by libFLAC, its big-endian samples added at one gain.
__attribute__((noinline)) void reference_track(const Disc &d, chdt_flac_ref &ref,
                                               std::vector<u8> &pcm, std::vector<s32> &acc,
                                               s32 gain) {
    const size_t n = pcm.size() / 2;
    for (const auto &h : d.flac_hunks) {
        ref.decode(h.data(), h.size(), pcm.data(), pcm.size());
        for (size_t i = 0; i < n; i++)
            acc[i] += (s32(s16(u16(pcm[2 * i] << 8 | pcm[2 * i + 1]))) * gain) >> 16;
    }
}

void BM_CdAudioTrack(benchmark::State &state) {
    static Disc d;
    if (!d.ok) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    settings_rec rec;
    settings_defaults(&rec);
    settings_set_live_for_test(&rec);
    cdda_set_manual_clock(1);
    cdda_set_level(7, 7);
    cdda_set_pan(-15, 15);
    const u32 track_frames = disc_track_length(2) * CDDA_FRAMES_PER_SECTOR;
    const u32 blocks = track_frames / AUDIO_BLOCK;
    std::vector<s32> acc(AUDIO_BLOCK * 2);
    chdt_flac_ref ref;
    std::vector<u8> pcm(size_t(d.frames_per_hunk) * 2352);
    std::vector<s32> ref_acc(pcm.size() / 2);
    double t_ours = 1e30, t_ref = 1e30;
    s64 sum = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; rep++) {
            cdda_play_tracks(2, 2, 15);
            auto t0 = bench::clock_type::now();
            // The accumulator is not cleared between blocks: the mixer does that once for
            // all sources, and the reference adds into its own without clearing either.
            for (u32 b = 0; b < blocks; b++) {
                cdda_mix(acc.data(), AUDIO_BLOCK, nullptr);
                sum += acc[100];
            }
            t_ours = std::min(t_ours, bench::seconds_since(t0));
            t0 = bench::clock_type::now();
            reference_track(d, ref, pcm, ref_acc, 0xB000);
            t_ref = std::min(t_ref, bench::seconds_since(t0));
        }
    }
    cdda_stop();
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(ref_acc.data());
    if (sum == 0) state.SkipWithError("the track mixed as silence");
    const double ours_frames = double(blocks) * AUDIO_BLOCK;
    const double ref_frames = double(d.flac_hunks.size()) * d.frames_per_hunk * 588;
    state.counters["x_realtime"] = ours_frames / 44100.0 / t_ours;
    state.counters["us_per_block"] = t_ours / blocks * 1e6;
    state.counters["speed_ratio"] = (ours_frames / t_ours) / (ref_frames / t_ref);
}

BENCHMARK(BM_CdAudioTrack)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
