// Ride launchers: a pair's whole cycle through the act scripts' hand-over (catch, timings,
// input lock, camera target and limits, tile raising, launch, wait for exit), the catch
// windows and refusals, the companion piece, other states, and bad hand-over records.
#include "game/runtime/port_calls.h"
#include "host/log.h"
#include "game/records/launcher_transfer.h"
#include "game/records/gvars.h"
#include "tests/game/program/gimmick_rig.h"

namespace {

using namespace gimmick_rig;

// Slots 5 and 7 leave slot 6 free: the companion test puts its piece there, directly after its
// launcher. Both positions are whole dots; the helpers shift them left by 16 where a record wants
// 16.16 fixed point.
constexpr u32 A_SLOT = 5, B_SLOT = 7;
constexpr s16 AX = 0x200, AY = 0x200, BX = 0x400, BY = 0x300;
constexpr u32 SPARKLES = 0x0021F000u;
constexpr u32 RAISE_X = 0x06097996u, RAISE_Y = 0x06097992u;

class Launchers : public GimmickRig {
  protected:
    // All four sparkle pointers get the same zeroed 32-byte block, and the camera starts at rest,
    // which a partner needs before it will launch.
    void SetUp() override {
        GimmickRig::SetUp();
        mem_fill(SPARKLES, 0, 32);
        for (u32 k = 0; k < 4; k++) mem_w32(gt_at(GT_launcher_sparkle_ptrs, k), SPARKLES);
        camera(0x100, 0x80);
    }
    // Writes the position twice, as this frame's (+0, +2) and as the last frame's (+4, +6). Equal
    // pairs mean a camera at rest; a test that wants it moving changes one of the words
    // afterwards.
    static void camera(u16 x, u16 y) {
        mem_w16(GT_camera_rec.addr, x);
        mem_w16(GT_camera_rec.addr + 2, y);
        mem_w16(GT_camera_rec.addr + 4, x);
        mem_w16(GT_camera_rec.addr + 6, y);
    }
    // The words these tests follow in a slot are +36 the state, +38 the catch countdown, +40 the
    // height map cell, +42 the rows still to raise and +44 the launch countdown. State 1 is ready
    // to catch, 2 is launching and 3 is waiting for the hero to leave.
    static u32 launcher(u32 k, s16 x, s16 y, u16 state = 1, u16 type = 28) {
        wk_obj o;
        o.x = x << 16;
        o.y = y << 16;
        o.z = 0x40 << 16;
        o.params[0] = state;
        const u32 s = current(type, o, k);
        mem_w16(s + OBJ_SLOT_SCREEN_Y, 0xFF90); // negated: its magnitude is used
        return s;
    }
    // The handlers take no argument, so CUR has to hold the slot's address before each call.
    static void run(u32 s, void (*fn)(void) = G_Obj_RideLauncher) {
        mem_w32(CUR, s);
        mem_w16(TICK, 0);
        fn();
    }
    // Trigger and partner are byte offsets into the 52-byte slots, not addresses: 5 * 52 + 38 =
    // 298 is A's catch countdown and 7 * 52 + 36 = 400 is B's state. The screen position and depth
    // are arbitrary but distinct, so a field copied to the wrong place shows up.
    static wk_transfer_rec pair_record(void) {
        wk_transfer_rec r;
        r.trigger = A_SLOT * 52 + 38;
        r.partner = B_SLOT * 52 + 36;
        r.x = (BX + 15) << 16;
        r.z = 0x40 << 16;
        r.y = (BY + 5) << 16;
        r.screen_x = 0x1234;
        r.screen_y = 0x0567;
        r.depth = 0x0321;
        r.cell = static_cast<s16>(obj_height_cell_offset(BX + 15, BY + 5));
        r.target_x = 0x300;
        r.target_y = 0x280;
        r.limit_x = 2;
        r.limit_y = 3;
        return r;
    }
};

// Each pass of the loop is one frame in a fixed order: hand-over step, launcher A, launcher B. The
// frame numbers expected at the end depend on that order.
TEST_F(Launchers, APairCatchesHandsOverLaunchesAndWaitsForTheExit) {
    const u32 a = launcher(A_SLOT, AX, AY), b = launcher(B_SLOT, BX, BY);
    const u32 rec = wk_transfer(pair_record());
    const s32 cell_b = obj_height_cell_offset(BX + 15, BY + 5);
    mem_w16(GT_height_map.addr + static_cast<u32>(cell_b), 0x0A00);
    const s32 cell_a = obj_height_cell_offset(AX + 12, AY + 5);
    mem_w16(GT_height_map.addr + static_cast<u32>(cell_a), 0x0900);
    // 12 dots right of A and 5 below is inside the catch window but short of the point he is
    // walked to (AX + 15), so the walk target can't be mistaken for where he stood.
    hero_at(AX + 12, 0x40, AY + 5);
    wk_pw16(PLAYER_REC_CELL, static_cast<u16>(cell_a));
    struct raise {
        u16 x, y;
        bool operator==(const raise &) const = default;
    };
    std::vector<raise> raises_a, raises_b;
    // -1 stands for not seen yet. An event that never comes keeps it and fails its frame check
    // below, while the limit of 200 frames stops the loop.
    s32 frame_58 = -1, frame_50 = -1, transfer = -1, launch_start = -1, anim_35 = -1, fire = -1,
        camera_free = -1, wait = -1;
    for (s32 f = 0; f < 200 && wait < 0; f++) {
        wk_transfer_step(rec);
        // The step hands over when it finds A's countdown at 1. Frame 98 leaves it there, so the
        // step of frame 99 sets B to state 2 before either launcher runs.
        if (transfer < 0 && mem_r16(b + 36) == 2) transfer = f;
        // Cleared before each launcher's run, so that a request read afterwards can only be that
        // launcher's own.
        mem_w16(GT_sound_request.addr, 0);
        const u16 na = mem_r16(a + 42);
        run(a);
        // The raise position is shared by both launchers and overwritten by the next raise, so it
        // is read at once, and only when the row count shows that this run raised a row.
        if (mem_r16(a + 42) != na) raises_a.push_back({mem_r16(RAISE_X), mem_r16(RAISE_Y)});
        const s16 t = mem_rs16(a + 38);
        if (t == 58) {
            frame_58 = f;
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0u); // the hold is let go
            EXPECT_EQ(mem_r32(GT_camera_target.addr), mem_r32(GT_camera_rec.addr));
        }
        if (t == 50) {
            frame_50 = f;
            EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x82u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_CELL_OVERRIDE), 0x0200u);
        }
        if (t > 0) {
            EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000200FFu) << f;
        }
        const u16 nb = mem_r16(b + 42);
        const u16 lt = mem_r16(b + 44);
        mem_w16(GT_sound_request.addr, 0);
        run(b);
        if (mem_r16(b + 42) != nb) raises_b.push_back({mem_r16(RAISE_X), mem_r16(RAISE_Y)});
        const s16 l = mem_rs16(b + 44);
        if (lt == 0 && l == 43) launch_start = f;
        if (l == 35) {
            anim_35 = f;
            EXPECT_EQ(mem_r16(b + OBJ_SLOT_ANIM_POS), 0u);
        }
        // The launch itself: 0xFFF60000 is -10.0 in 16.16, upward here, and the hero leaves the
        // ground in the same frame.
        if (l == 30) {
            fire = f;
            EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xB6u);
            EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), 0xFFF60000u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 1u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING), 0x0700u);
        }
        // The limits of 2 and 3 that the hand-over set for the camera's move go back to 8 once the
        // hero is on his way.
        if (l == 23) {
            camera_free = f;
            EXPECT_EQ(mem_r16(GT_camera_limits.addr), 8u);
            EXPECT_EQ(mem_r16(GT_camera_limits.addr + 2), 8u);
            EXPECT_EQ(mem_r16(GT_camera_target.addr), 0u);
        }
        if (mem_r16(b + 36) == 3) wait = f;
        if (f == 0) {
            EXPECT_EQ(mem_r16(a + 38), 99u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0xF900u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), AX + 15u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), AY + 5u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Z), 0x40u);
        }
        // The hero's place, cell and depth come from the record and not from A, so he is at B
        // before B's first launching frame.
        if (f == transfer) {
            EXPECT_EQ(wk_pr32(PLAYER_REC_X), static_cast<u32>((BX + 15) << 16));
            EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_X), 0x1234u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_DEPTH_KEY), 0x0321u);
            EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), static_cast<u16>(cell_b));
            EXPECT_EQ(wk_pr16(PLAYER_REC_VISIBILITY), 1u);
            EXPECT_EQ(mem_r16(GT_camera_limits.addr), 2u);
            EXPECT_EQ(mem_r16(GT_camera_limits.addr + 2), 3u);
            EXPECT_EQ(mem_r16(GT_camera_target.addr + 2), 0x280u);
            EXPECT_EQ(mem_r16(a + 38), 0u);
        }
        // Takes over from the check on A's countdown, which ends at frame 98, so the input lock is
        // shown to have no gap between the two launchers.
        if (transfer >= 0 && mem_r16(b + 36) == 2) {
            EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000200FFu) << f;
        }
    }
    // A's countdown reads 99 at frame 0 and drops by one a frame, so it reads 58 at frame 41 and
    // 50 at frame 49. B's reads 43 at frame 99, hence 35 at 107, 30 at 112, 23 at 119 and 0 at
    // 142, where the wait begins.
    EXPECT_EQ(frame_58, 41);
    EXPECT_EQ(frame_50, 49);
    EXPECT_EQ(transfer, 99);
    EXPECT_EQ(launch_start, 99); // the camera is still: at once
    EXPECT_EQ(anim_35, 107);
    EXPECT_EQ(fire, 112);
    EXPECT_EQ(camera_free, 119);
    EXPECT_EQ(wait, 142);
    // Eight rows 8 dots apart for each count, from the camera and the screen position.
    ASSERT_EQ(raises_a.size(), 8u);
    ASSERT_EQ(raises_b.size(), 8u);
    for (u32 i = 0; i < 8; i++) {
        // The count before each raise, 8 down to 1. The screen position's magnitude 0x70 cancels
        // the 112, leaving 0x80 + 8 * n: 192 for the first row, 136 for the last.
        const u16 n = static_cast<u16>(8 - i);
        const raise want = {static_cast<u16>(0x100 + mem_r16(a + OBJ_SLOT_SCREEN_X) + 0x7F6C),
                            static_cast<u16>(0x80 + 0x70 + 8 * n - 112)};
        EXPECT_EQ(raises_a[i], want) << i;
        EXPECT_EQ(raises_b[i].y, want.y) << i;
    }
    // A is back in state 1, ready for another catch, while B still waits.
    EXPECT_EQ(mem_r16(a + 36), 1u);
    // Waiting: the Y bound is inside, past it he has left.
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(BY + 17) << 16);
    run(b);
    EXPECT_EQ(mem_r16(b + 36), 3u);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(BY + 18) << 16);
    run(b);
    EXPECT_EQ(mem_r16(b + 36), 1u);
}

// B starts in state 2, as if the hand-over had just happened, while the camera's two positions
// differ by one dot.
TEST_F(Launchers, ThePartnerWaitsForTheCameraWithTheInputLocked) {
    const u32 b = launcher(B_SLOT, BX, BY, 2);
    launcher(A_SLOT, AX, AY);
    const u32 rec = wk_transfer(pair_record());
    mem_w16(GT_camera_rec.addr + 4, 0x0FF); // moved this frame
    for (int f = 0; f < 5; f++) {
        // Zeroed every frame to show that the step writes the lock anew each time while the
        // partner is in state 2.
        mem_w32(GV_forced_input_frames.addr, 0);
        wk_transfer_step(rec);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000200FFu);
        run(b);
        EXPECT_EQ(mem_r16(b + 44), 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PRIORITY_OVERRIDE), 0x8000u);
    }
    camera(0x0FF, 0x80);
    run(b);
    EXPECT_EQ(mem_r16(b + 44), 43u);
    // The first of the eight rows goes up in the same frame as the launch countdown starts,
    // leaving 7.
    EXPECT_EQ(mem_r16(b + 42), 7u);
}

TEST_F(Launchers, CatchWindowsAreHalfOpenAndSomeHeroesAreRefused) {
    // With rp off the window is dx 3 to 26 and dy -7 to 16, with speed at most 8192. With rp on it
    // grows by 8 dots on each side, to dx -5 to 34 and dy -15 to 24, and a speed of 9000 is still
    // caught. Being off the ground, skidding or busy refuses the hero.
    struct row {
        s16 dx, dy;
        int rp;
        u16 ground, speed, skid, busy;
        bool caught;
    } rows[] = {
        {3, -7, 0, 1, 0, 0, 0, true},     {2, 0, 0, 1, 0, 0, 0, false},
        {26, 16, 0, 1, 0, 0, 0, true},    {27, 0, 0, 1, 0, 0, 0, false},
        {10, 17, 0, 1, 0, 0, 0, false},   {10, -8, 0, 1, 0, 0, 0, false},
        {10, 0, 0, 0, 0, 0, 0, false},    {10, 0, 0, 1, 8192, 0, 0, true},
        {10, 0, 0, 1, 8193, 0, 0, false}, {10, 0, 0, 1, 0, 1, 0, false},
        {10, 0, 0, 1, 0, 0, 1, false},    {-5, -15, 1, 1, 0, 0, 0, true},
        {34, 24, 1, 1, 0, 0, 0, true},    {35, 0, 1, 1, 0, 0, 0, false},
        {0, 25, 1, 1, 0, 0, 0, false},    {10, 0, 1, 1, 9000, 0, 0, true},
        {-6, 0, 1, 1, 0, 0, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + "," + std::to_string(r.dy) + " rp " +
                     std::to_string(r.rp) + " speed " + std::to_string(r.speed));
        port_calls_set_answer_for_test("port_rp_on", r.rp);
        const u32 a = launcher(A_SLOT, AX, AY);
        // A catch in an earlier row leaves its marks in the player record, so it is wiped before
        // the hero is placed, not after.
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        hero_at(static_cast<s16>(AX + r.dx), 0x40, static_cast<s16>(AY + r.dy));
        wk_pw16(PLAYER_REC_GROUND, r.ground);
        wk_pw16(PLAYER_REC_SPEED, r.speed);
        wk_pw16(PLAYER_REC_SKID, r.skid);
        wk_pw16(PLAYER_REC_BUSY, r.busy);
        run(a);
        EXPECT_EQ(mem_r16(a + 38), r.caught ? 99u : 0u);
        // The rp answer would otherwise outlast the row and widen the window for whatever runs
        // next.
        port_calls_reset_for_test();
    }
}

TEST_F(Launchers, CompanionOtherStatesAndTheShadowCells) {
    // The companion shows the frame of the slot before it and does nothing else.
    const u32 main = launcher(A_SLOT, AX, AY);
    mem_w16(main + OBJ_SLOT_FRAME_SHOWN, 24);
    const u32 c = launcher(A_SLOT + 1, AX, AY, 0, 144);
    // A launcher stores its cell in this word, so the marker surviving shows that the companion
    // does not.
    mem_w16(c + 40, 0x7777);
    run(c, G_Obj_RideLauncher2);
    EXPECT_EQ(mem_r16(c + OBJ_SLOT_FRAME_SHOWN), 24u);
    EXPECT_EQ(mem_r16(c + 40), 0x7777u);
    // State 4: its cell is kept and the art uploaded, but no routine and no sparkle.
    for (u16 state : {u16{4}, u16{0xFFFF}, u16{1}}) {
        SCOPED_TRACE(state);
        const u32 s = launcher(A_SLOT, AX, AY, state, 204);
        const u16 cursor = gv_rd(GV_effect_cursor);
        const u32 sp = mem_r32(0x060A80BCu);
        mem_w32(0x06097998u, 0x12345678u);
        mem_w16(gt_at(GT_frame_dividers, 2), 0);
        mem_w16(gt_at(GT_frame_dividers, 4), 0);
        dividers_all(0);
        run(s, G_Obj_RideLauncher3);
        EXPECT_EQ(mem_r32(0x060A80BCu), sp); // the stack is balanced
        // Two bytes a cell and 256 a row, with cells 32 dots wide: for 0x200, 0x200 this is 0x20 +
        // (16 << 8) = 0x1020.
        EXPECT_EQ(mem_r16(s + 40), static_cast<u16>(((AX >> 4) & 0x0FFE) + ((AY >> 5) << 8)));
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0u);
        // State 1 is the control: under the same dividers it does move the cursor, so a still
        // cursor in the other two comes from their state.
        EXPECT_EQ(gv_rd(GV_effect_cursor) != cursor, state == 1) << "sparkle";
        dividers_all(1);
    }
    // The shadow is switched off on the launcher's 2 x 2 cells only.
    for (s32 d : {0, 2, 256, 258, 4, 254, 512}) {
        SCOPED_TRACE(d);
        const u32 s = launcher(A_SLOT, AX, AY, 4, 272);
        wk_pw16(PLAYER_REC_SHADOW_IN_GROUP, 0);
        wk_pw16(PLAYER_REC_CELL, static_cast<u16>(mem_r16(s + 40) + d));
        run(s, G_Obj_RideLauncher4);
        // The first run is what fills in the launcher's cell at +40, so the hero is placed again
        // relative to the real cell and only the second run counts.
        wk_pw16(PLAYER_REC_CELL, static_cast<u16>(mem_r16(s + 40) + d));
        run(s, G_Obj_RideLauncher4);
        EXPECT_EQ(wk_pr16(PLAYER_REC_SHADOW_IN_GROUP),
                  (d == 0 || d == 2 || d == 256 || d == 258) ? 1u : 0u);
    }
}

TEST_F(Launchers, HandOverRecordsOutsideTheSlotsAreRefused) {
    launcher(A_SLOT, AX, AY);
    wk_transfer_rec r = pair_record();
    hero_at(0x111, 0x22, 0x133);
    // The offsets are one far outside, the first byte after the 80 slots (4160), and one that
    // would wrap round to just before them. Each is tried as the trigger and as the partner.
    for (u32 bad : {0x0001'0000u, 80u * 52u, 0xFFFF'FFFEu}) {
        SCOPED_TRACE(bad);
        v3d_warn_reset();
        r.trigger = bad;
        wk_transfer_step(wk_transfer(r));
        r.trigger = A_SLOT * 52 + 38;
        r.partner = bad;
        wk_transfer_step(wk_transfer(r));
        r.partner = B_SLOT * 52 + 36;
        // The hero still being at 0x111 shows that nothing was handed over, and the input must not
        // be locked either.
        EXPECT_EQ(wk_pr16(PLAYER_REC_X), 0x111u);
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0u);
        EXPECT_EQ(mem_r32(CUR), GT_player_rec.addr);
    }
    // The last word of the slots is still a slot word.
    r.trigger = 80 * 52 - 2;
    // Offset 4158, set to the count of 1 that sets off a hand-over, so the bound is shown to
    // refuse nothing that lies inside the slots.
    mem_w16(obj_slot_addr(0) + 80 * 52 - 2, 1);
    wk_transfer_step(wk_transfer(r));
    EXPECT_EQ(wk_pr16(PLAYER_REC_X), BX + 15u);
    // CUR is on the player record after a completed hand-over just as after a refused one.
    EXPECT_EQ(mem_r32(CUR), GT_player_rec.addr);
}

} // namespace
