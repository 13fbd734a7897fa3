// The program's own act frame: the whole program started headless on a made disc, a new game
// at act 1, and once the act is in play whole frames (the game's frame step, the sound, the
// sprite list and the picture, everything the program does between two frames) timed at
// several thread counts in alternating rounds, so that every count sees the same machine load
// and much the same stretch of the act. Two discs: the whole synthetic game's act 1 (a sparse
// level) and the noise acts' act 1 (every screen and the sprites covered with noise: a
// crowded act scene, the heaviest the program draws in play). Settings are the defaults (a
// 16:9 picture, 428 x 224).
//
// The program runs in a child process (this program started again with the act's arguments);
// the rounds are driven from the program's own frame hook, and a memcpy of the picture's bytes
// is timed in the same rounds, its two buffers at the same page offset (bench::page_pair).
//
// Counters per disc, for each thread count T of 1, 2, 3, 4, 8 and the program's own default
// ("dflt"): "fps_Tt" (frames a second, best round), "x_memcpy_Tt" (a frame's time over the
// memcpy's), "cores_Tt" (process CPU time over wall time: the cores kept busy);
// "speed_ratio_Tt_vs_1t" (frames a second over one thread's); "fps_cpu_1t" (one thread's frames
// a second of its own processor time: what a core gives, less moved by other programs taking
// turns on it than the wall clock); "threads_dflt" (the threads the program chose),
// "memcpy_us", "picture_bytes", "load1" (the machine's load at the start).
// Arguments: BV_ACT_FRAMES=K frames a round (default 150), BV_ACT_ROUNDS=R rounds (default 5),
// BV_ACT_ONLY=T only the thread count T (1, 2, 3, 4, 8, or 0 the default; for a profile of
// one count).
#include "bench/bench_util.h"
#include "host/options.h"
#include "host/platform.h"
#include "tests/support/gamedisc.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "video/render.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The thread counts timed; 0 is the program's own default (no "threads" option).
constexpr int COUNTS[] = {1, 2, 3, 4, 8, 0};
constexpr int NCOUNTS = int(sizeof COUNTS / sizeof COUNTS[0]);
// The first frame timed: the title passed, the title card over, the act in play.
constexpr u32 FIRST_FRAME = 2600;
// Untimed frames after each change of the thread count.
constexpr int SETTLE = 8;
// Start on the title, then on the menu's first box.
const char TITLE_INPUT[] = "1000 800\n1010 0\n1200 800\n1210 0\n";

int env_or(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// --- The child: the program itself, rounds driven from its frame hook ----------------------

struct child_state {
    std::vector<std::string> words;
    std::vector<char *> argv;
    char threads_arg[32];
    int frames, rounds;
    int only;                 // the one count timed, or -1 for all
    int round, slot, in_slot; // in_slot: frames into the slot, settling included
    double t0, c0;
    double best[NCOUNTS], cores[NCOUNTS], cpu_best[NCOUNTS];
    int threads_seen[NCOUNTS];
    double memcpy_best;
    bench::page_pair copy;
};
child_state s_ch;

// The thread count of slot k from now on: "threads=N", or no such option (the default).
void child_threads(int count) {
    std::snprintf(s_ch.threads_arg, sizeof s_ch.threads_arg, "--threads=%d", count);
    // The option is the last argument: without it the command line is one shorter.
    const int argc = int(s_ch.argv.size()) - 1 - (count == 0 ? 1 : 0);
    options_set_args(argc, s_ch.argv.data());
    platform_job_reset_for_test();
}

void child_memcpy(int w, int h) {
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (s_ch.copy.size() != bytes) s_ch.copy = bench::page_pair(bytes);
    const double t = bench::best_of([] { s_ch.copy.copy(); }, 10);
    if (t < s_ch.memcpy_best) s_ch.memcpy_best = t;
}

// The slot from k on that is timed (NCOUNTS past the last).
int child_slot_from(int k) {
    while (k < NCOUNTS && s_ch.only >= 0 && COUNTS[k] != s_ch.only) k++;
    return k;
}

void child_report(void) {
    int w = 0, h = 0;
    render_get_frame(&w, &h);
    std::printf("act-frame: picture %d %d memcpy %.9f\n", w, h, s_ch.memcpy_best);
    for (int k = child_slot_from(0); k < NCOUNTS; k = child_slot_from(k + 1))
        std::printf("act-frame: threads %d chose %d frame %.9f cores %.4f cpu %.9f\n", COUNTS[k],
                    s_ch.threads_seen[k], s_ch.best[k], s_ch.cores[k], s_ch.cpu_best[k]);
    std::fflush(stdout);
    platform_request_quit();
}

void child_hook(u32 frame) {
    if (frame < FIRST_FRAME || s_ch.round >= s_ch.rounds) return;
    if (s_ch.in_slot == 0) child_threads(COUNTS[s_ch.slot]);
    if (s_ch.in_slot == SETTLE) {
        s_ch.threads_seen[s_ch.slot] = platform_band_threads();
        s_ch.t0 = bench::wall_seconds();
        s_ch.c0 = bench::process_seconds();
    }
    if (s_ch.in_slot == SETTLE + s_ch.frames) {
        const double wall = (bench::wall_seconds() - s_ch.t0) / s_ch.frames;
        const double cpu = (bench::process_seconds() - s_ch.c0) / s_ch.frames;
        if (cpu < s_ch.cpu_best[s_ch.slot]) s_ch.cpu_best[s_ch.slot] = cpu;
        if (wall < s_ch.best[s_ch.slot]) {
            s_ch.best[s_ch.slot] = wall;
            s_ch.cores[s_ch.slot] = cpu / wall;
        }
        s_ch.in_slot = 0;
        s_ch.slot = child_slot_from(s_ch.slot + 1);
        if (s_ch.slot == NCOUNTS) {
            s_ch.slot = child_slot_from(0);
            int w = 0, h = 0;
            render_get_frame(&w, &h);
            child_memcpy(w, h);
            if (++s_ch.round == s_ch.rounds) child_report();
        }
        if (s_ch.round < s_ch.rounds) child_threads(COUNTS[s_ch.slot]);
        s_ch.in_slot = 1;
        return;
    }
    s_ch.in_slot++;
}

[[noreturn]] void child_main(const char *args) {
    std::istringstream in(args);
    for (std::string w; std::getline(in, w);) s_ch.words.push_back(w);
    s_ch.frames = env_or("BV_ACT_FRAMES", 150);
    s_ch.rounds = env_or("BV_ACT_ROUNDS", 5);
    s_ch.only = env_or("BV_ACT_ONLY", -1);
    if (child_slot_from(0) == NCOUNTS) s_ch.only = -1; // not a count timed: all of them
    s_ch.slot = child_slot_from(0);
    s_ch.memcpy_best = 1e30;
    for (double &b : s_ch.best) b = 1e30;
    for (double &b : s_ch.cpu_best) b = 1e30;
    static char name[] = "brisvane";
    s_ch.argv.push_back(name);
    for (std::string &w : s_ch.words) s_ch.argv.push_back(w.data());
    std::snprintf(s_ch.threads_arg, sizeof s_ch.threads_arg, "--threads=1");
    s_ch.argv.push_back(s_ch.threads_arg);
    s_ch.argv.push_back(nullptr);
    g_program_hook = child_hook;
    input_set_frame_for_test(program_hook_frame);
    std::exit(SDL_main(int(s_ch.argv.size()) - 1, s_ch.argv.data()));
}

// --- The parent: one child a disc, its report turned into counters ---------------------------

double load1(void) {
    double l = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

void act_frame(benchmark::State &state, const std::vector<std::string> &disc_args) {
    std::string err;
    const std::string disc = gamedisc_path(disc_args, &err);
    if (disc.empty()) {
        state.SkipWithError(("no disc: " + err).c_str());
        return;
    }
    const double load = load1();
    scratch_dir dir("act_frame");
    write_text_file(dir / "input.txt", TITLE_INPUT);
    const int frames = env_or("BV_ACT_FRAMES", 150), rounds = env_or("BV_ACT_ROUNDS", 5);
    int only = env_or("BV_ACT_ONLY", -1), slots = 0;
    for (int c : COUNTS) slots += c == only;
    if (slots == 0) only = -1, slots = NCOUNTS;
    const u32 last = FIRST_FRAME + u32(rounds * slots * (frames + SETTLE + 1)) + 60;
    std::string args = "--headless\n--fast\n--mute\n--act=1\n--disc=" + disc +
                       "\n--input=" + dir / "input.txt" + "\n--savedir=" + dir.path +
                       "\n--frames=" + std::to_string(last) + "\n";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "HOME=" + dir.path,
                                    "SDL_AUDIODRIVER=dummy",
                                    "SDL_VIDEODRIVER=dummy",
                                    "BV_ACT_FRAME_CHILD=" + args,
                                    "BV_ACT_FRAMES=" + std::to_string(frames),
                                    "BV_ACT_ROUNDS=" + std::to_string(rounds),
                                    "BV_ACT_ONLY=" + std::to_string(only)};
    subprocess_result r;
    for (auto _ : state) r = subprocess_run(subprocess_self_path(), {}, env, dir.path, 600000);
    std::istringstream out(r.out);
    int w = 0, h = 0, got = 0;
    double memcpy_s = 0, frame1 = 0;
    for (std::string line; std::getline(out, line);) {
        int t = 0, chose = 0;
        double f = 0, cores = 0, cpu = 0;
        if (std::sscanf(line.c_str(), "act-frame: picture %d %d memcpy %lf", &w, &h, &memcpy_s) ==
            3)
            continue;
        if (std::sscanf(line.c_str(), "act-frame: threads %d chose %d frame %lf cores %lf cpu %lf",
                        &t, &chose, &f, &cores, &cpu) != 5)
            continue;
        const std::string tag = t ? std::to_string(t) + "t" : std::string("dflt");
        if (t == 1) {
            frame1 = f;
            state.counters["fps_cpu_1t"] = 1.0 / cpu;
        }
        got++;
        state.counters["fps_" + tag] = 1.0 / f;
        state.counters["x_memcpy_" + tag] = memcpy_s > 0 ? f / memcpy_s : 0;
        state.counters["cores_" + tag] = cores;
        if (t != 1 && frame1 > 0) state.counters["speed_ratio_" + tag + "_vs_1t"] = frame1 / f;
        if (t == 0) state.counters["threads_dflt"] = chose;
    }
    if (got != slots) {
        state.SkipWithError(("the program's run reported nothing (status " +
                             std::to_string(r.status) + "): " + r.err.substr(0, 400))
                                .c_str());
        return;
    }
    state.counters["memcpy_us"] = memcpy_s * 1e6;
    state.counters["picture_bytes"] = double(w) * h * 4;
    state.counters["load1"] = load;
}

void BM_ActFrameGame(benchmark::State &state) {
    act_frame(state, {});
}
void BM_ActFrameCrowded(benchmark::State &state) {
    act_frame(state, {"--acts", "--release", "us"});
}

BENCHMARK(BM_ActFrameGame)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ActFrameCrowded)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    if (const char *args = std::getenv("BV_ACT_FRAME_CHILD")) child_main(args);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
