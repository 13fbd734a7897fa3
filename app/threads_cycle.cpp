// The test option "threads-cycle": the thread count option put first on the command line
// (the first of a name wins) and changed between frames, with the jobs and bands made to read
// it again.
#include "app/threads_cycle.h"

#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"

#include <cstdio>

namespace {

struct cycle_state {
    threads_cycle c;
    int on;  // a cycle is in force
    int now; // its count in force
    // The command line's arguments at start-up, and the one in force: they with the count's
    // option after the program's name.
    int argc;
    char *args[THREADS_CYCLE_ARGS_MAX + 2];
    // "--threads=N" for each count N.
    char text[THREADS_CYCLE_THREADS_MAX][24];
};
cycle_state s_cy;

// A decimal number of digits alone at *p, at most hi: 1 with it in *out and *p past it.
int read_number(const char **p, u32 hi, u32 *out) {
    const char *q = *p;
    u32 v = 0;
    while (*q >= '0' && *q <= '9') {
        v = v * 10 + static_cast<u32>(*q - '0');
        if (v > hi) return 0;
        q++;
    }
    if (q == *p) return 0;
    *out = v;
    *p = q;
    return 1;
}

} // namespace

int threads_cycle_parse(const char *text, threads_cycle *out) {
    if (!text || !out) return 0;
    threads_cycle c{};
    c.frames = 1;
    const char *p = text;
    for (;;) {
        u32 v = 0;
        if (c.n == THREADS_CYCLE_COUNTS_MAX ||
            !read_number(&p, static_cast<u32>(THREADS_CYCLE_THREADS_MAX), &v) || v < 1)
            return 0;
        c.count[c.n++] = static_cast<int>(v);
        if (*p != ':') break;
        p++;
    }
    if (*p == ',') {
        p++;
        if (!read_number(&p, THREADS_CYCLE_FRAMES_MAX, &c.frames) || c.frames < 1) return 0;
    }
    if (*p) return 0;
    *out = c;
    return 1;
}

int threads_cycle_count_at(const threads_cycle *c, u32 f) {
    if (!c || c->n < 1 || c->frames < 1) return 0;
    const u32 step = (f > 0 ? f - 1 : 0) / c->frames;
    return c->count[step % static_cast<u32>(c->n)];
}

int threads_cycle_start(void) {
    const char *v = platform_arg("threads-cycle");
    if (!v) return 1;
    threads_cycle c;
    if (!threads_cycle_parse(v, &c)) {
        v3d_log("error: threads-cycle \"%s\" is not N[:N...][,FRAMES]: 1 to %d thread counts of "
                "1 to %d, each for FRAMES frames (1 to %u, default 1): the run stops",
                v, THREADS_CYCLE_COUNTS_MAX, THREADS_CYCLE_THREADS_MAX, THREADS_CYCLE_FRAMES_MAX);
        return 0;
    }
    const int argc = options_arg_count();
    if (argc < 1 || argc > THREADS_CYCLE_ARGS_MAX) {
        v3d_log("error: threads-cycle takes a command line of at most %d arguments: the run "
                "stops",
                THREADS_CYCLE_ARGS_MAX);
        return 0;
    }
    s_cy.c = c;
    s_cy.argc = argc;
    for (int k = 0; k < THREADS_CYCLE_THREADS_MAX; k++)
        std::snprintf(s_cy.text[k], sizeof s_cy.text[k], "--threads=%d", k + 1);
    // The program's arguments stay as they are: only the pointers are copied.
    s_cy.args[0] = const_cast<char *>(options_arg(0));
    for (int i = 1; i < argc; i++) s_cy.args[i + 1] = const_cast<char *>(options_arg(i));
    s_cy.args[argc + 1] = nullptr;
    s_cy.now = threads_cycle_count_at(&c, 1);
    s_cy.args[1] = s_cy.text[s_cy.now - 1];
    s_cy.on = 1;
    platform_job_wait();
    options_set_args(argc + 1, s_cy.args);
    platform_job_reset_for_test();
    return 1;
}

void threads_cycle_frame(void) {
    if (!s_cy.on) return;
    const int want = threads_cycle_count_at(&s_cy.c, platform_frame_count());
    if (want == s_cy.now) return;
    // Nothing draws while the count changes: the job still out ends first.
    platform_job_wait();
    s_cy.args[1] = s_cy.text[want - 1];
    s_cy.now = want;
    platform_job_reset_for_test();
}

void threads_cycle_reset_for_test(void) {
    if (s_cy.on) {
        // The same arguments without the count's option (the table stays: the options read it).
        platform_job_wait();
        for (int i = 1; i <= s_cy.argc; i++) s_cy.args[i] = s_cy.args[i + 1];
        options_set_args(s_cy.argc, s_cy.args);
        platform_job_reset_for_test();
    }
    s_cy.c = threads_cycle{};
    s_cy.on = s_cy.now = 0;
}
