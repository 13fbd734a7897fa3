// The special stage's routine registry (made from ss_fn_list.inc) and its clamped divisions.
#include "special/ss_camera.h"
#include "special/ss_course.h"
#include "special/ss_coursetab.h"
#include "special/ss_goal.h"
#include "special/ss_goalcam.h"
#include "special/ss_hud.h"
#include "special/ss_items.h"
#include "special/ss_model.h"
#include "special/ss_objects.h"
#include "special/ss_partner.h"
#include "special/ss_player.h"
#include "special/ss_registry.h"
#include "special/ss_render.h"
#include "special/ss_runner.h"
#include "special/ss_sprite.h"
#include "special/ss_stage.h"

#include "host/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

// The routines of the list that are built, declared by the list itself.
#define SS_FN_STANDIN(addr, name, table)
// Redeclares the built routines as functions taking one u32. Repeating a header's declaration is
// legal, so an entry's host_fn must be a global function with exactly this signature.
#define SS_FN_REAL(addr, name, host_fn, table) void host_fn(u32);
#define SS_FN_LOCAL(addr, name)
#include "special/ss_fn_list.inc"
#undef SS_FN_STANDIN
#undef SS_FN_REAL
#undef SS_FN_LOCAL

namespace {

// The tables of the registration; the module lists below name which module holds which.
enum ss_tab_id : int {
    // The table column of ss_fn_list.inc is pasted onto SS_TAB_, so a new table name needs an
    // enumerator here, an ss_fns_ array, a place in some module's list and a term in the sum of
    // the count check below.
    SS_TAB_bg,
    SS_TAB_render,
    SS_TAB_render_model,
    SS_TAB_render_sprite,
    SS_TAB_stage,
    SS_TAB_camera,
    SS_TAB_playerobj,
    SS_TAB_player,
    SS_TAB_objects,
    SS_TAB_goal,
    SS_TAB_goalcam,
    SS_TAB_hud,
    SS_TAB_coursegeom,
    SS_TAB_items,
    SS_TAB_coursetab,
};

// One stand-in per routine not built yet, so that each warns by its own name.
#define SS_FN_STANDIN(addr, name, table)                                                           \
    void ss_standin_##name(u32) {                                                                  \
        ss_standin_warn(addr, #name);                                                              \
    }
#define SS_FN_REAL(addr, name, host_fn, table)
#define SS_FN_LOCAL(addr, name)
#include "special/ss_fn_list.inc"
#undef SS_FN_STANDIN
#undef SS_FN_REAL
#undef SS_FN_LOCAL

// Pairs a registry entry with the table it belongs to, so that one flat list can be split by
// ss_tab_make at compile time.
struct ss_fn_line {
    ss_fn_entry e;
    int tab;
};

constexpr ss_fn_line s_lines[] = {
#define SS_FN_STANDIN(addr, name, table)       {{addr, ss_standin_##name, #name}, SS_TAB_##table},
#define SS_FN_REAL(addr, name, host_fn, table) {{addr, host_fn, #name}, SS_TAB_##table},
#define SS_FN_LOCAL(addr, name)
#include "special/ss_fn_list.inc"
#undef SS_FN_STANDIN
#undef SS_FN_REAL
#undef SS_FN_LOCAL
};

// Every address of the list, registered or run by its own module.
constexpr u32 s_list_addrs[] = {
#define SS_FN_STANDIN(addr, name, table)       addr,
#define SS_FN_REAL(addr, name, host_fn, table) addr,
#define SS_FN_LOCAL(addr, name)                addr,
#include "special/ss_fn_list.inc"
#undef SS_FN_STANDIN
#undef SS_FN_REAL
#undef SS_FN_LOCAL
};

// Compares each address with the whole list at compile time. An address always matches itself, so
// a count of exactly 1 means it is unique. Local addresses take part, which catches a routine
// listed both as local and as registered.
constexpr bool ss_list_addrs_distinct(void) {
    for (u32 a : s_list_addrs) {
        u32 same = 0;
        for (u32 b : s_list_addrs)
            if (b == a) same++;
        if (same != 1) return false;
    }
    return true;
}
static_assert(ss_list_addrs_distinct(), "ss_fn_list.inc: every address once, registered or not");

constexpr bool ss_lines_distinct(void) {
    for (const ss_fn_line &a : s_lines) {
        // Address 0 is the end mark of a table; an entry carrying it would hide the entries after
        // it from ss_dispatch_build.
        if (a.e.addr == 0) return false;
        u32 same = 0;
        for (const ss_fn_line &b : s_lines)
            if (b.e.addr == a.e.addr) same++;
        if (same != 1) return false;
    }
    return true;
}
static_assert(ss_lines_distinct(), "ss_fn_list.inc: every routine address once, none 0");

// Has to be constexpr because its result sizes the arrays that ss_tab_make returns.
constexpr u32 ss_tab_count(int tab) {
    u32 n = 0;
    for (const ss_fn_line &l : s_lines)
        if (l.tab == tab) n++;
    return n;
}

// A table's entries in list order, then the end entry.
template <int Tab>
constexpr std::array<ss_fn_entry, ss_tab_count(Tab) + 1> ss_tab_make(void) {
    // One slot more than the table has entries, so a table with no entries still has room for its
    // end mark.
    std::array<ss_fn_entry, ss_tab_count(Tab) + 1> t{};
    u32 k = 0;
    for (const ss_fn_line &l : s_lines)
        if (l.tab == Tab) t[k++] = l.e;
    // The loops in ss_dispatch_build run until they meet address 0, so this entry must stay last.
    t[k] = ss_fn_entry{0, nullptr, nullptr};
    return t;
}

// These arrays have static storage, which is what lets the module lists below take their data()
// pointers as constants.
constexpr auto ss_fns_bg = ss_tab_make<SS_TAB_bg>();
constexpr auto ss_fns_render = ss_tab_make<SS_TAB_render>();
constexpr auto ss_fns_render_model = ss_tab_make<SS_TAB_render_model>();
constexpr auto ss_fns_render_sprite = ss_tab_make<SS_TAB_render_sprite>();
constexpr auto ss_fns_stage = ss_tab_make<SS_TAB_stage>();
constexpr auto ss_fns_camera = ss_tab_make<SS_TAB_camera>();
constexpr auto ss_fns_playerobj = ss_tab_make<SS_TAB_playerobj>();
constexpr auto ss_fns_player = ss_tab_make<SS_TAB_player>();
constexpr auto ss_fns_objects = ss_tab_make<SS_TAB_objects>();
constexpr auto ss_fns_goal = ss_tab_make<SS_TAB_goal>();
constexpr auto ss_fns_goalcam = ss_tab_make<SS_TAB_goalcam>();
constexpr auto ss_fns_hud = ss_tab_make<SS_TAB_hud>();
constexpr auto ss_fns_coursegeom = ss_tab_make<SS_TAB_coursegeom>();
constexpr auto ss_fns_items = ss_tab_make<SS_TAB_items>();
constexpr auto ss_fns_coursetab = ss_tab_make<SS_TAB_coursetab>();

// A module that registers nothing still needs its list: the null ends it at once, where a null
// list pointer in s_modules would be dereferenced by the build.
constexpr const ss_fn_entry *ss_fntabs_main[] = {nullptr};
constexpr const ss_fn_entry *ss_fntabs_hw[] = {nullptr};
constexpr const ss_fn_entry *ss_fntabs_pool[] = {nullptr};
constexpr const ss_fn_entry *ss_fntabs_sound[] = {nullptr};
constexpr const ss_fn_entry *ss_fntabs_math[] = {ss_fns_bg.data(), nullptr};
constexpr const ss_fn_entry *ss_fntabs_render[] = {ss_fns_render.data(), ss_fns_render_model.data(),
                                                   ss_fns_render_sprite.data(), nullptr};
constexpr const ss_fn_entry *ss_fntabs_stage[] = {ss_fns_stage.data(), nullptr};
constexpr const ss_fn_entry *ss_fntabs_camera[] = {ss_fns_camera.data(), nullptr};
constexpr const ss_fn_entry *ss_fntabs_figure[] = {ss_fns_playerobj.data(), nullptr};
constexpr const ss_fn_entry *ss_fntabs_player[] = {ss_fns_player.data(), nullptr};
// A module may hold several tables. Their order does not matter for lookups, as the build sorts
// all entries together.
constexpr const ss_fn_entry *ss_fntabs_objects[] = {ss_fns_objects.data(), ss_fns_goal.data(),
                                                    ss_fns_goalcam.data(), nullptr};
constexpr const ss_fn_entry *ss_fntabs_hud[] = {ss_fns_hud.data(), ss_fns_coursegeom.data(),
                                                nullptr};
constexpr const ss_fn_entry *ss_fntabs_items[] = {ss_fns_items.data(), ss_fns_coursetab.data(),
                                                  nullptr};

// Every entry of the lists lies in exactly one table of some module.
static_assert(ss_tab_count(SS_TAB_bg) + ss_tab_count(SS_TAB_render) +
                      ss_tab_count(SS_TAB_render_model) + ss_tab_count(SS_TAB_render_sprite) +
                      ss_tab_count(SS_TAB_stage) + ss_tab_count(SS_TAB_camera) +
                      ss_tab_count(SS_TAB_playerobj) + ss_tab_count(SS_TAB_player) +
                      ss_tab_count(SS_TAB_objects) + ss_tab_count(SS_TAB_goal) +
                      ss_tab_count(SS_TAB_goalcam) + ss_tab_count(SS_TAB_hud) +
                      ss_tab_count(SS_TAB_coursegeom) + ss_tab_count(SS_TAB_items) +
                      ss_tab_count(SS_TAB_coursetab) ==
                  sizeof s_lines / sizeof s_lines[0],
              "ss_fn_list.inc: an entry names a table no module lists");

// Indexed by the same number as s_module_names, so the two must keep the same order and length.
constexpr const ss_fn_entry *const *s_modules[SS_DISPATCH_MODULES] = {
    ss_fntabs_main,    ss_fntabs_hw,    ss_fntabs_pool,   ss_fntabs_sound,  ss_fntabs_math,
    ss_fntabs_render,  ss_fntabs_stage, ss_fntabs_camera, ss_fntabs_figure, ss_fntabs_player,
    ss_fntabs_objects, ss_fntabs_hud,   ss_fntabs_items,
};
constexpr const char *s_module_names[SS_DISPATCH_MODULES] = {
    "main",   "hw",     "pool",   "sound",   "math", "render", "stage",
    "camera", "figure", "player", "objects", "hud",  "items",
};

// The built registry: sorted by address, one spare zero entry after the last. Lives for the
// process (a test seam may rebuild it).
ss_fn_entry *s_tab;
// Number of entries in s_tab, not counting the spare zero entry.
u32 s_n;
// The module lists the next build walks. This pointer and s_nsrc must change together, since the
// build trusts the count.
const ss_fn_entry *const *const *s_src = s_modules;
u32 s_nsrc = SS_DISPATCH_MODULES;

// Walks the modules twice, first to count and then to copy, so the table is allocated once at its
// final size. The globals are set last, after sorting, because ss_find depends on the order.
void ss_dispatch_build(void) {
    u32 count = 0;
    for (u32 m = 0; m < s_nsrc; m++)
        for (const ss_fn_entry *const *t = s_src[m]; *t; t++)
            for (const ss_fn_entry *e = *t; e->addr; e++) count++;
    // The extra entry also keeps the size above zero when no module registers anything. A null
    // s_tab therefore means "not built" and is never the result of an empty registry.
    ss_fn_entry *tab = static_cast<ss_fn_entry *>(std::calloc(count + 1, sizeof(ss_fn_entry)));
    if (!tab) v3d_fatal("special stage: out of memory");
    u32 n = 0;
    for (u32 m = 0; m < s_nsrc; m++)
        for (const ss_fn_entry *const *t = s_src[m]; *t; t++)
            for (const ss_fn_entry *e = *t; e->addr; e++) tab[n++] = *e;
    std::sort(tab, tab + n,
              [](const ss_fn_entry &a, const ss_fn_entry &b) { return a.addr < b.addr; });
    // Sorting makes equal addresses neighbours, so comparing pairs is enough. The same function
    // registered twice passes silently; different functions are logged and both stay in the table.
    // The built-in lists cannot get here with duplicates, but lists given by a test can.
    for (u32 i = 1; i < n; i++)
        if (tab[i].addr == tab[i - 1].addr && tab[i].fn != tab[i - 1].fn)
            v3d_log("special stage: two functions registered for 0x%08X (%s, %s)", tab[i].addr,
                    tab[i - 1].name, tab[i].name);
    s_tab = tab;
    s_n = n;
}

// Binary search over the sorted table, building it on first use. The other lookups go through
// here, so none of them needs ss_dispatch_init to have run.
const ss_fn_entry *ss_find(u32 addr) {
    if (!s_tab) ss_dispatch_build();
    // Drops the top five address bits, so 0x26010000 finds the entry for 0x06010000. The table's
    // own addresses are not masked and must lie below 0x08000000 to be found.
    addr &= 0x07FFFFFFu;
    // Signed bounds let hi reach -1, which ends the loop for an empty table or an address below
    // the first entry.
    s32 lo = 0, hi = static_cast<s32>(s_n) - 1;
    while (lo <= hi) {
        s32 mid = (lo + hi) / 2;
        u32 at = s_tab[mid].addr;
        if (at == addr) return &s_tab[mid];
        if (at < addr)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

} // namespace

void ss_standin_warn(u32 addr, const char *name) {
    char key[48];
    std::snprintf(key, sizeof key, "ss-standin:%08X", addr);
    v3d_warn_once(key, "special stage: %s is not built yet", name);
}

void ss_dispatch_init(void) {
    if (!s_tab) ss_dispatch_build();
}

ss_host_fn ss_lookup(u32 addr) {
    const ss_fn_entry *e = ss_find(addr);
    return e ? e->fn : nullptr;
}

const char *ss_fn_name(u32 addr) {
    const ss_fn_entry *e = ss_find(addr);
    return e && e->name ? e->name : "?";
}

// An unknown address is no error for the caller: it warns once and returns without effect. The key
// uses the address as passed, so two addresses that differ just in the masked bits warn
// separately.
void ss_call(u32 addr, u32 arg) {
    const ss_fn_entry *e = ss_find(addr);
    if (e && e->fn) {
        e->fn(arg);
        return;
    }
    char key[48];
    std::snprintf(key, sizeof key, "ss-call:%08X", addr);
    v3d_warn_once(key, "special stage: no host function for the routine at 0x%08X", addr);
}

// Division that saturates instead of trapping. Dividing by 0 gives the largest value for n of 0 or
// more and the smallest for negative n. Other quotients round toward zero, so -7 / 2 gives -3.
s32 ss_div64(s64 n, s32 d) {
    if (d == 0) return n >= 0 ? 0x7FFFFFFF : static_cast<s32>(0x80000000u);
    // The one 64-bit quotient that does not fit its own type; computing it would be undefined, so
    // it is caught before the division.
    if (n == INT64_MIN && d == -1) return 0x7FFFFFFF;
    s64 q = n / d;
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (q < -0x80000000LL) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(q);
}

s32 ss_div32(s32 n, s32 d) {
    if (d == 0) return n >= 0 ? 0x7FFFFFFF : static_cast<s32>(0x80000000u);
    // Widening first makes 0x80000000 / -1 a plain 2147483648, which is then clamped to
    // 0x7FFFFFFF. No lower clamp is needed, since no quotient of two s32 values falls below the
    // s32 minimum.
    s64 q = static_cast<s64>(n) / d;
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    return static_cast<s32>(q);
}

// Reports the built-in modules even while a test has put other lists in use; an index past the end
// gives null.
const ss_fn_entry *const *ss_dispatch_module(u32 i) {
    return i < SS_DISPATCH_MODULES ? s_modules[i] : nullptr;
}

const char *ss_dispatch_module_name(u32 i) {
    return i < SS_DISPATCH_MODULES ? s_module_names[i] : nullptr;
}

// Swaps the registry's source. The lists are kept by pointer, so they must outlive their use. Null
// or a count of 0 brings back the built-in modules, whose table is then built at the next lookup.
void ss_dispatch_set_modules_for_test(const ss_fn_entry *const *const *modules, u32 n) {
    std::free(s_tab);
    s_tab = nullptr;
    s_n = 0;
    if (modules && n) {
        s_src = modules;
        s_nsrc = n;
        ss_dispatch_build();
    } else {
        s_src = s_modules;
        s_nsrc = SS_DISPATCH_MODULES;
    }
}
