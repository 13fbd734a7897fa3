// The drawing kit of the port's pages on the title screens (save page, sound test, act map,
// menu hint, card icons, boss craft): one routine per sprite-chip command shape appended to
// the game's command list of the frame, text from the game's menu font, and the card board.
//
// Coordinates are the console's 320 x 224 screen extended by the title view's margins, x to
// the right and y downwards. Every routine appends through one bounded appender: the pages
// share the list with the game and may fill it only up to 500 commands; past that a command is
// dropped silently (the frame loses a glyph, never the game's own end command).
#pragma once

#include "host/types.h"

// --- Command list ----------------------------------------------------------------------------

inline constexpr u32 SAVE_CMD_MAX = 500; // commands a frame's list may hold with the pages'

// Draw modes of the pages: pre-clipping off (0x0800) and end codes off (0x0080).
inline constexpr u16 SAVE_MODE_RGB = 0x08A8;      // sprite of direct colours
inline constexpr u16 SAVE_MODE_RGB_HALF = 0x08AA; // the same at half luminance
inline constexpr u16 SAVE_MODE_BANK = 0x08A0;     // sprite of 256-colour bank colours (text)
inline constexpr u16 SAVE_MODE_POLY = 0x08C0;     // flat polygon
inline constexpr u16 SAVE_MODE_POLY_HALF = 0x08C3;

// Clip bits ORed into every draw mode written here: 0, or SAVE_CLIP_USER while the save page
// draws its cards and boxes inside its user clip.
inline constexpr u16 SAVE_CLIP_USER = 0x0400;
void save_clip_set(u16 bits);
u16 save_clip_get(void);

// Text colour words.
inline constexpr u16 SAVE_TEXT_NORMAL = 0x4100;
inline constexpr u16 SAVE_TEXT_DIM = 0x4200;

// A user clip written here carries these two bytes ("WD") at +28: its coordinates are whole
// signed values, so that a clip may reach into the margins.
inline constexpr u16 SAVE_CLIP_WIDE_MARK = 0x5744;

// Appends a command with the control word and the draw mode (ORed with the clip bits), all
// other fields 0: its console address, or 0 when the list already holds 500 commands.
u32 cmd_new(u16 control, u16 draw_mode);

// Normal sprite (control 0x0C00) of width x height dots from SPE VRAM at the console address,
// top-left at (x, y).
void save_sprite(u32 vram, s32 width, s32 height, s32 x, s32 y, u16 draw_mode, u16 colour);
// The same drawn mirrored left-right (control 0x0C10).
void save_sprite_flip(u32 vram, s32 width, s32 height, s32 x, s32 y, u16 draw_mode, u16 colour);
// Scaled sprite (control 0x0001) with corners (x0, y0) and (x1, y1).
void save_sprite_scaled(u32 vram, s32 width, s32 height, s32 x0, s32 y0, s32 x1, s32 y1,
                        u16 draw_mode, u16 colour);
// Flat rectangle of a direct colour (bit 15 is set here), half-transparent when half is nonzero.
void save_quad(s32 x0, s32 y0, s32 x1, s32 y1, u16 colour, int half);
// Flat triangle, and a flat polygon of four vertices in the order given.
void save_triangle(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2, u16 colour);
void save_poly(s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2, s32 x3, s32 y3, u16 colour);
// Outline of the rectangle in the frame colour 0xFF58 (polyline, control 0x0C05).
void frame(s32 x0, s32 y0, s32 x1, s32 y1);
// User clip to the rectangle (inclusive corners); its draw mode is the clip bits alone.
void user_clip(s32 left, s32 top, s32 right, s32 bottom);

// --- Menu font and text -----------------------------------------------------------------------

// The menu font while the title menu runs: an 8 x 16 glyph of 8-bit indexes per code c.
inline constexpr u32 SAVE_FONT_BASE = 0x05C7D280u;
inline constexpr u32 SAVE_GLYPH_BYTES = 128;
// The texture field of code c's glyph ((SPE VRAM offset) / 8, kept to 16 bits).
u16 save_glyph_texture(int code);

// Adds the port's glyphs ("%", "'", "+", "(", ")", "?") to the font in SPE VRAM and measures
// the ink of codes 33..90; every page that prints calls it when it opens.
void save_font_glyphs(void);
// The measured ink of a code: leftmost inked column and inked width (both 0 without ink).
void save_glyph_ink(int code, int *left, int *width);
// How far a character moves the pen: a..z as A..Z; an inked glyph of 33..90 its ink width + 1;
// anything else 4.
int save_char_advance(int ch);

// Proportional text at (x, y) with the colour word; the sum of the advances.
int save_text(const char *text, s32 x, s32 y, u16 colour);
// The width of the text's inked run: the sum of the advances minus 1, 0 for "".
int save_text_width(const char *text);
// Fixed-pitch text: every character one cell of the width given (whole glyphs; a cell other
// than 8 wide scales them).
void save_text_cells(const char *text, s32 x, s32 y, s32 cell, u16 colour);
// Where a text of advance sum w starts when centred in a field of width f at x.
s32 save_text_centre(s32 x, s32 f, s32 w);

// --- Page window and card board ---------------------------------------------------------------

// The page window the cards are cut to: x from -m to 319 + m (m the title view's margin, at
// least 0), y from the page top (set by the page every frame) to 223.
void save_page_top_set(s32 top);
struct save_window {
    s32 left, top, right, bottom;
};
save_window save_page_window(void);

// The pages' art in SPE VRAM (one page shows at a time): the save page's and the sound test's
// board sprite (136 x 201 dots of direct colour), the map page's hero art.
inline constexpr u32 PAGE_ART_VRAM = 0x05C4E000u;
inline constexpr s32 SAVE_BOARD_W = 136;
inline constexpr s32 SAVE_BOARD_H = 201;

// A card background of width 134 (any other width draws 92) and any height up to 201, cut
// from the board sprite with user clips inside the page window.
void board_draw(s32 x, s32 y, s32 width, s32 height, u16 draw_mode);

// Forgets the clip bits, the page top and the ink tables (for tests).
void save_draw_reset_for_test(void);

// --- The cards' board grown from the sound-test board art (save_board.cpp) -------------------

// The growing parameters of the cards' board and the sound test's.
inline constexpr s32 SAVE_BOARD_SRC_W = 112;
inline constexpr u32 SAVE_BOARD_SEED = 0x4B4F5256u; // "KORV"
inline constexpr s32 SAVE_BOARD_GROW_W = 134;
inline constexpr s32 SAVE_BOARD_GROW_H = 201;

// Finds the sound-test board art in SPE VRAM through the title menu's sprite-script image:
// 1 with its SPE VRAM offset, its colour word and the rows it uses (each out may be null).
int board_find(u32 *vram_offset, u16 *colour, s32 *rows);
// Grows a board of the size given into the caller's 8-bit buffer (width x height) and gives
// the art's colour word; nonzero on success. A job grown ahead for this very board is taken.
int save_board_grow(u8 *board, s32 width, s32 height, u16 *colour);
// The board's ahead-growing on the title screens, once a frame from the frame hook.
void save_frame(void);
// Whether the save page has grown its board in this run: 0 not yet, 1 grown, -1 it could not
// be grown (kept for the run).
int save_board_grown(void);
void save_board_set_grown(int grown);

// The ahead job's state: 0 looking for the art, 1 growing, 2 grown, 3 finished or given up.
int save_board_ahead_state(void);
// The clock of the ahead job's frame budget (null restores platform_ticks_us), and a reset of
// the ahead job and the grown flag (for tests).
void save_board_set_clock_for_test(u64 (*now_us)(void));
void save_board_reset_for_test(void);

// --- The cards' icons cut from the game's art (save_icons.cpp) --------------------------------

// Loads the icons' art from the disc on the first call of the run (three groups: zone and act
// lettering; counters, gems and medal; the hero's frames, tried only after the counters), and
// writes what loaded into SPE VRAM on every call. A group that fails warns once and draws
// nothing for the rest of the run (its widths are 0).
void save_icons_load(void);
// A group's load state: 0 not tried, 1 loaded, -1 failed (group 0 zones, 1 counters, 2 hero).
int save_icons_state(int group);
void save_icons_reset_for_test(void);

// Widths of the counters as drawn (0 when their art is missing).
int save_icon_lives_width(int n);
int save_icon_medals_width(int n);
int save_icon_continues_width(int n);
int save_icon_act_width(int n);

// The icons at (x, y); t is the page's frame counter.
int save_icon_lives(s32 x, s32 y, int n); // the width
void save_icon_medals(s32 x, s32 y, int n, u32 t);
void save_icon_continues(s32 x, s32 y, int n, u32 t);
void save_icon_velko(s32 x, s32 y, u32 t);
void save_icon_velko_shadow(s32 x, s32 y, u32 t);
void save_icon_emerald_ring(s32 x, s32 y, s32 rx, s32 ry, u32 gems, u32 t);
// Full-size gem and medal frames, first written to the SPE VRAM offset given.
void save_icon_emerald_full(int gem, int frame, s32 x, s32 y, u32 vram_offset);
void save_icon_medal_full(int frame, s32 x, s32 y, int lit, u32 vram_offset);
// A zone's two name words centred on x (right: where the second word ends); 42, or 0.
int save_icon_zone(int z, s32 x, s32 y, s32 *right);
void save_icon_act(int n, s32 x, s32 y);

// The hero's frame numbers and a gem's place on the ring, for the older look's cards.
int save_card_run_frame(u32 t);
int save_card_wait_frame(u32 t);
void save_card_ring(int g, s32 rx, s32 ry, s32 *x, s32 *y);

// The shrink of every icon: an 8-bit picture of W x H (row stride sstride, 0 empty) onto
// w x h direct-colour pixels by covered area, colours from colour RAM at the palette offset.
// A target pixel less than half covered by ink is 0.
void save_area_filter(const u8 *src, s32 sstride, s32 W, s32 H, u16 *dst, s32 dstride, s32 w, s32 h,
                      int pal);
// Clears light-grey rim pixels of a 32 x 32 gem frame, two layers at most.
void save_gem_trim(u8 *frame, int pal);

// One of the hero's packed frames: pieces at running positions over the unpacked 8-bit cells.
struct save_art_piece {
    s32 x, mx, y, w, h, cell; // mx: the x of the mirrored frame
};
// The game's 6-byte sprite piece record (x step, mirrored x step, big-endian y step, size with
// bits 3..2 columns of 8 dots - 1 and bits 1..0 rows of 8 - 1, cell step): adds its steps to
// the running sums in p and sets the piece's size.
void save_piece_step(const u8 *rec, save_art_piece *p);
// Puts the piece's nonzero bytes, row-major from src + at, on a side x side canvas with the
// origin at (origin, origin), dropping what falls outside: 1, or 0 when the bytes do not lie
// within src's len bytes.
int save_piece_paste(const u8 *src, u32 len, s64 at, const save_art_piece &p, u8 *canvas, s32 side,
                     s32 origin);
struct save_hero_frame {
    s32 count; // pieces, 1..8
    s32 bytes; // unpacked bytes, at most 1536
    save_art_piece pc[8];
    u8 px[1536];
};
// Unpacks frame n of the hero's frame data d (L bytes): 1, or 0 for a missing or bad frame
// (nothing outside the L bytes is read).
int save_hero_unpack(const u8 *d, u32 L, int n, save_hero_frame *out);
// Point-samples a frame into the 16 x 16 idle picture of the continues counter.
void save_hero_idle_sample(const save_hero_frame *f, u8 out[256]);

// --- The boss craft acting out a deletion (save_craft.cpp) ------------------------------------

struct save_craft_view;
// Clears the craft (away, idle) and forgets the frames its VRAM slots hold; when a page opens.
void save_craft_open(void);
// Sends the craft in (loading its art on first use): 1, or 0 when its art cannot be had.
int save_craft_come(void);
void save_craft_go(void);
// Asks a present craft holding its weapon to drop it: 1 when accepted.
int save_craft_drop(void);
int save_craft_busy(void);
int save_craft_card_gone(void);
// One frame: 1 when a deletion sequence ends (or a drop asked for cannot happen), else 0.
int save_craft_step(s32 card_x, s32 card_top, s32 card_w, s32 card_h, s32 margin);
void save_craft_view_get(save_craft_view *v);
void save_craft_draw(void);
void save_craft_reset_for_test(void);
// The art file's frame table at T: its entries (at most max) in order, or 0 when the first
// entry is bad; and one frame's pieces put on a 128 x 128 canvas (1, or 0 for a bad frame).
int save_craft_frame_table(const u8 *file, u32 size, u32 T, u32 *entries, int max);
int save_craft_frame_canvas(const u8 *file, u32 size, u32 F, u8 *canvas);
// The sounds the craft plays (null restores the recorded effects); a loaded art set's frame
// count, size and origin (1, or 0); a slot's console address (for tests).
void save_craft_set_sounds_for_test(int (*has)(const char *), int (*play_after)(const char *, int),
                                    int (*play)(const char *));
int save_craft_art(int set, s32 *frames, s32 *width, s32 *height, s32 *ox, s32 *oy);
u32 save_craft_slot(int slot);
