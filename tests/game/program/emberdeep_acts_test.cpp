// Zone 5's act 1 and act 2 per-frame scripts on the zone kit, set up through the per-level
// dispatch: goals, sections and the exit per act to act_done, the new section's bird count,
// the breakable walls as one table, act 2's hidden item with its switch cell, the lava
// background's twelve frames, and act 2's lava waves with their art budget and a refused
// queue.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The level numbers run against the act numbers: act 1 is level 13 and act 2 is level 12. They
// choose the data in the zone kit and the script in frame().
constexpr u16 ACT1 = 13, ACT2 = 12;
constexpr u32 P = GT_player_rec.addr;
constexpr u32 LW = GT_level_work.addr;

// Sets an act up through the same dispatch as the game and then runs its whole frame script, so a
// test has to silence whatever it does not look at; act() does that for the lists, the camera and
// the hero.
class EmberdeepActs : public ::testing::Test {
  protected:
    void TearDown() override { port_calls_reset_for_test(); }
    // The act set up through the dispatch with every list quiet; the camera still; the hero
    // standing far from every cell the scripts test.
    static void act(u16 level, u16 section = 0, u8 flags = 0) {
        zk_reset();
        zk_prepare(level, section, flags);
        zk_ed_quiet(level);
        G_Level_InitPerLevel(0);
        zk_camera_at(1000, 1000);
        zk_place(1000, 0, 1000, 1);
        // The two words are the two-frame and three-frame dividers. A step that depends on them is
        // due at 0, so 1 holds such steps back until a test asks for them.
        mem_w16(0x0609809Cu, 1);
        mem_w16(0x0609809Eu, 1);
    }
    static void frame(u16 level) {
        // The script finds the level work through this register, so it is set before each call and
        // not left to what the last frame put there.
        reg_set_l(0x060A8080u, LW);
        mem_w16(0x0609807Eu, 0);
        if (level == ACT1)
            G_LevelMain_Emberdeep1();
        else
            G_LevelMain_Emberdeep2();
    }
};

// Sections go 0, 6, 12. Reaching a goal either moves on to the next section and marks a slot, or,
// in the last section of the act, keeps the section and arms the exit. Act 2 starts arming at
// section 6, so its 6 and 12 behave alike.
TEST_F(EmberdeepActs, GoalsSectionsAndTheExitPerAct) {
    const struct {
        u16 level, section;
        u32 goal_slot; // its +36 := 1, 0 none
        u16 next;
        u16 pad, exit_x, exit_y; // armed exit, pad 0 none
    } cases[] = {
        {ACT1, 0, 2, 6, 0, 0, 0},
        {ACT1, 6, 15, 12, 0, 0, 0},
        {ACT1, 12, 0, 12, 0xF6, 1460, 1556},
        {ACT2, 0, 2, 6, 0, 0, 0},
        {ACT2, 6, 0, 6, 0xFA, 1684, 2740},
        {ACT2, 12, 0, 12, 0xFA, 1684, 2740},
    };
    for (const auto &c : cases) {
        act(c.level, c.section);
        // The values from the setup are kept so that a slot the goal does not concern can be
        // checked for no change, whatever it held.
        const u16 kept2 = mem_r16(zk_slot(2) + 36), kept15 = mem_r16(zk_slot(15) + 36);
        frame(c.level); // no goal: nothing
        EXPECT_EQ(gv_rd(GV_act_section), c.section);
        EXPECT_EQ(mem_r16(0x06097FD4u), 0);
        gv_wr(GV_goal_reached, 1);
        frame(c.level);
        // The goal flag is used up in the frame that handles it, so one goal cannot advance two
        // sections.
        EXPECT_EQ(gv_rd(GV_goal_reached), 0);
        EXPECT_EQ(gv_rd(GV_act_section), c.next) << c.level << " " << c.section;
        EXPECT_EQ(mem_r16(zk_slot(2) + 36), c.goal_slot == 2 ? 1 : kept2);
        EXPECT_EQ(mem_r16(zk_slot(15) + 36), c.goal_slot == 15 ? 1 : kept15);
        if (c.pad == 0) {
            EXPECT_EQ(mem_r16(0x06097FD4u), 0);
            continue;
        }
        // One long covers two neighbouring words, 0x005A and then the pad, so both are checked at
        // once. The word at 0x06097FD4 is the armed mark, followed by the exit's x and y.
        EXPECT_EQ(mem_r32(0x06097FCEu), 0x005A0000u | c.pad);
        EXPECT_EQ(mem_r16(0x06097FD4u), 0xFFFF);
        EXPECT_EQ(mem_r16(0x06097FD6u), c.exit_x);
        EXPECT_EQ(mem_r16(0x06097FD8u), c.exit_y);
        // The act ends 200 frames after the hero enters the exit's square.
        for (u32 f = 0; f < 20; f++) frame(c.level);
        EXPECT_EQ(mem_r16(0x06097FD4u), 0xFFFF);
        // Five dots into the square in both directions, clear of its edges.
        zk_place(static_cast<s16>(c.exit_x + 5), 0, static_cast<s16>(c.exit_y + 5), 1);
        // The first frame inside counts as 1. The check runs in each frame, so ending at 199 fails
        // as surely as ending at 201.
        for (u32 f = 1; f <= 200; f++) {
            frame(c.level);
            EXPECT_EQ(gv_rd(GV_act_done), f == 200 ? 1 : 0) << f;
        }
    }
}

// A count of 5 is cleared when the slot belonging to the section has its +38 word set: slot 2 for
// section 6, slot 15 for section 12 of act 1. Section 0 has no such slot, and counts of 3 and 4
// stay.
TEST_F(EmberdeepActs, NewSectionsBirdCount) {
    // {level, section, slot 2's +38, slot 15's +38, birds} -> birds after
    const struct {
        u16 level, section, s2, s15, birds, after;
    } cases[] = {
        {ACT1, 6, 1, 0, 5, 0},  {ACT1, 6, 0, 0, 5, 5},  {ACT1, 12, 1, 0, 5, 5},
        {ACT1, 12, 0, 1, 5, 0}, {ACT1, 12, 1, 1, 5, 0}, {ACT1, 6, 0, 1, 5, 5},
        {ACT1, 6, 1, 0, 4, 4},  {ACT2, 6, 1, 0, 5, 0},  {ACT2, 0, 1, 0, 5, 5},
        {ACT2, 6, 0, 0, 5, 5},  {ACT2, 6, 1, 0, 3, 3},
    };
    for (const auto &c : cases) {
        act(c.level, c.section);
        mem_w16(zk_slot(2) + 38, c.s2);
        mem_w16(zk_slot(15) + 38, c.s15);
        gv_wr(GV_birds_delivered, c.birds);
        frame(c.level);
        EXPECT_EQ(gv_rd(GV_birds_delivered), c.after)
            << c.level << " " << c.section << " " << c.s2 << " " << c.s15;
    }
}

// Each row changes one condition of a row that breaks, so a wrong result points at the condition.
// Without the super form a break needs action 2, no slippery ground, a speed of at least 0x4000, a
// direction in range and a wall cell not yet broken.
TEST_F(EmberdeepActs, BreakableWalls) {
    // from is the cell the hero comes from, next to the wall cell. already puts the broken value
    // in the cell beforehand, and flag is the progress bit expected, 0 for the wall that has none.
    struct wall_case {
        u16 level;
        u32 slot;
        u16 cell, broken, from;
        s16 x, y;
        u16 facing;
        int super_form;
        u16 action, slippery;
        s16 speed;
        bool already;
        bool breaks;
        u8 flag;
    };
    // The high byte of a cell number counts rows of 32 dots and the low byte columns of 16. 0x3778
    // starts at x 1920 and y 1760, just right of the wall at 0x3776. The speed is compared as a
    // signed value: 0x7FFF breaks the wall and -0x8000 does not.
    const wall_case cases[] = {
        // Act 1, slot 1 (X <= 3056 on its cell), direction 0x100..0x300.
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0100, 0, 2, 0, 0x4000, false, true, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0300, 0, 2, 0, 0x7FFF, false, true, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x00FF, 0, 2, 0, 0x4000, false, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0301, 0, 2, 0, 0x4000, false, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0200, 0, 2, 0, 0x3FFF, false, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0200, 0, 2, 0, -0x8000, false, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0200, 0, 1, 0, 0x4000, false, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0200, 0, 2, 1, 0x4000, false, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0200, 0, 2, 0, 0x4000, true, false, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3776, 1900, 1770, 0x0200, 0, 2, 0, 0x4000, false, false, 2},
        // The super form needs only the cell, the bound and the direction.
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0200, 1, 0, 5, 0, false, true, 2},
        {ACT1, 1, 0x3776, 0x3500, 0x3778, 1930, 1770, 0x0400, 1, 0, 5, 0, false, false, 2},
        // Act 1, slot 32: the X bound 2128 falls inside its cell.
        {ACT1, 32, 0x3F82, 0x2900, 0x3F84, 2128, 2030, 0x0200, 0, 2, 0, 0x5000, false, true, 1},
        {ACT1, 32, 0x3F82, 0x2900, 0x3F84, 2129, 2030, 0x0200, 0, 2, 0, 0x5000, false, false, 1},
        {ACT1, 32, 0x3F82, 0x2900, 0x3F84, 2129, 2030, 0x0200, 1, 2, 0, 0x5000, false, false, 1},
        // Act 2, slot 15 (no progress bit).
        {ACT2, 15, 0x72BC, 0x1500, 0x72BE, 3000, 3680, 0x0180, 0, 2, 0, 0x4000, false, true, 0},
        // Act 2, slot 16: Y <= 2000, direction 0x300..0x500.
        {ACT2, 16, 0x3D6E, 0x3D00, 0x3E6E, 1760, 2000, 0x0300, 0, 2, 0, 0x4000, false, true, 1},
        {ACT2, 16, 0x3D6E, 0x3D00, 0x3E6E, 1760, 2000, 0x0500, 0, 2, 0, 0x4000, false, true, 1},
        {ACT2, 16, 0x3D6E, 0x3D00, 0x3E6E, 1760, 2000, 0x02FF, 0, 2, 0, 0x4000, false, false, 1},
        {ACT2, 16, 0x3D6E, 0x3D00, 0x3E6E, 1760, 2000, 0x0501, 0, 2, 0, 0x4000, false, false, 1},
        {ACT2, 16, 0x3D6E, 0x3D00, 0x3E6E, 1760, 2001, 0x0400, 0, 2, 0, 0x4000, false, false, 1},
        {ACT2, 16, 0x3D6E, 0x3D00, 0x3E6E, 1760, 2001, 0x0400, 1, 0, 0, 0, false, false, 1},
    };
    for (const auto &c : cases) {
        act(c.level);
        port_calls_set_answer_for_test("port_rp_super", c.super_form);
        // The mark 0x0123 goes into the four wall slots of both acts, so a break that clears the
        // wrong slot is seen too.
        for (u32 k : {1u, 15u, 16u, 32u}) mem_w16(zk_slot(k) + 18, 0x0123);
        if (c.already) mem_w16(zk_cell_addr(c.cell), c.broken);
        // Read after the already-broken value may have been written, so that the no-break check
        // compares with what the script really found.
        const u16 before = mem_r16(zk_cell_addr(c.cell));
        zk_place(c.x, 24, c.y, 1);
        // The script goes by this stored cell: in the slot 15 row the hero stands at x 3000, while
        // column 0xBE starts at 3040.
        mem_w16(P + PLAYER_REC_CELL, c.from);
        mem_w16(P + PLAYER_REC_FACING, c.facing);
        mem_w16(P + PLAYER_REC_ACTION, c.action);
        mem_w16(P + PLAYER_REC_SLIPPERY, c.slippery);
        mem_w16(P + PLAYER_REC_SPEED, static_cast<u16>(c.speed));
        frame(c.level);
        const auto where = ::testing::Message() << c.slot << " " << c.x << "," << c.y << " dir "
                                                << c.facing << " super " << c.super_form;
        // A wall that holds must leave no trace at all: cell, slot, sound and progress flags stay
        // as they were.
        if (!c.breaks) {
            EXPECT_EQ(mem_r16(zk_cell_addr(c.cell)), before) << where;
            EXPECT_EQ(mem_r16(zk_slot(c.slot) + 18), 0x0123) << where;
            EXPECT_EQ(zk_sound(), 0) << where;
            EXPECT_EQ(gv_rd(GV_act_flags), 0) << where;
            continue;
        }
        EXPECT_EQ(mem_r16(zk_cell_addr(c.cell)), c.broken) << where;
        EXPECT_EQ(mem_r16(zk_slot(c.slot) + 18), 0) << where;
        EXPECT_EQ(mem_r16(zk_slot(c.slot) + 0), 0xFFFF) << where;
        EXPECT_EQ(gv_rd(GV_act_flags), c.flag) << where;
        EXPECT_EQ(zk_sound(), 0x59) << where;
        // The break's debris countdown started this frame and ran once in the floor step.
        EXPECT_EQ(zk_lw(2), 4) << where;
        // The three words keep the place of the hero at the break, 24 being the middle coordinate
        // given to zk_place above.
        EXPECT_EQ(zk_lw(4), static_cast<u16>(c.x));
        EXPECT_EQ(zk_lw(6), 24);
        EXPECT_EQ(zk_lw(8), static_cast<u16>(c.y));
        for (u32 k : {1u, 15u, 16u, 32u}) {
            if (k != c.slot) {
                EXPECT_EQ(mem_r16(zk_slot(k) + 18), 0x0123) << where;
            }
        }
    }
}

// The item on cell 0x63AC appears whether the switch is on or off; the switch decides about the
// pipe on the same cell.
TEST_F(EmberdeepActs, HiddenItemRevealedEveryFrameOnItsCell) {
    for (int switch_on = 0; switch_on < 2; switch_on++) {
        act(ACT2);
        // The value that revealing puts into the +18 word of slot 62. It is unusual enough not to
        // turn up there by chance.
        mem_w16(0x06097FFAu, 0x0ABC);
        // The low byte of the switch cell is the state: 0xFF is on and 0 is off.
        mem_w16(zk_cell_addr(0x56A8), switch_on ? 0x10FF : 0x1000);
        // A pipe mouth on the item's cell: the warp starts only where it is not skipped.
        zk_ed_pipes(26, std::vector<zk_pipe>(8, zk_pipe{0x63AC}));
        // Turns the cell into dots, 8 in from its corner: 0xAC * 16 + 8 = 2760 and 0x63 * 32 + 8 =
        // 3176.
        zk_place(static_cast<s16>((0x63AC & 0xFF) * 16 + 8), 0,
                 static_cast<s16>((0x63AC >> 8) * 32 + 8), 1);
        for (u32 f = 0; f < 3; f++) {
            // Both results are wiped before each frame, so the script has to reveal the item anew
            // and not merely once on arrival.
            mem_w16(zk_slot(62) + 18, 0);
            gv_wr(GV_act_flags, 0);
            frame(ACT2);
            EXPECT_EQ(mem_r16(zk_slot(62) + 18), 0x0ABC) << switch_on << " " << f;
            EXPECT_EQ(gv_rd(GV_act_flags), 2);
        }
        // With the switch off the warp counter has run in all three frames; with it on the pipe
        // never started.
        EXPECT_EQ(zk_lw(20), switch_on ? 0 : 3);
    }
    // Anywhere else: hidden.
    act(ACT2);
    // act() has set the memory up afresh, so the value must be given again; without it a slot word
    // of 0 would prove nothing.
    mem_w16(0x06097FFAu, 0x0ABC);
    frame(ACT2);
    EXPECT_EQ(mem_r16(zk_slot(62) + 18), 0);
    EXPECT_EQ(gv_rd(GV_act_flags), 0);
}

// Each gimmick gets its act's own list and record count, set anew before its call (the
// routines before it leave the count and list cells changed): the one live record of a list
// acts when it is the list's last, and not when it lies one past the end.
TEST_F(EmberdeepActs, EachGimmickReadsItsActsListUpToItsLastRecord) {
    enum kind { CRUST, PIPE, VENT, FOUNTAIN, VOLLEY };
    // ptr is the index of the act's list and records is its length, so a script using the other
    // act's list or count fails on one of the two placements.
    const struct {
        u16 level;
        kind what;
        u32 ptr, records;
    } cases[] = {
        {ACT1, CRUST, 14, 42},   {ACT1, PIPE, 5, 6},    {ACT1, VENT, 7, 10},
        {ACT1, FOUNTAIN, 12, 2}, {ACT1, VOLLEY, 10, 5}, {ACT2, CRUST, 28, 27},
        {ACT2, PIPE, 26, 8},     {ACT2, VENT, 23, 16},  {ACT2, FOUNTAIN, 21, 3},
        {ACT2, VOLLEY, 19, 5},
    };
    // A place that none of the filler records use, so a slot holding it can only have come from
    // the live record.
    constexpr s16 LIVE_X = 1234;
    for (const auto &c : cases) {
        // For act 1's pipes, with 6 records, the live one sits first at index 5, where it must
        // act, and then at index 6, where it must not be read.
        for (const u32 at : {c.records - 1, c.records}) {
            SCOPED_TRACE(testing::Message()
                         << "level " << c.level << " kind " << c.what << " live record " << at);
            act(c.level);
            for (u32 k = 6; k < 10; k++) mem_w16(zk_slot(k), 0xFFFF); // the fireballs' slots free
            // Counts the objects already in use after the setup, because the vent is judged by the
            // increase.
            u32 sprobjs_before = 0;
            for (u32 k = 0; k < GT_sprobj.count; k++)
                sprobjs_before += mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0;
            switch (c.what) {
            case CRUST: {
                // The vector ends with the live record. The fillers before it lie far from the
                // hero, so they do nothing but take up their places.
                std::vector<zk_crust> r(at + 1, zk_crust{0x4000, 0x4000, 0, 0, 20000, 0x7FFE});
                r[at] = {1100, 1100, LIVE_X, 0, 1300, 0x7FFC};
                zk_crust_list(c.ptr, r);
                break;
            }
            case PIPE: {
                std::vector<zk_pipe> r(at + 1, zk_pipe{0x7FFC});
                r[at].entrance = zk_cell_of(1000, 1000);
                zk_ed_pipes(c.ptr, r);
                break;
            }
            case VENT: {
                std::vector<zk_vent> r(at + 1, zk_vent{0x4000, 0x4000});
                // Makes the phase the complement of the next clock value modulo 256. With the
                // clock at 5 the phase is 250, and 6 + 250 = 256 counts as 0, the firing point.
                const s16 phase = static_cast<s16>(-(zk_lw(14) + 1) & 0xFF); // fires this frame
                r[at] = {1000, 1000, 0, 0, 0, 0, phase, 255};
                zk_ed_vents(c.ptr, r);
                break;
            }
            case FOUNTAIN: {
                std::vector<zk_fountain> r(at + 1, zk_fountain{0x4000, 0, 0x4000, 0});
                // The range 0 to 0xFFFF takes in any place of the hero, while the fillers run from
                // 0x4000 down to 0 and contain none.
                r[at] = {0, 0xFFFF, 0, 0xFFFF, LIVE_X, 40, 1300};
                zk_ed_fountains(c.ptr, r);
                break;
            }
            case VOLLEY: {
                std::vector<zk_volley> r(at + 1, zk_volley{0x4000, 0, 0x4000, 0});
                r[at] = {0, 0xFFFF, 0, 0xFFFF};
                r[at].shots[0] = {static_cast<u16>(LIVE_X), 80, 1400, 0};
                zk_ed_volleys(c.ptr, r);
                // The volley is due at the next clock value, the one this single frame reaches.
                zk_ed_schedule({{static_cast<u16>(zk_lw(10) + 1), 0}});
                break;
            }
            }
            frame(c.level);
            const bool live = at == c.records - 1;
            switch (c.what) {
            case CRUST: {
                bool shown = false;
                // The crust may use any of five slots, so they are searched for the live place and
                // no order among them is assumed.
                for (u32 k = 23; k < 28; k++) shown = shown || mem_rs16(zk_slot(k) + 6) == LIVE_X;
                EXPECT_EQ(shown, live);
                break;
            }
            case PIPE: EXPECT_EQ(zk_lw(20), live ? 1 : 0); break;
            case VENT: {
                u32 sprobjs = 0;
                for (u32 k = 0; k < GT_sprobj.count; k++)
                    sprobjs += mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0;
                EXPECT_EQ(sprobjs, sprobjs_before + (live ? 1 : 0));
                break;
            }
            case FOUNTAIN: EXPECT_EQ(mem_rs16(zk_slot(17) + 6) == LIVE_X, live); break;
            // Slot 6 is the first of the four slots freed above.
            case VOLLEY: EXPECT_EQ(mem_rs16(zk_slot(6) + 6) == LIVE_X, live); break;
            }
        }
    }
}

// Each act hands over through its own launcher records, in the table's order.
TEST_F(EmberdeepActs, LaunchersHandedOverInOrder) {
    // Act 1 has four launcher records from table 1 on and act 2 has two from table 17 on. Each
    // gets its own pair of slots, so a record that is skipped leaves its partner word at 0.
    for (u16 level : {ACT1, ACT2}) {
        act(level);
        const u32 n = level == ACT1 ? 4 : 2, first = level == ACT1 ? 1 : 17;
        for (u32 i = 0; i < n; i++) {
            wk_transfer_rec r;
            // Trigger and partner are byte offsets into the slot table: a slot is 52 bytes, so the
            // first trigger is 40 * 52 + 38 = 2118.
            r.trigger = (40 + i) * 52 + 38;
            r.partner = (50 + i) * 52 + 36;
            // The whole dots sit in the high half, so the hand-over places are 100, 101 and so on.
            r.x = static_cast<s32>((100 + i) << 16);
            zk_ed_transfer(first + i, r, i);
            mem_w16(zk_slot(40 + i) + 38, 1);
            mem_w16(zk_slot(50 + i) + 36, 0);
        }
        frame(level);
        for (u32 i = 0; i < n; i++)
            EXPECT_NE(mem_r16(zk_slot(50 + i) + 36), 0) << level << " " << i;
        // Each hand-over writes the hero's place over the one before, so the final X shows the
        // order: 103 in act 1 and 101 in act 2.
        EXPECT_EQ(mem_r16(P + PLAYER_REC_X), 100 + n - 1) << level; // the last hand-over's place
    }
}

TEST_F(EmberdeepActs, LavaBackgroundTwelveFramesEveryThirdFrame) {
    for (u16 level : {ACT1, ACT2}) {
        act(level);
        std::vector<u32> frames;
        // 39 frames hold 13 steps, one more than the twelve frames, so the last step has to show
        // the return to 0.
        for (u32 f = 0; f < 39; f++) {
            mem_w16(0x0609809Eu, static_cast<u16>(f % 3));
            // Cleared before each frame, so a request left from an earlier step cannot pass for a
            // new one.
            gv_wr(GV_art_anim_request, 0);
            frame(level);
            if (f % 3 != 0) {
                EXPECT_EQ(gv_rd(GV_art_anim_request), 0u);
                continue;
            }
            EXPECT_EQ(gv_rd(GV_art_anim_request), 1u);
            frames.push_back(gv_rd(GV_art_anim_frame));
        }
        EXPECT_EQ(frames, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
        EXPECT_EQ(zk_lw(0), 1280);
    }
}

// Puts five wave segments into slots 10 to 14 and the hero exactly on the bounds, 2960 and 3344,
// so the swing also proves that the bounds themselves count as inside.
class EmberdeepWaves : public EmberdeepActs {
  protected:
    void SetUp() override {
        act(ACT2);
        wk_desc d;
        // The three sizes differ, so the number of words queued tells which frame was sent.
        d.frames = {wk_frame{16}, wk_frame{100}, wk_frame{40}};
        const u32 desc = wk_type(280, d);
        for (u32 k = 10; k <= 14; k++) {
            mem_w32(zk_slot(k) + OBJ_SLOT_DESC, desc);
            mem_w16(zk_slot(k) + OBJ_SLOT_TYPE, 280);
            mem_w16(zk_slot(k) + OBJ_SLOT_DEPTH, 100);
        }
        // The animation: frame 1, frame 2, frame 1, ...
        zk_table_words(0x060899A8u, {0, 4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 4, 8, 0x8000, 24});
        // The shared frame and the queue start at zero, since setting up the act may have left
        // something in them.
        gv_wr(GV_scenery_anim_frame, 0);
        gv_wr(GV_dma_words_queued, 0);
        gv_wr(GV_vdp_queue_offset, 0);
        zk_place(2960, 0, 3344, 1);
    }
};

TEST_F(EmberdeepWaves, SwingOnlyPastTheBounds) {
    const u32 sine = gv_rd(GV_sine_table_ptr);
    for (u32 f = 0; f < 10; f++) {
        // Read before the frame, because the script swings with the old phase and then advances
        // it.
        const u16 phase = zk_lw(12);
        frame(ACT2);
        // The same scaling as the script: a sine of 0x7FFF gives 32767 * 112 >> 16 = 55, so a wave
        // moves up to about 55 dots. Neighbouring segments take the shift with opposite signs.
        const s16 d = static_cast<s16>((mem_rs16(sine + phase) * 112) >> 16);
        for (u32 i = 0; i < 5; i++)
            EXPECT_EQ(mem_rs16(zk_slot(10 + i) + OBJ_SLOT_Y), i % 2 ? 3712 - d : 3712 + d) << f;
        // The phase is a byte offset to a 16-bit sine value. It moves on by 8, and the mask keeps
        // it even and wraps it: 0x07F8 + 8 becomes 0.
        EXPECT_EQ(zk_lw(12), (phase + 8) & 0x07FE);
        EXPECT_NE(mem_r16(zk_slot(10) + OBJ_SLOT_SCREEN_X), 0);
    }
    // Each place is one dot short on one axis and well inside on the other, so either bound alone
    // stops both the phase and the swing.
    for (const auto &at : {std::pair<s16, s16>{2959, 3400}, {3000, 3343}}) {
        const u16 phase = zk_lw(12), y = mem_r16(zk_slot(11) + OBJ_SLOT_Y);
        zk_place(at.first, 0, at.second, 1);
        frame(ACT2);
        EXPECT_EQ(zk_lw(12), phase);
        EXPECT_EQ(mem_r16(zk_slot(11) + OBJ_SLOT_Y), y);
    }
}

TEST_F(EmberdeepWaves, ArtOnTheTwoFrameStepWithinTheBudget) {
    // Not the two-frame step: no animation step.
    frame(ACT2);
    EXPECT_EQ(mem_r16(zk_slot(10) + OBJ_SLOT_ANIM_POS), 0);
    // The step to frame 1 (100 words): 2149 queued fits, 2150 does not.
    mem_w16(0x0609809Cu, 0);
    // 2150 + 100 is 2250, which is refused; 2149 + 100 = 2249 still goes through.
    gv_wr(GV_dma_words_queued, 2150);
    frame(ACT2);
    // The refusal comes after the animation step: the segment already wants frame 1, but the
    // shared frame stays at 0, so the other segments do not show art that was never sent.
    EXPECT_EQ(mem_r16(zk_slot(10) + OBJ_SLOT_FRAME_WANTED), 4);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 0);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0);
    // Goes back to the start, so that the same step to frame 1 is made again with one word less in
    // the queue.
    mem_w16(zk_slot(10) + OBJ_SLOT_ANIM_POS, 0);
    gv_wr(GV_dma_words_queued, 2149);
    frame(ACT2);
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 4);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14);
    EXPECT_EQ(gv_rd(GV_dma_words_queued), 2249);
    // The same frame again: nothing queued.
    mem_w16(zk_slot(10) + OBJ_SLOT_ANIM_POS, 0);
    gv_wr(GV_dma_words_queued, 0);
    frame(ACT2);
    // The step leads to the frame already shared, so the offset stays at the 14 bytes of the
    // earlier entry.
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 14);
    // A full queue refuses the entry: the frame is taken, the write place stays.
    const u16 full = static_cast<u16>(GT_vdp_dma_queue.count * GT_vdp_dma_queue.size);
    gv_wr(GV_vdp_queue_offset, full);
    frame(ACT2); // frame 2
    // The new frame counts as shown although its entry found no room, so the same step would not
    // ask for it again.
    EXPECT_EQ(gv_rd(GV_scenery_anim_frame), 8);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), full);
    // Another type in slot 10: no step at all.
    gv_wr(GV_vdp_queue_offset, 0);
    // The step belongs to type 280 in slot 10; with another object there neither the animation nor
    // the queue may move.
    mem_w16(zk_slot(10) + OBJ_SLOT_TYPE, 276);
    const u16 pos = mem_r16(zk_slot(10) + OBJ_SLOT_ANIM_POS);
    frame(ACT2);
    EXPECT_EQ(mem_r16(zk_slot(10) + OBJ_SLOT_ANIM_POS), pos);
    EXPECT_EQ(gv_rd(GV_vdp_queue_offset), 0);
    EXPECT_EQ(reg_l(0x060A8070u), P);
}

} // namespace
