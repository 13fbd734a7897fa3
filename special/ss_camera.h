// The special stage's camera records and its follow camera.
#pragma once

#include "special/ss_registry.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "host/types.h"

// The special stage camera object's record and the records its two cameras share: the course
// points and trail entries of the follow camera and the keys of the goal camera's scripts.
// All big-endian in the stage image; positions 16.16, angles of 65536 a turn, Y growing down.

// --- ss_cam_rec: the camera object's data (offsets from its data address) ---------------------
constexpr u32 SS_CAM_WORD0 = 0;      // u16 cleared by the goal camera's set-up
constexpr u32 SS_CAM_DIST = 2;       // s16 distance word: orbit distance, spiral radius
constexpr u32 SS_CAM_STATE = 4;      // s8 follow state 0..17; the goal camera's mode 0..4
constexpr u32 SS_CAM_TRAIL = 6;      // u16 index of the newest trail entry, 0..127
constexpr u32 SS_CAM_TICKS = 8;      // s32 tick counter of the running shot
constexpr u32 SS_CAM_SCRIPT = 12;    // u32 goal camera: console address of the key script
constexpr u32 SS_CAM_SURPLUS = 15;   // u8 quota-met shot: the surplus flag
constexpr u32 SS_CAM_PITCH_OFS = 16; // s16 pitch offset of the shots
constexpr u32 SS_CAM_KEY_PITCH = 16; // s16 goal camera: keyed pitch, heading and roll
constexpr u32 SS_CAM_KEY_HEADING = 18;
constexpr u32 SS_CAM_KEY_ROLL = 20;
constexpr u32 SS_CAM_PITCH = 22;   // s16 X angle
constexpr u32 SS_CAM_HEADING = 24; // s16 Y angle
constexpr u32 SS_CAM_ROLL = 26;    // s16 Z angle
constexpr u32 SS_CAM_NODE = 31;    // u8 course node of the camera's own course place
constexpr u32 SS_CAM_SWING_R = 32; // s32 swing radius
constexpr u32 SS_CAM_AIM_Y = 36;   // s32 aim height of the quota-met shot
constexpr u32 SS_CAM_SWING_A = 40; // s32 swing angle (low 16 bits)
constexpr u32 SS_CAM_LOOK = 32;    // goal camera: s32 look offset X, Y, Z
constexpr u32 SS_CAM_KEYPOS = 44;  // goal camera: s32 key position (16.16 keys)
constexpr u32 SS_CAM_X = 48;       // s32 position X, Y, Z
constexpr u32 SS_CAM_Y = 52;
constexpr u32 SS_CAM_Z = 56;
constexpr u32 SS_CAM_COURSE_DIST = 60; // s32 distance into the camera's node
constexpr u32 SS_CAM_WORK = 64;        // s32 x 3: shot work longs; the goal camera's view offset
constexpr u32 SS_CAM_VIEW = 64;

// --- ss_cam_course_point (18 bytes): cam_point_here, cam_point_behind ----------------------------
constexpr u32 SS_CCP_X = 0;
constexpr u32 SS_CCP_Y = 4;
constexpr u32 SS_CCP_Z = 8;
constexpr u32 SS_CCP_PITCH = 12;
constexpr u32 SS_CCP_HEADING = 14;
constexpr u32 SS_CCP_BANK = 16;

struct ss_cam_course_point {
    s32 x, y, z;
    s16 pitch, heading, bank;
};
inline ss_cam_course_point ss_cam_course_point_at(u32 a) {
    return {mem_rs32(a + SS_CCP_X),     mem_rs32(a + SS_CCP_Y),       mem_rs32(a + SS_CCP_Z),
            mem_rs16(a + SS_CCP_PITCH), mem_rs16(a + SS_CCP_HEADING), mem_rs16(a + SS_CCP_BANK)};
}

// --- ss_cam_trail_entry (32 bytes at cam_trail + 32 i)
// ---------------------------------------------
constexpr u32 SS_CTE_X = 0;
constexpr u32 SS_CTE_Y = 4; // the target's Y less 20.0
constexpr u32 SS_CTE_Z = 8;
constexpr u32 SS_CTE_DIST = 16;
constexpr u32 SS_CTE_ROLL = 20;
constexpr u32 SS_CTE_HEADING = 22;
constexpr u32 SS_CTE_PITCH = 24;
constexpr u32 SS_CAM_TRAIL_COUNT = ST_cam_trail.count;

struct ss_cam_trail_entry {
    s32 x, y, z, dist;
    s16 roll, heading, pitch;
};
inline ss_cam_trail_entry ss_cam_trail_entry_at(u32 i) {
    const u32 e = ss_at(ST_cam_trail, i & (SS_CAM_TRAIL_COUNT - 1));
    return {mem_rs32(e + SS_CTE_X),    mem_rs32(e + SS_CTE_Y),    mem_rs32(e + SS_CTE_Z),
            mem_rs32(e + SS_CTE_DIST), mem_rs16(e + SS_CTE_ROLL), mem_rs16(e + SS_CTE_HEADING),
            mem_rs16(e + SS_CTE_PITCH)};
}

// --- cam_smooth_pose: X, Y, Z longs, then pitch and heading words -------------------------------
constexpr u32 SS_CSP_X = 0;
constexpr u32 SS_CSP_PITCH = 12;
constexpr u32 SS_CSP_HEADING = 14;

// --- ss_cam_key (16 bytes) -------------------------------------------------------------------
constexpr u32 SS_KEY_DIST = 0;  // u16; pitch, heading (from the start heading), roll follow
constexpr u32 SS_KEY_TYPES = 8; // u8 x 4 interpolation type of each value toward the next key
constexpr u32 SS_KEY_RATE = 12; // s32 added to the key position each tick (16.16 keys)
constexpr u32 SS_KEY_SIZE = 16;

constexpr u32 SS_CAM_STATES = 18;
// The routines the interpolation table names, which select the weighting of a type.
constexpr u32 SS_INTERP_LINEAR = SS_ADDR_CamInterpLinear;
constexpr u32 SS_INTERP_EASE_IN = SS_ADDR_CamInterpEaseIn;
constexpr u32 SS_INTERP_EASE_OUT = SS_ADDR_CamInterpEaseOut;
constexpr u32 SS_INTERP_EASE_BOTH = SS_ADDR_CamInterpEaseBoth;
constexpr u32 SS_INTERP_CUT = SS_ADDR_CamInterpCut;

// The special stage's follow camera: the camera object, its course points, trail and smoothing,
// the states that follow the player along the course and the timed opening and checkpoint
// shots. Each routine takes the camera object's data address.

// Creates the camera object in run list 0 with its start values; the state byte stays 0, so its
// first tick runs the start state.
void ss_camera_create(void);

// Registered routines (console addresses in ss_fn_list.inc).
void Ss_CameraObject(u32 data);
void Ss_CamUpdateCoursePoints(u32 data);
void Ss_CamSmooth(u32 data);
void Ss_CamGateMissed(u32 data);

// The placements the states share.
void ss_cam_trail_record(u32 data);
void ss_cam_place_behind_half(u32 data);
void ss_cam_place_polar(u32 data, s32 distance, s32 heading_offset, s32 pitch, s32 height);
void ss_cam_swing(u32 data, s32 radius_step, s32 angle_step, s32 height_step);
void ss_cam_save_pose(u32 data);
// The pitch (a signed angle) at which the camera looks at its target.
s32 ss_cam_pitch_to_player(u32 data);
// 1 when the target lies within 115 whole units of the here point.
u32 ss_cam_player_near_centre(void);
// The point (0, 0, -distance word) turned by the camera's heading, pitch and roll.
void ss_camera_orbit_offset(u32 data, s32 out[3]);

// The states, by number; the start state, the pad orbit and the side shot included.
void ss_cam_run_state(u32 data, s32 state);
void ss_cam_st1_follow(u32 data);
void ss_cam_st2_offtrack(u32 data);
void ss_cam_st3_trail(u32 data);
void ss_cam_st4_rising(u32 data);
void ss_cam_st5_falling(u32 data);
void ss_cam_st6_climb(u32 data);
// Returns 1 while the pitch is still moving toward its platform value.
u32 ss_cam_st7_flag6(u32 data);
void ss_cam_st8_seg52(u32 data);
void ss_cam_st9_airborne(u32 data);
void ss_cam_st10_return(u32 data);
void ss_cam_st11_orbit(u32 data);
void ss_cam_st13_spiral(u32 data);
void ss_cam_st14_flyby(u32 data);
void ss_cam_st15_quota_met(u32 data);

// The bound on the hand-overs between states within one tick.
constexpr u32 SS_CAM_HANDOVER_LIMIT = 16;
