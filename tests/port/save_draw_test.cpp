// The port pages' drawing kit: each command against hand-assembled words, the list's limit,
// text widths, glyph placement and the port's glyphs, the card board's cuts, and pages drawn
// by the renderer.
#include "port/save_draw.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "video/render.h"
#include "video/spe.h"

#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

// Size of one list entry in bytes: sixteen 16-bit words, so entry n starts at byte 32 * n of the
// list.
constexpr u32 CMD = 32;
using words = std::array<u16, 16>;

words cmd_words(u32 index) {
    words w{};
    for (u32 i = 0; i < 16; i++) w[i] = mem_r16(GT_spe_cmd_list.addr + CMD * index + 2 * i);
    return w;
}
u32 count(void) {
    return gv_rd(GV_spe_cmd_count);
}

// Commands are compared as text so that a mismatch prints all sixteen words of both sides at once.
// Each word takes four digits and a space, which with the closing NUL fits the 8-byte buffer.
std::string hex(const words &w) {
    std::string s;
    char b[8];
    for (u16 v : w) {
        std::snprintf(b, sizeof b, "%04X ", v);
        s += b;
    }
    return s;
}

// Base fixture for tests that look straight into the command list. It leaves the list with two
// entries already counted, so the first command a test draws lands in entry 2.
class SaveDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        scene_reset(0);
        save_draw_reset_for_test();
        // Stale bytes where the commands go: every field not named must come out 0.
        mem_fill(GT_spe_cmd_list.addr, 0xAA, CMD * 512);
        gv_wr(GV_spe_cmd_count, 2);
    }
};

// --- Commands ---------------------------------------------------------------------------------

struct cmd_case {
    // Used only in the failure trace, where it tells which command of the table went wrong.
    const char *name;
    std::function<void()> draw;
    words want; // with the clip bits 0; the mode word (index 2) gets the clip bits ORed in
};

// The expected words show how the arguments are packed. The texture word is the offset from
// 0x05C00000 divided by 8: 0x05C4E000 gives 0x4E000 / 8 = 0x9C00. The size word holds the width in
// units of 8 above the height: 136 x 201 gives 17 and 201, or 0x11C9. Coordinates keep their low
// 16 bits, so 70000 (0x11170) becomes 0x1170. Colours of quads, triangles and polygons get bit 15
// set, corners run clockwise from the top left, and a triangle repeats its third point as the
// fourth.
const std::vector<cmd_case> &cmd_cases(void) {
    static const std::vector<cmd_case> cases = {
        {"cmd_new",
         [] { EXPECT_EQ(cmd_new(0x1234, 0x08A8), GT_spe_cmd_list.addr + 2 * CMD); },
         {0x1234, 0, 0x08A8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sprite",
         [] { save_sprite(0x05C4E000u, 136, 201, -3, 250, 0x08A8, 0x1111); },
         {0x0C00, 0, 0x08A8, 0x1111, 0x9C00, 0x11C9, 0xFFFD, 0x00FA, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sprite coordinates wrap at 16 bits",
         [] { save_sprite(0x05C40008u, 16, 8, 70000, -70000, 0x08AA, 0); },
         {0x0C00, 0, 0x08AA, 0, 0x8001, 0x0208, 0x1170, 0xEE90, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mirrored sprite",
         [] { save_sprite_flip(0x05C4E000u, 136, 201, 7, -8, 0x08A8, 2); },
         {0x0C10, 0, 0x08A8, 2, 0x9C00, 0x11C9, 7, 0xFFF8, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"scaled sprite",
         [] { save_sprite_scaled(0x05C7D280u + 128 * 65, 8, 16, 10, 20, -25, 35, 0x08A0, 0x4100); },
         {0x0001, 0, 0x08A0, 0x4100, 0xFE60, 0x0110, 10, 20, 0, 0, 0xFFE7, 35, 0, 0, 0, 0}},
        {"quad",
         [] { save_quad(-54, 0, 373, 223, 0x1234, 0); },
         {0x0C04, 0, 0x08C0, 0x9234, 0, 0, 0xFFCA, 0, 0x0175, 0, 0x0175, 0x00DF, 0xFFCA, 0x00DF, 0,
          0}},
        {"half-transparent quad",
         [] { save_quad(1, 2, 3, 4, 0x8001, 7); },
         {0x0C04, 0, 0x08C3, 0x8001, 0, 0, 1, 2, 3, 2, 3, 4, 1, 4, 0, 0}},
        {"triangle",
         [] { save_triangle(1, 2, 3, 4, -5, 6, 0x001F); },
         {0x0C04, 0, 0x08C0, 0x801F, 0, 0, 1, 2, 3, 4, 0xFFFB, 6, 0xFFFB, 6, 0, 0}},
        {"polygon",
         [] { save_poly(1, 2, 3, 4, 5, 6, 7, -8, 0x7FFF); },
         {0x0C04, 0, 0x08C0, 0xFFFF, 0, 0, 1, 2, 3, 4, 5, 6, 7, 0xFFF8, 0, 0}},
        {"outline",
         [] { frame(10, 20, 30, 40); },
         {0x0C05, 0, 0x08C0, 0xFF58, 0, 0, 10, 20, 30, 20, 30, 40, 10, 40, 0, 0}},
        {"user clip",
         [] { user_clip(-54, 30, 373, 223); },
         {0x0008, 0, 0, 0, 0, 0, 0xFFCA, 30, 0, 0, 0x0175, 0x00DF, 0, 0, 0x5744, 0}},
    };
    return cases;
}

// Each case runs with the clip bits off and on. The bits come from save_clip_set, not from an
// argument of the drawing call, so every command has to pick them up, the user clip command
// included.
TEST_F(SaveDraw, EachCommandWritesItsWordsWithTheClipBitsInItsMode) {
    for (u16 clip : {u16(0), SAVE_CLIP_USER}) {
        for (const cmd_case &c : cmd_cases()) {
            SCOPED_TRACE(std::string(c.name) + (clip ? " clipped" : ""));
            // Refilled for each case, as the previous one wrote entry 2. Entry 3 has to stay
            // 0xAAAA, which catches a command that writes beyond its 32 bytes.
            mem_fill(GT_spe_cmd_list.addr, 0xAA, CMD * 4);
            gv_wr(GV_spe_cmd_count, 2);
            save_clip_set(clip);
            c.draw();
            ASSERT_EQ(count(), 3u);
            words want = c.want;
            want[2] |= clip;
            EXPECT_EQ(hex(cmd_words(2)), hex(want));
            EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 3 * CMD), 0xAAAA) << "wrote past its entry";
        }
    }
}

// The limit is tested before adding: with 499 commands in the list one more is taken, into entry
// 499, and with 500 cmd_new returns 0. The helpers built on it must then leave both the list and
// the count alone.
TEST_F(SaveDraw, TheListTakesCommandsWhileItHoldsAtMost499AndThenSilentlyNoMore) {
    gv_wr(GV_spe_cmd_count, 498);
    // The error output is captured over the whole run, so that a message printed for a dropped
    // command fails the test.
    const std::string said = test_stderr_of([] {
        EXPECT_EQ(cmd_new(0x0C00, 0), GT_spe_cmd_list.addr + 498 * CMD);
        EXPECT_EQ(count(), 499u);
        EXPECT_EQ(cmd_new(0x0C00, 0), GT_spe_cmd_list.addr + 499 * CMD);
        EXPECT_EQ(count(), 500u);
        EXPECT_EQ(cmd_new(0x0C00, 0), 0u);
        save_sprite(0x05C4E000u, 8, 8, 0, 0, 0, 0);
        save_quad(0, 0, 1, 1, 0, 0);
        frame(0, 0, 1, 1);
        user_clip(0, 0, 1, 1);
        board_draw(0, 0, 92, 105, SAVE_MODE_RGB);
        EXPECT_EQ(save_text("AB", 0, 0, SAVE_TEXT_NORMAL), 8); // no ink yet: blanks of 4
    });
    EXPECT_EQ(count(), 500u);
    // Entry 500 is the first one past the limit; the stale fill there proves that the dropped
    // commands did not write before giving up.
    EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 500 * CMD), 0xAAAA);
    EXPECT_EQ(said, "");
}

// --- Text -------------------------------------------------------------------------------------

// A glyph with ink in columns lo..hi of row 5 (none when lo > hi).
void put_glyph(int code, int lo, int hi) {
    // A glyph is 16 rows of 8 columns with one byte per dot, 128 bytes in all, so row 5 starts at
    // byte 40. Any byte other than 0 counts as ink.
    u8 g[128] = {};
    for (int c = lo; c <= hi; c++) g[5 * 8 + c] = 0x41;
    mem_write(SAVE_FONT_BASE + 128 * u32(code), g, sizeof g);
}

// Adds a font with known ink to the list fixture, so that widths and pen positions can be worked
// out by hand.
class SaveText : public SaveDraw {
  protected:
    void SetUp() override {
        SaveDraw::SetUp();
        mem_fill(SAVE_FONT_BASE, 0, 128 * 256);
        put_glyph('A', 1, 6); // ink 6 wide from column 1
        put_glyph('W', 0, 7);
        put_glyph('F', 2, 5);
        put_glyph('I', 3, 3);
        put_glyph('!', 1, 0); // no ink
        put_glyph('[', 0, 7); // 91: outside the measured codes
        put_glyph('a', 0, 7); // lowercase glyphs are never used
        // Comes after the glyphs are placed because this call also measures the ink. It writes the
        // port's own glyphs too, none of which has a code used above.
        save_font_glyphs();
    }
};

// A glyph with ink advances the pen by its ink width plus 1, one without ink by 4, and the width
// leaves out the last gap. "AaA" is 3 * 7 - 1 = 20 and "A!A" is 7 + 4 + 7 - 1 = 17. "[" has ink in
// this font but lies outside the measured codes, so it counts as a blank, as do "~" and bytes from
// 0x80 up.
TEST_F(SaveText, WidthsAdvanceByInkAndBlanksByFour) {
    struct {
        const char *text;
        int width;
    } cases[] = {
        {"", 0},     {"A", 6}, {"a", 6}, {"AaA", 20}, {"!", 3},        {" ", 3}, {"[", 3},
        {"A!A", 17}, {"W", 8}, {"I", 1}, {"FI", 6},   {"\x80\xff", 7}, {"~", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(save_text_width(c.text), c.width);
        // The advance sum that save_text returns is the width plus 1.
        gv_wr(GV_spe_cmd_count, 2);
        // The empty string is the exception to the plus 1: nothing is advanced, so both calls give
        // 0.
        EXPECT_EQ(save_text(c.text, 0, 0, SAVE_TEXT_NORMAL), c.text[0] ? c.width + 1 : 0);
    }
    int left = -1, width = -1;
    save_glyph_ink('A', &left, &width);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(width, 6);
    // A glyph without ink must report 0 for both values; the variables still hold the 1 and 6 of
    // "A", so outputs left unwritten would show.
    save_glyph_ink('!', &left, &width);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(width, 0);
}

// The glyph is placed at the pen minus its first ink column. From 100, "A" (ink from column 1)
// goes to 99 and the pen to 107; "F" (from column 2) goes to 105 and the pen to 112; the space and
// "!" add 4 each, and "W" (from column 0) lands on 120.
TEST_F(SaveText, GlyphsAreDrawnSoThatTheirInkStartsAtThePen) {
    EXPECT_EQ(save_text("aF !W", 100, -4, SAVE_TEXT_DIM), 7 + 5 + 4 + 4 + 9);
    // Three commands for five characters: neither the space nor the inkless "!" takes an entry.
    ASSERT_EQ(count(), 5u);
    struct {
        int code, x;
    } want[] = {{'A', 99}, {'F', 105}, {'W', 120}};
    for (u32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const words w = cmd_words(2 + i);
        EXPECT_EQ(w[0], 0x0C00);
        EXPECT_EQ(w[2], SAVE_MODE_BANK);
        EXPECT_EQ(w[3], SAVE_TEXT_DIM);
        // Glyphs lie 128 bytes apart, which is 16 texture units of 8 bytes. For "A" this is 1040 -
        // 1456 = -416, stored as 0xFE60.
        EXPECT_EQ(w[4], u16(16 * want[i].code - 1456));
        EXPECT_EQ(w[5], 0x0110);
        EXPECT_EQ(s16(w[6]), want[i].x);
        EXPECT_EQ(s16(w[7]), -4);
    }
    // A full list drops glyphs, the pen still moves.
    gv_wr(GV_spe_cmd_count, 499);
    EXPECT_EQ(save_text("AA", 0, 0, SAVE_TEXT_NORMAL), 14);
    EXPECT_EQ(count(), 500u);
}

// With fixed cells each character takes one cell whatever its ink, and the glyph is not shifted to
// its first ink column. A cell 8 wide gives a plain sprite; another width gives a scaled one.
TEST_F(SaveText, FixedCellsDrawWholeGlyphsAndScaleOtherCellWidths) {
    save_text_cells("a! W", 10, 20, 8, SAVE_TEXT_NORMAL);
    ASSERT_EQ(count(), 5u); // the blank is not drawn, the empty glyph is
    const int codes[] = {'A', '!', 'W'};
    // Cells start at 10, 18, 26 and 34; the space is not drawn but still uses up the one at 26.
    const int xs[] = {10, 18, 34};
    for (u32 i = 0; i < 3; i++) {
        const words w = cmd_words(2 + i);
        EXPECT_EQ(w[0], 0x0C00);
        EXPECT_EQ(w[4], save_glyph_texture(codes[i]));
        EXPECT_EQ(s16(w[6]), xs[i]);
        EXPECT_EQ(w[7], 20);
    }
    gv_wr(GV_spe_cmd_count, 2);
    save_text_cells("I~F", -5, 0, 12, SAVE_TEXT_NORMAL);
    ASSERT_EQ(count(), 4u);
    const words a = cmd_words(2), b = cmd_words(3);
    // Cells 12 wide starting at -5: the far corner is inclusive, so it lies at -5 + 12 - 1 = 6
    // across and at 15 down. The "~" draws nothing but keeps its cell, so "F" starts at -5 + 2 *
    // 12 = 19 and ends at 30.
    EXPECT_EQ(hex(a), hex({0x0001, 0, 0x08A0, 0x4100, save_glyph_texture('I'), 0x0110, 0xFFFB, 0, 0,
                           0, 6, 15, 0, 0, 0, 0}));
    EXPECT_EQ(s16(b[6]), 19);
    EXPECT_EQ(s16(b[10]), 30);
}

// The result is x + (f - w) / 2, with w taken as at least 1. A width of 0 in a field of 100 gives
// 99 / 2 = 49, so 10 becomes 59. A text wider than its field starts left of it: (3 - 8) / 2 is -2,
// not -3.
TEST(SaveTextCentre, CentresWithAtLeastOneDotAndRoundsTowardZero) {
    struct {
        s32 x, f, w, at;
    } cases[] = {{10, 100, 0, 59}, {10, 100, 1, 59}, {10, 100, 40, 40}, {10, 100, 41, 39},
                 {10, 3, 8, 8},    {0, 0, 0, 0},     {-20, 7, 2, -18}};
    for (const auto &c : cases)
        EXPECT_EQ(save_text_centre(c.x, c.f, c.w), c.at) << c.f << " " << c.w;
}

// --- The port's glyphs ------------------------------------------------------------------------

// Rows of a glyph: '#' the row's ink, 'a' and 'b' the row's left and right ink, 's' the
// shadow 0x66, '.' 0.
struct glyph_rows {
    const char *row[16];
    // Left and right ink of each row. Rows not listed are 0, which suits rows that hold only
    // shadow or nothing; rows marked with "#" use just the first value.
    u8 ink[16][2];
};

// Rebuilds each of the 128 bytes from the row's pattern letter and ink pair, and names the row and
// column of a byte that differs.
void expect_glyph(int code, const glyph_rows &g) {
    u8 got[128];
    mem_read(got, SAVE_FONT_BASE + 128 * u32(code), sizeof got);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 8; c++) {
            const char p = g.row[r][c];
            const u8 want = p == '#' || p == 'a' ? g.ink[r][0]
                            : p == 'b'           ? g.ink[r][1]
                            : p == 's'           ? 0x66
                                                 : 0;
            EXPECT_EQ(got[r * 8 + c], want) << char(code) << " row " << r << " column " << c;
        }
}

TEST_F(SaveDraw, ThePortsGlyphsAreWrittenByteForByte) {
    // The fill is neither 0 nor a byte the expected glyphs use, so a dot that save_font_glyphs
    // fails to write cannot pass for background or shadow.
    mem_fill(SAVE_FONT_BASE, 0xEE, 128 * 256);
    memw_bump();
    save_font_glyphs();
    const glyph_rows percent = {{".##s.##s", ".###s###", ".###s###", "..######", "....###s",
                                 "....###s", "...####s", "...###s.", "...###s.", "..####s.",
                                 "..###s..", "..###s..", ".#####s.", ".###s###", ".###s###",
                                 "..##s.##"},
                                {{0x7D},
                                 {0x7B},
                                 {0x7B},
                                 {0x79},
                                 {0x79},
                                 {0x78},
                                 {0x78},
                                 {0x77},
                                 {0x77},
                                 {0x76},
                                 {0x76},
                                 {0x75},
                                 {0x75},
                                 {0x74},
                                 {0x73},
                                 {0x73}}};
    expect_glyph('%', percent);
    const glyph_rows plus = {
        {"........", "........", "........", "........", "........", "........", "...##s..",
         "...##s..", ".######s", ".######s", ".ss##sss", "...##s..", "...sss..", "........",
         "........", "........"},
        {{0}, {0}, {0}, {0}, {0}, {0}, {0x79}, {0x79}, {0x78}, {0x78}, {0x77}, {0x77}}};
    expect_glyph('+', plus);
    // Both parentheses share these ink pairs row by row and differ only in their shape. The last
    // row is 0 because it has nothing but shadow.
    const u8 pairs[16][2] = {{0x7F, 0x7F}, {0x7D, 0x7F}, {0x7D, 0x7D}, {0x7B, 0x7D},
                             {0x7B, 0x7B}, {0x79, 0x7B}, {0x79, 0x79}, {0x78, 0x79},
                             {0x78, 0x78}, {0x77, 0x78}, {0x77, 0x77}, {0x76, 0x77},
                             {0x76, 0x76}, {0x75, 0x76}, {0x75, 0x75}, {0, 0}};
    // Not const, as its ink is copied in from the shared table further down.
    glyph_rows open = {{"....abs.", "...abs..", "...abs..", "..abs...", "..abs...", "..abs...",
                        "..abs...", "..abs...", "..abs...", "..abs...", "..abs...", "..abs...",
                        "..sabs..", "...abs..", "...sabs.", "....ss.."},
                       {}};
    glyph_rows close = {{".abs....", ".sabs...", "..abs...", "..sabs..", "...abs..", "...abs..",
                         "...abs..", "...abs..", "...abs..", "...abs..", "...abs..", "...abs..",
                         "..abs...", "..abs...", ".abs....", ".ss....."},
                        {}};
    std::memcpy(open.ink, pairs, sizeof pairs);
    std::memcpy(close.ink, pairs, sizeof pairs);
    expect_glyph('(', open);
    expect_glyph(')', close);
    // Spelled out byte by byte because some rows hold three different inks, more than a pattern
    // with two inks per row can express.
    const u8 question[16][8] = {{0x00, 0x00, 0x7D, 0x7D, 0x7F, 0x66, 0x00, 0x00},
                                {0x00, 0x7B, 0x7B, 0x7D, 0x7D, 0x7F, 0x66, 0x00},
                                {0x79, 0x79, 0x7B, 0x66, 0x7D, 0x7D, 0x7F, 0x66},
                                {0x78, 0x79, 0x66, 0x00, 0x66, 0x7D, 0x7D, 0x66},
                                {0x78, 0x78, 0x66, 0x00, 0x00, 0x7B, 0x7D, 0x66},
                                {0x66, 0x66, 0x66, 0x00, 0x79, 0x7B, 0x7B, 0x66},
                                {0x00, 0x00, 0x00, 0x00, 0x79, 0x79, 0x66, 0x00},
                                {0x00, 0x00, 0x00, 0x78, 0x78, 0x79, 0x66, 0x00},
                                {0x00, 0x00, 0x00, 0x77, 0x78, 0x66, 0x00, 0x00},
                                {0x00, 0x00, 0x00, 0x77, 0x77, 0x66, 0x00, 0x00},
                                {0x00, 0x00, 0x00, 0x66, 0x66, 0x66, 0x00, 0x00},
                                {0},
                                {0x00, 0x00, 0x00, 0x76, 0x76, 0x66, 0x00, 0x00},
                                {0x00, 0x00, 0x00, 0x76, 0x76, 0x66, 0x00, 0x00},
                                {0x00, 0x00, 0x00, 0x66, 0x66, 0x66, 0x00, 0x00},
                                {0}};
    EXPECT_TRUE(mem_equal(SAVE_FONT_BASE + 128 * '?', question, 128));
    // The apostrophe: only columns 0..5 of rows 0..2 are the port's.
    u8 quote[128];
    // The whole glyph is read, not just the port's part, so that the rest can be checked to still
    // hold the 0xEE fill.
    mem_read(quote, SAVE_FONT_BASE + 128 * '\'', 128);
    const u8 top[3][6] = {
        {0, 0, 0, 0x7D, 0x7D, 0x66}, {0, 0, 0, 0x7B, 0x7B, 0x66}, {0, 0, 0, 0x7B, 0x66, 0}};
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 8; c++)
            EXPECT_EQ(quote[r * 8 + c], r < 3 && c < 6 ? top[r][c] : 0xEE) << r << "," << c;
    // The renderer sees the new glyphs.
    EXPECT_EQ(g_memw_chunk[(SAVE_FONT_BASE + 128 * '%' - MEMW_BASE) >> 8], g_memw_seq);
    // Their ink measured: "(" from column 2 to 6 (its shadow counts as ink), "'" all eight.
    int left = 0, width = 0;
    save_glyph_ink('(', &left, &width);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(width, 5);
    save_glyph_ink('\'', &left, &width);
    // The width is 8 because the 0xEE fill left around the port's part counts as ink in every
    // column.
    EXPECT_EQ(width, 8);
}

// Each shadow dot needs a stroke dot directly to its left or directly above it. This checks the
// rule itself, whatever the exact bytes of the two glyphs are.
TEST_F(SaveDraw, TheShadowOfTheParenthesesNeverLiesLeftOfTheirStroke) {
    save_font_glyphs();
    for (int code : {'(', ')'}) {
        u8 g[128];
        mem_read(g, SAVE_FONT_BASE + 128 * u32(code), sizeof g);
        // True for a stroke dot, meaning neither background nor shadow. The bounds test comes
        // first because the callers ask for row -1 and column -1 at the glyph's edges.
        auto ink = [&](int r, int c) {
            return r >= 0 && c >= 0 && g[r * 8 + c] && g[r * 8 + c] != 0x66;
        };
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 8; c++)
                if (g[r * 8 + c] == 0x66) {
                    EXPECT_TRUE(ink(r, c - 1) || ink(r - 1, c))
                        << char(code) << " " << r << "," << c;
                }
    }
}

// --- The card board ---------------------------------------------------------------------------

// A clip {'C', left, top, right, bottom} or a board sprite {'S', x, y}.
struct op {
    char kind;
    s32 a, b, c = 0, d = 0;
};

// One card to cut: the page's top row, the card's position and size, and the exact commands
// expected for it, in order.
struct board_case {
    int aspect; // 0: no margin; 1: 54 dots a side in the title view
    s32 top, x, y, w, h;
    std::vector<op> want;
};

// A card smaller than 134 x 201 is put together from the board's top left part and its last 8
// columns and rows, so that it keeps all four edges. For each part a clip is set and the whole
// board is drawn, shifted so that the right piece shows. The clip is cut to the page window, a
// part wholly outside is left out, and a last clip restores the window. A card of full size is one
// sprite with no clip commands.
TEST(SaveBoard, CardsAreCutFromTheBoardInsideThePageWindow) {
    // Take 92 x 105 at 100, 50. The left part spans 100 to 183, and the last 8 columns go to 184
    // to 191. The board's columns 126 to 133 must appear there, so it is drawn at 184 - 126 = 58.
    // Downwards the first part ends at 146, and rows 193 to 200 go to 147 to 154, so the board is
    // drawn at 147 - 193 = -46.
    const board_case cases[] = {
        {0, 0, 10, 12, 134, 201, {{'S', 10, 12}}},
        {1, 0, -80, 12, 134, 201, {{'S', -80, 12}}}, // never clipped
        {0,
         0,
         10,
         20,
         134,
         92,
         {{'C', 10, 20, 143, 103},
          {'S', 10, 20},
          {'C', 10, 104, 143, 111},
          {'S', 10, -89},
          {'C', 0, 0, 319, 223}}},
        {1,
         16,
         -70,
         140,
         92,
         105,
         {{'C', -54, 140, 13, 223},
          {'S', -70, 140},
          {'C', 14, 140, 21, 223},
          {'S', -112, 140},
          {'C', -54, 16, 373, 223}}},
        {0,
         0,
         100,
         50,
         92,
         105,
         {{'C', 100, 50, 183, 146},
          {'S', 100, 50},
          {'C', 184, 50, 191, 146},
          {'S', 58, 50},
          {'C', 100, 147, 183, 154},
          {'S', 100, -46},
          {'C', 184, 147, 191, 154},
          {'S', 58, -46},
          {'C', 0, 0, 319, 223}}},
        {0,
         0,
         -60,
         50,
         92,
         105,
         {{'C', 0, 50, 23, 146},
          {'S', -60, 50},
          {'C', 24, 50, 31, 146},
          {'S', -102, 50},
          {'C', 0, 147, 23, 154},
          {'S', -60, -46},
          {'C', 24, 147, 31, 154},
          {'S', -102, -46},
          {'C', 0, 0, 319, 223}}},
        {1,
         0,
         -60,
         50,
         92,
         105,
         {{'C', -54, 50, 23, 146},
          {'S', -60, 50},
          {'C', 24, 50, 31, 146},
          {'S', -102, 50},
          {'C', -54, 147, 23, 154},
          {'S', -60, -46},
          {'C', 24, 147, 31, 154},
          {'S', -102, -46},
          {'C', -54, 0, 373, 223}}},
        {0,
         0,
         300,
         30,
         92,
         105,
         {{'C', 300, 30, 319, 126},
          {'S', 300, 30},
          {'C', 300, 127, 319, 134},
          {'S', 300, -66},
          {'C', 0, 0, 319, 223}}},
        {1,
         0,
         300,
         30,
         92,
         105,
         {{'C', 300, 30, 373, 126},
          {'S', 300, 30},
          {'C', 300, 127, 373, 134},
          {'S', 300, -66},
          {'C', -54, 0, 373, 223}}},
        {0,
         30,
         10,
         10,
         134,
         40,
         {{'C', 10, 30, 143, 41},
          {'S', 10, 10},
          {'C', 10, 42, 143, 49},
          {'S', 10, -151},
          {'C', 0, 30, 319, 223}}},
        {0, 60, 10, 10, 134, 40, {{'C', 0, 60, 319, 223}}}, // both parts above the page
    };
    for (const board_case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.aspect << ": " << c.w << " x " << c.h << " at " << c.x << ", " << c.y);
        scene_reset(c.aspect);
        // The title view is what widens the page window from 0..319 to -54..373, so it has to
        // match the case before the board is drawn.
        render_title_view(c.aspect != 0);
        save_draw_reset_for_test();
        save_clip_set(SAVE_CLIP_USER);
        save_page_top_set(c.top);
        gv_wr(GV_spe_cmd_count, 2);
        board_draw(c.x, c.y, c.w, c.h, SAVE_MODE_RGB_HALF);
        // Asserted before the loop: a missing or extra command would shift the later ones, and
        // comparing them would only add noise.
        ASSERT_EQ(count(), 2 + c.want.size());
        for (u32 i = 0; i < c.want.size(); i++) {
            SCOPED_TRACE(i);
            const words w = cmd_words(2 + i);
            const op &o = c.want[i];
            if (o.kind == 'C') {
                EXPECT_EQ(hex(w), hex({0x0008, 0, SAVE_CLIP_USER, 0, 0, 0, u16(o.a), u16(o.b), 0, 0,
                                       u16(o.c), u16(o.d), 0, 0, 0x5744, 0}));
            } else {
                // Every part draws the full 136 x 201 board from the same texture address; only
                // position and clip differ.
                EXPECT_EQ(hex(w),
                          hex({0x0C00, 0, u16(SAVE_MODE_RGB_HALF | SAVE_CLIP_USER), 0, 0x9C00,
                               0x11C9, u16(o.a), u16(o.b), 0, 0, 0, 0, 0, 0, 0, 0}));
            }
        }
    }
    // The title view is a setting outside the fixture, so it is switched off again for the tests
    // that follow.
    render_title_view(0);
}

// --- Pages through the renderer ---------------------------------------------------------------

// A page of every shape (kind 0), or a user clip over the margins with (1) or without (2) a
// quad in the left margin, drawn in the title view by the renderer; the picture's hash.
u64 draw_page(int aspect, int kind) {
    scene_reset(aspect);
    scene_bge(1, 7); // a screen behind, and the sprites' priorities
    render_title_view(1);
    save_draw_reset_for_test();
    // The board: stripes of direct colour.
    std::vector<u8> board(size_t(SAVE_BOARD_W) * SAVE_BOARD_H * 2);
    // The low five bits change every 7 dots and the next five every 136 dots, so a board drawn
    // shifted or cut at the wrong place changes the picture. Each value is stored high byte first.
    for (size_t i = 0; i < board.size() / 2; i++) {
        const u16 v = u16(0x8000 | ((i / 7) & 0x1F) | (((i / 136) & 0x1F) << 5) | 0x2000);
        board[2 * i] = u8(v >> 8);
        board[2 * i + 1] = u8(v);
    }
    mem_write(PAGE_ART_VRAM, board.data(), u32(board.size()));
    // All printable codes up to "Z" get plain ink first; save_font_glyphs then puts the port's
    // glyphs over some of them and measures the lot, so the order matters.
    for (int c = 33; c <= 90; c++) put_glyph(c, 1, 5);
    save_font_glyphs();
    // Unlike the fixture, this builds a complete list from entry 0: the system clip and the local
    // origin come first, then the page.
    gv_wr(GV_spe_cmd_count, 0);
    const u32 sys = cmd_new(SPE_SYSTEM_CLIP, 0);
    // Bytes 20 and 22 are words 10 and 11, the right and bottom edge. The left and top edge stay
    // 0, as cmd_new clears the fields it is not given.
    mem_w16(sys + 20, 319);
    mem_w16(sys + 22, 223);
    cmd_new(SPE_LOCAL_COORD, 0);
    save_page_top_set(0);
    save_clip_set(SAVE_CLIP_USER);
    if (kind) {
        user_clip(-54, 0, 373, 223);
        if (kind == 1) save_quad(-54, 10, -41, 20, 0x001F, 0);
    } else {
        // These three take the different paths of the cut: two parts, four parts and the whole
        // board. The third sets no clip of its own and relies on the page window that the earlier
        // calls restored, as do the shapes after it.
        board_draw(-30, 10, 134, 92, SAVE_MODE_RGB);
        board_draw(150, 10, 92, 105, SAVE_MODE_RGB_HALF);
        board_draw(250, 5, 134, 201, SAVE_MODE_RGB);
        save_quad(20, 150, 60, 170, 0x03E0, 1);
        save_triangle(70, 150, 90, 170, 70, 170, 0x7C00);
        save_poly(100, 150, 120, 152, 118, 170, 98, 168, 0x7FFF);
        frame(130, 150, 170, 170);
        save_sprite_scaled(PAGE_ART_VRAM, 136, 201, 180, 150, 200, 190, SAVE_MODE_RGB, 0);
        save_sprite_flip(PAGE_ART_VRAM, 16, 16, 210, 150, SAVE_MODE_RGB, 0);
        save_text("SAVE 100%", 20, 190, SAVE_TEXT_NORMAL);
        save_text_cells("(+?)", 150, 190, 10, SAVE_TEXT_DIM);
    }
    // The clip bits persist between commands, so they are cleared here to keep them from leaking
    // into later drawing.
    save_clip_set(0);
    const u32 n = count();
    // The renderer reads the list from video memory, so the finished commands are copied there and
    // closed with an end command right after the last one.
    mem_copy(MEM_SPE_VRAM, GT_spe_cmd_list.addr, n * CMD);
    mem_w16(MEM_SPE_VRAM + n * CMD, SPE_CTRL_END);
    for (int i = 0; i < 3; i++) scene_blank();
    return scene_hash();
}

// Two runs must give the same hash. The comparison with another page guards against a hash that is
// the same for any picture.
TEST(SavePage, APageDrawsTheSamePictureOnEveryRunAtEitherAspect) {
    for (int aspect : {0, 1}) {
        SCOPED_TRACE(aspect);
        const u64 a = draw_page(aspect, 0);
        EXPECT_EQ(draw_page(aspect, 0), a);
        EXPECT_NE(a, draw_page(aspect, 1));
    }
    render_title_view(0);
}

TEST(SavePage, AWideUserClipDrawsIntoTheMargin) {
    std::vector<u32> with, without;
    int w = 0, h = 0;
    // Both pages set the same wide clip and differ only in the quad, so any dot that differs
    // between the pictures comes from it.
    for (int kind : {1, 2}) {
        draw_page(1, kind);
        const u32 *px = render_get_frame(&w, &h);
        ASSERT_TRUE(px);
        // The wide picture is 320 + 2 * 54 = 428 dots across.
        ASSERT_EQ(w, 428);
        (kind == 1 ? with : without).assign(px, px + size_t(w) * size_t(h));
    }
    // The quad covers the first 14 dots of the left margin on rows 10..20, and nothing else.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Column 0 of the picture is x = -54 of the list, so the quad from -54 to -41 falls on
            // columns 0 to 13. Both of its edges are inclusive, which makes rows 10 to 20 eleven
            // rows.
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (y >= 10 && y <= 20 && x < 14)
                EXPECT_NE(with[i], without[i]) << x << "," << y;
            else
                ASSERT_EQ(with[i], without[i]) << x << "," << y;
        }
    render_title_view(0);
}

} // namespace
