// The composition caches' per-composition set-up: the switches, the snapshot of BGE VRAM with
// its unit versions, the cell composition cache's planes and cell rows, the other-screen line
// caches' planes and cell rows, and the cell dot-row decoder both use.
#include "host/env.h"
#include "host/log.h"
#include "host/platform.h"
#include "video/bge_local.h"

#include <cstdlib>
#include <cstring>

cbc_state g_cbc;
s32 g_olc_pend[4];
s32 g_olc_my[4];

namespace {

constexpr u32 UNITS = 16384; // 32-byte units of BGE VRAM
constexpr size_t PLANE_DOTS = size_t(CBC_ROW) * 512;

// --- Cell dot rows -------------------------------------------------------------------------

template <int MODE, int OPAQUE, int MSB>
void dots_row(const screen_setup *su, const cell_name *nm, int row, bge_layer *layer, int pos) {
    const u8 *vr = r_bge_vram();
    u32 r = nm->vflip ? 7u - u32(row) : u32(row);
    u32 c = nm->chr;
    u32 off = MODE == 4 ? ((c + r) * 32) & 0x7FFE0 : (c * 32 + r * u32(ROW_BYTES[MODE])) & 0x7FFFF;
    u8 prio = su->prio_mode == 1 ? u8((su->priority & 6) | nm->sprio) : su->priority;
    u8 flag = !su->cc_enable ? 0 : su->cc_mode == 1 ? u8(nm->scc) : 1;
    u32 base = r_bge_palette_base(MODE, nm->pal, u32(su->cram_offset) * 256);
    for (int i = 0; i < 8; i++) {
        u32 s = nm->hflip ? 7u - u32(i) : u32(i);
        r_bge_put_dot<MODE, OPAQUE, MSB>(layer, pos + i, r_bge_dot_value<MODE>(vr, off, s), base,
                                         g_cram_mask, prio, flag, su->ratio);
    }
}

typedef void (*dots_row_fn)(const screen_setup *, const cell_name *, int, bge_layer *, int);

#define DOTS_MODE(m)                                                                               \
    {                                                                                              \
        {dots_row<m, 0, 0>, dots_row<m, 0, 1>}, {                                                  \
            dots_row<m, 1, 0>, dots_row<m, 1, 1>                                                   \
        }                                                                                          \
    }
constexpr dots_row_fn DOTS_ROW[5][2][2] = {DOTS_MODE(0), DOTS_MODE(1), DOTS_MODE(2), DOTS_MODE(3),
                                           DOTS_MODE(4)};
#undef DOTS_MODE

// --- Switches and the snapshot -------------------------------------------------------------

int s_switches_read;
int s_off;
int s_stats_period;
u32 s_compositions, s_compositions_on;

struct vram_snapshot {
    u8 *copy; // 512 KiB
    u32 *ver; // per unit
    u32 *chk; // per unit: stamp of the last comparison
    u32 counter;
    u32 cur;   // g_memw_seq of this composition
    u32 wraps; // g_memw_wraps seen last
    int blind; // the write tracking proves nothing: compare everything
    u8 cram[MEM_CRAM_SIZE];
    u32 cram_ver;
    u32 cram_stamp;
};
vram_snapshot s_vb;

void vb_check(u32 u) {
    s_vb.chk[u] = s_vb.cur;
    const u8 *v = mem_rptr(MEM_BGE_VRAM + u * 32, 32);
    u8 *c = s_vb.copy + size_t(u) * 32;
    if (std::memcmp(v, c, 32) == 0) return;
    std::memcpy(c, v, 32);
    s_vb.ver[u] = ++s_vb.counter;
}

// Brings unit u's version up to date: compared at most once per composition, and only when
// its chunk changed at or after its last comparison.
inline void unit_check(u32 u) {
    u &= UNITS - 1;
    if (s_vb.chk[u] == s_vb.cur) return;
    if (s_vb.blind || g_memw_chg[0x2000 + u / 8] >= s_vb.chk[u])
        vb_check(u);
    else
        s_vb.chk[u] = s_vb.cur;
}

// 1 when every unit of the character from unit u0 (units of them) is at most version ver.
inline int units_current(u32 u0, u32 units, u32 ver) {
    for (u32 k = 0; k < units; k++) {
        u32 u = (u0 + k) & (UNITS - 1);
        unit_check(u);
        if (s_vb.ver[u] > ver) return 0;
    }
    return 1;
}

// --- Row validity records ------------------------------------------------------------------

struct row_record {
    u32 stamp, wraps, gen, first, cols;
    u32 pages[4];
    u32 misses;
};

int rowrec_same(row_record *r, u32 gen, u32 first, u32 cols) {
    if (r->stamp == 0) return 0;
    int same = !s_vb.blind && r->wraps == g_memw_wraps && r->gen == gen && r->first == first &&
               r->cols == cols;
    for (u32 w = 0; same && w < 4; w++) {
        for (u32 m = r->pages[w]; m; m &= m - 1) {
            u32 p = w * 32 + u32(__builtin_ctz(m));
            // Changes found at or after the record's stamp are newer than what it saw.
            if (g_memw_chg_page[512 + p] >= r->stamp) {
                same = 0;
                break;
            }
        }
    }
    if (same) {
        r->misses = 0;
        return 1;
    }
    r->misses = r->misses >= 11 ? 4 : r->misses + 1;
    return 0;
}

inline void mark(u32 *pages, u32 o) {
    u32 p = (o >> 12) & 127;
    pages[p >> 5] |= 1u << (p & 31);
}
// Marks the pages of the bytes [o, o + len).
inline void mark_range(u32 *pages, u32 o, u32 len) {
    mark(pages, o);
    if ((o & 0xFFF) + len > 4096) mark(pages, o + len - 1);
}

// Marks the pattern names of columns [first, first + cols) (wrapping) of a row whose names
// start at l.
void mark_names(u32 *pages, u32 l, u32 size, u32 first, u32 cols) {
    if (first + cols <= 64) {
        mark_range(pages, l + first * size, cols * size);
    } else {
        mark_range(pages, l + first * size, (64 - first) * size);
        mark_range(pages, l, (first + cols - 64) * size);
    }
}

inline u32 read_name(const u8 *vr, u32 off, u32 size) {
    return size == 2 ? r_bge_vr16(vr, off) : r_bge_vr32(vr, off);
}

inline void to_cell_name(const u8 *vr, const bge_screen *b, u32 off, cell_name *out) {
    pattern_name pn;
    r_bge_pn_decode(vr, b, off, &pn);
    out->chr = pn.chr;
    out->pal = pn.pal;
    out->hflip = pn.hflip;
    out->vflip = pn.vflip;
    out->sprio = pn.sprio;
    out->scc = pn.scc;
}

// --- Cached screens ------------------------------------------------------------------------

struct cache_screen {
    screen_setup su;
    u32 units;   // 32-byte units of a character
    u32 pn_size; // 2 or 4
    u32 plane;   // plane A address & 0x7FFFF
    int mode;    // colour mode 0-4
    dots_row_fn row_fn;
};

void gather_screen(cache_screen *cs, int screen) {
    r_bge_setup_screen(&cs->su, screen);
    const bge_screen *b = cs->su.screen;
    cs->mode = b->colour_mode > 4 ? 4 : b->colour_mode;
    cs->units = u32(CELL_BYTES[cs->mode] / 32);
    cs->pn_size = b->one_word ? 2 : 4;
    cs->plane = u32(b->plane[0]) & 0x7FFFF;
    int msb = cs->su.cc_enable == 1 && cs->su.cc_mode == 3;
    cs->row_fn = DOTS_ROW[cs->mode][b->trans_off ? 1 : 0][msb];
}

// --- Cell composition cache ----------------------------------------------------------------

struct cbc_cell {
    u32 gen, version;
    u32 pn[4];
    u16 unit[4];
};

// The set-up the cells were composed under, compared as a whole.
struct cbc_key {
    u32 n;
    u32 screens[4];
    u32 codes[4];
    struct {
        u8 trans_off, colour_mode, one_word, char_mode;
        u16 supplement, pad;
        u32 plane;
        u8 prio, prio_mode, cc_enable, cc_mode, ratio, cram_offset, pad2[2];
    } s[4];
    u8 cram_mode, add, ratio_sel, back_ratio;
    u32 back;
    u32 cram_ver;
};

struct cbc_store {
    cbc_cell cells[4096];
    row_record rows[64];
    cbc_key key;
    u32 gen;
    cache_screen cs[4];
    u32 back;
    u8 back_ratio, add, ratio_sel;
};
cbc_store *s_store;
bge_layer s_scratch[4];

inline u16 rgb555_of(u32 c) {
    return u16(((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F));
}

// Composes dot i of the cached screens' scratch records into the planes at index at.
inline void compose_dot(int n, int i, size_t at) {
    cbc_store &st = *s_store;
    int tk = 0, sk = 0, ti = -1, si = -1;
    for (int k = 0; k < n; k++) {
        u32 p = s_scratch[k].prio[i];
        if (!p) continue;
        int key = int(p) * 8 + g_cbc.codes[k];
        if (key > tk) {
            sk = tk, si = ti, tk = key, ti = k;
        } else if (key > sk) {
            sk = key, si = k;
        }
    }
    u32 fin, top;
    u16 kw;
    if (ti < 0) {
        fin = top = st.back;
        kw = 0;
    } else {
        const bge_layer &t = s_scratch[ti];
        top = t.rgb[i];
        u32 f = t.flags[i] & 1;
        u32 sc = si >= 0 ? s_scratch[si].rgb[i] : st.back;
        if (!f) {
            fin = top;
        } else if (st.add) {
            fin = r_bge_mix_add(top, sc);
        } else {
            const u32 r =
                st.ratio_sel ? (si >= 0 ? s_scratch[si].ratio[i] : st.back_ratio) : t.ratio[i];
            fin = r_bge_mix_ratio(top, sc, 31 - (r & 31));
        }
        kw = u16((u32(sk) << 8) | u32(tk) | (f << 6));
    }
    g_cbc.final32[at] = fin;
    g_cbc.top32[at] = top;
    g_cbc.key16[at] = kw;
    g_cbc.final565[at] = r_bge_rgb565_of(fin);
    g_cbc.top555[at] = rgb555_of(top);
}

void copy_wrap_dots(size_t line) {
    size_t a = line * CBC_ROW;
    std::memcpy(&g_cbc.final32[a + 512], &g_cbc.final32[a], 8 * sizeof(u32));
    std::memcpy(&g_cbc.top32[a + 512], &g_cbc.top32[a], 8 * sizeof(u32));
    std::memcpy(&g_cbc.key16[a + 512], &g_cbc.key16[a], 8 * sizeof(u16));
    std::memcpy(&g_cbc.final565[a + 512], &g_cbc.final565[a], 8 * sizeof(u16));
    std::memcpy(&g_cbc.top555[a + 512], &g_cbc.top555[a], 8 * sizeof(u16));
}

// Copies the 8 x 8 dots of cell from onto cell to in every plane (and onto the repeated dots
// 512-519 when to is in column 0).
void cbc_copy_cell(u32 to, u32 from) {
    for (u32 d = 0; d < 8; d++) {
        size_t t = (size_t(to >> 6) * 8 + d) * CBC_ROW + (to & 63) * 8;
        size_t f = (size_t(from >> 6) * 8 + d) * CBC_ROW + (from & 63) * 8;
        std::memcpy(&g_cbc.final32[t], &g_cbc.final32[f], 8 * sizeof(u32));
        std::memcpy(&g_cbc.top32[t], &g_cbc.top32[f], 8 * sizeof(u32));
        std::memcpy(&g_cbc.key16[t], &g_cbc.key16[f], 8 * sizeof(u16));
        std::memcpy(&g_cbc.final565[t], &g_cbc.final565[f], 8 * sizeof(u16));
        std::memcpy(&g_cbc.top555[t], &g_cbc.top555[f], 8 * sizeof(u16));
        if ((to & 63) == 0) copy_wrap_dots(size_t(to >> 6) * 8 + d);
    }
    g_cbc.cells_copied++;
}

int cbc_cell_valid(u32 row, u32 c) {
    cbc_store &st = *s_store;
    cbc_cell &cell = st.cells[row * 64 + c];
    if (g_cbc.n <= 0 || cell.gen != st.gen) return 0;
    const u8 *vr = r_bge_vram();
    for (int k = 0; k < g_cbc.n; k++) {
        const cache_screen &cs = st.cs[k];
        if (read_name(vr, cs.plane + (row * 64 + c) * cs.pn_size, cs.pn_size) != cell.pn[k])
            return 0;
        if (!units_current(cell.unit[k], cs.units, cell.version)) return 0;
    }
    return 1;
}

// Twins: cells whose pattern names equal those of a cell already composed. Per hash slot 0
// or 1 + the index of the last cell built with those names; cleared when the cached screens
// or their codes change.
u16 s_cbc_tw[4096];
u32 s_cbc_tw_ns;
u32 s_cbc_tw_code[4];

inline u32 twin_slot(const cbc_cell &cell, int n) {
    u32 h = cell.pn[0] * 0x9E3779B1u;
    for (int k = 1; k < n; k++) h = (h ^ cell.pn[k]) * 0x85EBCA77u;
    return h >> 20;
}

inline int same_names(const cbc_cell &a, const cbc_cell &b, int n) {
    for (int k = 0; k < n; k++)
        if (a.pn[k] != b.pn[k]) return 0;
    return 1;
}

// 1 when cell m holds a current composition: built under this set-up and no character unit
// of its screens changed since.
int cbc_cell_current(const cbc_cell &m) {
    cbc_store &st = *s_store;
    if (m.gen != st.gen) return 0;
    for (int k = 0; k < g_cbc.n; k++)
        if (!units_current(m.unit[k], st.cs[k].units, m.version)) return 0;
    return 1;
}

void cbc_build(u32 row, u32 first, u32 end) {
    cbc_store &st = *s_store;
    const u8 *vr = r_bge_vram();
    const int n = g_cbc.n;
    static cell_name names[4][64];
    static s16 twin_of[64]; // -1: built here; else the index of the cell it copies afterwards
    for (int k = 0; k < n; k++) {
        const cache_screen &cs = st.cs[k];
        for (u32 c = first; c < end; c++) {
            u32 off = (cs.plane + (row * 64 + c) * cs.pn_size) & 0x7FFFF;
            cbc_cell &cell = st.cells[row * 64 + c];
            cell.pn[k] = read_name(vr, off, cs.pn_size);
            to_cell_name(vr, cs.su.screen, off, &names[k][c]);
            cell.unit[k] = u16(names[k][c].chr & 0x3FFF);
            for (u32 u = 0; u < cs.units; u++) unit_check((cell.unit[k] + u) & (UNITS - 1));
        }
    }
    for (u32 c = first; c < end; c++) st.cells[row * 64 + c].gen = 0;
    const u32 base = row * 64;
    for (u32 c = first; c < end; c++) {
        u32 idx = base + c;
        const cbc_cell &cell = st.cells[idx];
        u32 slot = twin_slot(cell, n);
        u32 e = s_cbc_tw[slot];
        twin_of[c] = -1;
        if (e != 0 && e - 1 != idx && same_names(st.cells[e - 1], cell, n)) {
            u32 m = e - 1;
            if (m >= base + first && m < idx) { // built in this run: copied afterwards
                if (twin_of[m - base] == -1) {
                    twin_of[c] = s16(m);
                    continue;
                }
            } else if (cbc_cell_current(st.cells[m])) {
                cbc_copy_cell(idx, m);
                twin_of[c] = -2;
                continue;
            }
        }
        s_cbc_tw[slot] = u16(1 + idx);
    }
    for (u32 c0 = first; c0 < end;) {
        if (twin_of[c0] != -1) {
            c0++;
            continue;
        }
        u32 c1 = c0 + 1;
        while (c1 < end && twin_of[c1] == -1) c1++;
        const int dots = int(c1 - c0) * 8;
        for (int d = 0; d < 8; d++) {
            for (int k = 0; k < n; k++)
                for (u32 c = c0; c < c1; c++)
                    st.cs[k].row_fn(&st.cs[k].su, &names[k][c], d, &s_scratch[k], int(c - c0) * 8);
            size_t line = size_t(row) * 8 + size_t(d);
            size_t at = line * CBC_ROW + c0 * 8;
            for (int i = 0; i < dots; i++) compose_dot(n, i, at + size_t(i));
            if (c0 == 0) copy_wrap_dots(line);
        }
        c0 = c1;
    }
    for (u32 c = first; c < end; c++)
        if (twin_of[c] >= 0) cbc_copy_cell(base + c, u32(twin_of[c]));
    for (u32 c = first; c < end; c++) {
        st.cells[base + c].gen = st.gen;
        st.cells[base + c].version = s_vb.counter;
    }
    g_cbc.cells_made += end - first;
}

void cbc_row_record(row_record *r, u32 row, u32 first, u32 cols) {
    cbc_store &st = *s_store;
    std::memset(r->pages, 0, sizeof r->pages);
    for (int k = 0; k < g_cbc.n; k++) {
        const cache_screen &cs = st.cs[k];
        mark_names(r->pages, cs.plane + row * 64 * cs.pn_size, cs.pn_size, first, cols);
        for (u32 i = 0; i < cols; i++) {
            u32 u = st.cells[row * 64 + ((first + i) & 63)].unit[k];
            mark_range(r->pages, u * 32, cs.units * 32);
        }
    }
    r->stamp = s_vb.cur;
    r->wraps = g_memw_wraps;
    r->gen = st.gen;
    r->first = first;
    r->cols = cols;
}

void cbc_check_row(u32 row, u32 first, u32 cols) {
    row_record *rec = &s_store->rows[row];
    if (rowrec_same(rec, s_store->gen, first, cols)) return;
    g_cbc.cells_checked += cols;
    // Runs of stale cells, built in column order; a run never wraps past column 63.
    u32 start = 0, len = 0;
    for (u32 i = 0; i < cols; i++) {
        u32 c = (first + i) & 63;
        if (c == 0 && len) {
            cbc_build(row, start, start + len);
            len = 0;
        }
        if (cbc_cell_valid(row, c)) {
            if (len) cbc_build(row, start, start + len);
            len = 0;
        } else {
            if (!len) start = c;
            len++;
        }
    }
    if (len) cbc_build(row, start, start + len);
    if (rec->misses <= 3 || rec->misses == 11) cbc_row_record(rec, row, first, cols);
}

// --- Other-screen line caches --------------------------------------------------------------

struct olc_cell {
    u32 key, version, pn;
    u16 unit;
    u8 clear;
};

struct olc_sig {
    u8 trans_off, colour_mode, one_word, char_mode;
    u16 supplement, pad;
    u32 plane;
    u8 prio, prio_mode, cc_enable, cc_mode, ratio, cram_offset, cram_mode, pad2;
    u32 cram_ver;
};

struct olc {
    olc_sig sig;
    u32 key;
    olc_cell cells[4096];
    u8 *prio, *flags;
    u32 *rgb;
    u16 *rgb16; // RGB555 with bit 15 set where shown, 0 where transparent
    int ready16;
    int active;
    cache_screen cs;
    s64 hpos, vpos;
    u32 xoff;
    u8 row_clear[64];
    row_record rows[64];
};
olc *s_olc[4];
bge_layer s_olc_scratch;
u32 s_olc_msgs; // olc-verify messages so far

void olc_build(olc *o, u32 x, u32 y) {
    const u8 *vr = r_bge_vram();
    const cache_screen &cs = o->cs;
    u32 off = (cs.plane + (x + 64 * y) * cs.pn_size) & 0x7FFFF;
    cell_name nm;
    to_cell_name(vr, cs.su.screen, off, &nm);
    olc_cell &cell = o->cells[x + 64 * y];
    cell.pn = read_name(vr, off, cs.pn_size);
    cell.unit = u16(nm.chr & 0x3FFF);
    for (u32 u = 0; u < cs.units; u++) unit_check((cell.unit + u) & (UNITS - 1));
    u32 any = 0;
    for (int k = 0; k < 8; k++) {
        cs.row_fn(&cs.su, &nm, k, &s_olc_scratch, 0);
        size_t at = (size_t(y) * 8 + size_t(k)) * CBC_ROW + x * 8;
        for (int i = 0; i < 8; i++) {
            u8 p = s_olc_scratch.prio[i];
            any |= p;
            o->prio[at + i] = p;
            o->flags[at + i] = p ? s_olc_scratch.flags[i] : 0;
            o->rgb[at + i] = p ? s_olc_scratch.rgb[i] : 0;
            o->rgb16[at + i] = p ? u16(0x8000 | rgb555_of(s_olc_scratch.rgb[i])) : 0;
        }
        if (x == 0) {
            size_t l = (size_t(y) * 8 + size_t(k)) * CBC_ROW;
            std::memcpy(o->prio + l + 512, o->prio + l, 8);
            std::memcpy(o->flags + l + 512, o->flags + l, 8);
            std::memcpy(o->rgb + l + 512, o->rgb + l, 8 * sizeof(u32));
            std::memcpy(o->rgb16 + l + 512, o->rgb16 + l, 8 * sizeof(u16));
        }
    }
    cell.key = o->key;
    cell.version = s_vb.counter;
    cell.clear = any ? 0 : 1;
    g_cbc.olc_cells++;
}

void olc_check_row(olc *o, u32 y, u32 a, u32 n) {
    row_record *rec = &o->rows[y];
    if (rowrec_same(rec, o->key, a, n)) return;
    const u8 *vr = r_bge_vram();
    const cache_screen &cs = o->cs;
    u8 clear = 1;
    for (u32 i = 0; i < n; i++) {
        u32 x = (a + i) & 63;
        olc_cell &cell = o->cells[x + 64 * y];
        if (cell.key != o->key ||
            cell.pn != read_name(vr, cs.plane + (y * 64 + x) * cs.pn_size, cs.pn_size) ||
            !units_current(cell.unit, cs.units, cell.version))
            olc_build(o, x, y);
        clear &= cell.clear;
    }
    o->row_clear[y] = clear;
    if (rec->misses > 3 && rec->misses != 11) return;
    std::memset(rec->pages, 0, sizeof rec->pages);
    mark_names(rec->pages, cs.plane + y * 64 * cs.pn_size, cs.pn_size, a, n);
    for (u32 i = 0; i < n; i++)
        mark_range(rec->pages, u32(o->cells[((a + i) & 63) + 64 * y].unit) * 32, cs.units * 32);
    rec->stamp = s_vb.cur;
    rec->wraps = g_memw_wraps;
    rec->gen = o->key;
    rec->first = a;
    rec->cols = n;
}

olc *olc_make(void) {
    olc *o = static_cast<olc *>(std::calloc(1, sizeof(olc)));
    if (!o) return nullptr;
    o->prio = static_cast<u8 *>(std::malloc(PLANE_DOTS));
    o->flags = static_cast<u8 *>(std::malloc(PLANE_DOTS));
    o->rgb = static_cast<u32 *>(std::malloc(PLANE_DOTS * sizeof(u32)));
    o->rgb16 = static_cast<u16 *>(std::malloc(PLANE_DOTS * sizeof(u16)));
    if (!o->prio || !o->flags || !o->rgb || !o->rgb16) {
        std::free(o->prio);
        std::free(o->flags);
        std::free(o->rgb);
        std::free(o->rgb16);
        std::free(o);
        return nullptr;
    }
    return o;
}

inline u32 next_key(u32 k) {
    return k + 1 == 0 ? 1 : k + 1;
}

// Cell rows and columns a composition of rows [row0, row1) and width dots shows from the
// 16.16 positions of its dot 0 and line row0.
void visible_cells(s64 hpos, s64 ypos, int row0, int row1, int width, u32 *y0, u32 *x0, u32 *rows,
                   u32 *cols) {
    u32 X = u32(s32(hpos >> 16));
    u32 Y = u32(s32(((s64(row0) << 16) + ypos) >> 16));
    u32 R = (u32(row1 - row0) + (Y & 7) + 7) / 8, C = (u32(width) + (X & 7) + 7) / 8;
    *rows = R > 64 ? 64 : R;
    *cols = C > 64 ? 64 : C;
    *y0 = (Y >> 3) & 63;
    *x0 = (X >> 3) & 63;
}

void zero_counts(void) {
    g_cbc.lines_cached = g_cbc.lines_not = g_cbc.dots_cached = g_cbc.dots_merged = 0;
    g_cbc.dots_sprite = g_cbc.dots_composed = g_cbc.cells_checked = g_cbc.cells_made = 0;
    g_cbc.cells_copied = g_cbc.olc_lines = g_cbc.olc_clear = g_cbc.olc_cells = 0;
    s_compositions_on = 0;
}

void log_stats(void) {
    const cbc_state &c = g_cbc;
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
    if (s_vb.cram_stamp == 0 || s_vb.blind ||
        memw_chg_max(MEM_CRAM, MEM_CRAM_SIZE) >= s_vb.cram_stamp) {
        const u8 *c = mem_rptr(MEM_CRAM, MEM_CRAM_SIZE);
        if (std::memcmp(c, s_vb.cram, MEM_CRAM_SIZE) != 0) {
            std::memcpy(s_vb.cram, c, MEM_CRAM_SIZE);
            s_vb.cram_ver++;
        }
    }
    s_vb.cram_stamp = s_vb.cur;
}

int snapshot_ready(void) {
    if (s_vb.copy) return 1;
    s_vb.copy = static_cast<u8 *>(std::calloc(MEM_BGE_VRAM_SIZE, 1));
    s_vb.ver = static_cast<u32 *>(std::calloc(UNITS, sizeof(u32)));
    s_vb.chk = static_cast<u32 *>(std::calloc(UNITS, sizeof(u32)));
    if (s_vb.copy && s_vb.ver && s_vb.chk) return 1;
    std::free(s_vb.copy);
    std::free(s_vb.ver);
    std::free(s_vb.chk);
    s_vb.copy = nullptr, s_vb.ver = s_vb.chk = nullptr;
    return 0;
}

int planes_ready(void) {
    if (s_store) return 1;
    g_cbc.final32 = static_cast<u32 *>(std::malloc(PLANE_DOTS * sizeof(u32)));
    g_cbc.top32 = static_cast<u32 *>(std::malloc(PLANE_DOTS * sizeof(u32)));
    g_cbc.key16 = static_cast<u16 *>(std::malloc(PLANE_DOTS * sizeof(u16)));
    g_cbc.final565 = static_cast<u16 *>(std::malloc(PLANE_DOTS * sizeof(u16)));
    g_cbc.top555 = static_cast<u16 *>(std::malloc(PLANE_DOTS * sizeof(u16)));
    s_store = static_cast<cbc_store *>(std::calloc(1, sizeof(cbc_store)));
    if (g_cbc.final32 && g_cbc.top32 && g_cbc.key16 && g_cbc.final565 && g_cbc.top555 && s_store)
        return 1;
    std::free(g_cbc.final32);
    std::free(g_cbc.top32);
    std::free(g_cbc.key16);
    std::free(g_cbc.final565);
    std::free(g_cbc.top555);
    std::free(s_store);
    g_cbc.final32 = g_cbc.top32 = nullptr;
    g_cbc.key16 = g_cbc.final565 = g_cbc.top555 = nullptr;
    s_store = nullptr;
    return 0;
}

// The offset state of register bit b: 1 + its select bit, 0 when disabled or all zero.
u8 offset_state(int b, const s16 *offv) {
    const bge_live &l = g_rlive;
    if (!((l.offset_enable >> b) & 1)) return 0;
    int s = (l.offset_select >> b) & 1;
    if (!offv[3 * s] && !offv[3 * s + 1] && !offv[3 * s + 2]) return 0;
    return u8(1 + s);
}

// The cbc part of r_bge_caches_frame: 1 when it serves the composition.
int cbc_frame(const int *list, int count, int width, int row0, int row1, int margin,
              const s16 *offv) {
    const bge_live &l = g_rlive;
    int n = 0, ref = -1;
    int top = 0;
    for (int i = 0; i < count && n < 4; i++) {
        int r = list[i];
        if (!r_bge_cache_layer_ok(r, width)) continue;
        const bge_screen &b = l.screen[r];
        if (ref >= 0 && ((b.scroll_x >> 16) != (l.screen[ref].scroll_x >> 16) ||
                         (b.scroll_y >> 16) != (l.screen[ref].scroll_y >> 16)))
            continue;
        if (ref < 0) ref = r;
        g_cbc.screens[n] = r;
        g_cbc.codes[n] = 7 - i;
        n++;
        int p = l.screen_prio[r];
        if (l.special_prio[r] == 1) p = (p & 6) | 1;
        if (p > top) top = p;
    }
    if (n == 0) return 0;
    u32 back = r_bge_rgb555(r_bge_vr16(r_bge_vram(), u32(l.back_addr)));
    if (l.back_per_line)
        for (int r = row0; r < row1; r++)
            if (r_bge_rgb555(r_bge_vr16(r_bge_vram(), u32(l.back_addr) + 2u * u32(r))) != back)
                return 0;
    u8 bit_state[7];
    for (int b = 0; b < 7; b++) bit_state[b] = offset_state(b, offv);
    g_cbc.back_off = bit_state[5];
    for (int r = 0; r < BGE_LAYERS; r++)
        g_cbc.off_state[r] = r == BGE_LAYER_BACK ? 0 : bit_state[LAYER_BIT[r]];
    for (int k = 0; k < n; k++)
        if (g_cbc.off_state[g_cbc.screens[k]] != g_cbc.back_off) return 0;
    if (!planes_ready()) {
        // Unlike a missing snapshot, a missing plane is not tried again.
        s_off = 1;
        return 0;
    }
    cbc_store &st = *s_store;
    g_cbc.n = n;
    g_cbc.top_prio = top;
    g_cbc.sprite_merge = l.cc_ratio_mode == 0;
    for (int k = 0; k < n; k++) g_cbc.cached[g_cbc.screens[k]] = 1;
    for (int i = 0; i < count; i++) {
        int r = list[i];
        if (r == BGE_LAYER_SPRITE || g_cbc.cached[r]) continue;
        int reg = r == BGE_RBG1 ? 0 : r;
        int p = l.screen_prio[reg];
        if (l.special_prio[reg] == 1) p &= 6;
        g_cbc.above[r] = p > top && g_cbc.sprite_merge;
    }
    std::memset(g_cbc.ratio_of_code, 0, sizeof g_cbc.ratio_of_code);

    cbc_key key;
    std::memset(&key, 0, sizeof key);
    key.n = u32(n);
    for (int k = 0; k < n; k++) {
        cache_screen &cs = st.cs[k];
        gather_screen(&cs, g_cbc.screens[k]);
        const bge_screen *b = cs.su.screen;
        g_cbc.ratio_of_code[g_cbc.codes[k]] = cs.su.ratio;
        key.screens[k] = u32(g_cbc.screens[k]);
        // The codes go into the composed keys, so a change of the list order invalidates.
        key.codes[k] = u32(g_cbc.codes[k]);
        key.s[k].trans_off = b->trans_off;
        key.s[k].colour_mode = b->colour_mode;
        key.s[k].one_word = b->one_word;
        key.s[k].char_mode = b->char_mode;
        key.s[k].supplement = b->supplement;
        key.s[k].plane = u32(b->plane[0]);
        key.s[k].prio = cs.su.priority;
        key.s[k].prio_mode = u8(cs.su.prio_mode);
        key.s[k].cc_enable = u8(cs.su.cc_enable);
        key.s[k].cc_mode = u8(cs.su.cc_mode);
        key.s[k].ratio = cs.su.ratio;
        key.s[k].cram_offset = u8(cs.su.cram_offset);
    }
    key.cram_mode = l.cram_mode;
    key.add = l.cc_add_mode;
    key.ratio_sel = l.cc_ratio_mode;
    key.back_ratio = l.back_ratio;
    key.back = back;
    key.cram_ver = s_vb.cram_ver;
    if (std::memcmp(&key, &st.key, sizeof key) != 0) {
        st.key = key;
        st.gen = next_key(st.gen);
    }
    u32 codes[4] = {};
    for (int k = 0; k < n; k++) codes[k] = u32(g_cbc.codes[k]);
    if (s_cbc_tw_ns != u32(n) || std::memcmp(codes, s_cbc_tw_code, sizeof codes) != 0) {
        std::memset(s_cbc_tw, 0, sizeof s_cbc_tw);
        s_cbc_tw_ns = u32(n);
        std::memcpy(s_cbc_tw_code, codes, sizeof codes);
    }
    // The RGB565 writers mix RGB555 colours: colour RAM of RGB555 words and no RGB888 cells.
    g_cbc.use16 = l.cram_mode <= 1;
    for (int k = 0; k < n; k++)
        if (st.cs[k].mode == 4) g_cbc.use16 = 0;
    st.back = back;
    st.back_ratio = l.back_ratio;
    st.add = l.cc_add_mode;
    st.ratio_sel = l.cc_ratio_mode;

    const bge_screen &rb = l.screen[ref];
    s64 hpos = s64(rb.scroll_x) - s64(margin) * 65536;
    g_cbc.plane_x = u32(s32(hpos >> 16)) & 0x1FF;
    g_cbc.scroll_y = rb.scroll_y;
    u32 y0, x0, rows, cols;
    visible_cells(hpos, rb.scroll_y, row0, row1, width, &y0, &x0, &rows, &cols);
    for (u32 i = 0; i < rows; i++) cbc_check_row((y0 + i) & 63, x0, cols);
    return 1;
}

void olc_frame(const int *list, int count, int width, int row0, int row1, int margin) {
    const bge_live &l = g_rlive;
    for (int i = 0; i < count; i++) {
        int r = list[i];
        if (r > BGE_NBG3 || g_cbc.cached[r]) continue;
        if (s_olc[r]) s_olc[r]->active = 0;
        if (s_off || !r_bge_cache_layer_ok(r, width)) continue;
        if (!s_olc[r]) s_olc[r] = olc_make();
        olc *o = s_olc[r];
        if (!o) continue;
        gather_screen(&o->cs, r);
        const bge_screen *b = o->cs.su.screen;
        olc_sig sig;
        std::memset(&sig, 0, sizeof sig);
        sig.trans_off = b->trans_off;
        sig.colour_mode = b->colour_mode;
        sig.one_word = b->one_word;
        sig.char_mode = b->char_mode;
        sig.supplement = b->supplement;
        sig.plane = u32(b->plane[0]);
        sig.prio = o->cs.su.priority;
        sig.prio_mode = u8(o->cs.su.prio_mode);
        sig.cc_enable = u8(o->cs.su.cc_enable);
        sig.cc_mode = u8(o->cs.su.cc_mode);
        sig.ratio = o->cs.su.ratio;
        sig.cram_offset = u8(o->cs.su.cram_offset);
        sig.cram_mode = l.cram_mode;
        sig.cram_ver = s_vb.cram_ver;
        if (o->key == 0 || std::memcmp(&sig, &o->sig, sizeof sig) != 0) {
            o->sig = sig;
            o->key = next_key(o->key);
        }
        o->ready16 = b->colour_mode <= 3 && l.cram_mode <= 1 && o->cs.su.cc_mode == 0;
        o->hpos = s64(b->scroll_x) - s64(margin) * 65536;
        o->vpos = b->scroll_y;
        o->xoff = u32(s32(o->hpos >> 16)) & 0x1FF;
        u32 y0, x0, rows, cols;
        visible_cells(o->hpos, o->vpos, row0, row1, width, &y0, &x0, &rows, &cols);
        for (u32 k = 0; k < rows; k++) olc_check_row(o, (y0 + k) & 63, x0, cols);
        std::memset(g_lines[r].ratio, o->cs.su.ratio, size_t(width));
        o->active = 1;
    }
}

} // namespace

int r_bge_cache_layer_ok(int screen, int width) {
    if (screen < BGE_NBG0 || screen > BGE_NBG3) return 0;
    const bge_live &l = g_rlive;
    const bge_screen &b = l.screen[screen];
    if (b.bitmap || b.char2x2 || b.plane_size != 0) return 0;
    if (b.plane[1] != b.plane[0] || b.plane[2] != b.plane[0] || b.plane[3] != b.plane[0]) return 0;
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
        s_off = env_int("V3D_CBC", 1) == 0;
        g_cbc.verify = env_int("V3D_CBC_VERIFY", 0) != 0;
        s_stats_period = env_int("V3D_CBC_STATS", 0);
    }
    if (s_stats_period > 0) {
        s_compositions++;
        if (s_compositions % u32(s_stats_period) == 0) log_stats();
    }
    g_cbc.on = 0;
    std::memset(g_cbc.cached, 0, sizeof g_cbc.cached);
    std::memset(g_cbc.above, 0, sizeof g_cbc.above);
    for (olc *o : s_olc)
        if (o) o->active = 0;
    if (s_off || row1 <= row0 || width <= 0) return;
    if (width > BGE_LINE_DOTS) width = BGE_LINE_DOTS;
    if (!snapshot_ready()) return;
    if (g_memw_wraps != s_vb.wraps) {
        std::memset(s_vb.chk, 0, UNITS * sizeof(u32));
        s_vb.wraps = g_memw_wraps;
        s_vb.cram_stamp = 0;
    }
    s_vb.cur = g_memw_seq;
    memw_settle(2);
    memw_settle(3);
    // Without the settle shadows the chunk and page stamps freeze while the region stamps
    // still move: every skip test would then answer "unchanged", so everything is compared.
    s_vb.blind = memw_tracking_broken();
    cram_validate();
    if (cbc_frame(list, count, width, row0, row1, margin, offsets)) {
        g_cbc.on = 1;
        s_compositions_on++;
    } else {
        std::memset(g_cbc.cached, 0, sizeof g_cbc.cached);
        std::memset(g_cbc.above, 0, sizeof g_cbc.above);
    }
    olc_frame(list, count, width, row0, row1, margin);
}

int r_bge_olc_enabled(int screen) {
    return screen >= 0 && screen < 4 && s_olc[screen] && s_olc[screen]->active;
}

void r_bge_olc_line(int screen, int row, int n, int margin) {
    olc *o = s_olc[screen];
    g_cbc.olc_lines++;
    u32 y = u32(s32(((s64(row) << 16) + o->vpos) >> 16)) & 511;
    if (o->row_clear[y >> 3]) {
        g_line_clear[screen] = 1;
        g_cbc.olc_clear++;
        if (g_cbc.verify) r_bge_olc_verify(screen, row, n, margin);
        return;
    }
    g_line_clear[screen] = 0;
    g_olc_my[screen] = s32(y);
    g_olc_pend[screen] = 1;
    if (g_cbc.verify) {
        r_bge_olc_copy(screen, 0, n);
        g_olc_pend[screen] = 0;
        r_bge_olc_verify(screen, row, n, margin);
    }
}

void r_bge_olc_copy(int screen, int from, int to) {
    const olc *o = s_olc[screen];
    bge_layer &rec = g_lines[screen];
    size_t line = size_t(g_olc_my[screen]) * CBC_ROW;
    while (from < to) {
        u32 x = (u32(from) + o->xoff) & 511;
        int n = to - from;
        if (n > int(512 - x)) n = int(512 - x);
        std::memcpy(rec.prio + from, o->prio + line + x, size_t(n));
        std::memcpy(rec.flags + from, o->flags + line + x, size_t(n));
        std::memcpy(rec.rgb + from, o->rgb + line + x, size_t(n) * sizeof(u32));
        from += n;
    }
}

void r_bge_olc_copy_pending(int n) {
    for (int s = 0; s < 4; s++)
        if (g_olc_pend[s]) {
            r_bge_olc_copy(s, 0, n);
            g_olc_pend[s] = 0;
        }
}

void r_bge_olc_line_rows(int screen, const u8 **prio, const u8 **flags, const u32 **rgb,
                         u32 *xoff) {
    const olc *o = s_olc[screen];
    size_t line = size_t(g_olc_my[screen]) * CBC_ROW;
    *prio = o->prio + line;
    *flags = o->flags + line;
    *rgb = o->rgb + line;
    *xoff = o->xoff;
}

int r_bge_olc_line_rows16(int screen, const u16 **rgb16, u32 *prio, u32 *cc, u32 *ratio,
                          int *uniform) {
    const olc *o = s_olc[screen];
    *rgb16 = o->rgb16 + size_t(g_olc_my[screen]) * CBC_ROW;
    *prio = o->cs.su.priority;
    *cc = u32(o->cs.su.cc_enable);
    *ratio = o->cs.su.ratio;
    *uniform = o->cs.su.prio_mode == 0;
    return o->ready16;
}

void r_bge_olc_verify(int screen, int row, int n, int margin) {
    static bge_layer ref;
    u8 noted = g_line_clear[screen];
    r_bge_nbg_line(screen, row, n, margin, &ref);
    if (g_line_clear[screen]) std::memset(ref.prio, 0, size_t(n));
    g_line_clear[screen] = noted;
    const bge_layer &c = g_lines[screen];
    for (int x = 0; x < n; x++) {
        u32 cp = noted ? 0 : c.prio[x];
        int diff = cp != ref.prio[x];
        if (!diff && cp)
            diff =
                c.flags[x] != ref.flags[x] || c.rgb[x] != ref.rgb[x] || c.ratio[x] != ref.ratio[x];
        if (!diff) continue;
        if (s_olc_msgs++ < 40)
            v3d_log("olc-verify: frame %u screen %d line %d dot %d: cache %u/%u/%06x, decoded "
                    "%u/%u/%06x",
                    platform_frame_count(), screen, row, x, cp, cp ? u32(c.flags[x]) : 0u,
                    cp ? c.rgb[x] : 0u, u32(ref.prio[x]), u32(ref.flags[x]), ref.rgb[x]);
        return;
    }
}

void r_bge_cell_dots_row(const screen_setup *su, const cell_name *name, int row, bge_layer *layer,
                         int pos) {
    const bge_screen *b = su->screen;
    int mode = b->colour_mode > 4 ? 4 : b->colour_mode;
    int msb = su->cc_enable == 1 && su->cc_mode == 3;
    DOTS_ROW[mode][b->trans_off ? 1 : 0][msb](su, name, row & 7, layer, pos);
}

void r_bge_cbc_set_for_test(int on, int verify, int stats) {
    s_switches_read = 1;
    s_off = !on;
    g_cbc.verify = verify;
    s_stats_period = stats;
    s_compositions = s_compositions_on = 0;
    if (stats > 0) zero_counts(); // a statistics period starts afresh
}

void r_bge_cbc_forget_for_test(void) {
    if (s_store) {
        std::memset(s_store, 0, sizeof *s_store);
    }
    std::memset(s_cbc_tw, 0, sizeof s_cbc_tw);
    s_cbc_tw_ns = 0;
    for (olc *o : s_olc)
        if (o) {
            o->key = 0;
            std::memset(o->cells, 0, sizeof o->cells);
            std::memset(o->rows, 0, sizeof o->rows);
        }
    if (s_vb.copy) {
        std::memset(s_vb.copy, 0, MEM_BGE_VRAM_SIZE);
        std::memset(s_vb.ver, 0, UNITS * sizeof(u32));
        std::memset(s_vb.chk, 0, UNITS * sizeof(u32));
    }
    s_vb.counter = 0;
    s_vb.cram_stamp = 0;
    s_vb.wraps = g_memw_wraps;
}

void r_bge_olc_poison_for_test(int screen, u32 px, u32 py) {
    olc *o = screen >= 0 && screen < 4 ? s_olc[screen] : nullptr;
    if (!o) return;
    size_t at = size_t(py & 511) * CBC_ROW + (px & 511);
    o->rgb[at] ^= 0x00808080;
    if ((px & 511) < 8) o->rgb[at + 512] ^= 0x00808080;
}

u32 r_bge_olc_verify_count(void) {
    return s_olc_msgs;
}

void r_bge_cbc_poison_for_test(u32 px, u32 py) {
    if (!s_store) return;
    size_t at = size_t(py & 511) * CBC_ROW + (px & 511);
    g_cbc.final32[at] ^= 0x00808080;
    g_cbc.final565[at] ^= 0x8410;
    if ((px & 511) < 8) {
        g_cbc.final32[at + 512] ^= 0x00808080;
        g_cbc.final565[at + 512] ^= 0x8410;
    }
}
