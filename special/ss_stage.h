// The special stage's drawing set-up at stage creation and the picture bracket around every
// frame's draw tick (and every replayed one).
#pragma once

#include "host/types.h"

// The drawing set-up: an empty first picture, the matrix stack with a unit matrix on the
// bottom one, the model drawing's depth limits and fog, the light directions, every drawing
// family on, the sprite table and the shade tables.
void ss_render_setup(void);
// Opens a picture (command list and z-sort buckets reset).
void ss_frame_start_wrap(void);
// Closes it: the buckets linked into the list, which is then marked ready for the vertical
// blank.
void ss_frame_end_wrap(void);

// --- The light -------------------------------------------------------------------------------
// The light object in run list 0 (routine 0x06048734): its point drifts toward a target chosen
// by the player's course node (once the stage is won, a wander target around the player), and
// the direction from it toward the camera's target, turned by the camera's pitch and heading,
// goes into all eight light slots.
void ss_light_create(void);
void Ss_LightUpdate(u32 data);
// The modes of the mode table (by the player's node flags 0..3).
void Light_ModeFixed(u32 data);
void Light_ModeAhead(u32 data);
void Light_ModeSegStart(u32 data);
void Light_ModeNextSeg(u32 data);
// Moves the point a quarter of the way to the target and writes the direction.
void light_aim(u32 data, s32 x, s32 y, s32 z);
// ss_load_colour_table (the shade tables) is declared in ss_render.h.
