// DK3 ADPCM movie sound: counts and decodes the stereo frames of an AVI audio chunk.
#pragma once

#include "host/types.h"

// The published IMA ADPCM step sizes, by step index 0..88.
extern const s32 dk3_step_sizes[89];

// Optional counters of dk3_decode_chunk.
struct dk3_stats {
    u32 blocks;  // blocks decoded
    u32 frames;  // stereo frames decoded
    u32 clipped; // frames whose sum or difference predictor left the 16-bit range
};

// The stereo frames held by the blocks of a chunk: sums the blocks' frame counts while a
// block's 16-byte header lies inside the chunk; a block claiming more than 0x100000 frames
// ends the count (it is not added).
u32 dk3_chunk_frames(const u8 *chunk, u32 len);

// Decodes the chunk's blocks into out as interleaved left/right signed 16-bit samples, at most
// capacity frames; stats may be null. Returns the frames written; 0 for a chunk under 16 bytes.
u32 dk3_decode_chunk(const u8 *chunk, u32 len, s16 *out, u32 capacity, dk3_stats *stats);
