// The runner's game hooks.
#include "host/hooks.h"

#include "game/records/gvars.h"
#include "host/hub.h"
#include "host/input.h"
#include "host/options.h"

// The in-game flag falls before the pending exit is looked at, so it is already 0 when
// exit_to_title runs.
void port_title_reached(void) {
    hub_set_in_game(0);
    if (platform_exit_to_title_pending()) exit_to_title();
    const hub_entries *e = hub_get_entries();
    if (e->title_wide_begin) e->title_wide_begin();
}

int port_start_progress(void) {
    int act = platform_arg_int("act", -1);
    int emeralds = platform_arg_int("emeralds", -1);
    hub_set_in_game(1);
    // The -1 given with each option lies outside both ranges, so it leaves the words alone. They
    // are written before rp_game_start and save_start_game run: act 22 is stored, act 23 is not.
    if (act >= 1 && act <= 22) gv_wr(GV_progress_step, static_cast<u16>(act));
    if (emeralds >= 0 && emeralds <= 7) gv_wr(GV_emerald_count, static_cast<u16>(emeralds));
    const hub_entries *e = hub_get_entries();
    if (e->rp_game_start) e->rp_game_start();
    return e->save_start_game ? e->save_start_game() : 0;
}

void port_sprites_begin(void) {
    const hub_entries *e = hub_get_entries();
    if (e->render_wide_begin) e->render_wide_begin(e->pel_gfx_upload);
}

void port_sprites_end(void) {
    const hub_entries *e = hub_get_entries();
    if (e->render_wide_end) e->render_wide_end();
}
