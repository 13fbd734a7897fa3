// The sprite table and the frame's sprite building.
#include "game/world/world.h"

#include "game/core/core.h"

// --- The frame's sprite building: a stand-in until it is built ----------------------------

void G_Sprites_BuildFrame(void) {
    core_standin("G_Sprites_BuildFrame");
}
