// Zone 3's set-up scripts through the per-level dispatch: on sentinel memory only the act's
// own words, gate walls, way-on cells, goal markers, scratch cells and the art destination
// change, for each act and starting section; the art lands where the transfer puts it.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Neither sentinel equals a word that expected() lists, so a cell or slot the set-up should have
// written but missed still shows its sentinel and fails.
constexpr u16 SENTINEL_CELL = 0x1111, SENTINEL_SLOT = 0x7777;
constexpr u32 FIXED_ART = 0x00207DFEu;
// Act 2's set-up takes its art source from this long, while act 1's art is expected from FIXED_ART
// whatever the long holds.
constexpr u32 ACT2_ART_LONG = 0x0608A2C8u;

struct setup_case {
    u16 level, section;
};

// Maps each address to the word it must hold after the dispatch. The sets depend on both act and
// section, so a new set-up write needs its entry here.
std::map<u32, u16> expected(const setup_case &c) {
    std::map<u32, u16> w;
    auto cell = [&](u32 off, u16 v) { w[zk_cell_addr(off)] = v; };
    // Three slots in a row get 6, 14 and 22 at +30, 8 apart: markers(52) covers slots 52, 53 and
    // 54. The bird count of 5 goes with them.
    auto markers = [&](u32 first) {
        w[zk_slot(first, 30)] = 6;
        w[zk_slot(first + 1, 30)] = 14;
        w[zk_slot(first + 2, 30)] = 22;
        w[GV_birds_delivered.addr] = 5;
    };
    if (c.level == 15) {
        for (u32 off : {0x7442u, 0x7542u, 0x7252u, 0x7352u}) cell(off, 0x4500);
        for (u32 off : {0x7268u, 0x7368u}) cell(off, 0x4F82);
        for (u32 off : {0x267Cu, 0x277Cu}) cell(off, 0x9100);
        for (u32 off : {0x2864u, 0x2964u}) cell(off, 0x9782);
        if (c.section == 0) {
            cell(0x4E42, 0x8500);
            cell(0x4E44, 0x8500);
        } else {
            markers(52);
        }
    } else {
        for (u32 off : {0x6880u, 0x6980u}) cell(off, 0x3F82);
        for (u32 off : {0x6698u, 0x6798u}) cell(off, 0x3900);
        for (u32 off : {0x4EA8u, 0x4EAAu, 0x47ACu, 0x47AEu}) cell(off, 0x6900);
        if (c.section == 0) {
            cell(0x6E7A, 0x4100);
            cell(0x6E7C, 0x4100);
        }
        // Act 2's sections differ in two ways: section 0 writes both cell pairs and no markers,
        // section 6 this pair and slots 30 to 32, section 12 no pair and slots 33 to 35.
        if (c.section != 12) {
            cell(0x33F6, 0x6500);
            cell(0x33F8, 0x6500);
        }
        if (c.section == 6) markers(30);
        if (c.section == 12) markers(33);
    }
    return w;
}

class BumperdomeSetup : public ::testing::TestWithParam<setup_case> {
  protected:
    void SetUp() override { zk_reset(); }
};

TEST_P(BumperdomeSetup, OnlyTheActsWordsCellsAndMarkersChange) {
    const setup_case c = GetParam();
    zk_prepare(c.level, c.section, 0);
    // Since 13 is odd the pattern repeats only every 256 bytes, so art copied from a source a few
    // bytes off fails the comparison below.
    for (u32 i = 0; i < 0x400; i++) mem_w8(FIXED_ART + i, static_cast<u8>(i * 13 + 5));
    if (c.level == 16) {
        EXPECT_EQ(mem_r32(ACT2_ART_LONG), FIXED_ART) << "no layout stores act 2's art long";
        if (c.section == 6) mem_w32(ACT2_ART_LONG, ZK_ART_B); // the long is followed
    }
    const u32 art_src = mem_r32(ACT2_ART_LONG) == ZK_ART_B && c.level == 16 ? ZK_ART_B : FIXED_ART;
    // Sentinels and the count of 2 go in before the snapshot, so only the dispatch's own writes
    // differ from it.
    for (u16 off : zk_bd_cells(c.level)) mem_w16(zk_cell_addr(off), SENTINEL_CELL);
    for (u32 k = 30; k < 36; k++) mem_w16(zk_slot(k, 30), SENTINEL_SLOT);
    for (u32 k = 52; k < 55; k++) mem_w16(zk_slot(k, 30), SENTINEL_SLOT);
    mem_fill(GT_level_work.addr, 0xA5, GT_level_work.size);
    gv_wr(GV_birds_delivered, 2);
    const std::vector<u8> before = zk_ram();
    // Starts a new write sequence after the preparation, so that the chunk stamps checked below
    // belong to the dispatch.
    memw_bump();
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });

    zk_expect_ram(before, expected(c));
    EXPECT_EQ(mem_r16(0x06097996u), c.section);
    const u16 dest = c.level == 15 ? 0x0BA0 : 0x0BE0;
    // The destination counts 16-bit units: 0x0BA0 lies 0x1740 bytes past the image base.
    const u32 at = gv_rd(GV_vram_image_base) + 2u * dest;
    for (u32 i = 0; i < 0x400; i++) ASSERT_EQ(mem_r8(at + i), mem_r8(art_src + i)) << i;
    // The mask drops the top address bits (0x25C10000 becomes 0x05C10000) and the shift gives
    // 256-byte chunks. Chunk + 3 holds at + 0x300, inside the 0x400 bytes copied at any alignment.
    const u32 chunk = ((at & 0x07FFFFFFu) - MEMW_BASE) >> 8;
    EXPECT_EQ(g_memw_chunk[chunk], g_memw_seq);
    EXPECT_EQ(g_memw_chunk[chunk + 3], g_memw_seq);
    EXPECT_EQ(zk_warnings(err), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(ActsAndSections, BumperdomeSetup,
                         ::testing::Values(setup_case{15, 0}, setup_case{15, 6}, setup_case{16, 0},
                                           setup_case{16, 6}, setup_case{16, 12}));

// A re-dispatch (argument 1) does not clear level_work: each set-up starts its own words.
TEST(BumperdomeSetupRedispatch, StartsTheActsWordsOverAScrambledWorkArea) {
    // The count of words each set-up zeroes from the start of level_work. Act 1's 7 words are +0
    // to +12, so +14 must keep the fill; a clear that runs too long fails as well.
    struct act_words {
        u16 level;
        u32 words;
    } acts[] = {{15, 7}, {16, 8}};
    for (const act_words &a : acts) {
        zk_reset();
        mem_fill(GT_level_work.addr, 0x5A, GT_level_work.size);
        zk_act(a.level, 0, 0, 1);
        for (u32 i = 0; i < a.words; i++) EXPECT_EQ(mem_r16(GT_level_work.addr + 2 * i), 0) << i;
        EXPECT_EQ(mem_r16(GT_level_work.addr + 2 * a.words), 0x5A5A) << a.level;
    }
}

// Act 2's art long of 0: one warning, the rest of the set-up still runs.
TEST(BumperdomeSetupBadInput, ZeroArtLongWarnsOnce) {
    zk_reset();
    zk_prepare(16, 0, 0);
    mem_w32(ACT2_ART_LONG, 0);
    const std::string err = test_stderr_of([] { G_Level_InitPerLevel(0); });
    EXPECT_EQ(zk_warnings(err), 1u) << err;
    EXPECT_EQ(mem_r16(zk_cell_addr(0x6E7A)), 0x4100);
}

} // namespace
