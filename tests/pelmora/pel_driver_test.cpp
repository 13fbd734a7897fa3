// The program run whole with a synthetic cartridge: this test program also serves as the
// program (its one disabled test starts up exactly as the program does, after making the
// synthetic image's digest the accepted one), run headless on a mkgamedisc disc in a scratch
// folder with the older look on and a frame-hash file.
#include "host/shots.h"
#include "port/port.h"
#include "tests/support/gamedisc.h"
#include "tests/support/pel_front_kit.h"
#include "tests/support/pel_menu_kit.h"
#include "tests/support/pel_movie_kit.h"
#include "tests/support/pel_program.h"
#include "tests/support/pel_ss_kit.h"
#include "tests/support/pel_story_kit.h"
#include "tests/support/subprocess.h"
#include "pelmora/pel_front_local.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_PEL_DRIVER_ARGS"; // the program's arguments, one a line
constexpr const char *SHA1_VAR = "BV_PEL_DRIVER_SHA1"; // the accepted digest, 40 hex digits

// One line of the frame-hash file.
struct hash_line {
    unsigned frame;
    int w, h;
    std::string hash;
    bool between;
};

std::vector<hash_line> parse_hashes(const std::string &text) {
    std::vector<hash_line> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        hash_line l{};
        char hash[32] = {};
        if (std::sscanf(line.c_str(), "%u a %d %d %31s", &l.frame, &l.w, &l.h, hash) == 4)
            l.between = true;
        else if (std::sscanf(line.c_str(), "%u %d %d %31s", &l.frame, &l.w, &l.h, hash) != 4)
            continue;
        l.hash = hash;
        out.push_back(l);
    }
    return out;
}

struct driver_run {
    subprocess_result r;
    std::string hashes;
};

// Runs this program as the game with the cartridge image and extra arguments, as its disabled
// test `program` (with its environment added).
driver_run run_program(const std::string &disc, const pel_cart_bytes &cart,
                       const std::vector<std::string> &extra,
                       const std::string &program = "PelDriver.DISABLED_Program",
                       const std::vector<std::string> &env = {}) {
    scratch_dir dir{"pel-driver"};
    driver_run out;
    const std::string rom = dir / "velko3d-pel.pm";
    EXPECT_TRUE(pel_cart_write(rom, cart));
    // Headless without a save folder: START begins the game without the save page.
    std::string args = "--headless\n--fast\n--disc=" + disc + "\n--pelmora_rom=" + rom +
                       "\n--frame-hash=" + (dir / "hashes.txt");
    for (const std::string &a : extra) args += "\n" + a;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> vars = {"PATH=/usr/bin:/bin",
                                     "HOME=" + dir.path,
                                     "SDL_VIDEODRIVER=dummy",
                                     "SDL_AUDIODRIVER=dummy",
                                     std::string(ARGS_VAR) + "=" + args,
                                     std::string(SHA1_VAR) + "=" +
                                         pel_program_hex(pel_cart_digest(cart))};
    vars.insert(vars.end(), env.begin(), env.end());
    out.r = subprocess_run(self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + program},
                           vars, dir.path, 240000);
    EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
    out.hashes = read_text_file(dir / "hashes.txt");
    return out;
}

// --- The menu hint, seen from the program -----------------------------------------------------

constexpr const char *HINT_OUT_VAR = "BV_PEL_DRIVER_HINT_OUT"; // where the hint's frames go

// Once a frame, before its game step: whether the older look's menu is up, and the hint as its
// pictures are given it (shown, row), for the frame before; written at the program's end, with
// the text the first time it shows.
std::string s_hint_frames, s_hint_text;
void write_hint_frames(void) {
    const char *path = std::getenv(HINT_OUT_VAR);
    if (FILE *f = path ? std::fopen(path, "w") : nullptr) {
        std::fprintf(f, "text %s\n%s", s_hint_text.c_str(), s_hint_frames.c_str());
        std::fclose(f);
    }
}
void hint_watch(u32 frame) {
    if (s_hint_frames.empty()) std::atexit(write_hint_frames);
    const char *text = nullptr;
    int y = 0;
    const int shown = menu_hint_get(&text, &y);
    if (shown && s_hint_text.empty() && text) s_hint_text = text;
    char line[64];
    std::snprintf(line, sizeof line, "%u %d %d %d\n", frame, pel_menu_active_for_test(), shown,
                  shown ? y : 0);
    s_hint_frames += line;
}

// The program with the hint's watch, when run by the hint's test; skipped otherwise.
TEST(PelDriverHint, DISABLED_Program) {
    if (!pel_program_main(ARGS_VAR, SHA1_VAR, hint_watch))
        GTEST_SKIP() << "run only as the program";
}

// The program itself, when run by run_program; skipped otherwise.
TEST(PelDriver, DISABLED_Program) {
    if (!pel_program_main(ARGS_VAR, SHA1_VAR)) GTEST_SKIP() << "run only as the program";
}

// The title in the older look: the same pictures in two runs, and the first one white.
TEST(PelDriver, TitleInTheOlderLook) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    const pel_cart_bytes cart = pel_front_kit_image();
    // The boot's opening movie and logo still are left out (--pel-seq=0: the game's own logos);
    // their own test below plays them.
    const std::vector<std::string> extra = {"--frames=900", "--pelmora_graphics=1", "--aspect=4:3",
                                            "--pel-seq=0"};
    const driver_run a = run_program(disc, cart, extra);
    const driver_run b = run_program(disc, cart, extra);
    ASSERT_EQ(a.r.status, 0) << a.r.err;
    EXPECT_NE(a.r.err.find("pelmora: "), std::string::npos) << a.r.err;
    ASSERT_FALSE(a.hashes.empty()) << a.r.err;
    EXPECT_EQ(a.hashes, b.hashes);
    // The first picture the title's source answers is white; the Korvix title pictures before
    // the look's own would not be.
    std::vector<u32> white(320 * 224, 0xFFFFFFFFu);
    char want[32];
    std::snprintf(want, sizeof want, "%016llx",
                  static_cast<unsigned long long>(frame_hash(white.data(), u32(white.size()))));
    int white_at = -1, after_white = 0;
    for (const hash_line &l : parse_hashes(a.hashes)) {
        if (l.between) continue;
        if (white_at < 0 && l.hash == want && l.w == 320 && l.h == 224)
            white_at = int(l.frame);
        else if (white_at >= 0 && l.hash != want)
            after_white++;
    }
    EXPECT_GE(white_at, 0) << a.hashes.substr(0, 2000);
    EXPECT_GT(after_white, 0) << "the title fades in";
}

// Start on the title opens the older look's title menu: its pictures follow the title's, the
// same in two runs, 428 wide at 16:9 with sides planned from the menu's own picture.
TEST(PelDriver, TitleMenuInTheOlderLook) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    pel_cart_bytes cart = pel_front_kit_image();
    pel_menu_kit(&cart);
    scratch_dir dir{"pel-driver-menu"};
    write_text_file(dir / "input.txt", "1000 800\n1010 0\n");
    const std::vector<std::string> extra = {"--frames=1500", "--pelmora_graphics=1",
                                            "--aspect=16:9", "--pel-seq=0",
                                            "--input=" + (dir / "input.txt")};
    const driver_run a = run_program(disc, cart, extra);
    const driver_run b = run_program(disc, cart, extra);
    ASSERT_EQ(a.r.status, 0) << a.r.err.substr(0, 4000);
    ASSERT_FALSE(a.hashes.empty()) << a.r.err.substr(0, 4000);
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_NE(a.r.err.find("pelmora menu: the widescreen margins made of the picture's own, "
                           "planned from the picture"),
              std::string::npos)
        << a.r.err.substr(0, 4000);
    EXPECT_EQ(a.r.err.find("pelmora menu: no widescreen margins"), std::string::npos)
        << a.r.err.substr(0, 4000);
    int wide = 0;
    for (const hash_line &l : parse_hashes(a.hashes))
        wide += !l.between && l.frame > 1100 && l.w == 428;
    EXPECT_GT(wide, 200) << a.hashes.substr(0, 2000);
}

// Left alone on the older look's title menu, the hint naming the settings key slides up after
// three idle seconds: nothing for 180 menu frames, then one step a frame on its cubic ease, row
// ((20 - p)^3 x 18 + 4000) / 8000 + 206 for p = 1 to 20, and it stays up at row 206; the text
// names the key.
TEST(PelDriver, TitleMenuHintRisesAfterThreeIdleSeconds) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    pel_cart_bytes cart = pel_front_kit_image();
    pel_menu_kit(&cart);
    scratch_dir dir{"pel-driver-hint"};
    write_text_file(dir / "input.txt", "1000 800\n1010 0\n");
    const std::string out = dir / "hint.txt";
    const driver_run a =
        run_program(disc, cart,
                    {"--frames=1500", "--pelmora_graphics=1", "--aspect=4:3", "--pel-seq=0",
                     "--input=" + (dir / "input.txt")},
                    "PelDriverHint.DISABLED_Program", {std::string(HINT_OUT_VAR) + "=" + out});
    ASSERT_EQ(a.r.status, 0) << a.r.err.substr(0, 4000);
    std::istringstream in(read_text_file(out));
    std::string text;
    std::getline(in, text);
    int menu_from = -1, shown_from = -1, full_from = -1, frames = 0;
    std::vector<int> rows;
    for (unsigned f; in >> f;) {
        int active = 0, shown = 0, y = 0;
        in >> active >> shown >> y;
        frames++;
        if (active && menu_from < 0) menu_from = static_cast<int>(f);
        if (shown && shown_from < 0) shown_from = static_cast<int>(f);
        if (shown_from >= 0 && rows.size() < 25) rows.push_back(shown ? y : -1);
        if (shown && y == 206 && full_from < 0) full_from = static_cast<int>(f);
    }
    RecordProperty("menu_from", menu_from);
    RecordProperty("hint_from", shown_from);
    RecordProperty("hint_full_from", full_from);
    ASSERT_GT(frames, 1400);
    EXPECT_EQ(text.rfind("text PRESS '", 0), 0u) << text;
    EXPECT_NE(text.find("' FOR MORE OPTIONS"), std::string::npos) << text;
    ASSERT_GT(menu_from, 1000);
    ASSERT_GT(shown_from, 0) << "the hint never showed";
    // Three seconds of idle menu frames first (the menu opens on the press itself, and its
    // idle frames start once it is up).
    EXPECT_GE(shown_from - menu_from, 180);
    EXPECT_LT(shown_from - menu_from, 180 + 60);
    std::vector<int> want;
    for (int p = 1; p <= 20; p++)
        want.push_back(((20 - p) * (20 - p) * (20 - p) * 18 + 4000) / 8000 + 206);
    while (want.size() < rows.size()) want.push_back(206);
    EXPECT_EQ(rows, want);
    // The ease rounds to the top row from p = 14 on.
    EXPECT_EQ(full_from - shown_from, 13);
}

// The boot in the older look with the movie kit's cartridge: the opening movie, the logo still
// and the intro animation play, the same pictures in two runs, the title then opening from
// white; on a 16:9 display the movie's margins come from the background colour (no plan).
TEST(PelDriver, BootPlaysTheOpeningMovieLogoAndIntro) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    pel_cart_bytes cart = pel_cart_image(0);
    pel_movie_kit_movie(&cart);
    pel_movie_kit_logo(&cart);
    pel_intro_kit(&cart, 6, 5);
    pel_front_kit_title(&cart);
    pel_front_kit_results(&cart);
    const std::vector<std::string> extra = {"--frames=1400", "--pelmora_graphics=1",
                                            "--aspect=4:3"};
    const driver_run a = run_program(disc, cart, extra);
    const driver_run b = run_program(disc, cart, extra);
    ASSERT_EQ(a.r.status, 0) << a.r.err;
    for (const char *line : {"pelmora cutscene: the opening movie and the logo still\n",
                             "pelmora cutscene: the intro animation\n"})
        EXPECT_NE(a.r.err.find(line), std::string::npos) << line << a.r.err;
    EXPECT_LT(a.r.err.find("the logo still"), a.r.err.find("the intro animation"));
    ASSERT_FALSE(a.hashes.empty()) << a.r.err;
    EXPECT_EQ(a.hashes, b.hashes);
    // The title's first picture, after the intro, is white.
    std::vector<u32> white(320 * 224, 0xFFFFFFFFu);
    char want[32];
    std::snprintf(want, sizeof want, "%016llx",
                  static_cast<unsigned long long>(frame_hash(white.data(), u32(white.size()))));
    EXPECT_NE(a.hashes.find(want), std::string::npos) << "the title opens from white";
    // 16:9: the movie's pictures are 428 dots wide.
    const driver_run c =
        run_program(disc, cart, {"--frames=700", "--pelmora_graphics=1", "--aspect=16:9"});
    ASSERT_EQ(c.r.status, 0) << c.r.err;
    int wide = 0;
    for (const hash_line &l : parse_hashes(c.hashes)) wide += !l.between && l.w == 428;
    EXPECT_GT(wide, 300) << c.hashes.substr(0, 2000);
}

// The older look's special stage at a hand-over forced in the first act, given up with A, B, C
// and Start held: the run says "quit", and the program ends as the console's CD-player call
// does, with status 0, long before its frame limit.
TEST(PelDriver, SpecialStageQuitInTheOlderLook) {
    std::string problem;
    const std::string disc = gamedisc_path({"--acts", "--release", "us"}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    pel_cart_bytes cart = pel_front_kit_image();
    pel_ss_kit_write(&cart);
    scratch_dir dir{"pel-driver-ss"};
    // Start on the title, Start on the menu's front box, then the four buttons held from
    // after the hand-over; the boot's opening movie is left out (--pel-seq=0).
    const std::string input = "1000 800\n1010 0\n1200 800\n1210 0\n2450 f00\n";
    write_text_file(dir / "input.txt", input);
    const driver_run a = run_program(disc, cart,
                                     {"--frames=6000", "--pelmora_graphics=1", "--pel-seq=0",
                                      "--special-at=2300,1", "--input=" + (dir / "input.txt")});
    EXPECT_EQ(a.r.status, 0) << a.r.err.substr(0, 4000);
    EXPECT_NE(a.r.err.find("pelmora special stage: Wexly 1 ("), std::string::npos)
        << a.r.err.substr(0, 4000);
    const size_t over = a.r.err.find("pelmora special stage over: quit, rings 0, frames ");
    ASSERT_NE(over, std::string::npos) << a.r.err.substr(0, 4000);
    const int frames = std::atoi(a.r.err.c_str() + over + 50);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 400) << "ended by the buttons, not by the frame limit";
}

// The endings through the runner's "TRUEPLAY" hand-over: a new game started at the final stage
// with three gems hands over movie 2 (the bad ending, played to its end, then the title
// again); started at the first act it plays the story, during which the progress step is set
// to the final stage beaten, so the act choice hands over movie 1 (the good ending). The same
// pictures in two runs.
TEST(PelDriver, EndingsThroughTheHandOver) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    pel_cart_bytes cart = pel_front_kit_image();
    pel_movie_kit_movie(&cart);
    pel_movie_kit_logo(&cart);
    pel_intro_kit(&cart, 6, 5);
    pel_story_kit_opts o;
    o.shared = false; // the front-end kit's blocks serve
    pel_story_kit(&cart, o);
    scratch_dir dir{"pel-driver-end"};
    // Start on the title, Start on the menu's front box; in the good run Start again ends the
    // story in its first scene after the poke.
    write_text_file(dir / "bad.txt", "1500 800\n1510 0\n1700 800\n1710 0\n");
    write_text_file(dir / "good.txt", "1500 800\n1510 0\n1700 800\n1710 0\n2100 800\n2110 0\n"
                                      "2300 800\n2310 0\n2500 800\n2510 0\n");
    const std::string common[] = {"--pelmora_graphics=1", "--aspect=4:3"};
    auto args = [&](std::vector<std::string> more) {
        more.insert(more.begin(), std::begin(common), std::end(common));
        return more;
    };
    const driver_run bad = run_program(
        disc, cart,
        args({"--frames=5200", "--act=22", "--emeralds=3", "--input=" + (dir / "bad.txt")}));
    // The progress step set again and again over the new game's start: the pokes before the
    // game sets it to 1 are overwritten, those during the story stay.
    std::string poke = "--pokes=";
    for (int f = 1750; f <= 2600; f += 50) poke += std::to_string(f) + ",0x06097C2C,23,2;";
    const driver_run good =
        run_program(disc, cart, args({"--frames=5400", poke, "--input=" + (dir / "good.txt")}));
    const driver_run left = run_program(
        disc, cart,
        args({"--frames=3600", poke, "--exit-to-title-at=3000", "--input=" + (dir / "good.txt")}));
    for (const driver_run *r : {&bad, &good, &left})
        ASSERT_EQ(r->r.status, 0) << r->r.err.substr(0, 4000);
    // Each line after the one before it: the ending returns to the game, which goes on to its
    // title (the boot logos again).
    auto in_order = [](const std::string &log, const std::vector<std::string> &lines) {
        size_t at = 0;
        for (const std::string &l : lines) {
            at = log.find(l, at);
            if (at == std::string::npos) return false;
            at += l.size();
        }
        return true;
    };
    const std::string logos = "pelmora cutscene: the opening movie and the logo still\n";
    EXPECT_TRUE(in_order(bad.r.err, {logos, "pelmora cutscene: the bad ending\n", logos}))
        << bad.r.err.substr(0, 6000);
    EXPECT_TRUE(in_order(good.r.err, {"pelmora cutscene: the story\n",
                                      "pelmora cutscene: the good ending\n", logos}))
        << good.r.err.substr(0, 6000);
    EXPECT_TRUE(in_order(left.r.err,
                         {"pelmora cutscene: the good ending\n", "hub: exit to the title", logos}))
        << left.r.err.substr(0, 6000);
    // The ending's pictures are the older look's 320-dot ones, every frame hashed.
    int narrow = 0;
    for (const hash_line &l : parse_hashes(bad.hashes)) narrow += !l.between && l.w == 320;
    EXPECT_GT(narrow, 2800);
}

} // namespace

namespace {

// The hashes of the pictures after a frame (the game's own once the stage has handed back).
int pictures_after(const std::string &hashes, unsigned frame) {
    int n = 0;
    for (const hash_line &l : parse_hashes(hashes)) n += !l.between && l.frame > frame;
    return n;
}

// The frame count the stage reported, or -1.
int stage_frames(const std::string &err, const char *how) {
    const std::string key = std::string("pelmora special stage over: ") + how + ", rings ";
    const size_t at = err.find(key);
    if (at == std::string::npos) return -1;
    const size_t f = err.find("frames ", at);
    return f == std::string::npos ? -1 : std::atoi(err.c_str() + f + 7);
}

// The older look's special stage played out at a hand-over in the first act: won with the quota
// met (the rings option) and a pad script of steering and jumps, and lost by the quota at the
// first checkpoint without input; the won one twice with the same pictures; the game goes on
// after the stage ("GAMEREST") to the frame limit.
TEST(PelDriver, SpecialStagePlayedOutInTheOlderLook) {
    std::string problem;
    const std::string disc = gamedisc_path({"--acts", "--release", "us"}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    pel_cart_bytes cart = pel_front_kit_image();
    pel_ss_kit_write(&cart);
    struct play_case {
        const char *how;
        const char *input;
        const char *rings;
        const char *frames;
        bool twice;
    };
    const play_case cases[] = {
        {"won",
         "1000 800\n1010 0\n1200 800\n1210 0\n2500 8000\n2508 0\n2520 4000\n2528 0\n2560 100\n"
         "2570 0\n2620 100\n2626 0\n",
         "--pelss-rings=50", "--frames=3600", true},
        {"lost", "1000 800\n1010 0\n1200 800\n1210 0\n", "--pelss-rings=0", "--frames=3100", false},
    };
    for (const play_case &c : cases) {
        SCOPED_TRACE(c.how);
        scratch_dir dir{"pel-driver-ss-play"};
        write_text_file(dir / "input.txt", c.input);
        const std::vector<std::string> extra = {c.frames,      "--pelmora_graphics=1",
                                                "--pel-seq=0", "--special-at=2300,1",
                                                c.rings,       "--input=" + (dir / "input.txt")};
        const driver_run a = run_program(disc, cart, extra);
        ASSERT_EQ(a.r.status, 0) << a.r.err.substr(0, 4000);
        const int frames = stage_frames(a.r.err, c.how);
        ASSERT_GT(frames, 100) << a.r.err.substr(0, 4000);
        EXPECT_LT(frames, 1100);
        if (c.twice) {
            EXPECT_EQ(run_program(disc, cart, extra).hashes, a.hashes);
        }
        EXPECT_GT(pictures_after(a.hashes, 2300u + unsigned(frames) + 100), 50)
            << "the game goes on after the stage";
    }
}

} // namespace
