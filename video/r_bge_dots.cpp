// Column dot writers: the dots of a line's 16- and 256-colour cell columns into a layer
// record, one loop per colour depth, transparency and colour-calculation source.
#include "video/bge_local.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define BGE_DOTS_SSSE3 1
#endif

namespace {

constexpr u64 BYTES_01 = 0x0101010101010101ull;
constexpr u64 BYTES_7F = 0x7F7F7F7F7F7F7F7Full;
constexpr u64 BYTES_80 = 0x8080808080808080ull;

// Eight dot bytes in a u64: byte k of the value (k = 0 the lowest) is dot k.
inline void store_dots8(u8 *p, u64 v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The dot codes of a cell's row at VRAM offset row (masked) in source order: byte s of the
// result is the code of dot s. A row running past the end of VRAM wraps byte by byte.
template <int DEEP>
inline u64 row_codes(const u8 *vr, u32 row) {
    constexpr u32 BYTES = DEEP ? 8 : 4;
    u64 v = 0; // byte s of the row in bits 8s .. 8s + 7
    if (row <= MEM_BGE_VRAM_SIZE - BYTES) {
        if (DEEP) {
            std::memcpy(&v, vr + row, 8);
            if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        } else {
            u32 w;
            std::memcpy(&w, vr + row, 4);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
            v = w;
        }
    } else {
        for (u32 s = 0; s < BYTES; s++) v |= u64(vr[(row + s) & BGE_VRAM_MASK]) << (8 * s);
    }
    if (DEEP) return v;
    // Each row byte to its own 16-bit lane, then the high nibble (the first dot) to the low
    // byte of the lane and the low nibble to the high byte.
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    return ((v >> 4) & 0x000F000F000F000Full) | ((v & 0x000F000F000F000Full) << 8);
}

// How many columns ahead the writers prefetch their dot rows.
constexpr int PREFETCH_AHEAD = 4;

// Writes column c's n dots (codes as row_codes gives them, not all zero unless OPAQUE) from
// layer dot p on, one palette lookup per dot.
template <int DEEP, int OPAQUE, int MSB>
inline __attribute__((always_inline)) void column_dots(const cell_column &c, u64 codes, int n,
                                                       int p, u32 mask, u64 ratio8, u8 ratio,
                                                       bge_layer *layer) {
    u8 *prio = layer->prio, *flags = layer->flags, *rat = layer->ratio;
    u32 *rgb = layer->rgb;
    const u32 base = c.colour_base;
    if (n == 8) {
        if (c.hflip) codes = __builtin_bswap64(codes);
        u64 p8;
        if (OPAQUE) {
            p8 = u64(c.priority) * BYTES_01;
        } else {
            u64 nz = ((codes | ((codes & BYTES_7F) + BYTES_7F)) & BYTES_80) >> 7;
            p8 = nz * c.priority;
        }
        store_dots8(prio + p, p8);
        store_dots8(rat + p, ratio8);
        if (!MSB) store_dots8(flags + p, u64(c.cc4) * 0x100000001ull);
        u32 *o = rgb + p;
        u8 *of = flags + p;
        if (base + (DEEP ? 255 : 15) <= mask) {
            // The whole palette lies below the mask: no index wraps.
            const u32 *pal = g_bge_chip.cram_rgb + base;
            const u8 *pmsb = g_bge_chip.cram_msb + base;
            auto put = [&](int k) {
                u32 v = u32(codes >> (8 * k)) & 0xFF;
                o[k] = pal[v];
                if (MSB) of[k] = pmsb[v];
            };
            put(0), put(1), put(2), put(3), put(4), put(5), put(6), put(7);
        } else {
            auto put = [&](int k) {
                u32 idx = (base + u32((codes >> (8 * k)) & 0xFF)) & mask;
                o[k] = g_bge_chip.cram_rgb[idx];
                if (MSB) of[k] = g_bge_chip.cram_msb[idx];
            };
            put(0), put(1), put(2), put(3), put(4), put(5), put(6), put(7);
        }
        return;
    }
    for (int k = 0; k < n; k++) {
        u32 s = (u32(c.first_dot) + u32(k)) ^ c.hflip;
        u32 v = u32(codes >> (8 * (s & 7))) & 0xFF;
        if (!OPAQUE && v == 0) {
            prio[p + k] = 0;
            continue;
        }
        u32 idx = (base + v) & mask;
        prio[p + k] = c.priority;
        flags[p + k] = MSB ? g_bge_chip.cram_msb[idx] : c.cc;
        rat[p + k] = ratio;
        rgb[p + k] = g_bge_chip.cram_rgb[idx];
    }
}

// DEEP: 256 colours; OPAQUE: code 0 is drawn; MSB: the flag is the colour RAM top bit. PICK:
// the columns are pick[first] .. pick[end - 1] (ascending), each at its own place from pos on,
// instead of first .. end - 1 one after another.
template <int DEEP, int OPAQUE, int MSB, int PICK = 0>
int line_cols_base(const column_list *list, int first, int end, int pos, u32 row_off0, u32 row_off1,
                   u8 ratio, bge_layer *layer, const u8 *pick) {
    if (first >= end) return 0;
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    const u64 ratio8 = u64(ratio) * BYTES_01;
    int any = OPAQUE;
    int p = pos;
    // Every column but the first and the last has 8 dots.
    const int lead = list->cols[0].dots;
    for (int at = first; at < end; at++) {
        const int i = PICK ? pick[at] : at;
        const cell_column &c = list->cols[i];
        if (PICK) p = i == 0 ? pos : pos + lead + 8 * (i - 1);
        if (at + PREFETCH_AHEAD < end) {
            const cell_column &f =
                list->cols[PICK ? pick[at + PREFETCH_AHEAD] : at + PREFETCH_AHEAD];
            __builtin_prefetch(vr +
                               ((f.char_addr + (f.vflip ? row_off1 : row_off0)) & BGE_VRAM_MASK));
        }
        int n = c.dots;
        u64 codes =
            row_codes<DEEP>(vr, (c.char_addr + (c.vflip ? row_off1 : row_off0)) & BGE_VRAM_MASK);
        if (!OPAQUE) {
            if (codes == 0) {
                if (n == 8)
                    store_dots8(layer->prio + p, 0);
                else
                    std::memset(layer->prio + p, 0, size_t(n));
                p += n;
                continue;
            }
            any = 1;
        }
        column_dots<DEEP, OPAQUE, MSB>(c, codes, n, p, mask, ratio8, ratio, layer);
        p += n;
    }
    return any;
}

#if defined(BGE_DOTS_SSSE3)

// The 16-colour writer with a byte shuffle: a whole column of 8 dots whose palette is one
// 16-entry block below the mask looks its colours up in the block's planes in registers (the
// same values as the tables, bytes 0-2 of the colour and the top bit); other columns as the
// baseline writer does.
template <int OPAQUE, int MSB, int PICK = 0>
__attribute__((target("ssse3"))) int line_cols_s3(const column_list *list, int first, int end,
                                                  int pos, u32 row_off0, u32 row_off1, u8 ratio,
                                                  bge_layer *layer, const u8 *pick) {
    if (first >= end) return 0;
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    const u64 ratio8 = u64(ratio) * BYTES_01;
    const __m128i zero = _mm_setzero_si128();
    int any = OPAQUE;
    int p = pos;
    const int lead = list->cols[0].dots;
    for (int at = first; at < end; at++) {
        const int i = PICK ? pick[at] : at;
        const cell_column &c = list->cols[i];
        if (PICK) p = i == 0 ? pos : pos + lead + 8 * (i - 1);
        if (at + PREFETCH_AHEAD < end) {
            const cell_column &f =
                list->cols[PICK ? pick[at + PREFETCH_AHEAD] : at + PREFETCH_AHEAD];
            __builtin_prefetch(vr +
                               ((f.char_addr + (f.vflip ? row_off1 : row_off0)) & BGE_VRAM_MASK));
        }
        const int n = c.dots;
        u64 codes =
            row_codes<0>(vr, (c.char_addr + (c.vflip ? row_off1 : row_off0)) & BGE_VRAM_MASK);
        if (!OPAQUE) {
            if (codes == 0) {
                if (n == 8)
                    store_dots8(layer->prio + p, 0);
                else
                    std::memset(layer->prio + p, 0, size_t(n));
                p += n;
                continue;
            }
            any = 1;
        }
        const u32 base = c.colour_base;
        if (n != 8 || (base & 15) || base + 15 > mask) {
            column_dots<0, OPAQUE, MSB>(c, codes, n, p, mask, ratio8, ratio, layer);
            p += n;
            continue;
        }
        if (c.hflip) codes = __builtin_bswap64(codes);
        const u8(*pl)[16] = g_bge_chip.cram_plane[base >> 4];
        const __m128i k = _mm_cvtsi64_si128(s64(codes));
        const __m128i b = _mm_shuffle_epi8(_mm_load_si128((const __m128i *)pl[0]), k);
        const __m128i g = _mm_shuffle_epi8(_mm_load_si128((const __m128i *)pl[1]), k);
        const __m128i r = _mm_shuffle_epi8(_mm_load_si128((const __m128i *)pl[2]), k);
        const __m128i bg = _mm_unpacklo_epi8(b, g), r0 = _mm_unpacklo_epi8(r, zero);
        _mm_storeu_si128((__m128i *)(layer->rgb + p), _mm_unpacklo_epi16(bg, r0));
        _mm_storeu_si128((__m128i *)(layer->rgb + p + 4), _mm_unpackhi_epi16(bg, r0));
        __m128i pr = _mm_set1_epi8(char(c.priority));
        if (!OPAQUE) pr = _mm_andnot_si128(_mm_cmpeq_epi8(k, zero), pr);
        _mm_storel_epi64((__m128i *)(layer->prio + p), pr);
        store_dots8(layer->ratio + p, ratio8);
        if (MSB)
            _mm_storel_epi64((__m128i *)(layer->flags + p),
                             _mm_shuffle_epi8(_mm_load_si128((const __m128i *)pl[3]), k));
        else
            store_dots8(layer->flags + p, u64(c.cc4) * 0x100000001ull);
        p += 8;
    }
    return any;
}

#endif

// The writers: the shuffle form for 16 colours where the processor has it, else the baseline.
template <int DEEP, int OPAQUE, int MSB, int PICK = 0>
int line_cols(const column_list *list, int first, int end, int pos, u32 row_off0, u32 row_off1,
              u8 ratio, bge_layer *layer, const u8 *pick = nullptr) {
#if defined(BGE_DOTS_SSSE3)
    if (!DEEP && !g_bge_tune.baseline_simd && r_bge_have_ssse3())
        return line_cols_s3<OPAQUE, MSB, PICK>(list, first, end, pos, row_off0, row_off1, ratio,
                                               layer, pick);
#endif
    return line_cols_base<DEEP, OPAQUE, MSB, PICK>(list, first, end, pos, row_off0, row_off1, ratio,
                                                   layer, pick);
}

} // namespace

int r_bge_have_ssse3(void) {
#if defined(BGE_DOTS_SSSE3)
    static const int s_have = __builtin_cpu_supports("ssse3") ? 1 : 0;
    return s_have;
#else
    return 0;
#endif
}

#define LINE_COLS(name, deep, opaque, msb)                                                         \
    int name(const column_list *list, int first, int end, int pos, u32 row_off0, u32 row_off1,     \
             u8 ratio, bge_layer *layer) {                                                         \
        return line_cols<deep, opaque, msb>(list, first, end, pos, row_off0, row_off1, ratio,      \
                                            layer);                                                \
    }
LINE_COLS(r_bge_line_cols_00, 0, 0, 0)
LINE_COLS(r_bge_line_cols_01, 0, 1, 0)
LINE_COLS(r_bge_line_cols_m00, 0, 0, 1)
LINE_COLS(r_bge_line_cols_m01, 0, 1, 1)
LINE_COLS(r_bge_line_cols_10, 1, 0, 0)
LINE_COLS(r_bge_line_cols_11, 1, 1, 0)
LINE_COLS(r_bge_line_cols_m10, 1, 0, 1)
LINE_COLS(r_bge_line_cols_m11, 1, 1, 1)
#undef LINE_COLS

namespace {

typedef int (*pick_fn)(const column_list *, int, int, int, u32, u32, u8, bge_layer *, const u8 *);

// By 256 colours, then transparency off, then the colour RAM top-bit flag.
constexpr pick_fn PICKED[2][2][2] = {
    {{line_cols<0, 0, 0, 1>, line_cols<0, 0, 1, 1>},
     {line_cols<0, 1, 0, 1>, line_cols<0, 1, 1, 1>}},
    {{line_cols<1, 0, 0, 1>, line_cols<1, 0, 1, 1>},
     {line_cols<1, 1, 0, 1>, line_cols<1, 1, 1, 1>}},
};

} // namespace

int r_bge_line_cols_pick(int mode, int opaque, int msb, const column_list *list, const u8 *pick,
                         int count, int pos, u32 row_off0, u32 row_off1, u8 ratio,
                         bge_layer *layer) {
    return PICKED[mode ? 1 : 0][opaque ? 1 : 0][msb ? 1 : 0](list, 0, count, pos, row_off0,
                                                             row_off1, ratio, layer, pick);
}
