// The help sign's lettering job: decoding and writing back the sheets, its failures, the job
// ahead against the work at once, its budget, the board relaxation against a plain loop and
// the recolour rule.
#include "pelmora/pel_front_local.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/pel_help_kit.h"
#include "tests/support/pel_sign_sheet.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

struct sheets {
    bytes a, b, c;
    uint16_t pal[16];
};

sheets make(const pel_help_set &s, uint32_t size = 20074) {
    sheets out{pel_help_kit_sheet(s, 0, size),
               pel_help_kit_sheet(s, 1, size),
               pel_help_kit_sheet(s, 2, size),
               {}};
    std::memcpy(out.pal, s.palette, sizeof out.pal);
    return out;
}

std::unique_ptr<pel_help_set> kit_set() {
    auto s = std::make_unique<pel_help_set>();
    pel_help_kit_set(s.get());
    return s;
}

// Frame f of a kit sheet read back into a canvas (the kit's three pieces).
void canvas_of(const bytes &v, const pel_help_set &s, int f, uint8_t out[48][112]) {
    std::memset(out, 0, 48 * 112);
    const uint32_t d = pel_sign_frame_at(v, f) + 36;
    for (int piece = 0; piece < 3; piece++)
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 3; r++)
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) {
                        const uint32_t t = uint32_t(piece * 12 + c * 3 + r);
                        const uint8_t b = v[d + 32 * t + 4 * uint32_t(y) + uint32_t(x / 2)];
                        out[12 + 8 * r + y][s.board_x[f] + 32 * piece + 8 * c + x] =
                            uint8_t(x & 1 ? b & 15 : b >> 4);
                    }
}

int at_once(sheets *k) {
    return pel_menu_help_sign(k->c.data(), uint32_t(k->c.size()), k->a.data(), k->b.data(), k->pal);
}

uint32_t be32(const bytes &v, uint32_t at) {
    return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}
void put16(bytes &v, uint32_t at, uint32_t x) {
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
}
void put32(bytes &v, uint32_t at, uint32_t x) {
    put16(v, at, x >> 16);
    put16(v, at + 2, x);
}

// The lettering of sheet p's frame f (its ink colour).
void letters_of(const pel_help_set &s, int p, int f, uint8_t out[48][112]) {
    const uint8_t ink = f == 0 ? 15 : 2;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 112; x++) out[y][x] = s.canvas[p][f][y][x] == ink;
}

// The whole set lettered at once, once per process.
const bytes &lettered(void) {
    static bytes c;
    if (c.empty()) {
        auto s = kit_set();
        sheets k = make(*s);
        EXPECT_EQ(at_once(&k), 1);
        c = k.c;
    }
    return c;
}

// The third sheet carries the made word: H, E, L and P in frame 1 (a column scan of its ink).
TEST(PelHelpSign, TheSyntheticSetIsLettered) {
    auto s = kit_set();
    sheets k = make(*s);
    const bytes before = k.c;
    ASSERT_EQ(at_once(&k), 1);
    EXPECT_EQ(k.c, lettered());
    // The lettered sheet's FNV-1a digest: the same from g++ and clang++ at every optimisation
    // (the job's doubles are computed without contraction).
    const uint32_t digest = tu_fnv32_bytes(TU_FNV32_BASIS, k.c.data(), k.c.size());
    EXPECT_EQ(digest, 0xB3791CCEu);
    // The fuzz target's first input: the palette, the size and the three sheets.
    bytes seed;
    for (uint16_t w : s->palette) seed.insert(seed.end(), {uint8_t(w >> 8), uint8_t(w)});
    seed.insert(seed.end(), {uint8_t(20074 >> 8), uint8_t(20074 & 0xFF)});
    seed.insert(seed.end(), k.a.begin(), k.a.end());
    seed.insert(seed.end(), k.b.begin(), k.b.end());
    seed.insert(seed.end(), before.begin(), before.end());
    fuzz_seed_write("pel_help_sign", "kit", seed, 70000);
    uint8_t cv[48][112];
    for (int f : {0, 1, 9}) {
        canvas_of(k.c, *s, f, cv);
        const uint8_t ink = f == 0 ? 15 : 2;
        // Letters as runs of inked columns: four, the first (H) with a crossbar row.
        int runs = 0, in = 0;
        for (int x = 0; x < 112; x++) {
            int n = 0;
            for (int y = 0; y < 48; y++) n += cv[y][x] == ink;
            if (n && !in) runs++;
            in = n > 0;
        }
        EXPECT_EQ(runs, 4) << "frame " << f;
    }
    // Frame 1: the H's crossbar spans its two stems on the E's middle arm rows only.
    canvas_of(k.c, *s, 1, cv);
    int first = -1;
    for (int x = 0; x < 112 && first < 0; x++)
        if (cv[24][x] == 2) first = x;
    ASSERT_GE(first, 0);
    for (int x = first; x < first + 9; x++) EXPECT_EQ(cv[24][x], 2) << x;
    EXPECT_NE(cv[18][first + 4], 2);
    // Dots outside the lettering that no sheet letters keep the board's colour.
    for (int y = 12; y < 36; y++)
        for (int x : {8, 9, 10, 103}) EXPECT_EQ(cv[y][x], s->canvas[2][1][y][x]) << x << "," << y;
}

// Decoding then writing back the unchanged canvases gives the sheet byte for byte; a frame
// with a negative piece count decodes as empty; a dot outside the canvas fails.
TEST(PelHelpSign, RoundTrip) {
    auto s = kit_set();
    const sheets k = make(*s);
    struct row {
        const char *name;
        int patch; // 0 none, 1 negative piece count in frame 6, 2 dot at row 48
        int ok;
    } rows[] = {{"as made", 0, 1}, {"no pieces", 1, 1}, {"row 48", 2, 0}};
    for (const row &r : rows) {
        bytes c = k.c;
        const uint32_t fo = be32(c, 16 + 4 * 6);
        if (r.patch == 1) put16(c, fo + 16, 0xFFFF);
        if (r.patch == 2) put16(c, fo + 18 + 2, uint16_t(-12 + 13));
        bytes out = c;
        EXPECT_EQ(
            pel_help_round_trip_for_test(out.data(), uint32_t(out.size()), k.a.data(), k.b.data()),
            r.ok)
            << r.name;
        if (r.ok) {
            EXPECT_EQ(out, c) << r.name;
        }
    }
}

// Every failure leaves the third sheet as it was and answers 0.
TEST(PelHelpSign, FailuresLeaveTheSheet) {
    auto base = kit_set();
    const uint32_t end = pel_help_kit_end(*base);
    struct row {
        const char *name;
        int kind;
    } rows[] = {{"dot at row 48", 1},
                {"dot at column 112", 2},
                {"tile byte past the end", 3},
                {"frame head past the end", 4},
                {"tile data before the sheet", 5},
                {"empty letter mask", 6},
                {"no bare board dot", 7},
                {"frame 0 window at column 0", 8},
                {"frame 0 window at column 111", 9},
                {"letter without ink", 10}};
    for (const row &r : rows) {
        auto s = std::make_unique<pel_help_set>(*base);
        static uint8_t l[48][112];
        uint32_t size = 20074;
        switch (r.kind) {
        case 6:
            std::memset(l, 0, sizeof l);
            pel_help_kit_paint(s.get(), 0, 3, l);
            break;
        case 7:
            std::memset(l, 1, sizeof l);
            for (int p = 0; p < 3; p++) pel_help_kit_paint(s.get(), p, 4, l);
            break;
        case 8:
        case 9:
            // Frame 0's lettering two dots wide at the board's far left or right.
            s->board_x[0] = r.kind == 8 ? 0 : 16;
            std::memset(l, 0, sizeof l);
            for (int y = 20; y < 24; y++) {
                l[y][r.kind == 8 ? 0 : 110] = 1;
                l[y][r.kind == 8 ? 1 : 111] = 1;
            }
            for (int p = 0; p < 3; p++) pel_help_kit_paint(s.get(), p, 0, l);
            break;
        case 10:
            letters_of(*s, 1, 1, l);
            for (int y = 0; y < 48; y++)
                for (int x = 72; x < 86; x++) l[y][x] = 0;
            pel_help_kit_paint(s.get(), 1, 1, l);
            break;
        case 3: size = end - 1; break;
        default: break;
        }
        sheets k = make(*s, size);
        const uint32_t fo = be32(k.c, 16 + 4 * 5);
        if (r.kind == 1) put16(k.c, fo + 18 + 2, uint16_t(-12 + 13));
        if (r.kind == 2) k.c[fo + 18 + 12] = uint8_t(32 + 9);
        if (r.kind == 4) put32(k.a, 16 + 4 * 15, size - 17);
        if (r.kind == 5) {
            const uint32_t fa = be32(k.a, 16 + 4 * 2);
            put16(k.a, fa + 12, uint16_t(-int(fa) - 17));
        }
        if (r.kind == 3) {
            ASSERT_EQ(k.c.size(), end - 1);
        }
        const bytes before = k.c;
        EXPECT_EQ(at_once(&k), 0) << r.name;
        EXPECT_EQ(k.c, before) << r.name;
    }
}

// Runs the job ahead in steps of budget until it finishes; the number of calls.
int run_ahead(int budget) {
    int calls = 1;
    while (!pel_menu_help_ahead_step(budget)) calls++;
    return calls;
}

// The job ahead, taken over or dropped, gives the same sheet as the work at once.
TEST(PelHelpSign, AheadMatchesAtOnce) {
    auto s = kit_set();
    const sheets k = make(*s);
    const bytes &want = lettered();
    struct row {
        const char *name;
        int steps;  // steps of 8 before the sign is asked for (-1: to the end)
        int differ; // 0 none, 1 a, 2 b, 3 c, 4 palette, 5 size
    } rows[] = {{"finished ahead", -1, 0},  {"half done ahead", 300, 0}, {"not started", 0, 0},
                {"a differs", -1, 1},       {"b differs", 100, 2},       {"c differs", -1, 3},
                {"palette differs", 50, 4}, {"size differs", 10, 5}};
    for (const row &r : rows) {
        sheets given = k;
        const uint32_t tile = be32(given.a, 16 + 4 * 3) + 36 + 100;
        if (r.differ == 1) given.a[tile] ^= 0x10;
        if (r.differ == 2) given.b[tile] ^= 0x01;
        if (r.differ == 3) given.c[tile] ^= 0x11;
        if (r.differ == 4) given.pal[7] ^= 0x0200;
        if (r.differ == 5)
            for (bytes *v : {&given.a, &given.b, &given.c}) v->push_back(0);
        ASSERT_EQ(pel_menu_help_ahead(given.c.data(), uint32_t(given.c.size()), given.a.data(),
                                      given.b.data(), given.pal),
                  1);
        // The job works on its copies: the caller's buffers may change meanwhile.
        std::memset(given.c.data(), 0xAA, given.c.size());
        if (r.steps < 0) {
            run_ahead(8);
        } else {
            for (int i = 0; i < r.steps; i++) ASSERT_EQ(pel_menu_help_ahead_step(8), 0);
        }
        sheets ask = k;
        EXPECT_EQ(at_once(&ask), 1) << r.name;
        EXPECT_EQ(ask.c, want) << r.name;
        int st, fr, it;
        long spent;
        EXPECT_EQ(pel_help_progress_for_test(&st, &fr, &it, &spent), 0) << r.name;
    }
}

// The budget: a step runs only with budget left at its start and then runs whole, an
// overdraw is not carried, a call of 8 runs at most eight iterations, the whole set costs
// 16 x 300 + 19 x 8 units, and a step after the end answers 1 and does nothing.
TEST(PelHelpSign, Budget) {
    auto s = kit_set();
    sheets k = make(*s);
    ASSERT_EQ(pel_menu_help_ahead(k.c.data(), uint32_t(k.c.size()), k.a.data(), k.b.data(), k.pal),
              1);
    int st, fr, it;
    long spent;
    ASSERT_EQ(pel_help_progress_for_test(&st, &fr, &it, &spent), 1);
    EXPECT_EQ(spent, 0);
    EXPECT_EQ(pel_menu_help_ahead_step(0), 0);
    ASSERT_EQ(pel_help_progress_for_test(&st, &fr, &it, &spent), 1);
    EXPECT_EQ(spent, 0);
    // The decode step with 1 left runs whole; the same call then stops.
    EXPECT_EQ(pel_menu_help_ahead_step(1), 0);
    pel_help_progress_for_test(&st, &fr, &it, &spent);
    EXPECT_EQ(spent, 8);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(fr, 1);
    EXPECT_EQ(it, 0);
    // Then the relaxation: eight iterations a call, the overdraw forgotten.
    EXPECT_EQ(pel_menu_help_ahead_step(8), 0);
    pel_help_progress_for_test(&st, &fr, &it, &spent);
    EXPECT_EQ(it, 8);
    EXPECT_EQ(spent, 16);
    // Steps of 5: at most five iterations; a letter step started with budget left runs
    // whole, overdrawing by up to 7.
    long last = spent;
    int calls = 0, max_it_step = 0;
    for (;;) {
        int before_it = it, before_st = st, before_fr = fr;
        const int done = pel_menu_help_ahead_step(5);
        calls++;
        pel_help_progress_for_test(&st, &fr, &it, &spent);
        const long d = spent - last;
        last = spent;
        EXPECT_GE(d, done ? 0 : 5);
        EXPECT_LE(d, 5 + 7);
        if (st == before_st && fr == before_fr && it > before_it)
            max_it_step = std::max(max_it_step, it - before_it);
        if (done) break;
        ASSERT_LT(calls, 10000);
    }
    EXPECT_EQ(max_it_step, 5);
    EXPECT_EQ(spent, 16 * 300 + 19 * 8);
    EXPECT_EQ(st, 4);
    // After the end: 1, nothing done.
    EXPECT_EQ(pel_menu_help_ahead_step(8), 1);
    pel_help_progress_for_test(&st, &fr, &it, &spent);
    EXPECT_EQ(spent, 16 * 300 + 19 * 8);
    // Steps of 8 from the start: the decode takes a call, each board 37 calls of eight
    // iterations and one of four whose letter or recolour step overdraws, the recolours of
    // frames 0 and 1 a call each, and the write-back one more (it needs budget left).
    ASSERT_EQ(pel_menu_help_ahead(k.c.data(), uint32_t(k.c.size()), k.a.data(), k.b.data(), k.pal),
              1);
    EXPECT_EQ(run_ahead(8), 1 + 16 * 38 + 2 + 1);
    EXPECT_EQ(at_once(&k), 1);
    EXPECT_EQ(k.c, lettered());
}

// The board relaxation against a plain whole-canvas loop on 2D arrays in the same neighbour
// order: the same doubles after 300 iterations.
TEST(PelHelpSign, RelaxationMatchesPlainLoop) {
    static uint8_t inside[48][112], hidden[48][112];
    static double rgb[48][112][3], ref[2][48][112][3];
    uint32_t seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int trial = 0; trial < 3; trial++) {
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 112; x++) {
                inside[y][x] = trial == 0 ? (x > 4 && x < 100 && y > 3 && y < 40) : rnd() % 8 != 0;
                hidden[y][x] = inside[y][x] && rnd() % (trial + 2) != 0;
                for (int k = 0; k < 3; k++)
                    rgb[y][x][k] = inside[y][x] ? double(rnd() % 256) + rnd() / 32768.0 : 0.0;
            }
        // Lone hidden dots (no neighbour inside) turn black.
        std::memcpy(ref[0], rgb, sizeof rgb);
        std::memcpy(ref[1], rgb, sizeof rgb);
        for (int it = 0; it < 300; it++) {
            const auto &src = ref[it & 1];
            auto &dst = ref[(it + 1) & 1];
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 112; x++) {
                    if (!inside[y][x] || !hidden[y][x]) continue;
                    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                    double sum[3] = {0, 0, 0};
                    int n = 0;
                    for (int d = 0; d < 4; d++) {
                        if (nx[d] < 0 || nx[d] >= 112 || ny[d] < 0 || ny[d] >= 48) continue;
                        if (!inside[ny[d]][nx[d]]) continue;
                        for (int k = 0; k < 3; k++) sum[k] += src[ny[d]][nx[d]][k];
                        n++;
                    }
                    for (int k = 0; k < 3; k++) dst[y][x][k] = n ? sum[k] / n : 0.0;
                }
        }
        ASSERT_EQ(pel_help_relax_for_test(&inside[0][0], &hidden[0][0], &rgb[0][0][0]), 1);
        EXPECT_EQ(std::memcmp(rgb, ref[0], sizeof rgb), 0) << "trial " << trial;
    }
}

// The recolour rule of one dot: no ink takes the board's index, or a ramp colour or pair
// dithered by the dot's parity; ink takes the nearest usable colour, the lowest on ties.
TEST(PelHelpSign, RecolourRule) {
    auto s = kit_set();
    uint16_t pal[16];
    std::memcpy(pal, s->palette, sizeof pal);
    pal[10] = pal[2]; // a tie for black ink
    auto rgb = [&pal](int i, double out[3]) {
        out[0] = double(((pal[i] >> 1) & 7) * 255 / 7);
        out[1] = double(((pal[i] >> 5) & 7) * 255 / 7);
        out[2] = double(((pal[i] >> 9) & 7) * 255 / 7);
    };
    double c4[3], c6[3], c8[3], mid68[3], c5[3];
    rgb(4, c4);
    rgb(6, c6);
    rgb(8, c8);
    rgb(5, c5);
    for (int k = 0; k < 3; k++) mid68[k] = (c6[k] + c8[k]) / 2.0;
    uint8_t all[16], few[16] = {};
    std::memset(all, 1, sizeof all);
    few[3] = few[15] = 1;
    struct row {
        const char *name;
        const uint8_t *usable;
        int board;
        const double *bc;
        double a, ink;
        int even, odd; // the answer at (x + y) even and odd
    } rows[] = {
        {"bare board", all, 5, c4, 0.0, 0.0, 5, 5},
        {"just below the ink limit", all, 7, c4, 0.0199, 0.0, 7, 7},
        {"hidden, a ramp colour", all, -1, c4, 0.0, 0.0, 4, 4},
        {"hidden, between two ramp colours", all, -1, mid68, 0.0, 0.0, 6, 8},
        {"full black ink, lowest of a tie", all, 5, c4, 1.0, 0.0, 2, 2},
        {"full white ink", all, 5, c4, 1.0, 255.0, 15, 15},
        {"half ink from the usable ones", few, 5, c5, 0.5, 255.0, 15, 15},
        {"light ink over the board", all, -1, c5, 0.02, 0.0, 5, 5},
    };
    for (const row &r : rows) {
        EXPECT_EQ(pel_help_recolour_for_test(pal, r.usable, r.board, r.bc, r.a, r.ink, 3, 5),
                  r.even)
            << r.name;
        EXPECT_EQ(pel_help_recolour_for_test(pal, r.usable, r.board, r.bc, r.a, r.ink, 4, 5), r.odd)
            << r.name;
    }
}

// Random sheets (mutated synthetic ones, random sizes): the job always ends, reads nothing
// outside, and leaves the third sheet alone whenever it answers 0.
TEST(PelHelpSign, MutatedSheets) {
    auto s = kit_set();
    const sheets k = make(*s);
    uint32_t seed = 99;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int trial = 0; trial < 24; trial++) {
        sheets m = k;
        const uint32_t size = trial % 3 == 0 ? rnd() % 20075 : 20074;
        for (bytes *v : {&m.a, &m.b, &m.c}) {
            v->resize(size);
            const int flips = int(rnd() % 6);
            for (int i = 0; i < flips && size; i++) (*v)[rnd() % size] = uint8_t(rnd());
        }
        if (trial % 4 == 1) m.pal[rnd() % 16] = uint16_t(rnd());
        const bytes before = m.c;
        const int r = pel_menu_help_sign(m.c.data(), size, m.a.data(), m.b.data(), m.pal);
        if (!r) {
            EXPECT_EQ(m.c, before) << trial;
        }
    }
}

} // namespace
