// The special stage's hardware layer below its tick: ticks, vertical blanks, start-up, copy tables.
#pragma once

#include "special/ss_bge.h"

#include "host/types.h"

// The special stage's hardware layer below its tick: the tick itself with the pause button, the
// two vertical-blank handlers, the frame wait, the stage's start-up, restart and shut-down of
// the chips, the two copy tables that carry copies into chip memory to a later vertical blank,
// the CD-audio pause and the two pads in the stage's own layout.
//
// A runner installs the handlers (ss_hw_install_vblank) before SS_InitHardware and removes them
// when the stage ends, aborted or not. Everything runs on the game thread; the handlers run
// inside platform_vsync, between two ticks.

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
