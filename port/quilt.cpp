// Image quilting of card boards: the plans, the candidate search (8 neighbouring candidates at
// once in vector lanes, beside the plain 64-bit form), the minimum-error seams and the job that
// spreads the work over bounded steps.
#include "port/quilt.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr size_t PLANE_SPARE = 16; // 8-byte loads at a plane's end stay inside it
constexpr u32 DRAW_MUL = 1103515245u, DRAW_ADD = 12345u;
constexpr u64 PENALTY_PER_ROW = 1000;

void *default_alloc(size_t bytes, int) {
    return std::calloc(1, bytes ? bytes : 1);
}
void *(*s_alloc)(size_t, int) = default_alloc;
int s_force_scalar;

void *qalloc(size_t bytes, int kind) {
    return s_alloc(bytes, kind);
}

s32 min_s32(s32 a, s32 b) {
    return a < b ? a : b;
}
s32 max_s32(s32 a, s32 b) {
    return a > b ? a : b;
}

u64 sat_u64(u128 v) {
    return v > ~u64(0) ? ~u64(0) : static_cast<u64>(v);
}

// best x (tolerance + 100) / 100, rounded down.
u64 limit_of(u64 best, s32 tol) {
    return sat_u64(u128(best) * u64(u32(tol) + 100u) / 100u);
}
// E x 100 <= (tolerance + 100) x best.
bool accepted(u64 e, u64 best, s32 tol) {
    return u128(e) * 100u <= u128(best) * (u64(u32(tol) + 100u));
}

u32 dist2(u32 a, u32 b) {
    const s32 dr = s32((a >> 16) & 0xFF) - s32((b >> 16) & 0xFF);
    const s32 dg = s32((a >> 8) & 0xFF) - s32((b >> 8) & 0xFF);
    const s32 db = s32(a & 0xFF) - s32(b & 0xFF);
    return u32(dr * dr + dg * dg + db * db);
}

// Entries {0, first + O}, inside patches every P - O, {size - last - O, last + O}; at most 32.
s32 build_plan(quilt_plan_entry *p, s32 size, s32 first, s32 last, s32 patch, s32 overlap) {
    s32 n = 0;
    p[n++] = {0, first + overlap, QUILT_KIND_FIRST};
    p[n++] = {first, patch, QUILT_KIND_INSIDE};
    s32 e = first + patch;
    while (e < size - last && n < QUILT_PLAN_MAX - 1) {
        const s32 x = min_s32(size - last - patch, e - overlap);
        p[n++] = {x, patch, QUILT_KIND_INSIDE};
        e = x + patch;
    }
    p[n++] = {size - last - overlap, last + overlap, QUILT_KIND_LAST};
    return n;
}

// A cell's candidate range on one axis by its kind.
void cand_range(s32 kind, s32 src_size, s32 first, s32 last, s32 patch, s32 overlap, s32 *lo,
                s32 *hi) {
    if (kind == QUILT_KIND_FIRST)
        *lo = *hi = 0;
    else if (kind == QUILT_KIND_LAST)
        *lo = *hi = src_size - (last + overlap);
    else
        *lo = first, *hi = src_size - last - patch;
}

size_t align16(size_t n) {
    return (n + 15) & ~size_t(15);
}

// Carves the work block; with base null only measures it.
size_t carve_work(quilt_job *j, u8 *base) {
    const size_t sw = size_t(j->src.width), sh = size_t(j->src.height);
    const size_t cell = size_t(j->cell_w_max) * size_t(j->cell_h_max);
    const size_t side = size_t(max_s32(j->cell_w_max, j->cell_h_max));
    const size_t cap = size_t(j->cand_cap);
    size_t at = 0;
    auto take = [&](size_t bytes) {
        u8 *p = base ? base + at : nullptr;
        at += align16(bytes);
        return p;
    };
    j->err_map = reinterpret_cast<u32 *>(take(cell * 4));
    j->seam = reinterpret_cast<s32 *>(take(side * 4));
    j->recorded = reinterpret_cast<s32 *>(take(size_t(QUILT_RECORD_MAX) * 8));
    j->cands = reinterpret_cast<quilt_cand *>(take(cap * sizeof(quilt_cand)));
    for (u8 *&p : j->plane) p = take(sw * sh + PLANE_SPARE);
    for (u8 *&p : j->ov_plane) p = take(cell + PLANE_SPARE);
    j->ov_lanes = reinterpret_cast<u16 *>(take(cell * 3 * QUILT_LANES * sizeof(u16)));
    j->ov_off = reinterpret_cast<s32 *>(take(cell * 4));
    j->ov_row_start = reinterpret_cast<s32 *>(take((size_t(j->cell_h_max) + 1) * 4));
    j->pen_count = reinterpret_cast<s32 *>(take(cap * 4));
    return at;
}

void free_work(quilt_job *j) {
    std::free(j->work);
    j->work = nullptr;
    carve_work(j, nullptr);
}

// --- Candidate evaluation -----------------------------------------------------------------------

typedef u8 bytes_u8 __attribute__((vector_size(16)));
typedef u64 longs_u64 __attribute__((vector_size(16)));
typedef u16 lanes_u16 __attribute__((vector_size(16)));
typedef u32 pairs_u32 __attribute__((vector_size(16)));

constexpr bool LOW_FIRST = std::endian::native == std::endian::little;

// Eight plane bytes widened to 16-bit lanes: each byte paired with a zero byte above it.
inline lanes_u16 widen(const u8 *p) {
    u64 v;
    std::memcpy(&v, p, 8); // one 8-byte load straight into the vector's low half
    const longs_u64 q = {v, 0};
    const bytes_u8 b = bytes_u8(q), z = {};
    if constexpr (LOW_FIRST)
        return lanes_u16(
            __builtin_shufflevector(b, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    else
        return lanes_u16(
            __builtin_shufflevector(b, z, 16, 0, 17, 1, 18, 2, 19, 3, 20, 4, 21, 5, 22, 6, 23, 7));
}

// The squared differences of eight neighbouring plane bytes from a colour byte repeated in
// lanes: |d| <= 255, so d * d < 65536 is exact in the low 16 bits of the product.
inline lanes_u16 squares(const u8 *p, const u16 *ref) {
    lanes_u16 c;
    std::memcpy(&c, ref, sizeof c);
    const lanes_u16 d = widen(p) - c;
    return d * d;
}

// The current acceptance limit as a 31-bit value once it fits, else -1 (no early stop yet).
s64 early_limit(const quilt_job *j) {
    return j->limit <= 0x7FFFFFFFu ? s64(j->limit) : -1;
}

// Sums the overlap errors of candidates gx .. gx + lanes - 1 of row y into e; 1 when the group
// stopped early (every candidate already above the limit after some overlap row).
int group_vector(const quilt_job *j, s32 gx, s32 y, int lanes, u64 *e) {
    const size_t base = size_t(y) * size_t(j->src.width) + size_t(gx);
    const u8 *pr = j->plane[0] + base, *pg = j->plane[1] + base, *pb = j->plane[2] + base;
    const s64 lim = early_limit(j);
    // The 16-bit squares of two neighbouring candidates share a 32-bit lane: the sums are kept
    // apart in the lanes' halves, widened into two accumulators of four candidates each.
    const pairs_u32 half = {0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu};
    pairs_u32 first = {}, second = {};
    u64 tot[QUILT_LANES] = {};
    int stopped = 0;
    for (s32 r = 0; r < j->ch && !stopped; r++) {
        const s32 k0 = j->ov_row_start[r], k1 = j->ov_row_start[r + 1];
        if (k0 == k1) continue;
        for (s32 k = k0; k < k1; k++) {
            const size_t o = size_t(j->ov_off[k]);
            const u16 *c = j->ov_lanes + size_t(k) * 3 * QUILT_LANES;
            const pairs_u32 wr = pairs_u32(squares(pr + o, c));
            const pairs_u32 wg = pairs_u32(squares(pg + o, c + QUILT_LANES));
            const pairs_u32 wb = pairs_u32(squares(pb + o, c + 2 * QUILT_LANES));
            first += (wr & half) + (wg & half) + (wb & half);
            second += (wr >> 16) + (wg >> 16) + (wb >> 16);
        }
        int above = lim >= 0;
        for (int i = 0; i < QUILT_LANES / 2; i++) {
            tot[2 * i] = LOW_FIRST ? first[i] : second[i];
            tot[2 * i + 1] = LOW_FIRST ? second[i] : first[i];
        }
        for (int l = 0; l < lanes; l++) above &= s64(tot[l]) > lim;
        stopped = above;
    }
    for (int l = 0; l < lanes; l++) e[l] = tot[l];
    return stopped;
}

// The same from the rules, one candidate at a time in 64 bits: the reference of the lanes and
// the path of cells too large for them.
int group_scalar(const quilt_job *j, s32 gx, s32 y, int lanes, u64 *e) {
    const s32 sw = j->src.width;
    const s64 lim = early_limit(j);
    int stopped = 0;
    for (int l = 0; l < lanes; l++) e[l] = 0;
    for (s32 r = 0; r < j->ch && !stopped; r++) {
        const s32 k0 = j->ov_row_start[r], k1 = j->ov_row_start[r + 1];
        if (k0 == k1) continue;
        int above = 1;
        for (int l = 0; l < lanes; l++) {
            const size_t origin = size_t(y) * size_t(sw) + size_t(gx + l);
            u64 sum = e[l];
            for (s32 k = k0; k < k1; k++) {
                const size_t s = origin + size_t(j->ov_off[k]);
                const s64 dr = s64(j->plane[0][s]) - j->ov_plane[0][k];
                const s64 dg = s64(j->plane[1][s]) - j->ov_plane[1][k];
                const s64 db = s64(j->plane[2][s]) - j->ov_plane[2][k];
                sum += u64(dr * dr + dg * dg + db * db);
            }
            e[l] = sum;
            above &= lim >= 0 && sum > u64(lim);
        }
        stopped = above;
    }
    return stopped;
}

// --- The steps --------------------------------------------------------------------------------

void patch_begin(quilt_job *j) {
    const quilt_src &s = j->src;
    const quilt_plan_entry &c = j->cols[j->col], &r = j->rows[j->row];
    j->cx = c.pos, j->cw = c.len, j->cy = r.pos, j->ch = r.len;
    cand_range(c.kind, s.width, s.margin_l, s.margin_r, s.patch, s.overlap, &j->x_min, &j->x_max);
    cand_range(r.kind, s.height, s.margin_t, s.margin_b, s.patch, s.overlap, &j->y_min, &j->y_max);
    j->x_count = j->x_max - j->x_min + 1;
    j->record = c.kind == QUILT_KIND_INSIDE && r.kind == QUILT_KIND_INSIDE;
    j->penalty = j->record && s.repeat_penalty != 0;

    // The overlap: what is already settled inside the cell, in row order.
    s32 n = 0;
    for (s32 y = 0; y < j->ch; y++) {
        j->ov_row_start[y] = n;
        const size_t row = size_t(j->cy + y) * size_t(j->board_w) + size_t(j->cx);
        for (s32 x = 0; x < j->cw; x++) {
            if (!j->mask[row + size_t(x)]) continue;
            const u32 col = j->palette[j->board[row + size_t(x)]];
            j->ov_off[n] = y * s.width + x;
            j->ov_plane[0][n] = u8(col >> 16);
            j->ov_plane[1][n] = u8(col >> 8);
            j->ov_plane[2][n] = u8(col);
            u16 *lane = j->ov_lanes + size_t(n) * 3 * QUILT_LANES;
            for (int l = 0; l < QUILT_LANES; l++) {
                lane[l] = u16((col >> 16) & 0xFF);
                lane[QUILT_LANES + l] = u16((col >> 8) & 0xFF);
                lane[2 * QUILT_LANES + l] = u16(col & 0xFF);
            }
            n++;
        }
    }
    j->ov_row_start[j->ch] = n;
    j->ov_count = n;

    if (j->penalty) {
        const s32 y_count = j->y_max - j->y_min + 1;
        std::memset(j->pen_count, 0, size_t(j->x_count) * size_t(y_count) * sizeof(s32));
        for (s32 i = 0; i < j->recorded_count; i++) {
            const s32 px = j->recorded[2 * i], py = j->recorded[2 * i + 1];
            const s32 x0 = max_s32(j->x_min, px - QUILT_PENALTY_REACH);
            const s32 x1 = min_s32(j->x_max, px + QUILT_PENALTY_REACH);
            const s32 y0 = max_s32(j->y_min, py - QUILT_PENALTY_REACH);
            const s32 y1 = min_s32(j->y_max, py + QUILT_PENALTY_REACH);
            for (s32 y = y0; y <= y1; y++)
                for (s32 x = x0; x <= x1; x++)
                    j->pen_count[(y - j->y_min) * j->x_count + x - j->x_min]++;
        }
    }
    j->cand_count = 0;
    j->next_y = j->y_min;
    j->best = j->limit = ~u64(0);
    j->phase = 1;
}

void place_row(quilt_job *j) {
    const s32 y = j->next_y;
    for (s32 gx = j->x_min; gx <= j->x_max; gx += QUILT_LANES) {
        const int lanes = int(min_s32(QUILT_LANES, j->x_max - gx + 1));
        u64 e[QUILT_LANES];
        const int stopped =
            j->scalar ? group_scalar(j, gx, y, lanes, e) : group_vector(j, gx, y, lanes, e);
        for (int l = 0; l < lanes; l++) {
            const s32 x = gx + l;
            u64 err = e[l];
            // An early-stopped candidate is already out of reach: listed as it stands.
            if (j->penalty && !stopped) {
                const u64 k = u64(j->pen_count[(y - j->y_min) * j->x_count + x - j->x_min]);
                err = (k + 1) * err + PENALTY_PER_ROW * k * u64(j->ch);
            }
            j->cands[j->cand_count++] = {err, x, y};
            if (err < j->best) {
                j->best = err;
                j->limit = limit_of(err, j->tolerance);
            }
        }
    }
    j->next_y++;
}

// Leading columns (or rows) of the cell settled over its whole height (or width).
s32 settled_cols(const quilt_job *j) {
    s32 c = 0;
    for (; c < j->cw; c++)
        for (s32 y = 0; y < j->ch; y++)
            if (j->mask[size_t(j->cy + y) * size_t(j->board_w) + size_t(j->cx + c)] != 1) return c;
    return c;
}
s32 settled_rows(const quilt_job *j) {
    s32 r = 0;
    for (; r < j->ch; r++)
        for (s32 x = 0; x < j->cw; x++)
            if (j->mask[size_t(j->cy + r) * size_t(j->board_w) + size_t(j->cx + x)] != 1) return r;
    return r;
}

void patch_end(quilt_job *j) {
    s32 kept = 0;
    for (s32 i = 0; i < j->cand_count; i++)
        kept += accepted(j->cands[i].error, j->best, j->tolerance);
    j->state = j->state * DRAW_MUL + DRAW_ADD;
    s32 pick = s32((j->state >> 16) % u32(kept > 0 ? kept : 1));
    s32 sx = j->cands[0].x, sy = j->cands[0].y;
    for (s32 i = 0; i < j->cand_count; i++) {
        if (!accepted(j->cands[i].error, j->best, j->tolerance)) continue;
        if (pick-- == 0) {
            sx = j->cands[i].x, sy = j->cands[i].y;
            break;
        }
    }
    if (j->record && j->recorded_count < QUILT_RECORD_MAX) {
        j->recorded[2 * j->recorded_count] = sx;
        j->recorded[2 * j->recorded_count + 1] = sy;
        j->recorded_count++;
    }

    const s32 c = j->cx > 0 ? settled_cols(j) : 0;
    const s32 t = j->cy > 0 ? settled_rows(j) : 0;
    const s32 sw = j->src.width, bw = j->board_w;
    auto bidx = [&](s32 y, s32 x) { return size_t(j->cy + y) * size_t(bw) + size_t(j->cx + x); };
    auto sidx = [&](s32 y, s32 x) { return size_t(sy + y) * size_t(sw) + size_t(sx + x); };
    for (s32 y = 0; y < j->ch; y++)
        for (s32 x = 0; x < j->cw; x++) {
            j->err_map[y * j->cw + x] =
                dist2(j->palette[j->board[bidx(y, x)]], j->palette[j->pixels[sidx(y, x)]]);
            j->mask[bidx(y, x)] |= 2;
        }
    if (c > 0) {
        min_cut(j->err_map, j->ch, c, j->cw, j->seam);
        for (s32 y = 0; y < j->ch; y++)
            for (s32 x = 0; x < j->seam[y]; x++) j->mask[bidx(y, x)] &= 1;
    }
    if (t > 0) {
        // The top band turned on its side: the cell's columns are the seam's rows.
        u32 *band =
            static_cast<u32 *>(qalloc(size_t(t) * size_t(j->cw) * sizeof(u32), QUILT_ALLOC_BAND));
        if (band) {
            for (s32 x = 0; x < j->cw; x++)
                for (s32 y = 0; y < t; y++) band[x * t + y] = j->err_map[y * j->cw + x];
            min_cut(band, j->cw, t, t, j->seam);
            std::free(band);
            for (s32 x = 0; x < j->cw; x++)
                for (s32 y = 0; y < j->seam[x]; y++) j->mask[bidx(y, x)] &= 1;
        }
    }
    for (s32 y = 0; y < j->ch; y++)
        for (s32 x = 0; x < j->cw; x++)
            if (j->mask[bidx(y, x)] != 1) {
                j->board[bidx(y, x)] = j->pixels[sidx(y, x)];
                j->mask[bidx(y, x)] = 1;
            }
    j->phase = 0;
    if (++j->col == j->col_count) {
        j->col = 0;
        j->row++;
    }
}

void step_once(quilt_job *j) {
    if (j->row == j->row_count) {
        j->status = QUILT_DONE;
        free_work(j);
    } else if (j->phase == 0) {
        patch_begin(j);
    } else if (j->next_y <= j->y_max) {
        place_row(j);
    } else {
        patch_end(j);
    }
}

} // namespace

void min_cut(const u32 *err, s32 n, s32 m, s32 stride, s32 *out) {
    if (n <= 0 || m <= 0) return;
    u64 *cost = static_cast<u64 *>(qalloc(size_t(n) * size_t(m) * sizeof(u64), QUILT_ALLOC_CUT));
    if (!cost) {
        for (s32 i = 0; i < n; i++) out[i] = m / 2;
        return;
    }
    auto e = [&](s32 i, s32 jx) { return u64(err[size_t(i) * size_t(stride) + size_t(jx)]); };
    auto C = [&](s32 i, s32 jx) -> u64 & { return cost[size_t(i) * size_t(m) + size_t(jx)]; };
    for (s32 jx = 0; jx < m; jx++) C(0, jx) = e(0, jx);
    for (s32 i = 1; i < n; i++)
        for (s32 jx = 0; jx < m; jx++) {
            u64 best = C(i - 1, jx);
            if (jx > 0 && C(i - 1, jx - 1) < best) best = C(i - 1, jx - 1);
            if (jx + 1 < m && C(i - 1, jx + 1) < best) best = C(i - 1, jx + 1);
            C(i, jx) = e(i, jx) + best;
        }
    s32 at = 0;
    for (s32 jx = 1; jx < m; jx++)
        if (C(n - 1, jx) < C(n - 1, at)) at = jx;
    out[n - 1] = at;
    for (s32 i = n - 2; i >= 0; i--) {
        const s32 below = out[i + 1];
        s32 pick = -1;
        for (s32 jx = max_s32(0, below - 1); jx <= min_s32(m - 1, below + 1); jx++)
            if (pick < 0 || C(i, jx) < C(i, pick)) pick = jx;
        out[i] = pick;
    }
    std::free(cost);
}

quilt_job *quilt_job_begin(const quilt_src *src, s32 board_w, s32 board_h, u32 seed) {
    if (!src || !src->pixels || !src->palette) return nullptr;
    const quilt_src s = *src;
    const s32 L = s.margin_l, R = s.margin_r, T = s.margin_t, B = s.margin_b;
    const s32 P = s.patch, O = s.overlap;
    // Unlike the console, a negative margin (its candidates would lie outside the source) and a
    // source or board past 2^31 pixels (outside the 32-bit offsets) are refused like a broken
    // size.
    if (L < 0 || R < 0 || T < 0 || B < 0 || s.width <= 0 || s.height <= 0) return nullptr;
    if (s64(s.width) * s.height > INT32_MAX || s64(board_w) * board_h > INT32_MAX) return nullptr;
    if (s64(board_w) < s64(P) + L + R || s64(board_h) < s64(P) + T + B) return nullptr;
    if (s64(s.width) - L - R < P || s64(s.height) - T - B < P) return nullptr;
    if (!(0 < O && O < P)) return nullptr;
    if (s64(s.width) < s64(L) + O || s64(s.height) < s64(T) + O) return nullptr;

    quilt_job *j = static_cast<quilt_job *>(qalloc(sizeof(quilt_job), QUILT_ALLOC_JOB));
    if (!j) return nullptr;
    std::memset(static_cast<void *>(j), 0, sizeof *j);
    const size_t src_n = size_t(s.width) * size_t(s.height);
    const size_t board_n = size_t(board_w) * size_t(board_h);
    j->pixels = static_cast<u8 *>(qalloc(src_n, QUILT_ALLOC_PIXELS));
    j->board = j->pixels ? static_cast<u8 *>(qalloc(2 * board_n, QUILT_ALLOC_BOARD)) : nullptr;
    if (!j->board) {
        std::free(j->pixels);
        std::free(j);
        return nullptr;
    }
    // The board's bytes start as zeros, so what a seam reads of unplaced pixels is fixed.
    std::memset(j->board, 0, 2 * board_n);
    j->mask = j->board + board_n;
    std::memcpy(j->pixels, s.pixels, src_n);
    j->src = s;
    j->src.pixels = j->pixels;
    j->src.palette = j->palette;
    u8 top = 0;
    for (size_t i = 0; i < src_n; i++)
        if (j->pixels[i] > top) top = j->pixels[i];
    j->palette_count = s32(top) + 1;
    std::memcpy(j->palette, s.palette, size_t(j->palette_count) * sizeof(u32));
    j->board_w = board_w, j->board_h = board_h;
    j->seed = j->state = seed;
    j->tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    j->col_count = build_plan(j->cols, board_w, L, R, P, O);
    j->row_count = build_plan(j->rows, board_h, T, B, P, O);
    j->cell_w_max = max_s32(max_s32(O + L, O + R), P);
    j->cell_h_max = max_s32(max_s32(O + T, O + B), P);
    const s64 inside = (s64(s.width) - P - L - R + 1) * (s64(s.height) - P - T - B + 1);
    j->cand_cap = s32(inside > max_s32(s.width, s.height) ? inside : max_s32(s.width, s.height));
    // Unlike the console, a job whose largest cell is too large for 32-bit lanes (more than
    // 11008 pixels, each adding up to 3 x 255^2) is summed in 64 bits on the scalar path, so a
    // caller's larger patch or margins cannot overflow the sums; today's boards all fit.
    j->scalar = s_force_scalar || s64(j->cell_w_max) * j->cell_h_max > QUILT_LANE_CELL_MAX;

    j->work = qalloc(carve_work(j, nullptr), QUILT_ALLOC_WORK);
    if (!j->work) {
        j->status = QUILT_FAILED;
        return j;
    }
    carve_work(j, static_cast<u8 *>(j->work));
    for (size_t i = 0; i < src_n; i++) {
        const u32 c = j->palette[j->pixels[i]];
        j->plane[0][i] = u8(c >> 16);
        j->plane[1][i] = u8(c >> 8);
        j->plane[2][i] = u8(c);
    }
    return j;
}

int quilt_job_step(quilt_job *job, s32 steps) {
    if (!job) return 1;
    for (s32 i = 0; i < steps && job->status == QUILT_RUNNING; i++) step_once(job);
    return job->status != QUILT_RUNNING;
}

int quilt_job_board(const quilt_job *job, u8 *dst) {
    if (!job || !dst || job->status != QUILT_DONE) return 0;
    const size_t n = size_t(job->board_w) * size_t(job->board_h);
    for (size_t i = 0; i < n; i++)
        if (job->mask[i]) dst[i] = job->board[i];
    return 1;
}

void quilt_job_free(quilt_job *job) {
    if (!job) return;
    std::free(job->work);
    std::free(job->board);
    std::free(job->pixels);
    std::free(job);
}

int quilt_job_of(const quilt_job *job, const quilt_src *src, s32 board_w, s32 board_h, u32 seed) {
    if (!job || !src || !src->pixels || !src->palette) return 0;
    const quilt_src &a = job->src, &b = *src;
    if (job->board_w != board_w || job->board_h != board_h || job->seed != seed) return 0;
    if (a.width != b.width || a.height != b.height || a.margin_l != b.margin_l ||
        a.margin_r != b.margin_r || a.margin_t != b.margin_t || a.margin_b != b.margin_b ||
        a.patch != b.patch || a.overlap != b.overlap || a.tolerance != b.tolerance ||
        a.repeat_penalty != b.repeat_penalty)
        return 0;
    if (std::memcmp(job->pixels, b.pixels, size_t(a.width) * size_t(a.height))) return 0;
    return !std::memcmp(job->palette, b.palette, size_t(job->palette_count) * sizeof(u32));
}

int quilt_board(const quilt_src *src, u8 *dst, s32 board_w, s32 board_h, u32 seed) {
    quilt_job *j = quilt_job_begin(src, board_w, board_h, seed);
    if (!j) return 0;
    while (!quilt_job_step(j, 0x40000000)) {
    }
    const int ok = quilt_job_board(j, dst);
    quilt_job_free(j);
    return ok;
}

void quilt_set_alloc_for_test(void *(*fn)(size_t bytes, int kind)) {
    s_alloc = fn ? fn : default_alloc;
}

void quilt_set_scalar_for_test(int on) {
    s_force_scalar = on != 0;
}
