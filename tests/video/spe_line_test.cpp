// Sprite-chip lines: the staged path against the reference line, the stepping rule against exact
// rational arithmetic, the worked examples and the bounded cost of long clipped lines.
#include "tests/video/spe_test_util.h"

#include <gtest/gtest.h>

namespace {

std::vector<u8> s_tex_mem(SPE_VRAM_SIZE);

// A texture record read from s_tex_mem.
spe_tex tex_record() {
    spe_tex t{};
    t.vr = s_tex_mem.data();
    return t;
}

struct LineTest : testing::Test {
    void SetUp() override {
        r_spe_rcp_init();
        std::fill(s_tex_mem.begin(), s_tex_mem.end(), 0);
        g_spe_tune.line_ref_cut = 1;
        g_spe_tune.line_shuffle = 1;
    }
    void TearDown() override {
        g_spe_tune.line_shuffle = 1;
        g_spe_tune.line_avx2 = 1;
        g_spe_tune.line_grey = 1;
        g_spe_tune.line_share = 1;
        g_spe_tune.line_steps_kept = 1;
        g_spe_tune.row_fill = 1;
    }
};

spe_draw full_ctx(u16 *fb) {
    spe_draw c;
    std::memset(&c, 0, sizeof c);
    c.fb = fb;
    c.clip_x2 = SPE_FB_PITCH - 1;
    c.clip_y2 = SPE_FB_ROWS - 1;
    c.span_x2 = SPE_FB_PITCH - 1;
    return c;
}

// An RGB texture whose texel at column c of row r is 0x8000 | (r << 10) | c, so a dot tells
// which texel it shows.
spe_tex rgb_index_tex(int width, int height) {
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            be16_store(&s_tex_mem[2 * (r * width + c)], static_cast<u16>(0x8000 | (r << 10) | c));
    spe_tex t = tex_record();
    t.width = width;
    t.height = height;
    t.mode = 5;
    return t;
}

// ---- The stepping rule against an exact oracle ------------------------------------------------

// Offset of sample k: enlarging takes the nearest value (a half to the lower value); reducing
// takes the cell under the centre of band k (a border to the higher value). Exact rationals.
u64 oracle_off(u64 d, int neg, u64 L, u64 k) {
    if (L == 0 && d == 0) return 0;
    if (d <= L) {
        // value k*d/L; compare |o*L - k*d| between candidates
        u64 best = 0;
        for (u64 o = 0; o <= d; o++) {
            const s64 diff = s64(o * L) - s64(k * d), bd = s64(best * L) - s64(k * d);
            const s64 a = diff < 0 ? -diff : diff, b = bd < 0 ? -bd : bd;
            // a tie goes to the lower value: the lower offset upward, the higher downward
            if (a < b || (a == b && neg)) best = o;
        }
        return best;
    }
    // centre c = (2k + 1)(d + 1) / (2(L + 1)) cells from the first end
    const u64 num = (2 * k + 1) * (d + 1), den = 2 * (L + 1);
    if (!neg) return num / den;
    return (num + den - 1) / den - 1; // on a border the cell nearer the start (higher value)
}

TEST_F(LineTest, SteppingRuleMatchesExactOracle) {
    for (u64 L = 0; L <= 40; L++)
        for (u64 d = 0; d <= 60; d++)
            for (int neg = 0; neg <= (d ? 1 : 0); neg++) {
                spe_stepper s;
                r_spe_stepper_at(&s, r_spe_rule_make(d, neg, L), 0);
                for (u64 k = 0; k <= L; k++) {
                    ASSERT_EQ(s.q, oracle_off(d, neg, L, k)) << d << " " << L << " " << k;
                    spe_stepper s2;
                    r_spe_stepper_at(&s2, r_spe_rule_make(d, neg, L), k);
                    ASSERT_EQ(s2.q, s.q);
                    r_spe_stepper_next(&s);
                }
            }
    spe_rng r(3);
    for (int i = 0; i < 300; i++) {
        const u64 L = r.range(1000, 5000), d = r.range(0, 600), k = r.below(u32(L + 1));
        const int neg = d && r.chance(50);
        spe_stepper s;
        r_spe_stepper_at(&s, r_spe_rule_make(d, neg, L), k);
        ASSERT_EQ(s.q, oracle_off(d, neg, L, k));
    }
}

// ---- Worked examples --------------------------------------------------------------------------

// Columns shown by the dots of a horizontal line of `dots` dots at y = 0.
std::vector<int> columns(guarded_fb &g, const spe_tex &t, int dots, int flip, int even,
                         bool staged = true) {
    g.clear(0);
    spe_draw ctx = full_ctx(g.fb());
    spe_line l{};
    l.tex = &t;
    l.flip = flip;
    l.even_texels = even;
    if (staged)
        r_spe_draw_line_body(&ctx, 0, 0, dots - 1, 0, &l);
    else
        r_spe_draw_line_ref(&ctx, 0, 0, dots - 1, 0, &l);
    std::vector<int> v;
    for (int x = 0; x < dots; x++) v.push_back(g.at(x, 0) ? (g.at(x, 0) & 0x3FF) : -1);
    return v;
}

TEST_F(LineTest, TexelColumnsOfWorkedExamples) {
    guarded_fb g;
    struct {
        int width, dots, flip, even;
        std::vector<int> cols;
    } cases[] = {
        {8, 8, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {8, 4, 0, 0, {1, 3, 5, 7}},
        {8, 4, 1, 0, {7, 5, 3, 1}},
        {8, 3, 0, 1, {0, 4, 6}},
        {8, 3, 1, 1, {6, 4, 0}},
        {8, 1, 0, 0, {4}},
        {8, 1, 1, 1, {4}},
        {8, 2, 0, 0, {2, 6}},
        {8, 2, 1, 1, {6, 2}},
        {16, 15, 0, 1, {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14}},
    };
    for (const auto &c : cases) {
        const spe_tex t = rgb_index_tex(c.width, 1);
        EXPECT_EQ(columns(g, t, c.dots, c.flip, c.even), c.cols) << c.width << " " << c.dots;
        EXPECT_EQ(columns(g, t, c.dots, c.flip, c.even, false), c.cols);
    }
    const spe_tex t64 = rgb_index_tex(64, 1);
    const std::vector<int> v = columns(g, t64, 20, 0, 1);
    EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 4), (std::vector<int>{0, 4, 8, 10}));
    const std::vector<int> w = columns(g, t64, 64, 0, 1);
    for (int j = 0; j < 64; j++) EXPECT_EQ(w[j], j);
    const std::vector<int> e = columns(g, rgb_index_tex(8, 1), 16, 0, 0);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[2], 1);
    EXPECT_EQ(e[15], 7);
}

TEST_F(LineTest, EndCodesAndTransparency) {
    guarded_fb g;
    spe_tex t = tex_record();
    t.mode = 4;
    t.colr = 0x100;
    t.width = 32;
    for (int c = 0; c < 32; c++) s_tex_mem[c] = 0x40;
    s_tex_mem[5] = 0xFF;
    s_tex_mem[20] = 0xFF;
    std::vector<int> v = columns(g, t, 32, 0, 0);
    for (int x = 0; x < 32; x++) EXPECT_EQ(v[x] >= 0, x < 20 && x != 5) << x;
    t.end_off = 1;
    v = columns(g, t, 32, 0, 0);
    for (int x = 0; x < 32; x++) EXPECT_GE(v[x], 0);
    // 16 texels, end codes at 6 and 10, over 4 dots: columns 2, 6, 10, 14
    t.end_off = 0;
    t.width = 16;
    for (int c = 0; c < 16; c++) s_tex_mem[c] = 0x40;
    s_tex_mem[6] = s_tex_mem[10] = 0xFF;
    spe_line l{};
    l.tex = &t;
    EXPECT_EQ(r_spe_line_end_codes(&l, 3), 2);
    v = columns(g, t, 4, 0, 0);
    EXPECT_EQ(v, (std::vector<int>{0x140 & 0x3FF, -1, -1, -1}));
    v = columns(g, t, 4, 0, 1);
    EXPECT_EQ(v, (std::vector<int>{0x140 & 0x3FF, -1, -1, 0x140 & 0x3FF}));
    // transparency: texel 0 dropped unless trans_off
    s_tex_mem[1] = 0;
    v = columns(g, t, 16, 0, 0);
    EXPECT_EQ(v[1], -1);
    t.trans_off = 1;
    v = columns(g, t, 16, 0, 0);
    EXPECT_EQ(v[1], 0x100 & 0x3FF);
}

TEST_F(LineTest, GouraudAndDotExamples) {
    guarded_fb g;
    spe_draw ctx = full_ctx(g.fb());
    spe_line l{};
    l.color = 0x8000 | 16; // red 16: the shaded red equals the gouraud level
    l.gouraud = 1;
    l.g1[0] = 31;
    for (int i = 0; i < 3; i++) l.g0[1 + i % 2] = l.g1[1 + i % 2] = 16;
    struct {
        int a, b, dots;
        std::vector<int> r;
    } cases[] = {{0, 31, 3, {5, 16, 26}},
                 {10, 12, 5, {10, 10, 11, 11, 12}},
                 {12, 10, 5, {12, 11, 11, 10, 10}},
                 {0, 31, 1, {16}},
                 {31, 0, 1, {16}}};
    for (const auto &c : cases) {
        g.clear(0);
        l.g0[0] = c.a;
        l.g1[0] = c.b;
        r_spe_draw_line_body(&ctx, 0, 0, c.dots - 1, 0, &l);
        for (int x = 0; x < c.dots; x++) EXPECT_EQ(g.at(x, 0) & 31, c.r[x]) << c.a << " " << x;
    }
    // constant shading (0, 31, 16) on r 10, g 5, b 20
    g.clear(0);
    l.g0[0] = l.g1[0] = 0;
    l.g0[1] = l.g1[1] = 31;
    l.g0[2] = l.g1[2] = 16;
    l.color = 0x8000 | (20 << 10) | (5 << 5) | 10;
    r_spe_draw_line_body(&ctx, 0, 0, 3, 0, &l);
    EXPECT_EQ(g.at(2, 0), 0xD280);
    // anti-aliased diagonals
    struct {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> dots;
    } aa[] = {{0, 0, 3, 3, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}},
              {3, 0, 0, 3, {{3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 3}, {0, 3}}}};
    spe_line p{};
    p.color = 0x7777;
    p.antialias = 1;
    for (const auto &c : aa) {
        g.clear(0);
        r_spe_draw_line_body(&ctx, c.x0, c.y0, c.x1, c.y1, &p);
        int drawn = 0;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 5; x++) drawn += g.at(x, y) != 0;
        EXPECT_EQ(drawn, int(c.dots.size()));
        for (auto [x, y] : c.dots) EXPECT_EQ(g.at(x, y), 0x7777) << x << "," << y;
    }
    // a line and its reverse cover the same dots without anti-aliasing
    p.antialias = 0;
    guarded_fb h;
    spe_draw hc = full_ctx(h.fb());
    g.clear(0);
    h.clear(0);
    r_spe_draw_line_body(&ctx, 10, 10, 16, 13, &p);
    r_spe_draw_line_body(&hc, 16, 13, 10, 10, &p);
    EXPECT_TRUE(g.same_dots(h));
    EXPECT_EQ(g.at(12, 11), 0x7777);
    EXPECT_EQ(g.at(15, 12), 0x7777);
}

// Level 16 at both ends of every channel: the line's colours as they are.
bool line_neutral_levels(const spe_line &l) {
    for (int ch = 0; ch < 3; ch++)
        if (l.g0[ch] != 16 || l.g1[ch] != 16) return false;
    return true;
}

// ---- Staged path against the reference ------------------------------------------------------

struct corpus_line {
    spe_draw ctx;
    spe_line line;
    spe_tex tex;
    s32 ctab[16];
    s32 x0, y0, x1, y1;
};

void random_line(spe_rng &r, corpus_line &c, u16 *fb) {
    std::memset(&c, 0, sizeof c);
    c.ctx = full_ctx(fb);
    if (r.chance(50)) {
        c.ctx.clip_x1 = r.range(0, 500);
        c.ctx.clip_x2 = r.range(c.ctx.clip_x1 - 2, SPE_FB_PITCH - 1);
        c.ctx.clip_y1 = r.range(0, 250);
        c.ctx.clip_y2 = r.range(c.ctx.clip_y1 - 1, SPE_FB_ROWS - 1);
    }
    if (r.chance(15)) {
        c.ctx.clip_outside = 1;
        c.ctx.out_x1 = r.range(-10, 600);
        c.ctx.out_x2 = c.ctx.out_x1 + r.range(0, 300);
        c.ctx.out_y1 = r.range(-10, 300);
        c.ctx.out_y2 = c.ctx.out_y1 + r.range(0, 200);
    }
    c.ctx.mesh = r.chance(20);
    c.ctx.msb_on = r.chance(5);
    c.ctx.fb8 = r.chance(5);
    c.ctx.color_calc = r.chance(60) ? 0 : r.range(1, 3);
    int n;
    const u32 pick = r.below(10);
    if (pick < 5)
        n = r.range(0, 40);
    else if (pick < 8)
        n = r.range(0, 4095);
    else
        n = r.chance(50) ? 1447 : 1448;
    const int minor = r.chance(30) ? 0 : r.range(0, n);
    const int sx = r.chance(50) ? 1 : -1, sy = r.chance(50) ? 1 : -1;
    const bool xmaj = r.chance(50);
    c.x0 = r.range(-200, 1200);
    c.y0 = r.range(-100, 600);
    c.x1 = c.x0 + sx * (xmaj ? n : minor);
    c.y1 = c.y0 + sy * (xmaj ? minor : n);
    spe_line &l = c.line;
    l.color = static_cast<u16>(r.next());
    l.antialias = r.chance(50);
    if (r.chance(40)) {
        l.gouraud = 1;
        for (int ch = 0; ch < 3; ch++) {
            l.g0[ch] = r.range(0, 31);
            l.g1[ch] = r.chance(30) ? l.g0[ch] : r.range(0, 31);
        }
        if (r.chance(5)) l.g1[r.below(3)] = r.range(-40, 80); // out of range: the reference path
    }
    if (r.chance(70)) {
        spe_tex &t = c.tex;
        t.vr = s_tex_mem.data();
        t.mode = r.range(0, 6);
        t.width = 8 * r.range(1, 63);
        t.height = 4;
        t.addr = r.chance(10) ? s32(SPE_VRAM_SIZE - r.range(0, 600)) : s32(r.below(0x1000) * 8);
        t.colr = static_cast<s32>(r.next() & 0xFFFF);
        t.lut = static_cast<s32>(r.below(SPE_VRAM_SIZE));
        t.trans_off = r.chance(30);
        t.end_off = r.chance(50);
        l.tex = &t;
        l.row = r.range(0, 3);
        l.flip = r.chance(50);
        l.even_texels = r.chance(30);
        if (t.mode <= 1 && r.chance(70)) {
            for (int k = 0; k < 16; k++) {
                u16 col;
                if (t.mode == 0)
                    col = static_cast<u16>((t.colr & 0xFFF0) | k);
                else
                    col = be16_load(&s_tex_mem[(u32(t.lut) + 2 * k) & SPE_VRAM_MASK]);
                c.ctab[k] = col;
            }
            if (!t.trans_off) c.ctab[0] = -1;
            if (!t.end_off) c.ctab[15] = -2;
            l.ctab = c.ctab;
        }
    }
}

void fill_texture_memory(spe_rng &r) {
    for (size_t i = 0; i < s_tex_mem.size(); i++) {
        const u32 v = r.next();
        // plenty of zeros and end codes
        s_tex_mem[i] =
            (v & 7) == 0 ? 0 : ((v & 7) == 1 ? 0xFF : ((v & 7) == 2 ? 0x7F : u8(v >> 8)));
    }
}

TEST_F(LineTest, StagedPathEqualsReference) {
    spe_rng r(11);
    fill_texture_memory(r);
    guarded_fb a, b, c;
    const int lines = 1500 * spe_corpus_scale();
    for (int i = 0; i < lines; i++) {
        SCOPED_TRACE(i);
        corpus_line cl, cr;
        spe_rng save = r;
        random_line(r, cl, a.fb());
        random_line(save, cr, b.fb());
        if (cl.line.tex) cl.line.tex = &cl.tex;
        if (cr.line.tex) cr.line.tex = &cr.tex;
        if (cl.line.ctab) cl.line.ctab = cl.ctab;
        if (cr.line.ctab) cr.line.ctab = cr.ctab;
        const u16 fill = static_cast<u16>(r.next());
        a.clear(fill);
        b.clear(fill);
        c.clear(fill);
        r_spe_draw_line_body(&cl.ctx, cl.x0, cl.y0, cl.x1, cl.y1, &cl.line);
        r_spe_draw_line_ref(&cr.ctx, cr.x0, cr.y0, cr.x1, cr.y1, &cr.line);
        ASSERT_TRUE(a.same_dots(b));
        if (i % 4 == 0) { // the cut reference against every dot stepped
            cr.ctx.fb = c.fb();
            g_spe_tune.line_ref_cut = 0;
            r_spe_draw_line_ref(&cr.ctx, cr.x0, cr.y0, cr.x1, cr.y1, &cr.line);
            g_spe_tune.line_ref_cut = 1;
            ASSERT_TRUE(b.same_dots(c));
        }
        ASSERT_TRUE(a.guard_intact());
    }
}

// Lines whose gouraud ends are level 16 (no change) in every channel or in all but one, and
// with level 16 at one end only: the same dots as the reference.
TEST_F(LineTest, NeutralGouraudLevelsEqualReference) {
    static const s32 ends[][6] = {{16, 16, 16, 16, 16, 16},
                                  {16, 16, 16, 31, 0, 16},
                                  {16, 16, 16, 16, 16, 17},
                                  {0, 16, 16, 16, 16, 16},
                                  {16, 15, 16, 16, 16, 16}};
    spe_rng r(29);
    fill_texture_memory(r);
    guarded_fb a, b;
    for (int i = 0; i < 500; i++) {
        SCOPED_TRACE(i);
        corpus_line cl, cr;
        spe_rng save = r;
        random_line(r, cl, a.fb());
        random_line(save, cr, b.fb());
        for (corpus_line *c : {&cl, &cr}) {
            if (c->line.tex) c->line.tex = &c->tex;
            if (c->line.ctab) c->line.ctab = c->ctab;
            c->line.gouraud = 1;
            for (int ch = 0; ch < 3; ch++) {
                c->line.g0[ch] = ends[i % 5][ch];
                c->line.g1[ch] = ends[i % 5][3 + ch];
            }
        }
        const u16 fill = static_cast<u16>(r.next());
        a.clear(fill);
        b.clear(fill);
        r_spe_draw_line_body(&cl.ctx, cl.x0, cl.y0, cl.x1, cl.y1, &cl.line);
        r_spe_draw_line_ref(&cr.ctx, cr.x0, cr.y0, cr.x1, cr.y1, &cr.line);
        ASSERT_TRUE(a.same_dots(b));
        ASSERT_TRUE(a.guard_intact());
    }
}

// The fixed-point form where it is made, against the exact form; made exactly within its bounds.
TEST_F(LineTest, FixedPointFormEqualsExactRule) {
    auto check = [](u32 d, int neg, u32 L) {
        spe_fix f = {0, 0};
        const bool enlarging = d <= L;
        const bool within = d < 1023 && (enlarging ? (L <= 1 || u64(L) * (L + 1) <= 0x200000)
                                                   : u64(L + 1) * (L + 1) <= 0x200000);
        ASSERT_EQ(r_spe_fix_make(d, neg, L, 0, &f), within ? 1 : 0) << d << " " << L;
        if (!within) return;
        spe_stepper s;
        r_spe_stepper_at(&s, r_spe_rule_make(d, neg, L), 0);
        const u32 k0 = L / 3;
        spe_fix g = {0, 0};
        ASSERT_EQ(r_spe_fix_make(d, neg, L, k0, &g), 1);
        for (u32 k = 0; k <= L; k++, f.acc += f.inc, r_spe_stepper_next(&s)) {
            ASSERT_EQ(f.acc >> 22, s.q) << d << " " << neg << " " << L << " " << k;
            if (k >= k0) {
                ASSERT_EQ(g.acc >> 22, s.q);
                g.acc += g.inc;
            }
        }
    };
    for (u32 L = 0; L <= 64; L++)
        for (u32 d = 0; d <= 70; d++)
            for (int neg = 0; neg <= 1; neg++) check(d, neg, L);
    spe_rng r(29);
    for (u32 L : {1446u, 1447u, 1448u, 1449u, 2047u}) {
        for (u32 d : {0u, 1u, 15u, 31u, 254u, 503u}) check(d, 1, L), check(d, 0, L);
        for (int i = 0; i < 40; i++) check(r.below(L + 1), r.below(2), L);
    }
    // Reducing rules up to the last length inside the bound.
    for (u32 L : {0u, 1u, 100u, 503u})
        for (u32 d = L + 1; d <= 1022; d += 37) check(d, r.below(2), L);
    spe_fix f = {0, 0};
    EXPECT_EQ(r_spe_fix_make(1023, 0, 2, 0, &f), 0); // beyond the accumulator's range
}

// Every texel loop against the reference: colour modes with and without a colour table,
// transparency and end codes, flips and even texels, lengths around the fixed-point bound,
// rows in one piece and rows wrapping at the end of VRAM, with and without gouraud; every other
// line with the shaded rows read texel by texel where the processor would shuffle them.
TEST_F(LineTest, TexelLoopsEqualReference) {
    spe_rng r(41);
    fill_texture_memory(r);
    guarded_fb a, b;
    const int lengths[] = {0, 1, 2, 7, 15, 16, 17, 100, 503, 504, 1000, 1447, 1448, 1499, 2100};
    const u32 addrs[] = {0x1000, SPE_VRAM_SIZE - 40, SPE_VRAM_SIZE - 41, SPE_VRAM_SIZE - 8};
    int lines = 0;
    for (int mode = 0; mode <= 5; mode++)
        for (int table = 0; table <= (mode <= 1 ? 1 : 0); table++)
            for (int codes = 0; codes < 4; codes++)
                for (int fe = 0; fe < 4; fe++)
                    for (int len : lengths) {
                        SCOPED_TRACE(testing::Message()
                                     << "mode " << mode << " table " << table << " codes " << codes
                                     << " fe " << fe << " len " << len);
                        spe_tex t = tex_record();
                        t.mode = mode;
                        // 16 texels over 1499 dots is where a 22-bit accumulator would go wrong.
                        t.width =
                            len > 1448 ? 16 : (len > 600 ? 16 * r.range(1, 4) : 8 * r.range(1, 63));
                        t.height = 4;
                        t.addr = static_cast<s32>(addrs[r.below(4)]);
                        t.colr = static_cast<s32>(r.next() & 0xFFFF);
                        t.lut = static_cast<s32>(r.below(SPE_VRAM_SIZE));
                        t.trans_off = codes & 1;
                        t.end_off = (codes >> 1) & 1;
                        s32 ctab[16];
                        spe_line l{};
                        l.tex = &t;
                        l.row = r.range(0, 3);
                        l.flip = fe & 1;
                        l.even_texels = (fe >> 1) & 1;
                        l.antialias = r.chance(50);
                        if (table) {
                            for (int k = 0; k < 16; k++)
                                ctab[k] =
                                    mode == 0
                                        ? (t.colr & 0xFFF0) | k
                                        : be16_load(
                                              &s_tex_mem[(u32(t.lut) + 2 * k) & SPE_VRAM_MASK]);
                            if (!t.trans_off) ctab[0] = -1;
                            if (!t.end_off) ctab[15] = -2;
                            l.ctab = ctab;
                        }
                        if (r.chance(50)) {
                            l.gouraud = 1;
                            for (int ch = 0; ch < 3; ch++) {
                                l.g0[ch] = r.range(0, 31);
                                l.g1[ch] = r.range(0, 31);
                            }
                        }
                        spe_draw ca = full_ctx(a.fb()), cb = full_ctx(b.fb());
                        // Long lines run diagonally down from the top; short ones lie anywhere.
                        const int y0 = len > 500 ? 0 : r.range(0, 500);
                        const int dy = len > 500 ? r.range(0, 511) : r.range(0, len);
                        // Half of them end at the right edge, so that the far end of lines
                        // longer than a row shows.
                        const int x0 = r.chance(50) ? r.range(0, 1039 - len % 1040)
                                                    : 1039 - len - r.range(0, 3);
                        const int x1 = x0 + len;
                        const int y1 = y0 + (dy > 511 - y0 ? 511 - y0 : dy);
                        a.clear(0x4444);
                        b.clear(0x4444);
                        g_spe_tune.line_shuffle = lines & 1;
                        r_spe_draw_line_body(&ca, x0, y0, x1, y1, &l);
                        g_spe_tune.line_shuffle = 1;
                        r_spe_draw_line_ref(&cb, x0, y0, x1, y1, &l);
                        ASSERT_TRUE(a.same_dots(b));
                        lines++;
                    }
    EXPECT_TRUE(a.guard_intact());
    EXPECT_GT(lines, 1500);
}

// Shaded RGB rows read sixteen dots a step, eight a step by shuffles and texel by texel, against
// the reference: every length of a step's tail, both directions along the row, with and without
// transparency, rows at the bounds of what the shuffles may read, palette colours among the
// texels, levels rising, falling and flat, the channels on the same levels (stepped once or
// apart), channels on other levels rising alike (their stepping made once or apart), lines cut
// where they leave the clip, with and without mesh and anti-aliasing.
TEST_F(LineTest, ShadedRowFormsEqualReference) {
    spe_rng r(47);
    fill_texture_memory(r);
    guarded_fb ref, form[3];
    int lines = 0;
    for (int len = 0; len <= 70; len++)
        for (int flip = 0; flip < 2; flip++)
            for (int trans = 0; trans < 2; trans++)
                for (int at = 0; at < 9; at++) {
                    // Levels: 0 each channel its own, 1 the three on the same levels (grey),
                    // 2 on other levels rising alike, but for one channel or none.
                    const int kind = at % 3, place = at / 3;
                    SCOPED_TRACE(testing::Message() << "len " << len << " flip " << flip
                                                    << " trans " << trans << " at " << at);
                    spe_tex t = tex_record();
                    t.mode = 5;
                    // Up to two texels a dot (the most the shuffles take), often fewer.
                    t.width = 8 * r.range(1, (2 * len + 2) / 8 > 0 ? (2 * len + 2) / 8 : 1);
                    t.height = 1;
                    t.end_off = 1;
                    t.trans_off = trans ? 0 : 1;
                    // The row anywhere, or with 30 bytes before it or after it the last the
                    // shuffles may read.
                    t.addr = place == 0 ? 0x1000 + 2 * r.range(0, 64)
                                        : (place == 1 ? 30 : s32(SPE_VRAM_SIZE) - 2 * t.width - 30);
                    spe_line l{};
                    l.tex = &t;
                    l.flip = flip;
                    l.antialias = r.chance(50);
                    l.gouraud = 1;
                    for (int ch = 0; ch < 3; ch++) {
                        l.g0[ch] = r.range(0, 31);
                        l.g1[ch] = r.chance(30) ? l.g0[ch] : r.range(0, 31);
                    }
                    if (kind == 1)
                        for (int ch = 1; ch < 3; ch++) {
                            l.g0[ch] = l.g0[0];
                            l.g1[ch] = l.g1[0];
                        }
                    if (kind == 2) {
                        const int rise = r.chance(10) ? 0 : r.range(-31, 31), odd = r.range(0, 3);
                        for (int ch = 0; ch < 3; ch++)
                            if (ch != odd) {
                                l.g0[ch] = r.range(rise < 0 ? -rise : 0, rise > 0 ? 31 - rise : 31);
                                l.g1[ch] = l.g0[ch] + rise;
                            }
                    }
                    if (line_neutral_levels(l))
                        for (int ch = 0; ch < 3; ch++) l.g1[ch] = 17;
                    const bool xmaj = r.chance(70);
                    const int minor = r.range(0, len);
                    const int sx = r.chance(50) ? 1 : -1, sy = r.chance(50) ? 1 : -1;
                    const int x0 = r.range(200, 800), y0 = r.range(100, 400);
                    const int x1 = x0 + sx * (xmaj ? len : minor);
                    const int y1 = y0 + sy * (xmaj ? minor : len);
                    spe_draw cr = full_ctx(ref.fb());
                    cr.mesh = r.chance(30);
                    if (r.chance(40)) { // a clip the line starts or ends beyond
                        cr.clip_x1 = (x0 < x1 ? x0 : x1) + r.range(0, len);
                        cr.clip_x2 = (x0 > x1 ? x0 : x1) - r.range(0, len / 2);
                        if (cr.clip_x2 < cr.clip_x1) cr.clip_x2 = cr.clip_x1;
                    }
                    const u16 fill = static_cast<u16>(r.next());
                    ref.clear(fill);
                    r_spe_draw_line_ref(&cr, x0, y0, x1, y1, &l);
                    // Sixteen a step, eight a step, texel by texel; each form finds the colour
                    // buffer spoilt, so that none shows what another left there.
                    for (int f = 0; f < 3; f++) {
                        spe_draw c = cr;
                        c.fb = form[f].fb();
                        form[f].clear(fill);
                        std::fill(std::begin(g_spe_walk.lcol), std::end(g_spe_walk.lcol), 0x7C1F);
                        g_spe_tune.line_avx2 = f == 0;
                        g_spe_tune.line_shuffle = f < 2;
                        g_spe_tune.line_grey = f == 0 && r.chance(80);
                        g_spe_tune.line_share = r.chance(70);
                        r_spe_draw_line_body(&c, x0, y0, x1, y1, &l);
                        ASSERT_TRUE(form[f].same_dots(ref)) << "form " << f;
                    }
                    g_spe_tune.line_avx2 = 1;
                    g_spe_tune.line_grey = 1;
                    g_spe_tune.line_share = 1;
                    lines++;
                }
    for (const guarded_fb &f : form) EXPECT_TRUE(f.guard_intact());
    EXPECT_GT(lines, 500);
}

// A shaded RGB row after another whose steppings it may keep, against the reference: the row
// before alike in all they depend on (the same line, other levels rising alike, another row of
// the texture) or not (one channel's rise, the direction along the row, the texture's width,
// the length, the first dot the clip leaves, every other texel), its steppings kept or made
// afresh.
TEST_F(LineTest, ShadedRowStepsKeptEqualReference) {
    spe_rng r(53);
    fill_texture_memory(r);
    guarded_fb ref, out;
    enum { SAME, LEVELS, ROW, RISE, FLIP, WIDTH, LENGTH, FIRST, HALVED, CHANGES };
    int lines = 0;
    for (int change = 0; change < CHANGES; change++)
        for (int i = 0; i < 60; i++) {
            SCOPED_TRACE(testing::Message() << "change " << change << " case " << i);
            const int len = r.range(1, 90);
            spe_tex ta = tex_record();
            ta.mode = 5;
            ta.width = 8 * r.range(1, (2 * len + 2) / 8 > 0 ? (2 * len + 2) / 8 : 1);
            ta.height = 4;
            ta.end_off = 1;
            ta.trans_off = r.chance(50) ? 0 : 1;
            ta.addr = 0x1000 + 2 * r.range(0, 64);
            spe_line a{};
            a.tex = &ta;
            a.flip = r.chance(50);
            a.antialias = r.chance(50);
            a.gouraud = 1;
            a.row = r.range(0, 3);
            const int rise = r.range(-20, 20);
            for (int ch = 0; ch < 3; ch++) {
                a.g0[ch] = r.range(rise < 0 ? -rise : 0, rise > 0 ? 31 - rise : 31);
                a.g1[ch] = r.chance(60) ? a.g0[ch] + rise : r.range(0, 31);
            }
            if (line_neutral_levels(a))
                for (int ch = 0; ch < 3; ch++) a.g1[ch] = 17;
            const bool xmaj = r.chance(70);
            const int minor = r.range(0, len);
            const int sx = r.chance(50) ? 1 : -1, sy = r.chance(50) ? 1 : -1;
            const int x0 = r.range(200, 800), y0 = r.range(100, 400);
            int x1 = x0 + sx * (xmaj ? len : minor), y1 = y0 + sy * (xmaj ? minor : len);
            spe_draw ca = full_ctx(out.fb());
            if (r.chance(50) || change == FIRST) { // a clip the line starts beyond
                ca.clip_x1 = (x0 < x1 ? x0 : x1) + r.range(1, len / 2 + 1);
                ca.clip_y1 = (y0 < y1 ? y0 : y1) + r.range(0, len / 4 + 1);
            }
            spe_tex tb = ta;
            spe_line b = a;
            b.tex = &tb;
            spe_draw cb = ca;
            switch (change) {
            case LEVELS: {
                const int by = r.chance(50) ? 1 : -1;
                for (int ch = 0; ch < 3; ch++)
                    if (b.g0[ch] + by >= 0 && b.g0[ch] + by <= 31 && b.g1[ch] + by >= 0 &&
                        b.g1[ch] + by <= 31) {
                        b.g0[ch] += by;
                        b.g1[ch] += by;
                    }
                break;
            }
            case ROW:
                b.row = (a.row + 1) % 4;
                tb.addr += 2 * r.range(1, 8);
                break;
            case RISE: b.g1[r.range(0, 2)] ^= 1; break;
            case FLIP: b.flip = !a.flip; break;
            case WIDTH: tb.width = ta.width + 8; break;
            case LENGTH:
                if (xmaj)
                    x1 += sx;
                else
                    y1 += sy;
                break;
            case FIRST:
                cb.clip_x1 += 1;
                cb.clip_y1 += r.range(0, 1);
                break;
            case HALVED:
                b.even_texels = 1;
                tb.width = 2 * ta.width + 8;
                break;
            default: break;
            }
            if (line_neutral_levels(b))
                for (int ch = 0; ch < 3; ch++) b.g1[ch] = 17;
            const u16 fill = static_cast<u16>(r.next());
            for (int kept = 0; kept < 2; kept++) {
                g_spe_tune.line_share = r.chance(70);
                spe_draw cr = cb;
                cr.fb = ref.fb();
                ref.clear(fill);
                r_spe_draw_line_ref(&cr, x0, y0, x1, y1, &b);
                // The row before makes its own steppings; the row after may keep them.
                g_spe_tune.line_steps_kept = 0;
                r_spe_draw_line_body(&ca, x0, y0, x1, y1, &a);
                g_spe_tune.line_steps_kept = kept;
                out.clear(fill);
                r_spe_draw_line_body(&cb, x0, y0, x1, y1, &b);
                ASSERT_TRUE(out.same_dots(ref)) << "kept " << kept;
                lines++;
            }
        }
    g_spe_tune.line_steps_kept = 1;
    g_spe_tune.line_share = 1;
    EXPECT_TRUE(out.guard_intact());
    EXPECT_GT(lines, 1000);
}

// The walk stage's loop families (general, plain inside the clip, plain clipped) against the
// reference, for every direction, anti-aliasing, mesh and colour source, rows among them.
TEST_F(LineTest, WalkFamiliesEqualReference) {
    spe_rng r(43);
    fill_texture_memory(r);
    guarded_fb a, b;
    spe_tex t = tex_record();
    t.mode = 5;
    t.width = 64;
    t.height = 4;
    t.addr = 0x2000;
    for (int rule = 0; rule < 3; rule++)
        for (int where = 0; where < 2; where++)
            for (int combo = 0; combo < 8; combo++)
                for (int i = 0; i < 40; i++) {
                    SCOPED_TRACE(testing::Message()
                                 << rule << " " << where << " " << combo << " " << i);
                    spe_draw ca = full_ctx(a.fb()), cb;
                    ca.clip_x1 = 100;
                    ca.clip_y1 = 50;
                    ca.clip_x2 = 700;
                    ca.clip_y2 = 450;
                    ca.mesh = combo & 1;
                    if (rule == 1) ca.color_calc = r.range(1, 3);
                    if (rule == 2) ca.msb_on = 1;
                    cb = ca;
                    cb.fb = b.fb();
                    spe_line l{};
                    l.antialias = (combo >> 1) & 1;
                    l.color = static_cast<u16>(r.next() | 0x8000);
                    if (combo & 4) l.tex = &t;
                    // A quarter of them rows (filled eight dots a store or dot by dot).
                    const int n = r.range(0, 300), m = r.chance(25) ? 0 : r.range(0, n);
                    g_spe_tune.row_fill = r.chance(70);
                    const bool xmaj = r.chance(50);
                    const int sx = r.chance(50) ? 1 : -1, sy = r.chance(50) ? 1 : -1;
                    int x0, y0;
                    if (where == 0) { // inside the clip
                        x0 = r.range(100 + n, 700 - n);
                        y0 = r.range(50 + (xmaj ? m : n), 450 - (xmaj ? m : n));
                    } else {
                        x0 = r.range(0, 800);
                        y0 = r.range(0, 500);
                    }
                    const int x1 = x0 + sx * (xmaj ? n : m), y1 = y0 + sy * (xmaj ? m : n);
                    a.clear(0x8421);
                    b.clear(0x8421);
                    r_spe_draw_line_body(&ca, x0, y0, x1, y1, &l);
                    r_spe_draw_line_ref(&cb, x0, y0, x1, y1, &l);
                    ASSERT_TRUE(a.same_dots(b));
                }
    g_spe_tune.row_fill = 1;
    EXPECT_TRUE(a.guard_intact());
}

TEST_F(LineTest, PreclipDrawsFromTheOtherEnd) {
    guarded_fb a, b;
    const spe_tex t0 = rgb_index_tex(64, 1);
    spe_tex t = t0;
    spe_draw ca = full_ctx(a.fb()), cb = full_ctx(b.fb());
    ca.span_x1 = cb.span_x1 = 100;
    spe_line l{};
    l.tex = &t;
    l.preclip = 1;
    l.antialias = 1;
    a.clear(0);
    b.clear(0);
    r_spe_draw_line_body(&ca, 50, 7, 140, 7, &l);
    spe_line rev = l;
    rev.preclip = 0;
    rev.flip = 1;
    r_spe_draw_line_ref(&cb, 140, 7, 50, 7, &rev);
    EXPECT_TRUE(a.same_dots(b));
    // end codes off: drawn from its start
    t.end_off = 1;
    a.clear(0);
    b.clear(0);
    r_spe_draw_line_body(&ca, 50, 7, 140, 7, &l);
    r_spe_draw_line_ref(&cb, 50, 7, 140, 7, &l);
    EXPECT_TRUE(a.same_dots(b));
}

TEST_F(LineTest, LongClippedLinesCostOnlyTheirVisibleRun) {
    guarded_fb a, b;
    spe_rng r(21);
    fill_texture_memory(r);
    for (int i = 0; i < 60; i++) {
        corpus_line cl;
        random_line(r, cl, a.fb());
        if (cl.line.tex) cl.line.tex = &cl.tex;
        if (cl.line.ctab) cl.line.ctab = cl.ctab;
        // moderate: 4,096 to 20,000 steps, through or past the clip
        const int n = r.range(4096, 20000), minor = r.range(0, n);
        cl.x0 = r.range(-15000, 1000);
        cl.y0 = r.range(-3000, 600);
        cl.x1 = cl.x0 + (i & 1 ? n : minor);
        cl.y1 = cl.y0 + (i & 1 ? minor : n) * (i & 2 ? -1 : 1);
        a.clear(1);
        b.clear(1);
        g_spe_tune.line_ref_steps = 0;
        r_spe_draw_line_body(&cl.ctx, cl.x0, cl.y0, cl.x1, cl.y1, &cl.line);
        EXPECT_LE(g_spe_tune.line_ref_steps, u64(2 * (SPE_FB_PITCH + SPE_FB_ROWS) + 4));
        cl.ctx.fb = b.fb();
        g_spe_tune.line_ref_cut = 0;
        r_spe_draw_line_ref(&cl.ctx, cl.x0, cl.y0, cl.x1, cl.y1, &cl.line);
        g_spe_tune.line_ref_cut = 1;
        ASSERT_TRUE(a.same_dots(b)) << i;
    }
    // a line of about 200,000 steps crossing the clip steps only near it
    spe_draw ctx = full_ctx(a.fb());
    spe_line l{};
    l.color = 0x8123;
    g_spe_tune.line_ref_steps = 0;
    r_spe_draw_line_body(&ctx, -100000, 5, 100000, 300, &l);
    EXPECT_LE(g_spe_tune.line_ref_steps, u64(SPE_FB_PITCH + 4));
    EXPECT_GT(g_spe_tune.line_ref_steps, 0u);
}

} // namespace
