// The player's record (`player_rec`, 168 bytes at 0x060A446C): the offset of every field,
// big-endian in the console image. Positions and velocities are 16.16 longs (integer word
// first), speeds and move constants 4.12, facings 0 to 2046 (2048 a turn).
#pragma once

#include "host/types.h"

inline constexpr u32 PLAYER_REC_SIZE = 168;

inline constexpr u32 PLAYER_REC_DEPTH_KEY = 0;      // s16: integer part of (X + Y) / 2
inline constexpr u32 PLAYER_REC_SPRITE_WORD = 2;    // u16: offset of the first sprite entry
inline constexpr u32 PLAYER_REC_X = 8;              // s32 16.16: world X
inline constexpr u32 PLAYER_REC_Z = 12;             // s32 16.16: height
inline constexpr u32 PLAYER_REC_Y = 16;             // s32 16.16: world Y
inline constexpr u32 PLAYER_REC_VX = 20;            // s32 16.16: within +-0x7FFFF each frame
inline constexpr u32 PLAYER_REC_VZ = 24;            // s32 16.16: positive downward
inline constexpr u32 PLAYER_REC_VY = 28;            // s32 16.16
inline constexpr u32 PLAYER_REC_SPEED = 32;         // s16 4.12: forward speed along the facing
inline constexpr u32 PLAYER_REC_SIDE_SPEED = 34;    // s16 4.12: sideways speed
inline constexpr u32 PLAYER_REC_ACCEL = 36;         // s32 4.12: acceleration while steering
inline constexpr u32 PLAYER_REC_DRAG = 40;          // s32 4.12: forward slow-down
inline constexpr u32 PLAYER_REC_GRIP = 44;          // s32 4.12: sideways slow-down
inline constexpr u32 PLAYER_REC_TOP_SPEED = 48;     // s32 4.12
inline constexpr u32 PLAYER_REC_FACING = 52;        // u16: high byte the eighth of the circle
inline constexpr u32 PLAYER_REC_FACING_TARGET = 54; // s16: negative = turn without input
inline constexpr u32 PLAYER_REC_FACING_PREV = 56;   // u16: facing before the last turn step
inline constexpr u32 PLAYER_REC_SCREEN_X = 58;      // s16: X - Y + 4096
inline constexpr u32 PLAYER_REC_SCREEN_Y = 60;      // s16: (X + Y) / 2 - Z
inline constexpr u32 PLAYER_REC_SPRITE_ATTR = 62;   // u16: bit 15 in front, bit 11 mirrored
inline constexpr u32 PLAYER_REC_HURT = 64;          // s16: -1 request, -2 running, > 0 blink
inline constexpr u32 PLAYER_REC_HURT_TIMER = 66;    // s16: knockback frames left
inline constexpr u32 PLAYER_REC_DEATH_TIMER = 68;   // s16: death countdown
inline constexpr u32 PLAYER_REC_GROUND = 70;        // u16: 0 in the air, 1 standing, 6 falls
inline constexpr u32 PLAYER_REC_JUMP_BUTTON = 72;   // s16: 0, 1 fresh on ground, 2 air, -1 held
inline constexpr u32 PLAYER_REC_JUMP_HELD = 74;     // u16: 1 while a jump may still be cut
inline constexpr u32 PLAYER_REC_AIR_READY = 76;     // u16: 1 from a jump until landing
inline constexpr u32 PLAYER_REC_FLOOR_Z = 78;       // s16: floor or object top under the hero
inline constexpr u32 PLAYER_REC_PREV_X = 80;        // s16: integer X before the move
inline constexpr u32 PLAYER_REC_PREV_Z = 82;        // s16
inline constexpr u32 PLAYER_REC_PREV_Y = 84;        // s16
inline constexpr u32 PLAYER_REC_CELL_OVERRIDE = 86; // u16: map word standing in the own cell
inline constexpr u32 PLAYER_REC_ACTION = 88;        // u16: 0, 1 jump, 2 roll/dash, 3 charging
inline constexpr u32 PLAYER_REC_CHARGE = 90;        // u16: dash charge steps left, 3 to 0
inline constexpr u32 PLAYER_REC_CHARGE_TIMER = 92;  // s16: frames to the next charge step
inline constexpr u32 PLAYER_REC_SLIPPERY = 94;      // u16
inline constexpr u32 PLAYER_REC_NO_STEER = 96;      // u16: 1 while no direction is held
inline constexpr u32 PLAYER_REC_DASH_BUTTON = 98;   // u16: roll button held standing still
inline constexpr u32 PLAYER_REC_SKID = 100;         // s16: written by the animation choice
inline constexpr u32 PLAYER_REC_PATH = 102;         // s16: path number, negative = mirrored
inline constexpr u32 PLAYER_REC_PATH_SEGMENT = 104; // s16: byte offset of the segment
inline constexpr u32 PLAYER_REC_PATH_STEP = 106;    // s16: byte offset of the next step
inline constexpr u32 PLAYER_REC_PATH_FRAMES = 108;  // s16
inline constexpr u32 PLAYER_REC_WALK_X = 110;       // s16: non-zero: automatic walk target
inline constexpr u32 PLAYER_REC_WALK_Z = 112;       // s16
inline constexpr u32 PLAYER_REC_WALK_Y = 114;       // s16
inline constexpr u32 PLAYER_REC_LAUNCH_VZ = 116;    // s32: low byte (+119) a mark
inline constexpr u32 PLAYER_REC_LAUNCH_MARK = 119;  // u8: 0 after a jump, 0xFF after a cut
inline constexpr u32 PLAYER_REC_VISIBILITY = 120;   // u16: non-zero = placed off screen
inline constexpr u32 PLAYER_REC_PRIORITY_OVERRIDE = 122; // u16: one frame, bit 0 in front
inline constexpr u32 PLAYER_REC_SHADOW_IN_GROUP = 124;   // u16
inline constexpr u32 PLAYER_REC_INVINCIBLE = 126;        // s16
inline constexpr u32 PLAYER_REC_SHOES = 128;             // s16: speed-shoes frames left
inline constexpr u32 PLAYER_REC_HOMING = 130;            // u16: 1 during a homing dash
inline constexpr u32 PLAYER_REC_HOMING_FRAMES = 132;     // s16
inline constexpr u32 PLAYER_REC_FLOAT_HEIGHT = 134;      // s16: floats this far above floor_z
inline constexpr u32 PLAYER_REC_FROZEN = 138;            // s16: jumps still needed to break free
inline constexpr u32 PLAYER_REC_SURFACE = 140;           // u16: 18 k + 2 on move_surface k, else 0
inline constexpr u32 PLAYER_REC_CELL = 142;              // s16: height-map byte offset of the cell
inline constexpr u32 PLAYER_REC_BUSY = 144;              // u16: byte 0xFF homing, word 1 frozen
inline constexpr u32 PLAYER_REC_FLOAT_MARK = 145;        // u8: 0xFF on every floating frame
inline constexpr u32 PLAYER_REC_FRAME_LATCHED = 146;     // u16: frame offset drawn
inline constexpr u32 PLAYER_REC_FRAME_WANTED = 148;      // u16
inline constexpr u32 PLAYER_REC_ANIM = 150;              // u16: requested animation number
inline constexpr u32 PLAYER_REC_ANIM_STATE = 152;        // 8 words of the animation state
inline constexpr u32 PLAYER_REC_ANIM_SCRIPT_POS = 164;   // u16: byte offset of the script step

// Older names that other files still use, the same offsets.
inline constexpr u32 PLAYER_REC_DEPTH = PLAYER_REC_DEPTH_KEY;
inline constexpr u32 PLAYER_REC_SPRITE_OFFSET = PLAYER_REC_SPRITE_WORD;
inline constexpr u32 PLAYER_REC_VEL_X = PLAYER_REC_VX;
inline constexpr u32 PLAYER_REC_VEL_Z = PLAYER_REC_VZ;
inline constexpr u32 PLAYER_REC_VEL_Y = PLAYER_REC_VY;
inline constexpr u32 PLAYER_REC_FACING_B = PLAYER_REC_FACING_TARGET;
inline constexpr u32 PLAYER_REC_ATTR = PLAYER_REC_SPRITE_ATTR;
inline constexpr u32 PLAYER_REC_DEATH = PLAYER_REC_DEATH_TIMER;
inline constexpr u32 PLAYER_REC_ON_GROUND = PLAYER_REC_GROUND;
inline constexpr u32 PLAYER_REC_JUMP = PLAYER_REC_JUMP_HELD;
inline constexpr u32 PLAYER_REC_BOUNCE = PLAYER_REC_AIR_READY;
inline constexpr u32 PLAYER_REC_FLOOR_HEIGHT = PLAYER_REC_FLOOR_Z;
inline constexpr u32 PLAYER_REC_MOTION = PLAYER_REC_ACTION;
inline constexpr u32 PLAYER_REC_STATE = PLAYER_REC_VISIBILITY;
inline constexpr u32 PLAYER_REC_SHADOW_HIDDEN = PLAYER_REC_SHADOW_IN_GROUP;
inline constexpr u32 PLAYER_REC_SPEED_SHOES = PLAYER_REC_SHOES;
inline constexpr u32 PLAYER_REC_MAP_CELL = PLAYER_REC_CELL;
inline constexpr u32 PLAYER_REC_FRAME = PLAYER_REC_FRAME_LATCHED;
