// What the game's tests make the port hooks answer: the port's own answers (the normal game,
// with its stored flags and the mono setting) installed, the release through the game's seam, and
// single answers forced through the hook table's seam. The release and the mono setting give the
// mono mode as a start of the game program would (without the start's CD-audio total and music
// level, so that the tests see the game's own levels).
#pragma once

#include "game/runtime/port_calls.h"
#include "game/runtime/runtime.h"
#include "host/settings.h"
#include "pelmora/pel_hooks.h"
#include "port/port.h"
#include "port/port_hooks.h"

inline void port_answer_region(int region) {
    // port_region (0 US, 1 EU, 2 JP) from the disc's release (1 US, 2 EU, 3 JP).
    port_region_set_release_for_test(region + 1);
    region_sound_mono_for_test();
}
inline void port_answer_mono(int mono) {
    settings_rec rec = *platform_settings();
    rec.audio_channels = mono ? 1 : 0;
    settings_set_live_for_test(&rec);
    region_sound_mono_for_test();
}
inline void port_answer_level_loaded(int layout) {
    port_set_level_loaded(layout);
}
// The normal game: US, stereo, nothing loaded, no jingle.
inline void port_answers_reset(void) {
    port_region_set_release_for_test(0);
    settings_reset_for_test();
    port_calls_reset_for_test();
    port_hooks_reset_for_test();
    port_hooks_install();
    pel_hooks_install();
}
