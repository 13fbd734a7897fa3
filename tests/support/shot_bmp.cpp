// Reading back the program's screenshots (see shot_bmp.h).
#include "tests/support/shot_bmp.h"

#include <cstdio>
#include <utility>

namespace {

// Folds from the highest byte down, so the bytes 36 00 00 00 read as 0x36 (54). The bytes must
// exist; the 54-byte size check covers each header read.
uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b[at + size_t(i)];
    return v;
}

} // namespace

bool shot_bmp_read(const std::string &path, shot_bmp *out) {
    *out = shot_bmp{};
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> b;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    const uint32_t offset = le(b, 10, 4), bits = le(b, 28, 2), compression = le(b, 30, 4);
    const int32_t w = int32_t(le(b, 18, 4)), h = int32_t(le(b, 22, 4));
    if (bits != 24 || compression != 0 || w <= 0 || h == 0 || w > 16384) return false;
    const bool bottom_up = h > 0;
    const int rows = bottom_up ? h : -h;
    if (rows > 16384) return false;
    // Rows are padded to a multiple of 4 bytes: w = 5 gives 15 + 3 = 18, masked down to 16.
    const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
    // The offset test comes first because the unsigned subtraction would otherwise wrap.
    if (offset > b.size() || (b.size() - offset) / row < size_t(rows)) return false;
    shot_bmp s;
    s.w = w;
    s.h = rows;
    s.px.resize(size_t(w) * size_t(rows));
    for (int y = 0; y < rows; y++) {
        // A bottom-up file stores the top row last, so y = 0 takes file row rows - 1.
        const uint8_t *p = b.data() + offset + row * size_t(bottom_up ? rows - 1 - y : y);
        for (int x = 0; x < w; x++)
            s.px[size_t(y) * size_t(w) + size_t(x)] =
                0xFF000000u | uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
    }
    *out = std::move(s);
    return true;
}
