// TrueMotion 1 movie video: decodes the 24-bit horizontal-prediction frames into luma and chroma
// planes and renders them into 32-bit dots.
#pragma once

#include "host/types.h"

// Results of tm1_decode.
enum {
    TM1_OK = 1,               // frame decoded
    TM1_TRUNCATED = 2,        // decoded, but the chunk ended inside the index stream (zeros read)
    TM1_NOTHING = 0,          // nothing to draw: compression type 0 or a header size of 0
    TM1_ERR_EMPTY = -1,       // empty chunk, or first byte below 16
    TM1_ERR_SHORT = -2,       // chunk shorter than its header
    TM1_ERR_HEADER_TYPE = -3, // header type above 3
    TM1_ERR_COMPRESSION = -5, // compression type above 16 or not valid for the header type
    TM1_ERR_TABLES = -6,      // delta set above 3, or vector table not 1..3
    TM1_ERR_FIRST_SIZE = -11, // first frame: a side outside 1..2048, or width not a multiple of 4
    TM1_ERR_ALLOC = -12,      // the planes cannot be allocated
    TM1_ERR_SIZE = -13,       // size differs from the first frame's, or height not a block multiple
    TM1_ERR_SPRITE = -20,     // sprite frame
    TM1_ERR_INTERPOLATED = -21, // interpolated key frame with 4-pixel-wide blocks
    TM1_ERR_NOT_24BIT = -22,    // not a 24-bit horizontal compression type
};

// The last frame header seen by tm1_decode (returned by tm1_info).
struct tm1_frame_info {
    int compression; // compression type 0..16 (the header's first byte)
    int header_type; // 0..3
    int version;
    int flags;
    int key_frame;   // 0/1
    int inter_frame; // 0/1: change bits precede the index stream
    int width, height;
    int delta_set;
    int vector_table;
    int header_size;
    int block_mask; // block height - 1
    int narrow;     // 1 for blocks 2 pixels wide
};

struct tm1_decoder;

// A zeroed decoder with no tables built yet; null when out of memory.
tm1_decoder *tm1_create(void);
// Frees the planes and the decoder; null is ignored.
void tm1_destroy(tm1_decoder *d);
// Decodes one video chunk of len bytes; returns one of the TM1_ codes above. A failed frame
// leaves the planes as they were.
int tm1_decode(tm1_decoder *d, const u8 *chunk, u32 len);
// The plane size fixed by the first decoded frame, else 0.
int tm1_width(const tm1_decoder *d);
int tm1_height(const tm1_decoder *d);
// Writes the decoded frame as 0xFFRRGGBB dots at out (row y at out + y * stride), the width
// and height each rounded down to a multiple of 8; nothing before the first frame or when
// either is below 8. Dots outside that area are not written.
void tm1_render(const tm1_decoder *d, u32 *out, int stride);
// The last frame header record, for diagnostics.
const tm1_frame_info *tm1_info(const tm1_decoder *d);
// Diagnostic over the rendered area: counts dots where luma plus the low or the high chroma
// half leaves 0..255 (lane_overflows) and dots whose packed sum is negative (negative_sums).
// Returns the rows examined.
int tm1_check_lanes(const tm1_decoder *d, u32 *lane_overflows, u32 *negative_sums);
