// The hero's steering and speed: turning, the roll and the charged dash, the move constants,
// the speed in his own frame, the slope push, jumps, gravity and the move itself.
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "host/wrap.h"

namespace {

constexpr u16 SOUND_JUMP = 98;
constexpr u16 SOUND_CHARGE = 171;
constexpr u16 SOUND_LAUNCH = 182;
// The comparison is strict, so a roll needs a speed of at least 0x1000. Speeds are velocities
// shifted right by 4, which makes 0x1000 one unit a frame and the usual 0x5000 top speed five.
constexpr s16 ROLL_MIN_SPEED = 4095;
// Kept below 0x7FFF because both speeds are stored and reused as signed 16-bit words; a larger
// value would change sign.
constexpr s32 SPEED_CAP = 0x7F00;
constexpr s32 GRAVITY = 0x4000;
constexpr s32 FALL_MAX = 0x70000;
constexpr s32 SURFACE_JUMP_VZ = static_cast<s32>(0xFFFA6000u); // -5.625 units a frame
constexpr s32 CUT_FAST = -0x32000;
constexpr s32 CUT_EASE = 0x18000;
constexpr u16 CHARGE_FRAMES = 15;
constexpr u16 ANIM_CHARGE = 7;
constexpr u16 ANIM_CROUCH = 3;
constexpr u16 CROUCH_SCRIPT_POS = 36;

// All four are in speed units. With a direction held, forward speed gains accel less drag (NORMAL:
// 1152 - 608 = 544 a frame); without one it loses drag. Sideways speed loses grip in both cases.
struct move_constants {
    s32 accel, grip, drag, top_speed;
};
constexpr move_constants SLIPPERY = {512, 128, 128, 0x5000};
constexpr move_constants FROZEN = {256, 32, 32, 0x5000};
constexpr move_constants AIR = {768, 512, 352, 0x5000};
constexpr move_constants LOW_TRACTION = {256, 32, 32, 0x5000};
constexpr move_constants NORMAL = {1152, 896, 608, 0x5000};
constexpr s32 ROLL_ACCEL = 0, ROLL_GRIP = 512, ROLL_DRAG = 16;
constexpr s32 SHOES_TOP_SPEED = 0x6800;
constexpr s32 DASH_TOP_SPEED = 0x7800;
constexpr u16 DASH_SPEED = 0x4000;

// Shifts the unsigned bits so that negative values and overflow wrap as in a 32-bit register; n
// must stay below 32.
s32 shl(s32 v, u32 n) {
    return static_cast<s32>(static_cast<u32>(v) << n);
}

// Must run before the position is written. On frames when the hero stays in place it makes the
// previous position equal the current one.
void store_prev(void) {
    plr_w16(PLAYER_REC_PREV_X, plr_r16(PLAYER_REC_X));
    plr_w16(PLAYER_REC_PREV_Z, plr_r16(PLAYER_REC_Z));
    plr_w16(PLAYER_REC_PREV_Y, plr_r16(PLAYER_REC_Y));
}

// One turning step toward target: a step of rate, the short way round; exactly opposite, the
// way of the last turn. 1 when the facing already was the target.
int turn_toward(u16 target, int rate) {
    const u16 facing = plr_r16(PLAYER_REC_FACING);
    if (facing == target) return 1;
    // The distance is taken modulo a full turn of 0x800. From facing 0 to target 0x100 it is
    // 0x700, which is over half a turn, so the facing goes up.
    const u16 d = static_cast<u16>((facing - target) & 0x7FE);
    int up;
    // At exactly half a turn neither way is shorter, so the sign of the stored value minus the
    // facing decides, and the stored value is left as it was.
    if (d == 0x400) {
        up = static_cast<s16>(plr_r16(PLAYER_REC_FACING_PREV) - facing) > 0;
    } else {
        plr_w16(PLAYER_REC_FACING_PREV, facing);
        up = d > 0x400;
    }
    plr_w16(PLAYER_REC_FACING, static_cast<u16>(up ? facing + rate : facing - rate));
    return 0;
}

// The direction bits are clear while pressed, so all bits set means no direction is held. In that
// case a negative target is a turn to finish without the pad, and any other target is what the pad
// last left or a finished turn.
void turning(u8 dirs) {
    const int rate = port_rp_turn_rate();
    if (dirs != PLR_PAD_DIRS) {
        plr_w16(PLAYER_REC_NO_STEER, 0);
        const u32 table = gv_rd(GV_pad_dir_table_ptr);
        plr_w16(PLAYER_REC_FACING_TARGET, mem_r16(table + 2u * dirs));
        turn_toward(plr_r16(PLAYER_REC_FACING_TARGET), rate);
    } else if (plr_rs16(PLAYER_REC_FACING_TARGET) < 0) {
        const u16 aim = static_cast<u16>(-plr_rs16(PLAYER_REC_FACING_TARGET) & 0x7FF);
        // turn_toward reports 1 only when the facing matched before the step, so the negative
        // target is replaced on the frame after arrival.
        if (turn_toward(aim, rate)) plr_w16(PLAYER_REC_FACING_TARGET, plr_r16(PLAYER_REC_FACING));
    } else {
        plr_w16(PLAYER_REC_NO_STEER, 1);
        // An interrupted turn goes on to the next of the eight directions.
        const u16 target = plr_r16(PLAYER_REC_FACING_TARGET);
        // The mask tests whether the distance is a whole number of 0x100 steps, an eighth of a
        // turn. With target 0, facing 0x300 stays and facing 0x340 keeps turning.
        if ((plr_r16(PLAYER_REC_FACING) - target) & 0xFE) turn_toward(target, rate);
    }
    // Wraps the facing into 0 to 0x7FE and keeps it even. It serves as a byte offset into a table
    // of 16-bit sines, and its top bits pick one of eight launch pairs.
    plr_w16(PLAYER_REC_FACING, plr_r16(PLAYER_REC_FACING) & 0x7FE);
}

// Runs when the roll button is released during a charge. It only sets the velocities; the hero
// first moves by them on the next frame, as this one ends as still.
void launch_dash(void) {
    plr_sound(SOUND_LAUNCH);
    plr_w16(PLAYER_REC_DASH_BUTTON, 0);
    plr_w16(PLAYER_REC_ACTION, PLR_ACTION_ROLL);
    plr_w32(PLAYER_REC_TOP_SPEED, DASH_TOP_SPEED);
    const u32 pair = gv_rd(GV_launch_table_ptr) + 4u * (plr_r16(PLAYER_REC_FACING) >> 8);
    const s32 tx = mem_rs16(pair), ty = mem_rs16(pair + 2);
    s32 vx = shl(tx, 4), vy = shl(ty, 4);
    // The next frame's choice of constants reads this speed before a new one is worked out.
    // Without it the roll would count as too slow and end at once.
    plr_w16(PLAYER_REC_SPEED, DASH_SPEED);
    // The charge counts down, so a lower value launches faster: 3 gives 16t - 8t = 8t, 2 gives
    // 12t, 1 gives 14t and 0 gives the full 16t.
    const u16 charge = plr_r16(PLAYER_REC_CHARGE);
    if (charge) {
        vx = wrap_sub(vx, shl(tx, charge & 31));
        vy = wrap_sub(vy, shl(ty, charge & 31));
    }
    plr_w32(PLAYER_REC_VX, static_cast<u32>(vx));
    plr_w32(PLAYER_REC_VY, static_cast<u32>(vy));
    store_prev();
}

void charging(u8 pad) {
    plr_w16(PLAYER_REC_DASH_BUTTON, 1);
    const u16 anim = plr_r16(PLAYER_REC_ANIM);
    if (anim == ANIM_CHARGE) {
        // Pad bits are clear while pressed, so this is true only on the frame the jump button goes
        // down. Zeroing the timer makes the countdown below take a charge step on this same frame.
        if (!(pad & PLR_PAD_JUMP) && (gv_rd(GV_pad_byte_prev) & PLR_PAD_JUMP)) {
            plr_sound(SOUND_CHARGE);
            plr_w16(PLAYER_REC_CHARGE_TIMER, 0);
        }
        if (plr_r16(PLAYER_REC_CHARGE)) {
            // Untouched, the timer takes a step every 15 frames, so a charge of 3 reaches 0 after
            // 45. At 0 the countdown stops.
            const s16 t = static_cast<s16>(plr_rs16(PLAYER_REC_CHARGE_TIMER) - 1);
            plr_w16(PLAYER_REC_CHARGE_TIMER, static_cast<u16>(t));
            if (t <= 0) {
                plr_sound(SOUND_CHARGE);
                plr_w16(PLAYER_REC_CHARGE, plr_r16(PLAYER_REC_CHARGE) - 1u);
                plr_w16(PLAYER_REC_CHARGE_TIMER, CHARGE_FRAMES);
            }
        }
    } else if (anim == ANIM_CROUCH && plr_r16(PLAYER_REC_ANIM_SCRIPT_POS) == CROUCH_SCRIPT_POS) {
        plr_sound(SOUND_CHARGE);
        plr_w16(PLAYER_REC_ACTION, PLR_ACTION_CHARGE);
        plr_w16(PLAYER_REC_CHARGE, 3);
        plr_w16(PLAYER_REC_CHARGE_TIMER, CHARGE_FRAMES);
        plr_w16(PLAYER_REC_JUMP_BUTTON, PLR_JUMP_HELD);
    }
    store_prev();
}

// The ground actions; 1 when the hero stays in place this frame (launch or charge).
int ground_actions(u8 pad) {
    // Reached only with the hero on the ground, so a jump still marked here has landed.
    if (plr_r16(PLAYER_REC_ACTION) == PLR_ACTION_JUMP) plr_w16(PLAYER_REC_ACTION, 0);
    if (plr_r16(PLAYER_REC_SLIPPERY)) {
        plr_w16(PLAYER_REC_DASH_BUTTON, 0);
        return 0;
    }
    const int roll_held = !(pad & PLR_PAD_ROLL);
    // While he moves, releasing the roll button does not end the roll; choose_constants ends it
    // once the speed is too low. Charging is possible only with both velocities at zero.
    if (plr_rs32(PLAYER_REC_VX) || plr_rs32(PLAYER_REC_VY)) {
        if (roll_held) {
            port_rp_roll();
            plr_w16(PLAYER_REC_ACTION, PLR_ACTION_ROLL);
        } else {
            plr_w16(PLAYER_REC_DASH_BUTTON, 0);
        }
        return 0;
    }
    if (plr_r16(PLAYER_REC_ACTION) == PLR_ACTION_CHARGE && !roll_held) {
        launch_dash();
        return 1;
    }
    if (!roll_held) {
        plr_w16(PLAYER_REC_ACTION, 0);
        plr_w16(PLAYER_REC_DASH_BUTTON, 0);
        return 0;
    }
    charging(pad);
    return 1;
}

void set_constants(const move_constants &c) {
    plr_w32(PLAYER_REC_ACCEL, static_cast<u32>(c.accel));
    plr_w32(PLAYER_REC_GRIP, static_cast<u32>(c.grip));
    plr_w32(PLAYER_REC_DRAG, static_cast<u32>(c.drag));
    plr_w32(PLAYER_REC_TOP_SPEED, static_cast<u32>(c.top_speed));
}

// The order of the tests is the priority: slippery and frozen win over a roll, and a roll over the
// air values. A nonzero result from port_rp_move_constants skips everything here, the shoes
// included.
void choose_constants(void) {
    if (port_rp_move_constants()) return;
    const u16 action = plr_r16(PLAYER_REC_ACTION);
    if (plr_r16(PLAYER_REC_SLIPPERY)) {
        set_constants(SLIPPERY);
    } else if (plr_r16(PLAYER_REC_FROZEN)) {
        set_constants(FROZEN);
    } else if (action == PLR_ACTION_ROLL && plr_rs16(PLAYER_REC_SPEED) > ROLL_MIN_SPEED) {
        // Rolling: no acceleration, almost no forward drag, the top speed as it was.
        plr_w32(PLAYER_REC_ACCEL, ROLL_ACCEL);
        plr_w32(PLAYER_REC_GRIP, ROLL_GRIP);
        plr_w32(PLAYER_REC_DRAG, ROLL_DRAG);
        // Returns before the shoes line so that the top speed set by a dash launch lasts as long
        // as the roll.
        return;
    } else if (action == PLR_ACTION_ROLL) {
        plr_w16(PLAYER_REC_ACTION, 0);
        set_constants(gv_rd(GV_low_traction) ? LOW_TRACTION : NORMAL);
    } else if (plr_r16(PLAYER_REC_FLOAT_HEIGHT) || action == PLR_ACTION_JUMP) {
        set_constants(AIR);
    } else if (gv_rd(GV_low_traction)) {
        set_constants(LOW_TRACTION);
    } else {
        set_constants(NORMAL);
    }
    if (plr_r16(PLAYER_REC_SHOES)) plr_w32(PLAYER_REC_TOP_SPEED, SHOES_TOP_SPEED);
}

// Brings v toward zero by a non-negative amount and stops there, so friction cannot reverse the
// motion.
s32 slow_down(s32 v, s32 by) {
    if (v > 0) {
        v -= by;
        if (v < 0) v = 0;
    } else if (v < 0) {
        v += by;
        if (v > 0) v = 0;
    }
    return v;
}

// Speed above top is worn down by accel a frame rather than cut: with top 0x5000 and accel 0x480,
// 0x5100 becomes 0x4C80. A roll has accel 0, so its excess is limited only by SPEED_CAP.
s32 limit(s32 v, s32 top, s32 accel) {
    if (v > top) {
        v = v <= SPEED_CAP ? v - accel : SPEED_CAP;
    } else if (v < -top) {
        v = v >= -SPEED_CAP ? v + accel : -SPEED_CAP;
    }
    return v;
}

// x and y are added to the velocities; jump is the upward strength of a jump from this cell,
// positive for up.
struct slope_push {
    s32 x, y, jump;
};

// The push of the hero's cell at his position inside it, from the push records by the
// shape chosen for that half of the cell.
slope_push cell_push(void) {
    const u16 word = obj_height_word(plr_rs16(PLAYER_REC_CELL) & 0x7FFF);
    u8 shape = static_cast<u8>(word);
    // The shape is four 2-bit fields. When each has its low bit set, as in 0x55 or 0xFF, it is
    // treated as shape 0.
    if ((shape & 0x55) == 0x55) shape = 0;
    const u32 x = plr_r16(PLAYER_REC_X) & 31, y = plr_r16(PLAYER_REC_Y) & 31;
    const u32 turn = plr_shape_half(shape, x, y);
    // Rotates the shape by whole fields so one record serves its turned forms; the vector is
    // turned to match below. With turn 1, shape 0x01 looks up 0x04, and a record of (3, 5) comes
    // back as (-5, 3).
    const u8 s = static_cast<u8>(turn == 0   ? shape
                                 : turn == 1 ? (shape << 2) | (shape >> 6)
                                 : turn == 2 ? (shape << 4) | (shape >> 4)
                                             : (shape >> 2) | (shape << 6));
    const u32 offsets = mem_r32(gt_at(GT_slope_table_ptrs, 0));
    // The offsets are signed 16-bit values and are sign-extended, so a record may lie before the
    // base pointer.
    const u32 rec =
        gv_rd(GV_slope_push_ptr) + static_cast<u32>(static_cast<s32>(mem_rs16(offsets + 2u * s)));
    const s32 a = mem_rs16(rec), b = mem_rs16(rec + 2);
    slope_push p{a, b, mem_rs16(rec + 4)};
    if (turn == 2) p = {-a, -b, p.jump};
    if (turn == 3) p = {b, -a, p.jump};
    if (turn == 1) p = {-b, a, p.jump};
    return p;
}

s32 abs32(s32 v) {
    return v < 0 ? -v : v;
}
s32 clamp_vel(s32 v) {
    return v > PLR_VEL_LIMIT ? PLR_VEL_LIMIT : v < -PLR_VEL_LIMIT ? -PLR_VEL_LIMIT : v;
}

// The clamp and the move by the velocities.
void move_by(s32 vx, s32 vy, s32 vz) {
    vx = clamp_vel(vx);
    vy = clamp_vel(vy);
    plr_w32(PLAYER_REC_VX, static_cast<u32>(vx));
    plr_w32(PLAYER_REC_VY, static_cast<u32>(vy));
    plr_w32(PLAYER_REC_VZ, static_cast<u32>(vz));
    // Saved after the velocities but before the position changes, so it holds where this move
    // began.
    store_prev();
    plr_w32(PLAYER_REC_X, static_cast<u32>(wrap_add(plr_rs32(PLAYER_REC_X), vx)));
    // Z grows upward while a negative vz means rising, hence the subtraction.
    plr_w32(PLAYER_REC_Z, static_cast<u32>(wrap_sub(plr_rs32(PLAYER_REC_Z), vz)));
    plr_w32(PLAYER_REC_Y, static_cast<u32>(wrap_add(plr_rs32(PLAYER_REC_Y), vy)));
}

void end_homing(void) {
    plr_w16(PLAYER_REC_HOMING, 0);
    plr_w16(PLAYER_REC_HOMING_FRAMES, 0);
    plr_w16(PLAYER_REC_BUSY, 0);
}

// Ends when the hero starts to rise or the frame count runs out. The move is still made on the
// ending frame, and no gravity is added here.
void homing_dash(void) {
    port_homing_steer();
    if (plr_rs32(PLAYER_REC_VZ) < 0) {
        end_homing();
    } else {
        const s16 left = static_cast<s16>(plr_rs16(PLAYER_REC_HOMING_FRAMES) - 1);
        plr_w16(PLAYER_REC_HOMING_FRAMES, static_cast<u16>(left));
        if (left <= 0) end_homing();
    }
    move_by(plr_rs32(PLAYER_REC_VX), plr_rs32(PLAYER_REC_VY), plr_rs32(PLAYER_REC_VZ));
}

void speed_and_move(u8 pad) {
    const u32 sine = gv_rd(GV_sine_table_ptr) + plr_r16(PLAYER_REC_FACING);
    // 512 bytes is 256 entries, a quarter turn, so the same table gives the cosine.
    const s32 sn = mem_rs16(sine), cs = mem_rs16(sine + 512);
    const s32 p = static_cast<s16>(plr_rs32(PLAYER_REC_VX) >> 4);
    const s32 q = static_cast<s16>(plr_rs32(PLAYER_REC_VY) >> 4);
    // Products of 16-bit values; their sums are taken in 64 bits and wrap to 32 as the
    // console's registers do.
    s32 u = static_cast<s32>((static_cast<s64>(cs) * p + static_cast<s64>(sn) * q) >> 15);
    s32 w = static_cast<s32>((static_cast<s64>(cs) * q - static_cast<s64>(sn) * p) >> 15);
    const s32 accel = plr_rs32(PLAYER_REC_ACCEL);
    if ((pad & PLR_PAD_DIRS) != PLR_PAD_DIRS) w += accel;
    u = slow_down(u, plr_rs32(PLAYER_REC_GRIP));
    w = slow_down(w, plr_rs32(PLAYER_REC_DRAG));
    const s32 top = plr_rs32(PLAYER_REC_TOP_SPEED);
    u = limit(u, top, accel);
    w = limit(w, top, accel);
    plr_w16(PLAYER_REC_SIDE_SPEED, static_cast<u16>(u));
    plr_w16(PLAYER_REC_SPEED, static_cast<u16>(w));
    const s64 u16v = static_cast<s16>(u), w16v = static_cast<s16>(w);
    // Turns the speeds back to map velocities. The shifts 4, 15 and 11 add up to 30, so with sines
    // scaled to 2^15 the round trip keeps the magnitude.
    s32 vx = static_cast<s32>((cs * u16v - sn * w16v) >> 11);
    s32 vy = static_cast<s32>((sn * u16v + cs * w16v) >> 11);

    slope_push push{0, 0, 0};
    const int on_surface = plr_r16(PLAYER_REC_SURFACE) != 0;
    if (plr_r16(PLAYER_REC_GROUND) && !on_surface) {
        push = cell_push();
        // A nearly still hero, under 1/32 unit a frame on each axis, is not pushed by a weak slope
        // and can stand on it.
        const int small = abs32(push.x) <= 0xFFF && abs32(push.y) <= 0xFFF && abs32(vx) <= 0x7FF &&
                          abs32(vy) <= 0x7FF;
        if (!small) {
            s32 px = push.x, py = push.y;
            if (plr_r16(PLAYER_REC_ACTION) == PLR_ACTION_ROLL) {
                px >>= 2;
                py >>= 2;
            }
            if (!port_rp_shoes_slope()) {
                // Adds one and a quarter times the push: 0x1000 becomes 0x1400, or 0x500 in a roll
                // after the quartering above.
                vx = wrap_add(vx, px + (px >> 2));
                vy = wrap_add(vy, py + (py >> 2));
            }
        }
    }

    const s16 jb = plr_rs16(PLAYER_REC_JUMP_BUTTON);
    const u16 ground = plr_r16(PLAYER_REC_GROUND);
    const s32 vz = plr_rs32(PLAYER_REC_VZ);
    s32 d;
    if (jb == 1 && ground && !plr_r16(PLAYER_REC_DASH_BUTTON)) {
        // Uses the full push, not the one reduced for a roll, so a jump from a slope also throws
        // him along it. On a surface the push is zero.
        vx = wrap_add(vx, shl(push.x, 5));
        vy = wrap_add(vy, shl(push.y, 5));
        d = on_surface ? SURFACE_JUMP_VZ : -16 * push.jump;
        plr_w16(PLAYER_REC_GROUND, 0);
        plr_w16(PLAYER_REC_JUMP_HELD, 1);
        plr_w16(PLAYER_REC_ACTION, PLR_ACTION_JUMP);
        plr_w16(PLAYER_REC_AIR_READY, 1);
        plr_w16(PLAYER_REC_SLIPPERY, 0);
        // The low byte is 0 for a full launch and 0xFF once the jump was cut, so the two can be
        // told apart.
        plr_w32(PLAYER_REC_LAUNCH_VZ, static_cast<u32>(d) & 0xFFFFFF00u);
        plr_sound(SOUND_JUMP);
        d += GRAVITY;
        if (d > FALL_MAX) d = FALL_MAX;
    } else if ((jb == 0 || (ground && jb != 2)) && plr_r16(PLAYER_REC_JUMP_HELD) && vz < 0) {
        // Letting go while rising cuts the jump.
        d = vz < CUT_FAST ? vz + CUT_EASE : vz;
        d >>= 1;
        plr_w32(PLAYER_REC_LAUNCH_VZ, (static_cast<u32>(d) & 0xFFFFFF00u) | 0xFF);
        plr_w16(PLAYER_REC_JUMP_HELD, 0);
    } else {
        d = vz + GRAVITY;
        if (d > FALL_MAX) d = FALL_MAX;
        // On the ground the fall speed is held at zero, except for ground value 6, where gravity
        // keeps building up.
        if (ground != 0 && ground != 6) d = 0;
    }
    move_by(vx, vy, d);
}

} // namespace

// Homing replaces the whole frame and ignores the pad. Otherwise the order matters: turning
// settles the facing that the launch and the speed split read, the ground actions set the action
// that picks the constants, and the constants feed the move. Still frames leave before the
// constants; walking frames leave after them, with the position untouched.
int plr_move_frame(void) {
    if (plr_r16(PLAYER_REC_HOMING)) {
        homing_dash();
        return PLR_MOVED;
    }
    const u8 pad = reg_b(reg_cell_b(18));
    turning(pad & PLR_PAD_DIRS);
    if (plr_r16(PLAYER_REC_GROUND) && ground_actions(pad)) return PLR_STILL;
    choose_constants();
    if (plr_r16(PLAYER_REC_WALK_X)) return PLR_WALKING;
    speed_and_move(pad);
    return PLR_MOVED;
}
