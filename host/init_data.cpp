// The game program's initial data runs, their check, and the restore into the console image.
#include "game/program/program_restore.h"

#include "host/log.h"
#include "host/mem.h"

#include <cstring>

// The runs themselves, generated from game/records/init_data.txt.
#include "game/records/init_data.inc"

const u32 xlat_c_data_count = sizeof xlat_c_data / sizeof xlat_c_data[0];

const u32 xlat_c_given_count = sizeof xlat_c_given / sizeof xlat_c_given[0];

const u32 xlat_velko_link[4] = {0x06087F50u, 0x0608AE98u, 0x0608AEA0u, 0x060F87FCu};

const u32 init_data_tables[INIT_DATA_TABLE_COUNT] = {0x06087F50u, 0x06088384u, 0x060898A0u};

const char INIT_DATA_ACT_REFUSED[] =
    "game: the act cannot start: the game program's own tables were not found on this disc";

namespace {

constexpr u32 KEPT_BYTES = INIT_DATA_TABLES_END - INIT_DATA_TABLES_START;

// The program file's bytes of the tables' range, while s_found is set (for the disc in use).
u8 s_kept[KEPT_BYTES];
int s_found;
int s_refusal_said; // the act start's refusal was logged for the tables kept now

// Whether [a, a + n) lies inside [lo, hi), without overflow.
bool inside(u32 a, u32 n, u32 lo, u32 hi) {
    return a >= lo && a <= hi && n <= hi - a;
}

const mem_run *run_starting_at(u32 addr) {
    for (u32 i = 0; i < xlat_c_data_count; i++)
        if (xlat_c_data[i].addr == addr) return &xlat_c_data[i];
    return nullptr;
}

// Calls fn for each span of unknown bytes of the run: those no given span covers.
void for_each_gap(const mem_run &r, void (*fn)(u32 addr, u32 len, void *user), void *user) {
    const u32 end = r.addr + r.len;
    u32 at = r.addr;
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        if (g.addr + g.len <= at) continue;
        if (g.addr >= end) break;
        if (g.addr > at) fn(at, g.addr - at, user);
        at = g.addr + g.len;
    }
    if (at < end) fn(at, end - at, user);
}

void write_kept(u32 addr, u32 len, void *) {
    mem_write(addr, s_kept + (addr - INIT_DATA_TABLES_START), len);
}

} // namespace

const u8 *init_data_bytes_at(u32 addr, u32 len) {
    for (u32 i = 0; i < xlat_c_data_count; i++) {
        const mem_run &r = xlat_c_data[i];
        if (inside(addr, len, r.addr, r.addr + r.len)) return r.bytes + (addr - r.addr);
    }
    return nullptr;
}

int init_data_check(const mem_run *runs, u32 count) {
    const u32 area_end = xlat_velko_link[3];
    const u32 link_end = INIT_DATA_LINK_ADDR + sizeof xlat_velko_link;
    for (u32 i = 0; i < count; i++) {
        const mem_run &r = runs[i];
        if (!r.bytes || r.len == 0) {
            v3d_log("init data: run %u at 0x%08X has no bytes", i, r.addr);
            return 0;
        }
        bool in_area = inside(r.addr, r.len, INIT_DATA_AREA_START, area_end);
        bool in_pool = inside(r.addr, r.len, MEM_STRING_POOL, MEM_STRING_POOL + STRING_POOL_SIZE);
        if (!in_area && !in_pool) {
            v3d_log("init data: run at 0x%08X (%u bytes) lies outside the program area", r.addr,
                    r.len);
            return 0;
        }
        // The link words are written after the runs, so a run under them would be lost.
        if (in_area && r.addr < link_end && INIT_DATA_LINK_ADDR < r.addr + r.len) {
            v3d_log("init data: run at 0x%08X covers the link words", r.addr);
            return 0;
        }
        for (u32 j = 0; j < i; j++) {
            const mem_run &o = runs[j];
            if (r.addr < o.addr + o.len && o.addr < r.addr + r.len) {
                v3d_log("init data: runs at 0x%08X and 0x%08X overlap", o.addr, r.addr);
                return 0;
            }
        }
    }
    return 1;
}

int init_data_restore(void) {
    if (!g_ram) {
        v3d_warn_once("init-data-restore", "init data: no console image to restore into");
        return 0;
    }
    mem_fill(INIT_DATA_AREA_START, 0, xlat_velko_link[3] - INIT_DATA_AREA_START);
    for (u32 i = 0; i < xlat_c_data_count; i++) {
        const mem_run &r = xlat_c_data[i];
        if (r.len) mem_write(r.addr, r.bytes, r.len);
    }
    if (s_found) {
        for (u32 t : init_data_tables) {
            const mem_run *r = run_starting_at(t);
            if (r) for_each_gap(*r, write_kept, nullptr);
        }
    }
    for (u32 i = 0; i < 4; i++) mem_w32(INIT_DATA_LINK_ADDR + 4 * i, xlat_velko_link[i]);
    return 1;
}

int init_data_program_take(const u8 *image, u32 len, u32 base) {
    // The file must hold the whole range: byte i of it lies at base + i.
    if (!image || base > INIT_DATA_TABLES_START) return 0;
    const u32 off = INIT_DATA_TABLES_START - base;
    if (off > len || KEPT_BYTES > len - off) return 0;
    std::memcpy(s_kept, image + off, KEPT_BYTES);
    s_found = 1;
    s_refusal_said = 0;
    // Known values win; a file that disagrees with them is named by the first address only,
    // since the tables are the user's and are never logged. Only the three tables are looked
    // at: the small tables between them are what the program was found by, and its search
    // names their differences.
    u32 first = 0, places = 0;
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        bool in_table = false;
        for (u32 t : init_data_tables) {
            const mem_run *r = run_starting_at(t);
            in_table |= r && inside(g.addr, g.len, r->addr, r->addr + r->len);
        }
        if (!in_table) continue;
        const u8 *known = init_data_bytes_at(g.addr, g.len);
        const u8 *file = s_kept + (g.addr - INIT_DATA_TABLES_START);
        for (u32 k = 0; known && k < g.len; k++) {
            if (known[k] == file[k]) continue;
            if (places++ == 0) first = g.addr + k;
        }
    }
    if (places)
        v3d_log("warning: init data: the game program on the disc differs from the known table "
                "values at 0x%08X (%u bytes in all); the known values are kept",
                first, places);
    return 1;
}

void init_data_program_forget(void) {
    std::memset(s_kept, 0, sizeof s_kept);
    s_found = 0;
    s_refusal_said = 0;
}

int init_data_program_found(void) {
    return s_found;
}

int init_data_act_may_start(void) {
    if (s_found) return 1;
    if (!s_refusal_said) v3d_log("%s", INIT_DATA_ACT_REFUSED);
    s_refusal_said = 1;
    return 0;
}
