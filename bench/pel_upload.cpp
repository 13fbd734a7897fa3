// The upload mapper: a game frame of 200 mixed VRAM transfers (art blocks found by bisection
// among 6,144, zone art, transfers with no art) against a memcpy of the bytes each copying
// transfer moves, from the same cartridge bytes into a 64 KiB buffer at the same destination
// and at the video memory's page offset (so that neither side meets a copy between addresses
// a small step past a page multiple apart that the other does not).
// Counter "speed_ratio_vs_memcpy": the memcpys' time over ours, both timed in this run
// (target 1/3 or more).
#include "bench/bench_util.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct transfer {
    u32 words, src, dst;
    u32 copies; // 1 when the mapper finds art for it
    u32 from;   // then the cartridge offset of that art
};

u32 s_seed = 5;
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

// A cartridge of deterministic bytes accepted as the release; the act prepared by hand.
bool set_up(std::vector<transfer> *frame, u32 *copied) {
    if (!mem_init()) return false;
    std::vector<u8> img(PEL_ROM_BYTES);
    for (u8 &b : img) b = static_cast<u8>(rnd());
    u8 digest[PEL_SHA1_BYTES];
    pel_sha1(img.data(), img.size(), digest);
    pel_rom_set_want_sha1_for_test(digest);
    if (!pel_rom_install_for_test(img.data())) return false;
    pel_gfx_reset_for_test();
    g_pel_act.level = 7;
    mem_w16(GV_map_layout.addr, 0x3000);
    mem_w32(gt_at(GT_ptr_cells, 0), 0x060C0000);
    // 6,144 blocks of 0x400 game bytes, 0x800 apart.
    for (u32 i = 0; i < PEL_GFX_BLOBS; i++)
        pel_blob_add(0x00300000 + 0x800 * i, 0x400, 0x200000 + 0x100 * (i % 0x1000));
    pel_blobs_sort();
    *copied = 0;
    for (int k = 0; k < 200; k++) {
        transfer t{};
        t.copies = 1;
        t.words = 16 + rnd() % 240;
        t.dst = (rnd() % 0xC000) & ~1u;
        switch (k % 10) {
        case 0: // zone art of zone 3
            t.src = 0x00207DFE + (rnd() % 0x8000 & ~1u);
            t.dst = 0x0BA0;
            t.from = 0x0E7BFE + (t.src - 0x00207DFE); // the zone's range of the shared art
            *copied += 2 * t.words;
            break;
        case 1: // no art: between two blocks
            t.src = 0x00300000 + 0x800 * (rnd() % PEL_GFX_BLOBS) + 0x600;
            t.copies = 0;
            break;
        default: { // an art block
            const u32 i = rnd() % PEL_GFX_BLOBS, o = 2 * (rnd() % 0x100);
            t.src = 0x00300000 + 0x800 * i + o;
            t.from = 0x200000 + 0x100 * (i % 0x1000) + o / 2;
            *copied += 2 * t.words;
            break;
        }
        }
        frame->push_back(t);
    }
    return true;
}

void BM_UploadFrame(benchmark::State &state) {
    std::vector<transfer> frame;
    u32 copied = 0;
    if (!set_up(&frame, &copied)) {
        state.SkipWithError("no console image or cartridge");
        return;
    }
    const size_t page = 4096;
    u8 *const block = static_cast<u8 *>(std::aligned_alloc(page, PEL_GFX_VRAM + 2 * page));
    if (!block) std::abort();
    std::memset(block, 0, PEL_GFX_VRAM + 2 * page);
    u8 *const to = block + reinterpret_cast<uintptr_t>(g_pel_vram) % page;
    const u8 *rom = pel_rom();
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair(
            [&] {
                for (const transfer &t : frame) pel_gfx_upload(0, t.words, t.src, t.dst);
            },
            [&] {
                for (const transfer &t : frame)
                    if (t.copies) std::memcpy(to + t.dst, rom + t.from, 2 * t.words);
                benchmark::DoNotOptimize(to);
            },
            &ours, &ref, 50);
    // Both sides made the same copies in the same order from a cleared start.
    if (std::memcmp(to, g_pel_vram, PEL_GFX_VRAM) != 0)
        state.SkipWithError("the reference copies other bytes than the mapper");
    state.counters["bytes_copied"] = copied;
    state.counters["us_per_frame"] = ours * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
    std::free(block);
    pel_gfx_reset_for_test();
    pel_rom_reset_for_test();
}

} // namespace

BENCHMARK(BM_UploadFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
