// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to the module's own header then).
#pragma once

#include "host/types.h"

// The model drawing's alternation flag (which processor takes the next model job); host
// state, not in the image. The stand-in keeps the flag and nothing else.
int ss_render_claim_state(void);
void ss_render_set_claim_state(int claim);
// In an in-between tick, stands in for some object routines; nonzero when it handled the
// object. The stand-in handles none.
int ss_tween_object(u32 routine, u32 data);
// Nonzero during an in-between tick.
extern int ss_tween;
// The release variant of the stage program (0, 1 or 2); the stand-in stays 0.
extern int ss_release;
// Tells the host's music hook of a pause (1) or resume (0); the stand-in does nothing.
void ss_hook_music_pause(int on);
// The in-between pictures' bookkeeping at the end of every vertical-blank-out; the stand-in
// does nothing.
void ss_frames_vblank_out(void);
// Clears the colour-offset registers and their state; the stand-in does nothing.
void Ss_ResetColourOffsets(void);
// Builds the stage's fog colour rows; the stand-in does nothing.
void ss_bg_build_fog_rows(void);
