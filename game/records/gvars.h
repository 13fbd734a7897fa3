// The game's named variables: typed handles on their console addresses (made from
// gvars_list.inc) and the big-endian accessors that translated code uses on them.
//
//   gv_wr(GV_lives, gv_rd(GV_lives) - 1);
//   u32 slot = gt_at(GT_obj_slot, k);
//
// Each GV_<name> is a constant carrying the address and, in its type, the width and signedness,
// so the accessors compile to one load or store of the image.
#pragma once

#include "host/mem.h"

#include <type_traits>

// A scalar variable of type T (u8, s8, u16, s16, u32 or s32) at a console address.
template <typename T>
struct gvar {
    u32 addr;
};

// A table or record: count entries of size bytes from addr (0 where not fixed).
struct gtab {
    u32 addr;
    u32 count;
    u32 size;
};

// One big-endian load or store of the variable's width; a signed type reads sign-extended.
// The value written takes the variable's type, so an int expression converts as an
// assignment to it would.
template <typename T>
inline T gv_rd(gvar<T> v) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(mem_r8(v.addr));
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(mem_r16(v.addr));
    else
        return static_cast<T>(mem_r32(v.addr));
}
template <typename T>
inline void gv_wr(gvar<T> v, std::type_identity_t<T> x) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
        mem_w8(v.addr, static_cast<u8>(x));
    else if constexpr (sizeof(T) == 2)
        mem_w16(v.addr, static_cast<u16>(x));
    else
        mem_w32(v.addr, static_cast<u32>(x));
}

// Console address of entry k of a table.
constexpr u32 gt_at(gtab t, u32 k) {
    return t.addr + k * t.size;
}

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
