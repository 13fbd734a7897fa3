// The special stage's player: its records, its motion a tick and its object with the shadow.
#pragma once

#include "special/ss_vars.h"

#include "host/types.h"

// The special stage player's records besides its figure record: the fields of the player
// object's data that its motion uses, ss_player_motion (the accelerations of the tick and the
// thrusts of bumpers and springs) and ss_player_rail (the course point followed and the surface
// under the player). All big-endian in the stage image; speeds and positions 16.16, angles of
// 65536 a turn, Y growing downward.

// --- Player data (80 bytes, address at ss_player_data) ------------------------------------------
constexpr u32 SS_PD_FIGURE = 8;   // u32 address of ss_player_figure
constexpr u32 SS_PD_MOTION = 12;  // u32 address of ss_player_motion
constexpr u32 SS_PD_ANGLE_X = 22; // s16; the landings set it from the surface bank
constexpr u32 SS_PD_ANGLE_Y = 24; // s16 facing
constexpr u32 SS_PD_ANGLE_Z = 26; // s16; the landings set it from the course pitch
constexpr u32 SS_PD_NODE = 31;    // u8 course node
constexpr u32 SS_PD_FORWARD = 32; // s32 course distance covered a tick
constexpr u32 SS_PD_VERT = 36;    // s32 vertical speed, positive down
constexpr u32 SS_PD_SIDE = 40;    // s32 sideways speed
constexpr u32 SS_PD_X = 48;
constexpr u32 SS_PD_Y = 52;
constexpr u32 SS_PD_Z = 56;
constexpr u32 SS_PD_DIST = 60; // s32 distance within the node

// --- ss_player_motion (64 bytes)
// ------------------------------------------------------------------
constexpr u32 SS_PM_RAIL = 0;        // u32 address of ss_player_rail
constexpr u32 SS_PM_ROLL_STEP = 6;   // s16 roll step of this tick (tube placement)
constexpr u32 SS_PM_CORKSCREW = 8;   // s16 corkscrew roll of the last tick
constexpr u32 SS_PM_ACC_FWD = 36;    // s32 forward acceleration of this tick
constexpr u32 SS_PM_ACC_SIDE = 44;   // s32 sideways acceleration of this tick (steering)
constexpr u32 SS_PM_THRUST_FWD = 48; // s32 thrust speeds set by bumpers and springs
constexpr u32 SS_PM_THRUST_VERT = 52;
constexpr u32 SS_PM_THRUST_SIDE = 56;
constexpr u32 SS_PM_SIZE = 64;

// --- ss_player_rail (64 bytes)
// --------------------------------------------------------------------
constexpr u32 SS_PR_ROLL = 14;  // s16 angle around the tube's axis, 0 the bottom
constexpr u32 SS_PR_PITCH = 16; // s16 course pitch under the player
constexpr u32 SS_PR_BANK = 20;  // s16 surface bank under the player
constexpr u32 SS_PR_YAW = 24;   // s16 course yaw at the course point
constexpr u32 SS_PR_LOWER = 28; // s32 lower surface height (the floor's Y)
constexpr u32 SS_PR_UPPER = 32; // s32 upper surface height
constexpr u32 SS_PR_X = 36;     // s32 course point as of the last refresh
constexpr u32 SS_PR_Y = 40;
constexpr u32 SS_PR_Z = 44;
constexpr u32 SS_PR_MOVED_X = 52; // s32 how far the course point moved since the refresh before
constexpr u32 SS_PR_MOVED_Z = 60;
constexpr u32 SS_PR_SIZE = 64;

// --- Constants of the motion
// ------------------------------------------------------------------------
constexpr s32 SS_TUBE_RADIUS = 0x006EEEEE; // 110.93
constexpr s32 SS_TUBE_CIRCUMFERENCE = 697; // turns sideways speed into roll
constexpr s32 SS_RAIL_LIMIT = 89;          // ss_clamp_radius limits in whole units
constexpr s32 SS_TUBE_LIMIT = 111;
constexpr u32 SS_PLAYER_STATES = 19;

// The special stage's player: one step of its motion a tick (the input step of its state, then
// the state's motion rule, then the sound mixer for the course node under it), the jump, the
// thrust hand-over and the building blocks the motion rules are made of.
//
// The player's 19 states each have an input routine and a motion routine, found by console
// address through two offset tables of the stage image. They are not in the routine registry:
// the dispatchers compare the address they compute with the ones they know, and an address
// they do not know moves nothing (with "ss-trace" on, one line names it).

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

// The special stage's player object: its creation with the records its motion and figure work
// on, its routine in run list 1 and its ground shadow in run list 2.

// The shadow's data: the player it follows, its scale and its model.
constexpr u32 SS_SHADOW_PLAYER = 0; // u32 the player's data
constexpr u32 SS_SHADOW_SCALE = 32; // s32 16.16, all three axes
constexpr u32 SS_SHADOW_MODEL = 44; // u32 model

// Makes the player (run list 1) and its shadow (run list 2), once per stage.
void ss_player_create(void);
// The player's routine in every tick: motion, face, model set, pose and (draw tick) figure.
void Ss_ObjPlayer(u32 data);
// The shadow's first routine, then its routine in every tick (drawing in the draw tick only).
void Ss_ShadowInit(u32 data);
void Ss_ShadowDraw(u32 data);
// The shadow model's point list and the small hexagon's.
void ss_shadow_points(u32 data, u32 *points, u32 *small);
