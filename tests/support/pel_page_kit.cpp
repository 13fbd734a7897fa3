// Test-side kit of the title menu's added pages (see pel_page_kit.h).
#include "tests/support/pel_page_kit.h"

#include "tests/support/pel_rnc_pack.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The 4352 bytes of letters have to pack into 1324, the distance to the next block.
constexpr uint32_t LETTERS = 0x15DEBA, LETTERS_ROOM = 0x15E3E6 - 0x15DEBA;
constexpr uint32_t GEMS = 0x15E800;
constexpr uint32_t ICONS = 0x13C7D8, LIFE = 0x143BD8, TIMES = 0x143C78;
constexpr uint32_t MEDALS = 0x3E5D8;
constexpr uint32_t HERO = 0x100000;
constexpr uint32_t SHADOW_INDEX = 0x127650, SHADOW_UNITS = 0x1255B0, SHADOW_ART = 0x2660F4;
constexpr uint32_t CRAFT = 0x280E8;
constexpr uint32_t CRAFT_AT[4] = {0x48, 0x4C, 0x50, 0x2C};
constexpr uint32_t BOARD = 0x1F54A;

// Where the next hero record goes; 0 stands for the start of the area. It belongs to the program
// and not to an image, so records added later go on behind the earlier ones, even in another
// image, until pel_page_kit sets it back to 0.
uint32_t s_hero_next;

// Writes six bytes a piece: two one-byte x offsets, a two-byte y offset, size and tile step. The
// masks keep negative values in two's complement: dx -12 becomes 0xF4 and dy -20 becomes 0xFFEC.
void put_pieces(pel_cart_bytes *img, uint32_t at, const std::vector<pel_page_piece> &pieces) {
    for (size_t i = 0; i < pieces.size(); i++) {
        const pel_page_piece &p = pieces[i];
        const uint32_t a = at + 6 * uint32_t(i);
        pel_cart_put8(img, a, uint32_t(p.dx) & 0xFF);
        pel_cart_put8(img, a + 1, uint32_t(p.dx_flip) & 0xFF);
        pel_cart_put16(img, a + 2, uint32_t(p.dy) & 0xFFFF);
        pel_cart_put8(img, a + 4, p.size);
        pel_cart_put8(img, a + 5, p.step);
    }
}

std::vector<uint8_t> tile_bytes(int tiles, uint32_t seed) {
    std::vector<uint8_t> v(32 * size_t(tiles));
    for (size_t i = 0; i < v.size(); i++) {
        const uint32_t t = uint32_t(i / 32) + seed;
        // Both nibbles run from 1 to 15, so no dot of this art has colour 0. Byte 33 with seed 0
        // is 0x5C.
        v[i] = uint8_t(((t + i) % 15 + 1) << 4 | ((t * 3 + i / 4) % 15 + 1));
    }
    return v;
}

} // namespace

uint8_t pel_page_kit_dot(const std::vector<uint8_t> &bytes, uint32_t at, int tiles_high, int x,
                         int y) {
    // Tiles are counted down the columns, so the caller has to give the height in tiles. With two
    // tiles a column, dot (9, 3) is in tile 2, at byte 64 + 12 from at, low nibble.
    const uint32_t t = uint32_t((x / 8) * tiles_high + y / 8);
    const uint32_t i = at + 32 * t + uint32_t(4 * (y % 8) + (x % 8) / 2);
    // Reading past the end gives 0, the same as an empty dot.
    if (i >= bytes.size()) return 0;
    return uint8_t((x & 1) ? bytes[i] & 0x0F : bytes[i] >> 4);
}

// The reverse of pel_page_kit_dot: packs w by h dots, stored row by row, into tiles stored column
// by column. Both sizes must be multiples of 8, or the tile count comes out wrong.
std::vector<uint8_t> pel_page_kit_tiles(const std::vector<uint8_t> &dots, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * size_t(h) / 2, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const size_t t = size_t((x / 8) * (h / 8) + y / 8);
            const size_t i = 32 * t + size_t(4 * (y % 8) + (x % 8) / 2);
            const uint8_t d = dots[size_t(y) * size_t(w) + size_t(x)] & 0x0F;
            out[i] = uint8_t((x & 1) ? (out[i] & 0xF0) | d : (out[i] & 0x0F) | d << 4);
        }
    return out;
}

std::vector<pel_page_piece> pel_page_kit_hero_pieces(int n) {
    (void)n;
    // The first piece takes four tiles and the second two, starting at tile 4: together the six
    // tiles that pel_page_kit_hero_art makes.
    return {{-12, -4, -20, 0x05, 0}, {4, -8, 16, 0x04, 4}};
}

std::vector<uint8_t> pel_page_kit_hero_art(int n) {
    return tile_bytes(6, uint32_t(n));
}

void pel_page_kit_hero(pel_cart_bytes *img, int n, const std::vector<pel_page_piece> &pieces,
                       const std::vector<uint8_t> &art, int count_word) {
    // Record at R: signed offset to the commands, word count, the piece list (at the frame's
    // table offset), the commands (one literal run of longs, then the end), the longs.
    if (!s_hero_next) s_hero_next = PEL_PAGE_KIT_HERO;
    const uint32_t R = s_hero_next;
    const uint32_t list = R + 4;
    const uint32_t cmds = list + 2 + 6 * uint32_t(pieces.size()) + 2;
    // Rounded up to whole longs, and the single command below can carry 1 to 127 of them, at most
    // 508 bytes of art. Six tiles are 48 longs: word count 96, command byte (128 - 48) << 1 = 160.
    const uint32_t longs = uint32_t(art.size() + 3) / 4;
    pel_cart_put16(img, R, (cmds - list) & 0xFFFF);
    pel_cart_put16(img, R + 2, 2 * longs);
    pel_cart_put16(img, list,
                   uint32_t(count_word != -1000 ? count_word : int(pieces.size()) - 1) & 0xFFFF);
    put_pieces(img, list + 2, pieces);
    pel_cart_put8(img, cmds, (128 - longs) << 1);
    pel_cart_put8(img, cmds + 1, 0);
    const uint32_t b = 1; // command words
    for (size_t i = 0; i < art.size(); i++) pel_cart_put8(img, cmds + 2 * b + uint32_t(i), art[i]);
    pel_cart_put32(img, HERO + 4 * uint32_t(n), b << 24 | (list - HERO));
    // Moves on to the next multiple of 16, so a record written later never overlaps this one.
    s_hero_next = (cmds + 2 * b + 4 * longs + 15) & ~15u;
}

void pel_page_kit_medal(pel_cart_bytes *img, int k, const std::vector<pel_page_piece> &pieces,
                        const std::vector<uint8_t> &art) {
    // Medals have fixed slots: 0x40 bytes for the frame and 0x100 for the art. More than nine
    // pieces or eight tiles would run into the next medal's slot.
    const uint32_t F = PEL_PAGE_KIT_MEDAL_FRAME + 0x40 * uint32_t(k);
    const uint32_t A = PEL_PAGE_KIT_MEDAL_ART + 0x100 * uint32_t(k);
    pel_cart_put32(img, MEDALS + 4 * uint32_t(k), F - MEDALS);
    pel_cart_put16(img, F - 4, (A - F) & 0xFFFF);
    pel_cart_put16(img, F - 2, uint32_t(art.size() / 2));
    pel_cart_put16(img, F, uint32_t(int(pieces.size()) - 1) & 0xFFFF);
    put_pieces(img, F + 2, pieces);
    pel_cart_put(img, A, art);
}

// Writes sheet k: the pointer to it, its table as given, and a frame with one piece and four tiles
// for each usable entry. Art starts at 0x2000 in a sheet spaced 0x4000 from the next, so 64 frames
// fit before the next sheet.
void pel_page_kit_craft_sheet(pel_cart_bytes *img, int k, const std::vector<uint32_t> &table,
                              int frames) {
    const uint32_t A = PEL_PAGE_KIT_CRAFT + 0x4000 * uint32_t(k);
    const uint32_t T = A + 16;
    pel_cart_put32(img, CRAFT + CRAFT_AT[k], A);
    for (size_t i = 0; i < table.size(); i++) pel_cart_put32(img, T + 4 * uint32_t(i), table[i]);
    for (int f = 0; f < frames && f < int(table.size()); f++) {
        // Only the low 24 bits are the offset, counted from the table and not from the sheet. In
        // the table {16, 0x50, 0} frame 0's header starts at 12, right behind the three entries.
        const uint32_t off = table[size_t(f)] & 0xFFFFFF;
        if (off < 4 || T + off + 8 > PEL_CART_BYTES) continue; // an end entry, not a frame
        const uint32_t F = T + off;
        const uint32_t art = A + 0x2000 + 0x80 * uint32_t(f);
        pel_cart_put16(img, F - 4, (art - F) & 0xFFFF);
        pel_cart_put16(img, F, 0);
        // Position depends on both sheet and frame, so a mix-up of either shows in the picture.
        put_pieces(img, F + 2, {{-8 - 2 * k, 0, -8 - f, 0x05, 0}});
        pel_cart_put(img, art, tile_bytes(4, uint32_t(17 * k + f)));
    }
}

// Band 0: three 4 x 4 pieces and one 2 x 4; band 1: three 4 x 3 and one 2 x 3 (98 tiles).
const std::vector<uint16_t> pel_page_kit_board = {0x0F00, 0x8000 | 1664, 0,
                                                  0x0F00, 0x8000 | 1680, 32,
                                                  0x0F00, 0x8000 | 1696, 64,
                                                  0x0700, 0x8000 | 1712, 96,
                                                  0x8000, 0x0E00,        0x8000 | 1720,
                                                  0,      0x0E00,        0x8000 | 1732,
                                                  32,     0x0E00,        0x8000 | 1744,
                                                  64,     0x0600,        0x8000 | 1756,
                                                  96,     0xFFFF};

void pel_page_kit_board_list(pel_cart_bytes *img, const std::vector<uint16_t> &words) {
    // Clears the 35 words of the list's area first, so nothing of a longer earlier list remains
    // behind the new one.
    for (uint32_t a = BOARD; a < 0x1F590; a += 2) pel_cart_put16(img, a, 0);
    for (size_t i = 0; i < words.size(); i++)
        pel_cart_put16(img, BOARD + 2 * uint32_t(i), words[i]);
}

void pel_page_kit(pel_cart_bytes *img) {
    // Starts the hero records over, so that filling an image gives the same layout each time.
    s_hero_next = 0;
    // Letters: 26 letters, the act numbers and the act label (4352 bytes, repeating every 7
    // tiles so that the block packs into its room), each letter's first byte its number.
    std::vector<uint8_t> letters(4352);
    for (size_t i = 0; i < letters.size(); i++)
        letters[i] = uint8_t(((i / 32) % 7 + 1) << 4 | ((i % 32) % 5 + (i / 32) % 3));
    // Has to follow the pattern loop, which would overwrite these bytes. A letter takes four
    // tiles, 128 bytes, and the marks run from 0x10 to 0x29.
    for (int k = 0; k < 26; k++) letters[128 * size_t(k)] = uint8_t(0x10 + k);
    const rnc_bytes lb = rnc_block(1, letters);
    if (lb.size() > LETTERS_ROOM) {
        std::fprintf(stderr, "pel_page_kit: letters take %zu bytes\n", lb.size());
        std::abort();
    }
    pel_cart_put(img, LETTERS, lb);
    // Gems: set 0's dots inside columns 3..17, rows 5..21; set 1's everywhere.
    std::vector<uint8_t> gems(4608, 0);
    for (int s = 0; s < 2; s++)
        for (int f = 0; f < 8; f++) {
            std::vector<uint8_t> dots(24 * 24, 0);
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 24; x++)
                    if (s == 1 || (x >= 3 && x <= 17 && y >= 5 && y <= 21))
                        dots[size_t(y * 24 + x)] = uint8_t((x + y + f) % 15 + 1);
            const std::vector<uint8_t> t = pel_page_kit_tiles(dots, 24, 24);
            // A gem frame is 24 x 24 dots, 288 or 0x120 bytes, and a set is eight frames, 0x900
            // bytes.
            std::copy(t.begin(), t.end(), gems.begin() + 0x900 * s + 0x120 * f);
        }
    pel_cart_put(img, GEMS, rnc_block(1, gems));
    // Icons with a hole at their top-left dot, the life and times signs.
    for (int k = 0; k < 7; k++) {
        std::vector<uint8_t> dots(256);
        for (int i = 0; i < 256; i++) dots[size_t(i)] = uint8_t((i * 3 + k) % 15 + 1);
        dots[0] = 0;
        pel_cart_put(img, ICONS + 128 * uint32_t(k), pel_page_kit_tiles(dots, 16, 16));
    }
    pel_cart_put(img, LIFE, tile_bytes(4, 40));
    pel_cart_put(img, TIMES, tile_bytes(1, 41));
    // Medals: a 2 x 2 piece and a 1 x 1 piece beside it: a 24 x 16 box, origin (8, 8).
    for (int k = 0; k < 16; k++)
        pel_page_kit_medal(img, k, {{-8, 0, -8, 0x05, 0}, {16, 0, 0, 0x00, 4}},
                           tile_bytes(5, 50 + uint32_t(k)));
    // The hero, his shadows (every frame's from units 1..32).
    for (int n = 29; n <= 40; n++)
        pel_page_kit_hero(img, n, pel_page_kit_hero_pieces(n), pel_page_kit_hero_art(n));
    for (int n = 234; n <= 245; n++)
        pel_page_kit_hero(img, n, pel_page_kit_hero_pieces(n), pel_page_kit_hero_art(n));
    // Every frame's index is 0, so all of them share the one list of units written next.
    for (int n = 0; n < 256; n++) pel_cart_put16(img, SHADOW_INDEX + 2 * uint32_t(n), 0);
    for (uint32_t i = 0; i < 32; i++) pel_cart_put8(img, SHADOW_UNITS + i, i + 1);
    // Units are 8 bytes each. Unit 0 is filled as well, though the list names only 1 to 32.
    for (uint32_t u = 0; u <= 32; u++)
        for (uint32_t b = 0; b < 8; b++)
            pel_cart_put8(img, SHADOW_ART + 8 * u + b, ((u + b) % 15 + 1) << 4 | (b % 3));
    // The craft: two frames a sheet, the palette line 1.
    for (int k = 0; k < 4; k++) pel_page_kit_craft_sheet(img, k, {16, 0x50, 0}, 2);
    pel_cart_put8(img, 0x1ABDF, 1);
    pel_page_kit_board_list(img, pel_page_kit_board);
}

pel_cart_bytes pel_page_kit_image(void) {
    // Built once and then copied out, so callers can change their image freely. The menu's data
    // goes in first because the page kit replaces its board list.
    static const pel_cart_bytes made = [] {
        pel_cart_bytes img = pel_menu_kit_image();
        pel_page_kit(&img);
        return img;
    }();
    return made;
}
