// The extended edition's act changes and its bird locator.
#include "port/port_local.h"

// The locator's delay and records cleared at the player set-up; the locator is not built yet.
void rp_locator_reset(void) {}
