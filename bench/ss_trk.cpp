// The special stage's tracked store and copy-on-write sessions against plain forms measured
// in the same run.
//
// Stores: a pass writes 16,384 words of a 64 KiB area of the stage image in shuffled order,
// tracked (mode 1, or inside a session whose chunks are saved already) against mem_w32 on the
// same pattern. Mirrors: 300 chunks written, then one mirror update (past the stage's whole
// comparisons), and one session that loads those chunks from the mirror and undoes itself,
// each against a memcpy of the whole 1,381,152-byte state. "speed_ratio" is our speed over
// the reference's (the reference's time over ours): above 1 is faster.
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "special/ss_frames.h"
#include "special/ss_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr u32 WORDS = 16384;
constexpr u32 AREA = 0x06060000u; // inside the stage image
constexpr u32 CHUNKS_WRITTEN = 300;

struct Fixture {
    std::vector<u32> offsets = std::vector<u32>(WORDS);
    std::vector<u32> chunks; // 300 distinct state chunks, spread over the image and the chips
    bench::page_pair whole = bench::page_pair(SS_TRK_BYTES);
    Fixture() {
        mem_init();
        std::mt19937 rng(99);
        for (u32 i = 0; i < WORDS; i++) offsets[i] = i;
        std::shuffle(offsets.begin(), offsets.end(), rng);
        std::vector<u32> all(SS_TRK_CHUNKS);
        for (u32 c = 0; c < SS_TRK_CHUNKS; c++) all[c] = c;
        std::shuffle(all.begin(), all.end(), rng);
        chunks.assign(all.begin(), all.begin() + CHUNKS_WRITTEN);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

__attribute__((noinline)) void plain_stores(const u32 *off, u32 v) {
    for (u32 i = 0; i < WORDS; i++) mem_w32(AREA + off[i] * 4, v + i);
}
__attribute__((noinline)) void tracked_stores(const u32 *off, u32 v) {
    for (u32 i = 0; i < WORDS; i++) ss_w32(AREA + off[i] * 4, v + i);
}

void ref_whole_copy(void) {
    Fixture &f = fixture();
    f.whole.copy();
}

// One word into each of the chosen chunks, tracked.
void write_chunks(u32 v) {
    const ss_chunk *ck = ss_trk_chunks();
    for (u32 c : fixture().chunks) ss_w32(ck[c].addr + (ck[c].len - 4), v + c);
}

// A stage start in tracking mode with a mirror past its whole comparisons.
ss_mirror *fresh_stage(void) {
    fixture();
    ss_frames_begin();
    ss_trk_set_mode(1);
    ss_mirror *m = ss_frames_mirror(0);
    for (int i = 0; i < 9; i++) ss_mirror_sync(m);
    return m;
}

void BM_TrackedStoreTracking(benchmark::State &state) {
    Fixture &f = fixture();
    ss_frames_begin();
    ss_trk_set_mode(1);
    double t_ours = 0, t_ref = 1;
    u32 k = 0;
    for (auto _ : state)
        bench::best_pair(
            [&] {
                ss_bump();
                tracked_stores(f.offsets.data(), k++);
            },
            [&] {
                memw_bump();
                plain_stores(f.offsets.data(), k++);
            },
            &t_ours, &t_ref, 20, 15);
    ss_frames_end();
    state.counters["ns_per_store"] = t_ours * 1e9 / WORDS;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

void BM_TrackedStoreSessionSaved(benchmark::State &state) {
    Fixture &f = fixture();
    ss_frames_begin();
    ss_trk_set_mode(1);
    ss_session_begin();
    tracked_stores(f.offsets.data(), 0); // every chunk of the area saved
    double t_ours = 0, t_ref = 1;
    u32 k = 0;
    for (auto _ : state)
        bench::best_pair([&] { tracked_stores(f.offsets.data(), k++); },
                         [&] { plain_stores(f.offsets.data(), k++); }, &t_ours, &t_ref, 20, 15);
    ss_session_end();
    ss_frames_end();
    state.counters["ns_per_store"] = t_ours * 1e9 / WORDS;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

// The best time of `work` against a whole copy, in alternating rounds; `prepare` runs before
// each call of `work`, untimed.
template <class P, class W>
void best_against_copy(P prepare, W work, double *t_ours, double *t_ref) {
    *t_ours = *t_ref = 1e30;
    for (int round = 0; round < 15; round++) {
        double ours = 0;
        for (int k = 0; k < 10; k++) {
            prepare();
            auto t0 = bench::clock_type::now();
            work();
            benchmark::ClobberMemory();
            ours += bench::seconds_since(t0);
        }
        auto t0 = bench::clock_type::now();
        for (int k = 0; k < 10; k++) {
            ref_whole_copy();
            benchmark::ClobberMemory();
        }
        *t_ref = std::min(*t_ref, bench::seconds_since(t0) / 10);
        *t_ours = std::min(*t_ours, ours / 10);
    }
}

void BM_MirrorSync300Chunks(benchmark::State &state) {
    ss_mirror *m = fresh_stage();
    double t_ours = 0, t_ref = 1;
    u32 k = 0;
    for (auto _ : state)
        best_against_copy([&] { write_chunks(k++); }, [&] { ss_mirror_sync(m); }, &t_ours, &t_ref);
    ss_frames_end();
    state.counters["us_per_update"] = t_ours * 1e6;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

void BM_SessionLoad300Chunks(benchmark::State &state) {
    ss_mirror *m = fresh_stage();
    write_chunks(7);
    double t_ours = 0, t_ref = 1;
    for (auto _ : state)
        best_against_copy([] {},
                          [&] {
                              // The chunks put back count as written, so every round loads
                              // the same set.
                              ss_session_begin();
                              ss_session_load(m);
                              ss_session_end();
                          },
                          &t_ours, &t_ref);
    ss_frames_end();
    state.counters["us_per_session"] = t_ours * 1e6;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

BENCHMARK(BM_TrackedStoreTracking)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackedStoreSessionSaved)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MirrorSync300Chunks)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionLoad300Chunks)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
