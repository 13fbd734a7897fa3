// Internals of the disc folder: the image record and its track table, image readers, the disc
// lock and the raw sector reads that the console library calls and the CD-audio player use.
#pragma once

#include <cstddef>

#include "disc/chd.h"
#include "disc/disc.h"
#include "host/types.h"

constexpr int DISC_MAX_TRACKS = 100; // records indexed by track number, 1 to 99 used
constexpr int DISC_MAX_INDEX = 100;
constexpr u32 DISC_FIRST_FAD = 150; // the first track begins after the two-second lead-in

// Track kinds.
enum {
    DISC_KIND_AUDIO = 0,
    DISC_KIND_MODE1 = 1,
    DISC_KIND_MODE2 = 2,
};

// A run of FADs: stored frames of the CHD, or a gap the image does not store.
struct disc_segment {
    u32 first_fad;
    u32 count;
    s64 first_frame; // CHD frame of first_fad; -1 for a gap
    s32 track;
};

struct disc_track {
    int present;     // the track's number; 0 = no such track
    int kind;        // DISC_KIND_*
    u32 user_offset; // byte offset of the 2,048 user bytes inside the stored 2,352-byte frame
    u8 control;      // 0x01 audio, 0x41 data
    u32 index[DISC_MAX_INDEX]; // index FADs, 0 = absent (only 0 and 1 are set)
    u32 begin_fad;             // where the track, with its pregap, begins
    u32 start_fad;             // index 1
    u32 end_fad;               // first FAD after the track
};

struct disc_image {
    char *path; // owned copy; null when none
    int chd;    // CHD number, -1 when none
    disc_segment *segs;
    u32 nsegs;
    u32 capsegs;
    disc_track tracks[DISC_MAX_TRACKS];
    int first_track;
    int last_track;
    u32 leadout_fad;
    u32 data_fad; // start FAD of the first data track, 0 when there is none
};

// Reads one image through its own CHD reader (file handle and decode slot). Not shared
// between threads: the game side's is used under the disc lock, the CD-audio player's under
// the audio lock.
struct img_reader {
    const disc_image *img;
    chd_reader chd;
    s32 last_seg; // segment used last, -1 none
};

// The open disc's image while one is open, else null: a disc counts as open exactly while it
// is set. Written only by opening and closing (main thread).
extern disc_image *g_disc_img;

// ---- image and readers ---------------------------------------------------------------------

// Opens the CHD and builds the track table; 1, or 0 with the reason in msg.
int img_load_chd(disc_image *img, const char *path, char *msg, size_t msg_size);
// Closes the image's CHD, frees its segments and path, clears it (CHD number -1).
void img_free(disc_image *img);
// Binds a reader to an image (its CHD reader claims a decode slot when the image has a CHD).
void img_reader_init(img_reader *r, const disc_image *img);
// Releases the reader's decode slot and file handle; the reader must be closed before its
// image is freed.
void img_reader_close(img_reader *r);
// The stored 2,352-byte frame of the FAD and its track in *trk, or null (a gap, outside every
// segment, a hunk that does not decode). Valid until the reader's next read.
const u8 *img_sector(img_reader *r, u32 fad, const disc_track **trk);
// count sectors from fad: data-track user bytes (count x 2,048) or audio samples in native
// order (count x 2,352). Unreadable sectors and sectors of the other kind read as zeros and
// are not counted. Returns the sectors read.
u32 img_read_user(img_reader *r, u32 fad, u32 count, void *dst);
u32 img_read_audio(img_reader *r, u32 fad, u32 count, void *dst);
// count sectors of data-track user bytes from the FAD through a private decoder of the image's
// CHD (chd_private_new), on any thread while the image stays open; nothing is counted or named.
// 1 when every sector was read; else 0, and the caller reads them again through a reader.
int img_read_user_private(const disc_image *img, chd_private *p, u32 fad, u32 count, void *dst);
// Decodes the image's hunks ahead of the reader on `threads` threads for a read of count
// sectors from the FAD on, in order (as far as the run of stored frames that holds the FAD
// goes); what the reads return stays the same. Threads below 2, or a FAD in no stored run,
// stop any read ahead. 1 when threads decode ahead.
int img_reader_ahead(img_reader *r, u32 fad, u32 count, int threads);
// Stops the reader's read ahead, its threads ended (nothing when none runs).
void img_reader_ahead_stop(img_reader *r);
// The track holding the FAD (begin <= FAD < end), 0 when none; its index in *index when given
// (the highest index set at or before the FAD; 0 in a pregap or without a track).
int img_track_of_fad(const disc_image *img, u32 fad, int *index);

// ---- identification and search -------------------------------------------------------------

// Reads the first sector of the data track, copies its first 256 bytes into ip and tells the
// release. 1 with "%s \"%s\"" (product number, title) in msg, or 0 with the reason.
int img_identify(img_reader *r, u8 *ip, int *region, char *msg, size_t msg_size);
// Closes any open disc, then opens this image; a nonzero expected release (1-3) refuses an
// image of another release. 1 when the disc is open.
int open_chd(const char *path, int expected_region);
// The release asked for with the option "region", 0 when none.
int wanted_region(void);

// One entry of a listed folder.
typedef void (*img_list_fn)(const char *name, int is_dir, void *user);
// Lists the folder's entries (null or "" lists "."), "." and ".." skipped; 1 when the folder
// could be listed.
int img_list_dir(const char *folder, img_list_fn fn, void *user);

// ---- the disc lock and reads on the open disc ----------------------------------------------

// The one lock around every game-side read of the open image, the ISO tree and the
// virtual-file cache. Never take the audio lock while holding it.
void disc_lock(void);
void disc_unlock(void);

// The game side's reader on the open disc; used only under the disc lock.
img_reader *disc_game_reader(void);

// The game side's reader decodes ahead for a read of count ISO 9660 blocks from lba on, in
// order, on as many threads as the option "threads" says (the processors when not given);
// disc_read_ahead_stop ends it. For whole files read in pieces (the search for a program).
void disc_read_ahead(u32 lba, u32 count);
void disc_read_ahead_stop(void);

// count x 2,048 user bytes from an absolute FAD under the disc lock; sectors read, 0 without
// a disc.
u32 disc_read_user(u32 fad, u32 count, void *dst);

// ---- the ISO 9660 tree (disc_iso.cpp) ------------------------------------------------------

// A node of the tree; node 0 is the root (its own parent). The children of a directory are
// contiguous, in the order of its records.
struct iso_node {
    char name[40];
    u32 first_sector; // ISO 9660 block, counted from the first data track
    u32 size;
    u32 is_dir;
    s32 parent;
    u32 first_child;
    u32 child_count;
};

// Reads count blocks from ISO 9660 block lba into dst (zeros where unreadable); blocks read.
typedef u32 (*iso_read_fn)(void *user, u32 lba, u32 count, void *dst);
// Empties the tree and rebuilds it from the blocks read; 1, or 0 (logged for a missing volume
// descriptor and for directories that take more than the data track's track_sectors; silent
// when out of memory or past the node limit, the tree then empty). Each directory extent is
// read once: a directory naming an extent already read shares that directory's children.
int iso_build_with(iso_read_fn read, void *user, u32 track_sectors);
// The same through a reader of the image, blocks counted from the first data track.
int iso_build(img_reader *r);
// Frees the tree (size and capacity 0). The caller holds the disc lock.
void iso_free(void);
// The node of a path, -1 when none. The caller holds the disc lock.
int iso_lookup(const char *path);
// The node of that index (valid until the tree changes) and the node count; lock held.
const iso_node *iso_node_at(int i);
u32 iso_node_count(void);
// The path ("DIR/FILE.BIN") of the file that holds ISO 9660 block `block`; 0 when no file does.
int iso_file_at(u32 block, char *out, size_t size);

// The damaged part of the image was named already (once a process); for tests.
void img_damage_reset_for_test(void);

// ---- virtual files (disc_vfile.cpp) --------------------------------------------------------

// Frees every cached virtual file (the stamp counter goes on). The caller holds the disc lock.
void vfile_cache_clear(void);
// Forgets every resolver and cached file (for tests).
void vfile_reset_for_test(void);
