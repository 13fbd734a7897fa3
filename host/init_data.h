// The game program's initial data (texts and tables at fixed console addresses) and the step
// that lays it into the console image at every start of the game program.
#pragma once

#include "host/types.h"

// One run of initial data: len bytes that belong at console address addr.
struct xlat_c_run {
    u32 addr;
    const u8 *bytes;
    u32 len;
};

// The runs, in no particular order (they do not overlap); the first is `string_pool`.
extern const xlat_c_run xlat_c_data[];
extern const u32 xlat_c_data_count;

// Texts the game refers to by console address 0x07000000 + offset, zeros between them.
constexpr u32 STRING_POOL_SIZE = 1065;
extern const u8 string_pool[STRING_POOL_SIZE];

// The program header's link words, written big-endian at 0x0602C020..0x0602C02C: start and
// end of the initialised data, start and end of the zero-initialised data.
constexpr u32 INIT_DATA_LINK_ADDR = 0x0602C020u;
extern const u32 xlat_velko_link[4];

// The program area that a restore clears first: from here up to the fourth link word.
constexpr u32 INIT_DATA_AREA_START = 0x0602C000u;

// 1 when the runs are usable: each has bytes and a non-zero length, lies wholly inside the
// program area (clear of the link words) or inside the string pool's place, and no two
// overlap. Otherwise 0, after logging the first fault found.
int init_data_check(const xlat_c_run *runs, u32 count);

// Restores the game program: zeroes the program area, copies every run and writes the link
// words, noting each write. Returns 1, or 0 (and changes nothing) when the console image has
// not been allocated.
int init_data_restore(void);
