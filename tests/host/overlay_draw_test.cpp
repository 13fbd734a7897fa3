// The overlay's picture with a synthetic 16 x 8 font file: text widths and glyph dots, the
// layout's sizes (row heights, scrolling, the INPUT table, hint splitting), a whole panel
// against a reference painted here from the font and the layout rules, the cache and blending.
#include "host/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Glyph g (code 33 + g) inks columns lo .. lo + w - 1 of rows 2..13 in a pattern; the glyphs of
// '&', '\'', '(' and ')' are blank (the built-in ones replace them), '+' is the disc's own.
int glyph_lo(int g) {
    // The lowest column is at most 2 and the width at most 6, so the ink always fits the 8
    // columns: glyph 11 gets columns 2 to 7.
    return g % 3;
}
int glyph_w(int g) {
    return 3 + g % 4;
}
bool glyph_blank(int g) {
    int code = 33 + g;
    return code == '&' || code == '\'' || code == '(' || code == ')';
}
// Gives 0 for a clear dot and 96 to 127 for ink, so an inked dot can never be taken for a clear
// one and can always index bank1 after subtracting 96.
u8 glyph_dot(int g, int r, int c) {
    if (glyph_blank(g) || r < 2 || r > 13 || c < glyph_lo(g) || c >= glyph_lo(g) + glyph_w(g))
        return 0;
    // The holes make a shifted or mirrored glyph show up. Row 2 has none, so the first and last
    // ink columns are exactly glyph_lo and glyph_lo + glyph_w - 1, and a width measured from the
    // ink equals glyph_w.
    if ((r + c + g) % 4 == 0 && r != 2) return 0; // row 2 inks every column
    return static_cast<u8>(96 + (r * 5 + c * 3 + g) % 32);
}
// One byte per dot, 16 rows of 8 for each glyph, glyphs in code order from 33. A full font of 58
// glyphs is 58 * 128 = 7424 bytes.
std::vector<u8> font_file(int glyphs) {
    std::vector<u8> f(static_cast<size_t>(glyphs) * 128);
    for (int g = 0; g < glyphs; g++)
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 8; c++)
                f[static_cast<size_t>(g * 128 + r * 8 + c)] = glyph_dot(g, r, c);
    return f;
}

void load_font(int glyphs = 58) {
    std::vector<u8> f = font_file(glyphs);
    overlay_set_font(f.data(), static_cast<u32>(f.size()));
}

// --- The reference painter's own text rules (letters and spaces only) --------------------

int ref_glyph(char ch) {
    // Lower case is folded onto upper case first, so 'b' and 'B' both give 33. A code outside
    // 33..90, such as a space, gives -1, which the callers treat as a blank 4 dots wide.
    int code = ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
    return code >= 33 && code <= 90 ? code - 33 : -1;
}
// Each glyph adds its ink plus a gap of 1, and the gap after the last glyph is dropped. A text
// ending in a space keeps its full 4. With 'A' 3 wide and 'B' 4 wide, "AB" is 4 + 5 - 1 = 8 and "A
// " is 4 + 4 = 8.
int ref_width(const std::string &s) {
    int w = 0, last_ink = 0;
    for (char ch : s) {
        int g = ref_glyph(ch);
        last_ink = g >= 0;
        w += g >= 0 ? glyph_w(g) + 1 : 4;
    }
    return last_ink ? w - 1 : w;
}
// One 16-bit colour for each of the 32 ink values glyph_dot can give; entry 0 belongs to ink 96.
const u16 bank1[32] = {0x8401, 0x8401, 0x8401, 0x8402, 0x8422, 0x8422, 0x8823, 0x8843,
                       0x8C64, 0x9085, 0x94A6, 0x98C7, 0xA0E9, 0xA50A, 0xAD4B, 0xB16C,
                       0xB9AE, 0xBDCF, 0xC1F0, 0xC611, 0xCA32, 0xCE53, 0xD275, 0xD6B6,
                       0xDAD7, 0xDEF8, 0xE319, 0xE73A, 0xEB5B, 0xF39D, 0xFBDE, 0xFFFF};
// Widens 5 bits to 8 by repeating the top bits at the bottom, so 0 stays 0 and 31 becomes 248 + 7
// = 255. A plain shift would stop at 248.
u32 ch5(u32 c) {
    return (c << 3) | (c >> 2);
}
// Red sits in the low five bits, then green, then blue. idx must be 96..127, since nothing here
// checks it against the table.
void bank_rgb(int idx, u32 *r, u32 *g, u32 *b) {
    u16 v = bank1[idx - 96];
    *r = ch5(v & 31);
    *g = ch5((v >> 5) & 31);
    *b = ch5((v >> 10) & 31);
}

// The reference picture in the same layout as the overlay's: rows one after another, one u32 per
// dot, starting fully clear. at() does not check its arguments, so painters that may run over an
// edge must ask in() first.
struct ref_pic {
    int w, h;
    std::vector<u32> px;
    ref_pic(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_ * h_), 0) {}
    u32 &at(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
    bool in(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// Each part must already be at most 255; a larger one would spill into the part above it.
u32 pack(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// BLEND mixes the text over what is there, using the colour passed in. HINT and TITLE ignore that
// colour and write opaque dots with a fixed tint, which is why their callers pass 0.
enum mode { BLEND, HINT, TITLE };

// x is where the first glyph's ink starts, not its 8-column cell, because each glyph is read from
// glyph_lo on. y is the top of the 16 rows, so with this font the ink begins at y + 2.
void ref_text(ref_pic &p, int x, int y, const std::string &s, u32 colour, mode m) {
    int pen = x;
    for (char ch : s) {
        int g = ref_glyph(ch);
        if (g < 0) {
            pen += 4;
            continue;
        }
        for (int r = 0; r < 16; r++)
            for (int k = 0; k < glyph_w(g); k++) {
                int idx = glyph_dot(g, r, glyph_lo(g) + k);
                int px = pen + k, py = y + r;
                if (!idx || !p.in(px, py)) continue;
                u32 br, bg, bb;
                bank_rgb(idx, &br, &bg, &bb);
                if (m == BLEND) {
                    u32 a = colour >> 24, cr = (colour >> 16) & 255, cg = (colour >> 8) & 255,
                        cb = colour & 255;
                    // Ink up to 102 is the glyph's shadow and keeps its own bank colour; only
                    // brighter ink is multiplied by the text colour. The tint in the other branch
                    // uses the same limit.
                    u32 sr = idx <= 102 ? br : br * cr / 255, sg = idx <= 102 ? bg : bg * cg / 255,
                        sb = idx <= 102 ? bb : bb * cb / 255;
                    u32 d = p.at(px, py);
                    u32 da = d >> 24, dr = (d >> 16) & 255, dg = (d >> 8) & 255, db = d & 255;
                    // Each product is divided by 255 on its own before the sum. Joining them into
                    // one division would round differently and miss the exact comparison by one.
                    // The two shares cannot add up to more than 255, so pack is safe from carries.
                    p.at(px, py) = pack(
                        a + da * (255 - a) / 255, sr * a / 255 + dr * (255 - a) / 255,
                        sg * a / 255 + dg * (255 - a) / 255, sb * a / 255 + db * (255 - a) / 255);
                } else {
                    u32 tr = m == HINT ? 140 : 255, tg = m == HINT ? 152 : 208,
                        tb = m == HINT ? 188 : 64;
                    if (idx > 102) {
                        br = br * tr / 255;
                        bg = bg * tg / 255;
                        bb = bb * tb / 255;
                    }
                    p.at(px, py) = pack(255, br, bg, bb);
                }
            }
        pen += glyph_w(g) + 1;
    }
}

template <typename F>
void ref_rect(ref_pic &p, int x0, int y0, int x1, int y1, F f) {
    // Both corners are included, and dots off the picture are skipped. f gets the old dot, so the
    // same loop serves solid fills and the mixing ones.
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (p.in(x, y)) p.at(x, y) = f(p.at(x, y));
}
// Scales every part of the old dot by mul / 255 and adds a constant. The constants must leave room
// for the scaled part: the panel's alpha is at most 39 + 216 = 255. On a clear dot the result is
// just the constants.
u32 ref_op(u32 d, u32 mul, u32 ka, u32 kr, u32 kg, u32 kb) {
    return pack((d >> 24) * mul / 255 + ka, ((d >> 16) & 255) * mul / 255 + kr,
                ((d >> 8) & 255) * mul / 255 + kg, (d & 255) * mul / 255 + kb);
}

class OverlayDraw : public ::testing::Test {
  protected:
    // The font and the other overlay state outlive a test, so each one starts and ends from a
    // reset; otherwise a font loaded by one would change the widths in the next.
    void SetUp() override { overlay_reset_for_test(); }
    void TearDown() override { overlay_reset_for_test(); }
};

TEST_F(OverlayDraw, TextWidths) {
    EXPECT_EQ(overlay_text_width("A", 1), 4) << "without the disc font a letter advances 4";
    EXPECT_EQ(overlay_text_width("\x03", 1), 7) << "the left arrow with its shadow";
    load_font();
    const int a = glyph_w('A' - 33), b = glyph_w('B' - 33);
    EXPECT_EQ(overlay_text_width("A", 1), a);
    EXPECT_EQ(overlay_text_width("AB", 1), a + 1 + b);
    // The 'A' and its gap, 4 for the space, then 'B' without a gap: a + 1 + 4 + b.
    EXPECT_EQ(overlay_text_width("A B", 1), a + b + 5);
    EXPECT_EQ(overlay_text_width("ab", 1), a + 1 + b);
    EXPECT_EQ(overlay_text_width("A ", 1), a + 1 + 4) << "a trailing space adds 4, removes nothing";
    EXPECT_EQ(overlay_text_width("", 1), 0);
    EXPECT_EQ(overlay_text_width("AB", 2), 2 * (a + 1 + b));
    EXPECT_EQ(overlay_text_width("A\xC3", 1), a + 1 + 4) << "codes of 128 and above are spaces";
    EXPECT_EQ(overlay_text_width_n("AB", 1, 1), a);
    EXPECT_EQ(overlay_text_width("+", 1), glyph_w('+' - 33)) << "the disc's own plus stays";
    EXPECT_GT(overlay_text_width("(", 1), 0) << "a blank disc glyph is replaced";
    EXPECT_EQ(overlay_text_width("[", 1), 4) << "the disc font stops at Z";
    EXPECT_EQ(overlay_text_width("\x03", 1), 7) << "the arrows are never the disc's";

    overlay_reset_for_test();
    // Ten glyphs cover codes 33 to 42 only, so '!' comes from the file while 'A' falls back to the
    // built-in letter. The reset before it drops the full font, whose 'A' would otherwise still be
    // there.
    load_font(10);
    EXPECT_EQ(overlay_text_width("A", 1), 4) << "a short font fills what it has";
    EXPECT_EQ(overlay_text_width("!", 1), glyph_w(0));
    overlay_reset_for_test();
    // Glyph 58 of this file would be '[' (91 - 33), so its width shows whether the extra glyphs
    // were taken.
    load_font(70);
    EXPECT_EQ(overlay_text_width("Z", 1), glyph_w('Z' - 33));
    EXPECT_EQ(overlay_text_width("[", 1), 4) << "a long font is cut at 58 glyphs";
}

TEST_F(OverlayDraw, GlyphDotsAreShadedBlendedAndClipped) {
    load_font();
    const int W = 24, H = 40;
    std::vector<u32> pic(W * H, 0);
    const u32 colour = 0xC080FF40;
    int w = overlay_text(pic.data(), W, H, 3, 4, "b", colour, 2);
    EXPECT_EQ(w, 2 * glyph_w('B' - 33));
    ref_pic ref(W, H);
    // The same glyph at scale 2, painted here dot by dot.
    int g = 'B' - 33;
    for (int r = 0; r < 16; r++)
        for (int k = 0; k < glyph_w(g); k++) {
            int idx = glyph_dot(g, r, glyph_lo(g) + k);
            if (!idx) continue;
            ref_pic one(1, 1);
            // Moving the text by -k, -r puts just the wanted dot on the single dot of a clear 1 x
            // 1 picture. That gives its blended colour at scale 1, which the loops below repeat as
            // a 2 x 2 block.
            ref_text(one, -k, -r, "B", colour, BLEND);
            for (int by = 0; by < 2; by++)
                for (int bx = 0; bx < 2; bx++)
                    ref.at(3 + 2 * k + bx, 4 + 2 * r + by) = one.at(0, 0);
        }
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) ASSERT_EQ(pic[y * W + x], ref.at(x, y)) << x << "," << y;
    // Off the picture's edges nothing is written and nothing breaks.
    std::vector<u32> small(4 * 4, 0x11111111);
    overlay_text(small.data(), 4, 4, -6, -8, "ABC", colour, 1);
    overlay_text(small.data(), 4, 4, 3, 3, "ABC", colour, 3);
    // Dot 15 is 3,3 and is written by the first draw: 'A' and 'B' advance 4 + 5, so 'C' starts at
    // -6 + 9 = 3, and its row 3 + 8 = 11 has ink there. The scale 3 draw has only the glyph's
    // blank top row at that dot.
    EXPECT_NE(small[15], 0x11111111u);
}

// Sizes of the panel for a model of n short rows.
struct sized {
    int w, h;
};
// Draws n rows labelled "AB" without values and returns the panel's size. n must not go over 32,
// the size of the label array.
sized draw_rows(int n, const char *hint = "AB", int first = 0) {
    overlay_model m = {};
    m.title = "T";
    m.rows = n;
    static const char *labels[32];
    for (int r = 0; r < n; r++) labels[r] = "AB";
    for (int r = 0; r < n; r++) m.label[r] = labels[r];
    m.hint = hint;
    m.room = 312;
    m.first = first;
    sized s;
    EXPECT_NE(overlay_draw(&m, &s.w, &s.h), nullptr);
    return s;
}

TEST_F(OverlayDraw, RowHeightsScrollingAndHintSplit) {
    // Eight rows are squeezed to 18 dots each, giving 218 in all. Seven keep 20 and give 214, and
    // so do nine, because a longer list shows a window of seven rows.
    EXPECT_EQ(draw_rows(8).h, 16 + 8 * 18 + 16 + 42);
    EXPECT_EQ(draw_rows(7).h, 16 + 7 * 20 + 16 + 42);
    EXPECT_EQ(draw_rows(9).h, 16 + 7 * 20 + 16 + 42);
    // Without the disc font every character advances 4: 73 characters are 292 pixels.
    std::string at292 = std::string(35, 'A') + "   " + std::string(35, 'B');
    ASSERT_EQ(overlay_text_width(at292.c_str(), 1), 292);
    EXPECT_EQ(draw_rows(2, at292.c_str()).h, 16 + 2 * 20 + 16 + 42) << "292 stays on one line";
    std::string at296 = at292 + "B";
    sized two = draw_rows(2, at296.c_str());
    // The hint breaks at the run of three spaces into 35 and 36 letters. The second line adds 18
    // to the hint's 16, and the wider one, 36 * 4 = 144, sets the width of 164.
    EXPECT_EQ(two.h, 16 + 2 * 20 + 34 + 42);
    EXPECT_EQ(two.w, 36 * 4 + 20) << "the wider line sets the width";
    // These 74 letters are also 296 wide, but with no run of spaces to break at the hint stays on
    // one line.
    std::string no_group = std::string(74, 'A');
    EXPECT_EQ(draw_rows(2, no_group.c_str()).h, 16 + 2 * 20 + 16 + 42);

    // A scrolled list: the thumb sits lower as the first row goes down.
    overlay_model m = {};
    m.title = "T";
    m.rows = 12;
    for (int r = 0; r < 12; r++) m.label[r] = "AB";
    m.hint = "";
    m.first = 5;
    int w, h;
    const u32 *pic = overlay_draw(&m, &w, &h);
    ASSERT_NE(pic, nullptr);
    const u32 accent = 0xFF6E9CFF;
    // The thumb's length is the visible share of the 140-dot track: 980 / 12 = 81. With first at
    // its last value, 12 - 7 = 5, the top is 37 + 59 = 96 and the thumb ends at 176, the track's
    // last dot.
    int len = 7 * 7 * 20 / 12;
    int top = 37 + 5 * (7 * 20 - len) / (12 - 7);
    EXPECT_EQ(pic[(top - 1) * w + w - 5] == accent, false);
    EXPECT_EQ(pic[top * w + w - 5], accent);
    EXPECT_EQ(pic[(top + len - 1) * w + w - 4], accent);
    EXPECT_NE(pic[(top + len) * w + w - 4], accent);
}

TEST_F(OverlayDraw, LongLabelsWrapAtASpace) {
    // Without the disc font every character advances 4; no values: valw = 2 x 7 + 6 = 20, so
    // the wrap width is 312 - 30 - 20 = 262.
    const std::string fits =
        std::string(30, 'A') + " " + std::string(30, 'B') + " " + std::string(10, 'C');
    const std::string none_fits = std::string(70, 'X') + " Y";
    struct wrap_case {
        std::string label;
        int labw;
    };
    // At 4 a character the limit of 262 holds 65 characters. The first label has 72 and breaks at
    // its second space, after 61 characters or 244 dots. In the second even the first word is 280
    // wide, so the panel grows to hold it.
    const wrap_case cases[] = {
        {fits, 61 * 4},                 // the last space whose text before it fits
        {none_fits, 70 * 4},            // none fits: the first space
        {std::string(70, 'Z'), 70 * 4}, // no space: one line
    };
    for (const wrap_case &c : cases) {
        overlay_model m = {};
        m.title = "T";
        m.rows = 2;
        m.label[0] = c.label.c_str();
        m.label[1] = "A";
        m.hint = "";
        m.room = 312;
        int w, h;
        ASSERT_NE(overlay_draw(&m, &w, &h), nullptr);
        int split = c.label.find(' ') != std::string::npos;
        EXPECT_EQ(w, 20 + 30 + c.labw) << c.label;
        // The second line of a wrapped label adds 18 to the height of its row, not another full
        // 20.
        EXPECT_EQ(h, 16 + 2 * 20 + 18 * split + 16 + 42) << c.label;
    }
    // A wider room lets the same label stay whole.
    overlay_model m = {};
    m.title = "T";
    m.rows = 1;
    m.label[0] = fits.c_str();
    m.hint = "";
    // The wrap width is now 420 - 30 - 20 = 370, more than the label's 72 * 4 = 288.
    m.room = 420;
    int w, h;
    ASSERT_NE(overlay_draw(&m, &w, &h), nullptr);
    EXPECT_EQ(h, 16 + 20 + 16 + 42);
    EXPECT_EQ(w, 20 + 30 + overlay_text_width(fits.c_str(), 1));
}

TEST_F(OverlayDraw, InputTableIsThreeHundredTwelveWide) {
    load_font();
    overlay_model m = {};
    m.title = "INPUT";
    m.table = 1;
    m.rows = 16;
    const char *labels[] = {"UP",
                            "DOWN",
                            "LEFT",
                            "RIGHT",
                            "ANALOG UP",
                            "ANALOG DOWN",
                            "ANALOG LEFT",
                            "ANALOG RIGHT",
                            "JUMP / MENU ACCEPT",
                            "COIL RUSH",
                            "MENU BACK",
                            "START / PAUSE",
                            "SETTINGS",
                            "PELMORA/KORVIX",
                            "TOUCH CONTROLS",
                            "RESET TO DEFAULT"};
    int widest = 0;
    for (int r = 0; r < 16; r++) {
        m.label[r] = labels[r];
        m.value[r] = "A";
        m.value2[r] = "B";
        // Row 15, the one marked no_value, is left out of the maximum.
        if (r < 15) widest = std::max(widest, overlay_text_width(labels[r], 1));
    }
    m.no_value[15] = 1;
    m.span[14] = 1;
    m.hint = "A";
    m.head[0] = "KEYBOARD";
    m.head[1] = "GAMEPAD";
    EXPECT_EQ(overlay_table_col_w(&m), (272 - widest) / 2);
    int w, h;
    ASSERT_NE(overlay_draw(&m, &w, &h), nullptr);
    // Two columns, the 10 between them, the 30 of margins and the widest label make 312. Halving
    // an odd 272 - widest loses one dot, so the panel is then 311 wide.
    EXPECT_EQ(w, 312 - widest % 2);
    // The heading line takes the top part from 16 to 34. Sixteen rows scroll like any long list,
    // so seven are visible, but at 18 each.
    EXPECT_EQ(h, 34 + 7 * 18 + 16 + 42);
    overlay_model empty = {};
    EXPECT_EQ(overlay_table_col_w(&empty), 136);
}

TEST_F(OverlayDraw, PanelMatchesTheReference) {
    load_font();
    overlay_model m = {};
    m.title = "AB";
    m.rows = 3;
    m.label[0] = "AB";
    m.value[0] = "BA";
    m.label[1] = "BAB";
    m.label[2] = "A";
    m.value[2] = "B";
    m.grey[2] = 1;
    m.sel = 0;
    m.room = 312;
    m.hint = "AB   BA";
    int w, h;
    const u32 *pic = overlay_draw(&m, &w, &h);
    ASSERT_NE(pic, nullptr);

    const int aw = 7;
    // The value column holds the widest value, an arrow on either side and 6 spare: 8 + 14 + 6 =
    // 28. With labels up to 13 wide the panel is 28 + 30 + 13 = 71 by 134.
    const int valw = std::max(ref_width("BA"), ref_width("B")) + 2 * aw + 6;
    const int labw = std::max({ref_width("AB"), ref_width("BAB"), ref_width("A")});
    const int W = std::max({valw + 30 + labw, ref_width("AB   BA") + 20, ref_width("AB") + 20});
    const int H = 16 + 3 * 20 + 16 + 42;
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);

    // The painting order matters from here on: rules, the selection and blended text all mix with
    // the dots below them, so the panel has to be filled first.
    ref_pic p(W, H);
    const u32 light = 0xFF8AA4E8, dark = 0xFF5A78C8, accent = 0xFF6E9CFF;
    auto panel = [](u32 d) { return ref_op(d, 39, 216, 8, 13, 40); };
    // The alpha is scaled like the colours and then has its top bit set. Over the panel's 216 that
    // is 107, which becomes 235.
    auto rule = [](u32 d) {
        u32 a = ((d >> 24) * 127 / 255) | 0x80;
        return (ref_op(d, 127, 0, 45, 60, 100) & 0x00FFFFFF) | (a << 24);
    };
    auto select = [](u32 d) { return ref_op(d, 79, 176, 27, 55, 132); };
    auto solid = [](u32 c) { return [c](u32) { return c; }; };
    const int H0 = H - 42;
    ref_rect(p, 2, 0, W - 3, 0, solid(light));
    p.at(1, 1) = light;
    ref_rect(p, 2, 1, W - 3, 1, panel);
    p.at(W - 2, 1) = dark;
    for (int y = 2; y <= H - 3; y++) {
        // The left edge changes from light to dark at half the full height: 92 / 2 + 21 = 67 of
        // 134.
        p.at(0, y) = y < H0 / 2 + 21 ? light : dark;
        ref_rect(p, 1, y, W - 2, y, panel);
        p.at(W - 1, y) = dark;
    }
    p.at(1, H - 2) = dark;
    ref_rect(p, 2, H - 2, W - 3, H - 2, panel);
    p.at(W - 2, H - 2) = dark;
    ref_rect(p, 2, H - 1, W - 3, H - 1, solid(dark));
    ref_text(p, (W - ref_width("AB")) / 2, 10, "AB", 0, TITLE);
    ref_rect(p, 6, 32, W - 7, 32, rule);
    const int x_val = W - valw - 10;
    // Row 0: selected.
    ref_rect(p, 5, 37, W - 6, 56, select);
    // This goes after the selection fill, because the bar is opaque and must cover its two left
    // columns.
    ref_rect(p, 5, 37, 6, 56, solid(accent));
    ref_text(p, 10, 39, "AB", 0xFFFFFFFF, BLEND);
    ref_text(p, x_val + (valw - ref_width("BA")) / 2, 39, "BA", 0xFFFFE070, BLEND);
    // The arrows are drawn by overlay_text itself, as ref_glyph has no shape for codes 3 and 4.
    // This test therefore checks their place and colour, not their dots.
    overlay_text(p.px.data(), W, H, x_val, 39, "\x03", 0xFFFFE070, 1);
    overlay_text(p.px.data(), W, H, x_val + valw - aw, 39, "\x04", 0xFFFFE070, 1);
    // Row 1: a page row with its arrow.
    ref_text(p, 10, 59, "BAB", 0xFFC0C8E0, BLEND);
    overlay_text(p.px.data(), W, H, x_val + valw - aw, 59, "\x04", 0xFF7CC8FF, 1);
    // Row 2: greyed.
    ref_text(p, 10, 79, "A", 0xFF606C8C, BLEND);
    ref_text(p, x_val + (valw - ref_width("B")) / 2, 79, "B", 0xFF606C8C, BLEND);
    // Footer and hint.
    ref_rect(p, 6, 97 + 4, W - 7, 97 + 4, rule);
    ref_text(p, (W - ref_width("AB   BA")) / 2, 97 + 11, "AB   BA", 0, HINT);

    // Stops after five wrong dots, so that a shifted panel does not print thousands of lines.
    int bad = 0;
    for (int y = 0; y < H && bad < 5; y++)
        for (int x = 0; x < W && bad < 5; x++)
            if (pic[y * W + x] != p.at(x, y)) {
                ADD_FAILURE() << "dot " << x << "," << y << ": " << std::hex << pic[y * W + x]
                              << " expected " << p.at(x, y);
                bad++;
            }
    EXPECT_EQ(pic[0], 0u) << "corners stay clear";
    EXPECT_EQ(pic[1], 0u);
    EXPECT_EQ(pic[W], 0u);
}

TEST_F(OverlayDraw, TableCellsFrameTheSelectedColumn) {
    load_font();
    overlay_model m = {};
    m.title = "I";
    m.table = 1;
    m.rows = 2;
    m.label[0] = "AB";
    m.value[0] = "A";
    m.value2[0] = "B";
    m.label[1] = "B";
    m.no_value[1] = 1;
    m.sel = 0;
    m.sel_col = 1;
    m.waiting = 1;
    m.hint = "";
    m.head[0] = "A";
    m.head[1] = "B";
    int w, h;
    const u32 *pic = overlay_draw(&m, &w, &h);
    ASSERT_NE(pic, nullptr);
    // With "AB" 8 wide each column is 132, the panel 312, x_val 28 and the second cell starts at
    // 170. Its frame runs from 166 to 305 across and from 55 to 72 down.
    int colw = (272 - ref_width("AB")) / 2;
    int x_val = w - (2 * colw + 10) - 10;
    int cx = x_val + colw + 10;
    const u32 accent = 0xFF6E9CFF;
    EXPECT_EQ(pic[55 * w + cx - 4], accent);
    EXPECT_EQ(pic[55 * w + cx + colw + 3], accent);
    EXPECT_EQ(pic[72 * w + cx + 5], accent);
    EXPECT_NE(pic[56 * w + x_val - 4], accent) << "the other cell has no frame";
    // While a capture runs the selected cell shows "..." in place of its text; the other cell
    // is the same either way.
    std::vector<u32> waiting(pic, pic + w * h);
    m.waiting = 0;
    pic = overlay_draw(&m, &w, &h);
    int diff_sel = 0, diff_other = 0;
    // Only rows 56 to 71 are compared, inside the frame's top and bottom lines. A differing dot
    // counts for the selected cell from cx on, else for the other one.
    for (int y = 56; y < 72; y++)
        for (int x = x_val; x < x_val + 2 * colw + 10; x++) {
            if (pic[y * w + x] == waiting[static_cast<size_t>(y * w + x)]) continue;
            (x >= cx ? diff_sel : diff_other)++;
        }
    EXPECT_GT(diff_sel, 0);
    EXPECT_EQ(diff_other, 0);
}

TEST_F(OverlayDraw, CacheAndBlend) {
    int w = 0, h = 0;
    const u32 *a = overlay_image(312, &w, &h);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(w, 0);
    EXPECT_EQ(overlay_tex_stale(), 1);
    EXPECT_EQ(overlay_dirty(), 0);
    // The stale mark stays until the caller clears it, so it is cleared before each step that
    // checks whether a picture was made again.
    overlay_tex_stale_clear();
    int w2, h2;
    EXPECT_EQ(overlay_image(312, &w2, &h2), a);
    EXPECT_EQ(overlay_tex_stale(), 0) << "an unchanged picture is reused";
    EXPECT_EQ(w2, w);
    overlay_image(420, &w2, &h2);
    EXPECT_EQ(overlay_tex_stale(), 1) << "another room makes it again";
    overlay_tex_stale_clear();
    overlay_mark_dirty();
    overlay_image(420, &w2, &h2);
    EXPECT_EQ(overlay_tex_stale(), 1);

    // Each overlay dot becomes a scale x scale block; the destination's alpha stays.
    const u32 over[2] = {0x80402010, 0x00FFFFFF};
    std::vector<u32> dst(6 * 3, 0xFF808080);
    overlay_blend(dst.data(), 6, over, 2, 1, 1, 1, 2);
    // The overlay's colours are added as they are, already multiplied by alpha; only the
    // destination is scaled, with rounding. For red, (128 * 127 + 127) / 255 = 64, plus 64 is 128;
    // the whole dot becomes 0xFF806050.
    auto mix = [](u32 d, u32 o, u32 al) { return (d * (255 - al) + 127) / 255 + o; };
    u32 want = 0xFF000000 | (mix(0x80, 0x40, 0x80) << 16) | (mix(0x80, 0x20, 0x80) << 8) |
               mix(0x80, 0x10, 0x80);
    EXPECT_EQ(dst[1 * 6 + 1], want);
    EXPECT_EQ(dst[2 * 6 + 2], want);
    // At scale 2 from 1,1 the first dot covers columns 1 and 2, so column 3 is the first one under
    // the clear dot.
    EXPECT_EQ(dst[1 * 6 + 3], 0xFF808080u) << "a clear dot leaves the picture";
    EXPECT_EQ(dst[0], 0xFF808080u);
}

} // namespace
