// The boss record (`boss_rec`): the first 64 bytes of level_work (0x06098114), whose address
// the act scripts keep in cell reg_cell_b(4) while a boss fight runs. Field offsets, big-endian in
// the console image; the bytes not named here belong to the zone scripts.
#pragma once

#include "host/types.h"

inline constexpr u32 BOSS_REC_SIZE = 64;

inline constexpr u32 BOSS_REC_X = 0;      // s32 16.16: integer word +0, fraction +2
inline constexpr u32 BOSS_REC_Z = 4;      // s16: the height, integer
inline constexpr u32 BOSS_REC_Y = 6;      // s32 16.16: integer word +6, fraction +8
inline constexpr u32 BOSS_REC_FLASH = 56; // u16: frames untouchable; counted down per frame
inline constexpr u32 BOSS_REC_STOMPED =
    58;                                    // u16: 1 after a stomp (flash shown), 0 after a side hit
inline constexpr u32 BOSS_REC_HITS = 60;   // s16: hits left
inline constexpr u32 BOSS_REC_DEFEAT = 62; // u16: defeat countdown, 240 from the last stomp

// The register cell holding the boss record's address while the boss routines run.
// reg_cell_b(4): boss rec cell
