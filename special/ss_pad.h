// The special stage's two pads in its own layout: pad bits, reading and direction repeat.
#pragma once

#include "special/ss_vars.h"

#include "host/types.h"

// The stage's pad bits.
enum : u16 {
    SS_PAD_UP = 0x0001,
    SS_PAD_DOWN = 0x0002,
    SS_PAD_LEFT = 0x0004,
    SS_PAD_RIGHT = 0x0008,
    SS_PAD_B = 0x0010,
    SS_PAD_C = 0x0020,
    SS_PAD_A = 0x0040,
    SS_PAD_START = 0x0080,
    SS_PAD_Z = 0x0100,
    SS_PAD_Y = 0x0200,
    SS_PAD_X = 0x0400,
    SS_PAD_R = 0x0800,
    SS_PAD_L = 0x1000,
    SS_PAD_DIRS = 0x000F,
};
// Pad 1's held word at the vertical blank equal to this (A, B, C and start) ends the stage.
constexpr u16 SS_PAD_RESET_COMBO = 0x00F0;
constexpr u16 SS_PAD_REPEAT_FIRST = 30; // ticks before a held direction repeats
constexpr u16 SS_PAD_REPEAT_NEXT = 7;   // ticks between repeats

// The host's pad word in the stage's layout.
u16 ss_pad_from_host(u16 host);
// The vertical-blank step: both ports into the work block.
void ss_pads_read(void);
// The tick step: the blank's words into the tick's, the record copies, both direction words.
void ss_pads_take(void);
// One pad's direction word, repeat word and counter (all console addresses).
void ss_pad_update_directions(u32 kind, u32 axes, u32 pad, u32 dir, u32 rep, u32 counter);
void ss_Pad1_ResetRepeat(void);
void ss_Pad_ClearState(void);

// --- Test seams ------------------------------------------------------------------------------

// The pads read from these instead of the platform (null: the platform's own).
void ss_hw_set_pads_for_test(u16 (*buttons)(u32 port), int (*connected)(int port));
// The host-side pad memory cleared and the platform's pads back.
void ss_hw_reset_for_test(void);
