// The margin makers in the program run whole, headless on a synthetic disc: with no carried
// plan for its pictures the title and the menu each say once that their margins were planned
// from the picture, the menu's list carries its two margin sprites, and nothing at all is said
// or made at 4:3, where there is no margin; the same through the save page and back to the
// menu, the page's cards cut to the whole picture's width.
#include "tests/game/flow_rig.h"
#include "game/records/gvars.h"
#include "tests/port/save_fixture.h"
#include "tests/support/test_util.h"

namespace {

using namespace flow_rig;

// Start on the title opens the menu; the run ends on the menu.
const std::string TO_MENU = press(1000, 1010, 0x0800);

class WideFlow : public FlowRig {};

constexpr const char *TITLE_LINE =
    "title: the widescreen margins made of the picture's sky, planned from the picture";
constexpr const char *MENU_LINE =
    "menu: the widescreen margins made of the picture's own, planned from the picture";

TEST_F(WideFlow, TitleAndMenuAreWideWithOneLineEach) {
    struct row {
        const char *aspect;
        int lines;
    };
    const row rows[] = {{"16:9", 1}, {"16:10", 1}, {"4:3", 0}};
    const std::string d = disc("us");
    for (const row &t : rows) {
        SCOPED_TRACE(t.aspect);
        run_options o;
        o.frames = 1150;
        o.input = TO_MENU;
        o.more = {std::string("--aspect=") + t.aspect};
        const run_result r = run(d, o);
        ASSERT_TRUE(r.dumped()) << r.r.err;
        EXPECT_EQ(tu_count_of(r.r.err, TITLE_LINE), size_t(t.lines)) << r.r.err;
        EXPECT_EQ(tu_count_of(r.r.err, MENU_LINE), size_t(t.lines)) << r.r.err;
        EXPECT_EQ(tu_count_of(r.r.err, "widescreen"), size_t(2 * t.lines)) << r.r.err;
        // The menu's list carries its margin sprites, each once, while there are margins.
        const u32 n = r.r32(GV_spe_cmd_count.addr);
        ASSERT_LE(n, 500u);
        int left = 0, right = 0;
        for (u32 k = 0; k < n; k++) {
            const u32 src = r.r16(0x060A85F0u + 32 * k + 8);
            left += src == 0x3F000u / 8;
            right += src == 0x45200u / 8;
        }
        EXPECT_EQ(left, t.lines);
        EXPECT_EQ(right, t.lines);
    }
}

// Title, menu, the save page (Start on the menu's front box, with a save folder holding one
// saved slot) and back (B on the page, which slides out to the menu's carousel): on the page
// the cards are cut to the width the menu is shown at (its "WD" clips from -m to 319 + m with
// the menu's margin m: above 0 in the wide aspects, 0 at 4:3), after it the menu's picture is
// up again with no page commands and no game started; each maker has said its line once.
TEST_F(WideFlow, ThroughTheSavePageAndBackTheLinesStayOne) {
    struct row {
        const char *aspect;
        int lines;
    };
    const row rows[] = {{"16:9", 1}, {"16:10", 1}, {"4:3", 0}};
    const std::string d = disc("us");
    // Start on the title, Start on the menu's front box; B on the page in the second run.
    const std::string to_page = TO_MENU + press(1200, 1210, 0x0800);
    for (const row &t : rows) {
        SCOPED_TRACE(t.aspect);
        for (const bool back : {false, true}) {
            SCOPED_TRACE(back ? "back" : "on the page");
            // One saved slot, so that the page shows its card (the made disc carries no art for
            // the cards' icons: the page draws their texts alone).
            scratch_dir saves{"wideflow-saves"};
            save_fixture::slot_bytes slot;
            slot.progress = 5;
            slot.emeralds = 2;
            write_text_file(saves / "save1.sav", save_fixture::binary_file(slot));
            run_options o;
            o.frames = back ? 1500 : 1310;
            o.input = to_page + (back ? press(1320, 1330, 0x0100) : "");
            o.savedir = saves.path;
            o.more = {std::string("--aspect=") + t.aspect};
            const run_result r = run(d, o);
            ASSERT_TRUE(r.dumped()) << r.r.err;
            EXPECT_EQ(tu_count_of(r.r.err, TITLE_LINE), size_t(t.lines)) << r.r.err;
            EXPECT_EQ(tu_count_of(r.r.err, MENU_LINE), size_t(t.lines)) << r.r.err;
            EXPECT_EQ(tu_count_of(r.r.err, "widescreen"), size_t(2 * t.lines)) << r.r.err;
            const u32 n = r.r32(GV_spe_cmd_count.addr);
            ASSERT_LE(n, 500u);
            u32 clips = 0;
            for (u32 k = 0; k < n; k++) {
                const u32 c = 0x060A85F0u + 32 * k;
                if (r.r16(c + 28) != 0x5744) continue; // the page's clips
                clips++;
                const int m = -r.rs16(c + 12);
                EXPECT_EQ(r.rs16(c + 20), 319 + m) << k;
                if (t.lines) {
                    EXPECT_GT(m, 0) << k;
                    EXPECT_LE(m, 56) << k;
                } else {
                    EXPECT_EQ(m, 0) << k;
                }
            }
            if (back) {
                EXPECT_EQ(clips, 0u);
                EXPECT_EQ(r.r16(0x060A85F0u + 32 * 2 + 8), 0x1000u) << "OPTIONS.PIC";
                EXPECT_EQ(r.r16(GV_level_index.addr), 0u);
                EXPECT_EQ(r.r16(GV_progress_step.addr), 0u);
                EXPECT_EQ(r.r32(GV_vblank_hold.addr), 1u);
            } else {
                EXPECT_GT(clips, 0u);
            }
        }
    }
}

} // namespace
