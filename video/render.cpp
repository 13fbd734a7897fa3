// The frame renderer's buffers and its per-frame order of steps: framebuffer change, override,
// composition with the unchanged-frame shortcuts, and their verification mode.
#include "video/render_local.h"

#include "host/env.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "video/scl.h"

#include <cstdlib>
#include <cstring>

// One frame takes the sprite list and the background inputs to a picture in out or out565, or
// leaves the last picture standing. render_frame settles the view flags, asks bge_inputs_same,
// changes framebuffers, and then lets an override draw, keeps the old picture or composes anew.
// The link between frames is s_lc: lc_fill records what a composition was made from, and the next
// frame compares against it. Code that puts other contents in the framebuffers or the picture must
// therefore call r_lc_invalidate. The list job shares the buffers, so r_job_wait comes before they
// are touched from outside a frame.
render_buffers g_render_buf;
render_fb_records g_render_fbs;
render_frame_state g_render_frame;
render_same_state g_render_same;

void r_fbs_reset(void) {
    g_render_fbs = render_fb_records{};
}

// The output of the last picture; the geometry is made again by every frame's views.
void r_frame_state_reset(void) {
    g_render_frame.out_w = 320;
    g_render_frame.out_h = 224;
    g_render_frame.out_is_565 = 0;
    g_render_frame.ovr_px = nullptr;
}

// The last frame's findings; the mode and the statistics stay as read once.
void r_same_reset(void) {
    g_render_same.spe_skipped = 0;
    g_render_same.bge_static = 0;
}

namespace {

int s_bufs;      // the buffers exist
int s_init_done; // the platform knows the renderer
// A one-shot request: the next render_frame clears it, and so does render_reset.
int s_skip_req;
// Set when the last frame kept the old picture whole; render_facts reports it.
int s_composed_nothing;

int s_timing;
// Microseconds: [0] runs from entry to the end of the framebuffer change, [1] from there through
// the override or composition. Verification and in-between work are not counted, and a skipped
// frame leaves both 0.
u32 s_time[2];

int s_verify_logs; // messages of the verification mode so far (40 at most)
u16 *s_verify565;  // its RGB565 scratch picture
// Set after a failed allocation, so it is not tried again each frame.
int s_verify565_failed;

// The last composition: what the picture in g_render_buf.out was made from.
struct last_compose {
    int valid;
    // The write generation at the start of the composing frame; memory stamped with this or a
    // later one counts as changed.
    u32 seq;
    // Generations can be compared only while this still equals g_memw_wraps.
    u32 wraps;
    bge_live live;
    const u16 *out565;
    int act_view, act_held, logo_view, planes_pending, pause_pillar, title_wide;
    int xoff;
    int w, h;
    int alpha;
};
last_compose s_lc;

void *zalloc(size_t bytes) {
    return std::calloc(1, bytes);
}

// V3D_STATIC=0 turns the still-picture reuse off, V3D_STATIC_VERIFY=1 checks every reuse,
// V3D_STATIC_STATS=N logs the counts every N frames.
void read_static_env(void) {
    // The mode is 0 for off, 1 for reuse and 2 for reuse with checks. The verify switch is read
    // second and wins, so V3D_STATIC=0 with V3D_STATIC_VERIFY=1 still gives 2.
    g_render_same.mode = env_int("V3D_STATIC", 1) != 0;
    if (env_int("V3D_STATIC_VERIFY", 0) != 0) g_render_same.mode = 2;
    g_render_same.st.period = env_int("V3D_STATIC_STATS", 0);
}

// Records the inputs of the composition just made from framebuffer fb. It must run after
// r_compose_into, because the size it stores is the one that call returned.
void lc_fill(int fb) {
    last_compose &c = s_lc;
    c.valid = g_render_same.mode > 0 && !g_render_fbs.def[fb];
    c.seq = g_render_same.frame_seq;
    c.wraps = g_memw_wraps;
    // Copied as raw bytes because bge_inputs_same compares with memcmp, which looks at padding
    // too.
    std::memcpy(&c.live, &g_rlive, sizeof g_rlive);
    c.out565 = g_render_buf.out565;
    c.act_view = g_render_view.act_view;
    c.act_held = g_render_view.act_held;
    c.logo_view = g_render_view.logo_view;
    c.planes_pending = g_render_view.planes_pending;
    c.pause_pillar = g_render_view.pause_pillar;
    c.title_wide = g_render_view.title_wide;
    // Not tested by bge_inputs_same, which runs before the displayed framebuffer is settled;
    // render_frame compares it after the change.
    c.xoff = g_render_fbs.xoff[fb];
    c.w = g_render_frame.out_w;
    c.h = g_render_frame.out_h;
    c.alpha = g_render_fbs.alpha[fb];
}

// Whether the last composition can stand for this frame's background: unchanged-frame
// detection is on, neither framebuffer has a deferred drawing pending, and nothing that feeds
// the composition (BGE VRAM, colour RAM, the live registers, the views, the row range, the
// framebuffers' true-alpha switches, the picture size) has changed since it was made.
// render_frame asks once the view flags are set and before the framebuffer change.
int bge_inputs_same(void) {
    const last_compose &c = s_lc;
    // A mode of -1 means the environment has not been read yet and counts as off here.
    if (g_render_same.mode <= 0 || !c.valid || c.wraps != g_memw_wraps) return 0;
    if (g_render_fbs.def[0] || g_render_fbs.def[1]) return 0;
    memw_settle(MEMW_REGION_BGE_VRAM);
    memw_settle(MEMW_REGION_CRAM);
    // Equality counts as changed, since a write in the composing frame's own generation may have
    // come after the picture was made. With seq 7, a write stamped 7 forces a new composition and
    // one stamped 6 does not.
    if (g_memw_chg_region[MEMW_REGION_BGE_VRAM] >= c.seq) return 0;
    if (memw_chg_max(MEM_CRAM, MEM_CRAM_SIZE) >= c.seq) return 0;
    if (c.out565 != g_render_buf.out565 || c.act_view != g_render_view.act_view ||
        c.act_held != g_render_view.act_held || c.logo_view != g_render_view.logo_view ||
        c.planes_pending != g_render_view.planes_pending ||
        c.pause_pillar != g_render_view.pause_pillar || c.title_wide != g_render_view.title_wide)
        return 0;
    if (std::memcmp(&c.live, &g_rlive, sizeof g_rlive) != 0) return 0;
    if (g_render_own.rows0 != 0 || g_render_own.rows1 != R_ROWS_ALL) return 0;
    // Both framebuffers must match, because the change that follows decides which of them is
    // displayed.
    if (c.alpha != g_render_fbs.alpha[0] || c.alpha != g_render_fbs.alpha[1]) return 0;
    return g_render_frame.fs_W == c.w && g_render_frame.fs_h == c.h;
}

void stats_frame(void) {
    if (g_render_same.st.period <= 0) return;
    g_render_same.st.frames++;
    // Both flags are 0 or 1, so adding them counts frames.
    g_render_same.st.no_list += g_render_same.spe_skipped;
    g_render_same.st.bge_same += g_render_same.bge_static;
    if (g_render_same.st.frames % g_render_same.st.period != 0) return;
    v3d_log("static: frame %u: of %ld frames %ld drew no list, %ld had the BGE's inputs unchanged "
            "(%ld composed nothing), %ld of %ld rows compared were the same",
            platform_frame_count(), g_render_same.st.frames, g_render_same.st.no_list,
            g_render_same.st.bge_same, g_render_same.st.nothing, g_render_same.st.rows_same,
            g_render_same.st.rows_compared);
    // Clearing the whole struct would also clear the period and end the logging, so it is carried
    // over.
    long period = g_render_same.st.period;
    g_render_same.st = render_stats{};
    g_render_same.st.period = period;
}

// Each call that returns 1 uses up one message. Callers test for a difference first, so frames
// that match cost nothing.
int verify_budget(void) {
    if (s_verify_logs >= 40) return 0;
    s_verify_logs++;
    return 1;
}

// Verification of a list left undrawn: redraw it into g_render_buf.ifb and compare.
void verify_list(void) {
    const int d = g_render_fbs.disp;
    const int xoff = g_render_fbs.xoff[d];
    r_spe_fb_reset(g_render_buf.ifb);
    // xoff is the margin of one side, so the erase is widened by twice that.
    r_spe_erase(g_render_buf.ifb, 2 * xoff);
    spe_walk w;
    r_spe_walk_start(&w);
    r_spe_walk_redraw(&w, g_render_buf.ifb, nullptr, xoff);
    const int rows = g_render_frame.fs_h < 512 ? g_render_frame.fs_h : 512;
    int width = g_rspe.fb8 ? 1024 : 512;
    // Only the visible part is compared: with 16-bit dots and a clip width of 384, width drops
    // from 512 to 384 and each row compares 768 bytes.
    if (g_render_frame.fs_cw < width) width = g_render_frame.fs_cw;
    const int bytes = 2 * width; // an 8-bit dot too takes a whole word, in its low byte
    // lo starts above and hi below every possible column, so the first differing dot sets both.
    int count = 0, first = -1, lo = 0x7FFFFFFF, hi = -1;
    for (int y = 0; y < rows; y++) {
        const u8 *a = reinterpret_cast<const u8 *>(g_render_buf.ifb + size_t(y) * SPE_FB_PITCH);
        const u8 *b = reinterpret_cast<const u8 *>(g_render_buf.fb[d] + size_t(y) * SPE_FB_PITCH);
        // Rows are compared whole first; the dot-by-dot search runs only on rows that differ.
        if (std::memcmp(a, b, size_t(bytes)) == 0) continue;
        count++;
        if (first < 0) first = y;
        const u16 *pa = g_render_buf.ifb + size_t(y) * SPE_FB_PITCH;
        const u16 *pb = g_render_buf.fb[d] + size_t(y) * SPE_FB_PITCH;
        // lo and hi span all differing rows together: row 10 differing at columns 50-60 and row 20
        // at column 40 are reported as first row 10, columns 40-60.
        for (int x = 0; x < width; x++) {
            if (pa[x] == pb[x]) continue;
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
    }
    if (count && verify_budget()) {
        const int px = lo < 0x7FFFFFFF ? lo : 0;
        v3d_log("static-verify: frame %u: the list left undrawn differs in %d rows (first %d, "
                "columns %d-%d; xoff %d, erase %d-%d x %d-%d, drawn %04x / displayed %04x at "
                "(%d,%d))",
                platform_frame_count(), count, first, lo, hi, xoff, g_rspe.erase_x1,
                g_rspe.erase_x2, g_rspe.erase_y1, g_rspe.erase_y2,
                g_render_buf.ifb[size_t(first) * SPE_FB_PITCH + px],
                g_render_buf.fb[d][size_t(first) * SPE_FB_PITCH + px], px, first);
    }
    r_spe_fb_reset(g_render_buf.ifb);
}

// Verification of a composition left out: compose again and compare with the kept picture.
void verify_compose(void) {
    const int d = g_render_fbs.disp;
    u16 *again565 = nullptr;
    if (g_render_buf.out565) {
        // The scratch picture is made on first use, and only when the caller has set an RGB565
        // buffer, since only then can a composition go to that format.
        if (!s_verify565 && !s_verify565_failed) {
            s_verify565 = static_cast<u16 *>(zalloc(R_OUT_DOTS * sizeof(u16)));
            s_verify565_failed = s_verify565 == nullptr;
        }
        // Without the scratch picture the check is given up: composing with a null RGB565 target
        // could not reproduce a kept RGB565 picture.
        if (!s_verify565) return;
        again565 = s_verify565;
    }
    int w = 0, h = 0, diff = 0;
    const int is565 = r_compose_into(g_render_buf.iout, again565, g_render_buf.fb[d],
                                     g_render_fbs.xoff[d], &w, &h);
    if (is565 != g_render_frame.out_is_565 || w != g_render_frame.out_w ||
        h != g_render_frame.out_h) {
        // Pictures of different format or size cannot be compared line by line, so -1 stands in
        // for the line count in the message.
        diff = -1;
    } else {
        for (int y = 0; y < h; y++) {
            const size_t o = size_t(y) * size_t(w);
            diff += is565 ? std::memcmp(again565 + o, g_render_buf.out565 + o, size_t(w) * 2) != 0
                          : std::memcmp(g_render_buf.iout + o, g_render_buf.out + o,
                                        size_t(w) * 4) != 0;
        }
    }
    if (diff && verify_budget())
        v3d_log("static-verify: frame %u: the composition left out differs in %d lines (%s)",
                platform_frame_count(), diff, g_render_same.spe_skipped ? "whole" : "by line");
}

// A change requested during this blank is made at the next frame.
void arm_requested(void) {
    if (!g_render_change.next) return;
    g_render_change.armed = 1;
    g_render_change.armed_erase = g_render_change.next_erase;
    g_render_change.next = 0;
}

// Draws the current list straight into the displayed framebuffer, with no framebuffer change and
// no margins, and composes it at once. Returns 1 when the picture went to out565, which requires
// both rgb565 and a buffer set by the caller.
int frame_immediate(int rgb565) {
    r_alloc_buffers();
    r_job_wait();
    // Work left over from a split list is completed first, so it cannot land on top of the new
    // drawing later.
    r_rest_finish();
    r_spe_alpha(platform_settings()->true_alpha != 0);
    g_render_frame.ovr_px = nullptr;
    // The framebuffer and the picture are about to be replaced outside the normal frame, so the
    // next render_frame must not reuse anything recorded about them.
    r_ld_invalidate();
    r_lc_invalidate();
    const int d = g_render_fbs.disp;
    g_render_fbs.def[d] = 0;
    g_render_fbs.alpha[d] = r_spe_alpha_on();
    r_spe_erase(g_render_buf.fb[d], 0);
    r_spe_draw(g_render_buf.fb[d]);
    g_render_fbs.xoff[d] = 0;
    g_render_fbs.title[d] = 0;
    // Cleared before composing, because the framebuffer was just drawn without a wide margin.
    g_render_view.title_wide = 0;
    r_read_game_registers();
    g_render_frame.out_is_565 =
        r_compose_into(g_render_buf.out, rgb565 ? g_render_buf.out565 : nullptr, g_render_buf.fb[d],
                       0, &g_render_frame.out_w, &g_render_frame.out_h);
    return g_render_frame.out_is_565;
}

} // namespace

// Can be called from any entry point: after the first success it returns at once. Failure of any
// allocation is fatal, so the rest of the renderer uses these buffers without null checks.
void r_alloc_buffers(void) {
    if (s_bufs) return;
    for (u16 *&f : g_render_buf.fb) f = static_cast<u16 *>(zalloc(R_FB_DOTS * sizeof(u16)));
    g_render_buf.out = static_cast<u32 *>(zalloc(R_OUT_DOTS * sizeof(u32)));
    g_render_buf.iout = static_cast<u32 *>(zalloc(R_OUT_DOTS * sizeof(u32)));
    g_render_buf.ifb = static_cast<u16 *>(zalloc(R_FB_DOTS * sizeof(u16)));
    for (u8 *&s : g_render_buf.snap) s = static_cast<u8 *>(zalloc(SPE_VRAM_SIZE));
    g_render_buf.move_x = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    g_render_buf.move_y = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    g_render_buf.off_x = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    g_render_buf.off_y = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    if (!g_render_buf.fb[0] || !g_render_buf.fb[1] || !g_render_buf.out || !g_render_buf.iout ||
        !g_render_buf.ifb || !g_render_buf.snap[0] || !g_render_buf.snap[1] ||
        !g_render_buf.snap[2] || !g_render_buf.move_x || !g_render_buf.move_y ||
        !g_render_buf.off_x || !g_render_buf.off_y)
        v3d_fatal("render: out of memory");
    r_spe_fb_track(g_render_buf.fb[0]);
    r_spe_fb_track(g_render_buf.fb[1]);
    r_spe_fb_track(g_render_buf.ifb);
    s_bufs = 1;
}

void r_read_game_registers(void) {
    const u32 R = MEM_BGE_REGS;
    const u16 sp = mem_r16(R + BGE_REG_SPECIAL_PRIO);
    // Five two-bit fields, lowest first: 0x00E4 gives 0, 1, 2, 3, 0.
    for (int i = 0; i < 5; i++) g_rlive.special_prio[i] = static_cast<u8>((sp >> (2 * i)) & 3);
    g_rlive.offset_enable = static_cast<u8>(mem_r16(R + BGE_REG_OFFSET_ENABLE) & 0x7F);
    g_rlive.offset_select = static_cast<u8>(mem_r16(R + BGE_REG_OFFSET_SELECT) & 0x7F);
    // Each offset is kept as its raw nine-bit field, 0 to 511.
    for (int c = 0; c < 3; c++)
        g_rlive.offset_a[c] = static_cast<s16>(mem_r16(R + BGE_REG_OFFSET_A + 2 * u32(c)) & 0x1FF);
}

void r_lc_invalidate(void) {
    s_lc.valid = 0;
}

// Returns the live walk state, not a copy, so a caller that will replace it must copy it first, as
// render_frame_at does. A size mismatch is fatal because the state is saved and restored by
// sizeof(spe_walk_state).
const spe_walk_state *r_walk_state_checked(void) {
    int n = 0;
    const spe_walk_state *st = r_spe_state(&n);
    if (n != int(sizeof(spe_walk_state))) v3d_fatal("render: the SPE walk state does not fit");
    return st;
}

void render_init(void) {
    if (!g_ram && !mem_init()) v3d_fatal("render: no address space image");
    render_reset();
    // A repeated call resets the renderer again but registers the platform callbacks only once.
    if (!s_init_done) {
        s_init_done = 1;
        platform_set_renderer(render_frame, render_frame_at);
        platform_set_rgb565_hooks(render_set_rgb565, render_get_frame_rgb565);
    }
}

void render_reset(void) {
    // The job may still be drawing into the framebuffers that are cleared below.
    r_job_wait();
    r_alloc_buffers();
    std::memset(&g_rspe, 0, sizeof g_rspe);
    r_spe_display_reset(0);
    g_rspe.interval = 1;
    r_klib_reset();
    // r_klib_reset must come first, since its fresh values are copied here. The casts limit the
    // copy to the bge_live part of both objects.
    std::memcpy(static_cast<bge_live *>(&g_rlive), static_cast<const bge_live *>(&g_rklib),
                sizeof(bge_live));
    r_spe_reset();
    for (u16 *f : g_render_buf.fb) {
        std::memset(f, 0, R_FB_DOTS * sizeof(u16));
        r_spe_fb_reset(f);
    }
    r_change_reset();
    r_views_reset();
    r_inbetween_forget();
    r_fbs_reset();
    s_skip_req = 0;
    r_same_reset();
    r_own_reset();
    r_frame_state_reset();
    std::memset(g_render_buf.out, 0, R_OUT_DOTS * sizeof(u32));
    r_lc_invalidate();
    r_ld_invalidate();
}

// Passing 0 withdraws a request that has not been used yet.
void render_skip_frame(int flag) {
    s_skip_req = flag != 0;
}

void render_frame(void) {
    u64 t0 = s_timing ? platform_ticks_us() : 0;
    r_alloc_buffers();
    if (g_render_same.mode < 0) read_static_env();
    r_job_wait();
    r_spe_alpha(platform_settings()->true_alpha != 0);
    // Opens a new write generation before the frame reads its inputs, so that writes from here on
    // are stamped no earlier than frame_seq and count as changes for the next frame.
    memw_bump();
    g_render_same.spe_skipped = 0;
    s_composed_nothing = 0;
    g_render_same.frame_seq = g_memw_seq;
    // Must come before bge_inputs_same, which compares these live values with those of the last
    // composition.
    r_read_game_registers();
    // Change mode 0 changes framebuffers every frame; in other modes only an armed request does.
    const int change_due = g_rspe.change_mode == 0 || g_render_change.armed;
    r_views_frame(change_due);

    if (s_skip_req) {
        s_skip_req = 0;
        r_job_wait();
        // A dropped remainder leaves its framebuffer partly drawn, so the back one is marked
        // stale.
        if (r_rest_drop()) g_render_change.back_stale = 1;
        // The change due now is used up without being made, and the back framebuffer never
        // receives its list.
        if (change_due) {
            g_render_change.armed = 0;
            g_render_change.back_stale = 1;
        }
        arm_requested();
        r_ld_invalidate();
        r_lc_invalidate();
        g_render_same.bge_static = 0;
        g_render_same.spe_skipped = 0;
        g_render_frame.ovr_px = nullptr;
        g_render_own.overridden = 0;
        // -1 means no snapshot. Together with r_inbetween_forget this makes render_frame_at return
        // the last picture until lists have been matched again.
        g_render_change.snap_back = g_render_change.snap_disp = g_render_change.snap_dprev = -1;
        r_inbetween_forget();
        if (s_timing) s_time[0] = s_time[1] = 0;
        return;
    }

    g_render_same.bge_static = bge_inputs_same();

    if (g_rspe.change_mode == 0) {
        r_spe_frame_change(1);
        g_render_change.armed = 0;
    } else if (g_render_change.armed) {
        g_render_change.armed = 0;
        r_spe_frame_change(g_render_change.armed_erase);
    } else {
        // With no change this frame, the remainder of a split list is completed now.
        r_job_wait();
        r_rest_finish();
    }
    // Runs after the change above has used the old armed flag; any earlier, a new request would be
    // carried out in this same frame.
    arm_requested();
    u64 t1 = s_timing ? platform_ticks_us() : 0;

    int done = 0;
    g_render_frame.ovr_px = nullptr;
    if (g_render_own.fn) {
        // The override's drawing takes no bands: the list is drawn beside it.
        platform_job_start();
        // The hook is set only for the duration of the call; through it an override can name
        // another buffer to show in place of out.
        g_render_own.hook = &g_render_frame.ovr_px;
        int r =
            g_render_own.fn(g_render_buf.out, &g_render_frame.out_w, &g_render_frame.out_h, 1.0f);
        g_render_own.hook = nullptr;
        if (r) {
            g_render_own.overridden = 1;
            g_render_view.title_black = 0;
            g_render_frame.out_is_565 = 0;
            // out may now hold the override's picture, so the last composition can no longer stand
            // for it.
            r_lc_invalidate();
            done = 1;
        }
    }
    if (!done) {
        g_render_own.overridden = 0;
        g_render_view.title_black = 0;
        // An override that returned 0 may already have named a buffer, which must not be shown.
        g_render_frame.ovr_px = nullptr;
        stats_frame();
        const int d = g_render_fbs.disp;
        // The old picture stands only if the background, the sprite framebuffer and its margin are
        // all unchanged. s_lc then keeps its older seq, so the next test still covers every write
        // since the picture was really composed.
        if (g_render_same.bge_static && g_render_same.spe_skipped &&
            g_render_fbs.xoff[d] == s_lc.xoff) {
            s_composed_nothing = 1;
            if (g_render_same.st.period > 0) g_render_same.st.nothing++;
        } else {
            // The background is unchanged but a list was drawn, so the row comparison is handed to
            // the composition for this one picture; the null call below takes it back.
            if (g_render_same.bge_static && !g_render_same.spe_skipped &&
                !g_render_frame.bge_pillar && g_render_fbs.xoff[d] == s_lc.xoff)
                r_bge_rows_same(g_render_same.rowsame);
            // A deferred list has to be in the framebuffer before the composition reads it.
            if (g_render_fbs.def[d]) r_spe_ensure(d);
            r_read_game_registers();
            r_reuse_frame_begin();
            g_render_frame.out_is_565 =
                r_compose_into(g_render_buf.out, g_render_buf.out565, g_render_buf.fb[d],
                               g_render_fbs.xoff[d], &g_render_frame.out_w, &g_render_frame.out_h);
            r_reuse_frame_end();
            r_bge_rows_same(nullptr);
            lc_fill(d);
        }
        r_views_after_compose();
    }
    if (s_timing) {
        s_time[0] = static_cast<u32>(t1 - t0);
        s_time[1] = static_cast<u32>(platform_ticks_us() - t1);
    }
    // The list may still be drawing beside the composition; the checks and the in-between step
    // need it finished.
    r_job_wait();
    // An override's picture has no kept composition to check against.
    if (g_render_same.mode == 2 && !done) {
        if (g_render_same.spe_skipped) verify_list();
        if (g_render_same.bge_static) verify_compose();
    }
    // Must precede r_interp_shots, whose pictures rely on the list matching and background copy
    // made here.
    r_inbetween_prepare();
    r_interp_shots();
}

int render_frame_immediate(void) {
    return frame_immediate(0);
}

int render_frame_immediate_rgb565(void) {
    return frame_immediate(1);
}

void render_spe_clear(void) {
    r_job_wait();
    r_alloc_buffers();
    // Dropped rather than finished, since both framebuffers are wiped below.
    r_rest_drop();
    g_render_fbs.def[0] = g_render_fbs.def[1] = 0;
    g_render_fbs.title[0] = g_render_fbs.title[1] = 0;
    g_render_change.back_stale = 0;
    g_render_view.held_flat = 0;
    g_render_view.act_held = 0;
    for (u16 *f : g_render_buf.fb) {
        std::memset(f, 0, R_FB_DOTS * sizeof(u16));
        r_spe_fb_reset(f);
    }
    r_ld_invalidate();
    r_lc_invalidate();
}

void render_set_rgb565(u16 *buf) {
    g_render_buf.out565 = buf;
    // The new buffer holds no picture yet, so render_get_frame_rgb565 returns null until a
    // composition fills it. The changed pointer also makes bge_inputs_same refuse the old picture.
    g_render_frame.out_is_565 = 0;
}

const u16 *render_get_frame_rgb565(int *w, int *h) {
    // For a 32-bit picture w and h are left untouched.
    if (!g_render_frame.out_is_565) return nullptr;
    if (w) *w = g_render_frame.out_w;
    if (h) *h = g_render_frame.out_h;
    return g_render_buf.out565;
}

void render_set_timing(int on) {
    s_time[0] = s_time[1] = 0;
    s_timing = on != 0;
}

const u32 *render_last_timing(void) {
    // Points at the live values, which the next timed frame overwrites.
    return s_time;
}

void render_reset_for_test(void) {
    r_job_wait();
    // Makes the next render_frame read the environment again.
    g_render_same.mode = -1;
    g_render_same.st = render_stats{};
    s_verify_logs = 0;
    r_change_reset_for_test();
    r_views_reset_for_test();
    // The buffers outlive a test reset, so r_alloc_buffers will not register them again and it is
    // done here.
    if (s_bufs) {
        r_spe_fb_track(g_render_buf.fb[0]);
        r_spe_fb_track(g_render_buf.fb[1]);
        r_spe_fb_track(g_render_buf.ifb);
    }
    r_own_reset_for_test();
    // A memory reset starts the write generations again: the copy of the displayed frame's
    // background memory, kept up to date by them, is made whole at the next frame.
    r_inbetween_reset_for_test();
}

void render_facts(render_frame_facts *out) {
    out->spe_skipped = g_render_same.spe_skipped;
    out->bge_static = g_render_same.bge_static;
    out->composed_nothing = s_composed_nothing;
    out->disp = g_render_fbs.disp;
    out->pillar = g_render_frame.bge_pillar;
    out->width = g_render_frame.out_w;
    out->height = g_render_frame.out_h;
    out->rest_pending = g_render_change.rest_on;
    out->deferred = g_render_fbs.def[g_render_fbs.disp];
}
