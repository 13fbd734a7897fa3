// A scripted run of the hero over a 16 x 16-cell course (walk, ramp, a step jumped up, a wall
// rolled into, a gap, a pit jumped over, a charged dash): his cell always names a floor, a
// standing hero stands on the floor, and two runs give the same trace.
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/regs.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u8 RIGHT = 0xF7, UP = 0xFE, NONE = 0xFF, JUMP = 0xDF, ROLL = 0xEF;

struct leg {
    int frames;
    u8 pad;
};

std::vector<u8> course_script(void) {
    const leg legs[] = {
        {25, RIGHT},                     // a run-up on the flat
        {60, RIGHT & ROLL},              // rolling up the ramp into the step
        {30, NONE},         {40, RIGHT}, // walking to the step
        {1, RIGHT & JUMP},               // a jump up onto it
        {40, RIGHT & JUMP},              // held: the whole jump, on to the wall
        {20, NONE},         {31, UP},    // to the gap's row
        {25, NONE},         {14, RIGHT}, // through the gap towards the pit
        {1, RIGHT & JUMP},               // over the pit
        {40, RIGHT & JUMP}, {30, NONE},
        {60, ROLL}, // crouch and charge (the animation is set by the run)
        {10, NONE}, // let go: the dash
        {173, NONE},
    };
    std::vector<u8> pads;
    for (const leg &l : legs)
        for (int f = 0; f < l.frames; f++) pads.push_back(l.pad);
    return pads;
}

struct trace {
    std::vector<u64> hashes;
    int max_x = 0;
    int cell_faults = 0, floor_faults = 0;
};

trace run_course(void) {
    wk_player(280, 500, 0x600);
    wk_map_course();
    mem_w16(GT_player_rec.addr + PLAYER_REC_Z,
            static_cast<u16>(wk_player_floor(0x0400, 280 & 31, 500 & 31)));
    trace t;
    const std::vector<u8> pads = course_script();
    for (u32 f = 0; f < pads.size(); f++) {
        // What the animation would do while the roll button is held standing still: crouch,
        // then the charging animation.
        if (pads[f] == ROLL) {
            const u16 action = mem_r16(GT_player_rec.addr + PLAYER_REC_ACTION);
            mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM, action == 3 ? 7 : 3);
            mem_w16(GT_player_rec.addr + PLAYER_REC_ANIM_SCRIPT_POS, 36);
        }
        t.hashes.push_back(wk_player_run({pads[f]})[0]);
        const s16 x = mem_rs16(GT_player_rec.addr + PLAYER_REC_X),
                  y = mem_rs16(GT_player_rec.addr + PLAYER_REC_Y);
        if (x > t.max_x) t.max_x = x;
        const u16 cell = mem_r16(GT_player_rec.addr + PLAYER_REC_CELL);
        const u16 word = mem_r16(GT_height_map.addr + cell);
        if (word == 0 && t.cell_faults++ < 3) ADD_FAILURE() << "frame " << f << ": cell " << cell;
        if (mem_r16(GT_player_rec.addr + PLAYER_REC_GROUND) &&
            !mem_r16(GT_player_rec.addr + PLAYER_REC_SURFACE)) {
            const s16 h = wk_player_floor(word, x & 31, y & 31);
            if (mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) != h && t.floor_faults++ < 3)
                ADD_FAILURE() << "frame " << f << ": standing at "
                              << mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) << ", floor " << h;
        }
    }
    return t;
}

TEST(PlayerRun, TheCourseRunsTheSameTwiceOnTheFloorAndInsideIt) {
    const trace a = run_course();
    const trace b = run_course();
    EXPECT_EQ(a.cell_faults, 0);
    EXPECT_EQ(a.floor_faults, 0);
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_GT(a.max_x, 704) << "up the step, through the gap and over the pit";
    // The run as recorded: a change here is a change of the hero's movement.
    EXPECT_EQ(a.hashes.back(), 0x441f3fffb39f8e96ull);
    EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_X), 681);
    EXPECT_EQ(mem_rs16(GT_player_rec.addr + PLAYER_REC_Y), 413);
}

} // namespace
