// The special stage's scripted goal camera.
#pragma once

#include "host/types.h"

// The special stage's scripted goal camera: set up by the goal event on the camera object, it
// plays one of three key scripts around the player or the goal object and builds the view.
// Each routine takes the camera object's data address.

// Registered routines (console addresses in ss_fn_list.inc).
void Ss_CameraInit(u32 data);
void Ss_Camera(u32 data);
void Ss_CamMode0_KeysFixed(u32 data);
void Ss_CamMode1_Target(u32 data);
void Ss_CamMode2_Fixed(u32 data);
void Ss_CamMode3_KeysFixed(u32 data);
void Ss_CamMode4_KeysTarget(u32 data);

// Interpolates distance, pitch, heading and roll of the current key and advances the key
// position by the key's rate.
void Ss_CamKeyframes(u32 data);
// One value between two keys (taken as unsigned 16-bit) at fraction f, weighted by the routine
// the interpolation table names for type, the short way across the wrap; *mark is the wrap mark
// (0x8000, or 0x10000 after a wrap). The caller keeps the low 16 bits.
s32 ss_cam_interp(u32 a, u32 b, u32 type, u32 f, u32 *mark);
// Look offset = the camera target's position less the player's; then Ss_CamPlace.
void Ss_CamOffsetTarget(u32 data);
// Look offset = (0, -42.0, 0); then Ss_CamPlace.
void Ss_CamOffsetFixed(u32 data);
// Heading from the start heading and the keyed heading; position = look offset + the player's
// position + the orbit offset.
void Ss_CamPlace(u32 data);
// Publishes the pose and builds the view: the view offset, the turns, then the position.
void ss_cam_build_view(u32 data);
