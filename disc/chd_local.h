// Internals shared by the CHD image reader and its frame reading: open files, maps, checksums.
#pragma once

#include <cstddef>

#include "disc/chd.h"
#include "host/crc32.h"
#include "host/types.h"

// Map entry kinds: 0 to 3 are compressed with the codec of that slot.
enum {
    CHD_KIND_NONE = 4,
    CHD_KIND_SELF = 5,
    CHD_KIND_PARENT = 6,
    CHD_KIND_MINI = 7,
    CHD_KIND_ZERO = 8,
};

enum : u32 {
    CHD_CODEC_ZLIB = 1, // whole hunks as one Deflate stream (versions 3 and 4)
    CHD_CODEC_CDZL = 0x63647a6c,
    CHD_CODEC_CDLZ = 0x63646c7a,
    CHD_CODEC_CDZS = 0x63647a73,
    CHD_CODEC_CDFL = 0x6364666c,
};

enum : u32 {
    CHD_MAX_HUNK_BYTES = 2097152,
    // The most frames a CD holds: 99 minutes of 75 frames a second, and an eighth more for
    // overburnt discs and the padding of the last hunk.
    CHD_MAX_CD_FRAMES = 99 * 60 * 75 + 99 * 60 * 75 / 8,
    CHD_MAX_MAP_BYTES = 67108864, // a compressed map
};
// Header-driven sizes are bounded by what a CD image can be: its frames with their subcode,
// and for the whole file an eighth more for the map, the track list and uncompressible hunks
// stored with their headers.
constexpr u64 CHD_MAX_LOGICAL_BYTES = u64(CHD_MAX_CD_FRAMES) * CHD_FRAME_BYTES;
constexpr u64 CHD_MAX_FILE_BYTES = CHD_MAX_LOGICAL_BYTES + CHD_MAX_LOGICAL_BYTES / 8;

struct chd_map_entry {
    u64 offset; // file offset; hunk number (self); unit number (parent); the 8 bytes (mini)
    u32 crc;    // CRC-32 (versions 3 and 4) or CRC-16 (version 5)
    u32 length; // 24-bit compressed length
    u8 kind;
};

struct chd_file {
    int open;
    u32 gen; // counts the opens of this entry, so a reader can tell its handle is stale
    u32 version;
    u32 hunk_bytes;
    u32 hunk_count;
    u32 frames_per_hunk;
    u32 codecs[4];
    chd_map_entry *map; // one entry per hunk
    u8 *no_crc;         // versions 3 and 4: one bit per hunk whose CRC is not stored
};

extern chd_file g_chd_files[CHD_MAX_FILES];

struct chd_lzma_state;
struct chd_zstd_dec;

// The buffers and decoder states that decoding one hunk at a time needs, sized for one CHD.
struct chd_scratch {
    u8 *comp;  // hunk bytes + 16
    u8 *sub;   // frames x 96
    s32 *flac; // frames x 2 x 588
    u8 *whole; // hunk bytes, on first need
    chd_lzma_state *lzma;
    chd_zstd_dec *zstd;
};

// 1, or 0 with everything freed when out of memory.
int chd_scratch_init(chd_scratch *s, const chd_file *f);
void chd_scratch_free(chd_scratch *s); // and clears it; a cleared one is allowed

// Decodes hunk h into w (the frames' 2,352 sector bytes each) and, when o is given, the whole
// hunk into o with sync and parity rebuilt and its CRC checked; the file is read through r's
// handle. 1 on success. Touches only s, r's handle, w and o, so threads with their own may run
// it at once.
int chd_decode_hunk(int chd, const chd_file *f, chd_scratch *s, chd_reader *r, const char *path,
                    u32 h, u8 *w, u8 *o);

// Hands over hunk h from the reader's read ahead into dst (whole hunks with full, else the
// sector data): 1 when it did; 0 when the read ahead does not hold it (none runs, another
// kind, outside its range or behind it, or it failed there, which stops the threads), and the
// read then decodes the hunk itself.
int chd_ahead_take(chd_reader *r, int chd, u32 h, int full, u8 *dst);

// The open CHD of that number, or null.
chd_file *chd_file_of(int chd);

// Releases every decode slot bound to the CHD (its close).
void chd_slots_release(int chd);

// Reads exactly len bytes at off; 1 on success. Offsets past what a file can hold fail.
int chd_read_at(SDL_RWops *rw, u64 off, void *buf, size_t len);

// CRC-16 with polynomial 0x1021, start 0xFFFF (map and hunk checks of version 5).
u16 chd_crc16(const u8 *p, size_t n);

// Tables of a 16-bit CRC, most significant bit first, for 16 bytes a step: t[k][x] is the CRC
// of byte x followed by k zero bytes.
struct chd_crc16_tables {
    u16 t[16][256];
};

constexpr chd_crc16_tables chd_crc16_make(u32 poly) {
    chd_crc16_tables c{};
    for (u32 i = 0; i < 256; i++) {
        u32 v = i << 8;
        for (int b = 0; b < 8; b++) v = (v & 0x8000) ? (v << 1) ^ poly : v << 1;
        c.t[0][i] = u16(v);
    }
    for (int k = 1; k < 16; k++)
        for (u32 i = 0; i < 256; i++) {
            u16 v = c.t[k - 1][i];
            c.t[k][i] = u16((v << 8) ^ c.t[0][v >> 8]);
        }
    return c;
}

// Continues a CRC over n more bytes.
u16 chd_crc16_run(const chd_crc16_tables &tables, u16 crc, const u8 *p, size_t n);

// Name of a codec code ("zlib", "cdzl" ...), or null when it is not a CD codec.
const char *chd_codec_name(u32 code);
