// Zone 4's boss act in the kit's arena: the set-up, the command fetch with jumps and the
// stomp's restart, the commands with the height targets, the chase speed, the arena's edges,
// the facing, the hatch dip and the bomb drop, the bombs' fall and removal, the ring of arms
// against a slow reference (also with the sine table elsewhere), the companions, the defeat, and
// the fight driven to its end by placed stomps.
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr u32 LW = GT_level_work.addr;
constexpr u8 FLOOR_BYTE = 12;
constexpr s16 FLOOR = 8 * FLOOR_BYTE;

void boss_at(s16 x, s16 y) {
    mem_w32(LW + 0, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(LW + 6, static_cast<u32>(static_cast<u16>(y)) << 16);
    mem_w32(zk_slot(0, 6), static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(zk_slot(0, 14), static_cast<u32>(static_cast<u16>(y)) << 16);
}
// A script of pairs that starts on the next frame.
void script(const std::vector<std::pair<s16, s16>> &pairs) {
    zk_boss_pairs4(pairs);
    zk_lw_set(28, 0);
    zk_lw_set(32, 0);
}

class FrostreachBoss : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_boss_arena34(11, FLOOR_BYTE);
        zk_place(1200, FLOOR, 1200, 1);
        mem_w16(zk_slot(2), 0xFFFF);
        mem_w16(zk_slot(3), 0xFFFF);
        frame_ = 0;
    }
    void frame() {
        gv_wr(GV_extra_sprites_len, 0);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        zk_boss_frame(frame_++);
    }
    void stomp_frame() {
        zk_stomp(zk_lws(0), static_cast<s16>(zk_lws(4) + 10), zk_lws(6));
        frame();
        zk_place(1200, FLOOR, 1200, 1);
    }
};

TEST_F(FrostreachBoss, SetUpValues) {
    for (u32 off = 0; off <= 48; off += 2) {
        const u16 want = off == 0 ? 2052 : off == 4 ? 576 : off == 6 ? 2048 : off == 26 ? 176 : 0;
        EXPECT_EQ(zk_lw(off), want) << off;
    }
    EXPECT_EQ(zk_lw(56), 0);
    EXPECT_EQ(zk_lw(58), 0);
    EXPECT_EQ(zk_lw(60), 8);
    EXPECT_EQ(zk_lw(62), 0);
    EXPECT_EQ(gv_rd(GV_hit_effect_pattern), 0x07DB);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
}

TEST_F(FrostreachBoss, FetchFollowsJumpsAndAStompRestartsAtForty) {
    script({{4, 1}, {8, 2}, {-1, 8}});
    std::vector<u16> commands, offsets;
    for (u32 f = 0; f < 7; f++) {
        frame();
        commands.push_back(zk_lw(30));
        offsets.push_back(zk_lw(28));
    }
    EXPECT_EQ(commands, (std::vector<u16>{4, 8, 8, 4, 8, 8, 4}));
    EXPECT_EQ(offsets, (std::vector<u16>{4, 8, 8, 4, 8, 8, 4}));
    // Ten chases, then a hold at offset 40: a stomp fetches it in the same frame.
    std::vector<std::pair<s16, s16>> pairs(10, {0, 500});
    pairs.push_back({4, 50});
    script(pairs);
    frame();
    ASSERT_EQ(zk_lw(30), 0);
    stomp_frame();
    EXPECT_EQ(zk_lws(60), 7);
    EXPECT_EQ(zk_lw(30), 4);
    EXPECT_EQ(zk_lw(28), 44);
    EXPECT_EQ(zk_lw(32), 50);
    EXPECT_EQ(zk_lw(44), 0);
}

// A script whose jumps never reach a command: the fetch gives up for the frame with one
// warning, the command that ran goes on and the rest of the frame runs.
TEST_F(FrostreachBoss, AScriptThatJumpsWithoutEndKeepsThePreviousCommand) {
    const std::vector<std::pair<s16, s16>> scripts[] = {{{-1, 0}}, {{-1, -4}, {-1, 4}}};
    for (const auto &pairs : scripts) {
        SetUp();
        script(pairs);
        zk_lw_set(30, 8); // the hatch: its timer set again every frame
        zk_lw_set(44, 512);
        v3d_warn_reset();
        const std::string err = test_stderr_of([&] {
            frame();
            frame();
        });
        EXPECT_NE(err.find("boss command script jumps without end"), std::string::npos) << err;
        EXPECT_EQ(err.find("warning:"), err.rfind("warning:")) << err;
        EXPECT_EQ(zk_lw(30), 8);
        EXPECT_EQ(zk_lw(20), 59);
        EXPECT_EQ(zk_sound(), 0x7E);
        EXPECT_EQ(zk_lws(4), 574); // the height still steps toward its target
    }
}

TEST_F(FrostreachBoss, CommandsAndHeightTargets) {
    script({{4, 5}});
    zk_lw_set(44, 300);
    frame();
    EXPECT_EQ(zk_lw(44), 0);
    script({{8, 5}});
    frame();
    EXPECT_EQ(zk_lw(20), 59);
    EXPECT_EQ(zk_sound(), 0x7E);
    // A chase: the sink target when 400 frames are left, the rise when 100 are.
    script({{0, 402}});
    zk_lw_set(26, 256);
    frame(); // 402
    frame(); // 401
    EXPECT_EQ(zk_lw(26), 256);
    frame(); // 400
    EXPECT_EQ(zk_lw(26), 176);
    zk_lw_set(32, 101);
    frame();
    EXPECT_EQ(zk_lw(26), 256);
    // An unknown command chases.
    script({{12, 50}});
    boss_at(2048, 2048);
    zk_place(2148, FLOOR, 2048, 1);
    zk_lw_set(44, zk_chase_dir(6));
    frame();
    EXPECT_EQ(zk_lw(42), zk_chase_dir(6));
    EXPECT_EQ(zk_lws(46), 2);
    EXPECT_NE(mem_r32(LW + 0), 2048u << 16);
}

TEST_F(FrostreachBoss, ChaseSpeedAndTurnFollowTheHitsLeft) {
    const s16 hits[] = {8, 7, 6, 5, 4, 3, 2, 1};
    for (s16 h : hits) {
        SetUp();
        script({{0, 1000}});
        zk_lw_set(60, static_cast<u16>(h));
        boss_at(2048, 2048);
        zk_place(2148, FLOOR, 2048, 1);
        const u16 target = zk_chase_dir(6);
        zk_lw_set(44, static_cast<u16>(target + 1024));
        frame();
        const s16 speed = static_cast<s16>(6 - (h >> 1));
        EXPECT_EQ(zk_lws(46), speed) << h;
        EXPECT_EQ(zk_lw(44), static_cast<u16>(target + 1024 - 4 * speed)) << h;
    }
}

TEST_F(FrostreachBoss, ArenaEdgesInOrder) {
    struct row {
        s16 x, y;
        u16 dir;
    };
    const row rows[] = {
        {1850, 2000, 512},  {1850, 2250, 768},  {2200, 2200, 1280}, // the three examples
        {1855, 2048, 512},  {2241, 2048, 1536}, {2048, 1855, 0},    {2048, 2241, 1024},
        {2150, 1930, 1792}, {1930, 2150, 768},  {1900, 1920, 256},  {2190, 2190, 1280},
        {2048, 2048, 0},    {1856, 2048, 0},    {2240, 2048, 0},    {2140, 1925, 0},
    };
    for (const row &r : rows) {
        SetUp();
        script({{4, 1000}});
        boss_at(r.x, r.y);
        frame();
        EXPECT_EQ(zk_lw(44), r.dir) << r.x << ", " << r.y;
        EXPECT_EQ(zk_lws(0), r.x);
        EXPECT_EQ(zk_lws(6), r.y);
    }
}

TEST_F(FrostreachBoss, FacingFromTheDirection) {
    const std::pair<u16, s16> rows[] = {{256, -1}, {768, -1}, {770, 0}, {1278, 0}, {1280, 1},
                                        {1790, 1}, {1792, 0}, {0, 0},   {254, 0},  {2046, 0}};
    for (auto [dir, want] : rows) {
        SetUp();
        script({{8, 1000}});
        boss_at(2048, 2048);
        zk_lw_set(44, dir);
        frame();
        EXPECT_EQ(mem_rs16(zk_slot(0, 36)), want) << dir;
    }
}

s16 dip(s16 t) {
    return t <= 13 ? t : t <= 56 ? 14 : static_cast<s16>(238 - 4 * t);
}

TEST_F(FrostreachBoss, HatchDipsAndDropsABombAfterCommandEight) {
    for (s16 t = 0; t <= 60; t++) {
        SetUp();
        script({{4, 1000}});
        zk_lw_set(20, static_cast<u16>(t == 0 ? 0 : t + 1));
        frame();
        ASSERT_EQ(zk_lws(20), t);
        EXPECT_EQ(mem_rs16(zk_slot(1, 10)), zk_lws(4) - dip(t)) << t;
        EXPECT_EQ(mem_r16(zk_slot(1, 12)), zk_lw(6))
            << t; // the long from +4 brings the Y word along
        EXPECT_EQ(mem_rs16(zk_slot(1, 6)), zk_lws(0) - 1);
        EXPECT_EQ(mem_rs16(zk_slot(1, 14)), zk_lws(6) - 1);
    }
    SetUp();
    script({{8, 3}, {4, 1000}});
    std::vector<u32> drops;
    for (u32 f = 0; f < 100; f++) {
        frame();
        if (f < 3) {
            EXPECT_EQ(mem_rs16(zk_slot(1, 10)), zk_lws(4) - 2) << f;
        }
        if (zk_sound() == 0x51) drops.push_back(f);
        if (f == 31) {
            EXPECT_EQ(mem_r16(zk_slot(3, 34)), 224);
            EXPECT_EQ(mem_rs16(zk_slot(3, 10)), 224 - 4); // dropped, then its first fall
            EXPECT_EQ(mem_r16(zk_slot(3, 38)), 239);
            EXPECT_EQ(mem_r16(zk_slot(3, 4)), 0x161B);
            EXPECT_EQ(zk_lw(34), 52);
        }
    }
    EXPECT_EQ(drops, (std::vector<u32>{31})); // 29 frames after the last frame (2)
    // The next drop takes slot 2; a busy slot skips its drop.
    script({{8, 1}, {4, 1000}});
    for (u32 f = 0; f < 31; f++) frame();
    EXPECT_EQ(mem_r16(zk_slot(2, 34)), 224);
    mem_w16(zk_slot(3), 0);
    mem_w16(zk_slot(3, 38), 0);
    script({{8, 1}, {4, 1000}});
    bool dropped = false;
    for (u32 f = 0; f < 31; f++) {
        frame();
        dropped |= zk_sound() == 0x51;
    }
    EXPECT_FALSE(dropped);
    EXPECT_EQ(zk_lw(34), 52);
}

TEST_F(FrostreachBoss, BombsFallToTheFloorAndBurst) {
    script({{8, 1}, {4, 10000}});
    for (u32 f = 0; f < 30; f++) frame();
    ASSERT_EQ(mem_r16(zk_slot(3, 34)), 224);
    std::vector<s16> heights;
    for (u32 f = 0; f < 239; f++) {
        frame();
        heights.push_back(mem_rs16(zk_slot(3, 10)));
        EXPECT_EQ(mem_r16(zk_slot(3, 40)), 5) << f; // kept once the fall is over
    }
    EXPECT_EQ(heights[0], 216);
    EXPECT_EQ(heights[17], 148);
    EXPECT_EQ(heights[18], 144);
    EXPECT_EQ(heights.back(), 144);
    // Its own handler marks it done (+0 negative): removed, with the burst when +40 is set.
    frame();
    mem_w16(zk_slot(3), 0xFFFF);
    mem_w16(zk_slot(3, 40), 5);
    frame();
    EXPECT_EQ(zk_sound(), 0x59);
    EXPECT_EQ(mem_r16(zk_slot(3, 18)), 0);
    EXPECT_EQ(mem_r16(zk_slot(3, 26)), 0xFFFF);
    EXPECT_EQ(mem_r16(zk_slot(3, 40)), 0);
    frame();
    EXPECT_NE(zk_sound(), 0x59);
}

struct arm {
    u16 x, y, z, a;
};
// The ring from the rule: arm i at (ring + 256 i) mod 2048 around slot 0.
std::vector<arm> slow_ring(u16 ring, s16 hits, u32 sine) {
    std::vector<arm> out;
    const u16 bx = mem_r16(zk_slot(0, 6)), by = mem_r16(zk_slot(0, 14)),
              bz = mem_r16(zk_slot(0, 10));
    for (s16 i = 0; i < hits; i++) {
        const u32 a = (ring + 256u * static_cast<u32>(i)) % 2048u;
        const s32 sx = mem_rs16(sine + a), sy = mem_rs16(sine + a + 512);
        out.push_back({static_cast<u16>(bx - 1 + ((sx * 64) >> 16)),
                       static_cast<u16>(by + 1 + ((sy * 64) >> 16)), bz, static_cast<u16>(a)});
    }
    return out;
}

TEST_F(FrostreachBoss, RingOfArmsOnePerHitLeft) {
    for (s16 hits : {8, 3}) {
        for (u32 sine : {WK_SINE, 0x0025B000u}) {
            SetUp();
            if (sine != WK_SINE) {
                for (u32 i = 0; i < 2560; i++) mem_w8(sine + i, mem_r8(WK_SINE + i));
                gv_wr(GV_sine_table_ptr, sine);
            }
            script({{4, 1000}});
            zk_lw_set(60, static_cast<u16>(hits));
            zk_lw_set(36, 1800);
            frame();
            const std::vector<arm> want = slow_ring(1800, hits, sine);
            for (s16 i = 0; i < 8; i++) {
                const u32 s = zk_slot(4 + static_cast<u32>(i));
                if (i < hits) {
                    EXPECT_EQ(mem_r16(s + 6), want[i].x) << hits << " " << i;
                    EXPECT_EQ(mem_r16(s + 14), want[i].y) << hits << " " << i;
                    EXPECT_EQ(mem_r16(s + 10), want[i].z) << hits << " " << i;
                    EXPECT_EQ(mem_r16(s + 36), want[i].a) << hits << " " << i;
                } else {
                    EXPECT_EQ(mem_r16(s + 18), 0) << i;
                    EXPECT_EQ(mem_r16(s + 0), 0xFFFF) << i;
                    EXPECT_EQ(mem_r16(s + 26), 0xFFFF) << i;
                }
            }
            EXPECT_EQ(zk_lw(36), (1800 + 12) & 0x07FE);
        }
    }
}

TEST_F(FrostreachBoss, CompanionsLaunchInTurnWhileTheBossIsLow) {
    script({{4, 10000}});
    zk_lw_set(4, 176);
    zk_lw_set(26, 176);
    std::vector<u32> launched;
    for (u32 f = 0; f < 200; f++) {
        for (u32 k = 16; k < 24; k++) mem_w16(zk_slot(k, 28), 0);
        zk_divider(static_cast<u16>(f % 3 == 0 ? 0 : 1), 2);
        frame();
        for (u32 k = 16; k < 24; k++)
            if (mem_r16(zk_slot(k, 28)) == 32) launched.push_back(k);
        if (f == 119) {
            EXPECT_EQ(zk_lw(48), 120);
        }
    }
    // Launches on every third frame up to the 119th at the low height, then a pause to 180.
    std::vector<u32> want;
    const u32 order[] = {16, 23, 22, 21, 20, 19, 18, 17};
    for (u32 f = 0, n = 0; f < 200; f++) {
        const u32 low = f < 179 ? f + 1 : f - 179;
        if (f % 3 == 0 && low <= 119 && low != 0) want.push_back(order[n++ % 8]);
    }
    EXPECT_EQ(launched, want);
    // With 3 hits left the arms of slots 7 to 11 are gone: their companions are removed.
    SetUp();
    script({{4, 10000}});
    zk_lw_set(4, 176);
    zk_lw_set(26, 176);
    zk_lw_set(60, 3);
    zk_lw_set(38, 364);
    zk_divider(0, 2);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(23)), 0xFFFF);
    EXPECT_EQ(mem_r16(zk_slot(23, 18)), 0);
    EXPECT_EQ(zk_lw(38), 312);
}

TEST_F(FrostreachBoss, DefeatEndsTheActWithTheRingTurning) {
    zk_lw_set(60, 1);
    stomp_frame();
    ASSERT_EQ(zk_lw(62), 239);
    u32 frames = 0;
    while (gv_rd(GV_act_done) == 0 && frames < 400) {
        const u16 ring = zk_lw(36);
        const s16 z = zk_lws(4);
        frame();
        frames++;
        EXPECT_EQ(zk_lw(36), (ring + 12) & 0x07FE);
        EXPECT_EQ(zk_lws(4), z + 1);
    }
    EXPECT_EQ(frames, 239u);
}

TEST_F(FrostreachBoss, PlacedStompsDriveTheFightToItsEnd) {
    u32 a = 0, b = 0, sa = 0, sb = 0;
    const std::vector<u64> one = zk_boss_placed_fight(11, FLOOR_BYTE, &a, &sa);
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    EXPECT_EQ(sa, 8u);
    EXPECT_EQ(zk_lws(60), 0);
    EXPECT_LT(a, 8000u);
    const std::vector<u64> two = zk_boss_placed_fight(11, FLOOR_BYTE, &b, &sb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one, two);
}

} // namespace
