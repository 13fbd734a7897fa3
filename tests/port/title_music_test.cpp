// The title music on a disc whose track 15 is a 40-second tone, with the CD-audio player on
// its manual clock: the loop's bounds from the options (the mend's values among them), the
// pause around the sound test, a jingle left to play, and the carry into the act map.
#include "port/port.h"
#include "port/port_hooks.h"
#include "port/port_local.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "game/runtime/port_calls.h"
#include "host/audio.h"
#include "host/frame.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/settings.h"
#include "host/xlat.h"
#include "sound/sound.h"

#include "tests/game/cd_music_rig.h"
#include "tests/port/sound_tap.h"
#include "tests/support/disc_suite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using sound_tap::s_cmds;

constexpr int TRACK = 15;
// Samples in one CD sector, 44100 / 75. A FAD times this is an absolute sample position, the unit
// in which the loop bounds are compared below.
constexpr u32 SPS = 588;

// Built on first use and shared by the whole suite, so the disc image is made once and not for
// every test.
disc_suite &disc() {
    static disc_suite d;
    return d;
}

// Filled by the stub that SetUp puts into g_port_calls and emptied there too, as {kind, arg} in
// call order, so a test can compare the whole sequence.
std::vector<std::vector<int>> s_music; // port_pel_music calls
int s_map_wanted;

cdda_status status(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st;
}

// Plays n frames of CD audio.
void mix(u32 n) {
    // The mixed samples are thrown away: the calls are made to move the player on its manual
    // clock. A request is cut into blocks of at most 2048 stereo samples, so 44100 becomes 21 full
    // blocks and one of 1092.
    std::vector<s32> acc(2048 * 2);
    while (n) {
        const u32 k = n < 2048 ? n : 2048;
        cdda_mix(acc.data(), k, nullptr);
        n -= k;
    }
}

u32 base(void) {
    return disc_track_start_fad(TRACK) * SPS;
}
u32 track_end(void) {
    return disc_track_end_fad(TRACK) * SPS;
}
// Rounds to the nearest sample: 32.847 s is 1448552.7 samples, which gives 1448553 after the
// track's start.
u32 at(double s) {
    return base() + static_cast<u32>(std::llround(s * 44100));
}

class TitleMusic : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::vector<std::string> args;
        // The tones begin at track 2 and must run without a gap up to TRACK, so the tracks between
        // are 0.2 s fillers. Track 3 also serves as the jingle in a later test.
        for (int t = 2; t <= TRACK; t++) {
            args.push_back("--tone");
            args.push_back(t == TRACK ? "40:440" : "0.2:330");
        }
        disc().make({{"A.BIN", "a"}}, args);
    }
    static void TearDownTestSuite() { disc().clear(); }
    void SetUp() override {
        DISC_SUITE_SETUP(disc());
        // The CD-music rig's image, sound, player on its manual clock and frame hook, on this
        // suite's disc; frames waited are counted by the hook's records.
        cd_rig::setup();
        // A fatal assertion inside cd_rig::setup only leaves that function, so the failure has to
        // be looked for here before the rest is set up.
        if (HasFatalFailure()) return;
        port_below_reset_for_test(0);
        sound_test_reset_for_test();
        title_music_reset_for_test();
        rp_reset_for_test();
        port_calls_reset_for_test();
        port_hooks_install();
        // Assigned after the reset and the install, so these two stubs are in force during the
        // test whatever those calls put into the table.
        g_port_calls.port_pel_music = [](int kind, int arg) { s_music.push_back({kind, arg}); };
        g_port_calls.port_rp_map_wanted = [] { return s_map_wanted; };
        s_music.clear();
        s_map_wanted = 0;
        s_cmds.clear();
        sound_set_command_tap_for_test(sound_tap::tap);
    }
    // gtest runs this even when SetUp returned early. The options are put back here because SetUp
    // does not reset them, and a loop set by one test would otherwise reach the next.
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        port_calls_reset_for_test();
        rp_reset_for_test();
        title_music_reset_for_test();
        sound_test_reset_for_test();
        port_below_reset_for_test(1);
        options_reset_for_test();
        cd_rig::teardown();
    }
    static void args(std::vector<std::string> a) {
        // Both vectors are static so that the pointers handed to options_set_args stay valid after
        // the return, until the next call replaces them. They are taken only after the insert,
        // which moves the strings.
        static std::vector<std::string> keep;
        keep = a;
        keep.insert(keep.begin(), "brisvane");
        static std::vector<char *> argv;
        argv.clear();
        for (std::string &s : keep) argv.push_back(s.data());
        options_set_args(int(argv.size()), argv.data());
    }
    // Takes sample positions, but the player reports whole sectors, so the division drops the
    // rest: 32.847 s is 2463.5 sectors into the track and is expected as 2463.
    static void expect_loop_playing(u32 ls, u32 le) {
        const cdda_status st = status();
        EXPECT_EQ(st.status, CDDA_PLAY);
        EXPECT_EQ(st.repeat_count, 15);
        EXPECT_EQ(st.range_start_fad, ls / SPS);
        EXPECT_EQ(st.range_end_fad, le / SPS);
    }
};

TEST_F(TitleMusic, TheDefaultLoopIsCutToTheTracksEnd) {
    port_title_music(0);
    u32 ls = 0, le = 0, start = 0;
    ASSERT_EQ(title_music_mode_for_test(&ls, &le, &start), 1);
    EXPECT_EQ(ls, at(32.847));
    EXPECT_EQ(le, track_end());
    EXPECT_EQ(start, ls);
    expect_loop_playing(ls, le);
    EXPECT_EQ(s_music, std::vector<std::vector<int>>({{1, 100}}));
    // Compared without the low five bits, so values from 224 to 255 all count as 7. Exactly one
    // level command may be sent.
    std::vector<int> levels;
    for (const snd_cmd &c : s_cmds)
        if (c.code == SND_CMD_CD_LEVEL) levels.push_back(c.p[0] >> 5);
    EXPECT_EQ(levels, std::vector<int>{7});
}

// The rows cover an end before the start (no loop), an end past the 40 s track (cut to its end), a
// negative start (raised to 0), a missing, infinite or NaN loop value (the default loop) and an
// unusable starting point (the loop's start). In the last row the huge starting point is cut to
// the track's end, which its start of -1 stands for.
TEST_F(TitleMusic, OptionValuesGiveTheLoopOrNone) {
    struct row {
        const char *loop, *from;
        int mode;
        double ls, le, start; // seconds from the track's start; le < 0: the track's end
    } rows[] = {
        {"2,6", nullptr, 1, 2, 6, 2},
        {"2,6", "4", 1, 2, 6, 4},
        {"10,5", nullptr, 0, 0, 0, 0},
        {"2,100", nullptr, 1, 2, -1, 2},
        {"-5,6", "-5", 1, 0, 6, 0},
        {"2", nullptr, 1, 32.847, -1, 32.847},
        {"inf,5", nullptr, 1, 32.847, -1, 32.847},
        {"nan,nan", nullptr, 1, 32.847, -1, 32.847},
        {"2,6", "inf", 1, 2, 6, 2},
        {"2,6", "nan", 1, 2, 6, 2},
        {"1e300,1e300", nullptr, 0, 0, 0, 0},
        {"1e300,2", nullptr, 0, 0, 0, 0},
        {"2,1e300", "1e300", 1, 2, -1, -1},
    };
    for (const row &r : rows) {
        // Without the reset and the stop, a row that expects no music would find the loop of the
        // row before still playing.
        title_music_reset_for_test();
        cdda_stop();
        std::vector<std::string> a = {std::string("--menu-loop=") + r.loop};
        if (r.from) a.push_back(std::string("--menu-music-at=") + r.from);
        args(a);
        port_title_music(0);
        u32 ls = 0, le = 0, start = 0;
        const std::string what = std::string(r.loop) + " " + (r.from ? r.from : "-");
        ASSERT_EQ(title_music_mode_for_test(&ls, &le, &start), r.mode) << what;
        // The bounds of a row without a loop are only fillers, so they are not compared.
        if (r.mode == 0) {
            EXPECT_NE(status().status, CDDA_PLAY) << what;
            continue;
        }
        EXPECT_EQ(ls, at(r.ls)) << what;
        EXPECT_EQ(le, r.le < 0 ? track_end() : at(r.le)) << what;
        EXPECT_EQ(start, r.start < 0 ? track_end() : at(r.start)) << what;
        expect_loop_playing(ls, le);
    }
}

TEST_F(TitleMusic, LeavingTheSoundTestRestartsAtTheLoopStart) {
    args({"--menu-loop=2,6", "--menu-music-at=4"});
    port_title_music(0);
    // One second from 4 s brings the music near 5 s, inside the loop of 2 to 6 s; the check below
    // asks only for more than 4.5 s.
    mix(44100);
    port_title_music(1);
    u32 ls = 0, le = 0, start = 0;
    title_music_mode_for_test(&ls, &le, &start);
    EXPECT_GT(start, at(4.5)); // the position followed while the loop plays
    port_title_music(3);
    // Opening the sound test drops the followed position: the start goes back to the loop's, so
    // the music will not resume near 5 s.
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, &start), 2);
    EXPECT_EQ(start, ls);
    int open = 0;
    sound_test_loaded_for_test(&open);
    EXPECT_EQ(open, 1);
    // Half a second and one block more, after which the player must have stopped.
    mix(22050 + 2048);
    EXPECT_NE(status().status, CDDA_PLAY);
    port_title_music(4);
    sound_test_loaded_for_test(&open);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 1);
    port_title_music(1);
    expect_loop_playing(ls, le);
    // Nothing was mixed since the restart, so the position is still exactly the loop's first
    // sector.
    EXPECT_EQ(status().fad, ls / SPS);
    EXPECT_EQ(s_music, std::vector<std::vector<int>>({{1, 100}, {7, 0}, {7, 0}, {1, 100}}));
}

TEST_F(TitleMusic, AJingleIsLeftToPlayAndTheMusicResumesWhereItWas) {
    args({"--menu-loop=2,30"});
    port_title_music(0);
    mix(3 * 44100);
    port_title_music(1);
    u32 ls = 0, le = 0, kept = 0;
    title_music_mode_for_test(&ls, &le, &kept);
    EXPECT_GT(kept, at(4.9));
    // Takes the player away from the music, as a jingle started by the game would.
    cdda_play_tracks(3, 3, 0);
    // Five frames of 735 samples are 3675, well within the jingle's 8820, so each pass meets a
    // track that is still playing and must not restart the music over it.
    for (int f = 0; f < 5; f++) {
        port_title_music(1);
        mix(735);
    }
    EXPECT_EQ(status().range_start_fad, disc_track_start_fad(3));
    mix(44100); // the jingle's 0.2 s are over
    EXPECT_NE(status().status, CDDA_PLAY);
    port_title_music(1);
    expect_loop_playing(ls, le);
    EXPECT_EQ(status().fad, kept / SPS);
}

TEST_F(TitleMusic, TheExtendedEditionCarriesTheMusicIntoTheActMap) {
    args({"--menu-loop=2,30"});
    rp_set_game(1);
    port_title_music(0);
    port_title_music(2);
    ASSERT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 3);
    // Emptied so that the counts below hold only what the carry itself sends and waits.
    s_cmds.clear();
    cd_rig::frames().clear();
    EXPECT_EQ(port_title_music_carry(1), 1);
    EXPECT_EQ(cd_rig::frames().size(), 40u);
    EXPECT_EQ(port_title_music_carry(0), 1);
    std::vector<int> totals;
    for (const snd_cmd &c : s_cmds)
        if (c.code == SND_CMD_TOTAL_VOLUME) totals.push_back(c.p[0]);
    // The total volume is set to 0 by both carry calls together twice, yet the CD has to go on
    // playing.
    EXPECT_EQ(totals, std::vector<int>({0, 0}));
    EXPECT_EQ(status().status, CDDA_PLAY);
    // An act loop pass with the act map next leaves it; the map takes it over unrestarted.
    s_map_wanted = 1;
    port_title_music(5);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 3);
    title_music_map(1);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 4);
    // Still only the start from the menu: the map took the music over without a second play call.
    EXPECT_EQ(s_music.size(), 1u);
    title_music_map(0);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s_music.back(), std::vector<int>({7, 0}));
    // Opened again once the fade is over: the map starts the loop itself.
    mix(10290 + 2048);
    title_music_map(1);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(s_music.back(), std::vector<int>({1, 100}));
}

// SetUp's rp_reset_for_test leaves the edition off, so the carry must answer 0 and wait no frames
// at all.
TEST_F(TitleMusic, WithoutTheExtendedEditionTheGameKeepsItsCd) {
    args({"--menu-loop=2,30"});
    port_title_music(0);
    port_title_music(2);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 0);
    cd_rig::frames().clear();
    EXPECT_EQ(port_title_music_carry(1), 0);
    EXPECT_TRUE(cd_rig::frames().empty());
    // A carried piece with no act map to follow stops at the first act-loop pass.
    rp_set_game(1);
    port_title_music(0);
    port_title_music(2);
    // s_map_wanted is still 0 from SetUp; with 1, as in the test before, the same pass keeps the
    // music.
    port_title_music(5);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 0);
    // The menu abandoned: faded out over 10290 samples.
    port_title_music(0);
    port_title_music(6);
    EXPECT_EQ(title_music_mode_for_test(nullptr, nullptr, nullptr), 0);
    // The mode is 0 at once, but the player is checked only after the fade's 10290 samples and one
    // block more.
    mix(10290 + 2048);
    EXPECT_NE(status().status, CDDA_PLAY);
}

} // namespace
