// The playable level with two enemies: the hero runs to a crock and to zone 5's patrolling
// enemy and jumps on each; both explode and free their birds, he picks one up and it follows;
// two runs give the same frames.
#include "game/objects/objects.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/bird_records.h"
#include "host/records/obj_slot.h"
#include "host/records/player_rec.h"
#include "host/records/sprobj.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr u32 P = 0x060A446Cu;
constexpr u32 CROCK_SLOT = 4;
constexpr u32 MAX_FRAMES = 1800;
constexpr u8 PAD_NONE = 0xFF;
constexpr u8 PAD_JUMP = 0x20;
constexpr s32 JUMP_REACH = 28;
// The run ends while the second bird's pick-up delay still holds it free.
constexpr u32 AFTER_FRAMES = 20;

s32 centre(s32 cell) {
    return 32 * cell + 16;
}

u64 fnv(u64 h, u32 addr, u32 len) {
    for (u32 i = 0; i < len; i++) {
        h ^= mem_r8(addr + i);
        h *= 1099511628211ull;
    }
    return h;
}

// The pad that runs the hero toward (x, y) and jumps when he is close and on the ground (the
// jump released between presses).
u8 chase(s32 x, s32 y, bool *jump_held) {
    const s32 dx = x - mem_rs16(P + PLAYER_REC_X), dy = y - mem_rs16(P + PLAYER_REC_Y);
    u8 pad = PAD_NONE;
    if (dx > 3) pad &= 0xF7;
    if (dx < -3) pad &= 0xFB;
    if (dy > 3) pad &= 0xFD;
    if (dy < -3) pad &= 0xFE;
    const bool near = std::abs(dx) <= JUMP_REACH && std::abs(dy) <= JUMP_REACH;
    if (near && !*jump_held && mem_r16(P + PLAYER_REC_ACTION) == 0) {
        pad &= static_cast<u8>(~PAD_JUMP);
        *jump_held = true;
    } else {
        *jump_held = false;
    }
    return pad;
}

// The first live freed bird of kind k, 0 when none.
u32 free_bird(u8 k) {
    for (u32 i = 0; i < SPROBJ_COUNT; i++) {
        const u32 s = gt_at(GT_sprobj, i);
        if (mem_r16(s + SPROBJ_X) != 0 && mem_r8(s + SPROBJ_KIND) == k) return s;
    }
    return 0;
}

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
    // The crock walks along X on row 7 between columns 9 and 12, carrying a bird of kind 1.
    wk_obj c;
    c.x = centre(10) << 16;
    c.y = centre(7) << 16;
    c.z = 32 << 16;
    c.params[0] = static_cast<u16>(centre(9));
    c.params[1] = static_cast<u16>(centre(12));
    c.attr = 0x0A00;
    c.reload = 3;
    c.extent_a = 8;
    c.extent_b = 20;
    c.cls = 1;
    wk_enemy(156, CROCK_SLOT, c);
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
        u64 h = 1469598103934665603ull;
        for (const wk_region &g : wk_default_regions()) h = fnv(h, g.addr, g.len);
        h = fnv(h, GT_sprobj.addr, SPROBJ_SIZE * SPROBJ_COUNT);
        h = fnv(h, GT_bird_records.addr, 5 * BIRD_REC_SIZE);
        h = fnv(h, P, 168);
        r.hashes.push_back(h);
    }
    r.spawn_offset = gv_rd(GV_bird_spawn_offset);
    r.bird_count = gv_rd(GV_bird_count);
    r.score = gv_rd(GV_score);
    for (u32 k = 0; k < 4; k++) r.kind_counts[k] = mem_r8(gt_at(GT_bird_kind_counts, k));
    r.creature_len = gv_rd(GV_creature_list_len);
    r.second_free = free_bird(1) != 0;
    const u32 b = BIRD_REC_BASE;
    const s32 bx = mem_rs16(b + BIRD_X) - mem_rs16(P + PLAYER_REC_X);
    const s32 by = mem_rs16(b + BIRD_Y) - mem_rs16(P + PLAYER_REC_Y);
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
