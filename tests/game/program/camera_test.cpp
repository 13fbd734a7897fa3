// The camera's move: worked cases of the eighth-of-the-distance step and its limit, the look
// offsets eased from the facing table (and the launch look), the bounds in x and y, the hold
// during act set-up, and the update's written copies.
#include "tests/game/program/act_rig.h"

#include "game/records/program_records.h"
#include "game/records/player_rec.h"
#include "game/records/gvars.h"

namespace {

using namespace act_rig;

// Stands in for the table behind GV_sine_table_ptr; each test writes just the bytes its facing
// reads.
constexpr u32 LOOK_TABLE = 0x00240000u;

// Read as signed, because positions, steps and look offsets go below zero.
s16 cam(u32 off) {
    return mem_rs16(GT_camera_rec.addr + off);
}
void set_cam(u32 off, s32 v) {
    mem_w16(GT_camera_rec.addr + off, static_cast<u16>(v));
}
void set_word(gtab t, u32 k, s32 v) {
    mem_w16(gt_at(t, k), static_cast<u16>(v));
}

// Prepares a state in which G_Camera_Track can be called without G_Camera_Update. Bounds are wide
// and limits generous, so each test narrows only the rule it checks.
class Camera : public ActRig {
  protected:
    void SetUp() override {
        ActRig::SetUp();
        gv_wr(GV_sine_table_ptr, LOOK_TABLE);
        // G_Camera_Update sets these two cells to the camera and player records itself; tests that
        // call G_Camera_Track directly need them set here.
        reg_set_l(0x060A8074u, GT_camera_rec.addr);
        reg_set_l(0x060A808Cu, GT_player_rec.addr);
        bounds(-30000, -30000, 30000, 30000);
        limits(100, 100);
        mem_w32(gt_at(GT_plane_map_src, 0), 0x060E6D80u);
        mem_w32(gt_at(GT_plane_map_src, 1), 0x060EAD80u);
    }
    void bounds(s32 x0, s32 y0, s32 x1, s32 y1) {
        set_word(GT_camera_bounds, 0, x0);
        set_word(GT_camera_bounds, 1, y0);
        set_word(GT_camera_bounds, 2, x1);
        set_word(GT_camera_bounds, 3, y1);
    }
    void limits(s32 x, s32 y) {
        set_word(GT_camera_limits, 0, x);
        set_word(GT_camera_limits, 1, y);
    }
    // Aims the camera at (x, y) through camera_target.
    void aim(s32 x, s32 y) {
        set_word(GT_camera_target, 0, x);
        set_word(GT_camera_target, 1, y);
    }
};

// The step is distance >> 3, which rounds towards minus infinity: 7 gives 0 but -1 gives -1, and
// -9 gives -2. The limit then caps it both ways, so 800 >> 3 = 100 becomes 10, and a limit of 0
// stops the camera.
TEST_F(Camera, StepIsAnEighthOfTheDistanceRoundedDownWithinTheLimit) {
    struct {
        s32 distance, limit, step;
    } rows[] = {
        {0, 100, 0},     {1, 100, 0},   {7, 100, 0},   {8, 100, 1},       {15, 100, 1},
        {-1, 100, -1},   {-8, 100, -1}, {-9, 100, -2}, {-16, 100, -2},    {800, 10, 10},
        {-800, 10, -10}, {800, 0, 0},   {-800, 0, 0},  {30000, 100, 100},
    };
    for (auto &r : rows) {
        // Each row runs once per axis from (500, 300), with the other axis aimed at its own
        // position so that its step must be 0.
        for (int axis = 0; axis < 2; axis++) {
            set_cam(CAMERA_X, 500);
            set_cam(CAMERA_Y, 300);
            limits(r.limit, r.limit);
            aim(axis == 0 ? 500 + r.distance : 500, axis == 1 ? 300 + r.distance : 300);
            G_Camera_Track();
            const u32 step = axis == 0 ? CAMERA_STEP_X : CAMERA_STEP_Y;
            const u32 other = axis == 0 ? CAMERA_STEP_Y : CAMERA_STEP_X;
            EXPECT_EQ(cam(step), r.step) << "distance " << r.distance << " axis " << axis;
            EXPECT_EQ(cam(other), 0);
            EXPECT_EQ(cam(CAMERA_X), 500 + (axis == 0 ? r.step : 0));
            EXPECT_EQ(cam(CAMERA_Y), 300 + (axis == 1 ? r.step : 0));
            EXPECT_EQ(cam(CAMERA_PREV_X), 500);
            EXPECT_EQ(cam(CAMERA_PREV_Y), 300);
        }
    }
}

// At 93 the distance is 7 and 7 >> 3 is 0, so the camera stops there. Towards -100 a remaining
// distance of -1 still gives a step of -1, so it arrives exactly.
TEST_F(Camera, RestsShortOfATargetRightOrBelowAndReachesOneLeftOrAbove) {
    set_cam(CAMERA_X, 0);
    set_cam(CAMERA_Y, 0);
    aim(100, -100);
    for (int f = 0; f < 200; f++) G_Camera_Track();
    EXPECT_EQ(cam(CAMERA_X), 93);
    EXPECT_EQ(cam(CAMERA_Y), -100);
}

TEST_F(Camera, LookOffsetsEaseTowardsTheFacingTable) {
    // Facing 0x0100: angle (-256 - 256) & 0x7FF = 0x600.
    mem_w16(GT_player_rec.addr + PLAYER_REC_FACING, 0x0100);
    // The shift rounds down, so -7 >> 1 is -4, not -3.
    mem_w8(LOOK_TABLE + 0x600, static_cast<u8>(-7));      // x target (-7 >> 1) - 160 = -164
    // 0x600 + 512 is 0x800, beyond the 0x7FF angle mask: the y index is not wrapped, so the table
    // must reach 512 bytes past the last angle.
    mem_w8(LOOK_TABLE + 0x600 + 512, static_cast<u8>(9)); // y target (9 >> 2) - 124 = -122
    limits(0, 0);                                         // the camera stands; the look eases
    set_cam(CAMERA_LOOK_X, -160);
    set_cam(CAMERA_LOOK_Y, -125);
    // Per call x moves by at most 2 and y by 1, each staying put once on its target.
    const s16 want[][2] = {{-162, -124}, {-164, -123}, {-164, -122}, {-164, -122}};
    for (auto &w : want) {
        G_Camera_Track();
        EXPECT_EQ(cam(CAMERA_LOOK_X), w[0]);
        EXPECT_EQ(cam(CAMERA_LOOK_Y), w[1]);
        EXPECT_EQ(cam(CAMERA_X), 0);
    }
    // An odd distance stops on the target, not past it.
    set_cam(CAMERA_LOOK_X, -167);
    // The first call goes from -167 to -165; a second full step of 2 would land on -163, so it is
    // cut to 1.
    G_Camera_Track();
    G_Camera_Track();
    EXPECT_EQ(cam(CAMERA_LOOK_X), -164);
}

TEST_F(Camera, LaunchLookHoldsMinus156WhileItCounts) {
    mem_w16(GT_player_rec.addr + PLAYER_REC_FACING, 0);
    // Facing 0: angle 0x700; the table's bytes give the plain targets -160 and -124.
    set_cam(CAMERA_LOOK_X, -160);
    set_cam(CAMERA_LOOK_Y, -124);
    set_cam(CAMERA_LOOK_UP_COUNT, 3);
    // While the count runs, y moves 1 a call towards -156, far enough away that three calls only
    // reach -127. The third call uses up the count, and from the fourth y eases back towards -124.
    const s16 want_y[] = {-125, -126, -127, -126, -125};
    const s16 want_count[] = {2, 1, 0, 0, 0};
    for (int f = 0; f < 5; f++) {
        G_Camera_Track();
        EXPECT_EQ(cam(CAMERA_LOOK_Y), want_y[f]) << f;
        EXPECT_EQ(cam(CAMERA_LOOK_UP_COUNT), want_count[f]) << f;
    }
}

// With an answer of 1 from port_rp_camera_look the whole look step is skipped: neither offset
// eases, and the launch count does not run down either.
TEST_F(Camera, PortLookLeavesTheOffsets) {
    port_calls_set_answer_for_test("port_rp_camera_look", 1);
    set_cam(CAMERA_LOOK_X, 40);
    set_cam(CAMERA_LOOK_Y, -40);
    set_cam(CAMERA_LOOK_UP_COUNT, 5);
    G_Camera_Track();
    EXPECT_EQ(cam(CAMERA_LOOK_X), 40);
    EXPECT_EQ(cam(CAMERA_LOOK_Y), -40);
    EXPECT_EQ(cam(CAMERA_LOOK_UP_COUNT), 5);
}

// Nothing is aimed here, so the target is the screen position plus the look: 1000 - 160 = 840
// gives a step of 105, and 800 - 124 = 676 gives 84. The limit of 1000 keeps the cap out of it.
TEST_F(Camera, FollowsThePlayerScreenPositionPlusTheLook) {
    mem_w16(GT_player_rec.addr + PLAYER_REC_SCREEN_X, 1000);
    mem_w16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y, 800);
    port_calls_set_answer_for_test("port_rp_camera_look", 1);
    set_cam(CAMERA_LOOK_X, -160);
    set_cam(CAMERA_LOOK_Y, -124);
    limits(1000, 1000);
    G_Camera_Track();
    EXPECT_EQ(cam(CAMERA_STEP_X), (1000 - 160) >> 3);
    EXPECT_EQ(cam(CAMERA_STEP_Y), (800 - 124) >> 3);
}

// In x the step is recomputed from the clamped position: from 490 a plain step of 410 >> 3 = 51
// would reach 541, the bound makes it 500, and the step reads 10. In y a clamp sets the step to 0
// although the camera moved, as from 390 to 400.
TEST_F(Camera, BoundsReportTheRealStepInXAndNoneInY) {
    struct {
        s32 x, y, tx, ty, want_x, want_y, step_x, step_y;
    } rows[] = {
        {110, 110, 0, 0, 100, 100, -10, 0},    // below both minimums
        {490, 390, 900, 900, 500, 400, 10, 0}, // above both maximums
        {50, 50, 50, 50, 100, 100, 50, 0},     // already outside, not moving
        {300, 300, 340, 260, 305, 295, 5, -5}, // inside: the plain step
    };
    bounds(100, 100, 500, 400);
    for (auto &r : rows) {
        set_cam(CAMERA_X, r.x);
        set_cam(CAMERA_Y, r.y);
        aim(r.tx, r.ty);
        G_Camera_Track();
        EXPECT_EQ(cam(CAMERA_X), r.want_x) << r.x;
        EXPECT_EQ(cam(CAMERA_Y), r.want_y) << r.y;
        EXPECT_EQ(cam(CAMERA_STEP_X), r.step_x) << r.x;
        EXPECT_EQ(cam(CAMERA_STEP_Y), r.step_y) << r.y;
    }
}

// The target lies far off on both axes, so without the hold the first call would already move the
// camera by the limit of 100.
TEST_F(Camera, HoldsDuringActSetUp) {
    gv_wr(GV_dma_unlimited, 1);
    set_cam(CAMERA_X, 200);
    set_cam(CAMERA_Y, 100);
    aim(2000, -2000);
    for (int f = 0; f < 10; f++) G_Camera_Track();
    EXPECT_EQ(cam(CAMERA_X), 200);
    EXPECT_EQ(cam(CAMERA_Y), 100);
    EXPECT_EQ(cam(CAMERA_STEP_X), 0);
    EXPECT_EQ(cam(CAMERA_STEP_Y), 0);
}

TEST_F(Camera, UpdateSetsItsCellsClearsTheScratchWordsAndWritesTheCopies) {
    // Clears what SetUp stored, so the values checked below must come from G_Camera_Update itself.
    reg_set_l(0x060A8074u, 0);
    reg_set_l(0x060A808Cu, 0);
    set_cam(CAMERA_X, 600);
    set_cam(CAMERA_Y, -20);
    set_cam(CAMERA_SCRATCH_X, 7);
    set_cam(CAMERA_SCRATCH_Y, 7);
    // Aimed at its own position the camera does not move, so the copies can be worked out from 600
    // and -20.
    aim(600, -20);
    G_Camera_Update();
    EXPECT_EQ(reg_l(0x060A8074u), GT_camera_rec.addr);
    EXPECT_EQ(reg_l(0x060A808Cu), GT_player_rec.addr);
    EXPECT_EQ(cam(CAMERA_SCRATCH_X), 0);
    EXPECT_EQ(cam(CAMERA_SCRATCH_Y), 0);
    // Both copies are 32 bits wide, so the 16-bit position must be sign-extended: -20 has to read
    // back as -20, not 65516.
    EXPECT_EQ(mem_rs32(GT_camera_rec.addr + CAMERA_NEG_X), -600);
    EXPECT_EQ(mem_rs32(GT_camera_rec.addr + CAMERA_Y_COPY), -20);
    // The offset is added before the shift: (600 + 192) << 11 is 1622016, and for y (-20 + 160) <<
    // 11 is 286720.
    EXPECT_EQ(gv_rd(GV_plane_scroll_x), (600 + 192) << 11);
    EXPECT_EQ(gv_rd(GV_plane_scroll_y), (-20 + 160) << 11);
}

} // namespace
