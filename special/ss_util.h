// The special stage's small shared routines: the random generator, the object distance test,
// the point transform and unit vectors, angle turning, element-wise copy and fill inside the
// console image, and the colour blends in eighths.
//
// Vectors are host triples (X, Y, Z, 16.16). Console addresses are masked element by element,
// so a run may start at a chip alias (0x25E01000); every store goes through the stage's tracked
// store.
#pragma once

#include "host/types.h"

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

// --- Text and number printers ----------------------------------------------------------------
// They print into the cells (big-endian words, rows 128 bytes apart) of a background map in
// BGE VRAM; a cell argument is the console address of a cell. Nothing in the stage calls them.

// 0x25E00000 + 0x2000 * (the byte at ss_work+0x129) + 2x + 128y.
u32 ss_Txt_CellAddress(u32 x, u32 y);
// Each byte of the zero-ended string into one cell as its own code.
void ss_Txt_PrintString(u32 str, u32 cell);
// The same; *str ends past the zero byte and *cell past the last cell.
void ss_Txt_PrintStringAdv(u32 *str, u32 *cell);
// Tall (two-cell) characters from the base word of colour 0..5; the pair 0x40 n switches the
// base word to the one at 0x06042E60 + 2n. Returns the address past the zero byte.
u32 ss_Txt_PrintTall(u32 str, u32 cell, u32 colour);
// A text block (s16 column, s16 row, then bytes: 0xFE end, 0xFF next line, 0 skipped), in
// one-cell or tall characters. Return the address past the 0xFE byte.
u32 ss_Txt_PrintBlock(u32 block);
u32 ss_Txt_PrintBlockTall(u32 block);
// The 8 nibbles of value in tall digits, the lowest at cell + 16; the blank form puts the blank
// glyph where the leading zeros would be (one digit at least).
void ss_Txt_PrintBcdTall(u32 value, u32 cell, u32 colour);
void ss_Txt_PrintBcdTallBlank(u32 value, u32 cell, u32 colour);
// n hex digits, the highest at cell; returns cell.
u32 ss_Txt_PrintHexN(u32 value, u32 cell, u32 n);
u32 ss_Txt_PrintHex8(u32 value, u32 cell);
// 8 hex digits with the leading zeros as the cell word 0 (one digit at least).
void ss_Txt_PrintHex8Pad(u32 value, u32 cell);
// One or two hex digits at column x, row y.
void ss_Txt_PrintHex1At(u32 value, u32 x, u32 y);
void ss_Txt_PrintHex2At(u32 value, u32 x, u32 y);
// value as a signed 16.16 number in 12 cells (sign and whole part right-aligned in cells 0..5,
// the point in 6, up to five fraction digits); returns cell + 24.
u32 ss_Txt_PrintFixed(u32 value, u32 cell);
// Twelve s32 16.16 values at matrix, three a line on four lines.
void ss_Txt_PrintMatrix(u32 matrix, u32 cell);
// n ASCII digits of the nibbles of value, the lowest at dst + n - 1, leading zeros as spaces
// (one digit at least).
void ss_Txt_BcdToAscii(u32 value, u32 dst, u32 n);
// The packed BCD of value's 8 decimal digits (value below 100000000).
u32 ss_Txt_ToBcd(u32 value);
// Digit sprite entries (20 bytes apart, from list + its first s16) for the nibbles of value,
// lowest first, each the nibble's 5-word record of table with its second word moved 15 left a
// digit; up to the highest non-zero nibble or maxdigits (0: no limit), then an end word 0xFFFF.
void ss_Txt_BuildBcdSprites(u32 value, u32 list, u32 table, u32 maxdigits);
u32 ss_Txt_SetR2To0(void);
u32 ss_Txt_SetR2To2(void);
// Runs a screen-writer script from cell; returns the address past its end command.
u32 ss_Txt_ScreenWriter(u32 script, u32 cell);
