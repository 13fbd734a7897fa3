// The sprite layer: one sprite framebuffer row interpreted by the sprite type into the sprite
// layer record, the spans the sprite layer alone decides, and the sprite-only output steps.
#include "host/log.h"
#include "host/platform.h"
#include "video/bge_local.h"
#include "video/spe.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#include <tmmintrin.h>
#define BGE_SPRITE_SSSE3 1
#endif

namespace {

// Per sprite type: priority shift, priority bits, ratio shift, ratio bits, colour bits, shadow
// bit (bit 15 is the shadow/window bit).
constexpr u8 SPTYPES[16][6] = {
    {14, 2, 11, 3, 11, 0}, {13, 3, 11, 2, 11, 0}, {14, 1, 11, 3, 11, 1}, {13, 2, 11, 2, 11, 1},
    {13, 2, 10, 3, 10, 1}, {12, 3, 11, 1, 11, 1}, {12, 3, 10, 2, 10, 1}, {12, 3, 9, 3, 9, 1},
    {7, 1, 0, 0, 7, 0},    {7, 1, 6, 1, 6, 0},    {6, 2, 0, 0, 6, 0},    {0, 0, 6, 2, 6, 0},
    {7, 1, 0, 0, 8, 0},    {7, 1, 6, 1, 8, 0},    {6, 2, 0, 0, 8, 0},    {0, 0, 6, 2, 8, 0},
};

// The verification switch, read once by each thread composing rows.
thread_local s32 s_fbt_verify = -1;

// The top bit of each 16-bit lane of v that holds a palette dot (not 0, top bit clear): a
// lane without its top bit is not 0 exactly when its low 15 bits carry into it.
inline u64 palette_lanes(u64 v) {
    constexpr u64 TOP = 0x8000800080008000ull, LOW = 0x7FFF7FFF7FFF7FFFull;
    return ~v & ((v & LOW) + LOW) & TOP;
}

// Eight sprite dots from src at x, each 0 (empty) or of direct colour: priority prio where
// not empty, ratio and flag alike, the colour from the word.
inline void rgb_group8(const u16 *src, u8 prio, u8 ratio, u8 flag, bge_layer &S, int x) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i empty = _mm_cmpeq_epi16(d, zero);
    const __m128i shown =
        _mm_andnot_si128(_mm_packs_epi16(empty, empty), _mm_set1_epi8(char(prio)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(S.prio + x), shown);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(S.ratio + x), _mm_set1_epi8(char(ratio)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(S.flags + x), _mm_set1_epi8(char(flag)));
    const __m128i w[2] = {_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)};
    for (int h = 0; h < 2; h++) {
        const __m128i r = _mm_slli_epi32(_mm_and_si128(w[h], _mm_set1_epi32(0x1F)), 19);
        const __m128i g = _mm_slli_epi32(_mm_and_si128(w[h], _mm_set1_epi32(0x3E0)), 6);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(w[h], 7), _mm_set1_epi32(0xF8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(S.rgb + x + 4 * h),
                         _mm_or_si128(_mm_or_si128(r, g), b));
    }
#else
    for (int k = 0; k < 8; k++) {
        const u32 d = src[k];
        S.prio[x + k] = d ? prio : 0;
        S.ratio[x + k] = ratio;
        S.flags[x + k] = flag;
        S.rgb[x + k] = ((d & 0x1F) << 19) | ((d & 0x3E0) << 6) | ((d >> 7) & 0xF8);
    }
#endif
}

// The end of the run of whole 32-dot blocks from dot x (below hi) whose words at src (dot x's)
// have no bit of used set, their priorities (prio, dot x's) cleared: x when the first block is
// not empty.
inline int empty_blocks(const u16 *src, int x, int hi, u64 used, u8 *prio) {
    int e = x;
#if defined(__SSE2__)
    const __m128i u = _mm_set1_epi64x(s64(used)), zero = _mm_setzero_si128();
    for (; e + 32 <= hi; e += 32, src += 32, prio += 32) {
        const __m128i *p = reinterpret_cast<const __m128i *>(src);
        const __m128i acc =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(acc, u), zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prio), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prio + 16), zero);
    }
#else
    for (; e + 32 <= hi; e += 32, src += 32, prio += 32) {
        u64 acc = 0;
        for (int k = 0; k < 8; k++) {
            u64 w;
            std::memcpy(&w, src + 4 * k, 8);
            acc |= w;
        }
        if (acc & used) break;
        std::memset(prio, 0, 32);
    }
#endif
    return e;
}

// What the eight-dot palette decoding of one sprite type needs, fixed for a row.
struct palette_form {
    u32 dmask, cmask, shadow, O, mask, pshift, pm, rshift, rm;
    u8 prio_of[8], cc_of[8], ratio_of[8];
};

// Eight palette or empty dots from src at x (no top bit that selects an RGB, shadow or window
// dot), the flag from the priority's condition: an empty dot gets priority 0 (what else it is
// given is never read).
inline void palette_group8(const palette_form &f, const u16 *src, bge_layer &S, int x) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) {
        const u32 v = u32(src[k]) & f.dmask;
        const u32 c = v & f.cmask, idx = (f.O + c) & f.mask, pr = (v >> f.pshift) & f.pm;
        S.prio[x + k] = v ? f.prio_of[pr] : 0;
        S.ratio[x + k] = f.ratio_of[(v >> f.rshift) & f.rm];
        S.flags[x + k] = u8((c == f.shadow ? 2 : 0) | f.cc_of[pr]);
        S.rgb[x + k] = g_bge_chip.cram_rgb[idx];
    }
}

#if defined(BGE_SPRITE_SSSE3)

// The same eight dots with the priority, ratio and flag tables looked up by a byte shuffle in
// registers; only the colours are read one by one.
// The palette dots' results of eight dots, the direct-colour dots (top bit set) given
// priority rgb_prio, ratio rgb_ratio, flag rgb_flag and their colour: the lanes of each kind
// picked by the top bit (a mixed type without the top-bit condition), with no branch per dot.
struct rgb_lanes {
    u8 prio, ratio, flag;
};

__attribute__((target("ssse3"))) void palette_group8_s3(const palette_form &f, const u16 *src,
                                                        bge_layer &S, int x,
                                                        const rgb_lanes *direct = nullptr) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)),
                                    _mm_set1_epi16(s16(f.dmask)));
    const __m128i c = _mm_and_si128(d, _mm_set1_epi16(s16(f.cmask)));
    const __m128i pr = _mm_and_si128(_mm_srl_epi16(d, _mm_cvtsi32_si128(s32(f.pshift))),
                                     _mm_set1_epi16(s16(f.pm)));
    const __m128i rr = _mm_and_si128(_mm_srl_epi16(d, _mm_cvtsi32_si128(s32(f.rshift))),
                                     _mm_set1_epi16(s16(f.rm)));
    const __m128i pr8 = _mm_packus_epi16(pr, zero), rr8 = _mm_packus_epi16(rr, zero);
    u64 tp, tc, tr;
    std::memcpy(&tp, f.prio_of, 8);
    std::memcpy(&tc, f.cc_of, 8);
    std::memcpy(&tr, f.ratio_of, 8);
    const __m128i empty = _mm_cmpeq_epi16(d, zero);
    const __m128i prio = _mm_andnot_si128(_mm_packs_epi16(empty, empty),
                                          _mm_shuffle_epi8(_mm_cvtsi64_si128(s64(tp)), pr8));
    const __m128i shadow = _mm_cmpeq_epi16(c, _mm_set1_epi16(s16(f.shadow)));
    const __m128i flags =
        _mm_or_si128(_mm_and_si128(_mm_packs_epi16(shadow, shadow), _mm_set1_epi8(2)),
                     _mm_shuffle_epi8(_mm_cvtsi64_si128(s64(tc)), pr8));
    const __m128i ratio = _mm_shuffle_epi8(_mm_cvtsi64_si128(s64(tr)), rr8);
    alignas(16) u16 idx[8];
    _mm_store_si128(
        reinterpret_cast<__m128i *>(idx),
        _mm_and_si128(_mm_add_epi16(c, _mm_set1_epi16(s16(f.O))), _mm_set1_epi16(s16(f.mask))));
    const u32 *rgb = g_bge_chip.cram_rgb;
    if (!direct) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(S.prio + x), prio);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(S.flags + x), flags);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(S.ratio + x), ratio);
        for (int k = 0; k < 8; k++) S.rgb[x + k] = rgb[idx[k]];
        return;
    }
    // The raw words (every bit: a direct-colour dot keeps its top bit), their top bits spread.
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i m16 = _mm_srai_epi16(raw, 15), m8 = _mm_packs_epi16(m16, m16);
    auto pick8 = [&](__m128i pal, u8 v) {
        return _mm_or_si128(_mm_and_si128(m8, _mm_set1_epi8(char(v))), _mm_andnot_si128(m8, pal));
    };
    _mm_storel_epi64(reinterpret_cast<__m128i *>(S.prio + x), pick8(prio, direct->prio));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(S.flags + x), pick8(flags, direct->flag));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(S.ratio + x), pick8(ratio, direct->ratio));
    alignas(16) u32 pal[8];
    for (int k = 0; k < 8; k++) pal[k] = rgb[idx[k]];
    const __m128i w[2] = {_mm_unpacklo_epi16(raw, zero), _mm_unpackhi_epi16(raw, zero)};
    const __m128i m32[2] = {_mm_unpacklo_epi16(m16, m16), _mm_unpackhi_epi16(m16, m16)};
    for (int h = 0; h < 2; h++) {
        const __m128i r = _mm_slli_epi32(_mm_and_si128(w[h], _mm_set1_epi32(0x1F)), 19);
        const __m128i g = _mm_slli_epi32(_mm_and_si128(w[h], _mm_set1_epi32(0x3E0)), 6);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(w[h], 7), _mm_set1_epi32(0xF8));
        const __m128i d32 = _mm_or_si128(_mm_or_si128(r, g), b);
        const __m128i p32 = _mm_load_si128(reinterpret_cast<const __m128i *>(pal + 4 * h));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(S.rgb + x + 4 * h),
                         _mm_or_si128(_mm_and_si128(m32[h], d32), _mm_andnot_si128(m32[h], p32)));
    }
}

// The bytes of 16 word lanes (each 0-255 or -1), in order.
__attribute__((target("avx2"))) inline __m128i bytes16(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi16(v, v), 0xD8));
}

// From dot x (below hi) of a mixed sprite type (the top bit selects a direct-colour dot), 16
// dots a step while not all of them are empty: palette dots as palette_group8_s3 makes them
// with the flag from the priority (with pal; without it the run stops at a palette dot), the
// direct-colour and empty ones as rgb_group8 does; src holds dot x's word. Returns where it
// stopped.
__attribute__((target("avx2"))) int mixed_run_avx2(const palette_form *pal, const rgb_lanes &direct,
                                                   const u16 *src, int x, int hi, bge_layer &S) {
    const __m256i zero = _mm256_setzero_si256();
    const __m128i pv = _mm_set1_epi8(char(direct.prio)), rv = _mm_set1_epi8(char(direct.ratio)),
                  fv = _mm_set1_epi8(char(direct.flag));
    __m128i tp = pv, tc = pv, tr = pv;
    if (pal) {
        u64 t;
        std::memcpy(&t, pal->prio_of, 8);
        tp = _mm_cvtsi64_si128(s64(t));
        std::memcpy(&t, pal->cc_of, 8);
        tc = _mm_cvtsi64_si128(s64(t));
        std::memcpy(&t, pal->ratio_of, 8);
        tr = _mm_cvtsi64_si128(s64(t));
    }
    const int *cram = reinterpret_cast<const int *>(g_bge_chip.cram_rgb);
    for (; x + 16 <= hi; x += 16, src += 16) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        const __m256i empty = _mm256_cmpeq_epi16(d, zero);
        // A palette dot is not 0 with its top bit clear: a word above 0, signed.
        const u32 palette = u32(_mm256_movemask_epi8(_mm256_cmpgt_epi16(d, zero)));
        if (u32(_mm256_movemask_epi8(empty)) == 0xFFFFFFFFu || (palette && !pal)) break;
        const __m128i e8 = bytes16(empty);
        __m256i rgb[2];
        const __m256i w[2] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(d)),
                              _mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1))};
        for (int h = 0; h < 2; h++) {
            const __m256i r =
                _mm256_slli_epi32(_mm256_and_si256(w[h], _mm256_set1_epi32(0x1F)), 19);
            const __m256i g =
                _mm256_slli_epi32(_mm256_and_si256(w[h], _mm256_set1_epi32(0x3E0)), 6);
            const __m256i b = _mm256_and_si256(_mm256_srli_epi32(w[h], 7), _mm256_set1_epi32(0xF8));
            rgb[h] = _mm256_or_si256(_mm256_or_si256(r, g), b);
        }
        __m128i prio = _mm_andnot_si128(e8, pv), ratio = rv, flags = fv;
        if (palette) {
            // Both kinds worked out for all 16, each dot taking its own by its top bit.
            const __m256i c = _mm256_and_si256(d, _mm256_set1_epi16(s16(pal->cmask)));
            const __m128i pr8 =
                bytes16(_mm256_and_si256(_mm256_srl_epi16(d, _mm_cvtsi32_si128(s32(pal->pshift))),
                                         _mm256_set1_epi16(s16(pal->pm))));
            const __m128i rr8 =
                bytes16(_mm256_and_si256(_mm256_srl_epi16(d, _mm_cvtsi32_si128(s32(pal->rshift))),
                                         _mm256_set1_epi16(s16(pal->rm))));
            const __m128i shadow =
                bytes16(_mm256_cmpeq_epi16(c, _mm256_set1_epi16(s16(pal->shadow))));
            const __m256i m16 = _mm256_srai_epi16(d, 15);
            const __m128i m8 = bytes16(m16);
            prio = _mm_blendv_epi8(_mm_andnot_si128(e8, _mm_shuffle_epi8(tp, pr8)), pv, m8);
            flags = _mm_blendv_epi8(
                _mm_or_si128(_mm_and_si128(shadow, _mm_set1_epi8(2)), _mm_shuffle_epi8(tc, pr8)),
                fv, m8);
            ratio = _mm_blendv_epi8(_mm_shuffle_epi8(tr, rr8), rv, m8);
            const __m256i idx =
                _mm256_and_si256(_mm256_add_epi16(c, _mm256_set1_epi16(s16(pal->O))),
                                 _mm256_set1_epi16(s16(pal->mask)));
            const __m256i i32[2] = {_mm256_cvtepu16_epi32(_mm256_castsi256_si128(idx)),
                                    _mm256_cvtepu16_epi32(_mm256_extracti128_si256(idx, 1))};
            const __m256i m32[2] = {_mm256_cvtepi16_epi32(_mm256_castsi256_si128(m16)),
                                    _mm256_cvtepi16_epi32(_mm256_extracti128_si256(m16, 1))};
            for (int h = 0; h < 2; h++)
                rgb[h] =
                    _mm256_blendv_epi8(_mm256_i32gather_epi32(cram, i32[h], 4), rgb[h], m32[h]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(S.prio + x), prio);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(S.ratio + x), ratio);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(S.flags + x), flags);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(S.rgb + x), rgb[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(S.rgb + x + 8), rgb[1]);
    }
    return x;
}

#endif

// Colour calculation of a sprite dot of priority p by the live condition (the MSB condition
// is decided per dot by the caller).
inline u8 sprite_cc(u32 p) {
    const bge_live &l = g_rlive;
    if (!((l.cc_enable >> 6) & 1)) return 0;
    switch (l.sprite_cc_cond & 3) {
    case 0: return p <= l.sprite_cc_num;
    case 1: return p == l.sprite_cc_num;
    case 2: return p >= l.sprite_cc_num;
    default: return 1;
    }
}

// Decodes output columns [lo, hi) of framebuffer row row for sprite type type.
void sprite_dots(int type, const u16 *row, int xoff, int lo, int hi) {
    const bge_live &l = g_rlive;
    bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    const u8 *ty = SPTYPES[type];
    const u32 pmask = (1u << ty[1]) - 1, rmask = (1u << ty[3]) - 1, cmask = (1u << ty[4]) - 1;
    const u32 shadow = cmask & ~1u;
    const u32 O = u32(l.cram_offset[5] & 7) * 256, mask = g_bge_chip.cram_mask;
    const int wide = type < 8, mixed = wide && l.sprite_rgb;
    const int cc_on = (l.cc_enable >> 6) & 1, msb_cond = (l.sprite_cc_cond & 3) == 3;
    const u8 rgb_prio = l.sprite_prio[0];
    const u8 rgb_flag = sprite_cc(rgb_prio);
    // Per priority register: its priority and, unless the top-bit condition decides per dot,
    // the colour-calculation flag; so the dot loop carries no test of the condition.
    u8 prio_of[8], cc_of[8];
    for (int k = 0; k < 8; k++) {
        prio_of[k] = l.sprite_prio[k];
        cc_of[k] = cc_on && !msb_cond ? sprite_cc(prio_of[k]) : 0;
    }
    const u32 pshift = ty[0], pm = pmask & 7, rshift = ty[2], rm = rmask & 7;
    const u32 shadow_bit = ty[5] ? 0x8000u : 0u;
    const int window = l.sprite_window != 0;
    const u8 msb_on = cc_on && msb_cond;
    // Bits of a framebuffer word that make a dot of this type non-empty, per 16-bit lane.
    const u64 used = wide ? ~u64(0) : 0x00FF00FF00FF00FFull;
    // The top bit where it selects an RGB dot or a shadow or window dot: eight dots, none empty
    // and none with it, are palette dots, decoded without a branch per dot.
    const u64 special = (mixed || shadow_bit) ? 0x8000800080008000ull : 0;
    const u32 dmask = wide ? 0xFFFFu : 0xFFu;
    const u8 *ratio_of = l.sprite_ratio;
    const int grouped = !g_bge_tune.general_paths;
    palette_form form;
    form.dmask = dmask, form.cmask = cmask, form.shadow = shadow, form.O = O, form.mask = mask;
    form.pshift = pshift, form.pm = pm, form.rshift = rshift, form.rm = rm;
    for (int k = 0; k < 8; k++)
        form.prio_of[k] = prio_of[k], form.cc_of[k] = cc_of[k], form.ratio_of[k] = ratio_of[k];
#if defined(BGE_SPRITE_SSSE3)
    const int shuffle = !g_bge_tune.baseline_simd && r_bge_have_ssse3();
#endif
#if defined(BGE_SPRITE_SSSE3)
    const rgb_lanes direct = {rgb_prio, l.sprite_ratio[0], rgb_flag};
    const int w32 =
        grouped && !g_bge_tune.baseline_simd && g_bge_tune.wide_simd && r_bge_have_avx2();
#else
    const int w32 = 0;
#endif
    for (int x = lo; x < hi; x++) {
        // The group of eight dots from g, then the loop goes on at next. With w32 the dots
        // before the first multiple of eight and after the last are a group too, overlapping
        // the one after or before (a dot decodes the same however often).
        int g = x, next = x + 8;
        if (w32 && (x & 7) && hi - lo >= 8) {
            if (x == lo)
                next = (x + 8) & ~7;
            else if (x + 8 > hi)
                g = hi - 8, next = hi;
        }
        if (((x & 7) == 0 || g != x || next != x + 8) && g + 8 <= hi && grouped) {
            // Eight empty dots in a row only clear their priorities.
            u64 a, b;
            std::memcpy(&a, row + (g - xoff), 8);
            std::memcpy(&b, row + (g - xoff) + 4, 8);
            if (((a | b) & used) == 0) {
                // At a block's start, whole blocks of 32 empty dots (the most of a row) follow
                // at once; asked only after eight empty dots, as a crowded row would pay for the
                // test at every block.
                const int e =
                    (g & 31) == 0 ? empty_blocks(row + (g - xoff), g, hi, used, S.prio + g) : g;
                if (e > g) {
                    x = e - 1;
                    continue;
                }
                std::memset(S.prio + g, 0, 8);
                x = next - 1;
                continue;
            }
            if (mixed && !(palette_lanes(a) | palette_lanes(b))) {
                // Eight dots each empty or of direct colour: one priority, ratio and flag, the
                // colour from the word; no branch or table per dot, so the loop vectorises.
#if defined(BGE_SPRITE_SSSE3)
                if (w32 && (g & 7) == 0) {
                    // Runs of such dots and (but for the top-bit condition) mixed ones, 16 a
                    // step.
                    const int e = mixed_run_avx2(msb_on ? nullptr : &form, direct, row + (g - xoff),
                                                 g, hi, S);
                    if (e > g) {
                        x = e - 1;
                        continue;
                    }
                }
#endif
                rgb_group8(row + (g - xoff), rgb_prio, l.sprite_ratio[0], rgb_flag, S, g);
                x = next - 1;
                continue;
            }
#if defined(BGE_SPRITE_SSSE3)
            if (mixed && !msb_on && shuffle) {
                // Palette, direct-colour and empty dots mixed: both kinds worked out for all
                // eight, each dot taking its own by its top bit.
                if (w32 && (g & 7) == 0) {
                    const int e = mixed_run_avx2(&form, direct, row + (g - xoff), g, hi, S);
                    if (e > g) {
                        x = e - 1;
                        continue;
                    }
                }
                palette_group8_s3(form, row + (g - xoff), S, g, &direct);
                x = next - 1;
                continue;
            }
#endif
            if (!((a | b) & used & special) && !msb_on) {
                // Palette dots and empty ones, the flag from the priority.
#if defined(BGE_SPRITE_SSSE3)
                if (shuffle)
                    palette_group8_s3(form, row + (g - xoff), S, g);
                else
#endif
                    palette_group8(form, row + (g - xoff), S, g);
                x = next - 1;
                continue;
            }
            if (!((a | b) & used & special)) {
                // The same with the flag from each colour's top bit.
#pragma GCC unroll 8
                for (int k = 0; k < 8; k++) {
                    const u32 v = u32(row[g - xoff + k]) & dmask;
                    const u32 c = v & cmask, idx = (O + c) & mask, pr = (v >> pshift) & pm;
                    S.prio[g + k] = v ? prio_of[pr] : 0;
                    S.ratio[g + k] = ratio_of[(v >> rshift) & rm];
                    S.flags[g + k] = u8((c == shadow ? 2 : 0) |
                                        (msb_on ? u8(g_bge_chip.cram_msb[idx] != 0) : cc_of[pr]));
                    S.rgb[g + k] = g_bge_chip.cram_rgb[idx];
                }
                x = next - 1;
                continue;
            }
        }
        u32 d = row[x - xoff];
        if (!wide) d &= 0xFF;
        if (!d) {
            S.prio[x] = 0;
            continue;
        }
        if (mixed && (d & 0x8000)) {
            S.prio[x] = rgb_prio;
            S.ratio[x] = l.sprite_ratio[0];
            S.flags[x] = rgb_flag;
            S.rgb[x] = r_bge_rgb555(d);
            continue;
        }
        u32 v = d;
        u8 fl = 0;
        if (d & shadow_bit) {
            if (window) {
                S.prio[x] = 0;
                continue;
            }
            v = d & 0x7FFF;
            if (!(v & cmask)) fl = 2;
        }
        u32 c = v & cmask;
        u32 idx = (O + c) & mask;
        u32 pr = (v >> pshift) & pm;
        S.prio[x] = prio_of[pr];
        S.ratio[x] = l.sprite_ratio[(v >> rshift) & rm];
        if (c == shadow) fl = 2;
        fl |= msb_on ? u8(g_bge_chip.cram_msb[idx] != 0) : cc_of[pr];
        S.flags[x] = fl;
        S.rgb[x] = g_bge_chip.cram_rgb[idx];
    }
}

// 1 when the sprite layer alone decides the 8 dots from g: each at priority key or above,
// without colour calculation or shadow.
inline int sprite_only_group(const bge_layer &S, int g, int key) {
#if defined(__SSE2__)
    if (key > 255) return 0;
    if (key < 0) key = 0;
    u64 p, f;
    std::memcpy(&p, S.prio + g, 8);
    std::memcpy(&f, S.flags + g, 8);
    const __m128i pv = _mm_cvtsi64_si128(s64(p));
    const __m128i ge = _mm_cmpeq_epi8(_mm_max_epu8(pv, _mm_set1_epi8(char(key))), pv);
    const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(_mm_cvtsi64_si128(s64(f)), _mm_set1_epi8(3)),
                                         _mm_setzero_si128());
    return (_mm_movemask_epi8(_mm_and_si128(ge, clear)) & 0xFF) == 0xFF;
#else
    for (int k = 0; k < 8; k++)
        if (S.prio[g + k] < key || (S.flags[g + k] & 3)) return 0;
    return 1;
#endif
}

void fbt_verify(const u16 *row, int line, int lo, int hi, int first, int end, int xoff, u16 erase) {
    for (int x = lo; x < hi; x++) {
        if (x >= first && x < end) continue;
        u16 d = row[x - xoff];
        if (d != erase) {
            v3d_log("fbt-verify: frame %u line %d: dot %d is %04x, not drawn (columns %d..%d)",
                    platform_frame_count(), line, x, d, first, end - 1);
            return;
        }
    }
}

} // namespace

void r_bge_sprite_line(const u16 *fb, int stride, int line, int n, int xoff,
                       const fb_spans *spans) {
    bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    if (n > BGE_LINE_DOTS) n = BGE_LINE_DOTS;
    if (n < 0) n = 0;
    int lo = xoff < 0 ? 0 : xoff > n ? n : xoff;
    int hi = stride + xoff < n ? stride + xoff : n;
    if (hi < lo) hi = lo;
    const u16 *row = fb + size_t(line) * size_t(stride);
    if (spans && spans->valid && spans->erase == 0 && line >= spans->win_y1 &&
        line <= spans->win_y2 && line >= 0 && line < SPE_FB_ROWS && lo < hi &&
        lo - xoff >= spans->win_x1 && hi - 1 - xoff <= spans->win_x2) {
        int first = spans->first[line] + xoff, end = spans->last[line] + xoff + 1;
        if (s_fbt_verify < 0) {
            const char *e = std::getenv("V3D_FBT_VERIFY");
            s_fbt_verify = e && std::atoi(e) != 0 ? 1 : 0;
        }
        if (s_fbt_verify) fbt_verify(row, line, lo, hi, first, end, xoff, 0);
        if (first > lo) lo = first;
        if (end < hi) hi = end;
        if (lo >= hi) {
            for (int x = 0; x < n; x++) S.prio[x] = 0;
            return;
        }
    }
    for (int x = 0; x < lo; x++) S.prio[x] = 0;
    for (int x = hi; x < n; x++) S.prio[x] = 0;
    // The next row is read next: asked for now, as the sprite drawing may have left it in
    // another core's cache.
    if (line + 1 < SPE_FB_ROWS)
        for (int x = lo; x < hi; x += 32) __builtin_prefetch(row + stride + (x - xoff));
    sprite_dots(g_rlive.sprite_type & 15, row, xoff, lo, hi);
}

void r_bge_cover_spans(int n, int key) {
    const bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    g_bge_line.nspans = 0;
    if (n > BGE_LINE_DOTS) n = BGE_LINE_DOTS;
    if (n < 8) {
        if (n > 0) g_bge_line.spans[0] = 0, g_bge_line.spans[1] = n, g_bge_line.nspans = 2;
        return;
    }
    int a = 0, c = 0, r = 0, g = 0;
    auto add = [](int s, int e) {
        g_bge_line.spans[g_bge_line.nspans++] = s;
        g_bge_line.spans[g_bge_line.nspans++] = e;
    };
    for (; g + 8 <= n; g += 8) {
        int only = sprite_only_group(S, g, key);
        if (only) {
            if (r == 0) c = g;
            r++;
        } else {
            if (r >= 2) {
                if (a < c) add(a, c);
                a = g;
            }
            r = 0;
        }
    }
    int f = g;
    if (r >= 2) {
        if (a < c) add(a, c);
        if (f < n) add(f, n);
    } else if (a < n) {
        add(a, n);
    }
}

void r_bge_sprite_out(u32 *out32, u16 *out16, int first, int end, int offsets) {
    const bge_layer &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    u32 sel = offsets ? g_bge_comp.offsel[6] : 0;
    const s16 *o = &g_bge_comp.offv[sel == 2 ? 3 : 0];
    if (!g_bge_tune.general_paths) first = r_bge_sprite_out_groups(out32, out16, first, end, sel);
    for (int x = first; x < end; x++) {
        u32 c = S.rgb[x] & 0xFFFFFF;
        if (sel == 1 || sel == 2) {
            auto cl = [](s32 v) { return u32(v < 0 ? 0 : v > 255 ? 255 : v); };
            c = (cl(s32((c >> 16) & 0xFF) + o[0]) << 16) | (cl(s32((c >> 8) & 0xFF) + o[1]) << 8) |
                cl(s32(c & 0xFF) + o[2]);
        }
        if (out16)
            out16[x] = r_bge_rgb565_of(c);
        else
            out32[x] = 0xFF000000u | c;
    }
}

int r_bge_sprite_rgb_line(const u16 *row, int n, u32 *out32, u16 *out16) {
    u32 all = 0x8000;
    int i = 0;
#if defined(__SSE2__)
    if (!g_bge_tune.general_paths) {
        // Eight dots a step: red (bits 0-4), green (5-9) and blue (10-14) moved into place.
        __m128i and_all = _mm_set1_epi16(-1);
        const __m128i five = _mm_set1_epi32(0x1F);
        for (; i + 8 <= n; i += 8) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
            and_all = _mm_and_si128(and_all, d);
            if (out16) {
                const __m128i r = _mm_slli_epi16(d, 11);
                const __m128i g = _mm_and_si128(_mm_slli_epi16(d, 1), _mm_set1_epi16(0x7C0));
                const __m128i b = _mm_and_si128(_mm_srli_epi16(d, 10), _mm_set1_epi16(0x1F));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out16 + i),
                                 _mm_or_si128(_mm_or_si128(r, g), b));
                continue;
            }
            const __m128i zero = _mm_setzero_si128();
            const __m128i w[2] = {_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)};
            for (int h = 0; h < 2; h++) {
                const __m128i r = _mm_slli_epi32(_mm_and_si128(w[h], five), 19);
                const __m128i g = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w[h], 5), five), 11);
                const __m128i b = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(w[h], 10), five), 3);
                const __m128i c = _mm_or_si128(_mm_or_si128(r, g), b);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out32 + i + 4 * h),
                                 _mm_or_si128(c, _mm_set1_epi32(s32(0xFF000000u))));
            }
        }
        // Bit 15 of every dot so far: the sign bits of the AND.
        if (i > 0 && (_mm_movemask_epi8(_mm_srai_epi16(and_all, 15)) != 0xFFFF)) all = 0;
    }
#endif
    for (; i < n; i++) {
        u32 d = row[i];
        all &= d;
        if (out16)
            out16[i] = u16(((d & 0x1F) << 11) | (((d >> 5) & 0x1F) << 6) | ((d >> 10) & 0x1F));
        else
            out32[i] = 0xFF000000u | r_bge_rgb555(d);
    }
    return all ? 1 : 0;
}
