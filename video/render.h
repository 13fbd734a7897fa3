// The frame renderer: the per-frame pipeline from the console image to a picture, the views that
// widen pictures, picture overrides and private drawing, the vertical-blank latch with the
// sprite framebuffer handshake, and the sprite library calls.
#pragma once

#include "host/types.h"

struct bge_live;
struct spe_display;

// --- Frame cycle ---------------------------------------------------------------------------

// Makes sure the console image exists (fatal otherwise), resets the rendering pipeline and
// registers the renderer's per-frame function and picture source with the platform.
void render_init(void);
// Waits for the list job and brings every buffer, record and view back to its start values.
void render_reset(void);
// Once per console frame: changes the sprite framebuffers, draws the new list on the job
// thread, composes the displayed one with the background screens.
void render_frame(void);
// The next render_frame draws and composes nothing (the last picture stays).
void render_skip_frame(int flag);
// Draws the current list into the displayed framebuffer and composes at once; 1 when the
// picture went to the RGB565 buffer.
int render_frame_immediate(void);
int render_frame_immediate_rgb565(void);
// Clears both framebuffers and every record that describes their contents.
void render_spe_clear(void);
// The picture source: the picture at fraction t of the game frame (the last picture at t >= 1,
// and whenever no in-between picture can be made).
const u32 *render_frame_at(float t, int *w, int *h);

// The caller's 704 x 512 RGB565 buffer (null: none); wide pictures are composed into it.
void render_set_rgb565(u16 *buf);
// The last picture when it is RGB565 (its size where asked), else null.
const u16 *render_get_frame_rgb565(int *w, int *h);
// The last picture as 32-bit dots; its size where asked.
const u32 *render_get_frame(int *w, int *h);
// The displayed sprite framebuffer (pitch 1040, 512 rows), its deferred list drawn.
u16 *render_spe_display_fb(int *w, int *h);

// Measurements: the framebuffer-change time and the composition time of the last frame in us.
void render_set_timing(int on);
const u32 *render_last_timing(void);

// Writes 32-bit dots (rows top to bottom) as a 24-bit BMP; 1 on success. On any failure the
// result is 0 and no partial file is left.
int render_write_bmp(const char *path, const u32 *pixels, int w, int h);

// --- Framebuffer change requests -----------------------------------------------------------

// A change at the next frame (erase: with erase); r_spe_erase_next makes the next requested
// change erase.
void r_spe_change_next(int erase);
void r_spe_erase_next(void);
void render_spe_request_change(int erase);

// --- Views ---------------------------------------------------------------------------------

// The margin per side of gameplay pictures (0 unless the act view is on and the width is 320).
int r_wide_extra(void);
// The margin per side in the title view.
int render_title_extra(void);
void r_set_act_view(int on);
// Keeps pictures wide after the act view ends; returns the margin (held only when taken).
int r_hold_act_view(void);
void render_title_view(int on);
void r_set_pause_view(int on);
void r_set_logo_view(int on);
void r_planes_drawn(void);
int render_act_view(void);
int render_title_black(void);
// The display width for a picture height.
int r_display_width(int h);

// --- Private drawing, overrides, console pictures ------------------------------------------

// Draws the current list into the private framebuffer (with alt: commands below len read from
// it); 0 when a texture lay below len, else 1. The walk state is kept.
int render_own_draw(const u8 *alt, u32 len);
// Composes the private framebuffer: 1 into out32, 2 into out565, 0 when an RGB565 picture was
// asked for one that gets side pillars (nothing written).
int render_own_compose(u32 *out32, u16 *out565, int *w, int *h);
void render_own_drop(void);
void render_own_commit(void);

// An override makes whole pictures: (picture buffer, &width, &height, t), nonzero when it did.
typedef int (*render_override_fn)(u32 *px, int *w, int *h, float t);
void render_set_override(render_override_fn fn);
// While an override is active: nonzero keeps lists drawn at each change, 0 defers them.
void render_set_override_keep(int (*fn)(void));
// From inside an override: show buf instead of the buffer passed.
void render_override_picture(const u32 *buf);
const u32 *render_override_shown(void);
// The console picture from the displayed framebuffer into out (704 x 512), all rows or rows
// first..end-1 of a wide picture; result as compose (0).
int render_korvix_picture(u32 *out, int *w, int *h);
int render_korvix_picture_rows(u32 *out, int *w, int *h, int first, int end);

// --- Vertical blank and the display library ------------------------------------------------

void SCL_VblankStart(void);
void SCL_VblankEnd(void);
void SCL_DisplayFrame(void);
void SCL_SetFrameInterval(u32 interval);

// variable: console address of a 32-bit variable that receives SPE VRAM's address.
void SPR_Initial(u32 variable);
void SPR_SetTvMode(u32 mode, u32 resolution, u32 interlace);
void SPR_SetEraseData(u32 colour, u32 x1, u32 y1, u32 x2, u32 y2);
void SPR_SetEosMode(void);

bge_live *render_bge_live(void);
spe_display *render_spe_live(void);

// --- Test seams ----------------------------------------------------------------------------

// Forgets the options and environment read once, so the next frame reads them again.
void render_reset_for_test(void);
// Per-frame facts for tests: the list was left undrawn, the BGE inputs were unchanged, the
// frame composed nothing, the displayed framebuffer index.
struct render_frame_facts {
    int spe_skipped;
    int bge_static;
    int composed_nothing;
    int disp;
    int pillar;
    int width, height;
    int rest_pending; // a split list's remainder waits for the next change
    int deferred;     // the displayed framebuffer's list is deferred
};
void render_facts(render_frame_facts *out);
