// Test-side kit of the older console's front-end screens (see pel_front_kit.h).
#include "tests/support/pel_front_kit.h"

#include "host/mem.h"
#include "tests/support/pel_rnc_pack.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Fills a cartridge image with the data of two screens, mostly from small formulas that a test can
// call again for the expected value. pel_front_kit_title and pel_front_kit_results write palettes
// and packed blocks at fixed offsets, and pel_front_kit_image runs both on a zero image. The two
// share the palette at 0x250C2 and a run of neighbouring packed blocks, so rnc_at aborts when a
// block outgrows its room. pel_front_kit_tally is separate: it writes to console memory, not to
// the image.
constexpr uint32_t TITLE_PALETTES[4] = {0x25782, 0x257A2, 0x250C2, 0x254C2};
// The 0 is a slot without a palette; pel_front_kit_results skips it, as writing there would
// overwrite the start of the image.
constexpr uint32_t SHEET_PALETTES[8] = {0x253A2, 0x253C2, 0x250C2, 0x253E2,
                                        0x25402, 0x25442, 0x25462, 0};

// Pattern bytes that pack well: each 32-byte tile one colour pair.
std::vector<uint8_t> tiles(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        const uint32_t t = uint32_t(i / 32) + seed;
        // Both halves of the byte stay within 1 to 15, never 0. Tile 0 with seed 0 alternates 0x11
        // and 0x12.
        v[i] = uint8_t(((t % 15) + 1) << 4 | ((t * 7 + (i & 1)) % 15 + 1));
    }
    return v;
}

// Packed at a fixed offset; the kit's data must pack into the room before the next one.
void rnc_at(pel_cart_bytes *img, uint32_t at, const std::vector<uint8_t> &bytes, uint32_t room) {
    const rnc_bytes block = rnc_block(1, bytes);
    // Checked before the write, so an oversized block cannot run into the data behind it.
    if (block.size() > room) {
        std::fprintf(stderr, "pel_front_kit: block at 0x%X takes %zu bytes of %u\n", at,
                     block.size(), room);
        std::abort();
    }
    pel_cart_put(img, at, block);
}

} // namespace

const uint16_t pel_front_kit_press[11] = {0x8401, 0x8402, 0x8403, 0x8404, 0,     0x8405,
                                          0x8406, 0x8407, 0x8408, 0x8409, 0x840A};

// Three even channels of 0 to 14, one per hex digit: c = 10 gives 4, 2 and 10, so 0xA24. The first
// two channels spell out c, so all 64 colours differ, and none is 0 because the first and third
// are never 0 together.
uint16_t pel_front_kit_title_colour(int c) {
    return uint16_t((2 * (c % 8)) | (2 * ((c / 8) % 8)) << 4 | (2 * ((c + 3) % 8)) << 8);
}

uint16_t pel_front_kit_map_entry(int plane, int variant, int i) {
    return uint16_t(((i + 7 * plane + 3 * variant) % 4) << 13 |
                    (1 + (i + 40 * plane + 200 * variant) % 600));
}

uint16_t pel_front_kit_sheet_colour(uint32_t at, int i) {
    if (at == 0x250C2) return pel_front_kit_title_colour(32 + i); // shared with the title
    // The mask keeps three even channels: offset 0x253A2, entry 1 gives 0x6FAE + 0x222 = 0x71D0,
    // masked to 0x00C0.
    return uint16_t(((at >> 4) * 3 + uint32_t(i) * 0x222) & 0x0EEE);
}

void pel_front_kit_title(pel_cart_bytes *img, bool letters, bool background, int short_by) {
    for (int l = 0; l < 4; l++)
        for (int i = 0; i < 16; i++)
            pel_cart_put16(img, TITLE_PALETTES[l] + 2 * i, pel_front_kit_title_colour(16 * l + i));
    for (int i = 0; i < 11; i++) pel_cart_put16(img, 0x20BD6 + 2 * i, pel_front_kit_press[i]);
    // The look's fade tables (steps 1 to 6): nothing but step 0 fades a colour to black.
    for (uint32_t k = 1; k <= 6; k++)
        for (uint32_t i = 0; i < 0x700; i += 2)
            pel_cart_put16(img, 0x262FF4 + 0x700 * k + i, 0x0EEE);
    // The room ends at 0x15E800, where pel_front_kit_results puts the gem art.
    if (letters) rnc_at(img, 0x15E6A8, tiles(1024 - size_t(short_by), 900), 0x15E800 - 0x15E6A8);
    if (background) {
        std::vector<uint8_t> back = tiles(51392 - size_t(short_by), 0);
        for (int plane = 0; plane < 2; plane++)
            for (int variant = 0; variant < 2; variant++) {
                // The four maps of 1792 words (0xE00 bytes each) fill the first 0x3800 bytes
                // without overlap, plane 1 first. The tile bytes behind them are kept, and
                // short_by takes its bytes from that end.
                const uint32_t at =
                    plane ? (variant ? 0x0E00 : 0x0000) : (variant ? 0x2A00 : 0x1C00);
                for (int i = 0; i < 1792; i++) {
                    const uint16_t e = pel_front_kit_map_entry(plane, variant, i);
                    back[at + 2 * i] = uint8_t(e >> 8);
                    back[at + 2 * i + 1] = uint8_t(e);
                }
            }
        rnc_at(img, 0x1AB942, back, 0x100000);
    }
}

void pel_front_kit_sprite_text(pel_cart_bytes *img, uint32_t at,
                               const std::vector<pel_front_kit_record> &records, bool end) {
    for (const pel_front_kit_record &r : records) {
        pel_cart_put16(img, at, r.x);
        pel_cart_put16(img, at + 2, r.y);
        pel_cart_put16(img, at + 4, r.step);
        // The low byte holds the entry count less one, so a record needs 1 to 256 entries; 26
        // entries of size 5 give 0x0519. An empty record would wrap to 0xFFFF.
        pel_cart_put16(img, at + 6, uint32_t(r.size) << 8 | uint32_t(r.entries.size() - 1));
        at += 8;
        for (uint16_t e : r.entries) {
            pel_cart_put16(img, at, e);
            at += 2;
        }
    }
    if (end) pel_cart_put16(img, at, 0x8000);
}

std::vector<uint8_t> pel_front_kit_text(const std::vector<std::string> &lines) {
    std::vector<uint8_t> out;
    for (const std::string &l : lines) {
        if (l == "1" || l == "2" || l == "3") {
            out.push_back(uint8_t(l[0] - '0'));
        } else if (l == "0") {
            out.push_back(4);
        } else {
            out.push_back(0);
            // Longer text is cut at 40 characters, so a text line takes 41 bytes with its leading
            // 0. No end byte is added; the caller passes "2" last.
            for (size_t i = 0; i < 40; i++) out.push_back(uint8_t(i < l.size() ? l[i] : ' '));
        }
    }
    return out;
}

uint8_t pel_front_kit_reveal(int k) {
    return uint8_t(0x11 * (k + 1));
}

uint8_t pel_front_kit_gem(uint32_t i) {
    // The high digit changes every 288 bytes and repeats after eight such blocks; the low digit
    // cycles through 1 to 5. Byte 288 is 0x24.
    return uint8_t(0x10 * ((i / 288) % 8 + 1) | (i % 5 + 1));
}

uint8_t pel_front_kit_life(uint32_t i) {
    return uint8_t(0x90 + i % 7);
}

void pel_front_kit_results(pel_cart_bytes *img, const pel_front_kit_sheet &s) {
    // Font, sheet art and reveal patterns lie back to back, each room ending where the next block
    // starts; the last ends at the title's letters at 0x15E6A8. short_by cuts the unpacked font.
    if (s.font) rnc_at(img, 0x15DEBA, tiles(4288 - size_t(s.short_by), 1), 0x15E3E6 - 0x15DEBA);
    if (s.sheet) rnc_at(img, 0x15E3E6, tiles(2368, 135), 0x15E5E2 - 0x15E3E6);
    if (s.reveal) {
        std::vector<uint8_t> r(288);
        for (size_t i = 0; i < r.size(); i++) r[i] = pel_front_kit_reveal(int(i / 32));
        rnc_at(img, 0x15E5E2, r, 0x15E6A8 - 0x15E5E2);
    }
    if (s.life) {
        std::vector<uint8_t> life(1494, 0x33);
        // 0x556 + 128 is 1494, so these are the block's last bytes. The 0x33 filler before them
        // lies outside the 0x90 to 0x96 that pel_front_kit_life returns.
        for (uint32_t i = 0; i < 128; i++) life[0x556 + i] = pel_front_kit_life(i);
        rnc_at(img, 0x150EC2, life, 0x8000);
    }
    if (s.gem) {
        std::vector<uint8_t> gem(4608);
        for (uint32_t i = 0; i < gem.size(); i++) gem[i] = pel_front_kit_gem(i);
        rnc_at(img, 0x15E800, gem, 0x8000);
    }
    for (uint32_t at : SHEET_PALETTES)
        if (at)
            for (int i = 0; i < 16; i++)
                pel_cart_put16(img, at + 2 * i, pel_front_kit_sheet_colour(at, i));
    for (uint32_t l = 0; l <= 23; l++) {
        // Two words per level: level 3 puts 0x0103 and 3 at 0x21D50.
        pel_cart_put16(img, 0x21D44 + 4 * l, l % 2 ? 0x0100 + l : 0);
        pel_cart_put16(img, 0x21D44 + 4 * l + 2, l % 4);
    }
    // The act's lettering: 25 sprites in a row of 26 entries (a zero entry leaves a gap).
    std::vector<uint16_t> row;
    for (int i = 0; i < 26; i++) row.push_back(i == 5 ? 0 : uint16_t(0x2000 + i));
    // This text takes 8 + 52 + 2 = 62 bytes and ends exactly at 0x220B4, where the next one
    // starts; one more entry would be overwritten.
    pel_front_kit_sprite_text(img, 0x22076, {{0x0100, 0x0120, 8, 5, row}});
    pel_front_kit_sprite_text(img, 0x220B4, {{0x0110, 0x0130, 16, 5, {0x2200, 0x2201, 0x2202}}});
    // The special stage's: 27 lettering sprites, then the prize row of 7.
    std::vector<uint16_t> letters;
    for (int i = 0; i < 27; i++) letters.push_back(uint16_t(0x3000 + i));
    const uint32_t ss_texts[4] = {0x21666, 0x216C4, 0x21738, 0x217A0};
    for (int k = 0; k < 4; k++) {
        std::vector<uint16_t> prize;
        // Text 0 gets no prize entries, text 2 gets one, texts 1 and 3 get seven. An empty prize
        // row is left out below, since a record cannot hold zero entries.
        for (int i = 0; i < (k == 0 ? 0 : k == 2 ? 1 : 7); i++)
            prize.push_back(uint16_t(0x3100 + 0x10 * k + i));
        std::vector<pel_front_kit_record> recs = {{0x00C0, 0x0100, 8, 0, letters}};
        if (!prize.empty()) recs.push_back({0x0100, 0x0150, 16, 5, prize});
        // Trimmed to fit between the fixed offsets of the next text.
        if (k == 0) recs[0].entries.resize(20);
        pel_front_kit_sprite_text(img, ss_texts[k], recs);
    }
    pel_cart_put(img, 0x21DA0,
                 pel_front_kit_text({"ACT RESULTS XXXXXXXXXXXXXXXXXXXXXXXXXXXX", "1", "3",
                                     "TIME BONUS 09", "0", "2"}));
    pel_cart_put(img, 0x21EC5, pel_front_kit_text({"ONE", "2"}));
    pel_cart_put(img, 0x21F75, pel_front_kit_text({"1", "TWO", "2"}));
    pel_cart_put(img, 0x2204C, pel_front_kit_text({"OVER", "2"}));
    pel_cart_put(img, 0x215E8, pel_front_kit_text({"SPECIAL", "2"}));
}

pel_cart_bytes pel_front_kit_image(void) {
    pel_cart_bytes img(PEL_CART_BYTES, 0);
    pel_front_kit_title(&img);
    pel_front_kit_results(&img);
    return img;
}

void pel_front_kit_tally(const uint32_t counts[5], uint32_t score, uint32_t total) {
    // The counts, score and total are seven longs in a row, the score following the fifth count.
    for (uint32_t i = 0; i < 5; i++) mem_w32(0x06097960 + 4 * i, counts[i]);
    mem_w32(0x06097974, score);
    mem_w32(0x06097978, total);
}
