// The vertical-blank-in handler on a full act frame (511 sprite commands, 2250 staged words in
// ten transfers, a row and a column strip of both planes) and one flush of a full transfer
// queue (372 entries), each against the console image's bulk copy of the same bytes in the
// same pieces, measured in the same run. "speed_ratio" is the reference's time over ours:
// above 1 is faster than the bare copies.
#include "game/runtime/runtime.h"

#include "bench/bench_util.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"

#include <benchmark/benchmark.h>

namespace {

constexpr u32 SPE_VRAM = 0x25C00000u;
constexpr u32 IMAGE = 0x25C10000u;
constexpr u32 ART = 0x00200000u;
constexpr u32 PLANE_A = 0x00240000u, PLANE_B = 0x00244000u;
constexpr u32 MAP_A = 0x25E60000u, MAP_B = 0x25E64000u;
constexpr u32 STAGED = 10;
constexpr u32 STAGED_WORDS = 225;
constexpr u32 QUEUE_ENTRIES = 372;
constexpr u32 QUEUE_WORDS = 6;

void setup(void) {
    static int done;
    if (done) return;
    done = 1;
    mem_init();
    init_data_restore();
    for (u32 i = 0; i < 0x48000; i += 4) mem_w32(ART + i, i * 2654435761u);
    gv_wr(GV_spe_vram, SPE_VRAM);
    gv_wr(GV_vram_image_base, IMAGE);
    gv_wr(GV_spe_cmd_count, 511);
    mem_w32(gt_at(GT_plane_map_src, 0), PLANE_A);
    mem_w32(gt_at(GT_plane_map_src, 1), PLANE_B);
    gv_wr(GV_vblank_hold, 0);
    gv_wr(GV_map_layout, 0x11);
    G_InitVDPRamCode();
    reg_set_l(REG_CELLS_SP, 0x060A0000u);
}

// Queues n entries of words each, from the art to consecutive VRAM addresses, with the end.
void fill_queue(u32 n, u32 words) {
    reg_set_l(0x060A808Cu, GT_vdp_dma_queue.addr);
    for (u32 k = 0; k < n; k++) {
        reg_set_l(0x06097990u, ART + k * 4 * words);
        reg_set_w(0x06097994u, static_cast<u16>(words));
        reg_set_l(0x060A80A8u, k * 2 * words);
        G_QueueDMA();
    }
    mem_w16(reg_l(0x060A808Cu), 0);
}

void BM_VBlankInActFrame(benchmark::State &state) {
    setup();
    fill_queue(STAGED, STAGED_WORDS);
    G_Kor_StageVDPQueue();
    double t_ours = 0, t_ref = 1;
    for (auto _ : state) {
        bench::best_pair(
            [] {
                memw_bump();
                gv_wr(GV_plane_strip_row, 5);
                gv_wr(GV_plane_strip_col, 9);
                G_Sys_VBlankIn();
            },
            [] {
                memw_bump();
                mem_copy(SPE_VRAM, GT_spe_cmd_list.addr, 511 * 32);
                for (u32 k = 0; k < STAGED; k++) {
                    const u32 e = gt_at(GT_vdp_transfer_list, k);
                    mem_copy(mem_r32(e + 4), mem_r32(e), mem_r16(e + 8));
                }
                mem_copy(MAP_A + 5 * 1024, PLANE_A + 5 * 1024, 1024);
                mem_copy(MAP_B + 5 * 1024, PLANE_B + 5 * 1024, 1024);
                for (u32 r = 0; r < 64; r++) {
                    mem_copy(MAP_A + 9 * 16 + r * 256, PLANE_A + 9 * 16 + r * 256, 16);
                    mem_copy(MAP_B + 9 * 16 + r * 256, PLANE_B + 9 * 16 + r * 256, 16);
                }
            },
            &t_ours, &t_ref);
    }
    state.counters["us_per_blank"] = t_ours * 1e6;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

void BM_FlushFullQueue(benchmark::State &state) {
    setup();
    fill_queue(QUEUE_ENTRIES, QUEUE_WORDS);
    // The flush empties the queue by clearing its first long only: putting it back refills it.
    static u32 first;
    first = mem_r32(GT_vdp_dma_queue.addr);
    double t_ours = 0, t_ref = 1;
    for (auto _ : state) {
        bench::best_pair(
            [] {
                mem_w32(GT_vdp_dma_queue.addr, first);
                memw_bump();
                G_Kor_FlushVDPQueue();
            },
            [] {
                mem_w32(GT_vdp_dma_queue.addr, first);
                memw_bump();
                for (u32 k = 0; k < QUEUE_ENTRIES; k++)
                    mem_copy(IMAGE + k * 4 * QUEUE_WORDS, ART + k * 4 * QUEUE_WORDS,
                             4 * QUEUE_WORDS);
            },
            &t_ours, &t_ref);
    }
    state.counters["us_per_flush"] = t_ours * 1e6;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

BENCHMARK(BM_VBlankInActFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushFullQueue)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
