// Finding a console program among the disc's files by its content: a file and a base address at
// which known runs of the program's data lie, whatever the file is called, weighed by how much
// of them the file holds.
#pragma once

#include "host/types.h"

// Bytes that belong at console address addr, that is at offset addr - base of the file. A
// numeric anchor is a table of numbers that every release holds alike; the others (texts, the
// printed values of a table, say) may differ between releases. A rule anchor is a numeric one
// that follows from a rule (word i = 1 << i): any program of the same makers may hold it, so it
// is no evidence of this one. The differences of an anchor that is not named are left to its
// user to tell (the search's line of differences leaves it out).
struct disc_prog_anchor {
    u32 addr;
    const u8 *bytes;
    u32 len;
    u8 numeric;
    u8 rule = 0;
    u8 named = 1;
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

// The rule. A base of a file counts when every numeric anchor lies in the file with at most
// one byte in DISC_PROG_NUMERIC_SLACK differing, and at least one byte in
// DISC_PROG_EVIDENCE_SHARE of the evidence that the file holds matches: the bytes of the
// anchors that are no rule anchors and lie in the file whole. Its score is the number of
// anchor bytes that match, of every kind (an anchor outside the file matches nothing). A
// counting base thus holds at least 7/8 of the numeric tables and half of what no rule makes,
// where a random file matches one byte in 256. The best score is taken. Two candidates are one
// program when their bytes agree over the shorter of their used ranges, wherever they lie in
// their files; of copies the longer is kept (of equal ones the better scoring); of two
// different programs the higher score wins, and an equal score leaves the answer ambiguous.
//
// Candidate bases are found by pieces of one numeric anchor per program, cut so that no change
// the slack allows can spoil all of them: an anchor of n bytes, of which n / 8 may differ, is
// cut into n / 8 + 1 disjoint pieces, one of which is then whole wherever the anchor counts.
// The anchor with the longest, most varied pieces is taken. The pieces of every program sought
// are searched for in one scan of each file; a place where a piece lies is a candidate when its
// anchor as a whole lies there within the slack.
constexpr u32 DISC_PROG_NUMERIC_SLACK = 8;
constexpr u32 DISC_PROG_EVIDENCE_SHARE = 2;
// The most candidate bases of one program in one file (a file with more is passed over for
// that program, with a message), and the most programs one search looks for.
constexpr u32 DISC_PROG_BASES_MAX = 16;
constexpr u32 DISC_PROG_WANTS_MAX = 4;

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
// but starts after need_start or ends before need_end, one that holds its numeric tables but
// too little of its evidence, two different programs of one score, and, for the program found,
// the named anchors it differs in (their addresses and the number of bytes, never the bytes).
// Main thread.
int disc_prog_locate(const disc_prog_want *want, disc_prog_match *out);
// The same for n programs (at most DISC_PROG_WANTS_MAX) in one pass: every candidate file is
// read and decoded once and tried for each; out[i] and result[i] are what disc_prog_locate
// gives for wants[i], its lines said in the order of the wants.
void disc_prog_locate_all(const disc_prog_want *wants, u32 n, disc_prog_match *out, int *result);
// Frees the match's bytes and clears it; null allowed.
void disc_prog_match_free(disc_prog_match *m);

// Counts of the search since the last reset (for tests): candidate files read, and bytes.
u32 disc_prog_files_read(void);
u64 disc_prog_bytes_read(void);
void disc_prog_reset_counts(void);
