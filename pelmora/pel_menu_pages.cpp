// The title menu's added pages in the older look: the entry point that builds the page art once
// and draws the sound test, the help page or the save cards, the menu hint, and the keys with
// which the menu knows in kept-picture mode that a page has not changed.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"
#include "game/port_state/save_menu_view.h"
#include "game/world/sprscript.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"

#include <algorithm>
#include <cstring>

namespace {

// Two jobs meet here: drawing a page, and writing into a byte key the values that the page is
// drawn from. Both read the same views and help script state, so a value newly used in drawing
// must also go into the key, or a kept picture would go stale. Drawing first makes sure of the
// art, then sets the target, then hands over to the page's own function. The hint has the same
// pair, but needs only the font.
constexpr u32 TEXT = 0x1F08E;
constexpr u32 MONITOR_PAL = 0x25122; // then the icons' 16 colours at 0x250C2
constexpr u32 MEDAL_PAL = 0x250C2;
constexpr u32 MEDAL_FIRST = 0x799C, MEDAL_STEP = 36, MEDAL_LAST = 504;
constexpr int EMPTY_MONITOR = 7;

constexpr const char *CAPTIONS[6] = {
    "COLLECT FOR 10 RINGS", "EXTRA LIFE", "SHIELDS",
    "INVINCIBILITY",        "SPEED UP",   "COLLECT 10 FOR CONTINUE"};
// The -1 is never used as an art frame, since help_page takes row 2 from SHIELDS.
constexpr int MONITORS[5] = {1, 0, -1, 4, 5}; // row 2 shows three
constexpr int SHIELDS[3] = {2, 3, 6};
constexpr int SHIELD_X[3] = {40, 62, 84};

// The help script's list 2, entry i: its console address.
u32 help_entry(u32 i) {
    return GT_sprscript_area.addr + mem_r16(GT_sprscript_area.addr + SPRSCRIPT_FILE_LIST2) +
           SPRSCRIPT_ENTRY_SIZE * i;
}
// Word n of the script area; the mask keeps the read within its first 0x8000 bytes.
u32 script_word(u32 n) {
    return mem_r16(GT_sprscript_area.addr + 2 * (n & 0x3FFF));
}

void sound_test(int P) {
    sound_test_view v;
    if (!pel_menu_sound_view(&v)) return;
    // The name starts 44 dots in and 12 are left after it, hence 56 beyond the widest name. 20
    // characters give a board 216 wide at X 52; 33 or more reach the limit of 316.
    const int B = std::min(316, 8 * std::max(v.widest, 0) + 56);
    const int X = 160 - (B >> 1);
    pel_menu_board(X, P, B, 56, 0);
    u32 on[16], off[16];
    pel_menu_pal(on, TEXT, 0);
    pel_menu_pal(off, TEXT, 1);
    const char *labels[2] = {v.bgm_label, v.sfx_label}, *names[2] = {v.bgm, v.sfx};
    for (int i = 0; i < 2; i++) {
        const u32 *pal = v.row == i ? on : off;
        pel_menu_text(labels[i] ? labels[i] : "", X + 12, P + 10 + 20 * i, pal);
        pel_menu_text(names[i] ? names[i] : "", X + 44, P + 10 + 20 * i, pal);
    }
}

void help_page(int P) {
    const int lit = pel_menu_help_lit();
    // The monitor art indexes 32 colours, so two 16-colour palettes are joined; the medal uses the
    // second alone.
    u32 text[16], monitors[32], medal[16];
    pel_menu_pal(text, TEXT, 0);
    pel_menu_pal(monitors, MONITOR_PAL, 0);
    pel_menu_pal(monitors + 16, MEDAL_PAL, 0);
    pel_menu_pal(medal, MEDAL_PAL, 0);
    for (int k = 0; k < 5; k++) {
        const int y = P + 3 + 24 * k;
        if (k == 2) {
            for (int i = 0; i < 3; i++)
                pel_menu_draw(pel_menu_art_get(PEL_ART_MONITOR, lit ? SHIELDS[i] : EMPTY_MONITOR),
                              SHIELD_X[i], y - 3, monitors);
        } else {
            pel_menu_draw(pel_menu_art_get(PEL_ART_MONITOR, lit ? MONITORS[k] : EMPTY_MONITOR), 84,
                          y - 3, monitors);
        }
        pel_menu_text(CAPTIONS[k], 124, y, text);
    }
    // Keeps the 24-dot row spacing: 3 + 24 x 5 = 123.
    const int y = P + 123;
    pel_menu_draw(pel_menu_art_get(PEL_ART_MEDAL, pel_menu_help_medal()), 96, y + 13, medal);
    pel_menu_text(CAPTIONS[5], 124, y, text);
}

// Appends to a key while it fits; fails for good once something does not.
struct key_writer {
    u8 *key;
    int room, n;
    void bytes(const void *p, size_t len) {
        if (n < 0) return;
        if (len > size_t(room - n)) {
            n = -1;
            return;
        }
        std::memcpy(key + n, p, len);
        n += int(len);
    }
    void i32(s32 v) { bytes(&v, sizeof v); }
    void str(const char *s) {
        if (!s) s = "";
        // The closing zero is stored too, so that "AB", "C" and "A", "BC" give different keys.
        bytes(s, std::strlen(s) + 1);
    }
};

} // namespace

// Tells from the help script's first entry whether the monitors show their icons. Only the first
// zero word among the eight from the entry's position is followed; the word after it is a position
// e. If e lies beyond b, or the word there is not 3, or no zero is found, the answer is lit.
int pel_menu_help_lit(void) {
    const u32 first = help_entry(0);
    const u32 b = mem_r16(first + SPRSCRIPT_ENTRY_PC);
    for (u32 c = b; c < b + 8; c++) {
        if (script_word(c) != 0) continue;
        const u32 e = script_word(c + 1);
        if (b < e || script_word(e) != 3) return 1;
        // Otherwise they are lit only while the entry's frame is the one named two words after e.
        return mem_r16(first + SPRSCRIPT_ENTRY_FRAME) == script_word(e + 2) ? 1 : 0;
    }
    return 1;
}

int pel_menu_help_medal(void) {
    // Signed, so a frame below the first comes out negative and falls back to 0. Only exact steps
    // count: 0x79E4 is 72 past the first, giving frame 2, and the largest result is 14.
    const s32 d = s32(mem_r16(help_entry(10) + SPRSCRIPT_ENTRY_FRAME)) - s32(MEDAL_FIRST);
    return d >= 0 && d <= s32(MEDAL_LAST) && d % s32(MEDAL_STEP) == 0 ? int(d / s32(MEDAL_STEP))
                                                                      : 0;
}

void pel_menu_page(u32 *dst, int stride, int kind, int position, int side) {
    // Without finished art, or for an unknown kind, the picture is left untouched.
    if (kind < 1 || kind > 3 || pel_menu_art_setup() != 1) return;
    pel_menu_target(dst, stride, 0, side);
    if (kind == 1)
        sound_test(position);
    else if (kind == 2)
        help_page(position);
    else
        pel_menu_cards_page(position);
}

// Returns the key's length, or -1 when the kind is unknown or the room runs out. Kind 0 is
// accepted and gives only the three common values.
int pel_menu_page_key(int kind, int position, u8 *key, int room) {
    key_writer k{key, room, 0};
    if (kind < 0 || kind > 3) return -1;
    k.i32(kind);
    k.i32(position);
    // The art state is part of the key because the same page draws nothing until the art is ready.
    k.i32(pel_menu_art_state());
    if (kind == 1) {
        sound_test_view v;
        const int r = pel_menu_sound_view(&v);
        k.i32(r);
        // A failed view's fields are not read; the stored 0 alone marks this case.
        if (r == 0) return k.n;
        k.i32(v.row);
        k.i32(v.widest);
        k.str(v.bgm_label);
        k.str(v.bgm);
        k.str(v.sfx_label);
        k.str(v.sfx);
    } else if (kind == 2) {
        k.i32(pel_menu_help_lit());
        k.i32(pel_menu_help_medal());
    } else if (kind == 3) {
        save_menu_view v;
        pel_menu_save_view(&v);
        k.bytes(&v, sizeof v);
        for (int row = 0; row < v.card_count && k.n >= 0; row++) {
            save_card_view c;
            const int r = pel_menu_card(row, &c);
            k.i32(r);
            if (r) k.bytes(&c, sizeof c);
        }
    }
    return k.n;
}

void pel_menu_hint(u32 *dst, int stride, int side) {
    const char *text = nullptr;
    int row = 0;
    // The font is asked for only once there is a hint to show.
    if (!pel_menu_hint_text(&text, &row) || !text || !pel_menu_font_load()) return;
    pel_menu_target(dst, stride, 0, side);
    u32 pal[16];
    pel_menu_pal(pal, TEXT, 0);
    pel_menu_text(text, 160 - 4 * int(std::strlen(text)), row, pal);
}

// Appends the hint to a key already length bytes long and returns the new total, or -1 if it does
// not fit.
int pel_menu_hint_key(u8 *key, int room, int length) {
    // Also guards key_writer, whose room - n must not start negative.
    if (length < 0 || length > room) return -1;
    const char *text = nullptr;
    int row = 0;
    const int shown = pel_menu_hint_text(&text, &row) && text;
    key_writer k{key, room, length};
    // Having no hint is written as row -1 with empty text, so a hint's coming or going changes the
    // key.
    k.i32(shown ? row : -1);
    k.str(shown ? text : "");
    return k.n;
}
