// The special stage's text and number printers into a background map.
#pragma once

#include "host/types.h"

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
