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

// --- World-to-screen projection (records laid out as level-object slots) ------------------
// Projects the record at cell 0x060A809C into its +18 and +20.
void G_World_ToScreen(void);
// Projects word 0x060A80A6 + 1 records from cell 0x060A809C, integer parts only.
void G_World_ToScreenList16(void);
// The same run with the full 16.16 sums.
void G_World_ToScreenList32(void);

// --- Object animation and frame art -------------------------------------------------------
// One step of the current object through the animation table in cell 0x06097998.
void G_Obj_AnimAdvance(void);
// Queues the art of the current object's wanted frame when it differs from the shown one and
// the frame's transfer budget allows it.
void G_Obj_UploadFrameArt(void);
