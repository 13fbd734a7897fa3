// The disc: finding and opening the user's disc image, reading its files, and the CD-audio
// player's clock.
#pragma once

#include "host/types.h"

// Finds and opens the disc image: a path ending ".chd" is opened as it is, another path is a
// folder to search, null means the option "disc" and then the usual places. 1 when a disc is
// open.
int disc_open(const char *path);
// The first reason the last search failed, for the start-up message; "" when none (never null).
const char *disc_open_problem(void);
// 1 when a folder "Game Disc" (any case) of the old disc layout lies in the program's folder
// or in the working folder.
int disc_old_folder_present(void);

// The open image's path (null when no disc is open), its release (0 unknown, 1 US, 2 EU,
// 3 JP) and the release's name ("US", "EU", "JP", else "??").
const char *disc_image_path(void);
int disc_region(void);
const char *disc_region_name(void);

// The whole disc file in a fresh heap block (at least 1 byte) that the caller frees with
// std::free; its length in *len when given. Null when absent or out of memory.
u8 *disc_read_file(const char *path, u32 *len);

// With the flag set, CD audio advances only with the sound actually mixed.
void cdda_set_manual_clock(int flag);
