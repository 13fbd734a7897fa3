// Typed variables at console addresses: a handle carries the address and, in its type, the
// width, the signedness and the store it writes through, so an access compiles to one
// big-endian load or store of the console image. A program's own list of names makes the
// handles (the game's in game/records/gvars.h, the special stage's in special/ss_vars.h).
//
//   gv_wr(GV_lives, gv_rd(GV_lives) - 1);
//   u32 slot = gt_at(GT_obj_slot, k);
#pragma once

#include "host/mem.h"

#include <type_traits>

// The plain store: writes go straight into the image. A program with its own bookkeeping of
// writes gives a policy of the same three functions instead.
struct gvar_plain_store {
    static void w8(u32 a, u8 v) { mem_w8(a, v); }
    static void w16(u32 a, u16 v) { mem_w16(a, v); }
    static void w32(u32 a, u32 v) { mem_w32(a, v); }
};

// A scalar variable of type T (u8, s8, u16, s16, u32 or s32) at a console address, written
// through Store.
template <typename T, typename Store = gvar_plain_store>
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
template <typename T, typename Store>
inline T gv_rd(gvar<T, Store> v) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(mem_r8(v.addr));
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(mem_r16(v.addr));
    else
        return static_cast<T>(mem_r32(v.addr));
}
template <typename T, typename Store>
inline void gv_wr(gvar<T, Store> v, std::type_identity_t<T> x) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
        Store::w8(v.addr, static_cast<u8>(x));
    else if constexpr (sizeof(T) == 2)
        Store::w16(v.addr, static_cast<u16>(x));
    else
        Store::w32(v.addr, static_cast<u32>(x));
}

// Console address of entry k of a table.
constexpr u32 gt_at(gtab t, u32 k) {
    return t.addr + k * t.size;
}
