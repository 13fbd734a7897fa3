// Timing helpers shared by the benchmarks: wall-clock spans, the memcpy reference (its two
// buffers at the same page offset) and the best-of-several timing of one piece of work or of two
// side by side.
//
// Every benchmark that measures against a reference reports "speed_ratio" (or
// "speed_ratio_<what>"): our speed divided by the reference's, the reference's time over ours,
// so that above 1 always means faster than the reference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The two buffers of a memcpy reference, each starting a page: at the same page offset. Two heap
// blocks allocated one after the other lie a small step past a page multiple apart, and on
// some processors a copy between such addresses runs many times slower (every load seems to
// hit the store just made, by the address's low 12 bits), which would make the reference lie.
struct page_pair {
    static constexpr size_t PAGE = 4096;
    unsigned char *from = nullptr, *to = nullptr;
    size_t bytes = 0;

    page_pair() = default;
    explicit page_pair(size_t n) : bytes(n) {
        const size_t whole = (n + PAGE - 1) / PAGE * PAGE + PAGE;
        from = static_cast<unsigned char *>(std::aligned_alloc(PAGE, whole));
        to = static_cast<unsigned char *>(std::aligned_alloc(PAGE, whole));
        if (!from || !to) std::abort();
        std::memset(from, 1, whole);
        std::memset(to, 2, whole);
    }
    page_pair(const page_pair &) = delete;
    page_pair &operator=(const page_pair &) = delete;
    page_pair(page_pair &&o) noexcept { *this = static_cast<page_pair &&>(o); }
    page_pair &operator=(page_pair &&o) noexcept {
        if (this != &o) {
            std::free(from);
            std::free(to);
            from = o.from, to = o.to, bytes = o.bytes;
            o.from = o.to = nullptr;
            o.bytes = 0;
        }
        return *this;
    }
    ~page_pair() {
        std::free(from);
        std::free(to);
    }
    size_t size(void) const { return bytes; }
    // One copy of the whole block, kept from being optimised away.
    void copy(void) {
        std::memcpy(to, from, bytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
};

// Bytes per second of a plain memcpy of n bytes between buffers at the same page offset,
// measured for about 0.2 s.
inline double memcpy_rate(size_t n) {
    page_pair p(n);
    int reps = 0;
    const auto t0 = clock_type::now();
    double t = 0;
    do {
        std::memcpy(p.to, p.from, n);
        benchmark::DoNotOptimize(p.to);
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
