// Background true alpha: finding the dither-pattern cells of the normal screens and marking
// their dots per picture line for the other-phase composition.
#include "video/bge_local.h"

s32 s_pa_x0[4];
s32 s_pa_x1[4];
u8 s_pa_t[4][BGE_LINE_DOTS];
u32 s_pa_rgb[4][BGE_LINE_DOTS];
u8 s_pa_prio[4][BGE_LINE_DOTS];
u8 s_pa_flags[4][BGE_LINE_DOTS];
u8 s_pa_ratio[4][BGE_LINE_DOTS];

// Off for every picture until the classification caches exist.
int palpha_frame(void) {
    return 0;
}

int palpha_line(const int *, int, int, int, int) {
    return 0;
}
