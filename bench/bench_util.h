// Timing helpers shared by the benchmarks: wall-clock spans, the memcpy reference rate and the
// best-of-several timing of one piece of work.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// The best time in seconds of one call of fn over five rounds of `per_round` calls.
template <class F>
double best_of(F fn, int per_round = 20) {
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        const auto t0 = clock_type::now();
        for (int k = 0; k < per_round; k++) {
            fn();
            benchmark::ClobberMemory();
        }
        best = std::min(best, seconds_since(t0) / per_round);
    }
    return best;
}

} // namespace bench
