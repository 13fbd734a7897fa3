// The in-between tick's substitutes: the half steps of the course objects as a table, the colour
// cycles half-way with their once-per-tick rule, and the figures' half-way pose against two
// real pose steps.
#include "special/ss_figure.h"
#include "special/ss_goal.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_tween.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_figure_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/special/ss_test_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

namespace fi = ss_figure_image;

constexpr u32 OBJ = ST_ss_obj_pool.addr + SS_OBJ_DATA; // a course object's data
constexpr u32 FIG = ST_ss_player_figure.addr;
constexpr u32 POSE = ST_ss_player_pose.addr;
constexpr s32 U = 0x10000;

class SsTween : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_image::reset();
        ss_tween_begin();
        ss_tween = 1;
    }
    void TearDown() override {
        ss_tween = 0;
        ss_draw_hook = nullptr;
    }
};

u16 w16(u32 a) {
    return mem_r16(a);
}

// The 102 pose bytes: three root longs, then 45 angle words.
std::array<u8, 102> pose_of(const std::vector<u16> &angles, s32 root) {
    std::array<u8, 102> p{};
    for (u32 k = 0; k < 3; k++) be32_store(p.data() + 4 * k, static_cast<u32>(root));
    for (u32 j = 0; j < 45; j++) be16_store(p.data() + 12 + 2 * j, angles[j % angles.size()]);
    return p;
}

// Half-way angles take the shorter way round; half-way roots are exact means.
TEST_F(SsTween, HalfPoseTakesTheShorterWayRound) {
    struct half_case {
        u16 a, b, want;
    };
    const half_case cases[] = {
        {0xFF00, 0x0100, 0x0000}, {0x0100, 0xFF00, 0x0000}, {0x7F00, 0x8100, 0x8000},
        {0x8100, 0x7F00, 0x8000}, {0x1000, 0x3000, 0x2000}, {0x0000, 0x0003, 0x0001},
        {0x0003, 0x0000, 0x0001}, {0xC000, 0x4000, 0x8000}, // half a turn: the way down
    };
    for (const half_case &c : cases) {
        const auto p0 = pose_of({c.a}, U), p2 = pose_of({c.b}, -3 * U);
        std::array<u8, 102> h{};
        ss_tween_half_pose(p0.data(), p2.data(), h.data());
        for (u32 j = 0; j < 45; j++)
            ASSERT_EQ(be16_load(h.data() + 12 + 2 * j), c.want) << std::hex << c.a << " " << c.b;
        for (u32 k = 0; k < 3; k++) EXPECT_EQ(static_cast<s32>(be32_load(h.data() + 4 * k)), -U);
    }
}

TEST_F(SsTween, HalfColourAveragesEachChannel) {
    struct colour_case {
        u16 kept, blended, want;
    };
    const colour_case cases[] = {
        {0x001F, 0x0000, 0x000F}, {0x0000, 0x001F, 0x000F}, {0x7FFF, 0x0000, 0x3DEF},
        {0x03E0, 0x7C00, 0x3DE0}, {0x8000, 0x0000, 0x0000}, // bit 15 from the blended word
        {0x0000, 0x8421, 0x8000},
    };
    for (const colour_case &c : cases)
        EXPECT_EQ(ss_tween_half_colour(c.kept, c.blended), c.want)
            << std::hex << c.kept << " " << c.blended;
}

// Each known object takes half its step of a stage frame before its routine draws it.
TEST_F(SsTween, ObjectsTakeHalfTheirStep) {
    struct field {
        u32 off, size; // size 2 or 4
        u32 before, after;
    };
    struct object_case {
        const char *name;
        u32 routine;
        std::vector<field> fields;
    };
    const u32 phase_after = 0x0100 + 256;
    const u32 bob = 0x00500000u + static_cast<u32>(ss_Math_SinTable(phase_after)) * 384u;
    const object_case cases[] = {
        {"bobber",
         0x0604EF2Cu,
         {{4, 2, 0x0100, phase_after},
          {0, 4, 0x00500000, 0x00500000},
          {52, 4, 0, bob},
          {24, 2, 0x0100, 0xFF00}}},
        {"tumbler",
         0x0604F134u,
         {{22, 2, 0xFFC0, 0x0040}, {24, 2, 0, 0x80}, {26, 2, 0x7FFF, 0x807F}}},
        {"tumbler B", 0x0604F1D0u, {{22, 2, 1, 0x81}, {24, 2, 2, 0x82}, {26, 2, 3, 0x83}}},
        {"sign at 252", SS_ADDR_Ss_ObjSign, {{0, 4, 1, 1}, {22, 2, 252, 254}}},
        {"sign at 250", SS_ADDR_Ss_ObjSign, {{0, 4, 1, 1}, {22, 2, 250, 252}}},
        {"sign at 256", SS_ADDR_Ss_ObjSign, {{0, 4, 1, 1}, {22, 2, 256, 256}}},
        {"sign waiting", SS_ADDR_Ss_ObjSign, {{0, 4, 2, 2}, {22, 2, 100, 100}}},
        // Half a step back, so that the draw tick's own step (offset += v + 0x20000 with v the
        // speed before it) ends (v + 0x20000) - ((v + 0x20000) >> 1) from where it was.
        {"scattered ring",
         0x06050C94u,
         {{8, 4, 0x00100000, 0x00100000 - 0x28000},
          {32, 4, 0xFFFF0001, 0xFFFF0001},
          {0, 4, 0x1000, 0x1000 + 0x8000},
          {36, 4, 0xFFFD0000, 0xFFFD0000},
          {4, 4, 0x20000, 0x20000 + 0x8000}}},
        {"unknown", 0x0604F000u, {{22, 2, 0x1234, 0x1234}, {48, 4, 0x5678, 0x5678}}},
    };
    for (const object_case &c : cases) {
        SCOPED_TRACE(c.name);
        mem_fill(OBJ, 0, 80);
        for (const field &f : c.fields)
            f.size == 2 ? mem_w16(OBJ + f.off, static_cast<u16>(f.before))
                        : mem_w32(OBJ + f.off, f.before);
        EXPECT_EQ(ss_tween_object(c.routine, OBJ), 0);
        for (const field &f : c.fields)
            EXPECT_EQ(f.size == 2 ? w16(OBJ + f.off) : mem_r32(OBJ + f.off), f.after)
                << "+" << f.off;
    }
}

// A trail sparkle whose life is below the life step stays where it is, the course results in
// the work block untouched; a hit flash past frame 15 is left to its own routine.
TEST_F(SsTween, ShortLivedSparkleAndLateFlashAreLeftAlone) {
    mem_fill(OBJ, 0, 80);
    mem_w16(SV_ss_sparkle_speed.addr, 0x0040);
    mem_w16(OBJ + SS_TSPARKLE_LIFE, 0x003F);
    for (u32 k = 0; k < 3; k++) mem_w32(OBJ + 48 + 4 * k, 0x11110000u * (k + 1));
    std::array<u8, 18> work;
    for (u32 i = 0; i < 18; i++) mem_w8(0x060FFC22u + i, static_cast<u8>(0xA0 + i));
    mem_read(work.data(), 0x060FFC22u, 18);
    EXPECT_EQ(ss_tween_object(SS_ADDR_Ss_TrailSparkle, OBJ), 0);
    std::array<u8, 18> now;
    mem_read(now.data(), 0x060FFC22u, 18);
    EXPECT_EQ(now, work);
    for (u32 k = 0; k < 3; k++) EXPECT_EQ(mem_r32(OBJ + 48 + 4 * k), 0x11110000u * (k + 1));

    mem_fill(OBJ, 0, 80);
    mem_w32(OBJ + 64, 16);
    EXPECT_EQ(ss_tween_object(0x06050DE4u, OBJ), 0);
    EXPECT_EQ(mem_r32(OBJ + 48), 0u);
}

// A hit flash up to frame 15 is drawn by the substitute one half frame further on.
TEST_F(SsTween, FlashDrawnHalfAFrameOn) {
    ss_test_kit::frame_start(true);
    std::vector<u32> kinds;
    static std::vector<u32> *seen;
    seen = &kinds;
    ss_draw_hook = [](u32 kind, u32, u32, u32) { seen->push_back(kind); };
    const u32 player = OBJ + SS_OBJ_SIZE;
    mem_fill(player, 0, 80);
    mem_w32(SV_ss_player_data.addr, player);
    mem_w32(player + 48, 0x00100000);
    mem_w32(player + 52, 0x00200000);
    mem_w32(player + 56, 0x00300000);
    mem_fill(OBJ, 0, 80);
    mem_w32(OBJ + 64, 15);
    EXPECT_EQ(ss_tween_object(0x06050DE4u, OBJ), 1);
    EXPECT_EQ(mem_r32(OBJ + 52), 0x00200000u) << "placed at the player's height";
    EXPECT_EQ(kinds.size(), 1u);
    mem_w32(OBJ + 64, static_cast<u32>(-3));
    EXPECT_EQ(ss_tween_object(0x06050DE4u, OBJ), 1);
}

// A colour-cycle record at console address rec with two colour tables of one group each.
constexpr u32 CC_REC = 0x060AC000u, CC_A = 0x060AC100u, CC_B = 0x060AC200u;
constexpr u32 CC_PHASE = 0x060AC300u, CC_COLOURS = 0x25C0E000u;
void put_cycle(u32 rec, u32 stamp) {
    mem_w32(rec, stamp);
    mem_w32(rec + 8, CC_A);
    mem_w32(rec + 12, 0x2000);
    mem_w32(rec + 16, CC_B);
    mem_w32(rec + 20, 0x2000);
    for (u32 i = 0; i < 4; i++) {
        mem_w16(CC_A + 2 * i, 0x0000);
        mem_w16(CC_B + 2 * i, 0x001F);
    }
}
void put_colours(u16 v) {
    for (u32 i = 0; i < 4; i++) mem_w16(CC_COLOURS + 2 * i, v);
}

// The next step's colours (4 of 8 eighths toward table B: red 15) averaged with the colours of
// the last step (red 0): red 7. A cycle that stepped at this blank keeps its colours; a record
// met twice in a tick is half-stepped once, until eight records are remembered.
TEST_F(SsTween, ColourCycleHalfStepOncePerRecord) {
    mem_w32(SV_ss_vblank_count.addr, 50);
    mem_w32(CC_PHASE, 0x00008000u); // segment 0, weight 4
    put_cycle(CC_REC, 49);
    put_colours(0);
    ss_ccyc_half(CC_REC, CC_PHASE, CC_COLOURS, 1);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(w16(CC_COLOURS + 2 * i), 0x0007) << i;
    EXPECT_EQ(mem_r32(CC_PHASE), 0x00008000u) << "the phase is not changed";
    EXPECT_EQ(mem_r32(CC_REC), 49u) << "nor the stamp";
    put_colours(0);
    ss_ccyc_half(CC_REC, CC_PHASE, CC_COLOURS, 1);
    EXPECT_EQ(w16(CC_COLOURS), 0x0000) << "met twice: half-stepped once";

    ss_tween_begin();
    put_cycle(CC_REC, 50);
    put_colours(0x0011);
    ss_ccyc_half(CC_REC, CC_PHASE, CC_COLOURS, 1);
    EXPECT_EQ(w16(CC_COLOURS), 0x0011) << "stepped at this blank";

    // Eight records fill the list; a ninth is averaged every time it is met.
    ss_tween_begin();
    for (u32 r = 0; r < 8; r++) {
        put_cycle(CC_REC + 0x400 * (r + 1), 49);
        ss_ccyc_half(CC_REC + 0x400 * (r + 1), CC_PHASE, CC_COLOURS, 1);
    }
    put_cycle(CC_REC, 49);
    put_colours(0);
    ss_ccyc_half(CC_REC, CC_PHASE, CC_COLOURS, 1);
    EXPECT_EQ(w16(CC_COLOURS), 0x0007);
    ss_ccyc_half(CC_REC, CC_PHASE, CC_COLOURS, 1);
    EXPECT_EQ(w16(CC_COLOURS), (0x07 + 0x0F) >> 1) << "a ninth record averaged twice";
}

// --- Figures ------------------------------------------------------------------------------------

class SsTweenFigure : public SsTween {
  protected:
    void SetUp() override {
        SsTween::SetUp();
        fi::install();
        ss_Mtx_Init();
        ss_Mtx_PushUnit();
        ss_figure_reset_for_test();
        mem_fill(OBJ, 0, 80);
        mem_w8(OBJ + SS_FD_KIND, 0);
        mem_w32(OBJ + SS_FD_FIGURE, FIG);
        mem_w32(OBJ + SS_FD_MOTION, ST_ss_player_motion.addr);
        mem_w32(OBJ + SS_FD_POSE, POSE);
        mem_w32(OBJ + SS_FD_SCALE, U);
        mem_read(s_fig0.data(), FIG, 64);
    }

  public:
    static std::array<u8, 64> s_fig0; // the figure record as set up
};
std::array<u8, 64> SsTweenFigure::s_fig0;

struct fig_state {
    std::array<u8, 64> fig;
    std::array<u8, 206> pose;
    u8 flags;
    bool operator==(const fig_state &o) const {
        return fig == o.fig && pose == o.pose && flags == o.flags;
    }
};
fig_state fig_now(void) {
    fig_state s;
    mem_read(s.fig.data(), FIG, 64);
    mem_read(s.pose.data(), POSE, 206);
    s.flags = ss_rd(SV_ss_pose_flags);
    return s;
}
void fig_put(const fig_state &s) {
    mem_write(FIG, s.fig.data(), 64);
    mem_write(POSE, s.pose.data(), 206);
    mem_w8(SV_ss_pose_flags.addr, s.flags);
}

// An animation whose blend of four ticks ends on a key and goes on to another.
void blend_animation(void) {
    mem_write(FIG, SsTweenFigure::s_fig0.data(), 64);
    fi::frame start;
    start.mode = 0;
    start.root_flags = 7;
    for (s32 &r : start.root) r = 0;
    for (s16 &a : start.angles) a = 0;
    const u32 k5 = 0x060AC000u;
    const u32 k7 = fi::put_keys(k5, {start});
    fi::put_anim(0, 5, k5, 4, SS_ANIM_END_LOOP);
    fi::put_keys(k7, {fi::marked_frame(3), fi::marked_frame(4)});
    fi::put_anim(0, 7, k7, 4, SS_ANIM_END_LOOP);
    for (u32 j = 0; j < SS_POSE_WORDS; j++) mem_w16(POSE + SS_POSE_ANGLES + 2 * j, 0x1000);
    for (u32 k = 0; k < 3; k++) mem_w32(POSE + 4 * k, static_cast<u32>(5 * U));
    mem_w16(FIG + SS_FIG_ANIM_CUR, 5);
    mem_w16(FIG + SS_FIG_ANIM_TICK, 3);
    mem_w16(FIG + SS_FIG_ANIM_REQ, 7);
}

// After `steps` real pose steps: the figure recorded, one step, the half-way substitute; checked
// against the mean of the recorded pose and the pose two steps on.
void check_half_way(int steps, bool *wrote) {
    for (int i = 0; i < steps; i++) Ss_AnimPoseStep(OBJ, FIG);
    ss_tween_begin();
    EXPECT_EQ(ss_tween_object(SS_ADDR_Ss_ObjPlayer, OBJ), 0);
    const fig_state s0 = fig_now();
    Ss_AnimPoseStep(OBJ, FIG);
    const fig_state s1 = fig_now();
    ss_figure_lists setup{0x12345678u, 1, 2};
    ss_tween_figure(OBJ, FIG, &setup);
    const fig_state after = fig_now();
    fig_put(s0);
    Ss_AnimPoseStep(OBJ, FIG);
    Ss_AnimPoseStep(OBJ, FIG);
    const fig_state s2 = fig_now();
    std::array<u8, 102> half{};
    ss_tween_half_pose(s0.pose.data(), s2.pose.data(), half.data());
    *wrote = std::memcmp(half.data(), s1.pose.data(), 102) != 0;
    EXPECT_EQ(after.fig, s1.fig) << "the figure record as the one step left it";
    EXPECT_TRUE(std::equal(after.pose.begin() + 102, after.pose.end(), s1.pose.begin() + 102));
    if (*wrote) {
        EXPECT_TRUE(std::equal(half.begin(), half.end(), after.pose.begin()));
        EXPECT_EQ(after.flags, 0);
        EXPECT_EQ(setup.angles, POSE + SS_POSE_ANGLES);
    } else {
        EXPECT_EQ(after, s1) << "a half-way pose equal to the step's is not written";
        EXPECT_EQ(setup.angles, 0x12345678u);
    }
    EXPECT_EQ(setup.models, 1u);
    fig_put(after);
}

TEST_F(SsTweenFigure, HalfWayPoseBetweenTheRealPictures) {
    blend_animation();
    bool wrote = true;
    check_half_way(0, &wrote); // inside the blend the steps are even: the mean is the step
    EXPECT_FALSE(wrote);
    blend_animation();
    check_half_way(3, &wrote); // the blend's end, then the next key
    EXPECT_TRUE(wrote);
}

// A fifth figure, a figure whose variant changed during the tick and one recorded with an all
// zero pose keep the pose of their one step.
TEST_F(SsTweenFigure, UnrecordedChangedOrZeroFiguresKeepTheirStep) {
    for (int which = 0; which < 3; which++) {
        SCOPED_TRACE(which);
        blend_animation();
        Ss_AnimPoseStep(OBJ, FIG);
        Ss_AnimPoseStep(OBJ, FIG);
        Ss_AnimPoseStep(OBJ, FIG);
        ss_tween_begin();
        if (which == 0) {
            for (u32 k = 1; k <= 4; k++) {
                EXPECT_EQ(ss_tween_object(SS_ADDR_Ss_ObjPartnerWexly, OBJ + SS_OBJ_SIZE * k), 0);
            }
        }
        if (which == 2) mem_fill(POSE, 0, 102);
        ss_tween_object(SS_ADDR_Ss_ObjPlayer, OBJ);
        if (which == 1)
            mem_w8(FIG + SS_FIG_POSE_KIND,
                   static_cast<u8>((mem_r8(FIG + SS_FIG_POSE_KIND) + 1) & 0x7F));
        Ss_AnimPoseStep(OBJ, FIG);
        const fig_state s1 = fig_now();
        ss_figure_lists setup{0x12345678u, 1, 2};
        ss_tween_figure(OBJ, FIG, &setup);
        EXPECT_EQ(fig_now(), s1);
        EXPECT_EQ(setup.angles, 0x12345678u);
    }
}

} // namespace
