// Zone 6's act 1 script through the per-level dispatch on a flat kit map: the sections and the
// exit, hazards (a table), push pads, bounce faces (the worked cases, the floor-height column,
// the cooldown, the first block only), the switch and gates 1 and 2 with their entries, route
// starts, route 6's bird question, and the pop-cell pass with lists that have no end.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Base address of the player record. Fields are read as P plus a PLAYER_REC offset, or plus a bare
// number (122, 136) where the tests use no named offset.
constexpr u32 P = GT_player_rec.addr;
constexpr u16 ACT1 = 4;
// Each address is handed to zk_table_words with the words a test wants the script to find there,
// so a test can replace one table and leave the others as SetUp made them.
constexpr u32 BOUNCE_PTR = 0x06089AF0u, ROUTES_PTR = 0x06089AF4u, POP_PTR = 0x06089AF8u,
              EMITTER_PTR = 0x06089AFCu;
constexpr u16 FLOOR = 0x2000;
constexpr s16 FLOOR_Z = 100;

// One route start as six words in table order. emit_x is signed because an entry may hold a
// negative value, and routes() casts it back to its raw word.
struct route_entry {
    u16 cell, x, y, route;
    s16 emit_x;
    u16 emit_y;
};

// Starts from tables that do nothing, so a test fills in just the one it is about. The act's
// script runs alone here: no movement step moves the hero between frames, and a test places him
// again by hand when it needs him elsewhere.
class CogworksAct1 : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        wk_map_fill(FLOOR);
        zk_act(ACT1, 0, 0);
        zk_dividers(1, GT_frame_dividers.count);
        // Cell 0x2020, where SetUp leaves the hero, has its middle at X 528, Y 1040, well away
        // from these four corners, so no block touches him until a test moves one.
        blocks({{100, 100}, {200, 100}, {300, 100}, {400, 100}});
        routes({});
        // The end word comes first, so the pop-cell pass finds an empty list.
        pops({0xFFFF});
        zk_table_words(EMITTER_PTR, std::vector<u16>(24, 0));
        // A non-zero word 18 marks the slot as present. Clearing a section zeroes it, and hazard 1
        // looks at slot 27's, so all six must be set before a test runs.
        for (u32 k = 27; k <= 32; k++) mem_w16(zk_slot(k) + 18, 0x0100);
        at(0x2020, 1);
    }
    static void blocks(const std::vector<std::pair<u16, u16>> &b) {
        std::vector<u16> w;
        for (auto [x, y] : b) {
            w.push_back(x);
            w.push_back(y);
        }
        zk_table_words(BOUNCE_PTR, w);
    }
    static void routes(const std::vector<route_entry> &r) {
        std::vector<u16> w;
        for (const route_entry &e : r)
            for (u16 v : {e.cell, e.x, e.y, e.route, static_cast<u16>(e.emit_x), e.emit_y})
                w.push_back(v);
        while (w.size() < 60) w.push_back(0xFFFE); // ten entries, the rest on no cell
        zk_table_words(ROUTES_PTR, w);
    }
    static void pops(const std::vector<u16> &w) { zk_table_words(POP_PTR, w); }
    // The hero in the middle of cell, standing or not, the floor under him at FLOOR_Z.
    static void at(u16 cell, u16 standing, s16 z = FLOOR_Z) {
        zk_place(zk_cell_x(cell), z, zk_cell_y(cell), standing);
        // The floor stays at FLOOR_Z whatever z is, so a test can set the hero's height apart from
        // the floor under him.
        mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR_Z));
    }
    // Runs the per-level step once. The sound request and the height-change list are emptied
    // first, so what a test reads afterwards was written by this call and not left by an earlier
    // one.
    static void frame(void) {
        mem_w16(GT_sound_request.addr, 0);
        gv_wr(GV_height_change_len, 0);
        G_Level_UpdatePerLevel();
    }
};

// A reached goal moves the section on by 6: 0 to 6, then 6 to 12. A third goal leaves it at 12 and
// arms the exit instead. The script clears the goal word itself, so the test sets it again before
// each step.
TEST_F(CogworksAct1, SectionsOpenTheirGatesThenArmTheExit) {
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_goal_reached), 0);
    EXPECT_EQ(gv_rd(GV_act_section), 6);
    for (u16 c : {0x7574, 0x7576, 0x7578, 0x757A}) EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x0D00);
    for (u32 k = 27; k <= 29; k++) {
        EXPECT_EQ(mem_r16(zk_slot(k) + 0), 0xFFFF);
        EXPECT_EQ(mem_r16(zk_slot(k) + 18), 0);
    }
    // The first clearing takes slots 27 to 29; the next three must outlast it, since they belong
    // to the second.
    EXPECT_EQ(mem_r16(zk_slot(30) + 18), 0x0100);
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_act_section), 12);
    for (u16 c : {0x5DEA, 0x5EEA}) EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x2500);
    for (u32 k = 30; k <= 32; k++) EXPECT_EQ(mem_r16(zk_slot(k) + 18), 0);
    EXPECT_EQ(mem_r32(GT_act_exit.addr), 0u);
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_act_section), 12);
    // This long read spans two words: 0x005A is 90 frames of forced input, and 0x00FA is the word
    // stored after the count.
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x005A00FAu);
    EXPECT_EQ(mem_r32(GT_act_exit.addr), 0xFFFF0774u);
    EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), 0x0854);
}

// Each hazard has two trigger cells and a limit on one coordinate. The limit is inclusive: 3792
// hurts and 3793 does not. A hit writes 0xFFFF to the hurt word and turns both facing words to the
// hazard's own direction.
TEST_F(CogworksAct1, Hazards) {
    struct row {
        const char *name;
        u16 cell;
        s16 coord; // Y for hazard 1, X for hazard 2
        u16 hurt;
        int super;
        bool armed, cleared_now;
        bool hit;
        u16 facing;
    };
    const row rows[] = {
        {"hazard 1", 0x7676, 3792, 0, 0, true, false, true, 0x0400},
        {"hazard 1, other cell", 0x7678, 3700, 0, 0, true, false, true, 0x0400},
        {"hazard 1 past its Y", 0x7676, 3793, 0, 0, true, false, false, 0},
        {"hazard 1, slot 27 gone", 0x7676, 3792, 0, 0, false, false, false, 0},
        {"hazard 1, super", 0x7676, 3792, 0, 1, true, false, false, 0},
        {"hazard 1, already hurt", 0x7676, 3792, 5, 0, true, false, false, 0},
        {"hazard 1, section cleared this frame", 0x7676, 3792, 0, 0, true, true, false, 0},
        {"hazard 2", 0x5EEC, 3792, 0, 0, true, false, true, 0x0200},
        {"hazard 2, other cell", 0x5FEC, 3792, 0, 0, true, false, true, 0x0200},
        {"hazard 2 past its X", 0x5EEC, 3793, 0, 0, true, false, false, 0},
    };
    for (const row &r : rows) {
        // Every row starts from a fresh fixture, because a hit, a cleared slot or a port answer
        // would otherwise carry into the next row.
        SetUp();
        const bool one = r.cell == 0x7676 || r.cell == 0x7678;
        if (!r.armed) mem_w16(zk_slot(27) + 18, 0);
        if (r.super) port_calls_set_answer_for_test("port_rp_super", 1);
        at(r.cell, 1);
        // Overwrites the coordinate after the hero is placed. A Y of 3700 lies outside row 0x76
        // (3776 to 3807), yet that row still expects a hit, so the cell and the coordinate are
        // tested apart.
        mem_w16(P + (one ? PLAYER_REC_Y : PLAYER_REC_X), static_cast<u16>(r.coord));
        mem_w16(P + PLAYER_REC_HURT, r.hurt);
        // 0x0777 is neither hazard's direction, so rows without a hit can show that the facing was
        // left alone.
        mem_w16(P + PLAYER_REC_FACING, 0x0777);
        // With the goal reached in the same frame, the section step takes slot 27 off before the
        // hazard looks at it. The expected miss therefore depends on sections running before
        // hazards.
        gv_wr(GV_goal_reached, r.cleared_now ? 1 : 0);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hit ? 0xFFFF : r.hurt) << r.name;
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), r.hit ? r.facing : 0x0777) << r.name;
        if (r.hit) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), r.facing) << r.name;
        }
    }
}

// A pad sets the speed on its own axis to 6.0 (0x00060000 in 16.16 fixed point) and turns the
// hero, leaving the other axis as it was.
TEST_F(CogworksAct1, PushPads) {
    struct row {
        u16 cell;
        u32 field, other;
        u16 facing;
    };
    for (const row &r : {row{0x6582, PLAYER_REC_VX, PLAYER_REC_VY, 0x0600},
                         row{0x6682, PLAYER_REC_VX, PLAYER_REC_VY, 0x0600},
                         row{0x5E94, PLAYER_REC_VY, PLAYER_REC_VX, 0},
                         row{0x5E96, PLAYER_REC_VY, PLAYER_REC_VX, 0}}) {
        SetUp();
        at(r.cell, 1);
        // An odd value on the other axis, fraction included, would show a pad that clears or
        // rounds both speeds.
        mem_w32(P + r.other, 0x00012345u);
        mem_w16(P + PLAYER_REC_FACING, 0x0333);
        frame();
        EXPECT_EQ(mem_r32(P + r.field), 0x00060000u) << r.cell;
        EXPECT_EQ(mem_r32(P + r.other), 0x00012345u);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), r.facing);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING_TARGET), r.facing);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xAE);
    }
}

// Speeds are 16.16 fixed point. A hero running in at 3.0 leaves at 5.5 the opposite way
// (0x00058000 or 0xFFFA8000) with a vertical speed of -3.0. Whether he bounces depends on his
// height, while the floor word changes either way.
TEST_F(CogworksAct1, BounceFaces) {
    constexpr u32 M3 = 0xFFFD0000u, P3 = 0x00030000u;
    struct row {
        const char *name;
        u16 ox, oy;
        u32 field; // the speed the hero runs in with
        u32 speed;
        s16 z;
        bool bounce;
        u32 vz, axis_after;
        s16 floor_after;
    };
    // For faces 2 and 3 the height column fits 63 minus the offset along the face's axis: offset
    // 50 gives 13 and the far corner's 64 gives -1. A z equal to floor plus height still bounces;
    // one more, FLOOR_Z + 14, does not. Faces 0 and 1 store a plain -1 as the floor, not FLOOR_Z -
    // 1.
    const row rows[] = {
        {"face 2 at -3.0", 50, 30, PLAYER_REC_VX, M3, FLOOR_Z + 13, true, M3, 0x00058000u,
         FLOOR_Z + 13},
        {"face 1 at +3.0", 10, 20, PLAYER_REC_VX, P3, FLOOR_Z, true, M3, 0xFFFA8000u, -1},
        {"face 0 at +3.0", 20, 10, PLAYER_REC_VY, P3, FLOOR_Z + 10, true, M3, 0xFFFA8000u, -1},
        {"face 3 at -3.0", 30, 50, PLAYER_REC_VY, M3, FLOOR_Z, true, M3, 0x00058000u, FLOOR_Z + 13},
        {"face 2 too high", 50, 30, PLAYER_REC_VX, M3, FLOOR_Z + 14, false, 0, M3, FLOOR_Z + 13},
        {"far corner", 64, 64, PLAYER_REC_VY, M3, FLOOR_Z - 1, true, M3, 0x00058000u, FLOOR_Z - 1},
    };
    for (const row &r : rows) {
        SetUp();
        // The same corner is listed twice, and the results must still be those of a single block.
        blocks({{1000, 1000}, {1000, 1000}, {200, 100}, {300, 100}});
        zk_place(static_cast<s16>(1000 + r.ox), r.z, static_cast<s16>(1000 + r.oy), 1);
        mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR_Z));
        mem_w32(P + r.field, r.speed);
        mem_w16(P + PLAYER_REC_FLOAT_HEIGHT, 48);
        mem_w16(P + 136, 5); // the liquid's countdown keeps its state this frame
        frame();
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), r.floor_after) << r.name;
        EXPECT_EQ(mem_r32(P + r.field), r.axis_after) << r.name;
        // Too high for the face: the cooldown stays 0 and the hero stays on the ground, although
        // the floor word checked above has already been raised.
        if (!r.bounce) {
            EXPECT_EQ(zk_lw(10), 0) << r.name;
            EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 1) << r.name;
            continue;
        }
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.vz) << r.name;
        // The bounce leaves its cooldown word at 2, which TheCooldownBlocksOnlyTheNextFrame
        // follows over several frames.
        EXPECT_EQ(zk_lw(10), 2);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 2);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 1);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_FLOAT_HEIGHT), 0);
        // Ten frames of forced input in the high word, with 0xFF in the word after it.
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000A00FFu);
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xAE);
    }
}

TEST_F(CogworksAct1, BounceBlocksMatchUnsignedAndOnlyTheFirst) {
    // Below the corner: never over the block.
    blocks({{1000, 1000}, {200, 100}, {300, 100}, {400, 100}});
    // 999 - 1000 is 0xFFFF as an unsigned word, far past the largest offset over a block, so a
    // position just before the corner is rejected like one far behind it.
    zk_place(999, FLOOR_Z, 1010, 1);
    mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR_Z));
    frame();
    EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), FLOOR_Z);
    EXPECT_EQ(zk_lw(10), 0);
    // Two blocks over the hero: the first decides (face 2, h 13), the second (face 2, h 3) is
    // not tried.
    blocks({{1000, 1000}, {990, 1000}, {200, 100}, {300, 100}});
    // Z is 40 above the floor, too high for either block's face to bounce him, so the floor word
    // alone tells which block was used: 63 - 50 = 13 for the first, 63 - 60 = 3 for the second.
    zk_place(1050, FLOOR_Z + 40, 1030, 1);
    mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR_Z));
    frame();
    EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), FLOOR_Z + 13);
}

TEST_F(CogworksAct1, TheCooldownBlocksOnlyTheNextFrame) {
    blocks({{1000, 1000}, {200, 100}, {300, 100}, {400, 100}});
    std::vector<bool> bounced;
    for (int f = 0; f < 4; f++) {
        // The bounce of an earlier pass turned the speed and took the hero off the ground, so
        // position, standing, floor and speed are all set again to offer the same collision.
        zk_place(1050, FLOOR_Z, 1030, 1);
        mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR_Z));
        mem_w32(P + PLAYER_REC_VX, 0xFFFD0000u);
        frame();
        bounced.push_back(mem_r32(P + PLAYER_REC_VX) == 0x00058000u);
        // The floor-height column changes on every frame over the block, cooldown or not.
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), FLOOR_Z + 13) << f;
    }
    // The pattern fits a count taken down before it is tested: 2 after the bounce, 1 on the next
    // frame, which blocks, and 0 on the one after, which lets him bounce again.
    EXPECT_EQ(bounced, (std::vector<bool>{true, false, true, false}));
}

// Slot 1's word 36 at 15 opens gate 1. The open state is latched in the level work at 18, so the
// gate stays open after the switch goes back, until the hero reaches the closing cell.
TEST_F(CogworksAct1, SwitchAndGateOne) {
    mem_w16(zk_slot(1) + 36, 15);
    frame();
    // Opening is checked on the first byte alone; closing, further down, must clear the whole
    // word.
    EXPECT_EQ(mem_r8(GT_level_work.addr + 18), 0xFF);
    EXPECT_EQ(mem_r16(zk_slot(2) + 36), 1);
    EXPECT_EQ(mem_r16(zk_slot(2) + 30), 0);
    EXPECT_EQ(mem_r16(zk_slot(7) + 30), 38);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x7074, 0x7076, 0x5988, 0x598A}));
    mem_w16(zk_slot(1) + 36, 0);
    frame();
    // frame() emptied the list, so these four entries were appended anew: an open gate has to add
    // its cells on each pass.
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x7074, 0x7076, 0x5988, 0x598A}));
    // Reaching 0x5A88 closes it; in section 6 with its birds delivered they count again.
    gv_wr(GV_act_section, 6);
    gv_wr(GV_birds_delivered, 5);
    at(0x5A88, 1);
    frame();
    EXPECT_EQ(zk_lw(18), 0);
    EXPECT_EQ(mem_r16(zk_slot(2) + 36), 0);
    EXPECT_EQ(mem_r16(zk_slot(7) + 30), 52);
    EXPECT_EQ(gv_rd(GV_birds_delivered), 0);
    EXPECT_TRUE(zk_changes().empty());
}

TEST_F(CogworksAct1, RouteStartsAndGateTwo) {
    // The first and third entries share a cell and the second sits on gate 2's start cell, so the
    // pass has to go on past a match and past an entry elsewhere.
    routes({{0x1010, 111, 222, 8, 50, 60},
            {0x439C, 1500, 1600, 10, -300, 400},
            {0x1010, 333, 444, 12, 70, 80}});
    // Two entries on one cell both apply: the later's values stay.
    at(0x1010, 1);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_X), 333);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_Y), 444);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 12);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 2);
    EXPECT_EQ(mem_r16(P + 122), 0x8000);
    EXPECT_EQ(zk_lw(0), 70);
    EXPECT_EQ(zk_lw(2), 80);
    EXPECT_EQ(zk_lw(4), 64);
    EXPECT_EQ(zk_lw(6), 0);
    // The hero is not on 0x439C, so starting a route from another cell must leave gate 2 shut.
    EXPECT_EQ(zk_lw(20), 0);
    // Not standing, busy or under forced input: no start.
    for (int why = 0; why < 3; why++) {
        SetUp();
        routes({{0x1010, 111, 222, 8, 50, 60}});
        at(0x1010, why == 0 ? 0 : 1);
        if (why == 1) mem_w16(P + PLAYER_REC_BUSY, 1);
        if (why == 2) mem_w32(GV_forced_input_frames.addr, 0x000300FFu);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 0) << why;
    }
    // The gate-2 entry: the emitter from the table's second half, the gate open with its entry.
    SetUp();
    routes({{0x439C, 1500, 1600, 10, -300, 400}});
    at(0x439C, 1);
    frame();
    // The entry's -300 arrives as 300, with 0x8000 in word 6, where the positive 70 earlier left
    // 0.
    EXPECT_EQ(zk_lw(0), 300);
    EXPECT_EQ(zk_lw(6), 0x8000);
    EXPECT_EQ(mem_r8(GT_level_work.addr + 20), 0xFF);
    EXPECT_EQ(mem_r16(zk_slot(33) + 30), 0);
    EXPECT_EQ(zk_changes(), (std::vector<s16>{0x466C}));
    // Reaching 0x476C closes it, no entry that frame.
    mem_w16(P + PLAYER_REC_PATH, 0);
    at(0x476C, 1);
    frame();
    EXPECT_EQ(zk_lw(20), 0);
    EXPECT_EQ(mem_r16(zk_slot(33) + 30), 6);
    EXPECT_TRUE(zk_changes().empty());
}

// This start needs no table entry: the route table holds just its filler. The hero keeps his X and
// gets 340 frames of forced input.
TEST_F(CogworksAct1, RouteTwentyFourStartsInPlace) {
    at(0x7076, 1);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 24);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), (340u << 16) | 0xFFu);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_X), static_cast<u16>(zk_cell_x(0x7076)));
}

TEST_F(CogworksAct1, RouteSixAsksForTheBirds) {
    struct row {
        u16 birds;
        int challenge;
        u16 segment, frames;
        u16 route_after, sound;
    };
    // The question comes at segment 16 with one frame left. Four birds keep the hero on route 6
    // with sound 0xB2; a fifth bird or the challenge answer sends him to route 26 with 0x3C. At
    // segment 12 nothing is asked, and with two frames left there is no sound at all.
    const row rows[] = {
        {4, 0, 16, 1, 6, 0xB2}, {4, 1, 16, 1, 26, 0x3C}, {5, 0, 16, 1, 26, 0x3C},
        {4, 0, 12, 1, 6, 0x3C}, {4, 0, 16, 2, 6, 0},
    };
    for (const row &r : rows) {
        SetUp();
        gv_wr(GV_bird_count, r.birds);
        if (r.challenge) port_calls_set_answer_for_test("port_rp_challenge", 1);
        mem_w16(P + PLAYER_REC_PATH, 6);
        mem_w16(P + PLAYER_REC_PATH_SEGMENT, r.segment);
        mem_w16(P + PLAYER_REC_PATH_FRAMES, r.frames);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), r.route_after) << r.birds << " " << r.challenge;
        EXPECT_EQ(mem_r16(GT_sound_request.addr), r.sound)
            << r.birds << " " << r.challenge << " " << r.segment;
        // These two hold in every row, even the one with no sound, so they come from being on the
        // route and not from the end of a segment.
        EXPECT_EQ(mem_r16(P + 122), 0x8000);
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), -1);
    }
    // Route 24 and routes outside 6 .. 28: no sound.
    for (u16 route : {u16(24), u16(5), u16(29)}) {
        SetUp();
        mem_w16(P + PLAYER_REC_PATH, route);
        mem_w16(P + PLAYER_REC_PATH_FRAMES, 1);
        frame();
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0) << route;
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), route == 24 ? -1 : FLOOR_Z) << route;
    }
}

TEST_F(CogworksAct1, PopCellPass) {
    // Entries are two cells and a height. The pass appends both cells, negated, for each entry the
    // airborne hero is not over, and stops at the first one he is over.
    const std::vector<u16> list = {0x1002, 0x1004, 50,     0x2002, 0x2004,
                                   80,     0x3002, 0x3004, 0,      0xFFFF};
    struct row {
        u16 cell;
        s16 z;
        u16 standing;
        std::vector<s16> changes;
        bool held;
    };
    // Over the second entry at z 80 he is held, and at 79 he is not, but both rows stop there: the
    // third entry's cells are not appended. On cell 0x0808 nothing matches and all six are. A
    // standing hero gets no pass.
    const row rows[] = {
        {0x2004, 80, 0, {-0x1002, -0x1004}, true},
        {0x2002, 79, 0, {-0x1002, -0x1004}, false},
        {0x1002, 10, 0, {}, false},
        {0x0808, 10, 0, {-0x1002, -0x1004, -0x2002, -0x2004, -0x3002, -0x3004}, false},
        {0x2004, 80, 1, {}, false},
    };
    for (const row &r : rows) {
        SetUp();
        pops(list);
        at(r.cell, r.standing, r.z);
        mem_w32(P + PLAYER_REC_VZ, 0x00020000u);
        frame();
        EXPECT_EQ(zk_changes(), r.changes) << std::hex << r.cell;
        // Being held replaces the 2.0 set above with 0.25 (0x00004000).
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.held ? 0x00004000u : 0x00020000u) << r.cell;
        if (r.held) {
            EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), 0x00004000u);
        }
    }
}

// A list without its end: 64 entries are read, with one warning; the height-change list stays
// bounded with its end word intact.
TEST_F(CogworksAct1, PopCellListWithoutItsEnd) {
    // Entry 63 is the last one read and entry 64 the first one left unread, so the two runs sit on
    // either side of the limit.
    for (u32 holder : {63u, 64u}) {
        SetUp();
        std::vector<u16> list;
        for (u32 i = 0; i < 100; i++) {
            // The filler runs over 40 cells, 0x0402 to 0x0450, none of them the hero's 0x2020. Its
            // height of 0 is below his z of 100, so reaching the holder is enough to hold him.
            const u16 c = i == holder ? 0x2020 : static_cast<u16>(0x0402 + 2 * (i % 40));
            list.insert(list.end(), {c, c, 0});
        }
        pops(list);
        at(0x2020, 0);
        mem_w32(P + PLAYER_REC_VZ, 0x00020000u);
        const u16 end_word = mem_r16(gt_at(GT_height_change_list, 31));
        std::string err;
        // Two frames, because a warning given on every pass would show up twice in the captured
        // text.
        err = test_stderr_of([&] {
            frame();
            frame();
        });
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), holder < 64 ? 0x00004000u : 0x00020000u) << holder;
        EXPECT_LE(gv_rd(GV_height_change_len), 62u);
        EXPECT_EQ(mem_r16(gt_at(GT_height_change_list, 31)), end_word);
        // The full height-change list refuses the rest with one warning.
        const size_t full = err.find("is full");
        EXPECT_NE(full, std::string::npos) << err;
        EXPECT_EQ(err.find("is full", full + 1), std::string::npos) << err;
        const size_t first = err.find("pop-cell list has no end");
        // With the holder at 63 the pass stops on a match and never runs out of entries, so that
        // run must stay quiet about the end.
        EXPECT_EQ(first != std::string::npos, holder == 64) << err;
        if (first != std::string::npos) {
            EXPECT_EQ(err.find("pop-cell list has no end", first + 1), std::string::npos);
        }
    }
}

// With the whole frame step: what one frame's pass appends raises its cells while the next
// frame's movement runs and is gone after the birds' update of that frame, so the map keeps its
// words and the list holds one pass's entries, never an old frame's.
TEST(CogworksAct1Frame, PopCellsRaiseTheirCellsForTheNextMovementStepOnly) {
    zk_whole_frame_act(ACT1, 0x0400);
    zk_cw_tables();
    zk_cw_pops(ZK_CW_POP_1, {{0x0402, 0x0404, 0}, {0x0406, 0x0408, 0}});
    // Placed high and off the ground, because a standing hero would get no pass. His cell is
    // 0x1F3E, which neither entry names.
    zk_place(1000, 400, 1000, 0);
    zk_camera_free();
    const std::vector<s16> pass = {-0x0402, -0x0404, -0x0406, -0x0408};
    for (int f = 0; f < 3; f++) {
        wk_play_frame(0xFF);
        // Landing would empty the pass and make the checks below meaningless, so the test stops
        // here if he touches down.
        ASSERT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0) << f;
        EXPECT_EQ(zk_changes(), pass) << f;
        for (u16 c : {0x0402, 0x0404, 0x0406, 0x0408})
            EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x0400) << f;
    }
    // The next movement step sees the cells 0x2000 higher; the birds' update takes them off and
    // empties the list.
    G_Player_Update();
    for (u16 c : {0x0402, 0x0404, 0x0406, 0x0408}) EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x2400);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x040A)), 0x0400);
    G_Twibbo_UpdateAll();
    for (u16 c : {0x0402, 0x0404, 0x0406, 0x0408}) EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x0400);
    EXPECT_TRUE(zk_changes().empty());
}

} // namespace
