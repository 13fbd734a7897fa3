// In-between pictures over a scripted gameplay scene (200 sprites over four screens, act view
// at 16:9): the cost of one in-between picture as a ratio to a whole changed frame, right after
// the frame and again after the game rewrote 16 KiB of background memory and the colour RAM.
// The screens scroll each at its own speed (BM_InBetween), stay (BM_InBetweenStill) or move
// down together a dot a frame (BM_InBetweenDown); in the last two the game writes the bytes
// the memory held.
//
// Counters: "us_frame" (a changed frame, one thread), "us_between" (render_frame_at(0.5) with
// nothing written since the frame), "us_between_written" (after the writes),
// "speed_ratio_vs_frame" (us_frame / us_between: how many in-between pictures cost one frame),
// "speed_ratio_vs_frame_written", and their inverses "cost_vs_frame" and
// "cost_vs_frame_written" (the in-between picture's cost in whole frames). The same scene
// again with the kept lines off gives "us_frame_unkept" and "us_between_unkept" (the frame
// keeps no decoded lines, the in-between composes whole), "frame_cost_vs_unkept" (the
// frame's cost with the lines kept, in frames without) and "cost_vs_unkept_frame" (the
// in-between picture's cost in frames that keep nothing).
//
// The matching of two lists of 2048 commands alone (a crowd of one kind, and many kinds over
// the whole coordinate range): "us_match" and "us_pairwise" (every pair compared, the reference
// rule), "speed_ratio" (us_pairwise / us_match).
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"
#include "video/render.h"
#include "video/render_local.h"

#include "bench/bench_util.h"
#include "tests/support/cmd_lists.h"
#include "tests/support/scene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int SPRITES = 200;

std::vector<std::string> s_arg_text;
std::vector<char *> s_argv;

void one_thread(void) {
    s_arg_text = {"bench_render_between", "--threads=1"};
    s_argv.clear();
    for (std::string &s : s_arg_text) s_argv.push_back(s.data());
    s_argv.push_back(nullptr);
    options_set_args(int(s_arg_text.size()), s_argv.data());
    platform_job_reset_for_test();
}

// What the game writes between frames: pattern names and the colour RAM, new bytes or (same)
// the bytes they held, as a game uploading its unchanged names and colours again.
void game_writes(int f, int same) {
    std::vector<u8> b(0x4000);
    const u32 at = MEM_BGE_VRAM + u32(f & 3) * 0x4000;
    if (same) {
        mem_read(b.data(), at, 0x4000);
        mem_write(at, b.data(), 0x4000);
        mem_read(b.data(), MEM_CRAM, MEM_CRAM_SIZE);
        mem_write(MEM_CRAM, b.data(), MEM_CRAM_SIZE);
        return;
    }
    for (size_t i = 0; i < b.size(); i++) b[i] = u8(i * 7 + size_t(f));
    mem_write(at, b.data(), 0x4000);
    mem_write(MEM_CRAM, b.data(), MEM_CRAM_SIZE);
}

// How the screens move in a scene: every screen at its own speed (the demo scene), none, or
// all of them down together.
enum scene_motion { MOTION_DEMO, MOTION_STILL, MOTION_DOWN };

void move_screens(scene_motion m, int f) {
    if (m == MOTION_DEMO) {
        scene_demo_scroll(f);
        return;
    }
    for (int s = 0; s < 4; s++) scene_scroll(s, 24, m == MOTION_DOWN ? f : 40);
}

// Per frame of the scene: the frame's time, the in-between picture's right after it and after
// the game's writes.
struct between_times {
    double frame, still, written;
};

between_times run_scene(scene_motion motion) {
    one_thread();
    platform_set_picture_formats(5);
    scene_reset(1);
    scene_bge(4, 17);
    r_set_act_view(1);
    r_planes_drawn();
    for (int f = 0; f < 4; f++) {
        scene_demo_sprites(f, SPRITES);
        move_screens(motion, f);
        scene_blank();
    }
    const int frames = 120;
    double f_sum = 0, s_sum = 0, w_sum = 0;
    for (int f = 0; f < frames; f++) {
        scene_demo_sprites(f + 4, SPRITES);
        move_screens(motion, f + 4);
        auto t0 = bench::clock_type::now();
        scene_blank();
        f_sum += bench::seconds_since(t0);
        t0 = bench::clock_type::now();
        benchmark::DoNotOptimize(render_frame_at(0.5f, nullptr, nullptr));
        s_sum += bench::seconds_since(t0);
        game_writes(f, motion != MOTION_DEMO);
        t0 = bench::clock_type::now();
        benchmark::DoNotOptimize(render_frame_at(0.5f, nullptr, nullptr));
        w_sum += bench::seconds_since(t0);
    }
    platform_set_picture_formats(-1);
    return between_times{f_sum / frames, s_sum / frames, w_sum / frames};
}

void in_between(benchmark::State &state, scene_motion motion) {
    double frame = 0, still = 0, written = 0, frame0 = 0, still0 = 0;
    for (auto _ : state) {
        const between_times kept = run_scene(motion);
        r_reuse_set_for_test(0);
        const between_times unkept = run_scene(motion);
        r_reuse_set_for_test(-1);
        frame = kept.frame;
        still = kept.still;
        written = kept.written;
        frame0 = unkept.frame;
        still0 = unkept.still;
    }
    state.counters["us_frame_unkept"] = frame0 * 1e6;
    state.counters["us_between_unkept"] = still0 * 1e6;
    state.counters["frame_cost_vs_unkept"] = frame / frame0;
    state.counters["cost_vs_unkept_frame"] = still / frame0;
    state.counters["us_frame"] = frame * 1e6;
    state.counters["us_between"] = still * 1e6;
    state.counters["us_between_written"] = written * 1e6;
    state.counters["speed_ratio_vs_frame"] = frame / still;
    state.counters["speed_ratio_vs_frame_written"] = frame / written;
    state.counters["cost_vs_frame"] = still / frame;
    state.counters["cost_vs_frame_written"] = written / frame;
}

void BM_InBetween(benchmark::State &state) {
    in_between(state, MOTION_DEMO);
}

void BM_InBetweenStill(benchmark::State &state) {
    in_between(state, MOTION_STILL);
}

void BM_InBetweenDown(benchmark::State &state) {
    in_between(state, MOTION_DOWN);
}

BENCHMARK(BM_InBetween)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InBetweenStill)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InBetweenDown)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MatchLists(benchmark::State &state) {
    const cmd_shape shape = cmd_shape(state.range(0));
    codec_corpus::rng r{7};
    std::vector<cmd_item> la, lb, work;
    cmd_lists_make(shape, r, 6, -2, la, lb);
    std::vector<s16> mx(R_CMD_SLOTS), my(R_CMD_SLOTS);
    const int n = int(la.size());
    double fast = 0, slow = 0;
    for (auto _ : state) {
        fast = bench::best_of([&] {
            work = lb;
            r_match_lists(la.data(), n, work.data(), n, 6, -2, mx.data(), my.data());
        });
        slow = bench::best_of(
            [&] {
                work = lb;
                cmd_match_pairwise(la.data(), n, work.data(), n, 6, -2, mx.data(), my.data());
            },
            2);
    }
    state.counters["us_match"] = fast * 1e6;
    state.counters["us_pairwise"] = slow * 1e6;
    state.counters["speed_ratio"] = slow / fast;
}

BENCHMARK(BM_MatchLists)
    ->Arg(CMD_CROWD)
    ->Arg(CMD_KINDS)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
