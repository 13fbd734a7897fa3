// The game program's initial data: texts and tables at fixed console addresses, as runs of
// bytes, and the program header's link words. game/program/program_restore.h lays them into the
// console image at every start of the game program.
#pragma once

#include "game/records/gvars.h"

#include "host/mem.h"
#include "host/types.h"

// The runs, in no particular order (they do not overlap); the first is `string_pool`.
extern const mem_run xlat_c_data[];
extern const u32 xlat_c_data_count;

// The bytes of the runs whose values are known, as spans in address order. The other bytes of
// a run are zero fill, except in the three large tables below.
extern const mem_span xlat_c_given[];
extern const u32 xlat_c_given_count;

// The game program's three large tables: the pad decoder table, the act and game tables, and
// the table block. Their bytes of unknown value are the program's own, taken from its file on
// the user's disc when it is found there.
constexpr u32 INIT_DATA_TABLE_COUNT = 3;
extern const u32 init_data_tables[INIT_DATA_TABLE_COUNT];
// The end of the console range that holds all three (and the two small tables between them),
// from GT_per_decoder_table.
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
