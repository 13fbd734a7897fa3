// Test-side encoders of movie chunks: TrueMotion 1 frames (24-bit, horizontal prediction) made
// from seeded random index choices, and DK3 ADPCM blocks made from 16-bit stereo samples.
#pragma once

#include <vector>

#include "host/types.h"

struct tm1_enc_params {
    int width = 64, height = 48;
    int compression = 10; // 10, 12, 14 or 16 (block 4x4, 4x2, 2x4, 2x2)
    int delta_set = 0;    // 0..3
    int vector_table = 1; // 1..3
    int header_type = 2;  // 2 or 3
    int inter = 0;        // 1: an inter frame with change bits (flag 0x08)
    int extra_flags = 0;  // further flag bits (0x10 makes an inter frame a key frame again)
    u32 seed = 1;
    int escape_per_mille = 30; // share of vector ends that escape to the fat tables
    int keep_per_mille = 300;  // inter frames: share of 4-pixel groups kept by change bits
    // 1: every choice keeps luma in 64..191 and chroma within +-32, so no sum leaves its byte
    // (what a real encoder's output does); 0: any choice, values wrap freely.
    int in_range = 1;
};

// Encodes a sequence of frames; keeps its own model of the decoded planes so inter frames and
// range-keeping choices build on the previous frame. Frames of one encoder share a size.
class tm1_encoder {
  public:
    // One video chunk: the scrambled header, the change bits of an inter frame, the index
    // stream.
    std::vector<u8> frame(const tm1_enc_params &p);

  private:
    int w_ = 0, h_ = 0;
    std::vector<int> luma_;    // (h + 1) rows of w pixels; row 0 is the row above the picture
    std::vector<int> cb_, cr_; // (h / 2 + 1) rows of w / 2: chroma words' low and high halves
};

// The header alone (what the encoder writes before the change bits), with the given raw field
// values, for header tests: compression, delta set, vector table, width, height, version,
// header type and flags, in a header of header_size bytes (byte 0 included) that next_byte
// (the first byte after the header) will follow.
std::vector<u8> tm1_header(int compression, int delta_set, int vector_table, int width, int height,
                           int version, int header_type, int flags, int header_size = 21,
                           u8 next_byte = 0);

// One DK3 block of the given stereo frames (interleaved left/right): the 16-byte header, the
// nibbles, and one byte of padding, so the next block starts where the decoder expects it.
std::vector<u8> dk3_encode_block(const s16 *stereo, u32 frames);
// The data bytes of a block of that many frames (3 per 4 frames, and 1..3 for a remainder).
u32 dk3_block_data_bytes(u32 frames);
