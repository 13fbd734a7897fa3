// The following birds: stand-ins until they are built; each reports its call.
#include "game/world/world.h"

#include "game/core/core.h"

void G_Twibbo_UpdateAll(void) {
    core_standin("G_Twibbo_UpdateAll");
}
void G_Twibbo_CheckCollisions(u32) {
    core_standin("G_Twibbo_CheckCollisions");
}
void G_Twibbo_ReleaseOne(void) {
    core_standin("G_Twibbo_ReleaseOne");
}
