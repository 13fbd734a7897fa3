// Zone 1's kit act on a game disc: zk_write_disc's folder put onto an act disc by
// tools/mkgamedisc --act, the program run whole on it from "--act=1" into the act's loop; the
// program file is found, the zone's table-block longs come from it and reach the act's
// scripts, and two runs write the same frame-hash files.
#include "game/records/gvars.h"
#include "host/mem.h"
#include "tests/game/flow_rig.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace flow_rig;

constexpr u32 ZONE_ART = 0x00207DFEu; // the zone-art longs' first value

class FernhollowDisc : public ActDiscRig {
  protected:
    static u32 s_longs[8];

    static void SetUpTestSuite() {
        zk_reset();
        wk_map_fill(0x0400);
        zk_act(1, 0, 0);
        for (u32 i = 0; i < 8; i++) s_longs[i] = mem_r32(GT_fernhollow_ptrs.addr + 4 * i);
        make_act_disc("zk_disc", zk_write_disc);
    }
};
u32 FernhollowDisc::s_longs[8];

TEST_F(FernhollowDisc, PlaysFromTheActOptionWithTheSameFrameHashesEveryRun) {
    ASSERT_FALSE(s_disc.empty()) << s_problem;
    const run_result a = act_twice(1, 0x1Au, 2400);
    ASSERT_TRUE(a.dumped()) << a.r.err;
    // The program file was found and its longs taken: they name the copies behind the GFX
    // file, whose bytes match the kit's records.
    for (u32 i = 3; i < 8; i++) {
        const u32 at = a.r32(GT_fernhollow_ptrs.addr + 4 * i);
        EXPECT_GE(at, WK_GFX) << i;
        EXPECT_LT(at, WK_GFX_END) << i;
        EXPECT_NE(s_longs[i], 0u) << i;
    }
    // The act's set-up ran on the disc's map: its patched cells.
    EXPECT_EQ(a.r16(GT_height_map.addr + 0x0FE8), 0x1B57u);
    EXPECT_EQ(a.r16(GT_height_map.addr + 0x21E8), 0x2800u);
    // The act's per-frame script ran: its art requests from the zone-art longs, which keep
    // their first value (no layout sets them), at an offset of the art's steps.
    auto source = [&](u16 dest) {
        for (u32 k = 0; k < 16; k++) {
            const u32 e = GT_dma_request_table.addr + 12 * k;
            if (a.r16(e + 6) == dest) return a.r32(e + 2);
        }
        return 0u;
    };
    const u32 first = source(0x1100);
    ASSERT_GE(first, ZONE_ART);
    const u32 off = first - ZONE_ART;
    EXPECT_EQ(off % 0x200, 0u);
    EXPECT_LE(off, 0x1600u);
    EXPECT_EQ(source(0x1500), first + 0x1800);
    const u32 third = source(0x1300);
    EXPECT_TRUE(third == first + 0x3000 || third == ZONE_ART + off - (off > 0xBFF ? 0xC00 : 0))
        << std::hex << third;
}

TEST(FernhollowDiscMaker, AnActFolderThatIsNotThereIsRefused) {
    scratch_dir dir{"zk_disc_bad"};
    const subprocess_result r =
        subprocess_run(BV_SOURCE_DIR "/tools/mkgamedisc", {"--act", dir / "none", dir / "x.chd"},
                       {"PATH=/usr/bin:/bin"}, dir.path, 60000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mkgamedisc: --act needs a folder"), std::string::npos) << r.err;
    EXPECT_TRUE(read_text_file(dir / "x.chd").empty());
}

} // namespace
