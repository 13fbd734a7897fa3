// Zone 5's acts 1 and 2 played whole on the kit's playable level with the whole frame step:
// the hero follows the route by pad past a vent, under the fountain and through a volley
// zone, his sections are completed, and a pipe in the pit at the route's end carries him to a platform
// on the act's exit square, which ends the act; the frame hashes repeat over two runs.
#include "game/core/core.h"
#include "game/core/port_calls.h"
#include "game/zones/zones.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/obj_slot.h"
#include "host/records/player_rec.h"
#include "host/records/sprobj.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u16 ACT1 = 13, ACT2 = 12;
constexpr u32 P = ZK_PLAYER;
constexpr u32 LW = ZK_LEVEL_WORK;

s16 centre(s16 c) {
    return static_cast<s16>(32 * c + 16);
}
u16 cell(s16 cx, s16 cy) {
    return static_cast<u16>(cy * 256 + cx * 2);
}

struct run_log {
    std::vector<u64> hashes;
    u32 vents = 0, fireballs = 0, frames = 0;
    bool fountain = false, warped = false, done = false;
};

// The playable level turned into the act: the act's set-up through the dispatch with the
// gimmick lists along the route, the rest of the table block as the playable level had it.
void act_on_playable(u16 level, bool crust = false) {
    const bool act1 = level == ACT1;
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    constexpr u32 BLOCK = 0x06089800u, BLOCK_END = 0x0608A400u;
    std::vector<u8> block(BLOCK_END - BLOCK);
    for (u32 a = BLOCK; a < BLOCK_END; a++) block[a - BLOCK] = mem_r8(a);
    const u16 start_x = mem_r16(P + PLAYER_REC_X), start_y = mem_r16(P + PLAYER_REC_Y);
    zk_prepare(level, 0, 0);
    zk_ed_quiet(level);
    // The exit's platform: a floor of 8 x 8 cells around the exit square.
    const s16 ex = act1 ? 1460 : 1684, ey = act1 ? 1556 : 2740;
    for (s16 cy = static_cast<s16>(ey / 32 - 3); cy <= ey / 32 + 4; cy++)
        for (s16 cx = static_cast<s16>(ex / 32 - 3); cx <= ex / 32 + 4; cx++)
            wk_floor(static_cast<u32>(cx), static_cast<u32>(cy), 4, 0);
    const s16 dx = static_cast<s16>(ex + 12), dy = static_cast<s16>(ey + 12);
    const s16 dz = core_level_floor_height(static_cast<u16>(dx), static_cast<u16>(dy));
    zk_pipe pipe{0, dx << 16, dz << 16, dy << 16, static_cast<u16>(dx - dy + 4096),
                 static_cast<u16>((dx + dy) / 2 - dz), static_cast<u16>((dx + dy) / 2),
                 zk_cell_of(dx, dy), 0, 0, 8, 8};
    // The mouths: the pit at the route's end, where he comes to rest.
    std::vector<zk_pipe> pipes;
    for (const auto &c : {std::pair<s16, s16>{8, 26}, {9, 26}, {8, 25}, {8, 27}, {9, 25}, {9, 27},
                          {7, 26}, {10, 26}}) {
        pipe.entrance = cell(c.first, c.second);
        pipes.push_back(pipe);
    }
    pipes.resize(act1 ? 6 : 8);
    zk_ed_pipes(act1 ? 5 : 26, pipes);
    // A vent by the start, a fountain over the first column, a volley zone over the whole act.
    std::vector<zk_vent> vents(act1 ? 10 : 16, zk_vent{0x4000, 0x4000});
    vents[1] = {static_cast<s16>(start_x + 40), static_cast<s16>(start_y), 40, 4, -40, 0, 0, 64};
    zk_ed_vents(act1 ? 7 : 23, vents);
    std::vector<zk_fountain> fountains(act1 ? 2 : 3, zk_fountain{0x4000, 0, 0x4000, 0});
    fountains[0] = {0, 0xFFFF, 0, 0xFFFF, centre(12), 40, centre(20)};
    zk_ed_fountains(act1 ? 12 : 21, fountains);
    zk_volley z{0, 2000, 0, 2000};
    z.shots[0] = {static_cast<u16>(centre(10)), 80, static_cast<u16>(centre(10)), 0x0800};
    z.shots[1] = {static_cast<u16>(centre(20)), 80, static_cast<u16>(centre(12)), 0x8000};
    std::vector<zk_volley> zones(5, zk_volley{0x4000, 0, 0x4000, 0});
    zones[2] = z;
    zk_ed_volleys(act1 ? 10 : 19, zones);
    zk_ed_schedule({{40, 0}, {110, 8}});
    if (crust) {
        // Five crust cells on the first column (open lava under a crust flush with the floor
        // once the set-up forms them), seen from the camera's places along it.
        std::vector<zk_crust> records(42, zk_crust{0x4000, 0x4000, 0, 0, 20000, 0x7FFE});
        const s16 floor = core_level_floor_height(static_cast<u16>(centre(10)),
                                                  static_cast<u16>(centre(10)));
        for (s16 i = 0; i < 5; i++) {
            const s16 c = static_cast<s16>(10 + i);
            records[static_cast<u32>(i)] = {static_cast<s16>(3936 + 100), static_cast<s16>(380 - floor),
                                            centre(c), floor, centre(c), cell(c, c)};
            mem_w16(zk_cell_addr(cell(c, c)), static_cast<u16>((mem_r16(zk_cell_addr(cell(c, c))) &
                                                                0xFF00) - 0x0100 + 0x55));
        }
        zk_crust_list(14, records);
    }
    G_Level_InitPerLevel(0);
    const u32 keep[][2] = {{GT_zone5_table_ptrs.addr, 4 * 31},
                           {GT_sprobj_template_ptrs.addr, 4 * 18}};
    for (u32 a = BLOCK; a < BLOCK_END; a++) {
        bool kept = false;
        for (const auto &k : keep) kept = kept || (a >= k[0] && a < k[0] + k[1]);
        if (!kept) mem_w8(a, block[a - BLOCK]);
    }
    mem_w32(gt_at(GT_sprobj_template_ptrs, 8), ZK_TEMPLATE);
    // The gimmicks' fixed slots as drawn-only objects.
    const u32 desc = wk_type(8, {});
    for (u32 k : {6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u,
                  25u, 26u, 27u}) {
        wk_obj o;
        o.type = 8;
        wk_slot(k, o);
        mem_w32(gt_at(GT_obj_slot, k) + OBJ_SLOT_DESC, desc);
    }
}

run_log play(u16 level) {
    act_on_playable(level);
    run_log log;
    u32 waypoint = 0;
    const u32 sections = level == ACT1 ? 3 : 2;
    for (u32 f = 0; f < 3000 && !log.done; f++) {
        // The section goals are reached along the route.
        if (f == 100 || f == 200 || (sections == 3 && f == 300)) gv_wr(GV_goal_reached, 1);
        const u32 live = [] {
            u32 n = 0;
            for (u32 k = 0; k < GT_sprobj.count; k++)
                if (mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0) n++;
            return n;
        }();
        mem_w16(0x0609807Eu, 0);
        wk_play_frame(wk_play_pad(&waypoint));
        u32 now = 0;
        for (u32 k = 0; k < GT_sprobj.count; k++)
            if (mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0) now++;
        if (now > live) log.vents++;
        if (mem_r16(0x0609807Eu) == 0x7F) log.fireballs++;
        if (mem_r16(gt_at(GT_obj_slot, 17) + OBJ_SLOT_SCREEN_X) != 0) log.fountain = true;
        if (mem_r16(LW + 20) != 0) log.warped = true;
        log.hashes.push_back(zk_hash_wide());
        log.frames = f + 1;
        log.done = gv_rd(GV_act_done) != 0;
    }
    return log;
}

TEST(EmberdeepRun, BothActsPlayedToTheirExits) {
    for (u16 level : {ACT1, ACT2}) {
        const run_log a = play(level);
        EXPECT_TRUE(a.done) << level << " after " << a.frames << " frames at "
                            << mem_rs16(P + PLAYER_REC_X) << "," << mem_rs16(P + PLAYER_REC_Y);
        EXPECT_TRUE(a.warped) << level;
        EXPECT_TRUE(a.fountain) << level;
        EXPECT_GT(a.vents, 0u) << level;
        EXPECT_GT(a.fireballs, 0u) << level;
        EXPECT_EQ(gv_rd(GV_act_section), level == ACT1 ? 12 : 6);
        const run_log b = play(level);
        EXPECT_EQ(a.hashes, b.hashes) << level;
        port_calls_reset_for_test();
    }
}

TEST(EmberdeepRun, TheHeroJumpsOntoACrustBreaksItAndBurns) {
    std::vector<u64> first;
    for (int run = 0; run < 2; run++) {
        act_on_playable(ACT1, true);
        u32 waypoint = 0, jump = 0;
        bool broke = false, burnt = false;
        std::vector<u64> hashes;
        for (u32 f = 0; f < 400 && !burnt; f++) {
            u8 pad = wk_play_pad(&waypoint);
            const u16 at = mem_r16(P + PLAYER_REC_CELL);
            if (jump == 0 && at == cell(9, 9)) jump = f;
            if (jump != 0 && f < jump + 12) pad = static_cast<u8>(pad & ~0x20);
            mem_w16(0x0609807Eu, 0);
            wk_play_frame(pad);
            if (mem_r16(0x0609807Eu) == 0x59) broke = true;
            if (broke && mem_rs16(P + PLAYER_REC_HURT) < 0) burnt = true;
            hashes.push_back(zk_hash_wide());
        }
        EXPECT_NE(jump, 0u);
        EXPECT_TRUE(broke);
        EXPECT_TRUE(burnt) << mem_rs16(P + PLAYER_REC_X) << "," << mem_rs16(P + PLAYER_REC_Y);
        u32 open = 0;
        for (s16 c = 10; c < 15; c++)
            if ((mem_r16(zk_cell_addr(cell(c, c))) & 0xFF) == 0x55) open++;
        EXPECT_EQ(open, 1u);
        if (run == 0)
            first = hashes;
        else
            EXPECT_EQ(hashes, first);
        port_calls_reset_for_test();
    }
}

} // namespace
