// Timing helpers shared by the benchmarks: wall-clock spans, the memcpy reference rate and the
// best-of-several timing of one piece of work or of two side by side.
//
// Every benchmark that measures against a reference reports "speed_ratio" (or
// "speed_ratio_<what>"): our speed divided by the reference's, the reference's time over ours,
// so that above 1 always means faster than the reference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Bytes per second of a plain memcpy of n bytes, measured for about 0.2 s.
inline double memcpy_rate(size_t n) {
    std::vector<unsigned char> a(n, 1), b(n, 2);
    int reps = 0;
    const auto t0 = clock_type::now();
    double t = 0;
    do {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        reps++;
        t = seconds_since(t0);
    } while (t < 0.2);
    return static_cast<double>(n) * reps / t;
}

// Seconds of processor time the calling thread has used.
inline double thread_seconds(void) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The processor time of the whole process (all its threads) in seconds.
inline double process_seconds(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The best time in seconds of one call of fn over five rounds of per_round calls, by the
// clock now (seconds).
template <class F, class C>
double best_rounds(F fn, int per_round, C now) {
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        const double t0 = now();
        for (int k = 0; k < per_round; k++) {
            fn();
            benchmark::ClobberMemory();
        }
        best = std::min(best, (now() - t0) / per_round);
    }
    return best;
}

// Wall-clock seconds on the benchmarks' steady clock.
inline double wall_seconds(void) {
    return std::chrono::duration<double>(clock_type::now().time_since_epoch()).count();
}

// The best process CPU time in seconds of one call of fn over five rounds of per_round calls:
// the work of a call spread over threads, counted whole.
template <class F>
double best_process_cpu(F fn, int per_round) {
    return best_rounds(fn, per_round, process_seconds);
}

// The best thread CPU time in seconds of one call of fn over five rounds of per_round calls:
// the cost on one core, whatever else the machine is running.
template <class F>
double best_cpu(F fn, int per_round) {
    return best_rounds(fn, per_round, thread_seconds);
}

// The best time in seconds of one call of fn over five rounds of `per_round` calls.
template <class F>
double best_of(F fn, int per_round = 20) {
    return best_rounds(fn, per_round, wall_seconds);
}

// The best time in seconds of one call of ours and of ref, timed in alternating rounds of
// `per_round` calls so that both see the same machine load. `settle` untimed calls precede each
// side's timed calls, for a pair whose switch from one side to the other costs a one-off step.
template <class F, class G>
void best_pair(F ours, G ref, double *t_ours, double *t_ref, int per_round = 20, int rounds = 9,
               int settle = 0) {
    auto calls = [](auto fn, int n) {
        for (int k = 0; k < n; k++) {
            fn();
            benchmark::ClobberMemory();
        }
    };
    *t_ours = *t_ref = 1e30;
    for (int rep = 0; rep < rounds; rep++) {
        calls(ref, settle);
        const double t0 = wall_seconds();
        calls(ref, per_round);
        *t_ref = std::min(*t_ref, (wall_seconds() - t0) / per_round);
        calls(ours, settle);
        const double t1 = wall_seconds();
        calls(ours, per_round);
        *t_ours = std::min(*t_ours, (wall_seconds() - t1) / per_round);
    }
}

} // namespace bench
