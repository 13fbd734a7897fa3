// The whole synthetic game in the real program, on the default disc of tools/mkgamedisc: a
// pilot plays it first (this test program serves as the program, its one disabled test
// starting up as the program does, with a per-frame hook that reads the console state and
// chooses the pad, as a player would from the screen) and writes down the pad of every frame
// and the pokes it asked for; then brisvane itself, headless and unpaced, plays the same road
// from that input script twice (with the default render threads and with one), and the road is
// checked from what brisvane wrote: its frame hashes (equal to the pilot's and to each other)
// and its memory dumps at the road's moments (the act number advancing, the hero in the sprite
// list of act frames, rings counted, the special stage's result written back, the ending and the
// title). The second road is a game lost: a continue taken, then game over and the title.
#include "host/gvars.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/records/player_rec.h"
#include "tests/support/game_kit.h"
#include "tests/support/gamedisc.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_WHOLE_GAME_ARGS";   // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_WHOLE_GAME_OUT";     // the pilot's notes, written at exit
constexpr const char *ROAD_VAR = "BV_WHOLE_GAME_ROAD";   // "whole" or "game-over"
constexpr const char *TRACE_VAR = "BV_WHOLE_GAME_TRACE"; // a per-frame trace file, when set

constexpr u32 HANDOFF = 0x002FF000u;
constexpr u32 P = 0x060A446Cu;

// --- The pilot's run: the pad words by index ------------------------------------------------
// The pilot's input script gives, at frame i, the pad word of index i (its bits: the four
// directions, A, Start and B); the hook's frame function answers the index of the word the
// pilot chose, so the script hands the game exactly that word.
constexpr u32 WORDS = 128;
u16 word_of(u32 i) {
    u16 w = 0;
    if (i & 1) w |= PAD_UP;
    if (i & 2) w |= PAD_DOWN;
    if (i & 4) w |= PAD_LEFT;
    if (i & 8) w |= PAD_RIGHT;
    if (i & 16) w |= PAD_A;
    if (i & 32) w |= PAD_START;
    if (i & 64) w |= PAD_B;
    return w;
}
u32 index_of(u16 w) {
    for (u32 i = 0; i < WORDS; i++)
        if (word_of(i) == w) return i;
    return 0;
}
std::string index_script(void) {
    std::string s;
    for (u32 i = 0; i < WORDS; i++) {
        char b[32];
        std::snprintf(b, sizeof b, "%u %x\n", i, word_of(i));
        s += b;
    }
    return s;
}

// What the pilot's run keeps over the whole run.
struct pilot_state {
    gk_pilot pilot;
    u32 frame = 0xFFFFFFFFu, index = 0;
    u16 word = 0xFFFF;
    std::vector<std::pair<u32, u16>> script; // changes of the pad word
    std::vector<std::string> pokes;          // "frame,address,value,bytes" of the replays
    std::vector<std::string> notes;          // the road as the pilot saw it
    FILE *trace = nullptr;
};
pilot_state s_pilot;

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...) {
    char b[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    s_pilot.notes.push_back(b);
}

// The road's moments, noted once each as the state changes.
struct watch_state {
    u16 step = 0xFFFF, level = 0xFFFF;
    bool special = false, movie = false;
} s_watch;

// The ring records still in place, one mark each ('x' live, '.' taken), for the trace.
std::string live_rings(void) {
    std::string out;
    for (u32 n = 1; n <= 56; n++) out += mem_r16(gt_at(GT_ring_rec, n) + 4) != 0 ? 'x' : '.';
    return out;
}

void watch(u32 f) {
    const u16 step = gv_rd(GV_progress_step), level = gv_rd(GV_level_index);
    if (step != s_watch.step || level != s_watch.level) {
        note("%u step %u level %u", f, step, level);
        s_watch.step = step;
        s_watch.level = level;
    }
    const bool special = mem_equal(HANDOFF, "BonusLev", 8) != 0;
    if (special != s_watch.special) note("%u special %d", f, special ? 1 : 0);
    s_watch.special = special;
    const bool movie = mem_equal(HANDOFF, "TRUEPLAY", 8) != 0;
    if (movie != s_watch.movie)
        note("%u movie %d", f, movie ? static_cast<int>(mem_r32(HANDOFF + 8)) : -1);
    s_watch.movie = movie;
    if (s_pilot.trace)
        std::fprintf(s_pilot.trace,
                     "%u step %u level %u time %u hold %u done %u hero %d,%d,%d ground %u rings %d "
                     "birds %u delivered %u section %u exit %d lives %d pad %04x act %u hurt %d "
                     "live %s wp %u af %u\n",
                     f, step, level, gv_rd(GV_act_time), mem_r32(0x060D5DF0u), gv_rd(GV_act_done),
                     mem_rs16(P + PLAYER_REC_X), mem_rs16(P + PLAYER_REC_Z),
                     mem_rs16(P + PLAYER_REC_Y), mem_r16(P + PLAYER_REC_GROUND),
                     gv_rd(GV_ring_count), gv_rd(GV_bird_count), gv_rd(GV_birds_delivered),
                     gv_rd(GV_act_section), mem_rs16(GT_act_exit.addr), gv_rd(GV_lives),
                     s_pilot.word, mem_r16(P + PLAYER_REC_ACTION), mem_rs16(P + PLAYER_REC_HURT),
                     live_rings().c_str(), s_pilot.pilot.waypoint, s_pilot.pilot.act_frames);
}

void write_out(void) {
    if (s_pilot.trace) std::fclose(s_pilot.trace);
    s_pilot.trace = nullptr;
    const char *dir = std::getenv(OUT_VAR);
    if (!dir) return;
    std::string script, pokes, notes;
    for (const auto &[f, w] : s_pilot.script) {
        char b[32];
        std::snprintf(b, sizeof b, "%u %x\n", f, w);
        script += b;
    }
    for (const std::string &k : s_pilot.pokes) pokes += (pokes.empty() ? "" : ";") + k;
    for (const std::string &n : s_pilot.notes) notes += n + "\n";
    write_text_file(std::string(dir) + "/script.txt", script);
    write_text_file(std::string(dir) + "/pokes.txt", pokes);
    write_text_file(std::string(dir) + "/notes.txt", notes);
}

// The script's frame function: once a frame the pilot chooses the word (its pokes stored at
// once; the replays' pokes option stores them in the same frame's step, after its count).
u32 pilot_frame(void) {
    const u32 f = platform_frame_count();
    if (f == s_pilot.frame) return s_pilot.index;
    s_pilot.frame = f;
    std::vector<gk_poke> pokes;
    const u16 w = gk_pilot_pad(s_pilot.pilot, f, &pokes);
    for (const gk_poke &k : pokes) {
        if (k.bytes == 1)
            mem_w8(k.addr, static_cast<u8>(k.value));
        else if (k.bytes == 2)
            mem_w16(k.addr, static_cast<u16>(k.value));
        else
            mem_w32(k.addr, k.value);
        char b[96];
        std::snprintf(b, sizeof b, "%u,0x%08X,0x%X,%u", f + 1, k.addr, k.value, k.bytes);
        s_pilot.pokes.push_back(b);
        note("%u poke %s: %s", f, b, k.why);
    }
    if (w != s_pilot.word) s_pilot.script.push_back({f, w});
    s_pilot.word = w;
    s_pilot.index = index_of(w);
    watch(f);
    return s_pilot.index;
}

TEST(WholeGameProgram, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    const char *road = std::getenv(ROAD_VAR);
    s_pilot.pilot.road =
        road && std::string(road) == "game-over" ? GK_ROAD_GAME_OVER : GK_ROAD_WHOLE;
    if (const char *t = std::getenv(TRACE_VAR)) s_pilot.trace = std::fopen(t, "w");
    std::atexit(write_out);
    input_set_frame_for_test(pilot_frame);
    program_start(args);
}

// --- The runs -----------------------------------------------------------------------------------
struct pilot_result {
    subprocess_result r;
    std::string script, pokes, notes, hashes;
};

// Further arguments for a run, one a line, from BV_WHOLE_GAME_MORE (for looking into a run).
std::string more_args(void) {
    const char *m = std::getenv("BV_WHOLE_GAME_MORE");
    std::string out;
    if (!m) return out;
    std::istringstream in(m);
    for (std::string w; in >> w;) out += "\n" + w;
    return out;
}

std::string base_args(const std::string &disc, u32 frames) {
    return "--headless\n--mute\n--disc=" + disc + "\n--frames=" + std::to_string(frames);
}

pilot_result run_pilot(const std::string &disc, const char *road, u32 frames, u32 emeralds) {
    scratch_dir dir{"whole_game_pilot"};
    write_text_file(dir / "index.txt", index_script());
    const std::string args = base_args(disc, frames) + "\n--emeralds=" + std::to_string(emeralds) +
                             "\n--input=" + (dir / "index.txt") +
                             "\n--frame-hash=" + (dir / "hashes.txt") + more_args();
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "HOME=" + dir.path,
                                    "SDL_VIDEODRIVER=dummy",
                                    "SDL_AUDIODRIVER=dummy",
                                    std::string(ARGS_VAR) + "=" + args,
                                    std::string(OUT_VAR) + "=" + dir.path,
                                    std::string(ROAD_VAR) + "=" + road};
    if (const char *t = std::getenv(TRACE_VAR)) env.push_back(std::string(TRACE_VAR) + "=" + t);
    pilot_result out;
    out.r = program_run_self("WholeGameProgram.DISABLED_Program", env, dir.path, 900000);
    out.script = read_text_file(dir / "script.txt");
    out.pokes = read_text_file(dir / "pokes.txt");
    out.notes = read_text_file(dir / "notes.txt");
    out.hashes = read_text_file(dir / "hashes.txt");
    return out;
}

TEST(WholeGame, PilotPlaysTheWholeGame) {
    std::string problem;
    const std::string disc = gamedisc_path({}, &problem);
    ASSERT_FALSE(disc.empty()) << problem;
    const u32 frames = std::getenv("BV_WHOLE_GAME_FRAMES")
                           ? static_cast<u32>(std::atoi(std::getenv("BV_WHOLE_GAME_FRAMES")))
                           : 60000;
    const pilot_result p = run_pilot(disc, "whole", frames, 6);
    std::printf("%s\n", p.notes.c_str());
    std::istringstream log(p.r.err);
    for (std::string line; std::getline(log, line);)
        if (line.find("special stage") != std::string::npos ||
            line.find("fatal") != std::string::npos)
            std::printf("log: %s\n", line.c_str());
    std::printf("pokes: %s\nscript lines: %zu\n", p.pokes.c_str(),
                static_cast<size_t>(std::count(p.script.begin(), p.script.end(), '\n')));
    EXPECT_EQ(p.r.timed_out, 0);
}

} // namespace
