// Margin plans made at run time from the picture itself: the margin is quilted from tiles of
// the picture (plain or mirrored copies) chosen along its own edge, joined by least-error seams,
// kept away from text and logos, and written as the makers' shift entries and runs.
#include "host/platform.h"
#include "port/quilt.h"
#include "port/wide_local.h"
#include "pelmora/pel_up_calls.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = WIDE_W, H = WIDE_H;
constexpr int MW = 56;          // margin columns that the tiles fill (b = -56..-1)
constexpr int BAND = 16;        // rows of a tile
constexpr int BANDS = H / BAND; // 14
// The tiles across a row, from the picture's edge outward: their innermost and outermost
// columns b. A maker that copies dots one for one has a narrow tile next to the edge, which can
// copy the picture's own outer columns where lettering lies a little farther in (their copy is
// then cut off from what lies beyond).
constexpr int SEGS = 4; // at most
struct wp_segs {
    int n;
    int in[SEGS], out[SEGS];
};
constexpr wp_segs SEGS_BLENDED = {3, {-1, -21, -39}, {-20, -38, -56}};
constexpr wp_segs SEGS_PLAIN = {4, {-1, -5, -21, -39}, {-4, -20, -38, -56}};
constexpr int OV = 4; // overlap between neighbouring tiles and with the picture
// Rows beyond a band that its entry must cover: above, the lower band's share of the seam between
// them and the blends; below, only the blends (a 5 x 5 window and the edge corrections' rows
// around it), as the next band covers its own share of the seam.
constexpr int REACH = OV + 4, REACH_BELOW = 4;
constexpr int DY_MAX = 32, DY_STEP = 4;
constexpr int DY_FAR = (H + DY_STEP - 1) / DY_STEP * DY_STEP; // beyond any shift a band can take
constexpr int DY_FAR_STEP = 2 * DY_STEP;                      // the step of shifts beyond DY_MAX
constexpr int OX_MIN = 60, OX_MAX = 312, OX_STEP = 4;
// A maker that copies dots one for one reads an entry only where it fills dots and two dots
// around: its tiles may copy from this near the picture's edge (the narrow one next to it from
// the picture's outer columns), where a gradient running across the edge still has the edge's
// own colours.
constexpr int OX_MIN_PLAIN = 6;
constexpr int PLAIN_REACH = 2;
constexpr int EDGE_STEP = 64;             // a channel step this large is an edge
constexpr int TEXT_PENALTY = 3 * 64 * 64; // per text dot a copy would take: a step of 64
constexpr int FOLD_SHIFT = 1;             // a mirror costs half the picture's own steps at its edge
constexpr int SEAM_WEIGHT = 8;            // a jump at the edge beyond the picture's own step there

// One side's working data: the pictures as seen from that side (the right side mirrored), their
// text masks and the masks' summed areas.
struct wp_side {
    const u8 *edge, *src;
    const u8 *srcm; // src mirrored: a mirrored copy's dots run forward in it
    u8 edge_mirrored[W * H * 3], src_mirrored[W * H * 3];
    u8 edge_text[W * H];
    u8 src_text[W * H]; // the source's, when it is not the edge's picture
    u8 edge_plain[H];   // no text in the row's first OV + 1 edge dots
    s32 fold[H];        // a mirror's fold cost of the row (the edge's own steps)
    s32 src_sum[(W + 1) * (H + 1)];
    int plain;          // the kind copies dots one for one
    const wp_segs *seg; // its tiles across a row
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

// The square of the summed channel differences: a dot copied one for one is seen by how far off
// it is in all its channels together.
int diff1sq(const u8 *a, const u8 *b) {
    int d = 0;
    for (int c = 0; c < 3; c++) d += a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
    return d * d;
}

typedef u8 wp_bytes __attribute__((vector_size(16)));
typedef u64 wp_longs __attribute__((vector_size(16)));
typedef u16 wp_lanes __attribute__((vector_size(16)));
typedef u32 wp_pairs __attribute__((vector_size(16)));

// Eight bytes widened to 16-bit lanes (each byte paired with a zero byte above it).
inline wp_lanes widen8(const u8 *p) {
    u64 v;
    std::memcpy(&v, p, 8);
    const wp_longs q = {v, 0};
    const wp_bytes b = wp_bytes(q), z = {};
    if constexpr (std::endian::native == std::endian::little)
        return wp_lanes(
            __builtin_shufflevector(b, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    else
        return wp_lanes(
            __builtin_shufflevector(b, z, 16, 0, 17, 1, 18, 2, 19, 3, 20, 4, 21, 5, 22, 6, 23, 7));
}

// The sum of squared differences of n bytes: diff2 over n / 3 neighbouring dots, eight bytes at
// a time (|d| <= 255, so d * d < 65536 is exact in 16 bits).
[[gnu::always_inline]] inline s64 span_diff(const u8 *a, const u8 *b, int n) {
    const wp_pairs low = {0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu};
    wp_pairs acc = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const wp_lanes d = widen8(a + i) - widen8(b + i);
        const wp_pairs sq = wp_pairs(wp_lanes(d * d));
        acc += (sq & low) + (sq >> 16);
    }
    if (i < n && n >= 8) {
        // The last bytes in the eight that end the span, without the lanes already summed.
        static constexpr wp_lanes k_tail[8] = {
            {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
            {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
            {0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
            {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
            {0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
            {0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF},
            {0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF},
            {0, 0, 0, 0, 0, 0, 0, 0xFFFF}};
        const wp_lanes d = widen8(a + n - 8) - widen8(b + n - 8);
        const wp_pairs sq = wp_pairs(wp_lanes(d * d & k_tail[8 - (n - i)]));
        acc += (sq & low) + (sq >> 16);
        i = n;
    }
    s64 sum = s64(acc[0]) + acc[1] + acc[2] + acc[3];
    for (; i < n; i++) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// The sums of squared differences of the four neighbouring spans of 3 * OV bytes at a, a + 12,
// a + 24 and a + 36 from the same 3 * OV bytes at t, added to sum: four copies OV dots apart
// scored in one pass over their 48 bytes.
inline void span_diff4(const u8 *a, const u8 *t, s64 *sum) {
    static_assert(OV == 4, "four spans of 12 bytes fill six vectors of eight");
    const wp_lanes t0 = widen8(t), t2 = widen8(t + 4);
    const wp_lanes t1 = __builtin_shufflevector(t2, t0, 4, 5, 6, 7, 8, 9, 10, 11);
    const wp_pairs low = {0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu}, z = {};
    auto pairs = [&](int i, const wp_lanes &tv) {
        const wp_lanes d = widen8(a + 8 * i) - tv;
        const wp_pairs sq = wp_pairs(wp_lanes(d * d));
        return wp_pairs((sq & low) + (sq >> 16));
    };
    const wp_pairs p0 = pairs(0, t0), p1 = pairs(1, t1), p2 = pairs(2, t2);
    const wp_pairs p3 = pairs(3, t0), p4 = pairs(4, t1), p5 = pairs(5, t2);
    // Each span's lanes into one vector, then the four vectors summed across at once.
    const wp_pairs q0 = p0 + __builtin_shufflevector(p1, z, 0, 1, 4, 4);
    const wp_pairs q1 = p2 + __builtin_shufflevector(p1, z, 2, 3, 4, 4);
    const wp_pairs q2 = p3 + __builtin_shufflevector(p4, z, 0, 1, 4, 4);
    const wp_pairs q3 = p5 + __builtin_shufflevector(p4, z, 2, 3, 4, 4);
    const wp_pairs h01 =
        __builtin_shufflevector(q0, q1, 0, 4, 1, 5) + __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
    const wp_pairs h23 =
        __builtin_shufflevector(q2, q3, 0, 4, 1, 5) + __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
    const wp_pairs all = __builtin_shufflevector(h01, h23, 0, 1, 4, 5) +
                         __builtin_shufflevector(h01, h23, 2, 3, 6, 7);
    for (int k = 0; k < 4; k++) sum[k] += all[k];
}

// 1 when a channel steps by e or more (without branches: the masks test every dot).
int step_of(const u8 *a, const u8 *b, int e) {
    const u32 span = u32(2 * e - 1); // d + e - 1 beyond it: |d| >= e
    return (u32(a[0] - b[0] + e - 1) >= span) | (u32(a[1] - b[1] + e - 1) >= span) |
           (u32(a[2] - b[2] + e - 1) >= span);
}

// Ink shapes: pieces of one colour (dots joined across their sides or corners) that lie within
// the picture without meeting its border, fit within INK_EXTENT x INK_EXTENT dots, hold
// INK_DOTS or more, fill at most three quarters of their box and stand out from nearly all
// around them by a strong edge (a step of INK_STEP): letters and marks drawn in one colour, of
// any size. Blocks of colour fill their box, lines and areas outgrow it, the pieces of a
// gradient or a dither are bounded by weak steps or too small, and a piece that the border cuts
// off (a run of blocks of one colour from corner to corner, ending there) shows no shape of its
// own. Marks them in mark (or-ed in); work holds INK_WORK bytes.
constexpr int INK_EXTENT = 48, INK_DOTS = 6, INK_STEP = 32;
// A piece's sums, kept at its first dot.
struct wp_piece {
    s32 n, sides, strong;
    s16 x0, x1, y0, y1;
};
constexpr size_t INK_WORK = (2 * sizeof(u32) + sizeof(wp_piece)) * W * H;

u32 colour_at(const u8 *pic, int i) {
    return u32(pic[3 * i]) | u32(pic[3 * i + 1]) << 8 | u32(pic[3 * i + 2]) << 16;
}

// The first dot of i's piece so far, halving the path to it.
s32 piece_root(s32 *parent, s32 i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void piece_join(s32 *parent, s32 a, s32 b) {
    a = piece_root(parent, a), b = piece_root(parent, b);
    if (a < b) parent[b] = a;
    if (b < a) parent[a] = b;
}

void ink_shapes(const u8 *pic, u8 *mark, u8 *work) {
    s32 *parent = reinterpret_cast<s32 *>(work);
    u32 *key = reinterpret_cast<u32 *>(work + sizeof(s32) * W * H); // each dot's colour
    wp_piece *piece = reinterpret_cast<wp_piece *>(work + 2 * sizeof(u32) * W * H);
    for (int i = 0; i < W * H; i++) key[i] = colour_at(pic, i);
    // The pieces: each dot joined with its neighbours of its colour to the left and above
    // (corners too: strokes of a letter often meet only there); a piece's root is its first dot.
    // The dot above joins the dot to both upper corners' pieces when they share its colour (they
    // are its own neighbours), and the dot to the left to the upper left.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int i = y * W + x;
            const u32 c = key[i];
            parent[i] = i;
            if (y > 0 && key[i - W] == c) {
                parent[i] = piece_root(parent, i - W);
                continue;
            }
            const int left = x > 0 && key[i - 1] == c;
            if (left) parent[i] = piece_root(parent, i - 1);
            if (y > 0 && x > 0 && !left && key[i - W - 1] == c) piece_join(parent, i, i - W - 1);
            if (y > 0 && x + 1 < W && key[i - W + 1] == c) piece_join(parent, i, i - W + 1);
        }
    // Their sums: the dots and the box. A root comes before the rest of its piece.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int i = y * W + x;
            const s32 r = piece_root(parent, i);
            parent[i] = r;
            wp_piece &p = piece[r];
            if (r == i) p = {0, 0, 0, s16(x), s16(x), s16(y), s16(y)};
            p.n++;
            p.x0 = x < p.x0 ? s16(x) : p.x0, p.x1 = x > p.x1 ? s16(x) : p.x1;
            p.y1 = s16(y);
        }
    // The sides and their strong edges, only of pieces of a shape's size within the picture
    // (the others' sides are marked -1 at their root).
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int i = y * W + x;
            wp_piece &p = piece[parent[i]];
            if (parent[i] == i) {
                const int bw = p.x1 - p.x0 + 1, bh = p.y1 - p.y0 + 1;
                const int sized =
                    !(p.x0 == 0 || p.y0 == 0 || p.x1 == W - 1 || p.y1 == H - 1 || bw > INK_EXTENT ||
                      bh > INK_EXTENT || p.n < INK_DOTS || 4 * p.n > 3 * bw * bh);
                p.sides = sized ? 0 : -1;
            }
            if (p.sides < 0) continue;
            const u8 *c = pic + 3 * i;
            const u32 cc = key[i];
            const int nb[4] = {x > 0 ? i - 1 : -1, x + 1 < W ? i + 1 : -1, y > 0 ? i - W : -1,
                               y + 1 < H ? i + W : -1};
            for (int k = 0; k < 4; k++)
                if (nb[k] >= 0 && key[nb[k]] != cc) {
                    p.sides++;
                    p.strong += step_of(c, pic + 3 * nb[k], INK_STEP);
                }
        }
    // The pieces that are shapes: those of a shape's size that stand out (their roots' n set to
    // -1).
    for (int i = 0; i < W * H; i++) {
        wp_piece &p = piece[parent[i]];
        if (parent[i] == i && p.sides >= 0 && 4 * p.strong >= 3 * p.sides) p.n = -1;
        if (p.n < 0) mark[i] = 1;
    }
}

// The ink shapes of a picture (0 or 1 a dot) into ink; 1 on success, 0 out of memory (ink then
// marks none). A mirror has the mirrored shapes, so one picture's serve both sides.
int ink_of(const u8 *pic, u8 *ink) {
    std::memset(ink, 0, W * H);
    u8 *work = static_cast<u8 *>(std::malloc(INK_WORK));
    if (!work) return 0;
    ink_shapes(pic, ink, work);
    std::free(work);
    return 1;
}

// 1 in out for each of n dots where a channel of a steps from b's by EDGE_STEP or more.
void strong_steps(const u8 *a, const u8 *b, int n, u8 *out) {
    u8 step[3 * W]; // per channel, sixteen bytes at a time
    const int bytes = 3 * n;
    const wp_bytes e = {EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP,
                        EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP,
                        EDGE_STEP, EDGE_STEP, EDGE_STEP, EDGE_STEP};
    const wp_bytes one = e / e;
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        wp_bytes va, vb;
        std::memcpy(&va, a + i, 16);
        std::memcpy(&vb, b + i, 16);
        const wp_bytes gt = wp_bytes(va > vb);
        const wp_bytes d = ((va - vb) & gt) | ((vb - va) & ~gt);
        const wp_bytes big = wp_bytes(d >= e) & one;
        std::memcpy(step + i, &big, 16);
    }
    for (; i < bytes; i++) step[i] = (a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]) >= EDGE_STEP;
    for (int x = 0; x < n; x++) out[x] = step[3 * x] | step[3 * x + 1] | step[3 * x + 2];
}

// 1 in out[x] where the row's flags (0 or 1) at x - r .. x + r (within the row) number least
// or more.
void row_window(const u8 *in, int r, int least, u8 *out) {
    u16 before[W + 1];
    before[0] = 0;
    for (int x = 0; x < W; x++) before[x + 1] = static_cast<u16>(before[x] + in[x]);
    for (int x = 0; x < r; x++) out[x] = before[x + r + 1] >= least;
    for (int x = r; x < W - r; x++) out[x] = before[x + r + 1] - before[x - r] >= least;
    for (int x = W - r; x < W; x++) out[x] = before[W] - before[x - r] >= least;
}

// The same down the columns of a picture of flags: 1 in out at (x, y) where rows y - r .. y + r
// of column x (within the picture) hold least or more.
void column_window(const u8 *in, int r, int least, u8 *out) {
    u16 n[W] = {};
    for (int y = 0; y < r && y < H; y++)
        for (int x = 0; x < W; x++) n[x] = static_cast<u16>(n[x] + in[y * W + x]);
    for (int y = 0; y < H; y++) {
        if (y + r < H)
            for (int x = 0; x < W; x++) n[x] = static_cast<u16>(n[x] + in[(y + r) * W + x]);
        for (int x = 0; x < W; x++) out[y * W + x] = n[x] >= least;
        if (y - r >= 0)
            for (int x = 0; x < W; x++) n[x] = static_cast<u16>(n[x] - in[(y - r) * W + x]);
    }
}

// Text and logos: dots where, within 11 x 9 dots, several rows and several columns each cross
// three or more strong edges (a line crosses a row or a column at most twice, lettering many
// times), and ink shapes (larger lettering, whose strokes lie too far apart for those windows),
// grown by two dots. Every window is a running sum, so the cost does not grow with it. ink holds
// the picture's ink shapes (ink_of), mirrored across x when ink_mirrored is set.
void text_mask(const u8 *pic, const u8 *ink, int ink_mirrored, u8 *mask) {
    u8 *work = static_cast<u8 *>(std::malloc(4 * W * H));
    if (!work) {
        std::memset(mask, 0, W * H);
        return;
    }
    u8 *hstep = work, *vstep = work + W * H; // a strong edge to the right, below
    u8 *rowb = work + 2 * W * H, *colb = work + 3 * W * H;
    for (int y = 0; y < H; y++) {
        const u8 *d = dot(pic, 0, y);
        strong_steps(d, d + 3, W - 1, hstep + y * W);
        hstep[y * W + W - 1] = 0;
        if (y + 1 < H)
            strong_steps(d, d + 3 * W, W, vstep + y * W);
        else
            std::memset(vstep + y * W, 0, W);
    }
    // rowb: three or more edges among the row's eleven steps around x; colb: the same down.
    for (int y = 0; y < H; y++) row_window(hstep + y * W, 5, 3, rowb + y * W);
    column_window(vstep, 5, 3, colb);
    // A dot is marked when two of the nine rows around it and two of the eleven columns are
    // (into hstep), or it is ink.
    column_window(rowb, 4, 2, hstep);
    for (int y = 0; y < H; y++) row_window(colb + y * W, 5, 2, vstep + y * W);
    for (int y = 0; y < H; y++) {
        u8 *m = hstep + y * W;
        const u8 *c = vstep + y * W, *k = ink + y * W;
        if (ink_mirrored)
            for (int x = 0; x < W; x++) m[x] = (m[x] & c[x]) | k[W - 1 - x];
        else
            for (int x = 0; x < W; x++) m[x] = (m[x] & c[x]) | k[x];
    }
    // Grown by two dots, across (into vstep) then down.
    for (int y = 0; y < H; y++) row_window(hstep + y * W, 2, 1, vstep + y * W);
    column_window(vstep, 2, 1, mask);
    std::free(work);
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
inline s32 box_count(const s32 *sum, int x0, int y0, int x1, int y1) {
    return sum[(y1 + 1) * (W + 1) + x1 + 1] - sum[y0 * (W + 1) + x1 + 1] -
           sum[(y1 + 1) * (W + 1) + x0] + sum[y0 * (W + 1) + x0];
}

// The rows a band's entry must reach: its own, the overlap above and the blends' reach.
void band_rows(int band, int *r0, int *r1) {
    *r0 = wide_clamp(band * BAND - REACH, 0, H - 1);
    *r1 = wide_clamp(band * BAND + BAND - 1 + REACH_BELOW, 0, H - 1);
}

// 1 when the candidate gives a picture dot for every column b in from..lead (the window blends
// reach two columns beyond the margin's outer end: from -58) and every row of r0..r1.
int cand_valid(const wp_cand &c, int r0, int r1, int from, int lead) {
    if (r0 + c.dy < 0 || r1 + c.dy >= H) return 0;
    if (c.flags && lead > 0) lead = 0; // a mirror meets the edge at b = 0
    const int xa = cand_x(c, from), xb = cand_x(c, lead);
    const int lo = xa < xb ? xa : xb, hi = xa < xb ? xb : xa;
    return lo >= 0 && hi < W;
}

std::atomic<u32> s_plans_made{0}; // for the tests: plans are made once per picture
// For the tests: 1 scores every candidate on its own and in full (no early end, no four at once,
// no tiles taken over from the first pass): the search by its rules alone.
std::atomic<int> s_slow_search{0};

struct wp_choice {
    wp_cand c[BANDS][SEGS];
    s64 cost[BANDS][SEGS];
};

// The bytes of candidate c's dots from column b on, in row y, running forward with b (a mirror
// reads the mirrored copy).
const u8 *cand_span(const wp_side *s, const wp_cand &c, int b, int y) {
    return c.flags ? s->srcm + 3 * (y * W + W - 1 - c.ox + b) : s->src + 3 * (y * W + c.ox + b);
}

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
        const int xa = cand_x(c, s->seg->in[seg]), xb = cand_x(c, s->seg->out[seg]);
        const int x0 = xa < xb ? xa : xb, x1 = xa < xb ? xb : xa;
        cost += s64(TEXT_PENALTY) * box_count(s->src_sum, x0, r0 + c.dy, x1, r1 + c.dy);
    }
    if (cost > limit) return cost;
    // Upward, into the band above (first: it ends most sums sooner).
    if (band > 0) {
        const wp_cand &u = ch->c[band - 1][seg];
        const int b = s->seg->out[seg], n = 3 * (s->seg->in[seg] - s->seg->out[seg] + 1);
        for (int r = r0 - OV; r < r0 && cost <= limit; r++)
            cost += span_diff(cand_span(s, c, b, r + c.dy), cand_span(s, u, b, r + u.dy), n);
    }
    // Toward the picture (or the tile nearer to it).
    if (seg == 0) {
        for (int r = r0; r <= r1 && cost <= limit; r++) {
            if (s->edge_text[r * W]) continue;
            // The margin's first dot against the edge, beyond the picture's own step there:
            // the seam itself.
            const u8 *e0 = dot(s->edge, 0, r);
            const u8 *e1 = dot(s->edge, 1, r), *m = dot(s->src, cand_x(c, -1), r + c.dy);
            const int step = s->plain ? diff1sq(e1, e0) : diff2(e1, e0);
            const int jump = s->plain ? diff1sq(m, e0) : diff2(m, e0);
            if (jump > step) cost += s64(SEAM_WEIGHT) * (jump - step);
            // A mirror meets the edge by its nature; it costs the picture's own steps across
            // the edge (a fold), and a row shift what the shifted rows differ. A plain copy
            // must look like the picture where it would overlap it.
            const int from = c.flags ? 1 : 0;
            const u8 *copy = c.flags ? dot(s->src, 1, r + c.dy) : dot(s->src, c.ox, r + c.dy);
            if (c.flags) cost += s->fold[r];
            if (c.flags && !c.dy) continue;
            if (s->edge_plain[r]) {
                cost += span_diff(copy, dot(s->edge, from, r), 3 * OV);
                continue;
            }
            for (int j = 0; j < OV; j++)
                if (!s->edge_text[r * W + from + j])
                    cost += diff2(copy + 3 * j, dot(s->edge, from + j, r));
        }
    } else {
        const wp_cand &n = ch->c[band][seg - 1];
        const int b = s->seg->in[seg] + 1;
        for (int r = r0; r <= r1 && cost <= limit; r++)
            cost += span_diff(cand_span(s, c, b, r + c.dy), cand_span(s, n, b, r + n.dy), 3 * OV);
    }
    return cost;
}

// cand_cost for the four plain copies at ox0, ox0 + OX_STEP, .. (all valid) and row shift dy,
// into cost: their dots along a row lie side by side, so the rows toward the picture or the
// nearer tile are scored four at a time, until all four pass limit.
void cand_cost4(const wp_side *s, const wp_choice *ch, int band, int seg, int ox0, int dy,
                s64 limit, s64 *cost) {
    static_assert(OX_STEP == OV, "neighbouring copies' spans must meet");
    const int r0 = band * BAND, r1 = r0 + BAND - 1;
    if (limit < 0) limit = INT64_MAX;
    for (int k = 0; k < 4; k++) {
        const int ox = ox0 + k * OX_STEP;
        cost[k] = dy < 0 ? -dy : dy;
        cost[k] += s64(TEXT_PENALTY) * box_count(s->src_sum, ox + s->seg->out[seg], r0 + dy,
                                                 ox + s->seg->in[seg], r1 + dy);
    }
    auto passed = [&] {
        return cost[0] > limit && cost[1] > limit && cost[2] > limit && cost[3] > limit;
    };
    if (passed()) return;
    if (seg == 0) {
        for (int r = r0; r <= r1 && !passed(); r++) {
            if (s->edge_text[r * W]) continue;
            const u8 *e0 = dot(s->edge, 0, r), *e1 = dot(s->edge, 1, r);
            const int step = s->plain ? diff1sq(e1, e0) : diff2(e1, e0);
            for (int k = 0; k < 4; k++) {
                const u8 *m = dot(s->src, ox0 + k * OX_STEP - 1, r + dy);
                const int jump = s->plain ? diff1sq(m, e0) : diff2(m, e0);
                if (jump > step) cost[k] += s64(SEAM_WEIGHT) * (jump - step);
            }
            const u8 *copy = dot(s->src, ox0, r + dy);
            if (s->edge_plain[r]) {
                span_diff4(copy, e0, cost);
                continue;
            }
            for (int k = 0; k < 4; k++)
                for (int j = 0; j < OV; j++)
                    if (!s->edge_text[r * W + j])
                        cost[k] += diff2(copy + 3 * (k * OX_STEP + j), dot(s->edge, j, r));
        }
    } else {
        const wp_cand &n = ch->c[band][seg - 1];
        const int b = s->seg->in[seg] + 1;
        for (int r = r0; r <= r1 && !passed(); r++)
            span_diff4(s->src + 3 * ((r + dy) * W + ox0 + b), cand_span(s, n, b, r + n.dy), cost);
    }
    // Upward, into the band above, for each copy still within limit.
    if (band > 0) {
        const wp_cand &u = ch->c[band - 1][seg];
        const int b = s->seg->out[seg], n = 3 * (s->seg->in[seg] - s->seg->out[seg] + 1);
        for (int k = 0; k < 4; k++)
            for (int r = r0 - OV; r < r0 && cost[k] <= limit; r++)
                cost[k] += span_diff(s->src + 3 * ((r + dy) * W + ox0 + k * OX_STEP + b),
                                     cand_span(s, u, b, r + u.dy), n);
    }
}

// 1 for the row shifts searched: every step within DY_MAX, every other one beyond it.
int dy_searched(int dy) {
    return (dy >= -DY_MAX && dy <= DY_MAX) || dy % DY_FAR_STEP == 0;
}

// The candidate's place in the search's order (mirrors first, then plain copies by ox from
// ox_lo and dy): between equal costs the earlier one is taken.
int cand_order(const wp_cand &c, int ox_lo) {
    const int dy = (c.dy + DY_FAR) / DY_STEP, dys = 2 * DY_FAR / DY_STEP + 1;
    return c.flags ? dy : dys + (c.ox - ox_lo) / OX_STEP * dys + dy;
}

// For a kind that holds few entries: the plain copy (row shift 0) that meets the edge best over
// the whole side, valid for every tile, so a tile can always fall back on it once the entries
// are all taken.
wp_cand first_copy(const wp_side *s, int lead) {
    wp_cand best_c = {0, 0, 0};
    s64 best = -1;
    for (int ox = 0; ox < W; ox += OX_STEP) {
        const wp_cand c = {0, static_cast<s16>(ox), 0};
        if (!cand_valid(c, 0, H - 1, -58, lead)) continue;
        s64 e = 0;
        for (int r = 0; r < H; r++) e += span_diff(dot(s->src, ox, r), dot(s->edge, 0, r), 3 * OV);
        e += s64(TEXT_PENALTY) * box_count(s->src_sum, ox - MW, 0, ox - 1, H - 1);
        if (best < 0 || e < best) best = e, best_c = c;
    }
    return best_c;
}

int same_cand(const wp_cand &a, const wp_cand &b) {
    return a.flags == b.flags && a.ox == b.ox && a.dy == b.dy;
}

// Chooses every tile's copy; returns the sum of their costs. With mirrored set, the tiles next
// to the picture are all mirrors (the kind must allow them). first (or null) holds the choice
// made without mirrored on the same pictures: a tile's choice depends only on the tiles above it
// and nearer the picture (and on the copies taken so far, for a kind that caps them), so
// wherever those match the first's, so does the choice, and it is taken from there.
s64 choose(const wp_side *s, const wide_planner_kind *k, wp_choice *ch, int mirrored,
           const wp_choice *first) {
    const int lead = k->width > MW ? -1 : OV;
    const int ox_lo = k->plain ? OX_MIN_PLAIN : OX_MIN;
    const int slow = s_slow_search.load(std::memory_order_relaxed);
    if (slow) first = nullptr;
    s64 total = 0;
    // The copies taken so far, for a kind that caps them.
    wp_cand used[WIDE_PLANNED_ENTRIES];
    int used_count = 0;
    if (k->cap) used[used_count++] = first_copy(s, lead);
    for (int band = 0; band < BANDS; band++) {
        int r0, r1;
        band_rows(band, &r0, &r1);
        // Row shifts within DY_MAX; a band so near the top or bottom that the picture ends
        // within that reach searches every shift its rows allow instead. Cut off on one side,
        // it would lose just the copies that continue a line leaving the edge toward that side
        // (stripes running down and outward at the bottom): what is left is a copy of the line
        // from farther up or down the picture.
        int dy_lo = -DY_MAX, dy_hi = DY_MAX;
        if (r0 - DY_MAX < 0 || r1 + DY_MAX > H - 1) {
            dy_lo = -(r0 / DY_STEP * DY_STEP);
            dy_hi = (H - 1 - r1) / DY_STEP * DY_STEP;
        }
        for (int seg = 0; seg < s->seg->n; seg++) {
            if (first && !k->cap && (seg > 0 || !mirrored || first->c[band][0].flags) &&
                (seg == 0 || same_cand(ch->c[band][seg - 1], first->c[band][seg - 1])) &&
                (band == 0 || same_cand(ch->c[band - 1][seg], first->c[band - 1][seg]))) {
                ch->c[band][seg] = first->c[band][seg];
                ch->cost[band][seg] = first->cost[band][seg];
                total += first->cost[band][seg];
                continue;
            }
            s64 best = -1;
            int best_order = 0;
            wp_cand pick = {0, 0, 0};
            // The columns the tile's entry must give dots for: the whole margin and the blends'
            // reach, or for plain copies its own columns, those its seams may take from the
            // tile nearer the picture, and two around.
            int from = -58, to = lead;
            if (k->plain) {
                from = s->seg->out[seg] - PLAIN_REACH;
                if (seg > 0) to = s->seg->in[seg] + OV + PLAIN_REACH;
            }
            auto searched = [&](const wp_cand &c) {
                return !(mirrored && seg == 0 && !c.flags) && c.dy >= dy_lo && c.dy <= dy_hi &&
                       dy_searched(c.dy) && cand_valid(c, r0, r1, from, to);
            };
            auto take = [&](const wp_cand &c, s64 e) {
                if (best >= 0 && e > best) return;
                const int order = cand_order(c, ox_lo);
                if (best < 0 || e < best || order < best_order)
                    best = e, best_order = order, pick = c;
            };
            auto consider = [&](const wp_cand &c) {
                if (searched(c)) take(c, cand_cost(s, ch, band, seg, c, slow ? -1 : best));
            };
            // Four plain copies side by side at once where all four are searched (the order
            // rule keeps the choice what one at a time would make).
            auto consider4 = [&](int ox0, int dy) {
                wp_cand c[4];
                for (int i = 0; i < 4; i++)
                    c[i] = {0, static_cast<s16>(ox0 + i * OX_STEP), static_cast<s16>(dy)};
                // The valid copies at one row shift are a run of columns: the outer two tell.
                if (slow || c[3].ox > OX_MAX || !searched(c[0]) || !searched(c[3])) {
                    for (int i = 0; i < 4 && c[i].ox <= OX_MAX; i++) consider(c[i]);
                    return;
                }
                s64 e[4];
                cand_cost4(s, ch, band, seg, ox0, dy, best, e);
                for (int i = 0; i < 4; i++) take(c[i], e[i]);
            };
            // The tiles above and nearer the picture first: a copy that continues them is often
            // best, and a low cost found early ends most other candidates' sums after a row or
            // two. The order rule keeps the choice what a search in order would make.
            if (band > 0) consider(ch->c[band - 1][seg]);
            if (seg > 0) consider(ch->c[band][seg - 1]);
            for (int i = 0; i < used_count; i++) consider(used[i]);
            if (!k->cap || used_count < k->max_entries) {
                if (k->mirror)
                    for (int dy = dy_lo; dy <= dy_hi; dy += DY_STEP)
                        if (dy_searched(dy)) consider({1, 0, static_cast<s16>(dy)});
                if (!(mirrored && seg == 0))
                    for (int ox = ox_lo; ox <= OX_MAX; ox += 4 * OX_STEP)
                        for (int dy = dy_lo; dy <= dy_hi; dy += DY_STEP)
                            if (dy_searched(dy)) consider4(ox, dy);
            }
            ch->c[band][seg] = pick; // a plain copy at dy 0 is always valid
            ch->cost[band][seg] = best;
            total += best;
            if (k->cap) {
                int known = 0;
                for (int i = 0; i < used_count; i++) known |= same_cand(used[i], pick);
                if (!known) used[used_count++] = pick;
            }
        }
    }
    return total;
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
                while (seg + 1 < s->seg->n && b <= s->seg->in[seg + 1]) seg++;
                cell[r * MW + b + MW] = static_cast<u8>(band * SEGS + seg);
            }
        for (int seg = 1; seg < s->seg->n; seg++) {
            const wp_cand &o = ch->c[band][seg], &n = ch->c[band][seg - 1];
            for (int i = 0; i < BAND; i++)
                for (int j = 0; j < OV; j++) {
                    const int b = s->seg->in[seg] + 1 + j;
                    err[i * OV + j] = static_cast<u32>(
                        diff2(tile_dot(s, o, b, r0 + i), tile_dot(s, n, b, r0 + i)));
                }
            min_cut(err, BAND, OV, OV, cut);
            for (int i = 0; i < BAND; i++)
                for (int j = 0; j < cut[i]; j++)
                    cell[(r0 + i) * MW + s->seg->in[seg] + 1 + j + MW] =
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

// How far the laid margin's column next to the picture is from the picture's edge column: the
// sum over the rows and channels of their differences (as the eye adds them up along the seam,
// a few rows far off no worse than many rows a little).
s64 seam_of(const wp_side *s, const wp_choice *ch, const u8 *cell) {
    s64 sum = 0;
    for (int r = 0; r < H; r++) {
        const int t = cell[r * MW + MW - 1];
        const u8 *m = tile_dot(s, ch->c[t / SEGS][t % SEGS], -1, r), *e = dot(s->edge, 0, r);
        for (int c = 0; c < 3; c++) sum += m[c] > e[c] ? m[c] - e[c] : e[c] - m[c];
    }
    return sum;
}

// How far the picture's edge column is from the column inside it, in seam_of's measure.
s64 own_step(const wp_side *s) {
    s64 sum = 0;
    for (int r = 0; r < H; r++) {
        const u8 *a = dot(s->edge, 0, r), *b = dot(s->edge, 1, r);
        for (int c = 0; c < 3; c++) sum += a[c] > b[c] ? a[c] - b[c] : b[c] - a[c];
    }
    return sum;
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

// Mirrors a picture across x.
void mirror_picture(const u8 *from, u8 *to) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            std::memcpy(to + 3 * (y * W + x), from + 3 * (y * W + W - 1 - x), 3);
}

// The pictures as seen from the side (the right side mirrored), with the source's mirror;
// src_ink and edge_ink are the pictures' ink shapes (ink_of, unmirrored). With keep_edge_text
// set, s already holds the edge's text from a call for the same side and edge picture.
void side_pictures(const wide_planner_pic *p, const u8 *src_ink, const u8 *edge_ink, int side,
                   int keep_edge_text, wp_side *s) {
    if (side == 0) {
        mirror_picture(p->src, s->src_mirrored);
        s->edge = p->edge;
        s->src = p->src;
        s->srcm = s->src_mirrored;
    } else {
        mirror_picture(p->src, s->src_mirrored);
        if (p->edge != p->src) mirror_picture(p->edge, s->edge_mirrored);
        s->edge = p->edge != p->src ? s->edge_mirrored : s->src_mirrored;
        s->src = s->src_mirrored;
        s->srcm = p->src;
    }
    // The edge's text (kept out of the matching), and the source's (kept from being copied).
    if (!keep_edge_text) text_mask(s->edge, edge_ink, side, s->edge_text);
    if (p->src != p->edge) text_mask(s->src, src_ink, side, s->src_text);
    sum_table(p->src != p->edge ? s->src_text : s->edge_text, s->src_sum);
    for (int r = 0; r < H; r++) {
        const u8 *t = s->edge_text + r * W;
        s->edge_plain[r] = 1;
        s->fold[r] = 0;
        for (int k = 0; k <= OV; k++) s->edge_plain[r] &= !t[k];
        // A step next to the edge shows as the fold itself; one farther in is mirrored as far
        // out, where it only repeats the picture's own (a frame along the edge, doubled).
        for (int k = 1; k <= OV; k++)
            if (!t[k])
                s->fold[r] +=
                    diff2(dot(s->edge, k, r), dot(s->edge, k - 1, r)) * (OV + 1 - k) / OV >>
                    FOLD_SHIFT;
    }
}

// One side's planning (see wide_planner_make), with its own work records: the two sides run
// as two bands.
struct wp_sides_job {
    const wide_planner_kind *k;
    const wide_planner_pic *p;
    const u8 *src_ink, *edge_ink, *alt_ink;
    wp_side *s;    // 2, one a side
    wp_choice *ch; // 2 a side
    u8 *cell;      // 2 * MW * H a side
    wide_planned *out;
    int ok[2];
};

void plan_side(void *arg, int side) {
    wp_sides_job &J = *static_cast<wp_sides_job *>(arg);
    const wide_planner_kind *k = J.k;
    const wide_planner_pic *p = J.p;
    wp_side *s = J.s + side;
    wp_choice *ch = J.ch + 2 * side;
    u8 *cell = J.cell + side * 2 * MW * H;
    wide_planned *out = J.out;
    s->plain = k->plain;
    s->seg = k->plain ? &SEGS_PLAIN : &SEGS_BLENDED;
    // The side from the source, or from the other picture when its margin meets the picture's
    // edge more closely there (between equals, when its tiles cost less; then the source).
    side_pictures(p, J.src_ink, J.edge_ink, side, 0, s);
    s64 cost = choose(s, k, &ch[0], 0, nullptr);
    lay(s, &ch[0], cell);
    // Tiles chosen one band after another follow the first band's choice: copies that meet
    // the edge a few levels off there lead every band below them to such copies, where
    // mirrors all along it (a frame along the edge) would meet it as the picture meets
    // itself. They are tried when the copies meet the edge less closely than the picture's
    // own next column meets it, and taken when they meet it more closely.
    s64 seam = seam_of(s, &ch[0], cell);
    if (k->mirror && seam > own_step(s)) {
        const s64 cost_mirrored = choose(s, k, &ch[1], 1, &ch[0]);
        lay(s, &ch[1], cell + MW * H);
        const s64 seam_mirrored = seam_of(s, &ch[1], cell + MW * H);
        if (seam_mirrored < seam) {
            ch[0] = ch[1];
            std::memcpy(cell, cell + MW * H, MW * H);
            cost = cost_mirrored;
            seam = seam_mirrored;
        }
    }
    int from = 0;
    if (p->alt) {
        const wide_planner_pic alt = {p->edge, p->alt, nullptr};
        side_pictures(&alt, J.alt_ink, J.edge_ink, side, 1, s);
        const s64 cost_alt = choose(s, k, &ch[1], 0, nullptr);
        lay(s, &ch[1], cell + MW * H);
        const s64 seam_alt = seam_of(s, &ch[1], cell + MW * H);
        from = seam_alt < seam || (seam_alt == seam && cost_alt < cost);
    }
    out->from[side] = from;
    J.ok[side] = write_side(k, &ch[from], cell + from * MW * H, out->shifts[side], out->runs[side],
                            &out->plan.side[side]);
}

} // namespace

int wide_planner_make(const wide_planner_kind *k, const wide_planner_pic *p, wide_planned *out) {
    if (!k || !p || !p->edge || !p->src || !out) return 0;
    if ((k->width != MW && k->width != 64) || (k->width > MW && k->clear < 0)) return 0;
    if (k->words < 2 || k->words > 4 || (k->mirror && k->words < 3)) return 0;
    if (k->max_entries > WIDE_PLANNED_ENTRIES) return 0;
    wp_side *s = static_cast<wp_side *>(std::malloc(2 * sizeof(wp_side)));
    wp_choice *ch = static_cast<wp_choice *>(std::malloc(4 * sizeof(wp_choice)));
    u8 *cell = static_cast<u8 *>(std::malloc(4 * MW * H));
    // The ink shapes of the source, the edge's picture and the other one, each picture's found
    // once.
    u8 *ink = static_cast<u8 *>(std::malloc(3 * W * H));
    int ok = s && ch && cell && ink;
    const u8 *src_ink = ink, *edge_ink = src_ink, *alt_ink = src_ink;
    if (ok) {
        ok = ink_of(p->src, ink);
        if (ok && p->edge != p->src) {
            ok = ink_of(p->edge, ink + W * H);
            edge_ink = ink + W * H;
        }
        if (ok && p->alt && p->alt != p->src) {
            if (p->alt == p->edge) {
                alt_ink = edge_ink;
            } else {
                ok = ink_of(p->alt, ink + 2 * W * H);
                alt_ink = ink + 2 * W * H;
            }
        }
    }
    out->plan.name = "the picture itself";
    out->plan.hash = 0;
    out->plan.paper = 0;
    if (ok) {
        // The sides share nothing but the pictures and their ink: each is planned on a band
        // of its own, and the plan is the same on any number of threads.
        wp_sides_job J = {k, p, src_ink, edge_ink, alt_ink, s, ch, cell, out, {0, 0}};
        platform_bands_run(plan_side, &J, 2);
        ok = J.ok[0] && J.ok[1];
    }
    std::free(ink);
    std::free(cell);
    std::free(ch);
    std::free(s);
    if (ok) s_plans_made.fetch_add(1, std::memory_order_relaxed);
    return ok;
}

u32 wide_planner_count_for_test(void) {
    return s_plans_made.load(std::memory_order_relaxed);
}

void wide_planner_set_slow_search_for_test(int on) {
    s_slow_search.store(on, std::memory_order_relaxed);
}

void wide_planner_rgb555(const u16 *dots, u8 *rgb) {
    for (int i = 0; i < W * H; i++) {
        rgb[3 * i] = static_cast<u8>((dots[i] & 31) << 3);
        rgb[3 * i + 1] = static_cast<u8>(((dots[i] >> 5) & 31) << 3);
        rgb[3 * i + 2] = static_cast<u8>(((dots[i] >> 10) & 31) << 3);
    }
}

// The older look's title menu: a 56-column grid of plain copies (its cutter copies dots one for
// one), at most ten a side, numbered from 1; the right side's runs turned to the plane's column
// order (the planner writes them from the picture's edge outward) and its shifts to the
// picture's own columns.
int wide_planner_pel_menu(const u8 *rgb, pel_wide_menu_plan *out) {
    static_assert(PEL_WIDE_MENU_SIDE == MW && PEL_WIDE_MENU_ROWS == H, "");
    static_assert(PEL_WIDE_MENU_SHIFTS <= WIDE_PLANNED_ENTRIES, "");
    if (!rgb || !out) return 0;
    const wide_planner_kind kind = {MW, 2, 0, 1, -1, 0, PEL_WIDE_MENU_SHIFTS, 1, 1};
    const wide_planner_pic pic = {rgb, rgb, nullptr};
    wide_planned *made = static_cast<wide_planned *>(std::malloc(sizeof(wide_planned)));
    if (!made) return 0;
    int ok = wide_planner_make(&kind, &pic, made);
    for (int side = 0; side < 2 && ok; side++) {
        const wide_side &sd = made->plan.side[side];
        u16 grid[MW * H];
        ok = wide_runs_decode(sd.runs, sd.run_count, MW, 1, int(sd.shift_count), -1, 0, grid);
        for (u32 e = 0; e < sd.shift_count && ok; e++) {
            const int ox = sd.shifts[2 * e], dy = sd.shifts[2 * e + 1];
            out->shifts[side][2 * e] = static_cast<s16>(side ? W - ox : ox - MW);
            out->shifts[side][2 * e + 1] = static_cast<s16>(dy);
        }
        int n = 0;
        for (int r = 0; r < H && ok; r++) {
            u16 line[MW];
            for (int k = 0; k < MW; k++) line[side ? MW - 1 - k : k] = grid[r * MW + k];
            for (int k = 0; k < MW;) {
                int len = 1;
                while (k + len < MW && line[k + len] == line[k]) len++;
                out->runs[side][n++] = static_cast<u16>(line[k] << 6 | (len - 1));
                k += len;
            }
        }
        out->shift_count[side] = static_cast<s32>(sd.shift_count);
        out->run_count[side] = n;
    }
    std::free(made);
    return ok;
}

// --- The older look's opening movie ------------------------------------------------------------
// Its pictures are one-bit shapes 256 dots wide; a side is quilted from shifted copies of the
// picture in bands of 16 rows and strips of 32 columns from the edge outward, each chosen to
// continue the picture's edge (or the strip nearer it) and the band above, kept off text, and
// given as the tiles the movie's maker draws through its distance fields.
namespace {

constexpr int MV_W = PEL_WIDE_MOVIE_W, MV_H = PEL_WIDE_MOVIE_H;
constexpr int MV_BAND = 16, MV_BANDS = MV_H / MV_BAND;
constexpr int MV_STRIP = 32, MV_STRIPS = (PEL_WIDE_MOVIE_COLUMNS + MV_STRIP - 1) / MV_STRIP;
constexpr int MV_OV = 4;                   // overlap with the picture and between tiles
constexpr int MV_DY_MAX = 24, MV_STEP = 2; // row shifts searched, and the step of every shift
constexpr int MV_X_LAST = MV_W - 2, MV_Y_LAST = MV_H - 2; // a copied dot's farthest place
constexpr s64 MV_MISS = 64;          // a dot copied unlike the one it should continue
constexpr s64 MV_TEXT = 8 * MV_MISS; // per text dot under a tile
constexpr s64 MV_SEAM = 4 * MV_MISS; // a step at the edge the picture itself does not take
static_assert(MV_BANDS * MV_STRIPS <= PEL_WIDE_MOVIE_TILES, "");

// One side as seen from its edge (the right side mirrored): a copy at (ox, dy) shows at margin
// column b (-1 outward) the dot (b + ox, row + dy).
struct mv_side {
    u8 bit[MV_H][MV_W];
    u8 text[W * H]; // on the picture widened to the planner's width by its last column
    u8 ink[W * H];  // its ink shapes
    s32 sum[(W + 1) * (H + 1)];
};

struct mv_cand {
    s16 ox, dy;
};

int mv_at(const mv_side *s, const mv_cand &c, int b, int r) {
    return s->bit[r + c.dy][b + c.ox];
}

// The cost of a copy for the tile (band, strip) of columns out..in, given the tiles before it;
// stops once past limit.
s64 mv_cost(const mv_side *s, const mv_cand (*ch)[MV_STRIPS], int band, int strip, int out, int in,
            const mv_cand &c, s64 limit) {
    const int r0 = band * MV_BAND, r1 = r0 + MV_BAND - 1;
    s64 cost = c.dy < 0 ? -c.dy : c.dy;
    cost += MV_TEXT * box_count(s->sum, out + c.ox, r0 + c.dy, in + c.ox, r1 + c.dy);
    for (int r = r0; r <= r1 && cost <= limit; r++) {
        if (strip == 0) {
            // The copy where it would overlap the picture must look like it, and its first dot
            // must not step from the edge more than the picture steps there.
            for (int j = 0; j < MV_OV; j++)
                if (!s->text[r * W + j]) cost += MV_MISS * (mv_at(s, c, j, r) != s->bit[r][j]);
            if (!s->text[r * W] && mv_at(s, c, -1, r) != s->bit[r][0] &&
                s->bit[r][1] == s->bit[r][0])
                cost += MV_SEAM;
        } else {
            const mv_cand &n = ch[band][strip - 1];
            for (int b = in + 1; b <= in + MV_OV; b++)
                cost += MV_MISS * (mv_at(s, c, b, r) != mv_at(s, n, b, r));
        }
    }
    if (band > 0) {
        const mv_cand &u = ch[band - 1][strip];
        for (int r = r0 - MV_OV; r < r0 && cost <= limit; r++)
            for (int b = out; b <= in; b++)
                cost += MV_MISS * (mv_at(s, c, b, r) != mv_at(s, u, b, r));
    }
    return cost;
}

// 1 when the copy's dots lie where the maker reads them (seen from the side: the right side's
// columns mirrored, so its farthest column is the first) and the dots it is compared with lie in
// the picture.
int mv_valid(const mv_cand &c, int band, int out, int in, int side) {
    const int r0 = band * MV_BAND - (band > 0 ? MV_OV : 0), r1 = band * MV_BAND + MV_BAND - 1;
    const int lo = side ? MV_W - 1 - MV_X_LAST : 0, hi = side ? MV_W - 1 : MV_X_LAST;
    return out + c.ox >= lo && in + c.ox <= hi && in + MV_OV + c.ox <= MV_W - 1 && r0 + c.dy >= 0 &&
           r1 + c.dy <= MV_Y_LAST;
}

// Plans one side of `columns` columns into tiles (in the side's own columns: b = -1 outward).
int mv_plan_side(const mv_side *s, int side, int columns, mv_cand (*ch)[MV_STRIPS]) {
    const int strips = (columns + MV_STRIP - 1) / MV_STRIP;
    for (int band = 0; band < MV_BANDS; band++)
        for (int strip = 0; strip < strips; strip++) {
            const int in = -1 - strip * MV_STRIP;
            const int out = in - MV_STRIP + 1 < -columns ? -columns : in - MV_STRIP + 1;
            s64 best = -1;
            mv_cand pick = {0, 0};
            auto consider = [&](const mv_cand &c) {
                if (!mv_valid(c, band, out, in, side)) return;
                const s64 e = mv_cost(s, ch, band, strip, out, in, c, best < 0 ? INT64_MAX : best);
                if (best < 0 || e < best) best = e, pick = c;
            };
            if (band > 0) consider(ch[band - 1][strip]);
            if (strip > 0) consider(ch[band][strip - 1]);
            for (int ox = -out; ox <= MV_W - 1; ox += MV_STEP)
                for (int dy = -MV_DY_MAX; dy <= MV_DY_MAX; dy += MV_STEP)
                    consider({s16(ox), s16(dy)});
            if (best < 0) return 0; // no copy fits (too many columns for the picture)
            ch[band][strip] = pick;
        }
    return 1;
}

// The side as seen from its edge, with its text; 0 out of memory.
int mv_side_of(const u8 *bits, int side, mv_side *s, u8 *rgb) {
    for (int y = 0; y < MV_H; y++)
        for (int x = 0; x < MV_W; x++)
            s->bit[y][x] = bits[y * MV_W + (side ? MV_W - 1 - x : x)] ? 1 : 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const u8 v = y < MV_H && s->bit[y][x < MV_W ? x : MV_W - 1] ? 255 : 0;
            std::memset(rgb + 3 * (y * W + x), v, 3);
        }
    if (!ink_of(rgb, s->ink)) return 0;
    text_mask(rgb, s->ink, 0, s->text);
    sum_table(s->text, s->sum);
    return 1;
}

} // namespace

int wide_planner_pel_movie(const u8 *bits, int side, int columns, pel_wide_movie_plan *out) {
    static_assert(MV_H == H, "the movie's pictures are as tall as the planner's");
    if (!bits || !out || side < 0 || side > 1 || columns < 1 || columns > PEL_WIDE_MOVIE_COLUMNS)
        return 0;
    mv_side *s = static_cast<mv_side *>(std::malloc(sizeof(mv_side)));
    u8 *rgb = static_cast<u8 *>(std::malloc(3 * W * H));
    int ok = s && rgb;
    if (ok) {
        mv_cand ch[MV_BANDS][MV_STRIPS];
        ok = mv_side_of(bits, side, s, rgb) && mv_plan_side(s, side, columns, ch);
        const int strips = (columns + MV_STRIP - 1) / MV_STRIP;
        int n = 0;
        for (int band = 0; band < MV_BANDS && ok; band++)
            for (int strip = 0; strip < strips; strip++) {
                const int in = -1 - strip * MV_STRIP;
                const int out_b = in - MV_STRIP + 1 < -columns ? -columns : in - MV_STRIP + 1;
                const mv_cand &c = ch[band][strip];
                pel_wide_movie_tile &t = out->tile[side][n++];
                t.r0 = s16(band * MV_BAND);
                t.r1 = s16(band * MV_BAND + MV_BAND - 1);
                t.dy = c.dy;
                // The right side's column b is the picture's column 255 - b, its copy's dot
                // 255 - (b + ox) = c - ox.
                t.c0 = s16(side ? MV_W - 1 - in : out_b);
                t.c1 = s16(side ? MV_W - 1 - out_b : in);
                t.dx = s16(side ? -c.ox : c.ox);
            }
        out->count[side] = n;
    }
    std::free(rgb);
    std::free(s);
    if (ok) s_plans_made.fetch_add(1, std::memory_order_relaxed);
    return ok;
}
