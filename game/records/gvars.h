// The game's named variables: typed handles on their console addresses, made from
// gvars_list.inc with host/gvars.h's template, and the list as data for checks.
//
//   gv_wr(GV_lives, gv_rd(GV_lives) - 1);
//   u32 slot = gt_at(GT_obj_slot, k);
#pragma once

#include "host/gvars.h"

#define GVAR(name, address, type)        inline constexpr gvar<type> GV_##name{address};
#define GTAB(name, address, count, size) inline constexpr gtab GT_##name{address, count, size};
#include "game/records/gvars_list.inc"
#undef GVAR
#undef GTAB

// The whole list as data, for checks and diagnostics. bits is 0 for a table.
struct gvar_info {
    const char *name;
    u32 addr;
    u32 bits;
    u32 is_signed;
    u32 count;
    u32 size;
};

#define GVAR(name, address, type)                                                                  \
    {#name, address, 8 * sizeof(type), std::is_signed_v<type>, 1, sizeof(type)},
#define GTAB(name, address, count, size) {#name, address, 0, 0, count, size},
inline constexpr gvar_info GVAR_LIST[] = {
#include "game/records/gvars_list.inc"
};
#undef GVAR
#undef GTAB
inline constexpr u32 GVAR_LIST_COUNT = sizeof GVAR_LIST / sizeof GVAR_LIST[0];

// The list must stay sorted by address, one name per address.
constexpr int gvar_list_sorted(void) {
    for (u32 i = 1; i < GVAR_LIST_COUNT; i++)
        if (GVAR_LIST[i - 1].addr >= GVAR_LIST[i].addr) return 0;
    return 1;
}
static_assert(gvar_list_sorted(),
              "gvars_list.inc must stay sorted by address, one name per address");
