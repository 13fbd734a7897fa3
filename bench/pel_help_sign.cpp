// The help sign's lettering job on the tests' synthetic sheets: the board relaxation against
// a plain whole-canvas loop timed in the same run, and the worst single step of 8 units run
// ahead of the menu against a 60 Hz frame.
// Counters: "ratio_vs_plain" (our 300 iterations' time over the plain loop's; target at most
// 1.5), "speed_ratio" (its inverse) and "worst_step_of_frame" (the longest step of 8 over
// 1/60 s, each step's best of five runs; target at most 0.05).
#include "bench/bench_util.h"
#include "pelmora/pel_front_local.h"
#include "tests/support/pel_help_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int W = PEL_HELP_W;
constexpr int H = PEL_HELP_H;

// A board-like case: the inside of a sign with a word's worth of hidden dots.
struct relax_case {
    u8 inside[H][W], hidden[H][W];
    double rgb[H][W][3];
};

void make_case(relax_case *c) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            c->inside[y][x] = x >= 8 && x < 104 && y >= 12 && y < 36;
            c->hidden[y][x] = c->inside[y][x] && x >= 30 && x < 95 && y >= 13 && y < 35 &&
                              (x / 3 + y / 4) % 3 != 0;
            for (int k = 0; k < 3; k++)
                c->rgb[y][x][k] = c->inside[y][x] ? (x * 7 + y * 3 + k * 11) % 256 : 0;
        }
}

// The plain loop: every dot of the canvas each iteration, neighbours left, right, up, down.
void plain(const relax_case &c, double (*buf)[H][W][3]) {
    std::memcpy(buf[0], c.rgb, sizeof c.rgb);
    std::memcpy(buf[1], c.rgb, sizeof c.rgb);
    for (int it = 0; it < 300; it++) {
        const auto &src = buf[it & 1];
        auto &dst = buf[(it + 1) & 1];
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (!c.inside[y][x] || !c.hidden[y][x]) continue;
                const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                double sum[3] = {0, 0, 0};
                int n = 0;
                for (int d = 0; d < 4; d++) {
                    if (nx[d] < 0 || nx[d] >= W || ny[d] < 0 || ny[d] >= H) continue;
                    if (!c.inside[ny[d]][nx[d]]) continue;
                    for (int k = 0; k < 3; k++) sum[k] += src[ny[d]][nx[d]][k];
                    n++;
                }
                for (int k = 0; k < 3; k++) dst[y][x][k] = n ? sum[k] / n : 0.0;
            }
    }
    benchmark::DoNotOptimize(buf);
}

void BM_HelpRelaxation(benchmark::State &state) {
    auto c = std::make_unique<relax_case>();
    make_case(c.get());
    std::vector<double> work(size_t(H) * W * 3);
    auto buf = std::make_unique<double[][H][W][3]>(2);
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair(
            [&] {
                std::memcpy(work.data(), c->rgb, sizeof c->rgb);
                pel_help_relax_for_test(&c->inside[0][0], &c->hidden[0][0], work.data());
                benchmark::DoNotOptimize(work.data());
            },
            [&] { plain(*c, buf.get()); }, &ours, &ref, 3, 7);
    state.counters["ms_ours"] = ours * 1e3;
    state.counters["ratio_vs_plain"] = ours / ref;
    state.counters["speed_ratio"] = ref / ours;
}

void BM_HelpWorstStep(benchmark::State &state) {
    auto s = std::make_unique<pel_help_set>();
    pel_help_kit_set(s.get());
    std::vector<uint8_t> sh[3];
    for (int p = 0; p < 3; p++) sh[p] = pel_help_kit_sheet(*s, p);
    // Each step's best time over five whole runs (so that a step that once loses the
    // processor to the machine's other work does not count), then the worst of the steps.
    std::vector<double> step;
    for (auto _ : state)
        for (int run = 0; run < 5; run++) {
            pel_menu_help_ahead(sh[2].data(), uint32_t(sh[2].size()), sh[0].data(), sh[1].data(),
                                s->palette);
            for (size_t k = 0;; k++) {
                const auto t0 = bench::clock_type::now();
                const int done = pel_menu_help_ahead_step(8);
                const double t = bench::seconds_since(t0);
                if (k >= step.size()) step.push_back(t);
                if (t < step[k]) step[k] = t;
                if (done) break;
            }
            std::vector<uint8_t> c = sh[2];
            pel_menu_help_sign(c.data(), uint32_t(c.size()), sh[0].data(), sh[1].data(),
                               s->palette);
        }
    double worst = 0;
    for (double t : step) worst = std::max(worst, t);
    state.counters["us_worst_step"] = worst * 1e6;
    state.counters["worst_step_of_frame"] = worst / (1.0 / 60.0);
}

} // namespace

BENCHMARK(BM_HelpRelaxation)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpWorstStep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
