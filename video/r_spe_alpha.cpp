// True alpha for sprite lists. Until dithered textures are classified here, the switch is kept
// but nothing is ever drawn see-through: every list is drawn by a plain walk, as the true-alpha
// walk does when its buffers cannot be had, and no framebuffer has alternative pictures.
#include "video/spe_local.h"

#include <cstring>

int alpha_pass;
const alpha_box *s_ab;
int s_ab_n;
alpha_box s_ab_all;

namespace {
int s_alpha_on;
} // namespace

void r_spe_alpha(int on) {
    s_alpha_on = on ? 1 : 0;
}

int r_spe_alpha_on(void) {
    return s_alpha_on;
}

alpha_info *r_spe_alpha_info(alpha_info *out, const u16 *) {
    std::memset(out, 0, sizeof *out);
    return out;
}

int walk_alpha(spe_walk *w, u16 *fb, int xoff, const s16 *shift_x, const s16 *shift_y) {
    return walk(w, fb, xoff, shift_x, shift_y, -1, nullptr);
}

int r_spe_alpha_step(u32, const spe_cmd *, spe_draw *, const spe_tex *, const alpha_box *) {
    return SPE_ALPHA_DRAW;
}

void r_spe_alpha_forget(const u16 *) {}

void r_spe_alpha_erase(const u16 *, s32, s32, s32, s32, u16) {}
