// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to the module's own header then).
#pragma once

#include "host/types.h"

// In an in-between tick, stands in for some object routines; nonzero when it handled the
// object. The stand-in handles none.
int ss_tween_object(u32 routine, u32 data);
// Nonzero during an in-between tick.
extern int ss_tween;
// The in-between pictures' bookkeeping at the end of every vertical-blank-out; the stand-in
// does nothing.
void ss_frames_vblank_out(void);

// The stage's objects and course set-up, made by sub-mode 1; each stand-in warns once.
void ss_player_create(void);
void Ss_SpawnPartner(void);
// The in-between pictures' bookkeeping around each tick; the stand-ins do nothing.
void ss_frames_pre_pass(void);
void ss_frames_post_draw(void);
// 1 while the runner frames its draw tick itself (a normal frame), 0 in a paused frame.
extern int ss_frames_framed;
