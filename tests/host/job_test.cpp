// Job thread: inline jobs below two threads, the "render" worker from two on, and what each
// side sees of the other's writes.
#include "host/options.h"
#include "host/platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// The calling thread's name as the host keeps it (cut to size bytes, terminator included).
void thread_name(char *out, size_t size) {
    out[0] = 0;
#ifdef _WIN32
    // SDL names its threads through the thread description (the host's own name for a
    // thread, which the threads library's pthread name is not). Looked up at run time: older
    // hosts lack it.
    typedef HRESULT(WINAPI * get_fn)(HANDLE, PWSTR *);
    const HMODULE k = GetModuleHandleW(L"kernel32.dll");
    const get_fn get = k ? reinterpret_cast<get_fn>(
                               reinterpret_cast<void *>(GetProcAddress(k, "GetThreadDescription")))
                         : nullptr;
    PWSTR w = nullptr;
    if (!get || FAILED(get(GetCurrentThread(), &w)) || !w) return;
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out, int(size), nullptr, nullptr);
    out[size - 1] = 0;
    LocalFree(w);
#else
    pthread_getname_np(pthread_self(), out, size);
#endif
}

class Job : public ::testing::Test {
  protected:
    std::string arg_;
    std::vector<char *> argv_;

    void SetUp() override {
        platform_job_reset_for_test();
        options_reset_for_test();
    }
    void TearDown() override {
        platform_job_reset_for_test();
        options_reset_for_test();
    }
    void set_threads(const char *n) {
        static char prog[] = "brisvane";
        arg_ = std::string("--threads=") + n;
        argv_ = {prog, arg_.data(), nullptr};
        options_set_args(2, argv_.data());
    }
};

struct probe {
    SDL_threadID thread = 0;
    char name[16] = {};
    int runs = 0;
    std::atomic<int> release{0}; // set by the main thread once platform_job_run has returned
    int saw_release = 0;
    std::vector<u32> data;
};

void record(void *p) {
    probe *pr = static_cast<probe *>(p);
    pr->thread = SDL_ThreadID();
    thread_name(pr->name, sizeof pr->name);
    pr->runs++;
}

// Waits (at most 5 s) for the main thread's release, then fills the data.
void wait_then_fill(void *p) {
    probe *pr = static_cast<probe *>(p);
    pr->thread = SDL_ThreadID();
    for (int i = 0; i < 5000 && !pr->release.load(); i++) SDL_Delay(1);
    pr->saw_release = pr->release.load();
    for (size_t i = 0; i < pr->data.size(); i++) pr->data[i] = u32(i * 2654435761u);
}

TEST_F(Job, BelowTwoThreadsJobsRunAtOnceOnTheCaller) {
    // (A value that is not a number, such as "junk", keeps the default: the processor count.)
    for (const char *n : {"1", "0", "-3", "+1"}) {
        platform_job_reset_for_test();
        set_threads(n);
        probe pr;
        platform_job_run(record, &pr);
        EXPECT_EQ(pr.runs, 1) << "threads=" << n << ": done before run returns";
        EXPECT_EQ(pr.thread, SDL_ThreadID()) << "threads=" << n;
        platform_job_wait();
        platform_job_wait();
        platform_job_run(record, &pr);
        EXPECT_EQ(pr.runs, 2);
    }
}

TEST_F(Job, WaitWithoutAJobReturnsAtOnce) {
    platform_job_wait();
    set_threads("2");
    platform_job_wait();
    probe pr;
    platform_job_run(record, &pr);
    platform_job_wait();
    platform_job_wait(); // a second wait after one job is harmless
    EXPECT_EQ(pr.runs, 1);
}

TEST_F(Job, TwoThreadsRunTheJobOnTheRenderWorker) {
    set_threads("2");
    probe pr;
    pr.data.assign(1 << 16, 0);
    platform_job_run(wait_then_fill, &pr);
    pr.release.store(1); // an inline job would have given up waiting before we got here
    platform_job_wait();
    EXPECT_EQ(pr.saw_release, 1) << "platform_job_run must return while the job runs";
    EXPECT_NE(pr.thread, SDL_ThreadID());
    for (size_t i = 0; i < pr.data.size(); i++)
        ASSERT_EQ(pr.data[i], u32(i * 2654435761u)) << "the job's writes are visible after wait";

    probe named;
    platform_job_run(record, &named);
    platform_job_wait();
    EXPECT_STREQ(named.name, "render");
    EXPECT_EQ(named.thread, pr.thread) << "one worker serves every job";
}

// Shut-down waits for the job still out before it closes the window and the rest.
void slow_then_say(void *) {
    SDL_Delay(300);
    std::fprintf(stderr, "job done\n");
}

using JobDeathTest = Job;

TEST_F(JobDeathTest, ShutDownWaitsForTheJobOut) {
    EXPECT_EXIT(
        {
            set_threads("2");
            platform_job_run(slow_then_say, nullptr);
            platform_shutdown();
            std::fprintf(stderr, "shut down\n");
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "job done\\s+shut down");
}

// Each job reads what the main thread wrote before handing it over and leaves its result for
// the main thread after the wait; nothing is lost or run twice.
struct step_job {
    u32 input = 0;
    u32 output = 0;
    int runs = 0;
};

void square(void *p) {
    step_job *j = static_cast<step_job *>(p);
    j->output = j->input * j->input + 1;
    j->runs++;
}

TEST_F(Job, ManyHandOversInARowKeepTheirOrder) {
    for (const char *n : {"1", "4"}) {
        platform_job_reset_for_test();
        set_threads(n);
        step_job j;
        for (u32 i = 0; i < 2000; i++) {
            j.input = i;
            platform_job_run(square, &j);
            platform_job_wait();
            ASSERT_EQ(j.output, i * i + 1) << "threads=" << n;
        }
        EXPECT_EQ(j.runs, 2000);
    }
}

// Bands: every band of a call runs once, on the caller or a "bands" worker, and what each band
// wrote is there when the call returns; below two threads all run in order on the caller.
struct band_call {
    std::vector<int> runs;
    std::vector<SDL_threadID> thread;
    std::vector<std::string> name;
    std::vector<u32> out;
    u32 in = 0;
};

void band_step(void *p, int b) {
    band_call *c = static_cast<band_call *>(p);
    c->runs[size_t(b)]++;
    c->thread[size_t(b)] = SDL_ThreadID();
    char nm[16];
    thread_name(nm, sizeof nm);
    c->name[size_t(b)] = nm;
    c->out[size_t(b)] = c->in * 2654435761u + u32(b);
    // A little work, so that the workers have a share to take.
    volatile u32 spin = 0;
    for (int i = 0; i < 20000; i++) spin = spin + u32(i);
}

TEST_F(Job, BandsRunOnceEachOnTheCallerAndTheBandWorkers) {
    struct threads_case {
        const char *n;
        int want;
    };
    for (const threads_case tc : {threads_case{"1", 1}, threads_case{"2", 2}, threads_case{"8", 8},
                                  threads_case{"40", 16}}) {
        platform_job_reset_for_test();
        set_threads(tc.n);
        EXPECT_EQ(platform_band_threads(), tc.want) << "threads=" << tc.n;
        const SDL_threadID me = SDL_ThreadID();
        for (int bands : {1, 3, 16, 64}) {
            band_call c;
            c.runs.assign(size_t(bands), 0);
            c.thread.assign(size_t(bands), 0);
            c.name.assign(size_t(bands), "");
            c.out.assign(size_t(bands), 0);
            for (u32 round = 0; round < 20; round++) {
                c.in = round + 1;
                platform_bands_run(band_step, &c, bands);
                for (int b = 0; b < bands; b++)
                    ASSERT_EQ(c.out[size_t(b)], c.in * 2654435761u + u32(b))
                        << "threads=" << tc.n << " bands " << bands << " band " << b;
            }
            for (int b = 0; b < bands; b++) {
                EXPECT_EQ(c.runs[size_t(b)], 20) << "threads=" << tc.n << " band " << b;
                if (tc.want == 1) {
                    EXPECT_EQ(c.thread[size_t(b)], me) << "threads=" << tc.n;
                } else if (c.thread[size_t(b)] != me) {
                    EXPECT_EQ(c.name[size_t(b)], "bands") << "threads=" << tc.n;
                }
            }
        }
    }
}

// A run asked for inside a band (a band's work that hands out bands of its own), and runs asked
// for on two threads at once, each run every band of their own exactly once and return: the
// one handing out bands keeps the workers, the others take their bands in order themselves.
struct nest_call {
    std::atomic<int> inner_runs[4][8] = {};
    std::atomic<int> outer_runs[4] = {};
};
void inner_band(void *arg, int b) {
    std::atomic<int> *runs = static_cast<std::atomic<int> *>(arg);
    runs[b].fetch_add(1);
}
void outer_band(void *arg, int b) {
    nest_call *c = static_cast<nest_call *>(arg);
    c->outer_runs[b].fetch_add(1);
    platform_bands_run(inner_band, c->inner_runs[b], 8);
}
int outer_thread(void *arg) {
    for (int round = 0; round < 50; round++) platform_bands_run(outer_band, arg, 4);
    return 0;
}
TEST_F(Job, BandsAskedForInsideABandOrOnTwoThreadsAtOnceRunOnceEach) {
    for (const char *n : {"1", "2", "8"}) {
        platform_job_reset_for_test();
        set_threads(n);
        nest_call a, b;
        platform_bands_run(outer_band, &a, 4); // the workers made before the threads race
        SDL_Thread *t = SDL_CreateThread(outer_thread, "nest", &b);
        ASSERT_NE(t, nullptr);
        outer_thread(&a);
        SDL_WaitThread(t, nullptr);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(a.outer_runs[i].load(), 51) << "threads=" << n << " band " << i;
            EXPECT_EQ(b.outer_runs[i].load(), 50) << "threads=" << n << " band " << i;
            for (int j = 0; j < 8; j++) {
                EXPECT_EQ(a.inner_runs[i][j].load(), 51) << "threads=" << n;
                EXPECT_EQ(b.inner_runs[i][j].load(), 50) << "threads=" << n;
            }
        }
    }
}

// A job held for the bands: the caller runs it while the workers take the first bands (no band
// of the caller's starts before it), a run whose bands stay on the caller hands it
// to the "render" worker, a wait runs it when nothing took it; below two threads it runs at
// once. Every time it runs exactly once and its writes are there after the wait.
struct held_probe {
    probe pr;
    std::atomic<int> ran{0};
};

void held_job(void *p) {
    held_probe *h = static_cast<held_probe *>(p);
    record(&h->pr);
    h->ran.store(1);
}

// Bands that note their thread and whether the held job had run when they started.
struct held_bands {
    held_probe *job = nullptr;
    SDL_threadID thread[16] = {};
    int job_done[16] = {};
    int runs[16] = {};
};

void held_band(void *p, int b) {
    held_bands *c = static_cast<held_bands *>(p);
    c->thread[b] = SDL_ThreadID();
    c->job_done[b] = c->job->ran.load();
    c->runs[b]++;
    volatile u32 spin = 0;
    for (int i = 0; i < 20000; i++) spin = spin + u32(i);
}

TEST_F(Job, AHeldJobRunsOnceOnTheCallerBeforeItsBandsOrOnTheWorkerOrAtTheWait) {
    const SDL_threadID me = SDL_ThreadID();
    set_threads("4");
    {
        held_probe h;
        held_bands c;
        c.job = &h;
        platform_job_defer(held_job, &h);
        EXPECT_EQ(h.pr.runs, 0) << "held, not run";
        platform_bands_run(held_band, &c, 16);
        EXPECT_EQ(h.pr.runs, 1);
        EXPECT_EQ(h.pr.thread, me) << "the caller runs the held job";
        for (int b = 0; b < 16; b++) {
            EXPECT_EQ(c.runs[b], 1) << "band " << b;
            if (c.thread[b] == me) {
                EXPECT_EQ(c.job_done[b], 1) << "the caller's band " << b;
            }
        }
        platform_job_wait();
        EXPECT_EQ(h.pr.runs, 1) << "and not again at the wait";
    }
    {
        held_probe h;
        platform_job_defer(held_job, &h);
        platform_job_start();
        platform_job_wait();
        EXPECT_EQ(h.pr.runs, 1);
        EXPECT_STREQ(h.pr.name, "render") << "handed to the worker";
    }
    {
        // Bands that stay on the caller (a single band) hand it to the worker too.
        held_probe h;
        held_bands c;
        c.job = &h;
        platform_job_defer(held_job, &h);
        platform_bands_run(held_band, &c, 1);
        platform_job_wait();
        EXPECT_EQ(h.pr.runs, 1);
        EXPECT_STREQ(h.pr.name, "render");
    }
    {
        held_probe h;
        platform_job_defer(held_job, &h);
        platform_job_wait();
        EXPECT_EQ(h.pr.runs, 1) << "the wait runs a job nothing took";
        EXPECT_EQ(h.pr.thread, me);
    }
    platform_job_reset_for_test();
    set_threads("1");
    held_probe h;
    platform_job_defer(held_job, &h);
    EXPECT_EQ(h.pr.runs, 1) << "below two threads it runs at once";
    EXPECT_EQ(h.pr.thread, me);
}

#if defined(__linux__)
// Without the option and BV_THREADS the count is the processors the process may run on: pinned
// to two of them, two threads (the processor count would give every one).
TEST_F(Job, TheDefaultCountIsTheProcessorsOfTheAffinity) {
    cpu_set_t was;
    CPU_ZERO(&was);
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    if (CPU_COUNT(&was) < 3) GTEST_SKIP() << "needs three processors to pin two of them";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, got = 0; c < CPU_SETSIZE && got < 2; c++)
        if (CPU_ISSET(c, &was)) CPU_SET(c, &two), got++;
    const char *env = std::getenv("BV_THREADS");
    const std::string kept = env ? env : "";
    unsetenv("BV_THREADS");
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    static char prog[] = "brisvane";
    char *argv[] = {prog, nullptr};
    options_set_args(1, argv);
    const int pinned = platform_threads();
    platform_job_reset_for_test();
    const int bands = platform_band_threads();
    sched_setaffinity(0, sizeof was, &was);
    const int all = platform_threads();
    if (env) setenv("BV_THREADS", kept.c_str(), 1);
    options_reset_for_test();
    EXPECT_EQ(pinned, 2);
    EXPECT_EQ(bands, 2);
    EXPECT_EQ(all, CPU_COUNT(&was));
}
#endif

// A count of zero bands runs nothing.
TEST_F(Job, NoBandsRunNothing) {
    set_threads("4");
    band_call c;
    platform_bands_run(band_step, &c, 0);
    EXPECT_TRUE(c.runs.empty());
}

// Bands held for the next run: a run that hands bands to workers takes them among its own, one
// that keeps its bands on this thread, and the job's wait, run them as a run of their own; every
// held band runs once, before its end, which runs once on the holder after all of them.
struct held_call {
    std::atomic<int> runs[6] = {};
    std::atomic<int> after_done{0}; // bands run after the end
    int done = 0;
    int done_saw = 0; // bands run when the end came
    SDL_threadID done_thread = 0;
};
void kept_band(void *arg, int b) {
    held_call *c = static_cast<held_call *>(arg);
    c->runs[b].fetch_add(1);
    if (c->done) c->after_done.fetch_add(1);
}
void held_end(void *arg) {
    held_call *c = static_cast<held_call *>(arg);
    c->done++;
    for (const std::atomic<int> &r : c->runs) c->done_saw += r.load();
    c->done_thread = SDL_ThreadID();
}
TEST_F(Job, HeldBandsRunOnceEachBeforeTheirEndInTheNextRunOrAtTheWait) {
    for (const char *n : {"1", "2", "8"}) {
        platform_job_reset_for_test();
        set_threads(n);
        // 0: the next run hands out bands; 1: it keeps them on this thread; 2: the wait.
        for (int how = 0; how < 3; how++) {
            for (int round = 0; round < 20; round++) {
                SCOPED_TRACE(testing::Message() << "threads=" << n << " how " << how);
                held_call h;
                band_call c;
                const int bands = how == 1 ? 1 : 16;
                c.runs.assign(size_t(bands), 0);
                c.thread.assign(size_t(bands), 0);
                c.name.assign(size_t(bands), "");
                c.out.assign(size_t(bands), 0);
                c.in = u32(round + 1);
                platform_bands_defer(kept_band, &h, 6, held_end);
                if (how < 2)
                    platform_bands_run(band_step, &c, bands);
                else
                    platform_job_wait();
                EXPECT_EQ(h.done, 1);
                EXPECT_EQ(h.done_saw, 6);
                EXPECT_EQ(h.after_done.load(), 0);
                EXPECT_EQ(h.done_thread, SDL_ThreadID());
                for (const std::atomic<int> &r : h.runs) EXPECT_EQ(r.load(), 1);
                if (how < 2)
                    for (int b = 0; b < bands; b++) {
                        EXPECT_EQ(c.runs[size_t(b)], 1);
                        EXPECT_EQ(c.out[size_t(b)], c.in * 2654435761u + u32(b));
                    }
                // Nothing is left held: the wait runs nothing more.
                platform_job_wait();
                EXPECT_EQ(h.done, 1);
            }
        }
    }
}

// Held bands go out at once: the workers run them while the holder goes on with other work,
// before it asks for its next run or waits; that run's bands join them.
TEST_F(Job, HeldBandsStartBeforeTheHoldersNextRun) {
    for (const char *n : {"2", "8"}) {
        platform_job_reset_for_test();
        set_threads(n);
        for (int round = 0; round < 10; round++) {
            SCOPED_TRACE(testing::Message() << "threads=" << n << " round " << round);
            held_call h;
            platform_bands_defer(kept_band, &h, 6, held_end);
            // At most 5 s for the first of them to run without this thread's help.
            int seen = 0;
            for (int i = 0; i < 5000 && !seen; i++) {
                for (const std::atomic<int> &r : h.runs) seen += r.load();
                if (!seen) SDL_Delay(1);
            }
            EXPECT_GT(seen, 0);
            EXPECT_EQ(h.done, 0);
            band_call c;
            c.runs.assign(16, 0);
            c.thread.assign(16, 0);
            c.name.assign(16, "");
            c.out.assign(16, 0);
            c.in = u32(round + 7);
            platform_bands_run(band_step, &c, 16);
            EXPECT_EQ(h.done, 1);
            EXPECT_EQ(h.done_saw, 6);
            EXPECT_EQ(h.done_thread, SDL_ThreadID());
            for (const std::atomic<int> &r : h.runs) EXPECT_EQ(r.load(), 1);
            for (int b = 0; b < 16; b++) {
                EXPECT_EQ(c.runs[size_t(b)], 1);
                EXPECT_EQ(c.out[size_t(b)], c.in * 2654435761u + u32(b));
            }
        }
    }
}

// Workers wait for the next run a while, then sleep. A count lowered after a run at a higher
// one keeps the workers made for that one out of its bands, watching or not; and a run that
// comes after the workers fell asleep, or while they still watch, gets the workers it counts on.
TEST_F(Job, ALowerCountKeepsTheOtherWorkersOutOfItsBands) {
    set_threads("8");
    band_call c;
    c.runs.assign(64, 0);
    c.thread.assign(64, 0);
    c.name.assign(64, "");
    c.out.assign(64, 0);
    for (int round = 0; round < 5; round++) platform_bands_run(band_step, &c, 64);
    platform_job_reset_for_test();
    set_threads("2");
    ASSERT_EQ(platform_band_threads(), 2);
    std::set<SDL_threadID> seen;
    for (u32 round = 0; round < 50; round++) {
        c.in = round + 1;
        platform_bands_run(band_step, &c, 64);
        for (int b = 0; b < 64; b++) {
            seen.insert(c.thread[size_t(b)]);
            ASSERT_EQ(c.out[size_t(b)], c.in * 2654435761u + u32(b));
        }
    }
    EXPECT_LE(seen.size(), 2u) << "threads=2 after threads=8";
}

// Bands that each wait (two seconds at most) until every band of the run has started: they end
// at once only when as many threads as bands take them together.
struct meet_call {
    std::atomic<int> entered{0};
    std::atomic<int> late{0};
    int bands = 0;
};
void meet_band(void *p, int) {
    meet_call *c = static_cast<meet_call *>(p);
    c->entered.fetch_add(1);
    const u64 until = SDL_GetTicks64() + 2000;
    while (c->entered.load() < c->bands)
        if (SDL_GetTicks64() > until) {
            c->late.fetch_add(1);
            return;
        }
}
TEST_F(Job, ARunAfterAnyPauseGetsTheWorkersItCountsOn) {
    set_threads("4");
    for (int pause_ms : {0, 1, 5, 30, 0, 30}) {
        for (int round = 0; round < 4; round++) {
            SDL_Delay(u32(pause_ms));
            meet_call c;
            c.bands = 4;
            platform_bands_run(meet_band, &c, 4);
            EXPECT_EQ(c.entered.load(), 4);
            EXPECT_EQ(c.late.load(), 0) << "after a pause of " << pause_ms << " ms";
        }
    }
}

// Jobs handed over after pauses short and long (the worker watching, or asleep), and jobs that
// take long enough for the waiting thread to fall asleep, run once each with their results seen.
void slow_square(void *p) {
    SDL_Delay(3);
    square(p);
}
TEST_F(Job, HandOversAfterPausesAndSlowJobsAreSeenThrough) {
    set_threads("2");
    step_job j;
    u32 i = 0;
    for (int pause_ms : {0, 1, 5, 20}) {
        for (int slow = 0; slow < 2; slow++) {
            for (int round = 0; round < 5; round++, i++) {
                SDL_Delay(u32(pause_ms));
                j.input = i;
                platform_job_run(slow ? slow_square : square, &j);
                platform_job_wait();
                ASSERT_EQ(j.output, i * i + 1) << "pause " << pause_ms << " slow " << slow;
            }
        }
    }
    EXPECT_EQ(j.runs, int(i));
}

} // namespace
