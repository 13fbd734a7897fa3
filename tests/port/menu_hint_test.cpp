// The menu hint: the idle wait and the slide with its row per frame, the overlay and other
// modes sliding it away, the short key name for a long one, what the older look reads, and the
// glyph commands of a shown hint in the Korvix look.
#include "port/port.h"
#include "port/save_draw.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "game/runtime/port_calls.h"
#include "pelmora/pel.h"
#include "pelmora/pel_hooks.h"
#include "pelmora/pel_up_calls.h"

#include "tests/support/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds the menu hint one frame at a time and checks the row it reads back, its text and the glyph
// commands it appends. The argument of menu_hint_frame is the menu's operation: 1 is an idle
// frame, 2 and 3 slide the hint away, 0 and 4 take it down at once. Tests run idle frames and
// compare shown_row with row_of, a separate computation of the slide. The fixture resets hint,
// overlay, settings and command count, which outlive a test object. CMD is the byte size of one
// command in the drawn list.
constexpr u32 CMD = 32;

const char *s_long = "ENTER";
const char *s_short = "ENTER";
const char *name_seam(int short_ok) {
    return short_ok ? s_short : s_long;
}
const char *no_name(int) {
    return nullptr;
}

// Cubic ease, rounded to nearest by adding half the divisor: the distance left, cubed, is scaled
// from 8000 to 18 rows. Step 1 gives 19 * 19 * 19 * 18 + 4000 = 127462, over 8000 is 15, so row
// 221. Steps 14 to 20 all round to 206.
int row_of(int p) {
    return ((20 - p) * (20 - p) * (20 - p) * 18 + 4000) / 8000 + 206;
}

class MenuHint : public ::testing::Test {
  protected:
    void SetUp() override {
        scene_reset(0);
        save_draw_reset_for_test();
        settings_reset_for_test();
        s_long = s_short = "ENTER";
        menu_hint_reset_for_test(name_seam);
        // Two commands count as already listed, so the hint's glyphs start at index 2.
        gv_wr(GV_spe_cmd_count, 2);
    }
    void TearDown() override {
        platform_overlay_set(0, 0);
        menu_hint_reset_for_test(nullptr);
        settings_reset_for_test();
    }
    // Folds hidden into -1, a row the slide does not use, so one comparison checks both visibility
    // and place.
    static int shown_row(void) {
        const char *t = nullptr;
        int y = -1;
        return menu_hint_get(&t, &y) ? y : -1;
    }
};

TEST_F(MenuHint, RisesAfter180IdleFramesAnd20MoreOnACubicEase) {
    menu_hint_frame(0);
    for (int f = 1; f <= 180; f++) {
        menu_hint_frame(1);
        ASSERT_EQ(shown_row(), -1) << f;
    }
    for (int p = 1; p <= 20; p++) {
        menu_hint_frame(1);
        ASSERT_EQ(shown_row(), row_of(p)) << p;
    }
    EXPECT_EQ(row_of(20), 206);
    EXPECT_EQ(row_of(0), 224);
    menu_hint_frame(1);
    EXPECT_EQ(shown_row(), 206) << "stays fully up";
    const char *t = nullptr;
    int y = 0;
    ASSERT_EQ(menu_hint_get(&t, &y), 1);
    EXPECT_STREQ(t, "PRESS 'ENTER' FOR MORE OPTIONS");
    // Another mode slides it away two steps a frame; a reset hides it at once.
    menu_hint_frame(2);
    EXPECT_EQ(shown_row(), row_of(18));
    // Step 18 less 9 times 2 is 0, where the hint stops being shown.
    for (int f = 0; f < 9; f++) menu_hint_frame(3);
    EXPECT_EQ(shown_row(), -1);
    for (int f = 0; f < 200; f++) menu_hint_frame(1);
    EXPECT_EQ(shown_row(), 206);
    menu_hint_frame(4);
    EXPECT_EQ(menu_hint_get(&t, &y), 0);
}

TEST_F(MenuHint, TheOverlaySlidesItAwayAndRestartsTheWait) {
    for (int f = 0; f < 200; f++) menu_hint_frame(1);
    ASSERT_EQ(shown_row(), 206);
    platform_overlay_set(1, 0);
    ASSERT_EQ(platform_overlay_is_open(), 1);
    // Ten frames from step 20 down to 0. Idle operations keep coming in, so the open overlay alone
    // turns the slide round.
    for (int p = 18; p >= 0; p -= 2) {
        menu_hint_frame(1);
        ASSERT_EQ(shown_row(), p ? row_of(p) : -1) << p;
    }
    platform_overlay_set(0, 0);
    // Had the old idle count survived, the hint would rise at once; it needs the full 180 frames
    // again.
    for (int f = 0; f < 180; f++) menu_hint_frame(1);
    EXPECT_EQ(shown_row(), -1) << "the idle count started again";
    menu_hint_frame(1);
    EXPECT_EQ(shown_row(), row_of(1));
}

TEST_F(MenuHint, ALongKeyNameGivesWayToItsShortForm) {
    struct row {
        const char *name, *brief, *text;
    };
    const row rows[] = {
        {"F1", "F1", "PRESS 'F1' FOR MORE OPTIONS"},
        // 25 characters besides the name: a name of 13 fits in 38, one of 14 does not.
        {"ABCDEFGHIJKLM", "S", "PRESS 'ABCDEFGHIJKLM' FOR MORE OPTIONS"},
        {"RIGHT SHOULDER", "R1", "PRESS 'R1' FOR MORE OPTIONS"},
    };
    for (const row &r : rows) {
        menu_hint_reset_for_test(name_seam);
        s_long = r.name, s_short = r.brief;
        // Frame 181 is the first with the hint up, enough to read its text.
        for (int f = 0; f < 181; f++) menu_hint_frame(1);
        const char *t = nullptr;
        int y = 0;
        ASSERT_EQ(menu_hint_get(&t, &y), 1) << r.name;
        EXPECT_STREQ(t, r.text);
    }
    // Without a bound key the hint never rises, and a shown one slides away unchanged.
    menu_hint_reset_for_test(no_name);
    for (int f = 0; f < 200; f++) menu_hint_frame(1);
    EXPECT_EQ(shown_row(), -1);
}

// Every glyph the hint uses inked 6 dots wide.
void ink_font(void) {
    // Clearing 256 glyphs of 128 bytes leaves the space, code 32, blank; codes 33 to 90 cover the
    // quotes and capitals of the text.
    mem_fill(SAVE_FONT_BASE, 0, 128 * 256);
    for (int code = 33; code <= 90; code++) {
        u8 g[128] = {};
        for (int c = 1; c <= 6; c++) g[5 * 8 + c] = 0x41;
        mem_write(SAVE_FONT_BASE + 128 * u32(code), g, sizeof g);
    }
}

TEST_F(MenuHint, AShownHintIsCentredGlyphsInTheKorvixLook) {
    ink_font();
    for (int f = 0; f < 200; f++) menu_hint_frame(1);
    // The slide has already appended commands, so the count goes back to 2 and one more frame
    // leaves a single drawing to count.
    gv_wr(GV_spe_cmd_count, 2);
    menu_hint_frame(1);
    const char *text = "PRESS 'ENTER' FOR MORE OPTIONS";
    u32 letters = 0;
    // Spaces take no command: 30 characters give 26.
    for (const char *c = text; *c; c++) letters += *c != ' ';
    const u32 n = gv_rd(GV_spe_cmd_count) - 2;
    ASSERT_EQ(n, letters);
    const int x0 = (321 - save_text_width(text)) / 2;
    // Command 2 is the first glyph, with its signed x at byte 12 and y at byte 14. A start within
    // 8 dots of the centred one is accepted.
    EXPECT_GE(static_cast<s16>(mem_r16(GT_spe_cmd_list.addr + 2 * CMD + 12)), x0 - 8);
    EXPECT_LE(static_cast<s16>(mem_r16(GT_spe_cmd_list.addr + 2 * CMD + 12)), x0 + 8);
    for (u32 i = 0; i < n; i++) {
        EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + (2 + i) * CMD + 6), 0x4100) << i;
        EXPECT_EQ(static_cast<s16>(mem_r16(GT_spe_cmd_list.addr + (2 + i) * CMD + 14)), 206) << i;
    }
    // Hidden or in the older look: nothing drawn.
    settings_rec rec = *platform_settings();
    rec.pelmora_graphics = 1;
    settings_set_live_for_test(&rec);
    gv_wr(GV_spe_cmd_count, 2);
    menu_hint_frame(1);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 2u);
    EXPECT_EQ(shown_row(), 206) << "the older look reads it instead";
    // Operation 0 hides the hint, so the one idle frame below is far short of a new rise.
    menu_hint_frame(0);
    gv_wr(GV_spe_cmd_count, 2);
    rec.pelmora_graphics = 0;
    settings_set_live_for_test(&rec);
    menu_hint_frame(1);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 2u);
}

TEST_F(MenuHint, TheTitleMenusHookPassesEveryOperationOnFirst) {
    port_calls_reset_for_test();
    pel_hooks_install();
    pel_up_calls_reset_for_test();
    g_pel_up_calls.pel_up_menu_hint_frame = menu_hint_frame;
    port_pel_menu(0, 0, 0, 0);
    // The first argument reaches menu_hint_frame as the operation, so these calls time the same
    // slide as direct frames.
    for (int f = 0; f < 180; f++) port_pel_menu(1, 3, 1, 0);
    EXPECT_EQ(shown_row(), -1);
    port_pel_menu(1, 3, 1, 0);
    EXPECT_EQ(shown_row(), row_of(1)) << "up after three idle seconds";
    for (int f = 0; f < 19; f++) port_pel_menu(1, 3, 1, 0);
    EXPECT_EQ(shown_row(), 206);
    port_pel_menu(2, 64, 1, 0);
    EXPECT_EQ(shown_row(), row_of(18));
    port_pel_menu(4, 0, 0, 0);
    EXPECT_EQ(shown_row(), -1);
    // TearDown does not touch the two hook tables, so they are reset here.
    pel_up_calls_reset_for_test();
    port_calls_reset_for_test();
}

} // namespace
