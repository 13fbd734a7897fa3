// The sprite table of the game world; least forms until the world's drawing is built.
#include "game/world/world.h"

#include "host/log.h"

void G_Sprites_InitTable(void) {
    v3d_warn_once("standin:G_Sprites_InitTable", "G_Sprites_InitTable is not built yet");
}
