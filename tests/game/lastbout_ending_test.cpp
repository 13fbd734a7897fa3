// The final stage played to the ending on a game disc: this test program also serves as the
// program (its one disabled test starts up as the program does), headless from "--act=22" with
// all seven emeralds on the disc zk_write_lastbout_disc makes, with a per-frame hook that lands
// the hero on the boss in each step and walks him through each open gate. The fight ends, the
// act clear runs and the hand-over block holds "TRUEPLAY" with movie 1; the pictures' hashes
// agree between runs with one render thread and with four.
#include "app/app.h"
#include "host/gvars.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/records/lastbout_work.h"
#include "host/records/player_rec.h"
#include "tests/game/flow_rig.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_LASTBOUT_RUN_ARGS"; // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_LASTBOUT_RUN_OUT";   // where the hook writes what it saw

constexpr u32 LEVEL_INDEX = 0x06097C24u;
constexpr u32 MAP_LAYOUT = 0x060F6DACu;
constexpr u32 ACT_DONE = 0x06097FD2u;
constexpr u32 HANDOFF = 0x002FF000u;
constexpr u32 LW = ZK_LEVEL_WORK, P = ZK_PLAYER;
constexpr s16 NEUTRAL_X = 2368, NEUTRAL_Y = 1800, FLOOR_Z = 32;
// Past each odd state's threshold, from the neutral place.
constexpr s16 THROUGH[5][2] = {{NEUTRAL_X, 1700}, {2300, NEUTRAL_Y}, {1900, NEUTRAL_Y},
                               {NEUTRAL_X, 1990}, {2450, NEUTRAL_Y}};
constexpr u32 STEP_FRAMES_BEFORE_STOMP = 90, GATE_WAIT = 30;

// --- The hook, in the program run -------------------------------------------------------------
struct drive_state {
    u32 last_frame = 0, state_since = 0, stomps = 0, walks = 0, act_done_at = 0;
    u16 state = 0xFFFF;
    bool placed_after_stomp = false, defeated = false;
};
drive_state s_drive;

void hero_at(s16 x, s16 z, s16 y, u16 ground) {
    mem_w32(P + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(P + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w32(P + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    mem_w32(P + PLAYER_REC_VX, 0);
    mem_w32(P + PLAYER_REC_VY, 0);
    mem_w32(P + PLAYER_REC_VZ, 0);
    mem_w16(P + PLAYER_REC_GROUND, ground);
    mem_w16(P + PLAYER_REC_CELL, zk_cell_of(x, y));
}

void report_and_end(u32 frame) {
    const char *path = std::getenv(OUT_VAR);
    if (FILE *f = path ? std::fopen(path, "w") : nullptr) {
        std::fprintf(f, "trueplay %u movie %u stomps %u walks %u act_done %u\n", frame,
                     mem_r32(HANDOFF + 8), s_drive.stomps, s_drive.walks, s_drive.act_done_at);
        std::fclose(f);
    }
    std::exit(0);
}

// Once a frame: the stomps and walks of the fight, and the end at the movie's hand-over.
void drive(u32 frame) {
    // The opening movie's hand-over (movie 0) comes before the act and goes its way.
    if (mem_equal(HANDOFF, "TRUEPLAY", 8) && mem_r32(HANDOFF + 8) != 0) report_and_end(frame);
    if (mem_r16(LEVEL_INDEX) != 22 || mem_r16(MAP_LAYOUT) != 0x8A) return;
    if (mem_r16(ACT_DONE) != 0) {
        if (!s_drive.act_done_at) s_drive.act_done_at = frame;
        return;
    }
    const u16 left = mem_r16(LW + LASTBOUT_STOMPS_LEFT);
    if (mem_r16(LW + LASTBOUT_DEFEAT) != 0) {
        // The tenth stomp starts the defeat, not a reaction.
        if (!s_drive.defeated) s_drive.stomps++;
        s_drive.defeated = true;
        return;
    }
    if (left == 0 || left > 10) return;
    const u16 state = mem_r16(LW + LASTBOUT_STATE);
    if (state != s_drive.state) {
        s_drive.state = state;
        s_drive.state_since = frame;
    }
    const u32 in_state = frame - s_drive.state_since;
    if (state & 1) {
        if (in_state != GATE_WAIT || state > 9) return;
        hero_at(THROUGH[state / 2][0], FLOOR_Z, THROUGH[state / 2][1], 1);
        s_drive.walks++;
        return;
    }
    if (mem_r16(LW + LASTBOUT_REACTION) != 0) {
        if (!s_drive.placed_after_stomp) hero_at(NEUTRAL_X, FLOOR_Z, NEUTRAL_Y, 1);
        if (!s_drive.placed_after_stomp) s_drive.stomps++;
        s_drive.placed_after_stomp = true;
        return;
    }
    s_drive.placed_after_stomp = false;
    if (in_state < STEP_FRAMES_BEFORE_STOMP || mem_r16(LW + LASTBOUT_FLASH) != 0) return;
    // Falling onto the boss's top from just above it, as from a jump.
    mem_w32(P + PLAYER_REC_X, mem_r32(LW + LASTBOUT_X));
    mem_w32(P + PLAYER_REC_Y, mem_r32(LW + LASTBOUT_Y));
    mem_w32(P + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(mem_rs16(LW + LASTBOUT_Z) + 48)) << 16);
    mem_w32(P + PLAYER_REC_VX, 0);
    mem_w32(P + PLAYER_REC_VY, 0);
    mem_w32(P + PLAYER_REC_VZ, 0x00010000u);
    mem_w16(P + PLAYER_REC_GROUND, 0);
    mem_w16(P + PLAYER_REC_ACTION, 1);
    mem_w16(P + PLAYER_REC_CELL, zk_cell_of(mem_rs16(LW + LASTBOUT_X), mem_rs16(LW + LASTBOUT_Y)));
}

u32 hook_frame(void) {
    const u32 f = platform_frame_count();
    if (f != s_drive.last_frame) {
        s_drive.last_frame = f;
        drive(f);
    }
    return f;
}

// The program itself, when run by LastboutEnding; skipped otherwise.
TEST(LastboutEndingProgram, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    static std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    static std::vector<char *> argv;
    static char name[] = "brisvane";
    argv.push_back(name);
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    input_set_frame_for_test(hook_frame);
    std::exit(SDL_main(static_cast<int>(argv.size() - 1), argv.data()));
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
                                 "--emeralds=7\n--threads=" + threads + "\n--input=" +
                                 (dir / "input.txt") + "\n--frame-hash=" + (dir / "hashes.txt");
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        ending_run out;
        out.r = subprocess_run(self,
                               {"--gtest_also_run_disabled_tests",
                                "--gtest_filter=LastboutEndingProgram.DISABLED_Program"},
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
    ASSERT_FALSE(a.seen.empty()) << a.r.err.substr(a.r.err.size() > 4000 ? a.r.err.size() - 4000 : 0);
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
    const std::map<u32, std::string> ha = flow_rig::hash_lines(a.hashes);
    const std::map<u32, std::string> hb = flow_rig::hash_lines(b.hashes);
    EXPECT_EQ(b.seen, a.seen);
    u32 compared = 0;
    for (u32 f = 500; f < frame; f += 500) {
        const auto x = ha.find(f), y = hb.find(f);
        ASSERT_TRUE(x != ha.end() && y != hb.end()) << f;
        EXPECT_EQ(x->second, y->second) << f;
        compared++;
    }
    EXPECT_GT(compared, 4u);
}

} // namespace
