// The input layout of the special stage's fuzz target, shared with the tests that write its
// seeds: a stage byte, 64 pad bytes, then blocks laid over the work RAM in this order, each as
// far as the input lasts.
#pragma once

#include "host/types.h"

#include <cstring>

constexpr u32 PEL_SS_FUZZ_FRAMES = 64;

struct pel_ss_fuzz_block {
    u32 at, size; // RAM offset and length
};
// The logic's state cells, the cursors and the camera, the animation pointer and the sound
// requests, the sign and goal pictures' blocks, then the course and the object lists.
constexpr pel_ss_fuzz_block PEL_SS_FUZZ_BLOCKS[] = {
    {0xA13E, 0xF2},  {0x94EE, 0x20}, {0x0A26, 0x04},  {0x0AC4, 0x04},
    {0xA230, 0x100}, {0xC012, 0x60}, {0x3EC8, 0xBFE}, {0x4AC6, 0x23B8},
};

// Lays an input over the RAM image and the pad bytes.
inline void pel_ss_fuzz_lay(const u8 *data, size_t size, u8 *ram, u8 *pads) {
    size_t at = 1;
    for (u32 f = 0; f < PEL_SS_FUZZ_FRAMES && at < size; f++) pads[f] = data[at++];
    for (const pel_ss_fuzz_block &b : PEL_SS_FUZZ_BLOCKS) {
        if (at >= size) return;
        const size_t n = size - at < b.size ? size - at : b.size;
        std::memcpy(ram + b.at, data + at, n);
        at += n;
    }
}

// The input that lays the RAM image as it is, with the stage byte and the pad bytes.
inline size_t pel_ss_fuzz_input(u8 stage, const u8 *pads, const u8 *ram, u8 *out) {
    size_t at = 0;
    out[at++] = stage;
    for (u32 f = 0; f < PEL_SS_FUZZ_FRAMES; f++) out[at++] = pads[f];
    for (const pel_ss_fuzz_block &b : PEL_SS_FUZZ_BLOCKS) {
        std::memcpy(out + at, ram + b.at, b.size);
        at += b.size;
    }
    return at;
}

// The largest input pel_ss_fuzz_input makes.
constexpr size_t PEL_SS_FUZZ_INPUT_MAX =
    1 + PEL_SS_FUZZ_FRAMES + 0xF2 + 0x20 + 4 + 4 + 0x100 + 0x60 + 0xBFE + 0x23B8;
