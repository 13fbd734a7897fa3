// The small object handler families, the launchers' sparkle, the floor height against a slow
// reference and the facing sectors.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/xlat.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test drives an object handler the way the running game would: it fills slot 0, puts the
// inputs in register cells, calls the handler, then reads back the slot, the registers and the
// upload queue. The handlers take no arguments, so the register cells and emulated memory are
// shared state that must be set up before every call. The world is rebuilt before each test, and
// the port calls, frame state and address translation are reset after it. The floor tests instead
// compare the game's height lookup with a plain recomputation from the kit's slope tables.
class ObjHandlers : public ::testing::Test {
  protected:
    void SetUp() override { wk_reset(); }
    void TearDown() override {
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    // Slot 0 as the current object, its type with three frames; the slot.
    u32 current(wk_obj o) {
        wk_desc d;
        // Eight frames are enough because frame values are multiples of 4 and the largest one the
        // tables use is 24.
        d.frames.assign(8, wk_frame{});
        const u32 desc = wk_type(o.type, d);
        const u32 s = wk_slot(0, o);
        mem_w32(s + OBJ_SLOT_DESC, desc);
        // Handlers find the object through this register cell and the upload queue through the one
        // set next.
        reg_set_l(reg_cell_b(0), s);
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        // Emptying the queue here means a later read of the offset counts only what was queued
        // since this call; one upload moves it by 14.
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        return s;
    }
    // With 1 the handler advances its animation on the next call; with 0 the position stays where
    // it is.
    static void tick(int on) { reg_set_w(reg_cell(1), static_cast<u16>(on)); }
};

// Every animate-only handler steps through the table its own pointer long names.
TEST_F(ObjHandlers, AnimateOnlyFamilyUsesItsTable) {
    // Pairs a handler with the address of the long that points at its animation table, not with
    // the table itself.
    struct member {
        void (*fn)(void);
        u32 cell;
    };
    const member members[] = {
        {G_Boss_FernhollowClaw, 0x06089C6C},  {G_Boss_FernhollowBall, 0x06089C70},
        {G_Obj_CogworksDecor, 0x06089C08},    {G_Obj_BumperdomeCoil, 0x06089B58},
        {G_Obj_ClockyardDecor, 0x06089C0C},   {G_Obj_ClockyardPipe, 0x06089B60},
        {G_Boss_ClockyardFist, 0x06089B38},   {G_Obj_ClockyardFlame, 0x06089B40},
        {G_Obj_LastboutFloorPad, 0x06089B3C}, {G_Obj_LastboutPylon, 0x06089B34},
        {G_Obj_LastboutGantry, 0x06089B30},
    };
    // Each table differs in its second entry; all point into the loaded data file.
    for (u32 i = 0; i < std::size(members); i++)
        wk_anim(members[i].cell, {0, static_cast<u16>(4 * (i % 7)), 0x8000, 4});
    // One tick moves the position from byte 0 to byte 2, the table's second word. Member 5, for
    // instance, must then want and show frame 20. The slot is filled again on each pass, so no
    // position carries over.
    for (u32 i = 0; i < std::size(members); i++) {
        SCOPED_TRACE(i);
        wk_obj o;
        o.type = 76;
        const u32 s = current(o);
        tick(1);
        members[i].fn();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 4 * (i % 7));
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 4 * (i % 7)); // uploaded
        // Without a tick nothing steps, but a pending upload is retried.
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        // Shown no longer matches wanted, so the handler has to upload again even though the
        // position stays at 2.
        tick(0);
        members[i].fn();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 2);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 4 * (i % 7));
    }
}

// The two static handlers store the shown frame themselves and leave the queue empty. Draw-only
// compares wanted with shown, finds 8 against 0 and queues a single upload.
TEST_F(ObjHandlers, FixedFramesQueueNothing) {
    wk_obj o;
    o.type = 372;
    o.params[0] = 12;
    const u32 s = current(o);
    G_Obj_StaticFrameFromState();
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 12);
    G_Obj_StaticFrame0();
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0);
    // Draw-only shows what the act data set, and never moves it.
    mem_w16(s + OBJ_SLOT_FRAME_WANTED, 8);
    // The tick is on so that the unchanged position proves the handler ignores it.
    tick(1);
    G_Obj_DrawOnly();
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 8);
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14);
}

// Steps a one-shot handler from start position until it ends (at most limit steps); the
// position it ended at, or -1.
int run_one_shot(void (*fn)(void), u32 s, u16 start, int limit) {
    // The caller must have stored a nonzero screen X first, because a zero there is what the loop
    // takes as the end of the object.
    mem_w16(s + OBJ_SLOT_ANIM_POS, start);
    for (int i = 0; i < limit; i++) {
        reg_set_w(reg_cell(1), 1);
        fn();
        if (mem_r16(s + OBJ_SLOT_SCREEN_X) == 0) return mem_r16(s + OBJ_SLOT_ANIM_POS);
    }
    // Positions are read unsigned, so -1 cannot be mistaken for one.
    return -1;
}

// Tables of 40 equal words hold no loop marker, so the end must come from the position the handler
// tests for. Starting at 12 passes the first effect's stop at 10 and runs on to 26, seven steps of
// 2.
TEST_F(ObjHandlers, OneShotsEndAtTheirPositions) {
    wk_anim(0x06089BBC, std::vector<u16>(40, 4));
    wk_anim(0x06089BC8, std::vector<u16>(40, 4));
    wk_anim(0x06089C40, std::vector<u16>(40, 4));
    wk_anim(0x06089C44, std::vector<u16>(40, 4));
    // The field art_after tells whether the handler still shows frame 4 after its last step or
    // leaves the shown frame at -1.
    struct shot {
        void (*fn)(void);
        u16 start;
        int end;
        bool art_after;
    };
    const shot shots[] = {
        {G_Obj_Effect_OneShot, 0, 10, true},  {G_Obj_Effect_OneShot, 12, 26, true},
        {G_Obj_Effect_OneShot2, 0, 18, true}, {G_Obj_Explosion, 0, 34, false},
        {G_Obj_Explosion2, 20, 34, false},
    };
    for (const shot &c : shots) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
        wk_obj o;
        o.type = 168;
        o.depth = 40;
        const u32 s = current(o);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8100);
        EXPECT_EQ(run_one_shot(c.fn, s, c.start, 40), c.end);
        // The depth starts at 40, so -1 here shows that the ending handler took the object out of
        // the depth order.
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_DEPTH), -1);
        // An explosion's shown frame stays -1; the effect uploads once more.
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), c.art_after ? 4 : -1);
    }
    // A table that loops short of the end runs for ever.
    wk_anim(0x06089C40, {4, 8, 0x8000, 4});
    // The marker in the third word sends the position back before it can reach 34, so 500 steps
    // pass without an end.
    wk_obj o;
    o.type = 44;
    const u32 s = current(o);
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8100);
    EXPECT_EQ(run_one_shot(G_Obj_Explosion, s, 0, 500), -1);
}

TEST_F(ObjHandlers, GravlockPodTurns) {
    // Frame 16 at table positions 20 and 44, frame 8 elsewhere; no markers.
    std::vector<u16> table(40, 8);
    table[10] = 16;
    table[22] = 16;
    wk_anim(0x06089C58, table);
    // One step from a chosen position, with the value put in the first parameter word and the
    // position expected once the handler has applied its jumps.
    struct pod_case {
        u16 after_step; // the position the step lands on
        s16 q;
        u16 want;
    };
    // Frame 16 at position 20 sends a positive value to 40 and a negative one to 28, while zero
    // stays at 20. Without a turn, arriving at 34 goes back to 14 and arriving at 46 goes back to
    // 0.
    const pod_case cases[] = {
        {52, 1, 52},  {52, 0, 52},  {54, -1, 54}, // past 51: left alone
        {40, 1, 40},  {46, 1, 46},  {47, 1, 47},  // in the turned loop for Q > 0
        {28, -1, 28}, {34, -1, 34},               // and for Q < 0
        {20, 1, 40},  {20, -1, 28},               // frame 16 turns it
        {44, 1, 44},                              // (the loop test comes first)
        {44, -1, 28}, {46, -1, 0},  {34, 1, 14},  // the loops' ends when not turning
        {46, 0, 0},   {34, 0, 14},  {20, 0, 20},  {12, 1, 12},
    };
    for (const pod_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.after_step << " q " << c.q);
        wk_obj o;
        o.type = 72;
        o.params[0] = static_cast<u16>(c.q);
        // The handler steps by 2 before it tests anything, so starting 2 lower makes it land
        // exactly on the case's position.
        o.anim_pos = static_cast<u16>(c.after_step - 2);
        const u32 s = current(o);
        tick(1);
        G_Obj_GravlockPod();
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), c.want);
    }
}

TEST_F(ObjHandlers, SceneryGroupFollowsItsLeader) {
    wk_anim(0x06089C00, {0, 8, 0x8000, 4});
    wk_obj o;
    o.type = 108;
    // The first parameter holds the leader's byte offset from slot 0. Slots are 52 bytes, so slot
    // 5 lies at 260.
    const u32 leader_offset = 52 * 5;
    const u32 leader = wk_slot(5, o);
    // The value -1 checks that a leader with no frame is copied as well, rather than making the
    // follower pick its own.
    for (s16 shown : {s16(-1), s16(8)}) {
        mem_w16(leader + OBJ_SLOT_FRAME_SHOWN, static_cast<u16>(shown));
        o.params[0] = leader_offset;
        const u32 s = current(o);
        tick(1);
        G_Obj_SceneryGroup();
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), shown);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), 0); // a follower does not animate
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0);
        EXPECT_EQ(reg_l(reg_cell_b(11)), leader);
    }
    // Offset 0 means there is no leader, so the object steps its own table and shows its second
    // word, 8.
    o.params[0] = 0;
    const u32 s = current(o);
    tick(1);
    G_Obj_SceneryGroup();
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 8);
}

TEST_F(ObjHandlers, SortBehindSceneryBiasAndSound) {
    std::vector<u16> table(40, 4);
    wk_anim(0x06089C1C, table);
    // The sound depends on the position after the step: starts 0 and 58 land on 2 and 60 and
    // request it, while 4 lands on 6 and does not.
    struct sort_case {
        u16 start;
        u16 param;
        bool sound;
    };
    for (const sort_case c : {sort_case{0, 1, true}, {58, 0, true}, {4, 1, false}}) {
        SCOPED_TRACE(c.start);
        wk_obj o;
        o.type = 56;
        o.anim_pos = c.start;
        o.z = 0x00300000;
        o.params[0] = c.param;
        const u32 s = current(o);
        // Cleared for each case, or the request from the previous one would still be there.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        tick(1);
        G_Obj_SortBehindScenery();
        EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), c.sound ? 0x76 : 0);
        // A negative height tells the sprite building that the word at parameter byte 10 is a
        // depth bias. It makes the height positive again and subtracts the bias, so -16 raises the
        // key by 16.
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), c.param ? -0x30 : 0x30);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_PARAMS + 10), c.param ? -16 : 0);
    }
}

TEST_F(ObjHandlers, MissingTableLongWarnsOnce) {
    // This is the long the gantry handler reads its table address from; zero stands for a table
    // that was never set.
    mem_w32(0x06089B30u, 0);
    wk_obj o;
    o.type = 440;
    current(o);
    const std::string err = test_stderr_of([] {
        for (int i = 0; i < 3; i++) {
            reg_set_w(reg_cell(1), 1);
            G_Obj_LastboutGantry();
        }
    });
    const std::string msg = "game: data pointer 0x06089B30 is not set";
    EXPECT_NE(err.find(msg), std::string::npos) << err;
    // The first and last match are at the same place only if the message was printed once in the
    // three calls.
    EXPECT_EQ(err.find(msg), err.rfind(msg));
}

TEST_F(ObjHandlers, SparkleCyclesAroundTheLauncher) {
    // The table is one attribute word followed by six pairs of X and Y offsets, 4 bytes a pair,
    // here 10 * i and -i.
    const u32 table = 0x00206400u;
    mem_w16(table, 0x8A42);
    for (u32 i = 0; i < 6; i++) {
        mem_w16(table + 2 + 4 * i, static_cast<u16>(10 * i));
        mem_w16(table + 4 + 4 * i, static_cast<u16>(-static_cast<s32>(i)));
    }
    wk_camera(0x0F00, 0x0200);
    wk_obj o;
    o.type = 28;
    const u32 s = current(o);
    // Screen X carries a flag in its top bit and a bias of 128, and screen Y is stored negated.
    // The launcher is therefore 40 right of and 30 below the camera.
    mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8000 | (128 + 40));
    mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(-(128 + 30)));
    mem_w16(0x0609809Cu, 0x0003);
    gv_wr(GV_effect_cursor, 0);
    std::vector<u16> steps;
    for (int i = 0; i < 8; i++) {
        mem_w16(0x060980A0u, static_cast<u16>(i == 3)); // no sparkle on that frame
        // The handler leaves this register just past the pair it used, so the table address must
        // be loaded again for each call.
        reg_set_l(reg_cell(2), table);
        // Read before the call, since the handler advances the step. Step 8 selects pair 2, giving
        // X 0x0F00 + 40 + 20 and Y 0x0200 + 30 - 2.
        const u16 step = mem_r16(s + OBJ_SLOT_PARAMS + 10);
        const u16 cursor = gv_rd(GV_effect_cursor);
        G_Obj_DrawSparkle();
        if (i == 3) {
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_PARAMS + 10), step);
            EXPECT_EQ(gv_rd(GV_effect_cursor), cursor);
            continue;
        }
        steps.push_back(step);
        const u32 e = GT_effect_sprite.addr + gv_rd(GV_effect_cursor);
        EXPECT_EQ(reg_l(reg_cell_b(1)), e);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 0x0F00 + 40 + 10 * (step / 4));
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y), 0x0200 + 30 - step / 4);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_ATTR_HI), 0x8A42);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 3);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 4);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_VALUE), 3);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 4);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 8);
        EXPECT_EQ(reg_l(reg_cell(2)), table + 2 + step + 4);
    }
    // Eight calls with one suppressed give seven steps; the last shows the wrap from 20 to 0.
    EXPECT_EQ(steps, (std::vector<u16>{0, 4, 8, 12, 16, 20, 0}));
}

// --- Floor and facing -------------------------------------------------------------------

// The floor inside one cell as the rules state it, from the kit's tables kept on the host.
s16 slow_floor(u16 w, u32 px, u32 py) {
    const wk_slope_tables &t = wk_slopes();
    u32 a = 2 * py, b = 2 * px;
    u32 s = w & 0xFF;
    // The diagonal splits the cell into two triangles, and points on it belong to the second. Each
    // mirrors one coordinate and rotates the shape byte by two bits, in opposite directions. For
    // shape 0x21 at (9, 20), a is 22, b is 18 and s becomes 0x48.
    if (px > py) {
        b = 62 - 2 * px;
        s = ((s << 2) | (s >> 6)) & 0xFF;
    } else {
        a = 62 - 2 * py;
        s = ((s >> 2) | (s << 6)) & 0xFF;
    }
    const u32 r = static_cast<u32>(t.t0[s]) / 2; // a byte offset into the word table
    const s32 ia = static_cast<s32>(a) + t.t1[r], ib = static_cast<s32>(b) + t.t1[r + 1];
    const s16 sum =
        static_cast<s16>(t.t2[static_cast<u32>(ia) / 2] + t.t2[static_cast<u32>(ib) / 2]);
    // The height byte is signed and counts steps of 8, so 0x85 gives -123 * 8 = -984.
    const s32 base = static_cast<s8>(w >> 8) * 8;
    return static_cast<s16>(base + t.t1[r + 2] + (sum >> 2));
}

TEST_F(ObjHandlers, FloorMatchesTheSlowReferenceEverywhere) {
    // The values 0x7F and 0x80 sit on either side of the sign change, giving bases of 1016 and
    // -1024.
    const u8 heights[] = {0x00, 0x07, 0x7F, 0x80, 0xF3};
    for (u32 shape = 0; shape < 256; shape++) {
        const u8 h = heights[shape % std::size(heights)];
        // Each shape gets a cell of its own, in columns 3 to 66 and rows 2 to 5.
        const u32 cx = 3 + shape % 64, cy = 2 + shape / 64;
        wk_floor(cx, cy, h, static_cast<u8>(shape));
        for (u32 py = 0; py < 32; py++)
            for (u32 px = 0; px < 32; px++) {
                const s16 x = static_cast<s16>(32 * cx + px), y = static_cast<s16>(32 * cy + py);
                ASSERT_EQ(obj_floor_height(x, y),
                          slow_floor(static_cast<u16>(h << 8 | shape), px, py))
                    << "shape " << shape << " at " << px << "," << py;
            }
    }
}

TEST_F(ObjHandlers, HeightMapReadsNothingOutsideIt) {
    // The map's last and first words are nonzero, so an offset that wrapped round, such as -2 to
    // 0x7FFE or 0x10000 to 0, would be noticed.
    wk_floor(127, 127, 0x12, 0x34);
    wk_floor(0, 0, 0x56, 0x78);
    struct at_case {
        s32 offset;
        u16 word;
    };
    for (const at_case c :
         {at_case{0, 0x5678}, {0x7FFE, 0x1234}, {0x8000, 0}, {-2, 0}, {-0x8000, 0}, {0x10000, 0}}) {
        EXPECT_EQ(obj_height_word(c.offset), c.word) << c.offset;
    }
    EXPECT_EQ(obj_height_cell_offset(0, 0), 0);
    EXPECT_EQ(obj_height_cell_offset(4095, 4095), 0x7FFE);
    // Cells are 32 units wide and a row takes 256 bytes, so (33, 65) is column 1, row 2.
    EXPECT_EQ(obj_height_cell_offset(33, 65), 2 * 256 + 2);
    // Negative positions reach below the map: no floor there.
    EXPECT_LT(obj_height_cell_offset(-1, 0), 0);
    // Outside the map the height word is 0, but the position within the cell still comes from the
    // low five bits: -1 gives 31 and -40 gives 24.
    EXPECT_EQ(obj_floor_height(-1, 0), slow_floor(0, 31, 0));
    EXPECT_EQ(obj_floor_height(5, -40), slow_floor(0, 5, 24));
}

TEST_F(ObjHandlers, SnapToGroundSetsTheHeight) {
    wk_floor(2, 3, 0x85, 0x21); // height byte 0x85: a negative base
    wk_obj o;
    o.type = 4;
    o.x = (64 + 9) << 16;
    // The fraction 0x1234 must not affect the lookup, which uses only the integer part.
    o.y = static_cast<s32>((96 + 20) << 16 | 0x1234);
    o.z = 0x0077ABCD;
    const u32 s = current(o);
    G_Obj_SnapToGroundHeight();
    const s16 want = slow_floor(0x8521, 9, 20);
    EXPECT_LT(want, 0);
    EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), want);
    // The whole height long is replaced, so the old fraction 0xABCD must not survive.
    EXPECT_EQ(mem_r16(s + OBJ_SLOT_Z + 2), 0);
    EXPECT_EQ(reg_sw(reg_cell(0)), want);
}

TEST_F(ObjHandlers, FacingSectorsSplitAtHalfRatios) {
    struct facing_case {
        s16 dx, dy; // player minus position
        u16 code;
    };
    // Within a quadrant the code is 6 if half of |dx| exceeds |dy|, 4 if |dx| does, 2 if |dx|
    // exceeds half of |dy|, else 0, with halves rounded down. Negative dy adds 8 and negative dx
    // adds 16. For (-21, 10), 10 does not exceed 10 but 21 does, so the code is 4 + 16 = 20.
    const facing_case cases[] = {
        {0, 0, 0},    {10, 20, 0},   {11, 20, 2},   {10, 21, 0},    {11, 21, 2},
        {20, 20, 2},  {20, 10, 4},   {21, 10, 4},   {22, 10, 6},    {5, 0, 6},
        {-10, 0, 22}, {0, -5, 8},    {0, 5, 0},     {-20, -10, 28}, {-22, -10, 30},
        {10, -20, 8}, {11, -20, 10}, {-21, 10, 20}, {-1, -1, 26},
    };
    constexpr s16 X = 300, Y = -700;
    for (const facing_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        mem_w16(GT_player_rec.addr + PLAYER_REC_X, static_cast<u16>(X + c.dx));
        mem_w16(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u16>(Y + c.dy));
        reg_set_w(reg_cell_b(2), static_cast<u16>(X));
        reg_set_w(reg_cell_b(3), static_cast<u16>(Y));
        G_Obj_FacingToPlayer();
        EXPECT_EQ(reg_w(reg_cell_b(13)), c.code);
        EXPECT_EQ(reg_w(reg_cell(1)), 0x80 * (c.code / 2)); // the kit's direction words
        EXPECT_EQ(reg_l(reg_cell_b(11)), WK_DIRECTIONS);
        // The code is a byte offset into the table of direction words, and the handler also leaves
        // the address of the chosen word in memory.
        EXPECT_EQ(mem_r32(0x060A8098u), WK_DIRECTIONS + c.code);
    }
}

} // namespace
