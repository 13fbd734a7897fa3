// Background true alpha per picture line: the dots of each normal screen that belong to a
// dither pattern of its cells (removed in the other phase) and its holes (filled there),
// found from the cell classification and reused from line to line and picture to picture.
#include "video/bge_local.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int PRC_RECORDS = 128; // screen x 32 + (cell row & 31)
constexpr int PRC_COLS = 98;     // a line's columns and four spare on each side
constexpr int SCRATCH_COLS = PRC_COLS + 2;
constexpr int MAP_ROWS = 256; // cell rows of the highest map

// The relevance answer of a screen's last line.
struct pa_rel_rec {
    u32 epoch, row, x;
    s32 width;
    u8 mode, answer;
};

constexpr u32 MAP_COLS_MAX = 256; // cell columns of the widest map

// Which cell columns of a map cell row hold a dither candidate, kept while the classification
// and the screen's set-up stay (a scroll reads them without looking at a cell).
struct pa_rows_rec {
    u32 cls_epoch, row, setup, map_cols;
    u8 mode, valid;
    u8 bits[MAP_COLS_MAX / 8];
};

// The contexts of one cell row over a window of map columns.
struct prc_rec {
    u32 cls_epoch, row, setup, map_cols, first, count;
    u8 mode, valid;
    u8 any[PRC_COLS];
    pcell_mask mask[PRC_COLS];
};

// The columns of the current cell row of a screen with the masks that apply to them.
struct pa_row_rec {
    u32 epoch, row, x;
    s32 width, mode, count;
    u8 ratio, msb; // the screen's ratio; the flag from the colour RAM top bit
    const pcell_mask *mask[COLUMN_MAX];
    cell_column cols[COLUMN_MAX];
};

u32 s_pa_setup[4];
u32 s_pa_setup_epoch;
pa_rel_rec s_pa_rel[4];
pa_rows_rec s_pa_rows[4][MAP_ROWS];
prc_rec *s_prc;
pa_row_rec s_pa_row[4];

// Scratch of a row context build: three map rows of cells and their candidate bits.
pctx_cell s_sc_cell[3][SCRATCH_COLS];
u8 s_sc_cand[3][SCRATCH_COLS];

u32 setup_key(const bge_screen &b) {
    u32 h = PA_FNV_BASIS;
    for (int p = 0; p < 16; p++) h = (h ^ u32(b.plane[p])) * PA_FNV_PRIME;
    const u32 f = u32(b.char2x2) << 4 | u32(b.one_word) << 8 | u32(b.plane_size) |
                  u32(b.char_mode) << 9 | u32(b.colour_mode) << 12 | u32(b.supplement) << 16;
    return (f ^ h) * PA_FNV_PRIME;
}

void setup_keys_refresh(void) {
    for (int s = 0; s < 4; s++) s_pa_setup[s] = setup_key(g_rlive.screen[s]);
    s_pa_setup_epoch = g_bge_chip.epoch;
}

// The map of one screen line, as the cell lookups need it.
struct pa_map {
    const screen_setup *su;
    int mode;
    u32 xmask, ymask;
    u32 char_bytes; // 32 or 64
};

// The cell of map column mx (dots, wrapped) on the map row of req (map line my): its
// character address and palette base. The pattern name is read only when its offset differs
// from *last_off (then *pn and *last_off are updated).
void cell_at(const pa_map &m, const column_request &req, u32 mx, u32 my, pattern_name *pn,
             u32 *last_off, pctx_cell *out) {
    const bge_screen *b = m.su->screen;
    const u32 off = r_bge_pn_offset(m.su, &req, mx) & BGE_VRAM_MASK;
    if (off != *last_off) {
        r_bge_pn_decode(r_bge_vram(), b, off, pn);
        *last_off = off;
    }
    u32 addr = pn->chr * 32;
    if (b->char2x2) {
        const u32 half_row = ((my & 15) ^ (pn->vflip ? 15u : 0u)) >> 3;
        addr += half_row * 2 * m.char_bytes + (((mx >> 3) & 1) ^ pn->hflip) * m.char_bytes;
    }
    out->addr = addr;
    out->pal = r_bge_palette_base(m.mode, pn->pal, u32(m.su->cram_offset) * 256);
    out->hflip = pn->hflip;
    out->vflip = pn->vflip;
    out->present = 1;
}

// Sets the bit of every cell column of map line y's cell row whose character is a candidate.
void row_candidates(const pa_map &m, u32 y, u32 map_cols, u8 *bits) {
    std::memset(bits, 0, MAP_COLS_MAX / 8);
    column_request req;
    r_bge_nbg_request(&req, m.su, m.mode, y);
    pattern_name pn{};
    u32 last_off = ~0u, last_addr = ~0u;
    int last_cand = 0;
    pctx_cell c;
    for (u32 col = 0; col < map_cols; col++) {
        cell_at(m, req, col * 8, y, &pn, &last_off, &c);
        if (c.addr != last_addr) {
            last_cand = (r_bge_pcell_class(c.addr, m.mode) & 2) != 0;
            last_addr = c.addr;
        }
        if (last_cand) bits[col >> 3] |= u8(1u << (col & 7));
    }
}

// 1 when a cell column holding any of the width dots from map x (wrapped) has its bit set;
// map_cols is a power of two.
int columns_hit(const u8 *bits, u32 map_cols, u32 x, int width) {
    const u32 n = ((x & 7) + u32(width) + 7) >> 3;
    u32 col = (x >> 3) & (map_cols - 1);
    for (u32 i = 0; i < n && i < map_cols; i++, col = (col + 1) & (map_cols - 1)) {
        // A whole byte of columns at once where it lies inside the range.
        if (!(col & 7) && n - i >= 8) {
            if (bits[col >> 3]) return 1;
            i += 7;
            col += 7;
            continue;
        }
        if ((bits[col >> 3] >> (col & 7)) & 1) return 1;
    }
    return 0;
}

// Builds the row contexts of line y's cell row for the n columns from map column first.
void prc_build(prc_rec *rec, const pa_map &m, u32 y, u32 first, int n, u32 map_cols, u32 setup) {
    const u32 count = u32(n) + 8 < map_cols ? u32(n) + 8 : map_cols;
    const u32 fc = (first + map_cols - (count - u32(n)) / 2) % map_cols;
    for (int k = 0; k < 3; k++) {
        const u32 yy = (y + 8 * u32(k) - 8) & m.ymask;
        column_request req;
        r_bge_nbg_request(&req, m.su, m.mode, yy);
        pattern_name pn{};
        u32 last_off = ~0u;
        for (u32 p = 0; p < count + 2; p++) {
            const u32 col = (fc + map_cols - 1 + p) % map_cols;
            pctx_cell &c = s_sc_cell[k][p];
            cell_at(m, req, col * 8, yy, &pn, &last_off, &c);
            s_sc_cand[k][p] = (r_bge_pcell_class(c.addr, m.mode) & 2) != 0;
        }
    }
    for (u32 j = 0; j < count; j++) {
        int cand = 0;
        for (int k = 0; k < 3; k++)
            cand |= s_sc_cand[k][j] | s_sc_cand[k][j + 1] | s_sc_cand[k][j + 2];
        rec->any[j] = 0;
        if (!cand) continue;
        pctx_cell nine[9];
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++) nine[3 * k + i] = s_sc_cell[k][j + u32(i)];
        rec->any[j] = u8(r_bge_pcell_ctx(nine, m.mode, &rec->mask[j]));
    }
    // Taken after the build: a mask store that started again meanwhile changed no answer.
    rec->cls_epoch = r_bge_palpha_class_epoch();
    rec->row = y >> 3;
    rec->setup = setup;
    rec->map_cols = map_cols;
    rec->first = fc;
    rec->count = count;
    rec->mode = u8(m.mode);
    rec->valid = 1;
    g_bge_pa_counts.row_builds++;
}

int mark_screen(int s, int line, int width, int margin) {
    if (width > BGE_LINE_DOTS) width = BGE_LINE_DOTS;
    if (width <= 0) return 0;
    const bge_screen &b = g_rlive.screen[s];
    if (b.bitmap || b.colour_mode > 1 || b.trans_off) return 0;
    s32 step_y = 0x10000;
    if (s <= 1) {
        if (b.step_x != 0x10000) return 0;
        step_y = b.step_y;
    }
    const u32 ymask = (b.plane_size & 2) ? 0x7FFu : 0x3FFu;
    const u32 xmask = (b.plane_size & 1) ? 0x7FFu : 0x3FFu;
    const u32 y = u32((s64(b.scroll_y) + s64(line) * step_y) >> 16) & ymask;
    const u32 x = u32((s64(b.scroll_x) - s64(margin) * 65536) >> 16) & xmask;
    const int mode = b.colour_mode;
    const u32 row = y >> 3;

    // Most lines end here: no candidate in this cell row or the ones above and below.
    pa_rel_rec &rel = s_pa_rel[s];
    if (!(rel.epoch == g_bge_chip.epoch && rel.row == row && rel.x == x && rel.width == width &&
          rel.mode == mode)) {
        if (s_pa_setup_epoch != g_bge_chip.epoch) setup_keys_refresh();
        screen_setup su;
        r_bge_setup_screen(&su, s);
        const pa_map m = {&su, mode, xmask, ymask, mode ? 64u : 32u};
        const u32 map_cols = (xmask + 1) >> 3;
        int answer = 0;
        for (int k = 0; k < 3 && !answer; k++) {
            const u32 yy = (y + 8 * u32(k) - 8) & ymask;
            pa_rows_rec &e = s_pa_rows[s][yy >> 3];
            if (!(e.valid && e.cls_epoch == r_bge_palpha_class_epoch() && e.row == (yy >> 3) &&
                  e.setup == s_pa_setup[s] && e.map_cols == map_cols && e.mode == mode)) {
                row_candidates(m, yy, map_cols, e.bits);
                // Taken after the build, as a classification may start the store again.
                e.cls_epoch = r_bge_palpha_class_epoch();
                e.row = yy >> 3;
                e.setup = s_pa_setup[s];
                e.map_cols = map_cols;
                e.mode = u8(mode);
                e.valid = 1;
            }
            answer = columns_hit(e.bits, map_cols, x, width);
        }
        rel = pa_rel_rec{g_bge_chip.epoch, row, x, width, u8(mode), u8(answer)};
    }
    if (!rel.answer) return 0;

    pa_row_rec &pr = s_pa_row[s];
    if (!(pr.epoch == g_bge_chip.epoch && pr.row == row && pr.x == x && pr.width == width &&
          pr.mode == mode && pr.count)) {
        if (s_pa_setup_epoch != g_bge_chip.epoch) setup_keys_refresh();
        pr.epoch = g_bge_chip.epoch;
        pr.row = row;
        pr.x = x;
        pr.width = width;
        pr.mode = mode;
        pr.count = 0;
        screen_setup su;
        r_bge_setup_screen(&su, s);
        pr.ratio = su.ratio;
        pr.msb = su.cc_enable == 1 && su.cc_mode == 3;
        column_request req;
        r_bge_nbg_request(&req, &su, mode, y);
        const column_list *list = r_bge_columns_for(s, &req, mode, y, x, width);
        const int n = list->count;
        std::memcpy(pr.cols, list->cols, sizeof(cell_column) * size_t(n));
        if (n == 0) return 0;

        const pa_map m = {&su, mode, xmask, ymask, mode ? 64u : 32u};
        const u32 map_cols = (xmask + 1) >> 3;
        const u32 first = (x >> 3) % map_cols;
        prc_rec &rec = s_prc[s * 32 + int(row & 31)];
        if (!(rec.valid && rec.cls_epoch == r_bge_palpha_class_epoch() && rec.row == row &&
              rec.mode == mode && rec.setup == s_pa_setup[s] && rec.map_cols == map_cols &&
              (first + map_cols - rec.first) % map_cols + u32(n) <= rec.count))
            prc_build(&rec, m, y, first, n, map_cols, s_pa_setup[s]);
        const u32 p0 = (first + map_cols - rec.first) % map_cols;
        for (int j = 0; j < n; j++)
            pr.mask[j] = rec.any[p0 + u32(j)] ? &rec.mask[p0 + u32(j)] : nullptr;
        pr.count = n;
    }

    // The marks: nothing is written before the first marked column.
    const u32 r0 = b.char2x2 ? (y & 15) : (y & 7);
    const u32 rflip = b.char2x2 ? 15 : 7;
    u8 *t = g_bge_line.pa_t[s];
    int pos = 0, marked = 0, first_dot = BGE_LINE_DOTS, last_dot = -1;
    for (int i = 0; i < pr.count; i++) {
        const cell_column &c = pr.cols[i];
        const int dots = c.dots;
        const pcell_mask *mk = pr.mask[i];
        const u32 r = (c.vflip ? rflip - r0 : r0) & 7;
        if (!mk || !(mk->see[r] | mk->holes[r])) {
            if (marked) std::memset(t + pos, 0, size_t(dots));
            pos += dots;
            continue;
        }
        if (!marked) {
            std::memset(t, 0, size_t(pos));
            marked = 1;
        }
        for (int k = 0; k < dots; k++) {
            const int j = pos + k;
            const u32 d = ((u32(c.first_dot) + u32(k)) & 7) ^ c.hflip;
            const u32 bit = 1u << d;
            if (mk->see[r] & bit) {
                t[j] = 1;
            } else if (mk->holes[r] & bit) {
                const u32 idx = (mk->fill[8 * r + d] + c.colour_base) & g_bge_chip.cram_mask;
                t[j] = 2;
                g_bge_line.pa_rgb[s][j] = g_bge_chip.cram_rgb[idx];
                g_bge_line.pa_prio[s][j] = c.priority;
                g_bge_line.pa_flags[s][j] = pr.msb ? g_bge_chip.cram_msb[idx] : c.cc;
                g_bge_line.pa_ratio[s][j] = pr.ratio;
            } else {
                t[j] = 0;
                continue;
            }
            if (j < first_dot) first_dot = j;
            last_dot = j;
        }
        pos += dots;
    }
    if (!marked || last_dot < first_dot) return 0;
    g_bge_line.pa_x0[s] = first_dot;
    g_bge_line.pa_x1[s] = last_dot;
    return 1;
}

} // namespace

int r_bge_palpha_screen(int screen, int line, int width, int margin) {
    if (screen < 0 || screen > 3 || !s_prc) return 0;
    if (mark_screen(screen, line, width, margin)) return 1;
    g_bge_line.pa_x0[screen] = 0;
    g_bge_line.pa_x1[screen] = -1;
    return 0;
}

int r_bge_palpha_line(const int *list, int count, int r, int n, int margin) {
    if (!s_prc) return 0;
    if (r == g_bge_comp.row0 || g_bge_chip.epoch != s_pa_setup_epoch) setup_keys_refresh();
    int mask = 0;
    for (int i = 0; i < count && i < 7; i++) {
        const int L = list[i];
        if (L >= 0 && L <= 3 && r_bge_palpha_screen(L, r, n, margin)) mask |= 1 << L;
    }
    return mask;
}

int r_bge_palpha_rows_alloc(void *(*alloc)(size_t bytes)) {
    if (!s_prc) s_prc = static_cast<prc_rec *>(alloc(sizeof(prc_rec) * PRC_RECORDS));
    if (!s_prc) return 0;
    std::memset(s_prc, 0, sizeof(prc_rec) * PRC_RECORDS);
    return 1;
}

void r_bge_palpha_rows_free(void) {
    std::free(s_prc);
    s_prc = nullptr;
}
