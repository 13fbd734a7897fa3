// Fuzz target of the TrueMotion 1 decoder. Input: chunks, each a 2-byte little-endian length
// and its bytes, decoded in turn by one decoder and rendered after each success.
#include "disc/tm1.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size) {
    tm1_decoder *d = tm1_create();
    if (!d) return 0;
    u32 *pic = nullptr;
    size_t pic_size = 0;
    for (size_t at = 0; at + 2 <= size;) {
        size_t n = le16_load(data + at);
        at += 2;
        if (n > size - at) n = size - at;
        int r = tm1_decode(d, data + at, u32(n));
        at += n;
        if (r <= 0) continue;
        size_t need = size_t(tm1_width(d)) * size_t(tm1_height(d));
        if (need > pic_size) {
            free(pic);
            pic = static_cast<u32 *>(malloc(need * sizeof(u32)));
            pic_size = pic ? need : 0;
        }
        if (pic) tm1_render(d, pic, tm1_width(d));
        u32 lanes, negative;
        tm1_check_lanes(d, &lanes, &negative);
    }
    free(pic);
    tm1_destroy(d);
    return 0;
}
