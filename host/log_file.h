// Where the log lines go besides standard error: a log file, and the console a windowed
// program was started from.
#pragma once

// Also writes the log lines to the file at path (made anew): at the first opening of the run
// those written so far (the first 64 KiB of them are kept for it), then each later one,
// flushed at once. 1 when the file could be opened (errno set when not); a file already open
// is closed first.
int v3d_log_file_open(const char *path);
// Closes the log file (lines reach standard error only again).
void v3d_log_file_close(void);
// Closes the log file and keeps the lines from here on for the next opening, as at the start
// of a run (for tests: an earlier test's lines or file would fill the kept lines or end them).
void v3d_log_file_reset_for_test(void);

// Where a windowed program started from a console has no standard error of its own, its lines
// and answers go to that console (nothing to do on hosts whose programs always have one).
void v3d_log_attach_console(void);
