// What the older look's screens draw of the port's own pages: the sound test's page state as
// `sound_test_view_get` fills it.
#pragma once

#include "host/types.h"

// The sound test as the page shows it. The texts stay valid for the process.
struct sound_test_view {
    s32 row;               // 0 the music row, 1 the effects row
    const char *bgm_label; // "BGM"
    const char *sfx_label; // "SFX"
    const char *bgm;       // the selected music piece's label ("" when the list is empty)
    const char *sfx;       // the selected effect's label ("" when the list is empty)
    s32 widest;            // the longest label of both lists, in characters
};

// The save page's boss craft as the older look draws it; zero while its art is not loaded.
struct save_craft_view {
    s32 shown;                      // 1 while the craft is present or leaving
    s32 body_x, body_y, body_frame; // frame numbers of their art sets
    s32 part_x, part_y, part_frame; // the craft's second part
    s32 weapon;                     // 0 none, 1 held, 2 falling
    s32 weapon_x, weapon_y, weapon_frame;
    s32 explosions; // 0..4, packed below in record order
    struct {
        s32 x, y, frame;
    } explosion[4];
};

// One card of the save page as the older look draws it; zero for a row that does not exist.
struct save_card_view {
    s32 kind;     // 0 the no-save card, 1 a saved slot, 2 the new-slot card
    s32 x, width; // the card's left edge in the 320-dot view, and its width
    s32 run;      // a saved slot in use by an extended-edition run
    s32 rp;       // the slot's extended-edition flag
    s32 act;      // the act shown (the frontier act for a run)
    s32 gems;     // bit i: gem i held
    s32 lives, medals, continues, percent;
    s32 spare;
    s64 saved;  // seconds since 1970
    u64 frames; // frames played
};
static_assert(sizeof(save_card_view) == 64);
