// Zones 5 to 7 and the final stage played through on one game disc: this test program also
// serves as the program (its one disabled test starts up as the program does), headless from
// "--act=13" with all seven emeralds on the disc zk_run_disc_folder makes, with a per-frame hook
// that drives each act to its end as the zones' run tests do: the goals reached and the hero put
// on the exit the last one arms, into the launch station, jumps onto the bosses, the Clockyard
// boss's pilot and the final fight's driver. Every act ends once, the progress steps play the
// levels of the loaded data file's table, and the run ends at the ending movie's hand-over; the
// pictures' hashes agree between a run with one render thread and one with four.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "tests/game/flow_rig.h"
#include "tests/support/program_run.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *ARGS_VAR = "BV_ZONES_RUN_ARGS";   // the program's arguments, one a line
constexpr const char *OUT_VAR = "BV_ZONES_RUN_OUT";     // where the hook writes what it saw
constexpr const char *TRACE_VAR = "BV_ZONES_RUN_TRACE"; // a per-frame trace file, when set

constexpr u32 HANDOFF = 0x002FF000u;
constexpr u32 PLAY_ORDER = 0x00200188u; // the loaded data file's level of each progress step
constexpr u32 PLAY_ORDER_STEPS = 32;
constexpr u32 PLAYER_DEATH = 0x060A44B0u; // 1 once the death sequence has ended
constexpr u32 LW = GT_level_work.addr, P = GT_player_rec.addr;
constexpr u32 FRAMES = 40000;
constexpr u16 ED_BOSS = 14;

// --- The hook, in the program run -------------------------------------------------------------
struct act_seen {
    u16 step, level;
    u32 start, done, stomps;
};

// What the run shows, kept over the whole run.
struct run_state {
    u32 last_frame = 0; // the last frame the hook ran on
    u16 last_time = 0xFFFF;
    std::vector<act_seen> acts;
    u32 specials = 0, deaths = 0;
    bool dead = false, in_special = false;
};
run_state s_run;
// The current act's driver, afresh for each act.
struct act_drive {
    u32 stomps = 0;
    zk_lastbout_driver lastbout;
};
act_drive s_act;
FILE *s_trace;

// The hero coming down at (x, z, y) in a jump, as on the frame before he lands on a boss: the
// whole frame step moves him once before the boss's check.
void jump_onto(s16 x, s16 z, s16 y) {
    zk_stomp(x, z, y);
    zk_hero_still();
    mem_w32(P + PLAYER_REC_VZ, 0x00020000u);
    mem_w16(P + PLAYER_REC_GROUND, 0);
    s_act.stomps++;
}

// The goals of every section reached one after another, then the hero on the exit the last
// one arms.
constexpr u32 GOALS_FROM = 60, GOALS_APART = 20;
void drive_exit(u32 t) {
    const s16 state = mem_rs16(GT_act_exit.addr);
    if (state > 0) return;
    if (state == 0) {
        if (t >= GOALS_FROM && t % GOALS_APART == 0) gv_wr(GV_goal_reached, 1);
        return;
    }
    zk_rest_at(static_cast<s16>(mem_rs16(gt_at(GT_act_exit, 1)) + 4), 32,
               static_cast<s16>(mem_rs16(gt_at(GT_act_exit, 2)) + 4));
}

// Clockyard act 2: into the launch station, whose countdown ends the act.
constexpr u32 CY_STATION = 18;
void drive_station(u32 t) {
    if (mem_r16(LW + CY_STATION) == 0 && t >= 60 && t % 60 == 0) zk_rest_at(0x820, 32, 0x624);
}

// Emberdeep boss: once the body has landed, a jump onto it every 70 frames until the defeat,
// standing away from it otherwise.
constexpr u32 ED_OPENING = 30, ED_DEFEAT = 62;
void drive_ember_boss(u32 t) {
    if (mem_r16(LW + ED_DEFEAT) != 0) return;
    const bool landed = mem_r16(LW + ED_OPENING) == 0 && mem_rs16(zk_slot(0, OBJ_SLOT_Z)) == 88;
    if (landed && t % 70 == 0)
        jump_onto(2064, 62, 2064);
    else
        zk_rest_at(2250, 32, 2250);
}

// Cogworks boss: a jump onto it each time it comes down low over the running belt, standing on
// the belt's upper half otherwise.
constexpr u32 CW_X = 0, CW_Z = 4, CW_Y = 6, CW_BELT = 10, CW_FLASH = 56, CW_DEFEAT = 62;
constexpr s16 CW_LOW = 40;
void drive_cog_boss(u32 t) {
    const bool belt = mem_r16(LW + CW_BELT) != 0, low = mem_rs16(LW + CW_Z) <= CW_LOW;
    const bool open = mem_r16(LW + CW_FLASH) == 0 && mem_r16(LW + CW_DEFEAT) == 0;
    if (belt && low && open && t % 50 == 49)
        jump_onto(mem_rs16(LW + CW_X), static_cast<s16>(mem_rs16(LW + CW_Z) + 16),
                  mem_rs16(LW + CW_Y));
    else
        zk_rest_at(3400, 16, 640);
}

void drive_act(u16 level, u32 t, u32 frame) {
    switch (level) {
    case ED_BOSS: drive_ember_boss(t); break;
    case ZK_CW_BOSS: drive_cog_boss(t); break;
    case ZK_CY_ACT2: drive_station(t); break;
    case ZK_CLOCKYARD_BOSS: zk_cyb_pilot(); break;
    case ZK_LASTBOUT: zk_lastbout_drive(s_act.lastbout, frame); break;
    default: drive_exit(t); break;
    }
}

// What the hook saw, one act a line, then the loaded data file's play order and how the run
// ended; written at the program's exit, after the ending's hand-over or the last frame.
void report(void) {
    if (s_trace) std::fclose(s_trace);
    s_trace = nullptr;
    const char *path = std::getenv(OUT_VAR);
    FILE *f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return;
    for (const act_seen &a : s_run.acts)
        std::fprintf(f, "act %u %u %u %u %u\n", a.step, a.level, a.start, a.done, a.stomps);
    std::fprintf(f, "order");
    for (u32 s = 0; s < PLAY_ORDER_STEPS; s++) std::fprintf(f, " %u", mem_r16(PLAY_ORDER + 2 * s));
    const u32 movie = mem_equal(HANDOFF, "TRUEPLAY", 8) ? mem_r32(HANDOFF + 8) : 0;
    std::fprintf(f, "\nend %u movie %u specials %u deaths %u\n", s_run.last_frame, movie,
                 s_run.specials, s_run.deaths);
    std::fclose(f);
}

// Once a frame: what the flow shows, and the act's driver on the frames an act frame ran.
void drive(u32 frame) {
    s_run.last_frame = frame;
    // The opening movie's hand-over (movie 0) comes before the acts and goes its way.
    if (mem_equal(HANDOFF, "TRUEPLAY", 8) && mem_r32(HANDOFF + 8) != 0) std::exit(0);
    const bool special = mem_equal(HANDOFF, "BonusLev", 8) != 0;
    if (special && !s_run.in_special) s_run.specials++;
    s_run.in_special = special;
    const bool dead = mem_r16(PLAYER_DEATH) == 1;
    if (dead && !s_run.dead) s_run.deaths++;
    s_run.dead = dead;
    // An act frame ran since the last one: the act clock moved (it stands while an exit runs;
    // act_done is looked at every frame).
    const u16 time = gv_rd(GV_act_time);
    const bool ran = time != s_run.last_time;
    s_run.last_time = time;
    const u16 step = gv_rd(GV_progress_step), level = gv_rd(GV_level_index);
    const u16 done = gv_rd(GV_act_done);
    if (s_trace)
        std::fprintf(s_trace,
                     "%u step %u level %u time %u done %u hero %d,%d,%d ground %u hurt %d\n", frame,
                     step, level, time, done, mem_rs16(P + PLAYER_REC_X),
                     mem_rs16(P + PLAYER_REC_Z), mem_rs16(P + PLAYER_REC_Y),
                     mem_r16(P + PLAYER_REC_GROUND), mem_rs16(P + PLAYER_REC_HURT));
    if (step < ZK_RUN_FIRST_STEP) return;
    act_seen *a = s_run.acts.empty() ? nullptr : &s_run.acts.back();
    const bool same = a && a->step == step && a->level == level;
    if (same && a->done == 0 && done != 0) {
        a->done = frame;
        a->stomps = s_act.stomps + s_act.lastbout.stomps;
        return;
    }
    if (!ran || done != 0) return;
    if (!same) {
        s_run.acts.push_back({step, level, frame, 0, 0});
        a = &s_run.acts.back();
        s_act = act_drive{};
    }
    if (a->done == 0) drive_act(level, frame - a->start, frame);
}

// The program itself, when run by ZonesPlaythrough; skipped otherwise.
TEST(ZonesPlaythroughProgram, DISABLED_Program) {
    const char *args = std::getenv(ARGS_VAR);
    if (!args) GTEST_SKIP() << "run only as the program";
    if (const char *t = std::getenv(TRACE_VAR)) s_trace = std::fopen(t, "w");
    std::atexit(report);
    program_start_hooked(args, drive);
}

// --- The runs ---------------------------------------------------------------------------------
struct playthrough {
    subprocess_result r;
    std::vector<act_seen> acts;
    std::vector<u16> order;
    u32 end = 0, movie = 0, specials = 0, deaths = 0;
    std::string seen, hashes;
};

playthrough parse(const std::string &seen) {
    playthrough p;
    p.seen = seen;
    std::istringstream in(seen);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string word;
        l >> word;
        if (word == "act") {
            act_seen a{};
            l >> a.step >> a.level >> a.start >> a.done >> a.stomps;
            p.acts.push_back(a);
        } else if (word == "order") {
            for (u16 v; l >> v;) p.order.push_back(v);
        } else if (word == "end") {
            l >> p.end >> word >> p.movie >> word >> p.specials >> word >> p.deaths;
        }
    }
    return p;
}

class ZonesPlaythrough : public flow_rig::ActDiscRig {
  protected:
    static void SetUpTestSuite() { make_act_disc("zk_run_disc", zk_run_disc_folder); }

    playthrough run(const std::string &threads) {
        scratch_dir dir{"zones_playthrough"};
        write_text_file(dir / "input.txt", flow_rig::TITLE);
        const std::string args =
            "--headless\n--disc=" + s_disc + "\n--frames=" + std::to_string(FRAMES) +
            "\n--act=" + std::to_string(ZK_RUN_FIRST_STEP) +
            "\n--emeralds=7\n--threads=" + threads + "\n--input=" + (dir / "input.txt") +
            "\n--frame-hash=" + (dir / "hashes.txt");
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + dir.path,
                                        "SDL_VIDEODRIVER=dummy",
                                        "SDL_AUDIODRIVER=dummy",
                                        std::string(ARGS_VAR) + "=" + args,
                                        std::string(OUT_VAR) + "=" + (dir / "seen.txt")};
        // (The trace is of the run with one render thread: the two run at the same time.)
        if (const char *t = std::getenv(TRACE_VAR); t && threads == "1")
            env.push_back(std::string(TRACE_VAR) + "=" + t);
        const subprocess_result r =
            program_run_self("ZonesPlaythroughProgram.DISABLED_Program", env, dir.path, 480000);
        EXPECT_EQ(r.timed_out, 0) << r.err;
        playthrough out = parse(read_text_file(dir / "seen.txt"));
        out.r = r;
        out.hashes = read_text_file(dir / "hashes.txt");
        return out;
    }
};

TEST_F(ZonesPlaythrough, EveryActEndsInTheDataFilesOrderAndTheEndingIsHandedOver) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    // The run with one render thread and the one with four, at the same time: each is its own
    // process, in its own folder.
    playthrough b;
    std::thread with_four([&] { b = run("4"); });
    const playthrough a = run("1");
    with_four.join();
    ASSERT_FALSE(a.seen.empty()) << a.r.err.substr(a.r.err.size() > 4000 ? a.r.err.size() - 4000
                                                                         : 0);
    RecordProperty("seen", a.seen);
    // Each act of the run once, in play order, ended by act_done.
    ASSERT_EQ(a.acts.size(), ZK_RUN_ACTS) << a.seen;
    ASSERT_EQ(a.order.size(), PLAY_ORDER_STEPS) << a.seen;
    u32 before = 0;
    for (u32 i = 0; i < ZK_RUN_ACTS; i++) {
        const act_seen &x = a.acts[i];
        SCOPED_TRACE(testing::Message() << "act " << i << " of step " << x.step);
        EXPECT_EQ(x.step, ZK_RUN_FIRST_STEP + i);
        // The step played the level its entry of the data file's table names: the disc's order.
        EXPECT_EQ(x.level, a.order[x.step - 1u]);
        EXPECT_EQ(x.level, ZK_RUN_LEVELS[i]);
        EXPECT_GT(x.start, before);
        EXPECT_GT(x.done, x.start);
        before = x.done;
    }
    // The bosses were beaten by stomps: eight on each of zones 5 and 6, ten in the final fight.
    EXPECT_EQ(a.acts[2].stomps, 8u);
    EXPECT_EQ(a.acts[5].stomps, 8u);
    EXPECT_EQ(a.acts[9].stomps, 10u);
    // With seven emeralds no special stage came between the acts, and the hero never died.
    EXPECT_EQ(a.specials, 0u);
    EXPECT_EQ(a.deaths, 0u);
    // The act clear of the final stage ran, then the ending movie's hand-over.
    EXPECT_EQ(a.movie, 1u);
    EXPECT_GT(a.end, before);
    // The run with four render threads: the same acts and the same pictures.
    EXPECT_EQ(b.seen, a.seen);
    EXPECT_GT(flow_rig::expect_hashes_agree(a.hashes, b.hashes, 1000, a.end), 20u);
}

} // namespace
