// The improved homing attack on the world kit's maps: the candidates and their reach, the floor
// on the way, the boss by level, the bumper cells, the flight against a slow reference, the
// steering, the box break and bounce, the spring after landing, and every hook idle with the
// setting off or in the attract demo.
#include "port/port.h"
#include "port/port_local.h"

#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/settings.h"

#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u16 FLAT = 0x0400;        // height byte 4: floor 32
constexpr s16 HX = 1040, HY = 1040; // the hero's ground position (cell 32, 32)
constexpr s16 HZ = 200;

void improved(int on) {
    settings_rec rec = *platform_settings();
    rec.homing_improved = on;
    settings_set_live_for_test(&rec);
}

class HomingPlus : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_reset_for_test();
        improved(1);
        wk_player(HX, HY);
        wk_map_fill(FLAT);
        mem_w32(P + PLAYER_REC_Z, static_cast<u32>(HZ) << 16);
        gv_wr(GV_demo_mode, 0);
        gv_wr(GV_level_index, 0);
        gv_wr(GV_height_change_len, 0);
        gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
        gv_wr(GV_draw_order_last, 0xFFFF);
        for (u32 k = 0; k < 8; k++)
            for (u32 b = 0; b < OBJ_SLOT_SIZE; b++) mem_w8(gt_at(GT_obj_slot, k) + b, 0);
        for (u32 b = 0; b < 64; b++) mem_w8(GT_level_work.addr + b, 0);
        homing_plus_reset_for_test();
        n_ = 0;
    }
    void TearDown() override {
        homing_plus_reset_for_test();
        settings_reset_for_test();
    }
    // Slot k listed in the owner list.
    void list(u32 k) {
        mem_w16(gt_at(GT_draw_order, n_), static_cast<u16>(0x8000 + k * OBJ_SLOT_SIZE));
        gv_wr(GV_draw_order_last, static_cast<u16>(n_));
        n_++;
    }
    // A plain target in slot k at (x, z, y).
    u32 plain(u32 k, s16 x, s16 z, s16 y) {
        const u32 s = gt_at(GT_obj_slot, k);
        mem_w8(s + OBJ_SLOT_EXTENT_A, 8);
        mem_w8(s + OBJ_SLOT_EXTENT_B, 8);
        mem_w8(s + OBJ_SLOT_CLASS, 1);
        place(s, x, z, y);
        list(k);
        return s;
    }
    static void place(u32 s, s16 x, s16 z, s16 y) {
        mem_w32(s + OBJ_SLOT_X, static_cast<u32>(x) << 16);
        mem_w32(s + OBJ_SLOT_Z, static_cast<u32>(z) << 16);
        mem_w32(s + OBJ_SLOT_Y, static_cast<u32>(y) << 16);
    }
    u32 monitor(u32 k, s16 x, s16 z, s16 y, u16 state = 0, u16 broken = 0) {
        const u32 s = gt_at(GT_obj_slot, k);
        mem_w16(s + OBJ_SLOT_TYPE, 60);
        mem_w16(s + OBJ_SLOT_ANIM_POS, state);
        mem_w16(s + OBJ_SLOT_PARAMS + 6, broken);
        place(s, x, z, y);
        list(k);
        return s;
    }
    // A spring of type code type in slot k over map cell (cx, cy), which carries a mark (a
    // nonzero low byte) so that the spring is aimed at at its own height, 8 above the floor.
    u32 spring(u32 k, u32 cx, u32 cy, u16 type = 140) {
        const u32 s = gt_at(GT_obj_slot, k);
        mem_w16(s + OBJ_SLOT_TYPE, type);
        mem_w16(s + OBJ_SLOT_PARAMS, static_cast<u16>(cy * 256 + cx * 2));
        if (cx != (HX >> 5) || cy != (HY >> 5)) wk_floor(cx, cy, 4, 0x55);
        const s16 x = static_cast<s16>(cx * 32 + 16), y = static_cast<s16>(cy * 32 + 16);
        spring_z_ = static_cast<s16>(homing_floor_at(x, y) + 8);
        place(s, x, spring_z_, y);
        list(k);
        return s;
    }
    s16 spring_z_ = 0;
    u32 n_ = 0;
};

TEST_F(HomingPlus, CandidatesReachDepthWallsAndTies) {
    struct row {
        const char *what;
        s16 dx, dz, dy; // the target from the hero
        int spring;     // 0 plain, 1 spring (at the cell the offsets reach)
        int wall;       // an empty cell half way
        int kind;       // the target taken (0 none)
    };
    const row rows[] = {
        {"plain at exactly 128", 128, -100, 0, 0, 0, 1},
        {"plain at 129", 129, -100, 0, 0, 0, 0},
        {"plain on the diagonal within reach", 90, -100, 90, 0, 0, 1},
        {"plain 3 below", 40, -3, 0, 0, 0, 0},
        {"plain 4 below", 40, -4, 0, 0, 0, 1},
        {"plain above", 40, 10, 0, 0, 0, 0},
        {"plain behind a wall", 96, -100, 0, 0, 1, 1},
        {"spring in the open", 96, 0, 0, 1, 0, 3},
        {"spring behind a wall", 96, 0, 0, 1, 1, 0},
    };
    for (const row &r : rows) {
        SetUp();
        if (r.wall)
            wk_floor(static_cast<u32>((HX + r.dx / 2) >> 5), static_cast<u32>((HY + r.dy / 2) >> 5),
                     0, 0);
        if (r.spring)
            spring(0, static_cast<u32>((HX + r.dx) >> 5), static_cast<u32>((HY + r.dy) >> 5));
        else
            plain(0, static_cast<s16>(HX + r.dx), static_cast<s16>(HZ + r.dz),
                  static_cast<s16>(HY + r.dy));
        EXPECT_EQ(homing_aim(), r.kind != 0) << r.what;
        EXPECT_EQ(homing_target_kind(), r.kind) << r.what;
    }
}

TEST_F(HomingPlus, EqualDistancesKeepTheFirstListed) {
    plain(0, HX + 100, 50, HY);
    plain(1, HX, 50, HY + 100);
    ASSERT_EQ(homing_aim(), 1);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 100 << 12);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), 0);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), (HZ - 50) << 12);
}

TEST_F(HomingPlus, MonitorsSpringsAndSkippedEntries) {
    struct row {
        const char *what;
        int which; // 0 whole monitor, 1 opened (state 10), 2 broken mark, 3 spring on own cell,
                   // 4 launch pad, 5 an entry of neither class
        int kind;
    };
    const row rows[] = {{"whole monitor", 0, 2},  {"monitor past state 9", 1, 0},
                        {"broken monitor", 2, 0}, {"spring on the hero's cell", 3, 0},
                        {"launch pad", 4, 3},     {"entry of neither class", 5, 0}};
    for (const row &r : rows) {
        SetUp();
        switch (r.which) {
        case 0: monitor(0, HX + 64, 40, HY); break;
        case 1: monitor(0, HX + 64, 40, HY, 10); break;
        case 2: monitor(0, HX + 64, 40, HY, 0, 1); break;
        case 3: spring(0, HX >> 5, HY >> 5); break;
        case 4: spring(0, (HX + 64) >> 5, HY >> 5, 24); break;
        case 5:
            plain(0, HX + 64, 40, HY);
            mem_w16(gt_at(GT_draw_order, 0), 0x0000 + 0 * OBJ_SLOT_SIZE);
            break;
        }
        EXPECT_EQ(homing_aim(), r.kind != 0) << r.what;
        EXPECT_EQ(homing_target_kind(), r.kind) << r.what;
    }
    // A spring over an unmarked cell is aimed at one step below the cell's floor, so the way's
    // last sample, on its own cell, is under the floor and it is never taken.
    SetUp();
    spring(0, (HX + 64) >> 5, HY >> 5);
    wk_floor((HX + 64) >> 5, HY >> 5, 4, 0);
    EXPECT_EQ(homing_aim(), 0);
    // The monitor's aim point is one left of and four beyond its position.
    SetUp();
    monitor(0, HX + 64, 40, HY);
    ASSERT_EQ(homing_aim(), 1);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), (static_cast<s32>(HX + 63) * 65536 - HX * 65536) / 16);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), (4 * 65536) / 16);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), ((HZ - 40) * 65536) / 16);
}

TEST_F(HomingPlus, BossByLevelAndItsReadiness) {
    struct row {
        u16 level;
        u16 busy, health, gone; // level-work words +56, +60, +62
        int taken;
    };
    const row rows[] = {{3, 0, 5, 0, 1},  {11, 0, 5, 0, 1},     {17, 0, 5, 0, 1},
                        {18, 0, 5, 0, 1}, {4, 0, 5, 0, 0},      {3, 1, 5, 0, 0},
                        {3, 0, 0, 0, 0},  {3, 0, 0xFFFF, 0, 0}, {3, 0, 5, 1, 0}};
    for (const row &r : rows) {
        SetUp();
        gv_wr(GV_level_index, r.level);
        const u32 lw = GT_level_work.addr;
        mem_w16(lw + 0, HX + 80);
        mem_w16(lw + 2, 40); // level 3's height word
        mem_w16(lw + 4, r.level == 3 ? HY : 40);
        mem_w16(lw + 6, HY);
        mem_w16(lw + 56, r.busy);
        mem_w16(lw + 60, r.health);
        mem_w16(lw + 62, r.gone);
        EXPECT_EQ(homing_aim(), r.taken) << r.level << " " << r.busy << r.health << r.gone;
        if (r.taken) {
            EXPECT_EQ(homing_target_kind(), 4);
            EXPECT_EQ(wk_prs32(PLAYER_REC_VX), (80 * 65536) / 16) << r.level;
            EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), ((HZ - 48) * 65536) / 16) << r.level;
        }
    }
    // Level 14's boss only while slot 0 stands at height 88.
    SetUp();
    wk_player(2000, 2064);
    wk_map_fill(FLAT);
    gv_wr(GV_draw_order_last, 0xFFFF);
    gv_wr(GV_level_index, 14);
    mem_w16(GT_level_work.addr + 60, 1);
    mem_w32(P + PLAYER_REC_Z, 300u << 16);
    EXPECT_EQ(homing_aim(), 0);
    mem_w16(gt_at(GT_obj_slot, 0) + OBJ_SLOT_Z, 88);
    EXPECT_EQ(homing_aim(), 1);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), (64 * 65536) / 16);
}

TEST_F(HomingPlus, BumperCellsInTheLastZone) {
    const u32 cx = (HX >> 5) + 2, cy = HY >> 5;
    wk_floor(cx, cy, 4, 0x55);
    for (u16 level : {14, 15, 16, 17, 18}) {
        gv_wr(GV_level_index, level);
        homing_plus_reset_for_test();
        const int in = level >= 15 && level <= 17;
        EXPECT_EQ(homing_aim(), in) << level;
        EXPECT_EQ(homing_target_kind(), in ? 3 : 0) << level;
    }
    // Only 3 above the cell's floor: not taken.
    gv_wr(GV_level_index, 16);
    const s16 floor =
        homing_floor_at(static_cast<s16>(cx * 32 + 16), static_cast<s16>(cy * 32 + 16));
    mem_w32(P + PLAYER_REC_Z, static_cast<u32>(floor + 3) << 16);
    EXPECT_EQ(homing_aim(), 0);
    mem_w32(P + PLAYER_REC_Z, static_cast<u32>(floor + 4) << 16);
    EXPECT_EQ(homing_aim(), 1);
    // The hero's own cell is never one; 5 cells away is out of the search.
    wk_floor(cx, cy, 4, 0);
    wk_floor(HX >> 5, HY >> 5, 4, 0x55);
    wk_floor(cx + 3, cy, 4, 0x55);
    EXPECT_EQ(homing_aim(), 0);
}

TEST_F(HomingPlus, FloorAtHonoursWallsAndPendingHeightChanges) {
    EXPECT_EQ(homing_floor_at(HX, HY), wk_player_floor(FLAT, HX & 31, HY & 31));
    wk_floor(HX >> 5, HY >> 5, 0, 0);
    EXPECT_EQ(homing_floor_at(HX, HY), 0x7FFF);
    wk_floor(HX >> 5, HY >> 5, 4, 0);
    const s16 at = static_cast<s16>((HY >> 5) * 256 + (HX >> 5) * 2);
    mem_w16(gt_at(GT_height_change_list, 0), static_cast<u16>(-at));
    mem_w16(gt_at(GT_height_change_list, 1), 0);
    gv_wr(GV_height_change_len, 2);
    EXPECT_EQ(homing_floor_at(HX, HY), wk_player_floor(FLAT + 0x2000, HX & 31, HY & 31));
}

// The flight's frames from the rule in doubles, then the integer rounding.
int ref_frames(int dx, int dz, int dy) {
    const double h = std::floor(std::sqrt(double(dx) * dx + double(dz) * dz + double(dy) * dy));
    const int hi = static_cast<int>(h);
    const int a = std::max(std::abs(dx), std::abs(dy)) / 8 + 1;
    int b = 4;
    if (hi > 32)
        b = std::max(4, static_cast<int>(std::floor(((hi - 32) * 16 + hi / 2) / double(hi))) - 1);
    return std::min(std::max(a, b), 16);
}

TEST_F(HomingPlus, FlightFramesAndVelocitiesAgainstTheRule) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-128, 128), up(4, 200);
    int seen_min = 99, seen_max = 0;
    for (int i = 0; i < 400; i++) {
        const int dx = d(rng), dy = d(rng), dz = -up(rng);
        const int f = homing_flight_frames(HX, HZ, HY, static_cast<s16>(HX + dx),
                                           static_cast<s16>(HZ + dz), static_cast<s16>(HY + dy));
        ASSERT_EQ(f, ref_frames(dx, dz, dy)) << dx << "," << dz << "," << dy;
        seen_min = std::min(seen_min, f), seen_max = std::max(seen_max, f);
    }
    EXPECT_EQ(seen_min, 4);
    EXPECT_EQ(seen_max, 16);
    // A spring's velocities divide the way by the frames.
    spring(0, (HX + 80) >> 5, (HY + 40) >> 5);
    mem_w32(P + PLAYER_REC_X, (static_cast<u32>(HX) << 16) | 0x8000);
    ASSERT_EQ(homing_aim(), 1);
    const s16 tx = static_cast<s16>(((HX + 80) >> 5) * 32 + 16),
              ty = static_cast<s16>(((HY + 40) >> 5) * 32 + 16);
    const s16 tz = spring_z_;
    const int f = ref_frames(tx - HX, tz - HZ, ty - HY);
    const s64 x = (s64(HX) << 16) | 0x8000;
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), static_cast<s32>(((s64(tx) << 16) - x) / f));
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), static_cast<s32>(((s64(ty) << 16) - (s64(HY) << 16)) / f));
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), static_cast<s32>(((s64(HZ) << 16) - (s64(tz) << 16)) / f));
}

TEST_F(HomingPlus, SteeringDividesByFramesLeftAndStopsBelowTheTarget) {
    spring(0, (HX + 96) >> 5, HY >> 5);
    ASSERT_EQ(homing_aim(), 1);
    const s16 tx = static_cast<s16>(((HX + 96) >> 5) * 32 + 16);
    const s16 tz = spring_z_;
    const int f = ref_frames(tx - HX, tz - HZ, 16);
    mem_w16(P + PLAYER_REC_HOMING, 1);
    for (int done = 0; done < f + 2; done++) {
        mem_w16(P + PLAYER_REC_HOMING_FRAMES, static_cast<u16>(120 - done));
        mem_w32(P + PLAYER_REC_VX, 0x12345);
        homing_steer();
        const int left = f - done;
        const s64 x = s64(wk_prs32(PLAYER_REC_X));
        if (left <= 0)
            EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x12345) << done;
        else
            EXPECT_EQ(wk_prs32(PLAYER_REC_VX), static_cast<s32>(((s64(tx) << 16) - x) / left))
                << done;
    }
    // Below the target's height the steering leaves the velocities alone.
    mem_w16(P + PLAYER_REC_HOMING_FRAMES, 120);
    mem_w32(P + PLAYER_REC_Z, (static_cast<u32>(tz) << 16) - 1);
    mem_w32(P + PLAYER_REC_VX, 0x12345);
    homing_steer();
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x12345);
    mem_w32(P + PLAYER_REC_Z, static_cast<u32>(tz) << 16);
    homing_steer();
    EXPECT_NE(wk_prs32(PLAYER_REC_VX), 0x12345);
    // A plain target is not steered.
    SetUp();
    plain(0, HX + 50, 40, HY);
    ASSERT_EQ(homing_aim(), 1);
    mem_w16(P + PLAYER_REC_HOMING, 1);
    mem_w16(P + PLAYER_REC_HOMING_FRAMES, 120);
    mem_w32(P + PLAYER_REC_VX, 0x12345);
    homing_steer();
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x12345);
}

TEST_F(HomingPlus, MonitorBreaksWithin32AndTheHeroBouncesBack) {
    const u32 m = monitor(0, HX + 64, 40, HY);
    ASSERT_EQ(homing_aim(), 1);
    mem_w32(P + PLAYER_REC_HOMING, 0x00010076);
    mem_w16(P + PLAYER_REC_BUSY, 0xFF00);
    // 33 away in three dimensions: the dash goes on.
    mem_w32(P + PLAYER_REC_X, static_cast<u32>(HX + 63 - 33) << 16);
    mem_w32(P + PLAYER_REC_Z, 40u << 16);
    mem_w32(P + PLAYER_REC_Y, static_cast<u32>(HY + 4) << 16);
    homing_box();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HOMING), 1);
    EXPECT_EQ(mem_r8(m + OBJ_SLOT_PARAMS + 6), 0);
    // 32 away: broken.
    mem_w32(P + PLAYER_REC_X, static_cast<u32>(HX + 63 - 32) << 16);
    mem_w32(P + PLAYER_REC_VX, 0x40000);
    mem_w32(P + PLAYER_REC_VY, -0x20000);
    homing_box();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_HOMING), 0u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_BUSY), 0);
    EXPECT_EQ(mem_r8(m + OBJ_SLOT_PARAMS + 6), 0xFF);
    EXPECT_EQ(homing_target_kind(), 0);
    // The monitor's routine asks for the bounce with the speed reversed and halved.
    mem_w16(P + PLAYER_REC_BOUNCE, 0);
    homing_box_bounce(1);
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 1);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), -0x20000);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), 0x10000);
    // Once only.
    mem_w16(P + PLAYER_REC_BOUNCE, 0);
    homing_box_bounce(1);
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 0);
    // A hit reported by the player update bounces without reversing when not asked.
    mem_w32(P + PLAYER_REC_VX, 0x8000);
    homing_box_hit(1);
    homing_box_bounce(0);
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 1);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x8000);
    // The frame forgets a bounce nobody took.
    homing_box_hit(1);
    homing_frame();
    mem_w16(P + PLAYER_REC_BOUNCE, 0);
    homing_box_bounce(1);
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 0);
}

TEST_F(HomingPlus, SpringWithinFourFramesOfLandingDropsTheSpeed) {
    for (int frames = 0; frames <= 5; frames++) {
        homing_landed();
        for (int i = 0; i < frames; i++) homing_frame();
        mem_w32(P + PLAYER_REC_VX, 0x30000);
        mem_w32(P + PLAYER_REC_VY, 0x30000);
        homing_spring();
        const bool dropped = frames < 4;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), dropped ? 0 : 0x30000) << frames;
        EXPECT_EQ(wk_prs32(PLAYER_REC_VY), dropped ? 0 : 0x30000) << frames;
        // Spent by the first spring.
        mem_w32(P + PLAYER_REC_VX, 0x30000);
        homing_spring();
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0x30000);
    }
}

TEST_F(HomingPlus, BounceHooksAndTheFrame) {
    homing_bounce(0);
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 0);
    homing_bounce(1);
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 1);
    mem_w16(P + PLAYER_REC_BOUNCE, 0);
    homing_boss_bounce();
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 0);
    mem_w16(P + PLAYER_REC_HOMING, 1);
    homing_boss_bounce();
    EXPECT_EQ(wk_prs16(PLAYER_REC_BOUNCE), 1);
    // The target is forgotten once the dash is over.
    monitor(0, HX + 64, 40, HY);
    ASSERT_EQ(homing_aim(), 1);
    homing_frame();
    EXPECT_EQ(homing_target_kind(), 2);
    mem_w16(P + PLAYER_REC_HOMING, 0);
    homing_frame();
    EXPECT_EQ(homing_target_kind(), 0);
}

TEST_F(HomingPlus, OffOrInTheDemoEveryHookChangesNothing) {
    for (int demo = 0; demo < 2; demo++) {
        SetUp();
        if (demo)
            gv_wr(GV_demo_mode, 1);
        else
            improved(0);
        monitor(0, HX + 64, 40, HY);
        mem_w16(P + PLAYER_REC_HOMING, 1);
        mem_w32(P + PLAYER_REC_VX, 0x30000);
        std::vector<u8> before(PLAYER_REC_SIZE);
        for (u32 b = 0; b < PLAYER_REC_SIZE; b++) before[b] = mem_r8(P + b);
        EXPECT_EQ(homing_plus(), 0);
        EXPECT_EQ(homing_aim(), 0);
        homing_steer();
        homing_box();
        homing_frame();
        homing_bounce(1);
        homing_box_hit(1);
        homing_box_bounce(1);
        homing_landed();
        homing_spring();
        homing_boss_bounce();
        for (u32 b = 0; b < PLAYER_REC_SIZE; b++)
            ASSERT_EQ(mem_r8(P + b), before[b]) << demo << " +" << b;
        EXPECT_EQ(homing_target_kind(), 0);
        // The landing timer ran in the demo too: a spring with the setting on drops the speed.
        gv_wr(GV_demo_mode, 0);
        improved(1);
        homing_spring();
        EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0) << demo;
    }
}

} // namespace
