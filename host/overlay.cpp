// The SETTINGS overlay's pages, items and actions: moving, changing and saving a setting,
// opening pages, the INPUT page's bindings, open and close, notes, and the content of every
// row and of the hint line that the painter draws.
#include "host/overlay.h"

#include "host/controls.h"
#include "host/frame.h"
#include "host/input.h"
#include "host/log.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/touch.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns navigation actions into page moves and setting changes. One number, the item, says what a
// row stands for: 0 to 17 a setting, 18 to 42 a music override, 256 up a page, 512 up a control,
// 768 the reset row. An action asks visible() for the current rows, picks the item, changes the
// shared page state and marks the picture dirty; overlay_fill_model() turns that state into
// labels, values and a hint. Rows come and go with s_pel_avail, so a row number means nothing
// without its list. Moving to another page cancels a running capture.
constexpr int PAGES = 10;
constexpr int PAGE_TOP = 0;
constexpr int PAGE_INPUT = 4;
constexpr int PAGE_PELMORA = 6;
constexpr int PAGE_MUSIC = 7;
constexpr int PAGE_EXIT = 8;
constexpr int PAGE_QUIT = 9;
// Range tests tell the kinds of item apart, so pages and controls must each stay below 256 in
// number. Item 263 less 256 gives page 7, the music page.
constexpr u32 ITEM_PAGE = 256;
constexpr u32 ITEM_CONTROL = 512;
constexpr u32 ITEM_RESET = 768;
constexpr u32 ITEM_MUSIC = 18;
constexpr u32 ITEM_LAST = 42;
// overlay_draw() leaves ten dots on either side of the hint, so 292 keeps the panel at 312; it
// splits a hint that measures more.
constexpr int HINT_WIDTH = 292;
constexpr int NAME_WIDTH = 312;
constexpr u64 NOTE_NS = 2500000000ull;
constexpr int NOTE_MAX = 63;

// The title heads the page itself, while the label is the text of its row on the parent page. The
// top page is its own parent. visible() reads rows and items except for the INPUT and music pages,
// whose lists it builds itself.
struct page_def {
    const char *title;
    const char *label;
    int parent;
    int rows;
    u16 items[8];
};
// The index is the page number, so the order must follow the PAGE_ constants. On the last two
// pages items 0 and 1 mean NO and YES, not settings 0 and 1, so code that takes an item has to
// look at the page first.
const page_def k_page[PAGES] = {
    {"SETTINGS", "", 0, 8, {257, 258, 259, 260, 261, 262, 264, 265}},
    {"DISPLAY", "DISPLAY", 0, 7, {0, 1, 2, 3, 4, 5, 6}},
    {"GRAPHICS", "GRAPHICS", 0, 1, {7}},
    {"AUDIO", "AUDIO", 0, 4, {8, 9, 10, 16}},
    {"INPUT", "INPUT", 0, 16, {}},
    {"GAMEPLAY", "GAMEPLAY", 0, 2, {11, 12}},
    {"PELMORA & KORVIX", "PELMORA & KORVIX", 0, 4, {13, 14, 15, 263}},
    {"STAGE MUSIC OVERRIDES", "STAGE MUSIC OVERRIDES", 6, 25, {}},
    {"EXIT TO TITLE?", "EXIT TO TITLE", 0, 2, {0, 1}},
    {"QUIT GAME?", "QUIT GAME", 0, 2, {0, 1}},
};

// The first n entries count. value[i] goes into the settings record and label[i] is drawn for it,
// and the two need not match the index: VSYNC lists {1, 0}, so index 0 stores 1 and shows ON. With
// no_wrap set, stepping stops at the ends.
struct choice_def {
    int n;
    int no_wrap;
    s32 value[11];
    const char *label[11];
};
// These macros expand to the members of a choice_def without its outer braces: n, no_wrap, the
// values and the labels.
#define OFF_ON                                                                                     \
    2, 0, {0, 1}, {                                                                                \
        "OFF", "ON"                                                                                \
    }
#define KORVIX_PELMORA                                                                             \
    2, 0, {0, 1}, {                                                                                \
        "KORVIX", "PELMORA"                                                                        \
    }
#define ZERO_TO_TEN                                                                                \
    11, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {                                                   \
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"                                     \
    }
// One entry per setting in key order, and a last one that every music override shares.
const choice_def k_choice[SETTINGS_KEYS + 1] = {
    {5, 0, {0, 1, 2, 3, 4}, {"NONE", "CLEAN", "BILINEAR", "CRT TV", "CRT TV (FLAT)"}},
    {3, 0, {0, 1, 2}, {"4:3", "16:9", "16:10"}},
    {OFF_ON},
    {10,
     0,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     {"1X", "2X", "3X", "4X", "5X", "6X", "7X", "8X", "9X", "10X"}},
    {2, 0, {1, 0}, {"ON", "OFF"}},
    {3,
     0,
     {SETTINGS_FPS_60, SETTINGS_FPS_120, SETTINGS_FPS_UNLIMITED},
     {"60 FPS", "120 FPS", "UNLIMITED"}},
    {OFF_ON},
    {OFF_ON},
    {ZERO_TO_TEN},
    {ZERO_TO_TEN},
    {2, 0, {0, 1}, {"STEREO", "MONO"}},
    {OFF_ON},
    {OFF_ON},
    {KORVIX_PELMORA},
    {KORVIX_PELMORA},
    {KORVIX_PELMORA},
    {OFF_ON},
    {OFF_ON},
    {3, 0, {0, 1, 2}, {"UNSET", "PELMORA", "KORVIX"}},
};
#undef OFF_ON
#undef KORVIX_PELMORA
#undef ZERO_TO_TEN

// Indexed by setting key, in the same order as k_choice.
const char *const k_set_label[SETTINGS_KEYS] = {
    "SCREEN FILTER",
    "ASPECT RATIO",
    "FULL SCREEN",
    "WINDOW SIZE",
    "VSYNC",
    "FRAMERATE LIMIT",
    "UNLOCKED SPECIAL STAGE FPS",
    "ALPHA TRANSPARENCY (EXPERIMENTAL)",
    "MUSIC VOLUME",
    "SOUND EFFECTS VOLUME",
    "AUDIO CHANNELS",
    "HOMING ATTACK ALWAYS ON",
    "IMPROVED HOMING ATTACK",
    "GRAPHICS",
    "MUSIC",
    "SOUND EFFECTS",
    "PELMORA AUDIO FILTER",
    "TOUCH CONTROLS",
};

int s_ovl_open;
int s_ovl_page;
// An index into the list visible() gives for the page, not an item. It can lie past the end after
// rows vanish, until settle_page() or overlay_nav() puts it back to 0.
int s_ovl_sel;
int s_ovl_top;
// 0 is the keyboard column, 1 the gamepad column. It survives a change of page.
int s_ovl_col;
int s_ovl_pad;
char s_ovl_note[NOTE_MAX + 1];
u64 s_ovl_note_end;
// Starts at 1 so that the first overlay_image() builds a picture.
int s_ovl_dirty = 1;
int s_pel_avail;
int s_pel_locked;
int s_option_read; // the option "overlay" was looked at

// The texts of the last model.
char s_val[OVL_ROWS_MAX][48];
char s_val2[OVL_ROWS_MAX][48];
char s_hint[192];

// Writes the page's items in row order and returns their number; out needs room for OVL_ROWS_MAX
// entries. Everything that maps rows to items goes through here, so drawing and actions agree on
// what a row is.
int visible(int page, u32 *out) {
    int n = 0;
    if (page == PAGE_MUSIC) {
        for (u32 k = 0; k < MUSIC_PIECES; k++) out[n++] = ITEM_MUSIC + k;
    } else if (page == PAGE_INPUT) {
        for (u32 k = 0; k < CTL_COUNT; k++) out[n++] = ITEM_CONTROL + k;
        out[n++] = SKEY_TOUCH_CONTROLS;
        out[n++] = ITEM_RESET;
    } else {
        const page_def &p = k_page[page];
        for (int i = 0; i < p.rows; i++) {
            u32 item = p.items[i];
            // A hidden row closes up the list. On the top page, dropping item 262 moves EXIT from
            // row 6 to row 5.
            if (!s_pel_avail && page != PAGE_EXIT && page != PAGE_QUIT &&
                (item == ITEM_PAGE + PAGE_PELMORA ||
                 (page == 3 && item == SKEY_PELMORA_AUDIO_FILTER)))
                continue;
            out[n++] = item;
        }
    }
    return n;
}

int visible_count(int page) {
    u32 items[OVL_ROWS_MAX];
    return visible(page, items);
}

// Gives -1 both for an item that is not on the page and for one that is hidden at present.
int index_of(int page, u32 item) {
    u32 items[OVL_ROWS_MAX];
    int n = visible(page, items);
    for (int i = 0; i < n; i++)
        if (items[i] == item) return i;
    return -1;
}

u32 selected_item(void) {
    u32 items[OVL_ROWS_MAX];
    int n = visible(s_ovl_page, items);
    if (n == 0) return ~0u;
    // A selection out of range counts as the first row, so a list that shrank since the last
    // drawing still yields an item.
    return s_ovl_sel >= 0 && s_ovl_sel < n ? items[s_ovl_sel] : items[0];
}

int is_setting(u32 item) {
    return item <= ITEM_LAST;
}
const choice_def &choice_of(u32 item) {
    return k_choice[item < ITEM_MUSIC ? item : ITEM_MUSIC];
}
s32 value_of(u32 item) {
    // set_field() hands out a writable pointer, so it works on a copy and the live record is not
    // touched.
    settings_rec rec = *platform_settings();
    return *set_field(&rec, static_cast<int>(item));
}
int choice_index(const choice_def &c, s32 v) {
    for (int i = 0; i < c.n; i++)
        if (c.value[i] == v) return i;
    return -1;
}

// A setting that may not change now (and is shown greyed).
int refused(u32 item) {
    // The upper test has no bound and would also take page and control items, so callers must pass
    // settings, as overlay_change() and overlay_fill_model() do. The lock holds back the three
    // version switches and the music overrides, but not the audio filter.
    if ((item >= SKEY_PELMORA_GRAPHICS && item <= SKEY_PELMORA_SFX) || item >= ITEM_MUSIC)
        return !s_pel_avail || s_pel_locked;
    if (item == SKEY_PELMORA_AUDIO_FILTER) return !s_pel_avail;
    if (item == SKEY_SCALE) return platform_settings()->fullscreen != 0;
    return 0;
}

int page_row_greyed(u32 item) {
    if (item == ITEM_PAGE + PAGE_EXIT) return !platform_in_game();
    if (item == ITEM_PAGE + PAGE_PELMORA || item == ITEM_PAGE + PAGE_MUSIC) return !s_pel_avail;
    return 0;
}

void note_clear(void) {
    // Marks the picture dirty just when a note was showing, so a call without one costs no redraw.
    if (s_ovl_note[0]) s_ovl_dirty = 1;
    s_ovl_note[0] = 0;
}

void open_page(int p) {
    // The capture ends before the page changes, since it belongs to a row of the page being left.
    capture_cancel(0);
    s_ovl_page = p;
    s_ovl_sel = 0;
    s_ovl_top = page_scroll(p, 0, 0);
    note_clear();
    s_ovl_dirty = 1;
}

void open_now(void) {
    // Keeps page and selection as they are; a caller that wants another page sets it first.
    capture_cancel(0);
    note_clear();
    input_nav_refresh();
    s_ovl_open = 1;
    touch_set_menu(1);
    present_mark_dirty();
    s_ovl_dirty = 1;
}

void close_now(void) {
    s_ovl_dirty = 1;
    // A second close stops here, so the input hold and the touch menu switch happen once per
    // closing.
    if (!s_ovl_open) return;
    capture_cancel(0);
    note_clear();
    input_hold_now();
    s_ovl_open = 0;
    touch_set_menu(0);
    present_mark_dirty();
}

// A page that may no longer be shown is left; a selection past the rows starts again.
void settle_page(void) {
    // Leaving can take more than one step: with s_pel_avail at 0 the music page falls back to page
    // 6, which is not allowed either, and then to the top. The guard bounds the walk by the number
    // of pages.
    for (int guard = 0; guard < PAGES; guard++) {
        int p = s_ovl_page;
        int leave = ((p == PAGE_PELMORA || p == PAGE_MUSIC) && !s_pel_avail) ||
                    (p == PAGE_EXIT && !platform_in_game());
        if (!leave) break;
        overlay_back();
    }
    // On the AUDIO page, row 3 is the audio filter. If that row goes while selected, 3 is no
    // longer below the 3 rows left and the selection returns to 0.
    if (s_ovl_sel >= visible_count(s_ovl_page)) {
        capture_cancel(0);
        s_ovl_sel = 0;
        s_ovl_top = page_scroll(s_ovl_page, 0, 0);
        note_clear();
    }
}

void hint_set(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void hint_set(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_hint, sizeof s_hint, fmt, ap);
    va_end(ap);
}

// The top page's keyboard wording: the SETTINGS key's name fitted between prefix and CLOSE.
void hint_top_keyboard(const char *prefix) {
    char name[KEY_SHOWN_MAX];
    // What the fixed words leave of the 292 dots is the room for the key's name.
    int room = HINT_WIDTH - overlay_text_width(prefix, 1) - overlay_text_width(" CLOSE", 1);
    key_shown(ctl_binding_of(CTL_SETTINGS)->key, room, name);
    hint_set("%s%s CLOSE", prefix, name);
    if (overlay_text_width(s_hint, 1) > HINT_WIDTH) hint_set("%sESC CLOSE", prefix);
}

void make_hint(u32 item, int greyed) {
    int pad = s_ovl_pad != 0;
    const char *back = pad ? "B BACK" : "ESC BACK";
    int p = s_ovl_page;
    // A note outranks the other wordings, so it must be cleared before a capture prompt or key
    // help can show. Parts of a hint are parted by three spaces, which is where split_hint() may
    // break the line.
    if (s_ovl_note[0]) {
        hint_set("%s", s_ovl_note);
    } else if (p == PAGE_TOP) {
        const char *prefix = greyed ? "IN A GAME ONLY   " : "\x01\x02 SELECT   ENTER OPEN   ";
        if (pad)
            hint_set("%s",
                     greyed ? "IN A GAME ONLY   B CLOSE" : "\x01\x02 SELECT   A OPEN   B CLOSE");
        else
            hint_top_keyboard(prefix);
    } else if (p == PAGE_EXIT || p == PAGE_QUIT) {
        hint_set("UNSAVED PROGRESS IS LOST   %s CHOOSE   %s", pad ? "A" : "ENTER", back);
    } else if (p == PAGE_INPUT) {
        if (capture_kind() == 1)
            hint_set("PRESS A KEY FOR %s (%d)", ctl_def_of(capture_control())->label,
                     capture_left());
        else if (capture_kind() == 2)
            hint_set("PRESS A BUTTON, OR TWO TOGETHER (%d)", capture_left());
        else if (item == ITEM_RESET)
            hint_set("%s RESET   %s", pad ? "A" : "ENTER", back);
        else if (item == SKEY_TOUCH_CONTROLS)
            hint_set("\x03\x04 CHANGE   %s", back);
        else if (item == ITEM_CONTROL + CTL_SETTINGS)
            hint_set("%s CHANGE   %s", pad ? "A" : "ENTER", back);
        else
            hint_set("%s CHANGE   %s CLEAR   %s", pad ? "A" : "ENTER", pad ? "Y" : "DEL", back);
    } else if (item >= ITEM_PAGE && item < ITEM_CONTROL) {
        hint_set("\x01\x02 SELECT   %s OPEN   %s", pad ? "A" : "ENTER", back);
    } else if (greyed) {
        hint_set("%s   %s",
                 item == SKEY_SCALE ? "NOT IN FULL SCREEN" : "NOT DURING A SPECIAL STAGE", back);
    } else if (p == PAGE_PELMORA) {
        const ctl_binding *b = ctl_binding_of(CTL_PELMORA_KORVIX);
        char name[64];
        const char *swap = nullptr;
        // The swap is offered just when the device in use can trigger it: touch has a fixed
        // wording, while the other two need a binding. Without one swap stays null and the shorter
        // hint is used.
        if (s_ovl_pad == 2) {
            swap = "L+R";
        } else if (s_ovl_pad == 1) {
            if (b->in1) swap = pad_shown(b, NAME_WIDTH, name, sizeof name);
        } else if (b->key) {
            swap = key_shown(b->key, NAME_WIDTH, name);
        }
        if (swap)
            hint_set("\x03\x04 CHANGE   %s SWAP ALL IN PLAY   %s", swap, back);
        else
            hint_set("\x03\x04 CHANGE   %s", back);
    } else if (item == SKEY_VSYNC && present_vsync_in_force() == 1) {
        // The pacing in force, first: whether the swap or the timer paces the game.
        char words[64];
        std::snprintf(words, sizeof words, "%s", frame_pacing_words());
        for (char *c = words; *c; c++)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        hint_set("%s   \x01\x02 SELECT   \x03\x04 CHANGE   %s", words, back);
    } else {
        hint_set("\x01\x02 SELECT   \x03\x04 CHANGE   %s", back);
    }
}

// The widest label the setting can show, whether or not it is the current one. Through min_value_w
// it keeps the panel from changing width as the value is stepped.
int widest_choice(u32 item) {
    const choice_def &c = choice_of(item);
    int w = 0;
    for (int i = 0; i < c.n; i++) {
        int t = overlay_text_width(c.label[i], 1);
        if (t > w) w = t;
    }
    return w;
}

const char *value_label(u32 item) {
    const choice_def &c = choice_of(item);
    s32 v = value_of(item);
    // Unlike the console, VSYNC shows what is in force: ON only when the swaps do wait (the
    // driver may refuse, or take the swap interval and not wait, and fast mode never waits).
    if (item == SKEY_VSYNC && v && present_vsync_in_force() == 0)
        return platform_fast() ? "OFF (FAST)" : "NOT AVAILABLE";
    if (item == SKEY_VSYNC && v && frame_pacing() == PACING_NOT_WAITING) return "NOT WAITING";
    if (item >= ITEM_MUSIC) {
        if (v == 0) return "UNSET";
        if (v == 1) return "PELMORA";
    }
    int i = choice_index(c, v);
    // A stored value that is not on the list shows as the first choice, the same place
    // overlay_change() starts stepping from.
    return c.label[i < 0 ? 0 : i];
}

} // namespace

int platform_set_pelmora_locked(int flag) {
    s_pel_locked = flag != 0;
    s_ovl_dirty = 1;
    return s_pel_locked;
}
void platform_set_pelmora(int flag) {
    s_pel_avail = flag != 0;
    s_ovl_dirty = 1;
}
int overlay_pel_avail(void) {
    return s_pel_avail;
}
int overlay_pel_locked(void) {
    return s_pel_locked;
}

void overlay_startup_option(void) {
    if (s_option_read) return;
    // Set before the window test, so the option is looked at once even if that first call finds no
    // window.
    s_option_read = 1;
    const char *v = platform_arg("overlay");
    if (!v || !present_has_window()) return;
    int n = 0;
    // Stopping at 1000 keeps a long run of digits from overflowing. Text after the digits is
    // ignored.
    for (const char *p = v; *p >= '0' && *p <= '9' && n < 1000; p++) n = n * 10 + (*p - '0');
    if (n >= 1 && n <= 43) {
        // The option counts from 1 and items from 0: 12 becomes item 11, the first row of
        // GAMEPLAY.
        platform_overlay_set(1, static_cast<u32>(n - 1));
        return;
    }
    // An item above ITEM_LAST means open without choosing a row; the INPUT page is then entered
    // from the top page.
    platform_overlay_set(1, ~0u);
    if (SDL_strcasecmp(v, "input") == 0) open_page(PAGE_INPUT);
}

namespace {
// The first of seven rows shown that keeps sel in view.
int scroll_window(int top, int sel, int n) {
    // Moves the window no further than needed. With 16 rows and top 0, selecting row 7 gives top
    // 1, showing rows 1 to 7; wrapping up to row 15 gives top 9.
    if (sel < top)
        top = sel;
    else if (sel >= top + 7)
        top = sel - 6;
    if (top > n - 7) top = n - 7;
    return top < 0 ? 0 : top;
}
} // namespace

int overlay_scroll(int top, int sel, int n) {
    // Must agree with the count of visible rows in overlay_draw(): a list of 8 fits whole, and a
    // longer one shows 7.
    return n <= 8 ? 0 : scroll_window(top, sel, n);
}

int overlay_scroll_table(int top, int sel, int n) {
    // The table shows at most 7 rows, so it scrolls from 8 on, one row sooner than a list.
    return n < 8 ? 0 : scroll_window(top, sel, n);
}

int page_scroll(int page, int top, int sel) {
    if (page == PAGE_INPUT) return overlay_scroll_table(top, sel, 16);
    return overlay_scroll(top, sel, visible_count(page));
}

void platform_overlay_set(int open, u32 item) {
    if (item > ITEM_LAST) {
        if (!open) {
            close_now();
            return;
        }
        // An overlay already open stays on its page; the request just redraws it.
        if (s_ovl_open) {
            s_ovl_dirty = 1;
            return;
        }
        if (s_ovl_page != PAGE_TOP) {
            int p = s_ovl_page;
            // Climbs to the ancestor that has a row on the top page, so that row can be selected.
            // Closed on the music page (7), it reopens with page 6 selected, since 7 has parent 6
            // and 6 has parent 0.
            for (int guard = 0; guard < PAGES && k_page[p].parent != PAGE_TOP; guard++)
                p = k_page[p].parent;
            int sel = index_of(PAGE_TOP, ITEM_PAGE + static_cast<u32>(p));
            s_ovl_page = PAGE_TOP;
            s_ovl_sel = sel < 0 ? 0 : sel;
            s_ovl_top = overlay_scroll(0, s_ovl_sel, visible_count(PAGE_TOP));
        }
        open_now();
        return;
    }
    // Stops before the EXIT and QUIT pages, whose answers 0 and 1 would be mistaken for settings 0
    // and 1. An item that is hidden matches no row and leaves the page as it was.
    for (int p = 1; p <= PAGE_MUSIC; p++) {
        int row = index_of(p, item);
        if (row < 0) continue;
        s_ovl_page = p;
        s_ovl_sel = row;
        s_ovl_top = page_scroll(p, 0, row);
        capture_cancel(0);
        note_clear();
    }
    s_ovl_dirty = 1;
    if (open && !s_ovl_open)
        open_now();
    else if (!open && s_ovl_open)
        close_now();
}

int platform_overlay_is_open(void) {
    return s_ovl_open;
}

void overlay_nav(int dir) {
    u32 items[OVL_ROWS_MAX];
    int n = visible(s_ovl_page, items);
    if (n == 0) return;
    if (dir == 0)
        s_ovl_sel = (s_ovl_sel + n - 1) % n;
    else if (dir == 1)
        s_ovl_sel = (s_ovl_sel + 1) % n;
    else if (s_ovl_page == PAGE_INPUT) {
        // On INPUT left and right pick the column to bind, except on the touch row, which holds a
        // setting and is stepped like one.
        u32 item = selected_item();
        if (item == SKEY_TOUCH_CONTROLS)
            overlay_change(dir == 2 ? -1 : 1);
        else
            s_ovl_col = dir == 2 ? 0 : 1;
    } else {
        overlay_change(dir == 2 ? -1 : 1);
    }
    if (s_ovl_sel >= n) s_ovl_sel = 0;
    s_ovl_top = s_ovl_page == PAGE_INPUT ? overlay_scroll_table(s_ovl_top, s_ovl_sel, 16)
                                         : overlay_scroll(s_ovl_top, s_ovl_sel, n);
    s_ovl_dirty = 1;
}

void overlay_change(int step) {
    // The answers 0 and 1 would pass is_setting() and alter the first two settings.
    if (s_ovl_page == PAGE_EXIT || s_ovl_page == PAGE_QUIT) return;
    u32 item = selected_item();
    if (!is_setting(item) || refused(item)) return;
    const choice_def &c = choice_of(item);
    int idx = choice_index(c, value_of(item));
    if (idx < 0) idx = 0;
    int n = c.n;
    if (item == SKEY_SCALE) {
        int fit = scale_fit();
        // Offers the sizes up to the fit, but never fewer than reach the current one. With a fit
        // of 4, stepping up from 4X wraps to 1X; if 7X is stored, n is 7 and stepping down still
        // gives 6X.
        n = fit > idx + 1 ? fit : idx + 1;
        if (n > c.n) n = c.n;
    }
    int next = idx + step;
    if (c.no_wrap) {
        if (next < 0 || next >= n) return;
    } else {
        // The remainder of a negative number is negative, hence the added n: with 5 choices, -1
        // becomes 4.
        next = ((next % n) + n) % n;
    }
    settings_set(static_cast<int>(item), c.value[next]);
    s_ovl_dirty = 1;
}

void overlay_select(void) {
    u32 item = selected_item();
    int p = s_ovl_page;
    s_ovl_dirty = 1;
    if (p == PAGE_EXIT || p == PAGE_QUIT) {
        // Row 0, NO, is the preselected answer after open_page(), so a repeated press of select
        // backs out.
        if (item != 1) {
            overlay_back();
        } else if (p == PAGE_QUIT) {
            platform_request_quit();
        } else if (platform_in_game()) {
            platform_request_exit_to_title();
            v3d_log("overlay: exit to the title");
            // Going back first leaves the closed overlay on the top page; at that point
            // overlay_back() does not close it, so close_now() has to follow.
            overlay_back();
            close_now();
        } else {
            overlay_back();
        }
        return;
    }
    if (item >= ITEM_PAGE && item < ITEM_PAGE + PAGES) {
        int to = static_cast<int>(item - ITEM_PAGE);
        // Greyed page rows can still be selected, so the conditions of page_row_greyed() are
        // checked again here.
        int allowed = 1;
        if (to == PAGE_EXIT) allowed = platform_in_game();
        if (to == PAGE_PELMORA || to == PAGE_MUSIC) allowed = s_pel_avail;
        if (allowed) open_page(to);
        return;
    }
    if (item == ITEM_RESET) {
        bindings_reset_default();
        overlay_note("KEYBOARD AND GAMEPAD RESET TO DEFAULT");
        return;
    }
    if (item >= ITEM_CONTROL && item < ITEM_CONTROL + CTL_COUNT) {
        if (s_ovl_col == 1 && !platform_controller_connected()) {
            overlay_note("NO GAMEPAD CONNECTED");
            return;
        }
        // Kind 1 waits for a key and kind 2 for gamepad buttons, the numbers make_hint() tests
        // through capture_kind().
        capture_start(s_ovl_col == 1 ? 2 : 1, static_cast<int>(item - ITEM_CONTROL),
                      input_now_ns());
        // An old note would hide the capture prompt, as notes come first in make_hint().
        note_clear();
        return;
    }
    // Select steps a setting forward like the right direction does, so a volume at 10 stays there.
    if (is_setting(item)) overlay_change(1);
}

void overlay_back(void) {
    s_ovl_dirty = 1;
    if (s_ovl_page == PAGE_TOP) {
        if (s_ovl_open) close_now();
        return;
    }
    int from = s_ovl_page;
    int parent = k_page[from].parent;
    // The row that led to the page is selected again. It may have been hidden meanwhile, as when
    // settle_page() leaves page 6, and then row 0 is taken.
    int sel = index_of(parent, ITEM_PAGE + static_cast<u32>(from));
    s_ovl_page = parent;
    s_ovl_sel = sel < 0 ? 0 : sel;
    s_ovl_top = page_scroll(parent, 0, s_ovl_sel);
    note_clear();
    capture_cancel(0);
}

void overlay_clear(void) {
    if (s_ovl_page != PAGE_INPUT) return;
    u32 item = selected_item();
    if (item < ITEM_CONTROL || item >= ITEM_CONTROL + CTL_COUNT) return;
    int c = static_cast<int>(item - ITEM_CONTROL);
    s_ovl_dirty = 1;
    // The SETTINGS control keeps its binding in both columns, and make_hint() offers no CLEAR on
    // its row.
    if (c == CTL_SETTINGS) {
        overlay_note("SETTINGS CAN'T BE CLEARED");
        return;
    }
    binding_clear(c, s_ovl_col == 1);
}

void overlay_note(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_ovl_note, sizeof s_ovl_note, fmt, ap);
    va_end(ap);
    // The end time is on the input_now_ns() clock, so overlay_note_expire() has to be given times
    // from the same clock. A new note replaces the old one and its time.
    s_ovl_note_end = input_now_ns() + NOTE_NS;
    s_ovl_dirty = 1;
}

void overlay_note_expire(u64 now_ns) {
    if (s_ovl_note[0] && now_ns >= s_ovl_note_end) note_clear();
}

int overlay_page(void) {
    return s_ovl_page;
}
int overlay_sel(void) {
    return s_ovl_sel;
}
int overlay_col(void) {
    return s_ovl_col;
}
int overlay_top(void) {
    return s_ovl_top;
}
void overlay_set_device(int dev) {
    // Leaves s_ovl_dirty alone, so the new wording appears with the next rebuild.
    s_ovl_pad = dev;
}
int overlay_device(void) {
    return s_ovl_pad;
}
void overlay_mark_dirty(void) {
    s_ovl_dirty = 1;
}
int overlay_dirty(void) {
    return s_ovl_dirty;
}
void overlay_dirty_clear(void) {
    s_ovl_dirty = 0;
}

int overlay_value_offered(int field, s32 value) {
    settings_rec rec = {};
    const s32 *base = &rec.aspect;
    for (int key = 0; key < SETTINGS_ALL_KEYS; key++) {
        // The position of a field in the record and its settings key are different numbers. The
        // distance of the field's address from aspect, in s32 steps, translates one into the
        // other; a field without a key ends in the 0 below.
        if (set_field(&rec, key) - base != field) continue;
        return choice_index(choice_of(static_cast<u32>(key)), value) >= 0;
    }
    return 0;
}

void overlay_fill_model(overlay_model *m, int room) {
    // Comes first because it can change the page, the selection and the scroll position that are
    // read next.
    settle_page();
    *m = {};
    u32 items[OVL_ROWS_MAX];
    int n = visible(s_ovl_page, items);
    int p = s_ovl_page;
    m->title = k_page[p].title;
    m->rows = n;
    m->sel = s_ovl_sel;
    m->first = s_ovl_top;
    m->room = room;
    // Just the address for now: make_hint() fills the buffer at the end, once the selected row's
    // grey state is known.
    m->hint = s_hint;
    for (int r = 0; r < n; r++) {
        u32 item = items[r];
        if (p == PAGE_EXIT || p == PAGE_QUIT) {
            // On these pages the item is the answer itself, so this test must precede the settings
            // branch.
            m->label[r] = item ? "YES" : "NO";
            m->no_value[r] = 1;
        } else if (item >= ITEM_PAGE && item < ITEM_CONTROL) {
            m->label[r] = k_page[item - ITEM_PAGE].label;
            m->grey[r] = static_cast<u8>(page_row_greyed(item));
        } else if (item >= ITEM_CONTROL && item < ITEM_RESET) {
            m->label[r] = ctl_def_of(static_cast<int>(item - ITEM_CONTROL))->label;
        } else if (item == ITEM_RESET) {
            m->label[r] = "RESET TO DEFAULT";
            m->no_value[r] = 1;
        } else {
            m->label[r] = item < ITEM_MUSIC
                              ? k_set_label[item]
                              : platform_music_name(static_cast<int>(item - ITEM_MUSIC));
            std::snprintf(s_val[r], sizeof s_val[r], "%s", value_label(item));
            m->value[r] = s_val[r];
            if (p != PAGE_INPUT) m->grey[r] = static_cast<u8>(refused(item));
            // The widest choice over the page's settings, so the value column is sized for more
            // than the current values.
            int w = widest_choice(item);
            if (w > m->min_value_w) m->min_value_w = w;
        }
    }
    if (p == PAGE_INPUT) {
        m->table = 1;
        m->head[0] = "KEYBOARD";
        m->head[1] = "GAMEPAD";
        // Needs the labels and no_value flags set above, which is why the table cells are filled
        // in a second pass. The reset row has no value and does not narrow the columns.
        int colw = overlay_table_col_w(m);
        m->col_w = colw;
        m->sel_col = s_ovl_col;
        m->waiting = capture_kind() != 0;
        for (int r = 0; r < n; r++) {
            u32 item = items[r];
            if (item == SKEY_TOUCH_CONTROLS) {
                // One value centred across both columns, since this setting has no separate
                // keyboard and gamepad side.
                m->span[r] = 1;
            } else if (item >= ITEM_CONTROL && item < ITEM_RESET) {
                const ctl_binding *b = ctl_binding_of(static_cast<int>(item - ITEM_CONTROL));
                key_shown(b->key, colw, s_val[r]);
                pad_shown(b, colw, s_val2[r], sizeof s_val2[r]);
                m->value[r] = s_val[r];
                m->value2[r] = s_val2[r];
            }
        }
    }
    u32 sel_item = n ? items[s_ovl_sel < n ? s_ovl_sel : 0] : ~0u;
    int sel_grey = n ? m->grey[s_ovl_sel < n ? s_ovl_sel : 0] : 0;
    make_hint(sel_item, sel_grey);
}

void overlay_state_reset_for_test(void) {
    s_ovl_open = 0;
    s_ovl_page = 0;
    s_ovl_sel = 0;
    s_ovl_top = 0;
    s_ovl_col = 0;
    s_ovl_pad = 0;
    s_ovl_note[0] = 0;
    s_ovl_note_end = 0;
    s_ovl_dirty = 1;
    s_pel_avail = 0;
    s_pel_locked = 0;
    s_option_read = 0;
}
