// Pictures composed through the composition caches against the same pictures composed without
// them, over scripted multi-frame scenes: scrolling in every direction, VRAM and colour RAM
// writes between frames, screen switches, a wrap of the write generations and write tracking
// without its shadows; with the verification on, which must stay silent; and the same pictures
// with their rows in bands on several threads.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int W = 352, H = 224, MARGIN = 16;

void *no_shadow(size_t) {
    return nullptr;
}

struct Scene {
    Rng r;
    std::vector<u16> fb;
    int group_x = 0, group_y = 0;
    int other_x[4] = {}, other_y[4] = {};
    u8 in_group[4] = {};
    struct rect {
        int x, y, w, h;
        u16 base;
    } rects[12];
    explicit Scene(u32 seed) : r(seed), fb(size_t(SPE_FB_PITCH) * SPE_FB_ROWS) {}

    void screens(int friendly) {
        bge_live &l = g_rlive;
        l = bge_live{};
        l.width = W, l.height = H;
        l.cram_mode = u8(r.below(3));
        l.cc_enable = u8(r.one_in(3) ? 0 : r());
        l.cc_ratio_mode = r.one_in(4);
        l.cc_add_mode = r.one_in(3);
        l.shadow_enable = u8(r());
        l.back_ratio = u8(r.below(32));
        l.back_addr = s32(r.below(0x80000) & ~1u);
        l.back_per_line = r.one_in(4);
        if (l.back_per_line && r.one_in(2)) { // one colour in every row of the table
            u16 v = u16(r());
            for (int y = 0; y < 512; y++)
                mem_w16(MEM_BGE_VRAM + ((u32(l.back_addr) + 2u * u32(y)) & 0x7FFFF), v);
        }
        l.sprite_type = u8(r.below(8));
        l.sprite_rgb = r.one_in(3);
        l.sprite_cc_cond = u8(r.below(4));
        l.sprite_cc_num = u8(r.below(8));
        for (int i = 0; i < 8; i++)
            l.sprite_prio[i] = u8(r.below(8)), l.sprite_ratio[i] = u8(r.below(32));
        for (int i = 0; i < 6; i++) l.cram_offset[i] = u8(r.below(8));
        for (int i = 0; i < 5; i++) {
            l.screen_prio[i] = u8(1 + r.below(7));
            l.screen_ratio[i] = u8(r.below(32));
            l.special_cc[i] = u8(r.below(4));
            l.special_prio[i] = u8(r.below(3));
        }
        // Offsets on the back screen and every normal screen alike, or random ones.
        l.offset_enable = u8(r.one_in(3) ? r() : r.one_in(2) ? 0 : 0x2F | (r() & 0x50));
        l.offset_select = u8(r.one_in(2) ? r() : r.one_in(2) ? 0 : 0x7F);
        for (int k = 0; k < 3; k++) {
            l.offset_a[k] = s16(r.one_in(3) ? 0 : r.below(0x200));
            l.offset_b[k] = s16(r.one_in(2) ? 0 : r.below(0x200));
        }
        group_x = int(r.below(1024)), group_y = int(r.below(1024));
        for (int s = 0; s < 4; s++) {
            bge_screen &b = l.screen[s];
            b.on = r.one_in(5) ? 0 : 1;
            b.trans_off = r.one_in(8);
            b.colour_mode = u8(r.one_in(3) ? r.below(5) : r.below(2));
            b.one_word = r.one_in(2);
            b.char_mode = r.one_in(2);
            b.supplement = u16(r() & 0x3FF);
            u32 page = r.below(60) * 0x2000;
            for (int p = 0; p < 4; p++) b.plane[p] = s32(page);
            for (int p = 4; p < 16; p++) b.plane[p] = s32(r.below(64) * 0x2000);
            b.step_x = b.step_y = 0x10000;
            in_group[s] = !r.one_in(3);
            other_x[s] = int(r.below(1024)), other_y[s] = int(r.below(1024));
        }
        if (r.one_in(4)) { // a rotation screen, an upright unscaled floor
            bge_screen &b = l.screen[BGE_RBG0];
            b.on = 1;
            b.colour_mode = u8(r.below(2));
            b.one_word = 1;
            b.plane_size = 0;
            for (int p = 0; p < 16; p++) b.plane[p] = s32(r.below(64) * 0x2000);
            rot_params &p = l.rot[0];
            p = rot_params{};
            p.a = p.e = 0x10000;
            p.x_dot = 0x10000;
            p.kx = p.ky = 0x10000;
            p.xst = s32(r.below(512)) << 16;
            p.yst = s32(r.below(512)) << 16;
            p.yst_line = 0x10000;
        }
        if (friendly) { // most lines cacheable, with every kind of 8-dot group
            l.back_per_line = 0;
            l.cc_ratio_mode = 0;
            l.offset_enable &= 0x6F;
            l.screen[BGE_RBG0].on = 0;
            for (int i = 0; i < 8; i += 2) l.sprite_prio[i] = 7;
            if (r.one_in(2)) l.cc_enable &= ~0x40;
            in_group[0] = in_group[1] = 1;
            // NBG3 on its own scroll above the group: the other layer of the cached lines.
            in_group[3] = 0;
            for (int k = 0; k < 3; k++) l.screen_prio[k] = u8(1 + r.below(5));
            l.screen_prio[3] = 7;
            l.screen[3].on = 1;
        }
        if (friendly == 2) { // RGB555 colours throughout: the RGB565 writers' lines
            l.cram_mode = u8(r.below(2));
            l.special_cc[3] = 0;
            if (r.one_in(2)) l.special_prio[3] = 0;
            for (int s = 0; s < 4; s++)
                if (l.screen[s].colour_mode > 3) l.screen[s].colour_mode = 3;
            l.cc_enable = u8((l.cc_enable & ~0x08) | (r.one_in(2) ? 0x08 : 0));
            if (r.one_in(2)) l.offset_enable = 0;
            l.screen[3].trans_off = 0;
        }
        for (rect &k : rects) {
            k.x = int(r.below(W + 40)) - 20, k.y = int(r.below(H + 40)) - 20;
            k.w = 8 * int(1 + r.below(8)), k.h = int(4 + r.below(40));
            k.base = u16(r());
        }
    }

    void place() {
        bge_live &l = g_rlive;
        for (int s = 0; s < 4; s++) {
            bge_screen &b = l.screen[s];
            int x = in_group[s] ? group_x : other_x[s], y = in_group[s] ? group_y : other_y[s];
            b.scroll_x = s32(u32(x) << 16 | (r() & 0xFFFF));
            b.scroll_y = s32(u32(y) << 16 | (r() & 0xFFFF));
        }
    }

    // Sprite rectangles of mixed dots (transparent, shadow codes, palette and direct colour).
    void sprites() {
        std::fill(fb.begin(), fb.end(), 0);
        for (rect &k : rects) {
            for (int y = k.y; y < k.y + k.h; y++) {
                if (y < 0 || y >= SPE_FB_ROWS) continue;
                for (int x = k.x; x < k.x + k.w; x++) {
                    if (x < 0 || x >= SPE_FB_PITCH) continue;
                    u16 d = u16(k.base + u32(x - k.x) / 8);
                    if (r.one_in(64)) d = 0;
                    if (r.one_in(32)) d = u16(d | 0x7FE);
                    fb[size_t(y) * SPE_FB_PITCH + size_t(x)] = d;
                }
            }
        }
    }

    // New character bytes everywhere outside the normal screens' pattern-name pages.
    void recolour() {
        std::vector<u8> v(MEM_BGE_VRAM_SIZE);
        mem_read(v.data(), MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE);
        std::vector<u8> keep(MEM_BGE_VRAM_SIZE, 0);
        for (int s = 0; s < 4; s++)
            for (u32 k = 0; k < 0x4000; k++)
                keep[(u32(g_rlive.screen[s].plane[0]) + k) & 0x7FFFF] = 1;
        for (u32 k = 0; k < 1024; k++) keep[(u32(g_rlive.back_addr) + k) & 0x7FFFF] = 1;
        for (u32 a = 0; a < MEM_BGE_VRAM_SIZE; a++)
            if (!keep[a] && r.one_in(3)) v[a] = u8(r());
        mem_write(MEM_BGE_VRAM, v.data(), MEM_BGE_VRAM_SIZE);
    }

    // One frame's changes of the chip state.
    void step(int f) {
        bge_live &l = g_rlive;
        int dx = int(r.below(7)) - 3, dy = int(r.below(7)) - 3;
        group_x += dx, group_y += dy;
        for (int s = 0; s < 4; s++) other_x[s] += dy, other_y[s] -= dx;
        place();
        for (rect &k : rects) k.x += int(r.below(5)) - 2, k.y += int(r.below(5)) - 2;
        sprites();
        int writes = int(r.below(6));
        for (int i = 0; i < writes; i++) {
            const bge_screen &b = l.screen[r.below(4)];
            u32 pn = (u32(b.plane[0]) + r.below(64 * 64) * (b.one_word ? 2u : 4u)) & 0x7FFFF;
            switch (r.below(4)) {
            case 0: mem_w16(MEM_BGE_VRAM + pn, u16(r())); break;
            case 1: mem_w8(MEM_BGE_VRAM + r.below(0x80000), u8(r())); break;
            case 2: // the same bytes written back
                mem_w16(MEM_BGE_VRAM + pn, mem_r16(MEM_BGE_VRAM + pn));
                break;
            default: mem_w16(MEM_CRAM + 2 * r.below(2048), u16(r()));
            }
        }
        if (f % 7 == 3) { // a screen switch
            int s = int(r.below(4));
            switch (r.below(4)) {
            case 0: l.screen[s].on ^= 1; break;
            case 1: l.screen_prio[s] = u8(1 + r.below(7)); break;
            case 2: l.screen[s].colour_mode = u8(r.below(5)); break;
            default: in_group[s] ^= 1;
            }
        }
    }
};

class CacheIdentity : public ::testing::TestWithParam<int> {
  public:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        r_bge_cbc_forget_for_test();
        g_rspe = spe_display{};
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
    }
    void TearDown() override {
        memw_set_shadow_alloc(nullptr);
        r_bge_cbc_set_for_test(1, 0, 0);
    }

    // Runs frames of scenes from seed, comparing the cached and the uncached picture of each;
    // wrap_at: the frame before which the write generations are put just below their wrap.
    void run(u32 seed, int frames, int rgb565, int wrap_at, int friendly) {
        Scene sc(seed);
        Rng mem(seed ^ 0x5A5A);
        random_bge_memory(mem, 3);
        sc.screens(friendly);
        sc.place();
        sc.sprites();
        std::vector<u32> a32(size_t(W) * H), b32(size_t(W) * H);
        std::vector<u16> a16(size_t(W) * H), b16(size_t(W) * H);
        u32 c0 = r_bge_cbc_verify_count(), o0 = r_bge_olc_verify_count();
        for (int f = 0; f < frames; f++) {
            if (f == wrap_at) g_memw_seq = 0xFFFFFFFEu;
            // Verification on every other frame: it copies the olc lines at once, which
            // the composition otherwise reads in place.
            r_bge_cbc_set_for_test(1, f & 1, 0);
            if (rgb565)
                r_bge_compose_rgb565(a16.data(), W, H, sc.fb.data(), SPE_FB_PITCH, MARGIN, 0);
            else
                r_bge_compose(a32.data(), W, H, sc.fb.data(), SPE_FB_PITCH, MARGIN, 0);
            r_bge_cbc_set_for_test(0, 0, 0);
            if (rgb565)
                r_bge_compose_rgb565(b16.data(), W, H, sc.fb.data(), SPE_FB_PITCH, MARGIN, 0);
            else
                r_bge_compose(b32.data(), W, H, sc.fb.data(), SPE_FB_PITCH, MARGIN, 0);
            for (size_t i = 0; i < a32.size(); i++) {
                u32 got = rgb565 ? a16[i] : a32[i], want = rgb565 ? b16[i] : b32[i];
                ASSERT_EQ(got, want)
                    << "seed " << seed << " frame " << f << " row " << i / W << " dot " << i % W;
            }
            sc.step(f);
            if (f == wrap_at) sc.recolour();
        }
        EXPECT_EQ(r_bge_cbc_verify_count(), c0) << "seed " << seed;
        EXPECT_EQ(r_bge_olc_verify_count(), o0) << "seed " << seed;
    }

    // The cached lines counted by one composition: every row is counted once, by whichever
    // thread composed it.
    static u32 lines_counted(void) { return g_bge_cbc.lines_cached + g_bge_cbc.lines_not; }

    // Composes frame after frame of scenes from seed with the rows on 1, 2 and 8 threads
    // (caches on), and on 8 without the caches, checking each picture against the first, and
    // that the counts of cached lines are the same whatever the threads; on some frames only
    // a row range or the rows not flagged unchanged are composed.
    void run_threads(u32 seed, int frames, int rgb565, int friendly) {
        Scene sc(seed);
        Rng mem(seed ^ 0xA5A5);
        random_bge_memory(mem, 3);
        sc.screens(friendly);
        sc.place();
        sc.sprites();
        std::vector<u8> same(512);
        struct pass {
            int threads, caches;
        };
        const pass passes[] = {{1, 1}, {2, 1}, {8, 1}, {8, 0}};
        std::vector<u32> want(size_t(W) * H), got32(size_t(W) * H);
        std::vector<u16> got16(size_t(W) * H);
        for (int f = 0; f < frames; f++) {
            const int ranged = f % 4 == 2, unchanged = f % 4 == 3;
            if (ranged) r_bge_rows(int(sc.r.below(40)), 120 + int(sc.r.below(120)));
            if (unchanged) {
                for (u8 &v : same) v = sc.r.one_in(3);
                r_bge_rows_same(same.data());
            }
            u32 counted1 = 0;
            for (const pass &p : passes) {
                r_bge_threads(p.threads);
                r_bge_cbc_set_for_test(p.caches, 0, 0);
                // Rows left alone keep what was there: the same start for every pass.
                std::fill(got32.begin(), got32.end(), 0x01020304u);
                std::fill(got16.begin(), got16.end(), u16(0x0102));
                const u32 counted = lines_counted();
                if (rgb565)
                    r_bge_compose_rgb565(got16.data(), W, H, sc.fb.data(), SPE_FB_PITCH, MARGIN, 0);
                else
                    r_bge_compose(got32.data(), W, H, sc.fb.data(), SPE_FB_PITCH, MARGIN, 0);
                r_bge_threads(1);
                if (p.threads == 1) counted1 = lines_counted() - counted;
                if (p.caches) {
                    EXPECT_EQ(lines_counted() - counted, counted1)
                        << "seed " << seed << " frame " << f << " threads " << p.threads;
                }
                for (size_t i = 0; i < want.size(); i++) {
                    const u32 dot = rgb565 ? got16[i] : got32[i];
                    if (p.threads == 1 && p.caches) {
                        want[i] = dot;
                        continue;
                    }
                    ASSERT_EQ(dot, want[i])
                        << "seed " << seed << " frame " << f << " threads " << p.threads
                        << " caches " << p.caches << " row " << i / W << " dot " << i % W;
                }
            }
            r_bge_rows(0, 0x40000000);
            r_bge_rows_same(nullptr);
            sc.step(f);
        }
    }
};

TEST_P(CacheIdentity, ScrollingScenesWithWrites) {
    u32 lines = g_bge_cbc.lines_cached, merged = g_bge_cbc.dots_merged, olc = g_bge_cbc.olc_lines;
    u32 composed = g_bge_cbc.dots_composed, sprite = g_bge_cbc.dots_sprite;
    for (u32 seed = 1; seed <= 8; seed++) run(seed * 7919u, 12, GetParam(), -1, seed & 1);
    // Every path of the cached line was taken.
    EXPECT_GT(g_bge_cbc.lines_cached, lines);
    EXPECT_GT(g_bge_cbc.dots_merged, merged);
    EXPECT_GT(g_bge_cbc.dots_composed, composed);
    EXPECT_GT(g_bge_cbc.dots_sprite, sprite);
    EXPECT_GT(g_bge_cbc.olc_lines, olc);
}

// Lines whose other layer has RGB555 colours, with and without sprites, colour calculation
// and offsets.
TEST_P(CacheIdentity, Rgb555OtherLayer) {
    u32 lines = g_bge_cbc.lines_cached, merged = g_bge_cbc.dots_merged, olc = g_bge_cbc.olc_lines;
    for (u32 seed = 1; seed <= 8; seed++) run(seed * 3571u, 10, GetParam(), -1, 2);
    EXPECT_GT(g_bge_cbc.lines_cached, lines);
    EXPECT_GT(g_bge_cbc.dots_merged, merged);
    EXPECT_GT(g_bge_cbc.olc_lines, olc);
}

TEST_P(CacheIdentity, GenerationWrap) {
    u32 lines = g_bge_cbc.lines_cached, olc = g_bge_cbc.olc_lines;
    for (u32 seed = 1; seed <= 3; seed++) run(seed * 4242u, 8, GetParam(), 3, 1);
    EXPECT_GT(g_bge_cbc.lines_cached, lines);
    EXPECT_GT(g_bge_cbc.olc_lines, olc);
}

TEST_P(CacheIdentity, TrackingWithoutShadows) {
    mem_reset_for_test();
    memw_set_shadow_alloc(no_shadow);
    r_bge_cbc_forget_for_test();
    u32 lines = g_bge_cbc.lines_cached, olc = g_bge_cbc.olc_lines;
    for (u32 seed = 1; seed <= 3; seed++) run(seed * 777u, 8, GetParam(), -1, 1);
    EXPECT_GT(g_bge_cbc.lines_cached, lines);
    EXPECT_GT(g_bge_cbc.olc_lines, olc);
    EXPECT_EQ(memw_tracking_broken(), 1);
}

// The rows of a picture composed in bands on several threads: each band starts from the line
// state the driver set up, the caches' statistics of every band are added up.
TEST_P(CacheIdentity, BandsOfRowsOnOneTwoAndEightThreads) {
    const u32 lines = g_bge_cbc.lines_cached, olc = g_bge_cbc.olc_lines;
    for (u32 seed = 1; seed <= 6; seed++) run_threads(seed * 6007u, 8, GetParam(), seed % 3);
    EXPECT_GT(g_bge_cbc.lines_cached, lines);
    EXPECT_GT(g_bge_cbc.olc_lines, olc);
}

INSTANTIATE_TEST_SUITE_P(Outputs, CacheIdentity, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param ? "Rgb565" : "Rgb32";
                         });

} // namespace
