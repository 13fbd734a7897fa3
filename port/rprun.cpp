// The extended edition's progress through a game: the run's flags and the new game.
#include "port/port.h"

#include "host/gvars.h"

namespace {

// Reset at every new game.
s16 s_tc;        // the challenge flag
int s_walk;      // the act map should walk to the new frontier
int s_run_ended; // a score run ended at the final act

} // namespace

void rp_game_start(void) {
    if (gv_rd(GV_special_return) != 0) return;
    s_walk = 0;
    s_tc = 0;
    s_run_ended = 0;
    rp_run_reset(&g_rp);
}
