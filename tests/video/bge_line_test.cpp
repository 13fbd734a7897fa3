// Grouped line composition against the per-dot path: every variant with and without colour
// calculation enabled, both outputs, ranges of every length and alignment, ranges split in
// pieces, and lines laid out as the screen decoders lay them out (8-dot cells, per-cell
// priorities and flags, transparent dots, rare sprite shadow dots).
#include "video/bge_local.h"

#include "tests/support/corpus_scale.h"
#include "tests/video/bge_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Restores the fast paths even when an assertion leaves a test early.
struct GeneralPaths {
    explicit GeneralPaths(int on) { g_bge_tune.general_paths = on; }
    ~GeneralPaths() { g_bge_tune.general_paths = 0; }
};

// One line of decoded layers keeping the callers' invariants: a layer's dots calculate only
// when its register bit is enabled, the back record holds the back colour, flags 0 and the
// back ratio.
struct DecodedLine {
    int list[7] = {BGE_LAYER_SPRITE, BGE_RBG0, BGE_NBG0, BGE_RBG1, BGE_NBG1, BGE_NBG2, BGE_NBG3};
    int count = 7;
    u32 back = 0;

    void make(Rng &r, u8 cc_enable, int shadow_rate) {
        g_rlive.cc_enable = cc_enable;
        g_rlive.back_ratio = u8(r.below(32));
        g_rlive.shadow_enable = u8(r());
        count = int(2 + r.below(6));
        r_bge_set_layer_codes(list, count);
        back = r() & 0xFFFFFF;
        bge_layer &B = g_bge_line.lay[BGE_LAYER_BACK];
        for (int x = 0; x < BGE_LINE_DOTS; x++)
            B.rgb[x] = back, B.flags[x] = 0, B.ratio[x] = g_rlive.back_ratio;
        std::memset(g_bge_line.clear, 0, sizeof g_bge_line.clear);
        for (int i = 0; i < count; i++) {
            const int L = list[i];
            bge_layer &rec = g_bge_line.lay[L];
            const int bit = LAYER_BIT[L];
            const int cc_on = (cc_enable >> bit) & 1;
            g_bge_line.clear[L] = r.one_in(10);
            if (L == BGE_LAYER_SPRITE) {
                for (int x = 0; x < BGE_LINE_DOTS; x++) {
                    rec.prio[x] = r.one_in(3) ? 0 : u8(r.below(8));
                    rec.flags[x] = u8((cc_on ? r.below(2) : 0) |
                                      (shadow_rate && r.one_in(u32(shadow_rate)) ? 2 : 0));
                    rec.ratio[x] = u8(r.below(32));
                    rec.rgb[x] = r() & 0xFFFFFF;
                }
                continue;
            }
            // Cells of 8 dots at a random phase: one priority, flag and ratio per cell; a cell
            // all opaque, all transparent or speckled.
            const int phase = int(r.below(8));
            u8 p = 0, f = 0, q = 0;
            u32 opacity = 0;
            for (int x = 0; x < BGE_LINE_DOTS; x++) {
                if (x == 0 || (x + phase) % 8 == 0) {
                    p = u8(1 + r.below(7));
                    f = u8(cc_on ? r.below(2) : 0);
                    q = u8(r.below(32));
                    opacity = r.below(3); // 0 opaque, 1 transparent, 2 speckled
                }
                const bool opaque = opacity == 0 || (opacity == 2 && !r.one_in(4));
                rec.prio[x] = opaque ? p : 0;
                rec.flags[x] = f;
                rec.ratio[x] = q;
                rec.rgb[x] = r() & 0xFFFFFF;
            }
        }
        for (int k = 0; k < 6; k++) g_bge_comp.offv[k] = s16(int(r.below(512)) - 256);
        for (int k = 0; k < 8; k++) g_bge_comp.offsel[k] = k == 7 ? 0 : u8(r.below(3));
    }

    // Keys over [first, end) as the driver merges them.
    void keys(int first, int end) const {
        for (int x = first; x < end; x++) g_bge_line.key_top[x] = g_bge_line.key_sec[x] = 0;
        for (int i = 0; i < count; i++)
            if (!g_bge_line.clear[list[i]])
                r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, first, end);
    }

    // Composes [first, end) by the general or the grouped path into both output forms.
    void compose(int general, int first, int end, int variant, std::vector<u32> &o32,
                 std::vector<u16> &o16) const {
        GeneralPaths paths(general);
        const int ratio = variant & 1, add = (variant >> 1) & 1, offs = (variant >> 2) & 1;
        r_bge_compose_line_r(list, count, back, o32.data(), nullptr, first, end, ratio, add, offs);
        r_bge_compose_line_r(list, count, back, nullptr, o16.data(), first, end, ratio, add, offs);
    }
};

struct Outputs {
    std::vector<u32> o32 = std::vector<u32>(BGE_LINE_DOTS, 0x5A5A5A5A);
    std::vector<u16> o16 = std::vector<u16>(BGE_LINE_DOTS, 0x5A5A);
};

void expect_same(const Outputs &want, const Outputs &got, const char *what, int c) {
    for (int x = 0; x < BGE_LINE_DOTS; x++) {
        ASSERT_EQ(got.o32[x], want.o32[x]) << what << " case " << c << " dot " << x;
        ASSERT_EQ(got.o16[x], want.o16[x]) << what << " case " << c << " dot " << x << " RGB565";
    }
}

class Line : public ::testing::Test {
  protected:
    void SetUp() override {
        g_rlive = bge_live{};
        std::memset(g_bge_line.lay, 0, sizeof g_bge_line.lay);
        std::memset(g_bge_line.clear, 0, sizeof g_bge_line.clear);
        std::memset(g_bge_comp.offsel, 0, sizeof g_bge_comp.offsel);
        std::memset(g_bge_comp.offv, 0, sizeof g_bge_comp.offv);
    }
    void TearDown() override { g_bge_tune.general_paths = 0; }
};

// Every variant, with colour calculation enabled for no layer (the reduced loop), for some
// and for all, over ranges of every kind: both paths give the same dots and leave the dots
// outside the range alone.
TEST_F(Line, EveryVariantEqualsThePerDotPath) {
    struct Range {
        const char *name;
        int first, end; // -1: random
    };
    const Range ranges[] = {
        {"whole line", 0, BGE_LINE_DOTS},
        {"one group", 8, 16},
        {"unaligned", 3, 701},
        {"short", 5, 12},
        {"one dot", 703, 704},
        {"empty", 100, 100},
        {"random", -1, -1},
    };
    const u8 cc_enables[] = {0x00, 0x20, 0x41, 0x5F, 0xFF};
    Rng r(4242);
    DecodedLine line;
    const int rounds = 4 * test_corpus_scale();
    int c = 0;
    for (int round = 0; round < rounds; round++)
        for (u8 cc : cc_enables)
            for (int variant = 0; variant < 8; variant++)
                for (const Range &rg : ranges) {
                    line.make(r, cc, r.one_in(2) ? 0 : 150);
                    int first = rg.first, end = rg.end;
                    if (first < 0) {
                        first = int(r.below(BGE_LINE_DOTS));
                        end = first + int(r.below(u32(BGE_LINE_DOTS - first + 1)));
                    }
                    line.keys(first, end);
                    Outputs want, got;
                    line.compose(1, first, end, variant, want.o32, want.o16);
                    line.compose(0, first, end, variant, got.o32, got.o16);
                    expect_same(want, got, rg.name, c++);
                    if (HasFatalFailure()) return;
                }
}

// A range composed in pieces gives the dots of the range composed at once.
TEST_F(Line, SplitRangesGiveTheSameDots) {
    Rng r(515);
    DecodedLine line;
    const int cases = 60 * test_corpus_scale();
    for (int c = 0; c < cases; c++) {
        line.make(r, u8(r()), r.one_in(3) ? 80 : 0);
        line.keys(0, BGE_LINE_DOTS);
        const int variant = int(r.below(8));
        Outputs whole, pieces;
        line.compose(0, 0, BGE_LINE_DOTS, variant, whole.o32, whole.o16);
        for (int x = 0; x < BGE_LINE_DOTS;) {
            const int e = std::min(BGE_LINE_DOTS, x + 1 + int(r.below(r.one_in(2) ? 9 : 90)));
            line.compose(0, x, e, variant, pieces.o32, pieces.o16);
            x = e;
        }
        expect_same(whole, pieces, "pieces", c);
        if (HasFatalFailure()) return;
    }
}

// With no enable bit a calculating dot cannot occur; should a caller break that, the grouped
// path still gives the per-dot dots.
TEST_F(Line, CalculatingDotWithoutEnableBitsStillMatches) {
    Rng r(99);
    DecodedLine line;
    for (int c = 0; c < 16; c++) {
        line.make(r, 0x00, 0);
        for (int i = 0; i < line.count; i++)
            if (line.list[i] != BGE_LAYER_SPRITE)
                g_bge_line.lay[line.list[i]].flags[r.below(704)] = 1;
        line.keys(0, BGE_LINE_DOTS);
        const int variant = c % 8;
        Outputs want, got;
        line.compose(1, 0, BGE_LINE_DOTS, variant, want.o32, want.o16);
        line.compose(0, 0, BGE_LINE_DOTS, variant, got.o32, got.o16);
        expect_same(want, got, "broken invariant", c);
        if (HasFatalFailure()) return;
    }
}

// Worked groups: a uniform group, the same dots in a mixed group and as single dots give one
// result; a shadow dot in a group sends it through the per-dot search.
TEST_F(Line, UniformMixedAndSingleDotsAgree) {
    const int list[3] = {BGE_LAYER_SPRITE, BGE_NBG0, BGE_NBG1};
    r_bge_set_layer_codes(list, 3);
    g_rlive.cc_enable = 0x01;
    bge_layer &A = g_bge_line.lay[BGE_NBG0], &B = g_bge_line.lay[BGE_NBG1],
              &S = g_bge_line.lay[BGE_LAYER_SPRITE];
    for (int x = 0; x < 32; x++) {
        A.prio[x] = 5, A.flags[x] = 1, A.ratio[x] = 15, A.rgb[x] = 0xFF0000;
        B.prio[x] = 3, B.flags[x] = 0, B.ratio[x] = 0, B.rgb[x] = 0x0000FF;
        S.prio[x] = 0;
        g_bge_line.lay[BGE_LAYER_BACK].rgb[x] = 0x123456;
    }
    S.prio[12] = 7, S.rgb[12] = 0x00FF00; // a mixed second group: sprite on top at dot 12
    S.prio[20] = 7, S.flags[20] = 2;      // a shadow dot in the third group
    g_rlive.shadow_enable = 0x01;         // NBG0 halved under the shadow
    std::memset(g_bge_line.key_top, 0, sizeof g_bge_line.key_top);
    std::memset(g_bge_line.key_sec, 0, sizeof g_bge_line.key_sec);
    for (int i = 0; i < 3; i++) r_bge_merge_keys(g_bge_line.lay[list[i]].prio, 7 - i, 0, 32);
    u32 grouped[32], single[32];
    r_bge_compose_line_r(list, 3, 0x123456, grouped, nullptr, 0, 32, 0, 0, 0);
    for (int x = 0; x < 32; x++) {
        u32 one[BGE_LINE_DOTS];
        r_bge_compose_line_r(list, 3, 0x123456, one, nullptr, x, x + 1, 0, 0, 0);
        single[x] = one[x];
    }
    for (int x = 0; x < 32; x++) {
        const u32 want = x == 12 ? 0xFF00FF00u : x == 20 ? 0xFF3F007Fu : 0xFF7F007Fu;
        EXPECT_EQ(grouped[x], want) << x;
        EXPECT_EQ(single[x], want) << x;
    }
}

} // namespace
