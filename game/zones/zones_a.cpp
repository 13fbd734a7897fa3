// The per-frame scripts of zones 1 to 4: stand-ins until they are built; each reports its call.
#include "game/zones/zones.h"

#include "game/core/core.h"

void G_LevelMain_Frostreach3_Boss(void) {
    core_standin("G_LevelMain_Frostreach3_Boss");
}
void G_LevelMain_Bumperdome3_Boss(u32) {
    core_standin("G_LevelMain_Bumperdome3_Boss");
}
