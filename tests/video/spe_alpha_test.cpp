// Tests of true alpha for sprite lists: the scan pass and its texture cache, the alternative
// framebuffers and their rectangle lists, the join across sprites, the erase of the records,
// box merging, and pictures that stay as they were when nothing is see-through.
#include "host/frame.h"
#include "tests/video/spe_test_util.h"

#include "host/settings.h"
#include "tests/support/scene.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

constexpr u16 DITHERABLE = SPE_PMOD_END_OFF | (5 << 3); // RGB, end codes off, texel 0 empty
constexpr u16 ERASED = 0x8000;
constexpr u16 RED = 0x801F, GREEN = 0x83E0;

class SpeAlpha : public ::testing::Test {
  protected:
    void SetUp() override {
        spe_test_reset();
        r_spe_alpha_reset_for_test();
        frame_reset_for_test(); // the log names frames from 0
    }
    void TearDown() override {
        r_spe_alpha(0);
        r_spe_alpha_reset_for_test();
    }
};

constexpr u16 MESH = 0x00C0 | SPE_PMOD_MESH;

// A tracked framebuffer, erased.
struct frame {
    guarded_fb g{0};
    frame() {
        r_spe_fb_track(g.fb());
        r_spe_erase(g.fb(), 0);
    }
    alpha_info info() {
        alpha_info ai;
        r_spe_alpha_info(&ai, g.fb());
        return ai;
    }
};

u16 dot(const u16 *fb, int x, int y) {
    return fb[size_t(y) * SPE_FB_PITCH + x];
}

int count(const u16 *fb, u16 v, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) n += dot(fb, x, y) == v;
    return n;
}

void expect_box(const alpha_box &b, s32 x0, s32 y0, s32 x1, s32 y1) {
    EXPECT_EQ(b.x0, x0);
    EXPECT_EQ(b.y0, y0);
    EXPECT_EQ(b.x1, x1);
    EXPECT_EQ(b.y1, y1);
}

const alpha_key &key_of(u32 slot) {
    return g_spe_cache.ak[slot >> 5];
}

TEST_F(SpeAlpha, CheckerboardSpriteDrawnSolidWithItsAlternative) {
    spe_checker(0x10000, 8, 8, 0, RED);
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 24)});
    // The work of a plain walk, for comparison.
    frame plain;
    u32 w0 = g_spe_chip.work;
    r_spe_draw(plain.g.fb());
    const u32 plain_work = g_spe_chip.work - w0;

    frame f;
    r_spe_alpha(1);
    w0 = g_spe_chip.work;
    r_spe_draw(f.g.fb());
    EXPECT_EQ(g_spe_chip.work - w0, plain_work); // only the main pass counts

    // Main picture: the holes are filled; the two corners without a pair stay empty.
    EXPECT_EQ(count(f.g.fb(), RED, 16, 24, 23, 31), 62);
    EXPECT_EQ(dot(f.g.fb(), 23, 24), ERASED);
    EXPECT_EQ(dot(f.g.fb(), 16, 31), ERASED);
    EXPECT_EQ(key_of(0).kind, ALPHA_KIND_PATCHED);

    const alpha_info ai = f.info();
    ASSERT_EQ(ai.count1, 1);
    expect_box(ai.list1[0], 16, 24, 23, 31);
    EXPECT_EQ(ai.count2, 0);
    EXPECT_EQ(ai.list2, nullptr);
    // The alternative: every dot of the pattern see-through, so only the erased dots.
    ASSERT_NE(ai.alt, nullptr);
    EXPECT_EQ(count(ai.alt, ERASED, 16, 24, 23, 31), 64);
    EXPECT_EQ(dot(ai.alt, 15, 24), 0); // outside the rectangle nothing is copied
    EXPECT_TRUE(f.g.guard_intact());
}

TEST_F(SpeAlpha, PatchedTexturesInEveryColourMode) {
    // A 16 x 8 checkerboard of raw texel 5 in each mode; the lookup table of mode 1 must come
    // along with the patched texels.
    struct row {
        int mode;
        u16 colr;
        u16 want;
    };
    const row rows[] = {
        {0, 0x0120, 0x0125}, {1, 0x20000 / 8, 0xFC00}, {2, 0x0140, 0x0145}, {4, 0x0300, 0x0305},
        {5, 0, 5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        spe_test_reset();
        r_spe_alpha_reset_for_test();
        for (int i = 0; i < 16; i++) spe_vram_w16(0x20000 + 2 * u32(i), u16(0x8000 | i));
        spe_vram_w16(0x20000 + 10, 0xFC00);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) {
                const u32 i = u32(y * 16 + x);
                const u32 v = ((x + y) & 1) ? 0 : 5;
                if (r.mode <= 1) {
                    const u32 a = 0x10000 + i / 2;
                    const u8 b = mem_r8(MEM_SPE_VRAM + a);
                    spe_vram_w8(a, u8((i & 1) ? ((b & 0xF0) | v) : ((b & 0x0F) | (v << 4))));
                } else if (r.mode <= 4) {
                    spe_vram_w8(0x10000 + i, u8(v));
                } else {
                    spe_vram_w16(0x10000 + 2 * i, u16(v));
                }
            }
        const u16 pmod = u16(SPE_PMOD_END_OFF | (r.mode << 3));
        spe_put_list({spe_sprite(pmod, r.colr, 0x10000, 16, 8, 30, 40)});
        frame f;
        r_spe_alpha(1);
        r_spe_draw(f.g.fb());
        EXPECT_EQ(count(f.g.fb(), r.want, 30, 40, 45, 47), 126);
        const alpha_info ai = f.info();
        ASSERT_EQ(ai.count1, 1);
        EXPECT_EQ(count(ai.alt, ERASED, 30, 40, 45, 47), 128);
        // The texture in VRAM is left as it was.
        EXPECT_EQ(mem_r8(MEM_SPE_VRAM + 0x10000) >> (r.mode <= 1 ? 4 : 0), r.mode == 5 ? 0 : 5);
    }
}

TEST_F(SpeAlpha, MainPassLaneDrawsAsTheGeneralPath) {
    // Plain RGB sprites around and over a dithered one: the main pass draws the plain ones
    // through the fast lane, and the pictures equal those of the general path.
    spe_checker(0x10000, 8, 8, 0, RED);
    for (int i = 0; i < 16 * 16; i++) spe_vram_w16(0x11000 + 2 * u32(i), u16(0x8000 | (i * 37)));
    for (int i = 0; i < 16; i += 5) spe_vram_w16(0x11000 + 2 * u32(i), 0);
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x11000, 16, 16, 4, 4),
                  spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 16),
                  spe_sprite(DITHERABLE, 0, 0x11000, 16, 16, 18, 18, SPE_CTRL_HFLIP),
                  spe_sprite(DITHERABLE | SPE_PMOD_TRANS_OFF, 0, 0x11000, 16, 16, 100, 10)});
    r_spe_alpha(1);
    frame lane, general;
    r_spe_draw(lane.g.fb());
    const alpha_info a = lane.info();
    g_spe_tune.plain_lane = 0;
    r_spe_draw(general.g.fb());
    g_spe_tune.plain_lane = 1;
    const alpha_info b = general.info();
    EXPECT_TRUE(lane.g.same_dots(general.g));
    ASSERT_EQ(a.count1, 1);
    ASSERT_EQ(b.count1, 1);
    EXPECT_EQ(std::memcmp(a.alt, b.alt, sizeof(u16) * SPE_FB_PITCH * SPE_FB_ROWS), 0);
    fb_spans sa, sb;
    r_spe_fb_spans(&sa, lane.g.fb());
    r_spe_fb_spans(&sb, general.g.fb());
    EXPECT_EQ(std::memcmp(sa.first, sb.first, sizeof(s16) * SPE_FB_ROWS), 0);
    EXPECT_EQ(std::memcmp(sa.last, sb.last, sizeof(s16) * SPE_FB_ROWS), 0);
    EXPECT_EQ(count(lane.g.fb(), RED, 16, 16, 17, 23), 15);
}

TEST_F(SpeAlpha, ListsWithNothingSeeThroughAreDrawnPlainly) {
    struct row {
        const char *what;
        u16 pmod;
        int w, h;
    };
    const row rows[] = {
        {"transparent dots drawn", DITHERABLE | SPE_PMOD_TRANS_OFF, 8, 8},
        {"end codes active", 5 << 3, 8, 8},
        {"more than 4096 dots", DITHERABLE, 72, 64},
        {"not a pattern", DITHERABLE, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        spe_test_reset();
        r_spe_alpha_reset_for_test();
        if (r.w) {
            spe_checker(0x10000, r.w, r.h, 0, RED);
            spe_put_list({spe_sprite(r.pmod, 0, 0x10000, r.w, r.h, 3, 5),
                          spe_rect(100, 100, 120, 110, GREEN, 0xC0)});
        } else {
            for (int i = 0; i < 64; i++) spe_vram_w16(0x10000 + 2 * i, i % 5 ? RED : 0);
            spe_put_list({spe_sprite(r.pmod, 0, 0x10000, 8, 8, 3, 5)});
        }
        frame off, on;
        r_spe_alpha(0);
        r_spe_draw(off.g.fb());
        r_spe_alpha(1);
        r_spe_draw(on.g.fb());
        EXPECT_TRUE(on.g.same_dots(off.g));
        const alpha_info ai = on.info();
        EXPECT_EQ(ai.alt, nullptr);
        EXPECT_EQ(ai.count1, 0);
        EXPECT_EQ(ai.list1, nullptr);
        EXPECT_EQ(key_of(0).kind, ALPHA_KIND_PLAIN);
    }
}

TEST_F(SpeAlpha, MeshAloneIsSolidAndLeftOutOfTheAlternative) {
    spe_put_list({spe_rect(40, 40, 47, 47, GREEN, MESH)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(count(f.g.fb(), GREEN, 40, 40, 47, 47), 64);
    const alpha_info ai = f.info();
    ASSERT_EQ(ai.count1, 1);
    expect_box(ai.list1[0], 40, 40, 47, 47);
    EXPECT_EQ(ai.count2, 0);
    EXPECT_EQ(count(ai.alt, ERASED, 40, 40, 47, 47), 64);
    EXPECT_EQ(key_of(0).kind, ALPHA_KIND_MESH);
}

TEST_F(SpeAlpha, MeshOverDitheredSpriteAndTheErase) {
    spe_checker(0x10000, 8, 8, 0, RED);
    spe_put_list(
        {spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 24), spe_rect(20, 28, 27, 35, GREEN, MESH)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    alpha_info ai = f.info();
    ASSERT_EQ(ai.count1, 1);
    expect_box(ai.list1[0], 16, 24, 27, 35); // the two areas overlap: one rectangle
    ASSERT_EQ(ai.count2, 1);
    expect_box(ai.list2[0], 20, 28, 23, 31);
    // Inside the overlap: main and A show the mesh drawn solid; the first alternative neither
    // command; B the sprite with its holes filled.
    EXPECT_EQ(count(f.g.fb(), GREEN, 20, 28, 23, 31), 16);
    EXPECT_EQ(count(ai.alt_a, GREEN, 20, 28, 23, 31), 16);
    EXPECT_EQ(count(ai.alt, ERASED, 20, 28, 23, 31), 16);
    EXPECT_EQ(count(ai.alt_b, RED, 20, 28, 23, 31), 16);
    EXPECT_EQ(count(ai.alt, ERASED, 16, 24, 27, 35), 144);

    // An erase whose window leaves the rectangle partly outside keeps it and fills the overlap
    // in the alternatives; the next frame then keeps that rectangle and has no second list.
    ai.alt[25 * SPE_FB_PITCH + 17] = 0x1234;
    ai.alt[30 * SPE_FB_PITCH + 26] = 0x1234;
    g_rspe.erase_x2 = 20;
    r_spe_erase(f.g.fb(), 0);
    ai = f.info();
    ASSERT_EQ(ai.count1, 1);
    EXPECT_EQ(ai.count2, 1);
    EXPECT_EQ(dot(ai.alt, 17, 25), ERASED);
    EXPECT_EQ(dot(ai.alt, 26, 30), 0x1234);
    r_spe_draw(f.g.fb());
    ai = f.info();
    EXPECT_EQ(ai.count1, 1);
    EXPECT_EQ(ai.count2, 0);
    EXPECT_EQ(ai.alt_a, nullptr);
    EXPECT_EQ(dot(ai.alt, 26, 30), 0x1234); // the old rectangle keeps its alternative

    // A window holding the rectangle drops it, and the second list with it.
    g_rspe.erase_x2 = 319;
    r_spe_erase(f.g.fb(), 0);
    ai = f.info();
    EXPECT_EQ(ai.count1, 0);
    EXPECT_EQ(ai.alt, nullptr);
    // A plain walk into the framebuffer empties its lists too.
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(f.info().count1, 1);
    r_spe_alpha(0);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(f.info().count1, 0);
}

TEST_F(SpeAlpha, ManyMeshCrossingsMergeDownToSixteen) {
    // 16 tall see-through stripes (scaled sprites) crossed by 17 wide mesh stripes: 272
    // crossings, more than the working list holds.
    spe_checker(0x10000, 8, 8, 0, RED);
    u32 off = 0;
    for (int i = 0; i < 16; i++) {
        spe_cmd c = spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 10 * i, 0, SPE_SCALED_SPRITE);
        c.xc = u16(10 * i + 3);
        c.yc = 200;
        spe_put_cmd(off, c);
        off += 32;
    }
    for (int j = 0; j < 17; j++) {
        spe_put_cmd(off, spe_rect(0, 10 * j, 200, 10 * j + 3, GREEN, MESH));
        off += 32;
    }
    spe_put_end(off);
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    const alpha_info ai = f.info();
    ASSERT_EQ(ai.count1, 1);
    expect_box(ai.list1[0], 0, 0, 200, 200);
    ASSERT_GE(ai.count2, 1);
    ASSERT_LE(ai.count2, 16);
    for (int a = 0; a < ai.count2; a++)
        for (int b = a + 1; b < ai.count2; b++) {
            const alpha_box &p = ai.list2[a], &q = ai.list2[b];
            EXPECT_FALSE(p.x1 >= q.x0 && q.x1 >= p.x0 && p.y1 >= q.y0 && q.y1 >= p.y0);
        }
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 17; j++) {
            bool held = false;
            for (int a = 0; a < ai.count2; a++) {
                const alpha_box &p = ai.list2[a];
                held |=
                    p.x0 <= 10 * i && 10 * i + 3 <= p.x1 && p.y0 <= 10 * j && 10 * j + 3 <= p.y1;
            }
            EXPECT_TRUE(held) << i << "," << j;
        }
}

TEST_F(SpeAlpha, SlotPassedTwice) {
    spe_checker(0x10000, 8, 8, 1, RED);
    spe_cmd call = spe_make(SPE_CTRL_SKIP | SPE_CTRL_CALL);
    call.link = 32 / 8;
    spe_put_list({call, spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 24, SPE_CTRL_RETURN)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(key_of(32).twice, 1);
    EXPECT_EQ(key_of(32).kind, ALPHA_KIND_PATCHED);
    EXPECT_EQ(count(f.g.fb(), RED, 16, 24, 23, 31), 62);
}

// Entries of the texture cache that hold the texture at addr.
int cached(u32 addr) {
    int n = 0;
    for (const alpha_tex &e : g_spe_cache.dc) n += e.valid && u32(e.addr) == addr;
    return n;
}

TEST_F(SpeAlpha, CacheClassifiesOnceAndAgainAfterAChange) {
    struct env_guard {
        env_guard() { setenv("V3D_ALPHA_LOG", "1", 1); }
        ~env_guard() { unsetenv("V3D_ALPHA_LOG"); }
    } env;
    spe_checker(0x10000, 8, 8, 0, RED);
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 24),
                  spe_sprite(DITHERABLE, 0, 0x10000, 16, 4, 40, 24)});
    frame f;
    r_spe_alpha(1);
    testing::internal::CaptureStderr();
    r_spe_draw(f.g.fb());
    r_spe_draw(f.g.fb());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("alpha: frame 0: texture at 10000 8x8 mode 5 dithered: 32 dots and 30 holes "
                       "see-through"),
              std::string::npos)
        << log;
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("alpha: ", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 1u);          // once, not per frame (the 16 x 4 view is no pattern)
    EXPECT_EQ(cached(0x10000), 2); // same address, another size: a way of its own

    // New bytes at the same place: the way is filled anew and logged again.
    spe_checker(0x10000, 8, 8, 1, GREEN);
    testing::internal::CaptureStderr();
    r_spe_draw(f.g.fb());
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("texture at 10000 8x8"), std::string::npos) << log;
    EXPECT_EQ(cached(0x10000), 2);
    EXPECT_EQ(count(f.g.fb(), GREEN, 16, 24, 23, 31), 62);
}

// The cache set of an 8 x 8 RGB texture at addr.
u32 set_of(u32 addr) {
    spe_tex t = {};
    t.addr = s32(addr);
    t.width = t.height = 8;
    t.mode = 5;
    return r_spe_alpha_tex_set(&t);
}

TEST_F(SpeAlpha, NinthTextureOfOneSetWaits) {
    // Nine 8 x 8 RGB textures whose place falls into one set.
    u32 addr[9];
    int n = 0;
    const u32 want = set_of(0x10000);
    for (u32 a = 0x10000; n < 9; a += 128)
        if (set_of(a) == want) addr[n++] = a;
    ASSERT_LT(addr[8] + 128, SPE_VRAM_SIZE);
    for (int i = 0; i < 9; i++) {
        spe_checker(addr[i], 8, 8, 0, RED);
        spe_put_cmd(u32(32 * i), spe_sprite(DITHERABLE, 0, addr[i], 8, 8, 10 * i, 0));
    }
    spe_put_end(32 * 9);
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    for (int i = 0; i < 8; i++) EXPECT_EQ(key_of(u32(32 * i)).kind, ALPHA_KIND_PATCHED) << i;
    EXPECT_EQ(key_of(32 * 8).kind, ALPHA_KIND_PLAIN);
    EXPECT_EQ(count(f.g.fb(), RED, 80, 0, 87, 7), 32); // drawn as it is
    // The next walk may evict a way the last one used.
    spe_put_cmd(0, spe_sprite(DITHERABLE, 0, addr[8], 8, 8, 80, 0));
    spe_put_end(32);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(key_of(0).kind, ALPHA_KIND_PATCHED);
    EXPECT_EQ(cached(addr[8]), 1);
    int kept = 0;
    for (int i = 0; i < 8; i++) kept += cached(addr[i]);
    EXPECT_EQ(kept, 7);
}

TEST_F(SpeAlpha, TwoDitherDotsMakeACandidatePiece) {
    for (int i = 0; i < 16; i++) spe_vram_w16(0x10000 + 2 * u32(i), 0);
    spe_vram_w16(0x10000, RED);      // (0, 0)
    spe_vram_w16(0x10000 + 18, RED); // (1, 1)
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 2, 16, 24)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(g_spe_alpha.dp_n, 1);
    EXPECT_EQ(g_spe_alpha.scan_n, 0);
    EXPECT_EQ(key_of(0).kind, ALPHA_KIND_PLAIN);
    const alpha_tex &e = g_spe_cache.dc[key_of(0).entry];
    EXPECT_EQ(e.candidate, 1);
    EXPECT_EQ(e.dithered, 0);
    EXPECT_EQ(g_spe_alpha.dp[0].tbox_x1, 1);
    EXPECT_EQ(f.info().count1, 0);
}

TEST_F(SpeAlpha, PiecesSideBySideFillTheSeam) {
    // One 16 x 4 checkerboard drawn as two 8 x 4 sprites of the same texture. Alone, each
    // leaves its corner at the seam empty; together the seam's holes are filled.
    spe_checker(0x10000, 8, 4, 0, RED);
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 4, 16, 24),
                  spe_sprite(DITHERABLE, 0, 0x10000, 8, 4, 24, 24)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(g_spe_alpha.dp_n, 2);
    EXPECT_EQ(key_of(0).add_count, 1);
    EXPECT_EQ(key_of(32).add_count, 1);
    EXPECT_EQ(dot(f.g.fb(), 23, 24), RED);
    EXPECT_EQ(dot(f.g.fb(), 24, 27), RED);
    EXPECT_EQ(count(f.g.fb(), RED, 16, 24, 31, 27), 62); // only the outer corners stay empty
    EXPECT_EQ(dot(f.g.fb(), 16, 27), ERASED);
    EXPECT_EQ(dot(f.g.fb(), 31, 24), ERASED);
    const alpha_info ai = f.info();
    ASSERT_EQ(ai.count1, 2); // the two pieces' areas touch without overlapping
    expect_box(ai.list1[0], 16, 24, 23, 27);
    expect_box(ai.list1[1], 24, 24, 31, 27);
}

TEST_F(SpeAlpha, SlotPassedTwiceGetsNoPatchesFromTheJoin) {
    spe_checker(0x10000, 8, 4, 0, RED);
    spe_cmd call = spe_make(SPE_CTRL_SKIP | SPE_CTRL_CALL);
    call.link = 64 / 8;
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 4, 16, 24), call,
                  spe_sprite(DITHERABLE, 0, 0x10000, 8, 4, 24, 24, SPE_CTRL_RETURN)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    EXPECT_EQ(g_spe_alpha.dp_n, 3);
    EXPECT_EQ(key_of(64).twice, 1);
    EXPECT_EQ(key_of(64).kind, ALPHA_KIND_PATCHED); // its own pattern is still patched
    EXPECT_EQ(key_of(64).add_count, 0);
    EXPECT_EQ(key_of(0).add_count, 1);
    EXPECT_EQ(dot(f.g.fb(), 23, 24), RED);
    EXPECT_EQ(dot(f.g.fb(), 24, 27), ERASED);
}

TEST_F(SpeAlpha, FifthFramebufferTakesTheOldestRecord) {
    spe_checker(0x10000, 8, 8, 0, RED);
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 24)});
    r_spe_alpha(1);
    frame fs[5];
    u16 *alts[5];
    for (int i = 0; i < 5; i++) {
        r_spe_draw(fs[i].g.fb());
        alts[i] = fs[i].info().alt;
        ASSERT_NE(alts[i], nullptr);
    }
    EXPECT_EQ(alts[4], alts[0]); // its alternative goes with the record
    EXPECT_EQ(fs[0].info().count1, 0);
    EXPECT_EQ(fs[1].info().count1, 1);
    r_spe_draw(fs[1].g.fb()); // used again: now fs[2] is the oldest
    r_spe_draw(fs[0].g.fb());
    EXPECT_EQ(fs[0].info().alt, alts[2]);
    EXPECT_EQ(fs[1].info().count1, 1);
}

TEST_F(SpeAlpha, SerialWrapClearsKeysAndStamps) {
    spe_checker(0x10000, 8, 8, 0, RED);
    spe_checker(0x11000, 8, 8, 0, GREEN);
    spe_put_list({spe_sprite(DITHERABLE, 0, 0x10000, 8, 8, 16, 24)});
    frame f;
    r_spe_alpha(1);
    r_spe_draw(f.g.fb());
    const alpha_tex &first = g_spe_cache.dc[key_of(0).entry];
    EXPECT_NE(first.stamp, 0u);
    g_spe_cache.ak_serial = 0xFFFFFFFFu;
    spe_put_list({spe_rect(100, 100, 101, 101, GREEN, 0xC0),
                  spe_sprite(DITHERABLE, 0, 0x11000, 8, 8, 40, 24)});
    r_spe_draw(f.g.fb());
    EXPECT_EQ(g_spe_cache.ak_serial, 1u);
    EXPECT_EQ(first.stamp, 0u);
    EXPECT_EQ(key_of(0).stamp, 1u);
    EXPECT_EQ(key_of(32).kind, ALPHA_KIND_PATCHED);
    EXPECT_EQ(g_spe_cache.dc[key_of(32).entry].stamp, 1u);
}

TEST(SpeAlphaBoxes, Disjoint) {
    struct row {
        const char *what;
        std::vector<alpha_box> in;
        int max;
        std::vector<alpha_box> out;
    };
    const row rows[] = {
        {"one shared corner dot", {{0, 0, 4, 4}, {4, 4, 9, 9}}, 8, {{0, 0, 9, 9}}},
        {"side by side", {{0, 0, 4, 4}, {5, 0, 9, 4}}, 8, {{0, 0, 4, 4}, {5, 0, 9, 4}}},
        {"a union reaches a box passed before",
         {{0, 0, 1, 1}, {10, 0, 11, 1}, {5, 5, 6, 6}, {1, 1, 10, 1}},
         8,
         {{0, 0, 11, 1}, {5, 5, 6, 6}}},
        {"the moved last box is tested again",
         {{0, 0, 9, 9}, {2, 2, 3, 3}, {20, 20, 21, 21}, {5, 5, 6, 6}},
         8,
         {{0, 0, 9, 9}, {20, 20, 21, 21}}},
        {"over the limit: the cheapest pair",
         {{0, 0, 0, 0}, {100, 0, 100, 0}, {3, 0, 3, 0}},
         2,
         {{0, 0, 3, 0}, {100, 0, 100, 0}}},
        {"merged down to one", {{0, 0, 0, 0}, {9, 9, 9, 9}, {20, 0, 20, 0}}, 1, {{0, 0, 20, 9}}},
        {"pairs of equal cost: the first",
         {{0, 0, 0, 0}, {2, 0, 2, 0}, {4, 0, 4, 0}},
         2,
         {{0, 0, 2, 0}, {4, 0, 4, 0}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<alpha_box> b = r.in;
        const int n = r_spe_boxes_disjoint(b.data(), int(b.size()), r.max);
        ASSERT_EQ(n, int(r.out.size()));
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            expect_box(b[size_t(i)], r.out[size_t(i)].x0, r.out[size_t(i)].y0, r.out[size_t(i)].x1,
                       r.out[size_t(i)].y1);
        }
    }
}

TEST(SpeAlphaBoxes, FullScanListMergesNeverDrops) {
    g_spe_alpha.scan_n = 0;
    for (int i = 0; i < ALPHA_SCAN; i++) {
        const alpha_box b = {4 * i, 0, 4 * i + 1, 1};
        r_spe_scan_put(&b, 2);
    }
    const alpha_box empty = {5, 5, 4, 4};
    r_spe_scan_put(&empty, 1);
    EXPECT_EQ(g_spe_alpha.scan_n, ALPHA_SCAN);
    const alpha_box extra = {41, 0, 42, 1}; // touches box 10 (40..41)
    r_spe_scan_put(&extra, 1);
    EXPECT_EQ(g_spe_alpha.scan_n, ALPHA_SCAN);
    expect_box(g_spe_alpha.scan[10], 40, 0, 42, 1);
    EXPECT_EQ(g_spe_alpha.scan_kind[10], 2 | 4);
    EXPECT_EQ(g_spe_alpha.scan_kind[11], 4);
    // As cheap to merge into box 10 (now 40..42) as into box 11 (44..45): the first takes it.
    const alpha_box tie = {43, 0, 43, 1};
    r_spe_scan_put(&tie, 2);
    expect_box(g_spe_alpha.scan[10], 40, 0, 43, 1);
    expect_box(g_spe_alpha.scan[11], 44, 0, 45, 1);
    g_spe_alpha.scan_n = 0;
}

// Scenes through the whole renderer: without see-through drawing, true alpha changes no picture.
std::vector<u64> scene_run(int alpha, int dithered) {
    scene_reset(0);
    r_spe_alpha_reset_for_test();
    settings_rec rec;
    settings_defaults(&rec);
    rec.true_alpha = alpha;
    settings_set_live_for_test(&rec);
    scene_bge(4, 3);
    std::vector<u64> h;
    for (int f = 0; f < 4; f++) {
        if (dithered) {
            spe_checker(0x30000, 16, 16, 0, RED);
            spe_put_list({spe_sprite(DITHERABLE, 0, 0x30000, 16, 16, 40 + f, 50)});
        } else {
            scene_demo_frame(f * 3, 24);
        }
        scene_blank();
        h.push_back(scene_hash());
    }
    return h;
}

TEST(SpeAlphaScenes, PicturesUnchangedWithoutSeeThroughDrawing) {
    EXPECT_EQ(scene_run(1, 0), scene_run(0, 0));
    const std::vector<u64> off = scene_run(0, 1);
    EXPECT_NE(scene_run(1, 1), off); // the holes are filled
    EXPECT_EQ(scene_run(0, 1), off);
    settings_rec rec;
    settings_defaults(&rec);
    settings_set_live_for_test(&rec);
    r_spe_alpha(0);
    r_spe_alpha_reset_for_test();
}

} // namespace
