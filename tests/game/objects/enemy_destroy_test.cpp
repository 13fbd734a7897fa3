// Enemy destruction: the explosion left in the enemy's slot, the sound and the score, and the
// bird release by kind, spawn offset and challenge; the creature list's stop; unset table longs.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/obj_slot.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr u16 TYPE_SIMPLE = 52;
constexpr u32 CREATURE_BASE = 0x060A5D36u;

struct bird {
    u32 at;
    u8 kind;
    u16 attr;
};
// The live sprite objects carrying a bird, in slot order.
std::vector<bird> freed_birds(void) {
    std::vector<bird> v;
    for (u32 k = 0; k < SPROBJ_COUNT; k++) {
        const u32 s = gt_at(GT_sprobj, k);
        const u8 kind = mem_r8(s + SPROBJ_KIND);
        if (mem_r16(s + SPROBJ_X) != 0 && kind >= 1 && kind <= 4)
            v.push_back({s, kind, mem_r16(s + SPROBJ_ATTR)});
    }
    return v;
}

class EnemyDestroy : public ::testing::Test {
  protected:
    void SetUp() override { wk_reset(); }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    // An enemy in slot k carrying a bird of kind, at (x, y, z) with fractions set.
    static u32 enemy(u32 k, s8 kind, u16 type = TYPE_SIMPLE, s16 x = 400, s16 y = 300) {
        wk_obj o;
        o.x = (x << 16) | 0x8000;
        o.y = (y << 16) | 0x4000;
        o.z = (24 << 16) | 0x2000;
        o.attr = 0x4A40;
        o.cls = kind;
        o.extent_a = 8;
        o.extent_b = 20;
        o.depth = 350;
        o.frame_wanted = 8;
        o.anim_pos = 6;
        o.reload = 5;
        o.timer = 3;
        for (u16 i = 0; i < 6; i++) o.params[i] = static_cast<u16>(0x1110 * (i + 1));
        return wk_enemy(type, k, o);
    }
    // The player strikes the enemy and its handler runs (no animation tick).
    static void strike(u32 s, void (*handler)(void) = G_Obj_Mekkit_Simple) {
        mem_w8(s + OBJ_SLOT_HIT, 0x81);
        reg_set_l(reg_cell_b(0), s);
        reg_set_w(reg_cell(1), 0);
        handler();
    }
};

// Both explosion routines leave the same fields, differing in type code and descriptor; the
// position, the attribute, the parameters and the hit byte's other bits stay.
TEST_F(EnemyDestroy, SlotBecomesExplosion) {
    struct row {
        void (*destroy)(void);
        u16 type;
        int second;
    };
    const row rows[] = {{G_Obj_DestroyMekkit, 44, 0}, {G_Obj_DestroyMekkit2, 48, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.type);
        wk_reset();
        const u32 s = enemy(7, 0);
        std::vector<u8> before(OBJ_SLOT_SIZE);
        mem_read(before.data(), s, OBJ_SLOT_SIZE);
        reg_set_l(reg_cell_b(0), s);
        r.destroy();
        const u32 desc = r.second ? gv_rd(GV_explosion_desc_b) : gv_rd(GV_explosion_desc_a);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), r.type);
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_DESC), desc);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), 0);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), -1);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), -1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 0);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0);
        EXPECT_EQ(mem_r8(s + OBJ_SLOT_ANIM_RELOAD), 0);
        EXPECT_EQ(mem_r8(s + OBJ_SLOT_ANIM_TIMER), 1);
        EXPECT_EQ(reg_l(reg_cell_b(11)), s);
        // Untouched: X, Z, Y (fractions too), attribute, hit byte, class, parameters.
        EXPECT_TRUE(mem_equal(s + OBJ_SLOT_X, before.data() + OBJ_SLOT_X, 12));
        EXPECT_TRUE(mem_equal(s + OBJ_SLOT_ATTR, before.data() + OBJ_SLOT_ATTR, 4));
        EXPECT_TRUE(mem_equal(s + OBJ_SLOT_PARAMS, before.data() + OBJ_SLOT_PARAMS, 12));
        EXPECT_NE(mem_r16(s + OBJ_SLOT_SCREEN_X), 0);
    }
}

// Two enemies struck in one frame: the request word holds the one id, the score rises by two,
// two birds with their own tiles; a score of 0xFFFF wraps to 0.
TEST_F(EnemyDestroy, TwoInOneFrameAndScoreWrap) {
    const u32 a = enemy(4, 2), b = enemy(9, 3, TYPE_SIMPLE, 600, 200);
    mem_w16(gt_at(GT_sound_request, 0), 0x22);
    gv_wr(GV_score, 0xFFFE);
    gv_wr(GV_bird_spawn_offset, 8);
    strike(a);
    gv_wr(GV_bird_pickup_delay, 5);
    strike(b);
    EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0x3D);
    EXPECT_EQ(gv_rd(GV_score), 0);
    EXPECT_EQ(mem_r16(a + OBJ_SLOT_TYPE), 48);
    EXPECT_EQ(mem_r16(b + OBJ_SLOT_TYPE), 48);
    EXPECT_EQ(mem_r8(a + OBJ_SLOT_HIT), 0x80);
    EXPECT_EQ(gv_rd(GV_bird_pickup_delay), 30);
    EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 16);
    const std::vector<bird> birds = freed_birds();
    ASSERT_EQ(birds.size(), 2u);
    EXPECT_EQ(birds[0].attr, 0xC7EC + 8);
    EXPECT_EQ(birds[0].kind, 2);
    EXPECT_EQ(birds[1].attr, 0xC7EC + 12);
    EXPECT_EQ(birds[1].kind, 3);
    // The second bird starts at the enemy's integer position, rising at 4 units a frame.
    const u32 s = birds[1].at;
    EXPECT_EQ(mem_r32(s + SPROBJ_X), 600u << 16);
    EXPECT_EQ(mem_r32(s + SPROBJ_Y), 200u << 16);
    EXPECT_EQ(mem_r32(s + SPROBJ_Z), 24u << 16);
    EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFC0000u);
    EXPECT_EQ(mem_r32(s + SPROBJ_VEL_X), 0u);
    EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Y), 0u);
    EXPECT_EQ(reg_l(reg_cell_b(1)), s);
}

// The release over kind byte x spawn offset x challenge: a bird only for kinds 1 to 4, below
// the offset's limit and outside a challenge; the enemy explodes and scores in every case.
TEST_F(EnemyDestroy, ReleaseTable) {
    const s8 kinds[] = {0, -1, -128, 1, 2, 3, 4, 5, 127};
    for (s8 kind : kinds)
        for (u16 offset : {16, 20})
            for (int challenge : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " offset " << offset
                                                << " challenge " << challenge);
                wk_reset();
                if (challenge) port_calls_set_answer_for_test("port_rp_challenge", 1);
                const u32 s = enemy(11, kind);
                gv_wr(GV_bird_spawn_offset, offset);
                gv_wr(GV_creature_list_len, 4);
                mem_w16(gt_at(GT_creature_list, 2), 0xBEEF);
                for (u32 k = 0; k < 4; k++) mem_w8(gt_at(GT_bird_kind_counts, k), u8(k + 1));
                strike(s);
                const bool freed = kind >= 1 && kind <= 4 && offset == 16 && !challenge;
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), 48);
                EXPECT_EQ(gv_rd(GV_score), 1);
                EXPECT_EQ(freed_birds().size(), freed ? 1u : 0u);
                EXPECT_EQ(gv_rd(GV_bird_spawn_offset), freed ? 20 : offset);
                EXPECT_EQ(gv_rd(GV_bird_pickup_delay), freed ? 30 : 0);
                EXPECT_EQ(gv_rd(GV_creature_list_len), freed ? 6 : 4);
                EXPECT_EQ(mem_r16(gt_at(GT_creature_list, 2)), freed ? s - CREATURE_BASE : 0xBEEF);
                for (u32 k = 0; k < 4; k++)
                    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, k)),
                              k + 1 + (freed && u32(kind) == k + 1 ? 1 : 0));
            }
}

// Six enemies with birds in one section: five birds, each with its four tiles, the list full;
// the sixth frees nothing and leaves every count as it was.
TEST_F(EnemyDestroy, SixthEnemyFreesNothing) {
    for (u32 i = 0; i < 6; i++) {
        const u32 s = enemy(20 + i, 1, TYPE_SIMPLE, static_cast<s16>(300 + 40 * i), 300);
        strike(s);
    }
    const std::vector<bird> birds = freed_birds();
    ASSERT_EQ(birds.size(), 5u);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(birds[i].attr, 0xC7EC + 4 * i);
    EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 20);
    EXPECT_EQ(gv_rd(GV_creature_list_len), 10);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 0)), 5);
    for (u32 i = 0; i < 5; i++)
        EXPECT_EQ(mem_r16(gt_at(GT_creature_list, i)), obj_slot_addr(20 + i) - CREATURE_BASE);
    EXPECT_EQ(mem_r16(gt_at(GT_creature_list, 5)), 0);
    EXPECT_EQ(gv_rd(GV_score), 6);
}

// A list already holding five entries with room left in the spawn offset: the sixth entry is
// written and the game stops with its message.
void halted_frame(void) {
    const int ok = gv_rd(GV_creature_list_len) == 12 &&
                   mem_r16(gt_at(GT_creature_list, 5)) == obj_slot_addr(30) - CREATURE_BASE;
    std::_Exit(ok ? 42 : 43);
}
TEST_F(EnemyDestroy, CreatureListOverflowStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        wk_reset();
        const u32 s = enemy(30, 4);
        gv_wr(GV_creature_list_len, 10);
        platform_set_modes_for_test(1, 0);
        platform_set_frame_hook(halted_frame);
        strike(s);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(42), "game: halted: creature ptr overflow");
}

// Unset longs of the table block (the enemy's animation, the explosion's descriptor): one
// warning each however often they are read, and the enemy still ends as an explosion.
TEST_F(EnemyDestroy, UnsetTableLongsWarnOnce) {
    const u32 s = enemy(12, 1), t = enemy(13, 1), v = enemy(14, 1);
    mem_w32(obj_table_ptr(85), 0);
    gv_wr(GV_explosion_desc_b, 0);
    const std::string err = test_stderr_of([&] {
        for (int i = 0; i < 3; i++) {
            reg_set_l(reg_cell_b(0), s);
            reg_set_w(reg_cell(1), 1);
            G_Obj_Mekkit_Simple();
        }
        strike(t);
        strike(v);
    });
    auto count = [&](const char *what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("data pointer 0x06089C78"), 1u) << err;
    EXPECT_EQ(count("data pointer 0x0608A094"), 1u) << err;
    EXPECT_EQ(mem_r16(obj_slot_addr(14) + OBJ_SLOT_TYPE), 48);
    EXPECT_EQ(mem_r32(obj_slot_addr(14) + OBJ_SLOT_DESC), 0u);
}

} // namespace
