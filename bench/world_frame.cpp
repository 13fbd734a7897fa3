// The playable level's heaviest frame: the hero among 80 live level objects and 87 sprite
// objects with the ring columns in view, the sprite table full; the game's frame step and the
// sprite chain's list (one core) against the renderer drawing and composing that frame's list
// on one thread, both measured in the same run.
//
// Counters: "us_logic", "us_render", "fps_logic", "objects", "sprobjs", "entries";
// "speed_ratio_vs_render" (the renderer's frame time over the logic's; the logic is meant to
// cost at most a quarter of the renderer's frame, a ratio of 4 or more, and to run at least
// 1,000 frames a second).
//
// The same frame with 16:9 margins against it at 4:3, in the same run, in play and in the
// attract demo (the margins' objects then drawn as frozen copies): "speed_ratio_169_vs_43_play"
// and "speed_ratio_169_vs_43_demo" are the 4:3 frame's time over the 16:9 one's (the margins
// are meant to cost at most 10% in play, 25% in the demo: ratios of at least 0.91 and 0.80).
// Each aspect is timed in its steady state: after every switch of the aspect one untimed frame
// runs at the new aspect before the timed ones, at 16:9 and at 4:3 alike, so the one-off redraw
// of the background planes that a change of aspect costs lies outside the timed frames.
#include "bench/bench_util.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "host/settings.h"
#include "tests/support/scene.h"
#include "port/port.h"
#include "tests/support/world_kit.h"
#include "video/bge.h"
#include "video/render.h"
#include "video/scl.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr u16 PAD_NONE = 0xFF;
constexpr s32 HERO_CELL = 11;

std::vector<std::string> s_arg_text;
std::vector<char *> s_argv;

void one_thread(void) {
    s_arg_text = {"bench_world_frame", "--threads=1"};
    s_argv.clear();
    for (std::string &s : s_arg_text) s_argv.push_back(s.data());
    s_argv.push_back(nullptr);
    options_set_args(int(s_arg_text.size()), s_argv.data());
    platform_job_reset_for_test();
}

// The level with every object slot filled around the hero (touching none of them) and every
// sprite object live and lasting; a few frames run so that all of them are drawn.
void crowd(void) {
    wk_playable();
    const u32 p = GT_player_rec.addr;
    const s32 hx = 32 * HERO_CELL + 16, hy = 32 * HERO_CELL + 16;
    mem_w16(p + PLAYER_REC_X, static_cast<u16>(hx));
    mem_w16(p + PLAYER_REC_Y, static_cast<u16>(hy));
    mem_w16(p + PLAYER_REC_CELL, static_cast<u16>(HERO_CELL * 256 + HERO_CELL * 2));
    mem_w16(GT_camera_rec.addr, static_cast<u16>(hx - hy + 4096 - 160));
    mem_w16(GT_camera_rec.addr + 2, static_cast<u16>((hx + hy) / 2 - 32 - 124));
    const u32 hazard = gt_at(GT_obj_slot, WK_PLAY_HAZARD_SLOT);
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        if (k == WK_PLAY_HAZARD_SLOT || k == WK_PLAY_PATROL_SLOT) continue;
        wk_obj o;
        o.type = mem_r16(hazard + OBJ_SLOT_TYPE);
        o.x = (hx - 144 + 36 * static_cast<s32>(k % 9)) << 16;
        o.y = (hy - 144 + 36 * static_cast<s32>(k / 9)) << 16;
        o.z = 32 << 16;
        o.attr = 0x0200;
        wk_slot(k, o);
    }
    G_Obj_InitScreenPos();
    // The lost-ring template without extents: they fly and bounce, nobody collects them.
    const u32 tmpl = mem_r32(gt_at(GT_sprobj_template_ptrs, 0));
    mem_w16(tmpl, 0);
    for (u32 k = 0; k < SPROBJ_COUNT; k++) {
        mem_w16(0x06097992u, static_cast<u16>(hx - 120 + 11 * static_cast<s32>(k % 23)));
        mem_w16(0x060A80AAu, 40);
        mem_w16(0x060A807Au, static_cast<u16>(hy - 60 + 30 * static_cast<s32>(k / 23)));
        reg_set_l(0x060A809Cu, tmpl);
        G_SprObj_Spawn();
        const u32 s = reg_l(0x060A8074u);
        mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(0x8000 * static_cast<s32>(k % 5) - 0x10000));
        mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(0x6000 * static_cast<s32>(k % 7) - 0x12000));
    }
    for (int f = 0; f < 8; f++) wk_play_frame(PAD_NONE);
}

u32 live_sprobjs(void) {
    u32 n = 0;
    for (u32 k = 0; k < SPROBJ_COUNT; k++) n += mem_r16(gt_at(GT_sprobj, k) + SPROBJ_X) != 0;
    return n;
}
u32 live_objects(void) {
    u32 n = 0;
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++)
        n += mem_r16(gt_at(GT_obj_slot, k) + OBJ_SLOT_SCREEN_X) != 0;
    return n;
}
u32 sprite_entries(void) {
    // The chain from entry 0 through the link bytes.
    u32 n = 0, i = 0;
    do {
        n++;
        i = mem_r8(GT_sprite_table.addr + 8 * i + 3);
    } while (i != 0 && n < 200);
    return n;
}

void BM_WorldFrameVsRender(benchmark::State &state) {
    one_thread();
    crowd();
    settings_rec rec;
    settings_defaults(&rec);
    settings_set_live_for_test(&rec);
    render_reset_for_test();
    render_init();
    SPR_Initial(0x06001000u);
    scene_bge(0, 7);
    v3d_warn_reset();
    auto logic = [] { benchmark::DoNotOptimize(wk_play_frame(PAD_NONE)); };
    // The whole list drawn and composed each time (an unchanged frame would keep its picture).
    auto render = [] {
        render_frame_immediate();
        int w = 0, h = 0;
        benchmark::DoNotOptimize(render_get_frame(&w, &h));
    };
    logic();
    const u32 objects = live_objects(), sprobjs = live_sprobjs(), entries = sprite_entries();
    double t_ours = 0, t_ref = 0;
    for (auto _ : state) bench::best_pair(logic, render, &t_ours, &t_ref);
    state.counters["us_logic"] = t_ours * 1e6;
    state.counters["us_render"] = t_ref * 1e6;
    state.counters["fps_logic"] = 1.0 / t_ours;
    state.counters["objects"] = objects;
    state.counters["sprobjs"] = sprobjs;
    state.counters["entries"] = entries;
    state.counters["speed_ratio_vs_render"] = t_ref / t_ours;
}

BENCHMARK(BM_WorldFrameVsRender)->Iterations(1)->Unit(benchmark::kMillisecond);

// The live aspect (0 4:3, 1 16:9) of the act's 320 x 224 screen.
void set_aspect(int aspect) {
    settings_rec rec;
    settings_defaults(&rec);
    rec.aspect = aspect;
    settings_set_live_for_test(&rec);
}

// The crowded frame with the act view on and the frozen copies wired around the sprite
// building; demo: the attract demo replaying a stream of no input.
void wide_crowd(int demo) {
    constexpr u32 STREAM = 0x00250000u;
    one_thread();
    crowd();
    render_reset_for_test();
    g_rlive.width = 320;
    g_rlive.height = 224;
    set_aspect(1);
    port_set_act_view(1);
    r_planes_drawn();
    g_port_calls.port_sprites_begin = [] { render_wide_begin(nullptr); };
    g_port_calls.port_sprites_end = render_wide_end;
    if (demo) {
        for (u32 i = 0; i < 64; i += 2) {
            mem_w8(STREAM + i, PAD_NONE);
            mem_w8(STREAM + i + 1, 0xFF);
        }
        mem_w32(gt_at(GT_demo_streams, 0), STREAM);
        gv_wr(GV_demo_number, 0);
        gv_wr(GV_demo_cursor, 0);
        gv_wr(GV_demo_hold, 0);
        gv_wr(GV_demo_mode, 1);
    }
    for (int f = 0; f < 4; f++) wk_play_frame(PAD_NONE);
}

void wide_vs_narrow(benchmark::State &state, int demo) {
    wide_crowd(demo);
    auto wide = [] {
        set_aspect(1);
        benchmark::DoNotOptimize(wk_play_frame(PAD_NONE));
    };
    auto narrow = [] {
        set_aspect(0);
        benchmark::DoNotOptimize(wk_play_frame(PAD_NONE));
    };
    double t_wide = 0, t_narrow = 0;
    for (auto _ : state) bench::best_pair(wide, narrow, &t_wide, &t_narrow, 20, 9, 1);
    state.counters["us_169"] = t_wide * 1e6;
    state.counters["us_43"] = t_narrow * 1e6;
    state.counters[demo ? "speed_ratio_169_vs_43_demo" : "speed_ratio_169_vs_43_play"] =
        t_narrow / t_wide;
    g_port_calls.port_sprites_begin = nullptr;
    g_port_calls.port_sprites_end = nullptr;
    r_set_act_view(0);
    set_aspect(0);
}

void BM_WorldFrameWidePlay(benchmark::State &state) {
    wide_vs_narrow(state, 0);
}
void BM_WorldFrameWideDemo(benchmark::State &state) {
    wide_vs_narrow(state, 1);
}

BENCHMARK(BM_WorldFrameWidePlay)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldFrameWideDemo)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
