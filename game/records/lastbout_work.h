// The final stage's layout of level_work (`lastbout_work`, 500 bytes at 0x06098114, its address
// in cell reg_cell_b(4) while the act scripts run): field offsets, big-endian in the console image.
// Positions are 16.16 longs, integer word first. The port's boss camera and the older look's
// floor read it as well.
#pragma once

#include "host/types.h"

inline constexpr u32 LASTBOUT_FLOOR_B = 2;       // s16: floor display word B (gates 2, 4, 5)
inline constexpr u32 LASTBOUT_PAD_OFFSET = 4;    // s16: byte offset of the last floor pad, 0..260
inline constexpr u32 LASTBOUT_PAD_CELL = 6;      // s16: the hero's cell at the last pad, 0 airborne
inline constexpr u32 LASTBOUT_X = 8;             // s32 16.16: boss X
inline constexpr u32 LASTBOUT_Z = 12;            // s32 16.16: boss height
inline constexpr u32 LASTBOUT_Y = 16;            // s32 16.16: boss Y
inline constexpr u32 LASTBOUT_HAND_A_Y = 20;     // s16: step 0, hand A's Y offset (slot 8)
inline constexpr u32 LASTBOUT_HAND_B_Y = 22;     // s16: step 0, hand B's Y offset (slot 9)
inline constexpr u32 LASTBOUT_HANDS_X = 24;      // s16: step 0, both hands' X offset
inline constexpr u32 LASTBOUT_PHASE = 26;        // s16: the step's phase, a multiple of 4
inline constexpr u32 LASTBOUT_TIMER = 28;        // s16: the phase timer
inline constexpr u32 LASTBOUT_FLOOR_A = 30;      // s16: floor display word A (gates 1, 3, 5)
inline constexpr u32 LASTBOUT_STATE = 32;        // s16: even a step runs, odd the walk on
inline constexpr u32 LASTBOUT_REACTION = 34;     // s16: hit reaction frames left
inline constexpr u32 LASTBOUT_WALK = 36;         // s16: walk countdown
inline constexpr u32 LASTBOUT_TIMEOUT = 38;      // u16: high byte 0xFF once the walk timed out
inline constexpr u32 LASTBOUT_HANDS_BEHIND = 42; // s16: step 4, hands left behind the body
inline constexpr u32 LASTBOUT_HAND_SIDE = 44;    // u16: step 4, 0 slot 8, high byte 0xFF slot 9
inline constexpr u32 LASTBOUT_FLASH = 56;        // u16: frames the boss cannot be hit
inline constexpr u32 LASTBOUT_FLASHING = 58;     // u16: 1 after a stomp, 0 after a touch
inline constexpr u32 LASTBOUT_STOMPS_LEFT = 60;  // s16: 10 at set-up
inline constexpr u32 LASTBOUT_DEFEAT = 62;       // s16: defeat countdown, 360 from the last stomp
// During step 2 the segment trail's record starts here (its own fields from +66 on; the first
// six bytes are the stomps left and the defeat countdown, which the trail leaves alone).
inline constexpr u32 LASTBOUT_TRAIL = 60;

// The state word's values that the port's boss camera treats apart (step 4 and its walk on).
inline constexpr u16 LASTBOUT_STATE_STEP4 = 4;
inline constexpr u16 LASTBOUT_STATE_WALK4 = 5;
