// Shared by the older console's program runtimes (cutscenes, special stage): the work-RAM fill
// and the widening of the chip's narrow mode to the 320-dot screen.
#include "pelmora/pel_ram_local.h"

#include <cstring>

void pel_ram_fill(pel_ram *r, u32 a, u32 count, u8 value) {
    u32 at = a & 0xFFFFu;
    while (count) {
        const u32 n = count < PEL_RAM_BYTES - at ? count : PEL_RAM_BYTES - at;
        std::memset(r->b + at, value, n);
        count -= n;
        at = 0;
    }
}

void pel_widen_320(const u32 *src256, u32 *dst320) {
    // Five output dots from each four source dots: 0 0 1 2 3.
    for (int k = 0; k < 64; k++) {
        const u32 *s = src256 + 4 * k;
        u32 *d = dst320 + 5 * k;
        d[0] = s[0];
        d[1] = s[0];
        d[2] = s[1];
        d[3] = s[2];
        d[4] = s[3];
    }
}
