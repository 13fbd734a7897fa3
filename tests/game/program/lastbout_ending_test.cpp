// The final stage played to the ending on a game disc: this test program also serves as the
// program (its one disabled test starts up as the program does), headless from "--act=22" with
// all seven emeralds on the disc zk_write_lastbout_disc makes, with a per-frame hook in which the
// kit's driver lands the hero on the boss in each step and walks him through each open gate. The
// fight ends, the act clear runs and the hand-over block holds "TRUEPLAY" with movie 1; the
// pictures' hashes agree between runs with one render thread and with four.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "tests/game/flow_rig.h"
#include "tests/support/program_run.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *ARGS_VAR = "BV_LASTBOUT_RUN_ARGS"; // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_LASTBOUT_RUN_OUT";   // where the hook writes what it saw

constexpr u32 HANDOFF = 0x002FF000u;
// --- The hook, in the program run -------------------------------------------------------------
struct drive_state {
    u32 act_done_at = 0;
    zk_lastbout_driver fight;
};
drive_state s_drive;

void report_and_end(u32 frame) {
    const char *path = std::getenv(OUT_VAR);
    if (FILE *f = path ? std::fopen(path, "w") : nullptr) {
        std::fprintf(f, "trueplay %u movie %u stomps %u walks %u act_done %u\n", frame,
                     mem_r32(HANDOFF + 8), s_drive.fight.stomps, s_drive.fight.walks,
                     s_drive.act_done_at);
        std::fclose(f);
    }
    std::exit(0);
}

// Once a frame: the kit's driver of the fight, and the end at the movie's hand-over.
void drive(u32 frame) {
    // The opening movie's hand-over (movie 0) comes before the act and goes its way.
    if (mem_equal(HANDOFF, "TRUEPLAY", 8) && mem_r32(HANDOFF + 8) != 0) report_and_end(frame);
    if (mem_r16(GV_level_index.addr) != 22 || mem_r16(GV_map_layout.addr) != 0x8A) return;
    if (mem_r16(GV_act_done.addr) != 0) {
        if (!s_drive.act_done_at) s_drive.act_done_at = frame;
        return;
    }
    zk_lastbout_drive(s_drive.fight, frame);
}

// The program itself, when run by LastboutEnding; skipped otherwise.
TEST(LastboutEndingProgram, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    program_start_hooked(args, drive);
}

// --- The runs ---------------------------------------------------------------------------------
struct ending_run {
    subprocess_result r;
    std::string seen, hashes;
};

class LastboutEnding : public flow_rig::ActDiscRig {
  protected:
    static void SetUpTestSuite() { make_act_disc("zk_lastbout_ending", zk_lastbout_disc_folder); }

    ending_run run(const std::string &threads) {
        scratch_dir dir{"lastbout_ending"};
        write_text_file(dir / "input.txt", flow_rig::TITLE);
        const std::string args = "--headless\n--disc=" + s_disc + "\n--frames=12000\n--act=22\n" +
                                 "--emeralds=7\n--threads=" + threads +
                                 "\n--input=" + (dir / "input.txt") +
                                 "\n--frame-hash=" + (dir / "hashes.txt");
        ending_run out;
        out.r = program_run_self("LastboutEndingProgram.DISABLED_Program",
                                 {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
                                  "SDL_AUDIODRIVER=dummy", std::string(ARGS_VAR) + "=" + args,
                                  std::string(OUT_VAR) + "=" + (dir / "seen.txt")},
                                 dir.path, 240000);
        EXPECT_EQ(out.r.timed_out, 0) << out.r.err;
        out.seen = read_text_file(dir / "seen.txt");
        out.hashes = read_text_file(dir / "hashes.txt");
        return out;
    }
};

TEST_F(LastboutEnding, TheFightEndsAndTheEndingMovieIsHandedOver) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const ending_run a = run("1");
    ASSERT_FALSE(a.seen.empty()) << a.r.err.substr(a.r.err.size() > 4000 ? a.r.err.size() - 4000
                                                                         : 0);
    u32 frame = 0, movie = 0, stomps = 0, walks = 0, done = 0;
    ASSERT_EQ(std::sscanf(a.seen.c_str(), "trueplay %u movie %u stomps %u walks %u act_done %u",
                          &frame, &movie, &stomps, &walks, &done),
              5)
        << a.seen;
    RecordProperty("seen", a.seen);
    EXPECT_EQ(movie, 1u);
    EXPECT_EQ(stomps, 10u);
    EXPECT_EQ(walks, 9u);
    EXPECT_GT(done, 0u);
    EXPECT_GT(frame, done); // the act clear ran in between
    // The pictures at fixed frames agree with a run of four render threads.
    const ending_run b = run("4");
    EXPECT_EQ(b.seen, a.seen);
    EXPECT_GT(flow_rig::expect_hashes_agree(a.hashes, b.hashes, 500, frame), 4u);
}

} // namespace
