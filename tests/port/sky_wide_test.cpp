// The loading pictures' sky margins: both sets against a slow reference (vignette light, taper,
// blend, level and dither from the rules), determinism, requests and upkeep over scripted
// frames, the sky file, plan violations and the shipped build.
#include "tests/port/wide_rig.h"

#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <algorithm>
#include <array>

namespace {

using namespace wide_rig;

// Offsets into sprite VRAM. The block holds both margins, left then right: 56 * 224 dots of 2
// bytes are 0x6200 bytes a side and 0xC400 together, so the right margin starts at LEFT + 0x6200.
constexpr u32 SHOWN = 0x8000, LEFT = 0x40000, BLOCK = 0xC400;
constexpr int MW = 56;

// A painted sky: lighter in the middle, darker toward the corners, with brush texture.
std::vector<u16> painted_sky(void) {
    // Darkness grows with the squared distance from the centre. At the corner (0, 0) it is 38144 /
    // 2400 = 15, so red would be 14 - 15 and is held at 0, while blue is still 22. The small
    // pattern in t gives the blur and the seam fit something to work on.
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            const int dx = x - 160, dy = y - 112;
            const int dark = (dx * dx + dy * dy) / 2400;
            const int t = (x * 3 + y * 7) % 5;
            p[y * WIDE_W + x] =
                rgb555(std::max(0, 14 + t / 2 - dark), std::max(0, 18 + y / 40 - dark),
                       std::max(0, 29 - dark / 2 - t % 2));
        }
    return p;
}

// --- The slow reference --------------------------------------------------------------------

constexpr int VIG[22] = {2106, 2002, 1908, 1825, 1750, 1683, 1622, 1567, 1515, 1467, 1421,
                         1375, 1329, 1281, 1234, 1186, 1139, 1091, 1044, 996,  949,  901};
// Weight of the seam correction in 256ths, indexed by the distance in columns from the picture's
// edge. It fades to 2 at 20 columns, and beyond that no correction is made.
constexpr int TAPER[21] = {256, 256, 254, 249, 240, 229, 216, 201, 184, 166, 147,
                           128, 109, 90,  72,  55,  40,  27,  16,  7,   2};

using fine3 = std::array<long long, 3>;

// Works on one margin in that side's own coordinates: column 0 is the picture's edge column,
// margin columns run from -56 to -1, and the right side is seen mirrored. The path for a dot is
// fine, then tinted, then relit, with colours in 64ths of a 5-bit level. cx2 is twice the light's
// centre column; 321 on the left and 638 - 321 = 317 on the right are the same place in the
// picture.
struct sky_ref {
    const std::vector<u16> *pic;
    const std::vector<s16> *shifts;
    std::vector<int> src;
    int side;
    int cx2;

    int dot(int x, int y, int c) const {
        return ((*pic)[y * WIDE_W + (side ? 319 - x : x)] >> (5 * c)) & 31;
    }
    // The weights add up to 16, so the result is 16 times a dot's level; relit divides that out.
    // Neighbours beyond the picture repeat its edge dots.
    long long blur(int x, int y, int c) const {
        static const int k[3] = {1, 2, 1};
        long long s = 0;
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++)
                s += k[i + 1] * k[j + 1] *
                     dot(std::clamp(x + i, 0, 319), std::clamp(y + j, 0, 223), c);
        return s;
    }
    // Coordinates are doubled to put the centre between dots. The root of 16 * (u * u + v * v) is
    // then 8 times the distance in dots.
    long long light(int x, int y) const {
        const long long u = 2 * x - cx2, v = 2 * y - 227, s = 16 * (u * u + v * v);
        if (!s) return 134784;
        long long lo = 0, hi = 1 << 16; // the integer square root by bisection
        while (lo < hi) {
            const long long mid = (lo + hi + 1) / 2;
            if (mid * mid <= s)
                lo = mid;
            else
                hi = mid - 1;
        }
        // The light is flat up to 704 / 8 = 88 dots from the centre and stops changing at 256
        // dots, with one table step every 8 dots between. At 160 dots the root is 1280, mp is 576
        // and i is 9, which gives exactly 64 * VIG[9]. Holding i at 20 keeps i + 1 inside the
        // table.
        const long long mp = std::clamp(lo - 704, 0LL, 1344LL), i = std::min(mp / 64, 20LL);
        return (mp - 64 * i) * VIG[i + 1] + (64 * i + 64 - mp) * VIG[i];
    }
    // Takes the dot that source n supplies for column a and moves it from the light at its own
    // place to the light at its new place. Sources count from 1, and each has three numbers:
    // mirror bits (1 for x, 2 for y), then x and y. It returns false without touching out when the
    // source dot lies off the picture.
    bool relit(int n, int a, int row, fine3 *out) const {
        const s16 *e = &(*shifts)[3 * (n - 1)];
        const int x = (e[0] & 1) ? e[1] - a : e[1] + a, y = (e[0] & 2) ? e[2] - row : e[2] + row;
        if (x < 0 || x > 319 || y < 0 || y > 223) return false;
        // With the blur's factor of 16 the quotient below is 64 * level * h / l, rounded to
        // nearest. Equal light leaves level 20 at 1280.
        const long long h = light(a, row), l = light(x, y);
        // In the side's own coordinates the blur's neighbours mirror with the picture.
        for (int c = 0; c < 3; c++) (*out)[c] = (8 * (8 * h * blur(x, y, c) + l)) / (16 * l);
        return true;
    }
    // Adds to the relit colour a correction that hides the seam. The source is continued 8 columns
    // into the picture, the difference to the real dots there is fitted with a straight line, and
    // that line is carried outward under the taper.
    fine3 tinted(int n, int a, int row) const {
        static const int rows[5] = {1, 2, 3, 2, 1};
        fine3 v{};
        EXPECT_TRUE(relit(n, a, row, &v));
        if (-a <= 20) {
            long long t = 0;
            fine3 F{}, O{};
            for (int i = 0; i < 5; i++) {
                // Rows past the top or bottom repeat the edge row, so row 0 uses rows 0, 0, 0, 1
                // and 2 with weights 1, 2, 3, 2 and 1.
                const int r = std::clamp(row - 2 + i, 0, 223);
                fine3 f{}, o{};
                bool valid = true;
                for (int j = 0; j < 8; j++) {
                    fine3 c8;
                    if (!relit(n, j, r, &c8)) {
                        valid = false;
                        break;
                    }
                    for (int c = 0; c < 3; c++) {
                        f[c] += 64 * dot(j, r, c) - c8[c];
                        o[c] += (2 * j - 7) * (64 * dot(j, r, c) - c8[c]);
                    }
                }
                // A row counts only if all 8 inner columns have a source dot, because the line fit
                // assumes the full set. t collects the weights of the rows used, 9 at most; if it
                // stays 0 the relit colour is left uncorrected.
                if (!valid) continue;
                t += rows[i];
                for (int c = 0; c < 3; c++) F[c] += rows[i] * f[c], O[c] += rows[i] * o[c];
            }
            if (t)
                for (int c = 0; c < 3; c++) {
                    // F / 8 is the mean difference, and 168 is the sum of the squares of 2 * j -
                    // 7, which makes O / 168 the slope. The line's value at the seam, a = -0.5,
                    // uses the unclamped O; only the slope from there outward is limited, to 16
                    // units or a quarter level per column. The term 344064 * t is half the
                    // divisor, for rounding.
                    const long long oc = std::clamp(O[c], -1344 * t, 1344 * t);
                    const long long num =
                        2 * TAPER[-a] * (168 * F[c] - 64 * O[c] + oc * (16 * a + 8)) + 344064 * t;
                    long long q = num / (688128 * t);
                    // C++ division cuts toward zero, so a negative quotient with a remainder is
                    // taken one lower to round the same way on both sides of zero.
                    if (num % (688128 * t) && num < 0) q--;
                    v[c] += q;
                }
        }
        for (long long &c : v) c = std::clamp(c, 0LL, 1984LL);
        return v;
    }
    int at(int col, int row) const {
        return src[std::clamp(row, 0, 223) * MW + std::clamp(col, 0, 55)];
    }
    // Softens the borders between sources with a 5 by 5 filter whose weights add up to 256. Each
    // source is evaluated at this same dot and only the weights come from the neighbours, so a
    // source's own detail is not blurred here.
    fine3 fine(int col, int row) const {
        static const int tap[5] = {1, 4, 6, 4, 1};
        const int a = col - 56, own = at(col, row);
        bool one = true;
        // With one source in the whole window the filter would return that source's colour
        // unchanged, so the blend is skipped.
        for (int i = 0; i < 25; i++) one = one && at(col - 2 + i % 5, row - 2 + i / 5) == own;
        if (one) return tinted(own, a, row);
        // Each distinct source of this dot's window once (its colour at the centre dot).
        int ids[25], n = 0;
        fine3 cols[25];
        fine3 s{};
        for (int i = 0; i < 25; i++) {
            const int src_i = at(col - 2 + i % 5, row - 2 + i / 5);
            int k = 0;
            while (k < n && ids[k] != src_i) k++;
            if (k == n) ids[n] = src_i, cols[n++] = tinted(src_i, a, row);
            for (int c = 0; c < 3; c++) s[c] += tap[i % 5] * tap[i / 5] * cols[k][c];
        }
        for (long long &c : s) c = (c + 128) / 256;
        return s;
    }
};

long long floor_div(long long n, long long d) {
    long long q = n / d;
    return (n % d && n < 0) ? q - 1 : q;
}

// Returns both margins as one block in the layout used in VRAM, the whole left margin before the
// right one. Set 1 uses the same dots at lower levels, changed before the dithering so that it
// gets its own error pattern.
std::vector<u16> reference(const std::vector<u16> &pic, const std::vector<s16> (&shifts)[2],
                           const std::vector<int> (&grid)[2], int set) {
    std::vector<u16> out(2 * MW * WIDE_H);
    for (int s = 0; s < 2; s++) {
        const sky_ref r{&pic, &shifts[s], grid[s], s, s ? 317 : 321};
        std::vector<fine3> f(MW * WIDE_H);
        for (int row = 0; row < WIDE_H; row++)
            for (int col = 0; col < MW; col++) {
                f[row * MW + col] = r.fine(col, row);
                // For example level 20 is 1280, which scales to 1228 and ends at 1124, or about
                // level 17.6. Results below zero are held at 0.
                if (set)
                    for (long long &c : f[row * MW + col])
                        c = std::clamp(((c * 3931 + 2048) >> 12) - 104, 0LL, 1984LL);
            }
        // Error diffusion over a full error plane (rows 0..224, columns -1..56).
        std::vector<fine3> err((WIDE_H + 1) * (MW + 2));
        // One spare column on each side and one spare row below let the diagonal shares be added
        // without tests. Shares that land there are not read again.
        auto E = [&](int row, int col) -> fine3 & { return err[row * (MW + 2) + col + 1]; };
        for (int row = 0; row < WIDE_H; row++)
            for (int col = 0; col < MW; col++) {
                // The noise depends only on side, row, column and channel, not on a running
                // generator, so a repeated run gives the same dots. The products wrap in 32 bits
                // by design.
                const u32 seed = static_cast<u32>(s + 12345) + static_cast<u32>(row) * 0x85EBCA77u +
                                 static_cast<u32>(col) * 0x9E3779B1u;
                const u32 salt[3] = {0, 0xC2B2AE3Du, 0x85655C7Au};
                int lv[3];
                for (int c = 0; c < 3; c++) {
                    u32 z = seed + salt[c];
                    z ^= z >> 15, z *= 0x2C1B3C6Du, z ^= z >> 12, z *= 0x297A2D39u, z ^= z >> 15;
                    // The noise is 0 to 24, and with the fixed 20 below the rounding offset runs
                    // from 20 to 44, around the half level 32.
                    const long long noise = ((z & 0xFFFF) * 25) >> 16;
                    const long long e = f[row * MW + col][c] + E(row, col)[c];
                    lv[c] = static_cast<int>(std::clamp(floor_div(e + 20 + noise, 64), 0LL, 31LL));
                    const long long er = e - 64 * lv[c];
                    // The three shares are rounded down and the last diagonal takes whatever is
                    // left, so the four add up to er exactly: 30 splits into 10, 6, 8 and 6.
                    const long long a = floor_div(11 * er, 32), b = floor_div(7 * er, 32),
                                    d = floor_div(9 * er, 32);
                    if (col + 1 < MW) E(row, col + 1)[c] += a;
                    E(row + 1, col - 1)[c] += b;
                    E(row + 1, col)[c] += d;
                    E(row + 1, col + 1)[c] += er - a - b - d;
                }
                // The right margin was computed mirrored, from its outer edge inward, so its
                // columns are turned round here to lie as they do on screen.
                out[s * MW * WIDE_H + row * MW + (s ? 55 - col : col)] =
                    rgb555(lv[0], lv[1], lv[2]);
            }
    }
    return out;
}

// The plan holds pointers into the vectors beside it. Call seal again after changing a grid or
// shift, since the runs are derived from the grid. Moving the struct keeps the vectors' buffers
// and so the pointers, but a copy's plan would still point into the original.
struct sky_plan {
    std::vector<s16> shifts[2];
    std::vector<int> grid[2];
    std::vector<u16> runs[2];
    wide_plan plan;
    void seal(void) {
        for (int s = 0; s < 2; s++) runs[s] = runs_of(grid[s], MW);
        plan = {"the test sky", 0, 0, {}};
        for (int s = 0; s < 2; s++)
            plan.side[s] = {shifts[s].data(), static_cast<u32>(shifts[s].size() / 3),
                            runs[s].data(),   static_cast<u32>(runs[s].size()),
                            nullptr,          0,
                            nullptr,          0};
    }
};

// Between them the entries use all four mirror cases. Each patch number lies within its side's
// entries, 1 to 5 on the left and 1 to 3 on the right, and the patches differ in size between the
// sides so that swapped margins would show.
sky_plan test_plan(void) {
    sky_plan p;
    // The last left entry's inner copies run off the picture on some columns (no taper there).
    p.shifts[0] = {0, 100, 0, 1, 60, 0, 2, 200, 223, 3, 250, 223, 0, 315, 0};
    p.shifts[1] = {0, 120, 0, 3, 240, 223, 1, 70, 0};
    for (int s = 0; s < 2; s++) {
        p.grid[s].resize(MW * WIDE_H);
        for (int r = 0; r < WIDE_H; r++)
            for (int c = 0; c < MW; c++)
                p.grid[s][r * MW + c] = s ? 1 + (r / 37 + c / 15) % 3 : 1 + (r / 29 + c / 13) % 5;
    }
    p.seal();
    return p;
}

// Each test starts with LOADING.PIC shown, a valid plan and a known pattern in the VRAM that the
// margins will cover. The set hashes come from the slow reference, so margins that differ from it
// by even one dot should be refused. The reference is cached across tests, so the sky and the plan
// must stay the same for all of them.
class SkyWide : public ::testing::Test {
  protected:
    std::vector<u16> sky, shown0, shown1;
    std::vector<u8> under;
    sky_plan plan;
    std::vector<u16> ref[2];
    u32 set_hash[2] = {};
    wide_picture known[2] = {};

    void SetUp() override {
        setup();
        sw_reset_for_test();
        sky = painted_sky();
        g_files["PICTURES/LOADING.PIC"] = be_bytes(sky);
        shown0 = sky;
        shown1 = sky;
        // The mask clears the lowest bit of each 5-bit colour before the shift; otherwise that bit
        // would move into the top of the colour below it. Each level is halved.
        for (u16 &d : shown1)
            d = static_cast<u16>(0x8000 | ((d & 0x7BDE) >> 1)); // a darker picture
        under.resize(BLOCK);
        for (u32 i = 0; i < BLOCK; i++) under[i] = static_cast<u8>(i * 29 + 3);
        mem_write(MEM_SPE_VRAM + LEFT, under.data(), BLOCK);
        plan = test_plan();
        // The reference is slow: made once for all the tests.
        static std::vector<u16> made[2];
        for (int set = 0; set < 2; set++) {
            if (made[set].empty()) made[set] = reference(sky, plan.shifts, plan.grid, set);
            ref[set] = made[set];
            set_hash[set] = wide_fnv_dots(WIDE_FNV_BASIS, ref[set].data(), ref[set].size());
        }
        sw_set_plan_for_test(&plan.plan, set_hash);
        known[0] = {"LOADING.PIC", edge_hash(shown0), 0};
        known[1] = {"THEEND.PIC", edge_hash(shown1), 1};
        sw_set_pictures_for_test(known, 2);
        show(shown0);
    }
    // The plan and picture table handed over in SetUp are members of this fixture, so they are
    // withdrawn before it is destroyed.
    void TearDown() override {
        sw_set_plan_for_test(nullptr, nullptr);
        sw_set_pictures_for_test(nullptr, 0);
        sw_reset_for_test();
        wide_set_services_for_test(nullptr);
    }
    // A picture is known by its outer 8 dots on every row: 16 bytes at the left edge for all rows,
    // then 16 at the right, starting at byte 624 of 640. The order is part of the hash.
    static u32 edge_hash(const std::vector<u16> &pic) {
        const std::vector<u8> b = be_bytes(pic);
        u32 h = WIDE_FNV_BASIS;
        for (int r = 0; r < WIDE_H; r++) h = wide_fnv(h, &b[r * 640], 16);
        for (int r = 0; r < WIDE_H; r++) h = wide_fnv(h, &b[r * 640 + 624], 16);
        return h;
    }
    // Leaves a list of three commands with the picture as the last, so margins that are added
    // become commands 3 and 4.
    static void show(const std::vector<u16> &pic) {
        put_dots(SHOWN, pic);
        list_with_picture(3, SHOWN);
    }
    static void fade(s32 cur, s32 tgt) {
        for (u32 c = 0; c < 3; c++) {
            mem_w32(GT_color_fade.addr + 4 * c, static_cast<u32>(cur));
            mem_w32(GT_color_fade.addr + 12 + 4 * c, static_cast<u32>(tgt));
        }
    }
    static int skipped(u32 base, u32 k) { return (mem_r16(cmd_at(base, k)) & WIDE_SKIP) != 0; }
};

TEST_F(SkyWide, BothSetsEqualTheReferenceAndRepeatExactly) {
    const std::string err = test_stderr_of([] { sw_sky_view(1); });
    EXPECT_EQ(tu_count_of(err,
                          "sky: the widescreen margins of LOADING, CONTINUE and GAME OVER made of "
                          "PICTURES/LOADING.PIC's sky"),
              1u)
        << err;
    ASSERT_NE(sw_margins_for_test(0), nullptr);
    const std::vector<u8> want0 = be_bytes(ref[0]);
    EXPECT_TRUE(std::equal(want0.begin(), want0.end(), sw_margins_for_test(0)));
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), want0);
    ASSERT_EQ(list_count(), 5u);
    // The source is in units of 8 bytes: 0x40000 / 8 is 0x8000 and 0x46200 / 8 is 0x8C40. The size
    // 0x07E0 is 56 / 8 = 7 in the high byte and 224 rows in the low byte.
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_SRCA), 0x8000);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_SRCA), 0x8C40);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_SIZE), 0x07E0);
    EXPECT_EQ(mem_rs16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_XA), -56);
    EXPECT_EQ(mem_rs16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_XA), 320);

    show(shown1);
    const std::string err1 = test_stderr_of([] { sw_sky_view(1); });
    EXPECT_EQ(
        tu_count_of(
            err1,
            "sky: the widescreen margins of TRY AGAIN and THE END made of PICTURES/LOADING.PIC's "
            "sky, at their levels"),
        1u)
        << err1;
    ASSERT_NE(sw_margins_for_test(1), nullptr);
    const std::vector<u8> want1 = be_bytes(ref[1]);
    EXPECT_TRUE(std::equal(want1.begin(), want1.end(), sw_margins_for_test(1)));
    EXPECT_NE(want0, want1);

    // A second run of the making gives the same dots.
    sw_reset_for_test();
    show(shown1);
    sw_sky_view(1);
    ASSERT_NE(sw_margins_for_test(1), nullptr);
    EXPECT_TRUE(std::equal(want1.begin(), want1.end(), sw_margins_for_test(1)));
}

// The margins are made only for the exact list that shows a picture. For each other shape the
// title view, the command count and the file read count must stay as they were.
TEST_F(SkyWide, AnotherListShapeChangesNothingAtAll) {
    struct row {
        const char *what;
        void (*shape)(void);
    };
    const row rows[] = {
        {"four commands", [] { list_with_picture(4, SHOWN); }},
        {"another source", [] { list_with_picture(3, 0x20000); }},
        {"moved down", [] { mem_w16(cmd_at(GT_spe_cmd_list.addr, 2) + WIDE_CMD_YA, 8); }},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        show(shown0);
        t.shape();
        g_view = 1; // the title view as someone else left it
        const u32 n = list_count();
        sw_sky_view(1);
        EXPECT_EQ(g_view, 1);
        EXPECT_EQ(list_count(), n);
    }
    EXPECT_EQ(g_reads, 0);
    // The picture at 0x4E000 is taken as well.
    put_dots(0x4E000, shown0);
    list_with_picture(3, 0x4E000);
    sw_sky_view(1);
    EXPECT_EQ(list_count(), 5u);
}

TEST_F(SkyWide, TheContinuePictureReusesTheMarginsInVram) {
    sw_sky_view(1);
    // The same frame's second call sees five commands and changes nothing.
    sw_sky_view(1);
    EXPECT_EQ(list_count(), 5u);
    show(shown0); // the next frame, a picture of the same set
    // The bump starts a new write number, so a chunk of 256 bytes that still has an older one was
    // not written in this frame. That, the empty log and the single file read show that the
    // margins in VRAM were reused.
    memw_bump();
    const u32 seq = g_memw_seq;
    EXPECT_EQ(test_stderr_of([] { sw_sky_view(1); }), "");
    EXPECT_EQ(list_count(), 5u);
    EXPECT_NE(g_memw_chunk[(MEM_SPE_VRAM + LEFT - MEMW_BASE) >> 8], seq);
    EXPECT_EQ(g_reads, 1);
    // Then set 1 over set 0's margins, and gone: what lay there first comes back.
    show(shown1);
    sw_sky_view(1);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), be_bytes(ref[1]));
    sw_sky_view(0);
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    EXPECT_TRUE(skipped(GT_spe_cmd_list.addr, 3) && skipped(GT_spe_cmd_list.addr, 4));
}

// The margin commands exist in two lists, the one being built and the copy made at the vertical
// blank, and upkeep must change both. Without a margin they are marked to be skipped, not removed,
// so they can come back with the aspect.
TEST_F(SkyWide, UpkeepFollowsTheAspectAndEndsAtAFadeToBlackOrWhite) {
    struct row {
        const char *what;
        s32 level;
    };
    const row rows[] = {{"black", -255 * 256}, {"white", 255 * 256}};
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        show(shown0);
        fade(0, 0);
        sw_sky_view(1);
        vblank_copy();
        g_margin = 0;
        sky_wide_frame();
        EXPECT_TRUE(skipped(WIDE_SPE_LIST, 3) && skipped(GT_spe_cmd_list.addr, 4));
        g_margin = 54;
        sky_wide_frame();
        EXPECT_FALSE(skipped(WIDE_SPE_LIST, 3) || skipped(GT_spe_cmd_list.addr, 4));
        fade(t.level, t.level);
        // The fade has already reached its end here, but the margins stay for the first frame
        // after showing and go in the second. This keeps a finished fade from the screen before
        // from removing them at once.
        g_frame += 1;
        sky_wide_frame();
        EXPECT_EQ(g_view, 1); // one frame after showing: not yet
        g_frame += 1;
        sky_wide_frame();
        EXPECT_EQ(g_view, 0);
        EXPECT_TRUE(skipped(WIDE_SPE_LIST, 3) && skipped(WIDE_SPE_LIST, 4));
        EXPECT_TRUE(skipped(GT_spe_cmd_list.addr, 3) && skipped(GT_spe_cmd_list.addr, 4));
        EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    }
}

// Each picture is shown twice, yet there are two reads and one warning per set: a failed set is
// remembered and not tried again.
TEST_F(SkyWide, AMissingSkyFileWarnsOncePerSet) {
    g_files.clear();
    const std::string err = test_stderr_of([this] {
        for (int i = 0; i < 2; i++) {
            show(shown0);
            sw_sky_view(1);
            show(shown1);
            sw_sky_view(1);
        }
    });
    EXPECT_EQ(tu_count_of(err, "sky: no widescreen margins from this disc's PICTURES/LOADING.PIC "
                               "(LOADING, CONTINUE and "
                               "GAME OVER shown 320 wide)"),
              1u)
        << err;
    EXPECT_EQ(tu_count_of(err,
                          "sky: no widescreen margins from this disc's PICTURES/LOADING.PIC (TRY "
                          "AGAIN and THE END "
                          "shown 320 wide)"),
              1u)
        << err;
    EXPECT_EQ(g_reads, 2);
    EXPECT_EQ(list_count(), 3u);
    EXPECT_EQ(g_view, 0);
}

// The first three rows break the plan's own rules: sources start at 1, the right side has only 3
// entries, and x = 30 + a is negative for the outer columns. The last row picks another valid
// source, so only the hash of the finished dots can catch it.
TEST_F(SkyWide, PlanViolationsWarnAndAreNotTriedAgain) {
    struct row {
        const char *what;
        void (*spoil)(sky_plan &);
    };
    const row rows[] = {
        {"source 0", [](sky_plan &p) { p.grid[0][700] = 0; }},
        {"a source beyond the entries", [](sky_plan &p) { p.grid[1][700] = 4; }},
        {"a source dot off the picture", [](sky_plan &p) { p.shifts[1][1] = 30; }},
        {"the hash differing",
         [](sky_plan &p) { p.grid[0][56 * 100 + 10] = p.grid[0][56 * 100 + 10] % 5 + 1; }},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        sw_reset_for_test();
        v3d_warn_reset();
        sky_plan p = test_plan();
        t.spoil(p);
        p.seal();
        sw_set_plan_for_test(&p.plan, set_hash);
        show(shown0);
        const std::string err = test_stderr_of([] { sw_sky_view(1); });
        EXPECT_EQ(tu_count_of(err, "(LOADING, CONTINUE and GAME OVER shown 320 wide)"), 1u) << err;
        EXPECT_EQ(list_count(), 3u);
        EXPECT_EQ(g_view, 0);
        // A good plan is back, but the failure is remembered until sw_reset_for_test, so this call
        // is silent and adds no commands. The resets at the top of the loop are what let the next
        // row warn again.
        sw_set_plan_for_test(&plan.plan, set_hash);
        show(shown0);
        EXPECT_EQ(test_stderr_of([] { sw_sky_view(1); }), "");
        EXPECT_EQ(list_count(), 3u);
    }
}

// Without a plan there is one warning for both sets together, and it comes before any file is
// read. The frame upkeep in between must do no harm with no margins shown.
TEST_F(SkyWide, ShippedBuildSaysItOnceAndShowsThePictures320Wide) {
    sw_set_plan_for_test(nullptr, nullptr);
    const std::string err = test_stderr_of([this] {
        for (int i = 0; i < 2; i++) {
            show(shown0);
            sw_sky_view(1);
            sky_wide_frame();
            show(shown1);
            sw_sky_view(1);
        }
    });
    EXPECT_EQ(
        tu_count_of(err, "sky: no widescreen plan is built into this program (shown 320 wide)"), 1u)
        << err;
    EXPECT_EQ(tu_count_of(err, "warning"), 1u) << err;
    EXPECT_EQ(list_count(), 3u);
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    EXPECT_EQ(g_reads, 0);
}

} // namespace
