// The island map margins: a sea with strokes against a slow reference, the request and the
// per-frame upkeep over scripted frames, plan violations and the shipped build.
#include "tests/port/wide_rig.h"

#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <algorithm>

namespace {

using namespace wide_rig;

// The margin block takes 2 sides x 64 dots x 224 lines x 2 bytes = 0xE000 bytes, so from 0x40000
// it ends exactly at 0x4E000, where the picture begins. A larger block would overwrite the picture
// it is made from.
constexpr u32 PIC = 0x4E000, LEFT = 0x40000, BLOCK = 0xE000;
constexpr int MW = 64;

// Colours change with both x and y, so a copy taken from a wrong shift or a wrong mirroring gives
// different dots and a different hash.
std::vector<u16> sea_picture(void) {
    std::vector<u16> p(WIDE_W * WIDE_H);
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++) {
            const int wave = (x * 5 + y * 3) % 11;
            // Each part stays within five bits: red 2 to 5, green 10 to 23, blue 22 to 30.
            p[y * WIDE_W + x] =
                rgb555(2 + wave / 4 + (x > 200), 10 + (y / 20) + wave % 3, 22 + (x + y / 2) % 9);
        }
    // An island in the middle, so the two sides copy different things.
    for (int y = 60; y < 170; y++)
        for (int x = 110; x < 230; x++) p[y * WIDE_W + x] = rgb555(12 + x % 5, 20, 4 + y % 3);
    return p;
}

// The tables of both sides in editable form, with the plan built from them. Tests change the grids
// or tables first and seal afterwards.
struct island_plan {
    side_tables t[2];
    // One number per margin position, row by row: n picks the n-th triple of the side's shifts,
    // and 0 leaves the position empty so the picture shows through.
    std::vector<int> grid[2];
    wide_plan plan;
    // Rewrites the runs from the grids, so a change to a grid takes effect only after sealing, and
    // a change made to the runs beforehand is lost.
    void seal(u32 hash) {
        for (int s = 0; s < 2; s++) t[s].runs = runs_of(grid[s], MW);
        plan = {"the test sea", hash, 0, {t[0].view(3), t[1].view(3)}};
    }
};

island_plan test_plan(void) {
    island_plan p;
    p.t[0].shifts = {0, 269, 0, 0, 292, 0, 1, 80, 0, 2, 150, 223};
    p.t[1].shifts = {0, 250, 0, 3, 100, 223, 0, 70, 0};
    // Stroke ends are x, y pairs in sixteenths of a dot, with x 0 at the picture's edge. The first
    // runs from dot -59 (-944 / 16) to dot 11, right across the margin's -56 to 7.
    p.t[0].strokes = {-944, 670, 176, 313, -300, 100, -300, 3000, -500, 2000, -40, 2010};
    p.t[1].strokes = {-944, 635, 176, 1047, 0, 0, 0, 0}; // the second has no length
    for (int s = 0; s < 2; s++) {
        p.grid[s].resize(MW * WIDE_H);
        for (int r = 0; r < WIDE_H; r++)
            for (int c = 0; c < MW; c++) {
                // Side 0 uses sources 1 to 4 and side 1 sources 1 to 3, matching their 12 and 9
                // shift values. The patches change along both axes, so rows hold several runs.
                const int n = s ? 1 + (r / 40 + c / 21) % 3 : 1 + (r / 25 + c / 15) % 4;
                p.grid[s][r * MW + c] =
                    c >= 58 && (r / 10) % 2 ? 0 : n; // some picture shows through
            }
    }
    return p;
}

// Every margin dot from the rules: each sample tested against every stroke of its side.
std::vector<u8> reference(const island_plan &p, const std::vector<u16> &pic) {
    // Sample offsets in sixteenths of a dot: eight each way, evenly spaced about the dot's centre,
    // 64 samples in all.
    static const int off[8] = {-7, -5, -3, -1, 1, 3, 5, 7};
    std::vector<u8> out(BLOCK);
    for (int s = 0; s < 2; s++)
        for (int r = 0; r < WIDE_H; r++)
            for (int q = 0; q < MW; q++) {
                const int n = p.grid[s][r * MW + q];
                u16 dot = 0;
                if (n) {
                    const s16 *e = &p.t[s].shifts[3 * (n - 1)];
                    // Position q lies q - 56 dots from the picture's edge: 0 to 55 are outside it,
                    // 56 to 63 overlap its first eight columns.
                    const int x = (e[0] & 1) ? e[1] - (q - 56) : e[1] + (q - 56);
                    const int y = (e[0] & 2) ? e[2] - r : e[2] + r;
                    EXPECT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 224);
                    // The right side is worked out as a mirror image of the left, so its x is
                    // turned round only when reading: x 194 reads column 125. The top bit keeps a
                    // copied dot from being 0, the value of an empty position.
                    dot = pic[y * WIDE_W + (s ? 319 - x : x)] | 0x8000;
                    int w = 0;
                    for (int sy : off)
                        for (int sx : off) {
                            bool hit = false;
                            for (size_t k = 0; k + 3 < p.t[s].strokes.size(); k += 4) {
                                const double x0 = p.t[s].strokes[k], y0 = p.t[s].strokes[k + 1];
                                const double dx = p.t[s].strokes[k + 2] - x0,
                                             dy = p.t[s].strokes[k + 3] - y0;
                                const double L2 = dx * dx + dy * dy;
                                // A stroke without length has no direction, and every sample would
                                // pass the test below with 0 <= 0.
                                if (L2 == 0) continue;
                                const double qx = 16.0 * (q - 56) + sx - x0,
                                             qy = 16.0 * r + sy - y0;
                                const double t = qx * dx + qy * dy, c = qx * dy - qy * dx;
                                // The sample must lie between the stroke's ends and within 118/16
                                // = 7.375 units of its line (118 squared is 13924), a little under
                                // half a dot. Crossing strokes count a sample once.
                                hit = hit || (t >= 0 && t <= L2 && 256 * c * c <= 13924 * L2);
                            }
                            w += hit;
                        }
                    if (w) {
                        int ch[3] = {dot & 31, (dot >> 5) & 31, (dot >> 10) & 31};
                        // Darkens by 9/1600 for each covered sample, rounded to nearest. With all
                        // 64 covered a channel keeps 64%: 20 becomes (40 x 1024 + 1600) / 3200 =
                        // 13.
                        for (int &v : ch) v = (2 * v * (1600 - 9 * w) + 1600) / 3200;
                        dot = rgb555(ch[0], ch[1], ch[2]);
                    }
                }
                // The right half follows the left and is stored turned round: q 56, at the
                // picture's last column, goes to column 7, which is shown at 312 + 7 = 319.
                const int at = s * MW * WIDE_H + r * MW + (s ? 63 - q : q);
                // High byte first, as the block is compared byte for byte with VRAM.
                out[2 * at] = static_cast<u8>(dot >> 8);
                out[2 * at + 1] = static_cast<u8>(dot);
            }
    return out;
}

// Puts a known picture, a known pattern under the margins and a valid plan in place, so each test
// starts from a showing that would succeed and spoils one thing.
class IslandWide : public ::testing::Test {
  protected:
    std::vector<u16> pic;
    std::vector<u8> under;
    island_plan plan;
    std::vector<u8> ref;
    wide_picture known[1] = {};

    void SetUp() override {
        setup();
        iw_reset_for_test();
        pic = sea_picture();
        put_dots(PIC, pic);
        under.resize(BLOCK);
        // The pattern differs from byte to byte, so a missing or shifted restore shows up.
        for (u32 i = 0; i < BLOCK; i++) under[i] = static_cast<u8>(i * 37 + 5);
        mem_write(MEM_SPE_VRAM + LEFT, under.data(), BLOCK);
        plan = test_plan();
        ref = reference(plan, pic);
        plan.seal(0);
        // The first hash identifies the picture by its dots; the second is what the finished
        // margins must give, taken from the slow reference and not from the code under test.
        known[0] = {"ISLAND3.PIC", wide_fnv_dots(WIDE_FNV_BASIS, pic.data(), pic.size()),
                    wide_fnv(WIDE_FNV_BASIS, ref.data(), ref.size())};
        iw_set_plan_for_test(&plan.plan);
        iw_set_pictures_for_test(known, 1);
        fresh_list();
    }
    void TearDown() override {
        // The plan and the picture list are members of the fixture, so the pointers to them are
        // withdrawn before it is destroyed.
        iw_set_plan_for_test(nullptr);
        iw_set_pictures_for_test(nullptr, 0);
        iw_reset_for_test();
        wide_set_services_for_test(nullptr);
    }
    static void fresh_list(void) { list_with_picture(3, PIC); }
    // Sets all three channels alike: the current values first, the targets 12 bytes on. Black is
    // -255 * 256.
    static void fade(s32 cur, s32 tgt) {
        for (u32 c = 0; c < 3; c++) {
            mem_w32(GT_color_fade.addr + 4 * c, static_cast<u32>(cur));
            mem_w32(GT_color_fade.addr + 12 + 4 * c, static_cast<u32>(tgt));
        }
    }
    // Reads the skip flag from the command's first word; nonzero means the sprite is not drawn.
    static int skipped(u32 base, u32 k) { return (mem_r16(cmd_at(base, k)) & WIDE_SKIP) != 0; }
};

TEST_F(IslandWide, MarginsEqualTheReferenceAndAreShownOverSavedVram) {
    const std::string err = test_stderr_of([] { iw_island_view(1); });
    EXPECT_EQ(
        tu_count_of(err,
                    "island: the widescreen margins made of the picture's own sea (ISLAND3.PIC)"),
        1u)
        << err;
    ASSERT_NE(iw_margins_for_test(), nullptr);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), iw_margins_for_test()));
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), ref);
    EXPECT_EQ(g_view, 1);
    ASSERT_EQ(list_count(), 5u);
    // Sources count in units of eight bytes: 0x40000 / 8 = 0x8000, and the right half, 0x7000
    // further on, gives 0x8E00.
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_SRCA), 0x8000);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_SRCA), 0x8E00);
    EXPECT_EQ(mem_rs16(cmd_at(GT_spe_cmd_list.addr, 3) + WIDE_CMD_XA), -56);
    // 312 + 64 = 376, which is 56 dots past the picture's right edge, as -56 is on the left. Both
    // sprites overlap the picture by eight dots.
    EXPECT_EQ(mem_rs16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_XA), 312);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 4) + WIDE_CMD_SIZE), 0x08E0);

    // Shown again on a fresh list: the first showing is undone, the cached margins return
    // without a second making, and the VRAM saved is still what lay there at first.
    fresh_list();
    const std::string again = test_stderr_of([] { iw_island_view(1); });
    EXPECT_EQ(again, "");
    EXPECT_EQ(list_count(), 5u);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), ref);
    iw_island_view(0);
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    EXPECT_TRUE(skipped(GT_spe_cmd_list.addr, 3) && skipped(GT_spe_cmd_list.addr, 4));
}

TEST_F(IslandWide, OnlyAThreeCommandListWithThePictureIsTaken) {
    struct row {
        const char *what;
        void (*shape)(void);
    };
    // Each shape breaks one condition: the picture must be the third and last command, with its
    // own source, draw mode and position, and not skipped.
    const row rows[] = {
        {"four commands", [] { list_with_picture(4, PIC); }},
        {"two commands", [] { list_with_picture(2, PIC); }},
        {"another source", [] { list_with_picture(3, 0x8000); }},
        {"another draw mode", [] { put_picture_cmd(2, PIC, 0x0888); }},
        {"moved right", [] { mem_w16(cmd_at(GT_spe_cmd_list.addr, 2) + WIDE_CMD_XA, 1); }},
        {"skipped", [] { mem_w16(cmd_at(GT_spe_cmd_list.addr, 2), WIDE_SKIP); }},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        fresh_list();
        t.shape();
        // Counted after the reshaping, so the check is that the request appends nothing.
        const u32 n = list_count();
        iw_island_view(1);
        EXPECT_EQ(g_view, 0);
        EXPECT_EQ(list_count(), n);
        EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    }
    // A margin outside 1..56 leaves it 320 wide too.
    for (int m : {0, 57}) {
        fresh_list();
        g_margin = m;
        iw_island_view(1);
        EXPECT_EQ(g_view, 0);
        EXPECT_EQ(list_count(), 3u);
    }
}

TEST_F(IslandWide, UpkeepFollowsTheAspectAndEndsAtTheFadeToBlack) {
    iw_island_view(1);
    // Brings the sprites into the second list too; the upkeep has to change both.
    vblank_copy();
    fade(0, -255 * 256);
    island_wide_frame();
    EXPECT_FALSE(skipped(WIDE_SPE_LIST, 3));
    // 16:9 -> 4:3: the next frame hides them in both lists; back to 16:9 shows them.
    g_margin = 0;
    island_wide_frame();
    EXPECT_TRUE(skipped(WIDE_SPE_LIST, 3) && skipped(WIDE_SPE_LIST, 4));
    EXPECT_TRUE(skipped(GT_spe_cmd_list.addr, 3) && skipped(GT_spe_cmd_list.addr, 4));
    g_margin = 54;
    island_wide_frame();
    EXPECT_FALSE(skipped(WIDE_SPE_LIST, 3) || skipped(WIDE_SPE_LIST, 4));
    EXPECT_FALSE(skipped(GT_spe_cmd_list.addr, 3) || skipped(GT_spe_cmd_list.addr, 4));
    // Still fading: nothing ends.
    fade(-200 * 256, -255 * 256);
    // The target is already black, but the current value has not reached it, so the margins must
    // stay.
    island_wide_frame();
    EXPECT_EQ(g_view, 1);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), ref);
    // At rest at black: the showing ends and the VRAM comes back.
    fade(-255 * 256, -255 * 256);
    island_wide_frame();
    EXPECT_EQ(g_view, 0);
    EXPECT_TRUE(skipped(WIDE_SPE_LIST, 3) && skipped(GT_spe_cmd_list.addr, 4));
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    // Ended: later frames change nothing.
    mem_w16(cmd_at(GT_spe_cmd_list.addr, 3), 0);
    island_wide_frame();
    // The flag was cleared by hand just before; upkeep still running at black would have set it
    // again.
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 3)), 0);
}

TEST_F(IslandWide, VramTheGameReusedIsNotPutBack) {
    iw_island_view(1);
    vblank_copy();
    mem_w16(MEM_SPE_VRAM + LEFT + 0x100, 0x7777); // the game loads art there meanwhile
    fade(-255 * 256, -255 * 256);
    island_wide_frame();
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(mem_r16(MEM_SPE_VRAM + LEFT + 0x100), 0x7777);
    // One changed word keeps the whole block from being restored: the first byte is still the
    // margin's, not the 5 that lay there before.
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + LEFT), ref[0]);
}

TEST_F(IslandWide, SpritesLeavingTheListsEndTheShowingWithoutTouchingTheView) {
    iw_island_view(1);
    vblank_copy();
    island_wide_frame();
    // Five commands, as many as the list with the margins had, so the count alone cannot tell that
    // the sprites are gone.
    list_with_picture(5, 0x8000); // the next screen's own list
    vblank_copy();
    island_wide_frame();
    // Unlike the end at black, this one leaves the view at 1 and only puts the VRAM back.
    EXPECT_EQ(g_view, 1);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    // The showing is over: a gone request changes nothing more.
    iw_island_view(0);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
}

TEST_F(IslandWide, PlanViolationsWarnOnceAndAreNotTriedAgain) {
    struct row {
        const char *what;
        void (*spoil)(island_plan &);
        bool on_runs; // spoils the runs themselves, after they are written
    };
    // The hole at position 55 lies just outside the picture, where nothing would show through.
    // Shift 10 gives x = 10 - 56 = -46. The last row's grid stays valid (source 1 becomes 2), so
    // only the finished margins' hash can refuse it.
    const row rows[] = {
        {"a source beyond the entries", [](island_plan &p) { p.grid[0][100] = 5; }, false},
        {"source 0 before position 56", [](island_plan &p) { p.grid[1][64 * 20 + 55] = 0; }, false},
        {"a source dot off the picture", [](island_plan &p) { p.t[1].shifts[1] = 10; }, false},
        {"runs not used up", [](island_plan &p) { p.t[0].runs.pop_back(); }, true},
        {"a run past the row end",
         [](island_plan &p) { p.t[0].runs[1] = static_cast<u16>((p.t[0].runs[1] & ~63u) | 63); },
         true},
        {"the hash differing", [](island_plan &p) { p.grid[0][7] = p.grid[0][7] % 4 + 1; }, false},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        // Forgets the previous row's refusal; with the warnings reset as well, each row can warn
        // again.
        iw_reset_for_test();
        v3d_warn_reset();
        island_plan p = test_plan();
        if (!t.on_runs) {
            t.spoil(p);
            p.seal(0);
        } else {
            p.seal(0);
            t.spoil(p);
            // The plan is put together by hand here, since sealing would write the runs afresh
            // from the grid and undo the damage.
            p.plan = {"the test sea", 0, 0, {p.t[0].view(3), p.t[1].view(3)}};
        }
        iw_set_plan_for_test(&p.plan);
        fresh_list();
        const std::string err = test_stderr_of([] { iw_island_view(1); });
        EXPECT_EQ(
            tu_count_of(
                err, "island: no widescreen margins from this disc's ISLAND3.PIC (shown 320 wide)"),
            1u)
            << err;
        EXPECT_EQ(g_view, 0);
        EXPECT_EQ(list_count(), 3u);
        EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
        // Even a good plan is now refused silently, so the refusal itself is remembered. This also
        // drops the pointer to p before p goes out of scope.
        iw_set_plan_for_test(&plan.plan);
        fresh_list();
        const std::string later = test_stderr_of([] { iw_island_view(1); });
        EXPECT_EQ(later, "");
        EXPECT_EQ(list_count(), 3u);
    }
}

TEST_F(IslandWide, ShippedBuildSaysItOnceAndShowsThePicture320Wide) {
    // With no test plan the program falls back on what is built in; the picture itself is still a
    // known one.
    iw_set_plan_for_test(nullptr);
    const std::string err = test_stderr_of([] {
        for (int i = 0; i < 3; i++) {
            fresh_list();
            iw_island_view(1);
            island_wide_frame();
        }
    });
    EXPECT_EQ(
        tu_count_of(err, "island: no widescreen plan is built into this program (shown 320 wide)"),
        1u)
        << err;
    EXPECT_EQ(tu_count_of(err, "warning"), 1u) << err;
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(list_count(), 3u);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    // An unknown picture says nothing at all.
    iw_set_pictures_for_test(nullptr, 0);
    fresh_list();
    EXPECT_EQ(test_stderr_of([] { iw_island_view(1); }), "");
}

} // namespace
