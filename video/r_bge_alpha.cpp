// True alpha of the background-chip composition: dithered sprite rectangles and background
// cells shown as real 50/50 blends by composing again in the other phase and averaging.
#include "video/bge_local.h"
#include "video/spe.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BGE_ALPHA_SSE2 1
#endif

namespace {

constexpr int PICTURE_ROWS = 512; // rows of the sprite framebuffer

void *default_alloc(size_t bytes) {
    return std::malloc(bytes);
}

// Line buffers of the sprite rectangles' other phases, kept for the process: the first for
// list 1's alternative, the other two for list 2's two alternatives.
void *(*s_alloc)(size_t) = default_alloc;
u32 *s_alt32[3];
u16 *s_alt16[3];

// One row composed in the other phase of the background cells.
u32 s_c32[BGE_LINE_DOTS];
u16 s_c16[BGE_LINE_DOTS];

// Each channel the floor of the mean of the two dots.
inline u32 mean32(u32 a, u32 b) {
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}
inline u16 mean16(u16 a, u16 b) {
    return u16((a & b) + (((a ^ b) >> 1) & 0x7BEF));
}

// dst[i] = mean(dst[i], src[i]) for n dots.
void mean_run32(u32 *dst, const u32 *src, int n) {
    int i = 0;
#if BGE_ALPHA_SSE2
    const __m128i m = _mm_set1_epi32(0x7F7F7F7F);
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i h = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(a, b), 1), m);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                         _mm_add_epi32(_mm_and_si128(a, b), h));
    }
#endif
    for (; i < n; i++) dst[i] = mean32(dst[i], src[i]);
}

void mean_run16(u16 *dst, const u16 *src, int n) {
    int i = 0;
#if BGE_ALPHA_SSE2
    const __m128i m = _mm_set1_epi16(0x7BEF);
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i h = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), m);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                         _mm_add_epi16(_mm_and_si128(a, b), h));
    }
#endif
    for (; i < n; i++) dst[i] = mean16(dst[i], src[i]);
}

// A row of dots in one of the two forms (the other pointer null).
struct row_ref {
    u32 *p32;
    u16 *p16;
};

// dst = mean(dst, src) over dots [a, e].
inline void mean_dots(const row_ref &dst, const row_ref &src, int a, int e) {
    if (dst.p16)
        mean_run16(dst.p16 + a, src.p16 + a, e - a + 1);
    else
        mean_run32(dst.p32 + a, src.p32 + a, e - a + 1);
}

// The line buffers 0 .. count - 1 of one output form; 0 when one cannot be allocated (those
// that could are kept, and the rest is tried again on the next call).
int lines_ready(int rgb565, int count) {
    for (int i = 0; i < count; i++) {
        if (rgb565) {
            if (!s_alt16[i])
                s_alt16[i] = static_cast<u16 *>(s_alloc(size_t(BGE_LINE_DOTS) * sizeof(u16)));
            if (!s_alt16[i]) return 0;
        } else {
            if (!s_alt32[i])
                s_alt32[i] = static_cast<u32 *>(s_alloc(size_t(BGE_LINE_DOTS) * sizeof(u32)));
            if (!s_alt32[i]) return 0;
        }
    }
    return 1;
}

// The picture columns [*a, *e] of box b (sprite framebuffer columns) inside width dots;
// 0 when none.
int box_columns(const alpha_box &b, int sprite_x, int width, int *a, int *e) {
    const s64 x0 = s64(sprite_x) + b.x0, x1 = s64(sprite_x) + b.x1;
    *a = x0 > 0 ? int(x0 < width ? x0 : width) : 0;
    *e = x1 < width - 1 ? int(x1 < -1 ? -1 : x1) : width - 1;
    return *a <= *e;
}

// The rows [*y0, *y1] of box b within [first, last]; 0 when none.
int box_rows(const alpha_box &b, int first, int last, int *y0, int *y1) {
    if (first < 0) first = 0;
    if (last > PICTURE_ROWS - 1) last = PICTURE_ROWS - 1;
    if (b.y1 < first || b.y0 > last || b.y0 > b.y1) return 0;
    *y0 = b.y0 > first ? int(b.y0) : first;
    *y1 = b.y1 < last ? int(b.y1) : last;
    return 1;
}

// The picture columns [*lo, *hi] within [a, e] of row y where the framebuffers differ; 0 when
// they do not.
int row_differs(const u16 *fb, const u16 *alt, int pitch, int sprite_x, int y, int a, int e,
                int *lo, int *hi) {
    s64 f0 = s64(a) - sprite_x, f1 = s64(e) - sprite_x;
    if (f0 < 0) f0 = 0;
    if (f1 > pitch - 1) f1 = pitch - 1;
    if (f0 > f1) return 0;
    const u16 *p = fb + size_t(y) * size_t(pitch), *q = alt + size_t(y) * size_t(pitch);
    s64 i = f0, j = f1;
#if BGE_ALPHA_SSE2
    // Eight words at a time while they are all equal.
    auto equal8 = [&](s64 k) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + k));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(u, v)) == 0xFFFF;
    };
    while (i + 7 <= f1 && equal8(i)) i += 8;
#endif
    while (i <= f1 && p[i] == q[i]) i++;
    if (i > f1) return 0;
#if BGE_ALPHA_SSE2
    while (j - 7 > i && equal8(j - 7)) j -= 8;
#endif
    while (p[j] == q[j]) j--;
    *lo = int(i + sprite_x);
    *hi = int(j + sprite_x);
    return 1;
}

// The sprite true alpha of the picture being composed, planned before its rows: both phases
// of a rectangle row are composed from the one decoding of its background layers, which the
// two phases share (only the sprite layer differs between them).
constexpr int RANGES_MAX = 64; // stretches of one row kept apart; more are composed as one
constexpr int GAP = 16;        // dots between two stretches composed together rather than apart

struct alpha_plan {
    const u16 *fb;
    const u16 *alt[3]; // list 1's alternative, list 2's two
    fb_spans spans[3];
    fb_spans fb_spans_;
    const alpha_box *rects[2];
    int count[2];
    int width, pitch, sprite_x, rgb565;
    int differ;            // framebuffer words are dots: stretches narrowed to the differing dots
    u8 rows[PICTURE_ROWS]; // bit 0: list 1 blends the row, bit 1: list 2
};
alpha_plan s_plan;

// The stretches of row y that list k's rectangles blend, ascending and apart: where the list's
// alternatives differ from the framebuffer (elsewhere the other phase is the picture itself
// and its mean changes nothing), joined across small gaps. Returns their count.
int row_stretches(int k, int y, int *lo, int *hi) {
    const alpha_plan &p = s_plan;
    int n = 0;
    for (int i = 0; i < p.count[k]; i++) {
        const alpha_box &b = p.rects[k][i];
        int a, e;
        if (y < b.y0 || y > b.y1 || !box_columns(b, p.sprite_x, p.width, &a, &e)) continue;
        int l = a, h = e;
        if (p.differ) {
            l = e + 1, h = a - 1;
            for (int f = k; f < (k ? 3 : 1); f++) {
                int fl, fh;
                if (!row_differs(p.fb, p.alt[f], p.pitch, p.sprite_x, y, a, e, &fl, &fh)) continue;
                if (fl < l) l = fl;
                if (fh > h) h = fh;
            }
            if (l > h) continue;
        }
        if (n == RANGES_MAX) {
            // Too many to keep apart: one stretch over all of them.
            for (int j = 1; j < n; j++) hi[0] = hi[j] > hi[0] ? hi[j] : hi[0];
            lo[0] = l < lo[0] ? l : lo[0];
            hi[0] = h > hi[0] ? h : hi[0];
            n = 1;
            continue;
        }
        int j = n++;
        for (; j > 0 && lo[j - 1] > l; j--) lo[j] = lo[j - 1], hi[j] = hi[j - 1];
        lo[j] = l, hi[j] = h;
    }
    int m = 0;
    for (int j = 0; j < n; j++) {
        if (m && lo[j] - hi[m - 1] <= GAP) {
            if (hi[j] > hi[m - 1]) hi[m - 1] = hi[j];
        } else {
            lo[m] = lo[j], hi[m] = hi[j], m++;
        }
    }
    return m;
}

// dst = mean(dst, src) over the dots of row y in list k's rectangles within the stretches,
// rectangle after rectangle (a dot in two is averaged twice).
void mean_rects(int k, int y, const row_ref &dst, const row_ref &src, const int *lo, const int *hi,
                int n) {
    const alpha_plan &p = s_plan;
    for (int i = 0; i < p.count[k]; i++) {
        const alpha_box &b = p.rects[k][i];
        int a, e;
        if (y < b.y0 || y > b.y1 || !box_columns(b, p.sprite_x, p.width, &a, &e)) continue;
        for (int j = 0; j < n; j++) {
            const int l = lo[j] > a ? lo[j] : a, h = hi[j] < e ? hi[j] : e;
            if (l <= h) mean_dots(dst, src, l, h);
        }
    }
}

// Asks for list 1's alternative dots of row y in the rectangles ahead of their use: the
// alternative was drawn on another thread and the next rows' background decoding gives the
// time to fetch it.
void prefetch_row(int y) {
#if BGE_ALPHA_SSE2
    const alpha_plan &p = s_plan;
    if (y >= PICTURE_ROWS || !(p.rows[y] & 1)) return;
    const u16 *row = p.alt[0] + size_t(y) * size_t(p.pitch);
    for (int i = 0; i < p.count[0]; i++) {
        const alpha_box &b = p.rects[0][i];
        int a, e;
        if (y < b.y0 || y > b.y1 || !box_columns(b, p.sprite_x, p.width, &a, &e)) continue;
        s64 f0 = s64(a) - p.sprite_x, f1 = s64(e) - p.sprite_x;
        if (f0 < 0) f0 = 0;
        if (f1 > p.pitch - 1) f1 = p.pitch - 1;
        for (s64 f = f0 & ~s64(31); f <= f1; f += 32)
            _mm_prefetch(reinterpret_cast<const char *>(row + f), _MM_HINT_T0);
    }
#else
    (void)y;
#endif
}

row_ref alt_line(int k) {
    return s_plan.rgb565 ? row_ref{nullptr, s_alt16[k]} : row_ref{s_alt32[k], nullptr};
}

inline int clamp_dot(s32 v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : int(v);
}

// Composes dots [a, b) of the line from the layer records into the row (one form given), the
// keys merged afresh.
void compose_dots(const int *list, int count, u32 back, u32 *o32, u16 *o16, int a, int b,
                  int ratio_mode, int add_mode, int offsets) {
    r_bge_merge_list_keys(list, count, a, b);
    r_bge_compose_line_r(list, count, back, o32, o16, a, b, ratio_mode, add_mode, offsets);
}

// Composes [h, e) of the line from the layer records into the row (one form given), as the
// driver composes it: the whole range when the line has the one span (0, n), else its spans
// with the sprite layer's output between them.
void compose_range(const int *list, int count, int n, u32 back, u32 *o32, u16 *o16, int h, int e,
                   int ratio_mode, int add_mode, int offsets) {
    if (g_bge_line.nspans == 2 && g_bge_line.spans[0] == 0 && g_bge_line.spans[1] == n) {
        compose_dots(list, count, back, o32, o16, h, e, ratio_mode, add_mode, offsets);
        return;
    }
    // Dots outside [h, e) are not read back, so the spans are cut to it; every dot inside
    // comes out as a composition of the whole line gives it.
    int prev = h;
    for (int k = 0; k + 1 < g_bge_line.nspans; k += 2) {
        const int a = g_bge_line.spans[k] > h ? g_bge_line.spans[k] : h;
        const int b = g_bge_line.spans[k + 1] < e ? g_bge_line.spans[k + 1] : e;
        if (b <= a) continue;
        if (a > prev) r_bge_sprite_out(o32, o16, prev, a, offsets);
        compose_dots(list, count, back, o32, o16, a, b, ratio_mode, add_mode, offsets);
        prev = b;
    }
    if (prev < e) r_bge_sprite_out(o32, o16, prev, e, offsets);
}

// The screens of the cell composition cache's group, not decoded for a row the cache
// composed: the dots [h, e) where a span decoder serves, else the whole row; then the scroll
// clip, and every other-screen line still pending is copied.
void decode_group(const int *list, int count, int r, int n, int margin, int h, int e) {
    for (int i = 0; i < count; i++) {
        const int L = list[i];
        if (L > BGE_NBG3 || !g_bge_cbc.cached[L]) continue;
        const bge_screen &b = g_rlive.screen[L];
        if (b.bitmap || (L <= BGE_NBG1 && b.step_x != 0x10000)) {
            if (r_bge_olc_enabled(L))
                r_bge_olc_line(L, r, n, margin);
            else
                r_bge_nbg_line(L, r, n, margin, &g_bge_line.lay[L]);
        } else {
            const s64 step_y = L <= BGE_NBG1 ? b.step_y : 0x10000;
            const u32 x = u32(s32((s64(b.scroll_x) - s64(margin) * 65536) >> 16)) + u32(h);
            const s32 y = s32((s64(r) * step_y + b.scroll_y) >> 16);
            r_bge_nbg_span(L, s32(x), y, e - h, h, &g_bge_line.lay[L]);
        }
        r_bge_clip_layer(L, n);
    }
    r_bge_olc_copy_pending(n);
}

// Puts the background layers of the row into the other phase of their dither cells for the
// screens in mask: the dots [*v, *w] carry a code, and [*h, *e) is the range to compose again.
// 0 (nothing changed) when no screen of the mask has a code on the row.
int palpha_other(const int *list, int count, int r, int n, int margin, int mask, int normally,
                 int *v, int *w, int *h, int *e) {
    if (n > BGE_LINE_DOTS) n = BGE_LINE_DOTS;
    // The dots that carry a code on any of the screens; the marks are kept inside the line.
    int x0[4], x1[4];
    *v = BGE_LINE_DOTS, *w = -1;
    for (int i = 0; i < 4; i++) {
        x0[i] = clamp_dot(g_bge_line.pa_x0[i], 0, BGE_LINE_DOTS);
        x1[i] = clamp_dot(g_bge_line.pa_x1[i], -1, n - 1);
        if (!((mask >> i) & 1)) continue;
        if (x0[i] < *v) *v = x0[i];
        if (x1[i] > *w) *w = x1[i];
    }
    if (*w < *v) return 0;
    *h = *v & ~7, *e = *w + 1;

    if (!normally) decode_group(list, count, r, n, margin, *h, *e);

    // The other phase: dither dots made transparent, holes filled.
    for (int i = 0; i < 4; i++) {
        if (!((mask >> i) & 1)) continue;
        bge_layer &rec = g_bge_line.lay[i];
        if (g_bge_line.clear[i]) {
            std::memset(rec.prio + *h, 0, size_t(*e - *h));
            g_bge_line.clear[i] = 0;
        }
        const u8 *t = g_bge_line.pa_t[i];
        for (int x = x0[i]; x <= x1[i]; x++) {
            if (t[x] == 1) {
                rec.prio[x] = 0;
            } else if (t[x] == 2) {
                rec.rgb[x] = g_bge_line.pa_rgb[i][x];
                rec.prio[x] = g_bge_line.pa_prio[i][x];
                rec.flags[x] = g_bge_line.pa_flags[i][x];
                rec.ratio[x] = g_bge_line.pa_ratio[i][x];
            }
        }
    }
    return 1;
}

} // namespace

void r_bge_alpha_lines(const alpha_box *rects, int count, int width, int limit, int sprite_x,
                       const u8 *same, int *first, int *last) {
    std::memset(g_bge_comp.skip, 1, sizeof g_bge_comp.skip);
    int lo = 0x40000000, hi = -1;
    if (limit > PICTURE_ROWS) limit = PICTURE_ROWS;
    for (int i = 0; i < count; i++) {
        const alpha_box &b = rects[i];
        if (s64(sprite_x) + b.x1 < 0 || s64(sprite_x) + b.x0 >= width) continue;
        for (s64 y = b.y0 > g_bge_comp.row0 ? b.y0 : g_bge_comp.row0; y <= b.y1 && y < limit; y++) {
            if (same && same[y]) continue;
            g_bge_comp.skip[y] = 0;
            if (y < lo) lo = int(y);
            if (y > hi) hi = int(y);
        }
    }
    *first = lo;
    *last = hi;
}

void r_bge_alpha_mean(u32 *out32, u16 *out16, const u32 *alt32, const u16 *alt16, int width,
                      const alpha_box *rects, int count, int sprite_x, int first, int last) {
    for (int i = 0; i < count; i++) {
        int a, e, y0, y1;
        if (!box_columns(rects[i], sprite_x, width, &a, &e) ||
            !box_rows(rects[i], first, last, &y0, &y1))
            continue;
        for (int y = y0; y <= y1; y++) {
            if (g_bge_comp.skip[y]) continue;
            const size_t o = size_t(y) * size_t(width);
            const row_ref dst{out32 ? out32 + o : nullptr, out16 ? out16 + o : nullptr};
            const row_ref src{alt32 ? const_cast<u32 *>(alt32) + o : nullptr,
                              alt16 ? const_cast<u16 *>(alt16) + o : nullptr};
            mean_dots(dst, src, a, e);
        }
    }
}

void r_bge_alpha_set_alloc_for_test(void *(*fn)(size_t bytes)) {
    s_alloc = fn ? fn : default_alloc;
    for (int i = 0; i < 3; i++) {
        std::free(s_alt32[i]);
        std::free(s_alt16[i]);
        s_alt32[i] = nullptr;
        s_alt16[i] = nullptr;
    }
}

const u8 *r_bge_alpha_prepare(int rgb565, int width, int height, const u16 *fb, int pitch,
                              int sprite_x) {
    alpha_info ai;
    r_spe_alpha_info(&ai, fb);
    if (width > BGE_LINE_DOTS || ai.count1 <= 0 || !ai.alt) return nullptr;
    const int limit = height < g_bge_comp.row1 ? height : g_bge_comp.row1;
    int first = 0, last = -1;
    r_bge_alpha_lines(ai.list1, ai.count1, width, limit, sprite_x, g_bge_comp.rows_same, &first,
                      &last);
    if (last < first) return nullptr;
    const int two = ai.count2 > 0 && ai.alt_a && ai.alt_b;
    if (!lines_ready(rgb565, two ? 3 : 1)) return nullptr;

    alpha_plan &p = s_plan;
    p.fb = fb;
    p.alt[0] = ai.alt;
    p.alt[1] = two ? ai.alt_a : nullptr;
    p.alt[2] = two ? ai.alt_b : nullptr;
    r_spe_fb_spans(&p.fb_spans_, fb);
    for (int k = 0; k < (two ? 3 : 1); k++) r_spe_fb_spans(&p.spans[k], p.alt[k]);
    p.rects[0] = ai.list1;
    p.count[0] = ai.count1;
    p.rects[1] = ai.list2;
    p.count[1] = two ? ai.count2 : 0;
    p.width = width;
    p.pitch = pitch;
    p.sprite_x = sprite_x;
    p.rgb565 = rgb565;
    // In the 8-bit framebuffer a word holds two dots, so words that differ say nothing of dots.
    p.differ = !g_rspe.fb8;
    for (int y = 0; y < PICTURE_ROWS; y++) p.rows[y] = g_bge_comp.skip[y] ? 0 : 1;
    if (two) {
        // List 2: the mean of its two alternatives, averaged in after list 1.
        r_bge_alpha_lines(ai.list2, ai.count2, width, limit, sprite_x, g_bge_comp.rows_same, &first,
                          &last);
        for (int y = first; y <= last; y++)
            if (!g_bge_comp.skip[y]) p.rows[y] |= 2;
    }
    return p.rows;
}

void r_bge_alpha_row(const int *list, int count, int r, int n, int margin, u32 back, u32 *out32,
                     u16 *out16, int ratio_mode, int add_mode, int offsets, int pa_mask) {
    const alpha_plan &p = s_plan;
    prefetch_row(r + 1);
    int lo[2][RANGES_MAX], hi[2][RANGES_MAX], nr[2] = {0, 0};
    for (int k = 0; k < 2; k++)
        if ((p.rows[r] >> k) & 1) nr[k] = row_stretches(k, r, lo[k], hi[k]);
    if (!nr[0] && !nr[1]) {
        if (pa_mask)
            r_bge_palpha_out(list, count, r, n, margin, back, out32, out16, ratio_mode, add_mode,
                             offsets, pa_mask, 1);
        return;
    }
    // The other phases over their stretches: framebuffer f is the sprite layer of line f,
    // composed over the stretches of its list from the background layers decoded already.
    auto each_phase = [&](auto fn) {
        for (int f = 0; f < 3; f++) {
            const int k = f ? 1 : 0;
            if (nr[k]) fn(f, k);
        }
    };
    // The stretches' sprite dots from right to left: each is decoded at the record's start,
    // which lies left of every stretch to its right.
    auto decode = [&](int f, int k) {
        for (int j = nr[k] - 1; j >= 0; j--)
            r_bge_sprite_dots(p.alt[f], p.pitch, &p.spans[f], r, n, p.sprite_x, lo[k][j],
                              hi[k][j] + 1);
    };
    each_phase([&](int f, int k) {
        decode(f, k);
        const row_ref line = alt_line(f);
        for (int j = 0; j < nr[k]; j++)
            compose_dots(list, count, back, line.p32, line.p16, lo[k][j], hi[k][j] + 1, ratio_mode,
                         add_mode, offsets);
    });
    const row_ref out{out32, out16};
    int v, w, h, e;
    if (pa_mask && palpha_other(list, count, r, n, margin, pa_mask, 1, &v, &w, &h, &e)) {
        // Background true alpha in every phase: each line the mean with its dither cells in
        // the other phase, its own sprite layer on top.
        const row_ref cell{out32 ? s_c32 : nullptr, out32 ? nullptr : s_c16};
        each_phase([&](int f, int k) {
            decode(f, k);
            compose_range(list, count, n, back, cell.p32, cell.p16, h, e, ratio_mode, add_mode,
                          offsets);
            for (int j = 0; j < nr[k]; j++) {
                const int a = lo[k][j] > v ? lo[k][j] : v, b = hi[k][j] < w ? hi[k][j] : w;
                if (a <= b) mean_dots(alt_line(f), cell, a, b);
            }
        });
        r_bge_sprite_dots(p.fb, p.pitch, &p.fb_spans_, r, n, p.sprite_x, 0, n);
        compose_range(list, count, n, back, cell.p32, cell.p16, h, e, ratio_mode, add_mode,
                      offsets);
        mean_dots(out, cell, v, w);
    }
    if (nr[0]) mean_rects(0, r, out, alt_line(0), lo[0], hi[0], nr[0]);
    if (nr[1]) {
        mean_rects(1, r, alt_line(1), alt_line(2), lo[1], hi[1], nr[1]);
        mean_rects(1, r, out, alt_line(1), lo[1], hi[1], nr[1]);
    }
}

void r_bge_palpha_out(const int *list, int count, int r, int n, int margin, u32 back, u32 *out32,
                      u16 *out16, int ratio_mode, int add_mode, int offsets, int mask,
                      int normally) {
    int v, w, h, e;
    if (!palpha_other(list, count, r, n, margin, mask, normally, &v, &w, &h, &e)) return;
    const row_ref cell{out32 ? s_c32 : nullptr, out32 ? nullptr : s_c16};
    compose_range(list, count, n, back, cell.p32, cell.p16, h, e, ratio_mode, add_mode, offsets);
    if (out32 || out16) mean_dots(row_ref{out32, out16}, cell, v, w);
}
