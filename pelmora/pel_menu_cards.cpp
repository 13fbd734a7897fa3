// The save page in the older look: the port's row of save cards, its choice box and the boss
// craft, drawn each frame from the save page's views with the pages' art kit.
#include "host/date.h"
#include "game/port_state/port_views.h"
#include "game/port_state/save_menu_view.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Works back to front into a target its caller has set: the cards row by row, the heading, the
// choice box when one is open, and the craft last. Each card is read from its view by row number,
// and its kind picks a full saved card, an empty slot or the no-save card. A dim value of 0 or 1
// goes down with it to choose full or dimmed colours. Cards, heading and box move with the page
// position, while the craft uses the coordinates in its own view. Nothing is kept here between
// frames.
constexpr u32 TEXT = 0x1F08E;
constexpr u32 ZONE_WORDS = 0x253A2;
constexpr u32 RP_TITLE = 0x253C2;
constexpr int CARD_TOP = 1, CARD_H = 201;
constexpr int BOX_W = 164, BOX_H = 92;

struct zone_words {
    const char *first, *second;
};
// Order matters: saved_card gives acts 1 to 21 three to an entry, and the last entry serves act 22
// and above.
constexpr zone_words ZONES[8] = {{"FERN", "HOLLOW"}, {"ASHEN", "KEEP"}, {"BUMPER", "DOME"},
                                 {"FROST", "REACH"}, {"EMBER", "DEEP"}, {"COG", "WORKS"},
                                 {"CLOCK", "YARD"},  {"LAST", "BOUT"}};
// Both tables are indexed by gem bit: the palette address, and which run of 8 art frames (0 to 7
// or 8 to 15) the gem spins through.
constexpr u32 GEM_PAL[7] = {0x25882, 0x25442, 0x25862, 0x25882, 0x25462, 0x25442, 0x25462};
constexpr int GEM_SET[7] = {1, 1, 1, 0, 0, 0, 1};

int len(const char *s) {
    return int(std::strlen(s));
}

// Text centred on column c.
void text_centred(const char *s, int c, int y, const u32 *pal) {
    // Menu text is 8 dots a character, so half the width is 4 a character.
    pel_menu_text(s, c - 4 * len(s), y, pal);
}

// The card's date in local time, or "" when the time cannot be converted.
void date_of(s64 saved, char *out, size_t room) {
    // Emptied first, so that a conversion that writes nothing leaves "", which saved_card takes as
    // no date line.
    out[0] = 0;
    date_local_text(saved, out, room);
}

// Frames played at 59.94 a second, as whole seconds (exact: frames x 100 / 5994).
u64 seconds_of(u64 frames) {
    // Whole blocks of 5994 frames are divided out before multiplying, so even a huge count cannot
    // overflow. For 9000 frames: 1 x 100 + 3006 x 100 / 5994 = 150 seconds.
    return frames / 5994 * 100 + frames % 5994 * 100 / 5994;
}

// Lays out lives, medals and, unless the card is extended, continues as one centred row. The row
// is measured first, since the digit counts decide both its start and the gaps between groups.
void counts_row(const save_card_view &c, int C, int T, int W, u32 t, const u32 *text,
                const u32 *hero) {
    const int R = T + 146;
    char lives[16], medals[16], conts[16];
    std::snprintf(lives, sizeof lives, "%d", std::clamp(c.lives, 0, 99));
    std::snprintf(medals, sizeof medals, "%d", c.medals);
    std::snprintf(conts, sizeof conts, "%d", c.continues);
    const int ll = len(lives), lm = len(medals), lc = len(conts);
    const int g = c.extended ? 1 : 2;
    // Width without gaps: 8 a digit plus the icons and times signs. It must agree with the offsets
    // below, where the last text ends at S + total.
    const int w = c.extended ? (ll + lm) * 8 + 54 : (ll + lm + lc) * 8 + 71;
    int gap = c.extended ? 16 : 10;
    const int lead = c.extended ? 16 : 20;
    int total = lead + w;
    // A row that would come nearer than 8 dots to either card edge has its gaps squeezed, never
    // below 4. With digits 2, 1 and 1, w is 103; on a card 134 wide 15 dots are left, so each of
    // the two gaps is 7 and total is 117.
    if (lead + w > W - 16) {
        const int s = W - 16 - w;
        if (s > 4 * g) {
            gap = s / g;
            total = w + g * gap;
        } else {
            gap = 4;
            total = w + 4 * g;
        }
    }
    const int S = C - total / 2;
    const pel_art *times = pel_menu_art_get(PEL_ART_TIMES, 0);
    pel_menu_draw(pel_menu_art_get(PEL_ART_LIFE, 0), S, R, hero);
    pel_menu_draw(times, S + 16, T + 151, hero);
    pel_menu_text(lives, S + 24, R, text);
    const int S2 = S + gap + 24 + 8 * ll;
    pel_menu_draw(pel_menu_art_get(PEL_ART_MEDAL, int(t / 2 % 16)), S2 + 11, T + 160, hero);
    pel_menu_draw(times, S2 + 22, T + 151, hero);
    pel_menu_text(medals, S2 + 30, R, text);
    if (c.extended) return;
    const int S3 = S2 + gap + 8 * lm;
    pel_menu_draw(pel_menu_art_get(PEL_ART_WAIT, pel_menu_wait_frame(t) - 234), S3 + 30, R, hero);
    pel_menu_draw(times, S3 + 39, T + 151, hero);
    pel_menu_text(conts, S3 + 47, R, text);
}

void saved_card(const save_card_view &c, int T, int dim, u32 t) {
    const int X = c.x, W = c.width, C = X + W / 2;
    u32 text[16], hero[16], pal[16];
    pel_menu_pal(text, TEXT, dim);
    pel_menu_velko_pal(hero, c.slot_flag, dim);
    pel_menu_board(X, T, W, CARD_H, dim);
    if (c.slot_flag) {
        pel_menu_pal(pal, RP_TITLE, dim);
        text_centred("REPRISE", C, T + 8, pal);
    } else {
        text_centred("ORIGINAL GAME", C, T + 8, text);
    }
    // Acts 1 to 21 fall three to a zone: act 5 gives (5 - 1) / 3 = 1. Values outside that range
    // are held to the first or last entry, so ZONES is never indexed out of bounds.
    const int z = c.act >= 22 ? 7 : c.act < 1 ? 0 : (c.act - 1) / 3;
    pel_menu_pal(pal, ZONE_WORDS, dim);
    const int l1 = len(ZONES[z].first), l2 = len(ZONES[z].second);
    pel_menu_big(ZONES[z].first, C - 8 * l1, T + 25, pal);
    pel_menu_big(ZONES[z].second, C - 8 * l2, T + 41, pal);
    if (c.act < 22) {
        // The act tag follows the end of the second word unless that would bring it within 8 dots
        // of the card's right edge; then it is set back from the edge. At X 0 and W 134, HOLLOW
        // needs 67 + 48 + 24 = 139, past 126, so lx is 82; KEEP needs 123 and gets 79.
        const int lx = X + W - 8 < C + 8 * l2 + 24 ? X + W - 52 : C + 8 * l2 - 20;
        pel_menu_draw(pel_menu_art_get(PEL_ART_ACT, 0), lx, T + 56, hero);
        // The extra + 3 keeps the art index within 0 to 2 when the act is below 1, where % alone
        // could give a negative result.
        const int n = ((c.act - 1) % 3 + 3) % 3;
        pel_menu_draw(pel_menu_art_get(PEL_ART_ACT_NUMBER, n), lx + 28, T + 40, hero);
    }
    // The shadow goes down before the gems and the running figure after them, so the figure covers
    // any gem it overlaps.
    pel_menu_velko_shadow(C, T + 120, hero, t);
    for (int i = 0; i < 7; i++) {
        if (!(c.gem_bits >> i & 1)) continue;
        s32 gx = 0, gy = 0;
        pel_menu_ring(i, 47, 35, &gx, &gy);
        pel_menu_pal(pal, GEM_PAL[i], dim);
        // Starting each gem at its own number keeps neighbours one frame apart; the frame advances
        // every second tick.
        const int f = int((u32(i) + t / 2) % 8);
        pel_menu_draw(pel_menu_art_get(PEL_ART_GEM, 8 * GEM_SET[i] + f), C + gx, T + 104 + gy, pal);
    }
    pel_menu_velko_running(C, T + 120, hero, t);
    counts_row(c, C, T, W, t, text, hero);
    char line[64];
    date_of(c.saved, line, sizeof line);
    if (line[0]) text_centred(line, C, T + 162, text);
    const u64 secs = seconds_of(c.ticks);
    std::snprintf(line, sizeof line, "%lluH%02lluM", static_cast<unsigned long long>(secs / 3600),
                  static_cast<unsigned long long>(secs / 60 % 60));
    if (c.extended) {
        char pc[16];
        std::snprintf(pc, sizeof pc, "%d%%", c.percent);
        // The time and percentage are centred together as one piece, with 20 dots between them.
        const int width = 8 * len(line) + 20 + 8 * len(pc);
        const int x = C - width / 2;
        pel_menu_text(line, x, T + 178, text);
        pel_menu_text(pc, x + 8 * len(line) + 20, T + 178, text);
    } else {
        text_centred(line, C, T + 178, text);
    }
}

// Draws the open box over the middle of the cards, centred on column 160. At most three options
// are shown, and a null title or label counts as empty.
void choice_box(const save_menu_view &v, int T) {
    const int Y = T + (CARD_H - BOX_H) / 2;
    u32 text[16], half[16];
    pel_menu_pal(text, TEXT, 0);
    pel_menu_pal(half, TEXT, 1);
    pel_menu_board(78, Y, BOX_W, BOX_H, 0);
    const char *title = v.title ? v.title : "";
    const int n = std::clamp(v.options, 0, 3);
    if (title[0]) text_centred(title, 160, Y + 10, text);
    // Without a title the options are centred by their number: two start at Y + 26, three at Y +
    // 14, each 24 below the one before.
    const int first = title[0] ? Y + 36 : Y + ((100 - 24 * n) >> 1);
    for (int i = 0; i < n; i++) {
        const char *label = v.labels[i] ? v.labels[i] : "";
        text_centred(label, 160, first + 24 * i, i == v.cursor ? text : half);
    }
}

// Draws one frame of a craft sheet with the sheet's origin at x, y. A missing sheet or a frame out
// of range draws nothing and is not reported through pel_menu_craft_drawn.
void craft_part(int sheet, s32 x, s32 y, s32 frame, const u32 *pal) {
    const pel_craft_sheet *s = pel_menu_craft(sheet);
    if (!s || frame < 0 || frame >= s->frames) return;
    pel_menu_craft_drawn(sheet, x, y, frame);
    // Frames lie one after another in the sheet, each w x h dots.
    pel_menu_draw_dots(s->px + size_t(frame) * size_t(s->w) * size_t(s->h), s->w, s->h, x - s->ox,
                       y - s->oy, pal);
}

void craft(void) {
    if (!pel_menu_craft(0)) return;
    save_craft_view c;
    pel_menu_craft_view(&c);
    // Held to 4 because the count indexes the view's explosion array.
    const int pieces = std::clamp(c.explosions, 0, 4);
    if (!c.shown && c.weapon == 0 && pieces == 0) return;
    u32 pal[16];
    pel_menu_pal(pal, pel_menu_craft_palette(), 0);
    // The draw order sets what covers what: weapon 2 lies beneath the explosions, weapon 1 above
    // them, and the craft's part and body over both.
    if (c.weapon == 2) craft_part(2, c.weapon_x, c.weapon_y, c.weapon_frame, pal);
    for (int i = 0; i < pieces; i++)
        craft_part(3, c.explosion[i].x, c.explosion[i].y, c.explosion[i].frame, pal);
    if (c.weapon == 1) craft_part(2, c.weapon_x, c.weapon_y, c.weapon_frame, pal);
    if (c.shown) {
        craft_part(1, c.part_x, c.part_y, c.part_frame, pal);
        craft_part(0, c.body_x, c.body_y, c.body_frame, pal);
    }
}

} // namespace

void pel_menu_cards_page(int position) {
    save_menu_view v;
    pel_menu_save_view(&v);
    const int P = position, T = P + CARD_TOP, side = pel_menu_target_side();
    const u32 t = u32(v.frames);
    pel_menu_target_top(std::max(0, P - 2));
    for (int row = 0; row < v.card_count; row++) {
        save_card_view c;
        if (!pel_menu_card(row, &c)) continue;
        // Skips cards wholly outside the picture and its side margins, and the carried row. The
        // sum is made in 64 bits so that a far-off x cannot overflow.
        if (c.x > side + 319 || s64(c.x) + c.width < -side || row == v.carried) continue;
        // While a box is open even the selected card is dimmed, leaving the box as the bright
        // part.
        const int dim = row == v.selected && v.box == 0 ? 0 : 1;
        const int X = c.x, C = X + c.width / 2;
        u32 text[16], hero[16];
        pel_menu_pal(text, TEXT, dim);
        if (c.kind == 1) {
            saved_card(c, T, dim, t);
        } else if (c.kind == 2) {
            pel_menu_board(X, T, c.width, CARD_H, dim);
            pel_menu_text("NEW SAVE SLOT", C - 52, T + 92, text);
        } else {
            pel_menu_board(X + 21, T + 17, 92, 105, dim);
            pel_menu_velko_pal(hero, c.slot_flag, dim);
            pel_menu_velko_shadow(X + 68, T + 86, hero, t);
            pel_menu_velko_running(X + 68, T + 86, hero, t);
            pel_menu_text("NO SAVE", C - 28, T + 126, text);
        }
    }
    u32 text[16];
    pel_menu_pal(text, TEXT, 0);
    pel_menu_text("DATA SELECT", 116, P + 204, text);
    if (v.box != 0) choice_box(v, T);
    craft();
}
