// Boss parts and zone 2's spinning arm: the ring arm's facing on alternate frames, the ice
// ball's flight and untouchable frame, the gun's firing rhythm and shots, the spark balls'
// sparks, and the arm's links and tip sharing one art upload.
#include "game/runtime/port_calls.h"
#include "game/records/effect_sprite.h"
#include "game/objects/sprobj.h"
#include "tests/game/zones/boss_rig.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 ICE_TABLE = 0x06089B84u;
constexpr u32 GUN_TABLE = 0x06089B28u;
constexpr u32 GUN_SHOTS = 0x00212100u;
constexpr u32 GUN_TEMPLATE_LONG = 0x06089A38u;
constexpr u32 GUN_TEMPLATE = 0x00212000u;

// An animation table of frames by position, looping from its end back to position 0.
std::vector<u16> looping(const std::vector<u16> &frames) {
    std::vector<u16> t = frames;
    t.push_back(0x8000);
    t.push_back(static_cast<u16>(2 * frames.size()));
    return t;
}

u32 live_sprobjs(void) {
    u32 n = 0;
    for (u32 k = 0; k < SPROBJ_COUNT; k++)
        if (mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0) n++;
    return n;
}

u32 live_effects(void) {
    u32 n = 0;
    for (u32 k = 0; k < EFFECT_SPRITE_COUNT; k++)
        if (mem_r16(gt_at(GT_effect_sprite, k) + EFFECT_SPRITE_X) != 0) n++;
    return n;
}

class BossParts : public ::testing::Test {
  protected:
    void SetUp() override {
        boss_rig_reset();
        mem_fill(GT_effect_sprite.addr, 0, EFFECT_SPRITE_COUNT * EFFECT_SPRITE_SIZE);
    }
    void TearDown() override { port_calls_reset_for_test(); }
};

TEST_F(BossParts, RingArmFacesItsAngleByTheThirdRuleOnlyWhenTheDividerIsZero) {
    struct row {
        u16 angle;
        s16 frame;
        bool mirrored;
    } rows[] = {{0x100, 0, false}, {0x13E, 0, false}, {0x140, 4, false}, {0x4FE, 60, false},
                {0x500, 64, true}, {0x540, 60, true}, {0x000, 16, true}, {0x0FE, 4, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.angle);
        wk_obj o;
        o.attr = r.mirrored ? 0x2100 : 0x2900; // the other mirror to start with
        o.frame_wanted = 100;
        o.params[0] = r.angle;
        const u32 s = boss_rig_slot(10, 248, o);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        // On the divider's other frames nothing happens, not even the art upload.
        boss_rig_run(G_Boss_FrostreachRingArm, s, 1, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 100u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR), o.attr);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), 0xFFFFu);
        boss_rig_run(G_Boss_FrostreachRingArm, s, 0, 0);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_WANTED), r.frame);
        EXPECT_EQ((mem_r16(s + OBJ_SLOT_ATTR) & 0x0800) != 0, r.mirrored);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_ATTR) & 0xF7FF, 0x2100u);
        EXPECT_EQ(mem_rs16(s + OBJ_SLOT_FRAME_SHOWN), r.frame);
    }
}

TEST_F(BossParts, IceBallFliesOutAlongItsParentsAngleAndFrame32CannotTouch) {
    wk_anim(ICE_TABLE, looping({28, 32, 36}));
    wk_obj body;
    body.z = 70 << 16;
    wk_slot(0, body);
    for (u16 angle : {u16{0x200}, u16{0x0C6}, u16{0x6AA}}) {
        SCOPED_TRACE(angle);
        wk_obj parent;
        parent.x = 0x01230000;
        parent.y = 0x04560000;
        parent.params[0] = angle;
        boss_rig_slot(8, 244, parent);
        wk_obj o;
        o.params[1] = 0x0001; // X offset 1.0
        o.params[3] = 0xFFFF; // Y offset -1.0 (0xFFFF0000)
        o.anim_pos = 0;
        const u32 s = boss_rig_slot(20, 252, o);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        const s32 sn = boss_rig_sine(angle / 2), cs = boss_rig_sine(angle / 2 + 256);
        s32 ox = 0x10000, oy = -0x10000;
        struct step {
            int divider;
            u16 pos;
            s16 shown_before;
            u16 extents;
        } steps[] = {{1, 2, -1, 0x1B18}, {0, 2, 32, 0}, {1, 4, 32, 0}, {0, 4, 36, 0x1B18}};
        for (const step &st : steps) {
            SCOPED_TRACE(st.pos);
            mem_w16(s + OBJ_SLOT_FRAME_SHOWN, static_cast<u16>(st.shown_before));
            boss_rig_run(G_Boss_FrostreachIceBall, s, st.divider, 0);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_ANIM_POS), st.pos) << "steps on the divider alone";
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_EXTENT_A), st.extents);
            EXPECT_EQ(mem_rs16(s + OBJ_SLOT_Z), 54);
            ox += 4 * sn;
            oy += 4 * cs;
            EXPECT_EQ(mem_rs32(s + OBJ_SLOT_PARAMS + 2), ox);
            EXPECT_EQ(mem_rs32(s + OBJ_SLOT_PARAMS + 6), oy);
            EXPECT_EQ(mem_rs32(s + OBJ_SLOT_X), 0x01230000 + 16 * sn + ox);
            EXPECT_EQ(mem_rs32(s + OBJ_SLOT_Y), 0x04560000 + 16 * cs + oy);
            EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), mem_r16(s + OBJ_SLOT_FRAME_WANTED));
        }
    }
}

TEST_F(BossParts, GunFiresThreeFramesAfterASlowStepAtAnyPositionButZeroAnd18) {
    // Positions 2 ... 22 show frames 4 ... 44; 24 loops back to 0 (frame 0).
    std::vector<u16> frames;
    for (u16 i = 0; i < 12; i++) frames.push_back(static_cast<u16>(4 * i));
    wk_anim(GUN_TABLE, looping(frames));
    for (u32 i = 0; i < 12; i++) {
        const u32 e = GUN_SHOTS + 8 * i;
        mem_w16(e, static_cast<u16>(i + 1));
        mem_w16(e + 2, static_cast<u16>(-static_cast<s16>(i) - 2));
        mem_w16(e + 4, static_cast<u16>(0x100 * i + 3));
        mem_w16(e + 6, static_cast<u16>(-0x80));
    }
    mem_w32(GT_obj_table_ptrs.addr, GUN_SHOTS);
    mem_fill(GUN_TEMPLATE, 0, 18);
    mem_w16(GUN_TEMPLATE, 0x0606);
    mem_w32(GUN_TEMPLATE_LONG, GUN_TEMPLATE);
    struct row {
        u32 period; // frames between animation steps
        u16 start;  // position before the first step
        u32 frames;
        std::vector<u32> fire_frames;
    } rows[] = {
        {1, 0, 40, {}},
        // Quick steps re-arm it, but the steps onto 18 and onto 0 (the loop) do not.
        {2, 0, 40, {17, 23}},
        {3, 0, 40, {24, 33}},
        {4, 0, 17, {3, 7, 11, 15}},
        {8, 14, 32, {3, 19, 27}}, // the step at frame 8 lands on 18
        {8, 22, 16, {11}},        // the step at frame 0 loops to 0
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.period);
        mem_fill(GT_sprobj.addr, 0, SPROBJ_COUNT * SPROBJ_SIZE);
        wk_obj o;
        o.x = 600 << 16;
        o.y = 700 << 16;
        o.z = 50 << 16;
        o.anim_pos = r.start;
        const u32 s = boss_rig_slot(15, 448, o);
        std::vector<u32> fired;
        for (u32 f = 0; f < r.frames; f++) {
            const u32 before = live_sprobjs();
            const u32 shown = mem_r16(s + OBJ_SLOT_FRAME_SHOWN);
            mem_w16(gt_at(GT_sound_request, 0), 0);
            boss_rig_run(G_Boss_LastboutGun, s, 0, f % r.period == 0);
            if (live_sprobjs() == before) continue;
            fired.push_back(f);
            EXPECT_EQ(mem_r16(gt_at(GT_sound_request, 0)), 0x4Du);
            // The shot comes from the entry of the frame shown when it fires, before this
            // frame's art.
            const u32 i = shown / 4;
            const u32 shot = reg_l(reg_cell_b(1));
            EXPECT_EQ(mem_rs16(shot + SPROBJ_X), static_cast<s32>(600 + i + 1));
            EXPECT_EQ(mem_rs16(shot + SPROBJ_Y), static_cast<s32>(700 - i - 2));
            EXPECT_EQ(mem_rs16(shot + SPROBJ_Z), 41);
            EXPECT_EQ(mem_rs32(shot + SPROBJ_VEL_X), static_cast<s32>(16 * (0x100 * i + 3)));
            EXPECT_EQ(mem_rs32(shot + SPROBJ_VEL_Y), -16 * 0x80);
            EXPECT_EQ(mem_r32(shot + SPROBJ_VEL_Z), 0xFFFF0000u);
        }
        EXPECT_EQ(fired, r.fire_frames);
    }
}

TEST_F(BossParts, SparkBallsThrowSparksAroundTheirScreenPosition) {
    wk_camera(0x0240, 0x0310);
    mem_w16(0x060980A0u, 0x0002); // the four-frame divider's low byte: 2
    wk_random_words({0x1237, 0xFFFE});
    struct row {
        const char *what;
        u16 code;
        void (*fn)(void);
        u16 x, w;
        int divider;
        s16 screen_y;
        bool spark;
        u16 shown;
    } rows[] = {
        {"final stage, on", 444, G_Boss_LastboutSparkBall, 100, 0, 1, 0x00A0, true, 0},
        {"final stage, parked at 16", 444, G_Boss_LastboutSparkBall, 16, 0, 0, 0x00A0, false, 0},
        {"final stage, switched off", 444, G_Boss_LastboutSparkBall, 100, 8, 0, 0x00A0, false, 8},
        {"final stage, above the box", 444, G_Boss_LastboutSparkBall, 100, 0, 0, -0x00A0, true, 0},
        {"zone 6, divider 0", 356, G_Boss_CogworksSparkBall, 16, 12, 0, 0x00A0, true, 0},
        {"zone 6, divider 1", 356, G_Boss_CogworksSparkBall, 16, 12, 1, 0x00A0, false, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        mem_fill(GT_effect_sprite.addr, 0, EFFECT_SPRITE_COUNT * EFFECT_SPRITE_SIZE);
        wk_obj o;
        o.x = r.x << 16;
        o.params[0] = r.w;
        o.frame_wanted = 20;
        const u32 s = boss_rig_slot(30, r.code, o);
        mem_w16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x8000 | 0x0190);
        mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(r.screen_y));
        boss_rig_run(r.fn, s, r.divider, 1);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_SHOWN), r.shown) << "no art of its own";
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0u);
        EXPECT_EQ(mem_r16(s + OBJ_SLOT_FRAME_WANTED), 20u);
        EXPECT_EQ(live_effects(), r.spark ? 1u : 0u);
        if (!r.spark) continue;
        const u32 e = reg_l(reg_cell_b(1));
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 0x0190u + 0x0240 - 124 + 3);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y), 0x0310u + 0x00A0 - 139 + 2);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_ATTR_HI), 0xC7DBu);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 4u);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 3u);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_VALUE), 2u);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 8u);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 16u);
    }
    EXPECT_EQ(gv_rd(GV_random_cursor), GT_random_table.addr) << "the words are only read";
}

TEST_F(BossParts, SpinArmLinksAndTipShowOneUploadForTheWholeChain) {
    // Link 40 names link 41 and tip 42; link 41 names nothing new (slot 43 twice); the tip
    // names slot 44.
    struct slot_def {
        u32 k;
        u16 code;
        s16 wanted;
        u16 share_a, share_b;
    } defs[] = {{40, 136, 200, 41 * 52, 42 * 52},
                {41, 136, 60, 43 * 52, 43 * 52},
                {42, 132, 36, 44 * 52, 0},
                {43, 136, 8, 45 * 52, 45 * 52},
                {44, 136, 12, 45 * 52, 45 * 52}};
    u32 slot[50] = {};
    for (const slot_def &d : defs) {
        wk_obj o;
        o.attr = 0x4100;
        o.frame_wanted = d.wanted;
        o.params[2] = d.share_a;
        o.params[3] = d.share_b;
        slot[d.k] = boss_rig_slot(d.k, d.code, o);
        mem_w16(slot[d.k] + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    }
    boss_rig_slot(45, 136);
    // Run the followers first: unmarked, they show their own art this once.
    for (u32 k : {42u, 41u, 40u}) {
        const u32 f = mem_r16(slot[k] + OBJ_SLOT_TYPE) == 132 ? 0 : 1;
        boss_rig_run(f ? G_Obj_AshenkeepSpinArmLink : G_Obj_AshenkeepSpinArmTip, slot[k], 0, 0);
    }
    // Link 40: 200 is past the half turn: frame 56, mirror cleared; it gives both followers
    // its picture and marks them.
    EXPECT_EQ(mem_rs16(slot[40] + OBJ_SLOT_FRAME_WANTED), 56);
    EXPECT_EQ(mem_r16(slot[40] + OBJ_SLOT_ATTR), 0x4100u);
    for (u32 k : {41u, 42u}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mem_rs16(slot[k] + OBJ_SLOT_FRAME_SHOWN), 56);
        EXPECT_EQ(mem_r8(slot[k] + OBJ_SLOT_PARAMS + 2), 0xFFu);
        EXPECT_EQ(mem_r16(slot[k] + OBJ_SLOT_ATTR), 0x4100u);
    }
    // The tip, run before, marked slot 44 with its own frame but left its attribute.
    EXPECT_EQ(mem_rs16(slot[44] + OBJ_SLOT_FRAME_SHOWN), 36);
    EXPECT_EQ(mem_r8(slot[44] + OBJ_SLOT_PARAMS + 2), 0xFFu);
    // Link 41 (60: not past the half turn) set its mirror and marked slot 43 with 60.
    EXPECT_EQ(mem_r16(slot[41] + OBJ_SLOT_ATTR), 0x4100u) << "40's attribute copied over it";
    EXPECT_EQ(mem_rs16(slot[43] + OBJ_SLOT_FRAME_SHOWN), 60);
    EXPECT_EQ(mem_r16(slot[43] + OBJ_SLOT_ATTR), 0x4900u);

    // Next frame, in any order: the marked slots only clear their mark, uploading nothing.
    for (u32 k : {42u, 41u}) {
        SCOPED_TRACE(k);
        const u32 f = mem_r16(slot[k] + OBJ_SLOT_TYPE) == 132 ? 0 : 1;
        mem_w16(slot[k] + OBJ_SLOT_FRAME_WANTED, 100);
        boss_rig_run(f ? G_Obj_AshenkeepSpinArmLink : G_Obj_AshenkeepSpinArmTip, slot[k], 0, 0);
        EXPECT_EQ(mem_r16(slot[k] + OBJ_SLOT_PARAMS + 2), 0u);
        EXPECT_EQ(mem_r16(slot[k] + OBJ_SLOT_FRAME_WANTED), 100u);
        EXPECT_EQ(mem_rs16(slot[k] + OBJ_SLOT_FRAME_SHOWN), 56);
        EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0u);
    }
    // The link's facing: 129 and more are turned back and unmirrored, 128 and less mirrored.
    for (s16 v : {0, 128, 129, 255}) {
        SCOPED_TRACE(v);
        mem_w16(slot[40] + OBJ_SLOT_FRAME_WANTED, static_cast<u16>(v));
        mem_w16(slot[40] + OBJ_SLOT_ATTR, v > 128 ? 0x4900 : 0x4100);
        boss_rig_run(G_Obj_AshenkeepSpinArmLink, slot[40], 0, 0);
        EXPECT_EQ(mem_rs16(slot[40] + OBJ_SLOT_FRAME_WANTED), v > 128 ? 256 - v : v);
        EXPECT_EQ(mem_r16(slot[40] + OBJ_SLOT_ATTR), v > 128 ? 0x4100u : 0x4900u);
    }
}

} // namespace
