// Normal-screen line and span decoding: bitmap screens dot by dot, cell screens at step 1.0
// through the cached cell-column list of the line's cell row.
#include "video/bge_local.h"

#include <cstring>

namespace {

// 2048 colours, RGB555 and RGB888 columns: the dots of columns first .. end - 1 from layer dot
// pos on.
template <int MODE, int OPAQUE, int MSB>
void wide_columns(const column_list *list, int first, int end, int pos, u32 row_off0, u32 row_off1,
                  u8 ratio, bge_layer *layer) {
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    int o = pos;
    for (int i = first; i < end; i++) {
        const cell_column &c = list->cols[i];
        u32 row = c.char_addr + (c.vflip ? row_off1 : row_off0);
        for (int k = 0; k < c.dots; k++, o++) {
            u32 s = (u32(c.first_dot) + u32(k)) ^ c.hflip;
            r_bge_put_dot<MODE, OPAQUE, MSB>(layer, o, r_bge_dot_value<MODE>(vr, row, s),
                                             c.colour_base, mask, c.priority, c.cc, ratio);
        }
    }
}

typedef void (*wide_fn)(const column_list *, int, int, int, u32, u32, u8, bge_layer *);

// By colour mode 2-4, then transparency off, then the colour RAM top-bit flag.
constexpr wide_fn WIDE[3][2][2] = {
    {{wide_columns<2, 0, 0>, wide_columns<2, 0, 1>},
     {wide_columns<2, 1, 0>, wide_columns<2, 1, 1>}},
    {{wide_columns<3, 0, 0>, wide_columns<3, 0, 1>},
     {wide_columns<3, 1, 0>, wide_columns<3, 1, 1>}},
    {{wide_columns<4, 0, 0>, wide_columns<4, 0, 1>},
     {wide_columns<4, 1, 0>, wide_columns<4, 1, 1>}},
};

// By 256 colours, then transparency off, then the colour RAM top-bit flag.
constexpr line_cols_fn WRITERS[2][2][2] = {
    {{r_bge_line_cols_00, r_bge_line_cols_m00}, {r_bge_line_cols_01, r_bge_line_cols_m01}},
    {{r_bge_line_cols_10, r_bge_line_cols_m10}, {r_bge_line_cols_11, r_bge_line_cols_m11}},
};

// 1 when the bits of dots [p, p + d) (d 1-8) are all set in the dot bit row.
inline int dots_all_set(const u64 *bits, int p, int d) {
    const int w = p >> 6, b = p & 63;
    u64 v = bits[w] >> b;
    if (b + d > 64) v |= bits[w + 1] << (64 - b);
    const u64 m = (u64(1) << d) - 1;
    return (v & m) == m;
}

// The number of bits clear in the dot bit row over dots [a, b): the dots that may show.
inline int dots_clear(const u64 *bits, int a, int b) {
    int count = 0;
    for (int w = a >> 6; w * 64 < b; w++) {
        u64 v = ~bits[w];
        if (a > w * 64) v &= ~u64(0) << (a - w * 64);
        if (b - w * 64 < 64) v &= (u64(1) << (b - w * 64)) - 1;
        count += r_bge_bits_set(v);
    }
    return count;
}

// The dots of a 16- (DEEP 0) or 256-colour line of columns at layer dots [pos, end) that may
// show (bits of hidden clear), one dot at a time, for a line where few of its columns' dots
// show; every other dot gets priority 0. Returns 1 when a dot written is opaque.
template <int DEEP, int OPAQUE, int MSB>
int sparse_dots(const column_list *list, int pos, int end, u32 row_off0, u32 row_off1, u8 ratio,
                bge_layer *layer, const u64 *hidden) {
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    // Every column but the first and the last has 8 dots.
    const int lead = list->cols[0].dots;
    std::memset(layer->prio + pos, 0, size_t(end - pos));
    int any = OPAQUE;
    for (int w = pos >> 6; w * 64 < end; w++) {
        const int lo = w * 64;
        u64 show = ~hidden[w];
        if (pos > lo) show &= ~u64(0) << (pos - lo);
        if (end - lo < 64) show &= (u64(1) << (end - lo)) - 1;
        for (; show; show &= show - 1) {
            const int x = lo + __builtin_ctzll(show), d = x - pos;
            const int i = d < lead ? 0 : 1 + (d - lead) / 8;
            const int k = d < lead ? d : (d - lead) & 7;
            const cell_column &c = list->cols[i];
            const u32 at = (u32(c.first_dot) + u32(k)) ^ c.hflip;
            const u32 row = c.char_addr + (c.vflip ? row_off1 : row_off0);
            const u32 v = DEEP ? r_bge_vr8(vr, row + at)
                               : (r_bge_vr8(vr, row + at / 2) >> (at & 1 ? 0 : 4)) & 15;
            if (!OPAQUE && v == 0) continue;
            any = 1;
            const u32 idx = (c.colour_base + v) & mask;
            layer->prio[x] = c.priority;
            layer->flags[x] = MSB ? g_bge_chip.cram_msb[idx] : c.cc;
            layer->ratio[x] = ratio;
            layer->rgb[x] = g_bge_chip.cram_rgb[idx];
        }
    }
    return any;
}

typedef int (*sparse_fn)(const column_list *, int, int, u32, u32, u8, bge_layer *, const u64 *);

// By 256 colours, then transparency off, then the colour RAM top-bit flag.
constexpr sparse_fn SPARSE[2][2][2] = {
    {{sparse_dots<0, 0, 0>, sparse_dots<0, 0, 1>}, {sparse_dots<0, 1, 0>, sparse_dots<0, 1, 1>}},
    {{sparse_dots<1, 0, 0>, sparse_dots<1, 0, 1>}, {sparse_dots<1, 1, 0>, sparse_dots<1, 1, 1>}},
};

// The column path: len dots of map line map_y from map x x0 into layer dots from pos on,
// reusing the screen's column list when its key matches. With hidden (a bit per layer dot), a
// column whose dots are all hidden is not decoded and only gets priority 0; a line whose
// columns are all hidden or transparent is marked clear.
void columns_hidden(int screen, const screen_setup *su, const column_list *list, int mode,
                    u32 row_off0, u32 row_off1, int pos, bge_layer *layer, const u64 *hidden);

void columns_line(int screen, const screen_setup *su, const column_request *req, int mode,
                  u32 map_y, u32 x0, int len, int pos, bge_layer *layer, const u64 *hidden) {
    const column_list *list = r_bge_columns_for(screen, req, mode, map_y, x0, len);
    u32 row_off0, row_off1;
    r_bge_column_row_offsets(req, &row_off0, &row_off1);
    if (hidden) {
        columns_hidden(screen, su, list, mode, row_off0, row_off1, pos, layer, hidden);
        return;
    }
    int opaque = su->screen->trans_off != 0;
    int msb = su->cc_enable == 1 && su->cc_mode == 3;

    if (mode >= 2) {
        r_bge_wide_columns_write(list, mode, opaque, msb, pos, row_off0, row_off1, su->ratio,
                                 layer);
        return;
    }
    line_cols_fn writer = r_bge_line_cols_writer(mode, opaque, msb);
    if (opaque) {
        writer(list, 0, list->count, pos, row_off0, row_off1, su->ratio, layer);
    } else if (list->all_clear ||
               !writer(list, 0, list->count, pos, row_off0, row_off1, su->ratio, layer)) {
        g_bge_line.clear[screen] = 1;
    }
}

// The column path's hidden form: columns whose dots are all hidden are left out.
__attribute__((noinline)) void columns_hidden(int screen, const screen_setup *su,
                                              const column_list *list, int mode, u32 row_off0,
                                              u32 row_off1, int pos, bge_layer *layer,
                                              const u64 *hidden) {
    const int opaque = su->screen->trans_off != 0;
    const int msb = su->cc_enable == 1 && su->cc_mode == 3;
    const u8 ratio = su->ratio;
    if (!opaque && list->all_clear) {
        g_bge_line.clear[screen] = 1;
        return;
    }
    const cell_column *cols = list->cols;
    const int count = list->count;
    int any = 0;
    if (mode < 2) {
        // The columns that may show, picked without a branch per column; the others keep
        // priority 0.
        u8 pick[COLUMN_MAX];
        int np = 0, p = pos, i = 0;
        if (count > 0) {
            pick[0] = 0;
            np = !dots_all_set(hidden, p, cols[0].dots);
            p += cols[0].dots;
            i = 1;
        }
        // Every column but the first and the last has 8 dots: eight of them at once from a
        // word of the bit row, a column hidden where its byte is all ones.
        for (; i + 8 < count; i += 8, p += 64) {
            const int w = p >> 6, b = p & 63;
            u64 v = hidden[w] >> b;
            if (b) v |= hidden[w + 1] << (64 - b);
            const u64 t = ~v, low7 = 0x7F7F7F7F7F7F7F7Full;
            // Bit 7 of each byte set where the byte of t is not zero: a column that may show.
            const u64 shows = (((t & low7) + low7) | t) & ~low7;
            for (int k = 0; k < 8; k++) {
                pick[np] = u8(i + k);
                np += int((shows >> (8 * k + 7)) & 1);
            }
        }
        for (; i < count; i++) {
            pick[np] = u8(i);
            np += !dots_all_set(hidden, p, cols[i].dots);
            p += cols[i].dots;
        }
        g_bge_line.hidden_columns += u32(count - np);
        if (np && dots_clear(hidden, pos, p) * 4 <= np * 8) {
            // At most a quarter of the picked columns' dots show: those dots are decoded alone.
            any = SPARSE[mode ? 1 : 0][opaque ? 1 : 0][msb ? 1 : 0](list, pos, p, row_off0,
                                                                    row_off1, ratio, layer, hidden);
            if (!any) g_bge_line.clear[screen] = 1;
            return;
        }
        if (np && np < count) std::memset(layer->prio + pos, 0, size_t(p - pos));
        if (np == count)
            any = r_bge_line_cols_writer(mode, opaque, msb)(list, 0, count, pos, row_off0, row_off1,
                                                            ratio, layer);
        else if (np)
            any = r_bge_line_cols_pick(mode, opaque, msb, list, pick, np, pos, row_off0, row_off1,
                                       ratio, layer);
    } else {
        const int m = mode > 4 ? 2 : mode - 2;
        const wide_fn wide = WIDE[m][opaque ? 1 : 0][msb ? 1 : 0];
        int i = 0, p = pos;
        while (i < count) {
            // A run of hidden columns: priorities cleared.
            int j = i, q = p;
            while (j < count && dots_all_set(hidden, q, cols[j].dots)) q += cols[j++].dots;
            if (q > p) std::memset(layer->prio + p, 0, size_t(q - p));
            g_bge_line.hidden_columns += u32(j - i);
            i = j, p = q;
            if (i >= count) break;
            // A run of columns with a dot that may show: decoded.
            while (j < count && !dots_all_set(hidden, q, cols[j].dots)) q += cols[j++].dots;
            wide(list, i, j, p, row_off0, row_off1, ratio, layer);
            any = 1;
            i = j, p = q;
        }
    }
    if (!any) g_bge_line.clear[screen] = 1;
}

// Bitmap screens: every dot read from the bitmap at its own position.
template <int MODE, int OPAQUE, int MSB>
void bitmap_dots(const screen_setup *su, s64 x, s32 step, u32 y, int width, bge_layer *layer) {
    static const u32 BW[4] = {512, 512, 1024, 1024};
    static const u32 BH[4] = {256, 512, 256, 512};
    const bge_screen *b = su->screen;
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    u32 w = BW[b->bitmap_size & 3], h = BH[b->bitmap_size & 3];
    u32 row = (y & (h - 1)) * w;
    u32 start = u32(b->plane[0]);
    u8 prio = su->prio_mode == 1 ? u8(su->priority & ~1u) : su->priority;
    // A bitmap has no per-character bit: special mode 1 gives flag 0.
    u8 flag = su->cc_enable && su->cc_mode != 1;
    u32 base = r_bge_palette_base(MODE, b->bitmap_pal, u32(su->cram_offset) * 256);
    // The dot's byte offset follows from n = row + bx; w is even, so n and bx have the same
    // parity and the 16-colour nibble goes by either.
    for (int i = 0; i < width; i++, x += step) {
        u32 bx = u32(x >> 16) & (w - 1);
        r_bge_put_dot<MODE, OPAQUE, MSB>(layer, i, r_bge_dot_value<MODE>(vr, start, row + bx), base,
                                         mask, prio, flag, su->ratio);
    }
}

typedef void (*bitmap_fn)(const screen_setup *, s64, s32, u32, int, bge_layer *);

#define BITMAP_MODE(m)                                                                             \
    {                                                                                              \
        {bitmap_dots<m, 0, 0>, bitmap_dots<m, 0, 1>}, {                                            \
            bitmap_dots<m, 1, 0>, bitmap_dots<m, 1, 1>                                             \
        }                                                                                          \
    }
constexpr bitmap_fn BITMAP[5][2][2] = {BITMAP_MODE(0), BITMAP_MODE(1), BITMAP_MODE(2),
                                       BITMAP_MODE(3), BITMAP_MODE(4)};
#undef BITMAP_MODE

int screen_mode(const bge_screen *b) {
    return b->colour_mode > 4 ? 4 : b->colour_mode;
}

} // namespace

const column_list *r_bge_columns_for(int screen, const column_request *req, int mode, u32 map_y,
                                     u32 x0, int len) {
    column_list *list = &g_bge_line.colcache[screen];
    if (!(list->epoch == g_bge_chip.epoch && list->row_key == map_y >> 3 && list->x0 == s32(x0) &&
          list->len == len && list->mode == mode)) {
        r_bge_nbg_columns_build(list, req, mode, map_y, x0, len);
        if (mode <= 1) {
            // Each line of the cell row reads the columns' cells, scattered over VRAM: their
            // bytes for the cell row are asked for at once, so that no line waits on them one by
            // one (a line whose dots mostly hide reads a few dots of many cells).
            const u8 *vr = r_bge_vram();
            const u32 cell = u32(req->cell_bytes), r = u32(req->char_row);
            const u32 rf = u32(req->char_h - 1) - r;
            for (int i = 0; i < list->count; i++) {
                const cell_column &c = list->cols[i];
                const u32 a = c.char_addr + ((c.vflip ? rf : r) >> 3) * 2 * cell;
                __builtin_prefetch(vr + (a & BGE_VRAM_MASK));
                if (cell > 32) __builtin_prefetch(vr + ((a + cell - 1) & BGE_VRAM_MASK));
            }
        }
    }
    return list;
}

void r_bge_column_row_offsets(const column_request *req, u32 *row_off0, u32 *row_off1) {
    u32 r = u32(req->char_row), rf = u32(req->char_h - 1 - req->char_row);
    u32 cell = u32(req->cell_bytes), rowb = u32(req->row_bytes);
    *row_off0 = (r >> 3) * 2 * cell + (r & 7) * rowb;
    *row_off1 = (rf >> 3) * 2 * cell + (rf & 7) * rowb;
}

line_cols_fn r_bge_line_cols_writer(int mode, int opaque, int msb) {
    return WRITERS[mode ? 1 : 0][opaque ? 1 : 0][msb ? 1 : 0];
}

void r_bge_wide_columns_write(const column_list *list, int mode, int opaque, int msb, int pos,
                              u32 row_off0, u32 row_off1, u8 ratio, bge_layer *layer) {
    int m = mode < 2 ? 0 : mode > 4 ? 2 : mode - 2;
    WIDE[m][opaque ? 1 : 0][msb ? 1 : 0](list, 0, list->count, pos, row_off0, row_off1, ratio,
                                         layer);
}

void r_bge_nbg_request(column_request *req, const screen_setup *su, int mode, u32 map_y) {
    const bge_screen *b = su->screen;
    u32 hshift = u32(su->plane_h_shift);
    u32 py = map_y & ((1u << hshift) - 1);
    u32 cy = (py >> 3) & 63;
    *req = column_request{};
    req->setup = su;
    req->row_bytes = ROW_BYTES[mode];
    req->cell_bytes = CELL_BYTES[mode];
    req->plane_xmask = (1u << su->plane_w_shift) - 1;
    req->pn_bytes = b->one_word ? 2 : 4;
    req->plane_row = s32((map_y >> hshift) * 2);
    req->page_row = s32((py >> 9) * u32(su->plane_w));
    req->pn_row = s32(b->char2x2 ? (cy >> 1) * 32 : cy * 64);
    req->char_h = b->char2x2 ? 16 : 8;
    req->char_row = s32(map_y & u32(req->char_h - 1));
    req->last_pn = -1;
}

void r_bge_nbg_line(int screen, int line, int width, int margin, bge_layer *layer) {
    r_bge_nbg_line_hidden(screen, line, width, margin, layer, nullptr);
}

void r_bge_nbg_line_hidden(int screen, int line, int width, int margin, bge_layer *layer,
                           const u64 *hidden) {
    if (screen < 0 || screen > 3) return;
    if (width > BGE_LINE_DOTS) width = BGE_LINE_DOTS;
    const bge_screen *b = &g_rlive.screen[screen];
    s32 step_x = screen <= 1 ? b->step_x : 0x10000;
    s32 step_y = screen <= 1 ? b->step_y : 0x10000;
    g_bge_line.clear[screen] = 0;
    screen_setup su;
    r_bge_setup_screen(&su, screen);
    s64 x = s64(b->scroll_x) - s64(margin) * step_x;
    s64 y = (s64(b->scroll_y) + s64(line) * step_y) >> 16;
    int mode = screen_mode(b);
    int opaque = b->trans_off != 0;
    int msb = su.cc_enable == 1 && su.cc_mode == 3;
    if (b->bitmap) {
        BITMAP[mode][opaque][msb](&su, x, step_x, u32(y), width, layer);
        return;
    }
    u32 map_y = u32(y) & (1024u * u32(su.plane_h) - 1);
    column_request req;
    r_bge_nbg_request(&req, &su, mode, map_y);
    if (step_x == 0x10000) {
        u32 x0 = u32(x >> 16) & (1024u * u32(su.plane_w) - 1);
        columns_line(screen, &su, &req, mode, map_y, x0, width, 0, layer, hidden);
    } else {
        r_bge_nbg_zoom(&su, &req, mode, x, step_x, width, layer);
    }
}

void r_bge_nbg_span(int screen, s32 x, s32 y, int len, int pos, bge_layer *layer) {
    if (screen < 0 || screen > 3) return;
    // The callers keep the span inside the record; a span that is not is left out whole.
    if (pos < 0 || pos > BGE_LINE_DOTS) {
        g_bge_line.clear[screen] = 1;
        return;
    }
    if (len > BGE_LINE_DOTS - pos) len = BGE_LINE_DOTS - pos;
    g_bge_line.clear[screen] = 0;
    screen_setup su;
    r_bge_setup_screen(&su, screen);
    u32 map_y = u32(y) & (1024u * u32(su.plane_h) - 1);
    u32 x0 = u32(x) & (1024u * u32(su.plane_w) - 1);
    int mode = screen_mode(su.screen);
    column_request req;
    r_bge_nbg_request(&req, &su, mode, map_y);
    columns_line(screen, &su, &req, mode, map_y, x0, len, pos, layer, nullptr);
}
