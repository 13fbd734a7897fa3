// One older-console sound command played in whichever version is chosen for it.
#include "pelmora/pel_local.h"

void pel_sound(int) {}
void pel_dispatch_reset_for_test(void) {}
