// The player, the objects and the sprite objects, as the frame step and the game state call
// them.
#pragma once

#include "host/types.h"

// Clears the 168-byte player_rec and sets its defaults.
void G_Player_InitVars(void);
void G_Player_Update(void);
void G_Player_Animate(void);
void G_Player_QueueArtDMA(void);
void G_Player_LatchFrame(void);
void G_Player_CheckCollisions(u32 arg);
void G_Player_HurtDeath(void);
void G_Rings_ScatterSpawn(void);
void G_Powerup_Apply(void);
void G_Obj_UpdateAll(void);
void G_SprObj_UpdateAll(u32 arg);
void G_SprObj_Animate(void);
