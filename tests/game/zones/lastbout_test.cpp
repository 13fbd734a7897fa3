// The final stage in the kit's arena: the set-up on a sentinel image, the walks through the
// gates as one table of edges, the walk countdown's beeps and the time-out floor, the stomp
// check's reach and bookkeeping, the explosions and the defeat, the floor display words and
// floor pads, one frame-end update on every path, and a whole fight of a stomp at each step's
// first frame run twice.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/lastbout_work.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u8 FLOOR_BYTE = 4;
// A place that passes no walk threshold and lies out of the boss's reach all fight long.
constexpr s16 NEUTRAL_X = 2368, NEUTRAL_Y = 1800;

u32 signal(u32 k) {
    return mem_r32(gt_at(GT_sprscript_signals, k));
}
u16 cell(u32 off) {
    return mem_r16(zk_cell_addr(off));
}

const std::vector<u16> GATES[5] = {
    {0x379C, 0x379E, 0x3C9C, 0x3C9E}, {0x3192, 0x3292, 0x3198, 0x3298},
    {0x317A, 0x327A, 0x3180, 0x3280}, {0x3C72, 0x3C74, 0x3772, 0x3774},
    {0x407C, 0x417C, 0x4094, 0x4194},
};

// The older look's palette keeping as asked: the address, the mask and the word there then.
struct kept_word {
    u32 address;
    int mask;
    u16 word;
};
std::vector<kept_word> s_kept;
void keep_palette(u32 address, int mask) {
    s_kept.push_back({address, mask, mem_r16(address)});
}

class Lastbout : public ::testing::Test {
  protected:
    u32 frame_ = 0;
    void SetUp() override {
        zk_reset();
        zk_lastbout_arena(FLOOR_BYTE);
        zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
        reg_set_l(0x060A8070u, P);
        mem_w16(gt_at(GT_sound_request, 0), 0);
    }
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    void frame() { zk_lastbout_frame(frame_++); }
    // Runs frames until the state word leaves state (at most limit frames); the frames run.
    u32 run_while_state(u16 state, u32 limit) {
        u32 n = 0;
        while (zk_lw(LASTBOUT_STATE) == state && n < limit) {
            frame();
            n++;
        }
        return n;
    }
};

TEST_F(Lastbout, SetUpWritesExactlyItsWordsCellsSignalsAndSlots) {
    // A sentinel image: level_work, the map and the slots' attribute words all 0xA5A5.
    for (u32 o = 0; o < 500; o += 2) zk_lw_set(o, 0xA5A5);
    for (u32 o = 0; o < 0x8000; o += 2) mem_w16(zk_cell_addr(o), 0xA5A5);
    for (u32 k = 0; k < 30; k++) mem_w16(zk_slot(k, 22), 0xA5A5);
    for (u32 k = 0; k < 8; k++) mem_w32(gt_at(GT_sprscript_signals, k), 0xA5A5A5A5u);
    gv_wr(GV_birds_delivered, 0);
    s_kept.clear();
    g_port_calls.port_pel_pal_keep = keep_palette;
    G_LevelInit_Lastbout();

    const std::map<u32, u16> words = {{2, 52},   {4, 0},   {6, 0},     {8, 2368}, {10, 0},
                                      {12, 400}, {14, 0},  {16, 2048}, {18, 0},   {20, 0xFFD0},
                                      {22, 48},  {24, 16}, {26, 0},    {28, 0},   {30, 52},
                                      {32, 0},   {34, 0},  {36, 0},    {38, 0},   {42, 0},
                                      {44, 0},   {56, 0},  {58, 0},    {60, 10},  {62, 0}};
    for (u32 o = 0; o < 500; o += 2) {
        const auto w = words.find(o);
        EXPECT_EQ(zk_lw(o), w == words.end() ? 0xA5A5 : w->second) << "+" << o;
    }
    // The ring's 370 bytes hold the parked head; of the rest of the map exactly twelve cells.
    for (u32 i = 0; i < 37; i++) {
        const u32 e = GT_height_map.addr + 10 * i;
        EXPECT_EQ(mem_r16(e), 1u);
        EXPECT_EQ(mem_r16(e + 2), 0u);
        EXPECT_EQ(mem_r16(e + 4), 96u);
        EXPECT_EQ(mem_r16(e + 6), 1u);
        EXPECT_EQ(mem_r16(e + 8), 0u);
    }
    std::vector<u16> closed;
    for (u32 o = 370; o < 0x8000; o += 2)
        if (cell(o) != 0xA5A5) {
            EXPECT_EQ(cell(o), 0x8500u) << o;
            closed.push_back(static_cast<u16>(o));
        }
    std::vector<u16> want = GATES[4];
    want.insert(want.end(), {0x3C9C, 0x3C9E, 0x3198, 0x3298, 0x3180, 0x3280, 0x3772, 0x3774});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(closed, want);

    EXPECT_EQ(signal(0), 0xA5A5A5A5u);
    for (u32 k = 1; k <= 4; k++) EXPECT_EQ(signal(k), 0u) << k;
    for (u32 k = 5; k <= 7; k++) EXPECT_EQ(signal(k), 1u) << k;
    EXPECT_EQ(gv_rd(GV_birds_delivered), 5);
    EXPECT_EQ(reg_l(0x060A8088u), GT_height_map.addr);
    for (u32 k = 0; k < 30; k++) {
        const u16 want_attr = k >= 6 && k <= 9 ? 0x25A5 : k >= 11 && k <= 19 ? 0xE5A5 : 0xA5A5;
        EXPECT_EQ(mem_r16(zk_slot(k, 22)), want_attr) << k;
    }
    // Each chain slot's word is handed over before its bits are set, with the mask.
    ASSERT_EQ(s_kept.size(), 9u);
    for (u32 i = 0; i < 9; i++) {
        EXPECT_EQ(s_kept[i].address, zk_slot(11 + i, 22));
        EXPECT_EQ(s_kept[i].mask, 0xE000);
        EXPECT_EQ(s_kept[i].word, 0xA5A5u);
    }
}

// Walking on from each odd state, at the threshold and one unit short of it.
TEST_F(Lastbout, WalksThroughEachGateAtItsEdge) {
    struct walk_case {
        u16 state;
        bool along_y;
        s16 passes, short_of;
        u16 next;
        u32 gate;
        std::vector<u32> floors; // display words := 34
        std::vector<s64> art;    // the floor-art calls, in order
        std::vector<u32> raised, withdrawn;
    } cases[] = {
        {1, true, 1759, 1760, 2, 1, {30}, {30}, {5, 7}, {1}},
        {3, false, 2335, 2336, 4, 2, {2}, {2}, {6, 7}, {2}},
        {5, false, 1951, 1952, 6, 3, {30}, {30}, {5, 7}, {1}},
        {7, true, 1952, 1951, 8, 4, {2}, {2}, {6, 7}, {2}},
        {9, false, 2400, 2399, 0, 5, {30, 2}, {30, 2}, {5, 6, 7}, {1, 2}},
    };
    for (const walk_case &c : cases) {
        for (bool pass : {false, true}) {
            SCOPED_TRACE(std::to_string(c.state) + (pass ? " passes" : " short"));
            SetUp();
            const s16 v = pass ? c.passes : c.short_of;
            zk_place(c.along_y ? NEUTRAL_X : v, 32, c.along_y ? v : NEUTRAL_Y, 1);
            zk_lw_set(LASTBOUT_STATE, c.state);
            zk_lw_set(LASTBOUT_WALK, 300);
            zk_lw_set(LASTBOUT_FLOOR_A, 58);
            zk_lw_set(LASTBOUT_FLOOR_B, 58);
            for (u16 off : GATES[c.gate - 1]) mem_w16(zk_cell_addr(off), 0x6500);
            for (u32 k = 1; k <= 7; k++) mem_w32(gt_at(GT_sprscript_signals, k), 0xFFFFFFFFu);
            zk_trace_start();
            frame();
            std::vector<s64> art;
            for (const zk_call &a : zk_trace_of("port_pel_floor_art")) art.push_back(a.args[0]);
            if (!pass) {
                EXPECT_EQ(zk_lw(LASTBOUT_STATE), c.state);
                EXPECT_EQ(zk_lw(LASTBOUT_WALK), 299);
                for (u16 off : GATES[c.gate - 1]) EXPECT_EQ(cell(off), 0x6500u);
                EXPECT_EQ(art, std::vector<s64>{-1});
                continue;
            }
            EXPECT_EQ(zk_lw(LASTBOUT_STATE), c.next);
            EXPECT_EQ(zk_lw(LASTBOUT_WALK), 300); // not counted on the walk's frame
            for (u16 off : GATES[c.gate - 1]) EXPECT_EQ(cell(off), 0x8500u) << off;
            for (u32 f : {30u, 2u}) {
                const bool closed =
                    std::find(c.floors.begin(), c.floors.end(), f) != c.floors.end();
                EXPECT_EQ(zk_lw(f), closed ? 34 : 58) << f;
            }
            std::vector<s64> want_art = c.art;
            want_art.push_back(-1);
            EXPECT_EQ(art, want_art);
            for (u32 k = 1; k <= 7; k++) {
                const bool up = std::find(c.raised.begin(), c.raised.end(), k) != c.raised.end();
                const bool down =
                    std::find(c.withdrawn.begin(), c.withdrawn.end(), k) != c.withdrawn.end();
                EXPECT_EQ(signal(k), up ? 1u : down ? 0u : 0xFFFFFFFFu) << k;
            }
            EXPECT_EQ(zk_sound(), 0xB8);
        }
    }
}

TEST_F(Lastbout, WalkCountdownBeepsThenTheFloorTurnsDeadly) {
    zk_lw_set(LASTBOUT_STATE, 3);
    zk_lw_set(LASTBOUT_WALK, 600);
    std::vector<u32> beeps;
    u32 timeout_frame = 0;
    for (u32 f = 1; f <= 601; f++) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        if (zk_sound() == 0xAD) beeps.push_back(f);
        if (zk_sound() == 0x78) timeout_frame = f;
        if (f < 601) {
            EXPECT_EQ(zk_lw(LASTBOUT_TIMEOUT), 0u) << f;
        }
    }
    // Values 576, 512 ... 128 before the decrement, then 112 ... 16.
    std::vector<u32> want;
    for (u32 v = 576; v >= 128; v -= 64) want.push_back(601 - v);
    for (u32 v = 112; v >= 16; v -= 16) want.push_back(601 - v);
    EXPECT_EQ(beeps, want);
    EXPECT_EQ(timeout_frame, 601u);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMEOUT), 0xFF00u);

    // From now on the floor takes the rings and hurts; in the air nothing happens; the walk no
    // longer counts and the hero walking on changes nothing.
    gv_wr(GV_ring_count, 7);
    gv_wr(GV_ring_count_bcd, 7);
    zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 0);
    frame();
    EXPECT_EQ(gv_rd(GV_ring_count), 7);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0u);
    zk_place(2000, 32, NEUTRAL_Y, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_ring_count), 0);
    EXPECT_EQ(gv_rd(GV_ring_count_bcd), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFFu);
    EXPECT_EQ(zk_lw(LASTBOUT_STATE), 3);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMEOUT), 0xFF00u);
}

// The stomp check alone, the boss at its set-up place (2368, 400, 2048).
TEST_F(Lastbout, StompReachAndBookkeeping) {
    struct stomp_case {
        const char *name;
        s16 dx, dy, dz;
        u16 jump, hurt;
        enum { NOTHING, TOUCH, STOMP } want;
        u16 hurt_after;
    } cases[] = {
        {"at distance^2 961", 31, 0, 32, 1, 0, stomp_case::STOMP, 0},
        {"at distance^2 962", 31, 1, 32, 1, 0, stomp_case::NOTHING, 0},
        {"the far corner of the reach", -22, 21, 40, 1, 0, stomp_case::STOMP, 0},
        {"at Z + 64", 0, 0, 64, 1, 0, stomp_case::STOMP, 0},
        {"above Z + 64", 0, 0, 65, 1, 0, stomp_case::NOTHING, 0},
        {"Z + 31 with the jump word 1", 0, 0, 31, 1, 0, stomp_case::TOUCH, 0xFFFF},
        {"Z + 32 not jumping", 0, 0, 32, 0, 0, stomp_case::TOUCH, 0xFFFF},
        {"below the boss", 5, 5, -200, 1, 0, stomp_case::TOUCH, 0xFFFF},
        {"a touch while blinking", 0, 0, 0, 0, 40, stomp_case::TOUCH, 40},
        {"a hit already pending", 0, 0, 32, 1, 0xFFFE, stomp_case::NOTHING, 0xFFFE},
    };
    for (const stomp_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        zk_stomp(static_cast<s16>(2368 + c.dx), static_cast<s16>(400 + c.dz),
                 static_cast<s16>(2048 + c.dy));
        mem_w16(P + PLAYER_REC_ACTION, c.jump);
        mem_w16(P + PLAYER_REC_HURT, c.hurt);
        mem_w32(P + PLAYER_REC_VX, 0x00018000u);
        mem_w32(P + PLAYER_REC_VY, 0xFFFF0000u);
        zk_lw_set(LASTBOUT_FLASHING, c.want == stomp_case::TOUCH ? 1 : 0);
        zk_trace_start();
        G_Lastbout_CheckStomp();
        const size_t bounces = zk_trace_of("port_homing_boss_bounce").size();
        switch (c.want) {
        case stomp_case::NOTHING:
            EXPECT_EQ(zk_lw(LASTBOUT_FLASH), 0u);
            EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
            EXPECT_EQ(bounces, 0u);
            break;
        case stomp_case::TOUCH:
            EXPECT_EQ(zk_lw(LASTBOUT_FLASH), 60u);
            EXPECT_EQ(zk_lw(LASTBOUT_FLASHING), 0u);
            EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
            EXPECT_EQ(zk_lw(LASTBOUT_REACTION), 0u);
            EXPECT_EQ(bounces, 0u);
            break;
        case stomp_case::STOMP:
            EXPECT_EQ(zk_lw(LASTBOUT_FLASH), 100u);
            EXPECT_EQ(zk_lw(LASTBOUT_FLASHING), 1u);
            EXPECT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
            EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 9u);
            EXPECT_EQ(bounces, 1u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0xFFFE8000u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00010000u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), 0xFFFB0000u);
            EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x001E00FFu);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0u);
            EXPECT_EQ(zk_sound(), 0x59);
            break;
        }
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), c.hurt_after);
    }
}

TEST_F(Lastbout, FlashBlocksTheCheckAndTheTenthStompDefeats) {
    zk_stomp(2368, 432, 2048);
    zk_lw_set(LASTBOUT_FLASH, 1);
    G_Lastbout_CheckStomp();
    EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 10u);
    zk_lw_set(LASTBOUT_FLASH, 0);
    zk_lw_set(LASTBOUT_STOMPS_LEFT, 1);
    gv_wr(GV_score, 1000);
    G_Lastbout_CheckStomp();
    EXPECT_EQ(zk_lw(LASTBOUT_STOMPS_LEFT), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_FLASH), 8000u);
    EXPECT_EQ(zk_lw(LASTBOUT_DEFEAT), 360u);
    EXPECT_EQ(zk_lw(LASTBOUT_REACTION), 0u);
    EXPECT_EQ(gv_rd(GV_score), 1050);
}

// The reaction: 200 frames, the sound on the 100th, the rise on frames 100 to 200, one unit
// toward rest each frame, and the end on the 200th; a stomp during it starts it again.
TEST_F(Lastbout, HitReactionThenTheStepEnds) {
    zk_stomp(2368, 440, 2048);
    frame();
    ASSERT_EQ(zk_lw(LASTBOUT_REACTION), 200u);
    const s32 z0 = zk_lws(LASTBOUT_Z);
    zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
    zk_lw_set(LASTBOUT_PHASE, 12);
    zk_lw_set(LASTBOUT_TIMER, 33);
    u32 reaction_sound = 0;
    for (u32 f = 1; f <= 200; f++) {
        mem_w16(gt_at(GT_sound_request, 0), 0);
        frame();
        if (zk_sound() == 0x60) reaction_sound = f;
        if (f < 200) {
            EXPECT_EQ(zk_lws(LASTBOUT_Z), f < 100 ? z0 : z0 + 4 * static_cast<s32>(f - 99)) << f;
            EXPECT_EQ(zk_lws(LASTBOUT_X), f <= 8 ? 2368 - static_cast<s32>(f) : 2360) << f;
            EXPECT_EQ(zk_lw(LASTBOUT_STATE), 0u);
            EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 12u); // the phases wait through the reaction
        }
    }
    EXPECT_EQ(reaction_sound, 100u);
    // Step 0's own end: the boss at the start of step 2, the part in slot 10 hidden.
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2424);
    EXPECT_EQ(zk_lws(LASTBOUT_Z), 0);
    EXPECT_EQ(zk_lws(LASTBOUT_Y), 1632);
    EXPECT_EQ(mem_r16(zk_slot(10, 28)), 24u);
    EXPECT_EQ(mem_r16(zk_slot(10, 30)), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_STATE), 1u);
    EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_A), 58u);
    EXPECT_EQ(signal(1), 1u);
    EXPECT_EQ(signal(5), 0u);
    for (u16 off : GATES[0]) EXPECT_EQ(cell(off), 0x6500u);
    EXPECT_EQ(zk_lw(LASTBOUT_WALK), 600u);
    EXPECT_EQ(zk_sound(), 0xB8);
    EXPECT_EQ(zk_lw(LASTBOUT_PHASE), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_TIMER), 0u);

    // Step 8's reaction raises signal 3 and withdraws 7 only on the frames that move it.
    struct rest_case {
        u16 step;
        s16 x, y;
        s16 want_x, want_y;
    } rests[] = {
        {2, 2430, 1632, 2429, 1632}, {2, 2430, 1600, 2430, 1599}, {4, 2000, 1600, 2000, 1599},
        {6, 1700, 1600, 1699, 1600}, {8, 1830, 1600, 1829, 1600}, {8, 1824, 1600, 1824, 1600},
    };
    for (const rest_case &r : rests) {
        SCOPED_TRACE(std::to_string(r.step) + " at " + std::to_string(r.x));
        zk_lw_set(LASTBOUT_STATE, r.step);
        zk_lw_set(LASTBOUT_REACTION, 150);
        zk_lw_set(LASTBOUT_X, static_cast<u16>(r.x));
        zk_lw_set(LASTBOUT_Y, static_cast<u16>(r.y));
        mem_w32(gt_at(GT_sprscript_signals, 3), 0xFFFFFFFFu);
        mem_w32(gt_at(GT_sprscript_signals, 7), 0xFFFFFFFFu);
        frame();
        EXPECT_EQ(zk_lws(LASTBOUT_X), r.want_x);
        EXPECT_EQ(zk_lws(LASTBOUT_Y), r.want_y);
        const bool moved8 = r.step == 8 && r.x != 1824;
        EXPECT_EQ(signal(3), moved8 ? 1u : 0xFFFFFFFFu);
        EXPECT_EQ(signal(7), moved8 ? 0u : 0xFFFFFFFFu);
    }
}

TEST_F(Lastbout, ExplosionsTakeTheFirstFreeSlot) {
    mem_w16(zk_slot(25), 10);
    mem_w16(zk_slot(27), 10);
    for (u32 k : {26u, 28u}) {
        mem_w16(zk_slot(k, 30), 44);
        mem_w16(zk_slot(k, 28), 44);
    }
    reg_set_w(0x06097994u, 2000);
    reg_set_w(0x06097990u, 300);
    reg_set_w(0x060A80A8u, 1900);
    G_Lastbout_Explode();
    EXPECT_EQ(mem_r16(zk_slot(26, 6)), 2000u);
    EXPECT_EQ(mem_r16(zk_slot(26, 10)), 300u);
    EXPECT_EQ(mem_r16(zk_slot(26, 14)), 1900u);
    EXPECT_EQ(mem_r16(zk_slot(26, 30)), 0u);
    EXPECT_EQ(mem_r16(zk_slot(26, 28)), 0u);
    EXPECT_NE(mem_r16(zk_slot(26, 18)), 0u); // projected
    EXPECT_EQ(mem_r16(zk_slot(28, 30)), 44u);
    EXPECT_EQ(zk_sound(), 0x59);
    // None free: no slot changes and no sound.
    mem_w16(zk_slot(26), 10);
    mem_w16(zk_slot(28), 10);
    mem_w16(gt_at(GT_sound_request, 0), 0);
    reg_set_w(0x06097994u, 1000);
    G_Lastbout_Explode();
    for (u32 k = 25; k <= 28; k++) EXPECT_NE(mem_r16(zk_slot(k, 6)), 1000u) << k;
    EXPECT_EQ(zk_sound(), 0u);
}

// The defeat from the poked random words: a burst only on (w0 & 7) = 0, within 32 of the boss;
// the hero held safe unless a hit is pending; signal 4 and the act's end on the 360th frame.
TEST_F(Lastbout, DefeatBurstsExplosionsThenEndsTheAct) {
    const u32 words = 0x0025E000u;
    gv_wr(GV_random_cursor, words);
    zk_lw_set(LASTBOUT_DEFEAT, 360);
    zk_lw_set(LASTBOUT_X, 2000);
    zk_lw_set(LASTBOUT_Z, 500);
    zk_lw_set(LASTBOUT_Y, 1800);
    struct burst_case {
        u16 w0, w1, w2, w3;
        bool bursts;
        u16 x, z, y;
    } bursts[] = {
        {0x0008, 0xFFFF, 0x001F, 0x0020, true, 2031, 515, 1800},
        {0x0001, 0, 0, 0, false, 0, 0, 0},
        {0x0004, 0, 0, 0, false, 0, 0, 0},
        {0x1230, 0x0005, 0x0000, 0x0107, true, 2005, 484, 1807},
    };
    for (const burst_case &b : bursts) {
        SCOPED_TRACE(b.w0);
        for (u32 k = 25; k <= 28; k++) mem_w16(zk_slot(k), 0xFFFF);
        for (u32 k = 25; k <= 28; k++) mem_w16(zk_slot(k, 6), 1);
        mem_w16(words, b.w0);
        mem_w16(words + 2, b.w1);
        mem_w16(words + 4, b.w2);
        mem_w16(words + 6, b.w3);
        mem_w16(P + PLAYER_REC_HURT, 0);
        mem_w16(P + PLAYER_REC_VISIBILITY, 3);
        frame();
        EXPECT_EQ(gv_rd(GV_random_cursor), words);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 10u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_VISIBILITY), 0u);
        if (b.bursts) {
            EXPECT_EQ(mem_r16(zk_slot(25, 6)), b.x);
            EXPECT_EQ(mem_r16(zk_slot(25, 10)), b.z);
            EXPECT_EQ(mem_r16(zk_slot(25, 14)), b.y);
        } else {
            EXPECT_EQ(mem_r16(zk_slot(25, 6)), 1u);
        }
    }
    mem_w16(words, 1);
    mem_w16(P + PLAYER_REC_HURT, 0xFFFF);
    frame(); // a pending hit still reaches the hero
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFFu);
    for (u32 f = 6; f < 360; f++) {
        frame();
        ASSERT_EQ(gv_rd(GV_act_done), 0) << f;
    }
    EXPECT_EQ(signal(4), 0u);
    frame();
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    EXPECT_EQ(signal(4), 1u);
    EXPECT_EQ(zk_lws(LASTBOUT_X), 2000); // the boss stays put
}

TEST_F(Lastbout, FloorDisplayWordsFollowTheCamera) {
    struct camera_case {
        u16 state;
        s16 cx, cy;
        u16 a, b; // +30 and +2 before
        u16 want_a, want_b;
    } cases[] = {
        {0, 4305, 2000, 52, 52, 86, 52}, {0, 4304, 2000, 52, 52, 52, 52},
        {0, 4304, 2000, 86, 52, 86, 52}, {1, 4303, 2000, 34, 52, 86, 52},
        {1, 4304, 2000, 86, 52, 0, 52},  {1, 4304, 2000, 58, 52, 58, 52},
        {9, 4304, 1123, 86, 52, 0, 86},  {9, 4305, 1124, 52, 86, 86, 0},
        {9, 4304, 1124, 58, 58, 58, 58}, {4, 4400, 1000, 86, 86, 86, 86},
    };
    for (const camera_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.cx) + "," +
                     std::to_string(c.cy));
        zk_lw_set(LASTBOUT_STATE, c.state);
        zk_lw_set(LASTBOUT_FLOOR_A, c.a);
        zk_lw_set(LASTBOUT_FLOOR_B, c.b);
        mem_w16(GT_camera_rec.addr, static_cast<u16>(c.cx));
        mem_w16(GT_camera_rec.addr + 2, static_cast<u16>(c.cy));
        G_Lastbout_UpdateWeapon();
        EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_A), c.want_a);
        EXPECT_EQ(zk_lw(LASTBOUT_FLOOR_B), c.want_b);
    }
}

TEST_F(Lastbout, BodyFollowsTheBossAndPadsTakeTurns) {
    mem_w32(LW + LASTBOUT_X, 0x09108000u);
    mem_w32(LW + LASTBOUT_Z, 0x01900001u);
    mem_w32(LW + LASTBOUT_Y, 0x07000002u);
    mem_w16(P + PLAYER_REC_GROUND, 0); // airborne: no pad yet
    zk_trace_start();
    G_Lastbout_UpdateWeapon();
    EXPECT_EQ(mem_r32(zk_slot(6, 6)), 0x09108000u);
    EXPECT_EQ(mem_r32(zk_slot(6, 10)), 0x01900001u);
    EXPECT_EQ(mem_r32(zk_slot(6, 14)), 0x07000002u);
    EXPECT_EQ(mem_r32(zk_slot(7, 6)), 0x09108000u);
    EXPECT_EQ(mem_r32(zk_slot(7, 10)), 0x01E20001u);
    EXPECT_EQ(mem_r32(zk_slot(7, 14)), 0x07000002u);
    for (u32 k = 6; k <= 10; k++) EXPECT_NE(mem_r16(zk_slot(k, 18)), 0u) << k;
    EXPECT_EQ(zk_trace_of("port_rp_boss_camera"),
              (std::vector<zk_call>{{"port_rp_boss_camera", {1}}}));

    // Standing in new cells: slots 1 .. 5, then 0, each on its cell's corner at his floor.
    auto stand = [&](s16 x, s16 y, u16 ground) {
        zk_place(x, 32, y, ground);
        mem_w16(P + PLAYER_REC_FLOOR_Z, 32);
        G_Lastbout_UpdateWeapon();
    };
    const u32 order[] = {1, 2, 3, 4, 5, 0, 1};
    for (u32 i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        const s16 x = static_cast<s16>(2000 + 32 * i + 5), y = static_cast<s16>(1700 + 7);
        stand(x, y, 1);
        const u32 k = order[i];
        EXPECT_EQ(zk_lw(LASTBOUT_PAD_OFFSET), 52 * k);
        EXPECT_EQ(zk_lw(LASTBOUT_PAD_CELL), zk_cell_of(x, y));
        EXPECT_EQ(mem_rs16(zk_slot(k, 6)), (x / 32) * 32 - 1);
        EXPECT_EQ(mem_rs16(zk_slot(k, 14)), (y / 32) * 32 - 1);
        EXPECT_EQ(mem_r16(zk_slot(k, 10)), 32u);
        EXPECT_EQ(mem_r16(zk_slot(k, 30)), 6u);
        EXPECT_EQ(mem_r16(zk_slot(k, 26)), 0xFFFFu);
        EXPECT_EQ(mem_r8(zk_slot(0, 32)), 4u);
    }
    // The same cell: the pad is placed again only while its frame word is not 0.
    mem_w16(zk_slot(1, 26), 0);
    mem_w16(zk_slot(1, 6), 77);
    mem_w16(zk_slot(1, 30), 9);
    stand(2000 + 32 * 6 + 9, 1707, 1);
    EXPECT_EQ(zk_lw(LASTBOUT_PAD_OFFSET), 52u);
    EXPECT_EQ(mem_r16(zk_slot(1, 30)), 6u);
    EXPECT_EQ(mem_r16(zk_slot(1, 6)), 77u);
    mem_w16(zk_slot(1, 26), 3);
    stand(2000 + 32 * 6 + 9, 1707, 1);
    EXPECT_EQ(mem_rs16(zk_slot(1, 6)), 2175);
    // A jump and a landing in the same cell: airborne clears the cell, the next pad is taken.
    stand(2000 + 32 * 6 + 9, 1707, 0);
    EXPECT_EQ(zk_lw(LASTBOUT_PAD_CELL), 0u);
    EXPECT_EQ(zk_lw(LASTBOUT_PAD_OFFSET), 52u);
    stand(2000 + 32 * 6 + 9, 1707, 1);
    EXPECT_EQ(zk_lw(LASTBOUT_PAD_OFFSET), 104u);
    EXPECT_EQ(mem_rs16(zk_slot(2, 6)), 2175);
}

// Every path of the frame ends with one update: its floor-art call and its boss camera.
TEST_F(Lastbout, OneFrameEndUpdateOnEveryPath) {
    struct path_case {
        const char *name;
        u16 state, timeout, defeat;
    } cases[] = {
        {"a step", 0, 0, 0},        {"another step", 6, 0, 0},
        {"a walk", 5, 0, 0},        {"an unknown state", 10, 0, 0},
        {"time-out", 2, 0xFF00, 0}, {"defeat", 8, 0, 50},
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        zk_lw_set(LASTBOUT_STATE, c.state);
        zk_lw_set(LASTBOUT_TIMEOUT, c.timeout);
        zk_lw_set(LASTBOUT_DEFEAT, c.defeat);
        zk_lw_set(LASTBOUT_WALK, 100);
        zk_trace_start();
        for (u32 f = 0; f < 3; f++) frame();
        EXPECT_EQ(zk_trace_of("port_pel_floor_art"),
                  std::vector<zk_call>(3, zk_call{"port_pel_floor_art", {-1}}));
        EXPECT_EQ(zk_trace_of("port_rp_boss_camera"),
                  std::vector<zk_call>(3, zk_call{"port_rp_boss_camera", {1}}));
        EXPECT_EQ(gv_rd(GV_rest_timer), 0);
    }
}

// The whole fight with a stomp on the boss at each step's first frame and a walk through each
// gate, every state in order twice, the act's end 360 frames after the tenth
// stomp. The hashes of two runs agree.
struct fight_run {
    std::vector<u64> hashes;
    std::vector<u16> states;
    u32 after_last = 0, bounces = 0, frames = 0, frame_ends = 0, walk_art = 0;
};
fight_run fight(void) {
    fight_run r;
    zk_reset();
    zk_lastbout_arena(FLOOR_BYTE);
    zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
    zk_trace_start();
    std::vector<u64> &hashes = r.hashes;
    std::vector<u16> *states = &r.states;
    u32 *after_last = &r.after_last;
    u32 f = 0;
    auto step = [&] {
        zk_lastbout_frame(f++);
        hashes.push_back(zk_hash());
        const u16 s = mem_r16(LW + LASTBOUT_STATE);
        if (states->empty() || states->back() != s) states->push_back(s);
    };
    // Past each odd state's threshold, from the neutral place.
    const std::pair<s16, s16> through[5] = {{NEUTRAL_X, 1700},
                                            {2300, NEUTRAL_Y},
                                            {1900, NEUTRAL_Y},
                                            {NEUTRAL_X, 1990},
                                            {2450, NEUTRAL_Y}};
    for (u32 stomp = 0; stomp < 10; stomp++) {
        const s16 bx = mem_rs16(LW + LASTBOUT_X), bz = mem_rs16(LW + LASTBOUT_Z);
        const s16 by = mem_rs16(LW + LASTBOUT_Y);
        zk_stomp(bx, static_cast<s16>(bz + 40), by);
        step();
        zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
        if (stomp == 9) break;
        const u16 s = mem_r16(LW + LASTBOUT_STATE);
        for (u32 n = 0; n < 200 && mem_r16(LW + LASTBOUT_STATE) == s; n++) step();
        for (u32 n = 0; n < 10; n++) step(); // waiting at the gate
        const auto [x, y] = through[stomp % 5];
        zk_place(x, 32, y, 1);
        step();
        zk_place(NEUTRAL_X, 32, NEUTRAL_Y, 1);
        for (u32 n = 0; n < 5; n++) step();
    }
    *after_last = 0;
    while (gv_rd(GV_act_done) == 0 && *after_last < 1000) {
        step();
        (*after_last)++;
    }
    r.bounces = static_cast<u32>(zk_trace_of("port_homing_boss_bounce").size());
    r.frames = f;
    for (const zk_call &c : zk_trace_of("port_pel_floor_art"))
        if (c.args[0] == -1) r.frame_ends++;
    r.walk_art = static_cast<u32>(zk_trace_of("port_pel_floor_art").size()) - r.frame_ends;
    zk_trace_stop();
    return r;
}

TEST_F(Lastbout, WholeFightReachesTheActEnd) {
    const fight_run a = fight();
    // Every gate was opened by its step and closed again behind the hero.
    for (const std::vector<u16> &g : GATES)
        for (u16 off : g) EXPECT_EQ(mem_r16(zk_cell_addr(off)), 0x8500u) << off;
    EXPECT_EQ(gv_rd(GV_act_done), 1);
    const fight_run b = fight();
    EXPECT_EQ(a.bounces, 10u);
    EXPECT_EQ(a.states,
              (std::vector<u16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.after_last, 360u);
    EXPECT_EQ(a.frame_ends, a.frames); // one frame-end update a frame
    EXPECT_EQ(a.walk_art, 10u);        // one per walk, two for the walk out of state 9
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.states, b.states);
}

} // namespace
