// Calls by console address: the fixed table, the run-time additions and the unknown-address stub.
#include "host/xlat.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"

#include <cstdio>

namespace {

constexpr u32 XLAT_EXTRA_MAX = 64;

// Installed once at start-up by the game layer.
const xlat_entry *s_table;
u32 s_table_count;

// Run-time additions, in registration order.
xlat_entry s_extra[XLAT_EXTRA_MAX];
u32 s_extra_count;

// The last address for which nothing was found; the stub reports it when called.
u32 s_unknown_addr;

void unknown_stub(void) {
    char key[16];
    std::snprintf(key, sizeof key, "fn%08X", s_unknown_addr);
    v3d_warn_once(key,
                  "call to Korvix address 0x%08X, which nothing in the port stands for (ignored)",
                  s_unknown_addr);
}

} // namespace

void xlat_set_table(const xlat_entry *table, u32 count) {
    if (!table) count = 0;
    // The lookup bisects, so an out-of-order table would silently lose entries.
    for (u32 i = 0; i < count; i++) {
        if (table[i].addr > MEM_MASK || (i > 0 && table[i - 1].addr >= table[i].addr))
            v3d_fatal("xlat: the table of console routines is out of order at entry %u (0x%08X)", i,
                      table[i].addr);
    }
    s_table = table;
    s_table_count = count;
}

xlat_host_fn xlat_fn(u32 addr) {
    addr &= MEM_MASK;
    u32 lo = 0, hi = s_table_count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        u32 a = s_table[mid].addr;
        if (a == addr) return s_table[mid].fn;
        if (a < addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = 0; i < s_extra_count; i++)
        if (s_extra[i].addr == addr) return s_extra[i].fn;
    s_unknown_addr = addr;
    return unknown_stub;
}

void xlat_register_fn(u32 addr, xlat_host_fn fn) {
    if (s_extra_count >= XLAT_EXTRA_MAX) return;
    // A null entry would make the lookup hand out a null function.
    if (!fn) {
        v3d_warn_once("xlat:null", "xlat: no function given for console address 0x%08X (ignored)",
                      addr);
        return;
    }
    s_extra[s_extra_count].addr = addr & MEM_MASK;
    s_extra[s_extra_count].fn = fn;
    s_extra_count++;
}

u32 xlat_fn_addr(xlat_host_fn fn) {
    for (u32 i = 0; i < s_table_count; i++)
        if (s_table[i].fn == fn) return s_table[i].addr;
    for (u32 i = 0; i < s_extra_count; i++)
        if (s_extra[i].fn == fn) return s_extra[i].addr;
    return 0;
}

void xlat_spin(void) {
    platform_vsync();
}

void xlat_trace_dump(void) {}

void xlat_reset_for_test(void) {
    s_table = nullptr;
    s_table_count = 0;
    s_extra_count = 0;
    s_unknown_addr = 0;
}
