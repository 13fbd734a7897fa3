// The help sign's letters: ink coverage, the cutting lines between letters, the cut letters,
// the made H and P, the spacing, the word set at it and centred, and its resampling.
#include "pelmora/pel_front_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns the colour canvases of two sign sheets into one image of the help word, held as coverage
// from 0 (board) to 1 (full ink) on a W by H canvas. pel_help_letters drives the work: coverage
// per sheet, seven cutting lines, six cut letters, two letters built from parts of those, then the
// word set and centred in the lettering's box. pel_help_resample stands apart and carries a
// finished word over to a box of another size. Intermediate images live in the caller's
// pel_help_glyphs; its tmp, stem and moved are scratch shared by several steps, so what one step
// leaves there lasts only until the next user.
constexpr int W = PEL_HELP_W;
constexpr int H = PEL_HELP_H;
constexpr int N = PEL_HELP_N;
constexpr int TOP = PEL_HELP_TOP;
constexpr int BOTTOM = PEL_HELP_TOP + PEL_HELP_ROWS - 1;

// Both columns are inclusive and are measured on frame 1; pel_help_window scales them for frame 0.
struct window {
    int sheet, left, right; // sheet 1 b, 2 c
};
// The first two windows enclose one letter on sheet 1. The other five part the letters on sheet 2,
// where the last letter runs from the final line to the canvas edge.
constexpr window s_window[7] = {{1, 72, 77}, {1, 79, 84}, {2, 38, 42}, {2, 52, 55},
                                {2, 61, 65}, {2, 73, 77}, {2, 87, 91}};

// Reads outside the canvas give 0, so callers can look one dot past an edge without a test of
// their own.
double at(const double *img, int x, int y) {
    return x >= 0 && x < W && y >= 0 && y < H ? img[y * W + x] : 0.0;
}

// First and last inked column of row y (-1 when none).
int row_first(const double *img, int y) {
    for (int x = 0; x < W; x++)
        if (pel_help_ink(img[y * W + x])) return x;
    return -1;
}
int row_last(const double *img, int y) {
    for (int x = W - 1; x >= 0; x--)
        if (pel_help_ink(img[y * W + x])) return x;
    return -1;
}
// The image's inked extent: 1 and the columns and rows, or 0 without ink.
int extent(const double *img, int *a, int *c, int *t, int *b) {
    // All four bounds are inclusive, and a caller passes null for those it does not need.
    int l = W, r = -1, top = -1, bot = -1;
    for (int y = 0; y < H; y++) {
        const int f = row_first(img, y);
        if (f < 0) continue;
        l = std::min(l, f);
        r = std::max(r, row_last(img, y));
        if (top < 0) top = y;
        bot = y;
    }
    if (r < 0) return 0;
    if (a) *a = l;
    if (c) *c = r;
    if (t) *t = top;
    if (b) *b = bot;
    return 1;
}

// The middle of n sorted values, or the mean of the two middle ones.
double median(double *v, int n) {
    // Sorts the caller's array in place, so its row order is lost. n must be at least 1, since 0
    // would read v[-1].
    std::sort(v, v + n);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Row extents of rows 0..rows-1 that have ink into v; their count.
int extents(const double *img, int rows, double *v) {
    // A row's extent runs from its first to its last inked dot, so blank dots between them count
    // too. A negative rows gives a count of 0.
    int n = 0;
    for (int y = 0; y < rows && y < H; y++) {
        const int f = row_first(img, y);
        if (f >= 0) v[n++] = double(row_last(img, y) - f + 1);
    }
    return n;
}

void max_into(double *dst, const double *src) {
    for (int i = 0; i < N; i++) dst[i] = std::max(dst[i], src[i]);
}

} // namespace

void pel_help_coverage(const u8 *index, const u8 *inside, const pel_help_board *bd, int sheet,
                       double ink, const double (*pal)[3], double *out) {
    const u8 *mask = bd->mask[sheet];
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int i = y * W + x;
            out[i] = 0.0;
            if (!inside[i]) continue;
            // Only dots in the lettering mask or touching it are measured; elsewhere the board's
            // own grain could pass for faint ink.
            int near = 0;
            for (int dy = -1; dy <= 1 && !near; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int u = x + dx, v = y + dy;
                    if (u >= 0 && u < W && v >= 0 && v < H && mask[v * W + u]) {
                        near = 1;
                        break;
                    }
                }
            if (!near) continue;
            const double *pc = pal[index[i] & 15];
            const double *bc = bd->rgb[i];
            // The dot's colour is projected onto the line from board colour to ink. With board 100
            // and ink 0 in all channels, a dot of 50 gives num 15000 and den 30000, so coverage
            // 0.5.
            double num = 0.0, den = 0.0;
            for (int k = 0; k < 3; k++) {
                num += (pc[k] - bc[k]) * (ink - bc[k]);
                den += (ink - bc[k]) * (ink - bc[k]);
            }
            // The floor of 1 avoids a division by zero where the board colour equals the ink.
            double a = num / std::max(den, 1.0);
            if (a < 0.0) a = 0.0;
            if (a > 1.0) a = 1.0;
            // Weak values are cut to 0, so a result is either 0 or between 0.3 and 1.
            if (a < 0.3) a = 0.0;
            out[i] = a;
        }
}

int pel_help_window(int n, int frame, const double *box, const double *box1, int *left,
                    int *right) {
    int l = s_window[n].left, r = s_window[n].right;
    if (frame == 0) {
        // Maps the columns from frame 1's box to this one, rounding outwards so the window never
        // loses a column. With box1 10 to 90 and box 12 to 52, k is 0.5 and columns 72 to 77
        // become 43 to 46.
        const double k = (box[1] - box[0]) / (box1[1] - box1[0]);
        l = int(std::floor(box[0] + (double(l) - box1[0]) * k));
        r = int(std::ceil(box[0] + (double(r) - box1[0]) * k));
    }
    // Refusing columns 0 and W - 1 leaves each dot of a line a neighbour on both sides, which
    // pel_help_cut compares. On failure left and right are not written.
    if (l < 1 || r > W - 2 || r < l) return 0;
    *left = l;
    *right = r;
    return 1;
}

// Finds the path from TOP to BOTTOM that crosses the least coverage, moving at most one column per
// row. cur holds the cheapest cost of reaching each column of the row above, and choice remembers
// where each step came from.
void pel_help_line(const double *cov, int left, int right, pel_help_glyphs *g, int *line) {
    double *cur = g->cost[0], *next = g->cost[1];
    for (int x = left; x <= right; x++) cur[x] = cov[TOP * W + x];
    for (int y = TOP + 1; y <= BOTTOM; y++) {
        u8 *ch = g->choice[y - TOP];
        for (int x = left; x <= right; x++) {
            double best = cur[x];
            int pick = x;
            // A sidestep costs 0.02, which keeps the line straight through blank board. With 0.50
            // above and 0.10 to the upper left, the left wins at 0.12. On equal cost left beats
            // straight, and straight beats right.
            if (x - 1 >= left && cur[x - 1] + 0.02 <= best) {
                best = cur[x - 1] + 0.02;
                pick = x - 1;
            }
            if (x + 1 <= right && cur[x + 1] + 0.02 < best) {
                best = cur[x + 1] + 0.02;
                pick = x + 1;
            }
            next[x] = cov[y * W + x] + best;
            ch[x] = u8(pick);
        }
        // After the swap cur is the row just filled, so when the loop ends it holds the whole path
        // costs at BOTTOM.
        std::swap(cur, next);
    }
    int x = left;
    for (int u = left + 1; u <= right; u++)
        if (cur[u] < cur[x]) x = u;
    // Walks back up from the cheapest bottom column, leftmost on a tie. The TOP row has no choice
    // entries, so the lookup stops before it.
    for (int y = BOTTOM; y >= TOP; y--) {
        line[y - TOP] = x;
        if (y > TOP) x = g->choice[y - TOP][x];
    }
}

void pel_help_cut(const double *cov, const int *left, const int *right, double *out,
                  pel_help_glyphs *g) {
    // Rows outside TOP to BOTTOM stay 0, and a null line means the canvas edge on that side.
    std::memset(out, 0, sizeof(double) * N);
    for (int y = TOP; y <= BOTTOM; y++) {
        const int l = left ? left[y - TOP] : 0;
        const int r = right ? right[y - TOP] : W - 1;
        if (r < l) continue;
        for (int x = l; x <= r; x++) {
            // A dot on the line itself goes to the side where coverage is higher: with 0.2 on its
            // left and 0.6 on its right, the right letter takes it. If both sides are equal
            // neither letter does, so no dot lands in two letters.
            if (left && x == l && !(at(cov, x + 1, y) > at(cov, x - 1, y))) continue;
            if (right && x == r && !(at(cov, x + 1, y) < at(cov, x - 1, y))) continue;
            out[y * W + x] = cov[y * W + x];
        }
    }
    // Specks of 4 dots or fewer go; what stays keeps a one-dot margin.
    std::memset(g->seen, 0, N);
    std::memset(g->keep, 0, N);
    for (int start = 0; start < N; start++) {
        if (g->seen[start] || !pel_help_ink(out[start])) continue;
        int n = 0, top = 0;
        g->stack[top++] = start;
        g->seen[start] = 1;
        // The component's dots are collected at the stack's bottom as it is walked.
        int head = 0;
        while (head < top) {
            const int i = g->stack[head++];
            n++;
            const int x = i % W, y = i / W;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || u >= W || v < 0 || v >= H) continue;
                    const int j = v * W + u;
                    if (g->seen[j] || !pel_help_ink(out[j])) continue;
                    // Marking a dot when it is pushed, not when it is read, lets it enter once
                    // only, so the stack never needs more than N places.
                    g->seen[j] = 1;
                    g->stack[top++] = j;
                }
        }
        if (n <= 4) continue;
        for (int k = 0; k < top; k++) {
            const int x = g->stack[k] % W, y = g->stack[k] / W;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int u = x + dx, v = y + dy;
                    // The margin saves the faint dots around the ink that pel_help_ink turns down
                    // but that make the letter's soft edge.
                    if (u >= 0 && u < W && v >= 0 && v < H) g->keep[v * W + u] = 1;
                }
        }
    }
    for (int i = 0; i < N; i++)
        if (!g->keep[i]) out[i] = 0.0;
}

// Finds the first row whose extent is more than 2 dots wider than the median, which is where an
// upright stem spreads into its foot. Extents 5, 5, 5, 5, 12, 12 have median 5, so the fifth inked
// row is returned. Without ink or without such a row the result is -1.
int pel_help_foot_row(const double *img) {
    double v[H];
    const int n = extents(img, H, v);
    if (n == 0) return -1;
    const double m = median(v, n);
    for (int y = 0; y < H; y++) {
        const int f = row_first(img, y);
        if (f >= 0 && double(row_last(img, y) - f + 1) - m > 2.0) return y;
    }
    return -1;
}

// The median keeps a few odd rows from changing the width; a half is cut off, so 5 and 6 give 5.
// The result is 0 when none of the rows has ink.
int pel_help_stem_width(const double *img, int rows) {
    double v[H];
    const int n = extents(img, rows, v);
    return n ? int(median(v, n)) : 0;
}

// Builds the letter from three others: two copies of the stem, set as far apart as the width
// letter is wide, joined by the arm letter's middle bar.
int pel_help_make_h(const double *stem, const double *width, const double *arm, double *out,
                    pel_help_glyphs *g) {
    const int f = pel_help_foot_row(stem);
    if (f < 1) return 0;
    const int w = pel_help_stem_width(stem, f);
    if (w == 0) return 0;
    int lc, t, b, wa, wc, ba, bt, bb;
    if (!extent(stem, &lc, nullptr, &t, &b) || !extent(width, &wa, &wc, nullptr, nullptr) ||
        !extent(arm, &ba, nullptr, &bt, &bb))
        return 0;
    // The stem's edge: the median value one stem width in from each row's left.
    double v[H];
    int n = 0;
    for (int y = 0; y < f; y++) {
        const int l = row_first(stem, y);
        if (l >= 0) v[n++] = at(stem, l + w, y);
    }
    if (n == 0) return 0;
    // From the foot row down, column l + w lies in the foot and not on the stem's edge, so those
    // rows take this typical edge value instead.
    const double e = median(v, n);
    double *s = g->stem;
    std::memset(s, 0, sizeof(double) * N);
    auto put = [s](int x, int y, double value) {
        if (x >= 0 && x < W && y >= 0 && y < H) s[y * W + x] = value;
    };
    for (int y = t; y <= b; y++) {
        const int l = row_first(stem, y);
        if (l < 0) continue;
        // Starts one column left of the ink to bring the soft left edge along.
        for (int x = l - 1; x <= l + w - 1; x++) put(x, y, at(stem, x, y));
        put(l + w, y, y < f ? at(stem, l + w, y) : e);
    }
    // The rows just above and below the ink hold only faint coverage, so they have no first column
    // of their own and borrow that of the nearest inked row.
    const int caps[2][2] = {{t - 1, row_first(stem, t)}, {b + 1, row_first(stem, b)}};
    for (const auto &cap : caps)
        for (int x = cap[1] - 1; x <= cap[1] + w; x++) put(x, cap[0], at(stem, x, cap[0]));
    // The left copy starts at wa and the right copy ends at wc. With wa 20, wc 40, w 5 and lc 70
    // the shifts are -50 and -34, giving columns 20 to 24 and 36 to 40.
    pel_help_move(s, wa - lc, out);
    pel_help_move(s, wc + 1 - w - lc, g->tmp);
    max_into(out, g->tmp);
    // The crossbar, sampled just right of the arm letter's stem.
    double q[H];
    int nq = 0;
    for (int y = 0; y < H; y++) {
        int x = row_first(arm, y);
        if (x < 0) continue;
        int run = 0;
        while (x < W && pel_help_ink(arm[y * W + x])) {
            run++;
            x++;
        }
        q[nq++] = double(run);
    }
    std::sort(q, q + nq);
    // Rows that cross only the stem have the shortest runs, so the lower quartile stands for the
    // stem's width. Runs 5, 5, 5, 6, 14, 14, 15, 15 give 5, and with ba 30 the sample column is
    // 37, clear of the stem's soft edge.
    const int m_col = ba + int(q[nq / 4]) + 2;
    const int mid = (bt + bb) / 2;
    int first = -1, last = -1;
    for (int y = mid - 4; y <= mid + 4; y++)
        if (pel_help_ink(at(arm, m_col, y))) {
            if (first < 0) first = y;
            last = y;
        }
    if (first < 0) return 0;
    // One row more on each side carries the bar's soft edges along.
    for (int y = std::max(first - 1, 0); y <= std::min(last + 1, H - 1); y++) {
        const double a = at(arm, m_col, y);
        const int l = row_first(out, y);
        if (!(a > 0.05) || l < 0) continue;
        // i1 ends up on the last dot of the left stem and i2 on the first dot of the right one.
        // Only the columns between are filled, and the maximum leaves the stems' edge values
        // standing where they are stronger.
        int i1 = l;
        while (i1 + 1 < W && pel_help_ink(out[y * W + i1 + 1])) i1++;
        int i2 = row_last(out, y);
        while (i2 - 1 >= 0 && pel_help_ink(out[y * W + i2 - 1])) i2--;
        for (int x = i1 + 1; x < i2; x++) out[y * W + x] = std::max(out[y * W + x], a);
    }
    return 1;
}

int pel_help_make_p(const double *src, int w, double *out) {
    int a, c, t, b;
    if (!extent(src, &a, &c, &t, &b)) return 0;
    // The bar is sought between a quarter and two thirds of the height: for t 20 and b 44 that is
    // rows 26 to 36. The last row inked over at least 60% of the width wins, so bar is the lowest
    // row of the stroke.
    const int r0 = t + (b - t) / 4, r1 = t + (b - t) * 2 / 3;
    if (r1 < r0) return 0;
    int bar = -1;
    for (int y = r0; y <= r1; y++) {
        int n = 0;
        for (int x = 0; x < W; x++) n += pel_help_ink(src[y * W + x]);
        if (double(n) >= 0.6 * double(c - a + 1)) bar = y;
    }
    if (bar < 0) return 0;
    std::memcpy(out, src, sizeof(double) * N);
    const int lb = row_first(src, b);
    for (int y = bar + 1; y < H; y++) {
        const int f = row_first(src, y);
        // Below the bar only the stem stays, plus one dot for its soft edge. A row without ink has
        // no stem of its own to follow and uses the bottom row's column.
        const int l = f >= 0 ? f : lb;
        for (int x = std::max(l + w + 1, 0); x < W; x++) out[y * W + x] = 0.0;
    }
    return 1;
}

// Counts the blank columns at the closest row where both letters have ink: last ink at 40 and
// first at 44 give 3. Overlapping letters give a negative gap, and letters sharing no row give 99.
int pel_help_gap(const double *l, const double *r) {
    int g = 99, any = 0;
    for (int y = 0; y < H; y++) {
        const int le = row_last(l, y), rs = row_first(r, y);
        if (le < 0 || rs < 0) continue;
        const int d = rs - le - 1;
        g = any ? std::min(g, d) : d;
        any = 1;
    }
    return g;
}

// The mean of the two middle gaps ignores the tightest and the widest pair: 2, 3, 4, 99 give 3.5,
// cut to 3.
int pel_help_spacing(const int gaps[4]) {
    int s[4] = {gaps[0], gaps[1], gaps[2], gaps[3]};
    std::sort(s, s + 4);
    return int((double(s[1]) + double(s[2])) / 2.0);
}

// Shifts right by k, or left when k is negative. Dots pushed off the canvas are lost, and src and
// dst must be different images because src is still read while dst is written.
void pel_help_move(const double *src, int k, double *dst) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const long from = long(x) - long(k);
            dst[y * W + x] = from >= 0 && from < W ? src[y * W + from] : 0.0;
        }
}

int pel_help_centre(int a, int c, const double *box) {
    return int(std::floor((box[0] + box[1] - 1.0) / 2.0 - double(a + c) / 2.0 + 0.5));
}

int pel_help_word(const double *const letters[4], int spacing, const double *box, double *out,
                  pel_help_glyphs *g) {
    double *wd = g->tmp;
    std::memcpy(wd, letters[0], sizeof(double) * N);
    const double *prev = letters[0];
    // Each placed letter is kept in moved (the previous one's copy in p once it is placed).
    for (int i = 1; i < 4; i++) {
        int pa, pc, xa, xc;
        if (!extent(prev, &pa, &pc, nullptr, nullptr)) return 0;
        if (!extent(letters[i], &xa, &xc, nullptr, nullptr)) return 0;
        // The letter is first set clear of the previous one so that their true gap can be
        // measured, then moved to leave spacing + 1 blank columns. A gap of 4 with spacing 2 moves
        // it left by 1, leaving 3.
        pel_help_move(letters[i], pc + 1 - xa, out);
        const int gap = pel_help_gap(prev, out);
        pel_help_move(out, -(gap - spacing - 1), g->moved);
        max_into(wd, g->moved);
        std::memcpy(g->stem, g->moved, sizeof(double) * N);
        prev = g->stem;
    }
    int a, c;
    if (!extent(wd, &a, &c, nullptr, nullptr)) return 0;
    pel_help_move(wd, pel_help_centre(a, c, box), out);
    return 1;
}

// Gives each dot the average of the source rectangle it covers, weighted by area. If box1 is 80
// wide and box 40, both starting at column 10, then dot 12 averages source columns 14 and 15.
void pel_help_resample(const double *src, const double *box1, const double *box, double *out) {
    const double sx = (box1[1] - box1[0]) / (box[1] - box[0]);
    const double sy = (box1[3] - box1[2]) / (box[3] - box[2]);
    for (int r = 0; r < H; r++) {
        const double v0 = box1[2] + (double(r) - box[2]) * sy, v1 = v0 + sy;
        for (int c = 0; c < W; c++) {
            const double u0 = box1[0] + (double(c) - box[0]) * sx, u1 = u0 + sx;
            double sum = 0.0, weight = 0.0;
            const int j0 = std::max(int(std::floor(v0)), 0), j1 = std::min(int(std::ceil(v1)), H);
            const int i0 = std::max(int(std::floor(u0)), 0), i1 = std::min(int(std::ceil(u1)), W);
            for (int j = j0; j < j1; j++) {
                const double hgt = std::min(v1, double(j + 1)) - std::max(v0, double(j));
                if (!(hgt > 0.0)) continue;
                for (int i = i0; i < i1; i++) {
                    const double wid = std::min(u1, double(i + 1)) - std::max(u0, double(i));
                    if (!(wid > 0.0)) continue;
                    sum += wid * hgt * src[j * W + i];
                    weight += wid * hgt;
                }
            }
            // A rectangle partly off the canvas is averaged over the part inside; one wholly
            // outside has no weight and gives 0.
            out[r * W + c] = weight > 0.0 ? sum / weight : 0.0;
        }
    }
}

int pel_help_letters(const u8 *index_b, const u8 *inside_b, const u8 *index_c, const u8 *inside_c,
                     const pel_help_board *bd, int frame, const double *box1,
                     const double (*pal)[3], double *out, pel_help_glyphs *g) {
    // The lettering is white in frame 0 and black in the other frames.
    const double ink = frame == 0 ? 255.0 : 0.0;
    pel_help_coverage(index_b, inside_b, bd, 1, ink, pal, g->cov[0]);
    pel_help_coverage(index_c, inside_c, bd, 2, ink, pal, g->cov[1]);
    for (int n = 0; n < 7; n++) {
        int l, r;
        if (!pel_help_window(n, frame, bd->box, box1, &l, &r)) return 0;
        pel_help_line(g->cov[s_window[n].sheet - 1], l, r, g, g->lines[n]);
    }
    pel_help_cut(g->cov[0], g->lines[0], g->lines[1], g->b1, g);
    for (int k = 0; k < 4; k++)
        pel_help_cut(g->cov[1], g->lines[2 + k], g->lines[3 + k], g->c[k], g);
    pel_help_cut(g->cov[1], g->lines[6], nullptr, g->c[4], g);
    int gaps[4];
    for (int k = 0; k < 4; k++) gaps[k] = pel_help_gap(g->c[k], g->c[k + 1]);
    const int spacing = pel_help_spacing(gaps);
    // When no foot is found the row is -1, the width comes out as 0 and the job fails on the next
    // line.
    const int w = pel_help_stem_width(g->c[4], pel_help_foot_row(g->c[4]));
    if (w == 0) return 0;
    if (!pel_help_make_h(g->c[4], g->c[0], g->b1, g->h, g)) return 0;
    if (!pel_help_make_p(g->c[2], w, g->p)) return 0;
    const double *const order[4] = {g->h, g->b1, g->c[4], g->p};
    return pel_help_word(order, spacing, bd->box, out, g);
}
