// Test-side kit of the older look's act map: the letter and font blocks, the gem animation
// block, a hero frame in the look's packed format with its sprite pieces, the medal frames,
// the gem and menu colours, written into a cartridge image in the cartridge's formats.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>

// Block sizes the kit packs (unpacked bytes); 0 leaves a block out.
struct pel_map_kit_opts {
    uint32_t letters = 4288, font = 2432, gems = 4608;
};

// Byte i of the kit's letter, font and gem blocks as unpacked.
uint8_t pel_map_kit_letter(uint32_t i);
uint8_t pel_map_kit_font(uint32_t i);
uint8_t pel_map_kit_gem(uint32_t i);

// The kit's hero frame: offset into the frame table, its art (words), pieces.
constexpr uint16_t PEL_MAP_KIT_HERO = 0x0040;
constexpr uint32_t PEL_MAP_KIT_HERO_WORDS = 96; // 6 tiles of 32 bytes
// Word i of the kit's hero art (the unpacked longs, big-endian).
uint16_t pel_map_kit_hero_word(uint32_t i);
// The kit's medal art: word i; every medal frame has 2 pieces of 1 x 1 cell, steps (4, 2)
// with tile steps 0 then 1 (so tiles +0 and +1).
uint16_t pel_map_kit_medal_word(uint32_t i);
constexpr uint32_t PEL_MAP_KIT_MEDAL_WORDS = 32;
// The colour word of gem line l (0..3) entry i and of the menu's entry i.
uint16_t pel_map_kit_gem_colour(int l, int i);
uint16_t pel_map_kit_menu_colour(int i);

// Points the act map's picture at the port's map state and getters, as start-up does.
void pel_map_kit_install_calls(void);

void pel_map_kit_write(pel_cart_bytes *img, const pel_map_kit_opts &o = {});
pel_cart_bytes pel_map_kit_image(const pel_map_kit_opts &o = {});
