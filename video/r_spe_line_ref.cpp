// The sprite chip's reference line: every dot stepped in one loop, with texels, end codes,
// gouraud, clipping and the write rules; the stepping rule, line geometry and clip window
// shared with the staged path.
#include "video/spe_local.h"

namespace {

// Products of a dot index and a line length can pass 64 bits for far-off end points, so the closed
// forms work in 128 bits and narrow afterwards.
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 s128;

// Geometry of a line: major and minor lengths, signs and the error at dot 0.
struct geom {
    s64 run, rise;
    // A zero extent counts as positive, which also decides the side of the extra dots on
    // horizontal and vertical lines.
    s64 sx, sy;
    int ymaj; // 1: y is the major axis (ties included)
    s64 n, m; // major and minor lengths
    s64 e0;   // error at dot 0
};

void geom_make(geom *g, s32 x0, s32 y0, s32 x1, s32 y1, int antialias) {
    g->run = s64(x1) - x0;
    g->rise = s64(y1) - y0;
    g->sx = g->run < 0 ? -1 : 1;
    g->sy = g->rise < 0 ? -1 : 1;
    const s64 ax = g->run < 0 ? -g->run : g->run, ay = g->rise < 0 ? -g->rise : g->rise;
    g->ymaj = ax <= ay;
    g->n = g->ymaj ? ay : ax;
    g->m = g->ymaj ? ax : ay;
    const int maj_neg = g->ymaj ? g->rise < 0 : g->run < 0;
    // An even-length line without antialiasing that runs in the negative major direction starts
    // one lower, so ties step a dot earlier. With n = 4 and m = 2, the first minor step falls on
    // dot 2 from an error of 2, but on dot 1 from an error of 1.
    g->e0 = (g->n >> 1) - ((!antialias && maj_neg && (g->n & 1) == 0) ? 1 : 0);
}

// Minor steps taken by dot k.
s64 minor_steps(const geom &g, s64 k) {
    // Solves the drawing loop's rule directly: the smallest r that keeps e0 - k * m + n * r from
    // being negative. A single-dot line has num = 0 and returns before the division by n.
    const s64 num = static_cast<s64>(static_cast<s128>(k) * g.m - g.e0);
    if (num <= 0) return 0;
    return (num + g.n - 1) / g.n;
}

// Position, error and pending extra dot of dot k.
void geom_at(const geom &g, s64 k, int antialias, s64 *x, s64 *y, s64 *e, int *pending) {
    const s64 r = minor_steps(g, k);
    *e = static_cast<s64>(g.e0 - static_cast<s128>(k) * g.m + static_cast<s128>(g.n) * r);
    *pending = antialias && g.m != 0 && k > 0 && r != minor_steps(g, k - 1);
    const s64 maj = k, mnr = r;
    if (g.ymaj) {
        *y = s64(0) + g.sy * maj;
        *x = g.sx * mnr;
    } else {
        *x = g.sx * maj;
        *y = g.sy * mnr;
    }
}

// Main dots of a textured line of n steps before its row's second end code.
s64 end_codes(const spe_line *line, s64 n) {
    // The count comes from the row's texels and the stepping rule, not from walking the line. The
    // result is n + 1 when nothing stops it.
    const spe_tex *t = line->tex;
    const s64 N = n + 1, W = t->width;
    const int r = line->flip && W >= 2;
    // A line that reads even texels is not cut short; its end codes merely leave holes in the
    // drawing loop.
    if (t->end_off || (line->even_texels && W > N) || W <= 0) return N;
    s64 found = 0, j = -1;
    for (s64 p = 0; p < W; p++) {
        u16 c;
        // The row is read in drawing order, so under flip the second end code is counted from the
        // right.
        const u32 raw = r_spe_texel(t, line->row, static_cast<s32>(line->flip ? W - 1 - p : p), &c);
        if (r_spe_is_end_code(t->mode, raw) && ++found == 2) {
            j = p;
            break;
        }
    }
    if (j < 0) return N;
    // U, T and B repeat step, num0 and den of r_spe_rule_make for a distance of W - 1 over n
    // steps; a change to one must be made to the other.
    u64 U, T, B;
    if (W - 1 > n) {
        U = 2 * u64(W), T = u64(W - r), B = 2 * u64(N);
    } else if (n >= 1) {
        U = 2 * u64(W - 1), T = u64(n - 1 + r), B = 2 * u64(n);
    } else {
        U = 0, T = 0, B = 1;
    }
    const u128 jb = u128(u64(j)) * B;
    if (T >= jb) return 0;
    if (U == 0) return N;
    // Rounding up gives the first dot whose texel index reaches or passes j, even if the line
    // skips texel j itself. With W = 8, n = 7, no flip and j = 5: (70 - 6 + 13) / 14 = 5, so dots
    // 0 to 4 remain.
    const u128 c = (jb - T + U - 1) / U;
    return c < u128(u64(N)) ? s64(c) : N;
}

inline s32 clamp_level(s64 v) {
    return static_cast<s32>(v < -64 ? -64 : (v > 96 ? 96 : v));
}

} // namespace

// Dot k has the offset (num0 + k * step) / den, rounded down. The offset is unsigned; neg shifts
// the rounding for falling values, and the caller applies the direction.
spe_rule r_spe_rule_make(u64 d, int neg, u64 L) {
    spe_rule r;
    // With d = 2 and L = 4 the offsets are 0, 0, 1, 1, 2, or 0, 1, 1, 2, 2 with neg.
    if (d <= L && L >= 1) {
        r.num0 = L - 1 + u64(neg);
        r.step = 2 * d;
        // More values than dots, so some are skipped and the first offset need not be 0: d = 7 and
        // L = 3 give 1, 3, 5, 7, or 0, 2, 4, 6 with neg.
        r.den = 2 * L;
    } else if (d > L) {
        r.num0 = d + 1 - u64(neg);
        r.step = 2 * d + 2;
        r.den = 2 * (L + 1);
    } else {
        r.num0 = 0;
        r.step = 0;
        r.den = 1;
    }
    return r;
}

// Jumps straight to dot k. Since r and dr both stay below den, a later step needs an addition and
// at most one carry, no division.
void r_spe_stepper_at(spe_stepper *s, const spe_rule &rule, u64 k) {
    const u128 v = u128(rule.num0) + u128(rule.step) * k;
    s->q = static_cast<u64>(v / rule.den);
    s->r = static_cast<u64>(v % rule.den);
    s->dq = rule.step / rule.den;
    s->dr = rule.step % rule.den;
    s->den = rule.den;
}

s32 r_spe_line_end_codes(const spe_line *line, s32 n) {
    return static_cast<s32>(end_codes(line, n));
}

namespace {

// The main dots first .. last of a line that lie inside the clip rectangle widened by wide dots
// on every side; 0 when none do.
int line_window(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, int antialias, s64 wide,
                s64 *first, s64 *last) {
    if (ctx->clip_x2 < ctx->clip_x1 || ctx->clip_y2 < ctx->clip_y1) return 0;
    geom g;
    geom_make(&g, x0, y0, x1, y1, antialias);
    // The limits are set in by wide - 1 and moved back out by one below, so wide = 0 means the
    // clip itself and wide = 1 one dot beyond it.
    const s64 mlo = (g.ymaj ? ctx->clip_y1 : ctx->clip_x1) - (wide - 1),
              mhi = (g.ymaj ? ctx->clip_y2 : ctx->clip_x2) + (wide - 1);
    const s64 nlo = (g.ymaj ? ctx->clip_x1 : ctx->clip_y1) - (wide - 1),
              nhi = (g.ymaj ? ctx->clip_x2 : ctx->clip_y2) + (wide - 1);
    const s64 p0 = g.ymaj ? y0 : x0, q0 = g.ymaj ? x0 : y0;
    const s64 ps = g.ymaj ? g.sy : g.sx, qs = g.ymaj ? g.sx : g.sy;
    s64 f, l;
    if (ps > 0) {
        f = mlo - 1 - p0;
        l = mhi + 1 - p0;
    } else {
        f = p0 - mhi - 1;
        l = p0 - mlo + 1;
    }
    if (f < 0) f = 0;
    if (l > g.n) l = g.n;
    if (f > l) return 0;
    // The window in minor steps: a dot is inside while its step count lies between near and far.
    s64 far, near;
    if (qs > 0) {
        far = nhi + 1 - q0;
        near = nlo - 1 - q0;
    } else {
        far = q0 - (nlo - 1);
        near = q0 - (nhi + 1);
    }
    if (far < 0) return 0;
    if (g.m == 0) {
        if (near > 0) return 0;
    } else {
        if (near > 0) {
            // The whole line takes m minor steps, so a nearer edge beyond that is out of reach.
            if (g.m < near) return 0;
            // The first dot with at least near minor steps, the inverse of minor_steps. For n = 4,
            // m = 2, e0 = 2 and near = 1 it is 2 / 2 + 1 = 2.
            const s128 v = (static_cast<s128>(near - 1) * g.n + g.e0) / g.m + 1;
            if (v > f) f = static_cast<s64>(v > l ? l + 1 : v);
        }
        if (far < g.m) {
            const s128 v = (static_cast<s128>(far) * g.n + g.e0) / g.m;
            if (v < l) l = static_cast<s64>(v);
        }
    }
    if (f > l) return 0;
    *first = f;
    *last = l;
    return 1;
}

} // namespace

int r_spe_line_window(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, int antialias,
                      s64 *first, s64 *last) {
    return line_window(ctx, x0, y0, x1, y1, antialias, 1, first, last);
}

int r_spe_line_window_tight(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, int antialias,
                            s64 *first, s64 *last, s64 *inside_last) {
    s64 f, l;
    if (!line_window(ctx, x0, y0, x1, y1, antialias, 0, &f, &l)) {
        // An extra dot can be inside when its main dot is one outside, so the wider window is
        // used; inside_last before first marks that no main dot is inside.
        if (!r_spe_line_window(ctx, x0, y0, x1, y1, antialias, first, last)) return 0;
        *inside_last = *first - 1;
        return 1;
    }
    *inside_last = l;
    // The extra dot of dot k lies at x of dot k or k - 1 and y of dot k or k - 1, so only the
    // dot after the last main dot inside can add one more.
    if (antialias) {
        const s64 dx = s64(x1) - x0, dy = s64(y1) - y0;
        const s64 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        if (l < (ax > ay ? ax : ay)) l++;
    }
    *first = f;
    *last = l;
    return 1;
}

// Gives what the drawing loop would hold on reaching dot g, so that a walk can start in mid-line.
void r_spe_line_state_at(s32 x0, s32 y0, s32 x1, s32 y1, int antialias, s32 g, line_state *state) {
    geom ge;
    geom_make(&ge, x0, y0, x1, y1, antialias);
    s64 x, y, e;
    int pending;
    geom_at(ge, g, antialias, &x, &y, &e, &pending);
    state->x = static_cast<s32>(x0 + x);
    state->y = static_cast<s32>(y0 + y);
    state->error = static_cast<s32>(e);
    state->aa_pending = pending;
}

void r_spe_draw_line_ref(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1,
                         const spe_line *line) {
    // Entry 1 is nonzero once the table is filled, so it serves as the built mark.
    if (g_spe_chip.rcp[1] == 0) r_spe_rcp_init();
    if ((x0 > x1 ? x0 : x1) < ctx->clip_x1 || (x0 < x1 ? x0 : x1) > ctx->clip_x2 ||
        (y0 > y1 ? y0 : y1) < ctx->clip_y1 || (y0 < y1 ? y0 : y1) > ctx->clip_y2)
        return;
    const int aa = line->antialias ? 1 : 0;
    geom g;
    geom_make(&g, x0, y0, x1, y1, aa);
    const s64 n = g.n, N = n + 1;
    const spe_tex *t = line->tex;
    const s64 limit = t ? end_codes(line, n) : N;
    s64 first = 0, last = n;
    // Texels, levels and position are all computed for dot first, so the cut saves steps without
    // changing the dots drawn.
    if (g_spe_tune.line_ref_cut && !r_spe_line_window(ctx, x0, y0, x1, y1, aa, &first, &last))
        return;
    // A limit of 0 leaves last at -1, and nothing is drawn.
    if (last > limit - 1) last = limit - 1;
    if (first > last) return;

    spe_stepper ts = {}, gs[3] = {};
    int halved = 0;
    if (t) {
        s64 W = t->width;
        halved = line->even_texels && W > N;
        if (halved) W /= 2;
        const int r = line->flip && W >= 2;
        r_spe_stepper_at(&ts, r_spe_rule_make(u64(W - 1), r, u64(n)), u64(first));
    }
    int gneg[3] = {0, 0, 0};
    if (line->gouraud) {
        for (int ch = 0; ch < 3; ch++) {
            const s64 a = line->g0[ch], b = line->g1[ch];
            gneg[ch] = b < a;
            r_spe_stepper_at(&gs[ch], r_spe_rule_make(u64(b < a ? a - b : b - a), gneg[ch], u64(n)),
                             u64(first));
        }
    }
    s64 x, y, e;
    int pending;
    geom_at(g, first, aa, &x, &y, &e, &pending);
    x += x0;
    y += y0;
    s64 &maj = g.ymaj ? y : x, &mnr = g.ymaj ? x : y;
    const s64 smaj = g.ymaj ? g.sy : g.sx, smnr = g.ymaj ? g.sx : g.sy;
    // The extra dot fills the corner of a diagonal step: (x - sx, y) when the signs differ, (x, y
    // - sy) when they agree.
    const s64 ax = g.sx != g.sy ? -g.sx : 0, ay = g.sx != g.sy ? 0 : -g.sy;
    for (s64 i = first;; i++) {
        if (!g_spe_walk.banded) g_spe_tune.line_ref_steps++; // a count for tests, one thread's
        u16 c = line->color;
        bool skip = false;
        if (t) {
            const s64 k = s64(ts.q);
            // Halved lines step over pairs of texels: a flipped row of 16 runs through columns 14,
            // 12 and on to 0.
            const s64 col = line->flip ? (halved ? t->width - 2 - 2 * k : t->width - 1 - k)
                                       : (halved ? 2 * k : k);
            const u32 raw = r_spe_texel(t, line->row, static_cast<s32>(col), &c);
            // Transparency tests the raw texel, not the colour. The second end code is already
            // covered by limit, so an end code here just leaves a hole.
            skip = (!t->end_off && r_spe_is_end_code(t->mode, raw)) || (!t->trans_off && raw == 0);
        }
        if (!skip && line->gouraud) {
            s32 lv[3];
            for (int ch = 0; ch < 3; ch++) {
                const s64 o = s64(gs[ch].q);
                lv[ch] = clamp_level(gneg[ch] ? line->g0[ch] - o : line->g0[ch] + o);
            }
            c = r_spe_shade(c, lv);
        }
        if (!skip) {
            if (pending) {
                const s64 px = x + ax, py = y + ay;
                // The range is tested before narrowing, so that a large coordinate cannot wrap
                // round into the clip.
                if (px >= INT32_MIN && px <= INT32_MAX && py >= INT32_MIN && py <= INT32_MAX &&
                    r_spe_dot_visible(ctx, s32(px), s32(py)))
                    r_spe_put(ctx, ctx->fb + py * SPE_FB_PITCH + px, c);
            }
            if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX &&
                r_spe_dot_visible(ctx, s32(x), s32(y)))
                r_spe_put(ctx, ctx->fb + y * SPE_FB_PITCH + x, c);
        }
        if (i == last) break;
        maj += smaj;
        e -= g.m;
        // As m is at most n, one correction is enough. This must agree with minor_steps, or lines
        // entered at a later dot would differ.
        if (e < 0) {
            e += n;
            mnr += smnr;
            pending = aa;
        } else {
            pending = 0;
        }
        // The steppers move on for skipped dots too, since texel and level depend on the dot's
        // index.
        if (t) r_spe_stepper_next(&ts);
        if (line->gouraud)
            for (int ch = 0; ch < 3; ch++) r_spe_stepper_next(&gs[ch]);
    }
}
