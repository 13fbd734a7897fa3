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

void r_bge_nbg_columns_build(column_list *list, const column_request *req, int mode, u32 y, u32 x,
                             s32 len) {
    const screen_setup *su = req->setup;
    const bge_screen *b = su->screen;
    const u8 *vr = r_bge_vram();
    u32 map_mask = (su->index < 4 ? 1024u : 2048u) * u32(su->plane_w) - 1;
    u32 o = u32(su->cram_offset) * 256;
    int two = b->char2x2 != 0;
    u32 cell = u32(req->cell_bytes);
    int prio_special = su->prio_mode == 1;

    pattern_name pn{};
    u32 prev_off = 0;
    int count = 0;
    u32 mx = x & map_mask;
    for (s32 d = 0; d < len && count < COLUMN_MAX;) {
        u32 first = mx & 7;
        s32 n = s32(8 - first);
        if (n > len - d) n = len - d;
        u32 off = r_bge_pn_offset(su, req, mx);
        if (count == 0 || off != prev_off) {
            r_bge_pn_decode(vr, b, off, &pn);
            prev_off = off;
        }
        cell_column &c = list->cols[count++];
        c.char_addr = pn.chr * 32 + (two && (((mx >> 3) & 1) ^ pn.hflip) ? cell : 0);
        c.colour_base = r_bge_palette_base(mode, pn.pal, o) & g_bge_chip.cram_mask;
        c.first_dot = u8(first);
        c.dots = u8(n);
        c.vflip = pn.vflip;
        c.hflip = pn.hflip ? 7 : 0;
        c.priority = prio_special ? u8((su->priority & 6) | pn.sprio) : su->priority;
        c.cc = !su->cc_enable ? 0 : su->cc_mode == 1 ? pn.scc : 1;
        c.cc4 = c.cc ? 0x01010101u : 0;
        mx = (mx + u32(n)) & map_mask;
        d += n;
    }
    list->count = count;
    list->all_clear = mode <= 1 ? columns_all_clear(vr, list, req) : 0;
    list->epoch = g_bge_chip.epoch;
    list->row_key = y >> 3;
    list->x0 = s32(x);
    list->len = len;
    list->mode = mode;
}
