// The menu's sound-test and help pages, the hint and the picture keys: the help script read
// from console fixtures, the keys' bytes, a short list of page pictures, and the pages shown
// (and kept) in the menu's own picture.
#include "game/port_state/port_views.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"
#include "tests/pelmora/pel_menu_rig.h"
#include "tests/support/pel_page_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using menu_rig::g_pic;
using menu_rig::g_view;

// Holds the menu's pages and hint to exact results by feeding them prepared data and recording
// what they draw. The tests set globals that sound_get, hint_get and card_get pass to the menu
// through the g_pel_up_calls table, and script() writes the help script into console memory.
// Drawing reports its events to logged(), where the tests look up texts, places, art and colours.
// The globals outlive a test, so SetUp gives the data ones fresh values before the menu reads
// them.
constexpr u32 SCRIPT = 0x0608F1C0;
constexpr u32 LIST2 = 0x40; // the fixture's list 2 offset

sound_test_view g_sound;
int g_sound_built;
std::string g_hint_text;
int g_hint_row, g_hint_shown;
std::vector<save_card_view> g_cards;
std::vector<pel_menu_draw_event> g_log;
std::vector<std::string> g_texts;

int sound_get(sound_test_view *out) {
    *out = g_sound;
    // The answer, not the copied view, says whether the lists exist: on 0 the page draws nothing
    // and its key ends after 16 bytes.
    return g_sound_built;
}
int hint_get(const char **text, int *row) {
    // A hidden hint leaves both outputs untouched, so a caller has to test the answer before using
    // them.
    if (!g_hint_shown) return 0;
    *text = g_hint_text.c_str();
    *row = g_hint_row;
    return 1;
}
int card_get(int row, save_card_view *out) {
    // Cleared before the range check, so a row without a card leaves zeros and not the bytes of an
    // earlier card.
    std::memset(out, 0, sizeof *out);
    if (row < 0 || row >= int(g_cards.size())) return 0;
    *out = g_cards[size_t(row)];
    return 1;
}
void logged(const pel_menu_draw_event *e) {
    g_log.push_back(*e);
    // The text is copied because the event holds only a pointer. One string is pushed per event,
    // null text included, which keeps g_texts on the same index as g_log.
    g_texts.push_back(e->text ? e->text : "");
}

// The help script: list 2's first entry's program counter and frame, the eleventh entry's
// frame, and script words.
void script(u32 pc, u32 frame0, u32 frame10, const std::vector<std::pair<u32, u32>> &words) {
    // The filler must not be zero: the help check looks for a zero among the eight words from the
    // program counter, and blank memory would look like branches.
    for (u32 a = 0; a < 0x8000; a += 2) mem_w16(SCRIPT + a, 0x1111);
    mem_w16(SCRIPT + 4, LIST2);
    mem_w16(SCRIPT + LIST2 + 6, pc);
    mem_w16(SCRIPT + LIST2 + 20, frame0);
    // Entries are 30 bytes apart, so the eleventh starts at 10 * 30 = 300, with its frame 20 bytes
    // in as in the first.
    mem_w16(SCRIPT + LIST2 + 300 + 20, frame10);
    // The first number counts 16-bit words and wraps at 0x4000: 0x103 lands at byte 0x206, and
    // 0x4000 becomes word 0.
    for (const auto &w : words) mem_w16(SCRIPT + 2 * (w.first & 0x3FFF), w.second);
}

// 32-bit FNV-1a, taking each dot's lowest byte first by shifting, so the hash does not depend on
// the host's byte order.
u32 fnv(const u32 *p, size_t n) {
    u32 h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++)
        for (int b = 0; b < 4; b++) h = (h ^ ((p[i] >> (8 * b)) & 0xFF)) * 0x01000193u;
    return h;
}

class MenuPages : public menu_rig::MenuRig {
  protected:
    // Each row is 192 + 320 + 192 dots, which lets the hash also catch drawing outside the menu's
    // area.
    std::vector<u32> pic = std::vector<u32>(704 * 224, 0);
    void SetUp() override {
        // The rig goes first: it sets up the memory script() writes to, and it resets the call
        // table, which would drop the three functions set below.
        MenuRig::SetUp();
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(pel_page_kit_image()));
        g_sound = {0, "BGM", "SFX", "TITLE", "RING", 5};
        g_sound_built = 1;
        g_hint_shown = 0;
        g_hint_text = "PRESS 'F1' FOR MORE OPTIONS";
        g_hint_row = 210;
        g_cards.clear();
        g_pel_up_calls.pel_up_sound_test_view = sound_get;
        g_pel_up_calls.pel_up_menu_hint_get = hint_get;
        g_pel_up_calls.pel_up_save_menu_card = card_get;
        pel_menu_set_draw_log_for_test(logged);
        // Without a zero word the help page is lit, and frame 0x799C gives medal 0; tests that
        // need another state write their own script.
        script(0x100, 0, 0x799C, {});
    }
    void TearDown() override {
        pel_menu_set_draw_log_for_test(nullptr);
        MenuRig::TearDown();
    }
    void page(int kind, int position, int side = 0) {
        g_log.clear();
        g_texts.clear();
        std::fill(pic.begin(), pic.end(), 0u);
        // The pointer is the area's top left corner while the stride stays 704, so a negative x
        // falls in the left margin of the same row.
        pel_menu_page(pic.data() + 192, 704, kind, position, side);
    }
    // Finds the first text event with this wording, or null if it was not drawn. The pointer goes
    // into g_log and is good only until the log changes. Both logs must have been cleared
    // together, or the indexes no longer match.
    const pel_menu_draw_event *text(const std::string &s) {
        for (size_t i = 0; i < g_log.size(); i++)
            if (g_log[i].what == PEL_DRAW_TEXT && g_texts[i] == s) return &g_log[i];
        return nullptr;
    }
    // Lists the monitor pictures in drawing order, recognising each by its art pointer; other
    // events are passed over.
    std::vector<int> monitors(void) {
        std::vector<int> v;
        for (const auto &e : g_log)
            for (int k = 0; k < 8; k++)
                if (e.what == PEL_DRAW_ART && e.art == pel_menu_art_get(PEL_ART_MONITOR, k))
                    v.push_back(k);
        return v;
    }
    u32 text_colour(int dim) {
        u32 p[16];
        pel_menu_pal(p, 0x1F08E, dim);
        return p[1];
    }
};

TEST_F(MenuPages, SoundTestBoardWidthAndRows) {
    struct c {
        int widest, board_w, x;
    };
    // The widths follow 56 + 8 * widest up to a limit of 316, centred in 320 dots: 5 gives 96 at x
    // 112, while 33 would give 320 and is held to 316 at x 2.
    const c cases[] = {{0, 56, 132}, {5, 96, 112}, {32, 312, 4}, {33, 316, 2}, {90, 316, 2}};
    for (const c &k : cases) {
        g_sound.widest = k.widest;
        page(1, 40);
        ASSERT_GE(g_log.size(), 5u);
        EXPECT_EQ(g_log[0].what, PEL_DRAW_BOARD);
        EXPECT_EQ(g_log[0].w, k.board_w) << k.widest;
        EXPECT_EQ(g_log[0].h, 56);
        EXPECT_EQ(g_log[0].x, k.x);
        EXPECT_EQ(g_log[0].y, 40);
        EXPECT_EQ(text("BGM")->x, k.x + 12);
        EXPECT_EQ(text("TITLE")->x, k.x + 44);
    }
    g_sound.row = 1;
    page(1, 40);
    EXPECT_EQ(text("BGM")->y, 50);
    EXPECT_EQ(text("RING")->y, 70);
    EXPECT_EQ(text("BGM")->colour1, text_colour(1));
    EXPECT_EQ(text("SFX")->colour1, text_colour(0));
    EXPECT_EQ(text("RING")->colour1, text_colour(0));
    g_sound_built = 0;
    page(1, 40);
    EXPECT_TRUE(g_log.empty()) << "nothing until the lists are built";
}

TEST_F(MenuPages, HelpIsLitByTheScriptsBranches) {
    struct c {
        const char *name;
        u32 pc, frame0;
        std::vector<std::pair<u32, u32>> words;
        int lit;
    };
    // The page goes dark only if a zero lies in the eight words from the program counter, the word
    // after it names an earlier target, that target holds 3, and the word two past the target
    // differs from the entry's frame. With pc 0x100, the zero at 0x107 is the eighth word and
    // leads to 0x100, whose frame is 9: frame 9 stays lit and frame 8 does not. A zero at 0x108 is
    // the ninth word and is ignored.
    const c cases[] = {
        {"no zero in the eight words", 0x100, 0, {}, 1},
        {"a zero whose target lies past the start", 0x100, 0, {{0x103, 0}, {0x104, 0x120}}, 1},
        {"a target that is not a frame step", 0x100, 0, {{0x103, 0}, {0x104, 0x80}, {0x80, 2}}, 1},
        {"the frame of the target's step",
         0x100,
         9,
         {{0x107, 0}, {0x108, 0x100}, {0x100, 3}, {0x102, 9}},
         1},
        {"another frame", 0x100, 8, {{0x107, 0}, {0x108, 0x100}, {0x100, 3}, {0x102, 9}}, 0},
        {"a zero just past the eight words",
         0x100,
         8,
         {{0x108, 0}, {0x109, 0x80}, {0x80, 3}, {0x82, 9}},
         1},
        {"word numbers wrap at 0x4000",
         0x3FFC,
         8,
         {{0x3FFF, 0}, {0x4000, 0x40}, {0x40, 3}, {0x42, 9}},
         0},
    };
    for (const c &k : cases) {
        script(k.pc, k.frame0, 0x799C, k.words);
        EXPECT_EQ(pel_menu_help_lit(), k.lit) << k.name;
        page(2, 20);
        const std::vector<int> lit = {1, 0, 2, 3, 6, 4, 5};
        EXPECT_EQ(monitors(), k.lit ? lit : std::vector<int>(7, 7)) << k.name;
    }
    page(2, 20);
    EXPECT_EQ(text("COLLECT FOR 10 RINGS")->x, 124);
    EXPECT_EQ(text("COLLECT FOR 10 RINGS")->y, 23);
    EXPECT_EQ(text("SPEED UP")->y, 23 + 96);
    EXPECT_EQ(text("COLLECT 10 FOR CONTINUE")->y, 143);
    EXPECT_EQ(g_log[0].x, 84) << "the first monitor's origin";
    EXPECT_EQ(g_log[0].y, 20);
}

TEST_F(MenuPages, MedalFrameFromTheScriptsEleventhEntry) {
    struct c {
        u32 word;
        int q;
    };
    // The medal is (word - 0x799C) / 36 when that is a whole number from 0 to 14. So 504 past the
    // base gives 14, while 540 (which would be 15), 37 (not a multiple) and a word below the base
    // fall back to 0.
    const c cases[] = {{0x799C, 0},        {0x799C + 36, 1},  {0x799C + 36 * 9, 9},
                       {0x799C + 504, 14}, {0x799C + 540, 0}, {0x799C + 37, 0},
                       {0x799B, 0},        {0xFFFF, 0}};
    for (const c &k : cases) {
        script(0x100, 0, k.word, {});
        EXPECT_EQ(pel_menu_help_medal(), k.q) << std::hex << k.word;
        page(2, 20);
        bool seen = false;
        for (const auto &e : g_log)
            if (e.what == PEL_DRAW_ART && e.art == pel_menu_art_get(PEL_ART_MEDAL, k.q)) {
                EXPECT_EQ(e.x, 96);
                EXPECT_EQ(e.y, 20 + 123 + 13);
                seen = true;
            }
        EXPECT_TRUE(seen) << k.q;
    }
}

TEST_F(MenuPages, KeysHoldEachKindsFields) {
    u8 key[PEL_MENU_KEY];
    auto i32 = [&](int at) {
        s32 v;
        std::memcpy(&v, key + at, 4);
        return v;
    };
    pel_menu_page(pic.data() + 192, 704, 2, 0, 0); // builds the art: state 1
    // Sixteen bytes of numbers, two more numbers for row and widest, then the four names, each
    // with its closing zero: 4 + 6 + 4 + 5.
    EXPECT_EQ(pel_menu_page_key(1, 33, key, PEL_MENU_KEY), 16 + 8 + 4 + 6 + 4 + 5);
    EXPECT_EQ(i32(0), 1);
    EXPECT_EQ(i32(4), 33);
    EXPECT_EQ(i32(8), 1);
    EXPECT_EQ(i32(12), 1);
    EXPECT_EQ(i32(16), 0);
    EXPECT_EQ(i32(20), 5);
    EXPECT_EQ(std::memcmp(key + 24, "BGM\0TITLE\0SFX\0RING\0", 19), 0);
    g_sound_built = 0;
    EXPECT_EQ(pel_menu_page_key(1, 33, key, PEL_MENU_KEY), 16);
    script(0x100, 0, 0x799C + 72, {});
    EXPECT_EQ(pel_menu_page_key(2, 7, key, PEL_MENU_KEY), 20);
    EXPECT_EQ(i32(12), 1);
    EXPECT_EQ(i32(16), 2);
    // The help key needs 20 bytes; with room for 19 the answer is -1 and not a shortened key.
    EXPECT_EQ(pel_menu_page_key(2, 7, key, 19), -1);
    EXPECT_EQ(pel_menu_page_key(9, 7, key, PEL_MENU_KEY), -1);
    EXPECT_EQ(pel_menu_page_key(0, 7, key, PEL_MENU_KEY), 12) << "no page";

    // The save page: the view, then each row's answer and card.
    g_view.card_count = 3;
    g_view.frames = 4;
    g_cards.resize(2);
    g_cards[1].kind = 2;
    const int n = pel_menu_page_key(3, 7, key, PEL_MENU_KEY);
    // Rows 0 and 1 add a 4-byte answer and a 64-byte card each; row 2 is past g_cards and adds its
    // answer alone.
    ASSERT_EQ(n, 12 + int(sizeof(save_menu_view)) + 2 * (4 + 64) + 4);
    EXPECT_EQ(std::memcmp(key + 12, &g_view, sizeof g_view), 0);
    EXPECT_EQ(i32(n - 4), 0) << "the third row has no card";
    g_view.card_count = 30;
    g_cards.resize(30);
    EXPECT_EQ(pel_menu_page_key(3, 7, key, PEL_MENU_KEY), -1) << "30 cards do not fit";

    // The hint: hidden (-1 and an empty text) and shown differ.
    std::memset(key, 0, sizeof key);
    EXPECT_EQ(pel_menu_hint_key(key, PEL_MENU_KEY, 20), 25);
    EXPECT_EQ(i32(20), -1);
    EXPECT_EQ(key[24], 0);
    g_hint_shown = 1;
    EXPECT_EQ(pel_menu_hint_key(key, PEL_MENU_KEY, 20), 25 + int(g_hint_text.size()));
    EXPECT_EQ(i32(20), 210);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(key + 24)), g_hint_text);
    // Row and text start at 20, so the closing zero needs byte 24 + size; this room is exactly one
    // byte short.
    EXPECT_EQ(pel_menu_hint_key(key, 24 + int(g_hint_text.size()), 20), -1);
    // A length of -1 from a failed page key is passed on as a failure.
    EXPECT_EQ(pel_menu_hint_key(key, PEL_MENU_KEY, -1), -1);
}

TEST_F(MenuPages, TheHintIsCentredAtItsRow) {
    page(0, 0);
    pel_menu_hint(pic.data() + 192, 704, 0);
    EXPECT_TRUE(g_log.empty());
    g_hint_shown = 1;
    pel_menu_hint(pic.data() + 192, 704, 0);
    ASSERT_NE(text(g_hint_text), nullptr);
    // Half of eight dots per character: the 27 characters start at 160 - 108 = 52.
    EXPECT_EQ(text(g_hint_text)->x, 160 - 4 * int(g_hint_text.size()));
    EXPECT_EQ(text(g_hint_text)->y, 210);
    EXPECT_EQ(text(g_hint_text)->colour1, text_colour(0));
}

// A short regression list of page pictures (704 dots wide, the 320-dot area at 192).
TEST_F(MenuPages, PagePicturesAtBothSides) {
    // The card carries a saved time, so the zone is fixed to keep the hash the same on every
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    save_card_view c{};
    c.kind = 1;
    // Starts 40 dots left of the area, so a side of 56 shows a part that side 0 cuts off, hence
    // two hashes for kind 3.
    c.x = -40;
    c.width = 134;
    c.act = 8;
    c.gem_bits = 0x55;
    c.lives = 4;
    c.medals = 3;
    c.saved = 1700000000;
    c.ticks = 999999;
    save_card_view none{};
    none.x = 100;
    none.width = 134;
    g_cards = {c, none};
    g_view.card_count = 2;
    g_view.frames = 33;
    g_view.carried = -1;
    g_sound.widest = 40;
    struct c_ {
        int kind, side;
        u32 hash;
    };
    // The sound test and help page lie inside the 320-dot area at both sides; the cards'
    // first card reaches into the left side.
    const c_ cases[] = {{1, 0, 0x1C85E55Du},  {1, 56, 0x1C85E55Du}, {2, 0, 0x7A2783E5u},
                        {2, 56, 0x7A2783E5u}, {3, 0, 0x18F6E21Fu},  {3, 56, 0x37782503u}};
    for (const c_ &k : cases) {
        page(k.kind, 12, k.side);
        int drawn = 0;
        for (u32 p : pic) drawn += p != 0;
        EXPECT_GT(drawn, 1000);
        EXPECT_EQ(fnv(pic.data(), pic.size()), k.hash) << k.kind << " side " << k.side;
    }
}

// The pages and the hint in the menu's own picture; an unchanged page is kept in static mode.
TEST_F(MenuPages, ShownInTheMenuAndKeptWhenStill) {
    // Set after the rig's SetUp, which removes the variable, and before the menu opens; the rig's
    // TearDown removes it again.
    setenv("V3D_STATIC", "1", 1);
    pel_front_reset_for_test();
    pel_front_set_width_for_test(320);
    open();
    ASSERT_EQ(pel_menu_ready_for_test(), 1);
    // The page call copies this position, so it has to be written first.
    gv_wr(GV_sprscript_y_offset, 30);
    pel_port_menu(3, 0, 1, 2);
    g_log.clear();
    g_texts.clear();
    ASSERT_EQ(picture(), 1);
    EXPECT_NE(text("EXTRA LIFE"), nullptr);
    platform_vsync();
    ASSERT_EQ(picture(), 1); // drawn again: the art now made is part of the key
    platform_vsync();
    g_log.clear();
    ASSERT_EQ(picture(), 1);
    EXPECT_TRUE(g_log.empty()) << "a still page is not drawn again";
    platform_vsync();
    g_hint_shown = 1;
    // Both logs are emptied before text() is used again, since the still picture above cleared
    // only g_log.
    g_log.clear();
    g_texts.clear();
    ASSERT_EQ(picture(), 1);
    EXPECT_NE(text(g_hint_text), nullptr) << "the hint's key changed";
    platform_vsync();
    pel_port_menu(3, 0, 1, 3);
    g_log.clear();
    g_texts.clear();
    ASSERT_EQ(picture(), 1);
    EXPECT_NE(text("DATA SELECT"), nullptr);
}

} // namespace
