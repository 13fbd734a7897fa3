// Zone 3's boss act in the kit's arena: the set-up and its art, stomps that skip a phase with
// the bounce hold, the hot floor, the phase clock, the chase (index against a slow reference,
// the turn rule, the move), the arena and its cut corner, hover and chain drop, the balls on
// their floors with the impact timers, the chains against a slow reference, the large frames,
// the spring tile, the defeat, and the fight driven to its end by placed stomps.
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u8 FLOOR_BYTE = 12;
constexpr s16 FLOOR = 8 * FLOOR_BYTE;

s16 sine(u32 a) {
    return mem_rs16(WK_SINE + a);
}
// The boss at whole (x, y) in level_work and slot 0 alike.
void boss_at(s16 x, s16 y) {
    mem_w32(LW + 0, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(LW + 6, static_cast<u32>(static_cast<u16>(y)) << 16);
    mem_w32(zk_slot(0, 6), static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(zk_slot(0, 14), static_cast<u32>(static_cast<u16>(y)) << 16);
}
void hero_away(void) {
    zk_place(1200, FLOOR, 1200, 1);
}

class BumperdomeBoss : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_boss_arena34(17, FLOOR_BYTE);
        hero_away();
        frame_ = 0;
    }
    void frame() {
        gv_wr(GV_extra_sprites_len, 0); // as the frame step's sprite building leaves it
        zk_boss_frame(frame_++);
    }
    // One frame with the hero coming down on the boss.
    void stomp_frame() {
        zk_stomp(zk_lws(0), static_cast<s16>(zk_lws(4) + 10), zk_lws(6));
        frame();
        hero_away();
    }
};

TEST_F(BumperdomeBoss, SetUpValuesAndArt) {
    const u16 want[] = {1796, 0, 560, 2304, 0, 0, 0, 96, 96, 96, 64, 0, 0, 0, 0, 40, 40, 0};
    for (u32 i = 0; i < 18; i++) EXPECT_EQ(zk_lw(2 * i), want[i]) << 2 * i;
    for (u32 off : {42u, 44u, 46u, 56u, 58u, 62u}) EXPECT_EQ(zk_lw(off), 0) << off;
    EXPECT_EQ(zk_lw(60), 8);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
    const u32 at = gv_rd(GV_vram_image_base) + 2u * 0x0540;
    for (u32 i = 0; i < 1024; i++) ASSERT_EQ(mem_r8(at + i), mem_r8(ZK_ART_A + i)) << i;
}

// A stomp jumps the clock to the end of its phase, so the same frame's count starts the next
// one; the hero's hurt word is held at 10 for the bounce and released on its last frame.
TEST_F(BumperdomeBoss, StompsSkipToTheNextPhaseAndHoldTheHero) {
    zk_lw_set(22, 500);
    zk_lw_set(12, 16);
    zk_lw_set(20, 96);
    frame(); // 501: the slow swing
    stomp_frame();
    EXPECT_EQ(zk_lws(60), 7);
    EXPECT_EQ(zk_lw(22), 800);
    EXPECT_EQ(zk_lw(12), 64);
    EXPECT_EQ(zk_lw(20), 16);
    EXPECT_EQ(zk_lw(34), 59);
    for (u32 f = 2; f <= 60; f++) {
        frame();
        EXPECT_EQ(zk_lw(34), 60 - f);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), f < 60 ? 10 : 0) << f;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_VISIBILITY), 0);
    }
    ASSERT_EQ(zk_lw(56), 0);
    stomp_frame(); // in the fast swing: back to the slow swing's start
    EXPECT_EQ(zk_lws(60), 6);
    EXPECT_EQ(zk_lw(22), 400);
    EXPECT_EQ(zk_lw(12), 16);
    EXPECT_EQ(zk_lw(20), 96);
    EXPECT_EQ(zk_lw(32), 40);
    EXPECT_EQ(mem_r16(zk_slot(0, 30)), 52); // six hits left: the first damage animation
}

TEST_F(BumperdomeBoss, HotFloorHeatsHurtsAndCools) {
    const u16 cell = zk_cell_of(1200, 1200);
    zk_bd_cell(cell, FLOOR_BYTE, 0xFF);
    std::vector<u16> heats, frames_shown;
    for (u32 f = 0; f < 28; f++) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        const u16 h = zk_lw(24);
        frame();
        EXPECT_EQ(zk_sound(), h == 0 ? 0x52 : 0) << f;
        if (h == 2560) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFF) << f;
            mem_w16(P + PLAYER_REC_HURT, 0);
        } else {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0) << f;
        }
        if (zk_lw(24) != h) heats.push_back(zk_lw(24));
        if (f % 4 == 3) frames_shown.push_back(static_cast<u16>(gv_rd(GV_art_anim_frame)));
    }
    EXPECT_EQ(heats, (std::vector<u16>{512, 1024, 1536, 2048, 2560}));
    EXPECT_EQ(frames_shown, (std::vector<u16>{0, 1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(gv_rd(GV_art_anim_request), 1u);
    // Off the cell (in the air over it counts as off): back down to 0.
    mem_w16(P + PLAYER_REC_GROUND, 0);
    heats.clear();
    for (u32 f = 0; f < 24; f++) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        const u16 h = zk_lw(24);
        frame();
        EXPECT_EQ(zk_sound(), h == 2560 ? 0x52 : 0) << f;
        if (zk_lw(24) != h) heats.push_back(zk_lw(24));
    }
    EXPECT_EQ(heats, (std::vector<u16>{2048, 1536, 1024, 512, 0}));
}

TEST_F(BumperdomeBoss, PhaseClock) {
    struct row {
        u16 clock, angle;
        u16 swing, hover, drop_target, angle_after;
    };
    const row rows[] = {
        {0, 0, 0, 64, 40, 0},         // the approach: nothing changes
        {399, 0, 16, 96, 40, 16},     // 400: the slow swing starts
        {799, 1000, 64, 16, 0, 1024}, // 800: fast, the angle rounded down to 960 first
        {1199, 0, 16, 96, 40, 16},    // past 1199: the slow swing again at 400
    };
    for (const row &r : rows) {
        SetUp();
        if (r.clock >= 799) zk_lw_set(32, 0); // a fast phase leaves a target drop of 0
        zk_lw_set(22, r.clock);
        zk_lw_set(10, r.angle);
        if (r.clock == 1199) zk_lw_set(12, 64);
        frame();
        EXPECT_EQ(zk_lw(22), r.clock == 1199 ? 400 : r.clock + 1) << r.clock;
        EXPECT_EQ(zk_lw(12), r.swing) << r.clock;
        EXPECT_EQ(zk_lw(20), r.hover) << r.clock;
        EXPECT_EQ(zk_lw(32), r.drop_target) << r.clock;
        EXPECT_EQ(zk_lw(10), r.angle_after) << r.clock;
    }
    // Before 400 the boss does not chase: it stays where it is and keeps its direction.
    SetUp();
    boss_at(1700, 2200);
    zk_lw_set(44, 100);
    frame();
    EXPECT_EQ(mem_r32(LW + 0), 1700u << 16);
    EXPECT_EQ(mem_r32(LW + 6), 2200u << 16);
    EXPECT_EQ(zk_lw(44), 100);
}

TEST_F(BumperdomeBoss, ChaseSpeed) {
    struct row {
        u16 swing;
        s16 hits, speed;
    };
    const row rows[] = {{64, 3, 4}, {16, 3, 5}, {64, 8, 2}, {16, 8, 2},
                        {64, 1, 4}, {16, 1, 6}, {64, 4, 4}, {16, 2, 5}};
    for (const row &r : rows) {
        SetUp();
        zk_lw_set(22, r.swing == 64 ? 900 : 500);
        zk_lw_set(12, r.swing);
        zk_lw_set(60, static_cast<u16>(r.hits));
        frame();
        EXPECT_EQ(zk_lws(46), r.speed) << r.swing << " " << r.hits;
    }
}

// The chase's table index from the rule written with sums instead of shifts.
u16 slow_index(s32 px, s32 py) {
    const s32 ax = px < 0 ? -px : px, ay = py < 0 ? -py : py;
    u16 i = static_cast<u16>((px < 0 ? 16 : 0) + (py < 0 ? 8 : 0));
    if (ax > ay) return static_cast<u16>(i + 4 + (2 * ay + 2 <= ax ? 2 : 0));
    return static_cast<u16>(i + (ay < 2 * ax ? 2 : 0));
}

TEST_F(BumperdomeBoss, ChaseIndexAgainstASlowReference) {
    std::vector<s32> ds = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 201, 400};
    std::vector<s32> values;
    for (s32 d : ds) {
        values.push_back(d);
        values.push_back(-d);
    }
    u32 checked = 0;
    for (s32 px : values)
        for (s32 py : values) {
            boss_at(1700, 2200);
            zk_lw_set(22, 500);
            zk_place(static_cast<s16>(1700 + px), FLOOR, static_cast<s16>(2200 + py), 1);
            frame();
            ASSERT_EQ(zk_lw(42), zk_chase_dir(slow_index(px, py))) << px << ", " << py;
            checked++;
        }
    EXPECT_EQ(checked, values.size() * values.size());
}

TEST_F(BumperdomeBoss, ChaseTurnsTowardTheTargetAndMoves) {
    // The hero straight along +X from the boss, near the X axis: target 448. Speed 2, turn 8.
    const u16 target = zk_chase_dir(6);
    struct row {
        u16 dir, after;
    };
    const row rows[] = {
        {static_cast<u16>(target + 1024), static_cast<u16>(target + 1016)}, // delta 1024 shrinks
        {static_cast<u16>(target + 1026), static_cast<u16>(target + 1034)}, // above 1024 grows
        {static_cast<u16>(target - 2), static_cast<u16>(target + 6)},       // overshoots
        {static_cast<u16>(target + 6), static_cast<u16>(target - 2)},       // and swings back
        {target, target},
        {2044, 4}, // past a full turn: masked
    };
    for (const row &r : rows) {
        SetUp();
        boss_at(1700, 2200);
        zk_lw_set(22, 500);
        zk_place(1800, FLOOR, 2200, 1);
        const u16 dir = r.dir == 2044 ? 2044 : r.dir;
        zk_lw_set(44, dir);
        if (r.dir == 2044) {
            // A target above: the hero along +Y near the Y axis (64); 2044 - 64 = 1980 grows.
            zk_place(1700, FLOOR, 2300, 1);
        }
        frame();
        EXPECT_EQ(zk_lw(44), r.after) << r.dir;
        const u16 d = zk_lw(44);
        EXPECT_EQ(mem_r32(LW + 0), (1700u << 16) + static_cast<u32>(2 * sine(d))) << r.dir;
        EXPECT_EQ(mem_r32(LW + 6), (2200u << 16) + static_cast<u32>(2 * sine(d + 512u))) << r.dir;
    }
}

TEST_F(BumperdomeBoss, ArenaAndItsCutCorner) {
    struct row {
        s16 x, y;
        s16 x_after, y_after;
        u16 dir;
    };
    const row rows[] = {
        {1480, 2300, 1496, 2300, 512},  {1495, 2300, 1496, 2300, 512},
        {1900, 2300, 1896, 2300, 1536}, {1897, 2300, 1896, 2300, 1536},
        {1800, 1970, 1800, 1981, 0},    {1800, 1980, 1800, 1981, 0},
        {1800, 2400, 1800, 2398, 1024}, {1600, 2000, 1600, 2000, 256},
        {1550, 2236, 1550, 2236, 256},  {1751, 2044, 1751, 2044, 256},
        {1752, 2044, 1752, 2044, 77},   {1560, 2236, 1560, 2236, 77},
        {1480, 2000, 1496, 2000, 256},  {1700, 2200, 1700, 2200, 77},
    };
    for (const row &r : rows) {
        SetUp();
        boss_at(r.x, r.y);
        mem_w16(LW + 2, 0x1234); // the fraction is kept
        zk_lw_set(44, 77);
        frame();
        EXPECT_EQ(zk_lws(0), r.x_after) << r.x << ", " << r.y;
        EXPECT_EQ(zk_lws(6), r.y_after) << r.x << ", " << r.y;
        EXPECT_EQ(zk_lw(44), r.dir) << r.x << ", " << r.y;
        EXPECT_EQ(zk_lw(2), 0x1234);
    }
}

TEST_F(BumperdomeBoss, HoverAndChainDropOneUnitAFrame) {
    zk_lw_set(30, 40);
    zk_lw_set(32, 43);
    for (u32 f = 1; f <= 6; f++) {
        frame();
        EXPECT_EQ(zk_lws(4), 560 - static_cast<s16>(f)) << f;
        EXPECT_EQ(zk_lws(30), f <= 3 ? 40 + static_cast<s16>(f) : 43) << f;
        EXPECT_EQ(zk_lws(14), FLOOR);
    }
    zk_lw_set(4, static_cast<u16>(FLOOR + 62));
    frame();
    frame();
    frame();
    EXPECT_EQ(zk_lws(4), FLOOR + 64);
}

// The balls hang from the boss, rest on their floors and arm their impact timers; in the fast
// swing ball A's count-down sounds once per landing, ball B's only on frames A does not.
TEST_F(BumperdomeBoss, BallsRestOnTheirFloorsAndSoundTheirImpacts) {
    zk_lw_set(22, 900);
    zk_lw_set(12, 64);
    zk_lw_set(10, 0);
    zk_lw_set(4, static_cast<u16>(FLOOR + 16));
    zk_lw_set(30, 40);
    zk_lw_set(32, 40);
    zk_lw_set(20, 16);
    frame();
    // Angle 0: ball A at height + 0 - 40, below the floor; ball B (angle 1024) likewise.
    EXPECT_EQ(mem_rs16(zk_slot(11, 10)), FLOOR);
    EXPECT_EQ(mem_rs16(zk_slot(18, 10)), FLOOR);
    EXPECT_EQ(zk_lw(26), 29);
    EXPECT_EQ(zk_lw(28), 30); // B waits while A sounds
    EXPECT_EQ(zk_sound(), 0x5F);
    EXPECT_EQ(mem_r32(zk_slot(11, 6)), mem_r32(LW + 0) + (38u << 16));
    EXPECT_EQ(mem_r32(zk_slot(18, 6)), mem_r32(LW + 0) - (46u << 16));
    EXPECT_EQ(mem_r32(zk_slot(11, 14)), mem_r32(LW + 6) + (40u << 16));
    EXPECT_EQ(mem_r32(zk_slot(18, 14)), mem_r32(LW + 6) + (40u << 16));
    std::vector<u32> sounds;
    for (u32 f = 0; f < 40; f++) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        if (zk_sound() == 0x5F) sounds.push_back(f);
    }
    // B sounds the next frame; A runs out after 29 more and lands anew at once, holding B's
    // count for that frame, so B lands anew two frames later.
    EXPECT_EQ(sounds, (std::vector<u32>{0, 29, 31}));
    // In the slow swing the timers are armed but do not count.
    SetUp();
    zk_lw_set(22, 500);
    zk_lw_set(12, 16);
    zk_lw_set(4, static_cast<u16>(FLOOR + 16));
    zk_lw_set(20, 16);
    frame();
    EXPECT_EQ(zk_lw(26), 30);
    EXPECT_EQ(zk_lw(28), 30);
    EXPECT_NE(zk_sound(), 0x5F);
    // A swing that keeps the ball above its floor leaves it hanging.
    SetUp();
    zk_lw_set(10, 512); // sine 16384: +16
    zk_lw_set(4, 300);
    zk_lw_set(30, 40);
    frame();
    EXPECT_EQ(mem_rs16(zk_slot(11, 10)), 300 - 1 - 40 + ((sine(512) * 64) >> 16));
    EXPECT_EQ(zk_lw(26), 0);
}

// Each of slot 0, ball A and ball B gets the floor of its own cell, and the pointer cell that
// names level_work for the whole game is left as it was.
TEST_F(BumperdomeBoss, FloorsUnderTheBossAndEachBallLeaveThePointerCellAlone) {
    constexpr u32 WORK_POINTER_CELL = 0x060A80D0u;
    reg_set_l(WORK_POINTER_CELL, LW);
    // The boss at (1796, 2304); ball A 38 on and 40 down, ball B 46 back: three cells.
    zk_bd_cell(zk_cell_of(1796, 2304), 20, 0);
    zk_bd_cell(zk_cell_of(1796 + 38, 2304 + 40), 21, 0);
    zk_bd_cell(zk_cell_of(1796 - 46, 2304 + 40), 23, 0);
    frame(); // slot 0 is snapped where the previous frame placed it: here on the second
    frame();
    EXPECT_EQ(zk_lws(0), 1796);
    EXPECT_EQ(zk_lws(14), 8 * 20);
    EXPECT_EQ(zk_lws(16), 8 * 21);
    EXPECT_EQ(zk_lws(18), 8 * 23);
    EXPECT_EQ(reg_l(WORK_POINTER_CELL), LW);
    EXPECT_EQ(reg_l(0x060A8080u), LW);
    // Each slot keeps the height the frame gave it, not the floor found under it: the boss two
    // units down from 560, the balls 40 below it (the swing's sine is 0 at angles 0 and 1024).
    EXPECT_EQ(mem_rs16(zk_slot(0, 10)), 558);
    EXPECT_EQ(mem_rs16(zk_slot(11, 10)), 558 - 40);
    EXPECT_EQ(mem_rs16(zk_slot(18, 10)), 558 - 40);
}

struct link {
    u32 x, y;
    s16 z;
};
// The six links from the boss toward the ball, from the rule in 64-bit sums.
std::vector<link> slow_chain(u32 ball, u32 x0, s32 dx) {
    const s64 by = mem_rs32(LW + 6), bz = zk_lws(4);
    const s64 ball_y = mem_rs32(ball + 14), ball_z = mem_rs16(ball + 10);
    s64 sy = ball_y - by;
    sy = sy >= 0 ? sy / 8 : -((-sy + 7) / 8);
    const s64 dz = (ball_z - bz + 16) * 65536;
    const s64 sh = dz >= 0 ? dz / 8 : -((-dz + 7) / 8);
    std::vector<link> out;
    for (s64 k = 1; k <= 6; k++) {
        const s64 z = bz * 65536 + k * sh +
                      static_cast<s64>(sine(static_cast<u32>(1152 + 128 * (k - 1)))) * 32;
        const s64 zi = z >= 0 ? z / 65536 : -((-z + 65535) / 65536);
        out.push_back({static_cast<u32>(static_cast<s64>(x0) + (k - 1) * dx),
                       static_cast<u32>(by + k * sy), static_cast<s16>(zi)});
    }
    return out;
}

TEST_F(BumperdomeBoss, ChainAgainstASlowReference) {
    struct row {
        s32 boss_y, ball_y;
        s16 boss_z, ball_z;
        u32 x0;
        s32 dx;
    };
    const row rows[] = {
        {2304 << 16, (2344 << 16) + 0x8000, 200, 150, 1828u << 16, 2 << 16},
        {2304 << 16, (2200 << 16) + 3, 200, 260, (1850u << 16) + 5, -(2 << 16)},
        {(2000 << 16) + 0xFFFF, 2000 << 16, 96, 96, 1500u << 16, 0},
    };
    for (const row &r : rows) {
        SetUp();
        mem_w32(LW + 6, static_cast<u32>(r.boss_y));
        zk_lw_set(4, static_cast<u16>(r.boss_z));
        const u32 ball = zk_slot(11);
        mem_w32(ball + 14, static_cast<u32>(r.ball_y));
        mem_w16(ball + 10, static_cast<u16>(r.ball_z));
        reg_set_l(0x060A809Cu, ball);
        reg_set_l(0x06097990u, r.x0);
        reg_set_l(0x060A80B8u, static_cast<u32>(r.dx));
        G_LevelMain_Bumperdome3_Boss(1);
        EXPECT_EQ(reg_l(0x060A809Cu), ball);
        const std::vector<link> want = slow_chain(ball, r.x0, r.dx);
        for (u32 k = 0; k < 6; k++) {
            EXPECT_EQ(mem_r32(zk_slot(5 + k, 6)), want[k].x) << k;
            EXPECT_EQ(mem_r32(zk_slot(5 + k, 14)), want[k].y) << k;
            EXPECT_EQ(mem_rs16(zk_slot(5 + k, 10)), want[k].z) << k;
        }
    }
}

TEST_F(BumperdomeBoss, FramesOfTheBossAndBalls) {
    mem_w16(GT_camera_rec.addr, 0);
    mem_w16(GT_camera_rec.addr + 2, 0);
    gv_wr(GV_extra_sprites_len, 0);
    frame();
    ASSERT_EQ(gv_rd(GV_extra_sprites_len), 24);
    struct want {
        u16 x, y, attr;
    };
    const s16 bx = zk_lws(0), by = zk_lws(6);
    const s16 ax = mem_rs16(zk_slot(11, 6)), ay = mem_rs16(zk_slot(11, 14));
    const s16 cx = mem_rs16(zk_slot(18, 6)), cy = mem_rs16(zk_slot(18, 14));
    const want w[] = {
        {static_cast<u16>(bx + 4096 - by), static_cast<u16>(((bx + by) >> 1) - zk_lws(14)), 0x603A},
        {static_cast<u16>(ax + 4096 - ay), static_cast<u16>(((ax + ay) >> 1) - zk_lws(16) + 8),
         0x608C},
        {static_cast<u16>(cx + 4096 - cy), static_cast<u16>(((cx + cy) >> 1) - zk_lws(18) + 8),
         0x608C},
    };
    for (u32 i = 0; i < 3; i++) {
        const u32 e = GT_extra_sprites.addr + 8 * i;
        EXPECT_EQ(mem_r16(e), static_cast<u16>(w[i].y + 128)) << i;
        EXPECT_EQ(mem_r16(e + 4), w[i].attr) << i;
        EXPECT_EQ(mem_r16(e + 6), static_cast<u16>(w[i].x + 128)) << i;
    }
    // Slot 0 follows level_work with a whole height.
    EXPECT_EQ(mem_r32(zk_slot(0, 6)), mem_r32(LW + 0));
    EXPECT_EQ(mem_r32(zk_slot(0, 10)), static_cast<u32>(zk_lw(4)) << 16);
    EXPECT_EQ(mem_r32(zk_slot(0, 14)), mem_r32(LW + 6));
    EXPECT_NE(mem_r16(zk_slot(5, 18)), 0); // the links are projected
}

TEST_F(BumperdomeBoss, SpringTileOnSlot19) {
    const u16 cell = zk_cell_of(1200, 1200);
    zk_bd_cell(cell, FLOOR_BYTE, 0x55);
    zk_place(1200, FLOOR, 1200, 1);
    mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR));
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
    EXPECT_LT(mem_rs32(P + PLAYER_REC_VZ), 0);
    EXPECT_EQ(mem_r16(zk_slot(19, 6)), static_cast<u16>((1200 & ~31) - 11));
    EXPECT_EQ(mem_r16(zk_slot(19, 14)), static_cast<u16>((1200 & ~31) - 11));
}

TEST_F(BumperdomeBoss, DefeatRaisesTheBossAndEndsTheAct) {
    zk_lw_set(60, 1);
    zk_lw_set(22, 900);
    zk_lw_set(12, 64);
    zk_lw_set(10, 300);
    stomp_frame();
    ASSERT_EQ(zk_lw(62), 239); // the stomp's frame is the first of the defeat
    EXPECT_EQ(zk_lw(56), 7999);
    u32 frames = 0;
    s16 z = zk_lws(4);
    const u32 x = mem_r32(LW + 0);
    while (gv_rd(GV_act_done) == 0 && frames < 400) {
        frame();
        frames++;
        EXPECT_EQ(zk_lws(4), z + 1);
        z = zk_lws(4);
        EXPECT_EQ(zk_lw(10), 64); // reset to 0, then the swing step
        EXPECT_EQ(mem_r32(LW + 0), x);
    }
    EXPECT_EQ(frames, 239u);
    EXPECT_EQ(zk_lw(62), 0);
}

TEST_F(BumperdomeBoss, PlacedStompsDriveTheFightToItsEnd) {
    u32 a = 0, b = 0, sa = 0, sb = 0;
    const std::vector<u64> one = zk_boss_placed_fight(17, FLOOR_BYTE, &a, &sa);
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    EXPECT_EQ(sa, 8u);
    EXPECT_EQ(zk_lws(60), 0);
    EXPECT_LT(a, 8000u);
    const std::vector<u64> two = zk_boss_placed_fight(17, FLOOR_BYTE, &b, &sb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one, two);
}

} // namespace
