// The older console's special stage: its running frames (the frame program, the sprites, the
// vertical-blank transfers and the picture drawn line by line with the raster entries and
// widened to 320 dots), timed over a whole stage of the test kit played through the runner,
// against a memcpy of the 320 x 224 picture once a frame timed in the same run.
// Counter "speed_ratio_vs_memcpy": the memcpy's time over ours (target at least 1/20). Also
// printed: the processor time a frame, drawn and undrawn, measured apart from the ratio.
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_ss_kit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr size_t PICTURE_BYTES = 320 * 224 * 4;

u32 s_frames;
const u32 *s_shown;

void count_vsync(void) {
    s_frames++;
}
u16 no_pad(u32) {
    return 0;
}
void show(const u32 *b) {
    s_shown = b;
}
const u32 *shown(void) {
    return s_shown;
}
void no_sound(int) {}
int goal_music(int, int, int) {
    return 1;
}
void no_music(int, int) {}
void no_pause(int) {}
void no_cd(void) {}

void ready(void) {
    static bool done = false;
    if (done) return;
    done = true;
    pel_cart_install(pel_ss_kit_image());
    pel_ss_calls c{};
    c.vsync = count_vsync;
    c.pad = no_pad;
    c.show = show;
    c.shown = shown;
    c.sound = no_sound;
    c.music_goal = goal_music;
    c.port_music = no_music;
    c.audio_command = no_sound;
    c.audio_pause = no_pause;
    c.cdda_pause = no_cd;
    c.cdda_resume = no_cd;
    c.cdda_stop = no_cd;
    c.jingle_end = no_sound;
    pel_ss_set_calls_for_test(&c);
}

// One stage from its start to its end: the number of frames it ran.
u32 stage(void) {
    s_frames = 0;
    ss_result r;
    pel_special_stage_run(0, 0, 0, &r);
    return s_frames;
}

void BM_PelSsFrame(benchmark::State &state) {
    ready();
    const u32 frames = stage();
    bench::page_pair copy(PICTURE_BYTES);
    double ours = 0, ref = 0;
    for (auto _ : state)
        bench::best_pair([&] { stage(); },
                         [&] {
                             for (u32 f = 0; f < frames; f++) {
                                 copy.copy();
                                 benchmark::ClobberMemory();
                             }
                         },
                         &ours, &ref, 1, 5);
    // Not part of the ratio: the processor time of one stage (the cost on one core whatever
    // else the machine runs) and of one stage left undrawn, to tell the pictures from the rest.
    auto cpu_best = [&](int drawing) {
        pel_ss_set_drawing_for_test(drawing);
        std::clock_t best = 0;
        for (int rep = 0; rep < 3; rep++) {
            const std::clock_t t0 = std::clock();
            stage();
            const std::clock_t t = std::clock() - t0;
            if (rep == 0 || t < best) best = t;
        }
        pel_ss_set_drawing_for_test(1);
        return double(best) / CLOCKS_PER_SEC;
    };
    const double cpu = cpu_best(1), cpu_undrawn = cpu_best(0);
    state.counters["cpu_us_per_frame"] = cpu / frames * 1e6;
    state.counters["cpu_us_undrawn_per_frame"] = cpu_undrawn / frames * 1e6;
    state.counters["frames"] = frames;
    state.counters["us_per_frame"] = ours / frames * 1e6;
    state.counters["us_memcpy_per_frame"] = ref / frames * 1e6;
    state.counters["speed_ratio_vs_memcpy"] = ref / ours;
}

BENCHMARK(BM_PelSsFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
