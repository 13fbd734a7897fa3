// Image quilting: boards against a slow reference grown from the rules (full 64-bit sums, no
// early stop), step-spreading independence, the vector lanes against the scalar form, the
// plans' limits, the seams against an exhaustive search, allocation failures and bad sizes.
#include "port/quilt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Grows quilted boards with the code under test and compares them byte for byte with a second,
// slow implementation. make_source builds a picture, reference grows its board cell by cell with
// full sums, and grown and stepped run the same input through quilt_board or a stepped job. Other
// tests look into a job between steps, or hold min_cut against an exhaustive search. The allocator
// and the scalar switch outlive a test, so the fixture puts them back afterwards. The 128-bit type
// holds an error times 100 without overflow.
__extension__ typedef unsigned __int128 u128;

// The state must not be zero, since shifts and xors keep zero at zero. From 1 the three lines give
// 8193, 8193 and 270369.
u32 xorshift(u32 *s) {
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

// A framed picture: margin strips of their own indices, an inside of soft blobs with noise.
struct source {
    std::vector<u8> pixels;
    std::vector<u32> palette;
    // Points into the two vectors above. Moving a source keeps the pointers good, but a copy still
    // points at the original's buffers, so a test that changes a copy must set both pointers
    // again.
    quilt_src src;
};

source make_source(s32 w, s32 h, s32 l, s32 r, s32 t, s32 b, s32 patch, s32 overlap, s32 tol,
                   s32 penalty, u32 seed) {
    source s;
    // The low bit is set so that no seed starts xorshift at zero.
    u32 rng = seed | 1;
    s.pixels.resize(size_t(w) * size_t(h));
    for (s32 y = 0; y < h; y++)
        for (s32 x = 0; x < w; x++) {
            // The sides win over top and bottom in the corners. The index ranges do not meet:
            // inside 0 to 63, left 200 to 206, right 210 to 214, top 220 to 228, bottom 232 to
            // 237, so a block from the wrong strip shows.
            u8 v;
            if (x < l)
                v = u8(200 + (y + x) % 7);
            else if (x >= w - r)
                v = u8(210 + (y * 3 + x) % 5);
            else if (y < t)
                v = u8(220 + (x + y * 2) % 9);
            else if (y >= h - b)
                v = u8(232 + (x * 5 + y) % 6);
            else
                v = u8(((x / 5) * 7 + (y / 4) * 3 + (xorshift(&rng) % 5)) % 64);
            s.pixels[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    s.palette.resize(256);
    for (u32 i = 0; i < 256; i++)
        s.palette[i] =
            (xorshift(&rng) & 0xFF) << 16 | ((i * 4) & 0xFF) << 8 | ((255 - i * 3) & 0xFF);
    s.src = {s.pixels.data(), w, h, s.palette.data(), l, r, t, b, patch, overlap, tol, penalty};
    return s;
}

// The card board's parameters on a 112 x 100 source.
source card_source(u32 seed) {
    return make_source(112, 100, 6, 6, 7, 7, 32, 10, 15, 1, seed);
}

// --- The slow reference ------------------------------------------------------------------------

struct ref_board {
    // Mask bit 0 marks a pixel settled by an earlier cell, bit 1 one covered by the cell being
    // placed; 3 is where both overlap.
    std::vector<u8> board, mask;
    std::vector<std::vector<quilt_cand>> lists; // each cell's candidates, in list order
};

// One cell along an axis: start and length on the board, and kind 0 for the first margin strip, 1
// for a patch, 2 for the last strip. The strips reach one overlap into the inside.
struct plan_e {
    s32 pos, len, kind;
};

// Patches advance by p - o. For size 134, margins 6, patch 32 and overlap 10 they start at 6, 28,
// 50, 72, 94 and 96, with strips of 16 at 0 and 118.
std::vector<plan_e> ref_plan(s32 size, s32 first, s32 last, s32 p, s32 o) {
    std::vector<plan_e> v = {{0, first + o, 0}, {first, p, 1}};
    s32 e = first + p;
    // Stopping at 31 entries leaves the closing strip as the 32nd, even if the patches have not
    // reached it.
    while (e < size - last && v.size() < 31) {
        // The last patch is pulled back to end at the margin, at 96 instead of 116 in the example,
        // so it can overlap its neighbour by more than o.
        const s32 x = std::min(size - last - p, e - o);
        v.push_back({x, p, 1});
        e = x + p;
    }
    v.push_back({size - last - o, last + o, 2});
    return v;
}

// Squared distance over three 8-bit channels, at most 3 * 255 * 255 = 195075.
u64 dist(u32 a, u32 b) {
    const s64 dr = s64((a >> 16) & 255) - s64((b >> 16) & 255);
    const s64 dg = s64((a >> 8) & 255) - s64((b >> 8) & 255);
    const s64 db = s64(a & 255) - s64(b & 255);
    return u64(dr * dr + dg * dg + db * db);
}

// cut_fail: every seam falls back to the middle column; band_fail: no top seam.
ref_board reference(const quilt_src &s, s32 bw, s32 bh, u32 seed, int cut_fail = 0,
                    int band_fail = 0) {
    ref_board out;
    out.board.assign(size_t(bw) * size_t(bh), 0);
    out.mask.assign(size_t(bw) * size_t(bh), 0);
    // A negative tolerance could reject even the best candidate below and leave nothing to pick
    // from.
    const s32 tol = s.tolerance < 0 ? 0 : s.tolerance;
    const auto cols = ref_plan(bw, s.margin_l, s.margin_r, s.patch, s.overlap);
    const auto rows = ref_plan(bh, s.margin_t, s.margin_b, s.patch, s.overlap);
    std::vector<std::pair<s32, s32>> recorded;
    u32 state = seed;
    auto colour = [&](u8 i) { return s.palette[i]; };
    // The source positions a cell may try along one axis. Strips are tied to their own edge of the
    // source; a patch slides over the inside, from 6 to 112 - 6 - 32 = 74 across the card source.
    auto range = [&](s32 kind, s32 size, s32 first, s32 last, s32 *lo, s32 *hi) {
        if (kind == 0)
            *lo = *hi = 0;
        else if (kind == 2)
            *lo = *hi = size - (last + s.overlap);
        else
            *lo = first, *hi = size - last - s.patch;
    };
    // Row by row, left to right: a cell is matched against what lies left of and above it and
    // takes the next random number, so the order is part of the result.
    for (const plan_e &rw : rows)
        for (const plan_e &cl : cols) {
            const s32 cx = cl.pos, cy = rw.pos, cw = cl.len, ch = rw.len;
            s32 x0, x1, y0, y1;
            range(cl.kind, s.width, s.margin_l, s.margin_r, &x0, &x1);
            range(rw.kind, s.height, s.margin_t, s.margin_b, &y0, &y1);
            const bool inside = cl.kind == 1 && rw.kind == 1;
            const bool pen = inside && s.repeat_penalty;
            auto B = [&](s32 y, s32 x) -> size_t {
                return size_t(cy + y) * size_t(bw) + size_t(cx + x);
            };
            std::vector<quilt_cand> list;
            u64 best = ~u64(0);
            // The list runs by y, then x. The pick below is an index into it, so another order
            // would choose another block.
            for (s32 y = y0; y <= y1; y++)
                for (s32 x = x0; x <= x1; x++) {
                    u64 e = 0;
                    // Pixels not yet settled are left out. The first cell meets no settled ones,
                    // so its error is 0.
                    for (s32 r = 0; r < ch; r++)
                        for (s32 c = 0; c < cw; c++)
                            if (out.mask[B(r, c)])
                                e += dist(
                                    colour(out.board[B(r, c)]),
                                    colour(
                                        s.pixels[size_t(y + r) * size_t(s.width) + size_t(x + c)]));
                    if (pen) {
                        // k counts recorded blocks within 11 pixels on both axes. With k = 2, e =
                        // 500 and a cell 32 high the error becomes 3 * 500 + 1000 * 2 * 32 =
                        // 65500; the added term makes a repeat cost something even where e is 0.
                        u64 k = 0;
                        for (auto [px, py] : recorded)
                            k += std::abs(x - px) <= 11 && std::abs(y - py) <= 11;
                        e = (k + 1) * e + 1000 * k * u64(ch);
                    }
                    list.push_back({e, x, y});
                    best = std::min(best, e);
                }
            std::vector<quilt_cand> kept;
            // Integer form of error <= best * (1 + tol / 100): with best 2000 and tolerance 15,
            // 2300 stays and 2301 goes. The best itself passes, so kept is not empty.
            for (const quilt_cand &c : list)
                if (u128(c.error) * 100 <= u128(best) * u64(tol + 100)) kept.push_back(c);
            // Advances once a cell, even where one candidate remains, so the sequence does not
            // depend on the lists. Seed 1 gives 1103527590, whose upper half is 16838; with 5 kept
            // that picks entry 3.
            state = state * 1103515245u + 12345u;
            const quilt_cand pick = kept[(state >> 16) % kept.size()];
            out.lists.push_back(list);
            // Past 1024 blocks nothing more is recorded, so repeats of later blocks carry no
            // penalty.
            if (inside && recorded.size() < 1024) recorded.push_back({pick.x, pick.y});
            auto S = [&](s32 y, s32 x) -> u8 {
                return s.pixels[size_t(pick.y + y) * size_t(s.width) + size_t(pick.x + x)];
            };
            // A column belongs to the left overlap if earlier cells settled it over the cell's
            // full height.
            auto settled_col = [&](s32 c) {
                for (s32 r = 0; r < ch; r++)
                    if (out.mask[B(r, c)] != 1) return false;
                return true;
            };
            auto settled_row = [&](s32 r) {
                for (s32 c = 0; c < cw; c++)
                    if (out.mask[B(r, c)] != 1) return false;
                return true;
            };
            // The overlap is measured, not taken from s.overlap: the pulled-back patch at 96
            // shares 30 columns with the one at 94. A cell at the board's left or top edge gets no
            // seam on that side.
            s32 lc = 0, tr = 0;
            if (cx > 0)
                while (lc < cw && settled_col(lc)) lc++;
            if (cy > 0)
                while (tr < ch && settled_row(tr)) tr++;
            std::vector<u32> err(size_t(cw) * size_t(ch));
            for (s32 r = 0; r < ch; r++)
                for (s32 c = 0; c < cw; c++) {
                    // Taken before the new block overwrites the board. Outside the overlaps it
                    // compares with unset pixels, but the seams do not read those.
                    err[size_t(r * cw + c)] =
                        u32(dist(colour(out.board[B(r, c)]), colour(S(r, c))));
                    out.mask[B(r, c)] |= 2;
                }
            // Serves both seams: the left one needs ch entries, the top one cw.
            std::vector<s32> seam(size_t(std::max(cw, ch)));
            if (lc > 0) {
                if (cut_fail)
                    std::fill(seam.begin(), seam.end(), lc / 2);
                else
                    min_cut(err.data(), ch, lc, cw, seam.data());
                // Left of the seam the mask goes from 3 back to 1 and the old pixel stays; from
                // the seam on the new block wins.
                for (s32 r = 0; r < ch; r++)
                    for (s32 c = 0; c < seam[size_t(r)]; c++) out.mask[B(r, c)] &= 1;
            }
            if (tr > 0 && !band_fail) {
                // The band is turned on its side, so that min_cut, which moves from row to row,
                // moves along the cell's columns with tr choices at each.
                std::vector<u32> band(size_t(tr) * size_t(cw));
                for (s32 c = 0; c < cw; c++)
                    for (s32 r = 0; r < tr; r++) band[size_t(c * tr + r)] = err[size_t(r * cw + c)];
                if (cut_fail)
                    std::fill(seam.begin(), seam.end(), tr / 2);
                else
                    min_cut(band.data(), cw, tr, tr, seam.data());
                // Where the two overlaps meet, a pixel kept by either seam stays old.
                for (s32 c = 0; c < cw; c++)
                    for (s32 r = 0; r < seam[size_t(c)]; r++) out.mask[B(r, c)] &= 1;
            }
            for (s32 r = 0; r < ch; r++)
                for (s32 c = 0; c < cw; c++)
                    if (out.mask[B(r, c)] != 1) {
                        // Mask 2 is new ground and 3 the new side of an overlap; both take the
                        // source pixel and end settled for the cells to come.
                        out.board[B(r, c)] = S(r, c);
                        out.mask[B(r, c)] = 1;
                    }
        }
    return out;
}

// The board of a job stepped `per_call` steps at a time (sentinel 0xEE where nothing lies).
std::vector<u8> stepped(const quilt_src &s, s32 bw, s32 bh, u32 seed, s32 per_call) {
    quilt_job *j = quilt_job_begin(&s, bw, bh, seed);
    EXPECT_TRUE(j);
    if (!j) return {};
    std::vector<u8> b(size_t(bw) * size_t(bh), 0xEE);
    EXPECT_EQ(quilt_job_board(j, b.data()), 0);
    // The step call answers 1 once the job has ended, in failure too, so the status is checked
    // after the loop.
    while (!quilt_job_step(j, per_call)) {
    }
    EXPECT_EQ(j->status, QUILT_DONE);
    EXPECT_EQ(quilt_job_board(j, b.data()), 1);
    quilt_job_free(j);
    return b;
}

std::vector<u8> grown(const quilt_src &s, s32 bw, s32 bh, u32 seed) {
    // The reference starts from 0 instead of 0xEE, so a pixel left unplaced shows up as a
    // difference.
    std::vector<u8> b(size_t(bw) * size_t(bh), 0xEE);
    EXPECT_EQ(quilt_board(&s, b.data(), bw, bh, seed), 1);
    return b;
}

class Quilt : public ::testing::Test {
  protected:
    void TearDown() override {
        quilt_set_alloc_for_test(nullptr);
        quilt_set_scalar_for_test(0);
    }
};

// --- Boards -----------------------------------------------------------------------------------

TEST_F(Quilt, BoardsEqualTheSlowReference) {
    // The smallest board is one patch plus the margins: 20 + 3 + 4 = 27 wide and 20 + 5 + 6 = 31
    // high.
    struct {
        const char *name;
        source s;
        s32 w, h;
        u32 seed;
    } cases[] = {
        {"card board", card_source(1), 134, 201, 0x4B4F5256u},
        {"older-look menu", make_source(96, 80, 5, 7, 4, 6, 24, 12, 5, 0, 2), 150, 90, 77},
        {"no margins", make_source(40, 40, 0, 0, 0, 0, 16, 5, 30, 1, 3), 70, 52, 5},
        {"tolerance 0", make_source(48, 44, 3, 2, 4, 1, 12, 4, 0, 1, 4), 61, 45, 9},
        {"smallest board", make_source(50, 50, 3, 4, 5, 6, 20, 7, 15, 1, 5), 27, 31, 11},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ref_board want = reference(c.s.src, c.w, c.h, c.seed);
        EXPECT_EQ(grown(c.s.src, c.w, c.h, c.seed), want.board);
    }
}

TEST_F(Quilt, TheBoardDoesNotDependOnHowTheStepsAreSpread) {
    const source s = make_source(64, 60, 4, 5, 3, 6, 18, 6, 15, 1, 21);
    const std::vector<u8> once = grown(s.src, 90, 100, 1234);
    for (s32 per : {1, 3, 1000, 1 << 30})
        EXPECT_EQ(stepped(s.src, 90, 100, 1234, per), once) << per;
    // Another seed grows another board from the same source.
    EXPECT_NE(grown(s.src, 90, 100, 1235), once);
}

TEST_F(Quilt, TheFourCornerBlocksAreTheSourcesCorners) {
    const source s = card_source(7);
    const s32 bw = 134, bh = 201, sw = 112, sh = 100;
    const std::vector<u8> b = grown(s.src, bw, bh, 99);
    struct {
        s32 bx, by, sx, sy, w, h;
    } corners[] = {{0, 0, 0, 0, 6, 7},
                   {bw - 6, 0, sw - 6, 0, 6, 7},
                   {0, bh - 7, 0, sh - 7, 6, 7},
                   {bw - 6, bh - 7, sw - 6, sh - 7, 6, 7}};
    // Patches stay inside the margins, so a margin-sized corner is covered by its own strip cell
    // alone and no seam reaches it.
    for (const auto &c : corners)
        for (s32 y = 0; y < c.h; y++)
            for (s32 x = 0; x < c.w; x++)
                ASSERT_EQ(b[size_t((c.by + y) * bw + c.bx + x)],
                          s.pixels[size_t((c.sy + y) * sw + c.sx + x)])
                    << c.bx << "," << c.by << " +" << x << "," << y;
}

TEST_F(Quilt, TheSmallestBoardHasOneInsideCellOverlappingTheStrips) {
    const source s = make_source(50, 50, 3, 4, 5, 6, 20, 7, 15, 1, 5);
    quilt_job *j = quilt_job_begin(&s.src, 27, 31, 1);
    ASSERT_TRUE(j);
    ASSERT_EQ(j->col_count, 3);
    ASSERT_EQ(j->row_count, 3);
    EXPECT_EQ(j->cols[1].pos, 3);
    // The closing strip starts one overlap before its margin, at 16, while the patch covers 3 to
    // 22.
    EXPECT_EQ(j->cols[2].pos, 27 - 4 - 7);
    EXPECT_EQ(j->rows[1].pos, 5);
    // Step to the inside cell's evaluation: it overlaps the strips left of and above it.
    while (!(j->row == 1 && j->col == 1 && j->phase == 1)) ASSERT_EQ(quilt_job_step(j, 1), 0);
    EXPECT_EQ(j->record, 1);
    // The overlap is an L of 7 columns and 7 rows: 400 - 13 * 13 = 231 pixels.
    EXPECT_EQ(j->ov_count, 20 * 20 - (20 - 7) * (20 - 7));
    quilt_job_free(j);
}

TEST_F(Quilt, ToleranceZeroOnlyBreaksTiesAndANegativeOneCountsAsZero) {
    // An inside of one colour: every inside candidate ties, and the seed picks among them.
    source flat = make_source(60, 60, 4, 4, 4, 4, 16, 5, 0, 0, 8);
    for (s32 y = 4; y < 56; y++)
        for (s32 x = 4; x < 56; x++) flat.pixels[size_t(y * 60 + x)] = 3;
    quilt_job *j = quilt_job_begin(&flat.src, 40, 40, 5);
    ASSERT_TRUE(j);
    while (!(j->row == 1 && j->col == 2 && j->phase == 0)) ASSERT_EQ(quilt_job_step(j, 1), 0);
    // The inside cell just placed listed every position with the same error.
    ASSERT_EQ(j->cand_count, 37 * 37);
    // Positions run from 4 to 60 - 4 - 16 = 40 on both axes, which makes the 37 * 37 candidates.
    for (s32 i = 0; i < j->cand_count; i++) ASSERT_EQ(j->cands[i].error, j->best);
    quilt_job_free(j);

    const source s = make_source(48, 44, 3, 2, 4, 1, 12, 4, 0, 1, 4);
    source neg = s;
    neg.src.tolerance = -5;
    // The copied pointers still lead into s, so they are aimed at the copy's own buffers.
    neg.src.pixels = neg.pixels.data();
    neg.src.palette = neg.palette.data();
    EXPECT_EQ(grown(neg.src, 61, 45, 9), grown(s.src, 61, 45, 9));
    EXPECT_EQ(grown(s.src, 61, 45, 9), reference(s.src, 61, 45, 9).board);
}

TEST_F(Quilt, BeyondThePlansLimitTheUnplacedBytesAreLeftAlone) {
    const source s = make_source(40, 30, 4, 4, 4, 4, 12, 4, 15, 1, 12);
    // L + R + P + 29 (P - O) = 252: a wider board runs out of plan entries.
    const s32 bw = 270, bh = 20;
    quilt_job *j = quilt_job_begin(&s.src, bw, bh, 3);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->col_count, QUILT_PLAN_MAX);
    quilt_job_free(j);
    const std::vector<u8> b = grown(s.src, bw, bh, 3);
    const ref_board ref = reference(s.src, bw, bh, 3);
    for (s32 y = 0; y < bh; y++)
        for (s32 x = 0; x < bw; x++) {
            const size_t i = size_t(y * bw + x);
            // 30 patches end at 4 + 12 + 29 * 8 = 248 and the closing strip starts at 262, so
            // columns 248 to 261 belong to no cell. The height of 20 is one patch and its margins,
            // so the rows have no gap.
            const bool gap = x >= 4 + 12 + 29 * 8 && x < bw - 4 - 4;
            ASSERT_EQ(ref.mask[i], gap ? 0 : 1) << x << "," << y;
            ASSERT_EQ(b[i], gap ? 0xEE : ref.board[i]) << x << "," << y;
        }
}

TEST_F(Quilt, AJobAnswersNothingBeforeItIsDone) {
    const source s = card_source(2);
    quilt_job *j = quilt_job_begin(&s.src, 134, 201, 4);
    ASSERT_TRUE(j);
    std::vector<u8> b(134 * 201, 0x5A);
    EXPECT_EQ(quilt_job_step(j, 0), 0);
    EXPECT_EQ(quilt_job_step(j, 500), 0);
    EXPECT_EQ(quilt_job_board(j, b.data()), 0);
    EXPECT_EQ(b, std::vector<u8>(134 * 201, 0x5A));
    // The job knows what it was begun for.
    EXPECT_EQ(quilt_job_of(j, &s.src, 134, 201, 4), 1);
    EXPECT_EQ(quilt_job_of(j, &s.src, 134, 201, 5), 0);
    EXPECT_EQ(quilt_job_of(j, &s.src, 92, 201, 4), 0);
    source t = s;
    // Equal content at other addresses has to match, so the copy gets pointers to its own buffers
    // before single entries are changed and changed back.
    t.src.pixels = t.pixels.data();
    t.src.palette = t.palette.data();
    t.pixels[500] ^= 1;
    EXPECT_EQ(quilt_job_of(j, &t.src, 134, 201, 4), 0);
    t.pixels[500] ^= 1;
    // make_source uses no index above 237.
    t.palette[255] ^= 1; // above the largest index used: not compared
    EXPECT_EQ(quilt_job_of(j, &t.src, 134, 201, 4), 1);
    t.palette[3] ^= 1;
    EXPECT_EQ(quilt_job_of(j, &t.src, 134, 201, 4), 0);
    t.palette[3] ^= 1;
    t.src.overlap = 11;
    EXPECT_EQ(quilt_job_of(j, &t.src, 134, 201, 4), 0);
    quilt_job_free(j);
    quilt_job_free(nullptr);
    // A null job counts as ended, so a loop on the step call stops.
    EXPECT_EQ(quilt_job_step(nullptr, 5), 1);
}

// --- The lanes against the scalar form --------------------------------------------------------

// Steps a vector job and a scalar job side by side: the same candidate lists at every step and
// the same board; counts the candidates listed with partial sums (below the reference's).
TEST_F(Quilt, VectorLanesListTheSameCandidatesAsTheScalarForm) {
    int stopped = 0;
    for (u32 seed : {31u, 32u, 33u}) {
        SCOPED_TRACE(seed);
        // Seeds 32 and 33 vary the source width (102, 103), the tolerance (2, 3) and the penalty
        // (off, on).
        const source s = seed == 31 ? card_source(seed)
                                    : make_source(70 + s32(seed), 66, 5, 3, 6, 2, 20, 6,
                                                  s32(seed) - 30, s32(seed & 1), seed);
        const s32 bw = 120, bh = 110;
        quilt_job *v = quilt_job_begin(&s.src, bw, bh, seed);
        // The switch takes effect when a job begins, so it is on for the second job alone and the
        // two can then run side by side.
        quilt_set_scalar_for_test(1);
        quilt_job *c = quilt_job_begin(&s.src, bw, bh, seed);
        quilt_set_scalar_for_test(0);
        ASSERT_TRUE(v && c);
        EXPECT_EQ(v->scalar, 0);
        EXPECT_EQ(c->scalar, 1);
        const ref_board ref = reference(s.src, bw, bh, seed);
        size_t cell = 0;
        for (;;) {
            // Phase 1 is a cell's evaluation; a change from 1 to 0 means the cell was placed, with
            // its list still there to read.
            const int was = v->phase;
            const int dv = quilt_job_step(v, 1), dc = quilt_job_step(c, 1);
            ASSERT_EQ(dv, dc);
            if (dv) break;
            ASSERT_EQ(v->cand_count, c->cand_count);
            ASSERT_EQ(std::memcmp(v->cands, c->cands, size_t(v->cand_count) * sizeof(quilt_cand)),
                      0);
            if (was == 1 && v->phase == 0) {
                // A cell was placed: its list against the full sums.
                ASSERT_LT(cell, ref.lists.size());
                const auto &full = ref.lists[cell++];
                ASSERT_EQ(size_t(v->cand_count), full.size());
                for (size_t i = 0; i < full.size(); i++) {
                    ASSERT_EQ(v->cands[i].x, full[i].x);
                    ASSERT_EQ(v->cands[i].y, full[i].y);
                    // No term of the sum is negative, so a partial sum cannot exceed the full one.
                    ASSERT_LE(v->cands[i].error, full[i].error);
                    if (v->cands[i].error < full[i].error) {
                        // A candidate past the limit on a partial sum would be dropped on its full
                        // sum too, so stopping early cannot change the pick.
                        stopped++;
                        // Only candidates out of reach are cut short.
                        ASSERT_GT(u128(v->cands[i].error) * 100,
                                  u128(v->best) * u64(v->tolerance + 100));
                    }
                }
            }
        }
        EXPECT_EQ(cell, ref.lists.size());
        std::vector<u8> a(size_t(bw * bh)), b(size_t(bw * bh));
        EXPECT_EQ(quilt_job_board(v, a.data()), 1);
        EXPECT_EQ(quilt_job_board(c, b.data()), 1);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, ref.board);
        quilt_job_free(v);
        quilt_job_free(c);
    }
    // Without an early stop the checks on partial sums would not have run at all.
    EXPECT_GT(stopped, 0) << "no group stopped early";
}

TEST_F(Quilt, CellsTooLargeForTheLanesAreSummedIn64Bits) {
    // Largest cell 101 x 109 = 11009 pixels, of black and white only: the sums pass 2^31.
    source s = make_source(103, 161, 0, 0, 59, 0, 101, 50, 15, 0, 41);
    // Black against white is the largest distance, 195075. Over 11009 pixels that makes
    // 2147580675, just past 2^31 = 2147483648.
    for (u32 i = 0; i < 256; i++) s.palette[i] = (i & 1) ? 0xFFFFFF : 0;
    quilt_job *j = quilt_job_begin(&s.src, 120, 180, 6);
    ASSERT_TRUE(j);
    // The tallest cell is the top strip with its overlap, 59 + 50 = 109 rows.
    EXPECT_EQ(j->cell_w_max * j->cell_h_max, 11009);
    EXPECT_EQ(j->scalar, 1);
    quilt_job_free(j);
    EXPECT_EQ(grown(s.src, 120, 180, 6), reference(s.src, 120, 180, 6).board);
    // One pixel fewer keeps the lanes.
    source t = make_source(103, 160, 0, 0, 58, 0, 101, 50, 15, 0, 41);
    j = quilt_job_begin(&t.src, 120, 180, 6);
    ASSERT_TRUE(j);
    // 10908 * 195075 = 2127878100 still lies below 2^31.
    EXPECT_EQ(j->cell_w_max * j->cell_h_max, 10908);
    EXPECT_EQ(j->scalar, 0);
    quilt_job_free(j);
}

// --- Seams ------------------------------------------------------------------------------------

// The least total cost of a path through the band, one column a row, moving at most one.
u64 exhaustive(const std::vector<u32> &e, s32 n, s32 m, s32 row, s32 col) {
    // Branches up to three ways a row, so the work grows as 3 to the power n - 1; the bands tried
    // here have at most 6 rows.
    const u64 here = e[size_t(row * m + col)];
    if (row == n - 1) return here;
    u64 best = ~u64(0);
    for (s32 d = -1; d <= 1; d++)
        if (col + d >= 0 && col + d < m)
            best = std::min(best, exhaustive(e, n, m, row + 1, col + d));
    return here + best;
}

TEST_F(Quilt, TheSeamCostsTheLeastOfEveryPath) {
    u32 rng = 99;
    for (int trial = 0; trial < 400; trial++) {
        const s32 n = 1 + s32(xorshift(&rng) % 6), m = 1 + s32(xorshift(&rng) % 5);
        const u32 range = trial % 2 ? 4 : 0xFFFFFFFFu; // many ties, or large errors
        std::vector<u32> e(size_t(n * m));
        for (u32 &v : e) v = range == 0xFFFFFFFFu ? xorshift(&rng) : xorshift(&rng) % range;
        std::vector<s32> seam(size_t(n), -1);
        min_cut(e.data(), n, m, m, seam.data());
        u64 cost = 0, best = ~u64(0);
        for (s32 i = 0; i < n; i++) {
            ASSERT_GE(seam[size_t(i)], 0);
            ASSERT_LT(seam[size_t(i)], m);
            if (i) {
                ASSERT_LE(std::abs(seam[size_t(i)] - seam[size_t(i - 1)]), 1);
            }
            cost += e[size_t(i * m + seam[size_t(i)])];
        }
        for (s32 c = 0; c < m; c++) best = std::min(best, exhaustive(e, n, m, 0, c));
        // Costs are compared, not paths, since several paths can tie for the least.
        ASSERT_EQ(cost, best) << n << " x " << m << " trial " << trial;
    }
    // Ties go to the lowest column, also going up; a stride wider than the band is honoured.
    const u32 flat[3 * 4] = {0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 9};
    s32 seam[3];
    // The band is 3 wide in rows of 4. The 9s lie outside it, and a stride taken as 3 would pull
    // them in.
    min_cut(flat, 3, 3, 4, seam);
    EXPECT_EQ(seam[0], 0);
    EXPECT_EQ(seam[1], 0);
    EXPECT_EQ(seam[2], 0);
    const u32 valley[3 * 3] = {5, 5, 0, 5, 0, 5, 0, 5, 5};
    // The one path without cost runs down the diagonal, moving a column at each row.
    min_cut(valley, 3, 3, 3, seam);
    EXPECT_EQ(seam[0], 2);
    EXPECT_EQ(seam[1], 1);
    EXPECT_EQ(seam[2], 0);
}

// --- Allocation failures ----------------------------------------------------------------------

int s_refuse = -1;
// Refuses the one kind named in s_refuse and serves the others; the tests set -1 to refuse
// nothing.
void *refusing(size_t bytes, int kind) {
    return kind == s_refuse ? nullptr : std::calloc(1, bytes);
}

TEST_F(Quilt, RefusedMemoryEndsOrSimplifiesTheJobAsDescribed) {
    const source s = make_source(64, 60, 4, 5, 3, 6, 18, 6, 15, 1, 21);
    quilt_set_alloc_for_test(refusing);
    for (int kind : {QUILT_ALLOC_JOB, QUILT_ALLOC_PIXELS, QUILT_ALLOC_BOARD}) {
        s_refuse = kind;
        EXPECT_EQ(quilt_job_begin(&s.src, 90, 100, 1), nullptr) << kind;
        // The fill shows that a failed quilt_board writes nothing.
        std::vector<u8> b(90 * 100, 0x11);
        EXPECT_EQ(quilt_board(&s.src, b.data(), 90, 100, 1), 0);
        EXPECT_EQ(b, std::vector<u8>(90 * 100, 0x11));
    }
    s_refuse = QUILT_ALLOC_WORK;
    // Refused work memory still yields a job, already failed, which the caller has to free. Its
    // step call answers 1 even for zero steps, so step loops end.
    quilt_job *j = quilt_job_begin(&s.src, 90, 100, 1);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->status, QUILT_FAILED);
    EXPECT_EQ(quilt_job_step(j, 0), 1);
    std::vector<u8> b(90 * 100, 0x11);
    EXPECT_EQ(quilt_job_board(j, b.data()), 0);
    quilt_job_free(j);
    EXPECT_EQ(quilt_board(&s.src, b.data(), 90, 100, 1), 0);
    EXPECT_EQ(b, std::vector<u8>(90 * 100, 0x11));

    s_refuse = QUILT_ALLOC_CUT;
    const std::vector<u8> middle = grown(s.src, 90, 100, 1);
    s_refuse = QUILT_ALLOC_BAND;
    const std::vector<u8> no_top = grown(s.src, 90, 100, 1);
    // From here requests are served again, for the normal boards that the two simplified ones must
    // differ from.
    s_refuse = -1;
    // A refused cut puts the seam on the middle column. A refused band leaves out the top seam, so
    // the new block covers that overlap except where the left seam keeps old pixels.
    EXPECT_EQ(middle, reference(s.src, 90, 100, 1, 1, 0).board);
    EXPECT_EQ(no_top, reference(s.src, 90, 100, 1, 0, 1).board);
    EXPECT_NE(middle, grown(s.src, 90, 100, 1));
    EXPECT_NE(no_top, grown(s.src, 90, 100, 1));
    s32 seam[4] = {9, 9, 9, 9};
    const u32 e[4 * 5] = {};
    s_refuse = QUILT_ALLOC_CUT;
    // The fallback gives 5 / 2 = 2 in all four rows; with equal costs a real cut would take column
    // 0.
    min_cut(e, 4, 5, 5, seam);
    for (s32 v : seam) EXPECT_EQ(v, 2);
}

// --- Bad sizes --------------------------------------------------------------------------------

TEST_F(Quilt, EachBrokenPreconditionRefusesTheJob) {
    // At the bounds every inequality holds with equality: source and board 27 x 31 with margins
    // 3, 4, 5, 6 and patch 20. (Source width >= L + O and height >= T + O follow from the others
    // while margins are not negative.)
    struct change {
        const char *name;
        s32 sw, sh, l, r, t, b, p, o, bw, bh;
    } const ok = {"at the bounds", 27, 31, 3, 4, 5, 6, 20, 7, 27, 31};
    std::vector<change> cases = {ok};
    // Copies the accepted case and changes one value, so a refusal can be traced to that change.
    auto with = [&](const char *name, auto fn) {
        change c = ok;
        c.name = name;
        fn(c);
        cases.push_back(c);
    };
    with("board narrower than P + L + R", [](change &c) { c.bw--; });
    with("board lower than P + T + B", [](change &c) { c.bh--; });
    with("source inside narrower than P", [](change &c) { c.sw--; });
    with("source inside lower than P", [](change &c) { c.sh--; });
    with("no overlap", [](change &c) { c.o = 0; });
    // With o equal to p the next patch would start where the last one did, and the plan would not
    // advance.
    with("overlap as wide as the patch", [](change &c) { c.o = c.p; });
    with("negative margin", [](change &c) { c.l = -1; });
    for (const change &c : cases) {
        SCOPED_TRACE(c.name);
        // The picture is built with a left margin of at least 0; a negative one goes into the
        // request alone.
        source s = make_source(c.sw, c.sh, std::max(c.l, 0), c.r, c.t, c.b, c.p, c.o, 15, 1, 3);
        s.src.margin_l = c.l;
        quilt_job *j = quilt_job_begin(&s.src, c.bw, c.bh, 1);
        // Told apart by address: the first case, at the bounds, is the one that must be accepted.
        EXPECT_EQ(j != nullptr, &c == &cases[0]);
        quilt_job_free(j);
    }
    EXPECT_EQ(quilt_job_begin(nullptr, 27, 31, 1), nullptr);
}

} // namespace
