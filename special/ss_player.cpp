// The special stage's player: its update and state dispatch, the input routines of its states
// with the jump and the hit, and the motion rules made of the running, course-following and
// airborne steps.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_runner.h"
#include "special/ss_sound.h"
#include "special/ss_store.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/wrap.h"

namespace {

s32 clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The limits are uneven because negative is up: the player may rise at 32.0 a tick but fall at no
// more than 10.0.
constexpr s32 VERT_MIN = static_cast<s32>(0xFFE00000u); // -32.0
constexpr s32 VERT_MAX = 0x000A0000;                    // 10.0
constexpr s32 SIDE_MAX = 0x000E0000;                    // 14.0
constexpr s32 FWD_CRUISE = 0x000E0000;                  // 14.0
constexpr s32 FWD_FLOOR = 0x000A0000;                   // 10.0
constexpr s32 DRAG = static_cast<s32>(0xFFFFF400u);     // -0.046875
// Serves three uses: gravity in most airborne states, the constant press onto the surface in
// ss_move_vertical, and the strength of the slope's pull in ss_plr_run_step. Changing it alters
// all three.
constexpr s32 WEIGHT = 0x5800;                          // 0.34375

s32 clamp_vert(s32 v) {
    return clamp(v, VERT_MIN, VERT_MAX);
}
s32 clamp_side(s32 v) {
    return clamp(v, -SIDE_MAX, SIDE_MAX);
}

u32 rail_of(const ss_player_blk &p) {
    return mem_r32(p.mot + SS_PM_RAIL);
}
// Read as a signed byte, so a stored value above 127 comes out negative and find_rule rejects it.
s32 state_of(const ss_player_blk &p) {
    return mem_rs8(p.fig + SS_FIG_STATE);
}
u32 flags_of(const ss_player_blk &p) {
    return mem_r8(p.fig + SS_FIG_FLAGS);
}
void set_flags(const ss_player_blk &p, u32 f) {
    ss_ws8(p.fig + SS_FIG_FLAGS, f);
}
void set_state(const ss_player_blk &p, s32 s) {
    ss_ws8(p.fig + SS_FIG_STATE, static_cast<u32>(s));
}
s32 anim_of(const ss_player_blk &p) {
    return mem_rs16(p.fig + SS_FIG_ANIM_REQ);
}
void set_anim(const ss_player_blk &p, s32 a) {
    ss_ws16(p.fig + SS_FIG_ANIM_REQ, a);
}
// Either bit counts as support here, while ss_player_surface_choice looks at the platform bit
// alone and input_leap_landing at the standing bit alone.
bool on_surface(const ss_player_blk &p) {
    return (flags_of(p) & (SS_FIGF_STANDING | SS_FIGF_PLATFORM)) != 0;
}

// The shape type of the player's node: the type byte, less 60 above 60.
s32 folded_type(const ss_player_blk &p) {
    s32 t = ss_NodeType(mem_r8(p.data + SS_PD_NODE));
    // Type 61 becomes 1 and 75 becomes 15, but 60 itself stays 60. The type ranges tested further
    // down therefore cover both groups.
    return t > 60 ? t - 60 : t;
}

// The pad bits the handlers test in the low byte of the stage pad words.
constexpr u32 PAD_B = 0x10;
// Two bits in one mask: tests compare the result with zero, so either button is enough.
constexpr u32 PAD_AC = 0x60;
u32 pad_held(void) {
    return ss_rd(SV_ss_pad1_held);
}
u32 pad_new(void) {
    return ss_rd(SV_ss_pad1_new);
}

// --- Course step and placements -----------------------------------------------------------------

void course_step(const ss_player_blk &p) {
    // The rail must still hold the previous tick's place when the movement is measured. Once
    // ss_plr_rail_take_place has copied the course position into it, the difference would be zero.
    ss_CoursePosition(p.data);
    ss_plr_rail_moved(p.mot);
}

// The rail takes the new place first because the sideways shift is rotated by its heading. The
// radius limit comes before the snap, and the floor, ceiling, pitch and bank are copied last so
// that the landing sees values for the final position.
void rail_placement(const ss_player_blk &p, s32 limit) {
    ss_plr_rail_take_place(p.mot);
    ss_plr_place_by_rail(p);
    ss_clamp_radius(p, limit);
    ss_SnapToCourse(p.data);
    ss_plr_rail_take_surface(p.mot);
}

// Same order as rail_placement, but the position is rebuilt from the tube's axis and the roll
// instead of being carried on from the last tick.
void tube_placement(const ss_player_blk &p, s32 limit) {
    ss_plr_rail_take_place(p.mot);
    ss_plr_place_on_tube(p);
    ss_clamp_radius(p, limit);
    ss_SnapToCourse(p.data);
    ss_plr_rail_take_surface(p.mot);
}

void add_pos(const ss_player_blk &p, u32 off, s32 d) {
    ss_ws32(p.data + off, wrap_add(mem_rs32(p.data + off), d));
}

// The requested face sequence (0, 2 or 3).
void set_face(const ss_player_blk &p, u32 face) {
    ss_ws8(p.fig + SS_FIG_FACE_REQ, face);
}

// --- Motion rules -------------------------------------------------------------------------------

// State 0: the player rides with the partner, facing the camera's way.
void motion_follow_partner(const ss_player_blk &p) {
    const u32 partner = ss_rd(SV_ss_partner_data);
    const u32 longs[] = {SS_PD_X,       SS_PD_Y,    SS_PD_Z,   SS_PD_DIST,
                         SS_PD_FORWARD, SS_PD_VERT, SS_PD_SIDE};
    // Place and speeds are copied whole, so this state needs no speed step and no landing, and the
    // figure's flags stay as they are.
    for (u32 off : longs) ss_ws32(p.data + off, mem_rs32(partner + off));
    ss_ws8(p.data + SS_PD_NODE, mem_r8(partner + SS_PD_NODE));
    course_step(p);
    ss_plr_rail_take_place(p.mot);
    ss_SnapToCourse(p.data);
    ss_plr_rail_take_surface(p.mot);
    const u32 cam = static_cast<u16>(ss_rd(SV_ss_cam_heading));
    const u32 yaw = mem_r16(p.data + SS_PD_ANGLE_Y);
    u32 face = 0;
    // Worked from yaw minus camera heading: 0x2000 gives d = -0x2000 and face 2, 0x4000 gives d =
    // 0 and face 0, 0x6000 gives d = 0x2000 and face 3. When the yaw is level with the camera or
    // behind it, this test fails and face 0 stays. The 16-bit casts make the comparison work
    // across the wrap at 0x10000.
    if (static_cast<s16>(cam - yaw) < 0) {
        const s32 d = static_cast<s16>(yaw - 0x4000u - cam);
        if (d > 0x1800)
            face = 3;
        else if (d < -0x17FF)
            face = 2;
    }
    set_face(p, face);
}

void motion_run(const ss_player_blk &p) {
    ss_run_body(p);
}

void motion_jump(const ss_player_blk &p) {
    ss_plr_accel_air(p);
    ss_plr_air_rise(p);
}

void motion_fall(const ss_player_blk &p) {
    ss_plr_accel_air(p);
    ss_plr_air_fall(p);
}

// State 5: rolling along the tube; off the course it falls, landed it keeps rolling while fast.
void motion_roll(const ss_player_blk &p) {
    ss_move_roll_step(p);
    course_step(p);
    switch (ss_player_surface_choice(p)) {
    case SS_SURF_PLATFORM:
        rail_placement(p, SS_RAIL_LIMIT);
        ss_plr_land_floor_level(p);
        break;
    case SS_SURF_TUBE:
        tube_placement(p, SS_TUBE_LIMIT);
        ss_plr_land_tube(p);
        break;
    case SS_SURF_OFF:
        rail_placement(p, SS_RAIL_LIMIT);
        set_flags(p, flags_of(p) & SS_FIGF_LAND_KEEP);
        set_state(p, 4);
        // Leaving here matters: the speed test below would otherwise overwrite state 4 with state
        // 5 or 1.
        return;
    }
    // ss_move_roll_step lifts a slow speed to 10.0 before scaling it by the cosine of the heading
    // lag, so a spent roll arrives at 10.0 or less. Exactly 10.0 already ends the roll.
    if (mem_rs32(p.data + SS_PD_FORWARD) > FWD_FLOOR) {
        set_anim(p, 6);
        set_state(p, 5);
    } else {
        set_anim(p, 1);
        set_state(p, 1);
    }
}

void motion_hit(const ss_player_blk &p) {
    ss_plr_accel_air(p);
    // Flag 0 keeps the rail's bank and roll, unlike the other airborne motions, which pass 1 and
    // clear them.
    ss_air_start(p, 0);
    ss_clamp_radius(p, SS_RAIL_LIMIT);
    ss_plr_land_floor(p);
}

// State 7: running again after a hit; on the tube it is held closer to the course line.
void motion_hit_run(const ss_player_blk &p) {
    ss_plr_accel_air(p);
    ss_plr_run_step(p);
    course_step(p);
    switch (ss_player_surface_choice(p)) {
    case SS_SURF_PLATFORM:
        rail_placement(p, SS_RAIL_LIMIT);
        ss_plr_land_floor_level(p);
        break;
    case SS_SURF_TUBE:
        tube_placement(p, SS_RAIL_LIMIT);
        ss_plr_land_tube(p);
        break;
    case SS_SURF_OFF:
        rail_placement(p, SS_RAIL_LIMIT);
        set_flags(p, flags_of(p) & SS_FIGF_LAND_KEEP);
        // Losing the surface goes back to the airborne half of the hit. On a surface the state is
        // left alone, because input_hit_recover decides when the hit ends.
        set_state(p, 6);
        break;
    }
}

void motion_thrown(const ss_player_blk &p) {
    ss_plr_accel_air(p);
    ss_air_start(p, 1);
    ss_clamp_radius(p, SS_RAIL_LIMIT);
    ss_plr_land_floor(p);
    // The rise has slowed below 2.0 a tick.
    if (mem_rs32(p.data + SS_PD_VERT) >= -0x1FFFF) {
        set_anim(p, 14);
        set_state(p, 9);
    }
}

void motion_falling(const ss_player_blk &p) {
    ss_plr_accel_air(p);
    ss_air_start(p, 1);
    ss_clamp_radius(p, SS_RAIL_LIMIT);
    ss_plr_land_floor(p);
}

void motion_event_run(const ss_player_blk &p) {
    ss_plr_accel_nosteer(p);
    ss_plr_run_step(p);
    course_step(p);
    // No surface choice is made here: the player is put on the tube whatever the course does, so
    // this state cannot fall off.
    tube_placement(p, SS_TUBE_LIMIT);
    ss_plr_land_tube(p);
    if (anim_of(p) == 1) set_face(p, state_of(p) == 10 ? 3 : 2);
}

// States 12, 13, 14 and 18: the steering pulls the player back to the tube's bottom.
void motion_centring_run(const ss_player_blk &p) {
    ss_ws32(p.mot + SS_PM_ACC_FWD, mem_rs32(p.data + SS_PD_FORWARD) > FWD_CRUISE ? DRAG : 0);
    // The signed angle from the roll back to 0 is used directly as a 16.16 acceleration. A roll of
    // 0x1000 gives -0x1000, or -0.0625 a tick, and 0xF000 gives +0.0625, so the pull grows with
    // the distance from the bottom and takes the place of the pad's steering.
    ss_ws32(p.mot + SS_PM_ACC_SIDE, ss_Angle_Diff(mem_r16(rail_of(p) + SS_PR_ROLL), 0));
    ss_plr_run_step(p);
    course_step(p);
    tube_placement(p, SS_TUBE_LIMIT);
    ss_plr_land_tube(p);
}

void motion_event_fall(const ss_player_blk &p) {
    ss_plr_accel_nosteer(p);
    ss_plr_air_fall(p);
}

void motion_event_air(const ss_player_blk &p) {
    ss_plr_accel_nosteer(p);
    ss_plr_air_rise(p);
}

// State 17: the player is levelled and runs on the rail.
void motion_levelling_run(const ss_player_blk &p) {
    ss_plr_accel_nosteer(p);
    ss_ws16(p.data + SS_PD_ANGLE_X,
            static_cast<s32>(ss_Angle_TurnToward(mem_r16(p.data + SS_PD_ANGLE_X), 0, 0x200)));
    const u32 rail = rail_of(p);
    // Bank, roll and sideways speed are cleared before the speed step because that step and
    // ss_move_vertical read them. Any left over would make the player drift while being levelled.
    // The placement below then copies the surface's real bank back into the rail.
    ss_ws16(rail + SS_PR_BANK, 0);
    ss_ws16(rail + SS_PR_ROLL, 0);
    ss_ws32(p.data + SS_PD_SIDE, 0);
    ss_plr_run_step(p);
    course_step(p);
    rail_placement(p, SS_RAIL_LIMIT);
    ss_plr_land_floor_level(p);
}

// Pairs a routine's address, as the state tables in memory yield it, with the function that
// carries it out here. Both the motion and the input rules use it.
struct motion_rule {
    u32 addr;
    void (*fn)(const ss_player_blk &);
};
// The order carries no state numbers: which state uses which routine is decided by the offset
// table in memory. Two addresses may share one function, but an address absent from this list
// leaves the player unmoved for the tick.
constexpr motion_rule k_motion_rules[] = {
    {SS_ADDR_PlrMotionFollowPartner, motion_follow_partner},
    {SS_ADDR_PlrMotionRun, motion_run},
    {SS_ADDR_PlrMotionRunB, motion_run},
    {SS_ADDR_PlrMotionEventRun, motion_event_run},
    {SS_ADDR_PlrMotionCentringRun, motion_centring_run},
    {SS_ADDR_PlrMotionLevellingRun, motion_levelling_run},
    {SS_ADDR_PlrMotionJump, motion_jump},
    {SS_ADDR_PlrMotionThrown, motion_thrown},
    {SS_ADDR_PlrMotionFall, motion_fall},
    {SS_ADDR_PlrMotionFalling, motion_falling},
    {SS_ADDR_PlrMotionEventFall, motion_event_fall},
    {SS_ADDR_PlrMotionEventAir, motion_event_air},
    {SS_ADDR_PlrMotionRoll, motion_roll},
    {SS_ADDR_PlrMotionHit, motion_hit},
    {SS_ADDR_PlrMotionHitRun, motion_hit_run},
};

// --- Input routines
// -------------------------------------------------------------------------------

// The roll takes the surface bank (a landing's common end).
void roll_from_bank(const ss_player_blk &p) {
    const u32 rail = rail_of(p);
    // ss_air_start clears the roll during most flights, so without this copy the next tube
    // placement would start from the bottom instead of from where the player touched down.
    ss_ws16(rail + SS_PR_ROLL, mem_rs16(rail + SS_PR_BANK));
}

// Common check H: a pending bomb hit knocks the player down. True when it acted.
bool check_hit(const ss_player_blk &p) {
    // The bomb bit stays set after this. The input rules of states 6 and 7 do not call this check,
    // and input_hit_recover clears the bit, so one hit is not taken twice.
    if ((flags_of(p) & SS_FIGF_BOMB) == 0) return false;
    ss_plr_hit(p);
    return true;
}

// The thrust launches only while the current matrix has a depth (the camera's view).
bool matrix_test(void) {
    return mem_r32(ss_rd(SV_ss_mtx_ptr) + 44) != 0;
}

// Common check P: a pending thrust is taken; the launch into state 8 follows when allowed.
bool check_thrust(const ss_player_blk &p, bool launch) {
    // The thrust bit must be the one set bit of the three. With the held bit also set, the thrust
    // stays pending and is looked at again on a later tick.
    if ((flags_of(p) & (SS_FIGF_BOMB | SS_FIGF_THRUST | SS_FIGF_HELD)) != SS_FIGF_THRUST)
        return false;
    // The speeds are committed even when launch is false. The caller still ends its input for the
    // tick, but the state and animation do not change.
    Ss_PlayerCommitVel(p.data, p.fig, p.mot);
    if (launch) {
        ss_ws16(p.fig + SS_FIG_JUMP, 1);
        set_anim(p, 12);
        set_state(p, 8);
    }
    return true;
}

// Common check G: on a surface the player runs again.
bool check_grounded(const ss_player_blk &p) {
    if (!on_surface(p)) return false;
    ss_ws16(p.fig + SS_FIG_JUMP, 0);
    set_state(p, 1);
    roll_from_bank(p);
    return true;
}

// State 0: the partner has let go; the player drops into the stage.
void input_start_release(const ss_player_blk &p) {
    if ((flags_of(p) & (SS_FIGF_HELD_START | SS_FIGF_HELD)) != 0) return;
    ss_Snd_StartSeq(1, 0, 0);
    set_face(p, 0);
    ss_ws32(p.data + SS_PD_FORWARD, FWD_CRUISE);
    ss_ws16(p.fig + SS_FIG_JUMP, 1);
    set_anim(p, 5);
    set_state(p, 4);
}

// State 2 (and state 1 after its result watch): jump, roll, or fall off.
void input_run(const ss_player_blk &p) {
    // A hit outranks a thrust and a thrust outranks the pad, and whichever acts ends the input.
    // The surface test comes last, so in state 2 a jump pressed on the tick the support goes is
    // still taken.
    if (check_hit(p)) return;
    if (check_thrust(p, matrix_test())) return;
    const u32 pressed = pad_new() & 0xFF;
    if (pressed & PAD_AC) {
        set_anim(p, 0);
        set_state(p, 3);
        Ss_PlayerJump(p.data, p.fig, p.mot);
    } else if (pressed & PAD_B) {
        ss_Snd_StartSeq(1, 0, 1);
        set_anim(p, 0);
        set_state(p, 5);
    } else if (!on_surface(p)) {
        set_state(p, 9);
    }
}

// State 1: a change of the stage's result flags starts the pose of the judgement.
void input_result_watch(const ss_player_blk &p) {
    const u32 now = ss_rd(SV_ss_result_flags);
    // The exclusive or leaves just the bits that changed, and storing the new flags at once makes
    // a change visible for one tick. A bit that is cleared matches as well as one that is set. Two
    // bits changing together, such as 1 and 2 giving 3, match no case and fall through to normal
    // running.
    const u32 d = now ^ mem_r8(p.fig + SS_FIG_RESULTS);
    ss_ws8(p.fig + SS_FIG_RESULTS, now);
    const s32 rings = static_cast<s16>(ss_rd(SV_ss_rings));
    // With a quota of 50, 69 rings are short and 70 are not.
    const bool short_of_bonus = rings < ss_rd(SV_ss_quota_first) + 20;
    switch (d) {
    case 4:
    case 8: ss_plr_start_pose(p, 1, 18); return;
    case 2: {
        const u32 roll = mem_r16(rail_of(p) + SS_PR_ROLL);
        // Adding 0x2000 folds the test into one comparison: rolls 0xE000 to 0xFFFF and 0 to 0x2000
        // map to 0 to 0x4000 and pass as upright, while 0x2001 maps to 0x4001 and leaps.
        if (((roll + 0x2000u) & 0xFFFFu) > 0x4000u) {
            // Rolled beyond 45 degrees: the player leaps and takes the pose on landing.
            Ss_PlayerJump(p.data, p.fig, p.mot);
            // The pose is started after the jump so that its cap of 14.0 applies to the forward
            // speed the jump has just worked out.
            ss_plr_start_pose(p, 0, 15);
        } else if (short_of_bonus) {
            ss_plr_start_pose(p, 11, 11);
        } else {
            ss_plr_start_pose(p, 10, 10);
        }
        return;
    }
    case 1: ss_plr_start_pose(p, 1, 14); return;
    default: input_run(p); return;
    }
}

void input_jump_rise(const ss_player_blk &p) {
    if (check_hit(p)) return;
    if (check_thrust(p, true)) return;
    if (!on_surface(p)) {
        // The button can add lift while rising. As soon as the vertical speed turns positive the
        // player is falling and moves to state 4, where holding has no effect.
        Ss_PlayerJumpHold(p.data, p.fig, p.mot);
        if (mem_rs32(p.data + SS_PD_VERT) > 0) set_state(p, 4);
        return;
    }
    check_grounded(p);
}

// States 4, 8 and 9.
void input_fall(const ss_player_blk &p) {
    if (check_hit(p)) return;
    if (check_thrust(p, true)) return;
    check_grounded(p);
}

// State 5: B ends the roll, A or C jumps out of it, and off the surface it flies on.
void input_roll(const ss_player_blk &p) {
    if (check_hit(p)) return;
    if (check_thrust(p, matrix_test())) return;
    const u32 pressed = pad_new() & 0xFF;
    // B is tested before A and C, the reverse of input_run, so pressing both ends the roll instead
    // of jumping.
    if (pressed & PAD_B) {
        set_anim(p, 7);
        set_state(p, 1);
    } else if (pressed & PAD_AC) {
        Ss_PlayerJump(p.data, p.fig, p.mot);
        set_anim(p, 6);
        set_state(p, 3);
    } else if (!on_surface(p)) {
        // No jump is made here, so the vertical speed carries on and the animation request is
        // kept.
        set_state(p, 3);
    }
}

void input_hit_air(const ss_player_blk &p) {
    // Neither hits nor thrusts are looked at while the player is knocked through the air.
    if (!on_surface(p)) return;
    set_state(p, 7);
    roll_from_bank(p);
}

// State 7: once the hit animation has been taken the player runs again and the hit is over.
void input_hit_recover(const ss_player_blk &p) {
    // ss_plr_hit requested animation 2, and the recovery waits until that request has been
    // replaced.
    if (anim_of(p) == 2) return;
    ss_ws32(p.mot + SS_PM_THRUST_FWD, 0);
    ss_ws32(p.mot + SS_PM_THRUST_VERT, 0);
    ss_ws32(p.mot + SS_PM_THRUST_SIDE, 0);
    // Clearing the bomb bit is what lets check_hit act again. A thrust that arrived during the hit
    // is dropped with its three speeds, so it cannot launch the player afterwards.
    set_flags(p, flags_of(p) & ~static_cast<u32>(SS_FIGF_THRUST | SS_FIGF_BOMB));
    set_state(p, 1);
    roll_from_bank(p);
}

// States 10, 11 and 13: the pose lasts while the held bit is set.
void input_hold_pose(const ss_player_blk &p) {
    if (flags_of(p) & SS_FIGF_HELD) return;
    set_anim(p, 1);
    set_state(p, 1);
}

void input_goal_won(const ss_player_blk &p) {
    const u32 held = SS_FIGF_HELD_START | SS_FIGF_HELD;
    // Both bits have to be set. This is tested before input_hold_pose because that routine returns
    // while the held bit is set and would hide the case.
    if ((flags_of(p) & held) == held) {
        set_anim(p, 21);
        set_state(p, 17);
        return;
    }
    input_hold_pose(p);
}

void input_nothing(const ss_player_blk &) {}

// States 15 and 16: the leap of the first quota ends in its pose on the first landing.
void input_leap_landing(const ss_player_blk &p) {
    if ((flags_of(p) & SS_FIGF_STANDING) == 0) return;
    ss_ws16(p.fig + SS_FIG_JUMP, 0);
    set_state(p, 1);
    roll_from_bank(p);
    // The rings are compared again at touchdown, so those gained or lost during the leap decide
    // between the two poses. Either branch replaces the state 1 set above.
    const s32 rings = static_cast<s16>(ss_rd(SV_ss_rings));
    if (rings < ss_rd(SV_ss_quota_first) + 20) {
        set_anim(p, 11);
        set_state(p, 11);
    } else {
        set_anim(p, 10);
        set_state(p, 10);
    }
    // input_hold_pose leaves the pose as soon as this bit is clear, so without it the pose would
    // end on the next tick.
    set_flags(p, flags_of(p) | SS_FIGF_HELD);
}

constexpr motion_rule k_input_rules[] = {
    {SS_ADDR_PlrInputStartRelease, input_start_release},
    {SS_ADDR_PlrInputResultWatch, input_result_watch},
    {SS_ADDR_PlrInputRun, input_run},
    {SS_ADDR_PlrInputJumpRise, input_jump_rise},
    {SS_ADDR_PlrInputFall, input_fall},
    {SS_ADDR_PlrInputRoll, input_roll},
    {SS_ADDR_PlrInputHitAir, input_hit_air},
    {SS_ADDR_PlrInputHitRecover, input_hit_recover},
    {SS_ADDR_PlrInputAir, input_fall}, // the airborne entry: the same routine
    {SS_ADDR_PlrInputHoldPose, input_hold_pose},
    {SS_ADDR_PlrInputHoldPoseB, input_hold_pose},
    {SS_ADDR_PlrInputNothing, input_nothing},
    {SS_ADDR_PlrInputGoalWon, input_goal_won},
    {SS_ADDR_PlrInputRecentre, input_hold_pose}, // the recentring entry: the same routine
    {SS_ADDR_PlrInputNothingB, input_nothing},
    {SS_ADDR_PlrInputLeapLanding, input_leap_landing},
};

// The rule bound to a routine address. A state outside 0..18 reads past the tables; whatever
// address that gives, it names no routine of the player.
template <size_t N>
void (*find_rule(const motion_rule (&rules)[N], s32 state, u32 addr))(const ss_player_blk &) {
    if (state < 0 || state >= static_cast<s32>(SS_PLAYER_STATES)) return nullptr;
    for (const motion_rule &r : rules)
        if (r.addr == addr) return r.fn;
    return nullptr;
}

// The routine of state s: base + the table's big-endian offset for s (a state outside 0..18
// reads whatever the image holds there, as the console did).
u32 table_addr(u32 base, s32 state) {
    // The offset is signed and relative to the table itself. With base 0x1000 and state 3 the word
    // at 0x1006 is read, and a value of 0xFFF0 gives 0x0FF0. The unsigned arithmetic makes state
    // -1 read the word just before the table.
    return base + static_cast<u32>(mem_rs16(base + 2u * static_cast<u32>(state)));
}

} // namespace

u32 ss_player_input_addr(s32 state) {
    return table_addr(ST_ss_plr_input_offs.addr, state);
}
u32 ss_player_motion_addr(s32 state) {
    return table_addr(ST_ss_plr_motion_offs.addr, state);
}

// --- Update
// -----------------------------------------------------------------------------------------

void Ss_PlayerUpdate(u32 data, u32 figure, u32 motion) {
    const ss_player_blk p{data, figure, motion};
    // A runner that has lost the surface falls.
    if (state_of(p) == 1 && (flags_of(p) & (SS_FIGF_STANDING | SS_FIGF_PLATFORM)) == 0) {
        const s32 a = anim_of(p);
        // Other requests, such as the 7 set when a roll ends, leave the state to input_run. The
        // switch comes before the input so that the falling state's input rule already runs on
        // this tick.
        if (a == 1 || a == 16) {
            set_state(p, 9);
            set_anim(p, 15);
        }
    }
    Ss_PlayerStateInput(data, figure, motion);
    // The input may have changed the state, so it has to be read afresh: a jump pressed now
    // already moves as a jump on this tick.
    const s32 s = state_of(p);
    const u32 addr = ss_player_motion_addr(s);
    if (auto fn = find_rule(k_motion_rules, s, addr))
        fn(p);
    else if (ss_trace)
        v3d_log("special stage: player state %u has no motion handler (0x%08X)",
                static_cast<u32>(s) & 0xFFu, addr);
    // The sound mixer of the course node under the player, queued every tick.
    const s32 t = folded_type(p);
    const int mixer = (t >= 30 && t <= 38) || (t >= 43 && t <= 44) ? 1 : 0;
    ss_Snd_ChangeMixer(0, mixer);
}

void Ss_PlayerStateInput(u32 data, u32 figure, u32 motion) {
    const ss_player_blk p{data, figure, motion};
    // Both accelerations start each tick at zero, so none is carried over. The roll step is
    // written again just by ss_plr_place_on_tube and therefore stays zero on ticks without a tube
    // placement.
    ss_ws32(motion + SS_PM_ACC_FWD, 0);
    ss_ws32(motion + SS_PM_ACC_SIDE, 0);
    ss_ws16(motion + SS_PM_ROLL_STEP, 0);
    // The corkscrew turns the player's roll with the course.
    const u32 r = static_cast<u32>(ss_CorkscrewRoll()) & 0xFFFFu;
    // The old angle is read before it is overwritten because the roll receives the change alone.
    // Going from 0x0100 to 0x0180 adds 0x80, and a drop back to 0 later subtracts 0x180, which
    // removes what the corkscrew had added.
    const u32 old = mem_r16(motion + SS_PM_CORKSCREW);
    ss_ws16(motion + SS_PM_CORKSCREW, static_cast<s32>(r));
    const u32 rail = rail_of(p);
    ss_ws16(rail + SS_PR_ROLL, static_cast<s32>(mem_r16(rail + SS_PR_ROLL) + r - old));
    const s32 s = state_of(p);
    const u32 addr = ss_player_input_addr(s);
    if (auto fn = find_rule(k_input_rules, s, addr))
        fn(p);
    else if (ss_trace)
        v3d_log("special stage: player state %u has no input handler (0x%08X)",
                static_cast<u32>(s) & 0xFFu, addr);
}

// --- Jump, thrust and hit
// ---------------------------------------------------------------------------

void ss_plr_start_pose(const ss_player_blk &p, s32 anim, s32 state) {
    set_anim(p, anim);
    set_state(p, state);
    set_flags(p, flags_of(p) | SS_FIGF_HELD);
    // A cap and not a set speed: 20.0 becomes 14.0, while 12.0 stays.
    if (mem_rs32(p.data + SS_PD_FORWARD) > FWD_CRUISE) ss_ws32(p.data + SS_PD_FORWARD, FWD_CRUISE);
}

// Any pending thrust is thrown away with its speeds so that it cannot fire after the knock. The
// player's own speeds are not touched and carry into state 6.
void ss_plr_hit(const ss_player_blk &p) {
    ss_ws32(p.mot + SS_PM_THRUST_FWD, 0);
    ss_ws32(p.mot + SS_PM_THRUST_VERT, 0);
    ss_ws32(p.mot + SS_PM_THRUST_SIDE, 0);
    set_flags(p, flags_of(p) & ~static_cast<u32>(SS_FIGF_THRUST));
    set_anim(p, 2);
    set_state(p, 6);
}

void Ss_PlayerCommitVel(u32 data, u32 figure, u32 motion) {
    const ss_player_blk p{data, figure, motion};
    // The forward thrust is added, whereas the vertical and sideways ones replace the current
    // speeds. Forward 14.0 with a thrust of -4.0, -6.0 and 2.0 becomes 10.0, -6.0 and 2.0.
    // Clearing the thrust and its bit afterwards makes it act once.
    add_pos(p, SS_PD_FORWARD, mem_rs32(motion + SS_PM_THRUST_FWD));
    ss_ws32(data + SS_PD_VERT, mem_rs32(motion + SS_PM_THRUST_VERT));
    ss_ws32(data + SS_PD_SIDE, mem_rs32(motion + SS_PM_THRUST_SIDE));
    ss_ws32(motion + SS_PM_THRUST_FWD, 0);
    ss_ws32(motion + SS_PM_THRUST_VERT, 0);
    ss_ws32(motion + SS_PM_THRUST_SIDE, 0);
    set_flags(p, flags_of(p) & ~static_cast<u32>(SS_FIGF_THRUST));
}

void Ss_PlayerJump(u32 data, u32 figure, u32 motion) {
    const ss_player_blk p{data, figure, motion};
    constexpr s32 LAUNCH = static_cast<s32>(0xFFF8C000u); // -7.25
    ss_Snd_StartSeq(1, 0, 0);
    const s32 t = folded_type(p);
    const u32 rail = rail_of(p);
    const s32 bank = mem_rs16(rail + SS_PR_BANK), pitch = mem_rs16(rail + SS_PR_PITCH);
    const s32 fwd = mem_rs32(data + SS_PD_FORWARD);
    s32 b2 = bank, v = LAUNCH;
    if (t >= 16 && t <= 27 && bank >= -0x4000 && bank <= 0x3FFF) {
        // The twisting nodes: only a gentle bank is halved.
        if (bank >= -0x1800 && bank <= 0x1800) b2 = bank >> 1;
    } else {
        // Halving the bank turns the launch more upright than the surface's own normal: 45 degrees
        // (0x2000) launches as 22.5. Beyond a quarter turn the full angle is kept, so from a
        // ceiling the player leaves downwards.
        if (bank >= -0x4000 && bank <= 0x4000) b2 = bank >> 1;
        // Positive pitch is the slope on which ss_plr_run_step loses speed. The share of the
        // forward speed along it is added to the launch: 14.0 at a sine of 0.5 gives -7.25 - 7.0 =
        // -14.25.
        if (pitch > 0)
            v = wrap_sub(LAUNCH, ss_fx_mul(ss_Math_Sin(static_cast<u32>(pitch)), fwd));
        else if (pitch <= -0x1000)
            v = static_cast<s32>(0xFFFE0000u); // -2.0 up a steep climb
    }
    const u32 nb = 0u - static_cast<u32>(b2);
    const s32 s = ss_Math_Sin(nb), k = ss_Math_Cos(nb);
    // The launch is split first by the bank and then by the pitch. With a halved bank of 0x1000,
    // -7.25 gives about -2.77 sideways and -6.70 upwards. The pitch then turns part of that upward
    // share into forward speed, which slows the player where the pitch is positive.
    ss_ws32(data + SS_PD_SIDE, wrap_neg(ss_fx_mul(v, s)));
    const s32 up = ss_fx_mul(v, k);
    const s32 s2 = ss_Math_Sin(static_cast<u32>(pitch)), k2 = ss_Math_Cos(static_cast<u32>(pitch));
    ss_ws32(data + SS_PD_FORWARD, wrap_add(fwd, ss_fx_mul(s2, up)));
    ss_ws32(data + SS_PD_VERT, ss_fx_mul(k2, up));
    // Starts the count that Ss_PlayerJumpHold uses to limit the lift.
    ss_ws16(figure + SS_FIG_JUMP, 1);
}

void Ss_PlayerJumpHold(u32 data, u32 figure, u32 motion) {
    const ss_player_blk p{data, figure, motion};
    const s32 n = mem_rs16(figure + SS_FIG_JUMP) + 1;
    // The count starts at 1, so at most 29 calls add lift. A count of 30 gives 31 here and stops,
    // which is why a release stores 30.
    if (n > 30) return;
    ss_ws16(figure + SS_FIG_JUMP, n);
    if ((pad_held() & PAD_AC) == 0) {
        // A release ends the hold for the rest of the jump.
        ss_ws16(figure + SS_FIG_JUMP, 30);
        return;
    }
    s32 v = wrap_sub(mem_rs32(data + SS_PD_VERT), 0x1000);
    const s32 pitch = mem_rs16(rail_of(p) + SS_PR_PITCH);
    // On a nearly level course the lift is 0x1000 + 0x1C00 = 0x2C00 a tick, exactly half of the
    // gravity of 0x5800 used in state 3. On steeper pitch just the first 0x1000 counts.
    if (pitch >= -0x0FFF && pitch <= 0x0FFF) v = wrap_sub(v, 0x1C00);
    ss_ws32(data + SS_PD_VERT, v);
}

// --- Running and steering
// ---------------------------------------------------------------------------

void ss_plr_accel_nosteer(const ss_player_blk &p) {
    // There is drag above 14.0 but no push below it, so a slower player gains speed from slopes
    // alone.
    ss_ws32(p.mot + SS_PM_ACC_FWD, mem_rs32(p.data + SS_PD_FORWARD) > FWD_CRUISE ? DRAG : 0);
    ss_ws32(p.mot + SS_PM_ACC_SIDE, 0);
}

void ss_plr_steer(const ss_player_blk &p, u32 table) {
    const u32 held = pad_held();
    s32 acc = 0;
    if ((held & 0x0700u) == 0 && (flags_of(p) & SS_FIGF_HELD) == 0) {
        const u32 lr = held & 0x000Cu;
        // The two direction bits shift down to an index of 1 to 3, so holding both reads entry 3.
        // The signed entry is scaled by 1024: a 4 would give 0x1000, or 0.0625 a tick. With
        // neither bit held, the table is not read and the acceleration is 0.
        if (lr != 0) acc = static_cast<s32>(mem_rs8(table + (lr >> 2))) * 1024;
    }
    ss_ws32(p.mot + SS_PM_ACC_SIDE, acc);
}

s32 ss_move_yaw(const ss_player_blk &p) {
    const u32 target = (mem_r16(rail_of(p) + SS_PR_YAW) - 0x4000u) & 0xFFFFu;
    const u32 old = mem_r16(p.data + SS_PD_ANGLE_Y);
    ss_ws16(p.data + SS_PD_ANGLE_Y, static_cast<s32>(ss_Angle_TurnToward(old, target, 0x200)));
    // The lag is measured from the angle before this tick's turn and limited to 0x1600, about 31
    // degrees. With old 0x1000 and target 0x3000 the turn alone would be too slow, so the angle is
    // set to 0x1A00 and 0x1600 is returned. The callers turn this lag into sideways speed, which
    // is how bends throw the player outwards.
    const s32 lag = ss_Angle_Diff(old, target);
    if (lag > 0x1600) {
        ss_ws16(p.data + SS_PD_ANGLE_Y, static_cast<s32>(target - 0x1600u));
        return 0x1600;
    }
    if (lag < -0x1600) {
        ss_ws16(p.data + SS_PD_ANGLE_Y, static_cast<s32>(target + 0x1600u));
        return -0x1600;
    }
    return lag;
}

namespace {

// The drift down a banked surface, -0.109375 x sin(bank) a tick, unless a corkscrew turns the
// player.
s32 bank_drift(const ss_player_blk &p, s32 sb) {
    // While a corkscrew is active, Ss_PlayerStateInput already turns the roll, so the bank adds no
    // drift of its own.
    if (mem_rs16(p.mot + SS_PM_CORKSCREW) != 0) return 0;
    return static_cast<s32>((s64{-7} * sb * 1024) >> 16);
}

// Sideways decay to 0.977 a tick and the limit of 14.0 either way.
s32 side_decay(s32 w) {
    return clamp_side(ss_fx_mul(w, 0xFA00));
}

} // namespace

void ss_plr_run_step(const ss_player_blk &p) {
    // Works out speeds and the distance along the course, but not the position: the caller must
    // set the accelerations first and run course_step and a placement afterwards.
    const u32 rail = rail_of(p);
    const s32 lag = ss_move_yaw(p);
    const s32 s = ss_Math_Sin(static_cast<u32>(lag)), k = ss_Math_Cos(static_cast<u32>(lag));
    s32 v = wrap_add(mem_rs32(p.data + SS_PD_FORWARD), mem_rs32(p.mot + SS_PM_ACC_FWD));
    const s32 g = ss_Math_Sin(0u - mem_r16(rail + SS_PR_PITCH));
    v = wrap_add(v, ss_fx_mul(g, WEIGHT));
    // The slope pulls with 0.34375 x g and also moves the limit: g = 0.5 gives 21.0 and g = -0.5
    // gives 7.0. Above the limit the speed loses 0.25 a tick instead of being cut, so a burst of
    // speed fades gradually.
    const s32 limit = ss_fx_mul(g + 0x10000, 0xE0000); // 14.0 x (1 + g)
    if (v > limit) v = wrap_sub(v, 0x4000);
    // The floor outranks the slope's limit, so even a steep climb cannot stop the player. The
    // stored speed may still be lower, because it is multiplied by the cosine of the lag next:
    // 10.0 at full lag becomes about 8.6.
    if (v < FWD_FLOOR) v = FWD_FLOOR;
    const s32 fwd = ss_fx_mul(k, v);
    ss_ws32(p.data + SS_PD_FORWARD, fwd);
    const u32 bank = mem_r16(rail + SS_PR_BANK);
    const s32 sb = ss_Math_Sin(bank), kb = ss_Math_Cos(bank);
    s32 w = wrap_add(mem_rs32(p.data + SS_PD_SIDE), mem_rs32(p.mot + SS_PM_ACC_SIDE));
    // The outward push in a bend is halved and weakened by the squared cosine of the bank. At 14.0
    // with a lag sine of 0.1 it is 0.7 on a flat floor and nothing on a vertical wall.
    w = wrap_add(w, ss_fx_mul(ss_fx_mul(ss_fx_mul(s, v), kb), kb) >> 1);
    w = wrap_add(w, bank_drift(p, sb));
    ss_ws32(p.data + SS_PD_SIDE, side_decay(w));
    add_pos(p, SS_PD_DIST, fwd);
    // Has to follow the sideways speed's update, since the press onto the wall is worked out from
    // its square.
    ss_move_vertical(p, 1);
}

void ss_move_roll_step(const ss_player_blk &p) {
    const u32 rail = rail_of(p);
    // A roll gets no push from running: drag applies above 10.0 rather than 14.0, so on level
    // ground it runs down until motion_roll ends it.
    ss_ws32(p.mot + SS_PM_ACC_FWD, mem_rs32(p.data + SS_PD_FORWARD) > FWD_FLOOR ? DRAG : 0);
    ss_plr_steer(p, ST_ss_steer_roll.addr);
    const s32 lag = ss_move_yaw(p);
    const s32 s = ss_Math_Sin(static_cast<u32>(lag)), k = ss_Math_Cos(static_cast<u32>(lag));
    s32 v = wrap_add(mem_rs32(p.data + SS_PD_FORWARD), mem_rs32(p.mot + SS_PM_ACC_FWD));
    const s32 g = ss_Math_Sin(0u - mem_r16(rail + SS_PR_PITCH));
    v = wrap_add(v, static_cast<s32>((s64{3} * g * 16384) >> 16));             // 0.75 x g
    // The 64-bit product is needed: with 1 + g near 2.0 it reaches about 1.7e11, far beyond 32
    // bits, before the shift brings it back to 40.0.
    const s32 limit = static_cast<s32>((s64{g + 0x10000} * 5 * 262144) >> 16); // 20.0 x (1 + g)
    if (v > limit) v = wrap_sub(v, 0x4000);
    if (v < FWD_FLOOR) v = FWD_FLOOR;
    const s32 fwd = ss_fx_mul(k, v);
    ss_ws32(p.data + SS_PD_FORWARD, fwd);
    const s32 sb = ss_Math_Sin(mem_r16(rail + SS_PR_BANK));
    // Unlike the running step, the full push of the bend is used, without the half or the bank's
    // cosines, so bends carry a rolling player further up the wall.
    s32 w = wrap_add(wrap_add(mem_rs32(p.mot + SS_PM_ACC_SIDE), mem_rs32(p.data + SS_PD_SIDE)),
                     ss_fx_mul(s, v));
    w = wrap_add(w, bank_drift(p, sb));
    ss_ws32(p.data + SS_PD_SIDE, side_decay(w));
    add_pos(p, SS_PD_DIST, fwd);
    ss_move_vertical(p, 0);
}

void ss_move_vertical(const ss_player_blk &p, s32 flag) {
    const u32 roll = mem_r16(rail_of(p) + SS_PR_ROLL);
    const s32 k = ss_Math_Cos(roll);
    const s32 side = mem_rs32(p.data + SS_PD_SIDE);
    // The square of the sideways speed over 512 stands for the press against the tube: 8.0 gives
    // 64 / 512 = 0.125.
    const s32 q = static_cast<s32>(static_cast<u32>(static_cast<u64>(s64{side} * side) >> 16)) >> 9;
    s32 f = ss_fx_mul(q, k);
    // High on the tube's wall the press counts four times.
    if (flag == 1 && ((roll + 0x5000u) & 0xFFFFu) > 0x9FFFu)
        f = static_cast<s32>(static_cast<u32>(f) * 4u);
    // The vertical speed is replaced, not accumulated. Running at the very top with a sideways
    // speed of 8.0 gives 0.125 x -1 x 4 + 0.34375 = -0.15625, so the player is pressed to the
    // ceiling. At 4.0 it is -0.125 + 0.34375 = +0.21875, and the weight wins. ss_plr_land_tube
    // reads this sign to decide whether the player holds on.
    ss_ws32(p.data + SS_PD_VERT, clamp_vert(wrap_add(f, WEIGHT)));
}

void ss_run_body(const ss_player_blk &p) {
    const s32 fwd = mem_rs32(p.data + SS_PD_FORWARD);
    // Below 14.0 the player gains 0.25 a tick and may overshoot slightly. The much weaker drag
    // then brings the speed back.
    ss_ws32(p.mot + SS_PM_ACC_FWD, fwd < FWD_CRUISE ? 0x4000 : fwd == FWD_CRUISE ? 0 : DRAG);
    ss_plr_steer(p, ST_ss_steer_run.addr);
    ss_plr_run_step(p);
    course_step(p);
    switch (ss_player_surface_choice(p)) {
    case SS_SURF_PLATFORM:
        rail_placement(p, SS_RAIL_LIMIT);
        ss_plr_land_floor_level(p);
        break;
    case SS_SURF_TUBE:
        tube_placement(p, SS_TUBE_LIMIT);
        ss_plr_land_tube(p);
        break;
    case SS_SURF_OFF:
        rail_placement(p, SS_RAIL_LIMIT);
        set_flags(p, flags_of(p) & SS_FIGF_LAND_KEEP);
        set_state(p, 9);
        set_anim(p, 15);
        return;
    }
    // The animation that ends a roll is left to play out, and the state stays with it.
    if (anim_of(p) == 7) return;
    // The bound is one unit below 20.0, so exactly 20.0 already counts as fast running.
    if (mem_rs32(p.data + SS_PD_FORWARD) > 0x13FFFF) {
        set_anim(p, 16);
        set_state(p, 2);
    } else {
        set_anim(p, 1);
        set_state(p, 1);
    }
}

// --- Course following
// ---------------------------------------------------------------------------------

void ss_plr_rail_moved(u32 motion) {
    const u32 rail = mem_r32(motion + SS_PM_RAIL);
    ss_ws32(rail + SS_PR_MOVED_X, wrap_sub(ss_rd(SV_ss_course_x), mem_rs32(rail + SS_PR_X)));
    ss_ws32(rail + SS_PR_MOVED_Z, wrap_sub(ss_rd(SV_ss_course_z), mem_rs32(rail + SS_PR_Z)));
}

void ss_plr_rail_take_place(u32 motion) {
    const u32 rail = mem_r32(motion + SS_PM_RAIL);
    ss_ws32(rail + SS_PR_X, ss_rd(SV_ss_course_x));
    ss_ws32(rail + SS_PR_Y, ss_rd(SV_ss_course_y));
    ss_ws32(rail + SS_PR_Z, ss_rd(SV_ss_course_z));
    ss_ws16(rail + SS_PR_YAW, ss_rd(SV_ss_course_heading));
}

// Must run before ss_plr_land_tube, which replaces the two heights with the tube's own and may
// store a flipped bank. Running it afterwards would undo that.
void ss_plr_rail_take_surface(u32 motion) {
    const u32 rail = mem_r32(motion + SS_PM_RAIL);
    ss_ws32(rail + SS_PR_UPPER, ss_rd(SV_ss_ceiling_y));
    ss_ws32(rail + SS_PR_LOWER, ss_rd(SV_ss_floor_y));
    ss_ws16(rail + SS_PR_PITCH, ss_rd(SV_ss_course_pitch));
    ss_ws16(rail + SS_PR_BANK, ss_rd(SV_ss_floor_roll));
}

// Uses whatever matrix is current, so the caller has to push and rotate one first and pop it
// afterwards.
void ss_place_add_rotated(const ss_player_blk &p, const s32 point[3]) {
    s32 out[3];
    ss_Mtx_TransformPoint(point, out);
    add_pos(p, SS_PD_X, out[0]);
    add_pos(p, SS_PD_Y, out[1]);
    add_pos(p, SS_PD_Z, out[2]);
}

void ss_plr_place_by_rail(const ss_player_blk &p) {
    const u32 rail = rail_of(p);
    // The course's own movement is added to the old position, which preserves the player's offset
    // from the line. The new sideways speed is then added across the heading.
    add_pos(p, SS_PD_X, mem_rs32(rail + SS_PR_MOVED_X));
    add_pos(p, SS_PD_Z, mem_rs32(rail + SS_PR_MOVED_Z));
    ss_Mtx_PushUnit();
    ss_Mtx_RotY(mem_r16(rail + SS_PR_YAW));
    const s32 pt[3] = {wrap_neg(mem_rs32(p.data + SS_PD_SIDE)), 0, 0};
    ss_place_add_rotated(p, pt);
    ss_Mtx_Pop();
}

void ss_plr_place_on_tube(const ss_player_blk &p) {
    const u32 rail = rail_of(p);
    // Sideways travel around the wall becomes a change of roll, recorded as this tick's roll step.
    // The sum is masked to 16 bits, so a full loop comes back to 0.
    const s32 step = ss_div64(mem_rs32(p.data + SS_PD_SIDE), SS_TUBE_CIRCUMFERENCE);
    ss_ws16(p.mot + SS_PM_ROLL_STEP, step);
    // Starting again from the axis keeps the player at exactly one radius from it and lets no
    // rounding build up. At roll 0 the radius points along positive Y, to the bottom of the tube.
    ss_ws32(p.data + SS_PD_X, mem_rs32(rail + SS_PR_X));
    ss_ws32(p.data + SS_PD_Y, mem_rs32(rail + SS_PR_Y));
    ss_ws32(p.data + SS_PD_Z, mem_rs32(rail + SS_PR_Z));
    const u32 roll = (mem_r16(rail + SS_PR_ROLL) + static_cast<u32>(step)) & 0xFFFFu;
    ss_ws16(rail + SS_PR_ROLL, static_cast<s32>(roll));
    ss_Mtx_PushUnit();
    ss_Mtx_RotY(mem_r16(rail + SS_PR_YAW));
    ss_Mtx_RotZ(roll);
    const s32 pt[3] = {0, SS_TUBE_RADIUS, 0};
    ss_place_add_rotated(p, pt);
    ss_Mtx_Pop();
}

void ss_clamp_radius(const ss_player_blk &p, s32 limit) {
    const u32 rail = rail_of(p);
    const s32 P[3] = {mem_rs32(rail + SS_PR_X), 0, mem_rs32(rail + SS_PR_Z)};
    const s32 Q[3] = {mem_rs32(p.data + SS_PD_X), 0, mem_rs32(p.data + SS_PD_Z)};
    s32 u[3];
    ss_Vec_UnitToward(P, Q, u);
    const s64 dx = wrap_sub(Q[0], P[0]), dz = wrap_sub(Q[2], P[2]);
    const u64 sq = static_cast<u64>(dx * dx) + static_cast<u64>(dz * dz);
    // The squares carry 32 fraction bits, so the upper half is the squared distance in whole
    // units, and the limit is a whole number too. Offsets of 300 and 400 give 500; with a limit of
    // 101 the player is pulled back along the same direction to 60.6 and 80.8. Height plays no
    // part.
    const u32 d = ss_Math_Isqrt(static_cast<u32>(sq >> 32));
    if (static_cast<s32>(d) <= limit) return;
    ss_ws32(p.data + SS_PD_X,
            wrap_add(P[0], static_cast<s32>(static_cast<u32>(u[0]) * static_cast<u32>(limit))));
    ss_ws32(p.data + SS_PD_Z,
            wrap_add(P[2], static_cast<s32>(static_cast<u32>(u[2]) * static_cast<u32>(limit))));
}

ss_surface ss_player_surface_choice(const ss_player_blk &p) {
    if (flags_of(p) & SS_FIGF_PLATFORM) return SS_SURF_PLATFORM;
    // Compares the course's new height with the rail's old one, so it must be called after
    // course_step and before a placement overwrites the rail.
    const u32 moved = static_cast<u32>(ss_rd(SV_ss_course_y)) - mem_r32(rail_of(p) + SS_PR_Y) +
                      static_cast<u32>(SS_TUBE_RADIUS);
    // One unsigned comparison checks both ends. A course that rose by more than the tube's radius
    // makes the sum negative, which wraps to a huge value, and one that dropped too far exceeds
    // the bound. Both count as off the tube.
    return moved <= 0xDDDDDCu ? SS_SURF_TUBE : SS_SURF_OFF;
}

namespace {

// Which surface takes the player this tick. LAND_KEEP leaves height and angles alone and adds no
// standing bit.
enum landing { LAND_LOWER, LAND_UPPER, LAND_KEEP };

// The tube's rule E: only a player exactly on the upper surface lands on it.
landing rule_e(s32 y, s32 upper) {
    // An exact match is possible because ss_plr_place_on_tube builds the height from the same
    // axis, radius and roll as the caller.
    return y == upper ? LAND_UPPER : LAND_KEEP;
}
// The tube's rule Z (no vertical speed): the nearer surface within 0.125 takes the player.
landing rule_z(s32 y, s32 upper, s32 lower) {
    // The upper surface is tested first, so it wins where the two are no more than 0.25 apart, as
    // near the middle of the wall.
    if (wrap_sub(y, 0x2000) <= upper) return LAND_UPPER;
    if (wrap_add(y, 0x2000) < lower) return LAND_KEEP;
    return LAND_LOWER;
}

} // namespace

void ss_plr_land_tube(const ss_player_blk &p) {
    const u32 rail = rail_of(p);
    u32 flags = flags_of(p) & SS_FIGF_LAND_KEEP;
    const u32 roll = mem_r16(rail + SS_PR_ROLL);
    ss_Mtx_PushUnit();
    ss_Mtx_RotY(mem_r16(rail + SS_PR_YAW));
    ss_Mtx_RotZ(roll);
    const s32 pt[3] = {0, SS_TUBE_RADIUS, 0};
    s32 out[3];
    ss_Mtx_TransformPoint(pt, out);
    ss_Mtx_Pop();
    const s32 axis = mem_rs32(rail + SS_PR_Y);
    // The rotated radius is taken to both sides of the axis, giving the two heights where the tube
    // is met at this roll. At roll 0 they are a full radius above and below the axis, and at a
    // quarter turn they come together.
    const s32 a = wrap_sub(axis, out[1]), b = wrap_add(axis, out[1]);
    const s32 upper = a < b ? a : b, lower = a < b ? b : a;
    ss_ws32(rail + SS_PR_UPPER, upper);
    ss_ws32(rail + SS_PR_LOWER, lower);
    const s32 y = mem_rs32(p.data + SS_PD_Y);
    s32 v = mem_rs32(p.data + SS_PD_VERT);
    const s32 side = mem_rs32(p.data + SS_PD_SIDE);
    landing l;
    if (y < upper) {
        // From beyond the ceiling the player is caught unless it is still moving away faster than
        // the gap: 1.0 above it, a speed of -0.5 lands and -2.0 does not.
        l = wrap_add(v, upper) >= y ? LAND_UPPER : LAND_KEEP;
    } else if (y >= lower) {
        l = LAND_LOWER;
    } else {
        flags |= SS_FIGF_TOUCHING;
        if (mem_rs16(p.mot + SS_PM_CORKSCREW) != 0) {
            // In a corkscrew the weight is left out altogether, so the player cannot drop off
            // while the course turns it over.
            v = 0;
            l = rule_e(y, upper);
        } else if (roll < 0x3000u || roll > 0xD000u) {
            l = v < 0 ? rule_e(y, upper) : v == 0 ? rule_z(y, upper, lower) : LAND_KEEP;
        } else if (roll < 0x6401u || roll > 0x9C00u || side < -0x3FFFF || side > 0x3FFFF) {
            // On the side walls, or at a sideways speed of 4.0 or more, the vertical speed is not
            // consulted: a player exactly on the upper surface stays there even when its weight
            // would win.
            l = rule_e(y, upper);
        } else {
            // Near the top and slower than 4.0: the player loses its grip and turns back.
            if (v != 0) ss_ws32(p.data + SS_PD_SIDE, wrap_neg(side));
            // At the top with a sideways speed of 3.0, ss_move_vertical gives about +0.27. The
            // sideways speed is reversed to -3.0 and the positive vertical speed chooses
            // LAND_KEEP, so no standing bit is added and the player can fall.
            l = v < 0 ? rule_e(y, upper) : v == 0 ? rule_z(y, upper, lower) : LAND_KEEP;
        }
    }
    const s32 pitch = mem_rs16(rail + SS_PR_PITCH), bank = mem_rs16(rail + SS_PR_BANK);
    if (l == LAND_LOWER) {
        ss_ws16(p.data + SS_PD_ANGLE_Z, pitch);
        ss_ws16(p.data + SS_PD_ANGLE_X, bank);
        flags |= SS_FIGF_STANDING | SS_FIGF_TOUCHING;
        ss_ws32(p.data + SS_PD_Y, lower);
    } else if (l == LAND_UPPER) {
        flags |= SS_FIGF_STANDING | SS_FIGF_TOUCHING;
        ss_ws16(p.data + SS_PD_ANGLE_Z, pitch);
        // The bank seen upside down.
        const s32 flipped = static_cast<s32>(0x8000u - static_cast<u32>(bank));
        // A bank of 0x1000 becomes 0x7000. It is stored in the rail as well, so that
        // roll_from_bank gives a player landing on the ceiling an upside-down roll.
        ss_ws16(p.data + SS_PD_ANGLE_X, flipped);
        ss_ws16(rail + SS_PR_BANK, flipped);
        ss_ws32(p.data + SS_PD_Y, upper);
    }
    set_flags(p, flags);
    ss_ws32(p.data + SS_PD_VERT, clamp_vert(v));
}

// --- Airborne
// -------------------------------------------------------------------------------------------

void ss_plr_accel_air(const ss_player_blk &p) {
    ss_ws32(p.mot + SS_PM_ACC_FWD, mem_rs32(p.data + SS_PD_FORWARD) > FWD_CRUISE ? DRAG : 0);
    ss_plr_steer(p, ST_ss_steer_air.addr);
}

void ss_air_start(const ss_player_blk &p, s32 flag) {
    const u32 rail = rail_of(p);
    ss_ws16(p.data + SS_PD_ANGLE_X,
            static_cast<s32>(ss_Angle_TurnToward(mem_r16(p.data + SS_PD_ANGLE_X), 0, 0x200)));
    // Clearing the roll here is why the input rules restore it from the bank on landing.
    if (flag != 0) {
        ss_ws16(rail + SS_PR_BANK, 0);
        ss_ws16(rail + SS_PR_ROLL, 0);
    }
    const s32 lag = ss_move_yaw(p);
    const s32 s = ss_Math_Sin(static_cast<u32>(lag)), k = ss_Math_Cos(static_cast<u32>(lag));
    s32 v = wrap_add(mem_rs32(p.data + SS_PD_FORWARD), mem_rs32(p.mot + SS_PM_ACC_FWD));
    // Air speed settles towards 12.0: a jump at 14.0 drops to 13.625 on its first tick. The lower
    // bound of 10.0 keeps the player moving with the course.
    if (v < FWD_FLOOR)
        v = FWD_FLOOR;
    else if (v > 0x000C0000)
        v = wrap_sub(v, 0x6000);
    const s32 fwd = ss_fx_mul(k, v);
    ss_ws32(p.data + SS_PD_FORWARD, fwd);
    const s32 w = wrap_add(
        wrap_add(mem_rs32(p.data + SS_PD_SIDE), mem_rs32(p.mot + SS_PM_ACC_SIDE)), ss_fx_mul(s, v));
    const s32 side = clamp_side(ss_fx_mul(w, 0xFA80));
    ss_ws32(p.data + SS_PD_SIDE, side);
    const s32 st = state_of(p);
    // States 8 and 9 fall under 0.25 a tick, the others under 0.34375, so a thrown player stays up
    // longer.
    const s32 gravity = st == 8 || st == 9 ? 0x4000 : WEIGHT;
    const s32 vert = clamp_vert(wrap_add(mem_rs32(p.data + SS_PD_VERT), gravity));
    ss_ws32(p.data + SS_PD_VERT, vert);
    ss_Mtx_PushUnit();
    ss_Mtx_RotY(mem_r16(rail + SS_PR_YAW));
    // The three speeds form one step in the heading's frame and move the position at once, unlike
    // on the ground, where the distance is advanced and the position follows from it.
    const s32 pt[3] = {wrap_neg(side), vert, fwd};
    ss_place_add_rotated(p, pt);
    ss_Mtx_Pop();
    // The surface heights are refreshed for the new position because the callers test the floor
    // next. The rail's movement is again measured before its place is overwritten.
    ss_SnapToCourse(p.data);
    ss_plr_rail_take_surface(p.mot);
    ss_CoursePosition(p.data);
    ss_plr_rail_moved(p.mot);
    ss_plr_rail_take_place(p.mot);
}

void ss_plr_air_rise(const ss_player_blk &p) {
    ss_air_start(p, 1);
    const s32 t = folded_type(p);
    const bool narrow = t == 7 || t == 14 || (t >= 16 && t <= 38) || (t >= 43 && t <= 50);
    // The tighter limit applies to more node types than in ss_plr_air_fall, so a player may be let
    // further out once it starts to fall.
    ss_clamp_radius(p, narrow ? 56 : 101);
    ss_plr_land_floor(p);
}

void ss_plr_air_fall(const ss_player_blk &p) {
    ss_air_start(p, 1);
    const s32 t = folded_type(p);
    const bool narrow = (t >= 30 && t <= 38) || t == 43 || t == 44;
    ss_clamp_radius(p, narrow ? 56 : SS_RAIL_LIMIT);
    ss_plr_land_floor(p);
    // A player who falls while rolled up starts to unroll once it is less than 32.0 above the
    // floor.
    if (anim_of(p) == 6 && mem_rs32(p.data + SS_PD_VERT) > 0 &&
        mem_rs32(p.data + SS_PD_Y) > wrap_sub(mem_rs32(rail_of(p) + SS_PR_LOWER), s32{32} << 16))
        set_anim(p, 7);
}

namespace {

// The landing on the floor outside the tube; returns whether the player landed.
bool land_floor(const ss_player_blk &p) {
    const u32 rail = rail_of(p);
    u32 flags = flags_of(p) & SS_FIGF_LAND_KEEP;
    const s32 y = mem_rs32(p.data + SS_PD_Y);
    const s32 upper = mem_rs32(rail + SS_PR_UPPER), lower = mem_rs32(rail + SS_PR_LOWER);
    bool landed = false;
    if (y >= upper) {
        // Being up to 0.125 above the floor already counts as landed, whatever the vertical speed.
        // A jump therefore has to clear that height on its first tick, which its launch speeds do
        // on level ground. Above the ceiling neither flag is added.
        if (y >= lower || wrap_add(y, 0x2000) >= lower) {
            ss_ws16(p.data + SS_PD_ANGLE_Z, mem_rs16(rail + SS_PR_PITCH));
            ss_ws16(p.data + SS_PD_ANGLE_X, mem_rs16(rail + SS_PR_BANK));
            flags |= SS_FIGF_STANDING | SS_FIGF_TOUCHING;
            ss_ws32(p.data + SS_PD_Y, lower);
            landed = true;
        } else {
            flags |= SS_FIGF_TOUCHING;
        }
    }
    set_flags(p, flags);
    ss_ws32(p.data + SS_PD_VERT, clamp_vert(mem_rs32(p.data + SS_PD_VERT)));
    return landed;
}

} // namespace

void ss_plr_land_floor(const ss_player_blk &p) {
    land_floor(p);
}

void ss_plr_land_floor_level(const ss_player_blk &p) {
    if (land_floor(p)) return;
    // Without a landing the tilt is dropped at once, whereas ss_air_start turns it back gradually.
    ss_ws16(p.data + SS_PD_ANGLE_X, 0);
    ss_ws16(p.data + SS_PD_ANGLE_Z, 0);
}
