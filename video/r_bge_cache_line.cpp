// The cell composition cache's line driver: a picture line from the cached plane row, the
// sprite layer and at most one further layer, cut into 8-dot groups by what the sprite layer
// does there, with its writers; plus the verification that recomposes a cached line in full.
#include "host/le_bytes.h"
#include "host/log.h"
#include "host/platform.h"
#include "video/bge_local.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

u32 s_cbc_msgs; // cbc-verify messages so far

constexpr u64 ONES = 0x0101010101010101ull;
constexpr u64 HIGH = 0x8080808080808080ull;

// The plane row the line reads and the layers over it.
struct line_ctx {
    const u32 *final32, *top32;
    const u16 *key16, *final565, *top555;
    u32 px; // plane x of picture dot 0
    const bge_layer *other;
    // The other layer's pending line in its olc (from_olc 1): rows of its plane line (512
    // dots, then its first ones again) and the plane x of picture dot 0; its ratio is in its
    // record.
    int from_olc;
    const u8 *oprio, *oflags;
    const u32 *orgb;
    u32 oxoff;
    // The same line as RGB555 words for the RGB565 writers (o16 null when not usable), the
    // screen's priority, colour-calculation enable and ratio; so16 when the writer with
    // sprites may run.
    const u16 *o16;
    u32 oprio16, occ16, oratio16;
    int so16;
    u32 ocode;
    u32 osel, ssel, bsel; // offset states: other, sprite, back
    int add, offsets;
};

inline void put(u32 *out32, u16 *out16, int x, u32 c) {
    if (out16)
        out16[x] = r_bge_rgb565_of(c);
    else
        out32[x] = 0xFF000000u | c;
}

// The other layer's dots from picture dot x on: from its olc row (valid for 8 dots from any
// start) or its layer record.
struct odots {
    const u8 *p, *f;
    const u32 *rgb;
};
inline odots other_at(const line_ctx &c, int x) {
    if (c.from_olc) {
        u32 j = (u32(x) + c.oxoff) & 511;
        return {c.oprio + j, c.oflags + j, c.orgb + j};
    }
    return {c.other->prio + x, c.other->flags + x, c.other->rgb + x};
}

// 8 cached dots from plane index i into the output at x.
inline void final8(const line_ctx &c, u32 *out32, u16 *out16, int x, u32 i) {
    if (out16) {
        std::memcpy(out16 + x, c.final565 + i, 16);
        return;
    }
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi32(s32(0xFF000000u));
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.final32 + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.final32 + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out32 + x), _mm_or_si128(a, ff));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out32 + x + 4), _mm_or_si128(b, ff));
#else
    for (int k = 0; k < 8; k++) out32[x + k] = 0xFF000000u | c.final32[i + u32(k)];
#endif
}

#if defined(__SSE2__)
// 8 output dots 0xFF000000 | (a where the 16-bit lane of m is set, else b).
inline void select8(u32 *out, __m128i m, const u32 *a, const u32 *b) {
    const __m128i ff = _mm_set1_epi32(s32(0xFF000000u));
    __m128i m0 = _mm_unpacklo_epi16(m, m), m1 = _mm_unpackhi_epi16(m, m);
    const __m128i *va = reinterpret_cast<const __m128i *>(a);
    const __m128i *vb = reinterpret_cast<const __m128i *>(b);
    __m128i lo = _mm_or_si128(_mm_and_si128(m0, _mm_loadu_si128(va)),
                              _mm_andnot_si128(m0, _mm_loadu_si128(vb)));
    __m128i hi = _mm_or_si128(_mm_and_si128(m1, _mm_loadu_si128(va + 1)),
                              _mm_andnot_si128(m1, _mm_loadu_si128(vb + 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(lo, ff));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_or_si128(hi, ff));
}
#endif

#if defined(__SSE2__)
// The three 16-bit channel offsets of o for the two dots of a widened pair (blue, green, red,
// and none for the top byte).
inline __m128i offset_lanes(const s16 *o) {
    return _mm_setr_epi16(o[2], o[1], o[0], 0, o[2], o[1], o[0], 0);
}

// Four 0x00RRGGBB dots each channel offset by its lane of off and held to 0..255 (the top
// byte is left to the caller).
inline __m128i offset4(__m128i v, __m128i off) {
    const __m128i zero = _mm_setzero_si128();
    // A saturating add: the clamp to 0..255 afterwards gives the exact sum's clamp.
    __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(v, zero), off);
    __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(v, zero), off);
    return _mm_packus_epi16(lo, hi);
}

// 8 output dots 0xFF000000 | (a offset by ao where the 16-bit lane of m is set, else b offset
// by bo).
inline void select8_offset(u32 *out, __m128i m, const u32 *a, __m128i ao, const u32 *b,
                           __m128i bo) {
    const __m128i ff = _mm_set1_epi32(s32(0xFF000000u));
    const __m128i *va = reinterpret_cast<const __m128i *>(a);
    const __m128i *vb = reinterpret_cast<const __m128i *>(b);
    for (int h = 0; h < 2; h++) {
        __m128i mh = h ? _mm_unpackhi_epi16(m, m) : _mm_unpacklo_epi16(m, m);
        __m128i x = offset4(_mm_loadu_si128(va + h), ao);
        __m128i y = offset4(_mm_loadu_si128(vb + h), bo);
        __m128i v = _mm_or_si128(_mm_and_si128(mh, x), _mm_andnot_si128(mh, y));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * h), _mm_or_si128(v, ff));
    }
}
#endif

#if defined(__SSE2__)
// 8 output dots 0xFF000000 | (a sprite dot where up, else t mixed with the sprite dot s by
// the ratio of the cached top's code where mix, else the cached composition f).
inline void mix8_under(u32 *out, __m128i mix, __m128i up, const u32 *t, const u32 *s, const u32 *f,
                       const u16 *kw) {
    const __m128i zero = _mm_setzero_si128(), thirty2 = _mm_set1_epi16(32);
    u16 k8[8];
    for (int k = 0; k < 8; k++) k8[k] = u16(31 - (g_bge_cbc.ratio_of_code[kw[k] & 7] & 31));
    __m128i mixed[2];
    for (int h = 0; h < 2; h++) {
        __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 4 * h));
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * h));
        __m128i half[2];
        for (int q = 0; q < 2; q++) {
            // Two dots' channels as 16-bit lanes, each with its dot's factor.
            const int d = 4 * h + 2 * q;
            __m128i fk =
                _mm_unpacklo_epi64(_mm_set1_epi16(s16(k8[d])), _mm_set1_epi16(s16(k8[d + 1])));
            __m128i tw = q ? _mm_unpackhi_epi8(tv, zero) : _mm_unpacklo_epi8(tv, zero);
            __m128i sw = q ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
            half[q] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(tw, fk),
                                                   _mm_mullo_epi16(sw, _mm_sub_epi16(thirty2, fk))),
                                     5);
        }
        mixed[h] = _mm_packus_epi16(half[0], half[1]);
    }
    const __m128i ff = _mm_set1_epi32(s32(0xFF000000u));
    const __m128i *vs = reinterpret_cast<const __m128i *>(s);
    const __m128i *vf = reinterpret_cast<const __m128i *>(f);
    for (int h = 0; h < 2; h++) {
        __m128i m = h ? _mm_unpackhi_epi16(mix, mix) : _mm_unpacklo_epi16(mix, mix);
        __m128i u = h ? _mm_unpackhi_epi16(up, up) : _mm_unpacklo_epi16(up, up);
        __m128i v =
            _mm_or_si128(_mm_and_si128(m, mixed[h]), _mm_andnot_si128(m, _mm_loadu_si128(vf + h)));
        v = _mm_or_si128(_mm_and_si128(u, _mm_loadu_si128(vs + h)), _mm_andnot_si128(u, v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * h), _mm_or_si128(v, ff));
    }
}
#endif

// One dot resolved from the cached keys, the sprite (when sprite) and the other layer (when
// there is one), with its colour offset: 0x00RRGGBB.
u32 resolve_dot(const line_ctx &c, int x, int sprite) {
    const bge_layer &sp = g_bge_line.lay[BGE_LAYER_SPRITE];
    u32 i = (u32(x) + c.px) & 511;
    u32 kw = c.key16[i];
    u32 T = kw & 0x3F, H = kw >> 8;
    u32 S = sprite && sp.prio[x] ? u32(sp.prio[x]) * 8 + 7 : 0;
    u32 O = 0, orgb = 0, ofl = 0;
    if (c.other) {
        odots o = other_at(c, x);
        if (o.p[0]) O = u32(o.p[0]) * 8 + c.ocode, orgb = o.rgb[0], ofl = o.f[0];
    }
    u32 M = S > O ? S : O;
    u32 col, sel;
    if (H >= M) {
        col = c.final32[i];
        sel = c.bsel;
    } else {
        u32 top, sec, ratio;
        int mixed;
        if (M > T) {
            if (S > O) {
                top = sp.rgb[x];
                sec = O > T ? orgb : c.top32[i];
                mixed = sp.flags[x] & 1;
                ratio = sp.ratio[x];
                sel = c.ssel;
            } else {
                top = orgb;
                sec = S > T ? sp.rgb[x] : c.top32[i];
                mixed = ofl & 1;
                ratio = c.other->ratio[x];
                sel = c.osel;
            }
        } else {
            top = c.top32[i];
            sec = S > O ? sp.rgb[x] : orgb;
            mixed = (kw >> 6) & 1;
            ratio = g_bge_cbc.ratio_of_code[T & 7];
            sel = c.bsel;
        }
        col = !mixed  ? top
              : c.add ? r_bge_mix_add(top, sec)
                      : r_bge_mix_ratio(top, sec, 31 - (ratio & 31));
    }
    if (c.offsets && sel) col = r_bge_offset_of(col, sel);
    return col;
}

void resolve_span(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1, int sprite) {
    for (int x = x0; x < x1; x++) put(out32, out16, x, resolve_dot(c, x, sprite));
}

// The cached row alone over [x0, x1), with the back screen's offset when it has one.
void copy_run(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1) {
    if (c.offsets && c.bsel) {
        int x = x0;
#if defined(__SSE2__)
        if (!out16) {
            const __m128i bo = offset_lanes(&g_bge_comp.offv[c.bsel == 2 ? 3 : 0]);
            const __m128i ff = _mm_set1_epi32(s32(0xFF000000u));
            for (; x + 8 <= x1; x += 8) {
                const __m128i *f =
                    reinterpret_cast<const __m128i *>(c.final32 + ((u32(x) + c.px) & 511));
                for (int h = 0; h < 2; h++)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out32 + x + 4 * h),
                                     _mm_or_si128(offset4(_mm_loadu_si128(f + h), bo), ff));
            }
        }
#endif
        for (; x < x1; x++)
            put(out32, out16, x, r_bge_offset_of(c.final32[(u32(x) + c.px) & 511], c.bsel));
        return;
    }
    int x = x0;
    for (; x + 8 <= x1; x += 8) final8(c, out32, out16, x, (u32(x) + c.px) & 511);
    for (; x < x1; x++) {
        u32 i = (u32(x) + c.px) & 511;
        if (out16)
            out16[x] = c.final565[i];
        else
            out32[x] = 0xFF000000u | c.final32[i];
    }
}

// The other layer over the cache, 8 dots from x: the other layer lies above every cached dot,
// so where it is opaque it shows (mixed with the cached top colour when it calculates colour)
// and elsewhere the cached composition stands.
template <int ADD>
void other8(const line_ctx &c, u32 *out32, u16 *out16, int x) {
    u32 i = (u32(x) + c.px) & 511;
    odots o = other_at(c, x);
    u64 pv = le64_load(o.p);
    if (!pv) {
        final8(c, out32, out16, x, i);
        return;
    }
#if defined(__SSE2__)
    // Opaque dots without colour calculation: a select between the two rows.
    if (!out16 && !(le64_load(o.f) & ONES & (((pv + 0x7F7F7F7F7F7F7F7Full) & HIGH) >> 7)) &&
        !(pv & HIGH)) {
        __m128i z = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(o.p)),
                                   _mm_setzero_si128());
        select8(out32 + x, _mm_unpacklo_epi8(z, z), c.final32 + i, o.rgb);
        return;
    }
#endif
    const u8 *ra = c.other->ratio + x;
    for (int k = 0; k < 8; k++) {
        u32 col;
        if (!o.p[k])
            col = c.final32[i + u32(k)];
        else if (!(o.f[k] & 1))
            col = o.rgb[k];
        else
            col = ADD ? r_bge_mix_add(o.rgb[k], c.top32[i + u32(k)])
                      : r_bge_mix_ratio(o.rgb[k], c.top32[i + u32(k)], 31 - (ra[k] & 31u));
        if (out16 && !o.p[k])
            out16[x + k] = c.final565[i + u32(k)];
        else
            put(out32, out16, x + k, col);
    }
}

// Class 0 under the other layer without colour offsets, taking the other layer from its
// record (cbc_o_out) or straight from its olc line (cbc_o_out_c): whole groups by the
// other-over-cache rule, the last dots one by one.
void cbc_o_groups(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1) {
    int x = x0;
#if defined(__SSE2__)
    // Into 32-bit pictures, groups whose opaque dots of the other layer calculate no colour
    // take the select between the two rows even where the other layer is transparent
    // throughout: no branch on its coverage, which follows its cells and is badly predicted.
    // The rows and offsets are taken into locals: the stores into the picture could alias
    // the context's fields.
    if (!out16 && !g_bge_tune.baseline_simd) {
        const odots o0 = other_at(c, 0);
        const u32 oxoff = c.from_olc ? c.oxoff : 0, omask = c.from_olc ? 511 : ~0u;
        const u8 *op = c.from_olc ? c.oprio : o0.p, *of = c.from_olc ? c.oflags : o0.f;
        const u32 *orgb = c.from_olc ? c.orgb : o0.rgb;
        const u32 *fin = c.final32, px = c.px;
        for (; x + 8 <= x1; x += 8) {
            const u32 i = (u32(x) + px) & 511, j = (u32(x) + oxoff) & omask;
            const u64 pv = le64_load(op + j);
            if ((le64_load(of + j) & ONES & (((pv + 0x7F7F7F7F7F7F7F7Full) & HIGH) >> 7)) |
                (pv & HIGH)) {
                c.add ? other8<1>(c, out32, out16, x) : other8<0>(c, out32, out16, x);
                continue;
            }
            __m128i z = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(op + j)),
                                       _mm_setzero_si128());
            select8(out32 + x, _mm_unpacklo_epi8(z, z), fin + i, orgb + j);
        }
    }
#endif
    for (; x + 8 <= x1; x += 8)
        c.add ? other8<1>(c, out32, out16, x) : other8<0>(c, out32, out16, x);
    resolve_span(c, out32, out16, x, x1, 0);
}
void cbc_o_out(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1) {
    cbc_o_groups(c, out32, out16, x0, x1);
}
void cbc_o_out_c(const line_ctx &c, u32 *out32, int x0, int x1) {
    cbc_o_groups(c, out32, nullptr, x0, x1);
}

// The simple selection over whole groups from x0 while no other layer shows in them: every
// dot either the cached composition unchanged or a sprite dot without colour calculation,
// each with its layer's colour offset. Returns the first dot not written.
int cbc_sel(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1) {
    const bge_layer &sp = g_bge_line.lay[BGE_LAYER_SPRITE];
    const int offs = c.offsets && (c.bsel || c.ssel);
#if defined(__SSE2__)
    static const s16 none[3] = {0, 0, 0};
    const __m128i soff =
        offset_lanes(offs && c.ssel ? &g_bge_comp.offv[c.ssel == 2 ? 3 : 0] : none);
    const __m128i boff =
        offset_lanes(offs && c.bsel ? &g_bge_comp.offv[c.bsel == 2 ? 3 : 0] : none);
#endif
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        if (c.other && le64_load(other_at(c, x).p)) return x;
        u32 i = (u32(x) + c.px) & 511;
#if defined(__SSE2__)
        if (!out16 && !(le64_load(sp.prio + x) & HIGH)) {
            // The same test on 8 keys at once: T, H and the sprite key S as 16-bit lanes.
            const __m128i zero = _mm_setzero_si128();
            __m128i kw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.key16 + i));
            __m128i p = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(sp.prio + x)), zero);
            __m128i f = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(sp.flags + x)), zero);
            __m128i opaque = _mm_xor_si128(_mm_cmpeq_epi16(p, zero), _mm_set1_epi16(-1));
            __m128i S =
                _mm_and_si128(_mm_or_si128(_mm_slli_epi16(p, 3), _mm_set1_epi16(7)), opaque);
            __m128i T = _mm_and_si128(kw, _mm_set1_epi16(0x3F));
            __m128i H = _mm_srli_epi16(kw, 8);
            __m128i cc =
                _mm_cmpeq_epi16(_mm_and_si128(kw, _mm_set1_epi16(0x40)), _mm_set1_epi16(0x40));
            __m128i up = _mm_cmpgt_epi16(S, T);
            __m128i scc = _mm_cmpeq_epi16(_mm_and_si128(f, _mm_set1_epi16(1)), _mm_set1_epi16(1));
            __m128i stop =
                _mm_or_si128(_mm_and_si128(up, scc),
                             _mm_andnot_si128(up, _mm_and_si128(cc, _mm_cmpgt_epi16(S, H))));
            if (_mm_movemask_epi8(stop)) {
                // Stopped only by sprite dots under a colour-calculating cached top, by
                // ratio: those dots mixed eight at a time, the rest selected as below.
                if (offs || c.add || g_bge_tune.baseline_simd ||
                    _mm_movemask_epi8(_mm_and_si128(up, scc)))
                    return x;
                mix8_under(out32 + x, stop, up, c.top32 + i, sp.rgb + x, c.final32 + i,
                           c.key16 + i);
                continue;
            }
            if (offs)
                select8_offset(out32 + x, up, sp.rgb + x, soff, c.final32 + i, boff);
            else
                select8(out32 + x, up, sp.rgb + x, c.final32 + i);
            continue;
        }
#endif
        u32 show = 0; // bit k: the sprite shows at dot k
        for (int k = 0; k < 8; k++) {
            u32 kw = c.key16[i + u32(k)];
            u32 T = kw & 0x3F, H = kw >> 8;
            u32 p = sp.prio[x + k];
            u32 S = p ? p * 8 + 7 : 0;
            if (S > T) {
                if (sp.flags[x + k] & 1) return x;
                show |= 1u << k;
            } else if ((kw & 0x40) && S > H) {
                return x;
            }
        }
        if (offs) { // each dot with the offset of the layer it shows
            for (int k = 0; k < 8; k++) {
                int s = (show >> k) & 1;
                u32 col = s ? sp.rgb[x + k] : c.final32[i + u32(k)];
                u32 sel = s ? c.ssel : c.bsel;
                put(out32, out16, x + k, sel ? r_bge_offset_of(col, sel) : col);
            }
            continue;
        }
        for (int k = 0; k < 8; k++) {
            if ((show >> k) & 1)
                put(out32, out16, x + k, sp.rgb[x + k]);
            else if (out16)
                out16[x + k] = c.final565[i + u32(k)];
            else
                out32[x + k] = 0xFF000000u | c.final32[i + u32(k)];
        }
    }
    return x;
}

// The cached run of [x0, x1) with the sprite layer merged (sprite 1) or not, and the other
// layer where there is one.
void cbc_run(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1, int sprite) {
    if (!sprite) {
        if (!c.other)
            copy_run(c, out32, out16, x0, x1);
        else if (c.offsets && (c.bsel || c.osel))
            resolve_span(c, out32, out16, x0, x1, 0);
        else if (c.from_olc && !out16)
            cbc_o_out_c(c, out32, x0, x1);
        else
            cbc_o_out(c, out32, out16, x0, x1);
        return;
    }
    for (int x = x0; x < x1;) {
        int s = cbc_sel(c, out32, out16, x, x1);
        if (s >= x1) return;
        int e = s + 8 < x1 ? s + 8 : x1;
        resolve_span(c, out32, out16, s, e, 1);
        x = e;
    }
}

// An RGB555 word (red in bits 10-14) as 0x00RRGGBB, and directly as RGB565.
inline u32 rgb_of555(u32 v) {
    return ((v << 9) & 0xF80000) | ((v << 6) & 0xF800) | ((v << 3) & 0xF8);
}
inline u16 rgb565_of555(u32 v) {
    return u16((v & 0x1F) | ((v << 1) & 0xFFC0));
}

// The RGB555 dot o on top of the 0x00RRGGBB colour s by mode (0 shown alone, 1 added, 2 by
// ratio r), offset by off when given, as RGB565.
inline u16 mix555(u32 o, u32 s, int mode, u32 r, const s16 *off) {
    u32 c = rgb_of555(o);
    if (mode == 1) c = r_bge_mix_add(c, s);
    if (mode == 2) c = r_bge_mix_ratio(c, s, 31 - (r & 31));
    return r_bge_rgb565_of(off ? r_bge_offset_by(c, off) : c);
}

} // namespace

// Class 0 for RGB565 output from the other screen's RGB555 line: whole groups from x0; stops
// at a group it cannot serve (with an offset, one with a transparent dot of the other layer)
// and returns its first dot (end when it served everything; the last fewer than 8 dots are
// left to the caller).
int r_bge_cbc_o16_out(u16 *out16, int x0, int x1, const u16 *final565, const u16 *top555,
                      const u16 *o16, u32 oxoff, u32 cc, u32 ratio, int add, const s16 *off) {
    const int mode = !cc ? 0 : add ? 1 : 2;
    const u32 px = g_bge_cbc.plane_x;
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        u32 i = (u32(x) + px) & 511, j = (u32(x) + oxoff) & 511;
        const u16 *o = o16 + j;
        if (off) {
            for (int k = 0; k < 8; k++)
                if (!(o[k] & 0x8000)) return x;
            for (int k = 0; k < 8; k++)
                out16[x + k] = mix555(o[k], rgb_of555(top555[i + u32(k)]), mode, ratio, off);
            continue;
        }
        u64 a, b;
        std::memcpy(&a, o, 8);
        std::memcpy(&b, o + 4, 8);
        if (!(a | b)) {
            std::memcpy(out16 + x, final565 + i, 16);
            continue;
        }
        if (mode == 0) {
#if defined(__SSE2__)
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(o));
            __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(final565 + i));
            __m128i z = _mm_cmpeq_epi16(v, _mm_setzero_si128());
            __m128i conv =
                _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x1F)),
                             _mm_and_si128(_mm_slli_epi16(v, 1), _mm_set1_epi16(s16(0xFFC0))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out16 + x),
                             _mm_or_si128(_mm_and_si128(z, f), _mm_andnot_si128(z, conv)));
            continue;
#endif
        }
        for (int k = 0; k < 8; k++)
            out16[x + k] = !o[k] ? final565[i + u32(k)]
                           : mode == 0
                               ? rgb565_of555(o[k])
                               : mix555(o[k], rgb_of555(top555[i + u32(k)]), mode, ratio, nullptr);
    }
    return x;
}

// Class 1 for RGB565 output from the other screen's RGB555 line, whose dots all have priority
// oprio, with the sprite layer (no sprite colour calculation): whole groups in which the other
// layer is opaque at every dot; returns as r_bge_cbc_o16_out.
int r_bge_cbc_so16_out(u16 *out16, int x0, int x1, const u16 *top555, const u16 *key16,
                       const u16 *o16, u32 oxoff, u32 oprio, u32 cc, u32 ratio, int add,
                       const s16 *ooff, const s16 *soff) {
    static const s16 zero[3] = {0, 0, 0};
    const bge_layer &sp = g_bge_line.lay[BGE_LAYER_SPRITE];
    const int mode = !cc ? 0 : add ? 1 : 2;
    const u32 px = g_bge_cbc.plane_x;
    const int offs = ooff || soff;
    if (offs && !ooff) ooff = zero;
    if (offs && !soff) soff = zero;
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        u32 i = (u32(x) + px) & 511, j = (u32(x) + oxoff) & 511;
        const u16 *o = o16 + j;
        for (int k = 0; k < 8; k++)
            if (!(o[k] & 0x8000)) return x;
        for (int k = 0; k < 8; k++) {
            u32 p = sp.prio[x + k];
            if (p && p >= oprio) {
                u32 s = sp.rgb[x + k];
                out16[x + k] = r_bge_rgb565_of(offs ? r_bge_offset_by(s, soff) : s);
                continue;
            }
            if (!mode) {
                out16[x + k] = offs ? mix555(o[k], 0, 0, 0, ooff) : rgb565_of555(o[k]);
                continue;
            }
            u32 S = p ? p * 8 + 7 : 0;
            u32 sec =
                S > (key16[i + u32(k)] & 0x3Fu) ? sp.rgb[x + k] : rgb_of555(top555[i + u32(k)]);
            out16[x + k] = mix555(o[k], sec, mode, ratio, offs ? ooff : nullptr);
        }
    }
    return x;
}

namespace {

// Class of an 8-dot group of the sprite layer from dot g: 0 no sprite dot, 3 the sprite alone,
// 1 merged with the cache, 2 composed in full; t the lowest priority above every background.
int group_class(int g, int n, int t) {
    const bge_layer &sp = g_bge_line.lay[BGE_LAYER_SPRITE];
    if (g + 8 <= n) {
        u64 pv = le64_load(sp.prio + g);
        if (!pv) return 0;
        if (!(pv & HIGH) && t <= 0x7F) {
            u64 fv = le64_load(sp.flags + g);
            u64 ge = ((pv | HIGH) - u64(t) * ONES) & HIGH; // high bit where prio >= t
            if (ge == HIGH && !(fv & (3 * ONES))) return 3;
            u64 opaque = (pv + 0x7F7F7F7F7F7F7F7Full) & HIGH;
            u64 shadow = ((fv & (2 * ONES)) << 6) & opaque;
            return g_bge_cbc.sprite_merge && !shadow ? 1 : 2;
        }
    }
    int end = g + 8 < n ? g + 8 : n;
    int any = 0, alone = end - g == 8, shadow = 0;
    for (int x = g; x < end; x++) {
        u32 p = sp.prio[x];
        if (!p) {
            alone = 0;
            continue;
        }
        any = 1;
        if (int(p) < t || (sp.flags[x] & 3)) alone = 0;
        if (sp.flags[x] & 2) shadow = 1;
    }
    if (!any) return 0;
    if (alone) return 3;
    return g_bge_cbc.sprite_merge && !shadow ? 1 : 2;
}

int screen_max_prio(int L) {
    int reg = L == BGE_RBG1 ? 0 : L;
    int p = g_rlive.screen_prio[reg];
    if (g_rlive.special_prio[reg] == 1) p = (p & 6) | 1;
    return p;
}

inline u32 plane_line(int row) {
    return u32(s32(((s64(row) << 16) + g_bge_cbc.scroll_y) >> 16)) & 511;
}

// Class 0 (sprite 0) or 1 over [a, b): through the RGB565 writer of the class where it may
// run, each group it hands back through the general run; else the general run alone.
void writers16(const line_ctx &c, u32 *out32, u16 *out16, int a, int b, int sprite, const s16 *ooff,
               const s16 *soff) {
    if (!(sprite ? c.so16 : c.o16 != nullptr)) {
        cbc_run(c, out32, out16, a, b, sprite);
        return;
    }
    for (int x = a; x < b;) {
        int s = sprite ? r_bge_cbc_so16_out(out16, x, b, c.top555, c.key16, c.o16, c.oxoff,
                                            c.oprio16, c.occ16, c.oratio16, c.add, ooff, soff)
                       : r_bge_cbc_o16_out(out16, x, b, c.final565, c.top555, c.o16, c.oxoff,
                                           c.occ16, c.oratio16, c.add, ooff);
        if (s >= b) break;
        int e = s + 8 < b ? s + 8 : b;
        cbc_run(c, out32, out16, s, e, sprite);
        x = e;
    }
}

inline const s16 *offset_triple(u32 sel) {
    return sel ? &g_bge_comp.offv[3 * (sel - 1)] : nullptr;
}

} // namespace

int r_bge_cbc_line(const int *list, int count, int row, int n, u32 back, u32 *out32, u16 *out16,
                   int ratio_mode, int add_mode, int offsets) {
    int other = -1, code = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE || g_bge_cbc.cached[L] || g_bge_line.clear[L]) continue;
        if (other >= 0 || !g_bge_cbc.above[L]) {
            g_bge_cbc.lines_not++;
            return 0;
        }
        other = L, code = 7 - i;
    }
    // A pending olc line stays pending: the writers read it in place; full compositions copy
    // the stretch they need.
    const int pend = other >= 0 && other <= BGE_NBG3 && g_bge_line.olc_pend[other];
    int t = g_bge_cbc.top_prio;
    if (other >= 0 && screen_max_prio(other) > t) t = screen_max_prio(other);
    if (t < 1) t = 1;

    line_ctx c;
    const u32 py = plane_line(row);
    size_t at = size_t(py) * CBC_ROW;
    c.final32 = g_bge_cbc.final32 + at;
    c.top32 = g_bge_cbc.top32 + at;
    c.key16 = g_bge_cbc.key16 + at;
    c.final565 = g_bge_cbc.final565 + at;
    c.top555 = g_bge_cbc.top555 + at;
    c.px = g_bge_cbc.plane_x;
    c.other = other >= 0 ? &g_bge_line.lay[other] : nullptr;
    c.from_olc = 0;
    c.o16 = nullptr;
    c.so16 = 0;
    if (pend) {
        r_bge_olc_line_rows(other, &c.oprio, &c.oflags, &c.orgb, &c.oxoff);
        c.from_olc = 1;
        int uniform = 0;
        const u16 *o16;
        if (out16 && g_bge_cbc.use16 &&
            r_bge_olc_line_rows16(other, &o16, &c.oprio16, &c.occ16, &c.oratio16, &uniform)) {
            c.o16 = o16;
            c.so16 = uniform && !((g_rlive.cc_enable >> 6) & 1);
        }
    }
    c.ocode = u32(code);
    c.osel = other >= 0 ? g_bge_comp.offsel[LAYER_BIT[other]] : 0;
    c.ssel = g_bge_comp.offsel[6];
    c.bsel = g_bge_comp.offsel[5];
    c.add = add_mode;
    c.offsets = offsets;
    static const s16 no_offset[3] = {0, 0, 0};
    const s16 *ooff = offsets ? offset_triple(c.osel) : nullptr;
    const s16 *soff = offsets ? offset_triple(c.ssel) : nullptr;
    // The class-0 RGB565 writer shows cached dots without offsets: with the back offset in use
    // it gets a zero triple, so that it hands every group with a cached dot back.
    const s16 *ooff0 = ooff ? ooff : offsets && c.bsel ? no_offset : nullptr;

    const u8 *sprio = g_bge_line.lay[BGE_LAYER_SPRITE].prio;
    const int groups = (n + 7) / 8, whole = n / 8;
    int next = groups > 0 ? group_class(0, n, t) : 0;
    for (int g = 0; g < groups;) {
        int k = next, h = g + 1;
        if (k == 0) { // runs of empty sprite groups, the common case, four groups a test
            while (h + 4 <= whole &&
                   !(le64_load(sprio + h * 8) | le64_load(sprio + h * 8 + 8) |
                     le64_load(sprio + h * 8 + 16) | le64_load(sprio + h * 8 + 24)))
                h += 4;
            while (h < whole && !le64_load(sprio + h * 8)) h++;
        }
        while (h < groups && (next = group_class(h * 8, n, t)) == k) h++;
        int a = g * 8, b = h * 8 < n ? h * 8 : n;
        g = h;
        int len = b - a;
        switch (k) {
        case 3:
            g_bge_cbc.dots_sprite += u32(len);
            r_bge_sprite_out(out32, out16, a, b, offsets);
            break;
        case 2: {
            if (pend) r_bge_olc_copy(other, a, b);
            g_bge_cbc.dots_composed += u32(len);
            for (int q = 0; q < g_bge_cbc.n; q++) {
                int L = g_bge_cbc.screens[q];
                r_bge_nbg_span(L, s32((g_bge_cbc.plane_x + u32(a)) & 511), s32(py), len, a,
                               &g_bge_line.lay[L]);
            }
            r_bge_merge_list_keys(list, count, a, b);
            r_bge_compose_line_r(list, count, back, out32, out16, a, b, ratio_mode, add_mode,
                                 offsets);
            break;
        }
        case 0:
            g_bge_cbc.dots_cached += u32(len);
            writers16(c, out32, out16, a, b, 0, ooff0, nullptr);
            break;
        default: g_bge_cbc.dots_merged += u32(len); writers16(c, out32, out16, a, b, 1, ooff, soff);
        }
    }
    g_bge_cbc.lines_cached++;
    return 1;
}

void r_bge_cbc_verify(const int *list, int count, int row, int n, int margin, u32 back, u32 *out32,
                      u16 *out16, int ratio_mode, int add_mode, int offsets) {
    static u32 ref32[BGE_LINE_DOTS];
    static u16 ref16[BGE_LINE_DOTS];
    r_bge_olc_copy_pending(n);
    for (int k = 0; k < g_bge_cbc.n; k++)
        r_bge_nbg_line(g_bge_cbc.screens[k], row, n, margin, &g_bge_line.lay[g_bge_cbc.screens[k]]);
    r_bge_merge_list_keys(list, count, 0, n);
    r_bge_compose_line(list, count, back, out16 ? nullptr : ref32, out16 ? ref16 : nullptr, n,
                       ratio_mode, add_mode, offsets);
    for (int x = 0; x < n; x++) {
        u32 got = out16 ? out16[x] : out32[x], want = out16 ? ref16[x] : ref32[x];
        if (got == want) continue;
        if (s_cbc_msgs++ < 40)
            v3d_log("cbc-verify: frame %u line %d dot %d: cache %08x, composed %08x (spr prio %u)",
                    platform_frame_count(), row, x, got, want,
                    u32(g_bge_line.lay[BGE_LAYER_SPRITE].prio[x]));
        return;
    }
}

u32 r_bge_cbc_verify_count(void) {
    return s_cbc_msgs;
}

void r_bge_cbc_verify_reset_for_test(void) {
    s_cbc_msgs = 0;
}
