// The full-screen pictures at 16:9 as the program shows them, run whole and headless on a
// synthetic disc: screenshots of the title, the menu, the island map before the first act, the
// results sheet after it and the loading picture after a death, kept under the build folder
// (wide-shots/) to be looked at. In each, the picture is widened by margins made from it (no
// pillars of one colour beside it) that meet its edges without a seam, and the run's log says
// each maker planned them from the picture.
#include "tests/game/flow_rig.h"
#include "tests/support/shot_bmp.h"
#include "tests/support/test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

using namespace flow_rig;

constexpr int SHOT_W = 428, MARGIN = 54; // 16:9 at 224 lines: 54 dots a side

// Start on the title, then Start on the menu's front box.
const std::string NEW_GAME = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);
const std::string ACT_CLEAR = "2300,0x06097FD2,1,2";
const std::string DIE = "2300,0x060A44B0,1,2";

struct shot_case {
    const char *name;
    const char *pokes; // the run's pokes ("" none): the act cleared, or the hero dying
    u32 frame;         // the frame shot, once the picture is up
    const char *line;  // what the maker says
    int ink_x, ink_y;  // a dot of lettering near the picture's edge (-1: none there)
};
// The results sheet's name is drawn 8 dots off its left edge in 5 x 7 letters of 3 x 3 dots: the
// first letter's top row is ink from (11, 8) on.
const shot_case k_shots[] = {
    {"title", "", 950, "title: the widescreen margins made of the picture's sky, planned", -1, -1},
    {"menu", "", 1200, "menu: the widescreen margins made of the picture's own, planned", -1, -1},
    {"island", "act", 1500, "island: the widescreen margins made of the picture's own sea", -1, -1},
    {"results", "act", 2600, "results: the widescreen margins made of the sheet's own paper", 12,
     9},
    {"loading", "die", 2500, "sky: the widescreen margins of this disc's LOADING.PIC", -1, -1},
};

// Sum over red, green and blue of the 5-bit level difference of two 0xFFRRGGBB dots.
int level_diff(u32 a, u32 b) {
    int d = 0;
    for (int k = 0; k < 3; k++)
        d += std::abs(int((a >> (8 * k)) & 0xFF) / 8 - int((b >> (8 * k)) & 0xFF) / 8);
    return d;
}

class WideShots : public FlowRig {};

TEST_F(WideShots, FullScreenPicturesAreWidenedFromThemselvesAt16To9) {
    const std::string d = disc("us");
    const std::string keep = BV_BINARY_DIR "/wide-shots";
    std::filesystem::create_directories(keep);
    for (const shot_case &c : k_shots) {
        SCOPED_TRACE(c.name);
        const std::string pokes = c.pokes;
        const std::string dir = keep + "/" + c.name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        run_options o;
        o.frames = c.frame + 1;
        o.input = NEW_GAME;
        o.pokes = pokes == "act" ? ACT_CLEAR : pokes == "die" ? DIE : "";
        o.more = {"--aspect=16:9", "--shots=" + dir, "--shot-every=" + std::to_string(c.frame)};
        const run_result r = run(d, o);
        ASSERT_EQ(r.r.status, 0) << r.r.err.substr(0, 3000);
        EXPECT_EQ(tu_count_of(r.r.err, c.line), 1u) << r.r.err.substr(0, 3000);
        char name[32];
        std::snprintf(name, sizeof name, "/f%06u.bmp", c.frame);
        shot_bmp shot;
        ASSERT_TRUE(shot_bmp_read(dir + name, &shot)) << dir + name;
        std::filesystem::copy_file(dir + name, keep + "/" + c.name + ".bmp",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(shot.w, SHOT_W);
        ASSERT_EQ(shot.h, 224);
        // The lettering's colour is not repeated in either margin.
        if (c.ink_x >= 0) {
            const u32 ink = shot.at(MARGIN + c.ink_x, c.ink_y);
            int copied = 0;
            for (int y = 0; y < shot.h; y++)
                for (int x = 0; x < MARGIN; x++)
                    copied += (shot.at(x, y) == ink) + (shot.at(SHOT_W - 1 - x, y) == ink);
            EXPECT_EQ(copied, 0) << "the lettering came into the margins";
        }
        for (int side = 0; side < 2; side++) {
            SCOPED_TRACE(side ? "right" : "left");
            // The margin's columns hold the picture's own colours, not one pillar colour.
            std::set<u32> colours;
            for (int y = 0; y < shot.h; y++)
                for (int x = 0; x < MARGIN; x++)
                    colours.insert(shot.at(side ? SHOT_W - 1 - x : x, y));
            EXPECT_GT(colours.size(), 4u);
            // The seam: the picture's edge column against the margin's column beside it, and
            // against the picture's next column inside.
            const int edge = side ? MARGIN + 319 : MARGIN;
            const int out = side ? edge + 1 : edge - 1, in = side ? edge - 1 : edge + 1;
            double across = 0, inside = 0;
            for (int y = 0; y < shot.h; y++) {
                across += level_diff(shot.at(edge, y), shot.at(out, y));
                inside += level_diff(shot.at(edge, y), shot.at(in, y));
            }
            across /= shot.h;
            inside /= shot.h;
            std::printf("seam %-8s %s: across %.2f, inside %.2f\n", c.name, side ? "right" : "left",
                        across, inside);
            EXPECT_LE(across, 2.0 * inside + 1.5);
        }
    }
}

} // namespace
