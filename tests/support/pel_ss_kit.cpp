// Test-side kit of the older console's special stage (see the header).
#include "tests/support/pel_ss_kit.h"

#include "tests/support/pel_rnc_pack.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Where each packed block goes and the room before the next piece of data.
struct fixed_block {
    uint32_t at, size, room;
};
const fixed_block FIXED[] = {
    {0x145232, 0x7C00, 0x3F28}, {0x14915A, 0x2000, 0x11C2}, {0x14A31C, 0x7C00, 0x3922},
    {0x14DC3E, 0x2000, 0x14AE}, {0x14F0EC, 0x0400, 0x01C0}, {0x14F2AC, 0x17E0, 0x0E42},
    {0x1500EE, 0x1000, 0x0ADE}, {0x150BCC, 0x0200, 0x02F6}, {0x150EC2, 0x0200, 0x02BE},
    {0x151180, 0x0800, 0x1000},
};
constexpr uint32_t LISTS = 0x300000;    // course list of g at + 0x2000 g, objects at + 0x1000
constexpr uint32_t PALETTES = 0x330000; // three lines of g at + 0x60 g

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
        const uint32_t pattern = mix(seed * 977 + tile * 13) % 8;
        b[i] = uint8_t(mix(seed * 31 + pattern * 64 + i % 32));
    }
    return b;
}

void put_block(pel_cart_bytes *img, uint32_t at, const pel_ss_kit_bytes &data, uint32_t room) {
    const rnc_bytes packed = rnc_block(1, data);
    if (packed.size() > room) {
        std::fprintf(stderr, "pel_ss_kit: block $%06X packs to %zu bytes, room %u\n", at,
                     packed.size(), room);
        std::abort();
    }
    pel_cart_put(img, at, packed);
}

} // namespace

pel_ss_kit_stage pel_ss_kit_stage_of(int g) {
    pel_ss_kit_stage s;
    s.art_set = uint16_t(g & 1 ? 0x0100 + g : 0);
    s.speed = uint16_t(0x0100 + 0x11 * g);
    s.course = LISTS + 0x2000u * uint32_t(g);
    s.objects = s.course + 0x1000;
    for (int l = 0; l < 3; l++) s.pal[l] = PALETTES + 0x60u * uint32_t(g) + 32u * uint32_t(l);
    return s;
}

pel_ss_kit_bytes pel_ss_kit_block(uint32_t at) {
    for (const fixed_block &f : FIXED)
        if (f.at == at) return tiles(at, f.size);
    return {};
}

pel_ss_kit_bytes pel_ss_kit_course(int g) {
    pel_ss_kit_bytes b(0x180);
    for (uint32_t i = 0; i < b.size(); i++) b[i] = uint8_t(mix(uint32_t(g) * 7 + i) & 0x3F);
    return b;
}

pel_ss_kit_bytes pel_ss_kit_objects(int g) {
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
    return uint16_t((k * 5 + 3) % 16);
}

void pel_ss_kit_write(pel_cart_bytes *img) {
    for (const fixed_block &f : FIXED) put_block(img, f.at, tiles(f.at, f.size), f.room);
    for (int g = 0; g < 14; g++) {
        const pel_ss_kit_stage s = pel_ss_kit_stage_of(g);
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
    for (uint32_t i = 0; i < 16; i++) pel_cart_put16(img, 0x0250C2 + 2 * i, (0x111 * i) & 0x0EEE);
    for (int k = 0; k < 46; k++)
        pel_cart_put16(img, PEL_SS_KIT_WIDTHS + 2u * uint32_t(k), pel_ss_kit_width(k));
    for (uint32_t i = 0; i < 224; i++) pel_cart_put16(img, PEL_SS_KIT_STEPS + 2 * i, i * 3 + 1);
    // Pause sign, six tiles, the tiles under the pause sign, the animated piece, digits.
    for (uint32_t i = 0; i < 0x2200; i++) pel_cart_put8(img, 0x141BD8 + i, mix(i + 0x5000) & 0xFF);
    for (uint32_t i = 0; i < 16 * 128; i++) pel_cart_put8(img, 0x14401E + i, mix(i + 0x9000));
    for (uint32_t i = 0; i < 11 * 64; i++)
        pel_cart_put8(img, PEL_SS_KIT_DIGITS + i, uint8_t(0x10 * (i / 64) + (i % 16)));
}

pel_cart_bytes pel_ss_kit_image(void) {
    pel_cart_bytes img = pel_cart_image(0);
    pel_ss_kit_write(&img);
    return img;
}
