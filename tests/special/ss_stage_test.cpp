// The stage's drawing set-up and the picture bracket: what the first list, the matrix stack and
// the model drawing's start values look like after the set-up, and a bracket that makes a
// complete list of its own each time.
#include "special/ss_math.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 BASE = 0x060DC000u;

using ss_image::walk_list;

class SsStage : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        mem_w32(SV_ss_sprite_src.addr, 0x06056CE8u);
        mem_w32(SV_ss_sprite_len.addr, 16);
        mem_w32(0x06056CE8u, 0x11223344u);
        mem_w16(ST_ss_sprite_bank_list.addr, 0xFFFF);
    }
};

TEST_F(SsStage, TheSetUpLeavesAnEmptyListTwoUnitMatricesAndTheDrawingsStartValues) {
    mem_fill(0x060F71D4u, 0x77, 8 * 12);
    for (u8 &s : ss_render_switch) s = 0;
    mem_w16(0x06046D0Cu, 0x1234); // first and last word of the shade-table source
    mem_w16(0x06046D0Cu + 1022, 0x8421);
    ss_render_setup();

    EXPECT_TRUE(walk_list().empty());
    EXPECT_EQ(mem_r16(BASE + 64 + SPE_OFF_LINK), 0xC00u); // straight to the end at 0x060E2000
    EXPECT_EQ(mem_r16(0x060E2000u), SPE_CTRL_END);
    EXPECT_EQ(ss_rd(SV_ss_list_ready), 255);
    EXPECT_EQ(ss_rd(SV_ss_cmds_per_half), 768);

    EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 1);
    EXPECT_EQ(ss_mtx_current(), ST_ss_mtx_stack.addr + SS_MTX_SLOT_SIZE);
    for (u32 slot = 0; slot < 2; slot++)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 4; c++)
                EXPECT_EQ(mem_r32(ss_mtx_el(ST_ss_mtx_stack.addr + SS_MTX_SLOT_SIZE * slot, r, c)),
                          r == c ? 0x10000u : 0u);

    EXPECT_EQ(ss_rd(SV_ss_depth_limit2), 0x06800000);
    EXPECT_EQ(ss_rd(SV_ss_far_limit), 0x06800000);
    EXPECT_EQ(ss_rd(SV_ss_fog_start), 0x130);
    EXPECT_EQ(ss_rd(SV_ss_fog_scale), 0x200);
    EXPECT_EQ(ss_rd(SV_ss_fog_red), 0);
    EXPECT_EQ(ss_rd(SV_ss_fog_green), 0);
    EXPECT_EQ(ss_rd(SV_ss_fog_blue), 0);
    for (u32 k = 0; k < 8; k++) {
        u32 d = ss_at(ST_ss_light_dirs, k);
        EXPECT_EQ(mem_r32(d), 0x10000u);
        EXPECT_EQ(mem_r32(d + 4), 0u);
        EXPECT_EQ(mem_r32(d + 8), 0u);
    }
    for (u8 s : ss_render_switch) EXPECT_EQ(s, 1);
    EXPECT_EQ(mem_r32(0x060ED000u), 0x11223344u); // the sprite table
    EXPECT_EQ(mem_r16(0x060F7234u), 0x9234u);     // the shade tables, bit 15 set
    EXPECT_EQ(mem_r16(0x060F7234u + 1022), 0x8421u);
    EXPECT_EQ(mem_r16(0x060F7234u + 2), 0x8000u);
}

TEST_F(SsStage, EachBracketMakesACompleteListOfItsOwn) {
    ss_render_setup();
    for (int pass = 0; pass < 3; pass++) {
        ss_wr(SV_ss_list_ready, 0); // the vertical blank took the last one
        ss_frame_start_wrap();
        std::vector<u32> mine;
        for (int i = 0; i <= pass; i++) {
            u32 cmd = ss_rd(SV_ss_cursor_master);
            mem_w16(cmd, u16{SPE_CTRL_JUMP} | u16{SPE_POLYGON});
            u32 r = ss_zsort_insert(cmd, (100 - i) << 16);
            ss_wr(SV_ss_cursor_master, r + 32);
            mine.push_back(cmd);
        }
        EXPECT_EQ(ss_rd(SV_ss_list_ready), 0); // not before the end
        ss_frame_end_wrap();
        EXPECT_EQ(ss_rd(SV_ss_list_ready), 255);
        EXPECT_EQ(walk_list(), mine) << pass;
    }
}

} // namespace
