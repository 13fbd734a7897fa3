// The items over a small run-list rig: bombs (reach, ring loss, sounds, scattered rings, the
// hit flash's path), scattered rings' flight and bounce, timer markers by stage parity and by
// course place on high nodes, time gates' split, count-down, digits and pay-out, bonus rings
// closing in, and the bonus count's flight, shrink, blink and digits.
#include "special/ss_figure.h"
#include "special/ss_items.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_render.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_hud_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/special/ss_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

namespace ci = ss_course_image;
namespace hi = ss_hud_image;

// One whole unit in 16.16 fixed point, so 24 * U is 0x180000 and a stored value shifted right by
// 16 gives whole units.
constexpr s32 U = 0x10000;
constexpr u32 PLAYER = ci::RIG_PLAYER, CAMERA = ci::RIG_CAMERA;
constexpr u32 FIG = 0x060488FCu;
// Routine addresses, compared with an object's routine word to tell what state it is in. The _INIT
// ones are put in by make() and replaced on the object's first run, as BOMB_INIT becomes BOMB; the
// others are the running states that live() counts.
constexpr u32 BOMB_INIT = 0x06050A40u, BOMB = 0x06050A64u, SCATTER = 0x06050C94u,
              FLASH = 0x06050DE4u, MARKER_A_INIT = 0x06050E98u, MARKER_B_INIT = 0x06050EA8u,
              GATE_INIT = 0x0605102Cu, GATE = 0x06051068u, BONUS_RING = 0x060513CCu,
              BONUS_COUNT = 0x060515B4u;

// A snapshot of one draw call. The matrix and the gate's texture words are shared and change
// between calls, so they have to be copied at the call and cannot be read back once the tick has
// ended.
struct draw {
    u32 kind, data, model, sprite;
    s16 frame;
    s32 x;        // a screen sprite's whole X
    s32 tx;       // the current matrix's X translation (16.16)
    s16 tex_tens; // the gate's texture words at the call
    s16 tex_ones;
};
std::vector<draw> s_draws;
// Only kinds from 8 up are read as sprite records, with the sprite at +44 and the frame at +20;
// lower kinds get zeros there. The word at +48 is read for every kind, so x means something only
// for screen sprites.
void record_draw(u32 kind, u32 data, u32 model, u32) {
    const u32 m = ss_mtx_current();
    s_draws.push_back({kind, data, model, kind >= 8 ? mem_r32(data + 44) : 0,
                       kind >= 8 ? mem_rs16(data + 20) : s16{0}, mem_rs32(data + 48) >> 16,
                       mem_rs32(ss_mtx_el(m, 0, 3)), mem_rs16(hi::GATE_TENS_WORD),
                       mem_rs16(hi::GATE_ONES_WORD)});
}

using ss_test_kit::live;
using ss_test_kit::routine_of;
using ss_test_kit::seq;
using ss_test_kit::seqs;

// Table tests call SetUp() and TearDown() themselves for each row, so that every row starts from a
// fresh memory image, random seed and draw list; code added to either must bear being run many
// times in one test.
class SsItems : public ::testing::Test {
  protected:
    // The image reset comes first because the steps after it write into that memory. The player
    // starts 2000 units away, so an object made near the origin can go through its setup tick
    // without being reached.
    void SetUp() override {
        ss_image::reset();
        ci::install();
        ci::install_play();
        hi::install();
        ss_test_kit::frame_start(true);
        ci::chain({1, 1, 1, 1}, {0, 0, 0, 0});
        ci::rig_place(0, 0);
        ci::rig_at(0, 0, 2000 * U);
        ss_Rand_Seed();
        s_draws.clear();
        ss_draw_hook = record_draw;
    }
    // The hook is global, so it is cleared here to keep later tests from recording into s_draws.
    void TearDown() override { ss_draw_hook = nullptr; }
    // Makes an object in run list 2 that still has to run its setup routine, so a tick is needed
    // before its fields are ready. Returns the address of its data, not of its record. The key is
    // a course place: the node in the top byte and the place within it in the low half, so
    // rig_place(1, 0x800000) matches 0x01008000.
    u32 make(u32 setup, s32 x, s32 y, s32 z, u32 key = 0x01000000u) {
        const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
        mem_w32(rec + SS_OBJ_ROUTINE, setup);
        const u32 d = rec + SS_OBJ_DATA;
        ci::put_position(d, x, y, z);
        mem_w32(d + SS_OD_PASS_KEY, key);
        return d;
    }
    // Kind 0 is a logic tick and 1 a draw tick. The kind is written before the walk because the
    // objects' routines act on it. The lists run in order from 0 to 3, and an object created
    // during a walk can still run in that same walk.
    void tick(u8 kind) {
        ss_wr(SV_ss_tick_kind, kind);
        for (u32 k = 0; k < 4; k++) ss_Obj_RunList(ss_run_list(k));
    }
    // Empties the sound ring by making head and tail equal, so that seqs() gives only what is
    // queued afterwards. It does not touch the player's ring count.
    void ring_reset(void) {
        mem_w8(SV_ss_snd_head.addr, 0);
        mem_w8(SV_ss_snd_tail.addr, 0);
    }
    u8 flags(void) { return mem_r8(FIG + SS_FIG_FLAGS); }
    // Replaces the whole flag byte, so bits left out of f are cleared.
    void set_flags(u8 f) { mem_w8(FIG + SS_FIG_FLAGS, f); }
};

// --- Bombs ---------------------------------------------------------------------------------------

TEST_F(SsItems, BombTakesFiveRingsAtMostAndThrowsThemOut) {
    struct row {
        // The ring count before the hit and after it. The loss is the smaller of the count and 5:
        // 7 rings leave 2 and throw out 5, while 3 leave none and throw out 3.
        s16 rings, left;
        // The first sound comes with every hit, the second only when there were rings to lose.
        std::vector<seq> sounds;
        size_t scattered;
    };
    const row rows[] = {{0, 0, {{4, 0, 3}}, 0},
                        {3, 0, {{4, 0, 3}, {3, 0, 4}}, 3},
                        {7, 2, {{4, 0, 3}, {3, 0, 4}}, 5},
                        {5, 0, {{4, 0, 3}, {3, 0, 4}}, 5}};
    for (const row &r : rows) {
        SetUp();
        const u32 b = make(BOMB_INIT, 0, 0, 0);
        // Runs the setup routine while the player is still far off, so the hit can only come from
        // the tick further down.
        tick(0);
        EXPECT_EQ(routine_of(b), BOMB);
        EXPECT_EQ(mem_r32(b + 44), ST_ss_bomb_sprite.addr);
        ss_wr(SV_ss_rings, static_cast<u16>(r.rings));
        ci::rig_at(0, 0, 0);
        // Done just before the hit, so the comparison below sees the sounds of that one tick.
        ring_reset();
        tick(0);
        EXPECT_EQ(routine_of(b), SS_OBJ_DELETED);
        EXPECT_EQ(flags() & SS_FIGF_BOMB, SS_FIGF_BOMB);
        EXPECT_EQ(ss_rd(SV_ss_rings), r.left) << r.rings;
        EXPECT_EQ(seqs(), r.sounds) << r.rings;
        EXPECT_EQ(live(SCATTER).size(), r.scattered) << r.rings;
        ASSERT_EQ(live(FLASH).size(), 1u);
        const u32 f = live(FLASH)[0];
        EXPECT_EQ(mem_r32(f + 44), ST_ss_flash_sprite.addr);
        EXPECT_EQ(mem_rs32(f + 64), 1) << "the flash ran in the same walk";
        TearDown();
    }
}

TEST_F(SsItems, BombReachIsInclusiveAndWiderWhenStanding) {
    struct row {
        // Bit 0x01 alone widens the reach from 24 to 32 units, and bit 0x02 alone leaves it at 24.
        // The 0x03 row shows that 24.0 is reached with both bits set, but not which of the two
        // reaches applies.
        u8 flags;
        // The misses lie just past the limit: 24 units plus 0x600 (0.0234) squares to about 577.1,
        // whose whole part is over 576, and 32 plus 0x500 (0.0195) squares to about 1025.25, over
        // 1024.
        s32 dz_raw; // the player's Z offset, 16.16
        bool hit;
    };
    // 24.0 and 32.0 exactly, and the smallest step beyond: the squared sum's high long is
    // 576 (1024) up to just below 24.0 + 1/48.
    const row rows[] = {{0, 24 * U, true},     {0, 24 * U + 0x600, false},
                        {0x01, 32 * U, true},  {0x01, 32 * U + 0x500, false},
                        {0x02, 32 * U, false}, {0x03, 24 * U, true}};
    for (const row &r : rows) {
        SetUp();
        const u32 b = make(BOMB_INIT, 0, 0, 100 * U);
        tick(0);
        set_flags(r.flags);
        ci::rig_at(0, 0, 100 * U + r.dz_raw);
        tick(0);
        EXPECT_EQ(routine_of(b) == SS_OBJ_DELETED, r.hit) << int(r.flags) << " " << r.dz_raw;
        EXPECT_EQ((flags() & SS_FIGF_BOMB) != 0, r.hit);
        TearDown();
    }
}

TEST_F(SsItems, BombVanishesSilentlyOnAHitPlayerAndIsNotDrawnWhenReached) {
    const u32 b = make(BOMB_INIT, 0, 0, 0);
    tick(0);
    tick(1);
    ASSERT_EQ(s_draws.size(), 1u) << "out of reach: drawn";
    EXPECT_EQ(s_draws[0].kind, 12u);
    // With the flag already set, the bomb must go without a sound, a ring loss or a flash, even
    // with the player standing on it and 9 rings to lose.
    set_flags(SS_FIGF_BOMB);
    ss_wr(SV_ss_rings, 9);
    ci::rig_at(0, 0, 0);
    s_draws.clear();
    ring_reset();
    tick(1);
    EXPECT_EQ(routine_of(b), SS_OBJ_DELETED);
    EXPECT_TRUE(seqs().empty());
    EXPECT_TRUE(s_draws.empty());
    EXPECT_EQ(ss_rd(SV_ss_rings), 9);
    EXPECT_TRUE(live(FLASH).empty());
    // Reached in a draw tick with the flag clear: explodes there, is not drawn.
    SetUp();
    const u32 b2 = make(BOMB_INIT, 0, 0, 0);
    tick(0);
    ci::rig_at(0, 0, 0);
    s_draws.clear();
    tick(1);
    EXPECT_EQ(routine_of(b2), SS_OBJ_DELETED);
    // The draw list need not be empty here, since the hit starts a flash that runs in the same
    // walk; only the bomb itself must be missing from it.
    for (const draw &d : s_draws) EXPECT_NE(d.data, b2);
    // Passed without being reached: gone, nothing more.
    SetUp();
    const u32 b3 = make(BOMB_INIT, 0, 0, 0, 0x01000000u);
    tick(0);
    // One step beyond the bomb's key. The player also stands right on the bomb, so the clear flag
    // below shows that having passed it takes precedence over reaching it.
    ss_wr(SV_ss_pass_mark, 0x01000001u);
    ci::rig_at(0, 0, 0);
    tick(0);
    EXPECT_EQ(routine_of(b3), SS_OBJ_DELETED);
    EXPECT_EQ(flags() & SS_FIGF_BOMB, 0);
}

TEST_F(SsItems, HitFlashDriftsFromTwoToThirtyTwoUnits) {
    for (u16 heading : {u16{0}, u16{0x4000}, u16{0x1234}}) {
        SetUp();
        mem_w16(PLAYER + 24, heading);
        make(BOMB_INIT, 0, 0, 0);
        tick(0);
        ci::rig_at(5 * U, 7 * U, 0);
        tick(0); // hit in a logic tick
        const u32 f = live(FLASH)[0];
        std::vector<s32> dist;
        // The limit of 40 keeps a flash that never ends from hanging the test; the distance list
        // would then fail to match.
        for (int t = 0; t < 40 && routine_of(f) == FLASH; t++) {
            s_draws.clear();
            tick(1);
            for (const draw &d : s_draws)
                if (d.data == f) {
                    const double dx = (mem_rs32(f + 48) - 5 * U) / 65536.0;
                    const double dz = mem_rs32(f + 56) / 65536.0;
                    // Rounding to whole units absorbs the small error of fixed-point sines, so the
                    // distances can be compared exactly.
                    dist.push_back(static_cast<s32>(std::lround(std::sqrt(dx * dx + dz * dz))));
                    EXPECT_EQ(mem_rs32(f + 52), 7 * U);
                    // Back along the heading turned by 1024: direction (-cos, -sin) of
                    // -1024 - heading.
                    const double th = (static_cast<u16>(0xFC00 - heading)) * 2 * M_PI / 65536.0;
                    // Keeps a distance of zero out of the divisions. For heading 0 the angle is
                    // -5.625 degrees, so the expected direction is about -0.995 in X and +0.098 in
                    // Z.
                    if (dist.back() > 0) {
                        EXPECT_NEAR(dx / dist.back(), -std::cos(th), 0.01) << heading;
                        EXPECT_NEAR(dz / dist.back(), -std::sin(th), 0.01) << heading;
                    }
                }
            tick(0);
        }
        // Sixteen draws, 2 to 32 units out. A logic tick runs between two draws, so the flash
        // gains 2 units for each pair of ticks.
        std::vector<s32> want;
        for (s32 k = 1; k <= 16; k++) want.push_back(2 * k);
        EXPECT_EQ(dist, want) << heading;
        EXPECT_EQ(routine_of(f), SS_OBJ_DELETED);
        TearDown();
    }
}

// --- Scattered rings -----------------------------------------------------------------------------

TEST_F(SsItems, ScatteredRingsFlyTwentyFourDrawTicksAndNeverCount) {
    ci::rig_place(1, 100 * U);
    ci::rig_at(0, -20 * U, 30 * U);
    const u32 r = ss_RingScatter_Spawn();
    EXPECT_EQ(routine_of(r), SCATTER);
    EXPECT_EQ(mem_r8(r + 31), 1);
    EXPECT_EQ(mem_rs32(r + 8), 0);
    // The starting speeds are random, so the test checks their ranges instead of exact values:
    // sideways from -8 up to but not including 8, and vertically a whole part from -23 to -8,
    // where negative is upwards.
    const s32 side = mem_rs32(r + 32), vert = mem_rs32(r + 36);
    EXPECT_GE(side, -8 * U);
    EXPECT_LT(side, 8 * U);
    EXPECT_LE(vert, -8 * U + 0xFFFF);
    EXPECT_GE(vert, -23 * U);
    // Adding 7 must give an odd whole part, which means the speed's own whole part is even: -8
    // becomes -1 and passes, while -9 would become -2 and fail.
    EXPECT_EQ(((vert + 0x70000) >> 16) & 1, 1) << "an even whole part after the lift";
    ss_wr(SV_ss_rings, 4);
    const s32 h0 = mem_rs32(r + 4);
    tick(0);
    EXPECT_EQ(mem_rs32(r + 8), 0) << "logic ticks do not move it";
    EXPECT_EQ(mem_rs32(r + 4), h0);
    // Only draws of this ring's own data are counted. The logic ticks in between must not use up
    // any of its 24 draw ticks.
    int drawn = 0;
    for (int t = 0; t < 40 && routine_of(r) == SCATTER; t++) {
        s_draws.clear();
        tick(1);
        for (const draw &d : s_draws) drawn += d.data == r;
        tick(0);
    }
    EXPECT_EQ(drawn, 24);
    EXPECT_EQ(routine_of(r), SS_OBJ_DELETED);
    EXPECT_EQ(ss_rd(SV_ss_rings), 4);
}

TEST_F(SsItems, ScatteredRingBouncesOnlyWhileFallingBeyondSixtyFive) {
    struct row {
        // The position before the step and the vertical speed before gravity adds 2. From height
        // -69 and speed -1 the speed becomes 1 and the height -68, beyond 65, so the speed turns
        // to -1. From -66 the height becomes exactly -65 and the speed stays 1.
        s32 offset, height, vert;
        bool negated;
    };
    // After the step: vert + 2.0, height + vert, offset + 0 (no sideways speed).
    const row rows[] = {
        {60 * U, -40 * U, 1 * U, true},   // falling, 73 out
        {60 * U, -40 * U, -5 * U, false}, // rising, 73 out
        {30 * U, -20 * U, 1 * U, false},  // falling, 37 out
        {65 * U, -3 * U, -2 * U, false},  // not falling (0), 65
        {0, -69 * U, -1 * U, true},       // falling (1.0), 68 out
        {0, -66 * U, -1 * U, false},      // falling, exactly 65 out: no bounce
    };
    for (const row &c : rows) {
        SetUp();
        ci::rig_place(1, 100 * U);
        const u32 r = ss_RingScatter_Spawn();
        mem_w32(r + 0, static_cast<u32>(c.offset));
        mem_w32(r + 4, static_cast<u32>(c.height));
        mem_w32(r + 32, 0);
        mem_w32(r + 36, static_cast<u32>(c.vert));
        tick(1);
        const s32 v = c.vert + 2 * U;
        EXPECT_EQ(mem_rs32(r + 36), c.negated ? -v : v) << c.offset << " " << c.height;
        // The height moves by the speed as it was before any negation, so a bounce shows in the
        // position only from the next step on.
        EXPECT_EQ(mem_rs32(r + 4), c.height + v);
        TearDown();
    }
}

// --- Timer markers
// ---------------------------------------------------------------------------------

TEST_F(SsItems, TimerMarkersSetTheTimeByStageParity) {
    // Odd stages get 60 less than even ones, for both marker types: 1019 against 1079, and 1169
    // against 1229. Stage 0 counts as even.
    struct row {
        u32 init;
        s8 stage;
        s16 time;
    };
    for (const row &r :
         {row{MARKER_A_INIT, 2, 1079}, row{MARKER_A_INIT, 3, 1019}, row{MARKER_B_INIT, 2, 1229},
          row{MARKER_B_INIT, 3, 1169}, row{MARKER_A_INIT, 0, 1079}, row{MARKER_B_INIT, 5, 1169}}) {
        SetUp();
        ss_wr(SV_ss_stage_no, r.stage);
        // A value that no marker sets, so an early firing would show up in the check below.
        ss_wr(SV_ss_time_word, 77);
        const u32 m = make(r.init, 0, 0, 0, 0x01008000u);
        ci::rig_place(1, 0x7FFF00); // key 0x017FFF: not yet
        tick(0);
        tick(1);
        tick(0);
        EXPECT_EQ(ss_rd(SV_ss_time_word), 77);
        ci::rig_place(1, 0x800000); // at the key
        tick(1);
        EXPECT_EQ(ss_rd(SV_ss_time_word), r.time) << int(r.stage);
        EXPECT_EQ(routine_of(m), SS_OBJ_DELETED);
        EXPECT_TRUE(s_draws.empty()) << "markers draw nothing";
        TearDown();
    }
}

TEST_F(SsItems, MarkersAndGatesCompareCoursePlacesUnsigned) {
    // A marker at node 130 fires only when the player gets there.
    ss_wr(SV_ss_stage_no, 3);
    // As a signed number this key would be negative, so it would count as already passed at node 5
    // and the marker would fire at once.
    const u32 m = make(MARKER_A_INIT, 0, 0, 0, 0x82000000u);
    ci::rig_place(5, 0);
    tick(0);
    tick(0);
    EXPECT_EQ(ss_rd(SV_ss_time_word), 0);
    // The routine both checks rely on for a marker still waiting for the player: setup has run,
    // but the time has not been set.
    EXPECT_EQ(routine_of(m), 0x06050EB8u);
    ci::rig_place(130, 0);
    tick(0);
    EXPECT_EQ(ss_rd(SV_ss_time_word), 1019);
    // A gate at node 127 is reached from node 128.
    SetUp();
    ss_wr(SV_ss_time_word, 300);
    // Nodes 127 and 128 lie on either side of the sign bit: 0x80000000 is past 0x7F000000 only
    // when compared unsigned.
    const u32 g = make(GATE_INIT, 0, 0, 0, 0x7F000000u);
    tick(0);
    ci::rig_place(128, 0);
    ci::rig_at(0, 0, 0);
    tick(0);
    EXPECT_EQ(routine_of(g), SS_OBJ_DELETED);
    // Setup splits 300 into 20 and 0 fifteenths. The tick that pays counts down first, giving 19
    // and 14, so 19 rings come out.
    EXPECT_EQ(live(BONUS_RING).size(), 19u) << "300 counted down once: 19";
}

// --- Time gates
// ------------------------------------------------------------------------------------

TEST_F(SsItems, GateSplitsTheTimeAndShowsAtMostForty) {
    struct row {
        // Setup divides the time by 15: 1019 is 67 * 15 + 14, giving digits 6 and 7 and a
        // remainder of 14. These fields hold the full number, and the limit of 40 applies only to
        // what is shown.
        s16 time, tens, ones, sub;
        std::vector<u32> models;
        // The texture number is 46 plus the digit shown, so a limited 40 gives 50 and 46. The -1
        // in the single-digit rows is never compared, because no tens model is drawn there.
        s16 tens_tex, ones_tex;
        s32 ones_dx; // the ones digit's X from the gate's, whole units (0: no move of its own)
    };
    const u32 A = ST_ss_gate_frame_a.addr, B = ST_ss_gate_frame_b.addr,
              T = ST_ss_gate_tens_model.addr, O = ST_ss_gate_ones_model.addr;
    const row rows[] = {
        {1019, 6, 7, 14, {A, B, T, O}, 50, 46, 11}, // 67: 40, the 0 narrowed by 3
        {599, 3, 9, 14, {A, B, T, O}, 49, 55, 10},  // 39
        {150, 1, 0, 0, {A, B, T, O}, 47, 46, 11},   // 10 (counted down to 9 14 first)
        {149, 0, 9, 14, {A, B, O}, -1, 55, 0},      // a single 9
        {0, 0, 0, 0, {A, B, O}, -1, 46, 0},
    };
    for (const row &r : rows) {
        SetUp();
        ss_wr(SV_ss_time_word, r.time);
        const u32 g = make(GATE_INIT, 0, 0, 100 * U);
        tick(0);
        EXPECT_EQ(routine_of(g), GATE);
        EXPECT_EQ(std::make_tuple(mem_rs16(g), mem_rs16(g + 2), mem_rs16(g + 4)),
                  std::make_tuple(r.tens, r.ones, r.sub))
            << r.time;
        // Drawn after one more count: 150 shows 10 only while its number is 10.
        if (r.time == 150) mem_w16(g + 4, 1);
        // Overwrites whatever the tens word held, so a tens texture matching below must have been
        // written during this draw tick.
        mem_w16(hi::GATE_TENS_WORD, 0xFFFF);
        tick(1);
        std::vector<u32> models;
        for (const draw &d : s_draws) models.push_back(d.model);
        EXPECT_EQ(models, r.models) << r.time;
        // The first draw is the gate's frame, so its X is the origin for both digits. The gate
        // faces round by half a turn, which is why a digit placed to one side in the model shows
        // the opposite sign here.
        const s32 gate_tx = s_draws[0].tx;
        for (const draw &d : s_draws) {
            if (d.model == T) {
                EXPECT_EQ(d.tex_tens, r.tens_tex) << r.time;
                EXPECT_EQ(d.tx - gate_tx, 14 * U) << "half a turn flips the gate's X";
            }
            if (d.model == O) {
                EXPECT_EQ(d.tex_ones, r.ones_tex) << r.time;
                EXPECT_EQ(d.tx - gate_tx, -r.ones_dx * U) << r.time;
            }
        }
        TearDown();
    }
}

TEST_F(SsItems, GateCountsDownInStepWithTheTimeAndStopsAtZero) {
    ss_wr(SV_ss_time_word, 1019);
    const u32 g = make(GATE_INIT, 0, 0, 0);
    tick(0);
    for (int n = 1; n <= 2100; n++) {
        tick(0);
        const s32 number = mem_rs16(g) * 10 + mem_rs16(g + 2);
        // Each number lasts 15 ticks: after 14 ticks 1005 / 15 is still 67, and after 15 ticks
        // 1004 / 15 gives 66. Past tick 1019 the number must hold at 0 and not wrap, and the run
        // to 2100 checks that.
        const s32 want = n <= 1019 ? (1019 - n) / 15 : 0;
        ASSERT_EQ(number, want) << n;
    }
    EXPECT_EQ(routine_of(g), GATE);
}

TEST_F(SsItems, GatePaysItsNumberInBonusRingsUpToForty) {
    struct row {
        s16 tens, ones;
        // The smaller of the number and 40. A gate standing at zero still goes when reached, but
        // with no rings, sound or count.
        u32 rings;
        bool paid;
    };
    for (const row &r : {row{6, 7, 40, true}, row{4, 7, 40, true}, row{3, 9, 39, true},
                         row{0, 1, 1, true}, row{0, 0, 0, false}}) {
        SetUp();
        const u32 g = make(GATE_INIT, 0, 0, 50 * U);
        tick(0);
        mem_w16(g, static_cast<u16>(r.tens));
        mem_w16(g + 2, static_cast<u16>(r.ones));
        // The paying tick counts down first. A remainder of 5 only drops to 4, so the digits
        // written above are the ones paid; with 0 here, a 1 would already have become 0.
        mem_w16(g + 4, 5);
        ci::rig_place(1, 0); // at the gate's key
        ci::rig_at(0, 0, 0);
        ring_reset();
        s_draws.clear();
        tick(1);
        EXPECT_EQ(routine_of(g), SS_OBJ_DELETED);
        EXPECT_EQ(live(BONUS_RING).size(), r.rings) << r.tens << r.ones;
        const std::vector<seq> paid_sound = {seq{4, 0, 15}};
        EXPECT_EQ(seqs(), r.paid ? paid_sound : std::vector<seq>());
        const std::vector<u32> counts = live(BONUS_COUNT);
        ASSERT_EQ(counts.size(), r.paid ? 1u : 0u);
        if (r.paid) {
            EXPECT_EQ(mem_rs16(counts[0]), r.tens) << "the count is not limited to 40";
            EXPECT_EQ(mem_rs16(counts[0] + 2), r.ones);
        }
        for (u32 b : live(BONUS_RING)) {
            // The top bit of the angle puts each ring in the half circle above the player.
            EXPECT_EQ(mem_r16(b + 24) & 0x8000, 0x8000);
            // A ring with no delay has already run in this walk: its counter is below zero and its
            // distance is down from 100 to 95. Adding 5 back for those rings lets one check cover
            // both cases.
            EXPECT_EQ(mem_rs32(b + 60) + 5 * U * (mem_rs32(b + 64) < 0), 100 * U);
        }
        for (const draw &d : s_draws) EXPECT_NE(d.data, g) << "a paying gate is not drawn";
        TearDown();
    }
}

TEST_F(SsItems, GateReachIsInclusiveAndFartherGivesNothing) {
    // The limit itself and a step of 0x300 (about 0.0117) past it, whose square is about 14402.8
    // against 14400.
    for (s32 dz : {120 * U, 120 * U + 0x300}) {
        SetUp();
        ss_wr(SV_ss_time_word, 300);
        const u32 g = make(GATE_INIT, 0, 0, 0);
        tick(0);
        ci::rig_place(1, 0);
        ci::rig_at(0, 0, dz);
        tick(0);
        EXPECT_EQ(routine_of(g) == SS_OBJ_DELETED, dz == 120 * U) << dz;
        TearDown();
    }
}

TEST_F(SsItems, BonusRingsAllArriveAndRaiseTheCountWithoutLimit) {
    ss_wr(SV_ss_rings, 990);
    const u32 g = make(GATE_INIT, 0, 0, 50 * U);
    tick(0);
    // Makes the number 50. The count-down before the payment takes it to 49, still above the
    // limit, so 40 rings come out.
    mem_w16(g, 5);
    ci::rig_place(1, 0);
    ci::rig_at(0, 0, 0);
    tick(0);
    ASSERT_EQ(live(BONUS_RING).size(), 40u);
    int runs = 0;
    while (!live(BONUS_RING).empty() && runs < 200) {
        // Draw and logic ticks alternate, starting with a draw tick, since the rings close in on
        // both kinds.
        tick(static_cast<u8>(++runs & 1));
    }
    EXPECT_LE(runs, 82);
    // All 40 rings are added to 990, so the count passes 999 without being held there.
    EXPECT_EQ(ss_rd(SV_ss_rings), 1030);
}

TEST_F(SsItems, BonusRingWaitsItsDelayThenClosesInOnTheUpperHalf) {
    for (s32 delay : {0, 3}) {
        SetUp();
        ci::rig_at(10 * U, 20 * U, 30 * U);
        // Built by hand without a gate, so the angle, distance and delay are known. These are the
        // fields a gate would otherwise fill in.
        const u32 b = ss_obj_create(ss_run_list(2), BONUS_RING);
        mem_w32(b + 44, ST_ss_ring_sprite.addr);
        mem_w16(b + 22, 0x0090);
        mem_w8(b + 15, 1);
        mem_w16(b + 24, 0xC000); // straight up
        mem_w32(b + 60, 100 * U);
        mem_w32(b + 64, static_cast<u32>(delay));
        int moving = 0;
        for (int run = 1; run <= 40 && routine_of(b) == BONUS_RING; run++) {
            tick(static_cast<u8>(run & 1));
            // The ring must keep its full distance for exactly as many runs as its delay; with a
            // delay of 0 it moves on the first run.
            if (run <= delay) {
                EXPECT_EQ(mem_rs32(b + 60), 100 * U) << run;
                continue;
            }
            // On the run that collects it the ring is already deleted, so its fields are not
            // checked and the run is not counted.
            if (routine_of(b) != BONUS_RING) break;
            moving++;
            EXPECT_EQ(mem_rs32(b + 60), (100 - 5 * moving) * U);
            // Y grows downwards, so a ring straight above has the player's Y less the distance:
            // after the first move 20 - 95 gives -75.
            EXPECT_EQ(mem_rs32(b + 52), (20 - (100 - 5 * moving)) * U) << "above the player";
            EXPECT_EQ(mem_rs32(b + 48), 10 * U);
        }
        // Eighteen moves bring it from 100 to 10 units, and the next one, to 5, collects it.
        EXPECT_EQ(moving, 18) << "collected on its 19th moving run";
        TearDown();
    }
}

// --- The bonus count
// -------------------------------------------------------------------------------

TEST_F(SsItems, BonusCountFliesHomeShrinksBlinksAndGoes) {
    mem_w32(CAMERA + 48, 0);
    mem_w32(CAMERA + 52, static_cast<u32>(-40 * U));
    mem_w32(CAMERA + 56, 0);
    mem_w16(CAMERA + 24, 0x0800);
    const u32 g = make(GATE_INIT, 0, 0, 300 * U);
    tick(0);
    mem_w16(g, 0);
    mem_w16(g + 2, 7);
    const u32 c = ss_BonusCount_Spawn(g);
    // The gate's height relative to the camera, 0 - (-40) = 40, plus 112.
    EXPECT_EQ(mem_rs32(c + 52), (40 + 112) * U);
    EXPECT_EQ(mem_r16(c + 22), 0x0400);
    // The gate goes so that only the count's own draws are recorded, and the flight must carry on
    // without it.
    ss_Obj_Delete(g);
    int runs = 0, drawn = 0;
    s32 x = mem_rs32(c + 48), y = mem_rs32(c + 52);
    s16 scale = 0x0400;
    while (routine_of(c) == BONUS_COUNT && runs < 400) {
        runs++;
        s_draws.clear();
        tick(1);
        if (routine_of(c) != BONUS_COUNT) break;
        // The expected flight on each axis: 20 units a run, then straight home once less than 20
        // remain. Y goes from 152 to 172, 192 and 200, so it never overshoots.
        auto step = [](s32 v, s32 home) {
            const s32 d = home - v;
            return d > 0x13FFFF ? v + 0x140000 : d < -0x13FFFF ? v - 0x140000 : home;
        };
        x = step(x, 160 * U);
        y = step(y, 200 * U);
        // From 0x0400 to 0x0100 in steps of 16 takes 48 runs, so the shrinking ends just as the
        // blinking may begin.
        scale = scale <= 0x0100 ? 0x0100 : static_cast<s16>(scale - 16);
        EXPECT_EQ(mem_rs32(c + 48), x) << runs;
        EXPECT_EQ(mem_rs32(c + 52), y) << runs;
        EXPECT_EQ(mem_rs16(c + 22), scale) << runs;
        // After run 48, bit 2 of the run number hides four runs out of eight: 49 to 51 are drawn,
        // 52 to 55 hidden and 56 to 59 drawn again.
        const bool hidden = runs > 48 && (runs & 4);
        if (hidden) {
            EXPECT_TRUE(s_draws.empty()) << runs;
        } else {
            // The badge and one digit; a tens digit of zero is not drawn. Frame 35 is the font's
            // first digit frame, 28, plus 7.
            ASSERT_EQ(s_draws.size(), 2u) << runs;
            EXPECT_EQ(std::make_tuple(s_draws[0].sprite, s_draws[0].frame, s_draws[0].x),
                      std::make_tuple(ST_ss_badge_sprite.addr, s16{0}, x >> 16));
            EXPECT_EQ(std::make_tuple(s_draws[1].sprite, s_draws[1].frame, s_draws[1].x),
                      std::make_tuple(ST_hud_font.addr, s16{35}, (x - 2 * U) >> 16));
            drawn++;
        }
    }
    // The run that deletes the count is included, so it is alive through run 181. Of those runs 66
    // are hidden and 115 drawn.
    EXPECT_EQ(runs, 182);
    EXPECT_EQ(mem_rs16(c + 22), 0x0100);
    EXPECT_GT(drawn, 100);
}

TEST_F(SsItems, BonusCountPlacesTwoDigitsByTheScale) {
    for (s16 ones : {s16{0}, s16{1}, s16{7}}) {
        SetUp();
        const u32 c = ss_obj_create(ss_run_list(2), BONUS_COUNT);
        mem_w16(c, 6);
        mem_w16(c + 2, static_cast<u16>(ones));
        // The count already stands at its home position, so this tick does not move it and the
        // digit positions depend on the scale alone.
        mem_w32(c + 48, 160 * U);
        mem_w32(c + 52, 200 * U);
        mem_w16(c + 22, 0x0210); // 0x0200 after the shrink
        tick(1);
        ASSERT_EQ(s_draws.size(), 3u);
        // The ones digit's offset comes from a table indexed by the digit itself and is doubled at
        // scale 0x0200. The tens digit stays 18 to the left whatever the ones digit is.
        const s32 gap = hi::k_bonus_spacing[ones];
        EXPECT_EQ(std::make_tuple(s_draws[1].frame, s_draws[1].x),
                  std::make_tuple(static_cast<s16>(28 + ones), 160 + gap * 2));
        EXPECT_EQ(std::make_tuple(s_draws[2].frame, s_draws[2].x),
                  std::make_tuple(s16{34}, 160 - 18));
        // The digits are drawn at shifted X values, and this makes sure no shift is left in the
        // count's own position, which would make it drift from tick to tick.
        EXPECT_EQ(mem_rs32(c + 48), 160 * U) << "the count's X is kept";
        TearDown();
    }
}

} // namespace
