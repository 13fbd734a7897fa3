// The following birds' collision check: a stand-in until it is built; it reports its call.
#include "game/world/world.h"

#include "game/core/core.h"

void G_Twibbo_CheckCollisions(u32) {
    core_standin("G_Twibbo_CheckCollisions");
}
