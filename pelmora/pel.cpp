// Stand-in for the older console's cartridge until it can be read: no cartridge image is ever
// loaded, so its sound and video set nothing up.
#include "pelmora/pel.h"

namespace {
int s_region;
}

void pel_set_region(int region) {
    s_region = region;
}

int pel_rom_open(const char *const *) {
    return 0;
}

void pel_audio_init(void) {}

void pel_gfx_init(void) {}
