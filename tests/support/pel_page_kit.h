// Test-side kit of the title menu's added pages on the menu kit: the letters and gems blocks,
// item icons, life and times signs, the medal's frames, the hero's running and waiting frames
// with their shadows, the boss craft's four sheets and a page board list that fills 14 x 7 tiles.
#pragma once

#include "tests/support/pel_cart.h"
#include "tests/support/pel_menu_kit.h"

#include <cstdint>
#include <vector>

// Cartridge places of the kit.
constexpr uint32_t PEL_PAGE_KIT_MEDAL_FRAME = 0x3E700; // frame k at + 0x40 k
constexpr uint32_t PEL_PAGE_KIT_MEDAL_ART = 0x3F000;   // frame k's tiles at + 0x100 k
constexpr uint32_t PEL_PAGE_KIT_CRAFT = 0x340000;      // sheet k at + 0x4000 k
constexpr uint32_t PEL_PAGE_KIT_HERO = 0x320000;       // the hero frames' records

// One piece: x step, mirrored x step, y step, size byte, tile step.
struct pel_page_piece {
    int dx, dx_flip, dy;
    uint8_t size, step;
};

// The 4-bit dot (x, y) of w x h tiles running column by column from bytes at.
uint8_t pel_page_kit_dot(const std::vector<uint8_t> &bytes, uint32_t at, int tiles_high, int x,
                         int y);
// Tiles (column by column) of a w x h canvas of dots, w and h multiples of 8.
std::vector<uint8_t> pel_page_kit_tiles(const std::vector<uint8_t> &dots, int w, int h);

// The kit's hero frame n (29..40, 234..245): pieces and its tile bytes.
std::vector<pel_page_piece> pel_page_kit_hero_pieces(int n);
std::vector<uint8_t> pel_page_kit_hero_art(int n);
// Writes hero frame n with these pieces and tile bytes (count word count - 1 unless given).
void pel_page_kit_hero(pel_cart_bytes *img, int n, const std::vector<pel_page_piece> &pieces,
                       const std::vector<uint8_t> &art, int count_word = -1000);
// Writes a medal frame k with pieces and tile bytes.
void pel_page_kit_medal(pel_cart_bytes *img, int k, const std::vector<pel_page_piece> &pieces,
                        const std::vector<uint8_t> &art);
// Writes craft sheet k's frame table (offsets from the table's start) and its frames at them
// (every frame: one 2 x 2 piece at (-8, -8) of tiles that differ by frame).
void pel_page_kit_craft_sheet(pel_cart_bytes *img, int k, const std::vector<uint32_t> &table,
                              int frames);
// The board list: words as written from 0x1F54A.
extern const std::vector<uint16_t> pel_page_kit_board;
void pel_page_kit_board_list(pel_cart_bytes *img, const std::vector<uint16_t> &words);

// Everything of the kit over the menu kit (the image is made once and copied).
void pel_page_kit(pel_cart_bytes *img);
pel_cart_bytes pel_page_kit_image(void);
