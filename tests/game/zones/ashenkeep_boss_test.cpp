// Zone 2's boss act in the kit's arena: the set-up, the arm layout against a slow reference,
// the commands, the touch window, the hits with flash and bounce hold, the hazard cells, the
// defeat, the game stack kept level, a script that jumps without end, and the fight driven to
// its end by touches placed on the body.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u8 FLOOR_BYTE = 37;
constexpr s16 FLOOR = 8 * FLOOR_BYTE;

class AshenkeepBoss : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_boss_arena(8, FLOOR_BYTE);
        zk_hero_xyz(600, 600, FLOOR);
    }
    void TearDown() override { port_calls_reset_for_test(); }
    void frame() { zk_boss_frame(frame_++); }
    // Runs command c for n frames from the next frame (fetched from a one-pair script).
    void command(s16 c, s16 n) {
        zk_boss_pairs({{c, n}, {8, 1000}, {-1, 4}});
        zk_lw_set(8, 0);
        zk_lw_set(12, 0);
    }
};

TEST_F(AshenkeepBoss, SetUpValues) {
    const u16 want[] = {32, 0, 32, 0, 0, 0, 0, 322, 342};
    for (u32 i = 0; i < 9; i++) EXPECT_EQ(zk_lw(2 * i), want[i]) << 2 * i;
    EXPECT_EQ(mem_r32(LW + 18), 0x06098114u);
    EXPECT_EQ(zk_lw(34), 0);
    EXPECT_EQ(zk_lw(56), 0);
    EXPECT_EQ(zk_lw(58), 0);
    EXPECT_EQ(zk_lw(60), 5);
    EXPECT_EQ(zk_lw(62), 0);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
}

// The arm from the rules, in plain integers: two 64-unit parts from the shoulder (2080, 128)
// to the hand, sums kept to 16 bits.
struct arm_ref {
    s16 y[8], z[8];
};
s16 w16(s64 v) {
    return static_cast<s16>(static_cast<u16>(static_cast<u64>(v) & 0xFFFF));
}
arm_ref ref_arm(s16 r0, s16 r1) {
    const s64 a = w16(2 * r0), b = w16(2 * r1);
    const s64 s = (a * a + b * b) % 65536;
    const s64 d = static_cast<s64>(std::floor(std::sqrt(static_cast<double>(s))));
    const s64 h = static_cast<s64>(std::floor(std::sqrt(static_cast<double>((65536 - s) % 65536))));
    const s64 qa = d ? w16(a * h / d) : 0, qb = d ? w16(b * h / d) : 0;
    const s64 sy = static_cast<s64>(std::floor(w16(a + qb) / 4.0));
    const s64 sz = static_cast<s64>(std::floor(w16(b - qa) / 4.0));
    arm_ref r{};
    for (int k = 1; k <= 4; k++) {
        r.y[k - 1] = w16(2080 + static_cast<s64>(std::floor(w16(k * sy) / 4.0)));
        r.z[k - 1] = w16(128 + static_cast<s64>(std::floor(w16(k * sz) / 4.0)));
    }
    const s64 dy = w16(r0 + 2080 - r.y[3]), dz = w16(r1 + 128 - r.z[3]);
    for (int j = 0; j < 4; j++) {
        r.y[4 + j] = w16(2080 + static_cast<s64>(std::floor(w16(4 * r0 - j * dy) / 4.0)));
        r.z[4 + j] =
            w16(128 + static_cast<s64>(std::floor(w16(4 * r1 - j * dz) / 4.0)) + (j == 0 ? 20 : 0));
    }
    return r;
}

void lay_out(s16 r0, s16 r1) {
    mem_w16(LW + 0, static_cast<u16>(r0));
    mem_w16(LW + 2, static_cast<u16>(r1));
    reg_set_l(0x060A8088u, 0x06098114u);
    reg_set_l(0x060A809Cu, zk_slot(3, 0));
    G_LevelMain_Ashenkeep3_Boss(1);
}

TEST_F(AshenkeepBoss, ArmLayout) {
    lay_out(32, 0);
    const s16 y[8] = {2084, 2088, 2092, 2096, 2112, 2108, 2104, 2100};
    const s16 z[8] = {112, 97, 81, 66, 148, 112, 97, 81};
    for (u32 i = 0; i < 8; i++) {
        EXPECT_EQ(mem_rs16(zk_slot(3 + i, 14)), y[i]) << i;
        EXPECT_EQ(mem_rs16(zk_slot(3 + i, 10)), z[i]) << i;
        // Projected: X - Y + 4096 across, the X untouched.
        EXPECT_EQ(mem_r16(zk_slot(3 + i, 18)),
                  static_cast<u16>(mem_r16(zk_slot(3 + i, 6)) - y[i] + 4096))
            << i;
    }
    EXPECT_EQ(reg_l(0x060A809Cu), zk_slot(3, 0));
    EXPECT_EQ(mem_r16(0x06097992u), 247); // the last root: h
    // Every reach and height of the words' range against the reference.
    for (s32 r0 = 0; r0 <= 255; r0++) {
        for (s32 r1 = -128; r1 <= 127; r1++) {
            lay_out(static_cast<s16>(r0), static_cast<s16>(r1));
            const arm_ref r = ref_arm(static_cast<s16>(r0), static_cast<s16>(r1));
            for (u32 i = 0; i < 8; i++) {
                ASSERT_EQ(mem_rs16(zk_slot(3 + i, 14)), r.y[i]) << r0 << "," << r1 << " " << i;
                ASSERT_EQ(mem_rs16(zk_slot(3 + i, 10)), r.z[i]) << r0 << "," << r1 << " " << i;
            }
        }
    }
    lay_out(0, 0); // d = 0: no division
    EXPECT_EQ(mem_rs16(zk_slot(3, 14)), 2080);
}

TEST_F(AshenkeepBoss, Commands) {
    // 0: reaches toward the hero along Y, at least to 2144 and at most to 2190.
    struct reach_row {
        s16 py, stop;
    } reaches[] = {{3000, 110}, {2100, 64}};
    for (const reach_row &r : reaches) {
        SetUp();
        command(0, 500);
        zk_hero_xyz(600, r.py, FLOOR);
        mem_w32(GT_camera_limits.addr, 0x00060003u);
        u32 f = 0;
        do {
            frame();
            f++;
        } while (f < 200 && zk_lw(12) != 0);
        EXPECT_EQ(zk_lws(0), r.stop) << r.py;
        EXPECT_EQ(zk_lw(12), 0);
        // The camera's step limits grow together on every tenth frame until X reads 8.
        EXPECT_EQ(mem_r32(GT_camera_limits.addr), 0x00080005u) << r.py;
    }
    // 4 from 40: 31 on its ninth frame, set to 32, ended.
    SetUp();
    zk_lw_set(0, 40);
    command(4, 100);
    for (u32 f = 1; f <= 9; f++) {
        frame();
        EXPECT_EQ(zk_lw(12) == 0, f == 9) << f;
    }
    EXPECT_EQ(zk_lws(0), 32);
    // 12 along the table's curve, sound on its last frame.
    SetUp();
    command(12, 5);
    const u32 sine = mem_r32(GV_sine_table_ptr.addr);
    for (s16 n = 5; n >= 1; n--) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        EXPECT_EQ(zk_lws(2), static_cast<s16>(-64 - (mem_rs16(sine + 992 + 32 * n) >> 9))) << n;
        EXPECT_EQ(zk_sound(), n == 1 ? 0x5F : 0) << n;
    }
    // 16 raises the active hand; 20 switches arms; 32 and 36 move the other one.
    SetUp();
    command(16, 3);
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(zk_lws(2), 3);
    command(20, 1);
    frame();
    EXPECT_EQ(mem_r32(LW + 18), 0x06098118u);
    command(32, 2);
    frame();
    frame();
    EXPECT_EQ(zk_lws(0), 36);
    EXPECT_EQ(zk_lws(2), 1);
    command(36, 1);
    frame();
    EXPECT_EQ(zk_lws(0), 34);
    EXPECT_EQ(zk_lws(2), 2);
    // 24 lowers the body on every other frame; 28 the top piece by 4 with a sound at the end.
    command(24, 10);
    for (int i = 0; i < 10; i++) frame();
    EXPECT_EQ(zk_lws(14), 322 - 5);
    command(28, 3);
    for (s16 n = 3; n >= 1; n--) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        EXPECT_EQ(zk_sound(), n == 1 ? 0x9E : 0);
    }
    EXPECT_EQ(zk_lws(16), 342 - 12);
    // 40 toggles slot 19's animation; 44 and 48 steer the camera.
    mem_w16(zk_slot(19, 30), 54);
    command(40, 1);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(19, 30)), 0);
    command(40, 1);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(19, 30)), 28);
    command(48, 1);
    frame();
    EXPECT_EQ(mem_r32(GT_camera_target.addr), (3656u << 16) | 1739u);
    EXPECT_EQ(mem_r32(GT_camera_limits.addr), 0x00020002u);
    command(44, 1);
    frame();
    EXPECT_EQ(mem_r16(GT_camera_target.addr), 0);
    // A count of 0 runs one frame; an unlisted command works as 0.
    zk_boss_pairs({{16, 0}, {16, 0}, {8, 100}});
    zk_lw_set(8, 0);
    zk_lw_set(12, 0);
    zk_lw_set(2, 0);
    mem_w32(LW + 18, 0x06098114u);
    frame();
    frame();
    frame();
    EXPECT_EQ(zk_lws(2), 2);
    EXPECT_EQ(zk_lw(10), 8);
    zk_lw_set(0, 32);
    command(6, 3);
    zk_hero_xyz(600, 3000, FLOOR);
    frame();
    EXPECT_EQ(zk_lws(0), 33);
}

TEST_F(AshenkeepBoss, TouchHitsFlashAndBounceHold) {
    const s16 bx = ZK_BOSS_BODY_X, by = ZK_BOSS_BODY_Y;
    struct row {
        s16 dx, dy, dz;
        bool hit;
    } rows[] = {{32, 0, 0, true}, {32, 1, 0, false}, {0, 0, -33, false}, {0, 0, -32, true},
                {0, 0, 64, true}, {0, 0, 65, false}, {-24, -20, 5, true}};
    for (const row &r : rows) {
        SetUp();
        zk_lw_set(14, 200);
        zk_hero_xyz(static_cast<s16>(bx + r.dx), static_cast<s16>(by + r.dy),
                    static_cast<s16>(200 + r.dz));
        mem_w32(P + PLAYER_REC_VY, 0x00020000u);
        frame();
        EXPECT_EQ(zk_lw(60), r.hit ? 4 : 5) << r.dx << "," << r.dy << "," << r.dz;
        if (!r.hit) continue;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0xFFFE0000u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB0000u);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x001E00FFu);
        EXPECT_EQ(mem_r32(gt_at(GT_boss_flash_cram, 0)), 0xC0640FFFu);
        EXPECT_EQ(zk_lw(56), 59);
        EXPECT_EQ(zk_lw(34), 69);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 10);
    }
    // Five hits: 52, 58, 64 after the second to the fourth; the flash pairs; the hold to 0.
    SetUp();
    zk_lw_set(14, 200);
    mem_w16(zk_slot(0, 30), 7);
    const u16 score = gv_rd(GV_score);
    const u16 anims[] = {7, 52, 58, 64};
    for (u32 h = 0; h < 4; h++) {
        zk_hero_xyz(bx, by, 210);
        frame();
        EXPECT_EQ(mem_r16(zk_slot(0, 30)), anims[h]) << h;
        zk_hero_xyz(600, 600, FLOOR);
        for (u16 t = 59; t >= 1; t--) {
            frame();
            if (t == 1) {
                EXPECT_EQ(mem_r32(gt_at(GT_boss_flash_cram, 0)), 0xC0640664u);
            }
        }
        EXPECT_EQ(zk_lw(56), 0);
        EXPECT_EQ(zk_lw(34), 10); // 70 - 60
        for (int i = 0; i < 9; i++) frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 10);
        frame();
        EXPECT_EQ(zk_lw(34), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0);
        EXPECT_EQ(zk_lw(58), 1);
    }
    zk_hero_xyz(bx, by, 210);
    frame();
    EXPECT_EQ(zk_lw(60), 0);
    EXPECT_EQ(mem_r16(zk_slot(0, 30)), 64);
    EXPECT_EQ(zk_lw(56), 7999);
    EXPECT_EQ(zk_lw(62), 239); // the defeat's first frame at once
    EXPECT_EQ(zk_lw(34), 0);
    EXPECT_EQ(gv_rd(GV_score), static_cast<u16>(score + 10));
}

TEST_F(AshenkeepBoss, HazardCells) {
    struct row {
        u16 cell;
        s16 y, z;
        u16 hurt, want;
    } rows[] = {{0x4172, 2096, 112, 0, 0xFFFF}, {0x4174, 2096, 112, 0, 0xFFFF},
                {0x4172, 2097, 112, 0, 0},      {0x4172, 2096, 113, 0, 0},
                {0x4176, 2096, 112, 0, 0},      {0x4172, 2096, 112, 5, 5}};
    for (const row &r : rows) {
        SetUp();
        zk_hero_xyz(600, r.y, r.z);
        mem_w16(P + PLAYER_REC_CELL, r.cell);
        mem_w16(P + PLAYER_REC_HURT, r.hurt);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.want)
            << std::hex << r.cell << std::dec << " " << r.y;
    }
}

TEST_F(AshenkeepBoss, DefeatAndTheStack) {
    const u32 sp = reg_l(REG_CELLS_SP);
    zk_lw_set(14, 200);
    zk_lw_set(16, 300);
    zk_lw_set(4, 77);
    zk_lw_set(60, 1);
    zk_hero_xyz(ZK_BOSS_BODY_X, ZK_BOSS_BODY_Y, 210);
    frame();
    ASSERT_EQ(zk_lw(62), 239);
    zk_hero_xyz(600, 600, FLOOR);
    u32 frames = 1;
    while (gv_rd(GV_act_done) == 0 && frames < 400) {
        EXPECT_EQ(zk_lw(4), 77); // arm B's reach kept around the throes
        frame();
        frames++;
    }
    EXPECT_EQ(frames, 240u);
    EXPECT_EQ(zk_lws(14), 200 + 240);
    EXPECT_EQ(zk_lws(16), 344); // +4 a frame while at most 340
    EXPECT_EQ(zk_lw(4), 77);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 10);
    for (int i = 0; i < 760; i++) frame();
    EXPECT_EQ(reg_l(REG_CELLS_SP), sp);
}

TEST_F(AshenkeepBoss, AScriptThatJumpsWithoutEndWaitsAFrame) {
    const std::vector<std::pair<s16, s16>> scripts[] = {{{-1, 0}}, {{-1, -4}, {-1, 4}}};
    for (const auto &s : scripts) {
        SetUp();
        zk_lw_set(0, 32);
        zk_lw_set(10, 16); // raising the hand
        zk_boss_pairs(s);
        zk_lw_set(8, 0);
        zk_lw_set(12, 1);
        v3d_warn_reset();
        const std::string err = test_stderr_of([&] {
            frame();
            frame();
        });
        EXPECT_NE(err.find("boss command script jumps without end"), std::string::npos) << err;
        EXPECT_EQ(err.find("warning:"), err.rfind("warning:"));
        EXPECT_EQ(zk_lw(10), 16);
        EXPECT_EQ(zk_lws(2), 2);
    }
}

std::vector<u64> placed_fight(u32 *frames) {
    zk_reset();
    zk_boss_arena(8, FLOOR_BYTE);
    zk_boss_pairs({{0, 60}, {12, 30}, {16, 30}, {4, 40}, {20, 1}, {24, 40}, {8, 20}, {-1, 28}});
    std::vector<u64> hashes;
    u32 f = 0;
    for (; f < 6000 && gv_rd(GV_act_done) == 0; f++) {
        if (zk_lw(56) == 0 && f % 40 == 39)
            zk_hero_xyz(ZK_BOSS_BODY_X, ZK_BOSS_BODY_Y, static_cast<s16>(zk_lws(14) + 10));
        else
            zk_hero_xyz(600, 600, FLOOR);
        zk_boss_frame(f);
        hashes.push_back(zk_hash());
    }
    *frames = f;
    return hashes;
}

TEST_F(AshenkeepBoss, PlacedHitsDriveTheFightToItsEnd) {
    u32 a = 0, b = 0;
    const std::vector<u64> one = placed_fight(&a);
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    EXPECT_EQ(zk_lws(60), 0);
    EXPECT_LT(a, 6000u);
    const std::vector<u64> two = placed_fight(&b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one, two);
}

} // namespace
