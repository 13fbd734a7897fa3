// The special stage's scripted goal camera: the set-up's choice of script, the first ticks of
// the missed script, the weighting and wrap of the key interpolation, the won script's loop,
// cut keys, and the view with its offset against a double reference, the looked-at point on
// the screen's centre.
#include "special/ss_camera.h"
#include "special/ss_goalcam.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_util.h"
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

namespace {

namespace ci = ss_course_image;

constexpr u32 PLAYER = ST_ss_obj_pool.addr + 5 * SS_OBJ_SIZE + SS_OBJ_DATA;
constexpr u32 GOAL = ST_ss_obj_pool.addr + 7 * SS_OBJ_SIZE + SS_OBJ_DATA;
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

class SsGoalCam : public ::testing::Test {
  protected:
    u32 cam = 0;

    void SetUp() override {
        ss_image::reset();
        ss_player_image::put_tables();
        ss_cam_image::install();
        ss_Mtx_Init();
        ss_Obj_InitPool();
        ss_camera_create();
        cam = ss_rd(SV_ss_camera_data);
        ss_player_image::put_player(PLAYER);
        ci::put_position(PLAYER, fx(100), fx(-20), fx(700));
        ci::put_place(PLAYER, 9, 0);
        ci::put_position(GOAL, fx(130), fx(-60), fx(800));
        ss_wr(SV_ss_goal_data, GOAL);
        ss_wr(SV_ss_cam_target, PLAYER);
        mem_w16(cam + SS_CAM_HEADING, 0x1000);
        mem_w16(cam + SS_CAM_DIST, 848);
        // The goal event's hand-over.
        mem_w32(cam - SS_OBJ_DATA + SS_OBJ_ROUTINE, SS_ADDR_Ss_CameraInit);
        ss_trace = 0;
    }
    void TearDown() override { ss_trace = 0; }
    // One stage frame's two ticks run by the object's routine word, as the run list does.
    void run(u8 kind) {
        ss_wr(SV_ss_tick_kind, kind);
        ss_call(mem_r32(cam - SS_OBJ_DATA + SS_OBJ_ROUTINE), cam);
    }
};

TEST_F(SsGoalCam, SetUpPicksTheScriptByTheStagesState) {
    struct row {
        u8 prize, results;
        u8 mode;
        u32 script;
        s32 view_y;
        u32 target;
    };
    const row rows[] = {{1, 0x04, 0, ST_cam_script_prize.addr, -5 * U, PLAYER},
                        {0, 0x04, 3, ST_cam_script_missed.addr, -22 * U, PLAYER},
                        {0, 0x08, 4, ST_cam_script_won.addr, 0, GOAL}};
    for (const row &r : rows) {
        SetUp();
        ss_wr(SV_ss_prize, r.prize);
        ss_wr(SV_ss_result_flags, r.results);
        mem_w32(cam + SS_CAM_KEYPOS, 0x12345);
        run(0);
        EXPECT_EQ(mem_r32(cam - SS_OBJ_DATA + SS_OBJ_ROUTINE), SS_ADDR_Ss_Camera);
        EXPECT_EQ(mem_r8(cam + SS_CAM_STATE), r.mode);
        EXPECT_EQ(mem_r32(cam + SS_CAM_SCRIPT), r.script);
        EXPECT_EQ(r32(cam + SS_CAM_VIEW), 0);
        EXPECT_EQ(r32(cam + SS_CAM_VIEW + 4), r.view_y);
        EXPECT_EQ(r32(cam + SS_CAM_KEYPOS), 0);
        EXPECT_EQ(ss_rd(SV_ss_cam_target), r.target);
        EXPECT_EQ(r16(cam + SS_CAM_HEADING), 0x1C00);
        EXPECT_EQ(r16(cam + SS_CAM_KEY_HEADING), 0x1C00);
        EXPECT_EQ(ss_rd(SV_cam_start_heading), 0x1C00u);
        EXPECT_EQ(r16(cam + SS_CAM_DIST), 848) << "the follow camera's distance stays";
        EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 1);
    }
}

TEST_F(SsGoalCam, MissedScriptStartsAtKeyOnesDistanceThenFallsFrom640) {
    ss_wr(SV_ss_result_flags, 0x04);
    mem_w32(SV_ss_director_node.addr, 0x10C); // the director's node 268: its low byte is 12
    run(0);                                   // the set-up
    run(0);
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 122) << "fraction 0 of an ease-out gives the next key";
    EXPECT_EQ(mem_r8(PLAYER + 31), 12u) << "the player is held on the director's node";
    EXPECT_EQ(mem_r32(SV_ss_director_node.addr), 0x10Cu);
    EXPECT_EQ(ss_rd(SV_ss_floor_flags) & 0x10u, 0x10u);
    run(1);
    const s32 d1 = r16(cam + SS_CAM_DIST);
    EXPECT_GT(d1, 600);
    EXPECT_LT(d1, 640);
    s32 last = d1;
    for (int k = 0; k < 40; k++) {
        run(k & 1);
        const s32 d = r16(cam + SS_CAM_DIST);
        if (mem_rs32(cam + SS_CAM_KEYPOS) >> 16 == 0) {
            EXPECT_LE(d, last) << k;
            last = d;
        }
    }
    // The camera sits at the distance around the look point 42.0 above the player.
    const double look[3] = {100, -62, 700};
    const double dx = r32(cam + SS_CAM_X) / double(U) - look[0],
                 dy = r32(cam + SS_CAM_Y) / double(U) - look[1],
                 dz = r32(cam + SS_CAM_Z) / double(U) - look[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), r16(cam + SS_CAM_DIST), 0.1);
}

TEST_F(SsGoalCam, InterpolationWeightsAndWrap) {
    struct row {
        u32 a, b, type, f;
        u32 want; // low 16 bits
        u32 mark;
    };
    const row rows[] = {
        {0xC000, 0x0000, 0, 0x8000, 0xE000, 0x10000}, // the short way up across the wrap
        {0xC000, 0x0000, 0, 0x0000, 0xC000, 0x10000},
        {0xC000, 0x0000, 0, 0xFFFF, 0xFFFF, 0x10000},
        {0x0000, 0xC000, 0, 0x8000, 0xE000, 0x10000}, // and down
        {0x8000, 0x4000, 0, 0x8000, 0x6000, 0x8000},  // no wrap: falls
        {0x8000, 0x4000, 0, 0x4000, 0x7000, 0x8000},
        {100, 200, 4, 0x1234, 200, 0x8000}, // cut: the next value
        {100, 200, 1, 31, 200, 0x8000},     // ease in below 32: the table's 1.0 is 0 in 16 bits
        {100, 200, 1, 0x8000, 129, 0x8000}, // cos 45 degrees of a
        {100, 200, 2, 0, 200, 0x8000},      // ease out starts at b
        {100, 200, 2, 0x8000, 170, 0x8000}, // 1 - sin 45 degrees of a
        {100, 200, 3, 0, 100, 0x8000},      // both ways: a at the start
        {100, 200, 3, 0x8000, 150, 0x8000}, // the middle
        {100, 200, 3, 0xFFFF, 199, 0x8000},
    };
    for (const row &r : rows) {
        u32 mark = 0;
        const u32 v = static_cast<u32>(ss_cam_interp(r.a, r.b, r.type, r.f, &mark)) & 0xFFFFu;
        EXPECT_NEAR(static_cast<double>(v), static_cast<double>(r.want), 1.0)
            << std::hex << r.a << " " << r.b << " type " << r.type << " f " << r.f;
        EXPECT_EQ(mark, r.mark) << std::hex << r.a << " " << r.b;
    }
    // A type whose table entry is no routine: a cut, logged with "ss-trace".
    mem_w32(ss_at(ST_cam_interp_table, 2), 0x06012345);
    for (int trace = 0; trace < 2; trace++) {
        ss_trace = trace;
        u32 mark = 0;
        s32 v = 0;
        const std::string log =
            test_stderr_of([&] { v = ss_cam_interp(100, 200, 2, 0x4000, &mark); });
        EXPECT_EQ(v, 200);
        EXPECT_EQ(
            log.find("special stage: camera interpolation type 2 has no routine (06012345)") !=
                std::string::npos,
            trace == 1)
            << log;
    }
}

TEST_F(SsGoalCam, WonScriptLoopsKeysFiveToNineWithoutAJump) {
    ss_wr(SV_ss_result_flags, 0x08);
    run(0);
    // A cut key holds the next key's values through its segment.
    mem_w32(cam + SS_CAM_KEYPOS, (4u << 16) | 0x9000);
    Ss_CamKeyframes(cam);
    EXPECT_EQ(r16(cam + SS_CAM_DIST), 152);
    EXPECT_EQ(r16(cam + SS_CAM_PITCH), 8192);
    EXPECT_EQ(r16(cam + SS_CAM_KEY_HEADING), -32768);
    EXPECT_EQ(r32(cam + SS_CAM_KEYPOS), (4 << 16) + 0x9000 + 0x222);

    mem_w32(cam + SS_CAM_KEYPOS, 8u << 16);
    s32 prev_key = 8, prev_heading = r16(cam + SS_CAM_KEY_HEADING);
    int nines = 0;
    for (int k = 0; k < 2000; k++) {
        const u32 pos = static_cast<u32>(r32(cam + SS_CAM_KEYPOS));
        const s32 key = static_cast<s32>(pos >> 16);
        ASSERT_GE(key, 5) << k;
        ASSERT_LE(key, 9) << k;
        if (prev_key == 9) {
            ASSERT_EQ(key, 5) << "key 9 lasts one tick";
        }
        if (key == 9) {
            nines++;
            Ss_CamKeyframes(cam);
            const u32 next = static_cast<u32>(r32(cam + SS_CAM_KEYPOS));
            EXPECT_EQ(next, pos - 0x40000 + 0x2D8) << k;
        } else {
            Ss_CamKeyframes(cam);
        }
        const s32 h = r16(cam + SS_CAM_KEY_HEADING);
        if (k > 0) {
            EXPECT_LE(std::abs(static_cast<s16>(h - prev_heading)), 190) << k;
        }
        // Each product is cut on its own, so equal ends can lose one.
        EXPECT_NEAR(r16(cam + SS_CAM_DIST), 152, 1);
        prev_heading = h;
        prev_key = key;
    }
    EXPECT_GE(nines, 5) << "one a loop of about 360 ticks";
}

TEST_F(SsGoalCam, ViewOffsetAppliesInViewSpace) {
    // The missed script's view offset (0, -22.0, 0) against the reference, at a tick where the
    // camera looks down and turns.
    ss_wr(SV_ss_result_flags, 0x04);
    run(0);
    for (int k = 0; k < 300; k++) run(k & 1);
    const double pos[3] = {r32(cam + SS_CAM_X) / double(U), r32(cam + SS_CAM_Y) / double(U),
                           r32(cam + SS_CAM_Z) / double(U)};
    const double pre[3] = {0, -22, 0};
    ASSERT_NE(r16(cam + SS_CAM_PITCH), 0);
    ss_cam_image::expect_view(r16(cam + SS_CAM_PITCH), r16(cam + SS_CAM_HEADING),
                              r16(cam + SS_CAM_ROLL), pos, pre);
    EXPECT_EQ(ss_rd(SV_ss_cam_x), r32(cam + SS_CAM_X));
    EXPECT_EQ(ss_rd(SV_ss_cam_pitch), r16(cam + SS_CAM_PITCH));
    // The look point (42.0 above the player) lands 22.0 off the view's axis, straight up or down
    // in view space.
    const s32 look[3] = {fx(100), fx(-62), fx(700)};
    s32 v[3];
    ss_Mtx_TransformPoint(look, v);
    EXPECT_NEAR(v[0] / double(U), 0, 0.5);
    EXPECT_NEAR(std::fabs(v[1] / double(U)), 22, 0.5);
    EXPECT_NEAR(v[2] / double(U), r16(cam + SS_CAM_DIST), 0.5);
}

TEST_F(SsGoalCam, WonScriptLooksAtTheGoalOnTheScreensCentre) {
    ss_wr(SV_ss_result_flags, 0x08);
    run(0);
    for (int k = 0; k < 600; k++) {
        run(k & 1);
        // The looked-at point is the player's position plus the look offset: the goal object.
        const s32 look[3] = {r32(GOAL + 48), r32(GOAL + 52), r32(GOAL + 56)};
        s32 v[3];
        ss_Mtx_TransformPoint(look, v);
        const double z = v[2] / double(U);
        ASSERT_GT(z, 100) << k;
        const double sx = 160 + v[0] / double(U) * 256 / z, sy = 112 + v[1] / double(U) * 256 / z;
        ASSERT_NEAR(sx, 160, 1.0) << k;
        ASSERT_NEAR(sy, 112, 1.0) << k;
    }
}

} // namespace
