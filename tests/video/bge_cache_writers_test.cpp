// The cached lines' RGB565 writers and twin cells: RGB565 pictures whose other layer has
// RGB555 colours against the same pictures without the caches, the writers' group contract,
// and cells with equal pattern names made once and copied.
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int W = 352, H = 64;

class CacheWriters : public ::testing::Test {
  public:
    std::vector<u16> fb = std::vector<u16>(size_t(SPE_FB_PITCH) * SPE_FB_ROWS);
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        r_bge_cbc_forget_for_test();
        r_bge_cbc_verify_reset_for_test(); // earlier tests' messages count against its 40
        r_bge_cbc_set_for_test(1, 0, 0);
        g_rspe = spe_display{};
        r_bge_rows(0, 0x40000000);
        r_bge_rows_same(nullptr);
        r_bge_scroll_clip(0, 0, BGE_LINE_DOTS);
    }
    void TearDown() override { r_bge_cbc_set_for_test(1, 0, 0); }

    // NBG0 and NBG1 scrolling together (the group), NBG3 on its own scroll above them.
    void screens(Rng &r) {
        bge_live &l = g_rlive;
        l = bge_live{};
        l.width = W, l.height = H;
        l.back_addr = 0x7FF00;
        for (int s : {0, 1, 3}) {
            bge_screen &b = l.screen[s];
            b.on = 1;
            b.one_word = 1;
            b.supplement = u16(r() & 0x3FF);
            for (int p = 0; p < 4; p++) b.plane[p] = s32(0x2000 * (s + 1));
            b.step_x = b.step_y = 0x10000;
            b.scroll_x = s32((s == 3 ? 77u : 5u) << 16);
            b.scroll_y = s32((s == 3 ? 301u : 40u) << 16);
            l.cram_offset[s] = u8(r.below(8));
        }
        l.screen_prio[0] = 3, l.screen_prio[1] = 2, l.screen_prio[3] = 6;
        for (int i = 0; i < 8; i++) l.sprite_prio[i] = u8(i);
    }

    // New settings of colour calculation, offsets, sprites and colour modes for one picture.
    void vary(Rng &r) {
        bge_live &l = g_rlive;
        l.cram_mode = u8(r.below(2));
        l.cc_enable = u8(r() & 0x4B);
        l.cc_add_mode = r.one_in(2);
        for (int s = 0; s < 4; s++) l.screen_ratio[s] = u8(r.below(32));
        l.special_prio[3] = u8(r.one_in(3));
        l.screen[3].colour_mode = u8(r.one_in(3) ? 3 : r.below(2));
        l.screen[0].colour_mode = u8(r.below(2));
        l.screen[3].trans_off = r.one_in(2); // opaque throughout: every group written in RGB565
        // Offsets: the group's screens always share the back screen's.
        u8 group = r.one_in(2) ? 0x23 : 0;
        l.offset_enable = u8(group | (r() & 0x48));
        l.offset_select = u8(r.one_in(2) ? 0 : 0x23) | u8(r() & 0x48);
        for (int k = 0; k < 3; k++) {
            l.offset_a[k] = s16(r.below(0x200));
            l.offset_b[k] = s16(r.below(0x200));
        }
        l.sprite_cc_cond = 3;
        for (int i = 0; i < 8; i++)
            l.sprite_ratio[i] = u8(r.below(32)), l.sprite_prio[i] = u8(r.below(8));
        std::fill(fb.begin(), fb.end(), 0);
        for (int k = 0; k < 10; k++) {
            int x0 = int(r.below(W)), y0 = int(r.below(H)), w = int(8 + r.below(64));
            for (int y = y0; y < y0 + 16 && y < H; y++)
                for (int x = x0; x < x0 + w && x < W; x++)
                    if (!r.one_in(16)) fb[size_t(y) * SPE_FB_PITCH + size_t(x)] = u16(r() & 0x77FF);
        }
    }
};

TEST_F(CacheWriters, Rgb565PicturesEqualUncached) {
    Rng r(4711);
    random_bge_memory(r, 3);
    screens(r);
    std::vector<u16> a(size_t(W) * H), b(size_t(W) * H);
    u32 cached = g_bge_cbc.lines_cached, merged = g_bge_cbc.dots_merged;
    for (int f = 0; f < 60; f++) {
        vary(r);
        r_bge_cbc_set_for_test(1, 0, 0);
        r_bge_compose_rgb565(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
        r_bge_cbc_set_for_test(0, 0, 0);
        r_bge_compose_rgb565(b.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
        for (size_t i = 0; i < a.size(); i++)
            ASSERT_EQ(a[i], b[i]) << "frame " << f << " row " << i / W << " dot " << i % W;
    }
    EXPECT_GT(g_bge_cbc.lines_cached, cached + 60u * H / 2);
    EXPECT_GT(g_bge_cbc.dots_merged, merged);
}

// 32-bit pictures with the other layer over the cached rows, the writers' SSE2 forms and
// their portable forms (baseline_simd) each against the same pictures without the caches.
TEST_F(CacheWriters, Rgb32PicturesEqualUncachedInBothForms) {
    for (int baseline : {0, 1}) {
        SCOPED_TRACE("baseline_simd " + std::to_string(baseline));
        r_bge_cbc_forget_for_test();
        Rng r(977);
        random_bge_memory(r, 3);
        screens(r);
        std::vector<u32> a(size_t(W) * H), b(size_t(W) * H);
        u32 cached = g_bge_cbc.lines_cached, olc = g_bge_cbc.olc_lines;
        for (int f = 0; f < 60; f++) {
            vary(r);
            g_bge_tune.baseline_simd = baseline;
            r_bge_cbc_set_for_test(1, 0, 0);
            r_bge_compose(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
            g_bge_tune.baseline_simd = 0;
            r_bge_cbc_set_for_test(0, 0, 0);
            r_bge_compose(b.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
            for (size_t i = 0; i < a.size(); i++)
                ASSERT_EQ(a[i], b[i]) << "frame " << f << " row " << i / W << " dot " << i % W;
        }
        EXPECT_GT(g_bge_cbc.lines_cached, cached + 60u * H / 2);
        EXPECT_GT(g_bge_cbc.olc_lines, olc);
    }
    r_bge_tune_reset();
}

// 32-bit pictures of the cached group and the sprites alone (no other layer): the groups
// without sprite dots are the cached rows, with the back screen's offset when it has one.
TEST_F(CacheWriters, Rgb32PicturesOfTheGroupAloneEqualUncached) {
    Rng r(3301);
    random_bge_memory(r, 3);
    screens(r);
    g_rlive.screen[3].on = 0;
    std::vector<u32> a(size_t(W) * H), b(size_t(W) * H);
    u32 cached = g_bge_cbc.lines_cached;
    for (int f = 0; f < 40; f++) {
        vary(r);
        r_bge_cbc_set_for_test(1, 0, 0);
        r_bge_compose(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
        r_bge_cbc_set_for_test(0, 0, 0);
        r_bge_compose(b.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
        for (size_t i = 0; i < a.size(); i++)
            ASSERT_EQ(a[i], b[i]) << "frame " << f << " row " << i / W << " dot " << i % W;
    }
    EXPECT_GT(g_bge_cbc.lines_cached, cached + 40u * H / 2);
}

// The group contract: whole groups only, a group it cannot serve handed back.
TEST_F(CacheWriters, Rgb565WriterStopsAtGroups) {
    static u16 fin[CBC_ROW], top[CBC_ROW], other[CBC_ROW], out[64];
    for (int i = 0; i < CBC_ROW; i++) fin[i] = u16(i), top[i] = 0, other[i] = 0x8000 | 0x7C00;
    g_bge_cbc.plane_x = 0;
    const s16 off[3] = {0, 0, 0};
    EXPECT_EQ(r_bge_cbc_o16_out(out, 0, 7, fin, top, other, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(r_bge_cbc_o16_out(out, 3, 26, fin, top, other, 0, 0, 0, 0, nullptr), 19);
    other[8 + 5] = 0; // a transparent dot in the second group
    EXPECT_EQ(r_bge_cbc_o16_out(out, 0, 32, fin, top, other, 0, 0, 0, 0, off), 8);
    EXPECT_EQ(out[0], 0xF800); // pure red, from RGB555 bits 10-14
    // Without offsets the transparent dot shows the cached composition.
    EXPECT_EQ(r_bge_cbc_o16_out(out, 0, 32, fin, top, other, 0, 0, 0, 0, nullptr), 32);
    EXPECT_EQ(out[13], 13);
    EXPECT_EQ(out[12], 0xF800);
    // Ratio 31: the other layer's dot gives the cache's top colour there.
    top[2] = 0x001F;
    r_bge_cbc_o16_out(out, 0, 8, fin, top, other, 0, 1, 31, 0, nullptr);
    EXPECT_EQ(out[2], 0x001F);
}

TEST_F(CacheWriters, Rgb565VerificationReportsAStaleDot) {
    Rng r(17);
    random_bge_memory(r, 3);
    screens(r);
    g_rlive.screen[3].on = 0;
    std::vector<u16> a(size_t(W) * H);
    r_bge_cbc_set_for_test(1, 1, 0);
    r_bge_compose_rgb565(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
    ASSERT_EQ(g_bge_cbc.on, 1);
    u32 before = r_bge_cbc_verify_count();
    testing::internal::CaptureStderr();
    r_bge_compose_rgb565(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    r_bge_cbc_poison_for_test(5 + 9, 40 + 20); // picture dot 9 of line 20
    testing::internal::CaptureStderr();
    r_bge_compose_rgb565(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r_bge_cbc_verify_count() - before, 1u);
    EXPECT_NE(log.find(" line 20 dot 9: cache "), std::string::npos) << log;
}

TEST_F(CacheWriters, TwinCellsMadeOnceAndCopied) {
    Rng r(5);
    random_bge_memory(r, 3);
    screens(r);
    bge_live &l = g_rlive;
    l.screen[3].on = 0;
    l.screen[1].on = 0;
    l.screen[0].supplement = 1; // characters 0x400 on
    // Every pattern name of NBG0's plane the same but two: character 0x10 or, twice, 0x11.
    u32 plane = u32(l.screen[0].plane[0]);
    for (u32 k = 0; k < 4096; k++) mem_w16(MEM_BGE_VRAM + plane + 2 * k, 0x0010);
    mem_w16(MEM_BGE_VRAM + plane + 2 * (6 * 64 + 3), 0x0011);
    mem_w16(MEM_BGE_VRAM + plane + 2 * (7 * 64 + 9), 0x0011);
    std::vector<u16> a(size_t(W) * H), b(size_t(W) * H);
    auto both = [&] {
        r_bge_cbc_set_for_test(1, 0, 0);
        r_bge_compose_rgb565(a.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
        r_bge_cbc_set_for_test(0, 0, 0);
        r_bge_compose_rgb565(b.data(), W, H, fb.data(), SPE_FB_PITCH, 0, 0);
        for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(a[i], b[i]) << "row " << i / W;
    };
    u32 made = g_bge_cbc.cells_made, copied = g_bge_cbc.cells_copied;
    both();
    // Cell rows 5 to 12 (64 lines from plane line 40), 45 columns (352 dots from plane x 5):
    // all made, only one cell of each name decoded.
    const u32 cells = 8 * 45;
    EXPECT_EQ(g_bge_cbc.cells_made - made, cells);
    EXPECT_EQ(g_bge_cbc.cells_copied - copied, cells - 2);

    // A write into the character shared by most cells: those are made again, still copies.
    auto flip = [](u32 at, u8 bits) {
        mem_w8(MEM_BGE_VRAM + at, u8(mem_r8(MEM_BGE_VRAM + at) ^ bits));
    };
    made = g_bge_cbc.cells_made, copied = g_bge_cbc.cells_copied;
    flip(0x410 * 32 + 5, 0x11);
    both();
    EXPECT_EQ(g_bge_cbc.cells_made - made, cells - 2);
    EXPECT_EQ(g_bge_cbc.cells_copied - copied, cells - 3);
    // The other twin's character: only its two cells, one of them a copy.
    made = g_bge_cbc.cells_made, copied = g_bge_cbc.cells_copied;
    flip(0x411 * 32 + 9, 0x24);
    both();
    EXPECT_EQ(g_bge_cbc.cells_made - made, 2u);
    EXPECT_EQ(g_bge_cbc.cells_copied - copied, 1u);
}

} // namespace
