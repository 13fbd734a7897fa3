// Lines of the sprite chip: line and polyline edges and the rows of quads. Lines below 4096
// steps are staged (texels, shading, walk) over the visible run; longer ones and levels out of
// range take the reference line.
#include "video/spe_local.h"

#include <cstring>

s32 s_lcol[SPE_LCOL];

namespace {
spe_line_call s_line_log[SPE_CALL_LOG];
int s_line_n;
u8 s_lgch[3][SPE_LCOL];

inline s64 abs64(s64 v) {
    return v < 0 ? -v : v;
}

// The texel stepping of a line of n steps: rule, first row position and step.
struct texel_walk {
    spe_rule rule;
    s32 start, step;
};

texel_walk texel_walk_make(const spe_line *line, s32 width, s32 n) {
    texel_walk tw;
    s32 H = width;
    const int halved = line->even_texels && width > n + 1;
    if (halved) H = width / 2;
    const int J = line->flip && H - 1 >= 1;
    tw.rule = spe_rule_make(u64(H - 1), J, u64(n));
    if (line->flip) {
        tw.start = halved ? width - 2 : width - 1;
        tw.step = halved ? -2 : -1;
    } else {
        tw.start = 0;
        tw.step = halved ? 2 : 1;
    }
    return tw;
}

} // namespace

void line_texels4(s32 addr, s32 width, const s32 *ctab, s32 row, s32 n, const spe_line *line, s32 t,
                  s32 w) {
    const texel_walk tw = texel_walk_make(line, width, n);
    spe_stepper s;
    spe_stepper_at(&s, tw.rule, u64(t));
    const u32 base = static_cast<u32>(addr) + static_cast<u32>(width) * static_cast<u32>(row) / 2;
    for (s32 j = 0; j < w; j++) {
        const u32 p = static_cast<u32>(tw.start + tw.step * static_cast<s32>(s.q));
        const u8 b = s_vr[(base + p / 2) & SPE_VRAM_MASK];
        s_lcol[j] = ctab[(p & 1) ? (b & 0xF) : (b >> 4)];
        spe_stepper_next(&s);
    }
}

s32 line_texels_m(const spe_line *line, s32 n) {
    const spe_tex *t = line->tex;
    const s32 N = t->end_off ? n + 1 : line_end_codes(line, n);
    const texel_walk tw = texel_walk_make(line, t->width, n);
    spe_stepper s;
    spe_stepper_at(&s, tw.rule, 0);
    for (s32 j = 0; j < N; j++) {
        u16 c;
        const u32 raw = spe_texel(t, line->row, tw.start + tw.step * static_cast<s32>(s.q), &c);
        if (!t->end_off && spe_is_end_code(t->mode, raw))
            s_lcol[j] = -2;
        else if (!t->trans_off && raw == 0)
            s_lcol[j] = -1;
        else
            s_lcol[j] = c;
        spe_stepper_next(&s);
    }
    return N;
}

void line_gouraud(const spe_line *line, s32 n, s32 t, s32 w) {
    for (int ch = 0; ch < 3; ch++) {
        const s32 a = line->g0[ch], b = line->g1[ch];
        if (a == b) {
            std::memset(s_lgch[ch], a, static_cast<size_t>(w));
            continue;
        }
        if (ch > 0 && a == line->g0[ch - 1] && b == line->g1[ch - 1]) {
            std::memcpy(s_lgch[ch], s_lgch[ch - 1], static_cast<size_t>(w));
            continue;
        }
        const int neg = b < a;
        spe_stepper s;
        spe_stepper_at(&s, spe_rule_make(u64(neg ? a - b : b - a), neg, u64(n)), u64(t));
        for (s32 j = 0; j < w; j++) {
            s_lgch[ch][j] = static_cast<u8>(neg ? a - s32(s.q) : a + s32(s.q));
            spe_stepper_next(&s);
        }
    }
    for (s32 j = 0; j < w; j++) {
        const s32 e = s_lcol[j];
        if (e < 0 || !(e & 0x8000)) continue;
        const s32 lv[3] = {s_lgch[0][j], s_lgch[1][j], s_lgch[2][j]};
        s_lcol[j] = spe_shade(static_cast<u16>(e), lv);
    }
}

void line_walk_m(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const s32 *colours, u16 color,
                 s32 t, s32 count, int antialias) {
    if (ctx->clip_x2 < ctx->clip_x1 || ctx->clip_y2 < ctx->clip_y1 || count <= 0) return;
    const s32 run = x1 - x0, rise = y1 - y0;
    const s32 sx = run < 0 ? -1 : 1, sy = rise < 0 ? -1 : 1;
    const s32 ax = run < 0 ? -run : run, ay = rise < 0 ? -rise : rise;
    const int ymaj = ax <= ay;
    const s32 n = ymaj ? ay : ax, m = ymaj ? ax : ay;
    line_state st;
    line_state_at(x0, y0, x1, y1, antialias, t, &st);
    s32 x = st.x, y = st.y, e = st.error;
    int pending = st.aa_pending;
    const s32 ox = sx != sy ? -sx : 0, oy = sx != sy ? 0 : -sy;
    for (s32 k = 0;; k++) {
        const s32 c = colours ? colours[k] : color;
        if (c >= 0) {
            if (pending && spe_dot_visible(ctx, x + ox, y + oy))
                spe_put(ctx, ctx->fb + (y + oy) * SPE_FB_PITCH + (x + ox), static_cast<u16>(c));
            if (spe_dot_visible(ctx, x, y))
                spe_put(ctx, ctx->fb + y * SPE_FB_PITCH + x, static_cast<u16>(c));
        }
        if (k == count - 1) break;
        if (ymaj)
            y += sy;
        else
            x += sx;
        e -= m;
        if (e < 0) {
            e += n;
            if (ymaj)
                x += sx;
            else
                y += sy;
            pending = antialias;
        } else {
            pending = 0;
        }
    }
}

void line_body_draw(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const spe_line *line) {
    const spe_tex *t = line->tex;
    if (t && !t->end_off && line->preclip && y0 == y1 && (x0 < ctx->span_x1 || x0 > ctx->span_x2)) {
        spe_line rev = *line;
        rev.preclip = 0;
        rev.flip = line->flip ? 0 : 1;
        for (int ch = 0; ch < 3; ch++) {
            rev.g0[ch] = line->g1[ch];
            rev.g1[ch] = line->g0[ch];
        }
        line_body_draw(ctx, x1, y1, x0, y0, &rev);
        return;
    }
    const s64 dx = abs64(s64(x1) - x0), dy = abs64(s64(y1) - y0);
    const s64 n64 = dx > dy ? dx : dy;
    bool ref = n64 >= 4096;
    if (line->gouraud)
        for (int ch = 0; ch < 3; ch++)
            if (line->g0[ch] < 0 || line->g0[ch] > 31 || line->g1[ch] < 0 || line->g1[ch] > 31)
                ref = true; // the staged shading keeps levels 0 to 31 in bytes
    if (ref) {
        draw_line_ref(ctx, x0, y0, x1, y1, line);
        return;
    }
    if (s_rcp[1] == 0) rcp_init();
    const s32 n = static_cast<s32>(n64);
    const int aa = line->antialias ? 1 : 0;
    s32 first = 0, count = n + 1;
    const bool inside = (x0 < x1 ? x0 : x1) >= ctx->clip_x1 &&
                        (x0 > x1 ? x0 : x1) <= ctx->clip_x2 &&
                        (y0 < y1 ? y0 : y1) >= ctx->clip_y1 && (y0 > y1 ? y0 : y1) <= ctx->clip_y2;
    const bool staged_whole = t && (!line->ctab || line->ctab[15] == -2);
    if (n >= 16 && !inside && !staged_whole) {
        s64 f, l;
        if (!line_window(ctx, x0, y0, x1, y1, aa, &f, &l)) return;
        first = static_cast<s32>(f);
        count = static_cast<s32>(l - f + 1);
    }
    if (!t) {
        if (!line->gouraud) {
            line_walk_m(ctx, x0, y0, x1, y1, nullptr, line->color, first, count, aa);
            return;
        }
        for (s32 j = 0; j < count; j++) s_lcol[j] = line->color;
    } else if (!line->ctab) {
        count = line_texels_m(line, n);
    } else {
        if (line->ctab[15] == -2) count = line_end_codes(line, n);
        line_texels4(t->addr, t->width, line->ctab, line->row, n, line, first, count);
    }
    if (line->gouraud) line_gouraud(line, n, first, count);
    line_walk_m(ctx, x0, y0, x1, y1, s_lcol, line->color, first, count, aa);
}

void draw_line_body(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const spe_line *line) {
    if (s_line_n < SPE_CALL_LOG) {
        spe_line_call &l = s_line_log[s_line_n];
        std::memset(&l, 0, sizeof l);
        l.ctx = *ctx;
        l.x0 = x0;
        l.y0 = y0;
        l.x1 = x1;
        l.y1 = y1;
        l.line = *line;
        if (line->tex) {
            l.textured = 1;
            l.tex = *line->tex;
        }
        l.line.tex = nullptr; // the record it points at lives only for the call
    }
    if (s_line_n < 0x7FFFFFFF) s_line_n++;
    if (g_spe_raster_log_only) return;
    line_body_draw(ctx, x0, y0, x1, y1, line);
}

int spe_line_calls(const spe_line_call **log) {
    if (log) *log = s_line_log;
    return s_line_n;
}

void spe_line_log_clear(void) {
    s_line_n = 0;
}
