// DK3 ADPCM decoder: stereo as a sum and a difference channel of IMA ADPCM nibbles.
#include "disc/dk3.h"

namespace {

enum { HEADER_BYTES = 16, MAX_BLOCK_FRAMES = 0x100000, MAX_INDEX = 88 };

const s8 s_index_change[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The predictor is kept wide: the console's is not clamped, and only its low 16 bits are heard.
struct channel {
    s64 pred;
    int index;

    void step(u32 nibble) {
        s64 mag = (dk3_step_sizes[index] * s64(2 * (nibble & 7) + 1)) >> 3;
        pred += (nibble & 8) ? -mag : mag;
        index += s_index_change[nibble];
        index = index < 0 ? 0 : index > MAX_INDEX ? MAX_INDEX : index;
    }
};

// Data bytes of a block of f frames: (3f + 1) / 2 nibbles, rounded up to whole bytes.
inline u64 data_bytes(u32 f) {
    return ((u64(f) * 3 + 1) / 2 + 1) / 2;
}

inline bool wide(s64 v) {
    return v < -32768 || v > 32767;
}

} // namespace

const s32 dk3_step_sizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};

u32 dk3_chunk_frames(const u8 *chunk, u32 len) {
    if (!chunk) return 0;
    u64 total = 0;
    for (u64 at = 0; at + HEADER_BYTES <= len;) {
        u32 f = le32_load(chunk + at + 6);
        if (f > MAX_BLOCK_FRAMES) break;
        total += f;
        at += 17 + data_bytes(f);
    }
    return u32(total);
}

u32 dk3_decode_chunk(const u8 *chunk, u32 len, s16 *out, u32 capacity, dk3_stats *stats) {
    if (!chunk || !out || len < HEADER_BYTES) return 0;
    u32 done = 0;
    for (u64 at = 0; done < capacity && at + HEADER_BYTES <= len;) {
        const u8 *b = chunk + at;
        u32 f = le32_load(b + 6);
        if (f > capacity - done) f = capacity - done;
        channel sum{s16(le16_load(b + 10)), b[14] > MAX_INDEX ? int(MAX_INDEX) : int(b[14])};
        channel diff{s16(le16_load(b + 12)), b[15] > MAX_INDEX ? int(MAX_INDEX) : int(b[15])};
        // Nibble k of the data, low nibble of each byte first; past the chunk reads as 0.
        const u64 data = at + HEADER_BYTES;
        u64 k = 0;
        auto nibble = [&]() -> u32 {
            u64 byte = data + (k >> 1);
            u32 v = byte < len ? chunk[byte] : 0;
            v = (k & 1) ? v >> 4 : v & 15;
            k++;
            return v;
        };
        s64 d = diff.pred;
        for (u32 i = 0; i < f; i++) {
            sum.step(nibble());
            if ((i & 1) == 0) {
                s64 old = diff.pred;
                diff.step(nibble());
                d = (old + diff.pred) >> 1;
            } else {
                d = diff.pred;
            }
            s16 *o = out + 2 * size_t(done + i);
            o[0] = s16(u16(u64(sum.pred) + u64(d)));
            o[1] = s16(u16(u64(sum.pred) - u64(d)));
            if (stats && (wide(sum.pred) || wide(diff.pred))) stats->clipped++;
        }
        done += f;
        if (stats) stats->blocks++, stats->frames += f;
        at += 17 + data_bytes(f);
    }
    return done;
}
