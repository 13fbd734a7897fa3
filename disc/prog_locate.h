// Finding a console program among the disc's files by its content: a file and a base address at
// which known runs of the program's data lie, whatever the file is called, weighed by how much
// of them the file holds.
#pragma once

#include "host/types.h"

// Bytes that belong at console address addr, that is at offset addr - base of the file. A
// numeric anchor is a table of numbers that every release holds alike; the others (texts, say)
// may differ between releases.
struct disc_prog_anchor {
    u32 addr;
    const u8 *bytes;
    u32 len;
    u8 numeric;
};

// What is looked for: the anchors (at least one numeric), the console range
// [need_start, need_end) a file must hold to be used, and the end of the range that is used
// from it, [need_start, used_end) as far as the file goes (used_end >= need_end). what names
// the program in the messages ("the game program").
struct disc_prog_want {
    const char *what;
    const disc_prog_anchor *anchors;
    u32 count;
    u32 need_start;
    u32 need_end;
    u32 used_end;
};

// The rule. A base of a file is a candidate where a piece of a numeric anchor lies in the file
// (pieces of the two numeric anchors with the most varied bytes are searched for, so a few bytes
// changed in one table still leave a piece whole). A candidate counts when every numeric anchor
// lies in the file with at most one byte in DISC_PROG_NUMERIC_SLACK differing; its score is the
// number of anchor bytes that match, numeric and other alike (an anchor outside the file matches
// nothing). A counting candidate thus scores at least 7/8 of the numeric anchors' bytes, where a
// random file matches one byte in 256. The best score is taken. Two candidates are one program
// when their bytes over the used range are equal, wherever they lie in their files; of two
// different programs the higher score wins, and an equal score leaves the answer ambiguous.
constexpr u32 DISC_PROG_NUMERIC_SLACK = 8;
// The most bytes of an anchor searched for as one piece, and the most candidate bases of one
// file (a file with more is passed over, with a message).
constexpr u32 DISC_PROG_PROBE_MAX = 32;
constexpr u32 DISC_PROG_BASES_MAX = 16;

// The limits of the search: the root first, then folders down to this depth; this many
// directory entries in all; candidate files of these sizes.
constexpr u32 DISC_PROG_MAX_DEPTH = 3;
constexpr u32 DISC_PROG_MAX_ENTRIES = 4096;
constexpr u32 DISC_PROG_MIN_SIZE = 64u * 1024u;
constexpr u32 DISC_PROG_MAX_SIZE = 2u * 1024u * 1024u;
constexpr u32 DISC_PROG_PATH_MAX = 4 * 40 + 1; // four names of at most 39 characters
// Candidates are read in pieces of this many sectors, each under the disc lock on its own, so
// that the lock is never held for a whole file.
constexpr u32 DISC_PROG_READ_SECTORS = 32;

// A located program: the whole file in a heap block owned by the match (byte i belongs at
// console address base + i) and its score.
struct disc_prog_match {
    u8 *bytes;
    u32 len;
    u32 base;
    u32 score;
    char path[DISC_PROG_PATH_MAX];
};

// Results of disc_prog_locate.
enum {
    DISC_PROG_NONE = 0,       // no file counts
    DISC_PROG_FOUND = 1,      // one program (copies of the same bytes count as one)
    DISC_PROG_AMBIGUOUS = -1, // two different programs score the same
};

// Searches the open disc's ISO 9660 files, reading each candidate once. Fills *out only when
// the result is DISC_PROG_FOUND; otherwise *out is cleared. Says in one line each ("disc: "):
// a candidate that could not be read whole (it is not looked at), a file that holds the program
// but starts after need_start or ends before need_end, two different programs of one score,
// and, for the program found, the anchors it differs in (their addresses and the number of
// bytes, never the bytes). Main thread.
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
