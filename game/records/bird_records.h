// The following birds: up to five 48-byte records from 0x060A5A38 in order of following, and
// the follow path, a ring of 20 records of the player's recent states from 0x060A5B28.
#pragma once

#include "host/types.h"

inline constexpr u32 BIRD_REC_SIZE = 48;
inline constexpr u32 BIRD_REC_MAX = 5;

inline constexpr u32 BIRD_DEPTH = 0;         // s16: (X + Y) / 2 - 3, kept negative; -1 empty
inline constexpr u32 BIRD_SPRITE_OFFSET = 2; // u16: offset of its sprite-table entry
inline constexpr u32 BIRD_MARGIN = 4;        // byte: collision depth margin (0)
inline constexpr u32 BIRD_KIND = 5;          // byte: 1 to 4, the art
inline constexpr u32 BIRD_X = 8;             // s32 16.16
inline constexpr u32 BIRD_Y = 12;            // s32 16.16
inline constexpr u32 BIRD_Z = 16;            // s32 16.16 height; negative: take the path's
inline constexpr u32 BIRD_SCREEN_X = 20;     // s16: X - Y
inline constexpr u32 BIRD_SCREEN_Y = 22;     // s16: (X + Y) / 2, then the sprite's screen Y
inline constexpr u32 BIRD_RING_X = 24;       // s16: ring offset (ring mode)
inline constexpr u32 BIRD_RING_Y = 26;       // s16
inline constexpr u32 BIRD_VEL_Z = 28;        // s32: subtracted from Z each frame
inline constexpr u32 BIRD_FLOOR = 36;        // s16: floor under it, -1 none
inline constexpr u32 BIRD_PHASE = 38;        // u16: animation phase, steps of 128
inline constexpr u32 BIRD_ATTR = 40;         // u16: bit 15 priority, 11 mirror, 10-0 first tile
inline constexpr u32 BIRD_FACING = 42;       // u16: 0 to 0x7FF
inline constexpr u32 BIRD_FACING_WANTED = 44;
inline constexpr u32 BIRD_CELL = 46; // s16: byte offset of its cell in height_map

inline constexpr u32 FOLLOW_PATH_SIZE = 16;
inline constexpr u32 FOLLOW_PATH_COUNT = 20;
inline constexpr u32 FOLLOW_PATH_BYTES = FOLLOW_PATH_SIZE * FOLLOW_PATH_COUNT; // 320

inline constexpr u32 FOLLOW_X = 0;       // s32: the player's X
inline constexpr u32 FOLLOW_Y = 4;       // s32: the player's Y
inline constexpr u32 FOLLOW_CELL = 8;    // s16: his map cell
inline constexpr u32 FOLLOW_FACING = 10; // u16: facing OR bit 15 of his sprite attribute
inline constexpr u32 FOLLOW_JUMP = 12;   // s16: 0 or the jump speed x 16
inline constexpr u32 FOLLOW_HEIGHT = 14; // s16: his height
