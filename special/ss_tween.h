// The in-between tick's substitutes: half steps of objects, colour cycles and figures' poses.
#pragma once

#include "host/types.h"

// The in-between tick's substitutes: half a step of each known course object's motion before
// its routine draws it, colour cycles set half-way between two steps and the figures' half-way
// poses. They run only while ss_tween is set, inside a replayed tick whose session undoes
// everything they write; they shape the in-between picture only. Game thread only.

struct ss_figure_lists;

// 1 during an in-between draw tick (set and cleared by the tick replay).
extern int ss_tween;

// Empties the tick's lists of figures and colour cycles; first step of every in-between tick.
void ss_tween_begin(void);
// Before the object routine at the console address runs in an in-between tick: gives the
// object its half step. Nonzero when the substitute drew the object itself, so the routine
// must not run.
int ss_tween_object(u32 routine, u32 data);
// Right after the figure's pose step of an in-between tick: puts the pose half-way between the
// one of the last real picture and the next one into the pose block, and points the set-up's
// angles at it.
void ss_tween_figure(u32 data, u32 figure, ss_figure_lists *setup);
// The colour cycle of the record half-way to its next step: the colour block of groups x 4
// words becomes the mean of its colours and those of the next step. Once per record and tick;
// nothing when the cycle already stepped at this vertical blank.
void ss_ccyc_half(u32 record, u32 phase, u32 colours, u32 groups);

// The figure's half-way pose from the pose P0 of the last real picture and P2 of the next
// (102 big-endian bytes each: three 16.16 root longs, 45 angle words); angles take the
// shorter way round.
void ss_tween_half_pose(const u8 *p0, const u8 *p2, u8 *out);
// The mean of two colour words per 5-bit channel, bit 15 from the blended one.
u16 ss_tween_half_colour(u16 kept, u16 blended);
