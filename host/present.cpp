// Presentation: the window and its OpenGL context, picture sources and formats, the upload of
// each picture and its drawing through the screen filter, the swap and its vertical sync.
#include "host/present.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame.h"
#include "host/gl.h"
#include "host/input.h"
#include "host/log.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "host/shots.h"
#include "host/touch.h"

// Sanitizer builds keep the GL driver loaded (see pin_gl_driver).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define PRESENT_PIN_GL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
#define PRESENT_PIN_GL 1
#endif
#if defined(PRESENT_PIN_GL) && defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#else
#undef PRESENT_PIN_GL
#endif

namespace {

// Room for 704 x 512 dots of two bytes each, 720896 bytes in all.
constexpr int RGB565_BYTES = 704 * 512 * 2;

// --- Process lifetime ----------------------------------------------------------------------
SDL_Window *s_win;
SDL_GLContext s_ctx;

// s_frame_src is the source pictures are taken from now. s_renderer_src remembers the renderer's
// own, so that clearing a replacement source can go back to it.
render_draw_fn s_draw_fn;
frame_source_fn s_renderer_src;
frame_source_fn s_frame_src;
frame_source565_fn s_frame_src565;
void (*s_r565_set)(u16 *buf);
const u16 *(*s_r565_get)(int *w, int *h);

// s_pot and s_low565 are settled once for each context by texture_decisions, before the first
// upload. s_max_tex holds 2048 until a context has been asked.
int s_pot, s_low565, s_max_tex = 2048;
// Slot 0 holds the game picture and slot 1 the overlay when it is drawn as its own quad. Slot 2 is
// bound just before touch_draw.
u32 s_tex[3];
// The picture size last uploaded to each slot, and the size of the texture allocated for it (aw,
// ah). The two differ only with power-of-two textures.
int s_tex_w[2], s_tex_h[2], s_tex_aw[2], s_tex_ah[2], s_tex_565[2];
// The share of the texture that the picture covers, used as the far texture coordinates of the
// quad.
float s_tex_s[2] = {1, 1}, s_tex_t[2] = {1, 1};

int s_on565;
// Allocated when the 16-bit path is first switched on, then kept for the next time when the path
// goes off.
u16 *s_buf565;

// The game picture with the overlay blended in. It is built here so that the source's own picture
// is left unchanged.
u32 *s_comp;
size_t s_comp_cap;
// A copy of the last 32-bit picture, compared with the next one while in-between pictures are in
// use. Its contents count only while s_last_valid is set.
u32 *s_last_px;
size_t s_last_cap;
int s_last_w, s_last_h, s_last_valid;
// Set when something other than the picture has changed, so that an equal picture is still drawn
// again.
int s_present_dirty = 1;
int s_formats_override = -1;
int s_filter_override = -1;

// -2 means no interval has been asked for yet. It equals neither 0 nor 1, so the first update_swap
// on a context always calls SDL.
int s_swap_interval = -2;
int s_finish_due;
// -1 until after_swap has read the option.
int s_late_finish = -1;
// The timing record goes back to these values when the window closes, apart from mode_gen.
constexpr present_timing TIMING_AT_START = {0, 0, 0, 16666667, 2000000, 0, 0, 0, 0, 0, 0, 0, 0};
present_timing s_timing = TIMING_AT_START;

// 0 for no request, 1 to keep the next output in memory, 2 to write it to s_cap_path as well.
int s_capture_req;
char s_cap_path[512];
u32 *s_cap_buf;
int s_cap_w, s_cap_h, s_cap_ready;

u64 s_count, s_skipped;

// The window's place and size before it went full screen, given back when it leaves (valid 0:
// none kept, as for a window that started in full screen).
struct windowed_place {
    int valid;
    int x, y, w, h;
    int aspect; // the aspect setting they were for
};
windowed_place s_windowed;
// Totals that are never reset here, unlike the s_pt_ ones below, which platform_picture_timing
// clears each time it reports.
u64 s_tot_pics, s_tot_cpu, s_tot_swap, s_tot_gpu, s_tot_gpu_pics;
u64 s_pt_cpu, s_pt_gpu, s_pt_pics, s_pt_gpu_pics;

// Whole seconds and the remainder are converted apart, because the full counter times 1000000000
// could overflow 64 bits. With f = 10000000 and c = 25000003 that is 2 s plus 5000003 * 1000000000
// / 10000000 = 500000300 ns, so 2500000300.
u64 now_ns(void) {
    u64 f = SDL_GetPerformanceFrequency();
    u64 c = SDL_GetPerformanceCounter();
    if (f == 0) return 0;
    return (c / f) * 1000000000ull + (c % f) * 1000000000ull / f;
}

double aspect_ratio(int aspect) {
    return aspect == 1 ? 16.0 / 9.0 : aspect == 2 ? 1.6 : 4.0 / 3.0;
}

int even_up(int v) {
    return (v & 1) ? v + 1 : v;
}

// The cast cuts towards zero, so adding a half rounds to the nearest whole number only for values
// of zero or more.
int round_pos(double v) {
    return static_cast<int>(v + 0.5);
}

// The override wins over the setting. A setting outside 0 to 4 counts as filter 0, so callers can
// rely on that range.
int current_filter(void) {
    if (s_filter_override >= 0) return s_filter_override;
    int f = platform_settings()->filter;
    return f >= 0 && f <= 4 ? f : 0;
}

// The same test decides three things: whether equal pictures are skipped, which formats are asked
// for, and whether the 16-bit path must stay off.
int inbetween_in_use(void) {
    return platform_settings()->fps != SETTINGS_FPS_60 && !platform_fast() && !frame_swap_pacing();
}

// Makes room for n dots and never shrinks. When realloc fails the old block and its capacity are
// still valid, so neither is touched before the result has been checked.
int grow(u32 **buf, size_t *cap, size_t n) {
    if (*cap >= n) return 1;
    void *p = std::realloc(*buf, n * sizeof(u32));
    if (!p) return 0;
    *buf = static_cast<u32 *>(p);
    *cap = n;
    return 1;
}

// Acts on whichever texture is bound, so the caller binds first.
void set_tex_filter(int linear) {
    s32 f = static_cast<s32>(linear ? GL_LINEAR : GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// Uploads a picture into texture slot 0 or 1 (RGB565 when is565).
void upload(int slot, const void *px, int w, int h, int is565, int linear) {
    u32 fmt = is565 ? GL_RGB : GL_BGRA;
    u32 type = is565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    int bpp = is565 ? 2 : 4;
    g_gl.BindTexture(GL_TEXTURE_2D, s_tex[slot]);
    set_tex_filter(linear);
    // Rows of two-byte dots need not end on a multiple of four. A picture 321 wide has rows of 642
    // bytes, and the usual alignment of 4 would read each as 644 and slant the picture.
    if (is565) g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    int aw = w, ah = h;
    // A texture is allocated anew only when the size or format changes; otherwise its contents are
    // replaced in place.
    if (w != s_tex_w[slot] || h != s_tex_h[slot] || is565 != s_tex_565[slot]) {
        s32 internal = static_cast<s32>(is565 ? GL_RGB : GL_RGBA8);
        if (s_pot) {
            // One dot more than the picture is asked for, which leaves room for the repeated
            // column and row below. 320 x 240 gives 512 x 256, and a width of 256 gives 512.
            aw = present_pot_size(w + 1);
            ah = present_pot_size(h + 1);
            // The null pointer only allocates. The texels outside the picture stay undefined until
            // the repeated edge is written.
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, internal, aw, ah, 0, fmt, type, nullptr);
            g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, fmt, type, px);
        } else {
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, fmt, type, px);
        }
    } else {
        aw = s_tex_aw[slot];
        ah = s_tex_ah[slot];
        g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, fmt, type, px);
    }
    if (s_pot) {
        // Repeat the last column and row past the picture, so linear filtering at the edge
        // does not blend in the unused part of the texture.
        // The column goes one row further, into the corner past the last row, so the bottom
        // right dot does not blend with unset texels either.
        const u8 *b = static_cast<const u8 *>(px);
        // col holds 1025 dots, which is 1024 rows and the corner, so the row count is capped to
        // stay inside it.
        int rows = h < 1024 ? h : 1024;
        u8 col[1025 * 4];
        for (int y = 0; y < rows; ++y)
            std::memcpy(col + y * bpp, b + (static_cast<size_t>(y) * w + (w - 1)) * bpp,
                        static_cast<size_t>(bpp));
        // The corner is added only when the cap did not cut the column short, since only then is
        // the last entry the picture's bottom row.
        if (rows == h && h < ah) {
            std::memcpy(col + rows * bpp, col + (rows - 1) * bpp, static_cast<size_t>(bpp));
            rows++;
        }
        if (w < aw) g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, w, 0, 1, rows, fmt, type, col);
        if (h < ah)
            g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, h, w, 1, fmt, type,
                               b + static_cast<size_t>(h - 1) * w * bpp);
    }
    // Put back only now, because the one-dot column above has rows of two bytes and needs the
    // alignment of 2 as well.
    if (is565) g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    s_tex_w[slot] = w;
    s_tex_h[slot] = h;
    s_tex_aw[slot] = aw;
    s_tex_ah[slot] = ah;
    s_tex_565[slot] = is565;
    // For 320 dots in a texture 512 wide this is 0.625. Without power-of-two textures it is 1.
    s_tex_s[slot] = static_cast<float>(w) / static_cast<float>(aw);
    s_tex_t[slot] = static_cast<float>(h) / static_cast<float>(ah);
}

// Waits for the end of the last swap; a wait that took long ended at a vertical blank.
// put_off: the wait was owed since the swap and is settled now.
void measure_wait(int put_off) {
    u64 t0 = now_ns();
    g_gl.Finish();
    u64 t1 = now_ns();
    u64 took = t1 - t0;
    // Only a wait of more than 0.3 ms is taken as having ended at a vertical blank; a shorter one
    // leaves vblank_t alone.
    if (took > 300000) {
        u64 r = s_timing.refresh_ns;
        if (s_timing.vblank_t) {
            u64 iv = t1 - s_timing.vblank_t;
            // Only an interval within a quarter of the present estimate counts, so a missed blank,
            // about twice as long, does not spoil it. The estimate then moves a sixteenth of the
            // way: 16000000 with an interval of 17600000 becomes 16100000.
            if (iv > ((3 * r) >> 2) && iv < ((5 * r) >> 2))
                s_timing.refresh_ns = (iv + 15 * r) >> 4;
        }
        // Set even when the interval was turned down, so that the next one is measured from this
        // blank.
        s_timing.vblank_t = t1;
    }
    s_timing.swap_done_t = t1;
    s_timing.swap_wait_ns = took;
    s_timing.swaps++;
    s_tot_swap += took;
    frame_stats_now()->swap_ns += took;
    if (put_off) frame_stats_now()->putoff_ns += took;
}

// Only while the swap paces the ticks is its wait put off; otherwise it is awaited at once, so
// that the pacing sees when each swap ended.
void after_swap(void) {
    if (!s_timing.vsync_on) return;
    if (frame_swap_pacing()) {
        // The option is read once. "0" and "2" are taken as given, and anything else, or no
        // option, gives 1.
        if (s_late_finish < 0) {
            const char *v = platform_arg("late-finish");
            s_late_finish = v && (!std::strcmp(v, "0") || !std::strcmp(v, "2")) ? v[0] - '0' : 1;
        }
        // With 0 the wait is taken here at once. Otherwise it is owed, and present_finish_swap
        // settles it, at the latest when the next picture is drawn or the swap mode is updated.
        if (s_late_finish == 0)
            measure_wait(0);
        else
            s_finish_due = 1;
        return;
    }
    measure_wait(0);
}

// Switches the renderer between 16-bit and 32-bit pictures. The 16-bit path needs a context that
// prefers it, no in-between pictures, and no filter 3 or 4 that gpufx can draw.
void follow_565(void) {
    int wanted = s_win && s_low565 && !inbetween_in_use() &&
                 !(current_filter() >= 3 && gpufx_available(current_filter()));
    if (wanted && !s_on565 && s_r565_set) {
        if (!s_buf565) s_buf565 = static_cast<u16 *>(std::calloc(1, RGB565_BYTES));
        if (s_buf565) {
            // From here the renderer has a 16-bit buffer to draw in. s_on565 is set with it,
            // because from_source and platform_picture_formats go by that flag.
            s_r565_set(s_buf565);
            s_on565 = 1;
            v3d_log("display: %s pictures", "RGB565");
            return;
        }
    }
    // The hook is given null to end 16-bit drawing, but the buffer itself is not freed.
    if ((!wanted || !s_buf565) && s_on565) {
        if (s_r565_set) s_r565_set(nullptr);
        s_on565 = 0;
        v3d_log("display: %s pictures", "8-bit");
    }
}

// Reads the finished output back. It must run before the swap, since the back buffer's contents
// are undefined afterwards.
void capture(int dw, int dh) {
    int req = s_capture_req;
    // Cleared before the allocations, so a request that runs out of memory is dropped rather than
    // tried again at every picture.
    s_capture_req = 0;
    size_t n = static_cast<size_t>(dw) * static_cast<size_t>(dh);
    u32 *buf = static_cast<u32 *>(std::malloc(n * 4));
    u32 *row = static_cast<u32 *>(std::malloc(static_cast<size_t>(dw) * 4));
    if (!buf || !row) {
        std::free(buf);
        std::free(row);
        return;
    }
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.ReadBuffer(GL_BACK);
    g_gl.ReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_BYTE, buf);
    // OpenGL gives the bottom row first, so rows are swapped in pairs from the outside in. With an
    // odd height the middle row stays where it is.
    for (int y = 0; y < dh / 2; ++y) {
        u32 *a = buf + static_cast<size_t>(y) * dw;
        u32 *b = buf + static_cast<size_t>(dh - 1 - y) * dw;
        std::memcpy(row, a, static_cast<size_t>(dw) * 4);
        std::memcpy(a, b, static_cast<size_t>(dw) * 4);
        std::memcpy(b, row, static_cast<size_t>(dw) * 4);
    }
    std::free(row);
    // The previous capture goes only once the new one is complete. A pointer taken from
    // platform_captured before this is no longer valid.
    std::free(s_cap_buf);
    s_cap_buf = buf;
    s_cap_w = dw;
    s_cap_h = dh;
    s_cap_ready = 1;
    if (req == 2) write_bmp(s_cap_path, s_cap_buf, dw, dh);
}

// The overlay's room over a w x h picture, and the whole-number scale n it starts from.
int overlay_room(int w, int h, int *n_out) {
    int aspect = platform_settings()->aspect;
    // The widest room for each aspect setting. A 640 x 448 picture at 4:3 gives n = 2 and 640 / 2
    // - 8 = 312, just the limit; at 16:9 a picture 854 wide gives 427 - 8 = 419, under its 420.
    int m = aspect == 1 ? 420 : aspect == 2 ? 376 : 312;
    int n = h / 224 < w / 320 ? h / 224 : w / 320;
    if (n < 1) n = 1;
    *n_out = n;
    int room = w / n - 8;
    return room < m ? room : m;
}

void create_textures(void) {
    g_gl.GenTextures(3, s_tex);
    for (u32 t : s_tex) {
        g_gl.BindTexture(GL_TEXTURE_2D, t);
        // The default minifying filter expects mipmaps, and a texture without them would count as
        // incomplete and not be drawn.
        set_tex_filter(0);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<s32>(GL_CLAMP_TO_EDGE));
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<s32>(GL_CLAMP_TO_EDGE));
    }
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    s32 mt = 0;
    g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &mt);
    // A query that gives nothing leaves mt at 0, and 64 is used instead.
    s_max_tex = mt > 0 ? mt : 64;
}

// Chooses the texture sizes and the picture format from the context's version, so it needs the GL
// entry points loaded. The command line can override either choice.
void texture_decisions(void) {
    const char *ver = reinterpret_cast<const char *>(g_gl.GetString(GL_VERSION));
    int major = 0, minor = 0;
    gl_version(&major, &minor);
    const char *opt = platform_arg("gl-pot");
    if (opt)
        s_pot = std::atoi(opt) != 0;
    else if (major >= 2)
        s_pot = 0;
    else
        s_pot = !gl_has_ext("GL_ARB_texture_non_power_of_two");
    const char *o565 = platform_arg("rgb565");
    // The packed 16-bit type came with OpenGL 1.2, so on 1.1, or with no version known, the option
    // cannot switch it on. Left to itself, the choice is 16-bit on 1.2 to 1.5 only.
    if (!ver || (major <= 1 && minor <= 1))
        s_low565 = 0;
    else if (o565)
        s_low565 = std::atoi(o565) != 0;
    else
        s_low565 = major == 1;
    if (s_pot || s_low565)
        v3d_log("display: OpenGL %s:%s%s", ver ? ver : "?", s_pot ? " power-of-two textures" : "",
                s_low565 ? " RGB565 frames" : "");
}

#ifdef PRESENT_PIN_GL
// Called for each loaded library. Returning 0 lets the walk go on to the next one; RTLD_NOLOAD
// means that nothing new is loaded.
int pin_one(struct dl_phdr_info *info, size_t, void *) {
    const char *name = info->dlpi_name;
    const size_t n = name ? std::strlen(name) : 0;
    if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0) {
        // A reference taken and kept on purpose: the library stays until the process ends.
        void *h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        (void)h;
    }
    return 0;
}
#endif

// Mesa's DRI driver, loaded by the context, is unloaded when SDL closes the X display; the
// blocks its own variables still point to then look lost to the leak checker (reported with
// no usable stack, and a suppression by library name cannot match an unloaded library).
// Sanitizer builds keep every loaded DRI driver until the process ends, so those blocks stay
// reachable. Nothing is done in other builds.
void pin_gl_driver(void) {
#ifdef PRESENT_PIN_GL
    dl_iterate_phdr(pin_one, nullptr);
#endif
}

} // namespace

// --- Window and context ---------------------------------------------------------------------

int present_open_window(void) {
    const settings_rec *set = platform_settings();
    int scale = set->scale;
    if (!set->fullscreen) {
        int fit = scale_fit();
        // The smaller size is written back to the settings too, so that they agree with the window
        // that is opened.
        if (scale > fit) {
            v3d_log("display: window size %dx does not fit the display: %dx", scale, fit);
            settings_set_live(SKEY_SCALE, fit);
            scale = fit;
        }
    }
    int w, h;
    window_size_for(scale, set->aspect, &w, &h);
    // SDL reads these attributes when the window and context are created, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (platform_arg("gl-soft")) SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 0);
    u32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (set->fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    s_win =
        SDL_CreateWindow("Brisvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!s_win) {
        v3d_log("SDL_CreateWindow failed: %s", SDL_GetError());
        return 0;
    }
    SDL_SetWindowMinimumSize(s_win, 320, 224);
    s_ctx = SDL_GL_CreateContext(s_win);
    if (!s_ctx) {
        v3d_log("SDL_GL_CreateContext failed: %s", SDL_GetError());
        SDL_DestroyWindow(s_win);
        s_win = nullptr;
        return 0;
    }
    if (!gl_load()) {
        v3d_log("SDL_GL_CreateContext failed: %s", "the context lacks OpenGL 1.1 entry points");
        // Takes down the context and window already made. No textures exist yet, so s_tex is still
        // zero and nothing is deleted from it.
        present_close_window();
        return 0;
    }
    // From here on the order matters: the driver is loaded by the context just made, and the
    // texture choices need the entry points that gl_load found.
    pin_gl_driver();
    update_swap();
    texture_decisions();
    create_textures();
    gpufx_init();
    SDL_ShowCursor(SDL_DISABLE);
    present_pattern_run();
    return 1;
}

void present_close_window(void) {
    // Filter and texture objects belong to the context, so they are released while it still
    // exists. The entry points may be absent when gl_load failed, hence the test.
    if (s_ctx) {
        gpufx_lost();
        if (g_gl.DeleteTextures && s_tex[0]) g_gl.DeleteTextures(3, s_tex);
        SDL_GL_DeleteContext(s_ctx);
    }
    touch_atlas_lost();
    gl_unload();
    s_ctx = nullptr;
    if (s_win) SDL_DestroyWindow(s_win);
    s_win = nullptr;
    // With the slots and sizes at zero, the first upload in a new context allocates its textures
    // again instead of updating ones that are gone.
    std::memset(s_tex, 0, sizeof s_tex);
    for (int i = 0; i < 2; ++i) {
        s_tex_w[i] = s_tex_h[i] = s_tex_aw[i] = s_tex_ah[i] = s_tex_565[i] = 0;
        s_tex_s[i] = s_tex_t[i] = 1;
    }
    s_swap_interval = -2;
    s_windowed = windowed_place{};
    s_finish_due = 0;
    s_last_valid = 0;
    s_on565 = 0;
    s_present_dirty = 1;
    // The generation is carried over the reset and raised, so that it never goes back to a value
    // already used.
    const u32 gen = s_timing.mode_gen;
    s_timing = TIMING_AT_START;
    s_timing.mode_gen = gen + 1;
}

SDL_Window *present_window(void) {
    return s_win;
}
int present_has_window(void) {
    return s_win != nullptr;
}

int present_pot(void) {
    return s_pot;
}
int present_low565(void) {
    return s_low565;
}
int present_max_tex(void) {
    return s_max_tex;
}
void present_set_filter_override(int filter) {
    // Any value outside 0 to 4 removes the override. The picture is marked dirty so that an
    // unchanged one is still drawn with the new filter.
    s_filter_override = filter >= 0 && filter <= 4 ? filter : -1;
    s_present_dirty = 1;
}

// --- Picture sources and formats --------------------------------------------------------------

void platform_set_renderer(render_draw_fn draw, frame_source_fn source) {
    s_draw_fn = draw;
    s_renderer_src = source;
    s_frame_src = source;
}

void platform_set_frame_source(frame_source_fn source) {
    // Null goes back to the renderer's own source and drops the 16-bit source as well.
    s_frame_src = source ? source : s_renderer_src;
    if (!source) s_frame_src565 = nullptr;
    // The kept copy came from the former source, so the next picture is shown without comparing.
    s_last_valid = 0;
}

void platform_set_frame_source_rgb565(frame_source565_fn source) {
    s_frame_src565 = source;
}

void platform_set_rgb565_hooks(void (*set_buf)(u16 *buf), const u16 *(*get)(int *w, int *h)) {
    s_r565_set = set_buf;
    s_r565_get = get;
}

render_draw_fn present_draw_fn(void) {
    return s_draw_fn;
}
frame_source_fn present_source(void) {
    return s_frame_src;
}

int platform_pictures_wanted(void) {
    // Options that record pictures need them even without a window or during a rush.
    return (s_win && !platform_rush()) || platform_arg("frame-hash") || platform_arg("shots");
}

int platform_picture_formats(void) {
    // The results work as bits: 2 is present only while the 16-bit path is on, and 4 only with
    // in-between pictures or a blended hash. So the 16-bit path alone gives 2, with shots 3, and
    // with a blended hash 7.
    if (s_formats_override >= 0) return s_formats_override;
    int shots = platform_arg("shots") != nullptr;
    int hash = platform_arg("frame-hash") != nullptr;
    const char *a = platform_arg("frame-hash-alpha");
    double av = a ? std::atof(a) : 0;
    // Only a value strictly between 0 and 1 counts as blended, and only together with the
    // frame-hash option.
    int alpha = hash && av > 0 && av < 1;
    if (!s_win || platform_rush()) return alpha ? 5 : (shots || hash) ? 1 : 0;
    if (inbetween_in_use()) return 5;
    if (s_on565) return alpha ? 7 : (shots || hash) ? 3 : 2;
    return alpha ? 5 : 1;
}

void platform_set_picture_formats(int formats) {
    s_formats_override = formats < 0 ? -1 : formats;
}

int platform_display_width(int lines) {
    int aspect = platform_settings()->aspect;
    if (aspect != 1 && aspect != 2) return 320;
    // 960 / 896 makes up for dots that are not square. 224 lines at 16:9 give 240 * 16 / 9 =
    // 426.67, rounded to 427 and made even as 428; at 16:10 they give 384.
    return even_up(round_pos(lines * aspect_ratio(aspect) * 960.0 / 896.0));
}

// --- Presenting -------------------------------------------------------------------------------

void present_output_rect(int w, int h, int dw, int dh, int *x0, int *y0, int *ow, int *oh) {
    // The factor is 896 / 960, the reverse of the one in platform_display_width, so 320 x 224
    // comes out as 4:3.
    double aspect = static_cast<double>(w) / h * 0.9333333333333332;
    // The full width is tried first, and the full height taken when that is too tall. In 1920 x
    // 1080 a 4:3 picture would be 1440 high, so it becomes 1440 x 1080 at x = 240.
    int x = 0, y = 0, pw = dw, ph = round_pos(dw / aspect);
    if (ph > dh) {
        ph = dh;
        pw = round_pos(aspect * dh);
        x = (dw - pw) / 2;
    } else {
        y = (dh - ph) / 2;
    }
    if (x0) *x0 = x;
    if (y0) *y0 = y;
    if (ow) *ow = pw;
    if (oh) *oh = ph;
}

double present_texel_offset(int size, int out) {
    // Finds the shift, in texels, that keeps nearest sampling off the edges between texels, where
    // rounding could pick either side.
    if (size < 1 || out < 1) return 0;
    int a = size, b = out;
    while (b) {
        int t = a % b;
        a = b;
        b = t;
    }
    int g = a;
    // Samples can fall on an edge only when the reduced size is even. From 320 to 480 the ratio is
    // 2 to 3 and samples fall at 1/3, 1 and 5/3; the shift of 160 / 960 = 1/6 moves the middle one
    // off the edge. From 320 to 960 it is 1 to 3, and no shift is needed.
    return (size / g) % 2 == 0 ? static_cast<double>(g) / (2.0 * out) : 0.0;
}

int present_pot_size(int n) {
    // Gives the smallest power of two not below n: 321 gives 512 and 256 stays 256. The limit
    // stops the shift before it overflows an int.
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

namespace {

// Presents from the sources: the 16-bit picture when that path is on and the picture is a whole
// frame; else the 32-bit picture, skipped when in-between pictures are in use and it equals the
// last one shown. The caller then follows the 16-bit path's choice (follow_565).
void from_source(float alpha, int may_skip) {
    u64 t0 = now_ns();
    s_timing.pic_start = t0;
    const u16 *px565 = nullptr;
    int w = 0, h = 0;
    // An alpha below 1 asks for a picture between two frames, which goes through the 32-bit
    // source.
    if (s_on565 && alpha >= 1) {
        // A replacement source is asked through its own 16-bit function while ss_unlocked is set.
        // Without such a function px565 stays null and the 32-bit picture below is used.
        if (s_frame_src != s_renderer_src && platform_settings()->ss_unlocked) {
            if (s_frame_src565) px565 = s_frame_src565(alpha, &w, &h);
        } else if (s_r565_get) {
            px565 = s_r565_get(&w, &h);
        }
        if (px565 && w > 0 && h > 0) {
            s_timing.last_same = 0;
            present_px(nullptr, px565, w, h);
            s_timing.last_shown = now_ns();
            return;
        }
    }
    if (!s_frame_src) return;
    const u32 *px = s_frame_src(alpha, &w, &h);
    if (!px || w < 1 || h < 1) return;
    if (inbetween_in_use()) {
        size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        int overlay_dirty_now = platform_overlay_is_open() && overlay_dirty();
        // Equal sizes are required first, which also keeps the comparison inside both buffers. A
        // change in the open overlay must be shown even over an equal picture.
        int compare = may_skip && s_last_valid && !s_present_dirty && !overlay_dirty_now &&
                      w == s_last_w && h == s_last_h;
        if (compare && std::memcmp(px, s_last_px, n * 4) == 0) {
            s_timing.last_same = 1;
            s_skipped++;
            frame_stats_now()->same++;
            return;
        }
        // When there is no memory for the copy the picture is still shown; only the next
        // comparison is given up.
        if (grow(&s_last_px, &s_last_cap, n)) {
            std::memcpy(s_last_px, px, n * 4);
            s_last_w = w;
            s_last_h = h;
            s_last_valid = 1;
        } else {
            s_last_valid = 0;
        }
    }
    s_timing.last_same = 0;
    present_px(px, nullptr, w, h);
    s_timing.last_shown = now_ns();
}

} // namespace

void present_from_source(float alpha, int may_skip) {
    if (!s_win) return;
    // The format is followed after the picture, so a switch takes effect between pictures and
    // never in the middle of one.
    from_source(alpha, may_skip);
    follow_565();
}

void present_px(const u32 *px, const u16 *px565, int w, int h) {
    if (!s_win || (!px && !px565) || w < 1 || h < 1) return;
    int filter = current_filter();
    // The owed wait is settled before t0 is taken, so it does not count towards this picture's
    // cost.
    if (s_finish_due) present_finish_swap();
    u64 t0 = now_ns();
    int dw = 0, dh = 0;
    // The size in real pixels, which on a high-density display can be larger than the window's own
    // size.
    SDL_GL_GetDrawableSize(s_win, &dw, &dh);
    if (dw < 1 || dh < 1) return;
    int x0, y0, ow, oh;
    present_output_rect(w, h, dw, dh, &x0, &y0, &ow, &oh);

    int ovl_open = platform_overlay_is_open();
    int ovl_blended = 0;
    const u32 *ovl = nullptr;
    int ovw = 0, ovh = 0;
    // With the touch controls shown the overlay is drawn as a quad of its own after them, so
    // that no button covers it; otherwise it is laid into the game picture when it fits.
    int touch_on = touch_shown();
    if (ovl_open) {
        int n;
        int room = overlay_room(w, h, &n);
        ovl = overlay_image(room, &ovw, &ovh);
        int m = 0;
        // Looks for the largest whole-number scale, from n downwards, at which the overlay fits
        // the picture. m stays 0 when none fits or the touch controls are shown, and the overlay
        // is then drawn as a quad further down.
        if (ovl && ovw > 0 && ovh > 0 && !touch_on)
            for (m = n; m >= 1; --m)
                if (m * ovw <= w && m * ovh <= h) break;
        size_t np = static_cast<size_t>(w) * static_cast<size_t>(h);
        if (m >= 1 && grow(&s_comp, &s_comp_cap, np)) {
            if (px) {
                std::memcpy(s_comp, px, np * 4);
            } else {
                // Each channel moves to its place in the 32-bit dot with its missing low bits left
                // zero, so 0xFFFF becomes 0xFFF8FCF8.
                for (size_t i = 0; i < np; ++i) {
                    u32 c = px565[i];
                    s_comp[i] = 0xFF000000u | ((c << 8) & 0xF80000u) | ((c << 5) & 0xFC00u) |
                                ((c << 3) & 0xFFu);
                }
            }
            overlay_blend(s_comp, w, ovl, ovw, ovh, (w - m * ovw) / 2, (h - m * ovh) / 2, m);
            // From here the blended copy is the picture, so even a 16-bit source is uploaded as
            // 32-bit.
            px = s_comp;
            px565 = nullptr;
            ovl_blended = 1;
        }
    }

    gpufx_timer_begin();
    int linear = filter == 1 || filter == 2;
    if (px)
        upload(0, px, w, h, 0, linear);
    else
        upload(0, px565, w, h, 1, linear);
    // With power-of-two textures the picture fills only part of its texture, and both this and
    // gpufx_draw are passed over for the plain quad.
    if (!s_pot) gpufx_prepare(filter, s_tex[0], w, h, x0, ow, oh);

    gl_pixel_projection(dw, dh, 1);
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.Enable(GL_TEXTURE_2D);
    int is565 = px == nullptr;
    gpufx_rgb565(is565);
    // OpenGL expands a full 16-bit channel to 1.0. Scaling by 248/255 and 252/255 brings white to
    // F8 FC F8, the same as the conversion above, so brightness does not jump when the path
    // changes.
    if (is565)
        g_gl.Color4f(0.972549f, 0.9882353f, 0.972549f, 1);
    else
        g_gl.Color4f(1, 1, 1, 1);
    int drawn = !s_pot && gpufx_draw(filter, s_tex[0], w, h, x0, y0, ow, oh, dw, dh);
    if (!drawn) {
        g_gl.BindTexture(GL_TEXTURE_2D, s_tex[0]);
        // Filters 3 and 4 that could not be drawn by gpufx fall back on plain linear filtering.
        if (filter >= 3) set_tex_filter(1);
        float os = 0, ot = 0;
        // Only filter 0 samples the nearest texel, so only it needs the shift. It is divided by
        // the allocated texture size to become a texture coordinate.
        if (filter == 0) {
            os = static_cast<float>(present_texel_offset(w, ow) / s_tex_aw[0]);
            ot = static_cast<float>(present_texel_offset(h, oh) / s_tex_ah[0]);
        }
        gl_quad(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x0 + ow),
                static_cast<float>(y0 + oh), os, ot, os + s_tex_s[0], ot + s_tex_t[0]);
    }
    // The tint for 16-bit pictures must not reach the touch controls or the overlay.
    g_gl.Color4f(1, 1, 1, 1);
    gpufx_rgb565(0);
    gpufx_timer_end();

    g_gl.BindTexture(GL_TEXTURE_2D, s_tex[2]);
    touch_draw(dw, dh);
    g_gl.Color4f(1, 1, 1, 1);
    if (ovl_open && !ovl_blended && ovl && ovw > 0 && ovh > 0) {
        g_gl.BindTexture(GL_TEXTURE_2D, s_tex[1]);
        // The overlay is sent again only when its contents or size changed, not with every
        // picture.
        if (overlay_tex_stale() || s_tex_w[1] != ovw || s_tex_h[1] != ovh) {
            upload(1, ovl, ovw, ovh, 0, 0);
            overlay_tex_stale_clear();
        }
        // Starts from a scale that grows with the output height, 1200 / 300 = 4 for 1080 lines,
        // and shrinks it until the overlay takes at most 95% of the width and 90% of the height.
        // It never goes below 1.
        int m2 = dh + 120 >= 300 ? (dh + 120) / 300 : 1;
        while (m2 > 1 && (ovw * m2 > dw * 19 / 20 || ovh * m2 > dh * 9 / 10)) --m2;
        float x = static_cast<float>((dw - ovw * m2) / 2);
        float y = static_cast<float>((dh - ovh * m2) / 2);
        g_gl.BindTexture(GL_TEXTURE_2D, s_tex[1]);
        g_gl.Enable(GL_BLEND);
        // The overlay's colours are added as they stand and only the background is scaled, so they
        // are treated as already multiplied by their alpha.
        g_gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl_quad(x, y, x + static_cast<float>(ovw * m2), y + static_cast<float>(ovh * m2), 0, 0,
                s_tex_s[1], s_tex_t[1]);
        g_gl.Disable(GL_BLEND);
    }
    g_gl.Disable(GL_TEXTURE_2D);

    // Everything has been drawn by now, so a capture includes the filter, the touch controls and
    // the overlay.
    if (s_capture_req) capture(dw, dh);
    u64 t1 = now_ns();
    u64 cost = t1 - t0;
    // A running average in which the new cost weighs one eighth: 2000000 followed by a cost of
    // 10000000 gives 3000000. The swap and its wait are not part of it.
    s_timing.cost_ns = (cost + 7 * s_timing.cost_ns) >> 3;
    s_timing.swap_t = t1;
    SDL_GL_SwapWindow(s_win);
    after_swap();
    s_count++;
    s_tot_pics++;
    s_tot_cpu += cost;
    s_pt_cpu += cost;
    s_pt_pics++;
    frame_stats *st = frame_stats_now();
    st->pictures++;
    st->cpu_ns += cost;
    // GPU times come with their own count, and averages divide by that count rather than by the
    // pictures drawn.
    u64 gns = 0, gcount = 0;
    gpufx_timer_collect(&gns, &gcount);
    s_tot_gpu += gns;
    s_tot_gpu_pics += gcount;
    s_pt_gpu += gns;
    s_pt_gpu_pics += gcount;
    st->gpu_ns += gns;
    st->gpu_samples += static_cast<u32>(gcount);
    // Cleared only after the picture was really drawn. An early return above leaves the mark for
    // the next try.
    s_present_dirty = 0;
}

void platform_present(const u32 *px, int w, int h) {
    const char *shot = shot_path();
    if (shot) {
        // With shot-output the shot is taken from the window after drawing; otherwise the picture
        // itself is written, without filter or overlay. The second way also works with no window.
        if (s_win && platform_arg("shot-output")) {
            std::snprintf(s_cap_path, sizeof s_cap_path, "%s", shot);
            s_capture_req = 2;
        } else if (px && w > 0 && h > 0) {
            write_bmp(shot, px, w, h);
        }
    }
    present_px(px, nullptr, w, h);
}

void present_finish_swap(void) {
    if (!s_finish_due) return;
    // Cleared before the wait, so each put-off swap is measured once and calling again does
    // nothing.
    s_finish_due = 0;
    if (s_win) measure_wait(1);
}

const present_timing *present_get_timing(void) {
    // The pointer leads to the live record, whose values change with later pictures and swaps.
    return &s_timing;
}

void present_capture_to(const char *path) {
    std::snprintf(s_cap_path, sizeof s_cap_path, "%s", path ? path : "");
    s_capture_req = 2;
}

void platform_capture_next(void) {
    s_capture_req = 1;
    // Hides the previous capture, so platform_captured returns null until the new output has been
    // read.
    s_cap_ready = 0;
}

const u32 *platform_captured(int *w, int *h) {
    if (!s_cap_ready) return nullptr;
    if (w) *w = s_cap_w;
    if (h) *h = s_cap_h;
    // The buffer still belongs to this module and must not be freed by the caller.
    return s_cap_buf;
}

void present_mark_dirty(void) {
    s_present_dirty = 1;
}

void platform_picture_timing(float *cpu_ms, float *gpu_ms) {
    // Averages since the last call, in milliseconds. With no pictures the CPU figure is 0, and
    // with no GPU samples the GPU figure is -1, so it cannot be mistaken for a time of zero.
    if (cpu_ms)
        *cpu_ms =
            s_pt_pics ? static_cast<float>(static_cast<double>(s_pt_cpu) / s_pt_pics / 1e6) : 0.0f;
    if (gpu_ms)
        *gpu_ms = s_pt_gpu_pics
                      ? static_cast<float>(static_cast<double>(s_pt_gpu) / s_pt_gpu_pics / 1e6)
                      : -1.0f;
    s_pt_cpu = s_pt_gpu = s_pt_pics = s_pt_gpu_pics = 0;
}

void present_stats(u64 *pictures, u64 *cpu_ns, u64 *swap_ns, u64 *gpu_ns, u64 *gpu_pictures) {
    if (pictures) *pictures = s_tot_pics;
    if (cpu_ns) *cpu_ns = s_tot_cpu;
    if (swap_ns) *swap_ns = s_tot_swap;
    if (gpu_ns) *gpu_ns = s_tot_gpu;
    if (gpu_pictures) *gpu_pictures = s_tot_gpu_pics;
}

u64 present_count(void) {
    return s_count;
}
u64 present_skipped(void) {
    return s_skipped;
}

// --- Swap and vertical sync -------------------------------------------------------------------

int present_vsync_in_force(void) {
    // -1 means that there is no window or that no interval has been set yet, as distinct from 0
    // for sync off.
    return s_win && s_swap_interval != -2 ? s_timing.vsync_on : -1;
}

void update_swap(void) {
    int wanted = platform_settings()->vsync && !platform_fast() ? 1 : 0;
    if (!s_win) return;
    // A wait still owed belongs to the old mode and is measured before that mode changes.
    if (s_finish_due) present_finish_swap();
    if (wanted != s_swap_interval) {
        if (SDL_GL_SetSwapInterval(wanted) == 0) {
            s_swap_interval = wanted;
            // The interval is read back, because a successful call alone does not show that sync
            // is on.
            s_timing.vsync_on = wanted && SDL_GL_GetSwapInterval() != 0;
        } else if (wanted) {
            v3d_warn_once("vsync", "V-sync is not available: %s", SDL_GetError());
            // The failed request is recorded as if it had been taken, so it is not repeated on
            // every call. Whether sync is really on is read from SDL.
            s_swap_interval = 1;
            s_timing.vsync_on = SDL_GL_GetSwapInterval() != 0;
        } else {
            s_swap_interval = 0;
            s_timing.vsync_on = 0;
        }
    } else {
        s_timing.vsync_on = wanted && SDL_GL_GetSwapInterval() != 0;
    }
    SDL_DisplayMode mode;
    int disp = SDL_GetWindowDisplayIndex(s_win);
    int rate = 0;
    if (disp >= 0 && SDL_GetCurrentDisplayMode(disp, &mode) == 0) rate = mode.refresh_rate;
    // SDL gives 0 when it does not know the rate. About 60 Hz is then assumed, and the swap may
    // pace whenever sync is on.
    if (rate <= 0) {
        s_timing.refresh_ns = 16666666;
        s_timing.swap_may_pace = s_timing.vsync_on;
    } else {
        s_timing.refresh_ns = 1000000000ull / static_cast<u64>(rate);
        // Only a display at 59 to 61 Hz may pace the ticks. One at 144 Hz gets a refresh of
        // 6944444 ns but may not pace.
        s_timing.swap_may_pace = s_timing.vsync_on && rate >= 59 && rate <= 61;
    }
    // Whether the swap now waits is measured afresh (frame_swap_pacing).
    s_timing.mode_gen++;
    // Forgets the last blank, so that no interval is measured across the change of mode.
    s_timing.vblank_t = 0;
    s_last_valid = 0;
}

// --- Window geometry --------------------------------------------------------------------------

void window_size_for(int scale, int aspect, int *w, int *h) {
    // Each step of scale adds 240 lines. Scale 2 at 16:9 is 480 high and 853.33 wide, which rounds
    // to 853 and is made even as 854.
    int height = 240 * scale;
    int width = even_up(round_pos(height * aspect_ratio(aspect)));
    if (w) *w = width;
    if (h) *h = height;
}

void window_fit_aspect(void) {
    if (!s_win) return;
    u32 fl = SDL_GetWindowFlags(s_win);
    if (fl & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
    double r = aspect_ratio(platform_settings()->aspect);
    int cw, ch;
    SDL_GetWindowSize(s_win, &cw, &ch);
    // The height is kept and the width follows the aspect.
    int w = even_up(round_pos(ch * r));
    int h = ch;
    SDL_Rect area;
    // When the new width does not fit, it is set to 16 less than the usable width and the height
    // follows. A window 900 high at 16:9 wants 1600; on a display 1366 wide it becomes 1350 x 759.
    int disp = SDL_GetWindowDisplayIndex(s_win);
    if (disp >= 0 && SDL_GetDisplayUsableBounds(disp, &area) == 0 && area.w - 16 < w) {
        w = area.w - 16;
        h = round_pos(w / r);
    }
    if (w == cw) return;
    int x, y;
    SDL_GetWindowPosition(s_win, &x, &y);
    SDL_SetWindowSize(s_win, w, h);
    // Moves the window by half the change in width, so its centre stays put sideways and its top
    // edge does not move.
    SDL_SetWindowPosition(s_win, x + (cw - w) / 2, y);
}

void window_keep_on_display(int *x, int *y, int w, int h) {
    SDL_Rect area;
    int display = s_win ? SDL_GetWindowDisplayIndex(s_win) : 0;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0) return;
    int top, left, bottom, right;
    window_frame(&top, &left, &bottom, &right);
    // Right and bottom are corrected first and left and top last, so a window too large for the
    // display keeps its title bar and left border in view.
    if (*x + w + right > area.x + area.w) *x = area.x + area.w - right - w;
    if (*y + h + bottom > area.y + area.h) *y = area.y + area.h - bottom - h;
    if (*x - left < area.x) *x = area.x + left;
    if (*y - top < area.y) *y = area.y + top;
}

namespace {

// After leaving full screen: the place and size kept on the way in (the width made to match
// the height at the aspect setting when that changed meanwhile), else the scale's window
// centred; either kept with its borders on the display. SDL still reports the full-screen
// size here, so nothing is worked out from the window's size now.
void window_give_back(void) {
    const settings_rec *set = platform_settings();
    const double r = aspect_ratio(set->aspect);
    SDL_Rect area;
    const int display = SDL_GetWindowDisplayIndex(s_win);
    const int known = display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0;
    // The kept place is used up here, so a later return cannot reuse it by mistake.
    const windowed_place was = s_windowed;
    s_windowed.valid = 0;
    // Without a kept place or a known display there is nothing to go by: SDL's own stays.
    if (!was.valid && !known) return;
    int x = was.x, y = was.y, w = was.w, h = was.h;
    if (!was.valid) {
        int scale = set->scale, fit = scale_fit();
        window_size_for(scale < fit ? scale : fit, set->aspect, &w, &h);
    } else if (set->aspect != was.aspect) {
        // The kept height stays and only the width is worked out again for the new aspect.
        w = even_up(round_pos(h * r));
    }
    if (known && area.w - 16 < w) {
        w = area.w - 16;
        h = round_pos(w / r);
    }
    if (!was.valid) {
        x = area.x + (area.w - w) / 2;
        y = area.y + (area.h - h) / 2;
    }
    // Only the position is corrected here; the width has already been limited above.
    window_keep_on_display(&x, &y, w, h);
    SDL_SetWindowSize(s_win, w, h);
    SDL_SetWindowPosition(s_win, x, y);
}

} // namespace

int window_set_fullscreen(int on) {
    if (!s_win) return 1;
    const u32 fl = SDL_GetWindowFlags(s_win);
    if (on) {
        // The place is kept only from an ordinary window. Asking for full screen twice therefore
        // does not overwrite it with the full-screen size.
        if (!(fl & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED))) {
            s_windowed.valid = 1;
            SDL_GetWindowPosition(s_win, &s_windowed.x, &s_windowed.y);
            SDL_GetWindowSize(s_win, &s_windowed.w, &s_windowed.h);
            s_windowed.aspect = platform_settings()->aspect;
        }
        if (SDL_SetWindowFullscreen(s_win, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return 0;
        // A full-screen window may be shown past the compositor: the swap may wait otherwise.
        s_timing.mode_gen++;
        return 1;
    }
    if (SDL_SetWindowFullscreen(s_win, 0) != 0) return 0;
    s_timing.mode_gen++;
    // Unlike the console, which fitted the size SDL still reported (the full screen's) to the
    // aspect and left the window hanging off the display, the window gets back its own place
    // and size. A window the window manager keeps maximised stays as it is.
    if (!(SDL_GetWindowFlags(s_win) & SDL_WINDOW_MAXIMIZED)) window_give_back();
    return 1;
}

void window_frame(int *top, int *left, int *bottom, int *right) {
    // Border sizes assumed when there is no window, when it is full screen, or when the real ones
    // cannot be read.
    int t = 40, l = 8, b = 8, r = 8;
    if (s_win && !(SDL_GetWindowFlags(s_win) & SDL_WINDOW_FULLSCREEN)) {
        int bt = 0, bl = 0, bb = 0, br = 0;
        if (SDL_GetWindowBordersSize(s_win, &bt, &bl, &bb, &br) == 0 && bt > 0) {
            int ww = 0, wh = 0, dw = 0, dh = 0;
            SDL_GetWindowSize(s_win, &ww, &wh);
            SDL_GL_GetDrawableSize(s_win, &dw, &dh);
            // When the drawable is larger than the window, the borders are scaled down by the same
            // ratio and rounded up, so they are never taken too small. With 800 for 1600 pixels a
            // border of 57 becomes 28.5, then 29.
            if (ww > 0 && dw > 0 && ww < dw) {
                double f = static_cast<double>(ww) / dw;
                bt = static_cast<int>(std::ceil(bt * f));
                bl = static_cast<int>(std::ceil(bl * f));
                bb = static_cast<int>(std::ceil(bb * f));
                br = static_cast<int>(std::ceil(br * f));
            }
            t = bt;
            l = bl;
            b = bb;
            r = br;
        }
    }
    if (top) *top = t;
    if (left) *left = l;
    if (bottom) *bottom = b;
    if (right) *right = r;
}

int scale_fit(void) {
    int disp = s_win ? SDL_GetWindowDisplayIndex(s_win) : 0;
    SDL_Rect area;
    // With no usable display size known, the largest scale is returned, so nothing is cut down for
    // want of an answer.
    if (disp < 0 || SDL_GetDisplayUsableBounds(disp, &area) != 0 || area.w <= 0 || area.h <= 0)
        return 10;
    int top, left, bottom, right;
    window_frame(&top, &left, &bottom, &right);
    int aspect = platform_settings()->aspect;
    // Tries the largest scale first, borders included. With borders of 40 and 8 on a usable area
    // of 1920 x 1040 at 4:3, 5 needs 1248 lines and 4 needs 1008, so the answer is 4. 1 is
    // returned even when it does not fit.
    for (int k = 10; k >= 2; --k) {
        int w, h;
        window_size_for(k, aspect, &w, &h);
        if (area.w >= left + right + w && area.h >= top + bottom + h) return k;
    }
    return 1;
}
