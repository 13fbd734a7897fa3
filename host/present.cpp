// Stand-in for presentation until it is built: no window is made, and that counts as success
// so that start-up carries on as in a headless run.
#include "host/present.h"

int present_open_window(void) {
    return 1;
}

void present_close_window(void) {}
