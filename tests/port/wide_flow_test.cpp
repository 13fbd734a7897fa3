// The margin makers in the program run whole, headless on a synthetic disc: without built-in
// plans the title and the menu each say once that they are shown 320 wide, and nothing at all
// is said or made at 4:3, where there is no margin.
#include "tests/game/flow_rig.h"

namespace {

using namespace flow_rig;

constexpr u32 SPE_CMD_COUNT = 0x060D6000u;

// Start on the title opens the menu; the run ends on the menu.
const std::string TO_MENU = press(1000, 1010, 0x0800);

class WideFlow : public FlowRig {};

int count_of(const std::string &s, const char *text) {
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
    return n;
}

TEST_F(WideFlow, TitleAndMenuAre320WideWithOneLineEach) {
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
        EXPECT_EQ(count_of(r.r.err,
                           "title: no widescreen plan is built into this program (shown 320 wide)"),
                  t.lines)
            << r.r.err;
        EXPECT_EQ(count_of(r.r.err,
                           "menu: no widescreen plan is built into this program (shown 320 wide)"),
                  t.lines)
            << r.r.err;
        EXPECT_EQ(count_of(r.r.err, "widescreen"), 2 * t.lines) << r.r.err;
        // The menu's list carries no margin sprites.
        const u32 n = r.r32(SPE_CMD_COUNT);
        ASSERT_LE(n, 500u);
        for (u32 k = 0; k < n; k++) {
            const u32 src = r.r16(0x060A85F0u + 32 * k + 8);
            EXPECT_NE(src, 0x3F000u / 8) << k;
            EXPECT_NE(src, 0x45200u / 8) << k;
        }
    }
}

} // namespace
