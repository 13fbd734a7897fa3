// The older look's level drawing: a busy act picture (128 scene sprites, scrolled, raised
// cells) at 704 x 224, with and without true alpha, and an in-between picture through the
// frame end, each against a memcpy of the picture's bytes in the same run.
// Counters "speed_ratio_vs_memcpy": the memcpy's time over ours (targets: 1/30 or more without
// true alpha, 1/60 or more with it).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int W = 704;
constexpr int H = 224;

u32 s_seed = 11;
u32 rnd() {
    s_seed = s_seed * 1664525u + 1013904223u;
    return s_seed >> 8;
}

// A cartridge of sparse art and random block tables, an act prepared by hand and a full scene.
bool set_up(void) {
    static bool done, ok;
    if (done) return ok;
    done = true;
    if (!mem_init()) return false;
    std::vector<u8> img(PEL_ROM_BYTES);
    for (u8 &b : img) b = static_cast<u8>(rnd() & 0x3F);
    u8 digest[PEL_SHA1_BYTES];
    pel_sha1(img.data(), img.size(), digest);
    pel_rom_set_want_sha1_for_test(digest);
    if (!pel_rom_install_for_test(img.data())) return false;
    pel_gfx_reset_for_test();
    g_pel_act.level = 5;
    g_pel_act.art_base = 0x200000;
    g_pel_act.table_a = 0x300000;
    g_pel_act.table_b = 0x310000;
    for (auto &row : g_pel_act.map)
        for (u8 &b : row) b = static_cast<u8>(rnd());
    for (u32 i = 0; i < PEL_GFX_VRAM; i++) g_pel_vram[i] = static_cast<u8>(rnd() & 0x0F);
    // Some checkerboard sprite art for true alpha.
    for (u32 i = 0x100 * 32; i < 0x140 * 32; i++) g_pel_vram[i] = (i / 4) & 1 ? 0x03 : 0x30;
    for (int i = 0; i < 64; i++) g_pel_look.cram[i] = static_cast<u16>(rnd() & 0x0EEE);
    g_pel_look.fade = 16;
    g_pel_look.fade_offset = 0;
    pel_gfx_scene &f = g_pel_look.frame;
    f.present = 1;
    f.cam_x = 3000;
    f.cam_y = 1500;
    f.prev_x = 2996;
    f.prev_y = 1502;
    f.fixed = 7;
    f.count = PEL_GFX_SCENE;
    for (int i = 0; i < f.count; i++) {
        f.spr[i] = {static_cast<s16>(rnd() % 260 - 20), static_cast<s16>(rnd() % 700 - 190),
                    static_cast<u8>(rnd() & 15), 0,
                    static_cast<u16>((rnd() & 0xF800) | (i % 4 ? rnd() % 0x400 : 0x100 + i % 64))};
        f.game_index[i] = static_cast<u8>(i);
    }
    for (int i = 0; i < 64; i++)
        g_pel_look.raised[g_pel_look.nraised++] =
            u32{static_cast<u16>(3000 / 8 - 24 + i % 90)} << 16 | (1500 / 8 + i / 3);
    ok = true;
    return true;
}

void alpha(int on) {
    settings_rec rec = *platform_settings();
    rec.true_alpha = on;
    settings_set_live_for_test(&rec);
}

void run(benchmark::State &state, int ta) {
    if (!set_up()) {
        state.SkipWithError("no console image or cartridge");
        return;
    }
    alpha(ta);
    std::vector<u32> pic(size_t(W) * H);
    bench::page_pair copy(pic.size() * 4);
    const pel_gfx_scene &f = g_pel_look.frame;
    auto ours = [&] { pel_gfx_draw(pic.data(), W, f.cam_x, f.cam_y); };
    auto ref = [&] { copy.copy(); };
    for (auto _ : state) ours();
    double t_ours, t_ref;
    bench::best_pair(ours, ref, &t_ours, &t_ref, 5, 5);
    state.counters["speed_ratio_vs_memcpy"] = t_ref / t_ours;
    alpha(0);
}

void BM_LevelPicture(benchmark::State &state) {
    run(state, 0);
}
void BM_LevelPictureTrueAlpha(benchmark::State &state) {
    run(state, 1);
}

// An in-between picture's drawing: the level at a camera moved half way from the previous one.
void BM_LevelInBetween(benchmark::State &state) {
    if (!set_up()) {
        state.SkipWithError("no console image or cartridge");
        return;
    }
    std::vector<u32> pic(size_t(W) * H);
    bench::page_pair copy(pic.size() * 4);
    pel_gfx_scene &f = g_pel_look.frame;
    const pel_gfx_scene keep = f;
    auto ours = [&] {
        f.cam_x = static_cast<s16>(keep.prev_x + (keep.cam_x - keep.prev_x) / 2);
        pel_gfx_draw(pic.data(), W, f.cam_x, f.cam_y);
        f = keep;
    };
    auto ref = [&] { copy.copy(); };
    for (auto _ : state) ours();
    double t_ours, t_ref;
    bench::best_pair(ours, ref, &t_ours, &t_ref, 5, 5);
    state.counters["speed_ratio_vs_memcpy"] = t_ref / t_ours;
}

} // namespace

BENCHMARK(BM_LevelPicture)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelPictureTrueAlpha)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelInBetween)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
