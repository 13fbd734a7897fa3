// A rig for the game's CD-music routines: a disc of sox tone tracks (a data track, zone tracks
// 2 to 20 and jingle tracks 21 and 22), the CD-audio player on its manual clock, and a frame
// hook that mixes one frame of CD audio at every frame the game waits for and records what the
// player did in it: the CD input level it played at (read off the mixed tone) and its status.
#pragma once

#include "disc/cdc.h"
#include "disc/cdda.h"
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/audio.h"
#include "host/frame.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/settings.h"
#include "sound/snd_lib.h"
#include "sound/sound.h"
#include "tests/game/port_answers.h"
#include "tests/support/disc_suite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace cd_rig {

constexpr u32 FRAME_SAMPLES = 735; // 44,100 / 60: the CD audio of one frame
constexpr int ZONE_TRACK = 3;      // 8 s of 440 Hz
constexpr int JINGLE_A = 21;       // 1 s of 550 Hz
constexpr int JINGLE_B = 22;       // 0.8 s of 660 Hz

// What the player did during one frame.
struct frame_rec {
    int level;  // CD input level the frame's audio was played at (0..7)
    int status; // CDDA_PLAY, CDDA_PAUSE ... after the frame
    int track;
    u32 fad;
};

inline std::vector<frame_rec> &frames() {
    static std::vector<frame_rec> v;
    return v;
}
// The left peak of a frame played at level 7 (set by calibrate).
inline double &full_peak() {
    static double p = 0;
    return p;
}

inline cdda_status player(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st;
}

// Mixes one frame and returns its left peak.
inline double mix_frame(void) {
    std::vector<s32> acc(size_t(FRAME_SAMPLES) * 2, 0);
    cdda_mix(acc.data(), FRAME_SAMPLES, nullptr);
    double peak = 0;
    for (u32 i = 0; i < FRAME_SAMPLES; i++) peak = std::fmax(peak, std::fabs(double(acc[2 * i])));
    return peak;
}

// The level whose gain (6 dB a step, 0 silent) gives that peak.
inline int level_of(double peak) {
    if (peak < full_peak() / 256) return 0;
    const long l = 7 + std::lround(std::log2(peak / full_peak()));
    return l < 1 ? 1 : l > 7 ? 7 : int(l);
}

inline void on_frame(void) {
    const double peak = mix_frame();
    const cdda_status st = player();
    frames().push_back({level_of(peak), st.status, st.track, st.fad});
}

// The tone disc, made once for the test program.
inline disc_suite &disc() {
    static disc_suite d;
    return d;
}
inline void make_disc(void) {
    std::vector<std::string> args;
    for (int t = 2; t <= 22; t++) {
        const char *tone = t == ZONE_TRACK ? "8:440"
                           : t == JINGLE_A ? "1:550"
                           : t == JINGLE_B ? "0.8:660"
                                           : "0.2:330";
        args.push_back("--tone");
        args.push_back(tone);
    }
    args.push_back("--pregap");
    args.push_back("75");
    disc().make({{"A.BIN", "a"}, {"DATA/B.BIN", "b"}}, args);
}

// A fresh console image with the game's initial data, sound front end and player, the platform
// headless with the recording frame hook, and the level-7 peak measured on the zone track.
inline void setup(void) {
    ASSERT_EQ(mem_init(), 1);
    mem_reset_for_test();
    ASSERT_EQ(init_data_restore(), 1);
    xlat_reset_stack();
    settings_reset_for_test();
    audio_reset_for_test();
    sound_reset_for_test();
    options_reset_for_test();
    frame_reset_for_test();
    v3d_warn_reset();
    cdda_reset_for_test();
    cdda_set_manual_clock(1);
    cdda_attach(g_disc_img);
    platform_set_modes_for_test(1, 0);
    cdda_play(s32(disc_track_start_fad(ZONE_TRACK)), s32(disc_track_end_fad(ZONE_TRACK)), 0, 0);
    cdda_set_level(7, 7);
    full_peak() = 0;
    full_peak() = mix_frame();
    ASSERT_GT(full_peak(), 1000.0);
    cdda_stop();
    frames().clear();
    platform_set_frame_hook(on_frame);
}

inline void teardown(void) {
    platform_set_frame_hook(nullptr);
    frame_reset_for_test();
    platform_set_modes_for_test(0, 0);
    sound_reset_for_test();
    cdda_reset_for_test();
}

// A test suite on the rig: the disc made once for the suite, the rig and the port's answers
// fresh for every test.
class suite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { make_disc(); }
    static void TearDownTestSuite() { disc().clear(); }
    void SetUp() override {
        DISC_SUITE_SETUP(disc());
        setup();
        port_answers_reset();
    }
    void TearDown() override {
        port_answers_reset();
        teardown();
    }
};

} // namespace cd_rig
