// The frame cycle's companions that start-up and shutdown reach: the watchdog, the
// frame-hash file and the statistics line.
#pragma once

// Starts the detached "watchdog" thread, which ends a process that has had no frame for 4 s:
// status 3, or an abort when the option "watchdog" is "abort".
void watchdog_start(void);
// Option "frame-hash": opens the named file for the per-picture hash lines ("warning: cannot
// write %s" when it cannot be opened).
void frame_hash_open(void);
void frame_hash_close(void);
// The statistics line of the option "stats" (at_exit 1 at shutdown).
void stats_report(int at_exit);
