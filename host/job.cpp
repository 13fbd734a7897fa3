// The job threads: one background worker ("render") that runs one job at a time for the
// main thread, or none on machines with fewer than two processors; and the band workers that
// share the bands of one call (a picture's lines) with the calling thread, which takes a job
// held for it first.
#include "host/platform.h"

#include "host/env.h"
#include "host/log.h"
#include "host/options.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

// -1 until the first job; then the option "threads" or the processor count, and 1 when
// the worker could not be made.
int s_job_threads = -1;

// A pause inside a spin loop.
inline void cpu_relax(void) {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
    _mm_pause();
#endif
}

// How long a thread that waits for work (or for work handed over to be done) watches for it
// before it sleeps: spinning the first BAND_PAUSE, then giving its turn to any other thread
// that wants the core. Frames made back to back hand work over a few hundred microseconds
// apart; waking a sleeping thread costs the waker a system call (on a loaded machine the woken
// thread may take the waker's core) and the sleeper comes late.
constexpr auto BAND_WATCH = std::chrono::microseconds(500);
constexpr auto BAND_PAUSE = std::chrono::microseconds(50);

// 1 when ready() became true while it was watched.
template <class F>
int watch(F ready) {
    const auto start = std::chrono::steady_clock::now();
    int yielding = 0;
    for (int i = 1;; i++) {
        if (ready()) return 1;
        if (yielding)
            std::this_thread::yield();
        else
            cpu_relax();
        if (i & 63) continue;
        const auto t = std::chrono::steady_clock::now() - start;
        if (t > BAND_WATCH) return 0;
        yielding = t > BAND_PAUSE;
    }
}

// A thread that sleeps on a semaphore of its own while it waits. asleep is 1 from the moment
// it decides to sleep until a waker (or the sleeper itself, seeing its wait over after all)
// takes it back to 0: the one who takes it posts or skips the wait, so no post is lost and
// none is left over.
struct sleeper {
    SDL_sem *sem;
    std::atomic<int> asleep;
};

// Returns once ready() is true: watched a while first when watch_first, then asleep until a
// wake_up of s finds it so (whoever makes ready() true calls wake_up after).
template <class F>
void wait_until(sleeper &s, int watch_first, F ready) {
    if (watch_first && watch(ready)) return;
    for (;;) {
        s.asleep.store(1, std::memory_order_seq_cst);
        if (ready() && s.asleep.exchange(0, std::memory_order_seq_cst)) return;
        SDL_SemWait(s.sem);
        if (ready()) return;
    }
}

void wake_up(sleeper &s) {
    if (s.asleep.load(std::memory_order_seq_cst) && s.asleep.exchange(0, std::memory_order_seq_cst))
        SDL_SemPost(s.sem);
}

// The worker and its semaphores outlive every job; they are made once and never stopped.
sleeper s_job_sleep;    // the worker's
sleeper s_caller_sleep; // the thread waiting for the job
int s_worker_made;

// The job handed over. Written by the main thread only while no job is out; the serials'
// stores and loads order these writes before the worker's reads and the worker's results
// before the main thread's reads after the wait.
void (*s_fn)(void *);
void *s_arg;
int s_busy;
u32 s_job_serial;
std::atomic<u32> s_job_posted{0}, s_job_finished{0};
// A job held by platform_job_defer for the next bands, and the thread that holds it (0 none).
// Only the holder reads or writes the job; other threads asking for bands look at the holder
// alone, which is why it is atomic.
void (*s_held_fn)(void *);
void *s_held_arg;
std::atomic<SDL_threadID> s_held_by{0};

// 1 when the calling thread holds a job.
int holding(void) {
    return s_held_by.load(std::memory_order_relaxed) == SDL_ThreadID();
}

// Takes the calling thread's held job (null when it holds none), no longer held.
void (*take_held(void **arg))(void *) {
    if (!holding()) return nullptr;
    s_held_by.store(0, std::memory_order_relaxed);
    *arg = s_held_arg;
    return s_held_fn;
}

int job_thread(void *) {
    u32 seen = 0;
    for (;;) {
        wait_until(s_job_sleep, 1,
                   [&seen] { return s_job_posted.load(std::memory_order_seq_cst) != seen; });
        seen = s_job_posted.load(std::memory_order_acquire);
        s_fn(s_arg);
        s_job_finished.store(seen, std::memory_order_seq_cst);
        wake_up(s_caller_sleep);
    }
    return 0;
}

// 1 when the worker exists (made now or earlier).
int make_worker(void) {
    if (s_worker_made) return 1;
    if (!s_job_sleep.sem) s_job_sleep.sem = SDL_CreateSemaphore(0);
    if (!s_caller_sleep.sem) s_caller_sleep.sem = SDL_CreateSemaphore(0);
    if (!s_job_sleep.sem || !s_caller_sleep.sem) return 0;
    SDL_Thread *t = SDL_CreateThread(job_thread, "render", nullptr);
    if (!t) return 0;
    SDL_DetachThread(t);
    s_worker_made = 1;
    return 1;
}

// --- Band workers: threads that share the bands of one call with the calling thread ---------

// -1 until the first call; then the threads that take bands, the caller included.
int s_band_threads = -1;
// The workers that may take bands now: the first s_band_active of those made (the others
// sleep, kept for a later count).
std::atomic<int> s_band_active{0};

// The run handing out bands. The caller writes fn and arg, then publishes the run in
// s_band_take: its serial in the high 32 bits, its band count in the next 16, the next band to
// take in the low 16. A worker takes a band by raising the low half of the word it read, so a
// worker woken late for a run already over takes nothing of it, and one woken during a later
// run takes that run's bands: the caller never waits for a worker to wake, only for the bands
// taken to be done. fn and arg are read only once a band is held, and a run cannot end (nor the
// next be written) before its taken bands are done.
void (*s_band_fn)(void *, int);
void *s_band_arg;
std::atomic<u64> s_band_take{0};
std::atomic<int> s_band_done{0};
// 1 while a run hands out bands: one run at a time.
std::atomic<int> s_band_busy{0};

// 1 when the run published as cur has a band left to take.
inline int bands_left(u64 cur) {
    return (cur & 0xFFFF) < ((cur >> 16) & 0xFFFF);
}

// Takes and runs bands of the run published in s_band_take until none are left; worker is the
// index of the worker taking them (one not counted now takes none), -1 for the caller.
void take_bands(int worker) {
    u64 cur = s_band_take.load(std::memory_order_acquire);
    for (;;) {
        const u32 next = static_cast<u32>(cur & 0xFFFF),
                  count = static_cast<u32>(cur >> 16) & 0xFFFF;
        if (next >= count) return;
        // Read after the run: a run published after a change of the count sees the new count.
        if (worker >= s_band_active.load(std::memory_order_relaxed)) return;
        if (!s_band_take.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            continue;
        s_band_fn(s_band_arg, static_cast<int>(next));
        s_band_done.fetch_add(1, std::memory_order_release);
        cur = s_band_take.load(std::memory_order_acquire);
    }
}

// The band workers, each with a semaphore of its own, so that a caller wakes exactly the
// workers it counts on.
struct band_worker {
    sleeper sleep;
    int index; // 0 for the first worker made
};
constexpr int BAND_WORKERS_MAX = 15;
band_worker s_workers[BAND_WORKERS_MAX];
int s_band_made;

int band_thread(void *arg) {
    band_worker &w = *static_cast<band_worker *>(arg);
    for (;;) {
        take_bands(w.index);
        // The next run is watched for only by a worker counted now.
        const int counted = w.index < s_band_active.load(std::memory_order_relaxed);
        wait_until(w.sleep, counted, [&w] {
            const u64 cur = s_band_take.load(std::memory_order_seq_cst);
            return w.index < s_band_active.load(std::memory_order_relaxed) && bands_left(cur);
        });
    }
    return 0;
}

// Wakes those of the first count workers that sleep (their bands are wanted).
void wake_workers(int count) {
    for (int i = 0; i < count && i < s_band_made; i++) wake_up(s_workers[i].sleep);
}

// Makes workers until count exist (or one cannot be made).
void make_band_workers(int count) {
    if (count > BAND_WORKERS_MAX) count = BAND_WORKERS_MAX;
    while (s_band_made < count) {
        band_worker &w = s_workers[s_band_made];
        if (!w.sleep.sem) w.sleep.sem = SDL_CreateSemaphore(0);
        if (!w.sleep.sem) return;
        w.index = s_band_made;
        SDL_Thread *t = SDL_CreateThread(band_thread, "bands", &w);
        if (!t) return;
        SDL_DetachThread(t);
        s_band_made++;
    }
}

// The processors this process may run on: its affinity where the system tells it (a program
// pinned to two cores gets two), else every processor.
int cpu_count(void) {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#elif defined(_WIN32)
    DWORD_PTR mine = 0, all = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) && mine) {
        int n = 0;
        for (; mine; mine &= mine - 1) n++;
        return n;
    }
#endif
    return SDL_GetCPUCount();
}

// Bands held by platform_bands_defer for the holder's next run, and the holder (0 none). Only
// the holder reads or writes them.
struct held_bands {
    void (*fn)(void *, int);
    void *arg;
    int count;
    void (*done)(void *);
};
held_bands s_hb;
std::atomic<SDL_threadID> s_hb_by{0};

int holding_bands(void) {
    return s_hb_by.load(std::memory_order_relaxed) == SDL_ThreadID();
}

// A run of held bands and its own: the held ones first.
struct joined_run {
    void (*fn)(void *, int);
    void *arg;
    int held;
    void (*held_fn)(void *, int);
    void *held_arg;
};
joined_run s_joined;

void joined_band(void *arg, int b) {
    const joined_run &J = *static_cast<const joined_run *>(arg);
    if (b < J.held)
        J.held_fn(J.held_arg, b);
    else
        J.fn(J.arg, b - J.held);
}

// The caller's part of a run of total bands: it takes bands until none are left, then waits for
// those other threads took and have not finished (a short spin, then turns given up to them: on
// a loaded machine they may share this core), and ends the run.
void finish_run(int total) {
    take_bands(-1);
    for (int spin = 0; s_band_done.load(std::memory_order_acquire) < total; spin++) {
        if (spin < 256)
            cpu_relax();
        else
            std::this_thread::yield();
    }
    s_band_busy.store(0, std::memory_order_release);
}

// Publishes a run of bands of fn(arg, 0 .. bands - 1), s_band_busy held and every band of the
// last run done, and wakes up to wake workers for it (the caller takes bands too).
void publish_run(void (*fn)(void *, int), void *arg, int bands, int wake) {
    s_band_fn = fn;
    s_band_arg = arg;
    s_band_done.store(0, std::memory_order_relaxed);
    const u64 serial = (s_band_take.load(std::memory_order_relaxed) >> 32) + 1;
    s_band_take.store((serial << 32) | (u64(bands) << 16), std::memory_order_seq_cst);
    const int threads = platform_band_threads();
    wake_workers(threads - 1 < wake ? threads - 1 : wake);
}

// Held bands already handed out: platform_bands_defer publishes them as a run at once, so
// that the workers draw them while the holder goes on to what comes before its next run, and
// that run adds its bands to this one. Only the holder reads or writes these (0 none).
struct early_run {
    int held;
    void (*done)(void *);
    void *arg;
};
early_run s_er;
std::atomic<SDL_threadID> s_er_by{0};

int holding_early(void) {
    return s_er_by.load(std::memory_order_relaxed) == SDL_ThreadID();
}

// The holder's end of the early run: fn(arg, 0 .. bands - 1) added to its bands (none when
// bands is 0), every band taken and done, then the held bands' end.
void early_join(void (*fn)(void *, int), void *arg, int bands) {
    s_er_by.store(0, std::memory_order_relaxed);
    const early_run e = s_er;
    const int total = e.held + bands;
    if (bands > 0) {
        if (total > 0xFFFF) v3d_fatal("threads: %d bands asked for (at most 65535)", total);
        // Read only by a thread that takes one of the added bands, which it can only do after
        // the count below is raised.
        s_joined.fn = fn;
        s_joined.arg = arg;
        u64 cur = s_band_take.load(std::memory_order_relaxed);
        while (!s_band_take.compare_exchange_weak(
            cur, cur + (u64(bands) << 16), std::memory_order_seq_cst, std::memory_order_relaxed)) {
        }
        const int threads = platform_band_threads();
        wake_workers(threads - 1 < total - 1 ? threads - 1 : total - 1);
    }
    finish_run(total);
    if (e.done) e.done(e.arg);
}

// Runs the calling thread's held bands, if any, as a run of their own, then their end.
void held_bands_run(void) {
    if (holding_early()) {
        early_join(nullptr, nullptr, 0);
        return;
    }
    if (!holding_bands()) return;
    s_hb_by.store(0, std::memory_order_relaxed);
    const held_bands h = s_hb;
    platform_bands_run(h.fn, h.arg, h.count);
    if (h.done) h.done(h.arg);
}

// Hands the calling thread's held job, if any, to the render worker (or runs it at once
// without one).
void held_start(void) {
    void *arg = nullptr;
    if (void (*fn)(void *) = take_held(&arg)) platform_job_run(fn, arg);
}

} // namespace

int platform_threads(void) {
    return platform_arg_int("threads", env_int("BV_THREADS", cpu_count()));
}

void platform_job_defer(void (*fn)(void *), void *arg) {
    platform_job_wait();
    if (platform_band_threads() < 2) {
        platform_job_run(fn, arg);
        return;
    }
    s_held_fn = fn;
    s_held_arg = arg;
    s_held_by.store(SDL_ThreadID(), std::memory_order_relaxed);
}

void platform_job_start(void) {
    held_start();
}

void platform_bands_defer(void (*fn)(void *, int), void *arg, int bands, void (*done)(void *)) {
    platform_job_wait();
    if (platform_band_threads() < 2 || bands < 1) {
        for (int b = 0; b < bands; b++) fn(arg, b);
        if (done) done(arg);
        return;
    }
    // Handed out now when no run is on; the holder's next run adds its bands to them.
    int idle = 0;
    if (bands <= 0xFFFF &&
        s_band_busy.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
        s_joined = joined_run{nullptr, nullptr, bands, fn, arg};
        publish_run(joined_band, &s_joined, bands, bands);
        s_er = early_run{bands, done, arg};
        s_er_by.store(SDL_ThreadID(), std::memory_order_relaxed);
        return;
    }
    s_hb = held_bands{fn, arg, bands, done};
    s_hb_by.store(SDL_ThreadID(), std::memory_order_relaxed);
}

void platform_job_run(void (*fn)(void *), void *arg) {
    if (s_job_threads < 0) {
        s_job_threads = platform_threads();
        if (s_job_threads >= 2 && !make_worker()) s_job_threads = 1;
    }
    if (s_job_threads < 2) {
        fn(arg);
        return;
    }
    s_fn = fn;
    s_arg = arg;
    s_busy = 1;
    s_job_posted.store(++s_job_serial, std::memory_order_seq_cst);
    wake_up(s_job_sleep);
}

void platform_job_wait(void) {
    held_bands_run();
    void *arg = nullptr;
    // Not taken by bands: nothing is left to overlap it with.
    if (void (*fn)(void *) = take_held(&arg)) fn(arg);
    if (!s_busy) return;
    const u32 serial = s_job_serial;
    wait_until(s_caller_sleep, 1,
               [serial] { return s_job_finished.load(std::memory_order_seq_cst) == serial; });
    s_busy = 0;
}

void platform_job_reset_for_test(void) {
    platform_job_wait();
    s_job_threads = -1;
    s_band_threads = -1;
}

int platform_band_threads(void) {
    if (s_band_threads < 0) {
        int want = platform_threads();
        if (want > BAND_WORKERS_MAX + 1) want = BAND_WORKERS_MAX + 1;
        if (want >= 2) make_band_workers(want - 1);
        s_band_threads = want >= 2 ? 1 + (s_band_made < want - 1 ? s_band_made : want - 1) : 1;
        s_band_active.store(s_band_threads - 1, std::memory_order_relaxed);
    }
    return s_band_threads;
}

void platform_bands_run(void (*fn)(void *, int), void *arg, int bands) {
    // Held bands already out: bands of a run that hands out bands join them; fewer stay on this
    // thread, after them.
    if (holding_early()) {
        early_join(fn, arg, bands >= 2 ? bands : 0);
        if (bands >= 2) return;
    }
    // A call made while another run hands out bands (from its fn, or on another thread) takes
    // its own bands in order, on its own thread.
    // A job held for these bands goes to the render worker when they stay on this thread.
    const int holder = holding();
    int idle = 0;
    if (bands < 2 || !s_band_busy.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
        if (holder) held_start();
        held_bands_run();
        for (int b = 0; b < bands; b++) fn(arg, b);
        return;
    }
    const int threads = platform_band_threads();
    if (threads < 2) {
        if (holder) held_start();
        for (int b = 0; b < bands; b++) fn(arg, b);
        s_band_busy.store(0, std::memory_order_release);
        return;
    }
    // Bands held for this run go first, among its own.
    held_bands h{};
    if (holding_bands()) {
        s_hb_by.store(0, std::memory_order_relaxed);
        h = s_hb;
        s_joined = joined_run{fn, arg, h.count, h.fn, h.arg};
        fn = joined_band;
        arg = &s_joined;
        bands += h.count;
    }
    // Every band of the last run was taken and done: nobody reads these while they change.
    if (bands > 0xFFFF) v3d_fatal("threads: %d bands asked for (at most 65535)", bands);
    publish_run(fn, arg, bands, bands - 1);
    // The held job runs here while the workers take the first bands: on a core of the bands'
    // own, where the render worker would compete with them for one.
    if (holder) {
        void *held_arg = nullptr;
        if (void (*held)(void *) = take_held(&held_arg)) held(held_arg);
    }
    finish_run(bands);
    if (h.done) h.done(h.arg);
}
