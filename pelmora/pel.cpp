// Stand-ins for the older console's sound and video until they exist: start-up calls them
// whether or not a cartridge image was loaded, and they set nothing up.
#include "pelmora/pel.h"

void pel_audio_init(void) {}

void pel_gfx_init(void) {}
