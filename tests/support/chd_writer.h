// Test-side CHD images: a writer of version 3, 4 and 5 images with hunks compressed by the
// reference libraries, CD sectors with real sync and parity, FLAC frames, and chdman helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/chd.h"
#include "host/types.h"

// ---- CD data ------------------------------------------------------------------------------

// A mode 1 sector at that block address: sync, header, 2,048 bytes made from seed, EDC, and the
// P and Q parity (computed here independently of the reader, by solving the parity equations).
void chdt_mode1_sector(u8 *out2352, u32 lba, u32 seed);
// The same around the given 2,048 user bytes.
void chdt_mode1_sector_of(u8 *out2352, u32 lba, const u8 *user2048);
// Whether the sector's sync, EDC and parity are those of a correct mode 1 sector.
int chdt_mode1_ok(const u8 *sector);

// Audio sectors of 588 stereo 16-bit pairs, little-endian as a BIN file holds them: a sine on
// the left, another plus noise on the right.
void chdt_audio_sectors(u8 *out, u32 sectors, u32 seed);

// Deterministic 32-bit random numbers.
struct chdt_rng {
    u64 s;
    u32 next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return u32(s >> 33);
    }
};

// Bits written most significant first.
struct chdt_bitw {
    std::vector<u8> bytes;
    u32 acc = 0;
    int n = 0;
    void put(u64 v, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            acc = (acc << 1) | u32((v >> i) & 1);
            if (++n == 8) {
                bytes.push_back(u8(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void align() { // zero bits up to the next byte
        while (n) put(0, 1);
    }
};

// ---- FLAC frames by the reference encoder -------------------------------------------------

struct chdt_flac_opts {
    u32 blocksize = 2352;
    int level = 8;     // compression level 0 to 8
    int mid_side = -1; // -1 as the level sets it, else 0 or 1
    int max_lpc = -1;  // -1 as the level sets it
    int loose = -1;    // loose mid/side, -1 as the level sets it
};

// Encodes interleaved stereo 16-bit samples (`pairs` pairs). bare receives the frames alone (as a
// "cdfl" hunk holds them); full, when given, the whole stream with its marker and metadata;
// frame_starts, when given, where each frame begins in bare.
int chdt_flac_encode(const s16 *lr, u32 pairs, const chdt_flac_opts &o, std::vector<u8> *bare,
                     std::vector<u8> *full = nullptr, std::vector<u32> *frame_starts = nullptr);
// Decodes a whole stream of at most `pairs` sample pairs with the reference decoder into
// interleaved samples; 1 on success.
int chdt_flac_decode(const std::vector<u8> &full, u32 pairs, std::vector<s16> *lr);

// ---- the image writer ---------------------------------------------------------------------

constexpr u32 chdt_tag(const char s[5]) {
    return (u32(u8(s[0])) << 24) | (u32(u8(s[1])) << 16) | (u32(u8(s[2])) << 8) | u8(s[3]);
}

enum chdw_kind {
    CHDW_AUTO,   // the smallest of the codecs, or stored when none is smaller
    CHDW_CODEC,  // compressed with the codec of slot `slot`
    CHDW_NONE,   // stored as it is
    CHDW_SELF,   // same as hunk `ref`
    CHDW_PARENT, // unit `ref` of a parent
    CHDW_MINI,   // versions 3 and 4: the hunk repeats its first 8 bytes
    CHDW_ZERO,   // version 5 without codecs: a hunk of zeros (map value 0)
};

struct chdw_hunk {
    chdw_kind kind = CHDW_AUTO;
    int slot = 0;
    u64 ref = 0;
    int no_crc = 0;        // versions 3 and 4: flag 0x10, CRC not stored
    int bad_crc = 0;       // store a wrong CRC
    int self_explicit = 0; // version 5: always the explicit self form (no 9 / 10 kinds)
    int parent_explicit = 0;
    int map_kind = -1; // version 5: write this kind into the map instead (damaged maps)
};

struct chdw_meta {
    u32 tag;
    std::vector<u8> data;
    u8 flags = 1;
};

struct chdw_image {
    u32 version = 5;
    u32 hunk_bytes = 8 * 2448;
    u32 codecs[4] = {}; // version 5: four-character codes; versions 3 and 4: codecs[0] = 1 is zlib
    std::vector<u8> data;           // the logical bytes, frames of 2,448 bytes
    u64 logical_bytes = UINT64_MAX; // UINT64_MAX: the data's size
    std::vector<chdw_hunk> plan;    // per hunk; missing entries are CHDW_AUTO
    std::vector<chdw_meta> meta;
    int strip_ecc = 1; // leave sync and parity of correct mode 1 frames out of CD codecs
    u32 v34_flags = 0; // versions 3 and 4: header flags
    u32 v34_total_hunks = UINT32_MAX; // UINT32_MAX: the right count
    u8 parent_digest = 0;             // version 5: a nonzero byte here marks a parent
    u32 unit_bytes = 2448;
    int len_bits = -1, self_bits = -1, parent_bits = -1; // -1: as few as needed
    int map_rle = 1;                                     // runs of kinds in the version 5 map
    int map_lengths[16] = {-1}; // Huffman code lengths of the map; -1 first: all 4 bits
};

// Where things went, for tests that damage an image.
struct chdw_layout {
    u64 map_offset = 0;
    u64 meta_offset = 0;
    std::vector<u64> meta_entries; // file offset of each metadata entry header
    std::vector<u64> hunk_offsets; // file offset of each hunk's data (0 when it has none)
    std::vector<u32> hunk_lengths;
    std::vector<int> hunk_codec; // codec slot used, -1 stored or none
};

std::vector<u8> chdw_build(const chdw_image &img, chdw_layout *layout = nullptr);

// A text track entry as chdman writes it ("TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:300 ...").
chdw_meta chdw_track_text(u32 track, const char *type, u32 frames, u32 pregap = 0,
                          const char *pgtype = "MODE1", u32 postgap = 0, bool v2 = true);

// The fixed track records of the oldest images: count, then type and frames per track.
struct chdw_chcd_track {
    u32 type, frames, extra;
};
chdw_meta chdw_track_chcd(const std::vector<chdw_chcd_track> &tracks, bool little_endian = false);

// Logical data of a layout of tracks, each padded to a multiple of 4 frames, with subcode.
struct chdt_track_def {
    const char *type; // "MODE1_RAW", "AUDIO" ...
    u32 frames;
};
// Builds frames (sector data big-endian for audio, as a CHD stores it) and the track metadata.
void chdt_make_tracks(const std::vector<chdt_track_def> &tracks, u32 seed, chdw_image *img);

// ---- files and chdman ---------------------------------------------------------------------

// Writes the bytes to path and opens them as a CHD: its number, or -1 with the reason in msg.
int chdt_open_bytes(const std::string &path, const std::vector<u8> &bytes, chd_track_list *list,
                    std::string *msg);

// A fresh folder under the system's temporary folder, removed by its destructor.
struct chdt_tmpdir {
    std::string path;
    chdt_tmpdir();
    ~chdt_tmpdir();
    chdt_tmpdir(const chdt_tmpdir &) = delete;
    chdt_tmpdir &operator=(const chdt_tmpdir &) = delete;
    std::string file(const char *name) const { return path + "/" + name; }
};

int chdt_write_file(const std::string &path, const std::vector<u8> &bytes);
int chdt_read_file(const std::string &path, std::vector<u8> *bytes);
// Runs a shell command as it is; its exit status (-1 when it did not exit).
int chdt_shell(const std::string &cmd);
// The same with the command's output thrown away.
int chdt_run(const std::string &cmd);
// Whether chdman can be run.
int chdt_have_chdman();
