// Zone 5's lava crust and lava art: the five-slot pool (which record lands in which slot, the
// later record winning), takeovers and their projection, broken cells pushed out of sight, a
// break only for a hero landing from a jump on the record's cell, the port's view answers, and
// the art's two alternating streams.
#include "game/core/core.h"
#include "game/core/port_calls.h"
#include "game/world/world.h"
#include "game/zones/zones.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/obj_slot.h"
#include "host/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// These tests run the lava crust update and the lava art animation directly on console memory,
// without the whole frame step. A test writes cell forms and a record list, places the hero, then
// calls frame(), which loads the update's inputs and runs it once. Results are read back from the
// pool slots, the hero's record, the level work area and the trace of port calls. A slot takes
// over its record in one frame and answers the hero only in a later one, so a break needs two
// calls of frame().
constexpr u32 P = ZK_PLAYER;
constexpr u32 LW = ZK_LEVEL_WORK;
constexpr u32 LIST = 0x00252000u;

// Slots are 52 bytes apart; the crust pool is slots 23 to 27, and slot 70 serves as scratch space
// outside it.
u32 slot(u32 k) {
    return 0x060A5D38u + 52 * k;
}
// The id a slot keeps at offset 36 to tell which record it holds: the low 16 bits of the address
// of the record's second word, less a fixed base. Record 0 gives 0x252002 - 0x2023DE = 0x4FC24,
// kept as 0xFC24, and each further record adds 12. Record 0's id is not 0, so the tests can use 0
// for an untouched slot.
u16 id_of(u32 i) {
    return static_cast<u16>(LIST + 12 * i + 2 - 0x002023DEu);
}

// One crust record in plain form. vx and vy are compared with the camera to decide whether it is
// in view; x, z and y are what the slot receives, height before y; cell finds the map form that
// says whether the crust is whole.
struct crust {
    s16 vx, vy, x, z, y;
    u16 cell;
};

class EmberdeepLava : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        reg_set_l(0x060A80F8u, ZK_HMAP);
        mem_w32(GT_camera_rec.addr, 0);
        // The trace has to be running before frame() is called, since the tests check both the
        // arguments of the port calls and the effect of their answers.
        zk_trace_start();
        // The view the port would answer without the widened view.
        zk_trace_answer("port_pool_miss_x",
                        [](const std::vector<s64> &a) { return static_cast<u16>(a[0]) > a[1]; });
        for (u32 k = 23; k < 28; k++) mem_w32(slot(k) + OBJ_SLOT_DESC, wk_type(8, {}));
        zk_place(3000, 0, 3000, 1); // far from every record's cell
    }
    void TearDown() override {
        zk_trace_stop();
        // Puts the port's own answers back, so that a replaced view rule does not reach the next
        // test.
        port_calls_reset_for_test();
    }
    // Writes each record as six 16-bit words, 12 bytes in all, in the order the update reads them.
    // The length is stored as the count minus one, so the list needs at least one record: an empty
    // one would store 0xFFFF.
    static void list(const std::vector<crust> &rs) {
        for (u32 i = 0; i < rs.size(); i++) {
            const crust &c = rs[i];
            const u16 w[6] = {static_cast<u16>(c.vx), static_cast<u16>(c.vy), static_cast<u16>(c.x),
                              static_cast<u16>(c.z), static_cast<u16>(c.y), c.cell};
            for (u32 j = 0; j < 6; j++) mem_w16(LIST + 12 * i + 2 * j, w[j]);
        }
        mem_w16(0x060A80A6u, static_cast<u16>(rs.size() - 1));
    }
    // Sets every pointer again before each update, so nothing a former call left in them matters.
    // The hero's cell is copied from his record here, so he must be placed before this call.
    static void frame(void) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8074u, LIST);
        reg_set_l(0x060A8088u, ZK_HMAP);
        reg_set_l(0x060A8080u, LW);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        G_Emberdeep_UpdateLavaCrust();
    }
};

TEST_F(EmberdeepLava, PoolSlotsTakeoversAndTheLaterRecordWins) {
    // Twelve records in view; record i lands in slot 23 + (i + 1) mod 5.
    std::vector<crust> rs;
    // All twelve records lie inside the view at camera 0, as vx reaches only 110 and vy is 100.
    // Five slots for twelve records means each slot is claimed at least twice within one frame.
    // Record 7 alone gets the open form 0x0455, and it is the last to claim slot 26.
    for (u32 i = 0; i < 12; i++) {
        const u16 cell = static_cast<u16>(0x2000 + 2 * i);
        mem_w16(zk_cell_addr(cell), i == 7 ? 0x0455 : (i % 2 ? 0x04AA : 0x04FF));
        rs.push_back({static_cast<s16>(10 * i), 100, static_cast<s16>(200 + i), 64,
                      static_cast<s16>(300 + i), cell});
    }
    list(rs);
    mem_w16(0x0609807Eu, 0);
    frame();
    EXPECT_EQ(zk_trace_of("port_pool_scan"),
              (std::vector<zk_call>{{"port_pool_scan", {LIST, 12, 12, 0, 0, 384, 272, 5}}}));
    EXPECT_EQ(zk_trace_of("port_pool_miss_x").size(), 12u);
    // Slots hold the last record of their residue: 10 (24), 11 (25), 7 (26: open lava), 8, 9.
    const u32 last[5] = {9, 10, 11, 7, 8}; // slots 23 .. 27
    for (u32 k = 0; k < 5; k++) {
        SCOPED_TRACE(testing::Message() << "slot " << 23 + k);
        const u32 i = last[k];
        const u32 s = slot(23 + k);
        EXPECT_EQ(mem_r16(s + 36), id_of(i));
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 200 + i);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 64);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), i == 7 ? 20000 : 300 + i);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFF);
        // Projected where it now stands.
        const u32 spare = slot(70);
        mem_copy(spare, s, 52);
        reg_set_l(0x060A809Cu, spare);
        G_World_ToScreen();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), mem_r16(spare + OBJ_SLOT_SCREEN_X));
    }
    EXPECT_EQ(mem_r16(0x0609807Eu), 0); // nothing broke
    // A frame later the slots that only ever see one record keep it; shared ones flip again.
    for (u32 k = 0; k < 5; k++) mem_w16(slot(23 + k) + OBJ_SLOT_SCREEN_X, 0x7777);
    list({rs[0], rs[1]});
    frame();
    EXPECT_EQ(mem_r16(slot(24) + 36), id_of(0));
    // 4096 + 200 - 300 = 3996, from record 0's x of 200 and y of 300.
    EXPECT_EQ(mem_r16(slot(24) + OBJ_SLOT_SCREEN_X), 0x1000 + 200 - 300 + 0); // re-projected
    EXPECT_EQ(mem_r16(slot(27) + OBJ_SLOT_SCREEN_X), 0x7777);                  // untouched
}

TEST_F(EmberdeepLava, OutOfViewRecordsAreSkipped) {
    mem_w16(zk_cell_addr(0x2000), 0x04AA);
    // Camera X is the high half and Y the low half. The view then covers 1000 to 1384 by 2000 to
    // 2272 with both ends included, and the rows step one unit past each edge.
    mem_w32(GT_camera_rec.addr, static_cast<u32>(1000u << 16 | 2000u));
    const struct {
        s16 vx, vy;
        bool shown;
    } rows[] = {{1000, 2000, true}, {1384, 2272, true}, {1385, 2000, false}, {999, 2000, false},
                {1000, 2273, false}, {1000, 1999, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.vx << ", " << r.vy);
        // Without this the id left by an earlier visible row would still be there, and a skipped
        // record would look as if it had been shown.
        mem_w16(slot(24) + 36, 0);
        list({{r.vx, r.vy, 5, 6, 7, 0x2000}});
        frame();
        EXPECT_EQ(mem_r16(slot(24) + 36), r.shown ? id_of(0) : 0);
    }
    // The port's answer rules for X: a record it calls outside is skipped.
    zk_trace_answer("port_pool_miss_x", [](const std::vector<s64> &) { return 1; });
    mem_w16(slot(24) + 36, 0);
    list({{1000, 2000, 5, 6, 7, 0x2000}});
    frame();
    EXPECT_EQ(mem_r16(slot(24) + 36), 0);
    EXPECT_EQ(zk_trace_of("port_pool_miss_x").back(), (zk_call{"port_pool_miss_x", {0, 384}}));
}

TEST_F(EmberdeepLava, BreakOnlyForAHeroLandingFromAJumpOnTheCell) {
    const u16 cell = zk_cell_of(200, 300);
    // The first two rows give the broken form of each whole form. Each other row changes one
    // condition of the breaking 0x04AA row: no ground under the hero, an action other than 1, or a
    // place off the cell.
    const struct {
        u16 form, after;
        u16 ground, action;
        bool on_cell, breaks;
    } rows[] = {
        {0x04FF, 0x0500, 1, 1, true, true},   {0x04AA, 0x0355, 1, 1, true, true},
        {0x04AA, 0x04AA, 0, 1, true, false},  {0x04AA, 0x04AA, 1, 0, true, false},
        {0x04AA, 0x04AA, 1, 2, true, false},  {0x04AA, 0x04AA, 1, 1, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.form << " ground " << r.ground
                                        << " action " << r.action << " on " << r.on_cell);
        // Each row needs a fresh start, because the one before leaves slot 24 holding the same
        // record and may leave the cell broken.
        zk_reset();
        SetUp();
        mem_w16(zk_cell_addr(cell), r.form);
        list({{0, 0, 200, 64, 300, cell}});
        frame(); // the takeover frame does nothing else
        ASSERT_EQ(mem_r16(slot(24) + 36), id_of(0));
        if (r.on_cell)
            zk_stomp(200, 64, 300);
        else
            zk_stomp(264, 64, 300);
        mem_w16(P + PLAYER_REC_GROUND, r.ground);
        mem_w16(P + PLAYER_REC_ACTION, r.action);
        // Both flags start at 1 so that their clearing by the break can be seen.
        mem_w16(P + PLAYER_REC_JUMP_HELD, 1);
        mem_w16(P + PLAYER_REC_AIR_READY, 1);
        mem_w16(0x0609807Eu, 0);
        frame();
        EXPECT_EQ(mem_r16(zk_cell_addr(cell)), r.after);
        if (!r.breaks) {
            EXPECT_EQ(mem_r16(LW + 2), 0);
            EXPECT_EQ(mem_r16(0x0609807Eu), 0);
            continue;
        }
        EXPECT_EQ(mem_r16(LW + 2), 5);
        EXPECT_EQ(mem_r16(LW + 4), 200);
        EXPECT_EQ(mem_r16(LW + 6), 64);
        EXPECT_EQ(mem_r16(LW + 8), 300);
        // Negative is upward: 0xFFFB8000 is -4.5 in 16.16 fixed point, so the break throws the
        // hero up again and takes him off the ground.
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB8000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0xFFFB8000u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_HELD), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_AIR_READY), 0);
        // The slot is put out of sight in the very frame of the break; its Y is moved away only on
        // the next one.
        EXPECT_EQ(mem_r16(slot(24) + OBJ_SLOT_SCREEN_X), 0);
        EXPECT_EQ(mem_r16(slot(24) + OBJ_SLOT_DEPTH), 0xFFFF);
        EXPECT_EQ(mem_r16(0x0609807Eu), 0x59);
        // Later frames: the slot keeps the record, only its Y goes far away, no projection.
        mem_w16(slot(24) + OBJ_SLOT_SCREEN_X, 0x4321);
        // The hero is back on the cell with action 1, yet the form must stay as it was, so a
        // broken cell does not break a second time.
        zk_place(200, 64, 300, 1);
        mem_w16(P + PLAYER_REC_ACTION, 1);
        frame();
        EXPECT_EQ(mem_r16(slot(24) + 36), id_of(0));
        EXPECT_EQ(mem_r16(slot(24) + OBJ_SLOT_Y), 20000);
        EXPECT_EQ(mem_r16(slot(24) + OBJ_SLOT_SCREEN_X), 0x4321);
        EXPECT_EQ(mem_r16(zk_cell_addr(cell)), r.after);
    }
}

TEST_F(EmberdeepLava, LavaArtAlternatesItsTwoStreams) {
    reg_set_l(0x060A80F0u, GT_dma_request_table.addr);
    mem_w32(0x0608A1C8u, 0x00240000u);
    mem_w32(0x0608A1CCu, 0x00248000u);
    // The divider word picks the stream and its destination. The first stream wraps its offset, so
    // 0x0F00 reads from 0x300, while the second uses the whole 0x0F00. The destinations are 0x80
    // apart, the size in bytes of one 64-word request.
    const struct {
        u16 offset, divider;
        u32 source;
        u16 dest;
    } rows[] = {
        {0x0000, 0, 0x00240000u, 0xDB80}, {0x0000, 1, 0x00248000u, 0xDB00},
        {0x0F00, 0, 0x00240300u, 0xDB80}, {0x0F00, 1, 0x00248F00u, 0xDB00},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.offset << " divider " << r.divider);
        // Clearing the table first means the zero checked in the second entry proves that this
        // call queued a single request, with nothing left from the row before.
        mem_fill(GT_dma_request_table.addr, 0,
                 GT_dma_request_table.count * GT_dma_request_table.size);
        gv_wr(GV_art_anim_offset, static_cast<s16>(r.offset));
        mem_w16(0x0609809Cu, r.divider);
        mem_w32(0x060A8078u, 0xFFFFFFFFu);
        G_Emberdeep_AnimateLavaArt();
        const u32 e = GT_dma_request_table.addr;
        EXPECT_EQ(mem_r16(e + 0), 64);          // words
        EXPECT_EQ(mem_r32(e + 2), r.source);    // source
        EXPECT_EQ(mem_r16(e + 6), r.dest);      // destination
        EXPECT_EQ(mem_r32(e + 8), 0u);          // no pending flag
        EXPECT_EQ(mem_r16(e + GT_dma_request_table.size), 0); // one request only
    }
}

} // namespace
