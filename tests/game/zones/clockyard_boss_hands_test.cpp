// Zone 7's boss hands, arms and chain through the boss act's frame on the kit's arena: the
// arena-0 hand seeking, parking and its one attack, the stomp check of every arena and hand as
// one table with the hit's effects, the swinging hands' re-arming, the swing against the kit's
// sine table, the arm's links at eighths, and the chain's launch, flight, chase and parking
// against the trail routine itself and against the trail's slow reference.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/trail_ref.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;
constexpr u32 LINKS[2] = {1, 8}, COMPANION[2] = {16, 15};
constexpr u32 TRAIL = LW + 60;
constexpr u8 FLOOR = 0x30;

u32 hand_l(u32 i, u32 f) {
    return mem_r32(zk_cyb_hand(i) + f);
}
u16 collision(u32 i) {
    return mem_r16(zk_slot(LINKS[i], 4));
}

class ClockyardHands : public ::testing::Test {
  protected:
    u32 n_ = 1;
    void SetUp() override {
        zk_reset();
        zk_cyb_arena(FLOOR);
    }
    void frame() { zk_cyb_frame(n_++); }
    // Arena a with its hands in play: phase a, no intro, both hands alive with timers t1, t2
    // (arenas 1 and 2: hand 2's angles half a turn on).
    void arena(u16 a, u16 t1, u16 t2) {
        zk_lw_set(54, a);
        zk_lw_set(46, 0);
        zk_cyb_hand_set(0, 10, t1);
        zk_cyb_hand_set(1, 10, t2);
        if (a != 0) {
            zk_cyb_hand_set(1, 14, 0x0400);
            zk_cyb_hand_set(1, 16, 0x0400);
        }
    }
};

// --- Arena 0 -----------------------------------------------------------------------------------

TEST_F(ClockyardHands, ArenaZeroHandsSeekInHalfStepsAndParkAtHome) {
    arena(0, 0, 0);
    zk_place(0x0590, 0x0200, 0x05B0, 1); // on hand 1's anchor, out of hand 2's reach
    for (u32 f = 1; f <= 64; f++) {
        frame();
        EXPECT_EQ(hand_l(0, 0), 0x05900000u) << f;
        EXPECT_EQ(hand_l(0, 6), 0x05900000u + f * 0x8000u) << f;
        EXPECT_EQ(hand_l(1, 0), 0x05B00000u + f * 0x8000u) << f; // toward home 0x05D0, 0x0550
        // Downward the integer meets home's half a step early: 63 steps, then it stays.
        EXPECT_EQ(hand_l(1, 6), f < 63 ? 0x05700000u - f * 0x8000u : 0x05508000u) << f;
        EXPECT_EQ(zk_cyb_hand_w(0, 14), 0) << f;
        EXPECT_EQ(zk_cyb_hand_w(1, 14), 0) << f;
        EXPECT_EQ(zk_cyb_hand_w(0, 10), 0) << f;
    }
    // Both arrive: hand 1 over the hero attacks, hand 2 at home parks, frame after frame.
    frame();
    EXPECT_EQ(zk_cyb_hand_w(0, 10), 187);
    EXPECT_EQ(zk_sound(), 0x5A);
    for (u32 f = 0; f < 5; f++) {
        frame();
        EXPECT_EQ(zk_cyb_hand_w(1, 14), 0xFF00) << f;
        EXPECT_EQ(hand_l(1, 0), 0x05D00000u) << f;
        EXPECT_EQ(hand_l(1, 6), 0x05508000u) << f;
    }
    // The hero within hand 2's reach: it leaves at once.
    zk_place(0x05D0, 0x0200, 0x0560, 1);
    frame();
    EXPECT_EQ(zk_cyb_hand_w(1, 14), 0);
    EXPECT_EQ(hand_l(1, 6), 0x05510000u);
}

TEST_F(ClockyardHands, ReachIsASquaredDistanceOf0x8FFFromTheAnchor) {
    struct row {
        s16 dx, dy;
        bool reach;
    };
    const row rows[] = {{47, 9, true},  {-47, -9, true}, {47, 10, false}, {48, 0, false},
                        {0, -47, true}, {9, 47, true},   {0, 48, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + ", " + std::to_string(r.dy));
        zk_reset();
        zk_cyb_arena(FLOOR);
        arena(0, 0, 0);
        zk_cyb_hand_at(0, 0x0590, 0x0220, 0x05B0); // on its anchor; home lies at lower X
        const s16 hx = static_cast<s16>(0x0590 + r.dx), hy = static_cast<s16>(0x05B0 + r.dy);
        zk_place(hx, 0x0200, hy, 1);
        frame();
        u32 want_x = 0x05900000u, want_y = 0x05B00000u;
        if (r.reach) {
            if (r.dx) want_x += r.dx > 0 ? 0x8000u : 0u - 0x8000u;
            if (r.dy) want_y += r.dy > 0 ? 0x8000u : 0u - 0x8000u;
        } else {
            want_x -= 0x8000u; // toward home X 0x0570, Y already there
        }
        EXPECT_EQ(hand_l(0, 0), want_x);
        EXPECT_EQ(hand_l(0, 6), want_y);
    }
}

TEST_F(ClockyardHands, AMovingHeroIsFollowedAndNeverAttacked) {
    arena(0, 0, 0);
    zk_cyb_hand_at(0, 0x0590, 0x0220, 0x05B0);
    for (u32 f = 1; f <= 40; f++) {
        zk_place(static_cast<s16>(0x0590 + f), 0x0200, 0x05B0, 1);
        frame();
        EXPECT_EQ(hand_l(0, 0), 0x05900000u + f * 0x8000u) << f;
        EXPECT_EQ(zk_cyb_hand_w(0, 10), 0) << f;
    }
}

TEST_F(ClockyardHands, OneAttackRisesSlamsLiesStillAndClimbs) {
    arena(0, 0, 0);
    zk_place(0x0590, 0x0200, 0x0590, 1); // under hand 1, within its reach, on no stomp cell
    frame();
    ASSERT_EQ(zk_cyb_hand_w(0, 10), 187);
    std::vector<s16> steps;
    std::vector<u16> sounds;
    for (u16 t = 187; t >= 1; t--) {
        mem_w16(zk_slot(COMPANION[0], OBJ_SLOT_ANIM_POS), 0x55);
        mem_w16(zk_slot(LINKS[0], 4), 0x7777);
        mem_w16(zk_slot(LINKS[0] + 1, 4), 0x7777);
        const s16 before = static_cast<s16>(zk_cyb_hand_w(0, 4));
        frame();
        steps.push_back(static_cast<s16>(zk_cyb_hand_w(0, 4) - before));
        if (zk_sound()) sounds.push_back(zk_sound());
        EXPECT_EQ(zk_cyb_hand_w(0, 10), t - 1) << t;
        const bool still = t >= 33 && t <= 151;
        const bool pulse = still && t % 8 == 0;
        EXPECT_EQ(mem_r16(zk_slot(COMPANION[0], OBJ_SLOT_ANIM_POS)), pulse ? 0 : 0x55) << t;
        const u16 want = still ? 0 : t <= 32 ? 0x1B15 : 0x7777;
        EXPECT_EQ(collision(0), want) << t;
        EXPECT_EQ(mem_r16(zk_slot(LINKS[0] + 1, 4)), want) << t;
    }
    std::vector<s16> want;
    want.insert(want.end(), 25, 1);
    want.insert(want.end(), 11, -8);
    want.insert(want.end(), 119, 0);
    want.insert(want.end(), 32, 2);
    EXPECT_EQ(steps, want);
    std::vector<u16> want_sounds = {0xC3, 0x81};
    for (u16 t = 144; t >= 40; t = static_cast<u16>(t - 8)) want_sounds.push_back(0x92);
    EXPECT_EQ(sounds, want_sounds);
    EXPECT_EQ(zk_cyb_hand_w(0, 4), 0x0220 + 1); // 25 up, 88 down, 64 back up
}

TEST_F(ClockyardHands, ADestroyedArenaZeroHandStaysAndCountsAsParked) {
    arena(0, 50, 0);
    zk_cyb_hand_set(0, 12, 0);
    zk_cyb_hand_set(0, 14, 0);
    zk_place(0x0590, 0x0200, 0x0590, 1);
    const u32 x = hand_l(0, 0), y = hand_l(0, 6);
    frame();
    EXPECT_EQ(zk_cyb_hand_w(0, 14), 0xFF00);
    EXPECT_EQ(zk_cyb_hand_w(0, 10), 50);
    EXPECT_EQ(hand_l(0, 0), x);
    EXPECT_EQ(hand_l(0, 6), y);
}

// --- The stomp check and the hit ----------------------------------------------------------

constexpr u16 CELLS[3][2] = {{0x2B54, 0x2958}, {0x3364, 0x3168}, {0x3B74, 0x3978}};

// The hand i of arena a lying still (arena 0: timer 100; else 60, the frame makes it 59).
void still(u32 a, u32 i) {
    zk_lw_set(54, static_cast<u16>(a));
    zk_lw_set(46, 0);
    for (u32 h = 0; h < 2; h++) {
        zk_cyb_hand_set(h, 10, h == i ? (a == 0 ? 100 : 60) : (a == 0 ? 0 : 500));
        zk_cyb_hand_set(h, 14, h == 1 && a != 0 ? 0x0400 : 0);
    }
}

TEST_F(ClockyardHands, StompCheckTable) {
    struct row {
        const char *what;
        bool out_x, out_y; // one step out of the window from its inside corner
        s16 dz;            // above the limit
        s16 hurt;
        bool other_cell, hit;
    };
    const row rows[] = {
        {"corner, one above the limit", false, false, 1, 0, false, true},
        {"corner, at the limit", false, false, 0, 0, false, false},
        {"X one outside", true, false, 1, 0, false, false},
        {"Y one outside", false, true, 1, 0, false, false},
        {"still invulnerable", false, false, 1, 10, false, true},
        {"being hurt", false, false, 1, -2, false, false},
        {"another cell word", false, false, 1, 0, true, false},
    };
    for (u32 a = 0; a < 3; a++) {
        for (u32 i = 0; i < 2; i++) {
            for (const row &r : rows) {
                SCOPED_TRACE("arena " + std::to_string(a) + " hand " + std::to_string(i + 1) +
                             ": " + r.what);
                zk_reset();
                zk_cyb_arena(FLOOR);
                still(a, i);
                const zk_point c = zk_cyb_stomp_point(a, i);
                // Hand 2's window mirrors hand 1's, so its outside steps go the other way.
                const s16 out = i == 0 ? 1 : -1;
                const s16 x = static_cast<s16>(c.x - (r.out_x ? out : 0));
                const s16 y = static_cast<s16>(c.y + (r.out_y ? out : 0));
                zk_place(x, static_cast<s16>(c.z - 1 + r.dz), y, 1);
                ASSERT_EQ(zk_cell_of(x, y), CELLS[a][i]);
                if (r.other_cell) mem_w16(P + PLAYER_REC_CELL, static_cast<u16>(CELLS[a][i] + 2));
                mem_w16(P + PLAYER_REC_HURT, static_cast<u16>(r.hurt));
                frame();
                EXPECT_EQ(zk_cyb_hand_w(i, 12), r.hit ? 3 : 4);
                EXPECT_EQ(zk_cyb_hand_w(1 - i, 12), 4);
                if (r.hit) {
                    EXPECT_EQ(zk_sound(), 0x59);
                }
            }
        }
    }
}

TEST_F(ClockyardHands, HitEffectsTable) {
    struct row {
        u32 arena, hand;
        bool other_alive;
        u16 hp, timer, other_timer; // other_timer 0: not checked
    };
    // In arena 1 hand 1 goes first and sends hand 2 to 360 (which its own step that frame then
    // counts to 359); in arena 2 hand 2 goes first and sends hand 1 to 360 (already stepped).
    const row rows[] = {
        {0, 0, true, 4, 32, 0},    {0, 1, true, 1, 32, 0},   {1, 0, true, 4, 660, 359},
        {1, 0, false, 2, 360, 0},  {1, 1, true, 4, 660, 0},  {1, 1, false, 2, 660, 0},
        {2, 1, true, 3, 660, 360}, {2, 1, false, 2, 360, 0}, {2, 0, true, 1, 660, 0},
        {2, 0, false, 2, 660, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("arena " + std::to_string(r.arena) + " hand " + std::to_string(r.hand + 1) +
                     " hp " + std::to_string(r.hp));
        zk_reset();
        zk_cyb_arena(FLOOR);
        still(r.arena, r.hand);
        zk_cyb_hand_set(r.hand, 12, r.hp);
        if (!r.other_alive) zk_cyb_hand_set(1 - r.hand, 12, 0);
        const zk_point c = zk_cyb_stomp_point(r.arena, r.hand);
        zk_place(c.x, c.z, c.y, 1);
        mem_w16(zk_slot(COMPANION[r.hand], OBJ_SLOT_ANIM_POS), 0x55);
        frame();
        EXPECT_EQ(zk_cyb_hand_w(r.hand, 10), r.timer);
        if (r.other_timer) {
            EXPECT_EQ(zk_cyb_hand_w(1 - r.hand, 10), r.other_timer);
        }
        EXPECT_EQ(zk_cyb_hand_w(r.hand, 12), r.hp - 1);
        EXPECT_EQ(zk_lw(56), 60); // flash
        EXPECT_EQ(zk_lw(52), 69); // grace 70, its first frame run
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 10);
        EXPECT_EQ(collision(r.hand), 0x1B15);
        EXPECT_EQ(mem_r16(zk_slot(LINKS[r.hand] + 1, 4)), 0x1B15);
        EXPECT_EQ(zk_sound(), r.hp == 1 ? 0x54 : 0x59);
        EXPECT_EQ(mem_r16(zk_slot(COMPANION[r.hand], OBJ_SLOT_ANIM_POS)), r.hp == 1 ? 0x0C : 0x55);
    }
}

// Arenas 1 and 2 after the swing: the timer's run-out re-arms the hand touchable with 600 while
// both hands live and 300 once the other is destroyed; a still frame leaves it harmless; a
// swinging frame leaves the collision words alone.
TEST_F(ClockyardHands, SwingingHandsReArmAtZeroAndAreHarmlessWhileStill) {
    struct row {
        u32 arena, hand;
        u16 timer;
        bool other_alive;
        u16 timer_after, collision;
    };
    const row rows[] = {
        {1, 0, 1, true, 600, 0x1B15},  {1, 0, 1, false, 300, 0x1B15},
        {1, 1, 1, true, 600, 0x1B15},  {1, 1, 1, false, 300, 0x1B15},
        {2, 1, 1, true, 600, 0x1B15},  {2, 1, 1, false, 300, 0x1B15},
        {2, 0, 1, false, 300, 0x1B15}, {1, 0, 51, true, 50, 0},
        {2, 1, 51, true, 50, 0},       {1, 1, 200, true, 199, 0x7777},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("arena " + std::to_string(r.arena) + " hand " + std::to_string(r.hand + 1) +
                     " timer " + std::to_string(r.timer) + (r.other_alive ? "" : ", other down"));
        zk_reset();
        zk_cyb_arena(FLOOR);
        n_ = 1; // no eighth frame: arena 2 does not shoot
        arena(static_cast<u16>(r.arena), 500, 500);
        zk_cyb_hand_set(r.hand, 10, r.timer);
        if (!r.other_alive) zk_cyb_hand_set(1 - r.hand, 12, 0);
        for (u32 k : {LINKS[r.hand], LINKS[r.hand] + 1}) mem_w16(zk_slot(k, 4), 0x7777);
        frame();
        EXPECT_EQ(zk_cyb_hand_w(r.hand, 10), r.timer_after);
        EXPECT_EQ(collision(r.hand), r.collision);
        EXPECT_EQ(mem_r16(zk_slot(LINKS[r.hand] + 1, 4)), r.collision);
        EXPECT_EQ(zk_cyb_hand_w(r.hand, 12), 4); // the hero stands on no stomp cell
    }
}

// --- Swing, arm and chain -----------------------------------------------------------------------

s32 kit_sine(u16 offset) {
    return static_cast<s32>(std::lround(16384.0 * std::sin((offset / 2) * M_PI / 512.0)));
}

TEST_F(ClockyardHands, SwingFollowsTheSineTableWithHandTwoHalfATurnOn) {
    arena(1, 400, 700);
    const s32 cx[2] = {0x0688, 0x06C8}, cy[2] = {0x06A8, 0x0668};
    for (u32 f = 1; f <= 256; f++) {
        u16 a[2], b[2];
        for (u32 i = 0; i < 2; i++) {
            a[i] = zk_cyb_hand_w(i, 14);
            b[i] = zk_cyb_hand_w(i, 16);
        }
        EXPECT_EQ(a[1], (a[0] + 0x0400) & 0x07FE) << f;
        EXPECT_EQ(b[1], (b[0] + 0x0400) & 0x07FE) << f;
        frame();
        for (u32 i = 0; i < 2; i++) {
            const s32 s1 = kit_sine(a[i]), s2 = kit_sine(b[i]);
            EXPECT_EQ(hand_l(i, 0), static_cast<u32>((cx[i] << 16) + s1 * 64)) << f;
            EXPECT_EQ(hand_l(i, 6), static_cast<u32>((cy[i] << 16) - s1 * 64)) << f;
            EXPECT_EQ(static_cast<s16>(zk_cyb_hand_w(i, 4)),
                      0x01A0 + static_cast<s32>(std::floor(s2 / 2048.0)))
                << f;
            EXPECT_EQ(zk_cyb_hand_w(i, 14), (a[i] + 8) & 0x07FE) << f;
            EXPECT_EQ(zk_cyb_hand_w(i, 16), (b[i] + 0x12) & 0x07FE) << f;
        }
    }
    EXPECT_EQ(zk_cyb_hand_w(0, 14), 0); // 256 frames a swing
    EXPECT_EQ(zk_cyb_hand_w(0, 10), 400 - 256);
}

// x >> 3 rounded down, as the arm's eighths step.
s32 eighth(s64 d) {
    return static_cast<s32>(std::floor(static_cast<double>(d) / 8.0));
}

TEST_F(ClockyardHands, ArmLinksSitAtEighthsFromTheShoulder) {
    // During the intro the hands stay; hand 1 at a fraction below its shoulder's X.
    mem_w32(zk_cyb_hand(0) + 0, 0x05400001u);
    mem_w32(zk_cyb_hand(0) + 6, 0x05A0C000u);
    zk_cyb_hand_set(0, 4, 0x0230);
    frame();
    struct arm {
        u32 first;
        s64 sx, sz, sy;
    };
    const arm arms[2] = {{1, 0x0558, 0x0208, 0x0570}, {8, 0x0590, 0x0208, 0x0538}};
    for (u32 i = 0; i < 2; i++) {
        const s64 hx = static_cast<s32>(hand_l(i, 0)), hy = static_cast<s32>(hand_l(i, 6));
        const s64 hz = static_cast<s64>(zk_cyb_hand_w(i, 4)) << 16;
        const s64 sx = arms[i].sx << 16, sz = arms[i].sz << 16, sy = arms[i].sy << 16;
        const s32 dx = eighth(hx - sx), dz = eighth(hz - sz), dy = eighth(hy - sy);
        for (u32 k = 1; k <= 6; k++) {
            SCOPED_TRACE("hand " + std::to_string(i + 1) + " link " + std::to_string(k));
            const u32 s = arms[i].first + k - 1;
            EXPECT_EQ(mem_r32(zk_slot(s, OBJ_SLOT_X)), static_cast<u32>(sx + k * dx));
            EXPECT_EQ(mem_r16(zk_slot(s, OBJ_SLOT_Z)), static_cast<u16>((sz + k * dz) >> 16));
            EXPECT_EQ(mem_r32(zk_slot(s, OBJ_SLOT_Y)), static_cast<u32>(sy + k * dy));
        }
        const u32 h = arms[i].first + 6;
        EXPECT_EQ(mem_r32(zk_slot(h, OBJ_SLOT_X)), hand_l(i, 0));
        EXPECT_EQ(mem_r32(zk_slot(h, OBJ_SLOT_Z)), static_cast<u32>(zk_cyb_hand_w(i, 4)) << 16);
        EXPECT_EQ(mem_r32(zk_slot(h, OBJ_SLOT_Y)), hand_l(i, 6));
    }
    EXPECT_EQ(mem_r32(zk_slot(1, OBJ_SLOT_X)), 0x05580000u - 0x30000u); // floor of -0x17FFFF / 8
}

// The chain's state the trail works on: its record, the ring and the five link slots.
struct chain_state {
    std::vector<u8> bytes;
};
chain_state chain_save(void) {
    chain_state c;
    for (u32 i = 0; i < 30; i++) c.bytes.push_back(mem_r8(TRAIL + i));
    for (u32 i = 0; i < 370; i++) c.bytes.push_back(mem_r8(GT_height_map.addr + i));
    for (u32 i = 0; i < 5 * 52; i++) c.bytes.push_back(mem_r8(zk_slot(18) + i));
    return c;
}
void chain_load(const chain_state &c) {
    u32 j = 0;
    for (u32 i = 0; i < 30; i++) mem_w8(TRAIL + i, c.bytes[j++]);
    for (u32 i = 0; i < 370; i++) mem_w8(GT_height_map.addr + i, c.bytes[j++]);
    for (u32 i = 0; i < 5 * 52; i++) mem_w8(zk_slot(18) + i, c.bytes[j++]);
}

TEST_F(ClockyardHands, ChainLaunchesFliesChasesAndParksLikeTheTrail) {
    arena(1, 121, 700);
    zk_cyb_hand_set(0, 14, 0x0100);
    zk_place(0x0700, 0x0190, 0x0700, 1);
    frame();
    const u16 hx = zk_cyb_hand_w(0, 0), hz = zk_cyb_hand_w(0, 4), hy = zk_cyb_hand_w(0, 6);
    EXPECT_EQ(zk_sound(), 0x4E);
    EXPECT_EQ(mem_r16(TRAIL + 22), hx + 0x0B + 0x0100);
    EXPECT_EQ(mem_r16(TRAIL + 24), hz);
    EXPECT_EQ(mem_r16(TRAIL + 26), hy + 0x0A + 0x0100);
    EXPECT_EQ(mem_r16(TRAIL + 28), 209);
    u32 fixed = 1, chased = 0;
    for (u32 f = 2; mem_r16(TRAIL + 28) != 0; f++) {
        ASSERT_LT(f, 400u);
        // The hero wanders; the trail routine run by hand on the same state is the oracle.
        zk_place(static_cast<s16>(0x0700 - 2 * f), static_cast<s16>(0x0190 + (f & 15)),
                 static_cast<s16>(0x0680 + f), 1);
        const chain_state before = chain_save();
        frame();
        const chain_state after = chain_save();
        chain_load(before);
        const s16 left = static_cast<s16>(mem_r16(TRAIL + 28) - 1);
        mem_w16(TRAIL + 28, static_cast<u16>(left));
        if (left <= 199) {
            mem_w16(TRAIL + 22, mem_r16(P + PLAYER_REC_X));
            mem_w16(TRAIL + 24, mem_r16(P + PLAYER_REC_Z));
            mem_w16(TRAIL + 26, mem_r16(P + PLAYER_REC_Y));
            chased++;
        } else {
            fixed++;
        }
        reg_set_l(0x060A8080u, TRAIL);
        reg_set_w(0x060A807Cu, 4);
        reg_set_l(0x060A809Cu, zk_slot(18));
        G_SegmentTrail_SteerHead();
        reg_set_l(0x060A8080u, LW);
        EXPECT_EQ(chain_save().bytes, after.bytes) << f;
        chain_load(after);
    }
    EXPECT_EQ(fixed, 10u);
    EXPECT_EQ(chased, 200u);
    frame();
    EXPECT_EQ(mem_r16(TRAIL + 6), 1);
    EXPECT_EQ(mem_r16(TRAIL + 10), 0x0060);
    EXPECT_EQ(mem_r16(TRAIL + 12), 1);
    EXPECT_EQ(mem_r16(TRAIL + 28), 0);
}

// The chain from its launch to its parking against the trail's slow reference: the launch frame
// places the head ahead of hand 1 and aims it 0x100 on along both axes, the next nine frames fly
// toward that point, the 200 after chase the wandering hero's words; every frame the record, the
// ring and the five links (four segments on from slot 18, the ring read 12 entries nearer) as
// the reference has them; then the head is parked and laid without steering.
TEST_F(ClockyardHands, ChainFollowsTheTrailReference) {
    arena(1, 121, 700);
    zk_cyb_hand_set(0, 14, 0x0100);
    zk_place(0x0700, 0x0190, 0x0700, 1);
    ref_tables();
    ref_state s = ref_read(TRAIL);
    // The launch frame does not move the hand: the head starts from where it is.
    const u16 hx = zk_cyb_hand_w(0, 0), hz = zk_cyb_hand_w(0, 4), hy = zk_cyb_hand_w(0, 6);
    s.x = static_cast<u32>(static_cast<u16>(hx + 0x0B)) << 16 | (s.x & 0xFFFFu);
    s.y = static_cast<u32>(static_cast<u16>(hy + 0x0A)) << 16 | (s.y & 0xFFFFu);
    s.z = static_cast<s16>(hz);
    s.heading = 0;
    s.tx = static_cast<s16>(hx + 0x0B + 0x0100);
    s.tz = static_cast<s16>(hz);
    s.ty = static_cast<s16>(hy + 0x0A + 0x0100);
    std::vector<ref_segment> segs;
    u32 chased = 0;
    for (u32 f = 1; f <= 210; f++) {
        SCOPED_TRACE(testing::Message() << "chain frame " << f);
        if (f > 1)
            zk_place(static_cast<s16>(0x0700 - 2 * f), static_cast<s16>(0x0190 + (f & 15)),
                     static_cast<s16>(0x0680 + f), 1);
        if (210 - f <= 199) {
            s.tx = mem_rs16(P + PLAYER_REC_X);
            s.tz = mem_rs16(P + PLAYER_REC_Z);
            s.ty = mem_rs16(P + PLAYER_REC_Y);
            chased++;
        }
        const u8 random = mem_r8(gv_rd(GV_random_cursor) + 1);
        ref_steer(s, random, 4, zk_slot(18), segs);
        frame();
        ASSERT_EQ(mem_r16(TRAIL + 28), 210 - f);
        ASSERT_EQ(segs.size(), 5u);
        ASSERT_TRUE(ref_matches(TRAIL, s, zk_slot(18), segs));
    }
    EXPECT_EQ(chased, 200u);
    s.x = 1u << 16 | (s.x & 0xFFFFu);
    s.z = 96;
    s.y = 1u << 16 | (s.y & 0xFFFFu);
    ref_lay(s, 4, zk_slot(18), segs);
    frame();
    EXPECT_EQ(mem_r16(TRAIL + 28), 0);
    EXPECT_TRUE(ref_matches(TRAIL, s, zk_slot(18), segs));
}

TEST_F(ClockyardHands, ChainParksWhenBothArenaOneHandsAreDownWhileTheyStillSink) {
    arena(1, 500, 500);
    zk_cyb_hand_set(0, 12, 0);
    zk_cyb_hand_set(1, 12, 0);
    zk_cyb_hand_set(0, 4, 0x0183);
    zk_cyb_hand_set(1, 4, 0x0170);
    mem_w16(TRAIL + 28, 150);
    mem_w32(TRAIL + 6, 0x06000000u);
    frame();
    EXPECT_EQ(mem_r16(TRAIL + 28), 0);
    EXPECT_NEAR(mem_r16(TRAIL + 6), 0x0600, 1); // steered this frame, parked from the next
    frame();
    EXPECT_EQ(mem_r16(TRAIL + 6), 1);
    EXPECT_EQ(mem_r16(TRAIL + 10), 0x0060);
    EXPECT_EQ(mem_r16(TRAIL + 12), 1);
    for (u32 f = 0; f < 3; f++) frame();
    EXPECT_EQ(zk_cyb_hand_w(0, 4), 0x0180); // destroyed hands sink to the arena's floor and stop
    EXPECT_EQ(zk_cyb_hand_w(1, 4), 0x0170);
    EXPECT_EQ(zk_cyb_hand_w(0, 10), 500);
}

TEST_F(ClockyardHands, ChainStepKeepsLevelWorkOnTheGameStack) {
    const u32 sp = reg_l(0x060A80BCu);
    reg_set_l(0x060A8080u, LW);
    mem_w16(TRAIL + 28, 0);
    G_LevelMain_Clockyard3_Boss(5);
    EXPECT_EQ(reg_l(0x060A8080u), LW);
    EXPECT_EQ(reg_l(0x060A80BCu), sp);
    EXPECT_EQ(mem_r32(sp - 4), LW);                 // pushed there while the trail worked on +60
    EXPECT_EQ(mem_r16(zk_slot(18, OBJ_SLOT_X)), 1); // the parked head's ring entries laid
    EXPECT_EQ(mem_r16(zk_slot(22, OBJ_SLOT_Z)), 0x0060);
}

} // namespace
