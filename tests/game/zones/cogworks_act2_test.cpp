// Zone 6's act 2 script through the per-level dispatch on a flat kit map: sections with the
// edition's item revealed on the clearing frame, hazard 3 and the hazard floor, speed panels (a
// table), the slide from the air, from the left and right and its launch, the machine launch,
// marker cells, route 44's look word, the stray bird, gates 3 and 4, and push lists without
// their end.
#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "port/port.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
constexpr u16 ACT2 = 5;
// Table addresses for zk_table_words, as in the act 1 tests. The emitter table's address is the
// same one act 1 uses.
constexpr u32 PUSH_Y_PTR = 0x06089ADCu, PUSH_X_PTR = 0x06089AE0u, ROUTES_PTR = 0x06089AE4u,
              POP_PTR = 0x06089AE8u, MARKERS_PTR = 0x06089AECu, EMITTER_PTR = 0x06089AFCu;
constexpr u16 FLOOR = 0x2000;
constexpr s16 FLOOR_Z = 100;
// -5.5 in 16.16 fixed point, the vertical speed of both launches.
constexpr u32 M55 = 0xFFFA8000u;

// Counts calls of the shoes hook, so a test can see that a hit reaches the port exactly once.
// SetUp sets it back to 0.
u32 s_shoes;
void count_shoes(void) {
    s_shoes++;
}

// As in act 1, the script runs alone on a flat map with tables that keep away from the hero's
// starting cell. The edition, the port hook and the slots the sections clear are part of the state
// a test may change.
class CogworksAct2 : public ::testing::Test {
  protected:
    void SetUp() override {
        zk_reset();
        wk_map_fill(FLOOR);
        zk_act(ACT2, 0, 0);
        zk_dividers(1, GT_frame_dividers.count);
        // A push list is a run of cells closed by a 0 word, unlike the pop-cell list, which ends
        // on 0xFFFF.
        zk_table_words(PUSH_Y_PTR, {0x1110, 0});
        zk_table_words(PUSH_X_PTR, {0x1210, 0});
        routes({});
        zk_table_words(POP_PTR, {0xFFFF});
        zk_table_words(MARKERS_PTR,
                       {0x0A02, 0x0A04, 0x0A06, 0x0A08, 0x0A0A, 0x0A0C, 0x0A0E, 0x0A10});
        zk_table_words(EMITTER_PTR, std::vector<u16>(24, 0));
        for (u32 k = 22; k <= 24; k++) mem_w16(zk_slot(k) + 18, 0x0100);
        s_shoes = 0;
        g_port_calls.port_rp_shoes_hazard = count_shoes;
        at(0x2020, 1);
    }
    // Puts the edition back to 0, so a test that chose another one does not hand it to the next.
    void TearDown() override { rp_set_game(0); }
    static void routes(const std::vector<std::vector<u16>> &r) {
        std::vector<u16> w;
        // Pads the table to six entries of six words with a cell value the hero is never on.
        for (const auto &e : r) w.insert(w.end(), e.begin(), e.end());
        while (w.size() < 36) w.push_back(0xFFFE);
        zk_table_words(ROUTES_PTR, w);
    }
    static void at(u16 cell, u16 standing, s16 z = FLOOR_Z) {
        zk_place(zk_cell_x(cell), z, zk_cell_y(cell), standing);
        mem_w16(P + PLAYER_REC_FLOOR_Z, static_cast<u16>(FLOOR_Z));
    }
    static void frame(void) {
        mem_w16(GT_sound_request.addr, 0);
        gv_wr(GV_height_change_len, 0);
        G_Level_UpdatePerLevel();
    }
};

TEST_F(CogworksAct2, SectionsHazardThreeAndTheEditionsItem) {
    rp_set_game(1);
    // The saved word is what the reveal must copy back into slot 61's word 18; the odd value
    // 0x0345 shows that it came from here.
    mem_w16(gt_at(GT_item_slots_saved, 0), 0x0345);
    mem_w16(zk_slot(61) + 18, 0);
    // Hazard 3 hurts while slot 22 is there.
    at(0x4664, 1);
    mem_w16(P + PLAYER_REC_Y, 2256);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0xFFFF);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_FACING), 0x0400);
    EXPECT_EQ(mem_r16(zk_slot(61) + 18), 0);
    // The clearing frame: gate cells open, slots gone, the item revealed, no hurt.
    mem_w16(P + PLAYER_REC_HURT, 0);
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(gv_rd(GV_act_section), 6);
    for (u16 c : {0x4562, 0x4564, 0x4566, 0x4568}) EXPECT_EQ(mem_r16(zk_cell_addr(c)), 0x4500);
    for (u32 k = 22; k <= 24; k++) EXPECT_EQ(mem_r16(zk_slot(k)), 0xFFFF);
    EXPECT_EQ(mem_r16(zk_slot(61) + 18), 0x0345);
    EXPECT_EQ(gv_rd(GV_act_flags) & 1u, 1u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 0);
    // The next goal arms the exit.
    at(0x2020, 1);
    gv_wr(GV_goal_reached, 1);
    frame();
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x005A00F6u);
    EXPECT_EQ(mem_r32(GT_act_exit.addr), 0xFFFF09D4u);
    EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), 0x0734);
}

// Outside the extended edition the frame hook does nothing: the item stays hidden and the act's
// flag clear when the section is cleared.
TEST_F(CogworksAct2, ThePlainEditionKeepsTheItemHidden) {
    rp_set_game(0);
    mem_w16(gt_at(GT_item_slots_saved, 0), 0x0345);
    mem_w16(zk_slot(61) + 18, 0);
    gv_wr(GV_goal_reached, 1);
    frame();
    // A second frame gives a late reveal the chance to show itself.
    frame();
    EXPECT_EQ(gv_rd(GV_act_section), 6);
    // Slot 22 being gone proves that the section was cleared, so the hidden item is not just the
    // result of nothing having happened.
    EXPECT_EQ(mem_r16(zk_slot(22) + 18), 0);
    EXPECT_EQ(mem_r16(zk_slot(61) + 18), 0);
    EXPECT_EQ(gv_rd(GV_act_flags) & 1u, 0u);
}

TEST_F(CogworksAct2, HazardFloor) {
    struct row {
        u16 standing, hurt;
        bool hit;
    };
    // Standing with a hurt word of 0 is the one case that hurts. Any other hurt word, 3 or 0xFFFE,
    // blocks the hit and must come back unchanged.
    for (const row &r :
         {row{1, 0, true}, row{0, 0, false}, row{1, 3, false}, row{1, 0xFFFE, false}}) {
        SetUp();
        // The low byte 0xFF makes this a hazard cell; the high byte stays that of the flat floor.
        mem_w16(zk_cell_addr(0x2222), 0x20FF);
        at(0x2222, r.standing);
        mem_w16(P + PLAYER_REC_HURT, r.hurt);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hit ? 0xFFFF : r.hurt) << r.standing << r.hurt;
        EXPECT_EQ(s_shoes, r.hit ? 1u : 0u);
    }
}

TEST_F(CogworksAct2, SpeedPanels) {
    // The high byte of a cell is its row, so LOW_PANEL is in row 74 (0x4A), one short of the first
    // row where panels work, and the others are in row 80.
    constexpr u16 PX = 0x5010, PY = 0x5012, PLAIN = 0x5014, LOW_PANEL = 0x4A10;
    struct row {
        const char *name;
        u16 cell, standing, surface, timer, dir;
        u32 vx, vy;
        u16 timer_after, dir_after;
        u32 vx_after, vy_after;
    };
    // A panel adds 0x4000 (0.25) per frame along its direction, 0 for X and 1 for Y. Standing on
    // one with the timer at 0 arms 15; a running timer counts down instead, 5 to 4. On its last
    // frame over a panel of the other kind it stays at 1 and pushes the old way. The cap is tested
    // before adding, so 0x40000 stays put while 0x3FFFF still grows to 0x43FFF.
    const row rows[] = {
        {"standing arms 15", PX, 1, 0, 0, 1, 0, 0, 15, 0, 0x4000, 0},
        {"standing on Y arms 15", PY, 1, 0, 0, 0, 0, 0, 15, 1, 0, 0x4000},
        {"a jump keeps the push", PLAIN, 0, 0, 10, 1, 0, 0x10000, 9, 1, 0, 0x14000},
        {"reached airborne: none", PX, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
        {"riding: none", PX, 1, 20, 0, 1, 0, 0, 0, 1, 0, 0},
        {"run-out on the other kind", PY, 1, 0, 1, 0, 0, 0, 1, 0, 0x4000, 0},
        {"run-out off the panels", PLAIN, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"run-out riding", PX, 1, 20, 1, 0, 0, 0, 0, 0, 0, 0},
        {"the cap", PX, 1, 0, 5, 0, 0x40000, 0, 4, 0, 0x40000, 0},
        {"just under the cap", PX, 1, 0, 5, 0, 0x3FFFF, 0, 4, 0, 0x43FFF, 0},
        {"rows before 75", LOW_PANEL, 1, 0, 5, 0, 0, 0, 5, 0, 0, 0},
    };
    for (const row &r : rows) {
        SetUp();
        // SetUp has just refilled the map, so the panel cells must be written again for each row.
        mem_w16(zk_cell_addr(PX), 0x20C3);
        mem_w16(zk_cell_addr(PY), 0x20F0);
        mem_w16(zk_cell_addr(LOW_PANEL), 0x20C3);
        at(r.cell, r.standing);
        mem_w16(P + PLAYER_REC_SURFACE, r.surface);
        zk_lw_set(22, r.timer);
        zk_lw_set(20, r.dir);
        mem_w32(P + PLAYER_REC_VX, r.vx);
        mem_w32(P + PLAYER_REC_VY, r.vy);
        frame();
        EXPECT_EQ(zk_lw(22), r.timer_after) << r.name;
        EXPECT_EQ(zk_lw(20), r.dir_after) << r.name;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), r.vx_after) << r.name;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), r.vy_after) << r.name;
    }
}

TEST_F(CogworksAct2, TheSlideEnteredInTheAirOnlyForcesInput) {
    at(0x6066, 0, 300);
    for (int f = 0; f < 2; f++) {
        // Both passes leave two frames of forced input and slide state 0: the slide does not begin
        // while the hero is in the air.
        frame();
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x000200FFu) << f;
        EXPECT_EQ(zk_lw(18), 0);
    }
    // Touching the ground is the one thing changed, and the slide starts from the same cell: 200
    // frames of forced input and a non-zero state.
    mem_w16(P + PLAYER_REC_GROUND, 1);
    frame();
    EXPECT_NE(zk_lw(18), 0);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), (200u << 16) | 0xFFu);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 15);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 2);
}

TEST_F(CogworksAct2, TheSlideSteersToItsLineAndSnapsOnTheCrossing) {
    struct side {
        s16 x, crossed;
        u16 state;
        u32 vx_step;
    };
    // Left of X 1664 the state is 3 and the speed grows by +0x4000 a frame; right of it the state
    // is 2 and the step is negative. The crossed values, 1670 and 1660, each lie just beyond the
    // line from that side.
    for (const side &s : {side{1600, 1670, 3, 0x4000}, side{1700, 1660, 2, 0u - 0x4000u}}) {
        SetUp();
        zk_place(s.x, FLOOR_Z, 3088, 1);
        frame();
        EXPECT_EQ(zk_lw(18), s.state) << s.x;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), s.vx_step) << s.x;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x4000u);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 2 * s.vx_step) << s.x;
        // Across the line: snapped onto X 1664 with the cell recomputed.
        mem_w16(P + PLAYER_REC_X, static_cast<u16>(s.crossed));
        // A fraction is planted so that the exact 0x06800000 (1664.0) shows the snap clears it as
        // well.
        mem_w16(P + PLAYER_REC_X + 2, 0x1234);
        frame();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 0x06800000u) << s.x;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
        // 1664 / 32 is column 52, doubled to 0x68, and Y 3088 is in row 96, 0x60. The same cell
        // must also be stored at the fixed address below.
        EXPECT_EQ(mem_r16(P + PLAYER_REC_CELL), 0x6068);
        EXPECT_EQ(mem_r16(0x060A80BAu), 0x6068);
    }
}

TEST_F(CogworksAct2, TheSlideLaunchesAtItsFoot) {
    // Y is 5 units into row 107, where the slide ends. The slide state is set by hand, so the
    // launch is tested without sliding down first.
    zk_place(1664, FLOOR_Z, static_cast<s16>(107 * 32 + 5), 1);
    zk_lw_set(18, 3);
    mem_w16(zk_slot(9) + 30, 0);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 32);
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), (40u << 16) | 0xFFu);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), M55);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_LAUNCH_VZ), M55);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_GROUND), 0);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), 1);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_ANIM), 2);
    EXPECT_EQ(zk_lw(18), 0);
    EXPECT_EQ(mem_r16(zk_slot(9) + 30), 6);
    EXPECT_EQ(mem_r16(P + 122), 0x8000); // the route watch of the same frame
    EXPECT_EQ(mem_rs16(P + PLAYER_REC_FLOOR_Z), -1);
}

TEST_F(CogworksAct2, TheMachineLaunchNeedsForcedInputAndItsState) {
    struct row {
        u32 forced;
        u16 state;
        bool launch;
    };
    // The first row meets both conditions; each of the others breaks one, with no forced input or
    // with slot 1's word 30 one short of 72.
    for (const row &r :
         {row{0x000500FFu, 72, true}, row{0, 72, false}, row{0x000500FFu, 71, false}}) {
        SetUp();
        at(0x692A, 1);
        mem_w32(GV_forced_input_frames.addr, r.forced);
        mem_w16(zk_slot(1) + 30, r.state);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), r.launch ? 30 : 0) << r.forced << " " << r.state;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VZ), r.launch ? M55 : 0u);
    }
}

TEST_F(CogworksAct2, MarkersRouteFortyFourAndTheSwitch) {
    at(0x0A06, 1);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_SHADOW_IN_GROUP), 1);
    SetUp();
    // The cell right after the last marker, 0x0A10, so the search must not run past the eight
    // entries.
    at(0x0A12, 1);
    frame();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_SHADOW_IN_GROUP), 0);
    for (u16 step : {u16(28), u16(32), u16(40)}) {
        SetUp();
        mem_w16(P + PLAYER_REC_PATH, 44);
        mem_w16(P + PLAYER_REC_PATH_SEGMENT, step);
        mem_w16(P + PLAYER_REC_PATH_FRAMES, 1);
        // 7 is a value the script does not write here: segment 28 must turn it into 1, segment 40
        // into 0, and segment 32 must leave it.
        mem_w16(P + 120, 7);
        frame();
        EXPECT_EQ(mem_r16(P + 120), step == 28 ? 1 : step == 40 ? 0 : 7) << step;
        EXPECT_EQ(mem_r16(GT_sound_request.addr), 0x3C);
    }
    SetUp();
    mem_w16(zk_slot(1) + 36, 15);
    frame();
    EXPECT_EQ(mem_r16(zk_slot(2) + 30), 0);
    EXPECT_EQ(mem_r16(zk_slot(7) + 30), 6);
}

// The stray bird sits in cell 0x6066. With the hero at 0x605A or 0x606C it goes back to its place;
// at 0x605C or 0x6062 he is near enough that it must stay untouched, Z included.
TEST_F(CogworksAct2, TheStrayBirdIsPutBackOnlyWithTheHeroAway) {
    for (u16 hero : {u16(0x605A), u16(0x605C), u16(0x6062), u16(0x606C)}) {
        SetUp();
        gv_wr(GV_bird_spawn_offset, 4);
        gv_wr(GV_bird_count, 0);
        const u32 b = gt_at(GT_sprobj, 5);
        mem_w16(b + SPROBJ_X, 1700);
        mem_w16(b + SPROBJ_Y, 3100);
        mem_w8(b + SPROBJ_KIND, 1);
        mem_w16(b + SPROBJ_MAP_CELL, 0x6066);
        at(hero, 1);
        frame();
        const bool away = hero == 0x605A || hero == 0x606C;
        EXPECT_EQ(mem_r16(b + SPROBJ_X), away ? 1664 : 1700) << std::hex << hero;
        EXPECT_EQ(mem_r16(b + SPROBJ_Z), away ? 400 : 0);
        EXPECT_EQ(mem_r16(b + SPROBJ_Y), away ? 3584 : 3100);
    }
}

TEST_F(CogworksAct2, GatesThreeAndFour) {
    // start opens the gate and begins the route, close shuts it, and held is the cell appended to
    // the height-change list while it is open. flag is an offset in the level work, and slot shows
    // the gate's state in its word 30.
    struct gate {
        u16 start, close, held;
        u32 flag, slot;
    };
    for (const gate &g :
         {gate{0x5D28, 0x6140, 0x613E, 24, 31}, gate{0x4EA2, 0x408A, 0x4088, 26, 32}}) {
        SetUp();
        routes({{g.start, 1000, 1100, 34, 20, 30}});
        // Starts from a value that neither opening (0) nor closing (6) writes, so the first check
        // cannot pass by chance.
        mem_w16(zk_slot(g.slot) + 30, 9);
        at(g.start, 1);
        frame();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), 34);
        EXPECT_EQ(mem_r8(GT_level_work.addr + g.flag), 0xFF);
        EXPECT_EQ(mem_r16(zk_slot(g.slot) + 30), 0);
        EXPECT_EQ(zk_changes(), std::vector<s16>{static_cast<s16>(g.held)});
        // Ends the route by hand, as no movement step runs here to do it.
        mem_w16(P + PLAYER_REC_PATH, 0);
        at(g.close, 1);
        frame();
        EXPECT_EQ(zk_lw(g.flag), 0);
        EXPECT_EQ(mem_r16(zk_slot(g.slot) + 30), 6);
        EXPECT_TRUE(zk_changes().empty());
    }
}

TEST_F(CogworksAct2, PushListsAndTheirMissingEnd) {
    at(0x1110, 1);
    frame();
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0x00060000u);
    EXPECT_EQ(mem_r16(GT_sound_request.addr), 0xAE);
    // As with the pop cells, 64 entries are read: the hero's cell at index 63 still pushes him,
    // and at 64 it is never reached.
    for (u32 holder : {63u, 64u}) {
        SetUp();
        // No word of this list is 0, so nothing but the limit or a match can stop the search.
        std::vector<u16> list(100, 0x0C02);
        list[holder] = 0x1210;
        zk_table_words(PUSH_X_PTR, list);
        at(0x1210, 1);
        // The second frame repeats the search, which shows that the warning is given once and not
        // on each pass.
        std::string err = test_stderr_of([] {
            frame();
            frame();
        });
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), holder < 64 ? 0x00060000u : 0u) << holder;
        const size_t first = err.find("push-X list has no end");
        EXPECT_EQ(first != std::string::npos, holder == 64) << err;
        if (first != std::string::npos) {
            EXPECT_EQ(err.find("push-X list has no end", first + 1), std::string::npos);
        }
    }
}

} // namespace
