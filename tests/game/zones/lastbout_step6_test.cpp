// The final boss's step 6 in the kit's arena: the phases (the arc against the kit's sine
// table, the wait, the fall, the slide and the sink back into the arc at t 512); the drops as
// one table of cases (t not met, two entries of one t, a slot whose timer runs, an offset that
// names no slot); a bomb's life from the climb to the explosion with its markers; the marker
// window's edges with and without margins; a full extra_sprites; the stomp and the step's end.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool attr_bit(u32 k, u16 bit) {
    return (mem_r16(zk_slot(k, 22)) & bit) != 0;
}
s16 word(u32 k, u32 f) {
    return mem_rs16(zk_slot(k, f));
}

class LastboutStep6 : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override { setup({}); }
    // As step 4's end leaves the boss, the bombs idle; the hero out of reach.
    void setup(const std::vector<zk_drop> &drops) {
        zk_lastbout_step_arena(6, 2208, 288, 1528, 2400, 1900, drops);
        for (u32 k = 20; k <= 24; k++) mem_w16(zk_slot(k, 6), 16);
        v3d_warn_reset();
    }
    void TearDown() override { port_calls_reset_for_test(); }
    void frame() { zk_lastbout_step_frame(frame_); }
    u32 run_phase(u16 p) { return zk_lastbout_run_phase(p, frame_); }
    s16 sine(u32 byte_offset) { return zk_lastbout_sine(byte_offset); }
    // A bomb in slot k at (x, z, y) with its timer.
    void bomb(u32 k, s16 x, s16 z, s16 y, u16 timer) {
        mem_w16(zk_slot(k, 6), static_cast<u16>(x));
        mem_w16(zk_slot(k, 10), static_cast<u16>(z));
        mem_w16(zk_slot(k, 14), static_cast<u16>(y));
        mem_w16(zk_slot(k, 38), timer);
    }
    // The boss waiting in phase 4, dropping nothing.
    void hold() {
        zk_lw_set(LASTBOUT_PHASE, 4);
        zk_lw_set(LASTBOUT_TIMER, 30000);
        zk_lw_set(LASTBOUT_Z, 800);
    }
};

TEST_F(LastboutStep6, PhasesArcWaitFallSlideAndSinkBackIntoTheArc) {
    u32 n = 0;
    while (zk_lw(LASTBOUT_PHASE) == 0 && n < 1000) {
        const s16 t = zk_lws(LASTBOUT_TIMER);
        frame();
        n++;
        SCOPED_TRACE(t);
        const s16 want = t <= 511    ? sine(1024 + static_cast<u32>(t)) + 1248
                         : t <= 1279 ? 736
                                     : sine(static_cast<u32>(t) + 256) + 1248;
        ASSERT_EQ(zk_lws(LASTBOUT_Z), want);
        EXPECT_EQ(zk_lws(LASTBOUT_X), 1656);
        EXPECT_EQ(zk_lws(LASTBOUT_Y), 1632);
        EXPECT_EQ(zk_sound() == 0xD0, t == 128);
        EXPECT_EQ(zk_sound() == 0x4E, t == 1280); // the kit's table drops nothing
    }
    EXPECT_EQ(n, 448u);
    EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 60);
    EXPECT_EQ(run_phase(4), 60u);
    const s16 top = zk_lws(LASTBOUT_Z);
    EXPECT_EQ(run_phase(8), static_cast<u32>((top - 800 + 7) / 8));
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 800);
    EXPECT_EQ(zk_sound(), 0x5F);
    EXPECT_TRUE(attr_bit(7, 0x8000));
    EXPECT_EQ(run_phase(12), 60u);
    EXPECT_EQ(run_phase(16), 40u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 1696);
    EXPECT_EQ(run_phase(20), 40u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 1656);
    EXPECT_EQ(zk_sound(), 0x73);
    EXPECT_FALSE(attr_bit(7, 0x8000));
    EXPECT_EQ(run_phase(24), 64u);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 736);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
    EXPECT_EQ(zk_lws(LASTBOUT_TIMER), 512);
    // From the second run on the arc starts low, at t 512: 320 frames.
    EXPECT_EQ(run_phase(0), 320u);
    // An unknown phase: X drifts toward 1656.
    zk_lw_set(LASTBOUT_PHASE, 2);
    zk_lw_set(LASTBOUT_X, 1658);
    for (u32 f = 0; f < 3; f++) frame();
    EXPECT_EQ(zk_lws(LASTBOUT_X), 1656);
}

// The drops of one low stretch of the arc (t 512 .. 1276) by the table.
TEST_F(LastboutStep6, DropsByTheTable) {
    struct drop_seen {
        s16 t;
        u32 slot;
        s16 x, z, y;
        u16 timer;
        bool operator==(const drop_seen &) const = default;
    };
    struct drop_case {
        const char *name;
        std::vector<zk_drop> drops;
        u16 timer21; // slot 21's timer before the run
        std::vector<drop_seen> want;
        u32 warnings;
    } cases[] = {
        {"one drop", {{516, 10, -20, 20 * 52}}, 0, {{516, 20, 1666, 758, 1612, 0}}, 0},
        {"t not a multiple of 4", {{518, 0, 0, 20 * 52}}, 0, {}, 0},
        {"t past the low stretch", {{1280, 0, 0, 20 * 52}, {508, 0, 0, 22 * 52}}, 0, {}, 0},
        {"two entries of one t: the first",
         {{600, 1, 2, 21 * 52}, {600, 3, 4, 22 * 52}, {604, 5, 6, 23 * 52}},
         0,
         {{600, 21, 1657, 758, 1634, 0}, {604, 23, 1661, 758, 1638, 0}},
         0},
        {"a slot whose timer runs goes on counting",
         {{1200, 0, 0, 21 * 52}},
         200,
         {{1200, 21, 1656, 750, 1632, 199}},
         0},
        {"an offset between two slots",
         {{520, 0, 0, 20 * 52 + 2}, {524, 0, 0, 24 * 52}},
         0,
         {{524, 24, 1656, 758, 1632, 0}},
         1},
        {"an offset past the slots", {{520, 0, 0, 80 * 52}}, 0, {}, 1},
        {"the last slot", {{1276, 0, 0, 79 * 52}}, 0, {{1276, 79, 1656, 750, 1632, 0}}, 0},
    };
    for (const drop_case &c : cases) {
        SCOPED_TRACE(c.name);
        setup(c.drops);
        mem_w16(zk_slot(79, 6), 16);
        mem_w16(zk_slot(21, 38), c.timer21);
        zk_lw_set(LASTBOUT_TIMER, 512);
        const u32 after = GT_obj_slot.addr + 80 * 52;
        const u16 past = mem_r16(after);
        std::vector<drop_seen> seen;
        const std::string err = test_stderr_of([&] {
            while (zk_lw(LASTBOUT_PHASE) == 0) {
                const s16 t = zk_lws(LASTBOUT_TIMER);
                s16 before[80];
                for (u32 k = 0; k < 80; k++) before[k] = word(k, 6);
                frame();
                for (u32 k = 0; k < 80; k++) {
                    if (before[k] == word(k, 6) || k < 20 || (k > 24 && k != 79)) continue;
                    seen.push_back(
                        {t, k, word(k, 6), word(k, 10), word(k, 14), mem_r16(zk_slot(k, 38))});
                    EXPECT_EQ(mem_r16(zk_slot(k, 22)), 0xE20Bu);
                    EXPECT_EQ(mem_r16(zk_slot(k, 36)), 0u);
                    EXPECT_EQ(zk_sound(), 0x4E);
                }
                if (t > 1276) break;
            }
        });
        EXPECT_EQ(seen, c.want);
        EXPECT_EQ(zk_warnings(err), c.warnings) << err;
        EXPECT_EQ(mem_r16(after), past); // nothing written past the slots
    }
}

// A bomb from the climb to its explosion: the wait above 95, the hero's cell taken once at 95,
// the markers one tile back every 8 frames, the fall to 800 at timer 1 and the explosion on the
// next frame.
TEST_F(LastboutStep6, ABombsLife) {
    hold();
    bomb(20, 1700, 750, 1700, 0);
    // The hero where his cell's marker lies inside the view (camera 4304, 2000).
    zk_place(3055, 32, 2750, 1);
    u32 climb = 0;
    while (mem_r16(zk_slot(20, 38)) == 0 && climb < 100) {
        gv_wr(GV_extra_sprites_len, 0);
        frame();
        climb++;
        if (mem_r16(zk_slot(20, 38)) == 0) {
            EXPECT_EQ(word(20, 10), 750 + 8 * static_cast<s32>(climb));
        }
    }
    EXPECT_EQ(climb, 51u);
    EXPECT_EQ(word(20, 10), 1152);
    EXPECT_EQ(mem_r16(zk_slot(20, 38)), 260u);
    std::vector<u16> markers;
    u32 targets = 0;
    for (u16 timer = 259; timer >= 1; timer--) {
        SCOPED_TRACE(timer);
        gv_wr(GV_extra_sprites_len, 0);
        if (timer == 94) zk_place(2500, 32, 2000, 1); // he moves on: not followed
        frame();
        ASSERT_EQ(mem_r16(zk_slot(20, 38)), timer);
        if (zk_sound() == 0x51) targets++;
        if (timer > 95) {
            EXPECT_EQ(gv_rd(GV_extra_sprites_len), 0);
            EXPECT_EQ(word(20, 6), 1700);
            EXPECT_EQ(word(20, 10), 1152);
            continue;
        }
        EXPECT_EQ(word(20, 6), 3056);
        EXPECT_EQ(word(20, 14), 2736);
        EXPECT_EQ(mem_r16(zk_slot(20, 36)), 4u);
        EXPECT_EQ(mem_r16(zk_slot(20, 22)), 0xE219u);
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), 8);
        const u32 e = gt_at(GT_extra_sprites, 0);
        EXPECT_EQ(mem_r16(e + 0), 220u); // (3056 + 2736) / 2 - 2000 - 676
        EXPECT_EQ(mem_r16(e + 2), 0x0500u);
        EXPECT_EQ(mem_r16(e + 6), 233u); // 3056 - 2736 + 4217 - 4304
        if (markers.empty() || markers.back() != mem_r16(e + 4)) markers.push_back(mem_r16(e + 4));
        EXPECT_EQ(word(20, 10), timer > 44 ? 1152 : 1152 - 8 * (45 - timer));
    }
    EXPECT_EQ(targets, 1u);
    std::vector<u16> want;
    for (int k = 11; k >= 0; k--) want.push_back(static_cast<u16>(0xE207 - 4 * k));
    EXPECT_EQ(markers, want);
    EXPECT_EQ(word(20, 10), 800);
    gv_wr(GV_extra_sprites_len, 0);
    frame();
    EXPECT_EQ(word(20, 6), 16);
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 0);
    EXPECT_EQ(word(25, 6), 3056);
    EXPECT_EQ(word(25, 10), 800);
    EXPECT_EQ(word(25, 14), 2736);
    EXPECT_EQ(zk_sound(), 0x59);
    // Idle bombs write nothing and leave the length as it was.
    for (u32 f = 0; f < 5; f++) frame();
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 0);
    EXPECT_EQ(word(20, 6), 16);
}

// The stack cell comes back where it was around an explosion.
TEST_F(LastboutStep6, ExplosionKeepsTheStackBalanced) {
    hold();
    bomb(22, 1700, 808, 1700, 1);
    const u32 sp = mem_r32(0x060A80BCu);
    frame();
    EXPECT_EQ(word(22, 6), 16);
    EXPECT_EQ(word(25, 10), 808);
    EXPECT_EQ(mem_r32(0x060A80BCu), sp);
}

// The marker window: 111 - e < screen X <= 448 + e, 112 <= screen Y <= 352.
TEST_F(LastboutStep6, MarkerWindowEdges) {
    struct edge_case {
        int e;
        s16 sx, sy;
        bool shown;
    } cases[] = {
        {0, 111, 200, false},  {0, 112, 200, true},   {0, 448, 200, true},  {0, 449, 200, false},
        {0, 300, 111, false},  {0, 300, 112, true},   {0, 300, 352, true},  {0, 300, 353, false},
        {64, 47, 200, false},  {64, 48, 200, true},   {64, 512, 200, true}, {64, 513, 200, false},
        {64, 300, 111, false}, {64, 300, 353, false},
    };
    for (const edge_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.e) + ": " + std::to_string(c.sx) + "," +
                     std::to_string(c.sy));
        SetUp();
        hold();
        port_calls_set_answer_for_test("port_wide_extra", c.e);
        // Bomb at (2000, 1800): screen X 4417 - camera X, screen Y 1224 - camera Y.
        bomb(21, 2000, 900, 1800, 51);
        mem_w16(GT_camera_rec.addr, static_cast<u16>(4417 - c.sx));
        mem_w16(GT_camera_rec.addr + 2, static_cast<u16>(1224 - c.sy));
        gv_wr(GV_extra_sprites_len, 24);
        frame();
        ASSERT_EQ(gv_rd(GV_extra_sprites_len), c.shown ? 32 : 24);
        if (!c.shown) continue;
        const u32 e = gt_at(GT_extra_sprites, 3);
        EXPECT_EQ(mem_rs16(e + 6), c.sx);
        EXPECT_EQ(mem_rs16(e + 0), c.sy);
        EXPECT_EQ(mem_r16(e + 4), 0xE207 - 24); // timer 50
    }
}

// A full extra_sprites: the markers that do not fit are left out, nothing written past it.
TEST_F(LastboutStep6, AFullExtraSpritesDropsMarkersWithoutOverrun) {
    hold();
    mem_w16(GT_camera_rec.addr, 4417 - 300);
    mem_w16(GT_camera_rec.addr + 2, 1224 - 200);
    bomb(20, 2000, 900, 1800, 60);
    bomb(21, 2000, 900, 1800, 60);
    const u32 room = GT_extra_sprites.count;
    const u32 after = GT_extra_sprites.addr + 8 * room;
    std::vector<u8> tail(64);
    for (u32 i = 0; i < tail.size(); i++) tail[i] = mem_r8(after + i);
    gv_wr(GV_extra_sprites_len, static_cast<u16>(8 * (room - 1)));
    const std::string err = test_stderr_of([&] { frame(); });
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 8 * room);
    EXPECT_EQ(mem_r16(gt_at(GT_extra_sprites, room - 1) + 2), 0x0500u);
    gv_wr(GV_extra_sprites_len, static_cast<u16>(8 * room));
    frame();
    EXPECT_EQ(gv_rd(GV_extra_sprites_len), 8 * room);
    for (u32 i = 0; i < tail.size(); i++) ASSERT_EQ(mem_r8(after + i), tail[i]) << i;
    EXPECT_EQ(zk_warnings(err), 1u) << err;
}

// A stomp: the reaction drifts X toward 1656; the end's writes; bombs in flight stay put after.
TEST_F(LastboutStep6, StompReactionAndTheStepsEnd) {
    zk_lw_set(LASTBOUT_PHASE, 12);
    zk_lw_set(LASTBOUT_TIMER, 50);
    zk_lw_set(LASTBOUT_X, 1666);
    zk_lw_set(LASTBOUT_Y, 1632);
    zk_lw_set(LASTBOUT_Z, 800);
    zk_stomp(1666, 840, 1632);
    frame();
    ASSERT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
    zk_place(2400, 32, 1900, 1);
    for (u32 f = 1; f < 200; f++) {
        frame();
        ASSERT_EQ(zk_lws(LASTBOUT_X), f < 10 ? 1666 - static_cast<s32>(f) : 1656) << f;
        ASSERT_EQ(zk_lw(LASTBOUT_PHASE), 12u);
    }
    bomb(23, 2000, 1152, 1800, 200);
    frame();
    EXPECT_EQ(zk_lw(LASTBOUT_STATE), 7u);
    EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_B), 58u);
    EXPECT_EQ(mem_r32(gt_at(GT_sprscript_signals, 2)), 1u);
    EXPECT_EQ(mem_r32(gt_at(GT_sprscript_signals, 6)), 0u);
    for (u16 off : {0x3C72, 0x3C74, 0x3772, 0x3774}) EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x6500u);
    EXPECT_EQ(zk_lw(LASTBOUT_WALK), 600u);
    EXPECT_EQ(zk_sound(), 0xB8);
    for (u32 k = 8; k <= 10; k++) EXPECT_EQ(mem_r16(zk_slot(k, 6)), 1u) << k;
    EXPECT_EQ(mem_r16(zk_slot(7, 22)), 0xE47Fu);
    EXPECT_EQ(mem_r16(zk_slot(7, 36)), 8u);
    EXPECT_EQ(mem_r16(zk_slot(10, 28)), 0u);
    EXPECT_EQ(mem_r16(zk_slot(10, 30)), 6u);
    EXPECT_EQ(mem_r16(zk_slot(29, 28)), 0u);
    EXPECT_EQ(mem_r16(zk_slot(29, 30)), 0u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 1824);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 2560);
    EXPECT_EQ(zk_lws(LASTBOUT_Y), 2048);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);
    EXPECT_EQ(mem_r16(zk_slot(23, 38)), 199u); // the ending frame still ran the bombs
    for (u32 f = 0; f < 3; f++) frame();       // the walk on: the bomb stays where it is
    EXPECT_EQ(mem_r16(zk_slot(23, 38)), 199u);
    EXPECT_EQ(word(23, 10), 1152);
}

} // namespace
