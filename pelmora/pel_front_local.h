// The older look's front-end screens: shared functions, title, results sheets and the title menu
// with its pages, art and help sign (pel_front, pel_title, pel_results, pel_menu*, pel_help*).
#pragma once

#include "host/types.h"
#include "pelmora/pel_up_calls.h"
#include "pelmora/pel_vdp_local.h"

#include <cstddef>

constexpr int PEL_FRONT_REGS = 13;
// The register words of the front-end screens, written in this order: display on, plane A at
// 0xC000, plane B at 0xE000, sprites at 0xF800, backdrop colour 0, 320 dots, 64 x 32 cells.
extern const u16 pel_front_regs[PEL_FRONT_REGS];
void pel_front_set_regs(pel_vdp *v);
// The picture width of the front-end screens: the display width for 224 lines held to 320..704.
int pel_front_width(void);
int pel_front_width_for(int display);
// Fills dots 0 to m - 1 and m + 320 to width - 1 of 224 lines of width dots with colour,
// m = (width - 320) / 2.
void pel_front_sides(u32 *dots, int width, u32 colour);
// 1 when the game's screen is fully faded to black by colour offset A (applied, and all three
// values -255 or less).
int pel_front_black(void);
// The kept-picture mode, read once from V3D_STATIC and V3D_STATIC_VERIFY: 0 off, 1 on, 2 verify.
int pel_front_static_mode(void);
// Counts a drawing of the picture buffer by something else, so no screen trusts a kept picture.
void pel_front_touch(void);
u32 pel_front_touched(void);
// Compares a kept picture with one drawn afresh, line by line; logs the first 40 findings of a
// run over all screens. The number of lines that differ.
int pel_front_verify_picture(const char *name, const u32 *kept, const u32 *rebuilt, int width,
                             int lines);
// The driver commands of the front-end screens (the audio source's, unless a test records them).
void pel_front_command(int cmd);
void pel_front_jingle(int cmd);

// The title screen (pel_title.cpp): the picture source; the hook of the game's title (1 or 0 the
// press-start visibility of a title frame, -1 Start pressed), which answers 0.
int pel_title_picture(u32 *dst, int *w, int *h, float t, int draw);
int pel_port_title(int shown);
// 300 pictures of white before the title (the intro's end); 1 with a cartridge image, else 0.
int pel_title_white(void);

// The results sheets (pel_results.cpp): the picture source; the hook of the game's results (kind
// 1 act end, 2 act results, 3 special-stage results with argument 1 gem, 2 life, else nothing,
// 0 the end), which answers 0; 1 while the act's end runs.
int pel_results_picture(u32 *dst, int *w, int *h, float t, int draw);
int pel_port_results(int kind, int arg);
int pel_results_act_end(void);

// Test seams: the recording of the driver commands (null: the audio source's again), and the
// shared state, the title's and the sheets' forgotten as at start.
void pel_front_set_audio_for_test(void (*command)(int), void (*jingle)(int));
void pel_front_reset_for_test(void);
// The display width the front end sees (0: the platform's again).
void pel_front_set_width_for_test(int display);
void pel_title_reset_for_test(void);
void pel_results_reset_for_test(void);
// The screens' video-chip records.
const pel_vdp *pel_title_vdp_for_test(void);
const pel_vdp *pel_results_vdp_for_test(void);

// The title menu (pel_menu.cpp, pel_menu_compose.cpp, pel_menu_art.cpp, pel_menu_cards.cpp,
// pel_menu_pages.cpp): the picture
// source, the hook behind the game's port_pel_menu, and what its files share.
constexpr u32 PEL_MENU_SHEET = 20074; // one unpacked sign sheet
constexpr int PEL_MENU_SIDE = 56;     // widest margin cut from the picture
constexpr int PEL_MENU_SHIFTS = 10;   // shifts per side of the margin plan
constexpr int PEL_MENU_KEY = 2048;    // room for the page and hint key
// The game's title-menu hook (port_pel_menu): 0 opened, 1 carousel frame, 2 turn finished,
// 3 page shown, 4 menu left; answers 0.
int pel_port_menu(int op, int a, int b, int c);
// The margin plan: per side (left, right) shifts as (x, y) pairs and runs (bits 0-5 length - 1,
// bits 6-15 shift number 1..), and the byte hash of the finished margins.
struct pel_menu_plan {
    u32 digest;
    const s16 *shifts[2];
    const u16 *runs[2];
    int shift_count[2];
    int run_count[2];
};
// A plan made from the menu's own picture (no digest to check), with its tables.
struct pel_menu_planned {
    pel_menu_plan plan;
    s16 shifts[2][PEL_MENU_SHIFTS * 2];
    u16 runs[2][PEL_VDP_LINES * PEL_MENU_SIDE];
};
// Plans both sides from the index picture (320 x 224 bytes: colour in bits 0-5, bit 6 normal
// brightness) and the colour table through the port's shared planner (the list of calls up); 1
// on success, 0 out of memory or without the port. Keeps no state.
int pel_menu_plan_make(const u8 *picture, const u32 *colours, pel_menu_planned *out);
// Test seam: how many plans have been made (any thread) since the process began.
u32 pel_menu_plans_made_for_test(void);
// 0: the stored plan alone, as before plans were made from the picture (tests of the cutter).
void pel_menu_set_planning_for_test(int on);
// The 32-bit byte hash of the margins (offset 0x811C9DC5 as the start h, prime 0x01000193).
u32 pel_menu_hash(const u8 *bytes, size_t n, u32 h);
// Rebuilds the 192 colours (shadow, normal, highlight) from v's colour RAM and raises the
// generation.
void pel_menu_colours_build(const pel_vdp *v);
const u32 *pel_menu_colours(void);
u32 pel_menu_colours_generation(void);
// The chip's 224 rows of 320 dots at dst (stride in dots).
void pel_menu_chip_picture(const pel_vdp *v, u32 *dst, int stride);
// Both sides of a picture width dots wide: the cut margins, or the backdrop colour.
void pel_menu_sides(const pel_vdp *v, u32 *dots, int width);
// Cuts the margins from v's picture by the plan: 1 made, 0 refused (warned once).
int pel_menu_margins_make(const pel_vdp *v);
// The margins not tried (each opening; margins planned from a picture are kept for it, so the
// next opening does not plan again); their state: 0 not tried, 1 made, -1 failed.
void pel_menu_margins_forget(void);
int pel_menu_margins_state(void);
// How far pages may draw into the sides at this width: (width - 320) / 2 when that lies in
// 1..56 and the margins exist (made on first need), else 0.
int pel_menu_wide_side(const pel_vdp *v, int width);
// Sign geometry: drum rotation (0..2047), front selector (0..2), base y and push.
struct pel_menu_geom {
    int rotation, front, base_y, push;
};
// The geometry of state (1 turning, 2 turn finished, 3 page) from the carousel position p,
// direction b and frames left c, the choice k, fold value v and page x.
void pel_menu_geometry(int state, int p, int b, int c, int k, int v, int x, pel_menu_geom *g);

// The help sign's lettering (pel_help_sign.cpp): rewrites sheet c so the third sign carries
// the help word, from the letters of sheets b and c over the board of all three.
// Sets up the job ahead on private copies (a held one is dropped first): 1 set up, 0 when an
// allocation failed. Only the first 16 palette words are read.
int pel_menu_help_ahead(const u8 *c, u32 size, const u8 *a, const u8 *b, const u16 *palette);
// Runs the job ahead on a budget: 1 when there is none or it has finished, 0 while work remains.
int pel_menu_help_ahead_step(int budget);
// Rewrites c (taking over the job ahead when it was given the same sheets and palette, else
// working at once): 1 rewritten, 0 left as it was.
int pel_menu_help_sign(u8 *c, u32 size, const u8 *a, const u8 *b, const u16 *palette);

// The menu's added pages (pel_menu_pages.cpp): a page of kind 1 sound test, 2 help, 3 save
// cards at a row into dst (the 320-dot area's column, stride in dots), drawing up to side dots
// into each margin; the hint; their keys for the kept picture (bytes written, or -1 when they
// do not fit in room); whether the help page shows its item icons.
void pel_menu_page(u32 *dst, int stride, int kind, int position, int side);
int pel_menu_page_key(int kind, int position, u8 *key, int room);
void pel_menu_hint(u32 *dst, int stride, int side);
int pel_menu_hint_key(u8 *key, int room, int length);
int pel_menu_help_lit(void);
// The help page's medal frame (0..14) from the help script.
int pel_menu_help_medal(void);

// The pages' art kit (pel_menu_art.cpp): pictures cut once from the cartridge, drawn with
// their origin at a point, one byte a dot (0 transparent).
constexpr int PEL_ART_ROOM = 48 * 56; // the hero's running canvas, the largest record
constexpr int PEL_ART_MEDAL_ROOM = 1280;
struct pel_art {
    s32 w, h, ox, oy;
    u8 px[PEL_ART_ROOM];
};
enum pel_art_set {
    PEL_ART_BIG,        // 26 letters A..Z
    PEL_ART_ACT,        // 1
    PEL_ART_ACT_NUMBER, // 3: 1, 2, 3
    PEL_ART_ICON,       // 7
    PEL_ART_MONITOR,    // 8, the last empty
    PEL_ART_GEM,        // 16: set s frame f at 8s + f
    PEL_ART_LIFE,       // 1
    PEL_ART_TIMES,      // 1
    PEL_ART_MEDAL,      // 16
    PEL_ART_RUN,        // 12
    PEL_ART_SHADOW,     // 12
    PEL_ART_WAIT,       // 12
    PEL_ART_FONT,       // 46 glyphs
    PEL_ART_SETS
};
// A record of a set (null outside it).
const pel_art *pel_menu_art_get(int set, int index);
// The boss craft's sheets 0..3: frame count, size, origin and the frames' dots.
struct pel_craft_sheet {
    s32 frames, w, h, ox, oy;
    u8 *px; // frames x w x h
};
// The craft's sheet (null when the craft is off) and its palette's cartridge offset.
const pel_craft_sheet *pel_menu_craft(int sheet);
u32 pel_menu_craft_palette(void);
// Builds the art once: 1 ready, -1 failed for good (everything freed); later calls answer the
// same. The state without building: 0 not built.
int pel_menu_art_setup(void);
int pel_menu_art_state(void);
// The small font, made on first call: 1 ready, 0 (for good) when it cannot be made.
int pel_menu_font_load(void);
// The drawing target: dots land at dst[y * stride + x] for x in -side..319 + side, y in
// top..223, and only where the picture's dot is not 0.
void pel_menu_target(u32 *dst, int stride, int top, int side);
void pel_menu_target_top(int top);
int pel_menu_target_side(void);
// 16 colours from cartridge words at an offset (or from words), channel v * 510 / (14 << dim).
void pel_menu_pal(u32 *out, u32 offset, int dim);
void pel_menu_pal_words(u32 *out, const u16 *words, int dim);
// A record at (x - origin x, y - origin y); dots index pal.
void pel_menu_draw(const pel_art *a, int x, int y, const u32 *pal);
// w x h dots at (x, y).
void pel_menu_draw_dots(const u8 *px, int w, int h, int x, int y, const u32 *pal);
// Small-font text (8 dots a character; characters without a glyph draw nothing) and big-letter
// words (A..Z only, 16 dots a character).
void pel_menu_text(const char *s, int x, int y, const u32 *pal);
void pel_menu_big(const char *s, int x, int y, const u32 *pal);
// The page board: quilted at w x h when such a board exists, else the 112 x 56 board stretched.
void pel_menu_board(int x, int y, int w, int h, int dim);
// The quilted board of a size (w x h bytes), or null.
const u8 *pel_menu_grown(int w, int h);
// The 112 x 56 board.
const u8 *pel_menu_board_art(void);
// The hero's colours: the extended edition's line when rp is set, else the cartridge's.
void pel_menu_velko_pal(u32 *out, int rp, int dim);
void pel_menu_velko_shadow(int x, int y, const u32 *pal, u32 t);
void pel_menu_velko_running(int x, int y, const u32 *pal, u32 t);
// The port's services through the list of calls up; without the port the save page's own
// rules for the hero's frames and the gems' ring stand in, and there is no hint.
int pel_menu_save_view(save_menu_view *out); // zeroed first; the page's frame counter
int pel_menu_card(int row, save_card_view *out);
void pel_menu_craft_view(save_craft_view *out);
int pel_menu_run_frame(u32 t);
int pel_menu_wait_frame(u32 t);
void pel_menu_ring(int gem, s32 rx, s32 ry, s32 *x, s32 *y);
int pel_menu_sound_view(sound_test_view *out);
int pel_menu_hint_text(const char **text, int *row);
// The save cards page at a row (pel_menu_cards.cpp), into the current target.
void pel_menu_cards_page(int position);
// Forgets the art, the font, the boards and the drawing target (tests).
void pel_menu_art_reset_for_test(void);
// Test seam: every record, text, big-letter word and board drawn, with the colours 1 and 15 of
// its palette (null: none logged).
enum { PEL_DRAW_ART, PEL_DRAW_TEXT, PEL_DRAW_BIG, PEL_DRAW_BOARD, PEL_DRAW_DOTS };
struct pel_menu_draw_event {
    int what;
    const pel_art *art;
    const char *text;
    int x, y, w, h;
    u32 colour1, colour15;
};
void pel_menu_set_draw_log_for_test(void (*fn)(const pel_menu_draw_event *e));
// Logs a craft part drawn at (x, y) as PEL_DRAW_DOTS with w the sheet and h the frame.
void pel_menu_craft_drawn(int sheet, int x, int y, int frame);

// Test seams: the menu forgotten as at start (sheets, lettering, job, keeping, page art), its
// chip, the margin plan (null: the shipped one), a margin plane (0 left, 1 right; 224 rows of 56).
void pel_menu_reset_for_test(void);
const pel_vdp *pel_menu_vdp_for_test(void);
const u8 *pel_menu_sheet_for_test(int s); // the sheets as the menu holds them (0..2)
int pel_menu_ready_for_test(void);
int pel_menu_active_for_test(void);
// The menu's mirrored state.
struct pel_menu_mirror {
    int active, ready, state, pos, dir, left, choice, fold, page_x, page_dir, page_kind;
    s32 page_y;
    u32 signature;
    int flag;
};
void pel_menu_mirror_for_test(pel_menu_mirror *out);
void pel_menu_set_plan_for_test(const pel_menu_plan *p);
const u8 *pel_menu_margin_for_test(int side);
// The help sign's canvases and letter images (pel_help_sign.cpp, pel_help_glyph.cpp): 112 x 48
// dots row by row, the sprite's origin at (56, 24); letter rows 13..35.
constexpr int PEL_HELP_W = 112;
constexpr int PEL_HELP_H = 48;
constexpr int PEL_HELP_N = PEL_HELP_W * PEL_HELP_H;
constexpr int PEL_HELP_TOP = 13; // the rows the cutting lines cover
constexpr int PEL_HELP_ROWS = 23;
// One frame's board: the three letter masks, the bare board's index (-1 hidden), the board's
// colour (0 outside sheet c's pieces), the box {x0, x1, y0, y1} of the lettering.
struct pel_help_board {
    u8 mask[3][PEL_HELP_N];
    s16 index[PEL_HELP_N];
    double rgb[PEL_HELP_N][3];
    double box[4];
};
// Scratch of the glyph shaping, part of the job's one work area.
struct pel_help_glyphs {
    double cov[2][PEL_HELP_N];               // sheets b and c
    double b1[PEL_HELP_N], c[5][PEL_HELP_N]; // c[0..4]: letters C2..C6
    double h[PEL_HELP_N], p[PEL_HELP_N], stem[PEL_HELP_N];
    double moved[PEL_HELP_N], tmp[PEL_HELP_N];
    u8 keep[PEL_HELP_N], seen[PEL_HELP_N];
    int stack[PEL_HELP_N];
    int lines[7][PEL_HELP_ROWS];
    double cost[2][PEL_HELP_W];
    u8 choice[PEL_HELP_ROWS][PEL_HELP_W];
};
// A dot of a letter image has ink above 0.5.
inline bool pel_help_ink(double v) {
    return v > 0.5;
}
// Ink coverage of sheet (1 b, 2 c) from its colour canvas and piece flags of the frame.
void pel_help_coverage(const u8 *index, const u8 *inside, const pel_help_board *bd, int sheet,
                       double ink, const double (*pal)[3], double *out);
// The window of cutting line n (0..6) for frame 1, or frame 0 carried by the boxes: 1, or 0
// when it leaves columns 1..110.
int pel_help_window(int n, int frame, const double *box, const double *box1, int *left, int *right);
// The cheapest cutting line through cov in columns left..right for rows 13..35.
void pel_help_line(const double *cov, int left, int right, pel_help_glyphs *g, int *line);
// The letter between two lines (null: the canvas edge), cleaned of specks of 4 dots or fewer.
void pel_help_cut(const double *cov, const int *left, const int *right, double *out,
                  pel_help_glyphs *g);
// The first row whose extent exceeds the median by more than 2, or -1; the median extent of
// rows above rows, truncated, or 0.
int pel_help_foot_row(const double *img);
int pel_help_stem_width(const double *img, int rows);
// The H of two stems cut from stem, as far apart as width's outer edges, with arm's crossbar:
// 1 made, 0 failed.
int pel_help_make_h(const double *stem, const double *width, const double *arm, double *out,
                    pel_help_glyphs *g);
// The letter cut below its bar row (stem width w): 1 made, 0 failed.
int pel_help_make_p(const double *src, int w, double *out);
// The least row gap from l's ink to r's, 99 when no row has both; the spacing of four gaps.
int pel_help_gap(const double *l, const double *r);
int pel_help_spacing(const int gaps[4]);
// src moved right by k columns (left when negative); dst may not be src.
void pel_help_move(const double *src, int k, double *dst);
// The word of the four letters at the spacing, centred on box: 1, 0 when a letter has no ink.
int pel_help_word(const double *const letters[4], int spacing, const double *box, double *out,
                  pel_help_glyphs *g);
// The shift that centres ink columns a..c on box.
int pel_help_centre(int a, int c, const double *box);
// src (of box1) resampled into box.
void pel_help_resample(const double *src, const double *box1, const double *box, double *out);
// The whole letter step of a frame (1 or 0): the word image in out, 1, or 0 on a failure.
int pel_help_letters(const u8 *index_b, const u8 *inside_b, const u8 *index_c, const u8 *inside_c,
                     const pel_help_board *bd, int frame, const double *box1,
                     const double (*pal)[3], double *out, pel_help_glyphs *g);
// Test seams of the lettering: decode and write back unchanged (the decode's ok flag); 300
// relaxation iterations over hidden dots (rgb: 112 x 48 x 3, bare dots kept); the job ahead's
// progress (state, frame, iterations, units spent; 0 without one); the recolour rule of a dot.
int pel_help_round_trip_for_test(u8 *c, u32 size, const u8 *a, const u8 *b);
int pel_help_relax_for_test(const u8 *inside, const u8 *hidden, double *rgb);
// The board relaxation's iteration count from now on (0 or less: the
// usual 300); the fuzz target keeps its inputs quick with a few.
void pel_help_set_iterations_for_test(int n);
int pel_help_progress_for_test(int *state, int *frame, int *iterations, long *spent);
int pel_help_recolour_for_test(const u16 *palette, const u8 *usable, int board_index,
                               const double *board_rgb, double a, double ink, int x, int y);
