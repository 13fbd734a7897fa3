// The special stage's background loaders, one for each stage's screen file.
#pragma once

#include "host/types.h"

// The special stage's background loaders: each copies its stage's plane maps, character data,
// colours and register words from the screen file at 0x00208000 to BGE VRAM, the colour table
// and the register image.

// rows rows of w words read one after another from src, written to destination rows 64 bytes
// apart, each word plus add (16-bit, wrapping); nothing when w is 0.
void ss_Bg_CopyMapRect(u32 src, u32 dst, u32 w, u32 rows, u32 add);

// The loaders by stage number: 0 and 1, 2 and 3, 4, 5, 6.
void ss_Bg_LoadStage0and1(void);
void ss_Bg_LoadStage2and3(void);
void ss_Bg_LoadStage4(void);
void ss_Bg_LoadStage5(void);
void ss_Bg_LoadStage6(void);
