// One frame of the hero's steering and speed: jumps and their cut, gravity, the charged
// dash's launch and charge steps, the roll's end, turning, the speed in his own frame and a
// standing hero held by the roll button.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives G_Player_Update one frame at a time and checks the fields it leaves in the hero's record.
// The usual path is that wk_player sets the hero down, wk_pw16 and wk_pw32 overwrite the fields
// that matter, frame() runs the update with a pad byte, and the record is read back. The
// overwrites have to come after wk_player and before frame(), because they are the state the
// update starts from. Vertical speeds have 16 fraction bits, so -0x50000 is -5.0, and negative is
// upwards.
u16 sound(void) {
    return mem_r16(gt_at(GT_sound_request, 0));
}
// The pad is set first so that the update sees this frame's buttons. One call is exactly one
// frame, which the tests rely on when they count a timer down or tell a fresh press from a held
// one.
void frame(u8 pad) {
    wk_pad(pad);
    G_Player_Update();
}

// A pressed button is a cleared bit, so presses are combined with AND: ROLL & JUMP is 0xEF & 0xDF
// = 0xCF.
constexpr u8 NONE = 0xFF, JUMP = 0xDF, ROLL = 0xEF;

// Gravity adds 0x4000 a frame: a flat jump of -0x50000 moves at -0x4C000, and 0x6E000 would reach
// 0x72000 but stops at 0x70000. A cut takes another 0x30000 off the rise, -0x50000 ending at
// -0x1C000, but leaves at least -0x10000, where -0x20000 ends. The launch field then holds the
// same speed with its low byte 0xFF: 0xFFFE4000 is stored as 0xFFFE40FF.
TEST(PlayerMove, JumpsCutsAndGravity) {
    struct Case {
        const char *what;
        u16 ground, jump_button, jump_held;
        s32 vz;
        u8 pad;
        s32 want_move;   // the vertical speed the move used
        s32 want_vz;     // after the frame (a standing hero's is 0)
        u32 want_launch; // 0: not changed from 0x11111111
    } cases[] = {
        {"jump off flat ground", 1, 0, 0, 0, JUMP, -0x4C000, -0x4C000, 0xFFFB0000u},
        {"cut from -5.0", 0, 0, 1, -0x50000, NONE, -0x1C000, -0x1C000, 0xFFFE40FFu},
        {"cut from -2.0", 0, 0, 1, -0x20000, NONE, -0x10000, -0x10000, 0xFFFF00FFu},
        {"no cut while falling", 0, 0, 1, 0x10000, NONE, 0x14000, 0x14000, 0},
        {"an air press neither jumps nor cuts", 0, 0, 1, -0x30000, JUMP, -0x2C000, -0x2C000, 0},
        {"held in the air keeps rising", 0, 0xFFFF, 1, -0x30000, JUMP, -0x2C000, -0x2C000, 0},
        {"gravity's cap", 0, 0, 0, 0x6E000, NONE, 0x70000, 0x70000, 0},
        {"capped stays", 0, 0, 0, 0x70000, NONE, 0x70000, 0x70000, 0},
        {"ground 6 still falls, then walks off", 6, 0, 0, 0x1000, NONE, 0x5000, 0, 0},
        {"standing, no gravity", 1, 0, 0, 0x1000, NONE, 0, 0, 0},
    };
    for (const Case &c : cases) {
        wk_player(100, 100);
        wk_pw16(PLAYER_REC_GROUND, c.ground);
        if (c.ground != 1) wk_pw16(PLAYER_REC_Z, 500);
        wk_pw16(PLAYER_REC_JUMP_BUTTON, c.jump_button);
        wk_pw16(PLAYER_REC_JUMP_HELD, c.jump_held);
        wk_pw32(PLAYER_REC_VZ, static_cast<u32>(c.vz));
        wk_pw32(PLAYER_REC_LAUNCH_VZ, 0x11111111u);
        // The move is checked as a difference in height, so -0x4C000 must raise him by 0x4C000. On
        // ground 6 this needs want_move rather than want_vz: he falls by 0x5000 but ends the frame
        // with speed 0.
        const s32 z0 = wk_prs32(PLAYER_REC_Z);
        frame(c.pad);
        EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), c.want_vz) << c.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_Z), z0 - c.want_move) << c.what;
        EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_LAUNCH_VZ),
                  c.want_launch ? c.want_launch : 0x11111111u)
            << c.what;
    }
    // Rolling along with the roll button held, a jump press is not taken.
    wk_player(100, 100);
    wk_pw32(PLAYER_REC_VY, 0x100);
    wk_pw16(PLAYER_REC_DASH_BUTTON, 1);
    frame(ROLL & JUMP);
    EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 1u);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), 0);
    // A jump from a moving surface has its own strength.
    wk_player(100, 100);
    wk_surface(0, 80, 32, 80, 40, 40);
    wk_pw16(PLAYER_REC_SURFACE, 2);
    frame(JUMP);
    // 0xFFFA6000 is -0x5A000, against -0x50000 from flat ground; a frame of gravity leaves
    // -0x56000.
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), static_cast<s32>(0xFFFA6000u) + 0x4000);
    // A jump's side effects.
    wk_player(100, 100);
    // Set beforehand, so that reading 0 after the frame proves the jump cleared it.
    wk_pw16(PLAYER_REC_SLIPPERY, 1);
    frame(JUMP);
    EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 1u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_JUMP_HELD), 1u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_AIR_READY), 1u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SLIPPERY), 0u);
    EXPECT_EQ(sound(), 98u);
}

// The table holds an x, y pair for each eighth of the circle, so facing 0x300 reads entries 6 and
// 7. Charge counts down as it builds: 0 is the full charge with factor 16, 3 the weakest with 8.
// The speed field and the top speed come out the same for all four.
TEST(PlayerMove, TheDashLaunchesAtSixteenFourteenTwelveOrEightTimesTheTable) {
    const int times[4] = {16, 14, 12, 8};
    for (u16 facing : {0x000, 0x300, 0x700})
        for (u16 charge = 0; charge < 4; charge++) {
            wk_player(100, 100, facing);
            wk_pw16(PLAYER_REC_ACTION, 3);
            wk_pw16(PLAYER_REC_CHARGE, charge);
            wk_pw16(PLAYER_REC_DASH_BUTTON, 1);
            const s32 x0 = wk_prs32(PLAYER_REC_X), y0 = wk_prs32(PLAYER_REC_Y);
            frame(NONE);
            const std::vector<s16> &t = wk_player_data().launch;
            const u32 e = facing >> 8;
            EXPECT_EQ(wk_prs32(PLAYER_REC_VX), times[charge] * t[2 * e]) << facing << " " << charge;
            EXPECT_EQ(wk_prs32(PLAYER_REC_VY), times[charge] * t[2 * e + 1]) << facing;
            EXPECT_EQ(wk_prs32(PLAYER_REC_X), x0) << "no move on the launch frame";
            EXPECT_EQ(wk_prs32(PLAYER_REC_Y), y0);
            EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 2u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_SPEED), 0x4000u);
            EXPECT_EQ(wk_prs32(PLAYER_REC_TOP_SPEED), 0x7800);
            EXPECT_EQ(wk_pr16(PLAYER_REC_DASH_BUTTON), 0u);
            EXPECT_EQ(sound(), 182u);
        }
}

TEST(PlayerMove, ChargingStartsFromTheCrouchAndStepsEveryFifteenFramesOrOnAPress) {
    wk_player(100, 100);
    // The test stands in for the animation code: animation 3 at script position 36 is the state in
    // which holding the button starts the charge.
    wk_pw16(PLAYER_REC_ANIM, 3);
    wk_pw16(PLAYER_REC_ANIM_SCRIPT_POS, 36);
    frame(ROLL);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 3u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 3u);
    EXPECT_EQ(wk_prs16(PLAYER_REC_CHARGE_TIMER), 15);
    EXPECT_EQ(wk_pr16(PLAYER_REC_JUMP_BUTTON), 0xFFFFu);
    EXPECT_EQ(wk_pr16(PLAYER_REC_DASH_BUTTON), 1u);
    EXPECT_EQ(sound(), 171u);
    wk_pw16(PLAYER_REC_ANIM, 7);
    // Fourteen frames leave the charge at 3; the fifteenth, after the loop, takes it to 2 and sets
    // the timer back to 15.
    for (int f = 1; f < 15; f++) {
        frame(ROLL);
        ASSERT_EQ(wk_pr16(PLAYER_REC_CHARGE), 3u) << f;
    }
    frame(ROLL);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 2u);
    EXPECT_EQ(wk_prs16(PLAYER_REC_CHARGE_TIMER), 15);
    // A fresh jump press takes a step at once; holding it does not.
    frame(ROLL & JUMP);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 1u);
    frame(ROLL & JUMP);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 1u);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), 0) << "no jump while charging";
    // A frame without the jump button makes the next press a fresh one, which takes the charge
    // from 1 to 0.
    frame(ROLL);
    frame(ROLL & JUMP);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 0u);
    frame(ROLL & JUMP);
    frame(ROLL);
    EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 0u) << "stops at 0";
}

TEST(PlayerMove, StandingWithTheRollButtonNeverMovesEvenOnASlope) {
    wk_player(100, 100);
    wk_floor(3, 3, 4, 0x03);                       // a shape whose push is large at (4, 4)
    wk_pw16(PLAYER_REC_Z, static_cast<u16>(-100)); // standing: the first frame puts him on it
    const s32 x0 = wk_prs32(PLAYER_REC_X), y0 = wk_prs32(PLAYER_REC_Y);
    for (int f = 0; f < 60; f++) frame(ROLL);
    EXPECT_EQ(wk_prs32(PLAYER_REC_X), x0);
    EXPECT_EQ(wk_prs32(PLAYER_REC_Y), y0);
    // ORed together, the two speeds give 0 only if both are 0.
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX) | wk_prs32(PLAYER_REC_VY), 0);
    frame(NONE); // let go: the slope takes him
    EXPECT_NE(wk_prs32(PLAYER_REC_VX) | wk_prs32(PLAYER_REC_VY), 0);
}

// The roll lasts while the stored speed is at least 4096, compared as signed: 4095 ends it, and so
// does -5000. A roll has no acceleration and leaves the top speed alone, so the marker 0x1234
// survives; its end brings in the walking values with 0x5000.
TEST(PlayerMove, RollingConstantsAndTheRollsEnd) {
    struct Case {
        s16 speed;
        u16 want_action;
        s32 accel, grip, drag, top;
    } cases[] = {
        {4096, 2, 0, 512, 16, 0x1234},
        {0x7000, 2, 0, 512, 16, 0x1234},
        {4095, 0, 1152, 896, 608, 0x5000},
        {-5000, 0, 1152, 896, 608, 0x5000},
    };
    for (const Case &c : cases) {
        wk_player(100, 100, 0);
        wk_pw16(PLAYER_REC_ACTION, 2);
        wk_pw16(PLAYER_REC_SPEED, static_cast<u16>(c.speed));
        wk_pw32(PLAYER_REC_TOP_SPEED, 0x1234);
        wk_pw32(PLAYER_REC_VY, 0x100); // moving: the roll goes on while the button is held
        frame(ROLL);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), c.want_action) << c.speed;
        EXPECT_EQ(wk_prs32(PLAYER_REC_ACCEL), c.accel) << c.speed;
        EXPECT_EQ(wk_prs32(PLAYER_REC_GRIP), c.grip) << c.speed;
        EXPECT_EQ(wk_prs32(PLAYER_REC_DRAG), c.drag) << c.speed;
        EXPECT_EQ(wk_prs32(PLAYER_REC_TOP_SPEED), c.top) << c.speed;
    }
    // The other rows: slippery, frozen, air, low traction, and the shoes' top speed.
    struct Row {
        const char *what;
        u16 slippery, frozen, float_height, low_traction, shoes, ground;
        s32 accel, grip, drag, top;
    } rows[] = {
        {"slippery", 1, 0, 0, 0, 0, 1, 512, 128, 128, 0x5000},
        {"frozen", 0, 4, 0, 0, 0, 0, 256, 32, 32, 0x5000},
        {"floating", 0, 0, 5, 0, 0, 0, 768, 512, 352, 0x5000},
        {"low traction", 0, 0, 0, 1, 0, 1, 256, 32, 32, 0x5000},
        {"shoes", 0, 0, 0, 0, 100, 1, 1152, 896, 608, 0x6800},
    };
    // Each row writes all its fields, zeros included, so no row depends on the one before it.
    for (const Row &r : rows) {
        wk_player(100, 100);
        wk_pw16(PLAYER_REC_SLIPPERY, r.slippery);
        wk_pw16(PLAYER_REC_FROZEN, r.frozen);
        wk_pw16(PLAYER_REC_FLOAT_HEIGHT, r.float_height);
        gv_wr(GV_low_traction, r.low_traction);
        wk_pw16(PLAYER_REC_SHOES, r.shoes);
        wk_pw16(PLAYER_REC_GROUND, r.ground);
        if (!r.ground) wk_pw16(PLAYER_REC_Z, 500);
        frame(NONE);
        EXPECT_EQ(wk_prs32(PLAYER_REC_ACCEL), r.accel) << r.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_GRIP), r.grip) << r.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_DRAG), r.drag) << r.what;
        EXPECT_EQ(wk_prs32(PLAYER_REC_TOP_SPEED), r.top) << r.what;
    }
}

// A full circle is 0x800 and a turn is 0x40 a frame, so the short way down from 0 gives 0x7C0.
// FACING_PREV takes the facing from before a step and is left alone when he does not turn, as
// 0x123 shows. A negative target is turned to by its size and stored as positive once reached.
TEST(PlayerMove, Turning) {
    wk_player(100, 100); // builds the kit's tables
    const std::vector<u16> dirs = wk_player_data().pad_dirs;
    const u8 RIGHT = 0xF7;
    struct Case {
        const char *what;
        u16 facing, prev;
        s16 target;
        u8 pad;
        u16 want_facing, want_prev;
        s16 want_target;
    } cases[] = {
        {"towards the pad, the short way", 0x000, 0, 0, RIGHT, 0x7C0, 0x000, s16(dirs[7])},
        {"reached", dirs[7], 0x123, 0, RIGHT, dirs[7], 0x123, s16(dirs[7])},
        {"let go mid-turn goes on to the next eighth", 0x140, 0, 0x300, NONE, 0x180, 0x140, 0x300},
        {"let go on an eighth stays", 0x100, 0, 0x300, NONE, 0x100, 0, 0x300},
        {"a negative target turns without input", 0x000, 0, -0x200, NONE, 0x040, 0x000, -0x200},
        {"and is taken once reached", 0x200, 0, -0x200, NONE, 0x200, 0, 0x200},
    };
    for (const Case &c : cases) {
        wk_player(100, 100, c.facing);
        wk_pw16(PLAYER_REC_FACING_PREV, c.prev);
        wk_pw16(PLAYER_REC_FACING_TARGET, static_cast<u16>(c.target));
        frame(c.pad);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), c.want_facing) << c.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_PREV), c.want_prev) << c.what;
        EXPECT_EQ(wk_prs16(PLAYER_REC_FACING_TARGET), c.want_target) << c.what;
    }
    // Exactly opposite: the last turn's direction repeats, facing_prev untouched.
    for (int up = 0; up < 2; up++) {
        wk_player(100, 100, 0x200);
        const u16 target = static_cast<u16>(0x600);
        // The pad's low four bits index a table of 16-bit facings, so 0xFE reads entry 0x0E. The
        // write follows wk_player because that call builds the tables.
        mem_w16(WK_PLR_PAD_DIRS + 2 * 0x0E, target); // up held asks for 0x600
        // 0x200 and 0x600 are half a circle apart, so neither way is shorter and this field
        // decides: with 0x1C0 the facing steps to 0x1C0, with 0x240 to 0x240.
        wk_pw16(PLAYER_REC_FACING_PREV, up ? 0x1C0 : 0x240);
        frame(0xFE);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), up ? 0x1C0u : 0x240u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_PREV), up ? 0x1C0u : 0x240u);
    }
}

TEST(PlayerMove, SpeedInTheHerosFrame) {
    // From rest, facing 0 (forward is +Y): one frame of acceleration less the drag.
    wk_player(100, 100, 0);
    mem_w16(WK_PLR_PAD_DIRS + 2 * 0x0D, 0); // down held asks for facing 0
    frame(0xFD);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SPEED), 1152 - 608);
    // The factor 32767 and the shift by 11 make the velocity nearly 16 times the speed: 544 gives
    // 8703.
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), (32767 * 544) >> 11);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0);
    // At full speed the forward speed is cut to 0x7F00.
    wk_player(100, 100, 0);
    mem_w16(WK_PLR_PAD_DIRS + 2 * 0x0D, 0);
    // Over 16 this is about 32767, above the limit of 0x7F00, so the cut has to act; the velocity
    // is then made again from the cut speed.
    wk_pw32(PLAYER_REC_VY, 0x7FFFF);
    frame(0xFD);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SPEED), 0x7F00);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), (32767 * 0x7F00) >> 11);
    // Sideways the grip slows him to a stop without turning the sign.
    wk_player(100, 100, 0);
    // At facing 0, X is the sideways axis. 0x1000 is a side speed of about 256, less than the grip
    // of 896, so taking off the whole grip would push him the other way.
    wk_pw32(PLAYER_REC_VX, 0x1000);
    frame(NONE);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SIDE_SPEED), 0);
}

} // namespace
