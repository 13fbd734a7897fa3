// The figure record the special stage's figures share: 64 big-endian bytes in the stage image,
// one for the player (ss_player_figure) and one for the partner. The runner logic keeps the
// state, flags and requests in it; the figure code keeps the animation and face-sequence state.
#pragma once

#include "host/types.h"

// --- ss_figure_rec: offsets -------------------------------------------------------------------
constexpr u32 SS_FIG_STATE = 0;       // s8 state number of the figure's runner
constexpr u32 SS_FIG_FLAGS = 1;       // u8 state flags (below)
constexpr u32 SS_FIG_RESULTS = 2;     // u8 the stage's result flags as last seen (player)
constexpr u32 SS_FIG_POSE_KIND = 9;   // u8 pose kind / model set (bit 7: applied)
constexpr u32 SS_FIG_MORPH = 10;      // u8 morph countdown
constexpr u32 SS_FIG_BLEND = 11;      // u8 blend countdown, nonzero while a blend runs
constexpr u32 SS_FIG_JUMP = 20;       // s16 jump word: 0 grounded, then ticks of the jump hold
constexpr u32 SS_FIG_ANIM_REQ = 22;   // s16 requested animation
constexpr u32 SS_FIG_ANIM_CUR = 24;   // s16 animation playing; -1 none
constexpr u32 SS_FIG_ANIM_TICK = 26;  // s16 tick index into the animation's key table
constexpr u32 SS_FIG_ANIM_QUEUE = 28; // s16 queued animation; -1 none
constexpr u32 SS_FIG_FACE_REQ = 32;   // s8 requested face sequence
constexpr u32 SS_FIG_FACE_CUR = 33;   // s8 face sequence playing
constexpr u32 SS_FIG_FACE_STEP = 34;  // s8 step of the face sequence
constexpr u32 SS_FIG_FACE_WAIT = 36;  // s16 wait timer (face 0 while it runs)
constexpr u32 SS_FIG_FACE_TICKS = 38; // s16 ticks spent on the current step
constexpr u32 SS_FIG_ONE_PIECE = 60;  // s32 one-piece counter (player only)
constexpr u32 SS_FIG_SIZE = 64;

// --- State flags (SS_FIG_FLAGS) -----------------------------------------------------------------
constexpr u8 SS_FIGF_STANDING = 0x01; // set by every landing
constexpr u8 SS_FIGF_TOUCHING = 0x02; // on the course surface, or inside the tube not standing
constexpr u8 SS_FIGF_BOMB = 0x04;     // bomb hit, taken by the next input step
constexpr u8 SS_FIGF_THRUST = 0x08;   // bumper or spring thrust pending
constexpr u8 SS_FIGF_HELD_START = 0x10;
constexpr u8 SS_FIGF_HELD = 0x20; // also switches steering off
constexpr u8 SS_FIGF_PLATFORM = 0x40;
// What every placement that lands the player keeps: standing, touching and platform cleared.
constexpr u8 SS_FIGF_LAND_KEEP = 0xBC;
