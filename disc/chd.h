// CHD images of CDs: opening an image and its track list, and reading its frames through readers.
#pragma once

#include <cstddef>

#include "host/types.h"

struct SDL_RWops;
struct chd_ahead;

enum {
    CHD_MAX_FILES = 4,      // CHDs open at once
    CHD_MAX_TRACKS = 99,    // track numbers 1 to 99
    CHD_MAX_SLOTS = 8,      // decode slots (one per reader)
    CHD_WAYS = 8,           // decoded hunks cached per slot
    CHD_FRAME_BYTES = 2448, // one stored frame: 2,352 bytes of sector data, 96 of subcode
    CHD_SECTOR_BYTES = 2352,
    CHD_SUBCODE_BYTES = 96,
    CHD_AHEAD_MAX_THREADS = 8, // decoding threads of one reader's read ahead
};

// Track types as the image names them, in the numbering of the oldest track lists.
enum {
    CHD_MODE1 = 0,
    CHD_MODE1_RAW = 1,
    CHD_MODE2 = 2,
    CHD_MODE2_FORM1 = 3,
    CHD_MODE2_FORM2 = 4,
    CHD_MODE2_FORM_MIX = 5,
    CHD_MODE2_RAW = 6,
    CHD_AUDIO = 7,
};

struct chd_track {
    u32 number;          // track number (0: no such track)
    u32 type;            // CHD_MODE1 .. CHD_AUDIO
    u32 data_offset;     // byte offset of the 2,048 user bytes inside the stored 2,352-byte frame
    u32 frames;          // frames of the track stored in the image (a stored pregap included)
    u32 pregap;          // pregap frames
    u32 pregap_in_image; // 1 when the pregap's frames are stored in the image
    u32 postgap;         // postgap frames
    u32 first_frame;     // CHD frame number at which the track's data begins
};

struct chd_track_list {
    u32 count;                        // highest track number, 1 to 99
    chd_track tracks[CHD_MAX_TRACKS]; // record n - 1 for track n
    u32 version;
    u32 hunk_bytes;
    u32 hunk_count;
    u32 frames_per_hunk;
    char codecs[64]; // codec names joined by spaces, or "none"
};

// A reader: its own file handle and decode slot, so two readers never share mutable state.
// Only this module touches the fields; callers use chd_reader_init first.
struct chd_reader {
    SDL_RWops *file; // null until the first read that needs the file
    int slot;        // decode slot, -1 when none
    int file_chd;    // which open CHD the handle was opened for (-1: none)
    u32 file_gen;
    u32 failures;     // hunks that failed to decode through this reader
    u32 failed_hunk;  // the last of them
    int owner_names;  // the reader's owner names failures itself: none is logged here
    chd_ahead *ahead; // the threads decoding ahead of the reader, null when none
};

// Opens a CHD of a CD and fills the track list. Returns the CHD number (0 to 3), or -1 with
// the reason in msg. The file is closed again before returning; readers open their own.
int chd_open(const char *path, chd_track_list *list, char *msg, size_t msg_size);
// Releases the decode slots bound to the CHD and its map; unknown numbers are ignored.
void chd_close(int chd);

// The track type's stored data size: the bytes of each 2,352-byte frame that the track holds
// (2,048 for MODE1 ...), 0 for an unknown type. Also the user data offset by type.
u32 chd_type_data_bytes(u32 type);
u32 chd_type_data_offset(u32 type);
// "MODE1" ... "AUDIO", or "?" for an unknown type.
const char *chd_type_name(u32 type);

void chd_reader_init(chd_reader *r);
// From now on the reader's owner names the hunks that fail to decode (with what was being read)
// and nothing is logged for them here.
void chd_reader_owner_names_failures(chd_reader *r);
// The hunks that failed to decode through the reader since its init, and the last of them.
u32 chd_reader_failures(const chd_reader *r, u32 *last_hunk);
// 1 when the CHD is open and a decode slot was claimed for the reader.
int chd_reader_bind(int chd, chd_reader *r);
// Releases the reader's slot and closes its file handle.
void chd_reader_close(chd_reader *r);

// The 2,352 bytes of CHD frame `frame`, or null when it cannot be read. The pointer stays
// valid until the next call with the same reader. Frames whose sync and parity the image
// left out are returned without them (only chd_hunk_full rebuilds those).
const u8 *chd_frame(int chd, const char *path, chd_reader *r, u64 frame);

// A decoder of one thread's own, apart from the readers: its file handle and buffers, no decode
// slot. A hunk that fails to decode through it is neither counted nor named anywhere: its user
// reads the part again through a reader, which does both. Null when the CHD is not open or out of
// memory.
struct chd_private;
chd_private *chd_private_new(int chd);
void chd_private_free(chd_private *p); // null allowed
// As chd_frame, through the private decoder (the CHD it was made for, and path its file).
const u8 *chd_private_frame(chd_private *p, const char *path, u64 frame);

// Writes the whole hunk (frames of 2,448 bytes, sync and parity rebuilt) into out, which holds
// the hunk's bytes; 1 when it decoded and its CRC matched (or it has none), else 0.
int chd_hunk_full(int chd, const char *path, chd_reader *r, u32 hunk, u8 *out);

// Decodes the hunks that hold frames [first_frame, first_frame + frames) ahead of the reader on
// `threads` threads of its own, for a read that then takes them in order: with full, through
// chd_hunk_full (whole hunks), else through chd_frame. Memory stays bounded: a ring of two hunks
// a thread. What the reads return, the failures they count and the messages are those of the
// serial reader: a hunk that fails to decode ahead is decoded again by the read that reaches it,
// on the reader's own thread, and the threads are stopped there, so nothing decoded past a
// failure is handed out (the rest of the range is read serially). Hunks with nothing to decode
// (stored, zeros, repeats of 8 bytes) are left to the read itself, which reads them as fast.
// Reads outside the range, or behind the read so far, keep the serial path; a read further on
// skips what lies between. A later call moves the range (the threads are kept when the CHD,
// threads and full stay the same). Returns 1 when threads decode ahead; 0 (the reader serial)
// for threads below 2, a CHD not open, a range empty or without a hunk to decode, or no memory
// or threads.
int chd_reader_ahead(int chd, const char *path, chd_reader *r, u64 first_frame, u64 frames,
                     int threads, int full);
// Stops the reader's threads, waits for them to end and frees the ring (nothing when none
// runs). chd_reader_close and chd_close do it too.
void chd_reader_ahead_stop(chd_reader *r);
// 1 while threads decode ahead of the reader.
int chd_reader_ahead_running(const chd_reader *r);

// Describes a hunk's map entry: the kind's or codec's name ("none", "self", "parent", "mini",
// "zero", "zlib", "cdzl", "cdlz", "cdzs", "cdfl"; cut to fit name_size) and the entry's offset
// and length. An unknown CHD or hunk gives "?" and leaves offset and length alone.
void chd_hunk_info(int chd, u32 hunk, char *name, size_t name_size, u64 *offset, u32 *length);

// Hunks that failed to decode since the process started (only the first one is logged, here or
// by the reader's owner).
u32 chd_failures(void);
// Counts from 0 again, so the next failing hunk is logged (for tests).
void chd_failures_reset_for_test(void);
