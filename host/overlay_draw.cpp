// The SETTINGS overlay's picture: the font (the disc's glyphs and nine built-in ones), text
// measure and drawing, the panel's layout and painting, the picture cache and its blending
// over the game picture.
#include "host/overlay.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns an overlay_model into a panel of premultiplied ARGB dots and keeps it until something
// changes. For the presenter, overlay_image() returns the cached picture or fills a model and
// hands it to overlay_draw(), which measures the text, sizes the panel from those widths and
// paints back to front into one buffer that grows as needed. Glyph cells hold palette indices,
// with 0 for an empty dot. The ink tables derived from them drive both measuring and drawing, so a
// rewritten cell needs ink_record() again. overlay_blend() lays the finished panel over a picture.
constexpr int GLYPHS = 128;
constexpr int DISC_GLYPHS = 58; // '!' .. 'Z'
// 16 rows of 8 dots, one byte a dot, the same layout as a cell of s_glyph, so a glyph is copied
// whole.
constexpr int GLYPH_BYTES = 128;
constexpr int SPACE_ADVANCE = 4;
// The highest index that shade() and tint() leave in its bank colour; anything brighter takes the
// text colour.
constexpr u8 SHADOW = 102;

u8 s_glyph[GLYPHS][16][8];
// The number of columns from the first inked one to the last. 0 marks a blank glyph, which
// advances like a space.
u8 s_ink_w[GLYPHS];
u8 s_ink_x[GLYPHS];
int s_font_ready;

// The shade bank: 15-bit colours, blue in bits 10..14, red in bits 0..4.
const u16 k_bank1[32] = {
    0x8401, 0x8401, 0x8401, 0x8402, 0x8422, 0x8422, 0x8823, 0x8843, 0x8C64, 0x9085, 0x94A6,
    0x98C7, 0xA0E9, 0xA50A, 0xAD4B, 0xB16C, 0xB9AE, 0xBDCF, 0xC1F0, 0xC611, 0xCA32, 0xCE53,
    0xD275, 0xD6B6, 0xDAD7, 0xDEF8, 0xE319, 0xE73A, 0xEB5B, 0xF39D, 0xFBDE, 0xFFFF,
};

// Read at 14 - row + column, so a glyph runs from dark at the lower left to bright at the upper
// right.
const u8 k_arrow_ramp[21] = {0x72, 0x72, 0x73, 0x74, 0x75, 0x75, 0x76, 0x76, 0x77, 0x77, 0x78,
                             0x78, 0x79, 0x79, 0x7B, 0x7B, 0x7D, 0x7D, 0x7F, 0x7F, 0x7F};

// Rows may be at most 7 characters wide: column 7 of row 0 would read k_arrow_ramp at 21, one past
// its end. The unused last column also leaves room for the shadow.
struct builtin_glyph {
    u8 code;
    const char *rows[15]; // "-" or null: an empty row
};
const builtin_glyph k_arrow_src[9] = {
    {1,
     {"..##..", ".####.", "######", "######", "..##..", "..##..", "..##..", "..##..", "..##..",
      "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."}},
    {2,
     {"..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..",
      "..##..", "..##..", "######", "######", ".####.", "..##.."}},
    {3,
     {"-", "-", "-", ".....#", "....##", "...###", "..####", ".#####", "######", ".#####", "..####",
      "...###", "....##", ".....#", "-"}},
    {4,
     {"-", "-", "-", "#.....", "##....", "###...", "####..", "#####.", "######", "#####.", "####..",
      "###...", "##....", "#.....", "-"}},
    {39, {"-", "##", "##", "##", ".#", "#."}},
    {38,
     {"..###..", ".##.##.", ".##.##.", ".##.##.", ".##.##.", "..###..", ".####..", "##.##.#",
      "##..###", "##...##", "##...##", "##..###", "##.####", "#######", ".###.##"}},
    {43, {"-", "-", "-", "-", "..##..", "..##..", "######", "######", "..##..", "..##.."}},
    {40,
     {"...##", "..###", "..##.", ".###.", ".##..", ".##..", ".##..", ".##..", ".##..", ".##..",
      ".##..", ".###.", "..##.", "..###", "...##"}},
    {41,
     {"##...", "###..", ".##..", ".###.", "..##.", "..##.", "..##.", "..##.", "..##.", "..##.",
      "..##.", ".###.", ".##..", "###..", "##..."}},
};

// Finds the first and last column that hold a dot. A blank cell gets 0 for both values, which must
// not be confused with ink in column 0: there the width is at least 1.
void ink_record(int code) {
    int first = -1, last = -1;
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 16; y++)
            if (s_glyph[code][y][x]) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    s_ink_x[code] = static_cast<u8>(first < 0 ? 0 : first);
    s_ink_w[code] = static_cast<u8>(first < 0 ? 0 : last - first + 1);
}

void glyph_from_src(const builtin_glyph &g) {
    u8(&cell)[16][8] = s_glyph[g.code];
    std::memset(cell, 0, sizeof cell);
    for (int i = 0; i < 15; i++) {
        const char *row = g.rows[i];
        if (!row) continue;
        for (int j = 0; j < 8 && row[j]; j++)
            if (row[j] == '#') cell[i][j] = k_arrow_ramp[14 - i + j];
    }
    // The shadow falls right and down from the unshadowed glyph, so it does not spread.
    u8 src[16][8];
    std::memcpy(src, cell, sizeof src);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++) {
            // An empty dot turns to shadow when its left, upper or upper left neighbour is lit.
            // The six-wide arrows thus measure 7, and the source's 15 rows leave row 15 for the
            // shadow.
            if (src[y][x]) continue;
            int lit = (x > 0 && src[y][x - 1] > SHADOW) ||
                      (y > 0 && (src[y - 1][x] > SHADOW || (x > 0 && src[y - 1][x - 1] > SHADOW)));
            if (lit) cell[y][x] = SHADOW;
        }
    ink_record(g.code);
}

void font_ready(void) {
    if (s_font_ready) return;
    // Builds the built-in glyphs once, at the first use of the font. overlay_set_font() calls this
    // before copying, since a later first call would write the built-in signs over the disc's.
    s_font_ready = 1;
    for (const builtin_glyph &g : k_arrow_src) glyph_from_src(g);
}

// The result is below 128 and so a valid index into the glyph tables. Codes from 128 up become
// spaces.
int code_of(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 128) return ' ';
    return c;
}

int advance(int code, int scale) {
    // The ink plus one column of gap; a blank glyph takes 4. The gap after the last letter is
    // taken off again by the measuring and drawing code.
    return s_ink_w[code] ? (s_ink_w[code] + 1) * scale : SPACE_ADVANCE * scale;
}

struct rgba {
    u32 a, r, g, b;
};
rgba split(u32 c) {
    return {c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
}
u32 join(rgba c) {
    return (c.a << 24) | (c.r << 16) | (c.g << 8) | c.b;
}
rgba bank(int idx) {
    // idx must be 96 to 127; shade() and tint() test that first. Five bits grow to eight by
    // repeating the top ones, so 31 gives 248 + 7 = 255 and 1 gives 8.
    u16 v = k_bank1[idx - 96];
    auto x = [](u32 c5) { return (c5 << 3) | (c5 >> 2); };
    return {255, x(v & 31), x((v >> 5) & 31), x((v >> 10) & 31)};
}

// A font dot in the text colour: dark dots keep the bank colour, bright ones take the colour.
u32 shade(int idx, u32 colour) {
    rgba t = split(colour);
    // An index outside the bank is drawn black at the text's opacity. Inside it, index 127 is full
    // white and yields the text colour unchanged.
    if (idx < 96 || idx > 127) return t.a << 24;
    rgba b = bank(idx);
    if (idx <= 102) return join({t.a, b.r, b.g, b.b});
    return join({t.a, b.r * t.r / 255, b.g * t.g / 255, b.b * t.b / 255});
}

// Like shade(), but the result is opaque and replaces the dot below, so a title or hint does not
// let the panel show through its letters.
u32 tint(int idx, u32 r, u32 g, u32 b) {
    if (idx < 96 || idx > 127) return 0xFF000000u;
    rgba k = bank(idx);
    if (idx <= 102) return join(k);
    return join({255, k.r * r / 255, k.g * g / 255, k.b * b / 255});
}

// The colour carries plain alpha while the dot is premultiplied: the colour is scaled by a, the
// dot by 255 - a, and the sum is premultiplied again. An opaque colour replaces the dot.
u32 blend(u32 dot, u32 colour) {
    rgba d = split(dot), c = split(colour);
    u32 a = c.a, na = 255 - a;
    return join({a + d.a * na / 255, c.r * a / 255 + d.r * na / 255, c.g * a / 255 + d.g * na / 255,
                 c.b * a / 255 + d.b * na / 255});
}

// DRAW_BLEND uses the caller's colour; the other two have fixed tints and ignore it, which is why
// their callers pass 0.
enum draw_mode { DRAW_BLEND, DRAW_HINT, DRAW_TITLE };

struct picture {
    u32 *px;
    int w, h;
};

void put(picture &p, int x, int y, u32 c) {
    if (x >= 0 && y >= 0 && x < p.w && y < p.h) p.px[y * p.w + x] = c;
}

// Clips dot by dot, so text may start or end outside the picture. The returned width includes
// clipped parts and matches overlay_text_width(), on which the centring in overlay_draw() relies.
int draw_text(picture &p, int x, int y, const char *text, u32 colour, int scale, draw_mode mode) {
    font_ready();
    int pen = x;
    int last_ink = 0;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s; s++) {
        int code = code_of(*s);
        int iw = s_ink_w[code], ix = s_ink_x[code];
        for (int row = 0; row < 16 && iw; row++)
            for (int k = 0; k < iw; k++) {
                int idx = s_glyph[code][row][ix + k];
                if (!idx) continue;
                for (int by = 0; by < scale; by++)
                    for (int bx = 0; bx < scale; bx++) {
                        int px = pen + k * scale + bx, py = y + row * scale + by;
                        if (px < 0 || py < 0 || px >= p.w || py >= p.h) continue;
                        u32 &d = p.px[py * p.w + px];
                        if (mode == DRAW_BLEND)
                            d = blend(d, shade(idx, colour));
                        else if (mode == DRAW_HINT)
                            d = tint(idx, 140, 152, 188);
                        else
                            d = tint(idx, 255, 208, 64);
                    }
            }
        pen += advance(code, scale);
        last_ink = iw != 0;
    }
    int w = pen - x;
    // No gap follows the last letter. A text ending in a space keeps the whole advance.
    if (last_ink) w -= scale;
    return w;
}

// Rectangle operations, clipped to the picture.
template <typename F>
void each(picture &p, int x0, int y0, int x1, int y1, F f) {
    // Both corners are inclusive, and f maps the old dot to the new one. After clipping, a
    // rectangle that lies outside has its end before its start and nothing is drawn.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > p.w - 1) x1 = p.w - 1;
    if (y1 > p.h - 1) y1 = p.h - 1;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            u32 &d = p.px[y * p.w + x];
            d = f(d);
        }
}
// Keeps 39/255 of the old dot and adds a premultiplied blue with alpha 216. On the cleared picture
// that gives 216, 8, 13, 40; an old alpha of 255 gives 39 + 216 = 255, so no channel overflows.
u32 panel_fill(u32 d) {
    rgba c = split(d);
    return join(
        {c.a * 39 / 255 + 216, c.r * 39 / 255 + 8, c.g * 39 / 255 + 13, c.b * 39 / 255 + 40});
}
// Keeps about half of the dot below. Over the panel the alpha is 216 * 127 / 255 = 107, and
// setting the top bit makes it 235; 107 stays below 128, so the bit acts as an addition.
u32 rule_light(u32 d) {
    rgba c = split(d);
    return join({(c.a * 127 / 255) | 0x80, c.r * 127 / 255 + 45, c.g * 127 / 255 + 60,
                 c.b * 127 / 255 + 100});
}
// The weights 79 and 176 add up to 255, so the alpha cannot overflow. Over the panel it becomes 66
// + 176 = 242, more solid than the rows around it.
u32 sel_light(u32 d) {
    rgba c = split(d);
    return join(
        {c.a * 79 / 255 + 176, c.r * 79 / 255 + 27, c.g * 79 / 255 + 55, c.b * 79 / 255 + 132});
}
constexpr u32 ACCENT = 0xFF6E9CFFu;
constexpr u32 BORDER_LIGHT = 0xFF8AA4E8u;
constexpr u32 BORDER_DARK = 0xFF5A78C8u;
constexpr u32 COL_GREY = 0xFF606C8Cu;
constexpr u32 COL_SEL_LABEL = 0xFFFFFFFFu;
constexpr u32 COL_SEL_VALUE = 0xFFFFE070u;
constexpr u32 COL_LABEL = 0xFFC0C8E0u;
constexpr u32 COL_VALUE = 0xFF7CC8FFu;

void fill(picture &p, int x0, int y0, int x1, int y1, u32 c) {
    each(p, x0, y0, x1, y1, [c](u32) { return c; });
}
void frame(picture &p, int x0, int y0, int x1, int y1, u32 c) {
    fill(p, x0, y0, x1, y0, c);
    fill(p, x0, y1, x1, y1, c);
    fill(p, x0, y0, x0, y1, c);
    fill(p, x1, y0, x1, y1, c);
}

int tw(const char *s) {
    return s ? overlay_text_width(s, 1) : 0;
}

constexpr int LINE_MAX = 128;

// A label split in two lines at a space: 1 when split.
int wrap_label(const char *label, int wrap_w, char *first, const char **second) {
    // Returns 0 for a label that fits or has no space to break at. On success the first line is
    // copied, while second points into the label, so the label must outlive it.
    if (!label || tw(label) <= wrap_w || !std::strchr(label, ' ')) return 0;
    int best = -1, first_cand = -1;
    for (int i = 0; label[i]; i++) {
        // In a run of spaces the last one counts, so the second line starts with a letter; spaces
        // at the end of the label are no break.
        if (label[i] != ' ' || label[i + 1] == ' ' || label[i + 1] == 0) continue;
        if (first_cand < 0) first_cand = i;
        if (overlay_text_width_n(label, i, 1) <= wrap_w) best = i;
    }
    // When no first part fits, the earliest break is taken. The second line's width is not tested
    // here; overlay_draw() widens the panel for it.
    if (best < 0) best = first_cand;
    if (best < 0) return 0;
    int n = best;
    while (n > 0 && label[n - 1] == ' ') n--;
    if (n > LINE_MAX - 1) n = LINE_MAX - 1;
    std::memcpy(first, label, static_cast<size_t>(n));
    first[n] = 0;
    *second = label + best + 1;
    return 1;
}

// The hint in two lines at the group of three spaces that gives the narrowest wider line.
int split_hint(const char *hint, char *line1, const char **line2) {
    int best = -1, best_w = 0;
    for (int i = 0; hint[i]; i++) {
        // Only the last position in a longer run of spaces passes, so the second line does not
        // begin with a space.
        if (std::strncmp(hint + i, "   ", 3) != 0 || hint[i + 3] == ' ') continue;
        int w1 = overlay_text_width_n(hint, i, 1), w2 = tw(hint + i + 3);
        int w = w1 > w2 ? w1 : w2;
        // Lines of 200 and 90 score 200, lines of 150 and 140 score 150, so the latter wins. On a
        // tie the earlier break stays.
        if (best < 0 || w < best_w) {
            best = i;
            best_w = w;
        }
    }
    if (best < 0) return 0;
    // 191 characters and the end mark fill the 192 bytes of hint1 in overlay_draw().
    int n = best < 191 ? best : 191;
    std::memcpy(line1, hint, static_cast<size_t>(n));
    line1[n] = 0;
    *line2 = hint + best + 3;
    return 1;
}

// One buffer for all pictures; it grows and is not shrunk. Growing can move it, so a pointer from
// an earlier overlay_draw() does not outlast the next call, and callers must not free it.
u32 *s_img;
u32 s_img_cap;

// The cached picture.
const u32 *s_ovl_img;
// The size and room the cached picture was made with. -1 stands for no picture yet.
int s_ovl_w, s_ovl_h, s_ovl_room = -1;
int s_ovl_tex_stale = 1;

} // namespace

void overlay_set_font(const u8 *data, u32 size) {
    font_ready();
    u32 n = data ? size / GLYPH_BYTES : 0;
    if (n > DISC_GLYPHS) n = DISC_GLYPHS;
    for (u32 g = 0; g < n; g++) {
        // The data starts at '!', code 33: 'A' is glyph 32 and is read from byte 4096. Null or
        // short data leaves the remaining cells as they were.
        int code = 33 + static_cast<int>(g);
        std::memcpy(s_glyph[code], data + g * GLYPH_BYTES, GLYPH_BYTES);
        ink_record(code);
    }
    // The disc's blank glyphs (apostrophe, ampersand, plus, parentheses) are made here.
    for (const builtin_glyph &g : k_arrow_src)
        if (!s_ink_w[g.code]) glyph_from_src(g);
    overlay_mark_dirty();
}

int overlay_text_width(const char *text, int scale) {
    return overlay_text_width_n(text, -1, scale);
}

int overlay_text_width_n(const char *text, int n, int scale) {
    font_ready();
    if (!text) return 0;
    int w = 0, last_ink = 0;
    // A negative n measures the whole text; otherwise it ends at n characters or at the end mark,
    // whichever comes first.
    for (int i = 0; text[i] && (n < 0 || i < n); i++) {
        int code = code_of(static_cast<unsigned char>(text[i]));
        w += advance(code, scale);
        last_ink = s_ink_w[code] != 0;
    }
    if (last_ink) w -= scale;
    return w;
}

int overlay_text(u32 *pic, int w, int h, int x, int y, const char *text, u32 colour, int scale) {
    if (!text) return 0;
    if (scale < 1) scale = 1;
    picture p = {pic, w, h};
    return draw_text(p, x, y, text, colour, scale, DRAW_BLEND);
}

int overlay_table_col_w(const overlay_model *m) {
    if (!m || m->rows <= 0) return 136;
    int widest = 0;
    for (int r = 0; r < m->rows && r < OVL_ROWS_MAX; r++)
        if (!m->no_value[r]) {
            int w = tw(m->label[r]);
            if (w > widest) widest = w;
        }
    // The 272 is a panel 312 wide less 30 for margins and 10 between the columns. A widest label
    // of 101 leaves 171, so each column gets 85 and the panel comes to 2 * 85 + 10 + 30 + 101 =
    // 311.
    int d = 272 - widest;
    // Rounds down for negative values too, where plain division would round towards zero: -3 gives
    // -2.
    return d >= 0 ? d / 2 : -((1 - d) / 2);
}

const u32 *overlay_draw(const overlay_model *m, int *out_w, int *out_h) {
    *out_w = 0;
    *out_h = 0;
    font_ready();
    int n = m->rows < 0 ? 0 : (m->rows > OVL_ROWS_MAX ? OVL_ROWS_MAX : m->rows);
    int aw = tw("\x03");
    // A list of 8 is shown whole, a longer one 7 rows at a time, and the table never more than 7.
    // overlay_scroll() and overlay_scroll_table() use the same limits.
    int vis = m->table ? (n <= 7 ? n : 7) : (n <= 8 ? n : 7);

    int colw = 0, valw;
    if (m->table) {
        colw = m->col_w > 0 ? m->col_w : overlay_table_col_w(m);
        valw = 2 * colw + 10;
    } else {
        int widest = m->min_value_w;
        for (int r = 0; r < n; r++)
            if (m->value[r] && tw(m->value[r]) > widest) widest = tw(m->value[r]);
        // Room for an arrow at either end and three dots between it and the widest value. With
        // arrows 7 wide, a value of 40 needs 60.
        valw = widest + 2 * aw + 6;
    }

    char first_line[OVL_ROWS_MAX][LINE_MAX];
    const char *second_line[OVL_ROWS_MAX] = {};
    u8 split[OVL_ROWS_MAX] = {};
    int splits = 0;
    if (!m->table && n <= 7) {
        int room = m->room > 312 ? m->room : 312;
        // The 30 is what the panel width below adds to label and value, so a label within wrap_w
        // keeps the panel inside the room. Lists of more than 7 rows are not wrapped.
        int wrap_w = room - 30 - valw;
        for (int r = 0; r < n; r++) {
            split[r] =
                static_cast<u8>(wrap_label(m->label[r], wrap_w, first_line[r], &second_line[r]));
            splits += split[r];
        }
    }
    int labw = 0;
    for (int r = 0; r < n; r++) {
        // The reset row has nothing beside it and may run into the value area, so it does not
        // widen the label column.
        if (m->table && m->no_value[r]) continue;
        int w = split[r] ? (tw(first_line[r]) > tw(second_line[r]) ? tw(first_line[r])
                                                                   : tw(second_line[r]))
                         : tw(m->label[r]);
        if (w > labw) labw = w;
    }

    const char *hint = m->hint ? m->hint : "";
    char hint1[192];
    const char *hint2 = nullptr;
    int hintw = tw(hint);
    int hint_lines = 1;
    // Without a group of three spaces the hint stays on one line and widens the panel instead.
    if (hintw > 292 && split_hint(hint, hint1, &hint2)) {
        hint_lines = 2;
        hintw = tw(hint1) > tw(hint2) ? tw(hint1) : tw(hint2);
    }
    int titlew = tw(m->title);

    // Ten dots left of the label, ten between label and value, ten right of the value. Title and
    // hint need ten on each side.
    int W = valw + 30 + labw;
    if (hintw + 20 > W) W = hintw + 20;
    if (titlew + 20 > W) W = titlew + 20;

    // Row height, text offset in the row and the height share of the heading. Rows shrink from 20
    // to 18 when 8 lines must fit: 8 * 18 = 144, close to the 140 of seven normal rows.
    int rh, off, base;
    if (m->table) {
        rh = 18, off = 1, base = 34;
    } else if (n > 8) {
        rh = 20, off = 2, base = 16;
    } else if (n + splits > 7) {
        rh = 18, off = 1, base = 16;
    } else {
        rh = 20, off = 2, base = 16;
    }
    int first = m->first;
    // The model's first row may be out of date, so it is held within the rows. The test against 0
    // comes last and wins over a negative n - vis.
    if (vis >= n) first = 0;
    if (first > n - vis) first = n - vis;
    if (first < 0) first = 0;
    int rows_h = 0;
    for (int r = first; r < first + vis; r++) rows_h += rh + (split[r] ? 18 : 0);
    // Eight single rows give 16 + 144 + 16 + 42 = 218. They start at 37 and end at 181, leaving 37
    // for the rule, a line of hint and the margin; a second line adds 18.
    int H = base + rows_h + (hint_lines == 2 ? 34 : 16) + 42;
    int y0 = m->table ? 55 : 37;

    u64 need = static_cast<u64>(W) * static_cast<u64>(H);
    // Caps the picture at 67108864 dots, which also keeps the count within the 32 bits of
    // s_img_cap.
    if (W <= 0 || H <= 0 || need > 0x4000000u) return nullptr;
    if (need > s_img_cap) {
        void *grown = std::realloc(s_img, static_cast<size_t>(need) * sizeof(u32));
        if (!grown) {
            // A failed realloc leaves the old block in place, so it is released here; with pointer
            // and capacity at 0 the next call starts afresh.
            std::free(s_img);
            s_img = nullptr;
            s_img_cap = 0;
            return nullptr;
        }
        s_img = static_cast<u32 *>(grown);
        s_img_cap = static_cast<u32>(need);
    }
    picture p = {s_img, W, H};
    // The drawing functions mix with the dot already there, and the corners are never painted, so
    // leftovers of the last picture would show.
    std::memset(s_img, 0, static_cast<size_t>(need) * sizeof(u32));

    // Panel and border; three dots stay clear at each corner, which rounds it.
    int H0 = H - 42;
    fill(p, 2, 0, W - 3, 0, BORDER_LIGHT);
    put(p, 1, 1, BORDER_LIGHT);
    each(p, 2, 1, W - 3, 1, panel_fill);
    put(p, W - 2, 1, BORDER_DARK);
    for (int y = 2; y <= H - 3; y++) {
        // The left border turns dark halfway down: at a height of 218, H0 is 176 and the change
        // comes at 88 + 21 = 109. Light above and left, dark below and right gives a raised edge.
        put(p, 0, y, y < H0 / 2 + 21 ? BORDER_LIGHT : BORDER_DARK);
        each(p, 1, y, W - 2, y, panel_fill);
        put(p, W - 1, y, BORDER_DARK);
    }
    put(p, 1, H - 2, BORDER_DARK);
    each(p, 2, H - 2, W - 3, H - 2, panel_fill);
    put(p, W - 2, H - 2, BORDER_DARK);
    fill(p, 2, H - 1, W - 3, H - 1, BORDER_DARK);

    draw_text(p, (W - titlew) / 2, 10, m->title ? m->title : "", 0, 1, DRAW_TITLE);
    each(p, 6, 32, W - 7, 32, rule_light);

    int x_val = W - valw - 10;
    if (m->table) {
        for (int c = 0; c < 2; c++) {
            const char *head = m->head[c] ? m->head[c] : "";
            int cx = x_val + c * (colw + 10);
            draw_text(p, cx + (colw - tw(head)) / 2, 38, head, 0, 1, DRAW_HINT);
        }
    }

    int y = y0;
    for (int r = first; r < first + vis; r++) {
        int h = rh + (split[r] ? 18 : 0);
        int ty = y + off;
        int sel = r == m->sel;
        int grey = m->grey[r] != 0;
        if (sel) {
            // The bar goes in before the text, which is blended onto it.
            each(p, 5, y, W - 6, y + h - 1, sel_light);
            fill(p, 5, y, 6, y + h - 1, ACCENT);
        }
        u32 lc = grey ? COL_GREY : (sel ? COL_SEL_LABEL : COL_LABEL);
        u32 vc = grey ? COL_GREY : (sel ? COL_SEL_VALUE : COL_VALUE);
        if (split[r]) {
            draw_text(p, 10, ty, first_line[r], lc, 1, DRAW_BLEND);
            draw_text(p, 10, ty + 18, second_line[r], lc, 1, DRAW_BLEND);
        } else {
            draw_text(p, 10, ty, m->label[r] ? m->label[r] : "", lc, 1, DRAW_BLEND);
        }
        if (m->no_value[r]) {
        } else if (!m->table) {
            if (m->value[r]) {
                draw_text(p, x_val + (valw - tw(m->value[r])) / 2, ty, m->value[r], vc, 1,
                          DRAW_BLEND);
                if (sel && !grey) {
                    // The arrows sit at the edges of the value area, so they stay put while the
                    // centred value changes width.
                    draw_text(p, x_val, ty, "\x03", vc, 1, DRAW_BLEND);
                    draw_text(p, x_val + valw - aw, ty, "\x04", vc, 1, DRAW_BLEND);
                }
            } else {
                // A row without a value that is not flagged no_value leads to a page; its arrow
                // stands where the right arrow of a setting would.
                draw_text(p, x_val + valw - aw, ty, "\x04", vc, 1, DRAW_BLEND);
            }
        } else if (m->span[r]) {
            const char *v = m->value[r] ? m->value[r] : "";
            int w = tw(v);
            // Taking at least the widest choice keeps the arrows from moving as the value is
            // stepped.
            int bw = w > m->min_value_w ? w : m->min_value_w;
            int bx = x_val + (valw - bw) / 2;
            draw_text(p, bx + (bw - w) / 2, ty, v, vc, 1, DRAW_BLEND);
            if (sel && !grey) {
                draw_text(p, bx - aw - 3, ty, "\x03", vc, 1, DRAW_BLEND);
                draw_text(p, bx + bw + 3, ty, "\x04", vc, 1, DRAW_BLEND);
            }
        } else {
            for (int c = 0; c < 2; c++) {
                const char *v = c ? m->value2[r] : m->value[r];
                int cx = x_val + c * (colw + 10);
                u32 cc = vc;
                if (sel && !grey) {
                    if (c == m->sel_col) {
                        // The frame reaches 4 dots left and 3 right of the cell, so frames of
                        // neighbouring columns, 10 apart, do not touch.
                        frame(p, cx - 4, y, cx + colw + 3, y + h - 1, ACCENT);
                        cc = COL_SEL_VALUE;
                        // While a capture runs, the selected cell shows dots in place of its
                        // binding, even when it has none.
                        if (m->waiting) v = "...";
                    } else {
                        cc = COL_VALUE;
                    }
                }
                if (!v) continue;
                draw_text(p, cx + (colw - tw(v)) / 2, ty, v, cc, 1, DRAW_BLEND);
            }
        }
        y += h;
    }

    if (vis < n) {
        int track = vis * rh;
        each(p, W - 5, y0, W - 4, y0 + track - 1, rule_light);
        // The thumb is to the track as the shown rows are to the total. For a table of 16 the
        // track is 126 and the thumb 882 / 16 = 55; at first row 9 it starts 71 down and ends with
        // the track.
        int len = vis * vis * rh / n;
        if (len < 6) len = 6;
        int ty = y0 + first * (track - len) / (n - vis);
        fill(p, W - 5, ty, W - 4, ty + len - 1, ACCENT);
    }

    each(p, 6, y + 4, W - 7, y + 4, rule_light);
    if (hint_lines == 2) {
        draw_text(p, (W - tw(hint1)) / 2, y + 11, hint1, 0, 1, DRAW_HINT);
        draw_text(p, (W - tw(hint2)) / 2, y + 29, hint2, 0, 1, DRAW_HINT);
    } else {
        draw_text(p, (W - hintw) / 2, y + 11, hint, 0, 1, DRAW_HINT);
    }
    *out_w = W;
    *out_h = H;
    return s_img;
}

const u32 *overlay_image(int room, int *w, int *h) {
    // The room is part of the test because label wrapping depends on it.
    if (!overlay_dirty() && s_ovl_img && room == s_ovl_room) {
        *w = s_ovl_w;
        *h = s_ovl_h;
        return s_ovl_img;
    }
    overlay_model m;
    overlay_fill_model(&m, room);
    int pw = 0, ph = 0;
    s_ovl_img = overlay_draw(&m, &pw, &ph);
    // The dirty flag stays set on failure, so the next call tries again.
    if (!s_ovl_img) {
        *w = 0;
        *h = 0;
        return nullptr;
    }
    s_ovl_w = pw;
    s_ovl_h = ph;
    s_ovl_room = room;
    s_ovl_tex_stale = 1;
    // Cleared after the model is filled, since settle_page() can set the flag while filling;
    // clearing earlier would cause a needless second rebuild.
    overlay_dirty_clear();
    *w = pw;
    *h = ph;
    return s_ovl_img;
}

int overlay_tex_stale(void) {
    return s_ovl_tex_stale;
}
void overlay_tex_stale_clear(void) {
    s_ovl_tex_stale = 0;
}

void overlay_blend(u32 *dst, int dst_w, const u32 *pic, int pw, int ph, int x, int y, int scale) {
    if (!dst || !pic || scale < 1) return;
    for (int py = 0; py < ph; py++)
        for (int px = 0; px < pw; px++) {
            u32 o = pic[py * pw + px];
            u32 a = o >> 24;
            // Dots with alpha 0, such as the clear corners, leave the destination as it is.
            if (!a) continue;
            for (int by = 0; by < scale; by++) {
                u32 *row =
                    dst + static_cast<size_t>(y + py * scale + by) * static_cast<size_t>(dst_w);
                for (int bx = 0; bx < scale; bx++) {
                    u32 &d = row[x + px * scale + bx];
                    u32 out = d & 0xFF000000u;
                    for (int sh = 0; sh < 24; sh += 8) {
                        // The picture is premultiplied, so its channel is added as it is and just
                        // the destination is scaled; 127 rounds to nearest. A 200 under alpha 216
                        // and blue 40 gives 7927 / 255 = 31, plus 40 is 71.
                        u32 c = ((d >> sh) & 0xFF) * (255 - a) + 127;
                        u32 v = c / 255 + ((o >> sh) & 0xFF);
                        out |= (v > 255 ? 255 : v) << sh;
                    }
                    d = out;
                }
            }
        }
}

// The picture buffer and its capacity are kept for reuse. Clearing s_font_ready makes the next
// text call build the built-in glyphs again, while the disc's come back with another
// overlay_set_font().
void overlay_reset_for_test(void) {
    overlay_state_reset_for_test();
    std::memset(s_glyph, 0, sizeof s_glyph);
    std::memset(s_ink_w, 0, sizeof s_ink_w);
    std::memset(s_ink_x, 0, sizeof s_ink_x);
    s_font_ready = 0;
    s_ovl_img = nullptr;
    s_ovl_w = s_ovl_h = 0;
    s_ovl_room = -1;
    s_ovl_tex_stale = 1;
}
