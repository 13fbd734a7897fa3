// The launch pad, pop-up spring, floor zapper and grab ride; the spin platform, rotating
// cannon platform and cannon; the proximity burst, Lissajous mover and zone 6's machine.
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "tests/game/program/gimmick_rig.h"

namespace {

using namespace gimmick_rig;

// Runs one gimmick routine at a time on the rig's memory image. A test fills a wk_obj, makes it
// the current object with current(type, o), places the hero and calls step. It then reads back the
// hero's record, the object's slot, any thrown sprite objects and the sound request. Because step
// clears that request before each call, a code read afterwards belongs to that frame. The divider
// words start at 1, so a test that needs a divider's frame must zero its word or pass the tick as
// 1. The object's params are the slot's words from +36 on.
int s_springs, s_sfx;
void count_spring(void) {
    s_springs++;
}
// The argument is checked here rather than in the tests, so a non-zero value fails whichever test
// is running at the time.
void count_sfx(int from_homing) {
    EXPECT_EQ(from_homing, 0);
    s_sfx++;
}

class Gimmicks : public GimmickRig {
  protected:
    // The counters live outside the fixture and keep their values from one test to the next, so
    // they are zeroed here. The hooks go in after the rig's own set-up.
    void SetUp() override {
        GimmickRig::SetUp();
        s_springs = s_sfx = 0;
        g_port_calls.port_homing_spring = count_spring;
        g_port_calls.port_homing_sfx = count_sfx;
    }
    // The offset counts bytes from the start of the height map, the same unit the gimmicks hold in
    // params[0].
    static u16 map_word(s32 offset) {
        return mem_r16(GT_height_map.addr + static_cast<u32>(offset));
    }
    static void set_map_word(s32 offset, u16 w) {
        mem_w16(GT_height_map.addr + static_cast<u32>(offset), w);
    }
};

// Type 24 is the pad and 140 the spring. Both need the hero on their cell and on the ground, but
// the pad also throws him from a cell whose low bits are 3, where the spring does nothing.
TEST_F(Gimmicks, LaunchPadAndSpringThrowTheHeroUp) {
    struct row {
        u16 type;
        bool on_cell, ground;
        u8 slope;
        bool launched;
    } rows[] = {
        {24, true, true, 0, true},   {24, true, false, 0, false},  {24, false, true, 0, false},
        {24, true, true, 3, true},   {140, true, true, 0, true},   {140, true, false, 0, false},
        {140, true, true, 3, false}, {140, false, true, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " cell " + std::to_string(r.on_cell) + " ground " +
                     std::to_string(r.ground) + " slope " + std::to_string(r.slope));
        s_springs = 0;
        const s32 cell = 0x0412;
        set_map_word(cell, static_cast<u16>(0x0400 | r.slope));
        wk_obj o;
        o.x = 0x0120'0000;
        o.y = 0x0100'0000;
        o.z = 0x0020'0000;
        o.params[0] = static_cast<u16>(cell);
        o.params[1] = 0x0400;
        o.anim_pos = 4;
        const u32 s = current(r.type, o);
        // A launching row leaves its speeds in the hero's record. The next row expects 0 there, so
        // the record is wiped before he is placed again.
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        hero_at(0x120, 0x30, 0x100);
        wk_pw16(PLAYER_REC_GROUND, r.ground);
        // cell + 2 is the neighbouring map word, the nearest miss there is, because the cells are
        // two bytes wide.
        wk_pw16(PLAYER_REC_CELL, static_cast<u16>(r.on_cell ? cell : cell + 2));
        wk_pw16(PLAYER_REC_ACTION, 2);
        mem_w16(0x06097E1Cu, 0);
        step(r.type == 24 ? G_Obj_LaunchPad : G_Obj_PopUpSpring);
        const bool pad = r.type == 24;
        EXPECT_EQ(wk_pr16(PLAYER_REC_SHADOW_IN_GROUP), r.on_cell ? 1u : 0u);
        if (pad) {
            // The depth bias is asked for on every frame over the cell, launch or not.
            EXPECT_EQ(mem_r16(s + 46), r.on_cell ? 23u : 0u);
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), r.on_cell ? -0x20 : 0x20);
        }
        // Speeds are 16.16 fixed point and negative is upward: 0xFFF78000 is -8.5 units a frame
        // for the pad and 0xFFF90000 is -7 for the spring. The same value has to be in both speed
        // fields.
        const u32 speed = pad ? 0xFFF78000u : 0xFFF90000u;
        EXPECT_EQ(wk_pr32(PLAYER_REC_VZ), r.launched ? speed : 0u);
        EXPECT_EQ(wk_pr32(PLAYER_REC_LAUNCH_VZ), r.launched ? speed : 0u);
        EXPECT_EQ(s_springs, r.launched ? 1 : 0);
        if (!r.launched) continue;
        EXPECT_EQ(wk_pr16(PLAYER_REC_GROUND), 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 13u);
        EXPECT_EQ(mem_r16(0x06097E1Cu), 50u);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), pad ? 0xB1u : 0xAEu);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), pad ? 0u : 32u);
    }
}

// The spring stands at height 0x28. It rises when the hero is at least 16 above it and drops once
// he is below 0x28. Between the two it stays as it is, so a hero hovering near one limit doesn't
// make it flutter.
TEST_F(Gimmicks, SpringRaisesItsCellAndLowersItAgain) {
    const s32 cell = 0x0812;
    set_map_word(cell, 0x0537);
    wk_obj o;
    o.z = 0x0028'0000;
    o.params[0] = static_cast<u16>(cell);
    // This is the word that must come back into the map on lowering, so it equals what the cell
    // held at the start. While raised, the cell reads 0x0800 instead.
    o.params[1] = 0x0537;
    o.anim_pos = 10;
    const u32 s = current(140, o);
    hero_at(0x700, 0x28 + 15, 0x700); // 15 above: not yet
    step(G_Obj_PopUpSpring);
    EXPECT_EQ(map_word(cell), 0x0537u);
    hero_at(0x700, 0x28 + 16, 0x700);
    step(G_Obj_PopUpSpring);
    EXPECT_EQ(map_word(cell), 0x0800u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 16u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x52u);
    // The position is moved on by hand, as the animation would do, so the steps below meet a
    // spring that is already up.
    mem_w16(s + OBJ_SLOT_ANIM_POS, 26);
    step(G_Obj_PopUpSpring); // not below: kept
    EXPECT_EQ(map_word(cell), 0x0800u);
    hero_at(0x700, 0x27, 0x700);
    step(G_Obj_PopUpSpring);
    EXPECT_EQ(map_word(cell), 0x0537u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x7Eu);
    // A cell offset off the map writes nothing.
    o.params[0] = 0x9000;
    o.anim_pos = 10;
    const u32 t = current(140, o);
    // The map takes 0x8000 bytes, so after + 0x1000 is the map's start + 0x9000, the very word
    // that the offset 0x9000 would reach. The spring still goes to position 16; only the map write
    // is left out.
    const u32 after = GT_height_map.addr + 0x8000;
    const u16 guard = mem_r16(after + 0x1000);
    hero_at(0x700, 0x50, 0x700);
    step(G_Obj_PopUpSpring);
    EXPECT_EQ(mem_r16(t + OBJ_SLOT_ANIM_POS), 16u);
    EXPECT_EQ(mem_r16(after + 0x1000), guard);
}

// A strike needs a hurt word of 0, so both 0xFFFF and 1 spare him, and it needs him on the ground.
// The shield 0x46C0 protects with or without bit 15 (0xC6C0), while 0x46C1 does not.
TEST_F(Gimmicks, ZapperStrikesOnceAndSparesTheImmune) {
    struct row {
        u16 hurt, ground, shield;
        bool struck;
    } rows[] = {
        {0, 1, 0, true},       {0xFFFF, 1, 0, false}, {1, 1, 0, false},     {0, 0, 0, false},
        {0, 1, 0x46C0, false}, {0, 1, 0xC6C0, false}, {0, 1, 0x46C1, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.hurt) + " " + std::to_string(r.ground) + " " +
                     std::to_string(r.shield));
        wk_obj o;
        o.params[0] = 0x0222;
        o.anim_pos = 26; // steps to 28
        const u32 s = current(104, o);
        wk_pw16(PLAYER_REC_CELL, 0x0222);
        wk_pw16(PLAYER_REC_HURT, r.hurt);
        wk_pw16(PLAYER_REC_GROUND, r.ground);
        gv_wr(GV_shield, r.shield);
        step(G_Obj_FloorZapper, 0); // no tick: nothing
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), r.hurt);
        step(G_Obj_FloorZapper, 1);
        EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), r.struck ? 0xFFFFu : r.hurt);
        // A strike wipes the cell number from the slot, while a spared hero leaves it at 0x0222.
        // The second tick below sets hurt back to 0 with the hero still on the cell, and he must
        // not be struck again.
        EXPECT_EQ(mem_r16(s + 36), r.struck ? 0u : 0x0222u);
        if (r.struck) {
            wk_pw16(PLAYER_REC_HURT, 0);
            step(G_Obj_FloorZapper, 1);
            EXPECT_EQ(wk_pr16(PLAYER_REC_HURT), 0u);
        }
    }
    wk_obj o;
    o.anim_pos = 6;
    current(104, o);
    step(G_Obj_FloorZapper, 1);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x42u);
    // The counter has run since SetUp, so a total of 1 also shows that none of the strikes above
    // called the hook.
    EXPECT_EQ(s_sfx, 1);
}

// which picks one of two handles and attribute bit 0x0800 mirrors the ride. Together they decide
// where the handle lies from the object's centre (hx, hy) and which way the ride goes (dir).
TEST_F(Gimmicks, GrabRideCatchesAtItsHandleAndHoldsSeventyFrames) {
    struct row {
        u16 which;
        bool mirrored;
        s16 hx, hy;
        u16 dir;
    } rows[] = {
        {0, false, 0, 0, 0x0400},
        {0, true, -32, 32, 0x0200},
        {0x56, false, 0, 64, 0x0000},
        {0x56, true, 32, 32, 0x0600},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.which) + " " + std::to_string(r.mirrored));
        const s16 x = 0x300, y = 0x300;
        const s16 hx = static_cast<s16>(x + r.hx), hy = static_cast<s16>(y + r.hy);
        // The box: X from hX - 12 to hX + 12, Y from hY - 44 to hY - 20, upper bounds out.
        struct probe {
            // The first two probes are the box's inclusive low corner and its last inside point.
            // The next four each miss by one unit on a single side. The last is inside the box but
            // at position 0xB0, where the ride doesn't catch.
            s16 dx, dy;
            u16 pos;
            bool catches;
        } probes[] = {
            {-12, -44, 0xB2, true},  {11, -21, 0x56, true}, {12, -30, 0xB2, false},
            {-13, -30, 0xB2, false}, {0, -20, 0xB2, false}, {0, -45, 0xB2, false},
            {0, -30, 0xB0, false},
        };
        for (const probe &p : probes) {
            SCOPED_TRACE(std::to_string(p.dx) + "," + std::to_string(p.dy));
            wk_obj o;
            o.x = x << 16;
            o.y = y << 16;
            o.z = 0x30 << 16;
            o.attr = r.mirrored ? 0x0800 : 0;
            o.params[1] = r.which;
            o.anim_pos = p.pos;
            const u32 s = current(36, o);
            mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
            hero_at(static_cast<s16>(hx + p.dx), 0x30, static_cast<s16>(hy + p.dy));
            gv_wr(GV_forced_input_frames, 0);
            step(G_Obj_GrabRide);
            EXPECT_EQ(mem_r16(s + 36), p.catches ? 69u : 0u);
            if (!p.catches) continue;
            EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x5Au);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.which);
            // The target is the ride direction negated within a turn of 0x800, with the top five
            // bits set. For dir 0x0200 that gives 0x0600 and then 0xFE00; for dir 0 it gives
            // 0xF800.
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET),
                      static_cast<u16>(((0u - r.dir) & 0x7FF) | 0xF800));
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), static_cast<u16>(hx));
            // The walk target is the middle of the catch box: Y runs from hy - 44 to hy - 20, and
            // hy - 32 is halfway.
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), static_cast<u16>(hy - 32));
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Z), 0x30u);
        }
        // A whole ride facing the ride direction: released pad, then the button from 60.
        wk_obj o;
        o.x = x << 16;
        o.y = y << 16;
        o.attr = r.mirrored ? 0x0800 : 0;
        o.params[1] = r.which;
        o.anim_pos = 0xB2;
        const u32 s = current(36, o);
        mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
        hero_at(hx, 0, static_cast<s16>(hy - 30));
        wk_pw16(PLAYER_REC_FACING, r.dir);
        wk_pw16(PLAYER_REC_CHARGE_TIMER, 9);
        wk_pw16(PLAYER_REC_CHARGE, 2);
        gv_wr(GV_forced_input_frames, 0);
        // The catch happens in the first pass and sets the count to 69, so it reaches 0 in the
        // seventieth.
        for (int f = 0; f < 70; f++) {
            step(G_GrabRide_Update);
            const s16 t = mem_rs16(s + 36);
            EXPECT_EQ(t, 69 - f);
            if (t != 0) {
                // One long read covers two words: 2 forced frames, then the pad. 0xFF is the
                // released pad and a cleared bit is a pressed button, so 0xEF holds one down. The
                // count is 60 at f = 9, the first frame with it.
                EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), t <= 60 ? 0x000200EFu : 0x000200FFu)
                    << f;
                EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE_TIMER), 6u);
            }
        }
        // On the last frame the pad is released for 0x1E = 30 forced frames, and the walk target
        // and the charge are cleared.
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x001E00FFu);
        EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0u);
        EXPECT_EQ(wk_pr16(PLAYER_REC_CHARGE), 0u);
        // The forced frames keep it from catching again at once.
        step(G_GrabRide_Update);
        EXPECT_EQ(mem_r16(s + 36), 0u);
    }
}

// The rows fit f = ((angle - 0x100) / 16) mod 128, with 0x800 to a full turn. Up to 64, f is the
// frame itself, mirrored; above that, 128 - f is drawn unmirrored. So 0x540 gives f = 68 and frame
// 60.
TEST_F(Gimmicks, SpinPlatformPicksItsFrameThrowsWhenNearAndTurnsTheRider) {
    struct frame_row {
        u16 angle;
        u16 frame;
        bool mirrored;
    } frames[] = {
        {0x100, 0, true},
        {0x500, 64, true},
        {0x540, 60, false},
        {0x0C0, 4, false}, // f = 124: drawn as 128 - 124
    };
    for (const frame_row &r : frames) {
        SCOPED_TRACE(r.angle);
        wk_obj o;
        o.params[0] = r.angle;
        o.params[4] = 18;
        const u32 s = current(124, o);
        step(G_Obj_SpinPlatform, 0); // the frame is chosen on tick frames only
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 0u);
        // Each step turns the platform by 16, even off the tick, so the angle is put back before
        // the step that chooses the frame.
        mem_w16(s + 36, r.angle);
        step(G_Obj_SpinPlatform, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), r.frame);
        EXPECT_EQ((mem_r16(s + OBJ_SLOT_ATTR) & 0x0800) != 0, r.mirrored);
    }
    // Near within 80 units it throws on the 16-frame divider's frames.
    wk_obj o;
    o.x = 0x0200'0000;
    o.y = 0x0200'0000;
    o.z = 0x0010'0000;
    o.params[0] = 0x100;
    // A byte offset into the move-surface table: 2 * 18 is record 2, which the end of the test
    // reads back through surface(2).
    o.params[4] = 2 * 18;
    o.depth = 5;
    const u32 s = current(124, o);
    hero_at(0x200 + 48, 0, 0x200 + 65); // 48^2 + 65^2 = 6529: out of reach
    mem_w16(gt_at(GT_frame_dividers, 8), 0);
    step(G_Obj_SpinPlatform);
    EXPECT_EQ(mem_r16(s + 38), 0u);
    EXPECT_TRUE(live_sprobjs().empty());
    mem_w16(s + 36, 0x100);
    hero_at(0x200 + 48, 0, 0x200 + 64); // 6400
    step(G_Obj_SpinPlatform);
    EXPECT_EQ(mem_r16(s + 38), 1u);
    const std::vector<u32> shots = live_sprobjs();
    ASSERT_EQ(shots.size(), 1u);
    // The angle serves directly as a byte offset into the sine table, and the cosine is read a
    // quarter turn (0x200) further on. The shot uses the angle before this step's turn, 0x100,
    // although the slot already holds 0x110 afterwards.
    const s32 sa = mem_rs16(WK_SINE + 0x100), ca = mem_rs16(WK_SINE + 0x300);
    EXPECT_EQ(mem_r16(shots[0] + SPROBJ_EXTENT_A), 0x0107u);
    EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_X), 0x200 + ((sa * 32) >> 16) + 1);
    EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_Y), 0x200 + ((ca * 32) >> 16));
    EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_Z), 0x10 + 17);
    EXPECT_EQ(mem_rs32(shots[0] + SPROBJ_VEL_X), sa * 4);
    EXPECT_EQ(mem_rs32(shots[0] + SPROBJ_VEL_Y), ca * 4);
    EXPECT_EQ(mem_r32(shots[0] + SPROBJ_VEL_Z), 0xFFFFC000u);
    EXPECT_EQ(mem_r32(shots[0] + SPROBJ_GRAVITY), 0x800u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x4Du);
    EXPECT_EQ(mem_r16(s + 36), 0x110u);
    // A negative depth key puts it back to idle.
    mem_w16(s + OBJ_SLOT_DEPTH, 0xFFFF);
    hero_at(0x7000, 0, 0x7000);
    step(G_Obj_SpinPlatform);
    EXPECT_EQ(mem_r16(s + 38), 0u);
    // The rider: his animation 19 only from 0, his facing target when the angle's bits allow.
    mem_w16(s + 36, 0x0170); // + 16 = 0x180: bits 0x70 clear
    // Offset plus 2 rather than the bare offset puts the hero on this platform's surface record.
    wk_pw16(PLAYER_REC_SURFACE, 2 * 18 + 2);
    wk_pw16(PLAYER_REC_FACING, 0x0200);
    gv_wr(GV_rest_timer, 9);
    step(G_Obj_SpinPlatform);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 19u);
    // The low 11 bits of 0xDE80 are 0x680, which is the angle 0x180 negated within 0x800.
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0xDE80u);
    EXPECT_EQ(gv_rd(GV_rest_timer), 0u);
    wk_pw16(PLAYER_REC_ANIM, 5);
    wk_pw16(PLAYER_REC_FACING_TARGET, 0);
    step(G_Obj_SpinPlatform); // 0x190: bits set
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 5u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0u);
    EXPECT_EQ(mem_rs16(surface(2)), 0x1F8);
    EXPECT_EQ(mem_rs16(surface(2) + 2), 0x10 + 36);
}

// Positions move by 2 on a tick, so 0x2E arrives at 0x30. The four firing positions 0x30, 0x70,
// 0xB0 and 0xF0 lie 0x40 apart. Each shot starts 14 units out in the direction it flies, at 4
// units a frame.
TEST_F(Gimmicks, RotatingCannonFiresAtItsFourPositionsAndMirrorsHighFrames) {
    struct row {
        u16 pos; // before the step
        s16 dx, dy;
        u32 vx, vy;
        u16 attr;
    } rows[] = {
        {0x2E, 14, 0, 0x40000u, 0, 0x06E2},
        {0x6E, 0, -14, 0, 0xFFFC0000u, 0x0EE2},
        {0xAE, -14, 0, 0xFFFC0000u, 0, 0x06E2},
        {0xEE, 0, 14, 0, 0x40000u, 0x0EE2},
    };
    std::vector<u16> t(0x200, 10);
    // The table holds words and positions are byte offsets, hence the halving. An entry of 404 is
    // drawn as frame 4, mirrored and one pixel to the right, so 400 is taken off; the entries of
    // 10 are used unchanged.
    t[0x30 / 2] = 404;
    wk_anim(obj_table_ptr(64), t);
    for (const row &r : rows) {
        SCOPED_TRACE(r.pos);
        // Clearing the old shots and the cursor makes shots[0] this row's own shot.
        mem_fill(GT_sprobj.addr, 0, 4 * SPROBJ_SIZE);
        gv_wr(GV_sprobj_cursor, 0);
        wk_obj o;
        o.x = 0x0200'0000;
        o.y = 0x0300'0000;
        o.z = 0x0010'0000;
        o.anim_pos = r.pos;
        o.params[4] = 18;
        const u32 s = current(84, o);
        step(G_Obj_RotatingCannonPlatform, 1);
        const std::vector<u32> shots = live_sprobjs();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(mem_r16(shots[0] + SPROBJ_EXTENT_A), 0x0105u);
        EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_X), 0x200 + r.dx);
        EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_Y), 0x300 + r.dy);
        EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_Z), 0x18);
        EXPECT_EQ(mem_r32(shots[0] + SPROBJ_VEL_X), r.vx);
        EXPECT_EQ(mem_r32(shots[0] + SPROBJ_VEL_Y), r.vy);
        EXPECT_EQ(mem_r16(shots[0] + SPROBJ_ATTR), r.attr);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x4Du);
        const bool mirrored = r.pos == 0x2E;
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), mirrored ? 4u : 10u);
        EXPECT_EQ((mem_r16(s + OBJ_SLOT_ATTR) & 0x0800) != 0, mirrored);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), mirrored ? 0x101u : 0x100u);
    }
    // Between the positions, and off tick frames, nothing is fired.
    mem_fill(GT_sprobj.addr, 0, 4 * SPROBJ_SIZE);
    wk_obj o;
    o.anim_pos = 0x30;
    current(84, o);
    step(G_Obj_RotatingCannonPlatform, 0);
    EXPECT_TRUE(live_sprobjs().empty());
}

// The results fit a counter set to reload at position 0x6C, lowered on every frame and firing when
// it drops below 0. With reload 2, frame 2 leaves 1, frame 3 leaves 0, and frame 4 fires and
// reloads, so the next shot comes at 7.
TEST_F(Gimmicks, CannonReloadsAtTheStartOfItsPhaseAndFiresEveryReloadPlusOneFrames) {
    struct row {
        u8 reload;
        std::vector<int> fired; // frames with a shot, from position 0x6C held 3 frames
    } rows[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2, {4, 7}},
        {1, {3, 5, 7}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.reload));
        mem_fill(GT_sprobj.addr, 0, 10 * SPROBJ_SIZE);
        gv_wr(GV_sprobj_cursor, 0);
        wk_obj o;
        o.x = 0x0200'0000;
        o.y = 0x0300'0000;
        o.params[0] = 0x100;
        o.params[1] = 0x40;
        o.params[2] = 0x0102; // shift 1, upward speed 2
        o.params[3] = r.reload;
        o.params[4] = 0;
        o.params[5] = 0x200;
        o.anim_pos = 0x6C;
        const u32 s = current(344, o);
        std::vector<int> fired;
        int sounds = 0;
        for (int f = 0; f < 8; f++) {
            mem_w16(s + OBJ_SLOT_ANIM_POS, static_cast<u16>(f < 3 ? 0x6C : 0x6C + 2 * f));
            // Nothing here moves or removes the shots, so a longer list means this frame fired.
            // Ten cleared records are enough for the eight shots at most.
            const size_t before = live_sprobjs().size();
            step(G_Obj_Cannon);
            if (mem_r16(GT_sound_request.addr) == 0x87) sounds++;
            if (live_sprobjs().size() != before) fired.push_back(f);
        }
        EXPECT_EQ(fired, r.fired);
        // Three for every row, although the rows fire 8, 2 and 3 shots. The sound goes with the
        // three frames held at 0x6C, not with the shots.
        EXPECT_EQ(sounds, 3);
        // The first shot: aimed at the volley's start angle, shift 1, rising 2 units.
        const std::vector<u32> shots = live_sprobjs();
        ASSERT_FALSE(shots.empty());
        EXPECT_EQ(mem_rs32(shots[0] + SPROBJ_VEL_X), mem_rs16(WK_SINE + 0x200) * 2);
        EXPECT_EQ(mem_rs32(shots[0] + SPROBJ_VEL_Y), mem_rs16(WK_SINE + 0x400) * 2);
        EXPECT_EQ(mem_r32(shots[0] + SPROBJ_VEL_Z), 0xFFFE0000u);
        EXPECT_EQ(mem_rs16(shots[0] + SPROBJ_X), 0x202);
        // Each frame at 0x6C starts the aim again; the shots after that turn it.
        u16 turns = 0;
        // Shots on frames 0 and 1 turn the aim too, but the next frame at 0x6C undoes it, so only
        // those from frame 2 on count. Reload 0 has six of them and ends at 0x200 + 6 * 0x40 =
        // 0x380.
        for (int f : r.fired) turns = static_cast<u16>(turns + (f >= 2 ? 1 : 0));
        EXPECT_EQ(mem_r16(s + 36), static_cast<u16>(0x200 + 0x40 * turns));
        // Record 1 whatever +44 says.
        EXPECT_EQ(mem_rs16(surface(1)), 0x1F0);
        EXPECT_EQ(mem_rs16(surface(1) + 12), 32);
    }
    // The trim shortens the window: position above 140 - trim fires nothing.
    wk_obj o;
    o.params[3] = 0;
    o.params[4] = 40; // window up to 100
    // 0x6E is 110, above the limit of 140 - 40 = 100, and with reload 0 no waiting counter could
    // explain the silence.
    o.anim_pos = 0x6E;
    mem_fill(GT_sprobj.addr, 0, 10 * SPROBJ_SIZE);
    current(344, o);
    step(G_Obj_Cannon);
    EXPECT_TRUE(live_sprobjs().empty());
    // A zero shift leaves the table entries as they are; a huge one leaves nothing.
    for (u8 shift : {u8{0}, u8{40}}) {
        mem_fill(GT_sprobj.addr, 0, 10 * SPROBJ_SIZE);
        gv_wr(GV_sprobj_cursor, 0);
        o.params[0] = 0x100;
        o.params[2] = static_cast<u16>(shift << 8);
        o.params[4] = 0;
        o.anim_pos = 0x6C;
        current(344, o);
        step(G_Obj_Cannon);
        const std::vector<u32> shots = live_sprobjs();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(mem_rs32(shots[0] + SPROBJ_VEL_X), shift == 0 ? mem_rs16(WK_SINE + 0x100) : 0);
    }
}

// The trigger box reaches 48 units each way, edges included. Once triggered, the burst throws one
// piece a frame, so the first step gives one piece and three more complete the four.
TEST_F(Gimmicks, BurstTriggersInItsBoxThrowsFourPiecesAndBecomesAnExplosion) {
    wk_enemy_tables();
    // Each record is 10 bytes: X speed, Y speed and attribute. Every record gets its own values,
    // so a piece taken from the wrong one shows up. A group is four records, which makes byte
    // offset 40 the second group.
    const u32 pieces = 0x0021F800u;
    for (u32 i = 0; i < 8; i++) {
        mem_w32(pieces + 10 * i, 0x10000u * (i + 1));
        mem_w32(pieces + 10 * i + 4, 0x20000u * (i + 1));
        mem_w16(pieces + 10 * i + 8, static_cast<u16>(0x4000 + i));
    }
    mem_w32(obj_table_ptr(66), pieces);
    struct probe {
        s16 dx, dy;
        bool trigger;
    } probes[] = {{48, 48, true}, {-48, -48, true}, {49, 0, false}, {0, -49, false}};
    for (const probe &p : probes) {
        SCOPED_TRACE(std::to_string(p.dx) + "," + std::to_string(p.dy));
        mem_fill(GT_sprobj.addr, 0, 10 * SPROBJ_SIZE);
        gv_wr(GV_sprobj_cursor, 0);
        wk_obj o;
        o.x = 0x0200'0000;
        o.y = 0x0300'0000;
        o.z = 0x0010'0000;
        o.params[1] = 40; // the second group
        o.extent_a = 8;
        o.extent_b = 9;
        const u32 s = current(88, o);
        hero_at(static_cast<s16>(0x200 + p.dx), 0, static_cast<s16>(0x300 + p.dy));
        step(G_Obj_ProximityBurst);
        EXPECT_EQ(live_sprobjs().size(), p.trigger ? 1u : 0u);
        if (!p.trigger) continue;
        hero_at(0x7000, 0, 0x7000); // walking away changes nothing
        for (int f = 0; f < 3; f++) step(G_Obj_ProximityBurst);
        const std::vector<u32> shots = live_sprobjs();
        ASSERT_EQ(shots.size(), 4u);
        const u32 vz[] = {0xFFFC8000u, 0xFFFCE000u, 0xFFFC4000u, 0xFFFCA000u};
        for (u32 i = 0; i < 4; i++) {
            // Pieces leave from the group's last record to its first: i = 0 takes record 7, with X
            // speed 0x80000 and attribute 0x4007.
            const u32 rec = 4 + (3 - i); // records +30, +20, +10, +0 of the group
            EXPECT_EQ(mem_r32(shots[i] + SPROBJ_VEL_Z), vz[i]) << i;
            EXPECT_EQ(mem_r32(shots[i] + SPROBJ_VEL_X), 0x10000u * (rec + 1)) << i;
            EXPECT_EQ(mem_r32(shots[i] + SPROBJ_VEL_Y), 0x20000u * (rec + 1)) << i;
            EXPECT_EQ(mem_r16(shots[i] + SPROBJ_ATTR), 0x4000u + rec) << i;
        }
        // The explosion takes over the burst's own slot, whose type changes from 88 to 48.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_TYPE), 48u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), 0u);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), -1);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), -1);
        EXPECT_EQ(mem_r32(s + OBJ_SLOT_DESC), gv_rd(GV_explosion_desc_b));
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x59u);
    }
}

// Each axis swings around its centre (params[2] and params[3]) with a reach set by its own shift.
// A shift of 0 leaves that coordinate where it was instead of moving it to the centre.
TEST_F(Gimmicks, LissajousMoverAndTheMachine) {
    gv_wr(GV_scenery_anim_frame, 36);
    struct row {
        u8 sx, sy;
    } rows[] = {{0, 0}, {4, 0}, {0, 5}, {6, 7}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.sx) + " " + std::to_string(r.sy));
        wk_obj o;
        o.x = 0x0111'0000;
        o.y = 0x0222'0000;
        o.params[0] = 0x080;
        o.params[1] = static_cast<u16>(r.sx << 8 | r.sy);
        o.params[2] = 0x400;
        o.params[3] = 0x500;
        // A step of 0x7F0 within a turn of 0x800 is 16 backwards: 0x080 + 0x7F0 = 0x870, which the
        // mask brings to 0x070.
        o.params[4] = 0x7F0;
        const u32 s = current(8, o);
        step(G_Obj_LissajousMover);
        const s32 sine = mem_rs16(WK_SINE + 0x80), cosine = mem_rs16(WK_SINE + 0x280);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 36u);
        // The sine is shifted as unsigned because it may be negative, then the high word is taken
        // back as signed. It is read at 0x80, the angle before the step.
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_X),
                  r.sx ? 0x400 + static_cast<s16>((static_cast<u32>(sine) << r.sx) >> 16) : 0x111);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Y),
                  r.sy ? 0x500 + static_cast<s16>((static_cast<u32>(cosine) << r.sy) >> 16)
                       : 0x222);
        EXPECT_EQ(mem_r16(s + 36), 0x070u); // wrapped by the mask
    }
    wk_obj parked;
    // With the top bit set in the angle the mover stands still: X stays at 0x111 and the angle is
    // kept, although both shifts are 4.
    parked.params[0] = 0x8000;
    parked.params[1] = 0x0404;
    parked.x = 0x0111'0000;
    const u32 p = current(8, parked);
    step(G_Obj_LissajousMover);
    EXPECT_EQ(mem_r16(p + OBJ_SLOT_X), 0x111u);
    EXPECT_EQ(mem_r16(p + 36), 0x8000u);
    // The machine's main piece sounds at two positions; a secondary copies its frame only.
    std::vector<u16> t(0x100, 4);
    wk_anim(obj_table_ptr(56), t);
    wk_obj m;
    m.anim_pos = 0x12;
    const u32 main = current(116, m, 9);
    step(G_Obj_CogworksMachine, 1);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x52u);
    EXPECT_EQ(mem_r16(main + OBJ_SLOT_FRAME_SHOWN), 4u);
    mem_w16(main + OBJ_SLOT_ANIM_POS, 0x30);
    step(G_Obj_CogworksMachine, 1);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x7Eu);
    wk_obj sec;
    // A secondary names its main piece by byte offset in the slot table: slots are 52 bytes and
    // the main piece is in slot 9. Its own wanted frame of 8 gives way to the main piece's 4.
    sec.params[0] = 9 * 52;
    sec.frame_wanted = 8;
    const u32 second = current(116, sec, 10);
    step(G_Obj_CogworksMachine, 1);
    EXPECT_EQ(mem_r16(second + OBJ_SLOT_FRAME_SHOWN), 4u);
    EXPECT_EQ(mem_r16(second + OBJ_SLOT_ANIM_POS), 0u);
    // The secondary queues no pattern transfer of its own, and the cell record points at the main
    // piece's slot.
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 0u);
    EXPECT_EQ(mem_r32(CELL_RECORD), main);
}

} // namespace
