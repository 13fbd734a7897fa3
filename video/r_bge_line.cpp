// Line composition: which layer shows at each dot, colour calculation with the layer beneath,
// sprite shadow and colour offsets, into 32-bit or RGB565 dots; a per-dot path and a grouped
// SSE2 path (8 dots a step gathered into registers and written out at once), with an AVX2 form
// of its commonest groups, that give the same dots.
#include "host/le_bytes.h"
#include "video/bge_local.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

thread_local constinit bge_line_state g_bge_line{};

void r_bge_line_reset(void) {
    std::memset(&g_bge_line, 0, sizeof g_bge_line);
}

namespace {

// Gathered per dot: top colour, second colour, the top colour's weight in 32nds, offset select
// (one set per thread composing rows).
thread_local u32 s_gtop[BGE_LINE_DOTS];
thread_local u32 s_gsec[BGE_LINE_DOTS];
thread_local u8 s_gfac[BGE_LINE_DOTS];
thread_local u8 s_gsel[BGE_LINE_DOTS];

// Output stage: KIND 0 top colour, 2 mixed by ratio, 4 added; +1 with offsets.
template <int KIND>
void output(u32 *out32, u16 *out16, int first, int end) {
    for (int x = first; x < end; x++) {
        u32 c = s_gtop[x];
        if ((KIND & 6) == 2) c = r_bge_mix_ratio(c, s_gsec[x], s_gfac[x]);
        if ((KIND & 6) == 4) c = r_bge_mix_add(c, s_gsec[x]);
        if ((KIND & 1) && s_gsel[x]) c = r_bge_offset_of(c, s_gsel[x]);
        if (out16)
            out16[x] = r_bge_rgb565_of(c);
        else
            out32[x] = 0xFF000000u | c;
    }
}

typedef void (*output_fn)(u32 *, u16 *, int, int);
constexpr output_fn OUTPUT[6] = {output<0>, output<1>, output<2>, output<3>, output<4>, output<5>};

// First pass for one variant; returns the OR of the top flags.
template <int RATIO_MODE, int ADD, int OFFS>
u32 gather(const int *list, int count, u32 back, int first, int end) {
    u32 fl = 0;
    const bge_layer *back_rec = g_bge_line.lay_of_code[0];
    for (int x = first; x < end; x++) {
        int t = g_bge_line.key_top[x] & 7, s = g_bge_line.key_sec[x] & 7;
        const bge_layer *T = g_bge_line.lay_of_code[t];
        u32 f = t ? T->flags[x] : 0;
        fl |= f;
        if (f & 2) {
            int bit = 5;
            s_gtop[x] = r_bge_shadow_dot_out(list, count, x, back, &bit);
            s_gsec[x] = 0;
            s_gfac[x] = 32;
            if (OFFS) s_gsel[x] = g_bge_comp.offsel[bit & 7];
            continue;
        }
        s_gtop[x] = t ? T->rgb[x] : back;
        if (OFFS) s_gsel[x] = g_bge_comp.offsel[g_bge_line.bit_of_code[t] & 7];
        if (f & 1) {
            const bge_layer *S = s ? g_bge_line.lay_of_code[s] : back_rec;
            s_gsec[x] = s ? S->rgb[x] : back;
            if (!ADD) {
                u32 r = RATIO_MODE ? (s ? S->ratio[x] : g_rlive.back_ratio) : T->ratio[x];
                s_gfac[x] = u8(31 - (r & 31));
            }
        } else {
            s_gsec[x] = 0;
            s_gfac[x] = 32;
        }
    }
    return fl;
}

typedef u32 (*gather_fn)(const int *, int, u32, int, int);
constexpr gather_fn GATHER[8] = {gather<0, 0, 0>, gather<1, 0, 0>, gather<0, 1, 0>,
                                 gather<1, 1, 0>, gather<0, 0, 1>, gather<1, 0, 1>,
                                 gather<0, 1, 1>, gather<1, 1, 1>};

} // namespace

void r_bge_set_layer_codes(const int *list, int count) {
    for (int c = 0; c < 8; c++) {
        g_bge_line.lay_of_code[c] = &g_bge_line.lay[BGE_LAYER_BACK];
        g_bge_line.bit_of_code[c] = 5;
    }
    for (int i = 0; i < count && i < 7; i++) {
        g_bge_line.lay_of_code[7 - i] = &g_bge_line.lay[list[i]];
        g_bge_line.bit_of_code[7 - i] = LAYER_BIT[list[i]];
    }
    g_bge_line.in_place = ~0u;
    r_bge_views_reset();
}

void r_bge_view_in_place(int code, const bge_dots_view *view) {
    g_bge_line.view_of_code[code & 7] = *view;
    g_bge_line.in_place |= 1u << (code & 7);
}

void r_bge_views_reset(void) {
    for (int c = 0; g_bge_line.in_place && c < 8; c++) {
        if (!((g_bge_line.in_place >> c) & 1)) continue;
        const bge_layer *r = g_bge_line.lay_of_code[c];
        g_bge_line.view_of_code[c] = {r->prio, r->flags, r->ratio, r->rgb};
    }
    g_bge_line.in_place = 0;
}

u32 r_bge_shadow_dot_out(const int *list, int count, int x, u32 back, int *bit) {
    const bge_live &l = g_rlive;
    int b = -1, e = -1;
    u32 pb = 0, pe = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE || g_bge_line.clear[L]) continue;
        u32 p = g_bge_line.lay[L].prio[x];
        if (!p) continue;
        if (b < 0 || p > pb) {
            e = b, pe = pb;
            b = L, pb = p;
        } else if (e < 0 || p > pe) {
            e = L, pe = p;
        }
    }
    if (b < 0) {
        *bit = 5;
        return (l.shadow_enable >> 5) & 1 ? (back >> 1) & 0x7F7F7F : back;
    }
    int k = LAYER_BIT[b];
    *bit = k;
    const bge_layer &B = g_bge_line.lay[b];
    u32 v = B.rgb[x] & 0xFFFFFF;
    if ((l.shadow_enable >> k) & 1) v = (v >> 1) & 0x7F7F7F;
    if (!(B.flags[x] & 1)) return v;
    u32 sec = e >= 0 ? g_bge_line.lay[e].rgb[x] & 0xFFFFFF : back;
    if (l.cc_add_mode) return r_bge_mix_add(v, sec);
    u32 r = l.cc_ratio_mode ? (e >= 0 ? g_bge_line.lay[e].ratio[x] : l.back_ratio) : B.ratio[x];
    return r_bge_mix_ratio(v, sec, 31 - (r & 31));
}

namespace {

// Copies dots [first, end) of the codes read in place into their records, for the paths that
// read the records.
void views_settle(int first, int end) {
    const u32 mask = g_bge_line.in_place;
    if (!mask || end <= first) return;
    // Mostly a few dots (a group, the end of a span): a plain loop, not four library calls.
    for (int c = 0; c < 8; c++) {
        if (!((mask >> c) & 1)) continue;
        const bge_dots_view &v = g_bge_line.view_of_code[c];
        bge_layer *r = g_bge_line.lay_of_code[c];
        for (int x = first; x < end; x++) {
            r->prio[x] = v.prio[x];
            r->flags[x] = v.flags[x];
            r->ratio[x] = v.ratio[x];
            r->rgb[x] = v.rgb[x];
        }
    }
}

// The per-dot path over [first, end): gather, then one output kernel for the range.
void compose_dots(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first, int end,
                  int ratio_mode, int add_mode, int offsets) {
    views_settle(first, end);
    int v = (ratio_mode ? 1 : 0) + (add_mode ? 2 : 0) + (offsets ? 4 : 0);
    u32 fl = GATHER[v](list, count, back, first, end);
    int kind = (offsets ? 1 : 0) + ((fl & 1) ? (add_mode ? 4 : 2) : 0);
    OUTPUT[kind](out32, out16, first, end);
}

#if defined(__SSE2__)

constexpr u64 B01 = 0x0101010101010101ull;
constexpr u64 B80 = 0x8080808080808080ull;

inline __m128i bytes8(u64 v) {
    return _mm_cvtsi64_si128(s64(v));
}

#define BGE_INLINE inline __attribute__((always_inline))

// (t x k + s x (32 - k)) >> 5 in 16-bit lanes (t, s 0-255, k 0-32), as s + ((t - s) x k >> 5)
// with an arithmetic shift: the same value, with one multiply.
BGE_INLINE __m128i mix16(__m128i t, __m128i s, __m128i k) {
    return _mm_add_epi16(s, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(t, s), k), 5));
}

// The offset of each dot's select (1 A, 2 B, else none) in 16-bit lanes.
BGE_INLINE __m128i offset16(__m128i sel, __m128i off_a, __m128i off_b) {
    return _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi16(sel, _mm_set1_epi16(1)), off_a),
                        _mm_and_si128(_mm_cmpeq_epi16(sel, _mm_set1_epi16(2)), off_b));
}

// RGB565 of four 0x??RRGGBB dots, in the low 16 bits of each 32-bit lane, biased by -0x8000.
BGE_INLINE __m128i rgb565_biased(__m128i c) {
    const __m128i r = _mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x7E0));
    const __m128i b = _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x1F));
    return _mm_sub_epi32(_mm_or_si128(_mm_or_si128(r, g), b), _mm_set1_epi32(0x8000));
}

// Stores eight 0x??RRGGBB dots as 32-bit or RGB565 output dots at x.
template <int OUT16>
BGE_INLINE void store8(__m128i c0, __m128i c1, u32 *out32, u16 *out16, int x) {
    if (OUT16) {
        const __m128i p = _mm_packs_epi32(rgb565_biased(c0), rgb565_biased(c1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out16 + x),
                         _mm_add_epi16(p, _mm_set1_epi16(-0x8000)));
    } else {
        const __m128i a = _mm_set1_epi32(s32(0xFF000000u));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out32 + x), _mm_or_si128(c0, a));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out32 + x + 4), _mm_or_si128(c1, a));
    }
}

inline __m128i load16(const void *p) {
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

// Byte k is 0x80 where byte k of keys (codes 0-7) is c, else 0: a byte of at most 7 plus 0x7F
// sets its top bit exactly when it is not 0, and never carries.
BGE_INLINE u64 code_is(u64 keys, u32 c) {
    return (((keys ^ (u64(c) * B01)) + 0x7F * B01) & B80) ^ B80;
}

// The code of the first byte of keys whose top bit is set in bits (not 0).
BGE_INLINE u32 code_at(u64 keys, u64 bits) {
    return u32(keys >> (std::countr_zero(bits) & ~7)) & 7;
}

// The codes of keys k (codes 0-7, not all one) in c: that of the first dot, that of the first
// dot of another code, and that of the first dot of neither, or of the last dot when there are
// none (one of the two again: its dots are then taken twice, the same). 1 when every dot has
// one of the three.
BGE_INLINE int codes3(u64 k, u32 c[3]) {
    const u64 m0 = code_is(k, u32(k & 7));
    c[0] = u32(k & 7);
    c[1] = code_at(k, ~m0 & B80);
    const u64 r2 = ~m0 & ~code_is(k, c[1]) & B80;
    c[2] = code_at(k, r2 | (u64(1) << 63));
    return !(r2 & ~code_is(k, c[2]));
}

// Four 32-bit values in one register, each moved in on its own.
BGE_INLINE __m128i dwords4(const u32 *v) {
    const __m128i a =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(s32(v[0])), _mm_cvtsi32_si128(s32(v[1])));
    const __m128i b =
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(s32(v[2])), _mm_cvtsi32_si128(s32(v[3])));
    return _mm_unpacklo_epi64(a, b);
}

// Eight byte masks (0 or 0xFF) widened to the 32-bit lanes of dots 0-3 and 4-7.
BGE_INLINE void lanes32(u64 m8, __m128i &lo, __m128i &hi) {
    const __m128i m = bytes8(m8);
    const __m128i m16 = _mm_unpacklo_epi8(m, m);
    lo = _mm_unpacklo_epi16(m16, m16);
    hi = _mm_unpackhi_epi16(m16, m16);
}

// The output of eight gathered dots (top colours c, second colours s, top weights fac, offset
// selects sel) at x: mixed or added where calc says some dot calculates, offsets where a
// select is set.
template <int ADD, int OFFS, int OUT16>
BGE_INLINE void out8(__m128i c0, __m128i c1, __m128i s0, __m128i s1, u64 fac, u64 sel, int calc,
                     __m128i off_a, __m128i off_b, u32 *out32, u16 *out16, int x) {
    const __m128i zero = _mm_setzero_si128();
    if (ADD && calc) {
        c0 = _mm_adds_epu8(c0, s0);
        c1 = _mm_adds_epu8(c1, s1);
    }
    const int mix = !ADD && calc;
    if (mix || (OFFS && sel)) {
        __m128i a0 = _mm_unpacklo_epi8(c0, zero), a1 = _mm_unpackhi_epi8(c0, zero);
        __m128i a2 = _mm_unpacklo_epi8(c1, zero), a3 = _mm_unpackhi_epi8(c1, zero);
        if (mix && fac == (fac & 0xFF) * B01) {
            // One weight for the group.
            const __m128i k = _mm_set1_epi16(s16(fac & 0xFF));
            a0 = mix16(a0, _mm_unpacklo_epi8(s0, zero), k);
            a1 = mix16(a1, _mm_unpackhi_epi8(s0, zero), k);
            a2 = mix16(a2, _mm_unpacklo_epi8(s1, zero), k);
            a3 = mix16(a3, _mm_unpackhi_epi8(s1, zero), k);
        } else if (mix) {
            const __m128i k16 = _mm_unpacklo_epi8(bytes8(fac), zero);
            const __m128i klo = _mm_unpacklo_epi16(k16, k16), khi = _mm_unpackhi_epi16(k16, k16);
            a0 = mix16(a0, _mm_unpacklo_epi8(s0, zero), _mm_unpacklo_epi32(klo, klo));
            a1 = mix16(a1, _mm_unpackhi_epi8(s0, zero), _mm_unpackhi_epi32(klo, klo));
            a2 = mix16(a2, _mm_unpacklo_epi8(s1, zero), _mm_unpacklo_epi32(khi, khi));
            a3 = mix16(a3, _mm_unpackhi_epi8(s1, zero), _mm_unpackhi_epi32(khi, khi));
        }
        if (OFFS && sel && sel == (sel & 0xFF) * B01) {
            // One offset for the group.
            const __m128i o = (sel & 0xFF) == 1 ? off_a : (sel & 0xFF) == 2 ? off_b : zero;
            a0 = _mm_add_epi16(a0, o);
            a1 = _mm_add_epi16(a1, o);
            a2 = _mm_add_epi16(a2, o);
            a3 = _mm_add_epi16(a3, o);
        } else if (OFFS && sel) {
            const __m128i s16 = _mm_unpacklo_epi8(bytes8(sel), zero);
            const __m128i slo = _mm_unpacklo_epi16(s16, s16), shi = _mm_unpackhi_epi16(s16, s16);
            a0 = _mm_add_epi16(a0, offset16(_mm_unpacklo_epi32(slo, slo), off_a, off_b));
            a1 = _mm_add_epi16(a1, offset16(_mm_unpackhi_epi32(slo, slo), off_a, off_b));
            a2 = _mm_add_epi16(a2, offset16(_mm_unpacklo_epi32(shi, shi), off_a, off_b));
            a3 = _mm_add_epi16(a3, offset16(_mm_unpackhi_epi32(shi, shi), off_a, off_b));
        }
        c0 = _mm_packus_epi16(a0, a1);
        c1 = _mm_packus_epi16(a2, a3);
    }
    store8<OUT16>(c0, c1, out32, out16, x);
}

// What the grouped loops read at every group, set up once a range: the records by code, each
// code's offset select, the codes whose dots take an offset (for the mixed groups' selects),
// and the two offsets as 16-bit channels of two dots.
struct groups_ctx {
    bge_dots_view rec[8];
    u8 sel_of_code[8];
    u32 sel_codes[8], sel_vals[8];
    int nsel;
    __m128i off_a, off_b;
};

BGE_INLINE void groups_ctx_make(groups_ctx &C) {
    for (int c = 0; c < 8; c++) {
        C.rec[c] = g_bge_line.view_of_code[c];
        C.sel_of_code[c] = g_bge_comp.offsel[g_bge_line.bit_of_code[c] & 7];
    }
    C.nsel = 0;
    for (u32 c = 0; c < 8; c++)
        if (C.sel_of_code[c]) C.sel_codes[C.nsel] = c, C.sel_vals[C.nsel++] = C.sel_of_code[c];
    C.off_a = _mm_setr_epi16(g_bge_comp.offv[2], g_bge_comp.offv[1], g_bge_comp.offv[0], 0,
                             g_bge_comp.offv[2], g_bge_comp.offv[1], g_bge_comp.offv[0], 0);
    C.off_b = _mm_setr_epi16(g_bge_comp.offv[5], g_bge_comp.offv[4], g_bge_comp.offv[3], 0,
                             g_bge_comp.offv[5], g_bge_comp.offv[4], g_bge_comp.offv[3], 0);
}

// One whole 8-dot group at x, gathered into registers and written out at once: a group with one
// top (or second) layer by straight loads from its record, one with two or three top layers by
// masked straight loads from each (for second layers that did not pay), a more mixed one dot by
// dot straight into registers, a group holding a shadow dot by the per-dot gather. The second
// layer is read only for a group with a calculating dot. The back record stands for code 0:
// over the range it holds the back colour, flags 0 and the back ratio. CC 0 is the reduced form
// for lines where no layer enables colour calculation: it returns 0 at a calculating dot,
// before writing the group; else 1.
template <int RATIO, int ADD, int OFFS, int CC, int OUT16>
BGE_INLINE int group8(const groups_ctx &C, const int *list, int count, u32 back, u32 *out32,
                      u16 *out16, int x) {
    const bge_dots_view *rec = C.rec;
    const u8 *sel_of_code = C.sel_of_code;
    const int v = RATIO + 2 * ADD + 4 * OFFS;
    // The top's ratios are read when they weigh the mix.
    constexpr int TOP_RATIO = CC && !ADD && !RATIO, SEC_RATIO = CC && !ADD && RATIO;
    const u64 kt = le64_load(g_bge_line.key_top + x) & (7 * B01);
    __m128i t0, t1, s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    u64 f8, rt = 0, sel = 0, fac = 32 * B01;
    const u32 c0 = u32(kt & 7);
    if (kt == c0 * B01) {
        const bge_dots_view *T = &rec[c0];
        t0 = load16(T->rgb + x);
        t1 = load16(T->rgb + x + 4);
        f8 = le64_load(T->flags + x);
        if (TOP_RATIO) rt = le64_load(T->ratio + x);
        if (OFFS) sel = u64(sel_of_code[c0]) * B01;
    } else {
        u32 c[3];
        if (codes3(kt, c)) {
            // Two or three top layers: each takes its dots from straight loads of its
            // record, masked.
            t0 = t1 = _mm_setzero_si128();
            f8 = 0;
#pragma GCC unroll 3
            for (int j = 0; j < 3; j++) {
                const u64 m = code_is(kt, c[j]);
                const u64 m8 = (m >> 7) * 0xFF;
                const bge_dots_view *T = &rec[c[j]];
                __m128i lo, hi;
                lanes32(m8, lo, hi);
                t0 = _mm_or_si128(t0, _mm_and_si128(load16(T->rgb + x), lo));
                t1 = _mm_or_si128(t1, _mm_and_si128(load16(T->rgb + x + 4), hi));
                f8 |= le64_load(T->flags + x) & m8;
                if (TOP_RATIO) rt |= le64_load(T->ratio + x) & m8;
                if (OFFS) sel |= (m >> 7) * sel_of_code[c[j]];
            }
        } else {
            // More top layers: dot by dot, assembled in registers (a buffer read back
            // whole would wait for its narrower stores).
            u32 tc[8];
            f8 = 0;
#pragma GCC unroll 8
            for (int k = 0; k < 8; k++) {
                const u32 t = u32(kt >> (8 * k)) & 7;
                const bge_dots_view *T = &rec[t];
                tc[k] = T->rgb[x + k];
                f8 |= u64(T->flags[x + k]) << (8 * k);
                if (TOP_RATIO) rt |= u64(T->ratio[x + k]) << (8 * k);
            }
            if (OFFS)
                for (int i = 0; i < C.nsel; i++)
                    sel |= (code_is(kt, C.sel_codes[i]) >> 7) * C.sel_vals[i];
            t0 = dwords4(tc);
            t1 = dwords4(tc + 4);
        }
    }
    int calc;
    if (f8 & (2 * B01)) {
        views_settle(x, x + 8);
        const u32 fs = GATHER[v](list, count, back, x, x + 8);
        calc = fs & 1;
        if (!CC && calc) return 0;
        t0 = load16(s_gtop + x);
        t1 = load16(s_gtop + x + 4);
        s0 = load16(s_gsec + x);
        s1 = load16(s_gsec + x + 4);
        fac = le64_load(s_gfac + x);
        if (OFFS) sel = le64_load(s_gsel + x);
    } else {
        const u64 mc = (f8 & B01) * 0xFF; // 0xFF on each calculating dot
        calc = mc != 0;
        if (!CC && calc) return 0;
        if (CC && calc) {
            const u64 ks = le64_load(g_bge_line.key_sec + x) & (7 * B01);
            const u32 d0 = u32(ks & 7);
            u64 rs = 0;
            if (ks == d0 * B01) {
                const bge_dots_view *S = &rec[d0];
                s0 = load16(S->rgb + x);
                s1 = load16(S->rgb + x + 4);
                if (SEC_RATIO) rs = le64_load(S->ratio + x);
            } else {
                u32 sc[8];
#pragma GCC unroll 8
                for (int k = 0; k < 8; k++) {
                    const bge_dots_view *S = &rec[u32(ks >> (8 * k)) & 7];
                    sc[k] = S->rgb[x + k];
                    if (SEC_RATIO) rs |= u64(S->ratio[x + k]) << (8 * k);
                }
                s0 = dwords4(sc);
                s1 = dwords4(sc + 4);
            }
            if (!ADD) {
                const u64 r8 = (RATIO ? rs : rt) & (31 * B01);
                fac = 32 * B01 - ((r8 + B01) & mc); // each byte 0..32
            } else {
                __m128i lo, hi;
                lanes32(mc, lo, hi);
                s0 = _mm_and_si128(s0, lo);
                s1 = _mm_and_si128(s1, hi);
            }
        }
    }
    out8<ADD, OFFS, OUT16>(t0, t1, s0, s1, fac, sel, calc, C.off_a, C.off_b, out32, out16, x);
    return 1;
}

// The grouped path over whole 8-dot groups from first on: the first dot after the last group,
// or -1 when the reduced form (CC 0) meets a calculating dot.
template <int RATIO, int ADD, int OFFS, int CC, int OUT16>
int compose_groups8(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                    int end) {
    groups_ctx C;
    groups_ctx_make(C);
    int x = first;
    for (; x + 8 <= end; x += 8)
        if (!group8<RATIO, ADD, OFFS, CC, OUT16>(C, list, count, back, out32, out16, x)) return -1;
    return x;
}

#if defined(__x86_64__) || defined(__i386__)
#define BGE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// mix16 on sixteen 16-bit lanes.
BGE_AVX2_INLINE __m256i mix16_avx2(__m256i t, __m256i s, __m256i k) {
    return _mm256_add_epi16(s, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(t, s), k), 5));
}

// compose_groups8 with the groups of one top layer, no shadow dot and (where a dot calculates)
// at most three second layers, the most of a picture, worked 32 bytes at once: the 8 dots in one
// register, their channels in two. Other groups go the 16-byte way. The same dots.
template <int RATIO, int ADD, int OFFS, int CC, int OUT16>
__attribute__((target("avx2"))) int compose_groups8_avx2(const int *list, int count, u32 back,
                                                         u32 *out32, u16 *out16, int first,
                                                         int end) {
    groups_ctx C;
    groups_ctx_make(C);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i off_a = _mm256_broadcastsi128_si256(C.off_a),
                  off_b = _mm256_broadcastsi128_si256(C.off_b);
    // The byte shuffles that spread each dot's weight over its four 16-bit channels, for the
    // dots the low unpack of each half holds (0, 1 and 4, 5) and the high one (2, 3 and 6, 7).
    constexpr char Z = char(0x80);
    const __m256i w_lo = _mm256_setr_epi8(0, Z, 0, Z, 0, Z, 0, Z, 1, Z, 1, Z, 1, Z, 1, Z, //
                                          4, Z, 4, Z, 4, Z, 4, Z, 5, Z, 5, Z, 5, Z, 5, Z);
    const __m256i w_hi = _mm256_setr_epi8(2, Z, 2, Z, 2, Z, 2, Z, 3, Z, 3, Z, 3, Z, 3, Z, //
                                          6, Z, 6, Z, 6, Z, 6, Z, 7, Z, 7, Z, 7, Z, 7, Z);
    const __m256i alpha = _mm256_set1_epi32(s32(0xFF000000u));
    int x = first;
    for (; x + 8 <= end; x += 8) {
        const u64 kt = le64_load(g_bge_line.key_top + x) & (7 * B01);
        const u32 c0 = u32(kt & 7);
        if (kt == c0 * B01) {
            const bge_dots_view *T = &C.rec[c0];
            const u64 f8 = le64_load(T->flags + x);
            const u64 mc = (f8 & B01) * 0xFF; // 0xFF on each calculating dot
            const u64 ks = le64_load(g_bge_line.key_sec + x) & (7 * B01);
            const u32 d0 = u32(ks & 7);
            u32 sc[3] = {d0, d0, d0};
            if (!(f8 & (2 * B01)) && (!mc || ks == d0 * B01 || codes3(ks, sc))) {
                if (!CC && mc) return -1;
                __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(T->rgb + x));
                const u32 sel = OFFS ? C.sel_of_code[c0] : 0;
                const int mix = CC && !ADD && mc;
                // The second layer's colours (and ratios in ratio mode): straight loads from
                // its record, or masked from each of its (at most three) records.
                __m256i s = zero;
                u64 rs = 0;
                if (CC && mc) {
                    if (ks == d0 * B01) {
                        s = _mm256_loadu_si256(
                            reinterpret_cast<const __m256i *>(C.rec[d0].rgb + x));
                        if (RATIO) rs = le64_load(C.rec[d0].ratio + x);
                    } else {
#pragma GCC unroll 3
                        for (int j = 0; j < 3; j++) {
                            const u64 m8 = (code_is(ks, sc[j]) >> 7) * 0xFF;
                            const bge_dots_view *S = &C.rec[sc[j]];
                            s = _mm256_or_si256(
                                s,
                                _mm256_and_si256(_mm256_loadu_si256(
                                                     reinterpret_cast<const __m256i *>(S->rgb + x)),
                                                 _mm256_cvtepi8_epi32(bytes8(m8))));
                            if (RATIO) rs |= le64_load(S->ratio + x) & m8;
                        }
                    }
                }
                if (CC && ADD && mc)
                    t = _mm256_adds_epu8(t, _mm256_and_si256(s, _mm256_cvtepi8_epi32(bytes8(mc))));
                if (mix || sel) {
                    __m256i lo = _mm256_unpacklo_epi8(t, zero), hi = _mm256_unpackhi_epi8(t, zero);
                    if (mix) {
                        const u64 r8 = (RATIO ? rs : le64_load(T->ratio + x)) & (31 * B01);
                        const __m256i f = _mm256_set1_epi64x(s64(32 * B01 - ((r8 + B01) & mc)));
                        lo = mix16_avx2(lo, _mm256_unpacklo_epi8(s, zero),
                                        _mm256_shuffle_epi8(f, w_lo));
                        hi = mix16_avx2(hi, _mm256_unpackhi_epi8(s, zero),
                                        _mm256_shuffle_epi8(f, w_hi));
                    }
                    if (sel == 1 || sel == 2) {
                        const __m256i o = sel == 1 ? off_a : off_b;
                        lo = _mm256_add_epi16(lo, o);
                        hi = _mm256_add_epi16(hi, o);
                    }
                    t = _mm256_packus_epi16(lo, hi);
                }
                if (OUT16)
                    store8<1>(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1), out32,
                              out16, x);
                else
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out32 + x),
                                        _mm256_or_si256(t, alpha));
                continue;
            }
        }
        if (!group8<RATIO, ADD, OFFS, CC, OUT16>(C, list, count, back, out32, out16, x)) return -1;
    }
    return x;
}
#undef BGE_AVX2_INLINE
#endif

typedef int (*groups8_fn)(const int *, int, u32, u32 *, u16 *, int, int);

// By variant (ratio mode + 2 x add mode + 4 x offsets), then colour calculation possible, then
// RGB565 output.
#define GROUPS_FORM(f, r, a, o)                                                                    \
    {                                                                                              \
        {f<r, a, o, 0, 0>, f<r, a, o, 0, 1>}, {                                                    \
            f<r, a, o, 1, 0>, f<r, a, o, 1, 1>                                                     \
        }                                                                                          \
    }
#define GROUPS_TABLE(f)                                                                            \
    {                                                                                              \
        GROUPS_FORM(f, 0, 0, 0), GROUPS_FORM(f, 1, 0, 0), GROUPS_FORM(f, 0, 1, 0),                 \
            GROUPS_FORM(f, 1, 1, 0), GROUPS_FORM(f, 0, 0, 1), GROUPS_FORM(f, 1, 0, 1),             \
            GROUPS_FORM(f, 0, 1, 1), GROUPS_FORM(f, 1, 1, 1)                                       \
    }
constexpr groups8_fn GROUPS8[8][2][2] = GROUPS_TABLE(compose_groups8);
#if defined(__x86_64__) || defined(__i386__)
constexpr groups8_fn GROUPS8_AVX2[8][2][2] = GROUPS_TABLE(compose_groups8_avx2);
#endif
#undef GROUPS_TABLE
#undef GROUPS_FORM

// The grouped path: whole groups gathered and written out together, the dots after the last
// group by one more group over the range's last 8 dots, or (a range of fewer) by the per-dot
// gather and output.
void compose_groups(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                    int end, int ratio_mode, int add_mode, int offsets) {
    const int v = (ratio_mode ? 1 : 0) + (add_mode ? 2 : 0) + (offsets ? 4 : 0);
    const int cc = (g_rlive.cc_enable & 0x5F) != 0;
    groups8_fn groups = GROUPS8[v][cc][out16 ? 1 : 0];
#if defined(__x86_64__) || defined(__i386__)
    if (g_bge_tune.wide_simd && !g_bge_tune.baseline_simd && r_bge_have_avx2())
        groups = GROUPS8_AVX2[v][cc][out16 ? 1 : 0];
#endif
    int x = groups(list, count, back, out32, out16, first, end);
    if (x < 0) {
        // A calculating dot although no layer enables it: the reduced loop does not hold.
        compose_dots(list, count, back, out32, out16, first, end, ratio_mode, add_mode, offsets);
        return;
    }
    // The last few dots as one more group ending at end: the dots it shares with the group
    // before come out the same again (every dot is composed on its own).
    if (x < end && end - first >= 8 && groups(list, count, back, out32, out16, end - 8, end) == end)
        return;
    if (x < end)
        compose_dots(list, count, back, out32, out16, x, end, ratio_mode, add_mode, offsets);
}

#undef BGE_INLINE

#endif // __SSE2__

} // namespace

void r_bge_compose_line_r(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                          int end, int ratio_mode, int add_mode, int offsets) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    if (first >= end) return;
    back &= 0xFFFFFF;
#if defined(__SSE2__)
    if (!g_bge_tune.general_paths && end - first >= 8) {
        compose_groups(list, count, back, out32, out16, first, end, ratio_mode, add_mode, offsets);
        return;
    }
#endif
    compose_dots(list, count, back, out32, out16, first, end, ratio_mode, add_mode, offsets);
}

int r_bge_sprite_out_groups(u32 *out32, u16 *out16, int first, int end, u32 sel) {
#if defined(__SSE2__)
    const u32 *rgb = g_bge_line.lay[BGE_LAYER_SPRITE].rgb;
    const s16 *o = &g_bge_comp.offv[sel == 2 ? 3 : 0];
    const __m128i off = _mm_setr_epi16(o[2], o[1], o[0], 0, o[2], o[1], o[0], 0);
    const __m128i zero = _mm_setzero_si128();
    const int offs = sel == 1 || sel == 2;
    for (; first + 8 <= end; first += 8) {
        __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + first));
        __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + first + 4));
        if (offs) {
            c0 = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(c0, zero), off),
                                  _mm_add_epi16(_mm_unpackhi_epi8(c0, zero), off));
            c1 = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(c1, zero), off),
                                  _mm_add_epi16(_mm_unpackhi_epi8(c1, zero), off));
        }
        if (out16)
            store8<1>(c0, c1, out32, out16, first);
        else
            store8<0>(c0, c1, out32, out16, first);
    }
#else
    (void)out32, (void)out16, (void)end, (void)sel;
#endif
    return first;
}

void r_bge_compose_line(const int *list, int count, u32 back, u32 *out32, u16 *out16, int width,
                        int ratio_mode, int add_mode, int offsets) {
    r_bge_compose_line_r(list, count, back, out32, out16, 0, width, ratio_mode, add_mode, offsets);
}
