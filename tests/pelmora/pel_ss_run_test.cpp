// The older console's special stage runner with a scripted stage logic and a pad script,
// headless: its start and end as call logs, lives and rings from the options, the pause and
// the quit, the goal's three parts with either version's jingle, the frame count of the
// result, the frame dump, the picture source, and the raster entries of the drawing.
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_ss_kit.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// What the fakes saw and answer.
std::string g_log;
u32 g_vsyncs;
std::function<u16(u32)> g_pad_script;     // by the number of frames waited so far
std::function<void(u32)> g_update_script; // by the update's call number
int g_goal_answer;                        // the music mapping's answer to a goal part
const u32 *g_shown;

void note(const std::string &s) {
    g_log += s + " ";
}
void fake_vsync(void) {
    g_vsyncs++;
}
u16 fake_pad(u32) {
    return g_pad_script ? g_pad_script(g_vsyncs) : 0;
}
void fake_show(const u32 *b) {
    g_shown = b;
}
const u32 *fake_shown(void) {
    return g_shown;
}
void fake_sound(int c) {
    note("sound" + std::to_string(c));
}
int fake_goal(int part, int life, int met) {
    note("goal" + std::to_string(part) + "," + std::to_string(life) + "," + std::to_string(met));
    return g_goal_answer;
}
void fake_port_music(int k, int a) {
    note("music" + std::to_string(k) + "," + std::to_string(a));
}
void fake_command(int c) {
    note("cmd" + std::to_string(c));
}
void fake_pause(int on) {
    note("pause" + std::to_string(on));
}
void fake_cd_pause(void) {
    note("cdpause");
}
void fake_cd_resume(void) {
    note("cdresume");
}
void fake_cd_stop(void) {
    note("cdstop");
}
void fake_jingle_end(int slow) {
    note("end" + std::to_string(slow));
    pel_special_jingle_end(slow);
}
void run_script(u32 n) {
    if (g_update_script) g_update_script(n);
}

const pel_cart_bytes &kit(void) {
    static const pel_cart_bytes img = pel_ss_kit_image();
    return img;
}

// Ends the run as a lost stage: the knock-out count, started at update call n, ends it 38
// updates later.
void knock_out_at(u32 call, u32 n) {
    if (call == n) pel_ss_w16(0xFFA14C, 1);
}

// 2 x 4,000 frames of ramp PCM per recording.
std::vector<s16> g_pcm[3];
void install_recordings(void) {
    const s16 *p[3];
    u32 n[3];
    for (int i = 0; i < 3; i++) {
        g_pcm[i].resize(8000);
        for (size_t k = 0; k < g_pcm[i].size(); k++) g_pcm[i][k] = s16(1000 * (i + 1) + k);
        p[i] = g_pcm[i].data();
        n[i] = 4000;
    }
    pel_special_korvix_jingle(p, n);
}

struct run_out {
    int result;
    ss_result r;
    std::string err;
    u32 rings() const { return u32(r.rings_be[0]) << 8 | r.rings_be[1]; }
    u32 frames() const { return u32(r.frames_be[0]) << 8 | r.frames_be[1]; }
};

class PelSsRun : public ::testing::Test {
  protected:
    settings_rec rec;
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        pel_ss_reset_for_test();
        pel_ss_jingle_reset_for_test();
        options_reset_for_test();
        v3d_warn_reset();
        settings_defaults(&rec);
        rec.pelmora_graphics = 1;
        rec.pelmora_music = 1;
        rec.pelmora_sfx = 1;
        settings_set_live_for_test(&rec);
        g_log.clear();
        g_vsyncs = 0;
        g_pad_script = nullptr;
        g_update_script = nullptr;
        g_goal_answer = 0;
        g_shown = nullptr;
        pel_ss_calls c{};
        c.vsync = fake_vsync;
        c.pad = fake_pad;
        c.show = fake_show;
        c.shown = fake_shown;
        c.sound = fake_sound;
        c.music_goal = fake_goal;
        c.port_music = fake_port_music;
        c.audio_command = fake_command;
        c.audio_pause = fake_pause;
        c.cdda_pause = fake_cd_pause;
        c.cdda_resume = fake_cd_resume;
        c.cdda_stop = fake_cd_stop;
        c.jingle_end = fake_jingle_end;
        pel_ss_set_calls_for_test(&c);
        pel_ss_set_update_for_test(run_script);
        ASSERT_TRUE(pel_cart_install(kit()));
    }
    void TearDown() override {
        pel_ss_set_update_for_test(nullptr);
        pel_ss_reset_for_test();
        pel_ss_jingle_reset_for_test();
        pel_rom_reset_for_test();
        pel_mode_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
    }
    void set(void) { settings_set_live_for_test(&rec); }
    void args(const std::vector<std::string> &a) {
        static std::vector<std::string> keep;
        static std::vector<char *> argv;
        keep = a;
        keep.insert(keep.begin(), "brisvane");
        argv.clear();
        for (std::string &s : keep) argv.push_back(s.data());
        options_set_args(int(argv.size()), argv.data());
    }
    run_out run(int partner = 1, u32 stage = 0, int prize = 0) {
        run_out o{};
        pel_ss_set_update_for_test(run_script); // call numbers from 0 again
        std::memset(&o.r, 0xAB, sizeof o.r);
        o.err =
            test_stderr_of([&] { o.result = pel_special_stage_run(partner, stage, prize, &o.r); });
        EXPECT_EQ(g_pel_ss, nullptr);
        return o;
    }
};

// ---- start and end ------------------------------------------------------------------------

TEST_F(PelSsRun, StartAndEndAsCallLogs) {
    struct log_case {
        int music, sfx; // the settings
        const char *want;
    };
    // The older music plays piece 18 (the stage's): its pause is let go at the end. With the
    // Korvix music and the older effects, command 226 silences the older driver.
    const log_case cases[] = {
        {1, 1, "sound16 music6,0 cdstop end0 pause0 "},
        {0, 1, "sound16 cmd226 music6,0 cdstop end0 "},
        {0, 0, "sound16 music6,0 cdstop end0 "},
    };
    for (const log_case &c : cases) {
        SCOPED_TRACE(c.want);
        rec.pelmora_music = c.music;
        rec.pelmora_sfx = c.sfx;
        set();
        g_log.clear();
        g_update_script = [](u32 n) { knock_out_at(n, 1); };
        const run_out o = run(1, 3, 1);
        EXPECT_EQ(g_log, c.want);
        EXPECT_EQ(o.result, 1);
        EXPECT_NE(o.err.find("pelmora special stage: Drummlet 4 (a life)\n"), std::string::npos)
            << o.err;
        EXPECT_NE(o.err.find("pelmora special stage over: lost, rings 0, frames "),
                  std::string::npos)
            << o.err;
        const u8 want[4] = {1, 3, 1, 0};
        EXPECT_EQ(std::memcmp(&o.r, want, 4), 0);
    }
}

TEST_F(PelSsRun, NoStageAboveSixOrWithoutAnImage) {
    for (int image = 1; image >= 0; image--) {
        if (!image) pel_rom_reset_for_test();
        const run_out o = run(0, 7, 1);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.err, "pelmora special stage: no stage 7\n");
        const u8 zero[8] = {};
        EXPECT_EQ(std::memcmp(&o.r, zero, 8), 0);
        EXPECT_EQ(g_vsyncs, 0u);
        EXPECT_EQ(g_log, "");
    }
}

// The partner picks the record (Wexly's stages follow Drummlet's seven), the prize goes into
// RAM and the result keeps the low bytes passed in.
TEST_F(PelSsRun, RecordAndResultBytes) {
    struct rec_case {
        int partner;
        u32 stage;
        int prize;
        int g;
    };
    const rec_case cases[] = {{0, 0, 0, 7}, {0, 6, 1, 13}, {0x102, 2, 0x301, 2}, {5, 6, 0, 6}};
    for (const rec_case &c : cases) {
        SCOPED_TRACE(c.g);
        u32 speed = 0, prize = 0xFFFF;
        g_update_script = [&](u32 n) {
            if (n == 0) {
                speed = pel_ss_r32(0xFFA15C);
                prize = pel_ss_r16(0xFFA13E);
            }
            knock_out_at(n, 0);
        };
        const run_out o = run(c.partner, c.stage, c.prize);
        EXPECT_EQ(speed, pel_ss_kit_stage_of(c.g).speed * 16u);
        EXPECT_EQ(prize, c.prize ? 1u : 0u);
        EXPECT_EQ(o.r.prize, u8(c.prize));
        EXPECT_EQ(o.r.stage, u8(c.stage));
        EXPECT_EQ(o.r.partner, u8(c.partner));
    }
}

// ---- options, pause, quit -----------------------------------------------------------------

TEST_F(PelSsRun, LivesAndRingsFromTheOptionsOrTheGame) {
    struct opt_case {
        std::vector<std::string> args;
        s16 game_lives;
        u32 lives;
        u32 rings; // at the start, and in the result when the script adds none
    };
    const opt_case cases[] = {
        {{}, 5, 5, 0},
        {{}, 14, 9, 0},
        {{}, -2, 0, 0},
        {{"--pelss-lives=12"}, 5, 9, 0},
        {{"--pelss-lives=-3"}, 5, 0, 0},
        {{"--pelss-rings=1234"}, 2, 2, 999},
        {{"--pelss-rings=-5"}, 2, 2, 0},
        {{"--pelss-rings=47"}, 2, 2, 47},
    };
    for (const opt_case &c : cases) {
        SCOPED_TRACE(c.lives * 1000 + c.rings);
        args(c.args);
        gv_wr(GV_lives, c.game_lives);
        u32 lives = 99, rings = 9999;
        g_update_script = [&](u32 n) {
            if (n == 0) {
                lives = pel_ss_r16(0xFF0680);
                rings = pel_ss_r8(0xFFA17B) * 100 + pel_ss_r8(0xFFA17C) * 10 + pel_ss_r8(0xFFA17D);
            }
            knock_out_at(n, 1);
        };
        const run_out o = run();
        EXPECT_EQ(lives, c.lives);
        EXPECT_EQ(rings, c.rings);
        EXPECT_EQ(o.rings(), c.rings);
    }
    // Counted on from 999: the logic's digits are the result.
    args({"--pelss-rings=1234"});
    g_update_script = [](u32 n) {
        if (n == 3) pel_ss_w8(0xFFA17D, 8);
        knock_out_at(n, 3);
    };
    EXPECT_EQ(run().rings(), 998u);
}

// Start held over many frames pauses once; the frame that leaves the pause runs the logic.
TEST_F(PelSsRun, StartPausesOnItsEdge) {
    std::vector<u32> update_frames;
    std::vector<u32> pause_words;
    g_pad_script = [](u32 f) -> u16 {
        return (f >= 10 && f < 30) || (f >= 40 && f < 42) ? 0x0800 : 0;
    };
    g_update_script = [&](u32 n) {
        update_frames.push_back(g_vsyncs);
        pause_words.push_back(pel_ss_r16(0xFFA190));
        knock_out_at(n, 45);
    };
    rec.pelmora_music = 0; // the stage music on CD: the pause is the CD's
    set();
    const run_out o = run();
    EXPECT_EQ(o.result, 1);
    // Logic ran in every frame up to the press, none while paused, again from the second press.
    std::vector<u32> ran;
    for (u32 f : update_frames) ran.push_back(f);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 10u), 0);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 25u), 0);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 39u), 0);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), 40u), 1) << "the leaving frame runs the logic";
    const auto at40 = std::find(ran.begin(), ran.end(), 40u) - ran.begin();
    EXPECT_EQ(pause_words[size_t(at40)], 0xFFFFu);
    EXPECT_EQ(pause_words[size_t(at40) + 1], 0u) << "the vertical-blank work ends the leaving";
    EXPECT_EQ(g_log.find("cdpause"), g_log.rfind("cdpause")) << g_log;
    EXPECT_NE(g_log.find("cdpause cdresume"), std::string::npos) << g_log;
}

TEST_F(PelSsRun, AbcStartQuitsEvenPaused) {
    struct quit_case {
        bool paused_first;
    };
    for (const quit_case c : {quit_case{false}, quit_case{true}}) {
        SCOPED_TRACE(c.paused_first);
        g_vsyncs = 0;
        g_pad_script = [c](u32 f) -> u16 {
            if (c.paused_first && f >= 8 && f < 10) return 0x0800;
            return f >= 20 ? 0x0F00 : 0;
        };
        u32 updates = 0;
        g_update_script = [&](u32 n) {
            updates++;
            if (n == 1) pel_ss_w16(0xFFA14E, 1); // the goal reached: still no win on a quit
        };
        const run_out o = run();
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.r.won, 0);
        EXPECT_NE(o.err.find("pelmora special stage over: quit, rings 0, frames "),
                  std::string::npos)
            << o.err;
        EXPECT_LE(g_vsyncs, 22u);
    }
}

// ---- the goal -----------------------------------------------------------------------------

// The quota met within reach of the goal: the first part, once; a stage without a goal never.
TEST_F(PelSsRun, GoalPartOneNeedsAGoal) {
    struct goal_case {
        int partner;
        u32 stage;
        int prize;
        s64 ahead; // course units 16.16 before the goal, in top-speed frames
        bool part1;
    };
    const goal_case cases[] = {
        {1, 0, 0, 429, true},  {1, 0, 0, 430, false}, {1, 0, 1, 521, true},
        {1, 0, 1, 522, false}, {1, 2, 0, 0, false},   {0, 2, 0, 0, false}, // g 2 and 9: no goal
    };
    for (const goal_case &c : cases) {
        SCOPED_TRACE(c.ahead);
        g_log.clear();
        int part = -1, goal = -1;
        s32 goal_z = 0;
        g_update_script = [&](u32 n) {
            if (n == 2) {
                const s64 speed = s32(pel_ss_r32(0xFFA15C));
                pel_ss_w32(0xFFA172, 0);
                pel_ss_w32(0xFFA218, u32(s64(PEL_SS_KIT_GOAL_Z) * 65536 - c.ahead * speed));
            }
            if (n == 4) pel_ss_status_for_test(&part, &goal, &goal_z);
            knock_out_at(n, 4);
        };
        run(c.partner, c.stage, c.prize);
        EXPECT_EQ(part, c.part1 ? 1 : 0);
        EXPECT_EQ(g_log.find("goal1,") != std::string::npos, c.part1) << g_log;
        if (c.stage != 2) {
            EXPECT_EQ(goal_z, PEL_SS_KIT_GOAL_Z);
        }
    }
}

// A position far behind the goal: the distance needs more than 32 bits.
TEST_F(PelSsRun, GoalDistanceInSixtyFourBits) {
    int part = -1, goal = -1;
    s32 goal_z = 0;
    g_update_script = [&](u32 n) {
        if (n == 2) {
            pel_ss_w32(0xFFA172, 0);
            pel_ss_w32(0xFFA218, 0x80000000u); // far behind: the difference overflows 32 bits
            pel_ss_w32(0xFFA15C, 0x00100000);
        }
        if (n == 4) pel_ss_status_for_test(&part, &goal, &goal_z);
        knock_out_at(n, 4);
    };
    run();
    EXPECT_EQ(part, 0);
}

// Piece 19 in the older music: the mapping plays the jingle, nobody sounds at part 1, the
// older music at part 2.
TEST_F(PelSsRun, GoalJingleInTheOlderMusic) {
    g_goal_answer = 1;
    std::vector<int> goals;
    g_update_script = [&](u32 n) {
        if (n == 2) pel_ss_w32(0xFFA172, 0), pel_ss_w32(0xFFA218, PEL_SS_KIT_GOAL_Z << 16);
        if (n == 5) pel_ss_w16(0xFF0AC6, 25);
        int part, goal;
        s32 z;
        pel_ss_status_for_test(&part, &goal, &z);
        goals.push_back(part * 10 + goal);
        if (n == 7) pel_ss_w16(0xFFA14E, 1);
    };
    const run_out o = run();
    EXPECT_EQ(goals[3], 10) << "part 1, nobody";
    EXPECT_EQ(goals[6], 21) << "part 2, the older music";
    EXPECT_EQ(o.r.won, 1);
    EXPECT_NE(g_log.find("goal1,0,1 goal2,0,1 goal3,0,1"), std::string::npos) << g_log;
    EXPECT_EQ(g_log.find("end0"), std::string::npos) << "the jingle reached part 2";
    EXPECT_NE(g_log.find("pause0"), std::string::npos) << "the older music let go";
}

// With the recordings: parts 1, 2 and 3 start voices 0, 1 and 2; part 2 decays voice 0.
TEST_F(PelSsRun, KorvixRecordingsStartTheVoices) {
    install_recordings();
    std::vector<std::string> seen;
    auto voices = [] {
        std::string s;
        for (int i = 0; i < 3; i++) {
            pel_ss_voice_probe p;
            pel_ss_jingle_probe_for_test(i, &p);
            s += p.pos < 0 ? "-" : p.decaying ? "d" : "p";
        }
        return s;
    };
    g_update_script = [&](u32 n) {
        if (n == 2) pel_ss_w32(0xFFA172, 0), pel_ss_w32(0xFFA218, PEL_SS_KIT_GOAL_Z << 16);
        if (n == 5) pel_ss_w16(0xFF0AC4, 26);
        if (n == 6) pel_ss_w16(0xFFA14E, 1);
        seen.push_back(voices());
    };
    const run_out o = run();
    EXPECT_EQ(seen[2], "---");
    EXPECT_EQ(seen[3], "p--") << "part 1";
    EXPECT_EQ(seen[6], "dp-") << "part 2";
    // The goal count started at update 6 reaches 80 at update 85: part 3 after it.
    EXPECT_EQ(seen[85], "dp-");
    EXPECT_EQ(seen[86][2], 'p') << "part 3";
    EXPECT_EQ(o.r.won, 1);
    EXPECT_EQ(g_log.find("end0"), std::string::npos) << "the voices sound on after the run";
}

// A pause holds the Korvix voices where they are; leaving it lets them go.
TEST_F(PelSsRun, PauseFreezesAKorvixJingle) {
    install_recordings();
    std::vector<int> held;
    g_update_script = [&](u32 n) {
        if (n == 2) pel_ss_w32(0xFFA172, 0), pel_ss_w32(0xFFA218, PEL_SS_KIT_GOAL_Z << 16);
        held.push_back(pel_ss_jingle_held_for_test());
        knock_out_at(n, 20);
    };
    s32 acc[2 * 64];
    g_pad_script = [&](u32 f) -> u16 {
        if (f == 15) {
            // Paused: the mixer adds nothing and the position stays.
            pel_ss_voice_probe before, after;
            pel_ss_jingle_probe_for_test(0, &before);
            std::memset(acc, 0, sizeof acc);
            pel_ss_jingle_mix(acc, 64, nullptr);
            pel_ss_jingle_probe_for_test(0, &after);
            EXPECT_EQ(before.pos, after.pos);
            EXPECT_EQ(pel_ss_jingle_held_for_test(), 1);
            for (s32 v : acc) EXPECT_EQ(v, 0);
        }
        return f == 12 || f == 20 ? 0x0800 : 0;
    };
    run();
    EXPECT_EQ(pel_ss_jingle_held_for_test(), 0);
    EXPECT_EQ(g_log.find("cdpause"), std::string::npos);
    EXPECT_EQ(g_log.find("pause1"), std::string::npos) << "the voices, not the music";
}

// ---- frames, dumps, pictures --------------------------------------------------------------

TEST_F(PelSsRun, FrameFieldKeepsTheLow16Bits) {
    // Four frames before the loop, one a loop frame, one for the blackout at the end: a
    // knock-out started at update n ends the run after n + 42 frames. The pictures are left
    // undrawn: they play no part in the count.
    pel_ss_set_drawing_for_test(0);
    g_update_script = [](u32 n) { knock_out_at(n, 70000 - 42); };
    const run_out o = run();
    EXPECT_NE(o.err.find("frames 70000\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.frames(), 4464u);
}

TEST_F(PelSsRun, FrameDumpAtNarrowWidthAndThePictureSource) {
    const std::string dump = std::string(::testing::TempDir()) + "pelss_frames.bin";
    const std::string ram = std::string(::testing::TempDir()) + "pelss_ram.bin";
    args({"--pelss-dump=" + dump, "--pelss-dumpram=" + ram});
    u32 w = 0, h = 0, pictures_asked = 0;
    std::vector<u32> picture(320 * 224);
    g_update_script = [&](u32 n) {
        if (n == 3) {
            int pw = 0, ph = 0;
            pictures_asked += u32(pel_special_picture(picture.data(), &pw, &ph));
            w = u32(pw);
            h = u32(ph);
        }
        knock_out_at(n, 4);
    };
    const run_out o = run();
    EXPECT_EQ(pictures_asked, 1u);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 224u);
    // One picture at each of the vertical-blank works (one before the loop and one per loop
    // frame but the last) and one at the end; the stage draws 256 dots wide until its end,
    // whose blackout sets 320.
    const u32 loop_frames = 4 + 38;
    FILE *f = std::fopen(dump.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    EXPECT_EQ(size, long(loop_frames * 224 * 256 * 2 + 224 * 320 * 2));
    f = std::fopen(ram.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), long(65536 * loop_frames)) << "one a loop frame";
    std::fclose(f);
    std::remove(dump.c_str());
    std::remove(ram.c_str());
    int pw, ph;
    EXPECT_EQ(pel_special_picture(picture.data(), &pw, &ph), 0) << "no run, no picture";
}

// Without dumping, the picture source hands the renderer the buffer last drawn, the one it
// was not showing.
TEST_F(PelSsRun, PictureSourceShowsTheOtherBuffer) {
    std::vector<const u32 *> handed;
    g_update_script = [&](u32 n) {
        int w, h;
        u32 dummy[1];
        EXPECT_EQ(pel_special_picture(dummy, &w, &h), 1);
        handed.push_back(g_shown);
        knock_out_at(n, 3);
    };
    run();
    ASSERT_GE(handed.size(), 4u);
    EXPECT_NE(handed[1], nullptr);
    EXPECT_NE(handed[1], handed[2]) << "the buffers take turns";
    EXPECT_EQ(handed[1], handed[3]);
}

} // namespace

namespace {

// The raster entries between the lines move register 2 without counting changes of the chip:
// with the scroll values the same on every line, a picture counts only the first entry's
// register write.
TEST_F(PelSsRun, RasterEntriesBetweenTheLines) {
    std::vector<u32> changes;
    std::vector<u8> reg2;
    g_update_script = [&](u32 n) {
        for (u32 table : {0xFF6E7Eu, 0xFF7A7Eu})
            for (u32 line = 0; line < 224; line++) {
                pel_ss_w16(table + 4 * line, line & 1 ? 0xC000 : 0x8000);
                pel_ss_w16(table + 4 * line + 2, 0);
            }
        changes.push_back(g_pel_ss->vdp.changes);
        reg2.push_back(g_pel_ss->vdp.regs[2]);
        knock_out_at(n, 6);
    };
    run();
    ASSERT_GE(changes.size(), 6u);
    for (size_t i = 3; i < 6; i++) {
        EXPECT_EQ(changes[i] - changes[i - 1], 1u) << i;
        EXPECT_EQ(reg2[i], 0x30) << "line 223's entry";
    }
}

// The extended edition's rules give palette line 2 of the stage's own table; the choice
// stays for the runs after.
TEST_F(PelSsRun, ExtendedEditionPaletteLine2) {
    struct rp_case {
        int rp, partner;
        u32 stage;
        u16 colours[3]; // 1, 8 and 15
    };
    const rp_case cases[] = {{1, 1, 0, {0x8CE, 0xEEE, 0x200}},
                             {1, 0, 6, {0x200, 0x000, 0xCAA}},
                             {1, 1, 6, {0xCEE, 0x666, 0x000}},
                             {0, 1, 0, {0, 0, 0}}};
    for (const rp_case &c : cases) {
        SCOPED_TRACE(c.rp * 100 + c.partner * 10 + int(c.stage));
        if (c.rp) pel_special_rp(1);
        u16 got[3] = {};
        g_update_script = [&](u32 n) {
            if (n == 0)
                for (int i = 0; i < 3; i++)
                    got[i] = u16(pel_ss_r16(0xFF06FE + 2 * u32(i == 0 ? 1 : i == 1 ? 8 : 15)));
            knock_out_at(n, 0);
        };
        run(c.partner, c.stage);
        if (c.rp) {
            for (int i = 0; i < 3; i++) EXPECT_EQ(got[i], c.colours[i]) << i;
        } else {
            pel_special_rp(0);
            run(c.partner, c.stage);
            const u32 pal = pel_ss_kit_stage_of(0).pal[0];
            EXPECT_EQ(got[0], (kit()[pal + 2] << 8 | kit()[pal + 3])) << "the cartridge's";
        }
    }
}

// The frame dump holds the chip's own 256 dots a line, 3 bits a channel; the picture shown is
// the same frame widened to 320.
TEST_F(PelSsRun, FrameDumpMatchesThePictureShown) {
    const std::string dump = std::string(::testing::TempDir()) + "pelss_frames2.bin";
    args({"--pelss-dump=" + dump});
    std::vector<u32> picture(320 * 224);
    g_update_script = [&](u32 n) {
        if (n == 5) {
            int w, h;
            pel_special_picture(picture.data(), &w, &h);
        }
        knock_out_at(n, 6);
    };
    run();
    FILE *f = std::fopen(dump.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const long per = 224 * 256 * 2;
    std::vector<u8> bytes(static_cast<size_t>(per));
    // Pictures before update 5: the one before the loop and four loop frames.
    ASSERT_EQ(std::fseek(f, 4 * per, SEEK_SET), 0);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    std::remove(dump.c_str());
    auto q3 = [](u32 c) { return (c * 7 + 127) / 255; };
    int distinct = 0;
    u32 last = 0;
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 320; x++) {
            const u32 c = picture[size_t(y * 320 + x)];
            const u32 want = q3((c >> 16) & 0xFF) | q3((c >> 8) & 0xFF) << 3 | q3(c & 0xFF) << 6;
            const size_t at = size_t(2 * (y * 256 + x * 4 / 5));
            ASSERT_EQ(u32(bytes[at] | bytes[at + 1] << 8), want) << x << "," << y;
            if (c != last) distinct++;
            last = c;
        }
    EXPECT_GT(distinct, 100) << "a picture with something in it";
}

} // namespace

namespace {

// Random stage records and random work RAM from the logic: every run ends by its count, with
// nothing written outside the RAM image (the sanitizer watches).
TEST_F(PelSsRun, RandomRecordsAndRamEndByACount) {
    std::mt19937 rng(77);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        pel_cart_bytes img = kit();
        const u32 stage = rng() % 7;
        const u32 r = PEL_SS_KIT_RECORDS + 24 * stage;
        for (u32 i = 0; i < 24; i++) img[r + i] = u8(rng());
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(img));
        const u32 seed = rng();
        g_update_script = [seed](u32 n) {
            std::mt19937 local(seed + n);
            for (int k = 0; k < 40; k++) {
                const u32 a = 0xFF0000 + (local() & 0xFFFF);
                // The counts are the script's own: the run must end by the knock-out.
                if (a >= 0xFFA14C && a < 0xFFA152) continue;
                if (a >= 0xFFA18E && a < 0xFFA192) continue; // no pause
                pel_ss_w8(a, local());
            }
            knock_out_at(n, 3);
        };
        const run_out o = run(1, stage, int(rng() & 1));
        EXPECT_EQ(o.result, 1);
        EXPECT_NE(o.err.find("pelmora special stage over: lost"), std::string::npos) << o.err;
    }
}

} // namespace
