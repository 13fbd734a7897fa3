// The extended edition's rule hooks: each in the edition, the normal game and the edition's
// attract demo; the movement values against a slow reference; the camera's look; ring lives,
// the "rings" option, the special stage's hand-over and the hero's animation copies.
#include "tests/port/rp_rig.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace rp_rig;

// DEMO is the edition switched on with the demo word set, so it catches a hook that asks only
// whether the edition is on; it has to give the same answers as OFF.
constexpr mode MODES[] = {ON, OFF, DEMO};

// One hook's answer or effect: set up, then the probed value, in the edition and as the
// normal game (which the demo also gives).
struct hook_row {
    const char *what;
    // Runs after a reset, so it writes only the words in which the row differs from a fresh
    // player.
    void (*setup)(void);
    int (*probe)(void);
    // A probe packs several results into one int so that a single compare covers them, for example
    // an answer times 0x10000 plus a record word, or decimal fields such as hit, sounds and
    // frames.
    int on, off;
};

// In the slow turn row the upper half is the rate and the lower half the facing: 0x0FFE cut to one
// of 16 directions, each 128 of the 2048 steps, is 15 * 128 = 0x0780. Speeds 4096 and 4097 lie on
// the two sides of that limit, as 4095 and 4096 do for the roll sound. The extra life row starts
// near the top of the 16-bit score: 65500 + 50 wraps to 14. Where a probe uses the comma operator,
// the hook runs first and its effect is read after.
const hook_row HOOK_ROWS[] = {
    {"turn rate slow: 16 directions, fast turn",
     [] { wk_pw16(PLAYER_REC_SPEED, 4096), wk_pw16(PLAYER_REC_FACING, 0x0FFE); },
     [] { return port_rp_turn_rate() * 0x10000 + wk_pr16(PLAYER_REC_FACING); },
     128 * 0x10000 + 0x0780, 64 * 0x10000 + 0x0FFE},
    {"turn rate fast", [] { wk_pw16(PLAYER_REC_SPEED, 4097), wk_pw16(PLAYER_REC_FACING, 0x0FFE); },
     [] { return port_rp_turn_rate() * 0x10000 + wk_pr16(PLAYER_REC_FACING); },
     64 * 0x10000 + 0x0FFE, 64 * 0x10000 + 0x0FFE},
    {"roll sound at speed", [] { wk_pw16(PLAYER_REC_SPEED, 4096); },
     [] { return port_rp_roll(), int(sound_a()); }, 60, 0},
    {"no roll sound when slow", [] { wk_pw16(PLAYER_REC_SPEED, 4095); },
     [] { return port_rp_roll(), int(sound_a()); }, 0, 0},
    {"no roll sound while rolling",
     [] { wk_pw16(PLAYER_REC_SPEED, 8000), wk_pw16(PLAYER_REC_ACTION, 2); },
     [] { return port_rp_roll(), int(sound_a()); }, 0, 0},
    {"stomp window jumping downward",
     [] { wk_pw16(PLAYER_REC_ACTION, 1), wk_pw32(PLAYER_REC_VZ, 1); },
     [] { return port_rp_stomp_window() * 100 + port_rp_win(); }, 4040, 3232},
    {"stomp window rising", [] { wk_pw16(PLAYER_REC_ACTION, 1), wk_pw32(PLAYER_REC_VZ, 0); },
     [] { return port_rp_stomp_window() * 100 + port_rp_win(); }, 3232, 3232},
    {"stomp window standing", [] { wk_pw32(PLAYER_REC_VZ, 0x10000); },
     [] { return port_rp_stomp_window() * 100 + port_rp_win(); }, 3232, 3232},
    {"stomp bounce", [] { wk_pw16(PLAYER_REC_ACTION, 3); },
     [] {
         // In the edition the launch speed is -0x50000, the action becomes 1 and the air word 1,
         // which gives 100 + 10 + 1 = 111. In the normal game the action stays 3 and the other two
         // parts are 0, hence 30.
         port_rp_stomp_bounce();
         return int(wk_prs32(PLAYER_REC_LAUNCH_VZ) == s32(0xFFFB0000u)) * 100 +
                wk_pr16(PLAYER_REC_ACTION) * 10 + wk_pr16(PLAYER_REC_AIR_READY);
     },
     111, 30},
    {"shoes take a hit, then no invulnerable frames once", [] { wk_pw16(PLAYER_REC_SHOES, 300); },
     [] {
         // The order matters: the hit that the shoes take changes the answer of the next recovery
         // call only. The edition gives 1, both sounds, 0 and then 120 frames, packed as 1100120;
         // the normal game gives no hit, no sound and 120 twice, packed as 120120.
         const int hit = port_rp_shoes_hit();
         const int sounds = sound_a() == 162 && sound_b() == 162;
         const int first = port_rp_hurt_recover();
         const int second = port_rp_hurt_recover();
         return hit * 1000000 + sounds * 100000 + first * 1000 + second;
     },
     1100120, 120120},
    {"no shoes: the hit counts", [] {},
     [] { return port_rp_shoes_hit() * 1000 + port_rp_hurt_recover(); }, 120, 120},
    {"hurt sound", [] {}, [] { return port_rp_hurt_sound(), int(sound_b()) * 1000 + sound_a(); },
     53000, 0},
    {"birds scatter", [] {},
     [] { return port_rp_twibbo_hit() * 100000 + sound_a() * 100 + (sound_b() == sound_a()); },
     107001, 1},
    {"lives max", [] {}, [] { return port_rp_lives_max(); }, 99, 9},
    {"extra life scores 50", [] { gv_wr(GV_score, 65500); },
     [] { return port_rp_extra_life(), int(gv_rd(GV_score)); }, 14, 65500},
    {"shoes on slopes", [] { wk_pw16(PLAYER_REC_SHOES, 1); }, [] { return port_rp_shoes_slope(); },
     1, 0},
    {"no shoes on slopes", [] {}, [] { return port_rp_shoes_slope(); }, 0, 0},
    {"wall slide", [] {}, [] { return port_rp_wall_slide(); }, 1, 0},
    {"box step", [] {}, [] { return port_rp_box_step(); }, 2, 0},
    {"box owner", [] {}, [] { return port_rp_box_owner(6) * 100 + port_rp_box_owner(7); }, 707,
     607},
    {"hazard floor shortens the shoes", [] { wk_pw16(PLAYER_REC_SHOES, 300); },
     [] { return port_rp_shoes_hazard(), int(wk_pr16(PLAYER_REC_SHOES)); }, 2, 300},
    {"hazard floor without shoes", [] {},
     [] { return port_rp_shoes_hazard(), int(wk_pr16(PLAYER_REC_SHOES)); }, 0, 0},
};

TEST(RpRules, EachHookInTheEditionTheNormalGameAndTheDemo) {
    for (const hook_row &r : HOOK_ROWS)
        for (mode m : MODES) {
            // A fresh image for each row and mode, because hooks keep state between calls and a
            // row must not see what the one before it left. It has to come before the set-up,
            // whose words it would wipe.
            reset(m);
            r.setup();
            EXPECT_EQ(r.probe(), m == ON ? r.on : r.off) << r.what << ", " << mode_name(m);
        }
}

TEST(RpRules, RollSoundWaitsThirtyFramesAfterItPlayed) {
    reset(ON);
    wk_pw16(PLAYER_REC_SPEED, 4096);
    int played = 0;
    // Each turn of the loop is one frame, the pre-player step and then the roll. 61 frames are
    // needed for the third sound, which falls on frame 60.
    for (int f = 0; f < 61; f++) {
        // Without this the sound requested in an earlier frame would still be in the word and be
        // counted again.
        mem_w16(GT_sound_request.addr, 0);
        port_rp_pre_player();
        port_rp_roll();
        if (sound_a() == 60) played++;
    }
    // Frames 0, 30 and 60.
    EXPECT_EQ(played, 3);
}

// The no-crush test as the collision code states it: bit 8 of the 16-bit sum v + 0xCE46.
TEST(RpRules, BothFormsOfTheNoCrushTestAgreeForEveryWord) {
    for (mode m : MODES) {
        reset(m);
        // The answer depends on the mode and the argument alone, so one reset serves the whole
        // sweep, and the ASSERT stops at the first wrong word instead of reporting thousands.
        for (u32 v = 0; v < 0x10000; v++) {
            // The shift binds tighter than the &, so this takes bit 8 of the sum. For v = 0xBA the
            // sum is 0xCF00 and the bit is 1; it stays 1 up to v = 0x1B9 (0xCFFF) and is 0 again
            // at 0x1BA (0xD000).
            const int want = m == ON && v != 0 ? ((v + 0xCE46u) & 0xFFFFu) >> 8 & 1 : 0;
            ASSERT_EQ(port_rp_box_no_crush(static_cast<int>(v)), want) << v << mode_name(m);
        }
        // Only the low 16 bits of the owner word count.
        EXPECT_EQ(port_rp_box_no_crush(0x10000), 0);
    }
}

TEST(RpRules, RingLivesOnceEachPerLife) {
    reset(ON);
    // The argument is a ring count in BCD, so 0x100 is one hundred rings and 0x200 two hundred.
    EXPECT_EQ(port_rp_ring_life(0x100), 1);
    EXPECT_EQ(port_rp_ring_life(0x100), 0); // dropped below 100 and collected again
    EXPECT_EQ(port_rp_ring_life(0x200), 1);
    EXPECT_EQ(port_rp_ring_life(0x200), 0);
    // Reaching the second hundred does not open the first one again within the same life.
    EXPECT_EQ(port_rp_ring_life(0x100), 0);
    port_rp_player_init(); // a new life
    EXPECT_EQ(port_rp_ring_life(0x100), 1);
    // Outside the edition nothing is remembered, and the same hundred answers 1 however often it
    // is asked.
    for (mode m : {OFF, DEMO}) {
        reset(m);
        for (int k = 0; k < 3; k++) EXPECT_EQ(port_rp_ring_life(0x100), 1) << mode_name(m);
    }
}

TEST(RpRules, TheRingsOptionInEveryMode) {
    struct {
        const char *value;
        s16 rings;
        // The same count with one decimal digit in each hex digit, so 150 is 0x150. The two words
        // must change together. The rows that keep 12 show what is refused: 0, a negative number,
        // more than 999, and text that is not a number to its end.
        u16 bcd;
    } rows[] = {{"0", 12, 0x12},     {"1000", 12, 0x12},  {"x", 12, 0x12}, {"15x", 12, 0x12},
                {"150", 150, 0x150}, {"999", 999, 0x999}, {"1", 1, 0x001}, {"-5", 12, 0x12}};
    test_args a;
    for (const auto &r : rows)
        for (mode m : MODES) {
            reset(m);
            // Set after the reset, which resets the options, and before the player set-up, which
            // applies them. The expected counts do not depend on the mode.
            a.set({std::string("--rings=") + r.value});
            // A start count that no accepted row asks for, so a refused option shows as 12 left
            // alone.
            gv_wr(GV_ring_count, 12);
            gv_wr(GV_ring_count_bcd, 0x12);
            port_rp_player_init();
            EXPECT_EQ(gv_rd(GV_ring_count), r.rings) << r.value << ", " << mode_name(m);
            EXPECT_EQ(gv_rd(GV_ring_count_bcd), r.bcd) << r.value << ", " << mode_name(m);
        }
    // Takes the last row's option away again, so that it does not reach the tests that follow.
    a.set({});
}

// --- Movement values --------------------------------------------------------------------------

struct move_state {
    s16 speed;
    u16 slippery, frozen, action, float_height, no_steer, shoes, surface;
    u16 low_traction;
    // Any value but 0 makes the steps use the normal game's table instead of the edition's.
    s16 forced;
    // These two are not words of the player record. They stand for what happened earlier, and
    // put_state brings them about by calling the hooks.
    bool wall_hit, fast_count;
};
// The order here is accel, drag, grip, top, while the tables in move_ref hold accel, grip, drag,
// top. The normal row 1728, 1536, 608, 20480 is therefore written {1728, 608, 1536, 20480}. The
// action is compared too, because a slow roll ends by changing it.
struct moves {
    s32 accel, drag, grip, top;
    u16 action;
    bool operator==(const moves &) const = default;
};

// The values as the steps give them, from the tables, followed step by step.
moves move_ref(const move_state &s, bool &wall) {
    // Entry 0 is the top speed in the air, 1 to 4 are the normal ground values, 5 to 8 the fast
    // ones and 9 to 11 the air's accel, grip and drag.
    static const s32 rp[16] = {20480, 1728, 1536, 608, 20480, 832, 896, 512,
                               26624, 1280, 1024, 768, 0,     0,   0,   0};
    // Here the fast ground values equal the normal ones, so under forced input the speed counter
    // and the no-steer word make no difference.
    static const s32 retail[16] = {20480, 1152, 896, 608, 20480, 1152, 896,  608,
                                   20480, 768,  512, 352, 4096,  3840, 3840, 8192};
    const s32 *t = s.forced ? retail : rp;
    // -7 is the marker that put_state writes into the record. A value that no step sets must still
    // be -7 there, as the top speed is in a fast roll.
    moves m{-7, -7, -7, -7, s.action};
    int step = 2;
    for (;;) {
        // Steps lead onward to 7, which returns: 2 goes to 6 or 3, 3 to 8 or 4, 4 to 5, 6 or 7, 5
        // to 6 or 8, and both 6 and 8 to 7.
        switch (step) {
        case 2:
            // Asked first, so the slippery word wins over frozen, rolling and floating, and a roll
            // is left as it is even when slow.
            if (s.slippery) {
                m.accel = 512, m.grip = 128, m.drag = 128, m.top = 20480;
                step = 6;
            } else {
                step = 3;
            }
            break;
        case 3: step = s.frozen ? 8 : 4; break;
        case 4:
            if (m.action == 2) {
                m.grip = 512, m.accel = 0, m.drag = 16;
                // A fast roll goes past step 6, so the top speed is not written, shoes do not
                // raise it and a wall hit stays pending for a later call.
                if (s.speed > 4095) {
                    step = 7;
                    break;
                }
                // Below 4096 the roll ends and the ground values follow at once. The float test is
                // passed over, so a slow roll with a float height still gets ground values.
                m.action = 0;
                step = 5;
            } else if (s.float_height || m.action == 1) {
                m.accel = t[9], m.grip = t[10], m.drag = t[11], m.top = t[0];
                step = 6;
            } else {
                step = 5;
            }
            break;
        case 5:
            // Low traction is asked on the ground only; jumping and floating have already left for
            // step 6, as the floating row with low traction set shows.
            if (s.low_traction) {
                step = 8;
                break;
            }
            if (s.fast_count || s.no_steer)
                m.accel = t[5], m.grip = t[6], m.drag = t[7], m.top = t[8];
            else
                m.accel = t[1], m.grip = t[2], m.drag = t[3], m.top = t[4];
            step = 6;
            break;
        case 6:
            // The wall hit comes before the shoes, so its 12288 holds even with shoes on. It is
            // cleared through the reference, so the next call with the same flag sees no hit.
            if (wall) {
                m.top = 12288;
                wall = false;
            } else if (s.shoes) {
                m.top = 32768;
            }
            step = 7;
            break;
        case 7:
            // Replaces whatever the earlier steps chose, fast rolls included. A wall hit taken in
            // step 6 or 8 is used up all the same, though its top speed does not show.
            if (s.surface) m.accel = 4096, m.drag = 3840, m.grip = 3840, m.top = 8192;
            return m;
        case 8:
            if (wall) {
                // With little grip a wall hit also raises accel, drag and grip, from 256, 32 and
                // 32 to 576, 512 and 512, where step 6 changes the top speed alone.
                m.accel = 576, m.drag = 512, m.grip = 512, m.top = 12288;
                wall = false;
            } else {
                m.accel = 256, m.drag = 32, m.grip = 32, m.top = s.shoes ? 32768 : 20480;
            }
            step = 7;
            break;
        }
    }
}

// Brings a fresh player into state s. It expects the speed counter and the wall hit to be 0
// already, from a reset or a player set-up, because it can only set them.
void put_state(const move_state &s) {
    // The counter rises through the set-up's pre-player step, at the state's own speed below.
    if (s.fast_count) {
        wk_pw16(PLAYER_REC_SPEED, 9000);
        port_rp_pre_player();
    }
    // Must follow the pre-player step above: that step clears the speed counter while a wall hit
    // is pending, and a state with both would lose its fast values.
    if (s.wall_hit) port_rp_wall_slide();
    wk_pw16(PLAYER_REC_SPEED, s.speed);
    wk_pw16(PLAYER_REC_SLIPPERY, s.slippery);
    wk_pw16(PLAYER_REC_FROZEN, s.frozen);
    wk_pw16(PLAYER_REC_ACTION, s.action);
    wk_pw16(PLAYER_REC_FLOAT_HEIGHT, s.float_height);
    wk_pw16(PLAYER_REC_NO_STEER, s.no_steer);
    wk_pw16(PLAYER_REC_SHOES, s.shoes);
    wk_pw16(PLAYER_REC_SURFACE, s.surface);
    gv_wr(GV_low_traction, s.low_traction);
    gv_wr(GV_forced_input_frames, s.forced);
    // No table entry or step gives -7, so a value still at -7 was not written by the hook.
    for (u32 off : {PLAYER_REC_ACCEL, PLAYER_REC_DRAG, PLAYER_REC_GRIP, PLAYER_REC_TOP_SPEED})
        wk_pw32(off, -7);
}

moves got(void) {
    return {wk_prs32(PLAYER_REC_ACCEL), wk_prs32(PLAYER_REC_DRAG), wk_prs32(PLAYER_REC_GRIP),
            wk_prs32(PLAYER_REC_TOP_SPEED), wk_pr16(PLAYER_REC_ACTION)};
}

TEST(RpRules, MovementValuesOfEveryBranch) {
    // The expected values are written out by hand, so this test does not lean on move_ref and
    // would show a mistake shared by it and the hook.
    struct row {
        const char *what;
        move_state s;
        moves want;
    };
    // speed, slippery, frozen, action, float, no_steer, shoes, surface, low traction, forced,
    // wall hit, fast count.
    const row rows[] = {
        {"normal", {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false}, {1728, 608, 1536, 20480, 0}},
        {"normal, forced input",
         {100, 0, 0, 0, 0, 0, 0, 0, 0, 5, false, false},
         {1152, 608, 896, 20480, 0}},
        {"normal, shoes",
         {100, 0, 0, 0, 0, 0, 1, 0, 0, 0, false, false},
         {1728, 608, 1536, 32768, 0}},
        {"normal, wall hit",
         {100, 0, 0, 0, 0, 0, 1, 0, 0, 0, true, false},
         {1728, 608, 1536, 12288, 0}},
        {"fast by the counter",
         {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, true},
         {832, 512, 896, 26624, 0}},
        {"fast by no steering",
         {100, 0, 0, 0, 0, 1, 0, 0, 0, 0, false, false},
         {832, 512, 896, 26624, 0}},
        {"fast, forced input",
         {100, 0, 0, 0, 0, 1, 0, 0, 0, 3, false, false},
         {1152, 608, 896, 20480, 0}},
        {"state set: jumping",
         {100, 0, 0, 1, 0, 0, 0, 0, 0, 0, false, false},
         {1280, 768, 1024, 20480, 1}},
        {"state set: floating",
         {100, 0, 0, 0, 5, 0, 0, 0, 1, 0, false, false},
         {1280, 768, 1024, 20480, 0}},
        {"state set, forced input",
         {100, 0, 0, 1, 0, 0, 0, 0, 0, 9, false, false},
         {768, 352, 512, 20480, 1}},
        {"slippery word",
         {100, 1, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
         {512, 128, 128, 20480, 0}},
        {"slippery word, wall hit",
         {100, 1, 0, 0, 0, 0, 0, 0, 0, 0, true, false},
         {512, 128, 128, 12288, 0}},
        {"frozen", {100, 0, 3, 0, 0, 0, 0, 0, 0, 0, false, false}, {256, 32, 32, 20480, 0}},
        {"frozen, shoes", {100, 0, 3, 0, 0, 0, 1, 0, 0, 0, false, false}, {256, 32, 32, 32768, 0}},
        {"frozen, wall hit",
         {100, 0, 3, 0, 0, 0, 1, 0, 0, 0, true, false},
         {576, 512, 512, 12288, 0}},
        {"slippery floor", {100, 0, 0, 0, 0, 0, 0, 0, 1, 0, false, false}, {256, 32, 32, 20480, 0}},
        {"rolling fast", {4096, 0, 0, 2, 0, 0, 1, 0, 0, 0, true, false}, {0, 16, 512, -7, 2}},
        {"rolling slow",
         {4095, 0, 0, 2, 0, 0, 0, 0, 0, 0, false, false},
         {1728, 608, 1536, 20480, 0}},
        {"rolling slow on a slippery floor",
         {4095, 0, 0, 2, 0, 0, 0, 0, 1, 0, false, false},
         {256, 32, 32, 20480, 0}},
        {"rolling fast on a surface",
         {5000, 0, 0, 2, 0, 0, 0, 2, 0, 0, false, false},
         {4096, 3840, 3840, 8192, 2}},
        {"normal on a surface",
         {100, 0, 0, 0, 0, 0, 1, 20, 0, 0, false, false},
         {4096, 3840, 3840, 8192, 0}},
        {"frozen on a surface",
         {100, 0, 1, 0, 0, 0, 0, 2, 0, 0, true, false},
         {4096, 3840, 3840, 8192, 0}},
    };
    for (const row &r : rows) {
        reset(ON);
        put_state(r.s);
        EXPECT_EQ(port_rp_move_constants(), 1) << r.what;
        const moves g = got();
        EXPECT_TRUE(g == r.want) << r.what << ": " << g.accel << " " << g.drag << " " << g.grip
                                 << " " << g.top << " action " << g.action;
        // Outside the edition the hook answers 0 and leaves the markers in place.
        for (mode m : {OFF, DEMO}) {
            reset(m);
            put_state(r.s);
            EXPECT_EQ(port_rp_move_constants(), 0) << r.what << ", " << mode_name(m);
            EXPECT_EQ(wk_prs32(PLAYER_REC_ACCEL), -7) << r.what << ", " << mode_name(m);
            EXPECT_EQ(wk_prs32(PLAYER_REC_TOP_SPEED), -7) << r.what << ", " << mode_name(m);
        }
    }
}

TEST(RpRules, MovementValuesMatchTheStepsOverRandomStates) {
    // A fixed seed, so the state number in a failure message names the same state on each run.
    // Adding, removing or reordering picks changes the states after it.
    std::mt19937 rng(90);
    auto pick = [&](u32 n) { return static_cast<u16>(rng() % n); };
    reset(ON);
    for (int i = 0; i < 3000; i++) {
        move_state s{};
        // One time in three the speed is 4090 to 4101, around the limit of 4096 where a roll ends;
        // otherwise it is any 16-bit word, negative speeds included.
        s.speed = static_cast<s16>(pick(3) == 0 ? 4090 + pick(12) : pick(0x10000));
        s.slippery = pick(6) == 0;
        s.frozen = pick(6) == 0 ? pick(4) : 0;
        s.action = pick(4);
        s.float_height = pick(6) == 0;
        s.no_steer = pick(3) == 0;
        s.shoes = pick(3) == 0 ? pick(600) : 0;
        s.surface = pick(5) == 0 ? 2 + 18 * pick(8) : 0;
        s.low_traction = pick(5) == 0;
        s.forced = pick(4) == 0 ? static_cast<s16>(pick(900)) : 0;
        s.wall_hit = pick(3) == 0;
        s.fast_count = pick(2) == 0;
        port_rp_player_init(); // the counter and the wall hit back to 0
        put_state(s);
        // Lives across both passes, so the reference uses up the hit in the same pass as the hook.
        // In a fast roll it is still pending after the second.
        bool wall = s.wall_hit;
        // Twice: a wall hit is used up by the first values that take it.
        for (int pass = 0; pass < 2; pass++) {
            const moves want = move_ref(s, wall);
            ASSERT_EQ(port_rp_move_constants(), 1);
            const moves g = got();
            ASSERT_TRUE(g == want)
                << "state " << i << " pass " << pass << ": " << g.accel << " " << g.drag << " "
                << g.grip << " " << g.top << " want " << want.accel << " " << want.drag << " "
                << want.grip << " " << want.top;
            // The record keeps the action the first pass left, 0 after a slow roll, and the
            // reference has to start its second pass from the same one.
            s.action = g.action;
            for (u32 off :
                 {PLAYER_REC_ACCEL, PLAYER_REC_DRAG, PLAYER_REC_GRIP, PLAYER_REC_TOP_SPEED})
                wk_pw32(off, -7);
        }
    }
}

TEST(RpRules, TheHighSpeedCounterRisesFallsAndAWallHitClearsIt) {
    reset(ON);
    wk_pw16(PLAYER_REC_SPEED, 16385);
    // More frames than the counter needs, so that it stands at its upper limit of 60 when the
    // speed is taken away.
    for (int f = 0; f < 70; f++) port_rp_pre_player();
    // Fast by the counter even with no speed left, until it has counted down.
    wk_pw16(PLAYER_REC_SPEED, 0);
    int fast_frames = 0;
    for (int f = 0; f < 80; f++) {
        port_rp_pre_player();
        port_rp_move_constants();
        // 26624 is the top speed of the fast ground row alone. After the reset there are no shoes,
        // wall hit or surface to hide it.
        fast_frames += wk_prs32(PLAYER_REC_TOP_SPEED) == 26624;
    }
    EXPECT_EQ(fast_frames, 59); // 60 falls to 0 in 60 frames; the last of them is not fast
    // Medium speed holds the counter at 1 at least, a wall hit clears it.
    wk_pw16(PLAYER_REC_SPEED, 12000);
    port_rp_pre_player();
    port_rp_move_constants();
    EXPECT_EQ(wk_prs32(PLAYER_REC_TOP_SPEED), 26624);
    port_rp_wall_slide();
    // The pending hit makes this step clear the counter although the speed of 12000 would hold it.
    // The values are then the normal accel, 1728, with the wall's top speed, 12288.
    port_rp_pre_player();
    port_rp_move_constants();
    EXPECT_EQ(wk_prs32(PLAYER_REC_ACCEL), 1728);
    EXPECT_EQ(wk_prs32(PLAYER_REC_TOP_SPEED), 12288);
}

// --- The camera's look ------------------------------------------------------------------------

struct look_case {
    u16 facing;
    s16 speed;
    s16 forced, path;
    // The camera's words before the frame; the look moves or counts them on from here and writes
    // them back.
    s16 look_x, look_y, up_count;
};

// The look words after one frame, from the rules: targets from the sine bytes, eased by a 32nd.
void look_ref(const look_case &c, int boss_x, int boss_y, s16 &x, s16 &y, s16 &up) {
    // Wraps to one turn of 2048 steps: facing 510 gives -766, which is step 1282.
    const u32 a = static_cast<u32>(-256 - static_cast<s16>(c.facing)) & 0x7FF;
    // 512 steps are a quarter turn, so the second byte is the cosine. The index reaches 2047 + 512
    // = 2559, the last byte the rig writes, and needs no wrap.
    int gx = sine_byte(a), gy = sine_byte(a + 512);
    // Under forced input or on a path only the sign of each byte is left, so the targets are at
    // most 2 away from 0.
    if (c.forced || c.path) {
        gx = gx < 0 ? -1 : 0;
        gy = gy < 0 ? -1 : 0;
    }
    // floor rounds downward as an arithmetic right shift does. Integer division would round toward
    // 0 and be one off for odd negative bytes: -127 must give -64, not -63.
    int tx = gx + static_cast<int>(std::floor(gx / 2.0));
    int ty = static_cast<int>(std::floor(gy / 4.0)) + static_cast<int>(std::floor(gy / 2.0));
    // The compare is signed, so a negative speed counts as slow however large it is.
    if (c.speed < 16384) {
        tx = static_cast<int>(std::floor(tx / 2.0));
        ty = static_cast<int>(std::floor(ty / 2.0));
    }
    // 9999 means no boss target. A boss target replaces the value after the halving, so speed does
    // not change it.
    if (boss_x != 9999) tx = boss_x;
    if (boss_y != 9999) ty = boss_y;
    // The word comes to rest near tx - 160, moving by a 32nd of the distance each frame.
    x = static_cast<s16>(c.look_x - static_cast<int>(std::floor((c.look_x - tx + 160) / 32.0)));
    int target = ty - 124;
    up = c.up_count;
    // While the count runs the vertical target is fixed at -156, whatever the facing or the boss
    // gave, and the count drops by one a frame.
    if (up != 0) {
        up--;
        target = -156;
    }
    y = static_cast<s16>(c.look_y - static_cast<int>(std::floor((c.look_y - target) / 32.0)));
}

void put_look(const look_case &c) {
    // The two records' addresses are put in these register longs before the look is called.
    reg_set_l(0x060A8074u, GT_camera_rec.addr);
    reg_set_l(0x060A808Cu, P);
    wk_pw16(PLAYER_REC_FACING, c.facing);
    wk_pw16(PLAYER_REC_SPEED, c.speed);
    wk_pw16(PLAYER_REC_PATH, c.path);
    gv_wr(GV_forced_input_frames, c.forced);
    mem_w16(GT_camera_rec.addr + 24, static_cast<u16>(c.look_x));
    mem_w16(GT_camera_rec.addr + 26, static_cast<u16>(c.look_y));
    mem_w16(GT_camera_rec.addr + 28, static_cast<u16>(c.up_count));
}

TEST(RpRules, CameraLookFromTheSineBytesAtSeveralFacingsAndSpeeds) {
    // One worked by hand: facing 0 is step 1792, byte -90 (x) and 90 (y); fast, so tx = -135
    // and ty = 22 + 45 = 67; 0 eases to -(295 >> 5) = -9 and to -((0 - -57) >> 5) = -1.
    reset(ON);
    put_look({0, 20000, 0, 0, 0, 0, 0});
    // The numbers worked out above rest on this byte; if the rig's table differed, the checks
    // below would mean nothing.
    ASSERT_EQ(sine_byte(1792), -90);
    EXPECT_EQ(port_rp_camera_look(), 1);
    EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 24), -9);
    EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 26), -1);

    std::vector<look_case> cases;
    // 8 facings, 4 speeds and 4 variants make 128 cases. Variant 1 has forced input, 2 a path and
    // 3 a running up count. The speeds take both sides of 16384 and a large negative one.
    for (u16 facing : {0, 2, 256, 510, 1024, 1300, 1536, 2046})
        for (s16 speed : {0, 16383, 16384, -20000})
            for (int k = 0; k < 4; k++)
                cases.push_back({facing, speed, static_cast<s16>(k == 1 ? 40 : 0),
                                 static_cast<s16>(k == 2 ? -3 : 0), static_cast<s16>(-150 + 37 * k),
                                 static_cast<s16>(-120 - 11 * k),
                                 static_cast<s16>(k == 3 ? 5 : 0)});
    for (mode m : MODES) {
        reset(m);
        for (const look_case &c : cases) {
            put_look(c);
            // Outside the edition these start values are also the expected ones, since the hook
            // must leave the words alone.
            s16 x = c.look_x, y = c.look_y, up = c.up_count;
            if (m == ON) look_ref(c, 9999, 9999, x, y, up);
            ASSERT_EQ(port_rp_camera_look(), m == ON ? 1 : 0);
            EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 24), x) << c.facing << " " << c.speed;
            EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 26), y) << c.facing << " " << c.speed;
            EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 28), up);
        }
    }
}

TEST(RpRules, BossCameraClampsAndStatesFourAndFiveClearIt) {
    const u32 slot0 = gt_at(GT_obj_slot, 0), slot7 = gt_at(GT_obj_slot, 7);
    struct row {
        u16 progress;
        s16 boss_x, boss_y;
        int flag;
        s16 state;
        // The x target is the boss's x less the player's less 32, held to -100 to 100: 4100 - 4036
        // - 32 = 32, and 4500 gives 432, so 100. The y target is the plain difference held to -50
        // to 50: 300 - 280 = 20. 9999 is a cleared target.
        int want_x, want_y;
    } rows[] = {
        {5, 4100, 300, 0, 0, 32, 20}, // the player at (4036, 280)
        {5, 4500, 500, 0, 0, 100, 50},    {5, 3000, 0, 0, 0, -100, -50},
        {5, 4050, 270, 1, 3, -18, -10},   {5, 4050, 270, 0, 4, -18, -10}, // only with the flag
        {5, 4050, 270, 1, 4, 9999, 9999}, {5, 4050, 270, 1, 5, 9999, 9999},
        {22, 4050, 270, 0, 0, -18, -10}, // the final stage's boss is slot 7
    };
    for (const row &r : rows) {
        reset(ON);
        gv_wr(GV_progress_step, r.progress);
        wk_pw16(PLAYER_REC_SCREEN_X, 4036);
        wk_pw16(PLAYER_REC_SCREEN_Y, 280);
        const u32 boss = r.progress == 22 ? slot7 : slot0;
        const u32 other = r.progress == 22 ? slot0 : slot7;
        mem_w16(boss + 18, static_cast<u16>(r.boss_x));
        mem_w16(boss + 20, static_cast<u16>(r.boss_y));
        // A decoy in the slot that must not be read: it would give the targets 70 and 40, which no
        // row expects.
        mem_w16(other + 18, 4138);
        mem_w16(other + 20, 320);
        mem_w16(GT_level_work.addr + 0x20, static_cast<u16>(r.state));
        // A target set the frame before, which states 4 and 5 clear.
        port_rp_boss_camera(0);
        port_rp_boss_camera(r.flag);
        int x, y;
        rp_look_targets_for_test(&x, &y);
        EXPECT_EQ(x, r.want_x) << r.boss_x << " state " << r.state;
        EXPECT_EQ(y, r.want_y) << r.boss_y << " state " << r.state;
        // The look takes the boss target.
        if (r.want_x != 9999) {
            // Facing 0 at this speed would look toward -135, so the result shows that the boss
            // target took its place. In the first row x goes from 1000 by (1000 - 32 + 160) >> 5 =
            // 35 to 965, and y from 0 by 104 >> 5 = 3 to -3.
            put_look({0, 20000, 0, 0, 1000, 0, 0});
            port_rp_camera_look();
            EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 24),
                      1000 - static_cast<int>(std::floor((1000 - r.want_x + 160) / 32.0)));
            EXPECT_EQ(mem_rs16(GT_camera_rec.addr + 26),
                      -static_cast<int>(std::floor((0 - (r.want_y - 124)) / 32.0)));
        }
    }
    for (mode m : {OFF, DEMO}) {
        reset(m);
        mem_w16(slot0 + 18, 8000);
        port_rp_boss_camera(0);
        int x, y;
        rp_look_targets_for_test(&x, &y);
        EXPECT_EQ(x, 9999) << mode_name(m);
        EXPECT_EQ(y, 9999) << mode_name(m);
    }
}

// --- The special stage's prize ----------------------------------------------------------------

TEST(RpRules, SpecialStageHandOverByZoneAndGemAndAWonGem) {
    constexpr u32 ZONE = 0x002FF00Cu, FOR_LIFE = 0x002FF010u;
    for (u16 p = 1; p <= 22; p++)
        for (int won : {0, 1}) {
            reset(ON);
            // Three steps to a zone: 1 to 3 give zone 0 and 19 to 21 zone 6. Step 22 gives 7,
            // which has no entry among the seven zones, hence the z < 7 guards on the array.
            const int z = (p - 1) / 3;
            if (won && z < 7) g_rp.zones[4 * z + 3] = 1;
            // Markers that are no valid result, so that a word left alone, as at step 22, can be
            // told from a written 0.
            mem_w32(ZONE, 0xAAAA);
            mem_w32(FOR_LIFE, 0xBBBB);
            gv_wr(GV_progress_step, p);
            port_rp_special_stage();
            EXPECT_EQ(mem_r32(ZONE), p == 22 ? 0xAAAAu : static_cast<u32>(z)) << p;
            EXPECT_EQ(mem_r32(FOR_LIFE), p == 22 ? 0xBBBBu : static_cast<u32>(won)) << p;
            // Takes back the mark set above, so that a mark found below can only come from the
            // prize hook.
            if (z < 7) g_rp.zones[4 * z + 3] = 0;
            port_rp_ss_emerald();
            // Exactly the current zone is marked; at step 22 z is 7, no k matches, and the loop
            // expects no mark at all.
            for (int k = 0; k < 7; k++)
                EXPECT_EQ(g_rp.zones[4 * k + 3], k == z ? 1 : 0) << p << " zone " << k;
        }
    for (mode m : {OFF, DEMO}) {
        reset(m);
        mem_w32(ZONE, 0xAAAA);
        // Step 4 is in zone 1, whose mark is byte 4 * 1 + 3 = 7, the one checked below.
        gv_wr(GV_progress_step, 4);
        port_rp_special_stage();
        port_rp_ss_emerald();
        EXPECT_EQ(mem_r32(ZONE), 0xAAAAu);
        EXPECT_EQ(g_rp.zones[7], 0);
    }
}

// --- The hero's animation tables --------------------------------------------------------------

TEST(RpRules, AnimationCopiesHoldAnimationTwentyAndAreMadeOnce) {
    constexpr u32 HEADS = 0x00250000u, SCRIPT = 0x00250100u, DIRS = 0x00250500u;
    // The three multipliers keep the tables apart, and the salt tells one filling from the next.
    // It also points the three cells back at these tables, which the later steps rely on.
    auto fill = [](u8 salt) {
        for (u32 i = 0; i < 128; i++) mem_w8(HEADS + i, static_cast<u8>(i * 3 + salt));
        for (u32 i = 0; i < 864; i++) mem_w8(SCRIPT + i, static_cast<u8>(i * 5 + salt));
        for (u32 i = 0; i < 480; i++) mem_w8(DIRS + i, static_cast<u8>(i * 7 + salt));
        gv_wr(GV_player_anim_heads, HEADS);
        gv_wr(GV_player_anim_script, SCRIPT);
        gv_wr(GV_player_anim_dirs, DIRS);
    };
    for (mode m : {OFF, DEMO}) {
        reset(m);
        // After the reset, which wipes the image and has already run a player set-up of its own;
        // the set-up below is the one that meets these tables.
        fill(1);
        port_rp_player_init();
        EXPECT_EQ(gv_rd(GV_player_anim_heads), HEADS);
        EXPECT_EQ(gv_rd(GV_player_anim_script), SCRIPT);
        EXPECT_EQ(gv_rd(GV_player_anim_dirs), DIRS);
    }
    reset(ON);
    fill(1);
    port_rp_player_init();
    const u32 h = gv_rd(GV_player_anim_heads), s = gv_rd(GV_player_anim_script),
              d = gv_rd(GV_player_anim_dirs);
    // If the cell still pointed at the source, the loops below would compare the table with itself
    // and pass.
    ASSERT_NE(h, HEADS);
    for (u32 i = 0; i < 120; i++) ASSERT_EQ(mem_r8(h + i), mem_r8(HEADS + i)) << i;
    for (u32 i = 0; i < 800; i++) ASSERT_EQ(mem_r8(s + i), mem_r8(SCRIPT + i)) << i;
    for (u32 i = 0; i < 440; i++) ASSERT_EQ(mem_r8(d + i), mem_r8(DIRS + i)) << i;
    // The new head follows the 120 copied bytes. Its 440 and 800 are the byte offsets at which the
    // new entries in the directions and the script begin.
    const u16 head[] = {5, 440, 800, 0};
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(mem_r16(h + 120 + 2 * i), head[i]);
    const u16 script[] = {292, 15,  293, 15,  294, 15,  295, 15,     296, 15, 297,
                          15,  298, 15,  299, 15,  278, 5,   0xFFFF, 4,   0};
    for (u32 i = 0; i < 21; i++) EXPECT_EQ(mem_r16(s + 800 + 2 * i), script[i]) << i;
    const u16 dirs[] = {0x8100, 0x0125, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (u32 i = 0; i < 12; i++) EXPECT_EQ(mem_r16(d + 440 + 2 * i), dirs[i]) << i;
    // A second set-up finds the cells on the copies and copies nothing.
    fill(9);
    // Only the heads cell is put back on the copy. The script cell keeps its source address
    // through the set-up, which shows that the heads cell alone decides whether to copy.
    gv_wr(GV_player_anim_heads, h);
    port_rp_player_init();
    EXPECT_EQ(gv_rd(GV_player_anim_script), SCRIPT);
    // Byte 1 is 1 * 3 + salt: still 4 from the first filling, where a new copy would have made it
    // 12.
    EXPECT_EQ(mem_r8(h + 1), static_cast<u8>(3 + 1));
    // The game's own tables back in the cells (its data restarted): copied again, same blocks.
    fill(9);
    port_rp_player_init();
    EXPECT_EQ(gv_rd(GV_player_anim_heads), h);
    EXPECT_EQ(gv_rd(GV_player_anim_script), s);
    EXPECT_EQ(mem_r8(h + 1), static_cast<u8>(3 + 9));
}

} // namespace
