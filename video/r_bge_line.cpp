// Line composition: which layer shows at each dot, colour calculation with the layer beneath,
// sprite shadow and colour offsets, into 32-bit or RGB565 dots; a per-dot path and a grouped
// path of 8 dots at a time in SSE2 lanes that gives the same dots.
#include "video/bge_local.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bge_layer g_lines[BGE_LAYERS];
bge_layer *s_lay_of_code[8];
s32 s_bit_of_code[8];
u8 s_offsel[8];
s16 s_offv[6];

namespace {

// Gathered per dot: top colour, second colour, the top colour's weight in 32nds, offset select.
u32 s_gtop[BGE_LINE_DOTS];
u32 s_gsec[BGE_LINE_DOTS];
u8 s_gfac[BGE_LINE_DOTS];
u8 s_gsel[BGE_LINE_DOTS];

inline u32 ch(u32 c, int s) {
    return (c >> s) & 0xFF;
}

inline u32 clamp255(s32 v) {
    return v < 0 ? 0u : v > 255 ? 255u : u32(v);
}

inline u32 mix_ratio(u32 t, u32 s, u32 k) {
    u32 r = (ch(t, 16) * k + ch(s, 16) * (32 - k)) >> 5;
    u32 g = (ch(t, 8) * k + ch(s, 8) * (32 - k)) >> 5;
    u32 b = (ch(t, 0) * k + ch(s, 0) * (32 - k)) >> 5;
    return (r << 16) | (g << 8) | b;
}

inline u32 mix_add(u32 t, u32 s) {
    u32 r = ch(t, 16) + ch(s, 16), g = ch(t, 8) + ch(s, 8), b = ch(t, 0) + ch(s, 0);
    return ((r > 255 ? 255 : r) << 16) | ((g > 255 ? 255 : g) << 8) | (b > 255 ? 255 : b);
}

inline u32 add_offset(u32 c, u32 sel) {
    const s16 *o = &s_offv[sel == 2 ? 3 : 0];
    return (clamp255(s32(ch(c, 16)) + o[0]) << 16) | (clamp255(s32(ch(c, 8)) + o[1]) << 8) |
           clamp255(s32(ch(c, 0)) + o[2]);
}

// Output stage: KIND 0 top colour, 2 mixed by ratio, 4 added; +1 with offsets.
template <int KIND>
void output(u32 *out32, u16 *out16, int first, int end) {
    for (int x = first; x < end; x++) {
        u32 c = s_gtop[x];
        if ((KIND & 6) == 2) c = mix_ratio(c, s_gsec[x], s_gfac[x]);
        if ((KIND & 6) == 4) c = mix_add(c, s_gsec[x]);
        if ((KIND & 1) && s_gsel[x]) c = add_offset(c, s_gsel[x]);
        if (out16)
            out16[x] = rgb565_of(c);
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
    const bge_layer *back_rec = s_lay_of_code[0];
    for (int x = first; x < end; x++) {
        int t = key_top[x] & 7, s = key_sec[x] & 7;
        const bge_layer *T = s_lay_of_code[t];
        u32 f = t ? T->flags[x] : 0;
        fl |= f;
        if (f & 2) {
            int bit = 5;
            s_gtop[x] = shadow_dot_out(list, count, x, back, &bit);
            s_gsec[x] = 0;
            s_gfac[x] = 32;
            if (OFFS) s_gsel[x] = s_offsel[bit & 7];
            continue;
        }
        s_gtop[x] = t ? T->rgb[x] : back;
        if (OFFS) s_gsel[x] = s_offsel[s_bit_of_code[t] & 7];
        if (f & 1) {
            const bge_layer *S = s ? s_lay_of_code[s] : back_rec;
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

void set_layer_codes(const int *list, int count) {
    for (int c = 0; c < 8; c++) {
        s_lay_of_code[c] = &g_lines[BGE_LAYER_BACK];
        s_bit_of_code[c] = 5;
    }
    for (int i = 0; i < count && i < 7; i++) {
        s_lay_of_code[7 - i] = &g_lines[list[i]];
        s_bit_of_code[7 - i] = LAYER_BIT[list[i]];
    }
}

u32 shadow_dot_out(const int *list, int count, int x, u32 back, int *bit) {
    const bge_live &l = g_rlive;
    int b = -1, e = -1;
    u32 pb = 0, pe = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE || s_line_clear[L]) continue;
        u32 p = g_lines[L].prio[x];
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
    const bge_layer &B = g_lines[b];
    u32 v = B.rgb[x] & 0xFFFFFF;
    if ((l.shadow_enable >> k) & 1) v = (v >> 1) & 0x7F7F7F;
    if (!(B.flags[x] & 1)) return v;
    u32 sec = e >= 0 ? g_lines[e].rgb[x] & 0xFFFFFF : back;
    if (l.cc_add_mode) return mix_add(v, sec);
    u32 r = l.cc_ratio_mode ? (e >= 0 ? g_lines[e].ratio[x] : l.back_ratio) : B.ratio[x];
    return mix_ratio(v, sec, 31 - (r & 31));
}

namespace {

// The per-dot path over [first, end): gather, then one output kernel for the range.
void compose_dots(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first, int end,
                  int ratio_mode, int add_mode, int offsets) {
    int v = (ratio_mode ? 1 : 0) + (add_mode ? 2 : 0) + (offsets ? 4 : 0);
    u32 fl = GATHER[v](list, count, back, first, end);
    int kind = (offsets ? 1 : 0) + ((fl & 1) ? (add_mode ? 4 : 2) : 0);
    OUTPUT[kind](out32, out16, first, end);
}

#if defined(__SSE2__)

constexpr u64 B01 = 0x0101010101010101ull;

inline u64 load8(const u8 *p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline __m128i bytes8(u64 v) {
    return _mm_cvtsi64_si128(s64(v));
}

// A composed layer as the grouped path sees it.
struct group_entry {
    __m128i code8;        // the layer code in every byte
    __m128i code32;       // and in every 32-bit lane
    __m128i sel8;         // its offset select in every byte
    const bge_layer *rec; // null for the back screen
};

inline group_entry entry_of(int code, const bge_layer *rec) {
    return group_entry{_mm_set1_epi8(char(code)), _mm_set1_epi32(code),
                       _mm_set1_epi8(char(s_offsel[s_bit_of_code[code] & 7])), rec};
}

// One 8-dot group gathered: top and second colours (dots 0-3, 4-7), top flags, the ratio that
// decides the weight, offset selects.
struct group_vals {
    __m128i top[2], sec[2];
    u64 flags, ratio, sel;
};

#define BGE_INLINE inline __attribute__((always_inline))

// (t x k + s x (32 - k)) >> 5 in 16-bit lanes.
BGE_INLINE __m128i mix16(__m128i t, __m128i s, __m128i k) {
    const __m128i a = _mm_mullo_epi16(t, k);
    const __m128i b = _mm_mullo_epi16(s, _mm_sub_epi16(_mm_set1_epi16(32), k));
    return _mm_srli_epi16(_mm_add_epi16(a, b), 5);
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

// Masked merge of one 8-dot group: for each code present among the 8 keys, its layer's colours
// (the back colour for the back screen) fill the dots of that code in c[0] (dots 0-3) and
// c[1] (dots 4-7); bytes(entry, mask) then merges the byte arrays under the 8-bit mask.
template <class F>
BGE_INLINE void merge_group(u64 keys, const group_entry *ent, int x, __m128i backv, __m128i c[2],
                            F &&bytes) {
    const __m128i zero = _mm_setzero_si128();
    auto bit = [keys](int k) { return 1u << (u32(keys >> k) & 7); };
    const u32 present = bit(0) | bit(8) | bit(16) | bit(24) | bit(32) | bit(40) | bit(48) | bit(56);
    const __m128i kv = bytes8(keys);
    const __m128i k16 = _mm_unpacklo_epi8(kv, zero);
    const __m128i k0 = _mm_unpacklo_epi16(k16, zero), k1 = _mm_unpackhi_epi16(k16, zero);
    c[0] = c[1] = zero;
    for (u32 m = present; m; m &= m - 1) {
        const group_entry &en = ent[std::countr_zero(m)];
        __m128i a0 = backv, a1 = backv;
        if (en.rec) {
            const __m128i *p = reinterpret_cast<const __m128i *>(en.rec->rgb + x);
            a0 = _mm_loadu_si128(p);
            a1 = _mm_loadu_si128(p + 1);
        }
        c[0] = _mm_or_si128(c[0], _mm_and_si128(_mm_cmpeq_epi32(k0, en.code32), a0));
        c[1] = _mm_or_si128(c[1], _mm_and_si128(_mm_cmpeq_epi32(k1, en.code32), a1));
        bytes(en, _mm_cmpeq_epi8(kv, en.code8));
    }
}

// Composes and stores one gathered group at out + x.
template <int ADD, int OFFS, int OUT16>
BGE_INLINE void group_out(const group_vals &g, __m128i off_a, __m128i off_b, u32 *out32, u16 *out16,
                          int x) {
    const __m128i zero = _mm_setzero_si128();
    __m128i c0 = g.top[0], c1 = g.top[1];
    const bool mix = (g.flags & B01) != 0;
    const bool offs = OFFS && g.sel != 0;
    if (ADD && mix) {
        // Add mode: the second colour counts only where the top dot calculates.
        const __m128i cc8 =
            _mm_cmpeq_epi8(_mm_and_si128(bytes8(g.flags), _mm_set1_epi8(1)), _mm_set1_epi8(1));
        const __m128i cc16 = _mm_unpacklo_epi8(cc8, cc8);
        c0 = _mm_adds_epu8(c0, _mm_and_si128(g.sec[0], _mm_unpacklo_epi16(cc16, cc16)));
        c1 = _mm_adds_epu8(c1, _mm_and_si128(g.sec[1], _mm_unpackhi_epi16(cc16, cc16)));
    }
    if ((!ADD && mix) || offs) {
        __m128i a0 = _mm_unpacklo_epi8(c0, zero), a1 = _mm_unpackhi_epi8(c0, zero);
        __m128i a2 = _mm_unpacklo_epi8(c1, zero), a3 = _mm_unpackhi_epi8(c1, zero);
        if (!ADD && mix) {
            // Weight of the top colour: 31 - ratio where the dot calculates, else 32.
            const __m128i cc8 =
                _mm_cmpeq_epi8(_mm_and_si128(bytes8(g.flags), _mm_set1_epi8(1)), _mm_set1_epi8(1));
            const __m128i w8 =
                _mm_sub_epi8(_mm_set1_epi8(31), _mm_and_si128(bytes8(g.ratio), _mm_set1_epi8(31)));
            const __m128i k8 =
                _mm_or_si128(_mm_and_si128(cc8, w8), _mm_andnot_si128(cc8, _mm_set1_epi8(32)));
            const __m128i k16 = _mm_unpacklo_epi8(k8, zero);
            const __m128i klo = _mm_unpacklo_epi16(k16, k16), khi = _mm_unpackhi_epi16(k16, k16);
            a0 = mix16(a0, _mm_unpacklo_epi8(g.sec[0], zero), _mm_unpacklo_epi32(klo, klo));
            a1 = mix16(a1, _mm_unpackhi_epi8(g.sec[0], zero), _mm_unpackhi_epi32(klo, klo));
            a2 = mix16(a2, _mm_unpacklo_epi8(g.sec[1], zero), _mm_unpacklo_epi32(khi, khi));
            a3 = mix16(a3, _mm_unpackhi_epi8(g.sec[1], zero), _mm_unpackhi_epi32(khi, khi));
        }
        if (offs) {
            const __m128i s16 = _mm_unpacklo_epi8(bytes8(g.sel), zero);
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

// The grouped path: 8-dot groups gathered at once (copies for a group of one top and one
// second layer, masked merges over the composed layers otherwise) and composed in 16-bit lanes;
// groups holding a sprite shadow dot and the dots after the last group take the per-dot path.
template <int RATIO, int ADD, int OFFS, int OUT16>
void compose_groups(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                    int end) {
    // Every code as the per-dot path reads it: its record from the code table (code 0 the
    // back colour).
    group_entry ent[8];
    for (int c = 0; c < 8; c++) ent[c] = entry_of(c, c ? s_lay_of_code[c] : nullptr);
    u8 sel_of_code[8];
    for (int c = 0; c < 8; c++) sel_of_code[c] = s_offsel[s_bit_of_code[c] & 7];

    const __m128i backv = _mm_set1_epi32(s32(back));
    const u64 back_ratio8 = u64(g_rlive.back_ratio) * B01;
    const __m128i back_ratio = bytes8(back_ratio8);
    const __m128i off_a =
        _mm_setr_epi16(s_offv[2], s_offv[1], s_offv[0], 0, s_offv[2], s_offv[1], s_offv[0], 0);
    const __m128i off_b =
        _mm_setr_epi16(s_offv[5], s_offv[4], s_offv[3], 0, s_offv[5], s_offv[4], s_offv[3], 0);
    const int v = RATIO + 2 * ADD + 4 * OFFS;
    int x = first;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= end; x += 8) {
        const u64 kt = load8(key_top + x) & (7 * B01), ks = load8(key_sec + x) & (7 * B01);
        const u32 t0 = u32(kt & 7), s0 = u32(ks & 7);
        group_vals g;
        g.ratio = 0;
        // Top colours, flags, selects (and the top ratios): copied when the 8 dots share one
        // top layer, else merged from each top layer present under its mask.
        if (kt == t0 * B01) {
            const group_entry &en = ent[t0];
            if (!en.rec) {
                g.top[0] = g.top[1] = backv;
                g.flags = 0;
                if (!ADD && !RATIO) g.ratio = back_ratio8;
            } else {
                const __m128i *c = reinterpret_cast<const __m128i *>(en.rec->rgb + x);
                g.top[0] = _mm_loadu_si128(c);
                g.top[1] = _mm_loadu_si128(c + 1);
                g.flags = load8(en.rec->flags + x);
                if (!ADD && !RATIO) g.ratio = load8(en.rec->ratio + x);
            }
            g.sel = OFFS ? sel_of_code[t0] * B01 : 0;
        } else {
            __m128i fl = zero, rat = zero, sel = zero;
            merge_group(kt, ent, x, backv, g.top, [&](const group_entry &en, __m128i mt) {
                if (en.rec) {
                    fl = _mm_or_si128(fl, _mm_and_si128(mt, bytes8(load8(en.rec->flags + x))));
                    if (!ADD && !RATIO)
                        rat =
                            _mm_or_si128(rat, _mm_and_si128(mt, bytes8(load8(en.rec->ratio + x))));
                } else if (!ADD && !RATIO) {
                    rat = _mm_or_si128(rat, _mm_and_si128(mt, back_ratio));
                }
                if (OFFS) sel = _mm_or_si128(sel, _mm_and_si128(mt, en.sel8));
            });
            g.flags = u64(_mm_cvtsi128_si64(fl));
            if (!ADD && !RATIO) g.ratio = u64(_mm_cvtsi128_si64(rat));
            g.sel = OFFS ? u64(_mm_cvtsi128_si64(sel)) : 0;
        }
        // Second colours (and ratios) only where some dot calculates.
        g.sec[0] = g.sec[1] = zero;
        if (g.flags & B01) {
            if (ks == s0 * B01) {
                const group_entry &en = ent[s0];
                if (!en.rec) {
                    g.sec[0] = g.sec[1] = backv;
                    if (!ADD && RATIO) g.ratio = back_ratio8;
                } else {
                    const __m128i *c = reinterpret_cast<const __m128i *>(en.rec->rgb + x);
                    g.sec[0] = _mm_loadu_si128(c);
                    g.sec[1] = _mm_loadu_si128(c + 1);
                    if (!ADD && RATIO) g.ratio = load8(en.rec->ratio + x);
                }
            } else {
                __m128i rat = zero;
                merge_group(ks, ent, x, backv, g.sec, [&](const group_entry &en, __m128i ms) {
                    if (!ADD && RATIO) {
                        const __m128i r8 = en.rec ? bytes8(load8(en.rec->ratio + x)) : back_ratio;
                        rat = _mm_or_si128(rat, _mm_and_si128(ms, r8));
                    }
                });
                if (!ADD && RATIO) g.ratio = u64(_mm_cvtsi128_si64(rat));
            }
        }
        if (g.flags & (2 * B01)) {
            compose_dots(list, count, back, out32, out16, x, x + 8, v & 1, v & 2, v & 4);
            continue;
        }
        group_out<ADD, OFFS, OUT16>(g, off_a, off_b, out32, out16, x);
    }
    if (x < end) compose_dots(list, count, back, out32, out16, x, end, v & 1, v & 2, v & 4);
}

typedef void (*groups_fn)(const int *, int, u32, u32 *, u16 *, int, int);

#define GROUPS_OUT(r, a, o)                                                                        \
    { compose_groups<r, a, o, 0>, compose_groups<r, a, o, 1> }
// By variant (ratio mode + 2 x add mode + 4 x offsets), then RGB565 output.
constexpr groups_fn GROUPS[8][2] = {GROUPS_OUT(0, 0, 0), GROUPS_OUT(1, 0, 0), GROUPS_OUT(0, 1, 0),
                                    GROUPS_OUT(1, 1, 0), GROUPS_OUT(0, 0, 1), GROUPS_OUT(1, 0, 1),
                                    GROUPS_OUT(0, 1, 1), GROUPS_OUT(1, 1, 1)};
#undef GROUPS_OUT

#undef BGE_INLINE

#endif // __SSE2__

} // namespace

void compose_line_r(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                    int end, int ratio_mode, int add_mode, int offsets) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    if (first >= end) return;
    back &= 0xFFFFFF;
#if defined(__SSE2__)
    if (!g_bge_general_paths && end - first >= 8) {
        // In add mode the ratio is not used, so the ratio-mode copies are shared.
        int v = (ratio_mode && !add_mode ? 1 : 0) + (add_mode ? 2 : 0) + (offsets ? 4 : 0);
        GROUPS[v][out16 ? 1 : 0](list, count, back, out32, out16, first, end);
        return;
    }
#endif
    compose_dots(list, count, back, out32, out16, first, end, ratio_mode, add_mode, offsets);
}

int sprite_out_groups(u32 *out32, u16 *out16, int first, int end, u32 sel) {
#if defined(__SSE2__)
    const u32 *rgb = g_lines[BGE_LAYER_SPRITE].rgb;
    const s16 *o = &s_offv[sel == 2 ? 3 : 0];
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

void compose_line(const int *list, int count, u32 back, u32 *out32, u16 *out16, int width,
                  int ratio_mode, int add_mode, int offsets) {
    compose_line_r(list, count, back, out32, out16, 0, width, ratio_mode, add_mode, offsets);
}
