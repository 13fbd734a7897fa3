// The screens' primitives: the colour fade's step rule over a table and its full fades, the
// colour-offset set-up, and on a disc made by mkgamedisc the picture slots, the picture and
// text sprites, the font and the default palette's 2048 colours over 8 frames.
#include "tests/game/core_test_env.h"

#include "video/spe.h"
#include "game/records/gvars.h"

#include <cstdio>

namespace {

using namespace core_test;

// First of three signed words, two bytes apart, one per channel. Each is expected to hold its
// channel's current fade value shifted right by 8.
constexpr u32 OFFSET_A = 0x05F80114u;

// The fade table is nine longs: three current values, three targets from +12 and three speeds from
// +24. Values carry 8 fraction bits, so -65280 is an offset of -255.
s32 fade_cur(u32 c) {
    return mem_rs32(GT_color_fade.addr + 4 * c);
}

class Fade : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
    }
    // Writes the table directly, with the same numbers in all three channels, so a case needs only
    // one expected value. All nine longs are replaced, so nothing carries over from the case
    // before.
    void set(s32 cur, s32 target, s32 speed) {
        for (u32 c = 0; c < 3; c++) {
            mem_w32(GT_color_fade.addr + 4 * c, static_cast<u32>(cur));
            mem_w32(GT_color_fade.addr + 12 + 4 * c, static_cast<u32>(target));
            mem_w32(GT_color_fade.addr + 24 + 4 * c, static_cast<u32>(speed));
        }
    }
};

// The step adds the speed when the target is above and subtracts it when below, landing on the
// target if it would pass it. From -64257, a step of 1024 would give -65281, one past -65280, so
// the target is stored instead.
TEST_F(Fade, OneBlankMovesEachChannelBySpeedOrOntoItsTarget) {
    struct {
        s32 cur, target, speed, want;
    } cases[] = {
        {0, -65280, 1024, -1024},
        {-1024, -65280, 1024, -2048},
        {-64512, -65280, 1024, -65280},
        {-64257, -65280, 1024, -65280}, // within one step: onto the target, not past it
        {0, 65280, 8192, 8192},
        {60000, 65280, 8192, 65280},
        {-65280, 0, 4096, -61184},
        {-100, 0, 4096, 0},
        {500, 0, 2048, 0},
        {5000, 0, 2048, 2952},
        {100, 200, 0, 100}, // speed 0 leaves cur unless it is the target
        {200, 200, 0, 200},
        {-7, -7, 1024, -7},
        {0, -65280, -1024, 1024}, // a negative speed follows the rule: away from the target
    };
    for (auto &c : cases) {
        set(c.cur, c.target, c.speed);
        G_Fade_Step();
        for (u32 ch = 0; ch < 3; ch++) {
            EXPECT_EQ(fade_cur(ch), c.want) << c.cur << " to " << c.target << " by " << c.speed;
            // The shift rounds down, not toward zero: a current value of -7 gives an offset of -1,
            // while 2952 gives 11.
            EXPECT_EQ(mem_rs16(OFFSET_A + 2 * ch), static_cast<s16>(c.want >> 8)) << c.cur;
        }
    }
}

TEST_F(Fade, FullFadesTakeTheirBlanksAndRetargetFromWhereTheyAre) {
    // Speed, then blanks needed to cover 65280. The count rounds up because the last step is cut
    // short: at 1024, 63 steps reach -64512 and the 64th covers the remaining 768.
    const s32 speeds[][2] = {{1024, 64}, {2048, 32}, {4096, 16}, {8192, 8}};
    for (auto &s : speeds) {
        set(0, 0, 0);
        G_Fade_OutToBlack(s[0]);
        int n = 0;
        // The cap makes a fade that never arrives fail on its count instead of hanging the test.
        while (fade_cur(0) != -65280 && n < 1000) {
            G_Fade_Step();
            n++;
        }
        EXPECT_EQ(n, s[1]) << s[0];
        for (u32 ch = 0; ch < 3; ch++) EXPECT_EQ(mem_rs16(OFFSET_A + 2 * ch), -255);
    }
    // To red keeps red; white then in from black comes back to the unfaded picture.
    set(0, 0, 0);
    G_Fade_ToRed(8192);
    // Eight steps of 8192 are enough for the full 65280, so green and blue are at their targets.
    for (int i = 0; i < 8; i++) G_Fade_Step();
    EXPECT_EQ(fade_cur(0), 0);
    EXPECT_EQ(fade_cur(1), -65280);
    EXPECT_EQ(fade_cur(2), -65280);
    G_Fade_ToWhite(4096);
    // Three steps take red to 12288, and green and blue to -52992, so the next fade starts with
    // channels on both sides of zero.
    for (int i = 0; i < 3; i++) G_Fade_Step();
    EXPECT_EQ(fade_cur(0), 3 * 4096);
    G_Fade_InFromBlack(4096); // retargets from the current values
    EXPECT_EQ(fade_cur(0), 3 * 4096);
    EXPECT_EQ(mem_rs32(GT_color_fade.addr + 24), 4096);
    // Red needs 3 steps to come down to 0, and green and blue need 13 to come up. The remaining
    // blanks check that a finished channel stays put.
    for (int i = 0; i < 16; i++) G_Fade_Step();
    for (u32 ch = 0; ch < 3; ch++) {
        EXPECT_EQ(fade_cur(ch), 0);
        EXPECT_EQ(mem_r16(OFFSET_A + 2 * ch), 0u);
    }
}

TEST_F(Fade, ColourOffsetSetUpIsNoted) {
    // Ten bytes of 0xFF cover the five words checked below, so a zero there must have been
    // written.
    mem_fill(0x05F80110u, 0xFF, 10);
    // A known sequence number, expected afterwards as the stamp on the 256-byte chunk that holds
    // these registers.
    g_memw_seq = 41;
    G_ColorOffset_Init();
    EXPECT_EQ(mem_r16(0x05F80110u), 0x007Fu);
    for (u32 a = 0x05F80112u; a <= 0x05F80118u; a += 2) EXPECT_EQ(mem_r16(a), 0u);
    EXPECT_EQ(g_memw_chunk[(0x05F80110u - MEMW_BASE) >> 8], 41u);
}

// --- On a game disc -------------------------------------------------------------------------

using Screen = CoreDisc;

// Copies one picture slot of 0x23000 bytes. The slots lie back to back: 0x8000, 0x2B000 and
// 0x4E000, ending at 0x71000.
std::string slot_bytes(u32 spe_offset) {
    std::string s(0x23000, 0);
    mem_read(s.data(), SPE + spe_offset, 0x23000);
    return s;
}

TEST_F(Screen, PictureSlotsHoldTheirPictures) {
    const char *names[3] = {"QUORLOGO.PIC", "TITLE.PIC", "ISLAND5.PIC"};
    void (*load[3])(u32) = {G_Pic_Load0, G_Pic_Load1, G_Pic_Load2};
    const u32 offset[3] = {0x8000, 0x2B000, 0x4E000};
    // All three are loaded before any is compared, so a later load that wrote into an earlier slot
    // would show.
    for (int k = 0; k < 3; k++) load[k](text(names[k], u32(k)));
    for (int k = 0; k < 3; k++) {
        std::string want = gamedisc_file(std::string("PICTURES/") + names[k]);
        ASSERT_EQ(want.size(), 0x23000u);
        EXPECT_TRUE(slot_bytes(offset[k]) == want) << names[k];
    }
    // The slots do not spill into each other or past the last one.
    EXPECT_EQ(mem_r32(SPE + 0x4E000 + 0x23000), 0u);
}

TEST_F(Screen, AMissingPictureLeavesTheSlotAsItWas) {
    G_Pic_Load2(text("GAMEOVER.PIC"));
    std::string before = slot_bytes(0x4E000);
    // The same missing name is asked for twice but the captured text must hold a single line, so
    // the warning is given once.
    testing::internal::CaptureStderr();
    G_Pic_Load2(text("NOSUCH.PIC", 1));
    G_Pic_Load2(text("NOSUCH.PIC", 1));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slot_bytes(0x4E000) == before);
    EXPECT_EQ(err, "warning: game: PICTURES/NOSUCH.PIC is not on the disc (not loaded)\n");
    EXPECT_EQ(mem_r32(GV_loading_file.addr), 0u);
}

TEST_F(Screen, ShowingAPictureAppendsOneCommand) {
    // Fills commands 0 to 5 with a pattern, so fields the show calls leave unwritten can be told
    // from fields set to 0. The list starts with two commands, the pictures take 2 to 4, and 5
    // must stay untouched.
    mem_fill(GT_spe_cmd_list.addr, 0x5A, 32 * 6);
    G_Pic_Show0();
    G_Pic_Show1();
    G_Pic_Show2();
    EXPECT_EQ(mem_r32(GV_spe_cmd_count.addr), 5u);
    // The slot offsets in units of 8 bytes: 0x8000 / 8 is 0x1000.
    const u16 texture[3] = {0x1000, 0x5600, 0x9C00};
    for (u32 k = 0; k < 3; k++) {
        u32 c = GT_spe_cmd_list.addr + 32 * (2 + k);
        EXPECT_EQ(mem_r16(c + SPE_OFF_CTRL), 0u);
        EXPECT_EQ(mem_r16(c + SPE_OFF_LINK), 0u);
        EXPECT_EQ(mem_r16(c + SPE_OFF_PMOD), 0x08A8u);
        EXPECT_EQ(mem_r16(c + SPE_OFF_COLR), 0x5A5Au) << "the colour word is left alone";
        EXPECT_EQ(mem_r16(c + SPE_OFF_SRCA), texture[k]);
        EXPECT_EQ(mem_r16(c + SPE_OFF_SIZE), 0x28E0u);
        EXPECT_EQ(mem_r16(c + SPE_OFF_XA), 0u);
        EXPECT_EQ(mem_r16(c + SPE_OFF_YA), 0u);
        EXPECT_EQ(mem_r16(c + SPE_OFF_XB), 0x5A5Au);
    }
    EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 32 * 5), 0x5A5Au);
}

TEST_F(Screen, TextSpritesOneACharacterBlanksOnlyAdvance) {
    struct {
        const char *text;
        int x, y;
    } cases[] = {
        {"PRESS START.", 116, 120}, {"", 10, 10}, {"    ", 0, 0}, {"A - YES    B - NO", 92, 130}};
    for (auto &c : cases) {
        mem_w32(GV_spe_cmd_count.addr, 2);
        G_Text_PrintString(text(c.text), c.x, c.y);
        // k counts commands and i counts columns, and they part at a blank. "PRESS START." ends
        // with k at 13 after 11 glyphs, and the S of START sits at 116 + 8 * 6 = 164.
        u32 k = 2;
        for (int i = 0; c.text[i]; i++) {
            if (c.text[i] == ' ') continue;
            u32 a = GT_spe_cmd_list.addr + 32 * k++;
            u32 ch = static_cast<u8>(c.text[i]);
            EXPECT_EQ(mem_r16(a + SPE_OFF_CTRL), 0x0C00u);
            EXPECT_EQ(mem_r16(a + SPE_OFF_PMOD), 0x08A0u);
            EXPECT_EQ(mem_r16(a + SPE_OFF_COLR), 0x4100u);
            // The glyph at sprite VRAM 0x7E300 + (c - 33) * 128, in units of 8 bytes.
            EXPECT_EQ(mem_r16(a + SPE_OFF_SRCA) * 8u, 0x7E300u + (ch - 33) * 128) << c.text[i];
            EXPECT_EQ(mem_r16(a + SPE_OFF_SIZE), 0x0110u);
            EXPECT_EQ(mem_rs16(a + SPE_OFF_XA), c.x + 8 * i) << c.text;
            EXPECT_EQ(mem_rs16(a + SPE_OFF_YA), c.y);
        }
        EXPECT_EQ(mem_r32(GV_spe_cmd_count.addr), k) << c.text;
    }
    // Numbers through "%d    " and "%X    " on the translated stack, which is given back.
    u32 sp = xlat_sp();
    mem_w32(GV_spe_cmd_count.addr, 2);
    G_Text_PrintDec(-42, 156, 160);
    G_Text_PrintHex(0xBEEF, 0, 0);
    G_Text_PrintDecColor(7, 0, 0, 3);
    G_Text_PrintStringColor(text("OK"), 0, 0, 0x12);
    EXPECT_EQ(xlat_sp(), sp);
    // The two commands already there, then "-42", "BEEF", "7" and "OK". The formats' trailing
    // blanks add none.
    ASSERT_EQ(mem_r32(GV_spe_cmd_count.addr), 2u + 3 + 4 + 1 + 2);
    // The glyph address rule above, divided by 8 and cut to 16 bits: '-' is 45, giving 0xFD20.
    EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 64 + SPE_OFF_SRCA),
              static_cast<u16>('-' * 16 - 0x5B0));
    EXPECT_EQ(mem_rs16(GT_spe_cmd_list.addr + 64 + 2 * 32 + SPE_OFF_XA), 156 + 16);
    EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 32 * 5 + SPE_OFF_SRCA),
              static_cast<u16>('B' * 16 - 0x5B0));
    // The colour argument lands in the high byte on top of 0x4000: 3 gives 0x4300 and 0x12 gives
    // 0x5200.
    EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 32 * 9 + SPE_OFF_COLR), 0x4300u);
    EXPECT_EQ(mem_r16(GT_spe_cmd_list.addr + 32 * 10 + SPE_OFF_COLR), 0x5200u);
}

TEST_F(Screen, TheFontLandsBelowTheTopOfSpriteVram) {
    G_Text_LoadFont();
    std::string font = gamedisc_file("FONTS/FONT16X8.BIN");
    // 0x1D00 bytes are 58 glyphs of 128 bytes, for '!' to 'Z', and end exactly at 0x80000.
    ASSERT_EQ(font.size(), 0x1D00u);
    EXPECT_TRUE(mem_equal(SPE + 0x7E300, font.data(), 0x1D00));
    EXPECT_EQ(frames(), 2u);
}

TEST_F(Screen, DefaultPaletteIs2048ColoursOverEightFrames) {
    std::string pal = gamedisc_file("DATA/PALETTE.BIN");
    ASSERT_EQ(pal.size(), 6144u);
    // At each blank, count the blocks of 256 colours already in colour RAM.
    static std::vector<int> s_done;
    // Static, like the vector, so that the lambda can reach them without a capture. The vector
    // outlives one run of the test and is therefore cleared first.
    static const std::string *s_pal;
    s_done.clear();
    s_pal = &pal;
    // Runs at each blank and records how many blocks are complete; a partly written block does not
    // count.
    g_blank_extra = [] {
        int done = 0;
        for (u32 b = 0; b < 8; b++) {
            bool all = true;
            for (u32 i = 0; i < 256 && all; i++) {
                u32 k = b * 256 + i;
                u32 r = u8((*s_pal)[3 * k]), g = u8((*s_pal)[3 * k + 1]),
                    bl = u8((*s_pal)[3 * k + 2]);
                // Each 8-bit channel loses its low 3 bits, with red lowest: 255, 128, 8 becomes
                // 0x861F. The top bit is set even for black, so zeroed colour RAM never matches.
                all = mem_r16(0x05F00000u + 2 * k) ==
                      (0x8000u | (bl >> 3) << 10 | (g >> 3) << 5 | (r >> 3));
            }
            if (all) done++;
        }
        s_done.push_back(done);
    };
    G_Pal_LoadDefault();
    // Two frames for the load, then one after each block.
    EXPECT_EQ(s_done, (std::vector<int>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace
