// The release the game plays: the one place it asks the disc which one it is.
#include "game/runtime/runtime.h"

#include "disc/disc.h"

namespace {

int s_release_for_test = -1; // -1: the open disc's

} // namespace

int port_region(void) {
    const int release = s_release_for_test >= 0 ? s_release_for_test : disc_region();
    return release == 2 ? 1 : release == 3 ? 2 : 0;
}

void port_region_set_release_for_test(int release) {
    s_release_for_test = release < 0 ? -1 : release;
}
