// The title menu's margin plan made from its own picture when no stored plan fits: each side is
// quilted from copies of the picture (at most ten shifts), chosen along its edge to continue it,
// kept off text, and joined by least-error seams; written as the stored plans' shifts and runs.
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_front_local.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = 320, H = PEL_VDP_LINES, SIDE = PEL_MENU_SIDE;
constexpr int BAND = 16, BANDS = H / BAND, SEGS = 3, OV = 4;
constexpr int SEG_IN[SEGS] = {55, 35, 17}; // the plane column of each tile nearest the picture
constexpr int SEG_OUT[SEGS] = {36, 18, 0};
constexpr int REACH = OV + 2;
constexpr int DY_MAX = 32, DY_STEP = 4, OX_STEP = 4;
constexpr int EDGE_STEP = 64, TEXT_PENALTY = 3 * 64 * 64, SEAM_WEIGHT = 8;

// A side as seen from the picture's edge: the right side works on the mirrored picture, so a
// shift is ox, dy with plane column k copying column ox + k - 56 of row row + dy.
struct pm_side {
    u8 rgb[W * H * 3];
    u8 text[W * H];
    s32 sum[(W + 1) * (H + 1)];
};

struct pm_cand {
    s16 ox, dy;
};

const u8 *dot(const pm_side *s, int x, int y) {
    return s->rgb + 3 * (y * W + x);
}
int diff2(const u8 *a, const u8 *b) {
    const int r = a[0] - b[0], g = a[1] - b[1], l = a[2] - b[2];
    return r * r + g * g + l * l;
}
int edge(const u8 *a, const u8 *b) {
    for (int c = 0; c < 3; c++)
        if ((a[c] > b[c] ? a[c] - b[c] : b[c] - a[c]) >= EDGE_STEP) return 1;
    return 0;
}
const u8 *at(const pm_side *s, const pm_cand &c, int k, int row) {
    return dot(s, c.ox + k - SIDE, row + c.dy);
}

// Lettering: dots where, within 11 x 11 dots, at least two rows and two columns cross three or
// more strong edges (a line crosses each at most twice), grown by two dots. Every window is a
// running sum, so the cost does not grow with it.
void text_mask(pm_side *s) {
    u8 *work = static_cast<u8 *>(std::malloc(4 * W * H));
    std::memset(s->text, 0, sizeof s->text);
    if (work) {
        u8 *hs = work, *vs = work + W * H; // a strong edge to the right, below
        u8 *rb = work + 2 * W * H, *cb = work + 3 * W * H;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                hs[y * W + x] = x + 1 < W && edge(dot(s, x, y), dot(s, x + 1, y));
                vs[y * W + x] = y + 1 < H && edge(dot(s, x, y), dot(s, x, y + 1));
            }
        // rb: three or more edges among the row's eleven steps around x; cb: the same down.
        int n[W];
        for (int y = 0; y < H; y++) {
            int m = 0;
            for (int k = 0; k <= 5; k++) m += hs[y * W + k];
            for (int x = 0; x < W; x++) {
                rb[y * W + x] = m >= 3;
                if (x + 6 < W) m += hs[y * W + x + 6];
                if (x - 5 >= 0) m -= hs[y * W + x - 5];
            }
        }
        for (int x = 0; x < W; x++) {
            n[x] = 0;
            for (int k = 0; k <= 5; k++) n[x] += vs[k * W + x];
        }
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                cb[y * W + x] = n[x] >= 3;
                if (y + 6 < H) n[x] += vs[(y + 6) * W + x];
                if (y - 5 >= 0) n[x] -= vs[(y - 5) * W + x];
            }
        // Marked where two of the eleven rows and two of the eleven columns around are (into
        // hs), then grown by two dots across (into vs) and down.
        for (int x = 0; x < W; x++) {
            n[x] = 0;
            for (int k = 0; k <= 5; k++) n[x] += rb[k * W + x];
        }
        for (int y = 0; y < H; y++) {
            int cols = 0;
            for (int k = 0; k <= 5; k++) cols += cb[y * W + k];
            for (int x = 0; x < W; x++) {
                hs[y * W + x] = n[x] >= 2 && cols >= 2;
                if (x + 6 < W) cols += cb[y * W + x + 6];
                if (x - 5 >= 0) cols -= cb[y * W + x - 5];
                if (y + 6 < H) n[x] += rb[(y + 6) * W + x];
                if (y - 5 >= 0) n[x] -= rb[(y - 5) * W + x];
            }
        }
        // The growing: a running count of marks within two dots.
        for (int y = 0; y < H; y++) {
            const u8 *m = hs + y * W;
            int near = m[0] + m[1];
            for (int x = 0; x < W; x++) {
                if (x + 2 < W) near += m[x + 2];
                vs[y * W + x] = near > 0;
                if (x - 2 >= 0) near -= m[x - 2];
            }
        }
        for (int x = 0; x < W; x++) n[x] = vs[x] + vs[W + x];
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (y + 2 < H) n[x] += vs[(y + 2) * W + x];
                s->text[y * W + x] = n[x] > 0;
                if (y - 2 >= 0) n[x] -= vs[(y - 2) * W + x];
            }
        std::free(work);
    }
    for (int x = 0; x <= W; x++) s->sum[x] = 0;
    for (int y = 0; y < H; y++) {
        s32 run = 0;
        s->sum[(y + 1) * (W + 1)] = 0;
        for (int x = 0; x < W; x++) {
            run += s->text[y * W + x];
            s->sum[(y + 1) * (W + 1) + x + 1] = s->sum[y * (W + 1) + x + 1] + run;
        }
    }
}

s32 box(const pm_side *s, int x0, int y0, int x1, int y1) {
    return s->sum[(y1 + 1) * (W + 1) + x1 + 1] - s->sum[y0 * (W + 1) + x1 + 1] -
           s->sum[(y1 + 1) * (W + 1) + x0] + s->sum[y0 * (W + 1) + x0];
}

int valid(const pm_cand &c, int band) {
    const int r0 = band * BAND - REACH < 0 ? 0 : band * BAND - REACH;
    const int r1 = band * BAND + BAND - 1 + REACH >= H ? H - 1 : band * BAND + BAND - 1 + REACH;
    return r0 + c.dy >= 0 && r1 + c.dy < H && c.ox - SIDE >= 0 && c.ox + OV <= W - 1;
}

s64 cost_of(const pm_side *s, const pm_cand (*ch)[SEGS], int band, int seg, const pm_cand &c,
            s64 limit) {
    const int r0 = band * BAND, r1 = r0 + BAND - 1;
    s64 cost = c.dy < 0 ? -c.dy : c.dy;
    cost += s64(TEXT_PENALTY) *
            box(s, c.ox + SEG_OUT[seg] - SIDE, r0 + c.dy, c.ox + SEG_IN[seg] - SIDE, r1 + c.dy);
    for (int r = r0; r <= r1 && cost <= limit; r++) {
        if (seg == 0) {
            if (s->text[r * W]) continue;
            const int step = diff2(dot(s, 1, r), dot(s, 0, r));
            const int jump = diff2(at(s, c, SIDE - 1, r), dot(s, 0, r));
            if (jump > step) cost += s64(SEAM_WEIGHT) * (jump - step);
            for (int j = 0; j < OV; j++)
                if (!s->text[r * W + j]) cost += diff2(dot(s, c.ox + j, r + c.dy), dot(s, j, r));
        } else {
            const pm_cand &n = ch[band][seg - 1];
            for (int k = SEG_IN[seg] + 1; k <= SEG_IN[seg] + OV; k++)
                cost += diff2(at(s, c, k, r), at(s, n, k, r));
        }
    }
    if (band > 0) {
        const pm_cand &u = ch[band - 1][seg];
        for (int r = r0 - OV; r < r0 && cost <= limit; r++)
            for (int k = SEG_OUT[seg]; k <= SEG_IN[seg]; k++)
                cost += diff2(at(s, c, k, r), at(s, u, k, r));
    }
    return cost;
}

// The seam of least error through n rows of m errors: out[i], the first of row i's m cells that
// takes the second patch.
void cut(const u32 *err, int n, int m, int *out) {
    static_assert(SIDE >= BAND, "the seams' cost table holds the longer cut");
    u64 cost[SIDE * OV];
    for (int j = 0; j < m; j++) cost[j] = err[j];
    for (int i = 1; i < n; i++)
        for (int j = 0; j < m; j++) {
            u64 b = cost[(i - 1) * m + j];
            if (j > 0 && cost[(i - 1) * m + j - 1] < b) b = cost[(i - 1) * m + j - 1];
            if (j + 1 < m && cost[(i - 1) * m + j + 1] < b) b = cost[(i - 1) * m + j + 1];
            cost[i * m + j] = err[i * m + j] + b;
        }
    int a = 0;
    for (int j = 1; j < m; j++)
        if (cost[(n - 1) * m + j] < cost[(n - 1) * m + a]) a = j;
    out[n - 1] = a;
    for (int i = n - 2; i >= 0; i--) {
        int pick = -1;
        for (int j = out[i + 1] - 1; j <= out[i + 1] + 1; j++)
            if (j >= 0 && j < m && (pick < 0 || cost[i * m + j] < cost[i * m + pick])) pick = j;
        out[i] = pick;
    }
}

// Plans one side into shifts (ox - 56 or 320 - ox, dy pairs) and runs; 1 on success.
int plan_side(const pm_side *s, int side, s16 *shifts, u16 *runs, int *shift_count,
              int *run_count) {
    static_assert(PEL_MENU_SHIFTS >= 2, "");
    pm_cand ch[BANDS][SEGS];
    pm_cand used[PEL_MENU_SHIFTS] = {{SIDE, 0}};
    int count = 0;
    // The first shift is the plain copy (row shift 0) that meets the edge best over the whole
    // side: it is valid on every row, so a tile can always fall back on it.
    {
        s64 best = -1;
        for (int ox = SIDE; ox + OV <= W - 1; ox += OX_STEP) {
            s64 e = 0;
            for (int r = 0; r < H; r++)
                for (int j = 0; j < OV; j++) e += diff2(dot(s, ox + j, r), dot(s, j, r));
            e += s64(TEXT_PENALTY) * box(s, ox - SIDE, 0, ox - 1, H - 1);
            if (best < 0 || e < best) best = e, used[0] = {s16(ox), 0};
        }
        count = 1;
    }
    for (int band = 0; band < BANDS; band++)
        for (int seg = 0; seg < SEGS; seg++) {
            s64 best = INT64_MAX;
            pm_cand pick = used[0];
            auto consider = [&](const pm_cand &c) {
                if (!valid(c, band)) return;
                const s64 e = cost_of(s, ch, band, seg, c, best);
                if (e < best) best = e, pick = c;
            };
            for (int i = 0; i < count; i++) consider(used[i]);
            if (count < PEL_MENU_SHIFTS)
                for (int ox = SIDE; ox + OV <= W - 1; ox += OX_STEP)
                    for (int dy = -DY_MAX; dy <= DY_MAX; dy += DY_STEP)
                        consider({s16(ox), s16(dy)});
            int known = 0;
            for (int i = 0; i < count; i++) known |= used[i].ox == pick.ox && used[i].dy == pick.dy;
            if (!known) used[count++] = pick;
            ch[band][seg] = pick;
        }
    // Lay the tiles, with seams cut inside each overlap.
    u8 cell[H][SIDE];
    u32 err[SIDE * OV > BAND * OV ? SIDE * OV : BAND * OV];
    int seam[SIDE > BAND ? SIDE : BAND];
    for (int band = 0; band < BANDS; band++) {
        const int r0 = band * BAND;
        for (int r = r0; r < r0 + BAND; r++)
            for (int k = 0; k < SIDE; k++) {
                int seg = 0;
                while (seg + 1 < SEGS && k <= SEG_IN[seg + 1]) seg++;
                cell[r][k] = u8(band * SEGS + seg);
            }
        for (int seg = 1; seg < SEGS; seg++) {
            for (int i = 0; i < BAND; i++)
                for (int j = 0; j < OV; j++) {
                    const int k = SEG_IN[seg] + 1 + j;
                    err[i * OV + j] = u32(diff2(at(s, ch[band][seg], k, r0 + i),
                                                at(s, ch[band][seg - 1], k, r0 + i)));
                }
            cut(err, BAND, OV, seam);
            for (int i = 0; i < BAND; i++)
                for (int j = 0; j < seam[i]; j++)
                    cell[r0 + i][SEG_IN[seg] + 1 + j] = u8(band * SEGS + seg);
        }
    }
    for (int band = 1; band < BANDS; band++) {
        const int r0 = band * BAND;
        for (int k = 0; k < SIDE; k++) {
            const int lo = cell[r0][k], up = cell[r0 - 1][k];
            for (int j = 0; j < OV; j++) {
                const int r = r0 - OV + j;
                err[k * OV + j] = u32(diff2(at(s, ch[up / SEGS][up % SEGS], k, r),
                                            at(s, ch[lo / SEGS][lo % SEGS], k, r)));
            }
        }
        cut(err, SIDE, OV, seam);
        for (int k = 0; k < SIDE; k++)
            for (int j = seam[k]; j < OV; j++) cell[r0 - OV + j][k] = cell[r0][k];
    }
    // Write the shifts and the runs.
    for (int i = 0; i < count; i++) {
        shifts[2 * i] = s16(side ? W - used[i].ox : used[i].ox - SIDE);
        shifts[2 * i + 1] = used[i].dy;
    }
    auto number = [&](int t) {
        const pm_cand &c = ch[t / SEGS][t % SEGS];
        for (int i = 0; i < count; i++)
            if (used[i].ox == c.ox && used[i].dy == c.dy) return i + 1;
        return 1;
    };
    int n = 0;
    for (int r = 0; r < H; r++) {
        // The right plane runs from the picture outward: column k of the mirrored side is the
        // plane's column 55 - k.
        int line[SIDE];
        for (int k = 0; k < SIDE; k++) line[side ? SIDE - 1 - k : k] = number(cell[r][k]);
        for (int k = 0; k < SIDE;) {
            int len = 1;
            while (k + len < SIDE && line[k + len] == line[k]) len++;
            runs[n++] = u16(line[k] << 6 | (len - 1));
            k += len;
        }
    }
    *shift_count = count;
    *run_count = n;
    return 1;
}

std::atomic<u32> s_plans_made{0}; // for the tests: a picture is planned once

} // namespace

int pel_menu_plan_make(const u8 *picture, const u32 *colours, pel_menu_planned *out) {
    pm_side *s = static_cast<pm_side *>(std::malloc(sizeof(pm_side)));
    if (!s) return 0;
    int ok = 1;
    for (int side = 0; side < 2 && ok; side++) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const u8 b = picture[y * W + (side ? W - 1 - x : x)];
                const u32 c = colours[(b & 0x40 ? 64 : 0) + (b & 0x3F)];
                u8 *d = s->rgb + 3 * (y * W + x);
                d[0] = u8(c >> 16);
                d[1] = u8(c >> 8);
                d[2] = u8(c);
            }
        text_mask(s);
        ok = plan_side(s, side, out->shifts[side], out->runs[side], &out->plan.shift_count[side],
                       &out->plan.run_count[side]);
        out->plan.shifts[side] = out->shifts[side];
        out->plan.runs[side] = out->runs[side];
    }
    out->plan.digest = 0;
    std::free(s);
    if (ok) s_plans_made.fetch_add(1, std::memory_order_relaxed);
    return ok;
}

u32 pel_menu_plans_made_for_test(void) {
    return s_plans_made.load(std::memory_order_relaxed);
}
