// The per-frame scripts of zones 5 to 7: stand-ins until they are built; each
// reports its call.
#include "game/zones/zones.h"

#include "game/core/core.h"

void G_LevelMain_Cogworks3_Boss(u32) {
    core_standin("G_LevelMain_Cogworks3_Boss");
}
void G_LevelMain_Clockyard2(void) {
    core_standin("G_LevelMain_Clockyard2");
}
void G_LevelMain_Clockyard1(void) {
    core_standin("G_LevelMain_Clockyard1");
}
