// Test-side kit of the older console's title menu (see pel_menu_kit.h).
#include "tests/support/pel_menu_kit.h"

#include "tests/support/pel_rnc_pack.h"
#include "tests/support/pel_sign_sheet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t COLOURS = 0x1F06E;
constexpr uint32_t SINE = 0x276E8;
constexpr uint32_t BOARD = 0x1F54A;
constexpr uint32_t BLOCK_AT[4] = {0x25DB5C, 0x262934, 0x15E3E6, 0x25AC44};
constexpr uint32_t BLOCK_BYTES[4] = {43424, 7168, 2432, 3136};
// Rooms limit the packed size, not the unpacked one: block 0 has to shrink from 43424 bytes to at
// most 19928 to end before block 1 begins.
constexpr uint32_t BLOCK_ROOM[4] = {0x262934 - 0x25DB5C, 0x10000, 0x15E6A8 - 0x15E3E6,
                                    0x25B152 - 0x25AC44};
constexpr uint32_t SHEET_AT[3] = {0x255A76, 0x2580EA, 0x25B152};
constexpr uint32_t SHEET_ROOM[3] = {0x2580EA - 0x255A76, 0x25AC44 - 0x2580EA, 0x25DB5C - 0x25B152};

// Stops the program when the packed block is too big, before anything is written, as it would
// otherwise run over the data behind it.
void rnc_at(pel_cart_bytes *img, uint32_t at, const std::vector<uint8_t> &bytes, uint32_t room) {
    const rnc_bytes block = rnc_block(1, bytes);
    if (block.size() > room) {
        std::fprintf(stderr, "pel_menu_kit: block at 0x%X takes %zu bytes of %u\n", at,
                     block.size(), room);
        std::abort();
    }
    pel_cart_put(img, at, block);
}

std::vector<uint8_t> patterns(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        const uint32_t t = uint32_t(i / 32) + seed;
        // The high nibble is never 0, and each 4-byte row of a tile is the same, which helps the
        // packing. Byte 33 with seed 11 has t = 12 and gives 0xD5.
        v[i] = uint8_t((t % 15 + 1) << 4 | ((t * 7 + (i & 3)) % 16));
    }
    return v;
}

} // namespace

const std::vector<std::vector<uint16_t>> pel_menu_kit_board = {
    {0x0500, 0x8100, 0x0100}, {0x0F00, 0x8104, 0x0120}, {0x8000}, {0x0A00, 0x8110, 0x0110}};

uint16_t pel_menu_kit_colour(int c) {
    // Each channel is an even value from 0 to 14: colour 10 is 4 | 2 << 4 | 6 << 8 = 0x624.
    return uint16_t((2 * (c % 8)) | (2 * ((c / 8) % 8)) << 4 | (2 * ((c * 5 + 1) % 8)) << 8);
}

uint16_t pel_menu_kit_entry(int plane, int i) {
    const uint32_t pri = ((i / 3 + plane) % 5 == 0) ? 0x8000u : 0u;
    // Priority sits in bit 15 and the palette line in bits 13 and 14. Tile numbers stay within 179
    // to 578, clear of the two flip bits. Plane 1, entry 0 is 0x2000 | 0xC4 = 0x20C4.
    return uint16_t(pri | uint32_t((i + plane) % 4) << 13 | (0xB3 + (i * 3 + 17 * plane) % 400));
}

void pel_menu_kit(pel_cart_bytes *img, const pel_menu_kit_opts &o) {
    for (int c = 0; c < 64; c++)
        pel_cart_put16(img, COLOURS + 2 * uint32_t(c),
                       o.colours16 && c < 16 ? o.colours16[c] : pel_menu_kit_colour(c));
    for (uint32_t i = 0; i < 1024; i++) {
        const long s = std::lround(std::sin(2 * M_PI * double(i) / 1024.0) * 32767.0);
        // One turn takes 1024 words. The mask keeps the two's complement form: entry 256 is 0x7FFF
        // and entry 768, -32767, is 0x8001.
        pel_cart_put16(img, SINE + 2 * i, uint32_t(s) & 0xFFFF);
    }
    uint32_t at = BOARD;
    if (o.board) {
        for (const std::vector<uint16_t> &e : pel_menu_kit_board)
            for (uint16_t w : e) {
                pel_cart_put16(img, at, w);
                at += 2;
            }
    }
    // Written even without a board, so the list is then empty but still ended.
    pel_cart_put16(img, at, 0xFFFF);
    for (int b = 0; b < 4; b++) {
        if (!o.blocks[b]) continue;
        std::vector<uint8_t> bytes;
        // Block 1 holds both planes' name tables, high byte first: 1792 entries of two bytes each,
        // plane 1 starting at byte 3584.
        if (b == 1) {
            bytes.resize(BLOCK_BYTES[1]);
            for (int plane = 0; plane < 2; plane++)
                for (int i = 0; i < 1792; i++) {
                    const uint16_t e = pel_menu_kit_entry(plane, i);
                    bytes[3584 * size_t(plane) + 2 * size_t(i)] = uint8_t(e >> 8);
                    bytes[3584 * size_t(plane) + 2 * size_t(i) + 1] = uint8_t(e);
                }
        } else {
            bytes = patterns(BLOCK_BYTES[b], uint32_t(b) * 11);
        }
        rnc_at(img, BLOCK_AT[b], bytes, BLOCK_ROOM[b]);
    }
    for (int s = 0; s < 3; s++) {
        // Size 0 leaves the sheet out even when one is given. A given sheet goes in at its own
        // length, whatever sheet_size says.
        if (!o.sheet_size[s]) continue;
        rnc_at(img, SHEET_AT[s], o.sheets[s] ? *o.sheets[s] : pel_sign_sheet_of(s, o.sheet_size[s]),
               SHEET_ROOM[s]);
    }
}

pel_cart_bytes pel_menu_kit_image(const pel_menu_kit_opts &o) {
    pel_cart_bytes img = pel_cart_image(0);
    pel_menu_kit(&img, o);
    return img;
}
