// Start-up's one search for both console programs on a disc made by mkdisc (synthetic program
// files, ours): each candidate file is read once for both, and a special stage played after it
// reads none again; copies of the stage program that end at different places are one program.
#include "disc/disc.h"
#include "disc/prog_locate.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "special/special.h"
#include "special/ss_image.h"
#include "special/ss_pad.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_util.h"
#include "tests/special/ss_test_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-programs");
    return dir.path;
}

#define NEED_TOOLS()                                                                               \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
    } while (0)

constexpr u32 PROGRAM_AREA_END = 0x060F87FCu;
constexpr u32 GAME_BASE = 0x06010000u;

// A synthetic game program file whose byte i belongs at GAME_BASE + i: random bytes and every
// known run of the program area where it falls inside the file.
std::string game_program_file(void) {
    const u32 size = INIT_DATA_TABLES_END - GAME_BASE + 0x400;
    std::string f = disc_fixture_bytes(size, 5);
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        if (g.addr < GAME_BASE || g.addr >= PROGRAM_AREA_END || g.addr - GAME_BASE + g.len > size)
            continue;
        std::memcpy(&f[g.addr - GAME_BASE], init_data_bytes_at(g.addr, g.len), g.len);
    }
    return f;
}

// The candidate files of the open disc, counted the slow way: every file of the root and of the
// folders three down whose size the search takes.
u32 candidates_in(const std::string &path, u32 depth) {
    struct entry {
        std::string name;
        u32 size;
        int is_dir;
    };
    std::vector<entry> kids;
    disc_list_dir(
        path.c_str(),
        [](const char *name, u32, u32 size, int is_dir, void *user) {
            static_cast<std::vector<entry> *>(user)->push_back({name, size, is_dir});
        },
        &kids);
    u32 n = 0;
    for (const entry &e : kids) {
        if (e.is_dir && depth < 3)
            n += candidates_in(path.empty() ? e.name : path + "/" + e.name, depth + 1);
        else if (!e.is_dir && e.size >= 64u * 1024 && e.size <= 2u * 1024 * 1024)
            n++;
    }
    return n;
}

int s_passes;
void end_soon(void) {
    // Ends the stage after a few passes: what it reads from the disc is the question here.
    if (++s_passes == 40) ss_w8(SV_ss_stage_phase.addr, 5);
}

class SsPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ss_test_kit::runtime_reset(), 1);
        v3d_warn_reset();
        ss_image_set_for_test(nullptr, 0);
        init_data_program_forget();
        disc_prog_reset_counts();
    }
    void TearDown() override {
        disc_close();
        ss_image_set_for_test(nullptr, 0);
        init_data_program_forget();
        ss_hw_reset_for_test();
        ss_test_kit::runner_calls(nullptr, nullptr);
    }
};

TEST_F(SsPrograms, StartUpReadsEachCandidateOnceAndTheStageReadsNone) {
    NEED_TOOLS();
    ss_fixture::disc_options o;
    o.tones = 0;
    o.extra.push_back({"GAME/PROGRAM.BIN", game_program_file()});
    for (u32 i = 0; i < 4; i++)
        o.extra.push_back(
            {"DATA/F" + std::to_string(i) + ".BIN", disc_fixture_bytes(70000 + 30000 * i, 60 + i)});
    std::string err;
    const std::string path = ss_fixture::make_disc(disc_dir(), "both", o, &err);
    ASSERT_FALSE(path.empty()) << err;
    ASSERT_EQ(disc_open(path.c_str()), 1);
    const u32 candidates = candidates_in("", 0);
    ASSERT_GE(candidates, 6u) << "the two programs and the four decoys at least";

    testing::internal::CaptureStderr();
    const int game = ss_programs_find();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(game, 1) << log;
    EXPECT_EQ(init_data_program_found(), 1);
    EXPECT_EQ(log, "special stage: the stage program is BONUS/SSTASK.BIN\n");
    EXPECT_EQ(disc_prog_files_read(), candidates) << "each candidate once, for both programs";

    // The stage answers from what start-up kept: it is played, and nothing more is read.
    s_passes = 0;
    ss_fixture::install_figures_above_image();
    const ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, end_soon);
    EXPECT_EQ(r.marker, "GAMEREST") << r.log;
    EXPECT_GE(s_passes, 40) << "the stage was played";
    EXPECT_EQ(tu_count_of(r.log, "stage program"), 0u) << r.log;
    EXPECT_EQ(disc_prog_files_read(), candidates) << "no second search";
}

// Without the stage program on the disc start-up says so once and the stage counts as lost
// without searching again.
TEST_F(SsPrograms, AStageProgramNotFoundAtStartUpIsNotSoughtAgain) {
    NEED_TOOLS();
    ss_fixture::disc_options o;
    o.tones = 0;
    o.image_path = "";
    o.extra.push_back({"GAME/PROGRAM.BIN", game_program_file()});
    std::string err;
    const std::string path = ss_fixture::make_disc(disc_dir(), "game-only", o, &err);
    ASSERT_FALSE(path.empty()) << err;
    ASSERT_EQ(disc_open(path.c_str()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_programs_find(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "special stage: the stage program is not on this disc; special stages count "
                   "as lost\n");
    const u32 read = disc_prog_files_read();
    EXPECT_EQ(read, candidates_in("", 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_image_find(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(disc_prog_files_read(), read);
}

// Two copies of the stage program, one to the image's end and one cut 0x100 past the end of
// its data, are one program whichever is met first; the longer is kept. Copies that differ
// inside the shorter range are two programs.
TEST_F(SsPrograms, CopiesThatEndAtDifferentPlacesAreOneProgram) {
    NEED_TOOLS();
    ss_fixture::disc_options base;
    base.bonus = false;
    base.tones = 0;
    base.image_path = "";
    std::string whole = ss_fixture::image_file(base);
    ASSERT_EQ(whole.size(), SS_IMAGE_DATA_END - SS_IMAGE_START);
    whole += ss_fixture::coded_bytes(77, SS_IMAGE_END - SS_IMAGE_DATA_END);
    const std::string cut = whole.substr(0, SS_IMAGE_DATA_END - SS_IMAGE_START + 0x100);
    std::string other = cut;
    other[0x20000] = static_cast<char>(other[0x20000] ^ 0x11); // no anchor lies there
    const struct {
        const char *name;
        std::vector<disc_fixture_file> files;
        int found;
        const char *kept; // the file taken
        std::string say;  // the search's one line
    } rows[] = {
        {"the shorter first",
         {{"BONUS/SSTASK.BIN", cut}, {"SS/STAGE.BIN", whole}},
         1,
         "SS/STAGE.BIN",
         "special stage: the stage program is SS/STAGE.BIN\n"},
        {"the longer first",
         {{"BONUS/SSTASK.BIN", whole}, {"SS/STAGE.BIN", cut}},
         1,
         "BONUS/SSTASK.BIN",
         "special stage: the stage program is BONUS/SSTASK.BIN\n"},
        {"two programs",
         {{"BONUS/SSTASK.BIN", whole}, {"SS/STAGE.BIN", other}},
         0,
         "",
         "disc: BONUS/SSTASK.BIN and SS/STAGE.BIN hold two different copies of the stage "
         "program that fit it equally well; neither is used\nspecial stage: the stage program "
         "is not on this disc; special stages count as lost\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ss_image_set_for_test(nullptr, 0);
        ss_fixture::disc_options o = base;
        o.extra = r.files;
        std::string err;
        const std::string path =
            ss_fixture::make_disc(disc_dir(), std::string("copies-") + r.name, o, &err);
        ASSERT_FALSE(path.empty()) << err;
        ASSERT_EQ(disc_open(path.c_str()), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ss_image_find(), r.found);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.say);
        u32 len = 0;
        const u8 *b = ss_image_bytes(&len);
        if (r.found) {
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(len, whole.size());
            EXPECT_EQ(std::memcmp(b, whole.data(), len), 0);
        } else {
            EXPECT_EQ(b, nullptr);
        }
        disc_close();
    }
}

} // namespace
