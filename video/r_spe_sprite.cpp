// The reciprocal table of the rasteriser and the fast paths for normal sprites: one loop per
// combination of colour mode, mesh, transparency, end codes and horizontal flip.
#include "video/spe_local.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#endif

void r_spe_rcp_init(void) {
    g_spe_chip.rcp[1] = 0xFFFFFFFFu;
    for (u32 i = 2; i < 2048; i++) g_spe_chip.rcp[i] = static_cast<u32>((u64(1) << 32) / i);
}

namespace {

// One sprite, with every choice the command fixes taken before the loops.
struct sprite_job {
    u16 *fb;
    const u8 *vr;
    u32 addr;
    s32 w, h;   // texture size
    s32 x, y;   // top-left dot on the framebuffer
    s32 r0, r1; // visible rows
    s32 e, v;   // scan end (exclusive) and first visible column
    int vflip;
    int flat;    // the whole texture lies in one piece, not running past the end of VRAM
    u16 bank;    // banked modes: the colr bits above the texel
    u16 lut[16]; // mode 1: the looked-up colours
};

// Bytes of a texture row before a texel column's byte, by mode.
template <int M>
inline u32 row_start(const sprite_job &J, s32 row) {
    const u32 n = static_cast<u32>(row) * static_cast<u32>(J.w);
    if (M <= 1) return J.addr + n / 2;
    if (M <= 4) return J.addr + n;
    return J.addr + 2 * n;
}

template <int M>
inline u32 fetch(const u8 *vr, u32 rs, s32 tc) {
    if (M <= 1) {
        const u8 b = vr[(rs + static_cast<u32>(tc) / 2) & SPE_VRAM_MASK];
        return (tc & 1) ? (b & 0xFu) : (b >> 4);
    }
    if (M <= 4) return vr[(rs + static_cast<u32>(tc)) & SPE_VRAM_MASK];
    return be16_load(vr + ((rs + 2 * static_cast<u32>(tc)) & 0x7FFFEu));
}

template <int M>
constexpr u32 end_code() {
    return M <= 1 ? 0xFu : (M <= 4 ? 0xFFu : 0x7FFFu);
}

template <int M, bool HL>
inline u16 colour(const sprite_job &J, u32 t) {
    if (M == 0) return static_cast<u16>(J.bank | t);
    if (M == 1) return J.lut[t];
    if (M == 2) return static_cast<u16>(J.bank | (t & 0x3F));
    if (M == 3) return static_cast<u16>(J.bank | (t & 0x7F));
    if (M == 4) return static_cast<u16>(J.bank | t);
    if (HL && (t & 0x8000)) return static_cast<u16>(((t >> 1) & 0x3DEF) | 0x8000);
    return static_cast<u16>(t);
}

// Eight dots at once from texels lying in one piece at src (the first visible column's texel
// without flip, the last one's with flip).
#if defined(__SSE2__) || defined(_M_X64)
template <int M, bool TRANS, bool HF, bool HL>
inline void eight(const sprite_job &J, u16 *dst, const u8 *src) {
    __m128i t;
    if (M == 5) {
        t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        t = _mm_or_si128(_mm_slli_epi16(t, 8), _mm_srli_epi16(t, 8));
    } else {
        t = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)),
                              _mm_setzero_si128());
    }
    if (HF) {
        t = _mm_shufflelo_epi16(t, 0x1B);
        t = _mm_shufflehi_epi16(t, 0x1B);
        t = _mm_shuffle_epi32(t, 0x4E);
    }
    __m128i c;
    if (M == 5) {
        c = t;
        if (HL) {
            const __m128i msb = _mm_srai_epi16(t, 15);
            const __m128i half =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi16(t, 1), _mm_set1_epi16(0x3DEF)),
                             _mm_set1_epi16(static_cast<short>(0x8000)));
            c = _mm_or_si128(_mm_and_si128(msb, half), _mm_andnot_si128(msb, t));
        }
    } else {
        const short keep = M == 2 ? 0x3F : (M == 3 ? 0x7F : 0xFF);
        c = _mm_or_si128(_mm_and_si128(t, _mm_set1_epi16(keep)),
                         _mm_set1_epi16(static_cast<short>(J.bank)));
    }
    __m128i *d = reinterpret_cast<__m128i *>(dst);
    if (TRANS) {
        // An RGB hole's colour is 0 already (its half too), so it needs no masking of its own.
        const __m128i hole = _mm_cmpeq_epi16(t, _mm_setzero_si128());
        const __m128i keep = _mm_and_si128(hole, _mm_loadu_si128(d));
        c = M == 5 ? _mm_or_si128(keep, c) : _mm_or_si128(keep, _mm_andnot_si128(hole, c));
    }
    _mm_storeu_si128(d, c);
}
#else
template <int M, bool TRANS, bool HF, bool HL>
inline void eight(const sprite_job &J, u16 *dst, const u8 *src) {
    u16 out[8];
    for (int i = 0; i < 8; i++) {
        const int k = HF ? 7 - i : i;
        const u32 raw = M == 5 ? be16_load(src + 2 * k) : src[k];
        out[i] = (TRANS && raw == 0) ? dst[i] : colour<M, HL>(J, raw);
    }
    std::memcpy(dst, out, 16);
}
#endif

template <int M, bool MESH, bool TRANS, bool END, bool HF, bool HL>
void sprite_rows(const sprite_job &J) {
    constexpr u32 bpt = M <= 1 ? 0 : (M <= 4 ? 1 : 2); // bytes a texel (0: half a byte)
    const u8 *vr = J.vr;
    const s32 w = J.w, e = J.e, v = J.v, x = J.x;
    if (!END && !MESH && bpt && J.flat && e - v >= 8) {
        // The whole texture lies in one piece: step along rows and texels by offsets alone.
        const sprite_job L = J; // local, so that stores to the framebuffer cannot touch it
        const s32 n = e - v, n8 = n & ~7;
        const u32 row_bytes = bpt * static_cast<u32>(w);
        const s32 first_row = L.vflip ? L.h - 1 - L.r0 : L.r0;
        u32 off = L.addr + row_bytes * static_cast<u32>(first_row) +
                  bpt * static_cast<u32>(HF ? w - e : v);
        u16 *dst = L.fb + static_cast<size_t>(L.y + L.r0) * SPE_FB_PITCH + x + v;
        for (s32 r = L.r0; r <= L.r1; r++) {
            const u8 *src = vr + off;
            for (s32 i = 0; i < n8; i += 8)
                eight<M, TRANS, HF, HL>(L, dst + i,
                                        src + bpt * static_cast<u32>(HF ? n - 8 - i : i));
            for (s32 i = n8; i < n; i++) {
                const s32 k = HF ? n - 1 - i : i;
                const u32 t = M == 5 ? be16_load(src + 2 * k) : src[k];
                if (TRANS && t == 0) continue;
                dst[i] = colour<M, HL>(L, t);
            }
            off = L.vflip ? off - row_bytes : off + row_bytes;
            dst += SPE_FB_PITCH;
        }
        return;
    }
    for (s32 r = J.r0; r <= J.r1; r++) {
        const s32 Y = J.y + r;
        const u32 rs = row_start<M>(J, J.vflip ? J.h - 1 - r : r);
        u16 *line = J.fb + static_cast<size_t>(Y) * SPE_FB_PITCH;
        s32 j = v;
        if (END) {
            // Scan from the first texel so that end codes left of the clip still count.
            int ends = 0;
            s32 k = 0;
            for (; k < e && k < v; k++) {
                if (fetch<M>(vr, rs, HF ? w - 1 - k : k) == end_code<M>() && ++ends == 2) break;
            }
            if (ends == 2) continue;
            for (; k < e; k++) {
                const u32 t = fetch<M>(vr, rs, HF ? w - 1 - k : k);
                if (t == end_code<M>()) {
                    if (++ends == 2) break;
                    continue;
                }
                if (TRANS && t == 0) continue;
                if (MESH && (((x + k) ^ Y) & 1)) continue;
                line[x + k] = colour<M, HL>(J, t);
            }
            continue;
        }
        if (MESH) {
            for (j = v + (((x + v) ^ Y) & 1); j < e; j += 2) {
                const u32 t = fetch<M>(vr, rs, HF ? w - 1 - j : j);
                if (TRANS && t == 0) continue;
                line[x + j] = colour<M, HL>(J, t);
            }
            continue;
        }
        if (bpt && e - v >= 8) {
            // The visible texels in one piece, not running past the end of VRAM.
            const u32 first = (rs + bpt * static_cast<u32>(HF ? w - e : v)) & SPE_VRAM_MASK;
            if (first + bpt * static_cast<u32>(e - v) <= SPE_VRAM_SIZE) {
                const s32 n8 = (e - v) & ~7;
                for (s32 i = 0; i < n8; i += 8) {
                    const u32 off = HF ? static_cast<u32>(e - v - 8 - i) : static_cast<u32>(i);
                    eight<M, TRANS, HF, HL>(J, line + x + v + i, vr + first + bpt * off);
                }
                j = v + n8;
            }
        }
        for (; j < e; j++) {
            const u32 t = fetch<M>(vr, rs, HF ? w - 1 - j : j);
            if (TRANS && t == 0) continue;
            line[x + j] = colour<M, HL>(J, t);
        }
    }
}

using rows_fn = void (*)(const sprite_job &);

// Loop index: bit 0 mesh, bit 1 transparency tested, bit 2 end codes tested, bit 3 hflip.
template <int M, bool HL, size_t... I>
constexpr std::array<rows_fn, 16> loops_of(std::index_sequence<I...>) {
    return {{sprite_rows<M, (I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, HL>...}};
}
template <int M, bool HL>
constexpr std::array<rows_fn, 16> loops() {
    return loops_of<M, HL>(std::make_index_sequence<16>());
}

constexpr std::array<rows_fn, 16> s_simple[6] = {loops<0, false>(), loops<1, false>(),
                                                 loops<2, false>(), loops<3, false>(),
                                                 loops<4, false>(), loops<5, false>()};
constexpr std::array<rows_fn, 16> s_hl5 = loops<5, true>();

// Rejection, visible rows and columns, and the work of the whole sprite; false when nothing
// is drawn and nothing counted.
bool setup(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int vflip, sprite_job *J) {
    const s64 w = tex->width, h = tex->height;
    // The work goes by the command's own rows (a band's walk draws fewer).
    const s32 wy1 = r_spe_work_y1(ctx), wy2 = r_spe_work_y2(ctx);
    if (x > ctx->clip_x2 || y > wy2 || x + w - 1 < ctx->clip_x1 || y + h - 1 < wy1) return false;
    const s64 w0 = wy1 - s64(y) > 0 ? wy1 - s64(y) : 0;
    const s64 w1 = wy2 - s64(y) < h - 1 ? wy2 - s64(y) : h - 1;
    if (w0 > w1) return false;
    const s64 e = ctx->clip_x2 - s64(x) + 1 < w ? ctx->clip_x2 - s64(x) + 1 : w;
    const s64 v = ctx->clip_x1 - s64(x) > 0 ? ctx->clip_x1 - s64(x) : 0;
    const s64 s = tex->end_off ? v : 0;
    g_spe_chip.work += static_cast<u32>(e - s) * static_cast<u32>(w1 - w0 + 1);
    const s64 r0 = ctx->clip_y1 - s64(y) > 0 ? ctx->clip_y1 - s64(y) : 0;
    const s64 r1 = ctx->clip_y2 - s64(y) < h - 1 ? ctx->clip_y2 - s64(y) : h - 1;
    if (r0 > r1) return false;
    J->fb = ctx->fb;
    J->vr = tex->vr;
    J->addr = static_cast<u32>(tex->addr);
    J->w = static_cast<s32>(w);
    J->h = static_cast<s32>(h);
    J->x = x;
    J->y = y;
    J->r0 = static_cast<s32>(r0);
    J->r1 = static_cast<s32>(r1);
    J->e = static_cast<s32>(e);
    J->v = static_cast<s32>(v);
    J->vflip = vflip;
    const u32 bytes = tex->mode <= 1 ? 0 : static_cast<u32>(w * h) << (tex->mode == 5);
    J->flat = bytes && J->addr <= SPE_VRAM_MASK && J->addr + bytes <= SPE_VRAM_SIZE;
    static const u16 bank_mask[6] = {0xFFF0, 0, 0xFFC0, 0xFF80, 0xFF00, 0};
    J->bank = static_cast<u16>(tex->colr & bank_mask[tex->mode]);
    if (tex->mode == 1) {
        for (int i = 0; i < 16; i++)
            J->lut[i] = be16_load(tex->vr + ((static_cast<u32>(tex->lut) + 2 * i) & SPE_VRAM_MASK));
    }
    return true;
}

int loop_index(const spe_draw *ctx, const spe_tex *tex, int hflip) {
    return (ctx->mesh ? 1 : 0) | (tex->trans_off ? 0 : 2) | (tex->end_off ? 0 : 4) |
           (hflip ? 8 : 0);
}

// The plain-sprite lane's rows: RGB texels in one piece, every dot inside the clip, no end
// codes, no mesh; a row is its width in steps of eight dots. W fixes the common widths (0: any).
template <bool TRANS, bool HF, int W>
void plain_rows(u16 *dst, const u8 *src, s32 w, s32 h, ptrdiff_t row_step) {
    static const sprite_job none = {};
    if (W) w = W;
    for (s32 r = 0; r < h; r++) {
        for (s32 i = 0; i < w; i += 8)
            eight<5, TRANS, HF, false>(none, dst + i, src + 2 * (HF ? w - 8 - i : i));
        src += row_step;
        dst += SPE_FB_PITCH;
    }
}

using plain_fn = void (*)(u16 *, const u8 *, s32, s32, ptrdiff_t);
template <int W>
constexpr std::array<plain_fn, 4> plain_loops() {
    return {{plain_rows<false, false, W>, plain_rows<true, false, W>, plain_rows<false, true, W>,
             plain_rows<true, true, W>}};
}
// Index: width / 8 - 1 for 8 to 32 dots, else 4.
constexpr std::array<plain_fn, 4> s_plain[5] = {
    plain_loops<8>(), plain_loops<16>(), plain_loops<24>(), plain_loops<32>(), plain_loops<0>()};

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define SPE_PLAIN_AVX2 1
// The same rows sixteen dots a step where the processor has AVX2: one byte shuffle swaps the
// texels' bytes (and, reversing each half, their order under hflip).
template <bool TRANS, bool HF>
__attribute__((target("avx2"))) void plain_rows_avx2(u16 *dst, const u8 *src, s32 w, s32 h,
                                                     ptrdiff_t row_step) {
    const __m128i m16 = HF ? _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                           : _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i m32 = _mm256_broadcastsi128_si256(m16);
    const s32 w16 = w & ~15;
    for (s32 r = 0; r < h; r++) {
        s32 i = 0;
        for (; i < w16; i += 16) {
            __m256i t = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(src + 2 * (HF ? w - 16 - i : i)));
            t = _mm256_shuffle_epi8(t, m32);
            if (HF) t = _mm256_permute4x64_epi64(t, 0x4E);
            __m256i *d = reinterpret_cast<__m256i *>(dst + i);
            if (TRANS) {
                const __m256i hole = _mm256_cmpeq_epi16(t, _mm256_setzero_si256());
                t = _mm256_or_si256(t, _mm256_and_si256(hole, _mm256_loadu_si256(d)));
            }
            _mm256_storeu_si256(d, t);
        }
        if (i < w) { // the last eight dots of a width of 8 x odd
            __m128i t =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * (HF ? w - 8 - i : i)));
            t = _mm_shuffle_epi8(t, m16);
            __m128i *d = reinterpret_cast<__m128i *>(dst + i);
            if (TRANS) {
                const __m128i hole = _mm_cmpeq_epi16(t, _mm_setzero_si128());
                t = _mm_or_si128(t, _mm_and_si128(hole, _mm_loadu_si128(d)));
            }
            _mm_storeu_si128(d, t);
        }
        src += row_step;
        dst += SPE_FB_PITCH;
    }
}

constexpr plain_fn s_plain_avx2[4] = {plain_rows_avx2<false, false>, plain_rows_avx2<true, false>,
                                      plain_rows_avx2<false, true>, plain_rows_avx2<true, true>};

bool have_avx2(void) {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

} // namespace

void r_spe_draw_plain_rgb(u16 *dst, const u8 *tex, s32 w, s32 h, int trans, int hflip, int vflip) {
    const ptrdiff_t row_bytes = 2 * static_cast<ptrdiff_t>(w);
    const u8 *src = vflip ? tex + row_bytes * (h - 1) : tex;
#ifdef SPE_PLAIN_AVX2
    if (have_avx2() && g_spe_tune.plain_avx2) {
        s_plain_avx2[(trans ? 1 : 0) | (hflip ? 2 : 0)](dst, src, w, h,
                                                        vflip ? -row_bytes : row_bytes);
        return;
    }
#endif
    s_plain[w <= 32 ? w / 8 - 1 : 4][(trans ? 1 : 0) | (hflip ? 2 : 0)](
        dst, src, w, h, vflip ? -row_bytes : row_bytes);
}

void r_spe_draw_normal_simple(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int hflip,
                              int vflip) {
    sprite_job J;
    if (!setup(ctx, x, y, tex, vflip, &J)) return;
    s_simple[tex->mode][loop_index(ctx, tex, hflip)](J);
}

void r_spe_draw_normal_hl5(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int hflip,
                           int vflip) {
    sprite_job J;
    if (!setup(ctx, x, y, tex, vflip, &J)) return;
    s_hl5[loop_index(ctx, tex, hflip)](J);
}
