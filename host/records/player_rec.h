// The player's record (`player_rec`, 168 bytes at 0x060A446C): offsets of the fields the core
// and the host read, big-endian in the console image. The player code owns the record; fields
// it keeps to itself are added with it.
#pragma once

#include "host/types.h"

inline constexpr u32 PLAYER_REC_SIZE = 168;

inline constexpr u32 PLAYER_REC_DEPTH = 0; // word: depth key (X + Y) / 2
inline constexpr u32 PLAYER_REC_SPRITE_OFFSET =
    2;                                          // word: offset in sprite_table of the first piece
inline constexpr u32 PLAYER_REC_X = 8;          // 16.16 long; integer word first
inline constexpr u32 PLAYER_REC_Z = 12;         // 16.16 long, the height
inline constexpr u32 PLAYER_REC_Y = 16;         // 16.16 long
inline constexpr u32 PLAYER_REC_VEL_X = 20;     // 16.16 long
inline constexpr u32 PLAYER_REC_VEL_Z = 24;     // 16.16 long, positive downward
inline constexpr u32 PLAYER_REC_VEL_Y = 28;     // 16.16 long
inline constexpr u32 PLAYER_REC_SPEED = 32;     // word
inline constexpr u32 PLAYER_REC_FACING = 52;    // word: 0x0000 to 0x0700 in steps of 0x0100
inline constexpr u32 PLAYER_REC_FACING_B = 54;  // word: the second facing word
inline constexpr u32 PLAYER_REC_SCREEN_X = 58;  // word
inline constexpr u32 PLAYER_REC_SCREEN_Y = 60;  // word
inline constexpr u32 PLAYER_REC_ATTR = 62;      // word: bit 15 the sprites' priority
inline constexpr u32 PLAYER_REC_HURT = 64;      // word: -1 hurt request, > 0 counting down
inline constexpr u32 PLAYER_REC_DEATH = 68;     // word: 1 once the death sequence has ended
inline constexpr u32 PLAYER_REC_ON_GROUND = 70; // word
inline constexpr u32 PLAYER_REC_JUMP = 74;      // word
inline constexpr u32 PLAYER_REC_BOUNCE = 76;    // word
inline constexpr u32 PLAYER_REC_FLOOR_HEIGHT = 78;   // word: carries the bridge sink
inline constexpr u32 PLAYER_REC_MOTION = 88;         // word: 0 on foot, 1 jump, 3 charging
inline constexpr u32 PLAYER_REC_STATE = 120;         // word: 0 while the player plays normally
inline constexpr u32 PLAYER_REC_SHADOW_HIDDEN = 124; // word
inline constexpr u32 PLAYER_REC_SPEED_SHOES = 128;   // signed word: above 0 while shoes last
inline constexpr u32 PLAYER_REC_MAP_CELL = 142;      // word: height-map cell offset
inline constexpr u32 PLAYER_REC_FRAME = 146; // word: byte offset of the frame in the frame table
inline constexpr u32 PLAYER_REC_ANIM = 150;  // word: animation number
