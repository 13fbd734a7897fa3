// Lines of the sprite chip: line and polyline edges and the rows of quads. Lines below 4096
// steps are staged (texels, shading, walk) over the visible run, a shaded RGB row's texels and
// shading in one pass; longer ones and levels out of range take the reference line.
#include "video/spe_local.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
thread_local constinit spe_line_call s_line_log[SPE_CALL_LOG]{};
thread_local constinit int s_line_n{};
thread_local constinit u8 s_lgch[3][SPE_LCOL]{};

inline s64 abs64(s64 v) {
    return v < 0 ? -v : v;
}

// ---- Texel stage ------------------------------------------------------------------------------

// The texel stepping of a line of n steps: rule, index range, first row position and step.
struct texel_walk {
    u32 d;      // highest index used
    int neg;    // 1: the rule rounds as a downward one (flipped rows)
    s32 start;  // row position of index 0
    s32 step;   // row positions per index: 1, -1, 2 or -2
    int halved; // only every other texel of the row
};

texel_walk texel_walk_make(const spe_line *line, s32 width, s32 n) {
    texel_walk tw;
    s32 H = width;
    tw.halved = line->even_texels && width > n + 1;
    if (tw.halved) H = width / 2;
    tw.d = static_cast<u32>(H - 1);
    tw.neg = line->flip && H - 1 >= 1;
    if (line->flip) {
        tw.start = tw.halved ? width - 2 : width - 1;
        tw.step = tw.halved ? -2 : -1;
    } else {
        tw.start = 0;
        tw.step = tw.halved ? 2 : 1;
    }
    return tw;
}

// Step index of the texel loops: +1, -1, +2, -2.
inline int step_index(s32 step) {
    return step == 1 ? 0 : (step == -1 ? 1 : (step == 2 ? 2 : 3));
}

// One textured line for r_spe_line_texels_m: the row, its decoding and the texel stepping.
struct texel_job {
    const u8 *vr;
    u32 rowbase;   // byte offset of the row (unmasked)
    const u8 *row; // the row through one pointer, when it does not wrap (RGB)
    s32 start;
    u16 bank;
    u16 lut[16];
    spe_fix fix; // fixed-point form, when fixed
    int fixed;
    spe_rule rule; // exact form otherwise
    s32 step;
    s32 first; // dot of texel 0 (the fixed form's accumulator is already at it)
};

template <int M>
inline u32 texel_raw(const texel_job &J, s32 pos) {
    if (M <= 1) {
        const u8 b = J.vr[(J.rowbase + static_cast<u32>(pos) / 2) & SPE_VRAM_MASK];
        return (pos & 1) ? (b & 0xFu) : (b >> 4u);
    }
    if (M <= 4) return J.vr[(J.rowbase + static_cast<u32>(pos)) & SPE_VRAM_MASK];
    return be16_load(J.vr + ((J.rowbase + 2 * static_cast<u32>(pos)) & 0x7FFFEu));
}

// The stage's value of a raw texel: -2 end code, -1 transparent, else its colour.
template <int M, bool TRANS, bool END>
inline s32 texel_value(const texel_job &J, u32 raw) {
    if (END && raw == (M <= 1 ? 0xFu : (M <= 4 ? 0xFFu : 0x7FFFu))) return -2;
    if (TRANS && raw == 0) return -1;
    if (M == 0) return J.bank | static_cast<s32>(raw);
    if (M == 1) return J.lut[raw];
    if (M == 2) return J.bank | static_cast<s32>(raw & 0x3F);
    if (M == 3) return J.bank | static_cast<s32>(raw & 0x7F);
    if (M == 4) return J.bank | static_cast<s32>(raw);
    return static_cast<s32>(raw);
}

#if defined(__SSE2__) || defined(_M_X64)
// The eight RGB words of dots k = 0 .. 7 of a row read through one pointer, dot k at texel
// start + STEP * ((acc + k * inc) >> 22), in host order. CLAMP: the dots past kmax read the
// texel of dot kmax (a line's last step stays inside its row).
#if defined(__GNUC__) || defined(__clang__)
#define SPE_GATHER_INLINE inline __attribute__((always_inline))
#else
#define SPE_GATHER_INLINE inline
#endif
template <int STEP, bool CLAMP>
SPE_GATHER_INLINE __m128i rgb_gather8(const u8 *row, s32 start, u32 acc, u32 inc, u32 kmax) {
    auto at = [&](u32 k) {
        u16 w;
        const u32 kk = CLAMP && k > kmax ? kmax : k;
        std::memcpy(&w, row + 2 * (start + STEP * static_cast<s32>((acc + kk * inc) >> 22)), 2);
        return static_cast<int>(w);
    };
    __m128i v = _mm_setzero_si128();
    v = _mm_insert_epi16(v, at(0), 0);
    v = _mm_insert_epi16(v, at(1), 1);
    v = _mm_insert_epi16(v, at(2), 2);
    v = _mm_insert_epi16(v, at(3), 3);
    v = _mm_insert_epi16(v, at(4), 4);
    v = _mm_insert_epi16(v, at(5), 5);
    v = _mm_insert_epi16(v, at(6), 6);
    v = _mm_insert_epi16(v, at(7), 7);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

template <int M, bool TRANS, bool END, bool DIRECT, int STEP>
void texels_fixed(const texel_job &J, s32 N) {
    u32 acc = J.fix.acc;
    const u32 inc = J.fix.inc;
    s32 j = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if constexpr (M == 5 && DIRECT) {
        // Eight RGB texels a step: their words gathered into one register, then swapped to
        // the row's byte order and given their stage values together.
        const __m128i zero = _mm_setzero_si128(), end = _mm_set1_epi32(0x7FFF),
                      minus2 = _mm_set1_epi32(-2);
        for (; j + 8 <= N; j += 8) {
            const __m128i v = rgb_gather8<STEP, false>(J.row, J.start, acc, inc, 7);
            acc += 8 * inc;
            __m128i h[2] = {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
            for (int k = 0; k < 2; k++) {
                __m128i r = h[k];
                if (TRANS) r = _mm_or_si128(r, _mm_cmpeq_epi32(h[k], zero));
                if (END) {
                    const __m128i e = _mm_cmpeq_epi32(h[k], end);
                    r = _mm_or_si128(_mm_andnot_si128(e, r), _mm_and_si128(e, minus2));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(g_spe_walk.lcol + j + 4 * k), r);
            }
        }
    }
#endif
    for (; j < N; j++) {
        const s32 pos = J.start + STEP * static_cast<s32>(acc >> 22);
        u32 raw;
        if (DIRECT)
            raw = be16_load(J.row + 2 * pos);
        else
            raw = texel_raw<M>(J, pos);
        g_spe_walk.lcol[j] = texel_value<M, TRANS, END>(J, raw);
        acc += inc;
    }
}

template <int M, bool TRANS, bool END, bool DIRECT>
void texels_run(const texel_job &J, s32 N) {
    if (J.fixed) {
        switch (step_index(J.step)) {
        case 0: texels_fixed<M, TRANS, END, DIRECT, 1>(J, N); return;
        case 1: texels_fixed<M, TRANS, END, DIRECT, -1>(J, N); return;
        case 2: texels_fixed<M, TRANS, END, DIRECT, 2>(J, N); return;
        default: texels_fixed<M, TRANS, END, DIRECT, -2>(J, N); return;
        }
    }
    spe_stepper s;
    r_spe_stepper_at(&s, J.rule, u64(J.first));
    for (s32 j = 0; j < N; j++) {
        const s32 pos = J.start + J.step * static_cast<s32>(s.q);
        const u32 raw = DIRECT ? be16_load(J.row + 2 * pos) : texel_raw<M>(J, pos);
        g_spe_walk.lcol[j] = texel_value<M, TRANS, END>(J, raw);
        r_spe_stepper_next(&s);
    }
}

using texels_fn = void (*)(const texel_job &, s32);

// Loop index: bit 0 transparency tested, bit 1 end codes tested, bit 2 the row in one piece.
template <int M>
constexpr std::array<texels_fn, 8> texel_loops() {
    return {{texels_run<M, false, false, false>, texels_run<M, true, false, false>,
             texels_run<M, false, true, false>, texels_run<M, true, true, false>,
             texels_run<M, false, false, M == 5>, texels_run<M, true, false, M == 5>,
             texels_run<M, false, true, M == 5>, texels_run<M, true, true, M == 5>}};
}
constexpr std::array<texels_fn, 8> s_texel_loops[6] = {texel_loops<0>(), texel_loops<1>(),
                                                       texel_loops<2>(), texel_loops<3>(),
                                                       texel_loops<4>(), texel_loops<5>()};

// Level 16 at both ends of every channel leaves each colour as it is.
inline bool levels_neutral(const s32 *g0, const s32 *g1) {
    int neutral = 1;
    for (int ch = 0; ch < 3; ch++) neutral &= g0[ch] == 16 && g1[ch] == 16;
    return neutral != 0;
}

inline bool line_neutral(const spe_line *line) {
    return levels_neutral(line->g0, line->g1);
}

// ---- RGB texels shaded in the same pass -------------------------------------------------------

// A shaded RGB line read through one row pointer: each texel read, given its stage value and
// shaded by the three channels' levels, all stepped by their fixed-point forms together.
struct shaded_job {
    const u8 *row;
    s32 start;
    spe_fix tex;
    spe_fix lv[3];
    s32 from[3];
    int neg[3];
};

template <bool TRANS>
inline s32 shaded_value(u32 raw, const s32 *lv) {
    if (TRANS && raw == 0) return -1;
    return r_spe_shade(static_cast<u16>(raw), lv);
}

// Dot j of a shaded line, worked out on its own from the steppings at dot 0.
template <bool TRANS, int STEP>
inline s32 shaded_dot(const shaded_job &J, s32 j) {
    const s32 o = static_cast<s32>((J.tex.acc + static_cast<u32>(j) * J.tex.inc) >> 22);
    const u32 raw = be16_load(J.row + 2 * (J.start + STEP * o));
    s32 lv[3];
    for (int ch = 0; ch < 3; ch++) {
        const s32 q = static_cast<s32>((J.lv[ch].acc + static_cast<u32>(j) * J.lv[ch].inc) >> 22);
        lv[ch] = J.neg[ch] ? J.from[ch] - q : J.from[ch] + q;
    }
    return shaded_value<TRANS>(raw, lv);
}

#if defined(__SSE2__) || defined(_M_X64)
// The three channels' levels of eight dots a step, each lane on its own accumulator.
struct shaded_levels {
    __m128i q[3][2], step8[3], from[3], sg[3];
};

inline void shaded_levels_make(shaded_levels *L, const shaded_job &J) {
    for (int ch = 0; ch < 3; ch++) {
        const u32 a = J.lv[ch].acc, i = J.lv[ch].inc;
        L->q[ch][0] = _mm_setr_epi32(static_cast<int>(a), static_cast<int>(a + i),
                                     static_cast<int>(a + 2 * i), static_cast<int>(a + 3 * i));
        L->q[ch][1] = _mm_add_epi32(L->q[ch][0], _mm_set1_epi32(static_cast<int>(4 * i)));
        L->step8[ch] = _mm_set1_epi32(static_cast<int>(8 * i));
        L->from[ch] = _mm_set1_epi16(static_cast<short>(J.from[ch]));
        L->sg[ch] = _mm_set1_epi16(static_cast<short>(J.neg[ch] ? -1 : 0));
    }
}

inline __m128i shaded_level(shaded_levels *L, int ch) {
    const __m128i o =
        _mm_packs_epi32(_mm_srli_epi32(L->q[ch][0], 22), _mm_srli_epi32(L->q[ch][1], 22));
    L->q[ch][0] = _mm_add_epi32(L->q[ch][0], L->step8[ch]);
    L->q[ch][1] = _mm_add_epi32(L->q[ch][1], L->step8[ch]);
    return _mm_add_epi16(L->from[ch], _mm_sub_epi16(_mm_xor_si128(o, L->sg[ch]), L->sg[ch]));
}

// The stage values of eight texels x (in host order) shaded by the next eight levels, into
// dst[0 .. 7].
template <bool TRANS>
inline void shaded_put8(__m128i x, shaded_levels *L, s32 *dst) {
    const __m128i zero = _mm_setzero_si128(), c31 = _mm_set1_epi16(31), c16 = _mm_set1_epi16(16),
                  msb = _mm_set1_epi16(static_cast<short>(0x8000));
    // Channel + level, less 16 stopping at 0, capped at 31.
    const __m128i r = _mm_min_epi16(
        _mm_subs_epu16(_mm_add_epi16(_mm_and_si128(x, c31), shaded_level(L, 0)), c16), c31);
    const __m128i g = _mm_min_epi16(
        _mm_subs_epu16(_mm_add_epi16(_mm_and_si128(_mm_srli_epi16(x, 5), c31), shaded_level(L, 1)),
                       c16),
        c31);
    const __m128i b = _mm_min_epi16(
        _mm_subs_epu16(_mm_add_epi16(_mm_and_si128(_mm_srli_epi16(x, 10), c31), shaded_level(L, 2)),
                       c16),
        c31);
    const __m128i shaded = _mm_or_si128(_mm_or_si128(msb, r),
                                        _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
    // Palette colours (bit 15 clear) pass unchanged.
    const __m128i rgb = _mm_srai_epi16(x, 15);
    const __m128i out = _mm_or_si128(_mm_and_si128(rgb, shaded), _mm_andnot_si128(rgb, x));
    __m128i lo = _mm_unpacklo_epi16(out, zero), hi = _mm_unpackhi_epi16(out, zero);
    if (TRANS) {
        const __m128i t = _mm_cmpeq_epi16(x, zero);
        lo = _mm_or_si128(lo, _mm_unpacklo_epi16(t, t));
        hi = _mm_or_si128(hi, _mm_unpackhi_epi16(t, t));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4), hi);
}
#endif

template <bool TRANS, int STEP>
void texels_shaded(const shaded_job &J, s32 N) {
    s32 j = 0;
#if defined(__SSE2__) || defined(_M_X64)
    u32 acc = J.tex.acc;
    const u32 inc = J.tex.inc;
    shaded_levels L;
    shaded_levels_make(&L, J);
    // Eight dots from dot j; in the last step the dots past N - 1 read the texel of dot N - 1,
    // so that they stay inside the row (what the step writes past it is not read; N <= 4096
    // leaves the buffer room for it).
    for (; j < N; j += 8) {
        const u32 kmax = N - j > 8 ? 7u : static_cast<u32>(N - 1 - j);
        const __m128i v = rgb_gather8<STEP, true>(J.row, J.start, acc, inc, kmax);
        acc += 8 * inc;
        shaded_put8<TRANS>(v, &L, g_spe_walk.lcol + j);
    }
#else
    for (; j < N; j++) g_spe_walk.lcol[j] = shaded_dot<TRANS, STEP>(J, j);
#endif
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && defined(__SSE2__)
#define SPE_LINE_SSSE3 1
// The same for a row read one texel at a time (STEP 1 or -1) whose texel advances by at most
// two a dot: eight dots lie within sixteen texels, read at once and put in place (and in host
// order) by two shuffles. The row's bytes from 30 before it to 30 past it must be readable.
template <bool TRANS, int STEP>
__attribute__((target("ssse3"))) void texels_shaded_s3(const shaded_job &J, s32 N) {
    u32 acc = J.tex.acc;
    const u32 inc = J.tex.inc;
    shaded_levels L;
    shaded_levels_make(&L, J);
    __m128i a0 = _mm_setr_epi32(static_cast<int>(acc), static_cast<int>(acc + inc),
                                static_cast<int>(acc + 2 * inc), static_cast<int>(acc + 3 * inc));
    __m128i a1 = _mm_add_epi32(a0, _mm_set1_epi32(static_cast<int>(4 * inc)));
    const __m128i step8 = _mm_set1_epi32(static_cast<int>(8 * inc));
    const __m128i pairs = _mm_set1_epi16(0x0202), swap = _mm_set1_epi16(0x0001);
    for (s32 j = 0; j < N; j += 8) {
        __m128i o = _mm_packs_epi32(_mm_srli_epi32(a0, 22), _mm_srli_epi32(a1, 22));
        if (N - j < 8) {
            // Past dot N - 1 the texel of dot N - 1.
            const u32 last = (acc + static_cast<u32>(N - 1 - j) * inc) >> 22;
            o = _mm_min_epi16(o, _mm_set1_epi16(static_cast<short>(last)));
        }
        const s32 o0 = static_cast<s32>(acc >> 22);
        __m128i d = _mm_sub_epi16(o, _mm_set1_epi16(static_cast<short>(o0)));
        const u8 *src;
        if (STEP > 0) {
            src = J.row + 2 * (J.start + o0);
        } else {
            // Texels start - o0 - 15 .. start - o0: dot k's is word 15 - d.
            src = J.row + 2 * (J.start - o0 - 15);
            d = _mm_sub_epi16(_mm_set1_epi16(15), d);
        }
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
        // Word d's two bytes, swapped: bytes 2d + 1 and 2d of the 32 read, each shuffle
        // clearing the lanes the other gives (a control byte with its top bit set).
        const __m128i b = _mm_add_epi16(_mm_mullo_epi16(d, pairs), swap);
        const __m128i high = _mm_cmpgt_epi8(b, _mm_set1_epi8(15));
        const __m128i x = _mm_or_si128(
            _mm_shuffle_epi8(v0, _mm_or_si128(b, high)),
            _mm_shuffle_epi8(v1, _mm_or_si128(_mm_sub_epi8(b, _mm_set1_epi8(16)),
                                              _mm_andnot_si128(high, _mm_set1_epi8(-1)))));
        shaded_put8<TRANS>(x, &L, g_spe_walk.lcol + j);
        a0 = _mm_add_epi32(a0, step8);
        a1 = _mm_add_epi32(a1, step8);
        acc += 8 * inc;
    }
}

bool have_ssse3(void) {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// texels_shaded_s3 sixteen dots a step: the shuffles work within each half of the register, so
// the low half gathers dots j .. j + 7 from the sixteen texels from dot j's and the high half
// dots j + 8 .. j + 15 from those from dot j + 8's. The 32-bit lanes of the accumulators hold
// dots 0 - 3 and 8 - 11 (lo) and 4 - 7 and 12 - 15 (hi), which a pack puts in dot order.
#define SPE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Two 16-byte halves as one register: a low, b high.
SPE_AVX2_INLINE __m256i halves(__m128i a, __m128i b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Accumulator a stepped by i in the lane order above: lo, and hi = lo + 4i.
SPE_AVX2_INLINE __m256i acc16(u32 a, u32 i) {
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(a)),
                            _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(i)),
                                               _mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11)));
}

SPE_AVX2_INLINE __m256i offsets16(__m256i lo, __m256i hi) {
    return _mm256_packs_epi32(_mm256_srli_epi32(lo, 22), _mm256_srli_epi32(hi, 22));
}

// One channel's levels of sixteen dots a step.
struct level16 {
    __m256i lo, hi, step, from, sg;
};

SPE_AVX2_INLINE level16 level16_make(const spe_fix &f, s32 from, int neg) {
    level16 c;
    c.lo = acc16(f.acc, f.inc);
    c.hi = _mm256_add_epi32(c.lo, _mm256_set1_epi32(static_cast<int>(4 * f.inc)));
    c.step = _mm256_set1_epi32(static_cast<int>(16 * f.inc));
    c.sg = _mm256_set1_epi16(static_cast<short>(neg ? -1 : 0));
    c.from = _mm256_set1_epi16(static_cast<short>(from));
    return c;
}

// The channel's levels of the next sixteen dots.
SPE_AVX2_INLINE __m256i level16_next(level16 &c) {
    const __m256i o = _mm256_xor_si256(offsets16(c.lo, c.hi), c.sg);
    c.lo = _mm256_add_epi32(c.lo, c.step);
    c.hi = _mm256_add_epi32(c.hi, c.step);
    return _mm256_add_epi16(c.from, _mm256_sub_epi16(o, c.sg));
}

// Channel SHIFT of the sixteen colours x shaded by levels lv, in its place in the word.
template <int SHIFT>
SPE_AVX2_INLINE __m256i level16_shade(__m256i lv, __m256i x) {
    const __m256i v = _mm256_and_si256(_mm256_srli_epi16(x, SHIFT), _mm256_set1_epi16(31));
    const __m256i r = _mm256_min_epi16(
        _mm256_subs_epu16(_mm256_add_epi16(v, lv), _mm256_set1_epi16(16)), _mm256_set1_epi16(31));
    return _mm256_slli_epi16(r, SHIFT);
}

// GREY: the three channels share their levels, stepped once.
template <bool TRANS, int STEP, bool GREY>
__attribute__((target("avx2"))) void texels_shaded_avx2(const shaded_job &J, s32 N) {
    u32 acc = J.tex.acc;
    const u32 inc = J.tex.inc;
    level16 lr = level16_make(J.lv[0], J.from[0], J.neg[0]);
    level16 lg = lr, lb = lr;
    if (!GREY) {
        lg = level16_make(J.lv[1], J.from[1], J.neg[1]);
        lb = level16_make(J.lv[2], J.from[2], J.neg[2]);
    }
    __m256i a0 = acc16(acc, inc);
    __m256i a1 = _mm256_add_epi32(a0, _mm256_set1_epi32(static_cast<int>(4 * inc)));
    const __m256i step16 = _mm256_set1_epi32(static_cast<int>(16 * inc));
    const __m256i pairs = _mm256_set1_epi16(0x0202), swap = _mm256_set1_epi16(0x0001);
    const __m256i zero = _mm256_setzero_si256(), c15 = _mm256_set1_epi8(15),
                  ones = _mm256_set1_epi8(-1), msb = _mm256_set1_epi16(static_cast<short>(0x8000));
    // Sixteen dots from dot j; in the last step the dots past N - 1 read the texel of dot
    // N - 1 (j + 16 <= 4096 leaves the buffer room for what it writes past N). The last one or
    // two dots are worked out one by one, cheaper than a step of sixteen.
    s32 j = 0;
    for (; j + 2 < N; j += 16) {
        __m256i o = offsets16(a0, a1);
        const s32 o0 = static_cast<s32>(acc >> 22);
        s32 o8 = static_cast<s32>((acc + 8 * inc) >> 22);
        if (N - j < 16) {
            const s32 last = static_cast<s32>((acc + static_cast<u32>(N - 1 - j) * inc) >> 22);
            o = _mm256_min_epi16(o, _mm256_set1_epi16(static_cast<short>(last)));
            o8 = o8 < last ? o8 : last;
        }
        __m256i d = _mm256_sub_epi16(o, halves(_mm_set1_epi16(static_cast<short>(o0)),
                                               _mm_set1_epi16(static_cast<short>(o8))));
        const u8 *s0, *s8;
        if (STEP > 0) {
            s0 = J.row + 2 * (J.start + o0);
            s8 = J.row + 2 * (J.start + o8);
        } else {
            s0 = J.row + 2 * (J.start - o0 - 15);
            s8 = J.row + 2 * (J.start - o8 - 15);
            d = _mm256_sub_epi16(_mm256_set1_epi16(15), d);
        }
        const __m256i v0 = halves(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(s8)));
        const __m256i v1 = halves(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s0 + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(s8 + 16)));
        const __m256i b = _mm256_add_epi16(_mm256_mullo_epi16(d, pairs), swap);
        const __m256i high = _mm256_cmpgt_epi8(b, c15);
        const __m256i x = _mm256_or_si256(
            _mm256_shuffle_epi8(v0, _mm256_or_si256(b, high)),
            _mm256_shuffle_epi8(v1, _mm256_or_si256(_mm256_sub_epi8(b, _mm256_set1_epi8(16)),
                                                    _mm256_andnot_si256(high, ones))));
        // As shaded_put8: channel + level, less 16 stopping at 0, capped at 31; palette
        // colours pass unchanged.
        __m256i shaded;
        if (GREY) {
            const __m256i lv = level16_next(lr);
            shaded =
                _mm256_or_si256(_mm256_or_si256(msb, level16_shade<0>(lv, x)),
                                _mm256_or_si256(level16_shade<5>(lv, x), level16_shade<10>(lv, x)));
        } else {
            shaded = _mm256_or_si256(_mm256_or_si256(msb, level16_shade<0>(level16_next(lr), x)),
                                     _mm256_or_si256(level16_shade<5>(level16_next(lg), x),
                                                     level16_shade<10>(level16_next(lb), x)));
        }
        const __m256i rgb = _mm256_srai_epi16(x, 15);
        const __m256i out = _mm256_blendv_epi8(x, shaded, rgb);
        __m256i lo = _mm256_unpacklo_epi16(out, zero), hi = _mm256_unpackhi_epi16(out, zero);
        if (TRANS) {
            const __m256i t = _mm256_cmpeq_epi16(x, zero);
            lo = _mm256_or_si256(lo, _mm256_unpacklo_epi16(t, t));
            hi = _mm256_or_si256(hi, _mm256_unpackhi_epi16(t, t));
        }
        s32 *dst = g_spe_walk.lcol + j;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 8),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
        a0 = _mm256_add_epi32(a0, step16);
        a1 = _mm256_add_epi32(a1, step16);
        acc += 16 * inc;
    }
    for (; j < N; j++) g_spe_walk.lcol[j] = shaded_dot<TRANS, STEP>(J, j);
}

// Index: bit 0 transparency, bit 1 the row read backwards, bit 2 grey.
using shaded_fn = void (*)(const shaded_job &, s32);
constexpr shaded_fn s_shaded_avx2[8] = {
    texels_shaded_avx2<false, 1, false>,  texels_shaded_avx2<true, 1, false>,
    texels_shaded_avx2<false, -1, false>, texels_shaded_avx2<true, -1, false>,
    texels_shaded_avx2<false, 1, true>,   texels_shaded_avx2<true, 1, true>,
    texels_shaded_avx2<false, -1, true>,  texels_shaded_avx2<true, -1, true>};

bool have_avx2(void) {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// The steppings of the last shaded RGB row made and what they depend on: the next row of a
// quad mostly has the same steps, first dot, texel rule and rises of its channels.
struct shaded_steps {
    int made;
    s32 n, first;
    u32 d;
    int neg;
    s32 rise[3];
    spe_fix tex, lv[3];
};
thread_local constinit shaded_steps s_shaded_steps{};

// The texels of dots first .. first + count - 1 of a shaded RGB line of n steps with no end
// codes, of texture row row and levels g0 .. g1 (the rest from line), shaded, into
// g_spe_walk.lcol: count, or 0 when the line is not of that kind (its row not in one piece, or
// a rule beyond the fixed-point bounds) and nothing was done.
s32 line_texels_shaded(const spe_line *line, s32 row, const s32 *g0, const s32 *g1, s32 n,
                       s32 first, s32 count) {
    const spe_tex *t = line->tex;
    if (t->mode < 5 || !t->end_off) return 0;
    const u32 w = static_cast<u32>(t->width);
    const u32 rb = (static_cast<u32>(t->addr) + 2 * w * static_cast<u32>(row)) & SPE_VRAM_MASK;
    if ((rb & 1) || rb + 2 * w > SPE_VRAM_SIZE) return 0;
    const texel_walk tw = texel_walk_make(line, t->width, n);
    shaded_job J;
    if (count <= 0) return 0;
    const u32 k0 = static_cast<u32>(first);
    s32 rise[3];
    for (int ch = 0; ch < 3; ch++) {
        rise[ch] = g1[ch] - g0[ch];
        J.from[ch] = g0[ch];
        J.neg[ch] = rise[ch] < 0;
    }
    shaded_steps &S = s_shaded_steps;
    if (g_spe_tune.line_steps_kept && S.made && S.n == n && S.first == first && S.d == tw.d &&
        S.neg == tw.neg && S.rise[0] == rise[0] && S.rise[1] == rise[1] && S.rise[2] == rise[2]) {
        J.tex = S.tex;
        for (int ch = 0; ch < 3; ch++) J.lv[ch] = S.lv[ch];
    } else {
        if (!r_spe_fix_make(tw.d, tw.neg, static_cast<u32>(n), k0, &J.tex)) return 0;
        for (int ch = 0; ch < 3; ch++) {
            J.lv[ch] = spe_fix{0, 0};
            // A channel rising or falling by as much as one before it has that one's stepping.
            int same = -1;
            if (g_spe_tune.line_share)
                for (int c = 0; c < ch && same < 0; c++)
                    if (rise[c] == rise[ch]) same = c;
            if (same >= 0)
                J.lv[ch] = J.lv[same];
            else if (rise[ch] != 0 &&
                     !r_spe_fix_make(static_cast<u32>(rise[ch] < 0 ? -rise[ch] : rise[ch]),
                                     rise[ch] < 0, static_cast<u32>(n), k0, &J.lv[ch]))
                return 0;
        }
        S.made = 1;
        S.n = n;
        S.first = first;
        S.d = tw.d;
        S.neg = tw.neg;
        S.tex = J.tex;
        for (int ch = 0; ch < 3; ch++) {
            S.rise[ch] = rise[ch];
            S.lv[ch] = J.lv[ch];
        }
    }
    J.row = t->vr + rb;
    J.start = tw.start;
    const s32 N = count;
    const bool trans = !t->trans_off;
#if defined(SPE_LINE_SSSE3)
    if (g_spe_tune.line_shuffle && (tw.step == 1 || tw.step == -1) && J.tex.inc <= (2u << 22) &&
        rb >= 30 && rb + 2 * w + 30 <= SPE_VRAM_SIZE && have_ssse3()) {
        if (g_spe_tune.line_avx2 && have_avx2()) {
            bool grey = g_spe_tune.line_grey;
            for (int ch = 1; ch < 3; ch++)
                grey = grey && J.from[ch] == J.from[0] && J.neg[ch] == J.neg[0] &&
                       J.lv[ch].acc == J.lv[0].acc && J.lv[ch].inc == J.lv[0].inc;
            s_shaded_avx2[(trans ? 1 : 0) | (tw.step < 0 ? 2 : 0) | (grey ? 4 : 0)](J, N);
            return N;
        }
        if (tw.step == 1)
            (trans ? texels_shaded_s3<true, 1> : texels_shaded_s3<false, 1>)(J, N);
        else
            (trans ? texels_shaded_s3<true, -1> : texels_shaded_s3<false, -1>)(J, N);
        return N;
    }
#endif
    switch (step_index(tw.step) + (trans ? 4 : 0)) {
    case 0: texels_shaded<false, 1>(J, N); break;
    case 1: texels_shaded<false, -1>(J, N); break;
    case 2: texels_shaded<false, 2>(J, N); break;
    case 3: texels_shaded<false, -2>(J, N); break;
    case 4: texels_shaded<true, 1>(J, N); break;
    case 5: texels_shaded<true, -1>(J, N); break;
    case 6: texels_shaded<true, 2>(J, N); break;
    default: texels_shaded<true, -2>(J, N); break;
    }
    return N;
}

// ---- 4-bit texel stage ------------------------------------------------------------------------

// Fixed-point loops through one row pointer: high nibble for even positions (halved rows use
// only even ones).
template <bool HALVED, int STEP>
void texels4_direct(const u8 *row, const s32 *ctab, s32 start, spe_fix f, s32 w) {
    for (s32 j = 0; j < w; j++) {
        const s32 p = start + STEP * static_cast<s32>(f.acc >> 22);
        const u8 b = row[p >> 1];
        g_spe_walk.lcol[j] = ctab[HALVED ? (b >> 4) : ((p & 1) ? (b & 0xF) : (b >> 4))];
        f.acc += f.inc;
    }
}

// Fixed-point loops with every byte address masked: the index doubled by shift when halved.
template <bool FLIP>
void texels4_masked(const u8 *vr, u32 base, const s32 *ctab, s32 start, int shift, spe_fix f,
                    s32 w) {
    for (s32 j = 0; j < w; j++) {
        const s32 o = static_cast<s32>((f.acc >> 22) << shift);
        const u32 p = static_cast<u32>(FLIP ? start - o : start + o);
        const u8 b = vr[(base + p / 2) & SPE_VRAM_MASK];
        g_spe_walk.lcol[j] = ctab[(p & 1) ? (b & 0xF) : (b >> 4)];
        f.acc += f.inc;
    }
}

// ---- Gouraud stage ----------------------------------------------------------------------------

// Values of one channel from a at dot 0 to b at dot n, for dots t .. t + w - 1, into buf.
void gouraud_channel(u8 *buf, s32 a, s32 b, s32 n, s32 t, s32 w) {
    if (w <= 0) return;
    const int neg = b < a;
    const u32 d = static_cast<u32>(neg ? a - b : b - a);
    if (d > 0 && static_cast<u32>(w) > 12 * d + 24) {
        // Long against its few values: filled run by run, one division a run.
        const spe_rule rule = r_spe_rule_make(d, neg, u64(n));
        u64 dot = u64(t);
        const u64 stop = u64(t) + u64(w);
        while (dot < stop) {
            const u64 i = (rule.num0 + rule.step * dot) / rule.den;
            u64 end = stop;
            if (i < d) {
                const u64 nd = (rule.den * (i + 1) - rule.num0 + rule.step - 1) / rule.step;
                if (nd < end) end = nd;
            }
            const s32 v = neg ? a - static_cast<s32>(i) : a + static_cast<s32>(i);
            std::memset(buf + (dot - u64(t)), v, static_cast<size_t>(end - dot));
            dot = end;
        }
        return;
    }
    spe_fix f;
    if (r_spe_fix_make(d, neg, static_cast<u32>(n), static_cast<u32>(t), &f)) {
        const u32 inc = f.inc;
        u32 acc = f.acc;
        s32 j = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Sixteen values at a time: four lanes of accumulators, offsets packed to bytes.
        {
            const __m128i step16 = _mm_set1_epi32(static_cast<int>(16 * inc));
            __m128i q0 =
                _mm_setr_epi32(static_cast<int>(acc), static_cast<int>(acc + inc),
                               static_cast<int>(acc + 2 * inc), static_cast<int>(acc + 3 * inc));
            const __m128i four = _mm_set1_epi32(static_cast<int>(4 * inc));
            __m128i q1 = _mm_add_epi32(q0, four), q2 = _mm_add_epi32(q1, four),
                    q3 = _mm_add_epi32(q2, four);
            const __m128i base = _mm_set1_epi16(static_cast<short>(a));
            // With room in the buffer the last step runs whole too: what it writes past w is
            // not read.
            const s32 stop = w <= SPE_LCOL - 16 ? w + 15 : w;
            for (; j + 16 <= stop; j += 16) {
                const __m128i lo = _mm_packs_epi32(_mm_srli_epi32(q0, 22), _mm_srli_epi32(q1, 22));
                const __m128i hi = _mm_packs_epi32(_mm_srli_epi32(q2, 22), _mm_srli_epi32(q3, 22));
                const __m128i vlo = neg ? _mm_sub_epi16(base, lo) : _mm_add_epi16(base, lo);
                const __m128i vhi = neg ? _mm_sub_epi16(base, hi) : _mm_add_epi16(base, hi);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + j), _mm_packus_epi16(vlo, vhi));
                q0 = _mm_add_epi32(q0, step16);
                q1 = _mm_add_epi32(q1, step16);
                q2 = _mm_add_epi32(q2, step16);
                q3 = _mm_add_epi32(q3, step16);
            }
            if (j >= w) return;
            acc += static_cast<u32>(j) * inc;
        }
#endif
        // Four independent accumulators keep the adds off one chain.
        for (; j + 4 <= w; j += 4) {
            const u32 o0 = acc >> 22, o1 = (acc + inc) >> 22, o2 = (acc + 2 * inc) >> 22,
                      o3 = (acc + 3 * inc) >> 22;
            buf[j] = static_cast<u8>(neg ? a - s32(o0) : a + s32(o0));
            buf[j + 1] = static_cast<u8>(neg ? a - s32(o1) : a + s32(o1));
            buf[j + 2] = static_cast<u8>(neg ? a - s32(o2) : a + s32(o2));
            buf[j + 3] = static_cast<u8>(neg ? a - s32(o3) : a + s32(o3));
            acc += 4 * inc;
        }
        for (; j < w; j++) {
            const u32 o = acc >> 22;
            buf[j] = static_cast<u8>(neg ? a - s32(o) : a + s32(o));
            acc += inc;
        }
        return;
    }
    spe_stepper s;
    r_spe_stepper_at(&s, r_spe_rule_make(d, neg, u64(n)), u64(t));
    for (s32 j = 0; j < w; j++) {
        buf[j] = static_cast<u8>(neg ? a - s32(s.q) : a + s32(s.q));
        r_spe_stepper_next(&s);
    }
}

// ---- Walk stage -------------------------------------------------------------------------------

// One line's walk: its stepping at the first dot and what it writes.
struct walk_job {
    const spe_draw *ctx;
    s32 x, y, e;
    int pending;
    s32 n, m, sx, sy, ox, oy;
    const s32 *colours;
    s32 color;
    s32 count;
};

// Loop families: general (any write rule, full dot test), plain inside the clip (pointer
// stepping), plain clipped (one unsigned comparison per axis).
enum { FAM_GENERAL = 0, FAM_INSIDE = 1, FAM_CLIPPED = 2 };

template <int FAM, bool YMAJ, bool AA, bool MESH, bool LIST>
void walk_loop(const walk_job &J) {
    const spe_draw *ctx = J.ctx;
    const s32 n = J.n, m = J.m, count = J.count;
    s32 e = J.e;
    int pending = J.pending;
    if (FAM == FAM_INSIDE) {
        constexpr ptrdiff_t P = SPE_FB_PITCH;
        u16 *d = ctx->fb + static_cast<ptrdiff_t>(J.y) * P + J.x;
        const ptrdiff_t smaj = YMAJ ? J.sy * P : J.sx, smin = YMAJ ? J.sx : J.sy * P;
        const ptrdiff_t ao = J.oy * P + J.ox;
        u32 par = static_cast<u32>(J.x ^ J.y) & 1;
        for (s32 k = 0;; k++) {
            const s32 c = LIST ? J.colours[k] : J.color;
            if (MESH && AA) {
                // One dot or none a step: the main dot on the even dots, else the extra one.
                u16 spare;
                u16 *const to = !par ? d : (pending ? d + ao : &spare);
                if (!LIST || c >= 0) *to = static_cast<u16>(c);
            } else if (!LIST || c >= 0) {
                if (AA && pending && (!MESH || par)) d[ao] = static_cast<u16>(c);
                if (!MESH || !par) *d = static_cast<u16>(c);
            }
            if (k == count - 1) break;
            d += smaj;
            if (MESH) par ^= 1;
            e -= m;
            if (e < 0) {
                e += n;
                d += smin;
                if (MESH) par ^= 1;
                if (AA) pending = 1;
            } else if (AA) {
                pending = 0;
            }
        }
        return;
    }
    const s32 cx1 = ctx->clip_x1, cy1 = ctx->clip_y1;
    const u32 cw = static_cast<u32>(ctx->clip_x2) - static_cast<u32>(cx1);
    const u32 ch = static_cast<u32>(ctx->clip_y2) - static_cast<u32>(cy1);
    s32 x = J.x, y = J.y;
    const s32 sx = J.sx, sy = J.sy, ox = J.ox, oy = J.oy;
    for (s32 k = 0;; k++) {
        const s32 c = LIST ? J.colours[k] : J.color;
        if (!LIST || c >= 0) {
            if (FAM == FAM_GENERAL) {
                if (AA && pending && r_spe_dot_visible(ctx, x + ox, y + oy))
                    r_spe_put(ctx, ctx->fb + (y + oy) * SPE_FB_PITCH + (x + ox),
                              static_cast<u16>(c));
                if (r_spe_dot_visible(ctx, x, y))
                    r_spe_put(ctx, ctx->fb + y * SPE_FB_PITCH + x, static_cast<u16>(c));
            } else {
                if (AA && pending) {
                    const s32 px = x + ox, py = y + oy;
                    if (static_cast<u32>(px) - static_cast<u32>(cx1) <= cw &&
                        static_cast<u32>(py) - static_cast<u32>(cy1) <= ch &&
                        (!MESH || !((px ^ py) & 1)))
                        ctx->fb[py * SPE_FB_PITCH + px] = static_cast<u16>(c);
                }
                if (static_cast<u32>(x) - static_cast<u32>(cx1) <= cw &&
                    static_cast<u32>(y) - static_cast<u32>(cy1) <= ch && (!MESH || !((x ^ y) & 1)))
                    ctx->fb[y * SPE_FB_PITCH + x] = static_cast<u16>(c);
            }
        }
        if (k == count - 1) break;
        if (YMAJ)
            y += sy;
        else
            x += sx;
        e -= m;
        if (e < 0) {
            e += n;
            if (YMAJ)
                x += sx;
            else
                y += sy;
            if (AA) pending = 1;
        } else if (AA) {
            pending = 0;
        }
    }
}

// A horizontal line inside the clip under the plain rules, no mesh: the colours are copied
// along the row, eight at a time where it runs rightwards.
void walk_row(const walk_job &J) {
    u16 *d = J.ctx->fb + static_cast<ptrdiff_t>(J.y) * SPE_FB_PITCH + J.x;
    const s32 count = J.count;
    if (!J.colours) {
        if (J.sx < 0) d -= count - 1;
        s32 k = 0;
#if defined(__SSE2__) || defined(_M_X64)
        if (g_spe_tune.row_fill) {
            // Eight dots a store.
            const __m128i v = _mm_set1_epi16(static_cast<short>(J.color));
            for (; k + 8 <= count; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), v);
        }
#endif
        for (; k < count; k++) d[k] = static_cast<u16>(J.color);
        return;
    }
    const s32 *col = J.colours;
    s32 k = 0;
    if (J.sx > 0) {
#if defined(__SSE2__) || defined(_M_X64)
        for (; k + 8 <= count; k += 8) {
            const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(col + k));
            const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(col + k + 4));
            const __m128i skip = _mm_packs_epi32(_mm_srai_epi32(c0, 31), _mm_srai_epi32(c1, 31));
            const __m128i v = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(c0, 16), 16),
                                              _mm_srai_epi32(_mm_slli_epi32(c1, 16), 16));
            __m128i *dst = reinterpret_cast<__m128i *>(d + k);
            _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(skip, _mm_loadu_si128(dst)),
                                               _mm_andnot_si128(skip, v)));
        }
#endif
        for (; k < count; k++)
            if (col[k] >= 0) d[k] = static_cast<u16>(col[k]);
        return;
    }
    for (; k < count; k++)
        if (col[k] >= 0) d[-k] = static_cast<u16>(col[k]);
}

using walk_fn = void (*)(const walk_job &);

// Loop index: bit 0 y-major, bit 1 anti-aliasing, bit 2 mesh, bit 3 colour list.
template <int FAM, size_t... I>
constexpr std::array<walk_fn, 16> walk_loops_of(std::index_sequence<I...>) {
    return {{walk_loop<FAM, (I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0>...}};
}
template <int FAM>
constexpr std::array<walk_fn, 16> walk_loops() {
    return walk_loops_of<FAM>(std::make_index_sequence<16>());
}
constexpr std::array<walk_fn, 16> s_walk_loops[3] = {
    walk_loops<FAM_GENERAL>(), walk_loops<FAM_INSIDE>(), walk_loops<FAM_CLIPPED>()};

} // namespace

void r_spe_line_texels4(s32 addr, s32 width, const s32 *ctab, s32 row, s32 n, const spe_line *line,
                        s32 t, s32 w) {
    if (w <= 0) return;
    const u8 *vr = line->tex->vr;
    const texel_walk tw = texel_walk_make(line, width, n);
    const u32 base = static_cast<u32>(addr) + static_cast<u32>(width) * static_cast<u32>(row) / 2;
    spe_fix f;
    if (r_spe_fix_make(tw.d, tw.neg, static_cast<u32>(n), static_cast<u32>(t), &f)) {
        const u32 rb = base & SPE_VRAM_MASK;
        if (rb + static_cast<u32>(width) / 2 <= SPE_VRAM_SIZE) {
            const u8 *rp = vr + rb;
            switch (step_index(tw.step)) {
            case 0: texels4_direct<false, 1>(rp, ctab, tw.start, f, w); return;
            case 1: texels4_direct<false, -1>(rp, ctab, tw.start, f, w); return;
            case 2: texels4_direct<true, 2>(rp, ctab, tw.start, f, w); return;
            default: texels4_direct<true, -2>(rp, ctab, tw.start, f, w); return;
            }
        }
        if (tw.step < 0)
            texels4_masked<true>(vr, base, ctab, tw.start, tw.halved, f, w);
        else
            texels4_masked<false>(vr, base, ctab, tw.start, tw.halved, f, w);
        return;
    }
    spe_stepper s;
    r_spe_stepper_at(&s, r_spe_rule_make(tw.d, tw.neg, u64(n)), u64(t));
    for (s32 j = 0; j < w; j++) {
        const u32 p = static_cast<u32>(tw.start + tw.step * static_cast<s32>(s.q));
        const u8 b = vr[(base + p / 2) & SPE_VRAM_MASK];
        g_spe_walk.lcol[j] = ctab[(p & 1) ? (b & 0xF) : (b >> 4)];
        r_spe_stepper_next(&s);
    }
}

s32 r_spe_line_texels_m(const spe_line *line, s32 n, s32 first, s32 last) {
    const spe_tex *t = line->tex;
    const s32 stop = t->end_off ? n + 1 : r_spe_line_end_codes(line, n);
    const s32 N = (stop < last + 1 ? stop : last + 1) - first;
    if (N <= 0) return N;
    const texel_walk tw = texel_walk_make(line, t->width, n);
    texel_job J;
    J.vr = t->vr;
    const s32 mode = t->mode > 5 ? 5 : t->mode;
    const u32 w = static_cast<u32>(t->width), row = static_cast<u32>(line->row);
    const u32 addr = static_cast<u32>(t->addr);
    J.rowbase = mode <= 1 ? addr + w * row / 2 : (mode <= 4 ? addr + w * row : addr + 2 * w * row);
    J.start = tw.start;
    J.step = tw.step;
    static const u16 bank_mask[6] = {0xFFF0, 0, 0xFFC0, 0xFF80, 0xFF00, 0};
    J.bank = static_cast<u16>(t->colr & bank_mask[mode]);
    if (mode == 1) {
        for (u32 k = 0; k < 16; k++) {
            const u32 at = static_cast<u32>(t->lut) + 2 * k;
            J.lut[k] = static_cast<u16>((t->vr[at & SPE_VRAM_MASK] << 8) |
                                        t->vr[(at + 1) & SPE_VRAM_MASK]);
        }
    }
    J.first = first;
    J.fixed = r_spe_fix_make(tw.d, tw.neg, static_cast<u32>(n), static_cast<u32>(first), &J.fix);
    if (!J.fixed) J.rule = r_spe_rule_make(tw.d, tw.neg, u64(n));
    // An RGB row in one piece (and at an even offset) is read through one pointer.
    const u32 rb = J.rowbase & SPE_VRAM_MASK;
    const int direct = mode == 5 && !(rb & 1) && rb + 2 * w <= SPE_VRAM_SIZE;
    J.row = t->vr + rb;
    const int idx = (t->trans_off ? 0 : 1) | (t->end_off ? 0 : 2) | (direct ? 4 : 0);
    s_texel_loops[mode][idx](J, N);
    return N;
}

void r_spe_line_gouraud(const spe_line *line, s32 n, s32 t, s32 w) {
    if (w <= 0 || line_neutral(line)) return;
    for (int ch = 0; ch < 3; ch++) {
        const s32 a = line->g0[ch], b = line->g1[ch];
        if (a == b) {
            std::memset(s_lgch[ch], a, static_cast<size_t>(w));
            continue;
        }
        if (ch > 0 && a == line->g0[ch - 1] && b == line->g1[ch - 1]) {
            std::memcpy(s_lgch[ch], s_lgch[ch - 1], static_cast<size_t>(w));
            continue;
        }
        gouraud_channel(s_lgch[ch], a, b, n, t, w);
    }
    s32 j = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Eight entries at a time in 16-bit lanes: channel + level, less 16 stopping at 0, capped
    // at 31; only entries 0x8000 .. 0xFFFF (RGB, not a marker) change.
    const __m128i zero = _mm_setzero_si128(), c31 = _mm_set1_epi16(31), c16 = _mm_set1_epi16(16);
    const __m128i hi = _mm_set1_epi32(static_cast<int>(0xFFFF8000u)),
                  msb32 = _mm_set1_epi32(0x8000);
    // With room in the buffers the last step runs whole too: the entries past w it changes
    // are not read.
    const s32 stop = w <= SPE_LCOL - 8 ? w + 7 : w;
    for (; j + 8 <= stop; j += 8) {
        const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_spe_walk.lcol + j));
        const __m128i e1 =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_spe_walk.lcol + j + 4));
        const __m128i m0 = _mm_cmpeq_epi32(_mm_and_si128(e0, hi), msb32);
        const __m128i m1 = _mm_cmpeq_epi32(_mm_and_si128(e1, hi), msb32);
        const __m128i x = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(e0, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(e1, 16), 16));
        __m128i out = _mm_set1_epi16(static_cast<short>(0x8000));
        for (int ch = 0; ch < 3; ch++) {
            const __m128i g = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s_lgch[ch] + j)), zero);
            const __m128i v = _mm_and_si128(_mm_srli_epi16(x, 5 * ch), c31);
            const __m128i r = _mm_min_epi16(_mm_subs_epu16(_mm_add_epi16(v, g), c16), c31);
            out = _mm_or_si128(out, _mm_slli_epi16(r, 5 * ch));
        }
        const __m128i o0 = _mm_unpacklo_epi16(out, zero), o1 = _mm_unpackhi_epi16(out, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g_spe_walk.lcol + j),
                         _mm_or_si128(_mm_and_si128(m0, o0), _mm_andnot_si128(m0, e0)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g_spe_walk.lcol + j + 4),
                         _mm_or_si128(_mm_and_si128(m1, o1), _mm_andnot_si128(m1, e1)));
    }
#endif
    for (; j < w; j++) {
        const s32 e = g_spe_walk.lcol[j];
        if (e < 0 || !(e & 0x8000)) continue;
        const s32 lv[3] = {s_lgch[0][j], s_lgch[1][j], s_lgch[2][j]};
        g_spe_walk.lcol[j] = r_spe_shade(static_cast<u16>(e), lv);
    }
}

namespace {

// The walk of a line from its first dot.
inline void walk_job_first(walk_job *J, const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1,
                           const s32 *colours, u16 color, s32 count, int antialias, int *ymaj) {
    const s32 run = x1 - x0, rise = y1 - y0;
    J->ctx = ctx;
    J->sx = run < 0 ? -1 : 1;
    J->sy = rise < 0 ? -1 : 1;
    const s32 ax = run < 0 ? -run : run, ay = rise < 0 ? -rise : rise;
    *ymaj = ax <= ay;
    J->n = *ymaj ? ay : ax;
    J->m = *ymaj ? ax : ay;
    J->x = x0;
    J->y = y0;
    const int maj_neg = *ymaj ? rise < 0 : run < 0;
    J->e = (J->n >> 1) - ((!antialias && maj_neg && (J->n & 1) == 0) ? 1 : 0);
    J->pending = 0;
    J->ox = J->sx != J->sy ? -J->sx : 0;
    J->oy = J->sx != J->sy ? 0 : -J->sy;
    J->colours = colours;
    J->color = color;
    J->count = count;
}

// 1 when both ends of the line, and so all of it, lie inside the clip rectangle.
inline bool line_inside_clip(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1) {
    return (x0 < x1 ? x0 : x1) >= ctx->clip_x1 && (x0 > x1 ? x0 : x1) <= ctx->clip_x2 &&
           (y0 < y1 ? y0 : y1) >= ctx->clip_y1 && (y0 > y1 ? y0 : y1) <= ctx->clip_y2;
}

// The walk J in its loop family: a plain horizontal row inside the clip with no mesh copied
// along the row, every other line by its loop.
inline void walk_run(const walk_job &J, int fam, int ymaj, int antialias) {
    const spe_draw *ctx = J.ctx;
    if (fam == FAM_INSIDE && !ymaj && J.m == 0 && !ctx->mesh) {
        walk_row(J);
        return;
    }
    const int idx =
        (ymaj ? 1 : 0) | (antialias && J.m ? 2 : 0) | (ctx->mesh ? 4 : 0) | (J.colours ? 8 : 0);
    s_walk_loops[fam][idx](J);
}

// r_spe_line_walk_m; inside_run 1: every dot walked and its extra dot lie inside the clip.
void walk_m(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const s32 *colours, u16 color,
            s32 t, s32 count, int antialias, int inside_run) {
    if (ctx->clip_x2 < ctx->clip_x1 || ctx->clip_y2 < ctx->clip_y1 || count <= 0) return;
    walk_job J;
    int ymaj;
    walk_job_first(&J, ctx, x0, y0, x1, y1, colours, color, count, antialias, &ymaj);
    if (t != 0) {
        line_state st;
        r_spe_line_state_at(x0, y0, x1, y1, antialias, t, &st);
        J.x = st.x;
        J.y = st.y;
        J.e = st.error;
        J.pending = st.aa_pending;
    }
    int fam = FAM_GENERAL;
    if (!ctx->color_calc && !ctx->msb_on && !ctx->clip_outside && !ctx->fb8)
        fam = inside_run || line_inside_clip(ctx, x0, y0, x1, y1) ? FAM_INSIDE : FAM_CLIPPED;
    walk_run(J, fam, ymaj, antialias);
}

// The walk of dots first .. first + count - 1 of a line whose main dots first .. inside_last
// lie inside the clip: the extra dots of all but the first of those do too (an extra dot takes
// each coordinate from its dot or the one before), so under the plain rules they are walked
// without the clip tests.
void walk_cut(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const s32 *colours, u16 color,
              s32 first, s32 count, int antialias, s32 inside_last) {
    const s32 end = first + count - 1;
    const s32 body = (inside_last < end ? inside_last : end) - first;
    if (body < 16 || ctx->color_calc || ctx->msb_on || ctx->clip_outside || ctx->fb8) {
        walk_m(ctx, x0, y0, x1, y1, colours, color, first, count, antialias, 0);
        return;
    }
    walk_m(ctx, x0, y0, x1, y1, colours, color, first, 1, antialias, 0);
    walk_m(ctx, x0, y0, x1, y1, colours ? colours + 1 : nullptr, color, first + 1, body, antialias,
           1);
    if (end > first + body)
        walk_m(ctx, x0, y0, x1, y1, colours ? colours + 1 + body : nullptr, color, first + body + 1,
               end - first - body, antialias, 0);
}

} // namespace

void r_spe_line_walk_m(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const s32 *colours,
                       u16 color, s32 t, s32 count, int antialias) {
    walk_m(ctx, x0, y0, x1, y1, colours, color, t, count, antialias, 0);
}

void r_spe_line_body_draw(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1,
                          const spe_line *line) {
    const spe_tex *t = line->tex;
    if (t && !t->end_off && line->preclip && y0 == y1 && (x0 < ctx->span_x1 || x0 > ctx->span_x2)) {
        spe_line rev = *line;
        rev.preclip = 0;
        rev.flip = line->flip ? 0 : 1;
        for (int ch = 0; ch < 3; ch++) {
            rev.g0[ch] = line->g1[ch];
            rev.g1[ch] = line->g0[ch];
        }
        r_spe_line_body_draw(ctx, x1, y1, x0, y0, &rev);
        return;
    }
    const s64 dx = abs64(s64(x1) - x0), dy = abs64(s64(y1) - y0);
    const s64 n64 = dx > dy ? dx : dy;
    bool ref = n64 >= 4096;
    if (line->gouraud)
        for (int ch = 0; ch < 3; ch++)
            if (line->g0[ch] < 0 || line->g0[ch] > 31 || line->g1[ch] < 0 || line->g1[ch] > 31)
                ref = true; // the staged shading keeps levels 0 to 31 in bytes
    if (ref) {
        r_spe_draw_line_ref(ctx, x0, y0, x1, y1, line);
        return;
    }
    if (g_spe_chip.rcp[1] == 0) r_spe_rcp_init();
    const s32 n = static_cast<s32>(n64);
    const int aa = line->antialias ? 1 : 0;
    s32 first = 0, count = n + 1, inside_last = -1;
    const bool inside = line_inside_clip(ctx, x0, y0, x1, y1);
    // Only the dots that can touch the clip are staged and walked (in a band's walk, the part
    // of the line inside the band's rows): every stage starts at dot first with the state it
    // has there.
    if (n >= 16 && !inside) {
        s64 f, l, il;
        if (!r_spe_line_window_tight(ctx, x0, y0, x1, y1, aa, &f, &l, &il)) return;
        inside_last = static_cast<s32>(il);
        first = static_cast<s32>(f);
        count = static_cast<s32>(l - f + 1);
    }
    if (!t) {
        if (!line->gouraud) {
            walk_cut(ctx, x0, y0, x1, y1, nullptr, line->color, first, count, aa, inside_last);
            return;
        }
        for (s32 j = 0; j < count; j++) g_spe_walk.lcol[j] = line->color;
    } else if (!line->ctab) {
        if (line->gouraud && !line_neutral(line)) {
            const s32 shaded =
                line_texels_shaded(line, line->row, line->g0, line->g1, n, first, count);
            if (shaded) {
                walk_cut(ctx, x0, y0, x1, y1, g_spe_walk.lcol, line->color, first, shaded, aa,
                         inside_last);
                return;
            }
        }
        count = r_spe_line_texels_m(line, n, first, first + count - 1);
    } else {
        // The dots before the row's second end code, of those in the window.
        if (line->ctab[15] == -2) {
            const s32 stop = r_spe_line_end_codes(line, n);
            if (first + count > stop) count = stop - first;
        }
        r_spe_line_texels4(t->addr, t->width, line->ctab, line->row, n, line, first, count);
    }
    if (line->gouraud) r_spe_line_gouraud(line, n, first, count);
    walk_cut(ctx, x0, y0, x1, y1, g_spe_walk.lcol, line->color, first, count, aa, inside_last);
}

void r_spe_quad_lines_draw(const spe_draw *ctx, spe_line *line, const spe_quad_lines *q) {
    const spe_tex *t = line->tex;
    // Under the plain rules and a clip with dots, a line of a plain colour quad or of a shaded
    // quad of an RGB texture with no end codes needs no more checked before its colours and
    // walk than whether it lies inside the clip, its length and its levels.
    const bool plain = !ctx->color_calc && !ctx->msb_on && !ctx->clip_outside && !ctx->fb8 &&
                       ctx->clip_x1 <= ctx->clip_x2 && ctx->clip_y1 <= ctx->clip_y2;
    const bool rgb = plain && t && !line->ctab && t->mode >= 5 && t->end_off && line->gouraud;
    const bool flat = plain && !t && !line->gouraud;
    if (rgb && g_spe_chip.rcp[1] == 0) r_spe_rcp_init();
    const int aa = line->antialias ? 1 : 0;
    for (s64 k = q->k0; k <= q->k1; k++) {
        if (!q->draw[k]) continue;
        const s32 x0 = q->x0[k], y0 = q->y0[k], x1 = q->x1[k], y1 = q->y1[k];
        s32 g0[3] = {}, g1[3] = {};
        if (line->gouraud)
            for (int ch = 0; ch < 3; ch++) {
                g0[ch] = q->g[ch][k];
                g1[ch] = q->g[3 + ch][k];
            }
        const s32 row = t ? q->row[k] : 0;
        if (rgb || flat) {
            const s32 dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
            const s32 n = dx > dy ? dx : dy;
            const bool inside = line_inside_clip(ctx, x0, y0, x1, y1);
            s32 count = 0;
            if (inside && n < 4096 && flat) {
                count = n + 1;
            } else if (inside && n < 4096) {
                // Levels 0 to 31, not all 16 (that line keeps its colours).
                const s32 any = g0[0] | g0[1] | g0[2] | g1[0] | g1[1] | g1[2];
                if ((any & ~31) == 0 && !levels_neutral(g0, g1))
                    count = line_texels_shaded(line, row, g0, g1, n, 0, n + 1);
            }
            if (count) {
                const s32 *colours = flat ? nullptr : g_spe_walk.lcol;
                walk_job J;
                int ymaj;
                walk_job_first(&J, ctx, x0, y0, x1, y1, colours, line->color, count, aa, &ymaj);
                walk_run(J, FAM_INSIDE, ymaj, aa);
                continue;
            }
        }
        line->row = row;
        for (int ch = 0; ch < 3; ch++) {
            line->g0[ch] = g0[ch];
            line->g1[ch] = g1[ch];
        }
        r_spe_line_body_draw(ctx, x0, y0, x1, y1, line);
    }
}

void r_spe_draw_line_body(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1,
                          const spe_line *line) {
    if (s_line_n < SPE_CALL_LOG) {
        spe_line_call &l = s_line_log[s_line_n];
        std::memset(&l, 0, sizeof l);
        l.ctx = *ctx;
        l.x0 = x0;
        l.y0 = y0;
        l.x1 = x1;
        l.y1 = y1;
        l.line = *line;
        if (line->tex) {
            l.textured = 1;
            l.tex = *line->tex;
        }
        l.line.tex = nullptr; // the record it points at lives only for the call
    }
    if (s_line_n < 0x7FFFFFFF) s_line_n++;
    if (g_spe_tune.raster_log_only) return;
    r_spe_line_body_draw(ctx, x0, y0, x1, y1, line);
}

int r_spe_line_calls(const spe_line_call **log) {
    if (log) *log = s_line_log;
    return s_line_n;
}

void r_spe_line_log_clear(void) {
    s_line_n = 0;
}
