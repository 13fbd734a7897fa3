// The act map's state (`mp`, 88 bytes of host memory, native integers): written by the act
// map's loop, read by both looks' pictures of the map. Fields not named are the loop's own.
#pragma once

#include "host/types.h"

#include <cstddef>

inline constexpr s32 RPMAP_CLOSED = 0;
inline constexpr s32 RPMAP_MAP = 1;
inline constexpr s32 RPMAP_CHOICE = 2;
inline constexpr int RPMAP_CHOICES = 5;

struct rpmap_state {
    s32 mode;        // RPMAP_*
    s32 frame;       // counts up from 1 while the map runs
    s32 kept08;
    s32 scroll1;     // 16.16 screen x of zone 0's panel (zone z at rest: -512 z)
    s32 scroll2;     // the same with another smoothing
    s32 hero_x;      // 1/16 dot
    u16 hero_frame;  // offset into the cartridge's hero frame table
    u16 kept1a;
    s32 kept1c[4];
    s32 drift;       // floor drift, counts up every other frame
    s32 kept30[2];
    s32 act;         // current act 0..21
    s32 turned;      // non-zero: the hero faces the other way
    s32 leaving;     // set when the player confirms at rest
    s32 fade_step;   // 1..16 while the map fades out
    s32 menu_frame;  // counts up from 1 while the choice menu runs
    s32 first_label; // first label shown
    s32 selected;    // selected label, counted from the first shown
    s32 arrows;      // the choice arrows are shown (blinks)
};
static_assert(sizeof(rpmap_state) == 88, "the act map's state is 88 bytes");
static_assert(offsetof(rpmap_state, hero_frame) == 0x18 && offsetof(rpmap_state, drift) == 0x2C &&
                  offsetof(rpmap_state, act) == 0x38 && offsetof(rpmap_state, arrows) == 0x54,
              "the act map's fields sit where both looks read them");
