// Console image accessors against plain host-order array access, and the bulk helpers against
// plain memcpy and memset, measured in the same run.
//
// The single accesses walk the same shuffled list of word offsets inside a 64 KiB area, so the
// plain loop cannot be turned into a memset or vector store and both stay in cache. A pass
// stands for one frame: stores into chip memory start a new generation first, as the renderer
// does once a frame. The bulk helpers move 64 KiB at once or in 32-byte pieces (sprite commands,
// palette entries), into chip memory with their write-generation notes and into work RAM
// without, against memcpy and memset of host blocks of the same size. "speed_ratio" is our
// speed over the plain form's (the plain time over ours).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 WORDS = 16384;   // 64 KiB of 32-bit words
constexpr u32 BLOCK = 0x10000; // bytes of a bulk pass
constexpr u32 PIECE = 32;      // bytes of one piece

struct Fixture {
    std::vector<u32> offsets;
    std::vector<u32> host;
    bench::page_pair plain = bench::page_pair(BLOCK); // the plain copy's source and target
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

void ref_store(int k) {
    Fixture &f = fixture();
    plain_store(f.host.data(), f.offsets.data(), u32(k));
    benchmark::ClobberMemory();
}
void ref_load(int) {
    Fixture &f = fixture();
    benchmark::DoNotOptimize(plain_load(f.host.data(), f.offsets.data()));
}

// Runs one variant under Google Benchmark and reports its speed relative to the reference.
// Each is passed the number of its call, so that stores write new values every pass.
template <class F, class G>
void run(benchmark::State &state, F ours, G ref) {
    double t_ours = 0, t_ref = 1;
    int k_ours = 0, k_ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { ours(k_ours++); }, [&] { ref(k_ref++); }, &t_ours, &t_ref, 20, 15);
    state.counters["ns_per_access"] = t_ours * 1e9 / WORDS;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

// The bulk helpers: one pass moves BLOCK bytes at once or in PIECE-byte calls, a new
// generation first (as once a frame).
enum bulk_op { BULK_WRITE, BULK_COPY, BULK_FILL };

__attribute__((noinline)) void bulk_ours(bulk_op op, u32 dst, u32 piece, int k) {
    memw_bump();
    const u8 *src = fixture().plain.from;
    for (u32 at = 0; at < BLOCK; at += piece) {
        if (op == BULK_WRITE)
            mem_write(dst + at, src + at, piece);
        else if (op == BULK_COPY)
            mem_copy(dst + at, MEM_HWRAM + 0x80000 + at, piece);
        else
            mem_fill(dst + at, u8(k), piece);
    }
}
__attribute__((noinline)) void bulk_plain(bulk_op op, u32 piece, int k) {
    Fixture &f = fixture();
    for (u32 at = 0; at < BLOCK; at += piece) {
        if (op == BULK_FILL)
            std::memset(f.plain.to + at, k, piece);
        else
            std::memcpy(f.plain.to + at, f.plain.from + at, piece);
    }
}

void bulk(benchmark::State &state, bulk_op op, u32 dst, u32 piece) {
    double t_ours = 0, t_ref = 1;
    int k_ours = 0, k_ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { bulk_ours(op, dst, piece, k_ours++); },
                         [&] { bulk_plain(op, piece, k_ref++); }, &t_ours, &t_ref, 20, 15);
    state.counters["GBps"] = BLOCK / t_ours / 1e9;
    state.counters["plain_GBps"] = BLOCK / t_ref / 1e9;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

const u32 *offs() {
    return fixture().offsets.data();
}

void BM_PlainStore(benchmark::State &state) {
    run(state, ref_store, ref_store);
}
void BM_PlainLoad(benchmark::State &state) {
    run(state, ref_load, ref_load);
}
void BM_StoreChipWindow32(benchmark::State &state) {
    run(
        state, [](int k) { image_store(MEM_BGE_VRAM, offs(), u32(k)); }, ref_store);
}
void BM_StoreChipWindow16(benchmark::State &state) {
    run(
        state, [](int k) { image_store16(MEM_SPE_VRAM, offs(), u32(k)); }, ref_store);
}
void BM_StoreChipWindow8(benchmark::State &state) {
    run(
        state, [](int k) { image_store8(MEM_CRAM - 0x8000, offs(), u32(k)); }, ref_store);
}
void BM_StoreWorkRam32(benchmark::State &state) {
    run(
        state, [](int k) { image_store(MEM_HWRAM, offs(), u32(k)); }, ref_store);
}
void BM_LoadChipWindow32(benchmark::State &state) {
    run(
        state, [](int) { benchmark::DoNotOptimize(image_load(MEM_BGE_VRAM, offs())); }, ref_load);
}
void BM_LoadWorkRam32(benchmark::State &state) {
    run(
        state, [](int) { benchmark::DoNotOptimize(image_load(MEM_HWRAM, offs())); }, ref_load);
}
// Range notes of 64 bytes at the same offsets, against the plain store of one word each.
void BM_NoteRange64(benchmark::State &state) {
    run(
        state, [](int) { note_ranges(MEM_SPE_VRAM, offs()); }, ref_store);
}

void BM_WriteChip64K(benchmark::State &s) {
    bulk(s, BULK_WRITE, MEM_SPE_VRAM, BLOCK);
}
void BM_WriteChipPieces(benchmark::State &s) {
    bulk(s, BULK_WRITE, MEM_SPE_VRAM, PIECE);
}
void BM_WriteWorkRam64K(benchmark::State &s) {
    bulk(s, BULK_WRITE, MEM_HWRAM, BLOCK);
}
void BM_WriteWorkRamPieces(benchmark::State &s) {
    bulk(s, BULK_WRITE, MEM_HWRAM, PIECE);
}
void BM_CopyToChip64K(benchmark::State &s) {
    bulk(s, BULK_COPY, MEM_BGE_VRAM, BLOCK);
}
void BM_CopyToChipPieces(benchmark::State &s) {
    bulk(s, BULK_COPY, MEM_BGE_VRAM, PIECE);
}
void BM_CopyWorkRam64K(benchmark::State &s) {
    bulk(s, BULK_COPY, MEM_HWRAM, BLOCK);
}
void BM_FillChip64K(benchmark::State &s) {
    bulk(s, BULK_FILL, MEM_SPE_VRAM, BLOCK);
}
void BM_FillChipPieces(benchmark::State &s) {
    bulk(s, BULK_FILL, MEM_SPE_VRAM, PIECE);
}
void BM_FillWorkRam64K(benchmark::State &s) {
    bulk(s, BULK_FILL, MEM_HWRAM, BLOCK);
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
BENCHMARK(BM_WriteChip64K)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteChipPieces)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteWorkRam64K)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteWorkRamPieces)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyToChip64K)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyToChipPieces)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyWorkRam64K)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillChip64K)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillChipPieces)->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillWorkRam64K)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
