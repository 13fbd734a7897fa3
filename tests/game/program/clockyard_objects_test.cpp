// Zone 7's door, shooter post and walker: the door's turn on a changed request, the post's
// rhythm, aim, shield-picked shot and surface, the walker's patrol, four-way fire and strike.
#include "game/records/move_surface.h"
#include "tests/game/program/enemy_rig.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"

namespace {

using namespace enemy_rig;

// The first two addresses are filled with animation words by SetUp. FIRE_TABLE holds a single long
// instead, the address of the shot entries, so a test has to lay both that long and the entries it
// leads to.
constexpr u32 DOOR_TABLE = 0x06089B5Cu;
constexpr u32 WALKER_TABLE = 0x06089B4Cu;
constexpr u32 FIRE_TABLE = 0x06089B48u;

// The defaulted equality lets a test compare the whole list of calls at once, so a missing, extra
// or reordered call fails as well as a wrong mask.
struct pal_keep_call {
    u32 address;
    int mask;
    bool operator==(const pal_keep_call &) const = default;
};
// Kept at file level because note_pal_keep is a free function with no fixture to write to. The
// list therefore outlives a test, and SetUp has to clear it.
std::vector<pal_keep_call> s_pal_keeps;
void note_pal_keep(u32 address, int mask) {
    s_pal_keeps.push_back({address, mask});
}

// Lays the same animation for door and walker on top of the rig's own set-up, which has to run
// first.
class Clockyard : public EnemyRig {
  protected:
    void SetUp() override {
        EnemyRig::SetUp();
        s_pal_keeps.clear();
        std::vector<u16> t;
        // An animation position is a byte offset, two to a word, so these 40 words cover positions
        // 0 to 78. That leaves room for the largest position the walker rows turn to, 56. The
        // frames run 0, 4 up to 28 and then repeat.
        for (u16 i = 0; i < 40; i++) t.push_back(static_cast<u16>(4 * (i % 8)));
        wk_anim(DOOR_TABLE, t);
        wk_anim(WALKER_TABLE, t);
    }
};

// On a change the position is mirrored about 32, so a door caught halfway turns back from where it
// stands: 10 becomes 32 - 10 = 22. With equal words the position stays and no sound is asked for.
// The last row gives 32 - 40 = -8, which is 0xFFF8 as a word.
TEST_F(Clockyard, DoorTurnsItsAnimationOnlyWhenTheRequestChanges) {
    struct row {
        u16 wanted, seen, pos;
        int tick;
        u16 want_pos, sound;
    } rows[] = {
        {1, 0, 10, 0, 22, 118},     {0, 1, 0, 0, 32, 118},  {1, 1, 10, 0, 10, 0},
        {0, 0, 32, 0, 32, 0},       {1, 0, 10, 1, 20, 118}, // the step comes first: 12, then 20
        {7, 3, 40, 0, 0xFFF8, 118},                         // past 32: wraps as the word does
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.wanted) + "/" + std::to_string(r.seen) + " at " +
                     std::to_string(r.pos));
        wk_obj o;
        o.params[0] = r.wanted;
        o.params[1] = r.seen;
        o.anim_pos = r.pos;
        o.frame_wanted = 4;
        const u32 s = current(404, o);
        frame(G_Obj_ClockyardDoor, r.tick);
        // The wanted word is copied into the seen word, so the same request does not turn the door
        // again on the next frame.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 2), r.wanted);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS), r.wanted);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.want_pos);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), r.sound);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
    }
}

// A shot needs both frame 0 and a divider of 0; the third and fourth rows break one condition each
// and expect neither shot nor sound.
TEST_F(Clockyard, ShooterPostFiresOnFrameZeroEveryEighthFrameAlongItsAxis) {
    struct row {
        u16 shown;
        int div8;
        u16 attr, shield;
        bool fires;
        u32 templ;
    } rows[] = {
        {0, 0, 0x0000, 0, true, 7},       {0, 0, 0x0800, 0, true, 7},
        {0, 1, 0x0000, 0, false, 0},      {4, 0, 0x0000, 0, false, 0},
        {0, 0, 0x0800, 0x46C0, true, 13}, {0, 0, 0x0000, 0xC6C0, true, 13},
        {0, 0, 0x0000, 0x06C0, true, 7},  {0, 0, 0x0000, 0x46C1, true, 7},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.shown) + " " + std::to_string(r.div8) + " " +
                     std::to_string(r.attr) + " " + std::to_string(r.shield));
        // Clears the slots and the cursor so that the shot of an earlier row is not counted in
        // this one.
        mem_fill(GT_sprobj.addr, 0, 2 * SPROBJ_SIZE);
        gv_wr(GV_sprobj_cursor, 0);
        // The rows show which shield words pick template 13: 0x46C0 does, with or without bit 15,
        // while 0x06C0 and 0x46C1 differ in another bit and fall back to template 7.
        gv_wr(GV_shield, r.shield);
        wk_obj o;
        o.x = 0x0300'0000;
        o.y = 0x0200'0000;
        o.z = 0x0040'0000;
        o.attr = r.attr;
        o.frame_wanted = static_cast<s16>(r.shown);
        const u32 s = current(384, o);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, r.shown);
        frame(G_Obj_ClockyardShooterPost, 0, 1, r.div8);
        const std::vector<u32> shots = live_sprobjs();
        if (!r.fires) {
            EXPECT_TRUE(shots.empty());
            EXPECT_EQ(mem_r16(GT_sound_request.addr), 0u);
            continue;
        }
        ASSERT_EQ(shots.size(), 1u);
        const u32 p = shots[0];
        const bool mirrored = r.attr & 0x0800;
        // The extent word tells the template apart: 0x0107 for template 7, 0x010D for 13.
        EXPECT_EQ(mem_r16(p + SPROBJ_EXTENT_A), 0x0100u + r.templ);
        // The shot starts 16 units along the firing axis and 16 below the post's height, 0x40 -
        // 0x10 = 0x30. Attribute bit 0x0800 picks X over Y for both the offset and the speed,
        // which is 2 units in 16.16 form.
        EXPECT_EQ(mem_r16(p + SPROBJ_X), mirrored ? 0x310u : 0x300u);
        EXPECT_EQ(mem_r16(p + SPROBJ_Z), 0x30u);
        EXPECT_EQ(mem_r16(p + SPROBJ_Y), mirrored ? 0x200u : 0x210u);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_X), mirrored ? 0x20000u : 0u);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Y), mirrored ? 0u : 0x20000u);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Z), 0u);
        // The post's axis bit is carried into the shot: 0x46D8 with 0x0800 added is 0x4ED8.
        EXPECT_EQ(mem_r16(p + SPROBJ_ATTR), mirrored ? 0x4ED8u : 0x46D8u);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 120u);
    }
}

// The fifth parameter is a byte offset into the table of eight 18-byte records: 36 is record 2 and
// 126 is record 7, the last. Zero means no surface, so record 0 must stay untouched too.
TEST_F(Clockyard, ShooterPostKeepsItsMovingSurfaceOnItself) {
    for (u16 offset : {u16{0}, u16{36}, u16{126}}) {
        SCOPED_TRACE(offset);
        // A fill that is not zero lets the test see zeros being written, as in the state word, and
        // spot bytes that should have been left alone.
        for (u32 a = GT_move_surface.addr; a < GT_move_surface.addr + 8 * 18; a++) mem_w8(a, 0x77);
        wk_obj o;
        o.x = 0x0300'0000;
        o.y = 0x0200'0000;
        o.z = 0x0040'0000;
        o.params[4] = offset;
        const u32 s = current(384, o);
        frame(G_Obj_ClockyardShooterPost, 0);
        for (u32 k = 0; k < 8; k++) {
            const u32 r = gt_at(GT_move_surface, k);
            if (offset == 0 || r != GT_move_surface.addr + offset) {
                for (u32 b = 0; b < 18; b++) EXPECT_EQ(mem_r8(r + b), 0x77u) << k;
                continue;
            }
            // The corner lies 8 units back from the post on X and Y, so the 16 by 16 surface is
            // centred on it; its height is 0x40 + 0x28 = 0x68.
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_X), 0x2F8u);
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_Z), 0x68u);
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_Y), 0x1F8u);
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_PREV_X), 0x7777u) << "the previous place stays";
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_SIZE_X), 16u);
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_SIZE_Y), 16u);
            EXPECT_EQ(mem_r16(r + MOVE_SURFACE_STATE), 0u);
        }
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 0x300u);
    }
}

// A walker already on its bound spends the frame turning and does not move; one that arrives
// there, 109 to 110, keeps its direction until a later step. Turning maps the animation position
// to 66 minus itself: 10 gives 56 and 20 gives 46.
TEST_F(Clockyard, WalkerPatrolsBetweenItsBoundsOnDividerFrames) {
    struct row {
        u16 attr;
        s16 start;
        u16 dir, pos;
        int div;
        s16 want;
        u16 want_dir, want_pos;
    } rows[] = {
        {0x0800, 105, 0, 10, 0, 106, 0, 10},      {0x0000, 105, 0xFFFF, 10, 0, 104, 0xFFFF, 10},
        {0x0000, 105, 0, 10, 1, 105, 0, 10},      {0x0800, 110, 0, 10, 0, 110, 0xFFFF, 56},
        {0x0000, 100, 0xFFFF, 20, 0, 100, 0, 46}, {0x0800, 109, 0, 10, 0, 110, 0, 10},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.attr) + " " + std::to_string(r.start));
        wk_obj o;
        o.attr = r.attr;
        o.params[0] = 100;
        o.params[1] = 110;
        o.params[2] = r.dir;
        o.anim_pos = r.pos;
        // Bit 0x0800 makes X the patrol axis. The other coordinate is checked as a full long, so
        // even a change in its fraction would fail.
        const bool along_x = r.attr & 0x0800;
        (along_x ? o.x : o.y) = static_cast<s32>(r.start) << 16;
        (along_x ? o.y : o.x) = 0x00400000;
        const u32 s = current(376, o);
        frame(G_Obj_ClockyardWalker, 0, r.div);
        EXPECT_EQ(mem_rs16(s + (along_x ? OBJ_SLOT_X : OBJ_SLOT_Y)), r.want);
        EXPECT_EQ(mem_r32(s + (along_x ? OBJ_SLOT_Y : OBJ_SLOT_X)), 0x00400000u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 4), r.want_dir);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), r.want_pos);
        EXPECT_TRUE(live_sprobjs().empty()) << "fires only every 32nd frame";
    }
}

// Each entry has its own offsets and speeds, so the values in a shot prove which entry it was made
// from.
TEST_F(Clockyard, WalkerFiresItsFourShotsInTurn) {
    // Entry k: offsets (k + 1, -(k + 1)), speeds 0x1000 k + 1 and -0x1000 k - 2.
    for (u32 k = 0; k < 4; k++) {
        // An entry is 12 bytes: X and Y offsets as words, then X and Y speeds as longs.
        const u32 e = DATA + 12 * k;
        mem_w16(e, static_cast<u16>(k + 1));
        mem_w16(e + 2, static_cast<u16>(-static_cast<s16>(k + 1)));
        mem_w32(e + 4, 0x1000 * k + 1);
        mem_w32(e + 8, static_cast<u32>(-static_cast<s32>(0x1000 * k + 2)));
    }
    mem_w32(FIRE_TABLE, DATA);
    wk_obj o;
    o.x = 0x0300'0000;
    o.y = 0x0200'0000;
    o.z = 0x0010'0000;
    o.params[0] = 0x100;
    // Bounds this wide keep the walker from turning in the five frames, so its Y grows by one each
    // time.
    o.params[1] = 0x400;
    const u32 s = current(376, o);
    // Moving on the same frames: the shot leaves from where the walker now is.
    const u16 steps[] = {0, 12, 24, 36, 0};
    for (u32 n = 0; n < 5; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 6), steps[n]);
        frame(G_Obj_ClockyardWalker, 0, 0, 1, 0);
        const std::vector<u32> shots = live_sprobjs();
        ASSERT_EQ(shots.size(), n + 1);
        const u32 p = shots[n];
        // The step word is a byte offset, so 24 means entry 2. After 36 the next step would be 48,
        // past the table, and it returns to 0.
        const u32 k = steps[n] / 12;
        EXPECT_EQ(mem_r16(p + SPROBJ_EXTENT_A), 0x0100u + 12u);
        EXPECT_EQ(mem_r16(p + SPROBJ_X), 0x300u + k + 1);
        EXPECT_EQ(mem_r16(p + SPROBJ_Z), 0x10u + 12u);
        // The walker has moved n + 1 units by the time it fires, and the entry then takes off k +
        // 1. On the fifth frame, with n = 4 and k = 0, that gives 0x200 + 5 - 1 = 0x204.
        EXPECT_EQ(mem_r16(p + SPROBJ_Y), 0x200u + n + 1 - (k + 1));
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Z), 0xFFFF0000u);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_X), 0x1000 * k + 1);
        EXPECT_EQ(mem_r32(p + SPROBJ_VEL_Y), static_cast<u32>(-static_cast<s32>(0x1000 * k + 2)));
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 154u);
    }
    // A step the layout left between entries goes back to the first once past 47.
    for (u16 start : {u16{40}, u16{44}, u16{47}, u16{35}}) {
        // 35 is the edge case: it steps to 47, which is still kept, while 40 goes to 52 and so
        // back to 0.
        mem_w16(s + OBJ_SLOT_PARAMS + 6, start);
        frame(G_Obj_ClockyardWalker, 0, 1, 1, 0);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 6), start + 12 > 47 ? 0 : start + 12) << start;
    }
}

// The dividers given would let the walker both move and fire on this frame, so the missing step
// and shot are due to the strike.
TEST_F(Clockyard, StruckWalkerKeepsItsPaletteForTheOlderLookThenExplodes) {
    g_port_calls.port_pel_pal_keep = note_pal_keep;
    wk_obj o;
    o.attr = 0x2800;
    o.x = 0x0105'0000;
    o.params[1] = 0x200;
    const u32 s = current(376, o);
    // Bit 0 is the strike and is cleared once handled; bit 1 is set as well to show that it
    // survives.
    mem_w8(s + OBJ_SLOT_HIT, 0x03);
    frame(G_Obj_ClockyardWalker, 1, 0, 1, 0);
    EXPECT_EQ(s_pal_keeps, (std::vector<pal_keep_call>{{s + OBJ_SLOT_ATTR, 0x6000}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), 0x6800u);
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0x02u);
    EXPECT_EQ(log(), (std::vector<call>{{"destroy", s}}));
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 2u) << "stepped before the hit test";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 0x105u) << "not moved";
    EXPECT_TRUE(live_sprobjs().empty()) << "no shot";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFFu);
    // Not struck: the older look is not told.
    s_pal_keeps.clear();
    log().clear();
    // The hit byte still holds 0x02 here, so this frame also shows that bit 1 alone does not count
    // as a strike.
    frame(G_Obj_ClockyardWalker, 0, 0);
    EXPECT_TRUE(s_pal_keeps.empty());
    EXPECT_TRUE(log().empty());
}

} // namespace
