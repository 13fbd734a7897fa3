// The console library's scroll calls: they configure the background chip by writing the
// staged state g_rklib (video/bge.h), which the vertical-blank latch makes live.
//
// Arguments are the 32-bit values the translated code passes: flags, numbers and console
// addresses of tables in the console image. Screen flags: 4 (also 2) NBG0, 8 (also 0x80)
// NBG1, 0x10 NBG2, 0x20 NBG3, 1 RBG0; bits 8-15 the sprite priority or ratio registers 0-7;
// 0x100 the sprite's colour RAM offset; 0x40000 the line-colour screen.
#pragma once

#include "host/types.h"

// Zeroes the whole staged record and sets the renderer's start-up values.
void r_klib_reset(void);
// The reset values of the sprite, priority, ratio and colour-offset fields.
void scl_priority_init(void);

// Staged reset when the game initialises the display.
void SCL_BgeInit(void);
// interlace, vertical resolution and horizontal resolution codes, each taken as a byte.
void SCL_SetDisplayMode(u32 interlace, u32 vres, u32 hres);
void SCL_SetColRamMode(u32 mode);
u32 SCL_GetColRamMode(void);

// The VRAM configuration table (16 bytes) and the access-cycle table.
void SCL_InitVramConfigTb(u32 table);
void SCL_SetVramConfig(u32 table);
void SCL_SetCycleTable(u32 table);

// The 76-byte screen configuration table, and configuring NBG0-NBG3 from it.
void SCL_InitConfigTb(u32 table);
void SCL_SetConfig(u32 screen, u32 table);

// Back screen: count colours (1, or one per line of the display height) from source into
// BGE VRAM at address.
void SCL_SetBack(u32 address, u32 count, u32 source);

void SCL_SetPriority(u32 flags, u32 priority);
void SCL_SetSpriteMode(u32 type, u32 colour_mode, u32 window);
void SCL_SetColMixRate(u32 flags, u32 ratio);

// Colour RAM: offsets of screens (returns the offset set, 0-7), allocation (returns the
// console address of the colour RAM given, or 0 when the request cannot be met), freeing,
// and copying count colours from source to entry index of the screen's area.
u32 SCL_SetColRamOffset(u32 flags, u32 offset, u32 transparency);
u32 SCL_GetColRamOffset(u32 flag);
void SCL_FreeColRam(u32 flags);
u32 SCL_AllocColRam(u32 flags, u32 count, u32 transparency);
void SCL_SetColRam(u32 flags, u32 index, u32 count, u32 source);

// Scroll positions: Open names the screen that MoveTo, Move and Scale act on and holds a
// pending latch back until Close.
void SCL_Open(u32 screen);
void SCL_Close(void);
void SCL_MoveTo(u32 x, u32 y, u32 z);
void SCL_Move(u32 x, u32 y, u32 z);
void SCL_Scale(u32 x_scale, u32 y_scale);
