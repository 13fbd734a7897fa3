// The save page in front of the game: the row of slot cards, the choice boxes, deletion acted
// out by the boss craft, the page's drawing in the Korvix look and its views for the older look.
#include "port/port.h"
#include "port/port_local.h"
#include "port/save_draw.h"

#include "host/date.h"
#include "host/input.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "game/port_state/port_views.h"
#include "game/port_state/save_menu_view.h"
#include "host/settings.h"
#include "video/render.h"

#include <cstdio>
#include <cstring>

namespace {

// build_list fills the arrays with a no-save card, a card for each used slot and perhaps a
// new-slot card, and does not test this bound, so it has to grow along with SAVE_SLOTS.
constexpr int CARDS_MAX = 10;
enum : s32 { CARD_NOSAVE = 0, CARD_SAVED = 1, CARD_NEW = 2 };
enum : s32 { BOX_NONE = 0, BOX_NEW = 1, BOX_SLOT = 2, BOX_DELETE = 3 };
// Cursor rows inside a box. LABEL_PLAY and LABEL_YES share 0, and LABEL_DELETE and LABEL_NO share
// 1, so a value means something only together with m.box.
enum : s32 { LABEL_PLAY = 0, LABEL_DELETE = 1, LABEL_BACK = 2, LABEL_YES = 0, LABEL_NO = 1 };

constexpr u16 KEY_BACK_DIR = PAD_UP | PAD_LEFT;
constexpr u16 KEY_FORWARD_DIR = PAD_DOWN | PAD_RIGHT;
constexpr u16 KEY_CONFIRM = PAD_C | PAD_A | PAD_START;
constexpr u16 KEY_CANCEL = PAD_B;
// Counted in page frames: a direction pressed on frame 0 moves at once, again on frame 20 if held,
// then on frames 26, 32 and so on.
constexpr s32 REPEAT_FIRST = 20, REPEAT_NEXT = 6;

constexpr s32 CARD_STEP = 140, CARD_W = 134, CARD_H = 201, CARD_X0 = 8;
constexpr s32 SCREEN_W = 320, SCREEN_BOTTOM = 223;
constexpr s32 PANEL_X = 21, PANEL_Y = 17, PANEL_W = 92, PANEL_H = 105;
constexpr s32 HERO_X = 68, HERO_Y = 86, NOSAVE_ROW = 127;
constexpr s32 TEXT_FIELD = 136;
constexpr u16 CARD_LIT = 0x71CA, CARD_DARK = 0x1841, ROW_DARK = 0x0C00;

// The craft's loader in save_craft.cpp keeps its slot 1 picture at or below offset 0x5CB00, the
// low digits of this address. Moving the label means checking that limit too.
constexpr u32 LABEL_VRAM = 0x05C5CB00u;
constexpr s32 LABEL_W = 128, LABEL_H = 16;
// Acts 1 to 21 fall into seven zones of three; 22 stands alone and has no act number on its card.
constexpr int LAST_ACT = 22;
constexpr int ZONE_LAST = 7;
constexpr double FRAMES_PER_SECOND = 59.94;

// A null title selects the untitled layout in draw_box. The count is also the modulus of the
// cursor, so it must match the labels filled in.
struct box_def {
    const char *title;
    s32 count;
    const char *labels[3];
};
// Indexed by the BOX_ values, with the labels in the order of the LABEL_ values. For the new game
// box the row itself is the game number handed to rp_set_game: 0 for the first label, 1 for the
// second.
const box_def BOXES[4] = {
    {nullptr, 0, {nullptr, nullptr, nullptr}},
    {"NEW GAME", 2, {"ORIGINAL GAME", "REPRISE", nullptr}},
    {nullptr, 3, {"PLAY GAME", "DELETE GAME", "GO BACK"}},
    {"DELETE GAME?", 2, {"YES", "NO", nullptr}},
};
// Text used when the zone's picture cannot be drawn, indexed by (act - 1) / 3.
const char *const ZONE_NAMES[7] = {"FERN HOLLOW", "ASHEN KEEP", "BUMPER DOME", "FROST REACH",
                                   "EMBER DEEP",  "COG WORKS",  "CLOCK YARD"};

// The page state, cleared when the page opens.
struct page_state {
    // 0 while the player is still choosing, 1 when a game was picked, -1 when the page was
    // cancelled. Once it is set, save_menu_page takes no more input.
    s32 result;
    s32 count;
    s32 kind[CARDS_MAX];
    // The save slot behind the card, or -1 on the no-save and new-slot cards, which have none.
    s32 slot[CARDS_MAX];
    s32 selected;
    s32 box;
    s32 cursor;
    // Set while the craft's deletion runs. The slot's card stays in the list until that ends, and
    // input is ignored so that the selection cannot move off it.
    s32 carrying;
    s32 carried;
    s32 scroll;
    s32 snap;
    // The buttons of the frame before, against which new presses are told from held ones.
    u16 prev;
    s32 repeat;
    u32 frames;
};
page_state m;

// The grown board (for the run; its grown flag is the board file's) and this opening's sprite.
u8 s_board[SAVE_BOARD_GROW_W * SAVE_BOARD_GROW_H];
// When 0, cards and boxes fall back to flat quads with frames.
int s_board_shown;
s32 s_label_w;

// Rebuilds the row in a fixed order: no-save card, used slots by slot number, then the new-slot
// card. The no-save card is always there, so the count is at least 1 and index 0 is valid.
void build_list(void) {
    m.count = 0;
    m.kind[m.count] = CARD_NOSAVE;
    m.slot[m.count++] = -1;
    for (int n = 0; n < SAVE_SLOTS; n++) {
        const save_slot *rec = save_slot_at(n);
        if (!rec || !rec->used) continue;
        m.kind[m.count] = CARD_SAVED;
        m.slot[m.count++] = n;
    }
    // A slot kept as it is takes no new game: the new-slot card needs a slot really free.
    if (save_free_slots() > 0) {
        m.kind[m.count] = CARD_NEW;
        m.slot[m.count++] = -1;
    }
    // After the last card is deleted the selection falls back to the new last card. Otherwise it
    // keeps its position, which now shows the next card.
    if (m.selected > m.count - 1) m.selected = m.count - 1;
}

// Skips locked slots even when they are unused, and returns SAVE_PICK_NONE if no slot qualifies.
int lowest_free(void) {
    for (int n = 0; n < SAVE_SLOTS; n++) {
        const save_slot *rec = save_slot_at(n);
        if (rec && !rec->used && !save_slot_locked(n)) return n;
    }
    return SAVE_PICK_NONE;
}

// The first pass finds the most recently saved card, the earlier card winning a tie; the second
// lets the slot named by save_last() override it. With no saved card, the selection left by
// build_list stands.
void preselect(void) {
    int best = -1;
    for (int c = 0; c < m.count; c++) {
        if (m.kind[c] != CARD_SAVED) continue;
        if (best < 0 || save_slot_at(m.slot[c])->saved > save_slot_at(m.slot[best])->saved)
            best = c;
    }
    if (best >= 0) m.selected = best;
    for (int c = 0; c < m.count; c++)
        if (m.kind[c] == CARD_SAVED && m.slot[c] == save_last()) m.selected = c;
}

// The slot's files gone and its record cleared, the list built anew.
void drop_slot(int n) {
    // The record must be cleared before the list is rebuilt, because build_list decides by
    // rec->used whether the slot gets a card.
    slot_remove(n);
    save_slot_forget(n);
    build_list();
}

// Turns a font colour from the second bank of 256 into a warm shade of the same brightness. White
// has s = 93: red comes to 34 and is clamped to 31, green is 25, blue is 7, giving 0x9F3F with the
// top bit that marks a direct colour.
u16 warm_tint(u8 p) {
    const u16 c = mem_r16(MEM_CRAM + 2u * (256u + p));
    const u32 s = (c & 31u) + (c >> 5 & 31u) + (c >> 10 & 31u);
    u32 r = s / 3 + s / 24;
    if (r > 31) r = 31;
    const u32 g = (s / 3) * 13 / 16, b = s / 12;
    return static_cast<u16>(0x8000u | b << 10 | g << 5 | r);
}

// write_label draws only codes 33 to 90, which leaves out the small letters, so they are raised to
// capitals first.
int glyph_code(int ch) {
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

// "REPRISE" in the menu font with a warm tint, into SPE VRAM for the extended edition's cards.
void write_label(void) {
    static u16 px[LABEL_W * LABEL_H];
    // The buffer is static and still holds the pixels of the last opening.
    std::memset(px, 0, sizeof px);
    s32 pen = 0;
    for (const char *t = "REPRISE"; *t; t++) {
        const int code = glyph_code(static_cast<unsigned char>(*t));
        int left = 0, width = 0;
        // Codes outside the range keep width 0 and, like a glyph without ink, become a gap of 4
        // pixels.
        if (code >= 33 && code <= 90) save_glyph_ink(code, &left, &width);
        if (width == 0) {
            pen += 4;
            continue;
        }
        const u32 glyph = SAVE_FONT_BASE + SAVE_GLYPH_BYTES * static_cast<u32>(code);
        for (s32 r = 0; r < LABEL_H; r++)
            for (s32 c = 0; c < 8; c++) {
                const u8 p = mem_r8(glyph + static_cast<u32>(8 * r + c));
                // Subtracting left puts the first inked column on the pen. The range test below
                // keeps a wide text from running into the next row.
                const s32 x = pen + c - left;
                if (p && x >= 0 && x < LABEL_W) px[r * LABEL_W + x] = warm_tint(p);
            }
        pen += width + 1;
    }
    // Each glyph adds one blank column after itself; the last one is taken off here so that
    // centring uses the ink alone. A pen of 50 gives a width of 49, and a pen of 0 gives 0.
    s_label_w = (pen > 1 ? pen : 1) - 1;
    u8 bytes[2 * LABEL_W * LABEL_H];
    for (s32 i = 0; i < LABEL_W * LABEL_H; i++) {
        // The emulated memory holds its words high byte first, whatever the host's order.
        bytes[2 * i] = static_cast<u8>(px[i] >> 8);
        bytes[2 * i + 1] = static_cast<u8>(px[i]);
    }
    mem_write(LABEL_VRAM, bytes, sizeof bytes);
}

// The board: grown once in the run, written as a sprite of direct colours at every opening.
void place_board(void) {
    // Cleared first, so that each early return leaves the page on its flat backgrounds.
    s_board_shown = 0;
    u16 colour = 0;
    if (!board_find(nullptr, &colour, nullptr)) {
        v3d_warn_once("save-board",
                      "save slots: the sound test's board is not where it was expected");
        return;
    }
    // Zero means not tried yet. A failure is stored as -1, so later openings do not repeat the
    // costly growing.
    if (save_board_grown() == 0)
        save_board_set_grown(
            save_board_grow(s_board, SAVE_BOARD_GROW_W, SAVE_BOARD_GROW_H, &colour) ? 1 : -1);
    if (save_board_grown() != 1) return;
    const u32 bank = colour & 0x700u;
    u8 row[2 * SAVE_BOARD_W];
    for (s32 y = 0; y < SAVE_BOARD_H; y++) {
        // Clears the whole sprite row, including columns beyond the grown width. Index 0 is
        // skipped below and so stays transparent.
        std::memset(row, 0, sizeof row);
        for (s32 x = 0; x < SAVE_BOARD_GROW_W; x++) {
            const u8 i = s_board[y * SAVE_BOARD_GROW_W + x];
            if (!i) continue;
            // The colour is resolved from colour RAM at this moment, so the sprite has to be
            // written again at each opening to follow the palette.
            const u16 c = static_cast<u16>(mem_r16(MEM_CRAM + 2u * (bank | i)) | 0x8000u);
            row[2 * x] = static_cast<u8>(c >> 8);
            row[2 * x + 1] = static_cast<u8>(c);
        }
        mem_write(PAGE_ART_VRAM + static_cast<u32>(2 * SAVE_BOARD_W * y), row, sizeof row);
    }
    s_board_shown = 1;
}

// --- Input ------------------------------------------------------------------------------------

void open_box(s32 box, s32 cursor) {
    m.box = box;
    m.cursor = cursor;
}

// Steps back one level: the delete question returns to the slot box with its cursor on the delete
// row and sends the craft off, while the other boxes close.
void box_back(void) {
    if (m.box == BOX_DELETE) {
        save_craft_go();
        open_box(BOX_SLOT, LABEL_DELETE);
    } else {
        // take_input set the pick when it opened this box, so backing out has to undo it.
        if (m.box == BOX_NEW) save_set_pick(SAVE_PICK_NONE);
        open_box(BOX_NONE, 0);
    }
}

// Acts on the row under the cursor. The slot is -1 when the new game box is open, so only the slot
// and delete branches may use it.
void box_confirm(void) {
    const int slot = m.slot[m.selected];
    if (m.box == BOX_NEW) {
        // The slot pick was already made when the box opened; only the choice of game is added
        // here.
        save_set_pick_rp(m.cursor);
        rp_set_game(m.cursor);
        open_box(BOX_NONE, 0);
        m.result = 1;
    } else if (m.box == BOX_SLOT) {
        if (m.cursor == LABEL_PLAY) {
            save_set_pick(slot);
            rp_set_game(static_cast<int>(save_slot_at(slot)->rp));
            open_box(BOX_NONE, 0);
            m.result = 1;
        } else if (m.cursor == LABEL_DELETE) {
            // The cursor starts on NO, so a second press of confirm does not delete. The craft is
            // called now so that it can reach the card while the question is open.
            open_box(BOX_DELETE, LABEL_NO);
            save_craft_come();
        } else {
            open_box(BOX_NONE, 0);
        }
    } else if (m.cursor == LABEL_YES) {
        open_box(BOX_NONE, 0);
        // The drop is accepted only while the craft is present with its weapon. If it is refused,
        // for instance because the art failed to load, the slot goes at once without the show.
        if (save_craft_drop() == 1) {
            // The files go now, but the record stays because draw_saved still reads it until the
            // card is gone. save_menu_page finishes with drop_slot.
            slot_remove(slot);
            m.carrying = 1;
            m.carried = slot;
        } else {
            save_craft_go();
            drop_slot(slot);
        }
    } else {
        box_back();
    }
}

// Stops at either end of the row, unlike the box cursor, which wraps.
void move_card(int d) {
    const s32 s = m.selected + d;
    if (s >= 0 && s < m.count) m.selected = s;
}

void take_input(void) {
    const u16 now = static_cast<u16>(gv_rd(GV_pad_buttons));
    const u16 pressed = static_cast<u16>(now & ~m.prev);
    // Stored before the return for a running deletion, so a button held all through it does not
    // count as a new press afterwards.
    m.prev = now;
    if (m.carrying) return;
    if (m.box != BOX_NONE) {
        const s32 n = BOXES[m.box].count;
        if (pressed & KEY_BACK_DIR) {
            // Adding n - 1 instead of subtracting 1 keeps the remainder from going negative: in a
            // box of three, row 0 goes to row 2.
            m.cursor = (m.cursor + n - 1) % n;
        } else if (pressed & KEY_FORWARD_DIR) {
            m.cursor = (m.cursor + 1) % n;
        } else if (pressed & KEY_CONFIRM) {
            box_confirm();
        } else if (pressed & KEY_CANCEL) {
            box_back();
        }
        // Applies whether or not the box closed on this frame.
        m.repeat = REPEAT_FIRST;
        return;
    }
    if (pressed & (PAD_LEFT | PAD_RIGHT)) {
        m.repeat = REPEAT_FIRST;
        move_card(pressed & PAD_LEFT ? -1 : 1);
        return;
    }
    // Between two repeats control falls through, so confirm and cancel still work while a
    // direction is held.
    if (now & (PAD_LEFT | PAD_RIGHT)) {
        if (--m.repeat <= 0) {
            m.repeat = REPEAT_NEXT;
            move_card(now & PAD_LEFT ? -1 : 1);
            return;
        }
    }
    const s32 kind = m.kind[m.selected];
    if (pressed & KEY_CONFIRM) {
        if (kind == CARD_SAVED) {
            open_box(BOX_SLOT, LABEL_PLAY);
        } else {
            // A new-slot card picks the lowest free slot, and the no-save card picks
            // SAVE_PICK_KEPT. The pick has to be made before the box opens, since box_confirm does
            // not look at the card's kind.
            save_set_pick(kind == CARD_NEW ? lowest_free() : SAVE_PICK_KEPT);
            open_box(BOX_NEW, save_pick_rp());
        }
    } else if (pressed & KEY_CANCEL) {
        m.result = -1;
    }
}

// Centres the selected card, within the ends of the row. With five cards, card 2 gives 280 - 85 =
// 195 and lands at x = 93, its middle at 160. Card 4 wants 475 but is held at 390, which leaves 8
// pixels to its right.
s32 scroll_target(void) {
    if (m.selected == 0) return 0;
    s32 t = CARD_STEP * m.selected - 85;
    const s32 cap = m.count < 2 ? -170 : CARD_STEP * m.count - 310;
    if (t > cap) t = cap;
    return t < 0 ? 0 : t;
}

void step_scroll(void) {
    const s32 target = scroll_target();
    // The first step after opening jumps straight to the target instead of sliding in from 0.
    if (m.snap) {
        m.scroll = target;
        m.snap = 0;
        return;
    }
    s32 d = (target - m.scroll) / 3;
    // Division drops distances of 1 and 2 to zero, so one pixel is forced or the scroll would stop
    // short.
    if (d == 0 && target != m.scroll) d = target > m.scroll ? 1 : -1;
    m.scroll += d;
}

// --- Drawing ----------------------------------------------------------------------------------

s32 advance(const char *text) {
    s32 w = 0;
    for (const char *t = text; *t; t++) w += save_char_advance(static_cast<unsigned char>(*t));
    return w;
}
// The text centred in 136 pixels from x.
void text_centred(const char *text, s32 x, s32 y, u16 colour = SAVE_TEXT_NORMAL) {
    save_text(text, save_text_centre(x, TEXT_FIELD, advance(text)), y, colour);
}

s32 card_x(s32 card) {
    return CARD_STEP * card - m.scroll + CARD_X0;
}

// Quad corners are inclusive, hence the - 1 on the right and bottom edges.
void background(s32 x, s32 y, s32 w, s32 h, int lit) {
    if (s_board_shown) {
        board_draw(x, y, w, h, lit ? SAVE_MODE_RGB : SAVE_MODE_RGB_HALF);
        return;
    }
    save_quad(x, y, x + w - 1, y + h - 1, lit ? CARD_LIT : CARD_DARK, 1);
    if (lit) frame(x, y, x + w - 1, y + h - 1);
}

// What a saved card shows of its slot.
struct card_facts {
    int rp;
    rp_state view;
    s32 act;
    u32 gems;
    s32 medals; // extended edition: acts with all medals; else the slot's medals
};

// Gathers a slot's figures for both draw_saved and save_menu_card, so the two looks agree.
card_facts facts_of(const save_slot &rec) {
    card_facts f{};
    f.rp = rec.rp ? 1 : 0;
    if (f.rp) {
        // A copy: the completing or resetting below works on the view and leaves the stored run as
        // it was.
        f.view = rec.run;
        if (f.view.run != 0)
            rp_run_complete(&f.view);
        else if (f.view.frontier == 0)
            rp_run_reset(&f.view);
        f.act = rp_frontier(&f.view);
        for (int z = 0; z < RP_ZONES; z++)
            if (rp_zone_emerald(&f.view, z)) f.gems |= 1u << z;
        for (int i = 0; i < RP_MEDAL_ACTS; i++) f.medals += rp_act_medals(&f.view, i);
    } else {
        f.act = rec.progress;
        // The last act counts only with all seven emeralds: progress 22 with six of them shows as
        // act 21.
        const s32 cap = rec.emeralds < 7 ? LAST_ACT - 1 : LAST_ACT;
        if (f.act > cap) f.act = cap;
        const s32 e = rec.emeralds < 0 ? 0 : rec.emeralds > 7 ? 7 : rec.emeralds;
        // Sets the lowest e bits, so 3 emeralds give binary 111. The clamp to 0 to 7 keeps the
        // shift valid for odd records.
        f.gems = (1u << e) - 1u;
        f.medals = rec.medals;
    }
    return f;
}

void draw_saved(s32 x, s32 y, const save_slot &rec) {
    const card_facts f = facts_of(rec);
    // Act 0 is shown as act 1, which also keeps the zone index below from starting at a negative
    // number.
    const s32 a = f.act < 1 ? 1 : f.act;
    if (f.rp)
        save_sprite(LABEL_VRAM, LABEL_W, LABEL_H, x + 67 - (s_label_w + 1) / 2, y + 8,
                    SAVE_MODE_RGB, 0);
    else
        text_centred("ORIGINAL GAME", x, y + 8);
    if (a >= LAST_ACT) {
        if (!save_icon_zone(ZONE_LAST, x + 67, y + 25, nullptr))
            text_centred("THE LAST BOUT", x, y + 37);
    } else {
        // Act 5 gives z = 1 and n = 2, the second act of the second zone.
        const int z = (a - 1) / 3, n = (a - 1) % 3 + 1;
        s32 r = x + 67;
        if (!save_icon_zone(z, x + 67, y + 25, &r)) {
            r = x + 67;
            text_centred(ZONE_NAMES[z], x, y + 37);
        }
        const int w = save_icon_act_width(n);
        if (w) {
            // The act number overlaps the zone picture's right edge by 13 pixels, but is pulled
            // left where it would pass x + 126.
            const s32 at = r - 13 < x + 126 - w ? r - 13 : x + 126 - w;
            save_icon_act(n, at, y + 58);
        } else {
            char act[16];
            std::snprintf(act, sizeof act, "ACT %d", n);
            text_centred(act, x, y + 63);
        }
    }
    // Drawn back to front: the shadow, then the ring, then the figure standing before it.
    save_icon_velko_shadow(x + 67, y + 126, m.frames);
    save_icon_emerald_ring(x + 67, y + 110, 35, 30, f.gems, m.frames);
    save_icon_velko(x + 67, y + 126, m.frames);

    const s32 cy = y + 142, lv = save_icon_lives_width(rec.lives);
    if (f.rp) {
        const s32 md = save_icon_medals_width(f.medals);
        const s32 bx = x + (120 - lv - md) / 2;
        save_icon_lives(bx, cy, rec.lives);
        save_icon_medals(bx + lv + 16, cy, f.medals, m.frames);
    } else {
        const s32 md = save_icon_medals_width(rec.medals);
        const s32 ct = save_icon_continues_width(rec.continues);
        // The 23 is the sum of the two gaps, 10 after the lives and 13 after the medals.
        const s32 bx = x + (135 - ct - (md + lv + 23)) / 2;
        save_icon_lives(bx, cy, rec.lives);
        save_icon_medals(bx + lv + 10, cy, rec.medals, m.frames);
        save_icon_continues(bx + lv + md + 23, cy, rec.continues, m.frames);
    }

    char text[48];
    if (date_local_text(rec.saved, text, sizeof text)) text_centred(text, x, y + 164);
    // Ticks are frames: 220000 of them are 3670 seconds, shown as 1H01M.
    const u64 s = static_cast<u64>(static_cast<double>(rec.ticks) / FRAMES_PER_SECOND);
    std::snprintf(text, sizeof text, "%lluH%02lluM", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60));
    if (!f.rp) {
        save_text(text, save_text_centre(x, 135, advance(text)), y + 180, SAVE_TEXT_NORMAL);
        return;
    }
    char pct[16];
    std::snprintf(pct, sizeof pct, "%d%%", rp_percent(&f.view, f.view.best));
    const s32 w1 = advance(text) > 1 ? advance(text) : 1;
    const s32 w2 = advance(pct) > 1 ? advance(pct) : 1;
    const s32 p = x + (115 - (w1 - 1) - w2) / 2;
    save_text(text, p, y + 180, SAVE_TEXT_NORMAL);
    save_text(pct, p + w1 + 19, y + 180, SAVE_TEXT_NORMAL);
}

void draw_card(s32 card, s32 y) {
    const s32 x = card_x(card), top = y + 1;
    // An open box takes the light away from the card, since the cursor is then in the box.
    const int lit = card == m.selected && m.box == BOX_NONE;
    switch (m.kind[card]) {
    case CARD_NEW:
        background(x, top, CARD_W, CARD_H, lit);
        text_centred("NEW SAVE SLOT", x, y + 93);
        break;
    case CARD_NOSAVE:
        background(x + PANEL_X, top + PANEL_Y, PANEL_W, PANEL_H, lit);
        save_icon_velko_shadow(x + HERO_X, top + HERO_Y, m.frames);
        save_icon_velko(x + HERO_X, top + HERO_Y, m.frames);
        text_centred("NO SAVE", x, top + NOSAVE_ROW);
        break;
    default:
        background(x, top, CARD_W, CARD_H, lit);
        draw_saved(x, y, *save_slot_at(m.slot[card]));
        break;
    }
}

void draw_box(s32 y) {
    const box_def &b = BOXES[m.box];
    if (s_board_shown) {
        board_draw(93, y + 55, CARD_W, 92, SAVE_MODE_RGB);
        if (b.title) text_centred(b.title, 93, y + 67);
        // Without a title the rows are centred: three rows start 16 pixels down and follow every
        // 22.
        const s32 t = b.title ? 40 : 49 - 11 * b.count;
        for (s32 i = 0; i < b.count; i++)
            text_centred(b.labels[i], 93, y + 55 + t + 22 * i,
                         i == m.cursor ? SAVE_TEXT_NORMAL : SAVE_TEXT_DIM);
        return;
    }
    save_quad(93, y + 55, 226, y + 146, CARD_DARK, 0);
    frame(93, y + 55, 226, y + 146);
    if (b.title) text_centred(b.title, 93, y + 61);
    // The flat look has taller rows: three untitled ones start at 7, 35 and 63 in a box 92 high.
    const s32 o = b.title ? 30 : (98 - 28 * b.count) / 2;
    for (s32 i = 0; i < b.count; i++) {
        const s32 row = y + 55 + o + 28 * i;
        if (i == m.cursor) {
            save_quad(103, row, 216, row + 21, CARD_LIT, 0);
            frame(103, row, 216, row + 21);
        } else {
            save_quad(103, row, 216, row + 21, ROW_DARK, 0);
        }
        text_centred(b.labels[i], 93, row + 3);
    }
}

s32 margin(void) {
    const s32 e = render_title_extra();
    return e > 0 ? e : 0;
}

} // namespace

int save_menu_open(void) {
    char path[1024];
    // Returns 0, leaving the page unopened, when there is no path for saves or an act was given on
    // the command line.
    if (!platform_save_path("save1.sav", path, sizeof path) || platform_arg("act")) return 0;
    std::memset(&m, 0, sizeof m);
    save_craft_open();
    save_set_pick(SAVE_PICK_NONE);
    save_slots_load();
    // Deliberately past the end: build_list clamps it to the last card, which is the choice if
    // preselect finds no saved one.
    m.selected = CARDS_MAX;
    build_list();
    preselect();
    // Buttons still held from the screen before must not count as presses on the first frame.
    m.prev = static_cast<u16>(gv_rd(GV_pad_buttons));
    m.snap = 1;
    save_font_glyphs();
    save_icons_load();
    place_board();
    write_label();
    return 1;
}

// Runs one frame: input, scroll, craft, then drawing. Input waits until dir is 0.
int save_menu_page(int y, int dir) {
    m.frames++;
    if (dir == 0 && m.result == 0) take_input();
    // The scroll moves before the craft steps, so the craft aims at the place where the card is
    // drawn this frame.
    step_scroll();
    const s32 mg = margin();
    // The step must stay on the left of the &&, because the craft has to move on frames without a
    // deletion too. When it reports the end, the slot is dropped before the cards are drawn.
    if (save_craft_step(card_x(m.selected), y + 1, CARD_W, CARD_H, mg) && m.carrying) {
        drop_slot(m.carried);
        m.carrying = 0;
    }
    const s32 top = y - 2 > 0 ? y - 2 : 0;
    save_page_top_set(top);
    user_clip(-mg, top, SCREEN_W - 1 + mg, SCREEN_BOTTOM);
    save_clip_set(SAVE_CLIP_USER);
    for (s32 c = 0; c < m.count; c++) {
        const s32 x = card_x(c);
        if (x > SCREEN_W - 1 + mg || x + CARD_W < -mg) continue;
        // The card is still in the list until the craft finishes; it is only left out of the
        // drawing, so its neighbours do not close up early.
        if (m.carrying && c == m.selected && save_craft_card_gone()) continue;
        draw_card(c, y);
    }
    const char *title = "DATA SELECT";
    save_text(title, (322 - advance(title)) / 2, y + 204, SAVE_TEXT_NORMAL);
    if (m.box != BOX_NONE) draw_box(y);
    // Drawn last, so the craft passes in front of the cards and the box.
    save_craft_draw();
    save_clip_set(0);
    return 0;
}

int save_menu_done(void) {
    return m.result;
}

int save_menu_slide(int which, int direction) {
    if (which == 0) return direction < 0 ? 0 : -172;
    if (which == 1) return direction < 0 ? 260 : 2;
    return direction;
}

int save_menu_view_get(save_menu_view *out) {
    std::memset(out, 0, sizeof *out);
    const box_def &b = BOXES[m.box];
    out->card_count = m.count;
    out->selected = m.selected;
    out->box = m.box;
    out->cursor = m.cursor;
    out->title = b.title;
    out->options = b.count;
    for (int i = 0; i < 3; i++) out->labels[i] = b.labels[i];
    out->result = m.result;
    // A card index to hide, or -1. It is set only once the explosions have covered the card, not
    // for the whole deletion.
    out->carried = m.carrying && save_craft_card_gone() ? m.selected : -1;
    out->frames = static_cast<s32>(m.frames);
    out->card_top = 1;
    out->card_height = CARD_H;
    out->board_x = PANEL_X;
    out->board_y = PANEL_Y;
    out->board_w = PANEL_W;
    out->board_h = PANEL_H;
    out->hero_x = HERO_X;
    out->hero_y = HERO_Y;
    out->text_row = NOSAVE_ROW;
    return static_cast<s32>(m.frames);
}

// The output is cleared even for a card out of range, which returns 0. Cards without a save fill
// in only the kind, place and width.
int save_menu_card(int card, save_card_view *out) {
    std::memset(out, 0, sizeof *out);
    if (card < 0 || card >= m.count) return 0;
    out->kind = m.kind[card];
    out->x = card_x(card);
    out->width = CARD_W;
    if (m.kind[card] != CARD_SAVED) return 1;
    const save_slot &rec = *save_slot_at(m.slot[card]);
    const card_facts f = facts_of(rec);
    out->extended = f.rp;
    out->slot_flag = static_cast<s32>(rec.rp);
    out->act = f.act;
    out->gem_bits = static_cast<s32>(f.gems);
    out->lives = rec.lives;
    out->medals = f.medals;
    out->continues = f.rp ? 0 : rec.continues;
    out->percent = f.rp ? rp_percent(&f.view, f.view.best) : 0;
    out->saved = rec.saved;
    out->ticks = rec.ticks;
    return 1;
}

// Leaves the grown board and its flag alone; save_board_reset_for_test clears the flag.
void save_menu_reset_for_test(void) {
    std::memset(&m, 0, sizeof m);
    s_board_shown = 0;
    s_label_w = 0;
}
