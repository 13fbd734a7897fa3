// Margin plans made at run time from the picture itself: the margin is quilted from tiles of
// the picture (plain or mirrored copies) chosen along its own edge, joined by least-error seams,
// kept away from text and logos, and written as the makers' shift entries and runs.
#include "port/quilt.h"
#include "port/wide_local.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = WIDE_W, H = WIDE_H;
constexpr int MW = 56;                       // margin columns that the tiles fill (b = -56..-1)
constexpr int BAND = 16;                     // rows of a tile
constexpr int BANDS = H / BAND;              // 14
constexpr int SEGS = 3;                      // tiles across a row, from the picture's edge outward
constexpr int SEG_IN[SEGS] = {-1, -21, -39}; // the innermost column b of each tile
constexpr int SEG_OUT[SEGS] = {-20, -38, -56}; // its outermost
constexpr int OV = 4;         // overlap between neighbouring tiles and with the picture
constexpr int REACH = OV + 4; // rows beyond a band that its entry must cover (seams, blends)
constexpr int DY_MAX = 32, DY_STEP = 4;
constexpr int OX_MIN = 60, OX_MAX = 312, OX_STEP = 4;
constexpr int EDGE_STEP = 64;             // a channel step this large is an edge
constexpr int TEXT_PENALTY = 3 * 64 * 64; // per text dot a copy would take: a step of 64
constexpr int FOLD_SHIFT = 1;             // a mirror costs half the picture's own steps at its edge
constexpr int SEAM_WEIGHT = 8;            // a jump at the edge beyond the picture's own step there

// One side's working data: the pictures as seen from that side (the right side mirrored), their
// text masks and the masks' summed areas.
struct wp_side {
    u8 edge[W * H * 3];
    u8 src[W * H * 3];
    u8 edge_text[W * H];
    s32 src_sum[(W + 1) * (H + 1)];
};

struct wp_cand {
    s16 flags; // 1 mirrored across x
    s16 ox, dy;
};

int cand_x(const wp_cand &c, int b) {
    return c.flags ? c.ox - b : c.ox + b;
}

const u8 *dot(const u8 *pic, int x, int y) {
    return pic + 3 * (y * W + x);
}

int diff2(const u8 *a, const u8 *b) {
    const int r = a[0] - b[0], g = a[1] - b[1], l = a[2] - b[2];
    return r * r + g * g + l * l;
}

int step_of(const u8 *a, const u8 *b) {
    int m = 0;
    for (int c = 0; c < 3; c++) {
        const int d = a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
        if (d > m) m = d;
    }
    return m >= EDGE_STEP;
}

// Text and logos: dots where, within 11 x 9 dots, several rows and several columns each cross
// three or more strong edges (a line crosses a row or a column at most twice, lettering many
// times), grown by two dots.
void text_mask(const u8 *pic, u8 *mask) {
    static_assert(W * H <= 80000, "the masks' counts are 16-bit");
    u8 *rowb = static_cast<u8 *>(std::calloc(2 * W * H, 1));
    u8 *colb = rowb ? rowb + W * H : nullptr;
    if (!rowb) {
        std::memset(mask, 0, W * H);
        return;
    }
    for (int y = 0; y < H; y++) {
        int pre[W + 1];
        pre[0] = 0;
        for (int x = 0; x < W; x++)
            pre[x + 1] = pre[x] + (x + 1 < W && step_of(dot(pic, x, y), dot(pic, x + 1, y)));
        for (int x = 0; x < W; x++) {
            const int a = x - 5 < 0 ? 0 : x - 5, b = x + 6 > W ? W : x + 6;
            rowb[y * W + x] = pre[b] - pre[a] >= 3;
        }
    }
    for (int x = 0; x < W; x++) {
        int pre[H + 1];
        pre[0] = 0;
        for (int y = 0; y < H; y++)
            pre[y + 1] = pre[y] + (y + 1 < H && step_of(dot(pic, x, y), dot(pic, x, y + 1)));
        for (int y = 0; y < H; y++) {
            const int a = y - 5 < 0 ? 0 : y - 5, b = y + 6 > H ? H : y + 6;
            colb[y * W + x] = pre[b] - pre[a] >= 3;
        }
    }
    std::memset(mask, 0, W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int rows = 0, cols = 0;
            for (int k = -4; k <= 4; k++) {
                const int yy = y + k;
                if (yy >= 0 && yy < H) rows += rowb[yy * W + x];
            }
            for (int k = -5; k <= 5; k++) {
                const int xx = x + k;
                if (xx >= 0 && xx < W) cols += colb[y * W + xx];
            }
            if (rows >= 2 && cols >= 2) mask[y * W + x] = 1;
        }
    // Grow by two dots (into rowb as scratch).
    std::memcpy(rowb, mask, W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (!rowb[y * W + x]) continue;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && xx < W && yy >= 0 && yy < H) mask[yy * W + xx] = 1;
                }
        }
    std::free(rowb);
}

void sum_table(const u8 *mask, s32 *sum) {
    for (int x = 0; x <= W; x++) sum[x] = 0;
    for (int y = 0; y < H; y++) {
        s32 run = 0;
        sum[(y + 1) * (W + 1)] = 0;
        for (int x = 0; x < W; x++) {
            run += mask[y * W + x];
            sum[(y + 1) * (W + 1) + x + 1] = sum[y * (W + 1) + x + 1] + run;
        }
    }
}

// Text dots in the box x0..x1, y0..y1 (inclusive, inside the picture).
s32 box_count(const s32 *sum, int x0, int y0, int x1, int y1) {
    return sum[(y1 + 1) * (W + 1) + x1 + 1] - sum[y0 * (W + 1) + x1 + 1] -
           sum[(y1 + 1) * (W + 1) + x0] + sum[y0 * (W + 1) + x0];
}

// The rows a band's entry must reach: its own, the overlap above and the blends' reach.
void band_rows(int band, int *r0, int *r1) {
    *r0 = wide_clamp(band * BAND - REACH, 0, H - 1);
    *r1 = wide_clamp(band * BAND + BAND - 1 + REACH, 0, H - 1);
}

// 1 when the candidate gives a picture dot for every column b in -58..lead (the window blends
// reach two columns beyond the margin's outer end) and every row of r0..r1.
int cand_valid(const wp_cand &c, int r0, int r1, int lead) {
    if (r0 + c.dy < 0 || r1 + c.dy >= H) return 0;
    if (c.flags && lead > 0) lead = 0; // a mirror meets the edge at b = 0
    const int xa = cand_x(c, -58), xb = cand_x(c, lead);
    const int lo = xa < xb ? xa : xb, hi = xa < xb ? xb : xa;
    return lo >= 0 && hi < W;
}

struct wp_choice {
    wp_cand c[BANDS][SEGS];
};

// The cost of candidate c for the tile (band, seg), given the tiles chosen before it; stops
// early (with a cost above it) once the cost passes limit (negative: no limit).
s64 cand_cost(const wp_side *s, const wp_choice *ch, int band, int seg, const wp_cand &c,
              s64 limit) {
    const int r0 = band * BAND, r1 = r0 + BAND - 1;
    if (limit < 0) limit = INT64_MAX;
    // Between equals, the nearer source.
    s64 cost = c.dy < 0 ? -c.dy : c.dy;
    // The source under the tile itself: text there is what must not be copied.
    {
        const int xa = cand_x(c, SEG_IN[seg]), xb = cand_x(c, SEG_OUT[seg]);
        const int x0 = xa < xb ? xa : xb, x1 = xa < xb ? xb : xa;
        cost += s64(TEXT_PENALTY) * box_count(s->src_sum, x0, r0 + c.dy, x1, r1 + c.dy);
    }
    if (cost > limit) return cost;
    // Toward the picture (or the tile nearer to it).
    if (seg == 0) {
        for (int r = r0; r <= r1 && cost <= limit; r++) {
            if (s->edge_text[r * W]) continue;
            // The margin's first dot against the edge, beyond the picture's own step there:
            // the seam itself.
            const u8 *e0 = dot(s->edge, 0, r);
            const int step = diff2(dot(s->edge, 1, r), e0);
            const int jump = diff2(dot(s->src, cand_x(c, -1), r + c.dy), e0);
            if (jump > step) cost += s64(SEAM_WEIGHT) * (jump - step);
            if (c.flags) {
                // A mirror meets the edge by its nature; it costs the picture's own steps
                // across the edge (a fold), and a row shift what the shifted rows differ.
                for (int k = 1; k <= OV; k++) {
                    if (s->edge_text[r * W + k]) continue;
                    cost += diff2(dot(s->edge, k, r), dot(s->edge, k - 1, r)) >> FOLD_SHIFT;
                    if (c.dy) cost += diff2(dot(s->src, k, r + c.dy), dot(s->edge, k, r));
                }
            } else {
                // A plain copy must look like the picture where it would overlap it.
                for (int j = 0; j < OV; j++) {
                    if (s->edge_text[r * W + j]) continue;
                    cost += diff2(dot(s->src, c.ox + j, r + c.dy), dot(s->edge, j, r));
                }
            }
        }
    } else {
        const wp_cand &n = ch->c[band][seg - 1];
        for (int r = r0; r <= r1 && cost <= limit; r++)
            for (int b = SEG_IN[seg] + 1; b <= SEG_IN[seg] + OV; b++)
                cost +=
                    diff2(dot(s->src, cand_x(c, b), r + c.dy), dot(s->src, cand_x(n, b), r + n.dy));
    }
    // Upward, into the band above.
    if (band > 0) {
        const wp_cand &u = ch->c[band - 1][seg];
        for (int r = r0 - OV; r < r0 && cost <= limit; r++)
            for (int b = SEG_OUT[seg]; b <= SEG_IN[seg]; b++)
                cost +=
                    diff2(dot(s->src, cand_x(c, b), r + c.dy), dot(s->src, cand_x(u, b), r + u.dy));
    }
    return cost;
}

void choose(const wp_side *s, const wide_planner_kind *k, wp_choice *ch) {
    const int lead = k->width > MW ? -1 : OV;
    for (int band = 0; band < BANDS; band++) {
        int r0, r1;
        band_rows(band, &r0, &r1);
        for (int seg = 0; seg < SEGS; seg++) {
            s64 best = -1;
            wp_cand pick = {0, 0, 0};
            auto consider = [&](const wp_cand &c) {
                if (!cand_valid(c, r0, r1, lead)) return;
                const s64 e = cand_cost(s, ch, band, seg, c, best);
                if (best < 0 || e < best) best = e, pick = c;
            };
            if (k->mirror)
                for (int dy = -DY_MAX; dy <= DY_MAX; dy += DY_STEP)
                    consider({1, 0, static_cast<s16>(dy)});
            for (int ox = OX_MIN; ox <= OX_MAX; ox += OX_STEP)
                for (int dy = -DY_MAX; dy <= DY_MAX; dy += DY_STEP)
                    consider({0, static_cast<s16>(ox), static_cast<s16>(dy)});
            ch->c[band][seg] = pick; // a plain copy at dy 0 is always valid
        }
    }
}

// The colour the tile's entry puts at (b, row).
const u8 *tile_dot(const wp_side *s, const wp_cand &c, int b, int row) {
    return dot(s->src, cand_x(c, b), row + c.dy);
}

// Lays the tiles into a grid of candidate numbers (band * SEGS + seg) over b = -56..-1, cutting
// each boundary along its least-error seam.
void lay(const wp_side *s, const wp_choice *ch, u8 *cell) {
    u32 err[BAND * OV > MW * OV ? BAND * OV : MW * OV];
    s32 cut[MW > BAND ? MW : BAND];
    // Within each band: the seams between neighbouring tiles, in the inner tile's first OV
    // columns.
    for (int band = 0; band < BANDS; band++) {
        const int r0 = band * BAND;
        for (int r = r0; r < r0 + BAND; r++)
            for (int b = -MW; b < 0; b++) {
                int seg = 0;
                while (seg + 1 < SEGS && b <= SEG_IN[seg + 1]) seg++;
                cell[r * MW + b + MW] = static_cast<u8>(band * SEGS + seg);
            }
        for (int seg = 1; seg < SEGS; seg++) {
            const wp_cand &o = ch->c[band][seg], &n = ch->c[band][seg - 1];
            for (int i = 0; i < BAND; i++)
                for (int j = 0; j < OV; j++) {
                    const int b = SEG_IN[seg] + 1 + j;
                    err[i * OV + j] = static_cast<u32>(
                        diff2(tile_dot(s, o, b, r0 + i), tile_dot(s, n, b, r0 + i)));
                }
            min_cut(err, BAND, OV, OV, cut);
            for (int i = 0; i < BAND; i++)
                for (int j = 0; j < cut[i]; j++)
                    cell[(r0 + i) * MW + SEG_IN[seg] + 1 + j + MW] =
                        static_cast<u8>(band * SEGS + seg);
        }
    }
    // Between bands: the lower band reaches up into the last OV rows of the one above, each
    // column cut where the two differ least.
    for (int band = 1; band < BANDS; band++) {
        const int r0 = band * BAND;
        for (int col = 0; col < MW; col++) {
            const int b = col - MW;
            const wp_cand &lo = ch->c[band][cell[r0 * MW + col] % SEGS];
            const wp_cand &up = ch->c[band - 1][cell[(r0 - 1) * MW + col] % SEGS];
            for (int j = 0; j < OV; j++) {
                const int r = r0 - OV + j;
                err[col * OV + j] =
                    static_cast<u32>(diff2(tile_dot(s, up, b, r), tile_dot(s, lo, b, r)));
            }
        }
        min_cut(err, MW, OV, OV, cut);
        for (int col = 0; col < MW; col++)
            for (int j = cut[col]; j < OV; j++)
                cell[(r0 - OV + j) * MW + col] = cell[r0 * MW + col];
    }
}

// Writes one side: the entries the grid uses, in order of first use, and its runs.
int write_side(const wide_planner_kind *k, const wp_choice *ch, const u8 *cell, s16 *shifts,
               u16 *runs, wide_side *out) {
    int index[BANDS * SEGS];
    int count = 0;
    wp_cand used[BANDS * SEGS];
    for (int i = 0; i < BANDS * SEGS; i++) index[i] = -1;
    for (int i = 0; i < MW * H; i++) {
        const int t = cell[i];
        if (index[t] >= 0) continue;
        const wp_cand &c = ch->c[t / SEGS][t % SEGS];
        int found = -1;
        for (int e = 0; e < count; e++)
            if (used[e].flags == c.flags && used[e].ox == c.ox && used[e].dy == c.dy) found = e;
        if (found < 0) {
            if (count >= k->max_entries) return 0;
            used[count] = c;
            found = count++;
        }
        index[t] = found;
    }
    for (int e = 0; e < count; e++) {
        s16 *w = shifts + e * k->words;
        const wp_cand &c = used[e];
        if (k->words == 2) {
            w[0] = c.ox;
            w[1] = c.dy;
        } else {
            w[0] = static_cast<s16>(c.flags | k->edge_flags);
            w[1] = c.ox;
            w[2] = c.dy;
            if (k->words == 4) w[3] = 0; // one group: every entry blends with every other
        }
    }
    u32 n = 0;
    for (int r = 0; r < H; r++) {
        int p = 0;
        while (p < k->width) {
            int src, len = 1;
            if (p >= MW) {
                src = k->clear;
                len = k->width - p;
            } else {
                src = index[cell[r * MW + p]] + k->first;
                while (p + len < MW && index[cell[r * MW + p + len]] + k->first == src) len++;
            }
            runs[n++] = static_cast<u16>(src << 6 | (len - 1));
            p += len;
        }
    }
    *out = {shifts, static_cast<u32>(count), runs, n, nullptr, 0, nullptr, 0};
    return 1;
}

void side_pictures(const wide_planner_pic *p, int side, wp_side *s) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int from = 3 * (y * W + (side ? W - 1 - x : x)), to = 3 * (y * W + x);
            std::memcpy(s->edge + to, p->edge + from, 3);
            std::memcpy(s->src + to, p->src + from, 3);
        }
    // The source's text (kept from being copied), then the edge's (kept out of the matching).
    text_mask(s->src, s->edge_text);
    sum_table(s->edge_text, s->src_sum);
    if (p->src != p->edge) text_mask(s->edge, s->edge_text);
}

} // namespace

int wide_planner_make(const wide_planner_kind *k, const wide_planner_pic *p, wide_planned *out) {
    if (!k || !p || !p->edge || !p->src || !out) return 0;
    if ((k->width != MW && k->width != 64) || (k->width > MW && k->clear < 0)) return 0;
    if (k->words < 2 || k->words > 4 || (k->mirror && k->words < 3)) return 0;
    if (k->max_entries > WIDE_PLANNED_ENTRIES) return 0;
    wp_side *s = static_cast<wp_side *>(std::malloc(sizeof(wp_side)));
    wp_choice *ch = static_cast<wp_choice *>(std::malloc(sizeof(wp_choice)));
    u8 *cell = static_cast<u8 *>(std::malloc(MW * H));
    int ok = s && ch && cell;
    out->plan.name = "the picture itself";
    out->plan.hash = 0;
    out->plan.paper = 0;
    for (int side = 0; side < 2 && ok; side++) {
        side_pictures(p, side, s);
        choose(s, k, ch);
        lay(s, ch, cell);
        ok = write_side(k, ch, cell, out->shifts[side], out->runs[side], &out->plan.side[side]);
    }
    std::free(cell);
    std::free(ch);
    std::free(s);
    return ok;
}

void wide_planner_rgb555(const u16 *dots, u8 *rgb) {
    for (int i = 0; i < W * H; i++) {
        rgb[3 * i] = static_cast<u8>((dots[i] & 31) << 3);
        rgb[3 * i + 1] = static_cast<u8>(((dots[i] >> 5) & 31) << 3);
        rgb[3 * i + 2] = static_cast<u8>(((dots[i] >> 10) & 31) << 3);
    }
}
