// The special stage program's named addresses (from ss_vars_list.inc) and their accessors.
#pragma once

#include "special/ss_store.h"

#include "host/gvars.h"
#include "host/types.h"

#include <type_traits>

// The stage program's named addresses (made from ss_vars_list.inc): typed handles and their
// accessors, host/gvars.h's template with the stage's store. Reads are plain loads; writes go
// only through the tracked store.
//
//   ss_wr(SV_ss_snd_head, (ss_rd(SV_ss_snd_head) + 1) & 31);
//   u32 entry = ss_at(ST_ss_sound_ring, k);

// The tracked store as the template's write policy.
struct ss_store {
    static void w8(u32 a, u8 v) { ss_w8(a, v); }
    static void w16(u32 a, u16 v) { ss_w16(a, v); }
    static void w32(u32 a, u32 v) { ss_w32(a, v); }
};

// A scalar of type T (u8, s8, u16, s16, u32 or s32) at a console address of the stage.
template <typename T>
using ss_var = gvar<T, ss_store>;
// A table or record: count entries of size bytes from addr.
using ss_table = gtab;

template <typename T>
inline T ss_rd(ss_var<T> v) {
    return gv_rd(v);
}
// One tracked store of the variable's width.
template <typename T>
inline void ss_wr(ss_var<T> v, std::type_identity_t<T> x) {
    gv_wr(v, x);
}

// Console address of entry k of a table.
constexpr u32 ss_at(ss_table t, u32 k) {
    return gt_at(t, k);
}

#define SSVAR(name, address, type)        inline constexpr ss_var<type> SV_##name{address};
#define SSTAB(name, address, count, size) inline constexpr ss_table ST_##name{address, count, size};
#include "special/ss_vars_list.inc"
#undef SSVAR
#undef SSTAB

// The whole list as data, for checks. bits is 0 for a table.
struct ss_var_info {
    const char *name;
    u32 addr;
    u32 bits;
    u32 count;
    u32 size;
};

#define SSVAR(name, address, type)        {#name, address, 8 * sizeof(type), 1, sizeof(type)},
#define SSTAB(name, address, count, size) {#name, address, 0, count, size},
inline constexpr ss_var_info SS_VAR_LIST[] = {
#include "special/ss_vars_list.inc"
};
#undef SSVAR
#undef SSTAB
inline constexpr u32 SS_VAR_LIST_COUNT = sizeof SS_VAR_LIST / sizeof SS_VAR_LIST[0];

// Sorted by address, one name per address, and no name inside the extent of the one before.
constexpr int ss_var_list_sorted(void) {
    for (u32 i = 1; i < SS_VAR_LIST_COUNT; i++) {
        const ss_var_info &a = SS_VAR_LIST[i - 1];
        if (a.addr >= SS_VAR_LIST[i].addr) return 0;
        if (static_cast<u64>(a.addr) + static_cast<u64>(a.count) * a.size > SS_VAR_LIST[i].addr)
            return 0;
    }
    return 1;
}
static_assert(ss_var_list_sorted(),
              "ss_vars_list.inc must stay sorted by address, one name per address, no overlaps");
