// The synthetic stage played through the runner hub with the HUD and item data in its image and
// a scripted pad: the ring counter comes up after the first announcement, a bomb put at the
// player's place takes rings, a timer marker and a time gate pay their bonus rings into the
// count, and Start pauses with the overlay in the picture and the same picture while paused;
// the same script under every check of the stage's own pictures.
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "sound/sound.h"
#include "special/ss_figure.h"
#include "special/ss_frames.h"
#include "special/ss_image.h"
#include "special/ss_obj.h"
#include "special/ss_pad.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"
#include "tests/special/ss_hud_image.h"
#include "tests/special/ss_test_kit.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"
#include "tests/support/test_util.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace hi = ss_hud_image;

const std::string &disc_dir(void) {
    static scratch_dir dir("ss-hud-run");
    return dir.path;
}

constexpr u32 COUNTER = 0x06052F5Cu, BOMB_INIT = 0x06050A40u, SCATTER = 0x06050C94u,
              FLASH = 0x06050DE4u, MARKER_A_INIT = 0x06050E98u, GATE_INIT = 0x0605102Cu,
              BONUS_RING = 0x060513CCu;

// The script, by pass of the stage loop.
constexpr int P_RINGS = 340;  // the ring count set to 12
constexpr int P_BOMB = 350;   // a bomb at the player
constexpr int P_MARKER = 400; // a timer marker at the player's place
constexpr int P_GATE = 402;   // a time gate at the player
constexpr int P_PAUSE = 500;  // Start held for one pass
constexpr int P_RESUME = 530; // and again
constexpr int P_FINISH = 560; // the stage ends

struct pass_view {
    u16 rings;
    s16 time;
    s16 pause;
    u32 counters, scattered, flashes, bonus_rings;
    u8 player_flags;
    bool overlay_cmd; // the finished list holds a command with template 159's texture
    s32 player_z;
    u8 phase;
    s16 quota_shown;
};
std::vector<pass_view> s_passes;

u32 count_live(u32 routine) {
    u32 n = 0;
    for (u32 b = mem_r32(ss_run_list(2));
         b >= ST_ss_obj_pool.addr && b < ST_ss_obj_pool.addr + 384 * 96; b = mem_r32(b))
        n += mem_r32(b + SS_OBJ_ROUTINE) == routine;
    return n;
}

s32 s_prev_player[3];

// An item set up at the player's place, as the item stream would make it, where the player
// will be after its next tick (half the last pass's move ahead).
void put_item_at_player(u32 setup) {
    const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
    mem_w32(rec + SS_OBJ_ROUTINE, setup);
    const u32 d = rec + SS_OBJ_DATA, p = ss_rd(SV_ss_player_data);
    for (u32 k = 0; k < 3; k++) {
        const s32 now = mem_rs32(p + SS_OD_X + 4 * k);
        mem_w32(d + SS_OD_X + 4 * k, static_cast<u32>(now + (now - s_prev_player[k]) / 2));
    }
    mem_w32(d + SS_OD_PASS_KEY, mem_r8(p + SS_OD_NODE) << 24 | mem_r32(p + SS_OD_DIST) >> 8);
    ss_call(setup, d);
}

bool list_has_overlay(void) {
    const u16 srca = static_cast<u16>((0x10000u + 0x200u * 159u) / 8u);
    const u32 base = ST_ss_cmd_list.addr;
    u32 c = base + 64;
    for (int n = 0; n < 2000; n++) {
        c = base + 8u * mem_r16(c + SPE_OFF_LINK);
        if (mem_r16(c) & SPE_CTRL_END) return false;
        if (mem_r16(c + SPE_OFF_SRCA) == srca) return true;
    }
    return false;
}

void watch(void) {
    const int pass = static_cast<int>(s_passes.size());
    // The sprite templates live in the work block the stage clears at its start.
    if (pass == 0) hi::put_templates();
    if (pass == P_RINGS) ss_wr(SV_ss_rings, 12);
    if (pass == P_BOMB) put_item_at_player(BOMB_INIT);
    if (pass == P_MARKER) put_item_at_player(MARKER_A_INIT);
    if (pass == P_GATE) put_item_at_player(GATE_INIT);
    if (pass == P_FINISH) ss_w8(SV_ss_stage_phase.addr, 5);
    pass_view v{};
    v.rings = ss_rd(SV_ss_rings);
    v.time = ss_rd(SV_ss_time_word);
    v.pause = ss_rd(SV_ss_pause_state);
    v.counters = count_live(COUNTER);
    v.scattered = count_live(SCATTER);
    v.flashes = count_live(FLASH);
    v.bonus_rings = count_live(BONUS_RING);
    v.player_flags = mem_r8(ST_ss_player_figure.addr + SS_FIG_FLAGS);
    v.overlay_cmd = list_has_overlay();
    const u32 p = ss_rd(SV_ss_player_data);
    v.player_z = p ? mem_rs32(p + SS_OD_Z) : 0;
    v.phase = ss_rd(SV_ss_stage_phase);
    v.quota_shown = ss_rd(SV_hud_quota_shown);
    for (u32 k = 0; k < 3 && p; k++) s_prev_player[k] = mem_rs32(p + SS_OD_X + 4 * k);
    s_passes.push_back(v);
}

// Start held in the passes P_PAUSE and P_RESUME (both vertical blanks of the pass).
u16 pad_buttons(u32 port) {
    const int pass = static_cast<int>(s_passes.size());
    return port == 0 && (pass == P_PAUSE || pass == P_RESUME) ? 0x0800 : 0;
}
int pad_connected(int port) {
    return port == 0;
}

class SsHudRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ss_test_kit::runtime_reset(), 1);
        s_passes.clear();
    }
    void TearDown() override {
        disc_close();
        ss_image_set_for_test(nullptr, 0);
        ss_hw_reset_for_test();
        ss_test_kit::runner_calls(nullptr, nullptr);
        platform_set_picture_formats(-1);
        settings_reset_for_test();
        unsetenv("V3D_SS_VERIFY");
        ss_frames_reset_for_test();
    }
    // The stage disc of the script, opened, with the pads and the figures set up: the HUD and
    // item data as pokes of the stage program on the disc, a course without items (the ring
    // count is the script's alone), and the fixture's straight course with its checkpoints moved
    // on to nodes 20 and 30, so that the first announcement ends before the first checkpoint is
    // reached; with the background set-up tables when screens.
    bool open_hud_disc(const char *name, bool screens) {
        ss_fixture::disc_options o;
        o.screens = screens;
        mem_fill(0x06040000u, 0, 0x70000u);
        hi::install();
        o.pokes = hi::image_pokes();
        std::string course(28620, '\0');
        for (int k = 0; k < 4; k++) course[static_cast<size_t>(k)] = '\xFF';
        course[4] = 10;
        o.extra.push_back({"BONUS/COURSE2.BIN", course});
        std::string nodes = ss_fixture::nodes_file();
        for (u32 j = 0; j < ss_fixture::COURSE_NODES; j++)
            nodes[16 * j] = (j == 20 || j == 30) ? 39 : 1;
        o.extra.push_back({"BONUS/SDRDAT2.BIN", nodes});
        mem_reset_for_test();
        std::string err;
        const std::string path = ss_fixture::make_disc(disc_dir(), name, o, &err);
        if (path.empty()) {
            ADD_FAILURE() << err;
            return false;
        }
        if (disc_open(path.c_str()) != 1) return false;
        ss_hw_set_pads_for_test(pad_buttons, pad_connected);
        ss_fixture::install_figures_above_image();
        return true;
    }
};

TEST_F(SsHudRun, CounterBombGateAndPauseInAScriptedRun) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    ASSERT_TRUE(open_hud_disc("hud", false));
    const ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, watch);
    ASSERT_EQ(r.marker, "GAMEREST") << r.log;
    ASSERT_GT(s_passes.size(), static_cast<size_t>(P_FINISH));
    EXPECT_EQ(r.log.find("not built yet"), std::string::npos) << r.log;

    // The counter comes up once the first announcement has ended, showing the first quota.
    int counter_from = -1;
    for (size_t i = 0; i < s_passes.size(); i++)
        if (s_passes[i].counters) {
            counter_from = static_cast<int>(i);
            break;
        }
    ASSERT_GT(counter_from, 240) << "after the 480-tick wait and the message";
    EXPECT_LT(counter_from, P_RINGS);
    EXPECT_EQ(s_passes[counter_from].quota_shown, 50);
    for (int i = counter_from; i < P_FINISH; i++) EXPECT_EQ(s_passes[i].counters, 1u) << i;

    // The bomb: five rings gone, five scattered, the flash, the player hit.
    EXPECT_EQ(s_passes[P_BOMB - 1].rings, 12);
    const pass_view &hit = s_passes[P_BOMB + 1];
    EXPECT_EQ(hit.rings, 7);
    EXPECT_EQ(hit.scattered, 5u);
    EXPECT_EQ(hit.flashes, 1u);
    EXPECT_EQ(s_passes[P_BOMB + 30].scattered, 0u);
    EXPECT_EQ(s_passes[P_BOMB + 30].flashes, 0u);

    // The marker sets the time (stage 1 is odd: 1019), the floor counts it down, the gate made
    // two passes later shows more than 40 and pays 40 rings, all of them arriving.
    EXPECT_EQ(s_passes[P_MARKER + 1].time, 1018)
        << "set in the logic tick, counted once in the draw tick";
    EXPECT_EQ(s_passes[P_GATE + 1].bonus_rings, 40u);
    EXPECT_EQ(s_passes[P_GATE + 45].bonus_rings, 0u);
    EXPECT_EQ(s_passes[P_GATE + 45].rings, 7 + 40);

    // Start: the overlay is in the picture of the press; paused passes show that picture again
    // and nothing moves; Start again resumes.
    EXPECT_FALSE(s_passes[P_PAUSE - 1].overlay_cmd);
    EXPECT_TRUE(s_passes[P_PAUSE].overlay_cmd);
    for (int i = P_PAUSE + 1; i < P_RESUME; i++) {
        EXPECT_EQ(s_passes[i].pause, 1) << i;
        EXPECT_EQ(r.frame_hashes[i], r.frame_hashes[P_PAUSE + 1]) << i;
        EXPECT_EQ(s_passes[i].player_z, s_passes[P_PAUSE + 1].player_z) << i;
    }
    EXPECT_EQ(s_passes[P_RESUME + 2].pause, 0);
    EXPECT_GT(s_passes[P_RESUME + 4].player_z, s_passes[P_RESUME].player_z);
}

// The same script under every check of the stage's own pictures, made as the ticks run and on
// demand: the bomb's hit with its flash and scattered rings, the marker, the gate's bonus rings
// and the paused pictures are replayed from the mirror exactly, and every session leaves the
// state byte for byte as it found it.
TEST_F(SsHudRun, TheScriptWithItsBombRunsSilentUnderThePictureChecks) {
    if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
    settings_reset_for_test();
    settings_rec rec = *platform_settings();
    rec.ss_unlocked = 1;
    settings_set_live_for_test(&rec);
    setenv("V3D_SS_VERIFY", "3", 1);
    for (int formats : {1, 1 | 4}) {
        SCOPED_TRACE(formats);
        s_passes.clear();
        ASSERT_TRUE(open_hud_disc("hud-verify", true));
        // The pictures hashed as the program does with "frame-hash", so that they are made.
        scratch_dir dir("ss-hud-verify-hash");
        test_args args;
        args.set({"--frame-hash=" + dir.path + "/h.txt"});
        shots_reset_for_test();
        frame_hash_open();
        platform_set_picture_formats(formats);
        ss_frames_reset_for_test();
        const ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, watch);
        frame_hash_close();
        shots_reset_for_test();
        disc_close();
        ASSERT_EQ(r.marker, "GAMEREST") << r.log;
        ASSERT_GT(s_passes.size(), static_cast<size_t>(P_FINISH));
        EXPECT_EQ(tu_count_of(r.log, "special stage: verify"), 0u) << r.log;
        EXPECT_EQ(tu_count_of(r.log, "was not tracked"), 0u) << r.log;
        // Made as the ticks ran, each picture was compared with its replay; on demand none is.
        EXPECT_EQ(tu_count_of(r.log, "pictures made as their ticks ran"), 1u) << r.log;
        EXPECT_EQ(tu_count_of(r.log, "special stage: 0 pictures"), (formats & 4) ? 1u : 0u)
            << r.log;
        // The bomb did hit: five rings gone and five scattered, with its flash.
        EXPECT_EQ(s_passes[P_BOMB - 1].rings, 12);
        EXPECT_EQ(s_passes[P_BOMB + 1].rings, 7);
        EXPECT_EQ(s_passes[P_BOMB + 1].scattered, 5u);
        EXPECT_EQ(s_passes[P_BOMB + 1].flashes, 1u);
        EXPECT_EQ(s_passes[P_GATE + 45].rings, 7 + 40);
        EXPECT_TRUE(s_passes[P_PAUSE].overlay_cmd);
    }
}

} // namespace
