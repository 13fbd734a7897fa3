// The special stage's player: one step of its motion a tick (the input step of its state, then
// the state's motion rule, then the sound mixer for the course node under it), the jump, the
// thrust hand-over and the building blocks the motion rules are made of.
//
// The player's 19 states each have an input routine and a motion routine, found by console
// address through two offset tables of the stage image. They are not in the routine registry:
// the dispatchers compare the address they compute with the ones they know, and an address
// they do not know moves nothing (with "ss-trace" on, one line names it).
#pragma once

#include "host/types.h"
#include "special/ss_player_rec.h"

// The console addresses of the player's data, ss_player_figure and ss_player_motion, as the
// player's update hands them on; ss_player_rail is reached through ss_player_motion +0.
struct ss_player_blk {
    u32 data;
    u32 fig;
    u32 mot;
};

// --- Update and input ---------------------------------------------------------------------------
void Ss_PlayerUpdate(u32 data, u32 figure, u32 motion);
void Ss_PlayerStateInput(u32 data, u32 figure, u32 motion);
// The launch of a jump from the surface under the player (also the drop of state 0's release).
void Ss_PlayerJump(u32 data, u32 figure, u32 motion);
// One tick of the held jump's extra lift, for at most 29 ticks after the launch.
void Ss_PlayerJumpHold(u32 data, u32 figure, u32 motion);
// Takes the pending bumper or spring thrust into the speeds.
void Ss_PlayerCommitVel(u32 data, u32 figure, u32 motion);
void ss_plr_hit(const ss_player_blk &p);
void ss_plr_start_pose(const ss_player_blk &p, s32 anim, s32 state);

// The motion and input routines the offset tables lead to (console addresses).
constexpr u32 SS_PLR_MOTION_BASE = 0x0604CC58u;
constexpr u32 SS_PLR_INPUT_BASE = 0x0604CCC4u;
// The console address of state s's input or motion routine as the tables give it.
u32 ss_player_input_addr(s32 state);
u32 ss_player_motion_addr(s32 state);

// --- Running and steering ---------------------------------------------------------------------
void ss_plr_accel_nosteer(const ss_player_blk &p);
void ss_plr_steer(const ss_player_blk &p, u32 table);
// Turns the facing toward the course direction; the lag before the turn, within -0x1600..0x1600.
s32 ss_move_yaw(const ss_player_blk &p);
void ss_plr_run_step(const ss_player_blk &p);
// The roll's (state 5) accelerations, steering, facing and speeds.
void ss_move_roll_step(const ss_player_blk &p);
void ss_move_vertical(const ss_player_blk &p, s32 flag);
void ss_run_body(const ss_player_blk &p);

// --- Course following ---------------------------------------------------------------------------
void ss_plr_rail_moved(u32 motion);
void ss_plr_rail_take_place(u32 motion);
void ss_plr_rail_take_surface(u32 motion);
void ss_place_add_rotated(const ss_player_blk &p, const s32 point[3]);
void ss_plr_place_by_rail(const ss_player_blk &p);
void ss_plr_place_on_tube(const ss_player_blk &p);
void ss_clamp_radius(const ss_player_blk &p, s32 limit);
void ss_plr_land_tube(const ss_player_blk &p);
// What lies under the player after a course step.
enum ss_surface { SS_SURF_PLATFORM, SS_SURF_TUBE, SS_SURF_OFF };
ss_surface ss_player_surface_choice(const ss_player_blk &p);

// --- Airborne
// -------------------------------------------------------------------------------------
void ss_plr_accel_air(const ss_player_blk &p);
void ss_air_start(const ss_player_blk &p, s32 flag);
void ss_plr_air_rise(const ss_player_blk &p);
void ss_plr_air_fall(const ss_player_blk &p);
void ss_plr_land_floor(const ss_player_blk &p);
void ss_plr_land_floor_level(const ss_player_blk &p);
