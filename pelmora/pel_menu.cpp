// The older console's title menu: the screen's state and what closes it.

#include "pelmora/pel_local.h"

// The title menu keeps no state yet, so there is nothing to close.
void pel_menu_end(void) {}
