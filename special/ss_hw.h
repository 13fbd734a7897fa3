// The special stage's hardware layer below its tick: the tick itself with the pause button, the
// two vertical-blank handlers, the frame wait, the stage's start-up, restart and shut-down of
// the chips, the two copy tables that carry copies into chip memory to a later vertical blank,
// the CD-audio pause and the two pads in the stage's own layout.
//
// A runner installs the handlers (ss_hw_install_vblank) before SS_InitHardware and removes them
// when the stage ends, aborted or not. Everything runs on the game thread; the handlers run
// inside platform_vsync, between two ticks.
#pragma once

#include "host/types.h"
#include "special/ss_bge.h"

// --- Tick and vertical blank ---------------------------------------------------------------

// One tick: the pads, run lists 0-3 unless paused, the pause button, run list 5.
void SS_FrameTick(void);
// The vertical-blank handlers (platform_set_vblank_in / _out).
void ss_Vbl_VBlankIn(void);
void ss_Vbl_VBlankOut(void);
// Waits (reload + 1) vertical blanks through platform_vsync: one with the reload 0.
void ss_Vbl_WaitFrame(void);
// Draws the pause overlay when its byte is set.
void SS_DrawOverlayIfEnabled(void);

// --- Start-up, restart, shut-down ------------------------------------------------------------

// The chips and the pool for a new stage; selector 0 is 320 x 224 (the second argument has no
// effect).
void SS_InitHardware(u32 selector, u32 unused);
// The work area 0x060B8000..0x060FFFFF cleared and the start-up again with selector 0; the
// blank count 0, pause off, not paused, colour offsets reset.
void SS_Restart(void);
// Puts the sprite chip's TV mode aside at the stage's end.
void SS_Shutdown(void);
// The start values of the blank timing, the copy-table sizes and the pad words.
void ss_Vbl_InitInterrupts(u32 unused);
void ss_hw_install_vblank(void);
void ss_hw_remove_vblank(void);
// Nothing to do on this system (the handlers never run during a tick).
void ss_Int_Disable(void);
void ss_Int_Enable(void);

// --- Copy tables -------------------------------------------------------------------------------

constexpr u32 SS_DMA_TABLE_BYTES = 1024; // 85 whole entries
constexpr u32 SS_DMA_TABLE_FULL = 85 * SS_DMA_ENTRY;

// Queues a copy in the table of the current tick kind (logic ticks: run at the next blank
// without a framebuffer change; draw ticks: at the next one with a change). A full table
// refuses the entry with a warning.
void ss_Dma_QueueIndirect(u32 src, u32 dst, u32 len);
// Runs the copies of a table whose size word reads size (bytes); the caller clears the size.
void ss_run_indirect_table(u32 table, s32 size);
// Runs the logic-tick table, then the draw-tick table, and empties both.
void ss_hw_flush_dma(void);

// Bytes of the command list a blank copies to SPE VRAM: twice the size word at 0x060FFED4,
// at most the list area.
u32 ss_cmd_list_bytes(void);

// --- CD audio ----------------------------------------------------------------------------------

// Pause / resume CD audio and tell the host's music hook; nothing during a replayed tick.
void ss_Cd_PauseAudio(void);
void ss_Cd_ResumeAudio(void);
void ss_Cd_CheckLidOpen(void);

// --- Pads --------------------------------------------------------------------------------------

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
// Peripheral records (16 bytes, each followed by its tick copy).
constexpr u32 SS_PORT1_REC = 0x060D9040u;
constexpr u32 SS_PORT2_REC = 0x060D9020u;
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
