// Screen set-up, pattern names, the cell-column builder and the column dot writers.
#include "host/mem.h"
#include "video/bge_local.h"

#include "tests/support/corpus_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

// Fixture for the set-up and column tests. Every test starts from cleared memory and a zeroed
// register record, so planes start at VRAM address 0 and names take two words unless a test says
// otherwise. The colour mask starts at 1024 entries.
class Cols : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        r_bge_load_cram_reset_for_test();
        g_rlive = bge_live{};
        g_bge_chip.cram_mask = 0x3FF;
        next_epoch();
    }
    // Tests step the epoch after changing VRAM or registers that an earlier build has already
    // read, so that the next build sees the change. A next value of 0 is replaced by 1, so
    // stepping never leaves the epoch at 0.
    static void next_epoch() { g_bge_chip.epoch = g_bge_chip.epoch + 1 ? g_bge_chip.epoch + 1 : 1; }
};

// Builds the column list of len dots of map line y from map x of screen n in colour mode mode.
column_list build(int n, int mode, u32 y, u32 x, int len) {
    screen_setup su;
    r_bge_setup_screen(&su, n);
    column_request req;
    r_bge_nbg_request(&req, &su, mode, y);
    column_list list;
    // The 0xCD fill makes a field the builder leaves unset show up as garbage instead of a
    // plausible zero. Only entries below list.count may be relied on.
    std::memset(&list, 0xCD, sizeof list);
    r_bge_nbg_columns_build(&list, &req, mode, y, x, len);
    return list;
}

// The register arrays hold a different run of values each, so a field filled from the wrong array
// or the wrong slot fails its comparison.
TEST_F(Cols, ScreenSetUp) {
    bge_live &l = g_rlive;
    for (int i = 0; i < 5; i++) {
        l.cram_offset[i] = u8(i + 1);
        l.screen_prio[i] = u8(i + 2);
        l.screen_ratio[i] = u8(i + 10);
        l.special_cc[i] = u8(i & 3);
        l.special_prio[i] = u8((i + 1) & 3);
    }
    // Bits 1 and 4. Screen 5 is looked up through slot 0, whose bit is clear, so it gets no colour
    // calculation.
    l.cc_enable = 0x12; // NBG1 and RBG0
    l.screen[5].one_word = 0;
    l.screen[5].char2x2 = 1;
    l.screen[5].plane_size = 1;
    l.screen[1].one_word = 1;
    l.screen[1].plane_size = 2;

    screen_setup su;
    // Screen 5 keeps its own plane settings but takes offset, priority, ratio and the special
    // modes from slot 0: offset 0 + 1, priority 0 + 2, ratio 0 + 10.
    r_bge_setup_screen(&su, 5);
    EXPECT_EQ(su.screen, &l.screen[5]);
    EXPECT_EQ(su.index, 5);
    EXPECT_EQ(su.reg_index, 0);
    EXPECT_EQ(su.cram_offset, 1);
    EXPECT_EQ(su.priority, 2);
    EXPECT_EQ(su.ratio, 10);
    EXPECT_EQ(su.cc_enable, 0);
    EXPECT_EQ(su.prio_mode, 1);
    // Page size is names per page times bytes per name. Here 2 x 2 characters give 32 x 32 names
    // of 4 bytes, 4096; the later checks give 64 x 64 x 2 = 8192, 64 x 64 x 4 = 16384 and 32 x 32
    // x 2 = 2048.
    EXPECT_EQ(su.page_bytes, 4096);
    EXPECT_EQ(su.plane_w, 2);
    EXPECT_EQ(su.plane_h, 1);
    // The shifts are base-2 logarithms of the plane's size in dots: two pages of 512 dots are
    // 1024, shift 10, and one page is shift 9.
    EXPECT_EQ(su.plane_w_shift, 10);
    EXPECT_EQ(su.plane_h_shift, 9);

    r_bge_setup_screen(&su, 1);
    EXPECT_EQ(su.reg_index, 1);
    EXPECT_EQ(su.cc_enable, 1);
    EXPECT_EQ(su.cc_mode, 1);
    EXPECT_EQ(su.page_bytes, 8192);
    EXPECT_EQ(su.plane_w, 1);
    EXPECT_EQ(su.plane_h, 2);
    EXPECT_EQ(su.plane_h_shift, 10);
    r_bge_setup_screen(&su, 4);
    EXPECT_EQ(su.cc_enable, 1);
    EXPECT_EQ(su.page_bytes, 16384);
    l.screen[4].one_word = 1;
    l.screen[4].char2x2 = 1;
    r_bge_setup_screen(&su, 4);
    EXPECT_EQ(su.page_bytes, 2048);
}

// Each row stores one pattern name at the start of plane A and decodes it through a single 8-dot
// column. First row: 0xC005 has both flip bits and palette 5, so the colour base is 0x100 + 5 * 16
// = 0x150, and character 0x123 * 32 is address 0x2460.
TEST_F(Cols, PatternNames) {
    struct Case {
        const char *name;
        u8 one_word, char2x2, char_mode, colour_mode;
        // w1 matters only for two-word names. In one-word rows it lands in the next name's place,
        // which a column of 8 dots from x 0 does not reach. sup supplies the character and palette
        // bits a one-word name has no room for: 3 with 0x07F gives character 0xC7F.
        u16 sup, w0, w1;
        u8 cram_offset;
        u32 mask;
        u32 char_addr;
        u8 vflip, hflip;
        // The base is masked after the colour RAM offset is added: bank 3 is 0x300, plus offset
        // 0x100 is 0x400, which becomes 0 under mask 0x3FF and stays 0x400 under 0x7FF.
        u32 colour_base;
    } cases[] = {
        {"two words, 16 colours", 0, 0, 0, 0, 0, 0xC005, 0x0123, 1, 0x3FF, 0x2460, 1, 7, 0x150},
        {"two words, 256 colours", 0, 0, 0, 1, 0, 0xC005, 0x0123, 1, 0x3FF, 0x2460, 1, 7, 0x100},
        {"256 colours bank 3, masked", 0, 0, 0, 1, 0, 0x0035, 0x0001, 1, 0x3FF, 0x20, 0, 0, 0x000},
        {"256 colours bank 3 in 2048", 0, 0, 0, 1, 0, 0x0035, 0x0001, 1, 0x7FF, 0x20, 0, 0, 0x400},
        {"2048 colours ignore the palette", 0, 0, 0, 2, 0, 0x007F, 0x7FFF, 2, 0x7FF, 0xFFFE0, 0, 0,
         0x200},
        {"one word, 1 x 1", 1, 0, 0, 0, 0x0003, 0x1C7F, 0, 0, 0x3FF, 0xC7F * 32, 1, 7, 0x10},
        {"one word, 256 colours palette", 1, 0, 0, 1, 0x00E3, 0x1C7F, 0, 0, 0x3FF, 0xC7F * 32, 1, 7,
         0x100},
        {"one word, 16 colours supplement palette", 1, 0, 0, 0, 0x00E0, 0x2000, 0, 0, 0x7FF, 0, 0,
         0, 0x720},
        {"one word, number mode 1", 1, 0, 1, 0, 0x001C, 0x1C7F, 0, 0, 0x3FF, 0x7C7F * 32, 0, 0,
         0x10},
        // Left half of a flipped 2 x 2 character: the right cell.
        {"one word, 2 x 2", 1, 1, 0, 0, 0x0007, 0x0C05, 0, 0, 0x3FF, 0x1017 * 32 + 32, 1, 7, 0},
        {"one word, 2 x 2, number mode 1", 1, 1, 1, 0, 0x0013, 0x0C05, 0, 0, 0x3FF, 0x7017 * 32, 0,
         0, 0},
        {"two words, 2 x 2, 256 colours", 0, 1, 0, 1, 0, 0x4000, 0x0010, 0, 0x3FF, 0x200 + 64, 0, 7,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        next_epoch();
        bge_screen &b = g_rlive.screen[0];
        // Start from a zeroed screen so no setting carries over from the previous row; the epoch
        // step above is needed because every row reuses the same VRAM address.
        b = bge_screen{};
        b.one_word = c.one_word;
        b.char2x2 = c.char2x2;
        b.char_mode = c.char_mode;
        b.colour_mode = c.colour_mode;
        b.supplement = c.sup;
        b.plane[0] = 0x10000;
        g_rlive.cram_offset[0] = c.cram_offset;
        g_bge_chip.cram_mask = c.mask;
        mem_w16(MEM_BGE_VRAM + 0x10000, c.w0);
        mem_w16(MEM_BGE_VRAM + 0x10002, c.w1);
        column_list l = build(0, c.colour_mode, 0, 0, 8);
        // Stop here on a wrong count, because the checks below read cols[0].
        ASSERT_EQ(l.count, 1);
        EXPECT_EQ(l.cols[0].char_addr, c.char_addr);
        EXPECT_EQ(l.cols[0].vflip, c.vflip);
        EXPECT_EQ(l.cols[0].hflip, c.hflip);
        EXPECT_EQ(l.cols[0].colour_base, c.colour_base);
    }
}

// A 256-colour cell is 64 bytes, so the right half of a character lies 64 bytes after the left.
// Horizontal flip has to swap the two halves as well as the dots inside each cell.
TEST_F(Cols, TwoByTwoHalvesAndFlips) {
    bge_screen &b = g_rlive.screen[1];
    b.char2x2 = 1;
    b.colour_mode = 1;
    b.plane[0] = 0x20000;
    // Two characters side by side: 0x100 unflipped, 0x200 flipped horizontally.
    mem_w32(MEM_BGE_VRAM + 0x20000, 0x00000100);
    mem_w32(MEM_BGE_VRAM + 0x20004, 0x40000200);
    column_list l = build(1, 1, 0, 0, 32);
    ASSERT_EQ(l.count, 4);
    EXPECT_EQ(l.cols[0].char_addr, 0x100u * 32);
    EXPECT_EQ(l.cols[1].char_addr, 0x100u * 32 + 64);
    EXPECT_EQ(l.cols[2].char_addr, 0x200u * 32 + 64) << "left half of a flipped character";
    EXPECT_EQ(l.cols[3].char_addr, 0x200u * 32) << "right half of a flipped character";
}

// The map is 1024 dots wide, two planes of 512. Twenty dots from x 5 split into 3 + 8 + 8 + 1: a
// cut first cell, whole cells, then a cut last one.
TEST_F(Cols, ColumnWalk) {
    g_rlive.screen[2].plane[0] = 0x10000;
    g_rlive.screen[2].plane[1] = 0x30000;
    // Map column 0 (plane A) and the last column of the map (plane B, cell 63).
    mem_w32(MEM_BGE_VRAM + 0x10000, 0x00000011);
    mem_w32(MEM_BGE_VRAM + 0x30000 + 63 * 4, 0x00000022);

    column_list l = build(2, 0, 0, 5, 20);
    ASSERT_EQ(l.count, 4);
    const u8 dots[4] = {3, 8, 8, 1}, first[4] = {5, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(l.cols[i].dots, dots[i]) << i;
        EXPECT_EQ(l.cols[i].first_dot, first[i]) << i;
    }
    EXPECT_EQ(l.x0, 5);
    EXPECT_EQ(l.len, 20);
    EXPECT_EQ(l.row_key, 0u);

    // Dots 1021 to 1023 are the last three of plane B's cell 63; the other eight come from x 0
    // again.
    l = build(2, 0, 0, 1021, 11);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.cols[0].dots, 3);
    EXPECT_EQ(l.cols[0].char_addr, 0x22u * 32);
    EXPECT_EQ(l.cols[1].dots, 8);
    EXPECT_EQ(l.cols[1].char_addr, 0x11u * 32) << "wraps to map column 0";

    l = build(2, 0, 13, 0, 0);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.all_clear, 1);
    EXPECT_EQ(l.row_key, 1u);
    l = build(2, 1, 13, 0, 0);
    EXPECT_EQ(l.all_clear, 1);
    l = build(2, 2, 13, 0, 0);
    EXPECT_EQ(l.all_clear, 0);

    l = build(2, 0, 0, 0, 704);
    EXPECT_EQ(l.count, 88);
    // An unaligned start costs one more column: 7 dots, then 87 whole cells, then 1 dot make 704.
    // The list must have room for these 89.
    l = build(2, 0, 0, 1, 704);
    EXPECT_EQ(l.count, 89);
}

// In priority mode 1 the name's special bit replaces the low bit of the screen's priority: 5
// becomes 4 without it, 4 becomes 5 with it. Modes 0 and 2 keep the priority. Colour calculation
// mode 1 follows the name's bit; the other modes set the flag whenever the screen is enabled.
TEST_F(Cols, PriorityAndColourCalculationOfAColumn) {
    struct Case {
        int prio_mode, priority, cc_enable, cc_mode;
        u16 w0; // bit 13 special priority, bit 12 special colour calculation
        u8 prio, cc;
    } cases[] = {
        {1, 5, 0, 0, 0x0000, 4, 0}, {1, 4, 0, 0, 0x2000, 5, 0}, {0, 5, 0, 0, 0x0000, 5, 0},
        {2, 5, 0, 0, 0x0000, 5, 0}, {1, 7, 0, 0, 0x2000, 7, 0}, {0, 3, 1, 1, 0x0000, 3, 0},
        {0, 3, 1, 1, 0x1000, 3, 1}, {0, 3, 1, 0, 0x0000, 3, 1}, {0, 3, 1, 2, 0x0000, 3, 1},
        {0, 3, 1, 3, 0x0000, 3, 1}, {0, 3, 0, 1, 0x1000, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.prio_mode << " " << c.priority << " " << c.cc_mode);
        next_epoch();
        g_rlive.special_prio[3] = u8(c.prio_mode);
        g_rlive.screen_prio[3] = u8(c.priority);
        g_rlive.cc_enable = u8(c.cc_enable << 3);
        g_rlive.special_cc[3] = u8(c.cc_mode);
        mem_w16(MEM_BGE_VRAM, c.w0);
        column_list l = build(3, 0, 0, 0, 8);
        EXPECT_EQ(l.cols[0].priority, c.prio);
        EXPECT_EQ(l.cols[0].cc, c.cc);
        // cc4 is the same flag repeated in four bytes and must agree with cc.
        EXPECT_EQ(l.cols[0].cc4, c.cc ? 0x01010101u : 0u);
    }
}

TEST_F(Cols, AllClearLooksAtTheWholeCell) {
    bge_screen &b = g_rlive.screen[0];
    b.plane[0] = 0x10000;
    // Line 0 of a 16-colour map whose names all point at character 0x40 (zero cells).
    for (u32 i = 0; i < 64; i++) mem_w32(MEM_BGE_VRAM + 0x10000 + 4 * i, 0x40);
    EXPECT_EQ(build(0, 0, 0, 0, 320).all_clear, 1);
    // One byte in another row of that cell: not clear (after the next composition).
    mem_w8(MEM_BGE_VRAM + 0x40 * 32 + 31, 1);
    next_epoch();
    EXPECT_EQ(build(0, 0, 0, 0, 320).all_clear, 0);
    EXPECT_EQ(build(0, 1, 0, 0, 320).all_clear, 0) << "256-colour cells are 64 bytes";
    mem_w8(MEM_BGE_VRAM + 0x40 * 32 + 31, 0);
    mem_w8(MEM_BGE_VRAM + 0x40 * 32 + 63, 1);
    next_epoch();
    EXPECT_EQ(build(0, 0, 0, 0, 320).all_clear, 1) << "beyond a 16-colour cell";
    // Asked in the same epoch as the 16-colour build above, which found the first 32 bytes clear.
    // That answer must not be reused for a 64-byte cell.
    EXPECT_EQ(build(0, 1, 0, 0, 320).all_clear, 0);
    EXPECT_EQ(build(0, 2, 0, 0, 320).all_clear, 0) << "never in 2048 colours";
    mem_w8(MEM_BGE_VRAM + 0x40 * 32 + 63, 0);
    next_epoch();
    EXPECT_EQ(build(0, 2, 0, 0, 320).all_clear, 0);

    // A 2 x 2 character flipped vertically shows its lower cells on its top lines.
    b.char2x2 = 1;
    b.one_word = 0;
    for (u32 i = 0; i < 32; i++) mem_w32(MEM_BGE_VRAM + 0x10000 + 4 * i, 0x80000080);
    mem_w8(MEM_BGE_VRAM + 0x80 * 32 + 64 + 5, 0x10); // lower left cell
    next_epoch();
    EXPECT_EQ(build(0, 0, 0, 0, 320).all_clear, 0);
    EXPECT_EQ(build(0, 0, 8, 0, 320).all_clear, 1);
}

// --- Column dot writers ------------------------------------------------------------------

struct Writer {
    const char *name;
    line_cols_fn fn;
    // deep means one byte per dot instead of four bits. opaque means code 0 is drawn like any
    // other code. msb means the flag comes from the colour entry's top bit instead of the column's
    // cc.
    int deep, opaque, msb;
};
// The order matters: DotOrderAndFlips picks the transparent and opaque 16-colour writers as
// WRITERS[0] and WRITERS[1].
const Writer WRITERS[8] = {
    {"line_cols_00", r_bge_line_cols_00, 0, 0, 0},
    {"line_cols_01", r_bge_line_cols_01, 0, 1, 0},
    {"line_cols_m00", r_bge_line_cols_m00, 0, 0, 1},
    {"line_cols_m01", r_bge_line_cols_m01, 0, 1, 1},
    {"line_cols_10", r_bge_line_cols_10, 1, 0, 0},
    {"line_cols_11", r_bge_line_cols_11, 1, 1, 0},
    {"line_cols_m10", r_bge_line_cols_m10, 1, 0, 1},
    {"line_cols_m11", r_bge_line_cols_m11, 1, 1, 1},
};

// Adds a known palette and a layer record filled with a marker, so tests can call the writers
// directly on hand-made columns without building a list from VRAM.
class Writers : public Cols {
  protected:
    void SetUp() override {
        Cols::SetUp();
        // Entry i shows as colour 0x10000 + i, so a dot's colour names its index.
        for (u32 i = 0; i < 2048; i++) {
            g_bge_chip.cram_rgb[i] = 0x10000 + i;
            g_bge_chip.cram_msb[i] = u8(i & 1);
        }
        // Must follow any direct fill of cram_rgb and cram_msb and come before a writer runs; the
        // random test does the same after its own fill.
        r_bge_cram_planes_update();
        g_bge_chip.cram_mask = 0x7FF;
        layer.reset(new bge_layer);
        clear_layer();
    }
    // 0xEE is no priority, flag or ratio these tests use, and 0xEEEEEEEE is no colour they store,
    // so a dot still holding the marker was not written.
    void clear_layer() {
        std::memset(layer->prio, 0xEE, sizeof layer->prio);
        std::memset(layer->flags, 0xEE, sizeof layer->flags);
        std::memset(layer->ratio, 0xEE, sizeof layer->ratio);
        for (u32 &c : layer->rgb) c = 0xEEEEEEEE;
    }
    std::unique_ptr<bge_layer> layer;
};

column_list one_column(u32 char_addr, u8 first, u8 dots, u8 hflip) {
    column_list l{};
    l.count = 1;
    // The values are positional: address, colour base, cc4, first dot, dot count, vertical flip,
    // horizontal flip, priority, cc. Reordering the fields of cell_column would silently change
    // their meaning.
    l.cols[0] = cell_column{char_addr, 0x100, 0x01010101, first, dots, 0, hflip, 6, 1};
    return l;
}

// The high four bits of a byte are the left dot. A flip value of 7 is XORed with the dot number,
// so a column starting at dot 5 reads dots 2, 1, 0 and gives codes 3, 2, 1. No code is 0, so both
// writers must agree.
TEST_F(Writers, DotOrderAndFlips) {
    mem_w32(MEM_BGE_VRAM + 0x400, 0x12345678);
    struct Case {
        u8 first, dots, hflip;
        u32 codes[8];
    } cases[] = {
        {0, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 8, 7, {8, 7, 6, 5, 4, 3, 2, 1}},
        {5, 3, 0, {6, 7, 8}},
        {5, 3, 7, {3, 2, 1}},
    };
    for (const Case &c : cases) {
        for (int opaque = 0; opaque < 2; opaque++) {
            SCOPED_TRACE(testing::Message()
                         << int(c.first) << " " << int(c.hflip) << " " << opaque);
            clear_layer();
            column_list l = one_column(0x400, c.first, c.dots, c.hflip);
            EXPECT_EQ(WRITERS[opaque].fn(&l, 0, 1, 10, 0, 0, 9, layer.get()), 1);
            for (int k = 0; k < c.dots; k++) {
                EXPECT_EQ(layer->rgb[10 + k], 0x10100 + c.codes[k]) << k;
                EXPECT_EQ(layer->prio[10 + k], 6);
                EXPECT_EQ(layer->flags[10 + k], 1);
                EXPECT_EQ(layer->ratio[10 + k], 9);
            }
            // The dots on either side of the column must keep the marker.
            EXPECT_EQ(layer->prio[9], 0xEE);
            EXPECT_EQ(layer->prio[10 + c.dots], 0xEE);
        }
    }
}

TEST_F(Writers, TransparentDotsAndEmptyRows) {
    mem_w32(MEM_BGE_VRAM + 0x400, 0x10000001);
    column_list l = one_column(0x400, 0, 8, 0);
    EXPECT_EQ(r_bge_line_cols_00(&l, 0, 1, 0, 0, 0, 3, layer.get()), 1);
    // A transparent dot gets priority 0 instead of being skipped.
    const u8 prio[8] = {6, 0, 0, 0, 0, 0, 0, 6};
    for (int k = 0; k < 8; k++) EXPECT_EQ(layer->prio[k], prio[k]) << k;

    // Three columns over an all-zero row.
    clear_layer();
    column_list z{};
    z.count = 3;
    for (int i = 0; i < 3; i++) z.cols[i] = cell_column{0x800, 0x30, 0, 0, 8, 0, 0, 5, 0};
    z.cols[2].dots = 5;
    // The last column is cut to 5 dots, so the three cover 8 + 8 + 5 = 21.
    z.cols[2].first_dot = 3;
    EXPECT_EQ(r_bge_line_cols_00(&z, 0, 3, 0, 0, 0, 3, layer.get()), 0);
    for (int k = 0; k < 21; k++) EXPECT_EQ(layer->prio[k], 0) << k;
    EXPECT_EQ(layer->prio[21], 0xEE);
    EXPECT_EQ(layer->rgb[0], 0xEEEEEEEEu) << "an empty row writes only the priorities";
    EXPECT_EQ(r_bge_line_cols_10(&z, 0, 3, 0, 0, 0, 3, layer.get()), 0);

    clear_layer();
    // An opaque writer draws code 0 as the first entry of the palette, 0x30, and returns 1 even
    // over zero rows.
    EXPECT_EQ(r_bge_line_cols_01(&z, 0, 3, 0, 0, 0, 3, layer.get()), 1);
    for (int k = 0; k < 21; k++) {
        EXPECT_EQ(layer->rgb[k], 0x10030u) << k;
        EXPECT_EQ(layer->prio[k], 5);
        EXPECT_EQ(layer->flags[k], 0);
    }
    // With first equal to end there is nothing to draw, and the opaque writers return 0 too.
    for (const Writer &w : WRITERS) EXPECT_EQ(w.fn(&z, 2, 2, 0, 0, 0, 3, layer.get()), 0) << w.name;
}

TEST_F(Writers, TopBitFlag) {
    // 256 colours: dots 0x02 (entry 0x102, top bit clear) and 0x03 (0x103, set).
    mem_w32(MEM_BGE_VRAM + 0x400, 0x02030000);
    column_list l = one_column(0x400, 0, 8, 0);
    // With the column's own flag off, a flag of 1 can only come from the colour entry.
    l.cols[0].cc = 0;
    l.cols[0].cc4 = 0;
    EXPECT_EQ(r_bge_line_cols_m10(&l, 0, 1, 0, 0, 0, 3, layer.get()), 1);
    EXPECT_EQ(layer->flags[0], 0);
    EXPECT_EQ(layer->flags[1], 1);
    EXPECT_EQ(layer->prio[2], 0);
    clear_layer();
    // The same two dots again as a cut column, which must give the same flags as a whole one.
    l.cols[0].dots = 2;
    EXPECT_EQ(r_bge_line_cols_m10(&l, 0, 1, 0, 0, 0, 3, layer.get()), 1);
    EXPECT_EQ(layer->flags[0], 0);
    EXPECT_EQ(layer->flags[1], 1);
}

// Every writer against the per-dot rules over random columns, rows and record positions.
TEST_F(Writers, MatchTheDotRulesOnRandomColumns) {
    std::mt19937 rng(4242);
    std::unique_ptr<u8[]> vram(new u8[MEM_BGE_VRAM_SIZE]);
    for (u32 i = 0; i < MEM_BGE_VRAM_SIZE; i++) {
        u32 r = rng();
        // About a quarter of the bytes are zeroed on purpose, so transparent dots are common.
        vram[i] = (r & 3) == 0 ? 0 : u8(r >> 8);
    }
    // Whole zero rows, so the empty-row path runs too.
    for (u32 i = 0; i < 4096; i++) {
        u32 a = (rng() & BGE_VRAM_MASK) & ~7u;
        std::memset(&vram[a], 0, 8);
    }
    mem_write(MEM_BGE_VRAM, vram.get(), MEM_BGE_VRAM_SIZE);
    for (u32 i = 0; i < 2048; i++) {
        g_bge_chip.cram_rgb[i] = rng() & 0xFFFFFF;
        g_bge_chip.cram_msb[i] = rng() & 1;
    }
    r_bge_cram_planes_update();
    int cases = 400;
    cases *= test_corpus_scale();
    for (int t = 0; t < cases; t++) {
        const Writer &w = WRITERS[rng() % 8];
        g_bge_chip.cram_mask = rng() & 1 ? 0x7FF : 0x3FF;
        column_list l{};
        l.count = int(rng() % 20);
        for (int i = 0; i < l.count; i++) {
            cell_column &c = l.cols[i];
            u32 r = rng();
            // One column in four starts in the last 16 bytes of VRAM, so its row can run past the
            // end and must wrap to address 0. The others use all 32 bits and rely on the address
            // mask.
            c.char_addr = rng() % 4 == 0 ? BGE_VRAM_MASK - (r & 15) : r;
            // Palettes of 16 colours start at a multiple of 16: the shuffle form's case.
            c.colour_base = rng() & g_bge_chip.cram_mask & (rng() & 1 ? ~15u : ~0u);
            c.cc = rng() & 1;
            c.cc4 = c.cc ? 0x01010101 : 0;
            c.first_dot = u8(rng() % 2 ? 0 : rng() % 8);
            // Keeps first_dot + dots within the cell and dots at least 1: from dot 5 the length is
            // 1 to 3, from dot 0 it is 1 to 8.
            c.dots = u8(c.first_dot ? 1 + rng() % (8 - c.first_dot) : 8 - rng() % 2 * (rng() % 8));
            c.vflip = rng() & 1;
            c.hflip = rng() & 1 ? 7 : 0;
            c.priority = u8(rng() % 8);
        }
        int first = l.count ? int(rng() % u32(l.count)) : 0;
        // end may equal first, so empty ranges are tested as well; the check on count avoids a
        // remainder by zero.
        int end = l.count ? first + int(rng() % u32(l.count - first + 1)) : 0;
        int dots = 0;
        for (int i = first; i < end; i++) dots += l.cols[i].dots;
        // The start is chosen so that the run fits the line, up to and including one that ends on
        // its last dot.
        int pos = int(rng() % u32(BGE_LINE_DOTS - dots + 1));
        u32 off0 = rng() & 0xFC, off1 = rng() & 0xFC;
        u8 ratio = u8(rng() % 32);
        clear_layer();
        // Every other case on the baseline instruction set: both forms meet the same rules.
        const int baseline = t & 1;
        g_bge_tune.baseline_simd = baseline;
        int got = w.fn(&l, first, end, pos, off0, off1, ratio, layer.get());
        // Put back before any check, since a failing ASSERT leaves the test at once and would
        // otherwise leave the setting on for later tests.
        g_bge_tune.baseline_simd = 0;

        SCOPED_TRACE(testing::Message() << w.name << " case " << t << " baseline " << baseline);
        // The return value starts at 1 for an opaque writer with a non-empty range; otherwise a
        // row with a set byte is needed.
        int expect = first < end && w.opaque;
        int p = pos;
        for (int i = first; i < end; i++) {
            const cell_column &c = l.cols[i];
            u32 row = c.char_addr + (c.vflip ? off1 : off0);
            int nz = 0;
            // The whole row is looked at, including dots the column cuts off. A column from dot 5
            // whose only set dot is 0 still makes the result 1, though it draws nothing.
            for (u32 b = 0; b < (w.deep ? 8u : 4u); b++) nz |= vram[(row + b) & BGE_VRAM_MASK];
            if (nz) expect |= 1;
            for (int k = 0; k < c.dots; k++, p++) {
                // s is the dot's place in the stored row. In 16 colours dot 3 is the low half of
                // byte 1.
                u32 s = (u32(c.first_dot) + u32(k)) ^ c.hflip;
                u32 code = w.deep ? vram[(row + s) & BGE_VRAM_MASK]
                                  : (vram[(row + s / 2) & BGE_VRAM_MASK] >> (s & 1 ? 0 : 4)) & 15;
                if (!w.opaque && code == 0) {
                    // Only the priority is checked, because colour, flag and ratio of a
                    // transparent dot are left open.
                    ASSERT_EQ(layer->prio[p], 0) << "dot " << p;
                    continue;
                }
                // The sum wraps inside colour RAM: base 0x3FF plus code 2 under mask 0x3FF is
                // entry 1.
                u32 idx = (c.colour_base + code) & g_bge_chip.cram_mask;
                ASSERT_EQ(layer->prio[p], c.priority) << "dot " << p;
                ASSERT_EQ(layer->rgb[p], g_bge_chip.cram_rgb[idx]) << "dot " << p;
                ASSERT_EQ(layer->flags[p], w.msb ? g_bge_chip.cram_msb[idx] : c.cc) << "dot " << p;
                ASSERT_EQ(layer->ratio[p], ratio) << "dot " << p;
            }
        }
        EXPECT_EQ(got, expect);
        // p now stands one past the last dot drawn, so everything outside pos to p - 1 must still
        // hold the marker. This catches wide stores that spill over either end.
        for (int q = 0; q < BGE_LINE_DOTS; q++) {
            if (q >= pos && q < p) continue;
            ASSERT_EQ(layer->prio[q], 0xEE) << "dot " << q << " outside the written range";
        }
    }
}

} // namespace
