// The save cards page in the older look, from views set through the port's seams: which cards
// are drawn and how, the counts row's gaps, the date and play time, the choice boxes and the
// boss craft's drawing order, read from the page's drawing log and its picture.
#include "host/log.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"
#include "game/port_state/save_menu_view.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"
#include "tests/support/pel_page_kit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The page asks for its data through plain function hooks, so the values they hand out and the log
// they fill sit at file scope. Tests change these and then call draw().
save_menu_view g_view;
std::vector<save_card_view> g_cards;
save_craft_view g_craft;
std::vector<pel_menu_draw_event> g_log;
std::vector<std::string> g_texts;

// Returns the frame count as its result as well as in the view. SetUp sets it to 10, and the
// animation frames expected below follow from that.
int view_get(save_menu_view *out) {
    *out = g_view;
    return g_view.frames;
}
// The output is cleared before the range check, so a row outside the list yields an empty card
// along with the 0.
int card_get(int row, save_card_view *out) {
    std::memset(out, 0, sizeof *out);
    if (row < 0 || row >= int(g_cards.size())) return 0;
    *out = g_cards[size_t(row)];
    return 1;
}
void craft_get(save_craft_view *out) {
    *out = g_craft;
}
// The event and its text are pushed together, so the same index fits g_log and g_texts. The text
// is copied because the event holds only a pointer, and a null text becomes an empty string to
// keep the two lists in step.
void logged(const pel_menu_draw_event *e) {
    g_log.push_back(*e);
    g_texts.push_back(e->text ? e->text : "");
}

// A filled card of kind 1; the other cards test uses kind 0 for an empty one and kind 2 for a new
// slot. At the usual x of 8 the width of 134 puts its middle at 75, the number most of the
// expected positions start from.
save_card_view saved(int x, int act) {
    save_card_view c{};
    c.kind = 1;
    c.x = x;
    c.width = 134;
    c.act = act;
    c.lives = 3;
    c.medals = 12;
    c.continues = 2;
    c.saved = 1700000000; // 2023-11-14 22:13:20 UTC
    c.ticks = 223277;     // 3,725.008 s: 1 hour 2 minutes 5 seconds
    return c;
}

// Draws the real page from the kit's cartridge and made-up views. No test calls the art setup
// itself, since drawing the page brings the art in; art() is therefore of use only after draw().
class MenuCards : public ::testing::Test {
  protected:
    std::vector<u32> pic = std::vector<u32>(704 * 224, 0);
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        pel_menu_art_reset_for_test();
        v3d_warn_reset();
        ASSERT_TRUE(pel_cart_install(pel_page_kit_image()));
        std::memset(&g_view, 0, sizeof g_view);
        g_view.selected = 0;
        // -1 is no card, so nothing is left out as carried unless a test asks for it.
        g_view.carried = -1;
        g_view.frames = 10;
        g_cards.clear();
        std::memset(&g_craft, 0, sizeof g_craft);
        // The reset has to come before the three hooks are set, or it would take them away again.
        pel_up_calls_reset_for_test();
        g_pel_up_calls.pel_up_save_menu_view = view_get;
        g_pel_up_calls.pel_up_save_menu_card = card_get;
        g_pel_up_calls.pel_up_save_craft_view = craft_get;
        pel_menu_set_draw_log_for_test(logged);
        // The date is shown in local time, so the zone is fixed to keep the expected text the same
        // on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        pel_menu_set_draw_log_for_test(nullptr);
        pel_up_calls_reset_for_test();
        pel_menu_art_reset_for_test();
        pel_rom_reset_for_test();
    }
    // Takes the card count from the list and empties the log and the picture, so what a test reads
    // belongs to this drawing alone. The pointer passed on is column 192, leaving margins in which
    // stray dots can be seen.
    void draw(int side = 0, int position = 10) {
        g_view.card_count = int(g_cards.size());
        g_log.clear();
        g_texts.clear();
        std::fill(pic.begin(), pic.end(), 0u);
        pel_menu_page(pic.data() + 192, 704, 3, position, side);
    }
    std::vector<pel_menu_draw_event> of(int what) {
        std::vector<pel_menu_draw_event> v;
        for (const auto &e : g_log)
            if (e.what == what) v.push_back(e);
        return v;
    }
    // Gives the first event with that text, so with two cards it finds the one drawn first. The
    // pointer goes into g_log and is no longer valid after the next draw().
    const pel_menu_draw_event *text(const std::string &s) {
        for (size_t i = 0; i < g_log.size(); i++)
            if (g_log[i].what == PEL_DRAW_TEXT && g_texts[i] == s) return &g_log[i];
        return nullptr;
    }
    // Pictures are told apart by address: the event must carry the very pointer that
    // pel_menu_art_get returns.
    const pel_menu_draw_event *art(int set, int index) {
        const pel_art *a = pel_menu_art_get(set, index);
        for (const auto &e : g_log)
            if (e.what == PEL_DRAW_ART && e.art == a) return &e;
        return nullptr;
    }
    // 46 covers the font, whose glyphs run to 45. The null test on e.art keeps an index with no
    // picture from matching an event that has none.
    int count_art(int set) {
        int n = 0;
        for (const auto &e : g_log)
            for (int i = 0; i < 46; i++)
                if (e.what == PEL_DRAW_ART && e.art && e.art == pel_menu_art_get(set, i)) n++;
        return n;
    }
    // Texts are matched on palette entry 1, at full (0) or dim (1) brightness, which is how the
    // tests tell selected from unselected.
    u32 text_colour(int dim) {
        u32 pal[16];
        pel_menu_pal(pal, 0x1F08E, dim);
        return pal[1];
    }
};

TEST_F(MenuCards, OnlyCardsInSightAreDrawnAndTheCarriedOneIsLeftOut) {
    struct c {
        int x, side;
        bool drawn;
    };
    // A card is drawn while its right edge is at or past the left limit and its left edge is
    // before the right one. With side 0, -134 + 134 = 0 still counts and -135 does not; with side
    // 56 the limits move to -56 and 376, so -191 + 134 = -57 is out.
    const c cases[] = {{8, 0, true},     {-100, 0, true},   {-134, 0, true}, {-135, 0, false},
                       {-160, 56, true}, {-191, 56, false}, {319, 0, true},  {320, 0, false},
                       {375, 56, true},  {376, 56, false}};
    for (const c &k : cases) {
        g_cards = {saved(k.x, 4)};
        draw(k.side);
        EXPECT_EQ(of(PEL_DRAW_BOARD).size(), k.drawn ? 1u : 0u) << k.x << " side " << k.side;
    }
    // A card partly outside is cut at the side's edge.
    g_cards = {saved(-100, 4)};
    draw(0);
    // With side 0 the 192 columns left of the area must stay untouched, although the card begins
    // at -100.
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 192; x++) ASSERT_EQ(pic[size_t(y) * 704 + size_t(x)], 0u);
    g_cards = {saved(8, 4), saved(148, 4), saved(288, 4)};
    g_view.carried = 1;
    draw();
    const auto boards = of(PEL_DRAW_BOARD);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].x, 8);
    EXPECT_EQ(boards[1].x, 288);
}

TEST_F(MenuCards, TheSelectedCardIsBrightWhileNoBoxIsOpen) {
    g_cards = {saved(8, 4), saved(148, 4)};
    g_view.selected = 1;
    draw();
    // The first match is card 0, which is not selected, so it is dim; the loop below then counts
    // exactly one bright title.
    EXPECT_EQ(text("ORIGINAL GAME")->colour1, text_colour(1));
    EXPECT_EQ(g_log[0].what, PEL_DRAW_BOARD);
    int bright = 0;
    for (size_t i = 0; i < g_log.size(); i++)
        if (g_texts[i] == "ORIGINAL GAME") bright += g_log[i].colour1 == text_colour(0);
    EXPECT_EQ(bright, 1);
    // An open box takes the highlight away from the cards, the selected one included.
    g_view.box = 2;
    g_view.options = 3;
    draw();
    for (size_t i = 0; i < g_log.size(); i++)
        if (g_texts[i] == "ORIGINAL GAME") {
            EXPECT_EQ(g_log[i].colour1, text_colour(1));
        }
}

TEST_F(MenuCards, ActsShowTheirZoneLabelAndNumber) {
    struct c {
        int act;
        const char *first, *second;
        int number; // -1: no act label or number
    };
    // The number is the record expected from the act number set. The last act has a two-word name
    // but neither label nor number.
    const c cases[] = {{0, "FERN", "HOLLOW", 2},
                       {1, "FERN", "HOLLOW", 0},
                       {5, "ASHEN", "KEEP", 1},
                       {21, "CLOCK", "YARD", 2},
                       {22, "LAST", "BOUT", -1}};
    for (const c &k : cases) {
        g_cards = {saved(8, k.act)};
        draw();
        const auto words = of(PEL_DRAW_BIG);
        ASSERT_EQ(words.size(), 2u) << k.act;
        // C is the middle of the card and T its top. A big letter is 16 dots wide, so a centred
        // word starts 8 dots per letter left of C.
        const int C = 8 + 67, T = 11;
        int seen = 0;
        for (size_t i = 0; i < g_log.size(); i++) {
            if (g_log[i].what != PEL_DRAW_BIG) continue;
            if (g_texts[i] == k.first) {
                EXPECT_EQ(g_log[i].x, C - 8 * int(std::strlen(k.first)));
                EXPECT_EQ(g_log[i].y, T + 25);
                seen++;
            } else if (g_texts[i] == k.second) {
                EXPECT_EQ(g_log[i].y, T + 41);
                seen++;
            }
        }
        EXPECT_EQ(seen, 2) << k.act;
        const auto *label = art(PEL_ART_ACT, 0);
        if (k.number < 0) {
            EXPECT_EQ(label, nullptr);
            EXPECT_EQ(count_art(PEL_ART_ACT_NUMBER), 0);
            continue;
        }
        ASSERT_NE(label, nullptr) << k.act;
        const int l2 = int(std::strlen(k.second));
        const int lx = C + 8 * l2 - 20;
        // The label normally starts 20 dots before the end of the second word. HOLLOW would take
        // it to 75 + 48 + 24 = 147, past the limit of 134, so it is moved in to 142 - 52 = 90;
        // KEEP reaches only 131 and stays at 87.
        EXPECT_EQ(label->x, 8 + 134 - 8 < C + 8 * l2 + 24 ? 8 + 134 - 52 : lx) << k.act;
        EXPECT_EQ(label->y, T + 56);
        const auto *n = art(PEL_ART_ACT_NUMBER, k.number);
        ASSERT_NE(n, nullptr) << k.act;
        EXPECT_EQ(n->x, label->x + 28);
        EXPECT_EQ(n->y, T + 40);
    }
    // The narrow rule: a second word that would run the label past the card moves it in.
    g_cards = {saved(8, 4)};
    g_cards[0].width = 100; // C = 58: "KEEP" 58 + 32 + 24 > 100 => x = 8 + 100 - 52
    draw();
    EXPECT_EQ(art(PEL_ART_ACT, 0)->x, 56);
    g_cards[0].width = 134; // C = 75: 75 + 32 + 24 = 131 < 134: x = 75 + 32 - 20
    draw();
    EXPECT_EQ(art(PEL_ART_ACT, 0)->x, 87);
}

TEST_F(MenuCards, TheCountsRowClampsLivesAndShrinksItsGaps) {
    // The row is centred with both halves rounded down. In 134 the total is 103 + 2 * 7 = 117, so
    // S = 67 - 58 = 9. S2 adds the gap, 24 for the life sign and 8 per digit, which is why 99
    // lives give 40 where 3 give 32.
    struct c {
        int width, lives, run;
        const char *lives_text;
        int S, S2; // the life sign's x and the medal's x - 11, from the card's left edge
    };
    // Normal: w = (1 + 2 + 1) x 8 + 71 = 103 with lead 20 fits in 139 (123 <= 139 - 16); in
    // 134 the free 15 dots give two gaps of 7, in 130 two of 5; 7 free dots or fewer give gaps
    // of 4. A run: w = (1 + 2) x 8 + 54 = 78 with lead 16 fits in 134; in 100, one gap of 6.
    const c cases[] = {
        {139, 3, 0, "3", 8, 8 + 10 + 32}, {134, 3, 0, "3", 9, 9 + 7 + 32},
        {130, 3, 0, "3", 9, 9 + 5 + 32},  {126, 3, 0, "3", 8, 8 + 4 + 32},
        {120, 3, 0, "3", 5, 5 + 4 + 32},  {134, 100, 0, "99", 8, 8 + 4 + 40},
        {134, -1, 0, "0", 9, 9 + 7 + 32}, {134, 3, 1, "3", 20, 20 + 16 + 32},
        {100, 3, 1, "3", 8, 8 + 6 + 32},
    };
    for (const c &k : cases) {
        g_cards = {saved(8, 4)};
        g_cards[0].width = k.width;
        g_cards[0].lives = k.lives;
        g_cards[0].extended = k.run;
        draw();
        const auto *life = art(PEL_ART_LIFE, 0);
        ASSERT_NE(life, nullptr);
        EXPECT_EQ(life->x - 8, k.S) << k.width << " " << k.lives << " " << k.run;
        EXPECT_EQ(life->y, 11 + 146);
        ASSERT_NE(text(k.lives_text), nullptr) << k.lives;
        EXPECT_EQ(text(k.lives_text)->x, life->x + 24);
        const auto *medal = art(PEL_ART_MEDAL, 5); // frame (10 / 2) mod 16
        ASSERT_NE(medal, nullptr);
        EXPECT_EQ(medal->x - 11 - 8, k.S2) << k.width << " " << k.lives << " " << k.run;
        EXPECT_EQ(medal->y, 11 + 160);
        // A run has neither the waiting figure nor the continues count. The text "2" can only be
        // the continues, since the lives and medals in these cases read otherwise.
        EXPECT_EQ(count_art(PEL_ART_WAIT), k.run ? 0 : 1);
        EXPECT_EQ(text("2") != nullptr, !k.run) << "continues";
    }
}

TEST_F(MenuCards, DateAndPlayTime) {
    g_cards = {saved(8, 4)};
    draw();
    ASSERT_NE(text("11/14/23 22:13"), nullptr);
    // Small text is centred at 4 dots per character to the left of the middle: 14 characters give
    // 56.
    EXPECT_EQ(text("11/14/23 22:13")->x, 75 - 4 * 14);
    EXPECT_EQ(text("11/14/23 22:13")->y, 11 + 162);
    ASSERT_NE(text("1H02M"), nullptr);
    EXPECT_EQ(text("1H02M")->x, 75 - 20);
    EXPECT_EQ(text("1H02M")->y, 11 + 178);
    struct c {
        u64 frames;
        const char *shown;
    };
    // Ticks run at 59.94 a second, so 5994 * 3600 of them make 100 hours. Minutes are cut, not
    // rounded, as 59 minutes 59.9 seconds shows 0H59M. The largest count would overflow 64 bits if
    // it were simply multiplied by 100 first.
    const c times[] = {{0, "0H00M"},
                       {215778, "0H59M"}, // 3,599.9 s
                       {5994ull * 3600, "100H00M"},
                       {~0ull, "85487080013854H22M"}}; // no overflow on the way
    for (const c &k : times) {
        g_cards[0].ticks = k.frames;
        draw();
        EXPECT_NE(text(k.shown), nullptr) << k.shown;
    }
    // A time the host cannot convert leaves the date out; a run adds its percent.
    g_cards[0].saved = LLONG_MAX;
    g_cards[0].ticks = 0;
    g_cards[0].extended = 1;
    g_cards[0].percent = 57;
    draw();
    // No other text on the page holds a slash, so finding none means the date was left out.
    for (const std::string &s : g_texts) EXPECT_EQ(s.find('/'), std::string::npos) << s;
    ASSERT_NE(text("57%"), nullptr);
    // Time and percent are centred together: 40 dots, a gap of 20 and 24 more make 84, so the row
    // starts 42 left of the middle and the percent follows 60 dots later.
    EXPECT_EQ(text("0H00M")->x, 75 - (40 + 20 + 24) / 2);
    EXPECT_EQ(text("57%")->x, text("0H00M")->x + 60);
}

TEST_F(MenuCards, OtherCardsAndTheChoiceBoxes) {
    save_card_view none{}, slot{};
    none.x = 8;
    none.width = 134;
    slot.kind = 2;
    slot.x = 148;
    slot.width = 134;
    g_cards = {none, slot};
    draw();
    auto boards = of(PEL_DRAW_BOARD);
    ASSERT_EQ(boards.size(), 2u);
    // The empty card's smaller board is centred in the card: 8 + (134 - 92) / 2 = 29.
    EXPECT_EQ(boards[0].x, 29);
    EXPECT_EQ(boards[0].y, 28);
    EXPECT_EQ(boards[0].w, 92);
    EXPECT_EQ(boards[0].h, 105);
    EXPECT_EQ(text("NO SAVE")->x, 75 - 28);
    EXPECT_EQ(text("NO SAVE")->y, 11 + 126);
    ASSERT_NE(art(PEL_ART_RUN, 0), nullptr) << "frame (10 / 3 + 9) mod 12";
    EXPECT_EQ(art(PEL_ART_RUN, 0)->x, 76);
    EXPECT_EQ(text("NEW SAVE SLOT")->x, 215 - 52);
    EXPECT_EQ(text("DATA SELECT")->x, 116);
    EXPECT_EQ(text("DATA SELECT")->y, 214);

    struct box {
        int n;
        const char *title;
        std::vector<const char *> labels;
        std::vector<int> rows;
    };
    // The top of a choice box. With a title the first option is 36 below it, without one 14, and
    // the options are 24 apart in both cases.
    const int Y = 11 + 54;
    const box boxes[] = {{1, "NEW GAME", {"ORIGINAL GAME", "REPRISE"}, {Y + 36, Y + 60}},
                         {2, "", {"PLAY GAME", "DELETE GAME", "GO BACK"}, {Y + 14, Y + 38, Y + 62}},
                         {3, "DELETE GAME?", {"YES", "NO"}, {Y + 36, Y + 60}}};
    for (const box &b : boxes) {
        g_view.title = b.title[0] ? b.title : nullptr;
        // Cleared for each box, or the three labels of box 2 would leave "GO BACK" behind in the
        // two-option box after it.
        for (const char *&l : g_view.labels) l = nullptr;
        for (size_t i = 0; i < b.labels.size(); i++) g_view.labels[i] = b.labels[i];
        g_view.box = b.n;
        g_view.options = int(b.labels.size());
        g_view.cursor = 1;
        // With no cards the box is the only board in the log, so its position, 160 - 164 / 2 = 78,
        // can be read from the first entry.
        g_cards = {};
        draw();
        boards = of(PEL_DRAW_BOARD);
        ASSERT_EQ(boards.size(), 1u);
        EXPECT_EQ(boards[0].x, 78);
        EXPECT_EQ(boards[0].y, Y);
        EXPECT_EQ(boards[0].w, 164);
        EXPECT_EQ(boards[0].h, 92);
        if (b.title[0]) {
            ASSERT_NE(text(b.title), nullptr);
            EXPECT_EQ(text(b.title)->y, Y + 10);
            EXPECT_EQ(text(b.title)->x, 160 - 4 * int(std::strlen(b.title)));
        }
        for (size_t i = 0; i < b.labels.size(); i++) {
            const auto *e = text(b.labels[i]);
            ASSERT_NE(e, nullptr) << b.labels[i];
            EXPECT_EQ(e->y, b.rows[i]) << b.labels[i];
            // The cursor is on the second option, so that one is bright and the others dim.
            EXPECT_EQ(e->colour1, text_colour(i == 1 ? 0 : 1)) << b.labels[i];
        }
    }
}

TEST_F(MenuCards, TheCraftIsDrawnInItsCarryOrder) {
    struct c {
        int shown, weapon, pieces;
        std::vector<int> sheets;
    };
    // The order is back to front: weapon, explosions, sheet 1, then sheet 0, so sheet 0 ends up on
    // top. Weapon 1 and weapon 2 both draw sheet 2 once, while sheet 3 comes once per explosion
    // piece.
    const c cases[] = {{0, 0, 0, {}},        {1, 0, 0, {1, 0}},
                       {1, 1, 0, {2, 1, 0}}, {1, 2, 2, {2, 3, 3, 1, 0}},
                       {0, 2, 0, {2}},       {0, 0, 1, {3}}};
    for (const c &k : cases) {
        std::memset(&g_craft, 0, sizeof g_craft);
        g_craft.shown = k.shown;
        g_craft.weapon = k.weapon;
        g_craft.explosions = k.pieces;
        g_craft.body_x = 100;
        g_craft.part_x = 110;
        g_craft.weapon_x = 120;
        g_craft.weapon_frame = 1;
        // All four places are filled although the cases show two at most, so it is the count, not
        // the contents, that limits what is drawn.
        for (int i = 0; i < 4; i++) g_craft.explosion[i] = {130 + i, 50, 0};
        draw();
        std::vector<int> got;
        // For this kind of event w carries the sheet's number, not a width.
        for (const auto &e : of(PEL_DRAW_DOTS)) got.push_back(e.w);
        EXPECT_EQ(got, k.sheets) << k.shown << k.weapon << k.pieces;
    }
    // A frame past the sheet's count is not drawn.
    g_craft.shown = 1;
    g_craft.weapon = 0;
    g_craft.explosions = 0;
    // The kit's sheets have frames 0 and 1, so body frame 2 drops sheet 0 while sheet 1, still on
    // its frame 0, is drawn as before.
    g_craft.body_frame = 2;
    draw();
    ASSERT_EQ(of(PEL_DRAW_DOTS).size(), 1u);
    EXPECT_EQ(of(PEL_DRAW_DOTS)[0].w, 1);
}

} // namespace
