// Zone 1's first act as a scene: the hero walks across bridge 1 and on to the cell that
// starts the rain, 600 frames of the frame end's direct passes drawn by the sprite-chip
// rasteriser.
#include "game/runtime/port_calls.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/xlat.h"
#include "tests/game/port_answers.h"
#include "tests/support/world_kit.h"
#include "video/spe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr u32 FRAMES = 600;

// The hero's place in frame f: along bridge 1 (column 77, rows 68 to 76) for 200 frames, a
// pause on its middle, then on to cell (59, 24) and standing there.
void hero_at(u32 f, s32 *x, s32 *y) {
    const s32 bx = 77 * 32 + 12;
    if (f < 200) {
        *x = bx;
        *y = 68 * 32 + static_cast<s32>(f) * 288 / 200;
    } else if (f < 260) {
        *x = bx;
        *y = 72 * 32 + 16;
    } else if (f < 460) {
        const s32 t = static_cast<s32>(f) - 260;
        *x = bx + (59 * 32 + 12 - bx) * t / 200;
        *y = 72 * 32 + 16 + (24 * 32 + 12 - (72 * 32 + 16)) * t / 200;
    } else {
        *x = 59 * 32 + 12;
        *y = 24 * 32 + 12;
    }
}

struct run_result {
    std::vector<u64> pictures;
    u32 most_commands = 0, most_tables = 0;
    s32 deepest = 0;
    u32 live_particles = 0;
    s32 weather_count = 0, weather_mode = 0;
    u16 settled_sag = 0, sag_after_pause = 0;
    u32 dots_on_bridge = 0, dots_in_rain = 0; // drawn dots in frames 100 and 599
};

run_result run_scene(void) {
    wk_reset();
    G_Weather_ClearParticles();
    EXPECT_EQ(wk_layout(0x1A), 1);
    run_result r;
    std::vector<u16> fb;
    for (u32 f = 0; f < FRAMES; f++) {
        s32 x, y;
        hero_at(f, &x, &y);
        wk_zone1_hero(x, y);
        // The view over bridge 1 and the water below it, then following the hero away.
        const s32 t = f < 260 ? 0 : f < 460 ? static_cast<s32>(f) - 260 : 200;
        const s32 hx = (59 - 24) * 32 + 4280 - 160, hy = (59 + 24) * 32 / 2 + 12 - 112;
        wk_view(0x10DC - 20 + (hx - (0x10DC - 20)) * t / 200,
                0x0878 - 20 + (hy - (0x0878 - 20)) * t / 200);
        const u32 n = wk_zone1_frame(f);
        const u32 tables = gv_rd(GV_gouraud_count) - ((f & 1) ? 0x800u : 0u);
        r.most_commands = std::max(r.most_commands, n);
        r.most_tables = std::max(r.most_tables, tables);
        r.deepest = std::max(r.deepest, mem_rs32(GV_bridge_height.addr));
        if (f == 255) r.sag_after_pause = mem_r16(gt_at(GT_bridge_points, 4) + 6);
        r.pictures.push_back(wk_zone1_picture(fb));
        if (f == 100 || f == FRAMES - 1) {
            u32 &dots = f == 100 ? r.dots_on_bridge : r.dots_in_rain;
            for (u16 d : fb) dots += d != 0;
        }
    }
    for (u32 i = 0; i < GT_weather_particle.count; i++)
        r.live_particles += mem_r16(gt_at(GT_weather_particle, i)) != 0;
    r.weather_count = gv_rd(GV_weather_count);
    r.weather_mode = gv_rd(GV_weather_mode);
    r.settled_sag = mem_r16(gt_at(GT_bridge_points, 4) + 6);
    return r;
}

class FernhollowScene : public ::testing::Test {
  protected:
    void TearDown() override {
        port_answers_reset();
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
};

TEST_F(FernhollowScene, BridgeRainAndStablePictures) {
    const run_result a = run_scene();
    EXPECT_GT(a.deepest, 0) << "the bridge gives under the hero";
    EXPECT_GT(a.sag_after_pause, 0u) << "standing on the middle of the bridge";
    EXPECT_LT(a.settled_sag, a.sag_after_pause) << "the sags relax once he is off";
    EXPECT_EQ(a.weather_mode, 1) << "the trigger cell started the rain";
    EXPECT_GE(a.weather_count, 1) << "the rain builds";
    EXPECT_GT(a.live_particles, 0u);
    EXPECT_LE(a.most_commands, GT_spe_cmd_list.count);
    EXPECT_LE(a.most_tables, 0x800u) << "the tables stay in their half";
    // The picture changes as the water moves, and the scene is the same on a second run.
    EXPECT_GT(a.dots_on_bridge, 320u * 224u / 4) << "water and planks fill the view";
    EXPECT_GT(a.dots_in_rain, 0u) << "raindrops";
    u32 changes = 0;
    for (size_t i = 1; i < 200; i++) changes += a.pictures[i] != a.pictures[i - 1];
    EXPECT_GT(changes, 150u);
    const run_result b = run_scene();
    EXPECT_EQ(a.pictures, b.pictures);
}

} // namespace
