// One screen's settings for a composition, gathered from the live background-chip state.
#include "video/bge_local.h"

void r_bge_setup_screen(screen_setup *out, int screen) {
    const bge_live &l = g_rlive;
    const bge_screen *b = &l.screen[screen];
    int reg = screen == BGE_RBG1 ? 0 : screen;
    out->screen = b;
    out->index = screen;
    out->reg_index = reg;
    out->cram_offset = l.cram_offset[reg];
    out->priority = l.screen_prio[reg];
    out->ratio = l.screen_ratio[reg];
    out->cc_enable = (l.cc_enable >> reg) & 1;
    out->cc_mode = l.special_cc[reg];
    out->prio_mode = l.special_prio[reg];
    // A page always covers 512 x 512 dots: 64 x 64 cells or 32 x 32 characters.
    out->page_bytes = b->one_word ? (b->char2x2 ? 2048 : 8192) : (b->char2x2 ? 4096 : 16384);
    int wide = b->plane_size & 1, high = (b->plane_size >> 1) & 1;
    out->plane_w = 1 + wide;
    out->plane_h = 1 + high;
    out->plane_w_shift = 9 + wide;
    out->plane_h_shift = 9 + high;
}
