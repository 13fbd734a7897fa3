// Calls by console address: the fixed table, the run-time additions and the unknown-address stub.
#include "host/xlat.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"

#include <cstdio>

namespace {

// Installed once at start-up by the game layer.
const xlat_entry *s_table;
u32 s_table_count;

// Run-time additions, in registration order; one entry per address.
xlat_entry s_extra[XLAT_EXTRA_MAX];
u32 s_extra_count;

// Handed out for an address nothing stands for; the lookup has already warned.
void unknown_stub(void) {}

const xlat_entry *table_find(u32 addr) {
    u32 lo = 0, hi = s_table_count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        u32 a = s_table[mid].addr;
        if (a == addr) return &s_table[mid];
        if (a < addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

xlat_entry *extra_find(u32 addr) {
    for (u32 i = 0; i < s_extra_count; i++)
        if (s_extra[i].addr == addr) return &s_extra[i];
    return nullptr;
}

void warn_unknown(u32 addr) {
    char key[24];
    std::snprintf(key, sizeof key, "xlat-unknown:%08X", addr);
    v3d_warn_once(
        key, "call to Korvix address 0x%08X, which nothing in the port stands for (ignored)", addr);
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

const xlat_entry *xlat_lookup(u32 addr) {
    addr &= MEM_MASK;
    if (const xlat_entry *e = table_find(addr)) return e;
    if (const xlat_entry *e = extra_find(addr)) return e;
    // Warned here, where the address is known, rather than by a shared stub that would have to
    // remember which lookup it came from.
    warn_unknown(addr);
    return nullptr;
}

xlat_host_fn xlat_fn(u32 addr) {
    const xlat_entry *e = xlat_lookup(addr);
    return e ? e->fn : unknown_stub;
}

void xlat_register_entry(u32 addr, xlat_host_fn fn, const void *sig) {
    addr &= MEM_MASK;
    // A null entry would make the lookup hand out a null function.
    if (!fn) {
        v3d_warn_once("xlat-null", "xlat: no function given for console address 0x%08X (ignored)",
                      addr);
        return;
    }
    if (table_find(addr)) {
        char key[24];
        std::snprintf(key, sizeof key, "xlat-fixed:%08X", addr);
        v3d_warn_once(key,
                      "xlat: 0x%08X is a routine of the game's own table; the registration is "
                      "ignored",
                      addr);
        return;
    }
    xlat_entry *e = extra_find(addr);
    if (!e) {
        if (s_extra_count >= XLAT_EXTRA_MAX)
            v3d_fatal("xlat: more than %u run-time routines registered (0x%08X); the limit is "
                      "internal and was never meant to be reached",
                      XLAT_EXTRA_MAX, addr);
        e = &s_extra[s_extra_count++];
        e->addr = addr;
    }
    e->fn = fn;
    e->sig = sig;
}

u32 xlat_fn_addr(xlat_host_fn fn) {
    for (u32 i = 0; i < s_table_count; i++)
        if (s_table[i].fn == fn) return s_table[i].addr;
    for (u32 i = 0; i < s_extra_count; i++)
        if (s_extra[i].fn == fn) return s_extra[i].addr;
    return 0;
}

void xlat_warn_signature(u32 addr) {
    char key[24];
    addr &= MEM_MASK;
    std::snprintf(key, sizeof key, "xlat-sig:%08X", addr);
    v3d_warn_once(key,
                  "xlat: the routine at 0x%08X was called with arguments or a result it does not "
                  "have (ignored)",
                  addr);
}

void xlat_spin(void) {
    platform_vsync();
}

void xlat_trace_dump(void) {}

void xlat_reset_for_test(void) {
    s_table = nullptr;
    s_table_count = 0;
    s_extra_count = 0;
}
