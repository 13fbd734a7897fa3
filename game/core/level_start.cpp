// Act preparation: a stand-in until level start is built; it reports its call.
#include "game/core/core.h"

void G_Level_PrepareStart(void) {
    core_standin("G_Level_PrepareStart");
}
