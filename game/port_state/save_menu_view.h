// The save page's view as the port's save menu hands it to the screens that draw it. The text
// pointers point at the page's own constant texts (null where there is none).
#pragma once

#include "host/types.h"

struct save_menu_view {
    s32 card_count;
    s32 selected;      // selected card
    s32 box;           // open choice box: 0 none, 1 new game, 2 saved slot, 3 delete
    s32 cursor;        // box cursor
    const char *title; // box title, null for none
    s32 options;       // labels in the box
    const char *labels[3];
    s32 result;                // 0 choosing, 1 chosen, -1 left
    s32 carried;               // the selected card once the craft has destroyed it, else -1
    s32 frames;                // the page's frame counter
    s32 card_top, card_height; // card top below the page position, card height
    s32 board_x, board_y, board_w, board_h; // the no-save card's panel
    s32 hero_x, hero_y;                     // the no-save hero
    s32 text_row;                           // the no-save card's "NO SAVE" line
};
