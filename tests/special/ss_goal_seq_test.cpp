// The goal sequence over a run-list rig with the stage's own registry: the final-checkpoint
// script from its time 0 to the finish for each of the four outcomes, watched tick by tick
// through a call log; the goal hook's answers; the phases' decision, the sparkles' placements
// from the random sequence, the sign, the goal node's wrap and an empty object pool.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_frames.h"
#include "special/ss_goal.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_stage.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "disc/cdda.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/special/ss_cam_image.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_goal_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace ci = ss_course_image;
namespace gi = ss_goal_image;

constexpr s32 U = 0x10000;
constexpr u32 PLAYER = ci::RIG_PLAYER;
constexpr u32 FIG = 0x060488FCu;

using gi::call;
using gi::concat;
using gi::range;
using gi::ticks_of;
constexpr u32 ADDR_FINISH = gi::ADDR_FINISH, ADDR_NOT_ENOUGH = gi::ADDR_NOT_ENOUGH,
              ADDR_CAMERA_INIT = gi::ADDR_CAMERA_INIT, ADDR_SCRIPT = 0x06055EF0u;
std::vector<call> &s_calls = gi::spy_calls;
int s_tick;
int seq_clock(void) {
    return s_tick;
}

// ---- The host's goal hook and the sound ring ---------------------------------------------------

int s_hook_answer;
std::vector<std::pair<int, int>> s_hooks; // tick, kind
int goal_hook(int kind, int, int) {
    s_hooks.push_back({s_tick, kind});
    return s_hook_answer;
}

using seq = std::tuple<int, int, int, int>; // tick, a, b, c
std::vector<seq> s_sounds;
void drain_sounds(void) {
    const u32 head = mem_r8(SV_ss_snd_head.addr);
    for (u32 i = mem_r8(SV_ss_snd_tail.addr); i != head; i = (i + 1) & 31) {
        const u32 e = ss_at(ST_ss_sound_ring, i);
        if (mem_r8(e) == 0x01)
            s_sounds.emplace_back(s_tick, mem_r8(e + 2), mem_r8(e + 3), mem_r8(e + 4));
    }
    mem_w8(SV_ss_snd_head.addr, 0);
    mem_w8(SV_ss_snd_tail.addr, 0);
}

// Models and sprites drawn: tick, kind, model or sprite definition.
struct draw {
    int tick;
    u32 kind, what;
};
std::vector<draw> s_draws;
void record_draw(u32 kind, u32 data, u32 model, u32) {
    s_draws.push_back({s_tick, kind, kind >= 8 ? mem_r32(data + SS_OD_SPRITE) : model});
}
std::vector<int> draw_ticks(u32 kind, u32 what) {
    std::vector<int> out;
    for (const draw &d : s_draws)
        if (d.kind == kind && d.what == what && (out.empty() || out.back() != d.tick))
            out.push_back(d.tick);
    return out;
}

s32 cd_status(void) {
    cdda_status st;
    cdda_get_status(&st);
    return st.status;
}

using ss_test_kit::routine_of;

// The data addresses of the live records of a run list, in list order.
std::vector<u32> list_records(u32 list) {
    std::vector<u32> out;
    u32 r = mem_r32(ss_run_list(list));
    for (int n = 0; n < 400 && r != ss_run_list_marker(list); n++) {
        if (!(mem_r32(r + SS_OBJ_ROUTINE) & 0x80000000u)) out.push_back(r + SS_OBJ_DATA);
        r = mem_r32(r + SS_OBJ_NEXT);
    }
    return out;
}

// What the goal looks like at the end of a tick.
struct goal_view {
    u32 routine, phase, counter;
    s32 scale, ahead, rise;
    u16 spin;
};

class SsGoalSeq : public ::testing::Test {
  protected:
    std::map<int, goal_view> goal; // by tick
    std::vector<u8> player_state;  // by tick
    u32 camera = 0;

    void SetUp() override {
        ss_image::reset();
        ci::install();
        ci::install_play();
        ss_cam_image::install();
        gi::install();
        gi::install_spied_registry();
        gi::spy_clock = seq_clock;
        ss_test_kit::frame_start(true);
        ci::chain(std::vector<s8>(16, 1), {0, 0, 0, 0});
        ci::rig_place(0, 0);
        ci::rig_at(0, 0, 0);
        // The follow camera's record, in run list 0; until the goal event hands it over it runs
        // a routine that does nothing.
        camera = ss_obj_create(ss_run_list(0), SS_ADDR_Ss_GoalPhaseIdle);
        ss_wr(SV_ss_camera_data, camera);
        ss_Rand_Seed();
        cdda_stop();
        ss_test_kit::runner_calls(nullptr, nullptr);
        s_hook_answer = 0;
        s_calls.clear();
        s_hooks.clear();
        s_sounds.clear();
        s_draws.clear();
        s_tick = -1;
        ss_draw_hook = record_draw;
        ss_trace = 0;
    }
    void TearDown() override {
        ss_draw_hook = nullptr;
        ss_test_kit::runner_calls(nullptr, nullptr);
        ss_dispatch_set_modules_for_test(nullptr, 0);
        gi::spy_clock = nullptr;
        ss_replaying = 0;
        ss_trace = 0;
    }
    void outcome(int prize, bool met) {
        ss_wr(SV_ss_prize, static_cast<u8>(prize));
        ss_wr(SV_ss_result_flags, static_cast<u8>(SS_RES_FIRST_MET | (met ? 8 : 4)));
        ss_wr(SV_ss_quota_final, 100);
        ss_wr(SV_ss_rings, met ? 100 : 99);
        ss_wr(SV_ss_stage_phase, SS_PH_FINAL_REACHED);
    }
    // The final-checkpoint script as the judge starts it, to run from the next tick.
    void start_script(bool met) {
        const u32 d = ss_obj_create(ss_run_list(1), ADDR_SCRIPT);
        mem_w32(d, met ? ST_ss_script_final_met.addr : ST_ss_script_final_missed.addr);
        mem_w32(d + 4, 0);
    }
    // Tick t: even ticks are logic ticks, odd ones draw ticks.
    void tick(int t) {
        s_tick = t;
        ss_wr(SV_ss_tick_kind, static_cast<u8>(t & 1));
        for (u32 k = 0; k < 4; k++) ss_Obj_RunList(ss_run_list(k));
        ss_wr(SV_ss_vblank_count, ss_rd(SV_ss_vblank_count) + 1);
        drain_sounds();
        const u32 g = ss_rd(SV_ss_goal_data);
        if (g)
            goal[t] = {routine_of(g),
                       mem_r32(g + SS_GOAL_PHASE),
                       mem_r32(g + SS_GOAL_COUNTER),
                       mem_rs32(g + SS_GOAL_SCALE),
                       mem_rs32(g + SS_GOAL_AHEAD),
                       mem_rs32(g + SS_GOAL_RISE),
                       mem_r16(g + SS_GOAL_SPIN)};
        player_state.push_back(mem_r8(FIG + SS_FIG_STATE));
    }
    void run_to(int last) {
        for (int t = s_tick + 1; t <= last; t++) tick(t);
    }
    std::vector<int> spawn_ticks(void) {
        std::vector<int> out;
        for (const call &c : s_calls)
            if (c.addr == SS_ADDR_Ss_TrailSparkleInit || c.addr == SS_ADDR_Ss_ScreenSparkleInit)
                out.push_back(c.tick);
        return out;
    }
};

// ---- The four outcomes --------------------------------------------------------------------------

struct outcome_case {
    const char *name;
    int prize;
    bool met;
};
constexpr outcome_case k_outcomes[] = {{"emerald won", 0, true},
                                       {"emerald missed", 0, false},
                                       {"life won", 1, true},
                                       {"life missed", 1, false}};

// What every outcome shares: set-ups at time 0, the goal at 1, the start at 90 with its sound,
// the camera's hand-over at 215 and the finish at 720; the sparkles alternate screen, trail.
TEST_F(SsGoalSeq, EveryOutcomeKeepsTheDirectorsSchedule) {
    for (const outcome_case &oc : k_outcomes) {
        SCOPED_TRACE(oc.name);
        SetUp();
        outcome(oc.prize, oc.met);
        ss_test_kit::runner_calls(nullptr, goal_hook);
        start_script(oc.met);
        run_to(730);
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjSparkleSpawnerInit), std::vector<int>{0});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_StageDirectorInit), std::vector<int>{0});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvSpawnGoal), std::vector<int>{1});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalInit), std::vector<int>{1});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvStart), std::vector<int>{90});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvCamera), std::vector<int>{215});
        EXPECT_EQ(ticks_of(ADDR_CAMERA_INIT), std::vector<int>{216});
        EXPECT_EQ(ticks_of(ADDR_FINISH), std::vector<int>{720});
        EXPECT_EQ(ticks_of(ADDR_NOT_ENOUGH), oc.met ? std::vector<int>{} : std::vector<int>{360});
        EXPECT_EQ(ss_rd(SV_ss_stage_phase), SS_PH_OVER);
        // The event script and the sparkles' words.
        EXPECT_EQ(ss_rd(SV_ss_pause_lock), 1);
        EXPECT_EQ(mem_r16(SS_COLOUR_ENABLE) & 0x0071, 0x0071);
        EXPECT_EQ(cd_status(), CDDA_PAUSE);
        // Strict alternation from a screen sparkle.
        std::vector<u32> kinds;
        for (const call &c : s_calls)
            if (c.addr == SS_ADDR_Ss_TrailSparkleInit || c.addr == SS_ADDR_Ss_ScreenSparkleInit)
                kinds.push_back(c.addr);
        ASSERT_FALSE(kinds.empty());
        for (size_t i = 0; i < kinds.size(); i++)
            ASSERT_EQ(kinds[i], i % 2 ? SS_ADDR_Ss_TrailSparkleInit : SS_ADDR_Ss_ScreenSparkleInit)
                << i;
        // Hook kinds and the sounds of the sequence.
        std::vector<std::pair<int, int>> hooks = {{90, 1}};
        std::vector<seq> sounds = {{90, 6, 0, 11}};
        const int arrival = oc.prize == 1 ? 610 : 519;
        if (oc.met) {
            hooks.push_back({arrival, 2});
            sounds.emplace_back(arrival, 6, 0, 12);
            hooks.push_back({720, 3});
            sounds.emplace_back(720, 7, 0, 9);
        } else {
            sounds.emplace_back(360, 7, 0, 8); // the not-enough-rings message's jingle
            sounds.emplace_back(720, 7, 0, 10);
        }
        EXPECT_EQ(s_hooks, hooks);
        EXPECT_EQ(s_sounds, sounds);
    }
}

// Emerald prize: wait 90 ticks, grow 128 to exactly 1.0, decide over 120 and set the player's
// state at 339; met: sparkles every tick, the approach to just over 64.0 ahead and 87.998 down
// ending at 519, then idle.
TEST_F(SsGoalSeq, EmeraldWonComesDownToThePlayer) {
    outcome(0, true);
    start_script(true);
    run_to(730);
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseWait), range(2, 91));
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseGrow), range(92, 219));
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseDecide), range(220, 339));
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseApproach), range(340, 519));
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseIdle, ss_rd(SV_ss_goal_data)).front(), 520);
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseFlyAway), std::vector<int>{});
    // Scale 0 through the wait, 512 a tick, 1.0 on the last growth tick and no more.
    EXPECT_EQ(goal[91].scale, 0);
    EXPECT_EQ(goal[92].scale, 512);
    EXPECT_EQ(goal[218].scale, 0xFE00);
    EXPECT_EQ(goal[219].scale, 0x10000);
    EXPECT_EQ(goal[730].scale, 0x10000);
    EXPECT_EQ(player_state[338], 0);
    EXPECT_EQ(player_state[339], 12);
    EXPECT_EQ(mem_r16(FIG + SS_FIG_ANIM_REQ), 9);
    EXPECT_EQ(goal[339].ahead, 0x01000000);
    EXPECT_EQ(goal[519].ahead, 0x01000000 - 180 * 69905);
    EXPECT_EQ(goal[519].rise, 180 * 32039);
    EXPECT_EQ(goal[730].ahead, goal[519].ahead);
    EXPECT_EQ(goal[730].rise, goal[519].rise);
    EXPECT_EQ(goal[730].phase, SS_GPH_IDLE);
    EXPECT_EQ(goal[730].counter, 330u);
    // Every third tick to 339, then from the spawn after it every tick.
    EXPECT_EQ(spawn_ticks(), concat(range(3, 339, 3), range(342, 730)));
    // The spin advances once a stage frame.
    EXPECT_EQ(goal[2].spin, 512);
    EXPECT_EQ(goal[3].spin, 512);
    EXPECT_EQ(goal[101].spin, 50 * 512);
    // The goal model is drawn in every draw tick from the first after its set-up.
    EXPECT_EQ(draw_ticks(0, ST_ss_goal_model.addr), range(3, 729, 2));
}

// Met with a result byte that has neither final bit: only the missed bit turns the goal away.
TEST_F(SsGoalSeq, DecideReadsOnlyTheMissedBit) {
    struct row {
        u8 flags;
        u32 phase;
        u8 state;
    } const rows[] = {{0x00, SS_GPH_APPROACH, 12},
                      {0x08, SS_GPH_APPROACH, 12},
                      {0x04, SS_GPH_FLY_AWAY, 13},
                      {0x0C, SS_GPH_FLY_AWAY, 13},
                      {0x03, SS_GPH_APPROACH, 12}};
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.flags));
        const u32 g = 0x06091010u;
        mem_w32(g + SS_GOAL_COUNTER, 1);
        mem_w32(g + SS_GOAL_PHASE, SS_GPH_DECIDE);
        mem_w8(FIG + SS_FIG_STATE, 0);
        ss_wr(SV_ss_result_flags, r.flags);
        ss_wr(SV_ss_sparkle_stop, 0);
        ss_wr(SV_ss_sparkle_interval, 3);
        Ss_GoalPhaseDecide(g);
        EXPECT_EQ(mem_r32(g + SS_GOAL_PHASE), r.phase);
        EXPECT_EQ(mem_r8(FIG + SS_FIG_STATE), r.state);
        const bool away = r.phase == SS_GPH_FLY_AWAY;
        EXPECT_EQ(mem_r32(g + SS_GOAL_COUNTER), away ? 4u : 180u);
        EXPECT_EQ(ss_rd(SV_ss_sparkle_stop), away ? 4u : 0u);
        EXPECT_EQ(ss_rd(SV_ss_sparkle_interval), away ? 3u : 1u);
    }
}

// Missed: the spawner goes on its first tick after the decision, the goal flies 8.0 further and
// 3.3125 up a tick, drops goal sparkles from its fourth fly-away tick every 16, reaches 2048.0
// at 563 and from then is only tracked, undrawn.
TEST_F(SsGoalSeq, EmeraldMissedFliesAway) {
    outcome(0, false);
    start_script(false);
    run_to(730);
    EXPECT_EQ(player_state[339], 13);
    EXPECT_EQ(mem_r16(FIG + SS_FIG_ANIM_REQ), 8);
    EXPECT_EQ(spawn_ticks(), range(3, 339, 3));
    for (u32 d : list_records(1)) EXPECT_NE(routine_of(d), SS_ADDR_Ss_ObjSparkleSpawner);
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseFlyAway), range(340, 563));
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalFollow), range(564, 730));
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalSparkleInit), range(343, 551, 16));
    EXPECT_EQ(goal[340].ahead, 0x01080000);
    EXPECT_EQ(goal[562].ahead, 0x07F80000);
    EXPECT_EQ(goal[563].ahead, 0x08000000);
    EXPECT_EQ(goal[563].routine, SS_ADDR_Ss_ObjGoalFollow);
    EXPECT_EQ(goal[563].rise, -224 * 0x35000);
    EXPECT_EQ(goal[730].ahead, 0x08000000);
    EXPECT_EQ(goal[730].rise, -224 * 0x35000);
    EXPECT_EQ(draw_ticks(0, ST_ss_goal_model.addr), range(3, 563, 2));
    // The goal sparkles live eleven logic ticks, drawn as billboards at the goal.
    EXPECT_EQ(draw_ticks(11, ST_ss_sparkle_sprite.addr).back() > 563, true);
    EXPECT_TRUE(s_hooks.empty());
}

// Life prize: an undrawn marker at the player's place with no phases and no player state; the
// spawner keeps its interval of 3; the sign follows the camera event and, with the quota met,
// waits 134 logic ticks, unfolds over 63 and is shown with the prize sound on the next.
TEST_F(SsGoalSeq, LifePrizeMarkerAndSign) {
    for (bool met : {true, false}) {
        SCOPED_TRACE(met);
        SetUp();
        outcome(1, met);
        start_script(met);
        run_to(730);
        const u32 g = ss_rd(SV_ss_goal_data);
        EXPECT_EQ(routine_of(g), SS_ADDR_Ss_ObjGoalStill);
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalStill), range(2, 730));
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_GoalPhaseWait), std::vector<int>{});
        EXPECT_EQ(draw_ticks(0, ST_ss_goal_model.addr), std::vector<int>{});
        EXPECT_EQ(player_state[730], 0);
        EXPECT_EQ(mem_r8(g + SS_OD_NODE), mem_r8(PLAYER + SS_OD_NODE));
        EXPECT_EQ(mem_r32(g + SS_OD_DIST), mem_r32(PLAYER + SS_OD_DIST));
        EXPECT_EQ(spawn_ticks(), range(3, 730, 3));
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjSignInit), std::vector<int>{215});
        const std::vector<u32> signs = [] {
            std::vector<u32> out;
            for (u32 d : list_records(3))
                if (routine_of(d) == SS_ADDR_Ss_ObjSign || routine_of(d) == SS_ADDR_Ss_ObjSignShown)
                    out.push_back(d);
            return out;
        }();
        if (!met) {
            EXPECT_TRUE(signs.empty());
            EXPECT_EQ(draw_ticks(8, ST_ss_sign_sprite.addr), std::vector<int>{});
            continue;
        }
        ASSERT_EQ(signs.size(), 1u);
        EXPECT_EQ(routine_of(signs[0]), SS_ADDR_Ss_ObjSignShown);
        EXPECT_EQ(mem_r16(signs[0] + SS_OD_ANGLE_X), 0x0100);
        // Drawn from the first draw tick after it widens, every draw tick from then.
        EXPECT_EQ(draw_ticks(8, ST_ss_sign_sprite.addr), range(485, 729, 2));
    }
}

// The sign's width over its logic ticks, by a second run that looks at it tick by tick.
TEST_F(SsGoalSeq, SignUnfoldsFourAtATime) {
    outcome(1, true);
    ss_wr(SV_ss_stage_no, 2);
    const u32 d = ss_obj_create(ss_run_list(3), SS_ADDR_Ss_ObjSignInit);
    tick(215);
    EXPECT_EQ(routine_of(d), SS_ADDR_Ss_ObjSign);
    EXPECT_EQ(mem_r32(d + SS_SIGN_WAIT), 135u);
    EXPECT_EQ(mem_rs32(d + SS_OD_X), 160 * U);
    EXPECT_EQ(mem_rs32(d + SS_OD_Y), 56 * U);
    EXPECT_EQ(mem_r32(d + SS_OD_SPRITE), ST_ss_sign_sprite.addr);
    std::vector<u16> widths;
    for (int t = 216; t <= 612; t++) {
        tick(t);
        if (!(t & 1)) widths.push_back(mem_r16(d + SS_OD_ANGLE_X));
    }
    // 134 waiting logic ticks, 63 widening ones, then full.
    for (size_t i = 0; i < 134; i++) ASSERT_EQ(widths[i], 0) << i;
    for (size_t i = 0; i < 63; i++) ASSERT_EQ(widths[134 + i], 4 * (i + 1)) << i;
    EXPECT_EQ(widths[197], 0x0100);
    EXPECT_EQ(routine_of(d), SS_ADDR_Ss_ObjSignShown);
    EXPECT_EQ(s_sounds, (std::vector<seq>{{610, 6, 0, 12}}));
}

// The goal's colour cycle: once a stage frame, entry n's colours blended toward entry n + 1's
// by eighths into the goal's 14 gouraud tables; a quarter entry a frame, and from the seventh
// entry back to the first.
TEST_F(SsGoalSeq, GoalColourCycle) {
    ss_wr(SV_ss_prize, 0);
    ss_obj_create(ss_run_list(3), SS_ADDR_Ss_ObjGoalInit);
    tick(1);
    auto blend = [](u16 a, u16 b, u32 w) {
        u16 c = 0;
        for (u32 ch = 0; ch < 3; ch++) {
            const u32 x = (a >> (5 * ch)) & 31, y = (b >> (5 * ch)) & 31;
            c = static_cast<u16>(c | ((x * (8 - w) + y * w) >> 3) << (5 * ch));
        }
        return c;
    };
    auto table_of = [](u32 addr) { return (addr - ST_ss_goal_colours.addr) / 112; };
    mem_fill(SS_GOAL_GOURAUD_VRAM + 112, 0x77, 2);
    u32 p = 0; // the phase before each frame's step
    for (u32 frame = 0; frame < 40; frame++) {
        SCOPED_TRACE(frame);
        const u32 e = p >> 16;
        ASSERT_LT(e, 7u);
        const u32 a = table_of(gi::k_cycle[e].table), b = table_of(gi::k_cycle[e + 1].table);
        tick(2 + 2 * static_cast<int>(frame));
        tick(3 + 2 * static_cast<int>(frame));
        for (u32 i = 0; i < 56; i++)
            ASSERT_EQ(mem_r16(SS_GOAL_GOURAUD_VRAM + 2 * i),
                      blend(gi::goal_colour(a, i), gi::goal_colour(b, i), (p >> 13) & 7))
                << i;
        EXPECT_EQ(mem_r16(SS_GOAL_GOURAUD_VRAM + 112), 0x7777);
        EXPECT_EQ(ss_rd(SV_ss_goal_cycle_phase), p + gi::k_cycle[e].step);
        p += gi::k_cycle[e].step;
    }
    EXPECT_EQ(p, 0x0003D000u) << "round once and a quarter entry off the first pass";
}

// ---- The goal hook's answers -----------------------------------------------------------------

// Bit 0: no own sound for that kind; bit 1 (start only): CD audio keeps playing. Pausing goes
// off and the four fades start, the stage's tint first, whatever the answer.
TEST_F(SsGoalSeq, HookAnswersAtTheStartAndTheArrivals) {
    struct row {
        int answer;
        bool hooked, replaying;
        bool paused, sound;
    } const rows[] = {
        {0, false, false, true, true},  {0, true, false, true, true},
        {1, true, false, true, false},  {2, true, false, false, true},
        {3, true, false, false, false}, {3, true, true, false, true}, // a replay: no hook, no CD
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.answer << " hooked " << r.hooked << " replaying " << r.replaying);
        SetUp();
        ss_wr(SV_ss_stage_no, 3);
        s_hook_answer = r.answer;
        ss_test_kit::runner_calls(nullptr, r.hooked ? goal_hook : nullptr);
        ss_replaying = r.replaying;
        Ss_EvStart(0);
        ss_replaying = 0;
        drain_sounds();
        EXPECT_EQ(cd_status(), r.paused ? CDDA_PAUSE : CDDA_STANDBY);
        EXPECT_EQ(s_sounds.size(), r.sound ? 1u : 0u);
        if (r.sound) {
            EXPECT_EQ(s_sounds[0], seq(-1, 6, 0, 11));
        }
        EXPECT_EQ(ss_rd(SV_ss_pause_lock), 1);
        EXPECT_EQ(mem_r16(SS_COLOUR_ENABLE), 0x0071);
        // The faders' targets and speeds, in list order (their set-up fields).
        const std::vector<u32> f = list_records(2);
        ASSERT_EQ(f.size(), 4u);
        const s32 want[4][4] = {
            {127, 127, 255, 6}, {255, 255, 255, 6}, {255, 255, 255, 2}, {0, 0, 0, 5}};
        for (u32 k = 0; k < 4; k++) {
            EXPECT_EQ(routine_of(f[k]), SS_ADDR_Ss_ObjFaderInit);
            EXPECT_EQ(mem_rs16(f[k] + 2), want[k][0]);
            EXPECT_EQ(mem_rs16(f[k] + 6), want[k][1]);
            EXPECT_EQ(mem_rs16(f[k] + 10), want[k][2]);
            EXPECT_EQ(mem_rs32(f[k] + 16), want[k][3]);
        }
        // The approach's end and the sign's full width: the sound unless bit 0.
        const u32 g = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_ObjGoal);
        mem_w32(g + SS_GOAL_COUNTER, 1);
        ss_replaying = r.replaying;
        Ss_GoalPhaseApproach(g);
        ss_replaying = 0;
        EXPECT_EQ(mem_r32(g + SS_GOAL_PHASE), SS_GPH_IDLE);
        const u32 sign = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_ObjSign);
        mem_w32(sign + SS_SIGN_WAIT, 1);
        mem_w16(sign + SS_OD_ANGLE_X, 252);
        ss_wr(SV_ss_tick_kind, 0);
        ss_replaying = r.replaying;
        Ss_ObjSign(sign);
        ss_replaying = 0;
        EXPECT_EQ(routine_of(sign), SS_ADDR_Ss_ObjSignShown);
        s_sounds.clear();
        drain_sounds();
        const bool own = r.replaying || !r.hooked || !(r.answer & 1);
        EXPECT_EQ(s_sounds,
                  own ? (std::vector<seq>{{-1, 6, 0, 12}, {-1, 6, 0, 12}}) : std::vector<seq>{});
    }
}

// ---- Director and events --------------------------------------------------------------------

// The tick-0 event runs on the first counted tick, not at set-up; the director counts on after
// its list's end and never deletes itself.
TEST_F(SsGoalSeq, DirectorCountsOnAfterItsList) {
    ss_wr(SV_ss_prize, 1);
    const u32 d = ss_obj_create(ss_run_list(1), SS_ADDR_Ss_StageDirectorInit);
    tick(0);
    EXPECT_EQ(mem_r32(d + SS_DIR_COUNT), 0u);
    EXPECT_EQ(mem_r32(d + SS_DIR_NEXT), ST_ss_goal_events.addr);
    EXPECT_EQ(routine_of(d), SS_ADDR_Ss_StageDirector);
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_StageDirectorInit), std::vector<int>{0});
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvSpawnGoal), std::vector<int>{});
    run_to(1000);
    EXPECT_EQ(mem_r32(d + SS_DIR_COUNT), 1000u);
    EXPECT_EQ(mem_r32(d + SS_DIR_NEXT), ss_at(ST_ss_goal_events, 3));
    EXPECT_EQ(routine_of(d), SS_ADDR_Ss_StageDirector);
    // Each event ran once, given the director's data.
    for (u32 a : {SS_ADDR_Ss_EvSpawnGoal, SS_ADDR_Ss_EvStart, SS_ADDR_Ss_EvCamera}) {
        ASSERT_EQ(ticks_of(a).size(), 1u);
        for (const call &c : s_calls)
            if (c.addr == a) {
                EXPECT_EQ(c.arg, d);
            }
    }
}

// Entries of equal ticks run in list order in one tick; an event without a host function is
// reported and the next runs.
TEST_F(SsGoalSeq, DirectorRunsEqualTicksInOrder) {
    const u32 list = ST_ss_goal_events.addr;
    const u32 ev[4][2] = {{2, SS_ADDR_Ss_EvCamera},
                          {2, 0x0604F000u},
                          {2, SS_ADDR_Ss_EvSpawnGoal},
                          {SS_GOAL_EVENTS_END, 0}};
    for (u32 k = 0; k < 4; k++) {
        mem_w32(list + 8 * k, ev[k][0]);
        mem_w32(list + 8 * k + 4, ev[k][1]);
    }
    ss_wr(SV_ss_prize, 0);
    ss_obj_create(ss_run_list(1), SS_ADDR_Ss_StageDirectorInit);
    run_to(3);
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvCamera), std::vector<int>{2});
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvSpawnGoal), std::vector<int>{2});
    EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalInit), std::vector<int>{2});
    auto at = [](u32 addr) {
        return std::find_if(s_calls.begin(), s_calls.end(),
                            [addr](const call &c) { return c.addr == addr; }) -
               s_calls.begin();
    };
    EXPECT_LT(at(SS_ADDR_Ss_EvCamera), at(SS_ADDR_Ss_EvSpawnGoal));
}

// The goal node is the player's node + 5, kept as a long: a start on node 251 keeps 256, whose
// low byte (the node the goal camera holds the player on) is 0.
TEST_F(SsGoalSeq, GoalNodeIsFiveAheadAndWrapsInItsLowByte) {
    struct row {
        u8 start, low;
    } const rows[] = {{0, 5}, {100, 105}, {250, 255}, {251, 0}, {255, 4}};
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.start));
        ss_wr(SV_ss_director_node, 0xAAAAAAAAu);
        mem_w8(PLAYER + SS_OD_NODE, r.start);
        const u32 d = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_StageDirectorInit);
        Ss_StageDirectorInit(d);
        EXPECT_EQ(ss_rd(SV_ss_director_node), r.start + 5u);
        EXPECT_EQ(mem_r8(SV_ss_director_node.addr + 3), r.low);
    }
}

// The goal camera's copy of that low byte into the player's node: the player is held there.
TEST_F(SsGoalSeq, GoalCameraHoldsThePlayerOnTheGoalNode) {
    struct row {
        u8 start, copied;
    } const rows[] = {{0, 5}, {100, 105}, {250, 255}, {251, 0}, {255, 4}};
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.start));
        SetUp();
        ss_wr(SV_ss_prize, 0);
        ss_wr(SV_ss_result_flags, 8);
        mem_w8(PLAYER + SS_OD_NODE, r.start);
        ss_wr(SV_ss_goal_data, PLAYER);
        const u32 d = ss_obj_create(ss_run_list(1), SS_ADDR_Ss_StageDirectorInit);
        tick(0);
        ss_Obj_Delete(d);
        mem_w32(camera - SS_OBJ_DATA + SS_OBJ_ROUTINE, ADDR_CAMERA_INIT);
        run_to(2);
        EXPECT_EQ(mem_r8(PLAYER + SS_OD_NODE), r.copied);
    }
}

// A prize byte other than 1 makes no sign; 1 makes one, which deletes itself at once unless the
// final quota was met. Either way the camera's routine word becomes the goal camera's set-up.
TEST_F(SsGoalSeq, CameraEventAndTheSign) {
    struct row {
        u8 prize, flags;
        bool made, kept;
    } const rows[] = {{0, 8, false, false}, {2, 8, false, false}, {1, 4, true, false},
                      {1, 0, true, false},  {1, 8, true, true},   {1, 0x0C, true, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.prize) << " " << int(r.flags));
        SetUp();
        ss_wr(SV_ss_prize, r.prize);
        ss_wr(SV_ss_result_flags, r.flags);
        Ss_EvCamera(0);
        EXPECT_EQ(routine_of(camera), ADDR_CAMERA_INIT);
        std::vector<u32> l3 = list_records(3);
        ASSERT_EQ(l3.size(), r.made ? 1u : 0u);
        if (!r.made) continue;
        EXPECT_EQ(routine_of(l3[0]), SS_ADDR_Ss_ObjSignInit);
        ss_wr(SV_ss_tick_kind, 1);
        ss_Obj_RunList(ss_run_list(3));
        l3 = list_records(3);
        EXPECT_EQ(l3.size(), r.kept ? 1u : 0u);
        if (r.kept) {
            EXPECT_EQ(routine_of(l3[0]), SS_ADDR_Ss_ObjSign);
        }
    }
}

// ---- Sparkles ---------------------------------------------------------------------------------

// A slow reference of the random generator.
struct rand_ref {
    u32 s = 0xDEAD0BADu;
    u32 next(void) {
        s = ((s << 17) | (s >> 15)) + 1;
        s *= 0x0D81A52Bu;
        return s & 0xFFFFu;
    }
};

// The spawner's set-up: eight copies of the stage's colours in SPE VRAM, its words.
TEST_F(SsGoalSeq, SpawnerSetUpCopiesTheStagesColours) {
    for (u32 stage : {0u, 4u, 6u}) {
        SCOPED_TRACE(stage);
        ss_wr(SV_ss_stage_no, static_cast<s8>(stage));
        mem_fill(SS_SPARKLE_VRAM - 2, 0x5A, 260);
        ss_wr(SV_ss_sparkle_stop, 9);
        ss_wr(SV_ss_sparkle_spin, 77);
        const u32 d = ss_obj_create(ss_run_list(1), SS_ADDR_Ss_ObjSparkleSpawnerInit);
        ss_wr(SV_ss_tick_kind, 0);
        Ss_ObjSparkleSpawnerInit(d);
        for (u32 i = 0; i < 128; i++)
            ASSERT_EQ(mem_r16(SS_SPARKLE_VRAM + 2 * i), gi::sparkle_colour(stage, i % 16)) << i;
        EXPECT_EQ(mem_r16(SS_SPARKLE_VRAM - 2), 0x5A5A);
        EXPECT_EQ(mem_r16(SS_SPARKLE_VRAM + 256), 0x5A5A);
        EXPECT_EQ(ss_rd(SV_ss_sparkle_speed), 0x0100);
        EXPECT_EQ(ss_rd(SV_ss_sparkle_interval), 3u);
        EXPECT_EQ(ss_rd(SV_ss_sparkle_stop), 0u);
        EXPECT_EQ(ss_rd(SV_ss_sparkle_spin), 0);
        EXPECT_EQ(mem_r16(d + SS_SPAWNER_COUNTDOWN), 3);
        EXPECT_EQ(routine_of(d), SS_ADDR_Ss_ObjSparkleSpawner);
        ss_Obj_Delete(d);
    }
}

// The spawner: the spin gains 127 every tick (254 a frame); trail headings step 1/16 turn from
// 0; a stop word deletes it on its next tick; a set-up address of neither kind sets nothing up.
TEST_F(SsGoalSeq, SpawnerSpinHeadingsAndStop) {
    ss_wr(SV_ss_goal_data, PLAYER);
    const u32 d = ss_obj_create(ss_run_list(1), SS_ADDR_Ss_ObjSparkleSpawnerInit);
    run_to(0);
    std::vector<u16> headings;
    std::vector<u32> seen; // none is deleted within these ticks, so no record comes back
    for (int t = 1; t <= 99; t++) {
        tick(t);
        for (u32 s : list_records(3))
            if (routine_of(s) == SS_ADDR_Ss_TrailSparkle &&
                std::find(seen.begin(), seen.end(), s) == seen.end()) {
                headings.push_back(mem_r16(s + SS_TSPARKLE_HEADING));
                seen.push_back(s);
            }
    }
    EXPECT_EQ(ss_rd(SV_ss_sparkle_spin), static_cast<u16>(99 * 127));
    EXPECT_GE(headings.size(), 16u);
    for (size_t i = 0; i < headings.size(); i++)
        EXPECT_EQ(headings[i], static_cast<u16>(0x1000 * i)) << i;
    // An unknown set-up address: a record is taken, nothing set up, traced with "ss-trace".
    mem_w32(ss_at(ST_ss_sparkle_setups, 1), 0x0604F810u);
    ss_trace = 1;
    const size_t before = s_calls.size();
    run_to(110);
    const size_t screen =
        std::count_if(s_calls.begin() + static_cast<long>(before), s_calls.end(),
                      [](const call &c) { return c.addr == SS_ADDR_Ss_ScreenSparkleInit; });
    EXPECT_EQ(screen, 0u);
    ss_trace = 0;
    ss_wr(SV_ss_sparkle_stop, 1);
    tick(111);
    EXPECT_EQ(routine_of(d), SS_OBJ_DELETED);
}

// Placements from the fixed random sequence: the screen sparkle's point (X first), the trail
// sparkle's back distance and course place, the goal sparkle's offsets.
TEST_F(SsGoalSeq, RandomPlacements) {
    rand_ref rr;
    // A goal on node 1, 100.0 in, 30.0 above the course line.
    const u32 g = 0x06091010u;
    mem_fill(g - 16, 0, 96);
    ci::put_place(g, 1, 100 * U);
    ASSERT_TRUE(ss_CoursePosition(g));
    ci::put_position(g, ss_rd(SV_ss_course_x), ss_rd(SV_ss_course_y) - 30 * U,
                     ss_rd(SV_ss_course_z));
    mem_w16(g + SS_OD_ANGLE_Y, 0x1234);
    ss_wr(SV_ss_goal_data, g);
    ss_wr(SV_ss_tick_kind, 0);
    const u32 scr = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_ScreenSparkleInit);
    Ss_ScreenSparkleInit(scr);
    const u32 rx = rr.next(), ry = rr.next();
    EXPECT_EQ(mem_r32(scr + SS_OD_X), rx * 320);
    EXPECT_EQ(mem_r32(scr + SS_OD_Y), ry * 224);
    EXPECT_EQ(mem_r16(scr + SS_OD_ANGLE_X), 0x0100);
    EXPECT_EQ(routine_of(scr), SS_ADDR_Ss_ScreenSparkle);
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const u32 t = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_TrailSparkleInit);
        Ss_TrailSparkleInit(t);
        const u32 back = rr.next() << 8;
        EXPECT_EQ(mem_r32(t + SS_TSPARKLE_BACK), back);
        EXPECT_EQ(mem_r16(t + SS_OD_ANGLE_Y), 0x1234);
        EXPECT_EQ(mem_rs16(t + SS_TSPARKLE_LIFE), 0x4000);
        EXPECT_EQ(routine_of(t), SS_ADDR_Ss_TrailSparkle);
        // Its place: back distance from 128.0 ahead of the goal, at the goal's height, which
        // lies above the course line here.
        const u32 ref = 0x06091110u;
        mem_fill(ref - 16, 0, 96);
        ci::put_place(ref, 1, static_cast<s32>(100 * U - back + 128 * U));
        ss_CoursePosition(ref);
        EXPECT_EQ(mem_r8(t + SS_OD_NODE), mem_r8(ref + SS_OD_NODE));
        EXPECT_EQ(mem_r32(t + SS_OD_DIST), mem_r32(ref + SS_OD_DIST));
        EXPECT_EQ(mem_rs32(t + SS_OD_X), ss_rd(SV_ss_course_x));
        EXPECT_EQ(mem_rs32(t + SS_OD_Y), mem_rs32(g + SS_OD_Y));
        EXPECT_EQ(mem_rs32(t + SS_OD_Z), ss_rd(SV_ss_course_z));
        // The set-up's animation step moves on to the second pair at once.
        EXPECT_EQ(mem_rs16(t + SS_OD_FRAME), 1);
    }
    // With the goal below the course line the sparkle keeps to the line.
    ci::put_position(g, 0, mem_rs32(g + SS_OD_Y) + 60 * U, 0);
    const u32 low = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_TrailSparkleInit);
    Ss_TrailSparkleInit(low);
    rr.next();
    const u32 ref = 0x06091110u;
    mem_fill(ref - 16, 0, 96);
    ci::put_place(ref, mem_r8(low + SS_OD_NODE), mem_rs32(low + SS_OD_DIST));
    ss_CoursePosition(ref);
    EXPECT_EQ(mem_rs32(low + SS_OD_Y), ss_rd(SV_ss_course_y));
    // Goal sparkles: X, Y, Z offsets of [0, 42.0) in that order.
    const u32 gs = ss_obj_create(ss_run_list(7), SS_ADDR_Ss_GoalSparkleInit);
    Ss_GoalSparkleInit(gs);
    for (u32 k = 0; k < 3; k++)
        EXPECT_EQ(mem_r32(gs + SS_OD_X + 4 * k), mem_r32(g + SS_OD_X + 4 * k) + rr.next() * 42)
            << k;
    EXPECT_EQ(routine_of(gs), SS_ADDR_Ss_GoalSparkle);
}

// Lifetimes: a trail sparkle lives 64 logic ticks at speed 0x100 (a lifetime of exactly one step
// goes to 0, then the sparkle goes); screen and goal sparkles show frames 0 to 10.
TEST_F(SsGoalSeq, SparkleLifetimes) {
    ss_wr(SV_ss_goal_data, PLAYER);
    ss_wr(SV_ss_sparkle_speed, 0x0100);
    const u32 t = ss_obj_create(ss_run_list(3), SS_ADDR_Ss_TrailSparkleInit);
    const u32 s = ss_obj_create(ss_run_list(3), SS_ADDR_Ss_ScreenSparkleInit);
    const u32 g = ss_obj_create(ss_run_list(3), SS_ADDR_Ss_GoalSparkleInit);
    tick(0);
    std::vector<s16> life;
    int gone_t = -1, gone_s = -1, gone_g = -1;
    for (int k = 1; k <= 140; k++) {
        tick(k);
        if (k & 1) continue;
        if (gone_t < 0 && routine_of(t) == SS_OBJ_DELETED) gone_t = k / 2;
        if (gone_s < 0 && routine_of(s) == SS_OBJ_DELETED) gone_s = k / 2;
        if (gone_g < 0 && routine_of(g) == SS_OBJ_DELETED) gone_g = k / 2;
        if (gone_t < 0) life.push_back(mem_rs16(t + SS_TSPARKLE_LIFE));
    }
    EXPECT_EQ(gone_t, 65);
    ASSERT_EQ(life.size(), 64u);
    EXPECT_EQ(life[0], 0x3F00);
    EXPECT_EQ(life[63], 0);
    // Set up in a logic tick, they are drawn with frames 0 to 11 and go on the logic tick that
    // reads 11.
    EXPECT_EQ(gone_s, 12);
    EXPECT_EQ(gone_g, 12);
    std::vector<int> frames;
    for (const draw &d : s_draws)
        if (d.kind == 8) frames.push_back(d.tick);
    EXPECT_EQ(frames, range(1, 23, 2));
}

// ---- An empty pool ----------------------------------------------------------------------------

// The goal set up in the scratch record never runs and the sequence still ends at 720; so does
// a sign that lands there.
TEST_F(SsGoalSeq, EmptyPoolLosesTheGoalNotTheSequence) {
    for (int prize : {0, 1}) {
        SCOPED_TRACE(prize);
        SetUp();
        outcome(prize, true);
        start_script(true);
        run_to(0);
        std::vector<u32> filler;
        auto fill = [&] {
            int ok = 1;
            while (ok) {
                const u32 r = ss_Obj_Alloc(ss_run_list(7), &ok);
                if (ok) filler.push_back(r + SS_OBJ_DATA);
            }
        };
        auto drain = [&] {
            for (u32 f : filler) ss_obj_free(f);
            filler.clear();
        };
        fill();
        tick(1);
        drain();
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_EvSpawnGoal), std::vector<int>{1});
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjGoalInit), std::vector<int>{});
        EXPECT_EQ(ss_rd(SV_ss_goal_data), 0u);
        run_to(214);
        fill();
        tick(215);
        drain();
        run_to(730);
        EXPECT_EQ(ticks_of(SS_ADDR_Ss_ObjSignInit), std::vector<int>{});
        EXPECT_EQ(ticks_of(ADDR_FINISH), std::vector<int>{720});
        EXPECT_EQ(ss_rd(SV_ss_stage_phase), SS_PH_OVER);
        EXPECT_EQ(draw_ticks(0, ST_ss_goal_model.addr), std::vector<int>{});
    }
}

// The goal lost to an empty pool leaves ss_goal_data as the image had it (0): the trail
// sparkles, which circle the goal, have nothing to follow. They are left out with one warning,
// read nothing through the missing goal and write nothing; the screen sparkles go on.
TEST_F(SsGoalSeq, WithoutAGoalTheTrailSparklesAreLeftOut) {
    outcome(0, true);
    start_script(true);
    run_to(0);
    std::vector<u32> filler;
    int ok = 1;
    while (ok) {
        const u32 r = ss_Obj_Alloc(ss_run_list(7), &ok);
        if (ok) filler.push_back(r + SS_OBJ_DATA);
    }
    tick(1);
    for (u32 f : filler) ss_obj_free(f);
    ASSERT_EQ(ss_rd(SV_ss_goal_data), 0u);
    // Low memory, where a goal at 0 would be read, holds a course place of its own.
    ci::put_place(0, 3, 50 * U);
    std::vector<u8> low(0x100);
    mem_read(low.data(), 0, 0x100);
    const std::string said = test_stderr_of([&] { run_to(200); });
    EXPECT_EQ(said, "warning: special stage: the goal was never set up (the object pool was "
                    "full); its trail sparkles are left out\n");
    EXPECT_FALSE(ticks_of(SS_ADDR_Ss_TrailSparkleInit).empty());
    EXPECT_EQ(draw_ticks(11, ST_ss_sparkle_sprite.addr), std::vector<int>{}) << "billboards";
    EXPECT_FALSE(draw_ticks(8, ST_ss_sparkle_sprite.addr).empty()) << "screen sprites";
    for (u32 d : list_records(3)) EXPECT_NE(routine_of(d), SS_ADDR_Ss_TrailSparkle);
    std::vector<u8> now(0x100);
    mem_read(now.data(), 0, 0x100);
    EXPECT_EQ(now, low);
}

} // namespace
