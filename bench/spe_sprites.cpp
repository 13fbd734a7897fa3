// Speed of normal 16-bit sprites drawn through the sprite-chip walk, against plain memcpys of the
// same bytes measured in the same run: each sprite row copied from a host copy of the same small
// texture into the same place of the same framebuffer, so that both read a texture in cache and
// write the same framebuffer rows ("speed_ratio": our time per list over the copies' time;
// above 1 means faster than the copies).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "video/spe.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 TEX_OFF = 0x40000;

u32 s_seed = 1;

// Where each sprite of the list lies, and the texture's dots in host order.
std::vector<u16> s_tex;
std::vector<u32> s_place; // y * SPE_FB_PITCH + x
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

// A list of n sprites of w x w RGB dots at random places inside a 512 x 512 clip, and the
// texture they share (transparent: about a quarter of its dots are 0).
void build_list(int n, int w, u16 pmod, bool holes) {
    mem_init();
    s_tex.assign(size_t(w) * size_t(w), 0);
    s_place.clear();
    for (int i = 0; i < w * w; i++) {
        const u16 c = static_cast<u16>(0x8000 | (rnd() & 0x7FFF));
        s_tex[size_t(i)] = holes && (rnd() & 3) == 0 ? 0 : c;
        mem_w16(MEM_SPE_VRAM + TEX_OFF + 2 * i, s_tex[size_t(i)]);
    }
    u8 cmd[SPE_CMD_SIZE];
    spe_cmd c;
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_SYSTEM_CLIP;
    c.xc = 511;
    c.yc = 511;
    spe_cmd_store(cmd, &c);
    mem_write(MEM_SPE_VRAM, cmd, SPE_CMD_SIZE);
    for (int i = 0; i < n; i++) {
        std::memset(&c, 0, sizeof c);
        c.pmod = pmod;
        c.srca = TEX_OFF / 8;
        c.size = static_cast<u16>(((w / 8) << 8) | w);
        c.xa = static_cast<u16>(rnd() % (512 - w + 1));
        c.ya = static_cast<u16>(rnd() % (512 - w + 1));
        s_place.push_back(u32(c.ya) * SPE_FB_PITCH + c.xa);
        spe_cmd_store(cmd, &c);
        mem_write(MEM_SPE_VRAM + SPE_CMD_SIZE * (i + 1), cmd, SPE_CMD_SIZE);
    }
    std::memset(&c, 0, sizeof c);
    c.ctrl = SPE_CTRL_END;
    spe_cmd_store(cmd, &c);
    mem_write(MEM_SPE_VRAM + SPE_CMD_SIZE * (n + 1), cmd, SPE_CMD_SIZE);
}

// The reference: every row of every sprite one memcpy from the texture into the framebuffer.
__attribute__((noinline)) void copy_rows(u16 *fb, int w) {
    const u16 *tex = s_tex.data();
    for (u32 at : s_place)
        for (int y = 0; y < w; y++)
            std::memcpy(fb + at + size_t(y) * SPE_FB_PITCH, tex + size_t(y) * size_t(w),
                        size_t(w) * 2);
}

void sprites(benchmark::State &state, int n, int w, u16 pmod, bool holes) {
    build_list(n, w, pmod, holes);
    std::vector<u16> fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    r_spe_reset();
    r_spe_draw(fb.data()); // the first draw settles the walk's caches
    const double dots = static_cast<double>(n) * w * w;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ref = bench::best_of([&] { copy_rows(fb.data(), w); });
        ours = bench::best_of([&] { r_spe_draw(fb.data()); });
    }
    state.counters["dots_per_s"] = dots / ours;
    state.counters["us_per_list"] = ours * 1e6;
    state.counters["memcpy_us"] = ref * 1e6;
    state.counters["speed_ratio"] = ref / ours;
}

const u16 OPAQUE = SPE_PMOD_END_OFF | SPE_PMOD_TRANS_OFF | (5 << 3);
const u16 TRANSPARENT = SPE_PMOD_END_OFF | (5 << 3);

void BM_opaque_16(benchmark::State &s) {
    sprites(s, 4000, 16, OPAQUE, false);
}
void BM_opaque_64(benchmark::State &s) {
    sprites(s, 250, 64, OPAQUE, false);
}
void BM_transparent_16(benchmark::State &s) {
    sprites(s, 4000, 16, TRANSPARENT, true);
}
void BM_transparent_64(benchmark::State &s) {
    sprites(s, 250, 64, TRANSPARENT, true);
}

} // namespace

BENCHMARK(BM_opaque_16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opaque_64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_transparent_16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_transparent_64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
