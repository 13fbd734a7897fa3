// The title menu's save page in the older look on the synthetic cartridge of the tests: six
// cards with gems, the boss craft and boards of their sizes (made once, then cached) drawn into a
// 704-dot picture.
// Counter: "ratio_vs_memcpy" (the page's time over a memcpy of the picture, timed in the same
// run; target at most 10).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"
#include "game/port_state/save_menu_view.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"
#include "tests/support/pel_page_kit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int W = 704, H = 224;

int view_get(save_menu_view *out) {
    std::memset(out, 0, sizeof *out);
    out->card_count = 6;
    out->selected = 2;
    out->carried = -1;
    out->frames = 100;
    return 100;
}

int card_get(int row, save_card_view *out) {
    std::memset(out, 0, sizeof *out);
    if (row < 0 || row >= 6) return 0;
    out->kind = row == 0 ? 0 : row == 5 ? 2 : 1;
    out->x = row * 140 - 200 + 8;
    out->width = 134;
    out->act = 3 * row + 1;
    out->gem_bits = 0x7F >> row;
    out->lives = 3 + row;
    out->medals = 10 * row;
    out->continues = row;
    out->saved = 1700000000 + 86400 * row;
    out->ticks = 59940ull * u64(row + 1);
    return 1;
}

void craft_get(save_craft_view *out) {
    std::memset(out, 0, sizeof *out);
    out->shown = 1;
    out->body_x = 160;
    out->body_y = 60;
    out->part_x = 170;
    out->part_y = 70;
    out->weapon = 1;
    out->weapon_x = 150;
    out->weapon_y = 90;
}

// Boards grown by tiling the source (the drawing is timed, not the growing).
int grow(const pel_quilt_source *p, u8 *out, s32 w, s32 h, u32) {
    for (s32 y = 0; y < h; y++)
        for (s32 x = 0; x < w; x++)
            out[y * w + x] = p->pixels[(y % p->height) * p->width + x % p->width];
    return 1;
}

void BM_SavePage704(benchmark::State &state) {
    mem_init();
    pel_cart_install(pel_page_kit_image());
    pel_up_calls_reset_for_test();
    g_pel_up_calls.pel_up_save_menu_view = view_get;
    g_pel_up_calls.pel_up_save_menu_card = card_get;
    g_pel_up_calls.pel_up_save_craft_view = craft_get;
    g_pel_up_calls.pel_up_quilt_board = grow;
    std::vector<u32> dots(size_t(W) * H);
    bench::page_pair copy(size_t(W) * H * 4);
    pel_menu_page(dots.data() + 192, W, 3, 10, 56); // the art made and the boards grown
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { pel_menu_page(dots.data() + 192, W, 3, 10, 56); },
                         [&] { copy.copy(); }, &ours, &ref);
    state.counters["us_per_page"] = ours * 1e6;
    state.counters["ratio_vs_memcpy"] = ours / ref;
}

} // namespace

BENCHMARK(BM_SavePage704)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
