// What the widescreen margin makers share: plan records, the hash, run decoding, margin
// sprites in the sprite lists, borrowed sprite VRAM and the colour-fade rest tests.
#pragma once

#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/types.h"

#include <cstddef>

// --- Places in console memory ---------------------------------------------------------------

inline constexpr u32 WIDE_SPE_LIST = MEM_SPE_VRAM; // the list's copy in sprite VRAM
inline constexpr u32 WIDE_LIST_MAX = 500;          // entries the list may hold
inline constexpr u16 WIDE_PMOD = 0x08A8;           // direct-colour dots, no end codes
inline constexpr u16 WIDE_SKIP = 0x4000;           // control bit that skips a command
inline constexpr u16 WIDE_SIZE_56 = 0x07E0;        // 56 x 224
inline constexpr u16 WIDE_SIZE_64 = 0x08E0;        // 64 x 224
inline constexpr u16 WIDE_SIZE_320 = 0x28E0;       // 320 x 224
inline constexpr int WIDE_W = 320;
inline constexpr int WIDE_H = 224;
inline constexpr int WIDE_MARGIN_MAX = 56; // margins show only while the renderer's is 1..56

// Offsets of the spe_cmd fields.
inline constexpr u32 WIDE_CMD_CTRL = 0, WIDE_CMD_PMOD = 4, WIDE_CMD_SRCA = 8, WIDE_CMD_SIZE = 10,
                     WIDE_CMD_XA = 12, WIDE_CMD_YA = 14;

// --- Plans ------------------------------------------------------------------------------------
// A plan's data per side: shift entries (each maker fixes their length in words), runs (one
// word each: bits 0-5 length minus one, bits 6-15 the source), edge entries (two words each:
// row << 8 | column, source << 4 | weight) and strokes (four words each: x0, y0, x1, y1).
struct wide_side {
    const s16 *shifts;
    u32 shift_count;
    const u16 *runs;
    u32 run_count;
    const u16 *edges;
    u32 edge_count;
    const s16 *strokes;
    u32 stroke_count;
};
struct wide_plan {
    const char *name;
    u32 hash; // of the finished margins, left then right
    u8 paper; // the results sheet's paper fill byte
    wide_side side[2];
};
// 1 when the plan carries no runs on either side (the tables are not built into the program).
int wide_plan_empty(const wide_plan *p);

// A picture recognised by a hash, and what the maker takes from it (a margin hash, a set, a
// plan index).
struct wide_picture {
    const char *name;
    u32 hash;
    u32 value;
};

// The message of a maker whose plans are not built in.
#define WIDE_NO_PLAN_TEXT "%s: no widescreen plan is built into this program (shown 320 wide)"

// --- Plans made from the picture --------------------------------------------------------------
// What a maker's plans look like: the grid's width (56, or 64 when the inner 8 positions overlap
// the picture), the shift entry's length (2: ox, oy; 3: flags, ox, oy; 4: and a group), whether
// entries may mirror across x, the source number of the first entry, the source that leaves the
// picture showing in the overlap (-1 none), flags given to every entry, the entries a side
// may hold, and whether the maker copies dots one for one (1: no blends or edge corrections
// read an entry beyond the dots it fills and their neighbours within two, so entries may copy
// from nearer the picture's edge), and whether the side may hold only max_entries copies at all
// (1: once they are taken, the later tiles choose among them, the first being a plain copy that
// suits every tile; 0: a side that would need more is not planned).
struct wide_planner_kind {
    int width;
    int words;
    int mirror;
    int first;
    int clear;
    int edge_flags;
    int max_entries;
    int plain = 0;
    int cap = 0;
};
// The pictures a plan is made for, 320 x 224 triples of 8-bit red, green, blue: the one whose
// edge the margins join and the one they are copied from (often the same), and another one
// they may be copied from instead (null none): each side takes the one that joins it better.
struct wide_planner_pic {
    const u8 *edge;
    const u8 *src;
    const u8 *alt = nullptr;
};
inline constexpr int WIDE_PLANNED_ENTRIES = 64; // shift entries a made side holds at most
// A plan made at run time, with its tables; plan points into them (no result hash: 0). from
// tells per side which picture its entries copy: 0 the source, 1 the other one.
struct wide_planned {
    wide_plan plan;
    s16 shifts[2][WIDE_PLANNED_ENTRIES * 4];
    u16 runs[2][64 * WIDE_H];
    int from[2];
};
// Plans both sides for the kind (the right side as the left side of the mirrored picture, as
// the makers read it); 1 on success, 0 out of memory or a kind it cannot plan for. Keeps no
// state: any thread may plan, and the same pictures give the same plan.
int wide_planner_make(const wide_planner_kind *k, const wide_planner_pic *p, wide_planned *out);
// The older look's title menu planned from its picture (320 x 224 triples) in the form its
// cutter takes (pelmora/pel_up_calls.h); 1 on success. Keeps no state.
struct pel_wide_menu_plan;
int wide_planner_pel_menu(const u8 *rgb, pel_wide_menu_plan *out);
// The older look's opening movie: one side (0 left, 1 right) of `columns` (1..154) columns
// planned from one of its one-bit pictures as the tiles its maker draws (pelmora/pel_up_calls.h),
// into that side's part of out; 1 on success. Keeps no state.
struct pel_wide_movie_plan;
int wide_planner_pel_movie(const u8 *bits, int side, int columns, pel_wide_movie_plan *out);
// 16-bit dots (red in bits 0-4) as 8-bit triples.
void wide_planner_rgb555(const u16 *dots, u8 *rgb);
// The log line's words for margins planned from the picture.
#define WIDE_PLANNED_TEXT "planned from the picture"
// The message of a maker that could not plan (out of memory, or a plan its colouring refused).
#define WIDE_UNPLANNED_TEXT                                                                        \
    "%s: no widescreen margins could be planned from the picture (shown 320 wide)"
// Test seam: 0 leaves the makers with their carried plans alone (as before planning existed).
void wide_set_planning_for_test(int on);
extern int g_wide_planning;
// Test seam: how many plans have been made (any thread) since the process began.
u32 wide_planner_count_for_test(void);
// Test seam: 1 makes the planner score every candidate copy on its own and in full, without the
// shortcuts that must leave its choices as they are; 0 restores them.
void wide_planner_set_slow_search_for_test(int on);

// --- Services ---------------------------------------------------------------------------------
// The renderer's title view, the frame counter and the disc reader, replaceable by tests.
struct wide_services {
    void (*title_view)(int on);
    int (*title_extra)(void);
    int (*title_black)(void);
    u32 (*frame_count)(void);
    u32 (*read_file_part)(const char *path, u32 offset, void *dst, u32 len);
};
extern wide_services g_wide_svc;

// --- The hash (32-bit FNV-1a over bytes) ------------------------------------------------------
inline constexpr u32 WIDE_FNV_BASIS = 0x811C9DC5u;
inline constexpr u32 WIDE_FNV_PRIME = 16777619u;
u32 wide_fnv(u32 h, const void *bytes, size_t n);
// 16-bit dots, each high byte first.
u32 wide_fnv_dots(u32 h, const u16 *dots, size_t n);

// --- Runs -------------------------------------------------------------------------------------
// Decodes runs into a grid of rows x width sources. A run may not pass its row's end, its
// source must lie in min_source..max_source, the source late (if >= 0) may not start before
// position late_from, and the runs must fill the grid exactly. 1 on success, else 0.
int wide_runs_decode(const u16 *runs, u32 n, int width, int min_source, int max_source, int late,
                     int late_from, u16 *grid);

// --- Sprites in the lists ---------------------------------------------------------------------
u32 wide_list_count(void);
// Appends a normal margin sprite (all zero, draw mode 0x08A8, Y 0) at the count, no check.
void wide_sprite(u32 vram_off, int x, u16 size_word);
// The two margin sprites at entries 3 and 4 of the list at base (source addresses left and
// right, the size word, draw mode 0x08A8, control 0 or skipped): mode -1 counts them, 1 hides
// them, 0 shows them; returns how many were found.
int wide_list_pair(u32 base, int mode, u16 src_left, u16 src_right, u16 size);

// --- Borrowed sprite VRAM ---------------------------------------------------------------------
struct wide_borrow {
    u32 off;          // sprite VRAM offset of the margins
    u32 len;          // bytes they cover
    u8 *copy;         // what lay there, or null
    const u8 *placed; // the margins last written there (big-endian dots), or null
};
// 1 when sprite VRAM at the borrow holds exactly these margin bytes.
int wide_vram_holds(const wide_borrow *b, const u8 *margins);
// Writes the margins unless they are the placed ones and still there; saves what lay there
// first unless it is margins placed before (a failed allocation goes on unsaved).
void wide_borrow_place(wide_borrow *b, const u8 *margins);
// Puts the saved bytes back only while VRAM still holds the placed margins; frees the copy and
// forgets the placed margins.
void wide_borrow_restore(wide_borrow *b);

// --- Margins planned from pictures, kept --------------------------------------------------------
// Planning takes many frames' worth of work, so each maker keeps the margins it planned, one
// block per picture, by the picture's key (the maker's hash of it): a picture shown again reuses
// them, and one that could not be planned is not tried again. When every place is taken the
// oldest picture's block is given up (that picture is planned again if it comes back); the
// places outnumber the pictures any one maker shows in a game.
inline constexpr int WIDE_KEEP = 16;
struct wide_kept {
    u32 key;
    int state; // 0 free, -1 could not be planned, 1 planned
    u8 *margins;
};
struct wide_keep {
    wide_kept at[WIDE_KEEP];
    int next; // the place the next new picture takes
};
// The place kept for the key, or null when the picture has not been planned.
const wide_kept *wide_keep_find(const wide_keep *k, u32 key);
// Keeps margins (a heap block the keep then owns; null: they could not be made) for the key in
// the next place, first freeing the block there (put back from sprite VRAM when the borrow b
// holds it); returns margins.
u8 *wide_keep_store(wide_keep *k, u32 key, u8 *margins, wide_borrow *b);
// Frees every kept block and empties the keep.
void wide_keep_free(wide_keep *k);

// --- The colour fade --------------------------------------------------------------------------
// 1 when the fade is at rest (every target long equal to its current long) with all three at
// full black (below -65,279), or with white nonzero, at full white (above 65,279).
int wide_fade_rest(int white);

// --- Small helpers ----------------------------------------------------------------------------
inline int wide_clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
// Division rounding toward minus infinity (d > 0).
inline s64 wide_floor_div(s64 n, s64 d) {
    s64 q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}
// Reads the 320 x 224 picture of 16-bit dots at sprite VRAM offset off (host order).
void wide_read_picture(u32 off, u16 *dots);

// --- The makers' hook answers (installed by port_hooks_install) -------------------------------
int tw_title_view(int on);
int tw_menu_view(int on);
int iw_island_view(int on);
int rw_results_view(int on);
int sw_sky_view(int on);

// --- Test seams -------------------------------------------------------------------------------
// Replaces the services (null restores the renderer's, the platform's and the disc's).
void wide_set_services_for_test(const wide_services *s);
// Plans in place of the built-in ones (null restores them); the title takes up to two, the
// menu one, the others one (sky) or two (results).
void tw_set_plans_for_test(const wide_plan *title, int title_count, const wide_plan *menu);
void iw_set_plan_for_test(const wide_plan *plan);
void rw_set_plans_for_test(const wide_plan *plans);
void sw_set_plan_for_test(const wide_plan *plan, const u32 *set_hashes);
// Recognition tables in place of the built-in ones (null restores them).
void iw_set_pictures_for_test(const wide_picture *pics, int count);
void rw_set_pictures_for_test(const wide_picture *pics, int count);
void sw_set_pictures_for_test(const wide_picture *pics, int count);
// Forget every maker's state and free its blocks.
void tw_reset_for_test(void);
void iw_reset_for_test(void);
void rw_reset_for_test(void);
void sw_reset_for_test(void);
// The margins a maker holds (big-endian dots or bytes, left then right), or null.
const u8 *tw_margins_for_test(int menu);
const u8 *iw_margins_for_test(void);
const u8 *rw_margins_for_test(int plan);
const u8 *sw_margins_for_test(int set);
