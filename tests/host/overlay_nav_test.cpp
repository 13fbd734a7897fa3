// The SETTINGS overlay's pages and actions: visible rows with and without the cartridge image,
// moving and scrolling, stepping values (saved to the settings file at once), greyed rows and
// their hints, the confirmation pages, the INPUT page's columns, clear and reset, and notes.
#include "host/overlay.h"

#include "host/controls.h"
#include "host/file.h"
#include "host/frame.h"
#include "host/input.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"

#include "tests/support/input_rig.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// Tests compare the whole of settings.cfg with this text plus the expected entries, so a change to
// the first line the game writes fails each of them. It ends in a newline, so that entries can be
// appended directly.
const std::string HEADER =
    "# Brisvane: what the SETTINGS overlay (F1 / Select) sets, written by the game\n";

// Every test starts with its own save directory, a clock it moves by hand and freshly loaded
// settings. The overlay's page and row live outside the fixture and are read through
// overlay_page() and overlay_sel(), while m is only a snapshot that goes stale after each change
// until model() fills it again.
class Overlay : public ::testing::Test {
  protected:
    scratch_dir dir{"overlay"};
    test_args cmdline;
    overlay_model m;

    static void SetUpTestSuite() { input_rig_sdl(); }
    // The order matters: the rig is reset before the clock is set, and the save directory is on
    // the command line before settings_startup() looks for a file, so that no test reads or writes
    // a real settings file. Start-up messages are captured and dropped to keep them out of the
    // test output.
    void SetUp() override {
        input_rig_reset();
        // The clock counts nanoseconds, so this is 5 s. Time stands still unless a test adds to
        // it, which makes the expiry of notes exact.
        g_rig_clock = 5000000000ull;
        input_set_clock_for_test(rig_now);
        cmdline.set({"--savedir=" + dir.path});
        testing::internal::CaptureStderr();
        settings_startup();
        controls_startup();
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override { input_rig_reset(); }
    // Filling is not just a read: it also leaves a page that is no longer allowed. A test that
    // wants the page as it was before that has to ask for it before calling this.
    void model() { overlay_fill_model(&m, 312); }
    std::vector<std::string> labels() {
        model();
        std::vector<std::string> out;
        for (int r = 0; r < m.rows; r++) out.push_back(m.label[r]);
        return out;
    }
    // A row without a value has a null pointer, which a std::string can't be built from, so it is
    // turned into a word that a failed comparison can print.
    std::string value_at(int row) {
        model();
        return m.value[row] ? m.value[row] : "(none)";
    }
    std::string file() { return read_text_file(dir / "settings.cfg"); }
    // Opens the overlay on the page and row of a setting item.
    void at(u32 item) { platform_overlay_set(1, item); }
};

// The page is rebuilt from the current state on each fill. Without the cartridge image the top
// page has 7 rows and AUDIO has 3; with it they have 8 and 4, and the extra top row goes in at
// index 5, ahead of the two exit rows.
TEST_F(Overlay, VisibleRowsFollowTheCartridgeImage) {
    // ~0u names no setting item, so the overlay opens on the top page and not on the page of an
    // item.
    platform_overlay_set(1, ~0u);
    EXPECT_EQ(labels(), (std::vector<std::string>{"DISPLAY", "GRAPHICS", "AUDIO", "INPUT",
                                                  "GAMEPLAY", "EXIT TO TITLE", "QUIT GAME"}));
    EXPECT_STREQ(m.title, "SETTINGS");
    overlay_nav(0);
    EXPECT_EQ(overlay_sel(), 6) << "up from the first row wraps within seven rows";
    overlay_nav(1);
    EXPECT_EQ(overlay_sel(), 0);
    overlay_nav(1);
    overlay_nav(1);
    overlay_select();
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"MUSIC VOLUME", "SOUND EFFECTS VOLUME", "AUDIO CHANNELS"}));
    platform_set_pelmora(1);
    EXPECT_EQ(labels().size(), 4u) << "PELMORA AUDIO FILTER appears at once";
    overlay_back();
    // Two steps down from row 0 had opened AUDIO at row 2, and going back has to land on that same
    // row.
    EXPECT_EQ(overlay_sel(), 2);
    EXPECT_EQ(labels().size(), 8u);
    EXPECT_EQ(labels()[5], "PELMORA & KORVIX");
}

// Opening on an item sets the page without checking that it may be shown; the check comes with the
// next fill. Page 6 must therefore be read before model(), which changes it to 0.
TEST_F(Overlay, OptionItemFindsItsPageAndAForbiddenPageIsLeft) {
    at(13);
    EXPECT_EQ(platform_overlay_is_open(), 1);
    EXPECT_EQ(overlay_page(), 6);
    EXPECT_EQ(overlay_sel(), 0);
    model();
    EXPECT_EQ(overlay_page(), 0) << "without the cartridge image page 6 is left";
    EXPECT_EQ(overlay_sel(), 0);
    EXPECT_STREQ(m.title, "SETTINGS");
}

TEST_F(Overlay, ReopeningClimbsToTheTopPage) {
    platform_set_pelmora(1);
    // Items follow one another down the page: 18 is row 0 of page 7, so 20 is row 2.
    at(20);
    EXPECT_EQ(overlay_page(), 7);
    EXPECT_EQ(overlay_sel(), 2);
    platform_overlay_set(0, ~0u);
    EXPECT_EQ(platform_overlay_is_open(), 0);
    EXPECT_EQ(overlay_page(), 7) << "the page survives closing";
    platform_overlay_set(1, ~0u);
    EXPECT_EQ(overlay_page(), 0);
    // Page 7 hangs below page 6, and page 6 below row 5 of the top page, so reopening climbs two
    // levels and selects the row that leads there.
    EXPECT_EQ(overlay_sel(), 5) << "the PELMORA & KORVIX row";
}

TEST_F(Overlay, MusicOverridesScroll) {
    platform_set_pelmora(1);
    at(18);
    ASSERT_EQ(overlay_page(), 7);
    EXPECT_EQ(overlay_top(), 0);
    overlay_nav(0);
    EXPECT_EQ(overlay_sel(), 24);
    // Seven of the 25 rows show at a time, so with the last row, 24, at the bottom the first one
    // shown is 25 - 7 = 18.
    EXPECT_EQ(overlay_top(), 18);
    model();
    EXPECT_EQ(m.rows, 25);
    EXPECT_STREQ(m.label[24], "CREDITS");
    EXPECT_STREQ(m.value[24], "UNSET");
    overlay_nav(1);
    EXPECT_EQ(overlay_top(), 0);
    overlay_nav(3);
    overlay_nav(3);
    EXPECT_EQ(value_at(0), "KORVIX");
    EXPECT_EQ(platform_settings()->music[0], 2);
    // Only the entry that was changed is in the file, written under its name and not as the number
    // 2 that the live record holds.
    EXPECT_EQ(file(), HEADER + "music_title = korvix\n");
    overlay_back();
    EXPECT_EQ(overlay_page(), 6);
    EXPECT_EQ(overlay_sel(), 3) << "back selects the row of the page left";

    // A list of up to 8 rows fits whole and stays at 0; a longer one shows 7. With 9 rows and row
    // 7 selected, the top moves to 7 - 6 = 1. A selection above the top pulls the top up to it, as
    // 5 becomes 2, and a top past the end comes back to 25 - 7 = 18.
    const int scroll[][4] = {// top, sel, n, result
                             {0, 7, 8, 0},    {0, 7, 9, 1},   {5, 2, 25, 2},
                             {0, 24, 25, 18}, {20, 3, 25, 3}, {19, 24, 25, 18}};
    for (const auto &c : scroll) EXPECT_EQ(overlay_scroll(c[0], c[1], c[2]), c[3]);
    // A page with column heads has room for 7 rows and no eighth, so 8 rows already scroll. Page 4
    // has 16 rows, and its last one gives 15 - 6 = 9 through page_scroll() too.
    EXPECT_EQ(overlay_scroll_table(0, 6, 7), 0);
    EXPECT_EQ(overlay_scroll_table(0, 7, 8), 1);
    EXPECT_EQ(overlay_scroll_table(0, 15, 16), 9);
    EXPECT_EQ(page_scroll(4, 0, 15), 9);
}

// Volumes stop at 0 and 10, while lists of choices such as the filter go round from the first to
// the last. Each accepted step writes the file.
TEST_F(Overlay, ValuesStepWrapAndAreSavedAtOnce) {
    at(SKEY_MUSIC_VOLUME);
    overlay_nav(3);
    EXPECT_EQ(platform_settings()->music_volume, 10) << "no wrap past 10";
    // A step refused at the limit changes nothing, so no file is made for it.
    EXPECT_FALSE(file_exists((dir / "settings.cfg").c_str()));
    for (int i = 0; i < 10; i++) overlay_nav(2);
    EXPECT_EQ(platform_settings()->music_volume, 0);
    overlay_nav(2);
    EXPECT_EQ(platform_settings()->music_volume, 0) << "no wrap below 0";
    EXPECT_EQ(file(), HEADER + "music_volume = 0\n");

    at(SKEY_FPS);
    EXPECT_EQ(value_at(overlay_sel()), "UNLIMITED");
    overlay_nav(3);
    EXPECT_EQ(value_at(overlay_sel()), "60 FPS");
    at(SKEY_VSYNC);
    EXPECT_EQ(value_at(overlay_sel()), "ON");
    overlay_select();
    EXPECT_EQ(value_at(overlay_sel()), "OFF") << "accept steps right";
    EXPECT_EQ(platform_settings()->vsync, 0);
    // The entries stand in a fixed order and not in the order of the changes, which were volume,
    // then frame rate, then vsync.
    EXPECT_EQ(file(), HEADER + "vsync = 0\nfps = 60\nmusic_volume = 0\n");
    at(SKEY_FILTER);
    overlay_nav(2);
    EXPECT_EQ(value_at(overlay_sel()), "NONE");
    overlay_nav(2);
    EXPECT_EQ(value_at(overlay_sel()), "CRT TV (FLAT)");

    // A stored value not among the choices shows the first label and steps from there.
    settings_rec rec = *platform_settings();
    // Stepping could not reach 40, so the record is put in place directly, as an edited file might
    // do.
    rec.scale = 40;
    settings_set_live_for_test(&rec);
    at(SKEY_SCALE);
    EXPECT_EQ(value_at(overlay_sel()), "1X");
    overlay_nav(3);
    EXPECT_EQ(platform_settings()->scale, 2);
}

// A greyed row ignores steps, and its hint gives the reason in place of the keys that would change
// it. The device number only picks the words: 0 gives ESC and TAB, 1 gives B and LT+RT, 2 gives B
// and L+R.
TEST_F(Overlay, GreyedRowsAndTheirHints) {
    platform_set_pelmora(1);
    platform_set_pelmora_locked(1);
    at(SKEY_PELMORA_MUSIC);
    model();
    EXPECT_EQ(m.grey[0], 1);
    EXPECT_EQ(m.grey[1], 1);
    EXPECT_STREQ(m.hint, "NOT DURING A SPECIAL STAGE   ESC BACK");
    overlay_nav(3);
    EXPECT_EQ(platform_settings()->pelmora_music, 0);
    overlay_set_device(1);
    model();
    EXPECT_STREQ(m.hint, "NOT DURING A SPECIAL STAGE   B BACK");
    platform_set_pelmora_locked(0);
    overlay_set_device(0);
    model();
    EXPECT_EQ(m.grey[1], 0);
    EXPECT_STREQ(m.hint, "\x03\x04 CHANGE   TAB SWAP ALL IN PLAY   ESC BACK");
    overlay_set_device(1);
    model();
    EXPECT_STREQ(m.hint, "\x03\x04 CHANGE   LT+RT SWAP ALL IN PLAY   B BACK");
    overlay_set_device(2);
    model();
    EXPECT_STREQ(m.hint, "\x03\x04 CHANGE   L+R SWAP ALL IN PLAY   B BACK");

    settings_set(SKEY_FULLSCREEN, 1);
    at(SKEY_SCALE);
    overlay_set_device(0);
    model();
    EXPECT_EQ(m.grey[3], 1);
    EXPECT_STREQ(m.hint, "NOT IN FULL SCREEN   ESC BACK");
    overlay_nav(3);
    // The scale is still 3 after the step, because full screen greys its row. The next row down
    // shows the usual hint, so greying belongs to the row and not to the page.
    EXPECT_EQ(platform_settings()->scale, 3);
    overlay_nav(1);
    model();
    EXPECT_STREQ(m.hint, "\x01\x02 SELECT   \x03\x04 CHANGE   ESC BACK");
}

TEST_F(Overlay, TopPageHints) {
    platform_overlay_set(1, ~0u);
    model();
    EXPECT_STREQ(m.hint, "\x01\x02 SELECT   ENTER OPEN   F1 CLOSE");
    overlay_set_device(1);
    model();
    EXPECT_STREQ(m.hint, "\x01\x02 SELECT   A OPEN   B CLOSE");
    // Going up twice from row 0 wraps to row 6 and then reaches row 5, EXIT TO TITLE.
    overlay_nav(0);
    overlay_nav(0);
    overlay_set_device(0);
    model();
    EXPECT_EQ(m.grey[5], 1) << "EXIT TO TITLE outside a game";
    EXPECT_STREQ(m.hint, "IN A GAME ONLY   F1 CLOSE");
    platform_set_in_game(1);
    model();
    EXPECT_EQ(m.grey[5], 0);
    EXPECT_STREQ(m.hint, "\x01\x02 SELECT   ENTER OPEN   F1 CLOSE");
}

// Both confirmation pages open with NO selected, so accepting twice in a row does no harm; the
// action needs one step down first.
TEST_F(Overlay, ConfirmationPages) {
    platform_overlay_set(1, ~0u);
    overlay_nav(0);
    overlay_nav(0);
    overlay_select();
    EXPECT_EQ(overlay_page(), 0) << "EXIT TO TITLE does nothing outside a game";

    platform_set_in_game(1);
    overlay_select();
    ASSERT_EQ(overlay_page(), 8);
    model();
    EXPECT_STREQ(m.title, "EXIT TO TITLE?");
    EXPECT_STREQ(m.hint, "UNSAVED PROGRESS IS LOST   ENTER CHOOSE   ESC BACK");
    EXPECT_EQ(m.no_value[0], 1);
    // The game ends while the page is shown: the next picture is of the top page.
    platform_set_in_game(0);
    model();
    EXPECT_EQ(overlay_page(), 0);
    EXPECT_EQ(overlay_sel(), 5);

    platform_set_in_game(1);
    // The first accept opens the page and the second one takes NO.
    overlay_select();
    overlay_select();
    EXPECT_EQ(overlay_page(), 0) << "NO goes back";
    overlay_select();
    overlay_nav(1);
    testing::internal::CaptureStderr();
    overlay_select();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "overlay: exit to the title")) << log;
    EXPECT_EQ(platform_exit_to_title_pending(), 1);
    EXPECT_EQ(platform_overlay_is_open(), 0);
    platform_overlay_set(1, ~0u);
    EXPECT_EQ(overlay_page(), 0);
    EXPECT_EQ(overlay_sel(), 5) << "the EXIT TO TITLE row stays selected";

    // Down from row 5 is QUIT GAME, which opens page 9. Moving to its second row must not quit
    // yet; only accepting it does.
    overlay_nav(1);
    overlay_select();
    ASSERT_EQ(overlay_page(), 9);
    overlay_nav(1);
    EXPECT_EQ(platform_should_quit(), 0);
    overlay_select();
    EXPECT_EQ(platform_should_quit(), 1);
}

// The page has 16 rows: bindings in rows 0 to 13 with a keyboard and a controller column, then
// TOUCH CONTROLS, whose one value spans both, and then the reset row. Left and right change the
// column on a binding row and the value on the spanning row.
TEST_F(Overlay, InputPageColumnsClearAndReset) {
    platform_overlay_set(1, ~0u);
    for (int i = 0; i < 3; i++) overlay_nav(1);
    overlay_select();
    ASSERT_EQ(overlay_page(), 4);
    model();
    EXPECT_EQ(m.table, 1);
    EXPECT_EQ(m.rows, 16);
    EXPECT_STREQ(m.label[15], "RESET TO DEFAULT");
    EXPECT_STREQ(m.label[14], "TOUCH CONTROLS");
    EXPECT_EQ(m.span[14], 1);
    EXPECT_STREQ(m.value[14], "OFF");
    EXPECT_STREQ(m.value[8], "Z");
    EXPECT_STREQ(m.value2[8], "A");
    EXPECT_STREQ(m.value[0], "\x01");
    EXPECT_STREQ(m.value2[13], "LT+RT");
    EXPECT_STREQ(m.head[0], "KEYBOARD");
    EXPECT_STREQ(m.hint, "ENTER CHANGE   DEL CLEAR   ESC BACK");

    overlay_nav(3);
    EXPECT_EQ(overlay_col(), 1);
    overlay_nav(2);
    EXPECT_EQ(overlay_col(), 0);
    overlay_nav(0);
    overlay_nav(0);
    ASSERT_EQ(overlay_sel(), 14);
    overlay_nav(3);
    EXPECT_EQ(overlay_col(), 0) << "TOUCH CONTROLS steps its value";
    EXPECT_EQ(platform_settings()->touch_controls, 1);
    model();
    EXPECT_STREQ(m.hint, "\x03\x04 CHANGE   ESC BACK");
    overlay_nav(2);
    EXPECT_EQ(platform_settings()->touch_controls, 0);

    // The controller column without a controller.
    overlay_nav(0);
    overlay_nav(0);
    ASSERT_EQ(overlay_sel(), CTL_SETTINGS);
    overlay_nav(3);
    overlay_select();
    // With no controller there is nothing to wait for, so accepting starts no capture and shows a
    // note instead.
    EXPECT_EQ(capture_kind(), 0);
    model();
    EXPECT_STREQ(m.hint, "NO GAMEPAD CONNECTED");
    overlay_clear();
    model();
    EXPECT_STREQ(m.hint, "SETTINGS CAN'T BE CLEARED");
    EXPECT_EQ(ctl_binding_of(CTL_SETTINGS)->in1, PIN_BACK);
    // The note lasts 2.5 s, and a second note restarts the time.
    g_rig_clock += 2000000000ull;
    // With the first note at 0 s, this one comes at 2 s. At 4 s it is 2 s old and stays, though
    // the first would be gone; at 4.5 s it reaches 2.5 s and expires.
    overlay_clear();
    g_rig_clock += 2000000000ull;
    overlay_note_expire(g_rig_clock);
    model();
    EXPECT_STREQ(m.hint, "SETTINGS CAN'T BE CLEARED");
    g_rig_clock += 500000000ull;
    overlay_note_expire(g_rig_clock);
    model();
    EXPECT_STREQ(m.hint, "ENTER CHANGE   ESC BACK") << "the SETTINGS row cannot be cleared";

    std::string before = file();
    overlay_nav(0);
    // This is the START row with the controller column still selected, so only the controller half
    // is cleared. The key goes later, after the step to the left column.
    overlay_clear();
    EXPECT_EQ(ctl_binding_of(CTL_START)->in1, 0);
    EXPECT_TRUE(contains(file(), "pad_start = none\n")) << file();
    before = file();
    overlay_clear();
    EXPECT_EQ(file(), before) << "an empty binding stays empty and nothing is written";
    overlay_nav(2);
    overlay_clear();
    EXPECT_EQ(ctl_binding_of(CTL_START)->key, 0);
    EXPECT_TRUE(contains(file(), "key_start = none\npad_start = none\n")) << file();

    for (int i = 0; i < 4; i++) overlay_nav(1);
    ASSERT_EQ(overlay_sel(), 15);
    model();
    EXPECT_STREQ(m.hint, "ENTER RESET   ESC BACK");
    overlay_select();
    EXPECT_EQ(ctl_binding_of(CTL_START)->key, SDLK_RETURN);
    EXPECT_EQ(ctl_binding_of(CTL_START)->in1, PIN_A + 6);
    model();
    EXPECT_STREQ(m.hint, "KEYBOARD AND GAMEPAD RESET TO DEFAULT");
    // Reset writes the bindings out even where they were never changed, as for UP, and an action
    // without a default key is written as none.
    std::string f = file();
    EXPECT_TRUE(contains(f, "key_up = Up\npad_up = dpup\n")) << f;
    EXPECT_TRUE(contains(f, "key_analog_up = none\npad_analog_up = lefty-\n")) << f;
    EXPECT_TRUE(contains(f, "key_pelmora_korvix = Tab\npad_pelmora_korvix = "
                            "lefttrigger+righttrigger\n"))
        << f;
}

// A setting is addressed by its distance in ints from aspect. The test works the distances out
// from the record, so they follow when fields move. Index 43 names no setting with choices, and
// even value 0 is refused there.
TEST_F(Overlay, OfferedValues) {
    settings_rec rec = {};
    const int fps = static_cast<int>(&rec.fps - &rec.aspect);
    const int scale = static_cast<int>(&rec.scale - &rec.aspect);
    const int music0 = static_cast<int>(&rec.music[0] - &rec.aspect);
    EXPECT_EQ(overlay_value_offered(fps, 2), 1);
    EXPECT_EQ(overlay_value_offered(fps, 3), 0);
    EXPECT_EQ(overlay_value_offered(scale, 0), 0);
    EXPECT_EQ(overlay_value_offered(scale, 10), 1);
    EXPECT_EQ(overlay_value_offered(music0, 2), 1);
    EXPECT_EQ(overlay_value_offered(music0, 3), 0);
    EXPECT_EQ(overlay_value_offered(43, 0), 0);
}

} // namespace
