// The act map in the whole program, headless on a synthetic act disc with the extended edition
// on: a new game in slot 1 clears act 1, the map opens one act behind, walks to act 2 and plays
// it; a second run from the slot opens the map on act 2, goes back to act 1 and plays its time
// challenge. The game goes through the save page: its new-slot card and REPRISE start slot 1.
#include "tests/game/flow_rig.h"
#include "game/records/gvars.h"

#include <map>

namespace {

using namespace flow_rig;

// The first act's loop runs from about frame 2350; this clears it.
const std::string CLEAR_ACT_1 = "2450,0x06097FD2,1,2";

// A button pressed for one frame every `every` frames over [from, to).
std::string taps(u32 from, u32 to, u32 every, u32 mask) {
    std::string s;
    for (u32 f = from; f + 1 < to; f += every) s += press(f, f + 1, mask);
    return s;
}

class ActMapFlow : public FlowRig {
  protected:
    scratch_dir saves{"actmapflow"};

    run_result run_edition(const std::string &disc_path, u32 frames, const std::string &input,
                           const std::string &pokes) {
        run_options o;
        o.frames = frames;
        o.input = input;
        o.pokes = pokes;
        o.hash = true;
        o.savedir = saves.path;
        o.more = {"--reprise=1"};
        return run(disc_path, o);
    }
};

TEST_F(ActMapFlow, ClearedActWalksOnAndTheNextRunPlaysAChallenge) {
    const std::string d = disc("us");
    ASSERT_FALSE(d.empty());
    // A confirm tapped now and then once the first act is over: the map takes the first one
    // after its walk; act 2 then plays.
    const std::string input = PAGE_REPRISE + taps(2850, 4350, 40, 0x0400);
    const run_result first = run_edition(d, 4350, input, CLEAR_ACT_1);
    ASSERT_TRUE(first.dumped()) << first.r.err;
    EXPECT_NE(first.r.err.find("act map: on act 1 of 2"), std::string::npos) << first.r.err;
    EXPECT_NE(first.r.err.find("act map: act 2\n"), std::string::npos) << first.r.err;
    EXPECT_EQ(first.r16(GV_progress_step.addr), 2u);
    EXPECT_EQ(first.r16(GV_level_index.addr), 2u);
    EXPECT_EQ(first.r16(GV_map_layout.addr), 0x1Bu);
    // The same run again draws the same pictures.
    std::remove((saves / "save1.sav").c_str());
    const run_result again = run_edition(d, 4350, input, CLEAR_ACT_1);
    ASSERT_TRUE(again.dumped()) << again.r.err;
    const std::map<u32, std::string> a = hash_lines(first.hashes), b = hash_lines(again.hashes);
    ASSERT_GE(a.size(), 4000u);
    EXPECT_EQ(a, b);

    // The second run starts from the slot on the map at act 2: left to act 1, whose challenge
    // is open, then the menu's first choice.
    const std::string input2 =
        PAGE_START + taps(1450, 2250, 8, 0x4000) + taps(2350, 3350, 40, 0x0400);
    const run_result second = run_edition(d, 3350, input2, "");
    ASSERT_TRUE(second.dumped()) << second.r.err;
    EXPECT_NE(second.r.err.find("act map: on act 2 of 2"), std::string::npos) << second.r.err;
    EXPECT_NE(second.r.err.find("act map: act 1, time challenge"), std::string::npos)
        << second.r.err;
    EXPECT_EQ(second.r16(GV_progress_step.addr), 1u);
    EXPECT_EQ(second.r16(GV_level_index.addr), 1u);
}

} // namespace
