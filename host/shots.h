// Test outputs for comparison runs: BMP screenshots, one hash line per picture and per
// in-between picture, and dumps of the console's memories at a chosen frame. All happen at
// fixed points of the frame cycle, so two runs of the same input give the same files.
#pragma once

#include "host/types.h"

// Option "frame-hash": opens the named file for the hash lines and reads "frame-hash-alpha"
// and "frame-hash-late". 0 (after "error: cannot write the frame-hash file PATH: REASON" on
// standard error) when the file cannot be opened, else 1.
int frame_hash_open(void);
void frame_hash_close(void);

// The frame cycle's three points. Before pacing: with "frame-hash-late", the in-between hash
// of the frame before. After the frame count: the memory dumps of "dumpram". After the
// renderer: this frame's hash lines and screenshot.
void frame_hash_late(void);
void dumpram_frame(void);
void shots_frame(void);

// The screenshot path for this frame ("%s/f%06u.bmp" with "shots" and the frame number) when
// one is due every "shot-every" frames (60 by default); null otherwise.
const char *shot_path(void);
// Writes 0xAARRGGBB dots (rows top to bottom) as a 24-bit BMP; 1 on success.
int write_bmp(const char *path, const u32 *pixels, int width, int height);
// 64-bit FNV-1a over the dots, each taken as one unit.
u64 frame_hash(const u32 *pixels, u32 count);
// The in-between hash line at "frame-hash-alpha", when it lies strictly between 0 and 1.
void frame_hash_alpha(void);

// Closes the hash file and forgets the options read once (for tests).
void shots_reset_for_test(void);
