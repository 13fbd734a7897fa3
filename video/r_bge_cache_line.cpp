// The cell composition cache's line driver: a picture line from the cached plane row, the
// sprite layer and at most one further layer, cut into 8-dot groups by what the sprite layer
// does there; plus the verification that recomposes a cached line in full.
#include "host/log.h"
#include "host/platform.h"
#include "video/bge_local.h"

#include <cstring>

namespace {

u32 s_cbc_msgs; // cbc-verify messages so far

// The plane row the line reads and the layers over it.
struct line_ctx {
    const u32 *final32, *top32;
    const u16 *key16, *final565;
    u32 px; // plane x of picture dot 0
    const bge_layer *other;
    // The other layer's pending line in its olc (from_olc 1): rows of 520 dots and the plane x
    // of picture dot 0; its ratio is in its record.
    int from_olc;
    const u8 *oprio, *oflags;
    const u32 *orgb;
    u32 oxoff;
    u32 ocode;
    u32 osel, ssel, bsel; // offset states: other, sprite, back
    int add, offsets;
};

inline u32 offset_of(u32 c, u32 sel) {
    const s16 *o = &s_offv[3 * (sel - 1)];
    u32 out = 0;
    for (int k = 0; k < 3; k++) {
        int sh = 16 - 8 * k;
        s32 v = s32((c >> sh) & 0xFF) + o[k];
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= u32(v) << sh;
    }
    return out;
}

// Whether any of the 8 bytes at p is non-zero.
inline int be64_any(const u8 *p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v != 0;
}

inline void put(u32 *out32, u16 *out16, int x, u32 c) {
    if (out16)
        out16[x] = rgb565_of(c);
    else
        out32[x] = 0xFF000000u | c;
}

// The cached row alone over [x0, x1), with the back screen's offset when it has one.
void copy_run(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1) {
    if (c.offsets && c.bsel) {
        for (int x = x0; x < x1; x++)
            put(out32, out16, x, offset_of(c.final32[(u32(x) + c.px) & 511], c.bsel));
        return;
    }
    while (x0 < x1) {
        u32 i = (u32(x0) + c.px) & 511;
        int n = x1 - x0;
        if (n > int(512 - i)) n = int(512 - i);
        if (out16) {
            std::memcpy(out16 + x0, c.final565 + i, size_t(n) * sizeof(u16));
        } else {
            for (int k = 0; k < n; k++) out32[x0 + k] = 0xFF000000u | c.final32[i + u32(k)];
        }
        x0 += n;
    }
}

// Every dot of [x0, x1) resolved from the cached keys, the sprite (when sprite) and the other
// layer (when there is one).
void resolve_run(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1, int sprite) {
    const bge_layer &sp = g_lines[BGE_LAYER_SPRITE];
    const bge_layer *ot = c.other;
    for (int x = x0; x < x1; x++) {
        u32 i = (u32(x) + c.px) & 511;
        u32 kw = c.key16[i];
        u32 T = kw & 0x3F, H = kw >> 8;
        u32 S = sprite && sp.prio[x] ? u32(sp.prio[x]) * 8 + 7 : 0;
        u32 O = ot && ot->prio[x] ? u32(ot->prio[x]) * 8 + c.ocode : 0;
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
                    sec = O > T ? ot->rgb[x] : c.top32[i];
                    mixed = sp.flags[x] & 1;
                    ratio = sp.ratio[x];
                    sel = c.ssel;
                } else {
                    top = ot->rgb[x];
                    sec = S > T ? sp.rgb[x] : c.top32[i];
                    mixed = ot->flags[x] & 1;
                    ratio = ot->ratio[x];
                    sel = c.osel;
                }
            } else {
                top = c.top32[i];
                sec = S > O ? sp.rgb[x] : ot->rgb[x];
                mixed = (kw >> 6) & 1;
                ratio = s_cbc.ratio_of_code[T & 7];
                sel = c.bsel;
            }
            col = !mixed ? top : c.add ? cc_add(top, sec) : cc_mix(top, sec, ratio);
        }
        if (c.offsets && sel) col = offset_of(col, sel);
        put(out32, out16, x, col);
    }
}

// [x0, x1) without sprite dots under an other layer that lies above every cached dot: its dot
// where opaque (coloured with the cached top colour beneath), the cached row elsewhere.
template <int ADD, int OUT16>
void other_dots(const line_ctx &c, u32 *out32, u16 *out16, int x0, int n, u32 i, const u8 *p,
                const u8 *fl, const u32 *rgb) {
    const u32 *fin = c.final32 + i, *top = c.top32 + i;
    const u8 *ra = c.other->ratio + x0;
    for (int k = 0; k < n; k++) {
        if (!(k & 7) && k + 8 <= n && !be64_any(p + k)) { // nothing of the other layer
            for (int j = k; j < k + 8; j++) {
                if (OUT16)
                    out16[x0 + j] = c.final565[i + u32(j)];
                else
                    out32[x0 + j] = 0xFF000000u | fin[j];
            }
            k += 7;
            continue;
        }
        u32 o = rgb[k];
        u32 m = ADD ? cc_add(o, top[k]) : cc_mix(o, top[k], ra[k] & 31);
        u32 col = p[k] ? ((fl[k] & 1) ? m : o) : fin[k];
        if (OUT16)
            out16[x0 + k] = rgb565_of(col);
        else
            out32[x0 + k] = 0xFF000000u | col;
    }
}

void other_run(const line_ctx &c, u32 *out32, u16 *out16, int x0, int x1) {
    if (c.offsets && (c.bsel || c.osel)) {
        resolve_run(c, out32, out16, x0, x1, 0);
        return;
    }
    while (x0 < x1) {
        u32 i = (u32(x0) + c.px) & 511;
        int n = x1 - x0;
        if (n > int(512 - i)) n = int(512 - i);
        const u8 *p = c.other->prio + x0, *fl = c.other->flags + x0;
        const u32 *rgb = c.other->rgb + x0;
        if (c.from_olc) {
            u32 j = (u32(x0) + c.oxoff) & 511;
            if (n > int(512 - j)) n = int(512 - j);
            p = c.oprio + j, fl = c.oflags + j, rgb = c.orgb + j;
        }
        if (c.add)
            out16 ? other_dots<1, 1>(c, out32, out16, x0, n, i, p, fl, rgb)
                  : other_dots<1, 0>(c, out32, out16, x0, n, i, p, fl, rgb);
        else
            out16 ? other_dots<0, 1>(c, out32, out16, x0, n, i, p, fl, rgb)
                  : other_dots<0, 0>(c, out32, out16, x0, n, i, p, fl, rgb);
        x0 += n;
    }
}

// Class of the 8-dot group from dot g: 0 no sprite dot, 3 the sprite alone, 1 merged with the
// cache, 2 composed in full.
int group_class(int g, int n, int t) {
    const bge_layer &sp = g_lines[BGE_LAYER_SPRITE];
    if (g + 8 <= n && !be64_any(sp.prio + g)) return 0;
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
    return s_cbc.sprite_merge && !shadow ? 1 : 2;
}

int screen_max_prio(int L) {
    int reg = L == BGE_RBG1 ? 0 : L;
    int p = g_rlive.screen_prio[reg];
    if (g_rlive.special_prio[reg] == 1) p = (p & 6) | 1;
    return p;
}

inline u32 plane_line(int row) {
    return u32(s32(((s64(row) << 16) + s_cbc.scroll_y) >> 16)) & 511;
}

} // namespace

int cbc_line(const int *list, int count, int row, int n, u32 back, u32 *out32, u16 *out16,
             int ratio_mode, int add_mode, int offsets) {
    int other = -1, code = 0;
    for (int i = 0; i < count; i++) {
        int L = list[i];
        if (L == BGE_LAYER_SPRITE || s_cbc.cached[L] || s_line_clear[L]) continue;
        if (other >= 0 || !s_cbc.above[L]) {
            s_cbc.lines_not++;
            return 0;
        }
        other = L, code = 7 - i;
    }
    // A pending olc line stays pending: the plain cached runs read it in place, the others
    // copy the stretch they need.
    const int pend = other >= 0 && other <= BGE_NBG3 && s_olc_pend[other];
    int t = s_cbc.top_prio;
    if (other >= 0 && screen_max_prio(other) > t) t = screen_max_prio(other);
    if (t < 1) t = 1;

    line_ctx c;
    size_t at = size_t(plane_line(row)) * CBC_ROW;
    c.final32 = s_cbc.final32 + at;
    c.top32 = s_cbc.top32 + at;
    c.key16 = s_cbc.key16 + at;
    c.final565 = s_cbc.final565 + at;
    c.px = s_cbc.plane_x;
    c.other = other >= 0 ? &g_lines[other] : nullptr;
    c.from_olc = 0;
    if (pend) {
        olc_line_rows(other, &c.oprio, &c.oflags, &c.orgb, &c.oxoff);
        c.from_olc = 1;
    }
    c.ocode = u32(code);
    c.osel = other >= 0 ? s_offsel[LAYER_BIT[other]] : 0;
    c.ssel = s_offsel[6];
    c.bsel = s_offsel[5];
    c.add = add_mode;
    c.offsets = offsets;

    int next = group_class(0, n, t);
    for (int a = 0; a < n;) {
        int cls = next, b = a + 8;
        while (b < n && (next = group_class(b, n, t)) == cls) b += 8;
        if (b > n) b = n;
        int len = b - a;
        if (pend && cls != 3 && !(cls == 0 && !(c.offsets && (c.bsel || c.osel))))
            olc_copy(other, a, b);
        switch (cls) {
        case 3:
            s_cbc.dots_sprite += u32(len);
            sprite_out(out32, out16, a, b, offsets);
            break;
        case 2: {
            s_cbc.dots_composed += u32(len);
            u32 py = plane_line(row);
            for (int k = 0; k < s_cbc.n; k++) {
                int L = s_cbc.screens[k];
                nbg_span(L, s32((s_cbc.plane_x + u32(a)) & 511), s32(py), len, a, &g_lines[L]);
            }
            for (int x = a; x < b; x++) key_top[x] = key_sec[x] = 0;
            for (int i = 0; i < count; i++)
                if (!s_line_clear[list[i]]) merge_keys(g_lines[list[i]].prio, 7 - i, a, b);
            compose_line_r(list, count, back, out32, out16, a, b, ratio_mode, add_mode, offsets);
            break;
        }
        case 0:
            s_cbc.dots_cached += u32(len);
            if (c.other)
                other_run(c, out32, out16, a, b);
            else
                copy_run(c, out32, out16, a, b);
            break;
        default: s_cbc.dots_merged += u32(len); resolve_run(c, out32, out16, a, b, 1);
        }
        a = b;
    }
    s_cbc.lines_cached++;
    return 1;
}

void cbc_verify(const int *list, int count, int row, int n, int margin, u32 back, u32 *out32,
                u16 *out16, int ratio_mode, int add_mode, int offsets) {
    static u32 ref32[BGE_LINE_DOTS];
    static u16 ref16[BGE_LINE_DOTS];
    for (int s = 0; s < 4; s++)
        if (s_olc_pend[s]) {
            olc_copy(s, 0, n);
            s_olc_pend[s] = 0;
        }
    for (int k = 0; k < s_cbc.n; k++)
        nbg_line(s_cbc.screens[k], row, n, margin, &g_lines[s_cbc.screens[k]]);
    for (int x = 0; x < n; x++) key_top[x] = key_sec[x] = 0;
    for (int i = 0; i < count; i++)
        if (!s_line_clear[list[i]]) merge_keys(g_lines[list[i]].prio, 7 - i, 0, n);
    compose_line(list, count, back, out16 ? nullptr : ref32, out16 ? ref16 : nullptr, n, ratio_mode,
                 add_mode, offsets);
    for (int x = 0; x < n; x++) {
        u32 got = out16 ? out16[x] : out32[x], want = out16 ? ref16[x] : ref32[x];
        if (got == want) continue;
        if (s_cbc_msgs++ < 40)
            v3d_log("cbc-verify: frame %u line %d dot %d: cache %08x, composed %08x (spr prio %u)",
                    platform_frame_count(), row, x, got, want,
                    u32(g_lines[BGE_LAYER_SPRITE].prio[x]));
        return;
    }
}

u32 cbc_verify_count(void) {
    return s_cbc_msgs;
}
