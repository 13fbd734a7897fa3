// The hand-over of the hero from a ride launcher to its partner (`launcher_transfer`, 36 bytes,
// in the act's loaded data file): field offsets, big-endian in the console image. The act
// scripts pass one record a launcher pair to G_RideLauncher_TransferToPartner each frame.
#pragma once

#include "host/types.h"

inline constexpr u32 LAUNCHER_TRANSFER_SIZE = 36;

inline constexpr u32 LAUNCHER_TRANSFER_TRIGGER = 0; // u32: slot-table offset of the catch timer
inline constexpr u32 LAUNCHER_TRANSFER_PARTNER = 4; // u32: slot-table offset of the partner's state
inline constexpr u32 LAUNCHER_TRANSFER_X = 8;       // s32 16.16: the hero's X after the hand-over
inline constexpr u32 LAUNCHER_TRANSFER_Z = 12;      // s32 16.16
inline constexpr u32 LAUNCHER_TRANSFER_Y = 16;      // s32 16.16
inline constexpr u32 LAUNCHER_TRANSFER_SCREEN_X = 20; // u16: the hero's +58
inline constexpr u32 LAUNCHER_TRANSFER_SCREEN_Y = 22; // u16: the hero's +60
inline constexpr u32 LAUNCHER_TRANSFER_DEPTH = 24;    // u16: the hero's +0
inline constexpr u32 LAUNCHER_TRANSFER_CELL = 26;     // s16: the hero's height-map cell offset
inline constexpr u32 LAUNCHER_TRANSFER_TARGET_X = 28; // s16: camera target
inline constexpr u32 LAUNCHER_TRANSFER_TARGET_Y = 30; // s16
inline constexpr u32 LAUNCHER_TRANSFER_LIMIT_X = 32;  // u16: camera step limits
inline constexpr u32 LAUNCHER_TRANSFER_LIMIT_Y = 34;  // u16
