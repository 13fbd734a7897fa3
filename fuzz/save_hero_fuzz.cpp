// Fuzz target of the hero-frame unpacker of the save cards. Input: one byte, the frame number,
// then the frame data; a frame that unpacks is also point-sampled as an idle picture.
#include "port/save_draw.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    if (size < 1) return 0;
    // An exact-size copy, so that a read past the data is caught.
    size_t n = size - 1;
    u8 *d = static_cast<u8 *>(std::malloc(n ? n : 1));
    if (!d) return 0;
    if (n) std::memcpy(d, data + 1, n);
    static save_hero_frame f;
    if (save_hero_unpack(d, static_cast<u32>(n), data[0], &f)) {
        u8 idle[256];
        save_hero_idle_sample(&f, idle);
    }
    std::free(d);
    return 0;
}
