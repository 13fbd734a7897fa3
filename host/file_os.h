// The host calls beneath the file functions: one form for POSIX hosts, one for Windows.
#pragma once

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
