// Stand-in for the sound chip and driver until they are built: start-up finds nothing to set up.
#include "sound/sound.h"

namespace {
int s_started;
}

void sound_init(void) {
    if (s_started) return;
    s_started = 1;
}
