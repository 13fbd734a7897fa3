// The sprite framebuffer change: when it erases, the shortcut that leaves an unchanged list
// undrawn, deferred drawing under an override, the row comparison, snapshots, and the list job
// that draws on the "render" thread, splitting long lists over two changes.
#include "video/render_local.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

render_change_state g_render_change;

namespace {

// The job handed to the "render" thread.
struct list_job_rec {
    u16 *fb;
    int xoff;
    int erase;
    const u8 *vram; // a snapshot, or null for SPE VRAM itself
    int split_ok;   // splitting is allowed ("no-spe-split" absent)
    // The walk state the job starts from and the one it left: the walk state is each thread's
    // own, and the job may run on the "render" worker.
    spe_walk_state start_state, end_state;
};
list_job_rec s_job;

// The split-list remainder.
spe_walk s_rest;
u16 *s_rest_fb;
int s_rest_xoff;
u8 *s_rest_vr;
int s_rest_vr_failed;
s32 s_list_work;

// Deferred drawing per framebuffer.
spe_walk s_fb_def_walk[2];
spe_display s_fb_def_spe[2];

// The last list drawn with erase: what the shortcut compares the next list with.
struct last_list {
    int valid;
    u32 seq;
    u32 wraps;
    int xoff, title;
    spe_walk_state state;
    int alpha;
    spe_display spe;
};
last_list s_ld;

// Snapshots of SPE VRAM with their walk state and display state.
spe_walk_state s_snap_walk[3];
spe_display s_snap_spe[3];

int s_no_split = -1;     // "no-spe-split": -1 not read
int s_interp_shots = -1; // "interp-shots" given: -1 not read

// The work (about a dot each) a band of a list drawn by rows is given at least: every band
// sets up every command, quad and line that meets its rows (stepping only the part of a line
// that can touch them), so a band of less work spends more of its time on what the other
// bands do again. A list of less
// than two bands' work is drawn whole, on another thread than the composition's when there
// is one.
constexpr s32 LIST_BAND_WORK = 12000;

// Whether the list job splits the list over two changes.
int job_splits(const list_job_rec &j) {
    return !j.vram && j.split_ok && !r_spe_alpha_on() && g_rspe.change_mode != 0 &&
           s_list_work > 7999;
}

// The rows the bands of a list drawn by rows share out.
int list_rows(void) {
    const int rows = g_rlive.height <= 0 ? 224 : g_rlive.height;
    return rows < 512 ? rows : 512;
}

void list_draw(list_job_rec &j) {
    if (j.erase) r_spe_erase(j.fb, 2 * j.xoff);
    if (j.vram) {
        r_spe_draw_ex(j.fb, j.vram, j.xoff, nullptr, nullptr);
        return;
    }
    if (job_splits(j)) {
        if (!s_rest_vr && !s_rest_vr_failed) {
            s_rest_vr = static_cast<u8 *>(std::calloc(1, SPE_VRAM_SIZE));
            s_rest_vr_failed = s_rest_vr == nullptr;
        }
        if (s_rest_vr) {
            r_spe_walk_start(&s_rest);
            if (r_spe_walk_draw(&s_rest, j.fb, nullptr, j.xoff, s_list_work / 2)) {
                s_list_work = static_cast<s32>(s_rest.work);
            } else {
                r_spe_walk_copy(&s_rest, nullptr, s_rest_vr, j.xoff);
                g_render_change.rest_on = 1;
                s_rest_fb = j.fb;
                s_rest_xoff = j.xoff;
            }
            return;
        }
    }
    spe_walk w;
    r_spe_walk_start(&w);
    r_spe_walk_draw(&w, j.fb, nullptr, j.xoff, -1);
    s_list_work = static_cast<s32>(w.work);
}

// The row comparison: the rows and the columns of each compared, the rows of true-alpha areas
// (always composed again), and the rows shared out among bands. Made ready before the list of
// the frame touches the framebuffer compared with (its erase and its drawing), and done before.
struct compare_job {
    const u16 *a, *b;
    int rows, bands;
    int pending; // made ready, its rows not compared yet
    s16 lo[512], hi[512];
    u8 alpha[512];
    int same[16]; // rows found the same, by band
};
compare_job s_cmp;

// Rows r0 .. r1 - 1 of the comparison: each row's result, and the count of rows found the same.
int compare_range(const compare_job &J, int r0, int r1) {
    // The comparisons ask for the rows a few ahead from memory: the band threads drew them, and
    // each row's first bytes would otherwise come from another core's cache one row at a time.
    constexpr int AHEAD = 8;
    int count = 0;
    for (int i = r0; i < r1; i++) {
        if (i + AHEAD < r1 && J.lo[i + AHEAD] <= J.hi[i + AHEAD]) {
            const size_t o = size_t(i + AHEAD) * SPE_FB_PITCH + size_t(J.lo[i + AHEAD]);
            __builtin_prefetch(J.a + o);
            __builtin_prefetch(J.b + o);
        }
        int same = 1;
        if (J.lo[i] <= J.hi[i]) {
            const size_t o = size_t(i) * SPE_FB_PITCH + size_t(J.lo[i]);
            same = std::memcmp(J.a + o, J.b + o, size_t(J.hi[i] - J.lo[i] + 1) * 2) == 0;
        }
        g_render_same.rowsame[i] = static_cast<u8>(same);
        count += same;
    }
    return count;
}

void compare_band(void *arg, int k) {
    compare_job &J = *static_cast<compare_job *>(arg);
    J.same[k] = compare_range(J, J.rows * k / J.bands, J.rows * (k + 1) / J.bands);
}

// Per row, whether the newly displayed framebuffer equals the other one (its old picture): the
// comparison made ready (compare_finish does it).
void compare_rows(void) {
    compare_job &J = s_cmp;
    J.a = g_render_buf.fb[g_render_fbs.disp];
    J.b = g_render_buf.fb[1 - g_render_fbs.disp];
    int rows = g_rlive.height <= 0 ? 224 : g_rlive.height;
    if (rows > 512) rows = 512;
    J.rows = rows;
    int width = g_rspe.fb8 ? 1024 : 512;
    if (g_render_frame.fs_cw < width) width = g_render_frame.fs_cw;
    // Every dot is one 16-bit word here, an 8-bit dot in its low byte: compare words.
    fb_spans A, B;
    r_spe_fb_spans(&A, J.a);
    r_spe_fb_spans(&B, J.b);
    const bool spans = A.valid && B.valid && A.erase == B.erase && A.win_x1 == B.win_x1 &&
                       A.win_y1 == B.win_y1 && A.win_x2 == B.win_x2 && A.win_y2 == B.win_y2 &&
                       A.win_x1 <= 0 && A.win_x2 >= width - 1;
    for (int i = 0; i < rows; i++) {
        int l = 0, h = width - 1;
        if (spans && i >= A.win_y1 && i <= A.win_y2) {
            l = A.first[i] < B.first[i] ? A.first[i] : B.first[i];
            h = A.last[i] > B.last[i] ? A.last[i] : B.last[i];
            if (l < 0) l = 0;
            if (h > width - 1) h = width - 1;
        }
        J.lo[i] = static_cast<s16>(l);
        J.hi[i] = static_cast<s16>(h);
    }
    std::memset(J.alpha, 0, sizeof J.alpha);
    for (const u16 *f : {J.a, J.b}) {
        alpha_info ai;
        r_spe_alpha_info(&ai, f);
        for (int k = 0; k < ai.count1; k++) {
            const alpha_box &bx = ai.list1[k];
            for (s32 y = bx.y0 < 0 ? 0 : bx.y0; y <= bx.y1 && y < 512; y++) J.alpha[y] = 1;
        }
    }
    // The rows' comparisons are independent and read memory the band threads' caches hold:
    // with band threads they are shared out among them, strips of at least 16 rows.
    int bands = platform_band_threads();
    if (bands > rows / 16) bands = rows / 16;
    if (bands > int(sizeof J.same / sizeof J.same[0]))
        bands = int(sizeof J.same / sizeof J.same[0]);
    J.bands = bands >= 2 ? bands : 1;
    J.pending = 1;
}

// What follows the rows' comparisons: the counts, the rows past the picture, the true-alpha rows.
void compare_end(int same) {
    compare_job &J = s_cmp;
    J.pending = 0;
    g_render_same.st.rows_compared += J.rows;
    g_render_same.st.rows_same += same;
    for (int i = J.rows; i < 512; i++) g_render_same.rowsame[i] = 0;
    for (int i = 0; i < 512; i++)
        if (J.alpha[i]) g_render_same.rowsame[i] = 0;
}

// The comparison made ready, done now (nothing when none is).
void compare_finish(void) {
    compare_job &J = s_cmp;
    if (!J.pending) return;
    int same = 0;
    if (J.bands >= 2) {
        platform_bands_run(compare_band, &J, J.bands);
        for (int k = 0; k < J.bands; k++) same += J.same[k];
    } else {
        same = compare_range(J, 0, J.rows);
    }
    compare_end(same);
}

// The list drawn by rows: its bands, held for the composition's run, and their end.
spe_rows s_rows;
spe_walk s_rows_walk;

// The walk before the bands of the list drawn by rows, as a band of the comparison's run.
struct note_job {
    u16 *fb;
    const u8 *vram;
    int xoff, rows;
    int bands; // what r_spe_rows_start gave
};
note_job s_note;

// Band 0 the list's walk before its bands, the others the comparison's.
void note_or_compare(void *arg, int b) {
    if (b == 0) {
        s_note.bands = r_spe_rows_start(&s_rows, &s_rows_walk, s_note.fb, s_note.vram, s_note.xoff,
                                        s_note.rows);
        return;
    }
    compare_band(arg, b - 1);
}

void rows_done(void *) {
    r_spe_rows_finish(&s_rows, &s_rows_walk);
    if (!s_job.vram) s_list_work = static_cast<s32>(s_rows_walk.work);
    s_job.end_state = *r_spe_state(nullptr);
}

// The list job's erase now, and its list cut into bands of rows that the band threads draw
// among the next bands of the composition (or at the job's wait).
void rows_post(void) {
    list_job_rec &j = s_job;
    // The erase's fills go with the bands, each band's rows before its dots.
    spe_erase e{};
    const int fills = j.erase && r_spe_erase_plan(&e, j.fb, 2 * j.xoff);
    r_spe_walk_start(&s_rows_walk);
    int bands;
    if (s_cmp.pending && s_cmp.bands >= 2 && r_spe_rows_any_thread()) {
        // The list's walk before the bands on one band thread while the others compare the
        // rows: it starts from this thread's walk state (in s_rows_walk), and leaves this
        // thread's work counter to be read here.
        s_note = note_job{j.fb, j.vram, j.xoff, list_rows(), 0};
        platform_bands_run(note_or_compare, &s_cmp, 1 + s_cmp.bands);
        int same = 0;
        for (int k = 0; k < s_cmp.bands; k++) same += s_cmp.same[k];
        compare_end(same);
        bands = s_note.bands;
        r_spe_rows_adopt(&s_rows);
    } else {
        compare_finish();
        bands = r_spe_rows_start(&s_rows, &s_rows_walk, j.fb, j.vram, j.xoff, list_rows());
    }
    // As many bands as the last list's work pays for (the rows are shared out among them).
    const int paid = s_list_work / LIST_BAND_WORK;
    if (bands > paid) bands = s_rows.bands = paid > 1 ? paid : 1;
    s_rows.erase = e;
    s_rows.erase_on = bands ? fills : 0;
    if (!bands) {
        if (fills) r_spe_erase_rows(&e, 0, SPE_FB_ROWS - 1);
        r_spe_walk_draw(&s_rows_walk, j.fb, j.vram, j.xoff, -1);
        if (!j.vram) s_list_work = static_cast<s32>(s_rows_walk.work);
        j.end_state = *r_spe_state(nullptr);
        return;
    }
    g_render_change.job_on = 1;
    platform_bands_defer(r_spe_rows_band, &s_rows, bands, rows_done);
}

void list_job(void *) {
    r_spe_set_state(&s_job.start_state, int(sizeof s_job.start_state));
    list_draw(s_job);
    s_job.end_state = *r_spe_state(nullptr);
}

void post_job(int target, int m, int title, int erase) {
    g_render_fbs.xoff[target] = m;
    g_render_fbs.title[target] = title;
    g_render_fbs.alpha[target] = r_spe_alpha_on();
    if (s_no_split < 0) s_no_split = platform_arg("no-spe-split") != nullptr;
    s_job.fb = g_render_buf.fb[target];
    s_job.xoff = m;
    s_job.erase = erase;
    s_job.split_ok = !s_no_split;
    s_job.vram = nullptr;
    s_job.start_state = *r_walk_state_checked();
    if (r_snapshots_wanted()) {
        const int old_back = g_render_change.snap_back, old_disp = g_render_change.snap_disp,
                  old_dprev = g_render_change.snap_dprev;
        g_render_change.snap_dprev = old_disp;
        g_render_change.snap_disp = old_back;
        int b = old_dprev;
        if (b < 0)
            for (b = 0; b < 2 && (b == old_back || b == old_disp); b++) {
            }
        g_render_change.snap_back = b;
        mem_read(g_render_buf.snap[b], MEM_SPE_VRAM, SPE_VRAM_SIZE);
        s_snap_walk[b] = *r_walk_state_checked();
        s_snap_spe[b] = g_rspe;
        s_job.vram = g_render_buf.snap[b];
    } else {
        g_render_change.snap_back = g_render_change.snap_disp = g_render_change.snap_dprev = -1;
    }
    // With band threads the list's rows are cut into bands that the band threads draw side by
    // side, in one run with the composition's bands; a list split over two changes, or drawn
    // with true alpha, is drawn by the composing thread while the band workers take the
    // picture's first bands, not by a thread of its own competing with them for a core.
    // (A small list, judged by the last one's work, is not worth the bands: it is drawn
    // whole, with the same dots.)
    if (platform_band_threads() >= 2 && !r_spe_alpha_on() && !job_splits(s_job) &&
        s_list_work >= 2 * LIST_BAND_WORK) {
        rows_post();
        return;
    }
    compare_finish();
    g_render_change.job_on = 1;
    platform_job_defer(list_job, nullptr);
}

void ld_fill(int m, int title) {
    s_ld.valid = 1;
    s_ld.seq = g_render_same.frame_seq;
    s_ld.wraps = g_memw_wraps;
    s_ld.xoff = m;
    s_ld.title = title;
    s_ld.state = *r_walk_state_checked();
    s_ld.alpha = r_spe_alpha_on();
    s_ld.spe = g_rspe;
}

int ld_same(int m, int title) {
    const spe_walk_state *st = r_walk_state_checked();
    memw_settle(MEMW_REGION_SPE_VRAM);
    return s_ld.valid && s_ld.wraps == g_memw_wraps &&
           g_memw_chg_region[MEMW_REGION_SPE_VRAM] < s_ld.seq && s_ld.xoff == m &&
           s_ld.title == title && s_ld.alpha == r_spe_alpha_on() &&
           std::memcmp(&s_ld.spe, &g_rspe, sizeof g_rspe) == 0 &&
           std::memcmp(&s_ld.state, st, sizeof *st) == 0;
}

// Whether the erase window covers the whole picture (the undrawn-list test needs it).
int erase_covers(int m) {
    const spe_display &p = g_rspe;
    return !(p.erase_x1 > 0 || p.erase_y1 > 0 || p.erase_y2 < g_render_frame.fs_h - 1 ||
             s64(p.erase_x2) + 2 * s64(m) < s64(g_render_frame.fs_cw) - 1);
}

} // namespace

void r_job_wait(void) {
    if (!g_render_change.job_on) return;
    platform_job_wait();
    g_render_change.job_on = 0;
    r_spe_set_state(&s_job.end_state, int(sizeof s_job.end_state));
}

void r_rest_finish(void) {
    if (!g_render_change.rest_on) return;
    g_render_change.rest_on = 0;
    r_ld_invalidate();
    r_spe_walk_draw(&s_rest, s_rest_fb, s_rest_vr, s_rest_xoff, -1);
    s_list_work = static_cast<s32>(s_rest.work);
}

int r_rest_drop(void) {
    const int was = g_render_change.rest_on;
    g_render_change.rest_on = 0;
    return was;
}

void r_ld_invalidate(void) {
    s_ld.valid = 0;
    g_render_change.fb_same = 0;
}

const spe_walk_state *render_snap_walk(int b) {
    return b >= 0 && b <= 2 ? &s_snap_walk[b] : nullptr;
}

const spe_display *render_snap_spe(int b) {
    return b >= 0 && b <= 2 ? &s_snap_spe[b] : nullptr;
}

int r_snapshots_wanted(void) {
    if (s_interp_shots < 0) s_interp_shots = platform_arg("interp-shots") != nullptr;
    return s_interp_shots || (platform_picture_formats() & 4) != 0;
}

void r_change_reset(void) {
    g_render_change.next = g_render_change.next_erase = g_render_change.erase_next = 0;
    g_render_change.armed = g_render_change.armed_erase = 0;
    g_render_change.back_stale = 0;
    g_render_change.rest_on = 0;
    s_list_work = 0;
    std::memset(s_fb_def_walk, 0, sizeof s_fb_def_walk);
    g_render_change.snap_back = g_render_change.snap_disp = g_render_change.snap_dprev = -1;
    r_ld_invalidate();
}

void r_change_reset_for_test(void) {
    s_no_split = -1;
    s_interp_shots = -1;
}

void r_spe_change_next(int erase) {
    g_render_change.next = 1;
    g_render_change.next_erase = erase != 0 || g_render_change.erase_next;
    g_render_change.erase_next = 0;
}

void r_spe_erase_next(void) {
    g_render_change.erase_next = 1;
}

void render_spe_request_change(int erase) {
    r_spe_change_next(erase);
}

void r_spe_ensure(int i) {
    r_job_wait();
    g_render_fbs.def[i] = 0;
    r_ld_invalidate();
    const spe_display live = g_rspe;
    g_rspe = s_fb_def_spe[i];
    g_render_fbs.alpha[i] = r_spe_alpha_on();
    r_spe_erase(g_render_buf.fb[i], 2 * g_render_fbs.xoff[i]);
    r_spe_walk_redraw(&s_fb_def_walk[i], g_render_buf.fb[i], nullptr, g_render_fbs.xoff[i]);
    g_rspe = live;
}

void r_spe_frame_change(int erase) {
    int m = 0, title = 0;
    const int w320 = g_rlive.width == 320;
    if (g_render_view.act_view || g_render_view.act_held) {
        m = w320 ? r_wide_extra_for(g_rlive.height) : 0;
    } else if (g_render_view.title_view) {
        m = w320 ? r_wide_extra_for(g_rlive.height) : 0;
        title = m > 0;
    }
    const int stale = g_render_change.back_stale;
    g_render_change.back_stale = 0;
    r_job_wait();
    r_rest_finish();
    g_render_same.spe_skipped = 0;

    int target;
    if (!erase) {
        r_ld_invalidate();
        if (stale) {
            target = 1 - g_render_fbs.disp;
            if (g_render_fbs.def[target]) r_spe_ensure(target);
            g_render_same.bge_static = 0;
            post_job(target, m, title, 0);
            return;
        }
        g_render_fbs.disp = 1 - g_render_fbs.disp;
        target = 1 - g_render_fbs.disp;
        if (g_render_fbs.def[target]) r_spe_ensure(target);
    } else {
        int defer = 0, test = 1;
        if (g_rspe.change_mode != 0) {
            test = 0;
        } else if (g_render_own.fn) {
            if (!g_render_own.keep || !g_render_own.keep()) defer = 1;
            test = 0;
        } else if (g_render_same.mode == 0) {
            test = 0;
        }
        if (defer) {
            if (!stale) g_render_fbs.disp = 1 - g_render_fbs.disp;
            const int b = 1 - g_render_fbs.disp;
            r_spe_walk_start(&s_fb_def_walk[b]);
            s_fb_def_spe[b] = g_rspe;
            g_render_fbs.def[b] = 1;
            g_render_fbs.xoff[b] = m;
            g_render_fbs.title[b] = title;
            r_ld_invalidate();
            r_spe_walk_state(nullptr, m);
            g_render_change.snap_back = g_render_change.snap_disp = g_render_change.snap_dprev = -1;
            return;
        }
        if (test && (r_snapshots_wanted() || g_render_fbs.def[0] || g_render_fbs.def[1] ||
                     !erase_covers(m)))
            test = 0;
        if (!test) {
            r_ld_invalidate();
        } else {
            const int same = ld_same(m, title);
            if (same && g_render_change.fb_same) {
                g_render_same.spe_skipped = 1;
                if (g_render_same.bge_static)
                    std::memset(g_render_same.rowsame, 1, sizeof g_render_same.rowsame);
                return;
            }
            g_render_change.fb_same = same;
            ld_fill(m, title);
        }
        if (stale) {
            target = 1 - g_render_fbs.disp;
            g_render_fbs.def[target] = 0;
            g_render_same.bge_static = 0;
            post_job(target, m, title, 1);
            return;
        }
        g_render_fbs.disp = 1 - g_render_fbs.disp;
        target = 1 - g_render_fbs.disp;
        g_render_fbs.def[target] = 0;
    }
    // Row comparison of the newly displayed framebuffer with its predecessor.
    if (g_render_same.bge_static && !g_render_frame.bge_pillar) {
        if (g_render_fbs.xoff[g_render_fbs.disp] == g_render_fbs.xoff[target])
            compare_rows();
        else
            g_render_same.bge_static = 0;
    }
    post_job(target, m, title, erase);
}
