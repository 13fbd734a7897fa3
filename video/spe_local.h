// Internals shared by the sprite-chip walk and rasteriser: the drawing context, texture, gouraud
// and line records, the per-dot rules, the walk and the drawing paths it calls.
#pragma once

#include "video/spe.h"

// --- Records handed to the drawing paths, one set per command --------------------------------

// Drawing context: where and under which rules a command's dots go.
struct spe_draw {
    u16 *fb;                                // dot (0, 0); rows of SPE_FB_PITCH dots
    s32 clip_x1, clip_y1, clip_x2, clip_y2; // inclusive; no dot outside is written
    s32 clip_outside;                       // 1: dots inside the out_ rectangle are dropped
    s32 out_x1, out_y1, out_x2, out_y2;     // excluded rectangle, inclusive, unclamped
    s32 span_x1, span_x2;                   // horizontal clip before clamping
    s32 mesh;                               // 1: only dots with (x + y) even
    s32 msb_on;                             // 1: only bit 15 of the dot is set
    s32 color_calc;                         // 0 replace, 1 shadow, 2 half-luminance, 3 half
    s32 fb8;                                // 1: 8-bit framebuffer
};

// Texture of a sprite command.
struct spe_tex {
    s32 addr;      // byte offset in VRAM
    s32 width;     // dots a row, a multiple of 8
    s32 height;    // rows
    s32 mode;      // colour mode 0 to 5
    s32 colr;      // the command's colr
    s32 lut;       // byte offset of the mode-1 lookup table
    s32 trans_off; // 1: texel 0 is drawn
    s32 end_off;   // 1: end codes are ordinary texels
    const u8 *vr;  // image its texels and lookup table are read from (offsets & 0x7FFFF)
};

// Gouraud levels (0 to 31) of the four vertices: red, green, blue of A, then B, C and D.
struct spe_gouraud {
    s32 rgb[12];
};

// One line to draw (line and polyline edges, rows of quads).
struct spe_line {
    const spe_tex *tex; // null for a plain colour line
    const s32 *ctab;    // 16 colours for 4-bit textures (-1 transparent, -2 end code), or null
    s32 row;            // texture row sampled
    s32 flip;           // 1: the row is read from its far end
    s32 even_texels;    // 1: only even texels when the row is longer than the line
    s32 preclip;        // 1: horizontal textured lines starting outside the span are reversed
    u16 color;          // dot value of a plain colour line
    s32 gouraud;        // 1: shaded
    s32 g0[3];          // red, green, blue at the first dot
    s32 g1[3];          // red, green, blue at the last dot
    s32 antialias;      // 1: an extra dot at each minor-axis step
};

// --- State shared by the walk and the rasteriser, by lifetime --------------------------------
// g_spe_chip lives as long as the program; g_spe_tune holds the switches and counts tests set and
// read; g_spe_walk and g_spe_alpha belong to one list walk (further down). One walk at a time
// uses them on a thread: g_spe_chip and g_spe_walk are the thread's own, so that the bands of a
// list drawn by rows walk it side by side. Each has its reset beside it.

struct spe_chip_state {
    u32 work;      // running work count; only differences of it mean anything
    u32 rcp[2048]; // floor(2^32 / i); entry 1 still 0 means not filled yet
};
extern thread_local constinit spe_chip_state g_spe_chip;
void r_spe_chip_reset(void);

struct spe_tune_state {
    // 0 sends every normal sprite through the general set-up of the walk; 0 keeps the plain
    // lane's rows on their SSE2 form where the processor has AVX2.
    int plain_lane = 1;
    int plain_avx2 = 1;
    // line_ref_cut 0 makes r_spe_draw_line_ref step every dot of the line; line_ref_steps
    // counts the dots it stepped; quad_unbuffered 1 makes r_spe_draw_quad step every quad line
    // by line as it does from 4096 lines on.
    int line_ref_cut = 1;
    u64 line_ref_steps = 0;
    int quad_unbuffered = 0;
    // 1: r_spe_draw_quad and r_spe_draw_line_body only note their calls and draw nothing.
    int raster_log_only = 0;
    // 0 keeps shaded RGB rows on the texel-by-texel reads where the processor has SSSE3.
    int line_shuffle = 1;
    // 0 keeps those rows on the SSSE3 form where the processor has AVX2.
    int line_avx2 = 1;
    // 0 steps the three channels' levels of those rows apart where they are the same.
    int line_grey = 1;
    // 0 makes the stepping of each channel of those rows apart where channels rise alike.
    int line_share = 1;
    // 0 makes those steppings afresh for each row, also where the row before had the same.
    int line_steps_kept = 1;
    // 0 fills the one-colour rows of the walk dot by dot.
    int row_fill = 1;
};
extern spe_tune_state g_spe_tune;
void r_spe_tune_reset(void);

// The live SPE VRAM inside the console image.
const u8 *r_spe_live_vram(void);

// Fills g_spe_chip.rcp.
void r_spe_rcp_init(void);

// Quotient of x by d (1 <= d <= 2047) through g_spe_chip.rcp, remainder in *rem when given.
inline u32 r_spe_rcp_div(u32 x, u32 d, u32 *rem) {
    u32 q = static_cast<u32>((static_cast<u64>(x) * g_spe_chip.rcp[d]) >> 32);
    u32 r = x - q * d;
    if (r >= d) {
        q++;
        r -= d;
    }
    if (rem) *rem = r;
    return q;
}

// --- Dot rules -------------------------------------------------------------------------------

// The raw texel at texture row `row`, column tc, and its colour.
inline u32 r_spe_texel(const spe_tex *t, s32 row, s32 tc, u16 *colour) {
    const u8 *vr = t->vr;
    u32 addr = static_cast<u32>(t->addr);
    u32 idx = static_cast<u32>(row) * static_cast<u32>(t->width) + static_cast<u32>(tc);
    u32 raw;
    u16 c;
    switch (t->mode) {
    case 0:
    case 1: {
        u8 b = vr[(addr + idx / 2) & SPE_VRAM_MASK];
        raw = (tc & 1) ? (b & 0xFu) : (b >> 4);
        if (t->mode == 0)
            c = static_cast<u16>((t->colr & 0xFFF0) | raw);
        else
            c = be16_load(vr + ((static_cast<u32>(t->lut) + 2 * raw) & SPE_VRAM_MASK));
        break;
    }
    case 2:
    case 3:
    case 4: {
        raw = vr[(addr + idx) & SPE_VRAM_MASK];
        if (t->mode == 2)
            c = static_cast<u16>((t->colr & 0xFFC0) | (raw & 0x3F));
        else if (t->mode == 3)
            c = static_cast<u16>((t->colr & 0xFF80) | (raw & 0x7F));
        else
            c = static_cast<u16>((t->colr & 0xFF00) | raw);
        break;
    }
    default:
        raw = be16_load(vr + ((addr + 2 * idx) & 0x7FFFEu));
        c = static_cast<u16>(raw);
        break;
    }
    *colour = c;
    return raw;
}

// Whether a raw texel is the end code of its colour mode.
inline bool r_spe_is_end_code(s32 mode, u32 raw) {
    if (mode <= 1) return raw == 0xF;
    if (mode <= 4) return raw == 0xFF;
    return raw == 0x7FFF;
}

// A colour shaded by gouraud levels g (red, green, blue, 0 to 31); palette colours pass unchanged.
inline u16 r_spe_shade(u16 c, const s32 *g) {
    if (!(c & 0x8000)) return c;
    u32 out = 0x8000;
    for (int ch = 0; ch < 3; ch++) {
        s32 v = ((c >> (5 * ch)) & 31) + g[ch] - 16;
        v = v < 0 ? 0 : (v > 31 ? 31 : v);
        out |= static_cast<u32>(v) << (5 * ch);
    }
    return static_cast<u16>(out);
}

// Writes colour c over dot *d by the context's write rules (8-bit, MSB-on, colour calculation).
inline void r_spe_put(const spe_draw *ctx, u16 *d, u16 c) {
    if (ctx->fb8) {
        *d = c & 0xFF;
        return;
    }
    if (ctx->msb_on) {
        *d = static_cast<u16>(*d | 0x8000);
        return;
    }
    switch (ctx->color_calc) {
    case 0: *d = c; break;
    case 1:
        if (*d & 0x8000) *d = static_cast<u16>(((*d >> 1) & 0x3DEF) | 0x8000);
        break;
    case 2: *d = (c & 0x8000) ? static_cast<u16>(((c >> 1) & 0x3DEF) | 0x8000) : c; break;
    default:
        if ((*d & 0x8000) && (c & 0x8000))
            *d = static_cast<u16>((((*d & 0x7BDE) + (c & 0x7BDE)) >> 1) | 0x8000);
        else
            *d = c;
        break;
    }
}

// Whether the dot (x, y) passes the clip, clip-outside and mesh tests.
inline bool r_spe_dot_visible(const spe_draw *ctx, s32 x, s32 y) {
    if (x < ctx->clip_x1 || x > ctx->clip_x2 || y < ctx->clip_y1 || y > ctx->clip_y2) return false;
    if (ctx->clip_outside && x >= ctx->out_x1 && x <= ctx->out_x2 && y >= ctx->out_y1 &&
        y <= ctx->out_y2)
        return false;
    if (ctx->mesh && ((x ^ y) & 1)) return false;
    return true;
}

// --- Drawing paths ---------------------------------------------------------------------------

// Normal sprites with the top-left dot at (x, y). The fast paths take sprites without gouraud,
// MSB-on, clip-outside or 8-bit framebuffer: simple for replace in any mode, hl5 for
// half-luminance RGB. The generic path takes every normal sprite without gouraud; the fast
// paths draw exactly its dots and count exactly its work.
void r_spe_draw_normal_simple(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int hflip,
                              int vflip);
void r_spe_draw_normal_hl5(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int hflip,
                           int vflip);
void r_spe_draw_normal_generic(const spe_draw *ctx, s32 x, s32 y, const spe_tex *tex, int hflip,
                               int vflip);

// The plain-sprite lane's drawing: an RGB sprite of w x h dots (w a multiple of 8) whose texels
// lie in one piece at tex and whose dots all lie inside the clip, top-left dot at dst; texel 0
// is kept out when trans is set. No end codes, no mesh, replace only.
void r_spe_draw_plain_rgb(u16 *dst, const u8 *tex, s32 w, s32 h, int trans, int hflip, int vflip);
// The switches of the lane are g_spe_tune's plain_lane and plain_avx2.

// A corner packed for r_spe_draw_quad: x in the low, y in the high 32 bits.
inline u64 r_spe_pack(s32 x, s32 y) {
    return static_cast<u64>(static_cast<u32>(x)) | (static_cast<u64>(static_cast<u32>(y)) << 32);
}
inline s32 r_spe_unpack_x(u64 p) {
    return static_cast<s32>(static_cast<u32>(p));
}
inline s32 r_spe_unpack_y(u64 p) {
    return static_cast<s32>(static_cast<u32>(p >> 32));
}

// Scaled and distorted sprites, shaded normal sprites and polygons (corners A, B, C, D).
void r_spe_draw_quad(const spe_draw *ctx, u64 a, u64 b, u64 c, u64 d, const spe_tex *tex, int hflip,
                     int vflip, u16 colour, const spe_gouraud *g, u16 pmod);
// One line, both ends included; adds no work itself.
void r_spe_draw_line_body(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1,
                          const spe_line *line);

// --- The walk --------------------------------------------------------------------------------

// Walks w's list, read from the VRAM image vr, into fb (null in copy and state walks). budget < 0:
// no limit. copy: a 512 KiB buffer that receives every byte the list reads, else null. 1 when the
// list ended, 0 when the budget stopped it.
int r_spe_walk(spe_walk *w, const u8 *vr, u16 *fb, int xoff, const s16 *shift_x, const s16 *shift_y,
               s32 budget, u8 *copy);

// One drawing command noted by the walk before the bands: its offset, whether it takes the
// plain-sprite lane, and the walk state it is drawn in.
struct spe_row_cmd {
    u32 p;
    u32 lane;
    spe_walk_state state;
};
// Draws band b of J (band_y1 .. band_y2 set in g_spe_walk): its commands from J's records;
// J->band_work[b] gets the work of those whose rows start in the band.
void r_spe_walk_band(spe_rows *J, int b);

// Staged path of lines below 4096 steps: the colours of its dots.
constexpr int SPE_LCOL = 4104;

// What one list walk shares with the paths it calls.
struct spe_walk_vars {
    // Alternative source of the low part of VRAM: commands and gouraud tables below alt_lim
    // come from alt; alt_bad is set when a texture lies below the limit.
    const u8 *alt;
    u32 alt_lim;
    int alt_bad;
    // 1 during a state walk.
    int state_walk;
    // The staged line path's colours of the line being drawn.
    s32 lcol[SPE_LCOL];
    // A walk of one band of rows (r_spe_walk_draw_rows): banded is 1 and every command's dots
    // are clipped to rows band_y1 .. band_y2, while its work is counted over the rows
    // work_y1 .. work_y2 of its own clip (set by the walk for each command). counts is set
    // for the commands whose work the band counts (the others skip the quads outside its
    // rows).
    int banded;
    s32 band_y1, band_y2;
    s32 work_y1, work_y2;
    int counts;
    // The walk before the bands: set, the walk follows the list and notes its drawing commands
    // in *rows instead of drawing them.
    spe_rows *rows;
};
extern thread_local constinit spe_walk_vars g_spe_walk;
// No alternative source, no state walk.
void r_spe_walk_vars_reset(void);
// The rows a drawing path counts work over: the command's own clip rows in a band's walk, else
// the context's.
inline s32 r_spe_work_y1(const spe_draw *ctx) {
    return g_spe_walk.banded ? g_spe_walk.work_y1 : ctx->clip_y1;
}
inline s32 r_spe_work_y2(const spe_draw *ctx) {
    return g_spe_walk.banded ? g_spe_walk.work_y2 : ctx->clip_y2;
}

// The drawn-span record of one tracked framebuffer.
struct spe_fb_track {
    u16 *fb;
    s32 valid; // 1 once an erase has set the record up
    u16 erase;
    s32 win_x1, win_y1, win_x2, win_y2;
    s16 first[SPE_FB_ROWS]; // 0x7FFF when nothing was drawn in the row
    s16 last[SPE_FB_ROWS];  // -1 when nothing was drawn in the row
};

// fb's drawn-span record when fb is tracked and the record is valid, else null.
spe_fb_track *r_spe_fb_record(const u16 *fb);

// Forgets the tracked framebuffers, the tracking switch and the state-walk cache (for tests).
void r_spe_entry_reset_for_test(void);

// --- True alpha (the walk's side of it) ------------------------------------------------------

// Its pass and boxes are in g_spe_alpha (below).

// What the true-alpha step asks of the walk for one command.
enum { SPE_ALPHA_SKIP = 0, SPE_ALPHA_DRAW = 1, SPE_ALPHA_NO_MESH = 2 };

// The true-alpha step for a drawing command at offset p with bounding box box. It may point
// tex->vr at a patched copy of the texture (tex is the command's own record).
int r_spe_alpha_step(u32 p, const spe_cmd *cmd, spe_draw *ctx, spe_tex *tex, const alpha_box *box);
// The true-alpha walk: the rest of w's list into fb with no budget; the main pass's result.
int r_spe_walk_alpha(spe_walk *w, const u8 *vr, u16 *fb, int xoff, const s16 *shift_x,
                     const s16 *shift_y);
// Whether the drawing passes draw the command at offset p as a plain walk would.
int r_spe_alpha_unchanged(u32 p);
// Empties the rectangle lists of fb's true-alpha record, when it has one.
void r_spe_alpha_forget(const u16 *fb);
// The erase's step on fb's true-alpha record: rectangles inside the window are dropped, the
// overlap of the others is filled with v in the alternative framebuffers.
void r_spe_alpha_erase(const u16 *fb, s32 x1, s32 y1, s32 x2, s32 y2, u16 v);

// --- true alpha ------------------------------------------------------------------------------
// The scan pass, its texture cache and the records the true-alpha walk builds from them.

// What the later passes do with one command slot (one record per 32-byte slot of VRAM).
struct alpha_key {
    u32 stamp;     // serial of the walk whose scan pass last met the slot
    u16 entry;     // its texture in g_spe_cache.dc
    u8 kind;       // ALPHA_KIND_*
    u8 twice;      // 1: met more than once in that scan
    u16 add_first; // its patches in s_dadd
    u16 add_count;
};
enum : u8 { ALPHA_KIND_PLAIN = 0, ALPHA_KIND_MESH = 1, ALPHA_KIND_PATCHED = 2 };
constexpr int ALPHA_KEYS = 16384;

// A texture classification kept across frames, with three planes in the texture's own format.
struct alpha_tex {
    s32 addr;
    u16 width, height;
    u8 mode;
    u8 dithered;    // a dither pattern by itself
    u8 valid;       // holds a classification
    u8 candidate;   // not by itself, but with at least two dither dots
    u8 phase;       // 1: more of the counted dots lie on odd x + y
    u8 solid_empty; // 1: every texel of the solid plane is empty
    s64 content_key;
    s32 size;     // texture bytes
    s32 capacity; // bytes of each plane
    u8 *texels;   // copy of the texture
    u8 *filled;   // holes filled
    u8 *solid;    // see-through dots cleared
    s16 box[4];   // see-through box (or the alone dots' box), texture coordinates
    u32 stamp;    // serial of the last walk that used it
};
constexpr int ALPHA_TEX_SETS = 128, ALPHA_TEX_WAYS = 8;
constexpr int ALPHA_PIECES = 256, ALPHA_SCAN = 256;

// The true-alpha caches, kept across frames.
struct spe_alpha_cache {
    alpha_key *ak; // ALPHA_KEYS records once allocated
    u32 ak_serial;
    alpha_tex dc[ALPHA_TEX_SETS * ALPHA_TEX_WAYS];
};
extern spe_alpha_cache g_spe_cache;

// One true-alpha walk: its pass, the boxes of the alternative passes and what the scan pass
// found.
struct spe_alpha_walk {
    // Pass of the true-alpha drawing: 0 none, 1 scan, 2 main, 3 first alternative, 4 and 5
    // the second alternatives.
    int pass;
    // Boxes of the alternative passes (3 to 5) and their bounding box.
    const alpha_box *ab;
    int ab_n;
    alpha_box ab_all;
    dither_piece dp[ALPHA_PIECES];
    int dp_n;
    u32 dp_cmd[ALPHA_PIECES]; // command offset of each piece
    alpha_box scan[ALPHA_SCAN];
    u8 scan_kind[ALPHA_SCAN]; // bit 2 mesh, bit 4 see-through
    int scan_n;
};
extern spe_alpha_walk g_spe_alpha;

// Allocates the key table once (zero-filled); 0 when memory runs out.
int r_spe_alpha_keys_ready(void);
// Clears the key table and every cache stamp (the serial wrapped).
void r_spe_alpha_keys_wrap(void);
// The scan pass's step for one drawing command.
void r_spe_alpha_scan_step(u32 p, const spe_cmd *cmd, const spe_draw *ctx, const spe_tex *tex,
                           const alpha_box *box);
// Records a box of kind 1 (mesh) or 2 (see-through) in the scan list, merging once it is full.
void r_spe_scan_put(const alpha_box *box, int kind);
// Merges boxes in place until none overlap and at most max remain; the new count.
int r_spe_boxes_disjoint(alpha_box *boxes, int n, int max);
// The cache set (0 to 127) of a texture.
u32 r_spe_alpha_tex_set(const spe_tex *t);
// Dots of an inclusive box, and the smallest box holding two boxes.
inline s64 r_spe_alpha_box_area(const alpha_box &b) {
    return (s64(b.x1) - b.x0 + 1) * (s64(b.y1) - b.y0 + 1);
}
inline alpha_box r_spe_alpha_box_union(const alpha_box &a, const alpha_box &b) {
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
            a.y1 > b.y1 ? a.y1 : b.y1};
}
// The common part of two boxes (empty when they do not meet), and the box tests.
inline alpha_box r_spe_alpha_box_meet(const alpha_box &a, const alpha_box &b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}
inline bool r_spe_alpha_box_empty(const alpha_box &b) {
    return b.x1 < b.x0 || b.y1 < b.y0;
}
inline bool r_spe_alpha_box_overlap(const alpha_box &a, const alpha_box &b) {
    return b.x1 >= a.x0 && a.x1 >= b.x0 && b.y1 >= a.y0 && a.y1 >= b.y0;
}
// The dots the union of two boxes holds beyond their own.
inline s64 r_spe_alpha_merge_cost(const alpha_box &box, const alpha_box &b) {
    return r_spe_alpha_box_area(r_spe_alpha_box_union(box, b)) - r_spe_alpha_box_area(box) -
           r_spe_alpha_box_area(b);
}
// The first of the n (at least 1) boxes whose merge with b costs least; its cost in *cost.
inline int r_spe_alpha_box_cheapest(const alpha_box *boxes, int n, const alpha_box &b, s64 *cost) {
    int best = 0;
    s64 c = r_spe_alpha_merge_cost(boxes[0], b);
    for (int i = 1; i < n; i++) {
        const s64 k = r_spe_alpha_merge_cost(boxes[i], b);
        if (k < c) best = i, c = k;
    }
    *cost = c;
    return best;
}
// Bytes of a sprite command's texture.
inline u32 r_spe_tex_bytes(const spe_tex *t) {
    const u32 n = static_cast<u32>(t->width) * static_cast<u32>(t->height);
    return t->mode <= 1 ? n / 2 : (t->mode <= 4 ? n : 2 * n);
}
// Texel index of plane 0, 1 or 2 of an g_spe_cache.dc entry (the join's texel callback).
int r_spe_dp_get(void *entry, int plane, int index);
// Texel i of a texture image in colour mode m, and its write (the value cut to the format).
inline u32 r_spe_alpha_texel_get(const u8 *t, s32 mode, u32 i) {
    if (mode <= 1) return (i & 1) ? (t[i / 2] & 0xFu) : (t[i / 2] >> 4);
    if (mode <= 4) return t[i];
    return be16_load(t + 2 * i);
}
inline void r_spe_alpha_texel_put(u8 *t, s32 mode, u32 i, u32 v) {
    if (mode <= 1) {
        u8 &b = t[i / 2];
        b = (i & 1) ? static_cast<u8>((b & 0xF0) | (v & 0xF))
                    : static_cast<u8>((b & 0x0F) | (v << 4));
    } else if (mode <= 4) {
        t[i] = static_cast<u8>(v);
    } else {
        be16_store(t + 2 * i, static_cast<u16>(v));
    }
}
// Forgets the cache, the keys, the framebuffer records and the join's cache (for tests); the
// switch is left as it is. The first forgets the scan pass's part only.
void r_spe_alpha_cache_reset_for_test(void);
void r_spe_alpha_reset_for_test(void);
// --- end of true alpha -----------------------------------------------------------------------

// --- Call logs of r_spe_draw_quad and r_spe_draw_line_body
// ----------------------------------------------- Both note their calls (the rows of quads are not
// noted as lines); the walk's tests read the notes.

constexpr int SPE_CALL_LOG = 64;

struct spe_quad_call {
    spe_draw ctx;
    s32 x[4], y[4]; // A, B, C, D
    int textured;
    spe_tex tex;
    int hflip, vflip;
    u16 colour;
    int shaded;
    spe_gouraud g;
    u16 pmod;
};

struct spe_line_call {
    spe_draw ctx;
    s32 x0, y0, x1, y1;
    spe_line line;
    int textured;
    spe_tex tex;
};

// Calls since the last clear (all of them counted, the first SPE_CALL_LOG kept).
int r_spe_quad_calls(const spe_quad_call **log);
int r_spe_line_calls(const spe_line_call **log);
void r_spe_quad_log_clear(void);
void r_spe_line_log_clear(void);

// --- Rasteriser internals --------------------------------------------------------------------

// The one stepping rule of the rasteriser: a value stepped over L steps by d (downward when neg),
// sampled at k = 0 .. L, has the offset floor((num0 + k * step) / den).
struct spe_rule {
    u64 num0, step, den;
};
spe_rule r_spe_rule_make(u64 d, int neg, u64 L);

// Running quotient and remainder of one stepping rule.
struct spe_stepper {
    u64 q, r;        // current offset and remainder
    u64 dq, dr, den; // per-sample step as quotient and remainder
};
// The stepper of rule at sample k.
void r_spe_stepper_at(spe_stepper *s, const spe_rule &rule, u64 k);
inline void r_spe_stepper_next(spe_stepper *s) {
    s->q += s->dq;
    s->r += s->dr;
    if (s->r >= s->den) {
        s->r -= s->den;
        s->q++;
    }
}

// Fixed-point form of a stepping rule: an unsigned 32-bit accumulator with 22 fractional bits,
// offset = acc >> 22, acc += inc per sample. It gives exactly the rule's offsets wherever it
// is made: enlarging with L <= 1 or L x (L + 1) <= 0x200000, reducing with (L + 1)^2 <= 0x200000.
struct spe_fix {
    u32 acc, inc;
};
constexpr u32 SPE_FIX_BOUND = 0x200000;
// The fixed-point form of the rule for d over L steps, its accumulator at sample k0 (k0 <= L);
// 0 when the rule lies beyond the bounds (or d >= 1023) and needs the exact form.
inline int r_spe_fix_make(u32 d, int neg, u32 L, u32 k0, spe_fix *f) {
    if (d >= 1023) return 0;
    if (g_spe_chip.rcp[1] == 0) r_spe_rcp_init();
    u32 start, inc;
    if (d <= L) {
        if (L <= 1) {
            inc = d << 22;
            start = 0;
        } else {
            if (static_cast<u64>(L) * (L + 1) > SPE_FIX_BOUND) return 0;
            inc = r_spe_rcp_div((d << 22) + L - 1, L, nullptr);
            start = neg ? 0x200000u : 0x200000u - (g_spe_chip.rcp[L] >> 11);
        }
    } else {
        const u32 m = L + 1;
        if (static_cast<u64>(m) * m > SPE_FIX_BOUND) return 0;
        inc = r_spe_rcp_div(((d + 1) << 22) + m - 1, m, nullptr);
        start = neg ? r_spe_rcp_div((d << 21) + m - 1, m, nullptr) : (inc + 1) / 2;
    }
    f->acc = start + k0 * inc;
    f->inc = inc;
    return 1;
}

// Dot-by-dot drawing of any line; the cut to the clip window keeps it bounded by the clip area.
void r_spe_draw_line_ref(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const spe_line *line);
// Main dots of a textured line of n steps before the second end code of its row.
s32 r_spe_line_end_codes(const spe_line *line, s32 n);

// The main dots first .. last of a line of n steps that can touch the clip rectangle (the
// window is one dot wider than the clip, so it keeps every visible dot and its extra dot);
// 0 when none can.
int r_spe_line_window(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, int antialias,
                      s64 *first, s64 *last);
// The same cut to the dots whose main or extra dot can land inside the clip rectangle itself:
// those whose main dot does and the one after the last of them. The main dots first ..
// *inside_last all lie inside the clip (none when it is first - 1).
int r_spe_line_window_tight(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, int antialias,
                            s64 *first, s64 *last, s64 *inside_last);

// Stepping state of dot g of a line.
struct line_state {
    s32 x, y;
    s32 error;
    s32 aa_pending;
};
void r_spe_line_state_at(s32 x0, s32 y0, s32 x1, s32 y1, int antialias, s32 g, line_state *state);

// r_spe_draw_line_body without the call log (the rows of quads).
void r_spe_line_body_draw(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1,
                          const spe_line *line);

// Lines k0 .. k1 of a quad: all but their ends, rows and levels are those of one record.
struct spe_quad_lines {
    const s16 *x0, *y0, *x1, *y1; // the ends of each line
    const s16 *row;               // texture row of each line (textured quads)
    const s16 *g[6];              // levels at the first end (0-2) and the last (3-5) (shaded)
    const u8 *draw;               // 1: the line is drawn
    s64 k0, k1;
};
// The lines drawn of q, as r_spe_line_body_draw draws each with line's record: those of shaded
// RGB and plain colour quads lying inside the clip under the plain rules are set up straight
// from the arrays.
void r_spe_quad_lines_draw(const spe_draw *ctx, spe_line *line, const spe_quad_lines *q);

// Staged path of lines below 4096 steps: colours of dots t .. into g_spe_walk.lcol, shading, walk.
void r_spe_line_texels4(s32 addr, s32 width, const s32 *ctab, s32 row, s32 n, const spe_line *line,
                        s32 t, s32 w);
// Colours of dots first .. last of a textured line (none from its row's second end code on)
// into g_spe_walk.lcol: how many (0 or less for none).
s32 r_spe_line_texels_m(const spe_line *line, s32 n, s32 first, s32 last);
void r_spe_line_gouraud(const spe_line *line, s32 n, s32 t, s32 w);
void r_spe_line_walk_m(const spe_draw *ctx, s32 x0, s32 y0, s32 x1, s32 y1, const s32 *colours,
                       u16 color, s32 t, s32 count, int antialias);
