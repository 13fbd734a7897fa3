// The job thread: one background worker ("render") that runs one job at a time for the
// main thread, or none on machines with fewer than two processors.
#include "host/platform.h"

#include "host/options.h"

#include <SDL.h>

namespace {

// -1 until the first job; then the option "threads" or the processor count, and 1 when
// the worker could not be made.
int s_job_threads = -1;

// The worker and its semaphores outlive every job; they are made once and never stopped.
SDL_sem *s_go;
SDL_sem *s_done;
int s_worker_made;

// The job handed over. Written by the main thread only while no job is out; the semaphore
// posts and waits order these writes before the worker's reads and the worker's results
// before the main thread's reads after the wait.
void (*s_fn)(void *);
void *s_arg;
int s_busy;

int job_thread(void *) {
    for (;;) {
        SDL_SemWait(s_go);
        s_fn(s_arg);
        SDL_SemPost(s_done);
    }
    return 0;
}

// 1 when the worker exists (made now or earlier).
int make_worker(void) {
    if (s_worker_made) return 1;
    if (!s_go) s_go = SDL_CreateSemaphore(0);
    if (!s_done) s_done = SDL_CreateSemaphore(0);
    if (!s_go || !s_done) return 0;
    SDL_Thread *t = SDL_CreateThread(job_thread, "render", nullptr);
    if (!t) return 0;
    SDL_DetachThread(t);
    s_worker_made = 1;
    return 1;
}

} // namespace

void platform_job_run(void (*fn)(void *), void *arg) {
    if (s_job_threads < 0) {
        s_job_threads = platform_arg_int("threads", SDL_GetCPUCount());
        if (s_job_threads >= 2 && !make_worker()) s_job_threads = 1;
    }
    if (s_job_threads < 2) {
        fn(arg);
        return;
    }
    s_fn = fn;
    s_arg = arg;
    s_busy = 1;
    SDL_SemPost(s_go);
}

void platform_job_wait(void) {
    if (!s_busy) return;
    SDL_SemWait(s_done);
    s_busy = 0;
}

void platform_job_reset_for_test(void) {
    platform_job_wait();
    s_job_threads = -1;
}
