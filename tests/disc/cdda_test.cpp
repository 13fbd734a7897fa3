// The CD-audio player: play ranges, repeats, loops, fades, the mute ramp, the clock, data reads
// and status, on a hand-made track table (silent) and on discs made by mkdisc with sox tracks.
#include "disc/cdda.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/audio.h"
#include "host/settings.h"
#include "tests/support/busy_audio.h"
#include "tests/support/disc_suite.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Drives the player through its control calls, pulls sound out of it with mix() or wav_tick(), and
// compares status snapshots and samples with numbers worked out by hand. The table tests run on
// s_img and check only positions and states. The disc tests share one built image, s_disc, and
// check the samples too. Both fixtures reset settings, mixer and player, choose the manual clock
// and then attach, so a test starts paused with a known clock. The last test leaves that scheme
// and lets a real device mix against real time.
u64 s_now = 1000000;
u64 fake_now(void) {
    return s_now;
}

// A track table without an image file: data track 1 at 150-999, audio track 2 with a pregap
// from 1,000 (index 1 at 1,150) to the lead-out at 5,000. Its sectors read as silence.
disc_image s_img;

// Rebuilt before each attach, since s_img is shared by the tests that use it. The tracks touch:
// track 1 ends at 1,000 where the pregap of track 2 begins, so no sector up to the lead-out
// belongs to no track.
void make_table(void) {
    std::memset(&s_img, 0, sizeof s_img);
    s_img.chd = -1;
    disc_track &t1 = s_img.tracks[1];
    t1.present = 1;
    t1.kind = DISC_KIND_MODE1;
    t1.control = 0x41;
    t1.begin_fad = 150;
    t1.start_fad = t1.index[1] = 150;
    t1.end_fad = 1000;
    disc_track &t2 = s_img.tracks[2];
    t2.present = 2;
    t2.kind = DISC_KIND_AUDIO;
    t2.control = 0x01;
    t2.begin_fad = t2.index[0] = 1000;
    t2.start_fad = t2.index[1] = 1150;
    t2.end_fad = 5000;
    s_img.first_track = 1;
    s_img.last_track = 2;
    s_img.leadout_fad = 5000;
    s_img.data_fad = 150;
}

cdda_status status(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st;
}

// The pickup as one count of sample frames, 588 to a sector. The rest position, sector 1,159 with
// frame 588, gives the same number as sector 1,160 with frame 0, so tests that care which one it
// is check fad and frame apart.
u64 pos(const cdda_status &st) {
    return u64(st.fad) * 588 + u32(st.frame);
}

// Mixes n frames through the player's source; the accumulator it filled.
std::vector<s32> mix(u32 n) {
    // Starts from zeros, so what comes back is the player's sound alone, left and right
    // interleaved: frame i is at 2 * i and 2 * i + 1.
    std::vector<s32> acc(size_t(n) * 2, 0);
    u32 done = 0;
    while (done < n) {
        u32 k = n - done < 1000 ? n - done : 1000; // blocks that do not line up with sectors
        cdda_mix(acc.data() + size_t(done) * 2, k, nullptr);
        done += k;
    }
    return acc;
}

// s_now is static and earlier tests move it on, so it goes back to its first value before the
// player is given the fake clock.
void reset_player(void) {
    settings_reset_for_test();
    audio_reset_for_test();
    cdda_reset_for_test();
    s_now = 1000000;
    cdda_set_clock_for_test(fake_now);
}

class CddaTable : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_player();
        make_table();
        // With the manual clock the position depends on mixed frames alone, so the tests can
        // expect exact positions.
        cdda_set_manual_clock(1);
        cdda_attach(&s_img);
    }
    void TearDown() override {
        cdda_detach();
        cdda_set_clock_for_test(nullptr);
    }
};

TEST(CddaAttach, StatusBeforeAttachAfterAttachAndAfterDetach) {
    reset_player();
    make_table();
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_NONE);
    EXPECT_EQ(st.fad, 0xFFFFFFu);
    EXPECT_EQ(st.track, 0xFF);
    EXPECT_EQ(st.flags, 0xFF);
    cdda_detach(); // a player that never had a disc stays at 0
    EXPECT_EQ(status().status, CDDA_NONE);

    // Attaching leaves the pickup paused at the start of the data track, with the whole disc, 150
    // to 5,000, as the range.
    cdda_attach(&s_img);
    st = status();
    EXPECT_EQ(st.status, CDDA_PAUSE);
    EXPECT_EQ(st.fad, 150u);
    EXPECT_EQ(st.track, 1);
    EXPECT_EQ(st.index, 1);
    EXPECT_EQ(st.control, 0x41);
    EXPECT_EQ(st.flags, 0x80);
    EXPECT_EQ(st.range_start_fad, 150u);
    EXPECT_EQ(st.range_end_fad, 5000u);

    // Detaching a disc ends in standby, not in the CDDA_NONE of a player that never had one; the
    // position fields read as all ones in both.
    cdda_detach();
    st = status();
    EXPECT_EQ(st.status, CDDA_STANDBY);
    EXPECT_EQ(st.fad, 0xFFFFFFu);
    EXPECT_EQ(st.index, 0xFF);
    EXPECT_EQ(st.control, 0xFF);
    cdda_set_clock_for_test(nullptr);
}

// Repeats count the passes after the first: 2 repeats of 10 sectors are 3 passes of 5,880 frames,
// 17,640 in all.
TEST_F(CddaTable, RangePlaysThreeTimesAndRestsAtItsLastSector) {
    cdda_play(1150, 1160, 2, 0);
    EXPECT_EQ(status().status, CDDA_PLAY);
    const u32 once = 10 * 588;
    // At exactly the end of a pass the pickup is already back at the start and the repeat is
    // counted; it does not wait for the next mix.
    mix(once);
    cdda_status st = status();
    EXPECT_EQ(st.repeats_done, 1);
    EXPECT_EQ(pos(st), 1150u * 588);
    // One frame short of the third pass's end, so the single frame mixed next must be the one that
    // pauses.
    mix(2 * once - 1);
    st = status();
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(st.repeats_done, 2);
    mix(1);
    st = status();
    EXPECT_EQ(st.status, CDDA_PAUSE);
    // The pickup rests at the end of the last sector inside the range, not at frame 0 of sector
    // 1,160, which is outside it.
    EXPECT_EQ(st.fad, 1159u);
    EXPECT_EQ(st.frame, 588);
    EXPECT_EQ(st.repeats_done, 2);
    EXPECT_EQ(st.flags, 2); // audio track, two repeats
    mix(5000);
    EXPECT_EQ(pos(status()), 1159u * 588 + 588);

    // Resuming at the rest position plays nothing and pauses again at once.
    cdda_resume();
    EXPECT_EQ(status().status, CDDA_PLAY);
    mix(1);
    EXPECT_EQ(status().status, CDDA_PAUSE);
}

TEST_F(CddaTable, PlayKeepsThePickupInsideTheRangeOnlyWhenAsked) {
    cdda_play(1150, 1300, 0, 0);
    // 20 sectors and 7 frames: the pickup is at sector 1,170, frame 7. That is inside 1150-1400
    // but before 1,200, which the two plays below rely on.
    mix(588 * 20 + 7);
    u64 at = pos(status());
    cdda_pause();
    cdda_play(1150, 1400, 0, 1); // keep: the pickup lies inside the new range
    EXPECT_EQ(pos(status()), at);
    cdda_play(1200, 1400, 0, 1); // keep, but the pickup is now outside: range start
    EXPECT_EQ(pos(status()), 1200u * 588);
    // A bound of -1 keeps the one already set.
    cdda_play(-1, -1, 3, 0); // nothing new but the repeat count
    cdda_status st = status();
    EXPECT_EQ(st.repeat_count, 3);
    EXPECT_EQ(st.range_start_fad, 1200u);
    EXPECT_EQ(pos(st), 1200u * 588);
    cdda_play(1200, 1200, 0, 0); // an empty range does not play
    EXPECT_EQ(status().status, CDDA_PAUSE);
    // The repeat count is limited to 15.
    cdda_play(-1, -1, 99, 0);
    EXPECT_EQ(status().repeat_count, 15);
}

TEST_F(CddaTable, LoopStartsAtItsStartAndWrapsWithoutAGap) {
    // The arguments are the first position, the loop's start and end, and the fade-in length, all
    // in sample frames. A first position of 300,000 is outside the loop, so play begins at the
    // loop's start.
    cdda_play_loop(300000, 100000, 200000, 44100);
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(pos(st), 100000u);
    EXPECT_EQ(st.repeat_count, 15);
    // Status gives the range in whole sectors, rounded down to 170 and 340, while the loop itself
    // wraps at the exact frame.
    EXPECT_EQ(st.range_start_fad, 100000u / 588);
    EXPECT_EQ(st.range_end_fad, 200000u / 588);
    // The loop is 100,000 frames long, so this is one full pass and lands on the start again.
    mix(100000);
    EXPECT_EQ(pos(status()), 100000u);
    mix(10);
    EXPECT_EQ(pos(status()), 100010u);
    EXPECT_EQ(status().repeats_done, 1);
    // Three more passes from 100,010 end on the same frame, with the repeats going from 1 to 4.
    mix(3 * 100000);
    EXPECT_EQ(status().repeats_done, 4);
    EXPECT_EQ(status().status, CDDA_PLAY);

    cdda_play_loop(150000, 120000, 120000, 0); // empty loop: nothing changes
    EXPECT_EQ(pos(status()), 100010u);
}

TEST_F(CddaTable, DataReadsPauseTrackPlayButNotALoop) {
    // The first position is inside the loop here, and the 500 frames mixed count on from it to
    // 100,500.
    cdda_play_loop(100000, 100000, 200000, 0);
    mix(500);
    cdda_data_read(2000, 4);
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(st.range_start_fad, 100000u / 588);
    EXPECT_EQ(pos(st), 100500u);

    // Track play gives way to the read: the range becomes the 4 sectors read, the repeats are
    // dropped, and the pickup rests at the end of the last one, 2,003.
    cdda_play(1150, 5000, 15, 0);
    mix(700);
    cdda_data_read(2000, 4);
    st = status();
    EXPECT_EQ(st.status, CDDA_PAUSE);
    EXPECT_EQ(st.range_start_fad, 2000u);
    EXPECT_EQ(st.range_end_fad, 2004u);
    EXPECT_EQ(st.repeat_count, 0);
    EXPECT_EQ(st.fad, 2003u);
    EXPECT_EQ(st.frame, 588);
    // Nothing is left of the range after a read, so resuming does not play on into the sectors
    // behind it.
    cdda_resume();
    mix(100);
    EXPECT_EQ(status().status, CDDA_PAUSE);
    EXPECT_EQ(status().fad, 2003u);

    cdda_data_read(3000, 0); // a read of nothing still moves the pickup one sector
    st = status();
    EXPECT_EQ(st.range_start_fad, 3000u);
    EXPECT_EQ(st.range_end_fad, 3001u);
}

TEST_F(CddaTable, FadeOutPausesAfterItsLengthAndTheNextPlayIsAtFullGain) {
    cdda_play(1150, 5000, 0, 0);
    cdda_fade_out(44100); // step -24,348: the gain reaches 0 at the 44,100th frame
    mix(44099);
    EXPECT_EQ(status().status, CDDA_PLAY);
    mix(1);
    EXPECT_EQ(status().status, CDDA_PAUSE);
    // The pickup stays where the fade ended, so a later resume goes on from there.
    u64 at = pos(status());
    EXPECT_EQ(at, 1150u * 588 + 44100);

    // Had this fade been kept for later, the resumed play would pause after 100 frames and not run
    // the 1,000 mixed below.
    cdda_fade_out(100); // not playing: nothing
    cdda_resume();
    mix(1000);
    EXPECT_EQ(pos(status()), at + 1000);
    // A fade of no length pauses within the call, before another frame is mixed.
    cdda_fade_out(0);
    EXPECT_EQ(status().status, CDDA_PAUSE);
}

TEST_F(CddaTable, FadeOutDuringASilentFadeInStillEnds) {
    // A fade-in over 44,100 frames starts from gain 0. The fade-out has nothing to bring down and
    // must end within the 10 frames mixed, well before its own 1,000.
    cdda_play_loop(1150u * 588, 1150u * 588, 1200u * 588, 44100);
    cdda_fade_out(1000); // the fade gain is 0 here
    mix(10);
    EXPECT_EQ(status().status, CDDA_PAUSE);
}

TEST_F(CddaTable, WallClockMovesPlayWhileTheMixerStalls) {
    cdda_set_manual_clock(0);
    cdda_play(1150, 5000, 0, 0);
    // The clock counts microseconds: 300,000 of them are 0.3 s, or 13,230 frames at 44,100 a
    // second.
    s_now += 300000;
    EXPECT_EQ(pos(status()), 1150u * 588 + 13230);
    EXPECT_EQ(pos(status()), 1150u * 588 + 13230); // the clock moved on with it

    // A mixer that ran lately drives the position alone.
    s_now += 100000;
    mix(50);
    u64 at = pos(status());
    // The last mix is 200 ms old by now and still counts as recent, so the clock adds nothing.
    s_now += 200000;
    EXPECT_EQ(pos(status()), at);

    // The manual clock moves only with mixed sound.
    cdda_set_manual_clock(1);
    cdda_play(1150, 5000, 0, 0);
    s_now += 5000000;
    EXPECT_EQ(pos(status()), 1150u * 588);
    mix(123);
    EXPECT_EQ(pos(status()), 1150u * 588 + 123);
}

TEST_F(CddaTable, StatusNamesTrackIndexAndControlOfThePickup) {
    // One seek target and what status must name there. Past the lead-out the track is 0xAA with
    // the last track's control; before the first track it is track 1, index 0, and the data flag
    // 0x80 is not set although the control is the data track's.
    struct row {
        u32 fad;
        int track, index;
        u8 control, flags;
    } rows[] = {
        {150, 1, 1, 0x41, 0x80},  // data track
        {1000, 2, 0, 0x01, 0x00}, // pregap of track 2
        {1149, 2, 0, 0x01, 0x00},     {1150, 2, 1, 0x01, 0x00},
        {5000, 0xAA, 1, 0x01, 0x00},                           // lead-out
        {90000, 0xAA, 1, 0x01, 0x00}, {100, 1, 0, 0x41, 0x00}, // before the first track
    };
    for (const row &r : rows) {
        cdda_seek(static_cast<s32>(r.fad));
        cdda_status st = status();
        EXPECT_EQ(st.status, CDDA_PAUSE) << r.fad;
        EXPECT_EQ(st.fad, r.fad);
        EXPECT_EQ(st.track, r.track) << r.fad;
        EXPECT_EQ(st.index, r.index) << r.fad;
        EXPECT_EQ(st.control, r.control) << r.fad;
        EXPECT_EQ(st.flags, r.flags) << r.fad;
    }
    // Stopping gives up the position, unlike a pause, so no track is named.
    cdda_stop();
    EXPECT_EQ(status().status, CDDA_STANDBY);
    EXPECT_EQ(status().track, 0xFF);
    cdda_pause(); // from standby: the range start
    EXPECT_EQ(status().status, CDDA_PAUSE);
    EXPECT_EQ(pos(status()), u64(status().range_start_fad) * 588);
}

// ---- discs made by mkdisc ------------------------------------------------------------------

// Track 2: 2 s of varied samples; track 3: 1 s of a constant left 12,000, right -8,000.
constexpr u32 VARIED_FRAMES = 88200;
constexpr u32 DC_FRAMES = 44100;
constexpr s16 DC_L = 12000, DC_R = -8000;

// The fixed seed gives the same samples on each call, so tests call this again for the expected
// values and need not read the WAV back. The high half of x is used because the low bits of such a
// generator repeat after short periods.
std::vector<s16> varied_samples(void) {
    std::vector<s16> s(size_t(VARIED_FRAMES) * 2);
    u32 x = 12345;
    for (size_t i = 0; i < s.size(); i++) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<s16>(x >> 16);
    }
    return s;
}

// Writes a 44-byte header and then the samples, each number byte by byte in little-endian order,
// whatever the host's order is.
void write_wav(const std::string &path, const std::vector<s16> &samples) {
    std::vector<u8> b(44 + samples.size() * 2);
    u32 data = static_cast<u32>(samples.size() * 2);
    auto le32 = [&](size_t at, u32 v) {
        for (int i = 0; i < 4; i++) b[at + i] = static_cast<u8>(v >> (8 * i));
    };
    auto le16 = [&](size_t at, u32 v) {
        b[at] = static_cast<u8>(v);
        b[at + 1] = static_cast<u8>(v >> 8);
    };
    std::memcpy(&b[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 + data - 8.
    le32(4, 36 + data);
    std::memcpy(&b[8], "WAVEfmt ", 8);
    le32(16, 16);
    // Plain PCM, 2 channels; below, 176,400 bytes a second is 44,100 frames of 4 bytes.
    le16(20, 1);
    le16(22, 2);
    le32(24, 44100);
    le32(28, 176400);
    le16(32, 4);
    le16(34, 16);
    std::memcpy(&b[36], "data", 4);
    le32(40, data);
    for (size_t i = 0; i < samples.size(); i++) le16(44 + 2 * i, static_cast<u16>(samples[i]));
    chdt_write_file(path, b);
}

// Built once for all the CddaDisc tests, which must leave the image as they found it.
disc_suite s_disc;

class CddaDisc : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!s_disc.prepare({{"README.TXT", "test disc\n"}})) return;
        std::vector<s16> dc(size_t(DC_FRAMES) * 2);
        for (size_t i = 0; i < dc.size(); i += 2) {
            dc[i] = DC_L;
            dc[i + 1] = DC_R;
        }
        write_wav(s_disc.dir->file("varied.wav"), varied_samples());
        write_wav(s_disc.dir->file("dc.wav"), dc);
        // Track 1 holds the data; the audio files become tracks 2 and 3 in the order given.
        s_disc.build({"--audio", s_disc.dir->file("varied.wav"), "--audio",
                      s_disc.dir->file("dc.wav"), "--pregap", "150"});
    }
    static void TearDownTestSuite() { s_disc.clear(); }
    void SetUp() override {
        DISC_SUITE_SETUP(s_disc);
        reset_player();
        cdda_set_manual_clock(1);
        cdda_attach(g_disc_img); // fresh player state on the open disc
    }
    void TearDown() override { cdda_set_clock_for_test(nullptr); }
};

TEST_F(CddaDisc, TrackPlaysThroughTheMixerIntoTheWavFileSampleForSample) {
    ASSERT_TRUE(disc_track_is_audio(2));
    std::string wav = s_disc.dir->file("out.wav");
    audio_wav_open(wav.c_str());
    cdda_play_tracks(2, 2, 0);
    const int ticks = 130; // a little more than the track's two seconds
    for (int i = 0; i < ticks; i++) wav_tick();
    audio_close();
    EXPECT_EQ(status().status, CDDA_PAUSE);

    std::vector<u8> out;
    ASSERT_TRUE(chdt_read_file(wav, &out));
    // The file must hold more than the whole track, so that the comparison below also covers some
    // of the silence after it.
    ASSERT_GT(out.size(), 44u + size_t(VARIED_FRAMES) * 4);
    std::vector<s16> want = varied_samples();
    size_t frames = (out.size() - 44) / 4;
    size_t bad = 0;
    for (size_t i = 0; i < frames * 2; i++) {
        s16 got = static_cast<s16>(out[44 + 2 * i] | (out[45 + 2 * i] << 8));
        s16 exp = i < want.size() ? want[i] : 0; // then the sector padding and silence
        // Every wrong sample is counted, but only the first five are printed.
        if (got != exp && bad++ < 5) {
            ADD_FAILURE() << "sample " << i << ": " << got << " != " << exp;
        }
    }
    EXPECT_EQ(bad, 0u);
}

TEST_F(CddaDisc, LoopWrapsToItsStartWithTheTrackSamples) {
    std::vector<s16> want = varied_samples();
    u64 base = u64(disc_track_start_fad(2)) * 588;
    u32 a = 1000, b = 5000; // frames into the track
    cdda_play_loop(static_cast<u32>(base + 4000), static_cast<u32>(base + a),
                   static_cast<u32>(base + b), 0);
    // 1,000 frames from 4,000 up to the loop's end at 5,000, then two full passes of 4,000.
    std::vector<s32> got = mix(1000 + 2 * (b - a));
    for (u32 i = 0; i < 1000 + 2 * (b - a); i++) {
        // Frame 999 is track frame 4,999, frame 1,000 wraps to 1,000, and frame 5,000 wraps there
        // again.
        u32 f = i < 1000 ? 4000 + i : a + (i - 1000) % (b - a);
        ASSERT_EQ(got[2 * i], want[2 * f]) << i;
        ASSERT_EQ(got[2 * i + 1], want[2 * f + 1]) << i;
    }
}

// The settings for one run and the left and right samples expected at both its first and its last
// frame.
struct gain_case {
    const char *what;
    int level_l, level_r, pan_l, pan_r, volume;
    u32 total;
    int mute;
    s32 want_l, want_r;
};

TEST_F(CddaDisc, LevelsPansVolumeGainAndMuteScaleTheMusic) {
    // A pan of -15 sends an input to the left alone and 15 to the right alone; at 0 it goes to
    // both at full level, so centred pans add up to 12,000 - 8,000 = 4,000 on each side. At -1 the
    // left input reaches the right 3 dB down, about 8,495, and 8,495 - 8,000 = 495. Music volume
    // works as a square: 5 of 10 is a quarter.
    const gain_case cases[] = {
        {"as attached", 7, 7, -15, 15, 10, 0x10000, 0, DC_L, DC_R},
        {"both pans centred", 7, 7, 0, 0, 10, 0x10000, 0, DC_L + DC_R, DC_L + DC_R},
        {"swapped sides", 7, 7, 15, -15, 10, 0x10000, 0, DC_R, DC_L},
        {"left input 6 dB down", 6, 7, -15, 15, 10, 0x10000, 0, 6014, DC_R},
        {"left input 3 dB down on the right", 7, 7, -1, 15, 10, 0x10000, 0, DC_L, 495},
        {"levels off", 0, 0, -15, 15, 10, 0x10000, 0, 0, 0},
        {"music volume 5 (a quarter)", 7, 7, -15, 15, 5, 0x10000, 0, DC_L / 4, DC_R / 4},
        {"music volume 0", 7, 7, -15, 15, 0, 0x10000, 0, 0, 0},
        {"total gain one half", 7, 7, -15, 15, 10, 0x8000, 0, DC_L / 2, DC_R / 2},
        {"muted", 7, 7, -15, 15, 10, 0x10000, 1, 0, 0},
    };
    for (const gain_case &c : cases) {
        SCOPED_TRACE(c.what);
        cdda_attach(g_disc_img);
        // A copy of the live settings, so that only the music volume differs.
        settings_rec rec = *platform_settings();
        rec.music_volume = c.volume;
        settings_set_live_for_test(&rec);
        cdda_set_level(c.level_l, c.level_r);
        cdda_set_pan(c.pan_l, c.pan_r);
        cdda_set_total_gain(c.total, 0x10000);
        cdda_set_mute(c.mute);
        cdda_play_tracks(3, 3, 0);
        std::vector<s32> got = mix(600);
        EXPECT_EQ(got[0], c.want_l);
        EXPECT_EQ(got[1], c.want_r);
        // Samples 1198 and 1199 are the 600th frame: the gain must hold through the run and across
        // a sector boundary.
        EXPECT_EQ(got[1198], c.want_l);
        EXPECT_EQ(got[1199], c.want_r);
        // Silenced or not, the music runs on.
        EXPECT_EQ(pos(status()), u64(disc_track_start_fad(3)) * 588 + 600);
    }
    cdda_set_mute(0);
    cdda_set_total_gain(0x10000, 0x10000);
}

TEST_F(CddaDisc, MuteRampFallsToSilenceOverItsLength) {
    cdda_play_tracks(3, 3, 0);
    // 65,536 / 100 is cut to 655, so 100 steps leave a gain of 36 and the next one must stop at 0,
    // not go below it.
    cdda_fade_mute(1, 100); // step -655
    std::vector<s32> got = mix(300);
    EXPECT_EQ(got[0], DC_L);
    // The first frame is still at full gain and the step counts from the second: 12,000 * 64,881
    // >> 16 = 11,880.
    EXPECT_EQ(got[2], (DC_L * (65536 - 655)) >> 16);
    EXPECT_EQ(got[200], (DC_L * 36) >> 16); // the 101st frame: gain 36
    EXPECT_EQ(got[202], 0);
    EXPECT_EQ(got[598], 0);
    // Unmuting ramps back up; unmuting at once restores full level.
    cdda_fade_mute(0, 10);
    // Sample 10 is the left of frame 5, halfway up the ramp; sample 38 is frame 19, past its end.
    got = mix(20);
    EXPECT_EQ(got[0], 0);
    EXPECT_GT(got[10], 0);
    EXPECT_EQ(got[38], DC_L);
    // With a length of 0 the mute is complete from the next frame.
    cdda_fade_mute(1, 0);
    EXPECT_EQ(mix(1)[0], 0);
    cdda_set_mute(0);
    EXPECT_EQ(mix(1)[0], DC_L);
}

TEST_F(CddaDisc, LoopFadesInOverItsLength) {
    u32 base = disc_track_start_fad(3) * 588;
    // The loop is as long as the fade, so frame 44,100 is the first of the second pass. Full level
    // there shows that wrapping does not start the fade-in again.
    cdda_play_loop(base, base, base + DC_FRAMES, 44100);
    std::vector<s32> got = mix(44200);
    EXPECT_EQ(got[0], 0);
    s32 prev = 0;
    // One frame in every 441 is enough to see that the gain never falls on its way up.
    for (u32 i = 1; i < 44100; i += 441) {
        EXPECT_GE(got[2 * i], prev) << i;
        prev = got[2 * i];
    }
    // Halfway through, the level must be between 40 and 60 percent; the exact curve is left open.
    EXPECT_LT(got[2 * 22050], DC_L * 6 / 10);
    EXPECT_GT(got[2 * 22050], DC_L * 4 / 10);
    EXPECT_EQ(got[2 * 44100], DC_L);
    EXPECT_EQ(got[2 * 44199 + 1], DC_R);
}

TEST_F(CddaDisc, DataReadDuringPlayStopsTheSound) {
    cdda_play_tracks(2, 2, 0);
    std::vector<s32> got = mix(100);
    EXPECT_NE(got[198], 0);
    cdda_data_read(disc_data_start_fad() + 16, 2);
    // The sectors read are data, and the pickup now rests among them, so a single nonzero sample
    // would mean that they or the old track were still being played.
    got = mix(1000);
    for (s32 v : got) ASSERT_EQ(v, 0);
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_PAUSE);
    EXPECT_EQ(st.track, 1);
    EXPECT_EQ(st.control, 0x41);
    EXPECT_EQ(st.flags, 0x80);
}

TEST_F(CddaDisc, PlayTracksNeedsAStartBeforeTheEnd) {
    // A refused play leaves the player paused as it was after the attach.
    cdda_play_tracks(3, 2, 0); // the last track's end lies before the first's start
    EXPECT_EQ(status().status, CDDA_PAUSE);
    cdda_play_tracks(9, 9, 0); // no such track
    EXPECT_EQ(status().status, CDDA_PAUSE);
    cdda_play_tracks(2, 3, 15);
    cdda_status st = status();
    EXPECT_EQ(st.status, CDDA_PLAY);
    EXPECT_EQ(st.range_start_fad, disc_track_start_fad(2));
    EXPECT_EQ(st.range_end_fad, disc_track_end_fad(3));
    EXPECT_EQ(st.repeat_count, 15);
}

// The device's own thread mixes while this one calls the controls, so no exact positions can be
// expected, only that play moves, that the status stays a known one and that the lock is balanced.
TEST_F(CddaDisc, ControlsFromTheMainThreadWhileTheDeviceMixes) {
    cdda_set_clock_for_test(nullptr);
    cdda_set_manual_clock(0);
    ASSERT_TRUE(busy_audio_init()) << SDL_GetError();
    audio_reset_for_test();
    cdda_attach(g_disc_img); // installs the source again
    audio_open_device();
    const u64 start = u64(disc_track_start_fad(2)) * 588;
    cdda_play_tracks(2, 3, 15);
    u64 moved = 0;
    // Waits up to about two seconds for the device to mix for the first time, and leaves as soon
    // as the pickup has moved.
    for (int i = 0; i < 2000 && moved == 0; i++) {
        SDL_Delay(1);
        moved = pos(status()) - start;
    }
    EXPECT_GT(moved, 0u);
    for (int i = 0; i < 200; i++) {
        // Covers the levels 0 to 7 and the pans out to 15 on both sides. The other calls come at
        // periods of 10, 7 and 13, so they meet in changing orders.
        cdda_set_level(i & 7, 7);
        cdda_set_pan(-(i % 16), i % 16);
        if (i % 10 == 0) cdda_data_read(disc_data_start_fad(), 2);
        if (i % 10 == 5) cdda_play_tracks(2, 3, 15);
        if (i % 7 == 0) cdda_fade_mute(i & 1, 50);
        if (i % 13 == 0)
            cdda_play_loop(static_cast<u32>(start), static_cast<u32>(start),
                           static_cast<u32>(start + 5000), 100);
        cdda_status st = status();
        EXPECT_LE(st.status, CDDA_PLAY);
        if (i % 20 == 0) SDL_Delay(1);
    }
    // A depth other than 0 would mean that some control took the audio lock without giving it
    // back.
    EXPECT_EQ(audio_lock_depth_for_test(), 0);
    // The device is closed first, so that nothing is mixing when the mixer's state is reset.
    audio_close();
    audio_reset_for_test();
    busy_audio_quit();
    cdda_set_mute(0);
}

} // namespace
