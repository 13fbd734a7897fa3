// The program's pictures as a window shows them: brisvane run in a window on a virtual X display
// of its own (xvfb-run, Mesa's software OpenGL), unpaced, with the nearest screen filter at
// twice the size, takes a screenshot of the window at a chosen frame; a headless run with the
// same options takes the picture of the same frame. Each window dot must be the picture dot
// under its centre: the window road shows exactly what the headless runs' hashes and pictures
// stand for. One row a case: the title, an act with the hero, the special stage, and an act in
// the older look from the tests' synthetic cartridge.
#include "tests/support/gamedisc.h"
#include "tests/support/pel_game_kit.h"
#include "tests/support/shot_bmp.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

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

struct shot_case {
    const char *name;
    std::vector<std::string> disc; // mkgamedisc's arguments
    std::vector<std::string> args; // the program's, besides the common ones
    unsigned frame;                // the frame shown
    bool cartridge;                // the synthetic cartridge, taken under the test option
};

const shot_case k_cases[] = {
    {"title", {}, {}, 900, false},
    {"act with the hero", {"--acts", "--release", "us"}, {"--act=1"}, 2300, false},
    // The whole synthetic game's disc: it holds the stage program and the stages' files.
    {"special stage", {}, {"--act=1", "--special-at=2000"}, 2300, false},
    {"older look act",
     {"--acts", "--release", "us"},
     {"--act=1", "--pel-seq=0", "--pelmora_graphics=1", "--pelmora_music=1", "--pelmora_sfx=1"},
     2300,
     true},
};

void PrintTo(const shot_case &c, std::ostream *os) {
    *os << c.name << " at frame " << c.frame;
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
                                     "--aspect=4:3",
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

// The window dots that are not the picture dot under their centre.
size_t dots_off(const shot_bmp &window, const shot_bmp &picture) {
    size_t off = 0;
    for (int y = 0; y < window.h; y++) {
        const int py = int((2 * y + 1) * int64_t(picture.h) / (2 * int64_t(window.h)));
        for (int x = 0; x < window.w; x++) {
            const int px = int((2 * x + 1) * int64_t(picture.w) / (2 * int64_t(window.w)));
            off += window.at(x, y) != picture.at(px, py);
        }
    }
    return off;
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

    const shot_run win = run_case(c, disc, cart, dir, true);
    ASSERT_EQ(win.r.status, 0) << win.r.err.substr(0, 3000) << win.r.out.substr(0, 1000);
    ASSERT_NE(win.r.err.find("screen filter: OpenGL"), std::string::npos)
        << win.r.err.substr(0, 3000);
    ASSERT_EQ(win.shot.h, 240 * SCALE) << win.r.err.substr(0, 3000);
    ASSERT_EQ(win.shot.w, 320 * SCALE);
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
