// The platform's part of start-up and shutdown: the mode flags, SDL and the host services in
// their order, and how the platform is taken down. The whole start-up sequence, which reaches
// every layer, is the program's own (app/startup.cpp).
#include "host/platform.h"

#include "host/audio.h"
#include "host/controls.h"
#include "host/frame.h"
#include "host/log.h"
#include "host/options.h"
#include "host/present.h"
#include "host/settings.h"
#include "host/shots.h"
#include "host/touch.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 IMAGE_PATH_MAX = PLATFORM_IMAGE_PATH_MAX;

int s_headless;
int s_fast;

} // namespace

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
    options_set_args(argc, argv);
    options_load();
    options_check();
    s_headless = platform_arg("headless") != nullptr;
    s_fast = platform_arg("fast") != nullptr;
    // Unlike the console, a headless run whose frame count is no count stops here: it would
    // never end (or end at once) and say nothing.
    if (s_headless && !options_headless_frames_ok()) return 0;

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
    if (SDL_Init(flags) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }

    settings_startup();
    controls_startup();
    touch_set_enabled(platform_settings()->touch_controls);
    if (!s_headless) {
        if (!present_open_window()) return 0;
        v3d_set_message_box(1);
    }
    audio_open_device();
    watchdog_start();
    return 1;
}

void platform_shutdown(void) {
    stats_report(1);
    frame_hash_close();
    audio_close();
    present_close_window();
    SDL_Quit();
}
