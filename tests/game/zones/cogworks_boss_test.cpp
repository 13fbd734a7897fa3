// Zone 6's boss act through the per-level dispatch on the kit's arena: the timeline as one table
// with the height curve, a stomp restarting the cycle, the belt's forces and its harmful end,
// the lanes and their bursts, the swing against the kit's sine table, the projectiles' flight,
// the large frame, the boss table's pop-up cells, the belt art and the defeat.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u8 FLOOR = 2; // the floor at height 16
constexpr s16 GROUND = 16;
// Scratch memory the random cursor is aimed at. SetUp zeroes eight words there, so a lane that
// restarts draws 0 unless a test has written its own word first.
constexpr u32 RANDOM_AT = 0x0025E000u;
// Object slots as these tests use them: 0 is the boss's body, 1 to 4 the explosions, 5 and 6 the
// two projectiles, 7 the boss's second part, and 8 to 13 the six lanes.
constexpr u32 SLOT_SPARK_A = 5, SLOT_SPARK_B = 6, SLOT_LANE = 8;
// level_work words.
constexpr u32 X = 0, H = 4, Y = 6, BELT = 10, LATCH = 12, ART = 14, TIME = 16, ANGLE = 18,
              TARGET = 20, SPARK_A = 22, SPARK_B = 24, LANE_X = 26, FLASH = 56, HITS = 60,
              DEFEAT = 62;

// Reads the whole 16.16 long, fraction included, where slot_w below reads the integer word alone.
// A long of 0x00108000 is 16.5 here and 16 through slot_w.
s32 slot_l(u32 k, u32 f) {
    return mem_rs32(zk_slot(k, f));
}
s16 slot_w(u32 k, u32 f) {
    return mem_rs16(zk_slot(k, f));
}
// The projection of slot k by its longs, the kit type's offsets 0.
s16 screen_x(u32 k) {
    // The subtraction is done unsigned on the full longs and shifted afterwards, so the fractions
    // can borrow from the integer part: X 3588.25 and Y 576.5 give 3011.75, cut to 3011, and with
    // 4096 added 7107.
    return static_cast<s16>(
        ((static_cast<u32>(slot_l(k, OBJ_SLOT_X)) - static_cast<u32>(slot_l(k, OBJ_SLOT_Y))) >>
         16) +
        4096);
}

// Fixture that drives the boss act one dispatch at a time. A test seeds level_work, slots or the
// hero, calls frame(), then reads back what that frame left. The table-driven tests also call
// SetUp and TearDown by hand around each case, so both must stand being run several times in one
// test; frame_ is not reset by SetUp and keeps counting across the cases.
class CogworksBoss : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_cw_boss_arena(FLOOR);
        for (u32 i = 0; i < 16; i++) mem_w8(RANDOM_AT + i, 0);
        gv_wr(GV_random_cursor, RANDOM_AT);
        away();
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // The hero standing on the belt well clear of the boss and of the belt's end.
    void away() {
        // Y 640 is short of the belt's harmful end at 896, and the hero stands at floor height, so
        // the frame sees him on the ground and unhurt.
        zk_place(3400, GROUND, 640, 1);
        zk_hero_still();
    }
    // One frame: the frame step's clears of the sound word and the extra sprites, the dispatch.
    void frame() {
        // With the word cleared first, a sound read after the frame was requested by that same
        // frame. The height-change list is not cleared here; tests that read it empty it
        // themselves.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        gv_wr(GV_extra_sprites_len, 0);
        zk_boss_frame(frame_++);
    }
    void frames(u32 n) {
        for (u32 i = 0; i < n; i++) frame();
    }
    // The hero landing on the boss from a jump this frame.
    void stomp() {
        // Stomping needs a hero who is not already hurt. This just sets the hero up, 10 above the
        // boss at its X and Y; the hit is counted by the frame() that follows, so the boss's
        // position must be seeded before this call.
        mem_w16(P + PLAYER_REC_HURT, 0);
        zk_stomp(zk_lws(X), static_cast<s16>(zk_lws(H) + 10), zk_lws(Y));
    }
};

// What one frame of the timeline left.
struct tick {
    // The boss's X is kept from before the frame because the shots are measured from there, while
    // the swing moves X during the same frame.
    u16 sound, belt, lane_x, target;
    s16 height, x_before, y;
    u16 spark_a, spark_b;
    s32 a_x, a_y, a_h, b_x, b_y, b_h;
};

TEST_F(CogworksBoss, TimelineWithoutStomps) {
    // One blank entry fills index 0, so t[c] is the frame that reached count c.
    std::vector<tick> t(1);
    for (u32 c = 1; c <= 1290; c++) {
        const s16 x_before = zk_lws(X);
        // Put back before each frame, since the running belt would otherwise build up his speed
        // over the 1290 frames.
        away();
        frame();
        // Counts 0 to 479 are an opening that runs once; after that the cycle is 800 long. The
        // frame after 1279 reads 480, not 1280, and c = 1290 reads 490.
        ASSERT_EQ(zk_lw(TIME), c > 1279 ? c - 800 : c) << c;
        t.push_back({zk_sound(), zk_lw(BELT), zk_lw(LANE_X), zk_lw(TARGET), zk_lws(H), x_before,
                     zk_lws(Y), zk_lw(SPARK_A), zk_lw(SPARK_B), slot_w(SLOT_SPARK_A, OBJ_SLOT_X),
                     slot_w(SLOT_SPARK_A, OBJ_SLOT_Y), slot_w(SLOT_SPARK_A, OBJ_SLOT_Z),
                     slot_w(SLOT_SPARK_B, OBJ_SLOT_X), slot_w(SLOT_SPARK_B, OBJ_SLOT_Y),
                     slot_w(SLOT_SPARK_B, OBJ_SLOT_Z)});
    }
    struct row {
        u32 count;
        u16 sound, belt, lane_x, target;
    };
    // Rows come mostly in pairs, the last count before a change and the count of the change, so an
    // event one frame early or late fails. The row at 1280 is the wrapped count 480 and must set
    // the target to 112 again, as the first 480 did.
    const row rows[] = {
        {1, 0, 0, 16, 64},         {399, 0, 0, 16, 64},       {400, 0x93, 0, 16, 64},
        {439, 0, 0, 16, 64},       {440, 0, 1, 3536, 64},     {479, 0, 1, 3536, 64},
        {480, 0, 1, 3536, 112},    {779, 0, 1, 3536, 112},    {780, 0, 1, 16, 112},
        {879, 0, 1, 16, 112},      {880, 0, 1, 16, 32},       {980, 0xA0, 1, 16, 32},
        {1000, 0xA0, 1, 16, 32},   {1029, 0, 1, 16, 32},      {1030, 0, 1, 3536, 32},
        {1130, 0xA0, 1, 3536, 32}, {1150, 0xA0, 1, 3536, 32}, {1279, 0, 1, 3536, 32},
        {1280, 0, 1, 3536, 112},   {1290, 0, 1, 3536, 112},
    };
    for (const row &r : rows) {
        const tick &k = t[r.count];
        EXPECT_EQ(k.sound, r.sound) << r.count;
        EXPECT_EQ(k.belt, r.belt) << r.count;
        EXPECT_EQ(k.lane_x, r.lane_x) << r.count;
        EXPECT_EQ(k.target, r.target) << r.count;
    }
    // The projectiles: A 7 back, B 18 back, 6 along Y and on the floor, then one fall of 4 in
    // the same frame; each timer 80 less the frame's count-down.
    for (u32 c : {980u, 1130u}) {
        EXPECT_EQ(t[c].spark_a, 79) << c;
        EXPECT_EQ(t[c].a_x, t[c].x_before - 7) << c;
        EXPECT_EQ(t[c].a_y, t[c].y + 6 + 4) << c;
        EXPECT_EQ(t[c].a_h, 0) << c;
    }
    for (u32 c : {1000u, 1150u}) {
        EXPECT_EQ(t[c].spark_b, 79) << c;
        EXPECT_EQ(t[c].b_x, t[c].x_before - 18) << c;
        EXPECT_EQ(t[c].b_y, t[c].y + 6 + 4) << c;
        EXPECT_EQ(t[c].b_h, 0) << c;
    }
    // The timers are still 0 on the frame before each first shot, so 79 above comes from a shot
    // fired on exactly that count.
    EXPECT_EQ(t[979].spark_a, 0);
    EXPECT_EQ(t[999].spark_b, 0);
    // The height: down from 464 to 64 one unit a frame, up to 112 from 480, down to 32 from 880.
    for (u32 c = 1; c <= 1290; c++) {
        // Expected height worked out from the count alone. It reaches 64 at 400 and waits there;
        // 480 gives 65 and 527 gives 112; 880 gives 111 and 959 gives 32; the wrap at 1280 starts
        // the climb again with 33.
        s32 want;
        if (c < 480)
            want = std::max(464 - static_cast<s32>(c), 64);
        else if (c < 880)
            want = std::min(64 + static_cast<s32>(c) - 479, 112);
        else if (c <= 1279)
            want = std::max(112 - (static_cast<s32>(c) - 879), 32);
        else
            want = 32 + static_cast<s32>(c) - 1279;
        ASSERT_EQ(t[c].height, want) << c;
    }
}

TEST_F(CogworksBoss, AStompRestartsTheCycle) {
    struct stomp_case {
        u32 at; // the count the frame would reach
        s16 height_after;
    };
    // On the 880 frame the target stays 112 (the height with it); later in the low phase the
    // boss climbs back one unit a frame.
    const stomp_case cases[] = {{880, 112}, {900, 93}, {600, 112}};
    for (const stomp_case &c : cases) {
        SetUp();
        // Seeded one short, because the frame advances the count itself.
        zk_lw_set(TIME, static_cast<u16>(c.at - 1));
        zk_lw_set(H, static_cast<u16>(c.at >= 880 ? 112 - (c.at - 1 - 879) : 112));
        zk_lw_set(TARGET, c.at - 1 >= 880 ? 32 : 112);
        zk_lw_set(BELT, 1);
        // Starts at the other lane base, so the 3536 expected below shows that the restart rewrote
        // it.
        zk_lw_set(LANE_X, 16);
        stomp();
        frame();
        EXPECT_EQ(zk_lws(HITS), 7) << c.at;
        // The stomp puts the count back to 479 and the timeline then advances it in the same
        // frame, giving 480. The defeat test sees the bare 479, because there the timeline has
        // stopped.
        EXPECT_EQ(zk_lw(TIME), 480) << c.at;
        EXPECT_EQ(zk_lw(TARGET), 112) << c.at;
        EXPECT_EQ(zk_lw(LANE_X), 3536) << c.at;
        EXPECT_EQ(zk_lws(H), c.height_after) << c.at;
        EXPECT_EQ(zk_lw(FLASH), 59) << c.at;
        EXPECT_EQ(zk_sound(), 0x59) << c.at;
        TearDown();
    }
}

// One state of the belt, hero and pad, and the Y speed, mark and latch expected after a single
// frame. The mark is the player record's word at offset 158.
struct belt_case {
    const char *what;
    u16 belt, latch, standing;
    u8 pad;
    u16 facing;
    s32 vy;
    s16 mark;
    s32 want_vy;
    s16 want_mark;
    u16 want_latch;
};

TEST_F(CogworksBoss, BeltForces) {
    // Pad bits are active low: 0xFE holds bit 0, 0xF7 bit 3, 0xF6 both. Walking against the belt
    // needs one of these and a facing from 0x300 to 0x500 inclusive; it sets the speed to -0.5 and
    // raises the mark to at least 40. Otherwise a standing hero gains 0.25 a frame while his speed
    // is 1.5 or less. Airborne, he is raised to at least 2.0, but only if the belt runs and the
    // latch was set by standing on it earlier.
    const belt_case cases[] = {
        {"carried", 1, 0, 1, 0xFF, 0x400, 0, 0, 0x4000, 0, 0xFF00},
        {"carried at the top", 1, 0, 1, 0xFF, 0, 0x18000, 0, 0x1C000, 0, 0xFF00},
        {"past the top", 1, 0, 1, 0xFF, 0, 0x18001, 0, 0x18001, 0, 0xFF00},
        {"against, bit 0", 1, 0, 1, 0xFE, 0x400, 0x10000, 0, -0x8000, 40, 0xFF00},
        {"against, bit 3", 1, 0, 1, 0xF7, 0x300, 0x10000, 12, -0x8000, 40, 0xFF00},
        {"against at 0x500", 1, 0, 1, 0xF6, 0x500, 0x10000, 40, -0x8000, 40, 0xFF00},
        {"against keeps a higher mark", 1, 0, 1, 0xFE, 0x400, 0, 41, -0x8000, 41, 0xFF00},
        {"against lifts a negative mark", 1, 0, 1, 0xFE, 0x400, 0, -5, -0x8000, 40, 0xFF00},
        {"facing below the range", 1, 0, 1, 0xFE, 0x2FF, 0, 0, 0x4000, 0, 0xFF00},
        {"facing above the range", 1, 0, 1, 0xFE, 0x501, 0, 0, 0x4000, 0, 0xFF00},
        {"another direction held", 1, 0, 1, 0xFD, 0x400, 0, 0, 0x4000, 0, 0xFF00},
        {"airborne after the latch", 1, 0xFF00, 0, 0xFF, 0, 0x1FFFF, 0, 0x20000, 0, 0xFF00},
        {"airborne rising", 1, 0xFF00, 0, 0xFF, 0, -0x50000, 0, 0x20000, 0, 0xFF00},
        {"airborne faster", 1, 0xFF00, 0, 0xFF, 0, 0x20001, 0, 0x20001, 0, 0xFF00},
        {"airborne before the latch", 1, 0, 0, 0xFF, 0, 0x1000, 0, 0x1000, 0, 0},
        {"belt off", 0, 0, 1, 0xFE, 0x400, 0x1000, 0, 0x1000, 0, 0},
        {"belt off, airborne, latched", 0, 0xFF00, 0, 0xFF, 0, 0x1000, 0, 0x1000, 0, 0xFF00},
    };
    for (const belt_case &c : cases) {
        SetUp();
        zk_lw_set(BELT, c.belt);
        zk_lw_set(LATCH, c.latch);
        // The airborne cases put him 40 above the floor as well as clearing the standing flag, so
        // height and flag agree.
        zk_place(3400, static_cast<s16>(GROUND + (c.standing ? 0 : 40)), 640, c.standing);
        zk_hero_still();
        gv_wr(GV_pad_byte, c.pad);
        // Pad, facing, speed and mark are written after the hero is placed and stilled, so the
        // frame meets the case's own values.
        mem_w16(P + PLAYER_REC_FACING, c.facing);
        mem_w32(P + PLAYER_REC_VY, static_cast<u32>(c.vy));
        mem_w16(P + 158, static_cast<u16>(c.mark));
        frame();
        EXPECT_EQ(mem_rs32(P + PLAYER_REC_VY), c.want_vy) << c.what;
        EXPECT_EQ(mem_rs16(P + 158), c.want_mark) << c.what;
        EXPECT_EQ(zk_lw(LATCH), c.want_latch) << c.what;
        TearDown();
    }
}

TEST_F(CogworksBoss, StandingOnTheRunningBeltTheSpeedRisesAndStays) {
    zk_lw_set(BELT, 1);
    std::vector<s32> got;
    for (u32 f = 0; f < 9; f++) {
        // Placed again without away(), so the speed left by one frame is what the next adds to.
        // The last step starts from 0x18000, which still qualifies, and ends at 0x1C000, which no
        // longer does; the speed therefore settles above the threshold.
        zk_place(3400, GROUND, 640, 1);
        frame();
        got.push_back(mem_rs32(P + PLAYER_REC_VY));
    }
    const std::vector<s32> want = {0x4000,  0x8000,  0xC000,  0x10000, 0x14000,
                                   0x18000, 0x1C000, 0x1C000, 0x1C000};
    EXPECT_EQ(got, want);
}

TEST_F(CogworksBoss, BeltEndHurtsAStandingHeroOnce) {
    struct end_case {
        s16 y;
        u16 standing, hurt, belt;
        u16 want_hurt;
        u32 hooks;
    };
    // The end begins at Y 896 and needs a standing hero whose hurt word is 0; whether the belt
    // runs makes no difference. A hurt word already set, 5 or 0xFFFE here, is left as it is and
    // the hook is not called, which keeps the harm to once. The dispatch alone leaves 0xFFFF;
    // under the whole frame step of the run test the same frame ends with 0xFFFE.
    const end_case cases[] = {
        {895, 1, 0, 1, 0, 0},           {896, 1, 0, 1, 0xFFFF, 1}, {896, 1, 0, 0, 0xFFFF, 1},
        {1200, 1, 0, 1, 0xFFFF, 1},     {896, 0, 0, 1, 0, 0},      {896, 1, 5, 1, 5, 0},
        {896, 1, 0xFFFE, 1, 0xFFFE, 0},
    };
    for (const end_case &c : cases) {
        SetUp();
        // Tracing must be on before the frame for the hook call to be counted; TearDown ends it
        // for each case.
        zk_trace_start();
        zk_lw_set(BELT, c.belt);
        zk_place(3400, static_cast<s16>(GROUND + (c.standing ? 0 : 40)), c.y, c.standing);
        mem_w16(P + PLAYER_REC_HURT, c.hurt);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), c.want_hurt) << c.y << " " << c.standing;
        EXPECT_EQ(zk_trace_of("port_rp_shoes_hazard").size(), c.hooks) << c.y;
        TearDown();
    }
}

TEST_F(CogworksBoss, LanesRestartOnTheFourLanesFromTheRandomWord) {
    struct lane_case {
        u16 random;
        u16 base;
        u16 want_x;
    };
    // The new X is the base plus 32 times the low two bits of the random word. 3 gives 3536 + 96 =
    // 3632, 4 wraps to the first lane, and 0x8021 has low bits 1, so base 16 gives 48.
    const lane_case cases[] = {{0, 3536, 3536},   {1, 3536, 3568}, {2, 3536, 3600},
                               {3, 3536, 3632},   {4, 3536, 3536}, {0x0006, 3536, 3600},
                               {0xFFFF, 16, 112}, {0x8021, 16, 48}};
    for (const lane_case &c : cases) {
        SetUp();
        mem_w16(RANDOM_AT, c.random);
        zk_lw_set(LANE_X, c.base);
        // Distinct Y values tell the six lanes apart, so the loop below can show that the five
        // others moved by just one unit.
        for (u32 k = 0; k < 6; k++)
            mem_w16(zk_slot(SLOT_LANE + k, OBJ_SLOT_Y), static_cast<u16>(500 + k));
        // One step short of the end: this frame moves the lane to 888, where it restarts at Y 456.
        mem_w16(zk_slot(SLOT_LANE + 2, OBJ_SLOT_Y), 887);
        mem_w16(zk_slot(SLOT_LANE + 2, OBJ_SLOT_X), 3000);
        frame();
        for (u32 k = 0; k < 6; k++) {
            if (k == 2) continue;
            EXPECT_EQ(slot_w(SLOT_LANE + k, OBJ_SLOT_Y), static_cast<s16>(501 + k)) << k;
            // Changing the base does not move a lane under way; it takes effect when that lane
            // restarts.
            EXPECT_EQ(slot_w(SLOT_LANE + k, OBJ_SLOT_X), 16) << k;
        }
        EXPECT_EQ(slot_w(SLOT_LANE + 2, OBJ_SLOT_X), static_cast<s16>(c.want_x)) << c.random;
        EXPECT_EQ(slot_w(SLOT_LANE + 2, OBJ_SLOT_Y), 456) << c.random;
        EXPECT_EQ(slot_w(SLOT_LANE + 2, OBJ_SLOT_SCREEN_X), screen_x(SLOT_LANE + 2)) << c.random;
        // Hidden: no explosion and no sound.
        EXPECT_EQ(zk_sound(), 0) << c.random;
        for (u32 b = 1; b <= 4; b++) EXPECT_EQ(slot_w(b, OBJ_SLOT_X), 1152) << b;
        TearDown();
    }
}

TEST_F(CogworksBoss, AShownLaneBurstsInTheFirstFreeExplosionSlot) {
    struct burst_case {
        u32 busy; // explosion slots 1 .. busy on show
        int slot; // the explosion's slot, 0 none
    };
    // The slots are searched from 1 upwards. With 1 to 3 busy the explosion goes to 4; with all
    // four busy there is neither explosion nor sound, yet the lane must still restart.
    const burst_case cases[] = {{0, 1}, {1, 2}, {3, 4}, {4, 0}};
    for (const burst_case &c : cases) {
        SetUp();
        zk_lw_set(LANE_X, 3536);
        mem_w16(RANDOM_AT, 1);
        for (u32 b = 1; b <= c.busy; b++) mem_w16(zk_slot(b), 3);
        for (u32 b = 1; b <= 4; b++) {
            // Marker values: the slot that takes the explosion must have both words reset to 0,
            // while the other slots must keep 0x55 and 0x66.
            mem_w16(zk_slot(b, OBJ_SLOT_ANIM_POS), 0x55);
            mem_w16(zk_slot(b, OBJ_SLOT_FRAME_WANTED), 0x66);
        }
        const u32 lane = SLOT_LANE + 5;
        mem_w16(zk_slot(lane), 0);
        mem_w16(zk_slot(lane, OBJ_SLOT_X), 3570);
        mem_w16(zk_slot(lane, OBJ_SLOT_Z), 21);
        mem_w16(zk_slot(lane, OBJ_SLOT_Y), 887);
        frame();
        EXPECT_EQ(slot_w(lane, OBJ_SLOT_X), 3568) << c.busy;
        EXPECT_EQ(slot_w(lane, OBJ_SLOT_Y), 456) << c.busy;
        EXPECT_EQ(zk_sound(), c.slot ? 0x59 : 0) << c.busy;
        for (u32 b = 1; b <= 4; b++) {
            const bool here = static_cast<int>(b) == c.slot;
            // The explosion takes the lane's old X, 3570, and the Y it had just reached, 888. It
            // has to be placed before the lane is sent back to 3568 and 456, or it would appear at
            // the lane's start.
            EXPECT_EQ(slot_w(b, OBJ_SLOT_X), here ? 3570 : 1152) << c.busy << " " << b;
            EXPECT_EQ(slot_w(b, OBJ_SLOT_Z), here ? 21 : 0) << c.busy << " " << b;
            EXPECT_EQ(slot_w(b, OBJ_SLOT_Y), here ? 888 : 1152) << c.busy << " " << b;
            EXPECT_EQ(slot_w(b, OBJ_SLOT_ANIM_POS), here ? 0 : 0x55) << b;
            EXPECT_EQ(slot_w(b, OBJ_SLOT_FRAME_WANTED), here ? 0 : 0x66) << b;
            if (here) {
                EXPECT_EQ(slot_w(b, OBJ_SLOT_SCREEN_X), screen_x(b));
            }
        }
        TearDown();
    }
}

TEST_F(CogworksBoss, BurstEntryParksTheObject) {
    const u32 s = zk_slot(SLOT_SPARK_A);
    mem_w16(s, 0);
    // Both longs carry a fraction of one half, so the check below can tell a write of the integer
    // word from a write of the whole long.
    mem_w32(s + OBJ_SLOT_X, 0x0DDD8000u);
    mem_w32(s + OBJ_SLOT_Y, 0x02408000u);
    // Every explosion slot is made busy, so the entry has nowhere to put a burst; the object must
    // be parked at 16, 16 all the same, without a sound.
    for (u32 b = 1; b <= 4; b++) mem_w16(zk_slot(b), 0);
    // This entry takes its object from the register rather than from its argument, so the register
    // must hold the slot's address before the call.
    reg_set_l(0x060A809Cu, s);
    G_LevelMain_Cogworks3_Boss(1);
    EXPECT_EQ(reg_l(0x060A8074u), s);
    EXPECT_EQ(reg_l(0x060A809Cu), s);
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_X), 0x00108000u); // the integer words only
    EXPECT_EQ(mem_r32(s + OBJ_SLOT_Y), 0x00108000u);
    EXPECT_EQ(slot_w(SLOT_SPARK_A, OBJ_SLOT_SCREEN_X), screen_x(SLOT_SPARK_A));
    EXPECT_EQ(zk_sound(), 0);
    EXPECT_EQ(zk_lw(TIME), 0); // no frame ran
}

TEST_F(CogworksBoss, SwingAndFacingFromTheSineTable) {
    struct swing_case {
        u16 angle;
        s16 facing;
    };
    // X comes from the angle before the step, but facing from the angle after it: facing is 1
    // while the new angle is from 0x200 to below 0x600. Thus 0x1F4 becomes 0x1FE and still gives
    // -1, while 0x1F6 becomes 0x200 and gives 1. At the top 0x7FA + 10 = 0x804 wraps to 4.
    const swing_case cases[] = {{0, -1},    {0x0F0, -1}, {0x1F4, -1}, {0x1F6, 1},
                                {0x300, 1}, {0x5F4, 1},  {0x5F6, -1}, {0x7FA, -1}};
    for (const swing_case &c : cases) {
        SetUp();
        zk_lw_set(TIME, 600);
        zk_lw_set(ANGLE, c.angle);
        frame();
        const s32 sine = mem_rs16(WK_SINE + c.angle);
        // Rounded down rather than toward zero, which matters on the negative half: a sine of
        // -1500 must give -2, where integer division would give -1.
        EXPECT_EQ(zk_lws(X), 3588 + static_cast<s32>(std::floor(sine / 1024.0))) << c.angle;
        EXPECT_EQ(zk_lw(ANGLE), (c.angle + 10) & 0x7FE) << c.angle;
        EXPECT_EQ(slot_w(0, OBJ_SLOT_PARAMS), c.facing) << c.angle;
        TearDown();
    }
    // Not before the cycle: the count 479 holds the boss still, 480 swings.
    for (u16 before : {478, 479}) {
        SetUp();
        zk_lw_set(TIME, before);
        zk_lw_set(ANGLE, 0x200);
        frame();
        EXPECT_EQ(zk_lws(X), before == 478 ? 3588 : 3588 + 16) << before;
        EXPECT_EQ(zk_lw(ANGLE), before == 478 ? 0x200 : 0x20A) << before;
        TearDown();
    }
}

TEST_F(CogworksBoss, BodyAndSecondPartFollowTheBoss) {
    // The positions have fractions, 3584.25 and 576.5, because both parts must copy them whole:
    // the second part sits 2 back on X and Y and 16 lower, with the fractions unchanged.
    mem_w32(GT_level_work.addr + X, 0x0E004000u);
    mem_w32(GT_level_work.addr + Y, 0x02408000u);
    zk_lw_set(H, 300);
    // Target and height are equal, so this frame does not move the boss vertically and the
    // expected heights stay exact.
    zk_lw_set(TARGET, 300);
    // Junk in the low half of the height long shows that the whole long is written, leaving a zero
    // fraction.
    mem_w16(zk_slot(0, OBJ_SLOT_Z + 2), 0x1234);
    mem_w16(zk_slot(7, OBJ_SLOT_Z + 2), 0x1234);
    frame();
    EXPECT_EQ(mem_r32(zk_slot(0, OBJ_SLOT_X)), 0x0E004000u);
    EXPECT_EQ(mem_r32(zk_slot(0, OBJ_SLOT_Z)), 300u << 16);
    EXPECT_EQ(mem_r32(zk_slot(0, OBJ_SLOT_Y)), 0x02408000u);
    EXPECT_EQ(mem_r32(zk_slot(7, OBJ_SLOT_X)), 0x0DFE4000u);
    EXPECT_EQ(mem_r32(zk_slot(7, OBJ_SLOT_Z)), 284u << 16);
    EXPECT_EQ(mem_r32(zk_slot(7, OBJ_SLOT_Y)), 0x023E8000u);
    for (u32 k : {0u, 7u}) EXPECT_EQ(slot_w(k, OBJ_SLOT_SCREEN_X), screen_x(k)) << k;
}

TEST_F(CogworksBoss, ProjectilesFallFor79FramesAndBurstOnThe80th) {
    // The first frame reaches count 980 and fires A, so index f in the lists below is f + 1 frames
    // of flight.
    zk_lw_set(TIME, 979);
    // Puts the projectile on show; a hidden object would be parked without the explosion and sound
    // checked below.
    mem_w16(zk_slot(SLOT_SPARK_A), 0);
    std::vector<s16> ys;
    std::vector<u16> sounds;
    for (u32 f = 0; f < 81; f++) {
        frame();
        ys.push_back(slot_w(SLOT_SPARK_A, OBJ_SLOT_Y));
        sounds.push_back(zk_sound());
    }
    const s16 y0 = static_cast<s16>(zk_lws(Y) + 6);
    for (u32 f = 0; f < 79; f++) ASSERT_EQ(ys[f], y0 + 4 * static_cast<s32>(f + 1)) << f;
    EXPECT_EQ(ys[79], 16);
    EXPECT_EQ(slot_w(SLOT_SPARK_A, OBJ_SLOT_X), 16);
    EXPECT_EQ(ys[80], 16);
    EXPECT_EQ(sounds[79], 0x59);
    EXPECT_EQ(slot_w(1, OBJ_SLOT_Y), y0 + 4 * 79); // the explosion where it last was
    EXPECT_EQ(zk_lw(SPARK_A), 0);
    // B, fired on the 21st frame, is still in flight.
    EXPECT_EQ(zk_lw(SPARK_B), 80 - 61);
}

TEST_F(CogworksBoss, LargeFrameAppendsToTheExtraSprites) {
    // The screen place from the 16.16 longs: X - Y and (X + Y) / 2 with their fractions.
    struct frame_case {
        u32 x, y;
        u16 across, down;
    };
    // Each case catches a fraction dropped too early. With whole words the first would give 3588 -
    // 576 = 3012 across instead of 3011; the second would give (3589 + 576) / 2 = 2082 down
    // instead of 2083.
    const frame_case cases[] = {
        {0x0E044000u, 0x02408000u, 3011, 2082}, // 3588.25 - 576.5 = 3011.75
        {0x0E05C000u, 0x02408000u, 3013, 2083}, // 3589.75 + 576.5 = 4166.25
    };
    for (const frame_case &c : cases) {
        SetUp();
        mem_w32(GT_level_work.addr + X, c.x);
        mem_w32(GT_level_work.addr + Y, c.y);
        zk_lw_set(TIME, 100);
        mem_w16(GT_camera_rec.addr, 6000);
        mem_w16(GT_camera_rec.addr + 2, 1900);
        // Two entries already there; the boss's one-piece frame follows them.
        gv_wr(GV_extra_sprites_len, 16);
        // The dispatch is called directly because frame() would clear the list length just set.
        zk_boss_frame(frame_++);
        // An entry is 8 bytes, so one more takes the length from 16 to 24 and starts at offset 16.
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), 24);
        const u32 e = GT_extra_sprites.addr + 16;
        EXPECT_EQ(mem_r16(e + 6), c.across + 4096 - 6000 + 128) << c.x;
        EXPECT_EQ(mem_r16(e + 0), c.down - 1900 + 128) << c.x;
        EXPECT_EQ(mem_r16(e + 4), 0x0460) << c.x;
        EXPECT_EQ(reg_l(0x060A8074u), ZK_BOSS_FRAME);
        TearDown();
    }
}

TEST_F(CogworksBoss, PopCellsOfTheBossTableWhileAirborne) {
    struct pop_case {
        const char *what;
        u16 cell;
        s16 z;
        u16 standing;
        std::vector<s16> changes;
        u32 vz;
    };
    // A popped cell is recorded as its negated number in the height-change list.
    auto up = [](u16 cell) { return static_cast<s16>(-static_cast<s32>(cell)); };
    const s16 a = up(ZK_CW_POP_CELLS[0]), b = up(ZK_CW_POP_CELLS[1]);
    const s16 c = up(ZK_CW_POP_CELLS[2]), d = up(ZK_CW_POP_CELLS[3]);
    // Airborne, an entry whose two cells do not hold the hero appends both of them. The entry he
    // is on appends nothing and ends the scan, so being on the first leaves the second unread too.
    // There he gets the upward speed 0x4000 if he is high enough: 60 passes the second entry's 40,
    // and 39 does not.
    const pop_case cases[] = {
        {"on neither", 0x1000, 60, 0, {a, b, c, d}, 0x12345},
        {"on the first, high", ZK_CW_POP_CELLS[1], 60, 0, {}, 0x4000},
        {"on the second, high", ZK_CW_POP_CELLS[2], 60, 0, {a, b}, 0x4000},
        {"on the second, low", ZK_CW_POP_CELLS[3], 39, 0, {a, b}, 0x12345},
        {"standing", 0x1000, 60, 1, {}, 0x12345},
    };
    for (const pop_case &p : cases) {
        SetUp();
        // Each entry is three words: two cells and the height the hero must have for the upward
        // speed.
        zk_table_words(ZK_CW_POP_BOSS, {ZK_CW_POP_CELLS[0], ZK_CW_POP_CELLS[1], 0,
                                        ZK_CW_POP_CELLS[2], ZK_CW_POP_CELLS[3], 40});
        zk_place(3400, p.z, 640, p.standing);
        mem_w16(P + PLAYER_REC_CELL, p.cell);
        gv_wr(GV_height_change_len, 0);
        // An arbitrary speed that no case expects to be produced, so finding it afterwards proves
        // the speed was not written.
        mem_w32(P + PLAYER_REC_VZ, 0x12345);
        frame();
        EXPECT_EQ(zk_changes(), p.changes) << p.what;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), p.vz) << p.what;
        TearDown();
    }
    // A negative first word does not end the table: both entries are read.
    SetUp();
    zk_table_words(ZK_CW_POP_BOSS, {0xFFFF, 0x0010, 0, 0x0020, 0x0022, 0});
    zk_place(3400, 60, 640, 0);
    mem_w16(P + PLAYER_REC_CELL, 0x1000);
    gv_wr(GV_height_change_len, 0);
    frame();
    // The first word is read as the cell -1, whose negation is 1, and the scan goes on to the
    // second entry.
    EXPECT_EQ(zk_changes(), (std::vector<s16>{1, -0x10, -0x20, -0x22}));
}

TEST_F(CogworksBoss, BeltArtEightFramesOneAFrame) {
    std::vector<u32> got;
    for (u32 f = 0; f < 10; f++) {
        // The request is cleared before each frame, so 99 in the list means that this frame asked
        // for no art.
        gv_wr(GV_art_anim_request_b, 0u);
        zk_lw_set(BELT, f == 9 ? 0 : 1);
        frame();
        got.push_back(gv_rd(GV_art_anim_request_b) ? gv_rd(GV_art_anim_frame_b) : 99u);
    }
    EXPECT_EQ(got, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 0, 99}));
    // The nine running frames advance it 64 each, 576 in all, which wraps at 512 to 64; the tenth,
    // with the belt off, leaves it alone.
    EXPECT_EQ(zk_lw(ART), 64);
}

TEST_F(CogworksBoss, DefeatFreezesTheFightAndEndsTheAct) {
    zk_lw_set(TIME, 700);
    zk_lw_set(BELT, 1);
    // One hit left, so the stomp below is the beating one.
    zk_lw_set(HITS, 1);
    zk_lw_set(LANE_X, 3536);
    zk_lw_set(H, 100);
    zk_lw_set(TARGET, 112);
    zk_lw_set(ANGLE, 0x200);
    // A projectile already in flight with 10 frames to go, to show that it finishes its fall
    // although the rest of the fight is frozen.
    zk_lw_set(SPARK_A, 10);
    mem_w16(zk_slot(SLOT_SPARK_A, OBJ_SLOT_Y), 500);
    stomp();
    frame();
    ASSERT_EQ(zk_lw(DEFEAT), 239);
    EXPECT_EQ(zk_lw(BELT), 0);
    std::vector<s16> lane_y;
    // Lane positions are taken after the stomp's own frame, so the comparison covers just the
    // frames of the defeat count.
    for (u32 k = 0; k < 6; k++) lane_y.push_back(slot_w(SLOT_LANE + k, OBJ_SLOT_Y));
    const s16 x = zk_lws(X);
    for (u32 f = 1; f < 240; f++) {
        zk_place(3400, GROUND, 640, 1);
        // Zeroed before each frame, so any push from the belt would show up as a nonzero speed.
        mem_w32(P + PLAYER_REC_VY, 0);
        // Checked before each frame, so the act may end only in the last one, f = 239, when the
        // count goes from 1 to 0.
        EXPECT_EQ(gv_rd(GV_act_done), 0) << f;
        frame();
        ASSERT_EQ(zk_lw(DEFEAT), 239 - f) << f;
        ASSERT_EQ(zk_lw(TIME), 479) << f; // the stomp's restart, the timeline stopped
        ASSERT_EQ(zk_lw(ANGLE), 0x200) << f;
        ASSERT_EQ(zk_lws(X), x) << f;
        ASSERT_EQ(zk_lw(LANE_X), 3536) << f;
        ASSERT_EQ(zk_lws(H), 101 + static_cast<s32>(f)) << f; // the defeat's rise only
        ASSERT_EQ(mem_rs32(P + PLAYER_REC_VY), 0) << f;       // no belt
        for (u32 k = 0; k < 6; k++) ASSERT_EQ(slot_w(SLOT_LANE + k, OBJ_SLOT_Y), lane_y[k]);
        // The stomp's frame already took Y from 500 to 504 and the timer to 9. At f = 8 it is at
        // 536 with 1 left, and at f = 9 it bursts and is parked at 16.
        const s32 spark_y = f < 9 ? 504 + 4 * static_cast<s32>(f) : 16;
        if (f <= 9) {
            EXPECT_EQ(slot_w(SLOT_SPARK_A, OBJ_SLOT_Y), spark_y) << f;
        }
    }
    EXPECT_EQ(gv_rd(GV_act_done), 1);
}

} // namespace
