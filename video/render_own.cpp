// Drawing into a private sprite framebuffer and committing it, picture overrides, the console
// picture for the older-console look, access to the last picture and the BMP writer.
#include "video/render_local.h"

#include "host/file.h"
#include "host/log.h"
#include "host/settings.h"
#include "host/shots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Sprite lists are drawn into a private framebuffer, so a picture can be composed from them while
// the displayed framebuffer stays as it was. render_own_draw must come first, since it allocates
// the buffer that render_own_compose reads. render_own_commit then makes the result the displayed
// one, or render_own_drop gives it up. The other functions set and report override pictures,
// recompose the displayed framebuffer on request and write pixels to a BMP file.
render_own_state g_render_own;

namespace {

// Allocated by the first draw and exchanged with the displayed buffer at each commit, so no fixed
// block belongs to it.
u16 *s_fb_own;
// The result of the last draw; while it is 0, a commit does nothing.
int s_own_drawn;
spe_walk_state s_own_walk; // the walk state the own list left

} // namespace

void r_own_reset(void) {
    s_own_drawn = 0;
    if (s_fb_own) r_spe_fb_reset(s_fb_own);
}

void r_own_reset_for_test(void) {
    if (s_fb_own) r_spe_fb_track(s_fb_own);
}

int render_own_draw(const u8 *alt, u32 len) {
    r_job_wait();
    r_alloc_buffers();
    if (!s_fb_own) {
        s_fb_own = static_cast<u16 *>(std::calloc(R_FB_DOTS, sizeof(u16)));
        if (!s_fb_own) v3d_fatal("render: out of memory");
        r_spe_fb_track(s_fb_own);
    }
    // Drawing moves the shared walk state on, so it is saved here and put back below; the state
    // the private list left waits in s_own_walk for a commit.
    const spe_walk_state saved = *r_walk_state_checked();
    r_spe_alpha(platform_settings()->true_alpha != 0);
    r_spe_erase(s_fb_own, 0);
    int r = 1;
    if (alt)
        r = r_spe_draw_alt(s_fb_own, alt, len);
    else
        r_spe_draw(s_fb_own);
    s_own_walk = *r_walk_state_checked();
    r_spe_set_state(&saved, int(sizeof saved));
    s_own_drawn = r;
    return r;
}

// Returns 1 for a picture in out32 and 2 for one in out565. With out565 given and a picture that
// is not wide it returns 0 and composes nothing.
int render_own_compose(u32 *out32, u16 *out565, int *w, int *h) {
    r_read_game_registers();
    if (!out565) {
        r_compose_into(out32, nullptr, s_fb_own, 0, w, h);
        return 1;
    }
    if (!r_picture_is_wide()) return 0;
    r_compose_into(nullptr, out565, s_fb_own, 0, w, h);
    return 2;
}

void render_own_drop(void) {
    s_own_drawn = 0;
}

void render_own_commit(void) {
    if (!s_own_drawn) return;
    r_job_wait();
    // The two buffers trade places by pointer, without copying dots; the one shown until now
    // becomes the private buffer for the next draw.
    u16 *shown = g_render_buf.fb[g_render_fbs.disp];
    g_render_buf.fb[g_render_fbs.disp] = s_fb_own;
    s_fb_own = shown;
    const int d = g_render_fbs.disp;
    // The records still describe the buffer traded away. A def left set would make a later read
    // call r_spe_ensure on a framebuffer that is already drawn.
    g_render_fbs.def[d] = 0;
    g_render_fbs.xoff[d] = 0;
    g_render_fbs.title[d] = 0;
    g_render_fbs.alpha[d] = r_spe_alpha_on();
    g_render_view.title_wide = 0;
    g_render_frame.ovr_px = nullptr;
    r_ld_invalidate();
    r_lc_invalidate();
    r_spe_set_state(&s_own_walk, int(sizeof s_own_walk));
    s_own_drawn = 0;
}

void render_set_override(render_override_fn fn) {
    g_render_own.fn = fn;
}

void render_set_override_keep(int (*fn)(void)) {
    g_render_own.keep = fn;
}

void render_override_picture(const u32 *buf) {
    if (g_render_own.hook) *g_render_own.hook = buf;
}

const u32 *render_override_shown(void) {
    return g_render_frame.ovr_px;
}

int render_korvix_picture_rows(u32 *out, int *w, int *h, int first, int end) {
    const int d = g_render_fbs.disp;
    if (g_render_fbs.def[d]) r_spe_ensure(d);
    r_read_game_registers();
    // The row range is shared state, so it goes back to the whole picture after this one
    // composition.
    g_render_own.rows0 = first;
    g_render_own.rows1 = end;
    const int r = r_compose_into(out, nullptr, g_render_buf.fb[d], g_render_fbs.xoff[d], w, h);
    g_render_own.rows0 = 0;
    g_render_own.rows1 = R_ROWS_ALL;
    return r;
}

int render_korvix_picture(u32 *out, int *w, int *h) {
    return render_korvix_picture_rows(out, w, h, 0, R_ROWS_ALL);
}

const u32 *render_get_frame(int *w, int *h) {
    // A picture last output as RGB565 is composed again in 32 bits on the first request; clearing
    // the flag spares later calls the work.
    if (g_render_frame.out_is_565 && g_render_buf.out) {
        const int d = g_render_fbs.disp;
        if (g_render_fbs.def[d]) r_spe_ensure(d);
        r_compose_into(g_render_buf.out, nullptr, g_render_buf.fb[d], g_render_fbs.xoff[d],
                       &g_render_frame.out_w, &g_render_frame.out_h);
        g_render_frame.out_is_565 = 0;
    }
    if (w) *w = g_render_frame.out_w;
    if (h) *h = g_render_frame.out_h;
    return g_render_frame.ovr_px ? g_render_frame.ovr_px : g_render_buf.out;
}

u16 *render_spe_display_fb(int *w, int *h) {
    r_alloc_buffers();
    if (g_render_fbs.def[g_render_fbs.disp]) r_spe_ensure(g_render_fbs.disp);
    if (w) *w = SPE_FB_PITCH;
    if (h) *h = SPE_FB_ROWS;
    return g_render_buf.fb[g_render_fbs.disp];
}

int render_write_bmp(const char *path, const u32 *pixels, int w, int h) {
    if (!path || !pixels || w <= 0 || h <= 0) return 0;
    // A file that cannot be opened is left alone (opening to append neither truncates it nor
    // makes anything when the folder is missing).
    FILE *probe = file_open(path, "ab");
    if (!probe) return 0;
    std::fclose(probe);
    if (write_bmp(path, pixels, w, h)) return 1;
    // Unlike the console, a write that fails part-way is reported and leaves no partial file
    // (only a regular file is removed: a device such as /dev/full stays).
    std::error_code ec;
    // The char8_t string makes the path be read as UTF-8 whatever the platform's narrow encoding.
    const std::u8string name(reinterpret_cast<const char8_t *>(path));
    if (std::filesystem::is_regular_file(std::filesystem::path(name), ec)) file_remove(path);
    return 0;
}
