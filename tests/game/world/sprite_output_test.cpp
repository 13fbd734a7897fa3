// The sprite chain as SPE commands (both modes and the two older conversions) and the large
// frames queued in extra_sprites.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The GV_map_layout value that changes the priority part of mode 0's colour word: palette 0 gives
// 0x4000 without attribute bit 15 and 0x7000 with it, where an ordinary layout gives 0x0000
// without it.
constexpr u32 FINAL_STAGE = 0x008A;
// boss_flash_cram: the colour-RAM command word, then the colour word a flash stores.
constexpr u32 FLASH_COLOUR = 0x06097FE2u;

// The fields of a 32-byte command that the tests look at. The defaulted comparison checks them all
// at once, so one EXPECT_EQ covers a whole conversion.
struct cmd {
    u16 ctrl, pmod, colr, srca, size;
    s16 xa, ya;
    bool operator==(const cmd &) const = default;
};
// n counts from the start of the list, not from the first sprite: with the count preset to 2, the
// first converted command is cmd_at(2).
cmd cmd_at(u32 n) {
    const u32 c = GT_spe_cmd_list.addr + 32 * n;
    return {mem_r16(c + SPE_OFF_CTRL), mem_r16(c + SPE_OFF_PMOD), mem_r16(c + SPE_OFF_COLR),
            mem_r16(c + SPE_OFF_SRCA), mem_r16(c + SPE_OFF_SIZE), mem_rs16(c + SPE_OFF_XA),
            mem_rs16(c + SPE_OFF_YA)};
}
// X and Y are table positions, 128 more than on the picture. In attr, bit 15 is priority, bits 13
// and 14 the palette, bits 12 and 11 the vertical and horizontal flips, and the low 11 bits the
// tile. In size, bits 2 and 3 hold the width in cells less one and bits 0 and 1 the height less
// one, so 0x06 is 2 by 3 cells, 0x0218 in the command. A failed ASSERT here ends this helper, not
// the calling test.
void put_entry(u32 i, u16 y, u8 size, u8 link, u16 attr, u16 x) {
    ASSERT_EQ(world_sprite_entry(GT_sprite_table.addr + 8 * i, y, size, link, attr, x), 1);
}

class SpriteOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        // Conversions append at this count, so a start of 2 also shows that they continue a list
        // already begun.
        gv_wr(GV_spe_cmd_count, 2);
    }
    // Drops the port_wide_extra answers that some tests set, so that one test's margin does not
    // move the next test's edges.
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

// Each case sends one entry through the converter and compares the whole command. The colour banks
// do not follow the palette number in order: palettes 0 to 3 give 0x0000, 0x0200, 0x0100 and
// 0x0300.
TEST_F(SpriteOutput, EntryToCommand) {
    struct out_case {
        const char *what;
        u16 attr;
        u8 size;
        u16 flash, layout;
        u32 mode;
        cmd want;
    };
    // Entry 1 at (X 200, Y 150) + 128; each case draws entries 1 and 0 in mode 0, entry 1
    // then the face in mode 1.
    const out_case cases[] = {
        {"palette 0, no flags",
         0x0005,
         0x00,
         0,
         0,
         0,
         {0x00, 0x08A0, 0x0000, (0x10000 + 64 * 5) / 8, 0x0108, 200, 150}},
        {"palette 1, priority",
         0xA000,
         0x0F,
         0,
         0,
         0,
         {0x00, 0x08A0, 0x4200, 0x2000, 0x0420, 200, 150}},
        {"palette 2, both flips",
         0x5800,
         0x06,
         0,
         0,
         0,
         {0x30, 0x08A0, 0x0100, 0x2000, 0x0218, 200, 150}},
        {"palette 3, vertical flip",
         0x7000,
         0x09,
         0,
         0,
         0,
         {0x20, 0x08A0, 0x0300, 0x2000, 0x0310, 200, 150}},
        {"palette 3 while a boss flashes white",
         0x67FF,
         0x00,
         0x0FFF,
         0,
         0,
         {0x00, 0x08A0, 0x0700, (0x10000 + 64 * 0x7FF) / 8, 0x0108, 200, 150}},
        {"palette 1 while the boss flashes keeps its bank",
         0x2000,
         0,
         0x0FFF,
         0,
         0,
         {0x00, 0x08A0, 0x0200, 0x2000, 0x0108, 200, 150}},
        {"final stage: front",
         0x0000,
         0,
         0,
         FINAL_STAGE,
         0,
         {0x00, 0x08A0, 0x4000, 0x2000, 0x0108, 200, 150}},
        {"final stage: priority on top",
         0x8000,
         0,
         0,
         FINAL_STAGE,
         0,
         {0x00, 0x08A0, 0x7000, 0x2000, 0x0108, 200, 150}},
        {"mode 1: every command on top",
         0x2000,
         0,
         0,
         0,
         1,
         {0x00, 0x08A0, 0x7200, 0x2000, 0x0108, 200, 150}},
        {"mode 1: the flash bank too",
         0x6000,
         0,
         0x0FFF,
         0,
         1,
         {0x00, 0x08A0, 0x7700, 0x2000, 0x0108, 200, 150}},
    };
    // Mode 1 adds this command itself: the HUD test below gets the same source from an entry 0
    // with attribute 0. The values equal what entry 0 here would convert to: tile 0x6A8 gives
    // (0x10000 + 64 * 0x6A8) / 8 = 0x5540, and 0x148 - 128 is 0xC8.
    const cmd face{0x00, 0x08A0, 0x7100, 0x5540, 0x0310, 0x10, 0xC8};
    for (const out_case &t : cases) {
        SCOPED_TRACE(t.what);
        // The previous case left the count at 4. Without this reset, the next commands would land
        // after it and cmd_at(2) would still show the old ones.
        gv_wr(GV_spe_cmd_count, 2);
        put_entry(0, 0x148, 0x09, 1, 0xC6A8, 0x90);
        put_entry(1, 150 + 128, t.size, 0, t.attr, 200 + 128);
        // Mode 1 takes this many chain elements for the HUD. Element 0 is the entry that entry 0
        // links to, so a count of 1 draws entry 1.
        gv_wr(GV_sprite_count, 1);
        mem_w16(GT_boss_flash_cram.addr, t.flash != 0 ? 0xC064 : 0);
        mem_w16(FLASH_COLOUR, t.flash);
        gv_wr(GV_map_layout, t.layout);
        G_Kor_SpriteChainToSpe(t.mode);
        ASSERT_EQ(gv_rd(GV_spe_cmd_count), 4u);
        if (t.mode == 0) {
            // Back to front: entry 0 (the chain's closing 0) first.
            EXPECT_EQ(cmd_at(2).xa, 0x90 - 128);
            EXPECT_EQ(cmd_at(3), t.want);
        } else {
            EXPECT_EQ(cmd_at(2), t.want);
            EXPECT_EQ(cmd_at(3), face);
        }
    }
}

// The flash is told by the colour word alone, whichever colour-RAM command precedes it (zones
// 1 to 4 store 0xC064, zone 5 0xC024): white 0x0FFF gives palette 3 the bank 0x0700 in both
// modes, the dim half of a flash and a white word in the command's place do not.
TEST_F(SpriteOutput, TheFlashIsTheColourWordAfterTheCommand) {
    struct flash_case {
        const char *what;
        u16 command, colour;
        // The expected bits 8 to 11 of the colour word.
        u16 bank;
    };
    const flash_case cases[] = {
        {"zones 1 to 4, white", 0xC064, 0x0FFF, 0x0700},
        {"zone 5, white", 0xC024, 0x0FFF, 0x0700},
        {"the dim half", 0xC064, 0x0664, 0x0300},
        {"white in the command word only", 0x0FFF, 0x0000, 0x0300},
        {"nothing stored", 0x0000, 0x0000, 0x0300},
    };
    for (const flash_case &t : cases) {
        for (u32 mode : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << t.what << ", mode " << mode);
            gv_wr(GV_spe_cmd_count, 2);
            put_entry(0, 0x148, 0x09, 1, 0xC6A8, 0x90);
            // Attribute 0x6000 is palette 3 without priority, the palette whose bank the flash
            // replaces.
            put_entry(1, 150 + 128, 0, 0, 0x6000, 200 + 128);
            gv_wr(GV_sprite_count, 1);
            gv_wr(GV_map_layout, 0);
            mem_w16(GT_boss_flash_cram.addr, t.command);
            mem_w16(FLASH_COLOUR, t.colour);
            G_Kor_SpriteChainToSpe(mode);
            ASSERT_EQ(gv_rd(GV_spe_cmd_count), 4u);
            // Entry 1 comes last in mode 0, after entry 0, but first in mode 1, ahead of the face.
            const u16 colr = cmd_at(mode == 0 ? 3 : 2).colr;
            // The mask leaves out the 0x7000 that mode 1 puts on every command, so one expected
            // bank serves both modes.
            EXPECT_EQ(colr & 0x0F00, t.bank);
        }
    }
}

TEST_F(SpriteOutput, ModeZeroOrderAndModeOnesHud) {
    // Chain 0 -> 4 -> 2 -> 7 -> 1 (end); HUD: entry 0 and 4, 2 (sprite_count 2).
    const u8 links[8] = {4, 0, 7, 0, 2, 0, 0, 1};
    // Y is 128 plus the entry's number, so a command's ya names the entry it came from and the
    // drawing order can be read off directly.
    for (u32 i = 0; i < 8; i++)
        put_entry(i, static_cast<u16>(128 + i), 0, links[i], 0, static_cast<u16>(128 + 10 * i));
    gv_wr(GV_sprite_count, 2);
    G_Kor_SpriteChainToSpe(0);
    // Each chain word is a linked entry's number times 4: links 4, 2, 7, 1 and 0 give 16, 8, 28, 4
    // and 0. The closing 0 is a real element, entry 0 itself.
    const std::vector<u16> chain_words{16, 8, 28, 4, 0};
    for (u32 k = 0; k < chain_words.size(); k++)
        EXPECT_EQ(mem_r16(gt_at(GT_sprite_chain, k)), chain_words[k]) << k;
    const std::vector<s16> drawn{0, 1, 7, 2, 4}; // by entry, last element first
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), 2 + drawn.size());
    for (u32 n = 0; n < drawn.size(); n++) EXPECT_EQ(cmd_at(2 + n).ya, drawn[n]) << n;

    gv_wr(GV_spe_cmd_count, 2);
    port_calls_set_answer_for_test("port_wide_extra", 48);
    G_Kor_SpriteChainToSpe(1);
    // The 2 preset commands, two HUD elements and the face make 5; entries 7, 1 and 0 are left
    // out.
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), 5u);
    EXPECT_EQ(cmd_at(2).ya, 2); // element 1 first, then element 0
    EXPECT_EQ(cmd_at(3).ya, 4);
    // The margin moves the face left by its full 48, from 16 to -32.
    EXPECT_EQ(cmd_at(4).xa, 0x10 - 48);
    // No HUD count: the face alone.
    gv_wr(GV_spe_cmd_count, 2);
    gv_wr(GV_sprite_count, 0);
    G_Kor_SpriteChainToSpe(1);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 3u);
    EXPECT_EQ(cmd_at(2).srca, 0x5540);
}

// All 127 entries are chained, so one conversion wants 127 commands where 31 are left. The
// conversions must stop at 511 and keep the last slot for the end command.
TEST_F(SpriteOutput, AFullListStopsBeforeWhatFollowsIt) {
    for (u32 i = 0; i < 127; i++)
        put_entry(i, 128, 0, static_cast<u8>(i < 126 ? i + 1 : 0), 0, 128);
    std::vector<u8> after(0x060ADDC8u - 0x060AC5F0u);
    // The bytes behind the list are copied before any conversion, to be compared once the list is
    // full.
    mem_read(after.data(), 0x060AC5F0u, static_cast<u32>(after.size()));
    gv_wr(GV_spe_cmd_count, 480);
    for (int k = 0; k < 5; k++) G_Kor_SpriteChainToSpe(0);
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 511u);
    // The end command takes the slot the conversions left free, which brings the count from 511 to
    // 512.
    G_Spe_EndCommandList();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 512u);
    std::vector<u8> now(after.size());
    mem_read(now.data(), 0x060AC5F0u, static_cast<u32>(now.size()));
    EXPECT_EQ(now, after);
}

TEST_F(SpriteOutput, OlderConversions) {
    // Centred: front first, ending after a link of 0xFF.
    put_entry(0, 300, 0x05, 2, 0x2000 | 0x8000, 400);
    // The chain goes from entry 0 to 2 and ends there, so entry 1 yields no command although it is
    // filled in.
    put_entry(2, 310, 0x00, 0xFF, 0x4001, 410);
    put_entry(1, 320, 0x00, 0, 0x6000, 420);
    // A leftover value in the second command's colour word, to show that the conversion replaces
    // the whole word and does not merge into it.
    mem_w16(GT_spe_cmd_list.addr + 32 * 3 + SPE_OFF_COLR, 0xABCD);
    G_Kor_SpriteChainToSpeCentred();
    ASSERT_EQ(gv_rd(GV_spe_cmd_count), 4u);
    // Positions are measured from the middle of a 320 by 224 picture: 288 is 128 + 160 and 256 is
    // 128 + 112, so the entry lands at (112, 44).
    EXPECT_EQ(cmd_at(2), (cmd{0, 0x08A0, 0x4200, 0x2000, 0x0210, 400 - 288, 300 - 256}));
    EXPECT_EQ(cmd_at(3).colr, 0x0100);
    EXPECT_EQ(cmd_at(3).xa, 410 - 288);

    // The table in order, then entries 0 to 125 cleared.
    gv_wr(GV_spe_cmd_count, 2);
    // Every link is 1, yet all 127 entries are converted, because this conversion goes by table
    // order and not by links.
    for (u32 i = 0; i < 127; i++)
        put_entry(i, 129, 0, 1, static_cast<u16>(i == 5 ? 0x0000 : 0xE000), 130);
    G_Kor_SpriteTableToSpe();
    EXPECT_EQ(gv_rd(GV_spe_cmd_count), 2u + 127);
    // Attribute 0x0000 gives bank 0x0300 just as 0xE000 does, so the palette bits make no
    // difference here; the priority bit adds 0x4000.
    EXPECT_EQ(cmd_at(2 + 5).colr, 0x0300);
    EXPECT_EQ(cmd_at(2 + 6).colr, 0x4300);
    EXPECT_EQ(cmd_at(2 + 126).ya, 1);
    EXPECT_EQ(mem_r32(GT_sprite_table.addr + 8 * 125), 0u);
    EXPECT_EQ(mem_r16(GT_sprite_table.addr + 8 * 126), 129);
}

// --- Large frames ------------------------------------------------------------------------

constexpr u32 FRAME_AT = 0x00260000u;
// The steps add up from piece to piece: each dx, dy and tile counts from the piece before, dropped
// or not. dx_mirror replaces dx when attribute bit 11 is set. tile is unsigned, so a step of 200
// goes forward.
struct piece {
    s8 dx, dx_mirror;
    s16 dy;
    u8 size, tile;
};
// A frame record: ranges, edges, whole-in-view ranges and one piece list at selector 4.
void frame_record(u16 range_x, u16 range_y, s16 left, s16 top, s16 wx, u16 ww, s16 wy, u16 wh,
                  const std::vector<piece> &pieces) {
    const u16 f[8] = {range_x,
                      range_y,
                      static_cast<u16>(left),
                      static_cast<u16>(top),
                      static_cast<u16>(wx),
                      ww,
                      static_cast<u16>(wy),
                      wh};
    for (u32 i = 0; i < 8; i++) mem_w16(FRAME_AT + 2 * i, f[i]);
    // Selector 4 picks the second long of the table at FRAME_AT + 16. The 8 stored there is an
    // offset from that table's start, which leads to the list just behind it.
    mem_w32(FRAME_AT + 16 + 4, 8);
    const u32 list = FRAME_AT + 16 + 8;
    // The list stores its number of pieces less one, so pieces must not be empty: the subtraction
    // would wrap and store 0xFFFF.
    mem_w16(list, static_cast<u16>(pieces.size() - 1));
    for (u32 k = 0; k < pieces.size(); k++) {
        const u32 p = list + 2 + 6 * k;
        mem_w8(p, static_cast<u8>(pieces[k].dx));
        mem_w8(p + 1, static_cast<u8>(pieces[k].dx_mirror));
        mem_w16(p + 2, static_cast<u16>(pieces[k].dy));
        mem_w8(p + 4, pieces[k].size);
        mem_w8(p + 5, pieces[k].tile);
    }
}
struct queued {
    u16 y, sl, attr, x;
    bool operator==(const queued &) const = default;
};
// Sets up the cells the routine reads, runs it and returns what it queued. The position and
// attribute cells are also its running values and end up changed, so every call has to store them
// afresh.
std::vector<queued> add_frame(s16 px, s16 py, u16 attr) {
    mem_w32(0x060A8074u, FRAME_AT);
    mem_w16(0x06097996u, static_cast<u16>(px));
    mem_w16(0x06097992u, static_cast<u16>(py));
    mem_w16(0x060A807Au, 4);
    mem_w16(0x060A80AAu, attr);
    // The routine moves this pointer on by 8 bytes for each queued piece. Starting it at the
    // queue's head makes each call's result stand alone, and its final value ends the loop below.
    reg_set_l(0x06097998u, GT_extra_sprites.addr);
    G_Sprites_AddObjectFrame();
    std::vector<queued> v;
    for (u32 a = GT_extra_sprites.addr; a < reg_l(0x06097998u); a += 8)
        v.push_back({mem_r16(a), mem_r16(a + 2), mem_r16(a + 4), mem_r16(a + 6)});
    return v;
}

TEST_F(SpriteOutput, LargeFrameEdgesWithoutMargins) {
    wk_camera(1000, 500);
    // Per-piece tests (no whole-in-view range): pieces at X 448 and at X 121 (one cell).
    frame_record(400, 300, 0, 0, 0, 0, 0, 0,
                 {{0, 0, 0, 0x00, 1}, {127, 0, 0, 0x00, 1}, {0, 0, 0, 0x00, 1}});
    // rx 193: X starts at 321; the second piece at 448 is dropped, its tile step still counts.
    const std::vector<queued> a = add_frame(1000 + 193, 500 + 10, 0x0100);
    // The third piece steps 0 from the second's 448, so it is dropped as well and one entry
    // remains.
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], (queued{138, 0x0000, 0x0101, 321}));
    // Left edge: X 121 with one cell is drawn, X 120 is not.
    frame_record(400, 300, 0, 0, 0, 0, 0, 0, {{-7, 0, 0, 0x00, 0}});
    // A cell is 8 dots wide: from X 121 it reaches 128, the view's first column, while from X 120
    // it ends at 127, just outside.
    EXPECT_EQ(add_frame(1000 + 0, 500 + 10, 0).size(), 1u);
    frame_record(400, 300, 0, 0, 0, 0, 0, 0, {{-8, 0, 0, 0x00, 0}});
    EXPECT_EQ(add_frame(1000 + 0, 500 + 10, 0).size(), 0u);
    // The frame's left edge beyond the horizontal range: nothing, the position unchanged.
    frame_record(100, 300, 0, 0, 0, 0xFFFF, 0, 0xFFFF, {{0, 0, 0, 0, 0}});
    // The whole-in-view ranges of 0xFFFF leave the decision to the frame's own ranges, which
    // include both ends: 0 to 100 across and 0 to 300 down.
    EXPECT_EQ(add_frame(1000 + 101, 500 + 10, 0).size(), 0u);
    EXPECT_EQ(add_frame(1000 + 100, 500 + 10, 0).size(), 1u);
    EXPECT_EQ(add_frame(1000 - 1, 500 + 10, 0).size(), 0u);
    EXPECT_EQ(add_frame(1000 + 10, 500 - 1, 0).size(), 0u);
    EXPECT_EQ(add_frame(1000 + 10, 500 + 301, 0).size(), 0u);
}

TEST_F(SpriteOutput, LargeFrameWholeAndPerPiecePathsAgree) {
    wk_camera(0, 0);
    const std::vector<piece> pieces{
        {8, -8, 0, 0x05, 4}, {16, -16, 8, 0x0F, 16}, {-4, 4, -8, 0x00, 200}};
    for (int margin : {0, 32}) {
        SCOPED_TRACE(margin);
        port_calls_set_answer_for_test("port_wide_extra", margin);
        // Position (100, 80) lies within the whole-in-view ranges of 300 and 200 here. The second
        // record sets them to 0, which forces the per-piece tests on the same pieces.
        frame_record(300, 200, 0, 0, 0, 300, 0, 200, pieces);
        const std::vector<queued> whole = add_frame(100, 80, 0x2010);
        frame_record(300, 200, 0, 0, 0, 0, 0, 0, pieces);
        const std::vector<queued> each = add_frame(100, 80, 0x2010);
        ASSERT_EQ(whole.size(), 3u);
        EXPECT_EQ(whole, each);
        // The sums after three pieces: X 100 + 128 + 8 + 16 - 4 = 248, Y 80 + 128 + 0 + 8 - 8 =
        // 208, and tile steps 4 + 16 + 200 = 220.
        EXPECT_EQ(whole[2], (queued{208, 0x0000, static_cast<u16>(0x2010 + 220), 248}));
        // Mirrored: the second step bytes, bit 11 kept in every entry.
        const std::vector<queued> m = add_frame(100, 80, 0x2810);
        ASSERT_EQ(m.size(), 3u);
        EXPECT_EQ(m[0].x, 228 - 8);
        // The mirrored steps add up too: -8, then -24, then -20 from the start at 228.
        EXPECT_EQ(m[1].x, 228 - 24);
        EXPECT_EQ(m[2].x, 228 - 20);
        for (const queued &q : m) EXPECT_TRUE(q.attr & 0x0800);
        // The running values are left in the cells.
        EXPECT_EQ(mem_r16(0x06097996u), 228 - 20);
        EXPECT_EQ(mem_r16(0x060A80AAu), 0x2810 + 220);
    }
}

TEST_F(SpriteOutput, LargeFrameEdgesWithMargins) {
    wk_camera(1000, 500);
    port_calls_set_answer_for_test("port_wide_extra", 64);
    // The frame's left edge may lie from -64 to its range + 64.
    frame_record(100, 300, 0, 0, 0, 0xFFFF, 0, 0xFFFF, {{0, 0, 0, 0, 0}});
    struct edge_case {
        s16 rx;
        u32 want;
    };
    const edge_case edges[] = {{-64, 1}, {-65, 0}, {164, 1}, {165, 0}};
    for (const edge_case &c : edges)
        EXPECT_EQ(add_frame(static_cast<s16>(1000 + c.rx), 500 + 10, 0).size(), c.want) << c.rx;
    // Per piece, the view widened by 64 a side: X up to 511, one cell from X 57.
    frame_record(400, 300, 0, 0, 0, 0, 0, 0, {{-71, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}});
    const std::vector<queued> left = add_frame(1000, 500 + 10, 0);
    // The first piece is at X 57 and reaches 64, the widened view's first column (128 - 64). The
    // second, one dot further left, is dropped.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].x, 128 - 71);
    frame_record(400, 300, 0, 0, 0, 0, 0, 0,
                 {{127, 0, 0, 0, 0}, {127, 0, 0, 0, 0}, {1, 0, 0, 0, 0}});
    const std::vector<queued> right = add_frame(1000 + 129, 500 + 10, 0);
    // From 257 the pieces fall at 384, 511 and 512. The right limit is 448 + 64 = 512, so the
    // third is dropped.
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[1].x, 129 + 128 + 254);
}

} // namespace
