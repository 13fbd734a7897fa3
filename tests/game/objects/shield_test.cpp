// The shield's blink and art frames, and the homing attack: who may fire it, the target's
// choice over the frame's draw order, the drop and the dash's start.
#include "host/platform.h"
#include "game/world/sprite_table.h"
#include "host/settings.h"
#include "game/records/gvars.h"
#include "tests/game/objects/powerup_rig.h"

#include <string>

namespace {

using namespace powerup_rig;

// Changes the one setting on a copy of the current ones, so the others stay as they are. The
// fixture's TearDown undoes it.
void homing_always(int on) {
    settings_rec rec = *platform_settings();
    rec.homing_always = on ? 1 : 0;
    settings_set_live_for_test(&rec);
}

class Shield : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        s_log.clear();
    }
    void TearDown() override {
        settings_reset_for_test();
        teardown();
    }

  public:
    // Static because log_sfx, which fills it, is installed as a plain function pointer and has no
    // fixture object to reach.
    static std::vector<std::string> s_log;
};
std::vector<std::string> Shield::s_log;

void log_sfx(int n) {
    Shield::s_log.push_back("sfx " + std::to_string(n));
}

// The hero in the air, ready for a second jump press, at (1000, 1000), height 100.
void hero_ready(void) {
    // Positions are 16.16 fixed point. The fractions are there to show that aiming goes by whole
    // units: a target at 1128 must give exactly 128, not a little less.
    mem_w32(P + PLAYER_REC_X, 1000u << 16 | 0x1234);
    mem_w32(P + PLAYER_REC_Y, 1000u << 16 | 0x8000);
    mem_w32(P + PLAYER_REC_Z, 100u << 16);
    // Three distinct speeds, so that a dash that did not fire can be told by finding them
    // unchanged.
    mem_w32(P + PLAYER_REC_VX, 0x11111);
    mem_w32(P + PLAYER_REC_VY, 0x22222);
    mem_w32(P + PLAYER_REC_VZ, 0x33333);
    mem_w16(P + PLAYER_REC_AIR_READY, 1);
    mem_w16(P + PLAYER_REC_JUMP_BUTTON, 2);
    // Both halves are nonzero so that the dash's clearing of the upper half, and of that half
    // alone, can be seen.
    for (u32 k = 0; k < GT_player_trail.count; k++) mem_w32(gt_at(GT_player_trail, k), 0x01230456u);
    gv_wr(GV_player_trail_index, 12);
}

// A drawn thing: its reference and, for its record, the position relative to the hero and the
// three contact bytes.
struct thing {
    u16 ref;
    s16 dx, dy, below;
    // The defaults let a thing count as a target. A 0 in any one of the three makes the search
    // pass it over.
    u8 b4 = 8, b5 = 8, cls = 1;
};
// Level objects are 52 bytes apart, so object 3 is offset 156 with the high reference bit set.
u16 level_object(u32 k) {
    return static_cast<u16>(DRAW_REF_HIGH | (52 * k));
}

// Writes the frame's draw order: the things in order with the hero's own entry first.
void draw(const std::vector<thing> &things) {
    const u32 order = GT_draw_order.addr;
    gv_wr(GV_draw_order_ptr, order);
    mem_w16(order, DRAW_REF_PLAYER);
    for (u32 i = 0; i < things.size(); i++) {
        const thing &t = things[i];
        mem_w16(order + 2 + 2 * i, t.ref);
        const u32 rec = wk_ref_record(t.ref);
        mem_w16(rec + 6, static_cast<u16>(1000 + t.dx));
        mem_w16(rec + 14, static_cast<u16>(1000 + t.dy));
        // Height grows upwards, so a thing that is "below" the hero by 10 is stored at 90.
        mem_w16(rec + 10, static_cast<u16>(100 - t.below));
        mem_w8(rec + 4, t.b4);
        mem_w8(rec + 5, t.b5);
        mem_w8(rec + 25, t.cls);
    }
    // This is the index of the last entry, not a count. The hero holds index 0, so with no things
    // it is 0.
    gv_wr(GV_draw_order_last, static_cast<u16>(things.size()));
}

struct velocity {
    u32 vx, vy, vz;
};
velocity hero_velocity(void) {
    return {mem_r32(P + PLAYER_REC_VX), mem_r32(P + PLAYER_REC_VY), mem_r32(P + PLAYER_REC_VZ)};
}
// The speed is a sixteenth of the distance in 16.16: 128 units give 0x80000, and -90 gives
// 0xFFFA6000. A positive vertical speed points down, as the target lies below.
velocity aimed(s32 dx, s32 dy, s32 below) {
    return {static_cast<u32>(dx) << 12, static_cast<u32>(dy) << 12, static_cast<u32>(below) << 12};
}
// The answer when there is no target: sideways movement stopped, straight down at 7 units.
const velocity DROP{0, 0, 0x00070000};
bool operator==(const velocity &a, const velocity &b) {
    return a.vx == b.vx && a.vy == b.vy && a.vz == b.vz;
}
// Lets a failed comparison print the three speeds in hex instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const velocity &v) {
    return os << std::hex << "{0x" << v.vx << ", 0x" << v.vy << ", 0x" << v.vz << "}";
}

// Follows the art from the first request, which carries a flag address and holds back further ones
// until it is queued, to the steady cycle. Kind 0x1234 shows that an unknown kind gets the fire
// art.
TEST_F(Shield, BlinksAndStepsItsKindsArtEverySecondFrame) {
    struct row {
        u16 kind;
        u32 art;
    } rows[] = {{0x46C0, SHIELD_PLAIN_ART},
                {0x66C0, SHIELD_HOMING_ART},
                {0x06C0, SHIELD_FIRE_ART},
                {0x1234, SHIELD_FIRE_ART}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.kind);
        reset();
        // One 32-bit write sets two neighbouring words: GV_shield_anim becomes 0x8001 and
        // GV_shield the kind.
        mem_w32(GV_shield_anim.addr, 0x80010000u | r.kind);
        divider(0);
        G_Shield_Update();
        EXPECT_EQ(requests(), (std::vector<request>{{208, r.art, 0xD800, GV_shield_anim.addr}}));
        EXPECT_EQ(gv_rd(GV_shield_anim), 0x8000u);
        // Waiting for the queueing: nothing more asked.
        divider(1);
        G_Shield_Update();
        EXPECT_EQ(requests().size(), 1u);
        // Bit 15 of the shield word is the blink. It follows the divider even while the art is
        // waiting.
        EXPECT_EQ(gv_rd(GV_shield), r.kind | 0x8000u);
        // The queueing clears the flag byte's bit 7; the art then runs through 16 frames, one
        // each second game frame.
        G_DMA_ProcessRequests();
        EXPECT_EQ(gv_rd(GV_shield_anim), 0u);
        std::vector<u32> offsets;
        // 36 frames make 18 steps, enough to go round the 16 art frames and see the wrap.
        for (int f = 0; f < 36; f++) {
            clear_requests();
            divider(f % 2);
            G_Shield_Update();
            EXPECT_EQ(gv_rd(GV_shield), r.kind | (f % 2 ? 0x8000u : 0u));
            const auto got = requests();
            if (f % 2) {
                EXPECT_EQ(got.size(), 0u);
                continue;
            }
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].words, 208u);
            EXPECT_EQ(got[0].dest, 0xD800u);
            // These requests have no flag address, so the next step does not wait for them.
            EXPECT_EQ(got[0].flag, 0u);
            EXPECT_EQ(got[0].source, r.art + gv_rd(GV_shield_anim));
            offsets.push_back(gv_rd(GV_shield_anim));
        }
        // The first step already moves on, so the offsets begin at 832, reach 12480 at the
        // fifteenth, fall to 0 at the sixteenth and start again.
        for (u32 i = 0; i < offsets.size(); i++) EXPECT_EQ(offsets[i], 832 * ((i + 1) % 16)) << i;
    }
    // No shield: nothing at all.
    reset();
    gv_wr(GV_shield_anim, 0x8001);
    G_Shield_Update();
    EXPECT_EQ(requests().size(), 0u);
    EXPECT_EQ(gv_rd(GV_shield_anim), 0x8001u);
}

// Reach is the straight-line distance: (-90, 90) has square 16200, within 128 x 128 = 16384, while
// (91, -91) has 16562. Height is checked on the nearest thing only after it is chosen, so a
// nearest one that is too high gives a drop even with a good one behind it.
TEST_F(Shield, HomingTargetIsTheNearestWithinReachAndMoreThanThreeBelow) {
    struct row {
        const char *what;
        std::vector<thing> things;
        velocity want;
    } rows[] = {
        {"nothing drawn but the hero", {}, DROP},
        {"128 units away", {{level_object(3), 128, 0, 10}}, aimed(128, 0, 10)},
        {"129 units away", {{level_object(3), 129, 0, 10}}, DROP},
        {"diagonal within reach", {{level_object(3), -90, 90, 7}}, aimed(-90, 90, 7)},
        {"diagonal out of reach", {{level_object(3), 91, -91, 7}}, DROP},
        {"3 below", {{level_object(3), 10, 10, 3}}, DROP},
        {"4 below", {{level_object(3), 10, 10, 4}}, aimed(10, 10, 4)},
        {"level", {{level_object(3), 10, 10, 0}}, DROP},
        {"above", {{level_object(3), 10, 10, -20}}, DROP},
        {"nearest too high: drop though another suits",
         {{level_object(3), 100, 0, 20}, {level_object(4), 5, 0, 2}},
         DROP},
        {"nearest wins",
         {{level_object(3), 100, 0, 20}, {level_object(4), 0, -60, 8}},
         aimed(0, -60, 8)},
        {"a tie goes to the earlier entry",
         {{level_object(3), 50, 0, 20}, {level_object(4), -50, 0, 9}},
         aimed(50, 0, 20)},
        {"no contact bytes: passed over",
         {{level_object(3), 50, 0, 20},
          {level_object(4), 1, 0, 9, 0},
          {level_object(5), 2, 0, 9, 8, 0},
          {level_object(6), 3, 0, 9, 8, 8, 0}},
         aimed(50, 0, 20)},
        {"rings are passed over",
         {{0x0100, 5, 5, 9}, {level_object(3), 60, 0, 9}},
         aimed(60, 0, 9)},
        {"sprite objects and birds count",
         {{static_cast<u16>(DRAW_REF_HIGH | DRAW_REF_LOW | 120), 70, 0, 9},
          {static_cast<u16>(DRAW_REF_LOW | 48), 0, 40, 5}},
         aimed(0, 40, 5)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        // SetUp runs once for the whole table, so the log has to be emptied for each row.
        s_log.clear();
        g_port_calls.port_homing_sfx = log_sfx;
        hero_ready();
        draw(r.things);
        G_Shield_HomingAttack();
        EXPECT_EQ(hero_velocity(), r.want);
        // Target or drop, the dash starts the same way.
        EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_BUTTON), 0xFFFFu);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_AIR_READY), 0u);
        EXPECT_EQ(mem_r8(P + PLAYER_REC_BUSY), 0xFFu);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HOMING), 1u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HOMING_FRAMES), 120u);
        EXPECT_EQ(mem_r16(SOUND_1), 66u);
        EXPECT_EQ(s_log, (std::vector<std::string>{"sfx 1"}));
        for (u32 k = 0; k < GT_player_trail.count; k++)
            EXPECT_EQ(mem_r32(gt_at(GT_player_trail, k)), 0x00000456u) << k;
        EXPECT_EQ(gv_rd(GV_player_trail_index), 0u);
    }
}

// Kept at file level because the aim hook is a plain function; each test sets both before use.
int s_aim_calls;
int s_aim_answer;
// The improved choice: counts its calls, sets a velocity when it answers a target, and arms
// the hero again so that a second try in the same frame would show.
int aim_and_rearm(void) {
    s_aim_calls++;
    // With answer 0 the speed is left alone, so a drop seen afterwards must have been set by the
    // caller.
    if (s_aim_answer) mem_w32(P + PLAYER_REC_VX, 0x5555);
    mem_w16(P + PLAYER_REC_AIR_READY, 1);
    mem_w16(P + PLAYER_REC_JUMP_BUTTON, 2);
    return s_aim_answer;
}

// The object drawn would suit the built-in choice. With answer 1 the hook's speed must survive
// untouched, and with 0 the result is a drop rather than a second search by the built-in choice.
TEST_F(Shield, ImprovedChoiceReplacesTheOwnOne) {
    for (int answer = 0; answer < 2; answer++) {
        reset();
        s_aim_calls = 0;
        s_aim_answer = answer;
        port_calls_set_answer_for_test("port_homing_plus", 1);
        g_port_calls.port_homing_aim = aim_and_rearm;
        hero_ready();
        draw({{level_object(3), 10, 0, 10}});
        G_Shield_HomingAttack();
        EXPECT_EQ(s_aim_calls, 1);
        EXPECT_EQ(hero_velocity(), (answer ? velocity{0x5555, 0x22222, 0x33333} : DROP));
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HOMING), 1u);
    }
}

// A target stands well within reach in every row, so the single condition that differs is what
// stops the dash.
TEST_F(Shield, FiresOnlyOnAReadySecondPressWithoutForcedInput) {
    struct row {
        const char *what;
        s16 forced;
        u16 air_ready;
        u16 jump;
    } rows[] = {{"forced input", 2, 1, 2},
                {"not ready", 0, 0, 2},
                {"no fresh press in the air", 0, 1, 1},
                {"held", 0, 1, 0xFFFF}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        hero_ready();
        draw({{level_object(3), 10, 0, 10}});
        gv_wr(GV_forced_input_frames, r.forced);
        mem_w16(P + PLAYER_REC_AIR_READY, r.air_ready);
        mem_w16(P + PLAYER_REC_JUMP_BUTTON, r.jump);
        G_Shield_HomingAttack();
        EXPECT_EQ(hero_velocity(), (velocity{0x11111, 0x22222, 0x33333}));
        // The press must not be used up by a refused attempt; a dash that starts leaves 0xFFFF
        // here.
        EXPECT_EQ(mem_r16(P + PLAYER_REC_JUMP_BUTTON), r.jump);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HOMING), 0u);
        EXPECT_EQ(mem_r16(SOUND_1), 0u);
    }
}

// The homing shield, the setting and the super answer each suffice alone. The rows with two of
// them still expect one try, and as the hook arms the hero again, a second try would be counted.
// 0xE6C0 is the homing kind with its blink bit set.
TEST_F(Shield, HomingIsTriedOnceAFrameWhenAnyOfItsConditionsHolds) {
    struct row {
        u16 shield;
        int always, super;
        int tries;
    } rows[] = {
        {0, 0, 0, 0},      {0x46C0, 0, 0, 0}, {0x06C0, 0, 0, 0}, {0x66C0, 0, 0, 1},
        {0xE6C0, 0, 0, 1}, {0, 1, 0, 1},      {0, 0, 1, 1},      {0x46C0, 1, 0, 1},
        {0x66C0, 1, 0, 1}, {0x66C0, 0, 1, 1}, {0x06C0, 1, 1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.shield) + " " + std::to_string(r.always) + " " +
                     std::to_string(r.super));
        reset();
        homing_always(r.always);
        port_calls_set_answer_for_test("port_rp_super", r.super);
        port_calls_set_answer_for_test("port_homing_plus", 1);
        s_aim_calls = 0;
        s_aim_answer = 0;
        g_port_calls.port_homing_aim = aim_and_rearm;
        hero_ready();
        draw({});
        gv_wr(GV_shield, r.shield);
        gv_wr(GV_shield_anim, 0);
        G_Shield_Update();
        EXPECT_EQ(s_aim_calls, r.tries);
        // With no shield the art code does nothing.
        if (r.shield == 0) {
            EXPECT_EQ(requests().size(), 0u);
        }
    }
}

} // namespace
