// Start-up on a disc of many mid-sized files: the program itself (this build's brisvane, as a
// process, headless) from its start to its first frame drawn, on a disc of 736 files and about
// 480 MB: the made game's folder (tools/mkgamedisc --folder-only) and 503 more files of 64 KiB to
// 1.7 MB, every one of them a file the start-up search for the console programs reads whole.
//
// BM_StartupPlain: the image stored ("none"); BM_StartupCompressed: the same files in an image
// of chdman's usual CD codecs (its sectors' bytes pack, their sync and parity left out);
// BM_StartupPacked: the extra files of bytes that pack as a game's files do (most hunks LZMA),
// where the start-up is the hunks' decoding. Each is timed with the default threads
// ("seconds") and with the option "threads" at 1 ("seconds_one"), the best of a few runs in
// alternation.
//
// The reference, measured in the same run: reading the whole image file once into memory with
// one read call a mebibyte ("read_seconds", "speed_ratio" = its time over ours), the bytes the
// image holds, where the program reads only the files' own. "small_seconds" is the start-up on
// the made game's folder alone, what the start-up costs without the extra files. With
// BV_STARTUP_BASELINE naming another build's program, that program is timed beside ours with
// the default threads ("seconds_baseline", "speed_ratio_baseline" = its time over ours).
#include "bench/bench_disc.h"
#include "bench/bench_util.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/subprocess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr u32 EXTRA_FILES = 503;
constexpr u32 EXTRA_MIN = 64u * 1024;
constexpr u32 EXTRA_SPAN = 1700000; // sizes EXTRA_MIN to EXTRA_MIN + EXTRA_SPAN - 1

u32 extra_size(u32 i) {
    return EXTRA_MIN + (i + 1) * 2654435761u % EXTRA_SPAN;
}

// The program's folder and this build's act writer, beside the benchmarks' folder.
std::string build_dir() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

enum { PLAIN = 0, COMPRESSED = 1, PACKED = 2 };

struct Discs {
    chdt_tmpdir dir;
    std::string why, small, image[3];
    u64 image_bytes[3] = {};
    u32 files = 0;
    u64 file_bytes = 0;

    Discs() {
        if (!disc_fixture_have_tools()) {
            why = "genisoimage, sox or chdman missing";
            return;
        }
        const std::string folder = dir.file("files");
        std::string text;
        if (disc_fixture_exec("/usr/bin/python3",
                              {BV_SOURCE_DIR "/tools/mkgamedisc", "--game-acts",
                               build_dir() + "/mkgameacts", "--folder-only", folder},
                              &text, 300000) != 0) {
            why = "tools/mkgamedisc made no folder: " + text;
            return;
        }
        std::error_code ec;
        for (const auto &e : std::filesystem::recursive_directory_iterator(folder, ec))
            if (e.is_regular_file()) files++, file_bytes += e.file_size();
        // The game's folder alone, then with the extra files of random bytes, then of bytes
        // that pack. The sequence banks' names have no extension: "-d" keeps them so.
        small = make(folder, "small.chd", "none");
        for (int kind : {PLAIN, PACKED}) {
            if (!why.empty()) return;
            std::vector<disc_fixture_file> extra;
            for (u32 i = 0; i < EXTRA_FILES; i++) {
                char name[32];
                std::snprintf(name, sizeof name, "EXTRA/D%02u/F%03u.BIN", i % 12, i);
                extra.push_back({name, kind == PACKED
                                           ? bench::packable_bytes(extra_size(i), 500 + i)
                                           : disc_fixture_bytes(extra_size(i), 500 + i)});
                if (kind == PLAIN) files++, file_bytes += extra_size(i);
            }
            std::filesystem::remove_all(folder + "/EXTRA", ec);
            if (!disc_fixture_write_tree(folder, extra)) {
                why = "cannot write the disc's files";
                return;
            }
            if (kind == PLAIN) {
                image[PLAIN] = make(folder, "plain.chd", "none");
                image[COMPRESSED] = make(folder, "compressed.chd", "");
            } else {
                image[PACKED] = make(folder, "packed.chd", "");
            }
        }
        std::filesystem::remove_all(folder, ec);
        for (int k = 0; k < 3; k++) image_bytes[k] = std::filesystem::file_size(image[k], ec);
    }

    std::string make(const std::string &folder, const char *name, const char *codec) {
        if (!why.empty()) return "";
        std::vector<std::string> args = {"--iso-opt=-d"};
        if (codec[0]) args.insert(args.end(), {"--codec", codec});
        std::string out =
            disc_fixture_run(BV_SOURCE_DIR "/tools/mkdisc", dir.file(name), folder, args, &why);
        return out;
    }
};

Discs &discs() {
    static Discs d;
    return d;
}

// One start-up: the program from its start to its first frame drawn; its wall time, or -1 when
// it failed (the reason in *why).
double start_up(const std::string &image, int threads, std::string *why,
                const std::string &program = build_dir() + "/brisvane") {
    scratch_dir home("bench-startup");
    std::vector<std::string> args = {"--headless", "--mute", "--frames=2", "--disc=" + image,
                                     "--savedir=saves"};
    if (threads) args.push_back("--threads=" + std::to_string(threads));
    const auto t0 = bench::clock_type::now();
    subprocess_result r =
        subprocess_run(program, args,
                       {"PATH=/usr/bin:/bin", "HOME=" + home.path, "SDL_VIDEODRIVER=dummy",
                        "SDL_AUDIODRIVER=dummy", "BV_TEST_MESSAGE_BOX=none"},
                       home.path, 120000);
    const double t = bench::seconds_since(t0);
    if (r.status != 0 || r.timed_out) {
        *why = "the program failed: " + r.err;
        return -1;
    }
    if (r.err.find("the stage program is BONUS/SSTASK.BIN") == std::string::npos) {
        *why = "the start-up did not find the stage program: " + r.err;
        return -1;
    }
    return t;
}

// The reference: the image file read whole into memory, a mebibyte a read.
double read_whole(const std::string &image) {
    static std::vector<char> buf(1u << 20);
    const auto t0 = bench::clock_type::now();
    std::FILE *f = std::fopen(image.c_str(), "rb");
    if (!f) return -1;
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) benchmark::DoNotOptimize(buf);
    std::fclose(f);
    return bench::seconds_since(t0);
}

void startup(benchmark::State &state, int kind, int reps) {
    Discs &d = discs();
    if (!d.why.empty()) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    const std::string &image = d.image[kind];
    double ours = 1e30, one = 1e30, ref = 1e30, small = 1e30, base = 1e30;
    std::string why;
    const char *baseline = std::getenv("BV_STARTUP_BASELINE");
    for (auto _ : state) {
        for (int rep = 0; rep < reps; rep++) {
            ref = std::min(ref, read_whole(image));
            const double a = start_up(image, 0, &why);
            const double b = start_up(image, 1, &why);
            const double c = start_up(d.small, 0, &why);
            if (a < 0 || b < 0 || c < 0) {
                state.SkipWithError(why.c_str());
                return;
            }
            if (baseline && baseline[0]) {
                const double x = start_up(image, 0, &why, baseline);
                if (x < 0) {
                    state.SkipWithError(why.c_str());
                    return;
                }
                base = std::min(base, x);
            }
            ours = std::min(ours, a);
            one = std::min(one, b);
            small = std::min(small, c);
        }
    }
    state.counters["seconds"] = ours;
    state.counters["seconds_one"] = one;
    state.counters["small_seconds"] = small;
    state.counters["read_seconds"] = ref;
    state.counters["speed_ratio"] = ref / ours;
    if (baseline && baseline[0]) {
        state.counters["seconds_baseline"] = base;
        state.counters["speed_ratio_baseline"] = base / ours;
    }
    state.counters["image_mb"] = double(d.image_bytes[kind]) / 1e6;
    state.counters["files"] = d.files;
    state.counters["files_mb"] = double(d.file_bytes) / 1e6;
}

void BM_StartupPlain(benchmark::State &state) {
    startup(state, PLAIN, 5);
}
void BM_StartupCompressed(benchmark::State &state) {
    startup(state, COMPRESSED, 5);
}
void BM_StartupPacked(benchmark::State &state) {
    startup(state, PACKED, 2);
}

BENCHMARK(BM_StartupPlain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupCompressed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupPacked)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
