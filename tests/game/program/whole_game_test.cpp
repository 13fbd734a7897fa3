// The whole synthetic game in the real program, on the default disc of tools/mkgamedisc. A pilot
// plays it first: this test program serves as the program (its one disabled test starts up as
// the program does) with a hook that reads the console state once a frame and chooses the pad,
// as a player would from the screen, and notes the pad of every frame, the pokes it asked for
// and the road's moments. Then brisvane itself, headless and unpaced, plays the same road from
// that input script and those pokes twice, drawing at render thread counts from 1 to 16 that
// change every few frames, and
// the road is checked from what brisvane wrote: its frame hashes (the two replays' equal; the
// pilot draws no picture) and its memory dumps at the road's moments: the act number advancing, the
// hero in the sprite command list of every act, rings counted, the special stage's result written
// back and its gem counted, the ending's hand-over, the credits and the title; in one goal act of
// each of zones 1 to 7, the zone's own things on the route met and laid where the act's script
// reads them, and objects of the zone's own there, run by their own routines or by the act's
// script from the zone's own lists behind its table longs (blocks, launch points, a fountain, a
// volley zone, a tube, pop-up cells, an emitter's and a mover's tables, a pipe and a ride
// launcher pair, which carry him off and let him out): the lists hold the
// records and what the scripts made of them shows in the dumps. The second road is a
// game lost: a continue earned and taken, then game over and the title; it runs beside the
// first when both are asked for in one run of this program. Every zone's boss is beaten by the
// pad: the pilot notes each hit it sees, and the dumps show the boss moving and drawn before its
// first and its count of hits left falling by one with each, the final fight's too: the road
// asks for no poke at all. With BV_WHOLE_GAME_KEEP naming a folder, the whole
// road's replay is kept there for the Windows build to play again (see keep_road).
#include "game/records/gvars.h"
#include "app/runner.h"
#include "host/input.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/lastbout_work.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "tests/support/game_kit.h"
#include "tests/support/gk_zones.h"
#include "tests/support/gamedisc.h"
#include "tests/support/program_run.h"
#include "tests/game/program/whole_game_stage.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_WHOLE_GAME_ARGS";   // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_WHOLE_GAME_OUT";     // the pilot's notes, written at exit
constexpr const char *ROAD_VAR = "BV_WHOLE_GAME_ROAD";   // "whole" or "game-over"
constexpr const char *TRACE_VAR = "BV_WHOLE_GAME_TRACE"; // a per-frame trace file, when set

constexpr u32 SPE_CMD = 32;
// The three picture slots: their texture words in a command and their places in SPE VRAM.
constexpr u16 SLOT_TEXTURE[3] = {0x1000, 0x5600, 0x9C00};
constexpr u32 SLOT_VRAM[3] = {0x8000, 0x2B000, 0x4E000};
constexpr u16 PICTURE_MODE = 0x08A8;
constexpr u32 PICTURE_BYTES = 0x23000;
// The hero's unpacked art in SPE VRAM (the older console's image at 0x10000, his art 0x1A000
// into it, 1536 bytes): the texture words of his sprite commands.
constexpr u16 HERO_TEXTURE_FIRST = 0x5400, HERO_TEXTURE_END = 0x5400 + 1536 / 8;
// The boss acts' object slots that hold the boss's parts (the kits' arenas have nothing else),
// and how near a part's place on the screen its sprite command is drawn.
constexpr u32 BOSS_SLOTS = 30;
constexpr s32 PART_REACH = 48;
// Frames of an act's play on end before its play is noted.
constexpr u32 PLAY_FRAMES = 40;
// The frames on end on the floor before a jump noted as the act's first (more than ZONE_BEFORE).
constexpr u32 JUMP_FLOOR = 12;
// Frames the pilot lets the title stand at the end of a road before it ends the run.
constexpr u32 TITLE_FRAMES = 120;
constexpr u32 ROAD_FRAMES_MAX = 120000;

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

// A boss's hits left, read by r16 (a console word at an address): zones 1 to 6 and the final
// fight count them down in the boss record's word at 60; zone 7's machine has two hands of four
// hit points in each of its three arenas (its phase at 54, the hands' records at 10 and 28).
template <class R>
s32 boss_hits_left(const gk_act &a, R r16) {
    const u32 w = GT_level_work.addr;
    if (a.kind == GK_BOSS && a.zone == 7)
        return (2 - static_cast<s32>(r16(w + 54))) * 8 + r16(w + 10 + 12) + r16(w + 28 + 12);
    return static_cast<s16>(r16(w + 60));
}
bool boss_act(const gk_act *a) {
    return a && (a->kind == GK_BOSS || a->kind == GK_FINAL);
}

// What the pilot's run keeps over the whole run.
struct pilot_state {
    gk_pilot pilot;
    u32 frame = 0xFFFFFFFFu, index = 0;
    u16 word = 0xFFFF;
    std::vector<std::pair<u32, u16>> script; // changes of the pad word
    std::vector<std::string> pokes;          // "frame,address,value,bytes" of the replays
    std::vector<std::string> notes;          // the road's moments as the pilot saw them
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

// The picture slot the frame's first command draws whole, -1 for none.
int picture_slot(void) {
    if (gv_rd(GV_spe_cmd_count) <= 2) return -1;
    const u32 c = GT_spe_cmd_list.addr + 2 * SPE_CMD;
    for (int k = 0; k < 3; k++)
        if (mem_r16(c + 8) == SLOT_TEXTURE[k] && mem_r16(c + 4) == PICTURE_MODE) return k;
    return -1;
}

// The road's moments, noted once each as the state changes: an act's level (and progress step)
// taken, its play begun (the first frame the pilot moves the hero), level 1's fiftieth ring, the
// special stage handed over and back, a movie handed over, a full-screen picture shown, the
// continue and game-over screens. The run ends a while after the title is back at the road's
// end (after the ending's movie, or after game over).
struct watch_state {
    u16 step = 0xFFFF, level = 0xFFFF;
    u16 time = 0;
    u32 playing = 0;
    bool played = false;
    bool stage = false, movie = false, rings50 = false, cont = false, over = false;
    int slot = -1;
    bool ending = false, road_end = false;
    u32 title_from = 0;
    wgs_seen seen;        // the special stage being played
    s32 hits = -1;        // the boss's hits left while the pilot fights it
    u32 zone_met = 0;     // the act's own things of its zone met (a bit each)
    u32 floor_frames = 0; // frames on end on the floor, on an act whose pairs rise on a jump
    bool jumped = false;  // its first jump noted
} s_watch;

void watch(u32 f) {
    watch_state &w = s_watch;
    const u16 step = gv_rd(GV_progress_step), level = gv_rd(GV_level_index);
    if (step != w.step || level != w.level) {
        note("act %u %u %u", step, level, f);
        w.played = false;
        w.playing = 0;
        w.hits = -1;
        w.zone_met = 0;
        w.floor_frames = 0;
        w.jumped = false;
    }
    w.step = step;
    w.level = level;
    // Play: the act's clock has run for PLAY_FRAMES frames on end under the pilot's pad, with
    // no picture shown and no frame held (the clock stands while the act's title card is up,
    // and the first act shows its loading picture after the pilot's first frames). A restart
    // of the act (its clock back) is a new play.
    const u16 time = gv_rd(GV_act_time);
    if (time < w.time) {
        w.played = false;
        w.playing = 0;
    }
    const bool ticking = time != w.time;
    w.time = time;
    const bool moving = ticking && s_pilot.pilot.act_frames > 0 && gk_act_of(level) && step >= 1 &&
                        picture_slot() < 0 && mem_r32(GV_vblank_hold.addr) == 0 &&
                        gv_rd(GV_act_done) == 0 && !mem_equal(HUB_MARKER, "BonusLev", 8);
    w.playing = moving ? w.playing + 1 : 0;
    if (w.playing == PLAY_FRAMES && !w.played) {
        note("play %u %u %u", step, level, f);
        w.played = true;
    }
    // A boss's hit: its count of hits left falls while the pilot fights it.
    const gk_act *act = gk_act_of(level);
    if (boss_act(act) && s_pilot.pilot.act_frames > 0 && gv_rd(GV_act_done) == 0) {
        const s32 hits = boss_hits_left(*act, [](u32 a) { return mem_r16(a); });
        if (w.hits >= 0 && hits < w.hits) note("hit %u %d %u", step, hits, f);
        w.hits = hits;
    }
    // A zone's own thing on the act met: the first frame its state shows it (the act's first
    // thing "zone", a further one "zone-more" with its place among the act's things).
    const std::vector<const gz_thing *> own = gz_things_of(level);
    for (u32 i = 0; i < own.size(); i++) {
        if ((w.zone_met >> i & 1) || s_pilot.pilot.act_frames == 0 || gv_rd(GV_act_done) != 0 ||
            !gz_met(*own[i], [](u32 a) { return mem_r16(a); }))
            continue;
        if (i == 0)
            note("zone %u %u", step, f);
        else
            note("zone-more %u %u %u", step, i, f);
        w.zone_met |= 1u << i;
    }
    // The hero's first jump on an act whose zone raises its pairs while he is in the air, once
    // the act is played: the first frame off the floor after JUMP_FLOOR frames on it.
    bool pairs_act = false;
    for (const gz_pops &pp : GZ_POP) pairs_act |= pp.jump && pp.level == level;
    if (pairs_act && w.played && !w.jumped && s_pilot.pilot.act_frames > 0 &&
        gv_rd(GV_act_done) == 0) {
        const bool on = mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0;
        if (!on && w.floor_frames >= JUMP_FLOOR) {
            note("jump %u %u", step, f);
            w.jumped = true;
        }
        w.floor_frames = on ? w.floor_frames + 1 : 0;
    }
    // Zone 5's pipe and ride launcher let him out after he was met: the first frame of the
    // pipe's throw from its destination, of the partner's launch ("zone-out" with the thing's
    // place among the act's things; noted in the upper half of zone_met).
    for (u32 i = 0; i < own.size(); i++) {
        const gz_thing &t = *own[i];
        if ((t.kind != GZ_PIPE && t.kind != GZ_LAUNCH) || !(w.zone_met >> i & 1) ||
            (w.zone_met >> (16 + i) & 1) || gv_rd(GV_act_done) != 0)
            continue;
        const bool out = t.kind == GZ_PIPE
                             ? mem_r16(GT_level_work.addr + GZ_PIPE_TIMER) == GZ_PIPE_THROWN
                             : mem_r16(gt_at(GT_obj_slot, GZ_LAUNCH_PARTNER_SLOT) +
                                       GZ_LAUNCH_TIMER) == GZ_LAUNCH_FIRE;
        if (!out) continue;
        note("zone-out %u %u %u", step, i, f);
        w.zone_met |= 1u << (16 + i);
    }
    if (level == GK_SPECIAL_LEVEL && !w.rings50 && gv_rd(GV_ring_count) >= 50) {
        w.rings50 = true;
        note("rings50 %u", f);
    }
    const bool stage = mem_equal(HUB_MARKER, "BonusLev", 8) != 0;
    if (stage && !w.stage) note("stage-in %u", f);
    if (stage) wgs_watch(w.seen, s_pilot.pilot.stage, f, s_pilot.trace);
    if (!stage && w.stage) note("stage-out %u %u", w.seen.rings, f);
    w.stage = stage;
    const bool movie = mem_equal(HUB_MARKER, "TRUEPLAY", 8) != 0;
    if (movie && !w.movie) {
        note("movie %u %u", mem_r32(HUB_ARG0), f);
        if (mem_r32(HUB_ARG0) == 1) w.ending = true;
    }
    w.movie = movie;
    const bool hold = mem_r32(GV_vblank_hold.addr) != 0;
    const bool cont = hold && gv_rd(GV_lives) < 0 && gv_rd(GV_continues) > 0;
    if (cont && !w.cont) note("continue %u", f);
    w.cont = cont;
    const bool over = hold && gv_rd(GV_lives) < 0 && gv_rd(GV_continues) == 0;
    if (over && !w.over) {
        note("gameover %u", f);
        w.road_end = true;
    }
    w.over = over;
    const int slot = picture_slot();
    if (slot != w.slot && slot >= 0) note("picture %d %u", slot, f);
    w.slot = slot;
    if (w.ending && !w.road_end && slot == 0) w.road_end = true; // the credits came
    if (w.road_end && slot == 1 && w.title_from == 0) w.title_from = f;
    if (w.title_from && f >= w.title_from + TITLE_FRAMES) {
        note("end %u", f);
        std::exit(0);
    }
    if (s_pilot.trace)
        std::fprintf(
            s_pilot.trace,
            "%u step %u level %u time %u hold %u done %u hero %d,%d,%d ground %u rings %d "
            "birds %u delivered %u section %u exit %d lives %d pad %04x action %u hurt %d work "
            "%d,%d,%d,%d hits %d flash %u w62 %u final %d,%d,%d state %u reaction %u\n",
            f, step, level, gv_rd(GV_act_time), mem_r32(GV_vblank_hold.addr), gv_rd(GV_act_done),
            mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
            mem_rs16(GT_player_rec.addr + PLAYER_REC_Z),
            mem_rs16(GT_player_rec.addr + PLAYER_REC_Y),
            mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND), gv_rd(GV_ring_count),
            gv_rd(GV_bird_count), gv_rd(GV_birds_delivered), gv_rd(GV_act_section),
            mem_rs16(GT_act_exit.addr), gv_rd(GV_lives), s_pilot.word,
            mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION),
            mem_rs16(GT_player_rec.addr + PLAYER_REC_HURT), mem_rs16(GT_level_work.addr + 0),
            mem_rs16(GT_level_work.addr + 2), mem_rs16(GT_level_work.addr + 4),
            mem_rs16(GT_level_work.addr + 6), mem_rs16(GT_level_work.addr + 60),
            mem_r16(GT_level_work.addr + 56), mem_r16(GT_level_work.addr + 62),
            mem_rs16(GT_level_work.addr + 8), mem_rs16(GT_level_work.addr + 12),
            mem_rs16(GT_level_work.addr + 16), mem_r16(GT_level_work.addr + 32),
            mem_r16(GT_level_work.addr + 34));
}

// The pokes the pilot asked for, stored where the replays' pokes option stores them: at the
// end of the program's frame hook of the next frame. The pilot reads the console's memory,
// never its pictures: the frame's drawing is skipped, as a late frame's is.
std::vector<std::pair<u32, gk_poke>> s_pending;
void pilot_hook(void) {
    frame_hook();
    render_skip_frame(1);
    const u32 now = platform_frame_count();
    for (size_t i = 0; i < s_pending.size();) {
        const auto &[f, k] = s_pending[i];
        if (f != now) {
            i++;
            continue;
        }
        mem_w_sized(k.addr, k.value, k.bytes);
        s_pending.erase(s_pending.begin() + static_cast<long>(i));
    }
}

// Zone 5's pipe mouth and ride launcher take only a hero who comes onto them slowly: near one
// not met yet the pilot lets go of the directions while he runs faster than that, as a player
// who sees it would.
constexpr s32 COAST_REACH = 48;
constexpr s16 COAST_SPEED = 0x1800;
u16 coast(u16 w) {
    const std::vector<const gz_thing *> own = gz_things_of(gv_rd(GV_level_index));
    const u32 p = GT_player_rec.addr;
    for (u32 i = 0; i < own.size(); i++) {
        const gz_thing &t = *own[i];
        if ((t.kind != GZ_PIPE && t.kind != GZ_LAUNCH) || (s_watch.zone_met >> i & 1)) continue;
        if (std::abs(mem_rs16(p + PLAYER_REC_X) - gz_x(t)) > COAST_REACH ||
            std::abs(mem_rs16(p + PLAYER_REC_Y) - gz_y(t)) > COAST_REACH)
            continue;
        if (mem_rs16(p + PLAYER_REC_SPEED) > COAST_SPEED)
            return static_cast<u16>(w & ~(PAD_UP | PAD_DOWN | PAD_LEFT | PAD_RIGHT));
    }
    return w;
}

// The script's frame function: once a frame the pilot chooses the word; its pokes are stored
// in the next frame's hook, as the replays' pokes option stores them.
u32 pilot_frame(void) {
    static bool hooked = false;
    if (!hooked) platform_set_frame_hook(pilot_hook); // the program's hook is set by now
    hooked = true;
    const u32 f = platform_frame_count();
    if (f == s_pilot.frame) return s_pilot.index;
    s_pilot.frame = f;
    std::vector<gk_poke> pokes;
    const u16 w = coast(gk_pilot_pad(s_pilot.pilot, f, &pokes));
    for (const gk_poke &k : pokes) {
        s_pending.push_back({f + 1, k});
        char b[96];
        std::snprintf(b, sizeof b, "%u,0x%08X,0x%X,%u", f + 1, k.addr, k.value, k.bytes);
        s_pilot.pokes.push_back(b);
        note("poke %u %s", f, k.why);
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
// Further arguments for every run, one a word, from BV_WHOLE_GAME_MORE (for looking into a run).
std::vector<std::string> more_args(void) {
    std::vector<std::string> out;
    if (const char *m = std::getenv("BV_WHOLE_GAME_MORE")) {
        std::istringstream in(m);
        for (std::string w; in >> w;) out.push_back(w);
    }
    return out;
}

std::vector<std::string> env_of(const scratch_dir &dir) {
    return {"PATH=/usr/bin:/bin", "HOME=" + dir.path, "SDL_VIDEODRIVER=dummy",
            "SDL_AUDIODRIVER=dummy"};
}

// A road's moment from the notes.
struct moment {
    std::string what;
    std::vector<u32> v; // its numbers, the frame last
    u32 frame() const { return v.empty() ? 0 : v.back(); }
};

struct pilot_result {
    subprocess_result r;
    std::string script, pokes;
    std::vector<moment> notes;
    std::string notes_text;
    // The first moment of a kind (and the first number, when given) from a frame on; null for
    // none.
    const moment *find(const std::string &what, u32 from = 0) const {
        for (const moment &m : notes)
            if (m.what == what && m.frame() >= from) return &m;
        return nullptr;
    }
    u32 end() const {
        const moment *e = find("end");
        return e ? e->frame() : 0;
    }
};

// The road's common options: the same in the pilot's run and the replays.
std::vector<std::string> road_args(const std::string &disc, u32 emeralds) {
    std::vector<std::string> a = {"--headless", "--mute", "--disc=" + disc,
                                  "--emeralds=" + std::to_string(emeralds)};
    for (const std::string &m : more_args()) a.push_back(m);
    return a;
}

pilot_result run_pilot(const std::string &disc, const char *road, u32 emeralds) {
    scratch_dir dir{"whole_game_pilot"};
    write_text_file(dir / "index.txt", index_script());
    std::string args;
    for (const std::string &a : road_args(disc, emeralds)) args += a + "\n";
    // No frame hashes: the pilot's run draws no picture (see pilot_hook), so it takes a
    // fraction of a replay's time; the replays' pictures are compared with each other.
    args += "--frames=" + std::to_string(ROAD_FRAMES_MAX) + "\n--input=" + (dir / "index.txt");
    std::vector<std::string> env = env_of(dir);
    env.push_back(std::string(ARGS_VAR) + "=" + args);
    env.push_back(std::string(OUT_VAR) + "=" + dir.path);
    env.push_back(std::string(ROAD_VAR) + "=" + road);
    if (const char *t = std::getenv(TRACE_VAR)) env.push_back(std::string(TRACE_VAR) + "=" + t);
    pilot_result out;
    out.r = program_run_self("WholeGameProgram.DISABLED_Program", env, dir.path, 580000);
    out.script = read_text_file(dir / "script.txt");
    out.pokes = read_text_file(dir / "pokes.txt");
    out.notes_text = read_text_file(dir / "notes.txt");
    std::istringstream in(out.notes_text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        moment m;
        l >> m.what;
        for (u32 v; l >> v;) m.v.push_back(v);
        out.notes.push_back(m);
    }
    return out;
}

// The console's memory as a dump of brisvane left it.
struct dump {
    std::string hw, lw, spe;
    bool ok() const {
        return hw.size() == 0x100000 && lw.size() == 0x100000 && spe.size() == 0x80000;
    }
    u32 rd(u32 addr, u32 bytes) const {
        const std::string *m = &lw;
        u32 off = addr - 0x00200000u;
        if (addr >= 0x06000000u) m = &hw, off = addr - 0x06000000u;
        if (addr >= 0x05C00000u && addr < 0x05C80000u) m = &spe, off = addr - 0x05C00000u;
        if (off + bytes > m->size()) return 0xDEADBEEFu;
        u32 v = 0;
        for (u32 i = 0; i < bytes; i++) v = v << 8 | static_cast<u8>((*m)[off + i]);
        return v;
    }
    u32 r32(u32 a) const { return rd(a, 4); }
    u16 r16(u32 a) const { return static_cast<u16>(rd(a, 2)); }
    s16 rs16(u32 a) const { return static_cast<s16>(rd(a, 2)); }
    bool marker(const char *text) const {
        return lw.compare(HUB_MARKER - 0x00200000u, 8, text) == 0;
    }
    // The frame's picture in slot k, drawn by its first command, as the disc's file holds it.
    bool shows_picture(int k, const std::string &file) const {
        const u32 c = GT_spe_cmd_list.addr + 2 * SPE_CMD;
        if (r32(GV_spe_cmd_count.addr) <= 2 || r16(c + 8) != SLOT_TEXTURE[k] ||
            r16(c + 4) != PICTURE_MODE)
            return false;
        return file.size() == PICTURE_BYTES && spe.compare(SLOT_VRAM[k], PICTURE_BYTES, file) == 0;
    }
    // The frame's picture, in whichever slot, as the disc's file holds it.
    bool shows_picture(const std::string &file) const {
        for (int k = 0; k < 3; k++)
            if (shows_picture(k, file)) return true;
        return false;
    }
    // The index of the command list's end command (its end bit set; the list holds 1024 at
    // most).
    u32 list_end(void) const {
        u32 i = 2;
        while (i < 1024 && !(r16(GT_spe_cmd_list.addr + SPE_CMD * i) & 0x8000)) i++;
        return i;
    }
    // A sprite command of the frame's list draws the hero's art near his place on the screen.
    bool hero_drawn(void) const {
        const u32 n = list_end();
        const s32 sx = rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_X) - rs16(GT_camera_rec.addr);
        const s32 sy =
            rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y) - rs16(GT_camera_rec.addr + 2);
        for (u32 i = 2; i < n && i < 1024; i++) {
            const u32 c = GT_spe_cmd_list.addr + SPE_CMD * i;
            const u16 tex = r16(c + 8);
            if (tex < HERO_TEXTURE_FIRST || tex >= HERO_TEXTURE_END) continue;
            if (std::abs(rs16(c + 12) - sx) <= 64 && std::abs(rs16(c + 14) - sy) <= 64) return true;
        }
        return false;
    }
    // The boss's hits left (boss_hits_left) as the dump holds them.
    s32 boss_hits(const gk_act &a) const {
        return boss_hits_left(a, [this](u32 x) { return r16(x); });
    }
    // The places (X, Z and Y words) of the boss act's object slots, its parts.
    std::vector<s32> boss_places(void) const {
        std::vector<s32> v;
        for (u32 k = 0; k < BOSS_SLOTS; k++)
            for (u32 f : {OBJ_SLOT_X, OBJ_SLOT_Z, OBJ_SLOT_Y})
                v.push_back(rs16(gt_at(GT_obj_slot, k) + f));
        return v;
    }
    // Whether object slot k is on screen with a sprite command of art other than the hero's at
    // its place on the screen.
    bool slot_drawn(u32 k) const {
        const u32 n = list_end();
        const u32 s = gt_at(GT_obj_slot, k);
        if (r16(s + OBJ_SLOT_SCREEN_X) == 0) return false;
        const s32 sx = rs16(s + OBJ_SLOT_SCREEN_X) - rs16(GT_camera_rec.addr);
        const s32 sy = rs16(s + OBJ_SLOT_SCREEN_Y) - rs16(GT_camera_rec.addr + 2);
        for (u32 i = 2; i < n && i < 1024; i++) {
            const u32 c = GT_spe_cmd_list.addr + SPE_CMD * i;
            const u16 tex = r16(c + 8);
            if (tex >= HERO_TEXTURE_FIRST && tex < HERO_TEXTURE_END) continue;
            if (std::abs(rs16(c + 12) - sx) <= PART_REACH &&
                std::abs(rs16(c + 14) - sy) <= PART_REACH)
                return true;
        }
        return false;
    }
    // The boss's parts drawn: of its slots on screen, how many are drawn (slot_drawn).
    u32 boss_parts_drawn(void) const {
        u32 drawn = 0;
        for (u32 k = 0; k < BOSS_SLOTS; k++) drawn += slot_drawn(k) ? 1 : 0;
        return drawn;
    }
    // The frame's commands with the hero's art and where the hero is, for a failure's message.
    std::string hero_commands(void) const {
        const u32 n = list_end();
        std::string out = "commands " + std::to_string(n) + ", the hero at " +
                          std::to_string(rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_X) -
                                         rs16(GT_camera_rec.addr)) +
                          "," +
                          std::to_string(rs16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y) -
                                         rs16(GT_camera_rec.addr + 2)) +
                          " hurt " + std::to_string(rs16(GT_player_rec.addr + PLAYER_REC_HURT)) +
                          ":";
        for (u32 i = 2; i < n && i < 1024; i++) {
            const u32 c = GT_spe_cmd_list.addr + SPE_CMD * i;
            const u16 tex = r16(c + 8);
            if (tex < HERO_TEXTURE_FIRST || tex >= HERO_TEXTURE_END) continue;
            out += " " + std::to_string(rs16(c + 12)) + "," + std::to_string(rs16(c + 14));
        }
        return out;
    }
};

struct replay_result {
    subprocess_result r;
    std::string hashes;
    std::map<u32, dump> dumps;
};

// The replays' render thread counts (the option "threads-cycle"), each for CYCLE_FRAMES frames
// in turn: the first replay's cycle of six against the second's of five, so that every frame
// is drawn at two counts and, the lengths having no common factor, every pair of them meets all
// along the road, each stretch starting from what other counts left in the renderer's caches.
// The counts that cost the most processor time (8 and 16, where the threads outnumber a loaded
// machine's free processors) draw a sixth of the frames each, 2 two thirds, 1 three fifths and
// 3 two fifths.
constexpr int CYCLE_A[] = {2, 2, 8, 2, 2, 16}, CYCLE_B[] = {1, 3, 1, 3, 1};
constexpr u32 CYCLE_FRAMES = 3;
// The count of frame f (from 1) in a replay of that cycle, as the option's help gives it.
template <size_t N>
int cycle_count_at(const int (&cycle)[N], u32 f) {
    return cycle[((f - 1) / CYCLE_FRAMES) % N];
}
template <size_t N>
std::string cycle_arg(const int (&cycle)[N]) {
    std::string v;
    for (int n : cycle) v += (v.empty() ? "" : ":") + std::to_string(n);
    return "--threads-cycle=" + v + "," + std::to_string(CYCLE_FRAMES);
}

// brisvane on the road from the pilot's script and pokes, to the pilot's last frame; the dumps
// at the frames given (none: no dumps); threads: the option of its thread counts.
replay_result replay(const std::string &disc, u32 emeralds, const pilot_result &p,
                     const std::vector<u32> &dumps, const std::string &threads) {
    scratch_dir dir{"whole_game_replay"};
    write_text_file(dir / "script.txt", p.script);
    std::vector<std::string> args = road_args(disc, emeralds);
    args.push_back("--frames=" + std::to_string(p.end()));
    args.push_back("--input=" + (dir / "script.txt"));
    args.push_back("--frame-hash=" + (dir / "hashes.txt"));
    if (!threads.empty()) args.push_back(threads);
    if (!p.pokes.empty()) args.push_back("--pokes=" + p.pokes);
    if (!dumps.empty()) {
        std::string v;
        for (u32 f : dumps) v += (v.empty() ? "" : ":") + std::to_string(f);
        args.push_back("--dumpram=" + v + "," + dir.path);
    }
    replay_result out;
    out.r = subprocess_run(BV_BINARY_DIR "/brisvane", args, env_of(dir), dir.path, 580000);
    out.hashes = read_text_file(dir / "hashes.txt");
    for (u32 f : dumps) {
        dump d;
        const std::string n = "-" + std::to_string(f) + ".bin";
        d.hw = read_text_file(dir / ("hwram" + n));
        d.lw = read_text_file(dir / ("lwram" + n));
        d.spe = read_text_file(dir / ("spe" + n));
        out.dumps[f] = std::move(d);
    }
    return out;
}

// The two replays side by side, at their thread counts (CYCLE_A, CYCLE_B); the first with the
// dumps.
std::pair<replay_result, replay_result> replays(const std::string &disc, u32 emeralds,
                                                const pilot_result &p,
                                                const std::vector<u32> &dumps) {
    replay_result a, b;
    std::thread t([&] { b = replay(disc, emeralds, p, {}, cycle_arg(CYCLE_B)); });
    a = replay(disc, emeralds, p, dumps, cycle_arg(CYCLE_A));
    t.join();
    return {std::move(a), std::move(b)};
}

// The whole road as brisvane replayed it, kept in the folder BV_WHOLE_GAME_KEEP names, for
// another build of the program to play again from that folder and compare: args.txt (the
// replay's options, one a line, the input script named relatively), script.txt and
// hashes.txt (the frame hashes of the replay with the dumps).
void keep_road(const std::string &disc, u32 emeralds, const pilot_result &p,
               const replay_result &a) {
    const char *dir = std::getenv("BV_WHOLE_GAME_KEEP");
    if (!dir || !*dir) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string d = dir;
    std::string args;
    for (const std::string &w : road_args(disc, emeralds)) args += w + "\n";
    args += "--frames=" + std::to_string(p.end()) + "\n--input=script.txt\n";
    if (!p.pokes.empty()) args += "--pokes=" + p.pokes + "\n";
    write_text_file(d + "/args.txt", args);
    write_text_file(d + "/script.txt", p.script);
    write_text_file(d + "/hashes.txt", a.hashes);
}

std::string tail(const std::string &s) {
    return s.size() > 3000 ? s.substr(s.size() - 3000) : s;
}

// The lost game's moments from the pilot's notes: the continue, the act played again after it,
// the game over after that (the frame the continue is taken looks like game over for a moment
// too: no lives and no continue left yet), its picture and the title. problem: what is missing.
struct lost_moments {
    const moment *cont = nullptr, *again = nullptr, *over = nullptr, *over_picture = nullptr,
                 *title = nullptr, *stage = nullptr;
    std::string problem;
    std::vector<u32> frames() const {
        std::vector<u32> f = {cont->frame() + 30, again->frame() + 1, over_picture->frame() + 30,
                              title->frame() + 30, stage->frame() + 1};
        std::sort(f.begin(), f.end());
        return f;
    }
};
lost_moments find_lost(const pilot_result &p) {
    lost_moments m;
    if (p.end() == 0) m.problem = "the pilot never came back to the title";
    if (m.problem.empty() && !(m.stage = p.find("stage-out"))) m.problem = "no special stage";
    if (m.problem.empty() && !(m.cont = p.find("continue"))) m.problem = "no continue";
    if (m.problem.empty() && !(m.again = p.find("play", m.cont->frame())))
        m.problem = "no act after the continue";
    if (m.problem.empty() && !(m.over = p.find("gameover", m.again->frame())))
        m.problem = "no game over";
    if (m.problem.empty() && !(m.over_picture = p.find("picture", m.over->frame())))
        m.problem = "no picture after game over";
    if (m.problem.empty()) {
        m.title = p.find("picture", m.over->frame());
        while (m.title && m.title->v[0] != 1) m.title = p.find("picture", m.title->frame() + 1);
        if (!m.title) m.problem = "no title after game over";
    }
    if (!m.problem.empty()) m.problem += "\n" + p.notes_text + tail(p.r.err);
    return m;
}

// The lost game's road: the pilot and brisvane's replays, run beside the whole game's road.
struct lost_road {
    pilot_result p;
    std::pair<replay_result, replay_result> r;
};
lost_road run_lost_road(const std::string &disc) {
    lost_road out;
    out.p = run_pilot(disc, "game-over", 0);
    const lost_moments m = find_lost(out.p);
    if (m.problem.empty()) out.r = replays(disc, 0, out.p, m.frames());
    return out;
}

// Whether the lost game's test is to run in this run of the program.
bool lost_road_asked(void) {
    const testing::TestSuite *t = testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; t && i < t->total_test_count(); i++)
        if (std::string(t->GetTestInfo(i)->name()) ==
                "AGameLostThroughAContinueToGameOverAndTheTitle" &&
            t->GetTestInfo(i)->should_run())
            return true;
    return false;
}

double road_seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

class WholeGame : public ::testing::Test {
  protected:
    static inline std::string s_disc, s_problem;
    // The lost game's road runs beside the whole game's from the suite's start: the two take
    // the test program's time of the longer one.
    static inline std::future<lost_road> s_lost;
    static inline std::chrono::steady_clock::time_point s_lost_started;
    static void SetUpTestSuite() {
        s_disc = gamedisc_path({}, &s_problem);
        // The pictures' files, read from the maker's folder before the runs.
        if (!s_disc.empty()) gamedisc_file("PICTURES/TITLE.PIC");
        s_lost_started = std::chrono::steady_clock::now();
        if (!s_disc.empty() && lost_road_asked())
            s_lost = std::async(std::launch::async, run_lost_road, s_disc);
    }
    static void TearDownTestSuite() {
        if (s_lost.valid()) s_lost.wait();
    }
    static std::string picture(const char *name) {
        return gamedisc_file(std::string("PICTURES/") + name);
    }
};

// The first line where two hash files differ, "" when they are alike.
std::string first_difference(const std::string &x, const std::string &y) {
    std::istringstream a(x), b(y);
    std::string la, lb;
    for (u32 n = 1;; n++) {
        const bool ga = static_cast<bool>(std::getline(a, la)),
                   gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) return "";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(n) + ": \"" + (ga ? la : "(none)") + "\" and \"" +
                   (gb ? lb : "(none)") + "\"";
    }
}

// brisvane's two replays of the pilot's road, both to its end, with their frame hashes alike;
// a difference is named with its frame and the thread counts that drew it.
void expect_same_road(const pilot_result &p, const replay_result &a, const replay_result &b) {
    EXPECT_EQ(a.r.status, 0) << tail(a.r.err);
    EXPECT_EQ(b.r.status, 0) << tail(b.r.err);
    const size_t lines = static_cast<size_t>(std::count(a.hashes.begin(), a.hashes.end(), '\n'));
    EXPECT_GE(lines + 1, p.end());
    const std::string d = first_difference(a.hashes, b.hashes);
    unsigned f = 0;
    const size_t q = d.find(": \"");
    if (q == std::string::npos || std::sscanf(d.c_str() + q + 3, "%u", &f) != 1) f = 0;
    std::string at;
    if (f > 0) {
        const u32 e = f > 1 ? f - 1 : 1;
        at = ": frame " + std::to_string(f) + " drawn at " +
             std::to_string(cycle_count_at(CYCLE_A, f)) + " threads and at " +
             std::to_string(cycle_count_at(CYCLE_B, f)) + " (the frame before at " +
             std::to_string(cycle_count_at(CYCLE_A, e)) + " and " +
             std::to_string(cycle_count_at(CYCLE_B, e)) + ")";
    }
    EXPECT_EQ(d, "") << "the two replays' pictures differ" << at;
}

TEST_F(WholeGame, FromPowerOnThroughEveryActAndTheSpecialStageToTheEndingAndTheTitle) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const auto started = std::chrono::steady_clock::now();
    // Six gems from the start: the special stage of the first act gives the seventh, so the
    // final stage is played and beaten (with fewer the ending is the other one).
    constexpr u32 EMERALDS = 6;
    const pilot_result p = run_pilot(s_disc, "whole", EMERALDS);
    const double pilot_seconds = road_seconds(started);
    RecordProperty("notes", p.notes_text);
    ASSERT_EQ(p.r.timed_out, 0) << tail(p.r.err);
    ASSERT_NE(p.end(), 0u) << "the pilot never came back to the title\n"
                           << p.notes_text << tail(p.r.err);
    // The replays read the whole script (the program reads SCRIPT_MAX lines at most).
    const auto script_lines = std::count(p.script.begin(), p.script.end(), '\n');
    ASSERT_LT(script_lines, SCRIPT_MAX);
    // The moments to look at in brisvane's dumps: every act's play a while after it began, the
    // fiftieth ring, the first frame back from the special stage, the ending's hand-over, the
    // credits and the title.
    std::vector<const moment *> plays;
    for (const moment &m : p.notes)
        if (m.what == "play") plays.push_back(&m);
    const moment *rings50 = p.find("rings50"), *out = p.find("stage-out");
    const moment *ending = nullptr;
    for (const moment &m : p.notes)
        if (m.what == "movie" && m.v[0] == 1) ending = &m;
    ASSERT_TRUE(rings50 && out && ending) << p.notes_text;
    const moment *credits = nullptr, *title = nullptr;
    for (const moment &m : p.notes) {
        if (m.what != "picture" || m.frame() < ending->frame()) continue;
        if (!credits && m.v[0] == 0) credits = &m;
        if (credits && m.v[0] == 1) title = &m;
    }
    ASSERT_TRUE(credits && title) << p.notes_text;
    constexpr u32 INTO_PLAY = 30;
    std::vector<u32> frames;
    for (const moment *m : plays) frames.push_back(m->frame() + INTO_PLAY);
    // Each boss fight's hits: a while after each, and twice before the first (a hand of zone 7's
    // boss lies still for two seconds before it is hit).
    constexpr u32 AFTER_HIT = 5, BEFORE_HIT = 5, WHILE_BEFORE = 200;
    std::map<u16, std::vector<const moment *>> hits; // step: its hits in order
    for (const moment &m : p.notes)
        if (m.what == "hit") hits[static_cast<u16>(m.v[0])].push_back(&m);
    for (const auto &[step, h] : hits) {
        frames.push_back(h.front()->frame() - WHILE_BEFORE);
        frames.push_back(h.front()->frame() - BEFORE_HIT);
        for (const moment *m : h) frames.push_back(m->frame() + AFTER_HIT);
    }
    // Each zone's own thing: the frame after the pilot saw it met.
    std::map<u16, const moment *> zones; // step: its thing met
    for (const moment &m : p.notes)
        if (m.what == "zone") zones[static_cast<u16>(m.v[0])] = &m;
    constexpr u32 ZONE_BEFORE = 10;
    // (and each thing by its act's step and its place among the act's things)
    std::map<std::pair<u16, u32>, const moment *> things_met;
    for (const moment &m : p.notes) {
        if (m.what == "zone") things_met[{static_cast<u16>(m.v[0]), 0}] = &m;
        if (m.what == "zone-more") things_met[{static_cast<u16>(m.v[0]), m.v[1]}] = &m;
    }
    for (const auto &[key, m] : things_met) {
        frames.push_back(m->frame() - ZONE_BEFORE);
        frames.push_back(m->frame() + 1);
    }
    // (and zone 5's pipe and launcher letting him out: the frame after)
    std::map<std::pair<u16, u32>, const moment *> things_out;
    for (const moment &m : p.notes)
        if (m.what == "zone-out") things_out[{static_cast<u16>(m.v[0]), m.v[1]}] = &m;
    for (const auto &[key, m] : things_out) frames.push_back(m->frame() + 1);
    // The first jump of the acts whose pairs rise while he is in the air: the frame after it
    // began, and a while before on the floor.
    std::map<u16, const moment *> jumps; // step: the jump
    for (const moment &m : p.notes)
        if (m.what == "jump") jumps[static_cast<u16>(m.v[0])] = &m;
    for (const auto &[step, m] : jumps) {
        frames.push_back(m->frame() - ZONE_BEFORE);
        frames.push_back(m->frame() + 1);
    }
    for (const moment *m : {rings50, out, ending, credits, title})
        frames.push_back(m->frame() + (m == title || m == credits ? 30 : 1));
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    const std::pair<replay_result, replay_result> ab = replays(s_disc, EMERALDS, p, frames);
    const replay_result &a = ab.first, &b = ab.second;
    expect_same_road(p, a, b);
    EXPECT_EQ(wgs_stage_faults(a.r.err), "") << "the stage program lacks a table it calls through";
    if (a.r.status == 0 && a.hashes == b.hashes) keep_road(s_disc, EMERALDS, p, a);
    auto at = [&](u32 f) -> const dump & { return a.dumps.at(f); };
    for (u32 f : frames) ASSERT_TRUE(at(f).ok()) << "no dump of frame " << f;

    // Every act of the road in its order, each entered once (level 1 again after its special
    // stage), the hero drawn in each (in one of its plays at least: the first act's play
    // before its reload after the stage shows the stage's tally).
    std::vector<u16> played;
    std::map<u16, std::string> hero_missing; // step: the commands of its plays without him
    std::map<u16, bool> hero_seen;
    for (const moment *m : plays) {
        const dump &d = at(m->frame() + INTO_PLAY);
        const u16 step = d.r16(GV_progress_step.addr), level = d.r16(GV_level_index.addr);
        SCOPED_TRACE(testing::Message() << "step " << step << " level " << level);
        EXPECT_EQ(d.r32(GV_vblank_hold.addr), 0u) << "an act runs";
        ASSERT_GE(step, 1);
        ASSERT_LE(step, GK_ACTS);
        EXPECT_EQ(level, GK_ROAD[step - 1].level);
        if (d.hero_drawn())
            hero_seen[step] = true;
        else
            hero_missing[step] +=
                "\n  frame " + std::to_string(m->frame() + INTO_PLAY) + ": " + d.hero_commands();
        if (played.empty() || played.back() != step) played.push_back(step);
    }
    std::vector<u16> road;
    for (u16 s = 1; s <= GK_ACTS; s++) road.push_back(s);
    EXPECT_EQ(played, road) << p.notes_text;
    for (u16 s = 1; s <= GK_ACTS; s++)
        EXPECT_TRUE(hero_seen[s]) << "step " << s << ": the hero in no sprite command list"
                                  << hero_missing[s];
    // Level 1's rings counted on the way to its partner; the stage's result written back (won,
    // its rings); back in the act with the seventh gem.
    EXPECT_GE(at(rings50->frame() + 1).r16(GV_ring_count.addr), 50);
    // (won by steering: the made course's rings lie off the runner's line; 160 is the quota)
    wgs_expect_result(at(out->frame() + 1), true, out->v[0], 160,
                      GK_STAGE_RINGS_FIRST + GK_STAGE_RINGS_BETWEEN);
    const moment *again = nullptr;
    // (the last play of the first act: before its reload the stage's tally is shown)
    for (const moment *m : plays)
        if (m->frame() > out->frame() && m->v[0] == 1) again = m;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(at(again->frame() + INTO_PLAY).r16(GV_emerald_count.addr), 7);
    EXPECT_EQ(at(again->frame() + INTO_PLAY).r16(GV_level_index.addr), GK_SPECIAL_LEVEL);
    // The ending: the movie's hand-over after the final stage, the credits, then the title.
    // (the program answers the hand-over at once: the marker is the request or its answer)
    const dump &movie = at(ending->frame() + 1);
    EXPECT_TRUE(movie.marker("TRUEPLAY") || movie.marker("TRUEREST"));
    EXPECT_EQ(movie.r32(HUB_ARG0), 1u);
    EXPECT_TRUE(at(credits->frame() + 30).shows_picture(0, picture("CREDVEL.PIC")));
    EXPECT_TRUE(at(title->frame() + 30).shows_picture(1, picture("TITLE.PIC")));
    // Every boss beaten by the pad through its own defeat: present and moving before its first
    // hit (its parts' places changed over the seconds before, its parts drawn), then its count
    // of hits left one less after each stomp, down to none.
    for (u16 s = 1; s <= GK_ACTS; s++) {
        const gk_act &act = GK_ROAD[s - 1];
        if (act.kind != GK_BOSS && act.kind != GK_FINAL) continue;
        SCOPED_TRACE(testing::Message() << "the boss of step " << s);
        const auto h = hits.find(s);
        ASSERT_NE(h, hits.end()) << "never hit\n" << p.notes_text;
        const moment *first = h->second.front();
        const dump &earlier = at(first->frame() - WHILE_BEFORE),
                   &before = at(first->frame() - BEFORE_HIT);
        EXPECT_NE(earlier.boss_places(), before.boss_places()) << "the boss stands still";
        EXPECT_GT(before.boss_parts_drawn(), 0u) << "frame " << first->frame() - BEFORE_HIT;
        s32 left = before.boss_hits(act);
        EXPECT_EQ(left, static_cast<s32>(h->second.size())) << "a hit for each stomp";
        for (const moment *m : h->second) {
            const s32 now = at(m->frame() + AFTER_HIT).boss_hits(act);
            EXPECT_EQ(now, left - 1) << "the stomp at frame " << m->frame();
            left = now;
        }
        EXPECT_EQ(left, 0);
        // The final boss's own defeat after its last stomp: its countdown to the act's end runs.
        if (act.kind == GK_FINAL) {
            const dump &after = at(h->second.back()->frame() + AFTER_HIT);
            EXPECT_GT(after.r16(GT_level_work.addr + LASTBOUT_DEFEAT), 0) << "no defeat";
        }
    }
    // Every zone's own act: its thing, on the line the pilot runs down, met in the act by the
    // pad (the hero's state shows it, in brisvane's replay), laid where the act's script reads
    // it (its table behind the zone's long holds it first, or its cell has the zone's kind),
    // and the act played on to its end (the road goes on).
    std::set<u8> zones_with_things;
    for (const gz_thing &t : GZ_THING) {
        const gk_act *act = gk_act_of(t.level);
        ASSERT_NE(act, nullptr);
        EXPECT_EQ(act->zone, t.zone);
        EXPECT_EQ(act->kind, GK_GOALS);
        zones_with_things.insert(t.zone);
        const u16 step = static_cast<u16>(act - GK_ROAD + 1);
        SCOPED_TRACE(testing::Message() << "zone " << int(t.zone) << ", step " << step
                                        << ", its thing " << gz_thing_index(t));
        const auto z = things_met.find({step, gz_thing_index(t)});
        ASSERT_NE(z, things_met.end()) << "its own thing never met\n" << p.notes_text;
        const dump &d = at(z->second->frame() + 1);
        EXPECT_EQ(d.r16(GV_level_index.addr), t.level);
        EXPECT_EQ(d.r16(GV_act_done.addr), 0);
        const auto r16 = [&d](u32 x) { return d.r16(x); };
        EXPECT_TRUE(gz_met(t, r16)) << "the hero's state does not show it";
        // (and did not a little before: the meeting changed it)
        const dump &e = at(z->second->frame() - ZONE_BEFORE);
        EXPECT_EQ(e.r16(GV_level_index.addr), t.level);
        EXPECT_FALSE(gz_met(t, [&e](u32 x) { return e.r16(x); })) << "met before he came";
        EXPECT_TRUE(gz_laid(t, r16)) << "not where the act reads it";
        // (a marker's mark is kept: it was not set before he came to the cell)
        if (t.kind == GZ_MARKER) {
            EXPECT_EQ(e.r16(GT_player_rec.addr + PLAYER_REC_SHADOW_IN_GROUP), 0);
        }
        // Zone 3's spring tile has its overlay listed: drawn (an extra sprite of the frame at
        // the overlay's place less the camera's).
        if (t.kind == GZ_SPRING) {
            const u16 cx = d.r16(GT_camera_rec.addr), cy = d.r16(GT_camera_rec.addr + 2);
            const u16 want[4] = {static_cast<u16>(gz_overlay_y(t) - cy + GZ_OVERLAY_DY),
                                 GZ_OVERLAY_SIZE, GZ_OVERLAY_ATTR,
                                 static_cast<u16>(gz_overlay_x(t) - cx + GZ_OVERLAY_DX)};
            bool overlay = false;
            for (u32 e8 = 0; e8 + 8 <= d.r16(GV_extra_sprites_len.addr); e8 += 8) {
                bool same = true;
                for (u32 w = 0; w < 4; w++)
                    same &= d.r16(GT_extra_sprites.addr + e8 + 2 * w) == want[w];
                overlay |= same;
            }
            EXPECT_TRUE(overlay) << "the spring tile's overlay is not drawn";
        }
        // The hero at it (a warp's or a route's target a few cells on, or within a vent's reach).
        const s32 hx = d.rs16(GT_player_rec.addr + PLAYER_REC_X),
                  hy = d.rs16(GT_player_rec.addr + PLAYER_REC_Y);
        EXPECT_LE(std::abs(hx - gz_x(t)) + std::abs(hy - gz_y(t)), 32 * 12) << hx << "," << hy;
    }
    EXPECT_EQ(zones_with_things, (std::set<u8>{1, 2, 3, 4, 5, 6, 7}));
    // Zone 5's pipe and ride launchers, on the line the pilot runs down: taken, put on the
    // target, let out there, and the road goes on.
    for (const gz_thing &t : GZ_THING) {
        if (t.kind != GZ_PIPE && t.kind != GZ_LAUNCH) continue;
        const u16 step = static_cast<u16>(gk_act_of(t.level) - GK_ROAD + 1);
        SCOPED_TRACE(testing::Message()
                     << "zone 5's " << (t.kind == GZ_PIPE ? "pipe" : "launcher"));
        const auto z = things_met.find({step, gz_thing_index(t)});
        const auto o = things_out.find({step, gz_thing_index(t)});
        ASSERT_NE(z, things_met.end()) << p.notes_text;
        ASSERT_NE(o, things_out.end()) << "never let out\n" << p.notes_text;
        const dump &e = at(z->second->frame() - ZONE_BEFORE), &d = at(z->second->frame() + 1),
                   &thrown = at(o->second->frame() + 1);
        const u32 hero = GT_player_rec.addr;
        const s32 ex = e.rs16(hero + PLAYER_REC_X), ey = e.rs16(hero + PLAYER_REC_Y);
        const s32 ox = thrown.rs16(hero + PLAYER_REC_X), oy = thrown.rs16(hero + PLAYER_REC_Y);
        // The camera follows him to the target (no target of its own) at the record's steps.
        EXPECT_EQ(d.r16(GT_camera_limits.addr), GZ_CAMERA_STEP);
        EXPECT_EQ(d.r16(GT_camera_limits.addr + 2), GZ_CAMERA_STEP);
        EXPECT_EQ(d.r16(GT_camera_target.addr), 0);
        EXPECT_EQ(thrown.r16(GV_level_index.addr), t.level);
        EXPECT_EQ(thrown.r16(hero + PLAYER_REC_GROUND), 0) << "not thrown up";
        if (t.kind == GZ_PIPE) {
            // In the pipe a little before: its countdown under way, him on the mouth's centre
            // (walked there and let fall into it), the pipe's record the act's first.
            const u16 left = e.r16(GT_level_work.addr + GZ_PIPE_TIMER);
            EXPECT_GE(left, 1);
            EXPECT_LT(left, GZ_PIPE_PLACED);
            EXPECT_EQ(ex, gz_x(t));
            EXPECT_EQ(ey, gz_y(t));
            // Thrown out from the destination back up the line: moving back in X and Y alike,
            // a few units from its centre.
            EXPECT_GE(thrown.r16(GT_level_work.addr + GZ_PIPE_TIMER), GZ_PIPE_THROWN);
            EXPECT_LT(ox, gz_to_x(t));
            EXPECT_LT(oy, gz_to_y(t));
            EXPECT_GE(ox, gz_to_x(t) - 8);
            EXPECT_GE(oy, gz_to_y(t) - 8);
            EXPECT_LT(thrown.rs16(hero + PLAYER_REC_VX), 0);
            EXPECT_LT(thrown.rs16(hero + PLAYER_REC_VY), 0);
        } else {
            // Caught a little before: the launcher's catch timer running, him walked to its
            // centre; the partner still ready to catch.
            const u32 la = gt_at(GT_obj_slot, GZ_LAUNCH_SLOT),
                      lb = gt_at(GT_obj_slot, GZ_LAUNCH_PARTNER_SLOT);
            EXPECT_GE(e.r16(la + GZ_CATCH_TIMER), 1);
            EXPECT_LE(e.r16(la + GZ_CATCH_TIMER), ZONE_BEFORE + 1);
            EXPECT_EQ(ex, gz_x(t));
            EXPECT_EQ(ey, gz_y(t));
            EXPECT_EQ(e.r16(lb + GZ_LAUNCHER_STATE), 1);
            // Handed over: the catching launcher's timer out.
            EXPECT_EQ(d.r16(la + GZ_CATCH_TIMER), 0);
            // Launched straight up from the partner: on its centre, rising.
            EXPECT_EQ(ox, gz_to_x(t));
            EXPECT_EQ(oy, gz_to_y(t));
            EXPECT_LT(thrown.rs16(hero + PLAYER_REC_VZ), 0);
            EXPECT_EQ(thrown.r16(lb + GZ_LAUNCHER_STATE), GZ_LAUNCHER_LAUNCH);
            for (u32 k : {GZ_LAUNCH_SLOT, GZ_LAUNCH_PARTNER_SLOT})
                EXPECT_EQ(e.r16(gt_at(GT_obj_slot, k) + OBJ_SLOT_TYPE), GZ_LAUNCHER_TYPE) << k;
        }
    }
    // Every zone's own object on the same act, in brisvane's replay: its slots hold its type
    // before and while the hero meets the thing, and its own routine ran between the two (what
    // it writes changed): the chain's and the flail's angle on by their speed each frame (the
    // act scripts turn them, the flail's tip about its hub), the patrols within their bounds,
    // the door opened (its state last seen the one asked for); the one-slot objects drawn.
    std::set<u8> zones_with_objects;
    for (const gz_object &o : GZ_OBJECT) {
        const gk_act *act = gk_act_of(o.level);
        ASSERT_NE(act, nullptr);
        EXPECT_EQ(act->zone, o.zone);
        zones_with_objects.insert(o.zone);
        const u16 step = static_cast<u16>(act - GK_ROAD + 1);
        SCOPED_TRACE(testing::Message() << "zone " << int(o.zone) << "'s object, step " << step);
        const auto z = zones.find(step);
        ASSERT_NE(z, zones.end()) << p.notes_text;
        const dump &e = at(z->second->frame() - ZONE_BEFORE), &d = at(z->second->frame() + 1);
        const auto re = [&e](u32 x) { return e.r16(x); };
        const auto rd = [&d](u32 x) { return d.r16(x); };
        // (a shot is fired as the hero comes into its box, which may be after the first look)
        if (o.kind != GZO_SHOT) {
            EXPECT_TRUE(gz_object_present(o, re));
        }
        EXPECT_TRUE(gz_object_present(o, rd));
        // (the pool's slot and a fired shot stay where the act script put them)
        if (o.kind != GZO_POOL && o.kind != GZO_SHOT) {
            EXPECT_NE(gz_object_state(o, re), gz_object_state(o, rd)) << "its routine never ran";
        }
        // The zone's own list behind its long holds the object's record first (the long names
        // the kit's record, not a quiet filler's).
        const gz_list list = gz_object_list(o);
        if (list.table_long) {
            const u32 rec = d.r32(list.table_long);
            const s32 from = o.kind == GZO_SHOT ? gz_shot_from(o.zone) : 0;
            EXPECT_EQ(d.rs16(rec + list.x_off), gz_object_x(o) - from) << "not the act's record";
            EXPECT_EQ(d.rs16(rec + list.y_off), gz_object_y(o) - from) << "not the act's record";
        }
        const u32 s = gt_at(GT_obj_slot, o.slot);
        switch (o.kind) {
        case GZO_CHAIN:
            EXPECT_EQ((d.r16(s + GZ_CHAIN_ANGLE) - e.r16(s + GZ_CHAIN_ANGLE)) & 0x7FE,
                      (GZ_CHAIN_SPEED * (ZONE_BEFORE + 1)) & 0x7FE);
            break;
        case GZO_PATROL:
            EXPECT_LE(std::abs(d.rs16(s + OBJ_SLOT_X) - gz_object_x(o)), GZ_PATROL_REACH);
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_Y), gz_object_y(o));
            break;
        case GZO_FLAIL: {
            EXPECT_EQ((d.r16(s + GZ_CHAIN_ANGLE) - e.r16(s + GZ_CHAIN_ANGLE)) & 0x7FE,
                      (GZ_FLAIL_STEP * (ZONE_BEFORE + 1)) & 0x7FE);
            // The arm's k-th object (k + 1) steps out from the hub along the angle, a step
            // the sine and cosine words of the act's table shifted left 5 (16.16 units).
            const u16 angle = d.r16(s + GZ_CHAIN_ANGLE);
            const u32 sine = d.r32(GV_sine_table_ptr.addr);
            const u32 dx = static_cast<u32>(static_cast<s32>(d.rs16(sine + angle))) << 5,
                      dy = static_cast<u32>(static_cast<s32>(d.rs16(sine + angle + 0x200))) << 5;
            for (u32 k = 0; k < GZ_FLAIL_ARM; k++) {
                const u32 arm = gt_at(GT_obj_slot, o.slot + k);
                const u32 x = (static_cast<u32>(gz_object_x(o)) << 16) + (k + 1) * dx,
                          y = (static_cast<u32>(gz_object_y(o)) << 16) + (k + 1) * dy;
                EXPECT_EQ(d.r16(arm + OBJ_SLOT_X), static_cast<u16>(x >> 16)) << k;
                EXPECT_EQ(d.r16(arm + OBJ_SLOT_Y), static_cast<u16>(y >> 16)) << k;
                EXPECT_EQ(d.r16(arm + OBJ_SLOT_Z), GZ_FLAIL_HUB_Z) << k;
            }
            break;
        }
        case GZO_POOL:
            // On the block or crust (laid empty), its tag taken, its cell formed (standing).
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_X), gz_object_x(o));
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_Y), gz_object_y(o));
            EXPECT_NE(d.r16(s + GZ_POOL_TAG), 0);
            EXPECT_EQ(d.r16(GT_height_map.addr + gz_pool_cell(o)), GZ_POOL_STANDING);
            break;
        case GZO_SHOT:
            // Fired from the launch point the hero's box holds: the shot's place and height
            // from the record.
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_X), gz_object_x(o)) << "never fired";
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_Y), gz_object_y(o)) << "never fired";
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_Z), 32);
            break;
        case GZO_BLOBS:
            // Arched by the act script every frame: the blobs in a row along X from the
            // fountain's place, the arch's phase on by its step each frame.
            for (u32 k = 0; k < GZ_BLOBS; k++)
                EXPECT_EQ(d.rs16(gt_at(GT_obj_slot, o.slot + k) + OBJ_SLOT_X),
                          gz_object_x(o) + GZ_BLOB_STEP_X * static_cast<s32>(k))
                    << k;
            EXPECT_EQ((d.r16(GT_level_work.addr + GZ_FOUNTAIN_PHASE) -
                       e.r16(GT_level_work.addr + GZ_FOUNTAIN_PHASE)) &
                          0x7FE,
                      (GZ_FOUNTAIN_PHASE_STEP * (ZONE_BEFORE + 1)) & 0x7FE);
            break;
        case GZO_LISSAJOUS: {
            // Swayed by its own routine: its place the centre plus the upper words of the
            // sine and cosine of the phase before its last step, shifted; animated by the
            // act script on the act's own table (frames 0 and 4 by turns, not the quiet
            // filler's), its frame's art streamed (the scenery frame is its frame).
            const u16 angle = static_cast<u16>((d.r16(s + GZ_SWAY_PHASE) - GZ_SWAY_STEP) & 0x7FE);
            const u32 sine = d.r32(GV_sine_table_ptr.addr);
            const auto sway = [&](u32 off) {
                const u32 v = static_cast<u32>(static_cast<s32>(d.rs16(sine + off)));
                return static_cast<s32>(static_cast<s16>((v << GZ_SWAY_SHIFT) >> 16));
            };
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_X), gz_object_x(o) + sway(angle));
            EXPECT_EQ(d.rs16(s + OBJ_SLOT_Y), gz_object_y(o) + sway(angle + GZ_SWAY_COSINE));
            const u32 table = d.r32(o.anim_long);
            for (u32 k = 0; k < 4; k++) EXPECT_EQ(d.r16(table + 2 * k), k % 2 ? 4 : 0) << k;
            EXPECT_NE(d.r16(s + OBJ_SLOT_ANIM_POS), e.r16(s + OBJ_SLOT_ANIM_POS)) << "not animated";
            EXPECT_EQ(d.r16(GV_scenery_anim_frame.addr), d.r16(s + OBJ_SLOT_FRAME_WANTED));
            break;
        }
        case GZO_DOOR: EXPECT_EQ(d.r16(s + GZ_DOOR_SEEN), 1) << "not opened"; break;
        case GZO_ANIM: break;
        }
        if (o.kind != GZO_CHAIN && o.kind != GZO_POOL && o.kind != GZO_SHOT &&
            o.kind != GZO_BLOBS) {
            EXPECT_TRUE(d.slot_drawn(o.slot)) << "not drawn";
        }
    }
    EXPECT_EQ(zones_with_objects, (std::set<u8>{1, 2, 3, 4, 5, 6, 7}));
    // Zone 1's ride launcher pair on its act, in brisvane's replay: the launcher on the line
    // caught him (its catch timer running, he held on its catch place, the partner waiting to
    // catch) and, as the catch ended, the act's hand-over record behind its long put him on the
    // partner further down the line: his place, height, screen place, depth and cell the
    // record's (the partner's catch place, as its slot stands), the word of his cell sunk under
    // him, set apart for the launch, the camera's steps at the record's limits, and the
    // partner's state word (the slot the record names) taken for its launch.
    for (const gz_thing &t : GZ_THING) {
        if (t.kind != GZ_HANDOVER) continue;
        const gk_act *act = gk_act_of(t.level);
        ASSERT_NE(act, nullptr);
        const u16 step = static_cast<u16>(act - GK_ROAD + 1);
        SCOPED_TRACE(testing::Message() << "zone " << int(t.zone) << "'s hand-over, step " << step);
        const auto z = things_met.find({step, gz_thing_index(t)});
        ASSERT_NE(z, things_met.end()) << p.notes_text;
        const dump &e = at(z->second->frame() - ZONE_BEFORE), &d = at(z->second->frame() + 1);
        const u32 hero = GT_player_rec.addr, rec = d.r32(t.table_long);
        const u32 catcher = gt_at(GT_obj_slot, GZ_CATCHER_SLOT),
                  partner = gt_at(GT_obj_slot, GZ_PARTNER_SLOT);
        EXPECT_EQ(e.r16(catcher + OBJ_SLOT_TYPE), GZ_LAUNCHER_TYPE);
        EXPECT_EQ(e.r16(partner + OBJ_SLOT_TYPE), GZ_LAUNCHER_TYPE);
        EXPECT_GT(e.rs16(catcher + GZ_CATCH_TIMER), 0) << "not caught";
        EXPECT_EQ(e.rs16(hero + PLAYER_REC_X), e.rs16(catcher + OBJ_SLOT_X) + GZ_LAUNCHER_BACK_X);
        EXPECT_EQ(e.rs16(hero + PLAYER_REC_Y), e.rs16(catcher + OBJ_SLOT_Y) + GZ_LAUNCHER_BACK_Y);
        EXPECT_EQ(e.r16(partner + GZ_LAUNCHER_STATE), GZ_LAUNCHER_CATCH);
        for (u32 f : {PLAYER_REC_X, PLAYER_REC_Z, PLAYER_REC_Y})
            EXPECT_EQ(d.r32(hero + f), d.r32(rec + LAUNCHER_TRANSFER_X + (f - PLAYER_REC_X))) << f;
        EXPECT_EQ(d.rs16(hero + PLAYER_REC_X), d.rs16(partner + OBJ_SLOT_X) + GZ_LAUNCHER_BACK_X);
        EXPECT_EQ(d.rs16(hero + PLAYER_REC_Y), d.rs16(partner + OBJ_SLOT_Y) + GZ_LAUNCHER_BACK_Y);
        EXPECT_EQ(d.r16(hero + PLAYER_REC_SCREEN_X), d.r16(rec + LAUNCHER_TRANSFER_SCREEN_X));
        EXPECT_EQ(d.r16(hero + PLAYER_REC_SCREEN_Y), d.r16(rec + LAUNCHER_TRANSFER_SCREEN_Y));
        EXPECT_EQ(d.r16(hero + PLAYER_REC_DEPTH_KEY), d.r16(rec + LAUNCHER_TRANSFER_DEPTH));
        EXPECT_EQ(d.r16(hero + PLAYER_REC_CELL), gz_to_cell(t));
        EXPECT_EQ(d.r16(hero + PLAYER_REC_CELL_OVERRIDE),
                  static_cast<u16>(d.r16(GT_height_map.addr + gz_to_cell(t)) - GZ_LAUNCHER_SINK));
        EXPECT_EQ(d.r16(hero + PLAYER_REC_VISIBILITY), 1);
        EXPECT_EQ(d.r16(gt_at(GT_camera_limits, 0)), GZ_HANDOVER_LIMIT);
        EXPECT_EQ(d.r16(gt_at(GT_camera_limits, 1)), GZ_HANDOVER_LIMIT);
        EXPECT_EQ(d.r16(partner + GZ_LAUNCHER_STATE), GZ_LAUNCHER_LAUNCH) << "not handed over";
    }
    // Every block list of the zones' acts names cells of the map (a list the disc cut short
    // would have its set-up read cells from whatever follows it).
    const size_t outside = p.r.err.find("is outside the height map");
    EXPECT_EQ(outside, std::string::npos)
        << p.r.err.substr(p.r.err.rfind('\n', outside) + 1,
                          p.r.err.find('\n', outside) - p.r.err.rfind('\n', outside));
    // The pop-up cells of zones 6 and 7, the raised pairs of zones 2 and 4 and zone 5's airborne
    // cells, listed first in the act's own table behind its long: both raised for his next step
    // in the frame he rides off the floor from the route's start (zones 6 and 7) or jumps (zones
    // 2, 4 and 5), neither while he still ran on the floor before it.
    const auto changes = [](const dump &d) {
        std::set<s16> v;
        for (u32 i = 0; i < d.r16(GV_height_change_len.addr) / 2u; i++)
            v.insert(d.rs16(gt_at(GT_height_change_list, i)));
        return v;
    };
    for (const gz_pops &pp : GZ_POP) {
        const gk_act *act = gk_act_of(pp.level);
        ASSERT_NE(act, nullptr);
        EXPECT_EQ(act->zone, pp.zone);
        const u16 step = static_cast<u16>(act - GK_ROAD + 1);
        SCOPED_TRACE(testing::Message() << "zone " << int(pp.zone) << "'s pop-up cells");
        const std::map<u16, const moment *> &when = pp.jump ? jumps : zones;
        const auto z = when.find(step);
        ASSERT_NE(z, when.end()) << p.notes_text;
        const dump &e = at(z->second->frame() - ZONE_BEFORE), &d = at(z->second->frame() + 1);
        const u32 table = d.r32(pp.table_long);
        EXPECT_EQ(d.r16(table), gz_pop_cell(pp, 0)) << "not the act's table";
        EXPECT_EQ(d.r16(table + 2), gz_pop_cell(pp, 1)) << "not the act's table";
        EXPECT_EQ(d.r16(GT_player_rec.addr + PLAYER_REC_GROUND), 0) << "on the floor";
        const std::set<s16> now = changes(d), before = changes(e);
        for (u32 i = 0; i < 2; i++) {
            const s16 raised = static_cast<s16>(-static_cast<s32>(gz_pop_cell(pp, i)));
            EXPECT_EQ(now.count(raised), 1u) << "not raised: cell " << i;
            EXPECT_EQ(before.count(raised), 0u) << "raised on the floor: cell " << i;
        }
    }
    // Every fight won by the pad: the pilot asked for no poke, so the replays got none.
    EXPECT_EQ(p.pokes, "");
    EXPECT_EQ(p.find("poke"), nullptr) << p.notes_text;
    // The final fight's own frames, from its act's start to the ending's hand-over.
    const moment *final_act = nullptr;
    for (const moment &m : p.notes)
        if (m.what == "act" && m.v[0] == GK_ACTS) final_act = &m;
    ASSERT_NE(final_act, nullptr);
    std::printf("the final fight: %u frames\n", ending->frame() - final_act->frame());
    std::printf("the whole game: %u frames, the pilot %.0f s, the whole road %.0f s\n", p.end(),
                pilot_seconds, road_seconds(started));
    std::printf("the input script: %ld of %d lines\n", static_cast<long>(script_lines), SCRIPT_MAX);
}

TEST_F(WholeGame, AGameLostThroughAContinueToGameOverAndTheTitle) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    ASSERT_TRUE(s_lost.valid());
    const lost_road road = s_lost.get();
    const pilot_result &p = road.p;
    const auto &[a, b] = road.r;
    RecordProperty("notes", p.notes_text);
    ASSERT_EQ(p.r.timed_out, 0) << tail(p.r.err);
    const lost_moments m = find_lost(p);
    ASSERT_EQ(m.problem, "");
    expect_same_road(p, a, b);
    EXPECT_EQ(wgs_stage_faults(a.r.err), "") << "the stage program lacks a table it calls through";
    for (u32 f : m.frames())
        ASSERT_TRUE(a.dumps.at(f).ok()) << "no dump of frame " << f << "\n" << p.notes_text;
    // The first act's special stage lost: the first group of rings taken, too few for its
    // first quota (50).
    wgs_expect_result(a.dumps.at(m.stage->frame() + 1), false, m.stage->v[0], 1, 49);
    // The continue screen with the one continue the ten medals gave, no lives left.
    const dump &c = a.dumps.at(m.cont->frame() + 30);
    EXPECT_TRUE(c.shows_picture(2, picture("CONTINUE.PIC")));
    EXPECT_EQ(c.rs16(GV_continues.addr), 1);
    EXPECT_LT(c.rs16(GV_lives.addr), 0);
    // Taken: the act again with three lives and no continue left.
    const dump &g = a.dumps.at(m.again->frame() + 1);
    EXPECT_EQ(g.r16(GV_level_index.addr), GK_SPECIAL_LEVEL);
    EXPECT_EQ(g.rs16(GV_lives.addr), 3);
    EXPECT_EQ(g.rs16(GV_continues.addr), 0);
    // Lost again: game over, then the title.
    EXPECT_TRUE(a.dumps.at(m.over_picture->frame() + 30).shows_picture(picture("GAMEOVER.PIC")))
        << "picture " << m.over_picture->v[0] << " at " << m.over_picture->frame() << "\n"
        << p.notes_text;
    EXPECT_TRUE(a.dumps.at(m.title->frame() + 30).shows_picture(1, picture("TITLE.PIC")));
    std::printf("the game lost: %u frames, %.0f s\n", p.end(), road_seconds(s_lost_started));
}

} // namespace
