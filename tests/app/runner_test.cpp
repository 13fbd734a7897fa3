// The runner driven by a fake game program put in its call table: the hand-overs
// ("BonusLev", "TRUEPLAY") and their answers, the restore of the game program at every entry,
// the exit to the title, the frame hook's order and "special-at", and many jumps from deep
// inside the fake program that leave no lock held.
#include "app/runner.h"
#include "app/threads_cycle.h"

#include "game/program/xlat_table.h"
#include "host/audio.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "game/objects/objects.h"
#include "game/runtime/port_calls.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "special/special.h"

#include "tests/support/busy_audio.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// --- The fake game program and the fake higher layers ---------------------------------------

std::jmp_buf s_escape; // where the fake game leaves the runner for good
std::string s_log;     // calls of the fake layers, in order
int s_entry;           // how often the fake game program was started
void (*s_script)(int entry);

void note(const char *what) {
    s_log += what;
    s_log += ' ';
}

[[noreturn]] void leave_runner(void) {
    std::longjmp(s_escape, 1);
}

void fake_game_main(void) {
    s_entry++;
    s_script(s_entry);
    leave_runner();
}

struct stage_answer {
    int result;
    u8 won;
    u16 rings, frames;
    bool request_exit;
};
stage_answer s_stage;
int s_stage_args[3];

int fake_stage(int partner, u32 stage, int prize, ss_result *out) {
    note("stage");
    s_stage_args[0] = partner;
    s_stage_args[1] = static_cast<int>(stage);
    s_stage_args[2] = prize;
    // The answer words are cleared and the prize copied before the stage runs.
    EXPECT_EQ(mem_r32(HUB_WON), 0u);
    EXPECT_EQ(mem_r32(HUB_RINGS), 0u);
    EXPECT_EQ(mem_r32(HUB_FRAMES), 0u);
    EXPECT_EQ(mem_r32(HUB_PRIZE), static_cast<u32>(prize));
    EXPECT_EQ(xlat_sp(), XLAT_STACK_TOP);
    out->prize = prize ? 1 : 0;
    out->stage = static_cast<u8>(stage);
    out->partner = static_cast<u8>(partner);
    out->won = s_stage.won;
    be16_store(out->rings_be, s_stage.rings);
    be16_store(out->frames_be, s_stage.frames);
    if (s_stage.request_exit) platform_request_exit_to_title();
    return s_stage.result;
}

int s_movie = -1;
int fake_movie(int n) {
    note("movie");
    s_movie = n;
    EXPECT_TRUE(mem_equal(HUB_MARKER, "TRUEREST", 8)) << "answered before the movie plays";
    return 1;
}

int s_older_look;
int fake_pel_graphics(void) {
    return s_older_look;
}
int fake_pel_ending(int n) {
    note("pel-ending");
    return s_older_look && n == 2;
}
int fake_pel_intro(void) {
    note("pel-intro");
    return 0;
}
int fake_pel_stage(int partner, u32 stage, int prize, ss_result *out) {
    note("pel-stage");
    return fake_stage(partner, stage, prize, out);
}
int fake_pel_music_of(int piece) {
    return piece == 19 ? 0 : 1;
}
int fake_pel_goal(int part, int prize, int quota) {
    return part * 100 + prize * 10 + quota;
}
int fake_pel_lock(int on) {
    note(on ? "lock" : "unlock");
    return on;
}
void fake_pel_music(int kind, int arg) {
    char b[32];
    std::snprintf(b, sizeof b, "music(%d,%d)", kind, arg);
    note(b);
}
void fake_pel_special(int on) {
    note(on ? "ss-on" : "ss-off");
}
#define NOTE_FN(name, text)                                                                        \
    void name(void) {                                                                              \
        note(text);                                                                                \
    }
NOTE_FN(fake_klib_reset, "klib")
NOTE_FN(fake_spe_clear, "spe-clear")
NOTE_FN(fake_region_load, "region-load")
NOTE_FN(fake_region_sound, "region-sound")
NOTE_FN(fake_swap_init, "swap-init")
NOTE_FN(fake_record_jingle, "record-jingle")
NOTE_FN(fake_lock_reset, "lock-reset")
NOTE_FN(fake_seq_abort, "seq-abort")
NOTE_FN(fake_results_reset, "results-reset")
NOTE_FN(fake_gfx_reset, "gfx-reset")
NOTE_FN(fake_title_end, "title-end")
NOTE_FN(fake_menu_end, "menu-end")
NOTE_FN(fake_rpmap_reset, "rpmap-reset")
NOTE_FN(fake_sound_test_reset, "sound-test-reset")
NOTE_FN(fake_cdda_stop, "cdda-stop")
NOTE_FN(fake_swap_frame, "swap")
NOTE_FN(fake_gfx_frame, "gfx")
NOTE_FN(fake_menu_frame, "menu")
NOTE_FN(fake_save_frame, "save")
NOTE_FN(fake_results_frame, "results")
NOTE_FN(fake_island_frame, "island")
NOTE_FN(fake_sky_frame, "sky")
#undef NOTE_FN
void fake_jingle_end(int arg) {
    note(arg ? "jingle-end(1)" : "jingle-end(0)");
}

// Empties the runner's call table and puts the fakes in.
void install_fakes(void) {
    runner_reset_for_test(0);
    runner_calls &e = *runner_calls_for_test();
    e.G_game_main = fake_game_main;
    e.klib_int_reset = fake_klib_reset;
    e.ss_special_stage_run = fake_stage;
    e.movie_play = fake_movie;
    e.render_spe_clear = fake_spe_clear;
    e.cdda_stop = fake_cdda_stop;
    e.pel_graphics = fake_pel_graphics;
    e.pel_music_of = fake_pel_music_of;
    e.pel_music_goal = fake_pel_goal;
    e.pel_port_music = fake_pel_music;
    e.pel_special_stage_run = fake_pel_stage;
    e.pel_set_special_stage = fake_pel_special;
    e.pel_lock = fake_pel_lock;
    e.pel_lock_reset = fake_lock_reset;
    e.pel_seq_ending = fake_pel_ending;
    e.pel_seq_intro_movie = fake_pel_intro;
    e.pel_seq_abort = fake_seq_abort;
    e.pel_results_reset = fake_results_reset;
    e.pel_gfx_reset = fake_gfx_reset;
    e.pel_title_end = fake_title_end;
    e.pel_menu_end = fake_menu_end;
    e.pel_special_jingle_end = fake_jingle_end;
    e.pel_gfx_frame = fake_gfx_frame;
    e.pel_menu_frame = fake_menu_frame;
    e.swap_sound_init = fake_swap_init;
    e.swap_sound_frame = fake_swap_frame;
    e.swap_sound_record_jingle = fake_record_jingle;
    e.save_frame = fake_save_frame;
    e.results_wide_frame = fake_results_frame;
    e.island_wide_frame = fake_island_frame;
    e.sky_wide_frame = fake_sky_frame;
    e.region_load = fake_region_load;
    e.region_sound_reset = fake_region_sound;
    e.rpmap_reset = fake_rpmap_reset;
    e.sound_test_reset = fake_sound_test_reset;
}

// Asks for something through the hand-over block and calls the runner's alternate entry the
// way the game does, by its console address.
[[noreturn]] void ask(const char *marker, u32 a0, u32 a1, u32 a2) {
    mem_write(HUB_MARKER, marker, 8);
    mem_w32(HUB_ARG0, a0);
    mem_w32(HUB_ARG1, a1);
    mem_w32(HUB_ARG2, a2);
    xlat_fn(0x2601000Au)();
    ADD_FAILURE() << "hub_alt_entry returned";
    leave_runner();
}

// What every start of the game program must find: the program area restored, the vectors
// written, the translated code's stack at its top.
void expect_clean_start(int entry) {
    EXPECT_EQ(mem_r32(0x060896B8u + 4), 2u) << "the initial data is back at entry " << entry;
    char text[16];
    mem_read_str(text, sizeof text, 0x07000000u + 56);
    EXPECT_STREQ(text, "FEHO.BIN") << entry;
    EXPECT_EQ(gv_rd(GV_lives), 0) << "the zero-initialised data is zero at entry " << entry;
    EXPECT_EQ(mem_r32(0x0602C020u), 0x06087F50u) << entry;
    EXPECT_EQ(mem_r32(0x0600026Cu), 0x06000F00u) << entry;
    EXPECT_EQ(mem_r32(0x06000344u), 0x06000F10u) << entry;
    EXPECT_EQ(xlat_fn(0x06000F00u), reinterpret_cast<xlat_host_fn>(bios_execdmp)) << entry;
    EXPECT_EQ(xlat_fn(0x06000F0Cu), reinterpret_cast<xlat_host_fn>(bios_nop)) << entry;
    EXPECT_EQ(xlat_sp(), XLAT_STACK_TOP) << entry;
}

// What the game changes before it asks: variables, initial data, BGE VRAM, its own stack.
void scribble(void) {
    gv_wr(GV_lives, 7);
    mem_w32(0x060896B8u + 4, 0xDEADBEEFu);
    mem_w32(MEM_BGE_VRAM + 0x1000, 0x12345678u);
    xlat_sp_lower(256);
}

class Runner : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        xlat_reset_for_test();
        xlat_install_game_table();
        xlat_reset_stack();
        runner_reset_for_test(0);
        player_trail_reset_for_test();
        frame_reset_for_test();
        input_reset_for_test();
        options_reset_for_test();
        v3d_warn_reset();
        platform_set_modes_for_test(1, 0);
        s_log.clear();
        s_entry = 0;
        s_stage = {1, 1, 123, 4567, false};
        s_movie = -1;
        s_older_look = 0;
        install_fakes();
        runner_hooks_install();
    }
    void TearDown() override {
        runner_reset_for_test(0);
        port_calls_reset_for_test();
        ss_up_calls_reset_for_test();
        frame_reset_for_test();
        input_reset_for_test();
        options_reset_for_test();
        xlat_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
    // Runs the runner until the fake game leaves it; returns the log of standard error.
    std::string run(void (*script)(int entry)) {
        s_script = script;
        testing::internal::CaptureStderr();
        if (setjmp(s_escape) == 0) runner_run();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Runner, AlternateEntryIsTheConsoleRoutineItStandsFor) {
    EXPECT_EQ(xlat_fn(0x0601000Au), reinterpret_cast<xlat_host_fn>(hub_alt_entry));
    EXPECT_EQ(xlat_fn(0x2601000Au), reinterpret_cast<xlat_host_fn>(hub_alt_entry));
    EXPECT_EQ(xlat_fn_addr(reinterpret_cast<xlat_host_fn>(hub_alt_entry)), 0x0601000Au);
}

// The scripts run on frames the runner's jumps abandon: nothing in them may need destroying
// (no SCOPED_TRACE, no strings), so failures name the entry themselves.
void handover_script(int entry) {
    expect_clean_start(entry);
    switch (entry) {
    case 1:
        EXPECT_EQ(s_log, "swap-init klib region-load region-sound ");
        EXPECT_TRUE(mem_equal(HUB_MARKER, "\0\0\0\0\0\0\0\0", 8));
        scribble();
        mem_fill(HUB_WON, 0xFF, 16);
        s_log.clear();
        ask("BonusLev", 1, 3, 1);
    case 2: {
        EXPECT_EQ(s_log, "klib ss-on music(1,19) stage music(6,0) ss-off spe-clear klib "
                         "region-load region-sound ");
        EXPECT_EQ(s_stage_args[0], 1);
        EXPECT_EQ(s_stage_args[1], 3);
        EXPECT_EQ(s_stage_args[2], 1);
        EXPECT_TRUE(mem_equal(HUB_MARKER, "GAMEREST", 8));
        EXPECT_EQ(mem_r32(HUB_ARG0), 5u);
        EXPECT_EQ(mem_r32(HUB_ARG1), 5u);
        EXPECT_EQ(mem_r32(HUB_WON), 1u);
        EXPECT_EQ(mem_r32(HUB_RINGS), 123u);
        EXPECT_EQ(mem_r32(HUB_FRAMES), 4567u);
        EXPECT_EQ(mem_r32(HUB_PRIZE), 1u);
        EXPECT_EQ(mem_r32(MEM_BGE_VRAM + 0x1000), 0u) << "BGE VRAM cleared after the stage";
        scribble();
        // A lost stage, with the older look on: its own stage runner, the jingles recorded.
        s_stage = {1, 0, 9, 100, false};
        s_older_look = 1;
        s_log.clear();
        ask("BonusLev", 0, 6, 0);
    }
    case 3:
        EXPECT_EQ(s_log, "klib ss-on record-jingle pel-stage stage ss-off spe-clear klib "
                         "region-load region-sound ");
        EXPECT_TRUE(mem_equal(HUB_MARKER, "GAMEREST", 8));
        EXPECT_EQ(mem_r32(HUB_WON), 0u);
        EXPECT_EQ(mem_r32(HUB_RINGS), 9u);
        EXPECT_EQ(mem_r32(HUB_PRIZE), 0u);
        // An ending with the older look off: the disc movie.
        s_older_look = 0;
        s_log.clear();
        ask("TRUEPLAY", 1, 0, 0);
    case 4:
        EXPECT_EQ(s_log, "klib lock pel-ending movie spe-clear unlock klib region-load "
                         "region-sound ");
        EXPECT_EQ(s_movie, 1);
        EXPECT_TRUE(mem_equal(HUB_MARKER, "TRUEREST", 8));
        // An ending the older look plays itself: no disc movie.
        s_older_look = 1;
        s_movie = -1;
        s_log.clear();
        ask("TRUEPLAY", 2, 0, 0);
    case 5:
        EXPECT_EQ(s_movie, -1);
        EXPECT_TRUE(mem_equal(HUB_MARKER, "TRUEREST", 8));
        s_log.clear();
        ask("TRUEPLAY", 0, 0, 0);
    case 6:
        EXPECT_EQ(s_log, "klib lock pel-intro movie spe-clear unlock klib region-load "
                         "region-sound ");
        EXPECT_EQ(s_movie, 0);
        // An unknown marker is ignored: the game simply starts again.
        s_log.clear();
        ask("SOMETHNG", 0, 0, 0);
    case 7:
        EXPECT_EQ(s_log, "klib region-load region-sound ");
        EXPECT_TRUE(mem_equal(HUB_MARKER, "SOMETHNG", 8));
        // In a game, an exit to the title asked for in the overlay: the next frame honours it.
        port_start_progress();
        EXPECT_EQ(platform_in_game(), 1);
        mem_w32(MEM_BGE_VRAM, 1);
        platform_request_exit_to_title();
        s_log.clear();
        platform_vsync();
        ADD_FAILURE() << "the frame hook did not jump";
        leave_runner();
    case 8:
        EXPECT_EQ(s_log, "lock-reset seq-abort results-reset gfx-reset title-end menu-end "
                         "rpmap-reset sound-test-reset music(6,0) jingle-end(0) cdda-stop "
                         "spe-clear klib region-load region-sound ");
        EXPECT_TRUE(mem_equal(HUB_MARKER, "\0\0\0\0\0\0\0\0", 8));
        EXPECT_EQ(platform_exit_to_title_pending(), 0);
        EXPECT_EQ(platform_in_game(), 0);
        EXPECT_EQ(runner_in_game(), 0);
        EXPECT_EQ(mem_r32(MEM_BGE_VRAM), 0u);
        return;
    default: ADD_FAILURE() << "unexpected entry";
    }
}

TEST_F(Runner, HandOversAreAnsweredAndTheGameProgramStartsAgainEachTime) {
    std::string err = run(handover_script);
    EXPECT_EQ(s_entry, 8);
    EXPECT_NE(err.find("hub: exit to the title\n"), std::string::npos) << err;
    EXPECT_EQ(audio_lock_depth_for_test(), 0);
}

void exit_during_stage_script(int entry) {
    if (entry == 1) {
        port_start_progress();
        s_stage = {0, 1, 50, 60, true}; // the stage ends on the request, abandoned
        ask("BonusLev", 0, 2, 0);
    }
    // The answer was written, then the exit to the title cleared the marker.
    EXPECT_EQ(entry, 2);
    EXPECT_TRUE(mem_equal(HUB_MARKER, "\0\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(mem_r32(HUB_ARG0), 5u);
    EXPECT_EQ(mem_r32(HUB_WON), 1u);
    EXPECT_EQ(mem_r32(HUB_RINGS), 50u);
    EXPECT_EQ(platform_exit_to_title_pending(), 0);
    EXPECT_EQ(platform_in_game(), 0);
}

TEST_F(Runner, ExitToTheTitleDuringASpecialStageWritesTheAnswerFirst) {
    std::string err = run(exit_during_stage_script);
    EXPECT_EQ(s_entry, 2);
    EXPECT_EQ(err.find("the game asked for the CD player"), std::string::npos) << err;
    EXPECT_NE(err.find("hub: exit to the title\n"), std::string::npos) << err;
}

void frame_hook_order_script(int) {
    s_log.clear();
    frame_hook();
    EXPECT_EQ(s_log, "swap gfx menu save results island sky ");
    // The exit to the title waits while no game is being played.
    platform_request_exit_to_title();
    s_log.clear();
    frame_hook();
    EXPECT_EQ(s_log, "swap gfx menu save results island sky ");
    platform_exit_to_title_clear();
}

TEST_F(Runner, FrameHookRunsThePortFeaturesInOrder) {
    run(frame_hook_order_script);
    EXPECT_EQ(s_entry, 1);
}

TEST_F(Runner, MusicHooksOfTheSpecialStage) {
    // The runner's answers to the stage's calls up (installed with its hooks in SetUp).
    ASSERT_EQ(g_ss_up_calls.ss_up_music_pause, ss_music_pause);
    ASSERT_EQ(g_ss_up_calls.ss_up_goal_jingle, ss_goal_jingle);
    s_log.clear();
    ss_up_music_pause(1);
    ss_up_music_pause(0);
    EXPECT_EQ(s_log, "music(4,0) music(5,0) ");
    EXPECT_EQ(ss_up_goal_jingle(1, 2, 3), 123 & 3);
    EXPECT_EQ(ss_goal_jingle(0, 0, 7), 3);
    runner_reset_for_test(0);
    EXPECT_EQ(ss_goal_jingle(0, 0, 7), 0) << "without the older console's music";
}

TEST_F(Runner, SpecialAtWritesTheRequestOnItsFrame) {
    struct at_case {
        const char *value; // null: not given
        u32 frame;
        u16 kind;
    };
    const at_case cases[] = {{"30", 30, 1}, {"30,2", 30, 2}, {"0", 0, 0}, {nullptr, 0, 0}};
    test_args cmdline;
    for (const at_case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "none");
        cmdline.set(c.value ? std::vector<std::string>{std::string("--special-at=") + c.value}
                            : std::vector<std::string>{});
        runner_reset_for_test(0);
        frame_reset_for_test();
        mem_reset_for_test();
        platform_set_frame_hook(frame_hook);
        for (u32 f = 1; f <= 40; f++) {
            platform_vsync();
            u16 want = c.frame && f == c.frame ? c.kind : 0;
            ASSERT_EQ(gv_rd(GV_special_stage_request), want) << "frame " << f;
            gv_wr(GV_special_stage_request, 0);
        }
    }
}

TEST_F(Runner, PokesStoreOnTheirFramesAndMalformedEntriesAreLeftOut) {
    test_args cmdline;
    cmdline.set({"--pokes=3,0x06090000,0x12345678;5,0x06090004,0xABCD,2;5,0x06090008,0x7F,1;"
                 "x,1,2;0,0x06090010,1;4,0x06090014,1,3;7,0x06090018"});
    runner_reset_for_test(0);
    frame_reset_for_test();
    mem_reset_for_test();
    platform_set_frame_hook(frame_hook);
    for (u32 f = 1; f <= 8; f++) {
        platform_vsync();
        EXPECT_EQ(mem_r32(0x06090000u), f >= 3 ? 0x12345678u : 0u) << f;
        EXPECT_EQ(mem_r32(0x06090004u), f >= 5 ? 0xABCD0000u : 0u) << f;
        EXPECT_EQ(mem_r32(0x06090008u), f >= 5 ? 0x7F000000u : 0u) << f;
    }
    // A frame 0, a width of 3 and a missing value store nothing.
    EXPECT_EQ(mem_r32(0x06090010u), 0u);
    EXPECT_EQ(mem_r32(0x06090014u), 0u);
    EXPECT_EQ(mem_r32(0x06090018u), 0u);
}

// "threads-cycle": the drawing threads (and the reading ahead's) of each frame, in force from
// start-up for frame 1 and changed in the frame hook before the frame is drawn, over
// "threads"; a value that is no cycle stops the run with its reason and changes nothing.
TEST_F(Runner, ThreadsCycleSetsEachFramesThreadsAndRefusesWhatIsNoCycle) {
    struct cycle_case {
        const char *value;
        std::vector<int> want; // frames 1, 2, ...
    };
    const cycle_case cases[] = {
        {"1:3:8:16,2", {1, 1, 3, 3, 8, 8, 16, 16, 1, 1, 3, 3, 8}},
        {"16:1", {16, 1, 16, 1, 16, 1}},
        {"2", {2, 2, 2, 2}},
        {"4:1:1:1:1:1:1:1:1:1:1:1:1:1:1:7", {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 4}},
        {"3,100000", {3, 3, 3}},
    };
    test_args cmdline;
    for (const cycle_case &c : cases) {
        SCOPED_TRACE(c.value);
        cmdline.set({std::string("--threads-cycle=") + c.value, "--threads=5"});
        runner_reset_for_test(0);
        frame_reset_for_test();
        platform_set_frame_hook(frame_hook);
        ASSERT_EQ(threads_cycle_start(), 1);
        EXPECT_EQ(platform_threads(), c.want[0]) << "from start-up";
        for (size_t f = 1; f <= c.want.size(); f++) {
            platform_vsync();
            EXPECT_EQ(platform_threads(), c.want[f - 1]) << "frame " << f;
            EXPECT_EQ(platform_band_threads(), c.want[f - 1]) << "frame " << f;
        }
        // The command line as it was, once the cycle is forgotten.
        runner_reset_for_test(0);
        EXPECT_EQ(options_arg_count(), 3);
        EXPECT_EQ(platform_threads(), 5);
    }
    const char *const bad[] = {
        "",     "0",          "17", "1:", ":1", "1,0", "1,",  "1,100001",
        "1;2",  "1:2,3,4",    " 1", "1 ", "-1", "+2",  "0x2", "1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1",
        "2,1x", "99999999999"};
    for (const char *v : bad) {
        SCOPED_TRACE(v);
        cmdline.set({std::string("--threads-cycle=") + v, "--threads=5"});
        runner_reset_for_test(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(threads_cycle_start(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, std::string("error: threads-cycle \"") + v +
                           "\" is not N[:N...][,FRAMES]: 1 to 16 thread counts of 1 to 16, each "
                           "for FRAMES frames (1 to 100000, default 1): the run stops\n");
        EXPECT_EQ(options_arg_count(), 3);
        EXPECT_EQ(platform_threads(), 5);
    }
}

// --- Many jumps ------------------------------------------------------------------------------

std::atomic<int> s_mixes{0};
void counting_source(s32 *acc, u32 frames, void *) {
    s_mixes++;
    for (u32 i = 0; i < 2 * frames; i++) acc[i] += 1;
}

// Recurses with a frame of its own at every level, then jumps from the bottom.
[[noreturn]] void dive(int depth, int how) {
    volatile u8 frame_bytes[96];
    frame_bytes[0] = static_cast<u8>(depth);
    if (depth > 0) dive(depth - 1, how);
    (void)frame_bytes[0];
    if (how == 0) {
        ask("BonusLev", 0, 1, 0);
    } else {
        platform_request_exit_to_title();
        for (;;) platform_vsync(); // the frame hook jumps from inside the frame cycle
    }
}

constexpr int JUMPS = 300;

void many_jumps_script(int entry) {
    expect_clean_start(entry);
    // The previous entry's value in the zero-initialised area is gone.
    EXPECT_EQ(gv_rd(GV_score), 0) << entry;
    if (entry > JUMPS) {
        // The vectors were registered once, not once per entry: the additions still have room
        // for everything else (a full table would end the program here).
        for (u32 k = 0; k < XLAT_EXTRA_MAX - 5; k++)
            xlat_register_fn(0x06001000u + 4 * k, bios_nop);
        EXPECT_EQ(xlat_fn(0x06001000u + 4 * (XLAT_EXTRA_MAX - 6)),
                  reinterpret_cast<xlat_host_fn>(bios_nop));
        return;
    }
    scribble();
    gv_wr(GV_score, static_cast<u16>(entry));
    // A few frames first: each pulls one tick of sound for the WAV file under the audio lock
    // while the device's thread mixes too.
    for (int i = 0; i < 3; i++) platform_vsync();
    runner_set_in_game(1);
    dive(10 + entry % 50, entry % 2);
}

TEST_F(Runner, ManyJumpsFromDeepInsideLeaveNoLockHeldAndRestartCleanly) {
    scratch_dir dir("hub-jumps");
    ASSERT_TRUE(busy_audio_init()) << SDL_GetError();
    audio_reset_for_test();
    platform_audio_set_source(AUDIO_SRC_SOUND, counting_source, nullptr);
    audio_open_device();
    audio_wav_open((dir / "jumps.wav").c_str());
    std::string err = run(many_jumps_script);
    EXPECT_EQ(s_entry, JUMPS + 1);
    int depth = audio_lock_depth_for_test();
    EXPECT_EQ(depth, 0);
    // The device's thread is not kept waiting for a lock the jumps left behind.
    int before = s_mixes.load();
    for (int i = 0; i < 2000 && s_mixes.load() < before + 20; i++) SDL_Delay(1);
    EXPECT_GE(s_mixes.load(), before + 20);
    // Lets go of such a lock, so that closing the device cannot hang on it.
    for (; depth > 0; depth--) platform_audio_unlock();
    audio_close();
    audio_reset_for_test();
    busy_audio_quit();
    EXPECT_EQ(platform_frame_count(), 3u * JUMPS + JUMPS / 2);
}

// --- Ends of the program ---------------------------------------------------------------------

void start_runner_with(void (*script)(int)) {
    mem_init();
    xlat_install_game_table();
    platform_set_modes_for_test(1, 0);
    install_fakes();
    runner_hooks_install();
    s_script = script;
    runner_run();
}

TEST(RunnerDeathTest, AStageAbandonedForAQuitEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_runner_with([](int) {
                    s_stage = {0, 0, 0, 0, false};
                    ask("BonusLev", 0, 0, 0);
                }),
                testing::ExitedWithCode(0), "the game asked for the CD player: quitting\n");
}

TEST(RunnerDeathTest, TheConsoleCdPlayerCallQuitsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(start_runner_with([](int) { xlat_fn(mem_r32(0x0600026Cu))(); }),
                testing::ExitedWithCode(0), "the game asked for the CD player: quitting\n");
}

TEST(RunnerDeathTest, TheMainFunctionReturningIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            mem_init();
            runner_reset_for_test(0);
            runner_calls_for_test()->G_game_main = [] {};
            runner_run();
        },
        testing::ExitedWithCode(1), "fatal: game_main returned\n");
}

} // namespace
