// Stand-in for the older console's sound until it exists: start-up calls it whether or not a
// cartridge image was loaded, and it sets nothing up.
#include "pelmora/pel.h"

void pel_audio_init(void) {}
