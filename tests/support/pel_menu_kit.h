// Test-side kit of the older console's title menu on the cartridge kit: its 64 colours, the
// sine table, the first sign's board list, the four art blocks (patterns, both planes' name
// tables in one block, two more pattern blocks) and the three sign sheets, each packed at its
// cartridge offset.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>
#include <vector>

// Which parts the kit writes, and how.
struct pel_menu_kit_opts {
    bool blocks[4] = {true, true, true, true};
    uint32_t sheet_size[3] = {20074, 20074, 20074};
    bool board = true;
    // Given sheets in place of the kit's own, and the first 16 colours (null: the kit's).
    const std::vector<uint8_t> *sheets[3] = {nullptr, nullptr, nullptr};
    const uint16_t *colours16 = nullptr;
};

// The kit's colour word c (0..63) and name-table entry i (0..1791) of plane 0 B, 1 A.
uint16_t pel_menu_kit_colour(int c);
uint16_t pel_menu_kit_entry(int plane, int i);
// The kit's board list entries: {first word, tile word, x word} or a lone negative word.
extern const std::vector<std::vector<uint16_t>> pel_menu_kit_board;

void pel_menu_kit(pel_cart_bytes *img, const pel_menu_kit_opts &o = {});
// A whole synthetic cartridge with the menu's data.
pel_cart_bytes pel_menu_kit_image(const pel_menu_kit_opts &o = {});
