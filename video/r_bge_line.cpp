// Line composition: which layer shows at each dot, colour calculation with the layer beneath,
// sprite shadow and colour offsets, into 32-bit or RGB565 dots.
#include "video/bge_local.h"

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

void compose_line_r(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                    int end, int ratio_mode, int add_mode, int offsets) {
    if (first < 0) first = 0;
    if (end > BGE_LINE_DOTS) end = BGE_LINE_DOTS;
    if (first >= end) return;
    int v = (ratio_mode ? 1 : 0) + (add_mode ? 2 : 0) + (offsets ? 4 : 0);
    u32 fl = GATHER[v](list, count, back & 0xFFFFFF, first, end);
    int kind = (offsets ? 1 : 0) + ((fl & 1) ? (add_mode ? 4 : 2) : 0);
    OUTPUT[kind](out32, out16, first, end);
}

void compose_line(const int *list, int count, u32 back, u32 *out32, u16 *out16, int width,
                  int ratio_mode, int add_mode, int offsets) {
    compose_line_r(list, count, back, out32, out16, 0, width, ratio_mode, add_mode, offsets);
}
