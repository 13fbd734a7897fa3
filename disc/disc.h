// The disc: finding, opening and identifying the user's disc image, its tracks, the files of its
// ISO 9660 file system and the virtual files the system supplies in their place.
#pragma once

#include <cstddef>

#include "host/types.h"

// Release numbers.
enum {
    DISC_REGION_NONE = 0, // unknown
    DISC_REGION_US = 1,
    DISC_REGION_EU = 2,
    DISC_REGION_JP = 3,
};

constexpr u32 DISC_SECTOR_BYTES = 2048;       // user bytes of a data sector
constexpr u32 DISC_AUDIO_SECTOR_BYTES = 2352; // 588 stereo pairs of 16-bit samples
constexpr u32 DISC_IP_BYTES = 256;            // the console's disc header

// ---- opening and identification ----------------------------------------------------------

// Finds and opens the disc image: a path that names a file is opened as a CHD image whatever
// its name, a folder is searched (and its "assets" subfolder), null means the option "disc"
// (else a bare path argument) and then the usual places. 1 when a disc is open; else
// disc_open_problem says why.
int disc_open(const char *path);
// Closes the open disc, if any (the CD-audio player is detached first), and forgets the
// problem the last search noted.
void disc_close(void);
// 1 when the image loads and identifies as this game; leaves nothing open. *region (0 on
// failure) is written when given.
int disc_probe(const char *path, int *region);

// The first reason the last search failed, for the start-up message; "" when none (never null).
const char *disc_open_problem(void);
// 1 when that reason is about a file that is there (found, but it cannot be used), 0 when
// nothing was found or the file named does not exist.
int disc_open_problem_found(void);
// The folders the last search of the usual places looked in, as full paths in the order
// searched: their count and folder i (null outside 0..count-1).
int disc_searched_count(void);
const char *disc_searched_folder(int i);
// 1 when a folder "Game Disc" (any case) of the old disc layout lies in the program's folder
// or in the working folder.
int disc_old_folder_present(void);

// The open image's path (null when no disc is open), its release (0 unknown, 1 US, 2 EU,
// 3 JP) and the release's name ("US", "EU", "JP", else "??").
const char *disc_image_path(void);
int disc_region(void);
const char *disc_region_name(void);
// The 256 bytes of the open disc's console header; null when no disc is open.
const u8 *disc_ip_header(void);
// The file name searched for a release 1-3 ("velko3d-korvix-us.chd" ...), else null.
const char *disc_asset_name(int region);

// ---- tracks of the open disc --------------------------------------------------------------
// Each gives 0 when no disc is open, or the track lies outside the first to last track, or is
// absent.

int disc_track_count(void);                     // the last track number
int disc_track_is_audio(int track);             // 1 for an audio track
u32 disc_track_start_fad(int track);            // index 1
u32 disc_track_index_fad(int track, int index); // 0 also for an index of 100 or more
u32 disc_track_end_fad(int track);              // first FAD after the track
u32 disc_track_length(int track);               // end minus start
u32 disc_leadout_fad(void);
// The start FAD of the first data track (ISO 9660 block 0); 0 without a disc or data track.
u32 disc_data_start_fad(void);
// The track holding the FAD (0: none) and, in *index when given, its index there (0 in a
// pregap). Without a disc *index is 0.
int disc_fad_to_track(u32 fad, int *index);

// ---- sector reads on the open disc (under the disc lock; 0 without a disc) ----------------
// Sectors that cannot be had read as zeros and are left out of the returned count.

// count x 2,048 user bytes from ISO 9660 block lba on (counted from the first data track).
u32 disc_read_sectors(u32 lba, u32 count, void *dst);
// count x 2,352 bytes of audio (native 16-bit samples, left first) from the FAD on; a count of
// 0 or less reads nothing.
u32 disc_read_audio(u32 fad, void *dst, int count);

// ---- files: the ISO 9660 tree, then the virtual files --------------------------------------
// Paths: separators "/" or "\", empty components skipped, "." and "..", names compared
// ignoring case with any ";version" and trailing dots dropped.

// An open file; the caller owns it and gives it back with disc_fclose.
struct disc_file {
    u32 first_sector; // ISO 9660 block (0 for a virtual file)
    u32 size;
    u32 pos;
    u8 *bytes; // the virtual file's own copy, null for a disc file
};

int disc_file_exists(const char *path); // 1 when a disc or virtual file of that path exists
s64 disc_file_size(const char *path);   // its size in bytes, -1 when it exists nowhere
// The whole file in a fresh heap block (at least 1 byte) that the caller frees with
// std::free; its length in *len when given. Null when absent or out of memory.
u8 *disc_read_file(const char *path, u32 *len);
// Copies min(len, size - offset) bytes from offset on; 0 when absent or offset >= size.
u32 disc_read_file_part(const char *path, u32 offset, void *dst, u32 len);
// Reads up to max bytes from offset on into the console image at addr (masked), notes the
// write and returns the bytes read; a range passing the image's end is cut (warned once).
u32 disc_load_to_image(const char *path, u32 addr, u32 offset, u32 max);
// 1 and the node's first block and size (directories too) when the path is in the tree;
// virtual files are not looked at.
int disc_file_location(const char *path, u32 *first_sector, u32 *size);

// One child of a listed directory. Called without the disc lock held.
typedef void (*disc_list_fn)(const char *name, u32 first_sector, u32 size, int is_dir, void *user);
// Calls fn for each child of a tree directory (null or "" is the root) in order; 1, or 0 when
// the path is not a directory of the tree.
int disc_list_dir(const char *path, disc_list_fn fn, void *user);

disc_file *disc_fopen(const char *path);          // null when absent or out of memory
u32 disc_fread(disc_file *f, void *dst, u32 len); // bytes read; 0 for null or at the end
void disc_fseek(disc_file *f, u32 pos);           // clamped to the size
u32 disc_ftell(const disc_file *f);               // 0 for null
u32 disc_fsize(const disc_file *f);               // 0 for null
void disc_fclose(disc_file *f);                   // null allowed

// ---- virtual files -------------------------------------------------------------------------

// Makes a whole file for a normalised path ("SOUND/LEV1MAP.BIN"): a malloc'd block whose
// ownership passes to the disc code, its size in *len (0 allowed); null when unknown.
typedef u8 *(*disc_resolver_fn)(const char *path, u32 *len);
// Registers a resolver (at most 16; a repeat or a 17th is ignored). Main thread; no lock.
void disc_add_virtual_resolver(disc_resolver_fn fn);
// A fresh malloc'd copy (at least 1 byte) of the virtual file of that path, owned by the
// caller; its length in *len when given. Null when no resolver knows it.
u8 *disc_virtual_dup(const char *path, u32 *len);
// The normalised form of a path: leading separators skipped, upper case, "\" as "/", each
// ";version" dropped; cut to out_size - 1 characters. Null gives "".
void disc_normalise(const char *path, char *out, size_t out_size);

// The CD-audio player (declared with the disc since start-up sets its clock mode).
#include "disc/cdda.h"
