// Interim answers of the port hooks the game core calls, as the normal game gives them.
#include "game/core/port_calls.h"

#include "host/settings.h"

namespace {
int s_cd_jingle;
int s_level_loaded;
} // namespace

int port_mono(void) {
    return platform_settings()->audio_channels == 1;
}
void port_pel_music(int, int) {}
int port_cd_jingle(void) {
    return s_cd_jingle;
}
void port_set_cd_jingle(int flag) {
    s_cd_jingle = flag;
}
int port_level_loaded(void) {
    return s_level_loaded;
}
void port_set_level_loaded(int layout) {
    s_level_loaded = layout;
}
