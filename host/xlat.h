// Calls by console address: the table that maps a console routine's address to the host
// function standing for it, run-time additions, and the translated code's idle spin.
// Main thread only.
//
//   xlat_fn(mem_r32(vector))();                      // a routine that takes nothing
//   u32 n = xlat_call<u32>(addr, u32(a), s32(b));   // one that takes arguments or gives a result
#pragma once

#include "host/types.h"

#include <type_traits>

// Every table entry stores its function as this one type. A routine that takes arguments or
// returns a value (many system-library routines do) is stored cast to it, with the tag of its
// real signature beside it, so that xlat_call only ever calls it through that signature.
typedef void (*xlat_host_fn)(void);

// The tag of one function signature F (say u32(u32, s32)): one distinct address per type.
template <typename F>
struct xlat_sig_tag {
    static constexpr char id = 0;
};
template <typename F>
constexpr const void *xlat_sig(void) {
    return &xlat_sig_tag<F>::id;
}
// The tag of a function pointer's own signature.
template <typename R, typename... A>
constexpr const void *xlat_sig_of(R (*)(A...)) {
    return xlat_sig<R(A...)>();
}
// A routine with variable arguments (the runtime's formatted printing) has a tag no typed call
// matches: callers by address look it up and cast it back themselves.
template <typename R, typename... A>
constexpr const void *xlat_sig_of(R (*)(A..., ...)) {
    return xlat_sig<R(A..., ...)>();
}
// The tag carried by a generated stand-in: a void(void) function that warns once by name.
struct xlat_standin_marker;
constexpr const void *xlat_sig_standin(void) {
    return xlat_sig<xlat_standin_marker>();
}

// One table entry: a console address (already masked), the function standing for it and the
// tag of its signature. A null sig means void(void), so {addr, fn} entries stay valid.
struct xlat_entry {
    u32 addr;
    xlat_host_fn fn;
    const void *sig;
};

// Installs the fixed table (entries strictly ascending by address); the game layer provides
// it at start-up. The table is not copied and must outlive every lookup. Null/0 removes it.
void xlat_set_table(const xlat_entry *table, u32 count);

// The function standing for console address addr (masked to 0x07FFFFFF): the fixed table
// first, then the run-time additions. For an address nothing stands for it warns once per
// address, naming it, and hands out a stub that does nothing; never null.
xlat_host_fn xlat_fn(u32 addr);

// The entry standing for console address addr, or null (after the same once-per-address
// warning as xlat_fn) when nothing does. What xlat_call is built on.
const xlat_entry *xlat_lookup(u32 addr);

// Adds or replaces one run-time entry of signature sig (null: void(void)). A registration at
// an address already registered replaces that entry; one at an address of the fixed table is
// refused with a warning (the table's routine is what every lookup finds). A null function is
// refused with a warning. More than XLAT_EXTRA_MAX distinct addresses is fatal: only the
// runner and the game's few hooks register, so a full table means a broken internal limit.
constexpr u32 XLAT_EXTRA_MAX = 64;
void xlat_register_entry(u32 addr, xlat_host_fn fn, const void *sig);

// A routine that takes nothing and returns nothing (a system-call stub, say).
inline void xlat_register_fn(u32 addr, xlat_host_fn fn) {
    xlat_register_entry(addr, fn, nullptr);
}
// A routine of any signature; xlat_call reaches it with that signature.
template <typename R, typename... A>
void xlat_register(u32 addr, R (*fn)(A...)) {
    xlat_register_entry(addr, reinterpret_cast<xlat_host_fn>(fn), xlat_sig<R(A...)>());
}

// The console address a host function stands for: the first fixed-table entry holding it,
// else the first addition holding it, else 0.
u32 xlat_fn_addr(xlat_host_fn fn);

// Warns once per address that the routine there was called through xlat_call with a
// signature other than its own (the call is skipped).
void xlat_warn_signature(u32 addr);

// Calls the routine at console address addr with args and returns its result. The argument
// types (after decay) and R make the signature; give them explicitly where a literal would
// deduce the wrong one (xlat_call<u32, u32, s32>(addr, 1, -1)).
//   - An entry of exactly that signature is called with the arguments.
//   - A generated stand-in is called (it warns once by name) and R{} is returned.
//   - A void(void) entry (a system vector, a routine that works through the register cells)
//     is called without arguments and R{} is returned: the console passed arguments in
//     registers such routines never read.
//   - An entry of any other signature is not called: one warning per address, R{}.
//   - An unknown address warns once (xlat_lookup) and gives R{}.
template <typename R = void, typename... A>
R xlat_call(u32 addr, A... args) {
    const xlat_entry *e = xlat_lookup(addr);
    if (e) {
        const void *sig = e->sig ? e->sig : xlat_sig<void()>();
        if (sig == xlat_sig<R(A...)>()) return reinterpret_cast<R (*)(A...)>(e->fn)(args...);
        if (sig == xlat_sig_standin() || sig == xlat_sig<void()>())
            e->fn();
        else
            xlat_warn_signature(addr);
    }
    if constexpr (!std::is_void_v<R>) return R{};
}

// What translated code calls inside a wait loop that polls for the next frame: runs one
// whole frame cycle.
void xlat_spin(void);

// The hang hook handed to the watchdog; it has nothing to dump and does nothing.
void xlat_trace_dump(void);

// Forgets the run-time additions and the installed table (for tests).
void xlat_reset_for_test(void);
