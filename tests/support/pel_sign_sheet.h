// Test-side writer of the cartridge's sign sheets: a frame table of 16 offsets, then per frame
// a 12-byte head, the tile-data offset (from the frame's offset + 16), the tile words, the
// signed piece count minus 1, 6-byte pieces and the frame's tiles; zeros to the sheet's size.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t PEL_SIGN_SHEET_BYTES = 20074;

struct pel_sign_piece {
    int8_t dx;
    int16_t dy;
    uint8_t size; // bits 3-2 width - 1, bits 1-0 height - 1 (in tiles)
    uint8_t tile_step;
};
struct pel_sign_frame {
    std::vector<pel_sign_piece> pieces;
    std::vector<uint8_t> tiles; // an even number of bytes
    bool none = false;          // a negative piece count
};

// The kit's frame f of sheet s: three 2 x 2 pieces and their 12 tiles, dots never 0.
pel_sign_frame pel_sign_frame_of(int sheet, int f);
// The sheet of these 16 frames, size bytes long (frames that do not fit are cut off).
std::vector<uint8_t> pel_sign_sheet(const pel_sign_frame frames[16],
                                    uint32_t size = PEL_SIGN_SHEET_BYTES);
// The sheet of the kit's frames of sheet s.
std::vector<uint8_t> pel_sign_sheet_of(int sheet, uint32_t size = PEL_SIGN_SHEET_BYTES);
// Where frame f of a sheet made by pel_sign_sheet starts.
uint32_t pel_sign_frame_at(const std::vector<uint8_t> &sheet, int f);
