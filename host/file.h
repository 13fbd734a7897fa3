// Host file functions: UTF-8 paths, replace-on-write through a temporary file, and the
// UTF-8 / UTF-16 conversions that hosts with wide-character file calls need.
#pragma once

#include "host/types.h"

#include <cstdio>

struct SDL_RWops;

// A buffered stream on the file, opened with the fopen-style mode; null when it cannot be had.
FILE *file_open(const char *path, const char *mode);
// Each returns 0 on success, non-zero when the host call failed.
int file_remove(const char *path);
int file_rename(const char *from, const char *to);
int file_remove_dir(const char *path); // an empty folder only
// 1 when something (a file or a folder) exists at the path, else 0.
int file_exists(const char *path);

// Starts a replace-on-write: forms "<path>.tmp" in tmp (tmp_size bytes) and opens it with the
// mode, giving it the permissions of the file it will replace when that exists. Null when the
// name does not fit the buffer (nothing is created then) or the open fails.
FILE *file_write_begin(const char *path, char *tmp, size_t tmp_size, const char *mode);
// Finishes it: flushes the stream, commits its data to the disk, closes it and moves tmp over
// final_path with the move itself committed. 0 on success. On -1 the temporary file is gone;
// the old final file is untouched unless only committing the move to the folder failed, in
// which case the new file is already in place.
int file_write_end(FILE *f, const char *tmp, const char *final_path);

// Reads one line of a text file, however long: its first size - 1 bytes (without the line feed)
// go to buf with a terminator, the rest of a longer line is skipped. Returns the line's length
// in bytes without the line feed (NUL bytes inside it counted: strlen(buf) falls short of the
// kept part then), or -1 at the end of the file with nothing read.
long file_read_line(FILE *f, char *buf, size_t size);

// An SDL read/write stream on a file (the disc and cartridge readers use these).
SDL_RWops *platform_rw_open(const char *path, const char *mode);

// Strict UTF-8 to UTF-16 (a terminator is written): overlong forms, surrogate code points,
// values above U+10FFFF and cut sequences all fail. Returns the number of 16-bit units
// written without the terminator, or -1 on invalid input or when out (cap units) is too small.
int file_utf8_to_utf16(const char *s, u16 *out, u32 cap);
// The way back: unpaired surrogates fail. Returns the bytes written without the terminator,
// or -1 on invalid input or when out (cap bytes) is too small.
int file_utf16_to_utf8(const u16 *s, char *out, u32 cap);

// --- Test seam ---------------------------------------------------------------------------
// The steps of file_write_end, in order. A fault hook, when installed, is asked before each
// step; a non-zero answer makes that step fail as if the host call had failed.
enum file_step {
    FILE_STEP_FLUSH,    // flushing the stream's buffer
    FILE_STEP_SYNC,     // committing the file's data to the disk
    FILE_STEP_CLOSE,    // closing the stream
    FILE_STEP_RENAME,   // moving the temporary file over the final one
    FILE_STEP_DIR_SYNC, // committing the move to the folder
};
typedef int (*file_fault_fn)(int step);
void file_set_fault_hook(file_fault_fn fn); // null removes it
