// The special stage's player object: its creation with the records its motion and figure work
// on, its routine in run list 1 and its ground shadow in run list 2.
#pragma once

#include "host/types.h"

// Console addresses of the routines (the run lists reach them through the registry).
constexpr u32 SS_PLAYER_ROUTINE = 0x06048BD4u;
constexpr u32 SS_SHADOW_INIT_ROUTINE = 0x06048C58u;
constexpr u32 SS_SHADOW_ROUTINE = 0x06048C84u;

// The shadow's data: the player it follows, its scale and its model.
constexpr u32 SS_SHADOW_PLAYER = 0; // u32 the player's data
constexpr u32 SS_SHADOW_SCALE = 32; // s32 16.16, all three axes
constexpr u32 SS_SHADOW_MODEL = 44; // u32 model

// Makes the player (run list 1) and its shadow (run list 2), once per stage.
void ss_player_create(void);
// The player's routine in every tick: motion, face, model set, pose and (draw tick) figure.
void Ss_ObjPlayer(u32 data);
// The shadow's first routine, then its routine in every tick (drawing in the draw tick only).
void Ss_ShadowInit(u32 data);
void Ss_ShadowDraw(u32 data);
// The shadow model's point list and the small hexagon's.
void ss_shadow_points(u32 data, u32 *points, u32 *small);
