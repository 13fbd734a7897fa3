// The sprite-chip command walk: control flow, clips and origin, the drawing context of each
// command, its hand-over to a drawing path, and the generic normal-sprite path.
#include "video/spe_local.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/wrap.h"

#include <cstdlib>
#include <cstring>

spe_display g_rspe;
thread_local constinit spe_chip_state g_spe_chip{};
spe_tune_state g_spe_tune;
thread_local constinit spe_walk_vars g_spe_walk{};

void r_spe_chip_reset(void) {
    std::memset(&g_spe_chip, 0, sizeof g_spe_chip);
}

void r_spe_tune_reset(void) {
    g_spe_tune = spe_tune_state{};
}

void r_spe_walk_vars_reset(void) {
    g_spe_walk.alt = nullptr;
    g_spe_walk.alt_lim = 0;
    g_spe_walk.alt_bad = 0;
    g_spe_walk.state_walk = 0;
}

namespace {

// The current walk state: what the last list left for the next one (the thread's own: the
// bands of a list drawn by rows each walk it from the same state).
thread_local constinit spe_walk_state s1{};

s32 sat32(s64 v) {
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
    return static_cast<s32>(v);
}
s32 min32(s32 a, s32 b) {
    return a < b ? a : b;
}
s32 max32(s32 a, s32 b) {
    return a > b ? a : b;
}
s32 abs_diff(s32 a, s32 b) {
    s64 d = static_cast<s64>(a) - b;
    return sat32(d < 0 ? -d : d);
}

// Notes a drawing command for the bands (the walk before them): its offset, lane, the current
// walk state and the rows y1 .. y2 it can draw in (none when y1 > y2), with the dots a row it
// may draw, an estimate of its cost there (J->cost holds the change of the cost a row at each
// row until the walk ends).
void note_cmd(u32 p, u32 lane, s64 y1, s64 y2, s64 dots) {
    spe_rows *J = g_spe_walk.rows;
    if (J->n == J->cap) {
        const u32 cap = J->cap ? 2 * J->cap : 1024;
        auto *cmds = static_cast<spe_row_cmd *>(std::realloc(J->cmds, cap * sizeof *J->cmds));
        if (cmds) J->cmds = cmds;
        auto *span = static_cast<s16(*)[2]>(std::realloc(J->span, cap * sizeof *J->span));
        if (span) J->span = span;
        if (!cmds || !span) {
            J->full = 1;
            return;
        }
        J->cap = cap;
    }
    J->cmds[J->n] = spe_row_cmd{p, lane, s1};
    if (y1 > y2) {
        y1 = SPE_FB_ROWS, y2 = -1;
    } else {
        // A row's set-up and its dots.
        const u64 c = 16 + static_cast<u64>(dots < 1 ? 1 : (dots > 1024 ? 1024 : dots));
        J->cost[y1] += c;
        J->cost[y2 + 1] -= c;
    }
    J->span[J->n][0] = static_cast<s16>(y1);
    J->span[J->n][1] = static_cast<s16>(y2);
    J->n++;
}

// A command or gouraud table byte source: the alternative buffer below its limit.
const u8 *cmd_src(const u8 *vr, u32 off) {
    return off < g_spe_walk.alt_lim ? g_spe_walk.alt + off : vr + off;
}

void copy_wrapped(u8 *copy, const u8 *vr, u32 off, u32 n) {
    while (n) {
        off &= SPE_VRAM_MASK;
        u32 k = SPE_VRAM_SIZE - off;
        if (k > n) k = n;
        std::memcpy(copy + off, vr + off, k);
        off += k;
        n -= k;
    }
}

void bbox_of(alpha_box *b, const s32 *x, const s32 *y, int n) {
    b->x0 = b->x1 = x[0];
    b->y0 = b->y1 = y[0];
    for (int i = 1; i < n; i++) {
        b->x0 = min32(b->x0, x[i]);
        b->x1 = max32(b->x1, x[i]);
        b->y0 = min32(b->y0, y[i]);
        b->y1 = max32(b->y1, y[i]);
    }
}

// The drawing context of a command from the walk state, the offset and its draw mode.
void build_context(spe_draw *ctx, u16 *fb, int xoff, u16 pmod) {
    const s32 wmax = g_rspe.fb8 ? 1023 : 511;
    const s64 sys_x2 = static_cast<s64>(s1.sys_x2) + 2 * static_cast<s64>(xoff);
    ctx->fb = fb;
    ctx->clip_x1 = 0;
    ctx->clip_y1 = 0;
    ctx->clip_x2 = sat32(sys_x2 < wmax ? sys_x2 : wmax);
    ctx->clip_y2 = min32(s1.sys_y2, 511);
    ctx->clip_outside = 0;
    ctx->out_x1 = ctx->out_y1 = ctx->out_x2 = ctx->out_y2 = 0;
    ctx->span_x1 = 0;
    ctx->span_x2 = sat32(sys_x2);
    if (pmod & SPE_PMOD_USER_CLIP) {
        const s32 ux1 = sat32(static_cast<s64>(s1.user_x1) + xoff);
        const s32 ux2 = sat32(static_cast<s64>(s1.user_x2) + xoff);
        if (pmod & SPE_PMOD_CLIP_OUTSIDE) {
            ctx->clip_outside = 1;
            ctx->out_x1 = ux1;
            ctx->out_y1 = s1.user_y1;
            ctx->out_x2 = ux2;
            ctx->out_y2 = s1.user_y2;
        } else {
            ctx->clip_x1 = max32(ux1, 0);
            ctx->clip_y1 = max32(s1.user_y1, 0);
            ctx->clip_x2 = min32(ux2, ctx->clip_x2);
            ctx->clip_y2 = min32(s1.user_y2, ctx->clip_y2);
            ctx->span_x1 = ux1;
            ctx->span_x2 = ux2;
        }
    }
    ctx->mesh = (pmod & SPE_PMOD_MESH) ? 1 : 0;
    ctx->msb_on = (pmod & SPE_PMOD_MSB_ON) ? 1 : 0;
    ctx->color_calc = pmod & SPE_PMOD_CALC_MASK;
    ctx->fb8 = g_rspe.fb8 ? 1 : 0;
    if (g_spe_walk.banded) {
        // The work goes by the command's own rows, its dots by the band's.
        g_spe_walk.work_y1 = ctx->clip_y1;
        g_spe_walk.work_y2 = ctx->clip_y2;
        ctx->clip_y1 = max32(ctx->clip_y1, g_spe_walk.band_y1);
        ctx->clip_y2 = min32(ctx->clip_y2, g_spe_walk.band_y2);
    }
}

void build_texture(spe_tex *t, const spe_cmd &c, const u8 *vr) {
    t->addr = static_cast<s32>(c.srca) * 8;
    t->width = ((c.size >> 8) & 0x3F) * 8;
    t->height = c.size & 0xFF;
    s32 mode = (c.pmod >> 3) & 7;
    t->mode = mode > 5 ? 5 : mode;
    t->colr = c.colr;
    t->lut = (static_cast<s32>(c.colr) * 8) & 0x7FFE0;
    t->trans_off = (c.pmod & SPE_PMOD_TRANS_OFF) ? 1 : 0;
    t->end_off = (c.pmod & SPE_PMOD_END_OFF) ? 1 : 0;
    t->vr = vr;
}

// Widens the drawn spans of a tracked framebuffer by a command's bounding box.
void widen_spans(spe_fb_track *trk, s32 clip_x1, s32 clip_y1, s32 clip_x2, s32 clip_y2,
                 const alpha_box &b) {
    const s32 x1 = max32(max32(b.x0, clip_x1), trk->win_x1);
    const s32 x2 = min32(min32(b.x1, clip_x2), trk->win_x2);
    if (x1 > x2) return;
    const s32 y1 = max32(max32(b.y0, clip_y1), trk->win_y1);
    const s32 y2 = min32(min32(b.y1, clip_y2), trk->win_y2);
    for (s32 y = y1; y <= y2; y++) {
        if (trk->first[y] > x1) trk->first[y] = static_cast<s16>(x1);
        if (trk->last[y] < x2) trk->last[y] = static_cast<s16>(x2);
    }
}

// The plain-sprite lane: a normal RGB sprite (src, its command bytes, ctrl its control word
// without end or skip bits) under the system clip, replacing its dots with no mesh, MSB-on,
// gouraud or end codes, lying wholly inside the clip with its texels in one piece. It skips the
// general set-up and draws, counts and widens the spans exactly as that would. 0 when the
// command is not of that kind (nothing done).
constexpr u16 LANE_MASK = SPE_PMOD_MSB_ON | SPE_PMOD_USER_CLIP | SPE_PMOD_MESH | SPE_PMOD_END_OFF |
                          SPE_PMOD_GOURAUD | SPE_PMOD_CALC_MASK;
inline int plain_sprite(const u8 *vr, const u8 *src, u16 ctrl, u32 p, u16 *fb, spe_fb_track *trk,
                        int xoff, const s16 *shift_x, const s16 *shift_y) {
    const u16 pmod = be16_load(src + SPE_OFF_PMOD);
    if ((pmod & LANE_MASK) != SPE_PMOD_END_OFF || (pmod & SPE_PMOD_MODE_MASK) < (5 << 3)) return 0;
    const u16 size = be16_load(src + SPE_OFF_SIZE);
    const s32 w = ((size >> 8) & 0x3F) * 8, h = size & 0xFF;
    if (w == 0 || h == 0) return 0;
    const u32 addr = static_cast<u32>(be16_load(src + SPE_OFF_SRCA)) * 8;
    if (addr + 2 * static_cast<u32>(w) * static_cast<u32>(h) > SPE_VRAM_SIZE) return 0;
    const s32 x =
        wrap_add(wrap_add(wrap_add(spe_s13(be16_load(src + SPE_OFF_XA)), s1.local_x), xoff),
                 shift_x ? static_cast<s32>(shift_x[p >> 5]) : 0);
    const s32 y = wrap_add(wrap_add(spe_s13(be16_load(src + SPE_OFF_YA)), s1.local_y),
                           shift_y ? static_cast<s32>(shift_y[p >> 5]) : 0);
    const s64 sys_x2 = static_cast<s64>(s1.sys_x2) + 2 * static_cast<s64>(xoff);
    const s32 clip_x2 = static_cast<s32>(sys_x2 < 511 ? sys_x2 : 511);
    const s32 clip_y2 = min32(s1.sys_y2, 511);
    if (x < 0 || y < 0 || s64(x) + w - 1 > clip_x2 || s64(y) + h - 1 > clip_y2) return 0;
    if (g_spe_walk.rows) {
        note_cmd(p, 1, y, s64(y) + h - 1, w);
        return 1;
    }
    g_spe_chip.work += static_cast<u32>(w) * static_cast<u32>(h);
    // A band's walk draws the sprite's rows inside the band: rows r0 .. r1 of the sprite, read
    // from the texture's rows counted from its far end when it is flipped.
    s32 r0 = 0, r1 = h - 1;
    if (g_spe_walk.banded) {
        r0 = max32(g_spe_walk.band_y1 - y, 0);
        r1 = min32(g_spe_walk.band_y2 - y, h - 1);
        if (r0 > r1) return 1;
    }
    const int vflip = (ctrl & SPE_CTRL_VFLIP) ? 1 : 0;
    if (trk) widen_spans(trk, 0, y + r0, clip_x2, y + r1, alpha_box{x, y, x + w - 1, y + h - 1});
    const u32 first = static_cast<u32>(vflip ? h - 1 - r1 : r0);
    r_spe_draw_plain_rgb(fb + static_cast<size_t>(y + r0) * SPE_FB_PITCH + x,
                         vr + addr + 2 * first * static_cast<u32>(w), w, r1 - r0 + 1,
                         (pmod & SPE_PMOD_TRANS_OFF) ? 0 : 1, (ctrl & SPE_CTRL_HFLIP) ? 1 : 0,
                         vflip);
    return 1;
}

// Everything one drawing command needs, decoded once.
struct draw_cmd {
    const spe_cmd *c;
    u16 code;
    s32 x[4], y[4];       // A, B, C, D after origin and offsets (sprites: their corners)
    alpha_box box;        // bounding box
    spe_tex *tex;         // sprites only
    const spe_gouraud *g; // when shaded
};

void draw_lines(const spe_draw *ctx, const draw_cmd &d) {
    spe_line line;
    std::memset(&line, 0, sizeof line);
    line.color = d.c->colr;
    line.gouraud = d.g ? 1 : 0;
    const int edges = d.code == SPE_LINE ? 1 : 4;
    for (int i = 0; i < edges; i++) {
        const int j = (i + 1) & 3;
        const s32 x0 = d.x[i], y0 = d.y[i], x1 = d.x[j], y1 = d.y[j];
        if (max32(x0, x1) < ctx->clip_x1 || min32(x0, x1) > ctx->clip_x2 ||
            max32(y0, y1) < r_spe_work_y1(ctx) || min32(y0, y1) > r_spe_work_y2(ctx))
            continue;
        if (d.g) {
            for (int ch = 0; ch < 3; ch++) {
                line.g0[ch] = d.g->rgb[3 * i + ch];
                line.g1[ch] = d.g->rgb[3 * j + ch];
            }
        }
        g_spe_chip.work += static_cast<u32>(max32(abs_diff(x1, x0), abs_diff(y1, y0))) + 1;
        if (max32(y0, y1) < ctx->clip_y1 || min32(y0, y1) > ctx->clip_y2 ||
            ctx->clip_y1 > ctx->clip_y2)
            continue;
        r_spe_draw_line_body(ctx, x0, y0, x1, y1, &line);
    }
}

// Draws a decoded command once under ctx.
void draw_once(const spe_draw *ctx, const draw_cmd &d) {
    const spe_cmd &c = *d.c;
    const int hflip = (c.ctrl & SPE_CTRL_HFLIP) ? 1 : 0;
    const int vflip = (c.ctrl & SPE_CTRL_VFLIP) ? 1 : 0;
    if (d.code == SPE_NORMAL_SPRITE && !d.g) {
        const bool plain = !ctx->msb_on && !ctx->clip_outside && !ctx->fb8;
        if (plain && ctx->color_calc == 0)
            r_spe_draw_normal_simple(ctx, d.x[0], d.y[0], d.tex, hflip, vflip);
        else if (plain && ctx->color_calc == 2 && d.tex->mode == 5)
            r_spe_draw_normal_hl5(ctx, d.x[0], d.y[0], d.tex, hflip, vflip);
        else
            r_spe_draw_normal_generic(ctx, d.x[0], d.y[0], d.tex, hflip, vflip);
        return;
    }
    const u64 a = r_spe_pack(d.x[0], d.y[0]), b = r_spe_pack(d.x[1], d.y[1]);
    const u64 cc = r_spe_pack(d.x[2], d.y[2]), dd = r_spe_pack(d.x[3], d.y[3]);
    if (d.code <= 3) {
        r_spe_draw_quad(ctx, a, b, cc, dd, d.tex, hflip, vflip, 0, d.g, c.pmod);
    } else if (d.code == SPE_POLYGON) {
        r_spe_draw_quad(ctx, a, b, cc, dd, nullptr, 0, 0, c.colr, d.g, c.pmod);
    } else {
        draw_lines(ctx, d);
    }
}

bool boxes_meet(const alpha_box &a, const alpha_box &b) {
    return a.x1 >= b.x0 && b.x1 >= a.x0 && a.y1 >= b.y0 && b.y1 >= a.y0;
}

// A drawing command (codes 0 to 7) at offset p. Returns 0 when the walk must end because a
// texture cannot be served under the alternative source.
int run_draw_command(const u8 *vr, const spe_cmd &c, u32 p, u16 *fb, spe_fb_track *trk, int xoff,
                     const s16 *shift_x, const s16 *shift_y, u8 *copy) {
    spe_draw ctx;
    build_context(&ctx, fb, xoff, c.pmod);

    spe_gouraud g;
    const spe_gouraud *gp = nullptr;
    if ((c.pmod & SPE_PMOD_GOURAUD) && !g_spe_walk.rows) {
        const u32 off = static_cast<u32>(c.grda) * 8;
        const u8 *src = cmd_src(vr, off);
        if (copy) std::memcpy(copy + off, src, 8);
        for (int i = 0; i < 4; i++) {
            const u16 v = be16_load(src + 2 * i);
            g.rgb[3 * i] = v & 31;
            g.rgb[3 * i + 1] = (v >> 5) & 31;
            g.rgb[3 * i + 2] = (v >> 10) & 31;
        }
        gp = &g;
    }

    const s32 dx =
        wrap_add(wrap_add(s1.local_x, xoff), shift_x ? static_cast<s32>(shift_x[p >> 5]) : 0);
    const s32 dy = wrap_add(s1.local_y, shift_y ? static_cast<s32>(shift_y[p >> 5]) : 0);
    draw_cmd d;
    d.c = &c;
    d.code = c.ctrl & SPE_CTRL_CODE_MASK;
    d.g = gp;
    d.tex = nullptr;
    const u16 vx[8] = {c.xa, c.ya, c.xb, c.yb, c.xc, c.yc, c.xd, c.yd};
    for (int i = 0; i < 4; i++) {
        d.x[i] = wrap_add(spe_s13(vx[2 * i]), dx);
        d.y[i] = wrap_add(spe_s13(vx[2 * i + 1]), dy);
    }

    spe_tex tex;
    if (d.code >= 4) {
        if (copy || g_spe_walk.state_walk) return 1;
        bbox_of(&d.box, d.x, d.y, d.code == SPE_LINE ? 2 : 4);
    } else {
        if (g_spe_walk.state_walk) return 1;
        build_texture(&tex, c, vr);
        d.tex = &tex;
        if (g_spe_walk.alt_lim) {
            const u32 start = static_cast<u32>(tex.addr);
            if (start < g_spe_walk.alt_lim || start + r_spe_tex_bytes(&tex) > SPE_VRAM_SIZE ||
                (tex.mode == 1 && static_cast<u32>(tex.lut) < g_spe_walk.alt_lim)) {
                g_spe_walk.alt_bad = 1;
                return 0;
            }
        }
        if (copy) {
            copy_wrapped(copy, vr, static_cast<u32>(tex.addr), r_spe_tex_bytes(&tex));
            if (tex.mode == 1) copy_wrapped(copy, vr, static_cast<u32>(tex.lut), 32);
            return 1;
        }
        const s32 xa = d.x[0], ya = d.y[0];
        if (d.code == SPE_NORMAL_SPRITE) {
            const s32 r = wrap_add(xa, tex.width - 1), b = wrap_add(ya, tex.height - 1);
            d.x[1] = r, d.y[1] = ya, d.x[2] = r, d.y[2] = b, d.x[3] = xa, d.y[3] = b;
        } else if (d.code == SPE_SCALED_SPRITE) {
            const u16 zoom = c.ctrl & SPE_CTRL_ZOOM_MASK;
            s32 l = xa, t = ya, r = d.x[2], b = d.y[2];
            if (zoom) {
                const s32 zw = spe_s13(c.xb), zh = spe_s13(c.yb);
                const u16 hz = (zoom >> 8) & 3, vz = (zoom >> 10) & 3;
                if (hz == 2) l = wrap_add(l, -(zw / 2));
                if (hz == 3) l = wrap_add(l, -zw);
                if (vz == 2) t = wrap_add(t, -(zh / 2));
                if (vz == 3) t = wrap_add(t, -zh);
                r = wrap_add(l, zw);
                b = wrap_add(t, zh);
            }
            d.x[0] = l, d.y[0] = t, d.x[1] = r, d.y[1] = t;
            d.x[2] = r, d.y[2] = b, d.x[3] = l, d.y[3] = b;
        }
        bbox_of(&d.box, d.x, d.y, 4);
    }

    // Noted for the bands with the rows its dots can reach: its box's, a row wider each way,
    // inside its clip.
    if (g_spe_walk.rows) {
        const s64 dots =
            d.code >= 5 ? 2 : s64(min32(ctx.clip_x2, d.box.x1)) - max32(ctx.clip_x1, d.box.x0) + 1;
        note_cmd(p, 0, max32(ctx.clip_y1, sat32(s64(d.box.y0) - 1)),
                 min32(ctx.clip_y2, sat32(s64(d.box.y1) + 1)), dots);
        return 1;
    }

    if (g_spe_alpha.pass) {
        const int ans = r_spe_alpha_step(p, &c, &ctx, d.tex, &d.box);
        if (g_spe_alpha.pass == 1 || ans == SPE_ALPHA_SKIP) return 1;
        if (ans == SPE_ALPHA_NO_MESH) ctx.mesh = 0;
    }

    // A drawing walk without a framebuffer (a caller's null) follows the list and draws nothing.
    if (!ctx.fb) return 1;
    if (trk) widen_spans(trk, ctx.clip_x1, ctx.clip_y1, ctx.clip_x2, ctx.clip_y2, d.box);

    if (g_spe_alpha.pass >= 3) {
        if (boxes_meet(d.box, g_spe_alpha.ab_all)) {
            for (int i = 0; i < g_spe_alpha.ab_n; i++) {
                const alpha_box &ab = g_spe_alpha.ab[i];
                if (!boxes_meet(d.box, ab)) continue;
                spe_draw bc = ctx;
                bc.clip_x1 = max32(ctx.clip_x1, ab.x0);
                bc.clip_y1 = max32(ctx.clip_y1, ab.y0);
                bc.clip_x2 = min32(ctx.clip_x2, ab.x1);
                bc.clip_y2 = min32(ctx.clip_y2, ab.y1);
                if (bc.clip_x1 > bc.clip_x2 || bc.clip_y1 > bc.clip_y2) continue;
                draw_once(&bc, d);
            }
        }
    } else {
        draw_once(&ctx, d);
    }
    return 1;
}

void warn_loop(const u8 *copy) {
    if (!copy && (!g_spe_walk.banded || g_spe_walk.counts))
        v3d_warn_once("spe-loop", "SPE: command list loops (65536 commands, frame %u): stopped",
                      platform_frame_count());
}

} // namespace

const u8 *r_spe_live_vram(void) {
    if (!g_ram) return nullptr;
    return mem_rptr(MEM_SPE_VRAM, SPE_VRAM_SIZE);
}

void r_spe_reset(void) {
    s1.sys_x2 = 319;
    s1.sys_y2 = 223;
    s1.user_x1 = 0;
    s1.user_y1 = 0;
    s1.user_x2 = 319;
    s1.user_y2 = 223;
    s1.local_x = 0;
    s1.local_y = 0;
    s1.command_count = 0;
}

int render_spe_last_command_count(void) {
    return s1.command_count;
}

spe_walk_state *r_spe_state(int *size) {
    if (size) *size = static_cast<int>(sizeof s1);
    return &s1;
}

void r_spe_set_state(const void *state, int size) {
    if (state && size == static_cast<int>(sizeof s1)) std::memcpy(&s1, state, sizeof s1);
}

void r_spe_walk_start(spe_walk *w) {
    std::memset(w, 0, sizeof *w);
    w->state = s1;
}

int r_spe_walk(spe_walk *w, const u8 *vr, u16 *fb, int xoff, const s16 *shift_x, const s16 *shift_y,
               s32 budget, u8 *copy) {
    u32 p = w->next, ret = w->ret, in_call = w->in_call, run = w->run, visited = w->visited;
    s1 = w->state;
    const u32 start = g_spe_chip.work;
    if (g_spe_chip.rcp[1] == 0) r_spe_rcp_init();
    spe_fb_track *trk = (fb && !copy && !g_spe_walk.state_walk) ? r_spe_fb_record(fb) : nullptr;
    // The true-alpha main pass keeps the lane for the sprites it draws unchanged.
    const bool lane = g_spe_tune.plain_lane && fb && !copy && !g_spe_walk.state_walk &&
                      (!g_spe_alpha.pass || g_spe_alpha.pass == 2) && !g_spe_walk.alt_lim &&
                      !g_rspe.fb8;

    int done = 1;
    if (visited > SPE_CMD_LIMIT - 1) {
        warn_loop(copy);
    } else if (budget >= 0 && static_cast<s32>(g_spe_chip.work - start) >= budget) {
        done = 0;
    } else {
        for (;;) {
            // A record left past the last slot (its list ran off the end) has nothing more
            // to read; stopping here keeps every read inside VRAM.
            if (p > SPE_CMD_LAST) break;
            const u8 *src = cmd_src(vr, p);
            if (copy) std::memcpy(copy + p, src, SPE_CMD_SIZE);
            spe_cmd c;
            c.ctrl = be16_load(src);
            if (lane && !(c.ctrl & (SPE_CTRL_END | SPE_CTRL_SKIP | SPE_CTRL_CODE_MASK)) &&
                (!g_spe_alpha.pass || r_spe_alpha_unchanged(p)) &&
                plain_sprite(vr, src, c.ctrl, p, fb, trk, xoff, shift_x, shift_y)) {
                // Drawn by the plain-sprite lane; only the jump is left to follow.
                run++;
                c.link = be16_load(src + SPE_OFF_LINK);
            } else {
                spe_cmd_load(&c, src);
                if (c.ctrl & SPE_CTRL_END) break;
                if (!(c.ctrl & SPE_CTRL_SKIP)) {
                    run++;
                    const u16 code = c.ctrl & SPE_CTRL_CODE_MASK;
                    if ((code & 0xC) || ((c.size & 0x3F00) && (c.size & 0xFF))) {
                        if (code > 11) {
                            if (!g_spe_walk.banded || g_spe_walk.counts)
                                v3d_warn_once("spe-badcmd",
                                              "SPE: invalid command 0x%04x at 0x%05x: list stopped",
                                              c.ctrl, p);
                            break;
                        }
                        if (code == SPE_SYSTEM_CLIP) {
                            s1.sys_x2 = c.xc & 0x3FF;
                            s1.sys_y2 = c.yc & 0x1FF;
                        } else if (code == SPE_USER_CLIP || code == 11) {
                            if (c.grda == 0x5744) { // "WD": whole signed 16-bit values
                                s1.user_x1 = static_cast<s16>(c.xa);
                                s1.user_y1 = static_cast<s16>(c.ya);
                                s1.user_x2 = static_cast<s16>(c.xc);
                                s1.user_y2 = static_cast<s16>(c.yc);
                            } else {
                                s1.user_x1 = c.xa & 0x3FF;
                                s1.user_y1 = c.ya & 0x1FF;
                                s1.user_x2 = c.xc & 0x3FF;
                                s1.user_y2 = c.yc & 0x1FF;
                            }
                        } else if (code == SPE_LOCAL_COORD) {
                            s1.local_x = spe_s13(c.xa);
                            s1.local_y = spe_s13(c.ya);
                        } else if (!run_draw_command(vr, c, p, fb, trk, xoff, shift_x, shift_y,
                                                     copy)) {
                            break;
                        }
                    }
                }
            }
            u32 np;
            switch (c.ctrl & SPE_CTRL_JUMP_MASK) {
            case 0: np = p + SPE_CMD_SIZE; break;
            case SPE_CTRL_JUMP: np = (static_cast<u32>(c.link) * 8) & SPE_CMD_LAST; break;
            case SPE_CTRL_CALL:
                if (!in_call) {
                    ret = p + SPE_CMD_SIZE;
                    in_call = 1;
                }
                np = (static_cast<u32>(c.link) * 8) & SPE_CMD_LAST;
                break;
            default:
                if (in_call) {
                    np = ret & SPE_VRAM_MASK;
                    in_call = 0;
                } else {
                    np = (p + SPE_CMD_SIZE) & SPE_VRAM_MASK;
                }
                break;
            }
            if (np > SPE_CMD_LAST) { // ran off the end of VRAM
                p = np;
                break;
            }
            p = np;
            if (++visited >= SPE_CMD_LIMIT) {
                warn_loop(copy);
                break;
            }
            if (budget >= 0 && static_cast<s32>(g_spe_chip.work - start) >= budget) {
                done = 0;
                break;
            }
        }
    }

    w->next = p;
    w->ret = ret;
    w->in_call = in_call;
    w->run = run;
    w->visited = visited;
    w->work += g_spe_chip.work - start;
    if (done) {
        w->done = 1;
        if (!copy) s1.command_count = static_cast<s32>(run);
    }
    w->state = s1;
    return done;
}

void r_spe_walk_band(spe_rows *J, int b) {
    if (g_spe_chip.rcp[1] == 0) r_spe_rcp_init();
    spe_fb_track *trk = r_spe_fb_record(J->fb);
    const s32 y1 = g_spe_walk.band_y1, y2 = g_spe_walk.band_y2;
    u32 own_work = 0;
    for (u32 i = 0; i < J->n; i++) {
        const s32 r0 = J->span[i][0], r1 = J->span[i][1];
        // The commands meeting the band's rows; band 0 also runs those without rows, for their
        // work. Each command's work is counted by one band: the one holding its first row.
        int own;
        if (r0 > r1) {
            if (b != 0) continue;
            own = 1;
        } else {
            if (r0 > y2 || r1 < y1) continue;
            own = r0 >= y1;
        }
        const spe_row_cmd &k = J->cmds[i];
        s1 = k.state;
        g_spe_walk.counts = own;
        const u32 w0 = g_spe_chip.work;
        const u8 *src = cmd_src(J->vr, k.p);
        if (k.lane) {
            plain_sprite(J->vr, src, be16_load(src), k.p, J->fb, trk, J->xoff, nullptr, nullptr);
        } else {
            spe_cmd c;
            spe_cmd_load(&c, src);
            run_draw_command(J->vr, c, k.p, J->fb, trk, J->xoff, nullptr, nullptr, nullptr);
        }
        if (own) own_work += g_spe_chip.work - w0;
    }
    g_spe_walk.counts = 0;
    J->band_work[b] = own_work;
}

void r_spe_draw_normal_generic(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int hflip,
                               int vflip) {
    const s64 w = tex->width, h = tex->height;
    const s32 wy1 = r_spe_work_y1(ctx), wy2 = r_spe_work_y2(ctx);
    if (x > ctx->clip_x2 || y > wy2 || x + w - 1 < ctx->clip_x1 || y + h - 1 < wy1) return;
    const s64 e = w < static_cast<s64>(ctx->clip_x2) - x + 1 ? w : ctx->clip_x2 - s64(x) + 1;
    const s64 s = (tex->end_off && x < ctx->clip_x1) ? ctx->clip_x1 - s64(x) : 0;
    for (s64 r = 0; r < h; r++) {
        const s64 yy = y + r;
        if (yy < wy1 || yy > wy2) continue;
        g_spe_chip.work += static_cast<u32>(e - s);
        if (yy < ctx->clip_y1 || yy > ctx->clip_y2) continue;
        const s32 Y = static_cast<s32>(yy);
        const s32 row = static_cast<s32>(vflip ? h - 1 - r : r);
        u16 *line = ctx->fb + static_cast<size_t>(Y) * SPE_FB_PITCH;
        int ends = 0;
        for (s64 col = s; col < e; col++) {
            const s32 X = static_cast<s32>(x + col);
            const s32 tc = static_cast<s32>(hflip ? w - 1 - col : col);
            u16 colour;
            const u32 raw = r_spe_texel(tex, row, tc, &colour);
            if (!tex->end_off && r_spe_is_end_code(tex->mode, raw)) {
                if (++ends == 2) break;
                continue;
            }
            if (!tex->trans_off && raw == 0) continue;
            if (!r_spe_dot_visible(ctx, X, Y)) continue;
            r_spe_put(ctx, line + X, colour);
        }
    }
}
