// Stand-in for the SETTINGS overlay until it is built: the font is not kept (nothing draws
// text yet) and the cartridge flag is only remembered.
#include "host/overlay.h"

namespace {
int s_pel_avail;
}

void overlay_set_font(const u8 *, u32) {}

void platform_set_pelmora(int flag) {
    s_pel_avail = flag != 0;
}
