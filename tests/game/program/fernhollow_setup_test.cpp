// Zone 1's set-up scripts through the per-level dispatch: on sentinel memory only the act's own
// words, cells, slots, scratch cells and the art destinations change, for every act, act_flags
// and act_section; the art lands where the transfer puts it, noted; a re-dispatch over a
// scrambled level_work starts the act's words again.
#include "game/records/gvars.h"
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr u16 SENTINEL_CELL = 0x1111, SENTINEL_SLOT = 0x7777;
constexpr u16 BIRDS_BEFORE = 2;

struct setup_case {
    u16 level, section;
    u8 flags;
};

class FernhollowSetup : public ::testing::TestWithParam<setup_case> {
  protected:
    void SetUp() override { zk_reset(); }
    static void sentinels(u16 level) {
        for (u16 off : zk_cells(level)) mem_w16(zk_cell_addr(off), SENTINEL_CELL);
        for (u32 k : {15u, 24u, 27u, 32u, 61u, 62u}) {
            mem_w16(zk_slot(k, 0), SENTINEL_SLOT);
            mem_w16(zk_slot(k, 18), SENTINEL_SLOT);
            mem_w16(zk_slot(k, 36), SENTINEL_SLOT);
        }
        mem_fill(GT_level_work.addr, 0xA5, GT_level_work.size);
        gv_wr(GV_birds_delivered, BIRDS_BEFORE);
    }
};

// What each act's set-up writes, as address -> word, from the listed values.
std::map<u32, u16> expected(const setup_case &c) {
    std::map<u32, u16> w;
    auto cell = [&](u32 off, u16 v) { w[zk_cell_addr(off)] = v; };
    const bool restarted = c.section != 0;
    if (c.level == 1) {
        for (auto [off, v] : std::vector<std::pair<u32, u16>>{{0x3DB6, 0x3800},
                                                              {0x3DB8, 0x3800},
                                                              {0x2CC2, 0x3800},
                                                              {0x2DC2, 0x3800},
                                                              {0x0FE8, 0x1B57},
                                                              {0x10E8, 0x3C00},
                                                              {0x21E8, 0x2800}})
            cell(off, v);
        if (!(c.flags & 1)) w[zk_slot(61, 18)] = 0;
        if (!(c.flags & 2)) w[zk_slot(62, 18)] = 0;
        if (restarted) {
            w[zk_slot(32, 36)] = 3;
            w[GV_birds_delivered.addr] = 5;
        }
    } else if (c.level == 2) {
        cell(0x3F2A, 0x5E00);
        cell(0x5676, 0x2E00);
        cell(0x5776, 0x2E00);
        if (c.flags & 1) {
            w[zk_slot(27, 18)] = 0;
            w[zk_slot(27, 0)] = 0xFFFF;
        } else {
            cell(0x29D8, 0x5650);
            cell(0x29DA, 0x5650);
        }
        if (restarted) {
            w[zk_slot(15, 36)] = 3;
            if (c.section != 6) w[zk_slot(24, 36)] = 3;
            w[GV_birds_delivered.addr] = 5;
        }
    } else {
        const u16 boss[32] = {1152, 350, 1152, 0, 0, 0, 0, 0, 0, 1, 1, 1088, 0, 160, 0, 1088,
                              0,    0,   0,    0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0,   5, 0};
        for (u32 i = 0; i < 32; i++) w[GT_level_work.addr + 2 * i] = boss[i];
        w[GV_birds_delivered.addr] = 5;
    }
    return w;
}

TEST_P(FernhollowSetup, OnlyTheActsWordsCellsAndSlotsChange) {
    const setup_case c = GetParam();
    zk_prepare(c.level, c.section, c.flags);
    sentinels(c.level);
    const std::vector<u8> before = zk_ram();
    memw_bump();
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });

    zk_expect_ram(before, expected(c));
    // act_section into the scratch word (acts 1 and 2).
    if (c.level != 3) {
        EXPECT_EQ(mem_r16(0x06097996u), c.section);
    }
    // The art: 1 KiB from each zone long at vram_image_base + 2 x destination, noted.
    struct art {
        u32 src;
        u16 dest;
    };
    std::vector<art> arts;
    if (c.level == 1) arts = {{ZK_ART_A, 0x1100}, {ZK_ART_B, 0x1300}};
    if (c.level == 3) arts = {{ZK_ART_A, 0x03A0}};
    for (const art &t : arts) {
        const u32 at = gv_rd(GV_vram_image_base) + 2u * t.dest;
        for (u32 i = 0; i < 0x400; i++) ASSERT_EQ(mem_r8(at + i), mem_r8(t.src + i)) << i;
        const u32 chunk = ((at & 0x07FFFFFFu) - MEMW_BASE) >> 8;
        EXPECT_EQ(g_memw_chunk[chunk], g_memw_seq);
        EXPECT_EQ(g_memw_chunk[chunk + 3], g_memw_seq);
    }
    EXPECT_EQ(zk_warnings(err), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(ActsFlagsSections, FernhollowSetup,
                         ::testing::Values(setup_case{1, 0, 0}, setup_case{1, 0, 3},
                                           setup_case{1, 6, 1}, setup_case{1, 6, 2},
                                           setup_case{2, 0, 0}, setup_case{2, 0, 1},
                                           setup_case{2, 6, 0}, setup_case{2, 12, 1},
                                           setup_case{3, 0, 0}, setup_case{3, 0, 3}));

// A re-dispatch (argument 1) does not clear level_work: the set-up itself still starts every
// word its act's per-frame script reads.
TEST(FernhollowSetupRedispatch, StartsTheActsWordsOverAScrambledWorkArea) {
    struct act_words {
        u16 level;
        std::vector<u32> zero;
        u32 untouched; // a word the act does not write (0: none)
    };
    const act_words acts[] = {
        {1, {0x00, 0x02, 0x04, 0x06, 0x08, 0x18, 0x1A, 0x1C}, 0x0A},
        {2,
         {0x00, 0x02, 0x04, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C},
         0x06},
    };
    for (const act_words &a : acts) {
        zk_reset();
        mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
        zk_act(a.level, 0, 0, 1);
        for (u32 off : a.zero) EXPECT_EQ(mem_r16(GT_level_work.addr + off), 0) << off;
        EXPECT_EQ(mem_r16(GT_level_work.addr + a.untouched), 0x5A5A) << a.level;
    }
    zk_reset();
    mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
    zk_act(3, 0, 0, 1);
    EXPECT_EQ(mem_r16(GT_level_work.addr + 0x00), 1152);
    EXPECT_EQ(mem_r16(GT_level_work.addr + 0x1A), 160);
    EXPECT_EQ(mem_r16(GT_level_work.addr + 0x3C), 5);
    EXPECT_EQ(mem_r16(GT_level_work.addr + 0x2E), 0);
    EXPECT_EQ(mem_r16(GT_level_work.addr + 0x30), 0x5A5A); // not written
}

// Zone-art longs of 0: one warning each, nothing copied, no crash.
TEST(FernhollowSetupBadInput, ZeroArtLongsWarnOnce) {
    zk_reset();
    gv_wr(GV_level_index, 1);
    level_layout_ptrs(1);
    mem_w32(gt_at(GT_level_ptr_table, 170), 0);
    mem_w32(gt_at(GT_level_ptr_table, 173), 0);
    mem_w32(0x060A80F8u, GT_height_map.addr);
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });
    EXPECT_EQ(zk_warnings(err), 2u) << err;
    EXPECT_EQ(mem_r16(zk_cell_addr(0x0FE8)), 0x1B57); // the rest of the set-up still ran
}

} // namespace
