// The special stage's follow camera: the camera object, its course points, trail and smoothing,
// the states that follow the player along the course and the timed opening and checkpoint
// shots. Each routine takes the camera object's data address.
#pragma once

#include "special/ss_cam.h"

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
