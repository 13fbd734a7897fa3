// The multi-slot enemies: the orbiting enemy's sway with its pauses and turns, its satellite's
// circle, parking and strike, and the segmented enemy's head and segments; both in the last
// slot, where their parts lie beyond the slot table.
#include "tests/game/program/enemy_rig.h"

#include <cmath>

namespace {

using namespace enemy_rig;

constexpr u32 ORBIT_TABLE = 0x06089C74u;
constexpr u32 SLOT = OBJ_SLOT_SIZE;

// The sway table: position p shows frame 4 (p / 2 % 32), written + 400 (mirrored) at every
// position that is a multiple of 4 plus 2.
u16 sway_frame(u16 pos) {
    const u16 f = static_cast<u16>(4 * ((pos / 2) % 32));
    return (pos / 2) % 2 ? static_cast<u16>(f + 400) : f;
}

class EnemyMulti : public EnemyRig {
  protected:
    void SetUp() override {
        EnemyRig::SetUp();
        std::vector<u16> t;
        for (u16 p = 0; p < 160; p += 2) t.push_back(sway_frame(p));
        wk_anim(ORBIT_TABLE, t);
    }
    // An orbiting enemy at (0x300, 0x280) with its satellite in the next slot.
    static u32 orbit(u16 pos, u16 pause, u16 speed, u16 angle, u32 k = 5) {
        wk_obj sat;
        sat.x = 0x00100000;
        sat.y = 0x00100000;
        sat.z = 0x00200000;
        wk_slot(k + 1, sat);
        wk_obj o;
        o.x = 0x0300'8000;
        o.y = 0x0280'4000;
        o.z = 0x00200000;
        o.anim_pos = pos;
        o.frame_wanted = 8;
        o.params[0] = pause;
        o.params[1] = speed;
        o.params[2] = angle;
        return current(12, o, k);
    }
};

TEST_F(EnemyMulti, OrbitSwayPausesAndTurnsAtItsTurningPoints) {
    struct row {
        u16 pos, pause, first, second;
        int tick;
        u16 want_pos, want_pause;
        bool stepped;
    } rows[] = {
        {10, 0, 0x1235, 0x0000, 0, 10, 0, false},   // no tick: nothing
        {10, 3, 0x1235, 0x0000, 1, 10, 2, false},   // a pause eats the tick
        {64, 1, 0x1235, 0x8000, 1, 64, 0, false},   // even at a turning point
        {10, 0, 0x1235, 0x0000, 1, 12, 0, true},    // an ordinary step
        {64, 0, 0x1237, 0x8000, 1, 72, 7, false},   // end of a half: turns and pauses
        {134, 0, 0xFFF0, 0x0000, 1, 2, 0, false},   // pause r & 15 = 0
        {32, 0, 0x000C, 0x8000, 1, 34, 12, true},   // middle, second word negative: goes on
        {32, 0, 0x000C, 0x7FFF, 1, 104, 12, false}, // middle, second word positive: turns
        {102, 0, 0x0009, 0x0000, 1, 34, 9, false},  {102, 0, 0x0009, 0xFFFF, 1, 104, 9, true},
        {136, 0, 0x0001, 0x0000, 1, 138, 0, true}, // 136 is no turning point
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.pos) + " pause " + std::to_string(r.pause) + " words " +
                     std::to_string(r.first) + "/" + std::to_string(r.second));
        const u32 s = orbit(r.pos, r.pause, 0, 0);
        mem_w16(s + OBJ_SLOT_ATTR, 0x0800);
        wk_random_words({r.first, r.second});
        frame(G_Obj_OrbitMekkit, r.tick);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.want_pos);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), r.want_pause);
        const u16 f = r.stepped ? sway_frame(r.want_pos) : 8;
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), f >= 400 ? f - 400 : f);
        // The mirror bit follows a step's frame; without a step it stays as it was.
        const bool mirror = r.stepped ? f >= 400 : true;
        EXPECT_EQ((mem_r16(s + OBJ_SLOT_ATTR) & 0x0800) != 0, mirror);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
        EXPECT_TRUE(log().empty());
    }
}

TEST_F(EnemyMulti, SatelliteCirclesEveryFrameAndIsProjectedFirst) {
    // The satellite's offset is the sine table's entry times 48, shifted down 16 (rounding
    // toward minus infinity); the angle wraps within the turn both ways.
    struct row {
        u16 angle, speed, next;
    } rows[] = {{0, 0x100, 0x100}, {0x100, 0x100, 0x200}, {0x200, 6, 0x206},  {0x400, 0x7FE, 0x3FE},
                {0x600, 0x200, 0}, {0x7FC, 6, 2},         {0, 0xFFFE, 0x7FE}, {0x2AA, 0x10, 0x2BA}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.angle);
        // Paused: the sway holds, the circle goes on.
        const u32 s = orbit(40, 5, r.speed, r.angle);
        const u32 sat = s + SLOT;
        frame(G_Obj_OrbitMekkit, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), 4u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), r.next);
        const s32 sn = static_cast<s32>(std::lround(16384.0 * std::sin(r.angle / 2 * M_PI / 512)));
        const s32 cs = static_cast<s32>(std::lround(16384.0 * std::cos(r.angle / 2 * M_PI / 512)));
        const s32 dx = static_cast<s32>(std::floor(sn * 48 / 65536.0));
        const s32 dy = static_cast<s32>(std::floor(cs * 48 / 65536.0));
        EXPECT_EQ(mem_r16(sat + OBJ_SLOT_X), static_cast<u16>(0x300 + dx));
        EXPECT_EQ(mem_r16(sat + OBJ_SLOT_Y), static_cast<u16>(0x280 + dy));
        EXPECT_EQ(mem_r16(sat + OBJ_SLOT_X + 2), 0u) << "fractions are the satellite's own";
        EXPECT_EQ(mem_r32(sat + OBJ_SLOT_Z), 0x00200000u);
        EXPECT_EQ(mem_r32(CELL_RECORD), sat);
        // Its projection is that of its new place.
        const u32 proj = mem_r32(sat + OBJ_SLOT_SCREEN_X);
        mem_w32(sat + OBJ_SLOT_SCREEN_X, 0);
        G_World_ToScreen();
        EXPECT_EQ(mem_r32(sat + OBJ_SLOT_SCREEN_X), proj);
    }
}

// The extended edition's parking: the satellite held at (1, 1), its address in the cell.
int park(void) {
    const u32 sat = mem_r32(CUR) + SLOT;
    mem_w16(sat + OBJ_SLOT_X, 1);
    mem_w16(sat + OBJ_SLOT_Y, 1);
    mem_w32(CELL_RECORD, sat);
    return 1;
}

TEST_F(EnemyMulti, ParkedSatelliteStaysWhereTheHookPutItWhileTheAngleRuns) {
    g_port_calls.port_rp_orbit_park = park;
    const u32 s = orbit(40, 0, 0x40, 0x100);
    const u32 sat = s + SLOT;
    for (int f = 1; f <= 3; f++) {
        frame(G_Obj_OrbitMekkit, 0);
        EXPECT_EQ(mem_r16(sat + OBJ_SLOT_X), 1u);
        EXPECT_EQ(mem_r16(sat + OBJ_SLOT_Y), 1u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), 0x100u + 0x40u * f);
        const u32 proj = mem_r32(sat + OBJ_SLOT_SCREEN_X);
        mem_w32(sat + OBJ_SLOT_SCREEN_X, 0);
        G_World_ToScreen();
        EXPECT_EQ(mem_r32(sat + OBJ_SLOT_SCREEN_X), proj) << "projected where it was parked";
    }
}

TEST_F(EnemyMulti, StruckOrbiterMarksItsSatelliteAndIsDestroyed) {
    const u32 s = orbit(10, 0, 0x40, 0x100);
    const u32 sat = s + SLOT;
    mem_w8(sat + OBJ_SLOT_HIT, 0x80);
    mem_w16(sat + OBJ_SLOT_EXTENT_A, 0x1818);
    mem_w8(s + OBJ_SLOT_HIT, 0x41);
    frame(G_Obj_OrbitMekkit, 1);
    EXPECT_EQ(log(), (std::vector<call>{{"destroy", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 12u) << "the tick step came first";
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0x40u);
    EXPECT_EQ(mem_r8(sat + OBJ_SLOT_HIT), 0x81u);
    EXPECT_EQ(mem_r16(sat + OBJ_SLOT_EXTENT_A), 0u);
    EXPECT_EQ(mem_r16(sat + OBJ_SLOT_X), 0x10u) << "not moved";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), 0x100u) << "the angle stays";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFFu) << "no art of its own";
}

// A head at slot k with four segments and a fifth slot after them.
u32 segmented(u32 k, u16 signal) {
    for (u32 i = 1; i <= 5; i++) {
        wk_obj seg;
        seg.x = static_cast<s32>((0x200 + 16 * i) << 16);
        seg.extent_a = 0x10;
        seg.extent_b = 0x12;
        seg.cls = 2;
        wk_slot(k + i, seg);
        mem_w8(gt_at(GT_obj_slot, k + i) + OBJ_SLOT_HIT, 0x02);
    }
    wk_obj head;
    head.frame_wanted = 12;
    head.anim_pos = 6;
    head.params[0] = signal;
    head.params[1] = 0x5555;
    return EnemyRig::current(16, head, k);
}

TEST_F(EnemyMulti, StruckHeadMarksItsFourSegmentsAndGoesWithTheSecondExplosion) {
    const u32 s = segmented(5, 0x0600);
    mem_w8(s + OBJ_SLOT_HIT, 1);
    frame(G_Obj_SegmentedMekkit_Head, 1);
    EXPECT_EQ(log(), (std::vector<call>{{"destroy2", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0u);
    for (u32 i = 1; i <= 5; i++) {
        SCOPED_TRACE(i);
        const u32 seg = s + i * SLOT;
        EXPECT_EQ(mem_r8(seg + OBJ_SLOT_HIT), i <= 4 ? 0x03u : 0x02u);
        EXPECT_EQ(mem_r16(seg + OBJ_SLOT_EXTENT_A), i <= 4 ? 0u : 0x1012u);
    }
    EXPECT_EQ(mem_r16(0x0609807Eu), 0x3Du) << "the head's own sound is not asked then";
    // Each segment then goes by its own handler, alone.
    for (u32 i = 1; i <= 4; i++) {
        mem_w32(CUR, s + i * SLOT);
        frame(G_Obj_SegmentedMekkit_Body, 0);
        EXPECT_EQ(mem_r8(s + i * SLOT + OBJ_SLOT_HIT), 0x02u);
    }
    EXPECT_EQ(log().size(), 5u);
    EXPECT_EQ(log().back(), (call{"destroy2", s + 4 * SLOT}));
}

TEST_F(EnemyMulti, HeadAndSegmentsNeitherMoveNorAnimateAndSendTheirArt) {
    for (u16 signal : {u16{0x0600}, u16{0x0601}, u16{0}, u16{0x0700}}) {
        SCOPED_TRACE(signal);
        const u32 s = segmented(5, signal);
        for (int f = 0; f < 3; f++) {
            frame(G_Obj_SegmentedMekkit_Head, f % 2);
            EXPECT_EQ(mem_r16(0x0609807Eu), signal == 0x0600 ? 0x87u : 0u);
        }
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 6u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 12u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), 0x5555u);
        const u32 seg = s + SLOT;
        mem_w16(seg + OBJ_SLOT_FRAME_WANTED, 8);
        mem_w32(seg + OBJ_SLOT_DESC, mem_r32(s + OBJ_SLOT_DESC));
        mem_w32(CUR, seg);
        frame(G_Obj_SegmentedMekkit_Body, 1);
        EXPECT_EQ(mem_r16(seg + OBJ_SLOT_FRAME_SHOWN), 8u);
        EXPECT_EQ(mem_r16(seg + OBJ_SLOT_X), 0x210u);
        EXPECT_TRUE(log().empty());
    }
}

// With the real destruction: the head goes with the second explosion and frees its own bird;
// each segment then frees one when its kind byte is 1 to 4.
TEST_F(EnemyMulti, DestroyedHeadAndSegmentsFreeTheirOwnBirds) {
    xlat_install_game_table();
    const s8 kinds[5] = {2, 1, 0, 3, 5};
    u32 slots[5];
    for (u32 i = 0; i < 5; i++) {
        wk_obj o;
        o.x = static_cast<s32>((0x200 + 16 * i) << 16);
        o.y = 0x01800000;
        o.cls = kinds[i];
        o.extent_a = 0x10;
        slots[i] = wk_enemy(i == 0 ? 16 : 20, 10 + i, o);
    }
    mem_w8(slots[0] + OBJ_SLOT_HIT, 1);
    mem_w32(CUR, slots[0]);
    frame(G_Obj_SegmentedMekkit_Head, 0);
    for (u32 i = 1; i < 5; i++) {
        mem_w32(CUR, slots[i]);
        frame(G_Obj_SegmentedMekkit_Body, 0);
    }
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(mem_r16(slots[i] + OBJ_SLOT_TYPE), 48u) << i;
    EXPECT_EQ(gv_rd(GV_bird_spawn_offset), 12u);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 0)), 1u);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 1)), 1u);
    EXPECT_EQ(mem_r8(gt_at(GT_bird_kind_counts, 2)), 1u);
    EXPECT_EQ(gv_rd(GV_creature_list_len), 6u);
    const u32 listed[3] = {slots[0], slots[1], slots[3]};
    for (u32 i = 0; i < 3; i++)
        EXPECT_EQ(mem_r16(gt_at(GT_creature_list, i)), static_cast<u16>(listed[i] - 0x060A5D36u));
}

// Slot 79's parts lie beyond the slot table: they are written there, inside the image, and
// nothing else of the slots or of what follows them changes.
TEST_F(EnemyMulti, PartsOfAnEnemyInTheLastSlotStayInTheWordsAfterTheTable) {
    const u32 last = gt_at(GT_obj_slot, 79);
    const u32 beyond = last + SLOT;
    const u32 lo = GT_obj_slot.addr;
    const u32 hi = GT_draw_behind_bits.addr + 0x100;
    struct kind {
        u16 code;
        void (*fn)(void);
        u32 reach; // bytes after the slot table it may write
    } kinds[] = {{12, G_Obj_OrbitMekkit, SLOT}, {16, G_Obj_SegmentedMekkit_Head, 4 * SLOT}};
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.code);
        for (u32 a = beyond; a < beyond + 4 * SLOT; a++) mem_w8(a, 0xA4);
        wk_obj o;
        o.x = 0x01000000;
        o.y = 0x01000000;
        o.params[0] = 0x0600;
        o.params[1] = 2;
        o.params[2] = 0x200;
        const u32 s = current(k.code, o, 79);
        ASSERT_EQ(s, last);
        std::vector<u8> before(hi - lo);
        for (u32 a = lo; a < hi; a++) before[a - lo] = mem_r8(a);
        for (u8 hit : {u8{0}, u8{1}}) {
            mem_w8(s + OBJ_SLOT_HIT, hit);
            frame(k.fn, 1);
        }
        for (u32 a = lo; a < hi; a++) {
            if (a >= last && a < beyond + k.reach) continue;
            ASSERT_EQ(mem_r8(a), before[a - lo]) << std::hex << a;
        }
        const u32 parts = k.reach / SLOT;
        for (u32 i = 0; i < parts; i++) {
            EXPECT_EQ(mem_r8(beyond + i * SLOT + OBJ_SLOT_HIT), 0xA5u);
            EXPECT_EQ(mem_r16(beyond + i * SLOT + OBJ_SLOT_EXTENT_A), 0u);
        }
        if (k.code == 12) {
            EXPECT_EQ(mem_r16(beyond + OBJ_SLOT_X), 0x100u + 12u);
        }
    }
}

} // namespace
