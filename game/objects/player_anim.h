// The hero's animation data read from the loaded game data: one header per animation
// number, four-byte script steps and the per-facing frame tables. The extended edition
// patches copies of the same layout.
#pragma once

#include "host/types.h"

// anim_header, 6 bytes, at player_anim_heads + 6 x animation number.
inline constexpr u32 ANIM_HEADER_SIZE = 6;
inline constexpr u32 ANIM_HEADER_PRIORITY = 0; // u16: bit 7 the flag, the rest the priority
inline constexpr u32 ANIM_HEADER_FACING = 2;   // u16: facing table offset from player_anim_dirs
inline constexpr u32 ANIM_HEADER_SCRIPT = 4;   // u16: first step offset from player_anim_script
inline constexpr u16 ANIM_HEADER_FLAG = 0x0080;

// anim_step, 4 bytes; a step whose base word is 0xFFFF ends the script, its pace word then
// the distance in bytes to jump back from it (0 = the animation ends).
inline constexpr u32 ANIM_STEP_SIZE = 4;
inline constexpr u32 ANIM_STEP_BASE = 0; // s16: base frame; -n shows frame n unmirrored
inline constexpr u32 ANIM_STEP_PACE = 2; // s16: added to the pace accumulator each frame
inline constexpr u16 ANIM_STEP_END = 0xFFFF;

// facing_table, at player_anim_dirs + the running animation's table offset.
inline constexpr u32 FACING_TABLE_MODE = 0;     // s8: 0 mirrored halves, < 0 never, > 0 always
inline constexpr u32 FACING_TABLE_SHIFT = 0;    // s16 (mode 0): frame shift of a mirrored facing
inline constexpr u32 FACING_TABLE_LIMIT = 2;    // s16 (mode 0): the shifted base stays below it
inline constexpr u32 FACING_TABLE_FRAMES = 4;   // nine s16 frame offsets, facing sectors 0 to 8
inline constexpr u32 FACING_TABLE_SECTOR8 = 20; // the ninth word
