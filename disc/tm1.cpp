// TrueMotion 1 decoder: frame headers, predictor tables, the index stream and rendering.
#include "disc/tm1.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#include "disc/tm1_tables.inc"

enum { TABLE_ENTRIES = 1024, MAX_DIM = 2048 };

// Per compression type: valid header types (bit t for type t), algorithm, block width, height.
struct comp_type {
    u8 valid;
    u8 algorithm;
    u8 block_w;
    u8 block_h;
};

const comp_type s_comp_types[17] = {
    {0x0, 0, 0, 0}, {0xE, 1, 4, 4}, {0xF, 2, 4, 4}, {0xE, 1, 4, 2}, {0xF, 2, 4, 2}, {0x0, 1, 2, 4},
    {0xE, 2, 2, 4}, {0x0, 1, 2, 2}, {0xE, 2, 2, 2}, {0x0, 0, 4, 4}, {0xC, 3, 4, 4}, {0x0, 0, 4, 2},
    {0xC, 3, 4, 2}, {0x0, 0, 2, 4}, {0xC, 3, 2, 4}, {0x0, 0, 2, 2}, {0xC, 3, 2, 2},
};

const s8 s_luma_deltas[4][8] = {
    {0, -2, 2, -6, 6, -12, 12, -12},
    {0, -2, 4, -6, 8, -12, 12, -12},
    {4, -6, 20, -20, 46, -46, 94, -94},
    {0, -4, 4, -16, 16, -36, 36, -80},
};
const s8 s_chroma_deltas[4][8] = {
    {0, -1, 1, -2, 3, -4, 5, -4},
    {0, -1, 1, -2, 3, -4, 5, -4},
    {0, -4, 3, -16, 20, -32, 36, -32},
    {0, -2, 2, -8, 8, -18, 18, -40},
};
const s16 s_fat_luma_deltas[4][8] = {
    {0, -15, 50, -50, 115, -115, 235, -235},
    {0, -15, 50, -50, 115, -115, 235, -235},
    {0, -15, 50, -50, 115, -115, 235, -235},
    {0, 40, 80, -76, 160, -154, 236, -236},
};
const s16 s_fat_chroma_deltas[4][8] = {
    {0, -20, 15, -80, 100, -160, 180, -160},
    {0, -20, 15, -80, 100, -160, 180, -160},
    {0, -20, 15, -80, 100, -160, 180, -160},
    {0, 40, 80, -76, 160, -154, 236, -236},
};

} // namespace

struct tm1_decoder {
    // Entries hold (delta << 1) | end-of-vector, as two's-complement 32-bit words.
    u32 luma[TABLE_ENTRIES];
    u32 chroma[TABLE_ENTRIES];
    u32 fat_luma[TABLE_ENTRIES];
    u32 fat_chroma[TABLE_ENTRIES];
    int built_delta, built_vector; // 255: none built yet
    tm1_frame_info info;
    int width, height; // plane size, fixed by the first frame
    u32 *luma_plane;   // (height + 1) rows of width / 4 words; row 0 stays 0
    u32 *chroma_plane; // height / 2 + 1 rows of width / 2 words; row 0 stays 0
    int narrow, block_mask, decoded;
    u8 change[256];
};

namespace {

// Arithmetic shift right by one of a two's-complement word.
inline u32 half(u32 e) {
    return (e >> 1) | (e & 0x80000000u);
}

// Packs a luma pair: the high byte (left pixel) takes hi, the low byte lo; times two.
inline u32 luma_entry(int lo, int hi) {
    return u32(lo + 256 * hi) * 2u;
}
// Packs a chroma pair: the low 16 bits take hi, the high 16 bits lo; times two.
inline u32 chroma_entry(int lo, int hi) {
    return (u32(hi) + u32(lo) * 65536u) * 2u;
}

void build_tables(tm1_decoder *d, int delta_set, int vector_table) {
    const u8 *v = vector_table == 1   ? s_tm1_vectors_1
                  : vector_table == 2 ? s_tm1_vectors_2
                                      : s_tm1_vectors_3;
    u32 len = vector_table == 1   ? sizeof s_tm1_vectors_1
              : vector_table == 2 ? sizeof s_tm1_vectors_2
                                  : sizeof s_tm1_vectors_3;
    int lh[8];
    for (int i = 0; i < 8; i++) lh[i] = s_luma_deltas[delta_set][i] >> 1; // toward -infinity
    const s8 *ch = s_chroma_deltas[delta_set];
    const s16 *fl = s_fat_luma_deltas[delta_set];
    const s16 *fc = s_fat_chroma_deltas[delta_set];
    memset(d->luma, 0, sizeof d->luma);
    memset(d->chroma, 0, sizeof d->chroma);
    memset(d->fat_luma, 0, sizeof d->fat_luma);
    memset(d->fat_chroma, 0, sizeof d->fat_chroma);
    u32 at = 0;
    for (int vec = 0; vec < 256 && at < len; vec++) {
        int n = v[at++] >> 1;
        if (n > 4) n = 4;
        for (int k = 0; k < n && at < len; k++) {
            int lo = v[at] & 7, hi = (v[at] >> 4) & 7;
            at++;
            u32 end = k == n - 1 ? 1u : 0u;
            int e = 4 * vec + k;
            d->luma[e] = luma_entry(lh[lo], lh[hi]) | end;
            d->chroma[e] = chroma_entry(ch[lo], ch[hi]) | end;
            d->fat_luma[e] = luma_entry(fl[lo], fl[hi]) | end;
            d->fat_chroma[e] = chroma_entry(fc[lo], fc[hi]) | end;
        }
    }
    d->built_delta = delta_set;
    d->built_vector = vector_table;
}

// The index stream: one table position shared by luma and chroma reads.
struct index_stream {
    const u8 *p, *end;
    u32 pos;
    int truncated;

    // CHECKED false: the caller has made sure enough bytes remain.
    template <bool CHECKED = true>
    u32 next() {
        if (!CHECKED || p < end) return *p++;
        truncated = 1;
        return 0;
    }
    // The next delta from a regular table, with escapes to its fat table.
    template <bool CHECKED = true>
    u32 take(const u32 *table, const u32 *fat) {
        u32 e = table[pos];
        u32 r = half(e);
        if (!CHECKED) {
            // The end of a vector and the next vector's number are chosen without a branch:
            // the byte is read ahead (the caller has made sure it exists) and taken only at a
            // vector's end.
            const u32 end_bit = e & 1, b = *p;
            p += end_bit;
            pos = end_bit ? 4 * b : pos + 1;
            if (end_bit && b == 0) r += escape<CHECKED>(fat);
            return r;
        }
        pos++; // a vector's last entry ends it, so the position never leaves its four
        if (e & 1) {
            u32 b = next<CHECKED>();
            if (b)
                pos = 4 * b;
            else
                r += escape<CHECKED>(fat);
        }
        return r;
    }
    // A vector number of 0: the delta of the fat table's vector named by the next byte, and the
    // position after it.
    template <bool CHECKED>
    u32 escape(const u32 *fat) {
        u32 esc = next<CHECKED>();
        u32 f = fat[4 * esc];
        pos = (f & 1) ? 4 * next<CHECKED>() : 4 * esc + 1;
        return half(f);
    }
};

struct row_tables {
    const u32 *luma, *fat_luma, *chroma, *fat_chroma;
};

// Decodes one row of 4-pixel groups. S0: the first row of a block (chroma is read); NARROW:
// two chroma words a group; INTER: change bits keep groups.
template <bool S0, bool NARROW, bool INTER, bool CHECKED>
void decode_row(index_stream &st, const row_tables &t, const u8 *change, u32 groups,
                const u32 *above, u32 *cur, const u32 *cabove, u32 *ccur) {
    u32 hp = 0, hc = 0;
    for (u32 j = 0; j < groups; j++) {
        if (INTER && (change[j >> 3] >> (j & 7) & 1)) {
            hp = (cur[j] - above[j]) & 0xFFFF;
            if (S0) {
                u32 c = NARROW ? 2 * j + 1 : j;
                hc = ccur[c] - cabove[c];
            }
            continue;
        }
        u32 d1;
        if (S0 && !NARROW) {
            hc += st.template take<CHECKED>(t.chroma, t.fat_chroma);
            ccur[j] = cabove[j] + hc;
            d1 = st.template take<CHECKED>(t.luma, t.fat_luma);
        } else if (S0) {
            hc += st.template take<CHECKED>(t.chroma, t.fat_chroma);
            ccur[2 * j] = cabove[2 * j] + hc;
            d1 = st.template take<CHECKED>(t.luma, t.fat_luma);
            hc += st.template take<CHECKED>(t.chroma, t.fat_chroma);
            ccur[2 * j + 1] = cabove[2 * j + 1] + hc;
        } else {
            d1 = st.template take<CHECKED>(t.luma, t.fat_luma);
        }
        u32 a = above[j];
        hp = (hp + d1) & 0xFFFF;
        u32 hi = ((a >> 16) + hp) & 0xFFFF;
        u32 d2 = st.template take<CHECKED>(t.luma, t.fat_luma);
        u32 lo = ((a & 0xFFFF) + hp + d2) & 0xFFFF;
        hp = (hp + d2) & 0xFFFF;
        cur[j] = (hi << 16) | lo;
    }
}

typedef void (*row_fn)(index_stream &, const row_tables &, const u8 *, u32, const u32 *, u32 *,
                       const u32 *, u32 *);
// By (first row of a block) | narrow << 1 | inter << 2 | (bytes checked) << 3.
const row_fn s_rows[16] = {
    decode_row<false, false, false, false>, decode_row<true, false, false, false>,
    decode_row<false, true, false, false>,  decode_row<true, true, false, false>,
    decode_row<false, false, true, false>,  decode_row<true, false, true, false>,
    decode_row<false, true, true, false>,   decode_row<true, true, true, false>,
    decode_row<false, false, false, true>,  decode_row<true, false, false, true>,
    decode_row<false, true, false, true>,   decode_row<true, true, false, true>,
    decode_row<false, false, true, true>,   decode_row<true, false, true, true>,
    decode_row<false, true, true, true>,    decode_row<true, true, true, true>,
};

} // namespace

tm1_decoder *tm1_create(void) {
    tm1_decoder *d = static_cast<tm1_decoder *>(calloc(1, sizeof(tm1_decoder)));
    if (!d) return nullptr;
    d->built_delta = 255;
    d->built_vector = 255;
    return d;
}

void tm1_destroy(tm1_decoder *d) {
    if (!d) return;
    free(d->luma_plane);
    free(d->chroma_plane);
    free(d);
}

int tm1_width(const tm1_decoder *d) {
    return d && d->decoded ? d->width : 0;
}
int tm1_height(const tm1_decoder *d) {
    return d && d->decoded ? d->height : 0;
}
const tm1_frame_info *tm1_info(const tm1_decoder *d) {
    return d ? &d->info : nullptr;
}

int tm1_decode(tm1_decoder *d, const u8 *chunk, u32 len) {
    if (!d || !chunk || len == 0 || chunk[0] < 16) return TM1_ERR_EMPTY;
    int hs = ((chunk[0] << 3) | (chunk[0] >> 5)) & 0x7F;
    u8 h[21];
    for (u32 i = 1; i <= 21; i++) {
        u8 a = i < len ? chunk[i] : 0, b = i + 1 < len ? chunk[i + 1] : 0;
        h[i - 1] = u8(a ^ b);
    }
    tm1_frame_info *in = &d->info;
    memset(in, 0, sizeof *in);
    in->header_size = hs;
    in->compression = h[0];
    in->delta_set = h[1];
    in->vector_table = h[2];
    in->height = h[3] | (h[4] << 8);
    in->width = h[5] | (h[6] << 8);
    int interpolated = 0, sprite = 0;
    if (hs > 10 && h[9] > 1) {
        in->version = h[9];
        in->header_type = h[10];
        in->flags = h[11];
        if (in->header_type > 3) return TM1_ERR_HEADER_TYPE;
        if (in->header_type >= 2) {
            in->inter_frame = (in->flags & 0x08) ? 1 : 0;
            in->key_frame = in->inter_frame ? ((in->flags & 0x10) ? 1 : 0) : 1;
            interpolated = (in->flags & 0x04) ? 1 : 0;
            sprite = (in->flags & 0x20) ? 1 : 0;
        } else {
            in->key_frame = 1;
            interpolated = in->width >= 176 && in->width <= 212;
        }
    } else {
        in->version = 2;
        in->header_type = 0;
        in->key_frame = 1;
        interpolated = in->width >= 176 && in->width <= 212;
    }

    if (in->compression == 0) return TM1_NOTHING;
    if (in->compression > 16) return TM1_ERR_COMPRESSION;
    const comp_type &ct = s_comp_types[in->compression];
    if (!(ct.valid & (1u << in->header_type))) return TM1_ERR_COMPRESSION;
    if (sprite) return TM1_ERR_SPRITE;
    if (ct.algorithm != 3) return TM1_ERR_NOT_24BIT;
    if (interpolated && in->key_frame && ct.block_w == 4) return TM1_ERR_INTERPOLATED;

    // Checked before the comparison: a header naming 255/255 would otherwise match the
    // "none built yet" mark and decode with empty tables.
    if (in->delta_set > 3) return TM1_ERR_TABLES;
    if (in->vector_table < 1 || in->vector_table > 3) return TM1_ERR_TABLES;
    if (in->delta_set != d->built_delta || in->vector_table != d->built_vector)
        build_tables(d, in->delta_set, in->vector_table);
    in->block_mask = ct.block_h - 1;
    in->narrow = ct.block_w == 2;
    if (hs == 0) return TM1_NOTHING;
    if (len < u32(hs)) return TM1_ERR_SHORT;

    const int w = in->width, ht = in->height;
    if (!d->luma_plane) {
        if (w < 1 || w > MAX_DIM || ht < 1 || ht > MAX_DIM || (w & 3)) return TM1_ERR_FIRST_SIZE;
        d->luma_plane = static_cast<u32 *>(calloc(size_t(ht + 1) * (w / 4), sizeof(u32)));
        d->chroma_plane = static_cast<u32 *>(calloc(size_t(ht / 2 + 1) * (w / 2), sizeof(u32)));
        if (!d->luma_plane || !d->chroma_plane) {
            free(d->luma_plane);
            free(d->chroma_plane);
            d->luma_plane = d->chroma_plane = nullptr;
            return TM1_ERR_ALLOC;
        }
        d->width = w;
        d->height = ht;
    } else if (w != d->width || ht != d->height) {
        return TM1_ERR_SIZE;
    }
    if (ht % ct.block_h) return TM1_ERR_SIZE;

    const u32 groups = u32(w) / 4;
    const int narrow = in->narrow, mask = in->block_mask;
    const int inter = in->inter_frame && !in->key_frame;
    const u32 cstride = narrow ? u32(w) / 2 : groups;
    const u32 bits_row = (groups + 7) / 8;
    const u8 *end = chunk + len;
    const u8 *bits = chunk + hs;
    index_stream st{bits, end, 0, 0};
    if (inter) {
        u32 bits_len = bits_row * u32(ht / 4);
        st.p = bits_len <= u32(end - bits) ? bits + bits_len : end;
        memset(d->change, 0, sizeof d->change);
    }
    st.pos = 4 * st.next();

    u32 *above = d->luma_plane, *cur = d->luma_plane + groups;
    u32 *cabove = d->chroma_plane, *ccur = d->chroma_plane + cstride;
    const row_tables tabs{d->luma, d->fat_luma, d->chroma, d->fat_chroma};
    for (int n = ht; n >= 1; n--) {
        const int s = n & mask;
        if (s == 0) {
            cabove = d->chroma_plane + size_t((ht - n) / (mask + 1)) * cstride;
            ccur = cabove + cstride;
        }
        if (inter && s == 0 && (mask != 1 || (n & 2) == 0)) {
            for (u32 k = 0; k < bits_row; k++) d->change[k] = bits < end ? *bits++ : 0;
        }
        // A group takes at most 4 reads of at most 3 bytes each.
        const bool checked = u32(end - st.p) < 12 * groups + 8 || st.p > end;
        const int kind = (s == 0 ? 1 : 0) | (narrow ? 2 : 0) | (inter ? 4 : 0) | (checked ? 8 : 0);
        s_rows[kind](st, tabs, d->change, groups, above, cur, cabove, ccur);
        above = cur;
        cur += groups;
    }
    d->narrow = narrow;
    d->block_mask = mask;
    d->decoded = 1;
    return st.truncated ? TM1_TRUNCATED : TM1_OK;
}

namespace {

// A dot is luma times 0x010101 plus its chroma word: byte 0 of the sum is red, byte 1 green,
// byte 2 blue.
[[maybe_unused]] inline u32 dot(u32 l, u32 k) {
    u32 x = (l | l << 8 | l << 16) + k;
    return 0xFF000000u | (x & 0xFF) << 16 | (x & 0xFF00) | (x >> 16 & 0xFF);
}

} // namespace

#if defined(__SSE2__)
// Four dots of one luma word at once: the same sums and byte order as dot().
inline void dots4(u32 *o, u32 l, __m128i k) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_cvtsi32_si128(int(bswap32(l)));
    v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
    v = _mm_or_si128(v, _mm_or_si128(_mm_slli_epi32(v, 8), _mm_slli_epi32(v, 16)));
    v = _mm_add_epi32(v, k);
    const __m128i ff = _mm_set1_epi32(0xFF);
    __m128i r = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, ff), 16),
                             _mm_and_si128(v, _mm_set1_epi32(0xFF00)));
    r = _mm_or_si128(r, _mm_and_si128(_mm_srli_epi32(v, 16), ff));
    r = _mm_or_si128(r, _mm_set1_epi32(int(0xFF000000u)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), r);
}
#endif

void tm1_render(const tm1_decoder *d, u32 *out, int stride) {
    if (!d || !d->decoded || !out || d->width < 8 || d->height < 8) return;
    const int w8 = d->width & ~7, h8 = d->height & ~7;
    const u32 groups = u32(d->width) / 4;
    const int bh = d->block_mask + 1;
    const u32 cstride = d->narrow ? u32(d->width) / 2 : groups;
    for (int y = 0; y < h8; y++) {
        const u32 *lrow = d->luma_plane + size_t(y + 1) * groups;
        const u32 *crow = d->chroma_plane + size_t(y / bh + 1) * cstride;
        u32 *o = out + ptrdiff_t(y) * stride;
        if (d->narrow) {
            for (int g = 0; g < w8 / 4; g++, o += 4) {
                u32 l = lrow[g], k0 = crow[2 * g], k1 = crow[2 * g + 1];
#if defined(__SSE2__)
                dots4(o, l, _mm_set_epi32(int(k1), int(k1), int(k0), int(k0)));
#else
                o[0] = dot(l >> 24, k0);
                o[1] = dot(l >> 16 & 0xFF, k0);
                o[2] = dot(l >> 8 & 0xFF, k1);
                o[3] = dot(l & 0xFF, k1);
#endif
            }
        } else {
            for (int g = 0; g < w8 / 4; g++, o += 4) {
                u32 l = lrow[g], k = crow[g];
#if defined(__SSE2__)
                dots4(o, l, _mm_set1_epi32(int(k)));
#else
                o[0] = dot(l >> 24, k);
                o[1] = dot(l >> 16 & 0xFF, k);
                o[2] = dot(l >> 8 & 0xFF, k);
                o[3] = dot(l & 0xFF, k);
#endif
            }
        }
    }
}

int tm1_check_lanes(const tm1_decoder *d, u32 *lane_overflows, u32 *negative_sums) {
    u32 lanes = 0, negative = 0;
    int rows = 0;
    if (d && d->decoded && d->width >= 8 && d->height >= 8) {
        rows = d->height & ~7;
        const int w8 = d->width & ~7;
        const u32 groups = u32(d->width) / 4;
        const int bh = d->block_mask + 1;
        const u32 cstride = d->narrow ? u32(d->width) / 2 : groups;
        for (int y = 0; y < rows; y++) {
            const u32 *lrow = d->luma_plane + size_t(y + 1) * groups;
            const u32 *crow = d->chroma_plane + size_t(y / bh + 1) * cstride;
            for (int x = 0; x < w8; x++) {
                int l = int(lrow[x / 4] >> (8 * (3 - (x & 3))) & 0xFF);
                u32 k = d->narrow ? crow[x / 2] : crow[x / 4];
                int lo = int(s16(u16(k))), hi = int(s16(u16(k >> 16)));
                if (l + lo < 0 || l + lo > 255 || l + hi < 0 || l + hi > 255) lanes++;
                if (u32(l) * 0x010101u + k >= 0x80000000u) negative++;
            }
        }
    }
    if (lane_overflows) *lane_overflows = lanes;
    if (negative_sums) *negative_sums = negative;
    return rows;
}
