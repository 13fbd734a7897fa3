// The playable level with two enemies: the hero runs to a crock and to zone 5's patrolling
// enemy and jumps on each; both explode and free their birds, he picks one up and it follows;
// two runs give the same frames.
#include "tests/game/play_rig.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

namespace {

using namespace play_rig;

constexpr u32 CROCK_SLOT = 4;
constexpr u32 MAX_FRAMES = 1800;
// The run ends while the second bird's pick-up delay still holds it free.
constexpr u32 AFTER_FRAMES = 20;

struct run_result {
    std::vector<u64> hashes;
    s32 crock_frame = -1, patrol_frame = -1, pickup_frame = -1;
    u16 spawn_offset = 0, bird_count = 0, score = 0;
    u8 kind_counts[4] = {};
    u16 creature_len = 0;
    s32 follower_distance = -1; // from the hero to the following bird at the end
    bool second_free = false;   // the second bird still a free sprite object at the end
};

run_result play(void) {
    wk_playable();
    wk_enemy_tables();
    play_crock(CROCK_SLOT);
    const u32 crock = gt_at(GT_obj_slot, CROCK_SLOT);
    const u32 patrol = gt_at(GT_obj_slot, WK_PLAY_PATROL_SLOT);

    run_result r;
    bool held = false;
    u32 after = 0;
    for (u32 f = 0; f < MAX_FRAMES && after < AFTER_FRAMES; f++) {
        u8 pad = PAD_NONE;
        if (r.crock_frame < 0) {
            pad = chase(mem_rs16(crock + OBJ_SLOT_X), mem_rs16(crock + OBJ_SLOT_Y), &held);
        } else if (r.pickup_frame < 0) {
            const u32 b = free_bird(1);
            if (b != 0) {
                // Walk into the bird without jumping.
                held = true;
                pad = chase(mem_rs16(b + SPROBJ_X), mem_rs16(b + SPROBJ_Y), &held);
                held = true;
                pad |= PAD_JUMP;
            }
        } else if (r.patrol_frame < 0) {
            pad = chase(mem_rs16(patrol + OBJ_SLOT_X), mem_rs16(patrol + OBJ_SLOT_Y), &held);
        } else {
            after++;
        }
        wk_play_frame(pad);
        if (r.crock_frame < 0 && mem_r16(crock + OBJ_SLOT_TYPE) == 44) r.crock_frame = s32(f);
        if (r.patrol_frame < 0 && mem_r16(patrol + OBJ_SLOT_TYPE) == 44) r.patrol_frame = s32(f);
        if (r.pickup_frame < 0 && gv_rd(GV_bird_count) == 1) r.pickup_frame = s32(f);
        r.hashes.push_back(frame_hash());
    }
    r.spawn_offset = gv_rd(GV_bird_spawn_offset);
    r.bird_count = gv_rd(GV_bird_count);
    r.score = gv_rd(GV_score);
    for (u32 k = 0; k < 4; k++) r.kind_counts[k] = mem_r8(gt_at(GT_bird_kind_counts, k));
    r.creature_len = gv_rd(GV_creature_list_len);
    r.second_free = free_bird(1) != 0;
    const u32 b = GT_bird_records.addr;
    const s32 bx = mem_rs16(b + BIRD_X) - mem_rs16(GT_player_rec.addr + PLAYER_REC_X);
    const s32 by = mem_rs16(b + BIRD_Y) - mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
    r.follower_distance = std::abs(bx) + std::abs(by);
    return r;
}

TEST(EnemyLevel, TheHeroFreesTwoBirdsAndOneFollows) {
    const run_result a = play();
    ASSERT_GE(a.crock_frame, 0) << "the crock was never destroyed";
    ASSERT_GE(a.pickup_frame, 0) << "its bird was never picked up";
    ASSERT_GE(a.patrol_frame, 0) << "the patrolling enemy was never destroyed";
    EXPECT_LT(a.crock_frame, a.pickup_frame);
    EXPECT_LT(a.pickup_frame, a.patrol_frame);
    EXPECT_EQ(a.spawn_offset, 8);
    // Both carried kind 1 (zone 5's enemy always frees that kind).
    EXPECT_EQ(a.kind_counts[0], 2);
    EXPECT_EQ(a.creature_len, 4);
    EXPECT_EQ(a.bird_count, 1);
    EXPECT_TRUE(a.second_free);
    EXPECT_GE(a.score, 2);
    // The following bird keeps near the hero.
    EXPECT_LT(a.follower_distance, 96);
    EXPECT_GT(a.follower_distance, -1);

    const run_result b = play();
    EXPECT_EQ(a.hashes, b.hashes);
}

} // namespace
