// The platform's part of start-up and shutdown: the mode flags, SDL and the host services in
// their order, and how the platform is taken down. The whole start-up sequence, which reaches
// every layer, is the program's own (app/startup.cpp).
#include "host/platform.h"

#include "host/audio.h"
#include "host/controls.h"
#include "host/frame.h"
#include "host/log.h"
#include "host/log_file.h"
#include "host/options.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "host/touch.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr u32 IMAGE_PATH_MAX = PLATFORM_IMAGE_PATH_MAX;

int s_headless;
int s_fast;

// The signal that asked the program to end (SIGINT or SIGTERM), 0 none.
volatile std::sig_atomic_t s_signal;

// Writes text on standard error from a signal handler (which may call no stdio).
void signal_write(const char *text) {
    size_t n = 0;
    while (text[n]) n++;
#ifdef _WIN32
    _write(2, text, static_cast<unsigned>(n));
#else
    while (n > 0) {
        const ssize_t put = write(2, text, n);
        if (put <= 0) break;
        text += put;
        n -= static_cast<size_t>(put);
    }
#endif
}

// Unlike the console, whose signals SDL held from its start-up until the first frame, the
// program ends on SIGINT (Ctrl+C) or SIGTERM at any point: during start-up (which may be
// waiting on a file or a device) at once, once frames run at the next frame after a clean
// shutdown, and when asked a second time at once. The status is 128 and the signal's number,
// as for a program the signal ended.
void on_signal(int sig) {
    const char *name = sig == SIGINT ? "SIGINT" : "SIGTERM";
    // While a fatal error is being reported (its message box may be open) nothing is left to
    // shut down: it ends at once.
    if (s_signal || frame_heartbeat() == 0 || v3d_fatal_reporting()) {
        signal_write("platform: ");
        signal_write(name);
        signal_write(s_signal ? " again: the program ends at once\n"
                              : " during start-up: the program ends\n");
        std::_Exit(128 + sig);
    }
    s_signal = sig;
#ifdef _WIN32
    std::signal(sig, on_signal); // the host sets the default back before each call
#endif
}

#ifdef _WIN32
constexpr const char *LOG_FILE = "brisvane.log";

// A windowed program's lines reach no console when it is started from the desktop: they are
// also kept in the save folder, the file named at once (in the file too).
void log_file_start(void) {
    // A save folder that cannot be used was named once by the settings' line; it is not named
    // again here.
    if (settings_save_folder_state() < 0) {
        v3d_log("log: the save folder cannot be used: the lines reach standard error only");
        return;
    }
    char path[1024 + 16]; // the save folder and the name
    if (!platform_save_path(LOG_FILE, path, sizeof path)) return;
    if (v3d_log_file_open(path))
        v3d_log("log: these lines are also written to %s", v3d_path(path));
    else
        v3d_log("log: %s cannot be written (%s): the lines reach standard error only",
                v3d_path(path), std::strerror(errno));
}
#endif

} // namespace

// Taken from the first step of start-up on: SDL would take them only once it is up, and keep
// them to itself until the first frame.
void platform_catch_signals(void) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
#ifdef _WIN32
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#endif
}

int platform_signal(void) {
    return s_signal;
}

int platform_headless(void) {
    return s_headless;
}
int platform_fast(void) {
    return s_fast;
}
void platform_set_modes_for_test(int headless, int fast) {
    s_headless = headless != 0;
    s_fast = fast != 0;
}

void platform_image_folder(const char *image_path, char *out, u32 size) {
    if (!out || size == 0) return;
    char path[IMAGE_PATH_MAX + 1];
    std::snprintf(path, sizeof path, "%s", image_path ? image_path : "");
    char *fwd = std::strrchr(path, '/');
    char *back = std::strrchr(path, '\\');
    char *cut = fwd > back ? fwd : back;
    if (!cut) {
        std::snprintf(out, size, ".");
        return;
    }
    // A file in the root keeps the root as its folder rather than an empty text.
    if (cut == path) cut++;
    *cut = 0;
    std::snprintf(out, size, "%s", path);
}

int platform_init(int argc, char **argv) {
    platform_catch_signals();
    options_set_args(argc, argv);
    options_load();
    options_check();
    if (!options_bare_ok()) return 0;
    s_headless = platform_arg("headless") != nullptr;
    s_fast = platform_arg("fast") != nullptr;
    // Unlike the console, a headless run whose frame count is no count stops here: it would
    // never end (or end at once) and say nothing.
    if (s_headless && !options_headless_frames_ok()) return 0;
    // The watchdog watches the rest of start-up too (the settings, the devices, the disc).
    watchdog_start();

    // The test outputs asked for come first: one that cannot be written ends start-up before
    // a window or a device is opened.
    if (!frame_hash_open()) return 0;
    u32 flags;
    if (s_headless) {
        flags = SDL_INIT_TIMER;
        if (platform_arg("audio")) flags |= SDL_INIT_AUDIO;
        const char *wav = platform_arg("wav");
        if (wav && !audio_wav_open(wav)) {
            frame_hash_close();
            return 0;
        }
    } else {
        flags = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    }
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
    if (flags & SDL_INIT_AUDIO) audio_quiet_library();
    if (SDL_Init(flags) != 0) {
        v3d_log("SDL_Init failed: %s", SDL_GetError());
        return 0;
    }

    settings_startup();
#ifdef _WIN32
    log_file_start();
#endif
    controls_startup();
    touch_set_enabled(platform_settings()->touch_controls);
    // A fatal error from here on is also shown in a box, with or without the window.
    if (!s_headless) v3d_set_message_box(1);
    return 1;
}

int platform_open_devices(void) {
    if (!s_headless && !present_open_window()) return 0;
    audio_open_device();
    return 1;
}

void platform_shutdown(void) {
    // A job still out on the render worker (a frame's sprite lists) may use what is closed
    // below: it ends first.
    platform_job_wait();
    stats_report(1);
    frame_hash_close();
    audio_close();
    present_close_window();
    SDL_Quit();
}
