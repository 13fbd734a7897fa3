// Test-side kit of the older console's story, endings and credits (see pel_story_kit.h).
#include "tests/support/pel_story_kit.h"

#include "tests/support/pel_rnc_pack.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Pattern bytes that pack well: each 32-byte tile one colour pair.
std::vector<uint8_t> tiles(size_t n, uint32_t seed) {
    // Neither nibble is ever 0, as each is a remainder by 15 plus 1. With seed 3, tile 0 has t =
    // 3: even bytes are 0x41 and odd bytes 0x42. The odd/even step touches the low nibble only, so
    // a tile repeats one byte pair, and another seed gives another run of pairs.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        const uint32_t t = uint32_t(i / 32) + seed;
        v[i] = uint8_t(((t % 15) + 1) << 4 | ((t * 5 + (i & 1)) % 15 + 1));
    }
    return v;
}

// Packs bytes and writes the block at `at`. Where the caller passes the distance to the next block
// as room, a block that grew too long stops the test program here instead of running into its
// neighbour.
void rnc_at(pel_cart_bytes *img, uint32_t at, const std::vector<uint8_t> &bytes, uint32_t room) {
    const rnc_bytes block = rnc_block(1, bytes);
    if (block.size() > room) {
        std::fprintf(stderr, "pel_story_kit: block at 0x%X takes %zu bytes of %u\n", at,
                     block.size(), room);
        std::abort();
    }
    pel_cart_put(img, at, block);
}

// A screen: palettes lines 0 and 1 (offsets from 0x25062), a packed block at `block` of a map
// (m bytes, entries of pattern 1 upward) and n pattern words, one or two maps, map address.
void screen(pel_cart_bytes *img, uint32_t desc, uint32_t block, uint32_t m, uint32_t n, bool two,
            uint32_t map, uint32_t seed) {
    // The descriptor is 16 bytes: two palette offsets, the block's long address, the map bytes,
    // the pattern words, the two-map flag and the map address. Some descriptors are followed at
    // once by other data, such as 0x24C4C by the text at 0x24C5C, so it must not grow.
    pel_cart_put16(img, desc, 0x25702 - 0x25062);
    pel_cart_put16(img, desc + 2, 0x25722 - 0x25062);
    pel_cart_put32(img, desc + 4, block);
    pel_cart_put16(img, desc + 8, m);
    pel_cart_put16(img, desc + 10, n);
    pel_cart_put16(img, desc + 12, two ? 1 : 0);
    pel_cart_put16(img, desc + 14, map);
    std::vector<uint8_t> b(m + 2 * n);
    for (uint32_t i = 0; i < m / 2; i++) {
        // Patterns run from 1 to 30, and bit 13 flips every 64 entries. For i = 64 and seed 1 the
        // pattern is 1 + 65 % 30 = 6 and the entry 0x2006, stored high byte first.
        const uint32_t e = (1 + (i + seed) % 30) | ((i / 64) % 2) << 13;
        b[2 * i] = uint8_t(e >> 8);
        b[2 * i + 1] = uint8_t(e);
    }
    const std::vector<uint8_t> t = tiles(2 * n, seed);
    std::copy(t.begin(), t.end(), b.begin() + m);
    rnc_at(img, block, b, 0x10000);
}

void put(pel_cart_bytes *img, uint32_t at, const std::vector<uint8_t> &v) {
    pel_cart_put(img, at, v);
}

// Writes n records back to back, 18 bytes apart. Record 1 sits at (140, 128) with pattern base +
// 0x10 and selector 2; the selector is even, from 0 to 16, and starts again at the tenth record.
void records(pel_cart_bytes *img, uint32_t at, int n, uint16_t base) {
    for (int k = 0; k < n; k++)
        put(img, at + 18 * uint32_t(k),
            pel_story_kit_record(uint16_t(100 + 40 * k), uint16_t(120 + 8 * k),
                                 uint16_t(base + 0x10 * k), uint16_t(2 * (k % 9))));
}

} // namespace

// A full turn is 1,024 steps, so i = 256 gives 16384 and i = 768 gives -16384; both fit the signed
// word.
int16_t pel_story_kit_sine(int i) {
    return int16_t(std::lround(16384.0 * std::sin(6.283185307179586 * i / 1024.0)));
}

// Builds the block in its unpacked layout: script at 0, frame table at 0x100, frame data at 0x110
// and 0x140, patterns at 0x400 and 0x420. The script's frame numbers are byte offsets into the
// table of longwords, which is why the second frame is number 4 and its entry stands at 0x104.
std::vector<uint8_t> pel_story_kit_objects(void) {
    pel_cart_bytes b(0x600, 0);
    const uint16_t script[4] = {0, 4, 0x8000, 4};
    for (uint32_t i = 0; i < 4; i++) pel_cart_put16(&b, 2 * i, script[i]);
    // Frame table at +0x100: frame 0 at +0x10 from the table, frame 4 at +0x40.
    pel_cart_put32(&b, 0x100, 0x10);
    pel_cart_put32(&b, 0x104, 0x40);
    // Writes one frame at f. Two words stand in front of it, the distance to its patterns (0x400 -
    // 0x110 = 0x2F0 for the first frame) and their length of 16 words; at f come the piece count
    // less 1 and 6 bytes for each piece. The 4 bytes before f must therefore stay free.
    auto frame = [&](uint32_t f, uint32_t pieces, uint32_t patterns) {
        pel_cart_put16(&b, f - 4, patterns - f); // the pattern data from the frame data
        pel_cart_put16(&b, f - 2, 16);
        pel_cart_put16(&b, f, pieces - 1);
        for (uint32_t p = 0; p < pieces; p++) {
            pel_cart_put16(&b, f + 2 + 6 * p, (0x08 + 8 * p) << 8 | (0xF8 - 8 * p));
            pel_cart_put16(&b, f + 4 + 6 * p, 4 * p);
            pel_cart_put16(&b, f + 6 + 6 * p, 0x0500 | (p * 4));
        }
        // One 32-byte tile for each frame, both nibbles of a byte equal and never 0. Frame 0x110
        // starts with 17 % 15 + 1 = 3, so its first byte is 0x33.
        for (uint32_t i = 0; i < 32; i++) b[patterns + i] = uint8_t(0x11 * ((f / 16 + i) % 15 + 1));
    };
    frame(0x110, 2, 0x400);
    frame(0x140, 1, 0x420);
    return b;
}

std::vector<uint8_t> pel_story_kit_record(uint16_t x, uint16_t y, uint16_t base, uint16_t sel) {
    pel_cart_bytes r(18, 0);
    pel_cart_put16(&r, 0, x);
    pel_cart_put16(&r, 2, y);
    pel_cart_put16(&r, 4, base);
    pel_cart_put16(&r, 6, sel);
    pel_cart_put16(&r, 8, 0);
    // Both longwords are addresses in RAM, where the object block lies once unpacked, so a record
    // is of use only after its scene's block has been loaded there.
    pel_cart_put32(&r, 10, PEL_STORY_KIT_SCRIPT);
    pel_cart_put32(&r, 14, PEL_STORY_KIT_TABLE);
    return r;
}

// Two lines give 82 bytes that start with 0, 1. Characters past the 40th are dropped. Pass at
// least one line: with none, the count less 1 wraps to 0xFFFF.
std::vector<uint8_t> pel_story_kit_text(const std::vector<std::string> &lines) {
    std::vector<uint8_t> v(2 + 40 * lines.size(), ' ');
    v[0] = uint8_t((lines.size() - 1) >> 8);
    v[1] = uint8_t(lines.size() - 1);
    for (size_t l = 0; l < lines.size(); l++)
        for (size_t c = 0; c < lines[l].size() && c < 40; c++)
            v[2 + 40 * l + c] = uint8_t(lines[l][c]);
    return v;
}

// A row is always 41 bytes, so rows can be joined without separators; longer text is cut at 40
// characters.
std::vector<uint8_t> pel_story_kit_credit_row(uint8_t attr, const std::string &text) {
    std::vector<uint8_t> v(41, ' ');
    v[0] = attr;
    for (size_t c = 0; c < text.size() && c < 40; c++) v[1 + c] = uint8_t(text[c]);
    return v;
}

// Joins four rows into 164 bytes. The last has attribute 0x80 and a blank text and closes the
// list, so new rows go before it.
std::vector<uint8_t> pel_story_kit_credits_text(void) {
    std::vector<uint8_t> t;
    for (const auto &r :
         {pel_story_kit_credit_row(0x00, "     STAFF"),
          pel_story_kit_credit_row(0x20, "  ALPHA BETA"),
          pel_story_kit_credit_row(0x40, "  GAMMA[DELTA"), pel_story_kit_credit_row(0x80, "")})
        t.insert(t.end(), r.begin(), r.end());
    return t;
}

// Writes each table at a fixed address. Many lie end to end, so check the address of the next one
// before making a text, a record list or a block longer.
void pel_story_kit(pel_cart_bytes *img, const pel_story_kit_opts &o) {
    for (int i = 0; i < 1024; i++)
        pel_cart_put16(img, 0x276E8 + 2 * uint32_t(i), uint16_t(pel_story_kit_sine(i)));
    for (uint32_t k = 0; k < 15; k++)
        for (uint32_t i = 0; i < 0x700; i += 2)
            pel_cart_put16(img, 0x262FF4 + 0x700 * k + i, 0x0EEE);
    // Every palette line the scenes load: distinct colours.
    for (uint32_t at = 0x250C2; at < 0x25862; at += 32)
        for (uint32_t i = 0; i < 16; i++)
            pel_cart_put16(img, at + 2 * i, i == 0 ? 0 : ((at / 32 + i) * 0x246) & 0x0EEE);
    // Turn this off when the front-end kit has written these three blocks, or this kit's patterns
    // replace them. Each room is the distance to the next block.
    if (o.shared) {
        rnc_at(img, 0x15DEBA, tiles(0x10C0, 3), 0x15E6A8 - 0x15DEBA);
        rnc_at(img, 0x15E6A8, tiles(0x400, 7), 0x15E800 - 0x15E6A8);
        rnc_at(img, 0x15E800, tiles(0x1200, 11), 0x15ED5C - 0x15E800);
    }
    // One block serves all five places, so records of any scene can use the same script and table
    // addresses.
    const std::vector<uint8_t> objects = pel_story_kit_objects();
    for (uint32_t at : {0x166482u, 0x168A52u, 0xBBA3Eu, 0x15ED5Cu, 0x16EA9Au})
        rnc_at(img, at, objects, 0x1000);
    rnc_at(img, 0x1637A4, tiles(0x800, 13), 0x163EAC - 0x1637A4);
    // Scene 1's own screen: a map of 22 rows, patterns from 0xB00 on.
    {
        // The map takes 22 rows of 128 bytes, 0xB00 in all, and the patterns follow directly. Only
        // the first 20 entries of a row are filled; the rest stay 0.
        std::vector<uint8_t> b(0xB00 + 0x1BA0, 0);
        for (uint32_t r = 0; r < 22; r++)
            for (uint32_t c = 0; c < 20; c++) {
                // Patterns 1 to 40 in turn: row 2, column 5 gives 1 + 45 % 40 = 6, stored at byte
                // 266.
                const uint32_t e = 1 + (r * 20 + c) % 40;
                b[128 * r + 2 * c] = uint8_t(e >> 8);
                b[128 * r + 2 * c + 1] = uint8_t(e);
            }
        const std::vector<uint8_t> t = tiles(0x1BA0, 17);
        std::copy(t.begin(), t.end(), b.begin() + 0xB00);
        rnc_at(img, 0x165530, b, 0x166482 - 0x165530);
    }
    // The escape's screen: plane A map then patterns at +0x1000.
    {
        std::vector<uint8_t> b(0x1000 + 0x2020, 0);
        // Only the low byte is set, so the entries run from 0x40 to 0x7F and repeat every 64.
        for (uint32_t i = 0; i < 0x800; i++) b[2 * i + 1] = uint8_t(0x40 + i % 64);
        const std::vector<uint8_t> t = tiles(0x2020, 19);
        std::copy(t.begin(), t.end(), b.begin() + 0x1000);
        rnc_at(img, 0x163EAC, b, 0x165530 - 0x163EAC);
    }
    // The good ending's block: maps and patterns from +0x2800.
    {
        std::vector<uint8_t> b(0x2800 + 0x7C20, 0);
        // 0x1400 entries fill the 0x2800 bytes before the patterns, with pattern numbers 1 to 90
        // in turn.
        for (uint32_t i = 0; i < 0x1400; i++) b[2 * i + 1] = uint8_t(1 + i % 90);
        const std::vector<uint8_t> t = tiles(0x7C20, 23);
        std::copy(t.begin(), t.end(), b.begin() + 0x2800);
        rnc_at(img, 0x17FC44, b, 0x10000);
    }
    // Screens over the kit's own area.
    uint32_t area = 0x300000;
    // One call of screen(), less the block address and the seed, which the loop hands out.
    struct sc {
        uint32_t desc;
        uint32_t m, n;
        bool two;
        uint32_t map;
    };
    const sc screens[] = {
        {0x2440C, 0x1000, 0x400, false, 0xE000}, {0x23F90, 0x2000, 0x300, true, 0xC000},
        {0x23D48, 0x1000, 0x200, false, 0xE000}, {0x239C8, 0x1000, 0x500, false, 0xE000},
        {0x240C0, 0x1000, 0x200, false, 0xE000}, {0x240D0, 0x1000, 0x280, false, 0xE000},
        {0x23688, 0x1000, 0x100, false, 0xE000}, {0x24C4C, 0x1000, 0x100, false, 0xE000},
        {0x231EC, 0x1000, 0x180, false, 0xE000}};
    uint32_t seed = 1;
    for (const sc &s : screens) {
        screen(img, s.desc, area, s.m, s.n, s.two, s.map, seed++);
        // The largest screen here is 0x2000 map bytes and 0x300 pattern words, 0x2600 bytes
        // unpacked, well inside the step of 0x8000.
        area += 0x8000;
    }
    // Texts.
    put(img, 0x246D0, pel_story_kit_text({"ONCE UPON A TIME", "THE ISLAND"}));
    put(img, 0x242F2, pel_story_kit_text({"SCENE TWO"}));
    put(img, 0x23F16, pel_story_kit_text({"SCENE THREE"}));
    put(img, 0x23C2E, pel_story_kit_text({"SCENE FOUR"}));
    put(img, 0x23926, pel_story_kit_text({"SCENE FIVE"}));
    put(img, 0x23698, pel_story_kit_text({"THE END"}));
    put(img, 0x234E2, pel_story_kit_text({"HOME AGAIN"}));
    put(img, 0x24CD6, pel_story_kit_text({"HE GOT AWAY", "WITH ALL GEMS"}));
    put(img, 0x24C5C, pel_story_kit_text({"HE GOT AWAY"}));
    // Object records and their bob bases.
    records(img, 0x24668, 4, 0x0100);
    records(img, 0x242A4, 3, 0x0200);
    records(img, 0x23EBA, 3, 0x0300);
    records(img, 0x23BDA, 3, 0x0400);
    records(img, 0x238BE, 4, 0x0500);
    records(img, 0x240E0, 1, 0x0600);
    records(img, 0x2346A, 4, 0x0700);
    records(img, 0x24B9E, 5, 0x0080);
    // Five words, 100 to 140, for each list. At 0x2429E only three fit: a fourth would land on the
    // first record at 0x242A4.
    for (uint32_t at : {0x246B0u, 0x2429Eu, 0x23906u, 0x234B2u, 0x24B3Eu})
        for (uint32_t k = 0; k < 5 && (at != 0x2429E || k < 3); k++)
            pel_cart_put16(img, at + 2 * k, 100 + 10 * k);
    // The escape's gem patterns and the try-again gems and letter row.
    for (uint32_t k = 0; k < 12; k++) pel_cart_put16(img, 0x24B84 + 2 * k, 0x2100 + k);
    // Seven words end exactly at 0x231EC, where the try-again screen's descriptor starts.
    for (uint32_t k = 0; k < 7; k++) pel_cart_put16(img, 0x231DE + 2 * k, 0x2200 + k);
    {
        const uint16_t row[] = {120, 200, 16, 0x0500, 2, 0x2301, 0, 0x2302, 0x8000};
        for (uint32_t i = 0; i < 9; i++) pel_cart_put16(img, 0x231C0 + 2 * i, row[i]);
    }
    // The pre-finale's sound choices.
    for (uint32_t i = 0; i < 64; i++) pel_cart_put16(img, 0xFAB40 + 2 * i, 0x1800 * (i % 5));
    // Credits: text, script, the pattern-0 words.
    rnc_at(img, 0x13C374, o.credits_text.empty() ? pel_story_kit_credits_text() : o.credits_text,
           0x10000);
    if (o.credits_script) {
        // Fade in at 0, a large line at 16, a small line at 20, fade out at 40, the roll at 60.
        const uint16_t script[] = {0,  0,      2,      16,     0x0002, 0x047A, 0x0100, 0x0300, 4,
                                   20, 0x0002, 0x047A, 0x0200, 0x0000, 1,      40,     5,      60};
        // Each entry is a kind and a time, and a line entry adds a long address, a map offset and
        // a base. The words 0x0002, 0x047A form the address 0x2047A, so moving the text below
        // means changing both entries.
        for (uint32_t i = 0; i < 18; i++) pel_cart_put16(img, 0x2043A + 2 * i, script[i]);
        const std::string line = "  CREDITS";
        for (uint32_t i = 0; i < 40; i++)
            pel_cart_put8(img, 0x2047A + i, i < line.size() ? uint8_t(line[i]) : ' ');
    }
    // The words run from 0 to 0xEEEE in steps of 0x1111, and the sixteenth is 0 again.
    for (uint32_t i = 0; i < 16; i++) pel_cart_put16(img, 0x144E9E + 2 * i, 0x1111 * (i % 15));
}

pel_cart_bytes pel_story_kit_image(const pel_story_kit_opts &o) {
    pel_cart_bytes img = pel_cart_image(0);
    pel_story_kit(&img, o);
    return img;
}
