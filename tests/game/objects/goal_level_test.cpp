// The playable level with a goal: the hero frees a crock's bird and picks it up, two more
// birds join his flock, he breaks a monitor by jumping onto it, a spring throws him onto a
// lift, and he jumps into the goal ring: three birds go in (score + 1 + 2 + 4 beside the
// crock's point), he leaves by the button; two runs give the same frames.
#include "tests/game/play_rig.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

namespace {

using namespace play_rig;

constexpr u32 CROCK_SLOT = 4, MONITOR_SLOT = 8, RING_SLOT = 10, SPRING_SLOT = 11, LIFT_SLOT = 12;
constexpr u32 MAX_FRAMES = 2400;
constexpr u32 ITEM_TEMPLATE = 0x00212200u;

// The same with the jump held all the way up, for the top of a box.
u8 chase_high(s32 x, s32 y, bool *jump_held, s32 reach) {
    if (*jump_held && mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) == 0)
        return static_cast<u8>(toward(x, y) & ~PAD_JUMP);
    return chase(x, y, jump_held, reach);
}

void place(u32 k, u16 type, s32 cx, s32 cy, s32 z, const std::vector<u16> &anim, u32 anim_index,
           u16 p1 = 0, u16 p2 = 0) {
    wk_desc d;
    d.frames.assign(8, wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
    wk_type(type, d);
    if (!anim.empty()) {
        mem_w32(obj_table_ptr(anim_index), 0);
        wk_anim(obj_table_ptr(anim_index), anim);
    }
    wk_obj o;
    o.type = type;
    o.x = centre(cx) << 16;
    o.y = centre(cy) << 16;
    o.z = z << 16;
    o.params[1] = p1;
    o.params[2] = p2;
    o.attr = 0x0300;
    wk_slot(k, o);
}

struct run_result {
    std::vector<u64> hashes;
    s32 crock = -1, pickup = -1, monitor = -1, sprung = -1, on_lift = -1, capture = -1, out = -1;
    u16 score_start = 0, score = 0, delivered = 0, item = 0, bird_count = 0;
    s16 goal_bonus = 0;
};

run_result play(void) {
    wk_playable();
    wk_enemy_tables();
    play_crock(CROCK_SLOT);
    // The monitor (ten rings) and the ring, with their animations: the monitor idles over
    // positions 0 to 8 and breaks from 10 on; the ring loops 0 to 6 and completes 8 to 24.
    std::vector<u16> monitor_anim(40, 0);
    monitor_anim[5] = 0x8000;
    monitor_anim[6] = 10;
    monitor_anim[30] = 0x8000;
    monitor_anim[31] = 2;
    place(MONITOR_SLOT, 60, 7, 11, 32, monitor_anim, 70, 128);
    std::vector<u16> ring_anim(16, 0);
    ring_anim[3] = 0x8000;
    ring_anim[4] = 6;
    place(RING_SLOT, 64, 14, 20, 40, ring_anim, 69, 40, 48);
    // A pop-up spring on cell (9, 16) beside a lift held at height 64 over cell (10, 17).
    place(SPRING_SLOT, 140, 9, 16, 32, {0, 0, 0x8000, 4}, 75, 0x0400);
    const u32 spring = gt_at(GT_obj_slot, SPRING_SLOT);
    mem_w16(spring + 36, static_cast<u16>(obj_height_cell_offset(static_cast<s16>(centre(9)),
                                                                 static_cast<s16>(centre(16)))));
    place(LIFT_SLOT, 396, 10, 17, 64, {}, 0);
    const u32 lift = gt_at(GT_obj_slot, LIFT_SLOT);
    // Where the throw, steered toward the cell's middle, comes down.
    mem_w32(lift + OBJ_SLOT_X, 336u << 16);
    mem_w32(lift + OBJ_SLOT_Y, 540u << 16);
    mem_w16(lift + 36, 64);
    mem_w16(lift + 38, 64);
    mem_w16(lift + 44, 2 * 18);
    const u16 item[9] = {0, 0, 0x0200, 0xFFFF, 0, 0x0106, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) mem_w16(ITEM_TEMPLATE + 2 * i, item[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 4), ITEM_TEMPLATE);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 9), WK_BIRD_TEMPLATE);
    G_Obj_InitScreenPos();
    gv_wr(GV_birds_delivered, 0);

    run_result r;
    r.score_start = gv_rd(GV_score);
    const u32 crock = gt_at(GT_obj_slot, CROCK_SLOT);
    const u32 monitor = gt_at(GT_obj_slot, MONITOR_SLOT);
    const u32 ring = gt_at(GT_obj_slot, RING_SLOT);
    bool held = false;
    u32 after = 0;
    for (u32 f = 0; f < MAX_FRAMES && after < 30; f++) {
        u8 pad = PAD_NONE;
        if (r.crock < 0) {
            pad = chase(mem_rs16(crock + OBJ_SLOT_X), mem_rs16(crock + OBJ_SLOT_Y), &held);
        } else if (r.pickup < 0) {
            const u32 b = free_bird(1);
            if (b != 0) pad = toward(mem_rs16(b + SPROBJ_X), mem_rs16(b + SPROBJ_Y));
        } else if (r.monitor < 0) {
            pad = chase_high(mem_rs16(monitor + OBJ_SLOT_X), mem_rs16(monitor + OBJ_SLOT_Y), &held,
                             40);
        } else if (r.sprung < 0) {
            pad = toward(centre(9), centre(16));
        } else if (r.on_lift < 0) {
            pad = toward(32 * 10 + 15, 32 * 17 + 15);
        } else if (r.capture < 0) {
            pad = chase(mem_rs16(ring + OBJ_SLOT_X) + 16, mem_rs16(ring + OBJ_SLOT_Y), &held, 6);
        } else if (r.out < 0) {
            // Held: buttons released, then pressed once the ring waits for them.
            pad = mem_rs16(ring + 36) == 1 ? static_cast<u8>(PAD_NONE & ~PAD_JUMP) : PAD_NONE;
        } else {
            after++;
        }
        wk_play_frame(pad);
        if (r.crock < 0 && mem_r16(crock + OBJ_SLOT_TYPE) == 44) r.crock = s32(f);
        if (r.pickup < 0 && r.crock >= 0 && gv_rd(GV_bird_count) == 1) {
            r.pickup = s32(f);
            // Two more birds, freed elsewhere, join the flock behind him.
            const s16 hx = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
                      hy = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
            wk_bird(1, 2, static_cast<s16>(hx - 20), static_cast<s16>(hy - 20), 40, 0x0110);
            wk_bird(2, 3, static_cast<s16>(hx - 30), static_cast<s16>(hy - 30), 40, 0x0120);
            mem_w8(gt_at(GT_bird_kind_counts, 1), 1);
            mem_w8(gt_at(GT_bird_kind_counts, 2), 1);
        }
        if (r.monitor < 0 && mem_r16(monitor + OBJ_SLOT_ANIM_POS) >= 10) {
            r.monitor = s32(f);
            r.item = gv_rd(GV_item_pending); // taken over by the power-up step this frame
        }
        if (r.monitor >= 0 && r.sprung < 0 &&
            mem_r32(GT_player_rec.addr + PLAYER_REC_VZ) == 0xFFF90000u)
            r.sprung = s32(f);
        if (r.sprung >= 0 && r.on_lift < 0 &&
            mem_r16(GT_player_rec.addr + PLAYER_REC_SURFACE) == 2 * 18 + 2)
            r.on_lift = s32(f);
        if (r.capture < 0 && mem_rs16(ring + 36) > 0) r.capture = s32(f);
        if (r.capture >= 0 && r.out < 0 && mem_rs16(ring + 36) < 0) r.out = s32(f);
        r.hashes.push_back(frame_hash());
    }
    r.score = gv_rd(GV_score);
    r.delivered = gv_rd(GV_birds_delivered);
    r.goal_bonus = gv_rd(GV_goal_bonus);
    r.bird_count = gv_rd(GV_bird_count);
    return r;
}

TEST(GoalLevel, ThreeBirdsGoIntoTheRing) {
    const run_result a = play();
    ASSERT_GE(a.crock, 0) << "the crock was never destroyed";
    ASSERT_GE(a.pickup, 0) << "its bird was never picked up";
    ASSERT_GE(a.monitor, 0) << "the monitor was never broken";
    ASSERT_GE(a.sprung, 0) << "the spring never threw the hero";
    ASSERT_GE(a.on_lift, 0) << "the hero never landed on the lift";
    ASSERT_GE(a.capture, 0) << "the ring never caught the hero";
    ASSERT_GE(a.out, 0) << "the hero never left the ring";
    EXPECT_EQ(a.item, 256u); // ten rings
    EXPECT_EQ(a.delivered, 3u);
    EXPECT_EQ(a.score, a.score_start + 1 + 7);
    EXPECT_EQ(a.goal_bonus, 0);
    EXPECT_EQ(a.bird_count, 0u);
    const run_result b = play();
    EXPECT_EQ(a.hashes, b.hashes);
}

} // namespace

namespace {

constexpr u32 PLATFORM_SLOT = 9;

struct ride_result {
    std::vector<s32> hero_dy, platform_dy;
    s32 landed = -1, left = -1;
    std::vector<u64> hashes;
};

ride_result ride(void) {
    wk_playable();
    // A moving platform along Y over rows 6 to 12 of column 8, on moving-surface record 1.
    std::vector<u16> anim(8, 0);
    anim[2] = 0x8000;
    anim[3] = 4;
    place(PLATFORM_SLOT, 120, 8, 6, 56, anim, 54);
    const u32 s = gt_at(GT_obj_slot, PLATFORM_SLOT);
    mem_w16(s + 36, static_cast<u16>(centre(6)));
    mem_w16(s + 38, static_cast<u16>(centre(6) + 40));
    mem_w16(s + 44, 18);
    G_Obj_InitScreenPos();
    // The hero dropped onto its middle.
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, static_cast<u32>(centre(8) + 15) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(centre(6) + 28)
                                                   << 16); // it comes under him
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, 90u << 16);
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 0);
    ride_result r;
    s16 py = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y), sy = mem_rs16(s + OBJ_SLOT_Y);
    for (u32 f = 0; f < 260; f++) {
        const bool jump = r.landed >= 0 && f == static_cast<u32>(r.landed) + 200;
        wk_play_frame(jump ? static_cast<u8>(PAD_NONE & ~PAD_JUMP) : PAD_NONE);
        const s16 ny = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y), nsy = mem_rs16(s + OBJ_SLOT_Y);
        const bool on = mem_r16(GT_player_rec.addr + PLAYER_REC_SURFACE) == 20;
        if (r.landed < 0 && on) r.landed = s32(f);
        if (r.landed >= 0 && r.left < 0) {
            r.hero_dy.push_back(ny - py);
            r.platform_dy.push_back(nsy - sy);
        }
        if (r.landed >= 0 && r.left < 0 && !on) r.left = s32(f);
        py = ny;
        sy = nsy;
        r.hashes.push_back(frame_hash());
    }
    return r;
}

TEST(GoalLevel, TheHeroRidesAMovingPlatformAndJumpsOff) {
    const ride_result a = ride();
    ASSERT_GE(a.landed, 0) << "the hero never landed on the platform";
    ASSERT_GE(a.left, 0) << "the hero never left the platform";
    EXPECT_EQ(a.left, a.landed + 200);
    // Carried by the platform's own steps, one frame behind it (the hero moves first).
    ASSERT_GT(a.hero_dy.size(), 150u);
    s32 moving = 0;
    for (size_t i = 2; i + 1 < a.hero_dy.size(); i++) {
        EXPECT_EQ(a.hero_dy[i], a.platform_dy[i - 1]) << i;
        if (a.platform_dy[i] != 0) moving++;
    }
    EXPECT_GT(moving, 60);
    EXPECT_EQ(a.hashes, ride().hashes);
}

} // namespace
