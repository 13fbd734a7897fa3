// Zone 7's act scripts frame by frame on kit acts: the belts' start boxes, carried lines, ends and
// launches, the launch routes and the route watch, route starts against the frame's first cell,
// the speed panels, the breakable wall, the splash pool and liquid contact, the floor drop, the
// switches with the belt direction and backward belt art, act 2's step cells and the launch
// station that ends it.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/zones/zones.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "tests/support/zone_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Base address of the player record in emulated memory. The tests add PLAYER_REC offsets, or plain
// numbers such as 120 and 122, to it and use the mem_ helpers directly. Memory is big-endian here:
// a 16-bit read at a 32-bit field's address gives its high half, so X written as 0x08600000 reads
// as 0x0860.
constexpr u32 P = GT_player_rec.addr;
constexpr u16 A1 = ZK_CY_ACT1, A2 = ZK_CY_ACT2;
// Offsets into the level work area. The first four and STATION are words read through zk_lw, while
// SELECT and BELT_DIR are neighbouring bytes. Those two need mem_w8 and mem_r8, since a word write
// at 26 would also overwrite 27.
constexpr u32 BELT_A = 10, BELT_B = 12, PUSH_TIMER = 16, FLOOR_DROP = 24;
constexpr u32 SELECT = 26, BELT_DIR = 27, STATION = 18;

// Writes one 16-bit field, so signed values have to be cast by the caller. The 32-bit fields, such
// as the velocities and the long at +120, are written with mem_w32 instead.
void pset(u32 f, u16 v) {
    mem_w16(P + f, v);
}
// Runs one frame of the act script. A level other than A1 falls through to act 2, so pass only A1
// or A2.
void frame(u16 level) {
    if (level == A1)
        G_LevelMain_Clockyard1();
    else
        G_LevelMain_Clockyard2();
}
// Act 1's belt direction as it stands and as the switches will recompute it: switch A on for
// forward (the select byte 0), off for backward.
void belt_direction(bool backward) {
    // The byte and slot 7's switch word are set to agree. The act derives the byte again each
    // frame from the selected switch, so setting the byte alone would not hold the direction.
    mem_w8(GT_level_work.addr + SELECT, 0);
    mem_w8(GT_level_work.addr + BELT_DIR, backward ? 0xFF : 0);
    mem_w16(zk_slot(7, 36), backward ? 0 : 1);
}
// Takes x, y, z, while zk_place takes x, z, y; keep the swap when editing. The defaults stand him
// at height 32, and passing 0 for standing puts him in the air.
void hero(s16 x, s16 y, s16 z = 32, u16 standing = 1) {
    zk_place(x, z, y, standing);
    zk_hero_still();
}

class ClockyardActs : public ::testing::Test {
  protected:
    // Starts in act 1, but most tests call act again for each row, so that what one row wrote does
    // not decide the next row's result.
    void SetUp() override { zk_cy_act(A1); }
    // Runs even when a failed ASSERT leaves a test early, so a trace or a replaced port call
    // cannot carry over into the next test.
    void TearDown() override {
        zk_trace_stop();
        port_calls_reset_for_test();
    }
    // Act 1 starts with its belts forward. Backward rows call belt_direction again afterwards,
    // because this call would undo an earlier one. Act 2 gets no direction set-up.
    static void act(u16 level) {
        zk_cy_act(level);
        if (level == A1) belt_direction(false);
    }
};

// One frame of one belt: the state before it, then the expected state after it. The backward flag
// is applied only in act 1.
struct belt_case {
    const char *name;
    u16 level;
    u32 run_word;
    // running means the belt already carries him when the frame begins. With it false, the row
    // tests whether the start box catches him.
    bool running, backward;
    s16 x, y, z;
    u16 standing;
    // expected
    u16 running_after;
    s16 walk_x, walk_y; // +110, +114 (walk_x 0 when stopped)
    u16 facing;         // +54, 0 = not set
    // Route expected in the path field after the frame. A value other than 0 also tells the test
    // to check for a launch.
    u16 route;
};

// The rows come mostly in pairs on either side of a limit. A start already includes the first
// step: on 1A, X 0x480 gives walk X 0x481, while Y 0xB60 snaps to the belt's line at 0xB80. Belt
// 2B runs along Y instead, so there X snaps to 0xA40 and Y steps from 0x720 to 0x721.
const belt_case BELTS[] = {
    {"1A starts at its box's low corner", A1, BELT_A, false, false, 0x480, 0xB60, 32, 1, 1, 0x481,
     0xB80, 0xFA00, 0},
    {"1A starts at its box's high corner", A1, BELT_A, false, false, 0x51F, 0xB9F, 32, 1, 1, 0x520,
     0xB80, 0xFA00, 0},
    {"1A not left of its box", A1, BELT_A, false, false, 0x47F, 0xB60, 32, 1, 0, 0, 0, 0, 0},
    {"1A not past its box's Y", A1, BELT_A, false, false, 0x480, 0xBA0, 32, 1, 0, 0, 0, 0, 0},
    {"1A not in the air", A1, BELT_A, false, false, 0x480, 0xB60, 32, 0, 0, 0, 0, 0, 0},
    {"1A runs on at 0x51F", A1, BELT_A, true, false, 0x51F, 0xB80, 32, 1, 1, 0x520, 0xB80, 0, 0},
    {"1A launches at 0x520", A1, BELT_A, true, false, 0x520, 0xB80, 32, 1, 0, 0, 0xB80, 0, 0x56},
    {"1A backward runs at 0x478", A1, BELT_A, true, true, 0x478, 0xB80, 32, 1, 1, 0x477, 0xB80, 0,
     0},
    {"1A backward stops at 0x477", A1, BELT_A, true, true, 0x477, 0xB80, 32, 1, 0, 0, 0xB80, 0, 0},
    {"1A backward never launches", A1, BELT_A, true, true, 0x530, 0xB80, 32, 1, 1, 0x52F, 0xB80, 0,
     0},
    {"1B starts at height 0xE0", A1, BELT_B, false, false, 0x7C0, 0x9A0, 0xE0, 1, 1, 0x7C1, 0x9C0,
     0xFA00, 0},
    {"1B needs height 0xE0", A1, BELT_B, false, false, 0x7C0, 0x9A0, 0xE1, 1, 0, 0, 0, 0, 0},
    {"1B backward faces 0xFE00", A1, BELT_B, false, true, 0xABF, 0x9DF, 0xE0, 1, 1, 0xABE, 0x9C0,
     0xFE00, 0},
    {"1B runs at 0x7B8", A1, BELT_B, true, true, 0x7B8, 0x9C0, 0xE0, 1, 1, 0x7B7, 0x9C0, 0, 0},
    {"1B stops below 0x7B8", A1, BELT_B, true, true, 0x7B7, 0x9C0, 0xE0, 1, 0, 0, 0x9C0, 0, 0},
    {"1B stops past 0xAC7", A1, BELT_B, true, false, 0xAC8, 0x9C0, 0xE0, 1, 0, 0, 0x9C0, 0, 0},
    {"2A starts in its box", A2, BELT_A, false, false, 0x6A0, 0xB00, 32, 1, 1, 0x6A1, 0xB20, 0xFA00,
     0},
    {"2A runs at 0x73F", A2, BELT_A, true, false, 0x73F, 0xB20, 32, 1, 1, 0x740, 0xB20, 0, 0},
    {"2A launches past 0x73F", A2, BELT_A, true, false, 0x740, 0xB20, 32, 1, 0, 0, 0xB20, 0, 0x52},
    {"2B starts in its box", A2, BELT_B, false, false, 0xA20, 0x720, 32, 1, 1, 0xA40, 0x721, 0xF800,
     0},
    {"2B not past its box's X", A2, BELT_B, false, false, 0xA60, 0x720, 32, 1, 0, 0, 0, 0, 0},
    {"2B runs at 0x79F", A2, BELT_B, true, false, 0xA40, 0x79F, 32, 1, 1, 0xA40, 0x7A0, 0, 0},
    {"2B stops at 0x7A0", A2, BELT_B, true, false, 0xA40, 0x7A0, 32, 1, 0, 0, 0x7A1, 0, 0},
};

// Builds each row's state, runs a single frame and compares the run word, the carried position,
// the input lock, the flock's rest words and the launch state.
TEST_F(ClockyardActs, BeltsStartRunStopAndLaunch) {
    for (const belt_case &c : BELTS) {
        SCOPED_TRACE(c.name);
        act(c.level);
        if (c.level == A1) belt_direction(c.backward);
        hero(c.x, c.y, c.z, c.standing);
        // A value other than 0, so the later check for 0 proves that starting a belt resets the
        // action.
        pset(PLAYER_REC_ACTION, 3);
        // A belt already running advances the walk position, so that must be filled in along with
        // the run word. These rows begin with it equal to the hero's own position.
        if (c.running) {
            zk_lw_set(c.run_word, 1);
            pset(PLAYER_REC_WALK_X, static_cast<u16>(c.x));
            pset(PLAYER_REC_WALK_Y, static_cast<u16>(c.y));
        }
        // Nonzero markers in the rest words and the timer, so that a clear by the belt can be told
        // from a value nobody touched.
        mem_w16(GV_flock_at_rest.addr, 0x0101);
        gv_wr(GV_rest_timer, 9);
        frame(c.level);
        EXPECT_EQ(zk_lw(c.run_word), c.running_after);
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_WALK_X), c.walk_x);
        // Walk Y is also compared on the frame a belt stops, because stopping clears walk X but
        // leaves Y. Belt 2B stopping at 0x7A0 shows this: its walk Y still moves on to 0x7A1.
        if (c.running_after || c.running) {
            EXPECT_EQ(mem_rs16(P + PLAYER_REC_WALK_Y), c.walk_y);
        }
        if (c.facing) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), c.facing);
        }
        // Only a fresh start is checked here: the action goes from 3 to 0 and walk Z takes the
        // hero's height.
        if (!c.running && c.running_after) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 0);
            EXPECT_EQ(mem_rs16(P + PLAYER_REC_WALK_Z), c.z);
        }
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), c.route);
        const bool ran = c.running || c.running_after;
        const bool launched = c.route != 0;
        // The long holds the frame count in its high word and 0xFF in its low word. A launch locks
        // input for 0xDC, or 220, frames in act 1 and for 0x78, or 120, in act 2. A running belt
        // sets just 2 frames, and does so on its stopping frame too.
        const u32 lock = launched ? (c.level == A1 ? 0x00DC00FFu : 0x007800FFu)
                         : ran    ? 0x000200FFu
                                  : 0u;
        EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), lock);
        // Act 1's belts clear the flock's rest words every running frame; act 2's leave them.
        const bool cleared = ran && c.level == A1;
        EXPECT_EQ(mem_r16(GV_flock_at_rest.addr), cleared ? 0 : 0x0101);
        EXPECT_EQ(gv_rd(GV_rest_timer), cleared ? 0 : 9);
        if (launched) {
            EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 2);
            EXPECT_EQ(wk_pr16(PLAYER_REC_PATH_SEGMENT), 0);
            EXPECT_EQ(wk_pr16(PLAYER_REC_PATH_FRAMES), 0);
            EXPECT_EQ(zk_sound(), 0xAB);
            // Speeds are 16.16 fixed point, so this is 7 units a frame along X with none along Y.
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VX), 0x00070000u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_VY), 0u);
            // Act 1's launch raises the floor drop and starts slot 5's animation.
            EXPECT_EQ(zk_lw(FLOOR_DROP), c.level == A1 ? 0xFF00 : 0);
            EXPECT_EQ(mem_r16(zk_slot(5, 30)), c.level == A1 ? 0x26 : 0);
        }
    }
}

// The zone covers X from 0x920 up to but not including 0xA80; the rows sit on both sides of each
// edge.
TEST_F(ClockyardActs, BeltBsSpeedZone) {
    const struct {
        s16 x;
        u16 speed;
    } rows[] = {{0x91F, 0}, {0x920, 1}, {0xA7F, 1}, {0xA80, 0}};
    for (auto r : rows) {
        SCOPED_TRACE(r.x);
        act(A1);
        hero(r.x, 0x9C0, 0xE0);
        zk_lw_set(BELT_B, 1);
        pset(PLAYER_REC_WALK_X, static_cast<u16>(r.x));
        // The starting long, high word 5 and low word 0x5555, shows what each case writes. Inside
        // the zone it becomes 1 and 0x8000, or 1.5 in 16.16. Outside, the high word is cleared
        // while the low word keeps 0x5555.
        mem_w32(P + 120, 0x00055555u);
        frame(A1);
        EXPECT_EQ(wk_pr16(120), r.speed);
        EXPECT_EQ(wk_pr16(122), r.speed ? 0x8000 : 0x5555);
        // The belt must still be running in each row, so the speed change comes from the zone and
        // not from a stop.
        EXPECT_EQ(zk_lw(BELT_B), 1);
    }
}

// Each act marks the hero only on its own launch route: 0x56 in act 1 and 0x52 in act 2. The
// swapped rows prove that the other act's number does nothing. Putting him down needs segment 0x10
// and frame count 1 together, so changing either one leaves him at X 0x300.
TEST_F(ClockyardActs, LaunchRoutesMarkTheHeroAndRoute56PutsHimDown) {
    struct row {
        u16 level, route, segment, frames;
        bool marked, put_down;
    };
    const row rows[] = {
        {A1, 0x56, 0x10, 1, true, true},  {A1, 0x56, 0x10, 2, true, false},
        {A1, 0x56, 0x0C, 1, true, false}, {A1, 0x52, 0x10, 1, false, false},
        {A2, 0x52, 0x10, 1, true, false}, {A2, 0x56, 0x10, 1, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "level " << r.level << " route " << r.route
                                        << " segment " << r.segment << " frames " << r.frames);
        act(r.level);
        hero(0x300, 0x300, 32, 0);
        pset(PLAYER_REC_PATH, r.route);
        pset(PLAYER_REC_PATH_SEGMENT, r.segment);
        pset(PLAYER_REC_PATH_FRAMES, r.frames);
        frame(r.level);
        EXPECT_EQ(wk_pr16(122), r.marked ? 0x8000 : 0);
        EXPECT_EQ(wk_pr16(PLAYER_REC_FLOOR_Z), r.marked ? 0xFFFF : 0);
        if (r.put_down) {
            EXPECT_EQ(mem_r32(P + PLAYER_REC_X), 0x08600000u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_Z), 0x01000000u);
            EXPECT_EQ(mem_r32(P + PLAYER_REC_Y), 0x0C400000u);
            // The cell must follow the new position within the same frame. Y 0xC40 / 32 is row
            // 0x62, and X 0x860 / 32 is column 0x43, which is doubled to 0x86, giving 0x6286.
            EXPECT_EQ(wk_pr16(PLAYER_REC_CELL), 0x6286);
            // The screen fields agree with the new position too. Depth is (0x860 + 0xC40) / 2 =
            // 0xA50, screen Y is that less the height 0x100, or 0x950, and screen X is 0x1000 +
            // 0x860 - 0xC40 = 0xC20.
            EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_X), 0x0C20);
            EXPECT_EQ(wk_pr16(PLAYER_REC_SCREEN_Y), 0x0950);
            EXPECT_EQ(wk_pr16(PLAYER_REC_DEPTH_KEY), 0x0A50);
        } else {
            EXPECT_EQ(mem_rs16(P + PLAYER_REC_X), 0x300);
        }
    }
}

// Watched routes are mixed with close numbers that must have no effect, such as 0x57 and 0x5F
// beside 0x58 and 0x5E. A speed of 0x00018000 is 1.5 in 16.16.
TEST_F(ClockyardActs, RouteWatches) {
    struct row {
        u16 level, route, segment, frames;
        u32 speed; // the long +120 after (0x5555AAAA untouched)
        u16 sound;
        u16 drop;  // act 1's floor-drop flag after
        u16 slot6; // slot 6's animation state after
    };
    const row rows[] = {
        {A1, 0x58, 0, 1, 0x00018000u, 0x3C, 0, 0}, {A1, 0x5A, 4, 2, 0x5555AAAAu, 0, 0xFF00, 0x18},
        {A1, 0x5E, 8, 1, 0x00018000u, 0x3C, 0, 0}, {A1, 0x5F, 0, 1, 0x5555AAAAu, 0, 0, 0},
        {A1, 0x57, 0, 1, 0x5555AAAAu, 0, 0, 0},    {A2, 0x46, 4, 2, 0x00018000u, 0, 0, 0},
        {A2, 0x50, 0, 1, 0x00018000u, 0x3C, 0, 0}, {A2, 0x51, 0, 1, 0x5555AAAAu, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "level " << r.level << " route " << r.route);
        act(r.level);
        hero(0x300, 0x300, 32, 0);
        pset(PLAYER_REC_PATH, r.route);
        pset(PLAYER_REC_PATH_SEGMENT, r.segment);
        pset(PLAYER_REC_PATH_FRAMES, r.frames);
        // A pattern in both halves, so a row expecting no change also catches a write to just one
        // of the words.
        mem_w32(P + 120, 0x5555AAAAu);
        frame(r.level);
        EXPECT_EQ(mem_r32(P + 120), r.speed);
        EXPECT_EQ(zk_sound(), r.sound);
        if (r.level == A1) {
            EXPECT_EQ(zk_lw(FLOOR_DROP), r.drop);
            EXPECT_EQ(mem_r16(zk_slot(6, 30)), r.slot6);
        }
    }
    // Route 0x5A with the flag already up leaves slot 6 alone.
    act(A1);
    hero(0x300, 0x300, 32, 0);
    pset(PLAYER_REC_PATH, 0x5A);
    // 0x0100 differs from the 0xFF00 the act writes, so this also shows that a raised flag is not
    // recognised by that one value alone.
    zk_lw_set(FLOOR_DROP, 0x0100);
    frame(A1);
    EXPECT_EQ(mem_r16(zk_slot(6, 30)), 0);
}

TEST_F(ClockyardActs, RouteStartsApplyEveryEntryOnTheFramesFirstCell) {
    // A cell number holds the row in its high byte and twice the column in its low byte. Here
    // 0x300 / 32 is 0x18, so c is 0x1830, and 0x500 / 32 is 0x28, so d is 0x2850.
    const u16 c = zk_cell_of(0x300, 0x300), d = zk_cell_of(0x500, 0x500);
    for (u16 level : {A1, A2}) {
        SCOPED_TRACE(level);
        act(level);
        // Entry 0 moves him onto d; entry 1 stands on d and is not taken; entry 2 is on c again.
        zk_cy_routes(level == A1 ? ZK_CY_ROUTES_1 : ZK_CY_ROUTES_2,
                     {{c, 0x500, 0x500, 0x11}, {d, 0x700, 0x700, 0x22}, {c, 0x320, 0x340, 0x33}},
                     level == A1 ? 4 : 6);
        hero(0x300, 0x300);
        // Leftover progress from an earlier route. The zeros expected below prove that a start
        // clears it, so the new route begins at its beginning.
        pset(PLAYER_REC_PATH_SEGMENT, 8);
        pset(PLAYER_REC_PATH_FRAMES, 3);
        frame(level);
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_X), 0x320);
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_Y), 0x340);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), 0x33);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 2);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH_SEGMENT), 0);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH_FRAMES), 0);
        EXPECT_EQ(zk_sound(), 0xAD);
        // This word still names the cell the frame began on, although he now stands at 0x320,
        // 0x340, which is cell 0x1A32.
        EXPECT_EQ(mem_r16(0x060A80BAu), c);
    }
    // The last entry of act 2's six is read; act 1 reads only four.
    for (u16 level : {A1, A2}) {
        act(level);
        // Five filler entries whose cell cannot match where he stands put the only usable entry
        // sixth. Act 1 is given the same six, so its route staying 0 shows that its scan ends
        // sooner.
        std::vector<zk_cy_route> r(5, {0xFFFE, 0, 0, 0});
        r.push_back({c, 0x320, 0x340, 0x44});
        zk_cy_routes(level == A1 ? ZK_CY_ROUTES_1 : ZK_CY_ROUTES_2, r, 6);
        hero(0x300, 0x300);
        frame(level);
        EXPECT_EQ(wk_pr16(PLAYER_REC_PATH), level == A1 ? 0 : 0x44) << level;
    }
    // No start in the air, busy, under forced input or on a route.
    for (int blocker = 0; blocker < 4; blocker++) {
        SCOPED_TRACE(blocker);
        act(A1);
        zk_cy_routes(ZK_CY_ROUTES_1, {{c, 0x320, 0x340, 0x33}}, 4);
        hero(0x300, 0x300, 32, blocker == 0 ? 0 : 1);
        if (blocker == 1) pset(PLAYER_REC_BUSY, 1);
        if (blocker == 2) gv_wr(GV_forced_input_frames, 1);
        if (blocker == 3) pset(PLAYER_REC_PATH, 0x70);
        frame(A1);
        // Position and sound are compared instead of the route, because the last blocker already
        // puts a route in the path field. Other sounds are allowed; only 0xAD marks a start.
        EXPECT_EQ(mem_rs16(P + PLAYER_REC_X), 0x300);
        EXPECT_NE(zk_sound(), 0xAD);
    }
}

// One frame on or off a speed panel. v0 is loaded into both velocities, and along_y names the one
// that should gain when pushed is true; with pushed false it has no effect.
struct panel_case {
    const char *name;
    u16 level, timer, standing;
    u8 attr;
    s16 x, y;
    u16 surface;
    s32 v0;
    // expected
    u16 timer_after;
    bool along_y, pushed;
};

// Arming sets the timer to 15 and pushes in the same frame. A timer of 5 counts to 4 and pushes
// wherever he is. A timer of 1 runs out, and a panel underfoot sets it back to 1, so he keeps
// being pushed while he stays on one. The limit is tested before the push, so 0x3FFFF still grows
// to 0x43FFF while 0x40000 does not.
const panel_case PANELS[] = {
    {"first arming standing on 0xF0", A1, 0, 1, 0xF0, 0x900, 0x500, 0, 0x10000, 15, false, true},
    {"0xC3 is a panel in act 1", A1, 0, 1, 0xC3, 0x900, 0x500, 0, 0x10000, 15, false, true},
    {"no first arming in the air", A1, 0, 0, 0xF0, 0x900, 0x500, 0, 0x10000, 0, false, false},
    {"no arming on a ride", A1, 0, 1, 0xF0, 0x900, 0x500, 2, 0x10000, 0, false, false},
    {"no arming off a panel", A1, 0, 1, 0x00, 0x900, 0x500, 0, 0x10000, 0, false, false},
    {"along Y above X 0x960", A1, 0, 1, 0xF0, 0x961, 0x500, 0, 0x10000, 15, true, true},
    {"along X at X 0x960", A1, 0, 1, 0xF0, 0x960, 0x500, 0, 0x10000, 15, false, true},
    {"counting down pushes anywhere", A1, 5, 0, 0x00, 0x900, 0x500, 2, 0x10000, 4, false, true},
    {"run-out re-arms with 1 airborne", A1, 1, 0, 0xF0, 0x900, 0x500, 0, 0x10000, 1, false, true},
    {"run-out off a panel ends", A1, 1, 1, 0x00, 0x900, 0x500, 0, 0x10000, 0, false, false},
    {"run-out on a ride ends", A1, 1, 1, 0xF0, 0x900, 0x500, 2, 0x10000, 0, false, false},
    {"0x3FFFF still grows", A1, 0, 1, 0xF0, 0x900, 0x500, 0, 0x3FFFF, 15, false, true},
    {"0x40000 is fast enough", A1, 0, 1, 0xF0, 0x900, 0x500, 0, 0x40000, 15, false, false},
    {"backward speeds grow", A1, 0, 1, 0xF0, 0x900, 0x500, 0, -0x50000, 15, false, true},
    {"act 2 pushes along Y", A2, 0, 1, 0xF0, 0x500, 0x500, 0, 0x10000, 15, true, true},
    {"0xC3 is no panel in act 2", A2, 0, 1, 0xC3, 0x500, 0x500, 0, 0x10000, 0, true, false},
    {"act 2 no push at Y 0x05FF", A2, 0, 1, 0xF0, 0x500, 0x5FF, 0, 0x10000, 15, true, false},
    {"act 2 pushes at Y 0x0600", A2, 0, 1, 0xF0, 0x500, 0x600, 0, 0x10000, 15, true, true},
    {"act 2 skips column 85", A2, 5, 1, 0xF0, 85 * 32 + 8, 0x500, 0, 0x10000, 5, true, false},
    {"act 2 skips column 86", A2, 5, 1, 0xF0, 86 * 32 + 8, 0x500, 0, 0x10000, 5, true, false},
    {"act 2 column 84 runs", A2, 5, 1, 0xF0, 84 * 32 + 8, 0x500, 0, 0x10000, 4, true, true},
};

TEST_F(ClockyardActs, SpeedPanels) {
    for (const panel_case &c : PANELS) {
        SCOPED_TRACE(c.name);
        act(c.level);
        hero(c.x, c.y, 32, c.standing);
        // The panel attribute is the cell's low byte. It is written to the very cell under the
        // hero, worked out from the row's own coordinates.
        mem_w16(zk_cell_addr(zk_cell_of(c.x, c.y)), static_cast<u16>(0x0400 | c.attr));
        pset(PLAYER_REC_SURFACE, c.surface);
        zk_lw_set(PUSH_TIMER, c.timer);
        mem_w32(P + PLAYER_REC_VX, static_cast<u32>(c.v0));
        mem_w32(P + PLAYER_REC_VY, static_cast<u32>(c.v0));
        frame(c.level);
        EXPECT_EQ(zk_lw(PUSH_TIMER), c.timer_after);
        // The unsigned sum wraps as two's complement, so negative speeds work out too: -0x50000
        // becomes -0x4C000. The push is always towards positive, which slows a hero moving
        // backward.
        const u32 pushed = static_cast<u32>(c.v0) + 0x4000u;
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VX),
                  c.pushed && !c.along_y ? pushed : static_cast<u32>(c.v0));
        // Both axes are compared in each row, so a push on the wrong axis fails even if the right
        // one also moved.
        EXPECT_EQ(mem_r32(P + PLAYER_REC_VY),
                  c.pushed && c.along_y ? pushed : static_cast<u32>(c.v0));
    }
}

// One attempt on an act's wall. dy is added to that act's Y limit, so 0 is the last Y that works,
// and super is what the port call will answer.
struct wall_case {
    const char *name;
    u16 level;
    u16 action, slippery;
    s16 speed;
    u16 dir;
    s16 dy; // from the act's Y limit
    u16 route;
    int super;
    bool open_before;
    bool breaks;
};

// Most rows change one thing from a dash that works: action 2, speed 0x4000, direction 0x300 to
// 0x500, Y no more than the limit. The super form drops the action and speed conditions but not
// the direction one. A route blocks the break in act 1 only.
const wall_case WALLS[] = {
    {"a dash breaks it", A1, 2, 0, 0x4000, 0x400, 0, 0, 0, false, true},
    {"direction 0x300", A1, 2, 0, 0x4000, 0x300, 0, 0, 0, false, true},
    {"direction 0x500", A1, 2, 0, 0x4000, 0x500, 0, 0, 0, false, true},
    {"not at direction 0x2FF", A1, 2, 0, 0x4000, 0x2FF, 0, 0, 0, false, false},
    {"not at direction 0x501", A1, 2, 0, 0x4000, 0x501, 0, 0, 0, false, false},
    {"not one past the Y limit", A1, 2, 0, 0x4000, 0x400, 1, 0, 0, false, false},
    {"not at speed 0x3FFF", A1, 2, 0, 0x3FFF, 0x400, 0, 0, 0, false, false},
    {"not rolling", A1, 1, 0, 0x4000, 0x400, 0, 0, 0, false, false},
    {"not while +94 is set", A1, 2, 1, 0x4000, 0x400, 0, 0, 0, false, false},
    {"the super form without a dash", A1, 0, 0, 0, 0x400, 0, 0, 1, false, true},
    {"the super form keeps the direction rule", A1, 0, 0, 0, 0x501, 0, 0, 1, false, false},
    {"a route blocks it in act 1", A1, 2, 0, 0x4000, 0x400, 0, 0x30, 0, false, false},
    {"once open it stays", A1, 2, 0, 0x4000, 0x400, 0, 0, 0, true, false},
    {"act 2's dash", A2, 2, 0, 0x4000, 0x400, -8, 0, 0, false, true},
    {"act 2 not one past its limit", A2, 2, 0, 0x4000, 0x400, 1, 0, 0, false, false},
    {"act 2 breaks during a route", A2, 2, 0, 0x4000, 0x400, 0, 0x30, 0, false, true},
};

TEST_F(ClockyardActs, BreakableWall) {
    for (const wall_case &c : WALLS) {
        SCOPED_TRACE(c.name);
        act(c.level);
        const bool a1 = c.level == A1;
        // The front cell is one row further along Y than the wall, in the same column, since
        // adding 0x100 raises the row by one. The hero is placed there, not in the wall's own
        // cell.
        const u16 wall = a1 ? 0x3060 : 0x3F86, front = a1 ? 0x3160 : 0x4086;
        // Opening lowers the cell word by 0x2000 in both acts and leaves its low byte 0.
        const u16 closed = a1 ? 0x6900 : 0x5D00, open = a1 ? 0x4900 : 0x3D00;
        const s16 limit = a1 ? 0x630 : 0x810;
        const u32 sa = a1 ? 19 : 38, sb = a1 ? 20 : 39;
        mem_w16(zk_cell_addr(wall), c.open_before ? open : closed);
        // Marker values in the two slots belonging to this wall. A break must replace them with 0
        // and 0xFFFF; otherwise they must survive.
        for (u32 k : {sa, sb}) {
            mem_w16(zk_slot(k, OBJ_SLOT_SCREEN_X), 0x1234);
            mem_w16(zk_slot(k, OBJ_SLOT_DEPTH), 0x0100);
        }
        const s16 x = zk_cell_x(front), y = static_cast<s16>(limit + c.dy);
        hero(x, y, 40);
        // One past the limit must still be in the front cell: 0x631 lies in row 0x31, which runs
        // from 0x620 to 0x63F. Without this check, such a row could pass because he had left the
        // cell rather than because of the Y limit.
        ASSERT_EQ(wk_pr16(PLAYER_REC_CELL), front);
        pset(PLAYER_REC_ACTION, c.action);
        pset(PLAYER_REC_SLIPPERY, c.slippery);
        pset(PLAYER_REC_SPEED, static_cast<u16>(c.speed));
        pset(PLAYER_REC_FACING, c.dir);
        pset(PLAYER_REC_PATH, c.route);
        // Static, so the lambda below can read it without a capture. It takes the row's value
        // before the frame runs.
        static int s_super;
        s_super = c.super;
        zk_trace_start();
        zk_trace_answer("port_rp_super", [](const std::vector<s64> &) { return s_super; });
        frame(c.level);
        zk_trace_stop();
        // The condition groups as (breaks or open_before), so a wall that was already open must
        // read open while its slots and the piece count stay untouched.
        EXPECT_EQ(mem_r16(zk_cell_addr(wall)), c.breaks || c.open_before ? open : closed);
        for (u32 k : {sa, sb}) {
            EXPECT_EQ(mem_r16(zk_slot(k, OBJ_SLOT_SCREEN_X)), c.breaks ? 0 : 0x1234);
            EXPECT_EQ(mem_r16(zk_slot(k, OBJ_SLOT_DEPTH)), c.breaks ? 0xFFFF : 0x0100);
        }
        if (c.breaks) {
            EXPECT_EQ(zk_sound(), 0x59);
            // The hero's position is kept as X, height and Y in level words 4, 6 and 8.
            EXPECT_EQ(zk_lws(4), x);
            EXPECT_EQ(zk_lws(6), 40);
            EXPECT_EQ(zk_lws(8), y);
            EXPECT_EQ(zk_lw(2), 4); // the first of five pieces in the same frame
        } else {
            EXPECT_EQ(zk_lw(2), 0);
        }
    }
}

TEST_F(ClockyardActs, SplashPoolTakesSlotsOneToFourInTurn) {
    act(A1);
    // Five neighbouring cells in one row, a column apart, so each step counts as a new cell. The
    // fifth splash has to reuse slot 1.
    const u16 cells[] = {0x2010, 0x2012, 0x2014, 0x2016, 0x2018};
    for (u16 c : cells) mem_w16(zk_cell_addr(c), 0x04AA);
    const u32 want[] = {1, 2, 3, 4, 1};
    for (u32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        hero(zk_cell_x(cells[i]), zk_cell_y(cells[i]));
        pset(PLAYER_REC_FLOOR_Z, 32);
        // Clears the slot expected next, because on the fifth pass slot 1 still holds the first
        // splash's cell.
        mem_w16(zk_slot(want[i], 36), 0);
        frame(A1);
        EXPECT_EQ(mem_r16(zk_slot(want[i], 36)), cells[i]);
        EXPECT_EQ(mem_r16(zk_slot(want[i], 30)), 6);
        // The splash is placed from the cell, not from the hero. Cell 0x2010 is column 8 and row
        // 0x20, giving X 8 * 32 + 10 = 266 and Y 32 * 32 + 9 = 1033.
        EXPECT_EQ(mem_rs16(zk_slot(want[i], 6)), (cells[i] & 0xFF) / 2 * 32 + 10);
        EXPECT_EQ(mem_rs16(zk_slot(want[i], 14)), (cells[i] >> 8) * 32 + 9);
        EXPECT_EQ(zk_lw(22), cells[i]);
    }
    // Standing on on the same cell makes no second splash; stepping off clears the last cell.
    mem_w16(zk_slot(2, 36), 0);
    frame(A1);
    EXPECT_EQ(mem_r16(zk_slot(2, 36)), 0);
    hero(0x300, 0x300);
    frame(A1);
    EXPECT_EQ(zk_lw(22), 0);
}

// The first row gives contact on attribute 0x55 even in the air. The other three each change one
// thing: a neighbouring attribute, a route, or belt B's run word.
TEST_F(ClockyardActs, LiquidContactIsOffOnARouteOrBeltB) {
    struct row {
        u8 attr;
        u16 route, belt_b;
        u16 contact;
    };
    const row rows[] = {{0x55, 0, 0, 1}, {0x54, 0, 0, 0}, {0x55, 0x30, 0, 0}, {0x55, 0, 1, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.attr) << " " << r.route << " " << r.belt_b);
        act(A1);
        hero(0x300, 0x300, 32, 0);
        mem_w16(zk_cell_addr(zk_cell_of(0x300, 0x300)), static_cast<u16>(0x0400 | r.attr));
        pset(PLAYER_REC_PATH, r.route);
        zk_lw_set(BELT_B, r.belt_b);
        pset(PLAYER_REC_WALK_X, r.belt_b ? 0x300 : 0);
        frame(A1);
        EXPECT_EQ(gv_rd(GV_liquid_contact), r.contact);
    }
    // Standing in the liquid: he falls in, the rate rises, and the liquid art follows it.
    act(A1);
    hero(0x300, 0x300);
    mem_w16(zk_cell_addr(zk_cell_of(0x300, 0x300)), 0x0455);
    frame(A1);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FLOAT_HEIGHT), 0x30);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 12);
    EXPECT_EQ(zk_sound(), 0xC1);
    EXPECT_EQ(gv_rd(GV_liquid_rate), 1);
    // Collects the art frames in the order they are requested over a long stay in the liquid.
    std::vector<u32> art;
    for (int f = 0; f < 200; f++) {
        // Clearing the request before each frame means a nonzero value afterwards is a new
        // request, not one left from an earlier frame.
        gv_wr(GV_art_anim_request, 0);
        frame(A1);
        if (gv_rd(GV_art_anim_request)) art.push_back(gv_rd(GV_art_anim_frame));
    }
    // Nine requests are the fewest that show the wrap: the first eight are 0 to 7 and the ninth
    // must be 0 again.
    ASSERT_GE(art.size(), 9u);
    for (size_t i = 0; i < art.size(); i++) EXPECT_EQ(art[i], i % 8) << i;
}

TEST_F(ClockyardActs, FloorDropLowersThreeCellsUntilAnEndCell) {
    act(A1);
    zk_lw_set(FLOOR_DROP, 0xFF00);
    hero(0x300, 0x300);
    for (int f = 0; f < 3; f++) {
        // Empties the change list, so the three cells seen below were queued by this frame alone.
        // The same three are expected on each pass while the flag stays up.
        gv_wr(GV_height_change_len, 0);
        frame(A1);
        EXPECT_EQ(zk_changes(), (std::vector<s16>{0x6188, 0x6288, 0x3E50})) << f;
        EXPECT_EQ(zk_lw(FLOOR_DROP), 0xFF00);
    }
    // The cells themselves keep their set-up values.
    EXPECT_EQ(mem_r16(zk_cell_addr(0x6188)), 0x4100);
    EXPECT_EQ(mem_r16(zk_cell_addr(0x3E50)), 0x6100);
    struct end_row {
        u16 cell;
        u32 slot;
        u16 anim, sound;
        u8 select;
    };
    // Each end cell has its own effect. 0x628A animates slot 5, selects 0xFF and resets the
    // action; 0x3F50 animates slot 6, selects 0, plays a sound and leaves the action at 2.
    for (const end_row &e : {end_row{0x628A, 5, 0x34, 0, 0xFF}, end_row{0x3F50, 6, 6, 0x64, 0}}) {
        SCOPED_TRACE(e.cell);
        act(A1);
        zk_lw_set(FLOOR_DROP, 0xFF00);
        // Starts the select byte at the opposite of what the end cell should write, so an
        // unchanged byte fails.
        mem_w8(GT_level_work.addr + SELECT, e.select ? 0 : 0xFF);
        hero(zk_cell_x(e.cell), zk_cell_y(e.cell), 32, 0);
        pset(PLAYER_REC_ACTION, 2);
        gv_wr(GV_height_change_len, 0);
        frame(A1);
        EXPECT_EQ(zk_lw(FLOOR_DROP), 0);
        EXPECT_EQ(mem_r16(zk_slot(e.slot, 30)), e.anim);
        EXPECT_EQ(zk_sound(), e.sound);
        EXPECT_EQ(mem_r8(GT_level_work.addr + SELECT), e.select);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), e.cell == 0x628A ? 0 : 2);
        // The frame that ends the drop must not queue another lowering.
        EXPECT_TRUE(zk_changes().empty());
    }
    // A full list refuses the entries with a warning and stays within its bounds.
    act(A1);
    zk_lw_set(FLOOR_DROP, 0xFF00);
    hero(0x300, 0x300);
    // Leaves the length 2 short of its bound of twice the list's count, so three more entries
    // cannot fit.
    gv_wr(GV_height_change_len, static_cast<u16>(2 * GT_height_change_list.count - 2));
    frame(A1);
    EXPECT_LE(gv_rd(GV_height_change_len), 2 * GT_height_change_list.count);
}

// Each switch is a pair of cells one row apart, one writing 0 and the other 1. Slot 7 stands
// alone, while slots 8 and 9 share their state: standing on either pair writes word 36 in both,
// but words 38 and 30 in only one of them.
TEST_F(ClockyardActs, SwitchesAndTheBeltDirection) {
    struct row {
        u16 cell;
        u16 standing;
        u16 s7, s8_36, s8_38, s8_30, s9_36, s9_38, s9_30; // 0x5555 untouched
    };
    constexpr u16 U = 0x5555;
    const row rows[] = {
        {0x5C3E, 1, 0, U, U, U, U, U, U},    {0x5B3E, 1, 1, U, U, U, U, U, U},
        {0x4E58, 1, U, 0, U, U, 0, 0, 0x22}, {0x4D58, 1, U, 1, U, U, 1, 1, 0x0E},
        {0x3FAC, 1, U, 0, 0, 0x22, 0, U, U}, {0x3EAC, 1, U, 1, 1, 0x0E, 1, U, U},
        {0x3EAC, 0, U, U, U, U, U, U, U},    {0x5B3E, 0, U, U, U, U, U, U, U},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.cell << " standing " << r.standing);
        act(A1);
        // Fills the nine words with a marker, so a deliberate write of 0 can be told from no
        // write. The two airborne rows expect the marker throughout.
        for (u32 k : {7u, 8u, 9u})
            for (u32 f : {30u, 36u, 38u}) mem_w16(zk_slot(k, f), U);
        hero(zk_cell_x(r.cell), zk_cell_y(r.cell), 32, r.standing);
        frame(A1);
        EXPECT_EQ(mem_r16(zk_slot(7, 36)), r.s7);
        EXPECT_EQ(mem_r16(zk_slot(8, 36)), r.s8_36);
        EXPECT_EQ(mem_r16(zk_slot(8, 38)), r.s8_38);
        EXPECT_EQ(mem_r16(zk_slot(8, 30)), r.s8_30);
        EXPECT_EQ(mem_r16(zk_slot(9, 36)), r.s9_36);
        EXPECT_EQ(mem_r16(zk_slot(9, 38)), r.s9_38);
        EXPECT_EQ(mem_r16(zk_slot(9, 30)), r.s9_30);
    }
    // The direction byte follows the selected switch every frame, standing or not.
    struct dir_row {
        u8 select;
        u16 s7, s8;
        u8 dir;
    };
    // Select 0 reads slot 7 and 0xFF reads slot 8; a switch word of 1 gives direction 0 and a word
    // of 0 gives 0xFF. The two slots always differ here, so reading the wrong one flips the
    // result.
    for (const dir_row &d : {dir_row{0, 1, 0, 0}, dir_row{0, 0, 1, 0xFF}, dir_row{0xFF, 0, 1, 0},
                             dir_row{0xFF, 1, 0, 0xFF}}) {
        act(A1);
        mem_w8(GT_level_work.addr + SELECT, d.select);
        mem_w16(zk_slot(7, 36), d.s7);
        mem_w16(zk_slot(8, 36), d.s8);
        hero(0x300, 0x300, 32, 0);
        frame(A1);
        EXPECT_EQ(mem_r8(GT_level_work.addr + BELT_DIR), d.dir) << int(d.select) << " " << d.s7;
    }
}

TEST_F(ClockyardActs, BackwardBeltArtRunsSevenDownToZero) {
    for (bool backward : {false, true}) {
        act(A1);
        belt_direction(backward);
        hero(0x300, 0x300);
        std::vector<u32> frames;
        // Seventeen frames take the eight-frame cycle past its wrap twice.
        for (int f = 0; f < 17; f++) {
            frame(A1);
            frames.push_back(gv_rd(GV_art_anim_frame_b));
            EXPECT_EQ(gv_rd(GV_art_anim_request_b), 1u);
        }
        // Starts at 1, so the first frame's value is not compared. Backward, f = 1 gives 7, f = 7
        // gives 1 and f = 8 gives 0, where the outer remainder keeps the result from being 8.
        for (int f = 1; f < 17; f++) {
            const u32 want = backward ? static_cast<u32>((8 - f % 8) % 8) : static_cast<u32>(f % 8);
            EXPECT_EQ(frames[f], want) << backward << " " << f;
        }
    }
}

// on is the cell he is over, and test_cell is the one whose value decides whether the step acts. A
// step writes value to the listed cells, animates the slots and so spoils its own condition.
TEST_F(ClockyardActs, StepCellsActOnceWithTheirSounds) {
    struct row {
        u16 on;
        u16 test_cell, test_before;
        std::vector<u16> cells;
        u16 value;
        std::vector<u32> slots;
        u16 anim, sound;
    };
    // Two rows share these lists because 0x2E84 and 0x2E90 are the two ends of one stretch of step
    // cells; 0x2E82 and 0x2E92, just outside it, are tried below.
    const std::vector<u16> row_cells = {0x2D86, 0x2D88, 0x2D8E, 0x2D90};
    const std::vector<u32> row_slots = {76, 77, 78, 79};
    const std::vector<row> rows = {
        {0x5784, 0x5782, 0x0400, {0x5682, 0x5782}, 0x5500, {72}, 0x34, 0},
        {0x227E, 0x217E, 0x0400, {0x217E, 0x2180}, 0x9100, {74, 75}, 6, 0xC9},
        {0x2280, 0x217E, 0x0400, {0x217E, 0x2180}, 0x9100, {74, 75}, 6, 0xC9},
        {0x2E84, 0x2D86, 0x0400, row_cells, 0x9100, row_slots, 6, 0xC9},
        {0x2E90, 0x2D86, 0x0400, row_cells, 0x9100, row_slots, 6, 0xC9},
        {0x2EB2, 0x2DB2, 0x2D00, {0x2DB2}, 0x4D00, {40}, 6, 0x64},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.on);
        act(A2);
        mem_w16(zk_cell_addr(r.test_cell), r.test_before);
        hero(zk_cell_x(r.on), zk_cell_y(r.on), 200, 0); // in the air: it acts all the same
        pset(PLAYER_REC_ACTION, 1);
        frame(A2);
        for (u16 c : r.cells) EXPECT_EQ(mem_r16(zk_cell_addr(c)), r.value) << c;
        for (u32 k : r.slots) EXPECT_EQ(mem_r16(zk_slot(k, 30)), r.anim) << k;
        EXPECT_EQ(zk_sound(), r.sound);
        EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), r.on == 0x5784 ? 0 : 1);
        // Once changed, the cell's condition no longer holds.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        for (u32 k : r.slots) mem_w16(zk_slot(k, 30), 0x1111);
        frame(A2);
        EXPECT_EQ(zk_sound(), 0);
        for (u32 k : r.slots) EXPECT_EQ(mem_r16(zk_slot(k, 30)), 0x1111) << k;
    }
    // Off the cells, or with 0x2DB2 not at 0x2D00, nothing changes.
    for (u16 on : {0x2E82, 0x2E92, 0x2EB2}) {
        act(A2);
        mem_w16(zk_cell_addr(0x2DB2), 0x2D01);
        hero(zk_cell_x(on), zk_cell_y(on));
        frame(A2);
        EXPECT_EQ(mem_r16(zk_cell_addr(0x2D86)), 0) << on;
        EXPECT_EQ(mem_r16(zk_cell_addr(0x2DB2)), 0x2D01) << on;
    }
}

// Follows the whole station from the catch to the end of the act, counting the catching frame as
// frame 1, then tries positions that must not be caught.
TEST_F(ClockyardActs, LaunchStationCatchesThrowsAndEndsTheAct) {
    act(A2);
    hero(0x820, 0x624);
    frame(A2);
    // The counter reads 109 after frame 1 and 0 after frame 110, which is one step a frame.
    EXPECT_EQ(zk_lw(STATION), 109);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0x0820);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Z), 0x0390);
    EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_Y), 0x0628);
    // Input is locked for 0x78, or 120, frames, longer than the 110 the station takes, so the
    // player does not regain control before the act ends.
    EXPECT_EQ(mem_r32(GV_forced_input_frames.addr), 0x007800FFu);
    EXPECT_EQ(wk_pr16(PLAYER_REC_FACING_TARGET), 0xFC00);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ANIM), 2);
    EXPECT_EQ(wk_pr16(PLAYER_REC_ACTION), 1);
    EXPECT_EQ(zk_sound(), 0x3C);
    u32 let_go = 0, done = 0;
    for (u32 f = 2; f <= 110; f++) {
        // Clears the sound, the floor height and the word at +122 before each frame. What is read
        // afterwards was written by that frame, so the marks from frame 30 on must be renewed each
        // time.
        mem_w16(gt_at(GT_sound_request, 0), 0);
        pset(PLAYER_REC_FLOOR_Z, 0);
        pset(122, 0);
        frame(A2);
        // Catches only the first frame on route 0x54. Walk X must be 0 by then, so the walk target
        // no longer holds him once the route takes over.
        if (wk_pr16(PLAYER_REC_PATH) == 0x54 && !let_go) {
            let_go = f;
            EXPECT_EQ(wk_pr16(PLAYER_REC_WALK_X), 0);
            EXPECT_EQ(zk_sound(), 0xB6);
        }
        if (gv_rd(GV_act_done) && !done) done = f;
        EXPECT_EQ(wk_pr16(PLAYER_REC_FLOOR_Z), f >= 30 ? 0xFFFF : 0) << f;
        EXPECT_EQ(wk_pr16(122), f >= 30 ? 0x8000 : 0) << f;
        EXPECT_EQ(gv_rd(GV_act_done), f == 110 ? 1 : 0) << f;
    }
    EXPECT_EQ(let_go, 30u);
    EXPECT_EQ(done, 110u);
    EXPECT_EQ(zk_lw(STATION), 0);
    // Outside the box, in the air, or one past its corners, nothing catches him.
    const struct {
        s16 x, y;
        u16 standing;
    } misses[] = {{0x80F, 0x624, 1},
                  {0x831, 0x624, 1},
                  {0x820, 0x61F, 1},
                  {0x820, 0x629, 1},
                  {0x820, 0x624, 0}};
    for (auto m : misses) {
        act(A2);
        hero(m.x, m.y, 32, m.standing);
        frame(A2);
        EXPECT_EQ(zk_lw(STATION), 0) << m.x << " " << m.y;
    }
}

} // namespace
