// The synthetic stage played through the runner hub, watched pass by pass and the follow camera
// tick by tick: the partner's carry and release of the player, the camera's distance to it.
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "special/ss_camera.h"
#include "special/ss_figure.h"
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_obj.h"
#include "special/ss_pad.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"
#include "sound/sound.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/special/ss_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-stage-run");
    return dir.path;
}

#define NEED_TOOLS()                                                                               \
    do {                                                                                           \
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";      \
    } while (0)

// What one pass of the stage loop leaves behind.
struct pass_view {
    u8 player_state, player_flags;
    u32 partner; // the partner's object data, 0 once it is gone
    s8 cam_state;
    s32 cam[3], player[3]; // the published camera position and the player's (16.16)
    u8 node;               // the player's course node
    u8 phase, results;     // the stage's phase and result flags
    u16 rings;
};

std::vector<pass_view> s_passes;
int s_finish_at;

void watch(void) {
    const u32 player = ST_ss_player_figure.addr;
    pass_view v{};
    v.player_state = mem_r8(player + SS_FIG_STATE);
    v.player_flags = mem_r8(player + SS_FIG_FLAGS);
    v.partner = ss_rd(SV_ss_partner_data);
    const u32 cam = ss_rd(SV_ss_camera_data);
    v.cam_state = cam ? mem_rs8(cam + SS_CAM_STATE) : -1;
    v.cam[0] = ss_rd(SV_ss_cam_x);
    v.cam[1] = ss_rd(SV_ss_cam_y);
    v.cam[2] = ss_rd(SV_ss_cam_z);
    const u32 pd = ss_rd(SV_ss_player_data);
    for (u32 k = 0; k < 3; k++) v.player[k] = pd ? mem_rs32(pd + SS_OD_X + 4 * k) : 0;
    v.node = pd ? mem_r8(pd + SS_OD_NODE) : 0;
    v.phase = ss_rd(SV_ss_stage_phase);
    v.results = ss_rd(SV_ss_result_flags);
    v.rings = ss_rd(SV_ss_rings);
    s_passes.push_back(v);
    if (s_finish_at && static_cast<int>(s_passes.size()) == s_finish_at)
        ss_w8(SV_ss_stage_phase.addr, 5);
}

// What the follow camera leaves after one of its runs: its state and the published position,
// with the player's position in that tick.
struct tick_view {
    s8 cam_state;
    s32 cam[3], player[3];
};
std::vector<tick_view> s_ticks;

void watched_camera(u32 data) {
    Ss_CameraObject(data);
    tick_view v{};
    v.cam_state = mem_rs8(data + SS_CAM_STATE);
    v.cam[0] = ss_rd(SV_ss_cam_x);
    v.cam[1] = ss_rd(SV_ss_cam_y);
    v.cam[2] = ss_rd(SV_ss_cam_z);
    const u32 pd = ss_rd(SV_ss_player_data);
    for (u32 k = 0; k < 3; k++) v.player[k] = pd ? mem_rs32(pd + SS_OD_X + 4 * k) : 0;
    s_ticks.push_back(v);
}

// The program's registry with the follow camera's routine wrapped by watched_camera; built once,
// it outlives every lookup.
const ss_fn_entry *const *const *watched_registry(void) {
    static std::vector<std::vector<ss_fn_entry>> tables;
    static std::vector<std::vector<const ss_fn_entry *>> lists;
    static std::vector<const ss_fn_entry *const *> mods;
    if (mods.empty()) {
        for (u32 m = 0; m < SS_DISPATCH_MODULES; m++)
            for (const ss_fn_entry *const *t = ss_dispatch_module(m); *t; t++) {
                std::vector<ss_fn_entry> copy;
                for (const ss_fn_entry *e = *t; e->addr; e++) {
                    copy.push_back(*e);
                    if (e->addr == SS_ADDR_Ss_CameraObject) copy.back().fn = watched_camera;
                }
                copy.push_back({0, nullptr, nullptr});
                tables.push_back(std::move(copy));
            }
        size_t at = 0;
        for (u32 m = 0; m < SS_DISPATCH_MODULES; m++) {
            std::vector<const ss_fn_entry *> list;
            for (const ss_fn_entry *const *t = ss_dispatch_module(m); *t; t++)
                list.push_back(tables[at++].data());
            list.push_back(nullptr);
            lists.push_back(std::move(list));
        }
        for (const auto &l : lists) mods.push_back(l.data());
    }
    return mods.data();
}

class SsStageRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ss_test_kit::runtime_reset(), 1);
        s_passes.clear();
        s_ticks.clear();
        s_finish_at = 0;
    }
    void TearDown() override {
        disc_close();
        ss_image_set_for_test(nullptr, 0);
        ss_hw_reset_for_test();
        ss_test_kit::runner_calls(nullptr, nullptr);
        ss_dispatch_set_modules_for_test(nullptr, 0);
        ss_replaying = 0;
    }
    bool open_stage_disc(void) {
        std::string err;
        std::string path = ss_fixture::make_disc(disc_dir(), "stage", {}, &err);
        if (path.empty()) {
            ADD_FAILURE() << err;
            return false;
        }
        return disc_open(path.c_str()) == 1;
    }
    // The stage to its end (finish_at 0) or with its phase set to 5 after that many passes.
    ss_fixture::run_result run(int partner, u32 stage, int finish_at) {
        s_finish_at = finish_at;
        ss_fixture::install_figures_above_image();
        return ss_fixture::run_stage(partner, stage, 0, watch);
    }
};

constexpr u8 HELD_BITS = SS_FIGF_HELD_START | SS_FIGF_HELD;

// The pass that first sees the partner; -1 when none does.
int partner_first_pass(void) {
    for (size_t i = 0; i < s_passes.size(); i++)
        if (s_passes[i].partner) return static_cast<int>(i);
    return -1;
}

// From the pass that spawns it, the partner holds the player for 180 frames (it lets go in the
// draw tick of the last one) and the player takes up state 4 in the frame after; for either
// partner, on stages that start it high above the course.
TEST_F(SsStageRun, PartnerCarriesThePlayerThenLetsItGo) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    struct {
        int partner;
        u32 stage;
    } const cases[] = {{0, 1}, {1, 4}, {0, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "partner " << c.partner << " stage " << c.stage);
        s_passes.clear();
        ss_fixture::run_result r = run(c.partner, c.stage, 240);
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        const int p0 = partner_first_pass();
        ASSERT_GE(p0, 0);
        ASSERT_GT(s_passes.size(), static_cast<size_t>(p0 + 181));
        const u32 partner = s_passes[p0].partner;
        for (int f = 0; f < 180; f++) {
            const pass_view &v = s_passes[p0 + f];
            SCOPED_TRACE(f);
            EXPECT_EQ(v.partner, partner);
            EXPECT_EQ(v.player_state, 0);
            // Held at the end of each frame but the last, whose draw tick lets go.
            EXPECT_EQ(v.player_flags & HELD_BITS, f < 179 ? HELD_BITS : 0);
        }
        EXPECT_EQ(s_passes[p0 + 180].player_state, 4);
        EXPECT_EQ(s_passes[p0 + 180].player_flags & HELD_BITS, 0);
    }
}

// On every tick the follow camera ends in one of its following states 1 to 11, its published
// position lies within 400 units of the player: through the carry high above the course, the
// release and fall, the run over both checkpoints (the shot after the first is not a following
// state) and on to the stage's end.
TEST_F(SsStageRun, FollowCameraStaysNearThePlayer) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    ss_dispatch_set_modules_for_test(watched_registry(), SS_DISPATCH_MODULES);
    for (int partner : {0, 1}) {
        SCOPED_TRACE(partner);
        s_passes.clear();
        s_ticks.clear();
        ss_fixture::run_result r = run(partner, static_cast<u32>(1 + 2 * partner), 0);
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        EXPECT_EQ(r.won, 1u);
        // Two camera runs a pass, from the stage's first pass to the one that notices its end.
        EXPECT_GE(s_ticks.size(), 2 * s_passes.size() - 2 * 62);
        int following = 0;
        double farthest = 0;
        for (size_t i = 0; i < s_ticks.size(); i++) {
            const tick_view &v = s_ticks[i];
            if (v.cam_state < 1 || v.cam_state > 11) continue;
            following++;
            double d2 = 0;
            for (u32 k = 0; k < 3; k++) {
                const double e = (static_cast<double>(v.cam[k]) - v.player[k]) / 65536.0;
                d2 += e * e;
            }
            const double d = std::sqrt(d2);
            if (d > farthest) farthest = d;
            EXPECT_LE(d, 400.0) << "tick " << i << " state " << int(v.cam_state);
        }
        // The follow states hold the camera for most of the run, not a stray tick or two.
        EXPECT_GT(following, 1000) << "farthest " << farthest;
    }
}

// The stage plays to its judged end by itself: the player, set down by the partner, runs over
// the course's rings, past the first checkpoint and the second, and the finish ends the stage 720
// ticks after the second's verdict. With the stage's quotas: won with both met; lost with the
// first met and the second missed; lost at once with the first missed (its finish 120 ticks
// later, the second checkpoint never reached).
TEST_F(SsStageRun, StageEndsJudgedByItsRingsAtBothCheckpoints) {
    NEED_TOOLS();
    ASSERT_TRUE(open_stage_disc());
    using ss_fixture::CHECKPOINT_NODES;
    constexpr u32 FIRST = ss_fixture::RINGS_BEFORE_FIRST;
    constexpr u32 ALL = FIRST + ss_fixture::RINGS_BETWEEN;
    static_assert(FIRST >= 70 && FIRST < 80 && ALL >= 110 && ALL < 120,
                  "the rings sit between the quotas the cases below rely on");
    struct {
        u32 stage; // quotas: 1 (50, 110), 2 (70, 120), 6 (80, 160)
        std::vector<u8> phases;
        u8 results; // 2 first met, 1 first missed, 8 final met, 4 final missed
        u32 won;
    } const cases[] = {
        {1, {0, 1, 2, 3, 4, 5}, 2 | 8, 1},
        {2, {0, 1, 2, 3, 4, 5}, 2 | 4, 0},
        {6, {0, 1, 2, 5}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage);
        s_passes.clear();
        ss_fixture::run_result r = run(0, c.stage, 0);
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        EXPECT_EQ(r.won, c.won);
        ASSERT_FALSE(s_passes.empty());
        EXPECT_EQ(s_passes.back().results, c.results);
        // Each phase once, in order; where it starts, the player's node and rings.
        std::vector<u8> phases;
        std::vector<size_t> starts;
        for (size_t i = 0; i < s_passes.size(); i++)
            if (phases.empty() || s_passes[i].phase != phases.back()) {
                phases.push_back(s_passes[i].phase);
                starts.push_back(i);
            }
        ASSERT_EQ(phases, c.phases);
        // The near triggers on the node before each checkpoint, the reached ones on it.
        for (size_t k = 1; k < phases.size() && phases[k] <= 4; k++) {
            const pass_view &v = s_passes[starts[k]];
            SCOPED_TRACE(testing::Message() << "phase " << int(phases[k]));
            const u32 cp = CHECKPOINT_NODES[(phases[k] - 1) / 2];
            EXPECT_EQ(v.node, phases[k] % 2 ? cp - 1 : cp);
            // Judged on the rings before it: all of them collected, none yet of the next stretch.
            if (phases[k] == 2) {
                EXPECT_EQ(v.rings, FIRST);
            }
            if (phases[k] == 4) {
                EXPECT_EQ(v.rings, ALL);
            }
        }
        // The finish: 120 ticks after a missed first quota, 720 after the final verdict (a pass
        // being two ticks; the phase is seen after the pass that sets it).
        const size_t judged = starts[phases.size() - 2], over = starts.back();
        EXPECT_EQ(over - judged, c.won || c.results & 4 ? 360u : 60u);
        EXPECT_EQ(r.rings, s_passes.back().rings);
    }
}

} // namespace
