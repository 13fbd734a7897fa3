// Zone 5's set-up scripts through the per-level dispatch: walls, the hidden item and section
// restores by act_flags and act_section, the crust cells over exactly 42 / 27 records, the
// zone art, and the boss act's parked chain with its palette kept before it is set.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Level numbers do not follow act order: the second act is 12, the first is 13.
constexpr u16 ACT1 = 13, ACT2 = 12, BOSS = 14;

struct crust_case {
    u16 cell, before, after;
};

// Each test prepares a level, plants its data, then runs G_Level_InitPerLevel and reads memory
// back. SetUp runs once per test, so tests that loop over levels call zk_reset themselves to keep
// one pass from leaking into the next.
class EmberdeepSetup : public ::testing::Test {
  protected:
    void SetUp() override { zk_reset(); }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // A crust list of n records (cell offsets 0x4000 + 2 i, sentinel record n after them) with
    // every cell's word given; the list's long set.
    static void crust_list(u32 ptr, u32 n, const std::vector<u16> &words) {
        std::vector<u8> bytes;
        // The bound is inclusive: n + 1 records are written, so the record after the act's last
        // one names a real cell whose word can show an overrun.
        for (u32 i = 0; i <= n; i++) {
            const u16 cell = static_cast<u16>(0x4000 + 2 * i);
            // A record is six big-endian words, 12 bytes, with the cell offset in the last word at
            // byte 10.
            const u16 rec[6] = {0, 0, 0, 0, 0, cell};
            for (u16 w : rec) {
                bytes.push_back(static_cast<u8>(w >> 8));
                bytes.push_back(static_cast<u8>(w));
            }
            mem_w16(zk_cell_addr(cell), words[i % words.size()]);
        }
        // The list's address is looked up through entry ptr of the longs at 0x06089968, 4 bytes
        // apiece.
        zk_table(0x06089968u + 4 * ptr, bytes);
    }
};

TEST_F(EmberdeepSetup, WallsItemAndSectionsByFlagsAndSection) {
    // What one restart must leave behind. A removed slot has depth 0xFFFF and screen x 0; a kept
    // one still has the depth planted before the run.
    struct expect {
        std::vector<u32> removed, kept;
        std::vector<std::pair<u16, u16>> cells;
        std::vector<u16> untouched_cells;
        std::vector<std::pair<u32, u16>> params; // slot, +36
        bool item_hidden;
        u16 birds;
    };
    // In ACT1 flag bit 0 removes slot 32 and leaves cell 0x3F82 alone, and bit 1 does so for slot
    // 1 and cell 0x3776. In ACT2 bit 0 governs slot 16 and cell 0x3D6E, while the item is hidden
    // as long as bit 1 is clear. Sections act separately: slot 2's word is 3 from section 6 on,
    // slots 15 and 4 change only by section 12.
    struct row {
        u16 level;
        u8 flags;
        u16 section;
        expect e;
    } rows[] = {
        {ACT1,
         0,
         0,
         {{},
          {32, 1},
          {{0x3F82, 0x4900}, {0x3776, 0x5500}},
          {},
          {{2, 0}, {15, 0}, {4, 0}},
          false,
          0}},
        {ACT1,
         1,
         6,
         {{32}, {1}, {{0x3776, 0x5500}}, {0x3F82}, {{2, 3}, {15, 0}, {4, 0}}, false, 5}},
        {ACT1,
         2,
         12,
         {{1}, {32}, {{0x3F82, 0x4900}}, {0x3776}, {{2, 3}, {15, 3}, {4, 1}}, false, 5}},
        {ACT1, 3, 18, {{32, 1}, {}, {}, {0x3F82, 0x3776}, {{2, 3}, {15, 3}, {4, 1}}, false, 5}},
        {ACT2, 0, 0, {{}, {16}, {{0x3D6E, 0x5D00}, {0x72BC, 0x3500}}, {}, {{2, 0}}, true, 0}},
        {ACT2, 1, 6, {{16}, {}, {{0x72BC, 0x3500}}, {0x3D6E}, {{2, 3}}, true, 5}},
        {ACT2, 2, 12, {{}, {16}, {{0x3D6E, 0x5D00}, {0x72BC, 0x3500}}, {}, {{2, 3}}, false, 5}},
        {ACT2, 3, 0, {{16}, {}, {{0x72BC, 0x3500}}, {0x3D6E}, {{2, 0}}, false, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "level " << r.level << " flags " << int(r.flags)
                                        << " section " << r.section);
        zk_reset();
        // Every slot starts with marker values, so both a removal and an unwanted write can be
        // told from the starting state.
        for (u32 k = 0; k < 80; k++) {
            mem_w16(zk_slot(k, OBJ_SLOT_DEPTH), 0x0100);
            mem_w16(zk_slot(k, OBJ_SLOT_SCREEN_X), 0x1234);
        }
        // The wall cells as the map had them, slot 15's wall broken before the restart.
        for (u16 c : {0x3F82, 0x3776, 0x3D6E}) mem_w16(zk_cell_addr(c), 0x0101);
        mem_w16(zk_cell_addr(0x72BC), 0x2D00);
        // The section comes before the flags here, the reverse of the row's field order.
        zk_act(r.level, r.section, r.flags);
        for (u32 k : r.e.removed) {
            EXPECT_EQ(mem_r16(zk_slot(k, OBJ_SLOT_DEPTH)), 0xFFFF) << k;
            EXPECT_EQ(mem_r16(zk_slot(k, OBJ_SLOT_SCREEN_X)), 0) << k;
        }
        for (u32 k : r.e.kept) EXPECT_EQ(mem_r16(zk_slot(k, OBJ_SLOT_DEPTH)), 0x0100) << k;
        for (auto [c, w] : r.e.cells) EXPECT_EQ(mem_r16(zk_cell_addr(c)), w) << c;
        for (u16 c : r.e.untouched_cells) EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x0101) << c;
        for (auto [k, w] : r.e.params) EXPECT_EQ(mem_r16(zk_slot(k, 36)), w) << k;
        // The item is slot 62 in ACT2 only; item_hidden in the ACT1 rows is a filler and is not
        // checked.
        if (r.level == ACT2) {
            EXPECT_EQ(mem_r16(zk_slot(62, OBJ_SLOT_SCREEN_X)), r.e.item_hidden ? 0 : 0x1234);
        }
        EXPECT_EQ(gv_rd(GV_birds_delivered), r.e.birds);
        EXPECT_EQ(gv_rd(GV_hit_effect_pattern), 0x07DB);
    }
}

TEST_F(EmberdeepSetup, CrustFormsOverExactlyTheActsRecords) {
    const struct {
        u16 level;
        u32 ptr, n;
    } acts[] = {{ACT1, 14, 42}, {ACT2, 28, 27}};
    // 0x55 rises to 0xAA one step up; anything else falls by one (0x00 to 0xFF a step down).
    const std::vector<u16> before = {0x0455, 0x0400, 0x0410, 0x00FF, 0xFF55};
    // The rise adds 0x155 to the whole word: 0x0455 becomes 0x05AA, and 0xFF55 drops its carry to
    // become 0x00AA. The fall is a plain decrement, so 0x0400 borrows and becomes 0x03FF.
    const std::vector<u16> after = {0x05AA, 0x03FF, 0x040F, 0x00FE, 0x00AA};
    for (const auto &a : acts) {
        SCOPED_TRACE(testing::Message() << "level " << a.level);
        zk_reset();
        zk_prepare(a.level, 0, 0);
        // Planted after the reset and before the set-up runs, which changes the cells in place.
        crust_list(a.ptr, a.n, before);
        G_Level_InitPerLevel(0);
        for (u32 i = 0; i < a.n; i++)
            EXPECT_EQ(mem_r16(zk_cell_addr(0x4000 + 2 * i)), after[i % after.size()]) << i;
        // Both 42 and 27 leave 2 modulo 5, so the sentinel's cell holds 0x0410 and would read
        // 0x040F if it were formed too.
        EXPECT_EQ(mem_r16(zk_cell_addr(0x4000 + 2 * a.n)), before[a.n % before.size()]);
    }
}

TEST_F(EmberdeepSetup, CrustOffsetOutsideTheMapIsSkipped) {
    zk_prepare(ACT2, 0, 0);
    crust_list(28, 27, {0x0455});
    const u32 list = mem_r32(0x06089968u + 4 * 28);
    mem_w16(list + 3 * 12 + 10, 0x9000);          // past the map, into the records after it
    mem_w16(GT_height_map.addr + 0x9000, 0x2255); // inside the object slots after the map
    G_Level_InitPerLevel(0);
    // The planted word ends in 0x55, so forming it would have given 0x23AA.
    EXPECT_EQ(mem_r16(GT_height_map.addr + 0x9000), 0x2255);
    // Cell 4 belongs to the record right after the bad one, so the walk must skip and not stop.
    EXPECT_EQ(mem_r16(zk_cell_addr(0x4000 + 2 * 4)), 0x05AA); // the rest still formed
}

TEST_F(EmberdeepSetup, ZoneArtReachesTheVideoImage) {
    // The destinations count words: 0x08A0 is byte 0x1140 of the video image. ACT2's art is
    // expected from a fixed address, the other two from the address stored at 0x0608A2C4.
    const struct {
        u16 level;
        u32 source;
        u32 dest;
    } acts[] = {{ACT1, ZK_ART_A, 0x08A0}, {ACT2, 0x00207DFEu, 0x0FA0}, {BOSS, ZK_ART_A, 0x0120}};
    for (const auto &a : acts) {
        SCOPED_TRACE(testing::Message() << "level " << a.level);
        zk_reset();
        zk_prepare(a.level, 0, 0);
        mem_w32(0x0608A2C4u, ZK_ART_A);
        // As 13 is odd, the pattern runs through all 256 byte values before repeating, so a copy
        // shifted by a few bytes is caught.
        for (u32 i = 0; i < 2560; i++) mem_w8(a.source + i, static_cast<u8>(i * 13 + 5));
        G_Level_InitPerLevel(0);
        u32 wrong = 0;
        for (u32 i = 0; i < 2560; i++)
            wrong +=
                mem_r8(gv_rd(GV_vram_image_base) + 2 * a.dest + i) != static_cast<u8>(i * 13 + 5);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(EmberdeepSetup, BossParksTheChainAndKeepsThePaletteFirst) {
    zk_prepare(BOSS, 0, 0);
    mem_w16(zk_slot(0, OBJ_SLOT_ATTR), 0x0123);
    u16 attr_at_keep = 0xFFFF;
    // Static because the captureless lambda below cannot reach a local variable; it points at this
    // test's own attr_at_keep.
    static u16 *s_seen;
    s_seen = &attr_at_keep;
    zk_trace_start();
    // The answer runs in the middle of the set-up and samples slot 0's attribute word at the
    // moment of the call, which is how the order is proved: 0x0123 then, 0x4123 afterwards.
    zk_trace_answer("port_pel_pal_keep", [](const std::vector<s64> &) {
        *s_seen = mem_r16(0x060A5D38u + OBJ_SLOT_ATTR);
        return 0;
    });
    // 370 bytes are 37 entries of 10; the non-zero fill shows that the zeros expected below were
    // really written.
    for (u32 b = 0; b < 370; b++) mem_w8(GT_height_map.addr + b, 0xEE);
    G_Level_InitPerLevel(0);
    EXPECT_EQ(zk_trace_of("port_pel_pal_keep"),
              (std::vector<zk_call>{{"port_pel_pal_keep", {0x060A5D4E, 0x4000}}}));
    EXPECT_EQ(attr_at_keep, 0x0123);
    EXPECT_EQ(mem_r16(zk_slot(0, OBJ_SLOT_ATTR)), 0x4123);
    EXPECT_EQ(mem_r16(zk_slot(0, OBJ_SLOT_Z)), 488);
    const u16 words[32] = {0, 0, 0, 1, 0, 96, 1, 0, 0, 0, 0, 0, 0, 0, 120, 500,
                           0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 8,   0};
    for (u32 i = 0; i < 32; i++) EXPECT_EQ(mem_r16(GT_level_work.addr + 2 * i), words[i]) << 2 * i;
    // Every ring entry repeats words 3 to 7 of the level work above: 1, 0, 96, 1, 0.
    for (u32 e = 0; e < 37; e++) {
        const u32 at = GT_height_map.addr + 10 * e;
        EXPECT_EQ(mem_r16(at), 1) << e;
        EXPECT_EQ(mem_r16(at + 2), 0) << e;
        EXPECT_EQ(mem_r16(at + 4), 96) << e;
        EXPECT_EQ(mem_r16(at + 6), 1) << e;
        EXPECT_EQ(mem_r16(at + 8), 0) << e;
    }
    EXPECT_EQ(mem_r8(GT_height_map.addr + 370), 0); // the ring ends at 370 bytes
    // Unlike the other two acts, which give 0 at section 0, the boss act gives 5 here.
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
    EXPECT_EQ(gv_rd(GV_hit_effect_pattern), 0x07DB);
}

} // namespace
