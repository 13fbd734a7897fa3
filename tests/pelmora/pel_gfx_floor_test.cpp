// The final stage's floor pieces in the older look: the script's words followed, the floor art
// streamed into the look's video memory, and which cells show still art.
#include "host/mem.h"
#include "host/regs.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "tests/support/pel_cart.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr u32 WORK = 0x06098114; // the act script's work area
constexpr u32 FRAMES = 0x14718;
constexpr u32 PIECE = 0x060980A0;
constexpr u32 DEADLY_STEP = 0x060980A6;
constexpr u16 FF_INIT[8] = {0, 0x34, 0x34, 0, 0x34, 0x34, 0, 0};

// Frame lists: at cursor 0 frame 0x100; at 0x34 frame 0x200; at 0x40 a back-step of 4 to a
// back-step of 0x10 to 0x30 holding frame 0x80; at 0x60 a back-step of 0 (a loop).
pel_cart_bytes image(void) {
    pel_cart_bytes img = pel_cart_image(91);
    const struct {
        u32 at, word;
    } words[] = {{0, 0x100},     {0x34, 0x200}, {0x36, 0x210}, {0x40, 0x8000}, {0x42, 4},
                 {0x3C, 0x8001}, {0x3E, 0x0C},  {0x30, 0x80},  {0x60, 0x8000}, {0x62, 0}};
    for (const auto &w : words) pel_cart_put16(&img, FRAMES + w.at, w.word);
    return img;
}

class PelFloor : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(mem_init(), 1);
        pel_rom_reset_for_test();
        ASSERT_TRUE(pel_cart_install(image()));
    }
    void SetUp() override {
        mem_reset_for_test();
        pel_gfx_reset_for_test();
        g_pel_act.level = 22;
        std::memcpy(g_pel_look.ff, FF_INIT, sizeof FF_INIT);
        reg_set_l(reg_cell_b(4), WORK);
        mem_w16(WORK + 2, 0x34);
        mem_w16(WORK + 0x1E, 0x34);
    }
    u16 *ff = g_pel_look.ff;
    bool vram_is(u32 vram, u32 rom, u32 bytes) {
        for (u32 i = 0; i < bytes; i++)
            if (g_pel_vram[vram + i] != pel_r8(rom + i)) return false;
        return true;
    }
};

TEST_F(PelFloor, StreamsThePieceOfTheScriptsPieceWord) {
    const struct {
        const char *name;
        u16 piece, deadly, step;
        u32 floor_vram, edge_vram, h, src;
        u16 cursor_after;
    } cases[] = {
        {"piece 0 plain", 0, 0, 0, 0x0020, 0, 0x100, 0xE87FE + (5 * 0x100 >> 1), 2},
        {"piece 1 plain with edge art", 1, 0, 0, 0x0520, 0x0F20, 0x200, 0xE87FE + (5 * 0x200 >> 1),
         0x36},
        {"piece 2 deadly, early", 2, 1, 3, 0x0A20, 0x1120, 0x200, 0x15D9BA, 0x36},
        {"piece 2 deadly, late", 2, 1, 4, 0x0A20, 0x1120, 0x200, 0x15D4BA, 0x36},
    };
    for (const auto &c : cases) {
        SetUp();
        mem_w16(PIECE, c.piece);
        mem_w16(WORK + 0x26, c.deadly);
        mem_w16(DEADLY_STEP, c.step);
        const u32 v0 = g_pel_vram_version;
        pel_port_floor_art(-1);
        EXPECT_TRUE(vram_is(c.floor_vram, c.src, 1280)) << c.name;
        if (c.edge_vram) {
            EXPECT_TRUE(vram_is(c.edge_vram, 0x15A4BA + c.h, 512)) << c.name;
        }
        EXPECT_EQ(g_pel_vram_version, v0 + (c.edge_vram ? 2u : 1u)) << c.name;
        EXPECT_EQ(g_pel_line[c.floor_vram / 32], PEL_GFX_LINE_USER) << c.name;
        EXPECT_EQ(ff[c.piece], c.cursor_after) << c.name;
    }
}

TEST_F(PelFloor, FollowsTheScriptWithoutAPieceAndIgnoresBadStates) {
    mem_w16(PIECE, 3);
    mem_w16(WORK + 2, 0x40);
    mem_w16(WORK + 0x1E, 0x60);
    mem_w16(WORK + 0x20, 7);
    const u32 v0 = g_pel_vram_version;
    pel_port_floor_art(-1);
    EXPECT_EQ(g_pel_vram_version, v0) << "piece 3 streams nothing";
    EXPECT_EQ(ff[1], 0x40);
    EXPECT_EQ(ff[4], 0x40);
    EXPECT_EQ(ff[2], 0x60);
    EXPECT_EQ(ff[5], 0x60);
    EXPECT_EQ(ff[6], 7);
    for (u16 bad : {10, 11, 0xFFFF}) {
        mem_w16(WORK + 0x20, bad);
        pel_port_floor_art(-1);
        EXPECT_EQ(ff[6], 7) << bad;
    }
    mem_w16(WORK + 0x20, 9);
    pel_port_floor_art(-1);
    EXPECT_EQ(ff[6], 9);
    // An unchanged word does not move the cursor the stream has moved on.
    ff[1] = 0x50;
    pel_port_floor_art(-1);
    EXPECT_EQ(ff[1], 0x50);
    // Kinds 2 and 30 latch the words whatever they were.
    mem_w16(WORK + 2, 0x44);
    mem_w16(WORK + 0x1E, 0x66);
    pel_port_floor_art(2);
    EXPECT_EQ(ff[1], 0x44);
    EXPECT_EQ(ff[4], 0x44);
    EXPECT_EQ(ff[2], 0x60);
    pel_port_floor_art(30);
    EXPECT_EQ(ff[2], 0x66);
    EXPECT_EQ(ff[5], 0x66);
    pel_port_floor_art(5); // another kind: nothing
    EXPECT_EQ(ff[1], 0x44);
    // Outside the final stage nothing at all.
    g_pel_act.level = 21;
    mem_w16(WORK + 2, 0x34);
    pel_port_floor_art(-1);
    pel_port_floor_art(2);
    EXPECT_EQ(ff[1], 0x44);
}

TEST_F(PelFloor, BackStepsAndALoopingList) {
    // From 0x40: back 4 to 0x3C, back 0x0C to 0x30, frame 0x80: two back-steps.
    mem_w16(PIECE, 1);
    mem_w16(WORK + 2, 0x40);
    pel_port_floor_art(-1);
    EXPECT_TRUE(vram_is(0x0F20, 0x15A4BA + 0x80, 512));
    EXPECT_EQ(ff[1], 0x32);
    // A back-step of 0 loops: four reads, nothing copied, the cursor stays.
    mem_w16(WORK + 2, 0x60);
    const u32 v0 = g_pel_vram_version;
    pel_port_floor_art(-1);
    pel_port_floor_art(-1);
    EXPECT_EQ(g_pel_vram_version, v0);
    EXPECT_EQ(ff[1], 0x60);
}

TEST_F(PelFloor, StillArtOutsideTheOwnersRectangle) {
    const struct {
        const char *name;
        u16 state;
        int tile, col, row;
        int still; // 1: still art at want
        u32 want;
    } cases[] = {
        {"state 7, group 0, rectangle 0 streams", 7, 41, 500, 130, 0, 0},
        {"state 7, group 0, rectangle 1 still", 7, 50, 610, 150, 1, 0xEFAFE + 32 * 9},
        {"state 7, group 0, rectangle 2 still", 7, 121, 540, 170, 1, 0x15D2BA},
        {"state 7, group 0, outside the rectangles", 7, 41, 560, 130, 0, 0},
        {"state 0, group 1, rectangle 1 streams", 0, 81, 500, 160, 0, 0},
        {"state 0, group 1, rectangle 0 still", 0, 120, 552, 120, 1, 0xEFAFE + 32 * 39},
        {"state 0, group 1, rectangle 2 still", 0, 152, 611, 181, 1, 0x15D2BA + 32 * 15},
        {"edges of the tile ranges", 0, 40, 552, 120, 0, 0},
        {"edges of the tile ranges", 0, 153, 552, 120, 0, 0},
    };
    for (const auto &c : cases) {
        ff[6] = c.state;
        u32 art = 0;
        EXPECT_EQ(pel_floor_still(c.tile, c.col, c.row, &art), c.still) << c.name;
        if (c.still) {
            EXPECT_EQ(art, c.want) << c.name;
        }
    }
}

} // namespace
