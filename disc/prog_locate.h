// Finding a console program among the disc's files by its content: a file and a base address at
// which known runs of the program's data lie byte for byte, whatever the file is called.
#pragma once

#include "host/types.h"

// Bytes that must lie at console address addr, that is at offset addr - base of the file.
struct disc_prog_anchor {
    u32 addr;
    const u8 *bytes;
    u32 len;
};

// What is looked for. The first anchor is searched for in each file; every place it occurs
// gives a candidate base, which the other anchors must confirm. The file must also hold the
// whole console range [need_start, need_end) (an empty range asks for nothing more).
struct disc_prog_want {
    const disc_prog_anchor *anchors;
    u32 count;
    u32 need_start;
    u32 need_end;
};

// The limits of the search: the root first, then folders down to this depth; this many
// directory entries in all; candidate files of these sizes.
constexpr u32 DISC_PROG_MAX_DEPTH = 3;
constexpr u32 DISC_PROG_MAX_ENTRIES = 4096;
constexpr u32 DISC_PROG_MIN_SIZE = 64u * 1024u;
constexpr u32 DISC_PROG_MAX_SIZE = 2u * 1024u * 1024u;
constexpr u32 DISC_PROG_PATH_MAX = 4 * 40 + 1; // four names of at most 39 characters

// A located program: the whole file in a heap block owned by the match (byte i belongs at
// console address base + i).
struct disc_prog_match {
    u8 *bytes;
    u32 len;
    u32 base;
    char path[DISC_PROG_PATH_MAX];
};

// Results of disc_prog_locate.
enum {
    DISC_PROG_NONE = 0,       // no file matches
    DISC_PROG_FOUND = 1,      // one program (copies of the same bytes count as one)
    DISC_PROG_AMBIGUOUS = -1, // two different files or bases match every anchor
};

// Searches the open disc's ISO 9660 files, reading each candidate once. Fills *out only when
// the result is DISC_PROG_FOUND; otherwise *out is cleared. Main thread.
int disc_prog_locate(const disc_prog_want *want, disc_prog_match *out);
// Frees the match's bytes and clears it; null allowed.
void disc_prog_match_free(disc_prog_match *m);

// The game program: locates it on the open disc with the runs of its data that are known in
// full, and hands its tables to the restore of the game program, or says once that acts cannot
// be played. Call once after each disc is opened. 1 when found.
int disc_prog_find_game(void);

// Counts of the search since the last reset (for tests): candidate files read, and bytes.
u32 disc_prog_files_read(void);
u64 disc_prog_bytes_read(void);
void disc_prog_reset_counts(void);
