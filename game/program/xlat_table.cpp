// The fixed table of console routines reached by address, made from xlat_fn_list.inc.
#include "game/program/xlat_table.h"

// Headers declaring the routines whose list entries are XLAT_REAL go here.
#include "disc/cdc.h"
#include "disc/gfs.h"
#include "game/runtime/runtime.h"
#include "game/objects/objects.h"
#include "game/program/program.h"
#include "game/world/world.h"
#include "game/zones/zones.h"
#include "host/hub.h"
#include "sound/snd_lib.h"
#include "video/render.h"
#include "video/scl.h"

namespace {

#define XLAT_STANDIN XLAT_STANDIN_FN
#define XLAT_REAL    XLAT_REAL_FN
#include "game/records/xlat_fn_list.inc"
#undef XLAT_STANDIN
#undef XLAT_REAL

// The addresses are repeated alone because the table's reinterpret_cast entries cannot be read in
// a constant expression.
constexpr u32 s_addrs[] = {
#define XLAT_STANDIN XLAT_ADDR_ONLY
#define XLAT_REAL    XLAT_ADDR_ONLY
#include "game/records/xlat_fn_list.inc"
#undef XLAT_STANDIN
#undef XLAT_REAL
};
// Equal neighbours fail as well as descending ones, and so does an address above 0x07FFFFFF.
static_assert(xlat_addrs_sorted(s_addrs, sizeof s_addrs / sizeof s_addrs[0]),
              "xlat_fn_list.inc must stay sorted by address, each address once");

} // namespace

// Built from the same list as s_addrs, so the order checked there holds here too. The header's
// extern declaration gives this const array external linkage.
const xlat_entry g_xlat_game_table[] = {
#define XLAT_STANDIN XLAT_STANDIN_ENTRY
#define XLAT_REAL    XLAT_REAL_ENTRY
#include "game/records/xlat_fn_list.inc"
#undef XLAT_STANDIN
#undef XLAT_REAL
};
const u32 g_xlat_game_table_count = sizeof g_xlat_game_table / sizeof g_xlat_game_table[0];

void xlat_install_game_table(void) {
    xlat_set_table(g_xlat_game_table, g_xlat_game_table_count);
}
