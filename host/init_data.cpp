// The game program's initial data runs, their check, and the restore into the console image.
#include "host/init_data.h"

#include "host/log.h"
#include "host/mem.h"

// The runs themselves, generated from tools/init_data.txt.
#include "host/init_data.inc"

const u32 xlat_c_data_count = sizeof xlat_c_data / sizeof xlat_c_data[0];

const u32 xlat_velko_link[4] = {0x06087F50u, 0x0608AE98u, 0x0608AEA0u, 0x060F87FCu};

namespace {

// Whether [a, a + n) lies inside [lo, hi), without overflow.
bool inside(u32 a, u32 n, u32 lo, u32 hi) {
    return a >= lo && a <= hi && n <= hi - a;
}

} // namespace

int init_data_check(const xlat_c_run *runs, u32 count) {
    const u32 area_end = xlat_velko_link[3];
    const u32 link_end = INIT_DATA_LINK_ADDR + sizeof xlat_velko_link;
    for (u32 i = 0; i < count; i++) {
        const xlat_c_run &r = runs[i];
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
            const xlat_c_run &o = runs[j];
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
        v3d_warn_once("init_data_restore", "init data: no console image to restore into");
        return 0;
    }
    mem_fill(INIT_DATA_AREA_START, 0, xlat_velko_link[3] - INIT_DATA_AREA_START);
    for (u32 i = 0; i < xlat_c_data_count; i++) {
        const xlat_c_run &r = xlat_c_data[i];
        if (r.len) mem_write(r.addr, r.bytes, r.len);
    }
    for (u32 i = 0; i < 4; i++) mem_w32(INIT_DATA_LINK_ADDR + 4 * i, xlat_velko_link[i]);
    return 1;
}
