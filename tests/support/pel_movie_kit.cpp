// Test-side kit of the opening movie, the logo still and the intro animation.
#include "tests/support/pel_movie_kit.h"

#include "tests/support/pel_rnc_pack.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Streams may lie far from their table because each table entry holds the distance from the
// table's start.
constexpr uint32_t MOVIE_STREAMS = 0x2F0000; // where the movie's streams are laid out
constexpr uint32_t PICTURE = 0x7000;
constexpr uint32_t INTRO_PICTURE = 0x2800;
constexpr int LOGO_W = 176, LOGO_H = 224;

// The kit's layout must not overlap the next data: a broken kit stops the test program.
void fits(uint32_t end, uint32_t limit, const char *what) {
    if (end <= limit) return;
    std::fprintf(stderr, "movie kit: the %s runs to 0x%X, past 0x%X\n", what, end, limit);
    std::abort();
}

// Packed pictures are kept: a test binary packs each one once.
const rnc_bytes &movie_stream(int n) {
    // Sized in full at the start and never grown, so returned references stay valid. n must be
    // below PEL_MOVIE_KIT_PICTURES; nothing checks it.
    static std::vector<rnc_bytes> k_streams(PEL_MOVIE_KIT_PICTURES);
    rnc_bytes &s = k_streams[size_t(n)];
    if (s.empty()) s = rnc2_stream(pel_movie_kit_picture(n));
    return s;
}

const rnc_bytes &intro_stream(int seq, int n) {
    static std::vector<rnc_bytes> k_streams[2];
    std::vector<rnc_bytes> &v = k_streams[seq];
    // Grows on demand, which can move the entries: a reference from an earlier call may dangle
    // once a higher n of the same sequence is asked for. Use it before the next call or copy it.
    if (v.size() <= size_t(n)) v.resize(size_t(n) + 1);
    if (v[size_t(n)].empty()) v[size_t(n)] = rnc2_stream(pel_intro_kit_picture(seq, n));
    return v[size_t(n)];
}

} // namespace

const int pel_movie_kit_wait_pair = 3;

int pel_movie_kit_bit(int picture, int plane, int x, int y) {
    // A checker of its own cell size per plane, moved by the picture, with a diagonal band that
    // gives each plane of each picture its own edges.
    const int cell = 8 << (plane & 1);
    // Cells are 8 or 16 dots wide, and their heights for planes 0 to 3 are 8, 20, 16 and 28, so no
    // two planes share a grid.
    const int checker = (((x + 5 * picture) / cell) ^ ((y + 3 * plane) / (cell + 4 * plane))) & 1;
    const int band = ((x + y + 11 * picture + 29 * plane) / 24) % 5 == 0;
    // The band flips the checker where it crosses it. It is 24 dots wide along x + y and returns
    // every 120.
    return checker ^ band;
}

std::vector<uint8_t> pel_movie_kit_picture(int picture) {
    std::vector<uint8_t> out(PICTURE);
    for (int y = 0; y < 224; y++) {
        for (int x = 0; x < 256; x++) {
            int nibble = 0;
            for (int q = 0; q < 4; q++) nibble |= pel_movie_kit_bit(picture, q, x, y) << q;
            // Tiles run down the columns, 28 a column, with 32 bytes a tile and 4 a row. Dot (9,
            // 10) is in tile 29, at byte 928 + 8 = 936, low nibble.
            const uint32_t at =
                uint32_t((x / 8) * 28 + y / 8) * 32 + uint32_t(y % 8) * 4 + uint32_t(x % 8) / 2;
            out[at] = uint8_t(out[at] | (x & 1 ? nibble : nibble << 4));
        }
    }
    return out;
}

std::vector<uint16_t> pel_movie_kit_timeline(void) {
    std::vector<uint16_t> w;
    for (int j = 0; j < 200; j++) {
        // The mark is 0xFFD0. Colours are masked to 0x0EEE, so none can be taken for it. It adds
        // one word: pair 2 starts at word 4, but pair 3 starts at word 7.
        if (j == pel_movie_kit_wait_pair) w.push_back(uint16_t(0x10000 - 0x30));
        w.push_back(uint16_t((j * 0x246) & 0x0EEE));          // background
        w.push_back(uint16_t((0x0EEE - j * 0x122) & 0x0EEE)); // foreground
    }
    return w;
}

std::vector<uint8_t> pel_movie_kit_stream(int picture) {
    return movie_stream(picture);
}

// Lays the streams end to end and enters each one in the table. pictures may not exceed
// PEL_MOVIE_KIT_PICTURES, the number of streams kept.
void pel_movie_kit_movie(pel_cart_bytes *img, int pictures) {
    uint32_t at = MOVIE_STREAMS;
    for (int n = 0; n < pictures; n++) {
        const rnc_bytes &s = movie_stream(n);
        pel_cart_put32(img, PEL_MOVIE_KIT_TABLE + 4 * uint32_t(n), at - PEL_MOVIE_KIT_TABLE);
        pel_cart_put(img, at, s);
        // Rounds an odd length up, so that every stream starts at an even offset: 5 bytes take 6,
        // and 6 stay 6.
        at += uint32_t(s.size() + 1) & ~1u;
    }
    fits(at, PEL_CART_BYTES, "movie pictures");
    const std::vector<uint16_t> t = pel_movie_kit_timeline();
    for (size_t i = 0; i < t.size(); i++)
        pel_cart_put16(img, PEL_MOVIE_KIT_TIMELINE + 2 * uint32_t(i), t[i]);
    // The mask clears each nibble's lowest bit, so neighbours pair up: entries 2 and 3 are both
    // 0x222.
    for (uint32_t i = 0; i < 16; i++)
        pel_cart_put16(img, PEL_MOVIE_KIT_PAL + 2 * i, (i * 0x111) & 0x0EEE);
}

uint8_t pel_movie_kit_logo_value(int x, int y) {
    // The remainder keeps values at 105 or below. Dot (10, 20) gives 3 + 140 + 2 = 145, hence 39.
    return uint8_t((x / 3 + y * 7 + (x * y) / 97) % 106);
}

uint16_t pel_movie_kit_logo_colour(int i) {
    return uint16_t((i * 0x2A6 + 0x22) & 0x0EEE);
}

uint16_t pel_movie_kit_logo_pal2(int i) {
    return uint16_t((0x0EEE - i * 0x0A2) & 0x0EEE);
}

void pel_movie_kit_logo(pel_cart_bytes *img) {
    rnc_bytes raw;
    for (int y = 0; y < LOGO_H; y++)
        for (int x = 0; x < LOGO_W; x++) raw.push_back(pel_movie_kit_logo_value(x, y));
    // The 48 colours follow the dots inside the same packed block, high byte first: 39424 + 96 =
    // 39520 bytes before packing.
    for (int i = 0; i < 48; i++) {
        raw.push_back(uint8_t(pel_movie_kit_logo_colour(i) >> 8));
        raw.push_back(uint8_t(pel_movie_kit_logo_colour(i)));
    }
    const rnc_bytes block = rnc_block(1, raw);
    // Checked before the write. The room is 34472 bytes, less than the unpacked size, so the
    // pattern has to stay compressible.
    fits(PEL_MOVIE_KIT_LOGO + uint32_t(block.size()), PEL_INTRO_KIT_TABLE_1, "logo block");
    pel_cart_put(img, PEL_MOVIE_KIT_LOGO, block);
    for (uint32_t i = 0; i < 16; i++)
        pel_cart_put16(img, PEL_MOVIE_KIT_LOGO_PAL2 + 2 * i, pel_movie_kit_logo_pal2(int(i)));
}

std::vector<uint8_t> pel_intro_kit_picture(int seq, int n) {
    std::vector<uint8_t> out(INTRO_PICTURE);
    for (uint32_t i = 0; i < INTRO_PICTURE; i++)
        out[i] = uint8_t((i / 32) * 3 + uint32_t(n) * 17 + uint32_t(seq) * 101 + (i % 7));
    return out;
}

std::vector<uint8_t> pel_intro_kit_vram(int seq, int n) {
    const std::vector<uint8_t> p = pel_intro_kit_picture(seq, n);
    std::vector<uint8_t> v(INTRO_PICTURE);
    for (uint32_t j = 0; j < INTRO_PICTURE / 2; j++) {
        // Even words come from the first half of the picture and odd words from the second. Word 3
        // is read at 0x1400 + 2, the second half's word 1.
        const uint32_t from = (j & 1 ? INTRO_PICTURE / 2 : 0) + (j / 2) * 2;
        v[2 * j] = p[from];
        v[2 * j + 1] = p[from + 1];
    }
    return v;
}

uint16_t pel_intro_kit_colour(int seq, int i) {
    return uint16_t((i * 0x0C4 + seq * 0x0606 + 0x0202) & 0x0EEE);
}

void pel_intro_kit(pel_cart_bytes *img, int count1, int count2) {
    const uint32_t tables[2] = {PEL_INTRO_KIT_TABLE_1, PEL_INTRO_KIT_TABLE_2};
    const uint32_t ends[2] = {PEL_INTRO_KIT_TABLE_2, 0x262FF4}; // the second: the fade tables
    const int counts[2] = {count1, count2};
    for (int s = 0; s < 2; s++) {
        // The first entry is also the table's length in bytes: the streams follow the table.
        uint32_t at = tables[s] + 4 * uint32_t(counts[s]);
        for (int n = 0; n < counts[s]; n++) {
            const rnc_bytes &st = intro_stream(s, n);
            pel_cart_put32(img, tables[s] + 4 * uint32_t(n), at - tables[s]);
            pel_cart_put(img, at, st);
            at += uint32_t(st.size() + 1) & ~1u;
        }
        fits(at, ends[s], "intro table");
    }
    // Both palettes are written whatever the counts are.
    const uint32_t pals[2] = {PEL_INTRO_KIT_PAL_1, PEL_INTRO_KIT_PAL_2};
    for (int s = 0; s < 2; s++)
        for (uint32_t i = 0; i < 16; i++)
            pel_cart_put16(img, pals[s] + 2 * i, pel_intro_kit_colour(s, int(i)));
}
