// The game's controller block; a least form until the controllers are built: it hands out the
// block's address without setting up the peripheral records.
#include "game/core/core.h"

#include "host/gvars.h"
#include "host/log.h"

u32 G_Per_Init(void) {
    v3d_warn_once("standin:G_Per_Init", "G_Per_Init: controllers are not built yet");
    return GT_per_block.addr;
}
