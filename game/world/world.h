// The game world's routines that other game folders call: the sprite table, the frame's sprite
// building and the following birds.
#pragma once

#include "host/types.h"

// Resets the sprite table of the older console's video set-up.
void G_Sprites_InitTable(void);
// Builds the frame's sprites into the sprite table and the sprite command list.
void G_Sprites_BuildFrame(void);
// The per-frame update, collision check and release of the following birds.
void G_Twibbo_UpdateAll(void);
void G_Twibbo_CheckCollisions(u32 arg);
void G_Twibbo_ReleaseOne(void);
