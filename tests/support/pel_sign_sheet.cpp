// Test-side writer of the cartridge's sign sheets (see pel_sign_sheet.h).
#include "tests/support/pel_sign_sheet.h"

#include <cstddef>

namespace {

// Builds sign sheets in memory: pel_sign_sheet lays 16 frames one after another behind a table of
// their offsets, and pel_sign_frame_at reads that table back. Numbers are stored high byte first.
// Writes past the sheet's end are dropped while the position keeps advancing, so a small sheet
// cuts frames off but the offsets stay as if they fitted.
void put16(std::vector<uint8_t> &v, uint32_t at, uint32_t x) {
    if (at + 1 < v.size()) {
        v[at] = uint8_t(x >> 8);
        v[at + 1] = uint8_t(x);
    }
}
void put32(std::vector<uint8_t> &v, uint32_t at, uint32_t x) {
    put16(v, at, x >> 16);
    put16(v, at + 2, x);
}

} // namespace

pel_sign_frame pel_sign_frame_of(int sheet, int f) {
    pel_sign_frame fr;
    // Each 2 x 2 piece uses four tiles, so steps 0, 4, 4 reach tiles 0, 4 and 8 of the 12.
    fr.pieces = {{-16, -16, 0x05, 0}, {16, 0, 0x05, 4}, {-16, 16, 0x05, 4}};
    fr.tiles.resize(12 * 32);
    for (std::size_t i = 0; i < fr.tiles.size(); i++) {
        const uint32_t t = uint32_t(i / 32) + uint32_t(3 * sheet + f);
        // Both dots are 1 to 15. Sheet 1, frame 2, tile 0 has t = 5 and gives 0x67.
        fr.tiles[i] = uint8_t((t % 15 + 1) << 4 | ((t + sheet) % 15 + 1));
    }
    return fr;
}

std::vector<uint8_t> pel_sign_sheet(const pel_sign_frame frames[16], uint32_t size) {
    std::vector<uint8_t> v(size, 0);
    uint32_t at = 16 + 16 * 4;
    for (int f = 0; f < 16; f++) {
        const pel_sign_frame &fr = frames[f];
        put32(v, 16 + 4 * uint32_t(f), at);
        const uint32_t pieces = uint32_t(fr.pieces.size());
        // Counted from at + 16: the count word and the pieces lie between. Three pieces give 20.
        put16(v, at + 12, 2 + 6 * pieces);
        put16(v, at + 14, uint32_t(fr.tiles.size() / 2));
        // A frame marked none still has its pieces and tiles written after the negative count.
        put16(v, at + 16, fr.none ? 0xFFFFu : uint32_t(pieces - 1) & 0xFFFF);
        uint32_t p = at + 18;
        for (const pel_sign_piece &pc : fr.pieces) {
            if (p + 6 <= v.size()) {
                v[p] = uint8_t(pc.dx);
                v[p + 1] = uint8_t(-pc.dx);
                put16(v, p + 2, uint16_t(pc.dy));
                v[p + 4] = pc.size;
                v[p + 5] = pc.tile_step;
            }
            p += 6;
        }
        for (uint8_t b : fr.tiles) {
            if (p < v.size()) v[p] = b;
            p++;
        }
        // Keeps the next frame at an even address.
        at = p + (p & 1);
    }
    return v;
}

std::vector<uint8_t> pel_sign_sheet_of(int sheet, uint32_t size) {
    pel_sign_frame frames[16];
    for (int f = 0; f < 16; f++) frames[f] = pel_sign_frame_of(sheet, f);
    return pel_sign_sheet(frames, size);
}

uint32_t pel_sign_frame_at(const std::vector<uint8_t> &sheet, int f) {
    const uint32_t at = 16 + 4 * uint32_t(f);
    return uint32_t(sheet[at]) << 24 | uint32_t(sheet[at + 1]) << 16 |
           uint32_t(sheet[at + 2]) << 8 | sheet[at + 3];
}
