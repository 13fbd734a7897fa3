// The restore of the game program at every start of it: its initial data laid into the console
// image, with the unknown bytes of its three large tables taken from the program's own file on
// the user's disc; the search of the disc for that file; and the act start's refusal without it.
#pragma once

#include "game/records/init_data.h"

#include "disc/prog_locate.h"
#include "host/types.h"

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

// The game program: locates it on the open disc (disc_prog_locate_all) with the runs of its
// data that are known in full, and hands its tables to the restore of the game program, or
// says once that acts cannot be played. Call once after each disc is opened. 1 when found.
int init_data_find_game(void);
// The same, looking for another program in the same pass (other null: none): its match and
// result as disc_prog_locate gives them.
int init_data_find_game_and(const disc_prog_want *other, disc_prog_match *other_out,
                            int *other_result);

// Why an act cannot start without them (the act start's refusal).
extern const char INIT_DATA_ACT_REFUSED[];
// The act start's check: 1 when an act may start; otherwise 0, after logging the refusal the
// first time since the tables were last taken or forgotten.
int init_data_act_may_start(void);
