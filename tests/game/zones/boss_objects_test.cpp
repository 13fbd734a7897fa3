// The boss fights' level objects: zone 2's boss block (its surface and its depth request) and
// turret (shots by frame), zone 5's eruption, the boss bomb's shadow, and zone 2's fireball
// (shield, flight, shadow and end).
#include "game/runtime/port_calls.h"
#include "game/records/move_surface.h"
#include "game/records/player_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "tests/game/zones/boss_rig.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs one object routine at a time against hand-built memory and checks what it leaves there. A
// test writes the animation table, map or shot template it needs, places an object with
// boss_rig_slot, calls the routine through boss_rig_run, then reads back the slot and the shared
// tables for surfaces, shots, sounds and extra sprites. Those tables outlive a single run, so
// loops over several cases rewrite what they are about to check, while the stepped tests rely on
// the slot carrying over from one run to the next.
constexpr u32 TURRET_TABLE = 0x06089BB0u;
constexpr u32 ERUPTION_TABLE = 0x06089B8Cu;
constexpr u32 BOMB_TABLE = 0x06089B94u;
constexpr u32 FIREBALL_TABLE = 0x06089BE0u;
// This address holds a pointer to the template, not the template itself; the turret test fills in
// both.
constexpr u32 SHOT_TEMPLATE_LONG = 0x06089A08u;
constexpr u32 SHOT_TEMPLATE = 0x00212000u;

// An animation table of frames by position, looping from its end back to position back_to.
std::vector<u16> looping(const std::vector<u16> &frames, u16 back_to) {
    // Positions are byte offsets, two per frame. Four frames end at byte 8, so with back_to 0 the
    // words added are 0x8000 and 8, the distance from the mark back to position 0.
    std::vector<u16> t = frames;
    const u16 end = static_cast<u16>(2 * t.size());
    t.push_back(0x8000);
    t.push_back(static_cast<u16>(end - back_to));
    return t;
}

// A nonzero X word is what marks an entry as in use, so a shot standing at X 0 would not be
// counted.
u32 live_shots(void) {
    u32 n = 0;
    for (u32 k = 0; k < SPROBJ_COUNT; k++)
        if (mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0) n++;
    return n;
}

// One extra sprite as its fields are read from memory; the defaulted comparison lets a test check
// a whole entry at once.
struct entry {
    u16 y;
    u8 cells, link;
    u16 attr, x;
    bool operator==(const entry &) const = default;
};
entry extra(u32 i) {
    const u32 a = GT_extra_sprites.addr + SPRITE_ENTRY_SIZE * i;
    return {mem_r16(a + SPRITE_ENTRY_Y), mem_r8(a + SPRITE_ENTRY_CELLS),
            mem_r8(a + SPRITE_ENTRY_LINK), mem_r16(a + SPRITE_ENTRY_ATTR),
            mem_r16(a + SPRITE_ENTRY_X)};
}

class BossObjects : public ::testing::Test {
  protected:
    // Every test starts from a reset rig, and the port calls are reset after it so that nothing
    // set there reaches the next test.
    void SetUp() override { boss_rig_reset(); }
    void TearDown() override { port_calls_reset_for_test(); }
};

TEST_F(BossObjects, BlockKeepsItsSurfaceAndAsksToBeDrawnBehindAPlayerUnderItsFarCorner) {
    // The block stands at 500, 600, 40, so the three bounds are 500 + 23, 600 + 31 and 40 - 8,
    // each exclusive. They are one-sided: a player far below all three still counts as under the
    // corner, and failing a single one is enough to stay in front.
    struct row {
        const char *what;
        s16 px, py, pz;
        bool behind;
    } rows[] = {
        {"just inside all three", 522, 630, 31, true},
        {"X at the bound", 523, 630, 31, false},
        {"Y at the bound", 522, 631, 31, false},
        {"height at the bound", 522, 630, 32, false},
        {"far off below and before", -30000, -20000, -500, true},
        {"far off beyond in X", 30000, 0, 0, false},
    };
    for (const row &r : rows) {
        // The surface parameter is a byte offset into the surface table, so 36 checks that the
        // block writes to the entry it was given and not just to the first.
        for (u16 surface : {u16{0}, u16{36}}) {
            SCOPED_TRACE(std::string(r.what) + " surface " + std::to_string(surface));
            wk_obj o;
            o.x = 500 << 16;
            o.y = 600 << 16;
            // The fraction 0x1234 is there to show that only the whole part of the height changes
            // sign.
            o.z = (40 << 16) | 0x1234;
            o.params[4] = surface;
            o.params[5] = 7;
            o.frame_wanted = 8;
            const u32 s = boss_rig_slot(9, 192, o);
            // Starting from 0xFFFF, the 0 expected below can only have been written by the
            // routine, even though the wanted frame is 8.
            mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
            const u32 m = GT_move_surface.addr + surface;
            // The filler makes untouched fields visible: PREV_X must still read 0xEEEE afterwards.
            mem_fill(GT_move_surface.addr, 0xEE, 8 * MOVE_SURFACE_SIZE);
            const u32 p = GT_player_rec.addr;
            mem_w16(p + PLAYER_REC_X, static_cast<u16>(r.px));
            mem_w16(p + PLAYER_REC_Y, static_cast<u16>(r.py));
            mem_w16(p + PLAYER_REC_Z, static_cast<u16>(r.pz));
            boss_rig_run(G_Obj_AshenkeepBossBlock, s, 0, 1);
            // The surface is the block's position less 8 in X and less 1 in Y and height. Its
            // height is 39 in both cases, so it comes from 40 and not from the negated value
            // stored for drawing.
            EXPECT_EQ(mem_rs16(m + MOVE_SURFACE_X), 492);
            EXPECT_EQ(mem_rs16(m + MOVE_SURFACE_Z), 39);
            EXPECT_EQ(mem_rs16(m + MOVE_SURFACE_Y), 599);
            EXPECT_EQ(mem_r16(m + MOVE_SURFACE_SIZE_X), 32u);
            EXPECT_EQ(mem_r16(m + MOVE_SURFACE_SIZE_Y), 40u);
            EXPECT_EQ(mem_r16(m + MOVE_SURFACE_STATE), 0u);
            EXPECT_EQ(mem_r16(m + MOVE_SURFACE_PREV_X), 0xEEEEu) << "last frame's is not moved";
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), r.behind ? -40 : 40);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z + 2), 0x1234u);
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_PARAMS + 10), r.behind ? -32 : 7);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0u) << "frame 0, no art sent";
            EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0u);
        }
    }
}

TEST_F(BossObjects, TurretFiresOnFramesWithBitTwoAlongItsSineAndCountsItsShots) {
    // Positions 0 to 6 show 0x8004 (bit 15: never fires), 4, 8, 12; then back to 0.
    wk_anim(TURRET_TABLE, looping({0x8004, 4, 8, 12}, 0));
    for (u32 i = 0; i < 9; i++) mem_w16(SHOT_TEMPLATE + 2 * i, 0);
    // Gravity and the long at byte 6 are given nonzero values so that the checks below can tell a
    // field the turret sets itself from one left as the template has it.
    mem_w16(SHOT_TEMPLATE, 0x0608);
    mem_w16(SHOT_TEMPLATE + 2, 0x2000); // a gravity the turret's shots drop
    mem_w16(SHOT_TEMPLATE + 4, 0xC6E0);
    mem_w32(SHOT_TEMPLATE + 6, 0xFFFF0000u);
    mem_w32(SHOT_TEMPLATE_LONG, SHOT_TEMPLATE);
    wk_obj o;
    o.x = 800 << 16;
    o.y = 900 << 16;
    o.z = 20 << 16;
    o.params[0] = 1408;
    const u32 s = boss_rig_slot(4, 184, o);
    // The slot carries over from step to step. The counter grows by 64 per shot and not per tick:
    // 1408 becomes 1472, stays there through the unticked step and frame 8 (bit 2 clear), then
    // 1472 + 64 = 1536 goes back to 0. Frame -32764 is 0x8004, which has bit 2 set but is negative
    // and so does not fire.
    struct step {
        int tick;
        s16 frame;
        bool fires;
        u16 counter;
    } steps[] = {{1, 4, true, 1472}, {0, 4, false, 1472},   {1, 8, false, 1472},
                 {1, 12, true, 0},   {1, -32764, false, 0}, {1, 4, true, 64}};
    u32 shots = 0;
    for (const step &st : steps) {
        SCOPED_TRACE(st.frame);
        // Cleared before each run, so a 77 found afterwards belongs to this step's shot.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        boss_rig_run(G_Obj_AshenkeepBossTurret, s, 0, st.tick);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_WANTED), st.frame);
        if (st.frame >= 0) {
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), st.frame);
        }
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), st.counter);
        if (!st.fires) {
            EXPECT_EQ(live_shots(), shots);
            EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0u);
            continue;
        }
        // Earlier shots stay in the table, so the expected count rises by one with each shot.
        EXPECT_EQ(live_shots(), ++shots);
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 77u);
        // The sine at byte 0x740 + 8 f of the table, its cosine 0x600 bytes before.
        const s16 sn = boss_rig_sine((0x740 + 8 * st.frame) / 2);
        // Table offsets are in bytes and boss_rig_sine takes a word index, hence the halving. For
        // frame 4 the sine is at byte 0x760, index 944, and the cosine at byte 0x160, index 176.
        const s16 cs = boss_rig_sine((0x740 + 8 * st.frame - 0x600) / 2);
        // The new shot's address is read from the register cell the routine leaves it in, so it
        // must be fetched before the next run.
        const u32 shot = reg_l(reg_cell_b(1));
        // The same sine gives both offset and speed: a value of 8192 would put the shot 4 units
        // out (8192 >> 11) with a velocity of 32768. X gets 12 more, and the height is the
        // turret's 20 plus 11.
        EXPECT_EQ(mem_rs16(shot + SPROBJ_X), 800 + (sn >> 11) + 12);
        EXPECT_EQ(mem_rs16(shot + SPROBJ_Z), 31);
        EXPECT_EQ(mem_rs16(shot + SPROBJ_Y), 900 + (cs >> 11));
        EXPECT_EQ(mem_rs32(shot + SPROBJ_VEL_X), 4 * sn);
        EXPECT_EQ(mem_rs32(shot + SPROBJ_VEL_Y), 4 * cs);
        EXPECT_EQ(mem_r32(shot + SPROBJ_VEL_Z), 0u);
        EXPECT_EQ(mem_r32(shot + SPROBJ_GRAVITY), 0u);
        EXPECT_EQ(mem_r16(shot + SPROBJ_ATTR), 0x0126u);
        EXPECT_EQ(mem_r16(shot + SPROBJ_SHADOW), 0xFFFFu) << "the rest from the template";
    }
}

TEST_F(BossObjects, EruptionEmptiesItsSlotAtPosition28AndStillSendsItsArt) {
    std::vector<u16> frames;
    // Twenty frames reach position 38, so the end at 28 comes from the position itself and not
    // from the loop mark. Position 26 shows frame 20 and position 28 frame 24, so the last step
    // has new art to send.
    for (u16 i = 0; i < 20; i++) frames.push_back(static_cast<u16>(4 * (i % 8)));
    wk_anim(ERUPTION_TABLE, looping(frames, 0));
    wk_obj o;
    o.anim_pos = 24;
    o.depth = 0x200;
    const u32 s = boss_rig_slot(6, 308, o);
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0x9000);
    boss_rig_run(G_Boss_EmberdeepEruption, s, 0, 1); // 26
    boss_rig_run(G_Boss_EmberdeepEruption, s, 0, 0); // 26 still
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0x9000u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_DEPTH), 0x200u);
    boss_rig_run(G_Boss_EmberdeepEruption, s, 0, 1); // 28
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 28u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_DEPTH), 0xFFFFu);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
    EXPECT_NE(gv_rd(GV_vdp_queue_offset), 0u);
}

// The bomb and the fireball draw a shadow on the floor under them, their own height kept.
TEST_F(BossObjects, BombAndFireballShadowsLieOnTheFloorAndNotOverAHole) {
    wk_anim(BOMB_TABLE, looping({0, 4, 8}, 0));
    wk_anim(FIREBALL_TABLE, looping({0, 4, 8}, 0));
    wk_camera(0x0300, 0x0120);
    // Height 0xF0 is the hole. The behind flag decides the top attribute bit: 0xE6E4 without it,
    // 0x66E4 with it.
    struct row {
        const char *what;
        u16 code;
        void (*fn)(void);
        s16 x, y;
        u8 height;
        int behind;
        bool shadow;
        u16 attr;
    } rows[] = {
        {"bomb over the floor", 312, G_Obj_BossBomb, 0x1A5, 0x2C0, 3, 0, true, 0xE6E4},
        {"bomb over a behind cell", 312, G_Obj_BossBomb, 0x1A5, 0x2C0, 3, 1, true, 0x66E4},
        {"bomb over a hole", 312, G_Obj_BossBomb, 0x1A5, 0x2C0, 0xF0, 1, false, 0},
        {"fireball over the floor", 160, G_Obj_AshenkeepFireball, 0x1A5, 0x2C0, 3, 1, true, 0x66E4},
        {"fireball over a hole", 160, G_Obj_AshenkeepFireball, 0x1A5, 0x2C0, 0xF0, 0, false, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        wk_map_fill(0);
        wk_floor(r.x >> 5, r.y >> 5, r.height, 0);
        // The cell one unit further in X gets the same floor; at 0x1A5 both positions fall in cell
        // 13.
        wk_floor((r.x + 1) >> 5, r.y >> 5, r.height, 0);
        wk_behind(r.x >> 5, r.y >> 5, r.behind);
        wk_behind((r.x + 1) >> 5, r.y >> 5, r.behind);
        wk_obj o;
        o.x = r.x << 16;
        o.y = r.y << 16;
        o.z = (90 << 16) | 0x4321;
        const u32 s = boss_rig_slot(7, r.code, o);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8000 | 0x0150);
        // Two entries of 8 bytes are already queued, so a shadow must land in entry 2, whose 0xAA
        // filler stays if none is drawn.
        gv_wr(GV_extra_sprites_len, 16);
        mem_fill(GT_extra_sprites.addr + 16, 0xAA, 8);
        boss_rig_run(r.fn, s, 0, 0);
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_Z), static_cast<u32>((90 << 16) | 0x4321));
        if (!r.shadow) {
            EXPECT_EQ(gv_rd(GV_extra_sprites_len), 16u);
            EXPECT_EQ(extra(2).attr, 0xAAAAu);
            continue;
        }
        EXPECT_EQ(gv_rd(GV_extra_sprites_len), 24u);
        const s32 h = r.height * 8;
        // The shadow's Y uses the floor height and not the object's 90. For the bomb, (421 + 704)
        // >> 1 = 562, less the camera's 288, plus 124, less 3 * 8, gives 374; the fireball's comes
        // out at 370.
        const s32 half = (mem_rs16(s + OBJ_SLOT_X) + mem_rs16(s + OBJ_SLOT_Y)) >> 1;
        const bool bomb = r.code == 312;
        const entry want = {static_cast<u16>(half - 0x120 + (bomb ? 124 : 120) - h), 4, 0, r.attr,
                            static_cast<u16>(0x150 - (bomb ? 8 : 12))};
        EXPECT_EQ(extra(2), want);
    }
}

TEST_F(BossObjects, ShadowsBeyondTheQueuesRoomAreLeftOut) {
    wk_anim(BOMB_TABLE, looping({0, 4}, 0));
    wk_map_fill(0x0300);
    wk_obj o;
    o.x = 0x100 << 16;
    o.y = 0x100 << 16;
    const u32 s = boss_rig_slot(7, 312, o);
    const u32 after = GT_extra_sprites.addr + GT_extra_sprites.count * GT_extra_sprites.size;
    const u32 guard = mem_r32(after);
    // Room is left for exactly one entry: the first run takes it, the second must leave the length
    // as it is, and the long just past the table must not change.
    gv_wr(GV_extra_sprites_len, static_cast<u16>(8 * (GT_extra_sprites.count - 1)));
    boss_rig_run(G_Obj_BossBomb, s, 0, 0);
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 8 * GT_extra_sprites.count);
    boss_rig_run(G_Obj_BossBomb, s, 0, 0);
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 8 * GT_extra_sprites.count);
    EXPECT_EQ(mem_r32(after), guard);
}

TEST_F(BossObjects, FireballIsHarmlessOnlyToTheFireShieldAndFliesThreeUnitsInTwoFrames) {
    std::vector<u16> frames;
    for (u16 i = 0; i < 22; i++) frames.push_back(static_cast<u16>(4 * (i % 4)));
    wk_anim(FIREBALL_TABLE, looping(frames, 0));
    wk_map_fill(0x0300);
    struct row {
        u16 shield, extents;
    } rows[] = {{0x06C0, 0}, {0x86C0, 0}, {0x46C0, 0x1B18}, {0x06C1, 0x1B18}, {0, 0x1B18}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.shield);
        const u32 s = boss_rig_slot(3, 160);
        gv_wr(GV_shield, r.shield);
        boss_rig_run(G_Obj_AshenkeepFireball, s, 0, 0);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), r.extents);
    }
    for (u16 attr : {u16{0x0100}, u16{0x0900}}) {
        SCOPED_TRACE(attr);
        wk_obj o;
        o.attr = attr;
        o.x = (0x200 << 16) | 0x0ABC;
        o.y = (0x300 << 16) | 0x0DEF;
        o.anim_pos = 34;
        o.depth = 0x300;
        const u32 s = boss_rig_slot(3, 160, o);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8123);
        // Attribute bit 0x0800 turns the flight from X to Y; the other axis must keep all 32 bits,
        // fraction included.
        const u32 axis = (attr & 0x0800) ? OBJ_SLOT_Y : OBJ_SLOT_X;
        const u32 other = (attr & 0x0800) ? OBJ_SLOT_X : OBJ_SLOT_Y;
        const u32 other_before = mem_r32(s + other);
        const u16 start = mem_r16(s + axis);
        std::vector<u16> moved;
        for (int f = 0; f < 4; f++) {
            // Emptied before each run, so a length of 8 means exactly one shadow from this frame,
            // the last one included.
            gv_wr(GV_extra_sprites_len, 0);
            boss_rig_run(G_Obj_AshenkeepFireball, s, f % 2, 1); // positions 36 ... 42
            moved.push_back(static_cast<u16>(mem_r16(s + axis) - start));
            EXPECT_EQ(gv_rd(GV_extra_sprites_len), 8u) << "a shadow every frame";
            if (f < 3) {
                EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0x8123u);
            }
        }
        // Totals from the start in whole units, so the steps are 1, 2, 1, 2.
        EXPECT_EQ(moved, (std::vector<u16>{1, 3, 4, 6}));
        EXPECT_EQ(mem_r32(s + other), other_before);
        // Its position became 42 in the last frame: the slot is empty, its art still sent.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 42u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_DEPTH), 0xFFFFu);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
    }
}

} // namespace
