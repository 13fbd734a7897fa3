// Zone 5's acts 1 and 2 played whole with the whole frame step. On the kit's playable level
// the hero follows the route by pad past a vent, under the fountain and through a volley
// zone, his sections are completed, and a pipe in the pit at the route's end carries him to a
// platform on the act's exit square, which ends the act. On a course of each act's own he meets
// the act's scenes in turn: a ride launcher pair beside a crust field, a roll through each of
// the act's walls, act 2's lava waves and hidden item, the goals and the pipe to the exit. The
// frame hashes repeat over two runs.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u16 ACT1 = 13, ACT2 = 12;
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u16 DRAWN = 0; // the draw-only type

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

// The table block as the playable level left it. The act's pointer routines repoint longs the
// hero's update reads: after the set-up all but the zone's own longs, its templates and the
// launchers' sparkle longs go back.
constexpr u32 BLOCK = 0x06089800u, BLOCK_END = 0x0608A400u;
std::vector<u8> block_save(void) {
    std::vector<u8> block(BLOCK_END - BLOCK);
    for (u32 a = BLOCK; a < BLOCK_END; a++) block[a - BLOCK] = mem_r8(a);
    return block;
}
void block_restore(const std::vector<u8> &block) {
    const u32 keep[][2] = {{GT_zone5_table_ptrs.addr, 4 * 31},
                           {GT_sprobj_template_ptrs.addr, 4 * 18},
                           {GT_launcher_sparkle_ptrs.addr, 4 * 4}};
    for (u32 a = BLOCK; a < BLOCK_END; a++) {
        bool kept = false;
        for (const auto &k : keep) kept = kept || (a >= k[0] && a < k[0] + k[1]);
        if (!kept) mem_w8(a, block[a - BLOCK]);
    }
    mem_w32(gt_at(GT_sprobj_template_ptrs, 8), ZK_TEMPLATE);
}

// The playable level turned into the act: the act's set-up through the dispatch with the
// gimmick lists along the route, the rest of the table block as the playable level had it.
void act_on_playable(u16 level, bool crust = false) {
    const bool act1 = level == ACT1;
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    const std::vector<u8> block = block_save();
    const u16 start_x = mem_r16(P + PLAYER_REC_X), start_y = mem_r16(P + PLAYER_REC_Y);
    zk_prepare(level, 0, 0);
    zk_ed_quiet(level);
    // The exit's platform: a floor of 8 x 8 cells around the exit square.
    const s16 ex = act1 ? 1460 : 1684, ey = act1 ? 1556 : 2740;
    for (s16 cy = static_cast<s16>(ey / 32 - 3); cy <= ey / 32 + 4; cy++)
        for (s16 cx = static_cast<s16>(ex / 32 - 3); cx <= ex / 32 + 4; cx++)
            wk_floor(static_cast<u32>(cx), static_cast<u32>(cy), 4, 0);
    const s16 dx = static_cast<s16>(ex + 12), dy = static_cast<s16>(ey + 12);
    const s16 dz = level_floor_height(static_cast<u16>(dx), static_cast<u16>(dy));
    zk_pipe pipe{0,
                 dx << 16,
                 dz << 16,
                 dy << 16,
                 static_cast<u16>(dx - dy + 4096),
                 static_cast<u16>((dx + dy) / 2 - dz),
                 static_cast<u16>((dx + dy) / 2),
                 zk_cell_of(dx, dy),
                 0,
                 0,
                 8,
                 8};
    // The mouths: the pit at the route's end, where he comes to rest.
    std::vector<zk_pipe> pipes;
    for (const auto &c : {std::pair<s16, s16>{8, 26},
                          {9, 26},
                          {8, 25},
                          {8, 27},
                          {9, 25},
                          {9, 27},
                          {7, 26},
                          {10, 26}}) {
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
        const s16 floor =
            level_floor_height(static_cast<u16>(centre(10)), static_cast<u16>(centre(10)));
        for (s16 i = 0; i < 5; i++) {
            const s16 c = static_cast<s16>(10 + i);
            records[static_cast<u32>(i)] = {static_cast<s16>(3936 + 100),
                                            static_cast<s16>(380 - floor),
                                            centre(c),
                                            floor,
                                            centre(c),
                                            cell(c, c)};
            mem_w16(zk_cell_addr(cell(c, c)),
                    static_cast<u16>((mem_r16(zk_cell_addr(cell(c, c))) & 0xFF00) - 0x0100 + 0x55));
        }
        zk_crust_list(14, records);
    }
    G_Level_InitPerLevel(0);
    block_restore(block);
    // The gimmicks' fixed slots as drawn-only objects.
    const u32 desc = wk_type(DRAWN, {});
    for (u32 k : {6u,  7u,  8u,  9u,  10u, 11u, 12u, 13u, 14u, 17u,
                  18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u}) {
        wk_obj o;
        o.type = DRAWN;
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

namespace {

// --- Each act's scenes, one after another ---------------------------------------------------
// Each act's gimmicks met in turn through the whole frame step on a course of its own, the hero
// put at each scene as a cut would put him, then moved by the pad: caught by a ride launcher
// and handed over to its partner beside a crust field in view, rolling through each of the
// act's walls (in act 2 the first one out where the lava waves swing, then over the hidden
// item's cell), the vent, fountain and volley lists live throughout, the sections' goals, and
// the pipe to the exit square, which ends the act.
constexpr u8 PAD_NONE = 0xFF, PAD_LEFT = 0xFB, PAD_UP = 0xFE, PAD_ROLL = 0x10;
constexpr u32 LAUNCH_A = 40, LAUNCH_B = 41;
constexpr s16 LAUNCH_CX = 20, LAUNCH_A_CY = 10, LAUNCH_B_CY = 30;
constexpr u32 SPARKLES = 0x0025E800u;
constexpr u16 RIDE_LAUNCHER = 28;

// One breakable wall scene: the wall's slot and cell, the word it breaks to, the block of
// cells at that height the hero rolls along, where he starts and which way he rolls.
struct wall_scene {
    u32 slot;
    u16 cell, broken;
    s16 cx0, cy0, cx1, cy1;
    s16 start_cx, start_cy;
    u16 facing;
    u8 pad;
};
// An act's lists: zone5_table_ptrs indices and record counts.
struct scene_lists {
    u32 launch_ptr, pipes_ptr, pipes, vents_ptr, vents, fountains_ptr, fountains, volleys_ptr,
        crust_ptr, crust;
};
// An act's scenes: its level, its lists, its two walls, its exit and its number of sections.
struct act_scenes {
    u16 level;
    scene_lists lists;
    wall_scene walls[2];
    s16 exit_x, exit_y;
    u32 sections;
};
constexpr scene_lists LISTS_1 = {1, 5, 6, 7, 10, 12, 2, 10, 14, 42};
constexpr scene_lists LISTS_2 = {17, 26, 8, 23, 16, 21, 3, 19, 28, 27};
constexpr wall_scene WALL_1 = {1, 0x3776, 0x3500, 50, 52, 76, 58, 74, 55, 0x0200, PAD_LEFT};
constexpr wall_scene WALL_32 = {32, 0x3F82, 0x2900, 56, 60, 82, 66, 80, 63, 0x0200, PAD_LEFT};
constexpr wall_scene WALL_15 = {15, 0x72BC, 0x1500, 85, 111, 111, 117, 109, 114, 0x0200, PAD_LEFT};
constexpr wall_scene WALL_16 = {16, 0x3D6E, 0x3D00, 52, 50, 58, 80, 55, 78, 0x0400, PAD_UP};
constexpr act_scenes SCENES_1 = {13, LISTS_1, {WALL_1, WALL_32}, 1460, 1556, 3};
constexpr act_scenes SCENES_2 = {12, LISTS_2, {WALL_15, WALL_16}, 1684, 2740, 2};
constexpr u16 ITEM_CELL = 0x63AC;
constexpr s16 PIPE_CX = 30, PIPE_CY = 40;

s16 floor_at(s16 x, s16 y) {
    return level_floor_height(static_cast<u16>(x), static_cast<u16>(y));
}
// The hero put standing still at (x, y) on the floor there, facing facing, the camera settled
// over him.
void cut_to(s16 x, s16 y, u16 facing) {
    const s16 z = floor_at(x, y);
    zk_place(x, z, y, 1);
    mem_w16(P + PLAYER_REC_FACING, facing);
    mem_w16(P + PLAYER_REC_ACTION, 0);
    zk_hero_still();
    zk_camera_over(x, y, z);
    mem_w32(GT_camera_rec.addr + 4, mem_r32(GT_camera_rec.addr));
}

// An object of type in slot k at (x, z, y), projected.
void drawn(u32 k, u16 type, u32 desc, s16 x, s16 z, s16 y, u16 state = 0) {
    wk_obj o;
    o.type = type;
    o.x = static_cast<s32>(x) << 16;
    o.z = static_cast<s32>(z) << 16;
    o.y = static_cast<s32>(y) << 16;
    o.params[0] = state;
    o.depth = 0;
    wk_slot(k, o);
    mem_w32(gt_at(GT_obj_slot, k) + OBJ_SLOT_DESC, desc);
    reg_set_l(0x060A809Cu, gt_at(GT_obj_slot, k));
    G_World_ToScreen();
}

void scenes_act(const act_scenes &a) {
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    const std::vector<u8> block = block_save();
    // The course: flat, each wall's block at its broken height.
    wk_map_fill(0x0400);
    for (const wall_scene &w : a.walls)
        wk_map_rect(static_cast<u32>(w.cx0), static_cast<u32>(w.cy0), static_cast<u32>(w.cx1),
                    static_cast<u32>(w.cy1), w.broken);
    for (u32 k = 0; k < GT_obj_slot.count; k++) wk_slot(k, wk_obj{});
    zk_prepare(a.level, 0, 0);
    zk_ed_quiet(a.level);
    // A crust field of five cells beside the first launcher, seen from the camera over it.
    const s16 lx = centre(LAUNCH_CX), ly = centre(LAUNCH_A_CY);
    std::vector<zk_crust> crust(a.lists.crust, zk_crust{0x4000, 0x4000, 0, 0, 20000, 0x7FFE});
    for (s16 i = 0; i < 5; i++) {
        const s16 cx = static_cast<s16>(LAUNCH_CX + 3 + i), x = centre(cx), y = ly;
        const u16 c = cell(cx, LAUNCH_A_CY);
        mem_w16(zk_cell_addr(c), 0x0355); // open lava one step down, the crust forms over it
        const s16 view_x = static_cast<s16>(x - y + 4096 - 200),
                  view_y = static_cast<s16>((x + y) / 2 - 32 - 150);
        crust[static_cast<u32>(i)] = zk_crust{view_x, view_y, x, 32, y, c};
    }
    zk_crust_list(a.lists.crust_ptr, crust);
    // The pipe: one mouth, its destination beside the exit square.
    const s16 dx = static_cast<s16>(a.exit_x + 12), dy = static_cast<s16>(a.exit_y + 12);
    const s16 dz = floor_at(dx, dy);
    std::vector<zk_pipe> pipes(a.lists.pipes, zk_pipe{0x7FFC});
    zk_pipe mouth;
    mouth.entrance = cell(PIPE_CX, PIPE_CY);
    mouth.x = dx << 16;
    mouth.z = dz << 16;
    mouth.y = dy << 16;
    mouth.screen_x = static_cast<u16>(dx - dy + 4096);
    mouth.screen_y = static_cast<u16>((dx + dy) / 2 - dz);
    mouth.depth = static_cast<u16>((dx + dy) / 2);
    mouth.cell = zk_cell_of(dx, dy);
    mouth.limit_x = mouth.limit_y = 8;
    pipes[a.lists.pipes - 1] = mouth;
    zk_ed_pipes(a.lists.pipes_ptr, pipes);
    // A vent beside the first launcher; a fountain and a volley zone live from everywhere,
    // their blobs and shots far from every scene.
    std::vector<zk_vent> vents(a.lists.vents, zk_vent{0x4000, 0x4000});
    vents[a.lists.vents - 1] = {static_cast<s16>(lx - 60), ly, 40, 4, -40, 0, 0, 64};
    zk_ed_vents(a.lists.vents_ptr, vents);
    std::vector<zk_fountain> fountains(a.lists.fountains, zk_fountain{0x4000, 0, 0x4000, 0});
    fountains[a.lists.fountains - 1] = {0, 0xFFFF, 0, 0xFFFF, centre(100), 40, centre(8)};
    zk_ed_fountains(a.lists.fountains_ptr, fountains);
    std::vector<zk_volley> zones(5, zk_volley{0x4000, 0, 0x4000, 0});
    zones[4] = {0, 0xFFFF, 0, 0xFFFF};
    zones[4].shots[0] = {static_cast<u16>(centre(110)), 80, static_cast<u16>(centre(6)), 0x0800};
    zk_ed_volleys(a.lists.volleys_ptr, zones);
    zk_ed_schedule({{40, 0}, {110, 0}});
    // The first hand-over record: launcher A's catch hands the hero to launcher B.
    const s16 bx = centre(LAUNCH_CX), by = centre(LAUNCH_B_CY);
    const s16 ax0 = static_cast<s16>(32 * LAUNCH_CX), ay0 = static_cast<s16>(32 * LAUNCH_A_CY);
    const s16 bx0 = static_cast<s16>(32 * LAUNCH_CX), by0 = static_cast<s16>(32 * LAUNCH_B_CY);
    const s16 hz = floor_at(bx, by);
    wk_transfer_rec r;
    r.trigger = LAUNCH_A * 52 + 38;
    r.partner = LAUNCH_B * 52 + 36;
    r.x = (bx0 + 15) << 16;
    r.z = hz << 16;
    r.y = (by0 + 5) << 16;
    r.screen_x = static_cast<u16>(bx0 + 15 - (by0 + 5) + 4096);
    r.screen_y = static_cast<u16>((bx0 + 15 + by0 + 5) / 2 - hz);
    r.depth = static_cast<u16>((bx0 + 15 + by0 + 5) / 2);
    r.cell = static_cast<s16>(zk_cell_of(static_cast<s16>(bx0 + 15), static_cast<s16>(by0 + 5)));
    r.limit_x = 8;
    r.limit_y = 8;
    zk_ed_transfer(a.lists.launch_ptr, r, 0);
    mem_w16(gt_at(GT_item_slots_saved, 1), 0x0123);
    // The objects: the walls, the launchers, the fountain's blobs, the fireballs, the waves and
    // the crust pool drawn only.
    const u32 desc = wk_type(DRAWN, {});
    for (const wall_scene &w : a.walls)
        drawn(w.slot, DRAWN, desc, static_cast<s16>((w.cell & 0xFF) * 16 + 16),
              static_cast<s16>(8 * (w.broken >> 8)), static_cast<s16>((w.cell >> 8) * 32 + 16));
    wk_desc launcher;
    launcher.frames.assign(40, wk_frame{});
    const u32 ldesc = wk_type(RIDE_LAUNCHER, launcher);
    drawn(LAUNCH_A, RIDE_LAUNCHER, ldesc, ax0, floor_at(lx, ly), ay0, 1);
    drawn(LAUNCH_B, RIDE_LAUNCHER, ldesc, bx0, hz, by0, 1);
    for (u32 k : {6u, 7u, 8u, 9u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u}) {
        drawn(k, DRAWN, desc, 0, 0, 0);
        mem_w16(gt_at(GT_obj_slot, k) + OBJ_SLOT_DEPTH, 0xFFFF);
    }
    if (a.level == SCENES_2.level) {
        for (u32 k = 10; k < 15; k++) drawn(k, DRAWN, desc, centre(100), 40, 3712);
        drawn(62, DRAWN, desc, static_cast<s16>((ITEM_CELL & 0xFF) * 16 + 16), 32,
              static_cast<s16>((ITEM_CELL >> 8) * 32 + 16));
    }
    G_Level_InitPerLevel(0);
    block_restore(block);
    mem_fill(SPARKLES, 0, 64);
    for (u32 k = 0; k < 4; k++) mem_w32(gt_at(GT_launcher_sparkle_ptrs, k), SPARKLES);
    wk_anim(0x06089C54u, std::vector<u16>(0x200, 0)); // the launchers' animation: frame 0
    zk_camera_free();
}

struct scene_log {
    std::vector<u64> hashes;
    s32 caught = -1, handed = -1, crust_shown = -1, item = -1, pipe = -1, done = -1;
    s32 broken[2] = {-1, -1};
    u32 vents = 0, fireballs = 0, wave_moves = 0;
    bool fountain = false;
    u16 section = 0;
    u8 flags = 0;
};

// The scenes' frames: the launchers from 0, the walls from 260 and 460, the hidden item's cell
// at 640 (act 2), the goals from 660, the pipe from 800 (once the exit's forced walk is over);
// act_done ends the run.
scene_log play_scenes(const act_scenes &a) {
    scenes_act(a);
    scene_log log;
    const s16 ax = static_cast<s16>(32 * LAUNCH_CX + 12),
              ay = static_cast<s16>(32 * LAUNCH_A_CY + 5);
    const s16 bx = static_cast<s16>(32 * LAUNCH_CX + 15);
    u16 wave_y = mem_r16(gt_at(GT_obj_slot, 11) + OBJ_SLOT_Y);
    for (u32 f = 0; f < 1500 && log.done < 0; f++) {
        u8 pad = PAD_NONE;
        if (f == 0) cut_to(ax, ay, 0);
        for (u32 w = 0; w < 2; w++) {
            const wall_scene &s = a.walls[w];
            const u32 from = 260 + 200 * w;
            if (f == from) cut_to(centre(s.start_cx), centre(s.start_cy), s.facing);
            if (f >= from && f < from + 40) pad = s.pad;
            if (f >= from + 40 && f < from + 150) pad = static_cast<u8>(s.pad & ~PAD_ROLL);
        }
        if (a.level == SCENES_2.level && f == 640)
            cut_to(static_cast<s16>((ITEM_CELL & 0xFF) * 16 + 16),
                   static_cast<s16>((ITEM_CELL >> 8) * 32 + 16), 0);
        for (u32 g = 0; g < a.sections; g++)
            if (f == 660 + 10 * g) gv_wr(GV_goal_reached, 1);
        if (f == 800) cut_to(centre(PIPE_CX), centre(PIPE_CY), 0);
        const u32 live_before = [] {
            u32 n = 0;
            for (u32 k = 0; k < GT_sprobj.count; k++)
                n += mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0;
            return n;
        }();
        mem_w16(0x0609807Eu, 0);
        wk_play_frame(pad);
        u32 live = 0;
        for (u32 k = 0; k < GT_sprobj.count; k++)
            live += mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0;
        if (live > live_before) log.vents++;
        if (mem_r16(0x0609807Eu) == 0x7F) log.fireballs++;
        if (mem_rs16(gt_at(GT_obj_slot, 17) + OBJ_SLOT_X) == centre(100)) log.fountain = true;
        if (log.caught < 0 && mem_rs16(gt_at(GT_obj_slot, LAUNCH_A) + 38) > 0)
            log.caught = static_cast<s32>(f);
        if (log.handed < 0 && mem_r16(gt_at(GT_obj_slot, LAUNCH_B) + 36) == 2 &&
            mem_rs16(P + PLAYER_REC_X) == bx)
            log.handed = static_cast<s32>(f);
        if (log.crust_shown < 0)
            for (u32 k = 23; k < 28; k++)
                if (mem_rs16(gt_at(GT_obj_slot, k) + OBJ_SLOT_X) == centre(LAUNCH_CX + 3))
                    log.crust_shown = static_cast<s32>(f);
        for (u32 w = 0; w < 2; w++)
            if (log.broken[w] < 0 && mem_r16(zk_cell_addr(a.walls[w].cell)) == a.walls[w].broken)
                log.broken[w] = static_cast<s32>(f);
        const u16 wy = mem_r16(gt_at(GT_obj_slot, 11) + OBJ_SLOT_Y);
        if (wy != wave_y) log.wave_moves++;
        wave_y = wy;
        if (log.item < 0 && mem_r16(gt_at(GT_obj_slot, 62) + OBJ_SLOT_SCREEN_X) == 0x0123)
            log.item = static_cast<s32>(f);
        if (log.pipe < 0 && mem_r16(LW + 20) != 0) log.pipe = static_cast<s32>(f);
        log.hashes.push_back(zk_hash_wide());
        if (gv_rd(GV_act_done) != 0) log.done = static_cast<s32>(f);
    }
    log.section = gv_rd(GV_act_section);
    log.flags = gv_rd(GV_act_flags);
    return log;
}

TEST(EmberdeepRun, EachActsScenesInTurnToTheExit) {
    for (const act_scenes *a : {&SCENES_1, &SCENES_2}) {
        SCOPED_TRACE(a->level);
        const scene_log r = play_scenes(*a);
        EXPECT_GE(r.caught, 0);
        EXPECT_GT(r.handed, r.caught);
        EXPECT_LT(r.handed, 260);
        EXPECT_GE(r.crust_shown, 0);
        EXPECT_LT(r.crust_shown, 260);
        for (u32 w = 0; w < 2; w++) {
            SCOPED_TRACE(w);
            const u32 from = 260 + 200 * w;
            EXPECT_GT(r.broken[w], static_cast<s32>(from + 40)) << "broken before the roll";
            EXPECT_LT(r.broken[w], static_cast<s32>(from + 150));
            EXPECT_EQ(mem_r16(gt_at(GT_obj_slot, a->walls[w].slot) + OBJ_SLOT_DEPTH), 0xFFFF);
        }
        // Act 1: both walls' progress bits; act 2: slot 16's and the item's.
        EXPECT_EQ(r.flags & 3, 3);
        if (a->level == SCENES_2.level) {
            EXPECT_GT(r.wave_moves, 0u);
            EXPECT_GE(r.item, 640);
        }
        EXPECT_GT(r.vents, 0u);
        EXPECT_GT(r.fireballs, 0u);
        EXPECT_TRUE(r.fountain);
        EXPECT_EQ(r.section, a->sections == 3 ? 12 : 6);
        EXPECT_GE(r.pipe, 800);
        EXPECT_GT(r.done, r.pipe + 200);
        const scene_log again = play_scenes(*a);
        EXPECT_EQ(r.hashes, again.hashes);
        port_calls_reset_for_test();
    }
}

} // namespace
