// Widescreen margins of the title picture (sky copied and tinted toward the edge) and of the
// title menu's picture (its own scene, with edge entries, groups and blue-row corrections).
#include "port/port.h"
#include "port/wide_local.h"

#include "host/log.h"

#include <cstdlib>
#include <cstring>

namespace {

#include "port/wide_plans_title.inc"

// A table supplied with other counts than the plan needs does not build.
constexpr bool tw_shapes_ok() {
    // A side with run_count 0 passes, so a plan without data still builds; a filled side must
    // match the counts for its plan and side, shifts first and runs second.
    for (int p = 0; p < 2; p++)
        for (int s = 0; s < 2; s++) {
            const wide_side &d = TW_PLANS_BUILT[p].side[s];
            if (d.run_count &&
                (d.shift_count != TW_SHAPES[p][s][0] || d.run_count != TW_SHAPES[p][s][1]))
                return false;
        }
    for (int s = 0; s < 2; s++) {
        const wide_side &d = MW_PLANS_BUILT[0].side[s];
        if (d.run_count &&
            (d.shift_count != MW_SHAPES[0][s][0] || d.run_count != MW_SHAPES[0][s][1] ||
             d.edge_count != MW_SHAPES[0][s][2]))
            return false;
    }
    return true;
}
static_assert(tw_shapes_ok(), "a title or menu plan table has other counts than its plan");

constexpr int MW = 56; // margin width
constexpr int MDOTS = MW * WIDE_H;
// 0x6200 is 25088 bytes, the 56 x 224 dots of one margin at two bytes each, so the right margin
// follows the left without a gap.
constexpr u32 RIGHT_AFTER = 0x6200; // the right margin's VRAM offset after the left one's

struct tw_kind {
    int sky_fill; // source 0 may be used
    int taper;    // taper width in dots
    // The first three words are flags, x and y; a scene entry adds a fourth, its blending group.
    int words;    // shift entry length in words
};
constexpr tw_kind s_kind_sky = {1, 12, 3};
constexpr tw_kind s_kind_scene = {0, 0, 4};

struct tw_rec {
    const char *name;
    const wide_plan *plans;
    int plan_count;
    const tw_kind *kind;
    u32 pic_off;
    u32 margin_off;
    int narrow_first;
    const char *warn_key;
    const char *warn_text;
    // With seen and written this is reset by title_wide_begin; logged and planned outlive that, so
    // the log line is not repeated and a known picture is not planned again.
    int made; // -1 not tried, 0 none, 1 made
    int seen;
    int written;
    int logged;
    u8 margins[2 * MDOTS * 2]; // left then right, big-endian, screen order
    wide_keep planned;         // margins planned from pictures, by the hash of the picture
};

// At two bytes a dot the 320 x 224 picture takes 0x23000 bytes, so the margins at 0x4E000 start
// right where the picture from 0x2B000 ends.
tw_rec s_title = {"title",
                  TW_PLANS_BUILT,
                  2,
                  &s_kind_sky,
                  0x2B000,
                  0x4E000,
                  1,
                  "title-wide-none",
                  "title: no widescreen margins for this TITLE.PIC (shown 320 wide)",
                  -1,
                  0,
                  0,
                  0,
                  {},
                  {}};
tw_rec s_menu = {"menu",
                 MW_PLANS_BUILT,
                 1,
                 &s_kind_scene,
                 0x8000,
                 0x3F000,
                 0,
                 "menu-wide-none",
                 "menu: no widescreen margins for this OPTIONS.PIC (shown 320 wide)",
                 -1,
                 0,
                 0,
                 0,
                 {},
                 {}};

// Ordered-dither thresholds 0..15 for a 4 x 4 cell, each value once; scene() uses them to round
// its corrections.
constexpr int s_bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
// These sum to 16, so the 25 products over a 5 x 5 window sum to 256, the divisor in sky_dot.
constexpr int s_tap[5] = {1, 4, 6, 4, 1};
// The zero outer taps narrow the window to its inner 3 x 3, which keeps a seam between clearly
// different colours tighter.
constexpr int s_tap_in[5] = {0, 1, 2, 1, 0};
constexpr int s_rows[5] = {1, 2, 3, 2, 1};
constexpr int SKY_R = 0, SKY_G = 11, SKY_B = 29;

struct rgb {
    int c[3];
};

// The working data of one making.
struct tw_canvas {
    const u8 *pic; // 320 x 224 triples of 5-bit red, green, blue
    const tw_kind *kind;
    // 0 left, 1 right. The right side is worked out as a mirrored left one: pic_at flips what is
    // read and make_side flips what is written, so the code between knows only a left margin.
    int side;
    const s16 *shifts;
    int count;
    u16 src[MDOTS];
    u16 edge[MDOTS]; // source << 4 | weight, 0 none
    // Nearest blue row at or above, and at or below, each row, at most 6 rows away, -1 if none.
    // Filled for the scene kind only.
    int up[WIDE_H], down[WIDE_H];
};

rgb pic_at(const tw_canvas *cv, int x, int y) {
    if (cv->side) x = WIDE_W - 1 - x;
    const u8 *p = cv->pic + 3 * (y * WIDE_W + x);
    return {{p[0], p[1], p[2]}};
}

int is_blue(const rgb &d) {
    // The last test asks for blue at least 2 above green: green 26 with blue 28 counts, green 27
    // with blue 28 does not.
    return d.c[1] > 14 && d.c[2] > 27 && d.c[2] - d.c[1] > 1;
}

const s16 *entry(const tw_canvas *cv, int n) {
    // Sources count from 1, so n must not be 0: callers handle source 0 before they come here.
    return cv->shifts + (n - 1) * cv->kind->words;
}

// The picture dot that shift entry n puts at (b, row); 0 when it lies off the picture.
int copy(const tw_canvas *cv, int n, int b, int row, rgb *out) {
    // Flag bit 0 mirrors the copy across, bit 1 up and down. With e[1] = 10, b = -5 reads x = 5
    // unmirrored and x = 15 mirrored. b is negative in the margin; 0 and up lies inside the
    // picture, where the copy can be compared with the real dots.
    const s16 *e = entry(cv, n);
    const int x = (e[0] & 1) ? e[1] - b : e[1] + b;
    const int y = (e[0] & 2) ? e[2] - row : e[2] + row;
    if (x < 0 || x >= WIDE_W || y < 0 || y >= WIDE_H) return 0;
    *out = pic_at(cv, x, y);
    return 1;
}

int clamp_row(int r) {
    return wide_clamp(r, 0, WIDE_H - 1);
}

// The sky kind's colour of source n at (b, row), tapered toward the picture's edge.
int tinted(const tw_canvas *cv, int n, int b, int row, rgb *out) {
    const int T = cv->kind->taper;
    rgb base;
    if (n == 0) {
        if (!cv->kind->sky_fill) return 0;
        base = {{SKY_R, SKY_G, SKY_B}};
    } else if (!copy(cv, n, b, row, &base)) {
        return 0;
    }
    // Dots further than the taper from the picture keep the source's plain colour.
    if (-b > T) {
        *out = base;
        return 1;
    }
    // Sums how far the picture's edge column differs from what this source would put there, over
    // three rows weighted 1, 2, 1. D is therefore four times the mean difference.
    int D[3] = {0, 0, 0};
    for (int i = -1; i <= 1; i++) {
        const int r = clamp_row(row + i);
        const int w = i == 0 ? 2 : 1;
        const rgb edge = pic_at(cv, 0, r);
        rgb ref;
        if (n == 0)
            ref = {{SKY_R, SKY_G, SKY_B}};
        else if (!copy(cv, n, 0, r, &ref))
            return 0;
        for (int c = 0; c < 3; c++) D[c] += w * (edge.c[c] - ref.c[c]);
    }
    // k runs from T next to the picture (b = -1) down to 1 at b = -T. The step below adds D * k /
    // (4 * T), rounded: with T = 12 and a difference of 4 in all three rows, D is 16 and the dot
    // gains 4 at b = -1, 2 at b = -6 and 0 at b = -12.
    const int k = T + b + 1;
    int v[3];
    for (int c = 0; c < 3; c++)
        v[c] = base.c[c] + static_cast<int>(wide_floor_div(2 * D[c] * k + 4 * T, 8 * T));
    out->c[0] = wide_clamp(v[0], 0, 31);
    // The tint may not push green below the sky's 11, nor blue above the sky's 29, unless the
    // source's own colour is already beyond that limit.
    const int glim = base.c[1] < SKY_G ? base.c[1] : SKY_G;
    out->c[1] = v[1] < glim ? glim : (v[1] > 31 ? 31 : v[1]);
    const int bcap = base.c[2] > SKY_B ? base.c[2] : SKY_B;
    out->c[2] = v[2] > bcap ? bcap : (v[2] < 0 ? 0 : v[2]);
    return 1;
}

// Weighted differences between the picture's outer four columns and what entry n puts there,
// over five rows; with blue_only only pairs of two blue dots count.
void miss(const tw_canvas *cv, int n, int row, int blue_only, s64 S[3], s64 *g) {
    S[0] = S[1] = S[2] = 0;
    *g = 0;
    // Rows are weighted 1, 2, 3, 2, 1, and beyond the top or bottom the border row is repeated. S
    // / g is the mean difference; g is at most 36, and 0 when no pair counted, so callers must
    // test it before dividing.
    for (int i = 0; i < 5; i++) {
        const int r = clamp_row(row - 2 + i);
        for (int j = 0; j < 4; j++) {
            rgb e;
            if (!copy(cv, n, j, r, &e)) continue;
            const rgb p = pic_at(cv, j, r);
            if (blue_only && !(is_blue(p) && is_blue(e))) continue;
            for (int c = 0; c < 3; c++) S[c] += s_rows[i] * (p.c[c] - e.c[c]);
            *g += s_rows[i];
        }
    }
}

// The scene kind's colour of source n at (b, row) for margin column col.
int scene(const tw_canvas *cv, int n, int b, int row, int col, rgb *out) {
    // The scene kind has no fill colour, so a dot without a source fails the whole side.
    if (n == 0) return 0;
    rgb dot;
    if (!copy(cv, n, b, row, &dot)) return 0;
    const int flags = entry(cv, n)[0];
    *out = dot;
    // Flag 4 asks for the correction taken from blue rows, flag 8 for the plain one; both reach
    // only the 12 dots nearest the picture.
    if (!(flags & 12) || -b > 12) return 1;
    s64 S[3], g;
    if (flags & 4) {
        const int h = cv->up[row], l = cv->down[row];
        // A row that is blue at the edge is measured directly; other rows borrow from the nearest
        // blue rows.
        if (h == row) {
            miss(cv, n, row, 1, S, &g);
        } else if (h < 0 && l < 0) {
            return 1;
        } else if (h < 0 || l < 0) {
            const int r = h < 0 ? l : h;
            miss(cv, n, r, 1, S, &g);
            // With a blue row on one side only, its correction fades with distance: 4/6 of it at 2
            // rows away, nothing at 6.
            const int dist = r > row ? r - row : row - r;
            for (int c = 0; c < 3; c++) S[c] *= 6 - dist;
            g *= 6;
        } else {
            s64 Sh[3], Th, Sl[3], Tl;
            miss(cv, n, h, 1, Sh, &Th);
            miss(cv, n, l, 1, Sl, &Tl);
            // No blue pair counted there: a zero difference over a weight of 1 keeps the common
            // denominator from becoming 0.
            if (Th == 0) Sh[0] = Sh[1] = Sh[2] = 0, Th = 1;
            if (Tl == 0) Sl[0] = Sl[1] = Sl[2] = 0, Tl = 1;
            // Interpolates between the two rows' mean differences over the common denominator g.
            // With h one row above and l three below, h's difference weighs 3/4 and l's 1/4.
            for (int c = 0; c < 3; c++) S[c] = (row - h) * Th * Sl[c] + (l - row) * Tl * Sh[c];
            g = static_cast<s64>(l - h) * Th * Tl;
        }
    } else {
        miss(cv, n, row, 0, S, &g);
    }
    if (g == 0) return 1;
    // The threshold depends on the dot's place in the margin, so a fractional correction becomes a
    // fine pattern instead of a visible step.
    const int d = s_bayer[(row & 3) * 4 + (col & 3)];
    for (int c = 0; c < 3; c++) {
        // This is the floor of S / g * (b + 13) / 12 + (2 * d + 1) / 32: the full difference at b
        // = -1, a twelfth at b = -12. A mean difference of 3 at b = -4 gives 2.25, so the four
        // thresholds from 12 up add 3 and the other twelve add 2.
        const s64 corr = wide_floor_div(32 * S[c] * (b + 13) + 12 * g * (2 * d + 1), 384 * g);
        const s64 v = dot.c[c] + corr;
        out->c[c] = v < 0 ? 0 : v > 31 ? 31 : static_cast<int>(v);
    }
    return 1;
}

// The 5 x 5 window of sources around (col, row), clamped to the margin, row-major.
void window(const tw_canvas *cv, int col, int row, int win[25]) {
    if (row >= 2 && row < WIDE_H - 2 && col >= 2 && col < MW - 2) {
        // Away from the margin's borders nothing is clamped: five runs of five.
        const u16 *at = cv->src + (row - 2) * MW + col - 2;
        for (int i = 0; i < 25; i++) win[i] = at[i / 5 * MW + i % 5];
        return;
    }
    // Near the borders the outermost row or column is repeated, so there are still 25 entries and
    // index i keeps matching taps i % 5 and i / 5.
    for (int i = 0; i < 25; i++) {
        const int r = clamp_row(row - 2 + i / 5);
        const int c = wide_clamp(col - 2 + i % 5, 0, MW - 1);
        win[i] = cv->src[r * MW + c];
    }
}

int sky_dot(const tw_canvas *cv, int col, int row, rgb *out) {
    const int b = col - MW;
    const int own = cv->src[row * MW + col];
    int win[25];
    window(cv, col, row, win);
    int same = 1;
    // With a single source in the window the filter would return that source's colour unchanged,
    // so it is skipped.
    for (int i = 0; i < 25; i++) same &= win[i] == own;
    if (same) return tinted(cv, own, b, row, out);
    int ids[25], n = 0;
    rgb cols[25];
    int which[25];
    // Each distinct source is evaluated once, at this same dot. The filter thus mixes what the
    // sources would show here rather than neighbouring dots: seams soften while detail within a
    // source stays sharp.
    for (int i = 0; i < 25; i++) {
        int k = 0;
        while (k < n && ids[k] != win[i]) k++;
        if (k == n) {
            ids[n] = win[i];
            if (!tinted(cv, win[i], b, row, &cols[n])) return 0;
            n++;
        }
        which[i] = k;
    }
    for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int i = 0; i < 25; i++) sum += s_tap[i % 5] * s_tap[i / 5] * cols[which[i]].c[c];
        out->c[c] = (sum + 128) / 256;
    }
    return 1;
}

int scene_dot(const tw_canvas *cv, int col, int row, rgb *out) {
    const int b = col - MW;
    const int own = cv->src[row * MW + col];
    rgb c0;
    if (!scene(cv, own, b, row, col, &c0)) return 0;
    // An edge entry replaces the window filter. Its low four bits are the weight of the dot's own
    // source in sixteenths: weight 4 gives 4/16 own and 12/16 of the entry's source.
    const int ev = cv->edge[row * MW + col];
    if (ev) {
        rgb c1;
        if (!scene(cv, ev >> 4, b, row, col, &c1)) return 0;
        const int w = ev & 15;
        for (int c = 0; c < 3; c++) out->c[c] = ((16 - w) * c1.c[c] + w * c0.c[c] + 8) / 16;
        return 1;
    }
    const int group = entry(cv, own)[3];
    int win[25];
    window(cv, col, row, win);
    int keep[25], nk = 0, all_own = 1;
    for (int i = 0; i < 25; i++) {
        // Sources of another group are left out, so the border between two groups stays hard. The
        // centre dot is always kept, hence W below cannot be 0.
        if (win[i] == 0 || entry(cv, win[i])[3] != group) continue;
        keep[nk++] = i;
        all_own &= win[i] == own;
    }
    if (all_own) {
        *out = c0;
        return 1;
    }
    int ids[25], n = 0, which[25];
    rgb cols[25];
    for (int q = 0; q < nk; q++) {
        const int s = win[keep[q]];
        int k = 0;
        while (k < n && ids[k] != s) k++;
        if (k == n) {
            ids[n] = s;
            if (!scene(cv, s, b, row, col, &cols[n])) return 0;
            n++;
        }
        which[q] = k;
    }
    int distinct = 0, spread = 0;
    for (int k = 0; k < n; k++) {
        int fresh = 1;
        for (int j = 0; j < k; j++)
            if (!std::memcmp(&cols[j], &cols[k], sizeof(rgb))) fresh = 0;
        distinct += fresh;
    }
    for (int c = 0; c < 3; c++) {
        int lo = 31, hi = 0;
        for (int k = 0; k < n; k++) {
            if (cols[k].c[c] < lo) lo = cols[k].c[c];
            if (cols[k].c[c] > hi) hi = cols[k].c[c];
        }
        // A difference of more than 3 in one channel is enough to choose the narrow taps.
        if (hi - lo > 3) spread = 1;
    }
    const int *taps = distinct >= 2 && spread ? s_tap_in : s_tap;
    int W = 0, sum[3] = {0, 0, 0};
    for (int q = 0; q < nk; q++) {
        const int i = keep[q];
        const int w = taps[i % 5] * taps[i / 5];
        W += w;
        for (int c = 0; c < 3; c++) sum[c] += w * cols[which[q]].c[c];
    }
    // Rounds sum / W to nearest; W varies with the entries left out, so no fixed divisor would do.
    for (int c = 0; c < 3; c++) out->c[c] = (W + 2 * sum[c]) / (2 * W);
    return 1;
}

// Makes one side of one plan into out (56 x 224 host dots, screen order); 1 on success.
int make_side(tw_canvas *cv, const wide_side *s, u16 *out) {
    cv->shifts = s->shifts;
    cv->count = static_cast<int>(s->shift_count);
    if (!s->run_count) return 0;
    if (!wide_runs_decode(s->runs, s->run_count, MW, cv->kind->sky_fill ? 0 : 1, cv->count, -1, 0,
                          cv->src))
        return 0;
    std::memset(cv->edge, 0, sizeof cv->edge);
    for (u32 i = 0; i < s->edge_count; i++) {
        // An edge entry is a pair: row << 8 | column, then source << 4 | weight. 0x0A37 means row
        // 10, column 55, the column next to the picture.
        const int pos = s->edges[2 * i], val = s->edges[2 * i + 1];
        const int r = pos >> 8, c = pos & 255, src = val >> 4;
        if (r >= WIDE_H || c >= MW || src == 0 || src > cv->count || (val & 15) == 0) return 0;
        // Two entries for one dot refuse the side.
        if (cv->edge[r * MW + c]) return 0;
        cv->edge[r * MW + c] = static_cast<u16>(val);
    }
    const int scene_kind = cv->kind == &s_kind_scene;
    if (scene_kind) {
        int marked[WIDE_H];
        // Column 0 is the picture's outer column on the side being made, since pic_at mirrors the
        // right one.
        for (int r = 0; r < WIDE_H; r++) marked[r] = is_blue(pic_at(cv, 0, r));
        for (int r = 0; r < WIDE_H; r++) {
            cv->up[r] = cv->down[r] = -1;
            for (int d = 0; d <= 6; d++)
                if (r - d >= 0 && marked[r - d]) {
                    cv->up[r] = r - d;
                    break;
                }
            for (int d = 0; d <= 6; d++)
                if (r + d < WIDE_H && marked[r + d]) {
                    cv->down[r] = r + d;
                    break;
                }
        }
    }
    for (int row = 0; row < WIDE_H; row++)
        for (int col = 0; col < MW; col++) {
            rgb d;
            if (!(scene_kind ? scene_dot(cv, col, row, &d) : sky_dot(cv, col, row, &d))) return 0;
            // Undoes the mirroring: on the right side, column 55, next to the picture, is stored
            // as column 0.
            const int at = cv->side ? MW - 1 - col : col;
            out[row * MW + at] = static_cast<u16>(0x8000 | d.c[2] << 10 | d.c[1] << 5 | d.c[0]);
        }
    return 1;
}

void margins_keep(tw_rec *rec, const u16 *dots) {
    for (int i = 0; i < 2 * MDOTS; i++) {
        // Written high byte first whatever the host's order, as view() copies these bytes to VRAM
        // as they are.
        rec->margins[2 * i] = static_cast<u8>(dots[i] >> 8);
        rec->margins[2 * i + 1] = static_cast<u8>(dots[i]);
    }
}

// No carried plan fits: the margins by a plan made from the picture itself (it has no result
// hash to check), at the picture's first making, kept for it by its hash. 1 made.
int planned_make(tw_rec *rec, tw_canvas *cv, u16 *dots, u32 key) {
    if (const wide_kept *e = wide_keep_find(&rec->planned, key)) {
        // A kept entry without margins records a picture whose plan was refused; it returns 0
        // without planning again.
        if (e->margins) std::memcpy(rec->margins, e->margins, sizeof rec->margins);
        return e->margins != nullptr;
    }
    const int scene_kind = rec->kind == &s_kind_scene;
    // The menu's entries all carry the plain edge correction and share one group.
    const wide_planner_kind k = {
        MW, rec->kind->words, 1, 1, -1, scene_kind ? 8 : 0, WIDE_PLANNED_ENTRIES, 0};
    u8 *rgb = static_cast<u8 *>(std::malloc(WIDE_W * WIDE_H * 3));
    wide_planned *pl = static_cast<wide_planned *>(std::malloc(sizeof(wide_planned)));
    int ok = rgb && pl;
    if (ok) {
        for (int i = 0; i < WIDE_W * WIDE_H * 3; i++) rgb[i] = static_cast<u8>(cv->pic[i] << 3);
        const wide_planner_pic pic = {rgb, rgb, nullptr};
        ok = wide_planner_make(&k, &pic, pl);
    }
    for (int s = 0; s < 2 && ok; s++) {
        cv->side = s;
        ok = make_side(cv, &pl->plan.side[s], dots + s * MDOTS);
    }
    // Failing to get this copy does not fail the making: rec->margins is still filled, and only
    // the keeping for later is lost.
    u8 *kept = ok ? static_cast<u8 *>(std::malloc(sizeof rec->margins)) : nullptr;
    if (ok) {
        margins_keep(rec, dots);
        if (kept) std::memcpy(kept, rec->margins, sizeof rec->margins);
        if (!rec->logged)
            v3d_log("%s: the widescreen margins made of the picture's %s, " WIDE_PLANNED_TEXT,
                    rec->name, scene_kind ? "own" : "sky");
        rec->logged = 1;
    }
    // A plan refused is not tried again for the picture; out of memory, it is tried again.
    if (kept || (!ok && rgb && pl)) wide_keep_store(&rec->planned, key, kept, nullptr);
    std::free(pl);
    std::free(rgb);
    return ok;
}

// Makes the record's margins by the first plan whose result hash matches, else by a plan made
// from the picture; 1 made, 0 none.
int margins_make(tw_rec *rec) {
    u8 *pic = static_cast<u8 *>(std::malloc(WIDE_W * WIDE_H * 3));
    tw_canvas *cv = static_cast<tw_canvas *>(std::malloc(sizeof(tw_canvas)));
    u16 *dots = static_cast<u16 *>(std::malloc(2 * MDOTS * sizeof(u16)));
    u16 *raw = static_cast<u16 *>(std::malloc(WIDE_W * WIDE_H * sizeof(u16)));
    int made = 0, tried = 0;
    if (pic && cv && dots && raw) {
        wide_read_picture(rec->pic_off, raw);
        for (int i = 0; i < WIDE_W * WIDE_H; i++) {
            pic[3 * i] = raw[i] & 31;
            pic[3 * i + 1] = (raw[i] >> 5) & 31;
            pic[3 * i + 2] = (raw[i] >> 10) & 31;
        }
        cv->pic = pic;
        cv->kind = rec->kind;
        for (int p = 0; p < rec->plan_count && !made; p++) {
            const wide_plan *plan = &rec->plans[p];
            // An empty plan does not count as tried, which decides between the two warnings below.
            if (wide_plan_empty(plan)) continue;
            tried = 1;
            int ok = 1;
            for (int s = 0; s < 2 && ok; s++) {
                cv->side = s;
                ok = make_side(cv, &plan->side[s], dots + s * MDOTS);
            }
            // The hash covers the finished dots of both sides, so a plan that decodes but was
            // meant for another picture is turned down here.
            if (!ok || wide_fnv_dots(WIDE_FNV_BASIS, dots, 2 * MDOTS) != plan->hash) continue;
            margins_keep(rec, dots);
            if (!rec->logged) {
                v3d_log("%s: the widescreen margins made of the picture's %s (%s's plan)",
                        rec->name, rec->kind == &s_kind_sky ? "sky" : "own", plan->name);
                rec->logged = 1;
            }
            made = 1;
        }
        if (!made && tried) v3d_warn_once(rec->warn_key, "%s", rec->warn_text);
        if (!made && g_wide_planning)
            made = planned_make(rec, cv, dots, wide_fnv_dots(WIDE_FNV_BASIS, raw, WIDE_W * WIDE_H));
        if (!made && !tried)
            v3d_warn_once(rec->warn_key, g_wide_planning ? WIDE_UNPLANNED_TEXT : WIDE_NO_PLAN_TEXT,
                          rec->name);
    }
    std::free(raw);
    std::free(dots);
    std::free(cv);
    std::free(pic);
    return made;
}

int view(tw_rec *rec, int on) {
    if (!on) {
        g_wide_svc.title_view(0);
        return 0;
    }
    // A narrow_first record spends its first call after a reset on the narrow view; making and
    // drawing wait for a later call.
    const int first = !rec->seen;
    g_wide_svc.title_view(first && rec->narrow_first ? 0 : 1);
    if (first) {
        rec->seen = 1;
        if (rec->narrow_first) return 0;
    }
    const int m = g_wide_svc.title_extra();
    if (m <= 0) return 0;
    // Made once per reset. A failure is remembered as 0 too, and each later call then returns to
    // the narrow view.
    if (rec->made == -1) rec->made = margins_make(rec);
    if (m > WIDE_MARGIN_MAX || rec->made == 0) {
        g_wide_svc.title_view(0);
        return 0;
    }
    // The upload happens once per reset, while the two sprites are added to the list on every
    // call.
    if (!rec->written) {
        mem_write(MEM_SPE_VRAM + rec->margin_off, rec->margins, MDOTS * 2);
        mem_write(MEM_SPE_VRAM + rec->margin_off + RIGHT_AFTER, rec->margins + MDOTS * 2,
                  MDOTS * 2);
        rec->written = 1;
    }
    if (wide_list_count() < WIDE_LIST_MAX) wide_sprite(rec->margin_off, -MW, WIDE_SIZE_56);
    if (wide_list_count() < WIDE_LIST_MAX)
        wide_sprite(rec->margin_off + RIGHT_AFTER, WIDE_W, WIDE_SIZE_56);
    return 0;
}

void reset(tw_rec *rec) {
    // Forces the picture to be read again at the next wide view.
    rec->made = -1;
    rec->seen = 0;
    rec->written = 0;
}

} // namespace

int tw_title_view(int on) {
    return view(&s_title, on);
}
int tw_menu_view(int on) {
    return view(&s_menu, on);
}

void title_wide_begin(void) {
    reset(&s_title);
    reset(&s_menu);
}

void tw_set_plans_for_test(const wide_plan *title, int title_count, const wide_plan *menu) {
    // Null goes back to the built-in plans. The menu's count stays 1, so a test passes exactly one
    // menu plan.
    s_title.plans = title ? title : TW_PLANS_BUILT;
    s_title.plan_count = title ? title_count : 2;
    s_menu.plans = menu ? menu : MW_PLANS_BUILT;
}
void tw_reset_for_test(void) {
    title_wide_begin();
    s_title.logged = s_menu.logged = 0;
    wide_keep_free(&s_title.planned);
    wide_keep_free(&s_menu.planned);
    std::memset(s_title.margins, 0, sizeof s_title.margins);
    std::memset(s_menu.margins, 0, sizeof s_menu.margins);
}
const u8 *tw_margins_for_test(int menu) {
    const tw_rec *r = menu ? &s_menu : &s_title;
    return r->made == 1 ? r->margins : nullptr;
}
