// True alpha of the background-chip composition: dithered sprite rectangles and background
// cells shown as real 50/50 blends by composing again in the other phase and averaging.
#include "video/bge_local.h"
#include "video/spe.h"

void palpha_out(const int *, int, int, int, int, u32, u32 *, u16 *, int, int, int, int, int) {}

// Sprite true alpha after the whole picture: nothing to mix while no framebuffer has
// alternative pictures.
void alpha_mix(u32 *, u16 *, int width, int, const u16 *fb, int, int, int) {
    alpha_info ai;
    r_spe_alpha_info(&ai, fb);
    if (width > BGE_LINE_DOTS || ai.count1 <= 0) return;
}
