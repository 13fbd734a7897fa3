// Layer order keys: per dot the key of the layer shown on top and of the layer beneath it.
#include "video/bge_local.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void r_bge_merge_keys(const u8 *prio, int code, int first, int end) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    const u8 c = u8(code & 7);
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
    for (int w = 0; w < BGE_LINE_DOTS / 64; w++) bits[w] = 0;
    if (key < 0) key = 0;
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
