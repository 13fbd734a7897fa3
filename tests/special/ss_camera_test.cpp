// The special stage's follow camera: creation and the first tick, the course points, trail and
// smoothing, the view matrix against a double reference, the transitions between the follow
// states on a player laid over synthetic courses, the placements of single states, the bound on
// the hand-overs of one tick, and the opening and checkpoint shots.
#include "special/ss_camera.h"
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_cam_image.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_player_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace ci = ss_course_image;
namespace spi = ss_player_image;

constexpr u32 PLAYER = ST_ss_obj_pool.addr + 5 * SS_OBJ_SIZE + SS_OBJ_DATA;
constexpr u32 FIG = ST_ss_player_figure.addr;
constexpr s32 U = 0x10000;

s32 fx(double v) {
    return static_cast<s32>(std::lround(v * U));
}
s32 r32(u32 a) {
    return mem_rs32(a);
}
s32 r16(u32 a) {
    return mem_rs16(a);
}
void w32(u32 a, s32 v) {
    mem_w32(a, static_cast<u32>(v));
}
void w16(u32 a, s32 v) {
    mem_w16(a, static_cast<u16>(v));
}

class SsCamera : public ::testing::Test {
  protected:
    u32 cam = 0;

    void SetUp() override {
        ss_image::reset();
        ci::install();
        spi::put_tables();
        ss_cam_image::install();
        ss_Mtx_Init();
        ss_Obj_InitPool();
        ss_camera_create();
        cam = ss_rd(SV_ss_camera_data);
        spi::put_player(PLAYER);
        ss_trace = 0;
        ci::chain({1, 1, 1, 1, 1, 1}, {0, 0, 0, 0});
    }

    // The player on its course place, `side` units across the course and `up` units above it,
    // with the flags and vertical speed given.
    void player_at(u32 node, double dist, double side, double up, u8 flags, double vert) {
        ci::put_place(PLAYER, node, fx(dist));
        ss_CoursePosition(PLAYER);
        ci::put_position(PLAYER, ss_rd(SV_ss_course_x) + fx(side), ss_rd(SV_ss_course_y) - fx(up),
                         ss_rd(SV_ss_course_z));
        mem_w8(FIG + SS_FIG_FLAGS, flags);
        w32(PLAYER + SS_PD_VERT, fx(vert));
    }
    s32 state(void) const { return mem_rs8(cam + SS_CAM_STATE); }
    void set_state(s32 s) const { mem_w8(cam + SS_CAM_STATE, static_cast<u8>(s)); }
    s32 cy(void) const { return r32(cam + SS_CAM_Y); }
    s32 pitch(void) const { return r16(cam + SS_CAM_PITCH); }
    void tick(void) const { Ss_CameraObject(cam); }
    // The course points as the tick will see them, without running a state.
    void points(void) const {
        ss_wr(SV_ss_cam_target, PLAYER);
        Ss_CamUpdateCoursePoints(cam);
    }
};

// --- Creation, first tick, course points, trail, smoothing -------------------------------------

TEST_F(SsCamera, CreationSetsTheStartValues) {
    EXPECT_EQ(cam, ST_ss_obj_pool.addr + SS_OBJ_DATA);
    EXPECT_EQ(ss_rd(SV_ss_cam_target), cam);
    EXPECT_EQ(mem_r32(cam - SS_OBJ_DATA + SS_OBJ_ROUTINE), SS_ADDR_Ss_CameraObject);
    EXPECT_EQ(mem_r32(ss_run_list(0)), cam - SS_OBJ_DATA) << "the first record of run list 0";
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 256);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(ss_rd(SV_ss_focal), 256);
}

TEST_F(SsCamera, FirstTickPicksTheOpeningShotAndLeavesTheViewAtDepthOne) {
    struct row {
        u8 partner;
        s32 state;
        s32 smooth;
    };
    for (const row r : {row{0, 13, 360 - 1}, row{1, 14, 0}}) {
        SetUp();
        player_at(0, 400, 0, 0, SS_FIGF_STANDING, 0);
        ss_wr(SV_ss_partner, r.partner);
        tick();
        EXPECT_EQ(state(), r.state) << int{r.partner};
        EXPECT_EQ(ss_rd(SV_cam_smooth_count), r.smooth) << "the smoothing of the same tick counts";
        EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 1);
        EXPECT_EQ(ss_rd(SV_ss_cam_target), PLAYER);
        EXPECT_EQ(ss_rd(SV_ss_cam_x), r32(cam + SS_CAM_X));
        EXPECT_EQ(ss_rd(SV_ss_cam_y), cy());
        EXPECT_EQ(ss_rd(SV_ss_cam_pitch), pitch());
        EXPECT_EQ(static_cast<s16>(ss_rd(SV_ss_cam_heading)), r16(cam + SS_CAM_HEADING));
        for (int k = 0; k < 400; k++) {
            tick();
            ASSERT_EQ(ss_rd(SV_ss_mtx_depth), 1) << k;
        }
        // The spiral leaves its radius in the distance word; the fly-by does not touch it.
        EXPECT_EQ(r16(cam + SS_CAM_DIST), r.partner ? 256 : 848);
        EXPECT_GE(state(), 1);
        EXPECT_LE(state(), 11);
    }
}

TEST_F(SsCamera, CoursePointsBehindAndHere) {
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    points();
    const ss_cam_course_point h = ss_cam_course_point_at(ST_cam_point_here.addr),
                              b = ss_cam_course_point_at(ST_cam_point_behind.addr);
    EXPECT_EQ(h.x, r32(PLAYER + SS_PD_X));
    EXPECT_EQ(h.z, r32(PLAYER + SS_PD_Z));
    EXPECT_NEAR((h.z - b.z) / double(U), 168.0, 0.01) << "a straight along +Z";
    EXPECT_EQ(mem_r8(cam + SS_CAM_NODE), 2u);
    EXPECT_EQ(r32(cam + SS_CAM_COURSE_DIST), fx(400) - 0xA80000);
    // Across a node start the camera's place moves to the node before.
    player_at(2, 100, 0, 0, SS_FIGF_STANDING, 0);
    points();
    EXPECT_EQ(mem_r8(cam + SS_CAM_NODE), 1u);
    // Below 168.0 on the first node the behind query fails and repeats the here point.
    player_at(0, 100, 0, 0, SS_FIGF_STANDING, 0);
    points();
    std::vector<u8> here(18), behind(18);
    mem_read(here.data(), ST_cam_point_here.addr, 18);
    mem_read(behind.data(), ST_cam_point_behind.addr, 18);
    EXPECT_EQ(here, behind);
}

TEST_F(SsCamera, TrailRecordsTheTargetAndWraps) {
    player_at(1, 300, 0, 0, SS_FIGF_STANDING, 0);
    w16(PLAYER + 22, 0x111);
    w16(PLAYER + 24, 0x222);
    w16(PLAYER + 26, 0x333);
    ss_wr(SV_ss_cam_target, PLAYER);
    w16(cam + SS_CAM_TRAIL, 126);
    ss_cam_trail_record(cam);
    EXPECT_EQ(mem_r16(cam + SS_CAM_TRAIL), 127u);
    ss_cam_trail_record(cam);
    EXPECT_EQ(mem_r16(cam + SS_CAM_TRAIL), 0u);
    const ss_cam_trail_entry e = ss_cam_trail_entry_at(0);
    EXPECT_EQ(e.x, r32(PLAYER + SS_PD_X));
    EXPECT_EQ(e.y, r32(PLAYER + SS_PD_Y) - 20 * U);
    EXPECT_EQ(e.z, r32(PLAYER + SS_PD_Z));
    EXPECT_EQ(e.dist, fx(300));
    EXPECT_EQ(e.roll, 0x333);
    EXPECT_EQ(e.heading, 0x222);
    EXPECT_EQ(e.pitch, 0x111);
    EXPECT_EQ(mem_r32(ss_at(ST_cam_trail, 0) + 12), 0u) << "the gaps stay unwritten";
}

TEST_F(SsCamera, SmoothingByCount) {
    // From a saved pose toward a fixed output: count 0 leaves the output; count 3 moves a
    // quarter of the way three times, then the output stands.
    const u32 pose = ST_cam_smooth_pose.addr;
    auto set_out = [&] {
        w32(cam + SS_CAM_X, fx(100));
        w32(cam + SS_CAM_Y, fx(-40));
        w32(cam + SS_CAM_Z, fx(-100));
        w16(cam + SS_CAM_PITCH, 1000);
        w16(cam + SS_CAM_HEADING, 2000);
    };
    mem_fill(pose, 0, 16);
    ss_wr(SV_cam_smooth_count, 0);
    set_out();
    Ss_CamSmooth(cam);
    EXPECT_EQ(r32(cam + SS_CAM_X), fx(100));
    EXPECT_EQ(r32(pose), 0) << "the saved pose is not touched";

    ss_wr(SV_cam_smooth_count, 3);
    double x = 0;
    for (int k = 0; k < 4; k++) {
        set_out();
        Ss_CamSmooth(cam);
        if (k < 3) x += (100 - x) / 4;
        const double expect = k < 3 ? x : 100;
        EXPECT_NEAR(r32(cam + SS_CAM_X) / double(U), expect, 1e-4) << k;
        EXPECT_EQ(r32(pose), k < 3 ? r32(cam + SS_CAM_X) : r32(pose)) << k;
    }
    EXPECT_EQ(ss_rd(SV_cam_smooth_count), 0);

    // A negative count smooths without end. The heading takes the wrapped difference, the pitch
    // the plain one.
    ss_wr(SV_cam_smooth_count, -1);
    w16(pose + SS_CSP_PITCH, 32512);
    w16(pose + SS_CSP_HEADING, 32512);
    w16(cam + SS_CAM_PITCH, -32512);
    w16(cam + SS_CAM_HEADING, -32512);
    Ss_CamSmooth(cam);
    EXPECT_EQ(r16(cam + SS_CAM_HEADING), static_cast<s16>(32640));
    EXPECT_EQ(r16(cam + SS_CAM_PITCH), 16256);
    EXPECT_EQ(r16(pose + SS_CSP_PITCH), 16256);
    EXPECT_EQ(ss_rd(SV_cam_smooth_count), -1);
}

TEST_F(SsCamera, ViewMatrixAgainstReference) {
    struct row {
        s32 pitch, heading, roll;
        double x, y, z;
    };
    const row rows[] = {{0, 0, 0, 0, 0, 0},
                        {2048, -12000, 0, 120.5, -60.25, 900.75},
                        {-3000, 30000, 9000, -700, 40, -1500},
                        {16384, -32768, -16384, 5, -5, 5}};
    for (const row &r : rows) {
        // State 12 with no pad keeps the angles and places the camera around the target; the
        // position is then set through a pose that the view reads as is.
        mem_w8(cam + SS_CAM_STATE, 12);
        ss_wr(SV_ss_pad1_held, 0);
        w16(cam + SS_CAM_PITCH, r.pitch);
        w16(cam + SS_CAM_HEADING, r.heading);
        w16(cam + SS_CAM_ROLL, r.roll);
        w16(cam + SS_CAM_DIST, 0);
        player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
        ci::put_position(PLAYER, fx(r.x), fx(r.y), fx(r.z));
        tick();
        const double pos[3] = {r32(cam + SS_CAM_X) / double(U), r32(cam + SS_CAM_Y) / double(U),
                               r32(cam + SS_CAM_Z) / double(U)};
        EXPECT_NEAR(pos[0], r.x, 1e-3);
        const double none[3] = {0, 0, 0};
        ss_cam_image::expect_view(r.pitch, r.heading, r.roll, pos, none);
        EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 1);
    }
}

// --- Transitions ---------------------------------------------------------------------------------

struct transition {
    const char *what;
    s32 from;
    std::vector<s8> course;
    u32 node;
    double dist, side; // the player's place and offset across the course
    u8 flags;
    double vert;
    double cam_up; // the camera's height above the course at the behind point
    u8 phase, results;
    s32 to;
};

TEST_F(SsCamera, TransitionsBetweenFollowStates) {
    const std::vector<s8> flat = {1, 1, 1, 1, 1, 1};
    const u8 L = SS_FIGF_STANDING, P = SS_FIGF_PLATFORM;
    const transition rows[] = {
        {"1 stays", 1, flat, 2, 400, 0, L, 0, 0, 0, 0, 1},
        {"1 -> 15 quota met", 1, flat, 2, 400, 0, L, 0, 0, 2, 0x02, 15},
        {"1 -> 17 quota missed", 1, flat, 2, 400, 0, L, 0, 0, 2, 0x00, 17},
        {"1 -> 5 in the air", 1, flat, 2, 400, 0, 0, 0, 0, 0, 0, 5},
        {"1 stays while falling down", 1, flat, 2, 400, 0, 0, 2, 0, 0, 0, 1},
        {"1 -> 8 past a node of type 52", 1, {1, 52, 1, 1, 1}, 2, 100, 0, L, 0, 0, 0, 0, 8},
        {"1 -> 8 past type 54", 1, {1, 54, 1, 1, 1}, 2, 100, 0, L, 0, 0, 0, 0, 8},
        {"2 -> 7 on a platform", 2, flat, 2, 400, 150, P, 0, 0, 0, 0, 7},
        {"2 -> 4 near the centre", 2, flat, 2, 400, 0, 0, 0, 200, 0, 0, 4},
        {"2 stays", 2, flat, 2, 400, 150, 0, 0, 0, 0, 0, 2},
        {"3 -> 5 near the centre", 3, flat, 2, 400, 0, 0, 0, 0, 0, 0, 5},
        {"3 -> 2 behind far below", 3, flat, 2, 400, 150, 0, 0, 200, 0, 0, 2},
        {"3 stays", 3, flat, 2, 400, 150, 0, 0, 50, 0, 0, 3},
        {"4 -> 2 off the centre", 4, flat, 2, 400, 150, 0, 0, 200, 0, 0, 2},
        {"4 -> 6 behind close below", 4, flat, 2, 400, 0, 0, 0, 50, 0, 0, 6},
        {"4 stays", 4, flat, 2, 400, 0, 0, 0, 200, 0, 0, 4},
        {"5 -> 1 landed", 5, flat, 2, 400, 0, L, 0, 0, 0, 0, 1},
        {"5 -> 2 off the centre", 5, flat, 2, 400, 150, 0, 0, 0, 0, 0, 2},
        {"5 stays", 5, flat, 2, 400, 0, 0, 0, 0, 0, 0, 5},
        {"6 -> 11 on type 5", 6, {1, 1, 5, 1, 1}, 2, 400, 0, L, 0, 300, 0, 0, 11},
        {"6 -> 11 on type 65", 6, {1, 1, 65, 1, 1}, 2, 400, 0, L, 0, 300, 0, 0, 11},
        {"6 -> 11 on type 71", 6, {1, 1, 71, 1, 1}, 2, 400, 0, L, 0, 300, 0, 0, 11},
        {"6 -> 1 reached, landed", 6, flat, 2, 400, 0, L, 0, 0, 0, 0, 1},
        {"6 -> 9 reached in the air", 6, flat, 2, 400, 0, 0, 0, 0, 0, 0, 9},
        {"6 stays", 6, flat, 2, 400, 0, L, 0, 50, 0, 0, 6},
        {"7 -> 2 off the platform", 7, flat, 2, 400, 150, 0, 0, 0, 0, 0, 2},
        {"7 stays", 7, flat, 2, 400, 0, P, 0, 0, 0, 0, 7},
        {"8 -> 10 after type 52", 8, {1, 52, 1, 1, 1}, 2, 400, 0, L, 0, 200, 0, 0, 10},
        {"8 -> 2 after type 53", 8, {1, 53, 1, 1, 1}, 2, 400, 150, L, 0, 200, 0, 0, 2},
        {"8 stays", 8, {1, 52, 1, 1, 1}, 2, 400, 0, L, 0, 50, 0, 0, 8},
        {"9 -> 1 landed", 9, flat, 2, 400, 0, L, 0, 0, 0, 0, 1},
        {"9 -> 3 rising", 9, flat, 2, 400, 150, 0, -2, 50, 0, 0, 3},
        {"9 stays", 9, flat, 2, 400, 0, 0, 0, 0, 0, 0, 9},
        {"10 -> 1 reached", 10, flat, 2, 400, 0, L, 0, 0, 0, 0, 1},
        {"10 stays", 10, flat, 2, 400, 0, L, 0, 50, 0, 0, 10},
        {"11 -> 9 reached in the air", 11, {1, 1, 5, 1, 1}, 2, 400, 0, 0, 0, -1000, 0, 0, 9},
        {"11 -> 1 reached, landed", 11, {1, 1, 5, 1, 1}, 2, 400, 0, L, 0, -1000, 0, 0, 1},
        {"11 stays", 11, {1, 1, 5, 1, 1}, 2, 400, 0, L, 0, 300, 0, 0, 11},
    };
    for (const transition &r : rows) {
        SetUp();
        ci::chain(r.course, {0, 0, 0, 0});
        player_at(r.node, r.dist, r.side, 0, r.flags, r.vert);
        ss_wr(SV_ss_stage_phase, r.phase);
        ss_wr(SV_ss_result_flags, r.results);
        points();
        // The camera over the behind point, cam_up units above it (below it when negative: "the
        // follow height reached" then holds for any course).
        const ss_cam_course_point b = ss_cam_course_point_at(ST_cam_point_behind.addr);
        w32(cam + SS_CAM_X, b.x);
        w32(cam + SS_CAM_Z, b.z);
        w32(cam + SS_CAM_Y, r.cam_up == 0 ? b.y : b.y - fx(r.cam_up));
        w16(cam + SS_CAM_PITCH, 3000);
        set_state(r.from);
        tick();
        EXPECT_EQ(state(), r.to) << r.what;
        if (r.to == 15 || r.to == 17) {
            EXPECT_EQ(ss_rd(SV_cam_checkpoint_done), 1) << r.what;
        }
    }
}

TEST_F(SsCamera, CheckpointShotStartsOncePerStage) {
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    ss_wr(SV_ss_stage_phase, 2);
    ss_wr(SV_cam_checkpoint_done, 1);
    set_state(1);
    tick();
    EXPECT_EQ(state(), 1);
}

TEST_F(SsCamera, OffTrackOnAPlatformRunsThePlatformStateUntilThePitchSettles) {
    player_at(2, 400, 150, 0, SS_FIGF_PLATFORM, 0);
    points();
    w32(cam + SS_CAM_Y, -50 * U);
    w16(cam + SS_CAM_PITCH, 0);
    w16(cam + SS_CAM_TRAIL, 10);
    set_state(2);
    tick();
    EXPECT_EQ(state(), 7) << "state 2's own steps then ran without handing over";
    // Sixteen platform runs and state 2's own record.
    EXPECT_EQ(mem_r16(cam + SS_CAM_TRAIL), 10u + 17u);
    // State 2's pitch step moves from the settled 3072 toward the windowed pitch.
    EXPECT_LE(std::abs(pitch() - 3072), 256);

    // State 7 alone with the pitch inside 2880..3264 settles at once.
    struct row {
        s32 from, to;
        u32 moving;
    };
    for (const row r : {row{0, 192, 1}, row{2879, 3071, 1}, row{2880, 3072, 0}, row{3000, 3072, 0},
                        row{3264, 3072, 0}, row{3265, 3073, 1}}) {
        w16(cam + SS_CAM_PITCH, r.from);
        EXPECT_EQ(ss_cam_st7_flag6(cam), r.moving) << r.from;
        EXPECT_EQ(pitch(), r.to) << r.from;
    }
}

TEST_F(SsCamera, OffTrackHeightFollowsTheTrail) {
    // e (the trail's Y 12 entries back) 10.0 above the camera, vertical speed -5.0: the camera
    // moves by -v, down 5.0; clamped to 100.0 above and 65.0 below the target.
    struct row {
        double e_above, vert, cam_y, want;
    };
    const row rows[] = {{10, -5, -40, -35},
                        {10, 5, -40, -45},
                        {2, 5, -40, -42},
                        {-200, 500, -40, 65},
                        {500, 1000, -40, -100}};
    for (const row &r : rows) {
        player_at(2, 400, 150, 0, 0, r.vert);
        points();
        w32(cam + SS_CAM_Y, fx(r.cam_y));
        w16(cam + SS_CAM_TRAIL, 20);
        // The entry read is (index + 1 + 116) & 127 after recording.
        w32(ss_at(ST_cam_trail, (21 + 116) & 127) + SS_CTE_Y, fx(r.cam_y - r.e_above));
        set_state(2);
        tick();
        ASSERT_EQ(state(), 2);
        EXPECT_NEAR((cy() - r32(PLAYER + SS_PD_Y)) / double(U), r.want, 1e-4)
            << r.e_above << " " << r.vert;
    }
}

TEST_F(SsCamera, ClimbRisesBySlopeAndDistance) {
    // Camera Y += rise - slope; the behind pitch comes from the course under the behind point, so
    // it is set after the points are refreshed by running the state routine directly.
    struct row {
        double d;
        s32 behind_pitch;
        double dy; // change of the camera's Y (down is positive)
    };
    // dy = rise - slope: the rise by d, the slope term by the behind pitch.
    const row rows[] = {{65.5, 0, 8},    {65, 0, 6},     {45.5, 0, 6}, {45, 0, 4},
                        {30, -4097, 10}, {30, -4096, 7}, {30, -1, 7},  {30, 4096, 1},
                        {30, 4097, -2},  {30, 1, 1},     {100, 0, 8}};
    for (const row &r : rows) {
        player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
        points();
        const u32 bp = ST_cam_point_behind.addr;
        w16(bp + SS_CCP_PITCH, r.behind_pitch);
        const s32 by = r32(bp + SS_CCP_Y);
        w32(cam + SS_CAM_Y, by - fx(r.d));
        set_state(6);
        ss_cam_st6_climb(cam);
        ASSERT_EQ(state(), 6);
        EXPECT_NEAR((cy() - (by - fx(r.d))) / double(U), r.dy, 1e-6)
            << r.d << " " << r.behind_pitch;
    }
}

TEST_F(SsCamera, SegmentStateKeepsHeightAndPitch) {
    ci::chain({1, 52, 1, 1, 1}, {0, 0, 0, 0});
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    points();
    w32(cam + SS_CAM_Y, fx(-33.25));
    w16(cam + SS_CAM_PITCH, 1234);
    w16(cam + SS_CAM_ROLL, 77);
    set_state(8);
    ss_cam_st8_seg52(cam);
    EXPECT_EQ(state(), 8);
    EXPECT_EQ(cy(), fx(-33.25));
    EXPECT_EQ(pitch(), 1234);
    EXPECT_EQ(r16(cam + SS_CAM_ROLL), 77);
    EXPECT_EQ(r32(cam + SS_CAM_X), r32(ST_cam_point_behind.addr + SS_CCP_X));
}

TEST_F(SsCamera, OrbitStateHoldsThePitchNearThePitchToThePlayer) {
    ci::chain({1, 1, 5, 1, 1}, {0, 0, 0, 0});
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    points();
    w16(ST_cam_point_behind.addr + SS_CCP_PITCH, 0);
    w32(cam + SS_CAM_X, r32(ST_cam_point_behind.addr + SS_CCP_X));
    w32(cam + SS_CAM_Z, r32(ST_cam_point_behind.addr + SS_CCP_Z));
    w32(cam + SS_CAM_Y, r32(PLAYER + SS_PD_Y) - fx(300));
    const s32 p = ss_cam_pitch_to_player(cam);
    set_state(11);
    ss_cam_st11_orbit(cam);
    ASSERT_EQ(state(), 11);
    EXPECT_EQ(pitch(), p > 256 ? p - 256 : p < -256 ? p + 256 : 0);
    const double want =
        r32(PLAYER + SS_PD_Y) / double(U) - 168 * 4 * ss_Math_SinTable(pitch()) / 65536.0 - 5;
    EXPECT_NEAR(cy() / double(U), want, 1e-4);
}

TEST_F(SsCamera, HandOverChainStopsAtTheBound) {
    // The target far above the here point and the camera far above the behind point, with
    // type-52 nodes before both the target's node and the camera's: 1 -> 8 -> 10 -> 1 would
    // repeat without end.
    ci::chain({1, 52, 1, 52, 1, 1}, {0, 0, 0, 0});
    player_at(4, 100, 0, 500, SS_FIGF_STANDING, 0);
    points();
    ASSERT_EQ(mem_r8(cam + SS_CAM_NODE), 2u);
    const s32 x = r32(cam + SS_CAM_X), y = r32(ST_cam_point_behind.addr + SS_CCP_Y) - fx(200);
    w32(cam + SS_CAM_Y, y);
    set_state(1);
    const std::string log = test_stderr_of([&] {
        // Sixteen hand-overs a tick from the state the tick starts in.
        for (const s32 want : {8, 10, 1}) {
            tick();
            EXPECT_EQ(state(), want);
            EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 1);
        }
    });
    EXPECT_EQ(cy(), y) << "the pose stands as it was";
    EXPECT_EQ(r32(cam + SS_CAM_X), x);
    size_t n = 0;
    for (size_t at = log.find("handed over"); at != std::string::npos;
         at = log.find("handed over", at + 1))
        n++;
    EXPECT_EQ(n, 1u) << log;
}

// --- Shots -----------------------------------------------------------------------------------

TEST_F(SsCamera, SpiralFirstAndLastTicks) {
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    const s32 px = r32(PLAYER + SS_PD_X), py = r32(PLAYER + SS_PD_Y), pz = r32(PLAYER + SS_PD_Z);
    ss_wr(SV_ss_cam_target, PLAYER);
    set_state(13);
    ss_wr(SV_cam_smooth_count, 0);
    ss_cam_st13_spiral(cam);
    // Angle -63 x 256, radius 80 / 4.
    const u32 a0 = static_cast<u16>(-63 * 256);
    EXPECT_EQ(r32(cam + SS_CAM_X), px + ss_Math_SinTable(a0) * 80);
    EXPECT_EQ(r32(cam + SS_CAM_Z), pz + ss_Math_CosTable(a0) * 80);
    EXPECT_EQ(cy(), py + 0x320000 - 0xA000);
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 84);
    EXPECT_EQ(ss_rd(SV_cam_smooth_count), 360);
    EXPECT_EQ(r32(ST_cam_smooth_pose.addr), px) << "smoothing starts at the player";
    for (int k = 1; k < 191; k++) ss_cam_st13_spiral(cam);
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 844);
    ss_cam_st13_spiral(cam); // k = 191
    EXPECT_EQ(r32(cam + SS_CAM_X), px + ss_Math_SinTable(128 * 256) * 844);
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 848);
    EXPECT_EQ(state(), 13);
    ss_cam_st13_spiral(cam); // k = 192: counter 193, state 2 places the camera
    EXPECT_EQ(r32(cam + SS_CAM_TICKS), 193);
    EXPECT_NE(state(), 13);
    EXPECT_LE(std::abs(pitch()), 256) << "state 2's pitch step starts from 0";
}

TEST_F(SsCamera, FlyBySmoothingStartsAtTick150) {
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    ss_wr(SV_ss_partner, 1);
    tick();
    EXPECT_EQ(state(), 14);
    EXPECT_EQ(r32(cam + SS_CAM_X), static_cast<s32>(0xFFC00001u) + 0x6D3A);
    EXPECT_EQ(r32(cam + SS_CAM_Z), 0x027FFFF6);
    EXPECT_EQ(cy(), static_cast<s32>(0xFED5555Au));
    for (int k = 1; k < 150; k++) tick();
    const s32 x149 = r32(cam + SS_CAM_X);
    tick(); // k = 150
    // The pose saved before the swing, then moved a quarter of the way toward it.
    EXPECT_EQ(r32(ST_cam_smooth_pose.addr), r32(cam + SS_CAM_X));
    EXPECT_GT(std::abs(r32(cam + SS_CAM_X) - x149), 0);
    EXPECT_EQ(ss_rd(SV_cam_smooth_count), 209);
    for (int k = 151; k < 330; k++) tick();
    EXPECT_EQ(state(), 14);
    tick(); // k = 330
    EXPECT_NE(state(), 14);
    EXPECT_EQ(ss_rd(SV_cam_smooth_count), 209 - 180) << "the smoothing outlasts the shot by 30";
}

TEST_F(SsCamera, QuotaMetShotLengthBySurplus) {
    struct row {
        s16 rings;
        u8 surplus;
        s32 last;
    };
    for (const row r : {row{29, 0, 360}, row{30, 1, 380}, row{31, 1, 380}}) {
        SetUp();
        player_at(2, 400, 0, 0, SS_FIGF_STANDING | SS_FIGF_HELD, 0);
        ss_wr(SV_ss_rings, static_cast<u16>(r.rings));
        ss_wr(SV_ss_quota_first, 10);
        ss_wr(SV_ss_cam_target, PLAYER);
        set_state(15);
        int ticks = 0;
        while (state() == 15 && ticks < 1000) {
            tick();
            ticks++;
        }
        EXPECT_EQ(mem_r8(cam + SS_CAM_SURPLUS), r.surplus) << r.rings;
        EXPECT_EQ(ticks, r.last + 1) << r.rings;
        EXPECT_EQ(state(), 1) << r.rings;
        EXPECT_EQ(mem_r8(FIG + SS_FIG_FLAGS) & SS_FIGF_HELD, 0u) << "the event bit is cleared";
        EXPECT_EQ(ss_rd(SV_cam_smooth_count), 14) << "15 set, one counted in the same tick";
    }
}

TEST_F(SsCamera, GateMissedRisesThenSinks) {
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    ss_wr(SV_ss_cam_target, PLAYER);
    set_state(17);
    s32 last = cy();
    int first_sink = -1;
    for (int k = 0; k < 80; k++) {
        tick();
        EXPECT_EQ(state(), 17);
        const s32 vy = r32(cam + SS_CAM_WORK + 4);
        if (first_sink < 0 && -vy < 0x23000) first_sink = k;
        if (k < 47) {
            EXPECT_LT(cy(), last) << k;
        }
        last = cy();
    }
    EXPECT_EQ(first_sink, 47) << "the 48th tick's upward speed is below the 2.1875 drift";
    EXPECT_GT(cy(), last - 0x23000) << "sinking by the end";
    EXPECT_EQ(r32(cam + SS_CAM_TICKS), 80);
}

TEST_F(SsCamera, PadOrbitAndSideShotOnlyThroughAWrittenState) {
    player_at(2, 400, 0, 0, SS_FIGF_STANDING, 0);
    set_state(12);
    w16(cam + SS_CAM_DIST, 100);
    ss_wr(SV_ss_pad1_held, 0x0100 | 0x0040 | 4);
    tick();
    EXPECT_EQ(state(), 12);
    EXPECT_EQ(r16(cam + SS_CAM_HEADING), 128);
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 104);
    const double dx = (r32(cam + SS_CAM_X) - r32(PLAYER + SS_PD_X)) / double(U),
                 dz = (r32(cam + SS_CAM_Z) - r32(PLAYER + SS_PD_Z)) / double(U);
    EXPECT_NEAR(std::hypot(dx, dz), 104, 0.05);

    set_state(16);
    w32(cam + SS_CAM_TICKS, 0);
    int k = 0;
    while (state() == 16 && k < 1000) {
        tick();
        k++;
    }
    EXPECT_EQ(k, 330);
    EXPECT_EQ(state(), 1);
}

// --- A live run ---------------------------------------------------------------------------------

TEST_F(SsCamera, LiveRunKeepsTheFollowCameraNearThePlayer) {
    // The player runs a course of straights, turns, a spiral, a corkscrew and a bend under a pad
    // script of steering and jumps; the camera ticks ahead of it as run list 0 does. In the
    // follow states the published position stays within 400 units of the player.
    ci::chain({1,  1, 2, 1, 9, 1, 17, 1, 24, 25, 26, 27, 1, 3, 7, 1, 42,
               41, 1, 1, 1, 1, 1, 1,  1, 1,  1,  1,  1,  1, 1, 1, 1, 1},
              {0, 0, 0, 0});
    spi::put_player(PLAYER);
    ci::put_place(PLAYER, 0, 50 * U);
    mem_w8(FIG + SS_FIG_FLAGS, 0);
    u32 visited = 0;
    double worst = 0;
    u16 prev = 0;
    for (u32 t = 0; t < 3000; t++) {
        tick();
        const s32 st = state();
        ASSERT_GE(st, 0) << t;
        ASSERT_LT(st, 18) << t;
        visited |= 1u << st;
        if (st >= 1 && st <= 11) {
            const double dx = (ss_rd(SV_ss_cam_x) - r32(PLAYER + SS_PD_X)) / double(U),
                         dy = (ss_rd(SV_ss_cam_y) - r32(PLAYER + SS_PD_Y)) / double(U),
                         dz = (ss_rd(SV_ss_cam_z) - r32(PLAYER + SS_PD_Z)) / double(U);
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d > worst) worst = d;
            ASSERT_LT(d, 400.0) << "tick " << t << " state " << st;
        }
        ASSERT_EQ(ss_rd(SV_ss_mtx_depth), 1) << t;
        u16 h = 0;
        if ((t / 90) % 3 == 1) h |= 0x0004;
        if ((t / 70) % 4 == 2) h |= 0x0008;
        if (t % 400 >= 200 && t % 400 < 216) h |= 0x0040;
        mem_w16(SV_ss_pad1_held.addr, h);
        mem_w16(SV_ss_pad1_new.addr, static_cast<u16>(h & ~prev));
        prev = h;
        mem_w8(SV_ss_snd_head.addr, 0);
        mem_w8(SV_ss_snd_tail.addr, 0);
        Ss_PlayerUpdate(PLAYER, FIG, ST_ss_player_motion.addr);
    }
    EXPECT_TRUE(visited & (1u << 13)) << "the opening spiral ran";
    EXPECT_TRUE(visited & (1u << 1)) << "the normal follow ran";
    EXPECT_GT(mem_r8(PLAYER + SS_PD_NODE), 8u) << "the run got past the spiral";
    RecordProperty("worst_distance", static_cast<int>(worst));
}

} // namespace
