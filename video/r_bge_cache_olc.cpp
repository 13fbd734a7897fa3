// The other-screen line caches (olc): the decoded plane of each further eligible normal screen,
// kept per 8 x 8 cell, and the line steps that copy from it into the layer records.
#include "host/log.h"
#include "host/platform.h"
#include "video/bge_local.h"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Dots of a plane line as kept: the 512 of the line, then its first BGE_LINE_DOTS again, so that
// the dots of any picture line lie one after the other from the line's plane x and are read in
// place.
constexpr size_t OLC_ROW = 512 + BGE_LINE_DOTS;
constexpr size_t OLC_PLANE_DOTS = OLC_ROW * 512;

struct olc_cell {
    u32 key, version, pn;
    u16 unit;
    u8 clear;
};

struct olc_sig {
    u8 trans_off, colour_mode, one_word, char_mode;
    u16 supplement, pad;
    u32 plane;
    u8 prio, prio_mode, cc_enable, cc_mode, ratio, cram_offset, cram_mode, pad2;
    u32 cram_ver;
};

struct olc {
    olc_sig sig;
    u32 key;
    olc_cell cells[4096];
    u8 *prio, *flags;
    u32 *rgb;
    u16 *rgb16; // RGB555 with bit 15 set where shown, 0 where transparent
    int ready16;
    // 1 when a cell made under the key has a colour its RGB555 word does not give back, or a
    // shown dot a flag other than the screen's (the line copies then read them themselves).
    int inexact;
    int active;
    // The flag of every shown dot where the line copies take it from the screen (narrow).
    int narrow;
    u8 flag_row[BGE_LINE_DOTS];
    bge_cache_screen cs;
    s64 hpos, vpos;
    u32 xoff;
    u8 row_clear[64];
    bge_row_record rows[64];
};
olc *s_olc[4];
bge_layer s_olc_scratch;
u32 s_olc_msgs; // olc-verify messages so far

// The colour of an olc RGB555 word (0 for 0).
inline u32 rgb_of16(u32 v) {
    return ((v & 0x1F) << 3) | ((v & 0x3E0) << 6) | ((v & 0x7C00) << 9);
}

void olc_build(olc *o, u32 x, u32 y) {
    const u8 *vr = r_bge_vram();
    const bge_cache_screen &cs = o->cs;
    u32 off = (cs.plane + (x + 64 * y) * cs.pn_size) & 0x7FFFF;
    cell_name nm;
    r_bge_to_cell_name(vr, cs.su.screen, off, &nm);
    olc_cell &cell = o->cells[x + 64 * y];
    cell.pn = r_bge_read_name(vr, off, cs.pn_size);
    cell.unit = u16(nm.chr & 0x3FFF);
    for (u32 u = 0; u < cs.units; u++) r_bge_unit_check((cell.unit + u) & (BGE_VRAM_UNITS - 1));
    u32 any = 0;
    for (int k = 0; k < 8; k++) {
        cs.row_fn(&cs.su, &nm, k, &s_olc_scratch, 0);
        const size_t l = (size_t(y) * 8 + size_t(k)) * OLC_ROW, at = l + x * 8;
        for (int i = 0; i < 8; i++) {
            u8 p = s_olc_scratch.prio[i];
            any |= p;
            o->prio[at + i] = p;
            o->flags[at + i] = p ? s_olc_scratch.flags[i] : 0;
            o->rgb[at + i] = p ? s_olc_scratch.rgb[i] : 0;
            o->rgb16[at + i] = p ? u16(0x8000 | r_bge_rgb555_of(s_olc_scratch.rgb[i])) : 0;
            if (o->rgb[at + i] != rgb_of16(o->rgb16[at + i]) ||
                (p && o->flags[at + i] != (cs.su.cc_enable ? 1 : 0)))
                o->inexact = 1;
        }
        for (size_t again = at + 512; again + 8 <= l + OLC_ROW; again += 512) {
            std::memcpy(o->prio + again, o->prio + at, 8);
            std::memcpy(o->flags + again, o->flags + at, 8);
            std::memcpy(o->rgb + again, o->rgb + at, 8 * sizeof(u32));
            std::memcpy(o->rgb16 + again, o->rgb16 + at, 8 * sizeof(u16));
        }
    }
    cell.key = o->key;
    cell.version = g_bge_vb.counter;
    cell.clear = any ? 0 : 1;
    g_bge_cbc.olc_cells++;
}

void olc_check_row(olc *o, u32 y, u32 a, u32 n) {
    bge_row_record *rec = &o->rows[y];
    if (r_bge_rowrec_same(rec, o->key, a, n)) return;
    const u8 *vr = r_bge_vram();
    const bge_cache_screen &cs = o->cs;
    u8 clear = 1;
    for (u32 i = 0; i < n; i++) {
        u32 x = (a + i) & 63;
        olc_cell &cell = o->cells[x + 64 * y];
        if (cell.key != o->key ||
            cell.pn != r_bge_read_name(vr, cs.plane + (y * 64 + x) * cs.pn_size, cs.pn_size) ||
            !r_bge_units_current(cell.unit, cs.units, cell.version))
            olc_build(o, x, y);
        clear &= cell.clear;
    }
    o->row_clear[y] = clear;
    if (rec->misses > 3 && rec->misses != 11) return;
    std::memset(rec->pages, 0, sizeof rec->pages);
    r_bge_mark_names(rec->pages, cs.plane + y * 64 * cs.pn_size, cs.pn_size, a, n);
    for (u32 i = 0; i < n; i++)
        r_bge_mark_range(rec->pages, u32(o->cells[((a + i) & 63) + 64 * y].unit) * 32,
                         cs.units * 32);
    rec->stamp = g_bge_vb.cur;
    rec->wraps = g_memw_wraps;
    rec->gen = o->key;
    rec->first = a;
    rec->cols = n;
}

olc *olc_make(void) {
    olc *o = static_cast<olc *>(std::calloc(1, sizeof(olc)));
    if (!o) return nullptr;
    o->prio = static_cast<u8 *>(std::malloc(OLC_PLANE_DOTS));
    o->flags = static_cast<u8 *>(std::malloc(OLC_PLANE_DOTS));
    o->rgb = static_cast<u32 *>(std::malloc(OLC_PLANE_DOTS * sizeof(u32)));
    o->rgb16 = static_cast<u16 *>(std::malloc(OLC_PLANE_DOTS * sizeof(u16)));
    if (!o->prio || !o->flags || !o->rgb || !o->rgb16) {
        std::free(o->prio);
        std::free(o->flags);
        std::free(o->rgb);
        std::free(o->rgb16);
        std::free(o);
        return nullptr;
    }
    return o;
}

} // namespace

void r_bge_olc_frame(const int *list, int count, int width, int row0, int row1, int margin) {
    const bge_live &l = g_rlive;
    for (int i = 0; i < count; i++) {
        int r = list[i];
        if (r > BGE_NBG3 || g_bge_cbc.cached[r]) continue;
        if (s_olc[r]) s_olc[r]->active = 0;
        if (g_bge_vb.caches_off || !r_bge_cache_layer_ok(r, width)) continue;
        if (!s_olc[r]) s_olc[r] = olc_make();
        olc *o = s_olc[r];
        if (!o) continue;
        r_bge_gather_screen(&o->cs, r);
        const bge_screen *b = o->cs.su.screen;
        olc_sig sig;
        std::memset(&sig, 0, sizeof sig);
        sig.trans_off = b->trans_off;
        sig.colour_mode = b->colour_mode;
        sig.one_word = b->one_word;
        sig.char_mode = b->char_mode;
        sig.supplement = b->supplement;
        sig.plane = u32(b->plane[0]);
        sig.prio = o->cs.su.priority;
        sig.prio_mode = u8(o->cs.su.prio_mode);
        sig.cc_enable = u8(o->cs.su.cc_enable);
        sig.cc_mode = u8(o->cs.su.cc_mode);
        sig.ratio = o->cs.su.ratio;
        sig.cram_offset = u8(o->cs.su.cram_offset);
        sig.cram_mode = l.cram_mode;
        sig.cram_ver = g_bge_vb.cram_ver;
        if (o->key == 0 || std::memcmp(&sig, &o->sig, sizeof sig) != 0) {
            o->sig = sig;
            o->key = r_bge_next_key(o->key);
            o->inexact = 0;
        }
        o->ready16 = b->colour_mode <= 3 && l.cram_mode <= 1 && o->cs.su.cc_mode == 0;
        o->hpos = s64(b->scroll_x) - s64(margin) * 65536;
        o->vpos = b->scroll_y;
        o->xoff = u32(s32(o->hpos >> 16)) & 0x1FF;
        u32 y0, x0, rows, cols;
        r_bge_visible_cells(o->hpos, o->vpos, row0, row1, width, &y0, &x0, &rows, &cols);
        for (u32 k = 0; k < rows; k++) olc_check_row(o, (y0 + k) & 63, x0, cols);
        std::memset(g_bge_line.lay[r].ratio, o->cs.su.ratio, size_t(width));
        // Made after the rows' cells, which may find the line's colours inexact.
        o->narrow = o->ready16 && !o->inexact;
        std::memset(o->flag_row, o->cs.su.cc_enable ? 1 : 0, sizeof o->flag_row);
        o->active = 1;
    }
}

void r_bge_olc_deactivate(void) {
    for (olc *o : s_olc)
        if (o) o->active = 0;
}

void r_bge_olc_forget(void) {
    for (olc *o : s_olc)
        if (o) {
            o->key = 0;
            std::memset(o->cells, 0, sizeof o->cells);
            std::memset(o->rows, 0, sizeof o->rows);
        }
}

int r_bge_olc_enabled(int screen) {
    return screen >= 0 && screen < 4 && s_olc[screen] && s_olc[screen]->active;
}

namespace {

// Asks for the dots [x, x + n) of plane line y of the olc's rows ahead of their use: the planes
// are too large for the nearer caches, and a line read otherwise waits on every one of its
// lines.
void olc_prefetch(const olc *o, u32 y, u32 x, int n) {
    const size_t a = size_t(y) * OLC_ROW + x, b = a + size_t(n);
    for (size_t i = a & ~size_t(63); i < b; i += 64) {
        __builtin_prefetch(o->prio + i);
        if (!o->narrow) __builtin_prefetch(o->flags + i);
    }
    if (o->narrow)
        for (size_t i = a & ~size_t(31); i < b; i += 32) __builtin_prefetch(o->rgb16 + i);
    else
        for (size_t i = a & ~size_t(15); i < b; i += 16) __builtin_prefetch(o->rgb + i);
}

} // namespace

void r_bge_olc_line(int screen, int row, int n, int margin) {
    olc *o = s_olc[screen];
    g_bge_cbc.olc_lines++;
    u32 y = u32(s32(((s64(row) << 16) + o->vpos) >> 16)) & 511;
    // The next row's line is read while this row is composed.
    const u32 y1 = u32(s32(((s64(row + 1) << 16) + o->vpos) >> 16)) & 511;
    if (!o->row_clear[y1 >> 3]) olc_prefetch(o, y1, o->xoff, n);
    if (o->row_clear[y >> 3]) {
        g_bge_line.clear[screen] = 1;
        g_bge_cbc.olc_clear++;
        if (g_bge_cbc.verify) r_bge_olc_verify(screen, row, n, margin);
        return;
    }
    g_bge_line.clear[screen] = 0;
    g_bge_line.olc_my[screen] = s32(y);
    g_bge_line.olc_pend[screen] = 1;
    if (g_bge_cbc.verify) {
        r_bge_olc_copy(screen, 0, n);
        g_bge_line.olc_pend[screen] = 0;
        r_bge_olc_verify(screen, row, n, margin);
    }
}

namespace {

// Copies bytes bytes from src to dst (not overlapping), 64 a step: each step's four loads come
// before its stores, so a destination a little past a page multiple from the source costs
// little, and no string instruction with its start-up cost is made of a short copy.
inline void copy_line(void *dst, const void *src, size_t bytes) {
    u8 *d = static_cast<u8 *>(dst);
    const u8 *s = static_cast<const u8 *>(src);
#if defined(__SSE2__)
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 48), e);
    }
    for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
    for (; i < bytes; i++) d[i] = s[i];
#else
    std::memcpy(d, s, bytes);
#endif
}

} // namespace

namespace {

// n colours from RGB555 words (0 gives 0).
inline void colours_of16(u32 *dst, const u16 *src, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), m5 = _mm_set1_epi32(0x1F);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i w[2] = {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
        for (int h = 0; h < 2; h++) {
            const __m128i b = _mm_slli_epi32(_mm_and_si128(w[h], m5), 3);
            const __m128i g = _mm_slli_epi32(_mm_and_si128(w[h], _mm_set1_epi32(0x3E0)), 6);
            const __m128i r = _mm_slli_epi32(_mm_and_si128(w[h], _mm_set1_epi32(0x7C00)), 9);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 4 * h),
                             _mm_or_si128(_mm_or_si128(r, g), b));
        }
    }
#endif
    for (; i < n; i++) dst[i] = rgb_of16(src[i]);
}

} // namespace

void r_bge_olc_copy(int screen, int from, int to) {
    if (to <= from) return;
    const olc *o = s_olc[screen];
    bge_layer &rec = g_bge_line.lay[screen];
    const size_t at = size_t(g_bge_line.olc_my[screen]) * OLC_ROW + o->xoff + size_t(from);
    const size_t n = size_t(to - from);
    // With colours its RGB555 words give back and one colour-calculation flag, a line reads
    // half the bytes: the priorities, and the words in place of the colours (the flag of a
    // transparent dot is never read).
    copy_line(rec.prio + from, o->prio + at, n);
    if (o->narrow) {
        std::memset(rec.flags + from, o->cs.su.cc_enable ? 1 : 0, n);
        colours_of16(rec.rgb + from, o->rgb16 + at, int(n));
    } else {
        copy_line(rec.flags + from, o->flags + at, n);
        copy_line(rec.rgb + from, o->rgb + at, n * sizeof(u32));
    }
}

void r_bge_olc_view(int screen, bge_dots_view *view) {
    const olc *o = s_olc[screen];
    const size_t at = size_t(g_bge_line.olc_my[screen]) * OLC_ROW + o->xoff;
    view->prio = o->prio + at;
    view->flags = o->narrow ? o->flag_row : o->flags + at;
    view->ratio = g_bge_line.lay[screen].ratio;
    view->rgb = o->rgb + at;
}

void r_bge_olc_copy_pending(int n) {
    for (int s = 0; s < 4; s++)
        if (g_bge_line.olc_pend[s]) {
            r_bge_olc_copy(s, 0, n);
            g_bge_line.olc_pend[s] = 0;
        }
}

void r_bge_olc_line_rows(int screen, const u8 **prio, const u8 **flags, const u32 **rgb,
                         u32 *xoff) {
    const olc *o = s_olc[screen];
    size_t line = size_t(g_bge_line.olc_my[screen]) * OLC_ROW;
    *prio = o->prio + line;
    *flags = o->flags + line;
    *rgb = o->rgb + line;
    *xoff = o->xoff;
}

int r_bge_olc_line_rows16(int screen, const u16 **rgb16, u32 *prio, u32 *cc, u32 *ratio,
                          int *uniform) {
    const olc *o = s_olc[screen];
    *rgb16 = o->rgb16 + size_t(g_bge_line.olc_my[screen]) * OLC_ROW;
    *prio = o->cs.su.priority;
    *cc = u32(o->cs.su.cc_enable);
    *ratio = o->cs.su.ratio;
    *uniform = o->cs.su.prio_mode == 0;
    return o->ready16;
}

void r_bge_olc_verify(int screen, int row, int n, int margin) {
    static bge_layer ref;
    u8 noted = g_bge_line.clear[screen];
    r_bge_nbg_line(screen, row, n, margin, &ref);
    if (g_bge_line.clear[screen]) std::memset(ref.prio, 0, size_t(n));
    g_bge_line.clear[screen] = noted;
    const bge_layer &c = g_bge_line.lay[screen];
    for (int x = 0; x < n; x++) {
        u32 cp = noted ? 0 : c.prio[x];
        int diff = cp != ref.prio[x];
        if (!diff && cp)
            diff =
                c.flags[x] != ref.flags[x] || c.rgb[x] != ref.rgb[x] || c.ratio[x] != ref.ratio[x];
        if (!diff) continue;
        if (s_olc_msgs++ < 40)
            v3d_log("olc-verify: frame %u screen %d line %d dot %d: cache %u/%u/%06x, decoded "
                    "%u/%u/%06x",
                    platform_frame_count(), screen, row, x, cp, cp ? u32(c.flags[x]) : 0u,
                    cp ? c.rgb[x] : 0u, u32(ref.prio[x]), u32(ref.flags[x]), ref.rgb[x]);
        return;
    }
}

void r_bge_olc_poison_for_test(int screen, u32 px, u32 py) {
    olc *o = screen >= 0 && screen < 4 ? s_olc[screen] : nullptr;
    if (!o) return;
    // Both forms of its colour, in every place the line keeps it: the copies read either.
    const size_t line = size_t(py & 511) * OLC_ROW;
    for (size_t at = line + (px & 511); at < line + OLC_ROW; at += 512)
        o->rgb[at] ^= 0x00808080, o->rgb16[at] ^= 0x4210;
}

u32 r_bge_olc_verify_count(void) {
    return s_olc_msgs;
}
