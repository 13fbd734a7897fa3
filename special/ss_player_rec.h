// The special stage player's records besides its figure record: the fields of the player
// object's data that its motion uses, ss_player_motion (the accelerations of the tick and the
// thrusts of bumpers and springs) and ss_player_rail (the course point followed and the surface
// under the player). All big-endian in the stage image; speeds and positions 16.16, angles of
// 65536 a turn, Y growing downward.
#pragma once

#include "special/ss_figure.h"
#include "special/ss_vars.h"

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
