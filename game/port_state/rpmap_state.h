// The act map's state (`mp`, 88 bytes of host memory, native integers): written by the act
// map's loop, read by both looks' pictures of the map; the first 80 bytes are cleared at each
// map start.
#pragma once

#include "host/types.h"

#include <cstddef>

inline constexpr s32 RPMAP_CLOSED = 0;
inline constexpr s32 RPMAP_MAP = 1;
inline constexpr s32 RPMAP_CHOICE = 2;
inline constexpr int RPMAP_CHOICES = 5;

struct rpmap_state {
    s32 mode;            // RPMAP_*
    s32 frame;           // counts up from 1 while the map runs
    s32 cursor;          // the act the cursor is on 0..21
    s32 scroll1;         // the act row's scroll, 16.16: zone z's row at scroll + 512 z
    s32 scroll2;         // the same for the name panels, eased twice as fast
    s32 hero_x;          // 1/16 dot
    u16 hero_frame;      // the hero's frame: an offset into the hero's frame table
    u16 hero_frame_high; // 0: the frame number is a 32-bit field with hero_frame its low half
    s32 walk;            // walk distance (the hero frame steps every 768)
    s32 idle;            // 0 walking, 1..135 the idle counter
    s32 facing;          // 1 right, 0 left
    s32 walk_timer;      // frames of the walk a new act asks for
    s32 drift;           // floor drift, counts up every other frame
    s32 unpacked;        // the hero frame whose art is in sprite memory, -1 none
    s32 buttons;         // the held buttons of this frame (low 16 bits)
    s32 act;             // current act 0..21
    s32 turned;          // copy of facing for the drawing (1 right)
    s32 leaving;         // set once the player has confirmed an act
    s32 fade_step;       // 1..16 while the map fades out
    s32 menu_frame;      // counts up from 1 while the choice menu runs
    s32 first_label;     // first label shown: the menu kind, 0 five choices, 1 four, 2 three
    s32 selected;        // selected label, counted from the first shown
    s32 arrows;          // the choice arrows are shown (blinks)
};
static_assert(sizeof(rpmap_state) == 88, "the act map's state is 88 bytes");
static_assert(offsetof(rpmap_state, hero_frame) == 0x18 && offsetof(rpmap_state, drift) == 0x2C &&
                  offsetof(rpmap_state, act) == 0x38 && offsetof(rpmap_state, arrows) == 0x54,
              "the act map's fields sit where both looks read them");
