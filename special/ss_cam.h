// The special stage camera object's record and the records its two cameras share: the course
// points and trail entries of the follow camera and the keys of the goal camera's scripts.
// All big-endian in the stage image; positions 16.16, angles of 65536 a turn, Y growing down.
#pragma once

#include "host/mem.h"
#include "special/ss_vars.h"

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

// --- Console routine addresses ----------------------------------------------------------------
constexpr u32 SS_CAM_OBJECT_FN = 0x06047204; // Ss_CameraObject
constexpr u32 SS_CAM_INIT_FN = 0x0604FECA;   // Ss_CameraInit
constexpr u32 SS_CAM_GOAL_FN = 0x0604FF64;   // Ss_Camera
constexpr u32 SS_CAM_STATES = 18;
// The routines the interpolation table names, which select the weighting of a type.
constexpr u32 SS_INTERP_LINEAR = 0x060501A0;
constexpr u32 SS_INTERP_EASE_IN = 0x060501AC;
constexpr u32 SS_INTERP_EASE_OUT = 0x060501C0;
constexpr u32 SS_INTERP_EASE_BOTH = 0x060501D8;
constexpr u32 SS_INTERP_CUT = 0x060501F0;
