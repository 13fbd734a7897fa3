// The special stage's HUD: the quota messages, the ring counter, the banners and the pause overlay.
#pragma once

#include "host/types.h"

// The special stage's HUD: the three text messages of the ring quotas, the ring counter with its
// number routines, the two banners of the first checkpoint and the pause overlay. All of them
// draw screen sprites in the draw tick only.

// Where a message's characters stand on the screen: every character on the line Y = 160.
constexpr s32 SS_HUD_TEXT_Y = 160;

// Object routines and spawns, reached by console address through the registry.
void ss_GetRingsMsg_Spawn(u32 unused);
void ss_GetRingsMsg(u32 data);
void ss_ToGoMsg_Spawn(u32 unused);
void ss_ToGoMsg(u32 data);
void ss_NotEnoughMsg_Spawn(u32 unused);
void ss_NotEnoughMsg(u32 data);
void ss_RingCounter(u32 data);
void ss_BannerA_Spawn(u32 unused);
void ss_BannerB_Spawn(u32 unused);
void ss_BannerA(u32 data);
void ss_BannerB(u32 data);
// Draws the pause overlay once into the picture being built.
void ss_DrawOverlay9F(u32 unused);

// Draws the text of a moving message for counter k (slide in up to 200, rest up to 500, fly out
// up to 700); returns 1 when k is past 700 (nothing drawn), else 0. The tables are the console
// addresses of the text's frames, speeds and resting X.
int ss_msg_phases(u32 data, s32 k, u32 frames, u32 speeds, u32 xs);
// Draws every character of the text at rest.
void ss_TextStatic(u32 data, u32 frames, u32 speeds, u32 xs);

// The decimal split: whole hundreds (not limited to 9), tens and units; a negative value gives
// 0, 0, 0. Returns the units.
s32 ss_SplitDigits(s32 v, s32 *hundreds, s32 *tens, s32 *units);
// The rings still missing for the active quota (phase 1: the first, phase 3: the final), or -1.
s32 ss_RingsToGo(void);
// Draws value right-aligned on the centre of its units digit at the record's X, each step left
// the advance table's entry of the digit just drawn; the record's X ends at the last digit.
void ss_rc_draw_digits(u32 rec, s32 value, u32 adv);
// Creates a banner object with the sprite definition and routine.
void ss_banner_spawn(u32 sprite, u32 routine);
