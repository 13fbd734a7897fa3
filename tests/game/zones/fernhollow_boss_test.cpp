// Zone 1's boss act in the kit's arena: the command script (jumps, descent, chase, drop, flying
// above the ball, the pick-up, the arena limits), the contact window and the hits with their
// flash, the defeat and its explosions, the ball's walls, bounces and aim, a script that jumps
// without end, and the fight driven to its end by hits placed on the claw.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u8 FLOOR_BYTE = 14;
constexpr s16 FLOOR = 8 * FLOOR_BYTE;

class FernhollowBoss : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_boss_arena(3, FLOOR_BYTE);
        zk_hero_xyz(300, 300, FLOOR); // far outside the arena
    }
    void TearDown() override { port_calls_reset_for_test(); }
    void frame() { zk_boss_frame(frame_++); }
    // Runs the given command from now on, no fetch due.
    static void command(u16 c) {
        zk_lw_set(0x10, c);
        zk_lw_set(0x12, 0);
    }
};

TEST_F(FernhollowBoss, CommandScript) {
    // A jump back by 8 at offset 12 makes the fetch read offset 4 (a drop there).
    zk_boss_words({3, 3, 2, 3, 3, 3, -1, 8});
    zk_lw_set(0x0E, 12);
    frame();
    EXPECT_EQ(zk_lw(0x10), 2);
    EXPECT_EQ(zk_lw(0x0E), 6);
    EXPECT_EQ(zk_lw(0x14), 0); // dropped: flying
    EXPECT_EQ(zk_lw(0x12), 0x00FF);
    EXPECT_EQ(mem_r16(zk_slot(1, 30)), 14);
    EXPECT_EQ(mem_r16(zk_slot(2, 30)), 6);
    EXPECT_EQ(zk_sound(), 0x51);
    frame(); // the next command on the next frame
    EXPECT_EQ(zk_lw(0x10), 3);
    EXPECT_EQ(zk_lw(0x0E), 8);
    EXPECT_EQ(zk_lw(0x12), 0);

    // Command 1 with one frame: the distance is tested on the first frame, after the move.
    struct chase_row {
        s16 py;
        bool ends;
    } chases[] = {{1002, true}, {1003, false}}; // 96^2 + 0 = 9216; 96^2 + 1 = 9217
    for (const chase_row &c : chases) {
        zk_lw_set(0x00, 1000);
        zk_lw_set(0x04, 1000);
        zk_lw_set(0x02, 200);
        command(1);
        zk_lw_set(0x08, 1);
        zk_hero_xyz(1098, c.py, FLOOR);
        frame();
        EXPECT_EQ(zk_lws(0x00), 1002);
        EXPECT_EQ(zk_lws(0x04), 1002);
        EXPECT_EQ(zk_lw(0x12) != 0, c.ends) << c.py;
        EXPECT_EQ(zk_lw(0x08), 1);
        EXPECT_EQ(mem_r16(zk_slot(0, 36)), 0xFFFF); // moving toward larger X
    }
    // Toward a hero past the arena: the claw stops at 1375 with direction 0.
    zk_lw_set(0x00, 1370);
    command(1);
    zk_lw_set(0x08, 1000);
    zk_hero_xyz(1500, 1004, FLOOR);
    for (int i = 0; i < 4; i++) frame();
    EXPECT_EQ(zk_lws(0x00), 1375);
    EXPECT_EQ(mem_r16(zk_slot(0, 36)), 0);
}

TEST_F(FernhollowBoss, DescentTakes190StepsOnAlternateFrames) {
    zk_boss_words({0, 5, 3});
    EXPECT_EQ(zk_lws(0x02), 350);
    u32 frames = 0, steps = 0;
    do {
        const s16 before = zk_lws(0x02);
        frame();
        if (zk_lws(0x02) != before) {
            steps++;
            EXPECT_EQ(frames % 2, 0u) << frames;
        }
        frames++;
    } while (zk_lw(0x12) == 0 && frames < 1000);
    EXPECT_EQ(zk_lws(0x02), 160);
    EXPECT_EQ(steps, 190u);
    EXPECT_EQ(frames, 379u);
    // 5 and above act as 0: at 160 already (no step on this frame), it asks again at once.
    frame();
    EXPECT_EQ(zk_lw(0x10), 5);
    EXPECT_EQ(zk_lw(0x12), 0x00FF);
    frame();
    EXPECT_EQ(zk_lw(0x10), 3);
    EXPECT_EQ(zk_lws(0x02), 160);
}

TEST_F(FernhollowBoss, DropRestAboveTheBallAndPickItUp) {
    zk_boss_words({2, 3, 4, 3});
    frame(); // drop
    u32 f = 0;
    while (zk_lw(0x14) != 2 && f++ < 2000) {
        frame();
        EXPECT_EQ(zk_lws(0x00), 1152); // command 3 waits while the ball flies
        EXPECT_EQ(zk_lws(0x04), 1152);
    }
    ASSERT_EQ(zk_lw(0x14), 2);
    EXPECT_EQ(zk_lw(0x2E), 5);
    EXPECT_EQ(mem_r16(zk_slot(2, 30)), 6 + 36);
    EXPECT_EQ(zk_lw(0x10), 3);
    // Over the resting ball the claw stops and asks for command 4.
    const s16 bx = zk_lws(0x16), by = zk_lws(0x1E);
    while (zk_lw(0x12) == 0 && f++ < 4000) frame();
    EXPECT_EQ(zk_lws(0x00), bx);
    EXPECT_EQ(zk_lws(0x04), by);
    frame();
    ASSERT_EQ(zk_lw(0x10), 4);
    // Lowering to 40 above the ball, then 60 frames of grab: held at 30, rising 30 later.
    while (zk_lw(0x32) == 0 && f++ < 4000) frame();
    EXPECT_EQ(zk_lws(0x02), static_cast<s16>(zk_lws(0x1A) + 40));
    EXPECT_EQ(zk_lw(0x08), 60);
    u32 grabbed = 0, rising = 0;
    for (u32 k = 1; k <= 100 && !rising; k++) {
        frame();
        if (!grabbed && zk_lw(0x14) == 1) {
            grabbed = k;
            EXPECT_EQ(zk_lw(0x08), 29);
            EXPECT_EQ(zk_sound(), 0x76);
            EXPECT_EQ(mem_r16(zk_slot(2, 30)), 0);
        }
        if (zk_lw(0x32) == 2) rising = k;
    }
    // The counter reads 60 on the first grab frame, 30 on the 31st; rising 30 frames later.
    EXPECT_EQ(grabbed, 31u);
    EXPECT_EQ(rising, 60u);
    const s16 z = zk_lws(0x02);
    frame();
    EXPECT_EQ(zk_lws(0x02), z + 1);
    EXPECT_EQ(zk_lws(0x1A), z + 1 - 40); // held under the claw
    while (zk_lw(0x12) == 0 && f++ < 4000) frame();
    EXPECT_EQ(zk_lws(0x02), 160);
}

TEST_F(FernhollowBoss, ContactWindowAndSides) {
    struct row {
        s16 dx, dy, dz;
        u16 hurt;
        int result; // 0 none, 1 side, 2 hit
    } rows[] = {
        {32, 0, 10, 0, 2},     {32, 1, 10, 0, 0},   {0, 0, 7, 0, 1},     {0, 0, 8, 0, 2},
        {0, 0, -32, 0, 1},     {0, 0, -33, 0, 0},   {0, 0, 64, 0, 2},    {0, 0, 65, 0, 0},
        {0, 0, 10, 0xFFFF, 0}, {-20, 24, 20, 0, 2}, {-20, 25, 20, 0, 0},
    };
    for (const row &r : rows) {
        SetUp();
        zk_lw_set(0x00, 1100);
        zk_lw_set(0x04, 1100);
        zk_lw_set(0x02, 200);
        command(2);
        zk_hero_xyz(static_cast<s16>(1100 + r.dx), static_cast<s16>(1100 + r.dy),
                    static_cast<s16>(200 + r.dz));
        mem_w16(P + PLAYER_REC_HURT, r.hurt);
        mem_w32(P + PLAYER_REC_VX, 0x00012000u);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        mem_w32(gt_at(GT_boss_flash_cram, 0), 0);
        frame();
        const auto why = ::testing::Message() << r.dx << "," << r.dy << "," << r.dz;
        if (r.result == 0) {
            EXPECT_EQ(zk_lw(0x38), 0) << why;
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x00012000u) << why;
            continue;
        }
        EXPECT_EQ(zk_lw(0x38), 59) << why; // 60, counted down in the same frame
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u - 0x00012000u) << why;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB0000u) << why;
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x001E00FFu) << why;
        EXPECT_EQ(zk_lw(0x3A), r.result == 2 ? 1 : 0) << why;
        EXPECT_EQ(zk_lw(0x3C), r.result == 2 ? 4 : 5) << why;
        EXPECT_EQ(zk_sound(), r.result == 2 ? 0x59 : 0xB4) << why;
        // The flash only after a hit from above: white for the even 60.
        EXPECT_EQ(mem_r32(gt_at(GT_boss_flash_cram, 0)), r.result == 2 ? 0xC0640FFFu : 0u) << why;
    }
}

TEST_F(FernhollowBoss, FiveHitsTheDefeatAndItsExplosions) {
    zk_lw_set(0x00, 1100);
    zk_lw_set(0x04, 1100);
    zk_lw_set(0x02, 200);
    command(2);
    mem_w16(zk_slot(0, 30), 7);
    const u16 score = gv_rd(GV_score);
    const u16 anims[] = {7, 52, 58, 64};
    for (u32 h = 0; h < 5; h++) {
        zk_hero_xyz(1100, 1100, 210);
        frame();
        ASSERT_EQ(zk_lw(0x3C), 4 - h);
        if (h < 4) {
            EXPECT_EQ(mem_r16(zk_slot(0, 30)), anims[h]) << h;
            zk_hero_xyz(300, 300, FLOOR);
            // The flash alternates by the timer's parity over the cooldown.
            for (u16 t = 59; t >= 1; t--) {
                frame();
                EXPECT_EQ(mem_r16(gt_at(GT_boss_flash_cram, 1)), (t & 1) ? 0x0664 : 0x0FFF) << t;
            }
            EXPECT_EQ(zk_lw(0x38), 0);
        }
    }
    // The fifth: no 60-frame cooldown; the defeat runs its first frame at once.
    EXPECT_EQ(zk_lw(0x38), 7999);
    EXPECT_EQ(zk_lw(0x3E), 239);
    EXPECT_EQ(gv_rd(GV_score), static_cast<u16>(score + 10));
    EXPECT_EQ(mem_r8(zk_slot(2, 4)), 0);
    zk_hero_xyz(300, 300, FLOOR);
    // Explosions: only when the random word's low bits are 0 and a slot of 3-6 is free.
    for (u32 k = 3; k <= 6; k++) mem_w16(zk_slot(k, 0), 0);
    wk_random_words({0x0008, 0x0003, 0x0025, 0x0001});
    mem_w16(gt_at(GT_sound_request, 0), 0);
    frame();
    EXPECT_EQ(zk_sound() == 0x59, false);
    mem_w16(zk_slot(5, 0), 0xFFFF);
    mem_w16(zk_slot(5, 30), 9);
    const u16 cx = mem_r16(zk_slot(0, 6)), cz = mem_r16(zk_slot(0, 10)),
              cy = mem_r16(zk_slot(0, 14));
    frame();
    EXPECT_EQ(mem_r16(zk_slot(5, 30)), 0);
    EXPECT_EQ(mem_r16(zk_slot(5, 6)), cx + 3);
    EXPECT_EQ(mem_r16(zk_slot(5, 10)), static_cast<u16>(cz + 5 - 16));
    EXPECT_EQ(mem_r16(zk_slot(5, 14)), cy + 1);
    EXPECT_EQ(cz, FLOOR); // the floor the shadow step left in slot 0
    EXPECT_EQ(zk_sound(), 0x59);
    wk_random_words({0x0001});
    mem_w16(gt_at(GT_sound_request, 0), 0);
    for (int i = 0; i < 4; i++) mem_w16(zk_slot(3 + i, 0), 0xFFFF);
    frame();
    EXPECT_EQ(zk_sound(), 0);
    // The claw rises a unit a frame; the flash runs on; act_done on the 240th defeat frame.
    const s16 z = zk_lws(0x02);
    u32 frames = 4;
    while (gv_rd(GV_act_done) == 0 && frames < 300) {
        const u16 t = zk_lw(0x38);
        frame();
        frames++;
        EXPECT_EQ(mem_r16(gt_at(GT_boss_flash_cram, 1)), (t & 1) ? 0x0664 : 0x0FFF);
    }
    EXPECT_EQ(frames, 240u);
    EXPECT_EQ(zk_lws(0x02), static_cast<s16>(z + 236));
    EXPECT_EQ(zk_lw(0x38), 8000 - 240);
}

// The ball in flight from level_work: X, height and Y integer words, speeds 16.16.
void ball(s16 x, s16 z, s16 y, s32 vx, s32 vz, s32 vy) {
    zk_lw_set(0x14, 0);
    mem_w32(LW + 0x16, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(LW + 0x1A, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w32(LW + 0x1E, static_cast<u32>(static_cast<u16>(y)) << 16);
    mem_w32(LW + 0x22, static_cast<u32>(vx));
    mem_w32(LW + 0x26, static_cast<u32>(vz));
    mem_w32(LW + 0x2A, static_cast<u32>(vy));
}

// The direction code from the rules: sign bits, the major axis, near the axis or the diagonal.
u16 ref_code(s32 p, s32 q) {
    u16 c = 0;
    if (p < 0) c += 16, p = -p;
    if (q < 0) c += 8, q = -q;
    if (p > q) return static_cast<u16>(c + 4 + (q < p / 2 ? 2 : 0));
    return static_cast<u16>(c + (q / 2 < p ? 2 : 0));
}

TEST_F(FernhollowBoss, BallWallsBouncesAndAim) {
    command(2);
    zk_lw_set(0x02, 300);
    // Walls: at most 800 goes to 801, above 1374 to 1374, the speed reversed.
    struct wall_row {
        s16 x;
        s32 vx;
        s16 want;
    } walls[] = {{791, -0x10000, 801},
                 {801, -0x10000, 801},
                 {802, -0x10000, 801},
                 {1374, 0x10000, 1374},
                 {1373, 0x10000, 1374}};
    for (const wall_row &w : walls) {
        ball(w.x, 250, 1000, w.vx, 0, 0);
        frame();
        EXPECT_EQ(zk_lws(0x16), w.want) << w.x;
        const bool hit = w.x + w.vx / 0x10000 <= 800 || w.x + w.vx / 0x10000 > 1374;
        EXPECT_EQ(mem_rs32(LW + 0x22), hit ? -w.vx : w.vx) << w.x;
        ball(1000, 250, w.x, 0, 0, w.vx);
        frame();
        EXPECT_EQ(zk_lws(0x1E), w.want) << w.x;
    }
    // At the floor while rising: no bounce; falling (or still): one, at -2.0 up.
    ball(1000, FLOOR - 4, 1000, 0, -0x30000, 0);
    frame();
    EXPECT_EQ(zk_lw(0x2E), 0);
    ball(1000, FLOOR, 1000, 0, 0, 0);
    frame();
    EXPECT_EQ(zk_lw(0x2E), 1);
    EXPECT_EQ(mem_r32(LW + 0x26), 0xFFFE0000u);
    EXPECT_EQ(mem_rs16(zk_slot(2, 10)), FLOOR);
    EXPECT_EQ(zk_sound(), 0x96);
    // The aim over a grid: the direction code in its cell, the speeds from the pair it picks
    // (the kit's pair i is {i - 8, 5 - i} behind direction word i = 4i).
    for (s16 p = -300; p <= 300; p += 25) {
        for (s16 q = -300; q <= 300; q += 25) {
            ball(1000, FLOOR, 1000, 0, 0, 0);
            zk_lw_set(0x2E, 0);
            zk_hero_xyz(static_cast<s16>(996 + p), static_cast<s16>(996 + q), FLOOR);
            frame();
            const u16 code = mem_r16(0x060A80A6u);
            ASSERT_EQ(code, ref_code(p, q)) << p << "," << q;
            const s32 i = code / 2;
            EXPECT_EQ(mem_rs32(LW + 0x22), 2 * (i - 8) * 16);
            EXPECT_EQ(mem_rs32(LW + 0x2A), 2 * (5 - i) * 16);
        }
    }
    EXPECT_EQ(ref_code(40, 0), 6);
    // Five bounces: resting, +30 up by 36.
    mem_w16(zk_slot(2, 30), 6);
    for (u16 n = 0; n < 5; n++) {
        ball(1000, FLOOR, 1000, 0, 0, 0);
        zk_lw_set(0x2E, n);
        frame();
    }
    EXPECT_EQ(zk_lw(0x14), 2);
    EXPECT_EQ(mem_r16(zk_slot(2, 30)), 6 + 36);
}

TEST_F(FernhollowBoss, AScriptThatJumpsWithoutEndWaitsAFrame) {
    struct row {
        std::vector<s16> words;
    } rows[] = {{{-1, 0}}, {{-1, -4, -1, 4}}};
    for (const row &r : rows) {
        SetUp();
        command(1);
        zk_lw_set(0x08, 500);
        zk_boss_words(r.words);
        zk_lw_set(0x12, 0x00FF);
        v3d_warn_reset();
        std::string err = test_stderr_of([&] {
            frame();
            frame();
        });
        EXPECT_EQ(zk_warnings(err), 1u) << err;
        EXPECT_NE(err.find("boss command script jumps without end"), std::string::npos);
        EXPECT_EQ(zk_lw(0x10), 1); // the chase runs on
        EXPECT_EQ(zk_lw(0x08), 498);
        EXPECT_EQ(zk_lw(0x12), 0x00FF); // and the next frame fetches again
    }
}

// The fight to its end with the hero written onto the claw whenever it is touchable.
std::vector<u64> placed_fight(u32 *frames) {
    zk_reset();
    zk_boss_arena(3, FLOOR_BYTE);
    zk_boss_words({0, 1, 40, 2, 3, 4, -1, 10});
    std::vector<u64> hashes;
    u32 f = 0;
    for (; f < 6000 && gv_rd(GV_act_done) == 0; f++) {
        if (zk_lw(0x38) == 0 && zk_lw(0x3E) == 0 && f % 50 == 49)
            zk_hero_xyz(zk_lws(0x00), zk_lws(0x04), static_cast<s16>(zk_lws(0x02) + 12));
        else
            zk_hero_xyz(static_cast<s16>(zk_lws(0x00) + 200), zk_lws(0x04), FLOOR);
        zk_boss_frame(f);
        hashes.push_back(zk_hash());
    }
    *frames = f;
    return hashes;
}

TEST_F(FernhollowBoss, PlacedHitsDriveTheFightToItsEnd) {
    u32 a = 0, b = 0;
    const std::vector<u64> one = placed_fight(&a);
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    EXPECT_LT(a, 6000u);
    EXPECT_EQ(zk_lws(0x3C), 0);
    const std::vector<u64> two = placed_fight(&b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one, two);
}

} // namespace
