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

// One card of the save page as the older look draws it (64 bytes); zero outside the card list.
struct save_card_view {
    s32 kind;      // 0 the no-save card, 1 a saved slot, 2 the new-slot card
    s32 x;         // card x 140 - scroll + 8
    s32 width;     // 134
    s32 extended;  // saved slot: 1 for a slot of the extended edition
    s32 slot_flag; // saved slot: the slot's extended-edition flag
    s32 act;       // saved slot: the act shown
    s32 gem_bits;  // saved slot: bit z for zone z + 1's gem
    s32 lives;
    s32 medals;    // extended edition: acts with all their medals
    s32 continues; // outside the extended edition
    s32 percent;   // extended edition
    s32 pad;
    s64 saved; // seconds since 1970 UTC
    u64 ticks;
};
static_assert(sizeof(save_card_view) == 64, "the card view is 64 bytes");
