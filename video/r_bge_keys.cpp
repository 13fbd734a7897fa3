// Layer order keys: per dot the key of the layer shown on top and of the layer beneath it.
#include "video/bge_local.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define BGE_KEYS_AVX2 1
#endif

int r_bge_have_avx2(void) {
#if defined(BGE_KEYS_AVX2)
    static const int yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return yes;
#else
    return 0;
#endif
}

#if defined(BGE_KEYS_AVX2)

namespace {

// Byte lanes 0-31.
__attribute__((target("avx2"))) inline __m256i lanes32(void) {
    return _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

// The keys of 32 priorities at x merged into the line's, the lanes of live (all bits or none)
// only: a key of 0 leaves both keys as they are.
__attribute__((target("avx2"))) inline void merge32(const u8 *p, u8 *top, u8 *sec, int x,
                                                    __m256i cv, __m256i live) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i q =
        _mm256_and_si256(_mm256_loadu_si256((const __m256i *)(p + x)), _mm256_set1_epi8(7));
    __m256i k = _mm256_or_si256(_mm256_slli_epi16(q, 3), cv);
    k = _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(q, zero), k), live);
    const __m256i t = _mm256_loadu_si256((const __m256i *)(top + x));
    const __m256i s = _mm256_loadu_si256((const __m256i *)(sec + x));
    _mm256_storeu_si256((__m256i *)(top + x), _mm256_max_epu8(t, k));
    _mm256_storeu_si256((__m256i *)(sec + x), _mm256_max_epu8(s, _mm256_min_epu8(t, k)));
}

// r_bge_merge_keys over [first, end) with 32 <= end: 32 dots a step, the last step ending at
// end with the dots merged already (or before first) left out.
__attribute__((target("avx2"))) void merge_keys_avx2(const u8 *p, u8 c, int first, int end) {
    u8 *top = g_bge_line.key_top, *sec = g_bge_line.key_sec;
    const __m256i cv = _mm256_set1_epi8(char(c)), all = _mm256_set1_epi8(-1);
    int x = first;
    for (; x + 32 <= end; x += 32) merge32(p, top, sec, x, cv, all);
    if (x < end) {
        const int at = end - 32;
        merge32(p, top, sec, at, cv,
                _mm256_cmpgt_epi8(lanes32(), _mm256_set1_epi8(char(x - at - 1))));
    }
}

// The bits of the 32 dots at x whose second key (or plain key) is above k.
__attribute__((target("avx2"))) inline u32 above32(const u8 *sec, const u8 *plain, int x,
                                                   __m256i k) {
    __m256i s = _mm256_loadu_si256((const __m256i *)(sec + x));
    if (plain) s = _mm256_max_epu8(s, _mm256_loadu_si256((const __m256i *)(plain + x)));
    return u32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(s, k)));
}

// r_bge_keys_above with 32 <= n <= BGE_LINE_DOTS and 0 <= key <= 127: every word of bits
// stored once.
__attribute__((target("avx2,popcnt"))) int keys_above_avx2(int key, int n, u64 *bits, int *runs,
                                                           const u8 *plain, const u64 *also) {
    const __m256i k = _mm256_set1_epi8(char(key));
    const u8 *sec = g_bge_line.key_sec;
    int x = 0, words = 0;
    for (; x + 64 <= n; x += 64)
        bits[words++] = u64(above32(sec, plain, x, k)) | u64(above32(sec, plain, x + 32, k)) << 32;
    if (x < n) {
        const int at = x;
        u64 b = 0;
        if (x + 32 <= n) {
            b = above32(sec, plain, x, k);
            x += 32;
        }
        // The last dots by the 32 ending at n.
        if (x < n) b |= u64(above32(sec, plain, n - 32, k) >> (x - (n - 32))) << (x - at);
        bits[words++] = b;
    }
    for (; words < BGE_LINE_DOTS / 64; words++) bits[words] = 0;
    int count = 0, starts = 0;
    u64 carry = 0; // the last bit of the previous word
    for (int w = 0; w < BGE_LINE_DOTS / 64; w++) {
        if (also) bits[w] |= also[w];
        const u64 b = bits[w];
        count += __builtin_popcountll(b);
        starts += __builtin_popcountll(b & ~((b << 1) | carry));
        carry = b >> 63;
    }
    *runs = starts;
    return count;
}

// r_bge_sprite_plain_keys with 32 <= n <= BGE_LINE_DOTS: the last step ends at n (a dot's key
// depends on its own bytes alone, so dots made twice come out the same).
__attribute__((target("avx2"))) int sprite_plain_keys_avx2(const bge_layer *sprite, int n,
                                                           u8 *out) {
    const __m256i zero = _mm256_setzero_si256(), seven = _mm256_set1_epi8(7),
                  three = _mm256_set1_epi8(3);
    __m256i most = zero;
    for (int x = 0;; x += 32) {
        if (x + 32 > n) x = n - 32;
        // priority << 3 cannot carry into the next byte since it is 0-7.
        const __m256i q =
            _mm256_and_si256(_mm256_loadu_si256((const __m256i *)(sprite->prio + x)), seven);
        const __m256i f =
            _mm256_and_si256(_mm256_loadu_si256((const __m256i *)(sprite->flags + x)), three);
        const __m256i shown =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(q, zero), _mm256_cmpeq_epi8(f, zero));
        const __m256i k = _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi16(q, 3), seven), shown);
        _mm256_storeu_si256((__m256i *)(out + x), k);
        most = _mm256_max_epu8(most, k);
        if (x + 32 >= n) break;
    }
    __m128i m = _mm_max_epu8(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
    m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
    return _mm_cvtsi128_si32(m) & 0xFF;
}

} // namespace

#endif

// 1 when the 32-byte forms are to be taken.
static inline int wide_keys(void) {
    return g_bge_tune.wide_simd && !g_bge_tune.baseline_simd && r_bge_have_avx2();
}

void r_bge_merge_keys(const u8 *prio, int code, int first, int end) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    const u8 c = u8(code & 7);
#if defined(BGE_KEYS_AVX2)
    if (end >= 32 && first < end && wide_keys()) {
        merge_keys_avx2(prio, c, first, end);
        return;
    }
#endif
    // Branch-free byte arithmetic over restrict pointers so that the compiler vectorises it;
    // priorities are 0-7, so the key fits a byte.
    const u8 *__restrict p = prio;
    u8 *__restrict top = g_bge_line.key_top;
    u8 *__restrict sec = g_bge_line.key_sec;
    int x = first;
#if defined(__SSE2__)
    // 16 dots a step: priority << 3 cannot carry into the next byte since priorities are 0-7.
    const __m128i seven = _mm_set1_epi8(7), cv = _mm_set1_epi8(char(c)), zero = _mm_setzero_si128();
    for (; x + 16 <= end; x += 16) {
        __m128i q = _mm_and_si128(_mm_loadu_si128((const __m128i *)(p + x)), seven);
        __m128i k = _mm_or_si128(_mm_slli_epi16(q, 3), cv);
        k = _mm_andnot_si128(_mm_cmpeq_epi8(q, zero), k);
        __m128i t = _mm_loadu_si128((const __m128i *)(top + x));
        __m128i s = _mm_loadu_si128((const __m128i *)(sec + x));
        _mm_storeu_si128((__m128i *)(top + x), _mm_max_epu8(t, k));
        _mm_storeu_si128((__m128i *)(sec + x), _mm_max_epu8(s, _mm_min_epu8(t, k)));
    }
#endif
    for (; x < end; x++) {
        u8 q = u8(p[x] & 7);
        u8 k = u8(u8((q << 3) | c) & u8(0 - u8(q != 0)));
        u8 t = top[x];
        u8 lo = t < k ? t : k;
        top[x] = t > k ? t : k;
        u8 s = sec[x];
        sec[x] = s > lo ? s : lo;
    }
}

void r_bge_merge_list_keys(const int *list, int count, int first, int end) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    if (end <= first) return;
    std::memset(g_bge_line.key_top + first, 0, size_t(end - first));
    std::memset(g_bge_line.key_sec + first, 0, size_t(end - first));
    for (int i = 0; i < count; i++)
        if (!g_bge_line.clear[list[i]])
            r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, first, end);
}

int r_bge_sprite_plain_keys(const bge_layer *sprite, int n, u8 *out) {
    if (n > BGE_LINE_DOTS) n = BGE_LINE_DOTS;
#if defined(BGE_KEYS_AVX2)
    if (n >= 32 && wide_keys()) return sprite_plain_keys_avx2(sprite, n, out);
#endif
    u32 top = 0;
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), seven = _mm_set1_epi8(7), three = _mm_set1_epi8(3);
    __m128i most = zero;
    for (; x + 16 <= n; x += 16) {
        // priority << 3 cannot carry into the next byte since it is 0-7.
        const __m128i q =
            _mm_and_si128(_mm_loadu_si128((const __m128i *)(sprite->prio + x)), seven);
        const __m128i f =
            _mm_and_si128(_mm_loadu_si128((const __m128i *)(sprite->flags + x)), three);
        const __m128i shown = _mm_andnot_si128(_mm_cmpeq_epi8(q, zero), _mm_cmpeq_epi8(f, zero));
        const __m128i k = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(q, 3), seven), shown);
        _mm_storeu_si128((__m128i *)(out + x), k);
        most = _mm_max_epu8(most, k);
    }
    alignas(16) u8 m[16];
    _mm_store_si128((__m128i *)m, most);
    for (u8 v : m) top = v > top ? v : top;
#endif
    for (; x < n; x++) {
        const u32 q = sprite->prio[x] & 7u;
        const u32 k = q && !(sprite->flags[x] & 3) ? (q << 3) | 7 : 0;
        out[x] = u8(k);
        top = k > top ? k : top;
    }
    return int(top);
}

int r_bge_keys_above(int key, int n, u64 *bits, int *runs, const u8 *plain, const u64 *also) {
    if (n > BGE_LINE_DOTS) n = BGE_LINE_DOTS;
    if (n < 0) n = 0;
    *runs = 0;
    if (key < 0) key = 0;
#if defined(BGE_KEYS_AVX2)
    if (n >= 32 && key <= 127 && wide_keys())
        return keys_above_avx2(key, n, bits, runs, plain, also);
#endif
    for (int w = 0; w < BGE_LINE_DOTS / 64; w++) bits[w] = 0;
    if (key > 255) return 0;
    int x = 0;
#if defined(__SSE2__)
    // Keys are at most 63, so the signed byte compare holds. A word of bits is made in a
    // register and stored once.
    if (key <= 127) {
        const __m128i k = _mm_set1_epi8(char(key));
        const u8 *sec = g_bge_line.key_sec;
        auto above16 = [&](int at) {
            __m128i s = _mm_loadu_si128((const __m128i *)(sec + at));
            if (plain) s = _mm_max_epu8(s, _mm_loadu_si128((const __m128i *)(plain + at)));
            return u64(u32(_mm_movemask_epi8(_mm_cmpgt_epi8(s, k))));
        };
        for (; x + 64 <= n; x += 64)
            bits[x >> 6] =
                above16(x) | above16(x + 16) << 16 | above16(x + 32) << 32 | above16(x + 48) << 48;
        for (; x + 16 <= n; x += 16) bits[x >> 6] |= above16(x) << (x & 63);
    }
#endif
    for (; x < n; x++)
        if (g_bge_line.key_sec[x] > key || (plain && plain[x] > key))
            bits[x >> 6] |= u64(1) << (x & 63);
    int count = 0, starts = 0;
    u64 carry = 0; // the last bit of the previous word
    for (int w = 0; w < BGE_LINE_DOTS / 64; w++) {
        if (also) bits[w] |= also[w];
        const u64 b = bits[w];
        if (b == ~u64(0)) {
            // A word wholly hidden, the common case under two opaque screens.
            count += 64;
            starts += carry ? 0 : 1;
        } else if (b) {
            count += r_bge_bits_set(b);
            starts += r_bge_bits_set(b & ~((b << 1) | carry));
        }
        carry = b >> 63;
    }
    *runs = starts;
    return count;
}
