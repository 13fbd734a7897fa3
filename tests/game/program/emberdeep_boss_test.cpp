// Zone 5's boss act through its per-frame script on the set-up the dispatch made: the descent
// and the opening camera, the square contact as one table with the stomp's effects and the
// defeat it leads to, the rock's round of the spots, the chain breaking a spot, the chain's
// cycle and its chase against the trail's reference, the lava and hot cells, the defeat's
// explosions, spot offsets naming no slot; the whole fight on the kit twice, and once more on
// the playable level with the whole frame step, where a segment and the lava hurt the hero.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/trail_ref.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u16 BOSS = 14;
constexpr u32 RANDOM_AT = 0x0025E000u;

void put(u32 k, s16 x, s16 z, s16 y) {
    mem_w32(zk_slot(k, OBJ_SLOT_X), static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(zk_slot(k, OBJ_SLOT_Z), static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w32(zk_slot(k, OBJ_SLOT_Y), static_cast<u32>(static_cast<u16>(y)) << 16);
}

using spot = zk_ed_spot;
std::vector<spot> default_spots(void) {
    return zk_ed_spots_default();
}
void write_spots(const std::vector<spot> &spots) {
    zk_ed_spots(spots);
}

// The boss act set up through the dispatch, with the kit's tables, a random cursor on known
// bytes, the eight spots' objects present at slots 30 to 37, the rock and explosion slots free.
void boss_image(void) {
    zk_reset();
    gv_wr(GV_sine_table_ptr, WK_SINE);
    gv_wr(GV_direction_table_ptr, WK_DIRECTIONS);
    zk_act(BOSS, 0, 0);
    for (u32 i = 0; i < 16; i++) mem_w8(RANDOM_AT + i, static_cast<u8>(0x31 * i + 7));
    gv_wr(GV_random_cursor, RANDOM_AT);
    write_spots(default_spots());
    for (u32 k = 30; k < 38; k++) {
        put(k, static_cast<s16>(1800 + 10 * k), 80, 2100);
        mem_w16(zk_slot(k, OBJ_SLOT_SCREEN_X), 0x1234);
    }
    for (u32 k = 19; k < 23; k++) mem_w16(zk_slot(k), 0xFFFF);
    mem_w16(zk_slot(9), 0xFFFF);
}

// Every ring entry at (x, z, y) and slot 13 there as the last frame laid it: the chain lies in
// the rock's box whether it is laid before or after the test.
void chain_at(s16 x, s16 z, s16 y) {
    for (u32 e = 0; e < 37; e++) {
        mem_w16(GT_height_map.addr + 10 * e, static_cast<u16>(x));
        mem_w16(GT_height_map.addr + 10 * e + 4, static_cast<u16>(z));
        mem_w16(GT_height_map.addr + 10 * e + 6, static_cast<u16>(y));
    }
    put(13, x, z, y);
}

class EmberdeepBoss : public ::testing::Test {
  protected:
    u32 frame_ = 1;
    void SetUp() override {
        boss_image();
        zk_place(600, 200, 600, 1); // far from the arena, above the lava
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // One frame with the dividers of frame n (each reads 0 on its n-th frame).
    void frame() {
        const u32 n = frame_++;
        const u32 div[][2] = {{2, 3}, {4, 5}, {7, 10}, {9, 32}};
        for (const auto &d : div) zk_divider(static_cast<u16>(n % d[1]), d[0]);
        G_LevelMain_Emberdeep3_Boss();
    }
    void frames(u32 n) {
        for (u32 i = 0; i < n; i++) frame();
    }
    void land() {
        mem_w16(zk_slot(0, OBJ_SLOT_Z), 88);
        zk_lw_set(30, 0);
    }
};

TEST_F(EmberdeepBoss, DescentTakes400FramesWithTheOpeningCamera) {
    mem_w16(gt_at(GT_camera_limits, 0), 5);
    mem_w16(gt_at(GT_camera_limits, 1), 5);
    zk_place(2060, 200, 2060, 0); // over the arena in the air: no contact before landing
    u16 landed_sound_frames = 0;
    for (u32 f = 1; f <= 400; f++) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        EXPECT_EQ(mem_rs16(zk_slot(0, OBJ_SLOT_Z)), 488 - static_cast<s32>(f)) << f;
        if (zk_sound() == 0x9E) {
            landed_sound_frames++;
            EXPECT_EQ(f, 400u);
        }
        EXPECT_EQ(zk_lw(28), 120) << f; // the chain stays parked
        EXPECT_EQ(zk_lw(4), 0) << f;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0) << f;
        const u16 v = static_cast<u16>(500 - f + 1); // the countdown before this frame
        if (v > 300) {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 5) << f;
        } else if (v == 300) {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 0)), 3936);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 1)), 1856);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 2);
            EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 1)), 2);
        } else if (v > 100) {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 0)), 3936) << f;
        } else if (v == 100) {
            EXPECT_EQ(mem_r16(gt_at(GT_camera_target, 0)), 0);
        }
    }
    EXPECT_EQ(landed_sound_frames, 1);
    EXPECT_EQ(zk_lw(30), 100);
    EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 2);
    // From 100 down: one more on every tenth frame, up to 8 and no further.
    frames(100);
    EXPECT_EQ(zk_lw(30), 0);
    EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 8);
    EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 1)), 8);
    frames(30);
    EXPECT_EQ(mem_r16(gt_at(GT_camera_limits, 0)), 8);
}

struct contact_case {
    s16 x, y;
    u16 standing;
    u16 timer;
    u16 hurt;
    u16 jump;
    int want; // 0 nothing, 1 touch, 2 stomp
};

TEST_F(EmberdeepBoss, SquareContactTable) {
    const contact_case cases[] = {
        {2032, 2032, 1, 0, 0, 1, 1},      // standing inside: a touch
        {2096, 2096, 1, 30, 0, 1, 1},     // even with the hit timer running
        {2097, 2060, 1, 0, 0, 1, 0},      // outside
        {2060, 2031, 0, 0, 0, 1, 0},      // outside in the air
        {2060, 2060, 0, 0, 0, 1, 2},      // landing with the jump state 1: a stomp
        {2096, 2032, 0, 0, 0, 2, 1},      // another jump state: a touch
        {2060, 2060, 0, 30, 0, 1, 0},     // timer running: nothing in the air
        {2060, 2060, 0, 0, 0xFFFF, 1, 0}, // hurt requested: nothing
        {2060, 2060, 1, 0, 20, 1, 1},     // standing while blinking: a touch, no new hurt
    };
    for (const contact_case &c : cases) {
        SetUp();
        land();
        zk_place(c.x, 100, c.y, c.standing);
        mem_w16(P + PLAYER_REC_ACTION, c.jump);
        mem_w16(P + PLAYER_REC_HURT, c.hurt);
        zk_lw_set(56, c.timer);
        zk_lw_set(58, 5);
        mem_w32(P + PLAYER_REC_VX, 0x00020000u);
        frame();
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);
        if (c.want == 0) {
            EXPECT_EQ(zk_lw(58), 5) << at;
            EXPECT_EQ(zk_lw(60), 8) << at;
            EXPECT_EQ(zk_lw(56), c.timer ? c.timer - 1 : 0) << at;
        } else if (c.want == 1) {
            EXPECT_EQ(zk_lw(58), 0) << at;
            EXPECT_EQ(zk_lw(56), 59) << at;
            EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), c.hurt == 0 ? 0xFFFF : c.hurt) << at;
            EXPECT_EQ(zk_lw(60), 8) << at;
        } else {
            EXPECT_EQ(zk_lw(58), 1) << at;
            EXPECT_EQ(zk_lw(60), 7) << at;
            EXPECT_EQ(zk_lw(56), 59) << at;
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0xFFFE0000u) << at;
        }
        TearDown();
    }
}

TEST_F(EmberdeepBoss, StompsCountDownToTheDefeat) {
    land();
    zk_trace_start();
    gv_wr(GV_score, 0xFFFA);
    const u16 anim[] = {0, 52, 52, 58, 58, 64, 64, 64};
    for (u32 i = 0; i < 8; i++) {
        zk_lw_set(56, 0);
        zk_lw_set(32, 0x7777);
        zk_place(2050, 100, 2070, 0);
        mem_w16(P + PLAYER_REC_ACTION, 1);
        mem_w32(P + PLAYER_REC_VX, 0x00018000u);
        mem_w32(P + PLAYER_REC_VY, 0xFFFF0000u);
        mem_w32(P + PLAYER_REC_VZ, 0x00030000u);
        mem_w16(P + PLAYER_REC_JUMP_HELD, 1);
        mem_w16(P + PLAYER_REC_AIR_READY, 1);
        frame();
        EXPECT_EQ(zk_lws(60), static_cast<s16>(7 - i)) << i;
        EXPECT_EQ(mem_r16(zk_slot(0, OBJ_SLOT_ANIM_POS)), anim[i]) << i;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0xFFFE8000u) << i;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00010000u) << i;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB0000u) << i;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_HELD), 0) << i;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_AIR_READY), 0) << i;
        EXPECT_EQ(zk_lw(32), 0) << i;
        EXPECT_EQ(gv_rd(GV_forced_input_frames), 30) << i;
        EXPECT_EQ(gv_rd(GV_forced_input), 0x00FF) << i;
        if (i < 7) {
            EXPECT_EQ(zk_lw(56), 59) << i;
            EXPECT_EQ(zk_lw(62), 0) << i;
        }
    }
    EXPECT_EQ(zk_trace_of("port_homing_boss_bounce").size(), 8u);
    EXPECT_EQ(zk_lw(62), 239); // 240 then the defeat's first frame
    EXPECT_EQ(zk_lw(56), 7999);
    EXPECT_EQ(gv_rd(GV_score), 4); // wraps as a u16
    // The flash runs through the whole defeat with this boss's own colour command.
    zk_place(600, 200, 600, 1);
    for (u32 f = 0; f < 239; f++) {
        const u16 t = zk_lw(56);
        frame();
        ASSERT_EQ(mem_r16(gt_at(GT_boss_flash_cram, 0)), 0xC024);
        ASSERT_EQ(mem_r16(gt_at(GT_boss_flash_cram, 1)), (t & 1) ? 0x0664 : 0x0FFF);
    }
    EXPECT_EQ(gv_rd(GV_act_done), 1);
}

TEST_F(EmberdeepBoss, TheRockVisitsEverySpotForElevenFrames) {
    land();
    zk_lw_set(28, 0); // keep the chain parked through the test
    const std::vector<spot> spots = default_spots();
    // Spot 5's object is gone: the rock goes out of play there.
    mem_w16(zk_slot(35, OBJ_SLOT_SCREEN_X), 0);
    for (u32 round = 0; round < 2; round++) {
        for (u32 i = 0; i < 8; i++) {
            zk_lw_set(28, 0);
            frame();
            ASSERT_EQ(zk_lw(4), 10) << i;
            ASSERT_EQ(zk_lw(2), ((i + 1) * 8) & 0x3E) << i;
            const s16 x = i == 5 ? 16 : spots[i].x, z = i == 5 ? 96 : spots[i].z,
                      y = i == 5 ? 2048 : spots[i].y;
            EXPECT_EQ(mem_rs16(zk_slot(9, OBJ_SLOT_X)), x) << i;
            EXPECT_EQ(mem_rs16(zk_slot(9, OBJ_SLOT_Z)), z) << i;
            EXPECT_EQ(mem_rs16(zk_slot(9, OBJ_SLOT_Y)), y) << i;
            EXPECT_EQ(mem_r16(zk_slot(9, OBJ_SLOT_FRAME_SHOWN)), 0xFFFF);
            EXPECT_NE(mem_r16(zk_slot(9, OBJ_SLOT_SCREEN_X)), 0); // projected
            for (u32 f = 0; f < 10; f++) {
                zk_lw_set(28, 0);
                frame();
                ASSERT_EQ(zk_lw(4), 9 - f);
                ASSERT_EQ(mem_rs16(zk_slot(9, OBJ_SLOT_X)), x);
            }
        }
    }
    // Slot 9 busy: the rock waits at timer 0 and moves on the first frame it is free.
    mem_w16(zk_slot(9), 5);
    frames(3);
    EXPECT_EQ(zk_lw(4), 0);
    EXPECT_EQ(zk_lw(2), 0);
    mem_w16(zk_slot(9), 0xFFFF);
    frame();
    EXPECT_EQ(zk_lw(4), 10);
    EXPECT_EQ(mem_rs16(zk_slot(9, OBJ_SLOT_X)), spots[0].x);
}

// The rock at spot 0 (timer t after this frame's decrement) and segment 3 of the chain at
// (dx, dy) from it at height z.
struct break_case {
    u16 timer_after;
    s16 dx, dy, z;
    bool breaks;
};

TEST_F(EmberdeepBoss, ChainBreaksTheSpotOnlyOnTheRocksLastFramesButOne) {
    const break_case cases[] = {
        {4, 0, 0, 112, true},  {3, -16, 15, 50, true}, {2, 15, -16, 0, true},
        {1, 5, 5, 100, true},  {0, 0, 0, 50, false},   {5, 0, 0, 50, false},
        {3, 16, 0, 50, false}, {3, 0, -17, 50, false}, {3, 0, 0, 113, false},
    };
    const spot sp = default_spots()[0];
    for (const break_case &c : cases) {
        SetUp();
        land();
        put(9, sp.x, sp.z, sp.y);
        mem_w16(zk_slot(9), 3); // drawn
        zk_lw_set(2, 8);        // the rock sits at spot 0
        zk_lw_set(4, static_cast<u16>(c.timer_after + 1));
        zk_lw_set(28, 0);
        chain_at(static_cast<s16>(sp.x + c.dx), c.z, static_cast<s16>(sp.y + c.dy));
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        const std::string at = std::to_string(c.timer_after) + " " + std::to_string(c.dx) + "," +
                               std::to_string(c.dy) + "," + std::to_string(c.z);
        if (c.breaks) {
            EXPECT_EQ(zk_lw(4), 0) << at;
            EXPECT_EQ(mem_r16(zk_slot(9)), 0xFFFF) << at;
            EXPECT_EQ(mem_r16(zk_slot(9, OBJ_SLOT_SCREEN_X)), 0) << at;
            EXPECT_EQ(mem_r16(zk_slot(30)), 0xFFFF) << at;
            EXPECT_EQ(mem_r16(zk_slot(30, OBJ_SLOT_SCREEN_X)), 0) << at;
            EXPECT_EQ(zk_sound(), 0x83) << at;
            EXPECT_EQ(mem_rs16(zk_slot(19, OBJ_SLOT_X)), mem_rs16(zk_slot(30, OBJ_SLOT_X)) + 40)
                << at;
            EXPECT_EQ(mem_rs16(zk_slot(19, OBJ_SLOT_Z)), 80) << at;
            EXPECT_EQ(mem_rs16(zk_slot(19, OBJ_SLOT_Y)), mem_rs16(zk_slot(30, OBJ_SLOT_Y)) + 40)
                << at;
            EXPECT_EQ(mem_r16(zk_slot(19, OBJ_SLOT_FRAME_SHOWN)), 0xFFFF) << at;
            EXPECT_NE(mem_r16(zk_slot(19, OBJ_SLOT_SCREEN_X)), 0) << at;
        } else {
            EXPECT_EQ(mem_r16(zk_slot(30, OBJ_SLOT_SCREEN_X)), 0x1234) << at;
            EXPECT_NE(zk_sound(), 0x83) << at;
        }
        TearDown();
    }
}

TEST_F(EmberdeepBoss, BreakWithEveryExplosionSlotBusyStartsNone) {
    land();
    const spot sp = default_spots()[0];
    put(9, sp.x, sp.z, sp.y);
    zk_lw_set(2, 8);
    zk_lw_set(4, 3);
    zk_lw_set(28, 0);
    chain_at(sp.x, 50, sp.y);
    for (u32 k = 19; k < 23; k++) {
        mem_w16(zk_slot(k), 2);
        put(k, 7, 7, 7);
    }
    frame();
    EXPECT_EQ(zk_sound(), 0x83);
    EXPECT_EQ(mem_r16(zk_slot(30, OBJ_SLOT_SCREEN_X)), 0);
    for (u32 k = 19; k < 23; k++) EXPECT_EQ(mem_rs16(zk_slot(k, OBJ_SLOT_X)), 7) << k;
}

// A fresh image warns anew; within one, a bad spot warns once however often it is met.
TEST_F(EmberdeepBoss, SpotsNamingNoSlotAreNeverRemoved) {
    for (u16 off : {static_cast<u16>(80 * 52), static_cast<u16>(7)}) {
        SetUp();
        land();
        std::vector<spot> spots = default_spots();
        spots[0].off = off;
        write_spots(spots);
        const spot sp = spots[0];
        put(9, sp.x, sp.z, sp.y);
        zk_lw_set(2, 8);
        zk_lw_set(4, 3);
        zk_lw_set(28, 0);
        chain_at(sp.x, 50, sp.y);
        const u32 at = zk_slot(0) + off;
        std::vector<u8> before;
        for (u32 i = 0; i < 64; i++) before.push_back(mem_r8(at + i));
        const std::string err = test_stderr_of([this, sp] {
            frame();
            EXPECT_EQ(zk_sound(), 0x83); // the break itself still happens
            EXPECT_EQ(mem_r16(zk_slot(9)), 0xFFFF);
            zk_lw_set(4, 3); // and once more at the same spot
            put(9, sp.x, sp.z, sp.y);
            put(13, sp.x, 50, sp.y);
            frame();
        });
        if (off == 80 * 52) {
            for (u32 i = 0; i < 64; i++) EXPECT_EQ(mem_r8(at + i), before[i]) << i;
        } else {
            // Inside slot 0: the words a removal would write are left as they were.
            EXPECT_EQ(mem_r16(at), before[0] << 8 | before[1]);
            EXPECT_EQ(mem_r16(at + 18), before[18] << 8 | before[19]);
        }
        const std::string msg = "game: a spot of the emberdeep boss names no object slot";
        const size_t first = err.find(msg);
        ASSERT_NE(first, std::string::npos) << off << err;
        EXPECT_EQ(err.find(msg, first + 1), std::string::npos) << off << err;
        TearDown();
    }
}

TEST_F(EmberdeepBoss, ChainCycle) {
    mem_w16(zk_slot(0, OBJ_SLOT_Z), 89);
    zk_place(1900, 100, 1900, 0);
    frame(); // lands
    ASSERT_EQ(mem_rs16(zk_slot(0, OBJ_SLOT_Z)), 88);
    ASSERT_EQ(zk_lw(28), 120);
    std::vector<u32> launches, parks;
    for (u32 f = 1; f <= 1100; f++) {
        zk_lw_set(4, 5); // the rock stays put
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        const s16 phase = zk_lws(28);
        if (phase == 270) {
            launches.push_back(f);
            EXPECT_EQ(zk_sound(), 0x4E);
            EXPECT_EQ(zk_lw(22), 2564);
            EXPECT_EQ(zk_lw(24), 76);
            EXPECT_EQ(zk_lw(26), 2560);
            EXPECT_NE(zk_lw(6), 1); // steered off the launch point the same frame
        }
        if (phase >= 280 && phase < 510) {
            EXPECT_EQ(zk_lw(22), 1900);
            EXPECT_EQ(zk_lw(24), 100);
            EXPECT_EQ(zk_lw(26), 1900);
        }
        if (phase == 0) {
            parks.push_back(f);
            EXPECT_EQ(zk_lw(6), 1);
            EXPECT_EQ(zk_lw(10), 96);
            EXPECT_EQ(zk_lw(12), 1);
        }
        if (phase > 0 && phase < 270) {
            ASSERT_EQ(zk_lw(6), 1) << f;
        }
    }
    EXPECT_EQ(launches, (std::vector<u32>{150, 660}));
    EXPECT_EQ(parks, (std::vector<u32>{390, 900}));
}

TEST_F(EmberdeepBoss, ChaseClosesOnTheHero) {
    land();
    zk_place(2400, 90, 2300, 1);
    zk_lw_set(28, 279);
    frame();
    const auto dist = [] {
        const s32 dx = mem_rs16(LW + 6) - 2400, dy = mem_rs16(LW + 12) - 2300;
        return dx * dx + dy * dy;
    };
    const s32 start = dist();
    frames(120);
    EXPECT_LT(dist(), start);
    // Segment k of the chain lies on the ring entry four entries behind segment k - 1.
    const u16 x10 = mem_r16(zk_slot(10, OBJ_SLOT_X)), x11 = mem_r16(zk_slot(11, OBJ_SLOT_X));
    EXPECT_NE(x10, x11);
}

// The whole chase, phases 280 to 509, against the trail's reference: every frame the target is
// the hero's words (he circles the arena's corner) and the head steers with the frame's random
// byte; the record, the ring and the nine segments as the reference has them. At 510 the chain
// is parked.
TEST_F(EmberdeepBoss, ChaseFollowsTheTrailReference) {
    land();
    zk_lw_set(28, 279);
    ref_tables();
    ref_state s = ref_read(LW);
    std::vector<ref_segment> segs;
    for (u32 f = 0; f < 230; f++) {
        SCOPED_TRACE(testing::Message() << "chase frame " << f);
        const double a = 0.05 * f;
        const s16 hx = static_cast<s16>(2400 + 200 * std::cos(a)),
                  hy = static_cast<s16>(2400 + 200 * std::sin(a)),
                  hz = static_cast<s16>(90 + f % 40);
        zk_place(hx, hz, hy, 1);
        const u8 random = static_cast<u8>(f * 37 + 5);
        mem_w8(RANDOM_AT + 1, random);
        s.tx = hx;
        s.tz = hz;
        s.ty = hy;
        ref_steer(s, random, 8, zk_slot(10), segs);
        frame();
        ASSERT_EQ(zk_lw(28), 280 + f);
        ASSERT_EQ(mem_r32(LW + 6), s.x);
        ASSERT_EQ(zk_lws(10), s.z);
        ASSERT_EQ(mem_r32(LW + 12), s.y);
        ASSERT_EQ(zk_lw(16), s.target_heading);
        ASSERT_EQ(zk_lw(18), s.heading);
        ASSERT_EQ(zk_lws(20), s.write);
        ASSERT_EQ(zk_lws(22), hx);
        ASSERT_EQ(zk_lws(24), hz);
        ASSERT_EQ(zk_lws(26), hy);
        for (u32 i = 0; i < s.ring.size(); i++)
            ASSERT_EQ(mem_r16(REF_RING + 2 * i), s.ring[i]) << i;
        ASSERT_EQ(segs.size(), 9u);
        for (u32 k = 0; k < segs.size(); k++) {
            ASSERT_EQ(mem_r32(zk_slot(10 + k, OBJ_SLOT_X)), segs[k].x) << k;
            ASSERT_EQ(mem_rs16(zk_slot(10 + k, OBJ_SLOT_Z)), segs[k].z) << k;
            ASSERT_EQ(mem_r32(zk_slot(10 + k, OBJ_SLOT_Y)), segs[k].y) << k;
        }
    }
    frame();
    EXPECT_EQ(zk_lw(28), 0);
    EXPECT_EQ(zk_lw(6), 1);
    EXPECT_EQ(zk_lw(10), 96);
    EXPECT_EQ(zk_lw(12), 1);
}

TEST_F(EmberdeepBoss, LavaBurnsThroughTheFireShieldAndHotCellsHurtStanding) {
    land();
    zk_lw_set(28, 0);
    zk_trace_start();
    gv_wr(GV_shield, 0x86C0);
    zk_place(1800, 64, 1800, 1);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFF);
    EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), 1u);
    // Hurt already: no second call; at height 65 or in the air no burn.
    frame();
    EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), 1u);
    for (auto [z, standing] : {std::pair<s16, u16>{65, 1}, {64, 0}}) {
        mem_w16(P + PLAYER_REC_HURT, 0);
        zk_place(1800, z, 1800, standing);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0) << z;
    }
    EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), 1u);

    // The hot cells: standing with no hurt under way becomes a hurt; in the air or hurting not.
    const u16 hot[] = {0x407E, 0x4082, 0x3F80, 0x4180};
    for (u16 c : hot) {
        const s16 x = static_cast<s16>((c & 0xFF) / 2 * 32 + 8),
                  y = static_cast<s16>((c >> 8) * 32 + 8);
        zk_place(x, 100, y, 1);
        mem_w16(P + PLAYER_REC_HURT, 0);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFF) << c;
        zk_place(x, 100, y, 0);
        mem_w16(P + PLAYER_REC_HURT, 0);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0) << c;
        zk_place(x, 100, y, 1);
        mem_w16(P + PLAYER_REC_HURT, 20);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 20) << c;
    }
}

TEST_F(EmberdeepBoss, DefeatExplodesOnFifthFramesAndEndsTheAct) {
    land();
    zk_lw_set(62, 240);
    zk_lw_set(28, 300);
    zk_place(600, 200, 600, 1);
    u32 blasts = 0;
    for (u32 f = 1; f <= 240; f++) {
        for (u32 k = 19; k < 23; k++) mem_w16(zk_slot(k), 0xFFFF);
        for (u32 k = 19; k < 23; k++) put(k, 0, 0, 0);
        for (u32 i = 0; i < 16; i++) mem_w8(RANDOM_AT + i, static_cast<u8>(f * 37 + i * 11));
        mem_w16(gt_at(GT_sound_request, 0), 0);
        const bool fifth = frame_ % 5 == 0;
        frame();
        EXPECT_EQ(zk_lw(28), 1) << f; // parked anew every frame
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 10) << f;
        EXPECT_EQ(mem_rs16(zk_slot(0, OBJ_SLOT_Z)), 88 + static_cast<s32>(f)) << f;
        const s16 x = mem_rs16(zk_slot(19, OBJ_SLOT_X));
        if (fifth) {
            blasts++;
            EXPECT_EQ(x, 1920 + mem_r8(RANDOM_AT + 1)) << f;
            EXPECT_EQ(mem_rs16(zk_slot(19, OBJ_SLOT_Y)), 1920 + mem_r8(RANDOM_AT + 5)) << f;
            EXPECT_EQ(mem_rs16(zk_slot(19, OBJ_SLOT_Z)), 64) << f;
            EXPECT_GE(x, 1920);
            EXPECT_LE(x, 2175);
            EXPECT_EQ(zk_sound(), 0x59) << f;
        } else {
            EXPECT_EQ(x, 0) << f;
        }
        EXPECT_EQ(gv_rd(GV_act_done), f == 240 ? 1 : 0) << f;
    }
    EXPECT_EQ(blasts, 48u);
}

} // namespace

namespace {

// The whole fight through the per-level dispatch: the descent, eight stomps on the body while
// the chain runs its cycle, a burn in the lava, the defeat to act_done; every frame's wide hash.
// zk_stomp lands the hero standing, which this body takes as a touch, so each stomp is the
// frame before: still in the air.
std::vector<u64> boss_act_run(u32 *done_frame, u32 *chain_frames, u32 *burns) {
    boss_image();
    zk_trace_start();
    std::vector<u64> hashes;
    u32 stomps = 0;
    *done_frame = 0;
    *chain_frames = 0;
    for (u32 n = 1; n <= 2000 && *done_frame == 0; n++) {
        const u32 div[][2] = {{1, 2}, {2, 3}, {4, 5}, {7, 10}, {9, 32}};
        for (const auto &d : div) zk_divider(static_cast<u16>(n % d[1]), d[0]);
        // Every 70 frames of the fight a jump lands on the body; once, a step into the lava.
        const bool fight = n > 400;
        if (fight && stomps < 8 && n % 70 == 0) {
            zk_stomp(2064, 100, 2064);
            mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 0);
            mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, 0);
            stomps++;
        } else if (n == 430) {
            zk_place(1800, 64, 1800, 1);
            mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, 0);
        } else {
            zk_place(1700, 100, 1700, 0);
        }
        G_Level_UpdatePerLevel();
        if (mem_r16(GT_level_work.addr + 28) >= 270 && mem_r16(GT_level_work.addr + 28) < 510)
            ++*chain_frames;
        hashes.push_back(zk_hash_wide());
        if (gv_rd(GV_act_done) != 0) *done_frame = n;
    }
    *burns = static_cast<u32>(zk_trace_of("port_rp_shoes_hazard").size());
    zk_trace_stop();
    return hashes;
}

TEST(EmberdeepBossAct, BeatenOnTheKitTheSameTwice) {
    u32 done = 0, chain = 0, burns = 0;
    const std::vector<u64> a = boss_act_run(&done, &chain, &burns);
    EXPECT_EQ(gv_rd(GV_level_index), BOSS);
    // Landing after 400 frames, the eighth stomp on frame 420 + 7 * 70 = 910, whose own defeat
    // step is the first of the 240.
    EXPECT_EQ(done, 910u + 239u);
    EXPECT_EQ(zk_lws(60), 0);
    EXPECT_GT(chain, 100u); // the chain ran while the stomps were made
    EXPECT_EQ(burns, 1u);
    u32 done2 = 0, chain2 = 0, burns2 = 0;
    const std::vector<u64> b = boss_act_run(&done2, &chain2, &burns2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(done2, done);
    port_calls_reset_for_test();
}

} // namespace

namespace {

// The boss act on the kit's playable level with the whole frame step, so that the hero meets
// the chain's segments as objects: the segments' slots hold a harmful draw-only type (the
// playable level's hazard box), the arena floor lies at 96 with a patch of lava floor at 64.
constexpr u16 SEGMENT_TYPE = 40, SPOT_TYPE = 0; // the playable level's hazard type; drawn only
constexpr u32 LAVA_FRAME = 520; // after the opening, before the first stomp and the chain
constexpr s16 ARENA_FLOOR = 96;
constexpr s16 PIN_X = 2250, PIN_Y = 2250;   // where the hero waits for the chain
constexpr s16 LAVA_X = 1808, LAVA_Y = 1808; // the middle of the lava patch
constexpr u32 BLOCK = 0x06089800u, BLOCK_END = 0x0608A400u;

void boss_on_playable(void) {
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    // The act's pointer routines repoint longs the hero's update reads: he keeps the kit's,
    // the boss keeps its spot table.
    std::vector<u8> block(BLOCK_END - BLOCK);
    for (u32 a = BLOCK; a < BLOCK_END; a++) block[a - BLOCK] = mem_r8(a);
    wk_map_fill(static_cast<u16>((ARENA_FLOOR / 8) << 8));
    for (u32 cy = LAVA_Y / 32 - 1; cy <= LAVA_Y / 32u + 1; cy++)
        for (u32 cx = LAVA_X / 32 - 1; cx <= LAVA_X / 32u + 1; cx++) wk_floor(cx, cy, 8, 0);
    zk_prepare(BOSS, 0, 0);
    write_spots(default_spots());
    wk_desc box;
    box.frames = {wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}}};
    const u32 seg_desc = mem_r32(zk_slot(WK_PLAY_HAZARD_SLOT, OBJ_SLOT_DESC));
    const u32 spot_desc = wk_type(SPOT_TYPE, box);
    auto object = [](u32 k, u16 type, u32 desc, s16 x, s16 z, s16 y, u8 extent) {
        wk_obj o;
        o.type = type;
        o.x = static_cast<s32>(x) << 16;
        o.z = static_cast<s32>(z) << 16;
        o.y = static_cast<s32>(y) << 16;
        o.extent_a = extent;
        o.extent_b = static_cast<u8>(extent ? 24 : 0);
        o.attr = 0x0200;
        wk_slot(k, o);
        mem_w32(zk_slot(k, OBJ_SLOT_DESC), desc);
    };
    object(0, SPOT_TYPE, spot_desc, 2064, 488, 2064, 0); // the body: no contact of its own
    for (u32 k = 10; k <= 18; k++) object(k, SEGMENT_TYPE, seg_desc, 1, 96, 1, 6);
    for (u32 k = 30; k < 38; k++)
        object(k, SPOT_TYPE, spot_desc, static_cast<s16>(1800 + 10 * k), 80, 2100, 0);
    for (u32 k : {9u, 19u, 20u, 21u, 22u}) wk_slot(k, wk_obj{});
    G_Level_InitPerLevel(0);
    for (u32 a = BLOCK; a < BLOCK_END; a++)
        if (a < GT_zone5_table_ptrs.addr ||
            a >= GT_zone5_table_ptrs.addr + 4 * GT_zone5_table_ptrs.count)
            mem_w8(a, block[a - BLOCK]);
    gv_wr(GV_ring_count, 50);
}

struct playable_boss_log {
    std::vector<u64> hashes;
    std::vector<u32> segment_hurts, lava_hurts, other_hurts;
    u32 stomps = 0, done = 0;
};

// The fight: the hero waits at the pin for the chain (held there each frame), steps once into
// the lava, and every 70 fight frames comes down on the body in a jump from above the floor;
// a hurt is the segments' when it starts on a pinned frame while the chain is out.
playable_boss_log playable_boss_run(void) {
    boss_on_playable();
    playable_boss_log log;
    for (u32 n = 1; n <= 2000 && log.done == 0; n++) {
        const u16 hurt_before = mem_r16(P + PLAYER_REC_HURT);
        const bool fight = zk_lw(30) == 0 && mem_rs16(zk_slot(0, OBJ_SLOT_Z)) == 88;
        enum { PINNED, STOMP, LAVA } kind = PINNED;
        if (fight && log.stomps < 8 && n % 70 == 0) {
            zk_stomp(2064, static_cast<s16>(ARENA_FLOOR + 30), 2064);
            mem_w16(P + PLAYER_REC_GROUND, 0);
            kind = STOMP;
        } else if (n == LAVA_FRAME) {
            zk_place(LAVA_X, 64, LAVA_Y, 1);
            kind = LAVA;
        } else {
            zk_place(PIN_X, ARENA_FLOOR, PIN_Y, 1);
        }
        zk_hero_still();
        const s16 hits = zk_lws(60);
        wk_play_frame(0xFF);
        if (zk_lws(60) < hits) log.stomps++;
        if (hurt_before == 0 && mem_r16(P + PLAYER_REC_HURT) != 0 && zk_lw(62) == 0) {
            const u16 phase = zk_lw(28);
            if (kind == LAVA)
                log.lava_hurts.push_back(n);
            else if (kind == PINNED && phase >= 270 && phase < 510)
                log.segment_hurts.push_back(n);
            else
                log.other_hurts.push_back(n);
        }
        log.hashes.push_back(zk_hash_wide());
        if (gv_rd(GV_act_done) != 0) log.done = n;
    }
    return log;
}

TEST(EmberdeepBossAct, OnThePlayableLevelTheChainAndTheLavaHurtTheHeroOnceEach) {
    const playable_boss_log a = playable_boss_run();
    EXPECT_EQ(a.segment_hurts.size(), 1u) << testing::PrintToString(a.segment_hurts);
    EXPECT_EQ(a.lava_hurts, (std::vector<u32>{LAVA_FRAME}));
    EXPECT_TRUE(a.other_hurts.empty()) << testing::PrintToString(a.other_hurts);
    EXPECT_EQ(a.stomps, 8u);
    EXPECT_NE(a.done, 0u);
    const playable_boss_log b = playable_boss_run();
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.done, b.done);
    port_calls_reset_for_test();
}

} // namespace
