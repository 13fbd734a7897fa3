// A movie's reads from a made disc, serial against its movie data decoded ahead on 4 threads: a
// movie of 150 frames of 320 x 224 (TrueMotion frames of the test encoder, each its own) with
// 16-bit stereo sound at 22,050 Hz, on a disc that tools/mkdisc makes with chdman's LZMA and
// Deflate codecs, played headless on a clock that moves a tick at each pass, so that the reads
// follow each other as fast as the pictures are decoded (a movie in real time leaves the threads
// more time between reads). The time is the sum of the player's reads of the movie file, serial
// and on 4 threads played in alternating rounds, the best of each; "speed_ratio" is the serial
// reads' time over those read ahead. On a busy machine the threads find few free processors:
// "*_play_cpu_ms", the player's own thread's processor time over the whole play, tells what
// decoding the read ahead takes off it.
#include "bench/bench_util.h"
#include "disc/chd.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "disc/movie.h"
#include "disc/movie_local.h"
#include "host/audio.h"
#include "host/controls.h"
#include "host/frame.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "tests/support/avi_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/input_rig.h"
#include "tests/support/subprocess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

u64 s_now = 1000000000ull;
u64 fake_now(void) {
    return s_now;
}
void fake_sleep(u32 ms) {
    s_now += u64(ms) * 1000000;
}
int no_window(void) {
    return 0;
}
void no_present(float, int) {}
const present_timing *no_timing(void) {
    static present_timing t = {};
    return &t;
}
void tick(void) {
    s_now += TICK_NS;
}
const frame_env k_env = {fake_now, fake_sleep, no_window, no_present, no_timing, tick};

struct read_sum {
    u64 ns = 0, bytes = 0;
    u32 reads = 0;
    double cpu = 0; // the player's thread's processor time over the whole play, s
};
read_sum s_sum;
void watch(u32, const u8 *, u32, u32 got, u64 ns) {
    s_sum.ns += ns;
    s_sum.bytes += got;
    s_sum.reads++;
}

// The disc, made once: "" or what went wrong.
std::string s_problem;
std::unique_ptr<scratch_dir> s_dir;
bool make_disc(void) {
    if (s_dir) return s_problem.empty();
    s_dir = std::make_unique<scratch_dir>("bench-movie");
    if (!disc_fixture_have_tools()) {
        s_problem = "genisoimage, sox or chdman missing";
        return false;
    }
    const std::vector<u8> movie = avi_tm1_movie(320, 224, 150);
    if (!disc_fixture_write_tree(*s_dir / "src",
                                 {{"SOP.AVI", std::string(movie.begin(), movie.end())}})) {
        s_problem = "cannot write the disc's files";
        return false;
    }
    const std::string chd = disc_fixture_make(*s_dir / "disc.chd", *s_dir / "src",
                                              {"--codec", "cdlz,cdzl"}, &s_problem);
    if (chd.empty()) return false;
    input_rig_sdl();
    input_rig_reset();
    platform_set_modes_for_test(1, 0);
    settings_startup();
    controls_startup();
    frame_set_env_for_test(&k_env);
    audio_reset_for_test();
    if (disc_open(chd.c_str()) != 1) {
        s_problem = "the disc does not open";
        return false;
    }
    return true;
}

// Plays the movie with the disc's reads on that many threads: the sum of its reads.
read_sum play_on(int threads) {
    char arg0[] = "bench", arg1[32];
    std::snprintf(arg1, sizeof arg1, "--threads=%d", threads);
    char *argv[] = {arg0, arg1, nullptr};
    options_set_args(2, argv);
    s_sum = read_sum();
    movie_read_watch_for_test(watch);
    const double cpu0 = bench::thread_seconds();
    movie_play(0);
    s_sum.cpu = bench::thread_seconds() - cpu0;
    movie_read_watch_for_test(nullptr);
    options_set_args(0, nullptr);
    return s_sum;
}

void BM_MovieReadsSerialAgainstFourThreads(benchmark::State &state) {
    if (!make_disc()) {
        state.SkipWithError(s_problem.c_str());
        return;
    }
    double serial = 1e30, ahead = 1e30, serial_cpu = 1e30, ahead_cpu = 1e30;
    read_sum last;
    for (auto _ : state) {
        for (int round = 0; round < 2; round++) {
            const read_sum a = play_on(1);
            const read_sum b = play_on(4);
            serial = std::min(serial, a.ns * 1e-6);
            ahead = std::min(ahead, b.ns * 1e-6);
            serial_cpu = std::min(serial_cpu, a.cpu * 1e3);
            ahead_cpu = std::min(ahead_cpu, b.cpu * 1e3);
            if (a.bytes != b.bytes || a.reads != b.reads) state.SkipWithError("the reads differ");
            last = a;
        }
    }
    state.counters["reads"] = last.reads;
    state.counters["MB"] = last.bytes / 1e6;
    state.counters["serial_read_ms"] = serial;
    state.counters["threads4_read_ms"] = ahead;
    state.counters["serial_play_cpu_ms"] = serial_cpu;
    state.counters["threads4_play_cpu_ms"] = ahead_cpu;
    state.counters["speed_ratio"] = serial / ahead;
}

BENCHMARK(BM_MovieReadsSerialAgainstFourThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
