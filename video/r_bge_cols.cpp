// Pattern-name decoding and the cell-column builder: one line of a cell screen as a list of
// 8-dot cell columns, each with its cell, palette, flips, priority and colour-calculation flag.
#include "video/bge_local.h"

#include <cstring>

namespace {

// Cells found to hold only code 0 during the current composition (one set per thread
// composing rows).
struct clear_rec {
    u32 tag;
    u32 epoch;
};
thread_local clear_rec s_clear_cache[64];

// 1 when the n bytes of VRAM from offset start (wrapping at the end of VRAM) are all zero.
int vram_zero(const u8 *vr, u32 start, u32 n) {
    start &= BGE_VRAM_MASK;
    if (start + n <= MEM_BGE_VRAM_SIZE) {
        for (u32 i = 0; i < n; i++)
            if (vr[start + i]) return 0;
        return 1;
    }
    for (u32 i = 0; i < n; i++)
        if (vr[(start + i) & BGE_VRAM_MASK]) return 0;
    return 1;
}

// 1 when every column's cell (the whole cell of the line's half of the character) is zero.
int columns_all_clear(const u8 *vr, const column_list *list, const column_request *req) {
    u32 cell = u32(req->cell_bytes);
    u32 r0 = u32(req->char_row >> 3) * 2 * cell;
    u32 r1 = u32((req->char_h - 1 - req->char_row) >> 3) * 2 * cell;
    u32 kind = req->row_bytes == 4 ? 2 : req->row_bytes == 8 ? 1 : 3;
    u32 bytes = 8 * u32(req->row_bytes);
    for (int i = 0; i < list->count; i++) {
        const cell_column &c = list->cols[i];
        u32 a = c.char_addr + (c.vflip ? r1 : r0);
        clear_rec &rec = s_clear_cache[(a >> 5) & 63];
        u32 tag = (a & BGE_VRAM_MASK) | kind;
        if (rec.tag == tag && rec.epoch == g_bge_chip.epoch) continue;
        if (!vram_zero(vr, a & 0x7FFF8, bytes)) return 0;
        rec.tag = tag;
        rec.epoch = g_bge_chip.epoch;
    }
    return 1;
}

} // namespace

void r_bge_clear_cache_forget(void) {
    std::memset(s_clear_cache, 0, sizeof s_clear_cache);
}

void r_bge_pn_decode(const u8 *vram, const bge_screen *b, u32 off, pattern_name *out) {
    if (!b->one_word) {
        u32 w0 = r_bge_vr16(vram, off), w1 = r_bge_vr16(vram, off + 2);
        out->chr = w1 & 0x7FFF;
        out->vflip = (w0 >> 15) & 1;
        out->hflip = (w0 >> 14) & 1;
        out->sprio = (w0 >> 13) & 1;
        out->scc = (w0 >> 12) & 1;
        out->pal = w0 & 0x7F;
        return;
    }
    u32 w = r_bge_vr16(vram, off), sup = b->supplement;
    if (!b->char_mode) {
        out->chr = b->char2x2 ? (sup & 3) | (((sup >> 2) & 7) << 12) | ((w << 2) & 0xFFC)
                              : ((sup & 0x1F) << 10) | (w & 0x3FF);
        out->vflip = (w >> 11) & 1;
        out->hflip = (w >> 10) & 1;
    } else {
        out->chr = b->char2x2 ? (sup & 3) | (((sup >> 4) & 1) << 14) | ((w << 2) & 0x3FFC)
                              : (((sup >> 2) & 7) << 12) | (w & 0xFFF);
        out->vflip = 0;
        out->hflip = 0;
    }
    out->sprio = (sup >> 9) & 1;
    out->scc = (sup >> 8) & 1;
    out->pal = b->colour_mode == 0 ? (((sup >> 5) & 7) << 4) | (w >> 12) : ((w >> 12) & 7) << 4;
}

namespace {

// The builder's walk, with the pattern-name form (ONE: one word) and every screen setting the
// loop would read again per column taken out of it. A one-word name's fields follow from the
// word and the supplement as chr = chr_hi | ((w << chr_shift) & chr_mask) and
// pal = pal_hi | (((w >> 12) & pal_mask) << pal_shift).
template <int ONE>
int build_walk(column_list *list, const column_request *req, int mode, u32 x, s32 len) {
    const screen_setup *su = req->setup;
    const bge_screen *b = su->screen;
    const u8 *vr = r_bge_vram();
    const u32 map_mask = (su->index < 4 ? 1024u : 2048u) * u32(su->plane_w) - 1;
    const u32 o = u32(su->cram_offset) * 256;
    const u32 cram_mask = g_bge_chip.cram_mask;
    const u32 two = b->char2x2 != 0;
    const u32 cell = u32(req->cell_bytes);
    const int prio_special = su->prio_mode == 1;
    const u32 prio_keep = prio_special ? u32(su->priority & 6) : su->priority;
    const u32 prio_bit = prio_special ? 1 : 0;
    const u32 cc_base = su->cc_enable && su->cc_mode != 1 ? 1 : 0;
    const u32 cc_bit = su->cc_enable && su->cc_mode == 1 ? 1 : 0;
    // The pattern-name offset's parts.
    const u32 plane_xmask = req->plane_xmask, w_shift = u32(su->plane_w_shift);
    const u32 plane_row = u32(req->plane_row), page_bytes = u32(su->page_bytes);
    const u32 page_row = u32(req->page_row), pn_bytes = u32(req->pn_bytes);
    const u32 pn_row = u32(req->pn_row);
    s32 plane[16];
    for (int i = 0; i < 16; i++) plane[i] = b->plane[i];
    // One-word names.
    const u32 sup = b->supplement, cm = b->char_mode != 0;
    const u32 chr_hi = !cm ? (two ? (sup & 3) | (((sup >> 2) & 7) << 12) : (sup & 0x1F) << 10)
                           : (two ? (sup & 3) | (((sup >> 4) & 1) << 14) : ((sup >> 2) & 7) << 12);
    const u32 chr_shift = two ? 2 : 0;
    const u32 chr_mask = !cm ? (two ? 0xFFC : 0x3FF) : (two ? 0x3FFC : 0xFFF);
    const u32 flip_mask = cm ? 0 : 1;
    const u32 one_sprio = (sup >> 9) & 1, one_scc = (sup >> 8) & 1;
    const int mode0 = b->colour_mode == 0;
    const u32 pal_hi = mode0 ? ((sup >> 5) & 7) << 4 : 0;
    const u32 pal_mask = mode0 ? 15 : 7, pal_shift = mode0 ? 0 : 4;

    u32 chr = 0, pal = 0, hflip = 0, vflip = 0, sprio = 0, scc = 0;
    u32 prev_off = 0;
    int count = 0;
    u32 mx = x & map_mask;
    for (s32 d = 0; d < len && count < COLUMN_MAX;) {
        const u32 first = mx & 7;
        s32 n = s32(8 - first);
        if (n > len - d) n = len - d;
        const u32 px = mx & plane_xmask;
        const u32 k = ((px >> 3) & 63) >> two;
        const u32 pl = (plane_row + (mx >> w_shift)) & 15;
        const u32 off =
            u32(plane[pl]) + page_bytes * (page_row + (px >> 9)) + pn_bytes * (pn_row + k);
        if (count == 0 || off != prev_off) {
            if (ONE) {
                const u32 w = r_bge_vr16(vr, off);
                chr = chr_hi | ((w << chr_shift) & chr_mask);
                vflip = (w >> 11) & flip_mask;
                hflip = (w >> 10) & flip_mask;
                sprio = one_sprio;
                scc = one_scc;
                pal = pal_hi | (((w >> 12) & pal_mask) << pal_shift);
            } else {
                const u32 w0 = r_bge_vr16(vr, off), w1 = r_bge_vr16(vr, off + 2);
                chr = w1 & 0x7FFF;
                vflip = (w0 >> 15) & 1;
                hflip = (w0 >> 14) & 1;
                sprio = (w0 >> 13) & 1;
                scc = (w0 >> 12) & 1;
                pal = w0 & 0x7F;
            }
            prev_off = off;
        }
        cell_column &c = list->cols[count++];
        c.char_addr = chr * 32 + ((two & (((mx >> 3) & 1) ^ hflip)) ? cell : 0);
        c.colour_base = r_bge_palette_base(mode, pal, o) & cram_mask;
        c.first_dot = u8(first);
        c.dots = u8(n);
        c.vflip = u8(vflip);
        c.hflip = u8(hflip ? 7 : 0);
        c.priority = u8(prio_keep | (sprio & prio_bit));
        const u32 cc = cc_base | (scc & cc_bit);
        c.cc = u8(cc);
        c.cc4 = cc * 0x01010101u;
        mx = (mx + u32(n)) & map_mask;
        d += n;
    }
    return count;
}

} // namespace

void r_bge_nbg_columns_build(column_list *list, const column_request *req, int mode, u32 y, u32 x,
                             s32 len) {
    const u8 *vr = r_bge_vram();
    list->count = req->setup->screen->one_word ? build_walk<1>(list, req, mode, x, len)
                                               : build_walk<0>(list, req, mode, x, len);
    list->all_clear = mode <= 1 ? columns_all_clear(vr, list, req) : 0;
    list->epoch = g_bge_chip.epoch;
    list->row_key = y >> 3;
    list->x0 = s32(x);
    list->len = len;
    list->mode = mode;
}
