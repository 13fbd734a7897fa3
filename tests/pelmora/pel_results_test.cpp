// The older console's results sheets on a synthetic cartridge: the tally's numbers and the time
// in plane A's cells, which levels and prizes make a sheet, the lettering's slide, the reveal
// pattern, the prize row's blink and the gem's steps, the colour offset over the whole
// picture, and damaged or missing cartridge data.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/settings.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_front_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

u32 g_pic[704 * 512];

u16 cell(int row, int col) {
    return pel_vram16(pel_results_vdp_for_test(), 0xC000 + 2 * u32(64 * row + col));
}
struct sprite {
    u16 y, entry, x;
    u8 size, link;
};
sprite spr(int i) {
    const u32 at = 0xF800 + 8 * u32(i);
    const pel_vdp *v = pel_results_vdp_for_test();
    return {pel_vram16(pel_results_vdp_for_test(), at),
            pel_vram16(pel_results_vdp_for_test(), at + 4),
            pel_vram16(pel_results_vdp_for_test(), at + 6), v->vram[at + 2], v->vram[at + 3]};
}
// The number of sprites in link order from sprite 0.
int chain(void) {
    int n = 0;
    for (int at = 0, seen = 0; seen < 80; seen++) {
        n++;
        at = spr(at).link;
        if (!at) break;
    }
    return n;
}

class PelResults : public ::testing::Test {
  protected:
    settings_rec rec;
    pel_cart_bytes img = pel_front_kit_image();
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        pel_rom_reset_for_test();
        pel_results_reset_for_test();
        pel_front_reset_for_test();
        settings_defaults(&rec);
        rec.aspect = 0;
        settings_set_live_for_test(&rec);
        gv_wr(GV_level_index, 4);
        install();
    }
    void TearDown() override {
        pel_results_reset_for_test();
        pel_rom_reset_for_test();
        settings_reset_for_test();
    }
    void install() { ASSERT_TRUE(pel_cart_install(img)); }
    // The sheet's frame f (0 the first picture after the hook).
    int frame(int f) {
        int r = 1;
        while (r && frames < f) {
            r = pel_results_picture(g_pic, &w, &h, 1.0f, 0);
            frames++;
        }
        frames++;
        return r ? pel_results_picture(g_pic, &w, &h, 1.0f, 1) : 0;
    }
    void start(int kind, int arg = 0) {
        pel_port_results(kind, arg);
        frames = 0;
    }
    int frames = 0, w = 0, h = 0;
};

// The digits of a cell pair, as text: a digit, '-' for a cleared pair, '*' for anything else.
std::string digits(int row, int first, int last) {
    std::string s;
    for (int c = first; c <= last; c++) {
        const u16 top = cell(row, c), bottom = cell(row + 1, c);
        if (!top && !bottom)
            s += '-';
        else if (top >= 187 && top <= 205 && (top - 187) % 2 == 0 && bottom == top + 1)
            s += char('0' + (top - 187) / 2);
        else
            s += '*';
    }
    return s;
}

// The act's numbers: hundreds right-aligned with the cell before cleared, a zero as one digit
// with 4 cells (6 for the score and the total) cleared over the text lettering row 8.
TEST_F(PelResults, ActSheetNumbersAndTime) {
    struct row {
        u32 counts[5], score, total;
        u16 time;
        const char *score_cells, *count_cells, *total_cells, *time_cells;
    } const rows[] = {
        {{50, 0, 0, 0, 0}, 0, 0, 0, "****------0", "-5000", "-------0", "0*00"},
        {{0, 7, 0, 0, 65535}, 12345, 0x10032, 35939, "*-1234500", "----0", "-----5000", "9*58"},
        {{1, 0, 0, 0, 0}, 1, 999, 7261, "******-100", "--100", "-99900", "2*01"},
        {{0, 0, 0, 0, 0}, 0x10000, 0, 35940, "****------0", "----0", "-------0", "****"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.score_cells);
        pel_front_kit_tally(r.counts, r.score, r.total);
        gv_wr(GV_goal_time, r.time);
        start(2);
        ASSERT_EQ(frame(0), 1);
        const std::string score = r.score_cells, count = r.count_cells, total = r.total_cells;
        EXPECT_EQ(digits(8, 37 - int(score.size()), 36), score);
        EXPECT_EQ(digits(12, 28 - int(count.size()), 27), count);
        EXPECT_EQ(digits(23, 28 - int(total.size()), 27), total);
        EXPECT_EQ(digits(8, 14, 17), r.time_cells);
        // The fifth count in the fifth place.
        EXPECT_EQ(digits(20, 21, 27), r.counts[4] == 65535 ? "6553500" : "------0");
    }
    // Over time: the over-time text in place of the clock's digits.
    EXPECT_EQ(cell(8, 0), 135 + 2 * 'O' - 130);
    EXPECT_EQ(cell(9, 1), 135 + 2 * 'V' - 130 + 1);
}

// The text block: letters and other characters, rows, the second palette line, the end.
TEST_F(PelResults, TextBlockCells) {
    start(2);
    ASSERT_EQ(frame(0), 1);
    EXPECT_EQ(cell(8, 0), 135 + 2 * 'A' - 130);
    EXPECT_EQ(cell(9, 0), 135 + 2 * 'A' - 130 + 1);
    EXPECT_EQ(cell(8, 3), 0) << "a space";
    // "1" then "3": one row further down, palette line 1.
    EXPECT_EQ(cell(11, 0), 0x2087 + 2 * 'T' - 130);
    EXPECT_EQ(cell(11, 11), 0x2087 + 2 * '0' - 44);
    EXPECT_EQ(cell(12, 12), 0x2087 + 2 * '9' - 44 + 1);
    // Variants: level 5's 1 and level 6's 2 from their own blocks, counts at their own rows.
    const u32 counts[5] = {1, 2, 3, 4, 5};
    pel_front_kit_tally(counts, 0, 0);
    struct row {
        int level, text_row;
        std::vector<int> count_rows;
    } const rows[] = {{5, 8, {14, 17}}, {6, 9, {14, 16, 18}}};
    for (const row &r : rows) {
        gv_wr(GV_level_index, u16(r.level));
        start(2);
        ASSERT_EQ(frame(0), 1);
        EXPECT_EQ(cell(r.text_row, 0), 135 + 2 * 'O' - 130 + (r.level == 6 ? 2 * ('T' - 'O') : 0));
        for (size_t i = 0; i < r.count_rows.size(); i++)
            EXPECT_EQ(digits(r.count_rows[i], 24, 27), "-" + std::to_string(i + 1) + "00");
        EXPECT_EQ(digits(12, 24, 27), "----");
    }
}

TEST_F(PelResults, WhichHookCallsMakeASheet) {
    struct row {
        int kind, arg, level;
        int sheet;
        u16 first_entry;
        int sprites;
    } const rows[] = {
        {2, 0, 0, 0, 0, 0},       {2, 0, 23, 0, 0, 0},       {2, 0, 1, 1, 0x2000, 26},
        {2, 0, 4, 1, 0x2000, 25}, {2, 0, 22, 1, 0x2200, 3},  {3, 0, 4, 1, 0x3000, 20},
        {3, 5, 4, 1, 0x3000, 20}, {3, -1, 4, 1, 0x3000, 20}, {3, 2, 4, 1, 0x3000, 27},
        {1, 0, 4, 0, 0, 0},       {0, 0, 4, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.arg << " " << r.level);
        gv_wr(GV_level_index, u16(r.level));
        start(r.kind, r.arg);
        EXPECT_EQ(pel_results_act_end(), r.kind == 1);
        ASSERT_EQ(frame(0), r.sheet);
        if (!r.sheet) continue;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 224);
        EXPECT_EQ(spr(0).entry, r.first_entry);
        EXPECT_EQ(chain(), r.sprites);
    }
    // Level 1's badge, the last sprite, below the lettering; a life's row hidden until it blinks.
    gv_wr(GV_level_index, 1);
    start(2);
    ASSERT_EQ(frame(0), 1);
    const sprite badge = spr(25);
    EXPECT_EQ(badge.entry, 0x0101);
    EXPECT_EQ(badge.x, 0x174);
    EXPECT_EQ(badge.y, 0xDE);
    EXPECT_EQ(badge.size, 7);
    EXPECT_EQ(badge.link, 0);
    // Without a cartridge image nothing is up; an in-between picture is never the sheet's.
    EXPECT_EQ(pel_results_picture(g_pic, &w, &h, 0.5f, 1), 0);
    pel_rom_reset_for_test();
    start(2);
    EXPECT_EQ(frame(0), 0);
    install();
    start(1);
    EXPECT_EQ(pel_results_act_end(), 1);
    pel_results_reset();
    EXPECT_EQ(pel_results_act_end(), 0);
}

// The lettering (the moving count's first sprites) slides up 4 lines a frame from frame 46 to
// 64 and stays; the prize row stays where its text put it.
TEST_F(PelResults, LetteringSlidesUp72Lines) {
    struct row {
        int f, up;
    } const rows[] = {{0, 0}, {45, 0}, {46, 0}, {47, 4}, {50, 16}, {64, 72}, {65, 72}, {200, 72}};
    for (int kind : {2, 3}) {
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << kind << " frame " << r.f);
            start(kind, 1);
            ASSERT_EQ(frame(r.f), 1);
            const u16 y0 = kind == 2 ? 0x120 : 0x100;
            EXPECT_EQ(spr(0).y, y0 - r.up);
            EXPECT_EQ(spr(kind == 2 ? 24 : 26).y, y0 - r.up);
            if (kind == 3) {
                EXPECT_EQ(spr(27).y, 0x150);
            }
        }
    }
}

// Pattern 0: the reveal step by frame; the act's steps from 9 on are the store's empty part.
TEST_F(PelResults, RevealPatternSteps) {
    struct row {
        int kind, f, step;
    } const rows[] = {{2, 0, 0},  {2, 64, 0},   {2, 66, 0},   {2, 67, 1},   {2, 81, 8},
                      {2, 83, 9}, {2, 136, 35}, {2, 137, 35}, {2, 300, 35}, {3, 64, 0},
                      {3, 81, 8}, {3, 82, 8},   {3, 83, 8},   {3, 300, 8}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " frame " << r.f);
        start(r.kind, 0);
        ASSERT_EQ(frame(r.f), 1);
        const u8 want = r.step < 9 ? pel_front_kit_reveal(r.step) : 0;
        const pel_vdp *v = pel_results_vdp_for_test();
        int bad = 0;
        for (int i = 0; i < 32; i++) bad += v->vram[i] != want;
        EXPECT_EQ(bad, 0);
        // Plane B is all pattern 0 with priority.
        EXPECT_EQ(pel_vram16(pel_results_vdp_for_test(), 0xE000), 0x8000);
        EXPECT_EQ(pel_vram16(pel_results_vdp_for_test(), 0xEFFE), 0x8000);
    }
}

// The special stage's prize row: hidden until frame 83, then shown on even frames; the gems
// centred by how many are held, the gem art stepping through 8 frames of 4 pictures.
TEST_F(PelResults, PrizeRowBlinksAndGemsStep) {
    struct row {
        int gems, shown;
        u16 first_entry;
    } const rows[] = {
        {0, 1, 0x3110}, {3, 4, 0x3110}, {5, 6, 0x3110}, {6, 7, 0x3130}, {9, 7, 0x3130}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.gems);
        gv_wr(GV_emerald_count, u16(r.gems));
        start(3, 1);
        ASSERT_EQ(frame(0), 1);
        EXPECT_EQ(spr(26).link, 0);
        EXPECT_EQ(spr(27).entry, r.first_entry);
        const int n = r.shown - 1;
        for (int k = 0; k <= n; k++) EXPECT_EQ(spr(27 + k).x, 0x114 + 16 * (2 * k - n)) << k;
        EXPECT_EQ(spr(27 + n).link, 0);
        ASSERT_EQ(frame(82), 1);
        EXPECT_EQ(chain(), 27);
        ASSERT_EQ(frame(83), 1);
        EXPECT_EQ(chain(), 27);
        ASSERT_EQ(frame(84), 1);
        EXPECT_EQ(chain(), 27 + r.shown);
    }
    struct step {
        int f, art;
    } const steps[] = {{0, 0}, {85, 0}, {86, 0}, {89, 0}, {90, 1}, {113, 6}, {114, 7}, {118, 0}};
    for (const step &s : steps) {
        SCOPED_TRACE(s.f);
        start(3, 1);
        ASSERT_EQ(frame(s.f), 1);
        const pel_vdp *v = pel_results_vdp_for_test();
        int bad = 0;
        for (u32 i = 0; i < 288; i++) {
            bad += v->vram[0x1A20 + i] != pel_front_kit_gem(u32(s.art) * 288 + i);
            bad += v->vram[0x1B40 + i] != pel_front_kit_gem(u32(s.art) * 288 + 2304 + i);
        }
        EXPECT_EQ(bad, 0);
    }
    // A life: its art and its palette line; the row of one blinks the same way.
    start(3, 2);
    ASSERT_EQ(frame(0), 1);
    const pel_vdp *v = pel_results_vdp_for_test();
    int bad = 0;
    for (u32 i = 0; i < 128; i++) bad += v->vram[0x1A20 + i] != pel_front_kit_life(i);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(v->cram[16 + 3], pel_front_kit_sheet_colour(0x250C2, 3));
    EXPECT_EQ(v->cram[32 + 3], pel_front_kit_sheet_colour(0x25442, 3));
    ASSERT_EQ(frame(84), 1);
    EXPECT_EQ(chain(), 28);
}

// The sheet centred in the wide picture, margins in the backdrop colour, and colour offset A
// over all of it.
TEST_F(PelResults, ColourOffsetCoversTheWholePicture) {
    rec.aspect = 1;
    settings_set_live_for_test(&rec);
    const u32 back = pel_vdp_rgb(pel_front_kit_sheet_colour(0x253A2, 0));
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        mem_w8(0x05F80111, u8(on));
        mem_w16(0x05F80114, 0x1F0); // red -16
        mem_w16(0x05F80116, 0);
        mem_w16(0x05F80118, 0x010); // blue +16
        start(2);
        // Late enough that pattern 0 is see-through: the backdrop shows behind the sheet too.
        ASSERT_EQ(frame(150), 1);
        ASSERT_EQ(w, 428);
        u32 want = back;
        if (on) {
            const int r = int((back >> 16) & 0xFF) - 16, b = int(back & 0xFF) + 16;
            want =
                0xFF000000u | u32(r < 0 ? 0 : r) << 16 | (back & 0xFF00) | u32(b > 255 ? 255 : b);
        }
        for (int y : {0, 100, 223})
            for (int x : {0, 53, 374, 427}) EXPECT_EQ(g_pic[y * 428 + x], want) << x << "," << y;
        EXPECT_EQ(g_pic[223 * 428 + 54], want) << "behind the sheet";
        EXPECT_EQ(g_pic[223 * 428 + 373], want) << "behind the sheet";
    }
}

TEST_F(PelResults, MissingOrShortBlocksLeaveNoSheet) {
    struct row {
        const char *name;
        pel_front_kit_sheet s;
        int sheet;
    } const rows[] = {
        {"font missing", {false, true, true, true, true, 0}, 0},
        {"sheet art missing", {true, false, true, true, true, 0}, 0},
        {"reveal missing", {true, true, false, true, true, 0}, 0},
        {"font one byte short", {true, true, true, true, true, 1}, 0},
        {"life art missing", {true, true, true, false, true, 0}, 1},
        {"gem art missing", {true, true, true, true, false, 0}, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        img = pel_cart_bytes(PEL_CART_BYTES, 0);
        pel_front_kit_results(&img, r.s);
        install();
        for (int arg : {1, 2}) {
            start(3, arg);
            ASSERT_EQ(frame(90), r.sheet);
        }
        if (!r.s.gem) {
            const pel_vdp *v = pel_results_vdp_for_test();
            start(3, 1);
            ASSERT_EQ(frame(90), 1);
            int set = 0;
            for (u32 i = 0; i < 288; i++) set += v->vram[0x1A20 + i] != 0;
            EXPECT_EQ(set, 0) << "blank gems";
        }
    }
}

// A sprite text that never ends: at most 80 sprites; random bytes at the tables make no
// out-of-bounds read (the sanitizer build checks) and no more than 80 sprites.
TEST_F(PelResults, DamagedSpriteTextsAndTables) {
    for (u32 at = 0x22076; at < 0x22076 + 4000; at += 2) pel_cart_put16(&img, at, 0x0001);
    install();
    gv_wr(GV_level_index, 3);
    start(2);
    ASSERT_EQ(frame(0), 1);
    EXPECT_EQ(chain(), 80);
    EXPECT_EQ(spr(79).link, 0);
    for (u32 seed = 1; seed <= 6; seed++) {
        img = pel_front_kit_image();
        pel_cart_put(&img, 0x215E0, pel_cart_random(0x22100 - 0x215E0, seed));
        pel_cart_put(&img, 0x25060, pel_cart_random(0x600, seed + 100));
        install();
        for (int kind : {2, 3})
            for (int arg : {0, 1, 2})
                for (int level : {1, 7, 22}) {
                    gv_wr(GV_level_index, u16(level));
                    gv_wr(GV_emerald_count, u16(seed));
                    start(kind, arg);
                    if (frame(0)) {
                        EXPECT_LE(chain(), 80);
                        frame(130);
                    }
                }
    }
}

} // namespace
