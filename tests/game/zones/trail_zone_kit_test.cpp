// The zone kit's additions for the later zones: an act started through the per-level dispatch
// runs deterministically (equal hashes on two runs), tables land behind their longs one after
// another, the hero's place and landing, and the port trace with its answers.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u16 EMBERDEEP_BOSS = 14;

class TrailZoneKit : public ::testing::Test {
  protected:
    void SetUp() override { zk_reset(); }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // The playable kit level as the boss act, set up through the dispatch and run for 100
    // frames of the whole act frame; the wide hash after each of the last 20.
    static std::vector<u64> run(void) {
        wk_playable(7);
        gv_wr(GV_sine_table_ptr, WK_SINE);
        zk_trace_start();
        zk_act(EMBERDEEP_BOSS, 0, 0);
        std::vector<u64> hashes;
        u32 waypoint = 0;
        for (u32 f = 0; f < 100; f++) {
            wk_play_frame(wk_play_pad(&waypoint));
            if (f >= 80) hashes.push_back(zk_hash_wide());
        }
        return hashes;
    }
};

TEST_F(TrailZoneKit, ActRunsTheSameTwiceAndTracesItsHooks) {
    const std::vector<u64> a = run();
    EXPECT_EQ(gv_rd(GV_level_index), EMBERDEEP_BOSS);
    // The boss act's per-frame dispatch asks for the boss camera once a frame.
    const std::vector<zk_call> camera = zk_trace_of("port_rp_boss_camera");
    ASSERT_EQ(camera.size(), 100u);
    for (const zk_call &c : camera) EXPECT_EQ(c, (zk_call{"port_rp_boss_camera", {0}}));
    const std::vector<u64> b = run(); // a fresh image and a fresh trace
    EXPECT_EQ(a, b);
    EXPECT_EQ(zk_trace_of("port_rp_boss_camera").size(), 100u);
    EXPECT_NE(a.front(), a.back()); // the act moves
}

TEST_F(TrailZoneKit, TraceAnswersAndForwards) {
    int forwarded = 0;
    static int *s_count;
    s_count = &forwarded;
    g_port_calls.port_pool_miss_x = [](int dx, int w) {
        ++*s_count;
        return dx > w ? 1 : 0;
    };
    zk_trace_start();
    EXPECT_EQ(port_pool_miss_x(500, 384), 1); // the installed hook still answers
    EXPECT_EQ(forwarded, 1);
    zk_trace_answer("port_pool_miss_x", [](const std::vector<s64> &a) { return a[0] == 7; });
    EXPECT_EQ(port_pool_miss_x(7, 384), 1);
    EXPECT_EQ(port_pool_miss_x(500, 384), 0);
    EXPECT_EQ(forwarded, 1);
    port_pel_pal_keep(0x060A5D4Eu, 0x4000);
    port_pool_scan(0x00252000u, 42, 12, -3, 4, 384, 272, 5);
    const std::vector<zk_call> want = {
        {"port_pool_miss_x", {500, 384}},
        {"port_pool_miss_x", {7, 384}},
        {"port_pool_miss_x", {500, 384}},
        {"port_pel_pal_keep", {0x060A5D4E, 0x4000}},
        {"port_pool_scan", {0x00252000, 42, 12, -3, 4, 384, 272, 5}},
    };
    EXPECT_EQ(zk_trace(), want);
    zk_trace_stop();
    EXPECT_EQ(port_pool_miss_x(500, 384), 1); // the table as it was
    EXPECT_EQ(forwarded, 2);
    EXPECT_EQ(zk_trace().size(), want.size());
}

TEST_F(TrailZoneKit, TablesPlacesAndLandings) {
    const u32 a = zk_table(gt_at(GT_sprobj_template_ptrs, 1), {1, 2, 3});
    const u32 b = zk_table_words(GV_direction_table_ptr.addr, {0x1234, 0xABCD});
    EXPECT_GE(a, ZK_TABLES);
    EXPECT_EQ(mem_r32(gt_at(GT_sprobj_template_ptrs, 1)), a);
    EXPECT_EQ(mem_r8(a + 2), 3);
    EXPECT_EQ(b % 4, 0u);
    EXPECT_GE(b, a + 3); // after the first, nothing overlapped
    EXPECT_EQ(gv_rd(GV_direction_table_ptr), b);
    EXPECT_EQ(mem_r16(b + 2), 0xABCD);
    zk_reset(); // a fresh image starts the range again
    EXPECT_EQ(zk_table(gt_at(GT_sprobj_template_ptrs, 2), {9}), a);

    EXPECT_EQ(zk_cell_of(100, 70), 2 * 256 + 3 * 2);
    zk_place(100, -5, 70, 0);
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_X), 100u << 16);
    EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_Z), -5);
    EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_Y), 70u << 16);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_CELL), 0x0206);
    EXPECT_EQ(mem_r16(0x060A80BAu), 0x0206);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND), 0);
    zk_stomp(4000, 200, 3000);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_CELL), (3000 / 32) * 256 + (4000 / 32) * 2);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND), 1);
    EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION), 1);
    EXPECT_GT(mem_rs32(GT_player_rec.addr + PLAYER_REC_VZ), 0);
}

} // namespace
