// Stand-in for the game's main function until the game core is translated: it says so once
// and then runs empty frames, so that the frame cycle, its test options and the runner work
// end to end.
#include "game/core/g_main.h"

#include "host/log.h"
#include "host/platform.h"

void G_game_main(void) {
    v3d_warn_once("standin:G_game_main", "game: the game program is not built yet (empty frames)");
    for (;;) platform_vsync();
}
