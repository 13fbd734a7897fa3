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

u8 s_skip[512];

namespace {

constexpr int SCRATCH_ROWS = 512;
constexpr size_t SCRATCH_DOTS = size_t(BGE_LINE_DOTS) * SCRATCH_ROWS;

void *default_alloc(size_t bytes) {
    return std::malloc(bytes);
}

// Scratch pictures of the sprite rectangles' recompositions, kept for the process: the first
// for list 1, the other two for list 2's two alternatives.
void *(*s_alloc)(size_t) = default_alloc;
u32 *s_scr[3];
u16 *s_scr16[3];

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

// The scratch pictures 0 .. count - 1 of one output form; 0 when one cannot be allocated
// (those that could are kept, and the rest is tried again on the next call).
int scratch_ready(int rgb565, int count) {
    for (int i = 0; i < count; i++) {
        if (rgb565) {
            if (!s_scr16[i]) s_scr16[i] = static_cast<u16 *>(s_alloc(SCRATCH_DOTS * sizeof(u16)));
            if (!s_scr16[i]) return 0;
        } else {
            if (!s_scr[i]) s_scr[i] = static_cast<u32 *>(s_alloc(SCRATCH_DOTS * sizeof(u32)));
            if (!s_scr[i]) return 0;
        }
    }
    return 1;
}

// Composes the rows [first, last] that s_skip marks of picture columns [c0, c0 + w) into
// scratch picture k (w dots a row) from the alternative framebuffer alt; the frame renderer's
// row range and unchanged rows are kept. A window is a picture of its own whose plane and
// framebuffer lie c0 dots further left, which gives every dot as the whole picture does.
void recompose(int k, int rgb565, int c0, int w, int first, int last, const u16 *alt, int pitch,
               int margin, int sprite_x) {
    const s32 row0 = s_row0, row1 = s_row1;
    const u8 *same = s_rows_same;
    s_row0 = first;
    s_row1 = last + 1;
    s_rows_same = s_skip;
    bge_compose_picture(rgb565 ? nullptr : s_scr[k], rgb565 ? s_scr16[k] : nullptr, w, last + 1,
                        alt, pitch, margin - c0, sprite_x - c0);
    s_row0 = row0;
    s_row1 = row1;
    s_rows_same = same;
}

// A picture of dots with a row stride whose column 0 shows picture column x0.
struct plane_ref {
    u32 *p32;
    u16 *p16;
    size_t stride;
    int x0;
};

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
    if (last > SCRATCH_ROWS - 1) last = SCRATCH_ROWS - 1;
    if (b.y1 < first || b.y0 > last || b.y0 > b.y1) return 0;
    *y0 = b.y0 > first ? int(b.y0) : first;
    *y1 = b.y1 < last ? int(b.y1) : last;
    return 1;
}

// dst = mean(dst, src) over columns [a, e] of the rows [y0, y1] that s_skip marks 0.
void mean_box(const plane_ref &dst, const plane_ref &src, int a, int e, int y0, int y1) {
    for (int y = y0; y <= y1; y++) {
        if (s_skip[y]) continue;
        const size_t d = size_t(y) * dst.stride + size_t(a - dst.x0);
        const size_t s = size_t(y) * src.stride + size_t(a - src.x0);
        if (dst.p16)
            mean_run16(dst.p16 + d, src.p16 + s, e - a + 1);
        else
            mean_run32(dst.p32 + d, src.p32 + s, e - a + 1);
    }
}

plane_ref scratch_ref(int k, int rgb565, size_t stride, int x0) {
    return plane_ref{rgb565 ? nullptr : s_scr[k], rgb565 ? s_scr16[k] : nullptr, stride, x0};
}

// Whether each rectangle of the list may be recomposed as a window of its own: the windows
// lie inside the sprite framebuffer's width, no scroll clip cuts the picture, and no two
// rectangles overlap (an overlap is averaged twice, from the once-averaged scratch of list 2).
int windows_ok(const alpha_box *rects, int count, int width, int sprite_x) {
    const int fbw = g_rspe.fb8 ? 1024 : 512;
    for (int L = 0; L < BGE_SCREENS; L++)
        if (!bge_clip_covers(L, width)) return 0;
    for (int i = 0; i < count; i++) {
        const alpha_box &b = rects[i];
        if (s64(sprite_x) + b.x1 >= fbw) return 0;
        for (int j = i + 1; j < count; j++) {
            const alpha_box &c = rects[j];
            if (b.x0 <= c.x1 && c.x0 <= b.x1 && b.y0 <= c.y1 && c.y0 <= b.y1) return 0;
        }
    }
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
    while (i <= f1 && p[i] == q[i]) i++;
    if (i > f1) return 0;
    while (p[j] == q[j]) j--;
    *lo = int(i + sprite_x);
    *hi = int(j + sprite_x);
    return 1;
}

// List 1, recomposed only where its alternative differs: a dot whose framebuffer dot is the
// same in both comes out of the recomposition as it is in the picture, and its mean is
// itself. Per row the differing ranges that lie close together form one stretch; rows whose
// stretches keep about the same extent are composed as one window.
constexpr int RANGES_MAX = 64; // rectangles of list 1 at most
constexpr int GAP = 64;        // dots between two ranges composed together rather than apart
constexpr int DRIFT = 16;      // how much a window may be wider than a stretch it takes

struct window {
    int lo, hi, ya, yb, hit;
};

void mix_window(const plane_ref &out, int rgb565, const window &w, int width,
                const alpha_box *rects, int count, int first, int last, const u16 *alt, int pitch,
                int margin, int sprite_x) {
    const int n = w.hi - w.lo + 1;
    recompose(0, rgb565, w.lo, n, w.ya, w.yb, alt, pitch, margin, sprite_x);
    const plane_ref s = scratch_ref(0, rgb565, size_t(n), w.lo);
    for (int i = 0; i < count; i++) {
        int a, e, y0, y1;
        if (!box_columns(rects[i], sprite_x, width, &a, &e) ||
            !box_rows(rects[i], first, last, &y0, &y1))
            continue;
        if (a < w.lo) a = w.lo;
        if (e > w.hi) e = w.hi;
        if (y0 < w.ya) y0 = w.ya;
        if (y1 > w.yb) y1 = w.yb;
        if (a <= e && y0 <= y1) mean_box(out, s, a, e, y0, y1);
    }
}

void mix_windows(const plane_ref &out, int rgb565, int width, const alpha_box *rects, int count,
                 int first, int last, const u16 *fb, const u16 *alt, int pitch, int margin,
                 int sprite_x) {
    window open[2 * RANGES_MAX];
    int nopen = 0;
    for (int y = first; y <= last + 1; y++) {
        if (y <= last && s_skip[y]) continue;
        // The row's differing ranges in order, then joined across small gaps.
        int lo[RANGES_MAX], hi[RANGES_MAX], nr = 0;
        for (int i = 0; y <= last && i < count; i++) {
            const alpha_box &b = rects[i];
            int a, e, l, h;
            if (y < b.y0 || y > b.y1 || !box_columns(b, sprite_x, width, &a, &e) ||
                !row_differs(fb, alt, pitch, sprite_x, y, a, e, &l, &h))
                continue;
            int k = nr++;
            for (; k > 0 && lo[k - 1] > l; k--) lo[k] = lo[k - 1], hi[k] = hi[k - 1];
            lo[k] = l, hi[k] = h;
        }
        int nc = 0;
        for (int k = 0; k < nr; k++) {
            if (nc && lo[k] - hi[nc - 1] <= GAP) {
                if (hi[k] > hi[nc - 1]) hi[nc - 1] = hi[k];
            } else {
                lo[nc] = lo[k], hi[nc] = hi[k], nc++;
            }
        }
        for (int j = 0; j < nopen; j++) open[j].hit = 0;
        const int before = nopen;
        for (int k = 0; k < nc; k++) {
            int j = 0;
            for (; j < before; j++) {
                window &w = open[j];
                if (w.hit || hi[k] < w.lo || lo[k] > w.hi) continue;
                const int ul = lo[k] < w.lo ? lo[k] : w.lo, uh = hi[k] > w.hi ? hi[k] : w.hi;
                if ((uh - ul) - (w.hi - w.lo) > DRIFT || (uh - ul) - (hi[k] - lo[k]) > DRIFT)
                    continue;
                w.lo = ul, w.hi = uh, w.yb = y, w.hit = 1;
                break;
            }
            if (j == before) open[nopen++] = window{lo[k], hi[k], y, y, 1};
        }
        // Windows the row did not continue are done.
        int kept = 0;
        for (int j = 0; j < nopen; j++) {
            if (open[j].hit)
                open[kept++] = open[j];
            else
                mix_window(out, rgb565, open[j], width, rects, count, first, last, alt, pitch,
                           margin, sprite_x);
        }
        nopen = kept;
    }
}

// Blends one list into the output: list 1 with its alternative alt, list 2 (alt_b given)
// with the mean of its two. Whole rows as the rows-same flags leave them, or, where windows
// give the same dots, windows: list 1's where the framebuffers differ, else one per rectangle.
void mix_list(const plane_ref &out, int rgb565, int width, const alpha_box *rects, int count,
              int first, int last, const u16 *fb, const u16 *alt, const u16 *alt_b, int pitch,
              int margin, int sprite_x) {
    const int k = alt_b ? 1 : 0;
    if (!windows_ok(rects, count, width, sprite_x)) {
        recompose(k, rgb565, 0, width, first, last, alt, pitch, margin, sprite_x);
        const plane_ref s = scratch_ref(k, rgb565, size_t(width), 0);
        if (alt_b) {
            recompose(2, rgb565, 0, width, first, last, alt_b, pitch, margin, sprite_x);
            const plane_ref s2 = scratch_ref(2, rgb565, size_t(width), 0);
            for (int i = 0; i < count; i++) {
                int a, e, y0, y1;
                if (box_columns(rects[i], sprite_x, width, &a, &e) &&
                    box_rows(rects[i], first, last, &y0, &y1))
                    mean_box(s, s2, a, e, y0, y1);
            }
        }
        for (int i = 0; i < count; i++) {
            int a, e, y0, y1;
            if (box_columns(rects[i], sprite_x, width, &a, &e) &&
                box_rows(rects[i], first, last, &y0, &y1))
                mean_box(out, s, a, e, y0, y1);
        }
        return;
    }
    if (!alt_b && !g_rspe.fb8 && count <= RANGES_MAX) {
        mix_windows(out, rgb565, width, rects, count, first, last, fb, alt, pitch, margin,
                    sprite_x);
        return;
    }
    for (int i = 0; i < count; i++) {
        int a, e, y0, y1;
        if (!box_columns(rects[i], sprite_x, width, &a, &e) ||
            !box_rows(rects[i], first, last, &y0, &y1))
            continue;
        const int w = e - a + 1;
        recompose(k, rgb565, a, w, y0, y1, alt, pitch, margin, sprite_x);
        const plane_ref s = scratch_ref(k, rgb565, size_t(w), a);
        if (alt_b) {
            recompose(2, rgb565, a, w, y0, y1, alt_b, pitch, margin, sprite_x);
            mean_box(s, scratch_ref(2, rgb565, size_t(w), a), a, e, y0, y1);
        }
        mean_box(out, s, a, e, y0, y1);
    }
}

inline int clamp_dot(s32 v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : int(v);
}

// Composes [h, e) of the line from the layer records into the row (one form given), as the
// driver composes it: the whole range when the line has the one span (0, n), else its spans
// with the sprite layer's output between them.
void compose_range(const int *list, int count, int n, u32 back, u32 *o32, u16 *o16, int h, int e,
                   int ratio_mode, int add_mode, int offsets) {
    auto span = [&](int a, int b) {
        std::memset(key_top + a, 0, size_t(b - a));
        std::memset(key_sec + a, 0, size_t(b - a));
        for (int i = 0; i < count; i++)
            if (!s_line_clear[list[i]]) merge_keys(g_lines[list[i]].prio, 7 - i, a, b);
        compose_line_r(list, count, back, o32, o16, a, b, ratio_mode, add_mode, offsets);
    };
    if (s_nspans == 2 && s_spans[0] == 0 && s_spans[1] == n) {
        span(h, e);
        return;
    }
    // Dots outside [h, e) are not read back, so the spans are cut to it; every dot inside
    // comes out as a composition of the whole line gives it.
    int prev = h;
    for (int k = 0; k + 1 < s_nspans; k += 2) {
        const int a = s_spans[k] > h ? s_spans[k] : h;
        const int b = s_spans[k + 1] < e ? s_spans[k + 1] : e;
        if (b <= a) continue;
        if (a > prev) sprite_out(o32, o16, prev, a, offsets);
        span(a, b);
        prev = b;
    }
    if (prev < e) sprite_out(o32, o16, prev, e, offsets);
}

// The screens of the cell composition cache's group, not decoded for a row the cache
// composed: the dots [h, e) where a span decoder serves, else the whole row; then the scroll
// clip, and every other-screen line still pending is copied.
void decode_group(const int *list, int count, int r, int n, int margin, int h, int e) {
    for (int i = 0; i < count; i++) {
        const int L = list[i];
        if (L > BGE_NBG3 || !s_cbc.cached[L]) continue;
        const bge_screen &b = g_rlive.screen[L];
        if (b.bitmap || (L <= BGE_NBG1 && b.step_x != 0x10000)) {
            if (olc_enabled(L))
                olc_line(L, r, n, margin);
            else
                nbg_line(L, r, n, margin, &g_lines[L]);
        } else {
            const s64 step_y = L <= BGE_NBG1 ? b.step_y : 0x10000;
            const u32 x = u32(s32((s64(b.scroll_x) - s64(margin) * 65536) >> 16)) + u32(h);
            const s32 y = s32((s64(r) * step_y + b.scroll_y) >> 16);
            nbg_span(L, s32(x), y, e - h, h, &g_lines[L]);
        }
        bge_clip_layer(L, n);
    }
    for (int s = 0; s < 4; s++)
        if (s_olc_pend[s]) {
            olc_copy(s, 0, n);
            s_olc_pend[s] = 0;
        }
}

} // namespace

void alpha_lines(const alpha_box *rects, int count, int width, int limit, int sprite_x,
                 const u8 *same, int *first, int *last) {
    std::memset(s_skip, 1, sizeof s_skip);
    int lo = 0x40000000, hi = -1;
    if (limit > SCRATCH_ROWS) limit = SCRATCH_ROWS;
    for (int i = 0; i < count; i++) {
        const alpha_box &b = rects[i];
        if (s64(sprite_x) + b.x1 < 0 || s64(sprite_x) + b.x0 >= width) continue;
        for (s64 y = b.y0 > s_row0 ? b.y0 : s_row0; y <= b.y1 && y < limit; y++) {
            if (same && same[y]) continue;
            s_skip[y] = 0;
            if (y < lo) lo = int(y);
            if (y > hi) hi = int(y);
        }
    }
    *first = lo;
    *last = hi;
}

void alpha_mean(u32 *out32, u16 *out16, const u32 *alt32, const u16 *alt16, int width,
                const alpha_box *rects, int count, int sprite_x, int first, int last) {
    const plane_ref out{out32, out16, size_t(width), 0};
    const plane_ref alt{const_cast<u32 *>(alt32), const_cast<u16 *>(alt16), size_t(width), 0};
    for (int i = 0; i < count; i++) {
        int a, e, y0, y1;
        if (box_columns(rects[i], sprite_x, width, &a, &e) &&
            box_rows(rects[i], first, last, &y0, &y1))
            mean_box(out, alt, a, e, y0, y1);
    }
}

void alpha_set_alloc_for_test(void *(*fn)(size_t bytes)) {
    s_alloc = fn ? fn : default_alloc;
    for (int i = 0; i < 3; i++) {
        std::free(s_scr[i]);
        std::free(s_scr16[i]);
        s_scr[i] = nullptr;
        s_scr16[i] = nullptr;
    }
}

void alpha_mix(u32 *out32, u16 *out16, int width, int height, const u16 *fb, int pitch, int margin,
               int sprite_x) {
    alpha_info ai;
    r_spe_alpha_info(&ai, fb);
    if (width > BGE_LINE_DOTS || ai.count1 <= 0 || !ai.alt) return;
    const int rgb565 = out16 != nullptr;
    const int limit = height < s_row1 ? height : s_row1;
    int first = 0, last = -1;
    alpha_lines(ai.list1, ai.count1, width, limit, sprite_x, s_rows_same, &first, &last);
    if (last < first) return;
    const int two = ai.count2 > 0 && ai.alt_a && ai.alt_b;
    if (!scratch_ready(rgb565, two ? 3 : 1)) return;

    const plane_ref out{out32, out16, size_t(width), 0};
    mix_list(out, rgb565, width, ai.list1, ai.count1, first, last, fb, ai.alt, nullptr, pitch,
             margin, sprite_x);
    if (!two) return;

    // List 2: the mean of its two alternatives, averaged into the picture.
    alpha_lines(ai.list2, ai.count2, width, limit, sprite_x, s_rows_same, &first, &last);
    if (last < first) return;
    mix_list(out, rgb565, width, ai.list2, ai.count2, first, last, fb, ai.alt_a, ai.alt_b, pitch,
             margin, sprite_x);
}

void palpha_out(const int *list, int count, int r, int n, int margin, u32 back, u32 *out32,
                u16 *out16, int ratio_mode, int add_mode, int offsets, int mask, int normally) {
    if (n > BGE_LINE_DOTS) n = BGE_LINE_DOTS;
    // The dots that carry a code on any of the screens; the marks are kept inside the line.
    int x0[4], x1[4];
    int v = BGE_LINE_DOTS, w = -1;
    for (int i = 0; i < 4; i++) {
        x0[i] = clamp_dot(s_pa_x0[i], 0, BGE_LINE_DOTS);
        x1[i] = clamp_dot(s_pa_x1[i], -1, n - 1);
        if (!((mask >> i) & 1)) continue;
        if (x0[i] < v) v = x0[i];
        if (x1[i] > w) w = x1[i];
    }
    if (w < v) return;
    const int h = v & ~7, e = w + 1;

    if (!normally) decode_group(list, count, r, n, margin, h, e);

    // The other phase: dither dots made transparent, holes filled.
    for (int i = 0; i < 4; i++) {
        if (!((mask >> i) & 1)) continue;
        bge_layer &rec = g_lines[i];
        if (s_line_clear[i]) {
            std::memset(rec.prio + h, 0, size_t(e - h));
            s_line_clear[i] = 0;
        }
        const u8 *t = s_pa_t[i];
        for (int x = x0[i]; x <= x1[i]; x++) {
            if (t[x] == 1) {
                rec.prio[x] = 0;
            } else if (t[x] == 2) {
                rec.rgb[x] = s_pa_rgb[i][x];
                rec.prio[x] = s_pa_prio[i][x];
                rec.flags[x] = s_pa_flags[i][x];
                rec.ratio[x] = s_pa_ratio[i][x];
            }
        }
    }

    u32 *o32 = out32 ? s_c32 : nullptr;
    u16 *o16 = out32 ? nullptr : s_c16;
    compose_range(list, count, n, back, o32, o16, h, e, ratio_mode, add_mode, offsets);
    if (out32)
        mean_run32(out32 + v, s_c32 + v, w - v + 1);
    else if (out16)
        mean_run16(out16 + v, s_c16 + v, w - v + 1);
}
