// A sprite object (`sprobj`, 87 records of 60 bytes from 0x060A4514): lost rings, freed birds,
// shots and debris. Field offsets, big-endian in the console image.
#pragma once

#include "host/types.h"

inline constexpr u32 SPROBJ_SIZE = 60;
inline constexpr u32 SPROBJ_COUNT = 87;
inline constexpr u32 SPROBJ_LAST_OFFSET = SPROBJ_SIZE * (SPROBJ_COUNT - 1); // 5160

inline constexpr u32 SPROBJ_DEPTH = 0;         // s16 depth key; -1 when not drawn or free
inline constexpr u32 SPROBJ_SPRITE_OFFSET = 2; // u16 offset of its sprite-table entry
inline constexpr u32 SPROBJ_EXTENT_A = 4;      // byte (template word 0)
inline constexpr u32 SPROBJ_EXTENT_B = 5;      // byte
inline constexpr u32 SPROBJ_X = 8;             // 16.16 long; X word 0 = free slot
inline constexpr u32 SPROBJ_Z = 12;            // 16.16 long, the height
inline constexpr u32 SPROBJ_Y = 16;            // 16.16 long
inline constexpr u32 SPROBJ_SCREEN_X = 20;     // word, of the last drawing
inline constexpr u32 SPROBJ_SCREEN_Y = 22;     // word
inline constexpr u32 SPROBJ_VEL_X = 24;        // long
inline constexpr u32 SPROBJ_VEL_Z = 28;        // long, positive downward
inline constexpr u32 SPROBJ_VEL_Y = 32;        // long
inline constexpr u32 SPROBJ_GRAVITY = 36;      // long added to the Z speed each frame
inline constexpr u32 SPROBJ_MAP_CELL = 40;     // word: height-map cell offset
inline constexpr u32 SPROBJ_FLOOR = 42;        // word: floor height kept by the update
inline constexpr u32 SPROBJ_SHADOW = 44;       // word: shadow size-and-link, negative = none
inline constexpr u32 SPROBJ_SHADOW_ATTR = 46;  // word
inline constexpr u32 SPROBJ_ATTR = 48;         // word: sprite attribute, bit 11 mirror
inline constexpr u32 SPROBJ_FLAGS = 50;        // byte: SPROBJ_F_* below
inline constexpr u32 SPROBJ_KIND = 51;         // byte: 0 debris, 1-4 bird, 5 burst, 8 bouncer
inline constexpr u32 SPROBJ_LIFETIME = 52;     // word, 0 = unlimited
inline constexpr u32 SPROBJ_ANIM_FRAME = 54;   // byte (kinds 6 and 7: the word is an art frame)
inline constexpr u32 SPROBJ_ANIM_COUNT = 55;   // byte
inline constexpr u32 SPROBJ_DIR = 56;          // byte, 0 to 15
inline constexpr u32 SPROBJ_PHASE = 57;        // byte, the divider frame it animates on

inline constexpr u8 SPROBJ_F_KEEP = 0x01;         // not taken by the allocator while live
inline constexpr u8 SPROBJ_F_SHADOW_RIGHT = 0x02; // shadow 4 dots further right
inline constexpr u8 SPROBJ_F_RUN_MARGIN = 0x04;   // running margin; freed off screen
inline constexpr u8 SPROBJ_F_ANIMATED = 0x08;
inline constexpr u8 SPROBJ_F_FREE_FLIGHT = 0x10;
inline constexpr u8 SPROBJ_F_ART_PENDING = 0x80;

// sprobj_template: nine words, read through cell reg_cell_b(11).
inline constexpr u32 SPROBJ_TEMPLATE_SIZE = 18;
