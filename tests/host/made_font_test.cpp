// The made disc's overlay font, glyph by glyph: every character the font file holds, drawn by
// the overlay from the font tools/mkgamedisc puts on the whole synthetic game's disc, leaves its
// ink exactly where the glyph's rows below put it (a 7-row row drawn two dots tall, a 14-row one
// as it is) and its shadow one dot down and right of the ink; the overlay's words read as
// written.
#include "host/overlay.h"

#include "tests/support/gamedisc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The glyphs as they are meant to look: rows top to bottom, "#" ink.
const std::map<char, std::vector<std::string>> k_glyphs = {
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'"', {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."}},
    {'#', {".#.#.", "#####", ".#.#.", ".#.#.", ".#.#.", "#####", ".#.#."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##"}},
    {'*', {".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {';', {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}},
    {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D',
     {"###..", "###..", "#..#.", "#..#.", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#",
      "#..#.", "#..#.", "###..", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M',
     {"#....#", "##..##", "##..##", "#.##.#", "#.##.#", "#.##.#", "#....#", "#....#", "#....#",
      "#....#", "#....#", "#....#", "#....#", "#....#"}},
    {'N',
     {"#...#", "#...#", "##..#", "##..#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#..##",
      "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S',
     {".###.", "#...#", "#...#", "#....", "#....", ".#...", "..##.", "...#.", "....#", "....#",
      "#...#", "#...#", "#...#", ".###."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W',
     {"#....#", "#....#", "#....#", "#....#", "#....#", "#....#", "#....#", "#....#", "#.##.#",
      "#.##.#", "#.##.#", "##..##", "##..##", "#....#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
};
// Codes the font leaves blank (the overlay draws its own).
constexpr const char *BLANK = "'&+()";

constexpr int W = 96, H = 20, X0 = 2, Y0 = 2;

// What a text leaves: "#" ink (a dot that takes the text's colour), "s" shadow (a dot drawn
// whatever the colour), "." nothing; rows of W.
std::vector<std::string> drawn(const std::string &text) {
    std::vector<u32> white(static_cast<size_t>(W) * H, 0), black = white;
    overlay_text(white.data(), W, H, X0, Y0, text.c_str(), 0xFFFFFFFFu, 1);
    overlay_text(black.data(), W, H, X0, Y0, text.c_str(), 0xFF000000u, 1);
    std::vector<std::string> rows(H, std::string(W, '.'));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const u32 a = white[y * W + x], b = black[y * W + x];
            if (a != b)
                rows[y][x] = '#';
            else if (a)
                rows[y][x] = 's';
        }
    return rows;
}

// What the glyphs' rows say a text leaves, each glyph from its first ink column, a dot after
// its ink and shadow.
std::vector<std::string> expected(const std::string &text) {
    std::vector<std::string> rows(H, std::string(W, '.'));
    int pen = X0;
    for (char c : text) {
        const std::vector<std::string> &g = k_glyphs.at(c);
        const int tall = 14 / static_cast<int>(g.size());
        int first = 99, last = -1;
        for (const std::string &r : g)
            for (int x = 0; x < static_cast<int>(r.size()); x++)
                if (r[x] == '#') first = std::min(first, x), last = std::max(last, x);
        auto ink = [&](int x, int y) {
            if (y < 0 || x < first || y >= 14) return false;
            return x < static_cast<int>(g[y / tall].size()) && g[y / tall][x] == '#';
        };
        bool shadow_right = false;
        for (int y = 0; y < 16; y++)
            for (int x = first; x < 8; x++) {
                char &d = rows[Y0 + y][pen + x - first];
                if (ink(x, y))
                    d = '#';
                else if (ink(x - 1, y - 1)) {
                    d = 's';
                    shadow_right |= x > last;
                }
            }
        pen += last - first + 1 + (shadow_right ? 1 : 0) + 1;
    }
    return rows;
}

std::string picture(const std::vector<std::string> &rows) {
    std::string s;
    for (const std::string &r : rows) s += r + "\n";
    return s;
}

class MadeFont : public ::testing::Test {
  protected:
    static inline std::string s_font;
    static void SetUpTestSuite() { s_font = gamedisc_file("FONTS/FONT16X8.BIN"); }
    void SetUp() override {
        ASSERT_EQ(s_font.size(), 58u * 128u) << "the made disc's font";
        overlay_reset_for_test();
        overlay_set_font(reinterpret_cast<const u8 *>(s_font.data()),
                         static_cast<u32>(s_font.size()));
    }
    void TearDown() override { overlay_reset_for_test(); }
};

TEST_F(MadeFont, EveryGlyphDrawsItsRows) {
    for (int code = 33; code <= 90; code++) {
        const char c = static_cast<char>(code);
        if (std::string(BLANK).find(c) != std::string::npos) {
            // Blank in the file: nothing of the disc's in the cell.
            for (int i = 0; i < 128; i++)
                ASSERT_EQ(s_font[(code - 33) * 128 + i], 0) << "'" << c << "' is not blank";
            continue;
        }
        const std::string text(1, c);
        EXPECT_EQ(picture(drawn(text)), picture(expected(text))) << "'" << c << "'";
    }
}

TEST_F(MadeFont, TheOverlaysWordsReadAsWritten) {
    for (const char *w : {"NEW GAME", "SETTINGS", "TRUEMOT", "0:00", "A-B, J3M"}) {
        std::string text = w;
        std::string no_space;
        for (char c : text)
            if (c != ' ') no_space += c;
        // The words without their spaces (a space advances by the overlay's own measure).
        EXPECT_EQ(picture(drawn(no_space)), picture(expected(no_space))) << w;
    }
}

} // namespace
