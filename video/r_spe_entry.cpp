// Entry points of the sprite-chip r_spe_walk (whole lists, budgeted pieces, copies, redraws and
// state walks), the erase of a sprite framebuffer and the tracking of the spans drawn into it.
#include "video/spe_local.h"

#include "host/mem.h"
#include "host/platform.h"

#include <cstdlib>
#include <cstring>

namespace {

// Drawn-span records of up to four framebuffers (a null fb marks an empty slot).
spe_fb_track s_fbt[4];
int s_fbt_mode = -1; // -1 not read yet, 0 tracking off, 1 on

// The last state walk over the live VRAM.
struct spe_state_cache {
    int valid;
    int xoff;
    u32 seq;
    u32 wraps;
    spe_display spe;
    spe_walk_state before;
    spe_walk_state after;
};
spe_state_cache s_sw;

spe_fb_track *track_slot(const u16 *fb) {
    if (!fb) return nullptr;
    for (spe_fb_track &t : s_fbt)
        if (t.fb == fb) return &t;
    return nullptr;
}

const u8 *image_or_live(const u8 *vram) {
    return vram ? vram : r_spe_live_vram();
}

// What a side r_spe_walk (copy, redraw) must leave as it was: the walk state and the work
// counter.
struct side_walk {
    spe_walk_state state;
    u32 work;
};

void side_begin(side_walk *k) {
    k->state = *r_spe_state(nullptr);
    k->work = g_spe_chip.work;
}

void side_end(const side_walk *k) {
    *r_spe_state(nullptr) = k->state;
    g_spe_chip.work = k->work;
}

// A fresh record drawn whole: by the true-alpha walk when it is on, else by a plain walk.
int draw_whole(spe_walk *w, const u8 *vr, u16 *fb, int xoff, const s16 *shift_x,
               const s16 *shift_y) {
    if (r_spe_alpha_on() && fb) return r_spe_walk_alpha(w, vr, fb, xoff, shift_x, shift_y);
    r_spe_alpha_forget(fb);
    return r_spe_walk(w, vr, fb, xoff, shift_x, shift_y, -1, nullptr);
}

void fill_rows(u16 *fb, s32 x1, s32 y1, s32 x2, s32 y2, u16 v) {
    if (x1 > x2) return;
    // Four dots a store (a loop of single dots is not vectorised at -O2), or a byte fill where
    // both bytes of the value are alike.
    const size_t n = static_cast<size_t>(x2 - x1 + 1);
    const int bytes_alike = (v >> 8) == (v & 0xFF);
    const u64 v4 = u64(v) * 0x0001000100010001ull;
    for (s32 y = y1; y <= y2; y++) {
        u16 *row = fb + static_cast<size_t>(y) * SPE_FB_PITCH + x1;
        if (bytes_alike) {
            std::memset(row, v & 0xFF, n * sizeof(u16));
            continue;
        }
        size_t x = 0;
        for (; x + 4 <= n; x += 4) std::memcpy(row + x, &v4, sizeof v4);
        for (; x < n; x++) row[x] = v;
    }
}

} // namespace

void r_spe_entry_reset_for_test(void) {
    std::memset(s_fbt, 0, sizeof s_fbt);
    s_fbt_mode = -1;
    std::memset(&s_sw, 0, sizeof s_sw);
}

spe_fb_track *r_spe_fb_record(const u16 *fb) {
    spe_fb_track *t = track_slot(fb);
    return (t && t->valid) ? t : nullptr;
}

int r_spe_draw(u16 *fb) {
    return r_spe_draw_ex(fb, nullptr, 0, nullptr, nullptr);
}

int r_spe_draw_ex(u16 *fb, const u8 *vram, int xoff, const s16 *shift_x, const s16 *shift_y) {
    const u8 *vr = image_or_live(vram);
    if (!vr) return 0;
    spe_walk w;
    r_spe_walk_start(&w);
    draw_whole(&w, vr, fb, xoff, shift_x, shift_y);
    return static_cast<int>(w.run);
}

int r_spe_walk_draw(spe_walk *w, u16 *fb, const u8 *vram, int xoff, s32 budget) {
    const u8 *vr = image_or_live(vram);
    if (!vr) return 1;
    if (w->visited == 0 && w->run == 0 && budget < 0)
        return draw_whole(w, vr, fb, xoff, nullptr, nullptr);
    // A list drawn in pieces never uses true alpha.
    r_spe_alpha_forget(fb);
    return r_spe_walk(w, vr, fb, xoff, nullptr, nullptr, budget, nullptr);
}

int r_spe_rows_start(spe_rows *J, const spe_walk *w, u16 *fb, const u8 *vram, int xoff, int rows) {
    const int threads = platform_band_threads();
    if (threads < 2 || !fb || r_spe_alpha_on() || rows < 16 || w->visited || w->run) return 0;
    const u8 *vr = image_or_live(vram);
    if (!vr) return 0;
    r_spe_alpha_forget(fb);
    // The list walked once here, its drawing commands noted for the bands; the walk state and
    // the work counter as they were.
    side_walk keep;
    side_begin(&keep);
    J->first = *w;
    J->n = 0;
    J->full = 0;
    J->erase_on = 0;
    std::memset(J->cost, 0, sizeof J->cost);
    g_spe_walk.rows = J;
    r_spe_walk(&J->first, vr, fb, xoff, nullptr, nullptr, -1, nullptr);
    g_spe_walk.rows = nullptr;
    side_end(&keep);
    if (J->full) return 0;
    if (rows > SPE_FB_ROWS) rows = SPE_FB_ROWS;
    // The cost of the rows before each row, each row counted at least 1 (rows of no cost are
    // shared out evenly).
    u64 at = 0, sum = 0;
    for (int r = 0; r < rows; r++) {
        at += J->cost[r];
        const u64 c = at + 1;
        J->cost[r] = sum;
        sum += c;
    }
    J->cost[rows] = sum;
    J->vr = vr;
    J->fb = fb;
    J->xoff = xoff;
    // A quarter of the threads fewer bands than threads (the others take the composition's
    // bands meanwhile): every band sets up again the commands and lines that reach into it, so
    // fewer, longer bands do less work over all; no more bands than 8-row strips.
    const int want = threads - threads / 4;
    int bands = want < rows / 8 ? want : rows / 8;
    J->bands = bands < SPE_ROWS_MAX_BANDS ? bands : SPE_ROWS_MAX_BANDS;
    J->rows = rows;
    J->work0 = g_spe_chip.work;
    return J->bands;
}

int r_spe_rows_any_thread(void) {
    // The walk reads VRAM alone (a band thread's walks have no alternative source).
    return !g_spe_walk.alt_lim && !g_spe_walk.state_walk;
}

void r_spe_rows_adopt(spe_rows *J) {
    J->work0 = g_spe_chip.work;
}

namespace {

// The first row of band b: the first row whose cost before it is at least b / bands of the
// whole (a band may be left with no rows; the last ends at the rows' end).
s32 band_start(const spe_rows &J, int b) {
    if (b <= 0) return 0;
    const s32 rows = J.rows < SPE_FB_ROWS ? J.rows : SPE_FB_ROWS;
    if (b >= J.bands) return rows;
    const u64 want = J.cost[rows] * static_cast<u64>(b);
    s32 lo = 0, hi = rows;
    while (lo < hi) {
        const s32 mid = (lo + hi) / 2;
        if (J.cost[mid] * static_cast<u64>(J.bands) >= want)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

void r_spe_rows_band(void *arg, int b) {
    spe_rows &J = *static_cast<spe_rows *>(arg);
    g_spe_walk.banded = 1;
    // The first band from row 0, the last to the foot of the framebuffer: no clip reaches
    // beyond them.
    g_spe_walk.band_y1 = band_start(J, b);
    g_spe_walk.band_y2 = b == J.bands - 1 ? SPE_FB_ROWS - 1 : band_start(J, b + 1) - 1;
    if (J.erase_on) r_spe_erase_rows(&J.erase, g_spe_walk.band_y1, g_spe_walk.band_y2);
    r_spe_walk_band(&J, b);
    g_spe_walk.banded = 0;
}

int r_spe_rows_finish(const spe_rows *J, spe_walk *w) {
    *w = J->first;
    for (int b = 0; b < J->bands; b++) w->work += J->band_work[b];
    // As one walk on this thread leaves them: the walk state and the work counter.
    r_spe_set_state(&w->state, static_cast<int>(sizeof w->state));
    g_spe_chip.work = J->work0 + w->work;
    return static_cast<int>(w->done);
}

void r_spe_rows_free(spe_rows *J) {
    std::free(J->cmds);
    std::free(J->span);
    J->cmds = nullptr;
    J->span = nullptr;
    J->n = J->cap = 0;
}

int r_spe_walk_draw_rows(spe_walk *w, u16 *fb, const u8 *vram, int xoff, int rows) {
    spe_rows J{};
    if (!r_spe_rows_start(&J, w, fb, vram, xoff, rows)) {
        r_spe_rows_free(&J);
        return r_spe_walk_draw(w, fb, vram, xoff, -1);
    }
    platform_bands_run(r_spe_rows_band, &J, J.bands);
    const int done = r_spe_rows_finish(&J, w);
    r_spe_rows_free(&J);
    return done;
}

int r_spe_walk_copy(const spe_walk *w, const u8 *vram, u8 *copy, int xoff) {
    side_walk keep;
    side_begin(&keep);
    const u8 *vr = image_or_live(vram);
    if (vr && copy) {
        spe_walk mine = *w;
        r_spe_walk(&mine, vr, nullptr, xoff, nullptr, nullptr, -1, copy);
    }
    side_end(&keep);
    return render_spe_last_command_count();
}

int r_spe_walk_redraw(const spe_walk *w, u16 *fb, const u8 *vram, int xoff) {
    side_walk keep;
    side_begin(&keep);
    const u8 *vr = image_or_live(vram);
    if (vr) {
        spe_walk mine = *w;
        if (r_spe_alpha_on() && fb) {
            r_spe_walk_alpha(&mine, vr, fb, xoff, nullptr, nullptr);
        } else {
            r_spe_alpha_forget(fb);
            r_spe_walk(&mine, vr, fb, xoff, nullptr, nullptr, -1, nullptr);
        }
    }
    side_end(&keep);
    return render_spe_last_command_count();
}

int r_spe_walk_state(const u8 *vram, int xoff) {
    const u8 *live = r_spe_live_vram();
    const u8 *img = vram ? vram : live;
    if (!img) return 0;
    spe_walk_state *st = r_spe_state(nullptr);
    const bool is_live = img == live;
    if (is_live) {
        memw_bump();
        memw_settle(MEMW_REGION_SPE_VRAM);
        if (s_sw.valid && g_memw_wraps == s_sw.wraps &&
            g_memw_chg_region[MEMW_REGION_SPE_VRAM] < s_sw.seq && xoff == s_sw.xoff &&
            std::memcmp(&g_rspe, &s_sw.spe, sizeof g_rspe) == 0 &&
            std::memcmp(st, &s_sw.before, sizeof *st) == 0) {
            *st = s_sw.after;
            return 1;
        }
        s_sw.xoff = xoff;
        s_sw.seq = g_memw_seq;
        s_sw.wraps = g_memw_wraps;
        s_sw.spe = g_rspe;
        s_sw.before = *st;
    }
    spe_walk w;
    r_spe_walk_start(&w);
    g_spe_walk.state_walk = 1;
    const int r = r_spe_walk(&w, img, nullptr, xoff, nullptr, nullptr, -1, nullptr);
    g_spe_walk.state_walk = 0;
    if (is_live) {
        s_sw.after = *st;
        s_sw.valid = 1;
    }
    return r;
}

int r_spe_draw_alt(u16 *fb, const u8 *alt, u32 length) {
    u32 lim = length & ~(SPE_CMD_SIZE - 1);
    if (lim > SPE_VRAM_SIZE) lim = SPE_VRAM_SIZE;
    g_spe_walk.alt = alt;
    g_spe_walk.alt_lim = alt ? lim : 0;
    g_spe_walk.alt_bad = 0;
    r_spe_draw(fb);
    g_spe_walk.alt = nullptr;
    g_spe_walk.alt_lim = 0;
    return g_spe_walk.alt_bad ? 0 : 1;
}

int r_spe_erase_plan(spe_erase *e, u16 *fb, int extra_x) {
    if (!fb) return 0;
    const u16 v = g_rspe.fb8 ? (g_rspe.erase_color & 0xFF) : g_rspe.erase_color;
    const s32 x1 = g_rspe.erase_x1 > 0 ? g_rspe.erase_x1 : 0;
    const s32 y1 = g_rspe.erase_y1 > 0 ? g_rspe.erase_y1 : 0;
    const s64 xe = static_cast<s64>(g_rspe.erase_x2) + extra_x;
    const s32 x2 = static_cast<s32>(xe < 1023 ? xe : 1023);
    const s32 y2 = g_rspe.erase_y2 < 511 ? g_rspe.erase_y2 : 511;
    if (x1 > x2 || y1 > y2) return 0;

    r_spe_alpha_erase(fb, x1, y1, x2, y2, v);
    *e = spe_erase{fb, nullptr, v, x1, y1, x2, y2};

    // The same window erased with the same value: only the spans drawn since are filled.
    spe_fb_track *t = track_slot(fb);
    if (t && t->valid && t->erase == v && t->win_x1 == x1 && t->win_y1 == y1 && t->win_x2 == x2 &&
        t->win_y2 == y2) {
        e->track = t;
        return 1;
    }
    if (t) {
        t->valid = 1;
        t->erase = v;
        t->win_x1 = x1;
        t->win_y1 = y1;
        t->win_x2 = x2;
        t->win_y2 = y2;
        for (int y = 0; y < SPE_FB_ROWS; y++) {
            t->first[y] = 0x7FFF;
            t->last[y] = -1;
        }
    }
    return 1;
}

void r_spe_erase_rows(const spe_erase *e, s32 y1, s32 y2) {
    if (y1 < e->y1) y1 = e->y1;
    if (y2 > e->y2) y2 = e->y2;
    spe_fb_track *t = e->track;
    if (!t) {
        if (y1 <= y2) fill_rows(e->fb, e->x1, y1, e->x2, y2, e->v);
        return;
    }
    for (s32 y = y1; y <= y2; y++) {
        if (t->first[y] <= t->last[y]) {
            fill_rows(e->fb, t->first[y], y, t->last[y], y, e->v);
            t->first[y] = 0x7FFF;
            t->last[y] = -1;
        }
    }
}

void r_spe_erase(u16 *fb, int extra_x) {
    spe_erase e;
    if (r_spe_erase_plan(&e, fb, extra_x)) r_spe_erase_rows(&e, 0, SPE_FB_ROWS - 1);
}

void r_spe_fb_track(u16 *fb) {
    if (s_fbt_mode < 0) {
        const char *env = std::getenv("V3D_FBT");
        s_fbt_mode = (env && std::strtol(env, nullptr, 10) == 0) ? 0 : 1;
    }
    if (!s_fbt_mode || !fb || track_slot(fb)) return;
    for (spe_fb_track &t : s_fbt) {
        if (!t.fb) {
            t.fb = fb;
            t.valid = 0;
            return;
        }
    }
}

void r_spe_fb_reset(u16 *fb) {
    spe_fb_track *t = track_slot(fb);
    if (t) t->valid = 0;
    r_spe_alpha_forget(fb);
}

fb_spans *r_spe_fb_spans(fb_spans *out, const u16 *fb) {
    std::memset(out, 0, sizeof *out);
    const spe_fb_track *t = r_spe_fb_record(fb);
    if (!t) return out;
    out->valid = 1;
    out->erase = t->erase;
    out->win_x1 = t->win_x1;
    out->win_y1 = t->win_y1;
    out->win_x2 = t->win_x2;
    out->win_y2 = t->win_y2;
    out->first = t->first;
    out->last = t->last;
    return out;
}
