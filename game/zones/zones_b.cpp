// The per-frame scripts of zones 5 to 7: stand-ins until they are built; each
// reports its call.
#include "game/zones/zones.h"

#include "game/core/core.h"

}
void G_LevelMain_Clockyard3_Boss(u32) {
    core_standin("G_LevelMain_Clockyard3_Boss");
}
