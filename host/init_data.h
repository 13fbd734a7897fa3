// The game program's initial data (texts and tables at fixed console addresses) and the step
// that lays it into the console image at every start of the game program.
#pragma once

#include "host/types.h"

// One run of initial data: len bytes that belong at console address addr.
struct mem_run {
    u32 addr;
    const u8 *bytes;
    u32 len;
};

// The runs, in no particular order (they do not overlap); the first is `string_pool`.
extern const mem_run xlat_c_data[];
extern const u32 xlat_c_data_count;

// A span of console addresses.
struct mem_span {
    u32 addr;
    u32 len;
};
// The bytes of the runs whose values are known, as spans in address order. The other bytes of
// a run are zero fill, except in the three large tables below.
extern const mem_span xlat_c_given[];
extern const u32 xlat_c_given_count;

// The game program's three large tables: the pad decoder table, the act and game tables, and
// the table block. Their bytes of unknown value are the program's own, taken from its file on
// the user's disc when it is found there.
constexpr u32 INIT_DATA_TABLE_COUNT = 3;
extern const u32 init_data_tables[INIT_DATA_TABLE_COUNT];
// The console range that holds all three (and the two small tables between them).
constexpr u32 INIT_DATA_TABLES_START = 0x06087F50u;
constexpr u32 INIT_DATA_TABLES_END = 0x0608AC00u;

// The bytes of the runs at [addr, addr + len) when one run holds them all, else null.
const u8 *init_data_bytes_at(u32 addr, u32 len);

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
int init_data_check(const mem_run *runs, u32 count);

// Restores the game program: zeroes the program area, copies every run, fills the unknown
// bytes of the three large tables from the kept program bytes when there are any, and writes
// the link words, noting each write. Returns 1, or 0 (and changes nothing) when the console
// image has not been allocated.
int init_data_restore(void);

// ---- the game program's own tables ------------------------------------------------------
// Kept in memory only, for the disc they came from: nothing of them is written or logged.

// Keeps the three large tables out of the image of the game program's file, whose byte i
// belongs at console address base + i. Known values stay as they are: where the file holds
// others in the three tables, one warning names the first such address. Returns 1, or 0
// (keeping nothing) when the file does not cover the tables.
int init_data_program_take(const u8 *image, u32 len, u32 base);
// Forgets the kept tables: restores lay the known runs only.
void init_data_program_forget(void);
// 1 while tables of the game program are kept.
int init_data_program_found(void);

// Why an act cannot start without them (the act start's refusal).
extern const char INIT_DATA_ACT_REFUSED[];
// The act start's check: 1 when an act may start; otherwise 0, after logging the refusal the
// first time since the tables were last taken or forgotten.
int init_data_act_may_start(void);
