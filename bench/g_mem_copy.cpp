// The game's byte copy against the console image's own bulk copy of the same bytes, measured
// in the same run: a 0x60000-byte art transfer from low work RAM into background VRAM, and a
// full sprite command list (512 commands) into sprite VRAM. Each pass starts a new write
// generation first, as a frame does. "speed_vs_mem_copy" is the reference's time divided by
// ours: 1 is as fast, higher is better.
#include "game/runtime/runtime.h"
#include "game/records/gvars.h"
#include "host/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr u32 ART_BYTES = 0x60000;
constexpr u32 LIST_BYTES = 512 * 32;

void setup(void) {
    static int done;
    if (done) return;
    done = 1;
    mem_init();
    for (u32 i = 0; i < ART_BYTES; i += 4) mem_w32(MEM_LWRAM + i, i * 2654435761u);
    for (u32 i = 0; i < LIST_BYTES; i += 4) mem_w32(GT_spe_cmd_list.addr + i, i ^ 0x5A5A5A5Au);
}

// Seconds per pass of ours and of the reference, timed in alternating batches so that both see
// the same machine load; the best batch of each counts.
template <class F, class G>
void best_pair(F ours, G ref, double *t_ours, double *t_ref) {
    using clock = std::chrono::steady_clock;
    *t_ours = *t_ref = 1e30;
    for (int rep = 0; rep < 15; rep++) {
        auto t0 = clock::now();
        for (int k = 0; k < 20; k++) ref();
        auto t1 = clock::now();
        for (int k = 0; k < 20; k++) ours();
        auto t2 = clock::now();
        *t_ref = std::min(*t_ref, std::chrono::duration<double>(t1 - t0).count() / 20);
        *t_ours = std::min(*t_ours, std::chrono::duration<double>(t2 - t1).count() / 20);
    }
}

void run(benchmark::State &state, u32 dst, u32 src, u32 n) {
    setup();
    double t_ours = 0, t_ref = 1;
    for (auto _ : state) {
        best_pair(
            [&] {
                memw_bump();
                G_Mem_Copy(dst, src, n);
                benchmark::ClobberMemory();
            },
            [&] {
                memw_bump();
                mem_copy(dst, src, n);
                benchmark::ClobberMemory();
            },
            &t_ours, &t_ref);
    }
    state.counters["us_per_copy"] = t_ours * 1e6;
    state.counters["speed_vs_mem_copy"] = t_ref / t_ours;
}

void BM_ArtIntoBgeVram(benchmark::State &state) {
    run(state, MEM_BGE_VRAM, MEM_LWRAM, ART_BYTES);
}
void BM_CommandListIntoSpeVram(benchmark::State &state) {
    run(state, MEM_SPE_VRAM, GT_spe_cmd_list.addr, LIST_BYTES);
}

BENCHMARK(BM_ArtIntoBgeVram)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandListIntoSpeVram)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
