// Stand-ins for routines of later stage modules that the drawing calls directly; each goes when
// its module lands.
#include "host/log.h"
#include "host/mem.h"
#include "special/ss_coursegeom.h"
#include "special/ss_pending.h"
#include "special/ss_render.h"
#include "special/ss_stage.h"
#include "special/ss_trk.h"

// The lighting builds the shade tables; until then they stay as the image holds them.
void ss_load_colour_table(void) {
    v3d_warn_once("ss_load_colour_table", "special stage: %s is not built yet",
                  "ss_load_colour_table");
}

// The model drawing's alternation starts every picture at 0: its first model goes to the second
// CPU.
void ss_render_jobs_frame_start(void) {
    ss_render_set_claim_state(0);
}
