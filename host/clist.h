// The bounded appender for fixed lists in console memory: a list is described once (where it
// starts, its entry size, the room appends may fill, its end marker), and each append asks for
// the next entry's address, which is refused when the list is full. The game's own lists are
// named in game/records/clists.h.
//
// Unlike the console, an append beyond a list's room is refused (one warning per list), and
// each list keeps room for its end marker.
#pragma once

#include "host/types.h"

struct clist_def {
    const char *name;
    u32 base;       // console address of entry 0
    u32 entry_size; // bytes an entry
    u32 room;       // entries that appends may fill
    u32 end_size;   // bytes of the end marker that follows the last entry (0: none)
};

// Console address of entry index of the list, when index < its room; else 0, with one warning
// per list ("game: <list> is full ...").
u32 clist_entry(const clist_def &d, u32 index);

// The same for a counter kept in bytes: entry offset / entry_size. An offset that is not a
// whole number of entries is refused like a full list.
u32 clist_entry_at_offset(const clist_def &d, u32 offset);

// Console address where the end marker goes after index entries (index <= room), else 0 with
// the list's warning. Lists without an end marker give 0 always.
u32 clist_end(const clist_def &d, u32 index);
