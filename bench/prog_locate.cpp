// The start-up search for the console programs on a disc of full size: 600 MB, of which 300
// candidate files of 64 KiB to 2 MiB (random bytes, and the game program file that
// tools/mkgamedisc makes among them) and the rest in larger files that are no candidates. Ours:
// start-up's one search for both programs (ss_programs_find: the game program, and the stage
// program, which is not on this disc, so every candidate is tried for both). The references,
// measured in the same run: reading every candidate file once, whole, with one read each
// ("speed_ratio"); reading and decoding every candidate once the way the search does, in the
// same pieces behind the disc's read-ahead threads ("speed_ratio_decode", ours over it is the
// search's own cost); and the two searches one after the other, each reading every candidate
// ("speed_ratio_two": their time over ours).
//
// BM_ProgramSearchPacked does the same on a disc of the 300 candidates alone whose bytes pack
// as a game's data does (runs that repeat earlier bytes, small tables, text), stored as LZMA
// hunks: there the search's time is mostly the hunks' decoding. Its "seconds_serial" is ours
// with the option "threads" at 1 (no hunk decoded ahead).
//
// Counters: "seconds" (ours), "decode_seconds", "two_seconds", the ratios above and
// "candidate_mb" (the bytes each reads).
#include "bench/bench_disc.h"
#include "bench/bench_util.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "disc/prog_locate.h"
#include "game/program/program_restore.h"
#include "host/mem.h"
#include "host/options.h"
#include "special/special.h"
#include "special/ss_image.h"
#include "tests/support/chd_writer.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/gamedisc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr u64 DISC_BYTES = 600ull * 1000 * 1000;
constexpr u32 CANDIDATES = 300;
constexpr u32 BIG_FILE = 40u * 1024 * 1024; // the files that are no candidates, at most
constexpr u32 PROGRAM_AT = CANDIDATES / 2;  // the candidate that is the game program file

u32 candidate_size(u32 i) {
    const u32 h = (i + 1) * 2654435761u;
    return DISC_PROG_MIN_SIZE + h % (DISC_PROG_MAX_SIZE - DISC_PROG_MIN_SIZE + 1);
}

struct Disc {
    chdt_tmpdir dir;
    std::string chd, why;
    u64 candidate_bytes = 0;
    int ok = 0;

    // packed: the candidates alone, of packable bytes, as LZMA hunks; else stored, with the big
    // files that fill the disc.
    explicit Disc(bool packed) {
        if (!disc_fixture_have_tools()) {
            why = "genisoimage, sox or chdman missing";
            return;
        }
        // The disc maker takes the act writer from beside its cache folder: the one this build
        // made, beside the benchmarks' folder.
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        std::filesystem::create_symlink(self.parent_path().parent_path() / "mkgameacts",
                                        dir.file("mkgameacts"), ec);
        const std::string program =
            gamedisc_file_in(BV_SOURCE_DIR, dir.file("made"), "GAMEPROG.BIN");
        if (program.empty()) {
            why = "tools/mkgamedisc made no program file";
            return;
        }
        const std::string src = dir.file("src");
        u64 total = 0;
        for (u32 i = 0; i < CANDIDATES; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "D%02u/F%03u.BIN", i % 12, i);
            const std::string bytes = i == PROGRAM_AT ? program
                                      : packed ? bench::packable_bytes(candidate_size(i), 100 + i)
                                               : disc_fixture_bytes(candidate_size(i), 100 + i);
            if (!disc_fixture_write_tree(src, {{name, bytes}})) {
                why = "cannot write the disc's files";
                return;
            }
            total += bytes.size();
            candidate_bytes += bytes.size();
        }
        for (u32 k = 0; !packed && total < DISC_BYTES; k++) {
            const u64 n = DISC_BYTES - total < BIG_FILE ? DISC_BYTES - total : BIG_FILE;
            if (n <= DISC_PROG_MAX_SIZE) break;
            char name[32];
            std::snprintf(name, sizeof name, "MOVIES/M%02u.BIN", k);
            if (!disc_fixture_write_tree(src, {{name, disc_fixture_bytes(size_t(n), 7000 + k)}})) {
                why = "cannot write the disc's files";
                return;
            }
            total += n;
        }
        chd = disc_fixture_run(BV_SOURCE_DIR "/tools/mkdisc", dir.file("disc.chd"), src,
                               {"--codec", packed ? "cdlz" : "none"}, &why);
        if (chd.empty()) return;
        // The image holds the disc now; the files are not needed any more.
        std::filesystem::remove_all(src, ec);
        ok = disc_open(chd.c_str()) == 1;
        if (!ok) why = "the disc did not open";
    }
    ~Disc() { disc_close(); }
};

// The reference: every candidate file of the tree (the root and three folders down, as the
// search walks it), each read whole with one read.
struct ref_walk {
    std::vector<u8> buf;
    u64 bytes = 0;
};

// Calls each(w, sector, size) for every candidate file below path, as the search walks the
// tree (the root and three folders down, files of a candidate's size).
void ref_walk_dir(ref_walk *w, const std::string &path, u32 depth,
                  void (*each)(ref_walk *, u32, u32)) {
    struct entry {
        std::string name;
        u32 sector, size;
        int is_dir;
    };
    std::vector<entry> kids;
    disc_list_dir(
        path.c_str(),
        [](const char *name, u32 sector, u32 size, int is_dir, void *user) {
            static_cast<std::vector<entry> *>(user)->push_back({name, sector, size, is_dir});
        },
        &kids);
    for (const entry &e : kids) {
        if (e.is_dir) {
            if (depth < DISC_PROG_MAX_DEPTH) ref_walk_dir(w, path + "/" + e.name, depth + 1, each);
            continue;
        }
        if (e.size < DISC_PROG_MIN_SIZE || e.size > DISC_PROG_MAX_SIZE) continue;
        each(w, e.sector, e.size);
        benchmark::DoNotOptimize(w->buf.data());
        w->bytes += e.size;
    }
}

// The reference: each candidate read whole with one read.
void ref_read_file(ref_walk *w, u32 sector, u32 size) {
    disc_read_sectors(sector, (size + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES, w->buf.data());
}

// The second reference: each candidate read as the search reads it, in its pieces behind the
// read-ahead threads, and nothing looked for.
void ref_decode_file(ref_walk *w, u32 sector, u32 size) {
    const u32 sectors = (size + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES;
    disc_read_ahead(sector, sectors);
    for (u32 at = 0; at < sectors; at += DISC_PROG_READ_SECTORS) {
        const u32 n = sectors - at < DISC_PROG_READ_SECTORS ? sectors - at : DISC_PROG_READ_SECTORS;
        disc_read_sectors(sector + at, n, w->buf.data() + size_t(at) * DISC_SECTOR_BYTES);
    }
}

void search(benchmark::State &state, Disc &d, bool serial_too) {
    if (!d.ok) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    mem_init();
    ref_walk w, wd;
    w.buf.resize(DISC_PROG_MAX_SIZE + DISC_SECTOR_BYTES);
    wd.buf.resize(DISC_PROG_MAX_SIZE + DISC_SECTOR_BYTES);
    double t_ours = 1e30, t_ref = 1e30, t_decode = 1e30, t_two = 1e30, t_serial = 1e30;
    int found = 1;
    u64 our_bytes = 0, two_bytes = 0;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; rep++) {
            auto t0 = bench::clock_type::now();
            w.bytes = 0;
            ref_walk_dir(&w, "", 0, ref_read_file);
            t_ref = std::min(t_ref, bench::seconds_since(t0));

            t0 = bench::clock_type::now();
            wd.bytes = 0;
            ref_walk_dir(&wd, "", 0, ref_decode_file);
            disc_read_ahead_stop();
            t_decode = std::min(t_decode, bench::seconds_since(t0));

            ss_image_set_for_test(nullptr, 0);
            disc_prog_reset_counts();
            t0 = bench::clock_type::now();
            found &= ss_programs_find();
            t_ours = std::min(t_ours, bench::seconds_since(t0));
            our_bytes = disc_prog_bytes_read();

            // The two searches of old: the game program's at start-up, the stage program's at
            // the first special stage.
            ss_image_set_for_test(nullptr, 0);
            disc_prog_reset_counts();
            t0 = bench::clock_type::now();
            found &= init_data_find_game();
            ss_image_find();
            t_two = std::min(t_two, bench::seconds_since(t0));
            two_bytes = disc_prog_bytes_read();

            if (!serial_too) continue;
            static char arg0[] = "bench", arg1[] = "--threads=1";
            static char *argv[] = {arg0, arg1, nullptr};
            options_set_args(2, argv);
            ss_image_set_for_test(nullptr, 0);
            t0 = bench::clock_type::now();
            found &= ss_programs_find();
            t_serial = std::min(t_serial, bench::seconds_since(t0));
            options_set_args(0, nullptr);
        }
    }
    if (!found) state.SkipWithError("the game program was not found");
    if (our_bytes != w.bytes || two_bytes != 2 * w.bytes || wd.bytes != w.bytes ||
        w.bytes != d.candidate_bytes)
        state.SkipWithError("the searches and the references read different bytes");
    state.counters["seconds"] = t_ours;
    state.counters["speed_ratio"] = t_ref / t_ours;
    state.counters["decode_seconds"] = t_decode;
    state.counters["speed_ratio_decode"] = t_decode / t_ours;
    state.counters["two_seconds"] = t_two;
    state.counters["speed_ratio_two"] = t_two / t_ours;
    state.counters["candidate_mb"] = double(w.bytes) / 1e6;
    if (serial_too) {
        state.counters["seconds_serial"] = t_serial;
        state.counters["speed_ratio_serial"] = t_ref / t_serial;
    }
}

void BM_ProgramSearch(benchmark::State &state) {
    static Disc d(false);
    search(state, d, false);
}

void BM_ProgramSearchPacked(benchmark::State &state) {
    static Disc d(true);
    search(state, d, true);
}

BENCHMARK(BM_ProgramSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramSearchPacked)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
