// The segment trail: a slow reference from the rules on host values against the routines over
// thousands of random frames (steering, parks, both chain lengths), the worked cases of the
// sector code, turning and moving, and the ring's write offsets, ages and parking.
#include "game/world/world.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "tests/support/trail_ref.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

constexpr u32 T = GT_level_work.addr; // the zone 5 boss keeps the record at level_work + 0
constexpr u32 RING = GT_height_map.addr;
constexpr u32 FIRST_SLOT = 0x060A5F40u; // slot 10
constexpr u32 CELL_SLOT = 0x060A809Cu, CELL_COUNT = 0x060A807Eu, CELL_READ = 0x060A8088u;
constexpr u32 CURSOR_AT = 0x06000400u; // where the random cursor points in these tests

// --- The console side -------------------------------------------------------------------------
void put(const ref_state &s) {
    mem_w32(T + 6, s.x);
    mem_w16(T + 10, static_cast<u16>(s.z));
    mem_w32(T + 12, s.y);
    mem_w16(T + 16, s.target_heading);
    mem_w16(T + 18, s.heading);
    mem_w16(T + 20, static_cast<u16>(s.write));
    mem_w16(T + 22, static_cast<u16>(s.tx));
    mem_w16(T + 24, static_cast<u16>(s.tz));
    mem_w16(T + 26, static_cast<u16>(s.ty));
    for (u32 i = 0; i < s.ring.size(); i++) mem_w16(RING + 2 * i, s.ring[i]);
}

void cells(int count, u32 first_slot = FIRST_SLOT) {
    reg_set_l(0x060A8080u, T);
    reg_set_l(CELL_SLOT, first_slot);
    mem_w16(CELL_COUNT, static_cast<u16>(count));
    reg_set_l(CELL_READ, 0x12345678u); // the routine sets its read position itself
}

void random_byte(u8 b) {
    mem_w16(CURSOR_AT, static_cast<u16>(0xA500u | b));
}

class SegmentTrail : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        gv_wr(GV_direction_table_ptr, WK_DIRECTIONS);
        gv_wr(GV_random_cursor, CURSOR_AT);
        ref_tables();
        mem_fill(T, 0, 64);
    }
    // Steers once from s with the random byte; the record as it is left.
    static void steer(ref_state &s, u8 random, int count = 8) {
        put(s);
        random_byte(random);
        cells(count);
        G_SegmentTrail_SteerHead();
    }
};

// Every frame: record, ring, segment fields and the three cells as the reference has them.
TEST_F(SegmentTrail, RoutinesMatchTheReferenceOverRandomFrames) {
    std::mt19937 rng(70);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    ref_state s;
    s.x = static_cast<u32>(pick(0, 4095)) << 16 | static_cast<u32>(pick(0, 0xFFFF));
    s.y = static_cast<u32>(pick(0, 4095)) << 16 | static_cast<u32>(pick(0, 0xFFFF));
    s.z = static_cast<s16>(pick(0, 400));
    s.heading = static_cast<u16>(pick(0, 0x3FF) * 2);
    for (u16 &w : s.ring) w = static_cast<u16>(pick(0, 0xFFFF));
    put(s);
    // Bytes around the record and the ring that neither routine may touch.
    mem_w16(T + 0, 0x1111);
    mem_w16(T + 28, 0x2222);
    mem_w16(RING + 370, 0x3333);
    std::vector<ref_segment> segs;
    for (int frame = 0; frame < 20000; frame++) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        if (pick(0, 40) == 0) {
            s.tx = static_cast<s16>(pick(-200, 4300));
            s.ty = static_cast<s16>(pick(-200, 4300));
            s.tz = static_cast<s16>(pick(0, 500));
            mem_w16(T + 22, static_cast<u16>(s.tx));
            mem_w16(T + 24, static_cast<u16>(s.tz));
            mem_w16(T + 26, static_cast<u16>(s.ty));
        }
        if (pick(0, 200) == 0) { // a jump of the head, as a boss places it by hand
            s.x = static_cast<u32>(pick(0, 4095)) << 16;
            s.y = static_cast<u32>(pick(0, 4095)) << 16;
            mem_w32(T + 6, s.x);
            mem_w32(T + 12, s.y);
        }
        const int r = pick(0, 9);
        const int count = r < 4 ? 8 : r < 8 ? 4 : pick(0, 7);
        const u8 random = static_cast<u8>(pick(0, 255));
        random_byte(random);
        cells(count);
        ref_cells want;
        if (pick(0, 5) == 0) { // parked: the caller writes the park and lays only
            s.x = (s.x & 0xFFFFu) | 1u << 16;
            s.y = (s.y & 0xFFFFu) | 1u << 16;
            s.z = 96;
            mem_w16(T + 6, 1);
            mem_w16(T + 10, 96);
            mem_w16(T + 12, 1);
            want = ref_lay(s, count, FIRST_SLOT, segs);
            G_SegmentTrail_LaySegments();
        } else {
            want = ref_steer(s, random, count, FIRST_SLOT, segs);
            G_SegmentTrail_SteerHead();
        }
        ASSERT_EQ(mem_r32(T + 6), s.x);
        ASSERT_EQ(mem_rs16(T + 10), s.z);
        ASSERT_EQ(mem_r32(T + 12), s.y);
        ASSERT_EQ(mem_r16(T + 16), s.target_heading);
        ASSERT_EQ(mem_r16(T + 18), s.heading);
        ASSERT_EQ(mem_rs16(T + 20), s.write);
        ASSERT_EQ(mem_rs16(T + 22), s.tx);
        ASSERT_EQ(mem_rs16(T + 24), s.tz);
        ASSERT_EQ(mem_rs16(T + 26), s.ty);
        ASSERT_EQ(mem_r16(T + 0), 0x1111);
        ASSERT_EQ(mem_r16(T + 28), 0x2222);
        ASSERT_EQ(mem_r16(RING + 370), 0x3333);
        for (u32 i = 0; i < s.ring.size(); i++) ASSERT_EQ(mem_r16(RING + 2 * i), s.ring[i]) << i;
        for (u32 k = 0; k < segs.size(); k++) {
            const u32 slot = FIRST_SLOT + 52 * k;
            ASSERT_EQ(mem_r32(slot + OBJ_SLOT_X), segs[k].x) << k;
            ASSERT_EQ(mem_rs16(slot + OBJ_SLOT_Z), segs[k].z) << k;
            ASSERT_EQ(mem_r32(slot + OBJ_SLOT_Y), segs[k].y) << k;
        }
        ASSERT_EQ(mem_r16(CELL_COUNT), want.count);
        ASSERT_EQ(reg_l(CELL_SLOT), want.slot);
        ASSERT_EQ(reg_l(CELL_READ), want.read);
        ASSERT_EQ(gv_rd(GV_random_cursor), CURSOR_AT);
    }
}

TEST_F(SegmentTrail, SectorOfTheTargetPicksTheDirectionWord) {
    // The kit's direction words are distinct, so the target heading names the sector.
    const struct {
        s16 ox, oy;
        int code;
    } rows[] = {
        {0, 5, 0},   {2, 0, 6},    {1, 0, 4},     {5, 5, 2},   {5, 3, 4},   {3, 5, 2},
        {2, 5, 0},   {12, 5, 6},   {10, 5, 4},    {-2, 0, 22}, {-1, 0, 20}, {0, -5, 8},
        {2, -1, 12}, {-5, -5, 26}, {-12, -5, 30}, {-2, 5, 16}, {-3, 5, 18}, {0, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "ox " << r.ox << " oy " << r.oy);
        ASSERT_EQ(ref_sector(r.ox, r.oy), r.code); // the reference agrees with the table
        ref_state s;
        s.x = 1000u << 16;
        s.y = 2000u << 16;
        s.tx = static_cast<s16>(1000 + r.ox);
        s.ty = static_cast<s16>(2000 + r.oy);
        steer(s, 0);
        EXPECT_EQ(mem_r16(T + 16), mem_r16(WK_DIRECTIONS + static_cast<u32>(r.code)));
    }
}

TEST_F(SegmentTrail, TurningAndMovingFollowTheHeading) {
    const u16 toward = mem_r16(WK_DIRECTIONS + 0); // the target straight along +Y
    const struct {
        u16 heading;
        u8 random;
        u16 after;
    } rows[] = {
        {toward, 0x3F, toward}, // equal: not turned
        {static_cast<u16>((toward + 2) & 0x7FE), 0x00, static_cast<u16>((toward + 2 - 16) & 0x7FE)},
        {static_cast<u16>((toward + 2) & 0x7FE), 0x41, static_cast<u16>((toward + 2 - 17) & 0x7FE)},
        {static_cast<u16>((toward + 0x400) & 0x7FE), 0xC0,
         static_cast<u16>((toward + 0x400 - 16) & 0x7FE)},
        {static_cast<u16>((toward + 0x402) & 0x7FE), 0x00,
         static_cast<u16>((toward + 0x402 + 16) & 0x7FE)},
        // An odd step (17) past the target lands on an even heading.
        {static_cast<u16>((toward - 2) & 0x7FE), 0x01, static_cast<u16>((toward - 2 + 17) & 0x7FE)},
        {static_cast<u16>((toward + 4) & 0x7FE), 0x3F, static_cast<u16>((toward + 4 - 79) & 0x7FE)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "heading " << r.heading << " random " << int(r.random));
        ref_state s;
        s.x = 1000u << 16;
        s.y = 1000u << 16;
        s.tx = 1000;
        s.ty = 1500;
        s.heading = r.heading;
        steer(s, r.random);
        EXPECT_EQ(mem_r16(T + 18), r.after);
        EXPECT_EQ(mem_r16(T + 18) & 1, 0);
    }
    // Moving: heading 0 goes toward +Y, 0x0200 toward +X, by the table's words x 4.
    const u32 sine = gv_rd(GV_sine_table_ptr);
    for (u16 h : {u16(0), u16(0x200), u16(0x400), u16(0x600), u16(0x7FE)}) {
        SCOPED_TRACE(testing::Message() << "heading " << h);
        mem_w16(WK_DIRECTIONS + 0, h); // the target keeps the heading where it is
        ref_state s;
        s.x = 1000u << 16 | 0x8000;
        s.y = 1000u << 16;
        s.tx = 1000;
        s.ty = 1500;
        s.heading = h;
        steer(s, 0);
        EXPECT_EQ(mem_r16(T + 18), h);
        const s32 dx = static_cast<s32>(mem_r32(T + 6) - (1000u << 16 | 0x8000));
        const s32 dy = static_cast<s32>(mem_r32(T + 12) - (1000u << 16));
        EXPECT_EQ(dx, mem_rs16(sine + h) * 4);
        EXPECT_EQ(dy, mem_rs16(sine + h + 0x200) * 4);
        if (h == 0) {
            EXPECT_GT(dy, 0);
            EXPECT_EQ(dx, 0);
        }
        if (h == 0x200) {
            EXPECT_GT(dx, 0);
            EXPECT_EQ(dy, 0);
        }
    }
}

TEST_F(SegmentTrail, HeightRisesTowardTheAimButSinksOnlyAbove96) {
    ref_state s;
    s.x = 500u << 16;
    s.y = 500u << 16;
    s.tx = 500;
    s.ty = 900;
    s.z = 150;
    s.tz = 40; // aim 56, below the floor of the sinking
    put(s);
    for (int f = 0; f < 80; f++) {
        random_byte(0);
        cells(8);
        G_SegmentTrail_SteerHead();
    }
    EXPECT_EQ(mem_rs16(T + 10), 96);
    mem_w16(T + 24, 300); // aim 316: one a frame up to it, then held
    for (int f = 0; f < 219; f++) {
        cells(8);
        G_SegmentTrail_SteerHead();
        ASSERT_EQ(mem_rs16(T + 10), 97 + f);
    }
    for (int f = 0; f < 5; f++) {
        cells(8);
        G_SegmentTrail_SteerHead();
        EXPECT_EQ(mem_rs16(T + 10), 316);
    }
    mem_w16(T + 24, 200);
    cells(8);
    G_SegmentTrail_SteerHead();
    EXPECT_EQ(mem_rs16(T + 10), 315);
}

TEST_F(SegmentTrail, RingWritesThirtySevenEntriesAndSegmentsLagByFixedAges) {
    // The head carries the frame number, so an entry's X names the frame that wrote it.
    std::vector<s16> offsets;
    for (int f = 0; f < 38; f++) {
        offsets.push_back(mem_rs16(T + 20));
        mem_w16(T + 6, static_cast<u16>(1000 + f));
        cells(8);
        G_SegmentTrail_LaySegments();
    }
    for (int i = 0; i < 37; i++) EXPECT_EQ(offsets[static_cast<u32>(i)], 10 * i);
    EXPECT_EQ(offsets[37], 0);
    // Frame 80 with nine segments: ages 36, 32 ... 4 frames behind the head.
    for (int f = 38; f <= 80; f++) {
        mem_w16(T + 6, static_cast<u16>(1000 + f));
        cells(8);
        G_SegmentTrail_LaySegments();
    }
    for (u32 k = 0; k < 9; k++)
        EXPECT_EQ(mem_r16(FIRST_SLOT + 52 * k + OBJ_SLOT_X), 1000 + 80 - (36 - 4 * k)) << k;
    EXPECT_EQ(reg_l(CELL_SLOT), FIRST_SLOT + 9 * 52);
    EXPECT_EQ(mem_r16(CELL_COUNT), 0xFFFF);
    // Five segments: 24, 20, 16, 12 and 8 frames behind, the slots after them untouched.
    const u32 sixth = FIRST_SLOT + 5 * 52;
    mem_w16(sixth + OBJ_SLOT_X, 0xBEEF);
    mem_w16(T + 6, 1000 + 81);
    cells(4);
    G_SegmentTrail_LaySegments();
    for (u32 k = 0; k < 5; k++)
        EXPECT_EQ(mem_r16(FIRST_SLOT + 52 * k + OBJ_SLOT_X), 1000 + 81 - (24 - 4 * k)) << k;
    EXPECT_EQ(mem_r16(sixth + OBJ_SLOT_X), 0xBEEF);
    EXPECT_EQ(reg_l(CELL_SLOT), sixth);
    EXPECT_LT(reg_l(CELL_READ) - RING, 370u);
}

TEST_F(SegmentTrail, ParkedLaysBringEverySegmentOntoTheParkedPoint) {
    // A head far away and a ring full of other places, then 37 parked frames.
    ref_state s;
    for (u32 e = 0; e < 37; e++) {
        s.ring[5 * e + 0] = static_cast<u16>(3000 + e);
        s.ring[5 * e + 2] = 400;
        s.ring[5 * e + 3] = static_cast<u16>(2000 + e);
    }
    s.x = 3000u << 16;
    s.y = 2000u << 16;
    s.z = 400;
    put(s);
    const u32 desc = wk_type(8, {});
    for (u32 k = 0; k < 9; k++) mem_w32(FIRST_SLOT + 52 * k + OBJ_SLOT_DESC, desc);
    for (int f = 0; f < 37; f++) {
        mem_w16(T + 6, 1);
        mem_w16(T + 10, 96);
        mem_w16(T + 12, 1);
        cells(8);
        G_SegmentTrail_LaySegments();
        if (f < 36) {
            EXPECT_NE(mem_r16(FIRST_SLOT + OBJ_SLOT_X), 1) << f; // the oldest lags
        }
    }
    // Every segment on the parked point, projected there as any slot on it would be.
    const u32 spare = 0x060A5D38u + 52 * 70;
    mem_w32(spare + OBJ_SLOT_DESC, desc);
    mem_w32(spare + OBJ_SLOT_X, 1u << 16);
    mem_w32(spare + OBJ_SLOT_Z, 96u << 16);
    mem_w32(spare + OBJ_SLOT_Y, 1u << 16);
    reg_set_l(CELL_SLOT, spare);
    G_World_ToScreen();
    for (u32 k = 0; k < 9; k++) {
        const u32 slot = FIRST_SLOT + 52 * k;
        EXPECT_EQ(mem_r32(slot + OBJ_SLOT_X), 1u << 16) << k;
        EXPECT_EQ(mem_r16(slot + OBJ_SLOT_Z), 96) << k;
        EXPECT_EQ(mem_r32(slot + OBJ_SLOT_Y), 1u << 16) << k;
        EXPECT_EQ(mem_r16(slot + OBJ_SLOT_SCREEN_X), mem_r16(spare + OBJ_SLOT_SCREEN_X)) << k;
        EXPECT_EQ(mem_r16(slot + OBJ_SLOT_SCREEN_Y), mem_r16(spare + OBJ_SLOT_SCREEN_Y)) << k;
    }
}

TEST_F(SegmentTrail, BothRoutinesAreReachedByTheirAddresses) {
    ref_state s;
    s.x = 100u << 16;
    s.y = 100u << 16;
    s.tx = 100;
    s.ty = 300;
    std::vector<ref_segment> segs;
    ref_state want = s;
    put(s);
    random_byte(5);
    cells(8);
    xlat_call<void>(0x06056218u);
    ref_steer(want, 5, 8, FIRST_SLOT, segs);
    EXPECT_EQ(mem_r32(T + 12), want.y);
    EXPECT_EQ(mem_rs16(T + 20), 10);
    cells(4);
    xlat_call<void>(0x06056488u);
    EXPECT_EQ(mem_rs16(T + 20), 20);
    EXPECT_EQ(reg_l(CELL_SLOT), FIRST_SLOT + 5 * 52);
}

} // namespace
