// The console addresses of the routines the game reaches by address: ADDR_<name> for each line
// of xlat_fn_list.inc, so a routine's address is written once, in the list.
//
//   xlat_call(ADDR_G_Weather_ClearParticles);
#pragma once

#include "host/types.h"

#define XLAT_REAL(address, name)    inline constexpr u32 ADDR_##name = address;
#define XLAT_STANDIN(address, name) inline constexpr u32 ADDR_##name = address;
#include "game/records/xlat_fn_list.inc"
#undef XLAT_REAL
#undef XLAT_STANDIN
