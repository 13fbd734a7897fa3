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

u16 *s_fb[2];
u32 *s_out;
u32 *s_iout;
u16 *s_ifb;
u8 *s_snap[3];
s16 *s_move_x, *s_move_y, *s_off_x, *s_off_y;
u16 *s_out565;

int s_fb_xoff[2];
int s_fb_title[2];
int s_fb_alpha[2];
int s_fb_def[2];
int s_disp;

int s_out_w = 320, s_out_h = 224;
int s_out_is_565;
const u32 *s_ovr_px;

int s_fs_h = 224, s_fs_W = 320, s_fs_cw = 320, s_bge_pillar;

int s_static_mode = -1;
u32 s_frame_seq;
int s_spe_skipped;
int s_bge_static;
u8 s_rowsame[512];
render_stats s_st;

namespace {

int s_bufs;      // the buffers exist
int s_init_done; // the platform knows the renderer
int s_skip_req;
int s_composed_nothing;

int s_timing;
u32 s_time[2];

int s_verify_logs; // messages of the verification mode so far (40 at most)
u16 *s_verify565;  // its RGB565 scratch picture
int s_verify565_failed;

// The last composition: what the picture in s_out was made from.
struct last_compose {
    int valid;
    u32 seq;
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
    s_static_mode = env_int("V3D_STATIC", 1) != 0;
    if (env_int("V3D_STATIC_VERIFY", 0) != 0) s_static_mode = 2;
    s_st.period = env_int("V3D_STATIC_STATS", 0);
}

void lc_fill(int fb) {
    last_compose &c = s_lc;
    c.valid = s_static_mode > 0 && !s_fb_def[fb];
    c.seq = s_frame_seq;
    c.wraps = g_memw_wraps;
    std::memcpy(&c.live, &g_rlive, sizeof g_rlive);
    c.out565 = s_out565;
    c.act_view = s_act_view;
    c.act_held = s_act_held;
    c.logo_view = s_logo_view;
    c.planes_pending = s_planes_pending;
    c.pause_pillar = s_pause_pillar;
    c.title_wide = s_title_wide;
    c.xoff = s_fb_xoff[fb];
    c.w = s_out_w;
    c.h = s_out_h;
    c.alpha = s_fb_alpha[fb];
}

// Step 10: the BGE inputs are unchanged since the last composition.
int bge_inputs_same(void) {
    const last_compose &c = s_lc;
    if (s_static_mode <= 0 || !c.valid || c.wraps != g_memw_wraps) return 0;
    if (s_fb_def[0] || s_fb_def[1]) return 0;
    memw_settle(2);
    memw_settle(3);
    if (g_memw_chg_region[2] >= c.seq) return 0;
    if (memw_chg_max(MEM_CRAM, MEM_CRAM_SIZE) >= c.seq) return 0;
    if (c.out565 != s_out565 || c.act_view != s_act_view || c.act_held != s_act_held ||
        c.logo_view != s_logo_view || c.planes_pending != s_planes_pending ||
        c.pause_pillar != s_pause_pillar || c.title_wide != s_title_wide)
        return 0;
    if (std::memcmp(&c.live, &g_rlive, sizeof g_rlive) != 0) return 0;
    if (s_rows0 != 0 || s_rows1 != R_ROWS_ALL) return 0;
    if (c.alpha != s_fb_alpha[0] || c.alpha != s_fb_alpha[1]) return 0;
    return s_fs_W == c.w && s_fs_h == c.h;
}

void stats_frame(void) {
    if (s_st.period <= 0) return;
    s_st.frames++;
    s_st.no_list += s_spe_skipped;
    s_st.bge_same += s_bge_static;
    if (s_st.frames % s_st.period != 0) return;
    v3d_log("static: frame %u: of %ld frames %ld drew no list, %ld had the BGE's inputs unchanged "
            "(%ld composed nothing), %ld of %ld rows compared were the same",
            platform_frame_count(), s_st.frames, s_st.no_list, s_st.bge_same, s_st.nothing,
            s_st.rows_same, s_st.rows_compared);
    long period = s_st.period;
    s_st = render_stats{};
    s_st.period = period;
}

int verify_budget(void) {
    if (s_verify_logs >= 40) return 0;
    s_verify_logs++;
    return 1;
}

// Verification of a list left undrawn: redraw it into s_ifb and compare.
void verify_list(void) {
    const int d = s_disp;
    const int xoff = s_fb_xoff[d];
    r_spe_fb_reset(s_ifb);
    r_spe_erase(s_ifb, 2 * xoff);
    spe_walk w;
    r_spe_walk_start(&w);
    r_spe_walk_redraw(&w, s_ifb, nullptr, xoff);
    const int rows = s_fs_h < 512 ? s_fs_h : 512;
    int width = g_rspe.fb8 ? 1024 : 512;
    if (s_fs_cw < width) width = s_fs_cw;
    const int bytes = 2 * width; // an 8-bit dot too takes a whole word, in its low byte
    int count = 0, first = -1, lo = 0x7FFFFFFF, hi = -1;
    for (int y = 0; y < rows; y++) {
        const u8 *a = reinterpret_cast<const u8 *>(s_ifb + size_t(y) * SPE_FB_PITCH);
        const u8 *b = reinterpret_cast<const u8 *>(s_fb[d] + size_t(y) * SPE_FB_PITCH);
        if (std::memcmp(a, b, size_t(bytes)) == 0) continue;
        count++;
        if (first < 0) first = y;
        const u16 *pa = s_ifb + size_t(y) * SPE_FB_PITCH;
        const u16 *pb = s_fb[d] + size_t(y) * SPE_FB_PITCH;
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
                s_ifb[size_t(first) * SPE_FB_PITCH + px],
                s_fb[d][size_t(first) * SPE_FB_PITCH + px], px, first);
    }
    r_spe_fb_reset(s_ifb);
}

// Verification of a composition left out: compose again and compare with the kept picture.
void verify_compose(void) {
    const int d = s_disp;
    u16 *again565 = nullptr;
    if (s_out565) {
        if (!s_verify565 && !s_verify565_failed) {
            s_verify565 = static_cast<u16 *>(zalloc(R_OUT_DOTS * sizeof(u16)));
            s_verify565_failed = s_verify565 == nullptr;
        }
        if (!s_verify565) return;
        again565 = s_verify565;
    }
    int w = 0, h = 0, diff = 0;
    const int is565 = compose_into(s_iout, again565, s_fb[d], s_fb_xoff[d], &w, &h);
    if (is565 != s_out_is_565 || w != s_out_w || h != s_out_h) {
        diff = -1;
    } else {
        for (int y = 0; y < h; y++) {
            const size_t o = size_t(y) * size_t(w);
            diff += is565 ? std::memcmp(again565 + o, s_out565 + o, size_t(w) * 2) != 0
                          : std::memcmp(s_iout + o, s_out + o, size_t(w) * 4) != 0;
        }
    }
    if (diff && verify_budget())
        v3d_log("static-verify: frame %u: the composition left out differs in %d lines (%s)",
                platform_frame_count(), diff, s_spe_skipped ? "whole" : "by line");
}

// A change requested during this blank is made at the next frame.
void arm_requested(void) {
    if (!s_change_next) return;
    s_change_armed = 1;
    s_change_armed_erase = s_change_next_erase;
    s_change_next = 0;
}

int frame_immediate(int rgb565) {
    alloc_buffers();
    job_wait();
    rest_finish();
    r_spe_alpha(platform_settings()->true_alpha != 0);
    s_ovr_px = nullptr;
    ld_invalidate();
    lc_invalidate();
    const int d = s_disp;
    s_fb_def[d] = 0;
    s_fb_alpha[d] = r_spe_alpha_on();
    r_spe_erase(s_fb[d], 0);
    r_spe_draw(s_fb[d]);
    s_fb_xoff[d] = 0;
    s_fb_title[d] = 0;
    s_title_wide = 0;
    read_game_registers();
    s_out_is_565 = compose_into(s_out, rgb565 ? s_out565 : nullptr, s_fb[d], 0, &s_out_w, &s_out_h);
    return s_out_is_565;
}

} // namespace

void alloc_buffers(void) {
    if (s_bufs) return;
    for (u16 *&f : s_fb) f = static_cast<u16 *>(zalloc(R_FB_DOTS * sizeof(u16)));
    s_out = static_cast<u32 *>(zalloc(R_OUT_DOTS * sizeof(u32)));
    s_iout = static_cast<u32 *>(zalloc(R_OUT_DOTS * sizeof(u32)));
    s_ifb = static_cast<u16 *>(zalloc(R_FB_DOTS * sizeof(u16)));
    for (u8 *&s : s_snap) s = static_cast<u8 *>(zalloc(SPE_VRAM_SIZE));
    s_move_x = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    s_move_y = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    s_off_x = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    s_off_y = static_cast<s16 *>(zalloc(R_CMD_SLOTS * sizeof(s16)));
    if (!s_fb[0] || !s_fb[1] || !s_out || !s_iout || !s_ifb || !s_snap[0] || !s_snap[1] ||
        !s_snap[2] || !s_move_x || !s_move_y || !s_off_x || !s_off_y)
        v3d_fatal("render: out of memory");
    r_spe_fb_track(s_fb[0]);
    r_spe_fb_track(s_fb[1]);
    r_spe_fb_track(s_ifb);
    s_bufs = 1;
}

void read_game_registers(void) {
    const u32 R = MEM_BGE_REGS;
    const u16 sp = mem_r16(R + 0xEA);
    for (int i = 0; i < 5; i++) g_rlive.special_prio[i] = static_cast<u8>((sp >> (2 * i)) & 3);
    g_rlive.offset_enable = static_cast<u8>(mem_r16(R + 0x110) & 0x7F);
    g_rlive.offset_select = static_cast<u8>(mem_r16(R + 0x112) & 0x7F);
    for (int c = 0; c < 3; c++)
        g_rlive.offset_a[c] = static_cast<s16>(mem_r16(R + 0x114 + 2 * u32(c)) & 0x1FF);
}

void lc_invalidate(void) {
    s_lc.valid = 0;
}

const spe_walk_state *walk_state_checked(void) {
    int n = 0;
    const spe_walk_state *st = r_spe_state(&n);
    if (n != int(sizeof(spe_walk_state))) v3d_fatal("render: the SPE walk state does not fit");
    return st;
}

void render_init(void) {
    if (!g_ram && !mem_init()) v3d_fatal("render: no address space image");
    render_reset();
    if (!s_init_done) {
        s_init_done = 1;
        platform_set_renderer(render_frame, render_frame_at);
        platform_set_rgb565_hooks(render_set_rgb565, render_get_frame_rgb565);
    }
}

void render_reset(void) {
    job_wait();
    alloc_buffers();
    std::memset(&g_rspe, 0, sizeof g_rspe);
    spe_display_reset(0);
    g_rspe.interval = 1;
    r_klib_reset();
    std::memcpy(static_cast<bge_live *>(&g_rlive), static_cast<const bge_live *>(&g_rklib),
                sizeof(bge_live));
    r_spe_reset();
    for (u16 *f : s_fb) {
        std::memset(f, 0, R_FB_DOTS * sizeof(u16));
        r_spe_fb_reset(f);
    }
    s_disp = 0;
    change_reset();
    views_reset();
    inbetween_forget();
    for (int i = 0; i < 2; i++) {
        s_fb_xoff[i] = 0;
        s_fb_title[i] = 0;
        s_fb_alpha[i] = 0;
        s_fb_def[i] = 0;
    }
    s_skip_req = 0;
    s_spe_skipped = 0;
    s_bge_static = 0;
    own_reset();
    s_out_w = 320;
    s_out_h = 224;
    s_out_is_565 = 0;
    s_ovr_px = nullptr;
    std::memset(s_out, 0, R_OUT_DOTS * sizeof(u32));
    lc_invalidate();
    ld_invalidate();
}

void render_skip_frame(int flag) {
    s_skip_req = flag != 0;
}

void render_frame(void) {
    u64 t0 = s_timing ? platform_ticks_us() : 0;
    alloc_buffers();
    if (s_static_mode < 0) read_static_env();
    job_wait();
    r_spe_alpha(platform_settings()->true_alpha != 0);
    memw_bump();
    s_spe_skipped = 0;
    s_composed_nothing = 0;
    s_frame_seq = g_memw_seq;
    read_game_registers();
    const int change_due = g_rspe.change_mode == 0 || s_change_armed;
    views_frame(change_due);

    if (s_skip_req) {
        s_skip_req = 0;
        job_wait();
        if (rest_drop()) s_back_stale = 1;
        if (change_due) {
            s_change_armed = 0;
            s_back_stale = 1;
        }
        arm_requested();
        ld_invalidate();
        lc_invalidate();
        s_bge_static = 0;
        s_spe_skipped = 0;
        s_ovr_px = nullptr;
        s_overridden = 0;
        s_snap_back = s_snap_disp = s_snap_dprev = -1;
        inbetween_forget();
        if (s_timing) s_time[0] = s_time[1] = 0;
        return;
    }

    s_bge_static = bge_inputs_same();

    if (g_rspe.change_mode == 0) {
        spe_frame_change(1);
        s_change_armed = 0;
    } else if (s_change_armed) {
        s_change_armed = 0;
        spe_frame_change(s_change_armed_erase);
    } else {
        job_wait();
        rest_finish();
    }
    arm_requested();
    u64 t1 = s_timing ? platform_ticks_us() : 0;

    int done = 0;
    s_ovr_px = nullptr;
    if (s_override) {
        s_ovr_hook = &s_ovr_px;
        int r = s_override(s_out, &s_out_w, &s_out_h, 1.0f);
        s_ovr_hook = nullptr;
        if (r) {
            s_overridden = 1;
            s_title_black = 0;
            s_out_is_565 = 0;
            lc_invalidate();
            done = 1;
        }
    }
    if (!done) {
        s_overridden = 0;
        s_title_black = 0;
        s_ovr_px = nullptr;
        stats_frame();
        const int d = s_disp;
        if (s_bge_static && s_spe_skipped && s_fb_xoff[d] == s_lc.xoff) {
            s_composed_nothing = 1;
            if (s_st.period > 0) s_st.nothing++;
        } else {
            if (s_bge_static && !s_spe_skipped && !s_bge_pillar && s_fb_xoff[d] == s_lc.xoff)
                r_bge_rows_same(s_rowsame);
            if (s_fb_def[d]) spe_ensure(d);
            read_game_registers();
            s_out_is_565 = compose_into(s_out, s_out565, s_fb[d], s_fb_xoff[d], &s_out_w, &s_out_h);
            r_bge_rows_same(nullptr);
            lc_fill(d);
        }
        views_after_compose();
    }
    if (s_timing) {
        s_time[0] = static_cast<u32>(t1 - t0);
        s_time[1] = static_cast<u32>(platform_ticks_us() - t1);
    }
    job_wait();
    if (s_static_mode == 2 && !done) {
        if (s_spe_skipped) verify_list();
        if (s_bge_static) verify_compose();
    }
    inbetween_prepare();
    interp_shots();
}

int render_frame_immediate(void) {
    return frame_immediate(0);
}

int render_frame_immediate_rgb565(void) {
    return frame_immediate(1);
}

void render_spe_clear(void) {
    job_wait();
    alloc_buffers();
    rest_drop();
    s_fb_def[0] = s_fb_def[1] = 0;
    s_fb_title[0] = s_fb_title[1] = 0;
    s_back_stale = 0;
    s_held_flat = 0;
    s_act_held = 0;
    for (u16 *f : s_fb) {
        std::memset(f, 0, R_FB_DOTS * sizeof(u16));
        r_spe_fb_reset(f);
    }
    ld_invalidate();
    lc_invalidate();
}

void render_set_rgb565(u16 *buf) {
    s_out565 = buf;
    s_out_is_565 = 0;
}

const u16 *render_get_frame_rgb565(int *w, int *h) {
    if (!s_out_is_565) return nullptr;
    if (w) *w = s_out_w;
    if (h) *h = s_out_h;
    return s_out565;
}

void render_set_timing(int on) {
    s_time[0] = s_time[1] = 0;
    s_timing = on != 0;
}

const u32 *render_last_timing(void) {
    return s_time;
}

void render_reset_for_test(void) {
    job_wait();
    s_static_mode = -1;
    s_st = render_stats{};
    s_verify_logs = 0;
    change_reset_for_test();
    views_reset_for_test();
    if (s_bufs) {
        r_spe_fb_track(s_fb[0]);
        r_spe_fb_track(s_fb[1]);
        r_spe_fb_track(s_ifb);
    }
    own_reset_for_test();
}

void render_facts(render_frame_facts *out) {
    out->spe_skipped = s_spe_skipped;
    out->bge_static = s_bge_static;
    out->composed_nothing = s_composed_nothing;
    out->disp = s_disp;
    out->pillar = s_bge_pillar;
    out->width = s_out_w;
    out->height = s_out_h;
    out->rest_pending = s_rest_on;
    out->deferred = s_fb_def[s_disp];
}
