// A saved game through the whole program, headless on a synthetic act disc with a save folder
// of its own: START on the menu brings the save page, where the new-slot card and ORIGINAL
// GAME (or REPRISE) start a game in slot 1, saved at once and again after the first act is
// cleared, with a good CRC; a second run's page shows that card, and PLAY GAME continues at
// the second act. The program runs as a child: this test program again, entering the normal
// start-up.
#include "app/app.h"
#include "host/file.h"
#include "host/options.h"
#include "port/port.h"

#include "tests/game/flow_rig.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <unistd.h>

namespace {

using namespace flow_rig;

constexpr const char *ARGS_ENV = "BV_SAVE_FLOW_ARGS";
constexpr u32 PROGRESS_STEP = 0x06097C2Cu;
constexpr u32 LEVEL_INDEX = 0x06097C24u;
constexpr u32 MAP_LAYOUT = 0x060F6DACu;

// Start on the title, Start on the menu's front box; on the save page Start on the card chosen
// first (the new-slot card without slots, else the latest saved one) and Start on the box's
// first label (ORIGINAL GAME or PLAY GAME).
const std::string TITLE = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);
const std::string PAGE_START = TITLE + press(1300, 1310, 0x0800) + press(1340, 1350, 0x0800);
// The same with down on the new-game box: REPRISE.
const std::string PAGE_REPRISE =
    TITLE + press(1300, 1310, 0x0800) + press(1320, 1325, 0x2000) + press(1340, 1350, 0x0800);
// The first act's loop runs from about frame 2350; this clears it.
const std::string CLEAR_ACT_1 = "2450,0x06097FD2,1,2";

std::string self_path(void) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The child's part: the program's arguments come one a line in the environment.
TEST(SaveFlowChild, RunsTheProgram) {
    const char *lines = std::getenv(ARGS_ENV);
    if (!lines) GTEST_SKIP() << "runs only as the child of the save flow tests";
    // The texts live for the whole run, as the options want.
    static std::vector<std::string> words;
    static std::vector<char *> argv;
    std::istringstream in(lines);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    options_set_args(argc, argv.data());
    SDL_main(argc, argv.data()); // ends the process at the last frame
    FAIL() << "the program returned";
}

class SaveFlow : public FlowRig {
  protected:
    scratch_dir saves{"saveflow"};

    run_result run_page(const std::string &disc_path, u32 frames, const std::string &pokes,
                        const std::string &input = PAGE_START) {
        scratch_dir dir{"saveflow-run"};
        write_text_file(dir / "input.txt", input);
        std::string lines = "brisvane\n--headless\n--disc=" + disc_path +
                            "\n--frames=" + std::to_string(frames) + "\n--savedir=" + saves.path +
                            "\n--dumpram=" + std::to_string(frames) + "," + dir.path +
                            "\n--input=" + (dir / "input.txt") + "\n";
        if (!pokes.empty()) lines += "--pokes=" + pokes + "\n";
        lines += "--frame-hash=" + (dir / "hashes.txt") + "\n";
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                              std::string(ARGS_ENV) + "=" + lines};
        run_result out;
        out.r = subprocess_run(self_path(),
                               {"--gtest_filter=SaveFlowChild.RunsTheProgram"},
                               env, dir.path, 240000);
        EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
        out.hwram = read_text_file(dir / "hwram.bin");
        out.lwram = read_text_file(dir / "lwram.bin");
        out.hashes = read_text_file(dir / "hashes.txt");
        return out;
    }
};

TEST_F(SaveFlow, ANewGameInSlotOneIsSavedAfterTheFirstActAndResumedThere) {
    const std::string d = disc("us");
    ASSERT_FALSE(d.empty());
    const run_result first = run_page(d, 3650, CLEAR_ACT_1);
    ASSERT_TRUE(first.dumped()) << first.r.err;
    EXPECT_EQ(first.r16(PROGRESS_STEP), 2u);
    EXPECT_NE(first.r.err.find("save: slot 1, act 1, 0 emeralds"), std::string::npos)
        << first.r.err;
    EXPECT_NE(first.r.err.find("save: slot 1, act 2, 0 emeralds"), std::string::npos);
    const std::string file = read_text_file(saves / "save1.sav");
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(file.substr(0, 4), "BRSV");
    EXPECT_EQ(file[5] & 0x02, 0); // not the extended edition
    EXPECT_EQ(file[6], 2);        // the act to continue at
    EXPECT_EQ(file[8], 3);        // lives
    const u32 crc = u32(crc32(0, reinterpret_cast<const Bytef *>(file.data()), 48));
    EXPECT_EQ(le32_load(file.data() + 48), crc);
    EXPECT_FALSE(file_exists((saves / "save1.sav.tmp").c_str()));

    // The second run's page chooses the saved card first: PLAY GAME continues at the second
    // act, its loop running; no new slot is started.
    const run_result second = run_page(d, 2550, "");
    ASSERT_TRUE(second.dumped()) << second.r.err;
    EXPECT_NE(second.r.err.find("save: slot 1 loaded, act 2"), std::string::npos) << second.r.err;
    EXPECT_EQ(second.r.err.find("save: slot 2"), std::string::npos);
    EXPECT_FALSE(file_exists((saves / "save2.sav").c_str()));
    EXPECT_EQ(second.r16(PROGRESS_STEP), 2u);
    EXPECT_EQ(second.r16(LEVEL_INDEX), 2u);
    EXPECT_EQ(second.r16(MAP_LAYOUT), 0x1Bu);
}

// The frame-hash lines of a run by frame number.
std::map<u32, std::string> hash_lines(const std::string &text) {
    std::map<u32, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out[static_cast<u32>(std::strtoul(line.c_str(), nullptr, 10))] = line;
    return out;
}

TEST_F(SaveFlow, AnExtendedEditionGameMovesItsFrontierAndShowsItsHud) {
    const std::string d = disc("us");
    ASSERT_FALSE(d.empty());
    const run_result plain = run_page(d, 2550, "");
    std::remove((saves / "save1.sav").c_str()); // the edition's game starts a fresh slot
    const run_result rp = run_page(d, 3650, CLEAR_ACT_1, PAGE_REPRISE);
    ASSERT_TRUE(rp.dumped()) << rp.r.err;
    EXPECT_EQ(rp.r16(PROGRESS_STEP), 2u);
    // Saved at once, then again when the first act's clear moved the frontier.
    EXPECT_NE(rp.r.err.find("save: slot 1, act 1, 0 emeralds"), std::string::npos) << rp.r.err;
    const std::string file = read_text_file(saves / "save1.sav");
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(file[5] & 0x02, 0x02) << rp.r.err;
    EXPECT_EQ(file[42], 1); // the frontier
    EXPECT_EQ(file[6], 2);  // the act to continue at
    // The same title, menu and page until the box's cursor moves to REPRISE; the act's
    // pictures carry the edition's HUD.
    const std::map<u32, std::string> a = hash_lines(plain.hashes), b = hash_lines(rp.hashes);
    ASSERT_GE(a.size(), 2000u);
    u32 first_differing = 0;
    for (const auto &[frame, line] : a) {
        const auto it = b.find(frame);
        ASSERT_NE(it, b.end()) << frame;
        if (it->second != line) {
            first_differing = frame;
            break;
        }
    }
    EXPECT_GT(first_differing, 1320u);
    for (u32 f = 2400; f < 2550; f++) {
        ASSERT_TRUE(a.count(f) && b.count(f)) << f;
        EXPECT_NE(a.at(f), b.at(f)) << f;
    }
    // A second run's page shows the edition's card first: PLAY GAME resumes it in the edition.
    const run_result again = run_page(d, 2550, "");
    ASSERT_TRUE(again.dumped()) << again.r.err;
    EXPECT_NE(again.r.err.find("save: slot 1 loaded, act 2 (Reprise"), std::string::npos)
        << again.r.err;
    EXPECT_FALSE(file_exists((saves / "save2.sav").c_str()));
}

} // namespace
