// A level-object slot (`obj_slot`, 80 records of 52 bytes from 0x060A5D38): field offsets,
// big-endian in the console image. A slot is named across the system by its byte offset from
// the first slot (a multiple of 52).
#pragma once

#include "host/types.h"

inline constexpr u32 OBJ_SLOT_SIZE = 52;
inline constexpr u32 OBJ_SLOT_COUNT = 80;

inline constexpr u32 OBJ_SLOT_DEPTH = 0;         // s16 depth key; -1 not drawn
inline constexpr u32 OBJ_SLOT_SPRITE_OFFSET = 2; // u16 offset in sprite_table of its first entry
inline constexpr u32 OBJ_SLOT_EXTENT_A = 4;      // byte: first collision extent (0: no contact)
inline constexpr u32 OBJ_SLOT_EXTENT_B = 5;      // byte: second collision extent
inline constexpr u32 OBJ_SLOT_X = 6;             // 16.16 long; integer word first
inline constexpr u32 OBJ_SLOT_Z = 10;            // 16.16 long, the height
inline constexpr u32 OBJ_SLOT_Y = 14;            // 16.16 long
inline constexpr u32 OBJ_SLOT_SCREEN_X = 18;     // u16 projected X; 0 = empty slot
inline constexpr u32 OBJ_SLOT_SCREEN_Y = 20;     // s16 projected Y
inline constexpr u32 OBJ_SLOT_ATTR = 22;         // u16 older-console sprite attribute word
inline constexpr u32 OBJ_SLOT_HIT = 24;          // byte: bit 0 struck by the player
inline constexpr u32 OBJ_SLOT_CLASS = 25;        // signed byte: collision class / bird kind
inline constexpr u32 OBJ_SLOT_FRAME_SHOWN = 26;  // s16 frame whose art is loaded; -1 none
inline constexpr u32 OBJ_SLOT_FRAME_WANTED = 28; // s16
inline constexpr u32 OBJ_SLOT_ANIM_POS = 30;     // u16 offset in the type's animation table
inline constexpr u32 OBJ_SLOT_ANIM_RELOAD = 32;  // byte
inline constexpr u32 OBJ_SLOT_ANIM_TIMER = 33;   // signed byte
inline constexpr u32 OBJ_SLOT_TYPE = 34;         // u16 type code, a multiple of 4
inline constexpr u32 OBJ_SLOT_PARAMS = 36;       // 6 words +36 to +46
inline constexpr u32 OBJ_SLOT_DESC = 48;         // u32 console address of the type's descriptor
