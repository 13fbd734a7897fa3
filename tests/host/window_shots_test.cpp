// The program's pictures as a window shows them: brisvane run in a window on a virtual X display
// of its own (xvfb-run, Mesa's software OpenGL), unpaced, with the nearest screen filter at
// twice the size, takes a screenshot of the window at a chosen frame; a headless run with the
// same options takes the picture of the same frame. Each window dot must be the picture dot
// under its centre: the window road shows exactly what the headless runs' hashes and pictures
// stand for. One row a case: the title, an act with the hero, the special stage (at 4:3 and in
// the wide shapes), and an act in the older look from the tests' synthetic cartridge; each
// picture is also checked for its content (check_content).
#include "tests/support/gamedisc.h"
#include "tests/support/pel_game_kit.h"
#include "tests/support/shot_bmp.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SCALE = 2; // the window is 240 x SCALE lines high

// Start on the title and on the menu's front box.
const char TITLE_INPUT[] = "1000 800\n1010 0\n1200 800\n1210 0\n";

// What a case's picture is checked for, besides the window showing it: the title file's colours
// in the picture's middle and, when wide, margins that meet its edges without a seam; the
// hero's figure (his body's colour of the act palette over a few hundred dots); a picture of
// the stage's many colours; the older look's act, not black.
enum shot_check { CHECK_TITLE, CHECK_HERO, CHECK_STAGE, CHECK_OLDER };

struct shot_case {
    const char *name;
    std::vector<std::string> disc; // mkgamedisc's arguments
    std::vector<std::string> args; // the program's, besides the common ones
    unsigned frame;                // the frame shown
    bool cartridge;                // the synthetic cartridge, taken under the test option
    const char *aspect;            // the picture's shape
    shot_check check;
};

const shot_case k_cases[] = {
    {"title", {}, {}, 900, false, "4:3", CHECK_TITLE},
    {"title 16:9", {}, {}, 900, false, "16:9", CHECK_TITLE},
    {"title 16:10", {}, {}, 900, false, "16:10", CHECK_TITLE},
    // The whole synthetic game's disc: its acts, the stage program and the stages' files.
    {"act with the hero", {}, {"--act=1"}, 2300, false, "4:3", CHECK_HERO},
    {"act with the hero 16:9", {}, {"--act=1"}, 2300, false, "16:9", CHECK_HERO},
    {"act with the hero 16:10", {}, {"--act=1"}, 2300, false, "16:10", CHECK_HERO},
    {"special stage", {}, {"--act=1", "--special-at=2000"}, 2300, false, "4:3", CHECK_STAGE},
    {"special stage 16:9", {}, {"--act=1", "--special-at=2000"}, 2300, false, "16:9", CHECK_STAGE},
    {"older look act",
     {"--acts", "--release", "us"},
     {"--act=1", "--pel-seq=0", "--pelmora_graphics=1", "--pelmora_music=1", "--pelmora_sfx=1"},
     2300,
     true,
     "4:3",
     CHECK_OLDER},
};

void PrintTo(const shot_case &c, std::ostream *os) {
    *os << c.name << " at frame " << c.frame << ", " << c.aspect;
}

std::string env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

struct shot_run {
    subprocess_result r;
    shot_bmp shot;
};

// One run of the case in the scratch folder, headless or in a window, ended after its frame.
shot_run run_case(const shot_case &c, const std::string &disc, const std::string &cart,
                  const scratch_dir &dir, bool window) {
    const std::string shots = dir / (window ? "window" : "headless");
    const std::string input = dir / "input.txt", save = dir / (window ? "wsave" : "hsave");
    write_text_file(input, TITLE_INPUT);
    std::filesystem::create_directories(shots);
    std::filesystem::create_directories(save);
    std::vector<std::string> args = {"--disc=" + disc,
                                     "--fast",
                                     std::string("--aspect=") + c.aspect,
                                     "--filter=none",
                                     "--frames=" + std::to_string(c.frame + 1),
                                     "--input=" + input,
                                     "--shots=" + shots,
                                     "--shot-every=" + std::to_string(c.frame),
                                     "--savedir=" + save};
    if (c.cartridge) args.insert(args.end(), {"--pelmora_rom=" + cart, "--pelmora_unverified=1"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_AUDIODRIVER=dummy",
        "LSAN_OPTIONS=" + env_or("LSAN_OPTIONS", "suppressions=" BV_SOURCE_DIR "/tests/lsan.supp"),
        "UBSAN_OPTIONS=" + env_or("UBSAN_OPTIONS", "")};
    std::string program = BV_BINARY_DIR "/brisvane";
    if (window) {
        args.insert(args.end(), {"--windowed", "--mute", "--scale=" + std::to_string(SCALE),
                                 "--fps=60", "--vsync=0", "--shot-output"});
        args.insert(args.begin(), {"-a", "-s", "-screen 0 1280x800x24", program});
        program = "/usr/bin/xvfb-run";
        env.insert(env.end(), {"SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1"});
    } else {
        args.push_back("--headless");
        env.push_back("SDL_VIDEODRIVER=dummy");
    }
    shot_run out;
    out.r = subprocess_run(program, args, env, dir.path, 300000);
    char name[32];
    std::snprintf(name, sizeof name, "/f%06u.bmp", c.frame);
    shot_bmp_read(shots + name, &out.shot);
    return out;
}

// The picture dots a window dot's centre falls on, at scale window dots a picture dot: the one
// under it and, when the centre lies within a twentieth of a dot of the next one, that one too
// (the drawing's rounding at such a boundary).
std::vector<int> under(int i, double scale, int picture) {
    const double at = (i + 0.5) / scale;
    const int k = static_cast<int>(at);
    std::vector<int> out;
    if (k < picture) out.push_back(k);
    if (at - k > 0.95 && k + 1 < picture) out.push_back(k + 1);
    if (at - k < 0.05 && k > 0 && k - 1 < picture) out.push_back(k - 1);
    return out;
}

// The window dots that are none of the picture dots under their centre. The picture fills the
// window's width and keeps its dots' shape (320 x 224 dots make a 4:3 screen of 240 lines)
// from the window's top: where the width is not a whole number of window dots a picture dot (a
// 16:9 window of 854 dots for 428), its last rows fall short of the window's bottom, which is
// black.
size_t dots_off(const shot_bmp &window, const shot_bmp &picture) {
    const double sx = double(window.w) / picture.w, sy = sx * 240.0 / 224.0;
    size_t off = 0;
    for (int y = 0; y < window.h; y++) {
        const std::vector<int> rows = under(y, sy, picture.h);
        for (int x = 0; x < window.w; x++) {
            bool seen = rows.empty() && (window.at(x, y) & 0xFFFFFF) == 0;
            for (int py : rows)
                for (int px : under(x, sx, picture.w))
                    seen |= window.at(x, y) == picture.at(px, py);
            off += !seen;
        }
    }
    return off;
}

// A dot's 5-bit channels' difference from another's.
int ws_dot_diff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh = 3; sh <= 19; sh += 8)
        d += std::abs(static_cast<int>((a >> sh) & 31) - static_cast<int>((b >> sh) & 31));
    return d;
}

// The made title picture's dot (x, y) as the picture shows it.
uint32_t ws_title_dot(const std::string &pic, int x, int y) {
    const size_t at = 2 * (static_cast<size_t>(y) * 320 + static_cast<size_t>(x));
    const uint32_t v = static_cast<uint8_t>(pic[at]) << 8 | static_cast<uint8_t>(pic[at + 1]);
    auto c = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
    return c(v & 31) << 16 | c((v >> 5) & 31) << 8 | c((v >> 10) & 31);
}

// The case's content check on the headless picture (the window's equals it).
void ws_check_content(const shot_case &c, const shot_bmp &p) {
    const int margin = (p.w - 320) / 2;
    ASSERT_GE(margin, 0);
    ASSERT_EQ(p.h, 224);
    if (std::string(c.aspect) != "4:3") {
        EXPECT_GT(margin, 0) << "a wide picture has margins";
    }
    if (c.check == CHECK_TITLE) {
        const std::string title = gamedisc_file("PICTURES/TITLE.PIC");
        ASSERT_EQ(title.size(), 2u * 320 * 224);
        int same = 0;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++)
                same += ws_dot_diff(p.at(margin + x, y), ws_title_dot(title, x, y)) <= 3;
        EXPECT_GE(same, 320 * 224 * 95 / 100) << "of the title file's dots";
        // The seam measure of each margin: the mean difference across the picture's edge
        // (its edge column and the margin's column beside it) against the one just inside it.
        for (int side = 0; side < 2 && margin > 0; side++) {
            const int edge = side ? margin + 319 : margin, step = side ? -1 : 1;
            double across = 0, inside = 0;
            for (int y = 0; y < 224; y++) {
                across += ws_dot_diff(p.at(edge, y), p.at(edge - step, y));
                inside += ws_dot_diff(p.at(edge, y), p.at(edge + step, y));
            }
            across /= 224;
            inside /= 224;
            ::testing::Test::RecordProperty(side ? "seam_right" : "seam_left",
                                            std::to_string(across));
            EXPECT_LE(across, 2.0 * inside + 1.5)
                << (side ? "right" : "left") << " seam: across " << across << ", inside " << inside;
        }
    }
    if (c.check == CHECK_HERO) {
        // The hero's body: dot value 8 of the act's palette (the end of its GFX file).
        const std::string gfx = gamedisc_file("LEV1/GFX1A.BIN");
        ASSERT_GE(gfx.size(), 6144u);
        const size_t at = gfx.size() - 6144 + 3 * 8;
        const uint32_t body = static_cast<uint8_t>(gfx[at]) << 16 |
                              static_cast<uint8_t>(gfx[at + 1]) << 8 |
                              static_cast<uint8_t>(gfx[at + 2]);
        int dots = 0;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) dots += ws_dot_diff(p.at(x, y), body) <= 1;
        EXPECT_GE(dots, 300) << "the hero's body colour";
    }
    if (c.check == CHECK_STAGE || c.check == CHECK_OLDER) {
        std::vector<uint32_t> colours(p.px);
        for (uint32_t &v : colours) v &= 0xFFFFFF;
        std::sort(colours.begin(), colours.end());
        const size_t n = size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
        EXPECT_GE(n, c.check == CHECK_STAGE ? 8u : 4u) << "colours in the picture";
    }
}

class WindowShots : public ::testing::TestWithParam<shot_case> {};

TEST_P(WindowShots, TheWindowShowsTheHeadlessPicture) {
    const shot_case &c = GetParam();
    if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is missing";
    std::string problem;
    const std::string disc = gamedisc_path(c.disc, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    scratch_dir dir{"window-shots"};
    const std::string cart = dir / "synthetic.pm";
    if (c.cartridge) {
        ASSERT_TRUE(pel_cart_write(cart, pel_game_kit_image()));
    }

    const shot_run head = run_case(c, disc, cart, dir, false);
    ASSERT_EQ(head.r.status, 0) << head.r.err.substr(0, 3000);
    if (std::string(c.name) == "special stage") {
        // The frame lies inside the stage: it started and had not ended when the run did.
        EXPECT_NE(head.r.err.find("special stage: the stage program is BONUS/"), std::string::npos)
            << head.r.err.substr(0, 3000);
        EXPECT_EQ(head.r.err.find("special stage: over: "), std::string::npos)
            << "the stage ended before frame " << c.frame;
    }
    ASSERT_GT(head.shot.w, 0) << head.r.err.substr(0, 3000);
    ws_check_content(c, head.shot);

    const shot_run win = run_case(c, disc, cart, dir, true);
    ASSERT_EQ(win.r.status, 0) << win.r.err.substr(0, 3000) << win.r.out.substr(0, 1000);
    ASSERT_NE(win.r.err.find("screen filter: OpenGL"), std::string::npos)
        << win.r.err.substr(0, 3000);
    ASSERT_EQ(win.shot.h, 240 * SCALE) << win.r.err.substr(0, 3000);
    // The window's width: its height in the picture's shape.
    const std::string aspect = c.aspect;
    const int shape_w = aspect == "4:3" ? 4 : 16, shape_h = aspect == "4:3"    ? 3
                                                            : aspect == "16:9" ? 9
                                                                               : 10;
    EXPECT_NEAR(win.shot.w, 240 * SCALE * shape_w / shape_h, 2);
    const size_t off = dots_off(win.shot, head.shot);
    RecordProperty("dots_off", int(off));
    EXPECT_EQ(off, 0u) << c.name << ": of " << win.shot.w * win.shot.h << " window dots";
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowShots, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<shot_case> &i) {
                             std::string n;
                             for (const char *p = i.param.name; *p; p++)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

} // namespace
