// Making the widescreen margins of each maker once (title sky kind, menu scene kind, island map
// with its stroke coverage, results sheet, loading-picture sky of the darker set) for a
// synthetic picture and a synthetic plan of the stored plans' size, against one displayed
// console frame (16.68 ms). "speed_ratio_<maker>" is the frame's time over the making's: at
// 1 or above the making costs no more than one frame.
#include "port/port.h"
#include "port/wide_local.h"

#include "host/log.h"
#include "host/mem.h"

#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Times five margin makers on made-up input. Each benchmark calls setup(), builds a plan of two
// sides, writes a picture to the emulated video memory and hands the plan to the maker through its
// test hook; three of them also register the picture's hash. The timed body then resets the maker,
// writes a sprite command list that points at the picture and asks for the view. Afterwards the
// hooks are cleared, since the memory, the hooks, s_view and s_file are shared by the whole run.
constexpr double FRAME_SECONDS = 16.68e-3;

int s_view;
void bench_view(int on) {
    s_view = on;
}
// The extra width follows the last bench_view call: 54 while the view is on, otherwise 0.
int bench_extra(void) {
    return s_view ? 54 : 0;
}
int bench_black(void) {
    return 0;
}
u32 bench_frames(void) {
    return 0;
}
std::vector<u8> s_file; // the paper or the sky, by the call
// Ignores the name and serves s_file, cutting a read off at the end: 200 bytes asked at offset 900
// of a 1000-byte file return 100. An offset at or past the end returns 0 and leaves dst untouched.
u32 bench_read(const char *, u32 offset, void *dst, u32 len) {
    if (offset >= s_file.size()) return 0;
    const u32 n = std::min<u32>(len, static_cast<u32>(s_file.size()) - offset);
    std::memcpy(dst, s_file.data() + offset, n);
    return n;
}

// Packs five bits a channel with red lowest and the top bit set: rgb(4, 8, 20), the first dot of
// put_picture, is 0xD104. A channel above 31 would wrap round.
u16 rgb(int r, int g, int b) {
    return static_cast<u16>(0x8000 | (b & 31) << 10 | (g & 31) << 5 | (r & 31));
}

// Blue peaks at 20 + 11 = 31, the largest value that rgb() keeps whole.
void put_picture(u32 off) {
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++)
            mem_w16(MEM_SPE_VRAM + off + 2 * (y * WIDE_W + x),
                    rgb(4 + y / 16 + (x * 7 + y) % 3, 8 + y / 12 + (x / 40) % 3,
                        20 + (y + x / 32) % 12));
}

// Clears n commands and makes the last one the picture, so n must be at least 1. The source is
// stored in units of 8 bytes (0x2B000 becomes 0x5600), so off has to be a multiple of 8 below
// 0x80000 to fit 16 bits.
void list_with_picture(u32 n, u32 off) {
    for (u32 k = 0; k < n; k++) mem_fill(GT_spe_cmd_list.addr + 32 * k, 0, 32);
    const u32 a = GT_spe_cmd_list.addr + 32 * (n - 1);
    mem_w16(a + WIDE_CMD_PMOD, WIDE_PMOD);
    mem_w16(a + WIDE_CMD_SRCA, static_cast<u16>(off / 8));
    mem_w16(a + WIDE_CMD_SIZE, WIDE_SIZE_320);
    mem_w32(GV_spe_cmd_count.addr, n);
}

// A plan side of `count` entries over a grid of `width` columns, about six runs a row.
struct side_data {
    // Flat arrays: an entry takes as many values here as make_side's words argument says, an edge
    // takes two and a stroke four.
    std::vector<s16> shifts;
    std::vector<u16> runs;
    std::vector<u16> edges;
    std::vector<s16> strokes;
};
// A plan side of `count` entries over a grid of `width` columns with about `runs` runs, as
// many as the stored plan of that side has.
void make_side(side_data *d, int width, int count, int words, int first_source, int kind,
               int runs) {
    for (int n = 0; n < count; n++) {
        const s16 flags = static_cast<s16>(kind == 1 ? (n % 3 == 0   ? 4
                                                        : n % 3 == 1 ? 8
                                                                     : 0)
                                                     : (n & 1));
        // Only the first `words` of these four values are kept, so the flags and the second value
        // are there for every maker used here.
        const s16 e[4] = {flags, static_cast<s16>(120 + (n * 37) % 120), 0,
                          static_cast<s16>(n % 3)};
        d->shifts.insert(d->shifts.end(), e, e + words);
    }
    // With 224 rows, 1145 runs give 5 a row. Over 56 columns even is then 11, and row 0 gets
    // lengths 9, 10, 11, 12 and, as its last run, the remaining 14.
    const int per_row = std::max(1, runs / WIDE_H);
    for (int r = 0; r < WIDE_H; r++) {
        int c = 0;
        for (int k = 0; c < width; k++) {
            const int even = width / per_row;
            // The cap at 64 lets len - 1 fit the low six bits of a run, and width - c keeps a run
            // from passing the end of its row.
            const int len =
                std::min({width - c, 64, k + 1 == per_row ? width - c : even - 2 + (r + k) % 5});
            // The source changes with every eighth row and stays between first_source and
            // first_source + count - 1. Source 1 with length 9 packs to 1 << 6 | 8 = 72.
            const int src = first_source + (r / 8 * 5 + k * 7) % count;
            d->runs.push_back(static_cast<u16>(src << 6 | (len - 1)));
            c += len;
        }
    }
}

// The result points into d's vectors, so d must outlive it and must not grow afterwards; extra
// edges and strokes are therefore added before this call.
wide_side side_of(const side_data &d, int count) {
    return {d.shifts.data(),  static_cast<u32>(count),
            d.runs.data(),    static_cast<u32>(d.runs.size()),
            d.edges.data(),   static_cast<u32>(d.edges.size() / 2),
            d.strokes.data(), static_cast<u32>(d.strokes.size() / 4)};
}

void setup(void) {
    static int done;
    if (done) return;
    done = 1;
    mem_init();
    const wide_services s = {bench_view, bench_extra, bench_black, bench_frames, bench_read};
    wide_set_services_for_test(&s);
    wide_set_planning_for_test(0); // the carried plans' making alone
}

// Turns seconds into the counters: a making of 8.34 ms gives a ratio of 2. The counters are
// assigned, not summed, so a later call replaces the earlier figures.
double report(benchmark::State &state, double t) {
    state.counters["ms_per_make"] = t * 1e3;
    state.counters["speed_ratio"] = FRAME_SECONDS / t;
    return t;
}

void BM_TitleSky(benchmark::State &state) {
    setup();
    static side_data sd[2];
    for (int s = 0; s < 2; s++) make_side(&sd[s], 56, 220, 3, 1, 0, s ? 1083 : 1145);
    const wide_plan plan = {"bench", 0, 0, {side_of(sd[0], 220), side_of(sd[1], 220)}};
    // The plan is a local variable, so the hook is cleared again before the function returns.
    tw_set_plans_for_test(&plan, 1, nullptr);
    put_picture(0x2B000);
    for (auto _ : state)
        report(state, bench::best_cpu(
                          [] {
                              tw_reset_for_test();
                              list_with_picture(2, 0x2B000);
                              // Both requests lie inside the timed body, so the figure covers the
                              // pair.
                              tw_title_view(1);
                              tw_title_view(1);
                          },
                          3));
    tw_set_plans_for_test(nullptr, 0, nullptr);
}

void BM_MenuScene(benchmark::State &state) {
    setup();
    static side_data sd[2];
    for (int s = 0; s < 2; s++) {
        make_side(&sd[s], 56, 170, 4, 1, 1, s ? 1294 : 882);
        // The first word holds k % 224 in its high byte and 40, 44, 48 or 52 in its low byte; the
        // second holds a source from 1 to 170 above four low bits. For k = 225 they are 0x012C and
        // 56 << 4 | 10 = 906.
        for (int k = 0; k < 700; k++)
            sd[s].edges.insert(sd[s].edges.end(),
                               {static_cast<u16>((k % 224) << 8 | (40 + k / 224 * 4)),
                                static_cast<u16>((1 + k % 170) << 4 | 10)});
    }
    const wide_plan plan = {"bench", 0, 0, {side_of(sd[0], 170), side_of(sd[1], 170)}};
    tw_set_plans_for_test(nullptr, 0, &plan);
    put_picture(0x8000);
    for (auto _ : state)
        report(state, bench::best_cpu(
                          [] {
                              tw_reset_for_test();
                              list_with_picture(2, 0x8000);
                              tw_menu_view(1);
                          },
                          3));
    tw_set_plans_for_test(nullptr, 0, nullptr);
}

void BM_IslandSea(benchmark::State &state) {
    setup();
    static side_data sd[2];
    for (int s = 0; s < 2; s++) {
        make_side(&sd[s], 64, 420, 3, 1, 0, s ? 1970 : 2018);
        for (int k = 0; k < 9; k++)
            sd[s].strokes.insert(sd[s].strokes.end(), {-944, static_cast<s16>(300 + 350 * k), 176,
                                                       static_cast<s16>(100 + 370 * k)});
    }
    const wide_plan plan = {"bench", 0, 0, {side_of(sd[0], 420), side_of(sd[1], 420)}};
    iw_set_plan_for_test(&plan);
    put_picture(0x4E000);
    std::vector<u16> pic(WIDE_W * WIDE_H);
    // The dots are read back from video memory and hashed, so the registered hash describes what
    // was really stored there.
    wide_read_picture(0x4E000, pic.data());
    static wide_picture known[1];
    known[0] = {"ISLAND1.PIC", wide_fnv_dots(WIDE_FNV_BASIS, pic.data(), pic.size()), 0};
    iw_set_pictures_for_test(known, 1);
    for (auto _ : state)
        report(state, bench::best_cpu(
                          [] {
                              iw_reset_for_test(); // the coverage is made again as well
                              list_with_picture(3, 0x4E000);
                              iw_island_view(1);
                          },
                          3));
    iw_set_plan_for_test(nullptr);
    iw_set_pictures_for_test(nullptr, 0);
}

void BM_ResultsPaper(benchmark::State &state) {
    setup();
    static side_data sd[2];
    for (int s = 0; s < 2; s++) {
        make_side(&sd[s], 64, 60, 2, 2, 0, s ? 874 : 833);
        // Entries are two words long here, so this zeroes the second word of each and leaves the
        // flags.
        for (size_t k = 0; k < sd[s].shifts.size(); k += 2) sd[s].shifts[k + 1] = 0;
    }
    static wide_plan plans[2];
    plans[0] = plans[1] = {"bench", 0, 125, {side_of(sd[0], 60), side_of(sd[1], 60)}};
    rw_set_plans_for_test(plans);
    for (u32 i = 0; i < WIDE_W * WIDE_H; i++)
        mem_w8(MEM_SPE_VRAM + 0x40000 + i, static_cast<u8>(i % 251));
    // Hashes the first 8 bytes of every row, then the last 8 (312 + 8 = 320). The hash depends on
    // this order: the whole left edge comes before the right one.
    u32 h = WIDE_FNV_BASIS;
    for (int side = 0; side < 2; side++)
        for (int r = 0; r < WIDE_H; r++) {
            u8 b[8];
            mem_read(b, MEM_SPE_VRAM + 0x40000 + r * WIDE_W + (side ? 312 : 0), 8);
            h = wide_fnv(h, b, 8);
        }
    static wide_picture known[1];
    known[0] = {"bench", h, 0};
    rw_set_pictures_for_test(known, 1);
    for (auto _ : state)
        report(state, bench::best_cpu(
                          [] {
                              rw_reset_for_test();
                              // One byte a dot, valued 120 to 128, which bench_read then serves as
                              // the file.
                              s_file.assign(WIDE_W * WIDE_H, 0);
                              for (size_t i = 0; i < s_file.size(); i++)
                                  s_file[i] = static_cast<u8>(120 + i % 9);
                              list_with_picture(6, 0x40000);
                              rw_results_view(1);
                          },
                          5));
    rw_set_plans_for_test(nullptr);
    rw_set_pictures_for_test(nullptr, 0);
}

void BM_SkyDarkerSet(benchmark::State &state) {
    setup();
    static side_data sd[2];
    for (int s = 0; s < 2; s++) make_side(&sd[s], 56, 60, 3, 1, 0, s ? 823 : 612);
    static const wide_plan plan = {"bench", 0, 0, {side_of(sd[0], 60), side_of(sd[1], 60)}};
    static const u32 hashes[2] = {0, 0};
    sw_set_plan_for_test(&plan, hashes);
    put_picture(0x8000);
    // Static because the timed lambda captures nothing and still copies it to s_file; the file
    // thus holds the same bytes as the picture in video memory.
    static std::vector<u8> sky(WIDE_W * WIDE_H * 2);
    mem_read(sky.data(), MEM_SPE_VRAM + 0x8000, static_cast<u32>(sky.size()));
    u32 h = WIDE_FNV_BASIS;
    // Rows are 640 bytes long here, so 16 bytes at 0 and at 624 are the outer 8 dots on either
    // side.
    for (int side = 0; side < 2; side++)
        for (int r = 0; r < WIDE_H; r++) h = wide_fnv(h, &sky[r * 640 + (side ? 624 : 0)], 16);
    static wide_picture known[1];
    known[0] = {"THEEND.PIC", h, 1};
    sw_set_pictures_for_test(known, 1);
    for (auto _ : state)
        report(state, bench::best_cpu(
                          [] {
                              sw_reset_for_test();
                              s_file = sky;
                              list_with_picture(3, 0x8000);
                              sw_sky_view(1);
                          },
                          3));
    sw_set_plan_for_test(nullptr, nullptr);
    sw_set_pictures_for_test(nullptr, 0);
}

// One iteration is enough, as the repeat count goes to bench::best_cpu instead.
BENCHMARK(BM_TitleSky)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuScene)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IslandSea)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsPaper)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkyDarkerSet)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
