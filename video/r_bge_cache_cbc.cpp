// The cell composition cache (cbc): the composed planes of up to four normal screens that
// scroll together, kept per 8 x 8 cell and rebuilt where a cell's names or characters changed.
#include "video/bge_local.h"

#include <cstdlib>
#include <cstring>

// Keeps a 512 x 512 dot picture of the cached screens, already sorted by priority and mixed, so
// that unchanged cells need no decoding. r_bge_cbc_frame picks the screens, compares the set-up
// with the last one and starts a new generation if it differs, then checks the visible rows. A row
// whose record still holds is skipped; otherwise cbc_check_row tests its cells and hands runs of
// stale ones to cbc_build, which composes them or copies a cell with the same names. The VRAM
// snapshot must be ready and its stamp cur set before this, and cells outside the visible rows and
// columns may be out of date.
thread_local constinit cbc_state g_bge_cbc{};

namespace {

// A cell is valid while gen equals the store's, its names pn still stand in VRAM and the
// characters at unit have no version newer than its own. Entries from g_bge_cbc.n upwards are not
// looked at.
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
        // The pads are named fields so that the memset and memcmp of the key cover defined bytes.
        u16 supplement, pad;
        u32 plane;
        u8 prio, prio_mode, cc_enable, cc_mode, ratio, cram_offset, pad2[2];
    } s[4];
    u8 cram_mode, add, ratio_sel, back_ratio;
    u32 back;
    u32 cram_ver;
};

// Cells are indexed row * 64 + column, with one record per cell row. The back and mixing settings
// are kept here for compose_dot, which runs for each dot.
struct cbc_store {
    cbc_cell cells[4096];
    bge_row_record rows[64];
    cbc_key key;
    u32 gen;
    bge_cache_screen cs[4];
    u32 back;
    u8 back_ratio, add, ratio_sel;
};
cbc_store *s_store;
// One line of the run being built for each cached screen, starting at dot 0 whatever the run's
// column.
bge_layer s_scratch[4];

// Composes dot i of the cached screens' scratch records into the planes at index at.
inline void compose_dot(int n, int i, size_t at) {
    cbc_store &st = *s_store;
    // tk and ti are the key and screen of the top dot, sk and si those of the second; index -1
    // stands for the back screen.
    int tk = 0, sk = 0, ti = -1, si = -1;
    for (int k = 0; k < n; k++) {
        u32 p = s_scratch[k].prio[i];
        if (!p) continue;
        // Priority decides first and list place second: priority 5 at place 0 gives 47, at place 2
        // gives 45, and priority 6 at place 3 gives 52. Codes differ between screens, so keys
        // cannot tie.
        int key = int(p) * 8 + g_bge_cbc.codes[k];
        if (key > tk) {
            // The former top dot becomes the second one, so a single pass finds both.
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
        // With no second screen dot, the back colour is what the top mixes with.
        u32 sc = si >= 0 ? s_scratch[si].rgb[i] : st.back;
        if (!f) {
            fin = top;
        } else if (st.add) {
            fin = r_bge_mix_add(top, sc);
        } else {
            // ratio_sel takes the ratio from the second dot, or from the back when there is none,
            // instead of from the top.
            const u32 r =
                st.ratio_sel ? (si >= 0 ? s_scratch[si].ratio[i] : st.back_ratio) : t.ratio[i];
            fin = r_bge_mix_ratio(top, sc, 31 - (r & 31));
        }
        // Priorities of at most 7 keep a key within six bits, which leaves bit 6 for the mixing
        // flag. Keys 47 and 45 with the flag set give 0x2D6F.
        kw = u16((u32(sk) << 8) | u32(tk) | (f << 6));
    }
    g_bge_cbc.final32[at] = fin;
    g_bge_cbc.top32[at] = top;
    g_bge_cbc.key16[at] = kw;
    g_bge_cbc.final565[at] = r_bge_rgb565_of(fin);
    g_bge_cbc.top555[at] = r_bge_rgb555_of(top);
}

// Dots 512 to 519 repeat dots 0 to 7, so eight dots read from dot 511 on need no wrapping. They
// must be renewed whenever column 0 is written.
void copy_wrap_dots(size_t line) {
    size_t a = line * CBC_ROW;
    std::memcpy(&g_bge_cbc.final32[a + 512], &g_bge_cbc.final32[a], 8 * sizeof(u32));
    std::memcpy(&g_bge_cbc.top32[a + 512], &g_bge_cbc.top32[a], 8 * sizeof(u32));
    std::memcpy(&g_bge_cbc.key16[a + 512], &g_bge_cbc.key16[a], 8 * sizeof(u16));
    std::memcpy(&g_bge_cbc.final565[a + 512], &g_bge_cbc.final565[a], 8 * sizeof(u16));
    std::memcpy(&g_bge_cbc.top555[a + 512], &g_bge_cbc.top555[a], 8 * sizeof(u16));
}

// Copies the 8 x 8 dots of cell from onto cell to in every plane (and onto the repeated dots
// 512-519 when to is in column 0).
void cbc_copy_cell(u32 to, u32 from) {
    for (u32 d = 0; d < 8; d++) {
        size_t t = (size_t(to >> 6) * 8 + d) * CBC_ROW + (to & 63) * 8;
        size_t f = (size_t(from >> 6) * 8 + d) * CBC_ROW + (from & 63) * 8;
        std::memcpy(&g_bge_cbc.final32[t], &g_bge_cbc.final32[f], 8 * sizeof(u32));
        std::memcpy(&g_bge_cbc.top32[t], &g_bge_cbc.top32[f], 8 * sizeof(u32));
        std::memcpy(&g_bge_cbc.key16[t], &g_bge_cbc.key16[f], 8 * sizeof(u16));
        std::memcpy(&g_bge_cbc.final565[t], &g_bge_cbc.final565[f], 8 * sizeof(u16));
        std::memcpy(&g_bge_cbc.top555[t], &g_bge_cbc.top555[f], 8 * sizeof(u16));
        if ((to & 63) == 0) copy_wrap_dots(size_t(to >> 6) * 8 + d);
    }
    g_bge_cbc.cells_copied++;
}

int cbc_cell_valid(u32 row, u32 c) {
    cbc_store &st = *s_store;
    cbc_cell &cell = st.cells[row * 64 + c];
    // The generation is tested first; it rules out cells of another set-up before VRAM is read.
    if (g_bge_cbc.n <= 0 || cell.gen != st.gen) return 0;
    const u8 *vr = r_bge_vram();
    for (int k = 0; k < g_bge_cbc.n; k++) {
        const bge_cache_screen &cs = st.cs[k];
        if (r_bge_read_name(vr, cs.plane + (row * 64 + c) * cs.pn_size, cs.pn_size) != cell.pn[k])
            return 0;
        // The names may be the same while the character they point to was redrawn, hence this
        // second test.
        if (!r_bge_units_current(cell.unit[k], cs.units, cell.version)) return 0;
    }
    return 1;
}

// Twins: cells whose pattern names equal those of a cell already composed. Per hash slot 0
// or 1 + the index of the last cell built with those names; cleared when the cached screens
// or their codes change.
u16 s_cbc_tw[4096];
u32 s_cbc_tw_ns;
u32 s_cbc_tw_code[4];

// The top 12 bits of the product choose one of 4096 slots. Different names can share a slot, so
// the caller compares them with same_names.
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
    // VRAM names are not read again here: a cell whose names have since changed still shows those
    // in pn, and these are what a twin needs.
    if (m.gen != st.gen) return 0;
    for (int k = 0; k < g_bge_cbc.n; k++)
        if (!r_bge_units_current(m.unit[k], st.cs[k].units, m.version)) return 0;
    return 1;
}

// Needs first < end <= 64. Names and units are read for the whole run first, then twins are sorted
// out, the rest composed, the late copies made and the cells marked valid.
void cbc_build(u32 row, u32 first, u32 end) {
    cbc_store &st = *s_store;
    const u8 *vr = r_bge_vram();
    const int n = g_bge_cbc.n;
    static cell_name names[4][64];
    static s16 twin_of[64]; // -1: built here; else the index of the cell it copies afterwards
    for (int k = 0; k < n; k++) {
        const bge_cache_screen &cs = st.cs[k];
        for (u32 c = first; c < end; c++) {
            u32 off = (cs.plane + (row * 64 + c) * cs.pn_size) & 0x7FFFF;
            cbc_cell &cell = st.cells[row * 64 + c];
            cell.pn[k] = r_bge_read_name(vr, off, cs.pn_size);
            r_bge_to_cell_name(vr, cs.su.screen, off, &names[k][c]);
            cell.unit[k] = u16(names[k][c].chr & 0x3FFF);
            // Checked before composing, so that a change not yet noticed gets its version now, not
            // above the version the cell is given at the end.
            for (u32 u = 0; u < cs.units; u++)
                r_bge_unit_check((cell.unit[k] + u) & (BGE_VRAM_UNITS - 1));
        }
    }
    // These cells now have new names but old dots. Generation 0 keeps cbc_cell_current from
    // offering them as twins until they are built.
    for (u32 c = first; c < end; c++) st.cells[row * 64 + c].gen = 0;
    const u32 base = row * 64;
    for (u32 c = first; c < end; c++) {
        u32 idx = base + c;
        const cbc_cell &cell = st.cells[idx];
        u32 slot = twin_slot(cell, n);
        u32 e = s_cbc_tw[slot];
        twin_of[c] = -1;
        // The slot's cell may be this one, or may have been given other names since it was
        // entered.
        if (e != 0 && e - 1 != idx && same_names(st.cells[e - 1], cell, n)) {
            u32 m = e - 1;
            if (m >= base + first && m < idx) { // built in this run: copied afterwards
                // Only a cell composed in this run is taken as the source, so the late copies
                // never depend on one another.
                if (twin_of[m - base] == -1) {
                    twin_of[c] = s16(m);
                    continue;
                }
            } else if (cbc_cell_current(st.cells[m])) {
                cbc_copy_cell(idx, m);
                // -2 marks a cell already copied, which both loops below pass over.
                twin_of[c] = -2;
                continue;
            }
        }
        // Stored plus one so that 0 can mean empty; the highest index gives 4096, which fits.
        s_cbc_tw[slot] = u16(1 + idx);
    }
    for (u32 c0 = first; c0 < end;) {
        if (twin_of[c0] != -1) {
            c0++;
            continue;
        }
        // Neighbouring cells to be composed are joined: columns 10 to 12 make 24 dots, decoded to
        // scratch dots 0 to 23 and composed from plane dot 80.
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
    // Done last because the sources in this run have their dots only now.
    for (u32 c = first; c < end; c++)
        if (twin_of[c] >= 0) cbc_copy_cell(base + c, u32(twin_of[c]));
    for (u32 c = first; c < end; c++) {
        st.cells[base + c].gen = st.gen;
        // The units were checked above, so this counter covers their versions and a later change
        // gets a higher one.
        st.cells[base + c].version = g_bge_vb.counter;
    }
    // Includes the copied cells, which is why the statistics show them in brackets.
    g_bge_cbc.cells_made += end - first;
}

// Reads the unit numbers from the cells, so it must run after stale cells of the span were built.
// The pages cover both names and characters of each cached screen.
void cbc_row_record(bge_row_record *r, u32 row, u32 first, u32 cols) {
    cbc_store &st = *s_store;
    std::memset(r->pages, 0, sizeof r->pages);
    for (int k = 0; k < g_bge_cbc.n; k++) {
        const bge_cache_screen &cs = st.cs[k];
        r_bge_mark_names(r->pages, cs.plane + row * 64 * cs.pn_size, cs.pn_size, first, cols);
        for (u32 i = 0; i < cols; i++) {
            u32 u = st.cells[row * 64 + ((first + i) & 63)].unit[k];
            r_bge_mark_range(r->pages, u * 32, cs.units * 32);
        }
    }
    r->stamp = g_bge_vb.cur;
    r->wraps = g_memw_wraps;
    r->gen = st.gen;
    r->first = first;
    r->cols = cols;
}

// Leaves each cell of the span valid. With first 60, cols 10 and all of them stale, it builds 60
// to 63 and then 0 to 5.
void cbc_check_row(u32 row, u32 first, u32 cols) {
    bge_row_record *rec = &s_store->rows[row];
    if (r_bge_rowrec_same(rec, s_store->gen, first, cols)) return;
    g_bge_cbc.cells_checked += cols;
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
    // A row that keeps changing is recorded on its first three misses and then on one in eight,
    // which saves marking its pages. An older record left in place does no harm: it fails again
    // and the cells are checked singly.
    if (rec->misses <= 3 || rec->misses == 11) cbc_row_record(rec, row, first, cols);
}

int planes_ready(void) {
    // The store stands for the planes as well, since a failure frees them all. The planes may
    // start with random contents because the zeroed cells belong to no generation in use.
    if (s_store) return 1;
    g_bge_cbc.final32 = static_cast<u32 *>(std::malloc(BGE_PLANE_DOTS * sizeof(u32)));
    g_bge_cbc.top32 = static_cast<u32 *>(std::malloc(BGE_PLANE_DOTS * sizeof(u32)));
    g_bge_cbc.key16 = static_cast<u16 *>(std::malloc(BGE_PLANE_DOTS * sizeof(u16)));
    g_bge_cbc.final565 = static_cast<u16 *>(std::malloc(BGE_PLANE_DOTS * sizeof(u16)));
    g_bge_cbc.top555 = static_cast<u16 *>(std::malloc(BGE_PLANE_DOTS * sizeof(u16)));
    s_store = static_cast<cbc_store *>(std::calloc(1, sizeof(cbc_store)));
    if (g_bge_cbc.final32 && g_bge_cbc.top32 && g_bge_cbc.key16 && g_bge_cbc.final565 &&
        g_bge_cbc.top555 && s_store)
        return 1;
    std::free(g_bge_cbc.final32);
    std::free(g_bge_cbc.top32);
    std::free(g_bge_cbc.key16);
    std::free(g_bge_cbc.final565);
    std::free(g_bge_cbc.top555);
    std::free(s_store);
    g_bge_cbc.final32 = g_bge_cbc.top32 = nullptr;
    g_bge_cbc.key16 = g_bge_cbc.final565 = g_bge_cbc.top555 = nullptr;
    s_store = nullptr;
    return 0;
}

// The offset state of register bit b: 1 + its select bit, 0 when disabled or all zero.
u8 offset_state(int b, const s16 *offv) {
    const bge_live &l = g_rlive;
    if (!((l.offset_enable >> b) & 1)) return 0;
    int s = (l.offset_select >> b) & 1;
    // offv holds two sets of three values. A set of zeros counts as disabled, so that it matches a
    // screen without offset; select bit 1 with values 16, 0, 0 gives 2.
    if (!offv[3 * s] && !offv[3 * s + 1] && !offv[3 * s + 2]) return 0;
    return u8(1 + s);
}

} // namespace

int r_bge_cbc_frame(const int *list, int count, int width, int row0, int row1, int margin,
                    const s16 *offv) {
    const bge_live &l = g_rlive;
    int n = 0, ref = -1;
    int top = 0;
    for (int i = 0; i < count && n < 4; i++) {
        int r = list[i];
        if (!r_bge_cache_layer_ok(r, width)) continue;
        const bge_screen &b = l.screen[r];
        // Screens share the planes only if they scroll by the same whole dots as the first one
        // accepted; the fraction is ignored.
        if (ref >= 0 && ((b.scroll_x >> 16) != (l.screen[ref].scroll_x >> 16) ||
                         (b.scroll_y >> 16) != (l.screen[ref].scroll_y >> 16)))
            continue;
        if (ref < 0) ref = r;
        g_bge_cbc.screens[n] = r;
        // Taken from the place in the list, not from k, so skipped layers leave gaps and earlier
        // screens keep the higher code.
        g_bge_cbc.codes[n] = 7 - i;
        n++;
        int p = l.screen_prio[r];
        // The highest priority any dot of this screen can have, since the name may set the lowest
        // bit.
        if (l.special_prio[r] == 1) p = (p & 6) | 1;
        if (p > top) top = p;
    }
    if (n == 0) return 0;
    u32 back = r_bge_rgb555(r_bge_vr16(r_bge_vram(), u32(l.back_addr)));
    // The planes hold one back colour, so a line with another one rules out the cache for this
    // composition.
    if (l.back_per_line)
        for (int r = row0; r < row1; r++)
            if (r_bge_rgb555(r_bge_vr16(r_bge_vram(), u32(l.back_addr) + 2u * u32(r))) != back)
                return 0;
    u8 bit_state[7];
    for (int b = 0; b < 7; b++) bit_state[b] = offset_state(b, offv);
    g_bge_cbc.back_off = bit_state[5];
    for (int r = 0; r < BGE_LAYERS; r++)
        g_bge_cbc.off_state[r] = r == BGE_LAYER_BACK ? 0 : bit_state[LAYER_BIT[r]];
    // A composed dot may mix several screens and the back, so it can take only one colour offset,
    // and all must agree on it.
    for (int k = 0; k < n; k++)
        if (g_bge_cbc.off_state[g_bge_cbc.screens[k]] != g_bge_cbc.back_off) return 0;
    if (!planes_ready()) {
        // Unlike a missing snapshot, a missing plane is not tried again.
        g_bge_vb.caches_off = 1;
        return 0;
    }
    cbc_store &st = *s_store;
    g_bge_cbc.n = n;
    g_bge_cbc.top_prio = top;
    g_bge_cbc.sprite_merge = l.cc_ratio_mode == 0;
    for (int k = 0; k < n; k++) g_bge_cbc.cached[g_bge_cbc.screens[k]] = 1;
    for (int i = 0; i < count; i++) {
        int r = list[i];
        if (r == BGE_LAYER_SPRITE || g_bge_cbc.cached[r]) continue;
        int reg = r == BGE_RBG1 ? 0 : r;
        int p = l.screen_prio[reg];
        // The lowest priority a dot here can have, compared with the highest of the cached
        // screens, so above holds for each dot.
        if (l.special_prio[reg] == 1) p &= 6;
        g_bge_cbc.above[r] = p > top && g_bge_cbc.sprite_merge;
    }
    std::memset(g_bge_cbc.ratio_of_code, 0, sizeof g_bge_cbc.ratio_of_code);

    cbc_key key;
    // Unused screens and pads must be zero, because the key is compared byte by byte.
    std::memset(&key, 0, sizeof key);
    key.n = u32(n);
    for (int k = 0; k < n; k++) {
        bge_cache_screen &cs = st.cs[k];
        r_bge_gather_screen(&cs, g_bge_cbc.screens[k]);
        const bge_screen *b = cs.su.screen;
        // Lets the ratio be found from the code in the low three bits of a key.
        g_bge_cbc.ratio_of_code[g_bge_cbc.codes[k]] = cs.su.ratio;
        key.screens[k] = u32(g_bge_cbc.screens[k]);
        // The codes go into the composed keys, so a change of the list order invalidates.
        key.codes[k] = u32(g_bge_cbc.codes[k]);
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
    key.cram_ver = g_bge_vb.cram_ver;
    // A new generation makes all cells stale at once, but they are rebuilt only as they come into
    // view. A zeroed key has n = 0 and so always differs here.
    if (std::memcmp(&key, &st.key, sizeof key) != 0) {
        st.key = key;
        st.gen = r_bge_next_key(st.gen);
    }
    u32 codes[4] = {};
    for (int k = 0; k < n; k++) codes[k] = u32(g_bge_cbc.codes[k]);
    // Other changes of the set-up need no clearing, as cbc_cell_current refuses cells of an older
    // generation.
    if (s_cbc_tw_ns != u32(n) || std::memcmp(codes, s_cbc_tw_code, sizeof codes) != 0) {
        std::memset(s_cbc_tw, 0, sizeof s_cbc_tw);
        s_cbc_tw_ns = u32(n);
        std::memcpy(s_cbc_tw_code, codes, sizeof codes);
    }
    // The RGB565 writers mix RGB555 colours: colour RAM of RGB555 words and no RGB888 cells.
    g_bge_cbc.use16 = l.cram_mode <= 1;
    for (int k = 0; k < n; k++)
        if (st.cs[k].mode == 4) g_bge_cbc.use16 = 0;
    st.back = back;
    st.back_ratio = l.back_ratio;
    st.add = l.cc_add_mode;
    st.ratio_sel = l.cc_ratio_mode;

    const bge_screen &rb = l.screen[ref];
    // The margin lies left of the screen: scroll 10 with margin 16 gives -6, which wraps to
    // plane_x 506.
    s64 hpos = s64(rb.scroll_x) - s64(margin) * 65536;
    g_bge_cbc.plane_x = u32(s32(hpos >> 16)) & 0x1FF;
    g_bge_cbc.scroll_y = rb.scroll_y;
    u32 y0, x0, rows, cols;
    r_bge_visible_cells(hpos, rb.scroll_y, row0, row1, width, &y0, &x0, &rows, &cols);
    // Rows wrap like columns: y0 62 with 30 rows checks 62, 63 and then 0 to 27.
    for (u32 i = 0; i < rows; i++) cbc_check_row((y0 + i) & 63, x0, cols);
    return 1;
}

void r_bge_cbc_forget(void) {
    if (s_store) {
        // The planes stay allocated; with the key and generations zero, the next composition
        // builds its cells anew.
        std::memset(s_store, 0, sizeof *s_store);
    }
    std::memset(s_cbc_tw, 0, sizeof s_cbc_tw);
    s_cbc_tw_ns = 0;
}

void r_bge_cbc_poison_for_test(u32 px, u32 py) {
    if (!s_store) return;
    size_t at = size_t(py & 511) * CBC_ROW + (px & 511);
    // Flips the top bit of each colour channel in both formats, so a second call on the same dot
    // restores it. Dots 0 to 7 are changed in their repeated copy too.
    g_bge_cbc.final32[at] ^= 0x00808080;
    g_bge_cbc.final565[at] ^= 0x8410;
    if ((px & 511) < 8) {
        g_bge_cbc.final32[at + 512] ^= 0x00808080;
        g_bge_cbc.final565[at + 512] ^= 0x8410;
    }
}
