// Stand-in for the touch controls until they are built: only the on/off state is kept.
#include "host/touch.h"

namespace {
int s_on;
}

void touch_set_enabled(int on) {
    s_on = on ? 1 : 0;
}
