// The frame cycle as far as it exists before the game and the renderer do: the frame count
// with its "frames" limit, the heartbeat the watchdog watches, the watchdog itself and the
// frame-hash file. Pacing, input, rendering and presentation come with those modules.
#include "host/frame.h"

#include "host/file.h"
#include "host/options.h"
#include "host/platform.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int WATCHDOG_LIMIT = 4; // unchanged one-second checks before the process is ended

// Read by the watchdog thread while the main thread moves them.
std::atomic<u32> s_heartbeat{0};
std::atomic<u32> s_frames{0};
std::atomic<void (*)(void)> s_hang_hook{nullptr};
int s_watchdog_abort;

int s_frames_limit = -2; // -2 until read; -1 none

FILE *s_hash_file;
float s_hash_alpha;
int s_hash_late;

int watchdog_thread(void *) {
    u32 last = s_heartbeat.load(std::memory_order_relaxed);
    int unchanged = 0;
    for (;;) {
        SDL_Delay(1000);
        u32 now = s_heartbeat.load(std::memory_order_relaxed);
        if (now != last) {
            last = now;
            unchanged = 0;
            continue;
        }
        if (++unchanged < WATCHDOG_LIMIT) continue;
        std::fprintf(stderr, "watchdog: no frame for 4 s (at frame %u)\n",
                     s_frames.load(std::memory_order_relaxed));
        void (*hook)(void) = s_hang_hook.load();
        if (hook) hook();
        std::fflush(stderr);
        if (s_watchdog_abort) std::abort();
        std::_Exit(3);
    }
    return 0;
}

} // namespace

void platform_set_hang_hook(void (*fn)(void)) {
    s_hang_hook.store(fn);
}

void platform_vsync(void) {
    s_heartbeat.fetch_add(1, std::memory_order_relaxed);
    u32 frames = s_frames.fetch_add(1, std::memory_order_relaxed) + 1;
    if (s_frames_limit == -2) {
        s_frames_limit = platform_arg_int("frames", -1);
        if (s_frames_limit < 0) s_frames_limit = -1;
    }
    if (s_frames_limit >= 0 && frames >= static_cast<u32>(s_frames_limit)) {
        platform_shutdown();
        std::exit(0);
    }
}

void watchdog_start(void) {
    const char *v = platform_arg("watchdog");
    if (!v) return;
    s_watchdog_abort = std::strcmp(v, "abort") == 0;
    SDL_Thread *t = SDL_CreateThread(watchdog_thread, "watchdog", nullptr);
    if (t) SDL_DetachThread(t);
}

void frame_hash_open(void) {
    const char *path = platform_arg("frame-hash");
    if (!path || s_hash_file) return;
    s_hash_file = file_open(path, "w");
    if (!s_hash_file) {
        std::fprintf(stderr, "warning: cannot write %s\n", path);
        return;
    }
    const char *alpha = platform_arg("frame-hash-alpha");
    s_hash_alpha = alpha ? static_cast<float>(std::atof(alpha)) : 0.0f;
    s_hash_late = platform_arg("frame-hash-late") != nullptr;
}

void frame_hash_close(void) {
    if (!s_hash_file) return;
    std::fclose(s_hash_file);
    s_hash_file = nullptr;
}

// No frame has been counted for the statistics yet, so there is never a line to write.
void stats_report(int) {}
