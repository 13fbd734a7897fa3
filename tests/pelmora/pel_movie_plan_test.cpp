// The opening movie's sides planned from its own pictures when no carried plan fits: on made
// pictures of strong lines over dithered gradients the margin meets the picture no harder than
// the picture's own columns meet, text near the edge is not copied out, a side is as wide as the
// view asks, the same picture gives the same plan on one thread and on eight, and the work goes
// a unit a frame.
#include "host/log.h"
#include "tests/pelmora/pel_movie_rig.h"
#include "tests/support/pel_rnc_pack.h"
#include "tests/support/stderr_capture.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_up_calls.h"
#include "port/wide_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace movie_rig;

constexpr int PW = 256, PH = 224;
constexpr u32 STREAMS = 0x2F0000;

// A movie picture as a function of kind and dot (1 the shape's colour).
typedef std::function<int(int kind, int x, int y)> picture_fn;

// Strong lines at two slants over a gradient across and down, dithered by the 4 x 4 ordered
// rule; each kind moves it a little.
int lines_and_gradient(int kind, int x, int y) {
    static const int k_bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int u = x + 3 * kind;
    const double level = (u % 512) / 512.0 * 0.6 + y / 224.0 * 0.3 + 0.05;
    const int dithered = level * 16 > k_bayer[y & 3][u & 3];
    const int line1 = std::abs((u + 2 * y) % 61 - 30) < 3;
    const int line2 = std::abs((u - y + 448) % 47 - 23) < 2;
    return (dithered && !line1) || line2;
}

// Broad diagonal bands (edges far apart, no dither).
int bands(int kind, int x, int y) {
    return ((x + y + 2 * kind) / 28) % 2;
}

// A blank page with letters in a box near the left edge: thin strokes three dots apart, broken
// every five rows.
constexpr int TEXT_X0 = 6, TEXT_X1 = 46, TEXT_Y0 = 96, TEXT_Y1 = 127;
int page_with_text(int, int x, int y) {
    if (x >= TEXT_X0 && x <= TEXT_X1 && y >= TEXT_Y0 && y <= TEXT_Y1)
        return (x % 3 == 0 && y % 5 != 4) || (y % 5 == 0 && x % 7 < 5);
    return ((x - 140) * (x - 140) + (y - 112) * (y - 112)) < 70 * 70; // a disc well inside
}

// A cartridge whose movie blocks 25 to 33 (kinds 100 to 135) are pictures of fn; the others are
// left out of the table (they do not unpack).
pel_cart_bytes movie_cart(const picture_fn &fn) {
    pel_cart_bytes img = pel_cart_image(0);
    u32 at = STREAMS;
    for (int block = 25; block <= 33; block++) {
        rnc_bytes pic(0x7000);
        for (int y = 0; y < PH; y++)
            for (int x = 0; x < PW; x++) {
                int nibble = 0;
                for (int q = 0; q < 4; q++) nibble |= (fn(4 * block + q, x, y) ? 1 : 0) << q;
                const u32 t = u32((x / 8) * 28 + y / 8) * 32 + u32(y % 8) * 4 + u32(x % 8) / 2;
                pic[t] = u8(pic[t] | (x & 1 ? nibble : nibble << 4));
            }
        const rnc_bytes s = rnc2_stream(pic);
        pel_cart_put32(&img, PEL_MOVIE_KIT_TABLE + 4 * u32(block), at - PEL_MOVIE_KIT_TABLE);
        pel_cart_put(&img, at, s);
        at += u32(s.size() + 1) & ~1u;
    }
    return img;
}

std::vector<u8> bits_of(const picture_fn &fn, int kind) {
    std::vector<u8> b(PW * PH);
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++) b[size_t(y * PW + x)] = u8(fn(kind, x, y) ? 1 : 0);
    return b;
}

// Bit k of a made side's row (k + 1 dots from the picture).
int side_bit(const u64 *rows, int r, int k) {
    return int(rows[r * PEL_MW_WORDS + k / 64] >> (k % 64) & 1);
}

class PelMoviePlan : public MovieRig {
  protected:
    void SetUp() override {
        MovieRig::SetUp();
        v3d_warn_reset();
        pel_up_calls_reset_for_test();
        g_pel_up_calls.pel_up_wide_plan_movie = wide_planner_pel_movie; // the port's planner
        pel_movie_wide_set_planning_for_test(1);
        pel_movie_wide_view(54); // 428 dots: 44 columns a side
    }
    void TearDown() override {
        pel_movie_wide_view(54);
        pel_up_calls_reset_for_test();
        MovieRig::TearDown();
    }
};

// Across the seam against one column inside, averaged over the rows (bits, so a difference is 0
// or 1): the margin's first column against the picture's edge, the edge against its neighbour.
struct seam {
    double across, inside;
};
seam seam_of(const std::vector<u8> &pic, const u64 *rows, int side) {
    seam s = {0, 0};
    for (int r = 0; r < PH; r++) {
        const u8 *row = &pic[size_t(r * PW)];
        const int edge = side ? row[PW - 1] : row[0], in = side ? row[PW - 2] : row[1];
        s.across += side_bit(rows, r, 0) != edge;
        s.inside += edge != in;
    }
    s.across /= PH;
    s.inside /= PH;
    return s;
}

TEST_F(PelMoviePlan, TheSidesMeetThePictureNoHarderThanItsOwnColumns) {
    const struct {
        const char *what;
        picture_fn fn;
    } k_pictures[] = {{"lines over dithered gradients", lines_and_gradient}, {"bands", bands}};
    for (const auto &pc : k_pictures) {
        SCOPED_TRACE(pc.what);
        ASSERT_TRUE(pel_cart_install(movie_cart(pc.fn)));
        pel_movie_wide_set_planning_for_test(1);
        std::string err;
        for (int p : {101, 117, 135}) {
            const std::vector<u8> pic = bits_of(pc.fn, p);
            const u64 *sides[2];
            err += test_stderr_of([&] {
                sides[0] = pel_movie_wide(p, 0);
                sides[1] = pel_movie_wide(p, 1);
            });
            ASSERT_NE(sides[0], nullptr) << p << err;
            ASSERT_NE(sides[1], nullptr) << p;
            EXPECT_EQ(pel_movie_wide_status_for_test(p), 1);
            EXPECT_EQ(pel_movie_wide_columns(p), 44);
            for (int side = 0; side < 2; side++) {
                const seam s = seam_of(pic, sides[side], side);
                std::printf("seam pelmora movie %s %d %s: across %.3f, inside %.3f\n", pc.what, p,
                            side ? "right" : "left", s.across, s.inside);
                EXPECT_LE(s.across, 2.0 * s.inside + 0.05) << p << " side " << side;
                // Copied from the picture, not one plain colour.
                int set = 0;
                for (int r = 0; r < PH; r++)
                    for (int k = 0; k < 44; k++) set += side_bit(sides[side], r, k);
                EXPECT_GT(set, 200) << p << " side " << side;
                EXPECT_LT(set, PH * 44 - 200) << p << " side " << side;
            }
        }
        EXPECT_EQ(err, "pelmora cutscene: the opening movie's widescreen margins made of its own "
                       "pictures, planned from the picture\n");
    }
}

// Each margin dot shows the dot of the picture its tile names, one for one.
TEST_F(PelMoviePlan, EachMarginDotIsTheDotItsTileCopies) {
    ASSERT_TRUE(pel_cart_install(movie_cart(lines_and_gradient)));
    const int p = 120;
    const std::vector<u8> pic = bits_of(lines_and_gradient, p);
    pel_wide_movie_plan plan;
    ASSERT_EQ(wide_planner_pel_movie(pic.data(), 0, 44, &plan), 1);
    ASSERT_EQ(wide_planner_pel_movie(pic.data(), 1, 44, &plan), 1);
    for (int side = 0; side < 2; side++) {
        const u64 *rows = pel_movie_wide(p, side);
        ASSERT_NE(rows, nullptr);
        std::vector<int> covered(size_t(PH * 44), 0);
        for (int i = 0; i < plan.count[side]; i++) {
            const pel_wide_movie_tile &t = plan.tile[side][i];
            for (int r = t.r0; r <= t.r1; r++)
                for (int c = t.c0; c <= t.c1; c++) {
                    const int k = side ? c - PW : -1 - c;
                    ASSERT_TRUE(k >= 0 && k < 44) << c;
                    covered[size_t(r * 44 + k)]++;
                    const int x = c + t.dx, y = r + t.dy;
                    ASSERT_TRUE(x >= 0 && x <= 254 && y >= 0 && y <= 222) << x << " " << y;
                    ASSERT_EQ(side_bit(rows, r, k), pic[size_t(y * PW + x)])
                        << "side " << side << " row " << r << " column " << c;
                }
        }
        for (int i = 0; i < PH * 44; i++) ASSERT_EQ(covered[size_t(i)], 1) << "dot " << i;
    }
}

TEST_F(PelMoviePlan, TextNearTheEdgeIsNotCopiedIntoTheMargin) {
    ASSERT_TRUE(pel_cart_install(movie_cart(page_with_text)));
    const int p = 110;
    const std::vector<u8> pic = bits_of(page_with_text, p);
    pel_wide_movie_plan plan;
    ASSERT_EQ(wide_planner_pel_movie(pic.data(), 0, 44, &plan), 1);
    ASSERT_EQ(wide_planner_pel_movie(pic.data(), 1, 44, &plan), 1);
    for (int i = 0; i < plan.count[0]; i++) {
        const pel_wide_movie_tile &t = plan.tile[0][i];
        const bool meets = t.c1 + t.dx >= TEXT_X0 && t.c0 + t.dx <= TEXT_X1 &&
                           t.r1 + t.dy >= TEXT_Y0 && t.r0 + t.dy <= TEXT_Y1;
        EXPECT_FALSE(meets) << "tile " << i << " copies columns " << t.c0 + t.dx << ".."
                            << t.c1 + t.dx << " rows " << t.r0 + t.dy << ".." << t.r1 + t.dy;
    }
    // In the margin itself: the text's rows change colour far less often than the text does
    // (the disc's edges may be copied, the letters are not).
    const u64 *left = pel_movie_wide(p, 0);
    ASSERT_NE(left, nullptr);
    int steps = 0, text_steps = 0;
    for (int r = TEXT_Y0; r <= TEXT_Y1; r++)
        for (int k = 1; k < 44; k++) {
            steps += side_bit(left, r, k) != side_bit(left, r, k - 1);
            text_steps +=
                pic[size_t(r * PW + TEXT_X0 + k)] != pic[size_t(r * PW + TEXT_X0 + k - 1)];
        }
    EXPECT_GT(text_steps, 300);
    EXPECT_LT(steps, text_steps / 4);
}

TEST_F(PelMoviePlan, ASideIsAsWideAsTheViewAsks) {
    ASSERT_TRUE(pel_cart_install(movie_cart(bands)));
    const struct { int dots, columns; } k_views[] = {{39, 32}, {54, 44}, {101, 81}, {192, 154}};
    for (const auto &v : k_views) {
        SCOPED_TRACE(v.dots);
        pel_movie_wide_view(v.dots);
        const u64 *left = pel_movie_wide(104, 0), *right = pel_movie_wide(104, 1);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(pel_movie_wide_columns(104), v.columns);
        // The bands run on across every column asked for, none beyond.
        for (const u64 *rows : {left, right}) {
            int outer = 0, beyond = 0;
            for (int r = 0; r < PH; r++) {
                for (int k = v.columns - 8; k < v.columns; k++) outer += side_bit(rows, r, k);
                for (int k = v.columns; k < PEL_MW_WORDS * 64; k++) beyond += side_bit(rows, r, k);
            }
            EXPECT_GT(outer, 200);
            EXPECT_EQ(beyond, 0);
        }
    }
}

TEST_F(PelMoviePlan, TheSamePictureGivesTheSamePlanOnOneThreadAndOnEight) {
    const std::vector<u8> pic = bits_of(lines_and_gradient, 125);
    pel_wide_movie_plan one;
    std::memset(&one, 0, sizeof one);
    for (int side = 0; side < 2; side++)
        ASSERT_EQ(wide_planner_pel_movie(pic.data(), side, 154, &one), 1);
    std::vector<pel_wide_movie_plan> outs(8);
    std::vector<int> ok(8, 0);
    for (pel_wide_movie_plan &o : outs) std::memset(&o, 0, sizeof o);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            ok[size_t(t)] = wide_planner_pel_movie(pic.data(), 0, 154, &outs[size_t(t)]) &&
                            wide_planner_pel_movie(pic.data(), 1, 154, &outs[size_t(t)]);
        });
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(ok[size_t(t)], 1);
        EXPECT_EQ(std::memcmp(&outs[size_t(t)], &one, sizeof one), 0) << t;
    }
    // And the margins made from it are the same again after the work record is gone.
    ASSERT_TRUE(pel_cart_install(movie_cart(lines_and_gradient)));
    pel_movie_wide_view(192);
    std::vector<u64> first(pel_movie_wide(125, 0), pel_movie_wide(125, 0) + PH * PEL_MW_WORDS);
    pel_movie_wide_end();
    std::vector<u64> again(pel_movie_wide(125, 0), pel_movie_wide(125, 0) + PH * PEL_MW_WORDS);
    EXPECT_EQ(first, again);
}

// Played at the widest view (704 dots: 192 a side) with the carried plan lacking its sources:
// every margin dot shows its planned column's bit (the dot i away shows column (4i + 4) / 5 - 1,
// none held at the 44th), and a shown picture's far columns are not one colour repeated.
TEST_F(PelMoviePlan, PlayedAtTheWidestViewEveryDotShowsItsOwnColumn) {
    ASSERT_TRUE(pel_cart_install(kit_cart()));
    pel_front_set_width_for_test(704);
    int checked = 0, far_varied = 0;
    g_on_frame = [&] {
        const int p = pel_movie_picture_for_test();
        int w = 0;
        const u32 *f = pel_seq_field_for_test(&w);
        if (w != 704 || p < 101 || p > 135 || pel_vdp_width(&g_pel_cutscene->vdp) != 256 ||
            !g_pel_cutscene->sides || !(g_pel_cutscene->vdp.regs[1] & 0x40))
            return;
        const u64 *sides[2] = {pel_movie_wide(p, 0), pel_movie_wide(p, 1)};
        ASSERT_NE(sides[0], nullptr) << p;
        ASSERT_NE(sides[1], nullptr) << p;
        ASSERT_EQ(pel_movie_wide_columns(p), 154) << p;
        const u32 fg = pel_vdp_rgb(g_pel_cutscene->vdp.cram[15]);
        const u32 bg = pel_vdp_rgb(g_pel_cutscene->vdp.cram[0]);
        if (fg == bg) return;
        for (int y = 0; y < 224; y++) {
            const u32 *row = f + y * 704 + 192;
            std::set<u32> far;
            for (int i = 1; i <= 192; i++) {
                const int li = (4 * i + 4) / 5 - 1, ri = 4 * (i - 1) / 5;
                ASSERT_EQ(row[-i], side_bit(sides[0], y, li) ? fg : bg)
                    << p << " " << y << " " << i;
                ASSERT_EQ(row[319 + i], side_bit(sides[1], y, ri) ? fg : bg)
                    << p << " " << y << " " << i;
                if (i > 56) far.insert(row[-i]);
            }
            far_varied += far.size() > 1;
        }
        checked++;
    };
    std::string err = test_stderr_of([] { EXPECT_EQ(pel_port_logos(), 1); });
    EXPECT_GT(checked, 10);
    EXPECT_GT(far_varied, 500);
    EXPECT_NE(err.find("made of its own pictures, planned from the picture"), std::string::npos)
        << err;
}

// Ahead, a picture planned from itself takes four units: a side's plan each, its field, the
// sides made.
TEST_F(PelMoviePlan, AheadPlansThenFieldsThenMakes) {
    ASSERT_TRUE(pel_cart_install(movie_cart(bands)));
    const int k_after[] = {0, 0, 0, 1};
    for (int p : {101, 102}) {
        for (int s : k_after) {
            ASSERT_NE(pel_movie_wide_ahead(), nullptr);
            EXPECT_EQ(pel_movie_wide_status_for_test(p), s) << p;
        }
    }
}

// Without the port's planner (the older look alone) nothing is planned: null sides, one line.
TEST_F(PelMoviePlan, WithoutThePortThePicturesAreRefusedWithOneLine) {
    ASSERT_TRUE(pel_cart_install(movie_cart(bands)));
    pel_up_calls_reset_for_test();
    const std::string err = test_stderr_of([] {
        for (int p = 101; p <= 105; p++) {
            EXPECT_EQ(pel_movie_wide(p, 0), nullptr) << p;
            EXPECT_EQ(pel_movie_wide_status_for_test(p), 2) << p;
        }
    });
    EXPECT_EQ(err, "warning: pelmora cutscene: no widescreen margins could be planned from the "
                   "opening movie's picture 101 (its sides show the background colour)\n");
}

} // namespace
