// Zone 4's hostile objects: the gunner's aim, shots, walk and strike, the projectile's flight,
// the snow bomb's trigger, burst and strike, the patroller, the charger's start, and handlers
// whose data long is not set.
#include "game/records/player_rec.h"
#include "tests/game/program/enemy_rig.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "tests/support/stderr_capture.h"

#include <cmath>

namespace {

using namespace enemy_rig;

// Runs the handlers of one zone's hostile objects a frame at a time and checks what each leaves in
// emulated memory. A test points an animation table long at data of its own, fills a wk_obj, and
// current() gives the address of the slot it then inspects. frame() runs the handler with a tick
// flag, which lets the animation step, and in some tests a divider value, which gates movement.
// Results are read back from the slot, the live sprite objects, the sound request and the log of
// destruction calls, so tables and player position have to be set before frame().
constexpr u32 GUNNER_TABLE = 0x06089BACu;
constexpr u32 PROJECTILE_TABLE = 0x06089BD0u;
constexpr u32 BOMB_TABLE = 0x06089BA4u;
constexpr u32 PATROL_TABLE = 0x06089B98u;
constexpr u32 CHARGER_TABLE = 0x06089BA8u;
constexpr u32 FRAGMENTS = 0x06089BA0u;
constexpr u32 SHOT_TEMPLATE = 7;
constexpr u32 FRAGMENT_TEMPLATE = 6;

// The angle is a byte offset into a circle of 1024 two-byte entries, with 16384 standing for 1.0.
// Angle 0x140 is entry 160, or 56.25 degrees, and gives 13623. Adding 0x200 moves on 256 entries,
// a quarter turn, so the same function also yields the cosine, here 9102.
s32 sine_at(u32 angle) {
    return static_cast<s32>(std::lround(16384.0 * std::sin((angle / 2) * M_PI / 512.0)));
}

class Frostreach : public EnemyRig {
  protected:
    // A table whose every step shows frame word f (through its loop back, so that a negative
    // frame can be shown too) and leaves the position at 0.
    static void one_frame_table(u32 ptr, u16 f) { wk_anim(ptr, {f, 0x8000, 2}); }
    static void player_at(u16 x, u16 y) {
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, x);
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, y);
    }
};

// A table frame of 400 or more means mirrored: 400 is taken off and attribute bit 0x0800 set, so
// 404 becomes 4. Below 400 the frame stays as it is and the bit is cleared. The aim is the frame
// itself when mirrored and 128 minus the frame when plain, so 404 and 124 both aim at 4 and share
// one angle.
TEST_F(Frostreach, GunnerAimsByItsFrameAndFiresOnTheSixteenDirections) {
    struct row {
        u16 table_frame;
        u16 attr;
        u16 want_frame;
        bool mirror, fires;
        // Fits 0x100 + 16 * aim for the firing rows: aim 4 gives 0x140 and aim 20 gives 0x240.
        // Rows that do not fire hold 0, which is not read.
        u32 angle;
    } rows[] = {
        {404, 0x0000, 4, true, true, 0x140},    // mirrored: the frame itself
        {124, 0x0800, 124, false, true, 0x140}, // plain: 128 - frame; the mirror is cleared
        {420, 0x2000, 20, true, true, 0x240},
        {108, 0x8800, 108, false, true, 0x240},
        {4, 0x0000, 4, false, false, 0}, // 124: not a firing frame
        {400, 0x0000, 0, true, false, 0},
        {399, 0x0800, 399, false, false, 0},       // below 400 is never mirrored
        {380, 0x0000, 380, false, true, 0x140},    // 128 - 380 = -252, whose low bits are 4
        {0xFFFC, 0x0800, 0xFFFC, false, false, 0}, // a negative frame never fires
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.table_frame);
        one_frame_table(GUNNER_TABLE, r.table_frame);
        wk_obj o;
        // The non-zero fractions show that the shot starts from the whole units alone, since its
        // expected position is built on 0x400 and 0x500.
        o.x = 0x0400'1234;
        o.y = 0x0500'5678;
        o.z = 0x0030'0000;
        o.attr = r.attr;
        const u32 s = current(200, o);
        // Each row starts from a zero cursor and two zeroed records, because the row expects at
        // most one live shot and reads it as shots[0].
        gv_wr(GV_sprobj_cursor, 0);
        mem_fill(GT_sprobj.addr, 0, 2 * SPROBJ_SIZE);
        frame(G_Obj_FrostreachGunner, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), r.want_frame);
        const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
        EXPECT_EQ((attr & 0x0800) != 0, r.mirror);
        // Only the mirror bit may change; a row that starts with 0x8800 has to keep its 0x8000.
        EXPECT_EQ(attr & 0xF7FF, r.attr & 0xF7FF);
        const std::vector<u32> shots = live_sprobjs();
        if (!r.fires) {
            EXPECT_TRUE(shots.empty());
            EXPECT_EQ(mem_r16(GT_sound_request.addr), 0u);
            continue;
        }
        ASSERT_EQ(shots.size(), 1u);
        const u32 p = shots[0];
        const s32 sn = sine_at(r.angle), cs = sine_at(r.angle + 0x200);
        EXPECT_EQ(mem_r16(p + SPROBJ_EXTENT_A), 0x0100u + SHOT_TEMPLATE) << "its template";
        // The shot leaves from a circle of 8 units around the gunner, as 16384 >> 11 is 8. At
        // angle 0x140 the offsets are 13623 >> 11 = 6 and 9102 >> 11 = 4. The shift rounds down,
        // so at 0x240 the cosine -3196 gives -2, not -1.
        EXPECT_EQ(mem_r16(p + SPROBJ_X), static_cast<u16>(0x400 + (sn >> 11)));
        EXPECT_EQ(mem_r16(p + SPROBJ_Z), 0x30u + 20u);
        EXPECT_EQ(mem_r16(p + SPROBJ_Y), static_cast<u16>(0x500 + (cs >> 11)));
        // Velocities are 16.16 fixed point: 16384 * 4 is 0x10000, so the shot's speed is one whole
        // unit per step in whatever direction it goes.
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_X), static_cast<u32>(sn * 4));
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Y), static_cast<u32>(cs * 4));
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Z), 0u);
        EXPECT_EQ(mem_r32(p + SPROBJ_GRAVITY), 0u);
        // Uses the attribute read after the frame, so the mirror bit is that of the new aim. The
        // exclusive or inverts it: a mirrored gunner with 0x0800 gives 0x06DC, a plain one with 0
        // gives 0x0EDC.
        EXPECT_EQ(mem_r16(p + SPROBJ_ATTR), (attr & 0x8800) ^ 0x0EDC);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 77u);
    }
    // Without a tick there is no step, so no aim and no shot.
    one_frame_table(GUNNER_TABLE, 404);
    const u32 s = current(200);
    frame(G_Obj_FrostreachGunner, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 0u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0u);
}

// The walk is a square of four legs, each 64 positions long and one unit per frame: Y down from
// 48, X down from 160, Y up from 272, X up from 384. Pauses of 48 positions come before each leg,
// and nothing moves from 448 on. The rows take the first and last position of each stretch, where
// an off-by-one would show.
TEST_F(Frostreach, GunnerWalksByItsAnimationPosition) {
    struct row {
        u16 pos;
        s16 dx, dy;
    } rows[] = {{0, 0, 0},    {47, 0, 0},   {48, 0, -1}, {111, 0, -1}, {112, 0, 0}, {159, 0, 0},
                {160, -1, 0}, {223, -1, 0}, {224, 0, 0}, {271, 0, 0},  {272, 0, 1}, {335, 0, 1},
                {336, 0, 0},  {383, 0, 0},  {384, 1, 0}, {447, 1, 0},  {448, 0, 0}, {0xFFFE, 0, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.pos);
        wk_obj o;
        // A fraction of one half has to survive the step, which shows that whole units are added
        // and nothing is rounded.
        o.x = 0x0400'8000;
        o.y = 0x0500'8000;
        o.anim_pos = r.pos;
        o.frame_wanted = 4;
        const u32 s = current(200, o);
        // No tick is given, so the movement seen here does not depend on the animation stepping.
        frame(G_Obj_FrostreachGunner, 0);
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_X), static_cast<u32>((0x400 + r.dx) << 16 | 0x8000));
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), static_cast<u32>((0x500 + r.dy) << 16 | 0x8000));
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 4u);
    }
}

TEST_F(Frostreach, StruckGunnerHandsItsPlaceToTheNextSlotAndExplodes) {
    wk_obj o;
    o.x = 0x0400'1234;
    o.y = 0x0500'5678;
    o.z = 0x0030'9ABC;
    // The strike adds 0x6000 to the attribute: 0xE123 + 0x6000 is 0x14123, and 16 bits keep
    // 0x4123. The low bits 0x0123 show that no other field is disturbed.
    o.attr = 0xE123;
    // Position 50 lies in the leg that lowers Y, so an unchanged Y proves that the strike skips
    // the walk.
    o.anim_pos = 50;
    const u32 s = current(200, o);
    const u32 next = s + OBJ_SLOT_SIZE;
    // Two bits are set so that the test can tell taking the lowest one, which leaves 0x10, from
    // clearing the whole byte.
    mem_w8(s + OBJ_SLOT_HIT, 0x11);
    frame(G_Obj_FrostreachGunner, 0);
    EXPECT_EQ(log(), (std::vector<call>{{"destroy", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0x4123u) << "the palette bits wrap";
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0x10u);
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), 0x05005678u) << "no walk in that frame";
    for (u32 f : {OBJ_SLOT_X, OBJ_SLOT_Z, OBJ_SLOT_Y}) EXPECT_EQ(mem_r32(next + f), mem_r32(s + f));
    // The current-object cell has to name the next slot by now, since the projection below works
    // on whatever that cell points to.
    EXPECT_EQ(mem_r32(CELL_RECORD), next);
    // The projected value is kept, wiped and computed again from the copied position. A match
    // shows that the handler projected the next slot after the copy and not before it.
    const u32 proj = mem_r32(next + OBJ_SLOT_SCREEN_X);
    mem_w32(next + OBJ_SLOT_SCREEN_X, 0);
    G_World_ToScreen();
    EXPECT_EQ(mem_r32(next + OBJ_SLOT_SCREEN_X), proj) << "projected at its new place";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFFu);
}

// The step is one unit at divider 0 and two at divider 1, which makes three over the pair.
// Direction 0 goes up and any other value goes down, so 1, 0x8000 and 0xFFFF act alike.
TEST_F(Frostreach, ProjectileFliesThreeUnitsEveryTwoFramesAndEndsAt42) {
    struct row {
        u16 dir, attr;
        int div;
        s16 step;
    } rows[] = {{0, 0x0000, 0, 1},      {0, 0x0000, 1, 2},  {0, 0x0800, 1, 2},
                {1, 0x0000, 0, -1},     {1, 0x0000, 1, -2}, {0xFFFF, 0x0800, 1, -2},
                {0x8000, 0x0800, 0, -1}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.dir) + " " + std::to_string(r.attr) + " " +
                     std::to_string(r.div));
        wk_obj o;
        o.x = 0x0400'0001;
        o.y = 0x0500'0002;
        o.attr = r.attr;
        o.params[0] = r.dir;
        o.frame_wanted = 8;
        const u32 s = current(228, o);
        frame(G_Obj_FrostreachProjectile, 0, r.div);
        // Bit 0x0800 selects Y here, the reverse of the patroller, where the same bit selects X.
        const bool along_y = r.attr & 0x0800;
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), along_y ? 0x400u : static_cast<u16>(0x400 + r.step));
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), along_y ? static_cast<u16>(0x500 + r.step) : 0x500u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X + 2), 1u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), 0x1B18u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0x100u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 8u);
    }
    // Its animation reaching 42 empties the slot in that frame; the last art still goes.
    wk_anim(PROJECTILE_TABLE, std::vector<u16>(24, 12));
    wk_obj o;
    // Positions are byte offsets and a tick moves on one word, so 40 becomes 42. The table's 24
    // words reach offset 46, which keeps the read at 42 inside it.
    o.anim_pos = 40;
    // Starts away from 0xFFFF so that the emptied slot's depth is seen to be written.
    o.depth = 0x200;
    const u32 s = current(228, o);
    frame(G_Obj_FrostreachProjectile, 1, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 42u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_DEPTH), 0xFFFFu);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 12u);
}

// The limit is inclusive and tested on each axis separately: 48 on both wakes the bomb, 49 on
// either does not. Only a bomb at position 0 can wake, as the row at 2 shows. The offset of -32768
// is the case whose negation does not fit in 16 bits, and it must not pass as near.
TEST_F(Frostreach, SnowBombWakesForAPlayerWithin48UnitsOnBothAxes) {
    struct row {
        s16 dx, dy;
        u16 pos;
        bool wakes;
    } rows[] = {{0, 0, 0, true},      {48, 48, 0, true}, {-48, -48, 0, true},  {48, -48, 0, true},
                {49, 0, 0, false},    {0, 49, 0, false}, {-49, 0, 0, false},   {0, -49, 0, false},
                {200, 200, 0, false}, {0, 0, 2, false},  {-32768, 0, 0, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + "," + std::to_string(r.dy));
        wk_obj o;
        o.x = 0x0400'0000;
        o.y = 0x0500'0000;
        o.anim_pos = r.pos;
        const u32 s = current(224, o);
        player_at(static_cast<u16>(0x400 + r.dx), static_cast<u16>(0x500 + r.dy));
        frame(G_Obj_Snowbomb, 0);
        // With no tick the animation stands still, so a 6 can come only from the trigger.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.wakes ? 6u : r.pos);
    }
}

TEST_F(Frostreach, SnowBombBurstsIntoEightFragmentsThenGoesWithItsOwnSound) {
    // Entry k: X speed 0x100 k + 1, Y speed -(0x100 k + 2), attribute 0x4000 + k.
    const u32 table = DATA;
    // Entries are 10 bytes: two longs and a word. Every value differs by k, so a fragment built
    // from the wrong entry is caught.
    for (u32 k = 0; k < 8; k++) {
        mem_w32(table + 10 * k, 0x100 * k + 1);
        mem_w32(table + 10 * k + 4, static_cast<u32>(-static_cast<s32>(0x100 * k + 2)));
        mem_w16(table + 10 * k + 8, static_cast<u16>(0x4000 + k));
    }
    mem_w32(FRAGMENTS, table);
    wk_obj o;
    o.x = 0x0400'0000;
    o.y = 0x0500'0000;
    o.z = 0x0020'0000;
    // Position 42 starts the burst. The first parameter becomes 80, eight entries of 10 bytes, and
    // serves as both countdown and table offset.
    o.anim_pos = 42;
    o.attr = 0x0123;
    o.frame_wanted = 4;
    const u32 s = current(224, o);
    player_at(0x100, 0x100);
    frame(G_Obj_Snowbomb, 0);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), 80u) << "the burst starts next frame";
    EXPECT_TRUE(live_sprobjs().empty());
    // The low word is the countdown before that frame times 0x1000, cut to 16 bits: 60 gives
    // 0x3C000, which leaves 0xC000. The next, 50, gives 0x2000 with no carry into the high word,
    // so the upward speeds stay between 4 and 3.125 units.
    const u32 vz[8] = {0xFFFC0000u, 0xFFFC6000u, 0xFFFCC000u, 0xFFFC2000u,
                       0xFFFC8000u, 0xFFFCE000u, 0xFFFC4000u, 0xFFFCA000u};
    for (u32 n = 0; n < 8; n++) {
        SCOPED_TRACE(n);
        frame(G_Obj_Snowbomb, 0);
        const std::vector<u32> frags = live_sprobjs();
        ASSERT_EQ(frags.size(), n + 1);
        const u32 p = frags[n];
        // The countdown drops by 10 before it is used as an offset, so entries go out last to
        // first: 80 becomes 70, which is entry 7, and the eighth frame reaches 0, entry 0.
        const u32 k = 7 - n;
        EXPECT_EQ(mem_r16(p + SPROBJ_EXTENT_A), 0x0100u + FRAGMENT_TEMPLATE);
        EXPECT_EQ(mem_r16(p + SPROBJ_X), 0x400u);
        EXPECT_EQ(mem_r16(p + SPROBJ_Z), 0x20u);
        EXPECT_EQ(mem_r16(p + SPROBJ_Y), 0x500u);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Z), vz[n]);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_X), 0x100 * k + 1);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Y), static_cast<u32>(-static_cast<s32>(0x100 * k + 2)));
        EXPECT_EQ(mem_r16(p + SPROBJ_ATTR), 0x4000u + k);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), 70u - 10u * n);
        // The bomb stays alive and drawn until the last fragment; only the frame that brings the
        // countdown to 0 destroys it.
        if (n < 7) {
            EXPECT_TRUE(log().empty());
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 4u);
        }
    }
    EXPECT_EQ(log(), (std::vector<call>{{"destroy", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0x6123u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 89u) << "replaces the destruction's sound";
}

TEST_F(Frostreach, SnowBombStruckMidBurstGoesAtOnceWithTheDestructionsSound) {
    wk_obj o;
    // A countdown of 50 puts the bomb in the middle of its burst. It must still be 50 afterwards,
    // with no fragment made, so the hit is dealt with ahead of the burst.
    o.params[0] = 50;
    o.attr = 0xA000;
    const u32 s = current(224, o);
    mem_w8(s + OBJ_SLOT_HIT, 1);
    frame(G_Obj_Snowbomb, 0);
    EXPECT_EQ(log(), (std::vector<call>{{"destroy", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0x0000u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), 5u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), 50u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x3Du);
    EXPECT_TRUE(live_sprobjs().empty());
}

// The first two parameters are the lower and upper bound, the third the direction. A step past a
// bound is pulled back onto it, the direction is complemented (0 to 0xFFFF, 1 to 0xFFFE) and the
// animation position becomes 50 minus itself: 10 to 40, 30 to 20, 8 to 42.
TEST_F(Frostreach, PatrollerTurnsOnItsBoundsOnDividerFramesAndGoesWithTheSecondExplosion) {
    struct row {
        u16 attr;
        s16 start;
        u16 dir;
        u16 pos;
        int div;
        s16 want;
        u16 want_dir, want_pos;
    } rows[] = {
        {0x0800, 105, 0, 10, 0, 106, 0, 10},           // along X, up
        {0x0000, 105, 0xFFFF, 10, 0, 104, 0xFFFF, 10}, // along Y, down
        {0x0800, 105, 0, 10, 1, 105, 0, 10},           // not on its divider frame
        {0x0800, 110, 0, 10, 0, 110, 0xFFFF, 40},      // on the bound: past it and back, turned
        {0x0000, 100, 0xFFFF, 30, 0, 100, 0, 20},
        {0x0800, 120, 0, 10, 0, 110, 0xFFFF, 40},    // placed outside: pulled onto the bound
        {0x0000, 90, 0x0001, 8, 0, 100, 0xFFFE, 42}, // any non-zero direction goes down
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.attr) + " " + std::to_string(r.start));
        wk_obj o;
        o.attr = r.attr;
        o.params[0] = 100;
        o.params[1] = 110;
        o.params[2] = r.dir;
        o.anim_pos = r.pos;
        const bool along_x = r.attr & 0x0800;
        (along_x ? o.x : o.y) = static_cast<s32>(r.start) << 16 | 0x4321;
        (along_x ? o.y : o.x) = 0x00400000;
        const u32 s = current(236, o);
        frame(G_Obj_FrostreachPatrolMekkit, 0, r.div);
        EXPECT_EQ(mem_rs16(s + (along_x ? OBJ_SLOT_X : OBJ_SLOT_Y)), r.want);
        // The fraction survives even when the position is pulled onto a bound, so only the
        // whole-unit word is replaced.
        EXPECT_EQ(mem_r16(s + (along_x ? OBJ_SLOT_X : OBJ_SLOT_Y) + 2), 0x4321u);
        EXPECT_EQ(mem_r32(s + (along_x ? OBJ_SLOT_Y : OBJ_SLOT_X)), 0x00400000u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), r.want_dir);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.want_pos);
    }
    wk_anim(PATROL_TABLE, std::vector<u16>(30, 8));
    wk_obj o;
    o.params[1] = 110;
    const u32 s = current(236, o);
    mem_w8(s + OBJ_SLOT_HIT, 1);
    // Divider 0 would allow a step, so the unmoved Y is due to the hit and not to the divider.
    frame(G_Obj_FrostreachPatrolMekkit, 1, 0);
    EXPECT_EQ(log(), (std::vector<call>{{"destroy2", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 2u) << "stepped before the hit test";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), 0u) << "not moved";
}

TEST_F(Frostreach, ChargerSoundsWhenItsStepShowsFrameZeroThenWalksAsTheCharger) {
    struct row {
        u16 frame;
        int tick;
        u16 sound;
    } rows[] = {{0, 1, 92}, {4, 1, 0}, {0, 0, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.frame) + " " + std::to_string(r.tick));
        // Every row logs one charger_hit, so the log is emptied to keep each comparison to a
        // single call.
        log().clear();
        one_frame_table(CHARGER_TABLE, r.frame);
        wk_obj o;
        o.frame_wanted = 8;
        const u32 s = current(196, o);
        frame(G_Obj_FrostreachCharger, r.tick);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), r.sound);
        // Without a tick the wanted frame keeps its starting 8, and a frame of 0 in the table
        // makes no sound.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), r.tick ? r.frame : 8u);
        EXPECT_EQ(log(), (std::vector<call>{{"charger_hit", s}}));
    }
}

// A data long the data file did not set: one warning per long, and the handler still runs to
// its end inside the image.
TEST_F(Frostreach, UnsetDataLongsWarnOnceAndHandlersCarryOn) {
    for (u32 cell : {GUNNER_TABLE, PROJECTILE_TABLE, BOMB_TABLE, PATROL_TABLE, FRAGMENTS})
        mem_w32(cell, 0);
    struct kind {
        u16 code;
        void (*fn)(void);
        // The bomb gets a countdown of 30 so that it is in its burst and needs the fragment table;
        // the run only brings it to 20, so it is not destroyed.
        u16 param0;
    } kinds[] = {{200, G_Obj_FrostreachGunner, 0},
                 {228, G_Obj_FrostreachProjectile, 0},
                 {224, G_Obj_Snowbomb, 30},
                 {236, G_Obj_FrostreachPatrolMekkit, 0}};
    const std::string err = test_stderr_of([&] {
        // Repeating the rounds shows that a warning is tied to its long and not to each run of a
        // handler.
        for (int round = 0; round < 3; round++) {
            for (const kind &k : kinds) {
                wk_obj o;
                o.params[0] = k.param0;
                current(k.code, o);
                frame(k.fn, 1);
            }
        }
    });
    for (u32 cell : {GUNNER_TABLE, PROJECTILE_TABLE, BOMB_TABLE, PATROL_TABLE, FRAGMENTS}) {
        char name[16];
        std::snprintf(name, sizeof name, "0x%08X", cell);
        size_t n = 0;
        // Counts how often the address occurs in the captured text, moving on one character after
        // each find.
        for (size_t at = err.find(name); at != std::string::npos; at = err.find(name, at + 1)) n++;
        EXPECT_EQ(n, 1u) << name;
    }
    EXPECT_TRUE(log().empty());
}

} // namespace
