// Test-side act kit for the older look: a cartridge image with the act records, RNC blocks,
// palettes, fixed art, title card, hero frames and shadows the act start reads, and the game's
// side in the console image (art pointer cells, object descriptors and frames, the player).
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>
#include <vector>

// Cartridge places the look reads at fixed offsets.
constexpr uint32_t PEL_KIT_ACTS = 0x1AB62;     // 42-byte act records from level 1
constexpr uint32_t PEL_KIT_PALETTES = 0x25062; // 32 bytes per palette number
constexpr uint32_t PEL_KIT_HERO = 0x100000;    // hero frame index
constexpr uint32_t PEL_KIT_CART_DESCS = 0x280E8;
constexpr uint32_t PEL_KIT_CARD_BLOCK = 0x15DEBA;
constexpr uint32_t PEL_KIT_FREE = 0x300000; // where the kit places blocks of its own

struct pel_act_kit {
    pel_cart_bytes img = pel_cart_bytes(PEL_CART_BYTES, 0);
    uint32_t next = PEL_KIT_FREE;
};

// What one act record points at; empty parts are left out (their offsets stay 0).
struct pel_act_spec {
    std::vector<uint8_t> behind; // the draw-behind block (bytes 0x1040 + cell)
    std::vector<uint8_t> hmap;   // the height-map block (act 1)
    std::vector<uint8_t> art;    // main art, unpacked to VRAM 0
    uint32_t art_base = 0, table_b = 0, table_a = 0;
    std::vector<std::vector<uint8_t>> rows; // up to 128 block rows of 768 bytes
    std::vector<uint8_t> extra;             // the extra-art list as raw bytes
    uint8_t palettes[4] = {0, 1, 2, 3};
};

// Bytes placed in the kit's free area (even offsets); the offset.
uint32_t pel_kit_place(pel_act_kit *k, const std::vector<uint8_t> &bytes);
// bytes packed as an RNC block (method 1) and placed; the offset.
uint32_t pel_kit_rnc(pel_act_kit *k, const std::vector<uint8_t> &bytes);
// The same at a fixed cartridge offset.
void pel_kit_rnc_at(pel_act_kit *k, uint32_t at, const std::vector<uint8_t> &bytes);
// Writes the act record of a level (1 to 22) and everything it points at.
void pel_kit_act(pel_act_kit *k, int level, const pel_act_spec &s);
// Palette number p.
void pel_kit_palette(pel_act_kit *k, int p, const uint16_t colours[16]);
// Hero frame at index byte offset f: the commands and data longs, the header's word count.
void pel_kit_hero(pel_act_kit *k, uint32_t f, const std::vector<uint8_t> &cmds,
                  const std::vector<uint32_t> &data, uint16_t words);
// A 256-byte block of deterministic bytes (compressible enough for fixed places).
std::vector<uint8_t> pel_kit_pattern(size_t n, uint32_t seed);
// One extra-art list entry (opcode 1): block offset, destination, words.
void pel_kit_extra_entry(std::vector<uint8_t> *list, uint32_t block, uint16_t dst, uint16_t words);

// Console side.
// Sets every shared art pointer cell to "unset" and the hero's buffer cell to addr.
void pel_kit_game_cells(uint32_t hero_buffer);
// An object type: the game's descriptor at game_desc with frame records of the given word
// counts (art right after each record's header) and the cartridge's at cart_desc with the
// same counts, its art at cart_art + 0x100 x frame. Registers the game's descriptor in a type
// table at 0x00250000 (the long at 0x0608A064 points there).
void pel_kit_object(pel_act_kit *k, int type, uint32_t game_desc, uint32_t cart_desc,
                    uint32_t cart_art, const std::vector<uint16_t> &words);
// The game's art address of frame j of the descriptor pel_kit_object made.
uint32_t pel_kit_object_art(uint32_t game_desc, int frame);
