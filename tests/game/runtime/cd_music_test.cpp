// The game's CD music on a disc of tone tracks with the player on its manual clock, one act
// frame at a time (the music step, then the frame wait): jingles and mutes over the zone music,
// the return to the zone track where it was left (or from its start in JP), the fade back in as
// the player plays it, and the zone position that tracks above 20 never replace; then the
// smaller calls: level steps, pause and resume, the test tones.
#include "game/runtime/runtime.h"

#include "game/records/gvars.h"

#include "tests/game/cd_music_rig.h"
#include "tests/game/port_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cd_rig::JINGLE_A;
using cd_rig::JINGLE_B;
using cd_rig::ZONE_TRACK;

class CdMusic : public cd_rig::suite {};

// One act frame as the player saw it: its status before and after the music step, and the
// level the frame's audio played at.
struct act_frame {
    cdda_status pre, post;
    int level;
};

enum step_kind { LOOP, FRAMES, JINGLE, MUTE, UNTIL_BACK };
struct step {
    step_kind kind;
    int arg;
};

enum back_kind { AT_SAVED, AT_TRACK_START, PLAYS_ON };

struct run_log {
    std::vector<act_frame> act;
    size_t last_event = 0; // act frames before the last jingle or mute
    size_t back = 0;       // index of the act frame in which the zone track came back (0: never)
    u32 first_event_fad = 0;
    int saved_above_20 = 0;
};

bool zone_playing(const cdda_status &st) {
    return st.status == CDDA_PLAY && st.track == ZONE_TRACK;
}

void one_act_frame(run_log &log) {
    act_frame f;
    f.pre = cd_rig::player();
    G_Cd_UpdateMusic();
    f.post = cd_rig::player();
    G_Sys_WaitFrame();
    f.level = cd_rig::frames().back().level;
    log.act.push_back(f);
    if (mem_r8(GT_cd_saved_status.addr + 6) > 20) log.saved_above_20 = 1;
}

run_log run(const std::vector<step> &script) {
    run_log log;
    int events = 0;
    for (const step &s : script) {
        switch (s.kind) {
        case LOOP: G_Cd_PlayTrackLoop(u32(s.arg), 1); break;
        case FRAMES:
            for (int i = 0; i < s.arg; i++) one_act_frame(log);
            break;
        case JINGLE:
        case MUTE:
            if (events++ == 0) log.first_event_fad = cd_rig::player().fad;
            G_Cd_PlayMusicTrack(s.kind == JINGLE ? u32(s.arg) : 0);
            log.last_event = log.act.size();
            log.back = 0;
            break;
        case UNTIL_BACK:
            for (int i = 0; i < 600 && !log.back; i++) {
                one_act_frame(log);
                const act_frame &f = log.act.back();
                if (zone_playing(f.post) && !zone_playing(f.pre)) log.back = log.act.size() - 1;
            }
            break;
        }
    }
    for (int i = 0; i < 70; i++) one_act_frame(log); // room for the fade back in
    return log;
}

struct music_row {
    const char *what;
    int region;
    std::vector<step> script;
    back_kind back;
    int frames_to_back; // act frames from the last event to the return; -1: the first frame
                        // after the jingle's end
};

// The return to the zone track and the fade back in, as a row expects them.
void check_return(const music_row &r, const run_log &log) {
    EXPECT_EQ(log.saved_above_20, 0) << "a track above 20 was saved as the zone position";
    EXPECT_EQ(mem_r8(GT_cd_saved_status.addr + 6), ZONE_TRACK);
    size_t ramp = 0; // the act frame in which the fade back in starts
    if (r.back == PLAYS_ON) {
        for (size_t i = log.last_event; i < log.act.size(); i++) {
            ASSERT_TRUE(zone_playing(log.act[i].post)) << "act frame " << i;
            if (i < log.last_event + size_t(r.frames_to_back)) {
                ASSERT_EQ(log.act[i].level, 0) << "act frame " << i;
            }
        }
        ramp = log.last_event + size_t(r.frames_to_back);
    } else {
        ASSERT_NE(log.back, 0u) << "the zone track never came back";
        const act_frame &b = log.act[log.back];
        if (r.frames_to_back > 0) {
            EXPECT_EQ(log.back - log.last_event + 1, size_t(r.frames_to_back));
        } else {
            // The return comes in the first music step that sees the drive paused at the
            // jingle's end; until then the jingle played.
            EXPECT_EQ(b.pre.status, CDDA_PAUSE);
            EXPECT_GT(b.pre.track, 20);
            for (size_t i = log.last_event; i < log.back; i++) {
                ASSERT_EQ(log.act[i].post.status, CDDA_PLAY) << "act frame " << i;
                ASSERT_GT(log.act[i].post.track, 20) << "act frame " << i;
            }
        }
        const u32 want =
            r.back == AT_SAVED ? log.first_event_fad : disc_track_start_fad(ZONE_TRACK);
        EXPECT_EQ(b.post.fad, want);
        EXPECT_EQ(b.post.frame, 0);
        ramp = log.back;
        if (r.frames_to_back > 0) {
            // After a mute the track comes back silent; the fade starts the next frame.
            EXPECT_EQ(b.level, 0);
            ramp++;
        }
    }
    // Back at level 0, one music level a frame, eight to a CD level: 7 after 56 frames.
    ASSERT_GE(log.act.size(), ramp + 64);
    for (size_t k = 0; k < 64; k++)
        EXPECT_EQ(log.act[ramp + k].level, int(std::min<size_t>(k + 1, 63) >> 3))
            << "frame " << k + 1 << " of the fade in";
    EXPECT_EQ(log.act[ramp + 54].level, 6);
    EXPECT_EQ(log.act[ramp + 55].level, 7);
}

TEST_F(CdMusic, JinglesAndMutesComeBackToTheZoneTrack) {
    const music_row rows[] = {
        {"jingle: back where it was when the jingle's track ends",
         0,
         {{LOOP, ZONE_TRACK}, {FRAMES, 90}, {JINGLE, JINGLE_A}, {UNTIL_BACK, 0}},
         AT_SAVED,
         -1},
        {"mute: the drive pauses for 180 frames, then back where it was",
         0,
         {{LOOP, ZONE_TRACK}, {FRAMES, 90}, {MUTE, 0}, {UNTIL_BACK, 0}},
         AT_SAVED,
         180},
        {"jingle over jingle: back at the first jingle's zone position",
         0,
         {{LOOP, ZONE_TRACK},
          {FRAMES, 90},
          {JINGLE, JINGLE_A},
          {FRAMES, 20},
          {JINGLE, JINGLE_B},
          {UNTIL_BACK, 0}},
         AT_SAVED,
         -1},
        {"mute over mute: the count starts again",
         0,
         {{LOOP, ZONE_TRACK}, {FRAMES, 90}, {MUTE, 0}, {FRAMES, 50}, {MUTE, 0}, {UNTIL_BACK, 0}},
         AT_SAVED,
         180},
        {"a jingle over a looping track above 20 keeps the older zone position",
         0,
         {{LOOP, ZONE_TRACK},
          {FRAMES, 90},
          {JINGLE, JINGLE_A},
          {UNTIL_BACK, 0},
          {FRAMES, 30},
          {LOOP, JINGLE_B},
          {FRAMES, 30},
          {JINGLE, JINGLE_A},
          {UNTIL_BACK, 0}},
         AT_SAVED,
         -1},
        {"JP jingle: the zone track starts again from its beginning",
         2,
         {{LOOP, ZONE_TRACK}, {FRAMES, 90}, {JINGLE, JINGLE_A}, {UNTIL_BACK, 0}},
         AT_TRACK_START,
         -1},
        {"JP mute: the drive plays on at level 0 for 180 frames",
         2,
         {{LOOP, ZONE_TRACK}, {FRAMES, 90}, {MUTE, 0}, {FRAMES, 250}},
         PLAYS_ON,
         180},
    };
    for (const music_row &r : rows) {
        SCOPED_TRACE(r.what);
        cd_rig::setup();
        port_answers_reset();
        port_answer_region(r.region);
        check_return(r, run(r.script));
    }
}

TEST_F(CdMusic, MusicLevelStepsOnlyInsideItsRange) {
    cdda_play(s32(disc_track_start_fad(ZONE_TRACK)), s32(disc_track_end_fad(ZONE_TRACK)), 15, 0);
    struct row {
        u32 level;
        int cd_level; // -1: unchanged (stays at 5)
    } rows[] = {{0, 0}, {7, 0}, {8, 1}, {55, 6}, {56, 7}, {63, 7}, {64, -1}, {0xFFFFFFFFu, -1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.level);
        SND_SetCdDaLev(5, 5);
        G_Cd_SetMusicLevel(r.level);
        G_Sys_WaitFrame();
        EXPECT_EQ(cd_rig::frames().back().level, r.cd_level < 0 ? 5 : r.cd_level);
    }
}

TEST_F(CdMusic, PauseAndResumeKeepThePosition) {
    G_Cd_PlayTrackLoop(ZONE_TRACK, 1);
    for (int i = 0; i < 40; i++) G_Sys_WaitFrame();
    G_Snd_PauseCd();
    const cdda_status paused = cd_rig::player();
    EXPECT_EQ(paused.status, CDDA_PAUSE);
    EXPECT_EQ(G_Cd_IsPaused(), 1u);
    for (int i = 0; i < 10; i++) G_Sys_WaitFrame();
    EXPECT_EQ(cd_rig::player().fad, paused.fad);
    G_Snd_ResumeCd();
    EXPECT_EQ(G_Cd_IsPaused(), 0u);
    const cdda_status resumed = cd_rig::player();
    EXPECT_EQ(resumed.status, CDDA_PLAY);
    EXPECT_EQ(resumed.fad, paused.fad);
    EXPECT_EQ(resumed.range_start_fad, disc_track_start_fad(ZONE_TRACK));
    EXPECT_EQ(resumed.repeat_count, 15) << "the loop goes on";
}

std::vector<std::vector<int>> s_midi; // {kind, player << 5 | channel, data 1, data 2}

void midi_tap(const snd_cmd *c) {
    if (c->code == 9) s_midi.push_back({c->p[0], c->p[1], c->p[2], c->p[3]});
}

TEST_F(CdMusic, TestTonesPlayTheirNotesAndReturn) {
    s_midi.clear();
    sound_set_command_tap_for_test(midi_tap);
    const u32 sp = xlat_sp();
    G_Snd_TestTonesAndHalt();
    EXPECT_EQ(xlat_sp(), sp) << "the stack block is given back";
    G_Snd_TestTone(5);
    sound_set_command_tap_for_test(nullptr);
    const std::vector<std::vector<int>> want = {
        {4, 0x41, 0, 0},    {1, 0x41, 68, 127}, {0, 0x41, 68, 0},  {4, 0x41, 1, 0},
        {1, 0x41, 68, 127}, {0, 0x41, 68, 0},   {4, 0x41, 2, 0},   {1, 0x41, 68, 127},
        {0, 0x41, 68, 0},   {4, 0x41, 5, 0},    {1, 0x41, 68, 127}};
    EXPECT_EQ(s_midi, want);
    EXPECT_EQ(cd_rig::frames().size(), 0u) << "no frame is waited";
}

} // namespace
