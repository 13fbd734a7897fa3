// Scroll library calls: each call's effect on the staged background-chip state.
#include "host/log.h"
#include "host/mem.h"
#include "video/bge.h"
#include "video/scl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the scroll library through console addresses and checks what each call leaves in the
// shared state g_rklib, in video RAM or in colour RAM. Tables and colours are first written to
// emulated memory at two fixed addresses, since the calls take addresses and not host pointers.
// Many tests walk a table of cases and reset g_rklib before each one, so a staged value can come
// only from the call being tried. Two fields recur: latch, which marks the state as ready to be
// taken over, and groups, which collects bits for the register groups a call touched.
constexpr u32 TABLE = 0x06040000; // a configuration table in high work RAM
constexpr u32 SRC = 0x06050000;   // colours to copy

// Gives each test zero-based state: emulated memory, the record of warnings already printed and
// g_rklib are all global and would otherwise carry over. The assertion on mem_init ends SetUp at
// once if there is no memory to work on.
class Scl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        v3d_warn_reset();
        r_klib_reset();
    }
};

// A screen configuration table as the game fills it.
struct config {
    // Bytes 0 to 6 of the table in this order, then char_mode at byte 8. Rows may hold values
    // wider than the hardware field, such as 3 for a one-bit switch, to show that the extra bits
    // are dropped.
    u8 on, char_size, pn_size, plane_size, bitmap_size, colours, data_type, char_mode;
    u16 supplement;
    u32 plane[4];
};

// Clears the table first, so that the bytes not written here, such as 7 and 9, are zero and not
// left over from the previous case. The offsets are spelled out because the struct's own layout
// differs from the table's: the planes, for example, start at byte 12 and end before byte 28.
void write_config(const config &c) {
    SCL_InitConfigTb(TABLE);
    mem_w8(TABLE + 0, c.on);
    mem_w8(TABLE + 1, c.char_size);
    mem_w8(TABLE + 2, c.pn_size);
    mem_w8(TABLE + 3, c.plane_size);
    mem_w8(TABLE + 4, c.bitmap_size);
    mem_w8(TABLE + 5, c.colours);
    mem_w8(TABLE + 6, c.data_type);
    mem_w8(TABLE + 8, c.char_mode);
    mem_w16(TABLE + 10, c.supplement);
    for (u32 p = 0; p < 4; p++) mem_w32(TABLE + 12 + 4 * p, c.plane[p]);
}

// Steps are 16.16 fixed point, so 0x10000 is one dot per dot, an unscaled screen. No latch or
// group is pending after a reset, which later tests rely on when they look for exactly the marks
// one call makes.
TEST_F(Scl, ResetValues) {
    const bge_klib &k = g_rklib;
    EXPECT_EQ(k.width, 320);
    EXPECT_EQ(k.height, 224);
    EXPECT_EQ(k.stored_width, 320);
    EXPECT_EQ(k.stored_height, 224);
    EXPECT_EQ(k.cram_mode, 2);
    EXPECT_EQ(k.erase_flag, 1);
    EXPECT_EQ(k.latch, 0);
    EXPECT_EQ(k.groups, 0);
    for (const bge_screen &s : k.screen) {
        EXPECT_EQ(s.step_x, 0x10000);
        EXPECT_EQ(s.step_y, 0x10000);
    }
    EXPECT_EQ(k.sprite_type, 7);
    EXPECT_EQ(k.sprite_rgb, 1);
    EXPECT_EQ(k.sprite_cc_cond, 3);
    EXPECT_EQ(k.cc_add_mode, 1);
    const u8 prio[5] = {3, 2, 1, 0, 4};
    for (int i = 0; i < 5; i++) EXPECT_EQ(k.screen_prio[i], prio[i]);
}

// The current size goes back to 320 x 224 while the stored size survives, so the two pairs must
// stay separate fields. Each field is first given a value unlike its expected one; otherwise a
// check could pass without SCL_BgeInit doing anything.
TEST_F(Scl, BgeInitResetsTheScreenStateAndKeepsTheStoredSize) {
    SCL_SetDisplayMode(0, 1, 1); // stored 352 x 240
    g_rklib.screen[2].on = 1;
    g_rklib.screen[1].step_x = 5;
    g_rklib.back_addr = 0x100;
    g_rklib.interval = 3;
    g_rklib.change_mode = 1;
    g_rklib.sprite_type = 2;
    // SCL_SetDisplayMode has already set the latch, so it is cleared here to show that SCL_BgeInit
    // sets it by itself.
    g_rklib.latch = 0;
    g_rklib.groups = 0;
    g_rklib.block_owner[1] = 8;
    SCL_BgeInit();
    const bge_klib &k = g_rklib;
    EXPECT_EQ(k.width, 320);
    EXPECT_EQ(k.height, 224);
    EXPECT_EQ(k.stored_width, 352);
    EXPECT_EQ(k.stored_height, 240);
    EXPECT_EQ(k.cram_mode, 2);
    EXPECT_EQ(k.screen[2].on, 0);
    EXPECT_EQ(k.screen[1].step_x, 0x10000);
    EXPECT_EQ(k.back_addr, 0);
    EXPECT_EQ(k.interval, 0);
    EXPECT_EQ(k.change_mode, 0);
    EXPECT_EQ(k.erase_flag, 1);
    EXPECT_EQ(k.sprite_type, 7);
    EXPECT_EQ(k.block_owner[1], 0u);
    EXPECT_EQ(k.latch, 1);
    EXPECT_EQ(k.groups, 0xFC);
}

// Interlace 3 doubles the height (224 to 448) and 2 does not. Horizontal modes 5 and 7 give 480
// lines whatever the vertical mode says. Only the low byte of each argument counts: 0x103, 0x100,
// 0x101 act as 3, 0, 1. Values out of range fall back, so 1, 9, 9 gives 320 x 224 without
// interlace.
TEST_F(Scl, DisplayModes) {
    struct Case {
        u32 interlace, vres, hres;
        s32 width, height;
        u8 mode;
    } cases[] = {
        {3, 0, 0, 320, 448, 3}, {0, 0, 5, 352, 480, 0}, {2, 1, 2, 640, 240, 2},
        {0, 2, 3, 704, 256, 0}, {0, 0, 7, 704, 480, 0}, {0x103, 0x100, 0x101, 352, 448, 3},
        {1, 9, 9, 320, 224, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.interlace << " " << c.vres << " " << c.hres);
        r_klib_reset();
        SCL_SetDisplayMode(c.interlace, c.vres, c.hres);
        EXPECT_EQ(g_rklib.width, c.width);
        EXPECT_EQ(g_rklib.height, c.height);
        EXPECT_EQ(g_rklib.interlace, c.mode);
        EXPECT_EQ(g_rklib.latch, 1);
    }
}

// A refused mode leaves the old one in place but still marks the state for latching. The latch is
// cleared between the calls so that the second check cannot see the first call's mark.
TEST_F(Scl, ColourRamModeIsTakenOnlyInRange) {
    SCL_SetColRamMode(1);
    EXPECT_EQ(SCL_GetColRamMode(), 1u);
    EXPECT_EQ(g_rklib.latch, 1);
    g_rklib.latch = 0;
    SCL_SetColRamMode(3);
    EXPECT_EQ(SCL_GetColRamMode(), 1u);
    EXPECT_EQ(g_rklib.latch, 1);
}

// The tables are 16 and 76 bytes long. The 0xAA fill makes both ends of a mistake visible: a last
// byte that was not cleared and a first byte beyond the table that was.
TEST_F(Scl, TableInitsZeroExactlyTheirTables) {
    mem_fill(TABLE, 0xAA, 128);
    SCL_InitVramConfigTb(TABLE);
    EXPECT_EQ(mem_r8(TABLE + 15), 0);
    EXPECT_EQ(mem_r8(TABLE + 16), 0xAA);
    mem_fill(TABLE, 0xAA, 128);
    SCL_InitConfigTb(TABLE);
    EXPECT_EQ(mem_r8(TABLE + 75), 0);
    EXPECT_EQ(mem_r8(TABLE + 76), 0xAA);
}

// Each call is made twice within one capture, and its text must appear exactly once. The lambdas
// capture nothing, which lets them convert to plain function pointers.
TEST_F(Scl, RotationUseWarnsOncePerCall) {
    struct Case {
        const char *text;
        void (*call)(void);
    } cases[] = {
        {"SCL_SetVramConfig: rotation-screen VRAM use is not modelled",
         [] {
             SCL_InitVramConfigTb(TABLE);
             mem_w8(TABLE + 12, 1);
             SCL_SetVramConfig(TABLE);
         }},
        {"SCL_SetConfig: screen 0x1 (rotation) is not modelled", [] { SCL_SetConfig(1, TABLE); }},
        {"SCL_MoveTo: rotation parameter tables are not modelled",
         [] {
             SCL_Open(1);
             SCL_MoveTo(0, 0, 0);
         }},
        {"SCL_Move: rotation parameter tables are not modelled",
         [] {
             SCL_Open(2);
             SCL_Move(0, 0, 0);
         }},
        {"SCL_Scale: rotation parameter tables are not modelled",
         [] {
             SCL_Open(2);
             SCL_Scale(0x10000, 0x10000);
         }},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        c.call();
        c.call();
        std::string out = testing::internal::GetCapturedStderr();
        size_t first = out.find(c.text);
        EXPECT_NE(first, std::string::npos) << out;
        // The search resumes one character after the first hit. If there was no hit, npos + 1
        // wraps to 0 and the whole text is searched again, so a missing warning fails only the
        // check above.
        EXPECT_EQ(out.find(c.text, first + 1), std::string::npos) << "warned twice: " << out;
    }
    testing::internal::CaptureStderr();
    SCL_InitVramConfigTb(TABLE);
    mem_w8(TABLE + 9, 1);
    mem_w8(TABLE + 15, 1);
    // The loop has already used up this warning. Without the reset the output would be empty even
    // if bytes 9 or 15 did count as rotation use, and the check would prove nothing.
    v3d_warn_reset();
    SCL_SetVramConfig(TABLE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "bytes 9 and 15 are not rotation use";
}

// Screen flags 4, 8, 0x10 and 0x20 select entries 0 to 3. Plane addresses become offsets from
// 0x25E00000: in the first row plane B, 0x25E42000, gives 0x42000, and the plane size mask lowers
// it to 0x40000. In the second row plane D, 0x7F000, loses bit 0x40000 because plane A has it
// clear, leaving 0x3F000. In the fourth, 0x5F000 is rounded down to a multiple of 0x20000, giving
// 0x40000.
TEST_F(Scl, SetConfigNormalScreens) {
    struct Case {
        u32 screen;
        config c;
        int n;
        u8 bitmap, bitmap_size, colour_mode;
        s32 plane[4];
    } cases[] = {
        // One-word names, 1 x 1 cells, two pages across: the mask clears the low plane bit.
        {8,
         {1, 0, 1, 1, 0, 1, 0, 0, 0x3FF, {0x25E40000, 0x25E42000, 0x25E44000, 0x25E46000}},
         1,
         0,
         0,
         1,
         {0x40000, 0x40000, 0x44000, 0x44000}},
        // Two-word names with 2 x 2 characters, all four planes kept.
        {4,
         {1, 1, 0, 0, 0, 2, 0, 1, 0, {0x25E01000, 0x25E02000, 0x25E03000, 0x25E7F000}},
         0,
         0,
         0,
         2,
         {0x1000, 0x2000, 0x3000, 0x3F000}},
        // Plane size 3 clears two bits; planes B to D take plane A's high number bits.
        {0x10,
         {1, 1, 1, 3, 0, 3, 0, 0, 0, {0x25E60000, 0x25E04000, 0x25E08800, 0x25E0C000}},
         2,
         0,
         0,
         1,
         {0x60000, 0x64000, 0x68000, 0x6C000}},
        // A bitmap: all offsets are the bitmap's 128 KiB unit.
        {4,
         {1, 0, 0, 0, 3, 4, 1, 0, 0, {0x25E5F000, 0, 0, 0}},
         0,
         1,
         3,
         4,
         {0x40000, 0x40000, 0x40000, 0x40000}},
        // NBG1 keeps two colour-mode bits, NBG3 one and never a bitmap.
        {8,
         {1, 0, 0, 0, 1, 7, 1, 0, 0, {0x25E20000, 0, 0, 0}},
         1,
         1,
         1,
         3,
         {0x20000, 0x20000, 0x20000, 0x20000}},
        {0x20,
         {3, 3, 3, 0, 3, 3, 0, 3, 0xFFFF, {0x25E00000, 0x25E00000, 0x25E00000, 0x25E00000}},
         3,
         0,
         0,
         1,
         {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        r_klib_reset();
        write_config(c.c);
        SCL_SetConfig(c.screen, TABLE);
        const bge_screen &s = g_rklib.screen[c.n];
        // The one-bit fields are compared with the masked table value, so the last row, with 3 in
        // most of them, expects 1. A bitmap size is kept only for a bitmap: that row asks for 3
        // without being one and gets 0.
        EXPECT_EQ(s.on, c.c.on & 1);
        EXPECT_EQ(s.char2x2, c.c.char_size & 1);
        EXPECT_EQ(s.one_word, c.c.pn_size & 1);
        EXPECT_EQ(s.char_mode, c.c.char_mode & 1);
        EXPECT_EQ(s.plane_size, c.c.plane_size & 3);
        EXPECT_EQ(s.supplement, c.c.supplement & 0x3FF);
        EXPECT_EQ(s.bitmap, c.bitmap);
        EXPECT_EQ(s.bitmap_size, c.bitmap_size);
        EXPECT_EQ(s.colour_mode, c.colour_mode);
        for (int p = 0; p < 4; p++) EXPECT_EQ(s.plane[p], c.plane[p]) << "plane " << p;
        EXPECT_EQ(g_rklib.latch, 1);
    }
}

// A count of 1 means one colour for the whole screen; a count equal to the display height, 224
// after a reset, means one colour per line. The calls run on the same state, so each check also
// depends on what the previous calls staged.
TEST_F(Scl, SetBack) {
    mem_w16(SRC, 0x1234);
    mem_w16(SRC + 2, 0x5678);
    mem_w16(SRC + 2 * 223, 0x9ABC);
    // The staged table address is even: offset 0x10001 is kept as 0x10000.
    SCL_SetBack(0x25E10001, 1, SRC);
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x10001), 0x1234);
    EXPECT_EQ(g_rklib.back_addr, 0x10000);
    EXPECT_EQ(g_rklib.back_per_line, 0);
    EXPECT_EQ(g_rklib.latch, 1);

    SCL_SetBack(0x25E20000, 0x100E0, SRC); // count taken as 16 bits: 224 = the height
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x20002), 0x5678);
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x20000 + 2 * 223), 0x9ABC);
    EXPECT_EQ(g_rklib.back_per_line, 1);
    EXPECT_EQ(g_rklib.back_addr, 0x20000);

    // The table wraps at the end of VRAM instead of running past it.
    SCL_SetBack(0x25E7FFFE, 224, SRC);
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x7FFFE), 0x1234);
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM), 0x5678);
    // Video RAM is 0x80000 bytes long, so this is the first word beyond it. Entry 0 fits in the
    // last word and entry 1 lands at offset 0.
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x80000), 0);

    // Source 0 sets the table without copying.
    SCL_SetBack(0x25E30000, 1, 0);
    EXPECT_EQ(g_rklib.back_addr, 0x30000);
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x30000), 0);

    // Any other count changes nothing, not even the latch mark.
    g_rklib.latch = 0;
    // 2 and 225 lie right next to the accepted counts 1 and 224, so a range test in place of the
    // two exact values would fail here.
    SCL_SetBack(0x25E40000, 2, SRC);
    SCL_SetBack(0x25E40000, 225, SRC);
    EXPECT_EQ(g_rklib.back_addr, 0x30000);
    EXPECT_EQ(g_rklib.latch, 0);
    EXPECT_EQ(mem_r16(MEM_BGE_VRAM + 0x40000), 0);
}

// Each case pairs a call with a check of the fields and of groups. The exact comparison of groups
// matters: it shows that a call marks the registers it changed and no others.
TEST_F(Scl, PrioritiesRatiosAndSpriteMode) {
    struct Case {
        const char *name;
        void (*call)(void);
        void (*check)(const bge_klib &);
    } cases[] = {
        {"sprite and screen priorities", [] { SCL_SetPriority(0x0500 | 0x02 | 0x80 | 0x01, 0x0D); },
         [](const bge_klib &k) {
             EXPECT_EQ(k.sprite_prio[0], 5);
             EXPECT_EQ(k.sprite_prio[1], 0);
             EXPECT_EQ(k.sprite_prio[2], 5);
             EXPECT_EQ(k.screen_prio[0], 5);
             EXPECT_EQ(k.screen_prio[1], 5);
             EXPECT_EQ(k.screen_prio[2], 1);
             EXPECT_EQ(k.screen_prio[4], 5);
             EXPECT_EQ(k.groups, BGE_GRP_SPRITE_PRIO | BGE_GRP_SCREEN_PRIO);
         }},
        {"screen priority only", [] { SCL_SetPriority(0x20, 6); },
         [](const bge_klib &k) {
             EXPECT_EQ(k.screen_prio[3], 6);
             EXPECT_EQ(k.groups, BGE_GRP_SCREEN_PRIO);
         }},
        {"sprite mode", [] { SCL_SetSpriteMode(0x13, 2, 3); },
         [](const bge_klib &k) {
             EXPECT_EQ(k.sprite_type, 3);
             EXPECT_EQ(k.sprite_rgb, 0);
             EXPECT_EQ(k.sprite_window, 1);
             EXPECT_EQ(k.groups, BGE_GRP_SPRITE_CTRL);
         }},
        {"ratios enable colour calculation",
         [] {
             g_rklib.cc_ratio_mode = 1;
             SCL_SetColMixRate(0x0800 | 0x04 | 0x10, 0x10C);
         },
         [](const bge_klib &k) {
             EXPECT_EQ(k.sprite_ratio[3], 12);
             EXPECT_EQ(k.screen_ratio[0], 12);
             EXPECT_EQ(k.screen_ratio[2], 12);
             EXPECT_EQ(k.cc_enable, 0x40 | 0x01 | 0x04);
             EXPECT_EQ(k.cc_ratio_mode, 0);
             EXPECT_EQ(k.cc_add_mode, 0);
             EXPECT_EQ(k.groups, BGE_GRP_SPRITE_CTRL | BGE_GRP_SPRITE_RATIO | BGE_GRP_SCREEN_RATIO);
         }},
        {"ratio 32 turns colour calculation off and keeps the ratio",
         [] {
             SCL_SetColMixRate(0x04 | 0x0100, 9);
             g_rklib.groups = 0;
             // Flag 0x02 acts on the same entry as 0x04, so this call clears the enable bit which
             // the first one set for screen 0. The sprite bit 0x40 remains, and the ratio of 9 is
             // untouched, hence no ratio group is marked.
             SCL_SetColMixRate(0x02, 32);
         },
         [](const bge_klib &k) {
             EXPECT_EQ(k.screen_ratio[0], 9);
             EXPECT_EQ(k.cc_enable, 0x40);
             EXPECT_EQ(k.groups, BGE_GRP_SPRITE_CTRL);
         }},
        {"colour RAM offsets",
         [] {
             // Offsets keep three bits: 0x0B gives 3, and in the next call 0x1234 gives 4. Flag
             // 0x40000 is the exception and stores the whole 0x1234 as the line colour address.
             EXPECT_EQ(SCL_SetColRamOffset(0x100 | 0x80 | 0x01, 0x0B, 0x100), 3u);
             SCL_SetColRamOffset(0x20 | 0x40000, 0x1234, 1);
         },
         [](const bge_klib &k) {
             EXPECT_EQ(k.cram_offset[5], 3);
             EXPECT_EQ(k.cram_offset[1], 3);
             EXPECT_EQ(k.cram_offset[4], 3);
             EXPECT_EQ(k.screen[1].trans_off, 0) << "only the low byte counts";
             EXPECT_EQ(k.cram_offset[3], 4);
             EXPECT_EQ(k.screen[3].trans_off, 1);
             EXPECT_EQ(k.line_colour_addr, 0x1234);
             EXPECT_EQ(k.groups, BGE_GRP_SPRITE_CTRL);
             EXPECT_EQ(SCL_GetColRamOffset(0x80), 3u);
             // Flag 8 was never set here; it reads 3 because it shares entry 1 with flag 1.
             EXPECT_EQ(SCL_GetColRamOffset(8), 3u);
             EXPECT_EQ(SCL_GetColRamOffset(1), 3u);
             EXPECT_EQ(SCL_GetColRamOffset(0x100), 3u);
             EXPECT_EQ(SCL_GetColRamOffset(0x20), 4u);
             EXPECT_EQ(SCL_GetColRamOffset(0x40000), 0x1234u);
             EXPECT_EQ(SCL_GetColRamOffset(0x4), 0u);
             EXPECT_EQ(SCL_GetColRamOffset(0x88), 0u) << "one flag at a time";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        r_klib_reset();
        c.call();
        c.check(g_rklib);
    }
}

// Modes 0 and 1 hand out blocks of 512 bytes, four and eight of them, and mode 2 four blocks of
// 1024 bytes. A request that does not fit one block takes the whole RAM: 512 colours of two bytes
// in mode 0 are refused while another screen owns a block, yet granted to the screen that owns the
// only block taken.
TEST_F(Scl, ColourRamAllocation) {
    struct Step {
        u8 mode;
        u32 flags, count;
        // Address of the area handed out, or 0 when the request is refused; offset is then not
        // checked.
        u32 result;
        u8 offset; // the colour RAM offset of the flags' screen afterwards
    };
    struct Case {
        const char *name;
        Step steps[4];
        int n;
    } cases[] = {
        {"blocks in order, a screen asking again gets its own block back",
         {{0, 4, 256, 0x25F00000, 0},
          {0, 8, 16, 0x25F00200, 1},
          {0, 4, 256, 0x25F00000, 0},
          {0, 0x10, 1, 0x25F00400, 2}},
         4},
        {"mode 2 blocks are 1024 bytes", {{2, 4, 16, 0x25F00000, 0}, {2, 8, 16, 0x25F00400, 1}}, 2},
        {"mode 1 has 8 blocks and 2048 colours", {{1, 4, 2048, 0x25F00000, 0}, {1, 8, 1, 0, 0}}, 2},
        {"too many colours", {{0, 4, 1025, 0, 0}, {2, 4, 1025, 0, 0}, {1, 4, 2049, 0, 0}}, 3},
        {"the whole RAM needs every block free",
         {{0, 4, 16, 0x25F00000, 0}, {0, 8, 512, 0, 0}, {0, 4, 512, 0x25F00000, 0}},
         3},
        {"no free block",
         {{0, 4, 1, 0x25F00000, 0},
          {0, 8, 1, 0x25F00200, 1},
          {0, 0x10, 1, 0x25F00400, 2},
          {0, 0x20, 1, 0x25F00600, 3}},
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        r_klib_reset();
        for (int i = 0; i < c.n; i++) {
            const Step &s = c.steps[i];
            g_rklib.cram_mode = s.mode;
            EXPECT_EQ(SCL_AllocColRam(s.flags, s.count, 0), s.result) << "step " << i;
            if (s.result) {
                EXPECT_EQ(SCL_GetColRamOffset(s.flags), s.offset) << "step " << i;
            }
        }
    }
    // With all four blocks taken one more fails; freeing one lets it through.
    EXPECT_EQ(SCL_AllocColRam(0x100, 1, 0), 0u);
    SCL_FreeColRam(0x10);
    // The freed block was number 2, so the new owner gets 2 * 0x200 = 0x400 from the start.
    EXPECT_EQ(SCL_AllocColRam(0x100, 1, 0), 0x25F00400u);
    // The whole colour RAM given to one owner blocks every other request.
    r_klib_reset();
    g_rklib.cram_mode = 0;
    EXPECT_EQ(SCL_AllocColRam(4, 1024, 1), 0x25F00000u);
    EXPECT_EQ(g_rklib.screen[0].trans_off, 1);
    EXPECT_EQ(SCL_AllocColRam(8, 1, 0), 0u);
    SCL_FreeColRam(4);
    // Freeing the single owner has released all of its blocks, so the search finds the first one
    // again.
    EXPECT_EQ(SCL_AllocColRam(8, 1, 0), 0x25F00000u);
}

// The destination is area * area size + entry * colour size. In mode 0 that is 2 * 0x200 + 3 * 2 =
// 0x406; in mode 2, 2 * 0x400 + 1 * 4 = 0x804. The source bytes count up from 1, so a copied value
// tells which bytes it came from.
TEST_F(Scl, SetColRamCopiesIntoTheScreensArea) {
    for (u32 i = 0; i < 64; i++) mem_w8(SRC + i, u8(i + 1));
    g_rklib.cram_mode = 0;
    SCL_SetColRamOffset(8, 2, 0);
    SCL_SetColRam(8, 3, 4, SRC);
    EXPECT_EQ(mem_r16(MEM_CRAM + 0x406), 0x0102); // area 2 of 512 bytes, entry 3
    EXPECT_EQ(mem_r16(MEM_CRAM + 0x406 + 6), 0x0708);
    // Four colours end at 0x406 + 7, so the next entry must still be empty.
    EXPECT_EQ(mem_r16(MEM_CRAM + 0x406 + 8), 0);

    g_rklib.cram_mode = 2;
    // The area number 2 stays set across the mode change, but it now counts 1024-byte areas and
    // four-byte colours.
    SCL_SetColRam(8, 1, 1, SRC + 8);
    EXPECT_EQ(mem_r32(MEM_CRAM + 0x800 + 4), 0x090A0B0Cu);

    // No flags: the start of colour RAM. A larger count with source 0 copies nothing.
    SCL_SetColRam(0, 0, 1, SRC);
    EXPECT_EQ(mem_r32(MEM_CRAM), 0x01020304u);
    SCL_SetColRam(0, 4, 2, 0);
    EXPECT_EQ(mem_r32(MEM_CRAM + 16), 0u);
}

// Entry 2046 starts at 0xFFC, so of the eight colours only two fit before 0x1000. The part that
// fits is still copied, the rest is dropped, and the word behind colour RAM keeps its marker.
TEST_F(Scl, SetColRamStaysInsideColourRam) {
    for (u32 i = 0; i < 64; i++) mem_w8(SRC + i, 0xEE);
    mem_w32(MEM_CRAM + 0x1000, 0x11111111); // the registers behind colour RAM
    g_rklib.cram_mode = 0;
    testing::internal::CaptureStderr();
    SCL_SetColRam(0, 2046, 8, SRC); // runs 12 bytes past the end
    // This flag takes the offset unmasked, which makes it the way to place an area beyond the end;
    // the three-bit offsets of the other screens could not reach that far.
    SCL_SetColRamOffset(0x40000, 0x100000, 0);
    SCL_SetColRam(0x40000, 0, 1, SRC); // an area far outside colour RAM
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mem_r16(MEM_CRAM + 0xFFE), 0xEEEE);
    EXPECT_EQ(mem_r32(MEM_CRAM + 0x1000), 0x11111111u);
    EXPECT_NE(out.find("SCL_SetColRam:"), std::string::npos);
}

// Positions are 16.16 fixed point. Screens 0 and 1 keep the fraction; 2 and 3 drop it, so 5.0 +
// 2.75 ends at 7.0. A sum past the largest positive value wraps to 0x80000000.
TEST_F(Scl, OpenCloseAndScrollPositions) {
    struct Case {
        u32 screen;
        void (*call)(void);
        int n;
        s32 x, y, step_x, step_y;
    } cases[] = {
        {4, [] { SCL_MoveTo(0x00108000, 0xFFFF8000, 0); }, 0, 0x00108000, s32(0xFFFF8000), 0x10000,
         0x10000},
        {0x10, [] { SCL_MoveTo(0x00108000, 0x00208001, 0); }, 2, 0x00100000, 0x00200000, 0x10000,
         0x10000},
        {8,
         [] {
             SCL_MoveTo(0x7FFF0000, 0x10, 0);
             SCL_Move(0x00010000, 0x8, 0);
         },
         1, s32(0x80000000), 0x18, 0x10000, 0x10000},
        {0x20,
         [] {
             SCL_MoveTo(0x00050000, 0x00010000, 0);
             SCL_Move(0x0002C000, 0xFFFF8000, 0);
         },
         3, 0x00070000, 0x00000000, 0x10000, 0x10000},
        {4, [] { SCL_Scale(0x20000, 0x8000); }, 0, 0, 0, 0x8000, 0x20000},
        {8, [] { SCL_Scale(0x100, 0xFFFFFFFF); }, 1, 0, 0, 0x40000, 0x40000},
        {8, [] { SCL_Scale(0x7FFFFFFF, 0x10000); }, 1, 0, 0, 0x101, 0x10000},
        {0x10, [] { SCL_Scale(0x20000, 0x20000); }, 2, 0, 0, 0x10000, 0x10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        r_klib_reset();
        SCL_Open(c.screen);
        EXPECT_EQ(g_rklib.open_screen, s32(c.screen));
        c.call();
        const bge_screen &s = g_rklib.screen[c.n];
        EXPECT_EQ(s.scroll_x, c.x);
        EXPECT_EQ(s.scroll_y, c.y);
        EXPECT_EQ(s.step_x, c.step_x);
        EXPECT_EQ(s.step_y, c.step_y);
        EXPECT_EQ(g_rklib.latch, 0) << "scroll calls do not mark for latching";
        SCL_Close();
        // Closing marks the state even though nothing was pending when the screen was opened.
        EXPECT_EQ(g_rklib.latch, 1);
    }
    // Open holds a pending latch back until Close.
    g_rklib.latch = 1;
    SCL_Open(4);
    EXPECT_EQ(g_rklib.latch, 0);
    SCL_Close();
    EXPECT_EQ(g_rklib.latch, 1);
}

} // namespace
