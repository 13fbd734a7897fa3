// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to the module's own header then).
#pragma once

#include "host/types.h"

// The model drawing's alternation flag (which processor takes the next model job); host
// state, not in the image. The stand-in keeps the flag and nothing else.
int ss_render_claim_state(void);
void ss_render_set_claim_state(int claim);
// Decodes the BGE registers of the image into the host's live background state; the
// stand-in does nothing.
void ss_bge_apply(void);
// Pauses CD audio unless a replay runs; the stand-in does nothing.
void Cd_PauseAudio(void);
// In an in-between tick, stands in for some object routines; nonzero when it handled the
// object. The stand-in handles none.
int ss_tween_object(u32 routine, u32 data);
// Nonzero during an in-between tick.
extern int ss_tween;
