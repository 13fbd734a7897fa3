// Sprite-chip quads: texture rows and gouraud levels of the worked examples, rectangles and work,
// buffered against line-by-line stepping (shaded RGB quads among them), and corrupted corners
// kept to bounded work.
#include "tests/video/spe_test_util.h"

#include <gtest/gtest.h>

namespace {

// Texture memory shared by the tests here. SetUp zeroes it and each test that needs texels writes
// them before drawing, so nothing carries over from the test before.
std::vector<u8> s_tex_mem(SPE_VRAM_SIZE);

// A texture record read from s_tex_mem.
spe_tex tex_record() {
    // Zeroing matters: tests set just the fields they care about, and an untouched addr of 0 puts
    // the texture at the start of s_tex_mem.
    spe_tex t{};
    t.vr = s_tex_mem.data();
    return t;
}

struct QuadTest : testing::Test {
    void SetUp() override {
        r_spe_rcp_init();
        std::fill(s_tex_mem.begin(), s_tex_mem.end(), 0);
        // The switch is global and selects the line-by-line path, so it is put back both before
        // and after a test; a leftover 1 would change which path the next test exercises.
        g_spe_tune.quad_unbuffered = 0;
    }
    void TearDown() override { g_spe_tune.quad_unbuffered = 0; }
};

// Context with everything zeroed except a clip rectangle covering the framebuffer. The upper
// limits are inclusive, hence the - 1. fb may be null here if the caller sets it before drawing,
// as draw_both_ways does.
spe_draw full_ctx(u16 *fb) {
    spe_draw c;
    std::memset(&c, 0, sizeof c);
    c.fb = fb;
    c.clip_x2 = SPE_FB_PITCH - 1;
    c.clip_y2 = SPE_FB_ROWS - 1;
    c.span_x2 = SPE_FB_PITCH - 1;
    return c;
}

// Rows shown by the lines of an 8-wide quad of n + 1 lines over a texture of h rows whose texels
// hold their row number.
std::vector<int> rows_of(guarded_fb &g, int h, int n, int vflip) {
    // A texel stores its row plus one, so a dot left at the cleared value 0 reads back as row -1
    // and cannot pass for row 0. Bit 15 marks an RGB colour and keeps the texels away from the
    // transparent value 0. Rows are 8 texels of 2 bytes, 16 bytes apart.
    for (int r = 0; r < h; r++)
        for (int c = 0; c < 8; c++)
            be16_store(&s_tex_mem[2 * (r * 8 + c)], static_cast<u16>(0x8000 | (r + 1)));
    spe_tex t = tex_record();
    t.width = 8;
    t.height = h;
    t.mode = 5;
    g.clear(0);
    spe_draw ctx = full_ctx(g.fb());
    // Corners go top left, top right, bottom right, bottom left. With the left edge from y = 0 to
    // y = n, line k of the quad lands on framebuffer row k.
    r_spe_draw_quad(&ctx, r_spe_pack(0, 0), r_spe_pack(7, 0), r_spe_pack(7, n), r_spe_pack(0, n),
                    &t, 0, vflip, 0, nullptr, 0);
    std::vector<int> v;
    for (int y = 0; y <= n; y++) v.push_back((g.at(3, y) & 0x7FFF) - 1);
    return v;
}

// With at least as many lines as rows, line k shows the row nearest k * (h - 1) / n, a half going
// to the lower row: h = 4, n = 6 gives 0, 0.5, 1, 1.5 and so rows 0, 0, 1, 1. With more rows than
// lines, it shows row (2k + 1) * h / (2 * (n + 1)) rounded down: h = 8, n = 3 gives 1, 3, 5, 7. A
// single line over 6 rows takes row 3 whether flipped or not.
TEST_F(QuadTest, TextureRowsOfWorkedExamples) {
    guarded_fb g;
    struct {
        int h, n, vflip;
        std::vector<int> rows;
    } cases[] = {
        {8, 3, 0, {1, 3, 5, 7}},
        {8, 3, 1, {7, 5, 3, 1}},
        {4, 6, 0, {0, 0, 1, 1, 2, 2, 3}},
        {4, 6, 1, {3, 2, 2, 1, 1, 0, 0}},
        {8, 15, 0, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}},
        {16, 3, 0, {2, 6, 10, 14}},
        {16, 3, 1, {14, 10, 6, 2}},
        {1, 3, 1, {0, 0, 0, 0}},
        {5, 0, 0, {2}},
        {6, 0, 0, {3}},
        {6, 0, 1, {3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rows_of(g, c.h, c.n, c.vflip), c.rows) << c.h << " " << c.n;
}

// Levels step like texture rows, with the level difference in place of h - 1. From 0 to 31 there
// are 32 levels over 4 lines, 8 per line, and each line takes the middle of its group: 4, 12, 20,
// 28. From 10 to 11 over 3 lines the half step stays at 10, while going down from 11 it already
// falls to 10.
TEST_F(QuadTest, GouraudLevelsAlongEdges) {
    guarded_fb g;
    struct {
        int from, to, n;
        std::vector<int> r;
    } cases[] = {{0, 31, 3, {4, 12, 20, 28}},
                 {31, 0, 3, {28, 20, 12, 4}},
                 {10, 11, 2, {10, 10, 11}},
                 {11, 10, 2, {11, 10, 10}}};
    for (const auto &c : cases) {
        spe_gouraud gt{};
        for (int v = 0; v < 4; v++) {
            // The two top corners share one level and the two bottom corners the other, so a line
            // has the same level from end to end and the column read back does not matter.
            gt.rgb[3 * v + 0] = (v == 0 || v == 1) ? c.from : c.to;
            gt.rgb[3 * v + 1] = gt.rgb[3 * v + 2] = 16;
        }
        g.clear(0);
        spe_draw ctx = full_ctx(g.fb());
        // The flat colour has red 16 and level 16 is neutral, so the red field of a drawn dot
        // equals the level itself: 16 + 4 - 16 = 4.
        r_spe_draw_quad(&ctx, r_spe_pack(0, 0), r_spe_pack(5, 0), r_spe_pack(5, c.n),
                        r_spe_pack(0, c.n), nullptr, 0, 0, 0x8000 | 16, &gt, 0);
        for (int y = 0; y <= c.n; y++) EXPECT_EQ(g.at(2, y) & 31, c.r[y]) << c.from << " " << y;
    }
    // a zero-length left edge takes the middle level on every line
    spe_gouraud gt{};
    for (int v = 0; v < 4; v++) gt.rgb[3 * v + 1] = gt.rgb[3 * v + 2] = 16;
    // Red is 4 at the first corner and 9 at the last, which share the point (0, 0). The 6 levels
    // from 4 to 9 over one line give 4 + 6 / 2 = 7. The other two corners also hold 7, so the
    // lines are level across, and the dot at (0, 0) stays 7 however many lines cross it.
    gt.rgb[0] = 4;
    gt.rgb[9] = 9;
    gt.rgb[3] = gt.rgb[6] = 7;
    g.clear(0);
    spe_draw ctx = full_ctx(g.fb());
    r_spe_draw_quad(&ctx, r_spe_pack(0, 0), r_spe_pack(4, 0), r_spe_pack(4, 4), r_spe_pack(0, 0),
                    nullptr, 0, 0, 0x8000 | 16, &gt, 0);
    EXPECT_EQ(g.at(0, 0) & 31, 7);
}

TEST_F(QuadTest, RectangleLinesAndWork) {
    guarded_fb g;
    spe_draw ctx = full_ctx(g.fb());
    g.clear(0);
    // The work counter keeps running from draw to draw, so tests compare differences rather than
    // its value.
    const u32 w0 = g_spe_chip.work;
    r_spe_draw_quad(&ctx, r_spe_pack(0, 0), r_spe_pack(9, 0), r_spe_pack(9, 4), r_spe_pack(0, 4),
                    nullptr, 0, 0, 0x1234, nullptr, 0);
    // Corners are inclusive: x from 0 to 9 and y from 0 to 4 make 10 * 5 = 50 dots. The loops
    // below look one row and one column further, to catch a line that runs too long.
    EXPECT_EQ(g_spe_chip.work - w0, 50u);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 11; x++) EXPECT_EQ(g.at(x, y), (y < 5 && x < 10) ? 0x1234 : 0) << x;
    // wholly left of the clip: nothing, no work
    ctx.clip_x1 = 100;
    const u32 w1 = g_spe_chip.work;
    r_spe_draw_quad(&ctx, r_spe_pack(0, 0), r_spe_pack(9, 0), r_spe_pack(9, 4), r_spe_pack(0, 4),
                    nullptr, 0, 0, 0x1234, nullptr, 0);
    EXPECT_EQ(g_spe_chip.work, w1);
    // one point: one one-dot line
    ctx.clip_x1 = 0;
    r_spe_draw_quad(&ctx, r_spe_pack(20, 20), r_spe_pack(20, 20), r_spe_pack(20, 20),
                    r_spe_pack(20, 20), nullptr, 0, 0, 0x4321, nullptr, 0);
    // Measured from w1, which still holds because the clipped quad before it added nothing.
    EXPECT_EQ(g_spe_chip.work - w1, 1u);
    EXPECT_EQ(g.at(20, 20), 0x4321);
}

// Mode 0 packs two texels in a byte, high half first, and puts the texel in the low four bits of
// colr: texel 15 with 0x1230 gives 0x123F. With both switches at 0, texel 0 is transparent and
// texel 15 is an end code, so the 0x7777 background shows through; a single end code does not stop
// the row, and dot 2 is still drawn. With both at 1 they are drawn as ordinary colours.
TEST_F(QuadTest, ColourTableOfFourBitTextures) {
    guarded_fb g;
    spe_draw ctx = full_ctx(g.fb());
    spe_tex t = tex_record();
    t.width = 8;
    t.height = 1;
    t.mode = 0;
    t.colr = 0x1230;
    s_tex_mem[0] = 0x0F; // texels 0, 15, then 1s
    for (int i = 1; i < 4; i++) s_tex_mem[i] = 0x11;
    for (int sw = 0; sw <= 1; sw++) {
        t.trans_off = t.end_off = sw;
        g.clear(0x7777);
        // Left and right edges have zero length, so the quad is a single line, 8 dots for 8
        // texels.
        r_spe_draw_quad(&ctx, r_spe_pack(0, 0), r_spe_pack(7, 0), r_spe_pack(7, 0),
                        r_spe_pack(0, 0), &t, 0, 0, 0, nullptr, 0);
        EXPECT_EQ(g.at(0, 0), sw ? 0x1230 : 0x7777);
        EXPECT_EQ(g.at(1, 0), sw ? 0x123F : 0x7777);
        EXPECT_EQ(g.at(2, 0), 0x1231);
    }
}

// One quad drawn under ctx (its framebuffer aside) buffered into a and line by line into b,
// both cleared first: the work each counted.
struct both_ways {
    u32 buffered, line_by_line;
};
// The context is taken by value, so changing its fb here does not reach the caller. Both passes
// get the same corners, texture and levels; just the framebuffer and the path switch differ, so
// any difference in dots or work comes from the path.
both_ways draw_both_ways(guarded_fb &a, guarded_fb &b, spe_draw ctx, const s32 *x, const s32 *y,
                         const spe_tex *t, int hf, int vf, const spe_gouraud *g, u16 pmod) {
    both_ways w{};
    a.clear(0);
    b.clear(0);
    for (int unbuffered = 0; unbuffered <= 1; unbuffered++) {
        ctx.fb = unbuffered ? b.fb() : a.fb();
        g_spe_tune.quad_unbuffered = unbuffered;
        const u32 w0 = g_spe_chip.work;
        r_spe_draw_quad(&ctx, r_spe_pack(x[0], y[0]), r_spe_pack(x[1], y[1]),
                        r_spe_pack(x[2], y[2]), r_spe_pack(x[3], y[3]), t, hf, vf, 0x8421, g, pmod);
        (unbuffered ? w.line_by_line : w.buffered) = g_spe_chip.work - w0;
    }
    // Restored here as well as in TearDown, since a test calls this many times and may draw in
    // between.
    g_spe_tune.quad_unbuffered = 0;
    return w;
}

TEST_F(QuadTest, BufferedEqualsLineByLine) {
    // The fixed seed makes a failing quad reproducible: the index reported by SCOPED_TRACE leads
    // to the same corners on the next run at the same scale.
    spe_rng r(7);
    for (size_t i = 0; i < s_tex_mem.size(); i++) s_tex_mem[i] = static_cast<u8>(r.next());
    guarded_fb a, b;
    const int quads = 40 * spe_corpus_scale();
    for (int i = 0; i < quads; i++) {
        SCOPED_TRACE(i);
        // One quad in eight is huge, with x between -2047 and 2547, so that most of it lies
        // outside the framebuffer and clipping does much of the work.
        const int span = i % 8 == 0 ? 4095 : r.range(0, 300);
        s32 x[4], y[4];
        for (int v = 0; v < 4; v++) {
            x[v] = r.range(-span / 2, 500 + span / 2);
            y[v] = r.range(-span / 4, 250 + span / 4);
        }
        // Forces the left edge of the huge quads to a height of exactly 4095, upwards or
        // downwards, rather than leaving that length to chance.
        if (i % 8 == 0) y[3] = y[0] + 4095 * (r.chance(50) ? 1 : -1);
        spe_tex t = tex_record();
        t.mode = r.range(0, 5);
        t.width = 8 * r.range(1, 16);
        t.height = r.range(1, 255);
        // Any multiple of 8 below 0x80000, so a texture may start close to the end of the memory
        // and its rows run past it.
        t.addr = static_cast<s32>(r.below(0x10000) * 8);
        t.colr = static_cast<s32>(r.next() & 0xFFFF);
        t.lut = static_cast<s32>(r.below(SPE_VRAM_SIZE));
        t.trans_off = r.chance(50);
        t.end_off = r.chance(50);
        spe_gouraud gt;
        for (int k = 0; k < 12; k++) gt.rgb[k] = r.range(0, 31);
        const bool tex = r.chance(70), shaded = r.chance(40);
        const int hf = r.chance(50), vf = r.chance(50);
        const u16 pmod = static_cast<u16>(r.next() & 0x1800);
        const both_ways w = draw_both_ways(a, b, full_ctx(nullptr), x, y, tex ? &t : nullptr, hf,
                                           vf, shaded ? &gt : nullptr, pmod);
        // Work is checked with EXPECT so that the dots are still compared when it differs; a
        // mismatch in dots ends the test at that quad.
        EXPECT_EQ(w.line_by_line, w.buffered);
        ASSERT_TRUE(a.same_dots(b));
        ASSERT_TRUE(a.guard_intact());
    }
}

// Shaded RGB quads and plain colour ones, whose lines the buffered path sets up straight from
// its arrays: meshed or not, under a clip that holds some of their lines whole and cuts others,
// with neutral and out-of-range levels among them, against each line stepped and drawn on its
// own.
TEST_F(QuadTest, ShadedRgbAndPlainQuadsEqualLineByLine) {
    spe_rng r(11);
    for (size_t i = 0; i < s_tex_mem.size(); i++) s_tex_mem[i] = static_cast<u8>(r.next());
    guarded_fb a, b;
    const int quads = 200 * spe_corpus_scale();
    for (int i = 0; i < quads; i++) {
        SCOPED_TRACE(i);
        spe_draw ctx = full_ctx(nullptr);
        ctx.mesh = r.chance(60);
        // Half of the quads get a small clip rectangle, possibly a single dot wide or high; the
        // others keep the full framebuffer.
        if (r.chance(50)) {
            ctx.clip_x1 = r.range(0, 200);
            ctx.clip_y1 = r.range(0, 100);
            ctx.clip_x2 = ctx.clip_x1 + r.range(0, 300);
            ctx.clip_y2 = ctx.clip_y1 + r.range(0, 150);
        }
        // Mostly small quads, which often lie wholly inside the clip, and some large ones whose
        // lines are more likely to be cut.
        const int span = r.chance(80) ? r.range(1, 60) : r.range(60, 400);
        const s32 x0 = r.range(-40, 400), y0 = r.range(-40, 200);
        s32 x[4], y[4];
        for (int v = 0; v < 4; v++) {
            // Corners are picked independently, so edges may cross, coincide or shrink to a point;
            // both paths must agree on those shapes too.
            x[v] = x0 + r.range(0, span);
            y[v] = y0 + r.range(0, span / 2 + 1);
        }
        spe_tex t = tex_record();
        t.mode = 5;
        // With end codes off no row stops early, which keeps these quads to the case the test is
        // about. Transparent texels still vary.
        t.end_off = 1;
        t.width = 8 * r.range(1, 16);
        t.height = r.range(1, 64);
        t.addr = static_cast<s32>(r.below(0x10000) * 8);
        t.trans_off = r.chance(50);
        spe_gouraud gt;
        // Kind 0 is neutral level 16 throughout, kind 1 reaches up to 40, beyond the 31 a five-bit
        // colour field holds, kind 2 is grey, and the rest are free levels from 0 to 31.
        const int kind = r.range(0, 9);
        for (int k = 0; k < 12; k++)
            gt.rgb[k] = kind == 0 ? 16 : (kind == 1 ? r.range(0, 40) : r.range(0, 31));
        if (kind == 2)
            for (int k = 0; k < 12; k++) gt.rgb[k] = gt.rgb[k / 3 * 3]; // grey levels
        const int hf = r.chance(50), vf = r.chance(50);
        const u16 pmod = static_cast<u16>(r.next() & 0x1800);
        const bool flat = r.chance(25);
        const both_ways w = draw_both_ways(a, b, ctx, x, y, flat ? nullptr : &t, hf, vf,
                                           flat ? nullptr : &gt, pmod);
        EXPECT_EQ(w.line_by_line, w.buffered);
        ASSERT_TRUE(a.same_dots(b));
        ASSERT_TRUE(a.guard_intact());
    }
}

TEST_F(QuadTest, CorruptedHugeQuadIsBounded) {
    guarded_fb g;
    spe_draw ctx = full_ctx(g.fb());
    g_spe_tune.line_ref_steps = 0;
    r_spe_draw_quad(&ctx, r_spe_pack(-100000, -50000), r_spe_pack(100000, -40000),
                    r_spe_pack(90000, 60000), r_spe_pack(-90000, 50000), nullptr, 0, 0, 0x8001,
                    nullptr, 0);
    // every line is stepped only near the clip rectangle
    EXPECT_LE(g_spe_tune.line_ref_steps, u64(4000) * (SPE_FB_PITCH + 4));
    // Shows that the counter ran at all; with no steps counted, the upper bound would hold without
    // proving anything.
    EXPECT_GT(g_spe_tune.line_ref_steps, 0u);
    EXPECT_TRUE(g.guard_intact());
    // A point well inside the quad, so the bound is not met by simply dropping the whole shape.
    EXPECT_EQ(g.at(500, 250), 0x8001);
}

// Quads of n lines drawn as vertical 4-dot lines at x = xa + k: line k's texture row and
// gouraud levels read back from its dot at y = 0, against the exact stepping rule. The two
// placements together show every line of quads wider than the framebuffer.
TEST_F(QuadTest, RowsAndLevelsOfLongQuadsFollowTheExactRule) {
    guarded_fb g;
    // Texels across a row are equal, so the texture column a dot samples has no influence on the
    // row read back.
    for (int r = 0; r < 255; r++)
        for (int c = 0; c < 8; c++)
            be16_store(&s_tex_mem[2 * (r * 8 + c)], static_cast<u16>(0x8000 | (r + 1)));
    // Full range up and down, a single step either way of a long edge, partial ranges, and equal
    // ends, where the stepper has no distance to cover.
    const int level_pairs[][2] = {{0, 31}, {31, 0}, {10, 11}, {29, 3}, {7, 7}, {31, 16}};
    // 1493 and 1499 lie where a 22-bit accumulator would already miss a step.
    for (int n : {100, 1447, 1448, 1493, 1499, 2500}) {
        // The second placement puts line n on the last framebuffer column. For an n beyond the
        // framebuffer width it makes xa negative, so the quad's first lines fall off the left
        // side.
        for (int xa : {0, SPE_FB_PITCH - 1 - n}) {
            for (int h : {1, 2, 9, 33, 255}) {
                for (int vflip = 0; vflip <= 1; vflip++) {
                    SCOPED_TRACE(testing::Message()
                                 << "n " << n << " xa " << xa << " h " << h << " vflip " << vflip);
                    spe_tex t = tex_record();
                    t.width = 8;
                    t.height = h;
                    t.mode = 5;
                    t.trans_off = 1;
                    t.end_off = 1;
                    g.clear(0);
                    spe_draw ctx = full_ctx(g.fb());
                    r_spe_draw_quad(&ctx, r_spe_pack(xa, 0), r_spe_pack(xa, 3),
                                    r_spe_pack(xa + n, 3), r_spe_pack(xa + n, 0), &t, 0, vflip, 0,
                                    nullptr, 0);
                    // A one-row texture has no direction to step in, so the flip is dropped for h
                    // = 1.
                    const int rflip = vflip && h >= 2;
                    spe_stepper st;
                    r_spe_stepper_at(&st, r_spe_rule_make(u64(h - 1), rflip, u64(n)), 0);
                    for (int k = 0; k <= n; k++, r_spe_stepper_next(&st)) {
                        const int x = xa + k;
                        // Lines outside the framebuffer are not compared, but the loop header
                        // still advances the stepper, which keeps st.q in step with k.
                        if (x < 0 || x >= SPE_FB_PITCH) continue;
                        const int row = rflip ? h - 1 - int(st.q) : int(st.q);
                        ASSERT_EQ((g.at(x, 0) & 0x7FFF) - 1, row) << k;
                    }
                }
            }
            for (const auto &lp : level_pairs) {
                SCOPED_TRACE(testing::Message()
                             << "n " << n << " levels " << lp[0] << " " << lp[1]);
                // A = B and D = C: every line is one level across, the left edge's.
                spe_gouraud gt;
                for (int v = 0; v < 4; v++)
                    for (int ch = 0; ch < 3; ch++)
                        gt.rgb[3 * v + ch] = v == 0 || v == 1 ? lp[0] : lp[1];
                gt.rgb[1] = gt.rgb[4] = gt.rgb[7] = gt.rgb[10] = 16; // green left as it is
                g.clear(0);
                spe_draw ctx = full_ctx(g.fb());
                // Each channel holds 16, so a channel of the drawn dot equals the level applied to
                // it: red and blue show the stepped level, and green, at neutral, must stay 16.
                const u16 grey = 0x8000 | (16 << 10) | (16 << 5) | 16;
                r_spe_draw_quad(&ctx, r_spe_pack(xa, 0), r_spe_pack(xa, 3), r_spe_pack(xa + n, 3),
                                r_spe_pack(xa + n, 0), nullptr, 0, 0, grey, &gt, 0);
                const int neg = lp[1] < lp[0];
                spe_stepper st;
                // The distance is passed unsigned with its direction apart. For 29 to 3 it is 26
                // downwards, and the level of line k is 29 - st.q.
                r_spe_stepper_at(
                    &st, r_spe_rule_make(u64(neg ? lp[0] - lp[1] : lp[1] - lp[0]), neg, u64(n)), 0);
                for (int k = 0; k <= n; k++, r_spe_stepper_next(&st)) {
                    const int x = xa + k;
                    if (x < 0 || x >= SPE_FB_PITCH) continue;
                    const int lv = neg ? lp[0] - int(st.q) : lp[0] + int(st.q);
                    const u16 d = g.at(x, 0);
                    ASSERT_EQ(d & 31, lv) << k;
                    ASSERT_EQ((d >> 5) & 31, 16) << k;
                    ASSERT_EQ((d >> 10) & 31, lv) << k;
                }
            }
        }
    }
    EXPECT_TRUE(g.guard_intact());
}

} // namespace
