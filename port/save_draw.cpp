// The port pages' drawing kit: sprite-chip commands appended to the game's list, menu-font
// text with the port's six extra glyphs, and the card board cut to the page window.
#include "port/save_draw.h"

#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "video/render.h"
#include "video/spe.h"

#include <cstring>

namespace {

// Drawing requests become fixed-size commands in console memory, appended to the frame's list.
// Sprites, polygons, outlines and clips each take a slot from cmd_new, which zeroes it and ORs in
// the shared clip bits; the shape then fills in its own fields, or draws nothing if the slot was
// refused. Proportional text depends on the ink tables, so save_font_glyphs has to run before it:
// until then each character only moves the pen by 4. The card board is pasted together from one
// large sprite drawn through several clips, which makes the order of its commands matter.
constexpr u16 CTRL_SPRITE = 0x0C00, CTRL_SPRITE_FLIP = 0x0C10, CTRL_SCALED = 0x0001;
constexpr u16 CTRL_POLYGON = 0x0C04, CTRL_POLYLINE = 0x0C05, CTRL_USER_CLIP = 0x0008;
constexpr u16 FRAME_COLOUR = 0xFF58;
constexpr u16 DIRECT_COLOUR = 0x8000;

constexpr int INK_FIRST = 33, INK_LAST = 90; // "!" .. "Z"
// Nonzero, so measure_ink counts a glyph's shadow as part of its ink width.
constexpr u8 SHADOW = 0x66;

// Lives for the process: the clip bits, the page top, the ink tables of the font.
u16 s_clip;
s32 s_page_top;
u8 s_ink_x[256];
u8 s_ink_w[256];

// Keeps the low 16 bits in two's complement, so coordinates left of or above the screen survive:
// -1 is stored as 0xFFFF.
void put16(u32 at, s32 v) {
    mem_w16(at, static_cast<u16>(static_cast<u32>(v) & 0xFFFFu));
}

// The field counts units of 8 bytes, so the low three bits of an address are lost and art must
// start on a multiple of 8. Consecutive 128-byte glyphs are 16 units apart.
u16 texture_of(u32 vram) {
    return static_cast<u16>(((vram - MEM_SPE_VRAM) >> 3) & 0xFFFFu);
}
// Width in units of 8 dots goes in the high byte, height in the low byte: an 8 x 16 glyph gives
// 0x0110, the 136 x 201 board 17 * 256 + 201 = 0x11C9. A width that is not a multiple of 8 is
// rounded down, and a height above 255 would spill into the width.
u16 size_of(s32 width, s32 height) {
    return static_cast<u16>(static_cast<u32>((width / 8) * 256 + height) & 0xFFFFu);
}

void sprite_cmd(u16 control, u32 vram, s32 width, s32 height, s32 x, s32 y, u16 mode, u16 colour) {
    const u32 c = cmd_new(control, mode);
    if (!c) return;
    mem_w16(c + SPE_OFF_COLR, colour);
    mem_w16(c + SPE_OFF_SRCA, texture_of(vram));
    mem_w16(c + SPE_OFF_SIZE, size_of(width, height));
    put16(c + SPE_OFF_XA, x);
    put16(c + SPE_OFF_YA, y);
}

// v holds four x, y pairs, written as consecutive 16-bit fields from XA on; the third vertex, v[4]
// and v[5], lands 8 bytes after XA.
void poly_cmd(u16 control, u16 mode, u16 colour, const s32 (&v)[8]) {
    const u32 c = cmd_new(control, mode);
    if (!c) return;
    mem_w16(c + SPE_OFF_COLR, colour);
    for (u32 i = 0; i < 8; i++) put16(c + SPE_OFF_XA + 2 * i, v[i]);
}

int glyph_code(int ch) {
    ch &= 0xFF;
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}
int drawable(int code) {
    return code >= INK_FIRST && code <= INK_LAST;
}

// --- The port's glyphs ------------------------------------------------------------------------

constexpr u8 PCT_INK[16] = {0x7D, 0x7B, 0x7B, 0x79, 0x79, 0x78, 0x78, 0x77,
                            0x77, 0x76, 0x76, 0x75, 0x75, 0x74, 0x73, 0x73};
constexpr const char *PCT_ROWS[16] = {
    ".##..##.", ".###.###", ".###.###", "..######", "....###.", "....###.", "...####.", "...###..",
    "...###..", "..####..", "..###...", "..###...", ".#####..", ".###.###", ".###.###", "..##..##",
};
constexpr u8 QUESTION[16][8] = {
    {0x00, 0x00, 0x7D, 0x7D, 0x7F, 0x66, 0x00, 0x00},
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
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x76, 0x76, 0x66, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x76, 0x76, 0x66, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x66, 0x66, 0x66, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};
constexpr u8 QUOTE[3][6] = {
    {0x00, 0x00, 0x00, 0x7D, 0x7D, 0x66},
    {0x00, 0x00, 0x00, 0x7B, 0x7B, 0x66},
    {0x00, 0x00, 0x00, 0x7B, 0x66, 0x00},
};
// '#' takes the ink of its row from PLUS_INK and 'S' is shadow; the last row is shadow only, so
// its ink entry of 0 is not used.
constexpr const char *PLUS_ROWS[7] = {"...##S..", "...##S..", ".######S", ".######S",
                                      ".SS##SSS", "...##S..", "...SSS.."};
constexpr u8 PLUS_INK[7] = {0x79, 0x79, 0x78, 0x78, 0x77, 0x77, 0x00};
// Column of the left dot of a two-dot stroke, per row. The largest is 4, so the stroke ends at
// column 5 and its shadow at 6, inside the 8 columns.
constexpr u8 PAREN_COL_L[15] = {4, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4};
constexpr u8 PAREN_COL_R[15] = {1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 1};
constexpr u8 PAREN_INK[15][2] = {{0x7F, 0x7F}, {0x7D, 0x7F}, {0x7D, 0x7D}, {0x7B, 0x7D},
                                 {0x7B, 0x7B}, {0x79, 0x7B}, {0x79, 0x79}, {0x78, 0x79},
                                 {0x78, 0x78}, {0x77, 0x78}, {0x77, 0x77}, {0x76, 0x77},
                                 {0x76, 0x76}, {0x75, 0x76}, {0x75, 0x75}};

u32 glyph_at(int code) {
    return SAVE_FONT_BASE + SAVE_GLYPH_BYTES * static_cast<u32>(code);
}

// The shadow is derived, one dot right of each stroke: ".##..##." inks columns 1, 2, 5 and 6 and
// shades 3 and 7. Ink in column 7 casts none, as the glyph ends there.
void glyph_percent(u8 (&g)[16][8]) {
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 8; c++) {
            const char *row = PCT_ROWS[r];
            if (row[c] == '#')
                g[r][c] = PCT_INK[r];
            else
                g[r][c] = c > 0 && row[c - 1] == '#' ? SHADOW : 0;
        }
}

void glyph_plus(u8 (&g)[16][8]) {
    // The caller reuses one buffer for several glyphs, and the plus fills only rows 6 to 12, so
    // the previous glyph must be cleared first.
    std::memset(g, 0, sizeof g);
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 8; c++) {
            const char p = PLUS_ROWS[r][c];
            g[6 + r][c] = p == '#' ? PLUS_INK[r] : p == 'S' ? SHADOW : 0;
        }
}

// The stroke first, then the shadow right of and below it: only stroke ink casts one.
void glyph_paren(u8 (&g)[16][8], const u8 (&cols)[15]) {
    // Stroke rows stop at 14, which leaves row 15 for the shadow beneath. Testing this copy
    // instead of g keeps a shadow just written from casting another.
    u8 ink[16][8] = {};
    for (int r = 0; r < 15; r++) {
        ink[r][cols[r]] = PAREN_INK[r][0];
        ink[r][cols[r] + 1] = PAREN_INK[r][1];
    }
    auto inked = [&](int r, int c) { return ink[r][c] != 0 && ink[r][c] != SHADOW; };
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 8; c++) {
            g[r][c] = ink[r][c];
            if (!ink[r][c] && ((c > 0 && inked(r, c - 1)) || (r > 0 && inked(r - 1, c))))
                g[r][c] = SHADOW;
        }
}

void glyph_put(int code, const u8 (&g)[16][8]) {
    mem_write(glyph_at(code), g, sizeof g);
}

// Reads the glyphs back from VRAM, so it must follow every glyph write. The question mark inks
// columns 0 to 7, giving left 0 and width 8.
void measure_ink(void) {
    std::memset(s_ink_x, 0, sizeof s_ink_x);
    std::memset(s_ink_w, 0, sizeof s_ink_w);
    for (int code = INK_FIRST; code <= INK_LAST; code++) {
        u8 g[SAVE_GLYPH_BYTES];
        mem_read(g, glyph_at(code), sizeof g);
        // Out-of-range starting values: a blank glyph leaves hi at -1 and keeps its width 0, which
        // the text routines treat as a gap.
        int lo = 8, hi = -1;
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 8; c++)
                if (g[r * 8 + c]) {
                    if (c < lo) lo = c;
                    if (c > hi) hi = c;
                }
        if (hi >= 0) {
            s_ink_x[code] = static_cast<u8>(lo);
            s_ink_w[code] = static_cast<u8>(hi - lo + 1);
        }
    }
}

// Windows that do not overlap give an inverted result, left > right or top > bottom, which the
// caller must test for.
save_window intersect(save_window a, save_window b) {
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

} // namespace

// Affects only commands appended afterwards and stays until changed, so a page that sets it for
// some shapes has to put the old value back.
void save_clip_set(u16 bits) {
    s_clip = bits;
}
u16 save_clip_get(void) {
    return s_clip;
}

u32 cmd_new(u16 control, u16 draw_mode) {
    const u32 n = gv_rd(GV_spe_cmd_count);
    // The pages' own limit lies below the list's room, so a refusal here is the expected end
    // of a busy frame and stays silent.
    if (n >= SAVE_CMD_MAX) return 0;
    const u32 c = clist_at(CLIST_SPE_CMD, n);
    if (!c) return 0;
    // The count rises only once the slot's address is known, so a refusal leaves the list as it
    // was.
    gv_wr(GV_spe_cmd_count, n + 1);
    // Shapes write only the fields they use and rely on the others being 0.
    mem_fill(c, 0, SPE_CMD_SIZE);
    mem_w16(c + SPE_OFF_CTRL, control);
    mem_w16(c + SPE_OFF_PMOD, static_cast<u16>(draw_mode | s_clip));
    return c;
}

void save_sprite(u32 vram, s32 width, s32 height, s32 x, s32 y, u16 draw_mode, u16 colour) {
    sprite_cmd(CTRL_SPRITE, vram, width, height, x, y, draw_mode, colour);
}

void save_sprite_flip(u32 vram, s32 width, s32 height, s32 x, s32 y, u16 draw_mode, u16 colour) {
    sprite_cmd(CTRL_SPRITE_FLIP, vram, width, height, x, y, draw_mode, colour);
}

void save_sprite_scaled(u32 vram, s32 width, s32 height, s32 x0, s32 y0, s32 x1, s32 y1,
                        u16 draw_mode, u16 colour) {
    const u32 c = cmd_new(CTRL_SCALED, draw_mode);
    if (!c) return;
    mem_w16(c + SPE_OFF_COLR, colour);
    mem_w16(c + SPE_OFF_SRCA, texture_of(vram));
    mem_w16(c + SPE_OFF_SIZE, size_of(width, height));
    put16(c + SPE_OFF_XA, x0);
    put16(c + SPE_OFF_YA, y0);
    put16(c + SPE_OFF_XC, x1);
    put16(c + SPE_OFF_YC, y1);
}

void save_quad(s32 x0, s32 y0, s32 x1, s32 y1, u16 colour, int half) {
    poly_cmd(CTRL_POLYGON, half ? SAVE_MODE_POLY_HALF : SAVE_MODE_POLY, colour | DIRECT_COLOUR,
             {x0, y0, x1, y0, x1, y1, x0, y1});
}

// The command has four vertices, so the third is repeated and the last edge shrinks to a point.
void save_triangle(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2, u16 colour) {
    poly_cmd(CTRL_POLYGON, SAVE_MODE_POLY, colour | DIRECT_COLOUR,
             {x0, y0, x1, y1, x2, y2, x2, y2});
}

void save_poly(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2, s32 x3, s32 y3, u16 colour) {
    poly_cmd(CTRL_POLYGON, SAVE_MODE_POLY, colour | DIRECT_COLOUR,
             {x0, y0, x1, y1, x2, y2, x3, y3});
}

void frame(s32 x0, s32 y0, s32 x1, s32 y1) {
    poly_cmd(CTRL_POLYLINE, SAVE_MODE_POLY, FRAME_COLOUR, {x0, y0, x1, y0, x1, y1, x0, y1});
}

// A clip governs the commands that follow it in the list, so it must be appended before the shapes
// it cuts.
void user_clip(s32 left, s32 top, s32 right, s32 bottom) {
    const u32 c = cmd_new(CTRL_USER_CLIP, 0);
    if (!c) return;
    put16(c + SPE_OFF_XA, left);
    put16(c + SPE_OFF_YA, top);
    put16(c + SPE_OFF_XC, right);
    put16(c + SPE_OFF_YC, bottom);
    mem_w16(c + SPE_OFF_GRDA, SAVE_CLIP_WIDE_MARK);
}

// Does not fold case, unlike the text routines: a lower-case code gives its own glyph's address.
u16 save_glyph_texture(int code) {
    return texture_of(glyph_at(code & 0xFF));
}

void save_font_glyphs(void) {
    u8 g[16][8];
    glyph_percent(g);
    glyph_put('%', g);
    // Only the apostrophe's top-left corner is the port's; the rest stays the font's.
    for (u32 r = 0; r < 3; r++) mem_write(glyph_at('\'') + 8 * r, QUOTE[r], sizeof QUOTE[r]);
    std::memcpy(g, QUESTION, sizeof g);
    glyph_put('?', g);
    glyph_plus(g);
    glyph_put('+', g);
    glyph_paren(g, PAREN_COL_L);
    glyph_put('(', g);
    glyph_paren(g, PAREN_COL_R);
    glyph_put(')', g);
    // Has to come last, so that the widths belong to the new glyphs and not to those they
    // replaced.
    measure_ink();
}

void save_glyph_ink(int code, int *left, int *width) {
    code &= 0xFF;
    if (left) *left = s_ink_x[code];
    if (width) *width = s_ink_w[code];
}

// The extra 1 is the gap between letters: the 8-wide question mark advances 9, a space 4.
int save_char_advance(int ch) {
    const int code = glyph_code(ch);
    return drawable(code) && s_ink_w[code] ? s_ink_w[code] + 1 : 4;
}

int save_text(const char *text, s32 x, s32 y, u16 colour) {
    if (!text) return 0;
    s32 pen = x;
    for (const char *p = text; *p; p++) {
        const int code = glyph_code(static_cast<unsigned char>(*p));
        // Shifting the sprite left by the blank columns puts the first inked column on the pen.
        // With the pen at 100, ink starting at column 2 and 5 wide, the sprite goes to 98, the ink
        // covers 100 to 104 and the pen moves to 106.
        if (drawable(code) && s_ink_w[code])
            sprite_cmd(CTRL_SPRITE, glyph_at(code), 8, 16, pen - s_ink_x[code], y, SAVE_MODE_BANK,
                       colour);
        pen += save_char_advance(code);
    }
    return pen - x;
}

int save_text_width(const char *text) {
    if (!text || !*text) return 0;
    int sum = 0;
    for (const char *p = text; *p; p++) sum += save_char_advance(static_cast<unsigned char>(*p));
    // Drops the gap after the last character: ink widths 6 and 7 give 7 + 8 - 1 = 14.
    return sum - 1;
}

void save_text_cells(const char *text, s32 x, s32 y, s32 cell, u16 colour) {
    if (!text) return;
    for (const char *p = text; *p; p++, x += cell) {
        const int code = glyph_code(static_cast<unsigned char>(*p));
        if (!drawable(code)) continue;
        // Only the width is scaled, and corners are inclusive: a cell of 6 spans x to x + 5 and
        // still 16 rows. The ink tables are not consulted, so this works without measured widths.
        if (cell == 8)
            sprite_cmd(CTRL_SPRITE, glyph_at(code), 8, 16, x, y, SAVE_MODE_BANK, colour);
        else
            save_sprite_scaled(glyph_at(code), 8, 16, x, y, x + cell - 1, y + 15, SAVE_MODE_BANK,
                               colour);
    }
}

// A width below 1 counts as 1. Text wider than the field starts left of x: f 10 and w 13 give x -
// 1.
s32 save_text_centre(s32 x, s32 f, s32 w) {
    return x + (f - (w > 1 ? w : 1)) / 2;
}

void save_page_top_set(s32 top) {
    s_page_top = top;
}

save_window save_page_window(void) {
    int m = render_title_extra();
    if (m < 0) m = 0;
    return {-m, s_page_top, 319 + m, 223};
}

void board_draw(s32 x, s32 y, s32 width, s32 height, u16 draw_mode) {
    // A full-size card needs no cutting and goes out as one sprite, leaving the clip in force
    // untouched. Any other card can cost up to nine commands: four clips, four sprites and the
    // closing clip.
    if (width == 134 && height == SAVE_BOARD_H) {
        save_sprite(PAGE_ART_VRAM, SAVE_BOARD_W, SAVE_BOARD_H, x, y, draw_mode, 0);
        return;
    }
    // The card is cut from the board: a narrow card shows the board's columns 126..133 as its
    // right 8 columns, a short one the board's rows 193..200 as its bottom 8 rows.
    const int wide = width == 134;
    const int tall = height == SAVE_BOARD_H;
    const s32 left_w = wide ? 134 : 84;
    const s32 top_h = tall ? SAVE_BOARD_H : height - 8;
    // win is the piece of the card to show; sx, sy is where the whole board sprite goes so that
    // the wanted part falls inside win. For a card 60 high the bottom piece puts the board at y -
    // 141, bringing its row 193 to y + 52.
    struct part {
        save_window win;
        s32 sx, sy;
        int on;
    };
    const part parts[4] = {
        {{x, y, x + left_w - 1, y + top_h - 1}, x, y, 1},
        {{x + 84, y, x + 91, y + top_h - 1}, x - 42, y, !wide},
        {{x, y + height - 8, x + left_w - 1, y + height - 1}, x, y + height - SAVE_BOARD_H, !tall},
        {{x + 84, y + height - 8, x + 91, y + height - 1},
         x - 42,
         y + height - SAVE_BOARD_H,
         !wide && !tall},
    };
    const save_window page = save_page_window();
    for (const part &p : parts) {
        if (!p.on) continue;
        const save_window w = intersect(p.win, page);
        // Skips pieces outside the page and empty ones: at height 8 the top piece ends at y - 1,
        // above its own start.
        if (w.left > w.right || w.top > w.bottom) continue;
        user_clip(w.left, w.top, w.right, w.bottom);
        save_sprite(PAGE_ART_VRAM, SAVE_BOARD_W, SAVE_BOARD_H, p.sx, p.sy, draw_mode, 0);
    }
    // Without this, whatever is drawn next would still be cut to the last piece's window.
    user_clip(page.left, page.top, page.right, page.bottom);
}

// Resets only this state; glyphs already written to VRAM stay, but proportional text draws nothing
// until they are measured again.
void save_draw_reset_for_test(void) {
    s_clip = 0;
    s_page_top = 0;
    std::memset(s_ink_x, 0, sizeof s_ink_x);
    std::memset(s_ink_w, 0, sizeof s_ink_w);
}
