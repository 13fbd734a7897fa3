// The player's routines not built yet: stand-ins that report their call.
#include "game/objects/objects.h"

#include "game/core/core.h"
#include "host/gvars.h"

void G_Powerup_Apply(void) {
    core_standin("G_Powerup_Apply");
}
