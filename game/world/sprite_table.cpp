// The sprite table of the game world and the frame's sprite building; least forms until the
// world's drawing is built.
#include "game/world/world.h"

#include "game/core/core.h"

void G_Sprites_InitTable(void) {
    core_standin("G_Sprites_InitTable");
}

void G_Sprites_BuildFrame(void) {
    core_standin("G_Sprites_BuildFrame");
}
