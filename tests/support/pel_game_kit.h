// Test-side whole cartridge for the program run whole: the kits' title, results, title menu and
// special stage, one synthetic act look that every level's record points at, and the music
// driver's tables with a song for every song number and an effect for every effect number.
// All of it is our own test data, made by the kits; none of it is the game's.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>

// The act look's places: the packed blocks from PEL_GAME_KIT_ACT_BLOCKS on (the act kit's free
// area, past the other kits' own), layer A's art at PEL_GAME_KIT_ART and the two block tables.
constexpr uint32_t PEL_GAME_KIT_ACT_BLOCKS = 0x380000;
constexpr uint32_t PEL_GAME_KIT_ART = 0x3C0000;     // 16 tiles of 32 bytes
constexpr uint32_t PEL_GAME_KIT_TABLE_A = 0x3C1000; // 16 blocks of 32 bytes
constexpr uint32_t PEL_GAME_KIT_TABLE_B = 0x3C2000; // 8 blocks of 32 bytes
// The music's bank (songs, their voices at PEL_GAME_KIT_VOICES in it and in the effects' bank).
constexpr uint32_t PEL_GAME_KIT_SONG_BANK = 0x7E; // cartridge 0x3F0000 to 0x3F7FFF
constexpr uint32_t PEL_GAME_KIT_VOICES = 0xF000;
constexpr int PEL_GAME_KIT_SONGS = 50;    // song commands 1 to 50
constexpr int PEL_GAME_KIT_EFFECTS = 128; // effect commands 51 to 178
// The one note of the songs and of the effects (PSG tones, note bytes 0x81 + n; the PSG's
// period is the music kit's musq_asm_period(n)).
constexpr uint8_t PEL_GAME_KIT_SONG_NOTE = 31;   // period 170: 658 Hz
constexpr uint8_t PEL_GAME_KIT_EFFECT_NOTE = 24; // period 254: 440 Hz

// The act look's palette numbers of lines 0 to 3 and the colour word of palette p, entry i.
constexpr uint8_t PEL_GAME_KIT_PALETTES[4] = {40, 41, 42, 43};
uint16_t pel_game_kit_colour(int p, int i);

// What the composition holds: each kit written on its own into a zero image, and the whole.
enum pel_game_kit_part {
    PEL_GAME_KIT_FRONT, // title and results sheets
    PEL_GAME_KIT_MENU,  // title menu
    PEL_GAME_KIT_SS,    // special stage (its player frames serve as the act's hero frames)
    PEL_GAME_KIT_ACT,   // the act look, all 22 levels
    PEL_GAME_KIT_MUSIC, // the music driver's tables, songs and effects
    PEL_GAME_KIT_PARTS,
};
const char *pel_game_kit_part_name(pel_game_kit_part p);
// Writes one part into an image.
void pel_game_kit_write(pel_cart_bytes *img, pel_game_kit_part p);
// The whole cartridge: every part in order.
pel_cart_bytes pel_game_kit_image(void);
