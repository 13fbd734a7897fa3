// Test-side kit of the older console's front-end screens: the title's palettes, letters and
// background (both map variants) and the results sheets' font, sheet art, reveal patterns,
// palettes, act table, text blocks, sprite texts, life and gem art, written into a cartridge
// image in the cartridge's formats; and the game's tally in the console image.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>
#include <string>
#include <vector>

// The title's base colour c (0..63) as the kit writes it.
uint16_t pel_front_kit_title_colour(int c);
// The kit's press-start entries: 11 words, a zero (no sprite) in slot 4.
extern const uint16_t pel_front_kit_press[11];
// A background plane entry of the kit: plane 0 A / 1 B, map variant 0 / 1, entry i (0..1791).
uint16_t pel_front_kit_map_entry(int plane, int variant, int i);
// The kit's colour of palette line l entry i of the results' palettes at a cartridge offset.
uint16_t pel_front_kit_sheet_colour(uint32_t at, int i);

// Every title block (and the look's fade tables, so that only step 0 is black); letters or
// background left out with letters = 0 / background = 0, or cut one byte short with short_by = 1.
void pel_front_kit_title(pel_cart_bytes *img, bool letters = true, bool background = true,
                         int short_by = 0);

// One sprite text record: first horizontal position, vertical position, horizontal step, size
// byte and its entries.
struct pel_front_kit_record {
    uint16_t x, y, step;
    uint8_t size;
    std::vector<uint16_t> entries;
};
// The records as a sprite text (with its end word unless end is false) at a cartridge offset.
void pel_front_kit_sprite_text(pel_cart_bytes *img, uint32_t at,
                               const std::vector<pel_front_kit_record> &records, bool end = true);
// A text block: each line "1" moves down one row, "2" ends, "3" palette line 1, "0" back to
// line 0; any other text is one 40-character text line (padded with spaces).
std::vector<uint8_t> pel_front_kit_text(const std::vector<std::string> &lines);

// Which of the results' blocks the kit writes (all by default).
struct pel_front_kit_sheet {
    bool font = true, sheet = true, reveal = true, life = true, gem = true;
    int short_by = 0; // the font block this many bytes short
};
// The results' cartridge data: blocks, palettes, act table (level l: badge 0x0100 + l on odd
// levels, variant l % 4), text blocks and sprite texts (the act's 25 lettering sprites, level
// 22's 3; the special stage's 27 lettering sprites and a prize row of 7, 1 for a life, none for
// nothing with 20 lettering sprites).
void pel_front_kit_results(pel_cart_bytes *img, const pel_front_kit_sheet &s = {});

// The reveal pattern of step k (0..8) is 32 bytes of this value; the gem art's byte i.
uint8_t pel_front_kit_reveal(int k);
uint8_t pel_front_kit_gem(uint32_t i);
// The life art's byte i of the 128 bytes placed.
uint8_t pel_front_kit_life(uint32_t i);

// A whole synthetic cartridge with both screens' data.
pel_cart_bytes pel_front_kit_image(void);

// The game's tally: the five counts, the score shown and the total tallied.
void pel_front_kit_tally(const uint32_t counts[5], uint32_t score, uint32_t total);
