// The SETTINGS overlay: its pages and actions, its font, and the panel picture the presenter
// lays over the game picture.
#pragma once

#include "host/types.h"

// --- Start-up ------------------------------------------------------------------------------

// The disc's "FONTS/FONT16X8.BIN" (size bytes); the caller frees the data afterwards.
void overlay_set_font(const u8 *data, u32 size);
// Whether the older console's cartridge image was loaded (its items are offered then).
void platform_set_pelmora(int flag);
// The older-console mode's lock of the version switch (its lock count above zero). Returns
// flag != 0.
int platform_set_pelmora_locked(int flag);
int overlay_pel_avail(void);
int overlay_pel_locked(void);
// The option "overlay" (1..43 opens on that item less one, "input" on the INPUT page, any
// other value on the top page); only with a window. Event polling calls it at its first poll.
void overlay_startup_option(void);

// --- State and actions (main thread) -------------------------------------------------------

// Opens (open 1) or closes the overlay; item 0..42 first shows the page and row of that item.
void platform_overlay_set(int open, u32 item);
int platform_overlay_is_open(void);

void overlay_nav(int dir); // 0 up, 1 down, 2 left, 3 right
void overlay_select(void);
void overlay_back(void);
void overlay_clear(void);
void overlay_change(int step); // -1 or +1
// Shows a note in place of the hint line for 2.5 s (at most 63 characters are kept).
void overlay_note(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Clears the note once its time has passed (event polling calls it every poll).
void overlay_note_expire(u64 now_ns);

// The page shown (0 top, 4 INPUT, ...), the selected row and the INPUT page's column.
int overlay_page(void);
int overlay_sel(void);
int overlay_col(void);
int overlay_top(void);
// Which hints to word: 0 keyboard, 1 controller, 2 touch (the device of the last action).
void overlay_set_device(int dev);
int overlay_device(void);

// The picture must be made again at the next presentation.
void overlay_mark_dirty(void);
int overlay_dirty(void);
void overlay_dirty_clear(void); // the picture was made

// The first row to show for a selection: on list pages and on the INPUT table.
int overlay_scroll(int top, int sel, int n);
int overlay_scroll_table(int top, int sel, int n);
int page_scroll(int page, int top, int sel);

// 1 when value is one of the choices the overlay offers for the record field (0..42, the
// fields in stored order); the music fields share one list.
int overlay_value_offered(int field, s32 value);

// --- Text ------------------------------------------------------------------------------------

// The width in pixels of text in the overlay font at a scale (lower case measures as upper
// case; codes 1 to 4 are the arrows).
int overlay_text_width(const char *text, int scale);
// The width of the first n characters.
int overlay_text_width_n(const char *text, int n, int scale);
// Draws text blended at (x, y) into a premultiplied 0xAARRGGBB picture, each font dot a scale x
// scale block, clipped to the picture; returns the text's width.
int overlay_text(u32 *pic, int w, int h, int x, int y, const char *text, u32 colour, int scale);

// --- The picture -----------------------------------------------------------------------------

constexpr int OVL_ROWS_MAX = 32;

// What a page hands to the painter.
struct overlay_model {
    const char *title;
    int rows;
    const char *label[OVL_ROWS_MAX];
    const char *value[OVL_ROWS_MAX]; // the keyboard cell on the table; null: none
    u8 grey[OVL_ROWS_MAX];
    u8 no_value[OVL_ROWS_MAX];
    int sel;
    int first;
    int min_value_w;
    int room;
    const char *hint;
    int table;
    const char *value2[OVL_ROWS_MAX]; // the controller cell on the table
    u8 span[OVL_ROWS_MAX];
    const char *head[2];
    int col_w; // 0 or less: computed
    int sel_col;
    int waiting;
};

// Fills the model of the page shown (rows, values, hint) for a room; first leaves a page that
// is no longer allowed. The texts live in buffers reused by the next call.
void overlay_fill_model(overlay_model *m, int room);
// The table column width: (272 - the widest label of rows with values) / 2; 136 without rows.
int overlay_table_col_w(const overlay_model *m);
// Paints the model; the picture is a buffer shared by every call (null when memory ran out).
const u32 *overlay_draw(const overlay_model *m, int *w, int *h);

// The presenter's call, once per presentation while the overlay is open: the panel for the
// room it can give (pixels), premultiplied 0xAARRGGBB, rebuilt only when something changed.
// Null when the picture could not be made.
const u32 *overlay_image(int room, int *w, int *h);
// Set whenever a new picture was made; a presenter that keeps it in a texture uploads it again
// and clears the flag.
int overlay_tex_stale(void);
void overlay_tex_stale_clear(void);
// Lays the picture over a 0xFFRRGGBB destination picture of dst_w dots a row, each dot a scale
// x scale block at (x, y). It does not clip: the caller places it inside the destination.
void overlay_blend(u32 *dst, int dst_w, const u32 *pic, int pw, int ph, int x, int y, int scale);

// --- Test seams --------------------------------------------------------------------------------

// Closes the overlay and returns every state, the font included, to that of start-up.
void overlay_reset_for_test(void);
// The pages' state alone (overlay_reset_for_test calls it).
void overlay_state_reset_for_test(void);
