// A sprite object (`sprobj`, 87 records of 60 bytes from 0x060A4514): lost rings, freed birds,
// shots and debris. Field offsets, big-endian in the console image.
#pragma once

#include "host/types.h"

inline constexpr u32 SPROBJ_SIZE = 60;
inline constexpr u32 SPROBJ_COUNT = 87;

inline constexpr u32 SPROBJ_DEPTH = 0;         // s16 depth key; -1 on removal
inline constexpr u32 SPROBJ_SPRITE_OFFSET = 2; // u16 offset of its sprite-table entry
inline constexpr u32 SPROBJ_EXTENT_A = 4;      // byte
inline constexpr u32 SPROBJ_EXTENT_B = 5;      // byte
inline constexpr u32 SPROBJ_X = 8;             // 16.16 long; X long 0 = free slot
inline constexpr u32 SPROBJ_Z = 12;            // 16.16 long, the height
inline constexpr u32 SPROBJ_Y = 16;            // 16.16 long
inline constexpr u32 SPROBJ_SCREEN_X = 20;     // word, camera-relative
inline constexpr u32 SPROBJ_SCREEN_Y = 22;     // word
inline constexpr u32 SPROBJ_VEL_X = 24;        // long
inline constexpr u32 SPROBJ_VEL_Z = 28;        // long, positive downward
inline constexpr u32 SPROBJ_VEL_Y = 32;        // long
inline constexpr u32 SPROBJ_MAP_CELL = 40;     // word: height-map cell offset
inline constexpr u32 SPROBJ_FLOOR = 42;        // word: floor height kept by the update
inline constexpr u32 SPROBJ_ATTR = 48;         // word: sprite attribute, bit 11 mirror
inline constexpr u32 SPROBJ_FLAGS = 50;        // byte: bit 0 not reused while live, bit 4 moves
inline constexpr u32 SPROBJ_KIND = 51;         // byte: 0 lost ring, 1-4 bird, 5 and 8 shots
inline constexpr u32 SPROBJ_LIFETIME = 52;     // word
