// The save page: scripted sessions over slot files in a save folder of their own (the card row,
// preselection, the repeat of held directions, every box's choices and a deletion acted out by
// the boss craft), the cards' contents, the older look's views, and the page's drawing.
#include "port/port_local.h"
#include "port/save_draw.h"

#include "game/runtime/port_calls.h"
#include "host/input.h"
#include "game/port_state/port_views.h"
#include "game/port_state/save_menu_view.h"
#include "port/port_hooks.h"
#include "video/render.h"
#include "video/spe.h"
#include "game/records/gvars.h"

#include "tests/port/save_fixture.h"
#include "tests/support/icon_art.h"
#include "tests/support/page_picture.h"
#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace {

using save_fixture::slot_bytes;

constexpr int Y = 2; // the page's position while it is shown
// Start confirms here; the sessions also confirm with A and C, and B backs out of a box or leaves
// the page.
constexpr u16 R = PAD_RIGHT, L = PAD_LEFT, U = PAD_UP, D = PAD_DOWN, S = PAD_START, B = PAD_B;

// The title menu's sprite-script image with the sound-test board art at SPE VRAM 0x20000.
void put_board_art(void) {
    // The entry lies at byte offset 0x40, which is also the value stored at area + 6. The script
    // number counts halfwords, so 0x100 puts the script at byte offset 0x200 and its second word
    // pair at 0x204.
    const u32 entry = GT_sprscript_area.addr + 0x40, script = 0x100;
    mem_w16(GT_sprscript_area.addr + 6, 0x40);
    mem_w16(entry + 6, script);
    mem_w16(entry + 10, 0x0300);
    // The width goes in as 14 units of 8 pixels and the height as 100 rows, matching the 112 by
    // 100 bytes filled in below. Change the loops and these two bytes together.
    mem_w8(entry + 16, 14);
    mem_w8(entry + 17, 100);
    mem_w16(GT_sprscript_area.addr + 2 * script, 3);
    mem_w16(GT_sprscript_area.addr + 2 * (script + 2), 0x2000);
    // Art one byte per pixel: a frame 6 columns and 7 rows thick in codes 100 to 104, and inside
    // it blocks 6 wide and 5 high in codes 1 to 40. For x = 12, y = 10 the code is 1 + (2 * 5 + 2
    // * 3) % 40 = 17. No pixel gets code 0, which the board test treats as empty.
    for (u32 y = 0; y < 100; y++)
        for (u32 x = 0; x < 112; x++)
            mem_w8(MEM_SPE_VRAM + 0x20000 + 112 * y + x,
                   static_cast<u8>(x < 6 || x >= 106 || y < 7 || y >= 93
                                       ? 100 + (x + y) % 5
                                       : 1 + (x / 6 * 5 + y / 5 * 3) % 40));
}

// Letters and digits of the menu font: code c inked over columns c % 3 .. 5.
void put_font(void) {
    // A glyph takes 128 bytes, 16 rows of 8. Rows 0, 1, 14 and 15 get no ink, and the left edge
    // shifts with the code, so glyphs differ in ink width. 'R' is 82: 82 % 3 = 1, so its ink
    // covers columns 1 to 5.
    for (u32 c = 33; c <= 90; c++)
        for (u32 r = 2; r < 14; r++)
            for (u32 x = c % 3; x < 6; x++)
                mem_w8(SAVE_FONT_BASE + 128 * c + 8 * r + x, static_cast<u8>(0x70 + (c + r) % 8));
}

// Stands in for both the first and the third of the craft's sound hooks, so no test plays audio.
int no_sound(const char *) {
    return 0;
}
int no_play(const char *, int) {
    return 0;
}

// Fixture for the page's tests: it puts the page's modules and the scene into a known state, then
// offers helpers to write slot files, run single frames and read back the page's and cards' views.
class SavePage : public save_fixture::SaveTest {
  protected:
    // The base fixture goes first, since the slot files written later need the save folder it
    // prepares.
    void SetUp() override {
        SaveTest::SetUp();
        reset_scene(0);
    }
    // Undoes what tests change outside the fixture, the wide title view and the sound hooks,
    // before the base fixture is torn down.
    void TearDown() override {
        render_title_view(0);
        save_craft_set_sounds_for_test(nullptr, nullptr, nullptr);
        save_menu_reset_for_test();
        SaveTest::TearDown();
    }
    // Puts the scene and the modules' kept state back to the start, then installs the art and font
    // again. Tests that need several fresh pages call it themselves; it leaves slot files on disk,
    // so callers that want an empty folder must remove them.
    void reset_scene(int aspect) {
        scene_reset(aspect);
        save_draw_reset_for_test();
        save_icons_reset_for_test();
        save_craft_reset_for_test();
        save_board_reset_for_test();
        save_menu_reset_for_test();
        rp_reset_for_test();
        save_reset_for_test();
        icon_art::install();
        icon_art::install_craft();
        save_craft_set_sounds_for_test(no_sound, no_play, no_sound);
        put_font();
        // Two commands count as the game's own; commands() and texts() therefore start reading at
        // index 2.
        gv_wr(GV_spe_cmd_count, 2);
    }
    // A failed ASSERT leaves just this helper: the test is marked failed but its following lines
    // still run.
    void write_slot(int n, const slot_bytes &b) {
        ASSERT_TRUE(write_text_file(slot_file(n), save_fixture::binary_file(b)));
    }
    // One frame of the page with the pad word, on a list holding the game's two commands.
    void frame(u16 pad, int slide = 0) {
        gv_wr(GV_pad_buttons, pad);
        // Setting the count back to 2 drops the previous frame's drawing, so what is read
        // afterwards belongs to this frame alone.
        gv_wr(GV_spe_cmd_count, 2);
        save_menu_page(Y, slide);
    }
    static save_menu_view view(void) {
        save_menu_view v;
        save_menu_view_get(&v);
        return v;
    }
    // The return value is dropped, and a card outside the row comes back all zero. Its kind then
    // reads 0, the same as the no-save card, so check card_count first.
    static save_card_view card(int c) {
        save_card_view v;
        save_menu_card(c, &v);
        return v;
    }
};

// The default progress suits tests that care just about the save time, which decides the card
// selected on opening.
slot_bytes saved_at(s64 t, u8 progress = 4) {
    slot_bytes b;
    b.saved = t;
    b.progress = progress;
    return b;
}

// --- Sessions ---------------------------------------------------------------------------------

// The pad word held for a number of frames; a negative count is one frame while the page
// slides.
struct step {
    u16 pad;
    int frames;
};
// One scripted run and its expected end. Boxes are 0 none, 1 new game, 2 a saved slot, 3 the
// deletion question; the result is 0 while the page stays, 1 to start a game and -1 on leaving.
// The pick and mode columns are compared just with a result of 1, so elsewhere their values are
// not expectations.
struct session {
    const char *name;
    std::vector<std::pair<int, slot_bytes>> files;
    // Starting a slot first lets a session test the tie between equal save times: slots 1 and 4
    // both saved at 100, with slot 4 started, must select card 2.
    int started; // slot started before the page opens (-1 none)
    int craft;   // the craft's art is on the disc
    u16 held;    // held when the page opens
    std::vector<step> steps;
    // The outcome: the card count, selected card, open box and its cursor, the result, and
    // with a result of 1 the pick, the pick's mode and the mode flag; the slot files left.
    int count, selected, box, cursor, result, pick, pick_rp, mode;
    // Does double duty: it is checked against the folder, and its size tells whether the row
    // should end in a new-slot card.
    std::vector<int> on_disk;
};

// Bit 0x02 in the flags marks a slot of the extended edition. Run word and frontier stay 0 here,
// which the cards show as a new run; tests copy this slot and change those fields.
const slot_bytes RP_SLOT = [] {
    slot_bytes b = saved_at(500);
    b.flags = 0x02;
    return b;
}();

using slot_files = std::vector<std::pair<int, slot_bytes>>;
// Five slots, slot 0 the latest; eight slots, slot 1 the latest.
const slot_files FIVE = {
    {0, saved_at(9)}, {1, saved_at(1)}, {2, saved_at(1)}, {3, saved_at(1)}, {4, saved_at(1)}};
// With slots 0 to 7 all used, slot n is card n + 1, so the latest one, slot 1, is card 2.
const slot_files EIGHT = {{0, saved_at(10)}, {1, saved_at(30)}, {2, saved_at(20)},
                          {3, saved_at(5)},  {4, saved_at(1)},  {5, saved_at(2)},
                          {6, saved_at(3)},  {7, saved_at(4)}};

// The entries are filled by position, so a field added to or moved in session shifts them all. The
// repeat entries follow one count: from card 1, right moves on frame 1, then on frames 21, 27, 33
// and 39, reaching cards 2, 3, 4, 5 and 6; frame 60 finds it still on 6, the last card.
const std::vector<session> &sessions(void) {
    static const std::vector<session> list = {
        {"no slot files: the new-slot card is selected",
         {},
         -1,
         1,
         0,
         {},
         2,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {}},
        {"eight used slots: nine cards and no new-slot card",
         EIGHT,
         -1,
         1,
         0,
         {},
         9,
         2,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"saved in the same second: the earlier card",
         {{1, saved_at(100)}, {4, saved_at(100)}, {6, saved_at(99)}},
         -1,
         1,
         0,
         {},
         5,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {1, 4, 6}},
        {"saved in the same second: the one started last in this run",
         {{1, saved_at(100)}, {4, saved_at(100)}},
         4,
         1,
         0,
         {},
         4,
         2,
         0,
         0,
         0,
         -1,
         0,
         0,
         {1, 4}},
        {"right held one frame moves one card",
         {{0, saved_at(1)}},
         -1,
         1,
         0,
         {{R, 1}},
         3,
         2,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0}},
        {"right held 20 frames has not repeated",
         FIVE,
         -1,
         1,
         0,
         {{R, 20}},
         7,
         2,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0, 1, 2, 3, 4}},
        {"right held 21 frames repeats once",
         FIVE,
         -1,
         1,
         0,
         {{R, 21}},
         7,
         3,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0, 1, 2, 3, 4}},
        {"then every 6 frames",
         FIVE,
         -1,
         1,
         0,
         {{R, 26}},
         7,
         3,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0, 1, 2, 3, 4}},
        {"and one more on the 6th",
         FIVE,
         -1,
         1,
         0,
         {{R, 27}},
         7,
         4,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0, 1, 2, 3, 4}},
        {"and stops at the last card",
         FIVE,
         -1,
         1,
         0,
         {{R, 60}},
         7,
         6,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0, 1, 2, 3, 4}},
        {"left wins over right",
         {{0, saved_at(1)}},
         -1,
         1,
         0,
         {{L | R, 1}},
         3,
         0,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0}},
        {"start held at the opening acts only after a release",
         {},
         -1,
         1,
         S,
         {{S, 30}},
         2,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {}},
        {"pressed again after the release",
         {},
         -1,
         1,
         S,
         {{S, 3}, {0, 1}, {S, 1}},
         2,
         1,
         1,
         0,
         0,
         0,
         0,
         0,
         {}},
        {"no input while the page slides",
         {},
         -1,
         1,
         0,
         {{0, 1}, {S, -2}, {0, -2}, {B, -2}},
         2,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {}},
        {"B on the cards leaves",
         {{0, saved_at(1)}},
         -1,
         1,
         0,
         {{B, 1}},
         3,
         1,
         0,
         0,
         -1,
         -1,
         0,
         0,
         {0}},
        {"NEW GAME, REPRISE: the mode on",
         {},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {D, 1}, {0, 1}, {PAD_C, 1}},
         2,
         1,
         0,
         0,
         1,
         0,
         1,
         1,
         {}},
        {"NEW GAME on the no-save card",
         {{2, saved_at(1)}},
         -1,
         1,
         0,
         {{L, 1}, {0, 1}, {PAD_A, 1}, {0, 1}, {S, 1}},
         3,
         0,
         0,
         0,
         1,
         -2,
         0,
         0,
         {2}},
        {"the new slot is the lowest free one",
         {{0, saved_at(1)}, {2, saved_at(1)}},
         -1,
         1,
         0,
         {{R, 1}, {0, 1}, {R, 1}, {0, 1}, {S, 1}, {0, 1}, {S, 1}},
         4,
         3,
         0,
         0,
         1,
         1,
         0,
         0,
         {0, 2}},
        {"the box's cursor wraps back",
         {},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {L, 1}},
         2,
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {}},
        {"and forward",
         {},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {U, 1}, {0, 1}, {R, 1}},
         2,
         1,
         1,
         0,
         0,
         0,
         0,
         0,
         {}},
        {"the repeat is held while a box is open",
         {{0, saved_at(1)}},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {R, 1}, {R | B, 1}, {R, 15}},
         3,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {0}},
        {"up before confirm in one press",
         {},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {U | S, 1}},
         2,
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         {}},
        {"B in the new-game box forgets the pick",
         {},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {B, 1}},
         2,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {}},
        {"PLAY GAME on a Reprise slot: the mode on",
         {{3, RP_SLOT}},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {S, 1}},
         3,
         1,
         0,
         0,
         1,
         3,
         0,
         1,
         {3}},
        {"PLAY GAME on a normal slot: the mode off",
         {{3, saved_at(1)}},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {S, 1}},
         3,
         1,
         0,
         0,
         1,
         3,
         0,
         0,
         {3}},
        {"GO BACK closes the box",
         {{3, saved_at(1)}},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {U, 1}, {0, 1}, {S, 1}},
         3,
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {3}},
        {"DELETE GAME, NO: the slot box on DELETE GAME",
         {{3, saved_at(1)}},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {D, 1}, {0, 1}, {S, 1}, {0, 1}, {S, 1}},
         3,
         1,
         2,
         1,
         0,
         -1,
         0,
         0,
         {3}},
        {"DELETE GAME, B: the same",
         {{3, saved_at(1)}},
         -1,
         1,
         0,
         {{S, 1}, {0, 1}, {D, 1}, {0, 1}, {S, 1}, {0, 1}, {B, 1}},
         3,
         1,
         2,
         1,
         0,
         -1,
         0,
         0,
         {3}},
        {"YES without the craft deletes at once",
         {{3, saved_at(1)}, {5, saved_at(2)}},
         -1,
         0,
         0,
         {{S, 1}, {0, 1}, {D, 1}, {0, 1}, {S, 1}, {0, 1}, {U, 1}, {0, 1}, {S, 1}},
         3,
         2,
         0,
         0,
         0,
         -1,
         0,
         0,
         {3}},
    };
    // In the deletion sessions the question opens on NO, cursor 1. Confirming at once therefore
    // returns to the slot box on DELETE GAME, and YES needs a press of up first. The frames with
    // pad 0 between presses are releases, so that each press counts as a new one.
    return list;
}

TEST_F(SavePage, SessionsEndAsTheRulesSay) {
    for (const session &s : sessions()) {
        SCOPED_TRACE(s.name);
        reset_scene(0);
        // Files of the session before would otherwise still be in the folder, as reset_scene does
        // not touch it.
        for (int n = 0; n < SAVE_SLOTS; n++) std::remove(slot_file(n).c_str());
        for (const auto &[n, b] : s.files) write_slot(n, b);
        // Must follow reset_scene, which installs the craft's art, and come before the page opens.
        // Without this file a confirmed deletion takes effect at once.
        if (!s.craft) icon_art::files().erase("LEV1/GFX1C.BIN");
        rp_set_game(1 - s.mode); // the page must set the mode, whatever it was
        // Runs after the files are written and before the page opens, so the slot is known as
        // started in this run when the card is preselected.
        if (s.started >= 0) {
            save_slots_load();
            save_set_pick(s.started);
            ASSERT_EQ(save_start_game(), 1);
        }
        // The buttons must be down before the opening, since the page ignores a press that was
        // already held then until it is released.
        gv_wr(GV_pad_buttons, s.held);
        ASSERT_EQ(save_menu_open(), 1);
        // Holds even where a slot was picked and started just above: opening forgets an earlier
        // pick.
        EXPECT_EQ(save_pick(), SAVE_PICK_NONE);
        // A negative count runs a single frame with slide 2. Several such steps in a row press,
        // release and press again during the slide, and none of them may be remembered.
        for (const step &st : s.steps)
            for (int f = 0; f < (st.frames < 0 ? 1 : st.frames); f++)
                frame(st.pad, st.frames < 0 ? 2 : 0);
        const save_menu_view v = view();
        EXPECT_EQ(v.card_count, s.count);
        EXPECT_EQ(v.selected, s.selected);
        EXPECT_EQ(v.box, s.box);
        EXPECT_EQ(v.cursor, s.cursor);
        EXPECT_EQ(v.result, s.result);
        EXPECT_EQ(save_menu_done(), s.result);
        if (s.result == 1) {
            EXPECT_EQ(save_pick(), s.pick);
            EXPECT_EQ(save_pick_rp(), s.pick_rp);
            EXPECT_EQ(rp_on(), s.mode);
        } else if (v.box != 1) {
            // The new-game box is left out because the pick is already set while it is open; B
            // there clears it again.
            EXPECT_EQ(save_pick(), SAVE_PICK_NONE);
        }
        // The row: the no-save card, the saved slots in slot order, the new-slot card when a
        // slot is free.
        EXPECT_EQ(card(0).kind, 0);
        // With files 0 and 2 the count is 4: card 0 without saving, cards 1 and 2 saved, card 3
        // the new slot. With eight files the last card is a saved one as well.
        for (int c = 1; c < s.count; c++)
            EXPECT_EQ(card(c).kind, c == s.count - 1 && s.on_disk.size() < 8 ? 2 : 1) << c;
        // Goes through all slot numbers, so it catches a file wrongly created as well as one
        // wrongly removed or left behind.
        for (int n = 0; n < SAVE_SLOTS; n++) {
            const bool want = std::find(s.on_disk.begin(), s.on_disk.end(), n) != s.on_disk.end();
            EXPECT_EQ(file_exists(slot_file(n).c_str()) != 0, want) << n;
        }
    }
}

// An opening that returns 0 means there is no page to show and the game starts directly; 1 means
// the page is up.
TEST_F(SavePage, NoSaveFolderOrTheActOptionStartsAtOnce) {
    EXPECT_EQ(save_menu_open(), 1);
    char *act_argv[3] = {argv[0], argv[1], const_cast<char *>("--act=3")};
    options_set_args(3, act_argv);
    EXPECT_EQ(save_menu_open(), 0);
    // Passing one argument leaves the program name alone, without the fixture's argument for the
    // save folder.
    options_set_args(1, argv);
    EXPECT_EQ(save_menu_open(), 0);
}

// Slots kept as they are (a later form) are neither cards nor free.
TEST_F(SavePage, SlotsKeptAsTheyAreAreNeitherCardsNorFree) {
    for (int n = 0; n < SAVE_SLOTS; n++) {
        slot_bytes b = saved_at(n);
        // Version 9 makes slots 0 and 5 unreadable to this form of the page, and slot 3 gets no
        // file. Cards remain for slots 1, 2, 4, 6 and 7, hence the count 1 + 5 + 1.
        if (n == 0 || n == 5) b.version = 9;
        if (n != 3) write_slot(n, b);
    }
    ASSERT_EQ(save_menu_open(), 1);
    ASSERT_EQ(view().card_count, 1 + 5 + 1);
    for (int c = 1; c <= 5; c++) EXPECT_EQ(card(c).kind, 1);
    // The new slot is slot 3, not the kept slot 0.
    while (view().selected != 6) {
        frame(R);
        frame(0);
    }
    // The first press opens the new-game box, the second takes NEW GAME, its first row.
    frame(S);
    frame(0);
    frame(S);
    EXPECT_EQ(save_menu_done(), 1);
    EXPECT_EQ(save_pick(), 3);
    // Without a free slot there is no new-slot card.
    write_slot(3, saved_at(3));
    // The slots are read again on opening, so the file written just above turns the new-slot card
    // into a saved one and the count stays 7.
    ASSERT_EQ(save_menu_open(), 1);
    EXPECT_EQ(view().card_count, 7);
    EXPECT_EQ(card(6).kind, 1);
}

// A deletion acted out: the files go at once, the card once the weapon has burst, the list
// when the craft's sequence ends; input is ignored meanwhile.
TEST_F(SavePage, YesWithTheCraftRemovesTheFilesAtOnceAndTheCardAfterTheBurst) {
    write_slot(1, saved_at(1));
    write_slot(2, saved_at(2));
    ASSERT_EQ(save_menu_open(), 1);
    ASSERT_EQ(view().selected, 2);
    // Opens the slot box, moves to DELETE GAME, opens the question and moves from NO up to YES,
    // with a release after each press but the last.
    for (u16 pad : {S, u16(0), D, u16(0), S, u16(0), U}) frame(pad);
    ASSERT_EQ(view().box, 3);
    ASSERT_EQ(view().cursor, 0);
    frame(0);
    frame(S);
    EXPECT_EQ(view().box, 0);
    EXPECT_FALSE(file_exists(slot_file(2).c_str()));
    EXPECT_TRUE(file_exists(slot_file(1).c_str()));
    // The list still has the no-save card, both slots and the new-slot card, though slot 2's file
    // is already gone; the row is rebuilt later.
    EXPECT_EQ(view().card_count, 4);
    int landed = -1, gone = -1, rebuilt = -1, falling = 0;
    // The limit of 400 frames keeps the loop finite if the sequence never ends; the checks after
    // it then fail on rebuilt being -1.
    for (int f = 0; f < 400 && rebuilt < 0; f++) {
        // Buttons while carrying do nothing.
        frame(f % 2 ? B : L);
        save_craft_view cv;
        save_craft_view_get(&cv);
        if (cv.weapon == 2) falling = 1;
        // Weapon state 0 also holds before the drop, so the landing counts only after state 2 has
        // been seen.
        if (falling && landed < 0 && cv.weapon == 0) landed = f;
        if (gone < 0 && view().carried == 2) gone = f;
        if (view().card_count == 3) rebuilt = f;
        // The slot's file written again meanwhile is removed again at the end.
        if (f == 0) write_slot(2, saved_at(2));
    }
    ASSERT_GT(landed, 0);
    // The card goes a fixed 79 frames after the weapon's state returns to 0.
    EXPECT_EQ(gone, landed + 79);
    EXPECT_GT(rebuilt, gone);
    EXPECT_EQ(view().result, 0);
    EXPECT_EQ(view().carried, -1);
    // The selected number does not change; the row under it does. After the rebuild it is the
    // no-save card, slot 1 and the new slot, numbers 0 to 2.
    EXPECT_EQ(view().selected, 2); // now the new-slot card
    EXPECT_EQ(card(2).kind, 2);
    EXPECT_FALSE(file_exists(slot_file(2).c_str()));
    EXPECT_EQ(save_slot_at(2)->used, 0);
    // Input comes back.
    frame(0);
    frame(L);
    EXPECT_EQ(view().selected, 1);
}

// --- Cards ------------------------------------------------------------------------------------

TEST_F(SavePage, CardsShowTheirSlots) {
    // Six emeralds become the gem bits 0x3F and seven become 0x7F. The same progress of 22 shows
    // as act 21 with six and as act 22 with seven.
    slot_bytes normal = saved_at(1000, 22);
    normal.emeralds = 6;
    normal.lives = 7;
    normal.medals = 8;
    normal.continues = 2;
    normal.ticks = 59940ull * 3725;
    write_slot(0, normal);
    slot_bytes all = normal;
    all.emeralds = 7;
    write_slot(1, all);
    slot_bytes done = RP_SLOT; // the run word set: the completed run's state
    done.run = 1;
    done.frontier = 3;
    write_slot(2, done);
    slot_bytes fresh = RP_SLOT; // frontier 0: the new-run state
    // Gem bits on a slot whose frontier is 0 must not reach the card, because the new-run state
    // replaces the stored one.
    fresh.gem_bits = 0x7F;
    write_slot(3, fresh);
    slot_bytes playing = RP_SLOT;
    playing.frontier = 4;
    playing.gem_bits = 0x05;
    playing.medal_bits = 0x3;
    playing.best = 1234;
    write_slot(4, playing);
    ASSERT_EQ(save_menu_open(), 1);

    // The run states are copied before being completed or reset, so the expected values come from
    // the same rules as the cards without changing the loaded slots.
    rp_state complete = save_slot_at(2)->run;
    rp_run_complete(&complete);
    rp_state reset = save_slot_at(3)->run;
    rp_run_reset(&reset);
    const save_card_view a = card(1), b = card(2), c = card(3), d = card(4), e = card(5);
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.extended, 0);
    EXPECT_EQ(a.act, 21); // act 22 without all gems: zone 7, act 3
    EXPECT_EQ(a.gem_bits, 0x3F);
    EXPECT_EQ(a.lives, 7);
    EXPECT_EQ(a.medals, 8);
    EXPECT_EQ(a.continues, 2);
    EXPECT_EQ(a.percent, 0);
    EXPECT_EQ(a.saved, 1000);
    EXPECT_EQ(a.ticks, 59940ull * 3725);
    EXPECT_EQ(b.act, 22);
    EXPECT_EQ(b.gem_bits, 0x7F);
    EXPECT_EQ(c.extended, 1);
    EXPECT_EQ(c.slot_flag, 1);
    EXPECT_EQ(c.act, rp_frontier(&complete));
    EXPECT_EQ(c.continues, 0);
    EXPECT_EQ(c.percent, rp_percent(&complete, complete.best));
    EXPECT_EQ(d.act, rp_frontier(&reset));
    EXPECT_EQ(d.gem_bits, 0); // the reset state has none
    // The frontier counts acts from 0 and the card from 1, so frontier 4 shows as act 5.
    EXPECT_EQ(e.act, 5);
    EXPECT_EQ(e.gem_bits, 0x05);
    // An extended card's medal number is a sum over the 21 acts of the run, not the slot's plain
    // medal count.
    int medals = 0;
    for (int i = 0; i < 21; i++) medals += rp_act_medals(&save_slot_at(4)->run, i);
    EXPECT_EQ(e.medals, medals);
    EXPECT_EQ(e.percent, rp_percent(&save_slot_at(4)->run, 1234));
}

TEST_F(SavePage, ViewsGiveThePageAndItsLayout) {
    write_slot(0, saved_at(1));
    ASSERT_EQ(save_menu_open(), 1);
    for (int i = 0; i < 3; i++) frame(0);
    save_menu_view v;
    // Filled with a pattern first, so a field the call leaves unwritten would show up as garbage
    // instead of a lucky zero.
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(save_menu_view_get(&v), 3);
    EXPECT_EQ(v.frames, 3);
    EXPECT_EQ(v.title, nullptr);
    EXPECT_EQ(v.options, 0);
    EXPECT_EQ(v.labels[0], nullptr);
    EXPECT_EQ(v.carried, -1);
    const s32 layout[9] = {v.card_top, v.card_height, v.board_x, v.board_y, v.board_w,
                           v.board_h,  v.hero_x,      v.hero_y,  v.text_row};
    const s32 want[9] = {1, 201, 21, 17, 92, 105, 68, 86, 127};
    for (int i = 0; i < 9; i++) EXPECT_EQ(layout[i], want[i]) << i;
    frame(S);
    v = view();
    EXPECT_EQ(v.box, 2);
    EXPECT_EQ(v.title, nullptr);
    ASSERT_EQ(v.options, 3);
    EXPECT_STREQ(v.labels[0], "PLAY GAME");
    EXPECT_STREQ(v.labels[1], "DELETE GAME");
    EXPECT_STREQ(v.labels[2], "GO BACK");
    for (u16 pad : {u16(0), D, u16(0), S}) frame(pad);
    v = view();
    EXPECT_STREQ(v.title, "DELETE GAME?");
    EXPECT_EQ(v.options, 2);
    EXPECT_STREQ(v.labels[1], "NO");
    // The third label was GO BACK in the slot box; the question has two rows, so the view must not
    // carry the old text over.
    EXPECT_EQ(v.labels[2], nullptr);

    // Rows -1, 0, count - 1 and count; x from the scroll (0 with the first cards).
    save_card_view c;
    std::memset(&c, 0x5A, sizeof c);
    EXPECT_EQ(save_menu_card(-1, &c), 0);
    const save_card_view zero{};
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
    EXPECT_EQ(save_menu_card(0, &c), 1);
    EXPECT_EQ(c.kind, 0);
    // A card's x is 140 * n - scroll + 8. With card 1 selected the scroll is 140 - 85 = 55, so
    // card 0 stands at -47 and card 2 at 233.
    EXPECT_EQ(c.x, 8 - 55);
    EXPECT_EQ(c.width, 134);
    EXPECT_EQ(c.lives, 0);
    EXPECT_EQ(save_menu_card(2, &c), 1);
    EXPECT_EQ(c.kind, 2);
    EXPECT_EQ(c.x, 280 - 55 + 8);
    std::memset(&c, 0x5A, sizeof c);
    EXPECT_EQ(save_menu_card(3, &c), 0);
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
}

// The scroll: 140 n - 85 capped at the row's end and at 0, eased by a third.
TEST_F(SavePage, ScrollEasesTowardTheSelectedCard) {
    for (int n = 0; n < 6; n++) write_slot(n, saved_at(n == 0 ? 9 : 1));
    ASSERT_EQ(save_menu_open(), 1);
    frame(0);
    // After a single frame the scroll is already at its target: opening sets it directly, and
    // easing applies to later moves.
    EXPECT_EQ(card(0).x, 8 - 55); // card 1: 140 - 85
    // Six separate presses go from card 1 to card 7, the last of eight. Uncapped the target would
    // be 140 * 7 - 85 = 895, so this also tests the cap of 810.
    for (u16 pad : {R, u16(0), R, u16(0), R, u16(0), R, u16(0), R, u16(0), R}) frame(pad);
    ASSERT_EQ(view().selected, 7);
    // Target 140 * 8 - 310 = 810; the steps are a third of the way, then 1 at a time.
    std::vector<s32> xs;
    for (int f = 0; f < 40; f++) {
        frame(0);
        xs.push_back(card(0).x);
    }
    EXPECT_EQ(xs.back(), 8 - 810);
    // The presses have already moved the row part of the way, so the expected path starts from the
    // first position recorded.
    s32 scroll = 8 - xs[0];
    for (size_t i = 1; i < xs.size(); i++) {
        // Integer division gives 0 once fewer than 3 pixels remain: at 808 the step is 2 / 3 = 0.
        // The step of 1 is what lets the scroll arrive at 810.
        s32 d = (810 - scroll) / 3;
        if (d == 0 && scroll != 810) d = 1;
        scroll += d;
        EXPECT_EQ(8 - xs[i], scroll) << i;
    }
}

// --- Drawing ----------------------------------------------------------------------------------

struct cmd {
    u16 ctrl, mode, colour;
    s32 xa, ya, xc, yc;
    u16 mark;
};
// Reads the 32-byte commands of the last frame. Coordinates pass through s16 because cards left of
// the screen have negative ones: -47 is stored as 0xFFD1.
std::vector<cmd> commands(void) {
    std::vector<cmd> out;
    for (u32 i = 2; i < gv_rd(GV_spe_cmd_count); i++) {
        const u32 c = GT_spe_cmd_list.addr + 32 * i;
        out.push_back({mem_r16(c + SPE_OFF_CTRL), mem_r16(c + SPE_OFF_PMOD),
                       mem_r16(c + SPE_OFF_COLR), static_cast<s16>(mem_r16(c + SPE_OFF_XA)),
                       static_cast<s16>(mem_r16(c + SPE_OFF_YA)),
                       static_cast<s16>(mem_r16(c + SPE_OFF_XC)),
                       static_cast<s16>(mem_r16(c + SPE_OFF_YC)), mem_r16(c + 28)});
    }
    return out;
}

TEST_F(SavePage, FlatLookClipsAndDrawsOnlyTheCardsInSight) {
    for (int n = 0; n < 8; n++) write_slot(n, saved_at(n == 4 ? 9 : 1));
    // Opens the page twice with no board art in place. The first and last match of the message
    // being at the same position shows it is printed once, not per opening.
    const std::string err = test_stderr_of([&] {
        ASSERT_EQ(save_menu_open(), 1);
        ASSERT_EQ(save_menu_open(), 1);
    });
    EXPECT_EQ(err.find("save slots: the sound test's board is not where it was expected"),
              err.rfind("save slots: the sound test's board is not where it was expected"));
    // Needed beside the check above, which would also pass with no message at all, as both
    // searches would return npos.
    EXPECT_NE(err.find("board is not where"), std::string::npos);
    ASSERT_EQ(view().selected, 5);
    frame(0);
    const std::vector<cmd> cs = commands();
    ASSERT_FALSE(cs.empty());
    // The page clip first, unclipped itself; everything after it inside the user clip.
    EXPECT_EQ(cs[0].ctrl, 0x0008);
    EXPECT_EQ(cs[0].mode, 0);
    EXPECT_EQ(cs[0].xa, 0);
    EXPECT_EQ(cs[0].ya, 0);
    EXPECT_EQ(cs[0].xc, 319);
    EXPECT_EQ(cs[0].yc, 223);
    EXPECT_EQ(cs[0].mark, SAVE_CLIP_WIDE_MARK);
    for (size_t i = 1; i < cs.size(); i++) EXPECT_EQ(cs[i].mode & 0x0400, 0x0400) << i;
    // The page must leave the clip state as it was for whatever is drawn next.
    EXPECT_EQ(save_clip_get(), 0);
    // Card backgrounds: flat half-transparent quads; scroll 140 * 5 - 85 = 615.
    std::vector<s32> quads;
    for (const cmd &c : cs)
        if (c.ctrl == 0x0C04 && (c.mode & ~0x0400) == 0x08C3) quads.push_back(c.xa);
    // These are -47, 93 and 233. Card 3 would stand at -187 and end at -53, and card 7 would start
    // at 373, past the right edge at 319, so neither is drawn.
    const std::vector<s32> want = {140 * 4 - 615 + 8, 140 * 5 - 615 + 8, 140 * 6 - 615 + 8};
    EXPECT_EQ(quads, want);
    // The selected card lit and outlined, the others dark.
    int lit = 0, outlines = 0;
    for (const cmd &c : cs) {
        if (c.ctrl == 0x0C04 && c.colour == (0x71CA | 0x8000)) lit++;
        if (c.ctrl == 0x0C05) outlines++;
    }
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(outlines, 1);
    // The slot box over the flat look: the box, its outline, the cursor's row lit.
    frame(S);
    const std::vector<cmd> box = commands();
    int box_quads = 0, rows_lit = 0, rows_dark = 0;
    for (const cmd &c : box) {
        if (c.ctrl != 0x0C04) continue;
        if (c.xa == 93 && c.ya == Y + 55 && c.colour == (0x1841 | 0x8000) &&
            (c.mode & 0xFF) == 0xC0)
            box_quads++;
        // The cursor opens on PLAY GAME, the first row, 7 lines below the box's top; DELETE GAME
        // and GO BACK are the two dark rows.
        if (c.xa == 103 && c.colour == (0x71CA | 0x8000)) {
            rows_lit++;
            EXPECT_EQ(c.ya, Y + 55 + 7);
        }
        if (c.xa == 103 && c.colour == (0x0C00 | 0x8000)) rows_dark++;
    }
    EXPECT_EQ(box_quads, 1);
    EXPECT_EQ(rows_lit, 1);
    EXPECT_EQ(rows_dark, 2);
}

TEST_F(SavePage, MarginsWidenTheClipAndTheCardsDrawn) {
    reset_scene(1);
    render_title_view(1);
    // The extra width on each side comes from the renderer, so the test needs no fixed number,
    // just one above 0.
    const s32 m = render_title_extra();
    ASSERT_GT(m, 0);
    for (int n = 0; n < 8; n++) write_slot(n, saved_at(n == 4 ? 9 : 1));
    ASSERT_EQ(save_menu_open(), 1);
    frame(0);
    const std::vector<cmd> cs = commands();
    ASSERT_FALSE(cs.empty());
    EXPECT_EQ(cs[0].xa, -m);
    EXPECT_EQ(cs[0].xc, 319 + m);
    std::set<s32> xs;
    for (const cmd &c : cs)
        if (c.ctrl == 0x0C04 && (c.mode & ~0x0400) == 0x08C3) xs.insert(c.xa);
    for (s32 card = 0; card < 9; card++) {
        const s32 x = 140 * card - 615 + 8;
        // A card 134 wide is expected exactly when some part of it touches the range from -m to
        // 319 + m.
        EXPECT_EQ(xs.count(x), x <= 319 + m && x + 134 >= -m ? 1u : 0u) << card;
    }
}

// The texts of the frame, row by row (y - Y): the glyph commands' codes in x order, spaces
// not drawn.
std::map<s32, std::string> texts(void) {
    std::map<s32, std::vector<std::pair<s32, char>>> rows;
    for (u32 i = 2; i < gv_rd(GV_spe_cmd_count); i++) {
        const u32 c = GT_spe_cmd_list.addr + 32 * i;
        // Keeps the glyph sprites and ignores the clip bit 0x0400, which depends on the clip in
        // force and not on the kind of command.
        if (mem_r16(c + SPE_OFF_CTRL) != 0x0C00 || (mem_r16(c + SPE_OFF_PMOD) & ~0x0400) != 0x08A0)
            continue;
        const u16 tex = mem_r16(c + SPE_OFF_SRCA);
        // A command holds no character, so the code is found by comparing texture addresses. Cards
        // side by side share a row, and their texts join from left to right into one string.
        for (int code = 33; code <= 90; code++)
            if (save_glyph_texture(code) == tex)
                rows[static_cast<s16>(mem_r16(c + SPE_OFF_YA)) - Y].push_back(
                    {static_cast<s16>(mem_r16(c + SPE_OFF_XA)), static_cast<char>(code)});
    }
    std::map<s32, std::string> out;
    for (auto &[y, glyphs] : rows) {
        // Sorts by x, so the result does not depend on the order in which the cards or letters
        // were drawn.
        std::sort(glyphs.begin(), glyphs.end());
        for (const auto &g : glyphs) out[y] += g.second;
    }
    return out;
}

// Without the icons' art every line is text: the zone's name, the act, the date in local time
// (none when the time cannot be converted) and the play time, with the percentage in the
// extended edition.
TEST_F(SavePage, CardTextsWithoutTheIcons) {
    icon_art::files().clear();
    const char *tz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    const std::string old_tz = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    slot_bytes a = saved_at(1700000000, 8); // 14 Nov 2023 22:13:20 UTC; zone 3, act 2
    // The clock runs at 59.94 ticks a second: 3725 * 59.94 is about 223277, shown as 1H02M with
    // the 5 seconds dropped.
    a.ticks = 223277;                       // 3725 s
    write_slot(0, a);
    slot_bytes b = RP_SLOT;
    // A time that cannot be converted, yet also the latest, so this slot is preselected as card 2.
    b.saved = std::numeric_limits<s64>::max();
    b.frontier = 19;         // act 20: zone 7, act 2
    b.ticks = 59940ull * 36; // 36000 s
    write_slot(1, b);
    slot_bytes c = saved_at(1, 22); // the final stage with all gems
    c.emeralds = 7;
    write_slot(2, c);
    ASSERT_EQ(save_menu_open(), 1);
    // Moves to card 1, which puts the cards of slots 0 and 1 in sight; the frames after it let the
    // scroll settle so that the rows hold exactly those cards.
    frame(L); // the first saved card in the middle
    frame(0);
    for (int i = 0; i < 30; i++) frame(0);
    std::map<s32, std::string> t = texts();
    rp_state run = save_slot_at(1)->run;
    const std::string pct = std::to_string(rp_percent(&run, run.best)) + "%";
    // One title only, as the extended card's title is drawn as a sprite and not with glyphs.
    EXPECT_EQ(t[8], "ORIGINALGAME");
    EXPECT_EQ(t[37], "BUMPERDOMECLOCKYARD");
    EXPECT_EQ(t[63], "ACT2ACT2");
    // A single date stands here, from slot 0; slot 1's card has none.
    EXPECT_EQ(t[164], "11/14/2322:13");
    EXPECT_EQ(t[180], "1H02M10H00M" + pct);
    EXPECT_EQ(t[204], "DATASELECT");
    // With card 2 in the middle the cards of slots 0, 1 and 2 are all in sight, hence three zone
    // names in row 37 but two acts in row 63.
    frame(R);
    frame(0);
    for (int i = 0; i < 30; i++) frame(0);
    t = texts();
    EXPECT_EQ(t[37], "BUMPERDOMECLOCKYARDTHELASTBOUT");
    EXPECT_EQ(t[63], "ACT2ACT2"); // none for the final stage
    if (tz)
        setenv("TZ", old_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Picture hashes of a session over the board: the same on every run, at 4:3 and 16:9; the list
// never reaches the limit with the row full.
class SavePagePictures : public SavePage {
  protected:
    // Plays one fixed session and folds its picture hashes, in order, into one value; the longest
    // command list seen is kept in most. The slots vary in progress, emeralds, lives and edition,
    // so the cards differ from each other.
    u64 run(int aspect, int *most) {
        reset_scene(aspect);
        scene_bge(1, 7);
        render_title_view(1);
        put_board_art();
        for (int n = 0; n < 8; n++) {
            slot_bytes b = saved_at(1000 + n, static_cast<u8>(1 + 3 * n));
            b.emeralds = static_cast<u8>(n);
            b.lives = static_cast<u8>(n + 1);
            if (n % 2) b.flags = 0x02, b.frontier = static_cast<u8>(2 * n);
            b.ticks = 100000ull * static_cast<u64>(n);
            write_slot(n, b);
        }
        EXPECT_EQ(save_menu_open(), 1);
        EXPECT_EQ(save_board_grown(), 1);
        u64 folded = TU_FNV64_BASIS;
        std::set<u64> distinct;
        // Each entry lasts 4 frames, too short for the repeat. From card 8, three presses of left
        // reach card 5, then slot 4 is deleted through the two boxes; the 56 released frames that
        // follow show the craft at work.
        const u16 script[] = {0, L, 0, L, 0, L, 0, S, 0, D, 0, S, 0, U, 0, S};
        for (u32 f = 0; f < 120; f++) {
            const u16 pad = f < 64 ? script[f / 4] : u16(0);
            gv_wr(GV_pad_buttons, pad);
            // The list is begun anew here instead of through frame(), which would set the count to
            // 2 by hand.
            page_list_begin();
            save_menu_page(Y, 0);
            *most = std::max(*most, static_cast<int>(gv_rd(GV_spe_cmd_count)));
            // Pictures are taken on every 8th frame, 15 in all, while the list's length is watched
            // on all 120.
            if (f % 8) continue;
            const u64 h = page_picture();
            distinct.insert(h);
            folded = tu_fnv_unit(folded, h);
        }
        // Without this a blank or frozen page would also give the same hash on every run and pass.
        EXPECT_GT(distinct.size(), 5u);
        render_title_view(0);
        return folded;
    }
};

TEST_F(SavePagePictures, TheSamePicturesOnEveryRun) {
    for (int aspect : {0, 1}) {
        SCOPED_TRACE(aspect);
        int most = 0;
        const u64 a = run(aspect, &most);
        EXPECT_EQ(run(aspect, &most), a);
        EXPECT_LT(most, static_cast<int>(SAVE_CMD_MAX));
        // Shows that the session really filled the list, so staying under the limit means
        // something.
        EXPECT_GT(most, 40);
    }
}

// The board: written once grown as direct colours of its bank; the box drawn from it.
TEST_F(SavePage, BoardAndLabelGoToVram) {
    put_board_art();
    write_slot(0, RP_SLOT);
    ASSERT_EQ(save_menu_open(), 1);
    ASSERT_EQ(save_board_grown(), 1);
    u8 board[134 * 201];
    u16 colour = 0;
    // Grows the board a second time into a local buffer of the card's size, 134 by 201, as the
    // reference for what is in VRAM.
    ASSERT_EQ(save_board_grow(board, 134, 201, &colour), 1);
    for (s32 y = 0; y < 201; y += 20)
        for (s32 x = 0; x < 136; x++) {
            const u8 i = x < 134 ? board[y * 134 + x] : 0;
            // An index becomes the colour-RAM entry of the board's bank with the top bit set,
            // while index 0 stays 0 so that it remains transparent.
            const u16 want =
                i ? static_cast<u16>(mem_r16(MEM_CRAM + 2u * ((colour & 0x700u) | i)) | 0x8000u)
                  : 0;
            ASSERT_EQ(mem_r16(PAGE_ART_VRAM + 2u * static_cast<u32>(136 * y + x)), want)
                << x << "," << y;
        }
    // The label: "REPRISE" from the font with the warm tint of colour-RAM entry 256 + p.
    int left = 0, width = 0;
    save_glyph_ink('R', &left, &width);
    ASSERT_GT(width, 0);
    // Takes the first inked pixel of 'R' in row 5; put_font gives it 0x70 + (82 + 5) % 8 = 0x77.
    const u8 p = mem_r8(SAVE_FONT_BASE + 128 * 'R' + 8 * 5 + static_cast<u32>(left));
    ASSERT_NE(p, 0);
    const u16 c = mem_r16(MEM_CRAM + 2u * (256u + p));
    // Adds the three 5-bit channels, so the tint depends on brightness alone. White gives 93: red
    // 31 + 3 held at 31, green 31 * 13 / 16 = 25, blue 93 / 12 = 7.
    const u32 s = (c & 31u) + (c >> 5 & 31u) + (c >> 10 & 31u);
    const u32 r = std::min(s / 3 + s / 24, 31u), g = (s / 3) * 13 / 16, b = s / 12;
    // The label's rows are 128 pixels apart and its first letter starts at column 0, so this is
    // the pixel read above, in row 5.
    EXPECT_EQ(mem_r16(0x05C5CB00u + 2 * (128 * 5)),
              static_cast<u16>(0x8000u | b << 10 | g << 5 | r));
    EXPECT_EQ(mem_r16(0x05C5CB00u + 2 * (128 * 0)), 0); // row 0 has no ink
    // The extended card's title is the label sprite; the slot box is cut from the board.
    frame(0);
    frame(S);
    int label = 0, box_clips = 0;
    for (const cmd &k : commands()) {
        if (k.ctrl == 0x0C00 && (k.mode & ~0x0400) == 0x08A8 && k.ya == Y + 8) label++;
        if (k.ctrl == 0x0008 && k.xa == 93) box_clips++;
    }
    EXPECT_EQ(label, 1);
    EXPECT_EQ(box_clips, 2); // the top part and the bottom part
}

} // namespace
