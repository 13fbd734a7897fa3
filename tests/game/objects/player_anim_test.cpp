// The hero's animation: the choice from his state (skids, idle turns, dust), the stepping
// of the script with its one-frame start delay, priorities, pace and end markers, and the
// frame and mirror bit taken from his facing in the three table modes.
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/objects/player_anim.h"
#include "game/records/player_rec.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// The five scratch regions used here and further down stand in for the game's tables. The globals
// written in SetUp point at them, so the animation code reads only the headers, steps and facing
// tables that a test has put there.
constexpr u32 HEADS = 0x00220000u;
constexpr u32 SCRIPT = 0x00221000u;
constexpr u32 DIRS = 0x00222000u;
constexpr u32 RANDOM = 0x00223000u;

// Offsets in the player record. PREV is the animation asked for at the last call and APPLIED the
// one whose header is in force, so the two differ while a switch waits or has been refused.
// APPLIED reads 0xFFFF when a script has asked for a restart. PACE collects step paces, and the
// script moves on when the sum reaches 60, keeping the rest: 50 + 25 = 75 leaves 15.
constexpr u32 PREV = 152, APPLIED = 154, PRIORITY = 156, PACE = 158, TABLE = 162;

u16 sound() {
    return mem_r16(gt_at(GT_sound_request, 0));
}

void header(u16 n, u16 priority, u16 table, u16 script) {
    // The table word is an offset from DIRS and the script word an offset from SCRIPT, the same
    // values that running() and the script position use.
    const u32 h = HEADS + ANIM_HEADER_SIZE * n;
    mem_w16(h + ANIM_HEADER_PRIORITY, priority);
    mem_w16(h + ANIM_HEADER_FACING, table);
    mem_w16(h + ANIM_HEADER_SCRIPT, script);
}
// Steps as (base, pace) pairs from script offset at.
void steps(u16 at, std::initializer_list<std::pair<int, int>> list) {
    // A base of -1 is no frame but the end marker, and its pace word is then the distance to jump
    // back in bytes. A step takes 4 bytes, so a marker with 8 after two steps returns to the first
    // of them. Other negative bases, such as -7, are real steps that show that frame number
    // whatever the facing.
    u32 a = SCRIPT + at;
    for (auto [base, pace] : list) {
        mem_w16(a + ANIM_STEP_BASE, static_cast<u16>(base));
        mem_w16(a + ANIM_STEP_PACE, static_cast<u16>(pace));
        a += ANIM_STEP_SIZE;
    }
}
// A facing table: mode byte (mode 0: the shift word) and limit, then the nine sector words.
void facing_table(u16 at, u16 first_word, s16 limit, std::initializer_list<int> sectors) {
    // The mode is the high byte of the first word: 0x00 mirrors half the circle, 0xFF never
    // mirrors and 0x01 always does. In mode 0 the whole word is the shift, so a first word of 3
    // means both mode 0 and shift 3.
    const u32 t = DIRS + at;
    mem_w16(t + FACING_TABLE_SHIFT, first_word);
    mem_w16(t + FACING_TABLE_LIMIT, static_cast<u16>(limit));
    u32 a = t + FACING_TABLE_FRAMES;
    for (int v : sectors) {
        mem_w16(a, static_cast<u16>(v));
        a += 2;
    }
}

// Gives each test a fresh world with the hero's variables initialised and four facing tables in
// place. Headers and scripts are left to the tests, which pair them with running() to begin in the
// middle of an animation.
class PlayerAnim : public ::testing::Test {
  protected:
    // The pointers are written after the reset and G_Player_InitVars, so that neither can replace
    // them. Tests with a table of cases call this again for each case, which keeps the skid, pace
    // or priority of one case out of the next.
    void SetUp() override {
        wk_reset(1);
        G_Player_InitVars();
        gv_wr(GV_player_anim_heads, HEADS);
        gv_wr(GV_player_anim_script, SCRIPT);
        gv_wr(GV_player_anim_dirs, DIRS);
        gv_wr(GV_random_cursor, RANDOM);
        // The sector words are multiples of ten, so a wanted frame shows its parts: 25 is base 5
        // plus sector 2. For the tables at 50 and 22, facing 0 falls in sector 2, which is why
        // many tests expect the step's base plus 20.
        const std::initializer_list<int> sectors{0, 10, 20, 30, 40, 50, 60, 70, 80};
        facing_table(0, 3, 50, sectors);      // mode 0, shift 3 below 50
        facing_table(22, 0xFF00, 0, sectors); // never mirrored, paced by the speed
        facing_table(50, 0xFF00, 0, sectors); // never mirrored
        facing_table(80, 0x0100, 0, sectors); // always mirrored
    }
    // The hero in the air: the choice keeps the requested animation.
    void air(u16 anim) {
        // Without ground the choice leaves the animation alone, with one exception: 13 turns into
        // 1 unless vz is negative, so a test that uses 13 here must set vz too.
        wk_pw16(PLAYER_REC_GROUND, 0);
        wk_pw16(PLAYER_REC_ANIM, anim);
    }
    // Animation n already running at script position pos with facing table offset table.
    void running(u16 n, u16 pos, u16 table, s16 priority = 0) {
        air(n);
        // With PREV and APPLIED both equal to the request there is no start delay and no header is
        // taken, so the next G_Player_Animate goes straight on from pos. A test that wants a
        // switch changes PLAYER_REC_ANIM afterwards.
        wk_pw16(PREV, n);
        wk_pw16(APPLIED, n);
        wk_pw16(PLAYER_REC_ANIM_SCRIPT_POS, pos);
        wk_pw16(TABLE, table);
        wk_pw16(PRIORITY, priority);
        wk_pw16(PACE, 0);
    }
    // The wanted frame is kept as a byte offset into a table of longs, hence the division by 4;
    // offset 1224 is frame 306.
    u16 frame() { return static_cast<u16>(wk_pr16(PLAYER_REC_FRAME_WANTED) / 4); }
};

// The state of the choice; unlisted fields are zero, the hero on the ground.
struct Choice {
    // The speed vx starts at 0x10000 so that the hero counts as moving; a case for the standing or
    // idle choice has to set it to 0. The initialisers must follow the order of the fields here.
    const char *what;
    u16 anim;
    s16 speed, side, skid;
    u16 no_steer = 0, ground = 1, action = 0, slippery = 0, dash = 0;
    s32 vx = 0x10000, vz = 0;
    u16 pos = 0, rnd = 0;
    u16 want_anim;
    s16 want_skid;
    u16 want_sound = 0, want_pos = 0;
};

// Each case runs the choice once from a prepared state. Some animations hold against a state that
// would replace another one: 9 and 18 stay on slippery ground where 1 becomes 16, 20 stays during
// action 2, and 19 stays when standing still, where 4 becomes 0 and loses its skid. The idle cases
// turn on script position 552, where a random word up to 0x6000 leads to 560, 0x7000 and 0x8000
// lead to 596, and 0x9000 stays; at position 556 no jump is made.
TEST_F(PlayerAnim, TheChoiceFollowsTheHerosState) {
    // A skid starts at a side speed of 0x4800 if that is not below the forward speed, but ends
    // only at 0x3000, so it does not flicker between the two limits. The starting call sets the
    // skid value and the sound and leaves the animation; a later call picks 4 for right, 5 for
    // left or 6 for a hard skid of 2 or -2. With no_steer a side speed of 1 is enough to start or
    // keep it and 0 ends it. Going backward under no_steer, a speed of -0x300 turns a skid of 1
    // into 2, while -0x100 does not.
    const Choice cases[] = {
        {.what = "kept 9",
         .anim = 9,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .slippery = 1,
         .want_anim = 9,
         .want_skid = 0},
        {.what = "kept 18",
         .anim = 18,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .slippery = 1,
         .want_anim = 18,
         .want_skid = 0},
        {.what = "kept 20",
         .anim = 20,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .action = 2,
         .want_anim = 20,
         .want_skid = 0},
        {.what = "slippery",
         .anim = 1,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .slippery = 1,
         .want_anim = 16,
         .want_skid = 0},
        {.what = "charging",
         .anim = 1,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .action = 3,
         .want_anim = 7,
         .want_skid = 0},
        {.what = "rolling",
         .anim = 1,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .action = 1,
         .want_anim = 2,
         .want_skid = 0},
        {.what = "air keeps",
         .anim = 8,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .ground = 0,
         .want_anim = 8,
         .want_skid = 0},
        {.what = "13 rising kept",
         .anim = 13,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .ground = 0,
         .vz = -1,
         .want_anim = 13,
         .want_skid = 0},
        {.what = "13 falling is 1",
         .anim = 13,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .ground = 0,
         .vz = 0,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "dash button",
         .anim = 1,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .dash = 1,
         .want_anim = 3,
         .want_skid = 0},
        {.what = "standing",
         .anim = 4,
         .speed = 0,
         .side = 0,
         .skid = 1,
         .vx = 0,
         .want_anim = 0,
         .want_skid = 0},
        {.what = "standing 19",
         .anim = 19,
         .speed = 0,
         .side = 0,
         .skid = 1,
         .vx = 0,
         .want_anim = 19,
         .want_skid = 1},
        {.what = "idle 0x5000",
         .anim = 11,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .vx = 0,
         .pos = 552,
         .rnd = 0x5000,
         .want_anim = 11,
         .want_skid = 0,
         .want_pos = 560},
        {.what = "idle 0x6000",
         .anim = 11,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .vx = 0,
         .pos = 552,
         .rnd = 0x6000,
         .want_anim = 11,
         .want_skid = 0,
         .want_pos = 560},
        {.what = "idle 0x7000",
         .anim = 11,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .vx = 0,
         .pos = 552,
         .rnd = 0x7000,
         .want_anim = 11,
         .want_skid = 0,
         .want_pos = 596},
        {.what = "idle 0x8000",
         .anim = 11,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .vx = 0,
         .pos = 552,
         .rnd = 0x8000,
         .want_anim = 11,
         .want_skid = 0,
         .want_pos = 596},
        {.what = "idle 0x9000",
         .anim = 11,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .vx = 0,
         .pos = 552,
         .rnd = 0x9000,
         .want_anim = 11,
         .want_skid = 0,
         .want_pos = 552},
        {.what = "idle elsewhere",
         .anim = 11,
         .speed = 0,
         .side = 0,
         .skid = 0,
         .vx = 0,
         .pos = 556,
         .rnd = 0x1000,
         .want_anim = 11,
         .want_skid = 0,
         .want_pos = 556},
        {.what = "running straight",
         .anim = 8,
         .speed = 0x2000,
         .side = 0,
         .skid = 0,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "side below start",
         .anim = 8,
         .speed = 0x2000,
         .side = 0x47FF,
         .skid = 0,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "side below speed",
         .anim = 8,
         .speed = 0x6000,
         .side = 0x5000,
         .skid = 0,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "skid right starts",
         .anim = 8,
         .speed = 0x2000,
         .side = 0x4800,
         .skid = 0,
         .want_anim = 8,
         .want_skid = 1,
         .want_sound = 0x36},
        {.what = "skid left starts",
         .anim = 8,
         .speed = 0x2000,
         .side = -0x4800,
         .skid = 0,
         .want_anim = 8,
         .want_skid = -1,
         .want_sound = 0x36},
        {.what = "no_steer starts",
         .anim = 8,
         .speed = 0,
         .side = 1,
         .skid = 0,
         .no_steer = 1,
         .want_anim = 8,
         .want_skid = 1,
         .want_sound = 0x36},
        {.what = "skid right kept",
         .anim = 1,
         .speed = 0x2000,
         .side = 0x3001,
         .skid = 1,
         .want_anim = 4,
         .want_skid = 1},
        {.what = "skid right hard",
         .anim = 1,
         .speed = 0x2000,
         .side = 0x3001,
         .skid = 2,
         .want_anim = 6,
         .want_skid = 2},
        {.what = "skid right ends",
         .anim = 4,
         .speed = 0x2000,
         .side = 0x3000,
         .skid = 1,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "skid left kept",
         .anim = 1,
         .speed = 0x2000,
         .side = -0x3001,
         .skid = -1,
         .want_anim = 5,
         .want_skid = -1},
        {.what = "skid left hard",
         .anim = 1,
         .speed = 0x2000,
         .side = -0x3001,
         .skid = -2,
         .want_anim = 6,
         .want_skid = -2},
        {.what = "skid left ends",
         .anim = 5,
         .speed = 0x2000,
         .side = -0x3000,
         .skid = -1,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "no_steer keeps to 0",
         .anim = 4,
         .speed = 0,
         .side = 1,
         .skid = 1,
         .no_steer = 1,
         .want_anim = 4,
         .want_skid = 1},
        {.what = "no_steer ends at 0",
         .anim = 4,
         .speed = 0,
         .side = 0,
         .skid = 1,
         .no_steer = 1,
         .want_anim = 1,
         .want_skid = 0},
        {.what = "backward steering",
         .anim = 8,
         .speed = -0x100,
         .side = 0x10,
         .skid = 1,
         .want_anim = 8,
         .want_skid = 1},
        {.what = "backward right",
         .anim = 1,
         .speed = -0x100,
         .side = 0x200,
         .skid = 1,
         .no_steer = 1,
         .want_anim = 4,
         .want_skid = 1},
        {.what = "backward right hard",
         .anim = 1,
         .speed = -0x100,
         .side = 0x200,
         .skid = 2,
         .no_steer = 1,
         .want_anim = 6,
         .want_skid = 2},
        {.what = "backward left",
         .anim = 1,
         .speed = -0x100,
         .side = -0x200,
         .skid = -1,
         .no_steer = 1,
         .want_anim = 5,
         .want_skid = -1},
        {.what = "backward right slow",
         .anim = 1,
         .speed = -0x300,
         .side = 0x200,
         .skid = 1,
         .no_steer = 1,
         .want_anim = 6,
         .want_skid = 2},
        {.what = "backward left slow",
         .anim = 1,
         .speed = -0x300,
         .side = -0x200,
         .skid = -1,
         .no_steer = 1,
         .want_anim = 6,
         .want_skid = -2},
        {.what = "backward still",
         .anim = 1,
         .speed = -0x300,
         .side = 0,
         .skid = 0,
         .no_steer = 1,
         .want_anim = 6,
         .want_skid = 0},
    };
    for (const Choice &c : cases) {
        SetUp();
        wk_pw16(PLAYER_REC_ANIM, c.anim);
        wk_pw16(PLAYER_REC_SPEED, c.speed);
        wk_pw16(PLAYER_REC_SIDE_SPEED, c.side);
        wk_pw16(PLAYER_REC_SKID, c.skid);
        wk_pw16(PLAYER_REC_NO_STEER, c.no_steer);
        wk_pw16(PLAYER_REC_GROUND, c.ground);
        wk_pw16(PLAYER_REC_ACTION, c.action);
        wk_pw16(PLAYER_REC_SLIPPERY, c.slippery);
        wk_pw16(PLAYER_REC_DASH_BUTTON, c.dash);
        mem_w32(GT_player_rec.addr + PLAYER_REC_VX, static_cast<u32>(c.vx));
        mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, static_cast<u32>(c.vz));
        wk_pw16(PLAYER_REC_ANIM_SCRIPT_POS, c.pos);
        // The random cursor points at this word, so it is the first one a draw can read; only the
        // idle cases depend on its value.
        mem_w16(RANDOM, c.rnd);
        // Cleared right before the call, so a sound of 0 afterwards means that the choice asked
        // for none.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        G_Player_SelectAnim();
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), c.want_anim) << c.what;
        EXPECT_EQ(wk_prs16(PLAYER_REC_SKID), c.want_skid) << c.what;
        EXPECT_EQ(sound(), c.want_sound) << c.what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM_SCRIPT_POS), c.want_pos) << c.what;
    }
}

// Starting, keeping and ending a skid; dust is thrown on each frame of animation 4.
TEST_F(PlayerAnim, ASkidStartsKeepsAndEndsWithDust) {
    wk_pw16(PLAYER_REC_GROUND, 1);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0x10000);
    wk_pw16(PLAYER_REC_ANIM, 1);
    wk_pw16(PLAYER_REC_SPEED, 0x2000);
    // 0x5000 is above both the start limit 0x4800 and the forward speed 0x2000, so the first call
    // starts a skid to the right. The later 0x3001 could not start one but still keeps it, and
    // 0x3000 ends it.
    wk_pw16(PLAYER_REC_SIDE_SPEED, 0x5000);
    wk_pw16(PLAYER_REC_SCREEN_X, 300);
    wk_pw16(PLAYER_REC_SCREEN_Y, 200);
    wk_pw16(PLAYER_REC_SPRITE_ATTR, 0xC805);
    gv_wr(GV_hit_effect_pattern, 0x0120);
    mem_w16(RANDOM, 0x1235);
    mem_w16(RANDOM + 2, 0x0F0E);
    mem_w16(0x0609809Cu, 1);
    // The cursor moves when an effect is thrown, so comparing it with a saved value tells whether
    // a call made dust.
    const u16 cursor = gv_rd(GV_effect_cursor);

    G_Player_SelectAnim();
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 1u);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SKID), 1);
    EXPECT_EQ(sound(), 0x36u);
    EXPECT_EQ(gv_rd(GV_effect_cursor), cursor) << "no dust before the skid animation";

    wk_pw16(PLAYER_REC_SIDE_SPEED, 0x3001);
    G_Player_SelectAnim();
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 4u);
    // The address of the new effect is picked up from the register cell straight after the call,
    // before another call can put something else there.
    const u32 e = reg_l(reg_cell_b(1));
    EXPECT_NE(gv_rd(GV_effect_cursor), cursor);
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 305u);
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y), 210u);
    // The pattern word is joined by 0x8800, bits that the hero's 0xC805 also has; his 0x4000 bit
    // and his low bits do not appear in the dust.
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_ATTR_HI), 0x0120u + 0x8800u);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 4u);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 3u);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_VALUE), 1u);
    EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 4u);
    EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 8u);

    // In the air the skid animation is kept but throws no dust.
    wk_pw16(PLAYER_REC_GROUND, 0);
    const u16 before = gv_rd(GV_effect_cursor);
    G_Player_SelectAnim();
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 4u);
    EXPECT_EQ(gv_rd(GV_effect_cursor), before);

    wk_pw16(PLAYER_REC_GROUND, 1);
    wk_pw16(PLAYER_REC_SIDE_SPEED, 0x3000);
    G_Player_SelectAnim();
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 1u);
    EXPECT_EQ(wk_prs16(PLAYER_REC_SKID), 0);
}

// A new request shows the old animation for one more frame, then starts at its first step
// with that step's pace already added.
TEST_F(PlayerAnim, ANewAnimationStartsOneFrameLate) {
    header(9, 0, 50, 0);
    steps(0, {{10, 20}, {11, 20}, {-1, 8}});
    header(10, 0, 50, 40);
    steps(40, {{30, 25}, {31, 25}, {-1, 8}});
    running(9, 0, 50);
    G_Player_Animate();
    EXPECT_EQ(frame(), 10u + 20u); // facing 0: sector word 20
    wk_pw16(PLAYER_REC_ANIM, 10);
    G_Player_Animate();
    EXPECT_EQ(wk_pr16(PREV), 10u);
    EXPECT_EQ(wk_pr16(APPLIED), 9u);
    EXPECT_EQ(frame(), 30u);
    // The waiting frame still runs the old script: animation 9 adds its 20 a second time. The
    // switch then drops these 40 and begins at 25, the pace of the new first step, instead of 65.
    EXPECT_EQ(wk_prs16(PACE), 40);
    G_Player_Animate();
    EXPECT_EQ(wk_pr16(APPLIED), 10u);
    EXPECT_EQ(wk_prs16(PACE), 25);
    EXPECT_EQ(frame(), 50u);
    G_Player_Animate();
    G_Player_Animate();
    // From 25 the next two calls give 50 and then 75; the second passes 60, so the script moves
    // from 40 to 44 and 15 stays in the sum.
    EXPECT_EQ(wk_prs16(PACE), 15);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM_SCRIPT_POS), 44u);
    EXPECT_EQ(frame(), 50u) << "the frame is the step current before the advance";
    G_Player_Animate();
    EXPECT_EQ(frame(), 51u);
}

// A looping script jumps back by the marker's distance; distance 0 shows the last frame once
// more and restarts the animation by its header.
TEST_F(PlayerAnim, EndMarkersLoopOrRestart) {
    header(9, 0, 50, 0);
    // A pace of 60 fills the sum in a single call, so every call moves on one step and the marker
    // is met after the second.
    steps(0, {{1, 60}, {2, 60}, {-1, 8}});
    running(9, 0, 50);
    const u16 want[] = {21, 22, 21, 22, 21};
    for (u16 w : want) {
        G_Player_Animate();
        EXPECT_EQ(frame(), w);
    }
    // The marker with distance 0 sets APPLIED to 0xFFFF and the priority to 0, so the next call
    // takes the header again as if the animation were new. This brings back the script start at 40
    // and the priority 5 from 0x85.
    header(10, 0x85, 50, 40);
    steps(40, {{3, 60}, {4, 60}, {-1, 0}});
    running(10, 40, 50, 5);
    G_Player_Animate();
    EXPECT_EQ(frame(), 23u);
    G_Player_Animate();
    EXPECT_EQ(frame(), 24u);
    EXPECT_EQ(wk_pr16(APPLIED), 0xFFFFu);
    EXPECT_EQ(wk_prs16(PRIORITY), 0);
    G_Player_Animate();
    EXPECT_EQ(frame(), 23u);
    EXPECT_EQ(wk_pr16(APPLIED), 10u);
    EXPECT_EQ(wk_prs16(PRIORITY), 5);
}

// The low bits of the header word are compared with the running priority, and the new animation
// wins when it is equal or higher: 5 against 5 is taken, 5 against 6 is not. Bit 7 decides what is
// kept afterwards: 0x85 leaves priority 5 in force, while 0x05 wins the same comparison but leaves
// 0, so that anything may replace it.
TEST_F(PlayerAnim, PriorityDecidesWhetherAHeaderReplacesTheRunningAnimation) {
    struct Case {
        s16 running;
        u16 word;
        bool applied;
        s16 priority_after;
    } cases[] = {
        {5, 0x85, true, 5}, {6, 0x85, false, 6}, {0, 0x85, true, 5}, {5, 0x03, false, 5},
        {5, 0x05, true, 0}, {0, 0x00, true, 0},  {3, 0x84, true, 4}, {2, 0x00, false, 2},
    };
    for (const Case &c : cases) {
        SetUp();
        header(9, 0, 50, 0);
        steps(0, {{1, 0}});
        header(10, c.word, 50, 40);
        steps(40, {{2, 0}});
        running(9, 0, 50, c.running);
        wk_pw16(PLAYER_REC_ANIM, 10);
        // With PREV already at 10 the one-frame delay is over, and a single call shows whether the
        // header was accepted.
        wk_pw16(PREV, 10);
        G_Player_Animate();
        EXPECT_EQ(wk_pr16(APPLIED), c.applied ? 10u : 9u) << c.running << " " << c.word;
        EXPECT_EQ(frame(), c.applied ? 22u : 21u) << c.running << " " << c.word;
        EXPECT_EQ(wk_prs16(PRIORITY), c.priority_after) << c.running << " " << c.word;
    }
}

// For the table at offset 22 the step's own pace, here 50, is ignored. The pace is the speed
// divided by 0x400, but at least 8: 0x7F00 gives 31, 0x2400 gives 9, and 0x1F00 would give 7 and
// is raised to 8. The speed is signed, so 0x8000 and 0xFFFF are negative and also give 8.
TEST_F(PlayerAnim, TheSpeedPacesTheTableAt22) {
    struct Case {
        u16 speed;
        s16 pace;
    } cases[] = {{0x2000, 8}, {0x7F00, 31}, {0x4000, 16}, {0x1F00, 8},
                 {0x8000, 8}, {0xFFFF, 8},  {0x2100, 8},  {0x2400, 9}};
    for (const Case &c : cases) {
        SetUp();
        steps(0, {{1, 50}});
        running(9, 0, 22);
        wk_pw16(PLAYER_REC_SPEED, c.speed);
        G_Player_Animate();
        EXPECT_EQ(wk_prs16(PACE), c.pace) << std::hex << c.speed;
    }
    SetUp();
    steps(0, {{1, 50}});
    running(9, 0, 50);
    wk_pw16(PLAYER_REC_SPEED, 0x7F00);
    G_Player_Animate();
    EXPECT_EQ(wk_prs16(PACE), 50) << "other tables take the step's pace";
}

// The circle has 2048 units in 16 sectors of 128, and sector 0 begins at 1792: facing 0 is (0 +
// 256) / 128 = 2. In mode 0 sectors from 8 on are mirrored and read backward, so 1536 is sector 14
// and uses word 16 - 14 = 2. The shift is added to the base if the sum stays below the limit,
// otherwise subtracted: 46 gives 49 + 20 = 69, but 48 would reach 51 and gives 45 + 20 = 65.
// Without mirroring, sector 14 adds words 8 and 6, that is 80 + 60.
TEST_F(PlayerAnim, TheFacingGivesTheFrameAndMirror) {
    struct Case {
        u16 table;
        s16 base;
        u16 facing;
        u16 frame;
        bool mirror;
    } cases[] = {
        // Mode 0: the left half mirrors the right, shifting the base while below the limit.
        {0, 5, 1792, 5, false},
        {0, 5, 1919, 5, false},
        {0, 5, 0, 25, false},
        {0, 5, 127, 25, false},
        {0, 5, 128, 35, false},
        {0, 5, 767, 75, false},
        {0, 5, 768, 88, true},
        {0, 5, 1024, 68, true},
        {0, 5, 1536, 28, true},
        {0, 5, 1791, 18, true},
        {0, 48, 1536, 65, true},
        {0, 46, 1536, 69, true},
        {0, -7, 1536, 7, true},
        {0, -7, 0, 7, false},
        // Never mirrored: sectors past 8 add the ninth word.
        {50, 5, 0, 25, false},
        {50, 5, 1024, 105, false},
        {50, 5, 1536, 5 + 80 + 60, false},
        {50, -9, 1024, 9, false},
        // Always mirrored, sectors reversed.
        {80, 5, 1792, 5, true},
        {80, 5, 0, 5 + 80 + 60, true},
        {80, 5, 1024, 65, true},
        {80, -9, 0, 9, true},
    };
    for (const Case &c : cases) {
        SetUp();
        steps(0, {{c.base, 0}});
        running(9, 0, c.table);
        wk_pw16(PLAYER_REC_FACING, c.facing);
        // The mirror bit 0x0800 starts as the opposite of what is wanted, so both setting and
        // clearing it must really happen, with the other bits unchanged.
        wk_pw16(PLAYER_REC_SPRITE_ATTR, c.mirror ? 0x4005 : 0x4805);
        G_Player_Animate();
        const std::string what =
            std::to_string(c.table) + " " + std::to_string(c.base) + " " + std::to_string(c.facing);
        EXPECT_EQ(frame(), c.frame) << what;
        EXPECT_EQ(wk_pr16(PLAYER_REC_SPRITE_ATTR), c.mirror ? 0x4805u : 0x4005u) << what;
    }
}

TEST_F(PlayerAnim, AnAnimationPastTheHeadersKeepsTheRunningOne) {
    header(9, 0, 50, 0);
    steps(0, {{1, 0}});
    // If header 300 were taken, the script position would become 0x4000; the check for position 0
    // below would catch that.
    mem_w16(HEADS + ANIM_HEADER_SIZE * 300 + ANIM_HEADER_SCRIPT, 0x4000);
    running(9, 0, 50);
    wk_pw16(PLAYER_REC_ANIM, 300);
    wk_pw16(PREV, 300);
    G_Player_Animate();
    G_Player_Animate();
    EXPECT_EQ(wk_pr16(APPLIED), 9u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM_SCRIPT_POS), 0u);
    EXPECT_EQ(frame(), 21u);
}

// The frame table: frame offset f's long points at its data, the art length in words in front.
constexpr u32 ARTS = 0x00224000u;
constexpr u32 ART_BUFFER = 0x00228000u;
void art_frame(u16 f, u16 words) {
    // The argument f is a byte offset, four per frame, and the data lie 0x40 bytes apart from
    // 0x2000, behind the table of longs. Offset 40 is frame 10, with its data at 0x2280 and its
    // length word at 0x227E, both counted from ARTS.
    const u32 data = 0x2000u + 0x40u * (f / 4);
    mem_w32(ARTS + f, 0x11000000u | data);
    mem_w16(ARTS + data - 2, words);
    mem_w16(ARTS + data, 0);
}

// Adds the frame table and an empty transfer queue to the animation world. Tests set the wanted
// frame themselves through step() and do not run a script.
class PlayerArtQueue : public PlayerAnim {
  protected:
    void SetUp() override {
        PlayerAnim::SetUp();
        gv_wr(GV_player_art_ptr, ARTS);
        mem_w32(0x060A80C0u, ART_BUFFER);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        gv_wr(GV_dma_unlimited, 0);
        // Frame 113 is the one on show at the start. No test here asks for it, so the first step()
        // of each always meets a new frame.
        wk_pw16(PLAYER_REC_FRAME_LATCHED, 452);
        wk_pw16(PLAYER_REC_SPRITE_ATTR, 0x8805);
        wk_pw16(TABLE, 50);
    }
    // One frame's queue and latch of frame offset f.
    void step(u16 f) {
        wk_pw16(PLAYER_REC_FRAME_WANTED, f);
        // Queueing comes before latching because the latch follows its result: a frame that found
        // no room must not become the latched one while its art is still absent.
        G_Player_QueueArtDMA();
        G_Player_LatchFrame();
    }
};

// The budget is 1930 words for a frame's transfers: with 1831 queued the 100 words would make 1931
// and are refused, with 1830 they fit exactly. A refused frame changes neither the latched frame
// nor the attribute word, so the old picture keeps its own palette. It is asked for again at each
// call until it fits. An accepted one sets the flag at 166, takes 14 bytes of the queue and copies
// the facing table offset to 160.
TEST_F(PlayerArtQueue, AFrameOverTheBudgetWaitsUntilItFits) {
    art_frame(40, 100);
    for (int k = 0; k < 2; k++) {
        gv_wr(GV_dma_words_queued, 1831);
        step(40);
        EXPECT_EQ(wk_pr16(166), 0u) << k;
        EXPECT_EQ(wk_pr16(PLAYER_REC_FRAME_LATCHED), 452u) << k;
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0u) << k;
        EXPECT_EQ(wk_pr16(PLAYER_REC_SPRITE_ATTR), 0x8805u) << k;
    }
    gv_wr(GV_dma_words_queued, 1830);
    step(40);
    EXPECT_EQ(wk_pr16(166), 1u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FRAME_LATCHED), 40u);
    EXPECT_EQ(wk_pr16(160), 50u);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14u);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 1930u);
    EXPECT_EQ(mem_r32(0x060A8098u), ARTS + 40) << "the unpacking read the frame's entry";
    EXPECT_EQ(wk_pr16(PLAYER_REC_SPRITE_ATTR), 0xC805u);

    // The same frame again queues nothing and clears the flag.
    step(40);
    EXPECT_EQ(wk_pr16(166), 0u);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14u);
}

// 1900 + 600 = 2500 words is far over the budget, yet the frame is queued and latched in one step,
// and the words are still counted.
TEST_F(PlayerArtQueue, SetUpTransfersAreUnlimited) {
    art_frame(44, 600);
    gv_wr(GV_dma_words_queued, 1900);
    gv_wr(GV_dma_unlimited, 1);
    step(44);
    EXPECT_EQ(wk_pr16(166), 1u);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FRAME_LATCHED), 44u);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 2500u);
}

// A latch replaces both palette bits, 0x6000: frame 306, offset 1224, gets 0, and the others get
// 0x4000, which is palette 2. So 0xE805 becomes 0xC805, with the old 0x2000 gone and the bits
// outside the mask kept. Offsets 1220 and 1228 are the frames on either side, which shows that the
// exception is a single frame and not a range.
TEST_F(PlayerArtQueue, OnlyFrame306IsDrawnWithPalette0) {
    struct Case {
        u16 f;
        u16 attr_before, attr_after;
    } cases[] = {{1224, 0xC805, 0x8805},
                 {1224, 0x2005, 0x0005},
                 {1220, 0x2005, 0x4005},
                 {1228, 0xE805, 0xC805},
                 {40, 0x0000, 0x4000}};
    for (const Case &c : cases) {
        SetUp();
        art_frame(c.f, 8);
        wk_pw16(PLAYER_REC_SPRITE_ATTR, c.attr_before);
        step(c.f);
        EXPECT_EQ(wk_pr16(PLAYER_REC_SPRITE_ATTR), c.attr_after) << c.f;
    }
}

} // namespace
