/*
 * Writes synthetic act-map data into a cartridge image from formulas that a test can call again to
 * know what a reader should get back. The letter, font and gem blocks go in packed, while the hero
 * and medal frames are offset tables leading to piece lists, art and, for the hero, a command. One
 * function does this on a new image, another on an image the caller already has. Installing the
 * calls is a separate step: it fills a global table with the port's getters and touches no image.
 */
#include "tests/support/pel_map_kit.h"

#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"
#include "port/port.h"
#include "tests/support/pel_rnc_pack.h"

namespace {

constexpr uint32_t HERO_TABLE = 0x100000;
constexpr uint32_t HERO_P = 0x2000; // the frame's pieces, relative to the table
constexpr int16_t HERO_CMD = 0x100; // commands relative to the pieces
constexpr uint32_t MEDAL_TABLE = 0x3E5D8;
constexpr uint32_t MEDAL_M = 0x100; // every entry's frame, relative to the table
constexpr int16_t MEDAL_ART = 0x40; // the art relative to the frame

// Fills n bytes from the formula, packs them and stores the result at offset at. With n = 0
// nothing is written and the image keeps what it had there.
void put_block(pel_cart_bytes *img, uint32_t at, uint32_t n, uint8_t (*byte)(uint32_t)) {
    if (!n) return;
    rnc_bytes in(n);
    for (uint32_t i = 0; i < n; i++) in[i] = byte(i);
    pel_cart_put(img, at, rnc_block(1, in));
}

} // namespace

uint8_t pel_map_kit_letter(uint32_t i) {
    return uint8_t((i % 64) * 0x35 + 0x1F);
}
uint8_t pel_map_kit_font(uint32_t i) {
    return uint8_t((i % 32) * 0x4B + 0x21);
}
uint8_t pel_map_kit_gem(uint32_t i) {
    // Moves on one step every 288 bytes, so 4608 bytes make 16 distinct frames. The sum wraps in
    // the last one: byte 4323 is 0xFF + 3, stored as 0x02.
    return uint8_t((i / 288) * 0x11 + (i % 4));
}
uint16_t pel_map_kit_hero_word(uint32_t i) {
    return uint16_t(0x1234 + i * 0x0101);
}
uint16_t pel_map_kit_medal_word(uint32_t i) {
    return uint16_t(0x5A00 + i);
}
uint16_t pel_map_kit_gem_colour(int l, int i) {
    return uint16_t((0x200 * l + 0x22 * i) & 0xEEE);
}
uint16_t pel_map_kit_menu_colour(int i) {
    // The mask drops the carries, so the colours repeat after eight entries: entry 8 is 0x10F0 &
    // 0xEEE = 0x0E0, the same as entry 0.
    return uint16_t((0x0E0 + 0x202 * i) & 0xEEE);
}

void pel_map_kit_write(pel_cart_bytes *img, const pel_map_kit_opts &o) {
    put_block(img, 0x15DEBA, o.letters, pel_map_kit_letter);
    put_block(img, 0x15E3E6, o.font, pel_map_kit_font);
    put_block(img, 0x15E800, o.gems, pel_map_kit_gem);

    // The hero frame: 48 longs copied by one command (c = 2 * (128 - 48) = 160), then the end.
    const uint32_t n = 1;
    // The top byte holds the number of command words and the low 24 bits the offset of the pieces:
    // 0x01002000. The art is written 2 * n bytes after the commands, so n has to match their
    // length.
    pel_cart_put32(img, HERO_TABLE + PEL_MAP_KIT_HERO, n << 24 | HERO_P);
    const uint32_t p = HERO_TABLE + HERO_P;
    pel_cart_put16(img, p - 4, uint16_t(HERO_CMD));
    pel_cart_put16(img, p - 2, PEL_MAP_KIT_HERO_WORDS);
    const uint32_t cmd = p + uint32_t(HERO_CMD);
    pel_cart_put8(img, cmd, 2 * (128 - PEL_MAP_KIT_HERO_WORDS / 2));
    pel_cart_put8(img, cmd + 1, 0);
    for (uint32_t i = 0; i < PEL_MAP_KIT_HERO_WORDS; i++)
        pel_cart_put16(img, cmd + 2 * n + 2 * i, pel_map_kit_hero_word(i));
    // Its pieces: a 2 x 3-cell piece at (-8, -24) (turned +8), then 1 x 1 at (+16, +8).
    pel_cart_put16(img, p, 1);
    const uint8_t pieces[12] = {0xF8, 0x08, 0xFF, 0xE8, 0x06, 0x00,
                                0x10, 0xF0, 0x00, 0x08, 0x00, 0x06};
    for (int i = 0; i < 12; i++) pel_cart_put8(img, p + 2 + uint32_t(i), pieces[i]);

    // The medal frames.
    for (uint32_t k = 0; k < 16; k++) pel_cart_put32(img, MEDAL_TABLE + 4 * k, MEDAL_M);
    const uint32_t m = MEDAL_TABLE + MEDAL_M;
    pel_cart_put16(img, m - 4, uint16_t(MEDAL_ART));
    pel_cart_put16(img, m - 2, PEL_MAP_KIT_MEDAL_WORDS);
    for (uint32_t i = 0; i < PEL_MAP_KIT_MEDAL_WORDS; i++)
        pel_cart_put16(img, m + uint32_t(MEDAL_ART) + 2 * i, pel_map_kit_medal_word(i));
    pel_cart_put16(img, m, 1);
    const uint8_t medal[12] = {4, 4, 0, 2, 0, 0, 4, 4, 0, 2, 0, 1};
    for (int i = 0; i < 12; i++) pel_cart_put8(img, m + 2 + uint32_t(i), medal[i]);

    // Colours.
    const uint32_t gem_pal[4] = {0x25882, 0x25442, 0x25862, 0x25462};
    for (int l = 0; l < 4; l++)
        for (int i = 0; i < 16; i++)
            pel_cart_put16(img, gem_pal[l] + 2 * uint32_t(i), pel_map_kit_gem_colour(l, i));
    for (int i = 0; i < 16; i++)
        pel_cart_put16(img, 0x253A2 + 2 * uint32_t(i), pel_map_kit_menu_colour(i));
}

pel_cart_bytes pel_map_kit_image(const pel_map_kit_opts &o) {
    pel_cart_bytes img = pel_cart_image(0);
    pel_map_kit_write(&img, o);
    return img;
}

void pel_map_kit_install_calls(void) {
    pel_up_call_table &t = g_pel_up_calls;
    t.pel_up_rpmap_now = rpmap_now;
    // Hands out the address of the live state, so later changes to g_rp show through the pointer,
    // which is read-only.
    t.pel_up_rp_run = [] { return static_cast<const rp_state *>(&g_rp); };
    t.pel_up_rpmap_scroll_zone = rpmap_scroll_zone;
    t.pel_up_rpmap_zone_in_sight = rpmap_zone_in_sight;
    t.pel_up_rpmap_zone_last = rpmap_zone_last;
    t.pel_up_rpmap_challenge_mark = rpmap_challenge_mark;
    t.pel_up_rp_zone_emerald = rp_zone_emerald;
    t.pel_up_rp_percent = rp_percent;
    t.pel_up_rpmap_choice = [](int i, s32 *x) -> const char * {
        // Outside the range the result is null and *x keeps its old value.
        if (i < 0 || i >= RPMAP_CHOICES) return nullptr;
        *x = rpmap_choice_x[i];
        return rpmap_choice[i];
    };
}
