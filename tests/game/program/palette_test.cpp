// The older console's palette: line loads and the commit, one fade step over a fixture fade
// table (level ranges, the table's wrap of large colours, the level written back), the step
// with the caller's masks, and whole fades seen at every vertical blank.
#include "tests/game/program/act_rig.h"

#include "game/records/program_records.h"
#include "game/records/gvars.h"

namespace {

using namespace act_rig;

// Large enough for the highest word the tests look up: level 0x4000 with colour offset 0x0809
// (0x0FF9 less 0x07F0) ends at byte 0x480A.
constexpr u32 TABLE_BYTES = 0x4900;
constexpr u32 LEVEL = 0x060A807Eu;
// The step takes the IN_MASK bits from the new colour and the KEEP_MASK bits from the colour
// already shown; bits in neither mask, such as the top nibble, come out as 0.
constexpr u32 IN_MASK = 0x060A80BAu, KEEP_MASK = 0x060A80A6u;
constexpr u32 SOURCE = 0x060A809Cu, DEST = 0x060A8088u;

constexpr s32 TABLE_BELOW = 0x200; // a negative level reads below the table
// The u >> 8 term makes each 256-byte page differ; with u * 7 alone the pattern would repeat every
// 0x100 bytes, and a level wrong by 0x100 would still pass.
u8 table_byte(s32 o) {
    const u32 u = static_cast<u32>(o + TABLE_BELOW);
    return static_cast<u8>(u * 7 + 3 + (u >> 8));
}
// Joined from two bytes, high byte first, because a colour is used as a byte offset and may be
// odd, as 0x07ED is.
u16 table_word(s32 o) {
    return static_cast<u16>(table_byte(o) << 8 | table_byte(o + 1));
}

u16 target(u32 i) {
    return mem_r16(GT_palette_buffers.addr + 2 * i);
}
u16 shown(u32 i) {
    return mem_r16(PALETTE_SHOWN + 2 * i);
}

std::vector<std::vector<u16>> s_seen; // the shown palette at each blank
void blank_sees_palette(void) {
    blank_sets_done();
    std::vector<u16> p(64);
    for (u32 i = 0; i < 64; i++) p[i] = shown(i);
    s_seen.push_back(p);
}

class Palette : public ActRig {
  protected:
    void SetUp() override {
        ActRig::SetUp();
        for (s32 o = -TABLE_BELOW; o < static_cast<s32>(TABLE_BYTES); o++)
            mem_w8(GT_pal_fade_table.addr + static_cast<u32>(o), table_byte(o));
        // Colours of every kind, including those at and above the table's wrap (0x07F0).
        const u16 colours[8] = {0x0EEE, 0x0000, 0x07EF, 0x07F0, 0x0800, 0x0A4C, 0x0FFF, 0x0246};
        // The XOR touches only bits 1 to 3, so each colour stays on its side of the wrap: 0x07EF
        // becomes at lowest 0x07E1, and 0x07F0 at highest 0x07FE.
        for (u32 i = 0; i < 64; i++)
            mem_w16(GT_palette_buffers.addr + 2 * i, static_cast<u16>(colours[i % 8] ^ (i & 0x0E)));
        // Distinct nonzero values, so that a cleared, kept or skipped entry can be told apart.
        // Entries from 16 on also carry blue: 0xF0F0 + 16 is 0xF100.
        for (u32 i = 0; i < 64; i++) mem_w16(PALETTE_SHOWN + 2 * i, static_cast<u16>(0xF0F0 + i));
        s_seen.clear();
    }
};

TEST_F(Palette, LineLoadsAdvanceTheSourceAndCommitCopiesAll) {
    constexpr u32 SRC = 0x00240000u;
    for (u32 i = 0; i < 64; i++) mem_w16(SRC + 2 * i, static_cast<u16>(0x100 + i));
    void (*loads[4])(void) = {G_PalLoad_Line0, G_PalLoad_Line1, G_PalLoad_Line2, G_PalLoad_Line3};
    for (u32 line = 0; line < 4; line++) {
        mem_fill(GT_palette_buffers.addr, 0, 128);
        reg_set_l(SOURCE, SRC + 32 * line);
        loads[line]();
        EXPECT_EQ(reg_l(SOURCE), SRC + 32 * line + 32);
        for (u32 i = 0; i < 64; i++)
            EXPECT_EQ(target(i), i / 16 == line ? 0x100 + i : 0u) << line << " " << i;
    }
    G_Pal_Commit();
    for (u32 i = 0; i < 64; i++) EXPECT_EQ(shown(i), target(i));
}

// Below 0x3800 the step works on blue (0x0F00) and leaves the level alone. From 0x3800 up it works
// on green and red (0x00FF) and writes the level back less 0x3800: 0x4600 gives 0x0E00.
TEST_F(Palette, FadeStepByLevel) {
    struct {
        s32 level;
        u16 in, keep;
        s32 level_after;
    } rows[] = {
        {0, 0x0F00, 0x00FF, 0},
        {0x0700, 0x0F00, 0x00FF, 0x0700},
        {0x3100, 0x0F00, 0x00FF, 0x3100},
        {0x3800, 0x00FF, 0x0F00, 0},
        {0x4600, 0x00FF, 0x0F00, 0x0E00},
        {0x6900, 0x00FF, 0x0F00, 0x3100},
        {-0x0100, 0x0F00, 0x00FF, -0x0100},
    };
    for (auto &r : rows) {
        for (u32 i = 0; i < 64; i++) mem_w16(PALETTE_SHOWN + 2 * i, static_cast<u16>(0xF0F0 + i));
        mem_w16(LEVEL, static_cast<u16>(r.level));
        G_Pal_ApplyFadeLevel();
        EXPECT_EQ(mem_r16(IN_MASK), r.in) << r.level;
        EXPECT_EQ(mem_r16(KEEP_MASK), r.keep) << r.level;
        EXPECT_EQ(mem_rs16(LEVEL), r.level_after) << r.level;
        // The step must load both pointers itself: they end 128 bytes on in each row, though the
        // test never rewinds them.
        EXPECT_EQ(reg_l(SOURCE), GT_palette_buffers.addr + 128);
        EXPECT_EQ(reg_l(DEST), PALETTE_SHOWN + 128);
        const s32 lv = r.level_after;
        const bool lower = r.level < 0x3800;
        for (u32 i = 0; i < 64; i++) {
            const u16 d = static_cast<u16>(0xF0F0 + i), col = target(i);
            u16 want;
            // Level 0 doesn't follow the masks in the lower half: everything is cleared, though
            // KEEP_MASK is 0x00FF. In the upper half blue survives, so 0xF100 becomes 0x0100.
            if (lv == 0)
                want = lower ? 0 : static_cast<u16>(d & 0x0F00);
            else if (lv == 0x3100)
                want = static_cast<u16>((d & r.keep) | (col & r.in));
            else {
                // Entry 3 at level 0x0700: colour 0x07F2 wraps to 2, the table word at 0x0702 is
                // 0x1A21, its blue is 0x0A00, and with 0xF3 kept from 0xF0F3 the result is 0x0AF3.
                const u32 idx = col >= 0x07F0 ? col - 0x07F0u : col;
                want = static_cast<u16>((d & r.keep) |
                                        (table_word(lv + static_cast<s32>(idx)) & r.in));
            }
            EXPECT_EQ(shown(i), want) << "level " << r.level << " colour " << i;
        }
    }
}

// This entry point takes masks and pointers as the caller left them, so each row sets all four.
// Level 0x4000 isn't reduced by 0x3800 and reads the table at 0x4000 itself.
TEST_F(Palette, StepWithTheCallersMasks) {
    struct {
        s32 level;
        u16 in, keep;
    } rows[] = {{0, 0x00FF, 0x0F00},
                {0, 0x0F00, 0x00FF},
                {0x3100, 0x00FF, 0x0F00},
                {0x4000, 0x00FF, 0x0F00},
                {0x0900, 0x0F00, 0x00FF}};
    for (auto &r : rows) {
        for (u32 i = 0; i < 64; i++) mem_w16(PALETTE_SHOWN + 2 * i, static_cast<u16>(0xF0F0 + i));
        mem_w16(LEVEL, static_cast<u16>(r.level));
        mem_w16(IN_MASK, r.in);
        mem_w16(KEEP_MASK, r.keep);
        reg_set_l(SOURCE, GT_palette_buffers.addr);
        reg_set_l(DEST, PALETTE_SHOWN);
        G_Pal_ApplyFadeLevel_NoSplit();
        EXPECT_EQ(mem_rs16(LEVEL), r.level) << "no split: the level stays";
        for (u32 i = 0; i < 64; i++) {
            const u16 d = static_cast<u16>(0xF0F0 + i), col = target(i);
            u16 want;
            // With no split to tell the halves apart, the incoming mask alone decides whether
            // level 0 keeps blue.
            if (r.level == 0)
                want = r.in == 0x00FF ? static_cast<u16>(d & 0x0F00) : 0;
            else if (r.level == 0x3100)
                want = static_cast<u16>((d & r.keep) | (col & r.in));
            else {
                const u32 idx = col >= 0x07F0 ? col - 0x07F0u : col;
                want = static_cast<u16>((d & r.keep) |
                                        (table_word(r.level + static_cast<s32>(idx)) & r.in));
            }
            EXPECT_EQ(shown(i), want) << "level " << r.level << " colour " << i;
        }
    }
}

TEST_F(Palette, FadeInSeenAtEachBlank) {
    platform_set_vblank_in(blank_sees_palette);
    G_PalFadeIn();
    // Stops the test on a short fade, since the checks index up to 15. The levels named below fit
    // a rise of 0x0700 a blank: 7 steps give 0x3100, 8 give 0x3800 and 15 give 0x6900.
    ASSERT_EQ(s_seen.size(), 16u);
    for (u32 i = 0; i < 64; i++) {
        EXPECT_EQ(s_seen[0][i], 0u) << "the first step clears";
        // The eighth step (0x3100) puts the target's blue in unchanged.
        EXPECT_EQ(s_seen[7][i] & 0x0F00, target(i) & 0x0F00) << i;
        // The ninth (0x3800) keeps only the blue.
        EXPECT_EQ(s_seen[8][i], target(i) & 0x0F00) << i;
        // The last (0x6900) copies green and red: the low 12 bits are the target's.
        EXPECT_EQ(s_seen[15][i], target(i) & 0x0FFF) << i;
    }
}

TEST_F(Palette, FadeOutEndsDark) {
    platform_set_vblank_in(blank_sees_palette);
    G_PalFadeOut();
    ASSERT_EQ(s_seen.size(), 16u);
    for (u32 i = 0; i < 64; i++) {
        // Blue still comes from the seed here. Entry 21 starts as 0xF105 with target 0x0A48, so
        // the first blank shows 0x0148.
        EXPECT_EQ(s_seen[0][i], static_cast<u16>(((0xF0F0 + i) & 0x0F00) | (target(i) & 0x00FF)))
            << "the first step (0x6900) copies green and red";
        EXPECT_EQ(s_seen[15][i], 0u);
    }
}

} // namespace
