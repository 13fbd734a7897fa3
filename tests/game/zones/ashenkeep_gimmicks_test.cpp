// Zone 2's gimmicks called as the act scripts call them: the floor step (raised pairs, slides,
// hazards, debris), the crumbling-block pool against a slow reference over random camera walks,
// the flail arms, the fireball launchers and the animated art step.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/game/port_answers.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
// Words of the level work area as the steps use them: +2 counts debris still to throw, +4, +6 and
// +8 give its X, Z and Y, +10 is the art counter and +12 the fireball cooldown. The area is shared
// between steps: a crumbling block fills +2 to +8 when it falls, and the floor step throws the
// pieces from there.
constexpr u32 LW = GT_level_work.addr;
// Scratch address for known bytes. The debris test points GV_random_cursor here, so the expected
// positions and speeds can be worked out from the same bytes the step reads.
constexpr u32 RANDOM_AT = 0x00257000u;

// Common start for the zone's tests: a reset world with the hero at cell 0x7F7E, which none of the
// tests' gimmicks occupy, and an empty height change list. The derived fixtures add the register
// setup for their own step.
class AshenkeepGimmicks : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        port_answers_reset();
        zk_ashenkeep_act(7, 0, 0);
        zk_hero_at(0x7F7E, 0x200);
        zk_camera_at(0x0400, 0x0400);
        // A non-zero divider marks an odd frame, on which the art step queues no stream request.
        // Tests that need an even frame set it to 0 themselves.
        zk_divider(1);
        gv_wr(GV_height_change_len, 0);
    }
    // Drops replaced port calls such as log_miss, so that a hook does not outlive its test.
    void TearDown() override { port_calls_reset_for_test(); }
    // Loads the emulated registers the floor step reads its arguments from: player record, height
    // map, player cell and pair table. The cell is copied from the player record, so the hero must
    // be placed before this call.
    static void floor(u32 pairs) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8088u, GT_height_map.addr);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        reg_set_l(0x060A809Cu, pairs);
        G_Ashenkeep_UpdateFloorGimmicks();
    }
};

// --- Floor step --------------------------------------------------------------------------

TEST_F(AshenkeepGimmicks, RaisedPairs) {
    // Pair i has cell A at 0x1000 + 0x100 * i, cell B right beside it at A + 2, and the height
    // threshold 100 + i. Distinct thresholds show which pair's value was compared.
    std::vector<zk_pair> seven;
    for (s16 i = 0; i < 7; i++)
        seven.push_back({static_cast<s16>(0x1000 + 0x100 * i), static_cast<u16>(0x1002 + 0x100 * i),
                         static_cast<s16>(100 + i)});
    const u32 table = zk_pairs(8, seven);
    struct row {
        const char *name;
        u16 cell;
        s16 z;
        u16 ground;
        std::vector<s16> want;
        bool slowed;
    } rows[] = {
        {"elsewhere in the air", 0x7F7E, 0, 0, {}, false},
        {"over B of pair 2 at the threshold", 0x1102, 101, 0, {-0x1000, -0x1002}, true},
        {"over B of pair 2 above", 0x1102, 200, 0, {-0x1000, -0x1002}, true},
        {"over A of pair 1 below", 0x1000, 99, 0, {}, false},
        {"on the ground", 0x7F7E, 0, 1, {}, false},
    };
    // A raised pair adds two entries, A then B, both negated; a positive offset in the same list
    // lowers a cell. With the hero airborne and over none of the cells, the seven pairs give 14
    // entries. Over pair 2 the walk stops there, so only pair 1's entries, queued before it,
    // remain.
    for (s16 i = 0; i < 7; i++) {
        rows[0].want.push_back(static_cast<s16>(-(0x1000 + 0x100 * i)));
        rows[0].want.push_back(static_cast<s16>(-(0x1002 + 0x100 * i)));
    }
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        gv_wr(GV_height_change_len, 0);
        zk_hero_at(r.cell, r.z, 16, 16, r.ground);
        // Two different odd values, so that an untouched speed can be told from the 0x4000 written
        // to both fields. The slowing happens only when the hero is over a pair at or above its
        // threshold: at z 101 over pair 2 it does, at z 99 over pair 1 (threshold 100) it does
        // not.
        mem_w32(P + PLAYER_REC_VZ, 0x12345);
        mem_w32(P + PLAYER_REC_LAUNCH_VZ, 0x6789);
        floor(table);
        EXPECT_EQ(zk_changes(), r.want);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.slowed ? 0x4000u : 0x12345u);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), r.slowed ? 0x4000u : 0x6789u);
    }
    // A table ending at once: the length is rewritten with the old value, entries kept.
    gv_wr(GV_height_change_len, 4);
    // The list length counts bytes, so 4 stands for two words, here 0x0123 and 0x0456.
    mem_w32(GT_height_change_list.addr, 0x01230456u);
    zk_hero_at(0x7F7E, 0, 16, 16, 0);
    floor(zk_pairs(8, {}));
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x0123, 0x0456}));
}

// Sixty pairs would queue 120 entries, but the list takes 31 words (62 bytes) and needs the word
// at +62 for its end mark. 31 is odd, so the cut falls inside the sixteenth pair: its A is queued
// and its B is not. The missing table end is reported once.
TEST_F(AshenkeepGimmicks, PairTableWithoutItsEndStopsAtTheFullList) {
    std::vector<zk_pair> many;
    for (s16 i = 0; i < 60; i++)
        many.push_back({static_cast<s16>(2 + 4 * i), static_cast<u16>(4 + 4 * i), 0});
    const u32 table = zk_pairs(8, many, false);
    const u16 slot0 = mem_r16(zk_slot(0, 0));
    zk_hero_at(0x7F7E, 0, 16, 16, 0);
    const std::string err = test_stderr_of([&] { floor(table); });
    EXPECT_EQ(zk_changes().size(), 31u);
    EXPECT_EQ(gv_rd(GV_height_change_len), 62);
    EXPECT_EQ(mem_r16(zk_slot(0, 0)), slot0);
    EXPECT_EQ(mem_r16(GT_height_change_list.addr + 62), 0); // the end word's place
    EXPECT_EQ(zk_warnings(err), 1u) << err;
}

TEST_F(AshenkeepGimmicks, SlideHoldsInputAndWalksToTheCellCentre) {
    const u32 pairs = zk_pairs(8, {});
    // The word 0x0455 in the height map is what makes this cell a slide.
    mem_w16(zk_cell_addr(0x2010), 0x0455);
    zk_hero_at(0x2010, 32, 5, 27, 1);
    std::vector<u32> sounds, held;
    for (u32 f = 0; f < 40; f++) {
        // Both requests are cleared before each call, so a value found afterwards was written in
        // this very frame and not left from an earlier one.
        mem_w16(GT_sound_request.addr, 0);
        mem_w32(GV_forced_input_frames.addr, 0);
        floor(pairs);
        if (mem_r16(GT_sound_request.addr) == 0xAB) sounds.push_back(f);
        if (mem_r32(GV_forced_input_frames.addr) == 0x000200FFu) held.push_back(f);
        if (f == 0) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_SLIPPERY), 1);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 2);
            // A cell offset holds the row in its high byte and twice the column in its low byte,
            // and a cell is 32 units wide. For 0x2010 that is column 8 and row 32, so the centre
            // is 8 * 32 + 16 = 272 by 32 * 32 + 16 = 1040. The hero started off centre, at 5 and
            // 27 inside the cell.
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0x10 * 16 + 16);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Y), 0x20 * 32 + 16);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_Z), 32);
        }
        // The slide runs for 32 frames, 0 to 31. The walk target must still stand on frame 30 and
        // is cleared on the last frame, the same one that holds the input for the last time.
        if (f == 30) {
            EXPECT_NE(mem_r16(P + PLAYER_REC_WALK_X), 0);
        }
        if (f == 31) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_WALK_X), 0);
        }
    }
    EXPECT_EQ(sounds, (std::vector<u32>{0, 8, 16, 24}));
    EXPECT_EQ(held.size(), 32u);
    EXPECT_EQ(held.back(), 31u);
    // Still slippery: a second slide cell starts nothing.
    mem_w16(zk_cell_addr(0x2012), 0x0455);
    zk_hero_at(0x2012, 32, 5, 5, 1);
    // Cleared so that a newly started slide would show as action 2.
    mem_w16(P + PLAYER_REC_ACTION, 0);
    floor(pairs);
    EXPECT_EQ(mem_r16(LW + 0), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 0);
}

TEST_F(AshenkeepGimmicks, HazardCellsRequestHurtOnTheGroundOnly) {
    const u32 pairs = zk_pairs(8, {});
    mem_w16(zk_cell_addr(0x3030), 0x02FF);
    // Only a hurt word of 0 on the ground becomes 0xFFFF. Any other value is a request or count
    // already under way and must survive, which 5 and 0xFFFE check at both ends of the range.
    struct row {
        u16 ground, hurt_before, hurt_after;
    } rows[] = {{1, 0, 0xFFFF}, {1, 5, 5}, {1, 0xFFFE, 0xFFFE}, {0, 0, 0}};
    for (const row &r : rows) {
        zk_hero_at(0x3030, 16, 16, 16, r.ground);
        mem_w16(P + PLAYER_REC_HURT, r.hurt_before);
        floor(pairs);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hurt_after) << r.ground << " " << r.hurt_before;
    }
}

TEST_F(AshenkeepGimmicks, DebrisFiveFromFiveCursorPositions) {
    const u32 pairs = zk_pairs(8, {});
    // 37 is odd, so the 64 bytes all differ and a read from the wrong offset gives a wrong result.
    for (u32 i = 0; i < 64; i++) mem_w8(RANDOM_AT + i, static_cast<u8>(i * 37 + 11));
    mem_w16(LW + 2, 5);
    mem_w16(LW + 4, 0x1234);
    mem_w16(LW + 6, 100);
    mem_w16(LW + 8, 0x0567);
    std::vector<u32> objects;
    for (u32 f = 0; f < 6; f++) {
        // The cursor moves on by 8 bytes for each frame because the step itself leaves it in
        // place. The sixth frame finds the count at 0 and must create nothing.
        const u32 r = RANDOM_AT + 8 * f;
        gv_wr(GV_random_cursor, r);
        zk_divider(static_cast<u16>(f & 1));
        // Cleared first, since the step leaves the new object's address here; 0 afterwards means
        // that no object was made.
        reg_set_l(0x060A8074u, 0);
        floor(pairs);
        if (f == 5) {
            EXPECT_EQ(reg_l(0x060A8074u), 0u); // nothing left to throw
            break;
        }
        EXPECT_EQ(mem_r16(LW + 2), 4 - f);
        const u32 s = reg_l(0x060A8074u);
        ASSERT_NE(s, 0u);
        objects.push_back(s);
        // The position keeps the cell and takes a random place inside it: the low five bits are
        // replaced. On frame 0 byte 1 is 48, and 48 & 31 = 16, so X is 0x1220 + 0x10 = 0x1230;
        // byte 3 is 122, which gives 26 and Y 0x057A.
        EXPECT_EQ(mem_r16(s + SPROBJ_X), (0x1234 & 0xFFE0) | (mem_r8(r + 1) & 31));
        EXPECT_EQ(mem_r16(s + SPROBJ_Y), (0x0567 & 0xFFE0) | (mem_r8(r + 3) & 31));
        EXPECT_EQ(mem_r16(s + SPROBJ_Z), 100);
        // Speeds are 16.16 fixed point, so this is -3.0. The sideways speeds are a signed random
        // word doubled: on frame 0 the X word is 0x9FC4, or -24636, and the speed is -49272.
        EXPECT_EQ(mem_r32(s + SPROBJ_VEL_Z), 0xFFFD0000u);
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_X), 2 * mem_rs16(r + 4));
        EXPECT_EQ(mem_rs32(s + SPROBJ_VEL_Y), 2 * mem_rs16(r + 6));
        EXPECT_EQ(mem_r8(s + SPROBJ_ATTR) & 0x08, (f & 1) ? 0 : 0x08) << f;
        EXPECT_EQ(gv_rd(GV_random_cursor), r); // read, never moved
    }
    for (u32 i = 1; i < objects.size(); i++) EXPECT_NE(objects[i], objects[i - 1]);
}

// --- Crumbling blocks ----------------------------------------------------------------------

std::vector<std::pair<s32, s32>> s_miss_calls;
int (*s_real_miss)(int, int);
// Stands in for the port's X test of the block pool: it notes the arguments and passes the real
// answer through, so the pool behaves as it would without it.
int log_miss(int dist_x, int range) {
    s_miss_calls.push_back({dist_x, range});
    return s_real_miss(dist_x, range);
}

class AshenkeepBlocks : public AshenkeepGimmicks {
  protected:
    void SetUp() override {
        AshenkeepGimmicks::SetUp();
        // The real function has to be saved before the hook goes in. The other way round, log_miss
        // would call itself without end.
        s_real_miss = g_port_calls.port_pool_miss_x;
        g_port_calls.port_pool_miss_x = log_miss;
        s_miss_calls.clear();
    }
    u32 table = 0;
    // Writes the block table and sets each block's cell to its standing word, so the blocks start
    // intact. A test that wants a fallen block changes the cell after this call. Negative cells
    // are skipped because they lie outside the map.
    void blocks(const std::vector<zk_crumble> &b) {
        table = zk_crumbles(9, b);
        for (const zk_crumble &c : b)
            if (c.cell >= 0) mem_w16(zk_cell_addr(static_cast<u32>(c.cell)), c.standing);
    }
    void step(void) {
        reg_set_l(0x060A8070u, P);
        reg_set_l(0x060A8088u, GT_height_map.addr);
        mem_w16(0x060A80BAu, mem_r16(P + PLAYER_REC_CELL));
        // A loop count less one: 22 makes the step visit 23 entries of 14 bytes each. Tables given
        // fewer blocks still have 23 entries visited.
        mem_w16(0x060A80A6u, 22);
        reg_set_l(0x060A8074u, table);
        G_Ashenkeep_UpdateCrumblingBlocks();
    }
    // The word a pool slot keeps at +36 to name the entry it shows: the address of the entry's
    // second word, taken from a fixed base and cut to 16 bits. Neighbouring entries differ by 14,
    // so comparing tags tells whether a slot still belongs to the same entry.
    u16 tag(u32 i) const { return static_cast<u16>(table + 14 * i + 2 - 0x002018B4u); }
};

// Builds an entry whose view test point is (x, y) and whose object stands 8 units further on both
// axes at height 40. The gap lets the tests tell the test point from the placed position.
zk_crumble block_at(u16 x, u16 y, s16 cell, u16 standing) {
    return {x, y, static_cast<u16>(x + 8), 40, static_cast<u16>(y + 8), cell, standing};
}

TEST_F(AshenkeepBlocks, PoolSlotsFollowTheIndex) {
    // Entry i uses slot 5 + (i + 1) % 4, so entries 0 to 3 go to slots 6, 7, 8 and 5. Entry 4
    // would land on slot 6 again and replace entry 0, hence it is moved out of view.
    std::vector<zk_crumble> b;
    for (u16 i = 0; i < 5; i++)
        b.push_back(block_at(0x0410 + 4 * i, 0x0410, 0x2000 + 2 * i, 0x3000));
    b[4].test_x = 0x3000; // entry 4 out of view
    blocks(b);
    step();
    EXPECT_EQ(mem_r16(zk_slot(6, 36)), tag(0));
    EXPECT_EQ(mem_r16(zk_slot(7, 36)), tag(1));
    EXPECT_EQ(mem_r16(zk_slot(8, 36)), tag(2));
    EXPECT_EQ(mem_r16(zk_slot(5, 36)), tag(3));
    EXPECT_EQ(mem_r16(zk_slot(5, 6)), 0x0410 + 12 + 8);
    EXPECT_EQ(mem_r16(zk_slot(5, 10)), 40);
    EXPECT_EQ(mem_r16(zk_slot(5, 14)), 0x0418);
    EXPECT_EQ(mem_r16(zk_slot(5, 26)), 0xFFFF);
    EXPECT_NE(mem_r16(zk_slot(5, 18)), 0);                // projected
    EXPECT_EQ(reg_l(0x060A809Cu), zk_slot(5 + (23 % 4))); // the cursor on the last slot used
    // One call of the seam per entry, in order, with the 16-bit offset and the width.
    ASSERT_EQ(s_miss_calls.size(), 23u);
    EXPECT_EQ(s_miss_calls[0], (std::pair<s32, s32>{0x10, 360}));
    EXPECT_EQ(s_miss_calls[4], (std::pair<s32, s32>{0x3000 - 0x400, 360}));
    // The filler entries after the given five have their X at 0xC000. The distance 0xBC00 arrives
    // as the signed value -17408, which shows that the difference is cut to 16 bits before the
    // call.
    EXPECT_EQ(s_miss_calls[5], (std::pair<s32, s32>{static_cast<s16>(0xC000 - 0x400), 360}));
}

TEST_F(AshenkeepBlocks, AFallThenTheObjectParked) {
    blocks({block_at(0x0410, 0x0410, 0x2080, 0x3000)});
    mem_w16(P + PLAYER_REC_CELL, 0x2080);
    // A slot that changes owner is only filled in that frame. Even with the hero on the cell, the
    // fall has to wait for the next step, when the tag already matches.
    step(); // placed only
    EXPECT_EQ(mem_r16(zk_cell_addr(0x2080)), 0x3000);
    mem_w16(GT_sound_request.addr, 0);
    step();
    // Falling takes 0x2000 off the standing word. The slot keeps its place during this frame, so
    // the debris starts from the block's position; the next step sees that the cell no longer
    // stands and parks the object at Y 20000.
    EXPECT_EQ(mem_r16(zk_cell_addr(0x2080)), 0x1000);
    EXPECT_EQ(mem_r16(LW + 2), 5);
    EXPECT_EQ(mem_r16(LW + 4), 0x0418);
    EXPECT_EQ(mem_r16(LW + 6), 40);
    EXPECT_EQ(mem_r16(LW + 8), 0x0418);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x59);
    EXPECT_EQ(mem_r16(zk_slot(6, 14)), 0x0418);
    mem_w16(GT_sound_request.addr, 0);
    mem_w16(LW + 2, 0);
    step();
    EXPECT_EQ(mem_r16(zk_cell_addr(0x2080)), 0x1000); // once
    EXPECT_EQ(mem_r16(LW + 2), 0);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
    EXPECT_EQ(mem_r16(zk_slot(6, 14)), 20000);
}

TEST_F(AshenkeepBlocks, AFallenBlockEntersTheViewParked) {
    blocks({block_at(0x1410, 0x0410, 0x2080, 0x3000)});
    mem_w16(zk_cell_addr(0x2080), 0x1000);
    step();
    EXPECT_NE(mem_r16(zk_slot(6, 36)), tag(0));
    zk_camera_at(0x1400, 0x0400);
    // Zeroed so that a non-zero value after the step proves the projection ran for the parked
    // object too.
    mem_w16(zk_slot(6, 18), 0);
    step();
    EXPECT_EQ(mem_r16(zk_slot(6, 36)), tag(0));
    EXPECT_EQ(mem_r16(zk_slot(6, 14)), 20000);
    EXPECT_NE(mem_r16(zk_slot(6, 18)), 0); // projected there
}

TEST_F(AshenkeepBlocks, SlipperyLowersEveryShownStandingBlock) {
    blocks({block_at(0x0410, 0x0410, 0x2080, 0x3000), block_at(0x0420, 0x0410, 0x2082, 0x3000),
            block_at(0x0430, 0x0410, 0x2084, 0x3000)});
    // Places the three blocks first, because a slot being claimed does nothing else in that frame
    // and would queue no lowering.
    step();
    for (u16 slippery : {0, 1}) {
        gv_wr(GV_height_change_len, 0);
        mem_w16(P + PLAYER_REC_SLIPPERY, slippery);
        step();
        EXPECT_EQ(zk_changes(),
                  slippery ? (std::vector<s16>{0x2080, 0x2082, 0x2084}) : std::vector<s16>{});
    }
}

TEST_F(AshenkeepBlocks, TheViewEdges) {
    // Both limits belong to the view: 360 across and 284 down are shown, one more is not. A
    // distance of -1 becomes 65535 as an unsigned word, so one comparison rejects both sides.
    struct row {
        s16 dx, dy;
        bool shown;
    } rows[] = {{360, 0, true},  {361, 0, false}, {0, 284, true},
                {0, 285, false}, {-1, 0, false},  {0, -1, false}};
    for (const row &r : rows) {
        // A full reset for each row, otherwise the tag from a shown row would still be in slot 6
        // when a hidden one is checked. The logging hook is then put back.
        zk_reset();
        port_answers_reset();
        g_port_calls.port_pool_miss_x = log_miss;
        zk_ashenkeep_act(7, 0, 0);
        zk_camera_at(0x0400, 0x0400);
        blocks({block_at(static_cast<u16>(0x0400 + r.dx), static_cast<u16>(0x0400 + r.dy), 0x2080,
                         0x3000)});
        step();
        EXPECT_EQ(mem_r16(zk_slot(6, 36)) == tag(0), r.shown) << r.dx << " " << r.dy;
    }
}

TEST_F(AshenkeepBlocks, IndicesFourApartClash) {
    std::vector<zk_crumble> b;
    // Indices 0 and 4 share slot 6. In each frame entry 0 claims it and entry 4 claims it back, so
    // neither ever finds its own tag there and the fall check is not reached.
    for (u16 i = 0; i < 5; i++) b.push_back(block_at(0x0410, 0x0410, 0x2000 + 2 * i, 0x3000));
    blocks(b);
    mem_w16(P + PLAYER_REC_CELL, 0x2000); // on block 0
    for (int f = 0; f < 3; f++) step();
    EXPECT_EQ(mem_r16(zk_slot(6, 36)), tag(4));
    EXPECT_EQ(mem_r16(zk_cell_addr(0x2000)), 0x3000); // never falls
}

TEST_F(AshenkeepBlocks, OffsetsOutsideTheMapAreLeftOut) {
    blocks(
        {block_at(0x0410, 0x0410, -2, 0), block_at(0x0420, 0x0410, static_cast<s16>(0x8000), 0)});
    // Matches the first block's offset of -2, so without the bounds check this block would fall
    // and write just below the height map. The slippery flag tries the lowering path in the same
    // way. Three frames with two bad entries still give a single warning.
    mem_w16(P + PLAYER_REC_CELL, 0xFFFE);
    mem_w16(P + PLAYER_REC_SLIPPERY, 1);
    const u16 below = mem_r16(GT_height_map.addr - 2);
    const std::string err = test_stderr_of([&] {
        for (int f = 0; f < 3; f++) step();
    });
    EXPECT_EQ(mem_r16(GT_height_map.addr - 2), below);
    EXPECT_TRUE(zk_changes().empty());
    EXPECT_EQ(mem_r16(LW + 2), 0);
    EXPECT_EQ(zk_warnings(err), 1u) << err;
}

// The slow reference: the pool's rules over a model of what it touches.
struct pool_model {
    // One element for each pool slot, with index 0 standing for slot 5.
    u16 tag[4] = {}, x[4] = {}, z[4] = {}, y[4] = {}, frame[4] = {};
    std::vector<u16> cells; // by entry
    std::vector<s16> list;
    u16 debris_left = 0, debris[3] = {}, sound = 0;
};

// Applies one frame to the model, entry by entry in table order. Each entry in view takes just one
// branch: claim the slot, park a fallen block, fall under the hero, or queue a lowering. The order
// of the branches matters, since a claim hides a fall and a fall hides the lowering of the same
// cell.
void model_step(pool_model &m, u32 table, u16 cam_x, u16 cam_y, u16 pcell, bool slippery) {
    for (u32 i = 0; i < 23; i++) {
        const u32 e = table + 14 * i;
        const u32 k = (i + 1) % 4;
        // Unsigned 16-bit distance, so a point left of the camera wraps to a large number and is
        // skipped.
        if (static_cast<u16>(mem_r16(e) - cam_x) > 360) continue;
        if (static_cast<u16>(mem_r16(e + 2) - cam_y) > 284) continue;
        const u16 t = static_cast<u16>(e + 2 - 0x002018B4u);
        const u16 off = mem_r16(e + 10), standing = mem_r16(e + 12);
        u16 &cell = m.cells[i];
        // Entries sharing a cell share the word.
        for (u32 j = 0; j < 23; j++)
            if (mem_r16(table + 14 * j + 10) == off) m.cells[j] = cell;
        if (m.tag[k] != t) {
            m.tag[k] = t;
            m.x[k] = mem_r16(e + 4);
            m.z[k] = mem_r16(e + 6);
            // A block already down when it comes into view is parked at once and never seen
            // standing.
            m.y[k] = cell != standing ? 20000 : mem_r16(e + 8);
            m.frame[k] = 0xFFFF;
        } else if (cell != standing) {
            m.y[k] = 20000;
        } else if (off == pcell) {
            cell = static_cast<u16>(standing - 0x2000);
            // The other entries on this cell get the new word now, so a later one in the same pass
            // already finds it fallen.
            for (u32 j = 0; j < 23; j++)
                if (mem_r16(table + 14 * j + 10) == off) m.cells[j] = cell;
            m.debris[0] = m.x[k];
            m.debris[1] = m.z[k];
            m.debris[2] = m.y[k];
            m.debris_left = 5;
            m.sound = 0x59;
        } else if (slippery && m.list.size() < 31) {
            // The list holds at most 31 entries; further lowerings are dropped. The offset stays
            // positive, which means lower.
            m.list.push_back(static_cast<s16>(off));
        }
    }
}

TEST_F(AshenkeepBlocks, MatchesTheSlowReferenceOverRandomWalks) {
    // A fixed seed makes a failing walk repeatable.
    std::mt19937 rng(66);
    u32 falls = 0, lowered = 0, claims = 0;
    for (int run = 0; run < 12; run++) {
        zk_reset();
        port_answers_reset();
        zk_ashenkeep_act(7, 0, 0);
        std::vector<zk_crumble> b;
        for (u32 i = 0; i < 23; i++) {
            const u16 x = static_cast<u16>(0x0200 + rng() % 0x600),
                      y = static_cast<u16>(0x0200 + rng() % 0x600);
            // Only 12 cells for 23 entries, so some are shared in every run. The standing word is
            // derived from the cell alone, which keeps sharing entries in agreement about it.
            const s16 cell = static_cast<s16>(0x1000 + 2 * (rng() % 12)); // some cells shared
            b.push_back({x, y, static_cast<u16>(x + rng() % 32), static_cast<u16>(rng() % 200),
                         static_cast<u16>(y + rng() % 32), cell,
                         static_cast<u16>(0x3000 + (cell & 0xFF))});
        }
        blocks(b);
        pool_model m;
        for (u32 i = 0; i < 23; i++)
            m.cells.push_back(mem_r16(zk_cell_addr(static_cast<u32>(b[i].cell))));
        u16 cam_x = 0x0300, cam_y = 0x0300;
        for (int f = 0; f < 60; f++) {
            // Each step is between -24 and 40, which averages 8, so the camera drifts across the
            // field of blocks from its low corner while still moving back at times. That makes
            // blocks enter, leave and come back.
            cam_x = static_cast<u16>(cam_x + static_cast<int>(rng() % 65) - 24);
            cam_y = static_cast<u16>(cam_y + static_cast<int>(rng() % 65) - 24);
            zk_camera_at(cam_x, cam_y);
            // Four of the 16 possible cells belong to no block, so the hero is sometimes on none.
            const u16 pcell = static_cast<u16>(0x1000 + 2 * (rng() % 16));
            const bool slippery = rng() % 4 == 0;
            mem_w16(P + PLAYER_REC_CELL, pcell);
            mem_w16(P + PLAYER_REC_SLIPPERY, slippery);
            // Emptied here for both sides; otherwise the real list would carry over entries from
            // the frame before while the model starts anew.
            gv_wr(GV_height_change_len, 0);
            mem_w16(GT_sound_request.addr, 0);
            m.list.clear();
            m.sound = 0;
            pool_model was = m;
            step();
            model_step(m, table, cam_x, cam_y, pcell, slippery);
            falls += m.sound != 0;
            lowered += !m.list.empty();
            for (u32 k = 0; k < 4; k++) claims += was.tag[k] != m.tag[k];
            for (u32 k = 0; k < 4; k++) {
                ASSERT_EQ(mem_r16(zk_slot(5 + k, 36)), m.tag[k]) << run << " " << f << " " << k;
                ASSERT_EQ(mem_r16(zk_slot(5 + k, 6)), m.x[k]);
                ASSERT_EQ(mem_r16(zk_slot(5 + k, 10)), m.z[k]);
                ASSERT_EQ(mem_r16(zk_slot(5 + k, 14)), m.y[k]);
                ASSERT_EQ(mem_r16(zk_slot(5 + k, 26)), m.frame[k]);
            }
            for (u32 i = 0; i < 23; i++)
                ASSERT_EQ(mem_r16(zk_cell_addr(static_cast<u32>(b[i].cell))), m.cells[i]) << i;
            ASSERT_EQ(zk_changes(), m.list);
            ASSERT_EQ(mem_r16(LW + 2), m.debris_left);
            for (u32 w = 0; w < 3; w++) ASSERT_EQ(mem_r16(LW + 4 + 2 * w), m.debris[w]);
            ASSERT_EQ(mem_r16(GT_sound_request.addr), m.sound);
        }
    }
    // The walks met every rule.
    EXPECT_GT(falls, 3u);
    EXPECT_GT(lowered, 3u);
    EXPECT_GT(claims, 50u);
}

// --- Flails ----------------------------------------------------------------------------------

class AshenkeepFlails : public AshenkeepGimmicks {
  protected:
    // Lays one arm of four objects beginning at slot `first`. The hub address points 4 bytes into
    // a flail entry, past its two view test words.
    static void lay(u16 angle, u32 hub, u32 first) {
        mem_w16(0x060A80A6u, angle);
        reg_set_l(0x060A8074u, hub);
        reg_set_l(0x060A809Cu, zk_slot(first));
        G_Ashenkeep_LayFlailArm();
    }
    // Gives slots 9 to 22 a common descriptor. Its words 7 and 3 are offsets added by the
    // projection, chosen unequal so that swapping them would show in the results.
    static u32 desc(void) {
        const u32 d = 0x00258000u;
        mem_w16(d + 4, 7);
        mem_w16(d + 6, 3);
        for (u32 k = 9; k < 23; k++) mem_w32(zk_slot(k, 48), d);
        return d;
    }
};

TEST_F(AshenkeepFlails, FrameSelectorAndMirrorSampleTable) {
    const u32 hub = zk_flails(4, {{0, 0, 1000, 50, 1000, 2, 0}}) + 4;
    desc();
    // The selector is ((256 - angle) >> 3) & 0xFC with a signed shift: angle 0x002 gives 254 >> 3
    // = 31 and so 0x1C, angle 0x200 gives -32 and so 0xE0. The fourth object keeps only the low
    // six bits, 0xE0 becoming 0x20. The mirror bit is clear from 0x300 to 0x6FE and set elsewhere,
    // and the rows sit on both sides of each change.
    struct row {
        u16 a, f, fourth, m;
    } rows[] = {
        {0x000, 0x20, 0x20, 0x8000}, {0x002, 0x1C, 0x1C, 0x8000}, {0x0FE, 0x00, 0x00, 0x8000},
        {0x100, 0x00, 0x00, 0x8000}, {0x200, 0xE0, 0x20, 0x8000}, {0x2FE, 0xC0, 0x00, 0x8000},
        {0x300, 0xC0, 0x00, 0},      {0x400, 0xA0, 0x20, 0},      {0x600, 0x60, 0x20, 0},
        {0x6FE, 0x40, 0x00, 0},      {0x700, 0x40, 0x00, 0x8000}, {0x7FE, 0x20, 0x20, 0x8000}};
    for (const row &r : rows) {
        // Restored for each row, so a mirror bit from the row before cannot pass as this one's.
        for (u32 k = 9; k < 13; k++) mem_w16(zk_slot(k, 22), 0x1234);
        lay(r.a, hub, 9);
        for (u32 k = 9; k < 12; k++) EXPECT_EQ(mem_r16(zk_slot(k, 28)), r.f) << std::hex << r.a;
        EXPECT_EQ(mem_r16(zk_slot(12, 28)), r.fourth) << std::hex << r.a;
        for (u32 k = 9; k < 13; k++)
            EXPECT_EQ(mem_r16(zk_slot(k, 22)), 0x1234 | r.m) << std::hex << r.a;
    }
}

TEST_F(AshenkeepFlails, ArmPositionsAndProjectionUseTheFullSums) {
    // Hub at (10, 5), a step whose sine and cosine words make dX = 0.75 and dY = 0.5 per object.
    const u32 sine = 0x00258100u;
    // The angle is a byte offset into the table and the cosine is read 0x200 bytes further on, so
    // 0xA00 bytes cover the largest angle, 0x7FE.
    mem_fill(sine, 0, 0xA00);
    mem_w16(sine + 0x10, 0x0600);         // 0x600 << 5 = 0xC000: 0.75
    mem_w16(sine + 0x10 + 0x200, 0x0400); // 0.5
    gv_wr(GV_sine_table_ptr, sine);
    const u32 hub = zk_flails(4, {{0, 0, 10, 20, 5, 2, 0}}) + 4;
    desc();
    lay(0x10, hub, 9);
    // Object 0: X 10.75, Y 5.5: X + Y = 16.25, X - Y = 5.25.
    EXPECT_EQ(mem_r32(zk_slot(9, 6)), 0x000AC000u);
    EXPECT_EQ(mem_r32(zk_slot(9, 14)), 0x00058000u);
    // Half of X + Y, less the height, plus the descriptor's 3. The sum must include the fractions:
    // 16.25 / 2 gives 8, while the whole parts alone, 10 + 5, would give 7.
    EXPECT_EQ(mem_r16(zk_slot(9, 20)), static_cast<u16>(8 - 20 + 3));
    EXPECT_EQ(mem_r16(zk_slot(9, 18)), 5 + 7 + 4096);
    EXPECT_EQ(mem_r32(zk_slot(9, 10)), 20u << 16);
    // Object 3: four steps out: X 13.0, Y 7.0.
    EXPECT_EQ(mem_r32(zk_slot(12, 6)), 0x000D0000u);
    EXPECT_EQ(mem_r32(zk_slot(12, 14)), 0x00070000u);
    EXPECT_EQ(mem_r16(zk_slot(12, 20)), static_cast<u16>(10 - 20 + 3));
}

TEST_F(AshenkeepFlails, LayKeepsThePlayerCellAndBalancesTheStack) {
    const u32 hub = zk_flails(4, {{0, 0, 1000, 50, 1000, 2, 0}}) + 4;
    desc();
    mem_w16(0x060A80BAu, 0x4242);
    const u32 sp = reg_l(REG_CELLS_SP);
    const u16 below = mem_r16(sp - 2);
    // A marker, so that finding 0x4242 here later proves the cell was pushed. The original word is
    // put back at the end of the test.
    mem_w16(sp - 2, 0x9999);
    lay(0x80, hub, 13);
    EXPECT_EQ(mem_r16(0x060A80BAu), 0x4242);
    EXPECT_EQ(reg_l(REG_CELLS_SP), sp);
    EXPECT_EQ(mem_r16(sp - 2), 0x4242); // pushed there
    EXPECT_EQ(reg_l(0x060A809Cu), zk_slot(17));
    mem_w16(sp - 2, below);
}

TEST_F(AshenkeepFlails, TheStepMovesTheFirstFlailInView) {
    desc();
    zk_camera_at(0x0400, 0x0400);
    zk_flails(4, {{0x0100, 0x0400, 300, 10, 300, 6, 0x100}, // out of view (left)
                  {0x0400 + 576, 0x0400 + 416, 1000, 50, 1200, 8, 0x200},
                  {0x0500, 0x0500, 2000, 60, 2000, 4, 0x300}}); // also in view, later
    // Slot 9 keeps the flail's angle at +36 between frames. The second entry, exactly at 576 and
    // 416 from the camera, is the first in view, so its step of 8 is the one added.
    mem_w16(zk_slot(9, 36), 0x7FA);
    G_LevelMain_Ashenkeep1();
    EXPECT_EQ(mem_r16(zk_slot(9, 36)), 0x002); // (0x7FA + 8) & 0x7FE
    // The second arm is turned by the entry's last word: 0x002 + 0x200 = 0x202, then 256 - 514 =
    // -258, shifted to -33 and masked to 0xDC.
    EXPECT_EQ(mem_r16(zk_slot(13, 28)),
              (static_cast<u16>(static_cast<s16>(256 - 0x202) >> 3) & 0xFC));
    // The first arm sits around the second entry's hub.
    const s16 x9 = mem_rs16(zk_slot(9, 6)), y9 = mem_rs16(zk_slot(9, 14));
    // A loose bound that does not depend on the exact sine values, yet tells this hub from the
    // others at 300 and 2000.
    EXPECT_LE(std::abs(x9 - 1000), 40);
    EXPECT_LE(std::abs(y9 - 1200), 40);
    // A one-arm flail moves slots 9 to 12 only; 0x060A80A6 ends at 0.
    zk_flails(4, {{0x0400, 0x0400, 1000, 50, 1200, 0x7FE, 0}});
    for (u32 k = 13; k < 17; k++) mem_w16(zk_slot(k, 6), 0x5555);
    G_LevelMain_Ashenkeep1();
    // 0x002 + 0x7FE = 0x800, which the mask turns into 0, so a step of 0x7FE acts as -2.
    EXPECT_EQ(mem_r16(zk_slot(9, 36)), 0x000); // one step back, masked
    for (u32 k = 13; k < 17; k++) EXPECT_EQ(mem_r16(zk_slot(k, 6)), 0x5555);
    // No flail in view: nothing moves.
    zk_camera_at(0x3000, 0x3000);
    G_LevelMain_Ashenkeep1();
    EXPECT_EQ(mem_r16(zk_slot(9, 36)), 0x000);
}

// --- Fireballs ------------------------------------------------------------------------------

class AshenkeepFireballs : public AshenkeepGimmicks {
  protected:
    u32 table = 0;
    void step(void) {
        reg_set_l(0x060A8070u, P);
        mem_w16(0x060A80A6u, 4);
        reg_set_l(0x060A809Cu, zk_slot(1));
        reg_set_l(0x060A8074u, table);
        G_Ashenkeep_RelaunchFireball();
    }
    static void hero(s16 x, s16 y) {
        mem_w32(P + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
        mem_w32(P + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    }
    // 0xFFFF in a slot's first word marks it free. Slots 1 to 4 are the ones fireballs are
    // launched into.
    static void idle(void) {
        for (u32 k = 1; k < 5; k++) mem_w16(zk_slot(k, 0), 0xFFFF);
    }
};

TEST_F(AshenkeepFireballs, TriggerAreaEdgesInBothOrientations) {
    // The area reaches from 8 before the launcher to 120 past it along its axis and 32 to either
    // side. For the first entry that is X 992 to 1120 and Y 968 to 1032, limits included; bit 11
    // swaps the axes for the second.
    table = zk_fireballs(2, {{1000, 1000, 64, 0x0000}, {3000, 3000, 64, 0x0800}});
    struct row {
        s16 x, y;
        bool in;
    } rows[] = {
        {992, 1032, true},   {991, 1000, false},  {992, 1033, false},
        {1120, 968, true},   {1121, 1000, false}, {1000, 967, false}, // along X
        {2968, 2992, true},  {2967, 3000, false}, {3032, 3120, true},
        {3033, 3000, false}, {3000, 3121, false}, {3000, 2991, false}, // along Y (bit 11)
    };
    for (const row &r : rows) {
        idle();
        // With the cooldown at 0 and the slots free, the hero's position alone decides whether the
        // launch sound is heard.
        mem_w16(LW + 12, 0);
        mem_w16(GT_sound_request.addr, 0);
        hero(r.x, r.y);
        step();
        EXPECT_EQ(mem_r16(GT_sound_request.addr) == 0x7F, r.in) << r.x << " " << r.y;
    }
}

TEST_F(AshenkeepFireballs, LaunchCooldownAndFreeSlots) {
    table = zk_fireballs(2, {{1000, 1000, 64, 0x8805}});
    idle();
    hero(1000, 1000);
    for (u32 k = 1; k < 5; k++) mem_w16(zk_slot(k, 22), 0x7123);
    std::vector<u32> launches;
    for (u32 f = 0; f < 30; f++) {
        mem_w16(GT_sound_request.addr, 0);
        step();
        if (mem_r16(GT_sound_request.addr) == 0x7F) {
            launches.push_back(f);
            // The step leaves the chosen slot's address in the register but does not mark the slot
            // as taken. Without this write slot 1 would be free again at the next launch.
            mem_w16(reg_l(0x060A809Cu), 100); // the fireball's handler makes it active
        }
    }
    // A launch is possible every 7 frames. A fifth would be due on frame 28, but by then the four
    // slots are in use.
    EXPECT_EQ(launches, (std::vector<u32>{0, 7, 14, 21}));
    EXPECT_EQ(mem_r16(zk_slot(1, 6)), 1000);
    EXPECT_EQ(mem_r16(zk_slot(1, 14)), 1000);
    EXPECT_EQ(mem_r16(zk_slot(1, 10)), 64);
    // The entry's word is merged into the slot's own bits: 0x7123 with 0x8805 gives 0xF927.
    EXPECT_EQ(mem_r16(zk_slot(1, 22)), (0x7123 & 0x77FF) | 0x8805);
    // All four active: no launch, the cooldown stays at 0.
    EXPECT_EQ(mem_r16(LW + 12), 0);
    for (u32 k = 1; k < 5; k++) mem_w16(zk_slot(k, 0), 100);
    mem_w16(GT_sound_request.addr, 0);
    step();
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0);
    EXPECT_EQ(mem_r16(LW + 12), 0);
    mem_w16(zk_slot(3, 0), 0xFFFF); // the first frame one is free
    step();
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x7F);
    EXPECT_EQ(mem_r16(zk_slot(3, 6)), 1000);
    // Away with the cooldown at 3: it waits there, and resumes on return.
    mem_w16(LW + 12, 3);
    hero(5000, 5000);
    step();
    EXPECT_EQ(mem_r16(LW + 12), 3);
    hero(1000, 1000);
    step();
    EXPECT_EQ(mem_r16(LW + 12), 2);
}

TEST_F(AshenkeepFireballs, TheEarlierOverlappingEntryCounts) {
    // Entry 0 covers the hero; entry 1 too, with other values; entry 0's place is used.
    table = zk_fireballs(2, {{1000, 1000, 11, 0}, {1010, 1000, 22, 0x0800}});
    idle();
    // Entry 0 covers X 992 to 1120 and entry 1, turned along Y, X 978 to 1042, so 1005 lies in
    // both. The heights 11 and 22 tell which entry was used.
    hero(1005, 1000);
    step();
    EXPECT_EQ(mem_r16(zk_slot(1, 10)), 11);
    // Inside only the later one's area: its place is used.
    idle();
    mem_w16(LW + 12, 0);
    hero(990, 1100);
    step();
    EXPECT_EQ(mem_r16(zk_slot(1, 10)), 22);
}

// --- Animated art ----------------------------------------------------------------------------

TEST_F(AshenkeepGimmicks, ArtFramesAndStreamRequests) {
    // The frame is the counter divided by 0x200, taken before the counter goes down by 0x200
    // within 0x1000. Eight calls therefore show 0, 7, 6 and so on to 1 and bring the counter back
    // to 0.
    mem_w16(LW + 10, 0);
    std::vector<u32> frames;
    for (int i = 0; i < 8; i++) {
        G_Ashenkeep_AnimateScrollArt();
        frames.push_back(gv_rd(GV_art_anim_frame));
        EXPECT_EQ(gv_rd(GV_art_anim_request), 1u);
    }
    EXPECT_EQ(frames, (std::vector<u32>{0, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(mem_r16(LW + 10), 0);
    // A counter between two frames still gives frame 0, and 0x0100 - 0x0200 wraps to 0x0F00.
    mem_w16(LW + 10, 0x0100);
    G_Ashenkeep_AnimateScrollArt();
    EXPECT_EQ(gv_rd(GV_art_anim_frame), 0u);
    EXPECT_EQ(mem_r16(LW + 10), 0x0F00);
    // Odd frames (the divider non-zero): no request, the object cell kept.
    mem_fill(GT_dma_request_table.addr, 0, GT_dma_request_table.count * GT_dma_request_table.size);
    // Points the request cursor at the start of the cleared table, so a queued request would have
    // to show as a non-zero byte in the comparison below.
    mem_w32(0x060A80F0u, GT_dma_request_table.addr);
    const std::vector<u8> none(GT_dma_request_table.count * GT_dma_request_table.size, 0);
    reg_set_l(0x060A8070u, P);
    zk_divider(1);
    G_Ashenkeep_AnimateScrollArt();
    EXPECT_EQ(reg_l(0x060A8070u), P);
    std::vector<u8> now;
    for (u32 i = 0; i < none.size(); i++) now.push_back(mem_r8(GT_dma_request_table.addr + i));
    EXPECT_EQ(now, none);
    // Even frames: the source is the stream long + art_anim_offset.
    zk_divider(0);
    gv_wr(GV_art_anim_offset, 0x0300);
    G_Ashenkeep_AnimateScrollArt();
    EXPECT_EQ(reg_l(0x060A8070u), ZK_STRIP_A + 0x0300);
    EXPECT_EQ(mem_r16(0x060A80AAu), 0xDB00);
    EXPECT_EQ(mem_r16(0x06097996u), 0x0040);
    // The entry repeats the values left in the work cells: a word, the source as a long at +2 and
    // a word at +6.
    const u32 e = GT_dma_request_table.addr; // the first free entry
    EXPECT_EQ(mem_r16(e), 0x0040);
    EXPECT_EQ(mem_r32(e + 2), ZK_STRIP_A + 0x0300);
    EXPECT_EQ(mem_r16(e + 6), 0xDB00);
}

} // namespace
