// The title and menu margins: made from test plans and checked dot for dot against a slow
// reference kept here, the requests frame by frame, plan violations and the shipped build.
#include "tests/port/wide_rig.h"

#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <algorithm>
#include <array>
#include <set>

namespace {

using namespace wide_rig;

// Byte offsets into VRAM. A picture of 320 x 224 dots of two bytes takes 0x23000, so the title's
// margins start right behind its picture. The menu's margins lie inside the range of the title's
// picture, so writing them overwrites part of it.
constexpr u32 TITLE_PIC = 0x2B000, TITLE_MARGIN = 0x4E000;
constexpr u32 MENU_PIC = 0x8000, MENU_MARGIN = 0x3F000;
// Width of one margin in dots. One side is 56 x 224 x 2 = 0x6200 bytes, the distance from the left
// margin to the right one throughout these tests.
constexpr int MW = 56;

// --- The slow reference: every dot from the rules, every colour recomputed -----------------

using col3 = std::array<int, 3>;

// One margin as the reference sees it. Columns count from the outer edge towards the picture on
// both sides, so the same arithmetic serves left and right. A cell of src is 0 for plain sky or a
// 1-based entry of shifts; an edge cell of 0 means that there is no edge entry. The pointers are
// borrowed and must outlive the struct.
struct ref_side {
    const std::vector<u16> *pic;
    int side;
    int words;
    const std::vector<s16> *shifts;
    std::vector<int> src;  // 56 x 224
    std::vector<int> edge; // source << 4 | weight
};

// x counts inwards from the picture's edge on this side: on the right side x = 2 reads column 317.
// Red is in the low five bits, then green, then blue.
col3 ref_pic(const ref_side &s, int x, int y) {
    const u16 v = (*s.pic)[y * WIDE_W + (s.side ? 319 - x : x)];
    return {v & 31, (v >> 5) & 31, (v >> 10) & 31};
}
// Reads the dot which entry n puts at b, the column relative to the picture's edge: -1 is the
// margin dot beside the picture, -56 the outermost. Flag 1 mirrors x and flag 2 mirrors y, so {1,
// 30, 0} reads x = 31 at b = -1 and x = 86 at b = -56. Off the picture it returns false and leaves
// out alone. n must be at least 1.
bool ref_copy(const ref_side &s, int n, int b, int row, col3 *out) {
    const s16 *e = s.shifts->data() + (n - 1) * s.words;
    const int x = (e[0] & 1) ? e[1] - b : e[1] + b;
    const int y = (e[0] & 2) ? e[2] - row : e[2] + row;
    if (x < 0 || x > 319 || y < 0 || y > 223) return false;
    *out = ref_pic(s, x, y);
    return true;
}
// Rounds down where C++ rounds towards zero: -1 / 96 gives -1, not 0. Negative corrections
// therefore round the same way as positive ones. d must be positive.
int fdiv(long long n, long long d) {
    long long q = n / d;
    if (n % d && n < 0) q--;
    return static_cast<int>(q);
}
int rowc(int r) {
    return std::clamp(r, 0, 223);
}

// Colour of one source at a margin dot, pulled towards the picture's edge. D is the difference
// between the picture's first column and what the source would show there, over three rows
// weighted 1, 2, 1. The pull is full beside the picture and fades out over 12 columns.
col3 ref_tinted(const ref_side &s, int n, int b, int row) {
    const col3 sky = {0, 11, 29};
    col3 base = sky;
    if (n) {
        EXPECT_TRUE(ref_copy(s, n, b, row, &base));
    }
    // The thirteenth column from the picture and those beyond keep the source's colour.
    if (-b > 12) return base;
    col3 D = {0, 0, 0};
    for (int i = -1; i <= 1; i++) {
        const col3 e = ref_pic(s, 0, rowc(row + i));
        col3 r = sky;
        if (n) {
            // b = 0 is the picture's own first column, so the copy is compared with the dot it
            // would have to match there.
            EXPECT_TRUE(ref_copy(s, n, 0, rowc(row + i), &r));
        }
        for (int c = 0; c < 3; c++) D[c] += (i ? 1 : 2) * (e[c] - r[c]);
    }
    // k runs from 12 at b = -1 to 1 at b = -12. D holds four times the mean difference, so 2 * D *
    // k / 96 is the whole mean at k = 12 and a twelfth of it at k = 1; the 48 rounds to nearest.
    // Green 15 against the sky's 11 in all three rows gives D = 16 and a shift of (384 + 48) / 96
    // = 4.
    const int k = 12 + b + 1;
    col3 v;
    for (int c = 0; c < 3; c++) v[c] = base[c] + fdiv(2LL * D[c] * k + 48, 96);
    col3 o;
    o[0] = std::clamp(v[0], 0, 31);
    // The tint may not take green below 11, or below the source's own green if that is less, nor
    // blue above 29 or the source's own blue if that is more: a source green of 11 tinted to 8
    // stays 11.
    const int lim = std::min(base[1], 11);
    o[1] = v[1] < lim ? lim : std::min(v[1], 31);
    o[2] = std::max(0, std::min(v[2], std::max(base[2], 29)));
    return o;
}

// Green of at least 15, blue of at least 28 and blue ahead of green by two or more; red plays no
// part.
bool blue(const col3 &d) {
    return d[1] > 14 && d[2] > 27 && d[2] - d[1] > 1;
}

// Sums by how much the picture differs from entry n over the picture's first four columns and five
// rows around row, weighted 1, 2, 3, 2, 1. S / g is the mean difference; the division is left to
// the caller. g is 36 when every pair counts and 0 when none does, so callers must test it.
void ref_miss(const ref_side &s, int n, int row, bool blue_only, long long S[3], long long *g) {
    static const int rows[5] = {1, 2, 3, 2, 1};
    S[0] = S[1] = S[2] = *g = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 4; j++) {
            // Rows past the picture repeat its first or last row: at row 0 the weights 1, 2 and 3
            // all fall on row 0.
            const int r = rowc(row - 2 + i);
            col3 e;
            if (!ref_copy(s, n, j, r, &e)) continue;
            const col3 p = ref_pic(s, j, r);
            // With blue_only a pair counts only if both dots are blue, so sky is measured against
            // sky and ground does not disturb the mean.
            if (blue_only && !(blue(p) && blue(e))) continue;
            for (int c = 0; c < 3; c++) S[c] += rows[i] * (p[c] - e[c]);
            *g += rows[i];
        }
}

// Colour of entry n in the menu's margin. Flag 4 corrects it by the blue dots near the edge, flag
// 8 by all dots, and flag 4 wins if both are set; with neither the copy stays as it is. The
// correction fades over 12 columns as in ref_tinted but is dithered instead of rounded. n must be
// at least 1, as there is no plain sky here.
col3 ref_scene(const ref_side &s, int n, int b, int row, int col) {
    static const int bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    col3 dot;
    EXPECT_TRUE(ref_copy(s, n, b, row, &dot));
    const int flags = (*s.shifts)[(n - 1) * 4];
    if (!(flags & 4) && !(flags & 8)) return dot;
    if (-b > 12) return dot;
    long long S[3], g;
    if (flags & 4) {
        // The nearest blue edge rows within six, searched afresh.
        int h = -1, l = -1;
        for (int r = row; r >= 0 && r >= row - 6; r--)
            if (blue(ref_pic(s, 0, r))) {
                h = r;
                break;
            }
        for (int r = row; r <= 223 && r <= row + 6; r++)
            if (blue(ref_pic(s, 0, r))) {
                l = r;
                break;
            }
        if (h == row) {
            ref_miss(s, n, row, true, S, &g);
        } else if (h < 0 && l < 0) {
            return dot;
        } else if (h < 0 || l < 0) {
            // Blue on one side only: the correction weakens with distance by (6 - distance) / 6,
            // so two rows away it is 4/6 and at six rows nothing.
            const int r = h < 0 ? l : h;
            ref_miss(s, n, r, true, S, &g);
            for (long long &v : S) v *= 6 - std::abs(r - row);
            g *= 6;
        } else {
            // Blue on both sides: the two means are interpolated by distance. With h = 10, l = 14
            // and row = 11, the mean at h counts 3/4 and the one at l 1/4. Everything is brought
            // over the common denominator g, so no fraction is lost before the final division.
            long long Sh[3], Th, Sl[3], Tl;
            ref_miss(s, n, h, true, Sh, &Th);
            ref_miss(s, n, l, true, Sl, &Tl);
            // A row without one matching pair counts as no correction with weight 1; a weight of 0
            // would make g zero and drop the other row's share as well.
            if (!Th) Sh[0] = Sh[1] = Sh[2] = 0, Th = 1;
            if (!Tl) Sl[0] = Sl[1] = Sl[2] = 0, Tl = 1;
            for (int c = 0; c < 3; c++) S[c] = (row - h) * Th * Sl[c] + (l - row) * Tl * Sh[c];
            g = (l - h) * Th * Tl;
        }
    } else {
        ref_miss(s, n, row, false, S, &g);
    }
    // No pair could be compared, so there is no mean to divide by.
    if (!g) return dot;
    // The formula comes to mean * (b + 13) / 12 + (2 * d + 1) / 32, rounded down. A correction of
    // one half thus raises the dot where d is 8 or more, which is 8 of the 16 cells of the
    // pattern. col counts from the outer edge, so the pattern is mirrored on the right side.
    const int d = bayer[(row & 3) * 4 + (col & 3)];
    col3 o;
    for (int c = 0; c < 3; c++)
        o[c] =
            std::clamp(dot[c] + fdiv(32 * S[c] * (b + 13) + 12 * g * (2 * d + 1), 384 * g), 0, 31);
    return o;
}

// Cells outside the margin repeat the nearest one, so the filters next to the picture see column
// 55 again and not the picture.
int ref_src(const ref_side &s, int col, int row) {
    return s.src[rowc(row) * MW + std::clamp(col, 0, 55)];
}

// Blends the sources found in the 5 x 5 cells around the dot. Each source is evaluated at this
// same dot, so only the seams between sources are softened and the picture detail is not blurred.
col3 ref_title_dot(const ref_side &s, int col, int row) {
    static const int tap[5] = {1, 4, 6, 4, 1};
    const int b = col - 56, own = ref_src(s, col, row);
    bool one = true;
    for (int i = 0; i < 25; i++) one = one && ref_src(s, col - 2 + i % 5, row - 2 + i / 5) == own;
    // A shortcut that does not change the result: the weights add up to 256, so a single source
    // gives (256 * v + 128) / 256 = v.
    if (one) return ref_tinted(s, own, b, row);
    col3 o;
    for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int i = 0; i < 25; i++)
            sum += tap[i % 5] * tap[i / 5] *
                   ref_tinted(s, ref_src(s, col - 2 + i % 5, row - 2 + i / 5), b, row)[c];
        o[c] = (sum + 128) / 256;
    }
    return o;
}

// Like the title's blend, with three differences: an edge entry fixes the mix of two sources by
// itself, only sources of the dot's own group are blended, and the filter narrows where the
// candidates differ much.
col3 ref_menu_dot(const ref_side &s, int col, int row) {
    static const int tap[5] = {1, 4, 6, 4, 1}, tap_in[5] = {0, 1, 2, 1, 0};
    const int b = col - 56, own = ref_src(s, col, row);
    const col3 c0 = ref_scene(s, own, b, row, col);
    // The weight belongs to the dot's own source and the rest of 16 to the entry's: 2 << 4 | 10
    // mixes 6/16 of source 2 with 10/16 of its own.
    if (const int ev = s.edge[row * MW + col]) {
        const col3 c1 = ref_scene(s, ev >> 4, b, row, col);
        col3 o;
        for (int c = 0; c < 3; c++) o[c] = ((16 - (ev & 15)) * c1[c] + (ev & 15) * c0[c] + 8) / 16;
        return o;
    }
    auto group = [&](int n) { return (*s.shifts)[(n - 1) * 4 + 3]; };
    std::vector<int> idx;
    bool all_own = true;
    for (int i = 0; i < 25; i++) {
        const int n = ref_src(s, col - 2 + i % 5, row - 2 + i / 5);
        // Cells of another group are left out, so a seam between two groups stays sharp. The
        // middle cell is always in its own group, which keeps idx from being empty and W above 0.
        if (group(n) != group(own)) continue;
        idx.push_back(i);
        all_own = all_own && n == own;
    }
    if (all_own) return c0;
    std::set<col3> distinct;
    col3 lo = {31, 31, 31}, hi = {0, 0, 0};
    for (int i : idx) {
        const col3 v = ref_scene(s, ref_src(s, col - 2 + i % 5, row - 2 + i / 5), b, row, col);
        distinct.insert(v);
        for (int c = 0; c < 3; c++) lo[c] = std::min(lo[c], v[c]), hi[c] = std::max(hi[c], v[c]);
    }
    bool spread = false;
    for (int c = 0; c < 3; c++) spread = spread || hi[c] - lo[c] > 3;
    // More than 3 steps between the lowest and highest value of a channel selects the inner 3 x 3
    // weights, so strongly differing copies overlap over fewer dots.
    const int *t = distinct.size() >= 2 && spread ? tap_in : tap;
    col3 o;
    for (int c = 0; c < 3; c++) {
        int W = 0, sum = 0;
        for (int i : idx) {
            W += t[i % 5] * t[i / 5];
            sum += t[i % 5] * t[i / 5] *
                   ref_scene(s, ref_src(s, col - 2 + i % 5, row - 2 + i / 5), b, row, col)[c];
        }
        // W depends on which cells were left out, so it is summed anew; this is sum / W rounded to
        // nearest. A sum of 7 over 2 gives (2 + 14) / 4 = 4.
        o[c] = (W + 2 * sum) / (2 * W);
    }
    return o;
}

// --- Test plans ----------------------------------------------------------------------------

struct test_plan {
    side_tables t[2];
    std::vector<int> grid[2];
    int words;
    wide_plan plan;
    // Call it after the last change to grid, shifts or edges: the runs are derived from grid here
    // and the plan is built from the tables as they stand. A changed copy has to be sealed itself.
    void seal(const char *name, u32 hash) {
        for (int s = 0; s < 2; s++) t[s].runs = runs_of(grid[s], MW);
        plan = {name, hash, 0, {t[0].view(words), t[1].view(words)}};
    }
};

// The sky kind: bands of sky fill far out, copies (some mirrored) nearer the picture.
test_plan title_plan(void) {
    test_plan p;
    p.words = 3;
    // Three words an entry: flags, x at the picture's edge and y at row 0. The values keep every
    // read on the picture for all 56 columns and 224 rows: {3, 120, 223} reads x from 121 to 176
    // and y from 223 down to 0.
    p.t[0].shifts = {0, 100, 0, 1, 30, 0, 2, 60, 223, 0, 70, 0, 3, 120, 223};
    p.t[1].shifts = {0, 90, 0, 2, 70, 223, 1, 20, 0};
    for (int s = 0; s < 2; s++) {
        p.grid[s].resize(MW * WIDE_H);
        for (int r = 0; r < WIDE_H; r++)
            for (int c = 0; c < MW; c++) {
                // Sky fills the outer 14 columns of the upper 100 rows on the left and the outer
                // 20 below row 150 on the right. Elsewhere the entries take turns in blocks: row
                // 100, column 0 on the left gives 1 + (4 + 0) % 5 = 5.
                int src;
                if (s == 0)
                    src = c < 14 && r < 100 ? 0 : 1 + ((r / 23 + c / 11) % 5);
                else
                    src = c < 20 && r > 150 ? 0 : 1 + ((r / 31 + c / 17) % 3);
                p.grid[s][r * MW + c] = src;
            }
    }
    return p;
}

// The scene kind: groups, blue-matched and plain edge corrections, and edge entries.
test_plan menu_plan(void) {
    test_plan p;
    p.words = 4;
    // A fourth word holds the group. The entries cover flags 0, 1, 4, 5 and 8 and groups 0 to 2,
    // so each correction and the group test in ref_menu_dot are reached.
    p.t[0].shifts = {1, 36, 0, 0, 5, 36, 0, 0, 0, 216, 0, 1,
                     4, 80, 0, 0, 8, 80, 0, 1, 4, 120, 0, 2};
    p.t[1].shifts = {4, 60, 0, 0, 8, 100, 0, 0, 1, 40, 0, 1};
    for (int s = 0; s < 2; s++) {
        // The formulas below start at 1, because source 0 is refused for the menu.
        p.grid[s].resize(MW * WIDE_H);
        for (int r = 0; r < WIDE_H; r++)
            for (int c = 0; c < MW; c++)
                p.grid[s][r * MW + c] =
                    s == 0 ? 1 + ((r / 19 + (c > 40) + c / 13) % 6) : 1 + ((r / 27 + c / 9) % 3);
    }
    // Edge entries along band borders (row << 8 | column, source << 4 | weight).
    p.t[0].edges = {static_cast<u16>(19 << 8 | 55),  2 << 4 | 10,
                    static_cast<u16>(38 << 8 | 52),  5 << 4 | 15,
                    static_cast<u16>(100 << 8 | 44), 6 << 4 | 8};
    p.t[1].edges = {static_cast<u16>(27 << 8 | 50), 3 << 4 | 12};
    return p;
}

// A scene with blue bands at the edges (sky behind it) and warmer ground below.
std::vector<u16> scene_picture(void) {
    std::vector<u16> pic(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            // Eighteen rows of sky and nine of ground take turns down to row 149. At the edge this
            // gives each case of the blue search: row 5 is blue itself, row 22 has blue five rows
            // off both ways, row 19 only above, and row 200 none.
            const bool sky = (y / 9) % 3 != 2 && y < 150;
            const int t = (x * 3 + y * 5) % 7;
            pic[y * WIDE_W + x] = sky ? rgb555(6 + t / 3, 16 + (x + y) % 6, 28 + (y / 5) % 4)
                                      : rgb555(18 + t, 12 + (x / 20) % 5, 6 + (y % 8));
        }
    return pic;
}

// The expected margins: the left side's dots first, then the right's, row by row.
std::vector<u16> reference(const test_plan &p, const std::vector<u16> &pic, bool menu) {
    std::vector<u16> out(2 * MW * WIDE_H);
    for (int s = 0; s < 2; s++) {
        ref_side rs{&pic, s, p.words, &p.t[s].shifts, p.grid[s], std::vector<int>(MW * WIDE_H, 0)};
        // Edge entries come in pairs, the cell and then its source and weight; they are spread
        // over a full grid for lookup by dot.
        for (size_t e = 0; e + 1 < p.t[s].edges.size(); e += 2)
            rs.edge[(p.t[s].edges[e] >> 8) * MW + (p.t[s].edges[e] & 255)] = p.t[s].edges[e + 1];
        for (int row = 0; row < WIDE_H; row++)
            for (int col = 0; col < MW; col++) {
                const col3 d = menu ? ref_menu_dot(rs, col, row) : ref_title_dot(rs, col, row);
                // The right side is computed from its outer edge inwards, so its columns are
                // turned back into screen order here: column 0 lands at 55.
                out[s * MW * WIDE_H + row * MW + (s ? 55 - col : col)] = rgb555(d[0], d[1], d[2]);
            }
    }
    return out;
}

std::vector<u16> mirrored(const std::vector<u16> &pic) {
    std::vector<u16> m(pic.size());
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) m[y * WIDE_W + x] = pic[y * WIDE_W + 319 - x];
    return m;
}

class TitleWide : public ::testing::Test {
  protected:
    void SetUp() override {
        setup();
        tw_reset_for_test();
        list_with_picture(2, TITLE_PIC);
    }
    // Takes the plans away again, since the test of the shipped build sets none and must find the
    // program's own state.
    void TearDown() override {
        tw_set_plans_for_test(nullptr, 0, nullptr);
        tw_reset_for_test();
        wide_set_services_for_test(nullptr);
    }
};

TEST_F(TitleWide, SkyMarginsEqualTheReferenceAndTheRequestsFollowTheRules) {
    const std::vector<u16> pic = sky_picture(3);
    put_dots(TITLE_PIC, pic);
    test_plan p = title_plan();
    const std::vector<u16> ref = reference(p, pic, false);
    // The hash is taken over the finished margins and not over the picture, so a plan fits only if
    // its result is the expected one.
    const u32 hash = wide_fnv_dots(WIDE_FNV_BASIS, ref.data(), ref.size());
    test_plan other = p; // a first plan that does not fit this picture
    // Same tables, wrong hash: this plan has to be passed over for the second, whose name then
    // appears in the log line.
    other.seal("the other picture", hash ^ 1);
    p.seal("the test picture", hash);
    const wide_plan plans[2] = {other.plan, p.plan};
    tw_set_plans_for_test(plans, 2, nullptr);
    title_wide_begin();

    // The first request keeps the picture 320 wide.
    tw_title_view(1);
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(list_count(), 2u);

    const std::string err = test_stderr_of([] { tw_title_view(1); });
    EXPECT_EQ(
        tu_count_of(
            err,
            "title: the widescreen margins made of the picture's sky (the test picture's plan)"),
        1u)
        << err;
    EXPECT_EQ(g_view, 1);
    const u8 *m = tw_margins_for_test(0);
    ASSERT_NE(m, nullptr);
    const std::vector<u8> want = be_bytes(ref);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), m));
    EXPECT_EQ(vram_bytes(TITLE_MARGIN, MW * WIDE_H * 2),
              std::vector<u8>(want.begin(), want.begin() + MW * WIDE_H * 2));
    // The right margin follows the left one after 0x6200 bytes.
    EXPECT_EQ(vram_bytes(TITLE_MARGIN + 0x6200, MW * WIDE_H * 2),
              std::vector<u8>(want.begin() + MW * WIDE_H * 2, want.end()));
    ASSERT_EQ(list_count(), 4u);
    const u32 l = cmd_at(GT_spe_cmd_list.addr, 2), r = cmd_at(GT_spe_cmd_list.addr, 3);
    // The source address is in units of 8 bytes: 0x4E000 / 8 = 0x9C00 and 0x54200 / 8 = 0xA840.
    // The size holds width / 8 in the high byte and the height in the low one, 7 and 224.
    EXPECT_EQ(mem_r16(l + WIDE_CMD_SRCA), 0x9C00);
    EXPECT_EQ(mem_r16(r + WIDE_CMD_SRCA), 0xA840);
    EXPECT_EQ(mem_r16(l + WIDE_CMD_SIZE), 0x07E0);
    EXPECT_EQ(mem_rs16(l + WIDE_CMD_XA), -56);
    EXPECT_EQ(mem_rs16(r + WIDE_CMD_XA), 320);
    EXPECT_EQ(mem_r16(l + WIDE_CMD_PMOD), 0x08A8);

    // The next frame reuses what was written: two commands, no rewrite of VRAM.
    list_with_picture(2, TITLE_PIC);
    // A marker in place of the first margin dot; it survives only if the next request does not
    // write the margins again.
    mem_w16(MEM_SPE_VRAM + TITLE_MARGIN, 0x1111);
    tw_title_view(1);
    EXPECT_EQ(list_count(), 4u);
    EXPECT_EQ(mem_r16(MEM_SPE_VRAM + TITLE_MARGIN), 0x1111);

    // A margin above 56 shows the picture 320 wide with pillars although the margins exist.
    g_margin = 57;
    list_with_picture(2, TITLE_PIC);
    tw_title_view(1);
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(list_count(), 2u);
    g_margin = 32;

    // A full list takes what fits.
    list_with_picture(499, TITLE_PIC);
    tw_title_view(1);
    EXPECT_EQ(list_count(), 500u);
    tw_title_view(1);
    EXPECT_EQ(list_count(), 500u);

    // Gone turns the title view off; reaching the title again makes and writes anew, and
    // the first request is narrow again; the success line is not written twice.
    tw_title_view(0);
    EXPECT_EQ(g_view, 0);
    title_wide_begin();
    list_with_picture(2, TITLE_PIC);
    tw_title_view(1);
    EXPECT_EQ(list_count(), 2u);
    const std::string again = test_stderr_of([] { tw_title_view(1); });
    EXPECT_EQ(again, "");
    // The marker is gone, which shows that the margins were written anew after title_wide_begin.
    EXPECT_EQ(mem_r16(MEM_SPE_VRAM + TITLE_MARGIN), ref[0]);
    EXPECT_EQ(list_count(), 4u);
}

TEST_F(TitleWide, RightSideIsTheLeftComputationOnTheMirroredPicture) {
    // The same plan on both sides of a picture and of its mirror image: each side of one is the
    // mirror of the other side of the other.
    const std::vector<u16> pic = sky_picture(5);
    test_plan p = title_plan();
    // With the same tables on both sides, any difference between them can come only from the
    // picture or from the handling of the side.
    p.grid[1] = p.grid[0];
    p.t[1].shifts = p.t[0].shifts;
    const std::vector<u16> ref = reference(p, pic, false);
    p.seal("the test picture", wide_fnv_dots(WIDE_FNV_BASIS, ref.data(), ref.size()));
    tw_set_plans_for_test(&p.plan, 1, nullptr);
    put_dots(TITLE_PIC, pic);
    tw_title_view(1);
    tw_title_view(1);
    ASSERT_NE(tw_margins_for_test(0), nullptr);
    // Copied out, because the margins are made again for the mirrored picture before the two are
    // compared. Two sides of 56 x 224 dots, two bytes each.
    const std::vector<u8> a(tw_margins_for_test(0), tw_margins_for_test(0) + 2 * MW * WIDE_H * 2);

    const std::vector<u16> mir = mirrored(pic);
    const std::vector<u16> ref_m = reference(p, mir, false);
    test_plan q = p;
    q.seal("the mirrored picture", wide_fnv_dots(WIDE_FNV_BASIS, ref_m.data(), ref_m.size()));
    tw_set_plans_for_test(&q.plan, 1, nullptr);
    // Forgets the first picture's margins, so two requests are needed again: the first stays
    // narrow and the second makes them.
    tw_reset_for_test();
    put_dots(TITLE_PIC, mir);
    tw_title_view(1);
    tw_title_view(1);
    ASSERT_NE(tw_margins_for_test(0), nullptr);
    const u8 *b = tw_margins_for_test(0);
    for (int row = 0; row < WIDE_H; row++)
        for (int col = 0; col < MW; col++) {
            // Byte offsets of a left dot and of its mirror place on the right: for row 0, column 0
            // they are 0 and 2 * (12544 + 55) = 25198.
            const int l = 2 * (row * MW + col), rr = 2 * (MW * WIDE_H + row * MW + 55 - col);
            ASSERT_EQ(a[l], b[rr]) << row << "," << col;
            ASSERT_EQ(a[l + 1], b[rr + 1]) << row << "," << col;
            ASSERT_EQ(a[rr], b[l]) << row << "," << col;
        }
}

TEST_F(TitleWide, MenuMarginsEqualTheReference) {
    const std::vector<u16> pic = scene_picture();
    put_dots(MENU_PIC, pic);
    test_plan p = menu_plan();
    const std::vector<u16> ref = reference(p, pic, true);
    p.seal("the test menu", wide_fnv_dots(WIDE_FNV_BASIS, ref.data(), ref.size()));
    // The menu takes a single plan through the third argument, whereas the title is given a list.
    tw_set_plans_for_test(nullptr, 0, &p.plan);
    list_with_picture(2, MENU_PIC);
    // The menu has no narrow first request.
    const std::string err = test_stderr_of([] { tw_menu_view(1); });
    EXPECT_EQ(
        tu_count_of(
            err, "menu: the widescreen margins made of the picture's own (the test menu's plan)"),
        1u)
        << err;
    ASSERT_NE(tw_margins_for_test(1), nullptr);
    const std::vector<u8> want = be_bytes(ref);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), tw_margins_for_test(1)));
    ASSERT_EQ(list_count(), 4u);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 2) + WIDE_CMD_SRCA), MENU_MARGIN / 8);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_SRCA), (MENU_MARGIN + 0x6200) / 8);
    // The first dot of the right margin, 12544 dots into the reference.
    EXPECT_EQ(mem_r16(MEM_SPE_VRAM + MENU_MARGIN + 0x6200), ref[MW * WIDE_H]);
}

// Each row spoils one thing in a good plan. Every one must end the same way: one warning, no
// margins, no added commands and a narrow view.
TEST_F(TitleWide, PlanViolationsShowThePicture320WideWithOneWarning) {
    const std::vector<u16> pic = scene_picture();
    put_dots(MENU_PIC, pic);
    const test_plan good = menu_plan();
    const std::vector<u16> ref = reference(good, pic, true);
    const u32 hash = wide_fnv_dots(WIDE_FNV_BASIS, ref.data(), ref.size());
    struct row {
        const char *what;
        void (*spoil)(test_plan &);
    };
    const row rows[] = {
        {"a source beyond the entries", [](test_plan &p) { p.grid[0][500] = 7; }},
        {"source 0, which the menu refuses", [](test_plan &p) { p.grid[1][9000] = 0; }},
        {"an edge cell entered twice",
         [](test_plan &p) {
             p.t[0].edges.insert(p.t[0].edges.end(), {19 << 8 | 55, 3 << 4 | 9});
         }},
        {"an edge weight of 0", [](test_plan &p) { p.t[1].edges[1] = 3 << 4; }},
        {"an edge source of 0", [](test_plan &p) { p.t[1].edges[1] = 9; }},
        {"an edge source beyond the entries", [](test_plan &p) { p.t[1].edges[1] = 4 << 4 | 9; }},
        {"an edge row of 224", [](test_plan &p) { p.t[0].edges[0] = 224 << 8 | 3; }},
        {"an edge column of 56", [](test_plan &p) { p.t[0].edges[0] = 19 << 8 | 56; }},
        {"a source dot off the picture",
         [](test_plan &p) { p.t[0].shifts[2] = 1; }}, // entry 1 reads y = row + 1
        {"the hash differing", [](test_plan &p) { p.plan.hash ^= 0x80; }},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        // Both resets are needed for every row: a refused picture is not tried again, and the
        // warning would otherwise be counted against the row before.
        tw_reset_for_test();
        v3d_warn_reset();
        test_plan p = good;
        t.spoil(p);
        const u32 h = hash;
        const bool hash_row = std::string(t.what) == "the hash differing";
        // seal builds the plan afresh from its arguments, so a hash changed by spoil would not
        // last; for that row the changed hash is passed in here.
        p.seal("the test menu", hash_row ? h ^ 0x80 : h);
        tw_set_plans_for_test(nullptr, 0, &p.plan);
        list_with_picture(2, MENU_PIC);
        const std::string err = test_stderr_of([] { tw_menu_view(1); });
        EXPECT_EQ(
            tu_count_of(err, "menu: no widescreen margins for this OPTIONS.PIC (shown 320 wide)"),
            1u)
            << err;
        EXPECT_EQ(g_view, 0);
        EXPECT_EQ(list_count(), 2u);
        EXPECT_EQ(tw_margins_for_test(1), nullptr);
        // No second try for that picture, even with a good plan in place now.
        test_plan fixed = good;
        fixed.seal("the test menu", hash);
        tw_set_plans_for_test(nullptr, 0, &fixed.plan);
        const std::string later = test_stderr_of([] { tw_menu_view(1); });
        EXPECT_EQ(later, "");
        EXPECT_EQ(list_count(), 2u);
        EXPECT_EQ(tw_margins_for_test(1), nullptr);
    }
}

// No plan is set here, so the requests meet what the program itself has. Three frames of each
// picture and a second title_wide_begin must still give just one line for each picture.
TEST_F(TitleWide, ShippedBuildShowsBothPictures320WideWithOnePlainLine) {
    put_dots(TITLE_PIC, sky_picture(1));
    put_dots(MENU_PIC, scene_picture());
    const std::string err = test_stderr_of([] {
        for (int i = 0; i < 3; i++) {
            list_with_picture(2, TITLE_PIC);
            tw_title_view(1);
            EXPECT_EQ(list_count(), 2u);
        }
        for (int i = 0; i < 3; i++) {
            list_with_picture(2, MENU_PIC);
            tw_menu_view(1);
            EXPECT_EQ(list_count(), 2u);
        }
        title_wide_begin();
        list_with_picture(2, TITLE_PIC);
        tw_title_view(1);
        tw_title_view(1);
    });
    EXPECT_EQ(
        tu_count_of(err, "title: no widescreen plan is built into this program (shown 320 wide)"),
        1u)
        << err;
    EXPECT_EQ(
        tu_count_of(err, "menu: no widescreen plan is built into this program (shown 320 wide)"),
        1u)
        << err;
    // The two lines above are the only warnings, so nothing else may complain about the missing
    // plans.
    EXPECT_EQ(tu_count_of(err, "warning"), 2u) << err;
    EXPECT_EQ(g_view, 0);
    // The start of the title's margin in VRAM is still zero: nothing was written there.
    EXPECT_EQ(vram_bytes(TITLE_MARGIN, 64), std::vector<u8>(64, 0));
}

} // namespace
