// The composition caches on a level-like picture: three normal screens sharing one scroll,
// a fourth scrolling on its own above them, and blocks of sprites, 704 x 224 dots. Frame time
// with the caches against the same frames without them, in the same run, while the screens
// scroll by 1 to 3 dots a frame and while the picture stands still, into 32-bit pictures and
// (the 565 benchmarks) into RGB565 ones.
//
// Counters: "speed_ratio_vs_uncached" (time without the caches over the time with them: the
// speed with the caches over the speed without), "speed_ratio_vs_memcpy" (the time of a memcpy
// of the finished picture into another buffer over the cached picture's time: how close the
// caches come to copying a kept picture) and the microseconds per picture of each.
// BM_SpriteRows times the sprite layer's rows of the same picture alone ("us_rows", and
// "us_empty_rows" over an empty framebuffer), against a memcpy of their words.
// BV_CACHE_STATS set: the caches' statistics line of two pictures; BV_CACHE_ONLY set: only the
// cached pictures are timed (for profiling).
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int WIDTH = 704, LINES = 224, MARGIN = 192;

struct Level {
    std::vector<u32> out = std::vector<u32>(size_t(WIDTH) * LINES);
    std::vector<u16> out16 = std::vector<u16>(size_t(WIDTH) * LINES);
    // The memcpy references of the 32-bit and the RGB565 picture.
    bench::page_pair copy32 = bench::page_pair(size_t(WIDTH) * LINES * 4);
    bench::page_pair copy16 = bench::page_pair(size_t(WIDTH) * LINES * 2);
    std::vector<u16> fb = std::vector<u16>(size_t(SPE_FB_PITCH) * SPE_FB_ROWS);
    int x = 0, y = 0, frame = 0;
    Level() {
        mem_init();
        std::mt19937 rng(77);
        std::vector<u8> vram(MEM_BGE_VRAM_SIZE);
        // Characters 0x400 on: 16-colour tiles with some transparent dots.
        for (u32 a = 0x8000; a < MEM_BGE_VRAM_SIZE; a += 4) {
            u32 v = rng();
            if ((rng() & 7) == 0) v = 0;
            std::memcpy(&vram[a], &v, 4);
        }
        // Four one-word planes of 8 KiB from 0 on, each naming one of 256 tiles; the top
        // screen's names mostly the empty tile 0x400.
        for (u32 a = 0; a < 0x8000; a += 2)
            be16_store(&vram[a], u16(((rng() & 15) << 12) | (1 + rng() % 255)));
        for (u32 a = 0x6000; a < 0x8000; a += 2)
            if (rng() % 8) be16_store(&vram[a], 0); // the empty character 0x400
        std::memset(&vram[0x8000], 0, 32);
        be16_store(&vram[0x7FFF0], 0x1234);
        mem_write(MEM_BGE_VRAM, vram.data(), MEM_BGE_VRAM_SIZE);
        std::vector<u8> cram(MEM_CRAM_SIZE);
        for (u8 &b : cram) b = u8(rng());
        mem_write(MEM_CRAM, cram.data(), MEM_CRAM_SIZE);
        // Sprites: a dozen 32 x 32 blocks of palette dots.
        for (int k = 0; k < 12; k++) {
            int bx = 40 + k * 37, by = 20 + (k * 53) % 170;
            for (int yy = by; yy < by + 32; yy++)
                for (int xx = bx; xx < bx + 32; xx++)
                    fb[size_t(yy) * SPE_FB_PITCH + size_t(xx)] =
                        u16((k & 1 ? 0xC000 : 0x4000) | (1 + (rng() & 0xFF)));
        }
        bge_live &l = g_rlive;
        l = bge_live{};
        l.back_addr = 0x7FFF0;
        l.cc_enable = 0x03; // NBG0 and NBG1
        for (int i = 0; i < 8; i++) l.sprite_prio[i] = u8(i * 2 > 7 ? 7 : i * 2);
        for (int s = 0; s < 4; s++) {
            bge_screen &b = l.screen[s];
            b.on = 1;
            b.one_word = 1;
            b.supplement = 1; // characters 0x400 on
            for (int p = 0; p < 4; p++) b.plane[p] = s * 0x2000;
            b.step_x = b.step_y = 0x10000;
            l.screen_prio[s] = u8(s == 3 ? 6 : 5 - s);
            l.screen_ratio[s] = u8(10 + s);
            l.cram_offset[s] = u8(s);
        }
        place();
    }
    void place() {
        for (int s = 0; s < 3; s++) {
            g_rlive.screen[s].scroll_x = s32(u32(x) << 16);
            g_rlive.screen[s].scroll_y = s32(u32(y) << 16);
        }
        g_rlive.screen[3].scroll_x = s32(u32(x / 2) << 16);
        g_rlive.screen[3].scroll_y = s32(u32(y / 2 + 100) << 16);
    }
    void picture(int scroll, int rgb565) {
        if (scroll) {
            x += 1 + frame % 3;
            y += frame % 5 == 0;
            frame++;
            place();
        }
        if (rgb565)
            r_bge_compose_rgb565(out16.data(), WIDTH, LINES, fb.data(), SPE_FB_PITCH, MARGIN, 0);
        else
            r_bge_compose(out.data(), WIDTH, LINES, fb.data(), SPE_FB_PITCH, MARGIN, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out16.data());
    }
};

Level &level() {
    static Level l;
    return l;
}

void run(benchmark::State &state, int scroll, int rgb565) {
    Level &lv = level();
    double on = 0, off = 0, ref = 0;
    for (auto _ : state) {
        r_bge_cbc_set_for_test(0, 0, 0);
        off = std::getenv("BV_CACHE_ONLY")
                  ? 1
                  : bench::best_of([&] { lv.picture(scroll, rgb565); }, 20);
        r_bge_cbc_set_for_test(1, 0, 0);
        lv.picture(scroll, rgb565); // fills the cache
        if (std::getenv("BV_CACHE_STATS")) {
            r_bge_cbc_set_for_test(1, 0, 1);
            lv.picture(scroll, rgb565);
            lv.picture(scroll, rgb565);
            r_bge_cbc_set_for_test(1, 0, 0);
        }
        on = bench::best_of([&] { lv.picture(scroll, rgb565); },
                            std::getenv("BV_CACHE_ONLY") ? 200 : 20);
        bench::page_pair &copy = rgb565 ? lv.copy16 : lv.copy32;
        ref = bench::best_of([&] { copy.copy(); });
    }
    state.counters["speed_ratio_vs_memcpy"] = ref / on;
    state.counters["memcpy_us"] = ref * 1e6;
    state.counters["speed_ratio_vs_uncached"] = off / on;
    state.counters["us_cached"] = on * 1e6;
    state.counters["us_uncached"] = off * 1e6;
}

void BM_CacheScroll(benchmark::State &state) {
    run(state, 1, 0);
}
void BM_CacheStill(benchmark::State &state) {
    run(state, 0, 0);
}
void BM_CacheScroll565(benchmark::State &state) {
    run(state, 1, 1);
}
void BM_CacheStill565(benchmark::State &state) {
    run(state, 0, 1);
}

// The sprite layer's share of a cached picture: its 224 framebuffer rows of 704 dots decoded
// alone, the level's sprites and an empty framebuffer, against a memcpy of the rows' words.
void BM_SpriteRows(benchmark::State &state) {
    Level &lv = level();
    lv.picture(0, 0);
    std::vector<u16> empty(lv.fb.size());
    // The rows' words copied between buffers of the framebuffer's pitch: each row at the same
    // page offset in both.
    bench::page_pair copy(size_t(SPE_FB_PITCH) * LINES * 2);
    std::memcpy(copy.from, lv.fb.data(), copy.size());
    double ours = 0, none = 0, ref = 0;
    auto rows = [&](const u16 *fb) {
        for (int r = 0; r < LINES; r++) r_bge_sprite_line(fb, SPE_FB_PITCH, r, WIDTH, 0, nullptr);
    };
    for (auto _ : state) {
        ours = bench::best_of([&] { rows(lv.fb.data()); });
        none = bench::best_of([&] { rows(empty.data()); });
        ref = bench::best_of([&] {
            for (int r = 0; r < LINES; r++)
                std::memcpy(copy.to + size_t(r) * SPE_FB_PITCH * 2,
                            copy.from + size_t(r) * SPE_FB_PITCH * 2, size_t(WIDTH) * 2);
            benchmark::DoNotOptimize(copy.to);
        });
    }
    state.counters["us_rows"] = ours * 1e6;
    state.counters["us_empty_rows"] = none * 1e6;
    state.counters["memcpy_us"] = ref * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

BENCHMARK(BM_CacheScroll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheStill)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheScroll565)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheStill565)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteRows)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
