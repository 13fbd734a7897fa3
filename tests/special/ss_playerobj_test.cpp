// The stage's player object and its shadow, and the partner runner: what the creations leave,
// the model set chosen from the animation, the shadow's place and angles, the partner's start,
// descent, bob, release and departure, its trace lines, and a run of both through the run lists
// in which the partner carries the player for 180 frames and lets it go.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_partner.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_figure_image.h"
#include "tests/special/ss_player_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace ci = ss_course_image;
namespace fi = ss_figure_image;

// The two figure records are separate: FIG belongs to the player, PFIG to the partner.
constexpr u32 FIG = ST_ss_player_figure.addr;
constexpr u32 PFIG = ST_ss_partner_figure.addr;
// One unit in 16.16 fixed point. 192 * U is 192.0, and dividing a word read back by 65536.0 gives
// units again.
constexpr s32 U = 0x10000;

u32 g_draws;
// Ignores what is drawn. The tests ask only whether, or how many times, the draw hook was reached.
void count_draw(u32, u32, u32, u32) {
    g_draws++;
}

class SsPlayerObj : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ci::install();
        ss_player_image::put_tables();
        fi::install();
        std::vector<s8> straights(60, 1);
        // The course is sixty entries of the same value, so the tests can move along it without a
        // change of piece kind.
        ci::chain(straights, {0, 0, 0, 0});
        ss_Mtx_Init();
        ss_Mtx_PushUnit();
        ss_Obj_InitPool();
        ss_dispatch_init();
        ss_figure_reset_for_test();
        ss_trace = 0;
        g_draws = 0;
        ss_draw_hook = count_draw;
    }
    // The trace flag and the hook are globals that outlive a test, so both are put back here for
    // whatever runs next.
    void TearDown() override {
        ss_trace = 0;
        ss_draw_hook = nullptr;
    }
};

// The first word of a list head is the address of its first record, and the data starts
// SS_OBJ_DATA bytes into that. The list must hold a record: the word of an empty list is an end
// marker, not an address.
u32 first_data(u32 list) {
    return mem_r32(ss_run_list(list)) + SS_OBJ_DATA;
}
// Steps back from the data to the start of its record. For an object that has been deleted but not
// yet freed this reads SS_OBJ_DELETED.
u32 routine_of(u32 data) {
    return mem_r32(data - SS_OBJ_DATA + SS_OBJ_ROUTINE);
}

// --- The player -------------------------------------------------------------------------------

TEST_F(SsPlayerObj, CreationLeavesThePlayerAtItsStartWithItsShadowToCome) {
    // With the figure and the rail full of 0xAA, a field found to be zero afterwards must have
    // been written by the creation, not left over from the reset.
    mem_fill(FIG, 0xAA, 128);
    mem_fill(ST_ss_player_rail.addr, 0xAA, 64);
    ss_wr(SV_ss_rand_state, 0x12345678u);
    ss_player_create();
    const u32 p = ss_rd(SV_ss_player_data);
    EXPECT_EQ(p, first_data(1));
    EXPECT_EQ(routine_of(p), SS_ADDR_Ss_ObjPlayer);
    EXPECT_EQ(routine_of(first_data(2)), SS_ADDR_Ss_ShadowInit);
    // Offsets are in bytes, and width is 1, 2 or 4 and picks the read that is compared with value.
    struct field {
        u32 off, width, value;
    };
    const field data_fields[] = {
        {6, 1, 0},           {8, 4, FIG},     {12, 4, ST_ss_player_motion.addr},
        {16, 4, 0x0604897C}, {24, 2, 0xC000}, {28, 2, 0x1801},
        {44, 4, 0x10000},    {48, 4, 0},      {52, 4, 0},
        {56, 4, 0x00500000}};
    for (const field &f : data_fields) {
        const u32 v = f.width == 1   ? mem_r8(p + f.off)
                      : f.width == 2 ? mem_r16(p + f.off)
                                     : mem_r32(p + f.off);
        EXPECT_EQ(v, f.value) << "data +" << f.off;
    }
    const field fig_fields[] = {{0, 1, 0},  {1, 1, 0x30}, {5, 1, 0},       {9, 1, 0},
                                {22, 2, 4}, {24, 2, 0},   {28, 2, 0xFFFF}, {32, 1, 0},
                                {33, 1, 0}, {34, 1, 0},   {38, 2, 1},      {60, 4, 0}};
    for (const field &f : fig_fields) {
        // The narrow reads are unsigned, so the halfword at +28 compares as 0xFFFF. A signed read
        // would give 0xFFFFFFFF and miss.
        const u32 v = f.width == 1   ? mem_r8(FIG + f.off)
                      : f.width == 2 ? mem_r16(FIG + f.off)
                                     : mem_r32(FIG + f.off);
        EXPECT_EQ(v, f.value) << "figure +" << f.off;
    }
    EXPECT_EQ(mem_r32(ST_ss_player_motion.addr + SS_PM_RAIL), ST_ss_player_rail.addr);
    for (u32 i = 0; i < 64; i++) ASSERT_EQ(mem_r8(ST_ss_player_rail.addr + i), 0) << i;
    // The morph toward set 0 with length 2: half way from the empty buffer.
    const u32 m0 = mem_r32(fi::k_lists[0]);
    // The first of two steps from 0 toward v lands on v / 2. The shift is done on the signed
    // value, so a negative coordinate keeps its sign.
    EXPECT_EQ(mem_rs32(ST_ss_morph_verts.addr), mem_rs32(mem_r32(m0)) >> 1);
    EXPECT_EQ(mem_r32(ST_ss_morph_current.addr), ss_at(ST_ss_morph_models, 0));
    // The first run of the shadow takes the model and the player, then draws from the next.
    ss_Obj_RunList(ss_run_list(2));
    // Creation alone leaves the shadow on its init routine, so these fields are looked at only
    // after list 2 has been run once.
    const u32 s = first_data(2);
    EXPECT_EQ(routine_of(s), SS_ADDR_Ss_ShadowDraw);
    EXPECT_EQ(mem_r32(s + SS_SHADOW_MODEL), ST_ss_shadow_model.addr);
    EXPECT_EQ(mem_r32(s + SS_SHADOW_PLAYER), p);
    EXPECT_EQ(mem_r32(s + SS_SHADOW_SCALE), 0x10000u);
    u32 points = 0, small = 0;
    ss_shadow_points(s, &points, &small);
    EXPECT_EQ(points, 0x060760ACu);
    EXPECT_EQ(small, ST_ss_shadow_small.addr);
}

TEST_F(SsPlayerObj, TheModelSetFollowsTheRequestedAnimation) {
    struct set_case {
        s16 requested, playing;
        s32 counter_before;
        u8 set;
        s32 counter_after; // after a logic tick (the draw tick counts)
    };
    // The requested animation picks the set, not the one playing: request 5 with 6 still playing
    // gives set 0. Request 6 gives set 1, 0x10 set 2, and 0x11 and 0x12 set 3, while 0x13 falls
    // back to 0. The counter starts at 9 so that a reset shows, and only request 6 with another
    // animation playing clears it.
    const set_case cases[] = {{4, 4, 9, 0, 9},    {6, 6, 9, 1, 9},    {6, 5, 9, 1, 0},
                              {0x10, 0, 9, 2, 9}, {0x11, 0, 9, 3, 9}, {0x12, 0, 9, 3, 9},
                              {0x13, 0, 9, 0, 9}, {5, 6, 9, 0, 9},    {0, 0, 9, 0, 9}};
    ss_player_create();
    // The player is still being carried here and takes its place from the partner, so the partner
    // is spawned before the player's routine is called directly.
    Ss_SpawnPartner();
    const u32 p = ss_rd(SV_ss_player_data);
    for (const set_case &c : cases) {
        mem_w16(FIG + SS_FIG_ANIM_REQ, static_cast<u16>(c.requested));
        mem_w16(FIG + SS_FIG_ANIM_CUR, static_cast<u16>(c.playing));
        mem_w32(FIG + SS_FIG_ONE_PIECE, static_cast<u32>(c.counter_before));
        ss_wr(SV_ss_tick_kind, 0);
        Ss_ObjPlayer(p);
        // The applied bit is part of the expected value: by the time the routine returns, the
        // chosen set must have been put in place as well as noted.
        EXPECT_EQ(mem_r8(FIG + SS_FIG_POSE_KIND), c.set | SS_POSE_KIND_APPLIED) << c.requested;
        EXPECT_EQ(mem_rs32(FIG + SS_FIG_ONE_PIECE), c.counter_after)
            << c.requested << " " << c.playing;
    }
    // Animation 6 running on: the draw ticks count on.
    mem_w16(FIG + SS_FIG_ANIM_REQ, 6);
    mem_w16(FIG + SS_FIG_ANIM_CUR, 6);
    mem_w32(FIG + SS_FIG_ONE_PIECE, 0);
    // Each frame is a logic tick and then a draw tick. Only the second adds to the counter, so
    // three frames give 3, where counting both would give 6.
    for (int frame = 0; frame < 3; frame++) {
        ss_wr(SV_ss_tick_kind, 0);
        Ss_ObjPlayer(p);
        ss_wr(SV_ss_tick_kind, 1);
        Ss_ObjPlayer(p);
    }
    EXPECT_EQ(mem_rs32(FIG + SS_FIG_ONE_PIECE), 3);
}

TEST_F(SsPlayerObj, TheShadowLiesUnderThePlayerOnTheCourseFloor) {
    struct shadow_case {
        s16 ax, ay;
        double back; // units back along the heading
    };
    // The offset is 21.0 times the sine of the player's X angle, with 65536 to the full turn.
    // 0x4000 is a quarter turn and gives 21.0, 0xC000 gives -21.0, which puts the shadow ahead,
    // and 0x0800 is pi / 16 and gives about 4.1.
    const shadow_case cases[] = {{0, static_cast<s16>(0xC000), 0.0},
                                 {0x4000, static_cast<s16>(0xC000), 21.0},
                                 {0x4000, 0x2000, 21.0},
                                 {static_cast<s16>(0xC000), 0x1000, -21.0},
                                 {0x0800, 0x0400, 21.0 * std::sin(3.14159265358979 / 16)}};
    ss_player_create();
    const u32 p = ss_rd(SV_ss_player_data);
    // This run stores the model and the player in the shadow's data, which the direct calls of
    // Ss_ShadowDraw below rely on.
    ss_Obj_RunList(ss_run_list(2));
    const u32 s = first_data(2);
    for (const shadow_case &c : cases) {
        ci::put_place(p, 2, 20 * U);
        ss_CoursePosition(p);
        // The player is set 3.0 and 5.0 off the course position, so a shadow placed on the course
        // line instead of under the player would fail.
        mem_w32(p + SS_PD_X, static_cast<u32>(ss_rd(SV_ss_course_x) + 3 * U));
        mem_w32(p + SS_PD_Z, static_cast<u32>(ss_rd(SV_ss_course_z) + 5 * U));
        mem_w16(p + SS_PD_ANGLE_X, static_cast<u16>(c.ax));
        mem_w16(p + SS_PD_ANGLE_Y, static_cast<u16>(c.ay));
        // A roll the shadow must not copy, since its own comes from the course floor.
        mem_w16(p + SS_PD_ANGLE_Z, 0x1234);
        // The depth is compared after the draw to show that each matrix pushed for the shadow was
        // popped again.
        const s32 depth = ss_rd(SV_ss_mtx_depth);
        // A logic tick changes nothing.
        ss_wr(SV_ss_tick_kind, 0);
        g_draws = 0;
        // A marker value: if the logic tick placed the shadow, this word would change.
        mem_w32(s + SS_OD_X, 0x7777);
        Ss_ShadowDraw(s);
        EXPECT_EQ(mem_r32(s + SS_OD_X), 0x7777u);
        EXPECT_EQ(g_draws, 0u);
        ss_wr(SV_ss_tick_kind, 1);
        Ss_ShadowDraw(s);
        EXPECT_EQ(g_draws, 1u);
        EXPECT_EQ(ss_rd(SV_ss_mtx_depth), depth);
        // The cast makes the angle run from 0 up to a full turn. For 0xC000 the sine is -1 and the
        // cosine 0, so 21.0 back along the heading means X grows by 21.0 and Z stays.
        const double a = 2 * 3.14159265358979 * static_cast<u16>(c.ay) / 65536.0;
        const double px = mem_rs32(p + SS_PD_X) / 65536.0, pz = mem_rs32(p + SS_PD_Z) / 65536.0;
        EXPECT_NEAR(mem_rs32(s + SS_OD_X) / 65536.0, px - c.back * std::sin(a), 0.01)
            << c.ax << " " << c.ay;
        EXPECT_NEAR(mem_rs32(s + SS_OD_Z) / 65536.0, pz - c.back * std::cos(a), 0.01)
            << c.ax << " " << c.ay;
        // The angles and height are the course's under the shadow, not the player's.
        EXPECT_EQ(mem_rs32(s + SS_OD_Y), ss_rd(SV_ss_floor_y));
        EXPECT_EQ(mem_rs16(s + SS_OD_ANGLE_X), ss_rd(SV_ss_course_pitch));
        EXPECT_EQ(mem_rs16(s + SS_OD_ANGLE_Y), ss_rd(SV_ss_course_heading));
        EXPECT_EQ(mem_rs16(s + SS_OD_ANGLE_Z), ss_rd(SV_ss_floor_roll));
        // Guards the check of the heading above: were the player's angle equal to the course's, a
        // shadow that copied the player would pass too.
        EXPECT_NE(mem_rs16(s + SS_OD_ANGLE_Y), c.ay);
        EXPECT_EQ(mem_r8(s + SS_OD_NODE), 2u);
    }
}

// --- The partner ------------------------------------------------------------------------------

TEST_F(SsPlayerObj, ThePartnerStartsByStageAndKind) {
    struct start_case {
        u8 partner, stage;
        u8 kind;
        s32 dist, y;
        u32 routine;
    };
    // Stage 0 starts the partner at distance 1.0 and height 0, the other stages here at 192.0 and
    // -448.0. Negative Y is up, so those partners have a descent to make. Partner 5 shows that
    // Drummlet is not tied to the value 1.
    const start_case cases[] = {{0, 0, 1, 1 * U, 0, SS_ADDR_Ss_ObjPartnerWexly},
                                {0, 1, 1, 192 * U, -448 * U, SS_ADDR_Ss_ObjPartnerWexly},
                                {1, 6, 2, 192 * U, -448 * U, SS_ADDR_Ss_ObjPartnerDrummlet},
                                {5, 3, 2, 192 * U, -448 * U, SS_ADDR_Ss_ObjPartnerDrummlet}};
    for (const start_case &c : cases) {
        // Emptying the pool makes the new partner the first record of list 1, which first_data(1)
        // depends on.
        ss_Obj_InitPool();
        mem_fill(PFIG, 0x55, 128);
        ss_wr(SV_ss_partner, c.partner);
        ss_wr(SV_ss_stage_no, static_cast<s8>(c.stage));
        Ss_SpawnPartner();
        const u32 d = first_data(1);
        EXPECT_EQ(ss_rd(SV_ss_partner_data), d);
        EXPECT_EQ(routine_of(d), c.routine);
        EXPECT_EQ(mem_r8(d + SS_FD_KIND), c.kind);
        EXPECT_EQ(mem_rs32(d + SS_OD_DIST), c.dist) << int(c.stage);
        EXPECT_EQ(mem_rs32(d + SS_OD_Y), c.y) << int(c.stage);
        EXPECT_EQ(mem_r8(d + SS_OD_NODE), 0u);
        EXPECT_EQ(mem_r32(d + SS_PTD_FORWARD), 0x60000u);
        EXPECT_EQ(mem_r32(d + SS_PTD_VERT), 0x9C40u);
        EXPECT_EQ(mem_r16(d + SS_OD_ANGLE_Y), 0xC000u);
        EXPECT_EQ(mem_r16(d + SS_FD_GOURAUD), 0x18EBu);
        EXPECT_EQ(mem_r32(d + SS_FD_FIGURE), PFIG);
        EXPECT_EQ(mem_r32(d + SS_FD_POSE), ST_ss_partner_pose.addr);
        // The countdown is in runs, not frames. List 1 runs twice a frame, so 360 runs last 180
        // frames.
        EXPECT_EQ(mem_rs16(PFIG + SS_PTF_COUNTDOWN), 360);
        EXPECT_EQ(mem_r8(PFIG + SS_FIG_FLAGS), 0x30u);
        EXPECT_EQ(mem_rs16(PFIG + SS_FIG_ANIM_QUEUE), -1);
        EXPECT_EQ(mem_r8(PFIG + SS_FIG_STATE), 0u);
        EXPECT_EQ(mem_r32(ST_ss_partner_motion.addr), 0u) << "the motion record is cleared";
    }
}

TEST_F(SsPlayerObj, SpawningIsTracedOnlyWithTheTraceOption) {
    ss_wr(SV_ss_partner, 1);
    std::string log = test_stderr_of([] { Ss_SpawnPartner(); });
    EXPECT_EQ(log, "");
    ss_trace = 1;
    log = test_stderr_of([] { Ss_SpawnPartner(); });
    char want[64];
    // The expected line is built after the second spawn, because that spawn takes a new record and
    // so prints a different address from the first.
    std::snprintf(want, sizeof want, "special stage: partner Drummlet at %08X\n",
                  ss_rd(SV_ss_partner_data));
    EXPECT_EQ(log, want);
}

TEST_F(SsPlayerObj, WexlyBobsAndDrummletSinksEvenly) {
    for (u8 partner = 0; partner < 2; partner++) {
        ss_Obj_InitPool();
        ss_player_create();
        ss_wr(SV_ss_partner, partner);
        // A stage other than 0 is needed for the start at 192.0, from which the distance below is
        // measured.
        ss_wr(SV_ss_stage_no, 1);
        Ss_SpawnPartner();
        const u32 d = ss_rd(SV_ss_partner_data);
        s32 y = mem_rs32(d + SS_OD_Y);
        u16 phase = 0;
        for (int run = 0; run < 40; run++) {
            // Logic and draw ticks alternate, but the partner moves in both, so the expected
            // height changes on every run.
            ss_wr(SV_ss_tick_kind, static_cast<u8>(run & 1));
            ss_call(routine_of(d), d);
            // Adding to Y sinks the partner: 0x9C40 is about 0.61 a run.
            y += 0x9C40;
            if (partner == 0) {
                // The phase moves on before the sine is read, so the first run uses 1024 and not
                // 0. With 65536 to the turn, one bob takes 64 runs.
                phase = static_cast<u16>(phase + 1024);
                y += 8 * ss_Math_SinTable(phase);
            }
            ASSERT_EQ(mem_rs32(d + SS_OD_Y), y) << "partner " << int(partner) << " run " << run;
        }
        // 6.0 along the course a run, carried on across node ends; X and Z come from it.
        EXPECT_EQ(ss_CourseDistance(0, 192 * U, mem_r8(d + SS_OD_NODE), mem_r32(d + SS_OD_DIST)),
                  40 * 6 * 256);
        // Looks the partner's place up again, so that the course globals compared below belong to
        // the partner's final node and distance.
        ss_CoursePosition(d);
        EXPECT_EQ(mem_rs32(d + SS_OD_X), ss_rd(SV_ss_course_x));
        EXPECT_EQ(mem_rs32(d + SS_OD_Z), ss_rd(SV_ss_course_z));
        // The partner is turned a quarter back from the course heading. The cast wraps the result:
        // heading 0 gives 0xC000, the angle it is spawned with.
        EXPECT_EQ(mem_r16(d + SS_OD_ANGLE_Y),
                  static_cast<u16>(ss_rd(SV_ss_course_heading) - 0x4000));
        EXPECT_EQ(g_draws > 0, true) << "drawn in the draw ticks";
    }
}

TEST_F(SsPlayerObj, ThePartnerRisesAwayWhileNearAndLeavesBeyondReach) {
    ss_player_create();
    const u32 p = ss_rd(SV_ss_player_data);
    ss_wr(SV_ss_partner, 1);
    Ss_SpawnPartner();
    const u32 d = ss_rd(SV_ss_partner_data);
    // State 1 is what the release leaves, so setting it by hand skips the 360 runs of carrying.
    mem_w8(PFIG + SS_FIG_STATE, 1);
    // Near the player (within 1536.0) it keeps rising in state 1.
    for (int run = 0; run < 100; run++) {
        // Moving the player onto the partner before every run keeps the distance near zero,
        // however far the partner has flown.
        mem_w32(p + SS_PD_X, mem_r32(d + SS_OD_X));
        mem_w32(p + SS_PD_Y, mem_r32(d + SS_OD_Y));
        mem_w32(p + SS_PD_Z, mem_r32(d + SS_OD_Z));
        const s32 y = mem_rs32(d + SS_OD_Y);
        ss_call(routine_of(d), d);
        ASSERT_EQ(mem_r8(PFIG + SS_FIG_STATE), 1u) << run;
        ASSERT_EQ(mem_rs32(d + SS_OD_Y), y - 0x9C40) << run;
    }
    // Beyond it: state 2 and deleted in the same run, the partner's address kept.
    mem_w32(p + SS_PD_X, mem_r32(d + SS_OD_X) + 1537 * U);
    ss_call(routine_of(d), d);
    EXPECT_EQ(mem_r8(PFIG + SS_FIG_STATE), 2u);
    // The record is only marked at this point, so its routine word can still be read through d.
    EXPECT_EQ(routine_of(d), SS_OBJ_DELETED);
    EXPECT_EQ(ss_rd(SV_ss_partner_data), d);
}

TEST_F(SsPlayerObj, AStrayStateIsTracedAndTheRunGoesOn) {
    ss_player_create();
    ss_wr(SV_ss_partner, 0);
    Ss_SpawnPartner();
    const u32 d = ss_rd(SV_ss_partner_data);
    mem_w8(PFIG + SS_FIG_STATE, 3);
    mem_w16(ss_at(ST_ss_partner_states_wexly, 3), 0x0010);
    // A draw tick, so that the hook can show that the rest of the routine still ran after the
    // state was found to have no routine.
    ss_wr(SV_ss_tick_kind, 1);
    std::string log = test_stderr_of([&] { ss_call(routine_of(d), d); });
    EXPECT_EQ(log, "");
    EXPECT_GT(g_draws, 0u) << "still placed and drawn";
    ss_trace = 1;
    log = test_stderr_of([&] { ss_call(routine_of(d), d); });
    EXPECT_EQ(log, "special stage: partner state 3: no routine at 0604E968\n");
    // The bad state is neither corrected nor does it delete the partner, so with tracing on the
    // next run would report it again.
    EXPECT_EQ(mem_r8(PFIG + SS_FIG_STATE), 3u);
    EXPECT_EQ(routine_of(d), SS_ADDR_Ss_ObjPartnerWexly);
}

// The stage's logic and draw ticks of run lists 1 and 2 for frames, noting the player's state and
// held bits after each frame.
struct frame_note {
    s32 state;
    u32 held;
    s32 partner_state;
};
std::vector<frame_note> run_frames(int frames) {
    std::vector<frame_note> out;
    for (int f = 0; f < frames; f++) {
        // Tick 0 is logic and tick 1 draw. List 1 holds the player and the partner and goes first,
        // so the shadow in list 2 sees where the player ended up in the same tick. The note is
        // taken after the draw tick.
        for (u8 tick = 0; tick < 2; tick++) {
            ss_wr(SV_ss_tick_kind, tick);
            ss_Obj_RunList(ss_run_list(1));
            ss_Obj_RunList(ss_run_list(2));
        }
        out.push_back({mem_rs8(FIG + SS_FIG_STATE), mem_r8(FIG + SS_FIG_FLAGS) & 0x30u,
                       mem_rs8(PFIG + SS_FIG_STATE)});
    }
    return out;
}

TEST_F(SsPlayerObj, ThePartnerCarriesThePlayerFor180FramesAndLetsItGo) {
    for (u8 partner = 0; partner < 2; partner++) {
        ss_Obj_InitPool();
        ss_wr(SV_ss_partner, partner);
        ss_wr(SV_ss_stage_no, 2);
        // The player is created first and so runs before the partner in list 1. When the partner
        // lets go, the player has already had its run of that tick and can react only in the next
        // frame.
        ss_player_create();
        Ss_SpawnPartner();
        const u32 p = ss_rd(SV_ss_player_data), d = ss_rd(SV_ss_partner_data);
        const std::vector<frame_note> notes = run_frames(182);
        // notes[f] is frame f + 1, so this covers frames 1 to 179. Frame 180 is left out because
        // the 360th run, its draw tick, ends the countdown.
        for (int f = 0; f < 179; f++) {
            ASSERT_EQ(notes[static_cast<size_t>(f)].held, 0x30u) << "frame " << f + 1;
            ASSERT_EQ(notes[static_cast<size_t>(f)].state, 0) << "frame " << f + 1;
        }
        EXPECT_EQ(notes[179].held, 0u) << "released in the draw tick of frame 180";
        EXPECT_EQ(notes[179].partner_state, 1);
        EXPECT_EQ(notes[180].state, 4) << "the player drops in the frame after";
        // While carried the player took the partner's place.
        EXPECT_EQ(mem_rs32(d + SS_OD_DIST) - mem_rs32(p + SS_OD_DIST) <= 12 * U, true);
    }
}

} // namespace
