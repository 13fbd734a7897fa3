// One frame of the special stage's course objects against the frame renderer drawing what they
// make: a synthetic course with 60 rings and 20 scenery objects in view, spawned by the item
// stream; a frame is the list's start, a logic tick and a draw tick of run lists 0 to 3, the
// list's end and two vertical blanks (ours). The renderer's own drawing of the resulting list is
// the reference. "speed_ratio" is the renderer's time over the stage's (higher is better; 2 or
// more keeps the stage's share within half the renderer's frame), "commands" the list's length.
// The second form adds the HUD of the stage in play: the ring counter (its panel, three ring
// digits and the quota's) and a banner, drawn from the tests' HUD image (ours too). The
// runners' figures are not in these scenes.
#include "bench/bench_util.h"
#include "host/mem.h"
#include "special/ss_course.h"
#include "special/ss_coursetab.h"
#include "special/ss_hud.h"
#include "special/ss_hw.h"
#include "special/ss_math.h"
#include "special/ss_obj.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_hud_image.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/scene.h"
#include "video/render.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace ci = ss_course_image;
namespace hi = ss_hud_image;

constexpr u32 RING_COUNTER = 0x06052F5Cu; // the counter's routine

constexpr s32 U = 0x10000;

// The course scene; with the HUD, its image data, the ring counter and a banner as well.
void setup(bool hud) {
    scene_reset(0);
    scene_bge(0, 1);
    ss_image::install();
    ci::install();
    ci::install_play();
    ss_Obj_InitPool();
    Ss_SpeSetBufferSize();
    ss_Mtx_Init();
    ss_wr(SV_ss_depth_limit2, 0x06800000);
    ss_wr(SV_ss_far_limit, 0x06800000);
    ss_wr(SV_ss_fog_start, 0x130);
    ss_wr(SV_ss_fog_scale, 0x200);
    ss_wr(SV_ss_focal, 256);
    Ss_RendererSwitchesOn();
    ci::chain({1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0});
    ci::put_rig();
    // The player at node 2: the pass mark lies in node 1, the items ahead are due.
    ci::rig_place(2, 0);
    ci::rig_at(0, 0, -5000 * U);
    std::vector<ci::item> items;
    const s8 scenery[5] = {ci::K_STATIC_A, ci::K_TUMBLER_A, ci::K_WHEEL, ci::K_SPINNER,
                           ci::K_BOBBER};
    for (int k = 0; k < 80; k++) {
        const bool ring = k < 60;
        const s16 x = static_cast<s16>(ring ? (k % 10 - 5) * 24 : (k % 5 - 2) * 80);
        const s16 y = static_cast<s16>(ring ? (k / 10 - 3) * 20 : 40);
        const s16 z = static_cast<s16>(ring ? 200 + 8 * k : 400 + 30 * (k - 60));
        items.push_back({ss_course_key(2, static_cast<u32>(k) << 16),
                         ring ? static_cast<s8>(ci::K_RING) : scenery[k % 5], x, y, z});
    }
    ci::put_items(items);
    const u32 d = ss_obj_create(ss_run_list(0), 0x0605623C);
    ss_ItemStream_Init(d);
    if (!hud) return;
    hi::install();
    ss_wr(SV_ss_rings, 123);
    ss_wr(SV_hud_quota_shown, 50);
    const u32 rec = ss_Obj_Alloc(ss_run_list(2), nullptr);
    mem_w32(rec + SS_OBJ_ROUTINE, RING_COUNTER);
    ss_BannerA_Spawn(0);
}

u32 tick(u8 kind) {
    ss_wr(SV_ss_tick_kind, kind);
    for (u32 k = 0; k < 4; k++) ss_Obj_RunList(ss_run_list(k));
    return ss_rd(SV_ss_obj_count);
}

__attribute__((noinline)) u32 stage_frame(void) {
    ss_frame_start_wrap();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    u32 n = tick(0);
    ss_Vbl_VBlankIn();
    ss_Vbl_VBlankOut();
    n += tick(1);
    ss_frame_end_wrap();
    ss_Vbl_VBlankIn();
    ss_Vbl_VBlankOut();
    return n + ss_rd(SV_ss_cursor_master) - ss_rd(SV_ss_list_base);
}

__attribute__((noinline)) int rasterise(void) {
    return render_own_draw(nullptr, 0);
}

void BM_StageFrameAgainstRenderer(benchmark::State &state) {
    setup(state.range(0) != 0);
    stage_frame();
    stage_frame();
    const u32 bytes = ss_rd(SV_ss_cursor_master) - ss_rd(SV_ss_list_base);
    mem_copy(0x05C00000u, ST_ss_cmd_list.addr, 2 * ss_rd(SV_ss_list_half_size));
    double t_ours = 0, t_ref = 1;
    u64 sink = 0;
    for (auto _ : state)
        bench::best_pair([&] { sink += stage_frame(); },
                         [&] { sink += static_cast<u64>(rasterise()); }, &t_ours, &t_ref, 10, 9);
    benchmark::DoNotOptimize(sink);
    state.counters["commands"] = static_cast<double>(bytes / 32);
    state.counters["objects"] = static_cast<double>(ss_rd(SV_ss_obj_count));
    state.counters["us_stage"] = t_ours * 1e6;
    state.counters["us_renderer"] = t_ref * 1e6;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

BENCHMARK(BM_StageFrameAgainstRenderer)
    ->ArgName("hud")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
