// The stage's jointed figures: the pose step's blends, end modes and angle forms, the bounded
// animation chain, the skeletons' part matrices against a double-precision reference with the
// matrix stack left as found, the one-piece form's pattern, the morphs with their shared lists
// and refused oversized lists, and the face sequences with their patches and bounded jumps.
#include "special/ss_figure.h"
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_obj.h"
#include "special/ss_render.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/settings.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_figure_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/scene.h"
#include "tests/support/stderr_capture.h"
#include "video/render.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fi = ss_figure_image;

// The tests use the first object's data block in the pool as the figure they pose and draw.
constexpr u32 DATA = ST_ss_obj_pool.addr + SS_OBJ_DATA;
constexpr u32 FIG = ST_ss_player_figure.addr;
constexpr u32 MOT = ST_ss_player_motion.addr;
constexpr u32 POSE = ST_ss_player_pose.addr;
// This is 1.0 in the 16.16 fixed-point form that fx() turns back into doubles, so 5 * U stands for
// 5.0.
constexpr s32 U = 0x10000;
constexpr u32 SPARE_KEYS = 0x060AC000u; // key tables the tests write themselves

// Models drawn through the model drawing, with the matrix each was drawn under.
struct drawn {
    // The matrix is kept as three rows of four: the rotation sits in columns 0 to 2 and the
    // translation in elements 3, 7 and 11.
    u32 model;
    std::array<s32, 12> m;
};
std::vector<drawn> g_drawn;
// The matrix has to be copied at the moment of the draw, because the skeleton code goes on
// changing the stack and leaves it at its starting depth when it returns.
void record_draw(u32, u32, u32 model, u32) {
    drawn d{model, {}};
    const u32 cur = ss_mtx_current();
    for (u32 i = 0; i < 12; i++) d.m[i] = mem_rs32(cur + 4 * i);
    g_drawn.push_back(d);
}

// Kind 0 gets the player's figure, motion and pose records, and any other kind the partner's, so
// kinds 1 and 2 share one set of records. The block is cleared first, which leaves angles,
// position, flags and speed at zero unless a test writes them afterwards.
void put_figure_data(u32 kind) {
    mem_fill(DATA, 0, SS_OBJ_DATA_SIZE);
    const bool player = kind == 0;
    mem_w8(DATA + SS_FD_KIND, static_cast<u8>(kind));
    mem_w32(DATA + SS_FD_FIGURE, player ? FIG : ST_ss_partner_figure.addr);
    mem_w32(DATA + SS_FD_MOTION, player ? MOT : ST_ss_partner_motion.addr);
    mem_w32(DATA + SS_FD_POSE, player ? POSE : ST_ss_partner_pose.addr);
    mem_w32(DATA + SS_FD_SCALE, U);
}

// Each test starts with a fresh image, the figure data installed over it, a unit matrix on the
// stack and the player set up in DATA. The draw hook is a global, so TearDown must clear it, or
// later tests outside this fixture would record their models too.
class SsFigure : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        fi::install();
        ss_Mtx_Init();
        ss_Mtx_PushUnit();
        ss_figure_reset_for_test();
        put_figure_data(0);
        g_drawn.clear();
        ss_draw_hook = record_draw;
    }
    void TearDown() override { ss_draw_hook = nullptr; }
};

// The angle is read sign-extended, so 0xF000 comes back as -0x1000; expected values must be given
// as signed 16-bit numbers as well.
s32 pose_angle(u32 j) {
    return mem_rs16(POSE + SS_POSE_ANGLES + 2 * j);
}
s32 pose_root(u32 k) {
    return mem_rs32(POSE + SS_POSE_ROOT + 4 * k);
}
void set_fig16(u32 off, s32 v) {
    mem_w16(FIG + off, static_cast<u16>(v));
}
s32 fig16(u32 off) {
    return mem_rs16(FIG + off);
}
// Gives the pose a known starting state: one value in each angle word and one in the three root
// words. Blends start from it, and in other tests it shows whether a step overwrote or cleared the
// old contents.
void fill_pose(s16 angle, s32 root) {
    for (u32 j = 0; j < SS_POSE_WORDS; j++)
        mem_w16(POSE + SS_POSE_ANGLES + 2 * j, static_cast<u16>(angle));
    for (u32 k = 0; k < 3; k++) mem_w32(POSE + 4 * k, static_cast<u32>(root));
}
// Animation n of the player: the frames, a blend length and an end mode.
u32 g_keys_at = SPARE_KEYS;
// Returns the start of the key table. Its first halfword is the offset of frame 0 from that start,
// which the tests use to work out the address of the frame the pose step should return.
u32 put_player_anim(u32 n, const std::vector<fi::frame> &frames, u16 blend, u16 end, s16 next = 0) {
    const u32 keys = g_keys_at;
    g_keys_at = fi::put_keys(keys, frames);
    fi::put_anim(0, n, keys, blend, end, next);
    return keys;
}
// Root flags 7 mark all three root axes as held by the frame; a frame with flags 2 holds Y alone.
fi::frame flat_frame(s16 angle, s32 root, u8 mode = 0) {
    fi::frame f;
    f.mode = mode;
    f.root_flags = 7;
    for (s32 &r : f.root) r = root;
    for (s16 &a : f.angles) a = angle;
    return f;
}

// --- Pose step and blends -------------------------------------------------------------------

TEST_F(SsFigure, BlendOfFourShowsQuartersThenTheNewKeyExactly) {
    // The request differs from the current animation, so a blend of four starts. Its first three
    // ticks show the old pose plus one, two and three quarters of the way, and the fourth shows
    // the key itself.
    g_keys_at = SPARE_KEYS;
    put_player_anim(5, {flat_frame(0, 0)}, 4, SS_ANIM_END_LOOP);
    const fi::frame target = fi::marked_frame(3);
    const u32 keys = put_player_anim(7, {target, fi::marked_frame(4)}, 4, SS_ANIM_END_LOOP);
    // The blend starts from what the pose holds, not from a key of animation 5, so these values
    // are the base of the expected quarters below.
    fill_pose(0x1000, 5 * U);
    set_fig16(SS_FIG_ANIM_CUR, 5);
    set_fig16(SS_FIG_ANIM_TICK, 3);
    set_fig16(SS_FIG_ANIM_REQ, 7);
    s32 d_root[3], d_ang[SS_POSE_WORDS];
    // The shift rounds down, so four of these steps can fall up to 3 short of the target. That is
    // why the fourth tick must take the key's own values instead of adding the step once more.
    for (u32 k = 0; k < 3; k++) d_root[k] = (target.root[k] - 5 * U) >> 2;
    for (u32 j = 0; j < SS_POSE_WORDS; j++)
        d_ang[j] = static_cast<s16>(target.angles[j] - 0x1000) >> 2;
    // While blending, the step returns the pose's own angle list with pose flags 0, the full
    // three-angle form, whatever form the key has.
    for (s32 tick = 1; tick <= 3; tick++) {
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), POSE + SS_POSE_ANGLES) << tick;
        EXPECT_EQ(ss_rd(SV_ss_pose_flags), 0) << tick;
        EXPECT_EQ(fig16(SS_FIG_ANIM_TICK), 0) << "the blend does not advance the tick index";
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(pose_root(k), 5 * U + tick * d_root[k]) << tick;
        for (u32 j = 0; j < SS_POSE_WORDS; j++)
            ASSERT_EQ(pose_angle(j), static_cast<s16>(0x1000 + tick * d_ang[j]))
                << tick << " word " << j;
    }
    const u32 frame0 = keys + static_cast<u32>(mem_rs16(keys));
    // With the blend over, the frame's angles are returned in place: 2 bytes of header and three
    // root words of 4 bytes each lie before them. The tick index now advances, to 1 and then 2,
    // and key 0 is shown for both ticks.
    for (s32 tick = 4; tick <= 5; tick++) {
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), frame0 + 2 + 12) << tick;
        EXPECT_EQ(fig16(SS_FIG_ANIM_TICK), tick - 3);
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(pose_root(k), target.root[k]);
        for (u32 j = 0; j < SS_POSE_WORDS; j++) ASSERT_EQ(pose_angle(j), target.angles[j]) << j;
    }
}

TEST_F(SsFigure, AngleBlendsTakeTheShortWayRound) {
    // Differences are taken modulo 0x10000 and read as signed. From 0x1000 to 0xF000 gives 0xE000,
    // which is -0x2000, so a blend of four moves by -0x800 a tick through zero instead of by
    // 0x3800 the long way.
    struct blend_case {
        u16 from, to;
        s32 step;
    };
    const blend_case cases[] = {
        {0x7000, 0x9000, 0x800}, {0x1000, 0xF000, -0x800}, {0xF000, 0x1000, 0x800}};
    for (const blend_case &c : cases) {
        g_keys_at = SPARE_KEYS;
        put_player_anim(1, {flat_frame(static_cast<s16>(c.to), 0)}, 4, SS_ANIM_END_LOOP);
        fill_pose(static_cast<s16>(c.from), 0);
        // A current animation other than the requested one makes the request count as new, and the
        // cleared blend count means that no earlier blend is running, so each case starts its own.
        set_fig16(SS_FIG_ANIM_CUR, 0);
        set_fig16(SS_FIG_ANIM_REQ, 1);
        mem_w8(FIG + SS_FIG_BLEND, 0);
        for (s32 tick = 1; tick <= 3; tick++) {
            Ss_AnimPoseStep(DATA, FIG);
            for (u32 j = 0; j < SS_POSE_WORDS; j++)
                ASSERT_EQ(mem_r16(POSE + SS_POSE_ANGLES + 2 * j),
                          static_cast<u16>(c.from + tick * c.step))
                    << std::hex << c.from << " tick " << tick;
        }
        Ss_AnimPoseStep(DATA, FIG);
        EXPECT_EQ(mem_r16(POSE + SS_POSE_ANGLES), c.to);
    }
}

TEST_F(SsFigure, AngleModesFillThePoseInThreeAngleForm) {
    // The frame's mode byte is read as a signed number. Zero means three angles for each part, a
    // positive value leaves out the X angles altogether, and a negative one keeps X for part 0
    // alone. 0x7F and 0xFF test the two ends of the sign ranges.
    struct mode_case {
        u8 mode;
        bool x0, x_rest; // which X angles the frame holds
    };
    const mode_case cases[] = {{0x00, true, true},
                               {0x01, false, false},
                               {0x7F, false, false},
                               {0x80, true, false},
                               {0xFF, true, false}};
    for (const mode_case &c : cases) {
        g_keys_at = SPARE_KEYS;
        fi::frame f = fi::marked_frame(6, c.mode);
        f.root_flags = 2; // Y alone
        const u32 keys = put_player_anim(2, {f}, 0, SS_ANIM_END_LOOP);
        // The pose is filled with values the frame does not hold, so an X angle or root axis the
        // step failed to clear would show as 0x7777 or 3.0 instead of 0.
        fill_pose(0x7777, 3 * U);
        set_fig16(SS_FIG_ANIM_CUR, 2);
        set_fig16(SS_FIG_ANIM_TICK, 0);
        set_fig16(SS_FIG_ANIM_REQ, 2);
        const u32 frame = keys + static_cast<u32>(mem_rs16(keys));
        // The frame holds a single root word, so its angle list starts 2 + 4 bytes in. The list
        // returned is still in the frame's packed form, and the pose flags pass its mode on to the
        // drawing.
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), frame + 2 + 4) << int(c.mode);
        EXPECT_EQ(ss_rd(SV_ss_pose_flags), c.mode);
        EXPECT_EQ(pose_root(0), 0);
        EXPECT_EQ(pose_root(1), f.root[1]);
        EXPECT_EQ(pose_root(2), 0);
        for (u32 k = 0; k < SS_FIG_PARTS; k++)
            for (u32 a = 0; a < 3; a++) {
                // The three words of a part are its Z, Y and X angles in that order, so a is 2 for
                // the X angle, the one the mode may leave out.
                const bool held = a < 2 || (k == 0 ? c.x0 : c.x_rest);
                ASSERT_EQ(pose_angle(3 * k + a), held ? f.angles[3 * k + a] : 0)
                    << "mode " << int(c.mode) << " part " << k << " axis " << a;
            }
    }
}

// Keys shown by consecutive pose steps, by the first angle word (marked frames).
std::vector<s32> keys_shown(int ticks) {
    // The first angle word of a marked frame gives its number as angle / 0x100 - 1, so 0x200 reads
    // as key 1. Animations used with this need a blend length of 0, or blended angles would give
    // wrong numbers.
    std::vector<s32> out;
    for (int i = 0; i < ticks; i++) {
        Ss_AnimPoseStep(DATA, FIG);
        out.push_back(pose_angle(0) / 0x100 - 1);
    }
    return out;
}

TEST_F(SsFigure, EndModesLoopHoldAndKeepTheirTickIndex) {
    // Two keys of two ticks each give four tick indices. Looping for nine ticks goes round twice
    // and shows index 0 once more, which leaves 1. Without the loop the index stops at 4, just
    // past the last key, and key 1 stays on show.
    struct end_case {
        u16 end;
        std::vector<s32> keys;
        s32 index_after;
    };
    // End mode 7 is none of the named modes used here, and behaves as mode 0: it holds the last
    // key.
    const end_case cases[] = {
        {SS_ANIM_END_LOOP, {0, 0, 1, 1, 0, 0, 1, 1, 0}, 1},
        {0, {0, 0, 1, 1, 1, 1, 1, 1, 1}, 4},
        {7, {0, 0, 1, 1, 1, 1, 1, 1, 1}, 4},
    };
    for (const end_case &c : cases) {
        g_keys_at = SPARE_KEYS;
        put_player_anim(3, {fi::marked_frame(0), fi::marked_frame(1)}, 0, c.end);
        set_fig16(SS_FIG_ANIM_CUR, 3);
        set_fig16(SS_FIG_ANIM_TICK, 0);
        set_fig16(SS_FIG_ANIM_REQ, 3);
        EXPECT_EQ(keys_shown(9), c.keys) << "end mode " << c.end;
        EXPECT_EQ(fig16(SS_FIG_ANIM_TICK), c.index_after) << "end mode " << c.end;
    }
}

TEST_F(SsFigure, ANewAnimationAfterNoneKeepsTheTickIndex) {
    // The index starts at 2 in each case. With a current animation of -1 it is kept, so the first
    // step shows key 2 / 2 = 1 and leaves 3. With any other number here it is set back to 0,
    // giving key 0 and index 1.
    struct start_case {
        s16 cur;
        s32 key, index_after;
    };
    const start_case cases[] = {{-1, 1, 3}, {0, 0, 1}, {9, 0, 1}};
    for (const start_case &c : cases) {
        g_keys_at = SPARE_KEYS;
        put_player_anim(4, {fi::marked_frame(0), fi::marked_frame(1)}, 0, SS_ANIM_END_LOOP);
        set_fig16(SS_FIG_ANIM_CUR, c.cur);
        set_fig16(SS_FIG_ANIM_TICK, 2);
        set_fig16(SS_FIG_ANIM_REQ, 4);
        EXPECT_EQ(keys_shown(1), std::vector<s32>{c.key}) << c.cur;
        EXPECT_EQ(fig16(SS_FIG_ANIM_TICK), c.index_after) << c.cur;
        EXPECT_EQ(fig16(SS_FIG_ANIM_CUR), 4);
    }
}

TEST_F(SsFigure, ANegativeRequestKeepsEverythingAndIsLoggedOnce) {
    set_fig16(SS_FIG_ANIM_REQ, -3);
    set_fig16(SS_FIG_ANIM_CUR, 2);
    // The flags get a value of their own, so that the check at the end can tell "left alone" from
    // "set to 0".
    ss_wr(SV_ss_pose_flags, 0x81);
    fill_pose(0x1234, U);
    // Both records are compared byte for byte, which also covers the fields this test does not
    // name, such as the tick index and the blend count.
    std::vector<u8> fig_before(SS_FIG_SIZE), pose_before(SS_POSE_SIZE);
    mem_read(fig_before.data(), FIG, SS_FIG_SIZE);
    mem_read(pose_before.data(), POSE, SS_POSE_SIZE);
    // The step is called twice inside one capture: both calls must return the pose, but the exact
    // text expected below allows for a single message.
    const std::string log = test_stderr_of([] {
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), POSE + SS_POSE_ANGLES);
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), POSE + SS_POSE_ANGLES);
    });
    EXPECT_EQ(
        log,
        "special stage: Ss_AnimPoseStep: requested animation -3 < 0 (the Korvix hangs here)\n");
    std::vector<u8> fig_after(SS_FIG_SIZE), pose_after(SS_POSE_SIZE);
    mem_read(fig_after.data(), FIG, SS_FIG_SIZE);
    mem_read(pose_after.data(), POSE, SS_POSE_SIZE);
    EXPECT_EQ(fig_after, fig_before);
    EXPECT_EQ(pose_after, pose_before);
    EXPECT_EQ(ss_rd(SV_ss_pose_flags), 0x81);
}

TEST_F(SsFigure, ChainsStartTheNextAnimationAndACycleEndsWithOneWarning) {
    // A chain into an animation with a blend: the blend toward it starts in the same step.
    g_keys_at = SPARE_KEYS;
    // Animation 8 has no frames, so its end is reached at once and the same call goes on to 9. The
    // request and the current number both move to 9, and the pose takes its first blended step.
    put_player_anim(8, {}, 0, SS_ANIM_END_CHAIN, 9);
    put_player_anim(9, {fi::marked_frame(5)}, 4, SS_ANIM_END_LOOP);
    set_fig16(SS_FIG_ANIM_CUR, 8);
    set_fig16(SS_FIG_ANIM_REQ, 8);
    EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), POSE + SS_POSE_ANGLES);
    EXPECT_EQ(fig16(SS_FIG_ANIM_REQ), 9);
    EXPECT_EQ(fig16(SS_FIG_ANIM_CUR), 9);
    // A blend of 4 has three blended ticks; the first was taken in this call, so 2 remain.
    EXPECT_EQ(mem_r8(FIG + SS_FIG_BLEND), 2);
    // A chain to a negative animation ends as a negative request.
    put_player_anim(10, {}, 0, SS_ANIM_END_CHAIN, -1);
    // The blend toward 9 is still running from the step above, and has to be ended before the next
    // chain can be tried.
    mem_w8(FIG + SS_FIG_BLEND, 0);
    set_fig16(SS_FIG_ANIM_CUR, 10);
    set_fig16(SS_FIG_ANIM_REQ, 10);
    std::string log = test_stderr_of([] { Ss_AnimPoseStep(DATA, FIG); });
    EXPECT_NE(log.find("requested animation -1 < 0"), std::string::npos) << log;
    // Two empty animations without blends chaining to each other.
    put_player_anim(11, {}, 0, SS_ANIM_END_CHAIN, 12);
    // Neither animation has a frame or a blend, so nothing within a step would end the chain 11,
    // 12, 11 and so on except the bound of 24.
    put_player_anim(12, {}, 0, SS_ANIM_END_CHAIN, 11);
    set_fig16(SS_FIG_ANIM_REQ, 11);
    fill_pose(0x2222, 0);
    log = test_stderr_of([] {
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), POSE + SS_POSE_ANGLES);
        EXPECT_EQ(Ss_AnimPoseStep(DATA, FIG), POSE + SS_POSE_ANGLES);
    });
    EXPECT_NE(log.find("chains on past 24 animations; the pose stays\n"), std::string::npos) << log;
    // The search starts at position 1 to skip the warning that opens the log, so any match would
    // be a second one.
    EXPECT_EQ(log.find("warning", 1), std::string::npos) << "one warning: " << log;
    EXPECT_EQ(pose_angle(0), 0x2222);
}

TEST_F(SsFigure, TheQueuedAnimationIsDroppedOnlyWhenItIsTheRequestedOne) {
    // The queue is dropped when it equals the request and is not negative. Animation 0 is a valid
    // number and is dropped, while -1 with -1 is an empty queue and must leave the flags alone.
    struct queue_case {
        s16 queued, requested;
        bool dropped;
    };
    const queue_case cases[] = {{3, 3, true}, {3, 4, false}, {-1, -1, false}, {0, 0, true}};
    for (const queue_case &c : cases) {
        set_fig16(SS_FIG_ANIM_QUEUE, c.queued);
        set_fig16(SS_FIG_ANIM_REQ, c.requested);
        mem_w8(FIG + SS_FIG_FLAGS, 0xFF);
        Ss_AnimClearQueued(FIG);
        EXPECT_EQ(fig16(SS_FIG_ANIM_QUEUE), c.dropped ? -1 : c.queued) << c.queued;
        // Dropping the queue clears the two flag bits 0x30 and leaves the other six, so 0xFF
        // becomes 0xCF.
        EXPECT_EQ(mem_r8(FIG + SS_FIG_FLAGS), c.dropped ? 0xCF : 0xFF) << c.queued;
    }
}

// --- Model set-up ---------------------------------------------------------------------------

TEST_F(SsFigure, ModelSetupPicksTheLightByNodeTypeAndStageAndTheSetsLists) {
    // The expected index is the shade table that the light record must point at. Several types are
    // neighbours with different results, which pins the edges: 38 gives 3 and 39 gives 0, 42 gives
    // 0 and 43 gives 2, 98 gives 1 and 99 gives 0.
    struct light_case {
        s8 type;
        u8 stage;
        u32 index;
    };
    const light_case cases[] = {{1, 0, 0},  {30, 0, 3}, {38, 1, 3}, {39, 0, 0},
                                {43, 2, 2}, {44, 3, 2}, {34, 4, 1}, {34, 6, 1},
                                {94, 0, 3}, {98, 5, 1}, {99, 0, 0}, {42, 0, 0}};
    const u32 node = 3;
    for (const light_case &c : cases) {
        ss_course_image::put_node(node, c.type, 0, 0, 0, 0);
        mem_w8(DATA + SS_FD_NODE, node);
        ss_wr(SV_ss_stage_no, static_cast<s8>(c.stage));
        // The value counts units of 8 bytes: 0x1801 * 8 = 0xC008, the low part of the pointer
        // expected below.
        mem_w16(DATA + SS_FD_GOURAUD, 0x1801);
        // The applied bit shares the byte with the set number and must be masked off before the
        // lists are looked up; set 2 is expected for both lists.
        mem_w8(FIG + SS_FIG_POSE_KIND, 2 | SS_POSE_KIND_APPLIED);
        for (u32 i = 0; i < 8; i++) mem_w32(ss_at(ST_ss_light_dirs, i), 0x1000u * (i + 1));
        ss_figure_lists lists{};
        Ss_ObjModelSetup(DATA, FIG, &lists);
        EXPECT_EQ(mem_r32(ST_ss_light_rec.addr), ss_at(ST_ss_shade_tables, c.index))
            << "type " << int(c.type) << " stage " << int(c.stage);
        EXPECT_EQ(ss_rd(SV_ss_gouraud_ptr), 0x25C0C008u);
        EXPECT_EQ(lists.models, fi::k_lists[2]);
        EXPECT_EQ(lists.pivots, fi::k_lists[2] + fi::PIVOTS_AFTER);
    }
}

// --- Skeletons against a double-precision reference ---------------------------------------------

struct dmat {
    // Points are columns, turned by r and then moved by t. The helpers below multiply on the
    // right, so each turn or move happens in the axes the matrix already has, as for a joint that
    // hangs from its parent.
    double r[3][3];
    double t[3];
};
dmat d_unit(void) {
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
}
// The table's angle: the entry the stage reads, as an exact angle.
double d_angle(s32 a) {
    // The angle is rounded to the nearest of 4096 table steps, so that the reference does not
    // differ by the table's own coarseness. For example 0x4321 gives entry 0x432, or 94.39
    // degrees. The unsigned cast and the mask wrap negative angles: -0x0800 becomes 0xF80, or
    // 348.75 degrees.
    return 2 * 3.14159265358979323846 * (((static_cast<u32>(a) + 8) >> 4) & 0xFFF) / 4096.0;
}
// Turns the matrix by mixing columns i and j. Both old values are read before either is written.
// The order of i and j sets the direction of the turn, which is why the Y turn passes (2, 0),
// continuing the cycle of (0, 1) and (1, 2).
void d_rot(dmat &m, s32 a, int i, int j) {
    const double s = std::sin(d_angle(a)), c = std::cos(d_angle(a));
    for (int r = 0; r < 3; r++) {
        const double p = m.r[r][i], q = m.r[r][j];
        m.r[r][i] = c * p + s * q;
        m.r[r][j] = c * q - s * p;
    }
}
void d_rx(dmat &m, s32 a) {
    d_rot(m, a, 1, 2);
}
void d_ry(dmat &m, s32 a) {
    d_rot(m, a, 2, 0);
}
void d_rz(dmat &m, s32 a) {
    d_rot(m, a, 0, 1);
}
void d_translate(dmat &m, double x, double y, double z) {
    // The offset is given in the matrix's own axes, so it is turned and scaled by r before it is
    // added.
    for (int r = 0; r < 3; r++) m.t[r] += m.r[r][0] * x + m.r[r][1] * y + m.r[r][2] * z;
}
void d_scale(dmat &m, double s) {
    // The translation is left alone: the matrix stays where it is, and moves made after this are
    // scaled.
    for (auto &row : m.r)
        for (double &v : row) v *= s;
}
double fx(s32 v) {
    return v / 65536.0;
}

// One pose of a whole figure: the object's three angles, the motion record's angle, the scale in
// 16.16 form and the mode that says which X angles the list holds.
struct figure_case {
    u32 kind; // 0 player, 1 Wexly (raise 22.0), 2 Drummlet (raise 26.0)
    s32 ax, ay, az, motion;
    s32 scale;
    u8 mode;
};

// The root frame and the fifteen part matrices as the reference puts them.
std::vector<dmat> d_figure(const dmat &view, const figure_case &c, const s32 pose_root[3],
                           const s16 *angles, const s32 pos[3]) {
    // The root offset is built in b, cc and e, from the pose's root and a fixed distance that
    // differs by kind. The root's Z is subtracted in both branches.
    const double b0 = fx(pose_root[0]), c0 = fx(pose_root[1]), e0 = fx(pose_root[2]);
    double b, cc, e;
    if (c.kind == 0) {
        b = b0, cc = c0 + 21, e = -e0;
    } else {
        const double raise = c.kind == 1 ? 22 : 26;
        b = b0 - 6, cc = c0 + raise + 21, e = 8 - e0;
    }
    const double sx = std::sin(d_angle(c.ax)), cx = std::cos(d_angle(c.ax));
    const double sy = std::sin(d_angle(static_cast<u16>(-c.ay))),
                 cy = std::cos(d_angle(static_cast<u16>(-c.ay)));
    const double sz = std::sin(d_angle(c.az)), cz = std::cos(d_angle(c.az));
    // The offset is turned about X, then Z, then Y by hand before it is added to the position.
    // With all angles at 0 the result is a move by (-b, -cc, -e), so a player with a zero pose
    // root sits 21 units from its position toward negative Y.
    const double r = sx * cc + cx * e, t = cx * cc - sx * e, u = sz * t + cz * b;
    dmat root = view;
    d_translate(root, fx(pos[0]) + sy * r - cy * u, sz * b - cz * t + fx(pos[1]),
                fx(pos[2]) - sy * u - cy * r);
    // Scaling follows the translation, so the root offset and the position keep their size while
    // the pivots of the parts shrink or grow with the figure.
    d_scale(root, fx(c.scale));
    // The order of the turns differs: the player turns about Y, Z and X, with X negated and twice
    // the motion angle added to Z, while the other kinds turn about X, Y and Z and ignore the
    // motion angle. Turns do not commute, so the orders cannot be merged.
    if (c.kind == 0) {
        d_ry(root, c.ay);
        d_rz(root, -c.az - 2 * c.motion - 0x8000);
        d_rx(root, -c.ax);
    } else {
        d_rx(root, c.ax);
        d_ry(root, c.ay);
        d_rz(root, -c.az - 0x8000);
    }
    std::vector<dmat> parts(SS_FIG_PARTS);
    // Part 0 is the root of the tree. Parts 1 and 14 hang from it alone, and 2-3-4, 5-6-7, 8-9-10
    // and 11-12-13 are chains of three. A parent has a lower number than its children, so its
    // matrix is finished when they need it.
    const int parent[SS_FIG_PARTS] = {-1, 0, 0, 2, 3, 0, 5, 6, 0, 8, 9, 0, 11, 12, 0};
    // The list is packed, so the place of a part depends on how many angles the earlier parts had.
    // Fifteen parts take 45 words in mode 0, 31 when part 0 alone has an X angle, and 30 when none
    // has.
    u32 w = 0;
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        dmat m = parent[k] < 0 ? root : parts[static_cast<u32>(parent[k])];
        d_translate(m, fi::k_pivots[k][0], fi::k_pivots[k][1], fi::k_pivots[k][2]);
        d_rz(m, angles[w]);
        d_ry(m, angles[w + 1]);
        // This is the same sign rule as in the pose step: part 0 has an X angle unless the mode is
        // positive as a signed byte, and the others have one in mode 0 alone.
        const bool three = k == 0 ? static_cast<s8>(c.mode) <= 0 : c.mode == 0;
        if (three) d_rx(m, angles[w + 2]);
        w += three ? 3 : 2;
        parts[k] = m;
    }
    return parts;
}

TEST_F(SsFigure, SkeletonPartsLieWhereTheDoubleReferencePutsThem) {
    // The cases cover the three kinds and the three list forms, with scales above and below 1.0,
    // so that a wrong turn order, a missed scale or a misread list would shift some part.
    const figure_case cases[] = {
        {0, 0, 0xC000, 0, 0, U, 0},
        {0, 0x1200, 0x4321, -0x0800, 0x0300, U + U / 4, 0},
        {0, -0x2000, 0x7000, 0x0400, -0x1100, U, 0x80},
        {0, 0x0100, 0x2000, 0, 0, U, 0x01},
        {1, 0x0900, 0xB000, 0x0200, 0, U, 0},
        {2, -0x0600, 0x3800, 0x1000, 0, 3 * U / 4, 0x80},
    };
    // The fixed seed gives the same angles in each run, so a failure can be repeated.
    std::mt19937 rng(50);
    std::uniform_int_distribution<int> angle(-0x8000, 0x7FFF);
    const s32 view_r[9] = {0xF9A6, 0, -0x4241, 0, U, 0, 0x4241, 0, 0xF9A6}; // a turn about Y
    for (const figure_case &c : cases) {
        put_figure_data(c.kind);
        const u32 fig = mem_r32(DATA + SS_FD_FIGURE), pose = mem_r32(DATA + SS_FD_POSE);
        mem_w16(DATA + SS_OD_ANGLE_X, static_cast<u16>(c.ax));
        mem_w16(DATA + SS_OD_ANGLE_Y, static_cast<u16>(c.ay));
        mem_w16(DATA + SS_OD_ANGLE_Z, static_cast<u16>(c.az));
        mem_w16(mem_r32(DATA + SS_FD_MOTION) + SS_MOTION_ANGLE, static_cast<u16>(c.motion));
        mem_w32(DATA + SS_FD_SCALE, static_cast<u32>(c.scale));
        const s32 pos[3] = {37 * U + 0x1234, -12 * U, 410 * U};
        for (u32 k = 0; k < 3; k++) mem_w32(DATA + SS_OD_X + 4 * k, static_cast<u32>(pos[k]));
        const s32 root[3] = {2 * U + 0x8000, -3 * U, U / 2};
        for (u32 k = 0; k < 3; k++) mem_w32(pose + 4 * k, static_cast<u32>(root[k]));
        // The angle list as an animation frame would hold it.
        s16 angles[SS_POSE_WORDS];
        for (s16 &a : angles) a = static_cast<s16>(angle(rng));
        // The pose step is not run here. The list is handed to the drawing directly, and its
        // packing is announced through the pose flags, which must agree with c.mode.
        const u32 list = SPARE_KEYS;
        for (u32 j = 0; j < SS_POSE_WORDS; j++) mem_w16(list + 2 * j, static_cast<u16>(angles[j]));
        ss_wr(SV_ss_pose_flags, c.mode);
        mem_w8(fig + SS_FIG_POSE_KIND, 0);

        // The stack is built anew for each case, and the view is then put into the pushed matrix,
        // the one the skeleton starts from.
        ss_Mtx_Init();
        ss_Mtx_PushUnit();
        ss_model_image::put_matrix(view_r, 5 * U, -7 * U, 300 * U);
        dmat view = d_unit();
        for (int r = 0; r < 3; r++) {
            for (int k = 0; k < 3; k++) view.r[r][k] = fx(view_r[3 * r + k]);
        }
        view.t[0] = 5, view.t[1] = -7, view.t[2] = 300;
        // The player uses set 0, and kinds 1 and 2 use sets 4 and 5.
        const u32 set = c.kind == 0 ? 0 : 3 + c.kind;
        const ss_figure_lists lists{list, fi::k_lists[set], fi::k_lists[set] + fi::PIVOTS_AFTER};
        // Tick kind 1 makes this a draw tick; with 0 the skeleton functions would return without
        // drawing anything.
        ss_wr(SV_ss_tick_kind, 1);
        // Each push must be matched by a pop. Both the depth and the pointer are compared
        // afterwards, since either could drift alone.
        const s32 depth = ss_rd(SV_ss_mtx_depth);
        const u32 ptr = ss_rd(SV_ss_mtx_ptr);
        g_drawn.clear();
        if (c.kind == 0) Ss_ObjDrawSkeleton(DATA, &lists);
        if (c.kind == 1) Ss_ObjDrawSkeletonB(DATA, &lists);
        if (c.kind == 2) Ss_ObjDrawSkeletonC(DATA, &lists);
        EXPECT_EQ(ss_rd(SV_ss_mtx_depth), depth);
        EXPECT_EQ(ss_rd(SV_ss_mtx_ptr), ptr);
        // This has to be a hard stop, because the loop below indexes the records by part number.
        // It also relies on the parts being drawn in order, 0 to 14.
        ASSERT_EQ(g_drawn.size(), SS_FIG_PARTS) << c.kind;
        const std::vector<dmat> ref = d_figure(view, c, root, angles, pos);
        for (u32 k = 0; k < SS_FIG_PARTS; k++) {
            EXPECT_EQ(g_drawn[k].model, fi::box_model_addr(set, k));
            for (int r = 0; r < 3; r++) {
                for (int col = 0; col < 3; col++)
                    EXPECT_NEAR(fx(g_drawn[k].m[4 * r + col]), ref[k].r[r][col], 2e-3)
                        << "kind " << c.kind << " part " << k << " (" << r << "," << col << ")";
                // The translation is allowed a larger error than the rotation: small rounding
                // errors in the rotation are multiplied by the distances of position and pivots
                // and add up along a chain.
                EXPECT_NEAR(fx(g_drawn[k].m[4 * r + 3]), ref[k].t[r], 0.05)
                    << "kind " << c.kind << " part " << k << " row " << r;
            }
        }
    }
}

TEST_F(SsFigure, ALogicTickTouchesNoMatrix) {
    const ss_figure_lists lists{SPARE_KEYS, fi::k_lists[0], fi::k_lists[0] + fi::PIVOTS_AFTER};
    // Set 1 is the one whose draws advance the one-piece counter, so the check at the end would
    // notice a counter that also ran on logic ticks.
    mem_w8(FIG + SS_FIG_POSE_KIND, 1);
    ss_wr(SV_ss_tick_kind, 0);
    // The whole stack is saved, not just the current matrix, because a push and a matching pop
    // would leave the depth unchanged but still write to a higher level.
    std::vector<u8> before(ST_ss_mtx_stack.count * ST_ss_mtx_stack.size), after(before.size());
    mem_read(before.data(), ST_ss_mtx_stack.addr, static_cast<u32>(before.size()));
    const s32 depth = ss_rd(SV_ss_mtx_depth);
    Ss_ObjDrawSkeleton(DATA, &lists);
    put_figure_data(1);
    Ss_ObjDrawSkeletonB(DATA, &lists);
    Ss_ObjDrawSkeletonC(DATA, &lists);
    mem_read(after.data(), ST_ss_mtx_stack.addr, static_cast<u32>(after.size()));
    EXPECT_EQ(after, before);
    EXPECT_EQ(ss_rd(SV_ss_mtx_depth), depth);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(mem_rs32(FIG + SS_FIG_ONE_PIECE), 0) << "the one-piece counter counts draw ticks";
}

TEST_F(SsFigure, TheOnePieceFormFollowsItsPatterns) {
    // The speed matters for some counter values. At 33, a speed of 0xAFFFF gives the parts and
    // 0xB0000, which is 11.0, gives the one piece, while at 31 and 64 the same 0xB0000 still gives
    // the parts.
    struct piece_case {
        s32 counter; // after this draw tick
        u32 speed;
        bool one_piece;
    };
    const piece_case cases[] = {
        {1, 0, false},        {4, 0, false},        {7, 0, false},           {8, 0, true},
        {9, 0, true},         {10, 0, false},       {12, 0, true},           {32, 0xB0000, true},
        {33, 0xAFFFF, false}, {35, 0xAFFFF, true},  {40, 0xFFFFFFFFu, true}, {47, 0x800000, true},
        {63, 0xB0000, true},  {64, 0xB0000, false}, {33, 0x000B0000, true},  {31, 0xB0000, false},
    };
    const ss_figure_lists lists{SPARE_KEYS, fi::k_lists[1], fi::k_lists[1] + fi::PIVOTS_AFTER};
    ss_wr(SV_ss_tick_kind, 1);
    for (const piece_case &c : cases) {
        mem_w8(FIG + SS_FIG_POSE_KIND, 1 | SS_POSE_KIND_APPLIED);
        // The draw adds one to the counter before it consults the pattern, so the test stores one
        // less than the value the case is about.
        mem_w32(FIG + SS_FIG_ONE_PIECE, static_cast<u32>(c.counter - 1));
        mem_w32(DATA + SS_FD_SPEED, c.speed);
        g_drawn.clear();
        const s32 depth = ss_rd(SV_ss_mtx_depth);
        Ss_ObjDrawSkeleton(DATA, &lists);
        EXPECT_EQ(ss_rd(SV_ss_mtx_depth), depth);
        EXPECT_EQ(mem_rs32(FIG + SS_FIG_ONE_PIECE), c.counter);
        ASSERT_FALSE(g_drawn.empty());
        // In the one-piece form a single model stands in for the fifteen parts, so the number of
        // draws tells the two forms apart.
        if (c.one_piece) {
            EXPECT_EQ(g_drawn.size(), 1u)
                << "counter " << c.counter << " speed " << std::hex << c.speed;
            EXPECT_EQ(g_drawn[0].model, fi::ONE_PIECE_MODEL);
        } else {
            EXPECT_EQ(g_drawn.size(), SS_FIG_PARTS)
                << "counter " << c.counter << " speed " << std::hex << c.speed;
        }
    }
    // Other model sets draw the parts and leave the counter alone.
    mem_w8(FIG + SS_FIG_POSE_KIND, 0);
    // A value other than 0 shows that the counter is neither advanced nor reset by a set without a
    // one-piece form.
    mem_w32(FIG + SS_FIG_ONE_PIECE, 7);
    g_drawn.clear();
    Ss_ObjDrawSkeleton(DATA, &lists);
    EXPECT_EQ(g_drawn.size(), SS_FIG_PARTS);
    EXPECT_EQ(mem_rs32(FIG + SS_FIG_ONE_PIECE), 7);
}

// --- Morphs -----------------------------------------------------------------------------------

s32 buf_value(u32 i) {
    return mem_rs32(ST_ss_morph_verts.addr + 4 * i);
}
s32 delta_value(u32 i) {
    return mem_rs32(ST_ss_morph_deltas.addr + 4 * i);
}
// The list's vertex values in part order.
std::vector<s32> list_values(u32 list) {
    // A model's first word points to its vertices, of three words each. The values are joined in
    // part order, the same order in which the morph buffer and the deltas hold them, so one index
    // serves all three.
    std::vector<s32> v;
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        const u32 m = mem_r32(list + 4 * k);
        for (u32 i = 0; i < 3 * mem_r32(m + SS_MODEL_NVERTS); i++)
            v.push_back(mem_rs32(mem_r32(m) + 4 * i));
    }
    return v;
}

TEST_F(SsFigure, MorphsMoveByTheirLengthsShift) {
    // The shift is the number of low zero bits in the length, so lengths that are not powers of
    // two move faster than their number suggests: 12 is 1100 in binary and shifts by 2, a quarter
    // a step, and 3 shifts by 0 and reaches the target at once. Length 0 also shifts by 0.
    struct morph_case {
        u32 length, shift;
    };
    const morph_case cases[] = {{2, 1}, {3, 0}, {1, 0}, {0, 0}, {4, 2}, {8, 3}, {12, 2}};
    for (const morph_case &c : cases) {
        // The buffer is loaded with set 3's shape before each start, because a morph sets out from
        // whatever the buffer holds.
        std::vector<s32> start = list_values(fi::k_lists[3]);
        for (u32 i = 0; i < start.size(); i++)
            mem_w32(ST_ss_morph_verts.addr + 4 * i, static_cast<u32>(start[i]));
        Ss_ObjMorphStart(DATA, fi::k_lists[0], c.length);
        const std::vector<s32> target = list_values(fi::k_lists[0]);
        for (u32 i = 0; i < target.size(); i++) {
            // Starting a morph also takes its first step, so the buffer is already one delta on
            // its way when the call returns.
            const s32 d = (target[i] - start[i]) >> c.shift;
            ASSERT_EQ(buf_value(i), start[i] + d) << "length " << c.length << " value " << i;
            ASSERT_EQ(delta_value(i), d);
        }
    }
    // The headers: part slices of the buffer, the rest copied; the current list points at them.
    u32 v = ST_ss_morph_verts.addr;
    // Each header's vertex pointer is the running end of the parts before it, at 12 bytes a
    // vertex. The other words come from the target model, so the morph draws the target's polygons
    // over the moving vertices.
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        const u32 hdr = ss_at(ST_ss_morph_models, k), m = mem_r32(fi::k_lists[0] + 4 * k);
        EXPECT_EQ(mem_r32(ss_at(ST_ss_morph_current, k)), hdr);
        EXPECT_EQ(mem_r32(hdr), v);
        for (u32 f = 4; f < SS_MODEL_SIZE; f += 4) EXPECT_EQ(mem_r32(hdr + f), mem_r32(m + f)) << k;
        v += 12 * mem_r32(m + SS_MODEL_NVERTS);
    }
}

TEST_F(SsFigure, PoseUpdateAppliesSetsAndStepsTheMorph) {
    // Set 1 (length 0) replaces the current list in the same tick.
    mem_w8(FIG + SS_FIG_POSE_KIND, 1);
    // The byte asks for set 1. The update swaps in that set's own models without a morph and sets
    // the applied bit, which turns 1 into 0x81.
    Ss_ObjPoseUpdate(DATA, FIG);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_POSE_KIND), 0x81);
    for (u32 k = 0; k < SS_FIG_PARTS; k++)
        EXPECT_EQ(mem_r32(ss_at(ST_ss_morph_current, k)), mem_r32(fi::k_lists[1] + 4 * k));
    // Set 0 (length 8) requested every tick: an eighth of the remaining way each tick.
    const std::vector<s32> target = list_values(fi::k_lists[0]);
    // The reference starts at zero because the morph buffer has not been written since the image
    // was reset; the switch to set 1 changed the list and not the buffer.
    std::vector<s32> ref(target.size(), 0);
    // Writing the set number without the applied bit makes it a new request, so the morph starts
    // over from the present shape and the countdown returns to 6. A value bound for 800 goes to
    // 100, then to 187, since 700 >> 3 is 87.
    for (int tick = 0; tick < 4; tick++) {
        mem_w8(FIG + SS_FIG_POSE_KIND, 0);
        Ss_ObjPoseUpdate(DATA, FIG);
        EXPECT_EQ(mem_r8(FIG + SS_FIG_MORPH), 6);
        for (u32 i = 0; i < ref.size(); i++) {
            ref[i] += (target[i] - ref[i]) >> 3;
            ASSERT_EQ(buf_value(i), ref[i]) << tick << " " << i;
        }
    }
    // Left alone, the morph adds its deltas for the countdown's ticks, then keeps the list.
    const std::vector<s32> d = [&] {
        std::vector<s32> out;
        for (u32 i = 0; i < ref.size(); i++) out.push_back(delta_value(i));
        return out;
    }();
    // Six ticks use up the countdown. Together with the step made at the start that is seven of
    // eight; the last step is the switch to the set's own models, which removes the rounding left
    // in the buffer.
    for (int tick = 0; tick < 6; tick++) {
        Ss_ObjPoseUpdate(DATA, FIG);
        for (u32 i = 0; i < ref.size(); i++) ref[i] += d[i];
    }
    EXPECT_EQ(mem_r8(FIG + SS_FIG_MORPH), 0);
    for (u32 i = 0; i < ref.size(); i++) ASSERT_EQ(buf_value(i), ref[i]) << i;
    Ss_ObjPoseUpdate(DATA, FIG);
    for (u32 i = 0; i < ref.size(); i++) ASSERT_EQ(buf_value(i), ref[i]) << i;
    for (u32 k = 0; k < SS_FIG_PARTS; k++)
        EXPECT_EQ(mem_r32(ss_at(ST_ss_morph_current, k)), mem_r32(fi::k_lists[0] + 4 * k));
}

TEST_F(SsFigure, ASetOfModeFourGoesOnToTheNextSet) {
    // The set's record is changed to mode four, with set 2 as its successor. The applied bit and a
    // morph count of 0 present set 3 as already reached, which is when the step to the next set is
    // taken.
    const u32 e = ss_at(ST_ss_model_sets, 3);
    mem_w8(e + SS_MORPH_MODE, SS_MORPH_MODE_NEXT);
    mem_w8(e + SS_MORPH_NEXT, 2);
    mem_w8(e + SS_MORPH_NEXT_LEN, 4);
    mem_w8(FIG + SS_FIG_POSE_KIND, 3 | SS_POSE_KIND_APPLIED);
    mem_w8(FIG + SS_FIG_MORPH, 0);
    Ss_ObjPoseUpdate(DATA, FIG);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_POSE_KIND), 0x82);
    // The countdown is the length less two, here 4 - 2: the first step is made by the start, and
    // the last one is the switch to the real models.
    EXPECT_EQ(mem_r8(FIG + SS_FIG_MORPH), 2);
    const std::vector<s32> target = list_values(fi::k_lists[2]);
    // The buffer was still zero before this start, so a quarter of the way is simply the target
    // shifted right by 2.
    for (u32 i = 0; i < target.size(); i++) ASSERT_EQ(buf_value(i), target[i] >> 2) << i;
    // With no length toward the next set, the current set's list stays for this tick.
    mem_w8(e + SS_MORPH_NEXT_LEN, 0);
    mem_w8(FIG + SS_FIG_POSE_KIND, 3 | SS_POSE_KIND_APPLIED);
    mem_w8(FIG + SS_FIG_MORPH, 0);
    Ss_ObjPoseUpdate(DATA, FIG);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_POSE_KIND), 0x82);
    EXPECT_EQ(mem_r32(ST_ss_morph_current.addr), mem_r32(fi::k_lists[3]));
    // ss_pose_set_kind0 asks for a set with its own length.
    ss_pose_set_kind0(DATA, FIG, 1, 6);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_POSE_KIND), 0x81);
    EXPECT_EQ(mem_r8(FIG + SS_FIG_MORPH), 4);
    EXPECT_EQ(mem_r32(ss_at(ST_ss_morph_models, 0) + SS_MODEL_POLYS),
              mem_r32(mem_r32(fi::k_lists[1]) + SS_MODEL_POLYS));
}

TEST_F(SsFigure, SharedPolygonListsComeFromPlayerSetZero) {
    // The first two parts of set 2 take their polygon and attribute lists from set 0's models. The
    // start writes them into set 2's models as well as the morph headers, so both are checked.
    Ss_ObjMorphStart(DATA, fi::k_lists[2], 2);
    for (u32 k = 0; k < 3; k++) {
        const u32 m = mem_r32(fi::k_lists[2] + 4 * k);
        const u32 src = k < 2 ? mem_r32(fi::k_lists[0] + 4 * k) : fi::box_model_addr(2, k);
        if (k < 2) {
            EXPECT_EQ(mem_r32(m + SS_MODEL_POLYS), mem_r32(src + SS_MODEL_POLYS)) << k;
            EXPECT_EQ(mem_r32(m + SS_MODEL_ATTRS), mem_r32(src + SS_MODEL_ATTRS)) << k;
        }
        EXPECT_NE(mem_r32(m + SS_MODEL_POLYS), 0u) << k;
        EXPECT_EQ(mem_r32(ss_at(ST_ss_morph_models, k) + SS_MODEL_POLYS),
                  mem_r32(m + SS_MODEL_POLYS));
    }
    EXPECT_NE(mem_r32(mem_r32(fi::k_lists[2] + 8) + SS_MODEL_POLYS),
              mem_r32(mem_r32(fi::k_lists[0] + 8) + SS_MODEL_POLYS))
        << "the first part with a list of its own ends the take-over";
}

TEST_F(SsFigure, AListBeyondTheMorphRoomIsRefusedOnce) {
    // 14 boxes of 8 vertices and a first part grown to fill 350, then 351.
    const u32 first = mem_r32(fi::k_lists[3]);
    // The other 14 parts hold 8 vertices each, 112 together, so 238 in the first part makes
    // exactly 350, the largest list that is still accepted.
    mem_w32(first + SS_MODEL_NVERTS, 350 - 14 * 8);
    Ss_ObjMorphStart(DATA, fi::k_lists[3], 2);
    EXPECT_EQ(mem_r32(ss_at(ST_ss_morph_models, 0) + SS_MODEL_NVERTS), 238u);
    std::vector<u8> before, after;
    // The span runs from the current list to 8 bytes past the deltas, whose room is 350 vertices
    // of 12 bytes, 4200 in all. The extra bytes would show a write just beyond the end.
    const u32 span = ST_ss_morph_deltas.addr + 4200 + 8 - ST_ss_morph_current.addr;
    before.resize(span);
    after.resize(span);
    mem_read(before.data(), ST_ss_morph_current.addr, span);
    // One vertex more must be refused before anything is written: headers, buffer, deltas and
    // current list are compared as a block. The two calls use different lengths, and still a
    // single message is expected.
    mem_w32(first + SS_MODEL_NVERTS, 351 - 14 * 8);
    const std::string log = test_stderr_of([] {
        Ss_ObjMorphStart(DATA, fi::k_lists[3], 2);
        Ss_ObjMorphStart(DATA, fi::k_lists[3], 4);
    });
    mem_read(after.data(), ST_ss_morph_current.addr, span);
    EXPECT_EQ(after, before);
    EXPECT_EQ(
        log,
        "warning: special stage: Ss_ObjMorphStart: the models of 06074584 hold 351 vertices, more "
        "than 350; the shape stays\n");
}

// --- Faces ------------------------------------------------------------------------------------

u32 head_attrs(u32 set) {
    // The head is part 1, hence the second word of the set's model list.
    return mem_r32(mem_r32(fi::k_lists[set] + 4) + SS_MODEL_ATTRS);
}
// The face the head shows, by its patched texture numbers; -1 for none of the six.
s32 face_now(u32 set = 0) {
    // A face counts as shown when all eight patched polygons carry its texture numbers, so a
    // half-applied patch matches none of the six and gives -1.
    for (s32 f = 0; f < 6; f++) {
        bool all = true;
        for (u32 j = 0; j < 8; j++)
            all = all && mem_r16(head_attrs(set) + SS_ATTR_SIZE * fi::k_face_polys[j] +
                                 SS_ATTR_TEX) == fi::k_face_tex[f][j];
        if (all) return f;
    }
    return -1;
}

TEST_F(SsFigure, FacesPatchTheHeadOfTheFiguresSet) {
    mem_w8(FIG + SS_FIG_POSE_KIND, 0);
    // Face 5 is chosen because it differs from face 0, which the heads show at the start; set 1
    // must still show 0 afterwards.
    ss_face_show(FIG, 5);
    EXPECT_EQ(face_now(0), 5);
    EXPECT_EQ(face_now(1), 0) << "another set's head is its own model";
    EXPECT_EQ(mem_r16(head_attrs(0) + SS_ATTR_SIZE * 0x14 + SS_ATTR_TEX), 0)
        << "polygons outside the patches keep their texture numbers";
    for (u32 set = 0; set < 4; set++) {
        // The set is taken from the pose kind with the applied bit masked off, so the patch goes
        // to the head that the figure is using.
        mem_w8(FIG + SS_FIG_POSE_KIND, static_cast<u8>(set | SS_POSE_KIND_APPLIED));
        for (u32 f = 0; f < 6; f++) {
            ss_face_show(FIG, f);
            EXPECT_EQ(face_now(set), static_cast<s32>(f)) << "set " << set;
        }
    }
}

// ss_Rand_Next's next value without taking it.
s32 peek_rand(void) {
    // The generator's state is put back after the call, so the code under test draws the very
    // value returned here.
    const u32 state = ss_rd(SV_ss_rand_state);
    const s32 v = ss_Rand_Next();
    ss_wr(SV_ss_rand_state, state);
    return v;
}

TEST_F(SsFigure, SequenceZeroBlinksWaitsAndStartsAgain) {
    ss_wr(SV_ss_rand_state, 0xDEAD0BADu);
    // The wait is the low ten bits of the next random value, from 0 to 1023 ticks. It has to be
    // worked out before the restart, while the generator is still untouched.
    const s32 wait = peek_rand() & 0x3FF;
    Ss_ObjFaceSeqRestart(DATA, FIG);
    EXPECT_EQ(face_now(), 0);
    EXPECT_EQ(mem_rs8(FIG + SS_FIG_FACE_CUR), 0);
    EXPECT_EQ(mem_rs8(FIG + SS_FIG_FACE_STEP), 0);
    EXPECT_EQ(mem_rs16(FIG + SS_FIG_FACE_TICKS), 1);
    // One entry stands for one tick. The first is the face shown by the restart itself, before any
    // update. The list holds 124 ticks plus the random wait and ends with the blink of the second
    // round, which proves that the sequence started again.
    std::vector<s32> expect = {0};
    const s32 blink[6] = {1, 1, 2, 2, 1, 1};
    expect.push_back(0);
    expect.insert(expect.end(), blink, blink + 6);
    expect.insert(expect.end(), 100, 0);
    expect.insert(expect.end(), blink, blink + 6);
    expect.insert(expect.end(), 2, 0);
    expect.insert(expect.end(), static_cast<size_t>(wait), 0); // the random wait
    expect.insert(expect.end(), 2, 0);                         // the sequence again
    expect.insert(expect.end(), blink, blink + 6);
    std::vector<s32> shown = {face_now()};
    // Running until the lengths match lets the whole history be compared at once, so a shift of a
    // single tick anywhere shows up.
    while (shown.size() < expect.size()) {
        Ss_ObjFaceSeqUpdate(0, FIG);
        shown.push_back(face_now());
    }
    EXPECT_EQ(shown, expect) << "wait " << wait;
}

TEST_F(SsFigure, AZeroWaitStartsTheSequenceInTheSameTick) {
    // A state whose next value has ten low zero bits: bits 15..24 set (they turn into the low
    // bits, and the added 1 carries them out).
    ss_wr(SV_ss_rand_state, 0x01FF8000u);
    // This guards the choice of state: were the wait not zero, the checks below would fail for a
    // reason that has nothing to do with the sequence code.
    ASSERT_EQ(peek_rand() & 0x3FF, 0);
    // The pair {2, 1} shows face 1 for two ticks, and {-3, 2} waits for a random time and then
    // goes on to sequence 2.
    fi::put_face_seq(1, {{2, 1}, {-3, 2}});
    fi::put_face_seq(2, {{3, 5}, {-3, 2}});
    // Request and current are the same, so no new start happens, and step 1 places the sequence
    // directly at its -3 word. The update draws a wait of 0 and must show sequence 2's first face
    // in the same call.
    mem_w8(FIG + SS_FIG_FACE_REQ, 1);
    mem_w8(FIG + SS_FIG_FACE_CUR, 1);
    mem_w8(FIG + SS_FIG_FACE_STEP, 1);
    mem_w16(FIG + SS_FIG_FACE_WAIT, 0);
    Ss_ObjFaceSeqUpdate(0, FIG);
    EXPECT_EQ(face_now(), 5);
    EXPECT_EQ(mem_rs8(FIG + SS_FIG_FACE_CUR), 2);
    EXPECT_EQ(mem_rs16(FIG + SS_FIG_FACE_TICKS), 1);
    // Any other negative word starts the named sequence at once, as new.
    fi::put_face_seq(3, {{-1, 1}});
    mem_w8(FIG + SS_FIG_FACE_REQ, 3);
    Ss_ObjFaceSeqUpdate(0, FIG);
    // Sequence 3 has no face of its own. Its first word jumps to sequence 1, whose first entry
    // shows face 1, and both the request and the current number follow the jump.
    EXPECT_EQ(face_now(), 1);
    EXPECT_EQ(mem_rs8(FIG + SS_FIG_FACE_CUR), 1);
    EXPECT_EQ(mem_rs8(FIG + SS_FIG_FACE_REQ), 1);
}

TEST_F(SsFigure, ACycleOfSequenceJumpsEndsWithOneWarning) {
    // The two sequences consist of a jump to each other, with no wait word between them, so
    // without the bound of 8 an update would never end.
    fi::put_face_seq(0, {{-1, 1}});
    fi::put_face_seq(1, {{-2, 0}});
    // Face 4 belongs to neither sequence, so finding it at the end shows that the failed jumps
    // left the head alone.
    ss_face_show(FIG, 4);
    const std::string log = test_stderr_of([] {
        Ss_ObjFaceSeqRestart(DATA, FIG);
        Ss_ObjFaceSeqUpdate(DATA, FIG);
    });
    EXPECT_NE(log.find("warning: special stage: Ss_ObjFaceSeqUpdate: face sequence"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("jumps on past 8 sequences; the face stays\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("warning", 1), std::string::npos) << "one warning: " << log;
    EXPECT_EQ(face_now(), 4);
}

// --- The picture ------------------------------------------------------------------------------

TEST(SsFigurePicture, EachPartsBoxShowsWhereTheReferencePutsIt) {
    // This test does not use the fixture, so it sets up the image, matrix stack and render
    // settings itself, and with no draw hook the models go through the real drawing.
    scene_reset(0);
    scene_bge(0, 1);
    ss_frames_reset_for_test();
    ss_image::install();
    fi::install();
    ss_release = 0;
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = 0; // 4:3, no side margin
    settings_set_live_for_test(&rec);
    Ss_SpeSetBufferSize();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    ss_wr(SV_ss_depth_limit2, 0x06800000);
    ss_wr(SV_ss_far_limit, 0x06800000);
    ss_wr(SV_ss_fog_start, 0x7FFF);
    ss_wr(SV_ss_fog_scale, 0);
    ss_wr(SV_ss_focal, 256);
    ss_wr(SV_ss_frustum_vscale, 0x7FFF);
    Ss_RendererSwitchesOn();
    // The command list is cleared before the frame starts and copied whole after the buckets are
    // linked, so nothing left from earlier tests can reach the picture.
    mem_fill(ST_ss_cmd_list.addr, 0, 0xC000);
    Ss_SpeFrameStart();
    // The player, seen from 70 units in front, unshaded so that every face keeps its colour.
    put_figure_data(0);
    const figure_case c{0, 0x0600, 0x3000, -0x0400, 0x0200, U, 0};
    mem_w16(DATA + SS_OD_ANGLE_X, static_cast<u16>(c.ax));
    mem_w16(DATA + SS_OD_ANGLE_Y, static_cast<u16>(c.ay));
    mem_w16(DATA + SS_OD_ANGLE_Z, static_cast<u16>(c.az));
    mem_w16(MOT + SS_MOTION_ANGLE, static_cast<u16>(c.motion));
    mem_w8(DATA + SS_FD_FLAGS, SS_FD_UNSHADED);
    const s32 pos[3] = {0, -2 * U, 0};
    for (u32 k = 0; k < 3; k++) mem_w32(DATA + SS_OD_X + 4 * k, static_cast<u32>(pos[k]));
    const s32 root[3] = {0, 0, 0};
    for (u32 k = 0; k < 3; k++) mem_w32(POSE + 4 * k, 0);
    s16 angles[SS_POSE_WORDS];
    std::mt19937 rng(7);
    // The joints stay within 0x1800, or 33.75 degrees, either way.
    std::uniform_int_distribution<int> angle(-0x1800, 0x1800);
    for (s16 &a : angles) a = static_cast<s16>(angle(rng));
    for (u32 j = 0; j < SS_POSE_WORDS; j++)
        mem_w16(SPARE_KEYS + 2 * j, static_cast<u16>(angles[j]));
    ss_wr(SV_ss_pose_flags, 0);
    ss_model_image::put_translation(0, 0, 70 * U);
    // The reference view must match the matrix put on the stack just above: no turn, and 70 units
    // along Z.
    dmat view = d_unit();
    view.t[2] = 70;
    const ss_figure_lists lists{SPARE_KEYS, fi::k_lists[0], fi::k_lists[0] + fi::PIVOTS_AFTER};
    ss_wr(SV_ss_tick_kind, 1);
    Ss_ObjDrawSkeleton(DATA, &lists);
    Ss_SpeLinkBuckets();
    mem_copy(0x05C00000u, ST_ss_cmd_list.addr, 0xC000);
    render_frame_immediate();

    const std::vector<dmat> ref = d_figure(view, c, root, angles, pos);
    double lo_x[SS_FIG_PARTS], hi_x[SS_FIG_PARTS], lo_y[SS_FIG_PARTS], hi_y[SS_FIG_PARTS];
    for (u32 k = 0; k < SS_FIG_PARTS; k++) {
        // The bounds start inside out, so that the first corner replaces them.
        lo_x[k] = lo_y[k] = 1e9;
        hi_x[k] = hi_y[k] = -1e9;
        const double h = fi::BOX_HALF;
        for (int i = 0; i < 8; i++) {
            // The three low bits of i choose the signs, so i = 5 is the corner (h, -h, h), and the
            // loop visits all eight.
            const double v[3] = {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h};
            double e[3];
            for (int r = 0; r < 3; r++)
                e[r] = ref[k].r[r][0] * v[0] + ref[k].r[r][1] * v[1] + ref[k].r[r][2] * v[2] +
                       ref[k].t[r];
            // This is the projection with the focal length 256 set above and the picture's centre
            // at (160, 112): a point 7 units to the side at depth 70 lands 25.6 dots from the
            // centre. A box lies within the extremes of its projected corners.
            const double sx = 160 + e[0] * 256 / e[2], sy = 112 + e[1] * 256 / e[2];
            lo_x[k] = std::min(lo_x[k], sx), hi_x[k] = std::max(hi_x[k], sx);
            lo_y[k] = std::min(lo_y[k], sy), hi_y[k] = std::max(hi_y[k], sy);
        }
    }
    u16 *fb = render_spe_display_fb(nullptr, nullptr);
    u32 dots[SS_FIG_PARTS] = {};
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 320; x++) {
            const u16 d = fb[static_cast<size_t>(y) * SPE_FB_PITCH + static_cast<size_t>(x)];
            // A box's colour names its origin: bits 5 to 9 hold the part, bits 0 to 4 one of six
            // faces, bits 10 to 14 are zero and bit 15 is set. So 0x8062 is face 2 of part 3. Dots
            // of any other form are passed over.
            const u32 k = (d >> 5) & 31u;
            if (!(d & 0x8000) || ((d >> 10) & 31u) != 0 || (d & 31u) >= 6 || k >= SS_FIG_PARTS)
                continue;
            dots[k]++;
            // One dot of slack on each side allows for rounding to whole dots and for the
            // fixed-point error of the drawing.
            ASSERT_GE(x, lo_x[k] - 1.0) << "part " << k << " at " << x << "," << y;
            ASSERT_LE(x, hi_x[k] + 1.0) << "part " << k << " at " << x << "," << y;
            ASSERT_GE(y, lo_y[k] - 1.0) << "part " << k << " at " << x << "," << y;
            ASSERT_LE(y, hi_y[k] + 1.0) << "part " << k << " at " << x << "," << y;
        }
    u32 seen = 0;
    // The checks above say nothing about a part without dots, so an empty picture would pass them;
    // counting the visible parts closes that gap.
    for (u32 k = 0; k < SS_FIG_PARTS; k++) seen += dots[k] > 0;
    EXPECT_GE(seen, 10u) << "most parts show (some hide behind others in this pose)";
}

} // namespace
