// A saved game through the whole program, headless on a synthetic act disc with a save folder
// of its own: START on the menu brings the save page, where the new-slot card and ORIGINAL
// GAME (or REPRISE) start a game in slot 1, saved at once and again after the first act is
// cleared, with a good CRC; a second run's page shows that card, and PLAY GAME continues at
// the second act.
#include "host/file.h"
#include "game/records/gvars.h"

#include "tests/game/flow_rig.h"

#include <zlib.h>

#include <cstdio>
#include <map>

namespace {

using namespace flow_rig;

// The first act's loop runs from about frame 2350; this clears it.
const std::string CLEAR_ACT_1 = "2450,0x06097FD2,1,2";

class SaveFlow : public FlowRig {
  protected:
    scratch_dir saves{"saveflow"};

    run_result run_page(const std::string &disc_path, u32 frames, const std::string &pokes,
                        const std::string &input = PAGE_START) {
        run_options o;
        o.frames = frames;
        o.input = input;
        o.pokes = pokes;
        o.hash = true;
        o.savedir = saves.path;
        return run(disc_path, o);
    }
};

TEST_F(SaveFlow, ANewGameInSlotOneIsSavedAfterTheFirstActAndResumedThere) {
    const std::string d = disc("us");
    ASSERT_FALSE(d.empty());
    const run_result first = run_page(d, 3650, CLEAR_ACT_1);
    ASSERT_TRUE(first.dumped()) << first.r.err;
    EXPECT_EQ(first.r16(GV_progress_step.addr), 2u);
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
    EXPECT_EQ(second.r16(GV_progress_step.addr), 2u);
    EXPECT_EQ(second.r16(GV_level_index.addr), 2u);
    EXPECT_EQ(second.r16(GV_map_layout.addr), 0x1Bu);
}

TEST_F(SaveFlow, AnExtendedEditionGameMovesItsFrontierAndShowsItsHud) {
    const std::string d = disc("us");
    ASSERT_FALSE(d.empty());
    const run_result plain = run_page(d, 2550, "");
    std::remove((saves / "save1.sav").c_str()); // the edition's game starts a fresh slot
    const run_result rp = run_page(d, 3650, CLEAR_ACT_1, PAGE_REPRISE);
    ASSERT_TRUE(rp.dumped()) << rp.r.err;
    EXPECT_EQ(rp.r16(GV_progress_step.addr), 2u);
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
