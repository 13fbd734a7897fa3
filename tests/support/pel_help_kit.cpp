// Test-side kit of the help sign's sign sheets (see pel_help_kit.h).
#include "tests/support/pel_help_kit.h"

#include "tests/support/pel_sign_sheet.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int W = PEL_HELP_KIT_W;
constexpr int H = PEL_HELP_KIT_H;
// At the designed height the letters fill rows 14 to 34, inside the board's rows 12 to 35. Frames
// moved one row down reach row 35, and their lower edge, row 36, is cut off by on_board.
constexpr int T = 14, B = 35; // letter rows T..B-1

struct rect {
    int x0, x1, y0, y1; // relative to the letter's left column; rows absolute
};
// Only the first n rectangles are read. They may overlap, as drawing just sets dots to 1, and a
// letter needing more than six means enlarging r.
struct glyph {
    int n;
    rect r[6];
};
// The blocky alphabet: stems 3 wide.
constexpr glyph L_ = {2, {{0, 3, T, B}, {0, 9, B - 3, B}}};
constexpr glyph N_ = {3, {{0, 3, T, B}, {6, 9, T, B}, {0, 9, T, T + 3}}};
constexpr glyph I_ = {1, {{0, 3, T, B}}};
constexpr glyph R_ = {5,
                      {{0, 3, T, B},
                       {0, 9, T, T + 3},
                       {0, 9, T + 10, T + 13},
                       {7, 9, T, T + 13},
                       {8, 10, T + 13, B}}};
constexpr glyph O_ = {4, {{0, 10, T, T + 3}, {0, 10, B - 3, B}, {0, 3, T, B}, {7, 10, T, B}}};
constexpr glyph S_ = {5,
                      {{0, 10, T, T + 3},
                       {0, 3, T, T + 10},
                       {0, 10, T + 9, T + 12},
                       {7, 10, T + 9, B},
                       {0, 10, B - 3, B}}};
constexpr glyph E_ = {4, {{0, 3, T, B}, {0, 7, T, T + 3}, {0, 6, T + 9, T + 12}, {0, 7, B - 3, B}}};

struct placed {
    const glyph *g;
    int x;
};
// The three words at frame 1's scale: sheet c's letters sit between the cutting windows.
const placed WORD_A[] = {{&O_, 30}, {&S_, 46}, {&O_, 62}, {&I_, 80}, {&S_, 88}};
const placed WORD_B[] = {{&S_, 44}, {&O_, 60}, {&E_, 75}, {&O_, 86}};
const placed WORD_C[] = {{&S_, 26}, {&N_, 43}, {&I_, 56}, {&R_, 64}, {&O_, 78}, {&L_, 92}};

// Draws word p at full size as a mask, 1 inside a letter and 0 elsewhere; a p other than 0 or 1
// picks the third word. Nothing checks the bounds, so each letter must stay inside W by H, and n
// must follow the length of the chosen array.
void design(int p, uint8_t out[H][W]) {
    std::memset(out, 0, size_t(H) * W);
    const placed *w = p == 0 ? WORD_A : p == 1 ? WORD_B : WORD_C;
    const int n = p == 0 ? 5 : p == 1 ? 4 : 6;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < w[i].g->n; k++) {
            const rect &r = w[i].g->r[k];
            for (int y = r.y0; y < r.y1; y++)
                for (int x = w[i].x + r.x0; x < w[i].x + r.x1; x++) out[y][x] = 1;
        }
}

// Each channel runs from 0 to 7 and starts one bit up in its nibble: word(4, 3, 1) is 8 | 0x60 |
// 0x200 = 0x268.
uint16_t word(int r, int g, int b) {
    return uint16_t(r << 1 | g << 5 | b << 9);
}

bool on_board(const pel_help_set &s, int f, int x, int y) {
    return x >= s.board_x[f] && x < s.board_x[f] + 96 && y >= 12 && y < 36;
}

} // namespace

uint8_t pel_help_kit_board(int x, int y) {
    static const uint8_t grain[4] = {3, 4, 5, 7};
    // The last term is 1 only when x * y leaves remainder 4. At (17, 12) the sum is 4 + 1 + 1 = 6,
    // so entry 2 gives colour 5. None of the four colours is an ink or an edge, which keeps
    // lettering distinct from the texture.
    return grain[(y / 3 + x / 17 + (x * y) % 5 / 4) % 4];
}

void pel_help_kit_paint(pel_help_set *s, int p, int f, const uint8_t letter[H][W]) {
    const uint8_t ink = f == 0 ? 15 : 2, edge = f == 0 ? 14 : 1;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint8_t c = 0;
            if (on_board(*s, f, x, y)) {
                c = pel_help_kit_board(x, y);
                if (letter[y][x]) {
                    c = ink;
                } else {
                    // Neighbours are looked up in the mask, not in the canvas, so the edge stays
                    // one dot wide and cannot grow out of edge dots already painted. Diagonal
                    // neighbours count too.
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dx = -1; dx <= 1; dx++) {
                            const int u = x + dx, v = y + dy;
                            if (u >= 0 && u < W && v >= 0 && v < H && letter[v][u]) c = edge;
                        }
                }
            }
            s->canvas[p][f][y][x] = c;
        }
}

void pel_help_kit_set(pel_help_set *s) {
    const uint16_t pal[16] = {word(0, 0, 0), word(2, 2, 2), word(0, 0, 1), word(4, 3, 1),
                              word(5, 3, 1), word(4, 4, 2), word(3, 2, 1), word(5, 4, 2),
                              word(3, 3, 1), word(6, 4, 2), word(1, 1, 1), word(7, 0, 7),
                              word(4, 2, 1), word(5, 4, 3), word(4, 4, 4), word(7, 7, 7)};
    std::memcpy(s->palette, pal, sizeof pal);
    // Has to come before the painting, because on_board reads board_x to decide which dots are
    // drawn at all.
    for (int f = 0; f < 16; f++) s->board_x[f] = 8;
    static uint8_t d[H][W], l[H][W];
    for (int p = 0; p < 3; p++) {
        design(p, d);
        for (int f = 0; f < 16; f++) {
            // Frame 1 as designed, frame 0 one column right, the others narrower and moved.
            const double scale = f < 2 ? 1.0 : 1.0 - 0.03 * (f - 1);
            const int ox = f == 0 ? 1 : f < 2 ? 0 : f % 3 - 1, oy = f < 2 ? 0 : f % 2;
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++) {
                    // Works backwards from the output dot to the designed one, so shrinking leaves
                    // no holes. In frame 0, x = 31 gives 56 + (31.5 - 56 - 1) = 30.5, hence column
                    // 30. The floor matters left of zero: -0.5 must become -1 and be rejected,
                    // where a plain cast would give 0.
                    const int xd = int(std::floor(56.0 + (x + 0.5 - 56.0 - ox) / scale));
                    const int yd = y - oy;
                    l[y][x] = xd >= 0 && xd < W && yd >= 0 && yd < H ? d[yd][xd] : 0;
                }
            pel_help_kit_paint(s, p, f, l);
        }
    }
}

std::vector<uint8_t> pel_help_kit_sheet(const pel_help_set &s, int p, uint32_t size) {
    pel_sign_frame frames[16];
    for (int f = 0; f < 16; f++) {
        pel_sign_frame &fr = frames[f];
        // The first piece is placed from the point (56, 24): with board_x 8 it starts at -48, -12.
        // The cast and the canvas reads below need board_x from 0 to 16, since the board is 96
        // dots wide on a canvas of 112.
        fr.pieces = {
            {int8_t(s.board_x[f] - 56), -12, 0x0E, 0}, {32, 0, 0x0E, 12}, {32, 0, 0x0E, 12}};
        fr.tiles.assign(36 * 32, 0);
        for (int piece = 0; piece < 3; piece++)
            for (int c = 0; c < 4; c++)
                for (int r = 0; r < 3; r++) {
                    // Tiles run down each column, three a column and twelve a piece: piece 1,
                    // column 2, row 1 is tile 12 + 6 + 1 = 19.
                    const int t = piece * 12 + c * 3 + r;
                    for (int y = 0; y < 8; y++)
                        for (int x = 0; x < 8; x++) {
                            const int cx = s.board_x[f] + 32 * piece + 8 * c + x,
                                      cy = 12 + 8 * r + y;
                            const uint8_t v = s.canvas[p][f][cy][cx] & 15;
                            uint8_t &b = fr.tiles[size_t(32 * t + 4 * y + x / 2)];
                            // Two dots share a byte, the even x in the high nibble; each write
                            // keeps the other half.
                            b = uint8_t(x & 1 ? (b & 0xF0) | v : (b & 0x0F) | v << 4);
                        }
                }
    }
    return pel_sign_sheet(frames, size);
}

uint32_t pel_help_kit_end(const pel_help_set &s) {
    const std::vector<uint8_t> v = pel_help_kit_sheet(s, 0);
    // Adds 36 + 1152 = 1188 bytes to the start of frame 15. The sum holds for three pieces and 36
    // tiles a frame, so it has to change along with pel_help_kit_sheet.
    return pel_sign_frame_at(v, 15) + 18 + 18 + 36 * 32;
}
