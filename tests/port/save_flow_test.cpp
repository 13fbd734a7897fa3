// A saved game through the whole program, headless on a synthetic act disc: a new game started
// in slot 1 is saved at once and again after the first act is cleared, with a good CRC, and a
// second run started from that slot continues at the second act. The program runs as a child:
// this test program again, which picks slot 1 for the first game start (the save page's
// choice) and then enters the normal start-up.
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

// Start on the title, then Start on the menu's front box.
const std::string NEW_GAME = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);
// The first act's loop runs from about frame 2200; this clears it.
const std::string CLEAR_ACT_1 = "2300,0x06097FD2,1,2";

std::string self_path(void) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The child's part: the program's arguments come one a line in the environment.
TEST(SaveFlowChild, RunsTheProgramWithSlotOnePicked) {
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
    save_slots_load();
    save_set_pick(0);
    // The save page's choice of a slot of the extended edition.
    for (const std::string &w : words)
        if (w.rfind("--reprise", 0) == 0) save_set_pick_rp(1);
    SDL_main(argc, argv.data()); // ends the process at the last frame
    FAIL() << "the program returned";
}

class SaveFlow : public FlowRig {
  protected:
    scratch_dir saves{"saveflow"};

    // more: further argument lines of the program.
    run_result run_picked(const std::string &disc_path, u32 frames, const std::string &pokes,
                          const std::string &more = "") {
        scratch_dir dir{"saveflow-run"};
        write_text_file(dir / "input.txt", NEW_GAME);
        std::string lines = "brisvane\n--headless\n--disc=" + disc_path +
                            "\n--frames=" + std::to_string(frames) + "\n--savedir=" + saves.path +
                            "\n--dumpram=" + std::to_string(frames) + "," + dir.path +
                            "\n--input=" + (dir / "input.txt") + "\n";
        if (!pokes.empty()) lines += "--pokes=" + pokes + "\n";
        lines += "--frame-hash=" + (dir / "hashes.txt") + "\n" + more;
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                              std::string(ARGS_ENV) + "=" + lines};
        run_result out;
        out.r = subprocess_run(self_path(),
                               {"--gtest_filter=SaveFlowChild.RunsTheProgramWithSlotOnePicked"},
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
    const run_result first = run_picked(d, 3500, CLEAR_ACT_1);
    ASSERT_TRUE(first.dumped()) << first.r.err;
    EXPECT_EQ(first.r16(PROGRESS_STEP), 2u);
    EXPECT_NE(first.r.err.find("save: slot 1, act 1, 0 emeralds"), std::string::npos)
        << first.r.err;
    EXPECT_NE(first.r.err.find("save: slot 1, act 2, 0 emeralds"), std::string::npos);
    const std::string file = read_text_file(saves / "save1.sav");
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(file.substr(0, 4), "BRSV");
    EXPECT_EQ(file[6], 2); // the act to continue at
    EXPECT_EQ(file[8], 3); // lives
    const u32 crc = u32(crc32(0, reinterpret_cast<const Bytef *>(file.data()), 48));
    EXPECT_EQ(le32_load(file.data() + 48), crc);
    EXPECT_FALSE(file_exists((saves / "save1.sav.tmp").c_str()));

    // The second run starts from the slot: the second act, its loop running.
    const run_result second = run_picked(d, 2400, "");
    ASSERT_TRUE(second.dumped()) << second.r.err;
    EXPECT_NE(second.r.err.find("save: slot 1 loaded, act 2"), std::string::npos) << second.r.err;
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
    const run_result plain = run_picked(d, 2400, "");
    std::remove((saves / "save1.sav").c_str()); // the edition's game starts a fresh slot
    const run_result rp = run_picked(d, 3500, CLEAR_ACT_1, "--reprise=1\n");
    ASSERT_TRUE(rp.dumped()) << rp.r.err;
    EXPECT_EQ(rp.r16(PROGRESS_STEP), 2u);
    // The slot: one of the edition, its frontier moved by the first act's clear.
    const std::string file = read_text_file(saves / "save1.sav");
    ASSERT_EQ(file.size(), 52u);
    EXPECT_EQ(file[5] & 0x02, 0x02) << rp.r.err;
    EXPECT_EQ(file[42], 1); // the frontier
    EXPECT_EQ(file[6], 2);  // the act to continue at
    // The act's pictures carry the edition's HUD: the same title and card, other act frames.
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
    EXPECT_GT(first_differing, 1500u);
    for (u32 f = 2250; f < 2400; f++) {
        ASSERT_TRUE(a.count(f) && b.count(f)) << f;
        EXPECT_NE(a.at(f), b.at(f)) << f;
    }
}

} // namespace
