// The steering enemies: the facing rules and the turning rule as tables, the charger's charge
// distance, targets, square and reset, the chaser's companions, and the octopus's aim and shot
// through the console-address table.
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/objects/objects.h"
#include "game/objects/objects_local.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 DIVIDER_10 = 0x060980A8u;
constexpr u32 DIVIDER_60 = 0x060980AEu;
constexpr u32 SLOT = 15;
constexpr u16 CHARGING = 0x8000;

s32 sine(u16 a) {
    return mem_rs16(WK_SINE + (a & 0x7FE));
}
s32 cosine(u16 a) {
    return mem_rs16(WK_SINE + (a & 0x7FE) + 0x200);
}

class EnemySteer : public ::testing::Test {
  protected:
    void SetUp() override { wk_reset(); }
    void TearDown() override {
        xlat_install_game_table();
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    static void player_at(s16 x, s16 y) {
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, static_cast<u16>(x));
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u16>(y));
    }
    // One frame of the handler on slot s with the two dividers (0 = their frame).
    static void frame(void (*fn)(void), u32 s, int d10 = 1, int d60 = 1, int tick = 0) {
        mem_w16(DIVIDER_10, static_cast<u16>(d10));
        mem_w16(DIVIDER_60, static_cast<u16>(d60));
        reg_set_w(reg_cell(1), static_cast<u16>(tick));
        reg_set_l(reg_cell_b(0), s);
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        fn();
    }
    // A wandering steering enemy at (x, y) with heading angle, target and its square's low
    // corner; drawn last frame (depth positive).
    static u32 steerer(u16 type, s16 x, s16 y, u16 angle, u16 target, s16 lx, s16 ly, u16 p44 = 0) {
        wk_obj o;
        o.x = x << 16;
        o.y = y << 16;
        o.params[0] = angle;
        o.params[1] = target;
        o.params[2] = static_cast<u16>(lx);
        o.params[3] = static_cast<u16>(ly);
        o.params[4] = p44;
        o.depth = 100;
        o.cls = 1;
        return wk_enemy(type, SLOT, o);
    }
};

// The three facing rules over one table of angles: the frame and the mirror bit, the other
// attribute bits kept.
TEST_F(EnemySteer, FacingRules) {
    struct row {
        u16 angle;
        u16 frame;
        int a, b, c; // mirror set by rule
    };
    const row rows[] = {
        {0x100, 0, 1, 0, 0},  {0x13E, 0, 1, 0, 0},  {0x140, 4, 1, 0, 0},  {0x4FE, 60, 1, 0, 0},
        {0x500, 64, 1, 0, 1}, {0x53E, 64, 1, 0, 1}, {0x540, 60, 0, 1, 1}, {0x000, 16, 0, 1, 1},
        {0x0FE, 4, 0, 1, 1},  {0x7FE, 20, 0, 1, 1}, {0x300, 32, 1, 0, 0}, {0x700, 32, 0, 1, 1},
    };
    struct rule {
        const char *name;
        void (*fn)(u32, u16);
        int row::*mirror;
    };
    const rule rules[] = {{"A", obj_enemy_face_a, &row::a},
                          {"B", obj_enemy_face_b, &row::b},
                          {"C", obj_enemy_face_c, &row::c}};
    const u32 s = gt_at(GT_obj_slot, SLOT);
    for (const rule &r : rules)
        for (const row &w : rows)
            for (u16 attr : {0x0000, 0xFFFF, 0x6A40}) {
                SCOPED_TRACE(testing::Message() << r.name << " angle " << w.angle);
                mem_w16(s + OBJ_SLOT_ATTR, attr);
                mem_w16(s + OBJ_SLOT_FRAME_WANTED, 0x7777);
                r.fn(s, w.angle);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), w.frame);
                const u16 want = (w.*r.mirror) ? (attr | 0x0800) : (attr & ~0x0800);
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), want);
            }
}

// The turning rule: on the step's grid the angle meets its target and stops; off it, it swings
// round the target by one step a frame.
TEST_F(EnemySteer, TurningRule) {
    struct row {
        u16 angle, target, step, want;
    };
    const row rows[] = {
        {0x000, 0x200, 16, 0x010}, {0x000, 0x400, 16, 0x7F0}, {0x000, 0x3FE, 16, 0x010},
        {0x000, 0x402, 16, 0x7F0}, {0x7F0, 0x000, 16, 0x000}, {0x010, 0x000, 16, 0x000},
        {0x100, 0x100, 32, 0x100}, {0x600, 0x200, 32, 0x5E0}, {0x7F0, 0x020, 32, 0x010},
    };
    for (const row &r : rows)
        EXPECT_EQ(obj_enemy_turn(r.angle, r.target, r.step), r.want)
            << r.angle << " to " << r.target;
    u16 a = 0x0C0;
    std::vector<u16> seen;
    for (int i = 0; i < 8; i++) seen.push_back(a = obj_enemy_turn(a, 0x100, 16));
    EXPECT_EQ(seen, (std::vector<u16>{0xD0, 0xE0, 0xF0, 0x100, 0x100, 0x100, 0x100, 0x100}));
    a = 0x0F0;
    seen.clear();
    for (int i = 0; i < 4; i++) seen.push_back(a = obj_enemy_turn(a, 0x108, 16));
    EXPECT_EQ(seen, (std::vector<u16>{0x100, 0x110, 0x100, 0x110}));
}

// The charge starts with the player 64 units away on both axes, not at 65 on either; it
// rounds the heading to 32 and turns by 32 at once; the doubled speed follows a frame later.
TEST_F(EnemySteer, ChargeDistance) {
    struct row {
        s16 dx, dy;
        int charge;
    };
    const row rows[] = {{64, 64, 1},  {-64, -64, 1}, {0, 0, 1},   {64, -64, 1},
                        {65, 0, 0},   {0, 65, 0},    {-65, 0, 0}, {0, -65, 0},
                        {-65, 64, 0}, {100, 100, 0}, {-64, 63, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.dx << ", " << r.dy);
        wk_reset();
        // Heading 0x11C (+Y mostly), target 0x300: the step shows in the new heading.
        const u32 s = steerer(96, 1000, 1000, 0x11C, 0x300, 900, 900);
        mem_w16(s + OBJ_SLOT_Y + 2, 0); // the move along the heading keeps Y's integer word
        mem_w16(s + OBJ_SLOT_X + 2, 0);
        player_at(static_cast<s16>(1000 + r.dx), static_cast<s16>(1000 + r.dy));
        frame(G_Obj_Mekkit_Charger, s);
        EXPECT_EQ((mem_r16(s + OBJ_SLOT_PARAMS + 6) & CHARGING) != 0, r.charge != 0);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0x300); // no divider frame: target held
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), r.charge ? 0x120 : 0x12C);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 6) & 0x7FFF, 900);
    }
}

// Targets only on their dividers: the random direction every sixtieth frame while wandering,
// the player's direction every tenth while charging.
TEST_F(EnemySteer, TargetsOnTheirDividers) {
    const u32 s = steerer(96, 1000, 1000, 0x100, 0x100, 900, 900);
    player_at(1500, 1500);
    wk_random_words({0x05FF});
    frame(G_Obj_Mekkit_Charger, s, 0, 1);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0x100);
    frame(G_Obj_Mekkit_Charger, s, 1, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0x500);
    wk_random_words({0xFA00});
    frame(G_Obj_Mekkit_Charger, s, 1, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0x200);

    // Charging: the facing answer replaces the target only on the ten-frame divider.
    mem_w16(s + OBJ_SLOT_PARAMS + 6, static_cast<u16>(900 | CHARGING));
    const s16 x = mem_rs16(s + OBJ_SLOT_X), y = mem_rs16(s + OBJ_SLOT_Y);
    player_at(static_cast<s16>(x - 200), static_cast<s16>(y + 30));
    mem_w16(0x060A807Au, static_cast<u16>(x));
    mem_w16(0x060A807Eu, static_cast<u16>(y));
    G_Obj_FacingToPlayer();
    const u16 toward = reg_w(reg_cell(1));
    ASSERT_NE(toward, 0x200);
    frame(G_Obj_Mekkit_Charger, s, 1, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0x200);
    frame(G_Obj_Mekkit_Charger, s, 0, 1);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), toward);
}

// The square overrides the target and holds the integer word on its edge, the fraction kept;
// the heading turns toward the new target while it still moves along the old one.
TEST_F(EnemySteer, SquareOverride) {
    struct row {
        u16 type;
        s32 size;
        s16 x, y;
        u16 angle, target;
        s16 ex, ey;
        u16 etarget, eangle;
    };
    const row rows[] = {
        {96, 124, 800, 900, 0x600, 0x600, 800, 900, 0x200, 0x5F0},
        {96, 124, 924, 900, 0x200, 0x200, 924, 900, 0x600, 0x1F0},
        {96, 124, 900, 800, 0x400, 0x400, 900, 800, 0x000, 0x3F0},
        {96, 124, 900, 924, 0x000, 0x000, 900, 924, 0x400, 0x7F0},
        {96, 124, 900, 900, 0x100, 0x100, 900, 900, 0x100, 0x100},
        {4, 160, 960, 900, 0x200, 0x200, 960, 900, 0x600, 0x1F0},
        {4, 160, 900, 800, 0x400, 0x400, 900, 800, 0x000, 0x3F0},
        {4, 160, 950, 950, 0x100, 0x100, 950, 950, 0x100, 0x100},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " at " << r.x << ", " << r.y);
        wk_reset();
        const u32 s = steerer(r.type, r.x, r.y, r.angle, r.target, 800, 800);
        mem_w16(s + OBJ_SLOT_X + 2, 0x8000);
        mem_w16(s + OBJ_SLOT_Y + 2, 0x8000);
        player_at(3000, 3000);
        frame(r.type == 96 ? G_Obj_Mekkit_Charger : G_Obj_ChaserMekkit, s);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_X), r.ex);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Y), r.ey);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), r.etarget);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), r.eangle);
    }
}

// Culled and back (depth key negative): the charge ends and the heading is rounded to 16;
// a charging enemy moves at double speed; a struck charger takes palette 3 and explodes by
// its choice word.
TEST_F(EnemySteer, ChargerResetSpeedAndHit) {
    u32 s = steerer(96, 1000, 1000, 0x13A, 0x130, 900, 900);
    mem_w16(s + OBJ_SLOT_PARAMS + 6, static_cast<u16>(900 | CHARGING));
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    player_at(3000, 3000);
    frame(G_Obj_Mekkit_Charger, s);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 6), 900);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), 0x130);

    wk_reset();
    s = steerer(96, 1000, 1000, 0x080, 0x080, 900, 900);
    mem_w16(s + OBJ_SLOT_PARAMS + 6, static_cast<u16>(900 | CHARGING));
    player_at(1010, 1010);
    const u32 x0 = mem_r32(s + OBJ_SLOT_X), y0 = mem_r32(s + OBJ_SLOT_Y);
    frame(G_Obj_Mekkit_Charger, s);
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_X), x0 + u32(2 * sine(0x080)));
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), y0 + u32(2 * cosine(0x080)));

    for (u16 choice : {0, 5}) {
        wk_reset();
        s = steerer(96, 1000, 1000, 0x080, 0x080, 800, 800, choice);
        mem_w16(s + OBJ_SLOT_ATTR, 0x2A40);
        mem_w8(s + OBJ_SLOT_HIT, 1);
        frame(G_Obj_Mekkit_Charger, s, 1, 1, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), choice ? 48 : 44);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR) & 0x6000, 0x6000);
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_X), 1000u << 16); // no walk after the hit
    }
}

// The chaser's companions: made on its return (the second one mirrored), placed a quarter
// turn to each side at 32 times the sine, one unit further along X on the side with a sine of
// 0 or more, 10 above it, their map cell and a lifetime of 2.
TEST_F(EnemySteer, ChaserCompanions) {
    for (u16 angle : {0x000, 0x100, 0x200, 0x340, 0x600}) {
        SCOPED_TRACE(angle);
        wk_reset();
        const u32 s = steerer(4, 1000, 1000, angle, angle, 900, 900);
        mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
        mem_w16(s + OBJ_SLOT_Z, 40);
        gv_wr(GV_sprobj_cursor, 0x500);
        player_at(3000, 3000);
        frame(G_Obj_ChaserMekkit, s);
        const u16 c1 = mem_r16(s + OBJ_SLOT_PARAMS + 8), c2 = mem_r16(s + OBJ_SLOT_PARAMS + 10);
        // The cursor starts again at the first slot: the companions take the next two.
        EXPECT_EQ(c1, 60);
        EXPECT_EQ(c2, 120);
        const u32 a1 = GT_sprobj.addr + c1, a2 = GT_sprobj.addr + c2;
        EXPECT_EQ(mem_r16(a2 + SPROBJ_ATTR), 0xEEDC);
        EXPECT_EQ(mem_r16(a1 + SPROBJ_ATTR), 0xCEDC); // the template's
        // Reference placement from the chaser's new position (its heading rounded to 16).
        const u16 h = static_cast<u16>(angle & 0xFFF0);
        const u32 x = (1000u << 16) + u32(sine(h)), y = (1000u << 16) + u32(cosine(h));
        for (int side = 0; side < 2; side++) {
            const u32 c = side ? a2 : a1;
            const u16 a = static_cast<u16>((h + (side ? 0x600 : 0x200)) & 0x7FE);
            const u32 cx = x + u32(sine(a) * 32) + (sine(a) >= 0 ? 0x10000u : 0);
            const u32 cy = y + u32(cosine(a) * 32);
            EXPECT_EQ(mem_r32(c + SPROBJ_X), cx) << side;
            EXPECT_EQ(mem_r32(c + SPROBJ_Y), cy) << side;
            EXPECT_EQ(mem_r32(c + SPROBJ_Z), 50u << 16) << side;
            const u16 ix = u16(cx >> 16), iy = u16(cy >> 16);
            EXPECT_EQ(mem_r16(c + SPROBJ_MAP_CELL), u16(((ix & 0xFFE0) >> 4) + (iy & 0xFFE0) * 8));
            EXPECT_EQ(mem_r16(c + SPROBJ_LIFETIME), 2);
        }
        // The next frame refreshes the same two without making new ones.
        mem_w16(s + OBJ_SLOT_DEPTH, 100);
        mem_w16(a1 + SPROBJ_LIFETIME, 1);
        frame(G_Obj_ChaserMekkit, s);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 8), c1);
        EXPECT_EQ(mem_r16(a1 + SPROBJ_LIFETIME), 2);
        EXPECT_EQ(gv_rd(GV_sprobj_cursor), 120);
    }
}

// The octopus, with its destruction and art upload reached through the console-address table.
std::vector<std::string> s_calls;
std::vector<xlat_entry> s_table;
void fake_destroy(void) {
    s_calls.push_back("destroy");
}
void fake_upload(void) {
    s_calls.push_back("upload");
}

class Octopus : public EnemySteer {
  protected:
    void SetUp() override {
        EnemySteer::SetUp();
        s_calls.clear();
        s_table.assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
        for (xlat_entry &e : s_table) {
            if (e.addr == 0x06043C48u) e = {e.addr, fake_destroy, nullptr};
            if (e.addr == 0x06043F18u) e = {e.addr, fake_upload, nullptr};
        }
        xlat_set_table(s_table.data(), static_cast<u32>(s_table.size()));
    }
    // An octopus at (1000, 1000) facing the player straight along +X, its countdown n.
    static u32 octopus(u16 angle, s16 countdown) {
        wk_obj o;
        o.x = 1000 << 16;
        o.y = 1000 << 16;
        o.z = 30 << 16;
        o.params[0] = angle;
        o.params[2] = static_cast<u16>(countdown);
        o.depth = 100;
        const u32 s = wk_enemy(100, SLOT, o);
        player_at(1200, 1000);
        return s;
    }
    static u16 toward(void) {
        mem_w16(0x060A807Au, 1000);
        mem_w16(0x060A807Eu, 1000);
        G_Obj_FacingToPlayer();
        return reg_w(reg_cell(1));
    }
    // The frames (1-based) on which a shot was fired over n frames.
    static std::vector<int> shots(u32 s, int n) {
        std::vector<int> v;
        for (int f = 1; f <= n; f++) {
            mem_w16(gt_at(GT_sound_request, 0), 0);
            frame(G_Obj_Mekkit_Octopus, s);
            if (mem_r16(gt_at(GT_sound_request, 0)) == 0x4D) v.push_back(f);
        }
        return v;
    }
};

TEST_F(Octopus, FiresWhenFacingLongEnough) {
    struct row {
        s16 countdown;
        std::vector<int> fired;
    };
    const row rows[] = {
        {3, {3, 123, 243}}, {1, {1, 121, 241}}, {0, {1, 121, 241}}, {-7, {1, 121, 241}}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.countdown);
        wk_reset();
        SetUp();
        const u32 s = octopus(0, r.countdown);
        const u16 t = toward();
        mem_w16(s + OBJ_SLOT_PARAMS, t);
        EXPECT_EQ(shots(s, 250), r.fired);
    }
}

// Turning toward the player restarts the 30-frame wait on every step; the shot leaves from the
// octopus's side at twice the heading's sine and cosine.
TEST_F(Octopus, TurnsThenAimsAndShoots) {
    const u32 s = octopus(0, 5);
    const u16 t = toward();
    ASSERT_EQ(t % 16, 0);
    const u16 start = static_cast<u16>((t + 0x40) & 0x7FE);
    mem_w16(s + OBJ_SLOT_PARAMS, start);
    // Four turning frames (0x40 by 16), then 30 frames of aim.
    EXPECT_EQ(shots(s, 34), std::vector<int>{34});
    const u32 shot = reg_l(reg_cell_b(1));
    EXPECT_TRUE(shots(s, 6).empty());
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), t);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), t);
    const s32 sn = sine(t), cs = cosine(t);
    EXPECT_EQ(mem_rs16(shot + SPROBJ_X), 1000 + ((sn * 32) >> 16) + 2);
    EXPECT_EQ(mem_rs16(shot + SPROBJ_Y), 1000 + ((cs * 32) >> 16));
    EXPECT_EQ(mem_rs16(shot + SPROBJ_Z), 39);
    EXPECT_EQ(mem_r32(shot + SPROBJ_VEL_X), u32(2 * sn));
    EXPECT_EQ(mem_r32(shot + SPROBJ_VEL_Y), u32(2 * cs));
    EXPECT_EQ(mem_r32(shot + SPROBJ_VEL_Z), 0u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), 120 - (40 - 34));
    // Every frame ran to its upload through the table.
    EXPECT_EQ(s_calls, std::vector<std::string>(40, "upload"));
}

TEST_F(Octopus, StruckGoesThroughTheTable) {
    const u32 s = octopus(0, 5);
    mem_w8(s + OBJ_SLOT_HIT, 3);
    frame(G_Obj_Mekkit_Octopus, s, 1, 1, 1);
    EXPECT_EQ(s_calls, std::vector<std::string>{"destroy"});
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 2);
}

} // namespace
