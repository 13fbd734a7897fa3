// The improved homing attack on the playable level with the whole frame step: the hero with
// the homing shield jumps and fires at a monitor, which breaks within 32 and throws him back
// with half his speed reversed; a launch pad met within four frames of a dash's landing takes
// his carried speed; with the setting off, and in the attract demo, the hooks change nothing
// (the state hashes of every frame equal those of a run with the hooks doing nothing).
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/settings.h"
#include "port/port.h"
#include "port/port_local.h"

#include "tests/game/play_rig.h"
#include "tests/game/port_answers.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace play_rig;

constexpr u32 MONITOR_SLOT = 6, PAD_SLOT = 5;
constexpr u32 BROKEN = OBJ_SLOT_PARAMS + 6;
constexpr u32 ITEM_TEMPLATE = 0x00212080u;
constexpr s32 MONITOR_CX = 7, MONITOR_CY = 7;
constexpr u8 PAD_RIGHT = 0xF7;
constexpr u32 PAD_LAUNCH = 0xFFF78000u; // the launch pad's throw, -8.5
constexpr u16 SHIELD_HOMING = 0x66C0;
constexpr u32 DEMO_STREAM = 0x00213000u;

struct facts {
    u16 homing, ground, cell;
    s32 vx, vy, vz;
    u32 launch_vz;
    s16 x, y, z;
    u8 broken;
    u64 hash;
};

struct run_options {
    int improved = 1;
    int demo = 0;
    bool quiet_hooks = false;  // the homing hooks doing nothing
    bool quiet_spring = false; // the spring's hook alone doing nothing
    bool quiet_landed = false; // the landing's hook alone doing nothing
    bool shield = false;       // the homing shield
    u32 frames = 90;
    u32 jump = 10;           // the jump pressed for four frames from here
    u32 fire = 0;            // the second press in the air (0: none)
    u8 held = PAD_NONE;      // directions held throughout
    bool monitor = false;    // the homing shield and a monitor at (7, 7)
    u16 pad_cell = 0;        // a launch pad on this map cell (0: none)
    u32 pad_slot = PAD_SLOT; // the object slot it takes
};

// The pad of frame f: the held directions, the jump for four frames and the second press.
u8 pad_of(const run_options &o, u32 f) {
    u8 pad = o.held;
    if ((f >= o.jump && f < o.jump + 4) || (o.fire && f == o.fire))
        pad &= static_cast<u8>(~PAD_JUMP);
    return pad;
}

// An animation that stands between positions 2 and 4 (after a change of position it runs on
// through frames 0).
void standing_anim(u32 index) {
    std::vector<u16> anim(0x200, 0);
    anim[2] = 0xFFFF;
    anim[3] = 2;
    wk_anim(obj_table_ptr(index), anim);
}

// The level's run with the pad script of the options, the facts of every frame.
std::vector<facts> play(const run_options &o) {
    port_answers_reset();
    settings_rec rec;
    settings_defaults(&rec);
    rec.homing_improved = o.improved;
    settings_set_live_for_test(&rec);
    homing_plus_reset_for_test();
    wk_playable();
    // The kit installs the port's hooks afresh: the idle ones go in after it.
    if (o.quiet_hooks) {
        g_port_calls.port_homing_aim = [] { return 0; };
        g_port_calls.port_homing_plus = [] { return 0; };
        g_port_calls.port_homing_boss_bounce = [] {};
        g_port_calls.port_homing_bounce = [](int) {};
        g_port_calls.port_homing_box = [] {};
        g_port_calls.port_homing_box_bounce = [](int) {};
        g_port_calls.port_homing_box_hit = [](int) {};
        g_port_calls.port_homing_frame = [] {};
        g_port_calls.port_homing_landed = [] {};
        g_port_calls.port_homing_spring = [] {};
        g_port_calls.port_homing_steer = [] {};
    }
    if (o.quiet_spring) g_port_calls.port_homing_spring = [] {};
    if (o.quiet_landed) g_port_calls.port_homing_landed = [] {};
    wk_desc d;
    d.frames.assign(16, wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
    if (o.monitor || o.shield) gv_wr(GV_shield, SHIELD_HOMING);
    if (o.monitor) {
        wk_type(60, d);
        wk_obj m;
        m.type = 60;
        m.x = centre(MONITOR_CX) << 16;
        m.y = centre(MONITOR_CY) << 16;
        m.z = 32 << 16;
        m.attr = 0x0100;
        wk_slot(MONITOR_SLOT, m);
        wk_item(MONITOR_SLOT, 1);
        standing_anim(70);
        // The picture's template (kind 6, kept while live).
        const u16 picture[9] = {0x1000, 0x2000, 0x0100, 0xFFFF, 0, 0x0106, 0, 0, 0};
        for (u32 i = 0; i < 9; i++) mem_w16(ITEM_TEMPLATE + 2 * i, picture[i]);
        mem_w32(gt_at(GT_sprobj_template_ptrs, 4), ITEM_TEMPLATE);
    }
    if (o.pad_cell) {
        // The pad's cell carries a mark (a nonzero low byte), so the attack aims at the pad's own
        // height: on the cell's floor, where the dash lands.
        const u32 cx = (o.pad_cell & 0xFF) / 2, cy = o.pad_cell >> 8;
        wk_floor(cx, cy, 4, 0x55);
        wk_type(24, d);
        wk_obj l;
        l.type = 24;
        l.x = centre(static_cast<s32>(cx)) << 16;
        l.y = centre(static_cast<s32>(cy)) << 16;
        l.z = (homing_floor_at(static_cast<s16>(centre(static_cast<s32>(cx))),
                               static_cast<s16>(centre(static_cast<s32>(cy)))))
              << 16;
        l.params[0] = o.pad_cell;
        l.params[1] = 0x0400;
        l.attr = 0x0100;
        wk_slot(o.pad_slot, l);
        standing_anim(74);
    }
    G_Obj_InitScreenPos();
    if (o.demo) {
        // The attract demo plays the same pads from its stream, a frame an entry.
        for (u32 f = 0; f < o.frames; f++) {
            mem_w8(DEMO_STREAM + 2 + 2 * f, pad_of(o, f));
            mem_w8(DEMO_STREAM + 3 + 2 * f, 0);
        }
        mem_w32(gt_at(GT_demo_streams, 0), DEMO_STREAM);
        gv_wr(GV_demo_number, 0);
        gv_wr(GV_demo_cursor, 0);
        gv_wr(GV_demo_hold, 0);
    }
    gv_wr(GV_demo_mode, static_cast<u16>(o.demo));
    std::vector<facts> out;
    for (u32 f = 0; f < o.frames; f++) {
        wk_play_frame(pad_of(o, f));
        facts ff{};
        ff.homing = mem_r16(GT_player_rec.addr + PLAYER_REC_HOMING);
        ff.ground = mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND);
        ff.cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
        ff.vx = wk_prs32(PLAYER_REC_VX);
        ff.vy = wk_prs32(PLAYER_REC_VY);
        ff.vz = wk_prs32(PLAYER_REC_VZ);
        ff.launch_vz = mem_r32(GT_player_rec.addr + PLAYER_REC_LAUNCH_VZ);
        ff.x = mem_rs16(GT_player_rec.addr + PLAYER_REC_X);
        ff.y = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
        ff.z = mem_rs16(GT_player_rec.addr + PLAYER_REC_Z);
        ff.broken = o.monitor ? mem_r8(gt_at(GT_obj_slot, MONITOR_SLOT) + BROKEN) : 0;
        ff.hash = frame_hash();
        out.push_back(ff);
    }
    return out;
}

class HomingRun : public ::testing::Test {
  protected:
    void TearDown() override {
        homing_plus_reset_for_test();
        port_answers_reset();
    }
};

// The squared 3-D distance from the hero to the monitor's aim point (X - 1, Z, Y + 4).
s32 to_monitor2(const facts &f) {
    const s32 dx = f.x - (centre(MONITOR_CX) - 1), dz = f.z - 32,
              dy = f.y - (centre(MONITOR_CY) + 4);
    return dx * dx + dz * dz + dy * dy;
}

TEST_F(HomingRun, AMonitorReachedWithin32BreaksAndThrowsTheHeroBack) {
    run_options o;
    o.monitor = true;
    o.fire = 24;
    const std::vector<facts> r = play(o);
    // The dash starts at the second press and flies at the monitor.
    ASSERT_EQ(r[o.fire - 1].homing, 0u);
    ASSERT_EQ(r[o.fire].homing, 1u);
    EXPECT_GT(r[o.fire].vx, 0);
    EXPECT_GT(r[o.fire].vy, 0);
    u32 at = 0;
    while (at < r.size() && r[at].broken == 0) at++;
    ASSERT_LT(at, r.size()) << "the monitor breaks";
    ASSERT_GT(at, o.fire);
    // Broken on the first frame within 32 of its aim point, the dash over.
    EXPECT_LE(to_monitor2(r[at]), 32 * 32);
    EXPECT_GT(to_monitor2(r[at - 1]), 32 * 32);
    EXPECT_EQ(r[at - 1].homing, 1u);
    EXPECT_EQ(r[at].homing, 0u);
    EXPECT_EQ(r[at].broken, 0xFFu);
    // The monitor's routine asks for the bounce: up at 5, the speed reversed and halved.
    EXPECT_EQ(r[at].vz, -0x50000);
    EXPECT_EQ(r[at].vx, -(r[at - 1].vx / 2));
    EXPECT_EQ(r[at].vy, -(r[at - 1].vy / 2));
    EXPECT_NE(r[at].vx, 0);
    // He comes down behind where it broke, and it stays broken.
    u32 land = at;
    while (land < r.size() && r[land].ground == 0) land++;
    ASSERT_LT(land, r.size());
    EXPECT_LT(r[land].x, r[at].x);
    EXPECT_LT(r[land].y, r[at].y);
    EXPECT_EQ(r.back().broken, 0xFFu);

    // With the setting off the game's own attack finds no target there and drops him.
    o.improved = 0;
    const std::vector<facts> off = play(o);
    EXPECT_EQ(off[o.fire].homing, 1u);
    EXPECT_EQ(off[o.fire].vx, 0);
    for (const facts &f : off) ASSERT_EQ(f.broken, 0u);
}

// A dash at a launch pad on a marked cell flies at the pad's cell and lands there with the
// flight's speed; the pad throws him up on that frame, within four of the landing, and the
// carried speed goes (kept when the spring's or the landing's hook does nothing). Met long
// after a dash's landing (the attack dropped him, nothing in reach, and he runs on into the
// pad) the speed stays. With the setting off the game's own attack has no target at the pad.
TEST_F(HomingRun, ASpringWithinFourFramesOfALandingTakesTheCarriedSpeed) {
    struct row {
        const char *what;
        u16 pad_cell;
        u8 held;
        bool quiet_spring, quiet_landed, dropped;
    } rows[] = {
        {"on the dash's landing", 0x070E, PAD_NONE, false, false, true},
        {"the spring's hook doing nothing", 0x070E, PAD_NONE, true, false, false},
        {"the landing's hook doing nothing", 0x070E, PAD_NONE, false, true, false},
        {"long after the dash's landing", 0x0518, PAD_RIGHT, false, false, false},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        run_options o;
        o.shield = true;
        o.fire = 24;
        o.held = w.held;
        o.pad_cell = w.pad_cell;
        o.quiet_spring = w.quiet_spring;
        o.quiet_landed = w.quiet_landed;
        const std::vector<facts> r = play(o);
        ASSERT_EQ(r[o.fire].homing, 1u);
        u32 at = o.fire;
        while (at < r.size() && r[at].launch_vz != PAD_LAUNCH) at++;
        ASSERT_LT(at, r.size()) << "thrown up";
        EXPECT_EQ(r[at].cell, w.pad_cell);
        if (w.held == PAD_NONE) {
            // The dash lands on the pad's cell in the frame it is thrown.
            EXPECT_EQ(r[at - 1].homing, 1u);
            EXPECT_EQ(r[at - 1].cell, w.pad_cell);
        } else {
            u32 land = o.fire;
            while (r[land].ground == 0) land++;
            EXPECT_GT(at, land + 4);
        }
        ASSERT_GT(r[at - 1].vx, 0x20000) << "carrying speed";
        if (w.dropped) {
            EXPECT_EQ(r[at].vx, 0);
            EXPECT_EQ(r[at].vy, 0);
        } else {
            EXPECT_GT(r[at].vx, 0x20000);
        }
    }
    run_options off;
    off.improved = 0;
    off.shield = true;
    off.fire = 24;
    off.pad_cell = 0x070E;
    for (const facts &f : play(off)) ASSERT_NE(f.launch_vz, PAD_LAUNCH);
}

// The launch pad is aimed at from whichever free slot it takes (the kit's hazard and patrol
// hold slots 2 and 3): the candidates are the drawn objects of the last frame's depth order,
// whatever their slot. The dash flies at the pad's cell and the pad throws the hero up there.
TEST_F(HomingRun, ALaunchPadInAnyFreeSlotIsAimedAt) {
    for (u32 pad_slot : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 9u, 40u, 79u}) {
        SCOPED_TRACE(testing::Message() << "slot " << pad_slot);
        run_options o;
        o.shield = true;
        o.fire = 24;
        o.pad_cell = 0x070E;
        o.pad_slot = pad_slot;
        const std::vector<facts> r = play(o);
        ASSERT_EQ(r[o.fire].homing, 1u);
        EXPECT_GT(r[o.fire].vx, 0) << "aimed at the pad";
        EXPECT_GT(r[o.fire].vy, 0);
        u32 at = o.fire;
        while (at < r.size() && r[at].launch_vz != PAD_LAUNCH) at++;
        ASSERT_LT(at, r.size()) << "thrown up";
        EXPECT_EQ(r[at].cell, o.pad_cell);
        EXPECT_EQ(r[at - 1].homing, 1u) << "still in the dash when it lands on the pad";
    }
}

// The state hashes of every frame with the setting off, and in the attract demo with it on,
// against the same runs with the homing hooks doing nothing.
TEST_F(HomingRun, OffOrInTheDemoTheHooksChangeNothing) {
    run_options monitor;
    monitor.monitor = true;
    monitor.fire = 24;
    run_options spring;
    spring.shield = true;
    spring.fire = 24;
    spring.pad_cell = 0x070E;
    for (int demo = 0; demo < 2; demo++) {
        for (run_options o : {monitor, spring}) {
            SCOPED_TRACE(std::string(demo ? "demo" : "off") + (o.monitor ? " monitor" : " spring"));
            o.improved = demo;
            o.demo = demo;
            const std::vector<facts> hooks = play(o);
            o.quiet_hooks = true;
            const std::vector<facts> quiet = play(o);
            ASSERT_EQ(hooks.size(), quiet.size());
            for (size_t f = 0; f < hooks.size(); f++) ASSERT_EQ(hooks[f].hash, quiet[f].hash) << f;
            // Not a still run: he jumped.
            u32 air = 0;
            for (const facts &f : hooks) air += f.ground == 0;
            EXPECT_GT(air, 10u);
        }
    }
}

} // namespace
