// The special stage's routine registry: its routines by console address, and its clamped divisions.
#pragma once

#include "host/types.h"

// The special stage's routine registry: its routines by console address, and the two clamped
// divisions of its fixed-point math.
//
//   ss_call(mem_r32(rec + 12), rec + 16);   // run an object's routine on its data

// One stage routine as the host stands for it: takes one 32-bit argument (an object's data
// address, or 0 where the caller has none).
typedef void (*ss_host_fn)(u32 arg);

// The console address of every routine of special/ss_fn_list.inc, by its name in the list:
// SS_ADDR_<name>, the one place such an address is written.
#define SS_FN_STANDIN(address, name, table)       inline constexpr u32 SS_ADDR_##name = address;
#define SS_FN_REAL(address, name, host_fn, table) inline constexpr u32 SS_ADDR_##name = address;
#define SS_FN_LOCAL(address, name)                inline constexpr u32 SS_ADDR_##name = address;
#include "special/ss_fn_list.inc"
#undef SS_FN_STANDIN
#undef SS_FN_REAL
#undef SS_FN_LOCAL

// One registered routine. An entry whose address is 0 ends a table.
struct ss_fn_entry {
    u32 addr;
    ss_host_fn fn;
    const char *name;
};

// Builds the registry the first time; later calls do nothing. Every lookup below builds it too.
void ss_dispatch_init(void);

// The host function registered for a console routine address (masked, so the 0x2xxxxxxx
// alias finds the same one), or null. A routine not built yet has a stand-in that warns once.
ss_host_fn ss_lookup(u32 addr);
// The registry name of an address, or "?".
const char *ss_fn_name(u32 addr);
// Runs the routine registered for the address with arg. An unregistered address runs nothing
// and warns once per address value as passed (an alias warns on its own).
void ss_call(u32 addr, u32 arg);

// What the stand-in of a routine not built yet does when called: one warning by its name, once
// for the address and its cache-through alias alike.
void ss_standin_warn(u32 addr, const char *name);

// Signed 64-by-32 division truncating toward zero, clamped to the s32 range; a zero divisor
// gives 0x7FFFFFFF for n >= 0 and 0x80000000 for n < 0.
s32 ss_div64(s64 n, s32 d);
// The same for a 32-bit dividend (0x80000000 / -1 gives 0x7FFFFFFF).
s32 ss_div32(s32 n, s32 d);

// --- The static registration, for checks -------------------------------------------------

constexpr u32 SS_DISPATCH_MODULES = 13;
// Module list i (0..12): its tables, ending with a null pointer; each table ends with an
// entry whose address is 0. Null for i out of range.
const ss_fn_entry *const *ss_dispatch_module(u32 i);
// The module's name ("main", "hw", ... "items"), or null.
const char *ss_dispatch_module_name(u32 i);

// --- Test seams --------------------------------------------------------------------------

// Builds the registry afresh from n module lists of the caller's (which must outlive every
// lookup), logging duplicate addresses as a build does; null or 0 returns to the program's own
// lists at the next lookup.
void ss_dispatch_set_modules_for_test(const ss_fn_entry *const *const *modules, u32 n);

// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to that module's section then).
// None is pending now.
