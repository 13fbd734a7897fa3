// The results sheet margins: paper copied by test plans against a slow reference, the request
// and the upkeep over scripted frames, the paper file, plan violations and the shipped build.
#include "tests/port/wide_rig.h"

#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <algorithm>

namespace {

using namespace wide_rig;

// Offsets into sprite VRAM. The two margins lie back to back in one block: 2 sides * 64 dots * 224
// lines = 0x7000 bytes, the left at 0x64000 and the right at 0x67800. The sheet's 320 * 224 bytes
// end at 0x51800, below the block.
constexpr u32 SHEET = 0x40000, LEFT = 0x64000, BLOCK = 0x7000;
constexpr int MW = 64;
constexpr u8 PAPER_FILL = 125;

std::vector<u8> paper_texture(void) {
    std::vector<u8> p(WIDE_W * WIDE_H);
    // The values run from 120 to 128, never 0, so a 0 in a finished margin can only be a dot where
    // the sheet shows through.
    for (int y = 0; y < WIDE_H; y++)
        for (int x = 0; x < WIDE_W; x++)
            p[y * WIDE_W + x] = static_cast<u8>(120 + (x * 7 + y * 11 + (x * y) % 5) % 9);
    return p;
}

// A plan in editable form. For each side, grid holds one number per dot: 0 is plain paper, 1 lets
// the sheet show through, and n >= 2 copies paper by shift pair n - 2 (dx, dy). The runs are built
// from the grid in seal, so a grid must be changed before seal, not after.
struct paper_plan {
    side_tables t[2];
    std::vector<int> grid[2];
    wide_plan plan;
    void seal(u32 hash) {
        for (int s = 0; s < 2; s++) t[s].runs = runs_of(grid[s], MW);
        plan = {"the test sheet", hash, PAPER_FILL, {t[0].view(2), t[1].view(2)}};
    }
};

// Four shift pairs on the left and three on the right, so the valid grid numbers go up to 5 and 4.
// Columns count inwards from the outer edge on both sides.
paper_plan test_plan(void) {
    paper_plan p;
    p.t[0].shifts = {252, 0, 100, 0, 60, 0, 120, 0};
    p.t[1].shifts = {100, 0, 200, 0, 60, 0};
    for (int s = 0; s < 2; s++) {
        p.grid[s].resize(MW * WIDE_H);
        for (int r = 0; r < WIDE_H; r++)
            for (int c = 0; c < MW; c++) {
                int n = s ? 2 + (r / 33 + c / 19) % 3 : 2 + (r / 21 + c / 12) % 4;
                if (c < 6 && r % 50 < 10) n = 0;    // plain paper far out
                // Only the inner 8 columns (56 to 63) lie over the sheet, so a 1 is allowed
                // nowhere else.
                if (c >= 56 && (r / 16) % 2) n = 1; // the sheet shows through
                p.grid[s][r * MW + c] = n;
            }
    }
    return p;
}

// Works dot by dot from the grid and shifts alone, without the runs, so it can check the code that
// uses them. The right side is mirrored both in the paper and in the output: row 0, q = 6 has n =
// 2 and shift 100, so x = 6 + 100 - 56 = 50, which reads paper column 269 and writes output column
// 57.
std::vector<u8> reference(const paper_plan &p, const std::vector<u8> &paper) {
    std::vector<u8> out(BLOCK);
    for (int s = 0; s < 2; s++)
        for (int r = 0; r < WIDE_H; r++)
            for (int q = 0; q < MW; q++) {
                const int n = p.grid[s][r * MW + q];
                u8 v = n == 0 ? PAPER_FILL : 0;
                if (n >= 2) {
                    const int x = q + p.t[s].shifts[2 * (n - 2)] - 56,
                              y = r + p.t[s].shifts[2 * (n - 2) + 1];
                    // Guards the test plan itself: a shift that left the paper would read outside
                    // the vector on the next line.
                    EXPECT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 224);
                    v = paper[y * WIDE_W + (s ? 319 - x : x)];
                }
                out[s * MW * WIDE_H + r * MW + (s ? 63 - q : q)] = v;
            }
    return out;
}

class ResultsWide : public ::testing::Test {
  protected:
    std::vector<u8> paper, ref, under, sheet;
    paper_plan plan;
    wide_plan plans[2];
    wide_picture known[1] = {};

    void SetUp() override {
        setup();
        rw_reset_for_test();
        paper = paper_texture();
        g_files["FONTS/SCORE8.BIN"] = paper;
        // The extra bytes are a value the paper never holds, so reading beyond the paper's 71680
        // bytes would show in the margins.
        g_files["FONTS/SCORE8.BIN"].resize(WIDE_W * WIDE_H + 5000,
                                           0xEE); // the file goes on past the paper
        sheet.resize(WIDE_W * WIDE_H);
        for (size_t i = 0; i < sheet.size(); i++) sheet[i] = static_cast<u8>(i % 251);
        mem_write(MEM_SPE_VRAM + SHEET, sheet.data(), static_cast<u32>(sheet.size()));
        under.resize(BLOCK);
        // A known pattern under the margins, so the tests can tell restored VRAM from margins left
        // in place.
        for (u32 i = 0; i < BLOCK; i++) under[i] = static_cast<u8>(i * 13 + 1);
        mem_write(MEM_SPE_VRAM + LEFT, under.data(), BLOCK);
        plan = test_plan();
        ref = reference(plan, paper);
        // The plan carries the hash of the reference, so margins that differ from it by a single
        // dot should be refused.
        plan.seal(wide_fnv(WIDE_FNV_BASIS, ref.data(), ref.size()));
        // Both entries are the same plan, so the result does not hang on which one is picked.
        plans[0] = plans[1] = plan.plan;
        rw_set_plans_for_test(plans);
        // Needs the sheet filled in above, because the picture is recognised by a hash of its
        // edges.
        known[0] = {"the test sheet", edge_hash(), 1};
        rw_set_pictures_for_test(known, 1);
        list_with_picture(6, SHEET);
    }
    void TearDown() override {
        rw_set_plans_for_test(nullptr);
        rw_set_pictures_for_test(nullptr, 0);
        rw_reset_for_test();
        wide_set_services_for_test(nullptr);
    }
    // One running hash over the sheet's left 8 columns, top to bottom, then its right 8. The order
    // matters, since each step starts from the last result.
    u32 edge_hash(void) const {
        u32 h = WIDE_FNV_BASIS;
        for (int r = 0; r < WIDE_H; r++) h = wide_fnv(h, &sheet[r * WIDE_W], 8);
        for (int r = 0; r < WIDE_H; r++) h = wide_fnv(h, &sheet[r * WIDE_W + 312], 8);
        return h;
    }
    static int skipped(u32 base, u32 k) { return (mem_r16(cmd_at(base, k)) & WIDE_SKIP) != 0; }
};

TEST_F(ResultsWide, MarginsEqualTheReferenceInCopiesOfTheSheetsCommand) {
    const std::string err = test_stderr_of([] { rw_results_view(1); });
    EXPECT_EQ(tu_count_of(err, "results: the widescreen margins made of the sheet's own paper (the "
                               "plan of the test sheet)"),
              1u)
        << err;
    ASSERT_NE(rw_margins_for_test(1), nullptr);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), rw_margins_for_test(1)));
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), ref);
    EXPECT_EQ(g_view, 1);
    ASSERT_EQ(list_count(), 8u);
    // The two margin commands are appended after the six already in the list.
    for (u32 k : {6u, 7u}) {
        const u32 a = cmd_at(GT_spe_cmd_list.addr, k);
        EXPECT_EQ(mem_r16(a + 6), 0x1234); // the sheet's colour bank
        EXPECT_EQ(mem_r16(a + WIDE_CMD_PMOD), 0x08A8);
        // The width is in units of 8 dots: 0x08 is 64 dots, and 0xE0 is 224 lines.
        EXPECT_EQ(mem_r16(a + WIDE_CMD_SIZE), 0x08E0);
    }
    // Source addresses count in units of 8 bytes: 0x64000 / 8 = 0xC800, and 0x67800 / 8 = 0xCF00.
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 6) + WIDE_CMD_SRCA), 0xC800);
    EXPECT_EQ(mem_r16(cmd_at(GT_spe_cmd_list.addr, 7) + WIDE_CMD_SRCA), 0xCF00);
    // The left copy covers x = -56 to 7 and the right one 312 to 375, so each overlaps the sheet
    // by 8 dots.
    EXPECT_EQ(mem_rs16(cmd_at(GT_spe_cmd_list.addr, 6) + WIDE_CMD_XA), -56);
    EXPECT_EQ(mem_rs16(cmd_at(GT_spe_cmd_list.addr, 7) + WIDE_CMD_XA), 312);
    EXPECT_EQ(g_reads, 1);
}

TEST_F(ResultsWide, ListShapesAndMarginsThatLeaveTheSheet320Wide) {
    struct row {
        const char *what;
        void (*shape)(void);
        int view;
    };
    const row rows[] = {
        {"499 commands", [] { list_with_picture(499, SHEET); }, 0},
        {"an empty list", [] { list_set_count(0); }, 0},
        {"the sheet not last", [] { list_with_picture(6, SHEET), put_picture_cmd(5, 0x8000); }, 0},
        {"a margin above 56", [] { g_margin = 57; }, 0},
        {"no margin (4:3): the view stays requested", [] { g_margin = 0; }, 1},
    };
    // List and margin are put right before each shape, so a row tests one departure only. Nothing
    // is reset between rows: these refusals are not remembered, as the success after the loop
    // shows.
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        list_with_picture(6, SHEET);
        g_margin = 54;
        t.shape();
        const u32 n = list_count();
        rw_results_view(1);
        EXPECT_EQ(g_view, t.view);
        EXPECT_EQ(list_count(), n);
        EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    }
    // 498 commands still take both copies.
    g_margin = 54;
    // The list may grow to 500 commands, and both copies go in or neither: 498 + 2 fits, 499 + 2
    // does not.
    list_with_picture(498, SHEET);
    rw_results_view(1);
    EXPECT_EQ(list_count(), 500u);
}

TEST_F(ResultsWide, ASecondSheetReusesTheMarginsAndSavesVramOnlyWhenNeeded) {
    rw_results_view(1);
    list_with_picture(6, SHEET);
    // Starts a new write number, so a write made by the second request would stamp its 256-byte
    // chunk with seq.
    memw_bump();
    const u32 seq = g_memw_seq;
    const std::string err = test_stderr_of([] { rw_results_view(1); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(list_count(), 8u);
    EXPECT_NE(g_memw_chunk[(MEM_SPE_VRAM + LEFT - MEMW_BASE) >> 8], seq); // not rewritten
    rw_results_view(0);
    EXPECT_EQ(g_view, 0);
    // The original bytes come back, so the second request did not save the margins over the first
    // saved copy.
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
    EXPECT_TRUE(skipped(GT_spe_cmd_list.addr, 6) && skipped(GT_spe_cmd_list.addr, 7));
    EXPECT_EQ(g_reads, 1);
}

TEST_F(ResultsWide, UpkeepWaitsTwoFramesThenEndsAtAnAllBlackPicture) {
    rw_results_view(1);
    // Gives the displayed list its own copy of the margin commands, which is why both lists are
    // checked for the skip bit below.
    vblank_copy();
    g_black = 1;
    g_frame += 1;
    results_wide_frame();
    EXPECT_EQ(g_view, 1); // too early
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), ref);
    g_frame += 1;
    results_wide_frame();
    EXPECT_EQ(g_view, 0);
    EXPECT_TRUE(skipped(WIDE_SPE_LIST, 6) && skipped(WIDE_SPE_LIST, 7));
    EXPECT_TRUE(skipped(GT_spe_cmd_list.addr, 6) && skipped(GT_spe_cmd_list.addr, 7));
    EXPECT_EQ(list_count(), 8u); // they stay in the lists, skipped
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
}

TEST_F(ResultsWide, UpkeepEndsWhenTheSpritesAreGoneAndKeepsReusedVram) {
    rw_results_view(1);
    // Eight commands, the same count as with the margins, so the length alone cannot tell that the
    // sprites are gone.
    list_with_picture(8, 0x8000); // the next frame's list holds no margin sprites
    vblank_copy();
    mem_w8(MEM_SPE_VRAM + LEFT + 3, 0x42); // the game reuses the VRAM
    g_frame += 5;
    results_wide_frame();
    EXPECT_EQ(g_view, 1); // the title view is not changed
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + LEFT + 3), 0x42);
    // The neighbouring byte still holds the margin: once the sprites are gone nothing is restored,
    // as that would overwrite the game's new data.
    EXPECT_EQ(mem_r8(MEM_SPE_VRAM + LEFT + 4), ref[4]);
}

TEST_F(ResultsWide, AMissingOrShortPaperFileWarnsOnceAndIsReadOnce) {
    // No file at all, then a file one byte short of the paper.
    for (size_t len : {size_t{0}, size_t{WIDE_W * WIDE_H - 1}}) {
        SCOPED_TRACE(len);
        rw_reset_for_test();
        v3d_warn_reset();
        g_reads = 0;
        if (len)
            g_files["FONTS/SCORE8.BIN"].resize(len);
        else
            g_files.erase("FONTS/SCORE8.BIN");
        const std::string err = test_stderr_of([] {
            // Three sheets in a row: the failure is remembered, so the later ones neither read the
            // file nor warn again.
            for (int i = 0; i < 3; i++) {
                list_with_picture(6, SHEET);
                rw_results_view(1);
                EXPECT_EQ(list_count(), 6u);
            }
        });
        EXPECT_EQ(tu_count_of(err,
                              "results: no widescreen margins from this disc's FONTS/SCORE8.BIN "
                              "(shown 320 wide)"),
                  1u)
            << err;
        EXPECT_EQ(g_reads, 1);
        EXPECT_EQ(g_view, 0);
    }
}

TEST_F(ResultsWide, PlanViolationsWarnOnceAndAreNotTriedAgain) {
    struct row {
        const char *what;
        void (*spoil)(paper_plan &);
    };
    const row rows[] = {
        {"a source beyond the entries", [](paper_plan &p) { p.grid[1][3000] = 5; }},
        {"the sheet shown through before position 56",
         [](paper_plan &p) { p.grid[0][64 * 9 + 50] = 1; }},
        {"a source dot off the paper", [](paper_plan &p) { p.t[0].shifts[1] = 200; }},
        {"the hash differing", [](paper_plan &p) { p.grid[0][64 * 30 + 20] = 0; }},
    };
    for (const row &t : rows) {
        SCOPED_TRACE(t.what);
        rw_reset_for_test();
        v3d_warn_reset();
        paper_plan p = test_plan();
        t.spoil(p);
        // Sealed with the good plan's hash, not a fresh one.
        p.seal(plan.plan.hash);
        const wide_plan bad[2] = {p.plan, p.plan};
        rw_set_plans_for_test(bad);
        list_with_picture(6, SHEET);
        const std::string err = test_stderr_of([] { rw_results_view(1); });
        EXPECT_EQ(tu_count_of(err,
                              "results: no widescreen margins from this disc's FONTS/SCORE8.BIN "
                              "(shown 320 wide)"),
                  1u)
            << err;
        EXPECT_EQ(g_view, 0);
        EXPECT_EQ(list_count(), 6u);
        EXPECT_EQ(rw_margins_for_test(1), nullptr);
        // Even with the good plans back, the next sheet stays 320 wide without a message: the
        // refusal holds until rw_reset_for_test. This also replaces the plans local to this pass
        // before they go out of scope.
        rw_set_plans_for_test(plans);
        list_with_picture(6, SHEET);
        EXPECT_EQ(test_stderr_of([] { rw_results_view(1); }), "");
        EXPECT_EQ(list_count(), 6u);
    }
}

TEST_F(ResultsWide, ShippedBuildSaysItOnceAndShowsTheSheet320Wide) {
    rw_set_plans_for_test(nullptr);
    const std::string err = test_stderr_of([] {
        for (int i = 0; i < 3; i++) {
            list_with_picture(6, SHEET);
            rw_results_view(1);
            results_wide_frame();
        }
    });
    EXPECT_EQ(
        tu_count_of(err, "results: no widescreen plan is built into this program (shown 320 wide)"),
        1u)
        << err;
    // Counts every warning, so the upkeep calls must not add one of their own.
    EXPECT_EQ(tu_count_of(err, "warning"), 1u) << err;
    EXPECT_EQ(g_view, 0);
    EXPECT_EQ(list_count(), 6u);
    EXPECT_EQ(vram_bytes(LEFT, BLOCK), under);
}

} // namespace
