// Quads of the sprite chip: scaled and distorted sprites, shaded normal sprites and polygons,
// drawn as one line per step of their two edges.
#include "video/spe_local.h"

#include <cstring>

namespace {
thread_local constinit spe_quad_call s_quad_log[SPE_CALL_LOG]{};
thread_local constinit int s_quad_n{};

constexpr int QBUF = 4112;
thread_local constinit s16 s_qx0[QBUF]{}, s_qy0[QBUF]{}, s_qx1[QBUF]{}, s_qy1[QBUF]{}, s_qv[QBUF]{};
thread_local constinit s16 s_qg[6][4104]{};
thread_local constinit s16 s_qk[4104]{}; // advances of an edge by each line
thread_local constinit u8 s_qd[4104]{};  // 1: the line is drawn

inline s64 abs64(s64 v) {
    return v < 0 ? -v : v;
}

// Stepping of one edge within a quad of n steps (wide fields: corrupted corners stay defined).
struct spe_edge {
    s64 x, y, sx, sy, ex, ey, acc, inc_x, inc_y, len2, steps2, th_x, th_y, th_acc;
};

void edge_make(spe_edge *e, s32 x0, s32 y0, s32 x1, s32 y1, s64 n) {
    const s64 dx = s64(x1) - x0, dy = s64(y1) - y0;
    const s64 L = abs64(dx) > abs64(dy) ? abs64(dx) : abs64(dy);
    e->x = x0;
    e->y = y0;
    e->sx = dx < 0 ? -1 : 1;
    e->sy = dy < 0 ? -1 : 1;
    e->ex = e->ey = -(L + 1);
    e->acc = -(n + 1);
    e->inc_x = 2 * abs64(dx);
    e->inc_y = 2 * abs64(dy);
    e->len2 = 2 * L;
    e->steps2 = 2 * n;
    e->th_x = dy < 0 ? -1 : 0;
    e->th_y = dx < 0 ? -1 : 0;
    e->th_acc = (abs64(dx) >= abs64(dy) ? dx < 0 : dy < 0) ? -1 : 0;
}

// One step of the quad; 1 when the edge advanced to its next point.
inline int edge_step(spe_edge *e) {
    e->acc += e->len2;
    if (e->acc < e->th_acc) return 0;
    e->acc -= e->steps2;
    e->ex += e->inc_x;
    if (e->ex >= e->th_x) {
        e->x += e->sx;
        e->ex -= e->len2;
    }
    e->ey += e->inc_y;
    if (e->ey >= e->th_y) {
        e->y += e->sy;
        e->ey -= e->len2;
    }
    return 1;
}

// Gouraud levels along one edge, moved each time the edge advances.
struct edge_levels {
    spe_stepper s[3];
    s32 p[3];
    int neg[3];
};

void levels_make(edge_levels *lv, const spe_edge &e, const s32 *from, const s32 *to) {
    for (int ch = 0; ch < 3; ch++) {
        const s64 p = from[ch], q = to[ch];
        lv->p[ch] = from[ch];
        lv->neg[ch] = q < p;
        r_spe_stepper_at(&lv->s[ch],
                         r_spe_rule_make(u64(q < p ? p - q : q - p), q < p, u64(e.len2 / 2)), 0);
    }
}

inline s32 level(const edge_levels &lv, int ch) {
    const s64 o = s64(lv.s[ch].q);
    const s64 v = lv.neg[ch] ? lv.p[ch] - o : lv.p[ch] + o;
    return static_cast<s32>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

inline void levels_next(edge_levels *lv) {
    for (int ch = 0; ch < 3; ch++) r_spe_stepper_next(&lv->s[ch]);
}

// The points 0 .. n of an edge (a copy of it is stepped).
void quad_edge(spe_edge e, s64 n, s16 *xs, s16 *ys) {
    for (s64 k = 0; k <= n; k++) {
        xs[k] = static_cast<s16>(e.x);
        ys[k] = static_cast<s16>(e.y);
        edge_step(&e);
    }
}

// The texture row of lines k0 .. k1 of 0 .. n (n <= 4095) into s_qv.
void quad_rows(s32 h, int vflip, s64 n, s64 k0, s64 k1) {
    const int rflip = vflip && h >= 2;
    const u32 d = static_cast<u32>(h > 0 ? h - 1 : 0);
    spe_fix f;
    if (r_spe_fix_make(d, rflip, static_cast<u32>(n), 0, &f)) {
        // Eight rows a step, each lane on its own accumulator.
        u32 acc[8];
        for (int i = 0; i < 8; i++) acc[i] = f.acc + static_cast<u32>(k0 + i) * f.inc;
        const u32 inc8 = 8 * f.inc;
        const s32 top = rflip ? h - 1 : 0, sign = rflip ? -1 : 1;
        for (s64 k = k0; k <= k1; k += 8) {
            for (int i = 0; i < 8; i++) {
                s_qv[k + i] = static_cast<s16>(top + sign * static_cast<s32>(acc[i] >> 22));
                acc[i] += inc8;
            }
        }
        return;
    }
    spe_stepper rows;
    r_spe_stepper_at(&rows, r_spe_rule_make(d, rflip, u64(n)), 0);
    for (s64 k = 0; k < k0; k++) r_spe_stepper_next(&rows);
    for (s64 k = k0; k <= k1; k++) {
        const s32 off = static_cast<s32>(rows.q);
        s_qv[k] = static_cast<s16>(rflip ? h - 1 - off : off);
        r_spe_stepper_next(&rows);
    }
}

// Gouraud levels of lines k0 .. k1 (k1 <= 4095) along one edge into planes base .. base + 2 of
// s_qg: a level moves only when its edge advances.
void quad_gouraud_ends(const spe_edge &e, const s32 *from, const s32 *to, int base, s64 k0,
                       s64 k1) {
    // m(k): the times the edge has advanced by line k.
    {
        s64 acc = e.acc;
        s32 m = 0;
        for (s64 k = 0; k <= k1; k++) {
            s_qk[k] = static_cast<s16>(m);
            acc += e.len2;
            if (acc >= e.th_acc) {
                acc -= e.steps2;
                m++;
            }
        }
    }
    const u64 L = u64(e.len2 / 2);
    for (int ch = 0; ch < 3; ch++) {
        s16 *out = s_qg[base + ch];
        const s64 p = from[ch], q = to[ch];
        if (p == q) {
            for (s64 k = k0; k <= k1; k++) out[k] = static_cast<s16>(p);
            continue;
        }
        if (ch > 0 && p == from[ch - 1] && q == to[ch - 1]) {
            std::memcpy(out + k0, s_qg[base + ch - 1] + k0,
                        sizeof(s16) * static_cast<size_t>(k1 - k0 + 1));
            continue;
        }
        const int neg = q < p;
        const u64 d = u64(neg ? p - q : q - p);
        spe_fix f;
        if (d < 1023 && r_spe_fix_make(static_cast<u32>(d), neg, static_cast<u32>(L), 0, &f)) {
            for (s64 k = k0; k <= k1; k++) {
                const s64 o = (f.acc + static_cast<u32>(s_qk[k]) * f.inc) >> 22;
                out[k] = static_cast<s16>(neg ? p - o : p + o);
            }
            continue;
        }
        spe_stepper s;
        r_spe_stepper_at(&s, r_spe_rule_make(d, neg, L), 0);
        s32 at = 0;
        for (s64 k = k0; k <= k1; k++) {
            for (; at < s_qk[k]; at++) r_spe_stepper_next(&s);
            const s64 v = neg ? p - s64(s.q) : p + s64(s.q);
            out[k] = static_cast<s16>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
        }
    }
}

void note_call(const spe_draw *ctx, const u64 *p, const spe_tex *tex, int hflip, int vflip,
               u16 colour, const spe_gouraud *g, u16 pmod) {
    if (s_quad_n < SPE_CALL_LOG) {
        spe_quad_call &q = s_quad_log[s_quad_n];
        std::memset(&q, 0, sizeof q);
        q.ctx = *ctx;
        for (int i = 0; i < 4; i++) {
            q.x[i] = r_spe_unpack_x(p[i]);
            q.y[i] = r_spe_unpack_y(p[i]);
        }
        if (tex) {
            q.textured = 1;
            q.tex = *tex;
        }
        q.hflip = hflip;
        q.vflip = vflip;
        q.colour = colour;
        if (g) {
            q.shaded = 1;
            q.g = *g;
        }
        q.pmod = pmod;
    }
    if (s_quad_n < 0x7FFFFFFF) s_quad_n++;
}

// One quad line: skipped when it misses the clip rectangle, else counted and drawn.
// The work of one quad line: 0 when it misses the clip rectangle (in a band's walk, the
// command's own rows), else its steps.
inline int quad_line_work(const spe_draw *ctx, s64 xl, s64 yl, s64 xr, s64 yr) {
    if ((xl > xr ? xl : xr) < ctx->clip_x1 || (xl < xr ? xl : xr) > ctx->clip_x2 ||
        (yl > yr ? yl : yr) < r_spe_work_y1(ctx) || (yl < yr ? yl : yr) > r_spe_work_y2(ctx))
        return 0;
    const s64 dx = abs64(xr - xl), dy = abs64(yr - yl);
    g_spe_chip.work += static_cast<u32>(dx > dy ? dx : dy) + 1;
    return 1;
}

// One quad line: counted, and drawn when it meets the clip rectangle (a band's rows).
inline void quad_line(const spe_draw *ctx, s64 xl, s64 yl, s64 xr, s64 yr, const spe_line *line) {
    if (!quad_line_work(ctx, xl, yl, xr, yr)) return;
    if ((yl > yr ? yl : yr) < ctx->clip_y1 || (yl < yr ? yl : yr) > ctx->clip_y2 ||
        ctx->clip_y1 > ctx->clip_y2)
        return;
    r_spe_line_body_draw(ctx, s32(xl), s32(yl), s32(xr), s32(yr), line);
}

// The steps of the quad's edges A->D and B->C, stepped together.
s64 quad_steps(const s32 *x, const s32 *y) {
    s64 n = 0;
    const s64 deltas[4] = {s64(x[3]) - x[0], s64(y[3]) - y[0], s64(x[2]) - x[1], s64(y[2]) - y[1]};
    for (s64 v : deltas) n = abs64(v) > n ? abs64(v) : n;
    return n;
}

// The work of a quad that lies outside a band's rows, counted by the band that counts the
// list's work: its lines stepped as drawing steps them, none drawn.
void quad_count(const spe_draw *ctx, const s32 *x, const s32 *y) {
    const s64 n = quad_steps(x, y);
    spe_edge el, er;
    edge_make(&el, x[0], y[0], x[3], y[3], n);
    edge_make(&er, x[1], y[1], x[2], y[2], n);
    if (n <= 4095 && !g_spe_tune.quad_unbuffered) {
        quad_edge(el, n, s_qx0, s_qy0);
        quad_edge(er, n, s_qx1, s_qy1);
        for (s64 k = 0; k <= n; k++) quad_line_work(ctx, s_qx0[k], s_qy0[k], s_qx1[k], s_qy1[k]);
        return;
    }
    for (s64 k = 0; k <= n; k++) {
        quad_line_work(ctx, el.x, el.y, er.x, er.y);
        edge_step(&el);
        edge_step(&er);
    }
}

} // namespace

void r_spe_draw_quad(const spe_draw *ctx, u64 a, u64 b, u64 c, u64 d, const spe_tex *tex, int hflip,
                     int vflip, u16 colour, const spe_gouraud *g, u16 pmod) {
    const u64 p[4] = {a, b, c, d};
    note_call(ctx, p, tex, hflip, vflip, colour, g, pmod);
    if (g_spe_tune.raster_log_only) return;
    s32 x[4], y[4];
    for (int i = 0; i < 4; i++) {
        x[i] = r_spe_unpack_x(p[i]);
        y[i] = r_spe_unpack_y(p[i]);
    }
    s32 xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
    for (int i = 1; i < 4; i++) {
        xmin = x[i] < xmin ? x[i] : xmin;
        xmax = x[i] > xmax ? x[i] : xmax;
        ymin = y[i] < ymin ? y[i] : ymin;
        ymax = y[i] > ymax ? y[i] : ymax;
    }
    if (xmax < ctx->clip_x1 || xmin > ctx->clip_x2 || ymax < r_spe_work_y1(ctx) ||
        ymin > r_spe_work_y2(ctx))
        return;
    // Only in a band's walk can a quad meet its own rows and not the band's.
    if (ymax < ctx->clip_y1 || ymin > ctx->clip_y2 || ctx->clip_y1 > ctx->clip_y2) {
        if (g_spe_walk.counts) quad_count(ctx, x, y);
        return;
    }
    if (g_spe_chip.rcp[1] == 0) r_spe_rcp_init();

    spe_line line;
    std::memset(&line, 0, sizeof line);
    line.tex = tex;
    line.flip = hflip ? 1 : 0;
    line.even_texels = (pmod >> 12) & 1;
    line.preclip = (pmod & 0x800) ? 0 : 1;
    line.color = colour;
    line.gouraud = g ? 1 : 0;
    line.antialias = 1;
    s32 ctab[16];
    if (tex && tex->mode <= 1) {
        const u32 bank = static_cast<u32>(tex->colr) & 0xFFF0;
        for (int k = 0; k < 16; k++) {
            if (tex->mode == 0) {
                ctab[k] = static_cast<s32>(bank | static_cast<u32>(k));
            } else {
                const u32 at = static_cast<u32>(tex->lut) + 2 * static_cast<u32>(k);
                ctab[k] = (tex->vr[at & SPE_VRAM_MASK] << 8) | tex->vr[(at + 1) & SPE_VRAM_MASK];
            }
        }
        if (!tex->trans_off) ctab[0] = -1;
        if (!tex->end_off) ctab[15] = -2;
        line.ctab = ctab;
    }

    // Edges A->D and B->C, stepped together over n steps.
    const s64 n = quad_steps(x, y);
    spe_edge el, er;
    edge_make(&el, x[0], y[0], x[3], y[3], n);
    edge_make(&er, x[1], y[1], x[2], y[2], n);
    const s32 h = tex ? tex->height : 1;
    if (n <= 4095 && !g_spe_tune.quad_unbuffered) {
        quad_edge(el, n, s_qx0, s_qy0);
        quad_edge(er, n, s_qx1, s_qy1);
        // Rows and levels only for lines k0 .. k1, from the first to the last meeting the
        // clip's rows (in a band's walk, the band's); a band that counts the command's work
        // counts the lines outside them too.
        const s32 cy1 = ctx->clip_y1, cy2 = ctx->clip_y2;
        auto meets = [cy1, cy2](s64 k) {
            const s32 yl = s_qy0[k], yr = s_qy1[k];
            return (yl > yr ? yl : yr) >= cy1 && (yl < yr ? yl : yr) <= cy2;
        };
        s64 k0 = 0, k1 = n;
        while (k0 <= n && !meets(k0)) k0++;
        while (k1 >= k0 && !meets(k1)) k1--;
        if (g_spe_walk.banded && g_spe_walk.counts) {
            for (s64 k = 0; k < k0; k++)
                quad_line_work(ctx, s_qx0[k], s_qy0[k], s_qx1[k], s_qy1[k]);
            for (s64 k = k1 + 1; k <= n; k++)
                quad_line_work(ctx, s_qx0[k], s_qy0[k], s_qx1[k], s_qy1[k]);
        }
        if (k0 > k1) return;
        if (tex) quad_rows(h, vflip, n, k0, k1);
        if (g) {
            quad_gouraud_ends(el, g->rgb + 0, g->rgb + 9, 0, k0, k1);
            quad_gouraud_ends(er, g->rgb + 3, g->rgb + 6, 3, k0, k1);
        }
        // The lines drawn: those meeting the clip (in a band's walk, the band's rows).
        for (s64 k = k0; k <= k1; k++) {
            const s64 yl = s_qy0[k], yr = s_qy1[k];
            s_qd[k] = quad_line_work(ctx, s_qx0[k], yl, s_qx1[k], yr) &&
                      (yl > yr ? yl : yr) >= ctx->clip_y1 && (yl < yr ? yl : yr) <= ctx->clip_y2;
        }
        spe_quad_lines q;
        q.x0 = s_qx0;
        q.y0 = s_qy0;
        q.x1 = s_qx1;
        q.y1 = s_qy1;
        q.row = s_qv;
        for (int i = 0; i < 6; i++) q.g[i] = s_qg[i];
        q.draw = s_qd;
        q.k0 = k0;
        q.k1 = k1;
        r_spe_quad_lines_draw(ctx, &line, &q);
        return;
    }
    // From 4096 lines on the rows and levels are stepped line by line.
    spe_stepper rows = {};
    const int rflip = vflip && h >= 2;
    if (tex) r_spe_stepper_at(&rows, r_spe_rule_make(u64(h > 0 ? h - 1 : 0), rflip, u64(n)), 0);
    edge_levels gl = {}, gr = {};
    if (g) {
        levels_make(&gl, el, g->rgb + 0, g->rgb + 9);
        levels_make(&gr, er, g->rgb + 3, g->rgb + 6);
    }
    for (s64 k = 0; k <= n; k++) {
        if (tex) {
            const s32 off = static_cast<s32>(rows.q);
            line.row = rflip ? h - 1 - off : off;
            r_spe_stepper_next(&rows);
        }
        if (g) {
            for (int ch = 0; ch < 3; ch++) {
                line.g0[ch] = level(gl, ch);
                line.g1[ch] = level(gr, ch);
            }
        }
        quad_line(ctx, el.x, el.y, er.x, er.y, &line);
        if (edge_step(&el) && g) levels_next(&gl);
        if (edge_step(&er) && g) levels_next(&gr);
    }
}

int r_spe_quad_calls(const spe_quad_call **log) {
    if (log) *log = s_quad_log;
    return s_quad_n;
}

void r_spe_quad_log_clear(void) {
    s_quad_n = 0;
}
