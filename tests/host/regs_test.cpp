// Register cells, the game's stack behind reg_cells_sp, and the translated code's stack.
#include "host/regs.h"

#include <gtest/gtest.h>

namespace {

class Regs : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        xlat_reset_stack();
    }
};

TEST_F(Regs, CellsHaveLongWordAndByteViews) {
    EXPECT_EQ(reg_cell(1), 0x06097994u);
    EXPECT_EQ(reg_cell(5) + 4, 0x060979A8u);
    EXPECT_EQ(reg_cell_b(19), REG_CELLS_SP);

    reg_set_l(reg_cell(1), 0x8899AABBu);
    // The count word the game's routines pass around is the word view at 0x06097996.
    EXPECT_EQ(mem_r16(0x06097996), 0xAABBu);
    EXPECT_EQ(reg_l(reg_cell(1)), 0x8899AABBu);
    EXPECT_EQ(reg_w(reg_cell(1)), 0xAABBu);
    EXPECT_EQ(reg_b(reg_cell(1)), 0xBBu);
    EXPECT_EQ(reg_sl(reg_cell(1)), s32(0x8899AABBu));
    EXPECT_EQ(reg_sw(reg_cell(1)), s16(0xAABB));
    EXPECT_EQ(reg_sb(reg_cell(1)), s8(0xBB));

    // Writing a view keeps the rest of the cell, as a word or byte move into a register does.
    reg_set_w(reg_cell(1), 0x1234);
    EXPECT_EQ(reg_l(reg_cell(1)), 0x88991234u);
    reg_set_b(reg_cell(1), 0x56);
    EXPECT_EQ(reg_l(reg_cell(1)), 0x88991256u);
    EXPECT_EQ(mem_r32(reg_cell(0)), 0u);
    EXPECT_EQ(mem_r32(reg_cell(2)), 0u);

    reg_set_w(reg_cell_b(14), 0xD000); // 0x060A80AA, the transfer destination word
    EXPECT_EQ(mem_r16(0x060A80AA), 0xD000u);
}

TEST_F(Regs, GameStackPushesDownAndPopsBack) {
    reg_set_l(REG_CELLS_SP, 0x060A8528);
    reg_push32(0x002014DC);
    EXPECT_EQ(reg_l(REG_CELLS_SP), 0x060A8524u);
    EXPECT_EQ(mem_r16(0x060A8524), 0x0020u); // the long's two words in order
    EXPECT_EQ(mem_r16(0x060A8526), 0x14DCu);
    reg_push16(0xBEEF);
    EXPECT_EQ(reg_l(REG_CELLS_SP), 0x060A8522u);
    EXPECT_EQ(mem_r16(0x060A8522), 0xBEEFu);
    EXPECT_EQ(reg_pop16(), 0xBEEFu);
    EXPECT_EQ(reg_pop32(), 0x002014DCu);
    EXPECT_EQ(reg_l(REG_CELLS_SP), 0x060A8528u);
}

TEST_F(Regs, TranslatedStackTakesAlignedBlocksAndGivesThemBack) {
    EXPECT_EQ(xlat_sp(), 0x07800000u);
    struct Step {
        u32 n;
        u32 sp_after;
    };
    static const Step steps[] = {
        {1, 0x077FFFFC}, {12, 0x077FFFF0}, {13, 0x077FFFE0}, {0, 0x077FFFE0}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.n);
        EXPECT_EQ(xlat_sp_lower(s.n), s.sp_after);
        EXPECT_EQ(xlat_sp(), s.sp_after);
    }
    xlat_sp_raise(13);
    xlat_sp_raise(12);
    xlat_sp_raise(1);
    EXPECT_EQ(xlat_sp(), 0x07800000u);

    // The whole room down to the floor can be taken, and reset gives it all back.
    EXPECT_EQ(xlat_sp_lower(XLAT_STACK_TOP - XLAT_STACK_FLOOR), XLAT_STACK_FLOOR);
    xlat_reset_stack();
    EXPECT_EQ(xlat_sp(), 0x07800000u);
}

TEST_F(Regs, TranslatedStackOutOfBoundsIsFatal) {
    EXPECT_EXIT(xlat_sp_lower(XLAT_STACK_TOP - XLAT_STACK_FLOOR + 1), testing::ExitedWithCode(1),
                "stack would run below 0x07100000");
    // A huge request must not wrap round to a small block.
    EXPECT_EXIT(xlat_sp_lower(0xFFFFFFFFu), testing::ExitedWithCode(1), "run below");
    EXPECT_EXIT(xlat_sp_raise(4), testing::ExitedWithCode(1), "rise above 0x07800000");
    xlat_sp_lower(8);
    EXPECT_EXIT(xlat_sp_raise(9), testing::ExitedWithCode(1), "rise above");
    EXPECT_EXIT(xlat_sp_raise(0xFFFFFFFDu), testing::ExitedWithCode(1), "rise above");
    xlat_sp_raise(8);
    EXPECT_EQ(xlat_sp(), 0x07800000u);
}

} // namespace
