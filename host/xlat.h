// Calls by console address: the table that maps a console routine's address to the host
// function standing for it, run-time additions, and the translated code's idle spin.
// Main thread only.
#pragma once

#include "host/types.h"

// Every table entry has this one type. A routine that takes arguments or returns a value
// (many system-library routines do) is stored cast to it with reinterpret_cast; a caller that
// knows the real signature casts the looked-up pointer back to that type before calling.
typedef void (*xlat_host_fn)(void);

// One fixed-table entry: a console address (already masked) and the function standing for it.
struct xlat_entry {
    u32 addr;
    xlat_host_fn fn;
};

// Installs the fixed table (entries strictly ascending by address); the game layer provides
// it at start-up. The table is not copied and must outlive every lookup. Null/0 removes it.
void xlat_set_table(const xlat_entry *table, u32 count);

// The function standing for console address addr (masked to 0x07FFFFFF): the fixed table
// first, then the run-time additions in registration order. An address nothing stands for
// yields a stub that warns once per address and otherwise does nothing; never null.
xlat_host_fn xlat_fn(u32 addr);

// Adds one run-time entry (a system-call stub, say). At most 64 are kept; later ones are
// dropped without a message. Duplicates are not checked for: the first one found wins. A null
// function is refused (with a warning).
void xlat_register_fn(u32 addr, xlat_host_fn fn);

// The console address a host function stands for: the first fixed-table entry holding it,
// else the first addition holding it, else 0.
u32 xlat_fn_addr(xlat_host_fn fn);

// What translated code calls inside a wait loop that polls for the next frame: runs one
// whole frame cycle.
void xlat_spin(void);

// The hang hook handed to the watchdog; it has nothing to dump and does nothing.
void xlat_trace_dump(void);

// Forgets the run-time additions and the installed table (for tests).
void xlat_reset_for_test(void);
