// The menu pages' art kit from a synthetic cartridge: each set against the bytes the kit wrote,
// the drawing target's clipping, the page board's quilted sizes and stretch, and the failures
// that leave every page blank.
#include "host/log.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_front_local.h"
#include "pelmora/pel_up_calls.h"
#include "tests/support/pel_page_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The unpacker hands back a malloc'd buffer and its length. The bytes are copied into a vector and
// the buffer is freed here, so callers own nothing raw and can index the result as the plain
// tiles.
std::vector<uint8_t> unpacked(u32 at) {
    u32 n = 0;
    u8 *b = pel_rnc_rom(at, &n);
    std::vector<uint8_t> v(b, b + n);
    std::free(b);
    return v;
}

// Nothing checks the range: at + n must lie inside the image, or the iterators run past its end.
std::vector<uint8_t> rom_bytes(const pel_cart_bytes &img, u32 at, size_t n) {
    return std::vector<uint8_t>(img.begin() + at, img.begin() + at + n);
}

// Art is stored one byte per dot, row after row. The caller must pass a non-null picture and an x
// and y inside it, which is why the tests assert the pointer or the size first where these are in
// doubt.
u8 dot(const pel_art *a, int x, int y) {
    return a->px[y * a->w + x];
}

struct quilt_call {
    int w, h;
    u32 seed;
    s32 overlap, tolerance;
};
// Kept at file scope because the quilting hook is a plain function and has no fixture to write
// into; SetUp empties it so that counts start from zero in each test.
std::vector<quilt_call> g_quilts;
int g_quilt_fail_w = -1;
// Logs the call before deciding to fail, so failed attempts count too. On success the dots run 1,
// 2, 3, 1, ... with no 0 among them, so a board drawn from this output can be told from the
// stretched one by its first two dots.
int record_quilt(const pel_quilt_source *src, u8 *out, s32 w, s32 h, u32 seed) {
    g_quilts.push_back({w, h, seed, src->overlap, src->tolerance});
    if (w == g_quilt_fail_w) return 0;
    for (s32 i = 0; i < w * h; i++) out[i] = u8(1 + i % 3);
    return 1;
}

// The cartridge, the art and the hooks live in global state, so both ends of a test reset them.
// SetUp only builds the image; a test calls install() itself, which leaves room to edit img first.
class MenuArt : public ::testing::Test {
  protected:
    pel_cart_bytes img;
    std::vector<u32> pic = std::vector<u32>(704 * 224, 0);
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        pel_menu_art_reset_for_test();
        pel_up_calls_reset_for_test();
        v3d_warn_reset();
        g_quilts.clear();
        g_quilt_fail_w = -1;
        img = pel_page_kit_image();
    }
    void TearDown() override {
        pel_menu_art_reset_for_test();
        pel_up_calls_reset_for_test();
        pel_rom_reset_for_test();
    }
    // This is a void function because gtest's ASSERT macros return without a value on failure. The
    // edits to img must be finished before it runs.
    void install(void) { ASSERT_TRUE(pel_cart_install(img)); }
    // A 704-dot picture whose 320-dot area starts at column 192.
    u32 *area(void) { return pic.data() + 192; }
    // Takes coordinates relative to the 320-dot area, so x may go from -192 to 511 and still land
    // in the same row. The clipping test relies on that to look at the margins on both sides.
    u32 at(int x, int y) { return pic[size_t(y) * 704 + size_t(192 + x)]; }
};

TEST_F(MenuArt, LettersFontAndSignsAreTheTilesColumnByColumn) {
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    const std::vector<uint8_t> letters = unpacked(0x15DEBA), font = unpacked(0x15E3E6);
    // One picture to compare: its set and record, its size in dots, th as the height of a tile
    // column (h / 8), and the byte offset of its first tile. At 32 bytes a tile a 16 x 16 letter
    // takes 128 bytes, so letter 25 is at 25 * 128 = 3200. The 26 letters end at 0xD00, and number
    // 2, at 256 bytes apiece, starts at 0xD00 + 0x200 = 0xF00.
    struct want {
        int set, index, w, h, th;
        u32 at;
        const std::vector<uint8_t> *bytes;
    };
    const std::vector<uint8_t> icons = rom_bytes(img, 0x13C7D8, 7 * 128);
    const std::vector<uint8_t> life = rom_bytes(img, 0x143BD8, 128),
                               times = rom_bytes(img, 0x143C78, 32);
    const want wants[] = {
        {PEL_ART_BIG, 0, 16, 16, 2, 0, &letters},
        {PEL_ART_BIG, 25, 16, 16, 2, 3200, &letters},
        {PEL_ART_ACT, 0, 24, 16, 2, 0x1000, &letters},
        {PEL_ART_ACT_NUMBER, 2, 16, 32, 4, 0xF00, &letters},
        {PEL_ART_ICON, 6, 16, 16, 2, 768, &icons},
        {PEL_ART_LIFE, 0, 16, 16, 2, 0, &life},
        {PEL_ART_TIMES, 0, 8, 8, 1, 0, &times},
        {PEL_ART_FONT, 0, 8, 16, 2, 0, &font},
        {PEL_ART_FONT, 37, 8, 16, 2, 37 * 64, &font},
    };
    for (const want &w : wants) {
        const pel_art *a = pel_menu_art_get(w.set, w.index);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->w, w.w);
        ASSERT_EQ(a->h, w.h);
        EXPECT_EQ(a->ox, 0);
        // Mismatches are summed and checked once per picture, so a wrong tile order gives one
        // message naming the set and record and not one for each dot.
        int bad = 0;
        for (int y = 0; y < w.h; y++)
            for (int x = 0; x < w.w; x++)
                bad += dot(a, x, y) != pel_page_kit_dot(*w.bytes, w.at, w.th, x, y);
        EXPECT_EQ(bad, 0) << "set " << w.set << " record " << w.index;
    }
    // The letter's number sits in its first byte: the high nibble of dot (0, 0).
    EXPECT_EQ(dot(pel_menu_art_get(PEL_ART_BIG, 7), 0, 0), 1);
    // Two dots share a byte, the left one in the high nibble, so the pair 1 and 7 means the first
    // byte of letter 7 is 0x17.
    EXPECT_EQ(dot(pel_menu_art_get(PEL_ART_BIG, 7), 1, 0), 7);
}

// Only the font is loaded here, not the whole art, which shows that these glyphs need nothing from
// the other sets.
TEST_F(MenuArt, MadeGlyphsHaveTheirRows) {
    install();
    ASSERT_EQ(pel_menu_font_load(), 1);
    struct row {
        int glyph, y;
        const char *dots;
    };
    // Blank rows are listed beside drawn ones, such as row 1 above glyph 38's first dots and row
    // 15 below glyph 45's last, so a glyph shifted up or down by a row is caught as well as a
    // misshapen one.
    const row rows[] = {{38, 1, "........"},  {38, 2, "...55f.."},  {38, 5, "..ff...."},
                        {39, 14, "ff...fff"}, {40, 8, ".55555f."},  {41, 4, "..55f..."},
                        {42, 13, ".55f...."}, {43, 0, "..555f.."},  {43, 11, "........"},
                        {44, 9, ".ff55fff"},  {45, 11, "........"}, {45, 14, "...fff.."},
                        {45, 15, "........"}};
    for (const row &r : rows) {
        const pel_art *a = pel_menu_art_get(PEL_ART_FONT, r.glyph);
        std::string got;
        for (int x = 0; x < 8; x++) {
            const u8 d = dot(a, x, r.y);
            // Colours 0, 5 and 15 are the ones the expected strings can spell. Another value turns
            // into '?', which matches no string and so fails the comparison.
            got += d == 0 ? '.' : d == 5 ? '5' : d == 15 ? 'f' : '?';
        }
        EXPECT_EQ(got, r.dots) << "glyph " << r.glyph << " row " << r.y;
    }
}

TEST_F(MenuArt, MonitorsShowTheirIconAndTheEmptyOneColourFifteen) {
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    const pel_art *icon = pel_menu_art_get(PEL_ART_ICON, 3);
    const pel_art *m3 = pel_menu_art_get(PEL_ART_MONITOR, 3),
                  *m7 = pel_menu_art_get(PEL_ART_MONITOR, 7);
    ASSERT_EQ(m3->w, 20);
    ASSERT_EQ(m3->h, 22);
    EXPECT_EQ(dot(icon, 0, 0), 0);
    EXPECT_EQ(dot(m3, 2, 2), 4) << "the pattern's own dot";
    // The icon lies two dots in from the monitor's left and top, so monitor dot (5, 3) is icon dot
    // (3, 1). Its colours are raised by 16 to keep them apart from the pattern's own 0 to 15.
    EXPECT_EQ(dot(m3, 5, 3), dot(icon, 3, 1) + 16);
    EXPECT_EQ(dot(m3, 10, 10), dot(icon, 8, 8) + 16);
    EXPECT_EQ(dot(m7, 10, 10), 15);
    EXPECT_EQ(dot(m3, 0, 0), 0);
    EXPECT_EQ(dot(m3, 1, 0), 3);
    EXPECT_EQ(dot(m3, 16, 18), 12) << "the pattern's c";
    // Monitor 7 has no icon, so the same dot that carried icon colour in monitor 3 shows the plain
    // 15.
    EXPECT_EQ(dot(m7, 5, 3), 15);
    // A hole in the icon shows 15 inside the monitor (the icon's dot 0 lies under (2, 2),
    // which the pattern leaves as its own corner; the icon's other holes are made below).
    img[0x13C7D8 + 3 * 128 + 4 * 2 + 1] = 0; // icon 3 dots (2, 2) and (3, 2)
    // Both the finished art and the installed cartridge are dropped before the edited image goes
    // in, so that setup builds the monitor again from the changed byte.
    pel_menu_art_reset_for_test();
    pel_rom_reset_for_test();
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    // Icon dot (2, 2) plus the two-dot inset is monitor dot (4, 4). The hole becomes 15, not 0 +
    // 16.
    EXPECT_EQ(dot(pel_menu_art_get(PEL_ART_MONITOR, 3), 4, 4), 15);
}

TEST_F(MenuArt, GemOriginsComeFromEachSetsBox) {
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    // The sixteen gem pictures are two sets of eight frames, at 0 to 7 and 8 to 15. The origin is
    // the same across a set's frames, so a gem does not shift as it turns.
    for (int f = 0; f < 8; f++) {
        const pel_art *g0 = pel_menu_art_get(PEL_ART_GEM, f),
                      *g1 = pel_menu_art_get(PEL_ART_GEM, 8 + f);
        EXPECT_EQ(g0->ox, 10);
        EXPECT_EQ(g0->oy, 13);
        EXPECT_EQ(g1->ox, 11);
        EXPECT_EQ(g1->oy, 11);
    }
    EXPECT_EQ(dot(pel_menu_art_get(PEL_ART_GEM, 2), 3, 5), (3 + 5 + 2) % 15 + 1);
    EXPECT_EQ(dot(pel_menu_art_get(PEL_ART_GEM, 2), 2, 5), 0);
}

TEST_F(MenuArt, MedalFramesAreFittedToTheirPiecesAndTooLargeOnesFail) {
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    const pel_art *m = pel_menu_art_get(PEL_ART_MEDAL, 5);
    EXPECT_EQ(m->w, 24);
    EXPECT_EQ(m->h, 16);
    EXPECT_EQ(m->ox, 8);
    EXPECT_EQ(m->oy, 8);
    // The frame's 160 bytes are five tiles: four for the 16 x 16 piece and one for the 8 x 8 piece
    // at its right. That is why the second piece is read at 4 * 32 with a column height of 1, and
    // why dot (17, 1) is its dot (1, 1).
    const std::vector<uint8_t> art = rom_bytes(img, PEL_PAGE_KIT_MEDAL_ART + 0x500, 160);
    EXPECT_EQ(dot(m, 3, 9), pel_page_kit_dot(art, 0, 2, 3, 9));
    EXPECT_EQ(dot(m, 17, 1), pel_page_kit_dot(art, 4 * 32, 1, 1, 1)) << "the second piece";
    EXPECT_EQ(dot(m, 17, 9), 0) << "below the second piece";

    // 1,280 dots fit (40 x 32); 1,536 do not (48 x 32).
    for (const auto &c : {std::pair<int, int>{8, 1}, {16, -1}}) {
        pel_menu_art_reset_for_test();
        pel_rom_reset_for_test();
        // Starts from a fresh image so the medal written by the previous case is gone. Both pieces
        // are 32 x 32, so an offset of 8 makes the frame 32 + 8 = 40 dots wide and an offset of 16
        // makes it 48.
        img = pel_page_kit_image();
        pel_page_kit_medal(&img, 9, {{0, 0, 0, 0x0F, 0}, {c.first, 0, 0, 0x0F, 0}},
                           std::vector<uint8_t>(32 * 16, 0x11));
        install();
        EXPECT_EQ(pel_menu_art_setup(), c.second) << c.first;
    }
}

TEST_F(MenuArt, TheHeroRunsMirroredWithHisShadowAndWaitsReduced) {
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    // Frame 31 (index 2): piece 0 (16 x 16) at mirrored x -4, y -20; piece 1 (16 x 8) at
    // mirrored x -12, y -4, its tiles 4 and 5.
    const std::vector<uint8_t> art = pel_page_kit_hero_art(31);
    const pel_art *r = pel_menu_art_get(PEL_ART_RUN, 2);
    ASSERT_EQ(r->w, 48);
    ASSERT_EQ(r->h, 56);
    EXPECT_EQ(r->ox, 24);
    EXPECT_EQ(r->oy, 44);
    int bad = 0;
    for (int y = 0; y < 16; y++)
        for (int c = 0; c < 16; c++) {
            // Mirroring reverses the columns inside the piece as well as its place: canvas column
            // 20 + c takes source column 15 - c. With the origin at (24, 44), piece 0 covers
            // columns 20 to 35 and rows 24 to 39.
            const u8 want = pel_page_kit_dot(art, 0, 2, 15 - c, y);
            const u8 got = dot(r, 24 - 4 + c, 44 - 20 + y);
            // Piece 1 is painted over rows 40..47.
            if (44 - 20 + y < 40) bad += got != want;
        }
    EXPECT_EQ(bad, 0);
    for (int c = 0; c < 16; c++)
        EXPECT_EQ(dot(r, 24 - 12 + c, 44 - 4 + 3), pel_page_kit_dot(art, 4 * 32, 1, 15 - c, 3))
            << c;
    EXPECT_EQ(dot(r, 0, 0), 0);
    // Shadow: 4 x 2 tiles of units 1..32 (tile t of units 4t + 1 ..), mirrored.
    const pel_art *s = pel_menu_art_get(PEL_ART_SHADOW, 2);
    EXPECT_EQ(s->w, 32);
    EXPECT_EQ(s->h, 16);
    EXPECT_EQ(s->ox, 16);
    EXPECT_EQ(s->oy, 8);
    // Eight tiles of 32 bytes, gathered from 32 units of 8 bytes. Unit 0 is skipped, hence i + 1
    // in the source address.
    std::vector<uint8_t> sh(256);
    for (u32 i = 0; i < 32; i++)
        for (u32 b = 0; b < 8; b++) sh[8 * i + b] = img[0x2660F4 + 8 * (i + 1) + b];
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 32; x += 3)
            EXPECT_EQ(dot(s, 31 - x, y), pel_page_kit_dot(sh, 0, 2, x, y)) << x << "," << y;
    // Waiting: unmirrored, canvas row 27 column 19 -> output (8, 3), piece 0 at (12, 24).
    const std::vector<uint8_t> wart = pel_page_kit_hero_art(236);
    const pel_art *w = pel_menu_art_get(PEL_ART_WAIT, 2);
    EXPECT_EQ(w->w, 9);
    EXPECT_EQ(w->h, 16);
    // The comment above gives the output as row then column, while dot() takes x first, so (8, 3)
    // is read as (3, 8). On the piece, canvas column 19 and row 27 are dot (7, 3).
    EXPECT_EQ(dot(w, 3, 8), pel_page_kit_dot(wart, 0, 2, 19 - 12, 27 - 24));
    EXPECT_EQ(dot(w, 0, 0), 0);
}

// The table carries no count, so its length has to be found from its entries. The cases cover the
// conditions that end the count, then a sheet's box, then the craft switched off while the pages
// go on.
TEST_F(MenuArt, CraftTablesEndEachWay) {
    struct c {
        const char *name;
        std::vector<uint32_t> table;
        int frames; // counted frames of sheet 0 (0: the craft is off)
    };
    const u32 past = 0x400000;
    // Seventy equal, usable entries leave only the limit of 64 to stop the count. In the third
    // case a fourth entry follows the small offset but is not counted.
    const c cases[] = {
        {"a zero entry", {16, 0x50, 0}, 2},
        {"an entry past the image", {16, 0x50, past}, 2},
        {"the smallest offset under the table", {0x60, 0x80, 0x10, 0x90}, 3},
        {"64 entries", std::vector<uint32_t>(70, 0x200), 64},
        {"a first entry of zero", {0, 16}, 0},
    };
    for (const c &k : cases) {
        pel_menu_art_reset_for_test();
        pel_rom_reset_for_test();
        img = pel_page_kit_image();
        pel_page_kit_craft_sheet(&img, 0, k.table, std::min(int(k.table.size()), 8));
        install();
        // A sheet that cannot be used does not fail the setup; only its own pointer from
        // pel_menu_craft is null.
        ASSERT_EQ(pel_menu_art_setup(), 1) << k.name << ": the craft alone fails";
        const pel_craft_sheet *s = pel_menu_craft(0);
        if (k.frames == 0) {
            EXPECT_EQ(s, nullptr) << k.name;
            continue;
        }
        ASSERT_NE(s, nullptr) << k.name;
        EXPECT_EQ(s->frames, k.frames) << k.name;
    }
    // The kit's sheets: one 16 x 16 piece at (-8 - 2k, -8 - f), so the box spans both frames.
    pel_menu_art_reset_for_test();
    pel_rom_reset_for_test();
    img = pel_page_kit_image();
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    const pel_craft_sheet *s = pel_menu_craft(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 16);
    // For sheet 1 both pieces start at x = -10 and their tops are at -8 and -9. The shared box
    // runs from -9 to 8, so it is 17 high, and its origin is (10, 9).
    EXPECT_EQ(s->h, 17);
    EXPECT_EQ(s->ox, 10);
    EXPECT_EQ(s->oy, 9);
    EXPECT_EQ(pel_menu_craft_palette(), 0x25062u + 32);
    // No palette byte: the craft is off, the pages are not.
    pel_menu_art_reset_for_test();
    pel_rom_reset_for_test();
    img[0x1ABDF] = 0;
    install();
    EXPECT_EQ(pel_menu_art_setup(), 1);
    EXPECT_EQ(pel_menu_craft(0), nullptr);
}

TEST_F(MenuArt, BadBoardsLeaveEveryPageBlankForTheRun) {
    struct c {
        const char *name;
        std::vector<uint16_t> words;
    };
    // Forty band breaks with no 0xFFFF among them, so the list can only be stopped by the address
    // limit.
    std::vector<uint16_t> no_end;
    for (int i = 0; i < 40; i++) no_end.push_back(0x8000);
    // The board is 14 x 7 tiles. Four pieces of four tiles reach column 16, two bands of four
    // reach row 8, and a 16-tile piece starting at 90 would need tiles up to 105.
    const c cases[] = {
        {"15 tiles across",
         {0x0F00, 0x8000 | 1664, 0, 0x0F00, 0x8000 | 1664, 0, 0x0F00, 0x8000 | 1664, 0, 0x0F00,
          0x8000 | 1664, 0, 0xFFFF}},
        {"8 down", {0x0F00, 0x8000 | 1664, 0, 0x8000, 0x0F00, 0x8000 | 1664, 0, 0xFFFF}},
        {"past the block", {0x0F00, 0x8000 | (1664 + 90), 0, 0xFFFF}},
        {"no end by 0x1F589", no_end},
    };
    for (const c &k : cases) {
        pel_menu_art_reset_for_test();
        pel_rom_reset_for_test();
        img = pel_page_kit_image();
        pel_page_kit_board_list(&img, k.words);
        install();
        EXPECT_EQ(pel_menu_art_setup(), -1) << k.name;
        // The second call must give the same answer without a reset in between: the failure is
        // remembered.
        EXPECT_EQ(pel_menu_art_setup(), -1) << k.name << ": failed for good";
        EXPECT_EQ(pel_menu_art_state(), -1);
        EXPECT_EQ(pel_menu_craft(0), nullptr);
        std::fill(pic.begin(), pic.end(), 0u);
        pel_menu_page(area(), 704, 2, 40, 56);
        pel_menu_page(area(), 704, 1, 40, 56);
        pel_menu_page(area(), 704, 3, 40, 56);
        int drawn = 0;
        for (u32 p : pic) drawn += p != 0;
        EXPECT_EQ(drawn, 0) << k.name;
    }
    // The kit's own list fills the 112 x 56 board with its 98 tiles.
    pel_menu_art_reset_for_test();
    pel_rom_reset_for_test();
    img = pel_page_kit_image();
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    const std::vector<uint8_t> tiles = unpacked(0x25AC44);
    const u8 *b = pel_menu_board_art();
    EXPECT_EQ(b[0], pel_page_kit_dot(tiles, 0, 4, 0, 0));
    // Dot (100, 40) lies in the piece that starts at (96, 32), so it is that piece's dot (4, 8).
    // Its six tiles, 92 to 97, are the last of the 98 and stand three high.
    EXPECT_EQ(b[40 * 112 + 100], pel_page_kit_dot(tiles, 92 * 32, 3, 4, 8)) << "band 1, last piece";
}

TEST_F(MenuArt, DrawsClipToTheSidesAndTheTopAndTextKeepsItsAdvance) {
    install();
    ASSERT_EQ(pel_menu_font_load(), 1);
    u32 pal[32];
    // Each palette entry holds its own index in the low bits, so the colour found in the picture
    // tells which dot value was drawn.
    for (int i = 0; i < 32; i++) pal[i] = 0xFF000000u | u32(i);
    pel_art a{};
    a.w = 4;
    a.h = 3;
    std::memset(a.px, 7, 12);
    a.px[1] = 0; // an open dot keeps what lies under it
    struct c {
        int side, x, y, top;
        int left, right, first_row; // columns drawn and the first row
    };
    // The 4 x 3 picture is pushed over each edge. With side 56 the area begins at -56, so x = -58
    // leaves columns -56 and -55; with side 0 it ends at 319, so x = 318 leaves two. A top of 5
    // cuts row 4, and y = 222 leaves rows 222 and 223.
    const c cases[] = {{0, -2, 10, 0, 0, 1, 10},       {56, -58, 10, 0, -56, -55, 10},
                       {56, 317, 10, 0, 317, 320, 10}, {0, 318, 10, 0, 318, 319, 10},
                       {10, 20, 4, 5, 20, 23, 5},      {0, 20, 222, 0, 20, 23, 222}};
    for (const c &k : cases) {
        std::fill(pic.begin(), pic.end(), 0x12345678u);
        pel_menu_target(area(), 704, k.top, k.side);
        pel_menu_draw(&a, k.x, k.y, pal);
        for (int y = 0; y < 224; y++)
            for (int x = -192; x < 512; x++) {
                const bool in = x >= k.left && x <= k.right && y >= k.first_row && y < k.y + 3 &&
                                !(x == k.x + 1 && y == k.y);
                EXPECT_EQ(at(x, y) == (0xFF000000u | 7), in) << k.side << " " << x << "," << y;
                // Stops at the first dot that changed where nothing belongs, whatever its colour;
                // the line above would miss a stray dot that is not colour 7.
                if (at(x, y) != 0x12345678u && !in) FAIL();
            }
    }
    // Lower case and spaces draw nothing but advance 8; big letters advance 16.
    std::fill(pic.begin(), pic.end(), 0u);
    pel_menu_target(area(), 704, 0, 0);
    pel_menu_text("a b", 8, 0, pal);
    pel_menu_text("b:", 8, 20, pal);
    // The total over the whole picture must equal the count inside the colon's box at (16, 20).
    // That proves both that the letters and the space drew nothing and that the b moved the colon
    // 8 dots on.
    int drawn = 0;
    for (u32 p : pic) drawn += p != 0;
    EXPECT_EQ(
        drawn, 0 + [&] {
            int n = 0;
            for (int y = 20; y < 36; y++)
                for (int x = 16; x < 24; x++) n += at(x, y) != 0;
            return n;
        }());
    const pel_art *colon = pel_menu_art_get(PEL_ART_FONT, 36);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++)
            if (u8 d = dot(colon, x, y)) {
                EXPECT_EQ(at(16 + x, 20 + y), pal[d]);
            }
    // The big letters need the full setup; until here only the font was loaded.
    ASSERT_EQ(pel_menu_art_setup(), 1);
    std::fill(pic.begin(), pic.end(), 0u);
    pel_menu_target(area(), 704, 0, 0);
    // Z and the space take 16 dots each, so A starts at column 32.
    pel_menu_big("Z A", 0, 0, pal);
    const pel_art *A = pel_menu_art_get(PEL_ART_BIG, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(at(32 + x, y), dot(A, x, y) ? pal[dot(A, x, y)] : 0u);
}

// Red, green and blue sit in bits 1 to 3, 5 to 7 and 9 to 11 of a word, each 0 to 7. A level v
// becomes v * 255 / 7, or v * 255 / 14 at half brightness, rounded down: red 5 gives 182 (0xB6)
// and 91 (0x5B). No cartridge is needed for this.
TEST_F(MenuArt, PalettesAtBothBrightnesses) {
    const u16 words[16] = {0x0000, 0x000E, 0x00E0, 0x0E00, 0x0222, 0x0444, 0x0666, 0x0ECA};
    u32 normal[16], half[16];
    pel_menu_pal_words(normal, words, 0);
    pel_menu_pal_words(half, words, 1);
    EXPECT_EQ(normal[0], 0xFF000000u);
    EXPECT_EQ(normal[1], 0xFFFF0000u);
    EXPECT_EQ(normal[2], 0xFF00FF00u);
    EXPECT_EQ(normal[3], 0xFF0000FFu);
    EXPECT_EQ(normal[4], 0xFF242424u); // 1 * 255 / 7
    EXPECT_EQ(half[1], 0xFF7F0000u);   // 7 * 255 / 14
    EXPECT_EQ(half[5], 0xFF242424u);   // 2 * 255 / 14
    EXPECT_EQ(normal[7], 0xFFB6DAFFu); // red 5, green 6, blue 7
    EXPECT_EQ(half[7], 0xFF5B6D7Fu);
}

TEST_F(MenuArt, QuiltedBoardsAreCachedInOrderAndOtherwiseStretched) {
    install();
    ASSERT_EQ(pel_menu_art_setup(), 1);
    g_pel_up_calls.pel_up_quilt_board = record_quilt;
    g_quilt_fail_w = 150;
    // Six different sizes and one repeat. The fifth different size fills the cache, so 316 x 56 is
    // turned away without a call to the quilter.
    const int sizes[7][2] = {{134, 201}, {150, 56}, {164, 92}, {134, 201},
                             {200, 56},  {300, 56}, {316, 56}};
    for (const auto &s : sizes) pel_menu_grown(s[0], s[1]);
    ASSERT_EQ(g_quilts.size(), 5u) << "five sizes, the repeat answered from the cache";
    EXPECT_EQ(g_quilts[0].seed, 134u * 1000 + 201);
    EXPECT_EQ(g_quilts[0].overlap, 12);
    EXPECT_EQ(g_quilts[0].tolerance, 5);
    EXPECT_NE(pel_menu_grown(134, 201), nullptr);
    // The failed size keeps its place in the cache; asking again must not call the quilter, which
    // the count of five below confirms.
    EXPECT_EQ(pel_menu_grown(150, 56), nullptr) << "a failure is kept as none";
    EXPECT_EQ(pel_menu_grown(316, 56), nullptr) << "a sixth size";
    EXPECT_EQ(g_quilts.size(), 5u);

    // The stretched board: rows above 56 repeat rows 8..47, columns past 112 repeat 8..103.
    const u8 *b = pel_menu_board_art();
    u32 pal[16];
    pel_menu_pal(pal, 0x1F06E, 0);
    struct c {
        int w, h, x, y, sx, sy;
    };
    // These sizes have no quilt, so the board is stretched. The first and last 8 dots of a side
    // stay fixed and the middle repeats: column 200 reads 8 + 192 % 96 = 8, while column 310, 6
    // from the right end, reads 112 - 6 = 106. Row 60 of 100 reads 8 + 52 % 40 = 20.
    const c cases[] = {{316, 56, 5, 3, 5, 3},       {316, 56, 200, 20, 8 + 192 % 96, 20},
                       {316, 56, 310, 50, 106, 50}, {80, 30, 75, 25, 107, 51},
                       {80, 30, 40, 12, 40, 12},    {80, 100, 10, 60, 10, 8 + 52 % 40},
                       {80, 100, 10, 95, 10, 51}};
    for (const c &k : cases) {
        std::fill(pic.begin(), pic.end(), 0u);
        pel_menu_target(area(), 704, 0, 0);
        pel_menu_board(0, 0, k.w, k.h, 0);
        const u8 d = b[k.sy * 112 + k.sx];
        EXPECT_EQ(at(k.x, k.y), d ? pal[d] : 0u) << k.w << "x" << k.h << " " << k.x << "," << k.y;
    }
    // A quilted size draws its own dots.
    std::fill(pic.begin(), pic.end(), 0u);
    pel_menu_target(area(), 704, 0, 0);
    pel_menu_board(10, 0, 134, 201, 1);
    u32 half[16];
    pel_menu_pal(half, 0x1F06E, 1);
    // The recorder's first two dots are 1 and 2, and the last argument of 1 asks for the dim
    // palette.
    EXPECT_EQ(at(10, 0), half[1]);
    EXPECT_EQ(at(11, 0), half[2]);
}

TEST_F(MenuArt, RandomBytesAtEveryArtPlaceNeverReadOutside) {
    const u32 places[] = {0x3E5D8,  0x3E700, 0x100000 + 4 * 29, 0x100000 + 4 * 234, 0x280E8 + 0x2C,
                          0x340000, 0x1F54A, 0x1ABDF,           PEL_PAGE_KIT_HERO};
    for (u32 seed = 1; seed <= 9; seed++) {
        pel_menu_art_reset_for_test();
        pel_rom_reset_for_test();
        img = pel_page_kit_image();
        // Nine seeds over nine places: seeds 1 to 8 take entries 1 to 8 and seed 9 wraps to entry
        // 0, so each place is hit once.
        const u32 at_ = places[seed % (sizeof places / sizeof *places)];
        const pel_cart_bytes noise = pel_cart_random(96, seed);
        pel_cart_put(&img, at_, noise);
        install();
        const int r = pel_menu_art_setup();
        // Noise may happen to form usable data, so either result is accepted. What is fixed is
        // that a failed setup draws nothing.
        EXPECT_TRUE(r == 1 || r == -1);
        std::fill(pic.begin(), pic.end(), 0u);
        pel_menu_page(area(), 704, 2, 40, 56);
        if (r == -1) {
            int drawn = 0;
            for (u32 p : pic) drawn += p != 0;
            EXPECT_EQ(drawn, 0);
        }
    }
}

} // namespace
