// The registration of the game's vertical-blank handlers; a least form until the handlers
// themselves are built: it registers nothing.
#include "game/core/core.h"

#include "host/log.h"

s32 INT_SetQmxFunc(u32 code, u32 routine) {
    v3d_warn_once("standin:INT_SetQmxFunc",
                  "INT_SetQmxFunc: vertical-blank handlers are not built yet (code 0x%X, "
                  "routine 0x%08X not registered)",
                  code, routine);
    return 0;
}
