// An act on a disc without the game program's file: the program run whole refuses it once,
// plainly, and goes back to the title, for a new game and for the act option alike; with the
// file the same input plays the act, and a special stage without the stage program counts as
// lost with its own line.
#include "tests/game/flow_rig.h"
#include "tests/support/test_util.h"

#include "game/program/program_restore.h"
#include "game/records/gvars.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace flow_rig;

constexpr u16 TITLE_PICTURE_SLOT = 0x5600;

const char NOT_FOUND[] =
    "game: the game program's own tables were not found on this disc; acts cannot be played";
const char STAGE_LOST[] =
    "special stage: the stage program is not on this disc; special stages count as lost";

// Start on the title, then Start on the menu's front box.
const std::string NEW_GAME = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);

class FlowRefusal : public FlowRig {
  protected:
    std::string disc_without_program(void) {
        std::string problem;
        std::string path =
            gamedisc_path({"--acts", "--release", "us", "--without", "GAMEPROG.BIN"}, &problem);
        if (path.empty()) ADD_FAILURE() << problem;
        return path;
    }
};

TEST_F(FlowRefusal, WithoutTheProgramFileAnActIsRefusedAndTheTitleComesBack) {
    const std::string without = disc_without_program(), with = disc("us");
    ASSERT_FALSE(without.empty());
    ASSERT_FALSE(with.empty());
    const struct {
        const char *name;
        bool program;
        std::vector<std::string> more;
    } rows[] = {
        {"a new game", false, {}},
        {"the act option", false, {"--act=4"}},
        {"a new game with the program file", true, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        run_options o;
        o.frames = 2300;
        o.input = NEW_GAME;
        o.more = r.more;
        const run_result res = run(r.program ? with : without, o);
        ASSERT_TRUE(res.dumped()) << res.r.err;
        const std::string &err = res.r.err;
        EXPECT_EQ(tu_count_of(err, NOT_FOUND), r.program ? 0u : 1u) << err;
        EXPECT_EQ(tu_count_of(err, INIT_DATA_ACT_REFUSED), r.program ? 0u : 1u) << err;
        if (r.program) {
            // The first act's loop runs.
            EXPECT_EQ(res.r16(GV_level_index.addr), 1u);
            EXPECT_EQ(res.r16(GV_map_layout.addr), 0x1Au);
            EXPECT_EQ(res.r32(GV_vblank_hold.addr), 0u);
        } else {
            // Back on the title screen, which counts its frames again.
            EXPECT_EQ(res.r16(GV_map_layout.addr), 0u);
            EXPECT_EQ(res.r32(GV_vblank_hold.addr), 1u);
            EXPECT_GT(res.r32(GV_screen_frames.addr), 0u);
            EXPECT_EQ(res.r16(GT_spe_cmd_list.addr + 32 * 2 + 8), TITLE_PICTURE_SLOT);
        }
    }
}

// The act plays; its special stage has no stage program on the disc: the stage counts as lost,
// said once, and the act resumes.
TEST_F(FlowRefusal, ASpecialStageWithoutItsProgramCountsAsLostWithItsOwnLine) {
    run_options o;
    o.input = NEW_GAME;
    o.special_at = "2300";
    o.frames = 4000;
    const run_result res = run(disc("us"), o);
    ASSERT_TRUE(res.dumped()) << res.r.err;
    const std::string &err = res.r.err;
    EXPECT_EQ(tu_count_of(err, STAGE_LOST), 1u) << err;
    EXPECT_EQ(tu_count_of(err, INIT_DATA_ACT_REFUSED), 0u) << err;
    EXPECT_EQ(res.r32(0x002FF100u), 0u) << "the stage is lost";
    EXPECT_EQ(res.r16(GV_level_index.addr), 1u);
    EXPECT_EQ(res.r16(GV_map_layout.addr), 0x1Au);
    EXPECT_EQ(res.r32(GV_vblank_hold.addr), 0u) << "the act runs again";
}

// The names of the files in a folder, sorted, one a line.
std::string listing(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string &n : names) s += n + "\n";
    return s;
}

// A new game chosen on the save page (the new-slot card, then ORIGINAL GAME) on a disc without
// the game program: refused before the page's choice is applied, so the save folder stays as
// it was; with the program the same input writes slot 1 at once.
TEST_F(FlowRefusal, ANewGameThatCannotStartWritesNoSlot) {
    const std::string without = disc_without_program(), with = disc("us");
    ASSERT_FALSE(without.empty());
    ASSERT_FALSE(with.empty());
    for (bool program : {false, true}) {
        SCOPED_TRACE(program ? "with the program" : "without it");
        scratch_dir saves{"refusal-saves"};
        const std::string before = listing(saves.path);
        run_options o;
        o.frames = 2300;
        o.input = PAGE_START;
        o.savedir = saves.path;
        const run_result res = run(program ? with : without, o);
        ASSERT_TRUE(res.dumped()) << res.r.err;
        const std::string &err = res.r.err;
        EXPECT_EQ(tu_count_of(err, INIT_DATA_ACT_REFUSED), program ? 0u : 1u) << err;
        EXPECT_EQ(tu_count_of(err, "save: slot 1, act 1, 0 emeralds"), program ? 1u : 0u) << err;
        const std::string after = listing(saves.path);
        if (program)
            EXPECT_NE(after.find("save1.sav\n"), std::string::npos) << after;
        else
            EXPECT_EQ(after, before) << "the save folder is untouched";
    }
}

} // namespace
