// The hero against the things drawn near him: the depth window around his draw_order entry,
// the box and item tests, and what each kind of touch does.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// All level objects of these tests share this one descriptor: hero_world writes its projection
// offsets at +4 and +6, and level_object stores its address at +48 of the slot.
constexpr u32 DESC = 0x060F1000u;
constexpr s16 ZP = 500;
constexpr s16 HERO_SX = 4200, HERO_SY = 300;
constexpr s16 CAMX = 4000, CAMY = 100;
constexpr s16 DESC_OX = 6, DESC_OY = -10;
// The value of the hurt word that asks for a hurt. The tables below also use 0xFFFE for a hurt
// already running and small counts such as 50 for invulnerable frames.
constexpr u16 HURT_REQUEST = 0xFFFF;

u32 slot(u32 k) {
    return 0x060A5D38u + 52 * k;
}
u32 sprobj(u32 k) {
    return 0x060A4514u + SPROBJ_SIZE * k;
}
// A reference is the byte offset of the record in its table with a tag in the top bits, so slot 3
// gives 52 * 3 = 0x9C and the reference 0x809C. The offset must stay below 0x4000, or it would run
// into the tag of the sprite objects.
u16 slot_ref(u32 k) {
    return static_cast<u16>(0x8000 | (52 * k));
}
// Both top bits set mark a sprite object; the rest is again a byte offset, not an index.
u16 sprobj_ref(u32 k) {
    return static_cast<u16>(0xC000 | (SPROBJ_SIZE * k));
}

// The hero standing at depth key ZP, his screen position fixed, the camera at (CAMX, CAMY),
// the normal game's hooks; one object descriptor with projection offsets.
void hero_world() {
    // The base state has the hero on the ground in anim 1 with no birds following. Rows that need
    // another state write it after this call, since it would overwrite theirs.
    wk_player(0x400, 0x500);
    mem_w16(GT_player_rec.addr + PLAYER_REC_DEPTH_KEY, static_cast<u16>(ZP));
    mem_w16(GT_player_rec.addr + PLAYER_REC_SCREEN_X, static_cast<u16>(HERO_SX));
    mem_w16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y, static_cast<u16>(HERO_SY));
    mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, 1);
    mem_w16(0x06097E00u, static_cast<u16>(CAMX));
    mem_w16(0x06097E02u, static_cast<u16>(CAMY));
    mem_w16(DESC + 4, static_cast<u16>(DESC_OX));
    mem_w16(DESC + 6, static_cast<u16>(DESC_OY));
    gv_wr(GV_bird_count, 0);
    gv_wr(GV_bird_trail_offset, 0);
    gv_wr(GV_bird_pickup_delay, 0);
}

// A level object in slot k at depth key zp + dk, lined up with the hero across and in height
// (plus the given offsets from the touching place).
void level_object(u32 k, s16 dk, u8 b4, u8 b5, s8 cls, u16 type = 40, s32 off_x = 0,
                  s32 off_y = 0) {
    // With both offsets 0 the object's X is 4200 + 6 = 4206, and taking the descriptor's 6 off
    // again gives the hero's 4200. A positive off_x moves the object left, which leaves the hero
    // that far to its right.
    const u32 s = slot(k);
    // The whole slot is cleared first, so a test that wants other bytes set, such as the flags at
    // +24, has to write them after this call.
    mem_fill(s, 0, 52);
    mem_w16(s + 0, static_cast<u16>(ZP + dk));
    mem_w8(s + 4, b4);
    mem_w8(s + 5, b5);
    mem_w16(s + 18, static_cast<u16>(HERO_SX + DESC_OX - off_x));
    // The depth offset is added to the height because the box test compares heights with the key
    // difference included. For dk -20 the Y is -20 + 300 - 10 = 270, which is 280 without the
    // descriptor's -10, just the hero's 300 - 20.
    mem_w16(s + 20, static_cast<u16>(dk + HERO_SY + DESC_OY - off_y));
    mem_w8(s + 25, static_cast<u8>(cls));
    mem_w16(s + 34, type);
    mem_w32(s + 48, DESC);
}

// A sprite object in slot k of the given kind at depth key zp + dk, touching the hero (its
// camera-relative place in the middle of the item box, moved by the offsets).
void item(u32 k, s16 dk, u8 kind, u8 b4 = 1, s32 off_x = 0, s32 off_y = 0, u16 type = 0) {
    const u32 o = sprobj(k);
    mem_fill(o, 0, SPROBJ_SIZE);
    mem_w16(o + SPROBJ_DEPTH, static_cast<u16>(ZP + dk));
    mem_w8(o + 4, b4);
    // A non-zero X marks the object as present. The tests read this field back as 0 to see that
    // the object was taken.
    mem_w16(o + SPROBJ_X, 0x400);
    // Sprite objects keep camera-relative places, unlike level objects, so the camera is taken
    // off: 4200 - 4000 + 8 = 208 across, and 208 + dk in height.
    mem_w16(o + SPROBJ_SCREEN_X, static_cast<u16>(HERO_SX - CAMX + 8 - off_x));
    mem_w16(o + SPROBJ_SCREEN_Y, static_cast<u16>(dk + HERO_SY - CAMY + 8 - off_y));
    mem_w16(o + 34, type);
    mem_w16(o + SPROBJ_ATTR, 0x0160);
    mem_w8(o + SPROBJ_FLAGS, 0x09);
    mem_w8(o + SPROBJ_KIND, kind);
}

// The draw order: the hero's entry and the others, by depth key, high first.
void order(std::vector<u16> refs) {
    // Reference 1 is the hero. He is added last and the sort is stable, so an object with the same
    // key as his comes before him.
    refs.push_back(1);
    // The keys are read from the records themselves, so the objects must be filled in before order
    // is called.
    auto key = [](u16 r) { return mem_rs16(wk_ref_record(r)); };
    std::stable_sort(refs.begin(), refs.end(), [&](u16 a, u16 b) { return key(a) > key(b); });
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    // This is the index of the last entry, not the number of entries; a list with the hero alone
    // stores 0.
    gv_wr(GV_draw_order_last, static_cast<u16>(refs.size() - 1));
    for (size_t i = 0; i < refs.size(); i++) mem_w16(GT_draw_order.addr + 2 * u32(i), refs[i]);
}

u16 hurt() {
    return mem_r16(GT_player_rec.addr + PLAYER_REC_HURT);
}

// The rows fix the reach as distance plus b4 against the window. At 32, a distance of 31 with b4 1
// just fits, 31 with 2 does not, and 10 with 22 fits where 10 with 23 does not. An object with b4
// 0 is not touched even at distance 0. The row with 0x90 needs b4 read as signed: -112 passes,
// while 144 would not. With a window of 40 level objects reach further, but shots keep 32: 35 + 1
// fails and 30 + 2 passes.
TEST(PlayerCollisions, TheDepthWindowAroundTheHeroesEntry) {
    // A harmful level object (b5 non-zero) or shot (b5 0) at key offset dk: touched or not.
    struct {
        int window;
        s16 dk;
        u8 b4, b5;
        bool touched;
    } rows[] = {
        {32, 0, 1, 8, true},     {32, 31, 1, 40, true},    {32, 32, 1, 40, false},
        {32, -31, 1, 40, true},  {32, -32, 1, 40, false},  {32, -31, 2, 40, false},
        {32, -10, 22, 40, true}, {32, -10, 23, 40, false}, {32, 10, 22, 40, true},
        {32, 10, 23, 40, false}, {32, 0, 0, 8, false},     {32, -31, 0x90, 40, true},
        {40, -39, 1, 40, true},  {40, 39, 1, 40, true},    {40, -35, 1, 0, false},
        {40, -30, 1, 0, true},   {40, 30, 2, 0, true},     {40, 30, 3, 0, false},
        {32, -31, 1, 0, true},   {32, 31, 2, 0, false},
    };
    for (const auto &r : rows) {
        hero_world();
        port_calls_set_answer_for_test("port_rp_win", r.window);
        // b5 picks the kind of record: a level object needs a non-zero height reach there, while
        // item leaves the byte at 0 and is given kind 5, a shot that hurts.
        if (r.b5 != 0) {
            level_object(3, r.dk, r.b4, r.b5, 0);
            order({slot_ref(3)});
        } else {
            item(3, r.dk, 5, r.b4);
            order({sprobj_ref(3)});
        }
        // Argument 0 runs the whole check over the draw order. The tests of single boxes below
        // pass 1 or 2 instead.
        G_Player_CheckCollisions(0);
        const std::string what = "w " + std::to_string(r.window) + " dk " + std::to_string(r.dk) +
                                 " b4 " + std::to_string(r.b4) + " b5 " + std::to_string(r.b5);
        EXPECT_EQ(hurt() == HURT_REQUEST, r.touched) << what;
    }
}

TEST(PlayerCollisions, TheScanStopsAtTheFirstEntryOutsideTheWindow) {
    // The entries are walked outward from the hero's: one beyond the window ends that side's
    // walk even when an entry further on (an out-of-order key) would be in reach.
    hero_world();
    // This object is 40 + 1 away and out of the window of 32. The next one, at 5 + 1, would hurt
    // the hero if the walk got to it.
    level_object(1, -40, 1, 40, 0);
    level_object(2, -5, 1, 40, 0);
    // The list is written by hand because order would sort the keys and put the nearer object
    // first. With the hero at index 0, there is only one side to walk.
    gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
    gv_wr(GV_draw_order_last, 2);
    mem_w16(GT_draw_order.addr + 0, 1);
    mem_w16(GT_draw_order.addr + 2, slot_ref(1));
    mem_w16(GT_draw_order.addr + 4, slot_ref(2));
    G_Player_CheckCollisions(0);
    EXPECT_EQ(hurt(), 0u);
    // Placed rings are in the order but never touched here.
    hero_world();
    // For placed rings the reference is the plain byte offset with no tag bits, so 250 serves both
    // for the address here and for the entry in the order below.
    const u32 ring = 0x060A7578u + 250;
    // The ring has the hero's own depth key and a b4 of 1, so depth alone gives no reason to pass
    // it over.
    mem_w16(ring, static_cast<u16>(ZP));
    mem_w8(ring + 4, 1);
    mem_w8(ring + 5, 0);
    order({250});
    G_Player_CheckCollisions(0);
    EXPECT_EQ(hurt(), 0u);
    EXPECT_EQ(gv_rd(GV_ring_count), 0);
}

// Each row has a ring at the hero's place that a running check would collect, so an unchanged ring
// count and a non-zero X show that the check left early. Of the hurt values only the request and
// the running state block it; the rows with 50 or 30 further down still find touches.
TEST(PlayerCollisions, NothingIsCheckedInTheseStates) {
    struct {
        const char *what;
        u16 anim;
        u16 hurt;
        int frozen_run;
        bool alone;
    } rows[] = {
        {"goal pose", 9, 0, 0, false},         {"hurt requested", 1, 0xFFFF, 0, false},
        {"hurt running", 1, 0xFFFE, 0, false}, {"challenge exit", 1, 0, 1, false},
        {"only the hero", 1, 0, 0, true},
    };
    for (const auto &r : rows) {
        hero_world();
        mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, r.anim);
        mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, r.hurt);
        port_calls_set_answer_for_test("port_rp_challenge_frozen", r.frozen_run);
        item(2, 0, 0);
        // The ring's record stays filled in, but the order holds just the hero, so there is no
        // neighbour to walk to.
        if (r.alone)
            order({});
        else
            order({sprobj_ref(2)});
        G_Player_CheckCollisions(0);
        EXPECT_EQ(gv_rd(GV_ring_count), 0) << r.what;
        EXPECT_NE(mem_r16(sprobj(2) + SPROBJ_X), 0u) << r.what;
    }
}

// The limits are inclusive on both sides. In the row {44, 12, -20} the object lies at X 4206 - 44
// = 4162, less 6 is 4156, which is 44 from the hero; its height is 258 + 10 = 268 against 300 - 20
// = 280, which is 12 and equal to b5.
TEST(PlayerCollisions, BoxTestEdges) {
    // Across: the hero's screen X against the object's less its projection offset, 44 either
    // way; height: the key offset and screen Y against the object's, within b5.
    struct {
        s32 off_x, off_y;
        s16 dk;
        bool touched;
    } rows[] = {
        {0, 0, 0, true},    {44, 0, 0, true},    {-44, 0, 0, true},    {45, 0, 0, false},
        {-45, 0, 0, false}, {0, 12, 0, true},    {0, -12, 0, true},    {0, 13, 0, false},
        {0, -13, 0, false}, {44, 12, -20, true}, {-44, -12, 20, true}, {0, 13, 20, false},
    };
    for (const auto &r : rows) {
        hero_world();
        level_object(4, r.dk, 1, 12, 0, 40, r.off_x, r.off_y);
        // Argument 1 tests one level object directly, so no draw order is built. The object, the
        // hero, the depth offset and the height reach are put into the work variables instead.
        reg_set_l(0x060A8070u, slot(4));
        reg_set_l(0x06097998u, GT_player_rec.addr);
        // The depth offset is stored with 32 added, so the offsets -20, 0 and 20 go in as 12, 32
        // and 52.
        mem_w16(0x060A80AAu, static_cast<u16>(r.dk + 32));
        mem_w8(0x060A807Fu, 12);
        const std::string what = "x " + std::to_string(r.off_x) + " y " + std::to_string(r.off_y) +
                                 " dk " + std::to_string(r.dk);
        // For a level object the return value reports the touch, and the outcome is applied in the
        // same call, which is why the hurt word is checked as well.
        EXPECT_EQ(G_Player_CheckCollisions(1), r.touched ? 1 : 0) << what;
        EXPECT_EQ(hurt() == HURT_REQUEST, r.touched) << what;
    }
}

// The fixture sits at 20 across, so an offset of 20 either way lands on the edges 40 and 0, and 21
// falls outside. In height it sits at 8, so 40 more gives the edge 48 and 8 less gives 0.
TEST(PlayerCollisions, ItemTestEdges) {
    // Across 0 to 40 and height 0 to 48; the fixture's place is 20 across and 8 down.
    struct {
        s32 off_x, off_y;
        bool touched;
    } rows[] = {
        {0, 0, true},    {20, 0, true},  {-20, 0, true},  {21, 0, false},
        {-21, 0, false}, {0, 40, true},  {0, -8, true},   {0, 41, false},
        {0, -9, false},  {20, 40, true}, {-20, -8, true}, {21, 41, false},
    };
    for (const auto &r : rows) {
        hero_world();
        item(6, -3, 0, 1, r.off_x, r.off_y);
        reg_set_l(0x060A8070u, sprobj(6));
        reg_set_l(0x06097998u, GT_player_rec.addr);
        // Argument 2 tests one sprite object and returns 0 whether or not it was touched. The
        // pick-up itself, a ring counted and the object's X cleared, is the evidence.
        EXPECT_EQ(G_Player_CheckCollisions(2), 0);
        const std::string what = "x " + std::to_string(r.off_x) + " y " + std::to_string(r.off_y);
        EXPECT_EQ(gv_rd(GV_ring_count) == 1, r.touched) << what;
        EXPECT_EQ(mem_r16(sprobj(6) + SPROBJ_X) == 0, r.touched) << what;
    }
}

// What the bounce hooks were told.
int s_bounce_arg, s_bounce_calls, s_stomp_calls;
// Keeps the argument, which the table expects to be 1 after a homing dash and 0 after any other
// bounce.
void note_bounce(int was) {
    s_bounce_arg = was;
    s_bounce_calls++;
}
void note_stomp(void) {
    s_stomp_calls++;
}

// The class decides between hit and hurt: -1 is hit by any touch, 0 hurts even an invincible hero,
// and 5 is hit when the hero is attacking or invincible and hurts him otherwise. Types 228 and 252
// freeze him instead. The bounce belongs to hits made off the ground, so rolling into an enemy on
// the ground hits without it. Invulnerable frames block hurting and freezing but not hitting.
TEST(PlayerCollisions, TouchOutcomesByClassAndState) {
    struct {
        const char *what;
        s8 cls;
        u16 type;
        u16 invincible, action, ground, homing, hurt, path, frozen;
        bool hit;       // the hit bit and the extents cleared
        u16 hurt_after; // the hurt word after
        bool bounced;   // vz -5.0 and the bounce hooks
        bool froze;     // anim 18, frozen 4, busy 1, sound 128
    } rows[] = {
        {"any touch hits", -1, 40, 0, 0, 1, 0, 0, 0, 0, true, 0, false, false},
        {"harmful", 0, 40, 0, 1, 0, 0, 0, 0, 0, false, HURT_REQUEST, false, false},
        {"harmful though attacking", 0, 40, 1, 1, 0, 0, 0, 0, 0, false, HURT_REQUEST, false, false},
        {"enemy, walking into it", 5, 40, 0, 0, 1, 0, 0, 0, 0, false, HURT_REQUEST, false, false},
        {"enemy, jumping on it", 5, 40, 0, 1, 0, 0, 0, 0, 0, true, 0, true, false},
        {"enemy, rolling on the ground", 5, 40, 0, 2, 1, 0, 0, 0, 0, true, 0, false, false},
        {"enemy, invincible", 5, 40, 1, 0, 0, 0, 0, 0, 0, true, 0, true, false},
        {"enemy, homing dash", 5, 40, 0, 1, 0, 1, 0, 0, 0, true, 0, true, false},
        {"invulnerable", 0, 40, 0, 0, 1, 0, 50, 0, 0, false, 50, false, false},
        {"on a path", 0, 40, 0, 0, 1, 0, 0, 3, 0, false, 0, false, false},
        {"ice", 0, 228, 0, 0, 1, 0, 0, 0, 0, false, 0, false, true},
        {"ice shot", 3, 252, 0, 0, 1, 0, 0, 0, 0, false, 0, false, true},
        {"ice, already frozen", 0, 228, 0, 0, 1, 0, 0, 0, 2, false, 0, false, false},
        {"ice, invulnerable", 0, 252, 0, 0, 1, 0, 9, 0, 0, false, 9, false, false},
        {"invulnerable still hits", 5, 40, 0, 1, 0, 0, 30, 0, 0, true, 30, true, false},
    };
    for (const auto &r : rows) {
        hero_world();
        // The hooks are replaced after hero_world, and the argument starts at -1, so a bounce hook
        // that was not called can't pass for one called with 0.
        g_port_calls.port_homing_bounce = note_bounce;
        g_port_calls.port_rp_stomp_bounce = note_stomp;
        s_bounce_arg = -1;
        s_bounce_calls = s_stomp_calls = 0;
        mem_w16(GT_player_rec.addr + PLAYER_REC_INVINCIBLE, r.invincible);
        mem_w16(GT_player_rec.addr + PLAYER_REC_ACTION, r.action);
        mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, r.ground);
        mem_w16(GT_player_rec.addr + PLAYER_REC_HOMING, r.homing);
        mem_w16(GT_player_rec.addr + PLAYER_REC_HOMING_FRAMES, r.homing ? 9 : 0);
        mem_w16(GT_player_rec.addr + PLAYER_REC_BUSY, r.homing ? 0xFF00 : 0);
        mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, r.hurt);
        mem_w16(GT_player_rec.addr + PLAYER_REC_PATH, r.path);
        mem_w16(GT_player_rec.addr + PLAYER_REC_FROZEN, r.frozen);
        mem_w16(GT_player_rec.addr + PLAYER_REC_JUMP_HELD, 1);
        mem_w16(GT_player_rec.addr + PLAYER_REC_AIR_READY, 1);
        mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, 0x00020000);
        // The odd low bit shows how the turn back after a homing dash is worked out: halved and
        // then negated, 0x00030001 gives 0xFFFE8000, while negating first and shifting right would
        // give 0xFFFE7FFF.
        mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0x00030001);
        mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0xFFFE0000u);
        level_object(5, -4, 3, 20, r.cls, r.type);
        // Bit 0x40 is set beforehand to show that a hit adds bit 1 and keeps the others.
        mem_w8(slot(5) + 24, 0x40);
        order({slot_ref(5)});
        G_Player_CheckCollisions(0);
        SCOPED_TRACE(r.what);
        EXPECT_EQ(mem_r8(slot(5) + 24), r.hit ? 0x41u : 0x40u);
        // The bytes 3 and 20 at +4 and +5 read as one big-endian word, 0x0314. A hit clears both,
        // and with b4 at 0 the object can't be touched again.
        EXPECT_EQ(mem_r16(slot(5) + 4), r.hit ? 0u : 0x0314u);
        EXPECT_EQ(hurt(), r.hurt_after);
        // Speeds are 16.16 fixed point, so 0xFFFB0000 is -5.0, and without a bounce the 2.0 set
        // above is kept.
        EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_VZ),
                  r.bounced ? 0xFFFB0000u : 0x00020000u);
        EXPECT_EQ(s_bounce_calls, r.bounced ? 1 : 0);
        EXPECT_EQ(s_stomp_calls, r.bounced ? 1 : 0);
        if (r.bounced) {
            EXPECT_EQ(s_bounce_arg, r.homing ? 1 : 0);
            EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND), 0u);
            EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_JUMP_HELD), 0u);
            EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_AIR_READY), 0u);
            // After a homing dash the planar speed is halved and turned back.
            EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_VX),
                      r.homing ? 0xFFFE8000u : 0x00030001u);
            EXPECT_EQ(mem_r32(GT_player_rec.addr + PLAYER_REC_VY),
                      r.homing ? 0x00010000u : 0xFFFE0000u);
        }
        // A touch always ends the homing dash, whatever it does.
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING), 0u);
        if (r.homing) {
            EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING_FRAMES), 0u);
        }
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_ANIM), r.froze ? 18u : 1u);
        // A hero who is already frozen keeps his count of 2; it is not started again at 4.
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_FROZEN), r.froze ? 4u : r.frozen);
        if (r.froze) {
            EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_BUSY), 1u);
            EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 128u);
        }
    }
}

// All pick-ups lie on the low-key side of the hero and both enemies on the high side. The hit on
// an enemy ends the check, so the expected counts need the low side to be walked first.
TEST(PlayerCollisions, OneHitAFrameButEveryPickUp) {
    hero_world();
    gv_wr(GV_ring_count, 9);
    // The BCD count is kept next to the binary one and must carry in decimal: two rings on top of
    // 0x0009 give 0x0011, not 0x000B.
    gv_wr(GV_ring_count_bcd, 0x0009);
    item(1, -20, 0);
    item(2, -12, 0);
    item(3, -6, 2);
    item(4, -2, 7); // debris: taken away, nothing else
    level_object(6, 4, 1, 20, -1);
    level_object(7, 8, 1, 20, -1);
    order({sprobj_ref(1), sprobj_ref(2), sprobj_ref(3), sprobj_ref(4), slot_ref(6), slot_ref(7)});
    G_Player_CheckCollisions(0);
    EXPECT_EQ(gv_rd(GV_ring_count), 11);
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x0011u);
    EXPECT_EQ(gv_rd(GV_bird_count), 1u);
    for (u32 k : {1u, 2u, 3u, 4u}) {
        // A taken object is freed by clearing its X and flags and setting its depth key to -1.
        EXPECT_EQ(mem_r32(sprobj(k) + SPROBJ_X), 0u) << k;
        EXPECT_EQ(mem_rs16(sprobj(k) + SPROBJ_DEPTH), -1) << k;
        EXPECT_EQ(mem_r8(sprobj(k) + SPROBJ_FLAGS), 0u) << k;
    }
    // The nearer of the two enemies is hit; the check ends there.
    EXPECT_EQ(mem_r8(slot(6) + 24), 1u);
    EXPECT_EQ(mem_r8(slot(7) + 24), 0u);
    // The sparkles of the last ring taken (the farthest), at its place on the world screen.
    EXPECT_EQ(mem_r16(gt_at(GT_ring_sparkle_request, 0)), 4u);
    EXPECT_EQ(mem_rs16(gt_at(GT_ring_sparkle_request, 1)), HERO_SX);
    EXPECT_EQ(mem_rs16(gt_at(GT_ring_sparkle_request, 2)), -20 + HERO_SY - 8);
}

TEST(PlayerCollisions, RingCountCarriesIntoTheHundreds) {
    hero_world();
    gv_wr(GV_ring_count, 99);
    gv_wr(GV_ring_count_bcd, 0x0099);
    item(1, -2, 0);
    order({sprobj_ref(1)});
    G_Player_CheckCollisions(0);
    EXPECT_EQ(gv_rd(GV_ring_count), 100);
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0x0100u);
    EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 51u);
}

// A bird joins only while fewer than five follow and the pick-up delay is 0. In the two refused
// rows the object keeps its X, so it stays there to be taken later. Kind 200 joins like the small
// kinds, and its number is carried into the record unchanged.
TEST(PlayerCollisions, FreedBirdsJoinUpToFive) {
    struct {
        u8 kind;
        u16 count, hold;
        bool taken;
    } rows[] = {
        {1, 0, 0, true}, {4, 4, 0, true}, {3, 5, 0, false}, {2, 1, 6, false}, {200, 2, 0, true},
    };
    for (const auto &r : rows) {
        hero_world();
        for (u32 j = 0; j < r.count; j++) wk_bird(j, 1, 0x400, 0x500, 32);
        gv_wr(GV_bird_pickup_delay, r.hold);
        item(8, 2, r.kind);
        // This value differs from the one item writes, so finding it in the bird record shows that
        // it was copied from the object.
        mem_w16(sprobj(8) + SPROBJ_ATTR, 0x0944);
        order({sprobj_ref(8)});
        G_Player_CheckCollisions(0);
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(mem_r32(sprobj(8) + SPROBJ_X) == 0, r.taken);
        EXPECT_EQ(gv_rd(GV_bird_count), r.count + (r.taken ? 1u : 0u));
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), r.taken ? 56u : 0u);
        if (r.taken) {
            // The new bird goes right behind those already following, at index count. The trail
            // offset then points past it in bytes: with 4 birds before, it becomes 5 *
            // BIRD_REC_SIZE.
            const u32 b = GT_bird_records.addr + BIRD_REC_SIZE * r.count;
            EXPECT_EQ(gv_rd(GV_bird_trail_offset), BIRD_REC_SIZE * (r.count + 1u));
            EXPECT_EQ(mem_r16(b + BIRD_ATTR), 0x0944u);
            EXPECT_EQ(mem_r8(b + BIRD_KIND), r.kind);
            EXPECT_EQ(mem_r32(b + BIRD_VEL_Z), 0u);
            EXPECT_EQ(mem_r8(b + BIRD_Z), 0xFFu);
            EXPECT_EQ(mem_rs16(b + BIRD_DEPTH), -1);
        }
    }
}

// The shot at -2 is met before the ring at -9. A shot that hurts or freezes the hero ends the
// check, so the ring stays; one that meets him invulnerable is used up without harm and the walk
// goes on to the ring.
TEST(PlayerCollisions, ShotsAreSpentAndHurtUnlessInvulnerable) {
    struct {
        u8 kind;
        u16 hurt_before, type;
        u16 hurt_after, anim;
        bool ring_after; // a ring behind the shot is still collected
    } rows[] = {
        {5, 0, 0, HURT_REQUEST, 1, false},
        {8, 0, 0, HURT_REQUEST, 1, false},
        {5, 40, 0, 40, 1, true},
        {8, 0, 252, 0, 18, false},
    };
    for (const auto &r : rows) {
        hero_world();
        mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, r.hurt_before);
        item(1, -2, r.kind, 1, 0, 0, r.type);
        item(2, -9, 0);
        order({sprobj_ref(1), sprobj_ref(2)});
        G_Player_CheckCollisions(0);
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(mem_r32(sprobj(1) + SPROBJ_X), 0u);
        EXPECT_EQ(mem_r16(gt_at(GT_hit_effect_request, 0)), 4u);
        EXPECT_EQ(mem_rs16(gt_at(GT_hit_effect_request, 1)), HERO_SX);
        // The effect is placed like the ring sparkles: -2 + 300 + 8 = 306 in height, and 16 less
        // gives 290.
        EXPECT_EQ(mem_rs16(gt_at(GT_hit_effect_request, 2)), -2 + HERO_SY - 8);
        EXPECT_EQ(hurt(), r.hurt_after);
        EXPECT_EQ(mem_r16(GT_player_rec.addr + PLAYER_REC_ANIM), r.anim);
        EXPECT_EQ(gv_rd(GV_ring_count), r.ring_after ? 1 : 0);
        // The sound word shows the last request: 51 from the ring taken after a harmless shot, 128
        // for freezing, 154 for a hurt.
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)),
                  r.ring_after ? 51u : (r.anim == 18 ? 128u : 154u));
    }
}

// A halted game keeps running frames, so this hook ends the process at the first one. The code 42
// tells this exit from a crash or an ordinary return.
void halt_frame(void) {
    std::_Exit(42);
}

TEST(PlayerCollisions, AnOrderWithoutTheHeroStopsTheGame) {
    // This style runs the test program afresh for the child process instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        hero_world();
        level_object(1, 0, 1, 20, 0);
        level_object(2, -3, 1, 20, 0);
        gv_wr(GV_draw_order_ptr, GT_draw_order.addr);
        gv_wr(GV_draw_order_last, 1);
        // Neither entry is reference 1, so the search for the hero finds no place to start from.
        mem_w16(GT_draw_order.addr + 0, slot_ref(1));
        mem_w16(GT_draw_order.addr + 2, slot_ref(2));
        platform_set_modes_for_test(1, 0);
        platform_set_frame_hook(halt_frame);
        G_Player_CheckCollisions(0);
    };
    // The exit code shows that the frame hook was reached, and the message on stderr shows that
    // the halt was the reason.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(42), "game: halted: can't reach here");
}

} // namespace
