// Zone 3's per-frame scripts of acts 1 and 2 on a kit act: sections and the exits, the gates
// and their trigger cells, the gate walls, act 2's post and fence, the bird resets and the
// kickers of both acts.
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 P = GT_player_rec.addr;
// Word offsets from LW used by these tests: +0 is the gate flag (0xFF00 open, 0 shut), +6 and +8
// are tube countdowns, +10 is the kicker countdown, +12 is the latch that blocks a second kick,
// and +14 is the cell of the post last raised.
constexpr u32 LW = GT_level_work.addr;

// Packs a position into a cell byte offset: the row of 32 units goes in the high byte and twice
// the column in the low byte. For (100, 100) both coordinates round down to 96, giving 96 << 3 =
// 0x300 and 96 >> 4 = 6, so the cell is 0x0306.
constexpr u16 cell_of(u16 x, u16 y) {
    return static_cast<u16>(((y & 0xFFE0u) << 3) + ((x & 0xFFE0u) >> 4));
}
// The hero on the ground in the middle of the cell at byte offset c.
void hero_in(u16 c, s16 z = 48) {
    // Inverse of cell_of, plus 16 to land in the middle. The low byte is already twice the column,
    // so times 16 gives units: 0x7354 becomes x = 84 * 16 + 16 = 1360 and y = 115 * 32 + 16 =
    // 3696. Passing z as both height and floor keeps the hero on the ground.
    zk_bd_hero(static_cast<u16>((c & 0xFFu) * 16u + 16), static_cast<u16>((c >> 8) * 32u + 16), z,
               z);
}

// Shared fixture: act() builds the state, a test then pokes the words it cares about, and frame()
// runs the act's script once. Tests that need a pre-filled height list, and the free row runners,
// call the script directly instead of using frame().
class BumperdomeActs : public ::testing::Test {
  protected:
    void TearDown() override { port_calls_reset_for_test(); }
    // Table-driven tests call this once per row, so a row must set up everything it needs after
    // this call and not before it.
    static void act(u16 level, u16 section = 0) {
        zk_reset();
        zk_act(level, section, 0);
        zk_bd_longs();
        zk_bd_hero(100, 100, 48, 48); // far from every scripted cell and gimmick
        zk_dividers(1, 4);
    }
    // Clears the per-frame outputs first, so whatever a test reads afterwards was produced by this
    // frame alone; a sound of 0 then means that this frame requested none. Level 15 runs act 1 and
    // any other value runs act 2.
    static void frame(u16 level) {
        gv_wr(GV_height_change_len, 0);
        gv_wr(GV_extra_sprites_len, 0);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        if (level == 15)
            G_LevelMain_Bumperdome1();
        else
            G_LevelMain_Bumperdome2();
    }
};

// Each goal but the last moves the section on by 6 and leaves the exit word at 0; the goal after
// the listed ones keeps the section and arms the exit. Act 1 therefore goes 0, 6, exit, and act 2
// goes 0, 6, 12, exit.
TEST_F(BumperdomeActs, SectionsAndTheExit) {
    struct goal {
        // First of three consecutive slots whose words at +30 become 6, 14 and 22 when this goal
        // is reached.
        u32 first_marker;
        // The same word is expected in this cell and in its right-hand neighbour, which lies 2
        // bytes further on.
        u16 cell, word;
    };
    struct row {
        u16 level;
        std::vector<goal> goals;
        // The position expected in the two words after the exit word once the act is finished.
        u16 x, y;
    } rows[] = {{15, {{52, 0x4E42, 0x6500}}, 3956, 1524},
                {16, {{30, 0x6E7A, 0x2100}, {33, 0x33F6, 0x4500}}, 3956, 564}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.level);
        act(r.level);
        u16 section = 0;
        for (const goal &g : r.goals) {
            gv_wr(GV_goal_reached, 1);
            frame(r.level);
            EXPECT_EQ(gv_rd(GV_goal_reached), 0);
            // This word must hold the section as it was before the step, so it is compared before
            // the local counter moves on.
            EXPECT_EQ(mem_r16(0x06097996u), section);
            section = static_cast<u16>(section + 6);
            EXPECT_EQ(gv_rd(GV_act_section), section);
            EXPECT_EQ(mem_r16(zk_slot(g.first_marker, 30)), 6);
            EXPECT_EQ(mem_r16(zk_slot(g.first_marker + 1, 30)), 14);
            EXPECT_EQ(mem_r16(zk_slot(g.first_marker + 2, 30)), 22);
            EXPECT_EQ(mem_r16(zk_cell_addr(g.cell)), g.word);
            EXPECT_EQ(mem_r16(zk_cell_addr(g.cell + 2)), g.word);
            EXPECT_EQ(mem_r16(GT_act_exit.addr), 0);
        }
        // No section is left to open, so this goal must force input 0x00F6 and set the exit word
        // to 0xFFFF with its position.
        gv_wr(GV_goal_reached, 1);
        frame(r.level);
        EXPECT_EQ(gv_rd(GV_act_section), section);
        EXPECT_EQ(gv_rd(GV_forced_input), 0x00F6);
        EXPECT_EQ(mem_r16(GT_act_exit.addr), 0xFFFF);
        EXPECT_EQ(mem_r16(GT_act_exit.addr + 2), r.x);
        EXPECT_EQ(mem_r16(GT_act_exit.addr + 4), r.y);
    }
}

// One trigger step: the hero's cell, a running path or not, a switch, and what follows.
struct trigger_row {
    const char *what;
    u16 cell;
    // A nonzero value also preloads the forced input with 0x000300F5, so a row can tell a path
    // left running from one that was started.
    u16 path_before;
    u32 switch_slot; // 0: none at 15
    // Gate flag before the frame: 0xFF00 for an open gate, 0 for a shut one.
    u16 flag_before;
    u16 facing;
    u16 path_after;
    // Frame count in the high half and input in the low half: 0x008C00F5 is 140 frames of 0xF5.
    u32 forced_after;
    u16 flag_after;
    std::vector<std::pair<u32, u16>> slot_words; // (slot * 52 + field, value)
};

// Runs one frame per row on a freshly built act, so rows are independent and can be reordered. The
// order inside matters: the hero, path, switch and flag are written after the act is set up and
// before the script reads them.
void run_triggers(u16 level, const std::vector<trigger_row> &rows) {
    for (const trigger_row &r : rows) {
        SCOPED_TRACE(r.what);
        zk_reset();
        zk_act(level, 0, 0);
        zk_bd_longs();
        zk_dividers(1, 4);
        hero_in(r.cell);
        mem_w16(P + PLAYER_REC_FACING, r.facing);
        mem_w16(P + PLAYER_REC_PATH, r.path_before);
        // A nonzero segment is planted so that the check for 0 below proves that starting a path
        // rewinds it.
        mem_w16(P + PLAYER_REC_PATH_SEGMENT, 0x22);
        mem_w32(GV_forced_input_frames.addr, r.path_before ? 0x000300F5u : 0);
        if (r.switch_slot) mem_w16(zk_slot(r.switch_slot, 36), 15);
        mem_w16(LW, r.flag_before);
        gv_wr(GV_height_change_len, 0);
        if (level == 15)
            G_LevelMain_Bumperdome1();
        else
            G_LevelMain_Bumperdome2();
        EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH), r.path_after);
        // Only a changed path is expected to be rewound; rows with a path already running skip
        // this check.
        if (r.path_after != r.path_before) {
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH_SEGMENT), 0);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_PATH_FRAMES), 0);
        }
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), r.forced_after)
            << std::hex << mem_r32(GV_forced_input_frames.addr);
        EXPECT_EQ(mem_r16(LW), r.flag_after);
        // Offsets count from the start of the slot table, and a failure prints them split again:
        // 238 shows as 4+30, which is slot 4, field 30.
        for (auto [at, v] : r.slot_words)
            EXPECT_EQ(mem_r16(0x060A5D38u + at), v) << at / 52 << "+" << at % 52;
    }
}
// Byte offset of a field in slot k, with 52 bytes a slot: F(3, 36) = 156 + 36 = 192.
constexpr u32 F(u32 k, u32 field) {
    return 52 * k + field;
}

TEST_F(BumperdomeActs, Act1TriggerCellsAndGates) {
    const u16 FAR = cell_of(100, 100);
    // An opened gate leaves 38 at +30 of its moving slot and a closed one leaves 52. The row with
    // both the closing cell of A and switch B fixes the order of the script: the cell closes A and
    // clears the flag, then the switch sets it again, so slot 4 reads 52 while the flag ends at
    // 0xFF00. Path cells act only when no path is running, whereas stretch cells act during one
    // and raise the frame count to 100.
    run_triggers(
        15, {
                {"switch A opens gate A",
                 FAR,
                 0,
                 1,
                 0,
                 0,
                 0,
                 0,
                 0xFF00,
                 {{F(3, 36), 0}, {F(4, 36), 1}, {F(3, 30), 0}, {F(4, 30), 38}}},
                {"closing cell of gate A",
                 0x7354,
                 0,
                 0,
                 0xFF00,
                 0,
                 0,
                 0,
                 0,
                 {{F(4, 36), 0}, {F(3, 36), 1}, {F(4, 30), 52}}},
                {"close A, then switch B reopens the flag in the same frame",
                 0x7354,
                 0,
                 2,
                 0xFF00,
                 0,
                 0,
                 0,
                 0xFF00,
                 {{F(4, 30), 52}, {F(3, 36), 1}, {F(5, 36), 0}, {F(5, 30), 0}}},
                {"switch C opens gate C",
                 FAR,
                 0,
                 8,
                 0,
                 0,
                 0,
                 0,
                 0xFF00,
                 {{F(10, 30), 38}, {F(9, 36), 0}, {F(9, 30), 0}}},
                {"closing cell of gate C",
                 0x277E,
                 0,
                 0,
                 0xFF00,
                 0,
                 0,
                 0,
                 0,
                 {{F(9, 36), 1}, {F(10, 30), 52}}},
                {"gate C's cell, shut, switch C at 15: opens",
                 0x277E,
                 0,
                 8,
                 0,
                 0,
                 0,
                 0,
                 0xFF00,
                 {{F(10, 30), 38}, {F(9, 36), 0}}},
                {"path cell 1", 0x754A, 0, 0, 0, 0, 4, 0x008C00F5u, 0, {}},
                {"path cell 1 during a path", 0x754A, 0x8004, 0, 0, 0, 0x8004, 0x000300F5u, 0, {}},
                {"path cell 2", 0x737A, 0, 0, 0, 0, 4, 0x00C800F5u, 0, {}},
                {"path cell 3 closes gate B",
                 0x719A,
                 0,
                 0,
                 0xFF00,
                 0,
                 4,
                 0x005500F5u,
                 0,
                 {{F(5, 36), 1}}},
                {"path cell 3 during a path leaves the gate",
                 0x719A,
                 4,
                 0,
                 0xFF00,
                 0,
                 4,
                 0x000300F5u,
                 0xFF00,
                 {}},
                {"path cell 4", 0x2976, 0, 0, 0, 0, 4, 0x004600FFu, 0, {}},
                {"path cell 4 during a path", 0x2976, 4, 0, 0, 0, 4, 0x000300F5u, 0, {}},
                {"stretch cell 1", 0x736E, 4, 0, 0, 0, 4, 0x006400F5u, 0, {}},
                {"stretch cell 2", 0x296A, 4, 0, 0, 0, 4, 0x006400F5u, 0, {}},
            });
}

TEST_F(BumperdomeActs, Act2TriggerCellsAndGates) {
    const u16 FAR = cell_of(100, 100);
    // Gates B and C share slots 13 and 14 with the roles swapped: opening B puts 38 in slot 14,
    // opening C puts it in slot 13. Their closing cells also depend on facing: B closes only at
    // exactly 0x400 (0x402 leaves it open), while C closes at 0x200 but not at 0x400. For gate A
    // the closing cell runs before the switch, so having both in one frame ends with the gate
    // open.
    run_triggers(
        16,
        {
            {"switch A opens gate A",
             FAR,
             0,
             1,
             0,
             0,
             0,
             0,
             0xFF00,
             {{F(2, 36), 0}, {F(2, 30), 0}, {F(3, 30), 38}}},
            {"closing cell of gate A",
             0x679A,
             0,
             0,
             0xFF00,
             0,
             0,
             0,
             0,
             {{F(2, 36), 1}, {F(3, 30), 52}}},
            {"closing cell, switch A at 15: closed and reopened",
             0x679A,
             0,
             1,
             0xFF00,
             0,
             0,
             0,
             0xFF00,
             {{F(2, 36), 0}, {F(3, 30), 38}}},
            {"gate A's cell, shut, switch A at 15: opens",
             0x679A,
             0,
             1,
             0,
             0,
             0,
             0,
             0xFF00,
             {{F(2, 36), 0}, {F(3, 30), 38}}},
            {"switch B opens gate B",
             FAR,
             0,
             4,
             0,
             0,
             0,
             0,
             0xFF00,
             {{F(13, 36), 1}, {F(13, 30), 0}, {F(14, 30), 38}}},
            {"closing cell of gate B facing 0x400",
             0x46AE,
             0,
             0,
             0xFF00,
             0x400,
             0,
             0,
             0,
             {{F(13, 36), 0}, {F(14, 30), 52}}},
            {"closing cell of gate B facing otherwise",
             0x46AE,
             0,
             0,
             0xFF00,
             0x402,
             0,
             0,
             0xFF00,
             {}},
            {"switch C opens gate C",
             FAR,
             0,
             5,
             0,
             0,
             0,
             0,
             0xFF00,
             {{F(14, 30), 0}, {F(13, 30), 38}}},
            {"closing cell of gate C not facing 0x400",
             0x4FAA,
             0,
             0,
             0xFF00,
             0x200,
             0,
             0,
             0,
             {{F(13, 30), 52}}},
            {"closing cell of gate C facing 0x400", 0x4FAA, 0, 0, 0xFF00, 0x400, 0, 0, 0xFF00, {}},
            {"path cell 1", 0x6992, 0, 0, 0, 0, 4, 0x004600FFu, 0, {}},
            {"path cell 2", 0x4CAA, 0, 0, 0, 0, 0x8004, 0x005400FFu, 0, {}},
            {"path cell 3", 0x4AAE, 0, 0, 0, 0x200, 0x8044, 0x005400FFu, 0, {}},
            {"path cell 3 facing 0x400", 0x4AAE, 0, 0, 0, 0x400, 0, 0, 0, {}},
            {"path cell 2 during a path", 0x4CAA, 4, 0, 0, 0, 4, 0x000300F5u, 0, {}},
            {"stretch cell", 0x6988, 4, 0, 0, 0, 4, 0x006400F5u, 0, {}},
        });
}

TEST_F(BumperdomeActs, Act2RollStopsOnTheSlowCellsUnderForcedInput) {
    // Both cells are tried with and without forced input. Action 2 drops to 0 only with it; the
    // same cell and path leave the roll alone when the forced long is 0.
    for (u16 c : {0x44AE, 0x52AA}) {
        for (u32 forced : {0u, 0x000500FFu}) {
            act(16);
            hero_in(c);
            mem_w16(P + PLAYER_REC_PATH, 0x8004);
            mem_w16(P + PLAYER_REC_ACTION, 2);
            mem_w32(GV_forced_input_frames.addr, forced);
            frame(16);
            EXPECT_EQ(mem_r16(P + PLAYER_REC_ACTION), forced ? 0 : 2) << c;
        }
    }
}

// The walls are not written once at opening: the script lists them again on each frame while the
// flag is set, and lists nothing while it is clear.
TEST_F(BumperdomeActs, GateWallsEveryFrameWhileOpen) {
    struct row {
        u16 level;
        std::vector<s16> cells;
    } rows[] = {
        {15, {0x7442, 0x7542, 0x7252, 0x7352, 0x7268, 0x7368, 0x267C, 0x277C, 0x2864, 0x2964}},
        {16, {0x6880, 0x6980, 0x6698, 0x6798, 0x4EA8, 0x4EAA, 0x47AC, 0x47AE}}};
    for (const row &r : rows) {
        act(r.level);
        frame(r.level);
        EXPECT_TRUE(zk_changes().empty());
        mem_w16(LW, 0xFF00);
        for (u32 f = 0; f < 3; f++) {
            frame(r.level);
            EXPECT_EQ(zk_changes(), r.cells) << r.level << " frame " << f;
        }
        // Entries after ones already in the list this frame.
        gv_wr(GV_height_change_len, 4);
        if (r.level == 15)
            G_LevelMain_Bumperdome1();
        else
            G_LevelMain_Bumperdome2();
        // Each cell takes two words in the list, so act 1's ten cells bring the length from 4 to
        // 24 and act 2's eight bring it to 20. The script must append, not restart at 0; frame()
        // would have cleared the length, hence the direct call.
        EXPECT_EQ(gv_rd(GV_height_change_len), 4 + 2 * r.cells.size());
    }
}

// The post list holds cells (10, 20) and (11, 20); the cells at height byte 5.
constexpr u16 POST_A = 20 * 256 + 10 * 2, POST_B = 20 * 256 + 11 * 2;

// Act 2 with two neighbouring cells in the post list. Slot 36 is the single post object, and LW +
// 14 remembers which cell raised it.
class BumperdomePost : public BumperdomeActs {
  protected:
    void SetUp() override {
        act(16);
        // Filler entries match neither test cell. The two real ones sit at index 3 and at the last
        // index, 15, so the search has to cover the whole list.
        std::vector<s16> list(16, 0x7FFE);
        list[3] = POST_A;
        list[15] = POST_B;
        zk_bd_words(2, list);
        zk_bd_cell(POST_A, 5, 0);
        zk_bd_cell(POST_B, 5, 0);
        mem_w16(zk_slot(36, 0), 0xFFFF); // no post up
    }
    // Puts the hero at an offset inside a 32-unit cell. The floor of 40 matches height byte 5 at 8
    // units a step.
    static void at(u16 cell, u16 fx, u16 fy, s16 z) {
        zk_bd_hero(static_cast<u16>((cell & 0xFF) * 16 + fx),
                   static_cast<u16>((cell >> 8) * 32 + fy), z, 40);
    }
};

TEST_F(BumperdomePost, RisesAtTheEdgeOfAListedCell) {
    // The post appears at x offset 31 whatever fx is, while y snaps to the half of the cell the
    // hero is in: fy 3 and 15 give 7, fy 16 gives 23. The trigger needs fx of at least 24.
    struct row {
        u16 fx, fy;
        bool raised;
        u16 y;
    } rows[] = {{23, 3, false, 0}, {24, 3, true, 7}, {31, 16, true, 23}, {24, 15, true, 7}};
    for (const row &r : rows) {
        // Rebuilt per row, because a post raised by one row would block the next.
        SetUp();
        // A sentinel that tells "left alone" from "cleared": inside a listed cell but short of its
        // edge the word must stay, while outside the list it becomes 0.
        mem_w16(LW + 14, 0x1234);
        at(POST_A, r.fx, r.fy, 40);
        frame(16);
        if (!r.raised) {
            EXPECT_EQ(mem_r16(LW + 14), 0x1234) << "kept inside the cell's first 24 units";
            EXPECT_EQ(zk_sound(), 0);
            continue;
        }
        EXPECT_EQ(mem_r16(LW + 14), POST_A) << r.fx;
        EXPECT_EQ(mem_r32(zk_slot(36, 28)), 0x001C002Au);
        EXPECT_EQ(mem_r16(zk_slot(36, 26)), 0xFFFF);
        EXPECT_EQ(mem_rs16(zk_slot(36, 6)), 10 * 32 + 31);
        EXPECT_EQ(mem_rs16(zk_slot(36, 14)), 20 * 32 + r.y) << r.fy;
        // The post starts 8 units below the cell's floor: 40 - 8 = 32.
        EXPECT_EQ(mem_rs16(zk_slot(36, 10)), 5 * 8 - 8);
        EXPECT_EQ(zk_sound(), 0x8C);
    }
}

// The hero is hurt at or below the post's current top, which depends on the frame number: 40 at
// frame 20 and 26 at frame 27. From frame 28 the post counts as down and is harmless even at
// height 0.
TEST_F(BumperdomePost, HurtsBelowItsTopWhileUp) {
    at(POST_A, 26, 3, 40);
    frame(16);
    ASSERT_EQ(mem_r16(LW + 14), POST_A);
    mem_w16(zk_slot(36, 0), 0x0100); // drawn now
    struct row {
        s16 frame_no, z;
        bool hurt;
    } rows[] = {
        {20, 40, true},                                                   // top 40 - 16 + 16 = 40
        {20, 41, false}, {27, 26, true}, {27, 27, false}, {28, 0, false}, // down: harmless
    };
    for (const row &r : rows) {
        mem_w16(zk_slot(36, 26), static_cast<u16>(r.frame_no));
        // Cleared for each row, since a hurt already running is never restarted and would hide the
        // result.
        mem_w16(P + PLAYER_REC_HURT, 0);
        at(POST_A, 26, 3, r.z);
        frame(16);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hurt ? 0xFFFF : 0) << r.frame_no << " " << r.z;
    }
    // A hurt already running is left alone.
    mem_w16(zk_slot(36, 26), 20);
    // Height 0 is well under the top of 40, so only the running value of 30 keeps the hurt from
    // being set to 0xFFFF.
    mem_w16(P + PLAYER_REC_HURT, 30);
    at(POST_A, 26, 3, 0);
    frame(16);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), 30);
}

TEST_F(BumperdomePost, OneUpAtATimeAndTheCellForgottenOutsideTheList) {
    at(POST_A, 26, 3, 40);
    frame(16);
    mem_w16(zk_slot(36, 0), 0x0100);
    mem_w16(zk_slot(36, 26), 20);
    // Up at A: the hero at B's edge raises nothing.
    at(POST_B, 26, 3, 80);
    // At height 80 the hero is clear of any hurt, and the same height still raises B below, so
    // rising does not need the hero on the floor.
    frame(16);
    EXPECT_EQ(mem_rs16(zk_slot(36, 6)), 10 * 32 + 31);
    EXPECT_EQ(mem_r16(LW + 14), POST_A);
    EXPECT_EQ(zk_sound(), 0);
    // Down again (frame 28): B raises it.
    mem_w16(zk_slot(36, 26), 28);
    frame(16);
    EXPECT_EQ(mem_rs16(zk_slot(36, 6)), 11 * 32 + 31);
    EXPECT_EQ(mem_r16(LW + 14), POST_B);
    // Outside every listed cell the cell is forgotten.
    zk_bd_hero(100, 100, 48, 48);
    frame(16);
    EXPECT_EQ(mem_r16(LW + 14), 0);
}

// The fence is a single x value, 3904, with gaps: 3903 and 3905 are harmless, and so are rows
// 0x17, 0x19, 0x1A and 0x1F. On the line it hurts up to height 895, and 896 clears it.
TEST_F(BumperdomeActs, FenceHurtsOnlyOnItsLine) {
    struct row {
        u16 x, row;
        s16 z;
        bool hurt;
    } rows[] = {
        {3904, 0x16, 895, true}, {3904, 0x16, 896, false}, {3903, 0x16, 0, false},
        {3905, 0x16, 0, false},  {3904, 0x17, 0, false},   {3904, 0x18, 0, true},
        {3904, 0x19, 0, false},  {3904, 0x1A, 0, false},   {3904, 0x1B, 0, true},
        {3904, 0x1D, 0, true},   {3904, 0x1E, 0, true},    {3904, 0x1F, 0, false},
    };
    for (const row &r : rows) {
        act(16);
        zk_bd_hero(r.x, static_cast<u16>(r.row * 32 + 16), r.z, r.z);
        frame(16);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_HURT), r.hurt ? 0xFFFF : 0) << r.x << " row " << r.row;
    }
}

TEST_F(BumperdomeActs, BirdResets) {
    struct row {
        const char *what;
        // tube_word is a byte offset from LW, and tube_left is the value before the frame. The
        // countdown steps before the reset is checked, so 11 is seen as 10 and resets the birds,
        // while 12 is seen as 11 and does not.
        u16 level, section, tube_word, tube_left;
        u16 cell;
        u16 flag;
        // The count is seeded with 5, so 5 means no reset and 0 means a reset. Each reset is tied
        // to its section: 6 for act 1's tube and act 2's gate A, 12 for act 2's second tube.
        u16 birds_after;
    } rows[] = {
        {"act 1 tube at 10 in section 6", 15, 6, 6, 11, 0, 0, 0},
        {"act 1 tube at 11", 15, 6, 6, 12, 0, 0, 5},
        {"act 1 tube at 10 in section 0", 15, 0, 6, 11, 0, 0, 5},
        {"act 2 tube 2 at 10 in section 12", 16, 12, 8, 11, 0, 0, 0},
        {"act 2 tube 2 at 10 in section 6", 16, 6, 8, 11, 0, 0, 5},
        {"act 2 gate A closing in section 6", 16, 6, 8, 0, 0x679A, 0xFF00, 0},
        {"act 2 gate A closing in section 12", 16, 12, 8, 0, 0x679A, 0xFF00, 5},
        {"act 2 gate A's cell with the gate shut", 16, 6, 8, 0, 0x679A, 0, 5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        act(r.level, r.section);
        if (r.cell) hero_in(r.cell);
        gv_wr(GV_birds_delivered, 5);
        mem_w16(LW + r.tube_word, r.tube_left);
        mem_w16(LW, r.flag);
        frame(r.level);
        EXPECT_EQ(gv_rd(GV_birds_delivered), r.birds_after);
    }
}

// --- Kickers ---------------------------------------------------------------------------------
struct kick_row {
    const char *what;
    u16 x, y;
    bool kicked;
    // An axis the kick does not touch is expected to keep its seed.
    u32 vx, vy; // the speeds after (both 0x11110000 before)
};
// The seed differs from each kick speed, so an unwritten axis shows. The others hold whole units
// in the high half: 4, -4 and 5.
constexpr u32 UNTOUCHED = 0x11110000u, P4 = 0x00040000u, M4 = 0xFFFC0000u, P5 = 0x00050000u;

// Clears the latch and the sound for each row, so every row is a first contact with the hero on
// the floor. A miss must leave the speeds, the sound and the latch untouched.
void run_kicks(u16 level, const std::vector<kick_row> &rows) {
    for (const kick_row &r : rows) {
        SCOPED_TRACE(r.what);
        zk_reset();
        zk_act(level, 0, 0);
        zk_bd_longs();
        zk_dividers(1, 4);
        zk_bd_hero(r.x, r.y, 48, 48);
        mem_w32(P + PLAYER_REC_VX, UNTOUCHED);
        mem_w32(P + PLAYER_REC_VY, UNTOUCHED);
        mem_w16(LW + 12, 0);
        gv_wr(GV_height_change_len, 0);
        mem_w16(gt_at(GT_sound_request, 0), 0);
        if (level == 15)
            G_LevelMain_Bumperdome1();
        else
            G_LevelMain_Bumperdome2();
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), r.vx);
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), r.vy);
        if (r.kicked) {
            EXPECT_EQ(zk_sound(), 0xAE);
            EXPECT_EQ(mem_r16(LW + 12), 0xFF00);
            EXPECT_EQ(gv_rd(GV_low_traction), 1);
            EXPECT_EQ(mem_r16(LW + 10), 19) << "20, less the bumper routine's step";
        } else {
            EXPECT_EQ(zk_sound(), 0);
            EXPECT_EQ(mem_r16(LW + 12), 0);
        }
    }
}

TEST_F(BumperdomeActs, Act1Kickers) {
    // For kicker 1, p = x - 2432 and q = y - 1600, so (2472, 1640) gives 40 and 40, the last point
    // inside the triangle; x = 2471 gives 39 and misses. The compared numbers fit 2 * (p - 32) >
    // q: p 48 gives 32 > 16 and a straight kick, p 40 gives 16 > 16 and a diagonal one. Kicker 2
    // is the mirror image, with q = 1856 - y.
    run_kicks(15, {
                      {"1: p = q inside, diagonal", 2472, 1640, true, M4, P4},
                      {"1: p 64, q 0, straight", 2496, 1600, true, P5, UNTOUCHED},
                      {"1: p 48, q 16, 32 > 16 straight", 2480, 1616, true, P5, UNTOUCHED},
                      {"1: p 40, q 16, 16 > 16 fails: diagonal", 2472, 1616, true, M4, P4},
                      {"1: p < q, outside", 2471, 1640, false, UNTOUCHED, UNTOUCHED},
                      {"1: p 65 is off the square", 2497, 1600, false, UNTOUCHED, UNTOUCHED},
                      {"2: p = q = 40, diagonal", 2472, 1816, true, M4, M4},
                      {"2: p 64, s 64, straight", 2496, 1856, true, P5, UNTOUCHED},
                      {"2: p < q", 2471, 1816, false, UNTOUCHED, UNTOUCHED},
                  });
}

TEST_F(BumperdomeActs, Act2Kickers) {
    // Kicker 1 lies on its side: p runs along Y from 1472 and q along X from 1152, so its straight
    // kick changes only VY. At p 64, g 64 kicker 4 still kicks straight, but 6 and 7 have no
    // straight part and kick diagonally at that same corner.
    run_kicks(16, {
                      {"1: p = q, diagonal", 1192, 1512, true, P4, M4},
                      {"1: p 64, q 0, straight along Y", 1152, 1536, true, UNTOUCHED, P5},
                      {"2: p = q = 40, diagonal", 1368, 1512, true, M4, M4},
                      {"band of 1 and 2, in neither", 1250, 1480, false, UNTOUCHED, UNTOUCHED},
                      {"3: p = q, diagonal", 2792, 3240, true, M4, P4},
                      {"4: p 64, g 64, straight", 2816, 3520, true, P5, UNTOUCHED},
                      {"5: p 64, y 0, straight", 3328, 1920, true, P5, UNTOUCHED},
                      {"6: p 64, g 64, diagonal only", 3328, 2112, true, M4, M4},
                      {"7: p 64, g 64, diagonal only", 3136, 2304, true, M4, M4},
                      {"7: p < q", 3100, 2250, false, UNTOUCHED, UNTOUCHED},
                  });
}

TEST_F(BumperdomeActs, KickOncePerVisitAndTheCountdownRestarts) {
    act(15);
    zk_bd_hero(2472, 1640, 48, 48);
    frame(15);
    EXPECT_EQ(zk_sound(), 0xAE);
    // Still in the triangle: no second kick.
    mem_w32(P + PLAYER_REC_VX, 0);
    frame(15);
    EXPECT_EQ(zk_sound(), 0);
    EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0u);
    EXPECT_EQ(mem_r16(LW + 10), 18);
    // More than 16 above the floor clears the latch; back down, kicked again, the countdown
    // back at 20 (19 after the bumper routine's step).
    zk_bd_hero(2472, 1640, 65, 48);
    frame(15);
    EXPECT_EQ(mem_r16(LW + 12), 0);
    zk_bd_hero(2472, 1640, 64, 48);
    frame(15);
    EXPECT_EQ(zk_sound(), 0xAE);
    EXPECT_EQ(mem_r16(LW + 10), 19);
    // Leaving every triangle for a frame clears it too.
    zk_bd_hero(100, 100, 48, 48);
    frame(15);
    EXPECT_EQ(mem_r16(LW + 12), 0);
}

// Act 2's slot-44 scenery: its frame art queued on the two-frame divider's frames when the
// frame changes, only for an object of type 8.
TEST_F(BumperdomeActs, Act2Slot44ArtOnChangedFrames) {
    // Type 12 is the control: with the same art and animation, nothing may be queued for it.
    for (u16 type : {8, 12}) {
        act(16);
        wk_desc d;
        // The two frames differ in size, 16 and 32 words, so the total queued shows which were
        // sent.
        d.frames = {wk_frame{16, {wk_piece{}}}, wk_frame{32, {wk_piece{}}}};
        const u32 desc = wk_type(type, d);
        wk_obj o;
        o.type = type;
        const u32 s44 = wk_slot(44, o);
        mem_w32(s44 + 48, desc);
        mem_w16(s44 + 30, 0);
        mem_w32(gt_at(GT_bumperdome_ptrs, 0), 0);
        wk_anim(gt_at(GT_bumperdome_ptrs, 0), {0, 0, 4, 4, 4, 4, 0x8000, 10});
        // Matches no frame of the list, so the first frame counts as a change and gets queued.
        gv_wr(GV_scenery_anim_frame, 0xFFFF);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        std::vector<u16> queued, frames;
        for (u16 f = 0; f < 6; f++) {
            // The divider alternates 0 and 1, so the animation moves on even f only and odd f must
            // repeat the previous values.
            zk_divider(f % 2, 1);
            frame(16);
            // A queue entry is 14 bytes. The offset is zeroed only before the loop, so these are
            // running totals, not counts per frame.
            queued.push_back(static_cast<u16>(gv_rd(GV_vdp_queue_offset) / 14));
            frames.push_back(gv_rd(GV_scenery_anim_frame));
        }
        if (type == 8) {
            // Positions 2 (frame 0) and 4 (frame 4) on frames 0 and 2; frame 4 again on 4.
            EXPECT_EQ(queued, (std::vector<u16>{1, 1, 2, 2, 2, 2}));
            EXPECT_EQ(frames, (std::vector<u16>{0, 0, 4, 4, 4, 4}));
            // One transfer of each frame: 48 words. Frame 4 coming round again on f = 4 adds
            // nothing.
            EXPECT_EQ(gv_rd(GV_dma_words_queued), 16 + 32);
        } else {
            EXPECT_EQ(queued, (std::vector<u16>(6, 0)));
        }
    }
}

} // namespace
