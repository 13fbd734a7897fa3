// The game's table of console routines reached by address, and the macros that build such a
// table from a list of XLAT_STANDIN / XLAT_REAL lines.
#pragma once

#include "host/log.h"
#include "host/xlat.h"

// The fixed table, in ascending address order, and its length.
extern const xlat_entry g_xlat_game_table[];
extern const u32 g_xlat_game_table_count;

// Hands the fixed table to the lookup (start-up does this once, before the game runs).
void xlat_install_game_table(void);

// Building a table from a list. Expand the list once with XLAT_STANDIN defined as
// XLAT_STANDIN_FN and XLAT_REAL as XLAT_REAL_FN (inside an anonymous namespace: this defines
// the stand-ins), then once more with XLAT_STANDIN_ENTRY and XLAT_REAL_ENTRY inside the
// table's initialiser.
//
// A stand-in has a generated name of its own, so it never clashes with the real function of
// the same routine elsewhere; calling it warns once and does nothing. Turning an entry from
// XLAT_STANDIN into XLAT_REAL puts the real function in the table, which must then be
// declared (its module's header included) where the list is expanded. Each entry records the
// tag of its routine's signature (a stand-in its own tag), so xlat_call reaches a routine that
// takes arguments or returns a value only through its real signature.
#define XLAT_STANDIN_FN(addr, name)                                                                \
    void xlat_standin_##name(void) {                                                               \
        v3d_warn_once("standin:" #name, "game: %s is not built yet (call ignored)", #name);        \
    }
#define XLAT_REAL_FN(addr, name)
#define XLAT_STANDIN_ENTRY(addr, name) {addr, &xlat_standin_##name, xlat_sig_standin()},
#define XLAT_REAL_ENTRY(addr, name)                                                                \
    {addr, reinterpret_cast<xlat_host_fn>(&name), xlat_sig_of(&name)},
// For a constant array of the addresses alone (checked for order at compile time).
#define XLAT_ADDR_ONLY(addr, name) addr,

// 1 when the n addresses strictly ascend and lie inside the console image.
constexpr int xlat_addrs_sorted(const u32 *a, u32 n) {
    for (u32 i = 0; i < n; i++) {
        if (a[i] > 0x07FFFFFFu) return 0;
        if (i > 0 && a[i - 1] >= a[i]) return 0;
    }
    return 1;
}
