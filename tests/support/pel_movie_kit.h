// Test-side kit of the older console's opening movie, logo still and intro animation: packed
// movie pictures whose every bit plane is its own recognisable image, a colour timeline with a
// wait mark, the movie's palette, the logo block and both intro tables with their palettes,
// written into a cartridge image in the cartridge's formats.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>
#include <vector>

constexpr int PEL_MOVIE_KIT_PICTURES = 37;
constexpr uint32_t PEL_MOVIE_KIT_TABLE = 0x184AEE;
constexpr uint32_t PEL_MOVIE_KIT_TIMELINE = 0x22656;
constexpr uint32_t PEL_MOVIE_KIT_PAL = 0x25102;
constexpr uint32_t PEL_MOVIE_KIT_LOGO = 0x1A7EB4;
constexpr uint32_t PEL_MOVIE_KIT_LOGO_PAL2 = 0x250C2;
constexpr uint32_t PEL_INTRO_KIT_TABLE_1 = 0x1B055C;
constexpr uint32_t PEL_INTRO_KIT_TABLE_2 = 0x1D3BA4;
constexpr uint32_t PEL_INTRO_KIT_PAL_1 = 0x1ED58;
constexpr uint32_t PEL_INTRO_KIT_PAL_2 = 0x1ED78;

// Bit plane `plane` of movie picture n at dot (x, y) of 256 x 224.
int pel_movie_kit_bit(int picture, int plane, int x, int y);
// Movie picture n unpacked: 0x7000 bytes of 8 x 8 tiles stored column by column, 28 a column.
std::vector<uint8_t> pel_movie_kit_picture(int picture);
// The colour timeline's words: (background, foreground) pairs, with the wait mark -0x0030
// before pair `pel_movie_kit_wait_pair`.
std::vector<uint16_t> pel_movie_kit_timeline(void);
extern const int pel_movie_kit_wait_pair;
// The picture table over header-less method-2 streams of every picture, the timeline and the
// movie's palette. pictures < 37 leaves the later table entries 0.
void pel_movie_kit_movie(pel_cart_bytes *img, int pictures = PEL_MOVIE_KIT_PICTURES);
// A movie picture's stream alone (the 10-byte header and the packed data).
std::vector<uint8_t> pel_movie_kit_stream(int picture);

// The logo's dot value (0..105) at (x, y) of 176 x 224, its 48 palette words (lines 0, 1 and 3
// in that order) and its palette line 2; the logo block (method 1) and palette line 2 written.
uint8_t pel_movie_kit_logo_value(int x, int y);
uint16_t pel_movie_kit_logo_colour(int i);
uint16_t pel_movie_kit_logo_pal2(int i);
void pel_movie_kit_logo(pel_cart_bytes *img);

// Intro picture n of sequence s (0 or 1): 0x2800 bytes, the even words then the odd words.
std::vector<uint8_t> pel_intro_kit_picture(int seq, int n);
// The same as VRAM holds it after the two interleaving uploads.
std::vector<uint8_t> pel_intro_kit_vram(int seq, int n);
// The palette line 2 colours of sequence s.
uint16_t pel_intro_kit_colour(int seq, int i);
// Both tables (count1 and count2 pictures; 0 leaves a table empty) over method-2 streams and
// both palettes.
void pel_intro_kit(pel_cart_bytes *img, int count1, int count2);
