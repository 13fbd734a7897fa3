// A moving surface (`move_surface`, 8 records of 18 bytes at 0x060A5C68) through which a
// platform tells the player how it moved: field offsets, big-endian in the console image.
// A platform keeps its record's byte offset (18 k) in its slot's +44.
#pragma once

#include "host/types.h"

inline constexpr u32 MOVE_SURFACE_SIZE = 18;
inline constexpr u32 MOVE_SURFACE_COUNT = 8;

inline constexpr u32 MOVE_SURFACE_X = 0;      // s16 this frame's X; 0 = not written since
inline constexpr u32 MOVE_SURFACE_Z = 2;      // s16 this frame's height
inline constexpr u32 MOVE_SURFACE_Y = 4;      // s16 this frame's Y
inline constexpr u32 MOVE_SURFACE_PREV_X = 6; // s16 the previous write's X
inline constexpr u32 MOVE_SURFACE_PREV_Z = 8;
inline constexpr u32 MOVE_SURFACE_PREV_Y = 10;
inline constexpr u32 MOVE_SURFACE_SIZE_X = 12; // s16
inline constexpr u32 MOVE_SURFACE_SIZE_Y = 14; // s16
inline constexpr u32 MOVE_SURFACE_STATE = 16;  // u16 (platforms write 0; boxes their slot's +42)

// The record at its fixed address that the snowball and the bird container write.
inline constexpr u32 MOVE_SURFACE_BOX_RECORD = 4;
