// The player's routines not built yet: stand-ins that report their call.
#include "game/objects/objects.h"

#include "game/core/core.h"
#include "host/gvars.h"

void G_Player_CheckCollisions(u32) {
    core_standin("G_Player_CheckCollisions");
}
void G_Player_HurtDeath(void) {
    core_standin("G_Player_HurtDeath");
}
