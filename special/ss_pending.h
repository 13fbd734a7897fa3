// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to the module's own header then).
#pragma once

#include "host/types.h"

// In an in-between tick, stands in for some object routines; nonzero when it handled the
// object. The stand-in handles none.
int ss_tween_object(u32 routine, u32 data);
// In an in-between tick, may put a half-way pose of the figure into its pose buffer and the
// lists; the stand-in leaves the pose as the tick made it.
struct ss_figure_lists;
void ss_tween_figure(u32 data, u32 figure, ss_figure_lists *lists);
// Nonzero during an in-between tick.
extern int ss_tween;
// The in-between pictures' bookkeeping at the end of every vertical-blank-out; the stand-in
// does nothing.
void ss_frames_vblank_out(void);

// The in-between pictures' bookkeeping around each tick; the stand-ins do nothing.
void ss_frames_pre_pass(void);
void ss_frames_post_draw(void);
// 1 while the runner frames its draw tick itself (a normal frame), 0 in a paused frame.
extern int ss_frames_framed;
