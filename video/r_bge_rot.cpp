// Rotation-screen line decoding: every dot carried through the screen's rotation parameter
// set to a map position, the cell under it decoded through a per-composition cell cache; an
// unrotated, unscaled line through the normal screens' column lists instead.
#include "video/bge_local.h"

#include <cstring>

namespace {

// A decoded 8 x 8 cell of a rotation screen, valid for one composition.
struct rbg_cache_entry {
    // Map sides reach 4096 dots, so cell coordinates stay below 512 and the two halves of the key
    // cannot run into each other.
    u32 cell_key; // (map y >> 3) << 16 | (map x >> 3)
    // Compared with g_bge_chip.epoch on lookup, so a new epoch makes old entries miss without
    // clearing the table.
    u32 epoch;
    cell_column col;
};

// One set per thread composing rows.
thread_local u32 s_rbg_pos[BGE_LINE_DOTS];
// Two direct-mapped halves of 512 entries, the upper one for BGE_RBG1. The key does not name the
// screen, so sharing a half would let one screen take the other's cells.
thread_local rbg_cache_entry s_rbg_cache[1024];

// No masked position can equal this: coordinates below 4096 give at most 0x0FFF0FFF.
constexpr u32 NO_POS = 0xFFFFFFFFu;

// Fixed-point products in wrapping unsigned arithmetic: a x b >> 16 with the shift arithmetic.
inline u64 mul16(s32 a, s32 b) {
    s64 p = s64(a) * s64(b); // |p| < 2^62: no overflow
    u64 u = u64(p) >> 16;
    // The unsigned shift brought in zeros; a negative product gets its top 16 bits set again,
    // which rounds down: -1 x 0x8000 gives -1, not 0.
    if (p < 0) u |= ~(~u64(0) >> 16);
    return u;
}
inline u64 mulw(s32 a, u64 b) {
    return u64(s64(a)) * b;
}

// Fills s_rbg_pos for the dots [first, end), each worked out from the line start and not from the
// dot before, so a span may begin anywhere. Coordinates carry 32 fraction bits. W and H must be
// powers of two for the masks: with W = 2048, x = -1 repeats as 2047 when over is 0 or 1.
void rbg_positions_m(int over, u64 sx, u64 sy, u64 dx, u64 dy, int first, int end, u32 W, u32 H) {
    for (int i = first; i < end; i++) {
        u64 X = sx + u64(i) * dx, Y = sy + u64(i) * dy;
        u32 x = u32(X >> 32), y = u32(Y >> 32);
        u32 pos = ((y & (H - 1)) << 16) | (x & (W - 1));
        if (over == 2 && !(s32(x) >= 0 && x < W && s32(y) >= 0 && y < H)) pos = NO_POS;
        // Unsigned compares reject negative coordinates as well: -1 becomes 0xFFFFFFFF, above 511.
        if (over == 3 && !(x <= 511 && y <= 511)) pos = NO_POS;
        s_rbg_pos[i] = pos;
    }
}

// Refills one cache entry for the cell holding (x, y). Nothing stored depends on the dot row
// within the cell, so one entry serves its 64 dots; rbg_dots adds the row itself.
void rbg_column_miss(column_request *req, int mode, u32 y, u32 x, rbg_cache_entry *entry) {
    const screen_setup *su = req->setup;
    const bge_screen *b = su->screen;
    u32 yp = y & ((1u << su->plane_h_shift) - 1);
    // The map is four planes across, hence the 4. With one-page planes, y = 1300 lies in plane row
    // 2, giving 8, and at row 276 of that plane: cell row 34, so pn_row is 34 * 64 = 2176, or 17 *
    // 32 = 544 with 2 x 2 characters.
    req->plane_row = s32((y >> su->plane_h_shift) * 4);
    req->page_row = s32((yp >> 9) * u32(su->plane_w));
    u32 cr = (yp >> 3) & 63;
    req->pn_row = s32(b->char2x2 ? (cr >> 1) * 32 : cr * 64);
    req->char_row = s32(yp & u32(req->char_h - 1));
    u32 off = r_bge_pn_offset(su, req, x);
    // Neighbouring cells of a 2 x 2 character share a pattern name, so the last decoded one is
    // kept in req and reused while the offset stays the same.
    if (s32(off) != req->last_pn || req->last_pn == -1) {
        r_bge_pn_decode(r_bge_vram(), b, off, &req->last);
        req->last_pn = s32(off);
    }
    const pattern_name &pn = req->last;
    u32 xp = x & req->plane_xmask;
    cell_column &c = entry->col;
    // In a 2 x 2 character the right-hand cell's data follows the left's by cell_bytes; a
    // horizontal flip swaps which of the two a screen cell reads.
    c.char_addr =
        pn.chr * 32 + (b->char2x2 && (((xp >> 3) & 1) ^ pn.hflip) ? u32(req->cell_bytes) : 0);
    c.colour_base = r_bge_palette_base(mode, pn.pal, u32(su->cram_offset) * 256);
    c.vflip = pn.vflip;
    // Used as an XOR on the dot number: 7 mirrors the cell, so dot 2 reads dot 5.
    c.hflip = pn.hflip ? 7 : 0;
    // In mode 1 the pattern name supplies the lowest priority bit: screen priority 5 with sprio 0
    // gives 4.
    c.priority = su->prio_mode == 1 ? u8((su->priority & 6) | pn.sprio) : su->priority;
    c.cc = !su->cc_enable ? 0 : su->cc_mode == 1 ? pn.scc : 1;
    entry->cell_key = ((y >> 3) << 16) | (x >> 3);
    entry->epoch = g_bge_chip.epoch;
}

// Decodes the dots [first, end) whose positions are in s_rbg_pos.
template <int MODE, int OPAQUE, int MSB>
void rbg_dots(column_request *req, rbg_cache_entry *half, int first, int end, u8 ratio,
              bge_layer *layer) {
    const u8 *vr = r_bge_vram();
    const u32 mask = g_bge_chip.cram_mask;
    const u32 ch = u32(req->char_h);
    for (int i = first; i < end; i++) {
        u32 pos = s_rbg_pos[i];
        if (pos == NO_POS) {
            // A dot outside the map is hidden by priority 0 alone; its colour, ratio and flags
            // keep whatever they held.
            layer->prio[i] = 0;
            continue;
        }
        u32 y = pos >> 16, x = pos & 0xFFFF;
        u32 key = ((y >> 3) << 16) | (x >> 3);
        // Different cells can share a slot: cell row 0, column 37 and row 1, column 0 both land on
        // 37. The full key tells them apart, and the later one replaces the earlier.
        rbg_cache_entry *e = &half[((y >> 3) * 37 + (x >> 3)) & 511];
        if (e->cell_key != key || e->epoch != g_bge_chip.epoch) rbg_column_miss(req, MODE, y, x, e);
        const cell_column &c = e->col;
        u32 r = y & (ch - 1);
        if (c.vflip) r = ch - 1 - r;
        u32 row =
            (c.char_addr + (r & 7) * u32(req->row_bytes) + (r >> 3) * 2 * u32(req->cell_bytes)) &
            BGE_VRAM_MASK;
        u32 xx = (x & 7) ^ c.hflip;
        r_bge_put_dot<MODE, OPAQUE, MSB>(layer, i, r_bge_dot_value<MODE>(vr, row, xx),
                                         c.colour_base, mask, c.priority, c.cc, ratio);
    }
}

typedef void (*rbg_dots_fn)(column_request *, rbg_cache_entry *, int, int, u8, bge_layer *);

// By colour mode, transparency off, special colour-calculation mode 3.
constexpr rbg_dots_fn RBG_DOTS[5][2][2] = {
    {{rbg_dots<0, 0, 0>, rbg_dots<0, 0, 1>}, {rbg_dots<0, 1, 0>, rbg_dots<0, 1, 1>}},
    {{rbg_dots<1, 0, 0>, rbg_dots<1, 0, 1>}, {rbg_dots<1, 1, 0>, rbg_dots<1, 1, 1>}},
    {{rbg_dots<2, 0, 0>, rbg_dots<2, 0, 1>}, {rbg_dots<2, 1, 0>, rbg_dots<2, 1, 1>}},
    {{rbg_dots<3, 0, 0>, rbg_dots<3, 0, 1>}, {rbg_dots<3, 1, 0>, rbg_dots<3, 1, 1>}},
    {{rbg_dots<4, 0, 0>, rbg_dots<4, 0, 1>}, {rbg_dots<4, 1, 0>, rbg_dots<4, 1, 1>}},
};

// The plain path of an unrotated, unscaled line (step 1.0 across, 0 down, the map repeating):
// the map row from the start position through the normal screens' column lists and writers.
void rbg_plain(int screen, const screen_setup *su, column_request *req, int mode, const rbg_walk *w,
               int width, bge_layer *layer) {
    const bge_screen *b = su->screen;
    const u32 W = 2048u * u32(su->plane_w), H = 2048u * u32(su->plane_h);
    const u32 y = u32(w->start_y >> 32) & (H - 1), x = u32(w->start_x >> 32) & (W - 1);
    const u32 yp = y & ((1u << su->plane_h_shift) - 1);
    // The same row fields as in rbg_column_miss, set once because y does not change along this
    // line.
    req->plane_row = s32((y >> su->plane_h_shift) * 4);
    req->page_row = s32((yp >> 9) * u32(su->plane_w));
    const u32 cr = (yp >> 3) & 63;
    req->pn_row = s32(b->char2x2 ? (cr >> 1) * 32 : cr * 64);
    req->char_row = s32(yp & u32(req->char_h - 1));

    const column_list *list = r_bge_columns_for(screen, req, mode, y, x, width);
    u32 row_off0, row_off1;
    r_bge_column_row_offsets(req, &row_off0, &row_off1);
    const int opaque = b->trans_off != 0;
    const int msb = su->cc_enable == 1 && su->cc_mode == 3;
    if (mode >= 2) {
        r_bge_wide_columns_write(list, mode, opaque, msb, 0, row_off0, row_off1, su->ratio, layer);
    } else {
        line_cols_fn writer = r_bge_line_cols_writer(mode, opaque, msb);
        if (opaque) {
            r_bge_line_cols_spans(writer, list, row_off0, row_off1, su->ratio, layer, width);
        } else if (list->all_clear || !r_bge_line_cols_spans(writer, list, row_off0, row_off1,
                                                             su->ratio, layer, width)) {
            // Nothing was drawn, so the screen is marked clear and the priorities are left
            // unwritten.
            g_bge_line.clear[screen] = 1;
            return;
        }
    }
    // Dots outside the spans show nothing.
    int prev = 0;
    // The writers work in whole columns and may spill past a span, so this clearing has to come
    // after them. prev is the end of the last span kept.
    for (int k = 0; k + 1 < g_bge_line.nspans; k += 2) {
        int a = g_bge_line.spans[k] < prev ? prev : g_bge_line.spans[k],
            e = g_bge_line.spans[k + 1];
        if (a > width) a = width;
        if (e > width) e = width;
        if (e <= a) continue;
        for (int i = prev; i < a; i++) layer->prio[i] = 0;
        prev = e;
    }
    for (int i = prev; i < width; i++) layer->prio[i] = 0;
}

} // namespace

// Clears the calling thread's cache alone, as the table is thread-local; other threads keep their
// entries until the epoch differs.
void r_bge_rbg_cache_forget(void) {
    std::memset(s_rbg_cache, 0, sizeof s_rbg_cache);
}

// Runs the writer over the columns each span touches and returns nonzero if any call reported a
// drawn dot. Whole columns are written, so dots just outside a span may change too.
int r_bge_line_cols_spans(line_cols_fn writer, const column_list *list, u32 row_off0, u32 row_off1,
                          u8 ratio, bge_layer *layer, int len) {
    // The first column may be cut short by the scroll position; column k from 1 on starts at e + 8
    // * (k - 1).
    const int e = list->count > 0 ? list->cols[0].dots : 0;
    int any = 0;
    for (int k = 0; k + 1 < g_bge_line.nspans; k += 2) {
        int s = g_bge_line.spans[k], t = g_bge_line.spans[k + 1];
        if (t > len) t = len;
        if (s < 0) s = 0;
        if (s >= t) continue;
        if (s < e && t - 1 < e) {
            if (list->count > 0) any |= writer(list, 0, 1, 0, row_off0, row_off1, ratio, layer);
            continue;
        }
        // With e = 5, the span [8, 24) gives first = 1 and end = 4: columns 1 to 3, covering dots
        // 5 to 28.
        int first = s < e ? 0 : ((s - e) >> 3) + 1;
        int end = ((t - 1 - e) >> 3) + 2;
        if (end > list->count) end = list->count;
        if (first < end)
            any |= writer(list, first, end, first == 0 ? 0 : e + 8 * (first - 1), row_off0,
                          row_off1, ratio, layer);
    }
    return any;
}

// Works out the map position of the line's dot 0 and the step per dot, both with 32 fraction bits.
// mul16 keeps 16 fraction bits, and the factors kx and ky bring in 16 more.
void r_bge_rbg_start(int screen, int line, int margin, rbg_walk *out) {
    const bge_screen *b = &g_rlive.screen[screen];
    const rot_params &p = g_rlive.rot[(b->param_b & 1) ? 1 : 0];
    // Every sum wraps modulo 2^64 as the chip's registers would.
    u64 ux = mul16(p.a, p.x_dot) + mul16(p.b, p.y_dot);
    u64 uy = mul16(p.d, p.x_dot) + mul16(p.e, p.y_dot);
    // Subtracted as unsigned so that an overflow wraps instead of being undefined.
    s32 dx = s32(u32(p.xst) - u32(p.px)), dy = s32(u32(p.yst) - u32(p.py)),
        dz = s32(u32(p.zst) - u32(p.pz));
    u64 ln = u64(s64(line));
    u64 xsp = mul16(p.a, dx) + mul16(p.b, dy) + mul16(p.c, dz) +
              ln * (mul16(p.a, p.xst_line) + mul16(p.b, p.yst_line));
    u64 ysp = mul16(p.d, dx) + mul16(p.e, dy) + mul16(p.f, dz) +
              ln * (mul16(p.d, p.xst_line) + mul16(p.e, p.yst_line));
    s32 ex = s32(u32(p.px) - u32(p.cx)), ey = s32(u32(p.py) - u32(p.cy)),
        ez = s32(u32(p.pz) - u32(p.cz));
    u64 xp = mul16(p.a, ex) + mul16(p.b, ey) + mul16(p.c, ez) + u64(s64(p.cx)) + u64(s64(p.mx));
    u64 yp = mul16(p.d, ex) + mul16(p.e, ey) + mul16(p.f, ez) + u64(s64(p.cy)) + u64(s64(p.my));
    u64 m = u64(s64(margin));
    // Starts margin dots to the left, so dot number margin falls on the unshifted start. xp has 16
    // fraction bits and is shifted to match the scaled product.
    out->start_x = mulw(p.kx, xsp - m * ux) + (xp << 16);
    out->start_y = mulw(p.ky, ysp - m * uy) + (yp << 16);
    out->step_x = mulw(p.kx, ux);
    out->step_y = mulw(p.ky, uy);
}

void r_bge_rbg_line(int screen, int line, int width, int margin, bge_layer *layer) {
    // s_rbg_pos holds BGE_LINE_DOTS entries, so a wider line would write past it.
    if (width > BGE_LINE_DOTS) width = BGE_LINE_DOTS;
    if (g_bge_line.nspans == 0) {
        g_bge_line.clear[screen] = 1;
        return;
    }
    // Set before decoding, because rbg_plain may mark the screen clear again.
    g_bge_line.clear[screen] = 0;
    screen_setup su;
    r_bge_setup_screen(&su, screen);
    const bge_screen *b = su.screen;
    int mode = b->colour_mode > 4 ? 4 : b->colour_mode;
    rbg_walk w;
    r_bge_rbg_start(screen, line, margin, &w);

    column_request req{};
    req.setup = &su;
    req.row_bytes = ROW_BYTES[mode];
    req.cell_bytes = CELL_BYTES[mode];
    req.plane_xmask = (1u << su.plane_w_shift) - 1;
    req.pn_bytes = b->one_word ? 2 : 4;
    req.char_h = b->char2x2 ? 16 : 8;
    // No pattern name is decoded yet. req lives for one line, whereas the cell cache carries over
    // to later lines of the same epoch.
    req.last_pn = -1;

    // The steps must match exactly: kx and ux both 0x10000 multiply to 1 << 32. Bitmaps and the
    // over modes that hide dots outside an area stay on the per-dot path.
    if (!g_bge_tune.general_paths && !b->bitmap && (b->over_mode & 3) <= 1 &&
        w.step_x == (u64(1) << 32) && w.step_y == 0) {
        rbg_plain(screen, &su, &req, mode, &w, width, layer);
        return;
    }

    const u32 W = 2048u * u32(su.plane_w), H = 2048u * u32(su.plane_h);
    rbg_cache_entry *half = &s_rbg_cache[screen == BGE_RBG1 ? 512 : 0];
    rbg_dots_fn fn = RBG_DOTS[mode][b->trans_off ? 1 : 0][su.cc_enable == 1 && su.cc_mode == 3];
    const u8 ratio = su.ratio;
    int prev = 0;
    for (int k = 0; k + 1 < g_bge_line.nspans; k += 2) {
        int x0 = g_bge_line.spans[k], x1 = g_bge_line.spans[k + 1];
        // Spans are taken in ascending order; a part overlapping an earlier span is dropped, not
        // decoded twice.
        if (x0 < prev) x0 = prev;
        if (x1 > width) x1 = width;
        if (x0 >= x1) continue;
        for (int i = prev; i < x0; i++) layer->prio[i] = 0;
        // The positions must be filled first, since fn reads them from s_rbg_pos for this same
        // range.
        rbg_positions_m(b->over_mode & 3, w.start_x, w.start_y, w.step_x, w.step_y, x0, x1, W, H);
        fn(&req, half, x0, x1, ratio, layer);
        prev = x1;
    }
    for (int i = prev; i < width; i++) layer->prio[i] = 0;
}
