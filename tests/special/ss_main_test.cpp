// The special stage's runner: the stage files and sound set it loads and their limits, the
// host's hooks, and whole stages handed over by a scripted game through the runner hub: the
// mode machine's frame schedule, its log lines, the reset buttons and the refusal without a
// stage program.
#include "special/special.h"
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_pad.h"
#include "special/ss_runner.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "sound/sound.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-main");
    return dir.path;
}

bool holds(u32 addr, const std::string &bytes, u32 from, u32 n) {
    return mem_equal(addr, bytes.data() + from, n);
}

#define NEED_TOOLS()                                                                               \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
    } while (0)

class SsMain : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ss_test_kit::runtime_reset(), 1); }
    void TearDown() override {
        disc_close();
        ss_image_set_for_test(nullptr, 0);
        ss_hw_reset_for_test();
        sound_set_command_tap_for_test(nullptr);
        ss_test_kit::runner_calls(nullptr, nullptr);
        ss_replaying = 0;
    }
    // Opens the disc of these options (made once per name).
    bool open(const std::string &name, const ss_fixture::disc_options &o) {
        std::string err;
        std::string path = ss_fixture::make_disc(disc_dir(), name, o, &err);
        if (path.empty()) {
            ADD_FAILURE() << err;
            return false;
        }
        return disc_open(path.c_str()) == 1;
    }
    bool open_files_disc(void) {
        ss_fixture::disc_options o;
        o.tones = 0;
        return open("files", o);
    }
};

// ---- Files --------------------------------------------------------------------------------

// Each stage loads its own course, nodes and patterns and the background its stage shares.
TEST_F(SsMain, EachStageLoadsItsFourFiles) {
    NEED_TOOLS();
    ASSERT_TRUE(open_files_disc());
    const int bg[7] = {1, 1, 4, 4, 3, 3, 2};
    for (int stage = 0; stage < 7; stage++) {
        SCOPED_TRACE(stage);
        const int n = stage + 1;
        mem_fill(0x00200000u, 0, 0x10000);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ss_bonus_load_course(stage), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::string course = ss_fixture::course_file(stage);
        EXPECT_TRUE(holds(0x00200000u, course, 0, u32(course.size())));
        const u32 past_end = static_cast<u32>(ss_fixture::nodes_file().size());
        EXPECT_TRUE(holds(0x00207000u + past_end,
                          ss_fixture::coded_bytes(ss_fixture::tag_nodes(n), 64), 0, 64));
        EXPECT_TRUE(holds(0x00208000u,
                          ss_fixture::coded_bytes(ss_fixture::tag_background(bg[stage]), 0x4000), 0,
                          0x4000));
        EXPECT_TRUE(holds(0x05C0D040u, ss_fixture::coded_bytes(ss_fixture::tag_patterns(n), 0x2000),
                          0, 0x2000));
    }
}

// A missing file is named; the others still load and the answer is 0.
TEST_F(SsMain, MissingStageFileIsNamedAndTheOthersLoad) {
    NEED_TOOLS();
    ss_fixture::disc_options o;
    o.tones = 0;
    o.drop = {"BONUS/SDRDAT3.BIN"};
    ASSERT_TRUE(open("no-sdrdat3", o));
    mem_fill(0x00207000u, 0xEE, 0x80);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_bonus_load_course(2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "special stage: BONUS/SDRDAT3.BIN is missing on the disc\n");
    EXPECT_EQ(mem_r8(0x00207000u), 0xEE) << "nothing loaded in its place";
    EXPECT_TRUE(
        holds(0x00208000u, ss_fixture::coded_bytes(ss_fixture::tag_background(4), 16), 0, 16));
    EXPECT_TRUE(
        holds(0x05C0D040u, ss_fixture::coded_bytes(ss_fixture::tag_patterns(3), 16), 0, 16));
}

// Files longer than their places are cut there: what lies beyond (the next file, the game's
// saved state, the hand-over block, SPE VRAM's end) keeps its bytes; each says so once.
TEST_F(SsMain, LongFilesAreCutAtTheirPlaces) {
    NEED_TOOLS();
    ss_fixture::disc_options o;
    o.tones = 0;
    o.extra = {{"BONUS/COURSE1.BIN", ss_fixture::coded_bytes(11, 0x7000 + 0x100)},
               {"BONUS/SDRDAT1.BIN", ss_fixture::coded_bytes(12, 0x1000 + 0x100)},
               {"BONUS/RD1SCR.BIN", ss_fixture::coded_bytes(13, 0xC8000 + 0x40000)},
               {"BONUS/RD1.BIN", ss_fixture::coded_bytes(14, 0x72FC0 + 0x100)}};
    ASSERT_TRUE(open("long", o));
    mem_w32(0x002D0000u, 0x5EED0001u);
    mem_w32(0x002FF000u, 0x5EED0002u);
    mem_w32(0x05C80000u, 0x5EED0003u); // SPE VRAM's last word is the next one after the place
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ss_bonus_load_course(0), 1);
        std::string log = testing::internal::GetCapturedStderr();
        const char *names[] = {"COURSE1.BIN", "SDRDAT1.BIN", "RD1SCR.BIN", "RD1.BIN"};
        for (const char *nm : names)
            EXPECT_EQ(tu_count_of(log, std::string("BONUS/") + nm + " is longer than its place"),
                      round == 0 ? 1u : 0u)
                << nm << "\n"
                << log;
        EXPECT_EQ(mem_r32(0x002D0000u), 0x5EED0001u);
        EXPECT_EQ(mem_r32(0x002FF000u), 0x5EED0002u);
        EXPECT_EQ(mem_r32(0x05C80000u), 0x5EED0003u);
        // Each place is full up to its end and the next file starts on time.
        EXPECT_EQ(mem_r8(0x00206FFFu), ss_fixture::coded_byte(11, 0x6FFF));
        EXPECT_EQ(mem_r8(0x00207000u), ss_fixture::coded_byte(12, 0));
        EXPECT_EQ(mem_r8(0x00207FFFu), ss_fixture::coded_byte(12, 0xFFF));
        EXPECT_EQ(mem_r8(0x00208000u), ss_fixture::coded_byte(13, 0));
        EXPECT_EQ(mem_r8(0x002CFFFFu), ss_fixture::coded_byte(13, 0xC7FFF));
        EXPECT_EQ(mem_r8(0x05C7FFFFu), ss_fixture::coded_byte(14, 0x72FBF));
    }
}

// The sound set: every area of the map gets its bank with the fixed lengths, the later driver
// profile is seen, the CD-audio settings go only with the flag, and the start record is taken
// from the port heap once.
std::vector<snd_cmd> s_cmds;
void tap(const snd_cmd *c) {
    s_cmds.push_back(*c);
}

TEST_F(SsMain, SoundSetFillsTheAreasWithTheirFixedLengths) {
    NEED_TOOLS();
    ASSERT_TRUE(open_files_disc());
    sound_set_command_tap_for_test(tap);
    const struct {
        int flag;
        bool cd;
    } rows[] = {{1, true}, {0, false}};
    u32 heap = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.flag);
        s_cmds.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.flag ? ss_bonus_load_sound(1) : ss_load_sound(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (!heap)
            heap = mem_port_heap_next();
        else
            EXPECT_EQ(mem_port_heap_next(), heap) << "no new heap block";
        const struct {
            int type, id;
            u32 len, tag;
        } areas[] = {{1, 0, 1430, 500}, {0, 0, 261630, 501}, {0, 1, 61346, 502}, {2, 0, 1344, 503}};
        for (const auto &a : areas) {
            u32 addr = 0;
            s32 size = 0, loaded = 0;
            ASSERT_EQ(sound_find_area(a.type, a.id, &addr, &size, &loaded), 1);
            EXPECT_EQ(loaded, 1);
            EXPECT_TRUE(holds(MEM_SND_RAM + addr, ss_fixture::coded_bytes(a.tag, a.len), 0, a.len))
                << a.type << "/" << a.id;
        }
        bool level = false, pan = false;
        for (const snd_cmd &c : s_cmds) {
            const u8 *b = reinterpret_cast<const u8 *>(&c);
            if (b[0] == 0x80) level = b[2] == 0xE0 && b[3] == 0xE0;
            if (b[0] == 0x81) pan = true;
        }
        EXPECT_EQ(level, r.cd);
        EXPECT_EQ(pan, r.cd);
    }
}

// A sound file longer than its hand-over length is staged whole, up to the end of high work
// RAM, without a warning; the sound chip still receives the fixed lengths. Only a file past
// that end is cut there, with one warning.
TEST_F(SsMain, SoundFilesAreStagedUpToTheEndOfHighWorkRam) {
    NEED_TOOLS();
    constexpr u32 ROOM = 0x06100000u - 0x06040000u;
    ss_fixture::disc_options o;
    o.tones = 0;
    o.extra = {{"BONUS/BTESTTON.BIN", ss_fixture::coded_bytes(501, 261630 + 0x10000)},
               {"BONUS/BONUST1.BIN", ss_fixture::coded_bytes(502, ROOM + 0x100)}};
    ASSERT_TRUE(open("long-sound", o));
    mem_w32(0x06100000u, 0x5EED0004u);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ss_bonus_load_sound(1), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(tu_count_of(log, "longer than its place"), round == 0 ? 1u : 0u) << log;
        EXPECT_EQ(tu_count_of(log, "BONUS/BONUST1.BIN is longer than its place"),
                  round == 0 ? 1u : 0u)
            << log;
        // Both tone banks: their fixed lengths in the chip's areas.
        u32 addr = 0;
        s32 size = 0, loaded = 0;
        ASSERT_EQ(sound_find_area(0, 0, &addr, &size, &loaded), 1);
        EXPECT_TRUE(holds(MEM_SND_RAM + addr, ss_fixture::coded_bytes(501, 261630), 0, 261630));
        ASSERT_EQ(sound_find_area(0, 1, &addr, &size, &loaded), 1);
        EXPECT_TRUE(holds(MEM_SND_RAM + addr, ss_fixture::coded_bytes(502, 61346), 0, 61346));
        // The last bank staged over the start; the long tone bank's bytes fill the room to the
        // end of high work RAM, and nothing lies beyond.
        EXPECT_EQ(mem_r8(0x060FFFFFu), ss_fixture::coded_byte(502, ROOM - 1));
        EXPECT_EQ(mem_r32(0x06100000u), 0x5EED0004u);
    }
}

// ---- Hooks --------------------------------------------------------------------------------

int s_goal_args[3];
int s_goal_calls;
int fake_goal(int kind, int prize, int flag) {
    s_goal_args[0] = kind;
    s_goal_args[1] = prize;
    s_goal_args[2] = flag;
    s_goal_calls++;
    return 3;
}
int s_pause_calls, s_pause_on;
void fake_pause(int on) {
    s_pause_calls++;
    s_pause_on = on;
}

TEST_F(SsMain, GoalHookGetsKindPrizeAndFlagAndNothingDuringReplays) {
    ss_test_kit::runner_calls(fake_pause, fake_goal);
    const struct {
        u8 prize, flags;
        int kind;
        int want_prize, want_flag;
    } rows[] = {{1, 0x00, 1, 1, 1}, {0, 0x08, 3, 0, 1}, {0, 0x04, 2, 0, 0}, {0xFF, 0x0C, 3, -1, 0}};
    for (const auto &r : rows) {
        mem_w8(SV_ss_prize.addr, r.prize);
        mem_w8(SV_ss_result_flags.addr, r.flags);
        s_goal_calls = 0;
        EXPECT_EQ(ss_hook_goal_jingle(r.kind), 3);
        EXPECT_EQ(s_goal_calls, 1);
        EXPECT_EQ(s_goal_args[0], r.kind);
        EXPECT_EQ(s_goal_args[1], r.want_prize);
        EXPECT_EQ(s_goal_args[2], r.want_flag);
    }
    s_pause_calls = 0;
    ss_hook_music_pause(1);
    EXPECT_EQ(s_pause_calls, 1);
    EXPECT_EQ(s_pause_on, 1);
    ss_replaying = 1;
    s_goal_calls = 0;
    EXPECT_EQ(ss_hook_goal_jingle(1), 0);
    ss_hook_music_pause(0);
    EXPECT_EQ(s_goal_calls, 0);
    EXPECT_EQ(s_pause_calls, 1);
    ss_replaying = 0;
    ss_test_kit::runner_calls(nullptr, nullptr);
    EXPECT_EQ(ss_hook_goal_jingle(1), 0);
}

} // namespace

namespace {

// ---- Whole stages through the hub ------------------------------------------------------------

int s_pass;
int s_finish_at; // the pass after which the finish happens (0: never)
void (*s_pass_extra)(int pass);

void count_passes(void) {
    s_pass++;
    if (s_finish_at && s_pass == s_finish_at) ss_w8(SV_ss_stage_phase.addr, 5);
    if (s_pass_extra) s_pass_extra(s_pass);
}

// Vertical blanks from the hand-over to the answer when the finish happens after pass k of
// the main loop (k at least 64, in play): seven start-up waits; the fade-in's wait and the
// wait for a blank without a picture change; 61 warm-up frames from the creation call; the
// play frames up to the one that notices the finish; 61 wind-down frames; the end's two waits.
u32 blanks_for(int k) {
    const u32 play = static_cast<u32>(k) - 62;
    return 7 + 1 + 1 + 2 * 61 + 2 * play + 2 * 61 + 2;
}

class SsRun : public SsMain {
  protected:
    void SetUp() override {
        SsMain::SetUp();
        s_pass = 0;
        s_finish_at = 0;
        s_pass_extra = nullptr;
    }
    bool open_stage_disc(void) {
        ss_fixture::disc_options o;
        return open("stage", o);
    }
};

TEST_F(SsRun, StageRunsFromHandOverToAnswerOnTheSchedule) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    std::vector<std::vector<u64>> runs;
    for (int k : {64, 100}) {
        SCOPED_TRACE(k);
        s_pass = 0;
        s_finish_at = k;
        ss_fixture::run_result r = ss_fixture::run_stage(1, 2, 1, count_passes);
        EXPECT_EQ(r.marker, "GAMEREST");
        EXPECT_EQ(r.entries, 2);
        EXPECT_EQ(r.frames, blanks_for(k)) << r.log;
        EXPECT_EQ(r.won, 0u);
        EXPECT_EQ(r.prize, 1u);
        // Passes after which the hook runs: to the finish, the one noticing it, the wind-down;
        // the end's pass leaves the loop before the hook.
        EXPECT_EQ(s_pass, k + 1 + 61);
        EXPECT_NE(r.log.find("special stage: stage 3 (Drummlet, prize life)\n"), std::string::npos)
            << r.log;
        char over[96];
        std::snprintf(over, sizeof over,
                      "special stage: over: finished, won 0, rings 0, frames %u\n", blanks_for(k));
        EXPECT_NE(r.log.find(over), std::string::npos) << r.log;
        runs.push_back(r.frame_hashes);
    }
    // Two runs to the same pass give the same pictures.
    s_pass = 0;
    s_finish_at = 64;
    ss_fixture::run_result again = ss_fixture::run_stage(1, 2, 1, count_passes);
    EXPECT_EQ(again.frame_hashes, runs[0]);
}

// A mode byte that names no mode routine ends the stage at once with the result as it stands;
// without a stage program on the disc nothing is loaded and the stage counts as lost.
void bad_mode(int pass) {
    if (pass == 70) ss_w8(SV_ss_mode.addr, 7);
}

TEST_F(SsRun, BadModeFinishesAndNoProgramLoses) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    s_pass_extra = bad_mode;
    ss_fixture::run_result r = ss_fixture::run_stage(0, 0, 0, count_passes);
    EXPECT_EQ(r.marker, "GAMEREST");
    EXPECT_EQ(s_pass, 70);
    EXPECT_NE(r.log.find("special stage: stage 1 (Wexly, prize emerald)\n"), std::string::npos);
    EXPECT_NE(r.log.find("special stage: bad mode 7\nspecial stage: over: finished, won 0"),
              std::string::npos)
        << r.log;
    disc_close();

    ss_fixture::disc_options o;
    o.image_path = "";
    o.tones = 0;
    ASSERT_TRUE(open("no-program", o));
    ss_image_set_for_test(nullptr, 0);
    s_pass = 0;
    s_pass_extra = nullptr;
    ss_result out;
    std::memset(&out, 0xEE, sizeof out);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_special_stage_run(2, 4, 2, &out), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tu_count_of(log, "special stages count as lost"), 1u) << log;
    EXPECT_EQ(out.prize, 2);
    EXPECT_EQ(out.stage, 4);
    EXPECT_EQ(out.partner, 2);
    EXPECT_EQ(out.won, 0);
    EXPECT_EQ(be16_load(out.rings_be), 0);
    EXPECT_EQ(be16_load(out.frames_be), 0);
    EXPECT_EQ(s_pass, 0);
    // A stage above 6 is refused before anything else.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_special_stage_run(0, static_cast<u32>(-1), 0, &out), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "special stage: no stage -1\n");
    const ss_result zero = {};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
}

} // namespace

namespace {

// ---- Music, missing files and odd arguments through whole stages ----------------------------

cdda_status s_cd_at_first_pass;
void note_cd(int pass) {
    if (pass == 1) cdda_get_status(&s_cd_at_first_pass);
}

// The stage's music, track 19 for ever, plays only on a disc with more than 18 tracks.
TEST_F(SsRun, StageMusicNeedsMoreThanEighteenTracks) {
    NEED_TOOLS();
    const struct {
        int tones; // audio tracks after the data track
        bool plays;
    } rows[] = {{18, true}, {17, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tones);
        ss_fixture::disc_options o;
        o.tones = row.tones;
        ASSERT_TRUE(open("tones" + std::to_string(row.tones), o));
        ASSERT_EQ(disc_track_count(), row.tones + 1);
        s_pass = 0;
        s_finish_at = 64;
        s_pass_extra = note_cd;
        std::memset(&s_cd_at_first_pass, 0, sizeof s_cd_at_first_pass);
        ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, count_passes);
        EXPECT_EQ(r.marker, "GAMEREST");
        EXPECT_EQ(s_cd_at_first_pass.status == CDDA_PLAY, row.plays);
        if (row.plays) {
            EXPECT_EQ(s_cd_at_first_pass.track, 19);
            EXPECT_EQ(s_cd_at_first_pass.repeat_count, 15);
        }
        disc_close();
    }
}

// Without BONUS/ every stage and sound file is named as missing, and the stage still runs to
// its answer.
TEST_F(SsRun, NoBonusFolderNamesEveryFileAndStillEnds) {
    NEED_TOOLS();
    ss_fixture::disc_options o;
    o.bonus = false;
    o.image_path = "SSTASK.BIN";
    o.tones = 0;
    ASSERT_TRUE(open("no-bonus", o));
    s_finish_at = 64;
    ss_fixture::run_result r = ss_fixture::run_stage(0, 3, 0, count_passes);
    EXPECT_EQ(r.marker, "GAMEREST");
    EXPECT_EQ(r.frames, blanks_for(64)) << r.log;
    const char *names[] = {"BONDRVS.TSK", "BONUSMAP.BIN", "BONUSBNK",    "BTESTTON.BIN",
                           "BONUST1.BIN", "BONUSDSP.EXB", "COURSE4.BIN", "SDRDAT4.BIN",
                           "RD4SCR.BIN",  "RD4.BIN"};
    for (const char *nm : names)
        EXPECT_EQ(tu_count_of(r.log, std::string("special stage: BONUS/") + nm +
                                         " is missing on the disc\n"),
                  1u)
            << nm << "\n"
            << r.log;
    EXPECT_EQ(tu_count_of(r.log, "special stage: stage 4: files missing, running anyway\n"), 1u)
        << r.log;
    EXPECT_NE(r.log.find("special stage: over: finished, won 0"), std::string::npos) << r.log;
}

// Any nonzero partner is the second character and any nonzero prize a life; the prize is
// handed back as given.
TEST_F(SsRun, NonzeroPartnerAndPrizeOtherThanOne) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    s_finish_at = 64;
    ss_fixture::run_result r = ss_fixture::run_stage(2, 6, 2, count_passes);
    EXPECT_EQ(r.marker, "GAMEREST");
    EXPECT_EQ(r.prize, 2u);
    EXPECT_NE(r.log.find("special stage: stage 7 (Drummlet, prize life)\n"), std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("special stage: over: finished, won 0, rings 0, frames "),
              std::string::npos)
        << r.log;
}

// ---- The reset buttons ---------------------------------------------------------------------

// A, B, C and start held alone abandon the stage, and the runner then ends the whole program
// with status 0 as the console's reset to its CD player did; with a direction too they are not
// the reset. Each case runs in a child copy of this test program, which plays the stage on the
// disc it is given and prints the hand-over marker only when the stage came back.
u16 s_child_pad;  // host pad bits held
int s_child_from; // the pass from which they are held (0: from the start)
u16 child_buttons(u32 port) {
    return port == 0 && s_pass >= s_child_from ? s_child_pad : 0;
}
int child_connected(int port) {
    return port == 0;
}
// The program ends inside the stage run, while its standard error is being captured: hand the
// captured lines on at the exit.
void child_release_log(void) {
    std::string log = testing::internal::GetCapturedStderr();
    std::fputs(log.c_str(), stderr);
    std::fprintf(stdout, "left after %d passes\n", s_pass);
}

TEST_F(SsRun, ResetButtonsChild) {
    const char *what = std::getenv("BV_SS_RESET_CASE");
    const char *disc = std::getenv("BV_SS_DISC");
    if (!what || !disc) GTEST_SKIP() << "run by ResetButtonsEndTheProgram";
    ASSERT_EQ(disc_open(disc), 1);
    const std::string c = what;
    s_child_pad = c == "up" ? 0x1F00 : 0x0F00; // B, C, A, start (and up)
    s_child_from = c == "startup" ? 0 : 70;
    s_finish_at = 100;
    ss_hw_set_pads_for_test(child_buttons, child_connected);
    // A setting saved by the program before the stage, into a save folder of this child's own.
    static char arg0[] = "ss_main_test", savedir[4200];
    const std::string cwd = subprocess_working_folder();
    ASSERT_FALSE(cwd.empty());
    std::snprintf(savedir, sizeof savedir, "--savedir=%s", cwd.c_str());
    static char *argv[] = {arg0, savedir, nullptr};
    options_set_args(2, argv);
    platform_set_modes_for_test(0, 1);
    settings_startup();
    settings_set(SKEY_HOMING_ALWAYS, 1);
    const std::string saved = read_text_file(cwd + "/settings.cfg");
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(write_text_file(cwd + "/settings.saved", saved));
    std::atexit(child_release_log);
    ss_fixture::run_result r = ss_fixture::run_stage(0, 0, 0, count_passes);
    std::fprintf(stdout, "back: %s after %d passes\n", r.marker.c_str(), s_pass);
    std::fputs(r.log.c_str(), stderr);
    testing::internal::CaptureStderr(); // for the release at the exit
}

TEST_F(SsRun, ResetButtonsEndTheProgram) {
    NEED_TOOLS();
    std::string err;
    const std::string disc = ss_fixture::make_disc(disc_dir(), "stage", {}, &err);
    ASSERT_FALSE(disc.empty()) << err;
    const std::string self = subprocess_self_path();
    ASSERT_FALSE(self.empty());
    const std::string settings = "scale = 3\nfullscreen = off\n";
    const struct {
        const char *what;
        bool quits;
        const char *passes; // the passes the child saw
    } rows[] = {{"play", true, "left after 71 passes"},
                {"startup", true, "left after 0 passes"},
                {"up", false, "back: GAMEREST after 162 passes"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        scratch_dir home("ss-reset");
        ASSERT_TRUE(write_text_file(home / "brisvane.cfg", settings));
        subprocess_result r =
            subprocess_run(self, {"--gtest_filter=SsRun.ResetButtonsChild"},
                           {"BV_SS_RESET_CASE=" + std::string(row.what), "BV_SS_DISC=" + disc,
                            "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + home.path},
                           home.path, 120000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.timed_out, 0);
        EXPECT_EQ(read_text_file(home / "brisvane.cfg"), settings) << "the options file as it was";
        const std::string saved = read_text_file(home / "settings.saved");
        EXPECT_NE(saved.find("1"), std::string::npos) << saved;
        EXPECT_EQ(read_text_file(home / "settings.cfg"), saved)
            << "the saved settings as they were";
        EXPECT_NE(r.out.find(row.passes), std::string::npos) << r.out;
        if (row.quits) {
            EXPECT_EQ(r.out.find("back:"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find("special stage: over: aborted, won 0, rings 0, frames "),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("the game asked for the CD player: quitting"), std::string::npos)
                << r.err;
        } else {
            EXPECT_NE(r.err.find("special stage: over: finished"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("quitting"), std::string::npos) << r.err;
        }
    }
}

} // namespace
