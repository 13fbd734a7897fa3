// The special stage's small shared routines: random, distance, vectors, angles, copy, fill, blends.
#pragma once

#include "host/types.h"

// The special stage's small shared routines: the random generator, the object distance test,
// the point transform and unit vectors, angle turning, element-wise copy and fill inside the
// console image, and the colour blends in eighths.
//
// Vectors are host triples (X, Y, Z, 16.16). Console addresses are masked element by element,
// so a run may start at a chip alias (0x25E01000); every store goes through the stage's tracked
// store.

// The stage number (ss_work+0x04) as the index of the tables by stage, 0 to 6.
u32 ss_stage_entry(void);

// The random state at ss_work+0x29C: seeded with 0xDEAD0BAD; each step rotates it left by 17,
// adds 1 and multiplies by 0x0D81A52B, and returns the new state.
void ss_Rand_Seed(void);
s32 ss_Rand_Next(void);

// 1 when the objects whose data lie at a and b are within range: the squared distance in whole
// units squared, rounded down (the high long of the 32.32 sum, taken as signed), <= limit.
u32 ss_Obj_WithinRange(u32 a, u32 b, s32 limit);

// out = the current matrix applied to in, with its translation; out may be in.
void ss_Mtx_TransformPoint(const s32 in[3], s32 out[3]);

// out = the 16.16 unit vector from `from` toward `to`. The length divided by is the 16.16
// length only while the squared distance is below 2^31 (about 0.7071 units); beyond that its
// high half is the whole distance and its low half the root of the square's low long, as on
// the console. out may be from or to.
void ss_Vec_UnitToward(const s32 from[3], const s32 to[3], s32 out[3]);
// The same; returns the whole-unit part of the distance.
u32 ss_Vec_UnitTowardDist(const s32 from[3], const s32 to[3], s32 out[3]);

// current turned by step toward target the shorter way, snapping onto the target when their
// plain 16-bit difference is below the step; the turned value is sign-extended from 16 bits.
u32 ss_Angle_TurnToward(u32 current, u32 target, s32 step);
// (b - a) as a signed 16-bit value.
s32 ss_Angle_Diff(u32 a, u32 b);

// count elements of 1, 2 or 4 bytes, one at a time in ascending order; the cursors (console
// addresses) end after the last element, unmasked. A count of 0 changes nothing.
void ss_Mem_Copy8(u32 *src, u32 *dst, u32 count);
void ss_Mem_Copy16(u32 *src, u32 *dst, u32 count);
void ss_Mem_Copy32(u32 *src, u32 *dst, u32 count);
void ss_Mem_Fill8(u32 *dst, u32 value, u32 count);
void ss_Mem_Fill16(u32 *dst, u32 value, u32 count);
void ss_Mem_Fill32(u32 *dst, u32 value, u32 count);

// 4 * groups colours at dst = weight eighths (low 16 bits, 0..8) of the way from `from` to
// `to`, per 5-bit channel, rounded down, bit 15 clear; dst may be from or to.
void ss_Pal_Blend(u32 groups, u32 dst, u32 to, u32 from, u32 weight);
// Rows 1..7 of the 8 x 16 fade table at `table` (row k at +32k), each from the row before it
// blended k eighths toward the colour at `target`, bit 15 set.
void ss_Pal_BuildFade(u32 table, u32 target);
