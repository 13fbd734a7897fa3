// The help sign's glyph shaping on small hand images: the clean-up of cut letters, gaps and
// spacing, the placed word and its centring, the cutting line's ties, the frame-0 windows, the
// made H and P, foot rows and stems, and resampling.
#include "pelmora/pel_front_local.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int W = PEL_HELP_W;
constexpr int H = PEL_HELP_H;

struct img {
    std::vector<double> v = std::vector<double>(PEL_HELP_N, 0.0);
    double &at(int x, int y) { return v[size_t(y * W + x)]; }
    double at(int x, int y) const { return v[size_t(y * W + x)]; }
    void fill(int x0, int x1, int y0, int y1, double a = 1.0) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) at(x, y) = a;
    }
    const double *p() const { return v.data(); }
    double *p() { return v.data(); }
};

std::unique_ptr<pel_help_glyphs> scratch(void) {
    return std::make_unique<pel_help_glyphs>();
}

// The inked columns of a row as a string ('#' ink, '.' none) over columns x0..x1-1.
std::string row(const img &m, int y, int x0, int x1) {
    std::string s;
    for (int x = x0; x < x1; x++) s += pel_help_ink(m.at(x, y)) ? '#' : '.';
    return s;
}

// Specks of 4 dots go, a component of 5 stays with a one-dot margin of its faint dots; the
// lines' own dots are taken only on the letter's side of the slope.
TEST(PelHelpGlyph, CutCleanUp) {
    auto g = scratch();
    img cov, out;
    cov.fill(20, 22, 20, 22); // 4 dots
    cov.fill(40, 45, 20, 21); // 5 dots
    cov.at(45, 20) = 0.4;     // faint, next to the 5
    cov.at(47, 20) = 0.4;     // faint, two away
    cov.at(21, 22) = 0.4;     // faint, next to the 4
    pel_help_cut(cov.p(), nullptr, nullptr, out.p(), g.get());
    EXPECT_EQ(out.at(20, 20), 0.0);
    EXPECT_EQ(out.at(21, 22), 0.0);
    for (int x = 40; x < 45; x++) EXPECT_EQ(out.at(x, 20), 1.0);
    EXPECT_EQ(out.at(45, 20), 0.4);
    EXPECT_EQ(out.at(47, 20), 0.0);
    // Rows outside 13..35 are never copied.
    img tall, cut;
    tall.fill(60, 63, 5, 45);
    pel_help_cut(tall.p(), nullptr, nullptr, cut.p(), g.get());
    EXPECT_FALSE(pel_help_ink(cut.at(61, 12)));
    EXPECT_TRUE(pel_help_ink(cut.at(61, 13)));
    EXPECT_TRUE(pel_help_ink(cut.at(61, 35)));
    EXPECT_FALSE(pel_help_ink(cut.at(61, 36)));
    // Between lines at columns 60 and 62: the left line's dot only when its right neighbour is
    // inked more than its left, the right line's only when its right is inked less.
    int left[PEL_HELP_ROWS], right[PEL_HELP_ROWS];
    for (int i = 0; i < PEL_HELP_ROWS; i++) left[i] = 60, right[i] = 62;
    img ramp, between;
    for (int y = 13; y <= 35; y++)
        for (int x = 58; x < 66; x++) ramp.at(x, y) = 1.0 - 0.01 * (x - 58);
    pel_help_cut(ramp.p(), left, right, between.p(), g.get());
    EXPECT_EQ(between.at(60, 20), 0.0); // right neighbour fainter: not taken
    EXPECT_EQ(between.at(61, 20), ramp.at(61, 20));
    EXPECT_EQ(between.at(62, 20), ramp.at(62, 20)); // right neighbour fainter: taken
    EXPECT_EQ(between.at(63, 20), 0.0);
}

TEST(PelHelpGlyph, GapsAndSpacing) {
    struct row {
        int g[4], spacing;
    } rows[] = {{{1, 2, 4, 99}, 3}, {{4, 4, 5, 4}, 4}, {{-3, 0, 1, 9}, 0}, {{2, 99, 3, 99}, 51}};
    for (const row &r : rows) EXPECT_EQ(pel_help_spacing(r.g), r.spacing) << r.g[0];
    img l, r;
    l.fill(10, 20, 14, 20);
    l.fill(10, 14, 20, 30);
    r.fill(25, 30, 14, 30);
    EXPECT_EQ(pel_help_gap(l.p(), r.p()), 5); // the least over the rows both ink
    img apart;
    apart.fill(40, 45, 31, 35);
    EXPECT_EQ(pel_help_gap(l.p(), apart.p()), 99);
}

// Letters are set one after another with the least row gap spacing + 1, and the word is
// centred on the box.
TEST(PelHelpGlyph, WordPlacedAndCentred) {
    auto g = scratch();
    img a, b, c, d, out;
    a.fill(5, 8, 14, 35);
    b.fill(60, 62, 14, 35);
    c.fill(30, 33, 14, 30);
    c.fill(30, 40, 30, 35); // a foot: the least gap is on its rows
    d.fill(90, 92, 14, 35);
    const double *letters[4] = {a.p(), b.p(), c.p(), d.p()};
    const double box[4] = {20.0, 60.0, 14.0, 35.0};
    ASSERT_EQ(pel_help_word(letters, 3, box, out.p(), g.get()), 1);
    // Unshifted: a 5..7, b 12..13, c 18..20 with its foot to 27, d 32..33: 5..33 on 20..59
    // (centre 19 against 39.5) moves by 21.
    EXPECT_EQ(row(out, 20, 26, 56), "###....##....###...........##.");
    EXPECT_EQ(row(out, 32, 26, 56), "###....##....##########....##.");
    EXPECT_EQ(row(out, 20, 0, 26), std::string(26, '.'));
    const double *empty_third[4] = {a.p(), b.p(), out.p(), d.p()};
    img none;
    empty_third[2] = none.p();
    EXPECT_EQ(pel_help_word(empty_third, 3, box, out.p(), g.get()), 0);

    struct centre {
        int a, c;
        double x0, x1;
        int k;
    } rows[] = {
        {15, 25, 10.0, 31.0, 0}, // already centred
        {15, 26, 10.0, 31.0, 0}, // half a column left of centre rounds right
        {14, 25, 10.0, 31.0, 1}, // half a column right rounds right
        {0, 10, 50.0, 61.0, 50}, {40, 60, 10.5, 30.0, -30},
    };
    for (const centre &r : rows) {
        const double bx[4] = {r.x0, r.x1, 0.0, 0.0};
        EXPECT_EQ(pel_help_centre(r.a, r.c, bx), r.k) << r.a << " " << r.c;
    }
}

// The cutting line: x - 1 is taken over x on equal cost, x + 1 only when strictly cheaper;
// the first cheapest column of the last row ends it.
TEST(PelHelpGlyph, CuttingLineTies) {
    struct row {
        const char *name;
        double top[3];
        int first, rest;
    } rows[] = {
        {"left on a tie", {0.0, 0.02, 0.0}, 10, 11},
        {"right when cheaper", {0.02, 0.03, 0.0}, 12, 11},
        {"straight on a tie with the right", {1.0, 0.02, 0.0}, 11, 11},
    };
    for (const row &r : rows) {
        auto g = scratch();
        img cov;
        for (int x = 0; x < 3; x++) cov.at(10 + x, 13) = r.top[x];
        for (int y = 14; y <= 35; y++) cov.at(10, y) = cov.at(12, y) = 1.0;
        int line[PEL_HELP_ROWS];
        pel_help_line(cov.p(), 10, 12, g.get(), line);
        EXPECT_EQ(line[0], r.first) << r.name;
        for (int i = 1; i < PEL_HELP_ROWS; i++) EXPECT_EQ(line[i], r.rest) << r.name << " " << i;
    }
    auto g = scratch();
    img flat;
    int line[PEL_HELP_ROWS];
    pel_help_line(flat.p(), 30, 34, g.get(), line);
    for (int i = 0; i < PEL_HELP_ROWS; i++) EXPECT_EQ(line[i], 30);
}

// Frame 1 takes the windows as they are; frame 0 carries them into its box with floor and
// ceiling, and refuses one that reaches column 0 or 111.
TEST(PelHelpGlyph, Windows) {
    const double box1[4] = {20.0, 100.0, 14.0, 35.0};
    struct row {
        int n, frame;
        double x0, x1;
        int ok, left, right;
    } rows[] = {
        {2, 1, 0.0, 0.0, 1, 38, 42},     {6, 1, 0.0, 0.0, 1, 87, 91},
        {2, 0, 21.0, 101.0, 1, 39, 43},  {2, 0, 20.5, 100.5, 1, 38, 43},
        {0, 0, 10.0, 50.0, 1, 36, 39},   {2, 0, 0.0, 2.0, 0, 0, 0},
        {0, 0, 109.0, 111.0, 0, 0, 0},   {6, 0, 39.0, 120.0, 0, 0, 0},
        {6, 0, 30.0, 110.0, 1, 97, 101},
    };
    for (const row &r : rows) {
        const double box[4] = {r.x0, r.x1, 14.0, 35.0};
        int l = -1, rt = -1;
        EXPECT_EQ(pel_help_window(r.n, r.frame, box, box1, &l, &rt), r.ok) << r.n << " " << r.x0;
        if (r.ok) {
            EXPECT_EQ(l, r.left) << r.n << " " << r.x0;
            EXPECT_EQ(rt, r.right) << r.n << " " << r.x0;
        }
    }
}

TEST(PelHelpGlyph, FootRowAndStem) {
    img l;
    l.fill(50, 53, 14, 32);
    l.fill(50, 59, 32, 35);
    EXPECT_EQ(pel_help_foot_row(l.p()), 32);
    EXPECT_EQ(pel_help_stem_width(l.p(), 32), 3);
    EXPECT_EQ(pel_help_stem_width(l.p(), 14), 0);
    img bar; // no row exceeds the median by more than 2
    bar.fill(10, 14, 14, 35);
    bar.fill(10, 16, 20, 21);
    EXPECT_EQ(pel_help_foot_row(bar.p()), -1);
    img none;
    EXPECT_EQ(pel_help_foot_row(none.p()), -1);
    img even; // an even count: the mean of the two middle extents, truncated
    even.fill(10, 12, 14, 16);
    even.fill(10, 13, 16, 18);
    EXPECT_EQ(pel_help_stem_width(even.p(), 18), 2);
}

// The made H: two stems of the stem letter, their outer edges on the width letter's, the foot
// left out, the crossbar between them on the arm letter's middle rows.
TEST(PelHelpGlyph, MakeH) {
    auto g = scratch();
    img stem, width, arm, h;
    stem.fill(50, 53, 14, 32);
    stem.fill(50, 59, 32, 35);
    width.fill(20, 31, 14, 35);
    arm.fill(70, 73, 14, 35);
    arm.fill(70, 76, 23, 26);
    ASSERT_EQ(pel_help_make_h(stem.p(), width.p(), arm.p(), h.p(), g.get()), 1);
    for (int y = 0; y < H; y++) {
        std::string want(16, '.');
        if (y >= 14 && y <= 34) want = "###.....###.....";
        if (y >= 23 && y <= 25) want = "###########.....";
        EXPECT_EQ(row(h, y, 20, 36), want) << y;
    }
    EXPECT_EQ(row(h, 30, 0, 20), std::string(20, '.'));
    // Without a foot, a crossbar sample or ink in one of the letters it fails.
    img plain, flat_arm, none;
    plain.fill(50, 53, 14, 35);
    flat_arm.fill(70, 73, 14, 35);
    EXPECT_EQ(pel_help_make_h(plain.p(), width.p(), arm.p(), h.p(), g.get()), 0);
    EXPECT_EQ(pel_help_make_h(stem.p(), width.p(), flat_arm.p(), h.p(), g.get()), 0);
    EXPECT_EQ(pel_help_make_h(stem.p(), none.p(), arm.p(), h.p(), g.get()), 0);
}

// The made P: the bar row is the last of rows t + (b - t) / 4 .. t + (b - t) * 2 / 3 inked
// over 0.6 of the width; below it everything right of the stem goes.
TEST(PelHelpGlyph, MakeP) {
    img r, p;
    r.fill(64, 67, 14, 35);
    r.fill(64, 73, 14, 17);
    r.fill(64, 73, 24, 27);
    r.fill(71, 73, 14, 27);
    r.fill(72, 74, 27, 35);
    ASSERT_EQ(pel_help_make_p(r.p(), 3, p.p()), 1);
    for (int y = 14; y <= 26; y++) EXPECT_EQ(row(p, y, 60, 80), row(r, y, 60, 80)) << y;
    for (int y = 27; y <= 34; y++) EXPECT_EQ(row(p, y, 60, 80), "....###.............") << y;
    img thin, none; // no row wide enough
    thin.fill(64, 66, 14, 35);
    thin.fill(71, 73, 14, 35);
    EXPECT_EQ(pel_help_make_p(thin.p(), 3, p.p()), 0);
    EXPECT_EQ(pel_help_make_p(none.p(), 3, p.p()), 0);
}

// One dot into a box twice as wide covers two dots; a target straddling two source dots
// takes their overlap-weighted mean.
TEST(PelHelpGlyph, Resample) {
    img src, out;
    src.at(10, 5) = 1.0;
    const double box1[4] = {10.0, 11.0, 5.0, 6.0}, wide[4] = {20.0, 22.0, 5.0, 6.0};
    pel_help_resample(src.p(), box1, wide, out.p());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            EXPECT_EQ(out.at(x, y), (y == 5 && (x == 20 || x == 21)) ? 1.0 : 0.0) << x << "," << y;
    const double box2[4] = {10.0, 11.5, 5.0, 6.0}, one[4] = {20.0, 21.0, 5.0, 6.0};
    pel_help_resample(src.p(), box2, one, out.p());
    EXPECT_DOUBLE_EQ(out.at(20, 5), 1.0 / 1.5);
    EXPECT_EQ(out.at(21, 5), 0.0);
    // Far outside the canvas nothing overlaps: 0.
    EXPECT_EQ(out.at(0, 0), 0.0);
}

} // namespace
