// The composition caches' per-composition set-up: the switches and statistics, the snapshot of
// BGE VRAM with its unit versions, the row validity records, the cached screens' settings and
// the cell dot-row decoder both caches use. The caches themselves are in r_bge_cache_cbc.cpp
// (the cell composition cache) and r_bge_cache_olc.cpp (the other-screen line caches).
#include "host/env.h"
#include "host/log.h"
#include "host/platform.h"
#include "video/bge_local.h"

#include <cstdlib>
#include <cstring>

// Decides at the start of a composition which cached work can be reused. r_bge_caches_frame clears
// the last composition's flags, takes the write sequence number as the stamp cur, settles the
// write tracking, brings the colour RAM copy up to date and then runs the two caches. VRAM is
// compared with its copy in units of 32 bytes, and a unit that differs gets a new version from one
// shared counter, which marks cells built at an older count as stale. Row records work a level
// higher: while no page a row used has changed since its stamp, its cells need no check.
bge_vram_snapshot g_bge_vb;

namespace {

// --- Cell dot rows -------------------------------------------------------------------------

template <int MODE, int OPAQUE, int MSB>
void dots_row(const screen_setup *su, const cell_name *nm, int row, bge_layer *layer, int pos) {
    const u8 *vr = r_bge_vram();
    u32 r = nm->vflip ? 7u - u32(row) : u32(row);
    u32 c = nm->chr;
    // In mode 4 a row of dots fills a whole 32-byte unit, so row r is unit c + r. The masks wrap
    // at 512 KB: c = 0x3FFF with r = 1 gives 0x80000, which becomes 0.
    u32 off = MODE == 4 ? ((c + r) * 32) & 0x7FFE0 : (c * 32 + r * u32(ROW_BYTES[MODE])) & 0x7FFFF;
    // In priority mode 1 the name's own bit replaces the lowest priority bit: priority 5 with
    // sprio 0 becomes 4.
    u8 prio = su->prio_mode == 1 ? u8((su->priority & 6) | nm->sprio) : su->priority;
    u8 flag = !su->cc_enable ? 0 : su->cc_mode == 1 ? u8(nm->scc) : 1;
    u32 base = r_bge_palette_base(MODE, nm->pal, u32(su->cram_offset) * 256);
    for (int i = 0; i < 8; i++) {
        u32 s = nm->hflip ? 7u - u32(i) : u32(i);
        r_bge_put_dot<MODE, OPAQUE, MSB>(layer, pos + i, r_bge_dot_value<MODE>(vr, off, s), base,
                                         g_bge_chip.cram_mask, prio, flag, su->ratio);
    }
}

#define DOTS_MODE(m)                                                                               \
    {                                                                                              \
        {dots_row<m, 0, 0>, dots_row<m, 0, 1>}, {                                                  \
            dots_row<m, 1, 0>, dots_row<m, 1, 1>                                                   \
        }                                                                                          \
    }
// Indexed by colour mode, trans_off and msb, which dots_row then has as constants instead of
// testing them for each dot.
constexpr bge_dots_row_fn DOTS_ROW[5][2][2] = {DOTS_MODE(0), DOTS_MODE(1), DOTS_MODE(2),
                                               DOTS_MODE(3), DOTS_MODE(4)};
#undef DOTS_MODE

// --- Switches and statistics ---------------------------------------------------------------

int s_switches_read;
int s_stats_period;
u32 s_compositions, s_compositions_on;

// Leaves s_compositions alone, so the period keeps its place when the counts restart.
void zero_counts(void) {
    g_bge_cbc.lines_cached = g_bge_cbc.lines_not = g_bge_cbc.dots_cached = g_bge_cbc.dots_merged =
        0;
    g_bge_cbc.dots_sprite = g_bge_cbc.dots_composed = g_bge_cbc.cells_checked =
        g_bge_cbc.cells_made = 0;
    g_bge_cbc.cells_copied = g_bge_cbc.olc_lines = g_bge_cbc.olc_clear = g_bge_cbc.olc_cells = 0;
    s_compositions_on = 0;
}

void log_stats(void) {
    const cbc_state &c = g_bge_cbc;
    v3d_log("cbc: frame %u: %u of %u compositions on; lines %u cached, %u not; dots %u cached, %u "
            "merged, %u the sprites', %u composed; cells %u checked, %u made (%u copied); other "
            "screens' lines %u cached, %u of them clear, %u cells made",
            platform_frame_count(), s_compositions_on, u32(s_stats_period), c.lines_cached,
            c.lines_not, c.dots_cached, c.dots_merged, c.dots_sprite, c.dots_composed,
            c.cells_checked, c.cells_made, c.cells_copied, c.olc_lines, c.olc_clear, c.olc_cells);
    zero_counts();
}

// The colour RAM copy and its version: compared when a chunk of colour RAM changed at or after
// its last validation (always while the tracking proves nothing).
void cram_validate(void) {
    // The test is >= because a change may carry the very number the last validation was stamped
    // with.
    if (g_bge_vb.cram_stamp == 0 || g_bge_vb.blind ||
        memw_chg_max(MEM_CRAM, MEM_CRAM_SIZE) >= g_bge_vb.cram_stamp) {
        const u8 *c = mem_rptr(MEM_CRAM, MEM_CRAM_SIZE);
        if (std::memcmp(c, g_bge_vb.cram, MEM_CRAM_SIZE) != 0) {
            std::memcpy(g_bge_vb.cram, c, MEM_CRAM_SIZE);
            // Moves only when bytes differ, so writing the same colours again leaves the composed
            // cells valid.
            g_bge_vb.cram_ver++;
        }
    }
    g_bge_vb.cram_stamp = g_bge_vb.cur;
}

int snapshot_ready(void) {
    // The copy stands for all three arrays, which exist together or not at all. After a failure
    // all are null again, and the next composition retries.
    if (g_bge_vb.copy) return 1;
    g_bge_vb.copy = static_cast<u8 *>(std::calloc(MEM_BGE_VRAM_SIZE, 1));
    g_bge_vb.ver = static_cast<u32 *>(std::calloc(BGE_VRAM_UNITS, sizeof(u32)));
    g_bge_vb.chk = static_cast<u32 *>(std::calloc(BGE_VRAM_UNITS, sizeof(u32)));
    if (g_bge_vb.copy && g_bge_vb.ver && g_bge_vb.chk) return 1;
    std::free(g_bge_vb.copy);
    std::free(g_bge_vb.ver);
    std::free(g_bge_vb.chk);
    g_bge_vb.copy = nullptr, g_bge_vb.ver = g_bge_vb.chk = nullptr;
    return 0;
}

} // namespace

void r_bge_vb_check(u32 u) {
    g_bge_vb.chk[u] = g_bge_vb.cur;
    const u8 *v = mem_rptr(MEM_BGE_VRAM + u * 32, 32);
    u8 *c = g_bge_vb.copy + size_t(u) * 32;
    if (std::memcmp(v, c, 32) == 0) return;
    std::memcpy(c, v, 32);
    // With the counter at 41 the unit gets 42, which is above the version of any cell built
    // before.
    g_bge_vb.ver[u] = ++g_bge_vb.counter;
}

int r_bge_rowrec_same(bge_row_record *r, u32 gen, u32 first, u32 cols) {
    // Stamp 0 means the record was never filled in; this is not counted as a miss.
    if (r->stamp == 0) return 0;
    int same = !g_bge_vb.blind && r->wraps == g_memw_wraps && r->gen == gen && r->first == first &&
               r->cols == cols;
    for (u32 w = 0; same && w < 4; w++) {
        // Each set bit is a page the row used, and m &= m - 1 drops the lowest one; word 2, bit 5
        // is page 69.
        for (u32 m = r->pages[w]; m; m &= m - 1) {
            u32 p = w * 32 + u32(__builtin_ctz(m));
            // Changes found at or after the record's stamp are newer than what it saw.
            if (g_memw_chg_page[MEMW_PAGE_BGE_VRAM + p] >= r->stamp) {
                same = 0;
                break;
            }
        }
    }
    if (same) {
        r->misses = 0;
        return 1;
    }
    // Misses in a row count 1 to 11 and then 4 to 11 again, a cycle of eight that cbc_check_row
    // uses to decide when to record anew.
    r->misses = r->misses >= 11 ? 4 : r->misses + 1;
    return 0;
}

// Marks the pattern names of columns [first, first + cols) (wrapping) of a row whose names
// start at l.
void r_bge_mark_names(u32 *pages, u32 l, u32 size, u32 first, u32 cols) {
    // A span past column 63 is split: first 60 and cols 10 mark columns 60 to 63, then 0 to 5.
    if (first + cols <= 64) {
        r_bge_mark_range(pages, l + first * size, cols * size);
    } else {
        r_bge_mark_range(pages, l + first * size, (64 - first) * size);
        r_bge_mark_range(pages, l, (first + cols - 64) * size);
    }
}

void r_bge_gather_screen(bge_cache_screen *cs, int screen) {
    r_bge_setup_screen(&cs->su, screen);
    const bge_screen *b = cs->su.screen;
    // Clamped because DOTS_ROW has entries for modes 0 to 4.
    cs->mode = b->colour_mode > 4 ? 4 : b->colour_mode;
    cs->units = u32(CELL_BYTES[cs->mode] / 32);
    cs->pn_size = b->one_word ? 2 : 4;
    cs->plane = u32(b->plane[0]) & 0x7FFFF;
    int msb = cs->su.cc_enable == 1 && cs->su.cc_mode == 3;
    cs->row_fn = DOTS_ROW[cs->mode][b->trans_off ? 1 : 0][msb];
}

// Cell rows and columns a composition of rows [row0, row1) and width dots shows from the
// 16.16 positions of its dot 0 and line row0.
void r_bge_visible_cells(s64 hpos, s64 ypos, int row0, int row1, int width, u32 *y0, u32 *x0,
                         u32 *rows, u32 *cols) {
    // The shift rounds down and the masks below wrap, so position -1 is dot 7 of column 63.
    u32 X = u32(s32(hpos >> 16));
    u32 Y = u32(s32(((s64(row0) << 16) + ypos) >> 16));
    // Cells shown in part count too: width 320 with X & 7 = 3 gives 330 / 8 = 41. Beyond 64 the
    // plane would only repeat.
    u32 R = (u32(row1 - row0) + (Y & 7) + 7) / 8, C = (u32(width) + (X & 7) + 7) / 8;
    *rows = R > 64 ? 64 : R;
    *cols = C > 64 ? 64 : C;
    *y0 = (Y >> 3) & 63;
    *x0 = (X >> 3) & 63;
}

int r_bge_cache_layer_ok(int screen, int width) {
    if (screen < BGE_NBG0 || screen > BGE_NBG3) return 0;
    const bge_live &l = g_rlive;
    const bge_screen &b = l.screen[screen];
    // The caches number cells modulo 64 both ways, so just one plane of 64 x 64 single cells, the
    // same in all four places, will do.
    if (b.bitmap || b.char2x2 || b.plane_size != 0) return 0;
    if (b.plane[1] != b.plane[0] || b.plane[2] != b.plane[0] || b.plane[3] != b.plane[0]) return 0;
    // 64 x 64 names take 0x2000 or 0x4000 bytes. As the table must end within 512 KB,
    // cbc_cell_valid can read names without wrapping the address.
    if ((u32(b.plane[0]) & 0x7FFFF) + (b.one_word ? 0x2000u : 0x4000u) > 0x80000u) return 0;
    if (screen <= BGE_NBG1 && (b.step_x != 0x10000 || b.step_y != 0x10000)) return 0;
    // Unlike the console's registers, the keys hold 3-bit priorities only.
    if (l.screen_prio[screen] > 7) return 0;
    return r_bge_clip_covers(screen, width);
}

void r_bge_caches_frame(const int *list, int count, int width, int row0, int row1, int margin,
                        const s16 *offsets) {
    if (!s_switches_read) {
        s_switches_read = 1;
        g_bge_vb.caches_off = env_int("V3D_CBC", 1) == 0;
        g_bge_cbc.verify = env_int("V3D_CBC_VERIFY", 0) != 0;
        s_stats_period = env_int("V3D_CBC_STATS", 0);
    }
    if (s_stats_period > 0) {
        s_compositions++;
        if (s_compositions % u32(s_stats_period) == 0) log_stats();
    }
    // Cleared before the early returns, so a composition without caches does not see the flags of
    // the one before.
    g_bge_cbc.on = 0;
    std::memset(g_bge_cbc.cached, 0, sizeof g_bge_cbc.cached);
    std::memset(g_bge_cbc.above, 0, sizeof g_bge_cbc.above);
    r_bge_olc_deactivate();
    if (g_bge_vb.caches_off || row1 <= row0 || width <= 0) return;
    if (width > BGE_LINE_DOTS) width = BGE_LINE_DOTS;
    if (!snapshot_ready()) return;
    // Stamps from before a wrap cannot be compared with those after it, so units and colour RAM
    // are all due for a new comparison. Row records hold their own wrap count.
    if (g_memw_wraps != g_bge_vb.wraps) {
        std::memset(g_bge_vb.chk, 0, BGE_VRAM_UNITS * sizeof(u32));
        g_bge_vb.wraps = g_memw_wraps;
        g_bge_vb.cram_stamp = 0;
    }
    // Read before the settles, so that changes they find count as at or after cur in the >= tests.
    g_bge_vb.cur = g_memw_seq;
    memw_settle(MEMW_REGION_BGE_VRAM);
    memw_settle(MEMW_REGION_CRAM);
    // Without the settle shadows the chunk and page stamps freeze while the region stamps
    // still move: every skip test would then answer "unchanged", so everything is compared.
    g_bge_vb.blind = memw_tracking_broken();
    // Must precede r_bge_cbc_frame, whose key includes cram_ver.
    cram_validate();
    if (r_bge_cbc_frame(list, count, width, row0, row1, margin, offsets)) {
        g_bge_cbc.on = 1;
        s_compositions_on++;
    } else {
        std::memset(g_bge_cbc.cached, 0, sizeof g_bge_cbc.cached);
        std::memset(g_bge_cbc.above, 0, sizeof g_bge_cbc.above);
    }
    r_bge_olc_frame(list, count, width, row0, row1, margin);
}

void r_bge_cell_dots_row(const screen_setup *su, const cell_name *name, int row, bge_layer *layer,
                         int pos) {
    const bge_screen *b = su->screen;
    int mode = b->colour_mode > 4 ? 4 : b->colour_mode;
    int msb = su->cc_enable == 1 && su->cc_mode == 3;
    DOTS_ROW[mode][b->trans_off ? 1 : 0][msb](su, name, row & 7, layer, pos);
}

void r_bge_cbc_set_for_test(int on, int verify, int stats) {
    // Marked as read, or the next composition would replace these settings from the environment.
    s_switches_read = 1;
    g_bge_vb.caches_off = !on;
    g_bge_cbc.verify = verify;
    s_stats_period = stats;
    s_compositions = s_compositions_on = 0;
    if (stats > 0) zero_counts(); // a statistics period starts afresh
}

void r_bge_cbc_forget_for_test(void) {
    r_bge_cbc_forget();
    r_bge_olc_forget();
    // Versions and counter must go back to zero together: with only the counter reset, old unit
    // versions would be above those of newly built cells.
    if (g_bge_vb.copy) {
        std::memset(g_bge_vb.copy, 0, MEM_BGE_VRAM_SIZE);
        std::memset(g_bge_vb.ver, 0, BGE_VRAM_UNITS * sizeof(u32));
        std::memset(g_bge_vb.chk, 0, BGE_VRAM_UNITS * sizeof(u32));
    }
    g_bge_vb.counter = 0;
    g_bge_vb.cram_stamp = 0;
    g_bge_vb.wraps = g_memw_wraps;
}
