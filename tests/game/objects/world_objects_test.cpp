// The world-to-screen projection of slot-shaped records, the objects' animation step and the
// upload of their frame art within the frame's transfer budget.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class WorldObjects : public ::testing::Test {
  protected:
    void SetUp() override { wk_reset(); }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

// A record at slot k with a descriptor of the given offsets.
u32 record(u32 k, s32 x, s32 y, s16 z, u32 desc) {
    wk_obj o;
    o.x = x;
    o.y = y;
    o.z = static_cast<s32>(static_cast<u32>(static_cast<u16>(z)) << 16);
    const u32 s = wk_slot(k, o);
    mem_w32(s + OBJ_SLOT_DESC, desc);
    return s;
}

TEST_F(WorldObjects, ProjectionFullAndIntegerForms) {
    wk_desc dd;
    dd.proj_x = -7;
    dd.proj_y = 3;
    const u32 d = wk_type(4, dd);
    struct proj_case {
        s32 x, y;
        s16 z;
        u16 full_x, full_y, int_x, int_y;
    };
    const proj_case cases[] = {
        // 17.5, 16.5: (X + Y) / 2 is 0x22 >> 1 in the full form, 0x21 >> 1 in the integer form.
        {0x00118000, 0x00108000, 0, 0x1000 + 1 - 7, 0x11 + 3, 0x1000 + 1 - 7, 0x10 + 3},
        // 16.25, 0.75: X - Y borrows from the integer part in the full form only.
        {0x00104000, 0x0000C000, 0, 0x1000 + 0x0F - 7, 8 + 3, 0x1000 + 0x10 - 7, 8 + 3},
        // X = Y: across is the bias and the offset.
        {0x00300000, 0x00300000, 0, 0x1000 - 7, 0x30 + 3, 0x1000 - 7, 0x30 + 3},
        // 16 units higher is 16 lines up.
        {0x00300000, 0x00300000, 16, 0x1000 - 7, 0x30 - 16 + 3, 0x1000 - 7, 0x30 - 16 + 3},
        // Halving rounds towards minus infinity.
        {static_cast<s32>(0xFFFB0000), 0, 0, 0x1000 - 5 - 7, static_cast<u16>(-3 + 3),
         0x1000 - 5 - 7, static_cast<u16>(-3 + 3)},
    };
    for (const proj_case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.x << " " << c.y);
        const u32 s = record(5, c.x, c.y, c.z, d);
        reg_set_l(reg_cell_b(11), s);
        G_World_ToScreen();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), c.full_x);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_Y), c.full_y);
        EXPECT_EQ(reg_l(reg_cell_b(11)), s); // the single form leaves the cell
        EXPECT_EQ(mem_r32(0x06097998u), d);
        EXPECT_EQ(mem_r16(0x06097996u), c.full_x);
        EXPECT_EQ(mem_r16(0x060A80AAu), c.full_y);
        EXPECT_EQ(mem_r32(0x06097990u), static_cast<u32>(c.x));

        reg_set_l(reg_cell_b(11), s);
        reg_set_w(reg_cell_b(13), 0); // a run of one
        G_World_ToScreenList16();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), c.int_x);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_Y), c.int_y);
        EXPECT_EQ(reg_l(reg_cell_b(11)), s + 52);

        reg_set_l(reg_cell_b(11), s);
        reg_set_w(reg_cell_b(13), 0);
        G_World_ToScreenList32();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), c.full_x);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_Y), c.full_y);
    }
}

TEST_F(WorldObjects, ProjectionRunsStopAfterTheirCount) {
    wk_desc dd;
    dd.proj_x = 2;
    const u32 d = wk_type(4, dd);
    for (auto run : {G_World_ToScreenList16, G_World_ToScreenList32}) {
        for (u32 k = 10; k < 14; k++) record(k, static_cast<s32>((100 + k) << 16), 0, 0, d);
        const u32 past = gt_at(GT_obj_slot, 13);
        mem_w16(past + OBJ_SLOT_SCREEN_X, 0x5A5A);
        reg_set_l(reg_cell_b(11), gt_at(GT_obj_slot, 10));
        reg_set_w(reg_cell_b(13), 2);
        run();
        for (u32 k = 10; k < 13; k++)
            EXPECT_EQ(mem_r16(gt_at(GT_obj_slot, k) + OBJ_SLOT_SCREEN_X), 0x1000 + 100 + k + 2);
        EXPECT_EQ(mem_r16(past + OBJ_SLOT_SCREEN_X), 0x5A5A);
        EXPECT_EQ(reg_l(reg_cell_b(11)), past);
        EXPECT_EQ(reg_w(reg_cell_b(13)), 0xFFFF);
        EXPECT_EQ(reg_w(reg_cell_b(9)), 0x1000);
    }
}

// --- Animation ---------------------------------------------------------------------------

constexpr u32 SCRATCH_WORD = 0x06097996u;

TEST_F(WorldObjects, AnimationStepsAndJumps) {
    // Frames a, b, c, then a marker going back 6 bytes to a.
    const u32 t = 0x00206100u;
    const std::vector<u16> table = {0x10, 0x14, 0x18, 0x8000, 6};
    for (u32 i = 0; i < table.size(); i++) mem_w16(t + 2 * i, table[i]);
    wk_obj o;
    o.reload = 7;
    o.timer = 3;
    const u32 s = wk_slot(0, o);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0x44);
    reg_set_l(reg_cell_b(0), s);
    const u16 frames[] = {0x14, 0x18, 0x10, 0x14, 0x18, 0x10};
    const u16 positions[] = {2, 4, 0, 2, 4, 0};
    for (u32 i = 0; i < 6; i++) {
        mem_w16(SCRATCH_WORD, 0x1234);
        reg_set_l(reg_cell(2), t);
        G_Obj_AnimAdvance();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), frames[i]) << i;
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), positions[i]) << i;
        EXPECT_EQ(reg_l(reg_cell(2)), t + positions[i]) << i;
        // Only a jump leaves its distance in the scratch word.
        EXPECT_EQ(mem_r16(SCRATCH_WORD), positions[i] == 0 ? 6 : 0x1234) << i;
    }
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_ANIM_RELOAD), 7);
    EXPECT_EQ(mem_rs8(s + OBJ_SLOT_ANIM_TIMER), 3);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0x44);
}

// --- Frame art ---------------------------------------------------------------------------

constexpr u32 VRAM_IMAGE = 0x05C10000u;

// Slot 0 wanting frame 1 (of words art words) of a fresh type; the slot.
u32 art_object(u16 words, u16 attr) {
    wk_desc dd;
    dd.frames.assign(2, wk_frame{});
    dd.frames[1].art_words = words;
    const u32 d = wk_type(12, dd);
    wk_obj o;
    o.type = 12;
    o.attr = attr;
    o.frame_wanted = 4;
    const u32 s = wk_slot(0, o);
    mem_w32(s + OBJ_SLOT_DESC, d);
    reg_set_l(reg_cell_b(0), s);
    reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
    gv_wr(GV_vdp_queue_offset, 0);
    return s;
}

TEST_F(WorldObjects, ArtUploadKeepsTheBudget) {
    struct budget_case {
        u16 queued, words;
        int reserve;
        bool sent;
    };
    const budget_case cases[] = {
        {2000, 249, 0, true},   {2000, 250, 0, false},   {0, 2249, 0, true},
        {1232, 249, 768, true}, {1233, 249, 768, false},
    };
    for (const budget_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.queued << " + " << c.words << " less " << c.reserve);
        const u32 s = art_object(c.words, 0x0010);
        port_calls_set_answer_for_test("port_dma_reserve", c.reserve);
        gv_wr(GV_dma_words_queued, c.queued);
        G_Obj_UploadFrameArt();
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), c.sent ? 4 : -1);
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), c.sent ? 14 : 0);
        EXPECT_EQ(gv_rd(GV_dma_words_queued), c.sent ? c.queued + c.words : c.queued);
        EXPECT_EQ(reg_l(reg_cell_b(7)), GT_vdp_dma_queue.addr + (c.sent ? 14 : 0));
    }
}

TEST_F(WorldObjects, ArtLandsAtTheObjectsTilesOnce) {
    // Priority, palette and flips set, tile 1: the art goes to byte 32 of video memory.
    const u32 s = art_object(48, 0xF801);
    const u32 rec = wk_frame_record(mem_r32(s + OBJ_SLOT_DESC), 1);
    const u32 art = rec + static_cast<u32>(mem_rs16(rec - 4));
    gv_wr(GV_dma_words_queued, 0);
    G_Obj_UploadFrameArt();
    G_Obj_UploadFrameArt(); // the frame is in place: nothing more queued
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 48);
    mem_w16(GT_vdp_dma_queue.addr + 14, 0);
    G_Kor_FlushVDPQueue();
    std::vector<u8> want(96), got(96);
    mem_read(want.data(), art, 96);
    // The image keeps two bytes per byte of video memory address.
    mem_read(got.data(), VRAM_IMAGE + 2 * 32, 96);
    EXPECT_EQ(got, want);
    for (u32 a = 0; a < 2 * 32; a += 2) EXPECT_EQ(mem_r16(VRAM_IMAGE + a), 0) << a;
}

TEST_F(WorldObjects, ArtWithWildOffsetsStaysInTheImage) {
    for (u32 off : {0x7FFFFFF0u, 0xFFFFFFFCu, 0x00800000u}) {
        const u32 s = art_object(16, 0x0020);
        mem_w32(mem_r32(s + OBJ_SLOT_DESC) + OBJ_DESC_FRAMES + 4, off);
        gv_wr(GV_dma_words_queued, 0);
        G_Obj_UploadFrameArt();
        mem_w16(GT_vdp_dma_queue.addr + gv_rd(GV_vdp_queue_offset), 0);
        G_Kor_FlushVDPQueue();
    }
    // A zero descriptor too.
    const u32 s = art_object(16, 0x0020);
    mem_w32(s + OBJ_SLOT_DESC, 0);
    G_Obj_UploadFrameArt();
    SUCCEED();
}

} // namespace
