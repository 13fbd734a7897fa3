// Platforms on moving surfaces: the moving platform's travel, pauses, follower and sizes; the
// rising, sinking and coil-rush platforms; the solid block; the depth-bias margins.
#include "tests/game/program/gimmick_rig.h"
#include "game/records/gvars.h"

namespace {

using namespace gimmick_rig;

// These values are handed to current() as the object's type. The depth-bias test also uses them to
// pick which update function to step, so a new type there needs its own branch before the solid
// block's fallback.
constexpr u16 T_MOVING = 120, T_RISING = 396, T_SINKING = 152, T_COIL = 300, T_SOLID = 212;

// Fields are in record order, x then z then y, so the middle number of an expected value is the
// height. The defaulted comparison lets EXPECT_EQ check all five words at once.
struct surface_words {
    s16 x, z, y, sx, sy;
    bool operator==(const surface_words &) const = default;
};
// Surface records are 18 bytes apart, and params[4] holds the byte offset of one: 2 * 18 selects
// record 2. Bytes 6 to 11 are skipped here, so a match says nothing about them.
surface_words read_surface(u32 k) {
    const u32 r = surface(k);
    return {mem_rs16(r), mem_rs16(r + 2), mem_rs16(r + 4), mem_rs16(r + 12), mem_rs16(r + 14)};
}

class Platforms : public GimmickRig {};

TEST_F(Platforms, MovingPlatformTravelsOneUnitKeepsItsFractionAndPausesAtTheEnds) {
    wk_obj o;
    o.x = 0x0100'0000;
    o.y = 0x00C7'8000; // 199.5, one below the high end
    o.z = 0x0020'0000;
    o.params[0] = 100;
    o.params[1] = 200;
    o.params[4] = 2 * 18; // record 2
    const u32 s = current(T_MOVING, o);
    step(G_Obj_MovingPlatform);
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), 0x00C8'8000u); // 200.5: not above 200 yet
    // Each position word is one below the platform's integer position: 0x100 gives 0xFF, 0x20
    // gives 0x1F and 200 gives 199.
    EXPECT_EQ(read_surface(2), (surface_words{0xFF, 0x1F, 199, 31, 31}));
    step(G_Obj_MovingPlatform);
    // Past the end: the integer word is put back, the fraction kept, 60 frames of pause.
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), 0x00C8'8000u);
    // The direction byte has flipped to -1, though the first downward move waits until the pause
    // at s + 41 has run out.
    EXPECT_EQ(mem_r8(s + 40), 0xFF);
    EXPECT_EQ(mem_r8(s + 41), 60);
    // 59 silent steps use up all but the last of the 60 pause frames. The 60th requests the sound,
    // and the step after it is the first to move, from 200.5 to 199.5.
    for (int f = 0; f < 59; f++) {
        step(G_Obj_MovingPlatform);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0u);
    }
    step(G_Obj_MovingPlatform);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x92u); // the restart, still without moving
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), 0x00C8'8000u);
    step(G_Obj_MovingPlatform);
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), 0x00C7'8000u);
}

// With both ends at 100 each attempted move goes past the end, is put back and starts another
// pause. One turn and 60 pause frames make a period of 61, and the restart sound heard in the
// previous test must not occur.
TEST_F(Platforms, MovingPlatformWithEqualEndsPausesSilently) {
    wk_obj o;
    o.x = 0x0100'0000;
    o.y = 0x0064'0000;
    o.params[0] = 100;
    o.params[1] = 100;
    o.params[4] = 18;
    const u32 s = current(T_MOVING, o);
    int sounds = 0, turns = 0;
    for (int f = 0; f < 250; f++) {
        const u8 before = mem_r8(s + 40);
        step(G_Obj_MovingPlatform);
        if (mem_r16(GT_sound_request.addr) != 0) sounds++;
        // A turn is seen as a change of the direction byte, since Y stays at 100 throughout.
        if (mem_r8(s + 40) != before) turns++;
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_Y), 100u);
    }
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(turns, 5); // frames 0, 61, 122, 183, 244
}

// The two slots name each other through params[3], a byte offset at 52 bytes a slot. Attribute bit
// 0x0800 moves the travel, and the linked piece's offset of 0x20, from Y to X.
TEST_F(Platforms, LinkedPieceLagsOneFrameAndTheFollowerOnlyMirrorsTheFrame) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        wk_obj o;
        o.x = 0x0100'0000;
        o.y = 0x0100'0000;
        o.z = 0x0020'0000;
        o.attr = mirrored ? 0x0800 : 0;
        o.params[0] = 0;
        o.params[1] = 0x400;
        o.params[3] = static_cast<u16>(6 * 52); // linked slot 6
        o.params[4] = 18;
        const u32 s = current(T_MOVING, o, 5);
        wk_obj f;
        f.params[3] = static_cast<u16>(5 * 52);
        f.params[4] = 0xFFFF; // the follower
        // A start far from the expected 0x100 or 0x120 shows that the main platform's step really
        // wrote the linked slot's position.
        f.x = 0x0300'0000;
        const u32 l = wk_slot(6, f);
        mem_fill(surface(0), 0, 8 * 18);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 12);
        mem_w32(CUR, s);
        step(G_Obj_MovingPlatform);
        // The linked piece is placed from the position before the move: 0x100 + 0x20 = 0x120,
        // while the main platform already stands at 0x101. The surface uses the new position,
        // 0x101 - 1 = 0x100, and its size is 63 instead of 31 along the travel axis.
        EXPECT_EQ(mem_r16(l + OBJ_SLOT_X), mirrored ? 0x120u : 0x100u);
        EXPECT_EQ(mem_r16(l + OBJ_SLOT_Y), mirrored ? 0x100u : 0x120u);
        EXPECT_NE(mem_r16(l + OBJ_SLOT_SCREEN_X), 0u); // projected
        EXPECT_EQ(mem_r16(s + (mirrored ? OBJ_SLOT_X : OBJ_SLOT_Y)), 0x101u);
        EXPECT_EQ(read_surface(1), (mirrored ? surface_words{0x100, 0x1F, 0xFF, 63, 31}
                                             : surface_words{0xFF, 0x1F, 0x100, 31, 63}));
        // The follower: the main frame, no surface, no art.
        mem_fill(surface(0), 0, 8 * 18);
        // The main platform's frame is set again so that the 12 expected below does not depend on
        // what its own step left there.
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 12);
        // Pointing CUR at the linked slot makes the next step work on the follower.
        mem_w32(CUR, l);
        step(G_Obj_MovingPlatform);
        EXPECT_EQ(mem_r16(l + OBJ_SLOT_FRAME_SHOWN), 12u);
        for (u32 a = surface(0); a < surface(8); a++) EXPECT_EQ(mem_r8(a), 0u);
        EXPECT_EQ(gv_rd(GV_dma_words_queued), 0u);
    }
}

// Rows sit on either side of each limit: dx and dy of -28 pass and -29 fails, dz of 3 passes and 2
// fails. The sinking platform allows 16 more on Y (-44), and the mirrored coil lift 16 more on X.
// The solid block makes no request even well above the hero.
TEST_F(Platforms, DepthBiasRequestsUseTheirMargins) {
    struct row {
        u16 type;
        u16 attr;
        s16 dx, dy, dz; // platform minus hero
        bool request;
    } rows[] = {
        {T_MOVING, 0, -28, -28, 3, true},    {T_MOVING, 0, -29, -28, 3, false},
        {T_MOVING, 0, -28, -29, 3, false},   {T_MOVING, 0, -28, -28, 2, false},
        {T_RISING, 0, -28, -28, 3, true},    {T_SINKING, 0, -28, -44, 3, true},
        {T_SINKING, 0, -29, -44, 3, false},  {T_SINKING, 0, -28, -45, 3, false},
        {T_COIL, 0x0800, -44, -28, 3, true}, {T_COIL, 0x0800, -45, -28, 3, false},
        {T_SOLID, 0, 0, 0, 50, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.dx) + "," +
                     std::to_string(r.dy) + "," + std::to_string(r.dz));
        wk_obj o;
        // Offsets are added to the hero's integer position before the shift to 16.16, so dx = -28
        // gives 0x1E4 in the high word.
        o.x = (0x200 + r.dx) << 16;
        o.y = (0x200 + r.dy) << 16;
        o.z = (0x40 + r.dz) << 16;
        o.attr = r.attr;
        // The lifts held at their height, the sinking platform at its bottom.
        o.params[0] = r.type == T_SINKING ? 1 : static_cast<u16>(0x40 + r.dz);
        // Equal ends leave the lifts no room to move, so dz is still the tested value when the
        // margin is checked.
        o.params[1] = r.type == T_SINKING ? 0 : static_cast<u16>(0x40 + r.dz);
        o.params[2] = 0;
        o.params[4] = 36;
        const u32 s = current(r.type, o);
        if (r.type == T_SINKING) mem_w16(s + 40, static_cast<u16>(0x40 + r.dz)); // at its bottom
        if (r.type == T_MOVING) mem_w8(s + 41, 5);                               // paused
        hero_at(0x200, 0x40, 0x200);
        step(r.type == T_MOVING    ? G_Obj_MovingPlatform
             : r.type == T_RISING  ? G_Obj_RisingPlatform
             : r.type == T_SINKING ? G_Obj_SinkingPlatform
             : r.type == T_COIL    ? G_Obj_CoilRushLift
                                   : G_Obj_SolidBlock);
        // A request shows in two places: the word at s + 46 becomes 0xFFE0 (-32), and the Z word
        // gets its sign bit set.
        EXPECT_EQ(mem_r16(s + 46) == 0xFFE0, r.request);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z) < 0, r.request);
    }
}

TEST_F(Platforms, RisingPlatformFollowsItsRider) {
    wk_obj o;
    o.x = 0x0100'0000;
    o.y = 0x0100'0000;
    o.z = 0x0010'0000;
    o.params[0] = 0x10;
    o.params[1] = 0x20;
    o.params[4] = 3 * 18;
    const u32 s = current(T_RISING, o);
    // Riding is recognised by the player's surface word being the platform's record offset plus 2,
    // here 3 * 18 + 2 = 56. Zero, written later, means no platform is ridden.
    wk_pw16(PLAYER_REC_SURFACE, 3 * 18 + 2);
    int sounds = 0;
    for (int f = 0; f < 20; f++) {
        // The divider is zero on every fourth frame, and the sound can be requested on those
        // frames alone.
        mem_w16(gt_at(GT_frame_dividers, 3), static_cast<u16>(f % 4 == 0 ? 0 : 1));
        step(G_Obj_RisingPlatform);
        if (mem_r16(GT_sound_request.addr) == 0xD2) sounds++;
    }
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x20u);
    // While Z + 12 < 0x20 (Z up to 0x13) on every fourth frame: frames 0 only.
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(read_surface(3), (surface_words{0xFF, 0x1F, 0xFF, 31, 31}));
    wk_pw16(PLAYER_REC_SURFACE, 0);
    // A nonzero animation position is planted so that the zero at the end proves the descent
    // resets it.
    mem_w16(s + OBJ_SLOT_ANIM_POS, 8);
    for (int f = 0; f < 20; f++) step(G_Obj_RisingPlatform);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x10u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
}

// The word at s + 38 is the state: 0 is idle, values below 256 are the shake, and from 256 on it
// is also the sinking speed. A params[0] of 1 selects this behaviour.
TEST_F(Platforms, SinkingPlatformShakesSixtyThreeFramesSinksAndStays) {
    wk_obj o;
    o.x = 0x0100'0000;
    o.y = 0x0100'0000;
    o.z = 0x0040'0000;
    o.params[0] = 1;
    o.params[2] = 0x20; // bottom
    o.params[4] = 18;
    const u32 s = current(T_SINKING, o);
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8100);
    step(G_Obj_SinkingPlatform);
    EXPECT_EQ(mem_r16(s + 38), 0u); // not ridden: idle
    wk_pw16(PLAYER_REC_SURFACE, 18 + 2);
    int shake = 0;
    while (mem_r16(s + 38) < 256 || shake == 0) {
        const u16 div = static_cast<u16>(3 - shake % 4);
        mem_w16(gt_at(GT_frame_dividers, 3), div);
        // The shake adds to whatever screen X holds, so the expected value starts from the word
        // read just before the step. Dividers 3 and 2 add 2, while 1 and 0 add nothing.
        const u16 sx = mem_r16(s + OBJ_SLOT_SCREEN_X);
        step(G_Obj_SinkingPlatform);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), sx + (div & 2));
        EXPECT_EQ(mem_r16(GT_sound_request.addr), div == 0 ? 0xD3u : 0u);
        shake++;
        ASSERT_LT(shake, 100);
    }
    EXPECT_EQ(shake, 63);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x40u);
    // Sinking: state x 16 in 1/65536 units a frame, the state growing by 2.
    step(G_Obj_SinkingPlatform);
    // The first sinking step is 256 * 16 = 4096, a sixteenth of a unit, taken with the state
    // before it grows to 258.
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Z), 0x0040'0000u - 256 * 16);
    EXPECT_EQ(mem_r16(s + 38), 258u);
    int frames = 1;
    // The state returns to 0 at the bottom. The frame limit turns a platform that never arrives
    // into a failure instead of a hang.
    while (mem_r16(s + 38) != 0) {
        step(G_Obj_SinkingPlatform);
        frames++;
        ASSERT_LT(frames, 2000);
    }
    // After n steps the fall is 16 * (256n + n(n - 1)), which passes the needed 0x200000 between n
    // = 256 and 257. The exact bottom with no fraction therefore shows that the overshoot is cut
    // off.
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Z), 0x0020'0000u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x96u);
    // At its bottom it ignores the rider.
    for (int f = 0; f < 5; f++) step(G_Obj_SinkingPlatform);
    EXPECT_EQ(mem_r16(s + 38), 0u);
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Z), 0x0020'0000u);
}

// The same update function swings when params[0] is not set to 1. params[1] is the starting phase
// and params[2] the centre on the swing axis: X normally, Y when mirrored.
TEST_F(Platforms, SwingingPlatformFollowsTheSineOnItsAxis) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        wk_obj o;
        o.x = 0x0100'0000;
        o.y = 0x0100'0000;
        o.attr = mirrored ? 0x0800 : 0;
        o.params[1] = 0x100; // a quarter turn: the sine's top
        o.params[2] = 0x300;
        o.params[4] = 18;
        const u32 s = current(T_SINKING, o);
        step(G_Obj_SinkingPlatform);
        const s32 sine = mem_rs16(WK_SINE + 0x100);
        // The phase is a byte offset into the sine table. A sine word of 0x4000 would give
        // 0x200000 >> 16 = 32 units from the centre. The shift is done unsigned so that a negative
        // sine is not shifted left as a signed value.
        const s32 want = 0x300 + (static_cast<s32>(static_cast<u32>(sine) << 7) >> 16);
        EXPECT_EQ(mem_rs16(s + (mirrored ? OBJ_SLOT_Y : OBJ_SLOT_X)), want);
        EXPECT_EQ(mem_r16(s + (mirrored ? OBJ_SLOT_X : OBJ_SLOT_Y)), 0x100u);
        // The phase advances by 4 after use, so the position above belongs to 0x100 and not to
        // 0x104.
        EXPECT_EQ(mem_r16(s + 38), 0x104u);
        // The surface is longer across the swing: 47 on Y while swinging on X, and the reverse
        // when mirrored.
        EXPECT_EQ(mem_rs16(surface(1) + 12), mirrored ? 47 : 31);
        EXPECT_EQ(mem_rs16(surface(1) + 14), mirrored ? 31 : 47);
    }
}

// Standing on the lift (18 + 2 = 20) is not enough; the player's action must also be 3. Six frames
// outlast the four units of travel, so the checks also prove that it stops at both ends.
TEST_F(Platforms, CoilRushLiftRisesOnlyForTheCharge) {
    wk_obj o;
    o.x = 0x0100'0000;
    o.y = 0x0100'0000;
    o.z = 0x0010'0000;
    o.params[0] = 0x10;
    o.params[1] = 0x14;
    o.params[4] = 18;
    const u32 s = current(T_COIL, o);
    wk_pw16(PLAYER_REC_SURFACE, 20);
    wk_pw16(PLAYER_REC_ACTION, 0);
    step(G_Obj_CoilRushLift);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x10u);
    wk_pw16(PLAYER_REC_ACTION, 3);
    for (int f = 0; f < 6; f++) step(G_Obj_CoilRushLift);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x14u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 6u);
    wk_pw16(PLAYER_REC_ACTION, 0);
    for (int f = 0; f < 6; f++) step(G_Obj_CoilRushLift);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z), 0x10u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
}

TEST_F(Platforms, SolidBlockWritesItsSurfaceOnlyWithARecord) {
    wk_obj o;
    o.x = 0x0100'0000;
    o.y = 0x0200'0000;
    o.z = 0x0030'0000;
    // params[4] is still unset here, and an offset of 0 means no record, so the 0x55 fill must
    // survive in all eight.
    current(T_SOLID, o);
    mem_fill(surface(0), 0x55, 8 * 18);
    step(G_Obj_SolidBlock);
    for (u32 a = surface(0); a < surface(8); a++) EXPECT_EQ(mem_r8(a), 0x55u);
    o.params[4] = 5 * 18;
    // The object is set up again so that the new params[4] reaches the slot.
    current(T_SOLID, o);
    step(G_Obj_SolidBlock);
    // X and Y are 8 below the block's position, 0x100 to 0xF8 and 0x200 to 0x1F8, and the height
    // is 0x28 above it, 0x30 to 0x58. The zero at byte 16 replaces the 0x55 fill, so that word is
    // written too.
    EXPECT_EQ(read_surface(5), (surface_words{0xF8, 0x58, 0x1F8, 16, 16}));
    EXPECT_EQ(mem_r16(surface(5) + 16), 0u);
}

} // namespace
