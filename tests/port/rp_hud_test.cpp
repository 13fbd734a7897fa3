// The extended edition's HUD on console fixtures: the score and time entries it writes after
// the game's own HUD (positions, patterns, links), the slide away and back, the blink, the
// held time of a give-up, the room test, the table's end, and the digit and colon art.
#include "tests/port/rp_rig.h"

#include "game/world/sprite_table.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace rp_rig;

constexpr u32 TABLE = GT_sprite_table.addr;
// Links in the expected entries count from here: the entry at index 6 carries link 7, so each one
// names the index after its own.
constexpr u32 AFTER_GAME_HUD = TABLE + 6 * SPRITE_ENTRY_SIZE;
constexpr u32 FONT = 0x00250000u;
constexpr u32 DIGIT_ART = 0x05C2EA00u;
// 0x500 bytes after the digits, which is ten digits of 128 bytes, so the colon sits where an
// eleventh digit would.
constexpr u32 COLON_ART = 0x05C2EF00u;
constexpr u32 BLINK_WORD = 0x060980ACu;
constexpr u32 ROOM_WORD = 0x06097996u;
constexpr u32 QUEUED_WORD = 0x06097992u;

using entry = wk_entry;
entry read_entry(u32 at) {
    return wk_entry_read(at);
}

// Read through the port_wide_extra hook while the HUD is built. It outlives a test, so start()
// sets it afresh.
int s_margin;
int margin(void) {
    return s_margin;
}

// The edition on, the margin m, the digit art at FONT.
void start(int m, int challenge = 0) {
    reset(ON);
    rp_progress_reset_for_test();
    rp_set_challenge(challenge);
    s_margin = m;
    g_port_calls.port_wide_extra = margin;
    // A step of 7 makes neighbouring bytes differ, so a copy shifted by a byte shows up in the art
    // test.
    for (u32 i = 0; i < 1280; i++) mem_w8(FONT + i, static_cast<u8>(i * 7 + 3));
    gv_wr(GV_digit_font_ptr, FONT);
}

// One HUD call with the write position after the game's six entries: the entries written.
std::vector<entry> hud(int *count = nullptr) {
    // The cell is both input and output: port_rp_hud starts writing at this address and leaves it
    // just past its last entry, which gives the range read back below.
    reg_set_l(reg_cell_b(11), AFTER_GAME_HUD);
    const int n = port_rp_hud();
    if (count) *count = n;
    std::vector<entry> out;
    const u32 end = reg_l(reg_cell_b(11));
    for (u32 a = AFTER_GAME_HUD; a < end; a += SPRITE_ENTRY_SIZE) out.push_back(read_entry(a));
    return out;
}

u16 d(u32 n) {
    // Patterns go up by two for a digit, and d(10) would be 0xC7A8 + 20 = 0xC7BC, the colon.
    return static_cast<u16>(0xC7A8 + 2 * n);
}
constexpr u16 COLON = 0xC7BC;

TEST(RpHud, EntriesByScoreTimeAndMargin) {
    struct row {
        const char *what;
        int m, challenge;
        u16 score;
        s16 run;
        u16 t;
        std::vector<entry> want;
        // GV_score after the call, since the HUD writes a capped score back.
        u16 want_score;
    };
    // Score entries come lowest digit first, from x 424 plus the margin and 8 further left each
    // time, with two fixed zeros ahead of a non-zero score: 123 gives 0, 0, 3, 2, 1, read as
    // 12300. The time starts at x 144 less the margin. Outside a challenge it shows (t - 1) / 60
    // seconds, so 3901 is 65 s or 1:05, while a challenge rounds up to 66 s or 1:06. A clock of 0
    // shows 0:00 and does not wrap.
    const std::vector<row> rows = {
        {"score 123 at 1:05",
         0,
         0,
         123,
         0,
         65 * 60 + 1,
         {{136, 1, 7, d(0), 424},
          {136, 1, 8, d(0), 416},
          {136, 1, 9, d(3), 408},
          {136, 1, 10, d(2), 400},
          {136, 1, 11, d(1), 392},
          {156, 1, 12, d(1), 144},
          {156, 1, 13, COLON, 152},
          {156, 1, 14, d(0), 160},
          {156, 1, 15, d(5), 168}},
         123},
        {"score 0 as one digit, no time yet",
         0,
         0,
         0,
         0,
         0,
         {{136, 1, 7, d(0), 424},
          {156, 1, 8, d(0), 144},
          {156, 1, 9, COLON, 152},
          {156, 1, 10, d(0), 160},
          {156, 1, 11, d(0), 168}},
         0},
        {"a challenge rounds up: act 7 in its first frame",
         64,
         1,
         7,
         0,
         3901,
         {{136, 1, 7, d(0), 488},
          {136, 1, 8, d(0), 480},
          {136, 1, 9, d(7), 472},
          {156, 1, 10, d(1), 80},
          {156, 1, 11, COLON, 88},
          {156, 1, 12, d(0), 96},
          {156, 1, 13, d(6), 104}},
         7},
        {"a score above the cap is stored and shown capped",
         0,
         0,
         50001,
         0,
         1,
         {{136, 1, 7, d(0), 424},
          {136, 1, 8, d(0), 416},
          {136, 1, 9, d(0), 408},
          {136, 1, 10, d(0), 400},
          {136, 1, 11, d(0), 392},
          {136, 1, 12, d(0), 384},
          {136, 1, 13, d(5), 376},
          {156, 1, 14, d(0), 144},
          {156, 1, 15, COLON, 152},
          {156, 1, 16, d(0), 160},
          {156, 1, 17, d(0), 168}},
         50000},
        {"a complete run shows the cap whatever its score",
         0,
         0,
         12,
         1,
         601,
         {{136, 1, 7, d(0), 424},
          {136, 1, 8, d(0), 416},
          {136, 1, 9, d(0), 408},
          {136, 1, 10, d(0), 400},
          {136, 1, 11, d(0), 392},
          {136, 1, 12, d(0), 384},
          {136, 1, 13, d(5), 376},
          {156, 1, 14, d(0), 144},
          {156, 1, 15, COLON, 152},
          {156, 1, 16, d(1), 160},
          {156, 1, 17, d(0), 168}},
         12},
        {"the clock stops showing at 9:59",
         0,
         0,
         1,
         0,
         36000,
         {{136, 1, 7, d(0), 424},
          {136, 1, 8, d(0), 416},
          {136, 1, 9, d(1), 408},
          {156, 1, 10, d(9), 144},
          {156, 1, 11, COLON, 152},
          {156, 1, 12, d(5), 160},
          {156, 1, 13, d(9), 168}},
         1},
        {"a wide margin hides the time's entries left of the edge",
         150,
         0,
         1,
         0,
         61,
         {{136, 1, 7, d(0), 574},
          {136, 1, 8, d(0), 566},
          {136, 1, 9, d(1), 558},
          {156, 1, 10, COLON, 2},
          {156, 1, 11, d(0), 10},
          {156, 1, 12, d(1), 18}},
         1},
    };
    for (const row &r : rows) {
        start(r.m, r.challenge);
        g_rp.run = r.run;
        gv_wr(GV_score, r.score);
        gv_wr(GV_act_time, r.t);
        // No valid count is negative, so a count left unset cannot match.
        int n = -1;
        const std::vector<entry> got = hud(&n);
        EXPECT_EQ(got, r.want) << r.what;
        EXPECT_EQ(n, static_cast<int>(r.want.size())) << r.what;
        EXPECT_EQ(gv_rd(GV_score), r.want_score) << r.what;
    }
}

TEST(RpHud, TheTimeBlinksFromNineMinutes) {
    start(0);
    gv_wr(GV_score, 0);
    // (32401 - 1) / 60 = 540 s, the first second that reads 9:00.
    gv_wr(GV_act_time, 540 * 60 + 1);
    mem_w16(BLINK_WORD, 23);
    std::vector<entry> got = hud();
    ASSERT_EQ(got.size(), 5u);
    // Score 0 takes a single entry, so the time begins at index 1.
    EXPECT_EQ(got[1], (entry{156, 1, 8, d(9), 144}));
    EXPECT_EQ(got[2].x, 152);
    mem_w16(BLINK_WORD, 24);
    got = hud();
    ASSERT_EQ(got.size(), 5u);
    // The hidden phase still writes all four time entries, but 128 further left (144 becomes 16),
    // left of the view's edge at margin 0. The entry count therefore stays at 5.
    const u16 xs[4] = {16, 24, 32, 40};
    for (int k = 0; k < 4; k++) EXPECT_EQ(got[1 + k].x, xs[k]) << k;
    EXPECT_EQ(got[1].attr, d(9));
    // 8:59 does not blink.
    gv_wr(GV_act_time, 539 * 60 + 1);
    // The blink word is still 24 here, so only the lower time can keep the entries in place.
    got = hud();
    EXPECT_EQ(got[1].x, 144);
}

TEST(RpHud, SlidesAwayWhenTheTableIsCrowdedAndBack) {
    start(0);
    gv_wr(GV_score, 5);
    gv_wr(GV_act_time, 61);
    // The room test: the counts the game passes, the limit 80 or 69 while away.
    mem_w16(ROOM_WORD, 70);
    mem_w16(QUEUED_WORD, 9);
    EXPECT_EQ(rp_hud_room(), 79);
    mem_w16(QUEUED_WORD, 10);
    // 70 + 10 reaches the limit of 80. The answer is then 120 instead of the sum, and the HUD
    // starts its 120 frames away.
    EXPECT_EQ(rp_hud_room(), 120);
    mem_w16(ROOM_WORD, 59);
    mem_w16(QUEUED_WORD, 9);
    // 59 + 9 is under the lower limit that holds while away, so the sum comes back and the hold is
    // not restarted.
    EXPECT_EQ(rp_hud_room(), 68);
    mem_w16(QUEUED_WORD, 10);
    EXPECT_EQ(rp_hud_room(), 120); // the hold starts again
    mem_w16(QUEUED_WORD, 0);

    // 120 frames toward 64, then back toward 136: the score while above 111, the time while
    // above 87.
    int pos = 136;
    for (int f = 0; f < 400; f++) {
        const int target = f < 120 ? 64 : 136;
        // One hud() call is one frame and moves a sixteenth of the distance, rounded down. Going
        // out, the first step is 72 >> 4 = 4, and the position stops at 79, because 15 >> 4 is 0;
        // that is low enough to hide both parts. Coming back the difference is negative and -1 >>
        // 4 is still -1, so it lands exactly on 136.
        pos -= (pos - target) >> 4;
        const std::vector<entry> got = hud();
        // Score 5 has three entries: two fixed zeros and the 5.
        const size_t score_n = pos > 111 ? 3 : 0;
        const size_t time_n = pos > 87 ? 4 : 0;
        ASSERT_EQ(got.size(), score_n + time_n) << "frame " << f << " at " << pos;
        if (score_n) {
            EXPECT_EQ(got[0].y, pos) << f;
        }
        if (time_n) {
            // The score slides in y and the time in x; at rest 136 + 8 is the usual 144.
            EXPECT_EQ(got[score_n].x, pos + 8) << f;
        }
    }
    EXPECT_EQ(pos, 136);
    // Not away any more: 79 fits again.
    mem_w16(ROOM_WORD, 70);
    mem_w16(QUEUED_WORD, 9);
    // 79 would fail the limit of 69, so getting the sum back proves the away state has ended.
    EXPECT_EQ(rp_hud_room(), 79);
    // A player set-up puts it back at once.
    mem_w16(QUEUED_WORD, 10);
    rp_hud_room();
    // One frame away moves the position to 132. The 136 expected after the set-up needs both the
    // position and the hold cleared, or the next call would move it again.
    hud();
    port_rp_player_init();
    EXPECT_EQ(hud()[0].y, 136);
}

TEST(RpHud, AGivenUpTimeIsHeld) {
    start(0, 1);
    gv_wr(GV_progress_step, 4); // par 60
    gv_wr(GV_act_time, 600);    // 10 s left
    ASSERT_EQ(port_rp_give_up(0x0700), 1);
    gv_wr(GV_act_time, 0); // as the pause screen leaves it
    gv_wr(GV_score, 0);
    // Held through an exit, which does not count.
    mem_w16(GT_act_exit.addr, 1);
    // Score 0 fills index 0, so minutes, colon, tens and units are at 1 to 4. 100 calls exceed the
    // 60-frame hold, so a hold that ran down during the exit would fail here.
    for (int f = 0; f < 100; f++) ASSERT_EQ(hud()[4].attr, d(0)) << f;
    EXPECT_EQ(hud()[3].attr, d(1));
    mem_w16(GT_act_exit.addr, 0);
    // 60 - (3600 - 600) mod 60 = 60 frames.
    for (int f = 0; f < 60; f++) {
        const std::vector<entry> got = hud();
        ASSERT_EQ(got[3].attr, d(1)) << f;
        ASSERT_EQ(got[4].attr, d(0)) << f;
    }
    // The hold is over and the display follows the cleared clock, 0:00.
    EXPECT_EQ(hud()[3].attr, d(0));

    // Past par (a clock above it): one frame.
    start(0, 1);
    gv_wr(GV_progress_step, 4);
    // 3660 frames are exactly 61 s, so rounding up still gives 1:01.
    gv_wr(GV_act_time, 3601 + 59);
    ASSERT_EQ(port_rp_give_up(0x0700), 1);
    gv_wr(GV_act_time, 0);
    EXPECT_EQ(hud()[1].attr, d(1)); // 1:01 held
    EXPECT_EQ(hud()[1].attr, d(0));

    // 25 s left on act 1's 30: 60 - (1800 - 1499) mod 60 = 59 frames of 0:25.
    start(0, 1);
    gv_wr(GV_progress_step, 1);
    // 1499 rounds up to 25 s, which puts the 2 checked below in the tens place.
    gv_wr(GV_act_time, 1499);
    ASSERT_EQ(port_rp_give_up(0x0700), 1);
    gv_wr(GV_act_time, 0);
    for (int f = 0; f < 59; f++) ASSERT_EQ(hud()[3].attr, d(2)) << f;
    EXPECT_EQ(hud()[3].attr, d(0));
}

TEST(RpHud, StopsAtTheTablesEnd) {
    start(0);
    g_rp.run = RP_RUN_COMPLETE; // seven score digits and four time entries
    gv_wr(GV_act_time, 61);
    // Seven entries are left before the end at 127, so the score's seven digits fit and the time
    // gets none.
    const u32 at = TABLE + 120 * SPRITE_ENTRY_SIZE;
    // Marker bytes past the end show any write that overruns the table.
    mem_fill(SPRITE_TABLE_END, 0xA5, 16);
    reg_set_l(reg_cell_b(11), at);
    EXPECT_EQ(port_rp_hud(), 7);
    EXPECT_EQ(reg_l(reg_cell_b(11)), SPRITE_TABLE_END);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(mem_r8(SPRITE_TABLE_END + i), 0xA5) << i;
    // The last entry that fits is the capped score's leading 5.
    EXPECT_EQ(read_entry(at + 6 * SPRITE_ENTRY_SIZE).attr, d(5));
    // At the end already: nothing.
    EXPECT_EQ(port_rp_hud(), 0);
    EXPECT_EQ(reg_l(reg_cell_b(11)), SPRITE_TABLE_END);
}

TEST(RpHud, DigitAndColonArtOnEveryCall) {
    start(0);
    hud();
    for (u32 i = 0; i < 1280; i++)
        ASSERT_EQ(mem_r8(DIGIT_ART + i), static_cast<u8>(i * 7 + 3)) << i;
    const char *rows[16] = {"........", "........", "........", "..11....", "..117...", "..117...",
                            "...77...", "........", "........", "........", "..11....", "..117...",
                            "..117...", "...77...", "........", "........"};
    for (u32 r = 0; r < 16; r++)
        for (u32 c = 0; c < 8; c++) {
            // One byte a pixel, 8 by 16, so the colon takes 128 bytes.
            const u8 want = rows[r][c] == '1' ? 126 : rows[r][c] == '7' ? 6 : 0;
            EXPECT_EQ(mem_r8(COLON_ART + 8 * r + c), want) << r << "," << c;
        }
    EXPECT_EQ(mem_r8(COLON_ART + 128), 0);
    // Spoiled art is written again.
    mem_fill(DIGIT_ART, 0, 1280 + 128);
    hud();
    // Byte 1 of the font pattern is 1 * 7 + 3 = 10.
    EXPECT_EQ(mem_r8(DIGIT_ART + 1), 10);
    EXPECT_EQ(mem_r8(COLON_ART + 8 * 3 + 2), 126);
}

TEST(RpHud, NothingInTheConsoleGame) {
    for (mode m : {OFF, DEMO}) {
        reset(m);
        gv_wr(GV_digit_font_ptr, FONT);
        // Non-zero, so a digit copy made in these modes would show at DIGIT_ART.
        mem_w8(FONT, 9);
        reg_set_l(reg_cell_b(11), AFTER_GAME_HUD);
        // Above the cap of 50000, so capping in these modes would change it.
        gv_wr(GV_score, 60000);
        EXPECT_EQ(port_rp_hud(), 0) << mode_name(m);
        EXPECT_EQ(reg_l(reg_cell_b(11)), AFTER_GAME_HUD) << mode_name(m);
        EXPECT_EQ(mem_r8(DIGIT_ART), 0) << mode_name(m);
        EXPECT_EQ(gv_rd(GV_score), 60000) << mode_name(m);
        // Far over both limits, yet the room test has to answer 0 without the edition.
        mem_w16(ROOM_WORD, 200);
        EXPECT_EQ(rp_hud_room(), 0) << mode_name(m);
    }
}

} // namespace
