// The host calls beneath the file functions: one form for POSIX hosts, one for Windows.
#pragma once

#include "host/file.h"

#include <cstdio>

// Gives the open stream the permissions of the file at final_path when that exists (nothing
// where the host keeps no such permissions); 0 on success or when there is nothing to copy.
int file_os_keep_mode(FILE *f, const char *final_path);
// Commits the stream's written data to the disk (the stream is already flushed); 0 on success.
int file_os_sync(FILE *f);
// Moves tmp over final_path, replacing an existing file; 0 on success.
int file_os_replace(const char *tmp, const char *final_path);
// Makes a finished move durable (on hosts where the move is not written through); 0 on success.
int file_os_commit_move(const char *final_path);

// One entry of a listed folder: its name (UTF-8) and whether it is a folder.
typedef void (*file_os_list_fn)(const char *name, int is_dir, void *user);
// Calls fn once per entry of the folder, "." and ".." left out, in the order the host gives
// them; 1 when the folder could be listed, else 0.
int file_os_list_dir(const char *folder, file_os_list_fn fn, void *user);

// file_open_regular's host part: what is at path, and the stream when it is a regular file of
// at most limit bytes (check is always filled).
FILE *file_os_open_regular(const char *path, u64 limit, file_check *check);
// file_make_folder's host part: 0, or -1 with the host's error number in *err and in *stage
// what failed (0 the path is there but no folder, 1 making it, 2 it cannot be written into).
int file_os_make_folder(const char *path, int *err, int *stage);
// Opens a replace-on-write's temporary file for writing with the fopen-style mode, creating
// or emptying it; null when it cannot be had (errno set) or when a pipe has the name
// (*is_pipe 1), which is never waited on.
FILE *file_os_open_for_replace(const char *tmp, const char *mode, int *is_pipe);
