// The made disc's stage program image: every table the stage calls through names a routine of
// the registry, and the records the stage reads a destination or a routine from are filled.
#include "host/mem.h"
#include "special/ss_course.h"
#include "special/ss_image.h"
#include "special/ss_registry.h"
#include "special/ss_vars.h"
#include "tests/special/ss_road_image.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/game_kit.h"
#include "tests/support/gk_stage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

u32 road_be32(const std::vector<u8> &im, u32 addr) {
    const u32 o = addr - SS_IMAGE_START;
    return static_cast<u32>(im[o]) << 24 | im[o + 1] << 16 | im[o + 2] << 8 | im[o + 3];
}
s8 road_s8(const std::vector<u8> &im, u32 addr) {
    return static_cast<s8>(im[addr - SS_IMAGE_START]);
}

class SsRoadImage : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ss_test_kit::runtime_reset()); }
};

TEST_F(SsRoadImage, EveryTableTheStageCallsThroughNamesARegisteredRoutine) {
    const std::vector<u8> im = gk_special_image();
    ASSERT_EQ(im.size(), SS_IMAGE_DATA_END - SS_IMAGE_START);
    ss_dispatch_init();
    for (const ss_road_image::routine_table &t : ss_road_image::routine_tables())
        for (u32 k = 0; k < t.count; k++) {
            const u32 a = road_be32(im, t.addr + t.stride * k);
            SCOPED_TRACE(testing::Message() << t.name << " entry " << k);
            EXPECT_GE(a, SS_IMAGE_START);
            EXPECT_LT(a, SS_IMAGE_END);
            EXPECT_NE(ss_lookup(a), nullptr) << std::hex << a;
        }
    // The item kinds the made courses hold: rings and bombs, and the end entry's kind, which
    // spawns nothing.
    for (u32 kind : {0u, 9u}) {
        const u32 a = road_be32(im, ss_at(ST_ss_item_kinds, kind) + SS_KIND_SETUP);
        EXPECT_NE(ss_lookup(a), nullptr) << "kind " << kind << ": " << std::hex << a;
    }
    EXPECT_EQ(road_be32(im, ss_at(ST_ss_item_kinds, 10) + SS_KIND_SETUP), 0xFFFFFFFFu);
}

TEST_F(SsRoadImage, TheFogCycleSendsItsBlocksToTheSpriteChipAndThePadSteers) {
    const std::vector<u8> im = gk_special_image();
    // The fog cycle's copy: to the sprite chip's lookup tables, from the two row blocks.
    EXPECT_EQ(road_be32(im, SV_ss_fog_dest.addr), 0x25C18200u);
    EXPECT_EQ(road_s8(im, SV_ss_fog_blocks.addr), 2);
    const u32 list = road_be32(im, SV_ss_fog_list.addr);
    ASSERT_EQ(list, ST_ss_fog_send_list.addr);
    EXPECT_EQ(road_be32(im, list), ST_ss_fog_rows.addr);
    EXPECT_EQ(road_be32(im, list + 4), ST_ss_fog_rows.addr + 256);
    EXPECT_EQ(road_be32(im, ss_at(ST_ss_fog_row_list, 0)), ST_ss_fog_rows.addr);
    EXPECT_EQ(road_be32(im, ss_at(ST_ss_fog_row_list, 2)), 0u);
    // Left and right steer a running player (held together, neither).
    const s8 run[4] = {0, 18, -18, 0};
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(road_s8(im, ss_at(ST_ss_steer_run, i)), run[i]) << i;
}

// The made courses (the same for every stage): every ring lies beyond the stage's reach of
// rings (32 units) from the runner's line, so that a runner left on it takes none; bombs lie on
// the other side from the rings beside them; the rings are enough for every quota.
TEST_F(SsRoadImage, TheMadeCoursesRingsLieOffTheRunnersLineAndTheBombsBesideThem) {
    constexpr s32 RING_REACH = 32;
    for (int stage = 0; stage < 7; stage++) {
        SCOPED_TRACE(stage);
        const std::string c = gk_stage_course(stage);
        ASSERT_EQ(c.size(), 28620u);
        struct item {
            s32 x, z;
        };
        std::vector<item> rings, bombs;
        const auto u16_at = [&](u32 at) {
            return static_cast<u16>(static_cast<u8>(c[at]) << 8 | static_cast<u8>(c[at + 1]));
        };
        u32 at = 0, last_key = 0;
        for (; at + 20 <= c.size(); at += 20) {
            const u32 key = static_cast<u32>(u16_at(at)) << 16 | u16_at(at + 2);
            if (key == 0xFFFFFFFFu) break;
            EXPECT_GE(key, last_key) << "the list in course order";
            last_key = key;
            const item it{static_cast<s16>(u16_at(at + 6)), static_cast<s16>(u16_at(at + 10))};
            if (c[at + 4] == 0) rings.push_back(it);
            if (c[at + 4] == 9) bombs.push_back(it);
        }
        ASSERT_LT(at + 20, c.size()) << "no end entry";
        EXPECT_EQ(rings.size(), GK_STAGE_RINGS_FIRST + GK_STAGE_RINGS_BETWEEN);
        EXPECT_GE(GK_STAGE_RINGS_FIRST, 80u) << "the largest first quota";
        EXPECT_GE(rings.size(), 160u) << "the largest final quota";
        EXPECT_FALSE(bombs.empty());
        for (const item &r : rings) EXPECT_GT(std::abs(r.x), RING_REACH) << r.z;
        for (const item &b : bombs)
            for (const item &r : rings)
                if (std::abs(r.z - b.z) < 100) {
                    EXPECT_LT(r.x * b.x, 0) << b.z;
                }
    }
}

} // namespace
