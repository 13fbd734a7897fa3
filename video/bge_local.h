// Internals shared by the background-chip files of video/: the scroll calls' helpers, the
// per-composition state, decoded colour RAM, the screen set-up and the normal-screen line
// decoders with their cell-column lists.
#pragma once

#include "host/mem.h"
#include "host/types.h"
#include "video/bge.h"

#include <array>

struct fb_spans;

// --- Scroll calls --------------------------------------------------------------------------

// Marks the staged screen state for latching: the latch mark becomes 1 when it is 0.
void scl_mark_latch(void);
// 16.16 step of a 16.16 scale: 2^32 / the scale clamped to 0x4000..0xFF0000.
s32 scl_step_of_scale(u32 scale);

// --- State of the chip's drawing, by lifetime ----------------------------------------------
// g_bge_chip lives as long as the program (the decoded colour RAM and the composition counter);
// g_bge_comp is set up for one composition; g_bge_line is the working state of the line being
// composed; g_bge_tune holds the switches tests and benchmarks set. Each has its reset beside
// it; the caches' records (g_bge_vb, g_bge_cbc, the olc) follow further down.

struct bge_chip_state {
    // The composition counter: advanced at the start of every composition, never 0. Caches
    // valid for one composition carry it.
    u32 epoch = 1;
    u32 cram_rgb[2048];    // 0x00RRGGBB of every colour RAM entry
    u8 cram_msb[2048];     // top bit of every entry
    u32 cram_mask = 0x3FF; // 0x7FF in colour RAM mode 1, else 0x3FF
    // Per block of 16 entries, its blue, green and red bytes and top bits as four rows of 16
    // bytes: a 16-colour palette that a byte shuffle looks up in registers. Made from
    // cram_rgb and cram_msb by r_bge_cram_planes_update.
    alignas(16) u8 cram_plane[128][4][16];
};
extern bge_chip_state g_bge_chip;
// Back to the start: counter 1, colour RAM tables zero (they reload on the next composition
// only when the colour RAM load is forgotten too).
void r_bge_chip_reset(void);
// Remakes g_bge_chip.cram_plane from cram_rgb and cram_msb (r_bge_load_cram does it; a test
// that writes the tables itself calls it after).
void r_bge_cram_planes_update(void);

struct bge_tune_state {
    // While non-zero the compositor and the rotation decoder take their general per-dot paths
    // instead of the grouped and plain fast paths (for differential tests).
    int general_paths = 0;
    // The shortest mean run of hidden dots (40) for which a line's hidden columns are left
    // out, with at least a quarter of the line hidden; 0 leaves out every hidden column.
    int hide_min_run = 40;
    // While non-zero the writers keep to the baseline instruction set (SSE2) where the
    // processor offers a faster form (for differential tests of both).
    int baseline_simd = 0;
    // While zero the writers keep to their 16-byte forms where the processor offers 32-byte
    // ones (AVX2), for differential tests of both; baseline_simd overrides it.
    int wide_simd = 1;
};
extern bge_tune_state g_bge_tune;
void r_bge_tune_reset(void);
// 1 when the processor has the SSSE3 byte shuffle the faster writers use (asked once).
int r_bge_have_ssse3(void);
// 1 when the processor has AVX2 and the bit count the 32-byte writers use (asked once).
int r_bge_have_avx2(void);

struct bge_comp_state {
    // The composition's row range [row0, row1), its per-row unchanged flags (512 entries or
    // null) and the background true-alpha option, as the frame renderer's setters left them.
    s32 row0 = 0;
    s32 row1 = 0x40000000;
    const u8 *rows_same = nullptr;
    s32 pa_option = 0;
    // Threads the rows may be spread over (1: this thread alone), as the frame renderer set it.
    int threads = 1;
    // Per register bit: 0 no colour offset, 1 offset A, 2 offset B (entry 7 is 0).
    u8 offsel[8];
    // Offset A red, green, blue, then offset B, each -256..255.
    s16 offv[6];
    // Per picture row, 0 when a rectangle of the list being mixed touches it, else 1.
    u8 skip[512];
};
extern bge_comp_state g_bge_comp;
// The setters' defaults: every row, none unchanged, no background true alpha.
void r_bge_comp_reset(void);

// Starts a composition as far as the decoders need: advances g_bge_chip.epoch and the write
// generation and decodes colour RAM for the live colour RAM mode.
void r_bge_compose_begin(void);

// One composition of the picture into out32 or out16 (exactly one given), without sprite
// true alpha: the driver behind r_bge_compose.
void r_bge_compose_picture(u32 *out32, u16 *out16, int width, int height, const u16 *fb, int pitch,
                           int margin, int sprite_x);
// Applies the scroll clip to the decoded line of layer record L (n dots).
void r_bge_clip_layer(int L, int n);
// Decodes dots [a, b) of row r of framebuffer fb into the sprite layer record, as the
// composition of n picture dots does (those right of the framebuffer's width transparent).
// Unless [a, b) is the whole line, the record's dots [0, b - a) outside it are left undefined.
void r_bge_sprite_dots(const u16 *fb, int pitch, const fb_spans *spans, int r, int n, int sprite_x,
                       int a, int b);

// --- Colour RAM and colour conversions -----------------------------------------------------

// RGB555 to 0x00RRGGBB: g_rgb555_hi[(v >> 8) & 0x7F] | g_rgb555_lo[v & 0xFF].
extern const std::array<u32, 128> g_rgb555_hi;
extern const std::array<u32, 256> g_rgb555_lo;

inline u32 r_bge_rgb555(u32 v) {
    return g_rgb555_hi[(v >> 8) & 0x7F] | g_rgb555_lo[v & 0xFF];
}
inline u32 r_bge_rgb888(u32 v) {
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// Brings the colour RAM tables up to date for colour RAM mode mode (0, 1 or 2; others count
// as 0): skipped when colour RAM has not changed since the last call, else only the changed
// words are converted (everything on a change of mode).
void r_bge_load_cram(int mode);

// What the last r_bge_load_cram did (for tests).
struct cram_load_info {
    int skipped; // returned at the skip test
    int full;    // decoded everything
    u32 entries; // entries converted
};
const cram_load_info *r_bge_load_cram_info(void);
// Forgets the colour RAM decoding: tables zero, as before the first call (for tests).
void r_bge_load_cram_reset_for_test(void);

// --- BGE VRAM reads ------------------------------------------------------------------------

constexpr u32 BGE_VRAM_MASK = MEM_BGE_VRAM_SIZE - 1;

// The 512 KiB of BGE VRAM as the decoders read it; every offset is masked into it.
inline const u8 *r_bge_vram(void) {
    return mem_rptr(MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE);
}

inline u32 r_bge_vr8(const u8 *v, u32 o) {
    return v[o & BGE_VRAM_MASK];
}
// A word whose bytes straddle the end of VRAM takes its last bytes from the start, as every
// byte offset wraps.
inline u32 r_bge_vr16(const u8 *v, u32 o) {
    o &= BGE_VRAM_MASK;
    if (o < BGE_VRAM_MASK) return be16_load(v + o);
    return (u32(v[o]) << 8) | v[0];
}
inline u32 r_bge_vr32(const u8 *v, u32 o) {
    o &= BGE_VRAM_MASK;
    if (o <= BGE_VRAM_MASK - 3) return be32_load(v + o);
    return (r_bge_vr16(v, o) << 16) | r_bge_vr16(v, o + 2);
}

// --- One dot -------------------------------------------------------------------------------

// The value of dot s of the cell row (or bitmap) at VRAM offset row in colour mode MODE: the
// palette code for modes 0-2 (16-colour dots: high nibble first), the RGB word for 3 and 4.
template <int MODE>
inline u32 r_bge_dot_value(const u8 *vr, u32 row, u32 s) {
    if (MODE == 0) return (r_bge_vr8(vr, row + s / 2) >> (s & 1 ? 0 : 4)) & 15;
    if (MODE == 1) return r_bge_vr8(vr, row + s);
    if (MODE == 2) return r_bge_vr16(vr, row + 2 * s) & 0x7FF;
    if (MODE == 3) return r_bge_vr16(vr, row + 2 * s);
    return r_bge_vr32(vr, row + 4 * s);
}

// Writes dot i of layer for the value v of colour mode MODE: a palette code is shown in colour
// RAM entry (base + v) & mask. A transparent dot (OPAQUE 0: code 0, or the RGB top bit
// clear) gets priority 0 and nothing else. With MSB the flag is the entry's top bit (1 for the
// RGB modes) instead of flag.
template <int MODE, int OPAQUE, int MSB>
inline void r_bge_put_dot(bge_layer *layer, int i, u32 v, u32 base, u32 mask, u8 prio, u8 flag,
                          u8 ratio) {
    u32 colour;
    if (MODE <= 2) {
        if (!OPAQUE && v == 0) {
            layer->prio[i] = 0;
            return;
        }
        u32 idx = (v + base) & mask;
        colour = g_bge_chip.cram_rgb[idx];
        if (MSB) flag = g_bge_chip.cram_msb[idx];
    } else {
        if (!OPAQUE && !(v >> (MODE == 3 ? 15 : 31))) {
            layer->prio[i] = 0;
            return;
        }
        colour = MODE == 3 ? r_bge_rgb555(v) : r_bge_rgb888(v);
        if (MSB) flag = 1;
    }
    layer->prio[i] = prio;
    layer->flags[i] = flag;
    layer->ratio[i] = ratio;
    layer->rgb[i] = colour;
}

// --- Screen set-up -------------------------------------------------------------------------

// One screen's settings for one composition.
struct screen_setup {
    const bge_screen *screen;
    s32 index;       // 0-3 NBG0-NBG3, 4 RBG0, 5 RBG1
    s32 reg_index;   // index into the register arrays: index, 0 for RBG1
    s32 cram_offset; // 0-7 in units of 256 entries
    u8 priority;
    u8 ratio;
    s32 cc_enable;
    s32 cc_mode;
    s32 prio_mode;
    s32 page_bytes; // 2048, 4096, 8192 or 16384
    s32 plane_w;    // plane width in pages, 1 or 2
    s32 plane_h;
    s32 plane_w_shift; // 9 or 10
    s32 plane_h_shift;
};

void r_bge_setup_screen(screen_setup *out, int screen);

// --- Pattern names and cell columns --------------------------------------------------------

// Bytes of one dot row and of one cell per colour mode 0-4.
constexpr s32 ROW_BYTES[5] = {4, 8, 16, 16, 32};
constexpr s32 CELL_BYTES[5] = {32, 64, 128, 128, 256};

// A decoded pattern name.
struct pattern_name {
    u32 chr;  // character number, in units of 32 bytes of VRAM
    u32 pal;  // palette number 0-127
    u8 hflip; // 0 or 1
    u8 vflip; // 0 or 1
    u8 sprio; // special priority bit
    u8 scc;   // special colour-calculation bit
};

// Reads and decodes the pattern name at VRAM offset off of screen b.
void r_bge_pn_decode(const u8 *vram, const bge_screen *b, u32 off, pattern_name *out);

// The cell-column builder's per-line input.
struct column_request {
    const screen_setup *setup;
    s32 row_bytes;
    s32 cell_bytes;
    u32 plane_xmask;
    s32 pn_bytes;  // 2 one-word names, 4 two-word
    s32 plane_row; // (y >> plane_h_shift) x planes per map row
    s32 page_row;
    s32 pn_row;
    s32 char_h;   // 8 or 16
    s32 char_row; // the line's row within its character
    // One-entry pattern-name cache of the rotation path; callers set last_pn to -1.
    s32 last_pn;
    pattern_name last;
};

// VRAM offset (not masked) of the pattern name of map column mx on the request's map line.
inline u32 r_bge_pn_offset(const screen_setup *su, const column_request *req, u32 mx) {
    const bge_screen *b = su->screen;
    u32 px = mx & req->plane_xmask;
    u32 k = (px >> 3) & 63;
    if (b->char2x2) k >>= 1;
    u32 plane = (u32(req->plane_row) + (mx >> su->plane_w_shift)) & 15;
    return u32(b->plane[plane]) + u32(su->page_bytes) * (u32(req->page_row) + (px >> 9)) +
           u32(req->pn_bytes) * (u32(req->pn_row) + k);
}

// Colour RAM index of palette pal in colour mode mode with the screen's offset o (entries):
// 16 palettes of 16 colours, banks of 256 colours from palette bits 4-6, or none.
inline u32 r_bge_palette_base(int mode, u32 pal, u32 o) {
    return mode == 0 ? pal * 16 + o : mode == 1 ? ((pal * 16) & 0x700) + o : o;
}

// One 8-dot cell column of a line.
struct cell_column {
    u32 char_addr;   // VRAM offset of the cell holding the column's dots (not masked)
    u32 colour_base; // colour RAM index of the palette, masked with g_bge_chip.cram_mask
    u32 cc4;         // the colour-calculation flag in each byte
    u8 first_dot;    // index of the first dot in the cell row
    u8 dots;         // 1-8
    u8 vflip;        // 0 or 1
    u8 hflip;        // 7 when horizontally flipped, else 0
    u8 priority;
    u8 cc;
};

constexpr int COLUMN_MAX = 90;

// A line's cell columns with the key under which they are valid.
struct column_list {
    u32 epoch;
    u32 row_key; // map y >> 3
    s32 x0;
    s32 len;
    s32 mode;
    s32 count;
    s32 all_clear; // modes 0 and 1: every column's cell holds only code 0
    cell_column cols[COLUMN_MAX];
};

// Builds list for len dots of map line y (wrapped) from map x (wrapped) in colour mode 0-4.
void r_bge_nbg_columns_build(column_list *list, const column_request *req, int mode, u32 y, u32 x,
                             s32 len);

// --- Column dot writers --------------------------------------------------------------------
// (list, first, end, pos, row_off0, row_off1, ratio, layer): write columns first .. end - 1 to
// layer dots from pos on. Digits: 16 / 256 colours, transparency on / off; m: the flag from
// the colour RAM top bit. The transparent writers return 1 when some column's dot row held a
// non-zero code, the others 1 when a column was written; 0 when first >= end.

typedef int (*line_cols_fn)(const column_list *list, int first, int end, int pos, u32 row_off0,
                            u32 row_off1, u8 ratio, bge_layer *layer);

int r_bge_line_cols_00(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_01(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_m00(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_m01(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_10(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_11(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_m10(const column_list *, int, int, int, u32, u32, u8, bge_layer *);
int r_bge_line_cols_m11(const column_list *, int, int, int, u32, u32, u8, bge_layer *);

// The screen's column list for len dots of map line map_y from map x x0: its slot of
// g_bge_line.colcache, rebuilt unless its key (epoch, cell row, x0, len, mode) matches.
const column_list *r_bge_columns_for(int screen, const column_request *req, int mode, u32 map_y,
                                     u32 x0, int len);
// Byte offsets in a character of the request's dot row, unflipped and vertically flipped.
void r_bge_column_row_offsets(const column_request *req, u32 *row_off0, u32 *row_off1);
// The writer of 16 (mode 0) or 256 (mode 1) colours for the transparency and flag source.
line_cols_fn r_bge_line_cols_writer(int mode, int opaque, int msb);
// Writes the dots of every column of a 2048-colour, RGB555 or RGB888 list (mode 2-4) from
// layer dot pos on.
void r_bge_wide_columns_write(const column_list *list, int mode, int opaque, int msb, int pos,
                              u32 row_off0, u32 row_off1, u8 ratio, bge_layer *layer);

// --- Normal-screen decoding ----------------------------------------------------------------

// Fills the column request of map line map_y (wrapped) of a normal screen in colour mode 0-4.
void r_bge_nbg_request(column_request *req, const screen_setup *su, int mode, u32 map_y);

// The zoomed cell path: width dots from the 16.16 map position x, step apart, of the map line
// the request describes, reading a pattern name only where the dots enter another cell column.
void r_bge_nbg_zoom(const screen_setup *su, const column_request *req, int mode, s64 x, s32 step,
                    int width, bge_layer *layer);

// Decodes dots 0 .. width - 1 of picture line line of normal screen screen (0-3) into layer;
// margin is the number of picture dots left of the console's dot 0.
void r_bge_nbg_line(int screen, int line, int width, int margin, bge_layer *layer);

// Decodes len dots of map line y from map x (both wrapped here) of a cell screen at step 1.0
// into layer dots pos .. pos + len - 1.
void r_bge_nbg_span(int screen, s32 x, s32 y, int len, int pos, bge_layer *layer);

// --- Layer records, order keys and line composition ----------------------------------------

// Where the composition reads a layer's dots: dot x at index x of each row.
struct bge_dots_view {
    const u8 *prio, *flags, *ratio;
    const u32 *rgb;
};

// Register bit of each layer record (RBG1 uses NBG0's registers; the back screen's is 5).
constexpr int LAYER_BIT[BGE_LAYERS] = {0, 1, 2, 3, 4, 0, 6, 5};

// Merges a layer's priorities with layer code code into the keys over dots [first, end).
void r_bge_merge_keys(const u8 *prio, int code, int first, int end);
// The keys over dots [first, end) made afresh from the listed layers (code 7 - position),
// leaving out those whose line is clear.
void r_bge_merge_list_keys(const int *list, int count, int first, int end);

// Fills the code tables for the tie-ordered layer list (every code read from its record).
void r_bge_set_layer_codes(const int *list, int count);
// Has the composition read the dots of layer code code from view in place of its record, until
// r_bge_views_reset: the per-dot paths copy what they need of it into the record first.
void r_bge_view_in_place(int code, const bge_dots_view *view);
// Every code read from its record again.
void r_bge_views_reset(void);

// The colour a sprite shadow dot at x shows and, in *bit, the register bit of the layer seen
// through it (5 for the back screen).
u32 r_bge_shadow_dot_out(const int *list, int count, int x, u32 back, int *bit);

// Composes dots [first, end) of the line from the merged keys into out16 (RGB565) when given,
// else into out32.
void r_bge_compose_line_r(const int *list, int count, u32 back, u32 *out32, u16 *out16, int first,
                          int end, int ratio_mode, int add_mode, int offsets);
void r_bge_compose_line(const int *list, int count, u32 back, u32 *out32, u16 *out16, int width,
                        int ratio_mode, int add_mode, int offsets);

inline u16 r_bge_rgb565_of(u32 c) {
    return u16((((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3));
}

// --- Sprite layer and composition spans ----------------------------------------------------

constexpr int SPANS_MAX = 96;

// --- The line being composed ---------------------------------------------------------------

struct bge_line_state {
    // The layer records: NBG0-NBG3, RBG0, RBG1, sprite, back screen.
    bge_layer lay[BGE_LAYERS];
    // Per layer record, 1 when the screen's last decoded line (or span) holds no opaque dot
    // and its record is to be left out.
    u8 clear[BGE_LAYERS];
    // Per dot, priority << 3 | layer code of the top layer and of the layer beneath it; 0 is
    // the back screen.
    u8 key_top[BGE_LINE_DOTS];
    u8 key_sec[BGE_LINE_DOTS];
    // Per layer code: the layer record and its register bit (code 0: the back record, bit 5).
    bge_layer *lay_of_code[8];
    s32 bit_of_code[8];
    // Per layer code, where the grouped composition reads its dots: the record's own rows, or
    // for a code of in_place (a bit per code) rows elsewhere that the record does not hold.
    bge_dots_view view_of_code[8];
    u32 in_place;
    // The composition spans of the line: pairs [start, end), ascending; nspans counts values.
    s32 spans[SPANS_MAX];
    s32 nspans;
    // Per screen number, the column list of its last line.
    column_list colcache[BGE_SCREENS];
    // Per NBG screen: 1 while its line from the olc is not yet copied into its layer record,
    // and the plane line of that line.
    s32 olc_pend[4];
    s32 olc_my[4];
    // The marks r_bge_palpha_line leaves per NBG screen: first and last marked dot (first >
    // last when none), per dot 1 = a dither dot made transparent in the other phase, 2 = a
    // hole filled there, else unchanged; for holes the dot put there.
    s32 pa_x0[4];
    s32 pa_x1[4];
    u8 pa_t[4][BGE_LINE_DOTS];
    u32 pa_rgb[4][BGE_LINE_DOTS];
    u8 pa_prio[4][BGE_LINE_DOTS];
    u8 pa_flags[4][BGE_LINE_DOTS];
    u8 pa_ratio[4][BGE_LINE_DOTS];
    // Cell columns left undecoded so far as hidden, and screen lines left out whole as hidden
    // (for tests).
    u32 hidden_columns;
    u32 hidden_lines;
};
// Each thread composing rows has its own (the bands of a composition start from a copy of the
// driver's).
extern thread_local constinit bge_line_state g_bge_line;
// The calling thread's caches of one composition kept outside its line state (rotation cells,
// cells found clear) forgotten: a band thread's last composition is not the driver's last.
void r_bge_rbg_cache_forget(void);
void r_bge_clear_cache_forget(void);
// Empties the line state (records, keys, column lists, marks and counts).
void r_bge_line_reset(void);

// Fills the sprite layer record for output columns [0, n) of framebuffer row line; output
// column x shows framebuffer column x - xoff.
void r_bge_sprite_line(const u16 *fb, int stride, int line, int n, int xoff, const fb_spans *spans);
// Replaces the spans: runs of two or more 8-dot groups where the sprite layer alone decides
// (priority >= key, no colour calculation or shadow) are left out.
void r_bge_cover_spans(int n, int key);
// Writes the sprite layer's colours over [first, end) with its colour offset when offsets.
void r_bge_sprite_out(u32 *out32, u16 *out16, int first, int end, int offsets);
// The grouped part of r_bge_sprite_out: whole 8-dot groups from first on with offset select sel (0
// none, 1 A, 2 B); returns the first dot not written.
int r_bge_sprite_out_groups(u32 *out32, u16 *out16, int first, int end, u32 sel);
// Converts n framebuffer dots as direct colour; 1 when every dot had bit 15 set.
int r_bge_sprite_rgb_line(const u16 *row, int n, u32 *out32, u16 *out16);

// --- Rotation screens ----------------------------------------------------------------------

// Decodes the dots inside the spans of picture line line of rotation screen screen (4 or 5);
// output dot i shows console dot i - margin.
void r_bge_rbg_line(int screen, int line, int width, int margin, bge_layer *layer);
// Start and step of a rotation screen's line in 32.32 map dots.
struct rbg_walk {
    u64 start_x, start_y, step_x, step_y;
};
void r_bge_rbg_start(int screen, int line, int margin, rbg_walk *out);
// Calls writer for the columns of list (a line of len dots) that hold dots of the spans;
// whole columns are written, so dots of a written column outside a span may be written too.
// Returns the OR of the writer results, 0 when no writer ran.
int r_bge_line_cols_spans(line_cols_fn writer, const column_list *list, u32 row_off0, u32 row_off1,
                          u8 ratio, bge_layer *layer, int len);

// --- Composition caches --------------------------------------------------------------------
// The cell composition cache (cbc) keeps the composed plane of up to four normal screens that
// scroll together; the other-screen line caches (olc) keep the decoded plane of each further
// eligible normal screen. Both are validated against the write generations every composition.

constexpr int CBC_ROW = 520; // dots of a plane line: 512, then dots 0-7 again

// A cell's pattern name as the cell caches decode it.
struct cell_name {
    u32 chr, pal, hflip, vflip, sprio, scc;
};
// Decodes dot row row (0-7) of the cell named by name into layer dots pos .. pos + 7.
void r_bge_cell_dots_row(const screen_setup *su, const cell_name *name, int row, bge_layer *layer,
                         int pos);

struct cbc_state {
    int on;     // the cbc serves this composition
    int verify; // V3D_CBC_VERIFY
    u32 *final32, *top32;
    u16 *key16, *final565, *top555;
    int use16;      // the RGB565 writers may read final565 and top555 (RGB555 colours only)
    int n;          // cached screens
    int screens[4]; // their record numbers, in list order
    int codes[4];
    u8 cached[BGE_LAYERS];    // per record number: served by the cbc
    u8 above[BGE_LAYERS];     // per record number: every dot lies above every cached dot
    u8 off_state[BGE_LAYERS]; // colour-offset state per record number (0, 1 A, 2 B)
    u8 back_off;              // the back screen's, shared by every cached screen
    u8 ratio_of_code[8];
    int top_prio;     // highest priority a cached dot can have
    int sprite_merge; // the ratio comes from the top layer
    u32 plane_x;      // plane x of picture dot 0, 0-511
    s64 scroll_y;     // 16.16 plane y of picture line 0
    // Statistics (a banded composition adds up every band's: CBC_STATS lists them).
    u32 lines_cached, lines_not, dots_cached, dots_merged, dots_sprite, dots_composed;
    u32 cells_checked, cells_made, cells_copied, olc_lines, olc_clear, olc_cells;
};
// Each thread composing rows has its own: the bands of a composition start from a copy of the
// driver's, and their statistics are added to the driver's afterwards.
extern thread_local constinit cbc_state g_bge_cbc;

// Prepares both caches for a composition of rows [row0, row1) of width dots of the listed
// layers (offsets: the six widened colour offsets); leaves g_bge_cbc.on and the olc flags set.
void r_bge_caches_frame(const int *list, int count, int width, int row0, int row1, int margin,
                        const s16 *offsets);
// 1 when normal screen screen may be cached in this composition.
int r_bge_cache_layer_ok(int screen, int width);
// 1 when the olc of screen (0-3) serves this composition.
int r_bge_olc_enabled(int screen);
// The line step of an olc screen for picture row row: marks the line clear or pending.
void r_bge_olc_line(int screen, int row, int n, int margin);
// Copies dots [from, to) of the pending line of screen (0-3) into its layer record.
void r_bge_olc_copy(int screen, int from, int to);
// The pending line of screen (0-3) where it lies in its olc, read in place of a copy: dot x of
// the picture line at index x of each row (x below BGE_LINE_DOTS), the ratios those of its
// record.
void r_bge_olc_view(int screen, bge_dots_view *view);
// Copies every pending other-screen line whole (n dots) into its layer record.
void r_bge_olc_copy_pending(int n);
// The pending line of screen (0-3) in its olc: priority, flags and colour rows of the plane
// line (its 512 dots, then at least its first 8 again), and the plane x of picture dot 0.
void r_bge_olc_line_rows(int screen, const u8 **prio, const u8 **flags, const u32 **rgb, u32 *xoff);
// The pending line of screen (0-3) as RGB555 words (bit 15 set where shown, 0 elsewhere) and
// the screen's priority, colour-calculation enable and ratio, with *uniform 1 when every dot
// has that priority; 0 when its colours are not all RGB555 with one colour-calculation flag.
int r_bge_olc_line_rows16(int screen, const u16 **rgb16, u32 *prio, u32 *cc, u32 *ratio,
                          int *uniform);
// Composes row row from the cbc; 1 when dots [0, n) were written, 0 when declined.
int r_bge_cbc_line(const int *list, int count, int row, int n, u32 back, u32 *out32, u16 *out16,
                   int ratio_mode, int add_mode, int offsets);
// The RGB565 writers of cached lines from an olc line of RGB555 words (other layer above every
// cached dot): class 0 (no sprite dot) and class 1 (sprite dots merged, the other layer of one
// priority oprio, no sprite colour calculation). Offsets off, ooff, soff: triples or null.
// Whole 8-dot groups from x0; each returns the first dot of the group it could not serve (x1
// or the start of the last fewer than 8 dots when it served everything).
int r_bge_cbc_o16_out(u16 *out16, int x0, int x1, const u16 *final565, const u16 *top555,
                      const u16 *o16, u32 oxoff, u32 cc, u32 ratio, int add, const s16 *off);
int r_bge_cbc_so16_out(u16 *out16, int x0, int x1, const u16 *top555, const u16 *key16,
                       const u16 *o16, u32 oxoff, u32 oprio, u32 cc, u32 ratio, int add,
                       const s16 *ooff, const s16 *soff);
// Verification: recomposes the row fully and logs the first dot that differs.
void r_bge_cbc_verify(const int *list, int count, int row, int n, int margin, u32 back, u32 *out32,
                      u16 *out16, int ratio_mode, int add_mode, int offsets);
void r_bge_olc_verify(int screen, int row, int n, int margin);

// Test seams: switches the caches on or off with verification and a statistics period (in
// place of the environment; a period above 0 zeroes the counts); forgets every cached cell;
// changes one cached dot of the cbc planes (plane x, plane line) without marking it stale.
void r_bge_cbc_set_for_test(int on, int verify, int stats);
void r_bge_cbc_forget_for_test(void);
void r_bge_cbc_poison_for_test(u32 px, u32 py);
// The same for the olc colour plane of screen (0-3).
void r_bge_olc_poison_for_test(int screen, u32 px, u32 py);
// Counts of the verification messages so far (cbc, olc).
u32 r_bge_cbc_verify_count(void);
// Counts the verification's messages from 0 again, so its first 40 are logged (for tests).
void r_bge_cbc_verify_reset_for_test(void);
u32 r_bge_olc_verify_count(void);

// --- Composition cache internals -----------------------------------------------------------
// Shared by the caches' set-up (r_bge_cache.cpp), the cbc (r_bge_cache_cbc.cpp) and the olc
// (r_bge_cache_olc.cpp).

constexpr u32 BGE_VRAM_UNITS = 16384; // 32-byte units of BGE VRAM
constexpr size_t BGE_PLANE_DOTS = size_t(CBC_ROW) * 512;

// The caches' copy of BGE VRAM with a version per 32-byte unit, and their copy of colour RAM
// with its version; set up for each composition by r_bge_caches_frame.
struct bge_vram_snapshot {
    u8 *copy; // 512 KiB
    u32 *ver; // per unit
    u32 *chk; // per unit: stamp of the last comparison
    u32 counter;
    u32 cur;   // g_memw_seq of this composition
    u32 wraps; // g_memw_wraps seen last
    int blind; // the write tracking proves nothing: compare everything
    u8 cram[MEM_CRAM_SIZE];
    u32 cram_ver;
    u32 cram_stamp;
    // 1 while the caches are off: switched off ("V3D_CBC" 0 or a test), or the cbc planes
    // could not be had.
    int caches_off;
};
extern bge_vram_snapshot g_bge_vb;

// Compares unit u with the copy, taking a new version when its bytes changed.
void r_bge_vb_check(u32 u);
// Brings unit u's version up to date: compared at most once per composition, and only when
// its chunk changed at or after its last comparison.
inline void r_bge_unit_check(u32 u) {
    u &= BGE_VRAM_UNITS - 1;
    if (g_bge_vb.chk[u] == g_bge_vb.cur) return;
    if (g_bge_vb.blind || g_memw_chg[MEMW_CHUNK_BGE_VRAM + u / 8] >= g_bge_vb.chk[u])
        r_bge_vb_check(u);
    else
        g_bge_vb.chk[u] = g_bge_vb.cur;
}

// 1 when every unit of the character from unit u0 (units of them) is at most version ver.
inline int r_bge_units_current(u32 u0, u32 units, u32 ver) {
    for (u32 k = 0; k < units; k++) {
        u32 u = (u0 + k) & (BGE_VRAM_UNITS - 1);
        r_bge_unit_check(u);
        if (g_bge_vb.ver[u] > ver) return 0;
    }
    return 1;
}

// What a cached cell row was last validated against: its stamp, the key it was built under, the
// columns it covered and the 4 KiB pages of BGE VRAM its names and characters lie in.
struct bge_row_record {
    u32 stamp, wraps, gen, first, cols;
    u32 pages[4];
    u32 misses;
};
// 1 when the record shows nothing it covers has changed (else its miss count goes up).
int r_bge_rowrec_same(bge_row_record *r, u32 gen, u32 first, u32 cols);
// Marks the page of byte o.
inline void r_bge_mark(u32 *pages, u32 o) {
    u32 p = (o >> 12) & 127;
    pages[p >> 5] |= 1u << (p & 31);
}
// Marks the pages of the bytes [o, o + len).
inline void r_bge_mark_range(u32 *pages, u32 o, u32 len) {
    r_bge_mark(pages, o);
    if ((o & 0xFFF) + len > 4096) r_bge_mark(pages, o + len - 1);
}
// Marks the pattern names of columns [first, first + cols) (wrapping) of a row whose names
// start at l.
void r_bge_mark_names(u32 *pages, u32 l, u32 size, u32 first, u32 cols);
// The raw pattern name of size bytes (2 or 4) at VRAM offset off, and the same decoded.
inline u32 r_bge_read_name(const u8 *vr, u32 off, u32 size) {
    return size == 2 ? r_bge_vr16(vr, off) : r_bge_vr32(vr, off);
}
inline void r_bge_to_cell_name(const u8 *vr, const bge_screen *b, u32 off, cell_name *out) {
    pattern_name pn;
    r_bge_pn_decode(vr, b, off, &pn);
    out->chr = pn.chr;
    out->pal = pn.pal;
    out->hflip = pn.hflip;
    out->vflip = pn.vflip;
    out->sprio = pn.sprio;
    out->scc = pn.scc;
}
// 0x00RRGGBB to RGB555.
inline u16 r_bge_rgb555_of(u32 c) {
    return u16(((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F));
}

typedef void (*bge_dots_row_fn)(const screen_setup *, const cell_name *, int, bge_layer *, int);

// A cached screen's settings for one composition.
struct bge_cache_screen {
    screen_setup su;
    u32 units;   // 32-byte units of a character
    u32 pn_size; // 2 or 4
    u32 plane;   // plane A address & 0x7FFFF
    int mode;    // colour mode 0-4
    bge_dots_row_fn row_fn;
};
void r_bge_gather_screen(bge_cache_screen *cs, int screen);
// The key after k, never 0.
inline u32 r_bge_next_key(u32 k) {
    return k + 1 == 0 ? 1 : k + 1;
}
// Cell rows and columns a composition of rows [row0, row1) and width dots shows from the
// 16.16 positions of its dot 0 and line row0.
void r_bge_visible_cells(s64 hpos, s64 ypos, int row0, int row1, int width, u32 *y0, u32 *x0,
                         u32 *rows, u32 *cols);

// The cbc part of r_bge_caches_frame (offv: the six widened colour offsets): 1 when it
// serves the composition.
int r_bge_cbc_frame(const int *list, int count, int width, int row0, int row1, int margin,
                    const s16 *offv);
// Forgets every composed cell and the twins.
void r_bge_cbc_forget(void);
// The olc part of r_bge_caches_frame, for the listed normal screens the cbc does not serve.
void r_bge_olc_frame(const int *list, int count, int width, int row0, int row1, int margin);
// Marks every olc as not serving this composition.
void r_bge_olc_deactivate(void);
// Forgets every olc's cells and rows.
void r_bge_olc_forget(void);

// --- True alpha ----------------------------------------------------------------------------
// 1 when background true alpha is on for this composition (the option set and its tables
// ready).
int r_bge_palpha_frame(void);
// The NBG screens (bits 0-3) with see-through dither cells on row r.
int r_bge_palpha_line(const int *list, int count, int r, int n, int margin);
// Its marks are g_bge_line's pa_ fields.
// Blends the background true-alpha dots of the screens in mask into the composed row;
// normally is 0 when the cell composition cache composed the row.
void r_bge_palpha_out(const int *list, int count, int r, int n, int margin, u32 back, u32 *out32,
                      u16 *out16, int ratio_mode, int add_mode, int offsets, int mask,
                      int normally);
// Plans the sprite true alpha of the composition of fb about to start (RGB565 output when
// rgb565): the 512 row flags, nonzero where a row blends sprite rectangles, or null when the
// picture gets none (nothing see-through, wider than 704 dots, or no line buffers).
const u8 *r_bge_alpha_prepare(int rgb565, int width, int height, const u16 *fb, int pitch,
                              int sprite_x);
// For a row the plan flags, composed by the driver with every listed layer decoded over the
// whole line and the one span (0, n): composes the rectangles' other phases from the same
// background layers and blends them, and the background true alpha of the screens in
// pa_mask, into the row.
void r_bge_alpha_row(const int *list, int count, int r, int n, int margin, u32 back, u32 *out32,
                     u16 *out16, int ratio_mode, int add_mode, int offsets, int pa_mask);

struct alpha_box;
// Marks in g_bge_comp.skip the rows from g_bge_comp.row0 on, below limit and 511 at most, that the
// rectangles touch (rows flagged in same passed over; rectangles wholly left or right of the
// picture left out); *first and *last are the first and last marked row, first > last when none.
void r_bge_alpha_lines(const alpha_box *rects, int count, int width, int limit, int sprite_x,
                       const u8 *same, int *first, int *last);
// Averages alt into out over the rectangles' dots on the rows g_bge_comp.skip marks 0 within
// [first, last]; pictures of width dots a row, RGB565 when out16 is given, else 32-bit.
void r_bge_alpha_mean(u32 *out32, u16 *out16, const u32 *alt32, const u16 *alt16, int width,
                      const alpha_box *rects, int count, int sprite_x, int first, int last);
// Test seam: replaces the allocator of the scratch pictures (null restores the default) and
// frees those allocated so far; an allocator returns memory std::free takes, or null.
void r_bge_alpha_set_alloc_for_test(void *(*fn)(size_t bytes));

// Colour calculation of two 0x00RRGGBB colours (bits 24-31 ignored): by weight k (0-32) the
// top t weighs k in 32nds and s 32 - k (a ratio register r gives k = 31 - r); added, each
// channel saturates at 255.
inline u32 r_bge_mix_ratio(u32 t, u32 s, u32 k) {
    // Red and blue share one multiply: a lane's sum stays below 2^13.
    const u32 f = k, g = 32 - k;
    const u32 rb = (((t & 0xFF00FF) * f + (s & 0xFF00FF) * g) >> 5) & 0xFF00FF;
    const u32 gr = (((t & 0xFF00) * f + (s & 0xFF00) * g) >> 5) & 0xFF00;
    return rb | gr;
}
inline u32 r_bge_mix_add(u32 t, u32 s) {
    u32 o = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const u32 v = ((t >> sh) & 0xFF) + ((s >> sh) & 0xFF);
        o |= (v > 255 ? 255 : v) << sh;
    }
    return o;
}
// c (0x00RRGGBB) with the offset triple o (red, green, blue, each -256..255) added per
// channel, clamped to 0-255.
inline u32 r_bge_offset_by(u32 c, const s16 *o) {
    u32 out = 0;
    for (int k = 0; k < 3; k++) {
        const int sh = 16 - 8 * k;
        s32 v = s32((c >> sh) & 0xFF) + o[k];
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= u32(v) << sh;
    }
    return out;
}
// c with the colour offset of select sel: 2 offset B, else offset A.
inline u32 r_bge_offset_of(u32 c, u32 sel) {
    return r_bge_offset_by(c, &g_bge_comp.offv[sel == 2 ? 3 : 0]);
}
// The screen clip of the composition leaves every dot of a line of width dots to screen.
int r_bge_clip_covers(int screen, int width);

// Set bits of v, inline: the baseline instruction set has no population count, and the library
// call it would take instead costs more than this.
inline int r_bge_bits_set(u64 v) {
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((v * 0x0101010101010101ull) >> 56);
}

// --- Fast paths ----------------------------------------------------------------------------
// Uncached composition of a line whose layers may hide each other: the screens are decoded in
// falling order of their highest possible key, and a cell column lying under two opaque
// screens, or under a sprite dot without colour calculation or shadow, is not decoded at all
// (only the top and the second layer of a dot are ever read, the second only when the top
// calculates, and a shadow dot reads the top two screens).

// Per dot x < n of the sprite record, its key (priority << 3 | 7) where the dot is shown
// without colour calculation or shadow, else 0, into out; returns the largest.
int r_bge_sprite_plain_keys(const bge_layer *sprite, int n, u8 *out);
// Sets bit x of bits (BGE_LINE_DOTS / 64 words) for each dot x < n where a layer of key key
// or below cannot be seen: the second key is above key, or (with plain, as r_bge_sprite_plain_keys
// fills it) the sprite dot lies above key without colour calculation or shadow; with also (a
// bit row of the same form, null for none) its bits are added. The other bits are 0. Returns
// the number of bits set, and in *runs the number of runs of set bits.
int r_bge_keys_above(int key, int n, u64 *bits, int *runs, const u8 *plain, const u64 *also);
// The 16- (mode 0) or 256-colour (mode 1) column writer for the columns pick[0] ..
// pick[count - 1] of list (ascending), each written at its own place in the line from layer
// dot pos on; returns as the writers do.
int r_bge_line_cols_pick(int mode, int opaque, int msb, const column_list *list, const u8 *pick,
                         int count, int pos, u32 row_off0, u32 row_off1, u8 ratio,
                         bge_layer *layer);
// r_bge_nbg_line, except that with hidden (bits as r_bge_keys_above sets them) the cell columns of
// a line at step 1.0 whose dots are all hidden are left undecoded with priority 0; a line whose
// columns are all hidden or transparent is marked clear. Bitmap and zoomed lines ignore it.
void r_bge_nbg_line_hidden(int screen, int line, int width, int margin, bge_layer *layer,
                           const u64 *hidden);

// --- Background true-alpha internals -------------------------------------------------------
// The dither classification of background cells (kept across compositions, invalidated from
// the write tracking of BGE VRAM) and the per-line marking that reads it.

// FNV-1a over 32-bit words: h = (h ^ word) x prime, from the basis.
constexpr u32 PA_FNV_BASIS = 0x811C9DC5u;
constexpr u32 PA_FNV_PRIME = 16777619u;

// The answer for one 8 x 8 cell, in the character's own orientation: bit x of byte y set for
// an opaque dot of the pattern (see-through) and for a hole to fill; per hole the palette
// index, from the cell's palette base, to fill it with (dot x of row y at 8 y + x).
struct pcell_mask {
    u8 see[8];
    u8 holes[8];
    u8 fill[64];
};

// One cell of a 3 x 3 neighbourhood.
struct pctx_cell {
    u32 addr; // BGE VRAM offset of the character
    u32 pal;  // colour RAM base of its palette (only compared with the centre's)
    u8 hflip, vflip, present;
};

// Classifies 64 palette indices (row-major, 0 transparent) as one cell: 1 with *mask filled
// when they form a dither pattern, else 0; *many (when given) is 1 when the cell has more than
// one pattern dot.
int r_bge_pcell_look(const u8 *cell, pcell_mask *mask, int *many);
// The answer for the character at VRAM offset addr in mode 0 (16 colours) or 1 (256), kept
// until the character changes; null when it holds no pattern. Valid until the next
// classification. The caches must exist (r_bge_palpha_frame returned 1).
const pcell_mask *r_bge_pcell_of(u32 addr, int mode);
// The character's class byte, classifying it first when needed: 1 no pattern, 3 a pattern or
// several pattern dots (bit 1: worth looking at with its neighbours).
int r_bge_pcell_class(u32 addr, int mode);
// The answer for the centre of nine cells (row-major 3 x 3) seen with its neighbours, copied
// to *out; 1 when it has any bit set.
int r_bge_pcell_ctx(const pctx_cell *cells, int mode, pcell_mask *out);
// Advanced (never to 0) whenever a classification or a context may have changed.
u32 r_bge_palpha_class_epoch(void);

// Marks the dither dots of normal screen screen on picture line line into its mark tables;
// 1 when it wrote marked dots, else 0 with g_bge_line.pa_x0 > g_bge_line.pa_x1.
int r_bge_palpha_screen(int screen, int line, int width, int margin);
// The marker's row context records, allocated and freed together with the classification
// caches; 1 when allocated.
int r_bge_palpha_rows_alloc(void *(*alloc)(size_t bytes));
void r_bge_palpha_rows_free(void);

// Work counts since the last reset (read by tests).
struct palpha_counts {
    u32 classified;   // characters classified
    u32 contexts;     // neighbourhoods classified
    u32 row_builds;   // row context records built
    u32 store_clears; // mask store found full
};
extern palpha_counts g_bge_pa_counts;
// Test seams: frees every cache as before the first composition (the counts zeroed); sets
// the allocator of the caches (null restores calloc).
void r_bge_palpha_reset_for_test(void);
void r_bge_palpha_set_alloc_for_test(void *(*fn)(size_t bytes));

// --- Line source for the frame renderer's kept decoded lines (r_bge_compose.cpp) ----------
// Fills the record of normal screen screen's picture line line as r_bge_nbg_line does
// (g_bge_line.clear[screen] included) and returns 1, or returns 0 to have it decoded; called
// from the threads composing rows.
typedef int (*bge_line_source_fn)(int screen, int line, int width, int margin, bge_layer *rec);
// Sets the source of the compositions that follow (null: none).
void r_bge_line_source(bge_line_source_fn source);
