// The hero on moving surfaces: carried by the one he stands on, landing on a top only from
// inside its last rectangle, pushed out of its sides, bumping its underside, breaking an
// owned box by a jump or a roll, and crushed by one coming down.
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

namespace {

// The same 52 is passed as the surface's last argument in the box test, tying the box to this
// byte: 0xFF after the frame means broken, 0 untouched.
constexpr u32 SLOT1_HIT = GT_obj_slot.addr + 52;

// The pad byte is active low, so the default 0xFF holds no button and a cleared bit is a held one.
void frame(u8 pad = 0xFF) {
    wk_pad(pad);
    G_Player_Update();
}
// The hero at (x, y) at height z, in the air unless standing.
void hero(s16 x, s16 y, s16 z, u16 ground) {
    wk_player(x, y);
    // Written after wk_player, which puts him on the floor at 32. Positions are 16.16 fixed point,
    // and this sets the whole-unit word.
    wk_pw16(PLAYER_REC_Z, static_cast<u16>(z));
    wk_pw16(PLAYER_REC_GROUND, ground);
}

TEST(PlayerSurface, ASurfaceCarriesTheHeroStandingOnIt) {
    hero(100, 100, 60, 1);
    wk_surface(0, 80, 60, 80, 40, 40);
    // The word is the record number times 18 plus 2, so record 0 reads 2 and a plain 0 is left to
    // mean no surface.
    wk_pw16(PLAYER_REC_SURFACE, 2);
    for (int f = 1; f <= 20; f++) {
        // One unit a frame on each axis, with y running against x and z, so a swapped axis or a
        // wrong sign shows at once. At f = 5 the corner is at (85, 75), top 65, and he must be at
        // (105, 95, 65).
        wk_surface_move(0, static_cast<s16>(80 + f), static_cast<s16>(60 + f),
                        static_cast<s16>(80 - f));
        frame();
        ASSERT_EQ(wk_prs16(PLAYER_REC_X), 100 + f) << f;
        ASSERT_EQ(wk_prs16(PLAYER_REC_Y), 100 - f) << f;
        ASSERT_EQ(wk_prs16(PLAYER_REC_Z), 60 + f) << f;
        ASSERT_EQ(wk_pr16(PLAYER_REC_SURFACE), 2u) << f;
        ASSERT_EQ(wk_pr16(PLAYER_REC_GROUND), 1u);
        ASSERT_EQ(wk_prs16(PLAYER_REC_FLOOR_Z), 60 + f);
        ASSERT_EQ(wk_pr16(PLAYER_REC_SHADOW_IN_GROUP), 1u);
    }
    // The record no longer written: he is on the map again, falling to it.
    mem_w16(gt_at(GT_move_surface, 0), 0);
    // He has been carried up to 80 by now, so a single frame must drop both the surface word and
    // the ground flag.
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_SURFACE), 0u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u);
}

TEST(PlayerSurface, TheRectanglesEdgesAreOutside) {
    // The rectangle spans 80 to 120 on both axes and only positions strictly between count: 81 and
    // 119 take the top, 60, as floor, while 80 and 120 keep the map's 32.
    struct Case {
        s16 x, y;
        bool inside;
    } cases[] = {{80, 100, false}, {81, 100, true}, {119, 100, true}, {120, 100, false},
                 {100, 80, false}, {100, 81, true}, {100, 120, false}};
    for (const Case &c : cases) {
        hero(c.x, c.y, 70, 0);
        wk_surface(3, 80, 60, 80, 40, 40);
        frame();
        EXPECT_EQ(wk_prs16(PLAYER_REC_FLOOR_Z), c.inside ? 60 : 32) << c.x << "," << c.y;
    }
}

TEST(PlayerSurface, FallingOntoATopFromInsideLandsAndFromOutsidePushesOut) {
    hero(100, 100, 70, 0);
    wk_surface(2, 80, 60, 80, 40, 40);
    // Positive vz falls. Five units a frame take him from 70 to about 65, still above the top, and
    // past 60 on the second frame, where z is set to the top itself.
    wk_pw32(PLAYER_REC_VZ, 0x50000);
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u) << "above the top: the fall goes on";
    EXPECT_EQ(wk_prs16(PLAYER_REC_FLOOR_Z), 60);
    frame();
    EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 1u);
    EXPECT_EQ(wk_prs16(PLAYER_REC_Z), 60);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SURFACE), 2u * 18 + 2);
    // Coming in from the low X side below the top: pushed back to the edge.
    hero(78, 100, 40, 0);
    wk_surface(2, 80, 60, 80, 40, 40);
    // Four units a frame would carry him from 78 to 82, inside the rectangle. The upward vz below
    // keeps him airborne, still well under the top.
    wk_pw32(PLAYER_REC_VX, 0x40000);
    wk_pw32(PLAYER_REC_VZ, -0x10000);
    frame();
    // Since 80 itself is outside, the last position outside on this side is 80 with a full
    // fraction. On the high side it is 120 with no fraction, as checked for y below.
    EXPECT_EQ(wk_prs32(PLAYER_REC_X), (80 << 16) | 0xFFFF);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VX), 0);
    EXPECT_EQ(wk_pr16(PLAYER_REC_SURFACE), 0u);
    // And from the high Y side.
    hero(100, 122, 40, 0);
    wk_surface(2, 80, 60, 80, 40, 40);
    wk_pw32(PLAYER_REC_VY, -0x40000);
    wk_pw32(PLAYER_REC_VZ, -0x10000);
    frame();
    EXPECT_EQ(wk_prs32(PLAYER_REC_Y), 120 << 16);
    EXPECT_EQ(wk_prs32(PLAYER_REC_VY), 0);
}

TEST(PlayerSurface, TheBoxStepLetsHimLandFromJustBelowTheOldTop) {
    for (int step = 0; step <= 2; step += 2) {
        hero(100, 100, 59, 0); // moving up onto a top that rose to 62 from 61
        wk_surface(0, 80, 61, 80, 40, 40);
        wk_surface_move(0, 80, 62, 80);
        wk_pw32(PLAYER_REC_VZ, 0x8000);
        // The old top, 61, is two above his starting 59. He lands when the port answers 2 and
        // misses when it answers 0. The reset below keeps one pass's answer out of the next.
        port_calls_set_answer_for_test("port_rp_box_step", step);
        frame();
        EXPECT_EQ(wk_pr16(PLAYER_REC_SURFACE), step ? 2u : 0u) << step;
        port_calls_reset_for_test();
    }
}

// Neither 0 nor 1, so a hook that was not called cannot pass for either homing value.
int g_box_hit_arg = -1;
void note_box_hit(int was) {
    g_box_hit_arg = was;
}

TEST(PlayerSurface, AJumpOrARollBreaksAnOwnedBoxAWalkIsPushedOut) {
    struct Case {
        const char *what;
        u16 action, ground, homing;
        s16 x, z;
        s32 vx, vz;
        bool broken, pushed;
    } cases[] = {
        {"a jump onto the top", 1, 0, 0, 100, 70, 0, 0x50000, true, false},
        {"a homing dash onto the top", 1, 0, 1, 100, 64, 0, 0x50000, true, false},
        {"a roll into the side", 2, 1, 0, 78, 40, 0x40000, 0, true, false},
        {"a walk into the side", 0, 1, 0, 78, 40, 0x40000, 0, false, true},
    };
    for (const Case &c : cases) {
        hero(c.x, 100, c.z, c.ground);
        g_port_calls.port_homing_box_hit = note_box_hit;
        g_box_hit_arg = -1;
        wk_surface(1, 80, 60, 80, 40, 40, 52);
        wk_pw16(PLAYER_REC_ACTION, c.action);
        wk_pw16(PLAYER_REC_HOMING, c.homing);
        // A homing dash needs frames left as well as its flag. The flag must be clear after the
        // frame, so the hook's argument is what still tells a dash from a plain jump.
        wk_pw16(PLAYER_REC_HOMING_FRAMES, c.homing ? 10 : 0);
        wk_pw16(PLAYER_REC_SPEED, 0x6000); // a roll keeps going
        wk_pw32(PLAYER_REC_VX, static_cast<u32>(c.vx));
        wk_pw32(PLAYER_REC_VZ, static_cast<u32>(c.vz));
        mem_w8(SLOT1_HIT, 0);
        frame(c.action == 2 ? 0xEF : 0xFF);
        // The homing case starts at 64, where a five-unit fall passes the top at 60 within the
        // first frame.
        if (c.z == 70) frame(); // the jump reaches the top on the second frame
        EXPECT_EQ(mem_r8(SLOT1_HIT), c.broken ? 0xFFu : 0u) << c.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_SURFACE), 0u) << c.what << ": never lands on it";
        // Compared as a truth value, so a broken box must also not have left him at the push-out
        // edge.
        EXPECT_EQ(wk_prs32(PLAYER_REC_X) == ((80 << 16) | 0xFFFF), c.pushed) << c.what;
        if (c.ground == 0) {
            EXPECT_EQ(g_box_hit_arg, c.homing) << c.what;
        }
        EXPECT_EQ(wk_pr16(PLAYER_REC_HOMING), 0u) << c.what;
    }
}

TEST(PlayerSurface, ASurfaceComingDownCrushesAStandingHero) {
    struct Case {
        const char *what;
        // He stands at 32 inside the rectangle each time. A crush needs the top lower than its
        // last height (85 to 70), no hurt time running and no objection from the port; each later
        // case takes away one of these.
        s16 last_top, top;
        u16 hurt;
        int no_crush;
        bool dies;
    } cases[] = {
        {"coming down", 85, 70, 0, 0, true},
        {"already hurt", 85, 70, 30, 0, false},
        {"the port keeps it off", 85, 70, 0, 1, false},
        {"not coming down", 70, 70, 0, 0, false},
    };
    for (const Case &c : cases) {
        hero(100, 100, 32, 1);
        wk_surface(0, 80, c.last_top, 80, 40, 40, 104);
        wk_surface_move(0, 80, c.top, 80);
        // The ring count is held twice, as binary 12 and as BCD 0x12, and a crush must clear both.
        // The non-zero shield and invincibility show that neither protects him.
        gv_wr(GV_ring_count, 12);
        gv_wr(GV_ring_count_bcd, 0x12);
        gv_wr(GV_shield, 2);
        wk_pw16(PLAYER_REC_INVINCIBLE, 5);
        wk_pw16(PLAYER_REC_HURT, c.hurt);
        if (c.no_crush) port_calls_set_answer_for_test("port_rp_box_no_crush", 1);
        frame();
        port_calls_reset_for_test();
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), c.dies ? 0xFFFFu : c.hurt) << c.what;
        EXPECT_EQ(gv_rd(GV_ring_count), c.dies ? 0 : 12) << c.what;
        EXPECT_EQ(gv_rd(GV_ring_count_bcd), c.dies ? 0u : 0x12u) << c.what;
        EXPECT_EQ(gv_rd(GV_shield), c.dies ? 0u : 2u) << c.what;
        EXPECT_EQ(wk_prs16(PLAYER_REC_INVINCIBLE), c.dies ? 0 : 5) << c.what;
    }
}

TEST(PlayerSurface, RisingIntoTheUndersideStopsTheRise) {
    hero(100, 100, 52, 0);
    wk_surface(0, 80, 100, 80, 40, 40);
    wk_pw32(PLAYER_REC_VZ, -0x30000);
    frame();
    // The rise is cut to 0 and the frame's gravity then adds 0x4000, so that is what remains.
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), 0x4000);
    EXPECT_EQ(wk_prs32(PLAYER_REC_LAUNCH_VZ), 0x4000);
    EXPECT_EQ(wk_prs16(PLAYER_REC_Z), 52);
    // A dying hero is not tested against the records.
    hero(100, 100, 52, 0);
    wk_surface(0, 80, 100, 80, 40, 40);
    wk_pw32(PLAYER_REC_VZ, -0x30000);
    wk_pw16(PLAYER_REC_DEATH_TIMER, 40);
    frame();
    // Only gravity has acted: -0x30000 + 0x4000.
    EXPECT_EQ(wk_prs32(PLAYER_REC_VZ), -0x2C000);
}

} // namespace
