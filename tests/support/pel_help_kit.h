// Test-side kit of the help sign's three sign sheets: a textured board carrying three words of
// a blocky alphabet of our own, painted into 16 frames at different scales and offsets (frame
// 0 light lettering: letter 15, edge 14; the others letter 2, edge 1), and the sheets' writer.
#pragma once

#include <cstdint>
#include <vector>

constexpr int PEL_HELP_KIT_W = 112;
constexpr int PEL_HELP_KIT_H = 48;

struct pel_help_set {
    // Colour indices of each sheet's frame; only the board (the pieces) is written out.
    uint8_t canvas[3][16][PEL_HELP_KIT_H][PEL_HELP_KIT_W];
    int board_x[16]; // the board's left column: three pieces of 4 x 3 tiles, rows 12..35
    uint16_t palette[16];
};

// The good synthetic set.
void pel_help_kit_set(pel_help_set *s);
// Repaints frame f of sheet p: board texture, and lettering where letter[y][x] is set (ink
// colours by the frame's convention, edges around it).
void pel_help_kit_paint(pel_help_set *s, int p, int f,
                        const uint8_t letter[PEL_HELP_KIT_H][PEL_HELP_KIT_W]);
// The board's texture colour at a dot.
uint8_t pel_help_kit_board(int x, int y);
// Sheet p (0 a, 1 b, 2 c) of the set, size bytes long.
std::vector<uint8_t> pel_help_kit_sheet(const pel_help_set &s, int p, uint32_t size = 20074);
// Where the sheet's data ends (the last frame's last tile byte + 1).
uint32_t pel_help_kit_end(const pel_help_set &s);
