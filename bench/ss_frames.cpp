// The special stage's pictures for every tick against the ticks themselves, measured in the
// synthetic stage played through the runner hub, at a pass of its run with the runners, the
// camera and the course's rings in play:
//   eager:    a stage frame with its in-between picture (the in-between tick and its
//             composition before the logic tick) against the same frame without (the logic
//             tick, the draw tick and the composition of its list; target: at most 2.5 times);
//   between:  an in-between picture at t = 0.5 after its tick's replay against a real draw
//             tick with the composition of its list (target: at most 1.5 times);
//   mirror:   the per-tick update of a mirror in a steady run against a memcpy of the whole
//             state (target: at most 0.15 times).
// Ticks run inside sessions so that each is undone and can run again. "speed_ratio_<what>" is
// the reference's time over ours (above 1 is faster than the reference), "cost_<what>" ours
// over the reference's, the figure the targets are given in.
// The memcpy reference copies between two buffers at the same page offset (bench::page_pair).
#include "bench/bench_util.h"
#include "disc/disc.h"
#include "host/mem.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "special/ss_bge.h"
#include "special/ss_frames.h"
#include "special/ss_hw.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"
#include "tests/support/ss_fixture.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"
#include "video/render.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int MEASURE_AT = 150; // passes of the stage loop before the measurements
constexpr int END_AT = 152;

int s_pass;
void (*s_measure)(void);

void pass_hook(void) {
    s_pass++;
    if (s_pass == MEASURE_AT && s_measure) s_measure();
    if (s_pass == END_AT) ss_w8(SV_ss_stage_phase.addr, 5);
}

// One tick of the given kind, undone afterwards; a draw tick with its list begun and ended.
void tick_undone(u8 kind) {
    ss_session_begin();
    ss_wr(SV_ss_tick_kind, kind);
    if (kind) ss_frame_start_wrap();
    SS_FrameTick();
    if (kind) ss_frame_end_wrap();
    ss_session_end();
}

// A draw tick and the composition of its list as the renderer makes it, undone afterwards.
void draw_and_compose(void) {
    ss_session_begin();
    ss_wr(SV_ss_tick_kind, 1);
    ss_frame_start_wrap();
    SS_FrameTick();
    ss_frame_end_wrap();
    ss_hw_flush_dma();
    Ss_UploadColourRam();
    ss_bge_vblank();
    const u32 len = ss_cmd_list_bytes();
    ss_copy(0x25C00000u, ST_ss_cmd_list.addr, len);
    memw_note_range(0x25C00000u, len);
    render_frame_immediate();
    ss_session_end();
}

double s_eager_ours, s_eager_ref, s_between_ours, s_between_ref, s_mirror_ours, s_mirror_ref;
u64 s_sink;

void measure_eager(void) {
    const u8 kind = ss_rd(SV_ss_tick_kind);
    bench::best_pair(
        [] {
            ss_wr(SV_ss_tick_kind, 0);
            ss_frames_pre_pass();
            tick_undone(0);
            draw_and_compose();
        },
        [] {
            tick_undone(0);
            draw_and_compose();
        },
        &s_eager_ours, &s_eager_ref, 5, 7);
    // A steady run: each tick's writes, put back by its session, are what the next update of
    // the mirror copies.
    ss_trk_set_mode(1);
    ss_mirror *m = ss_frames_mirror(1);
    ss_mirror_sync(m);
    double best = 1e30;
    for (int k = 0; k < 40; k++) {
        tick_undone(static_cast<u8>(k & 1));
        const auto t0 = bench::clock_type::now();
        ss_mirror_sync(m);
        const double t = bench::seconds_since(t0);
        if (t < best) best = t;
    }
    s_mirror_ours = best;
    s_mirror_ref = static_cast<double>(SS_TRK_BYTES) / bench::memcpy_rate(SS_TRK_BYTES);
    ss_trk_set_mode(0);
    ss_wr(SV_ss_tick_kind, kind);
}

void measure_between(void) {
    const u8 kind = ss_rd(SV_ss_tick_kind);
    int w = 0, h = 0;
    bench::best_pair(
        [&] {
            const u32 *px = ss_frame_at(0.5f, &w, &h);
            s_sink += px ? px[0] : 0;
        },
        [] { draw_and_compose(); }, &s_between_ours, &s_between_ref, 5, 7);
    ss_wr(SV_ss_tick_kind, kind);
}

// One run of the stage with the host's formats and the measurement at MEASURE_AT; 1 when the
// stage ran to its end.
int run_with(int formats, void (*measure)(void), const std::string &dir) {
    static test_args args;
    args.set({"--frame-hash=" + dir + "/h.txt"});
    shots_reset_for_test();
    frame_hash_open();
    platform_set_picture_formats(formats);
    ss_frames_reset_for_test();
    s_pass = 0;
    s_measure = measure;
    ss_fixture::install_figures_above_image();
    const ss_fixture::run_result r = ss_fixture::run_stage(0, 1, 0, pass_hook);
    frame_hash_close();
    platform_set_picture_formats(-1);
    return r.marker == "GAMEREST" && s_pass >= MEASURE_AT;
}

void BM_PicturesForEveryTick(benchmark::State &state) {
    scratch_dir dir("bench-ss-frames");
    std::string err;
    if (mem_init() != 1) {
        state.SkipWithError("no console image");
        return;
    }
    mem_reset_for_test();
    ss_fixture::disc_options o;
    o.screens = true; // pictures that show what the stage draws
    const std::string disc = ss_fixture::make_disc(dir.path, "stage", o, &err);
    if (disc.empty() || disc_open(disc.c_str()) != 1) {
        state.SkipWithError(("no stage disc: " + err).c_str());
        return;
    }
    settings_rec rec = *platform_settings();
    rec.ss_unlocked = 1;
    settings_set_live_for_test(&rec);
    int ok = 1;
    for (auto _ : state) {
        ok &= run_with(1, measure_eager, dir.path);
        ok &= run_with(1 | 4, measure_between, dir.path);
    }
    disc_close();
    if (!ok) {
        state.SkipWithError("the stage did not run to its measurements");
        return;
    }
    benchmark::DoNotOptimize(s_sink);
    state.counters["us_eager"] = s_eager_ours * 1e6;
    state.counters["us_eager_ref"] = s_eager_ref * 1e6;
    state.counters["cost_eager"] = s_eager_ours / s_eager_ref;
    state.counters["speed_ratio_eager"] = s_eager_ref / s_eager_ours;
    state.counters["us_between"] = s_between_ours * 1e6;
    state.counters["us_between_ref"] = s_between_ref * 1e6;
    state.counters["cost_between"] = s_between_ours / s_between_ref;
    state.counters["speed_ratio_between"] = s_between_ref / s_between_ours;
    state.counters["us_mirror"] = s_mirror_ours * 1e6;
    state.counters["us_mirror_ref"] = s_mirror_ref * 1e6;
    state.counters["cost_mirror"] = s_mirror_ours / s_mirror_ref;
    state.counters["speed_ratio_mirror"] = s_mirror_ref / s_mirror_ours;
}

BENCHMARK(BM_PicturesForEveryTick)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
