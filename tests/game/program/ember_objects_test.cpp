// Zone 5's handlers: the fire shield against the fountain and the fireballs, the fireball's
// flight and end, the enemy's patrol and destruction, and the wave segments' shared frame.
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/objects/objects.h"
#include "game/zones/zones.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 DIVIDER_2 = 0x0609809Cu;
constexpr u32 FIREBALL_TABLE = 0x06089BD8u;
constexpr u32 PATROL_TABLE = 0x06089C14u;
// The table key under which the handler under test reaches the destruction routine; SetUp swaps in
// the fake at this address.
constexpr u32 ADDR_DESTROY_MEKKIT = 0x06043C48u;

std::vector<std::string> s_log;
u32 s_destroyed_slot;
u16 s_destroyed_pos;
u8 s_destroyed_bird;
std::vector<xlat_entry> s_table;
// The handlers take the current object from register cell 0 and pass no arguments. The slot's
// fields are copied here, at the moment of the call, so a test can tell what had been done before
// it and what came after.
void fake_destroy(void) {
    const u32 s = reg_l(reg_cell_b(0));
    s_log.push_back("destroy");
    s_destroyed_slot = s;
    s_destroyed_pos = mem_r16(s + OBJ_SLOT_ANIM_POS);
    s_destroyed_bird = mem_r8(s + OBJ_SLOT_CLASS);
}

// Runs one zone handler at a time on slot 5, with made animation tables and a translation table
// whose destruction entry is the fake.
class EmberObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        wk_reset();
        s_log.clear();
        // The destruction is the explosion's business: a fake in the game's table notes it.
        s_table.assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
        for (xlat_entry &e : s_table)
            if (e.addr == ADDR_DESTROY_MEKKIT) e = {ADDR_DESTROY_MEKKIT, fake_destroy, nullptr};
        // The table put in place is the file-level copy, so its entries are still there after
        // SetUp returns.
        xlat_set_table(s_table.data(), static_cast<u32>(s_table.size()));
        // 24 animation steps: frames 4, 8, ... by position, then back to the start.
        std::vector<u16> table;
        for (u16 i = 0; i < 24; i++) table.push_back(static_cast<u16>(4 * (i % 4)));
        // The animation position is a byte offset that grows by 2. After 24 words it reaches 48,
        // the end mark, and the 48 stored behind the mark is the way back to 0.
        table.push_back(0x8000);
        table.push_back(48);
        wk_anim(FIREBALL_TABLE, table);
        wk_anim(PATROL_TABLE, table);
    }
    void TearDown() override {
        xlat_install_game_table();
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    // Slot 5 as the current object of type code with four frames; its address.
    u32 current(u16 code, wk_obj o = {}) {
        wk_desc d;
        d.frames.assign(4, wk_frame{});
        o.type = code;
        const u32 desc = wk_type(code, d);
        const u32 s = wk_slot(5, o);
        // The slot is filled first and its descriptor set afterwards, so that the handler finds
        // the four made frames for this type.
        mem_w32(s + OBJ_SLOT_DESC, desc);
        reg_set_l(reg_cell_b(0), s);
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        return s;
    }
    // Runs a handler once. The divider word is 0 in the frames when a two-frame step is due, and a
    // tick of 1 asks for an animation step. The transfer queue is emptied first, so its offset
    // afterwards counts this frame alone.
    static void frame(void (*fn)(void), int divider, int tick) {
        mem_w16(DIVIDER_2, static_cast<u16>(divider));
        reg_set_w(reg_cell(1), static_cast<u16>(tick));
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        gv_wr(GV_vdp_queue_offset, 0);
        fn();
    }
};

// With the shield word 0x06C0 both objects lose their extents, and bit 15 makes no difference.
// With bit 14 set, or with no shield at all, the extents come back, so the handler has to write
// them again each frame.
TEST_F(EmberObjects, FireShieldTakesFountainAndFireballOutOfContact) {
    struct row {
        u16 shield;
        u16 fountain, fireball;
    } rows[] = {{0x06C0, 0, 0},           {0x86C0, 0, 0},           {0x46C0, 0x1818, 0x1616},
                {0xC6C0, 0x1818, 0x1616}, {0x66C0, 0x1818, 0x1616}, {0, 0x1818, 0x1616}};
    struct kind {
        u16 code;
        void (*fn)(void);
        // A pointer to member picks the expected column, so the same loop serves both handlers.
        u16 row::*want;
    } kinds[] = {{288, G_Obj_LavaFountainSegment, &row::fountain},
                 {276, G_Obj_EmberFireball, &row::fireball}};
    for (const kind &k : kinds) {
        wk_obj o;
        // 0x77 is neither zero nor one of the expected sizes, so a handler that leaves the extents
        // alone fails in the first row.
        o.extent_a = 0x77;
        o.extent_b = 0x77;
        o.frame_wanted = 8;
        const u32 s = current(k.code, o);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        for (const row &r : rows) {
            SCOPED_TRACE(std::to_string(k.code) + " " + std::to_string(r.shield));
            gv_wr(GV_shield, r.shield);
            frame(k.fn, 0, 0);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), r.*k.want);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 8u) << "its art is sent";
        }
    }
}

TEST_F(EmberObjects, FireballFliesAlongItsAxisAndBurnsOutAtPosition42) {
    for (u16 attr : {u16{0x0100}, u16{0x0900}}) {
        SCOPED_TRACE(attr);
        wk_obj o;
        o.attr = attr;
        // The high half of a coordinate is whole dots and the low half a fraction. The odd
        // fractions let the test see that the flight changes whole dots and nothing else.
        o.x = 0x01000ABC;
        o.y = 0x02000DEF;
        o.anim_pos = 30;
        o.depth = 0x300;
        const u32 s = current(276, o);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x1234);
        std::vector<u16> moved;
        // Bit 0x0800 of the attribute turns the flight from x to y.
        const u32 axis = (attr & 0x0800) ? OBJ_SLOT_Y : OBJ_SLOT_X;
        const u32 other = (attr & 0x0800) ? OBJ_SLOT_X : OBJ_SLOT_Y;
        const u32 other_before = mem_r32(s + other);
        const u16 start = mem_r16(s + axis);
        for (int f = 0; f < 6; f++) {
            // One animation step every second frame: 32, 34 ... 40 after the sixth frame.
            frame(G_Obj_EmberFireball, f % 2 == 0, f % 2);
            moved.push_back(static_cast<u16>(mem_r16(s + axis) - start));
        }
        // Frames alternate between 2 dots and 1, so two frames make 3 dots and six make 9. The
        // animation steps in three of them, from 30 to 36.
        EXPECT_EQ(moved, (std::vector<u16>{2, 3, 5, 6, 8, 9}));
        EXPECT_EQ(mem_r16(s + axis + 2), axis == OBJ_SLOT_X ? 0x0ABCu : 0x0DEFu);
        EXPECT_EQ(mem_r32(s + other), other_before);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 36u);
        frame(G_Obj_EmberFireball, 1, 1); // 38
        frame(G_Obj_EmberFireball, 0, 1); // 40
        // The tick is 0 here, so the position stays at 40 and the object is still in place, as the
        // next two checks show.
        frame(G_Obj_EmberFireball, 1, 0); // 40 still
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0x1234u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_DEPTH), 0x300u);
        // The frame its position becomes 42 removes it; its last frame's art is still sent.
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0x0004);
        frame(G_Obj_EmberFireball, 0, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 42u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_SCREEN_X), 0u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_DEPTH), 0xFFFFu);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
        // One queue entry is 14 bytes, so exactly one transfer was made in the frame that removed
        // the object.
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14u);
    }
}

// The patrolled coordinate after each movement frame (every second frame) from m, limits
// 100 to 110, in the current object's slot (its descriptor kept).
std::vector<s16> patrol(u16 attr, s16 m, u16 dir, int moves, u16 *dir_after = nullptr) {
    // Parameters 0 and 1 are the limits and parameter 2 is the direction: 0 counts up and 0xFFFF
    // counts down.
    wk_obj o;
    o.attr = attr;
    o.params[0] = 100;
    o.params[1] = 110;
    o.params[2] = dir;
    // Here bit 0x0800 means movement along x, the opposite of its meaning for the fireball.
    const bool along_x = (attr & 0x0800) != 0;
    (along_x ? o.x : o.y) = static_cast<s32>(m) << 16;
    (along_x ? o.y : o.x) = 0x00400000;
    // Read before the slot is written anew, since the descriptor set by current() would otherwise
    // be lost.
    const u32 desc = mem_r32(reg_l(reg_cell_b(0)) + OBJ_SLOT_DESC);
    const u32 s = wk_slot(5, o);
    mem_w32(s + OBJ_SLOT_DESC, desc);
    reg_set_l(reg_cell_b(0), s);
    std::vector<s16> out;
    for (int f = 0; f < 2 * moves; f++) {
        // Even frames have the divider at 0 and move the object; odd frames must leave it where it
        // is. The tick is 0 throughout, so the animation does not step.
        mem_w16(DIVIDER_2, static_cast<u16>(f % 2));
        reg_set_w(reg_cell(1), 0);
        G_Obj_EmberPatrolMekkit();
        if (f % 2 == 0) out.push_back(mem_rs16(s + (along_x ? OBJ_SLOT_X : OBJ_SLOT_Y)));
        EXPECT_EQ(mem_r16(s + (along_x ? OBJ_SLOT_Y : OBJ_SLOT_X)), 0x40u);
    }
    if (dir_after) *dir_after = mem_r16(s + OBJ_SLOT_PARAMS + 4);
    return out;
}

TEST_F(EmberObjects, PatrolTurnsAtItsLimits) {
    // Sets up slot 5 and its descriptor, which each patrol() call below carries over.
    current(256);
    for (u16 attr : {u16{0x0800}, u16{0x0000}}) {
        SCOPED_TRACE(attr);
        u16 dir = 0;
        // From 108 the object reaches 110 without turning. The next step would be 111, so it is
        // held at 110 and turned, which costs one movement frame, and then it comes down.
        EXPECT_EQ(patrol(attr, 108, 0, 5, &dir), (std::vector<s16>{109, 110, 110, 109, 108}));
        EXPECT_EQ(dir, 0xFFFFu);
        // At the upper limit moving up: clamped back and turned, then down.
        EXPECT_EQ(patrol(attr, 110, 0, 3), (std::vector<s16>{110, 109, 108}));
        EXPECT_EQ(patrol(attr, 102, 0xFFFF, 5, &dir), (std::vector<s16>{101, 100, 100, 101, 102}));
        EXPECT_EQ(dir, 0u);
        // A direction word other than 0 or 0xFFFF stays non-zero when turned: held low.
        EXPECT_EQ(patrol(attr, 101, 0x0001, 4, &dir), (std::vector<s16>{100, 100, 100, 100}));
        // Turning flips the whole word: 0 and 0xFFFF change into each other, but 1 becomes 0xFFFE,
        // which still counts as down. The object is therefore clamped to 100 again and again.
        EXPECT_NE(dir, 0u);
    }
}

// The order matters: the animation steps, the class changes from 3 to 1, and then the destruction
// is called. The move and the art transfer are left out in that frame.
TEST_F(EmberObjects, HitEnemyStepsItsAnimationThenIsDestroyedWithBirdKindOne) {
    wk_obj o;
    o.params[0] = 100;
    o.params[1] = 110;
    o.x = 105 << 16;
    o.attr = 0x0800;
    o.cls = 3;
    o.anim_pos = 4;
    const u32 s = current(256, o);
    mem_w8(s + OBJ_SLOT_HIT, 0x81);
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    // Both a move and an animation step are due in this frame, so the unchanged X below is due to
    // the hit and not to the divider.
    frame(G_Obj_EmberPatrolMekkit, 0, 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(s_destroyed_slot, s);
    EXPECT_EQ(s_destroyed_pos, 6u) << "the animation stepped first";
    EXPECT_EQ(s_destroyed_bird, 1u);
    // Only the low bit of the hit byte is taken away; bit 7 stays.
    EXPECT_EQ(mem_r8(s + OBJ_SLOT_HIT), 0x80u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 105u) << "no move in the frame it is hit";
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFFu) << "no art of its own";
    // Not hit: it moves and sends its art.
    s_log.clear();
    frame(G_Obj_EmberPatrolMekkit, 0, 0);
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_X), 106u);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
}

// The segments draw from a frame shared through GV_scenery_anim_frame, so their own wanted frame
// of 4 must have no effect.
TEST_F(EmberObjects, WaveSegmentShowsTheActScriptsFrame) {
    wk_obj o;
    o.frame_wanted = 4;
    const u32 s = current(280, o);
    // Ending on 0 shows that zero counts as a frame like the others and not as no frame given.
    for (u16 f : {u16{8}, u16{12}, u16{0}}) {
        gv_wr(GV_scenery_anim_frame, f);
        frame(G_Obj_EmberWaveSegment, 0, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), f);
        // The tick is 1, which would step an object with an animation of its own.
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0u);
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0u) << "no transfer of its own";
    }
}

} // namespace
