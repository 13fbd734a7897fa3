// Test-side kit of the older console's special stage (see the header).
#include "tests/support/pel_ss_kit.h"

#include "tests/support/pel_rnc_pack.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Where each packed block goes and the room before the next piece of data.
struct fixed_block {
    // at is the cartridge address, size the unpacked length and room the most the packed block may
    // take, header included.
    uint32_t at, size, room;
};
// Each entry but the last fills the gap to the next one: 0x145232 + 0x3F28 = 0x14915A. Moving a
// block means changing the room before it too.
const fixed_block FIXED[] = {
    {0x145232, 0x7C00, 0x3F28}, {0x14915A, 0x2000, 0x11C2}, {0x14A31C, 0x7C00, 0x3922},
    {0x14DC3E, 0x2000, 0x14AE}, {0x14F0EC, 0x0400, 0x01C0}, {0x14F2AC, 0x17E0, 0x0E42},
    {0x1500EE, 0x1000, 0x0ADE}, {0x150BCC, 0x0200, 0x02F6}, {0x150EC2, 0x0200, 0x02BE},
    {0x151180, 0x0800, 0x1000},
};
constexpr uint32_t LISTS = 0x300000;    // course list of g at + 0x2000 g, objects at + 0x1000
constexpr uint32_t PALETTES = 0x330000; // three lines of g at + 0x60 g

// The same input gives the same output, so tests can compute the expected data again instead of
// storing it.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Tile-like data that packs well: each 32-byte tile one of eight patterns of the seed.
pel_ss_kit_bytes tiles(uint32_t seed, uint32_t size) {
    pel_ss_kit_bytes b(size);
    for (uint32_t i = 0; i < size; i++) {
        const uint32_t tile = i / 32;
        // Bytes depend only on the seed, the pattern and the place in the tile, so tiles with the
        // same pattern are equal and the packer finds long matches.
        const uint32_t pattern = mix(seed * 977 + tile * 13) % 8;
        b[i] = uint8_t(mix(seed * 31 + pattern * 64 + i % 32));
    }
    return b;
}

// Declared early because pel_ss_kit_write calls it before its definition.
void write_sprites(pel_cart_bytes *img);

void put_block(pel_cart_bytes *img, uint32_t at, const pel_ss_kit_bytes &data, uint32_t room) {
    const rnc_bytes packed = rnc_block(1, data);
    // Stops the test program rather than write over the data that follows.
    if (packed.size() > room) {
        std::fprintf(stderr, "pel_ss_kit: block $%06X packs to %zu bytes, room %u\n", at,
                     packed.size(), room);
        std::abort();
    }
    pel_cart_put(img, at, packed);
}

} // namespace

// Computes stage g's record without reading the image; the writers take their addresses from here,
// so pointers and data agree. Stage 3 has its course at 0x306000, its objects at 0x307000 and its
// second palette line at 0x330140.
pel_ss_kit_stage pel_ss_kit_stage_of(int g) {
    pel_ss_kit_stage s;
    // Odd stages get a number of their own, such as 0x0103 for stage 3; even ones get 0.
    s.art_set = uint16_t(g & 1 ? 0x0100 + g : 0);
    s.speed = uint16_t(0x2000 + 0x11 * g); // top speed 2.0 and a little
    s.course = LISTS + 0x2000u * uint32_t(g);
    s.objects = s.course + 0x1000;
    for (int l = 0; l < 3; l++) s.pal[l] = PALETTES + 0x60u * uint32_t(g) + 32u * uint32_t(l);
    return s;
}

// Makes the unpacked data again from the address, which is also the seed. An address not in the
// table gives an empty result.
pel_ss_kit_bytes pel_ss_kit_block(uint32_t at) {
    for (const fixed_block &f : FIXED)
        if (f.at == at) return tiles(at, f.size);
    return {};
}

// Two zero bytes and then the points. Stage 0 runs from 0x0700 down to -0x0240 in steps of 32,
// which is 75 points; each later stage has one more.
pel_ss_kit_bytes pel_ss_kit_course(int g) {
    pel_ss_kit_bytes b = {0x00, 0x00};
    const pel_ss_kit_bytes points = pel_ss_kit_straight(int16_t(0x0700 + 0x20 * g), -0x0240, 0, 0);
    b.insert(b.end(), points.begin(), points.end());
    return b;
}

void pel_ss_kit_put4(pel_ss_kit_bytes *list, int16_t a, int16_t b, int16_t c, uint16_t d) {
    const uint16_t w[4] = {uint16_t(a), uint16_t(b), uint16_t(c), d};
    for (uint16_t v : w) {
        list->push_back(uint8_t(v >> 8));
        list->push_back(uint8_t(v));
    }
}

// One point every 32 from far down to near, near included when the distance divides evenly; far
// below near gives no points. The last word alternates, starting with 0x0100.
pel_ss_kit_bytes pel_ss_kit_straight(int16_t far, int16_t near, int16_t edge, int16_t height) {
    pel_ss_kit_bytes b;
    int i = 0;
    for (int z = far; z >= near; z -= 32, i++)
        pel_ss_kit_put4(&b, int16_t(z), edge, height, i & 1 ? 0x0000 : 0x0100);
    return b;
}

// The two head bytes are added here, so course must come without them. Each list must pack into
// 0x1000 bytes, or put_block aborts.
void pel_ss_kit_put_lists(pel_cart_bytes *img, int g, const pel_ss_kit_bytes &course,
                          const pel_ss_kit_bytes &objects) {
    const pel_ss_kit_stage s = pel_ss_kit_stage_of(g);
    pel_ss_kit_bytes headed = {0x00, 0x00};
    headed.insert(headed.end(), course.begin(), course.end());
    put_block(img, s.course, headed, 0x1000);
    put_block(img, s.objects, objects, 0x1000);
}

pel_ss_kit_bytes pel_ss_kit_objects(int g) {
    // Stages 2 and 9 have no object of kind 7: there the tenth object keeps kind 4 and z 0x280
    // like the others in the row.
    const bool goal = g != 2 && g != 9;
    pel_ss_kit_bytes b;
    for (int k = 0; k < 12; k++) {
        const uint16_t z = uint16_t(0x40 * (k + 1));
        uint16_t kind = uint16_t(1 + k % 6);
        if (goal && k == 9) kind = 7;
        const uint16_t w[4] = {uint16_t(k == 9 && goal ? PEL_SS_KIT_GOAL_Z : z), uint16_t(k * 3),
                               uint16_t(g), kind};
        for (uint16_t v : w) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        }
    }
    return b;
}

uint16_t pel_ss_kit_width(int k) {
    if (k == 20) return 17; // wider than the half map: runs into the next row
    // Gives 0 to 15, zero included: k = 0 gives 3, k = 1 gives 8 and k = 9 gives 0.
    return uint16_t((k * 5 + 3) % 16);
}

void pel_ss_kit_write(pel_cart_bytes *img) {
    for (const fixed_block &f : FIXED) put_block(img, f.at, tiles(f.at, f.size), f.room);
    for (int g = 0; g < 14; g++) {
        const pel_ss_kit_stage s = pel_ss_kit_stage_of(g);
        // A record is 24 bytes: two words, two list addresses and three palette addresses.
        const uint32_t r = PEL_SS_KIT_RECORDS + 24u * uint32_t(g);
        pel_cart_put16(img, r, s.art_set);
        pel_cart_put16(img, r + 2, s.speed);
        pel_cart_put32(img, r + 4, s.course);
        pel_cart_put32(img, r + 8, s.objects);
        for (int l = 0; l < 3; l++) pel_cart_put32(img, r + 12 + 4u * uint32_t(l), s.pal[l]);
        put_block(img, s.course, pel_ss_kit_course(g), 0x1000);
        put_block(img, s.objects, pel_ss_kit_objects(g), 0x1000);
        for (int l = 0; l < 3; l++)
            for (uint32_t i = 0; i < 16; i++)
                pel_cart_put16(img, s.pal[l] + 2 * i, mix(uint32_t(g * 64 + l * 16) + i) & 0x0EEE);
    }
    // The mask clears the low bit of each digit, so neighbours pair up: entries 2 and 3 are both
    // 0x0222.
    for (uint32_t i = 0; i < 16; i++) pel_cart_put16(img, 0x0250C2 + 2 * i, (0x111 * i) & 0x0EEE);
    for (int k = 0; k < 46; k++)
        pel_cart_put16(img, PEL_SS_KIT_WIDTHS + 2u * uint32_t(k), pel_ss_kit_width(k));
    for (uint32_t i = 0; i < 224; i++) pel_cart_put16(img, PEL_SS_KIT_STEPS + 2 * i, i * 3 + 1);
    // Pause sign, six tiles, the tiles under the pause sign, the animated piece, digits.
    for (uint32_t i = 0; i < 0x2200; i++) pel_cart_put8(img, 0x141BD8 + i, mix(i + 0x5000) & 0xFF);
    for (uint32_t i = 0; i < 16 * 128; i++) pel_cart_put8(img, 0x14401E + i, mix(i + 0x9000));
    // The high digit tells which of the 11 glyphs a byte belongs to, the low one its place modulo
    // 16: byte 18 of glyph 3 is 0x32.
    for (uint32_t i = 0; i < 11 * 64; i++)
        pel_cart_put8(img, PEL_SS_KIT_DIGITS + i, uint8_t(0x10 * (i / 64) + (i % 16)));
    write_sprites(img);
}

namespace {

// One sprite frame: pieces of {x step, mirrored x step, y step, size, tile step}.
struct kit_piece {
    int8_t dx, dxf;
    int16_t dy;
    uint8_t size, tile;
};
// Writes the count less 1 and then 6 bytes a piece, so n must be at least 1; 0 would store 0xFFFF.
void put_frame(pel_cart_bytes *img, uint32_t at, const kit_piece *p, int n) {
    pel_cart_put16(img, at, uint16_t(n - 1));
    for (int i = 0; i < n; i++) {
        const uint32_t a = at + 2 + 6u * uint32_t(i);
        pel_cart_put8(img, a, uint8_t(p[i].dx));
        pel_cart_put8(img, a + 1, uint8_t(p[i].dxf));
        pel_cart_put16(img, a + 2, uint16_t(p[i].dy));
        pel_cart_put8(img, a + 4, p[i].size);
        pel_cart_put8(img, a + 5, p[i].tile);
    }
}

void write_sprites(pel_cart_bytes *img) {
    constexpr uint32_t FRAMES = 0x100000;
    // Offsets count from the table's start and must fit 24 bits, as the top byte of an entry holds
    // 0x02.
    constexpr uint32_t O = PEL_SS_KIT_PLAYER_MAP - FRAMES;
    // All 321 entries lead to the same frame.
    for (uint32_t f = 0; f <= 1280; f += 4) pel_cart_put32(img, FRAMES + f, 0x02000000u | O);
    const kit_piece player[2] = {{-16, 0, -32, 0x0F, 0}, {16, -16, 0, 0x0F, 16}};
    put_frame(img, PEL_SS_KIT_PLAYER_MAP, player, 2);
    // The art: 4 command bytes (64 rows copied, one row 40 times, the end), then 65 rows.
    pel_cart_put16(img, PEL_SS_KIT_PLAYER_MAP - 4, 0x0020);
    pel_cart_put16(img, PEL_SS_KIT_PLAYER_MAP - 2, PEL_SS_KIT_ART_WORDS);
    // The word four bytes before the map holds this same distance, 0x20, so the two must change
    // together. The frame's 14 bytes end before it.
    const uint32_t cmd = PEL_SS_KIT_PLAYER_MAP + 0x20;
    pel_cart_put8(img, cmd, 64 << 1);
    pel_cart_put8(img, cmd + 1, 1 << 1);
    pel_cart_put8(img, cmd + 2, 0);
    for (uint32_t i = 0; i < 65 * 4; i++) pel_cart_put8(img, cmd + 4 + i, uint8_t(mix(i + 77)));
    for (uint32_t i = 0; i < 8; i++) pel_cart_put8(img, 0x2660F4 + i, uint8_t(0x11 * (i + 1)));
    // Rings: every size one piece; hazards: two.
    for (uint32_t k = 0; k <= 0x3C; k += 4)
        pel_cart_put32(img, 0x144F2E + k, PEL_SS_KIT_RING_MAP - 0x144F2E);
    const kit_piece ring[1] = {{-8, -8, -8, 0x05, 0}};
    put_frame(img, PEL_SS_KIT_RING_MAP, ring, 1);
    for (uint32_t j = 0; j <= 0x78; j += 4)
        pel_cart_put32(img, 0x145026 + j, PEL_SS_KIT_HAZARD_MAP - 0x145026);
    // The second piece starts at tile 4, after the four tiles of the first.
    const kit_piece hazard[2] = {{-12, -12, -12, 0x05, 0}, {16, 16, 0, 0x05, 4}};
    put_frame(img, PEL_SS_KIT_HAZARD_MAP, hazard, 2);
    // Four words in a row share a value, from 300 << 6 up to 427 << 6, which still fits 16 bits.
    for (uint32_t i = 0; i < 512; i++)
        pel_cart_put16(img, 0x0276E8 + 2 * i, uint16_t((300 + i / 4) << 6));
}

} // namespace

pel_cart_bytes pel_ss_kit_image(void) {
    pel_cart_bytes img = pel_cart_image(0);
    pel_ss_kit_write(&img);
    return img;
}
