// An object type's descriptor (`obj_desc`, in the act's file at 0x00270000), its frame records
// and the 6-byte sprite piece: field offsets, big-endian in the console image. The long at
// `obj_type_table_ptr` + type code is the address of the type's descriptor.
#pragma once

#include "host/types.h"

inline constexpr u32 OBJ_DESC_KEEP_X = 0;  // u16 keep-alive range in X
inline constexpr u32 OBJ_DESC_KEEP_Y = 2;  // u16 keep-alive range in Y
inline constexpr u32 OBJ_DESC_PROJ_X = 4;  // s16 added to X - Y + 4096
inline constexpr u32 OBJ_DESC_PROJ_Y = 6;  // s16 added to (X + Y) / 2 - Z
inline constexpr u32 OBJ_DESC_VIEW_X = 8;  // s16 view-box X offset
inline constexpr u32 OBJ_DESC_VIEW_W = 10; // u16 view-box width (its edge inside)
inline constexpr u32 OBJ_DESC_VIEW_Y = 12; // s16 view-box Y offset
inline constexpr u32 OBJ_DESC_VIEW_H = 14; // u16 view-box height (its edge outside)
inline constexpr u32 OBJ_DESC_FRAMES = 16; // a long per frame: offset of its record from +16
inline constexpr u32 OBJ_DESC_HEADER_SIZE = 16;

// A frame record R: the words before it name the frame's art, the words from it the layout.
inline constexpr s32 OBJ_FRAME_ART_OFFSET = -4; // s16 offset from R to the art (32-byte tiles)
inline constexpr s32 OBJ_FRAME_ART_WORDS = -2;  // u16 length of the art in 16-bit words
inline constexpr u32 OBJ_FRAME_PIECES = 0;      // u16 number of pieces minus one
inline constexpr u32 OBJ_FRAME_FIRST_PIECE = 2; // the pieces, in drawing order

// One sprite piece of a frame record.
inline constexpr u32 SPRITE_PIECE_SIZE = 6;
inline constexpr u32 SPRITE_PIECE_STEP_X = 0;        // s8 X step, not mirrored
inline constexpr u32 SPRITE_PIECE_STEP_X_MIRROR = 1; // s8 X step, mirrored (attribute bit 11)
inline constexpr u32 SPRITE_PIECE_STEP_Y = 2;        // s16 Y step
inline constexpr u32 SPRITE_PIECE_CELLS = 4;         // bits 3-2 width - 1, bits 1-0 height - 1
inline constexpr u32 SPRITE_PIECE_TILE_STEP = 5;     // added to the running attribute word
