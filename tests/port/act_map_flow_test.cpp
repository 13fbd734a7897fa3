// The act map in the whole program, headless on a synthetic act disc with the extended edition
// on: a new game in slot 1 clears act 1, the map opens one act behind, walks to act 2 and plays
// it; a second run from the slot opens the map on act 2, goes back to act 1 and plays its time
// challenge. The program runs as a child: this test program again, which picks slot 1 for the
// first game start and then enters the normal start-up.
#include "app/app.h"
#include "port/port.h"

#include "tests/game/flow_rig.h"
#include "tests/support/child_run.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

using namespace flow_rig;

constexpr const char *ARGS_ENV = "BV_ACT_MAP_FLOW_ARGS";
constexpr u32 PROGRESS_STEP = 0x06097C2Cu;
constexpr u32 LEVEL_INDEX = 0x06097C24u;
constexpr u32 MAP_LAYOUT = 0x060F6DACu;

// Start on the title, Start on the menu's front box; on the save page Start on the card chosen
// first (the new-slot card without slots, else the latest saved one) and Start on the box's
// preselected label (REPRISE in the extended edition, PLAY GAME for a saved slot).
const std::string TITLE = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);
const std::string PAGE_START = TITLE + press(1300, 1310, 0x0800) + press(1340, 1350, 0x0800);
// The first act's loop runs from about frame 2350; this clears it.
const std::string CLEAR_ACT_1 = "2450,0x06097FD2,1,2";

// A button pressed for one frame every `every` frames over [from, to).
std::string taps(u32 from, u32 to, u32 every, u32 mask) {
    std::string s;
    for (u32 f = from; f + 1 < to; f += every) s += press(f, f + 1, mask);
    return s;
}

// The child's part: the program started with slot 1 of the extended edition picked.
TEST(ActMapFlowChild, RunsTheProgramWithSlotOnePicked) {
    int argc = 0;
    char **argv = nullptr;
    if (!child_take_args(ARGS_ENV, &argc, &argv))
        GTEST_SKIP() << "runs only as the child of the act map's flow tests";
    save_slots_load();
    save_set_pick(0);
    save_set_pick_rp(1);
    SDL_main(argc, argv); // ends the process at the last frame
    FAIL() << "the program returned";
}

// The frame-hash lines of a run by frame number.
std::map<u32, std::string> hash_lines(const std::string &text) {
    std::map<u32, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out[static_cast<u32>(std::strtoul(line.c_str(), nullptr, 10))] = line;
    return out;
}

class ActMapFlow : public FlowRig {
  protected:
    scratch_dir saves{"actmapflow"};

    run_result run_picked(const std::string &disc_path, u32 frames, const std::string &input,
                          const std::string &pokes) {
        scratch_dir dir{"actmapflow-run"};
        write_text_file(dir / "input.txt", input);
        std::string lines = "brisvane\n--headless\n--reprise=1\n--disc=" + disc_path +
                            "\n--frames=" + std::to_string(frames) + "\n--savedir=" + saves.path +
                            "\n--dumpram=" + std::to_string(frames) + "," + dir.path +
                            "\n--input=" + (dir / "input.txt") +
                            "\n--frame-hash=" + (dir / "hashes.txt") + "\n";
        if (!pokes.empty()) lines += "--pokes=" + pokes + "\n";
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir.path,
                                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                              std::string(ARGS_ENV) + "=" + lines};
        run_result out;
        out.r = subprocess_run(child_self_path(),
                               {"--gtest_filter=ActMapFlowChild.RunsTheProgramWithSlotOnePicked"},
                               env, dir.path, 240000);
        EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
        out.hwram = read_text_file(dir / "hwram.bin");
        out.lwram = read_text_file(dir / "lwram.bin");
        out.hashes = read_text_file(dir / "hashes.txt");
        return out;
    }
};

TEST_F(ActMapFlow, ClearedActWalksOnAndTheNextRunPlaysAChallenge) {
    const std::string d = disc("us");
    ASSERT_FALSE(d.empty());
    // A confirm tapped now and then once the first act is over: the map takes the first one
    // after its walk; act 2 then plays.
    const std::string input = PAGE_START + taps(2850, 4350, 40, 0x0400);
    const run_result first = run_picked(d, 4350, input, CLEAR_ACT_1);
    ASSERT_TRUE(first.dumped()) << first.r.err;
    EXPECT_NE(first.r.err.find("act map: on act 1 of 2"), std::string::npos) << first.r.err;
    EXPECT_NE(first.r.err.find("act map: act 2\n"), std::string::npos) << first.r.err;
    EXPECT_EQ(first.r16(PROGRESS_STEP), 2u);
    EXPECT_EQ(first.r16(LEVEL_INDEX), 2u);
    EXPECT_EQ(first.r16(MAP_LAYOUT), 0x1Bu);
    // The same run again draws the same pictures.
    std::remove((saves / "save1.sav").c_str());
    const run_result again = run_picked(d, 4350, input, CLEAR_ACT_1);
    ASSERT_TRUE(again.dumped()) << again.r.err;
    const std::map<u32, std::string> a = hash_lines(first.hashes), b = hash_lines(again.hashes);
    ASSERT_GE(a.size(), 4000u);
    EXPECT_EQ(a, b);

    // The second run starts from the slot on the map at act 2: left to act 1, whose challenge
    // is open, then the menu's first choice.
    const std::string input2 =
        PAGE_START + taps(1450, 2250, 8, 0x4000) + taps(2350, 3350, 40, 0x0400);
    const run_result second = run_picked(d, 3350, input2, "");
    ASSERT_TRUE(second.dumped()) << second.r.err;
    EXPECT_NE(second.r.err.find("act map: on act 2 of 2"), std::string::npos) << second.r.err;
    EXPECT_NE(second.r.err.find("act map: act 1, time challenge"), std::string::npos)
        << second.r.err;
    EXPECT_EQ(second.r16(PROGRESS_STEP), 1u);
    EXPECT_EQ(second.r16(LEVEL_INDEX), 1u);
}

} // namespace
