// Stand-in for the controls until bindings are built: every control keeps its default, so
// start-up has nothing to read or log.
#include "host/controls.h"

void controls_startup(void) {}
