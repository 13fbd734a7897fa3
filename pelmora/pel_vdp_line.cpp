// The older console's video chip drawn into picture lines: scrolled planes, the window,
// sprites with their per-line limits, priorities, shadow and highlight.
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_dots_colour.h"

#include <bit>
#include <cstdlib>
#include <cstring>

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

// Sixteen dots a byte each, in the compiler's portable vector form: every step is per byte, so
// it is the same code (and the same result) on hosts with and without vector units.
typedef u8 dots16 __attribute__((vector_size(16)));
typedef s8 dots16s __attribute__((vector_size(16)));

inline dots16 splat(u8 c) {
    return dots16{} + c;
}
inline dots16 load16(const u8 *p) {
    dots16 d;
    std::memcpy(&d, p, 16);
    return d;
}
// 0xFF where the byte's top bit (the priority) is set.
inline dots16 top_bit(dots16 d) {
    return dots16((dots16s)d < dots16s{});
}
inline dots16 is_zero(dots16 d) {
    return dots16(d == dots16{});
}
inline dots16 pick(dots16 mask, dots16 yes, dots16 no) {
    return (yes & mask) | (no & ~mask);
}

inline int plane_cells(int bits) {
    return bits == 1 ? 64 : bits == 3 ? 128 : 32;
}

// The layer attributes of a name-table entry: palette at bits 4-5, priority at bit 7.
constexpr u8 entry_attr(u32 entry) {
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

// --- Plane lines and sprite lists kept between pictures (pel_vdp_render_320, pel_vdp_render) -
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
    kept_row rows[KEEP_SLOTS];
    u8 dots[KEEP_SLOTS][KEEP_DOTS];
};

// For the process: allocated zeroed at first use (no keeping when that fails).
kept_lines *s_kept;
// The record whose picture pel_vdp_render_320 is drawing, else null.
const pel_vdp *s_kept_vdp;
// The record whose picture pel_vdp_render draws with nothing run between its lines (else
// null), and whether its colours and sprite lists were checked in this picture: they hold for
// the rest of it.
const pel_vdp *s_still_vdp;
int s_still_colours, s_still_lists;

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

typedef u64 rows2 __attribute__((vector_size(16)));

// Two pattern rows (one in each lane's low 32 bits, first byte lowest) as eight dots a lane,
// high nibble first: each byte's nibbles taken apart, then interleaved high, low.
inline rows2 spread_rows(rows2 x) {
    const dots16 b = dots16(rows2{x[0] | x[1] << 32, 0});
    const dots16 hi = (b >> 4) & 15, lo = b & 15;
    return rows2(
        __builtin_shufflevector(hi, lo, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

// What a name entry's top five bits (mirror, flip, palette, priority) make of its dots: the
// attribute on each of eight dots, a mask for turning the row round, the row's flip.
struct cell_high {
    u64 attr;
    u32 mirror;
    int row_xor;
};

struct cell_high_table {
    cell_high t[32];
    constexpr cell_high_table() : t() {
        for (u32 h = 0; h < 32; h++)
            t[h] = {ONES * entry_attr(h << 11), h & 1 ? ~0u : 0u, h & 2 ? 7 : 0};
    }
    constexpr const cell_high &operator[](u32 h) const { return t[h]; }
};
constexpr cell_high_table k_cell_high;

// A pattern row read as a little-endian word, turned round: its dots decode mirrored.
inline u32 turned_row(u32 bytes) {
    const u32 b = __builtin_bswap32(bytes);
    return (b >> 4 & 0x0F0F0F0Fu) | (b & 0x0F0F0F0Fu) << 4;
}

// Sixteen dots d put into layer where it holds none yet (0).
inline void under16(u8 *layer, dots16 d) {
    dots16 old = load16(layer);
    old |= d & is_zero(old);
    std::memcpy(layer, &old, 16);
}

// n whole cells of a plane row (from its name entries at row_at, the first at cell c0,
// wrapping at wc cells) into out, as cell8 draws each: two cells at a time, their pattern rows
// read (a mirrored row turned round as it is read) and decoded together.
void whole_cells(const pel_vdp *v, u32 row_at, int c0, int wc, int row, int plain, int n, u8 *out) {
    if constexpr (std::endian::native != std::endian::little) {
        for (int k = 0; k < n; k++)
            cell8(v, vram16(v, row_at + u32((c0 + k) & (wc - 1)) * 2u), row, plain, out + 8 * k);
        return;
    }
    const u8 *vram = v->vram;
    // The pattern row of cell k and its attributes on eight dots. Name rows start at even
    // addresses, so no entry runs past the end of video memory.
    auto gather = [&](int k, u64 *attr) -> u64 {
        const u32 at = (row_at + u32((c0 + k) & (wc - 1)) * 2u) & 0xFFFEu;
        u16 raw;
        std::memcpy(&raw, vram + at, 2);
        const u32 entry = __builtin_bswap16(raw);
        const cell_high &hi = k_cell_high[entry >> 11];
        u32 bytes;
        std::memcpy(&bytes, vram + (entry & 0x7FF) * 32 + u32(row ^ hi.row_xor) * 4, 4);
        *attr = hi.attr;
        // Without a branch: mirrored and plain cells come in no order a predictor could learn.
        return bytes ^ ((bytes ^ turned_row(bytes)) & hi.mirror);
    };
    // Two cells a step, their rows put together in registers (not stored and read back as one,
    // which the processor cannot forward from two stores).
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        u64 a0, a1;
        const u64 r0 = gather(k, &a0), r1 = gather(k + 1, &a1);
        const dots16 m = dots16(spread_rows(rows2{r0, r1}));
        dots16 o = m | dots16(rows2{a0, a1});
        if (plain) o &= ~is_zero(m);
        std::memcpy(out + 8 * k, &o, 16);
    }
    if (k < n) {
        u64 a0;
        const u64 r0 = gather(k, &a0);
        const u64 m = spread_rows(rows2{r0, 0})[0];
        u64 o = m | a0;
        if (plain) o &= nonzero(m) * 0xFF;
        std::memcpy(out + 8 * k, &o, 8);
    }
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
        // A part cell, whole cells, a part cell. The part cells go first, as eight-byte copies
        // whose spare bytes the whole cells then cover (a line is at least 256 dots).
        const int head = px & 7;
        const int whole_at = head ? 8 - head : 0;
        const int first = ((px + whole_at) & (pw - 1)) >> 3;
        const int n = (w - whole_at) >> 3, tail = (w - whole_at) & 7;
        if (tail) {
            u8 part[16] = {};
            cell8(v, vram16(v, row_at + u32((first + n) & (wc - 1)) * 2u), row, plain, part + 8);
            std::memcpy(out + w - 8, part + tail, 8);
        }
        if (head) {
            u8 part[16] = {};
            cell8(v, vram16(v, row_at + u32(px >> 3) * 2u), row, plain, part);
            std::memcpy(out, part + head, 8);
        }
        // Whole cells: the row's entries wrap at the plane's width only between cells.
        whole_cells(v, row_at, first, wc, row, plain, n, out + whole_at);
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

// A sprite table entry taken apart.
struct sprite_entry {
    s16 top;   // first line (the entry's y - 128)
    s16 xraw;  // x as stored, 0 to 511 (0 masks the rest of the line)
    u16 entry; // first pattern with mirror, flip, palette and priority
    u8 size;   // the size byte (low nibble: width and height in cells)
};

sprite_entry entry_of(const u8 *e) {
    return {s16(int((u32(e[0]) << 8 | e[1]) & 0x1FF) - 128), s16((u32(e[6]) << 8 | e[7]) & 0x1FF),
            u16(u32(e[4]) << 8 | e[5]), e[2]};
}

// The sprites of every line in link order, at most per_line of them: the walk along the links
// stops at the end of the list, a link outside the table, once it visited table_size entries,
// or, for one line, at a sprite on it beyond per_line. The walk does not depend on the line,
// only where it stops, so one walk gives every line's list; they are kept with a copy of the
// sprite table they came from and hold while the table and its address and width are as then.
struct sprite_lists {
    int valid;
    u32 table;
    int w;
    u8 bytes[PEL_VDP_SPRITES * 8]; // the table as read (wrapping at the end of video memory)
    sprite_entry entries[PEL_VDP_SPRITES]; // the same bytes taken apart
    u8 on_count[PEL_VDP_LINES];
    u8 on_line[PEL_VDP_LINES][20];
};

// For the process: the lists last walked, whichever record they came from.
sprite_lists s_lists;

// The sprite table's n bytes at table, wrapping at 64 KiB.
void table_bytes(const pel_vdp *v, u32 table, u32 n, u8 *out) {
    const u32 first = n < 0x10000u - table ? n : 0x10000u - table;
    std::memcpy(out, v->vram + table, first);
    std::memcpy(out + first, v->vram, n - first);
}

bool lists_hold(const pel_vdp *v, u32 table, int w, u32 n) {
    const sprite_lists *l = &s_lists;
    if (!l->valid || l->table != table || l->w != w) return false;
    if (table + n <= 0x10000u) return !std::memcmp(l->bytes, v->vram + table, n);
    const u32 first = 0x10000u - table;
    return !std::memcmp(l->bytes, v->vram + table, first) &&
           !std::memcmp(l->bytes + first, v->vram, n - first);
}

const sprite_lists *lists_for(const pel_vdp *v, u32 table, int w) {
    sprite_lists *l = &s_lists;
    const int table_size = w == 320 ? 80 : 64, per_line = w == 320 ? 20 : 16;
    const u32 n = u32(table_size) * 8u;
    if (lists_hold(v, table, w, n)) return l;
    l->valid = 1;
    l->table = table;
    l->w = w;
    table_bytes(v, table, n, l->bytes);
    for (int i = 0; i < table_size; i++) l->entries[i] = entry_of(l->bytes + 8 * i);
    std::memset(l->on_count, 0, sizeof l->on_count);
    const u8 *t = l->bytes;
    int at = 0;
    for (int visited = 1;; visited++) {
        const u8 *e = t + at * 8;
        const int top = int((u32(e[0]) << 8 | e[1]) & 0x1FF) - 128;
        const int rows = 8 * ((e[2] & 3) + 1);
        const int y0 = top < 0 ? 0 : top;
        const int y1 = top + rows > PEL_VDP_LINES ? PEL_VDP_LINES : top + rows;
        for (int y = y0; y < y1; y++)
            if (l->on_count[y] < per_line) l->on_line[y][l->on_count[y]++] = u8(at);
        const int link = e[3] & 0x7F;
        if (link == 0 || link >= table_size || visited >= table_size) break;
        at = link;
    }
    return l;
}

// One line's list the same way, for a line outside the picture.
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
    if (!(x0 & 7) && !(x1 & 7)) {
        // The usual window of whole cells (its edges are at multiples of 16 dots), within
        // one row of entries: no wrap. Kept rows serve it as they serve the planes.
        if (s_kept_vdp == v) {
            const u8 *d = kept_row_dots(v, (table + u32((y >> 3) * cells) * 2u) & 0xFFFFu, y & 7,
                                        cells, plain);
            std::memcpy(out + x0, d + x0, size_t(x1 - x0));
            return;
        }
        whole_cells(v, table + u32((y >> 3) * cells) * 2u, x0 >> 3, cells, y & 7, plain,
                    (x1 - x0) >> 3, out + x0);
        return;
    }
    for (int x = x0; x < x1;) {
        int run = 8 - (x & 7);
        if (run > x1 - x) run = x1 - x;
        const u32 entry = vram16(v, table + u32((y >> 3) * cells + (x >> 3)) * 2u);
        if (run == 8)
            cell8(v, entry, y & 7, plain, out + x);
        else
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
    int x0, x1;
    window_span(v, line, w, &x0, &x1);
    // A line wholly in the window shows nothing of plane A.
    *pa = x0 == 0 && x1 == w ? a : plane_line(v, line, 0, w, !full, a);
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

namespace {

// Dots i0 .. i1 - 1 of a looked-up sprite's row (from at in its dots, sw wide) into s1 from
// solid and s2 from open, where each holds none yet; kept apart so that the plain sprites'
// loop has the registers to itself.
__attribute__((noinline)) void look_dots(const pel_sprite_look *look, int at, int sw, int flip,
                                         u8 attr, int left, int i0, int i1, u8 *s1, u8 *s2) {
    // Eight dots at a time from the rows (a mirrored sprite's eight read backwards), then the
    // rest one by one.
    const u64 a64 = ONES * attr;
    for (; i0 + 8 <= i1; i0 += 8) {
        const int col = flip ? sw - 8 - i0 : i0;
        u64 m1, m2;
        std::memcpy(&m1, look->solid + at + col, 8);
        std::memcpy(&m2, look->open + at + col, 8);
        if (flip) {
            m1 = __builtin_bswap64(m1); // reverses the bytes' order in memory
            m2 = __builtin_bswap64(m2);
        }
        under(s1 + left + i0, (m1 | a64) & (nonzero(m1) * 0xFF));
        under(s2 + left + i0, (m2 | a64) & (nonzero(m2) * 0xFF));
    }
    for (int i = i0; i < i1; i++) {
        const int col = flip ? sw - 1 - i : i;
        const int x = left + i;
        const u8 c1 = look->solid[at + col], c2 = look->open[at + col];
        if (c1 && !s1[x]) s1[x] = attr | c1;
        if (c2 && !s2[x]) s2[x] = attr | c2;
    }
}

} // namespace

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
    const sprite_entry *ents;
    sprite_entry own[20];
    if (line >= 0 && line < PEL_VDP_LINES) {
        const sprite_lists *l = &s_lists;
        if (s_still_vdp != v || !s_still_lists) l = lists_for(v, table, w);
        s_still_lists = s_still_vdp == v;
        count = l->on_count[line];
        for (int i = 0; i < count; i++) list[i] = l->on_line[line][i];
        ents = l->entries;
    } else {
        count = sprite_list(v, line, table, table_size, per_line, list);
        for (int i = 0; i < count; i++) {
            u8 e[8];
            for (u32 k = 0; k < 8; k++) e[k] = v->vram[(table + u32(list[i]) * 8u + k) & 0xFFFFu];
            own[i] = entry_of(e);
        }
        ents = nullptr;
    }

    int used = 0, positioned = 0;
    for (int k = 0; k < count && used < budget; k++) {
        const int n = list[k];
        const sprite_entry &se = ents ? ents[n] : own[k];
        const int xraw = se.xraw;
        if (xraw == 0) {
            if (positioned) break;
            continue;
        }
        positioned = 1;
        const u8 size = se.size;
        const int hcells = (size & 3) + 1, wcells = ((size >> 2) & 3) + 1;
        const int sw = 8 * wcells, sh = 8 * hcells;
        const u32 entry = se.entry;
        const int top = se.top;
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
            look_dots(look, row * sw, sw, entry & 0x0800, attr, left, i0, i1, s1, s2);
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
        // Whole cells of the sprite, each dot only where none drew yet: their pattern rows
        // gathered (a mirrored one turned round as it is read), then two cells at a time.
        if constexpr (std::endian::native == std::endian::little) {
            const int nc = i1 > i ? (i1 - i) >> 3 : 0; // none when the sprite is cut away
            auto row_of = [&](int q) -> u64 {
                const int c = (i >> 3) + q;
                const u32 pat = (first + u32((flip ? (sw >> 3) - 1 - c : c) * hcells)) & 0x7FF;
                u32 bytes;
                std::memcpy(&bytes, v->vram + pat * 32 + row_bytes, 4);
                return flip ? turned_row(bytes) : bytes;
            };
            const u64 a64 = ONES * attr;
            int q = 0;
            for (; q + 2 <= nc; q += 2) {
                // The pair put together in registers, as in whole_cells.
                const dots16 m = dots16(spread_rows(rows2{row_of(q), row_of(q + 1)}));
                const dots16 d = (m | dots16(rows2{a64, a64})) & ~is_zero(m);
                under16(s1 + left + i + 8 * q, d);
                if (s2) under16(s2 + left + i + 8 * q, d);
            }
            if (q < nc) {
                const u64 m = spread_rows(rows2{row_of(q), 0})[0];
                const u64 d = (m | a64) & (nonzero(m) * 0xFF);
                under(s1 + left + i + 8 * q, d);
                if (s2) under(s2 + left + i + 8 * q, d);
            }
            i += 8 * nc;
        }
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

// The index into pel_vdp_colours.levels of each of sixteen dots of plain layers (a dot of
// colour 0 is 0): the winner at normal brightness, the backdrop where no layer covers the dot.
inline dots16 winners_plain(dots16 pa, dots16 pb, dots16 ps, dots16 back) {
    const dots16 ap = top_bit(pa), bp = top_bit(pb), sp = top_bit(ps);
    // Plane B over plane A when A has no priority and B has it or A is empty.
    const dots16 use_b = ~ap & (bp | is_zero(pa));
    // The sprite over both when it has priority or neither plane has.
    const dots16 use_s = ~is_zero(ps) & (sp | ~(ap | bp));
    const dots16 r = pick(use_s, ps, pick(use_b, pb, pa));
    return pick(is_zero(r), back, r & 63) | 64;
}

// The same for full layers with shadow and highlight: a plane dot of colour 0 keeps its
// palette and priority; a dot with neither plane's priority is shadowed, a sprite of palette 3
// and colour 14 or 15 lightens or darkens what lies below it instead of being drawn.
inline dots16 winners_shaded(dots16 pa, dots16 pb, dots16 ps, dots16 back) {
    const dots16 ap = top_bit(pa), bp = top_bit(pb), sp = top_bit(ps);
    const dots16 a_has = ~is_zero(pa & 15), b_has = ~is_zero(pb & 15);
    // The plane shown: the one with priority unless its dot is colour 0, else A over B.
    const dots16 use_b = (ap & ~a_has) | (~ap & ((bp & b_has) | (~bp & ~a_has)));
    dots16 p = pick(use_b, pb, pa);
    p &= ~is_zero(p & 15);
    const dots16 some = ap | bp;
    const dots16 sc = ~is_zero(ps) & (~top_bit(p) | sp); // the sprite is over the plane
    const dots16 colour = ps & 15;
    const dots16 c14 = dots16(colour == 14);
    const dots16 op =
        sc & dots16((ps & 0x30) == 0x30) & (c14 | dots16(colour == 15)); // an operator dot
    const dots16 shown = pick(sc & ~op, ps, p);
    const dots16 normal = pick(sc, pick(op, c14 & ~some, c14 | sp | some), some);
    const dots16 high = sc & op & c14 & some;
    return (normal & 64) | (high & 128) | pick(is_zero(shown), back, shown & 63);
}

// pel_vdp_mix, and with wide a 256-dot line shown 320 dots wide as pel_widen_320 widens it.
// The winners' colour indices first, sixteen dots at a time, then their colours. Widths are
// 256 or 320: whole groups of sixteen.
void mix(const pel_vdp *v, const pel_vdp_colours *c, const u8 *a, const u8 *b, const u8 *s,
         u32 *dots, int wide) {
    const int w = pel_vdp_width(v);
    const int back = v->regs[7] & 63;
    const dots16 backs = splat(u8(back));
    u8 win[320];
    if (!(v->regs[12] & 8)) {
        for (int x = 0; x < w; x += 16) {
            const dots16 r = winners_plain(load16(a + x), load16(b + x), load16(s + x), backs);
            std::memcpy(win + x, &r, 16);
        }
    } else {
        for (int x = 0; x < w; x += 16) {
            const dots16 r = winners_shaded(load16(a + x), load16(b + x), load16(s + x), backs);
            std::memcpy(win + x, &r, 16);
        }
    }
    if (v->regs[0] & 0x20) std::memset(win, 64 + back, 8); // the left column blanked
    const u32 *lv = c->levels;
    if (wide && w == PEL_NARROW_DOTS) {
        // Five shown dots from each four: 0 0 1 2 3.
        for (int k = 0; k < PEL_NARROW_DOTS / 4; k++) {
            const u8 *i = win + 4 * k;
            u32 *d = dots + 5 * k;
            d[0] = d[1] = lv[i[0]];
            d[2] = lv[i[1]];
            d[3] = lv[i[2]];
            d[4] = lv[i[3]];
        }
        return;
    }
    pel_dots_colours(win, w, lv, dots);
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
    const pel_vdp_colours *c =
        s_still_vdp == v && s_still_colours ? &s_colours : pel_vdp_colours_for(v);
    s_still_colours = s_still_vdp == v;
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

namespace {

// Kept plane rows start a picture (false when they cannot be had).
bool kept_start(const pel_vdp *v) {
    if (!s_kept) s_kept = static_cast<kept_lines *>(std::calloc(1, sizeof(kept_lines)));
    if (!s_kept) return false;
    kept_begin(v);
    s_kept_vdp = v;
    return true;
}

} // namespace

void pel_vdp_render(pel_vdp *v, u32 *dots, int stride, pel_vdp_line_fn fn, void *user) {
    // Kept rows only where nothing runs between the lines: a callback may change anything,
    // the video memory too, even without a writer.
    if (!fn) {
        kept_start(v);
        s_still_vdp = v;
        s_still_colours = s_still_lists = 0;
    }
    for (int y = 0; y < PEL_VDP_LINES; y++) {
        if (fn) fn(v, y, user);
        pel_vdp_render_line(v, y, dots + ptrdiff_t(y) * stride);
    }
    s_kept_vdp = s_still_vdp = nullptr;
}

void pel_vdp_render_320(pel_vdp *v, u32 *dots, int stride, pel_vdp_line_fn fn, void *user) {
    kept_start(v);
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
