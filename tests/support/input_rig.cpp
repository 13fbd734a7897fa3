// Shared set-up of the input, bindings and overlay tests.
#include "tests/support/input_rig.h"

#include "host/controls.h"
#include "host/frame.h"
#include "host/input.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/settings.h"
#include "host/touch.h"

#include <SDL.h>
#include <gtest/gtest.h>

void input_rig_sdl(void) {
    if (SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) ==
        (SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER))
        return;
    if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
}

void input_rig_reset(void) {
    options_reset_for_test();
    settings_reset_for_test();
    controls_reset_for_test();
    input_reset_for_test();
    input_set_clock_for_test(nullptr);
    input_set_frame_for_test(nullptr);
    input_set_window_for_test(nullptr);
    overlay_reset_for_test();
    // The touch controls follow the overlay (no SELECT place while it is open): a test that
    // left it open must not leave them in the menu's layout.
    touch_reset_for_test();
    frame_reset_for_test();
    platform_set_modes_for_test(0, 0);
}

u64 g_rig_clock;

u64 rig_now(void) {
    return g_rig_clock;
}
