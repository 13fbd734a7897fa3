// Layer order keys: per dot the key of the layer shown on top and of the layer beneath it.
#include "video/bge_local.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

u8 key_top[BGE_LINE_DOTS];
u8 key_sec[BGE_LINE_DOTS];

void merge_keys(const u8 *prio, int code, int first, int end) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    const u8 c = u8(code & 7);
    // Branch-free byte arithmetic over restrict pointers so that the compiler vectorises it;
    // priorities are 0-7, so the key fits a byte.
    const u8 *__restrict p = prio;
    u8 *__restrict top = key_top;
    u8 *__restrict sec = key_sec;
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
