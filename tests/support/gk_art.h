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
// A boss part's colour by its slot (distinct for neighbouring slots; red, yellow and white,
// which the enemies, rings and the hero show, are left out).
u8 gk_art_part_colour(u32 slot);
// The tile a boss part's art goes to (its slot's attribute word's tile bits).
u16 gk_art_part_tile(u32 slot);

// The picture of a kit type (the enemy, the goal ring, a medal, the partner, the hazard); an
// empty picture for any other type.
gk_picture gk_art_type_picture(u16 type);
// The picture of the boss part in slot k: a shape of its own with its slot number in white;
// slot 0, a boss's body, a face (32 x 32 dots, or 16 x 16 when other parts share its type).
gk_picture gk_art_part_picture(u32 slot, bool shared = false);

// A following bird's colour by its kind (1 to 4) and its frame f's picture (16 x 16).
u8 gk_art_bird_colour(u8 kind);
gk_picture gk_art_bird_picture(u8 kind, u32 frame);
// Draws the following birds' frames of every kind where the program's common pointers name
// them in the second data image (the common world's, before the acts).
void gk_art_birds(void);

// Draws every object of the act now in the console image: each descriptor the slots name (and
// the kit's types in the type table) gets its picture appended to the GFX image, its frames'
// art pointing at it as one piece of the picture's size. A boss arena's slots (any slot whose
// type is not one of the kit's own) show their type's part picture from tiles of their own.
void gk_art_paint(void);
