// The special stage's snap search against the single course placement it repeats, on the same
// synthetic course: 64 objects at random places up to 100 units across, each found by
// ss_SnapToCourse (ours) against one ss_CoursePosition of each (the reference), in alternating
// rounds. The search takes some 60 steps (24 passes, each stepping back by the step it then halves
// and forward again, after the first forward steps of 256 units) but computes a course point at
// only about 15 of them: the others come back to a node and sixteenth of a unit it has seen.
// "speed_ratio" is the reference's time over ours (higher is better); "positions_per_snap" its
// inverse, the search's cost counted in placements.
#include "bench/bench_util.h"
#include "host/mem.h"
#include "special/ss_course.h"
#include "special/ss_obj.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_stage_image.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 OBJECTS = 64;
constexpr u32 PLAYER = ST_ss_obj_pool.addr + SS_OBJ_DATA;
constexpr u32 obj_data(u32 k) {
    return ST_ss_obj_pool.addr + (k + 1) * SS_OBJ_SIZE + SS_OBJ_DATA;
}

struct Place {
    u32 node;
    s32 dist;
};

std::vector<Place> &course(void) {
    static std::vector<Place> places;
    if (!places.empty()) return places;
    mem_init();
    ss_image::install();
    ss_course_image::install();
    const std::vector<s8> types = {1,  2,  41, 5,  3,  7,  6, 17, 46, 9,  31, 32, 24, 25,
                                   28, 42, 12, 13, 15, 14, 4, 8,  20, 49, 43, 44, 1};
    ss_course_image::chain(types, {0x00400000, -0x00200000, 0x00100000, 1234});
    mem_w32(SV_ss_player_data.addr, PLAYER);
    std::mt19937 rng(7);
    for (u32 k = 0; k < OBJECTS; k++) {
        const u32 n = rng() % (types.size() - 2);
        const s32 len = static_cast<s32>(ss_course_image::shapes()[types[n]].length);
        const Place p{n, 0x10000 + static_cast<s32>(rng() % static_cast<u32>(len - 0x20000))};
        const u32 o = obj_data(k);
        ss_course_image::put_place(o, p.node, p.dist);
        ss_CoursePosition(o);
        const u32 h = static_cast<u16>(ss_rd(SV_ss_course_heading));
        const double s = std::uniform_real_distribution<double>(-100, 100)(rng);
        ss_course_image::put_position(
            o,
            ss_rd(SV_ss_course_x) +
                static_cast<s32>(std::lround(s * ss_course_image::table_cos(h) * 65536)),
            ss_rd(SV_ss_course_y),
            ss_rd(SV_ss_course_z) -
                static_cast<s32>(std::lround(s * ss_course_image::table_sin(h) * 65536)));
        places.push_back(p);
    }
    return places;
}

__attribute__((noinline)) u32 snap_all(void) {
    const std::vector<Place> &pl = course();
    u32 found = 0;
    for (u32 k = 0; k < OBJECTS; k++) {
        ss_course_image::put_place(PLAYER, pl[k].node, 0);
        found += ss_SnapToCourse(obj_data(k));
    }
    return found;
}

__attribute__((noinline)) u32 place_all(void) {
    const std::vector<Place> &pl = course();
    u32 on = 0;
    for (u32 k = 0; k < OBJECTS; k++) {
        ss_course_image::put_place(PLAYER, pl[k].node, 0);
        ss_course_image::put_place(obj_data(k), pl[k].node, pl[k].dist);
        on += ss_CoursePosition(obj_data(k));
    }
    return on;
}

void BM_SnapAgainstOnePlacement(benchmark::State &state) {
    course();
    double t_ours = 0, t_ref = 1;
    u32 sink = 0;
    for (auto _ : state)
        bench::best_pair([&] { sink += snap_all(); }, [&] { sink += place_all(); }, &t_ours, &t_ref,
                         20, 9);
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_snap"] = t_ours * 1e9 / OBJECTS;
    state.counters["positions_per_snap"] = t_ours / t_ref;
    state.counters["speed_ratio"] = t_ref / t_ours;
}

BENCHMARK(BM_SnapAgainstOnePlacement)->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
