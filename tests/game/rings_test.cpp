// The rings the player loses: one sprite object a frame, each thrown 0x480 further round.
#include "game/objects/objects.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/player_rec.h"
#include "host/records/sprobj.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

namespace {

// Calls G_Rings_ScatterSpawn once a frame and checks what the calls leave. Both tests first place
// a player, fill the map and point entry 0 of the template table at TEMPLATE. The first test
// follows each new object through the register cell at 0x060A8074; the second counts the live
// objects at the end.
constexpr u32 TEMPLATE = 0x060F0000u;

TEST(LostRings, OneRingAFrameEachTurnedOn) {
    wk_player(0x400, 0x500);
    wk_map_fill(0x0400);
    const u16 words[9] = {0, 0x2000, 0x0100, 0xFFFF, 0, 0x0100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 2 * i, words[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 0), TEMPLATE);
    gv_wr(GV_lost_ring_count, 5);
    gv_wr(GV_release_angle, 0x7FE);
    const u32 sine = gv_rd(GV_sine_table_ptr);
    std::vector<u32> slots;
    u16 a = 0x7FE;
    for (u32 frame = 0; frame < 7; frame++) {
        mem_w16(0x0609809Cu, static_cast<u16>(frame & 1));
        // Cleared so that a slot from the frame before cannot pass for a new one; frames 5 and 6
        // must leave 0.
        reg_set_l(0x060A8074u, 0);
        G_Rings_ScatterSpawn();
        if (frame >= 5) {
            EXPECT_EQ(reg_l(0x060A8074u), 0u) << "nothing left to throw";
            continue;
        }
        const u32 s = reg_l(0x060A8074u);
        slots.push_back(s);
        EXPECT_EQ(gv_rd(GV_lost_ring_count), 4 - frame);
        EXPECT_EQ(mem_r16(s + SPROBJ_X), 0x400u);
        EXPECT_EQ(mem_r16(s + SPROBJ_Y), 0x500u);
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), mem_r16(GT_player_rec.addr + PLAYER_REC_Z));
        // The angle is a byte offset into 16-bit sines; 0x200 is a quarter of the 0x800-byte turn.
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(sine + a));
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(sine + a + 0x200));
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
        // A limited life and the art bit on divider frames only.
        EXPECT_EQ(mem_r16(s + SPROBJ_LIFETIME), (frame & 1) ? 60u : 0u);
        EXPECT_EQ(mem_r8(s + SPROBJ_ATTR), (frame & 1) ? 0x09u : 0x01u);
        // The first step gives 0x7FE + 0x480 = 0xC7E, masked to 0x47E; then come 0x0FE, 0x57E,
        // 0x1FE and 0x67E.
        a = static_cast<u16>((a + 0x480) & 0x7FF);
        EXPECT_EQ(gv_rd(GV_release_angle), a);
    }
    EXPECT_EQ(gv_rd(GV_release_angle), 0x67Eu); // 0x7FE + 5 x 0x480, wrapped
    for (u32 i = 1; i < slots.size(); i++) EXPECT_NE(slots[i], slots[i - 1]);
}

TEST(LostRings, TenLostRingsBecomeTenObjects) {
    wk_player(0x400, 0x500);
    wk_map_fill(0x0400);
    const u16 words[9] = {0, 0x2000, 0x0100, 0xFFFF, 0, 0x0100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(TEMPLATE + 2 * i, words[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 0), TEMPLATE);
    gv_wr(GV_lost_ring_count, 10);
    for (u32 f = 0; f < 12; f++) G_Rings_ScatterSpawn();
    // Thrown rings start at the player's X, 0x400, so a nonzero X marks a used slot; the two calls
    // after the tenth must add none.
    u32 live = 0;
    for (u32 k = 0; k < SPROBJ_COUNT; k++)
        live += mem_r16(GT_sprobj.addr + SPROBJ_SIZE * k + SPROBJ_X) != 0;
    EXPECT_EQ(live, 10u);
}

} // namespace
