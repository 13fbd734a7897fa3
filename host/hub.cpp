// Stand-in for the runner hub until the game program is built: says so and ends the run.
#include "host/hub.h"

#include "host/log.h"
#include "host/platform.h"

#include <cstdlib>

void hub_run(void) {
    v3d_log("hub: the game program is not built yet");
    platform_shutdown();
    std::exit(0);
}
