// The special stage's player: the building blocks of running, course following and flight
// from their numbers, the landings on the tube and the floor, the dispatch through the image's
// offset tables (with the trace lines for addresses it does not know), the state machine's
// transitions on a player laid over a synthetic course, the mixer by node type, and a long
// scripted run that keeps the player near the course and repeats byte for byte.
#include "special/ss_course.h"
#include "special/ss_figure.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_player.h"
#include "special/ss_runner.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_player_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ci = ss_course_image;
namespace spi = ss_player_image;

// The player's data sits in the first object of the pool and the partner's in the second, one
// SS_OBJ_SIZE further on. The addresses are fixed, so the field helpers below need no pointer, and
// a test that writes through them changes the records the routines read.
constexpr u32 PLAYER = ST_ss_obj_pool.addr + SS_OBJ_DATA;
constexpr u32 PARTNER = ST_ss_obj_pool.addr + SS_OBJ_SIZE + SS_OBJ_DATA;
constexpr u32 FIG = ST_ss_player_figure.addr;
constexpr u32 MOT = ST_ss_player_motion.addr;
constexpr u32 RAIL = ST_ss_player_rail.addr;
// One unit in 16.16 fixed point. Speeds and places in the tables below are multiples of it, so 14
// * U is 0xE0000.
constexpr s32 U = 0x10000;
// The drag on forward speed, -3072 / 65536 = -0.046875 a tick.
constexpr s32 DRAG = -0xC00;
// The same three addresses bundled for the inner routines. The Ss_ entry points take them as
// separate arguments instead, so both forms reach the same records.
const ss_player_blk P{PLAYER, FIG, MOT};

// Converts to 16.16 with rounding to nearest, so multiples of 1/65536 come out exact: fx(-7.25) is
// -475136. Plain truncation could leave a decimal such as 9.9 one step short of the wanted value.
s32 fx(double v) {
    return static_cast<s32>(std::lround(v * U));
}

// Field access by record.
s32 pd(u32 off) {
    return mem_rs32(PLAYER + off);
}
void set_pd(u32 off, s32 v) {
    mem_w32(PLAYER + off, static_cast<u32>(v));
}
// Sign-extends the halfword, so an angle of 0x8000 or more comes back negative. Compare such
// angles as signed values, or read them with mem_r16 as the facing test does.
s32 pd16(u32 off) {
    return mem_rs16(PLAYER + off);
}
// Read as signed because the state indexes the offset tables as a signed byte: a stored 0xFF is
// state -1 here, although the trace line names it 255.
s32 state(void) {
    return mem_rs8(FIG + SS_FIG_STATE);
}
u32 flags(void) {
    return mem_r8(FIG + SS_FIG_FLAGS);
}
s32 anim(void) {
    return mem_rs16(FIG + SS_FIG_ANIM_REQ);
}
// Replaces the whole flag byte as well as the state and animation, so bits left by an earlier
// landing or pose do not leak into the next case.
void set_fig(s32 st, u32 fl, s32 an) {
    mem_w8(FIG + SS_FIG_STATE, static_cast<u8>(st));
    mem_w8(FIG + SS_FIG_FLAGS, static_cast<u8>(fl));
    mem_w16(FIG + SS_FIG_ANIM_REQ, static_cast<u16>(an));
}
s32 rail16(u32 off) {
    return mem_rs16(RAIL + off);
}
// Keeps only the low 16 bits, so 0x8000 and -0x8000 store the same angle. Reading it back with
// rail16 gives the negative form.
void set_rail16(u32 off, s32 v) {
    mem_w16(RAIL + off, static_cast<u16>(v));
}
s32 rail32(u32 off) {
    return mem_rs32(RAIL + off);
}
void set_rail32(u32 off, s32 v) {
    mem_w32(RAIL + off, static_cast<u32>(v));
}
s32 mot32(u32 off) {
    return mem_rs32(MOT + off);
}
void set_mot32(u32 off, s32 v) {
    mem_w32(MOT + off, static_cast<u32>(v));
}
void pads(u16 held, u16 pressed) {
    mem_w16(SV_ss_pad1_held.addr, held);
    mem_w16(SV_ss_pad1_new.addr, pressed);
}

// The mixer commands queued in the sound ring since its indices were last reset.
std::vector<u32> mixers(void) {
    std::vector<u32> out;
    const u32 head = mem_r8(SV_ss_snd_head.addr);
    // The ring has 32 entries and the index wraps through the mask, so a queue running from 30 to
    // 2 is read as 30, 31, 0, 1. Equal indices mean an empty ring.
    for (u32 i = mem_r8(SV_ss_snd_tail.addr); i != head; i = (i + 1) & 31) {
        const u32 e = ss_at(ST_ss_sound_ring, i);
        if (mem_r8(e) == 0x87) out.push_back(mem_r8(e + 3));
    }
    return out;
}
// The same walk as mixers, for entries whose first byte is 0x01. Bytes 4 and 5 join into one
// number, high byte first, so 0x0000 in a result means both bytes were zero, while an empty vector
// means nothing was queued.
std::vector<u32> seqs(void) {
    std::vector<u32> out;
    const u32 head = mem_r8(SV_ss_snd_head.addr);
    for (u32 i = mem_r8(SV_ss_snd_tail.addr); i != head; i = (i + 1) & 31) {
        const u32 e = ss_at(ST_ss_sound_ring, i);
        if (mem_r8(e) == 0x01) out.push_back(mem_r8(e + 4) << 8 | mem_r8(e + 5));
    }
    return out;
}
// Equal indices make the ring empty. The old entry bytes stay in place but neither walk above
// reaches them, so a test sees only what was queued after this call.
void ring_reset(void) {
    mem_w8(SV_ss_snd_head.addr, 0);
    mem_w8(SV_ss_snd_tail.addr, 0);
}

// Gives every test a freshly built image: the course, the offset and steering tables, the player's
// records, the matrix state and a level course. The player starts in state 0 with flags 0x30, so a
// test that needs running must call stand or set_fig first.
class SsPlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset has to come first, because the calls after it write into the image.
        ss_image::reset();
        ci::install();
        spi::put_tables();
        spi::put_player(PLAYER);
        ss_Mtx_Init();
        ss_trace = 0;
        straight_course();
    }
    // A test may leave tracing on, as the one for unknown routines does, and the switch lives
    // outside the image.
    void TearDown() override { ss_trace = 0; }

    // Four level straights along +Z from the origin, then the course's end.
    void straight_course(void) { ci::chain({1, 1, 1, 1}, {0, 0, 0, 0}); }

    // The player standing on the tube at a place and roll, facing along the course, with the
    // held flags cleared.
    void stand(u32 node, s32 dist, u32 roll) {
        // The place is written first because the course lookup further down reads it from the
        // player's data. Speeds are zeroed before the placement, since ss_plr_place_on_tube turns
        // the roll by the sideways speed and the roll asked for would otherwise shift. The surface
        // heights are taken before ss_plr_land_tube, which sets the player against them.
        ci::put_place(PLAYER, node, dist);
        set_fig(1, 0, 1);
        set_rail16(SS_PR_ROLL, static_cast<s32>(roll));
        set_pd(SS_PD_SIDE, 0);
        set_pd(SS_PD_VERT, 0);
        ss_CoursePosition(PLAYER);
        ss_plr_rail_take_place(MOT);
        ss_plr_place_on_tube(P);
        ss_SnapToCourse(PLAYER);
        ss_plr_rail_take_surface(MOT);
        ss_plr_land_tube(P);
        // The facing is the course yaw less a quarter turn, cut to 16 bits: yaw 0 gives 0xC000.
        // ss_move_yaw then finds no lag, so a step taken after stand does not begin with a turn.
        mem_w16(PLAYER + SS_PD_ANGLE_Y, static_cast<u16>(rail16(SS_PR_YAW) - 0x4000));
    }
    // Standing on a floor outside the tube at height y with the surface heights given.
    void surfaces(s32 upper, s32 lower) {
        // The y axis grows downwards, so the upper surface must have the smaller number.
        set_rail32(SS_PR_UPPER, upper);
        set_rail32(SS_PR_LOWER, lower);
    }
};

// --- Dispatch
// -------------------------------------------------------------------------------------

TEST_F(SsPlayer, OffsetTablesLeadToTheRoutinesOfEveryState) {
    // Absolute addresses, written out so that the table's own address is checked too: 0x0604D26C
    // less the offset 0x0614 puts the motion table at 0x0604CC58, and adding 0x06BE gives state
    // 1's 0x0604D316. Several states share a routine, such as 10 and 11, or 12, 13, 14 and 18.
    const u32 motion[SS_PLAYER_STATES] = {
        0x0604D26C, 0x0604D316, 0x0604D3E4, 0x0604D560, 0x0604D648, 0x0604D748, 0x0604D7F8,
        0x0604D838, 0x0604D5EA, 0x0604D6EC, 0x0604D478, 0x0604D478, 0x0604D4D6, 0x0604D4D6,
        0x0604D4D6, 0x0604D734, 0x0604D73E, 0x0604D514, 0x0604D4D6};
    for (s32 s = 0; s < 19; s++) {
        EXPECT_EQ(ss_player_motion_addr(s), motion[s]) << s;
        EXPECT_EQ(ss_player_input_addr(s), ST_ss_plr_input_offs.addr + spi::k_input_offsets[s])
            << s;
    }
    // The loop compares the input addresses only relative to their table, so these two pin the
    // absolute place: the table at 0x0604CCC4 plus 0x0026, and plus 0x0304 for state 8.
    EXPECT_EQ(ss_player_input_addr(0), 0x0604CCEAu);
    EXPECT_EQ(ss_player_input_addr(8), 0x0604CFC8u);
}

// The state number itself must be checked, not just the address it leads to. The words planted for
// state 19 resolve to the routines of state 0, and the test requires that neither one runs.
TEST_F(SsPlayer, UnknownRoutinesMoveNothingAndTraceWhenAsked) {
    stand(1, 100 * U, 0);
    // State 19 reads past both tables. Words there that lead to routines of the player (the
    // release and the partner follow, which would move it) still run nothing.
    set_fig(19, 0x00, 1);
    // The table holds 19 words, or 0x26 bytes, so the word for state 19 lies just behind it. With
    // 0x0026 there the address comes out as 0x0604CCEA, the one the trace line must name.
    mem_w16(ss_at(ST_ss_plr_input_offs, 19), 0x0026);
    mem_w16(ss_at(ST_ss_plr_motion_offs, 19), 0x0614);
    // A copy of the player's 80 bytes of data is the measure of moving nothing: place, speeds and
    // angles must all be unchanged after the update.
    std::vector<u8> before(80);
    mem_read(before.data(), PLAYER, 80);
    for (int trace = 0; trace < 2; trace++) {
        ss_trace = trace;
        // Emptied on both passes, so that the count of one mixer command belongs to a single
        // update.
        ring_reset();
        const std::string log = test_stderr_of([] { Ss_PlayerUpdate(PLAYER, FIG, MOT); });
        std::vector<u8> after(80);
        mem_read(after.data(), PLAYER, 80);
        EXPECT_EQ(after, before);
        EXPECT_EQ(state(), 19);
        EXPECT_EQ(mixers().size(), 1u) << "the mixer is still queued";
        if (trace) {
            EXPECT_NE(
                log.find("special stage: player state 19 has no input handler (0x0604CCEA)\n"),
                std::string::npos)
                << log;
            EXPECT_NE(
                log.find("special stage: player state 19 has no motion handler (0x0604D26C)\n"),
                std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
    // A negative state number reads before the table; the byte is named as 0..255.
    ss_trace = 1;
    // The state byte becomes 0xFF. As an index it is -1, which reads the word two bytes before the
    // table; as a number in the trace line it is 255.
    set_fig(-1, 0x03, 1);
    mem_w16(ST_ss_plr_input_offs.addr - 2, 0xFFF0);
    // The offset is signed too: 0xFFF0 is -16, so the address falls 0x10 below the table instead
    // of nearly 64 KB above it.
    EXPECT_EQ(ss_player_input_addr(-1), ST_ss_plr_input_offs.addr - 0x10);
    EXPECT_NE(test_stderr_of([] {
                  Ss_PlayerStateInput(PLAYER, FIG, MOT);
              }).find("state 255 has no input handler"),
              std::string::npos);
}

// The rows test both edges of the bands that give mixer 1: 30 and 38 are in while 29 and 39 are
// out, and 43 and 44 are in while 42 and 45 are out. Type 99 gives 0 although 98 and 103 give 1.
TEST_F(SsPlayer, MixerByNodeTypeEveryTick) {
    const struct {
        s8 type;
        u32 mixer;
    } rows[] = {{99, 0}, {90, 1}, {43, 1}, {44, 1}, {42, 0}, {45, 0}, {30, 1},
                {38, 1}, {29, 0}, {39, 0}, {1, 0},  {98, 1}, {103, 1}};
    for (const auto &r : rows) {
        ci::put_node(7, r.type, 0, 0, 0, 0);
        mem_w8(PLAYER + SS_PD_NODE, 7);
        // State 14 is used because its input step does nothing, so the state stays put over both
        // updates.
        set_fig(14, 0x03, 1);
        // State 14's motion rule needs a course; an unknown motion address keeps the step short.
        mem_w16(ss_at(ST_ss_plr_motion_offs, 14), 0x0002);
        // Two updates at the same node must queue two commands: the mixer goes out every tick and
        // not only when the node type changes.
        ring_reset();
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        EXPECT_EQ(mixers(), (std::vector<u32>{r.mixer, r.mixer})) << int(r.type);
    }
}

// --- Running and steering
// ---------------------------------------------------------------------------

TEST_F(SsPlayer, ForwardAccelerationsByRule) {
    // The four rules differ in their limits. Without steering and in the air, drag starts strictly
    // above 14.0 (0xE0000). Running adds 0x4000, or 0.25, below 14.0, nothing at exactly 14.0 and
    // drag above it. Rolling has drag above 10.0 (0xA0000) and no push below it.
    enum rule { NOSTEER, AIR, RUN, ROLL };
    const struct {
        rule r;
        s32 fwd, want;
    } rows[] = {
        {NOSTEER, 0xE0001, DRAG}, {NOSTEER, 0xE0000, 0},  {NOSTEER, 0, 0},    {AIR, 0xE0001, DRAG},
        {AIR, 0xE0000, 0},        {RUN, 0xDFFFF, 0x4000}, {RUN, 0xE0000, 0},  {RUN, 0xE0001, DRAG},
        {RUN, 0, 0x4000},         {ROLL, 0xA0001, DRAG},  {ROLL, 0xA0000, 0}, {ROLL, 0xE0000, DRAG},
    };
    for (const auto &r : rows) {
        stand(1, 100 * U, 0);
        set_pd(SS_PD_FORWARD, r.fwd);
        // A leftover value, so that the zero expected for the first two rules must have been
        // written by the rule and cannot be what was there before.
        set_mot32(SS_PM_ACC_SIDE, 0x12345);
        switch (r.r) {
        case NOSTEER: ss_plr_accel_nosteer(P); break;
        case AIR: ss_plr_accel_air(P); break;
        case RUN: ss_run_body(P); break;
        case ROLL: ss_move_roll_step(P); break;
        }
        EXPECT_EQ(mot32(SS_PM_ACC_FWD), r.want) << r.r << " " << std::hex << r.fwd;
        if (r.r == NOSTEER || r.r == AIR) {
            EXPECT_EQ(mot32(SS_PM_ACC_SIDE), 0);
        }
    }
}

// The direction bits 0x0004 and 0x0008 pick the entry, and the entry times 0x400 is the
// acceleration: 18 gives 0x4800, 8 gives 0x2000 and -12 gives -0x3000. Both directions together
// pick entry 3, which is 0. Holding 0x0100, 0x0200 or 0x0400 stops the steering, and so does flag
// 0x20, while flag 0x10 and the buttons in 0x0070 do not.
TEST_F(SsPlayer, SteeringFromThePad) {
    const u32 air = ST_ss_steer_air.addr, run = ST_ss_steer_run.addr, roll = ST_ss_steer_roll.addr;
    const struct {
        u16 held;
        u8 fl;
        u32 table;
        s32 want;
    } rows[] = {
        {0x0004, 0, run, 0x4800},
        {0x0008, 0, run, -0x4800},
        {0x000C, 0, run, 0},
        {0x000C, 0, air, 0},
        {0x000C, 0, roll, 0},
        {0x0004, 0, air, 0x2000},
        {0x0008, 0, roll, -0x3000},
        {0x0404, 0, run, 0},
        {0x0204, 0, run, 0},
        {0x0104, 0, run, 0},
        {0x0004, 0x20, run, 0},
        {0x0004, 0x10, run, 0x4800},
        {0x0004 | 0x0070, 0, run, 0x4800},
        {0x0001, 0, run, 0},
        {0x0000, 0, run, 0},
    };
    for (const auto &r : rows) {
        pads(r.held, 0);
        set_fig(1, r.fl, 1);
        // A non-zero start shows that a blocked or neutral pad writes 0 and does not leave last
        // tick's steering in force.
        set_mot32(SS_PM_ACC_SIDE, 0x777);
        ss_plr_steer(P, r.table);
        EXPECT_EQ(mot32(SS_PM_ACC_SIDE), r.want) << std::hex << r.held << " " << r.table;
    }
}

// The result is the lag before the step, held to 0x1600 either way. Within that range the facing
// then closes up to 0x200 of it: 0x1000 behind becomes 0xE00 behind, and 0x100 behind arrives at
// once. Beyond the range the facing is set to exactly 0x1600 from the target, so 0x1601 behind
// becomes 0x1600. A half turn counts as -0x8000 and is approached from the positive side.
TEST_F(SsPlayer, FacingFollowsTheCourseWithALagOfAtMost0x1600) {
    set_rail16(SS_PR_YAW, 0x2000);
    const u32 t = 0xE000; // the course yaw less a quarter turn
    const struct {
        u32 old;
        s32 lag;
        u32 facing;
    } rows[] = {
        {t, 0, t},
        {t - 0x100, 0x100, t},
        {t - 0x1000, 0x1000, t - 0xE00},
        {t - 0x1600, 0x1600, t - 0x1400},
        {t - 0x1601, 0x1600, t - 0x1600},
        {t + 0x1601, -0x1600, t + 0x1600},
        {(t + 0x8000) & 0xFFFF, -0x1600, (t + 0x1600) & 0xFFFF},
        {t + 0x200, -0x200, t},
    };
    for (const auto &r : rows) {
        mem_w16(PLAYER + SS_PD_ANGLE_Y, static_cast<u16>(r.old));
        EXPECT_EQ(ss_move_yaw(P), r.lag) << std::hex << r.old;
        EXPECT_EQ(mem_r16(PLAYER + SS_PD_ANGLE_Y), r.facing) << std::hex << r.old;
    }
}

// The running step and the roll step on a slope: sin(-pitch) = 0, 1 and -1.
TEST_F(SsPlayer, RunningAndRollingLimitsOnSlopes) {
    // The running values fit a slope term of 0.34375 and a loss of 0.25 at high speed: 28.0
    // downhill gains 0.34375 - 0.25 = 0.09375, and 12.0 uphill loses both, 0.59375. Rolling fits a
    // slope term of 0.75, the same loss and the drag of 0.046875: 40.0 downhill gains 0.453125 and
    // 12.0 uphill loses 1.046875. In both cases the speed does not fall below 10.0.
    const struct {
        bool roll;
        u32 pitch;
        double fwd, want;
    } rows[] = {
        {false, 0, 14.0, 14.0},          {false, 0, 15.0, 14.75},
        {false, 0, 9.0, 10.0},           {false, 0xC000, 28.0, 28.09375},
        {false, 0xC000, 20.0, 20.34375}, {false, 0x4000, 12.0, 11.40625},
        {false, 0x4000, 10.0, 10.0},     {true, 0, 21.0, 20.703125},
        {true, 0, 12.0, 11.953125},      {true, 0xC000, 40.0, 40.453125},
        {true, 0x4000, 12.0, 10.953125}, {true, 0x4000, 10.5, 10.0},
    };
    for (const auto &r : rows) {
        stand(1, 100 * U, 0);
        set_rail16(SS_PR_PITCH, static_cast<s32>(r.pitch));
        set_rail16(SS_PR_BANK, 0);
        set_pd(SS_PD_FORWARD, fx(r.fwd));
        set_pd(SS_PD_DIST, 100 * U);
        // Cleared so that the running step shows only the slope and the limits. The roll step
        // works out its own acceleration, which is why its wanted values still contain the drag.
        set_mot32(SS_PM_ACC_FWD, 0);
        set_mot32(SS_PM_ACC_SIDE, 0);
        if (r.roll) {
            // The roll step steers from the pad, so a held direction would disturb the sideways
            // speed and with it the vertical press checked below.
            pads(0, 0);
            ss_move_roll_step(P);
        } else {
            ss_plr_run_step(P);
        }
        EXPECT_EQ(pd(SS_PD_FORWARD), fx(r.want))
            << r.roll << " " << std::hex << r.pitch << " " << r.fwd;
        // The distance grows by the speed after the limits, not by the speed the tick began with:
        // 15.0 on the level moves the player 14.75.
        EXPECT_EQ(pd(SS_PD_DIST), 100 * U + fx(r.want));
        EXPECT_EQ(pd(SS_PD_VERT), 0x5800) << "no sideways speed: only the weight";
    }
}

TEST_F(SsPlayer, BankDriftUnlessACorkscrewTurnsThePlayer) {
    // With a bank of a quarter turn the drift is -7168 in 16.16, and the decay 0xFA00 / 65536
    // leaves -7000. Any non-zero corkscrew word switches the drift off, so the sideways speed
    // stays 0.
    for (int cork = 0; cork < 2; cork++) {
        stand(1, 100 * U, 0);
        set_rail16(SS_PR_BANK, 0x4000);
        set_pd(SS_PD_FORWARD, 14 * U);
        set_pd(SS_PD_SIDE, 0);
        mem_w16(MOT + SS_PM_CORKSCREW, static_cast<u16>(cork ? 0x1234 : 0));
        ss_plr_run_step(P);
        // -7 x 1.0 x 1024 >> 16 = -0.109375, then the decay to 0.977.
        EXPECT_EQ(pd(SS_PD_SIDE), cork ? 0 : ss_fx_mul(-7168, 0xFA00)) << cork;
    }
}

TEST_F(SsPlayer, SidewaysDecayAndClamp) {
    // The decay comes before the clamp. 14.5 decays to about 14.16 and is then cut to 14.0;
    // clamping first would leave about 13.67. The sign is kept, so -20.0 ends at -14.0.
    for (s32 side : {fx(3.0), fx(-3.0), fx(14.5), fx(-20.0)}) {
        stand(1, 100 * U, 0);
        set_pd(SS_PD_SIDE, side);
        set_pd(SS_PD_FORWARD, 14 * U);
        ss_plr_run_step(P);
        s32 w = ss_fx_mul(side, 0xFA00);
        w = w > 14 * U ? 14 * U : w < -14 * U ? -14 * U : w;
        EXPECT_EQ(pd(SS_PD_SIDE), w) << side;
    }
}

TEST_F(SsPlayer, VerticalPressByRollBand) {
    // Sideways speed 8.0: (64.0 >> 9) = 0.125 of press before the roll's cosine.
    set_pd(SS_PD_SIDE, 8 * U);
    // The wanted value is the press times the roll's cosine, plus the weight 0x5800. The routine
    // replaces the vertical speed and does not add to it, so rows can follow one another without a
    // reset. Upside down the cosine is -1, and with flag 1 the press counts four times: -0x2000
    // becomes -0x8000.
    const struct {
        u32 roll;
        s32 flag;
        s32 want;
    } exact[] = {{0, 1, 0x2000 + 0x5800},
                 {0, 0, 0x2000 + 0x5800},
                 {0x8000, 0, -0x2000 + 0x5800},
                 {0x8000, 1, -0x8000 + 0x5800}};
    for (const auto &r : exact) {
        set_rail16(SS_PR_ROLL, static_cast<s32>(r.roll));
        ss_move_vertical(P, r.flag);
        EXPECT_EQ(pd(SS_PD_VERT), r.want) << std::hex << r.roll << " " << r.flag;
    }
    // Flag 1 counts the press four times from 0x5000 to 0xAFFF.
    const struct {
        u32 roll;
        bool times4;
    } bands[] = {{0x4FFF, false}, {0x5000, true},  {0x7000, true},
                 {0xAFFF, true},  {0xB000, false}, {0x3000, false}};
    // The flag 0 result serves as the baseline, so the cosine of these odd angles need not be
    // known here. The check that it is not zero matters, because four times zero would satisfy
    // either answer.
    for (const auto &b : bands) {
        set_rail16(SS_PR_ROLL, static_cast<s32>(b.roll));
        ss_move_vertical(P, 0);
        const s32 f0 = pd(SS_PD_VERT) - 0x5800;
        ss_move_vertical(P, 1);
        const s32 f1 = pd(SS_PD_VERT) - 0x5800;
        EXPECT_NE(f0, 0) << std::hex << b.roll;
        EXPECT_EQ(f1, b.times4 ? 4 * f0 : f0) << std::hex << b.roll;
    }
}

// --- Course following
// -------------------------------------------------------------------------------

TEST_F(SsPlayer, ClampRadiusKeepsWholeUnitsAndPullsInAlongTheLine) {
    // The centre is moved off the origin so that the clamp must work relative to the rail's x and
    // z. The distance is compared in whole units: 89.99 counts as 89 and stays, while 90.0 is
    // pulled in. The row (54, 72) has length 90 and shrinks along its own line to (53.4, 71.2);
    // (-53.9, 71.9) is about 89.86 long and stays.
    set_rail32(SS_PR_X, 5 * U);
    set_rail32(SS_PR_Z, -7 * U);
    const struct {
        double dx, dz;
        bool pulled;
    } rows[] = {{89.99, 0, false}, {89.0, 0, false},   {90.0, 0, true},
                {0, -150.0, true}, {54.0, 72.0, true}, {-53.9, 71.9, false}};
    for (const auto &r : rows) {
        set_pd(SS_PD_X, 5 * U + fx(r.dx));
        set_pd(SS_PD_Z, -7 * U + fx(r.dz));
        // A marker value: the clamp is horizontal, so the height must come through untouched.
        set_pd(SS_PD_Y, 1234);
        ss_clamp_radius(P, 89);
        const double len = std::hypot(r.dx, r.dz);
        const double wx = r.pulled ? r.dx * 89 / len : r.dx, wz = r.pulled ? r.dz * 89 / len : r.dz;
        EXPECT_NEAR((pd(SS_PD_X) - 5 * U) / double(U), wx, 0.01) << r.dx << " " << r.dz;
        EXPECT_NEAR((pd(SS_PD_Z) + 7 * U) / double(U), wz, 0.01) << r.dx << " " << r.dz;
        EXPECT_EQ(pd(SS_PD_Y), 1234);
    }
    set_pd(SS_PD_X, 5 * U + 90 * U);
    set_pd(SS_PD_Z, -7 * U);
    ss_clamp_radius(P, 89);
    EXPECT_EQ(pd(SS_PD_X), 5 * U + 89 * U) << "exactly 89 along an axis";
    EXPECT_EQ(pd(SS_PD_Z), -7 * U);
}

TEST_F(SsPlayer, TubePlacementTurnsTheRollBySidewaysSpeed) {
    stand(1, 200 * U, 0);
    EXPECT_EQ(flags(), 0x03u);
    const s32 axis = rail32(SS_PR_Y);
    EXPECT_EQ(pd(SS_PD_Y), axis + SS_TUBE_RADIUS) << "the tube's bottom lies below the line";
    // Sideways speed becomes a turn about the tube. 14.0 gives 1316 angle units, which is 94 for
    // each 1.0 of speed, or a little over 7 degrees a tick.
    set_pd(SS_PD_SIDE, 14 * U);
    ss_plr_place_on_tube(P);
    EXPECT_EQ(mem_rs16(MOT + SS_PM_ROLL_STEP), 1316);
    EXPECT_EQ(rail16(SS_PR_ROLL), 1316);
    // Set one step short of a half turn. The speed of 14.0 is still in force, so the placement
    // adds 1316 and ends exactly at 0x8000.
    set_rail16(SS_PR_ROLL, 0x8000 - 1316);
    ss_plr_place_on_tube(P);
    EXPECT_NEAR(pd(SS_PD_Y), axis - SS_TUBE_RADIUS, 16) << "upside down at the top";
}

// Right after a tube placement at a roll, with the sideways and vertical speeds given.
struct tube_row {
    u32 roll;
    s32 side, vert;
    u16 cork;
    u32 want_flags;
    s32 want_side; // after the landing
    int surface;   // 0 lower, 1 upper, 2 kept
};

TEST_F(SsPlayer, LandingOnTheTube) {
    // The player drops from the roof when the roll lies from 0x6401 to 0x9C00, the sideways speed
    // is under 4.0, the vertical speed points down and no corkscrew turns them. The drop keeps the
    // height, leaves flags 0x02 and reverses the sideways speed: 0x3FFFF drops while 4.0 holds.
    // With a rising vertical speed the player lands on the upper surface, and the sideways speed
    // is reversed there as well.
    const tube_row rows[] = {
        {0x0000, 0, 0x5800, 0, 0x03, 0, 0},
        {0x4000, 3 * U, 0x5800, 0, 0x03, 3 * U, 0},
        {0x8000, 3 * U, 0x5800, 0, 0x02, -3 * U, 2},
        {0x8000, 4 * U, 0x5800, 0, 0x03, 4 * U, 1},
        {0x8000, 0x3FFFF, 0x5800, 0, 0x02, -0x3FFFF, 2},
        {0x8000, -3 * U, -0x1000, 0, 0x03, 3 * U, 1},
        {0x6400, 3 * U, 0x5800, 0, 0x03, 3 * U, 1},
        {0x6401, 3 * U, 0x5800, 0, 0x02, -3 * U, 2},
        {0x9C00, 3 * U, 0x5800, 0, 0x02, -3 * U, 2},
        {0x9C01, 3 * U, 0x5800, 0, 0x03, 3 * U, 1},
        {0x8000, 3 * U, 0x5800, 0x0100, 0x03, 3 * U, 1},
        {0x5000, 0, 0x5800, 0, 0x03, 0, 1},
    };
    for (const tube_row &r : rows) {
        // stand makes a landing of its own, so the bank, speeds, corkscrew word and flags of the
        // row are written after it and the landing under test runs again from them.
        stand(1, 200 * U, static_cast<u32>(r.roll));
        set_rail16(SS_PR_BANK, 0x0300);
        const s32 y = pd(SS_PD_Y);
        set_pd(SS_PD_SIDE, r.side);
        set_pd(SS_PD_VERT, r.vert);
        mem_w16(MOT + SS_PM_CORKSCREW, r.cork);
        // Starts with only the platform bit set. No wanted value contains 0x40, so the landing
        // must clear it as well as set its own bits.
        mem_w8(FIG + SS_FIG_FLAGS, 0x40);
        ss_plr_land_tube(P);
        const s32 upper = rail32(SS_PR_UPPER), lower = rail32(SS_PR_LOWER);
        EXPECT_LE(upper, lower);
        EXPECT_EQ(flags(), r.want_flags) << std::hex << r.roll << " " << r.side;
        EXPECT_EQ(pd(SS_PD_SIDE), r.want_side) << std::hex << r.roll << " " << r.side;
        switch (r.surface) {
        case 0:
            EXPECT_EQ(pd(SS_PD_Y), lower);
            EXPECT_EQ(pd16(SS_PD_ANGLE_X), 0x0300);
            EXPECT_EQ(rail16(SS_PR_BANK), 0x0300);
            break;
        case 1:
            EXPECT_EQ(pd(SS_PD_Y), upper) << std::hex << r.roll;
            // On the upper surface the figure is upside down and the bank is mirrored about a half
            // turn: 0x0300 becomes 0x7D00, in the player's angle and in the rail record alike.
            EXPECT_EQ(pd16(SS_PD_ANGLE_X), 0x8000 - 0x0300) << std::hex << r.roll;
            EXPECT_EQ(rail16(SS_PR_BANK), 0x8000 - 0x0300);
            break;
        default: EXPECT_EQ(pd(SS_PD_Y), y); break;
        }
        if (r.cork) {
            EXPECT_EQ(pd(SS_PD_VERT), 0) << "a corkscrew holds the player";
        }
    }
    // At the side of the tube both heights meet.
    stand(1, 200 * U, 0x4000);
    // At a quarter turn the player is level with the tube's centre, where the upper and lower
    // halves join, so the two heights must be equal to the last bit.
    EXPECT_EQ(rail32(SS_PR_UPPER), rail32(SS_PR_LOWER));
}

TEST_F(SsPlayer, SurfaceChoiceByPlatformAndCourseJump) {
    // The platform bit wins however far the course has jumped, here 500 units. Without it the
    // course height is compared with the rail's: a difference of exactly the radius either way
    // still counts as the tube, and one step of 1/65536 more is off the course.
    const struct {
        u8 fl;
        s32 dy;
        ss_surface want;
    } rows[] = {{0x40, 500 * U, SS_SURF_PLATFORM},    {0, 0, SS_SURF_TUBE},
                {0, SS_TUBE_RADIUS, SS_SURF_TUBE},    {0, -SS_TUBE_RADIUS, SS_SURF_TUBE},
                {0, SS_TUBE_RADIUS + 1, SS_SURF_OFF}, {0, -SS_TUBE_RADIUS - 1, SS_SURF_OFF}};
    for (const auto &r : rows) {
        set_rail32(SS_PR_Y, 40 * U);
        mem_w32(SV_ss_course_y.addr, static_cast<u32>(40 * U + r.dy));
        mem_w8(FIG + SS_FIG_FLAGS, r.fl);
        EXPECT_EQ(ss_player_surface_choice(P), r.want) << r.dy;
    }
}

// --- Airborne
// -------------------------------------------------------------------------------------

TEST_F(SsPlayer, LandingOnTheFloor) {
    // The rows walk the player down through the two surfaces. Above the upper one no contact bit
    // is set, from it downwards 0x02 is set, and from 0x2000 (0.125) above the lower one the
    // player lands with 0x03. A player found 40 units below the floor is lifted back onto it.
    const s32 upper = -50 * U, lower = 50 * U;
    const struct {
        s32 y;
        u32 want_flags;
        bool landed;
    } rows[] = {{upper - 1, 0x00, false},     {upper, 0x02, false}, {lower - 0x2001, 0x02, false},
                {lower - 0x2000, 0x03, true}, {lower, 0x03, true},  {lower + 40 * U, 0x03, true}};
    for (int ceiling = 0; ceiling < 2; ceiling++) {
        for (const auto &r : rows) {
            surfaces(upper, lower);
            set_rail16(SS_PR_PITCH, 0x0123);
            set_rail16(SS_PR_BANK, 0x0456);
            mem_w16(PLAYER + SS_PD_ANGLE_X, 0x1111);
            mem_w16(PLAYER + SS_PD_ANGLE_Z, 0x2222);
            set_pd(SS_PD_Y, r.y);
            // Beyond the limit on purpose: both landings must also hold the vertical speed to
            // -32.0, whether or not the player touches down.
            set_pd(SS_PD_VERT, fx(-40.0));
            // The contact bits and the platform bit start set and must be worked out anew, while
            // 0x30 must survive.
            mem_w8(FIG + SS_FIG_FLAGS, 0x43 | 0x30);
            if (ceiling)
                ss_plr_land_floor_level(P);
            else
                ss_plr_land_floor(P);
            EXPECT_EQ(flags(), 0x30 | r.want_flags) << ceiling << " " << r.y;
            EXPECT_EQ(pd(SS_PD_Y), r.landed ? lower : r.y);
            EXPECT_EQ(pd(SS_PD_VERT), fx(-32.0));
            // On landing the floor's bank goes to angle X and its pitch to angle Z. In the air the
            // two routines differ: the level one sets both angles to 0 and the other leaves them
            // alone.
            const s32 ax = r.landed ? 0x0456 : ceiling ? 0 : 0x1111;
            const s32 az = r.landed ? 0x0123 : ceiling ? 0 : 0x2222;
            EXPECT_EQ(pd16(SS_PD_ANGLE_X), ax) << ceiling << " " << r.y;
            EXPECT_EQ(pd16(SS_PD_ANGLE_Z), az) << ceiling << " " << r.y;
        }
    }
}

// One air tick of state 3 (or 8) high above a level straight, facing along it.
void air_tick(const ss_player_blk &p) {
    // The accelerations must be worked out first, because the step after them applies what the
    // motion record holds. Calling the step alone would reuse those of the tick before.
    ss_plr_accel_air(p);
    ss_air_start(p, 1);
}

TEST_F(SsPlayer, AirSpeedsDragGravityAndDecay) {
    // Above 14.0 a tick costs the drag of 0.046875 plus 0.375, so 16.0 falls by 0.421875 until it
    // reaches 13.890625. From there only the 0.375 is taken, giving 13.515625. At 11.875 nothing
    // more is lost, and 9.0 is raised to the lowest speed of 10.0.
    const struct {
        double fwd;
        std::vector<double> want;
    } rows[] = {
        {9.0, {10.0, 10.0}},
        {16.0, {15.578125, 15.15625, 14.734375, 14.3125, 13.890625, 13.515625}},
        {12.25, {11.875, 11.875}},
    };
    for (const auto &r : rows) {
        stand(1, 100 * U, 0);
        set_fig(3, 0, 0);
        pads(0, 0);
        set_pd(SS_PD_FORWARD, fx(r.fwd));
        for (double w : r.want) {
            air_tick(P);
            EXPECT_EQ(pd(SS_PD_FORWARD), fx(w)) << r.fwd;
        }
    }
    // Sideways: x 0.978515625 a tick, never beyond 14.0.
    stand(1, 100 * U, 0);
    set_fig(3, 0, 0);
    set_pd(SS_PD_FORWARD, 12 * U);
    set_pd(SS_PD_SIDE, 8 * U);
    air_tick(P);
    EXPECT_EQ(pd(SS_PD_SIDE), ss_fx_mul(8 * U, 0xFA80));
    set_pd(SS_PD_SIDE, 20 * U);
    air_tick(P);
    EXPECT_EQ(pd(SS_PD_SIDE), 14 * U);
    // Gravity by state, and the vertical clamp.
    const struct {
        // States 8 and 9 fall by 0x4000 (0.25) a tick, the other states tried by 0x5800 (0.34375).
        // The result is then held between -32.0 and 10.0, which is why 9.9 ends at 10.0 and not at
        // 10.24.
        s32 st;
        s32 vert, want;
    } grav[] = {{3, 0, 0x5800},       {4, 0, 0x5800},         {8, 0, 0x4000},
                {9, -U, -U + 0x4000}, {3, fx(9.9), fx(10.0)}, {3, fx(-40.0), fx(-32.0)},
                {6, 0, 0x5800}};
    for (const auto &g : grav) {
        stand(1, 100 * U, 0);
        set_fig(g.st, 0, 0);
        set_pd(SS_PD_VERT, g.vert);
        air_tick(P);
        EXPECT_EQ(pd(SS_PD_VERT), g.want) << g.st << " " << g.vert;
    }
}

TEST_F(SsPlayer, AirStepClearsBankAndRollOnlyWithItsFlag) {
    for (s32 flag = 0; flag < 2; flag++) {
        stand(1, 100 * U, 0x0400);
        set_fig(6, 0, 2);
        // Written again after stand, so that the start value does not depend on what the landing
        // made of the roll.
        set_rail16(SS_PR_ROLL, 0x0400);
        ss_air_start(P, flag);
        EXPECT_EQ(rail16(SS_PR_ROLL), flag ? 0 : 0x0400) << flag;
    }
}

TEST_F(SsPlayer, FallingInAnimation6TurnsTo7Near32AboveTheFloor) {
    stand(1, 100 * U, 0);
    const s32 floor_y = pd(SS_PD_Y);
    for (double above : {80.0, 40.0, 31.0}) {
        set_fig(4, 0, 6);
        // Subtracting raises the player, as y grows downwards.
        set_pd(SS_PD_Y, floor_y - fx(above));
        set_pd(SS_PD_VERT, 0);
        set_pd(SS_PD_FORWARD, 12 * U);
        ss_plr_air_fall(P);
        // Measured after the step, since the fall has moved the player and looked up the floor
        // again. The expected animation follows from this new gap, not from the starting height.
        const double now = (rail32(SS_PR_LOWER) - pd(SS_PD_Y)) / double(U);
        EXPECT_EQ(anim(), now < 32.0 ? 7 : 6) << above << " " << now;
    }
}

// --- Jump
// ----------------------------------------------------------------------------------------------

TEST_F(SsPlayer, JumpLaunchOnLevelAndSloped) {
    // The launch is the cosine of the pitch times -7.25, but only -2.0 remains of that once the
    // slope reaches 0x1000. The pair at -0x1000 and -0x0FFF fixes the edge. Upwards is negative.
    const struct {
        s32 pitch, bank;
        s8 type;
        double fwd;
        s32 vert; // 16.16
    } rows[] = {
        {0, 0, 1, 14.0, fx(-7.25)},
        {-0x1000, 0, 1, 14.0, ss_fx_mul(ss_Math_Cos(0xF000), -2 * U)},
        {-0x0FFF, 0, 1, 14.0, ss_fx_mul(ss_Math_Cos(0xF001), fx(-7.25))},
    };
    for (const auto &r : rows) {
        ci::put_node(1, r.type, 0, 0, 0, 0);
        ci::put_place(PLAYER, 1, 0);
        set_rail16(SS_PR_PITCH, r.pitch);
        set_rail16(SS_PR_BANK, r.bank);
        set_pd(SS_PD_FORWARD, fx(r.fwd));
        ring_reset();
        Ss_PlayerJump(PLAYER, FIG, MOT);
        EXPECT_EQ(pd(SS_PD_VERT), r.vert) << r.pitch;
        EXPECT_EQ(mem_rs16(FIG + SS_FIG_JUMP), 1);
        EXPECT_EQ(seqs(), (std::vector<u32>{0x0000})) << "sound (1, 0, 0)";
    }
    // A bank leans the launch sideways.
    set_rail16(SS_PR_PITCH, 0);
    set_rail16(SS_PR_BANK, 0x2000);
    Ss_PlayerJump(PLAYER, FIG, MOT);
    // Half the bank is used, with its sign turned: 0x2000 becomes 0xF000, or -22.5 degrees, and
    // the sideways speed comes out near -2.77.
    EXPECT_EQ(pd(SS_PD_SIDE), -ss_fx_mul(fx(-7.25), ss_Math_Sin(0xF000)));
}

TEST_F(SsPlayer, JumpHoldAddsLiftForAtMost29TicksAndEndsOnRelease) {
    for (int release_at : {-1, 5}) {
        set_rail16(SS_PR_PITCH, 0);
        // The jump word counts the ticks of lift: it starts at 1 and lift ends at 30, which leaves
        // 29 boosts. At 0x2C00 (0.171875) each, a jump held to the end gains about 4.98 of upward
        // speed.
        mem_w16(FIG + SS_FIG_JUMP, 1);
        set_pd(SS_PD_VERT, 0);
        int boosts = 0;
        for (int t = 0; t < 40; t++) {
            pads(t == release_at ? 0 : 0x0040, 0);
            const s32 before = pd(SS_PD_VERT);
            Ss_PlayerJumpHold(PLAYER, FIG, MOT);
            if (pd(SS_PD_VERT) != before) {
                EXPECT_EQ(before - pd(SS_PD_VERT), 0x2C00);
                boosts++;
            }
        }
        EXPECT_EQ(boosts, release_at < 0 ? 29 : release_at) << release_at;
        // A release also sets the word straight to 30, so pressing the button again in the air
        // cannot resume the lift.
        EXPECT_EQ(mem_rs16(FIG + SS_FIG_JUMP), 30);
    }
    // On a slope only the first part of the lift.
    set_rail16(SS_PR_PITCH, 0x1000);
    mem_w16(FIG + SS_FIG_JUMP, 1);
    set_pd(SS_PD_VERT, 0);
    // The other jump button holds the lift just as well. At a pitch of 0x1000 the boost shrinks
    // from 0x2C00 to 0x1000.
    pads(0x0020, 0);
    Ss_PlayerJumpHold(PLAYER, FIG, MOT);
    EXPECT_EQ(pd(SS_PD_VERT), -0x1000);
}

// --- State machine
// ---------------------------------------------------------------------------------

struct transition {
    // One row of the input table: the figure's state, flags and animation beforehand, the pad
    // words, and the state and animation wanted after a single input step.
    const char *name;
    s32 from;
    u8 fl;
    s32 an;
    u16 held, pressed;
    s32 to, to_anim;
};

TEST_F(SsPlayer, InputTransitions) {
    // Bits 0x01 and 0x40 both count as standing, and 0x02 alone does not. The bomb bit 0x04 wins
    // over thrust and over a jump pressed in the same tick. Flag 0x20 keeps a pose going. With A
    // and B pressed together a runner jumps, but a rolling player stops rolling, so the order of
    // the two tests differs between those states.
    const transition rows[] = {
        {"release", 0, 0x00, 4, 0, 0, 4, 5},
        {"still held", 0, 0x10, 4, 0, 0, 0, 4},
        {"jump", 2, 0x03, 1, 0x40, 0x40, 3, 0},
        {"jump C", 1, 0x03, 1, 0x20, 0x20, 3, 0},
        {"roll", 2, 0x03, 1, 0x10, 0x10, 5, 0},
        {"A and B: jump", 2, 0x03, 1, 0x50, 0x50, 3, 0},
        {"run off", 2, 0x02, 1, 0, 0, 9, 1},
        {"run on", 2, 0x01, 1, 0, 0, 2, 1},
        {"platform", 2, 0x40, 1, 0, 0, 2, 1},
        {"rise to fall", 3, 0x00, 0, 0, 0, 4, 0},
        {"rise lands", 3, 0x01, 0, 0, 0, 1, 0},
        {"fall lands", 4, 0x03, 5, 0, 0, 1, 5},
        {"thrown lands", 8, 0x40, 12, 0, 0, 1, 12},
        {"falling in air", 9, 0x02, 14, 0, 0, 9, 14},
        {"roll ends", 5, 0x03, 6, 0x10, 0x10, 1, 7},
        {"A and B: roll ends", 5, 0x03, 6, 0x50, 0x50, 1, 7},
        {"roll jumps", 5, 0x03, 6, 0x40, 0x40, 3, 6},
        {"roll off", 5, 0x00, 6, 0, 0, 3, 6},
        {"bomb", 4, 0x04, 5, 0, 0, 6, 2},
        {"bomb and thrust", 1, 0x0D, 1, 0, 0, 6, 2},
        {"hit lands", 6, 0x07, 2, 0, 0, 7, 2},
        {"hit flies", 6, 0x04, 2, 0, 0, 6, 2},
        {"hit recovering", 7, 0x07, 2, 0, 0, 7, 2},
        {"hit over", 7, 0x07, 3, 0, 0, 1, 3},
        {"pose held", 10, 0x23, 10, 0, 0, 10, 10},
        {"pose over", 11, 0x03, 11, 0, 0, 1, 1},
        {"13 over", 13, 0x03, 1, 0, 0, 1, 1},
        {"goal levels", 12, 0x33, 1, 0, 0, 17, 21},
        {"goal over", 12, 0x03, 1, 0, 0, 1, 1},
        {"goal held", 12, 0x23, 1, 0, 0, 12, 1},
        {"14 nothing", 14, 0x00, 1, 0x40, 0x40, 14, 1},
        {"17 nothing", 17, 0x00, 1, 0x40, 0x40, 17, 1},
        {"18 nothing", 18, 0x00, 1, 0x40, 0x40, 18, 1},
        {"leap in air", 15, 0x02, 0, 0, 0, 15, 0},
        {"leap lands short", 16, 0x01, 0, 0, 0, 11, 11},
        {"bomb while falling", 9, 0x06, 14, 0, 0, 6, 2},
        {"bomb while rolling", 5, 0x07, 6, 0x40, 0x40, 6, 2},
    };
    for (const transition &r : rows) {
        // Roll and bank are given different values, 0x0100 and 0x0222, so that the check after a
        // landing can tell whether the roll was really replaced by the bank.
        stand(1, 100 * U, 0x0100);
        set_rail16(SS_PR_BANK, 0x0222);
        set_fig(r.from, r.fl, r.an);
        set_pd(SS_PD_VERT, 0x100);
        pads(r.held, r.pressed);
        Ss_PlayerStateInput(PLAYER, FIG, MOT);
        EXPECT_EQ(state(), r.to) << r.name;
        EXPECT_EQ(anim(), r.to_anim) << r.name;
        // The left-out states are already on the ground or end a pose. What remains are the
        // returns to running from the air and from being hit.
        if (r.to == 1 && r.from != 1 && r.from != 5 && r.from != 10 && r.from != 11 &&
            r.from != 12 && r.from != 13) {
            EXPECT_EQ(rail16(SS_PR_ROLL), 0x0222) << r.name << ": the roll takes the bank";
        }
    }
}

// State 3 serves both a real jump and a roll that ran off an edge, which is why its input step
// lifts here without any launch before it.
TEST_F(SsPlayer, RollingOffAnEdgeFliesWithoutALaunchButTheHoldStillLifts) {
    stand(1, 100 * U, 0);
    set_fig(5, 0x00, 6);
    mem_w16(FIG + SS_FIG_JUMP, 0);
    set_pd(SS_PD_VERT, 0);
    set_pd(SS_PD_SIDE, 0);
    pads(0x0040, 0);
    ring_reset();
    Ss_PlayerStateInput(PLAYER, FIG, MOT);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(pd(SS_PD_VERT), 0) << "no launch";
    EXPECT_TRUE(seqs().empty());
    // The rise's input then lifts while A is held, counting the jump word up from 0.
    Ss_PlayerStateInput(PLAYER, FIG, MOT);
    EXPECT_EQ(mem_rs16(FIG + SS_FIG_JUMP), 1);
    EXPECT_EQ(pd(SS_PD_VERT), -0x2C00);
}

TEST_F(SsPlayer, ReleaseDropsThePlayerAt14) {
    stand(1, 100 * U, 0);
    set_fig(0, 0, 4);
    // A face request left over from following the partner: the release has to set it back to 0.
    mem_w8(FIG + SS_FIG_FACE_REQ, 3);
    ring_reset();
    Ss_PlayerStateInput(PLAYER, FIG, MOT);
    EXPECT_EQ(pd(SS_PD_FORWARD), 14 * U);
    EXPECT_EQ(mem_rs16(FIG + SS_FIG_JUMP), 1);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_FACE_REQ), 0u);
    EXPECT_EQ(seqs(), (std::vector<u32>{0x0000}));
}

TEST_F(SsPlayer, ThrustLaunchesAndTheMatrixTest) {
    const struct {
        s32 from;
        u8 fl;
        bool tz;
        bool launch;
    } rows[] = {{3, 0x08, false, true},  {4, 0x08, false, true},  {8, 0x08, false, true},
                {9, 0x08, false, true},  {1, 0x09, false, false}, {2, 0x09, false, false},
                {5, 0x09, false, false}, {1, 0x09, true, true},   {2, 0x09, true, true},
                {5, 0x09, true, true},   {3, 0x28, false, false}};
    for (const auto &r : rows) {
        stand(1, 100 * U, 0);
        // The matrix is set up anew for every row, as the word written for the previous row would
        // otherwise still be there.
        ss_Mtx_Init();
        // The twelfth word of the current matrix. When it is not zero, thrust lifts a player who
        // is on the ground; when it is zero, the thrust still changes the speeds but the state
        // stays as it was.
        if (r.tz) mem_w32(ss_mtx_current() + 44, 0x100);
        set_fig(r.from, r.fl, 1);
        pads(0, 0);
        set_pd(SS_PD_FORWARD, 12 * U);
        set_mot32(SS_PM_THRUST_FWD, 2 * U);
        set_mot32(SS_PM_THRUST_VERT, -9 * U);
        set_mot32(SS_PM_THRUST_SIDE, 3 * U);
        Ss_PlayerStateInput(PLAYER, FIG, MOT);
        // Flag 0x20 puts the whole thrust off: speeds, stored values and bit 0x08 stay as they
        // are. Otherwise the stored forward part is added, 12.0 + 2.0 = 14.0, and then cleared so
        // it cannot act twice.
        const bool taken = (r.fl & 0x20) == 0;
        EXPECT_EQ(state(), r.launch ? 8 : r.from) << r.from << " " << r.tz;
        if (r.launch) {
            EXPECT_EQ(anim(), 12);
            EXPECT_EQ(mem_rs16(FIG + SS_FIG_JUMP), 1);
        }
        EXPECT_EQ(pd(SS_PD_FORWARD), taken ? 14 * U : 12 * U) << r.from;
        EXPECT_EQ(pd(SS_PD_VERT), taken ? -9 * U : pd(SS_PD_VERT));
        EXPECT_EQ(mot32(SS_PM_THRUST_FWD), taken ? 0 : 2 * U);
        EXPECT_EQ(flags() & 0x08, taken ? 0u : 0x08u) << r.from;
    }
    // A bomb in the same tick: the thrust is dropped, not committed.
    stand(1, 100 * U, 0);
    set_fig(3, 0x0C, 0);
    set_pd(SS_PD_FORWARD, 12 * U);
    set_mot32(SS_PM_THRUST_FWD, 2 * U);
    Ss_PlayerStateInput(PLAYER, FIG, MOT);
    EXPECT_EQ(state(), 6);
    EXPECT_EQ(pd(SS_PD_FORWARD), 12 * U);
    EXPECT_EQ(mot32(SS_PM_THRUST_FWD), 0);
    EXPECT_EQ(flags(), 0x04u) << "the bomb bit stays for state 7";
}

TEST_F(SsPlayer, ResultWatchStartsThePoses) {
    // Only result bits not seen before count: results 0x0A with 0x02 seen leave 0x08. The new bits
    // are matched as one value, so 0x03 starts nothing. For 0x02, 20 rings above the quota decide
    // the pose: with a quota of 50, 69 rings give 11 and 70 give 10. A roll more than 0x2000
    // either way, where 0xDFFF is -0x2001, leads to the leap of state 15 first.
    const struct {
        u8 results, seen;
        s16 rings;
        u32 roll;
        s32 to, to_anim;
    } rows[] = {
        {0x04, 0x00, 0, 0, 18, 1},        {0x0A, 0x02, 0, 0, 18, 1},
        {0x02, 0x00, 50, 0, 11, 11},      {0x02, 0x00, 69, 0, 11, 11},
        {0x02, 0x00, 70, 0, 10, 10},      {0x01, 0x00, 0, 0, 14, 1},
        {0x02, 0x02, 0, 0, 1, 1},         {0x03, 0x00, 0, 0, 1, 1},
        {0x02, 0x00, 80, 0x2000, 10, 10}, {0x02, 0x00, 80, 0x2001, 15, 0},
        {0x02, 0x00, 80, 0xDFFF, 15, 0},
    };
    for (const auto &r : rows) {
        stand(1, 100 * U, 0);
        set_rail16(SS_PR_ROLL, static_cast<s32>(r.roll));
        mem_w16(SV_ss_quota_first.addr, 50);
        mem_w16(SV_ss_rings.addr, static_cast<u16>(r.rings));
        mem_w8(SV_ss_result_flags.addr, r.results);
        mem_w8(FIG + SS_FIG_RESULTS, r.seen);
        set_fig(1, 0x03, 1);
        set_pd(SS_PD_FORWARD, 20 * U);
        pads(0, 0);
        Ss_PlayerStateInput(PLAYER, FIG, MOT);
        EXPECT_EQ(state(), r.to) << std::hex << int(r.results) << " " << r.roll;
        EXPECT_EQ(anim(), r.to_anim) << std::hex << int(r.results) << " " << r.roll;
        // The bits are copied even when no pose starts, so an unmatched combination is not looked
        // at again on the next tick.
        EXPECT_EQ(mem_r8(FIG + SS_FIG_RESULTS), r.results);
        const bool pose = r.to != 1;
        EXPECT_EQ(flags() & 0x20, pose ? 0x20u : 0u);
        if (pose && r.to != 15) {
            EXPECT_EQ(pd(SS_PD_FORWARD), 14 * U) << "the pose caps the speed";
        }
    }
    // The copy is taken only in state 1.
    stand(1, 100 * U, 0);
    mem_w8(SV_ss_result_flags.addr, 0x01);
    mem_w8(FIG + SS_FIG_RESULTS, 0);
    set_fig(2, 0x03, 1);
    Ss_PlayerStateInput(PLAYER, FIG, MOT);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_RESULTS), 0u);
    EXPECT_EQ(state(), 2);
}

TEST_F(SsPlayer, EventPoseCapsForwardSpeed) {
    // 14.0 itself passes unchanged and only faster speeds are cut. Slower ones are not raised, so
    // 9.0 stays 9.0.
    for (double f : {9.0, 14.0, 14.5, 30.0}) {
        set_pd(SS_PD_FORWARD, fx(f));
        set_fig(1, 0, 1);
        ss_plr_start_pose(P, 10, 10);
        EXPECT_EQ(pd(SS_PD_FORWARD), fx(f > 14 ? 14.0 : f));
        EXPECT_EQ(state(), 10);
        EXPECT_EQ(flags(), 0x20u);
    }
}

TEST_F(SsPlayer, FirstQuotaWhileRolledLeapsThenTakesThePoseOnLanding) {
    stand(1, 100 * U, 0x6000);
    set_rail16(SS_PR_ROLL, 0x6000);
    // 55 rings are over the quota of 50 but under 70, so the pose taken after the leap must be 11
    // and not 10.
    mem_w16(SV_ss_quota_first.addr, 50);
    mem_w16(SV_ss_rings.addr, 55);
    mem_w8(SV_ss_result_flags.addr, 0x02);
    set_fig(1, 0x03, 1);
    set_pd(SS_PD_FORWARD, 14 * U);
    pads(0, 0);
    Ss_PlayerUpdate(PLAYER, FIG, MOT);
    EXPECT_EQ(state(), 15);
    int t = 0;
    // The bound of 400 ticks turns a leap that never lands into a failed check instead of an
    // endless loop.
    while (state() == 15 && t < 400) {
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        t++;
    }
    EXPECT_LT(t, 400) << "never landed";
    // The landing tick runs state 1 then the pose; the next input step keeps it.
    EXPECT_EQ(state(), 11);
    EXPECT_EQ(anim(), 11);
    EXPECT_NE(flags() & 0x20, 0u);
}

TEST_F(SsPlayer, MotionTransitions) {
    // State 1 falls before its input when nothing holds it.
    const struct {
        s32 an;
        u8 fl;
        s32 to;
    } falls[] = {{1, 0x00, 9}, {16, 0x02, 9}, {7, 0x00, 1}, {1, 0x40, 1}};
    // Animation 7 is exempt from the fall, and the platform bit 0x40 holds the player up as well
    // as 0x01 does. Bit 0x02 without 0x01 is no support.
    for (const auto &f : falls) {
        stand(1, 100 * U, 0);
        set_fig(1, f.fl, f.an);
        pads(0, 0);
        // Routines that do nothing: only the fall check acts.
        for (u32 s : {1u, 9u}) {
            // Offset 0x0002 leads to no known routine. State 9 is blanked as well, because the
            // update goes on with the new state after the fall, and its own steps could change the
            // result.
            mem_w16(ss_at(ST_ss_plr_input_offs, s), 0x0002);
            mem_w16(ss_at(ST_ss_plr_motion_offs, s), 0x0002);
        }
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        EXPECT_EQ(state(), f.to) << f.an << " " << int(f.fl);
        if (f.to == 9) {
            EXPECT_EQ(anim(), 15);
        }
    }
    // The blanked words would otherwise stay in the image and keep the real routines of states 1
    // and 9 from running below.
    spi::put_tables();
    // Running: speed 20.0 or more is state 2 (animation 16), slower state 1.
    for (double f : {19.75, 20.0}) {
        stand(1, 100 * U, 0);
        set_fig(1, 0x03, 1);
        set_pd(SS_PD_FORWARD, fx(f));
        ss_run_body(P);
        // 0x13FFFF is one step below 20.0. The step changes the speed before it is tested, so the
        // expectation reads the speed it left and not the one it was given.
        const bool fast = pd(SS_PD_FORWARD) > 0x13FFFF;
        EXPECT_EQ(state(), fast ? 2 : 1) << f;
        EXPECT_EQ(anim(), fast ? 16 : 1) << f;
    }
    // State 8 turns into 9 once the rise slows below 2.0 a tick.
    for (s32 v : {-0x20000 - 0x4000, -0x1FFFF - 0x4000}) {
        stand(1, 100 * U, 0);
        set_fig(8, 0, 12);
        // Sixty units up, so that the floor is out of reach and the change of state comes from the
        // speed alone.
        set_pd(SS_PD_Y, pd(SS_PD_Y) - 60 * U);
        set_pd(SS_PD_VERT, v);
        set_pd(SS_PD_FORWARD, 12 * U);
        pads(0, 0);
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        EXPECT_EQ(pd(SS_PD_VERT), v + 0x4000);
        // State 8 falls by 0x4000, so the two starts end at -0x20000 and -0x1FFFF. Exactly 2.0
        // upwards still counts as the throw; one step slower is a fall.
        EXPECT_EQ(state(), v + 0x4000 >= -0x1FFFF ? 9 : 8) << v;
        EXPECT_EQ(anim(), v + 0x4000 >= -0x1FFFF ? 14 : 12) << v;
    }
    // Rolling: fast keeps rolling, slow runs.
    for (double f : {10.0, 12.0}) {
        stand(1, 100 * U, 0);
        set_fig(5, 0x03, 0);
        set_pd(SS_PD_FORWARD, fx(f));
        pads(0, 0);
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        // One tick of drag leaves 12.0 at about 11.95, still above 10.0, so the roll goes on. At
        // 10.0, the lowest speed, it turns into running.
        EXPECT_EQ(state(), f > 10 ? 5 : 1) << f;
        EXPECT_EQ(anim(), f > 10 ? 6 : 1) << f;
    }
}

TEST_F(SsPlayer, OffTheCourseFalls) {
    // A node whose start lies far below the one before: the course point drops out of the tube.
    ci::put_node(2, 1, 0, 0, 500 * U, 2 * 0x03552E44);
    // Each ground state has its own way of falling: running goes to 9, rolling to 4, and a player
    // who has been hit goes back to 6 with animation 2 unchanged.
    const struct { s32 from, to, to_anim; } rows[] = {{1, 9, 15}, {5, 4, 0}, {7, 6, 2}};
    for (const auto &r : rows) {
        // Four units before the end of node 1. At 14.0 a tick the player crosses into node 2 in a
        // single update and meets the drop of 500 units there.
        stand(1, 0x03552E44 - 4 * U, 0);
        set_fig(r.from, 0x03, r.from == 7 ? 2 : r.from == 5 ? 0 : 1);
        set_pd(SS_PD_FORWARD, 14 * U);
        pads(0, 0);
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        EXPECT_EQ(state(), r.to) << r.from;
        EXPECT_EQ(anim(), r.to_anim) << r.from;
        EXPECT_EQ(flags() & 0x43, 0u) << r.from;
    }
}

TEST_F(SsPlayer, HitRunHoldsThePlayerCloserOnTheTubeSide) {
    // At a roll of 0x3000 the player hangs 67.5 degrees round the tube, so most of the radius is
    // horizontal distance. State 7 is pulled in to 89 whole units, hence below 90, while state 1
    // keeps the full distance.
    for (s32 st : {7, 1}) {
        stand(1, 100 * U, 0x3000);
        set_fig(st, st == 7 ? 0x07 : 0x03, st == 7 ? 2 : 1);
        set_pd(SS_PD_FORWARD, 12 * U);
        pads(0, 0);
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        const double dx = (pd(SS_PD_X) - rail32(SS_PR_X)) / double(U);
        const double dz = (pd(SS_PD_Z) - rail32(SS_PR_Z)) / double(U);
        const double d = std::hypot(dx, dz);
        if (st == 7)
            EXPECT_LT(d, 90.0);
        else
            EXPECT_GT(d, 90.0) << "the tube allows the full radius";
    }
}

TEST_F(SsPlayer, FollowingThePartnerAndItsFace) {
    mem_w32(SV_ss_partner_data.addr, PARTNER);
    ci::put_place(PARTNER, 1, 123 * U);
    // Node 1 begins one straight, 0x03552E44, along Z, so this position agrees with the place of
    // 123 units into node 1 written above.
    ci::put_position(PARTNER, 1 * U, 2 * U, 0x03552E44 + 123 * U);
    mem_w32(PARTNER + SS_PD_FORWARD, 14 * U);
    mem_w32(PARTNER + SS_PD_SIDE, 3 * U);
    const struct {
        u16 cam, yaw;
        u32 face;
    } rows[] = {{0xC000, 0xC000, 0}, {0xC001, 0xC000, 0}, {0x4000, 0xC000, 3},
                {0x0000, 0x6000, 3}, {0x0000, 0x5800, 0}, {0x0000, 0x2800, 2}};
    for (const auto &r : rows) {
        // Flags 0x30 keep the player in state 0, since without them the input step would release
        // it. They are written for every row together with the state.
        set_fig(0, 0x30, 4);
        // A number that no row expects, so that the rows wanting 0 prove that the face is written
        // and not merely left alone.
        mem_w8(FIG + SS_FIG_FACE_REQ, 9);
        mem_w16(SV_ss_cam_heading.addr, r.cam);
        mem_w16(PLAYER + SS_PD_ANGLE_Y, r.yaw);
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        EXPECT_EQ(state(), 0);
        EXPECT_EQ(pd(SS_PD_FORWARD), 14 * U);
        EXPECT_EQ(pd(SS_PD_SIDE), 3 * U);
        EXPECT_EQ(pd(SS_PD_X), 1 * U);
        EXPECT_EQ(mem_r8(FIG + SS_FIG_FACE_REQ), r.face) << std::hex << r.cam << " " << r.yaw;
    }
}

// --- Long run ------------------------------------------------------------------------------------

// Straights, turns both ways, a spiral, a corkscrew and a bend, then straights to the end.
void long_course(void) {
    ci::chain({1,  1, 2, 1, 9, 1, 17, 1, 24, 25, 26, 27, 1, 3, 7, 1, 42,
               41, 1, 1, 1, 1, 1, 1,  1, 1,  1,  1,  1,  1, 1, 1, 1, 1},
              {0, 0, 0, 0});
}

// A pad script of steering, jumps and rolls: the held and newly pressed words of tick t.
void script(u32 t, u16 *held, u16 *pressed) {
    u16 h = 0;
    // Left is held in ticks 90 to 179 of every 270 and right in ticks 140 to 209 of every 280. On
    // the first round both are down from 140 to 179, which exercises the entry for opposite
    // directions.
    if ((t / 90) % 3 == 1) h |= 0x0004;
    if ((t / 70) % 4 == 2) h |= 0x0008;
    // A goes down for 16 ticks in every 400 and B for 3 in every 610. Such different periods let
    // jumps and rolls meet changing steering and changing pieces of the course.
    if (t % 400 >= 200 && t % 400 < 216) h |= 0x0040;
    if (t % 610 >= 500 && t % 610 < 503) h |= 0x0010;
    // Kept between calls to find the newly pressed bits, so ticks must be asked for in order.
    // Clearing it at tick 0 lets a second run see the same presses as the first.
    static u16 prev = 0;
    if (t == 0) prev = 0;
    *held = h;
    *pressed = static_cast<u16>(h & ~prev);
    prev = h;
}

// Plays the script once and returns a byte trail of the player's records after every tick. Broken
// limits go to faults and the states met are added to visited as bits. It rebuilds the course and
// the player itself, so it can run twice within one test.
std::vector<u8> long_run(std::vector<std::string> *faults, u32 *visited) {
    long_course();
    spi::put_player(PLAYER);
    // Must follow put_player, which clears the data area and the place with it.
    ci::put_place(PLAYER, 0, 50 * U);
    mem_w8(FIG + SS_FIG_FLAGS, 0); // let go at once: state 0 drops the player
    std::vector<u8> trail;
    for (u32 t = 0; t < 2000; t++) {
        u16 h, n;
        script(t, &h, &n);
        pads(h, n);
        ring_reset();
        Ss_PlayerUpdate(PLAYER, FIG, MOT);
        const s32 vert = pd(SS_PD_VERT), side = pd(SS_PD_SIDE);
        // The same limits that the step tests show: -32.0 to 10.0 vertically and 14.0 either way
        // sideways. The ends are allowed, since a clamped speed sits exactly on them.
        if (vert < -32 * U || vert > 10 * U) faults->push_back("vertical " + std::to_string(t));
        if (side < -14 * U || side > 14 * U) faults->push_back("sideways " + std::to_string(t));
        const s32 st = state();
        if (st < 0 || st > 18)
            faults->push_back("state " + std::to_string(t));
        else
            *visited |= 1u << st;
        // Within 111 units of the course line at the player's place.
        // The check's own lookup leaves the stage's course values as the step left them.
        const u32 node = mem_r8(PLAYER + SS_PD_NODE);
        const s32 dist = pd(SS_PD_DIST);
        u8 course[20];
        mem_read(course, SV_ss_course_pitch.addr, sizeof course);
        // When the lookup finds no course point there is no line to measure against, and the
        // distance check is left out for that tick.
        if (ss_CoursePosition(PLAYER)) {
            const double dx = (pd(SS_PD_X) - ss_rd(SV_ss_course_x)) / double(U);
            const double dy = (pd(SS_PD_Y) - ss_rd(SV_ss_course_y)) / double(U);
            const double dz = (pd(SS_PD_Z) - ss_rd(SV_ss_course_z)) / double(U);
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d > 111.0)
                faults->push_back("off the line " + std::to_string(t) + " " + std::to_string(d));
        }
        ci::put_place(PLAYER, node, dist);
        mem_write(SV_ss_course_pitch.addr, course, sizeof course);
        // 80 bytes of player data and 64 each of the figure, motion and rail records, 272 in all,
        // so 2000 ticks give a trail of 544000 bytes.
        u8 rec[80 + 64 * 3];
        mem_read(rec, PLAYER, 80);
        mem_read(rec + 80, FIG, 64);
        mem_read(rec + 144, MOT, 64);
        mem_read(rec + 208, RAIL, 64);
        trail.insert(trail.end(), rec, rec + sizeof rec);
    }
    return trail;
}

TEST_F(SsPlayer, LongScriptedRunStaysOnTheCourseAndRepeats) {
    std::vector<std::string> faults;
    u32 visited = 0;
    const std::vector<u8> a = long_run(&faults, &visited);
    // At most ten faults are reported, because one early slip can repeat on hundreds of the ticks
    // after it.
    for (size_t i = 0; i < faults.size() && i < 10; i++) ADD_FAILURE() << faults[i];
    // Types 24 to 27 stand at nodes 8 to 11 of the long course, counted from 0, so a node above 12
    // lies beyond them.
    EXPECT_GT(mem_r8(PLAYER + SS_PD_NODE), 12u) << "the run got past the corkscrew";
    // Running, jumping, falling and rolling all happened.
    for (int st : {1, 3, 4, 5}) EXPECT_NE(visited & (1u << st), 0u) << st;
    std::vector<std::string> again;
    // The second run starts on the image the first one left, without a new SetUp. An equal trail
    // therefore also shows that nothing left over from the first run affects the player.
    const std::vector<u8> b = long_run(&again, &visited);
    EXPECT_TRUE(a == b) << "two runs differ";
}

} // namespace
