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
// name does not fit the buffer (nothing is created then), when a pipe has the temporary name
// (it is not waited on) or the open fails.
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

// --- Files named by the user -----------------------------------------------------------
// Every file the program reads by name (the options and settings files, the save slots, the
// cartridge, an input script) is read only when its path leads, through any links, to a
// regular file of at most the reader's size limit. Nothing else is opened: a device, a pipe or
// a folder would otherwise stall or feed a reader without end.

// What lies at such a path.
enum file_kind {
    FILE_KIND_REGULAR = 0, // a regular file within the limit: it is read
    FILE_KIND_MISSING,     // nothing there
    FILE_KIND_DANGLING,    // a link that leads to nothing
    FILE_KIND_LOOP,        // links that lead round in a loop
    FILE_KIND_FOLDER,
    FILE_KIND_DEVICE,
    FILE_KIND_FIFO,
    FILE_KIND_SOCKET,
    FILE_KIND_OTHER,      // something else that is not a file
    FILE_KIND_TOO_LARGE,  // a regular file larger than the limit
    FILE_KIND_UNREADABLE, // the host refused to open or read it (err tells why)
};
struct file_check {
    int kind;  // file_kind
    int err;   // for FILE_KIND_UNREADABLE: the host's error number
    u64 size;  // a regular file's size in bytes (also when too large)
    u64 limit; // the limit it was checked against
};

// Opens path for binary reading when it is such a regular file of at most limit bytes; never
// waits on a pipe or a device (nothing but a regular file is opened). Null otherwise, and
// check (when given) says what is there.
FILE *file_open_regular(const char *path, u64 limit, file_check *check);
// Reads such a file whole: at most its size at opening (and the limit) is read, a terminator
// follows the bytes, *len (when given) is their count. Null when it is not such a file or a
// read fails (check says why); the caller frees the buffer with std::free.
u8 *file_load_regular(const char *path, u64 limit, size_t *len, file_check *check);
// What the refusal says after the file's name ("is a folder", "is a device", "is larger than
// 262144 bytes", "cannot be read: Permission denied" ...), in buf; "" for a regular file.
const char *file_check_text(const file_check *check, char *buf, size_t size);

// The folder at path, made with its missing parents as the preference folder is (readable
// and writable by the user only) when it does not exist. 0 when it is a usable folder (one
// that files can be made in); else -1 with why (size bytes) saying what is wrong, e.g.
// "/x/y is not a folder" or "cannot make the folder /x/y: Permission denied".
int file_make_folder(const char *path, char *why, size_t size);

// The host's reason for the last failed file_write_begin or file_write_end on this thread
// ("No space left on device", "Permission denied" ...).
const char *file_write_error(void);

// file_read_line for text held in memory: the line starting at *pos of the len bytes at text
// (which *pos then passes, with its line feed); -1 once *pos has reached len.
long file_text_line(const char *text, size_t len, size_t *pos, char *buf, size_t size);

// An SDL stream on a file (the disc reader uses these). A reading mode ("rb") opens only a
// regular file, as file_open_regular does (no limit on its size).
SDL_RWops *platform_rw_open(const char *path, const char *mode);
// A read-only SDL stream on the file at path when it is a regular file of at most limit
// bytes; null otherwise, with check (when given) saying what is there.
SDL_RWops *platform_rw_open_regular(const char *path, u64 limit, file_check *check);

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
