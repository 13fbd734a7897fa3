// The stage program's named addresses (made from ss_vars_list.inc): typed handles and their
// accessors. Reads are plain loads; writes go only through the tracked store.
//
//   sv_wr(SV_ss_snd_head, (sv_rd(SV_ss_snd_head) + 1) & 31);
//   u32 entry = st_at(ST_ss_sound_ring, k);
#pragma once

#include "special/ss_trk.h"

#include <type_traits>

// A scalar of type T (u8, s8, u16, s16, u32 or s32) at a console address of the stage.
template <typename T>
struct ssvar {
    u32 addr;
};

// A table or record: count entries of size bytes from addr.
struct sstab {
    u32 addr;
    u32 count;
    u32 size;
};

template <typename T>
inline T sv_rd(ssvar<T> v) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(mem_r8(v.addr));
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(mem_r16(v.addr));
    else
        return static_cast<T>(mem_r32(v.addr));
}
// One tracked store of the variable's width.
template <typename T>
inline void sv_wr(ssvar<T> v, std::type_identity_t<T> x) {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
        ss_w8(v.addr, static_cast<u8>(x));
    else if constexpr (sizeof(T) == 2)
        ss_w16(v.addr, static_cast<u16>(x));
    else
        ss_w32(v.addr, static_cast<u32>(x));
}

// Console address of entry k of a table.
constexpr u32 st_at(sstab t, u32 k) {
    return t.addr + k * t.size;
}

#define SSVAR(name, address, type)        inline constexpr ssvar<type> SV_##name{address};
#define SSTAB(name, address, count, size) inline constexpr sstab ST_##name{address, count, size};
#include "special/ss_vars_list.inc"
#undef SSVAR
#undef SSTAB

// The whole list as data, for checks. bits is 0 for a table.
struct ssvar_info {
    const char *name;
    u32 addr;
    u32 bits;
    u32 count;
    u32 size;
};

#define SSVAR(name, address, type)        {#name, address, 8 * sizeof(type), 1, sizeof(type)},
#define SSTAB(name, address, count, size) {#name, address, 0, count, size},
inline constexpr ssvar_info SSVAR_LIST[] = {
#include "special/ss_vars_list.inc"
};
#undef SSVAR
#undef SSTAB
inline constexpr u32 SSVAR_LIST_COUNT = sizeof SSVAR_LIST / sizeof SSVAR_LIST[0];

// Sorted by address, one name per address, and no name inside the extent of the one before.
constexpr int ssvar_list_sorted(void) {
    for (u32 i = 1; i < SSVAR_LIST_COUNT; i++) {
        const ssvar_info &a = SSVAR_LIST[i - 1];
        if (a.addr >= SSVAR_LIST[i].addr) return 0;
        if (static_cast<u64>(a.addr) + static_cast<u64>(a.count) * a.size > SSVAR_LIST[i].addr)
            return 0;
    }
    return 1;
}
static_assert(ssvar_list_sorted(),
              "ss_vars_list.inc must stay sorted by address, one name per address, no overlaps");
