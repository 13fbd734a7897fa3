// The sprite-script file (`sprscript_file`) as loaded, and its 30-byte `sprscript_entry`
// records: offsets, big-endian in the console image.
#pragma once

#include "host/types.h"

// Header words of the file image.
inline constexpr u32 SPRSCRIPT_FILE_ART = 0;        // u32: console address of the art data
inline constexpr u32 SPRSCRIPT_FILE_LIST2 = 4;      // u16: byte offset of list 2
inline constexpr u32 SPRSCRIPT_FILE_LIST3 = 6;      // u16: byte offset of list 3
inline constexpr u32 SPRSCRIPT_FILE_ART_BLOCKS = 8; // u16: byte offset of the art block list
inline constexpr u32 SPRSCRIPT_FILE_LIST5 = 10;     // u16: byte offset of list 5

// An entry of a list; a list ends at an entry whose first word is 0, or after 1023 entries.
inline constexpr u32 SPRSCRIPT_ENTRY_SIZE = 30;
inline constexpr u32 SPRSCRIPT_LIST_MAX = 1023;
inline constexpr u32 SPRSCRIPT_ENTRY_X = 0;          // u16: eighths of a dot
inline constexpr u32 SPRSCRIPT_ENTRY_Y = 2;          // u16: eighths of a dot
inline constexpr u32 SPRSCRIPT_ENTRY_FLAGS = 4;      // u16: bit 4 of byte +5 mirrors
inline constexpr u32 SPRSCRIPT_ENTRY_PC = 6;         // u16: index of the next script word
inline constexpr u32 SPRSCRIPT_ENTRY_SKIP = 8;       // byte
inline constexpr u32 SPRSCRIPT_ENTRY_COND = 9;       // byte: 0 none, else the box test
inline constexpr u32 SPRSCRIPT_ENTRY_COLOUR = 10;    // u16: SPE colour word
inline constexpr u32 SPRSCRIPT_ENTRY_WIDTH = 12;     // s16: for the view test
inline constexpr u32 SPRSCRIPT_ENTRY_HEIGHT = 14;    // s16
inline constexpr u32 SPRSCRIPT_ENTRY_SIZE_WORD = 16; // u16: SPE size word
inline constexpr u32 SPRSCRIPT_ENTRY_DELAY = 18;     // byte: delay counter
inline constexpr u32 SPRSCRIPT_ENTRY_RELOAD = 19;    // byte: delay reload
inline constexpr u32 SPRSCRIPT_ENTRY_FRAME = 20;     // u16: current frame
inline constexpr u32 SPRSCRIPT_ENTRY_BOX = 22; // 4 x s16: left, top, right, bottom (units of 8)
