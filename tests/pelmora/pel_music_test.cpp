// The music mapping: the game's CD-music calls, vertical blanks and sound-request words turned
// into the older console's songs and effects, with the CD-audio and audio-source calls recorded
// and the game's variables in a console-memory fixture.
#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_cart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
int g_music;   // what the source says plays
int g_fading;  // a fade that ends in a stop runs
int g_playing; // CD audio plays

void note(const std::string &s) {
    g_calls.push_back(s);
}
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

const pel_music_calls k_rec = {
    [](int f) { note("mute " + num(f)); },
    [](int f, u32 n) { note("fade_mute " + num(f) + " " + num(n)); },
    [] { note("cd_pause"); },
    [] { return g_playing; },
    [](int c) { note("cmd " + num(c)); },
    [](int c) { note("jingle " + num(c)); },
    [] { note("stop"); },
    [](float t, u32 n, int s) { note("fade " + num(t) + " " + num(n) + " " + num(s)); },
    [] { return g_fading; },
    [](int t) { note("seek " + num(t)); },
    [](int on) { note("pause " + num(on)); },
    [](int on) { note("speed " + num(on)); },
    [] { return g_music; },
};

typedef std::vector<std::string> calls;

class PelMusic : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        static const pel_cart_bytes img = pel_cart_image(3);
        ASSERT_TRUE(pel_cart_install(img));
        settings_defaults(&rec);
        rec.pelmora_music = 1;
        rec.pelmora_sfx = 1;
        settings_set_live_for_test(&rec);
        pel_music_reset_for_test();
        pel_music_set_calls_for_test(&k_rec);
        g_calls.clear();
        g_music = g_fading = g_playing = 0;
        gv_wr(GV_level_index, 1);
        settle();
    }
    // A blank that takes the settings as they are, its calls dropped.
    void settle() {
        pel_music_vblank();
        g_calls.clear();
    }
    void TearDown() override {
        pel_music_set_calls_for_test(nullptr);
        pel_music_reset_for_test();
        pel_rom_reset_for_test();
        settings_reset_for_test();
    }
    void music(int on) {
        rec.pelmora_music = on;
        settings_set_live_for_test(&rec);
    }
    void sfx(int on) {
        rec.pelmora_sfx = on;
        settings_set_live_for_test(&rec);
    }
    calls take() {
        calls c = g_calls;
        g_calls.clear();
        return c;
    }
    void vblanks(int n) {
        for (int i = 0; i < n; i++) pel_music_vblank();
    }
    u32 request(int k) { return gt_at(GT_sound_request, static_cast<u32>(k)); }
};

TEST_F(PelMusic, SwitchMidSongRestartsSeeksAndCrossFades) {
    music(0);
    settle();
    pel_port_music(PEL_MUSIC_PLAY, 5); // act 1's first song
    vblanks(2397);                     // 40 s
    take();
    music(1);
    pel_music_vblank();
    EXPECT_EQ(take(),
              (calls{"fade_mute 1 29400", "fade 0 0 0", "cmd 1", "seek 2397", "fade 1 29400 0"}));
    music(0);
    pel_music_vblank();
    EXPECT_EQ(take(), (calls{"fade_mute 0 29400", "fade 0 29400 1"}));
    // Paused, the count stands and the switch pauses the driver too.
    pel_port_music(PEL_MUSIC_PLAY, 6);
    vblanks(10);
    pel_port_music(PEL_MUSIC_PAUSE, 0);
    vblanks(50);
    take();
    music(1);
    pel_music_vblank();
    EXPECT_EQ(take(), (calls{"fade_mute 1 29400", "fade 0 0 0", "cmd 2", "seek 10", "pause 1",
                             "fade 1 29400 0"}));
    // Resumed, released by the mapping.
    pel_port_music(PEL_MUSIC_RESUME, 0);
    EXPECT_EQ(take(), (calls{"pause 0"}));
}

TEST_F(PelMusic, FadeOutStopsTheCountAndNoSongStartsLater) {
    music(0);
    settle();
    pel_port_music(PEL_MUSIC_PLAY, 5);
    vblanks(30);
    pel_port_music(PEL_MUSIC_FADE_OUT, 0);
    vblanks(30);
    take();
    music(1);
    pel_music_vblank();
    EXPECT_EQ(take(), (calls{"fade_mute 1 29400", "fade 0 0 0", "fade 1 29400 0"}));
    // With the music on, a fade-out becomes the driver's fade, a stop its stop.
    pel_port_music(PEL_MUSIC_PLAY, 5);
    take();
    pel_port_music(PEL_MUSIC_FADE_OUT, 0);
    pel_port_music(PEL_MUSIC_STOP, 0);
    EXPECT_EQ(take(), (calls{"cmd 225", "cmd 226"}));
}

TEST_F(PelMusic, TracksBecomeSongs) {
    struct row {
        int act, type, track;
        calls want;
    };
    const row rows[] = {
        {3, PEL_MUSIC_PLAY, 4, {"cmd 19"}}, // act 3's own song is 19
        {1, PEL_MUSIC_PLAY, 4, {"cmd 18"}}, // act 1's is neither 18 nor 19
        {1, PEL_MUSIC_PLAY, 5, {"cmd 1"}},
        {1, PEL_MUSIC_PLAY, 18, {"cmd 13"}},
        {1, PEL_MUSIC_PLAY, 2, {"cmd 226", "jingle 184"}}, // the title's, as a jingle
        {1, PEL_MUSIC_PLAY, 100, {"cmd 28"}},
        {1, PEL_MUSIC_PLAY, 77, {"cmd 226"}}, // unknown: song 0 stops the sound
        {1, PEL_MUSIC_JINGLE, 22, {"cmd 27"}},
        {1, PEL_MUSIC_JINGLE, 24, {"cmd 15"}},
        {1, PEL_MUSIC_JINGLE, 23, {}},
        {1, PEL_MUSIC_JINGLE, 0, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "act " << r.act << " type " << r.type << " track " << r.track);
        pel_music_reset_for_test();
        gv_wr(GV_level_index, static_cast<u16>(r.act));
        pel_port_music(r.type, r.track);
        calls got;
        for (const std::string &c : take())
            if (c.rfind("cmd", 0) == 0 || c.rfind("jingle", 0) == 0) got.push_back(c);
        EXPECT_EQ(got, r.want);
    }
    EXPECT_EQ(pel_music_piece(1), 2);
    EXPECT_EQ(pel_music_piece(184), 0);
    EXPECT_EQ(pel_music_piece(40), 1);
    EXPECT_EQ(pel_music_piece(15), -1);
    EXPECT_EQ(pel_music_piece(20), -1);
}

TEST_F(PelMusic, RestartKeepsTheSameSongAndWaitsForTheJingle) {
    pel_port_music(PEL_MUSIC_PLAY, 5);
    take();
    pel_port_music(PEL_MUSIC_PLAY_NEW, 5);
    EXPECT_EQ(take(), calls{});
    // While the extra-life jingle plays the new song waits for the first blank after it.
    g_music = 25;
    pel_port_music(PEL_MUSIC_PLAY_NEW, 6);
    EXPECT_EQ(take(), calls{});
    vblanks(3);
    EXPECT_EQ(take(), calls{});
    g_music = 1;
    pel_music_vblank();
    EXPECT_EQ(take(), calls{"cmd 2"});
    pel_music_vblank();
    EXPECT_EQ(take(), calls{});
}

TEST_F(PelMusic, PieceChangeMutesOrUnmutesAtOnce) {
    rec.music[3] = 2; // fern_hollow_2 in the Korvix version
    settings_set_live_for_test(&rec);
    pel_port_music(PEL_MUSIC_PLAY, 5);
    EXPECT_EQ(take(), (calls{"cmd 1"}));
    pel_port_music(PEL_MUSIC_PLAY, 6);
    EXPECT_EQ(take(), (calls{"mute 0", "stop"}));
    // A fade-out running when the piece turns Korvix is let finish.
    pel_port_music(PEL_MUSIC_PLAY, 5);
    take();
    g_fading = 1;
    pel_port_music(PEL_MUSIC_PLAY, 6);
    EXPECT_EQ(take(), (calls{"mute 0"}));
}

TEST_F(PelMusic, TallyTicksEveryThirdStepAndChimesOnce) {
    const u32 wait = gt_at(GT_results_tally, 7);
    mem_w32(wait, 0);
    for (int i = 0; i < 7; i++) pel_port_music(PEL_MUSIC_TALLY_TICK, 0);
    mem_w32(wait, 0xFFFFFFFFu);
    pel_port_music(PEL_MUSIC_TALLY_TICK, 0);
    mem_w32(wait, 5);
    pel_port_music(PEL_MUSIC_TALLY_TICK, 0);
    EXPECT_EQ(take(), (calls{"cmd 52", "cmd 52", "cmd 176"}));
    sfx(0);
    mem_w32(wait, 0);
    for (int i = 0; i < 6; i++) pel_port_music(PEL_MUSIC_TALLY_TICK, 0);
    EXPECT_EQ(take(), calls{"cmd 228"}); // the switch itself stops the effect tracks
}

TEST_F(PelMusic, SoundRequestWords) {
    struct row {
        int music, sfx;
        u16 first, second; // 0x06098080, 0x0609807E
        calls want;
        u16 left_first, left_second;
    };
    const row rows[] = {
        {1, 1, 64, 0, {"cmd 25"}, 0, 0},
        {0, 1, 64, 0, {}, 64, 0},
        {1, 1, 61, 60, {"cmd 61", "cmd 60"}, 0, 0}, // 0x06098080 first
        {1, 0, 61, 60, {}, 61, 60},
        {1, 1, 7, 230, {"cmd 230"}, 0, 0}, // a song request is dropped
        {0, 1, 7, 230, {}, 7, 230},
        {1, 1, 0xFFFF, 0, {"cmd 255"}, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << " " << r.second);
        pel_music_reset_for_test();
        music(r.music);
        sfx(r.sfx);
        pel_port_music(PEL_MUSIC_PLAY, 5);
        pel_music_vblank();
        take();
        mem_w16(request(1), r.first);
        mem_w16(request(0), r.second);
        pel_music_vblank();
        EXPECT_EQ(take(), r.want);
        EXPECT_EQ(mem_r16(request(1)), r.left_first);
        EXPECT_EQ(mem_r16(request(0)), r.left_second);
    }
}

TEST_F(PelMusic, VerticalBlankHoldKeepsRequestsAndThePendingSong) {
    pel_port_music(PEL_MUSIC_PLAY, 5);
    g_music = 25;
    pel_port_music(PEL_MUSIC_PLAY_NEW, 7);
    take();
    g_music = 0;
    gv_wr(GV_vblank_hold, 1);
    mem_w16(request(1), 64);
    vblanks(20);
    EXPECT_EQ(take(), calls{});
    EXPECT_EQ(mem_r16(request(1)), 64);
    gv_wr(GV_vblank_hold, 0);
    pel_music_vblank();
    EXPECT_EQ(take(), (calls{"cmd 4", "cmd 25"}));
    // The count ran under the hold: a switch seeks by it.
    music(0);
    pel_music_vblank();
    take();
    music(1);
    pel_music_vblank();
    EXPECT_EQ(take(),
              (calls{"fade_mute 1 29400", "fade 0 0 0", "cmd 4", "seek 22", "fade 1 29400 0"}));
}

TEST_F(PelMusic, SpeedShoesSpeedTheActSongUp) {
    const u32 shoes = gt_at(GT_player_rec, 0) + PLAYER_REC_SPEED_SHOES;
    pel_port_music(PEL_MUSIC_PLAY, 5);
    take();
    g_music = 1;
    mem_w16(shoes, 300);
    pel_music_vblank();
    pel_music_vblank();
    EXPECT_EQ(take(), calls{"speed 1"});
    g_music = 27; // invincibility too
    pel_music_vblank();
    EXPECT_EQ(take(), calls{});
    g_music = 2; // not the act's song
    pel_music_vblank();
    EXPECT_EQ(take(), calls{"speed 0"});
    g_music = 1;
    pel_music_vblank();
    mem_w16(shoes, 0);
    pel_music_vblank();
    EXPECT_EQ(take(), (calls{"speed 1", "speed 0"}));
}

TEST_F(PelMusic, GoalJingle) {
    struct row {
        int goal_piece;       // override of piece 19: 1 Pelmora, 2 Korvix
        int start_piece_goal; // the goal's piece set before
        int part, life, met, cd;
        int result;
        calls want;
    };
    const row rows[] = {
        {1, 0, 1, 0, 1, 1, 3, {}},
        {2, 0, 1, 0, 1, 1, 0, {"stop", "cd_pause", "mute 0", "stop"}},
        {1, 0, 1, 1, 0, 0, 1, {"stop"}},
        {1, 0, 2, 1, 1, 0, 1, {"cmd 25"}},
        {1, 0, 2, 0, 1, 0, 1, {"cmd 26"}},
        {2, 1, 2, 0, 1, 1, 0, {}},
        {2, 0, 2, 0, 1, 1, 0, {"stop", "cd_pause", "mute 0", "stop"}},
        {1, 0, 3, 0, 1, 0, 1, {}},
        {2, 0, 3, 0, 1, 0, 0, {}},
    };
    // The older console's stage pauses its CD track through the mapping; the Korvix stage's
    // hook gets the same answers and calls but touches neither CD audio's pause nor its mute:
    // that stage pauses it itself when the answer's bit 1 is clear.
    struct form {
        const char *name;
        int (*goal)(int part, int life, int met);
        bool pauses_cd;
    };
    const form forms[] = {{"the older stage's", pel_music_goal_pause_cd, true},
                          {"the Korvix stage's hook", pel_music_goal, false}};
    for (const form &f : forms)
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message()
                         << f.name << " part " << r.part << " override " << r.goal_piece);
            pel_music_reset_for_test();
            rec.music[19] = r.goal_piece;
            settings_set_live_for_test(&rec);
            pel_port_music(PEL_MUSIC_PLAY, 19); // the special stage's song, piece 18, Pelmora
            if (r.start_piece_goal) f.goal(1, 0, 0);
            take();
            g_playing = r.cd;
            EXPECT_EQ(f.goal(r.part, r.life, r.met), r.result);
            calls want;
            for (const std::string &c : r.want)
                if (f.pauses_cd || (c != "cd_pause" && c.rfind("mute", 0) != 0)) want.push_back(c);
            EXPECT_EQ(take(), want);
        }
}

// The Korvix stage's hook after the older console's stage music: CD audio, playing muted under
// it, keeps its mute through the goal (the stage pauses it next); the next piece change, here
// to a Korvix piece, applies the mute in full.
TEST_F(PelMusic, GoalHookLeavesTheMuteToTheNextPiece) {
    rec.music[19] = 2; // the goal's jingle: Korvix
    rec.music[2] = 2;  // act 1's first song: Korvix
    settings_set_live_for_test(&rec);
    pel_port_music(PEL_MUSIC_PLAY, 19); // the stage's song, piece 18, Pelmora: CD muted
    take();
    g_playing = 1;
    EXPECT_EQ(pel_music_goal(1, 0, 1), 0);
    EXPECT_EQ(take(), (calls{"stop", "stop"}));
    pel_port_music(PEL_MUSIC_PLAY, 5);
    const calls after = take();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "mute 0");
}

// Without a cartridge image the goal's calls keep their bookkeeping only: the Korvix stage's
// hook answers that the Korvix jingle plays and leaves the playing CD track alone.
TEST_F(PelMusic, GoalHookWithoutCartridgeLeavesCdAlone) {
    pel_rom_reset_for_test();
    pel_music_reset_for_test();
    pel_port_music(PEL_MUSIC_PLAY, 19);
    take();
    g_playing = 1;
    for (int part = 1; part <= 3; part++) {
        SCOPED_TRACE(testing::Message() << "part " << part);
        EXPECT_EQ(pel_music_goal(part, 0, 1), 0);
        for (const std::string &c : take()) EXPECT_NE(c, "cd_pause");
    }
}

TEST_F(PelMusic, HoldFreezesCallsAndSettings) {
    pel_port_music(PEL_MUSIC_PLAY, 5);
    take();
    pel_music_hold(1);
    music(0);
    pel_port_music(PEL_MUSIC_PLAY, 6);
    pel_music_vblank();
    EXPECT_EQ(take(), calls{});
    // Released: the choice is taken as it is, the next piece change applies it in full.
    pel_music_hold(0);
    pel_music_vblank();
    EXPECT_EQ(take(), calls{});
    pel_port_music(PEL_MUSIC_PLAY, 6);
    EXPECT_EQ(take(), (calls{"mute 0", "stop"}));
}

TEST_F(PelMusic, BootVoiceNeedsTheEffects) {
    pel_port_music(PEL_MUSIC_STOP_EFFECTS, 0);
    EXPECT_EQ(take(), calls{"cmd 255"});
    sfx(0);
    pel_port_music(PEL_MUSIC_STOP_EFFECTS, 0);
    EXPECT_EQ(take(), calls{"cmd 228"});
}

} // namespace
