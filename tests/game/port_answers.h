// What the game's tests make the port hooks answer: the port's own answers (the normal game,
// with its stored flags and the mono setting) installed, the release through the runner's disc
// region, and single answers forced through the hook table's seam. The release and the mono
// setting give the mono mode as a start of the game program would (without the start's CD-audio
// total and music level, so that the tests see the game's own levels).
#pragma once

#include "game/core/port_calls.h"
#include "host/hub.h"
#include "host/settings.h"
#include "pelmora/pel_hooks.h"
#include "port/port.h"
#include "port/port_hooks.h"

namespace port_answers_detail {
inline int &region() {
    static int r;
    return r;
}
// port_region (0 US, 1 EU, 2 JP) from the disc's release (1 US, 2 EU, 3 JP).
inline int disc_region(void) {
    return region() + 1;
}
} // namespace port_answers_detail

inline void port_answer_region(int region) {
    port_answers_detail::region() = region;
    hub_entries e = *hub_get_entries();
    e.disc_region = port_answers_detail::disc_region;
    hub_set_entries(&e);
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
    hub_set_entries(nullptr);
    settings_reset_for_test();
    port_calls_reset_for_test();
    port_hooks_reset_for_test();
    port_hooks_install();
    pel_hooks_install();
}
