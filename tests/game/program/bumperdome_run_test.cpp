// Zone 3 act 1 played for 1200 frames on the playable level, the act's gimmicks laid into it:
// the hero runs into a bumper cell and is knocked back, is thrown up by a spring tile, stands
// on hot panels until they hurt him, rides a tube, is kicked by a kicker and walks through a
// gate wall once its switch opens it, blocked before; two runs give the same frames.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "tests/game/play_rig.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

namespace {

using namespace play_rig;

constexpr u32 FRAMES = 1200;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 PATH_64 = 64;

// Cells of the playable level given zone 3's kinds (height byte 4 as around them).
constexpr u32 BUMPER_CX = 9, BUMPER_CY = 5;
constexpr u32 SPRING_CX = 5, SPRING_CY = 9;
constexpr u32 PANEL_CX = 5, PANEL_CY = 13;
// Tube entrance 1's area: X 576..608 on row 11.
constexpr s16 TUBE_X = 576, TUBE_Y = 11 * 32 + 12;
// The gate wall cells 0x7442 and 0x7542 (column 33, rows 116 and 117) in a floor at height
// byte 0x25.
constexpr u32 GATE_ROW = 116;

// Path 64: +4 X a frame for 50 frames, then the path ends.
void tube_path(void) {
    mem_w16(WK_PLR_PATHS + PATH_64 - 2, 0x200);
    const u16 list[] = {0x240, 50, 0x0080, 0};
    for (u32 i = 0; i < 4; i++) mem_w16(WK_PLR_PATHS + 0x200 + 2 * i, list[i]);
    const u16 steps[] = {4, 0, 0, 0x0080, 6};
    for (u32 i = 0; i < 5; i++) mem_w16(WK_PLR_PATHS + 0x240 + 2 * i, steps[i]);
}

void teleport(s32 x, s32 y, s32 z) {
    zk_hero_xyz(static_cast<s16>(x), static_cast<s16>(y), static_cast<s16>(z));
    zk_hero_still();
    mem_w16(GT_player_rec.addr + PLAYER_REC_FLOOR_Z, static_cast<u16>(z));
    mem_w16(GT_player_rec.addr + PLAYER_REC_CELL,
            static_cast<u16>(((y & 0xFFE0) << 3) + ((x & 0xFFE0) >> 4)));
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 1);
}

struct run_result {
    std::vector<u64> hashes;
    s32 knock = -1, sprung = -1, hurt = -1, tube = -1, ride = -1, kick = -1, opened = -1,
        passed = -1;
    s16 blocked_x = 0;
    u16 heat_at_hurt = 0;
};

run_result play(void) {
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    zk_zone_longs();
    gv_wr(GV_level_index, 15);
    gv_wr(GV_act_section, 0);
    mem_w32(0x060A80F8u, GT_height_map.addr);
    G_Level_InitPerLevel(0);
    zk_bd_longs();
    zk_bd_tube(8, {TUBE_X, TUBE_Y - 4, 0, 0, 0, 0x7000, 0x7000, 0, 0, 0});
    mem_w32(gt_at(GT_level_ptr_table, 118), ZK_ART_A);
    tube_path();
    zk_bd_cell(static_cast<u16>(BUMPER_CY * 256 + BUMPER_CX * 2), 4, ZK_BD_BUMPER);
    zk_bd_cell(static_cast<u16>(SPRING_CY * 256 + SPRING_CX * 2), 4, ZK_BD_SPRING);
    for (u32 cy = PANEL_CY; cy <= PANEL_CY + 1; cy++)
        for (u32 cx = PANEL_CX; cx <= PANEL_CX + 1; cx++)
            zk_bd_cell(static_cast<u16>(cy * 256 + cx * 2), 4, ZK_BD_PANEL);
    // Floors around the kicker (X 2432.., Y 1600..) and around the gate walls.
    wk_map_rect(70, 46, 82, 56, 0x0400);
    wk_map_rect(26, GATE_ROW - 3, 40, GATE_ROW + 3, 0x2500);
    zk_bd_cell(0x7442, 0x45, 0);
    zk_bd_cell(0x7542, 0x45, 0);

    run_result r;
    u32 phase = 0, wait = 0;
    for (u32 f = 0; f < FRAMES; f++) {
        u8 pad = PAD_NONE;
        switch (phase) {
        case 0: pad = toward(centre(BUMPER_CX + 1), centre(BUMPER_CY)); break;
        case 1: pad = toward(centre(SPRING_CX), centre(SPRING_CY - 3)); break;
        case 2: pad = toward(centre(SPRING_CX), centre(SPRING_CY + 1)); break;
        case 3: pad = toward(centre(PANEL_CX) + 16, centre(PANEL_CY) + 16); break;
        case 4: pad = toward(TUBE_X + 16, TUBE_Y); break;
        case 5: break; // the ride
        case 6: pad = toward(2490, 1640); break;
        case 7: pad = toward(centre(38), centre(GATE_ROW)); break;
        default: break;
        }
        if (phase == 6 && wait++ == 0) teleport(2400, 1640, 32);
        if (phase == 7 && wait++ == 0) teleport(centre(29), centre(GATE_ROW), 0x25 * 8);
        wk_play_frame(pad);
        const s16 x = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
                  y = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
        switch (phase) {
        case 0:
            if (gv_rd(GV_low_traction) == 1) {
                r.knock = s32(f);
                phase = 1;
            }
            break;
        case 1:
            if (std::abs(y - centre(SPRING_CY - 3)) <= 3 && std::abs(x - centre(SPRING_CX)) <= 3)
                phase = 2;
            break;
        case 2:
            if (mem_r16(GT_player_rec.addr + PLAYER_REC_ANIM) == 13 && r.sprung < 0)
                r.sprung = s32(f);
            if (r.sprung >= 0 && mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) != 0) phase = 3;
            break;
        case 3:
            if (mem_r16(GT_player_rec.addr + PLAYER_REC_HURT) != 0) {
                r.hurt = s32(f);
                r.heat_at_hurt = mem_r16(LW + 2);
                phase = 4;
                wait = 0;
            }
            break;
        case 4:
            if (mem_r16(LW + 6) != 0) {
                r.tube = s32(f);
                phase = 5;
            }
            break;
        case 5:
            if (mem_r16(GT_player_rec.addr + PLAYER_REC_PATH) == PATH_64 && r.ride < 0)
                r.ride = s32(f);
            if (mem_r16(LW + 6) == 0) {
                phase = 6;
                wait = 0;
            }
            break;
        case 6:
            if (mem_r16(LW + 12) != 0) {
                r.kick = s32(f);
                phase = 7;
                wait = 0;
            }
            break;
        case 7:
            if (wait == 120) {
                r.blocked_x = x;
                mem_w16(gt_at(GT_obj_slot, 1) + 36, 15); // the gate's switch
            }
            if (wait > 120 && r.opened < 0 && mem_r16(LW) != 0) r.opened = s32(f);
            if (r.opened >= 0 && x > 34 * 32 && r.passed < 0) r.passed = s32(f);
            break;
        default: break;
        }
        r.hashes.push_back(frame_hash());
    }
    return r;
}

TEST(BumperdomeRun, Act1GimmicksOverTwelveHundredFrames) {
    const run_result a = play();
    EXPECT_GE(a.knock, 0) << "the bumper knocked him";
    EXPECT_GT(a.sprung, a.knock) << "the spring threw him";
    EXPECT_GT(a.hurt, a.sprung) << "the hot panels hurt him";
    EXPECT_EQ(a.heat_at_hurt, 0x0A00);
    EXPECT_GT(a.tube, a.hurt) << "he entered the tube";
    EXPECT_EQ(a.ride, a.tube + 29) << "the path starts 29 frames after the entering frame";
    EXPECT_GT(a.kick, a.ride) << "the kicker kicked him";
    EXPECT_GT(a.opened, a.kick) << "the switch opened the gate";
    EXPECT_LT(a.blocked_x, 33 * 32) << "the raised wall held him while shut";
    EXPECT_GT(a.passed, a.opened) << "through the lowered wall";
    ASSERT_EQ(a.hashes.size(), FRAMES);
    const run_result b = play();
    EXPECT_EQ(a.hashes, b.hashes);
}

} // namespace
