// The frame end of the older look: which source makes each picture, the wipe between the two
// looks, the black picture of a picture load, the act picture held through fades and pauses,
// in-between pictures from a snapshot, and the look's shared state.
#include "video/bge.h"
#include "host/file.h"
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"
#include "video/render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers the renderer's request for a picture: pel_gfx_picture asks the special stage and
// cutscene sources first, then screen_picture tries the other screens, the load wait and the
// running act. Full pictures (t of 1) advance the frame state even with the Korvix look selected,
// so a switch finds it current; in-between pictures redraw the last snapshot with a moved camera.
// A change of the selected look starts a wipe, in which wipe_mix lays Korvix rows over the
// finished Pelmora picture. The game's calls pel_port_load_picture and pel_port_frame start and
// time the load wait that screen_picture reads.
u8 g_pel_vram[PEL_GFX_VRAM];
u32 g_pel_vram_version;
u8 g_pel_line[PEL_GFX_TILES];
pel_gfx_look g_pel_look;
pel_gfx_act_rec g_pel_act;
u32 g_pel_act_version;

namespace {

constexpr int WIPE_STEPS = 40;
constexpr int WIPE_BAND = 24;
constexpr int LOAD_WAIT_MAX = 1800;
constexpr u32 PAUSE_ART = 0x141BD8; // 32 frames of 8 tiles
constexpr u32 PAUSE_RESTORE = 0x143CD8;
constexpr u32 PAUSE_VRAM = 0xD600;
constexpr u32 FADE_TABLES = 0x262FF4; // 0x700 bytes per fade step
constexpr u32 BLACK = 0xFF000000u;

constexpr u8 BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

void draw_act(u32 *dst, int w);

const pel_gfx_sources SCREENS = {pel_special_picture, pel_seq_picture,  pel_results_picture,
                                 pel_title_picture,   pel_menu_picture, pel_map_picture};

// Wiring, per process.
pel_gfx_sources s_src = SCREENS;
int (*s_korvix_rows)(u32 *, int *, int *, int, int) = render_korvix_picture_rows;
void (*s_draw)(u32 *, int) = draw_act;

// Frame state, per process.
int s_last_gfx = -1;
// The next wipe step to draw, 0 to 39, or -1 when no wipe runs.
int s_wipe = -1;
float s_wipe_t = -1.0f;
int s_wipe_to_pel;
u32 s_wipe_korvix[PEL_GFX_W_MAX * 512];
// Calls of pel_port_frame since the load wait began, or -1 when there is none.
int s_load = -1;
int s_load_skipped;
// Set while the act picture is held after the act view has gone; s_act_shown tells whether the
// last full picture was in the act view, which is what lets a hold begin.
int s_act_out;
int s_act_shown;
int s_pause_anim;
int s_between;

// The in-between snapshot: the look's state and video memory at the last full act picture,
// and room to keep the live ones while an in-between picture borrows them.
struct {
    int valid;
    u32 act_version;
    int width;
    pel_gfx_look look[2];
    int vram_valid;
    u32 vram_version;
    u8 vram[2][PEL_GFX_VRAM];
    int swapped;
} s_btk;

// "pel-dump": the frame to dump at (-1 none) and the folder, read once.
int s_dump_read;
long s_dump_frame = -1;
char s_dump_dir[512];

// The act seen from the scene's camera (an in-between picture has moved it part of the way).
void draw_act(u32 *dst, int w) {
    pel_gfx_draw(dst, w, g_pel_look.frame.cam_x, g_pel_look.frame.cam_y);
}

int offset_enabled(void) {
    return (mem_r8(MEM_BGE_REGS + BGE_REG_OFFSET_ENABLE + 1) & 0x7F) != 0;
}

// The colour offset's three 9-bit two's-complement words.
void offset_rgb(int out[3]) {
    for (int i = 0; i < 3; i++) {
        // Nine bits with the sign in bit 8: 0x1FF gives -1 and 0x101 gives -255.
        int v = mem_r16(MEM_BGE_REGS + BGE_REG_OFFSET_A + 2 * i) & 0x1FF;
        out[i] = v & 0x100 ? v - 0x200 : v;
    }
}

void end_load(void) {
    s_load = -1;
    platform_set_rush(0);
    pel_lock(0);
}

void debug_dump(void) {
    if (!s_dump_read) {
        s_dump_read = 1;
        const char *v = platform_arg("pel-dump");
        if (v) {
            // The value is a frame number with an optional folder after a comma: "120,out" dumps
            // frame 120 into out, since atol stops at the comma, and "120" alone uses the current
            // folder.
            s_dump_frame = std::atol(v);
            const char *comma = std::strchr(v, ',');
            std::snprintf(s_dump_dir, sizeof s_dump_dir, "%s", comma ? comma + 1 : ".");
        }
    }
    if (s_dump_frame < 0 || static_cast<long>(platform_frame_count()) != s_dump_frame) return;
    char path[600];
    std::snprintf(path, sizeof path, "%s/pel_vram.bin", s_dump_dir);
    if (FILE *f = file_open(path, "wb")) {
        std::fwrite(g_pel_vram, 1, sizeof g_pel_vram, f);
        std::fclose(f);
    }
    std::snprintf(path, sizeof path, "%s/pel_cram.bin", s_dump_dir);
    if (FILE *f = file_open(path, "wb")) {
        u8 bytes[128];
        for (int i = 0; i < 64; i++) {
            // Colour words go out high byte first, whatever the host's byte order.
            bytes[2 * i] = static_cast<u8>(g_pel_look.cram[i] >> 8);
            bytes[2 * i + 1] = static_cast<u8>(g_pel_look.cram[i]);
        }
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
    v3d_log("pelmora look: Pelmora VRAM and colour RAM dumped at frame %ld", s_dump_frame);
}

// The game's camera noted for a full picture. While no scene is up (the title card before the
// act's first sprites, when the game sweeps its camera in) the level follows it, and the first
// scene then starts from there; a scene's own camera goes with its sprites and stays.
void note_camera(void) {
    pel_gfx_scene &f = g_pel_look.frame;
    if (f.present) return;
    f.cam_x = f.prev_x = mem_rs16(gt_at(GT_camera_rec, 0));
    f.cam_y = f.prev_y = mem_rs16(gt_at(GT_camera_rec, 0) + 2);
}

void pause_art(void) {
    if (gv_rd(GV_pause_state) > 0) {
        // The animation restarts at its first frame on each new pause.
        if (!g_pel_look.paused) s_pause_anim = 0;
        // A new frame of the pause animation every second picture.
        if (!(s_pause_anim & 0x80))
            pel_vram_from_rom(PAUSE_VRAM, PAUSE_ART + static_cast<u32>(s_pause_anim), 128);
        // The counter moves half a frame (0x80 of 0x100 bytes) a picture and uploads only when bit
        // 7 is clear, so 0 loads, 0x80 waits and 0x100 loads the next. The mask wraps it after 32
        // frames, 0x2000 bytes.
        s_pause_anim = (s_pause_anim + 0x80) & 0x1FFF;
        g_pel_look.pause_fade = 1;
        g_pel_look.paused = 1;
    } else if (g_pel_look.paused) {
        // The pause art overwrote these tiles, so their own art is put back once, on the first
        // picture after the pause.
        pel_vram_from_rom(PAUSE_VRAM, PAUSE_RESTORE, 128);
        g_pel_look.paused = 0;
    }
}

void counters(int act_view) {
    pel_gfx_card &card = g_pel_look.card;
    if (!act_view) return;
    if (!g_pel_look.frame.present) {
        if (card.countdown > 0) {
            card.view_frames++;
            if (card.countdown > 75) pel_card_step();
        }
        return;
    }
    // Runs from 0 up to 16 and rests there; -1 means idle and is left alone. Unlike the card's
    // fade below, it does not stop for a pause.
    if (g_pel_look.fade >= 0 && g_pel_look.fade <= 15) g_pel_look.fade++;
    if (card.countdown > 0 && card.fade_count <= 16 && gv_rd(GV_pause_state) <= 0)
        card.fade_count++;
}

// A moved camera position part of the way from the previous one.
s16 between_pos(s16 now, s16 prev, float t) {
    const int d = now - prev;
    const float v = static_cast<float>(d) * t;
    // The cast cuts towards zero, so half is added away from zero to round both directions alike:
    // from 10 to 7 at t 0.5 the move is -1.5, which becomes -2 and gives 8.
    return static_cast<s16>(prev + static_cast<int>(d < 0 ? v - 0.5f : v + 0.5f));
}

int between(u32 *dst, int *w, int *h, float t) {
    // A snapshot from an earlier act start must not be drawn over the present act's map, which is
    // not part of the snapshot.
    if (!s_btk.valid || s_btk.act_version != g_pel_act_version) return 0;
    s_btk.look[1] = g_pel_look;
    g_pel_look = s_btk.look[0];
    // The 64 KiB copies are made only when video memory was written since the snapshot. The
    // version number is not raised by the swap, as the live contents return before anyone else
    // sees them.
    s_btk.swapped = g_pel_vram_version != s_btk.vram_version;
    if (s_btk.swapped) {
        std::memcpy(s_btk.vram[1], g_pel_vram, PEL_GFX_VRAM);
        std::memcpy(g_pel_vram, s_btk.vram[0], PEL_GFX_VRAM);
    }
    s_between = 1;
    pel_gfx_scene &f = g_pel_look.frame;
    const int dx = f.cam_x - f.prev_x, dy = f.cam_y - f.prev_y;
    // A larger step is taken as a jump of the camera, not a movement, and is drawn at its end
    // position without sliding across the level.
    if (dx >= -64 && dx <= 64 && dy >= -64 && dy <= 64) {
        f.cam_x = between_pos(f.cam_x, f.prev_x, t);
        f.cam_y = between_pos(f.cam_y, f.prev_y, t);
    }
    s_draw(dst, s_btk.width);
    g_pel_look = s_btk.look[1];
    if (s_btk.swapped) std::memcpy(g_pel_vram, s_btk.vram[1], PEL_GFX_VRAM);
    s_between = 0;
    *w = s_btk.width;
    *h = PEL_GFX_H;
    return 1;
}

void snapshot(int width) {
    s_btk.look[0] = g_pel_look;
    // Video memory is copied only when its version has moved on; the much smaller look state is
    // copied each time.
    if (!s_btk.vram_valid || s_btk.vram_version != g_pel_vram_version) {
        std::memcpy(s_btk.vram[0], g_pel_vram, PEL_GFX_VRAM);
        s_btk.vram_valid = 1;
        s_btk.vram_version = g_pel_vram_version;
    }
    s_btk.act_version = g_pel_act_version;
    s_btk.width = width;
    s_btk.valid = 1;
}

// The screen choice: a screen of the look, the load wait's black picture, or the act.
int screen_picture(u32 *dst, int *w, int *h, float t, int draw) {
    const pel_gfx_source_fn screens[] = {s_src.results, s_src.title, s_src.menu, s_src.map};
    for (pel_gfx_source_fn fn : screens) {
        if (!fn || !fn(dst, w, h, t, draw)) continue;
        // Only a full picture may change the state; an in-between one of the same screen leaves
        // the load wait and the act hold alone.
        if (t >= 1.0f) {
            if (s_load >= 0) end_load();
            s_act_out = s_act_shown = 0;
        }
        return 1;
    }
    if (s_load >= 0) {
        if (t < 1.0f) return between(dst, w, h, t);
        if (draw) {
            const int width = pel_gfx_width();
            for (int i = 0; i < width * PEL_GFX_H; i++) dst[i] = BLACK;
            *w = width;
            *h = PEL_GFX_H;
        }
        s_act_out = s_act_shown = 0;
        return 1;
    }
    // In-between pictures leave here, so everything below runs once per full picture.
    if (t < 1.0f) return between(dst, w, h, t);

    const int act_view = render_act_view();
    const int present = g_pel_look.frame.present;
    note_camera();
    debug_dump();
    if (g_pel_act.level) {
        pause_art();
        counters(act_view);
    }
    if (act_view || !present) {
        s_act_out = 0;
    } else {
        // The hold can begin only on the first picture after the act view ends, because
        // s_act_shown is cleared below. It then lasts until the scene goes, the act view returns
        // or the colour offset reaches black.
        if (s_act_shown && gv_rd(GV_soft_reset) == 0) s_act_out = 1;
        if (s_act_out && offset_enabled()) {
            // The game has faded to black: the act picture may go.
            int rgb[3];
            offset_rgb(rgb);
            if (rgb[0] <= -255 && rgb[1] <= -255 && rgb[2] <= -255) s_act_out = 0;
        }
    }
    s_act_shown = 0;
    if (!g_pel_act.level) return 0;
    // Outside the act view and without a hold, the act is drawn only for the results' act end with
    // a scene. Otherwise a scene or a running title card is needed.
    if (!act_view && !s_act_out) {
        if (!(pel_results_act_end() && present)) return 0;
    } else if (!present && g_pel_look.card.countdown <= 0) {
        return 0;
    }
    s_act_shown = act_view;
    // With the Korvix look selected and no wipe, the state above is still kept up to date but
    // nothing is drawn.
    if (!draw) return 1;
    const int width = pel_gfx_width();
    s_draw(dst, width);
    *w = width;
    *h = PEL_GFX_H;
    s_btk.valid = 0;
    // Paused, held and card-only pictures leave no snapshot, so between refuses and no in-between
    // picture is made from them.
    if (act_view && present && gv_rd(GV_pause_state) <= 0) snapshot(width);
    return draw;
}

// Mixes the Korvix picture's rows into the Pelmora picture in dst for the current wipe step;
// 0 when the Korvix picture could not be had at the same size.
int wipe_mix(u32 *dst, int width, int height) {
    // The step is eased with 3f² - 2f³ and scaled so the diagonal edge, band included, crosses the
    // whole picture. At 320 x 224 the path is 568 dots; step 19 gives f 0.5 and u 284.
    const float f = static_cast<float>(s_wipe + 1) / WIPE_STEPS;
    const int u = static_cast<int>(f * f * (3.0f - 2.0f * f) *
                                   static_cast<float>(width + height + WIPE_BAND));
    const int to_pel = s_wipe_to_pel;
    // Band start of row y: where the Pelmora part ends.
    auto band = [&](int y) { return to_pel ? u - WIPE_BAND - y : width + height - 1 - u - y; };
    // The first row the Korvix part reaches, so rows above it need not be rendered. At the last
    // step towards Pelmora no row is left and dst stands as it is.
    int first = to_pel ? u - WIPE_BAND - width + 1 : height - u;
    if (first < 0) first = 0;
    if (first >= height) return 1;
    int w2 = 0, h2 = 0;
    if (!s_korvix_rows || !s_korvix_rows(s_wipe_korvix, &w2, &h2, first, height) || w2 != width ||
        h2 != height)
        return 0;
    for (int y = first; y < height; y++) {
        // Dots left of the band keep the Pelmora picture already in dst. With u 284 towards
        // Pelmora, row 0 has its band at 260 to 283 and Korvix from 284 on; each row down shifts
        // it one dot left.
        const int bs = band(y);
        u32 *row = dst + y * width;
        const u32 *kor = s_wipe_korvix + y * width;
        for (int x = bs < 0 ? 0 : bs; x < width; x++) {
            const int i = x - bs;
            bool korvix;
            if (i >= WIPE_BAND) {
                korvix = true;
            } else {
                // Ordered dither: v runs from 0 to 360 and the Korvix share grows with i. Towards
                // Pelmora it goes from no dots at i 0 to 15 of 16 at i 23; towards Korvix from 1
                // of 16 to all.
                const int v = 24 * BAYER[y & 3][x & 3];
                korvix = to_pel ? !(v < 384 - 16 * i) : v < 384 - 16 * (23 - i);
            }
            if (korvix) row[x] = kor[x];
        }
    }
    return 1;
}

} // namespace

int pel_gfx_width(void) {
    int w = platform_display_width(PEL_GFX_H);
    if (w < 320) w = 320;
    if (w > PEL_GFX_W_MAX) w = PEL_GFX_W_MAX;
    return w;
}

float pel_gfx_wipe_t(void) {
    return s_wipe_t;
}

int pel_gfx_between(void) {
    return s_between;
}

int pel_gfx_wipe_to_pel(void) {
    return s_wipe_to_pel;
}

void pel_gfx_scene_cam(int *x, int *y) {
    // During an in-between picture the live frame holds the moved camera, so the snapshot's
    // unmoved one is given.
    const pel_gfx_scene &f = s_between ? s_btk.look[0].frame : g_pel_look.frame;
    *x = f.cam_x;
    *y = f.cam_y;
}

int pel_gfx_keep(void) {
    const int gfx = pel_graphics();
    // Says 1 whenever the Korvix look is selected, a wipe is under way, or the selection has
    // changed since the last full picture, which is when a wipe is about to start.
    if (!gfx || s_wipe >= 0) return 1;
    if (s_last_gfx < 0) return 0;
    return gfx != s_last_gfx;
}

int pel_gfx_picture(u32 *dst, int *w, int *h, float t) {
    if (t < 1.0f) {
        // While either of these sources runs there is no in-between picture; a 1 from it only
        // means refusal here.
        if ((s_src.special && s_src.special(dst, w, h)) || (s_src.seq && s_src.seq(dst, w, h)))
            return 0;
        if (s_wipe >= 0) return 0;
        return pel_graphics() ? screen_picture(dst, w, h, t, 1) : 0;
    }
    s_btk.valid = 0;
    if ((s_src.special && s_src.special(dst, w, h)) || (s_src.seq && s_src.seq(dst, w, h))) {
        s_act_out = s_act_shown = 0;
        return 1;
    }
    const int gfx = pel_graphics();
    const int old = s_last_gfx;
    s_last_gfx = gfx;
    if (old < 0 || old == gfx) {
        s_wipe_t = s_wipe >= 0 ? static_cast<float>(s_wipe + 1) / WIPE_STEPS : -1.0f;
        // Drawn during a wipe even when heading for the Korvix look, since wipe_mix needs the
        // Pelmora picture underneath.
        const int r = screen_picture(dst, w, h, 1.0f, s_wipe >= 0 || gfx);
        s_wipe_t = -1.0f;
        // Without a Pelmora picture there is nothing to mix, so the wipe is dropped and the change
        // becomes a cut.
        if (!r) {
            s_wipe = -1;
            return 0;
        }
    } else {
        s_wipe_t = -1.0f;
        if (!screen_picture(dst, w, h, 1.0f, 1)) {
            s_wipe = -1;
            return 0;
        }
        s_wipe_to_pel = gfx;
        // A reversal continues from the mirrored point, so the edge does not jump.
        s_wipe = s_wipe < 0 ? 0 : WIPE_STEPS - s_wipe;
    }
    if (s_wipe < 0) return gfx;
    if (!wipe_mix(dst, *w, *h)) {
        s_wipe = -1;
        return gfx;
    }
    pel_front_touch();
    s_wipe = s_wipe >= WIPE_STEPS - 1 ? -1 : s_wipe + 1;
    return 1;
}

void pel_gfx_init(void) {
    if (!pel_rom_present()) return;
    render_set_override(pel_gfx_picture);
    render_set_override_keep(pel_gfx_keep);
}

int pel_port_load_picture(int flag) {
    if (flag != 0) return s_load_skipped;
    // The lock is taken only when no wait is running, so a repeated call restarts the count
    // without locking twice.
    if (s_load < 0) pel_lock(1);
    s_load = 0;
    // The look at the start of the load decides the answer, and later calls with a nonzero flag
    // get the same one even if the look is switched meanwhile.
    s_load_skipped = pel_graphics();
    platform_set_rush(s_load_skipped);
    return s_load_skipped;
}

void pel_port_frame(void) {
    if (s_load >= 0) {
        if (render_act_view() || gv_rd(GV_soft_reset))
            end_load();
        else if (++s_load > LOAD_WAIT_MAX)
            end_load();
    }
    pel_music_vblank();
}

void pel_gfx_reset(void) {
    s_load = -1;
    platform_set_rush(0);
    s_act_out = s_act_shown = 0;
    pel_diff_disarm();
}

void pel_colour_offset(u32 *dots, int count) {
    if (!offset_enabled()) return;
    int rgb[3];
    offset_rgb(rgb);
    if (!rgb[0] && !rgb[1] && !rgb[2]) return;
    auto add = [](u32 c, int d) -> u32 {
        int v = static_cast<int>(c) + d;
        return static_cast<u32>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    for (int i = 0; i < count; i++) {
        const u32 d = dots[i];
        // Each channel is held to 0 to 255: with -64 on all three, 0xFF804020 becomes 0xFF400000.
        dots[i] = 0xFF000000u | add((d >> 16) & 0xFF, rgb[0]) << 16 |
                  add((d >> 8) & 0xFF, rgb[1]) << 8 | add(d & 0xFF, rgb[2]);
    }
}

int pel_colour_offset_key(s16 out[3]) {
    int rgb[3] = {0, 0, 0};
    const int on = offset_enabled();
    if (on) offset_rgb(rgb);
    // An enabled offset of all zeros counts as none, matching the early return in
    // pel_colour_offset.
    const int any = on && (rgb[0] || rgb[1] || rgb[2]);
    for (int i = 0; i < 3; i++) out[i] = static_cast<s16>(any ? rgb[i] : 0);
    return any;
}

u16 pel_fade_colour(u16 c, int step) {
    // Folds colours into a table of 0x700 bytes. Colours with even digits leave gaps, and the
    // upper half lands there: 0x0800 goes to 0x010, between 0x00E and 0x020, and 0x0EEE to 0x6FE,
    // the last word.
    const u32 i = c <= 0x7EF ? c : c - 0x7F0u;
    auto table = [&](int k) { return pel_r16(FADE_TABLES + 0x700u * static_cast<u32>(k) + i); };
    if (step <= 0) return 0;
    // Blue comes up first, from tables 1 to 6, and is full at steps 7 and 8. Steps 9 to 14 use the
    // same tables for green and red, and from 15 the colour is unchanged.
    if (step <= 6) return static_cast<u16>(table(step) & 0x0F00);
    if (step <= 8) return static_cast<u16>(c & 0x0F00);
    if (step <= 14) return static_cast<u16>((c & 0x0F00) | (table(step - 8) & 0x00FF));
    return c;
}

void pel_gfx_set_sources_for_test(const pel_gfx_sources *s) {
    s_src = s ? *s : SCREENS;
}

void pel_gfx_set_korvix_rows_for_test(int (*fn)(u32 *out, int *w, int *h, int first, int end)) {
    s_korvix_rows = fn ? fn : render_korvix_picture_rows;
}

void pel_gfx_set_draw_for_test(void (*fn)(u32 *dst, int w)) {
    s_draw = fn ? fn : draw_act;
}

void pel_gfx_reset_for_test(void) {
    std::memset(g_pel_vram, 0, sizeof g_pel_vram);
    g_pel_vram_version = 0;
    std::memset(g_pel_line, 0, sizeof g_pel_line);
    // Assigned rather than zeroed, because super and fade must start at -1.
    g_pel_look = pel_gfx_look{};
    std::memset(&g_pel_act, 0, sizeof g_pel_act);
    g_pel_act_version = 0;
    s_last_gfx = -1;
    s_wipe = -1;
    s_wipe_t = -1.0f;
    s_wipe_to_pel = 0;
    s_load = -1;
    s_load_skipped = 0;
    s_act_out = s_act_shown = 0;
    s_pause_anim = 0;
    s_between = 0;
    // The version counters restart at 0, so an old snapshot could otherwise match by number. The
    // sources and functions set for tests are not restored here.
    s_btk.valid = s_btk.vram_valid = s_btk.swapped = 0;
    s_btk.act_version = s_btk.vram_version = 0;
    s_btk.width = 0;
    s_dump_read = 0;
    s_dump_frame = -1;
    pel_upload_reset_for_test();
    pel_diff_clear();
    pel_scene_reset_for_test();
    g_pel_up_calls.pel_up_rp_on = nullptr;
}
