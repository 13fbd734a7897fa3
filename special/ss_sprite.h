// The special stage's flat graphics: screen sprites, layer sprites and billboards.
#pragma once

#include "host/types.h"

// The special stage's flat graphics, draw kinds 8 to 12: screen sprites, sprites on the
// 2048-dot layer and billboards that stand at a 3D point and face the viewer. A sprite is the
// part list of its current frame; every part becomes one SPE command in the master's half,
// sorted into the master's buckets, its corners written by the writer its part type names.

// Kinds 8 to 12 (object data address); all five are registered by console address.
void Ss_DrawScreenSprite(u32 data);
void Ss_DrawScreenSpriteYScaled(u32 data);
void Ss_DrawLayerSprite(u32 data);
void Ss_DrawBillboard(u32 data);
void Ss_DrawBillboardScaled(u32 data);

// The part loop: mode 0 screen, 1 layer, 2 billboard (at the position the billboard left in
// ss_work), with the console address of a 16-entry writer table.
void ss_spr_parts(u32 data, u32 mode, u32 table);
// Projects the current matrix's translation and draws the parts there, or marks the object out
// of view (data +30 bit 7) and flips the phase toggle.
void ss_billboard_body(u32 data);
