// The older console's video chip drawn into picture lines: scrolled planes, the window,
// sprites with their per-line limits, priorities, shadow and highlight.
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The colour tables, shared by every record and rebuilt when the colours drawn differ from
// the ones they were built from.
pel_vdp_colours s_colours;
u16 s_colours_cram[64];
int s_colours_built;

inline u32 vram16(const pel_vdp *v, u32 address) {
    return u32(v->vram[address & 0xFFFFu]) << 8 | v->vram[(address + 1) & 0xFFFFu];
}

constexpr u64 ONES = PEL_DOTS_ONES;

inline u64 nonzero(u64 x) {
    return pel_dots_nonzero(x);
}

// Eight dots d put into layer where it holds none yet (0).
inline void under(u8 *layer, u64 d) {
    u64 old;
    std::memcpy(&old, layer, 8);
    old |= d & ((nonzero(old) ^ ONES) * 0xFF);
    std::memcpy(layer, &old, 8);
}

inline int plane_cells(int bits) {
    return bits == 1 ? 64 : bits == 3 ? 128 : 32;
}

// The layer attributes of a name-table entry: palette at bits 4-5, priority at bit 7.
inline u8 entry_attr(u32 entry) {
    return u8(((entry >> 9) & 0x30) | ((entry >> 8) & 0x80));
}

// Dots col .. col + n - 1 (within one cell) of an entry's pattern row, full form, or with
// `plain` the dots of colour 0 as 0.
inline void cell_dots(const pel_vdp *v, u32 entry, int row, int col, int n, int plain, u8 *out) {
    if (entry & 0x1000) row = 7 - row;
    const u8 *p = v->vram + (entry & 0x7FF) * 32 + row * 4;
    const u8 attr = entry_attr(entry);
    u8 d[8];
    for (int i = 0; i < 4; i++) {
        d[2 * i] = p[i] >> 4;
        d[2 * i + 1] = p[i] & 15;
    }
    for (int i = 0; i < n; i++) {
        const u8 c = d[(entry & 0x0800) ? 7 - (col + i) : col + i];
        out[i] = plain && !c ? 0 : attr | c;
    }
}

// A whole cell's eight dots, as cell_dots(v, entry, row, 0, 8, plain, out) gives them, eight
// bytes at a time: every step is per byte, so the host's byte order does not matter.
inline void cell8(const pel_vdp *v, u32 entry, int row, int plain, u8 *out) {
    if (entry & 0x1000) row = 7 - row;
    const u8 *p = v->vram + (entry & 0x7FF) * 32 + row * 4;
    const u64 m = pel_dots_pattern(p, entry & 0x0800);
    u64 o = m | ONES * entry_attr(entry);
    if (plain) o &= nonzero(m) * 0xFF;
    std::memcpy(out, &o, 8);
}

// --- Plane lines and sprite lists kept between pictures (pel_vdp_render_320) ---------------
//
// A picture's plane lines mostly come from rows of cells that the previous pictures showed
// too, so a decoded row of a plane is kept and used again while the video memory it came from
// (its row of name entries and the patterns they name) is unchanged. The memory is compared
// with a copy of itself once a picture, in 32-byte blocks (one pattern each); a block that
// differs takes a new epoch, and a kept row is good while none of its blocks is newer than it.
// Within a picture the video memory does not change, so a row checked once holds for it.
constexpr int KEEP_SLOTS = 4096;               // kept plane rows, one per name-row address and row
constexpr int KEEP_MAX_DOTS = 512;             // planes up to 64 cells wide are kept
constexpr int KEEP_DOTS = KEEP_MAX_DOTS + 320; // a row, then its own start again
constexpr int KEEP_BLOCKS = 0x10000 / 32;
constexpr int KEEP_GROUP_SHIFT = 6; // 32 groups of 64 blocks

// A kept row's key and age; its dots are apart, so that the keys of a picture stay few lines.
struct kept_row {
    u16 row_at; // address of the row's first name entry
    u8 row;     // pattern row 0-7
    u8 cells;   // cells in the row (32 or 64)
    u8 plain;   // colour 0 drawn as 0
    u8 used;
    u32 epoch;   // the epoch in which the row was last found as its memory holds it
    u32 checked; // the picture in which it was last found good
    u32 groups;  // bit g: one of its blocks is in group g
};

struct kept_lines {
    u8 vram[0x10000]; // the video memory as the last picture began
    u32 block_epoch[KEEP_BLOCKS];
    u32 group_epoch[KEEP_BLOCKS >> KEEP_GROUP_SHIFT]; // the latest of the group's blocks
    u32 epoch, picture;
    int primed;
    // The sprites of each line in link order, for the sprite table and width they were read
    // with (a line's registers may differ from the picture's start).
    u32 sprite_table;
    int sprite_w;
    u8 on_count[PEL_VDP_LINES];
    u8 on_line[PEL_VDP_LINES][20];
    kept_row rows[KEEP_SLOTS];
    u8 dots[KEEP_SLOTS][KEEP_DOTS];
};

// For the process: allocated zeroed at first use (no keeping when that fails).
kept_lines *s_kept;
// The record whose picture pel_vdp_render_320 is drawing, else null.
const pel_vdp *s_kept_vdp;

// Compares the video memory with the copy of the last picture, moving on the epoch of every
// block that differs; the first time (or once the counters would wrap) forgets every row.
void kept_begin(const pel_vdp *v) {
    kept_lines *k = s_kept;
    if (!k->primed || k->epoch == ~0u || k->picture == ~0u) {
        std::memcpy(k->vram, v->vram, sizeof k->vram);
        std::memset(k->block_epoch, 0, sizeof k->block_epoch);
        std::memset(k->group_epoch, 0, sizeof k->group_epoch);
        for (kept_row &r : k->rows) r.used = 0;
        k->epoch = k->picture = 0;
        k->primed = 1;
    }
    k->picture++;
    int moved = 0;
    constexpr u32 SPAN = 1024; // compared whole first, then block by block where it differs
    for (u32 at = 0; at < 0x10000; at += SPAN) {
        if (!std::memcmp(k->vram + at, v->vram + at, SPAN)) continue;
        for (u32 b = at; b < at + SPAN; b += 32) {
            if (!std::memcmp(k->vram + b, v->vram + b, 32)) continue;
            if (!moved) k->epoch++;
            moved = 1;
            k->block_epoch[b / 32] = k->epoch;
            k->group_epoch[(b / 32) >> KEEP_GROUP_SHIFT] = k->epoch;
            std::memcpy(k->vram + b, v->vram + b, 32);
        }
    }
}

// The sprites of every line in link order as pel_vdp_sprites walks them: the walk does not
// depend on the line, only where it stops, which is where a line's list is full.
void kept_sprite_lists(const pel_vdp *v, u32 table, int w) {
    kept_lines *k = s_kept;
    const int table_size = w == 320 ? 80 : 64, per_line = w == 320 ? 20 : 16;
    k->sprite_table = table;
    k->sprite_w = w;
    std::memset(k->on_count, 0, sizeof k->on_count);
    int at = 0;
    for (int visited = 1;; visited++) {
        const u32 e = table + u32(at) * 8u;
        const int top = int(vram16(v, e) & 0x1FF) - 128;
        const int rows = 8 * ((v->vram[(e + 2) & 0xFFFFu] & 3) + 1);
        const int y0 = top < 0 ? 0 : top;
        const int y1 = top + rows > PEL_VDP_LINES ? PEL_VDP_LINES : top + rows;
        for (int y = y0; y < y1; y++)
            if (k->on_count[y] < per_line) k->on_line[y][k->on_count[y]++] = u8(at);
        const int link = v->vram[(e + 3) & 0xFFFFu] & 0x7F;
        if (link == 0 || link >= table_size || visited >= table_size) break;
        at = link;
    }
}

// Whether a kept row's name entries and patterns are as when it was last found good: no block
// of them moved to a later epoch since. Most rows have none in a group that moved, and none
// can have when the epoch has not moved.
bool kept_row_good(const kept_lines *k, const pel_vdp *v, const kept_row *r) {
    if (r->epoch == k->epoch) return true;
    int moved = 0;
    for (u32 g = r->groups; g && !moved; g &= g - 1)
        moved = k->group_epoch[std::countr_zero(g)] > r->epoch;
    if (!moved) return true;
    const u32 bytes = 2u * r->cells;
    for (u32 b = 0; b < bytes; b += 32)
        if (k->block_epoch[((r->row_at + b) & 0xFFFFu) / 32] > r->epoch) return false;
    for (u32 c = 0; c < r->cells; c++)
        if (k->block_epoch[vram16(v, r->row_at + 2u * c) & 0x7FF] > r->epoch) return false;
    return true;
}

// The dots of a plane's row of cells (cells x 8, then its first 320 again), kept or decoded.
const u8 *kept_row_dots(const pel_vdp *v, u32 row_at, int row, int cells, int plain) {
    kept_lines *k = s_kept;
    // Name rows start at multiples of 64 bytes: each address and pattern row has its own slot.
    const u32 slot = ((row_at >> 6) * 8u + u32(row) + (plain ? 0u : KEEP_SLOTS / 2)) % KEEP_SLOTS;
    kept_row *r = &k->rows[slot];
    u8 *dots = k->dots[slot];
    if (r->used && r->row_at == row_at && r->row == row && r->cells == cells && r->plain == plain) {
        if (r->checked == k->picture) return dots;
        if (kept_row_good(k, v, r)) {
            r->epoch = k->epoch;
            r->checked = k->picture;
            return dots;
        }
    }
    u32 groups = 0;
    for (u32 b = 0; b < 2u * u32(cells); b += 32)
        groups |= 1u << ((((row_at + b) & 0xFFFFu) / 32) >> KEEP_GROUP_SHIFT);
    for (int c = 0; c < cells; c++) {
        const u32 entry = vram16(v, row_at + 2u * u32(c));
        groups |= 1u << ((entry & 0x7FF) >> KEEP_GROUP_SHIFT);
        cell8(v, entry, row, plain, dots + 8 * c);
    }
    const int pw = 8 * cells;
    for (int at = pw; at < pw + 320; at += pw)
        std::memcpy(dots + at, dots, size_t(pw + 320 - at < pw ? pw + 320 - at : pw));
    r->row_at = u16(row_at);
    r->row = u8(row);
    r->cells = u8(cells);
    r->plain = u8(plain);
    r->used = 1;
    r->epoch = k->epoch;
    r->checked = k->picture;
    r->groups = groups;
    return dots;
}

// Plane p's w dots of line y: in out, or in a kept row (the pointer returned).
const u8 *plane_line(const pel_vdp *v, int y, int p, int w, int plain, u8 *out) {
    static const u8 k_hmask[4] = {0, 7, 0xF8, 0xFF};
    const u8 *r = v->regs;
    const u32 table = p ? (r[4] & 7u) * 8192u : (r[2] & 0x38u) * 1024u;
    const u32 hentry = (r[13] & 0x3Fu) * 1024u + (k_hmask[r[11] & 3] & u32(y)) * 4u + 2u * p;
    const int h = int(vram16(v, hentry) & 0x3FF);
    const int wc = plane_cells(r[16] & 3), hc = plane_cells((r[16] >> 4) & 3);
    const int pw = 8 * wc, ph = 8 * hc;
    const int per_column = r[11] & 4;
    // Plane sizes are powers of two: positions wrap by masking.
    int px = (-h) & (pw - 1);
    int x = 0;
    const int vs_plane = v->vsram[p];
    if (!per_column) {
        // One plane row for the whole line: a part cell, whole cells, a part cell.
        const int py = (y + vs_plane) & (ph - 1);
        const u32 row_at = table + u32((py >> 3) * wc) * 2u;
        const int row = py & 7;
        if (s_kept_vdp == v && pw <= KEEP_MAX_DOTS)
            return kept_row_dots(v, row_at & 0xFFFFu, row, wc, plain) + px;
        u8 part[8];
        if (px & 7) {
            int run = 8 - (px & 7);
            if (run > w) run = w;
            cell8(v, vram16(v, row_at + u32(px >> 3) * 2u), row, plain, part);
            std::memcpy(out, part + (px & 7), size_t(run));
            x = run;
            px = (px + run) & (pw - 1);
        }
        // Whole cells: the row's entries wrap at the plane's width only between cells.
        const u8 *vram = v->vram;
        for (; x + 8 <= w; x += 8) {
            const u32 at = (row_at + u32(px >> 3) * 2u) & 0xFFFFu;
            const u32 entry = at == 0xFFFFu ? vram16(v, at) : u32(vram[at]) << 8 | vram[at + 1];
            cell8(v, entry, row, plain, out + x);
            px = (px + 8) & (pw - 1);
        }
        if (x < w) {
            cell8(v, vram16(v, row_at + u32(px >> 3) * 2u), row, plain, part);
            std::memcpy(out + x, part, size_t(w - x));
        }
        return out;
    }
    while (x < w) {
        const int vs = v->vsram[(p + 2 * (x >> 4)) % PEL_VDP_VSRAM];
        const int py = (y + vs) & (ph - 1);
        int run = 8 - (px & 7);
        if (run > 16 - (x & 15)) run = 16 - (x & 15);
        if (run > w - x) run = w - x;
        const u32 entry = vram16(v, table + u32((py >> 3) * wc + (px >> 3)) * 2u);
        cell_dots(v, entry, py & 7, px & 7, run, plain, out + x);
        x += run;
        px = (px + run) & (pw - 1);
    }
    return out;
}

// The sprites of a line in link order, at most per_line of them: the walk along the links
// stops at the end of the list, a link outside the table, once it visited table_size
// entries, or at a sprite on the line beyond per_line.
int sprite_list(const pel_vdp *v, int line, u32 table, int table_size, int per_line, int *list) {
    int count = 0;
    int at = 0;
    for (int visited = 1;; visited++) {
        const u32 e = table + u32(at) * 8u;
        const int top = int(vram16(v, e) & 0x1FF) - 128;
        const int rows = 8 * ((v->vram[(e + 2) & 0xFFFFu] & 3) + 1);
        if (line >= top && line < top + rows) {
            if (count == per_line) break;
            list[count++] = at;
        }
        const int link = v->vram[(e + 3) & 0xFFFFu] & 0x7F;
        if (link == 0 || link >= table_size || visited >= table_size) break;
        at = link;
    }
    return count;
}

void window_span(const pel_vdp *v, int y, int w, int *x0, int *x1) {
    const u8 *r = v->regs;
    const int rows = 8 * (r[18] & 31);
    if ((r[18] & 0x80) ? y >= rows : y < rows) {
        *x0 = 0;
        *x1 = w;
        return;
    }
    int b = 16 * (r[17] & 31);
    if (b > w) b = w;
    if (r[17] & 0x80) {
        *x0 = b;
        *x1 = w;
    } else {
        *x0 = 0;
        *x1 = b;
    }
}

void window_line(const pel_vdp *v, int y, int w, int plain, u8 *out) {
    int x0, x1;
    window_span(v, y, w, &x0, &x1);
    if (x0 >= x1) return;
    const u32 table = (v->regs[3] & (w == 320 ? 0x3Cu : 0x3Eu)) * 1024u;
    const int cells = w == 320 ? 64 : 32;
    for (int x = x0; x < x1;) {
        int run = 8 - (x & 7);
        if (run > x1 - x) run = x1 - x;
        const u32 entry = vram16(v, table + u32((y >> 3) * cells + (x >> 3)) * 2u);
        cell_dots(v, entry, y & 7, x & 7, run, plain, out + x);
        x += run;
    }
}

void fill(u32 *dots, int w, u32 c) {
    for (int x = 0; x < w; x++) dots[x] = c;
}

} // namespace

const pel_vdp_colours *pel_vdp_colours_for(const pel_vdp *v) {
    if (s_colours_built && std::memcmp(s_colours_cram, v->cram, sizeof s_colours_cram) == 0)
        return &s_colours;
    std::memcpy(s_colours_cram, v->cram, sizeof s_colours_cram);
    for (int i = 0; i < 64; i++) {
        const u16 c = v->cram[i];
        const u32 ch[3] = {u32(c >> 1) & 7, u32(c >> 5) & 7, u32(c >> 9) & 7};
        u32 lv[3] = {0xFF000000u, 0xFF000000u, 0xFF000000u};
        for (int k = 0; k < 3; k++) {
            const int shift = 16 - 8 * k;
            lv[0] |= (ch[k] * 255 / 14) << shift;
            lv[1] |= (ch[k] * 255 / 7) << shift;
            lv[2] |= ((ch[k] + 7) * 255 / 14) << shift;
        }
        s_colours.normal[i] = lv[1];
        for (int l = 0; l < 3; l++) s_colours.levels[l * 64 + i] = lv[l];
    }
    s_colours_built = 1;
    return &s_colours;
}

void pel_vdp_planes_at(const pel_vdp *v, int line, u8 *a, u8 *b, int full, const u8 **pa,
                       const u8 **pb) {
    const int w = pel_vdp_width(v);
    *pa = plane_line(v, line, 0, w, !full, a);
    int x0, x1;
    window_span(v, line, w, &x0, &x1);
    if (x0 < x1) {
        // The window goes over plane A's dots, so they are drawn into a first.
        if (*pa != a) std::memcpy(a, *pa, size_t(w));
        window_line(v, line, w, !full, a);
        *pa = a;
    }
    *pb = plane_line(v, line, 1, w, !full, b);
}

void pel_vdp_planes(const pel_vdp *v, int line, u8 *a, u8 *b, int full) {
    const int w = pel_vdp_width(v);
    const u8 *pa, *pb;
    pel_vdp_planes_at(v, line, a, b, full, &pa, &pb);
    if (pa != a) std::memcpy(a, pa, size_t(w));
    if (pb != b) std::memcpy(b, pb, size_t(w));
}

void pel_vdp_sprites(const pel_vdp *v, int line, u8 *s1, u8 *s2,
                     const pel_sprite_look *const *looks, const u8 *sizes) {
    const int w = pel_vdp_width(v);
    const int table_size = w == 320 ? 80 : 64, per_line = w == 320 ? 20 : 16;
    const int budget = w;
    const u32 table = (v->regs[5] & (w == 320 ? 0x7Eu : 0x7Fu)) * 512u;
    std::memset(s1, 0, size_t(w));
    if (s2) std::memset(s2, 0, size_t(w));

    // The line's list, in link order.
    int list[20];
    int count;
    const kept_lines *kept = s_kept_vdp == v ? s_kept : nullptr;
    if (kept && line >= 0 && line < PEL_VDP_LINES && kept->sprite_table == table &&
        kept->sprite_w == w) {
        count = kept->on_count[line];
        for (int i = 0; i < count; i++) list[i] = kept->on_line[line][i];
    } else {
        count = sprite_list(v, line, table, table_size, per_line, list);
    }

    int used = 0, positioned = 0;
    for (int k = 0; k < count && used < budget; k++) {
        const int n = list[k];
        const u32 e = table + u32(n) * 8u;
        const int xraw = int(vram16(v, e + 6) & 0x1FF);
        if (xraw == 0) {
            if (positioned) break;
            continue;
        }
        positioned = 1;
        const u8 size = v->vram[(e + 2) & 0xFFFFu];
        const int hcells = (size & 3) + 1, wcells = ((size >> 2) & 3) + 1;
        const int sw = 8 * wcells, sh = 8 * hcells;
        const u32 entry = vram16(v, e + 4);
        const int top = int(vram16(v, e) & 0x1FF) - 128;
        const int left = xraw - 128;
        int cols = budget - used;
        if (cols > sw) cols = sw;
        used += sw;
        const int r = line - top;
        const int row = (entry & 0x1000) ? sh - 1 - r : r;
        const u8 attr = entry_attr(entry);
        const pel_sprite_look *look =
            looks && looks[n] && sizes[n] == (size & 0x0F) ? looks[n] : nullptr;
        const u32 first = (entry & 0x7FF) + u32(row >> 3), row_bytes = u32(row & 7) * 4;
        int i0 = 0, i1 = cols;
        if (left + i0 < 0) i0 = -left;
        if (left + i1 > w) i1 = w - left;
        if (look) {
            for (int i = i0; i < i1; i++) {
                const int col = (entry & 0x0800) ? sw - 1 - i : i;
                const int x = left + i;
                const u8 c1 = look->solid[row * sw + col], c2 = look->open[row * sw + col];
                if (c1 && !s1[x]) s1[x] = attr | c1;
                if (c2 && !s2[x]) s2[x] = attr | c2;
            }
            continue;
        }
        const int flip = entry & 0x0800;
        auto one_dot = [&](int i) {
            const int col = flip ? sw - 1 - i : i;
            const int x = left + i;
            const u32 pat = (first + u32((col >> 3) * hcells)) & 0x7FF;
            const u8 byte = v->vram[pat * 32 + row_bytes + u32((col & 7) >> 1)];
            const u8 c = (col & 1) ? byte & 15 : byte >> 4;
            if (!c) return;
            if (!s1[x]) s1[x] = attr | c;
            if (s2 && !s2[x]) s2[x] = attr | c;
        };
        int i = i0;
        for (; i < i1 && (i & 7); i++) one_dot(i);
        // Whole cells of the sprite eight dots at a time, each dot only where none drew yet.
        for (; i + 8 <= i1; i += 8) {
            const int cell = flip ? (sw >> 3) - 1 - (i >> 3) : i >> 3;
            const u32 pat = (first + u32(cell * hcells)) & 0x7FF;
            const u64 d = pel_dots_plain(v->vram + pat * 32 + row_bytes, flip, attr);
            if (!d) continue;
            under(s1 + left + i, d);
            if (s2) under(s2 + left + i, d);
        }
        for (; i < i1; i++) one_dot(i);
    }
}

namespace {

// pel_vdp_mix, and with wide a 256-dot line shown 320 dots wide as pel_widen_320 widens it.
void mix(const pel_vdp *v, const pel_vdp_colours *c, const u8 *a, const u8 *b, const u8 *s,
         u32 *dots, int wide) {
    const int w = pel_vdp_width(v);
    const int back = v->regs[7] & 63;
    if (!(v->regs[12] & 8)) {
        const u32 backdrop = c->normal[back];
        // The colours with the backdrop as entry 64, for a dot that no layer covers.
        u32 pal[65];
        std::memcpy(pal, c->normal, sizeof c->normal);
        pal[64] = backdrop;
        // The winner of each dot first, eight dots at a time in per-byte arithmetic, then
        // its colour. Widths are 256 or 320: whole groups of eight.
        u8 win[320];
        int x = 0;
#if defined(__SSE2__)
        // The same steps sixteen dots at a time, a byte's masks from comparisons.
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1);
        for (; x + 16 <= w; x += 16) {
            const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
            const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
            const __m128i ps = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x));
            const __m128i ap = _mm_cmplt_epi8(pa, zero), bp = _mm_cmplt_epi8(pb, zero);
            const __m128i sp = _mm_cmplt_epi8(ps, zero);
            const __m128i a_empty = _mm_cmpeq_epi8(pa, zero);
            const __m128i s_some = _mm_xor_si128(_mm_cmpeq_epi8(ps, zero), ones);
            const __m128i mb = _mm_andnot_si128(ap, _mm_or_si128(bp, a_empty));
            const __m128i ms =
                _mm_and_si128(s_some, _mm_or_si128(sp, _mm_xor_si128(_mm_or_si128(ap, bp), ones)));
            __m128i r = _mm_or_si128(_mm_andnot_si128(mb, pa), _mm_and_si128(mb, pb));
            r = _mm_or_si128(_mm_andnot_si128(ms, r), _mm_and_si128(ms, ps));
            r = _mm_or_si128(_mm_and_si128(r, _mm_set1_epi8(63)),
                             _mm_and_si128(_mm_cmpeq_epi8(r, zero), _mm_set1_epi8(64)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(win + x), r);
        }
#endif
        for (; x + 8 <= w; x += 8) {
            u64 pa, pb, ps;
            std::memcpy(&pa, a + x, 8);
            std::memcpy(&pb, b + x, 8);
            std::memcpy(&ps, s + x, 8);
            const u64 ap = (pa >> 7) & ONES, bp = (pb >> 7) & ONES, sp = (ps >> 7) & ONES;
            // Plane B over plane A when A has no priority and B has it or A is empty.
            const u64 use_b = (ap ^ ONES) & (bp | (nonzero(pa) ^ ONES));
            // The sprite over both when it has priority or neither plane has.
            const u64 use_s = nonzero(ps) & (sp | ((ap | bp) ^ ONES));
            const u64 mb = use_b * 0xFF, ms = use_s * 0xFF;
            u64 r = (pa & ~mb) | (pb & mb);
            r = (r & ~ms) | (ps & ms);
            // Entry 64, the backdrop, where no layer covers the dot.
            r = (r & ONES * 63) | (nonzero(r) ^ ONES) << 6;
            std::memcpy(win + x, &r, 8);
        }
        if (v->regs[0] & 0x20) std::memset(win, 64, 8); // the left column blanked
        if (wide && w == PEL_NARROW_DOTS) {
            // Five shown dots from each four: 0 0 1 2 3.
            for (int k = 0; k < PEL_NARROW_DOTS / 4; k++) {
                const u8 *i = win + 4 * k;
                u32 *d = dots + 5 * k;
                d[0] = d[1] = pal[i[0]];
                d[2] = pal[i[1]];
                d[3] = pal[i[2]];
                d[4] = pal[i[3]];
            }
            return;
        }
        for (x = 0; x < w; x++) dots[x] = pal[win[x]];
        return;
    }
    if (wide && w == PEL_NARROW_DOTS) {
        u32 narrow[PEL_NARROW_DOTS];
        mix(v, c, a, b, s, narrow, 0);
        pel_widen_320(narrow, dots);
        return;
    }
    for (int x = 0; x < w; x++) {
        const u8 pa = a[x], pb = b[x], ps = s[x];
        u8 p;
        if (pa & 0x80)
            p = (pa & 15) ? pa : pb;
        else if (pb & 0x80)
            p = (pb & 15) ? pb : pa;
        else
            p = (pa & 15) ? pa : pb;
        if (!(p & 15)) p = 0;
        const int some = (pa | pb) & 0x80;
        u8 shown;
        int level;
        if (ps && (!(p & 0x80) || (ps & 0x80))) {
            const int colour = ps & 15;
            if ((ps & 0x30) == 0x30 && colour >= 14) {
                shown = p;
                level = colour == 14 ? (some ? 2 : 1) : 0;
            } else if (colour == 14) {
                shown = ps;
                level = 1;
            } else {
                shown = ps;
                level = ((ps & 0x80) || some) ? 1 : 0;
            }
        } else {
            shown = p;
            level = some ? 1 : 0;
        }
        dots[x] = c->levels[level * 64 + (shown ? shown & 63 : back)];
    }
    if (v->regs[0] & 0x20) fill(dots, w < 8 ? w : 8, c->normal[back]);
}

// pel_vdp_render_line, and with wide a narrow line widened to 320 dots.
void render_line(const pel_vdp *v, int line, u32 *dots, int wide) {
    const int w = pel_vdp_width(v);
    if (!(v->regs[1] & 0x40)) {
        fill(dots, wide ? 320 : w, pel_vdp_rgb(v->cram[v->regs[7] & 63]));
        return;
    }
    if (pel_vdp_see_ready(v)) {
        if (wide && w == PEL_NARROW_DOTS) {
            u32 narrow[PEL_NARROW_DOTS];
            pel_vdp_see_line(v, line, narrow);
            pel_widen_320(narrow, dots);
        } else {
            pel_vdp_see_line(v, line, dots);
        }
        return;
    }
    const pel_vdp_colours *c = pel_vdp_colours_for(v);
    u8 a[320], b[320], s[320];
    const u8 *pa, *pb;
    pel_vdp_planes_at(v, line, a, b, v->regs[12] & 8, &pa, &pb);
    pel_vdp_sprites(v, line, s, nullptr, nullptr, nullptr);
    mix(v, c, pa, pb, s, dots, wide);
}

} // namespace

void pel_vdp_mix(const pel_vdp *v, const pel_vdp_colours *c, const u8 *a, const u8 *b, const u8 *s,
                 u32 *dots) {
    mix(v, c, a, b, s, dots, 0);
}

void pel_vdp_render_line(const pel_vdp *v, int line, u32 *dots) {
    render_line(v, line, dots, 0);
}

void pel_vdp_render_line_320(const pel_vdp *v, int line, u32 *dots320) {
    render_line(v, line, dots320, 1);
}

void pel_vdp_render(pel_vdp *v, u32 *dots, int stride, pel_vdp_line_fn fn, void *user) {
    for (int y = 0; y < PEL_VDP_LINES; y++) {
        if (fn) fn(v, y, user);
        pel_vdp_render_line(v, y, dots + ptrdiff_t(y) * stride);
    }
}

void pel_vdp_render_320(pel_vdp *v, u32 *dots, int stride, pel_vdp_line_fn fn, void *user) {
    if (!s_kept) s_kept = static_cast<kept_lines *>(std::calloc(1, sizeof(kept_lines)));
    if (s_kept) {
        kept_begin(v);
        const int w = pel_vdp_width(v);
        kept_sprite_lists(v, (v->regs[5] & (w == 320 ? 0x7Eu : 0x7Fu)) * 512u, w);
        s_kept_vdp = v;
    }
    for (int y = 0; y < PEL_VDP_LINES; y++) {
        if (fn) fn(v, y, user);
        render_line(v, y, dots + ptrdiff_t(y) * stride, 1);
    }
    s_kept_vdp = nullptr;
}

void pel_vdp_line_layers(const pel_vdp *v, int line, u8 *layers960) {
    pel_vdp_planes(v, line, layers960, layers960 + 320, 0);
    pel_vdp_sprites(v, line, layers960 + 640, nullptr, nullptr, nullptr);
}

void pel_vdp_line_sprites(const pel_vdp *v, int line, u8 *layer) {
    pel_vdp_sprites(v, line, layer, nullptr, nullptr, nullptr);
}
