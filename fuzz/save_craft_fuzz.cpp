// Fuzz target of the boss craft's frame-table reader. Input: a 4-byte big-endian table offset,
// then the art file; every frame the table names is put on a canvas.
#include "port/save_draw.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 4 || size > (1u << 24)) return 0;
    const u32 T = static_cast<u32>(data[0]) << 24 | static_cast<u32>(data[1]) << 16 |
                  static_cast<u32>(data[2]) << 8 | data[3];
    const u32 n = static_cast<u32>(size - 4);
    // An exact-size copy, so that a read past the file is caught.
    u8 *file = static_cast<u8 *>(std::malloc(n ? n : 1));
    if (!file) return 0;
    if (n) std::memcpy(file, data + 4, n);
    static u32 entries[64];
    static u8 canvas[128 * 128];
    int frames = save_craft_frame_table(file, n, T, entries, 64);
    for (int f = 0; f < frames; f++) {
        std::memset(canvas, 0, sizeof canvas);
        save_craft_frame_canvas(file, n, T + entries[f], canvas);
    }
    std::free(file);
    return 0;
}
