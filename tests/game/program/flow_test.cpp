// The game's flow run whole, headless on a synthetic act disc: boot to the title (the same
// frames on every run), a new game to the first act's loop, the attract demo and its end, and
// the ways an act ends forced by pokes: death with and without lives, the continue screen,
// game over, the special stage and the act clear.
#include "tests/game/flow_rig.h"
#include "game/records/gvars.h"

namespace {

using namespace flow_rig;

// Start on the title, then Start on the menu's front box.
const std::string NEW_GAME = press(1000, 1010, 0x0800) + press(1200, 1210, 0x0800);
// Pokes in the first act (its loop runs from about frame 2200).
const std::string DIE = "2300,0x060A44B0,1,2";
const std::string NO_LIVES = "2290,0x06097C2E,0,2;";

class Flow : public FlowRig {};

TEST_F(Flow, BootReachesTheTitleTheSameWayEveryRun) {
    const std::string d = disc("us");
    run_options o;
    o.frames = 900;
    o.hash = true;
    const run_result a = run(d, o);
    const run_result b = run(d, o);
    ASSERT_TRUE(a.dumped()) << a.r.err;
    EXPECT_FALSE(a.hashes.empty());
    EXPECT_EQ(a.hashes, b.hashes);
    // The logos and the opening movie's hand-over are behind; the title is up.
    EXPECT_EQ(a.r32(GV_movie_return.addr), 1u);
    EXPECT_EQ(a.r32(GV_vblank_hold.addr), 1u);
    EXPECT_EQ(a.r16(GV_map_layout.addr), 0u);
    EXPECT_GT(a.r32(GV_screen_frames.addr), 0u);
    EXPECT_LT(a.r32(GV_screen_frames.addr), 130u);
    EXPECT_EQ(a.r16(GT_spe_cmd_list.addr + 32 * 2 + 8), 0x5600); // the title picture's slot
    EXPECT_NE(a.r.err.find("movie: SOP.AVI is not on the disc"), std::string::npos) << a.r.err;
}

TEST_F(Flow, NewGameReachesTheFirstActsLoopAfterTheCard) {
    run_options o;
    o.frames = 2300;
    o.input = NEW_GAME;
    const run_result r = run(disc("us"), o);
    ASSERT_TRUE(r.dumped()) << r.r.err;
    EXPECT_EQ(r.r16(GV_level_index.addr), 1u);
    EXPECT_EQ(r.r16(GV_map_layout.addr), 0x1Au);
    EXPECT_EQ(r.r16(GV_progress_step.addr), 1u);
    EXPECT_EQ(r.r32(GV_vblank_hold.addr), 0u);
    EXPECT_EQ(r.r32(GV_title_card_timer.addr), 0u);
    EXPECT_EQ(r.rs16(GV_lives.addr), 3);
}

TEST_F(Flow, DemoStartsWhenLeftAloneAndItsStreamEndsIt) {
    run_options o;
    o.frames = 2600;
    const run_result on = run(disc("us"), o);
    ASSERT_TRUE(on.dumped()) << on.r.err;
    EXPECT_EQ(on.r32(GV_demo_mode.addr), 1u);
    EXPECT_EQ(on.r32(GV_title_demo.addr), 1u);
    EXPECT_EQ(on.r16(GV_level_index.addr), 1u); // demo 0
    EXPECT_EQ(on.r32(GV_vblank_hold.addr), 0u);
    // Its stream's last pair ends it: back to the title (US) with the next demo chosen.
    o.frames = 9000;
    const run_result off = run(disc("us"), o);
    ASSERT_TRUE(off.dumped()) << off.r.err;
    EXPECT_EQ(off.r32(GV_demo_mode.addr), 0u);
    EXPECT_EQ(off.r32(GV_demo_number.addr), 1u);
    EXPECT_EQ(off.r16(GV_map_layout.addr), 0u);
    EXPECT_EQ(off.r32(GV_vblank_hold.addr), 1u);
}

TEST_F(Flow, DeathRestartsTheActOrEndsTheGame) {
    const std::string d = disc("us");
    struct death_case {
        const char *what;
        std::string pokes, input;
        u32 frames;
        // expected
        s16 lives, continues;
        u16 layout;
        u32 vblank_hold;
    };
    const death_case cases[] = {
        // A life left: the same act again, without a new choice.
        {"lives left", DIE, "", 2800, 2, 0, 0x1A, 0},
        // No lives and no continues: game over, then the title (US).
        {"game over", NO_LIVES + DIE, "", 3400, -1, 0, 0, 1},
        // A continue: its screen, then A takes it and the act comes back with fresh lives.
        {"continue screen", NO_LIVES + "2290,0x06097C5C,1,2;" + DIE, "", 2900, -1, 1, 0x1A, 1},
        {"continue taken", NO_LIVES + "2290,0x06097C5C,1,2;" + DIE, press(2900, 2910, 0x0400), 3600,
         3, 0, 0x1A, 0},
    };
    for (const death_case &c : cases) {
        run_options o;
        o.frames = c.frames;
        o.input = NEW_GAME + c.input;
        o.pokes = c.pokes;
        const run_result r = run(d, o);
        ASSERT_TRUE(r.dumped()) << c.what << "\n" << r.r.err;
        EXPECT_EQ(r.rs16(GV_lives.addr), c.lives) << c.what;
        EXPECT_EQ(r.rs16(GV_continues.addr), c.continues) << c.what;
        EXPECT_EQ(r.r16(GV_map_layout.addr), c.layout) << c.what;
        EXPECT_EQ(r.r32(GV_vblank_hold.addr), c.vblank_hold) << c.what;
        EXPECT_EQ(r.r16(GV_level_index.addr), 1u) << c.what;
    }
}

TEST_F(Flow, ActClearGoesOnToTheNextAct) {
    run_options o;
    o.frames = 3500;
    o.input = NEW_GAME;
    o.pokes = "2300,0x06097FD2,1,2";
    const run_result r = run(disc("us"), o);
    ASSERT_TRUE(r.dumped()) << r.r.err;
    EXPECT_EQ(r.r16(GV_progress_step.addr), 2u);
    EXPECT_EQ(r.r16(GV_level_index.addr), 2u);
    EXPECT_EQ(r.r16(GV_map_layout.addr), 0x1Bu);
    EXPECT_EQ(r.r32(GV_vblank_hold.addr), 0u);
}

TEST_F(Flow, SpecialStageHandOverAndResume) {
    const std::string d = disc("us");
    run_options o;
    o.input = NEW_GAME;
    // Playing for a life with five gems; the second kind of ring.
    o.pokes = "2290,0x0608A5C4,1;2290,0x06097C54,5,2";
    o.special_at = "2300,2";
    o.frames = 2550;
    const run_result sheet = run(d, o);
    ASSERT_TRUE(sheet.dumped()) << sheet.r.err;
    // The runner's answer has come back through "GAMEREST" with the prize asked for.
    EXPECT_EQ(sheet.lwram.substr(0xFF000, 8), "GAMEREST");
    EXPECT_EQ(sheet.r32(0x002FF10Cu), 1u);
    EXPECT_EQ(sheet.r32(GV_special_return.addr), 1u);
    EXPECT_EQ(sheet.r16(0x06097C54u), 5u);
    // The act resumes after the sheet.
    o.frames = 4000;
    const run_result back = run(d, o);
    ASSERT_TRUE(back.dumped()) << back.r.err;
    EXPECT_EQ(back.r32(GV_special_return.addr), 0u);
    EXPECT_EQ(back.r32(GV_vblank_hold.addr), 0u);
    EXPECT_EQ(back.r16(GV_level_index.addr), 1u);
    EXPECT_EQ(back.r16(GV_map_layout.addr), 0x1Au);
}

} // namespace
