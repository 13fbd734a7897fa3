// The game program's initial data runs, its link words and the check of a table of runs.
#include "game/records/init_data.h"
#include "game/records/gvars.h"

#include "host/log.h"

// The runs themselves, generated from game/records/init_data.txt.
#include "game/records/init_data.inc"

const u32 xlat_c_data_count = sizeof xlat_c_data / sizeof xlat_c_data[0];

const u32 xlat_c_given_count = sizeof xlat_c_given / sizeof xlat_c_given[0];

// The initialised data starts with the pad decoder table, the zero-initialised data with the
// pad block.
const u32 xlat_velko_link[4] = {GT_per_decoder_table.addr, 0x0608AE98u, GT_per_block.addr,
                                0x060F87FCu};

const u32 init_data_tables[INIT_DATA_TABLE_COUNT] = {GT_per_decoder_table.addr, GT_act_table.addr,
                                                     0x060898A0u};

namespace {

// Whether [a, a + n) lies inside [lo, hi), without overflow.
bool inside(u32 a, u32 n, u32 lo, u32 hi) {
    return a >= lo && a <= hi && n <= hi - a;
}

} // namespace

const u8 *init_data_bytes_at(u32 addr, u32 len) {
    return mem_runs_bytes_at(xlat_c_data, xlat_c_data_count, addr, len);
}

int init_data_check(const mem_run *runs, u32 count) {
    const u32 area_end = xlat_velko_link[3];
    const u32 link_end = INIT_DATA_LINK_ADDR + sizeof xlat_velko_link;
    for (u32 i = 0; i < count; i++) {
        const mem_run &r = runs[i];
        if (!r.bytes || r.len == 0) {
            v3d_log("game: initial data run %u at 0x%08X has no bytes", i, r.addr);
            return 0;
        }
        bool in_area = inside(r.addr, r.len, INIT_DATA_AREA_START, area_end);
        bool in_pool = inside(r.addr, r.len, MEM_STRING_POOL, MEM_STRING_POOL + STRING_POOL_SIZE);
        if (!in_area && !in_pool) {
            v3d_log("game: initial data run at 0x%08X (%u bytes) lies outside the program area",
                    r.addr, r.len);
            return 0;
        }
        // The link words are written after the runs, so a run under them would be lost.
        if (in_area && r.addr < link_end && INIT_DATA_LINK_ADDR < r.addr + r.len) {
            v3d_log("game: initial data run at 0x%08X covers the link words", r.addr);
            return 0;
        }
        for (u32 j = 0; j < i; j++) {
            const mem_run &o = runs[j];
            if (r.addr < o.addr + o.len && o.addr < r.addr + r.len) {
                v3d_log("game: initial data runs at 0x%08X and 0x%08X overlap", o.addr, r.addr);
                return 0;
            }
        }
    }
    return 1;
}
