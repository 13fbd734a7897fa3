// Widescreen margins and the views that ask for wide pictures, the per-frame choice between wide
// pictures and side pillars, and the composition of the screens with a sprite framebuffer.
#include "video/render_local.h"

#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"

#include <cstring>

// Decides how wide the picture is and composes the screens with a sprite framebuffer, either
// across the whole width or centred between coloured side pillars. The view calls set flags in
// g_render_view, and r_views_frame turns them into the frame's sizes and pillar choice in
// g_render_frame. r_compose_rows_into makes the same choice again through r_picture_is_wide.
// r_views_after_compose then scans the output and leaves held_flat for the next r_views_frame,
// which may end a held view because of it, so the two must run in that order.
render_view_state g_render_view;

namespace {

// The margin cache: height and aspect it was computed for (height -1: invalid).
struct wide_cache {
    int h;
    int aspect;
    int margin;
};
wide_cache s_we = {-1, 0, 0};

// The option "aspect-cycle" (a test aid): with N > 0 the aspect setting moves on to
// (frame / N) mod 3 (4:3, 16:9, 16:10) at the first margin or width query of a frame that
// needs it. -2 until the option is read.
int s_cycle_n = -2;

void aspect_cycle_step(void) {
    if (s_cycle_n == -2) s_cycle_n = platform_arg_int("aspect-cycle", -1);
    if (s_cycle_n <= 0) return;
    // With N = 60, frame 130 gives 130 / 60 = 2, so aspect 2 is wanted. The settings are applied
    // again only when this differs from the live value.
    const int want = int((platform_frame_count() / u32(s_cycle_n)) % 3u);
    const settings_rec *live = platform_settings();
    if (live->aspect == want) return;
    settings_rec rec = *live;
    rec.aspect = want;
    platform_apply_settings(&rec);
}

int display_width(int h) {
    aspect_cycle_step();
    return platform_display_width(h);
}

int live_height(void) {
    return g_rlive.height >= 1 && g_rlive.height <= 512 ? g_rlive.height : 224;
}

// Console width and display width (capped at 704) of the current state.
void widths(int rows, int *cw, int *D) {
    const int lw = g_rlive.width;
    // Only a 320-dot or out-of-range width is compared with the display. Other widths report the
    // same value twice, so they get neither margins nor pillars.
    if (lw == 320 || lw < 1 || lw > BGE_LINE_DOTS) {
        const int d = display_width(rows);
        *D = d < BGE_LINE_DOTS ? d : BGE_LINE_DOTS;
        *cw = 320;
    } else {
        *D = lw;
        *cw = lw;
    }
}

// The colour found in at least three quarters of the rows of column x, else pure black.
u32 edge_colour(const u32 *px, int stride, int rows, int x) {
    // A majority vote in two passes, without a histogram: matching rows add a vote, others cancel
    // one, and a colour held by more than half the rows must survive as the candidate.
    if (rows <= 0) return 0xFF000000u;
    u32 cand = 0;
    int votes = 0;
    for (int y = 0; y < rows; y++) {
        const u32 v = px[size_t(y) * size_t(stride) + size_t(x)];
        if (votes == 0) {
            cand = v;
            votes = 1;
        } else {
            votes += v == cand ? 1 : -1;
        }
    }
    int count = 0;
    // The vote yields a candidate even when no colour has a majority, so its rows are counted.
    // With 224 rows it needs at least 168.
    for (int y = 0; y < rows; y++) count += px[size_t(y) * size_t(stride) + size_t(x)] == cand;
    return 4 * count >= 3 * rows ? cand : 0xFF000000u;
}

} // namespace

int r_wide_extra_for(int h) {
    aspect_cycle_step();
    if (h <= 0) h = 224;
    const int aspect = platform_settings()->aspect;
    // The aspect is read after aspect_cycle_step, so a cycled aspect misses the cache and the
    // margin is computed anew.
    if (s_we.h == h && s_we.aspect == aspect) return s_we.margin;
    const int D = display_width(h);
    // The margin is for one side: a display width of 426 gives 213 - 160 = 53, and the cap of 704
    // gives 192.
    const int m = D <= 320 ? 0 : (D < BGE_LINE_DOTS ? D : BGE_LINE_DOTS) / 2 - 160;
    s_we.h = h;
    s_we.aspect = aspect;
    s_we.margin = m;
    return m;
}

u32 r_pillar_colour(void) {
    u32 c = 0xFF000000u;
    if (!((g_rlive.offset_enable >> 5) & 1)) return c;
    const s16 *o = ((g_rlive.offset_select >> 5) & 1) ? g_rlive.offset_b : g_rlive.offset_a;
    for (int k = 0; k < 3; k++) {
        const u32 v = u32(u16(o[k])) & 0x1FF;
        // Offsets are nine-bit two's complement and the base is black, so a negative one (bit 8
        // set) adds nothing. A value of 0x40 for k = 1 lands in green as 0x4000.
        if (!(v & 0x100) && v) c |= v << (16 - 8 * k);
    }
    return c;
}

int r_wide_extra(void) {
    // A held view does not count here: after r_hold_act_view succeeds this returns 0, although the
    // picture stays wide.
    if (!g_render_view.act_view || g_rlive.width != 320) return 0;
    return r_wide_extra_for(g_rlive.height);
}

int render_title_extra(void) {
    if (!g_render_view.title_view || g_render_view.act_view || g_rlive.width != 320) return 0;
    return r_wide_extra_for(g_rlive.height);
}

void r_set_act_view(int on) {
    // Switching the view either way drops a hold and the pause and title flags; logo_view is left
    // as it is.
    g_render_view.held_flat = g_render_view.act_held = g_render_view.pause_pillar =
        g_render_view.pause_drawn = g_render_view.pause_view = g_render_view.title_view = 0;
    g_render_view.act_view = on != 0;
    g_render_view.planes_pending = on != 0;
}

int r_hold_act_view(void) {
    const int m =
        g_render_view.act_view && g_rlive.width == 320 ? r_wide_extra_for(g_rlive.height) : 0;
    // The hold is taken only if there is a margin, the planes have been drawn since the view was
    // set, and g_render_own.fn is null. The margin is returned whether or not the hold was taken.
    if (g_render_view.act_view && m > 0 && !g_render_view.planes_pending && !g_render_own.fn) {
        g_render_view.act_held = 1;
        g_render_view.planes_pending = g_render_view.act_view = 0;
        g_render_view.held_flat = g_render_view.pause_pillar = g_render_view.pause_drawn =
            g_render_view.pause_view = g_render_view.title_view = 0;
        g_render_view.held_extra = m;
    }
    return m;
}

void render_title_view(int on) {
    g_render_view.title_view = on != 0;
}
void r_set_pause_view(int on) {
    g_render_view.pause_view = on != 0;
}
void r_set_logo_view(int on) {
    g_render_view.logo_view = on != 0;
}
void r_planes_drawn(void) {
    g_render_view.planes_pending = 0;
}
int render_act_view(void) {
    return g_render_view.act_view;
}
int render_title_black(void) {
    return g_render_view.title_black;
}
int r_display_width(int h) {
    return display_width(h);
}

void r_views_frame(int change_due) {
    // pause_drawn still holds the previous frame's pause_view here, so the pillars stay for one
    // frame after the pause view ends. Swapping these two lines would lose that frame.
    g_render_view.pause_pillar = g_render_view.pause_view || g_render_view.pause_drawn;
    g_render_view.pause_drawn = g_render_view.pause_view;
    if (g_render_view.act_held) {
        const int m = g_rlive.width == 320 ? r_wide_extra_for(g_rlive.height) : 0;
        // The hold ends once the last output was nothing but pillar colour, or when the margin has
        // grown past the one recorded at the hold.
        if (g_render_view.held_flat || m > g_render_view.held_extra) g_render_view.act_held = 0;
    }
    g_render_view.held_flat = 0;
    // Picks the framebuffer this frame will show: the other one when a change is due and the back
    // buffer is not stale, else the current one. Its title mark decides title_wide.
    const int shown =
        !change_due || g_render_change.back_stale ? g_render_fbs.disp : 1 - g_render_fbs.disp;
    g_render_view.title_wide = g_render_fbs.title[shown];
    g_render_frame.fs_h = live_height();
    int cw = 320, D = 320;
    widths(g_render_frame.fs_h, &cw, &D);
    g_render_frame.fs_W = D > cw ? D : cw;
    g_render_frame.bge_pillar =
        D > cw &&
        (!(g_render_view.act_view || g_render_view.act_held) || g_render_view.pause_pillar) &&
        !g_render_view.title_wide;
    g_render_frame.fs_cw = g_render_frame.bge_pillar ? cw : g_render_frame.fs_W;
}

int r_picture_is_wide(void) {
    int cw = 320, D = 320;
    widths(live_height(), &cw, &D);
    // The exact opposite of the bge_pillar condition in r_views_frame; change both together, or
    // the frame sizes and the composed picture disagree.
    return cw >= D ||
           ((g_render_view.act_view || g_render_view.act_held) && !g_render_view.pause_pillar) ||
           g_render_view.title_wide;
}

void r_wide_geometry(int *rows, int *w, int *cw) {
    *rows = live_height();
    int M = 320;
    widths(*rows, cw, &M);
    *w = *cw > M ? *cw : M;
}

int r_compose_into(u32 *out32, u16 *out565, const u16 *fb, int xoff, int *w, int *h) {
    return r_compose_rows_into(out32, out565, fb, xoff, g_render_own.rows0, g_render_own.rows1, w,
                               h);
}

int r_compose_rows_into(u32 *out32, u16 *out565, const u16 *fb, int xoff, int row0, int row1,
                        int *w, int *h) {
    const int rows = live_height();
    int cw = 320, M = 320;
    widths(rows, &cw, &M);
    const int wide = r_picture_is_wide();
    const int W = cw > M ? cw : M;
    *w = W;
    *h = rows;
    // A framebuffer from g_render_buf uses the alpha state stored with it; another pointer uses
    // the current sprite state.
    int alpha = r_spe_alpha_on();
    for (int i = 0; i < 2; i++)
        if (fb == g_render_buf.fb[i]) alpha = g_render_fbs.alpha[i];
    r_bge_alpha(alpha);
    // The rows are spread over the band threads; other callers compose on their own thread.
    r_bge_threads(platform_band_threads());
    // Rounds down, so an odd surplus gives the right side one column more: 107 splits into 53 and
    // 54.
    const int half = (W - cw) / 2;
    if (wide) {
        r_bge_rows(row0, row1);
        // Until r_planes_drawn is called, scroll output is clipped to the console-width middle,
        // columns 53 to 372 for widths 426 and 320.
        if (g_render_view.planes_pending && W - cw > 1)
            r_bge_scroll_clip(3, half, half + cw);
        else
            r_bge_scroll_clip(0, 0, W);
        int r = 0;
        // The 565 buffer wins if both are given, and a return of 1 tells the caller that it was
        // the one written.
        if (out565) {
            r_bge_compose_rgb565(out565, W, rows, fb, SPE_FB_PITCH, half, half - xoff);
            r = 1;
        } else if (out32) {
            r_bge_compose(out32, W, rows, fb, SPE_FB_PITCH, half, half - xoff);
        }
        // Row range and thread count persist in the background renderer, so they are put back
        // before returning.
        r_bge_rows(0, R_ROWS_ALL);
        r_bge_threads(1);
        return r;
    }
    // Pillars are drawn in 32-bit pixels only. Without out32 the call sets just the size and
    // returns 0.
    if (!out32) {
        r_bge_threads(1);
        return 0;
    }
    u32 left = r_pillar_colour(), right = left;
    r_bge_scroll_clip(0, 0, cw);
    // The narrow picture is packed at a stride of cw at the start of out32 and spread to W
    // afterwards. This path does not use row0 and row1.
    r_bge_compose(out32, cw, rows, fb, SPE_FB_PITCH, 0, -xoff);
    r_bge_threads(1);
    if (g_render_view.logo_view) {
        // Must sample before the rows are spread, while the stride is still cw.
        left = edge_colour(out32, cw, rows, 0);
        right = edge_colour(out32, cw, rows, cw - 1);
    }
    if (W > cw) {
        // Works from the bottom row up because the rows widen in place: with W 426 and cw 320, row
        // 0 would fill pixels 0 to 425 and overwrite row 1, which starts at 320. A row can also
        // overlap its own source, hence memmove.
        for (int y = rows - 1; y >= 0; y--) {
            u32 *row = out32 + size_t(y) * size_t(W);
            std::memmove(row + half, out32 + size_t(y) * size_t(cw), size_t(cw) * sizeof(u32));
            if (W - cw > 1)
                for (int x = 0; x < half; x++) row[x] = left;
            for (int x = half + cw; x < W; x++) row[x] = right;
        }
    }
    return 0;
}

void r_views_after_compose(void) {
    // Negative sizes count as 0, and an output without pixels passes both tests below as flat and
    // black.
    const size_t n = size_t(g_render_frame.out_w > 0 ? g_render_frame.out_w : 0) *
                     size_t(g_render_frame.out_h > 0 ? g_render_frame.out_h : 0);
    const u32 p = r_pillar_colour();
    if (g_render_view.act_held) {
        int flat = 1;
        if (g_render_frame.out_is_565 && g_render_buf.out565) {
            // Reduces the pillar colour to 565 by truncation: 0xFF400000 becomes 0x4000.
            const u16 q =
                static_cast<u16>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
            for (size_t i = 0; i < n && flat; i++) flat = g_render_buf.out565[i] == q;
        } else {
            for (size_t i = 0; i < n && flat; i++)
                flat = ((g_render_buf.out[i] ^ p) & 0xFFFFFF) == 0;
        }
        g_render_view.held_flat = flat;
    } else {
        g_render_view.held_flat = 0;
    }
    // Without a wide title, title_black keeps its last value until r_views_reset clears it.
    if (g_render_view.title_wide) {
        int black = 1;
        if (g_render_frame.out_is_565 && g_render_buf.out565) {
            for (size_t i = 0; i < n && black; i++) black = g_render_buf.out565[i] == 0;
        } else {
            for (size_t i = 0; i < n && black; i++) black = (g_render_buf.out[i] & 0xFFFFFF) == 0;
        }
        g_render_view.title_black = black;
    }
}

void r_views_reset(void) {
    // held_extra needs no reset, as it is read only while act_held is set.
    g_render_view.act_view = g_render_view.planes_pending = g_render_view.act_held =
        g_render_view.held_flat = 0;
    g_render_view.title_view = g_render_view.title_wide = g_render_view.title_black = 0;
    g_render_view.pause_view = g_render_view.pause_drawn = g_render_view.pause_pillar =
        g_render_view.logo_view = 0;
}

void r_views_reset_for_test(void) {
    // Forces the margin to be computed again and the aspect-cycle option to be read again.
    s_we.h = -1;
    s_cycle_n = -2;
}
