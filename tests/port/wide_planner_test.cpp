// Margins planned from the picture itself: on pictures with strong lines, gradients and text,
// each maker's margins meet the picture's edge no harder than the picture's own neighbouring
// columns meet each other, text near the edge is not copied out, the plans keep the decoders'
// rules, and the same picture gives the same plan on one thread or eight.
#include "tests/port/wide_rig.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <algorithm>
#include <memory>

#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using namespace wide_rig;

constexpr u32 TITLE_AT = 0x2B000, MENU_AT = 0x8000, ISLAND_AT = 0x4E000, SKY_AT = 0x4E000;
constexpr u32 SHEET_AT = 0x40000;

// --- Test pictures ----------------------------------------------------------------------------

int tri(int v, int period) { // 0..period/2..0
    v %= period;
    return v < period / 2 ? v : period - v;
}

// Gradients across and down, crossed by thick dark lines at two slants.
std::vector<u16> lines_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            int r = 4 + x * 20 / WIDE_W, g = 6 + y * 16 / WIDE_H, b = 26 - y * 10 / WIDE_H;
            if ((x + 2 * y) % 48 < 3 || (3 * x - y + 900) % 70 < 3) r = g = b = 2;
            p[y * WIDE_W + x] = rgb555(r, g, b);
        }
    return p;
}

// Rings of colour around a centre off the picture: curved lines meeting both edges.
std::vector<u16> rings_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            const int d =
                static_cast<int>(std::sqrt(double((x - 140) * (x - 140) + (y + 60) * (y + 60))));
            const int t = tri(d, 36);
            p[y * WIDE_W + x] = rgb555(6 + t, 4 + t / 2 + y / 20, 24 - t / 2);
        }
    return p;
}

// A sky: a smooth vertical gradient with soft clouds drifting across.
std::vector<u16> clouds_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            const int c = tri(x + 3 * tri(y, 40), 90) / 9;
            p[y * WIDE_W + x] = rgb555(3 + y / 14 + c, 9 + y / 20 + c, 28 - y / 40);
        }
    return p;
}

// A 5 x 7 glyph of its own for each seed: the text's shape, not any font's.
bool glyph_dot(int seed, int gx, int gy) {
    const u32 h = (static_cast<u32>(seed) * 0x9E3779B1u) ^ (gy * 0x85EBCA77u);
    return gx == 0 || gy == 0 || ((h >> (gx * 3 + gy)) & 1);
}

// Dark blue gradient with white lettering close to both edges.
std::vector<u16> text_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) p[y * WIDE_W + x] = rgb555(2, 3 + y / 32, 10 + x / 40);
    auto write = [&](int x0, int y0, int letters, int seed) {
        for (int l = 0; l < letters; l++)
            for (int gy = 0; gy < 7; gy++)
                for (int gx = 0; gx < 5; gx++)
                    if (glyph_dot(seed + l, gx, gy))
                        for (int k = 0; k < 4; k++)
                            p[(y0 + 2 * gy + k / 2) * WIDE_W + x0 + 12 * l + 2 * gx + k % 2] =
                                rgb555(31, 31, 31);
    };
    write(3, 96, 6, 1);    // from column 3
    write(3, 120, 5, 11);  // a second line
    write(272, 40, 4, 21); // up to column 317
    return p;
}

// Large lettering, 4 x 4 dots a glyph dot, three dots from both edges on a dark gradient: the
// strokes lie farther apart than small lettering's. Each glyph has a stem, a top and a foot.
std::vector<u16> large_text_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) p[y * WIDE_W + x] = rgb555(3, 2 + y / 40, 9 + x / 48);
    auto write = [&](int x0, int y0, int letters, int seed) {
        for (int l = 0; l < letters; l++)
            for (int gy = 0; gy < 7; gy++)
                for (int gx = 0; gx < 5; gx++) {
                    const u32 h = (static_cast<u32>(seed + l) * 0x9E3779B1u) ^ (gy * 0x85EBCA77u);
                    if (gx == 0 || gy == 0 || gy == 6 || ((h >> (gx * 3 + gy)) & 3) == 0)
                        for (int k = 0; k < 16; k++)
                            p[(y0 + 4 * gy + k / 4) * WIDE_W + x0 + 24 * l + 4 * gx + k % 4] =
                                rgb555(31, 31, 31);
                }
    };
    write(3, 60, 3, 5);     // from column 3
    write(3, 140, 2, 15);   // a second line
    write(273, 100, 2, 25); // up to column 316
    return p;
}

struct picture_case {
    const char *name;
    std::vector<u16> (*make)(void);
};
const picture_case k_pictures[] = {{"lines", lines_picture},
                                   {"rings", rings_picture},
                                   {"clouds", clouds_picture},
                                   {"text", text_picture}};

// --- The makers, each given the picture -------------------------------------------------------

struct made {
    int width = 0;         // margin width (56 or 64)
    std::vector<u16> dots; // left then right margin, screen order, host dots
    std::string log;
};

std::vector<u16> host_dots(const u8 *be, size_t n) {
    std::vector<u16> d(n);
    for (size_t i = 0; i < n; i++) d[i] = static_cast<u16>(be[2 * i] << 8 | be[2 * i + 1]);
    return d;
}

made title_or_menu(const std::vector<u16> &pic, int menu) {
    tw_reset_for_test();
    put_dots(menu ? MENU_AT : TITLE_AT, pic);
    list_with_picture(2, menu ? MENU_AT : TITLE_AT);
    made m;
    m.width = 56;
    m.log = test_stderr_of([&] {
        (menu ? tw_menu_view : tw_title_view)(1);
        list_with_picture(2, menu ? MENU_AT : TITLE_AT);
        (menu ? tw_menu_view : tw_title_view)(1);
    });
    if (const u8 *b = tw_margins_for_test(menu)) m.dots = host_dots(b, 2 * 56 * WIDE_H);
    return m;
}
made title_of(const std::vector<u16> &pic) {
    return title_or_menu(pic, 0);
}
made menu_of(const std::vector<u16> &pic) {
    return title_or_menu(pic, 1);
}

// The island and sky makers plan only for this disc's own pictures: the picture is on the disc.
made island_of(const std::vector<u16> &pic) {
    iw_reset_for_test();
    g_files["PICTURES/ISLAND1.PIC"] = be_bytes(pic);
    put_dots(ISLAND_AT, pic);
    list_set_count(3);
    put_picture_cmd(2, ISLAND_AT);
    made m;
    m.width = 64;
    m.log = test_stderr_of([] { iw_island_view(1); });
    if (const u8 *b = iw_margins_for_test()) m.dots = host_dots(b, 2 * 64 * WIDE_H);
    return m;
}

made sky_of(const std::vector<u16> &pic) {
    sw_reset_for_test();
    g_files["PICTURES/LOADING.PIC"] = be_bytes(pic);
    put_dots(SKY_AT, pic);
    list_set_count(3);
    put_picture_cmd(2, SKY_AT);
    made m;
    m.width = 56;
    m.log = test_stderr_of([] { sw_sky_view(1); });
    if (list_count() == 5) m.dots = host_dots(vram_bytes(0x40000, 0xC400).data(), 2 * 56 * WIDE_H);
    return m;
}

struct maker_case {
    const char *name;
    made (*make)(const std::vector<u16> &pic);
    const char *line; // what its log line says
};
const maker_case k_makers[] = {
    {"title", title_of, "title: the widescreen margins made of the picture's sky, planned"},
    {"menu", menu_of, "menu: the widescreen margins made of the picture's own, planned"},
    {"island", island_of,
     "island: the widescreen margins made of the picture's own sea (ISLAND1.PIC), planned from "
     "the picture"},
    {"loading", sky_of,
     "sky: the widescreen margins of this disc's LOADING.PIC made of its own sky, planned from "
     "the picture"},
};

// --- The seam measure -------------------------------------------------------------------------

int dot_diff(u16 a, u16 b) {
    int d = 0;
    for (int c = 0; c < 3; c++) d += std::abs(((a >> (5 * c)) & 31) - ((b >> (5 * c)) & 31));
    return d;
}

struct seam {
    double across[2]; // mean colour difference between the picture's edge and the margin
    double inside[2]; // the same between the edge column and the one inside it
};

// The margins' column next to the picture: of 64-wide margins the inner 8 overlap it.
seam seam_of(const std::vector<u16> &pic, const made &m) {
    seam s = {};
    const int w = m.width, over = w - 56;
    for (int side = 0; side < 2; side++) {
        const int x0 = side ? WIDE_W - 1 : 0, x1 = side ? WIDE_W - 2 : 1;
        const int col = side ? over : w - 1 - over;
        for (int r = 0; r < WIDE_H; r++) {
            const u16 e = pic[r * WIDE_W + x0];
            s.across[side] += dot_diff(e, m.dots[side * w * WIDE_H + r * w + col]);
            s.inside[side] += dot_diff(e, pic[r * WIDE_W + x1]);
        }
        s.across[side] /= WIDE_H;
        s.inside[side] /= WIDE_H;
    }
    return s;
}

// A seam no harder than twice the picture's own step between its outer columns, with one and a
// half colour levels (of the three channels together) to spare for pictures whose outer columns
// are alike: the makers' own edge corrections dither by a level.
constexpr double SEAM_FACTOR = 2.0, SEAM_SPARE = 1.5;

class WidePlanner : public ::testing::Test {
  protected:
    void SetUp() override {
        setup();
        wide_set_planning_for_test(1);
    }
    void TearDown() override {
        tw_reset_for_test();
        iw_reset_for_test();
        sw_reset_for_test();
        rw_reset_for_test();
        wide_set_services_for_test(nullptr);
        wide_set_planning_for_test(1);
    }
};

TEST_F(WidePlanner, EveryMakersMarginsMeetThePictureWithoutASeam) {
    for (const maker_case &mk : k_makers)
        for (const picture_case &pc : k_pictures) {
            SCOPED_TRACE(std::string(mk.name) + " on " + pc.name);
            const std::vector<u16> pic = pc.make();
            const made m = mk.make(pic);
            ASSERT_EQ(m.dots.size(), size_t(2 * m.width * WIDE_H)) << m.log;
            EXPECT_EQ(tu_count_of(m.log, mk.line), 1u) << m.log;
            EXPECT_EQ(tu_count_of(m.log, "320 wide"), 0u) << m.log;
            const seam s = seam_of(pic, m);
            for (int side = 0; side < 2; side++) {
                std::printf("seam %-8s %-7s %s: across %.2f, inside %.2f\n", mk.name, pc.name,
                            side ? "right" : "left", s.across[side], s.inside[side]);
                EXPECT_LE(s.across[side], SEAM_FACTOR * s.inside[side] + SEAM_SPARE)
                    << (side ? "right" : "left");
            }
        }
}

// White lettering, small or large, up to three columns from either edge: no margin dot comes out
// white.
TEST_F(WidePlanner, TextNearTheEdgeIsNotRepeatedInTheMargins) {
    for (const picture_case &pc :
         {picture_case{"text", text_picture}, picture_case{"large text", large_text_picture}})
        for (const maker_case &mk : k_makers) {
            SCOPED_TRACE(std::string(mk.name) + " on " + pc.name);
            const std::vector<u16> pic = pc.make();
            const made m = mk.make(pic);
            ASSERT_FALSE(m.dots.empty()) << m.log;
            int white = 0;
            for (u16 d : m.dots)
                if (d && (d & 31) > 20 && ((d >> 5) & 31) > 20 && ((d >> 10) & 31) > 20) white++;
            EXPECT_EQ(white, 0);
        }
}

// --- The plans themselves ---------------------------------------------------------------------

struct kind_case {
    const char *name;
    wide_planner_kind kind;
};
const kind_case k_kinds[] = {
    {"sky", {56, 3, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0}},
    {"scene", {56, 4, 1, 1, -1, 8, WIDE_PLANNED_ENTRIES, 0}},
    {"island", {64, 3, 1, 1, 0, 0, WIDE_PLANNED_ENTRIES, 0}},
    {"sea", {64, 3, 1, 1, 0, 0, WIDE_PLANNED_ENTRIES, 1}}, // the island map's, copied one for one
    {"paper", {64, 2, 0, 2, 1, 0, WIDE_PLANNED_ENTRIES, 1}},
};

std::vector<u8> rgb_of(const std::vector<u16> &pic) {
    std::vector<u8> rgb(WIDE_W * WIDE_H * 3);
    for (size_t i = 0; i < pic.size(); i++) {
        rgb[3 * i] = static_cast<u8>((pic[i] & 31) * 8);
        rgb[3 * i + 1] = static_cast<u8>(((pic[i] >> 5) & 31) * 8);
        rgb[3 * i + 2] = static_cast<u8>(((pic[i] >> 10) & 31) * 8);
    }
    return rgb;
}

std::vector<u8> plan_bytes(const wide_plan &p, int words) {
    std::vector<u8> b;
    for (const wide_side &s : p.side) {
        const u8 *sh = reinterpret_cast<const u8 *>(s.shifts);
        b.insert(b.end(), sh, sh + s.shift_count * words * 2);
        const u8 *ru = reinterpret_cast<const u8 *>(s.runs);
        b.insert(b.end(), ru, ru + s.run_count * 2);
        b.push_back(0xEE);
    }
    return b;
}

// The rules checked again, written out: runs of 1-64 dots that fill rows of the kind's width
// exactly, entries only from the first source on, the clear source only over the picture, and
// every entry's dot inside the picture wherever the entry or a neighbour within two dots uses it.
void expect_plan_keeps_the_rules(const wide_planner_kind &k, const wide_plan &p) {
    for (int side = 0; side < 2; side++) {
        const wide_side &s = p.side[side];
        ASSERT_GT(s.shift_count, 0u);
        ASSERT_LE(s.shift_count, u32(k.max_entries));
        std::vector<int> grid;
        for (u32 i = 0; i < s.run_count; i++) {
            const int len = (s.runs[i] & 63) + 1, src = s.runs[i] >> 6;
            ASSERT_LE(int(grid.size() % k.width) + len, k.width) << i;
            for (int q = 0; q < len; q++) grid.push_back(src);
        }
        ASSERT_EQ(grid.size(), size_t(k.width * WIDE_H));
        for (int r = 0; r < WIDE_H; r++)
            for (int c = 0; c < k.width; c++) {
                const int src = grid[r * k.width + c];
                if (c >= 56) {
                    EXPECT_EQ(src, k.clear) << r << "," << c;
                    continue;
                }
                ASSERT_GE(src, k.first);
                ASSERT_LT(src - k.first, int(s.shift_count));
                const s16 *e = s.shifts + (src - k.first) * k.words;
                const int flags = k.words == 2 ? 0 : e[0], ox = e[k.words == 2 ? 0 : 1],
                          oy = e[k.words == 2 ? 1 : 2];
                EXPECT_EQ(flags & ~1, k.edge_flags);
                for (int dr = -2; dr <= 2; dr++)
                    for (int dc = -2; dc <= 2; dc++) {
                        const int rr = std::clamp(r + dr, 0, WIDE_H - 1);
                        const int b = std::clamp(c + dc, 0, 55) - 56;
                        const int x = (flags & 1) ? ox - b : ox + b, y = oy + rr;
                        ASSERT_TRUE(x >= 0 && x < WIDE_W && y >= 0 && y < WIDE_H)
                            << "entry " << src << " at row " << rr << ", b " << b;
                    }
            }
    }
}

TEST_F(WidePlanner, PlansKeepTheDecodersRulesAndRepeatOnEightThreads) {
    for (const kind_case &kc : k_kinds)
        for (const picture_case &pc :
             {k_pictures[0], k_pictures[3], picture_case{"large text", large_text_picture}}) {
            SCOPED_TRACE(std::string(kc.name) + " on " + pc.name);
            const std::vector<u8> rgb = rgb_of(pc.make());
            const wide_planner_pic pic = {rgb.data(), rgb.data(), nullptr};
            auto one = std::make_unique<wide_planned>();
            ASSERT_EQ(wide_planner_make(&kc.kind, &pic, one.get()), 1);
            expect_plan_keeps_the_rules(kc.kind, one->plan);
            const std::vector<u8> want = plan_bytes(one->plan, kc.kind.words);
            // The threads on the lines and on the large lettering (its pieces found by walks).
            if (pc.make != lines_picture && pc.make != large_text_picture) continue;
            // Eight plans at once, each on its own thread.
            std::vector<std::unique_ptr<wide_planned>> outs(8);
            std::vector<int> oks(8);
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; t++) {
                outs[t] = std::make_unique<wide_planned>();
                threads.emplace_back(
                    [&, t] { oks[t] = wide_planner_make(&kc.kind, &pic, outs[t].get()); });
            }
            for (std::thread &t : threads) t.join();
            for (int t = 0; t < 8; t++) {
                EXPECT_EQ(oks[t], 1);
                EXPECT_EQ(plan_bytes(outs[t]->plan, kc.kind.words), want) << "thread " << t;
            }
        }
}

TEST_F(WidePlanner, TheSamePictureGivesTheSameMarginsAgain) {
    const std::vector<u16> pic = lines_picture();
    for (const maker_case &mk : k_makers) {
        SCOPED_TRACE(mk.name);
        const made a = mk.make(pic), b = mk.make(pic);
        ASSERT_FALSE(a.dots.empty());
        EXPECT_EQ(a.dots, b.dots);
    }
}

// --- A plan made once per picture ------------------------------------------------------------

constexpr u32 PAPER_BANK = 0x0300; // the test sheets' colour word: entries 0x300 on

// The results sheets: soft grain on the paper (sheet 0 is the bare paper), each other sheet with
// edge columns of its own.
std::vector<u8> sheet_of(int which) {
    std::vector<u8> s(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            const int edge = x < 8 || x >= WIDE_W - 8;
            s[y * WIDE_W + x] = static_cast<u8>(40 + tri(x + y, 12) / 2 + (edge ? 2 * which : 0));
        }
    return s;
}

// Each maker shows picture 0 or 1 as the game would and takes it away again; its margins as
// shown (left then right, screen order, as bytes), empty when it made none.
std::vector<u8> show_title_or_menu(int which, int menu) {
    const u32 at = menu ? MENU_AT : TITLE_AT;
    put_dots(at, which ? rings_picture() : lines_picture());
    title_wide_begin(); // the title reached again: its margins are made again
    list_with_picture(2, at);
    (menu ? tw_menu_view : tw_title_view)(1);
    list_with_picture(2, at);
    (menu ? tw_menu_view : tw_title_view)(1);
    (menu ? tw_menu_view : tw_title_view)(0);
    const u8 *m = tw_margins_for_test(menu);
    return m ? std::vector<u8>(m, m + 2 * 2 * 56 * WIDE_H) : std::vector<u8>();
}
std::vector<u8> show_title(int which) {
    return show_title_or_menu(which, 0);
}
std::vector<u8> show_menu(int which) {
    return show_title_or_menu(which, 1);
}
std::vector<u8> show_island(int which) {
    g_files["PICTURES/ISLAND1.PIC"] = be_bytes(lines_picture());
    g_files["PICTURES/ISLAND2.PIC"] = be_bytes(rings_picture());
    put_dots(ISLAND_AT, which ? rings_picture() : lines_picture());
    list_set_count(3);
    put_picture_cmd(2, ISLAND_AT);
    iw_island_view(1);
    const u8 *m = iw_margins_for_test();
    std::vector<u8> out = m ? std::vector<u8>(m, m + 2 * 2 * 64 * WIDE_H) : std::vector<u8>();
    iw_island_view(0);
    return out;
}
std::vector<u8> show_loading(int which) {
    g_files["PICTURES/LOADING.PIC"] = be_bytes(lines_picture());
    g_files["PICTURES/CONTINUE.PIC"] = be_bytes(rings_picture());
    put_dots(SKY_AT, which ? rings_picture() : lines_picture());
    list_set_count(3);
    put_picture_cmd(2, SKY_AT);
    sw_sky_view(1);
    std::vector<u8> out;
    if (list_count() == 5) out = vram_bytes(0x40000, 0xC400);
    sw_sky_view(0);
    return out;
}
std::vector<u8> show_results(int which) {
    for (int i = 0; i < 256; i++)
        mem_w16(MEM_CRAM + 2 * (PAPER_BANK + i), rgb555(i / 4 + 4, i / 5 + 6, i / 6 + 2));
    g_files["FONTS/SCORE8.BIN"] = sheet_of(0);
    const std::vector<u8> sheet = sheet_of(which);
    mem_write(MEM_SPE_VRAM + SHEET_AT, sheet.data(), static_cast<u32>(sheet.size()));
    list_with_picture(6, SHEET_AT);
    mem_w16(cmd_at(GT_spe_cmd_list.addr, 5) + 6, PAPER_BANK);
    rw_results_view(1);
    std::vector<u8> out;
    if (list_count() == 8) out = vram_bytes(0x64000, 0x7000);
    rw_results_view(0);
    return out;
}

struct showing_case {
    const char *name;
    std::vector<u8> (*show)(int which);
    const char *line;  // its log line for planned margins
    int line_per_plan; // 1: said for every picture planned; 0: once in the process
};
const showing_case k_showings[] = {
    {"title", show_title, "title: the widescreen margins made of the picture's sky, planned", 0},
    {"menu", show_menu, "menu: the widescreen margins made of the picture's own, planned", 0},
    {"island", show_island, "island: the widescreen margins made of the picture's own sea", 1},
    {"loading", show_loading, "sky: the widescreen margins of this disc's", 1},
    {"results", show_results, "results: the widescreen margins made of the sheet's own paper", 1},
};

// A picture shown again keeps the plan made at its first showing: no second plan and no second
// line; another picture is planned for itself, and the first one, back after it, still is not
// planned again. The margins are the same at every showing of a picture.
TEST_F(WidePlanner, APictureShownAgainKeepsItsPlan) {
    struct step {
        int which;
        u32 plans, lines; // the plans made and lines said from the start, after the step
    };
    const step steps[] = {{0, 1, 1}, {0, 1, 1}, {1, 2, 2}, {0, 2, 2}, {1, 2, 2}};
    for (const showing_case &sc : k_showings) {
        SCOPED_TRACE(sc.name);
        std::vector<u8> first[2];
        std::string log;
        const u32 plans0 = wide_planner_count_for_test();
        for (const step &st : steps) {
            SCOPED_TRACE(st.which);
            std::vector<u8> m;
            log += test_stderr_of([&] { m = sc.show(st.which); });
            ASSERT_FALSE(m.empty()) << log;
            EXPECT_EQ(wide_planner_count_for_test() - plans0, st.plans);
            EXPECT_EQ(tu_count_of(log, sc.line), size_t(sc.line_per_plan ? st.lines : 1)) << log;
            if (first[st.which].empty()) first[st.which] = m;
            EXPECT_EQ(m, first[st.which]);
        }
        EXPECT_NE(first[0], first[1]);
        EXPECT_EQ(tu_count_of(log, "320 wide"), 0u) << log;
    }
}

// The game shows eleven sheets (an act's first and later acts, the bird acts, the zones' own, the
// special stages'): after all of them the first is still kept.
TEST_F(WidePlanner, EverySheetOfAGameIsPlannedOnce) {
    const u32 plans0 = wide_planner_count_for_test();
    std::string log;
    std::vector<u8> first;
    for (int which : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 5, 10}) {
        SCOPED_TRACE(which);
        std::vector<u8> m;
        log += test_stderr_of([&] { m = show_results(which); });
        ASSERT_FALSE(m.empty()) << log;
        if (which != 0) continue;
        if (first.empty()) first = m;
        EXPECT_EQ(m, first);
    }
    EXPECT_EQ(wide_planner_count_for_test() - plans0, 11u);
    EXPECT_EQ(tu_count_of(log, "planned from the picture"), 11u) << log;
}

TEST_F(WidePlanner, KindsItCannotPlanForAreRefused) {
    const std::vector<u8> rgb = rgb_of(clouds_picture());
    const wide_planner_pic pic = {rgb.data(), rgb.data(), nullptr};
    auto out = std::make_unique<wide_planned>();
    const wide_planner_kind bad[] = {
        {60, 3, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0}, // no such width
        {64, 3, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0}, // 64 wide without a clear source
        {56, 2, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0}, // mirrors without a flags word
        {56, 5, 0, 1, -1, 0, WIDE_PLANNED_ENTRIES, 0}, // no such entry length
        {56, 3, 1, 1, -1, 0, WIDE_PLANNED_ENTRIES + 1, 0},
    };
    for (const wide_planner_kind &k : bad) EXPECT_EQ(wide_planner_make(&k, &pic, out.get()), 0);
    EXPECT_EQ(wide_planner_make(&k_kinds[0].kind, nullptr, out.get()), 0);
}

// --- The results sheet: 8-bit dots of the sheet, margins copied from the bare paper ------------

constexpr u16 SHEET_BANK = 0x0200; // the command's colour word: entries 0x200 on

TEST_F(WidePlanner, ResultsMarginsOfPaperMeetTheSheetWithoutASeamOrItsText) {
    // Paper: soft diagonal grain in indices 40..47; the sheet is the paper with dark headings
    // (index 1) reaching its edges.
    std::vector<u8> paper(WIDE_W * WIDE_H), sheet;
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++)
            paper[y * WIDE_W + x] = static_cast<u8>(40 + tri(x + 2 * y, 16) / 2);
    sheet = paper;
    for (int line = 0; line < 3; line++)
        for (int l = 0; l < 40; l++)
            for (int gy = 0; gy < 7; gy++)
                for (int gx = 0; gx < 5; gx++)
                    if (glyph_dot(l + 9 * line, gx, gy))
                        sheet[(30 + 60 * line + gy) * WIDE_W + 1 + 8 * l + gx] = 1;
    for (int i = 0; i < 256; i++) {
        const int v = i == 1 ? 2 : (i - 40) * 2 + 12;
        mem_w16(MEM_CRAM + 2 * (SHEET_BANK + i), rgb555(v + 6, v + 4, v));
    }
    g_files["FONTS/SCORE8.BIN"] = paper;
    mem_write(MEM_SPE_VRAM + SHEET_AT, sheet.data(), static_cast<u32>(sheet.size()));
    list_with_picture(6, SHEET_AT);
    mem_w16(cmd_at(GT_spe_cmd_list.addr, 5) + 6, SHEET_BANK);
    const std::string err = test_stderr_of([] { rw_results_view(1); });
    EXPECT_EQ(tu_count_of(err, "results: the widescreen margins made of the sheet's own paper, "
                               "planned from the picture"),
              1u)
        << err;
    ASSERT_EQ(list_count(), 8u) << err;
    const std::vector<u8> m = vram_bytes(0x64000, 0x7000);
    auto colour = [](u8 i) { return mem_r16(MEM_CRAM + 2 * (SHEET_BANK + i)); };
    for (int side = 0; side < 2; side++) {
        double across = 0, inside = 0;
        const int x0 = side ? 319 : 0, x1 = side ? 318 : 1, col = side ? 8 : 55;
        for (int r = 0; r < WIDE_H; r++) {
            const u8 e = sheet[r * WIDE_W + x0];
            across += dot_diff(colour(e), colour(m[side * 64 * WIDE_H + r * 64 + col]));
            inside += dot_diff(colour(e), colour(sheet[r * WIDE_W + x1]));
            // The overlap over the sheet stays clear, so the sheet shows there.
            for (int c = 0; c < 8; c++)
                EXPECT_EQ(m[side * 64 * WIDE_H + r * 64 + (side ? c : 56 + c)], 0);
        }
        across /= WIDE_H;
        inside /= WIDE_H;
        std::printf("seam results  paper   %s: across %.2f, inside %.2f\n", side ? "right" : "left",
                    across, inside);
        EXPECT_LE(across, SEAM_FACTOR * inside + SEAM_SPARE);
    }
    int ink = 0;
    for (u8 v : m) ink += v == 1;
    EXPECT_EQ(ink, 0) << "the headings' ink came into the margins";
}

// --- Diagonal stripes, measured band by band ----------------------------------------------------

// Stripes four dots wide and two rows high a step, running down to the left through a wheel of
// 128 colours: a stripe's colour comes back only 128 steps on, so a margin continues it only
// by a copy from far up or down the picture (near the top and bottom, from the other end).
int stripe_of(int x, int y) {
    return ((x >> 2) + (y >> 1)) & 127;
}
u16 wheel(int k) {
    const int seg = k * 6 / 128, t = (k * 6 % 128) * 31 / 127; // 0..31 within a sixth
    const int up = t, down = 31 - t;
    const int rgb[6][3] = {{31, up, 0},   {down, 31, 0}, {0, 31, up},
                           {0, down, 31}, {up, 0, 31},   {31, 0, down}};
    return rgb555(rgb[seg][0], rgb[seg][1], rgb[seg][2]);
}
std::vector<u16> stripes_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) p[y * WIDE_W + x] = wheel(stripe_of(x, y));
    return p;
}

constexpr int SEAM_BAND = 16; // rows of a band the seam is measured over

// The seam measure of one band of rows on one side: the picture's edge dots against the
// margin's dots next to them (across) and against the picture's next column (inside).
struct band_seam {
    double across, inside;
};
std::vector<band_seam> band_seams(const std::vector<u16> &edge, const std::vector<u16> &next,
                                  const std::vector<u16> &margin) {
    std::vector<band_seam> out;
    for (int r0 = 0; r0 < WIDE_H; r0 += SEAM_BAND) {
        band_seam b = {};
        for (int r = r0; r < r0 + SEAM_BAND; r++) {
            b.across += dot_diff(edge[r], margin[r]);
            b.inside += dot_diff(edge[r], next[r]);
        }
        b.across /= SEAM_BAND;
        b.inside /= SEAM_BAND;
        out.push_back(b);
    }
    return out;
}
void expect_every_band_joins(const std::vector<u16> edge[2], const std::vector<u16> next[2],
                             const std::vector<u16> margin[2]) {
    for (int side = 0; side < 2; side++) {
        const std::vector<band_seam> b = band_seams(edge[side], next[side], margin[side]);
        for (size_t i = 0; i < b.size(); i++)
            EXPECT_LE(b[i].across, SEAM_FACTOR * b[i].inside + SEAM_SPARE)
                << (side ? "right" : "left") << " rows " << i * SEAM_BAND << "-"
                << i * SEAM_BAND + SEAM_BAND - 1 << ": inside " << b[i].inside;
    }
}

// The picture's outer two columns on each side, as host dots.
void edge_columns(const std::vector<u16> &pic, std::vector<u16> edge[2], std::vector<u16> next[2]) {
    for (int side = 0; side < 2; side++)
        for (int r = 0; r < WIDE_H; r++) {
            edge[side].push_back(pic[r * WIDE_W + (side ? WIDE_W - 1 : 0)]);
            next[side].push_back(pic[r * WIDE_W + (side ? WIDE_W - 2 : 1)]);
        }
}

TEST_F(WidePlanner, StripesMeetThePictureInEveryBandOfRows) {
    const std::vector<u16> pic = stripes_picture();
    std::vector<u16> edge[2], next[2];
    edge_columns(pic, edge, next);
    for (const maker_case &mk : k_makers) {
        SCOPED_TRACE(mk.name);
        const made m = mk.make(pic);
        ASSERT_EQ(m.dots.size(), size_t(2 * m.width * WIDE_H)) << m.log;
        std::vector<u16> margin[2];
        const int w = m.width, over = w - 56;
        for (int side = 0; side < 2; side++)
            for (int r = 0; r < WIDE_H; r++)
                margin[side].push_back(
                    m.dots[side * w * WIDE_H + r * w + (side ? over : w - 1 - over)]);
        expect_every_band_joins(edge, next, margin);
    }
}

// The results sheet of such stripes (its own paper, no heading), in 8-bit dots of a palette.
TEST_F(WidePlanner, ResultsStripesMeetTheSheetInEveryBandOfRows) {
    std::vector<u8> sheet(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++)
            sheet[y * WIDE_W + x] = static_cast<u8>(128 + stripe_of(x, y));
    for (int i = 0; i < 256; i++) mem_w16(MEM_CRAM + 2 * (SHEET_BANK + i), wheel(i & 127));
    g_files["FONTS/SCORE8.BIN"] = sheet;
    mem_write(MEM_SPE_VRAM + SHEET_AT, sheet.data(), static_cast<u32>(sheet.size()));
    list_with_picture(6, SHEET_AT);
    mem_w16(cmd_at(GT_spe_cmd_list.addr, 5) + 6, SHEET_BANK);
    const std::string err = test_stderr_of([] { rw_results_view(1); });
    ASSERT_EQ(list_count(), 8u) << err;
    const std::vector<u8> m = vram_bytes(0x64000, 0x7000);
    auto colour = [](u8 i) { return mem_r16(MEM_CRAM + 2 * (SHEET_BANK + i)); };
    std::vector<u16> edge[2], next[2], margin[2];
    for (int side = 0; side < 2; side++)
        for (int r = 0; r < WIDE_H; r++) {
            edge[side].push_back(colour(sheet[r * WIDE_W + (side ? 319 : 0)]));
            next[side].push_back(colour(sheet[r * WIDE_W + (side ? 318 : 1)]));
            margin[side].push_back(colour(m[side * 64 * WIDE_H + r * 64 + (side ? 8 : 55)]));
        }
    expect_every_band_joins(edge, next, margin);
}

// --- The search's shortcuts -------------------------------------------------------------------

// The search ends a candidate's sums once they pass the best so far, scores four neighbouring
// copies at once and lets the mirrored pass take the first pass's tiles where their neighbours
// match; scoring every candidate on its own and in full must choose the same tiles, for every
// kind, with the edge's picture apart from the source and with another picture to choose from.
TEST_F(WidePlanner, TheSearchsShortcutsLeaveItsChoicesAsTheyAre) {
    std::vector<kind_case> kinds(std::begin(k_kinds), std::end(k_kinds));
    kinds.push_back({"older menu", {56, 2, 0, 1, -1, 0, 10, 1, 1}}); // few entries, capped
    const std::vector<u8> lines = rgb_of(lines_picture()), text = rgb_of(text_picture());
    const std::vector<u8> stripes = rgb_of(stripes_picture());
    struct pic_case {
        const char *name;
        wide_planner_pic pic;
    };
    const pic_case pics[] = {
        {"the lines", {lines.data(), lines.data(), nullptr}},
        {"the text's edge, copies of the stripes", {text.data(), stripes.data(), nullptr}},
        {"the stripes, or copies of the lines", {stripes.data(), stripes.data(), lines.data()}}};
    auto fast = std::make_unique<wide_planned>(), slow = std::make_unique<wide_planned>();
    for (const kind_case &kc : kinds)
        for (const pic_case &pc : pics) {
            SCOPED_TRACE(std::string(kc.name) + " on " + pc.name);
            ASSERT_EQ(wide_planner_make(&kc.kind, &pc.pic, fast.get()), 1);
            wide_planner_set_slow_search_for_test(1);
            const int ok = wide_planner_make(&kc.kind, &pc.pic, slow.get());
            wide_planner_set_slow_search_for_test(0);
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(plan_bytes(fast->plan, kc.kind.words), plan_bytes(slow->plan, kc.kind.words));
            EXPECT_EQ(fast->from[0], slow->from[0]);
            EXPECT_EQ(fast->from[1], slow->from[1]);
        }
}

} // namespace
