// The stage's text and number printers: fixed-point numbers (against snprintf and the fraction
// tables), BCD and hex digits, tall text with colour escapes, text blocks, the digit sprites and
// the byte-coded screen writer.
#include "special/ss_runner.h"
#include "special/ss_text.h"

#include "host/mem.h"
#include "tests/special/ss_floor_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Row 32, column 0 of map page 0: a cell is 2 bytes and a row is 128, so 0x1000 / 128 = 32.
// Starting in mid page leaves room for tests that move the cursor back, such as the one that
// writes at CELL - 4.
constexpr u32 CELL = 0x25E01000u;
constexpr u32 TEXT = 0x060B8000u; // scratch bytes in work RAM for strings and scripts
// Marks a cell that nothing has written. The tests look for it next to their output to catch a
// write that runs too far, so no expected cell may have this value.
constexpr u16 FILLER = 0xEEEE;

class SsTxt : public ::testing::Test {
  protected:
    // Some tests call this again inside their loops, to give each case fresh tables and a map full
    // of FILLER. The fill covers 0x4000 bytes, which is map pages 0 and 1, so a test that checks
    // for FILLER on a higher page must extend it.
    void SetUp() override {
        ss_image::reset();
        ss_floor_image::put_txt();
        for (u32 a = 0x25E00000u; a < 0x25E04000u; a += 2) mem_w16(a, FILLER);
    }
    // ss_trace is a global that outlives the test, so a test that turns it on would leave it on
    // for the next one.
    void TearDown() override { ss_trace = 0; }
    // Reads n map cells from address at, in a form that one EXPECT_EQ can compare and print whole.
    static std::vector<u16> cells(u32 at, u32 n) {
        std::vector<u16> v(n);
        for (u32 i = 0; i < n; i++) v[i] = mem_r16(at + 2 * i);
        return v;
    }
    static u32 put_bytes(u32 at, const std::vector<u8> &b) {
        for (size_t i = 0; i < b.size(); i++) mem_w8(at + static_cast<u32>(i), b[i]);
        return at;
    }
    // Stores the string with a closing 0 and returns its start. End addresses expected by the
    // tests count that 0 as well.
    static u32 put_str(u32 at, const std::string &s) {
        std::vector<u8> b(s.begin(), s.end());
        b.push_back(0);
        return put_bytes(at, b);
    }
};

// Digits take every second cell number, so 5 is 0x30 + 10 = 0x3A.
u16 fd(int d) { // a fixed-point digit cell
    return static_cast<u16>(0x30 + 2 * d);
}

// The fixed-point field from the rules: whole part by snprintf, fraction digits from the sum of
// the table entries, trailing zeros after the first dropped.
std::vector<u16> fixed_ref(u32 value) {
    const bool neg = static_cast<s32>(value) < 0;
    // Negating as unsigned keeps 0x80000000 defined: it stays 0x80000000, and the whole part
    // becomes 32768.
    const u32 m = neg ? 0u - value : value;
    char whole[8];
    std::snprintf(whole, sizeof whole, "%u", m >> 16);
    std::vector<u16> v(12, 0);
    const int n = static_cast<int>(std::string(whole).size());
    // The whole part is right-aligned to end in cell 5, just before the point in cell 6. It has at
    // most five digits (32768), so the sign's index 5 - n is never below 0.
    for (int i = 0; i < n; i++) v[static_cast<size_t>(6 - n + i)] = fd(whole[i] - '0');
    v[static_cast<size_t>(5 - n)] = neg ? 0x2D : 0;
    v[6] = 0x2E;
    const u32 frac = m & 0xFFFF;
    // The fraction's top bit is worth 50000 hundred-thousandths. The other 15 bits are five groups
    // of three, taken from the top by shifts of 12, 9, 6, 3 and 0, each with its own table. For
    // -0.25 the fraction is 0x4000: the first group is 4 and the sum comes to 25000.
    u32 f = (frac & 0x8000) ? 50000 : 0;
    for (u32 g = 0; g < 5; g++) f += ss_floor_image::k_frac_tables[g][(frac >> (12 - 3 * g)) & 7];
    char fs[8];
    // The padding to five digits matters: a sum of 2 must read 00002, or it would print as .2.
    std::snprintf(fs, sizeof fs, "%05u", f);
    std::string s(fs);
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    // At least one digit is left, so a whole number shows .0, and at most five, which end in cell
    // 11, the last of the field.
    for (size_t i = 0; i < s.size(); i++) v[7 + i] = fd(s[i] - '0');
    return v;
}

TEST_F(SsTxt, FixedPointFieldsOfEdgeValues) {
    struct Case {
        u32 value;
        std::vector<u16> want;
    };
    const Case cases[] = {
        {0x00018000u, {0, 0, 0, 0, 0, 0x32, 0x2E, 0x3A, 0, 0, 0, 0}},
        {0xFFFFC000u, {0, 0, 0, 0, 0x2D, 0x30, 0x2E, 0x34, 0x3A, 0, 0, 0}},
        {0x7FFFFFFFu,
         {0, fd(3), fd(2), fd(7), fd(6), fd(7), 0x2E, fd(9), fd(9), fd(9), fd(9), fd(9)}},
        {0x80000000u, {0x2D, fd(3), fd(2), fd(7), fd(6), fd(8), 0x2E, fd(0), 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, fd(0), 0x2E, fd(0), 0, 0, 0, 0}},
        {0xFFFF0000u, {0, 0, 0, 0, 0x2D, fd(1), 0x2E, fd(0), 0, 0, 0, 0}},
        // 1/65536: 0.00002, so the zeros before the 2 are printed.
        {0x000A0001u, {0, 0, 0, 0, fd(1), fd(0), 0x2E, fd(0), fd(0), fd(0), fd(0), fd(2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_EQ(ss_Txt_PrintFixed(c.value, CELL), CELL + 24);
        EXPECT_EQ(cells(CELL, 12), c.want);
        // Checks the reference itself against the hand-written cells, since the random and matrix
        // tests rely on it alone.
        EXPECT_EQ(cells(CELL, 12), fixed_ref(c.value));
        EXPECT_EQ(mem_r16(CELL + 24), FILLER);
    }
}

TEST_F(SsTxt, FixedPointAgainstTheRulesForRandomValues) {
    std::mt19937 rng(48);
    for (int i = 0; i < 3000; i++) {
        u32 v = static_cast<u32>(rng());
        // Shifts by 0 to 30 bits. Without this, nearly all values would have four or five digits
        // before the point and the short fields would hardly be tried.
        if (i % 3 == 0) v >>= rng() % 31; // small magnitudes too
        ss_Txt_PrintFixed(v, CELL);
        ASSERT_EQ(cells(CELL, 12), fixed_ref(v)) << std::hex << v;
    }
}

TEST_F(SsTxt, MatrixPrintsThreeFieldsALineOnFourLines) {
    const u32 mtx = TEXT;
    for (u32 k = 0; k < 12; k++) mem_w32(mtx + 4 * k, (k + 1) * 0x10000u);
    ss_Txt_PrintMatrix(mtx, CELL);
    for (u32 line = 0; line < 4; line++)
        for (u32 k = 0; k < 3; k++) {
            // A field is 12 cells, or 24 bytes, and the next starts 26 bytes on. The cell between
            // them must keep its FILLER.
            u32 at = CELL + 128 * line + 26 * k;
            EXPECT_EQ(cells(at, 12), fixed_ref((3 * line + k + 1) * 0x10000u)) << line << k;
            if (k < 2) {
                EXPECT_EQ(mem_r16(at + 24), FILLER);
            }
        }
}

TEST_F(SsTxt, BcdConversions) {
    std::mt19937 rng(4848);
    for (int i = 0; i < 2000; i++) {
        // Kept below 100000000 because eight nibbles hold eight decimal digits.
        u32 v = static_cast<u32>(rng() % 100000000u);
        if (i % 4 == 0) v %= 1000;
        char s[16];
        std::snprintf(s, sizeof s, "%08u", v);
        // Reading the decimal text as hex gives the BCD value: 1234 becomes "00001234" and then
        // 0x1234.
        ASSERT_EQ(ss_Txt_ToBcd(v), static_cast<u32>(std::stoul(s, nullptr, 16))) << v;
    }
    EXPECT_EQ(ss_Txt_ToBcd(12345678), 0x12345678u);
    EXPECT_EQ(ss_Txt_ToBcd(0), 0u);

    struct Case {
        u32 value, n;
        std::string want;
    };
    // A field wider than the number is padded with spaces on the left, a narrower one keeps the
    // low digits (0x123 in 2 gives 23), and zero still shows one 0.
    const Case cases[] = {{0x12, 4, "  12"},           {0x123, 2, "23"}, {0, 3, "  0"},
                          {0x98765432, 8, "98765432"}, {0x5, 1, "5"},    {0x1000, 6, "  1000"}};
    for (const Case &c : cases) {
        mem_fill(TEXT, 'x', 16);
        ss_Txt_BcdToAscii(c.value, TEXT, c.n);
        std::string got(c.n, '?');
        for (u32 i = 0; i < c.n; i++) got[i] = static_cast<char>(mem_r8(TEXT + i));
        EXPECT_EQ(got, c.want) << std::hex << c.value;
        // The byte after the field must still be 'x': no terminator is written, so a caller can't
        // treat the result as a C string.
        EXPECT_EQ(mem_r8(TEXT + c.n), 'x');
    }
}

// The tall cells of glyph g with base b: top row and bottom row.
std::pair<u16, u16> tall(u16 b, int g) {
    // Each glyph has two neighbouring cell numbers, the upper half first. With base 0xD000, glyph
    // 2 is 0xD084 above 0xD085.
    u16 top = static_cast<u16>(b + 2 * g + 0x80);
    return {top, static_cast<u16>(top + 1)};
}

TEST_F(SsTxt, TallBcdDigitsWithAndWithoutBlanks) {
    struct Case {
        u32 value;
        bool blank;
        u32 colour;
        std::vector<int> glyphs; // cell + 2 .. cell + 16, highest nibble first
    };
    // Glyph 0 is the blank and digit d is glyph d + 1. Blanking stops at the first nonzero nibble,
    // so the inner 0 of 0x1203 is glyph 1, and the last digit is printed even when the value is 0.
    const Case cases[] = {
        {0, true, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
        {0x1203, true, 2, {0, 0, 0, 0, 2, 3, 1, 4}},
        {0x1203, false, 3, {1, 1, 1, 1, 2, 3, 1, 4}},
        {0x9000000A, true, 4, {10, 1, 1, 1, 1, 1, 1, 42}}, // nibble 10 is the glyph of ':'
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.blank)
            ss_Txt_PrintBcdTallBlank(c.value, CELL, c.colour);
        else
            ss_Txt_PrintBcdTall(c.value, CELL, c.colour);
        const u16 base = ss_floor_image::k_txt_colours[c.colour];
        // The eight digits start one cell after the given address and end at +16, so the cells at
        // +0 and +18 must stay untouched.
        EXPECT_EQ(mem_r16(CELL), FILLER);
        EXPECT_EQ(mem_r16(CELL + 18), FILLER);
        for (u32 i = 0; i < 8; i++) {
            auto [top, bottom] = tall(base, c.glyphs[i]);
            EXPECT_EQ(mem_r16(CELL + 2 + 2 * i), top) << std::hex << c.value << " " << i;
            EXPECT_EQ(mem_r16(CELL + 130 + 2 * i), bottom) << std::hex << c.value << " " << i;
        }
    }
}

TEST_F(SsTxt, TallTextSwitchesColourInMidText) {
    // The literals are split because a hex escape takes in every hex digit that follows: "\x403"
    // would be one character, not 0x40 and then '3'.
    u32 s = put_str(TEXT, std::string("A1") + "\x40"
                                              "3"
                                              "-%"
                                              "\x40"
                                              "0"
                                              "Z!");
    // Ten characters and the closing 0 make 11 bytes. The two colour escapes take two bytes each
    // and no cell, which leaves six glyphs.
    EXPECT_EQ(ss_Txt_PrintTall(s, CELL, 2), s + 11);
    const struct {
        u16 base;
        int glyph;
    } want[] = {{0xD000, 11}, {0xD000, 2}, {0xE000, 44}, {0xE000, 49}, {0x2000, 36}, {0x2000, 45}};
    for (u32 i = 0; i < 6; i++) {
        auto [top, bottom] = tall(want[i].base, want[i].glyph);
        EXPECT_EQ(mem_r16(CELL + 2 * i), top) << i;
        EXPECT_EQ(mem_r16(CELL + 128 + 2 * i), bottom) << i;
    }
    EXPECT_EQ(mem_r16(CELL + 12), FILLER);
}

TEST_F(SsTxt, StringsAndBlocks) {
    u32 s = put_str(TEXT, "HI 9");
    u32 str = s, cell = CELL;
    // Both cursors are moved: the string past its 0, the cell just behind the last character. The
    // 0 itself writes no cell.
    ss_Txt_PrintStringAdv(&str, &cell);
    EXPECT_EQ(str, s + 5);
    EXPECT_EQ(cell, CELL + 8);
    EXPECT_EQ(cells(CELL, 5), (std::vector<u16>{'H', 'I', ' ', '9', FILLER}));

    // A block at column 3, row 2 of map page 1: a line, a line break (continuing at the next
    // even address), a skipped 0, a byte above 0x7F sign-extended, the end.
    mem_w8(0x060FFD29u, 1);
    // The byte at 0x060FFD29 selects the map page, and a page is 0x2000 bytes.
    const u32 page = 0x25E02000u;
    u32 blk = TEXT + 0x40;
    mem_w16(blk, 3);
    mem_w16(blk + 2, 2);
    // The break 0xFF is at blk + 6, so the next even address is blk + 8 and the 0x77 between them
    // is skipped. The end mark 0xFE at blk + 11 gives the returned blk + 12.
    put_bytes(blk + 4, {'A', 'B', 0xFF, 0x77, 'C', 0, 0x90, 0xFE});
    EXPECT_EQ(ss_Txt_PrintBlock(blk), blk + 12);
    EXPECT_EQ(cells(page + 128 * 2 + 6, 3), (std::vector<u16>{'A', 'B', FILLER}));
    EXPECT_EQ(cells(page + 128 * 3 + 6, 3), (std::vector<u16>{'C', 0xFF90, FILLER}));

    // The tall block: base word 0 at the start, two rows a line, escapes.
    mem_w8(0x060FFD29u, 0);
    put_bytes(blk + 4, {'A', 0x40, '4', 'B', 0xFF, 0x77, 'C', 0xFE});
    EXPECT_EQ(ss_Txt_PrintBlockTall(blk), blk + 12);
    const u32 at = 0x25E00000u + 128 * 2 + 6;
    EXPECT_EQ(mem_r16(at), tall(0, 11).first);
    EXPECT_EQ(mem_r16(at + 128), tall(0, 11).second);
    EXPECT_EQ(mem_r16(at + 2), tall(0xF000, 12).first);
    // The colour chosen on the first line still holds after the line break, so 'C' also has base
    // 0xF000.
    EXPECT_EQ(mem_r16(at + 256), tall(0xF000, 13).first);
    EXPECT_EQ(mem_r16(at + 384), tall(0xF000, 13).second);
}

TEST_F(SsTxt, HexDigits) {
    EXPECT_EQ(ss_Txt_PrintHexN(0xABCDEF12u, CELL, 3), CELL);
    EXPECT_EQ(cells(CELL, 4), (std::vector<u16>{'F', '1', '2', FILLER}));
    EXPECT_EQ(ss_Txt_PrintHex8(0x0123ABCDu, CELL), CELL);
    EXPECT_EQ(cells(CELL, 9), (std::vector<u16>{'0', '1', '2', '3', 'A', 'B', 'C', 'D', FILLER}));
    // The cells still hold the eight digits of the call before, so this also shows that leading
    // zeros are overwritten with 0 cells and not just skipped.
    ss_Txt_PrintHex8Pad(0x00A0F00u, CELL);
    EXPECT_EQ(cells(CELL, 8), (std::vector<u16>{0, 0, 0, 'A', '0', 'F', '0', '0'}));
    ss_Txt_PrintHex8Pad(0, CELL);
    EXPECT_EQ(cells(CELL, 8), (std::vector<u16>{0, 0, 0, 0, 0, 0, 0, '0'}));
    // At a column and row of page 0.
    ss_Txt_PrintHex1At(0x3C, 5, 1);
    // Column 5 is 10 bytes and row 1 is 128. Of 0x3C the low nibble alone is printed.
    EXPECT_EQ(mem_r16(0x25E00000u + 128 + 10), 'C');
    ss_Txt_PrintHex2At(0x1E7, 6, 1);
    EXPECT_EQ(cells(0x25E00000u + 128 + 12, 3), (std::vector<u16>{'E', '7', FILLER}));
    EXPECT_EQ(ss_Txt_CellAddress(2, 3), 0x25E00000u + 4 + 384);
    mem_w8(0x060FFD29u, 3);
    EXPECT_EQ(ss_Txt_CellAddress(2, 3), 0x25E06000u + 4 + 384);
}

TEST_F(SsTxt, DigitSpritesCopyTheirNibblesRecordsMovingLeft) {
    // The table starts with 16 word offsets, counted from the table itself, and the five-word
    // records follow from 0x40. Each record word encodes its nibble and position, so a wrong copy
    // shows where it came from.
    const u32 list = TEXT, table = TEXT + 0x200;
    mem_w16(list, 8); // entries from list + 8
    for (u32 d = 0; d < 16; d++) {
        mem_w16(table + 2 * d, static_cast<u16>(0x40 + 10 * d)); // record of nibble d
        for (u32 w = 0; w < 5; w++)
            mem_w16(table + 0x40 + 10 * d + 2 * w, static_cast<u16>(0x100 * d + w + 100));
    }
    struct Case {
        u32 value, maxdigits;
        std::vector<u32> nibbles;
    };
    // Sprites are built from the lowest nibble up and stop after the highest nonzero one. A
    // maxdigits of 0 sets no limit, while 3 keeps the three lowest digits.
    const Case cases[] = {{0x305, 0, {5, 0, 3}},
                          {0, 0, {0}},
                          {0x12345678, 3, {8, 7, 6}},
                          {0xF0000000, 0, {0, 0, 0, 0, 0, 0, 0, 15}}};
    for (const Case &c : cases) {
        mem_fill(list + 8, 0x55, 200);
        ss_Txt_BuildBcdSprites(c.value, list, table, c.maxdigits);
        u32 e = list + 8;
        for (u32 k = 0; k < c.nibbles.size(); k++, e += 20) {
            const u32 d = c.nibbles[k];
            EXPECT_EQ(mem_r16(e), 0x100 * d + 100) << k;
            // The record's second word drops by 15 for each digit already placed. In 0x305 the
            // third sprite is nibble 3, so it holds 0x300 + 101 - 30 = 839.
            EXPECT_EQ(mem_r16(e + 2), static_cast<u16>(0x100 * d + 101 - 15 * k)) << k;
            EXPECT_EQ(mem_r16(e + 8), 0x100 * d + 104) << k;
            // Entries are 20 bytes apart but the record fills just the first 10; the next word
            // must keep its old contents.
            EXPECT_EQ(mem_r16(e + 10), 0x5555u) << k;
        }
        EXPECT_EQ(mem_r16(e), 0xFFFFu) << std::hex << c.value;
    }
    EXPECT_EQ(ss_Txt_SetR2To0(), 0u);
    EXPECT_EQ(ss_Txt_SetR2To2(), 2u);
}

TEST_F(SsTxt, ScreenWriterScripts) {
    struct Case {
        const char *what;
        std::vector<u8> script;
        u32 at;                // where the cells are checked
        std::vector<u16> want; // from there
    };
    // Bytes from 0x80 up are commands whose low two bits don't matter: 0x9B acts as 0x98 and 0x81
    // as 0x80. Counts are stored less one, so {0x98, 2, ...} fills three cells. The end command
    // 0x80 takes one more byte, which the returned address includes.
    const Case cases[] = {
        {"fill", {0x98, 2, 0x12, 0x34, 0x80, 0}, CELL, {0x1234, 0x1234, 0x1234, FILLER}},
        {"literals and low command bits",
         {'A', 0x9B, 1, 0xFF, 0xFF, 'B', 0x81, 9},
         CELL,
         {0x7041, 0xFFFF, 0xFFFF, 0x7042, FILLER}},
        {"steps wrap",
         {0x9C, 2, 0xFF, 0xFE, 0xA0, 1, 0, 1, 0xA4, 1, 0, 0, 0xA8, 1, 0, 0, 0x80, 0},
         CELL,
         {0xFFFE, 0xFFFF, 0, 1, 3, 0, 0xFFFF, 0, 0xFFFE, FILLER}},
        {"cursor set",
         {0x84, 0x08, 0x02, 0x98, 0, 0xAB, 0xCD, 0x80, 0},
         0x25E01004u,
         {0xABCD, FILLER}},
        {"cursor moves",
         {0xB4, 0xFE, 0x98, 0, 0, 1, 0xB8, 0x00, 0x03, 0x98, 0, 0, 2, 0x80, 0},
         CELL - 4,
         {1, FILLER, FILLER, FILLER, 2}},
        {"down", {0xAC, 2, 0, 9, 0x98, 0, 0, 8, 0x80, 0}, CELL, {9}},
        {"word list", {0x94, 1, 0x11, 0x11, 0x22, 0x22, 0x80, 0}, CELL, {0x1111, 0x2222, FILLER}},
        {"copy from the cursor",
         {0x98, 1, 0, 5, 0xC0, 0xFF, 0xFE, 1, 0x80, 0},
         CELL,
         {5, 5, 5, 5, FILLER}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // A literal byte b is printed as the word at 0x060434EC + 2 * b, so 'A' (0x41) gives
        // 0x7041. The word list command writes into this same table, so it is set up again for
        // each case.
        for (u32 k = 0; k < 128; k++) mem_w16(0x060434ECu + 2 * k, static_cast<u16>(0x7000 + k));
        u32 s = put_bytes(TEXT, c.script);
        EXPECT_EQ(ss_Txt_ScreenWriter(s, CELL), s + static_cast<u32>(c.script.size()));
        EXPECT_EQ(cells(c.at, static_cast<u32>(c.want.size())), c.want);
    }
    // The down command's rows and the word list's counter.
    SetUp();
    put_bytes(TEXT, {0xAC, 2, 0, 9, 0xB0, 1, 0, 7, 0x94, 2, 0, 1, 0, 2, 0, 3, 0x80, 0});
    ss_Txt_ScreenWriter(TEXT, CELL);
    // Down from CELL to CELL + 256, the cursor a row below; up from there two rows; the word
    // list where the up run left the cursor.
    EXPECT_EQ(mem_r16(CELL), 9u);
    EXPECT_EQ(mem_r16(CELL + 384), 7u);
    EXPECT_EQ(mem_r16(CELL + 256), 7u);
    EXPECT_EQ(cells(CELL + 128, 4), (std::vector<u16>{1, 2, 3, FILLER}));
    // The word list stores a running byte offset, 0, 2, 4, in the first entries of the literal
    // table, one for each word written.
    for (u32 k = 0; k < 3; k++) EXPECT_EQ(mem_r16(0x060434ECu + 2 * k), 2 * k) << k;
    EXPECT_EQ(mem_r16(0x060434ECu + 6), 0u);
    // A copy from a cell index of the first map, signed 24 bits.
    SetUp();
    // These source cells lie inside the area that SetUp fills, so they must be written after it.
    mem_w16(0x25E00000u + 2 * 0x123, 0x4444);
    mem_w16(0x25E00000u + 2 * 0x124, 0x5555);
    put_bytes(TEXT, {0xBC, 0x00, 0x01, 0x23, 1, 0x80, 0});
    ss_Txt_ScreenWriter(TEXT, CELL);
    EXPECT_EQ(cells(CELL, 3), (std::vector<u16>{0x4444, 0x5555, FILLER}));
}

TEST_F(SsTxt, ScreenWriterEndsAtACommandWithoutHandler) {
    ss_trace = 1;
    // 0xC7 differs from 0xC4 only in the low two bits, yet the message must name the byte as it
    // stood in the script.
    for (u8 cmd : {0xC4, 0xC7, 0xFC}) {
        SetUp();
        ss_trace = 1;
        u32 s = put_bytes(TEXT, {0x98, 0, 0x12, 0x34, cmd, 0x98, 0, 0x56, 0x78});
        u32 end = 0;
        std::string log = test_stderr_of([&] { end = ss_Txt_ScreenWriter(s, CELL); });
        // The command is at s + 4 and the script ends two bytes past its start, the same distance
        // as for 0x80. The fill that follows must not run.
        EXPECT_EQ(end, s + 6);
        EXPECT_EQ(cells(CELL, 2), (std::vector<u16>{0x1234, FILLER}));
        char want[96];
        std::snprintf(
            want, sizeof want,
            "special stage: Txt_ScreenWriter: command 0x%02X has no handler (0x00000000)\n", cmd);
        EXPECT_NE(log.find(want), std::string::npos) << log;
    }
    // An emptied table entry ends the script the same way, naming nothing; without the trace
    // there is no message.
    SetUp();
    ss_trace = 0;
    // Handlers are indexed by (command - 0x80) / 4, so entry 6 belongs to 0x98.
    mem_w32(0x06043388u + 4 * 6, 0);
    u32 s = put_bytes(TEXT, {0x98, 0, 0x12, 0x34, 0x80, 0});
    std::string log = test_stderr_of([&] { EXPECT_EQ(ss_Txt_ScreenWriter(s, CELL), s + 2); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(mem_r16(CELL), FILLER);
}

} // namespace
