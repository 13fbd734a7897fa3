// A sound command played in whichever version is chosen: the older console's driver queue, the
// Korvix sound driver's sequences from the game's effect table, and on a disc of tone tracks
// the CD-audio fallbacks; and a track the game plays heard through mixer slot 3 as the older
// console's song with the CD track muted under it.
#include "disc/cdda.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/audio.h"
#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/mem.h"
#include "sound/sound.h"
#include "tests/pelmora/pel_sound_kit.h"
#include "tests/support/disc_suite.h"
#include "tests/support/subprocess.h"
#include "tests/support/wav_sox.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seqs;

void tap(const snd_cmd *c) {
    if (c->code != SND_CMD_START_SEQ) return;
    g_seqs.push_back(std::to_string(c->p[0]) + " " + std::to_string(c->p[1]) + " " +
                     std::to_string(c->p[2]) + " " + std::to_string(c->p[3]));
}

class PelDispatch : public PelSoundTest {
  public:
    void SetUp() override {
        PelSoundTest::SetUp();
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        sound_reset_for_test();
        sound_set_command_tap_for_test(tap);
        pel_dispatch_reset_for_test();
        pel_music_reset_for_test();
        g_seqs.clear();
        // The game's effect table: command c plays bank c % 8, song c.
        for (u32 c = 0; c < 256; c++) {
            mem_w8(gt_at(GT_sound_request_table, c), static_cast<u8>(c % 8));
            mem_w8(gt_at(GT_sound_request_table, c) + 1, static_cast<u8>(c));
        }
        mem_w8(gt_at(GT_sound_request_table, 101), 9); // no Korvix sound
    }
    void TearDown() override {
        sound_set_command_tap_for_test(nullptr);
        sound_reset_for_test();
        pel_music_reset_for_test();
        PelSoundTest::TearDown();
    }
};

TEST_F(PelDispatch, EachCommandGoesToTheChosenVersion) {
    struct row {
        int image, music, sfx, override_piece; // override of the current piece (fern_hollow_1)
        int cmd;
        int queued;                    // commands in the older console's queue afterwards
        std::vector<std::string> seqs; // Korvix sequences started
    };
    const row rows[] = {
        {1, 1, 1, 0, 0, 0, {}},
        {1, 1, 1, 0, 100, 1, {}},
        {1, 1, 0, 0, 100, 0, {"0 4 100 0"}},
        {0, 1, 1, 0, 100, 0, {"0 4 100 0"}},
        {1, 1, 0, 0, 101, 0, {}}, // bank 9: nothing, the player does not advance
        {1, 1, 1, 0, 228, 1, {}},
        {1, 1, 0, 0, 228, 0, {}},
        {1, 1, 1, 0, 254, 1, {}},
        {1, 1, 1, 0, 255, 1, {}},
        {0, 1, 1, 0, 255, 0, {}},
        {1, 1, 1, 0, 224, 1, {}}, // a control, the Pelmora music playing
        {1, 1, 1, 2, 224, 0, {}}, // the piece plays the Korvix music: nothing
        {1, 0, 1, 1, 229, 1, {}}, // the override decides over the setting
        {1, 0, 1, 0, 226, 1, {}}, // Korvix music: the driver's effects stop too
        {1, 0, 0, 0, 226, 0, {}},
        {0, 1, 1, 0, 224, 0, {}},
        {0, 1, 1, 0, 228, 0, {}},
        {0, 1, 1, 0, 254, 0, {}},
        {0, 1, 1, 0, 226, 0, {}},
        {0, 1, 1, 0, 5, 0, {}},
        {0, 1, 1, 0, 101, 0, {}},
        {1, 1, 1, 0, 0x105, 1, {}}, // only the low byte counts: song 5
        {1, 0, 1, 0, 7, 0, {}},     // a song not in the Pelmora version
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "image " << r.image << " music " << r.music << " sfx "
                                        << r.sfx << " cmd " << r.cmd);
        pel_audio_reset();
        pel_music_reset_for_test();
        pel_dispatch_reset_for_test();
        g_seqs.clear();
        set.rec.pelmora_music = r.music;
        set.rec.pelmora_sfx = r.sfx;
        set.rec.music[2] = r.override_piece;
        set.apply();
        pel_music_play(1); // the current piece: fern_hollow_1
        pel_audio_reset();
        if (!r.image) pel_rom_reset_for_test();
        pel_sound(r.cmd);
        EXPECT_EQ(probe().fifo_n, r.queued);
        EXPECT_EQ(g_seqs, r.seqs);
        if (!r.image) {
            ASSERT_TRUE(musq_asm_install(&kit));
        }
    }
}

TEST_F(PelDispatch, EffectsTakeSevenPlayersInTurn) {
    set.rec.pelmora_sfx = 0;
    set.apply();
    for (int c : {60, 61, 101, 62, 63, 64, 65, 66, 101, 67}) pel_sound(c);
    EXPECT_EQ(g_seqs, (std::vector<std::string>{"0 4 60 0", "1 5 61 0", "2 6 62 0", "3 7 63 0",
                                                "4 0 64 0", "5 1 65 0", "6 2 66 0", "0 3 67 0"}));
}

// A disc of 19 tone tracks (2 to 20), made once: track 19 is 1 s of 880 Hz, track 13 (song 9's)
// 3 s of 1,000 Hz, the others short tones.
disc_suite &tone_disc() {
    static disc_suite d;
    return d;
}

class PelDispatchDisc : public PelDispatch {
  public:
    static void SetUpTestSuite() {
        std::vector<std::string> args;
        for (int t = 2; t <= 20; t++) {
            args.push_back("--tone");
            args.push_back(t == 19 ? "1:880" : t == 13 ? "3:1000" : "0.2:330");
        }
        tone_disc().make({{"A.BIN", "a"}}, args);
    }
    static void TearDownTestSuite() { tone_disc().clear(); }
    void SetUp() override {
        DISC_SUITE_SETUP(tone_disc());
        PelDispatch::SetUp();
        audio_reset_for_test();
        cdda_reset_for_test();
        cdda_set_manual_clock(1);
        cdda_attach(g_disc_img);
        cdda_set_level(7, 7);
        pel_audio_forget_for_test();
        pel_audio_init(); // back into slot 3 after the reset of the mixer
    }
    void TearDown() override {
        cdda_reset_for_test();
        audio_reset_for_test();
        PelDispatch::TearDown();
    }
    cdda_status cd() {
        cdda_status st;
        cdda_get_status(&st);
        return st;
    }
    // frames frames of the whole mixer.
    std::vector<s32> mix(u32 frames) {
        std::vector<s16> pcm(2 * static_cast<size_t>(frames));
        audio_callback(nullptr, reinterpret_cast<u8 *>(pcm.data()), static_cast<int>(frames * 4));
        return std::vector<s32>(pcm.begin(), pcm.end());
    }
};

TEST_F(PelDispatchDisc, CdFallbacks) {
    ASSERT_GE(disc_track_count(), 19);
    set.rec.music[18] = 2; // special_stage in the Korvix version
    set.apply();
    pel_sound(16);
    cdda_status st = cd();
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(st.track, 19);
    EXPECT_EQ(st.repeat_count, 15);
    EXPECT_EQ(probe().fifo_n, 0);
    // The Korvix music plays: 225 fades CD audio out over a second, 226 stops it.
    pel_sound(225);
    mix(AUDIO_RATE / 2);
    EXPECT_EQ(cd().status, CDDA_PLAY);
    mix(AUDIO_RATE / 2 + 1000);
    EXPECT_EQ(cd().status, CDDA_PAUSE);
    pel_sound(16);
    EXPECT_EQ(cd().status, CDDA_PLAY);
    pel_sound(226);
    EXPECT_EQ(cd().status, CDDA_STANDBY);
    // In the Pelmora version song 16 goes to the driver and CD audio is left alone.
    set.rec.music[18] = 1;
    set.apply();
    pel_sound(16);
    EXPECT_EQ(cd().status, CDDA_STANDBY);
    EXPECT_EQ(probe().fifo_n, 1);
}

// The game plays CD track 13 after telling the mapping: slot 3 plays song 9 (a PSG tone) and
// the CD track's 1,000 Hz is muted under it; sox finds the song's pitch in the mix.
TEST_F(PelDispatchDisc, TrackPlaysAsTheSongWithTheCdMuted) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    set.rec.pelmora_audio_filter = 0;
    set.apply();
    pel_music_vblank();
    pel_port_music(PEL_MUSIC_PLAY, 13);
    cdda_play_tracks(13, 13, 15);
    mix(PEL_MUSIC_XFADE + 1000); // past the first switch's cross-fade
    std::vector<s32> v = mix(AUDIO_RATE);
    EXPECT_EQ(cd().status, CDDA_PLAY);
    const pel_psg *psg = pel_audio_driver_for_test()->psg;
    ASSERT_LT(psg->att[0], 15);
    const double hz = 3579545.0 / (32.0 * psg->period[0]);
    ASSERT_GT(std::fabs(hz - 1000.0), 100.0);
    scratch_dir dir("pel_dispatch");
    std::string wav = dir / "mix.wav";
    ASSERT_TRUE(test_wav_write(wav, v, 2, AUDIO_RATE));
    std::string out =
        test_sox(wav + " -n remix 1 sinc -" + std::to_string(int(hz * 1.5)) + " stat");
    EXPECT_NEAR(test_sox_value(out, "Rough   frequency:"), hz, hz * 0.01) << out;
    // With the music switched to the Korvix version the CD track is heard again.
    set.rec.pelmora_music = 0;
    set.apply();
    pel_music_vblank();
    mix(AUDIO_RATE); // the cross-fade
    std::string wav2 = dir / "cd.wav";
    ASSERT_TRUE(test_wav_write(wav2, mix(AUDIO_RATE / 2), 2, AUDIO_RATE));
    out = test_sox(wav2 + " -n remix 1 stat");
    EXPECT_NEAR(test_sox_value(out, "Rough   frequency:"), 1000.0, 10.0) << out;
}

} // namespace
