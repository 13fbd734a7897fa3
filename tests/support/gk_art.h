// The made acts' object pictures: every object the kit places, and every part of a boss arena,
// drawn as a plain outlined shape in a colour of its own (tests/support/gk_art.cpp). Made test
// data, none of it the game's.
#pragma once

#include "host/types.h"

#include <vector>

// A picture the art writers draw for the act's objects: w x h 8-bit dots (values 0 to 15, the
// made acts' colours in every bank), rows of w.
struct gk_picture {
    u32 w = 0, h = 0;
    std::vector<u8> dots;
};

// The colour (dot value) a kind of object or a boss part is drawn in.
inline constexpr u8 GK_ART_OUTLINE = 1, GK_ART_WHITE = 2, GK_ART_RED = 3, GK_ART_YELLOW = 5;
inline constexpr u8 GK_ART_PINK = 10, GK_ART_PURPLE = 9;
// A boss part's colour and shape by its slot: nine colours (none of the kit's types': red,
// yellow, white, pink, purple) by turns and four shapes (a disc, a diamond, a square, a
// triangle) by turns, so that no two of the first 36 slots show the same colour and shape.
inline constexpr u32 GK_ART_PART_COLOURS = 9, GK_ART_PART_SHAPES = 4;
u8 gk_art_part_colour(u32 slot);
u32 gk_art_part_shape(u32 slot);
// The tile a boss part's art goes to (its slot's attribute word's tile bits).
u16 gk_art_part_tile(u32 slot);

// The picture of a kit type (the enemy, the goal ring, a medal, the partner, the hazard); an
// empty picture for any other type.
gk_picture gk_art_type_picture(u16 type);
// The picture of the boss part in slot k: its shape in its colour with its slot number in white
// (3 x 5 digits a dot apart, their row from dot 6, centred on dot 8); slot 0, a boss's body, a
// face (32 x 32 dots, or 16 x 16 when other parts share its type).
gk_picture gk_art_part_picture(u32 slot, bool shared = false);

// A following bird's colour by its kind (1 to 4) and its frame f's picture (16 x 16).
u8 gk_art_bird_colour(u8 kind);
gk_picture gk_art_bird_picture(u8 kind, u32 frame);
// Draws the following birds' frames of every kind where the program's common pointers name
// them in the second data image (the common world's, before the acts), as far as the zone kits'
// table range, which the acts' tables use while they are made.
void gk_art_birds(void);
// Draws every frame of every kind into bytes, the image from console address base on (the second
// data image as the disc carries it, whose table range the acts do not read: their tables are
// carried with their GFX files).
void gk_art_birds_over(std::vector<u8> &bytes, u32 base);

// A picture placed in the act's sprite art image (the MAP file's, which the act start copies
// to the sprite tiles from art_at, 64 bytes a tile): at byte at of the image.
struct gk_sprite_art {
    u32 at;
    gk_picture p;
};
// Draws every object of the act now in the console image: each descriptor the slots name (and
// the kit's types in the type table) gets its picture appended to the GFX image, its frames'
// art pointing at it as one piece of the picture's size. A boss arena's slots (any slot whose
// type is not one of the kit's own) show their type's part picture from tiles of their own;
// where parts share a type, each shows its own picture (16 x 16 dots) from its tiles in the
// sprite art image, which the frames, their art length 0, leave as they are: the pictures to
// place there are returned.
std::vector<gk_sprite_art> gk_art_paint(u32 art_at);
