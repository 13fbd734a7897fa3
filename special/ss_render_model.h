// The special stage's model drawing: draw kinds 0 to 7. A model's vertices are turned by the
// current matrix and projected, its polygons culled by clip codes, depth and screen winding,
// and every polygon left becomes one SPE command sorted into its processor's z-sort buckets.
//
// Every other model of the alternating kinds is handed to the second CPU as a job, which is
// filled in and run at once on this thread with the second CPU's buffers, list half, buckets
// and budget; inside a bucket its commands draw under the master's.
#pragma once

#include "host/types.h"

// Kinds 0 to 7 (object data address, model address).
void Ss_DrawModel(u32 data, u32 model);
void Ss_DrawModelBias(u32 data, u32 model, s32 bias);
void Ss_DrawModelMirrored(u32 data, u32 model);
void Ss_DrawModelMaster(u32 data, u32 model);
void Ss_DrawModelScaled(u32 data, u32 model);
void Ss_DrawModelScaledMirrored(u32 data, u32 model);
void Ss_DrawModelCulled(u32 data, u32 model);
void ss_DrawModel_Culled(u32 data, u32 model);

// The second CPU's job routines (mailbox address), registered at 0x060457B8 and 0x060456CE.
void Ss_SlaveDrawModel(u32 mailbox);
void Ss_SlaveDrawModelScaled(u32 mailbox);

// Nonzero when the sphere at view position (x, y, z) with radius r may be seen (16.16).
int ss_frustum_visible(s32 x, s32 y, s32 z, s32 r);
// The depth cue of a textured command: its colr from the sprite-table entry and the depth.
void ss_dm_fog_textured(u32 cmd, u16 pmod, s32 depth, u32 entry);
// An untextured front colour blended toward the fog colour by the depth (16.16).
u16 ss_dm_fog_colour(u16 colour, s32 depth);
// The depth-cue level 0..7 of a 16.16 depth (negative before the fog starts).
s32 ss_dm_fog_level(s32 depth);
// The alternation state and its reset at picture start are declared in ss_render.h.
