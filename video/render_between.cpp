// In-between pictures: the last game frame moved back along its motion from the frame before,
// made from the matched command lists of the two frames and a copy of the background memory.
#include "video/render_local.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int TK_CHUNKS = 2064; // 256-byte chunks: 2048 of BGE VRAM, then 16 of colour RAM
constexpr u32 TK_BYTES = MEM_BGE_VRAM_SIZE + MEM_CRAM_SIZE;
constexpr int NBG_COUNT = 4;

// The two last lists, their motion and the camera.
cmd_item s_la[R_ITEMS_MAX]; // the list now displayed
cmd_item s_lb[R_ITEMS_MAX]; // the list displayed before it
u32 s_cmd_addr[R_ITEMS_MAX];
int s_ncmd;
int s_camx, s_camy;
s32 s_scroll_cur[NBG_COUNT][2];
s32 s_scroll_prev[NBG_COUNT][2];
s32 s_prev_view_w = -1;
int s_interp_ok;

// The view flags a picture is composed with.
struct view_flags {
    int act_view, act_held, pause_pillar, title_wide, planes_pending, logo_view;
};

// The displayed frame's background inputs, and the live ones while they are swapped out.
struct bge_track {
    int valid;
    bge_live live;
    spe_display spe;
    view_flags views;
    u8 *copy;  // BGE VRAM then colour RAM, as of the displayed frame
    u8 *saved; // the live bytes of the chunks swapped in
    int alloc_failed;
    int copy_valid;
    u32 copy_seq, copy_wraps;
    u32 content;         // advanced whenever bytes are copied in, so kept lines of other bytes go
    u16 list[TK_CHUNKS]; // chunks swapped in
    int nlist;
    bge_live live_save;
    spe_display spe_save;
    view_flags views_save;
};
bge_track s_tk;

// Options read once.
int s_pop_log = -1;
int s_shots_read;
u32 s_shots_frame;
char s_shots_dir[512];

view_flags views_get(void) {
    return view_flags{g_render_view.act_view,       g_render_view.act_held,
                      g_render_view.pause_pillar,   g_render_view.title_wide,
                      g_render_view.planes_pending, g_render_view.logo_view};
}

void views_set(const view_flags &v) {
    g_render_view.act_view = v.act_view;
    g_render_view.act_held = v.act_held;
    g_render_view.pause_pillar = v.pause_pillar;
    g_render_view.title_wide = v.title_wide;
    g_render_view.planes_pending = v.planes_pending;
    g_render_view.logo_view = v.logo_view;
}

// Scroll area of a normal screen in dots.
void scroll_area(const bge_screen &b, s64 *w, s64 *h) {
    if (b.bitmap) {
        *w = (b.bitmap_size & 2) ? 1024 : 512;
        *h = (b.bitmap_size & 1) ? 512 : 256;
        return;
    }
    const s32 *p = b.plane;
    const int planes_x = (p[0] == p[1] && p[2] == p[3]) ? 1 : 2;
    const int planes_y = (p[0] == p[2] && p[1] == p[3]) ? 1 : 2;
    *w = 512 * ((b.plane_size & 1) ? 2 : 1) * planes_x;
    *h = 512 * ((b.plane_size & 2) ? 2 : 1) * planes_y;
}

// A 16.16 scroll change wrapped into [-size / 2, size / 2) of a scroll area size dots long.
s64 scroll_wrap(s32 now, s32 before, s64 size) {
    const s64 span = size * 65536;
    s64 d = (s64(now) - s64(before)) % span;
    if (d < 0) d += span;
    if (d >= span / 2) d -= span;
    return d;
}

int chunk_is_cram(int c) {
    return c >= 2048;
}

u32 chunk_addr(int c) {
    return chunk_is_cram(c) ? MEM_CRAM + u32(c - 2048) * 256 : MEM_BGE_VRAM + u32(c) * 256;
}

// The chunks written at or after generation seq (pages tested first); their count.
int chunks_written_since(u32 seq, u16 *out) {
    int n = 0;
    for (u32 k = 0; k < 129; k++) {
        const u32 p = k < 128 ? MEMW_PAGE_BGE_VRAM + k : MEMW_PAGE_CRAM;
        if (g_memw_page[p] < seq) continue;
        for (u32 j = 0; j < 16; j++)
            if (g_memw_chunk[p * 16 + j] >= seq) out[n++] = u16(k * 16 + j);
    }
    return n;
}

int all_chunks(u16 *out) {
    for (int c = 0; c < TK_CHUNKS; c++) out[c] = u16(c);
    return TK_CHUNKS;
}

int is_sprite(const cmd_item &c) {
    return (c.ctrl & SPE_CTRL_CODE_MASK) <= 3;
}

// A command drawn with colour words 0x7000 to 0x7FFF that is no RGB sprite: a fixed overlay.
int is_overlay(const cmd_item &c) {
    return ((c.colr >> 12) & 0xF) == 7 && ((c.pmod >> 3) & 3) != 1;
}

// The matching's index of the previous list: its unmatched records chained per bucket of
// (command number, draw mode, colour word, 32 x 32-dot cell of vertex A), each chain in list
// order. A counterpart costs at least its distance, so one within the cost limit of 33 lies
// within 32 dots across and down: in the 3 x 3 cells around the expected place.
constexpr int MATCH_BUCKETS = 4096; // a power of two, twice the records of a list
constexpr int MATCH_CELL_SHIFT = 5;
constexpr s64 MATCH_CELL = s64(1) << MATCH_CELL_SHIFT;
constexpr s64 MATCH_BIAS = s64(1) << 40; // keeps coordinates positive for the shift
s16 s_mhead[MATCH_BUCKETS];              // first record of each chain, -1 for none
s16 s_mnext[R_ITEMS_MAX], s_mprev[R_ITEMS_MAX];
u16 s_mbucket[R_ITEMS_MAX];

// The cell of a coordinate (floor division, without shifting a negative value).
s64 match_cell(s64 v) {
    return (v + MATCH_BIAS) >> MATCH_CELL_SHIFT;
}

// The least distance along one axis from a place at fraction f of its cell to the cell o cells
// away.
s64 match_gap(int o, s64 f) {
    if (o > 0) return o * MATCH_CELL - f;
    if (o < 0) return (-o - 1) * MATCH_CELL + f + 1;
    return 0;
}

// A hash of the words a counterpart must share.
u32 match_kind(u16 code, u16 pmod, u16 colr) {
    u32 h = (u32(code) << 16 | pmod) * 0x9E3779B1u;
    h ^= (h >> 15) ^ u32(colr) * 0x85EBCA77u;
    return h;
}

// The bucket of that kind in cell (cx, cy).
u32 match_bucket(u32 kind, s64 cx, s64 cy) {
    u32 h = kind + u32(u64(cx)) * 0xC2B2AE3Du + u32(u64(cy)) * 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return h & (MATCH_BUCKETS - 1);
}

void match_index(const cmd_item *lb, int nb) {
    std::memset(s_mhead, 0xFF, sizeof s_mhead);
    for (int k = nb - 1; k >= 0; k--) {
        const cmd_item &b = lb[k];
        if (b.matched) continue;
        const u32 h = match_bucket(match_kind(b.ctrl & SPE_CTRL_CODE_MASK, b.pmod, b.colr),
                                   match_cell(b.x), match_cell(b.y));
        s_mbucket[k] = u16(h);
        s_mprev[k] = -1;
        s_mnext[k] = s_mhead[h];
        if (s_mhead[h] >= 0) s_mprev[s_mhead[h]] = s16(k);
        s_mhead[h] = s16(k);
    }
}

void match_unlink(int k) {
    const int p = s_mprev[k], n = s_mnext[k];
    if (p >= 0)
        s_mnext[p] = s16(n);
    else
        s_mhead[s_mbucket[k]] = s16(n);
    if (n >= 0) s_mprev[n] = s16(p);
}

} // namespace

void r_match_lists(const cmd_item *la, int na, cmd_item *lb, int nb, int camx, int camy,
                   s16 *move_x, s16 *move_y) {
    if (nb > R_ITEMS_MAX) nb = R_ITEMS_MAX;
    match_index(lb, nb);
    for (int i = 0; i < na; i++) {
        const cmd_item &a = la[i];
        const u16 code = a.ctrl & SPE_CTRL_CODE_MASK;
        const s64 tx = s64(a.x) + camx, ty = s64(a.y) + camy;
        const u32 kind = match_kind(code, a.pmod, a.colr);
        const s64 ccx = match_cell(tx), ccy = match_cell(ty);
        const s64 fx = (tx + MATCH_BIAS) & (MATCH_CELL - 1),
                  fy = (ty + MATCH_BIAS) & (MATCH_CELL - 1);
        // The lowest cost below 33, the earlier record on a tie; the cell of the expected place
        // first, and a cell skipped when none of its records can do better than the best so far.
        static constexpr int k_order[3] = {0, -1, 1};
        int best = -1;
        s64 best_cost = 33;
        for (int oy : k_order) {
            const s64 gy = match_gap(oy, fy);
            for (int ox : k_order) {
                const s64 gap = gy + match_gap(ox, fx);
                if (gap > best_cost || (gap == best_cost && best < 0)) continue;
                const u32 h = match_bucket(kind, ccx + ox, ccy + oy);
                for (int k = s_mhead[h]; k >= 0; k = s_mnext[k]) {
                    const cmd_item &b = lb[k];
                    if ((b.ctrl & SPE_CTRL_CODE_MASK) != code || b.pmod != a.pmod ||
                        b.colr != a.colr)
                        continue;
                    const s64 dx = s64(b.x) - tx, dy = s64(b.y) - ty;
                    s64 cost = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
                    if (b.size != a.size) cost += 4;
                    if (b.srca != a.srca) cost += 2;
                    if (cost < best_cost || (cost == best_cost && k < best)) {
                        best_cost = cost;
                        best = k;
                    }
                    // The chain runs in list order: nothing later in it beats a cost of 0.
                    if (cost == 0) break;
                }
            }
        }
        const u32 slot = a.addr / SPE_CMD_SIZE;
        if (best >= 0) {
            lb[best].matched = 1;
            match_unlink(best);
            move_x[slot] = s16(u16(u32(lb[best].x - a.x)));
            move_y[slot] = s16(u16(u32(lb[best].y - a.y)));
        } else if ((a.colr & 0x8000) || (is_sprite(a) && ((a.pmod >> 3) & 3) == 1) ||
                   ((a.colr >> 12) & 7) != 7) {
            move_x[slot] = s16(camx);
            move_y[slot] = s16(camy);
        } else {
            move_x[slot] = 0;
            move_y[slot] = 0;
        }
    }
}

namespace {

// The option "pop-log": sprites that appear or vanish in the widescreen margins.
void pop_log(int na, int nb) {
    if (s_pop_log < 0) s_pop_log = platform_arg("pop-log") != nullptr;
    const int m = g_render_fbs.xoff[g_render_fbs.disp];
    if (!s_pop_log || m <= 0) return;
    auto counts = [](const cmd_item &c) {
        const int w = ((c.size >> 8) & 0x3F) * 8;
        return is_sprite(c) && !is_overlay(c) && w != 0 && !(c.srca >= 0x5500 && c.srca <= 0x55FF);
    };
    auto report = [m](const char *what, const cmd_item &c, s32 x, s32 y) {
        const s32 w = ((c.size >> 8) & 0x3F) * 8, h = c.size & 0xFF;
        if (x > 4 && x + w < 2 * m + 316 && y + h > 0 && y <= 223 && (x < m || x + w > m + 320))
            v3d_log("pop-log: frame %u %s at (%d,%d) %dx%d srca %04x colr %04x",
                    platform_frame_count(), what, x, y, w, h, c.srca, c.colr);
    };
    for (int i = 0; i < na; i++) {
        const cmd_item &a = s_la[i];
        const u32 slot = a.addr / SPE_CMD_SIZE;
        if (!counts(a) || g_render_buf.move_x[slot] != s_camx ||
            g_render_buf.move_y[slot] != s_camy)
            continue;
        int hit = 0;
        for (int k = 0; k < nb && !hit; k++)
            hit = s_lb[k].matched && s_lb[k].x == a.x + s_camx && s_lb[k].y == a.y + s_camy;
        if (!hit) report("appears", a, a.x + m, a.y);
    }
    for (int k = 0; k < nb; k++) {
        const cmd_item &b = s_lb[k];
        if (counts(b) && !b.matched) report("vanishes", b, b.x + m - s_camx, b.y - s_camy);
    }
}

// At the end of a frame whose lists were matched: keeps a copy of the displayed frame's
// background memory and state, from which in-between pictures are composed.
void track_copy(void) {
    bge_track &k = s_tk;
    k.valid = 0;
    if (!s_interp_ok || g_render_change.snap_disp < 0 || g_render_own.fn) return;
    if (!k.copy && !k.alloc_failed) {
        k.copy = static_cast<u8 *>(std::calloc(1, TK_BYTES));
        k.saved = static_cast<u8 *>(std::calloc(1, TK_BYTES));
        if (!k.copy || !k.saved) {
            std::free(k.copy);
            std::free(k.saved);
            k.copy = k.saved = nullptr;
            k.alloc_failed = 1;
        }
    }
    if (!k.copy) return;
    if (k.copy_valid && k.copy_wraps == g_memw_wraps) {
        // Chunks written again with the bytes they held leave the version as it was.
        const int n = chunks_written_since(k.copy_seq, k.list);
        int changed = 0;
        for (int i = 0; i < n; i++) {
            u8 *mine = k.copy + size_t(k.list[i]) * 256;
            const u32 a = chunk_addr(k.list[i]);
            if (mem_equal(a, mine, 256)) continue;
            mem_read(mine, a, 256);
            changed = 1;
        }
        k.content += u32(changed);
    } else {
        mem_read(k.copy, MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE);
        mem_read(k.copy + MEM_BGE_VRAM_SIZE, MEM_CRAM, MEM_CRAM_SIZE);
        k.content++;
    }
    // The frame's kept decoded lines show the bytes copied when nothing was written since
    // its composition.
    const u32 kept_seq = r_reuse_frame_seq();
    u16 written[TK_CHUNKS];
    r_reuse_frame_bind(k.content, kept_seq && r_reuse_frame_wraps() == g_memw_wraps &&
                                      chunks_written_since(kept_seq, written) == 0);
    k.nlist = 0;
    k.copy_wraps = g_memw_wraps;
    k.copy_valid = 1;
    k.copy_seq = g_memw_seq;
    std::memcpy(&k.live, &g_rlive, sizeof k.live);
    std::memcpy(&k.spe, &g_rspe, sizeof k.spe);
    k.views = views_get();
    k.valid = 1;
}

// Puts the copied bytes of every chunk that differs into the console image, keeping the live
// ones.
void swap_in(void) {
    bge_track &k = s_tk;
    u16 cand[TK_CHUNKS];
    const int n =
        k.copy_wraps == g_memw_wraps ? chunks_written_since(k.copy_seq, cand) : all_chunks(cand);
    k.nlist = 0;
    for (int i = 0; i < n; i++) {
        const int c = cand[i];
        const u32 a = chunk_addr(c);
        const u8 *mine = k.copy + size_t(c) * 256;
        if (mem_equal(a, mine, 256)) continue;
        mem_read(k.saved + size_t(c) * 256, a, 256);
        mem_write(a, mine, 256);
        k.list[k.nlist++] = u16(c);
    }
}

void swap_out(void) {
    bge_track &k = s_tk;
    for (int i = 0; i < k.nlist; i++) {
        const int c = k.list[i];
        mem_write(chunk_addr(c), k.saved + size_t(c) * 256, 256);
    }
    k.nlist = 0;
}

s16 scaled_motion(s16 move, float s) {
    const float v = float(move) * s;
    return s16(int(v + (move < 0 ? -0.5f : 0.5f)));
}

void read_shots_option(void) {
    s_shots_read = 1;
    s_shots_dir[0] = 0;
    const char *v = platform_arg("interp-shots");
    if (!v) return;
    char *end = nullptr;
    const unsigned long f = std::strtoul(v, &end, 10);
    if (end == v || *end != ',' || f > 0xFFFFFFFFul) {
        v3d_log("interp-shots: \"%s\" is not a frame number, a comma and a folder: ignored", v);
        return;
    }
    s_shots_frame = u32(f);
    std::snprintf(s_shots_dir, sizeof s_shots_dir, "%s", end + 1);
}

} // namespace

int r_parse_list(const u8 *copy, cmd_item *items) {
    u32 a = 0, ret = 0;
    int in_call = 0, n = 0;
    for (int visited = 0; visited < R_PARSE_VISITS && n < R_ITEMS_MAX; visited++) {
        const u8 *p = copy + a;
        const u16 ctrl = be16_load(p);
        if (ctrl & SPE_CTRL_END) break;
        const u16 code = ctrl & SPE_CTRL_CODE_MASK;
        if (!(ctrl & SPE_CTRL_SKIP)) {
            if (code > SPE_LOCAL_COORD) break;
            if (!(code & 8)) {
                cmd_item &c = items[n++];
                c.addr = a;
                c.ctrl = ctrl;
                c.pmod = be16_load(p + SPE_OFF_PMOD);
                c.colr = be16_load(p + SPE_OFF_COLR);
                c.srca = be16_load(p + SPE_OFF_SRCA);
                c.size = be16_load(p + SPE_OFF_SIZE);
                c.x = spe_s13(be16_load(p + SPE_OFF_XA));
                c.y = spe_s13(be16_load(p + SPE_OFF_YA));
                c.matched = 0;
            }
        }
        const u32 link = (u32(be16_load(p + SPE_OFF_LINK)) * 8) & SPE_CMD_LAST;
        switch (ctrl & SPE_CTRL_JUMP_MASK) {
        case SPE_CTRL_JUMP: a = link; break;
        case SPE_CTRL_CALL:
            if (!in_call) {
                ret = a + SPE_CMD_SIZE;
                in_call = 1;
            }
            a = link;
            break;
        case SPE_CTRL_RETURN:
            a = (in_call ? ret : a + SPE_CMD_SIZE) & SPE_VRAM_MASK;
            in_call = 0;
            break;
        default:
            a += SPE_CMD_SIZE;
            if (a > SPE_CMD_LAST) return n;
            break;
        }
    }
    return n;
}

void r_inbetween_prepare(void) {
    s_interp_ok = 0;
    std::memcpy(s_scroll_prev, s_scroll_cur, sizeof s_scroll_cur);
    for (int i = 0; i < NBG_COUNT; i++) {
        s_scroll_cur[i][0] = g_rlive.screen[i].scroll_x;
        s_scroll_cur[i][1] = g_rlive.screen[i].scroll_y;
    }
    const s32 key =
        (g_render_view.act_view << 16) + (g_render_frame.bge_pillar << 17) + g_render_frame.fs_W;
    const int key_changed = key != s_prev_view_w;
    s_prev_view_w = key;

    if (g_render_view.act_view && !g_render_frame.bge_pillar && g_render_change.snap_disp >= 0 &&
        g_render_change.snap_dprev >= 0 && !key_changed && g_rspe.change_mode == 0) {
        s64 w = 0, h = 0;
        scroll_area(g_rlive.screen[BGE_NBG0], &w, &h);
        s_camx = int(scroll_wrap(s_scroll_cur[0][0], s_scroll_prev[0][0], w) >> 16);
        s_camy = int(scroll_wrap(s_scroll_cur[0][1], s_scroll_prev[0][1], h) >> 16);
        if (s_camx >= -64 && s_camx <= 64 && s_camy >= -64 && s_camy <= 64) {
            const int na = r_parse_list(g_render_buf.snap[g_render_change.snap_disp], s_la);
            const int nb = r_parse_list(g_render_buf.snap[g_render_change.snap_dprev], s_lb);
            for (int i = 0; i < s_ncmd; i++) {
                const u32 slot = s_cmd_addr[i] / SPE_CMD_SIZE;
                g_render_buf.move_x[slot] = g_render_buf.move_y[slot] = g_render_buf.off_x[slot] =
                    g_render_buf.off_y[slot] = 0;
            }
            r_match_lists(s_la, na, s_lb, nb, s_camx, s_camy, g_render_buf.move_x,
                          g_render_buf.move_y);
            for (int i = 0; i < na; i++) s_cmd_addr[i] = s_la[i].addr;
            s_ncmd = na;
            s_interp_ok = 1;
            pop_log(na, nb);
        }
    }
    track_copy();
}

void r_inbetween_motion(int screen, s64 *dx, s64 *dy) {
    *dx = *dy = 0;
    if (screen < 0 || screen >= NBG_COUNT) return;
    s64 w = 0, h = 0;
    scroll_area(g_rlive.screen[screen], &w, &h);
    *dx = scroll_wrap(g_rlive.screen[screen].scroll_x, s_scroll_cur[screen][0], w);
    *dy = scroll_wrap(g_rlive.screen[screen].scroll_y, s_scroll_cur[screen][1], h);
}

void r_inbetween_forget(void) {
    s_interp_ok = 0;
    s_prev_view_w = -1;
    s_tk.valid = 0;
    r_reuse_forget();
}

const u32 *render_frame_at(float t, int *w, int *h) {
    if (g_render_own.fn && t < 1.0f) {
        const u32 *shown = nullptr;
        const u32 **hook = g_render_own.hook;
        g_render_own.hook = &shown;
        int iw = g_render_frame.out_w, ih = g_render_frame.out_h;
        const int r = g_render_buf.iout ? g_render_own.fn(g_render_buf.iout, &iw, &ih, t) : 0;
        g_render_own.hook = hook;
        if (r) {
            if (w) *w = iw;
            if (h) *h = ih;
            return shown ? shown : g_render_buf.iout;
        }
        return render_get_frame(w, h);
    }
    // Also when in-between pictures are no longer wanted: the matching may be from before.
    // !(t < 1) takes a fraction that is not a number as the last picture.
    if (!(t < 1.0f) || !s_interp_ok || g_render_change.snap_disp < 0 || !s_tk.valid ||
        !r_snapshots_wanted())
        return render_get_frame(w, h);

    r_job_wait();
    const float s = 1.0f - (t < 0.0f ? 0.0f : t);
    swap_in();
    bge_track &k = s_tk;
    std::memcpy(&k.live_save, &g_rlive, sizeof k.live_save);
    std::memcpy(&k.spe_save, &g_rspe, sizeof k.spe_save);
    k.views_save = views_get();
    std::memcpy(&g_rlive, &k.live, sizeof k.live);
    std::memcpy(&g_rspe, &k.spe, sizeof k.spe);
    views_set(k.views);

    for (int i = 0; i < s_ncmd; i++) {
        const u32 slot = s_cmd_addr[i] / SPE_CMD_SIZE;
        g_render_buf.off_x[slot] = scaled_motion(g_render_buf.move_x[slot], s);
        g_render_buf.off_y[slot] = scaled_motion(g_render_buf.move_y[slot], s);
    }

    // The displayed list again, from its snapshot with the state it was drawn with.
    const spe_walk_state live_walk = *r_walk_state_checked();
    const int d = g_render_change.snap_disp;
    r_spe_set_state(render_snap_walk(d), int(sizeof(spe_walk_state)));
    std::memcpy(&g_rspe, render_snap_spe(d), sizeof g_rspe);
    const int xoff = g_render_fbs.xoff[g_render_fbs.disp];
    r_spe_erase(g_render_buf.ifb, 2 * xoff);
    r_spe_draw_ex(g_render_buf.ifb, g_render_buf.snap[d], xoff, g_render_buf.off_x,
                  g_render_buf.off_y);
    r_spe_set_state(&live_walk, int(sizeof live_walk));
    std::memcpy(&g_rspe, &k.spe, sizeof g_rspe);

    for (int i = 0; i < NBG_COUNT; i++) {
        bge_screen &b = g_rlive.screen[i];
        s64 aw = 0, ah = 0;
        scroll_area(b, &aw, &ah);
        const s64 dx = scroll_wrap(s_scroll_cur[i][0], s_scroll_prev[i][0], aw);
        const s64 dy = scroll_wrap(s_scroll_cur[i][1], s_scroll_prev[i][1], ah);
        b.scroll_x = s32(u32(s_scroll_cur[i][0]) - u32(s64(double(dx) * double(s))));
        b.scroll_y = s32(u32(s_scroll_cur[i][1]) - u32(s64(double(dy) * double(s))));
    }

    int iw = 0, ih = 0;
    const int taken = r_reuse_lines_begin(k.content);
    if (!r_reuse_compose(g_render_buf.iout, g_render_buf.ifb, xoff, k.content, &iw, &ih)) {
        r_compose_into(g_render_buf.iout, nullptr, g_render_buf.ifb, xoff, &iw, &ih);
        if (taken) r_reuse_lines_verify(g_render_buf.iout, g_render_buf.ifb, xoff, iw, ih);
    }
    r_reuse_lines_end();

    swap_out();
    std::memcpy(&g_rlive, &k.live_save, sizeof g_rlive);
    std::memcpy(&g_rspe, &k.spe_save, sizeof g_rspe);
    views_set(k.views_save);
    if (w) *w = iw;
    if (h) *h = ih;
    return g_render_buf.iout;
}

void r_interp_shots(void) {
    if (!s_shots_read) read_shots_option();
    if (!s_shots_dir[0]) return;
    const u32 f = platform_frame_count();
    if (f < s_shots_frame || f - s_shots_frame > 2) return;
    for (int i = 1; i <= 4; i++) {
        const u64 t0 = platform_ticks_us();
        int w = 0, h = 0;
        const u32 *px = render_frame_at(0.25f * float(i), &w, &h);
        const u64 took = platform_ticks_us() - t0;
        char path[600];
        std::snprintf(path, sizeof path, "%s/i%06u_%03d.bmp", s_shots_dir, f, 25 * i);
        render_write_bmp(path, px, w, h);
        if (i == 2) v3d_log("interp-shots: render_frame_at(0.5) took %u us", u32(took));
    }
    v3d_log("interp-shots: tick %u: interpolation %s, camera moved (%d, %d), %d commands", f,
            s_interp_ok ? "on" : "off (snap)", s_camx, s_camy, s_ncmd);
}

void r_inbetween_get_facts(inbetween_facts *out) {
    out->ok = s_interp_ok;
    out->camx = s_camx;
    out->camy = s_camy;
    out->ncmd = s_ncmd;
    out->copy_valid = s_tk.copy_valid;
}

void r_inbetween_reset_for_test(void) {
    s_pop_log = -1;
    s_shots_read = 0;
    s_tk.copy_valid = 0;
}
