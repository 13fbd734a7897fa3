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

render_override_fn s_override;
int (*s_override_keep)(void);
int s_overridden;
const u32 **s_ovr_hook;
int s_rows0 = 0, s_rows1 = R_ROWS_ALL;

namespace {

u16 *s_fb_own;
int s_own_drawn;
spe_walk_state s_own_walk; // the walk state the own list left

} // namespace

void own_reset(void) {
    s_own_drawn = 0;
    if (s_fb_own) r_spe_fb_reset(s_fb_own);
}

void own_reset_for_test(void) {
    if (s_fb_own) r_spe_fb_track(s_fb_own);
}

int render_own_draw(const u8 *alt, u32 len) {
    job_wait();
    alloc_buffers();
    if (!s_fb_own) {
        s_fb_own = static_cast<u16 *>(std::calloc(R_FB_DOTS, sizeof(u16)));
        if (!s_fb_own) v3d_fatal("render: out of memory");
        r_spe_fb_track(s_fb_own);
    }
    const spe_walk_state saved = *walk_state_checked();
    r_spe_alpha(platform_settings()->true_alpha != 0);
    r_spe_erase(s_fb_own, 0);
    int r = 1;
    if (alt)
        r = r_spe_draw_alt(s_fb_own, alt, len);
    else
        r_spe_draw(s_fb_own);
    s_own_walk = *walk_state_checked();
    r_spe_set_state(&saved, int(sizeof saved));
    s_own_drawn = r;
    return r;
}

int render_own_compose(u32 *out32, u16 *out565, int *w, int *h) {
    read_game_registers();
    if (!out565) {
        compose_into(out32, nullptr, s_fb_own, 0, w, h);
        return 1;
    }
    if (!picture_is_wide()) return 0;
    compose_into(nullptr, out565, s_fb_own, 0, w, h);
    return 2;
}

void render_own_drop(void) {
    s_own_drawn = 0;
}

void render_own_commit(void) {
    if (!s_own_drawn) return;
    job_wait();
    u16 *shown = s_fb[s_disp];
    s_fb[s_disp] = s_fb_own;
    s_fb_own = shown;
    const int d = s_disp;
    s_fb_def[d] = 0;
    s_fb_xoff[d] = 0;
    s_fb_title[d] = 0;
    s_fb_alpha[d] = r_spe_alpha_on();
    s_title_wide = 0;
    s_ovr_px = nullptr;
    ld_invalidate();
    lc_invalidate();
    r_spe_set_state(&s_own_walk, int(sizeof s_own_walk));
    s_own_drawn = 0;
}

void render_set_override(render_override_fn fn) {
    s_override = fn;
}

void render_set_override_keep(int (*fn)(void)) {
    s_override_keep = fn;
}

void render_override_picture(const u32 *buf) {
    if (s_ovr_hook) *s_ovr_hook = buf;
}

const u32 *render_override_shown(void) {
    return s_ovr_px;
}

int render_korvix_picture_rows(u32 *out, int *w, int *h, int first, int end) {
    const int d = s_disp;
    if (s_fb_def[d]) spe_ensure(d);
    read_game_registers();
    s_rows0 = first;
    s_rows1 = end;
    const int r = compose_into(out, nullptr, s_fb[d], s_fb_xoff[d], w, h);
    s_rows0 = 0;
    s_rows1 = R_ROWS_ALL;
    return r;
}

int render_korvix_picture(u32 *out, int *w, int *h) {
    return render_korvix_picture_rows(out, w, h, 0, R_ROWS_ALL);
}

const u32 *render_get_frame(int *w, int *h) {
    if (s_out_is_565 && s_out) {
        const int d = s_disp;
        if (s_fb_def[d]) spe_ensure(d);
        compose_into(s_out, nullptr, s_fb[d], s_fb_xoff[d], &s_out_w, &s_out_h);
        s_out_is_565 = 0;
    }
    if (w) *w = s_out_w;
    if (h) *h = s_out_h;
    return s_ovr_px ? s_ovr_px : s_out;
}

u16 *render_spe_display_fb(int *w, int *h) {
    alloc_buffers();
    if (s_fb_def[s_disp]) spe_ensure(s_disp);
    if (w) *w = SPE_FB_PITCH;
    if (h) *h = SPE_FB_ROWS;
    return s_fb[s_disp];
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
    const std::u8string name(reinterpret_cast<const char8_t *>(path));
    if (std::filesystem::is_regular_file(std::filesystem::path(name), ec)) file_remove(path);
    return 0;
}
