// The sprite chip (SPE): its command record, its display state, the walk state and the entry
// points through which the renderer draws a command list, erases and tracks framebuffers.
#pragma once

#include "host/types.h"

#include <cstring>

// --- Command list ----------------------------------------------------------------------------
// The list lives in SPE VRAM (512 KiB at console 0x05C00000) as 32-byte big-endian commands,
// starting at offset 0. spe_cmd is the host-order image of one command.

constexpr u32 SPE_VRAM_SIZE = 0x80000u;
constexpr u32 SPE_VRAM_MASK = 0x7FFFFu;
constexpr u32 SPE_CMD_SIZE = 32;
constexpr u32 SPE_CMD_LAST = 0x7FFE0u; // offset of the last command slot
constexpr u32 SPE_CMD_LIMIT = 65536;   // commands a walk passes before it cuts a looping list

struct spe_cmd {
    u16 ctrl; // control word
    u16 link; // jump or call target: offset (link * 8) & 0x7FFE0
    u16 pmod; // draw mode
    u16 colr; // colour bank, lookup table / 8, or the dot value of untextured commands
    u16 srca; // texture offset / 8
    u16 size; // bits 13-8 width / 8, bits 7-0 height
    u16 xa, ya, xb, yb, xc, yc, xd, yd; // vertices, 13-bit signed
    u16 grda;                           // gouraud table / 8 ("WD" in user clips with wide values)
    u16 unused;
};
static_assert(sizeof(spe_cmd) == SPE_CMD_SIZE, "spe_cmd is the 32-byte command");

// Field offsets inside a command, for code that writes commands into console memory.
enum : u32 {
    SPE_OFF_CTRL = 0,
    SPE_OFF_LINK = 2,
    SPE_OFF_PMOD = 4,
    SPE_OFF_COLR = 6,
    SPE_OFF_SRCA = 8,
    SPE_OFF_SIZE = 10,
    SPE_OFF_XA = 12,
    SPE_OFF_YA = 14,
    SPE_OFF_XB = 16,
    SPE_OFF_YB = 18,
    SPE_OFF_XC = 20,
    SPE_OFF_YC = 22,
    SPE_OFF_XD = 24,
    SPE_OFF_YD = 26,
    SPE_OFF_GRDA = 28,
};

// ctrl bits.
enum : u16 {
    SPE_CTRL_END = 0x8000,
    SPE_CTRL_SKIP = 0x4000,
    SPE_CTRL_JUMP_MASK = 0x3000,
    SPE_CTRL_JUMP = 0x1000,
    SPE_CTRL_CALL = 0x2000,
    SPE_CTRL_RETURN = 0x3000,
    SPE_CTRL_ZOOM_MASK = 0x0F00,
    SPE_CTRL_VFLIP = 0x0020,
    SPE_CTRL_HFLIP = 0x0010,
    SPE_CTRL_CODE_MASK = 0x000F,
};

// Command codes (ctrl bits 3-0).
enum : u16 {
    SPE_NORMAL_SPRITE = 0,
    SPE_SCALED_SPRITE = 1,
    SPE_DISTORTED_SPRITE = 2, // 3 too
    SPE_POLYGON = 4,
    SPE_POLYLINE = 5, // 7 too
    SPE_LINE = 6,
    SPE_USER_CLIP = 8, // 11 too
    SPE_SYSTEM_CLIP = 9,
    SPE_LOCAL_COORD = 10,
};

// pmod bits.
enum : u16 {
    SPE_PMOD_MSB_ON = 0x8000,
    SPE_PMOD_EVEN_TEXELS = 0x1000,
    SPE_PMOD_NO_PRECLIP = 0x0800,
    SPE_PMOD_USER_CLIP = 0x0400,
    SPE_PMOD_CLIP_OUTSIDE = 0x0200,
    SPE_PMOD_MESH = 0x0100,
    SPE_PMOD_END_OFF = 0x0080,
    SPE_PMOD_TRANS_OFF = 0x0040,
    SPE_PMOD_MODE_MASK = 0x0038,
    SPE_PMOD_GOURAUD = 0x0004,
    SPE_PMOD_CALC_MASK = 0x0003,
};

// A command's host-order image from its 32 big-endian bytes, and back.
inline void spe_cmd_load(spe_cmd *c, const u8 *p) {
    u16 w[16];
    std::memcpy(w, p, sizeof w);
    for (int i = 0; i < 16; i++) w[i] = bswap16(w[i]);
    std::memcpy(c, w, sizeof w);
}
inline void spe_cmd_store(u8 *p, const spe_cmd *c) {
    u16 w[16];
    std::memcpy(w, c, sizeof w);
    for (int i = 0; i < 16; i++) w[i] = bswap16(w[i]);
    std::memcpy(p, w, sizeof w);
}

// The 13-bit two's-complement value of a vertex word (bits 15-13 ignored).
inline s32 spe_s13(u16 v) {
    return static_cast<s32>(v & 0x0FFF) - static_cast<s32>(v & 0x1000);
}

// --- Display state ---------------------------------------------------------------------------
// Set by the sprite library calls, the renderer's reset and the special stage; read by the
// r_spe_walk (8-bit mode), the erase and the framebuffer change. The padding is explicit so that
// copies compare byte for byte.
struct spe_display {
    u8 tv_mode; // 0 to 7
    u8 pad0[3];
    s32 width;  // display width in dots
    s32 height; // display height in lines
    u8 fb8;     // 1: 8-bit dots, 1024 a row
    u8 interlace;
    u16 erase_color;                            // value of erased dots (its low byte in 8-bit mode)
    s32 erase_x1, erase_y1, erase_x2, erase_y2; // erase window, inclusive
    u8 change_mode; // 0 every frame, 1 every n frames, 2 manual, 3 manual with erase
    u8 erase_at_change;
    u8 pad1[2];
    s32 interval;
};

extern spe_display g_rspe;

// --- Sprite framebuffer ----------------------------------------------------------------------

constexpr int SPE_FB_PITCH = 1040; // dots a row
constexpr int SPE_FB_ROWS = 512;

// --- Walk state and walk record --------------------------------------------------------------

// What a list leaves for the next one: clips, local origin and the last list's command count.
struct spe_walk_state {
    s32 sys_x2, sys_y2;                     // system clip right and bottom (top-left is 0, 0)
    s32 user_x1, user_y1, user_x2, user_y2; // user clip, inclusive
    s32 local_x, local_y;                   // local origin
    s32 command_count;                      // commands run by the last walk that ended its list
};
static_assert(sizeof(spe_walk_state) == 36, "the walk state is copied as 36 bytes");

// A walk that can stop after a work budget and resume later.
struct spe_walk {
    u32 next;    // offset of the next command to look at
    u32 ret;     // return offset of a call
    u32 in_call; // 1 while a call is in progress
    u32 run;     // commands executed
    u32 visited; // commands passed, executed or skipped
    u32 done;    // 1 once the list has ended
    u32 work;    // work of this record's walks
    spe_walk_state state;
};

// --- Drawn spans and true-alpha records read by the compositor -------------------------------

// Per row, the columns drawn since the last erase of a tracked framebuffer.
struct fb_spans {
    s32 valid; // 1 when tracked and erased since registration, else everything is 0
    u16 erase; // value of every undrawn dot of the window
    s32 win_x1, win_y1, win_x2, win_y2; // the last erase's window, inclusive
    const s16 *first;                   // 512 rows: leftmost drawn column, 0x7FFF when none
    const s16 *last;                    // 512 rows: rightmost drawn column, -1 when none
};

// An inclusive rectangle in framebuffer dots.
struct alpha_box {
    s32 x0, y0, x1, y1;
};

// The alternative framebuffers of a framebuffer drawn with true alpha.
struct alpha_info {
    u16 *alt;
    s32 count1;
    const alpha_box *list1;
    u16 *alt_a, *alt_b;
    s32 count2;
    const alpha_box *list2;
};

// --- Entry points ----------------------------------------------------------------------------
// A VRAM image is 512 KiB laid out as SPE VRAM: the live one in the console image, or a copy. A
// null image means the live one.

// Walk state: system clip (319, 223), user clip (0, 0)-(319, 223), origin (0, 0), count 0.
void r_spe_reset(void);
int render_spe_last_command_count(void);
// The current walk state and its size (36), for callers that keep copies of it.
spe_walk_state *r_spe_state(int *size);
// Loads a walk state kept with r_spe_state; any size but 36 is ignored.
void r_spe_set_state(const void *state, int size);
// A fresh walk record in the current walk state.
void r_spe_walk_start(spe_walk *w);

// Draws the whole list from the live VRAM into fb; returns the commands executed.
int r_spe_draw(u16 *fb);
// The same from an image, with a horizontal offset and optional per-command offset tables
// (16384 signed 16-bit entries each, indexed by command offset / 32).
int r_spe_draw_ex(u16 *fb, const u8 *vram, int xoff, const s16 *shift_x, const s16 *shift_y);
// Draws the rest of w's list, stopping at a command boundary once budget work is done
// (negative: no limit); 1 when the list ended, 0 when the budget stopped it.
int r_spe_walk_draw(spe_walk *w, u16 *fb, const u8 *vram, int xoff, s32 budget);
// The same for a fresh w with no limit, the list's rows cut into bands drawn side by side on the
// band threads (the list is walked once beforehand, its drawing commands noted with the rows
// they can reach; each band draws the dots in its rows of the commands meeting them): the same
// dots, walk state and work as r_spe_walk_draw. rows: the rows the bands share out (the last band
// takes every row below them). With true alpha, or below two band threads, r_spe_walk_draw.
int r_spe_walk_draw_rows(spe_walk *w, u16 *fb, const u8 *vram, int xoff, int rows);
// The same in three steps, for bands run among others: r_spe_rows_start makes J for the fresh
// w and returns its bands (0: draw with r_spe_walk_draw instead); r_spe_rows_band(J, b) draws
// band b, on any thread; once every band is done, r_spe_rows_finish on the starting thread
// leaves w, the walk state and the work counter as r_spe_walk_draw would and returns 1 when the
// list ended. J's command records are kept from one start to the next (J zero-filled before
// its first start; r_spe_rows_free gives them back). r_spe_rows_start may also run on another
// thread than the one that finishes, when r_spe_rows_any_thread said so on that one: that one
// then calls r_spe_rows_adopt before the bands, which counts the work from its counter.
struct spe_row_cmd;
struct spe_fb_track;
// r_spe_erase in two steps, for bands of rows: r_spe_erase_plan does what belongs to no one row
// and notes the rows' fills in e (0: none are left); r_spe_erase_rows then fills rows y1 .. y2
// of them, on any thread, each row by one thread before anything is drawn in it.
struct spe_erase {
    u16 *fb;
    spe_fb_track *track; // the drawn spans refilled row by row, or null: the whole window
    u16 v;
    s32 x1, y1, x2, y2;
};
int r_spe_erase_plan(spe_erase *e, u16 *fb, int extra_x);
void r_spe_erase_rows(const spe_erase *e, s32 y1, s32 y2);
constexpr int SPE_ROWS_MAX_BANDS = 64;
struct spe_rows {
    spe_walk first; // the walk of the whole list, less the work the bands count
    const u8 *vr;
    u16 *fb;
    int xoff;
    int bands;
    s32 rows;
    u32 work0; // the starting thread's work counter at the start
    // The list's drawing commands in list order, and the rows each can draw in (y1 > y2:
    // none; band 0 runs them for their work).
    spe_row_cmd *cmds;
    s16 (*span)[2];
    u32 n, cap;
    int full; // 1: the records could not grow
    // An erase whose rows each band fills before its dots (set after the start; 0: none).
    spe_erase erase;
    int erase_on;
    // The work of the commands whose rows start in each band (band 0: also those without rows).
    u32 band_work[SPE_ROWS_MAX_BANDS];
    // The list's estimated cost of rows 0 .. r - 1 (of those the bands share out), by which
    // the rows are cut into bands of like cost.
    u64 cost[SPE_FB_ROWS + 1];
};
void r_spe_rows_free(spe_rows *J);
int r_spe_rows_start(spe_rows *J, const spe_walk *w, u16 *fb, const u8 *vram, int xoff, int rows);
int r_spe_rows_any_thread(void);
void r_spe_rows_adopt(spe_rows *J);
void r_spe_rows_band(void *J, int b);
int r_spe_rows_finish(const spe_rows *J, spe_walk *w);
// Copies into copy (512 KiB) every command, table and texture the rest of w's list reads, at
// their own offsets; w, the walk state and the work counter are left as they were.
int r_spe_walk_copy(const spe_walk *w, const u8 *vram, u8 *copy, int xoff);
// Draws the rest of w's list into fb without changing w, the walk state or the work counter.
int r_spe_walk_redraw(const spe_walk *w, u16 *fb, const u8 *vram, int xoff);
// Follows the whole list without drawing, so the walk state ends as the list leaves it.
int r_spe_walk_state(const u8 *vram, int xoff);
// Draws the whole list with the commands and gouraud tables below length (rounded down to a
// multiple of 32) read from alt; 0 when a texture or lookup table lay below that limit.
int r_spe_draw_alt(u16 *fb, const u8 *alt, u32 length);

// Erases g_rspe's erase window of fb (its right edge widened by extra_x).
void r_spe_erase(u16 *fb, int extra_x);
// Registers fb for drawn-span tracking (four framebuffers at most).
void r_spe_fb_track(u16 *fb);
// Makes fb's next erase a full one.
void r_spe_fb_reset(u16 *fb);
// The drawn spans of fb; all zero when fb is not tracked or not erased since registration.
fb_spans *r_spe_fb_spans(fb_spans *out, const u16 *fb);

// True alpha: the switch, and the alternative framebuffers of a framebuffer (all zero when fb
// was not drawn with true alpha, or its first list is empty).
void r_spe_alpha(int on);
int r_spe_alpha_on(void);
alpha_info *r_spe_alpha_info(alpha_info *out, const u16 *fb);

// --- Dither classification -------------------------------------------------------------------
// Finds checkerboard dithers (every other dot drawn) in an area of w x h texels, row-major; a
// texel of 0 is empty and texel values are only compared for equality. None of these keep state.

// Flag bits per dot: a hole is the whole byte DITHER_HOLE.
enum : u8 { DITHER_OPAQUE = 1, DITHER_ALONE = 2, DITHER_DOT = 4, DITHER_HOLE = 8 };

struct dither_counts {
    s32 opaque; // opaque texels
    s32 alone;  // opaque texels without an opaque left, right, upper or lower neighbour
    s32 dither; // alone texels with an alone texel on a diagonal
    s32 holes;  // empty texels marked as holes
};

// Writes a flag byte for each of the w x h dots and, when counts is given, the counts; 1 when
// the area is a dither pattern. edge_holes also marks empty border dots beside two dither dots.
int render_dither_rules(const u32 *texels, int w, int h, int edge_holes, u8 *flags,
                        dither_counts *counts);
// The value to fill dot index with, from its neighbours (0 when none qualifies); with labels,
// only neighbours whose label byte equals label take part.
u32 render_dither_fill(const u32 *texels, const u8 *flags, int w, int h, int index,
                       const u8 *labels, int label);
// From the rules' flags and counts: mask 1 for every dot drawn see-through, the texels with their
// holes filled, and the box of the mask (x0 = w, y0 = h, x1 = y1 = -1 when empty).
void render_dither_see(const u32 *texels, int w, int h, const u8 *flags,
                       const dither_counts *counts, u8 *mask, u32 *filled, alpha_box *box);
// Rules (without edge holes) and, for a pattern, render_dither_see, on areas of at most 4096 dots;
// 1 when a pattern was found. Counts are always written (zero for a refused size).
int render_dither_look(const u32 *texels, int w, int h, u8 *flags, dither_counts *counts, u8 *mask,
                       u32 *filled, alpha_box *box);
// render_dither_look with flags and counts of its own.
int render_dither_classify(const u32 *texels, int w, int h, u8 *mask, u32 *filled, alpha_box *box);
// An 8 x 8 cell of colour indices: 1 when it is a pattern, with the see-through and hole masks
// (bit x of byte y) and the fill index of every hole; 0 and nothing written otherwise.
int render_dither_cell(const u8 *cell, u8 *see, u8 *holes, u8 *fill);

// --- Dither runs across pieces ---------------------------------------------------------------
// Sprites drawn side by side whose dithers line up are classified together on one canvas.

// One piece, filled by the caller; the join writes the last six fields.
struct dither_piece {
    s64 key;                                // equal keys mean equal texture content
    s32 x, y;                               // framebuffer position of the texture's top-left dot
    s32 w, h;                               // texture size
    s32 clip_x0, clip_y0, clip_x1, clip_y1; // what the piece covers on the framebuffer, inclusive
    s32 hflip, vflip;
    s32 color_group; // pieces with equal values share a palette
    s32 own_dither;  // nonzero: the texture is a dither pattern by itself
    s32 phase;       // parity of x + y (texture coordinates) of its dither dots
    s32 tbox_x0, tbox_y0, tbox_x1, tbox_y1; // its dither area in texture coordinates, inclusive
    void *user;                             // handed to the texel callback
    s32 group;                              // written: union-find parent
    s32 screen_phase;                       // written: parity of x + y on the framebuffer
    s32 sbox_x0, sbox_y0, sbox_x1, sbox_y1; // written: the dither area on the framebuffer
};

// One texel to patch: kind 0 clears it (drawn see-through), kind 1 fills the empty texel with
// color (24 bits). texel is x + w * y in the piece's texture.
struct dither_add {
    u16 piece;
    u16 texel;
    u8 kind;
    u32 color;
};

// Texel index of plane 0 (own texels), 1 (holes filled) or 2 (see-through dots cleared) of a
// piece's texture; 0 is empty.
typedef int (*dither_get_fn)(void *user, int plane, int index);

// Scratch record of one caller, with a cache of recent groups; free it with std::free.
struct dither_join;
dither_join *render_dither_join_new(void);
// Writes at most max adds, group by group; 0 for a null record or fewer than two pieces.
int render_dither_join(dither_join *join, dither_piece *pieces, int n, dither_get_fn get,
                       dither_add *adds, int max);
