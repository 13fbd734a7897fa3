// The sprite table of the game world and the frame's sprite building; least forms until the
// world's drawing is built.
#include "game/world/world.h"

#include "game/core/core.h"
#include "host/log.h"

void G_Sprites_InitTable(void) {
    v3d_warn_once("standin:G_Sprites_InitTable", "G_Sprites_InitTable is not built yet");
}

// --- The frame's sprite building: a stand-in until it is built ----------------------------

void G_Sprites_BuildFrame(void) {
    core_standin("G_Sprites_BuildFrame");
}
