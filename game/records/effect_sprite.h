// An effect sprite (`effect_sprite`, 16 entries of 12 bytes at 0x060A5978): field offsets,
// big-endian in the console image. An entry whose X word is 0 is free.
#pragma once

#include "host/types.h"

inline constexpr u32 EFFECT_SPRITE_SIZE = 12;
inline constexpr u32 EFFECT_SPRITE_COUNT = 16;

inline constexpr u32 EFFECT_SPRITE_X = 0;         // word, world-screen X; 0 = free
inline constexpr u32 EFFECT_SPRITE_Y = 2;         // word, world-screen Y
inline constexpr u32 EFFECT_SPRITE_ATTR_HI = 4;   // byte: high byte of the attribute word
inline constexpr u32 EFFECT_SPRITE_BASE_TILE = 5; // byte: tile low byte + the frame counter
inline constexpr u32 EFFECT_SPRITE_COUNTER = 6;   // signed byte, counted down
inline constexpr u32 EFFECT_SPRITE_RELOAD = 7;    // byte
inline constexpr u32 EFFECT_SPRITE_DIV_VALUE = 8; // byte: divider value on which it steps
inline constexpr u32 EFFECT_SPRITE_DIV_SEL = 9;   // byte: which divider byte is compared
inline constexpr u32 EFFECT_SPRITE_LIFE = 10;     // signed word, freed when it goes negative
