// Internals shared by the frame renderer's files: its buffers, the per-framebuffer records, the
// change and view state, and the steps one file calls in another.
#pragma once

#include "host/types.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/spe.h"

constexpr int R_OUT_W = 704;
constexpr int R_OUT_H = 512;
constexpr size_t R_FB_DOTS = size_t(SPE_FB_PITCH) * SPE_FB_ROWS;
constexpr size_t R_OUT_DOTS = size_t(R_OUT_W) * R_OUT_H;
constexpr int R_CMD_SLOTS = 16384; // command offset / 32
constexpr int R_ROWS_ALL = 0x40000000;

// --- State by lifetime (render.cpp) ---------------------------------------------------------
// g_render_buf: the buffers, allocated once for the program. g_render_fbs: the two sprite
// framebuffers' records, kept across frames. g_render_frame: the last picture's output and
// geometry. g_render_same: the unchanged-frame test across frames. Each has its reset beside it.

struct render_buffers {
    u16 *fb[2];
    u32 *out;
    u32 *iout;
    u16 *ifb;
    u8 *snap[3];
    s16 *move_x, *move_y, *off_x, *off_y;
    u16 *out565;
};
extern render_buffers g_render_buf;

// Per sprite framebuffer, and which one is displayed.
struct render_fb_records {
    int xoff[2];
    int title[2];
    int alpha[2];
    int def[2];
    int disp;
};
extern render_fb_records g_render_fbs;
void r_fbs_reset(void);

struct render_frame_state {
    // Output.
    int out_w = 320, out_h = 224;
    int out_is_565 = 0;
    const u32 *ovr_px = nullptr;
    // Frame geometry.
    int fs_h = 224, fs_W = 320, fs_cw = 320, bge_pillar = 0;
};
extern render_frame_state g_render_frame;
void r_frame_state_reset(void);

// The statistics counters the row comparison adds to.
struct render_stats {
    long period;
    long frames, no_list, bge_same, nothing, rows_compared, rows_same;
};

// Unchanged frames.
struct render_same_state {
    int mode = -1; // -1 not read, 0 off, 1 on, 2 verify
    u32 frame_seq = 0;
    int spe_skipped = 0;
    int bge_static = 0;
    u8 rowsame[512];
    render_stats st;
};
extern render_same_state g_render_same;
void r_same_reset(void);

// Allocates every buffer on first need (fatal when one is missing).
void r_alloc_buffers(void);
// The background registers the game writes directly, into g_rlive.
void r_read_game_registers(void);
// Invalidates the last-composition record.
void r_lc_invalidate(void);
// The walk state, checked to be the record the renderer keeps (fatal otherwise).
const spe_walk_state *r_walk_state_checked(void);

// --- Framebuffer change and list job (render_change.cpp) -----------------------------------
// Kept across frames; r_change_reset below resets it with the rest of the change state.
struct render_change_state {
    int next = 0, next_erase = 0, erase_next = 0;
    int armed = 0, armed_erase = 0;
    int back_stale = 0;
    int job_on = 0;
    int rest_on = 0;
    int fb_same = 0;
    int snap_back = -1, snap_disp = -1, snap_dprev = -1;
};
extern render_change_state g_render_change;

void r_spe_frame_change(int erase);
void r_spe_ensure(int i);
// Waits for the list job when one is out.
void r_job_wait(void);
// Finishes a pending split-list remainder (draws it now).
void r_rest_finish(void);
// Drops a pending remainder; 1 when there was one.
int r_rest_drop(void);
// Invalidates the last-list record and the same-list flag.
void r_ld_invalidate(void);
// Resets the change state (requests, remainder, deferred records, snapshots).
void r_change_reset(void);
// Whether snapshots are taken (in-between pictures wanted or "interp-shots" given).
int r_snapshots_wanted(void);
// The walk state and the display state snapshot b's list is drawn with (null for no snapshot).
const spe_walk_state *render_snap_walk(int b);
const spe_display *render_snap_spe(int b);
// Forgets the options read once.
void r_change_reset_for_test(void);

// --- Views and composition (render_view.cpp) -----------------------------------------------
// Kept across frames; r_views_reset below resets it.
struct render_view_state {
    int act_view, planes_pending, act_held, held_extra, held_flat;
    int title_view, title_wide, title_black;
    int pause_view, pause_drawn, pause_pillar, logo_view;
};
extern render_view_state g_render_view;

// The widescreen margin for a picture height (224 when 0 or less).
int r_wide_extra_for(int h);
// This frame's view flags (pause pillars, the held act view, the title's width) and frame
// geometry (picture height and widths, pillars beside the background), from the live registers
// just read; change_due: the framebuffers change this frame (the other one is shown). Called
// before the skip and unchanged-input tests, which read them.
void r_views_frame(int change_due);
// Composes the BGE screens with fb (drawn at x offset xoff) into out565 when given and the
// picture is wide, else out32; stores the size; 1 for RGB565.
int r_compose_into(u32 *out32, u16 *out565, const u16 *fb, int xoff, int *w, int *h);
// The same for a wide picture of rows row0 .. row1 - 1 alone (the others left as they are);
// a picture with side pillars is composed whole.
int r_compose_rows_into(u32 *out32, u16 *out565, const u16 *fb, int xoff, int row0, int row1,
                        int *w, int *h);
// Whether a picture of the current state is wide (as r_compose_into decides).
int r_picture_is_wide(void);
// The size of a wide picture of the current state: its rows, its width and the console's.
void r_wide_geometry(int *rows, int *w, int *cw);
// The flatness test of a held act view and the black test of the title view.
void r_views_after_compose(void);
// The colour a picture has where only the back screen's black shows.
u32 r_pillar_colour(void);
void r_views_reset(void);
void r_views_reset_for_test(void);

// --- Sprite library (spr.cpp) ---------------------------------------------------------------
// g_rspe's reset values but the interval: TV mode 0, 320 x 224, every-frame change with erase,
// the erase window the whole picture in erase_colour.
void r_spe_display_reset(u16 erase_colour);

// --- Private drawing, overrides (render_own.cpp) -------------------------------------------
// The override and the row range, kept until changed; r_own_reset below resets them.
struct render_own_state {
    render_override_fn fn = nullptr;
    int (*keep)(void) = nullptr;
    int overridden = 0;
    const u32 **hook = nullptr;
    int rows0 = 0, rows1 = R_ROWS_ALL;
};
extern render_own_state g_render_own;

void r_own_reset(void);
// Registers the private framebuffer for span tracking again.
void r_own_reset_for_test(void);

// --- In-between pictures (render_between.cpp) ----------------------------------------------
// One command of a parsed list: where it is, the words that identify it and vertex A.
struct cmd_item {
    u32 addr; // byte offset in SPE VRAM
    u16 ctrl, pmod, colr, size, srca;
    s32 x, y; // vertex A, 13-bit signed
    u32 matched;
};
constexpr int R_ITEMS_MAX = 2048;     // records kept of one list
constexpr int R_PARSE_VISITS = 16384; // commands a parse passes before it gives up

// The drawing commands of a 512 KiB copy of SPE VRAM, in list order; returns their count.
int r_parse_list(const u8 *copy, cmd_item *items);
// Pairs each record of la, in order, with the unmatched record of lb of the same command
// number, draw mode and colour word at the lowest cost below 33 (the distance from where the
// camera motion puts it, + 4 for another size, + 2 for another texture; the earlier on a tie),
// marking it matched, and stores the motion to it at record address / 32 in move_x, move_y;
// a record without one moves with the camera or, as a fixed overlay, stays.
void r_match_lists(const cmd_item *la, int na, cmd_item *lb, int nb, int camx, int camy,
                   s16 *move_x, s16 *move_y);
// End of render_frame: scroll history, matching of the two last lists, the BGE copy.
void r_inbetween_prepare(void);
// The "interp-shots" test option, after each render_frame.
void r_interp_shots(void);
// Forgets the matching (reset and skipped frames).
void r_inbetween_forget(void);
// For tests: the last matching and the options read once.
struct inbetween_facts {
    int ok;         // the last frame's lists were matched
    int camx, camy; // its camera motion in dots
    int ncmd;       // commands of the displayed list
    int copy_valid; // a copy of the displayed frame's BGE memory exists
};
void r_inbetween_get_facts(inbetween_facts *out);
void r_inbetween_reset_for_test(void);

// --- Kept background lines of in-between pictures (render_reuse.cpp) ----------------------
// Composes the in-between picture of the live state with framebuffer fb (drawn at x offset
// xoff) into out32 as r_compose_into does, from the background lines kept under their keys
// where they match, with the sprite layer laid over them; content: the version of the
// background memory swapped in (another version forgets every kept line). 1 when it made the
// picture (its size stored), 0 when the caller composes it whole (nothing written): a wide
// picture only, without true alpha, rotation screens or the sprite window, with sprites
// above every screen.
int r_reuse_compose(u32 *out32, const u16 *fb, int xoff, u32 content, int *w, int *h);
// Forgets every kept line.
void r_reuse_forget(void);
// For tests: 0 off, 1 as in play, 2 lines kept at every picture (the kept lines stay), in
// place of the environment; -1 reads it again.
void r_reuse_set_for_test(int mode);
struct reuse_facts {
    int used;          // the last in-between picture was made from kept lines
    int rows_kept;     // rows whose background line was kept
    int rows_composed; // rows whose background line was composed and kept
    int rows_full;     // rows composed whole, their sprite dots not on top alone
};
void r_reuse_get_facts(reuse_facts *out);

// --- Kept decoded lines of in-between pictures (render_reuse.cpp) -------------------------
// Between two game frames only the scroll positions and the sprites move: a frame composed
// while in-between pictures are due keeps every normal screen's decoded lines, wider by the
// distance the screen moved since the frame before on the side it came from, and the
// in-between compositions take their lines from there, shifted by each screen's own offset.

// Around the frame's composition: from begin on the compositions keep their decoded lines
// (when in-between pictures are due and kept lines are on); end stops keeping.
void r_reuse_frame_begin(void);
void r_reuse_frame_end(void);
// The write generation from which a write into the background memory or colour RAM makes
// the frame's kept lines stale (0 when none were kept), and the wrap count it belongs to.
u32 r_reuse_frame_seq(void);
u32 r_reuse_frame_wraps(void);
// At the end of the frame: the kept lines show the copy of version content when unchanged is
// 1; otherwise they serve nothing.
void r_reuse_frame_bind(u32 content, int unchanged);
// Around an in-between composition of the live state with the background memory of version
// content swapped in: 1 when the kept lines serve it (lines they do not hold are decoded).
int r_reuse_lines_begin(u32 content);
void r_reuse_lines_end(void);
// With V3D_REUSE_VERIFY=1: composes the picture just made from kept lines again, whole,
// and logs where it differs.
void r_reuse_lines_verify(const u32 *px, const u16 *fb, int xoff, int w, int h);
// For tests: the lines the last in-between composition took from the kept ones, and those it
// decoded.
struct reuse_line_facts {
    int taken;
    int decoded;
};
void r_reuse_get_line_facts(reuse_line_facts *out);
// The 16.16 change of normal screen screen's scroll position from the frame before to the
// live registers, wrapped into its scroll area, as the in-between pictures move it.
void r_inbetween_motion(int screen, s64 *dx, s64 *dy);
