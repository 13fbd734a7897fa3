// Tests of the dither classification: the rules and their counts, the hole fill, the see step,
// the size limits, 8 x 8 cells, and the join of pieces drawn side by side with its cache.
#include "video/spe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An area drawn as rows of text: '.' is empty, any other character an opaque texel of that
// character's code.
struct area {
    int w = 0, h = 0;
    std::vector<u32> t;
    explicit area(std::initializer_list<const char *> rows) {
        for (const char *r : rows) {
            w = static_cast<int>(std::strlen(r));
            for (int x = 0; x < w; x++) t.push_back(r[x] == '.' ? 0u : static_cast<u32>(r[x]));
            h++;
        }
    }
    area(int w_, int h_, int phase) : w(w_), h(h_), t(size_t(w_) * h_) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) t[size_t(y) * w + x] = ((x + y) & 1) == phase ? 'X' : 0;
    }
};

struct classified {
    int result;
    dither_counts c;
    std::vector<u8> flags;
};

classified rules(const area &a, int edge) {
    classified r;
    r.flags.assign(a.t.size() + 1, 0xEE);
    r.result = render_dither_rules(a.t.data(), a.w, a.h, edge, r.flags.data(), &r.c);
    return r;
}

TEST(DitherRules, CountsAndResults) {
    struct row {
        const char *what;
        area a;
        int edge;
        int result;
        dither_counts c;
    };
    const row rows[] = {
        {"8 x 6 checkerboard, edge holes on", area(8, 6, 0), 1, 1, {24, 24, 24, 24}},
        {"8 x 6 checkerboard, edge holes off", area(8, 6, 0), 0, 1, {24, 24, 24, 22}},
        {"a single row is never a pattern", area(9, 1, 0), 1, 0, {5, 5, 0, 0}},
        {"a single column is never a pattern", area(1, 9, 0), 1, 0, {5, 5, 0, 0}},
        // Three dither dots pass only when every opaque dot stands alone.
        {"three dither dots, all alone", area({"X.X", ".X."}), 0, 1, {3, 3, 3, 1}},
        {"three dither dots and two holes beside a pair",
         area({"X.X..", ".X...", "..XX."}),
         0,
         0,
         {5, 3, 3, 2}},
        // Two dither dots: rejected, and the hole between them is not counted.
        {"two dither dots", area({"X.XX", ".X.."}), 0, 0, {4, 2, 2, 0}},
        {"solid block", area({"XXX", "XXX"}), 0, 0, {6, 0, 0, 0}},
        {"empty area", area({"....", "...."}), 1, 0, {0, 0, 0, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const classified got = rules(r.a, r.edge);
        EXPECT_EQ(got.result, r.result);
        EXPECT_EQ(got.c.opaque, r.c.opaque);
        EXPECT_EQ(got.c.alone, r.c.alone);
        EXPECT_EQ(got.c.dither, r.c.dither);
        EXPECT_EQ(got.c.holes, r.c.holes);
        EXPECT_EQ(got.flags.back(), 0xEE); // nothing past the area
    }
}

TEST(DitherRules, CheckerboardFlags) {
    const area a(8, 6, 0);
    const classified off = rules(a, 0), on = rules(a, 1);
    for (int y = 0; y < 6; y++) {
        for (int x = 0; x < 8; x++) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const int i = y * 8 + x;
            if ((x + y) % 2 == 0) {
                EXPECT_EQ(off.flags[i], 7);
                EXPECT_EQ(on.flags[i], 7);
            } else {
                EXPECT_EQ(on.flags[i], DITHER_HOLE);
                // Without edge holes the top-right and bottom-left corners stay empty.
                const bool corner = (x == 7 && y == 0) || (x == 0 && y == 5);
                EXPECT_EQ(off.flags[i], corner ? 0 : DITHER_HOLE);
            }
        }
    }
}

TEST(DitherRules, GrowthPromotesDotsBetweenHoles) {
    // A checkerboard with one extra dot: its four neighbours lose the alone bit; those that sit
    // between holes diagonal to dither dots are promoted, the extra dot itself is not.
    area a(7, 7, 0);
    a.t[3 * 7 + 2] = 'X'; // (2, 3)
    const classified r = rules(a, 0);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.c.opaque, 26);
    EXPECT_EQ(r.c.alone, 21);
    EXPECT_EQ(r.c.dither, 21); // the promoted dots are not counted
    for (const int i : {3 * 7 + 1, 3 * 7 + 3, 2 * 7 + 2, 4 * 7 + 2}) EXPECT_EQ(r.flags[i], 5) << i;
    EXPECT_EQ(r.flags[3 * 7 + 2], 1);
}

TEST(DitherRules, BadSizesWriteNothing) {
    const u32 t[4] = {1, 0, 0, 1};
    for (const int wh : {0, -3}) {
        u8 flags[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        dither_counts c = {9, 9, 9, 9};
        EXPECT_EQ(render_dither_rules(t, wh, 2, 1, flags, &c), 0);
        EXPECT_EQ(render_dither_rules(t, 2, wh, 1, flags, &c), 0);
        EXPECT_EQ(c.opaque | c.alone | c.dither | c.holes, 0);
        EXPECT_EQ(flags[0], 0xEE);
    }
    // Without counts the rules still run.
    const area a(4, 4, 1);
    u8 flags[16];
    EXPECT_EQ(render_dither_rules(a.t.data(), 4, 4, 1, flags, nullptr), 1);
}

TEST(DitherFill, NeighbourChoice) {
    // A hole at the centre of 3 x 3; neighbours up (1), left (3), right (5), down (7).
    struct row {
        const char *what;
        u32 up, left, right, down;
        u8 fup, fleft, fright, fdown;
        const u8 *labels;
        u32 want;
    };
    static const u8 other_up[9] = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    const row rows[] = {
        {"agreement of two beats one", 0xA, 0, 0xA, 0xB, 5, 0, 5, 5, nullptr, 0xA},
        {"four colours: up wins", 0x1, 0x2, 0x3, 0x4, 5, 5, 5, 5, nullptr, 0x1},
        {"order down before left", 0, 0x2, 0, 0x4, 0, 5, 0, 5, nullptr, 0x4},
        {"no dither dot: first opaque", 0, 0x7, 0x9, 0, 0, 1, 1, 0, nullptr, 0x7},
        {"nothing qualifies", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
        {"another label neither wins nor counts", 0xA, 0xB, 0xA, 0xB, 5, 5, 5, 5, other_up, 0xB},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const u32 t[9] = {0, r.up, 0, r.left, 0, r.right, 0, r.down, 0};
        const u8 f[9] = {0, r.fup, 0, r.fleft, DITHER_HOLE, r.fright, 0, r.fdown, 0};
        EXPECT_EQ(render_dither_fill(t, f, 3, 3, 4, r.labels, 0), r.want);
    }
    // At the border only the neighbours inside count.
    const u32 t[4] = {0, 0x5, 0x6, 0};
    const u8 f[4] = {DITHER_HOLE, 5, 5, 0};
    EXPECT_EQ(render_dither_fill(t, f, 2, 2, 0, nullptr, 0), 0x6u); // down comes before right
}

TEST(DitherSee, NinetyPercentMakesEveryOpaqueDotSeeThrough) {
    for (const int dither : {90, 89}) {
        SCOPED_TRACE(dither);
        // 100 opaque dots in row 0, the first `dither` of them dither dots; three holes in row 1.
        const int w = 100, h = 2;
        std::vector<u32> t(size_t(w) * h, 0);
        std::vector<u8> f(size_t(w) * h, 0);
        for (int x = 0; x < w; x++) {
            t[size_t(x)] = 0x11;
            f[size_t(x)] = x < dither ? 7 : 1;
        }
        for (const int x : {3, 50, 97}) f[size_t(w + x)] = DITHER_HOLE;
        dither_counts c = {100, 95, dither, 3};
        std::vector<u8> mask(f.size(), 9);
        std::vector<u32> filled(f.size(), 9);
        alpha_box b;
        render_dither_see(t.data(), w, h, f.data(), &c, mask.data(), filled.data(), &b);
        int see = 0;
        for (u8 m : mask) see += m;
        EXPECT_EQ(see, (dither == 90 ? 100 : dither) + 3);
        EXPECT_EQ(filled[size_t(w + 50)], 0x11u); // a hole takes its upper neighbour's value
        EXPECT_EQ(filled[size_t(w + 51)], 0u);
        EXPECT_EQ(b.x0, 0);
        EXPECT_EQ(b.y0, 0);
        EXPECT_EQ(b.x1, dither == 90 ? 99 : 97);
        EXPECT_EQ(b.y1, 1);
    }
    // An empty area only sets the empty box.
    dither_counts c = {0, 0, 0, 0};
    alpha_box b = {7, 7, 7, 7};
    render_dither_see(nullptr, 0, 5, nullptr, &c, nullptr, nullptr, &b);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.y0, 5);
    EXPECT_EQ(b.x1, -1);
    EXPECT_EQ(b.y1, -1);
}

TEST(DitherLook, LimitsAndOutputs) {
    const area board(8, 8, 0);
    u8 flags[4096], mask[4096];
    u32 filled[4096];
    dither_counts c;
    alpha_box b = {0, 0, 0, 0};
    ASSERT_EQ(render_dither_look(board.t.data(), 8, 8, flags, &c, mask, filled, &b), 1);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 7);
    EXPECT_EQ(b.y1, 7);
    EXPECT_EQ(mask[1], 1);     // a hole
    EXPECT_EQ(filled[1], 'X'); // filled from a neighbour
    EXPECT_EQ(mask[7], 0);     // the empty top-right corner
    EXPECT_EQ(filled[7], 0u);

    // A solid area: counts written, mask and filled untouched.
    const area solid({"XXXXXXXX", "XXXXXXXX"});
    std::memset(mask, 0x55, 16);
    EXPECT_EQ(render_dither_look(solid.t.data(), 8, 2, flags, &c, mask, filled, &b), 0);
    EXPECT_EQ(c.opaque, 16);
    EXPECT_EQ(mask[0], 0x55);

    // Sizes past 4096 dots or not positive: 0 with zero counts; classify touches nothing.
    std::vector<u32> big(4097, 'X');
    c = {5, 5, 5, 5};
    EXPECT_EQ(render_dither_look(big.data(), 4097, 1, flags, &c, mask, filled, &b), 0);
    EXPECT_EQ(c.opaque | c.alone | c.dither | c.holes, 0);
    EXPECT_EQ(render_dither_look(big.data(), 0, 8, flags, &c, mask, filled, &b), 0);
    mask[0] = 0x55;
    EXPECT_EQ(render_dither_classify(big.data(), 64, 65, mask, filled, &b), 0);
    EXPECT_EQ(mask[0], 0x55);
    EXPECT_EQ(render_dither_classify(board.t.data(), 8, 8, mask, filled, &b), 1);
    EXPECT_EQ(mask[0], 1);
}

TEST(DitherCell, MasksAndFills) {
    // A checkerboard cell of two colours: every empty dot becomes a hole (edge holes on).
    u8 cell[64];
    for (int i = 0; i < 64; i++) cell[i] = ((i / 8 + i % 8) & 1) ? 0 : (i < 32 ? 3 : 9);
    u8 see[8], holes[8], fill[64];
    ASSERT_EQ(render_dither_cell(cell, see, holes, fill), 1);
    EXPECT_EQ(see[0], 0x55);
    EXPECT_EQ(see[1], 0xAA);
    EXPECT_EQ(holes[0], 0xAA);
    EXPECT_EQ(holes[7], 0x55);
    EXPECT_EQ(fill[1], 3);  // (1, 0) from its down neighbour
    EXPECT_EQ(fill[62], 9); // (6, 7)
    EXPECT_EQ(fill[0], 0);  // not a hole

    // Every opaque dot alone: even a dot without a dither diagonal is see-through.
    u8 sparse[64] = {};
    sparse[0] = sparse[2] = sparse[9] = 4; // (0,0) (2,0) (1,1)
    sparse[63] = 4;                        // (7,7), alone, no diagonal
    ASSERT_EQ(render_dither_cell(sparse, see, holes, fill), 1);
    EXPECT_EQ(see[7], 0x80);
    EXPECT_EQ(holes[0], 0x02);

    // Not a pattern: nothing written.
    u8 solid[64];
    std::memset(solid, 1, sizeof solid);
    std::memset(see, 0x77, sizeof see);
    EXPECT_EQ(render_dither_cell(solid, see, holes, fill), 0);
    EXPECT_EQ(see[0], 0x77);
}

// --- The join --------------------------------------------------------------------------------

// A texture of the join tests: three planes, and a count of the callback's reads.
struct tex {
    int w, h;
    std::vector<int> plane[3];
    int reads = 0;
};

int get(void *user, int plane, int index) {
    tex *t = static_cast<tex *>(user);
    t->reads++;
    EXPECT_GE(index, 0);
    EXPECT_LT(index, t->w * t->h);
    return t->plane[plane][size_t(index)];
}

// An 8 x 1 strip with colour c on every other dot starting at `first`.
tex strip(int first, int c) {
    tex t{8, 1, {}};
    for (int p = 0; p < 3; p++) t.plane[p].assign(8, 0);
    for (int x = first; x < 8; x += 2)
        for (int p = 0; p < 3; p++) t.plane[p][size_t(x)] = c;
    return t;
}

dither_piece piece(tex *t, int x, int y, int phase, int color_group = 0) {
    dither_piece p;
    std::memset(&p, 0, sizeof p);
    p.key = reinterpret_cast<intptr_t>(t);
    p.x = x;
    p.y = y;
    p.w = t->w;
    p.h = t->h;
    p.clip_x0 = x;
    p.clip_y0 = y;
    p.clip_x1 = x + t->w - 1;
    p.clip_y1 = y + t->h - 1;
    p.color_group = color_group;
    p.phase = phase;
    // The box of the strip's dots.
    int x0 = t->w, x1 = -1;
    for (int i = 0; i < t->w; i++)
        if (t->plane[0][size_t(i)]) x0 = std::min(x0, i), x1 = std::max(x1, i);
    p.tbox_x0 = x0;
    p.tbox_x1 = x1;
    p.tbox_y0 = 0;
    p.tbox_y1 = t->h - 1;
    p.user = t;
    return p;
}

struct join_fixture : ::testing::Test {
    dither_join *j = nullptr;
    void SetUp() override { j = render_dither_join_new(); }
    void TearDown() override { std::free(j); }
};

using DitherJoin = join_fixture;

// Two strips stacked into an 8 x 2 checkerboard: no strip is a pattern alone, the canvas is.
TEST_F(DitherJoin, StripsFormOnePattern) {
    tex a = strip(0, 0x111), b = strip(1, 0x222);
    dither_piece p[2] = {piece(&a, 10, 20, 0), piece(&b, 10, 21, 1)};
    dither_add adds[64];
    const int n = render_dither_join(j, p, 2, get, adds, 64);
    EXPECT_EQ(p[0].screen_phase, p[1].screen_phase);
    EXPECT_EQ(p[1].group, 0);
    EXPECT_EQ(p[0].sbox_x0, 10);
    EXPECT_EQ(p[1].sbox_y0, 21);
    // Eight lone dots cleared, and six holes: (1,3,5) in the top row, (2,4,6) below.
    ASSERT_EQ(n, 14);
    EXPECT_EQ(adds[0].piece, 0);
    EXPECT_EQ(adds[0].texel, 0);
    EXPECT_EQ(adds[0].kind, 0);
    EXPECT_EQ(adds[1].piece, 0);
    EXPECT_EQ(adds[1].texel, 1);
    EXPECT_EQ(adds[1].kind, 1);
    EXPECT_EQ(adds[1].color, 0x111u); // left and right agree against the one below
    int holes = 0;
    for (int i = 0; i < n; i++) holes += adds[i].kind;
    EXPECT_EQ(holes, 6);
    EXPECT_EQ(adds[n - 1].piece, 1);
    EXPECT_EQ(adds[n - 1].texel, 7);
}

TEST_F(DitherJoin, CacheGivesTheSameAddsWithoutPainting) {
    tex a = strip(0, 0x111), b = strip(1, 0x222);
    dither_piece p[2] = {piece(&a, 10, 20, 0), piece(&b, 10, 21, 1)};
    dither_add first[64], again[64];
    const int n = render_dither_join(j, p, 2, get, first, 64);
    a.reads = b.reads = 0;
    ASSERT_EQ(render_dither_join(j, p, 2, get, again, 64), n);
    EXPECT_EQ(a.reads + b.reads, 0);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(again[i].piece, first[i].piece);
        EXPECT_EQ(again[i].texel, first[i].texel);
        EXPECT_EQ(again[i].kind, first[i].kind);
        EXPECT_EQ(again[i].color, first[i].color);
    }
    // Moved together, the group is the same; with another palette below, it is not.
    for (dither_piece &q : p) q.x += 2, q.clip_x0 += 2, q.clip_x1 += 2;
    EXPECT_EQ(render_dither_join(j, p, 2, get, again, 64), n);
    EXPECT_EQ(a.reads + b.reads, 0);
    p[1].color_group = 3;
    render_dither_join(j, p, 2, get, again, 64);
    EXPECT_GT(a.reads, 0);
}

TEST_F(DitherJoin, RejectedGroupIsCachedToo) {
    tex a{8, 1, {}}, b{8, 1, {}};
    for (int q = 0; q < 3; q++) {
        a.plane[q] = {1, 1, 1, 1, 0, 0, 0, 0};
        b.plane[q] = {0, 0, 0, 0, 1, 1, 1, 1};
    }
    dither_piece p[2] = {piece(&a, 0, 0, 0), piece(&b, 0, 1, 1)};
    p[0].tbox_x0 = 0, p[0].tbox_x1 = 7, p[1].tbox_x0 = 0, p[1].tbox_x1 = 7;
    dither_add adds[8];
    EXPECT_EQ(render_dither_join(j, p, 2, get, adds, 8), 0);
    a.reads = b.reads = 0;
    EXPECT_EQ(render_dither_join(j, p, 2, get, adds, 8), 0);
    EXPECT_EQ(a.reads + b.reads, 0);
}

TEST_F(DitherJoin, OutputLimitCutsAndIsNotCached) {
    tex a = strip(0, 0x111), b = strip(1, 0x222);
    dither_piece p[2] = {piece(&a, 0, 0, 0), piece(&b, 0, 1, 1)};
    dither_add adds[16];
    EXPECT_EQ(render_dither_join(j, p, 2, get, adds, 5), 5);
    a.reads = 0;
    EXPECT_EQ(render_dither_join(j, p, 2, get, adds, 16), 14);
    EXPECT_GT(a.reads, 0); // painted again: the cut group was not stored
}

TEST_F(DitherJoin, GroupingByPhaseAndDistance) {
    // Strip a at (0, 0): dots at x = 0, 2, 4, 6, covering x = 0 to 7. Strip b starts its dots
    // at `first` and lies at (bx, by).
    struct row {
        const char *what;
        int first, bx, by;
        int joined;
    };
    const row rows[] = {
        {"stacked", 1, 0, 1, 1},
        {"beside, opposite phase", 1, 8, 0, 0},
        {"one empty column before the dither box", 1, 8, 1, 1}, // 7 + 2 = 9
        {"two empty columns", 1, 10, 1, 0},
        {"two rows down", 0, 0, 2, 1},
        {"four rows down", 0, 0, 4, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tex a = strip(0, 5), b = strip(r.first, 6);
        dither_piece p[2] = {piece(&a, 0, 0, 0), piece(&b, r.bx, r.by, r.first)};
        dither_add adds[64];
        render_dither_join(j, p, 2, get, adds, 64);
        EXPECT_EQ(p[1].group == 0, r.joined == 1);
    }
}

TEST_F(DitherJoin, HolesAlreadyDrawnAndLabels) {
    // A hole the piece fills itself (plane 1) gets no add.
    tex a = strip(0, 0x111), b = strip(1, 0x222);
    a.plane[1][1] = 0x333;
    dither_piece p[2] = {piece(&a, 0, 0, 0), piece(&b, 0, 1, 1)};
    dither_add adds[64];
    int n = render_dither_join(j, p, 2, get, adds, 64);
    EXPECT_EQ(n, 13);
    for (int i = 0; i < n; i++) EXPECT_FALSE(adds[i].piece == 0 && adds[i].texel == 1);

    // Top strip dots of two colours: with one palette the down neighbour wins the hole at
    // (1, 0); with another palette for the lower strip only the top strip's dots count.
    dither_join *j2 = render_dither_join_new();
    tex c = strip(0, 0x10), d = strip(1, 0x222);
    c.plane[0][2] = c.plane[1][2] = c.plane[2][2] = 0x20;
    for (const int group : {0, 7}) {
        SCOPED_TRACE(group);
        dither_piece q[2] = {piece(&c, 0, 0, 0), piece(&d, 0, 1, 1, group)};
        n = render_dither_join(j2, q, 2, get, adds, 64);
        ASSERT_GE(n, 2);
        EXPECT_EQ(adds[1].texel, 1);
        EXPECT_EQ(adds[1].kind, 1);
        EXPECT_EQ(adds[1].color, group ? 0x10u : 0x222u);
    }
    std::free(j2);
}

TEST_F(DitherJoin, NothingForFewPiecesOrNoRecord) {
    tex a = strip(0, 1);
    dither_piece p[2] = {piece(&a, 0, 0, 0), piece(&a, 0, 1, 0)};
    dither_add adds[4];
    p[0].group = 77;
    EXPECT_EQ(render_dither_join(j, p, 1, get, adds, 4), 0);
    EXPECT_EQ(render_dither_join(j, p, 0, get, adds, 4), 0);
    EXPECT_EQ(render_dither_join(nullptr, p, 2, get, adds, 4), 0);
    EXPECT_EQ(p[0].group, 77);
}

} // namespace
