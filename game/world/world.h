// The game world's drawing and the following birds, as the frame step calls them.
#pragma once

#include "host/types.h"

// The per-frame update, collision check and release of the following birds.
void G_Twibbo_UpdateAll(void);
void G_Twibbo_CheckCollisions(u32 arg);
void G_Twibbo_ReleaseOne(void);
// Builds the frame's sprites into the sprite table and the sprite command list.
void G_Sprites_BuildFrame(void);
