// The art kit of the title menu's added pages: letters, the small font, item monitors, gems,
// medals, the hero, the boss craft and the page board, cut once from the cartridge and drawn
// straight into the menu's picture with the cartridge's colours.
#include "host/log.h"
#include "game/port_state/port_views.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int H = PEL_VDP_LINES;
constexpr int W320 = 320;

constexpr u32 BOARD_TILES = 0x25AC44; // packed
constexpr u32 LETTERS = 0x15DEBA;     // packed: letters, act label, act numbers
// End of the last cut from this block: the act label starts at 0x1000 and takes six tiles of 32
// bytes, so 4096 + 192 = 4288.
constexpr u32 LETTERS_MIN = 4288;
constexpr u32 GEMS = 0x15E800; // packed: two sets of eight frames
// Two sets of eight frames, each frame nine tiles of 32 bytes: 2 x 8 x 288 = 4608.
constexpr u32 GEMS_MIN = 4608;
constexpr u32 FONT = 0x15E3E6; // packed: 38 glyphs
// 38 glyphs of two tiles each: 38 x 64 = 2432.
constexpr u32 FONT_MIN = 2432;
constexpr u32 ICONS = 0x13C7D8;
constexpr u32 LIFE = 0x143BD8;
constexpr u32 TIMES = 0x143C78;
constexpr u32 MEDALS = 0x3E5D8;
constexpr u32 HERO = 0x100000;
constexpr u32 HERO_ART = 2048;
constexpr u32 HERO_PAL = 0x250C2;
constexpr u32 CRAFT = 0x280E8;
// Byte offsets from CRAFT of the longs that point at the four sheets.
constexpr u32 CRAFT_SHEET[4] = {0x48, 0x4C, 0x50, 0x2C};
constexpr u32 CRAFT_PAL = 0x25062;
constexpr u32 CRAFT_PAL_INDEX = 0x1ABDF;
constexpr u32 BOARD_LIST = 0x1F54A;
constexpr u32 BOARD_LIST_END = 0x1F589;
constexpr u32 BOARD_COLOURS = 0x1F06E;
constexpr int BOARD_W = 112, BOARD_H = 56;
constexpr int CANVAS = 128; // a craft frame's canvas, origin at its middle
// How many board sizes pel_menu_grown remembers; a further size gets the repeated board instead.
constexpr int GROWN = 5;

// Indexed by set number. The sizes must add up to the length of s_art_store, because sets_bind
// lays the sets end to end in it.
constexpr int SET_SIZE[PEL_ART_SETS] = {26, 1, 3, 7, 8, 16, 1, 1, 16, 12, 12, 12, 46};

// One character per dot, 20 x 22: a dot is clear, 0 to 9 and a to e are colours 0 to 14, and f
// marks the screen, which monitors_make fills with colour 15 or with the icon's own dot.
constexpr const char *MONITOR[22] = {
    ".344444444444444444.", "34555555444444444433", "34433322222222233433", "45311ffffffffff11332",
    "4531ffffffffffff1432", "453ffffffffffffff432", "453ffffffffffffff432", "453ffffffffffffff332",
    "453ffffffffffffff322", "453ffffffffffffff322", "453ffffffffffffff322", "452ffffffffffffff321",
    "452ffffffffffffff321", "453ffffffffffffff321", "453ffffffffffffff321", "4531ffffffffffff1321",
    "45311ffffffffff11211", "45444444433333332211", "3444444444444392c111", ".222222222111111111.",
    ".333333333333333221.", ".222222222111111111."};

// The eight glyphs the cartridge's font lacks: first row, then rows of 8 characters.
struct extra_glyph {
    // Row of the 16-row glyph cell where rows[0] lands. The rows end at the first null pointer,
    // and first plus their count must stay within 16.
    int first;
    const char *rows[15];
};
constexpr extra_glyph EXTRA[8] = {
    {2, {"...55f..", "...55f..", "..55f...", "..ff...."}},
    {2,
     {"55f..55f", "55f..55f", "fff.55f.", "....55f.", "...55f..", "...55f..", "..55f...",
      "..55f...", ".55f....", ".55f....", "55f..55f", "55f..55f", "ff...fff"}},
    {7, {".55555f.", ".55555f.", ".ffffff."}},
    {2,
     {"....55f.", "...55f..", "..55f...", "..55f...", "..55f...", "..55f...", "..55f...",
      "..55f...", "..55f...", "..55f...", "...55f..", "....55f.", "....fff."}},
    {2,
     {".55f....", "..55f...", "...55f..", "...55f..", "...55f..", "...55f..", "...55f..",
      "...55f..", "...55f..", "...55f..", "..55f...", ".55f....", ".fff...."}},
    {0,
     {"..555f..", ".55555f.", "555f555f", "55f.f55f", "55f..55f", "fff.555f", "....55f.",
      "...555f.", "...55f..", "...55f..", "...fff..", "........", "...55f..", "...55f..",
      "...fff.."}},
    {5, {"...55f..", "...55f..", ".555555f", ".555555f", ".ff55fff", "...55f..", "...fff.."}},
    {12, {"...55f..", "...55f..", "...fff.."}}};
// Same order as EXTRA: the character at index i is font record 38 + i, so the two must change
// together.
constexpr char EXTRA_CHARS[9] = "'%-()?+.";

// The rows and columns of the 48 x 56 hero canvas that are sampled to make the 9 x 16 waiting
// figure.
constexpr int WAIT_ROWS[16] = {5, 7, 10, 13, 16, 19, 22, 24, 27, 30, 33, 36, 38, 41, 44, 47};
constexpr int WAIT_COLS[9] = {11, 14, 16, 19, 22, 25, 28, 31, 34};

// The Korvix gems' ring as the save page places them: (sin, cos) x 1024 of gems 0..6.
constexpr s32 RING[7][2] = {{0, 1024},    {801, 638},   {998, -228}, {444, -923},
                            {-444, -923}, {-998, -228}, {-801, 638}};

// One remembered board size. A null board also records a failed attempt, so the work is not
// repeated on each draw of that size.
struct grown_entry {
    int w, h;
    u8 *board; // null: none
};

// Process-lived art.
pel_art s_art_store[26 + 1 + 3 + 7 + 8 + 16 + 1 + 1 + 16 + 12 + 12 + 12 + 46];
// Start of each set inside s_art_store; null until sets_bind has run.
pel_art *s_sets[PEL_ART_SETS];
// Colour numbers, not colours; 0 is clear. Replaced only by a complete board in board_make.
u8 s_board[BOARD_W * BOARD_H];
pel_craft_sheet s_craft[4];
int s_craft_on;
u32 s_craft_pal;
int s_state;      // 0 not built, 1 ready, -1 failed
// Kept apart from s_state because pel_menu_text can load the font by itself, before the rest of
// the art is built.
int s_font_state; // 0 not tried, 1 ready, -1 failed
grown_entry s_grown[GROWN];
int s_ngrown;

void (*s_log)(const pel_menu_draw_event *e);

// Passes colours 1 and 15 of the palette along so a listener can tell palettes apart; a null
// palette reports both as 0.
void log(int what, const pel_art *a, const char *text, int x, int y, int w, int h, const u32 *pal) {
    if (!s_log) return;
    const pel_menu_draw_event e = {
        what, a, text, x, y, w, h, pal ? pal[1] : 0u, pal ? pal[15] : 0u};
    s_log(&e);
}

// The drawing target.
struct target {
    // Points at column 0 of row 0. Drawing may reach from column -side to 319 + side, so the
    // picture needs that many dots on both sides of the 320.
    u32 *dst;
    int stride, top, side;
};
target s_d;

void sets_bind(void) {
    int at = 0;
    for (int s = 0; s < PEL_ART_SETS; s++) {
        s_sets[s] = s_art_store + at;
        at += SET_SIZE[s];
    }
}

pel_art *rec(int set, int i) {
    // Binds on first use, so no caller has to do it. Neither set nor i is checked here;
    // pel_menu_art_get does that for outside callers.
    if (!s_sets[0]) sets_bind();
    return s_sets[set] + i;
}

// Wipes the dots as well as the sizes. (ox, oy) is the dot of the record that lands on the
// position given when drawing.
void rec_clear(pel_art *a, int w, int h, int ox, int oy) {
    std::memset(a, 0, sizeof *a);
    a->w = w;
    a->h = h;
    a->ox = ox;
    a->oy = oy;
}

// A 4-bit tile's dot (0..7, 0..7) from 32 bytes read through get.
template <class F>
u8 tile_dot(F get, u32 at, int x, int y) {
    // Four bytes make a row and the high half of a byte is the left dot: x = 5, y = 2 reads byte
    // 10 and takes its low half.
    const u32 b = get(at + u32(4 * y + x / 2));
    return u8((x & 1) ? b & 0x0F : (b >> 4) & 0x0F);
}

// tw x th tiles running column by column from at into w x h dots at (x0, y0).
template <class F>
void tiles_into(F get, u32 at, int tw, int th, u8 *px, int w, int h, int x0, int y0) {
    for (int c = 0; c < tw; c++)
        for (int r = 0; r < th; r++) {
            // Tiles go down a column before moving right: in a 2 x 2 block, the top right tile is
            // number 2, at byte 64.
            const u32 t = at + 32u * u32(c * th + r);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) {
                    const int X = x0 + 8 * c + x, Y = y0 + 8 * r + y;
                    // Clips to the destination but writes clear dots too, overwriting what was
                    // there. Overlapping pieces are therefore unpacked into a scratch record first
                    // and only their set dots copied.
                    if (X >= 0 && X < w && Y >= 0 && Y < h) px[Y * w + X] = tile_dot(get, t, x, y);
                }
        }
}

template <class F>
void tiles_into(F get, u32 at, int tw, int th, pel_art *a, int x0, int y0) {
    tiles_into(get, at, tw, th, a->px, a->w, a->h, x0, y0);
}

struct block_reader {
    const u8 *p;
    u32 n;
    // A read past the block gives 0, so a short block yields clear dots rather than a stray read.
    u32 operator()(u32 a) const { return a < n ? p[a] : 0u; }
};
struct rom_reader {
    u32 operator()(u32 a) const { return pel_r8(a); }
};

u32 rom8(u32 a) {
    return pel_r8(a);
}

// Zeroing the entries along with the count leaves no pointer to a freed board behind.
void free_grown(void) {
    for (int i = 0; i < s_ngrown; i++) std::free(s_grown[i].board);
    std::memset(s_grown, 0, sizeof s_grown);
    s_ngrown = 0;
}

void free_craft(void) {
    // Also used on half-built sheets: one that was not reached still has a null px, which free
    // accepts.
    for (auto &c : s_craft) std::free(c.px);
    std::memset(s_craft, 0, sizeof s_craft);
    s_craft_on = 0;
    s_craft_pal = 0;
}

// --- making the art -------------------------------------------------------------------------

int font_make(void) {
    // The unpacked block belongs to the caller, so it is released on the failing path as well as
    // after the cut.
    u32 size = 0;
    u8 *b = pel_rnc_rom(FONT, &size);
    if (!b || size < FONT_MIN) {
        std::free(b);
        return 0;
    }
    const block_reader get{b, size};
    for (int g = 0; g < 38; g++) {
        pel_art *a = rec(PEL_ART_FONT, g);
        rec_clear(a, 8, 16, 0, 0);
        // A glyph is one tile wide and two high, hence 64 bytes apart.
        tiles_into(get, 64u * u32(g), 1, 2, a, 0, 0);
    }
    std::free(b);
    for (int g = 0; g < 8; g++) {
        pel_art *a = rec(PEL_ART_FONT, 38 + g);
        rec_clear(a, 8, 16, 0, 0);
        // The added glyphs follow the 38 unpacked ones and use the same two colours, 5 and 15, so
        // one palette serves both.
        for (int r = 0; r < 15 && EXTRA[g].rows[r]; r++)
            for (int x = 0; x < 8; x++) {
                const char ch = EXTRA[g].rows[r][x];
                a->px[(EXTRA[g].first + r) * 8 + x] = ch == '5' ? 5 : ch == 'f' ? 15 : 0;
            }
    }
    return 1;
}

// Gives the record number in the font set: C is 2, 7 is 33, ? is 43. Lower case, space and other
// characters give -1, which pel_menu_text leaves as a gap.
int glyph_of(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= '0' && ch <= '9') return 26 + (ch - '0');
    if (ch == ':') return 36;
    if (ch == '/') return 37;
    for (int i = 0; i < 8; i++)
        if (EXTRA_CHARS[i] == ch) return 38 + i;
    return -1;
}

// The 112 x 56 board from the list's pieces over the unpacked tiles: 1, or 0 when a piece
// leaves the board or its tiles the block, or the list does not end in time.
int board_make(const u8 *tiles, u32 size) {
    // Built aside and copied to s_board at the end, so a bad list never leaves a half-made board
    // there.
    static u8 board[BOARD_W * BOARD_H];
    std::memset(board, 0, sizeof board);
    const block_reader get{tiles, size};
    u32 at = BOARD_LIST;
    int col = 0, band = 0;
    for (;;) {
        if (at + 2 > BOARD_LIST_END) return 0;
        const u32 w0 = pel_r16(at);
        // A word with its top bit set is not a piece: 0xFFFF ends the list, another value starts a
        // new band four tiles lower at the left edge.
        if (w0 & 0x8000) {
            if (w0 == 0xFFFF) break;
            band += 4;
            col = 0;
            at += 2;
            continue;
        }
        if (at + 6 > BOARD_LIST_END) return 0;
        // Width less one sits in bits 10 and 11, height less one in bits 8 and 9: 0x0D00 is a
        // piece of 4 x 2 tiles.
        const int tw = int((w0 >> 10) & 3) + 1, th = int((w0 >> 8) & 3) + 1;
        // Makes the tile number relative to the unpacked block, whose first tile counts as 1664:
        // tile 1670 becomes 6, at byte 192.
        const s32 first = s32(pel_r16(at + 2) & 0x7FF) - 1664;
        // The board is 14 x 7 tiles; a piece that would cross its right or lower edge rejects the
        // whole list.
        if (col + tw > BOARD_W / 8 || band + th > BOARD_H / 8) return 0;
        if (first < 0 || u64(first + tw * th) * 32 > size) return 0;
        tiles_into(get, u32(first) * 32, tw, th, board, BOARD_W, BOARD_H, 8 * col, 8 * band);
        col += tw;
        // A piece entry takes six bytes, though just its first two words are used here.
        at += 6;
    }
    std::memcpy(s_board, board, sizeof s_board);
    return 1;
}

// Needs the icon records already cut, since their dots are copied into the screens. The eighth
// monitor has no icon and keeps a plain screen.
void monitors_make(void) {
    for (int k = 0; k < 8; k++) {
        pel_art *m = rec(PEL_ART_MONITOR, k);
        rec_clear(m, 20, 22, 0, 0);
        const pel_art *icon = k < 7 ? rec(PEL_ART_ICON, k) : nullptr;
        for (int r = 0; r < 22; r++)
            for (int c = 0; c < 20; c++) {
                const char ch = MONITOR[r][c];
                u8 v = 0;
                if (ch == 'f') {
                    v = 15;
                    if (icon && r >= 2 && c >= 2 && r - 2 < 16 && c - 2 < 16) {
                        const u8 d = icon->px[(r - 2) * 16 + (c - 2)];
                        // Icon colours move to 17 to 31 so they can differ from the case's. A
                        // palette used to draw a monitor therefore needs 32 entries, not 16.
                        if (d) v = u8(d + 16);
                    }
                } else if (ch >= '0' && ch <= '9') {
                    v = u8(ch - '0');
                } else if (ch >= 'a' && ch <= 'e') {
                    v = u8(10 + ch - 'a');
                }
                m->px[r * 20 + c] = v;
            }
    }
}

void gems_make(const u8 *b, u32 size) {
    const block_reader get{b, size};
    for (int s = 0; s < 2; s++) {
        // The box covers all eight frames of a set, so they share one origin and a turning gem
        // does not wobble about its position.
        int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
        for (int f = 0; f < 8; f++) {
            pel_art *g = rec(PEL_ART_GEM, 8 * s + f);
            rec_clear(g, 24, 24, 12, 12);
            // A frame is 3 x 3 tiles, 0x120 bytes, and eight of them make the 0x900 bytes of a
            // set.
            tiles_into(get, 0x900u * u32(s) + 0x120u * u32(f), 3, 3, g, 0, 0);
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 24; x++)
                    if (g->px[y * 24 + x]) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y);
                    }
        }
        if (x0 > x1) continue; // a set without dots keeps the middle
        for (int f = 0; f < 8; f++) {
            // Middle of the shared box: dots from column 4 to 19 give an origin of (4 + 19) / 2 =
            // 11.
            rec(PEL_ART_GEM, 8 * s + f)->ox = (x0 + x1) / 2;
            rec(PEL_ART_GEM, 8 * s + f)->oy = (y0 + y1) / 2;
        }
    }
}

// The medal's 16 frames: each fitted to the box of its pieces.
int medals_make(void) {
    for (int k = 0; k < 16; k++) {
        // The table holds offsets from its own start; the mask drops the top byte of each long.
        const u32 P = pel_r32(MEDALS + 4u * u32(k)) & 0xFFFFFF;
        const u32 frame = MEDALS + P;
        if (pel_r16(frame) >= 16) return 0;
        // The signed word four bytes before the frame is the distance from the frame to its tiles.
        // Sign extension matters, because the tiles may lie before the frame: 0xFFE0 means 32
        // bytes back.
        const u32 art = frame + u32(s32(s16(u16(pel_r16(MEDALS - 4 + P)))));
        int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
        // The first pass only measures the box of the pieces; the second draws them into a record
        // cut to that box. The walk and its running sums start afresh for each pass.
        for (int pass = 0; pass < 2; pass++) {
            pel_art *a = rec(PEL_ART_MEDAL, k);
            pel_frame_walk w;
            pel_frame_piece p;
            const u32 n = pel_frame_begin(&w, rom8, frame, PEL_ROM_BYTES);
            s32 x = 0, y = 0;
            u32 tile = 0;
            u32 done = 0;
            while (pel_frame_next(&w, &p)) {
                // Positions and tile numbers are steps from the previous piece, so they must be
                // summed even for a piece that shows nothing.
                x += p.dx;
                y += p.dy;
                tile += p.tile_step;
                done++;
                // Bits 2 and 3 hold the width less one and bits 0 and 1 the height less one, in
                // tiles: size 13 is 4 x 2 tiles, or 32 x 16 dots.
                const int tw = int((p.size >> 2) & 3) + 1, th = int(p.size & 3) + 1;
                if (pass == 0) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x + 8 * tw);
                    y1 = std::max(y1, y + 8 * th);
                } else {
                    // Scratch record, so the clear dots of this piece do not erase an earlier
                    // piece beneath it.
                    pel_art piece;
                    rec_clear(&piece, 8 * tw, 8 * th, 0, 0);
                    tiles_into(rom_reader{}, art + 32 * tile, tw, th, &piece, 0, 0);
                    for (int r = 0; r < piece.h; r++)
                        for (int c = 0; c < piece.w; c++) {
                            const u8 d = piece.px[r * piece.w + c];
                            const int X = x + a->ox + c, Y = y + a->oy + r;
                            if (d && X >= 0 && X < a->w && Y >= 0 && Y < a->h)
                                a->px[Y * a->w + X] = d;
                        }
                }
            }
            // The walk stopped before the count that pel_frame_begin announced, so the frame is
            // incomplete and the whole set-up fails.
            if (done != n) return 0; // pieces past the image's end
            if (pass == 0) {
                // No pieces at all: an empty record is kept and the drawing pass skipped.
                if (x0 > x1) {
                    rec_clear(a, 0, 0, 0, 0);
                    break;
                }
                const s64 dots = s64(x1 - x0) * (y1 - y0);
                // A frame bigger than the allowed room fails here, before any dot is written to
                // the record.
                if (dots > PEL_ART_MEDAL_ROOM) return 0;
                // The origin undoes the box's offset: a box from -16 to 16 gives width 32 and ox
                // 16, so the leftmost piece lands on column 0.
                rec_clear(a, x1 - x0, y1 - y0, -x0, -y0);
            }
        }
    }
    return 1;
}

// Paints hero frame n into a 48 x 56 canvas with origin (24, 44), mirrored or not: 1, or 0 for
// a frame of more than 16 pieces or tiles past its art.
int hero_canvas(u32 n, int mirrored, u8 *canvas) {
    std::memset(canvas, 0, 48 * 56);
    const u32 list = HERO + (pel_r32(HERO + 4 * n) & 0xFFFFFF);
    if (pel_r16(list) > 15) return 0;
    static u8 art[HERO_ART];
    // Cleared because the buffer is static and would otherwise still hold the previous frame's
    // tiles wherever the new frame writes none.
    std::memset(art, 0, sizeof art);
    pel_player_frame(4 * n, art, HERO_ART);
    pel_frame_walk w;
    pel_frame_piece p;
    const u32 count = pel_frame_begin(&w, rom8, list, PEL_ROM_BYTES);
    s32 x = 0, y = 0;
    u32 tile = 0, done = 0;
    while (pel_frame_next(&w, &p)) {
        // Mirroring takes two steps that belong together: the flipped horizontal offset here, and
        // the reversed columns within the piece below.
        x += mirrored ? p.dx_flip : p.dx;
        y += p.dy;
        tile += p.tile_step;
        done++;
        const int tw = int((p.size >> 2) & 3) + 1, th = int(p.size & 3) + 1;
        // The 2048 bytes hold 64 tiles: a 2 x 2 piece starting at tile 60 just fits, one starting
        // at 61 fails.
        if (u64(tile + u32(tw * th)) * 32 > HERO_ART) return 0;
        pel_art piece;
        rec_clear(&piece, 8 * tw, 8 * th, 0, 0);
        tiles_into(block_reader{art, HERO_ART}, 32 * tile, tw, th, &piece, 0, 0);
        for (int r = 0; r < piece.h; r++)
            for (int c = 0; c < piece.w; c++) {
                const u8 d =
                    mirrored ? piece.px[r * piece.w + piece.w - 1 - c] : piece.px[r * piece.w + c];
                // Dots beyond the canvas are dropped without failing the frame.
                const int X = 24 + x + c, Y = 44 + y + r;
                if (d && X >= 0 && X < 48 && Y >= 0 && Y < 56) canvas[Y * 48 + X] = d;
            }
    }
    // Fails when the walk ended before all announced pieces were seen.
    return done == count;
}

int hero_make(void) {
    u8 canvas[48 * 56];
    for (int i = 0; i < 12; i++) {
        // Running frames 29 to 40 become records 0 to 11; the drawing functions subtract the same
        // 29.
        const u32 n = 29 + u32(i);
        if (!hero_canvas(n, 1, canvas)) return 0;
        pel_art *a = rec(PEL_ART_RUN, i);
        rec_clear(a, 48, 56, 24, 44);
        std::memcpy(a->px, canvas, sizeof canvas);
        u8 sh[256];
        pel_player_shadow(4 * n, sh);
        // The shadow arrives unmirrored, so it is unpacked here and then copied with its columns
        // reversed to match the mirrored runner.
        pel_art plain;
        rec_clear(&plain, 32, 16, 0, 0);
        tiles_into(block_reader{sh, 256}, 0, 4, 2, &plain, 0, 0);
        pel_art *s = rec(PEL_ART_SHADOW, i);
        rec_clear(s, 32, 16, 16, 8);
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 32; c++) s->px[r * 32 + c] = plain.px[r * 32 + 31 - c];
    }
    for (int i = 0; i < 12; i++) {
        // Waiting frames 234 to 245, not mirrored.
        if (!hero_canvas(234 + u32(i), 0, canvas)) return 0;
        pel_art *a = rec(PEL_ART_WAIT, i);
        rec_clear(a, 9, 16, 0, 0);
        // Shrinks by picking single dots rather than blending, as the canvas holds colour numbers
        // that cannot be averaged.
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 9; c++) a->px[r * 9 + c] = canvas[WAIT_ROWS[r] * 48 + WAIT_COLS[c]];
    }
    return 1;
}

// The craft's frame table at T: the entries counted (offsets from T into offs).
int craft_table(u32 T, u32 *offs) {
    // The table carries no count. Reading stops at a zero offset, at one past the image, at 64
    // entries, or when the next entry would run into the data of the nearest frame.
    int n = 0;
    u32 least = 0xFFFFFFFFu;
    while (n < 64) {
        const u32 off = pel_r32(T + 4u * u32(n)) & 0xFFFFFF;
        if (off == 0 || u64(T) + off >= PEL_ROM_BYTES) break;
        least = std::min(least, off);
        offs[n++] = off;
        // The nearest frame is preceded by four bytes that craft_sheet reads, so the next entry
        // must end before those. With a least offset of 48, reading stops after 11 entries: 44
        // bytes of table, then the four bytes.
        if (least < 4u * u32(n - 1) + 12) break;
    }
    return n;
}

// One craft sheet: its frames on canvases, cut to the box of all their dots. 1, or 0.
int craft_sheet(int k) {
    const u32 A = pel_r32(CRAFT + CRAFT_SHEET[k]);
    if (A < 0x200 || A > 0x3FFFFF) return 0;
    const u32 T = A + 16;
    u32 offs[64];
    const int n = craft_table(T, offs);
    if (n == 0) return 0;
    // One cleared canvas of 128 x 128 per frame. From here on, each way out must free it.
    u8 *canvas = static_cast<u8 *>(std::calloc(size_t(n), CANVAS * CANVAS));
    if (!canvas) return 0;
    int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
    for (int f = 0; f < n; f++) {
        const u32 F = T + offs[f];
        if (pel_r16(F) >= 32) {
            std::free(canvas);
            return 0;
        }
        const u32 art = F + u32(s32(s16(u16(pel_r16(F - 4)))));
        u8 *cv = canvas + size_t(f) * CANVAS * CANVAS;
        pel_frame_walk w;
        pel_frame_piece p;
        pel_frame_begin(&w, rom8, F, PEL_ROM_BYTES);
        s32 x = 0, y = 0;
        u32 tile = 0;
        while (pel_frame_next(&w, &p)) {
            x += p.dx;
            y += p.dy;
            tile += p.tile_step;
            const int tw = int((p.size >> 2) & 3) + 1, th = int(p.size & 3) + 1;
            pel_art piece;
            rec_clear(&piece, 8 * tw, 8 * th, 0, 0);
            tiles_into(rom_reader{}, art + 32 * tile, tw, th, &piece, 0, 0);
            for (int r = 0; r < piece.h; r++)
                for (int c = 0; c < piece.w; c++) {
                    const u8 d = piece.px[r * piece.w + c];
                    const s32 X = CANVAS / 2 + x + c, Y = CANVAS / 2 + y + r;
                    // Dots off the canvas are left out of the box too, so x0 to y1 remain valid
                    // canvas positions for the copy below.
                    if (!d || X < 0 || X >= CANVAS || Y < 0 || Y >= CANVAS) continue;
                    cv[Y * CANVAS + X] = d;
                    x0 = std::min(x0, int(X));
                    x1 = std::max(x1, int(X));
                    y0 = std::min(y0, int(Y));
                    y1 = std::max(y1, int(Y));
                }
        }
    }
    // No frame had a visible dot, so there is no box to cut.
    if (x0 > x1) {
        std::free(canvas);
        return 0;
    }
    pel_craft_sheet &s = s_craft[k];
    // All frames of a sheet share one size and origin, so a frame is found by number alone: it
    // starts at f * w * h in px.
    s.frames = n;
    s.w = x1 - x0 + 1;
    s.h = y1 - y0 + 1;
    // The origin sits at 64 on the canvas. With dots from column 40 to 87, w is 48 and ox is 24.
    s.ox = CANVAS / 2 - x0;
    s.oy = CANVAS / 2 - y0;
    // Owned by s_craft and released in free_craft.
    s.px = static_cast<u8 *>(std::malloc(size_t(n) * size_t(s.w) * size_t(s.h)));
    if (!s.px) {
        std::free(canvas);
        return 0;
    }
    for (int f = 0; f < n; f++)
        for (int r = 0; r < s.h; r++)
            std::memcpy(s.px + (size_t(f) * s.h + r) * s.w,
                        canvas + size_t(f) * CANVAS * CANVAS + size_t(y0 + r) * CANVAS + x0,
                        size_t(s.w));
    std::free(canvas);
    return 1;
}

// All four sheets or none: one failure drops those already made, so a caller never meets a partial
// craft.
void craft_make(void) {
    for (int k = 0; k < 4; k++)
        if (!craft_sheet(k)) {
            free_craft();
            return;
        }
    // Index 0 is taken to mean no palette, and the craft is then left out.
    const u32 idx = pel_r8(CRAFT_PAL_INDEX);
    if (idx == 0) {
        free_craft();
        return;
    }
    // A palette is 16 words, 32 bytes: index 3 gives 0x25062 + 0x60 = 0x250C2.
    s_craft_pal = CRAFT_PAL + 32 * idx;
    s_craft_on = 1;
}

int setup_steps(void) {
    u32 nb = 0, nl = 0, ng = 0;
    u8 *tiles = pel_rnc_rom(BOARD_TILES, &nb);
    u8 *letters = pel_rnc_rom(LETTERS, &nl);
    u8 *gems = pel_rnc_rom(GEMS, &ng);
    // Order matters: the tests for null and size come first, so board_make never sees a missing
    // block and the cuts below stay inside theirs.
    int ok = tiles && letters && gems && nl >= LETTERS_MIN && ng >= GEMS_MIN &&
             pel_menu_font_load() && board_make(tiles, nb);
    if (ok) {
        const block_reader get{letters, nl};
        for (int k = 0; k < 26; k++) {
            pel_art *a = rec(PEL_ART_BIG, k);
            rec_clear(a, 16, 16, 0, 0);
            // A letter is four tiles, 128 bytes; 26 of them end at 0xD00, where the act numbers
            // begin.
            tiles_into(get, 128u * u32(k), 2, 2, a, 0, 0);
        }
        pel_art *act = rec(PEL_ART_ACT, 0);
        rec_clear(act, 24, 16, 0, 0);
        tiles_into(get, 0x1000, 3, 2, act, 0, 0);
        for (int k = 0; k < 3; k++) {
            pel_art *a = rec(PEL_ART_ACT_NUMBER, k);
            rec_clear(a, 16, 32, 0, 0);
            tiles_into(get, 0xD00u + 0x100u * u32(k), 2, 4, a, 0, 0);
        }
        for (int k = 0; k < 7; k++) {
            pel_art *a = rec(PEL_ART_ICON, k);
            rec_clear(a, 16, 16, 0, 0);
            tiles_into(rom_reader{}, ICONS + 128u * u32(k), 2, 2, a, 0, 0);
        }
        // Must follow the icon loop above, whose records it copies from.
        monitors_make();
        gems_make(gems, ng);
        pel_art *life = rec(PEL_ART_LIFE, 0);
        rec_clear(life, 16, 16, 0, 0);
        tiles_into(rom_reader{}, LIFE, 2, 2, life, 0, 0);
        pel_art *x = rec(PEL_ART_TIMES, 0);
        rec_clear(x, 8, 8, 0, 0);
        tiles_into(rom_reader{}, TIMES, 1, 1, x, 0, 0);
        ok = medals_make() && hero_make();
    }
    std::free(tiles);
    std::free(letters);
    std::free(gems);
    // The craft is optional: its failure does not change the result, and pel_menu_craft then
    // answers null.
    if (ok) craft_make();
    return ok;
}

void put(int x, int y, u32 c) {
    // Clips to the target but does not test dst; the caller must have done so.
    if (y < s_d.top || y >= H || x < -s_d.side || x > W320 - 1 + s_d.side) return;
    s_d.dst[ptrdiff_t(y) * s_d.stride + x] = c;
}

// Rounds halves away from zero on both sides, so mirrored positions stay mirrored: 1536 gives 2
// and -1536 gives -2.
s32 round_div1024(s32 v) {
    return v >= 0 ? (v + 512) / 1024 : -((-v + 512) / 1024);
}

} // namespace

// --- set-up and records -----------------------------------------------------------------------

int pel_menu_art_state(void) {
    return s_state;
}

int pel_menu_art_setup(void) {
    // Built at most once; success and failure both stick until the test reset.
    if (s_state != 0) return s_state;
    // Without a cartridge the state stays 0, so a later call can still build the art.
    if (!pel_rom_present()) return 0;
    if (setup_steps()) {
        s_state = 1;
        return 1;
    }
    // Leaves no half-made art: cleared records have no width and draw nothing.
    free_craft();
    free_grown();
    std::memset(s_art_store, 0, sizeof s_art_store);
    std::memset(s_board, 0, sizeof s_board);
    s_state = -1;
    v3d_warn_once("pel-menu-art", "pelmora menu: the pages' art could not be made (pages blank)");
    return -1;
}

int pel_menu_font_load(void) {
    // Tried once and remembered. A first call without a cartridge also counts as a failed try, so
    // the cartridge must be present before any text is drawn.
    if (s_font_state == 0) s_font_state = pel_rom_present() && font_make() ? 1 : -1;
    return s_font_state == 1;
}

const pel_art *pel_menu_art_get(int set, int index) {
    // Null only for a bad set or index. Before set-up the record exists but is empty.
    if (set < 0 || set >= PEL_ART_SETS || index < 0 || index >= SET_SIZE[set]) return nullptr;
    return rec(set, index);
}

const pel_craft_sheet *pel_menu_craft(int sheet) {
    // Null for all sheets when the craft could not be made, so callers must test it.
    if (!s_craft_on || sheet < 0 || sheet > 3) return nullptr;
    return &s_craft[sheet];
}

u32 pel_menu_craft_palette(void) {
    return s_craft_pal;
}

const u8 *pel_menu_board_art(void) {
    return s_board;
}

// --- drawing --------------------------------------------------------------------------------

void pel_menu_target(u32 *dst, int stride, int top, int side) {
    // A null dst is allowed and turns the drawing functions into no-ops.
    s_d = {dst, stride, std::max(top, 0), std::clamp(side, 0, PEL_MENU_SIDE)};
}

void pel_menu_target_top(int top) {
    s_d.top = std::max(top, 0);
}

int pel_menu_target_side(void) {
    return s_d.side;
}

void pel_menu_pal_words(u32 *out, const u16 *words, int dim) {
    // Scales a channel of 0 to 7 up to 255, or to half when dim: 7 gives 255 or 127, 3 gives 109
    // or 54.
    const u32 div = 14u << (dim ? 1 : 0);
    for (int i = 0; i < 16; i++) {
        const u32 c = words[i];
        // Three bits per channel: red from bit 1, green from bit 5, blue from bit 9.
        const u32 r = (c >> 1) & 7, g = (c >> 5) & 7, b = (c >> 9) & 7;
        out[i] = 0xFF000000u | (r * 510 / div) << 16 | (g * 510 / div) << 8 | (b * 510 / div);
    }
}

void pel_menu_pal(u32 *out, u32 offset, int dim) {
    u16 w[16];
    for (int i = 0; i < 16; i++) w[i] = u16(pel_r16(offset + 2u * u32(i)));
    pel_menu_pal_words(out, w, dim);
}

void pel_menu_draw_dots(const u8 *px, int w, int h, int x, int y, const u32 *pal) {
    if (!s_d.dst || !px || w <= 0) return;
    // The rows and columns inside the target, so the dots need no test of their own.
    const int c0 = std::max(0, -s_d.side - x), c1 = std::min(w, W320 + s_d.side - x);
    // A picture wholly outside gives an end below the start, and the loop then does nothing.
    const int r0 = std::max(0, s_d.top - y), r1 = std::min(h, H - y);
    for (int r = r0; r < r1; r++) {
        const u8 *src = px + ptrdiff_t(r) * w;
        u32 *row = s_d.dst + ptrdiff_t(y + r) * s_d.stride;
        // Dot 0 is skipped whatever pal[0] holds, so the background shows through.
        for (int c = c0; c < c1; c++)
            if (const u8 d = src[c]) row[x + c] = pal[d];
    }
}

namespace {
// Draws without logging, so a line of text makes a single log event instead of one per letter.
void draw_rec(const pel_art *a, int x, int y, const u32 *pal) {
    if (a) pel_menu_draw_dots(a->px, a->w, a->h, x - a->ox, y - a->oy, pal);
}
} // namespace

void pel_menu_draw(const pel_art *a, int x, int y, const u32 *pal) {
    log(PEL_DRAW_ART, a, nullptr, x, y, 0, 0, pal);
    draw_rec(a, x, y, pal);
}

void pel_menu_text(const char *s, int x, int y, const u32 *pal) {
    if (!s || !pel_menu_font_load()) return;
    log(PEL_DRAW_TEXT, nullptr, s, x, y, 0, 0, pal);
    // A character without a glyph still moves on by 8 dots, which is how spaces work.
    for (; *s; s++, x += 8) {
        const int g = glyph_of(*s);
        if (g >= 0) draw_rec(rec(PEL_ART_FONT, g), x, y, pal);
    }
}

void pel_menu_big(const char *s, int x, int y, const u32 *pal) {
    // Unlike pel_menu_text this loads nothing; before set-up the letters are empty and draw
    // nothing.
    if (!s) return;
    log(PEL_DRAW_BIG, nullptr, s, x, y, 0, 0, pal);
    for (; *s; s++, x += 16)
        if (*s >= 'A' && *s <= 'Z') draw_rec(rec(PEL_ART_BIG, *s - 'A'), x, y, pal);
}

// The returned board belongs to the cache and must not be freed by the caller. Null means the size
// cannot be grown, and pel_menu_board then repeats the small board's middle.
const u8 *pel_menu_grown(int w, int h) {
    for (int i = 0; i < s_ngrown; i++)
        if (s_grown[i].w == w && s_grown[i].h == h) return s_grown[i].board;
    if (s_ngrown == GROWN || w <= 0 || h <= 0) return nullptr;
    // The entry is taken before the work starts, so a failure below is remembered as a null board.
    grown_entry &e = s_grown[s_ngrown++];
    e = {w, h, nullptr};
    if (!pel_up_call_ready(PEL_UP_CALL_pel_up_quilt_board)) return nullptr; // stretched instead
    u32 pal[16];
    pel_menu_pal(pal, BOARD_COLOURS, 0);
    // The source palette is passed as plain colour, without the opaque top byte that pel_menu_pal
    // sets.
    for (u32 &c : pal) c &= 0xFFFFFF;
    const pel_quilt_source src = {s_board, BOARD_W, BOARD_H, pal, 6, 7, 7, 7, 32, 12, 5, 0};
    u8 *out = static_cast<u8 *>(std::calloc(size_t(w), size_t(h)));
    if (!out) return nullptr;
    // The last argument depends on the size alone, so the same size passes the same number each
    // time: 200 x 100 gives 200100.
    if (!pel_up_quilt_board(&src, out, w, h, u32(w) * 1000u + u32(h))) {
        std::free(out);
        return nullptr;
    }
    e.board = out;
    return out;
}

void pel_menu_board(int x, int y, int w, int h, int dim) {
    u32 pal[16];
    pel_menu_pal(pal, BOARD_COLOURS, dim);
    log(PEL_DRAW_BOARD, nullptr, nullptr, x, y, w, h, pal);
    // A grown board stores colour numbers too, so one copy serves both the normal and the dim
    // palette.
    if (const u8 *q = pel_menu_grown(w, h)) {
        pel_menu_draw_dots(q, w, h, x, y, pal);
        return;
    }
    if (!s_d.dst) return;
    for (int r = 0; r < h; r++) {
        // The outer 8 rows keep the board's edges while the middle 40 repeat. At h = 100, row 50
        // reads 42 % 40 + 8 = 10 and row 95 reads 56 - 100 + 95 = 51.
        const int sr = r < 8 ? r : r >= h - 8 ? BOARD_H - h + r : (r - 8) % 40 + 8;
        if (sr < 0 || sr >= BOARD_H || y + r < s_d.top || y + r >= H) continue;
        for (int c = 0; c < w; c++) {
            // The same across, with a middle of 96 columns: at w = 200, column 110 reads 14 and
            // column 195 reads 107.
            const int sc = c < 8 ? c : c >= w - 8 ? BOARD_W - w + c : (c - 8) % 96 + 8;
            if (sc < 0 || sc >= BOARD_W) continue;
            if (const u8 d = s_board[sr * BOARD_W + sc]) put(x + c, y + r, pal[d]);
        }
    }
}

void pel_menu_velko_pal(u32 *out, int rp, int dim) {
    // A nonzero rp takes the colours from the built-in line instead of the cartridge.
    if (rp)
        pel_menu_pal_words(out, pel_rp_velko_line, dim);
    else
        pel_menu_pal(out, HERO_PAL, dim);
}

void pel_menu_velko_shadow(int x, int y, const u32 *pal, u32 t) {
    // The frame may come from the port's service, so a number outside the twelve cut frames draws
    // nothing.
    const int i = pel_menu_run_frame(t) - 29;
    if (i >= 0 && i < 12) pel_menu_draw(rec(PEL_ART_SHADOW, i), x, y, pal);
}

void pel_menu_velko_running(int x, int y, const u32 *pal, u32 t) {
    // Shares its frame choice with the shadow; pass both the same t to keep them in step.
    const int i = pel_menu_run_frame(t) - 29;
    if (i >= 0 && i < 12) pel_menu_draw(rec(PEL_ART_RUN, i), x, y, pal);
}

// --- the port's services ----------------------------------------------------------------------

int pel_menu_card(int row, save_card_view *out) {
    // Cleared first so that no old contents of the caller's view survive the call.
    std::memset(out, 0, sizeof *out);
    return pel_up_save_menu_card(row, out);
}

void pel_menu_craft_view(save_craft_view *out) {
    std::memset(out, 0, sizeof *out);
    pel_up_save_craft_view(out);
}

int pel_menu_run_frame(u32 t) {
    if (pel_up_call_ready(PEL_UP_CALL_pel_up_save_card_run_frame))
        return pel_up_save_card_run_frame(t);
    // Stand-alone pace: a new frame every 3 ticks over a cycle of 12. t = 0 gives 38, and t = 9
    // wraps round to 29.
    return int((t / 3 + 9) % 12) + 29;
}

int pel_menu_wait_frame(u32 t) {
    // Without the service the figure holds still on frame 241, record 7 of the waiting set.
    return pel_up_call_ready(PEL_UP_CALL_pel_up_save_card_wait_frame)
               ? pel_up_save_card_wait_frame(t)
               : 241;
}

void pel_menu_ring(int gem, s32 rx, s32 ry, s32 *x, s32 *y) {
    if (pel_up_call_ready(PEL_UP_CALL_pel_up_save_card_ring)) {
        pel_up_save_card_ring(gem, rx, ry, x, y);
        return;
    }
    // Gem 0 sits at the top, as y is negated for rows that grow downwards. With both radii 40, gem
    // 1 lands at (31, -25).
    const int g = std::clamp(gem, 0, 6);
    *x = round_div1024(rx * RING[g][0]);
    *y = -round_div1024(ry * RING[g][1]);
}

int pel_menu_sound_view(sound_test_view *out) {
    std::memset(out, 0, sizeof *out);
    return pel_up_sound_test_view(out);
}

int pel_menu_hint_text(const char **text, int *row) {
    *text = nullptr;
    *row = 0;
    // Every frame of the menu asks: without the port there is no hint.
    if (!pel_up_call_ready(PEL_UP_CALL_pel_up_menu_hint_get)) return 0;
    return pel_up_menu_hint_get(text, row);
}

void pel_menu_craft_drawn(int sheet, int x, int y, int frame) {
    // Carries the sheet and frame in the event's width and height places; with no palette, both
    // colours are reported as 0.
    log(PEL_DRAW_DOTS, nullptr, nullptr, x, y, sheet, frame, nullptr);
}

void pel_menu_set_draw_log_for_test(void (*fn)(const pel_menu_draw_event *e)) {
    // A null function turns the log off again.
    s_log = fn;
}

void pel_menu_art_reset_for_test(void) {
    // The boards and sheets must be freed before the states are cleared. The set pointers stay
    // bound, since the storage does not move, and the log function is kept.
    free_craft();
    free_grown();
    std::memset(s_art_store, 0, sizeof s_art_store);
    std::memset(s_board, 0, sizeof s_board);
    s_state = 0;
    s_font_state = 0;
    s_d = {};
}
