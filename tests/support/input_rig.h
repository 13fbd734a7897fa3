// Shared set-up of the input, bindings and overlay tests: SDL with its dummy video driver and
// game controllers, and every input module of the platform back to its start.
#pragma once

#include "host/types.h"

// Starts SDL once per process (video on the dummy driver, game controllers).
void input_rig_sdl(void);
// Options, settings, bindings, event polling, the overlay (font included), the touch controls
// and the frame cycle as at start, with a window-less but not headless run.
void input_rig_reset(void);

// A clock the tests move by hand (ns), for input_set_clock_for_test.
extern u64 g_rig_clock;
u64 rig_now(void);
