// Reading back the program's screenshots: the 24-bit bottom-up BMP files the "shots" option
// writes, headless or from the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct shot_bmp {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // 0xFFRRGGBB dots, rows top to bottom
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The picture of a 24-bit uncompressed BMP file; false (out left empty) when the file is
// missing, short or of another form.
bool shot_bmp_read(const std::string &path, shot_bmp *out);
