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
