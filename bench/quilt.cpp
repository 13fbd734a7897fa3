// Growing the cards' 134 x 201 board from a 112 x 100 source with the save page's parameters:
// the vector lanes against the scalar 64-bit form measured in the same run, and the frames the
// ahead job needs when it may step for 4 ms a frame.
//
// Counters: "ms_per_board", "speed_ratio" (the scalar form's time per board over ours; above 1
// is faster), "ahead_frames" (frames of 4 ms to grow the board ahead) and "steps".
#include "bench/bench_util.h"
#include "port/quilt.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr s32 SRC_W = 112, SRC_H = 100, BOARD_W = 134, BOARD_H = 201;
constexpr u32 SEED = 0x4B4F5256u;

struct source {
    std::vector<u8> pixels = std::vector<u8>(size_t(SRC_W) * SRC_H);
    std::vector<u32> palette = std::vector<u32>(256);
    quilt_src src{};
    source() {
        u32 s = 12345;
        auto next = [&] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return s;
        };
        // A frame of its own colours and an inside of soft blobs with noise, as a board art.
        for (s32 y = 0; y < SRC_H; y++)
            for (s32 x = 0; x < SRC_W; x++) {
                const bool edge = x < 6 || x >= SRC_W - 6 || y < 7 || y >= SRC_H - 7;
                pixels[size_t(y * SRC_W + x)] =
                    edge ? u8(100 + (x + y) % 5)
                         : u8(1 + ((x / 6) * 5 + (y / 5) * 3 + next() % 4) % 40);
            }
        for (u32 i = 0; i < 256; i++) palette[i] = next() & 0xF8F8F8u;
        src = {pixels.data(), SRC_W, SRC_H, palette.data(), 6, 6, 7, 7, 32, 10, 15, 1};
    }
};

source &fixture() {
    static source s;
    return s;
}

__attribute__((noinline)) void grow(int scalar) {
    static std::vector<u8> board(size_t(BOARD_W) * BOARD_H);
    quilt_set_scalar_for_test(scalar);
    quilt_board(&fixture().src, board.data(), BOARD_W, BOARD_H, SEED);
    quilt_set_scalar_for_test(0);
    benchmark::DoNotOptimize(board.data());
}

// Frames of at most 4 ms of single steps (each frame stops once more than 3999 us have
// passed), as the title screens grow the board ahead.
void ahead(int *frames, long *steps) {
    quilt_job *j = quilt_job_begin(&fixture().src, BOARD_W, BOARD_H, SEED);
    *frames = 0;
    *steps = 0;
    if (!j) return;
    bool done = false;
    while (!done) {
        (*frames)++;
        const auto t0 = bench::clock_type::now();
        do {
            (*steps)++;
            if (quilt_job_step(j, 1)) {
                done = true;
                break;
            }
        } while (bench::seconds_since(t0) * 1e6 <= 3999.0);
    }
    quilt_job_free(j);
}

void BM_CardBoard(benchmark::State &state) {
    double ours = 0, ref = 0;
    for (auto _ : state) bench::best_pair([] { grow(0); }, [] { grow(1); }, &ours, &ref, 1, 5);
    int frames = 0;
    long steps = 0;
    ahead(&frames, &steps);
    state.counters["ms_per_board"] = ours * 1e3;
    state.counters["ms_per_board_scalar"] = ref * 1e3;
    state.counters["speed_ratio"] = ref / ours;
    state.counters["ahead_frames"] = frames;
    state.counters["steps"] = double(steps);
}

BENCHMARK(BM_CardBoard)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
