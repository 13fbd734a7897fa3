// Console image accessors against plain host-order array access, measured in the same run.
//
// Each benchmark walks the same shuffled list of word offsets inside a 64 KiB area, so the
// plain loop cannot be turned into a memset or vector store and both stay in cache. A pass
// stands for one frame: stores into chip memory start a new generation first, as the renderer
// does once a frame. The "ratio" counter is the time per access divided by the plain store's
// (or load's) time.
#include "host/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr u32 WORDS = 16384; // 64 KiB of 32-bit words

struct Fixture {
    std::vector<u32> offsets;
    std::vector<u32> host;
    Fixture() : offsets(WORDS), host(WORDS) {
        mem_init();
        std::mt19937 rng(1234);
        for (u32 i = 0; i < WORDS; i++) offsets[i] = i;
        std::shuffle(offsets.begin(), offsets.end(), rng);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

__attribute__((noinline)) void plain_store(u32 *host, const u32 *off, u32 v) {
    for (u32 i = 0; i < WORDS; i++) host[off[i]] = v + i;
}
__attribute__((noinline)) u32 plain_load(const u32 *host, const u32 *off) {
    u32 s = 0;
    for (u32 i = 0; i < WORDS; i++) s += host[off[i]];
    return s;
}
__attribute__((noinline)) void image_store(u32 base, const u32 *off, u32 v) {
    memw_bump();
    for (u32 i = 0; i < WORDS; i++) mem_w32(base + off[i] * 4, v + i);
}
__attribute__((noinline)) void image_store16(u32 base, const u32 *off, u32 v) {
    memw_bump();
    for (u32 i = 0; i < WORDS; i++) mem_w16(base + off[i] * 4 + 2, u16(v + i));
}
__attribute__((noinline)) void image_store8(u32 base, const u32 *off, u32 v) {
    memw_bump();
    for (u32 i = 0; i < WORDS; i++) mem_w8(base + off[i] * 4 + 3, u8(v + i));
}
__attribute__((noinline)) u32 image_load(u32 base, const u32 *off) {
    u32 s = 0;
    for (u32 i = 0; i < WORDS; i++) s += mem_r32(base + off[i] * 4);
    return s;
}
__attribute__((noinline)) void note_ranges(u32 base, const u32 *off) {
    memw_bump();
    for (u32 i = 0; i < WORDS; i++) memw_note_range(base + off[i] * 4, 64);
}

// Seconds per pass of ours and of the reference, timed in alternating batches so that both
// see the same machine load; the best batch of each counts.
template <class F, class G>
void best_pair(F ours, G ref, double *t_ours, double *t_ref) {
    using clock = std::chrono::steady_clock;
    *t_ours = *t_ref = 1e30;
    for (int rep = 0; rep < 15; rep++) {
        auto t0 = clock::now();
        for (int k = 0; k < 20; k++) ref(k);
        auto t1 = clock::now();
        for (int k = 0; k < 20; k++) ours(k);
        auto t2 = clock::now();
        *t_ref = std::min(*t_ref, std::chrono::duration<double>(t1 - t0).count() / 20);
        *t_ours = std::min(*t_ours, std::chrono::duration<double>(t2 - t1).count() / 20);
    }
}

void ref_store(int k) {
    Fixture &f = fixture();
    plain_store(f.host.data(), f.offsets.data(), u32(k));
    benchmark::ClobberMemory();
}
void ref_load(int) {
    Fixture &f = fixture();
    benchmark::DoNotOptimize(plain_load(f.host.data(), f.offsets.data()));
}

// Runs one variant under Google Benchmark and reports its time relative to the reference.
template <class F, class G>
void run(benchmark::State &state, F ours, G ref) {
    double t_ours = 0, t_ref = 1;
    for (auto _ : state) best_pair(ours, ref, &t_ours, &t_ref);
    state.counters["ns_per_access"] = t_ours * 1e9 / WORDS;
    state.counters["ratio"] = t_ours / t_ref;
}

const u32 *offs() { return fixture().offsets.data(); }

void BM_PlainStore(benchmark::State &state) { run(state, ref_store, ref_store); }
void BM_PlainLoad(benchmark::State &state) { run(state, ref_load, ref_load); }
void BM_StoreChipWindow32(benchmark::State &state) {
    run(state, [](int k) { image_store(MEM_BGE_VRAM, offs(), u32(k)); }, ref_store);
}
void BM_StoreChipWindow16(benchmark::State &state) {
    run(state, [](int k) { image_store16(MEM_SPE_VRAM, offs(), u32(k)); }, ref_store);
}
void BM_StoreChipWindow8(benchmark::State &state) {
    run(state, [](int k) { image_store8(MEM_CRAM - 0x8000, offs(), u32(k)); }, ref_store);
}
void BM_StoreWorkRam32(benchmark::State &state) {
    run(state, [](int k) { image_store(MEM_HWRAM, offs(), u32(k)); }, ref_store);
}
void BM_LoadChipWindow32(benchmark::State &state) {
    run(state, [](int) { benchmark::DoNotOptimize(image_load(MEM_BGE_VRAM, offs())); }, ref_load);
}
void BM_LoadWorkRam32(benchmark::State &state) {
    run(state, [](int) { benchmark::DoNotOptimize(image_load(MEM_HWRAM, offs())); }, ref_load);
}
// Range notes of 64 bytes at the same offsets, against the plain store of one word each.
void BM_NoteRange64(benchmark::State &state) {
    run(state, [](int) { note_ranges(MEM_SPE_VRAM, offs()); }, ref_store);
}

BENCHMARK(BM_PlainStore)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoad)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreChipWindow32)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreChipWindow16)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreChipWindow8)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreWorkRam32)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadChipWindow32)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadWorkRam32)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoteRange64)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
