// The special stage's background chip: register image, rotation tables, copies and set-up.
#pragma once

#include "host/types.h"

// The stage's background chip: its register image and rotation tables copied to the chip at
// every vertical blank and decoded into the renderer's live state, the stage's copy routine,
// the colour-RAM upload and the sprite chip's TV and framebuffer-change settings.

struct rot_params;

// Byte offsets of a rotation-parameter table (96 bytes, big-endian) as the chip reads it.
enum : u32 {
    SS_ROTP_XST = 0,       // screen start X, Y, Z (bits 6-28, sign bit 28)
    SS_ROTP_XST_LINE = 12, // start X, Y step per line (bits 6-18, sign bit 18)
    SS_ROTP_X_DOT = 20,    // X, Y step per dot (bits 6-18, sign bit 18)
    SS_ROTP_A = 28,        // matrix A..F (bits 6-19, sign bit 19)
    SS_ROTP_PX = 52,       // viewpoint X, Y, Z (14-bit words)
    SS_ROTP_CX = 60,       // centre X, Y, Z (14-bit words)
    SS_ROTP_MX = 68,       // translation X, Y (bits 6-29, sign bit 29)
    SS_ROTP_KX = 76,       // scale X, Y (bits 0-23, sign bit 23)
    SS_ROTP_KAST = 84,     // coefficient table start, its step per line and per dot (not read)
    SS_ROTP_SIZE = 96,
};

// A copy-table entry (12 bytes, big-endian): bit 31 of the source marks the last entry while
// the table runs.
enum : u32 {
    SS_DMA_LEN = 0,
    SS_DMA_DST = 4,
    SS_DMA_SRC = 8,
    SS_DMA_ENTRY = 12,
};

// Where the vertical blank puts the image and the tables.
constexpr u32 SS_BGE_REGS_CHIP = 0x25F80000u;
constexpr u32 SS_ROT_A_CHIP = 0x25E5FF20u;
constexpr u32 SS_ROT_B_CHIP = 0x25E5FFA0u;
constexpr u32 SS_BGE_REGS_SIZE = 288;

// The register image and both tables to the chip, then ss_bge_apply.
void ss_bge_vblank(void);
// Decodes the chip's registers at 0x05F80000 and the rotation tables they point to into the
// renderer's live state, widening a 320-dot display to the stage's view.
void ss_bge_apply(void);
// One decoded rotation set from the table at a console address.
void ss_read_rotparam(rot_params *out, u32 addr);
// A tracked copy of len bytes, noted in the write generations; during a replay only the
// 256-byte pieces that differ are written.
void ss_dma(u32 dst, u32 src, u32 len);
// len bytes at src to the start of colour RAM.
void ss_bge_upload_cram(u32 src, u32 len);
// The sprite chip's TV settings for the renderer; lines nonzero: 240 lines, else 224.
void ss_spe_set_tv(int lines);
// The sprite chip's erase window and colour for the renderer, then a framebuffer change.
void ss_spe_change_frame(int erase);

// --- Set-up ------------------------------------------------------------------------------------

// The stage's background set-up: VRAM cleared, the default register image with the resolution
// of flags & 7, both rotation tables, the stage's loader and the fog rows.
void ss_Bge_SetupStage(u32 flags);
void ss_Bge_InitRotParamBufs(void);
// Display on in the image (the chip gets it at the next blank); off at once in the chip too.
void ss_Bge_DisplayOn(void);
void ss_Bge_DisplayOff(void);
