// The stage's shared small routines: their edge values as tables, the unit vector against a
// reference written from its rules (and against double where it is the true length), the point
// transform against the matrix stack's own, the copies and fills on chip aliases.
#include "special/ss_math.h"
#include "special/ss_util.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_stage_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

class SsUtil : public ::testing::Test {
  protected:
    void SetUp() override { ss_image::reset(); }
};

TEST_F(SsUtil, RandomSequenceFromTheSeed) {
    ss_Rand_Seed();
    EXPECT_EQ(ss_rd(SV_ss_rand_state), 0xDEAD0BADu);
    const u32 want[4] = {0x174F7549u, 0x2FB94FB5u, 0x46562751u, 0xA626220Fu};
    for (u32 w : want) {
        s32 v = ss_Rand_Next();
        EXPECT_EQ(v, static_cast<s32>(w));
        EXPECT_EQ(ss_rd(SV_ss_rand_state), w);
    }
}

TEST_F(SsUtil, WithinRangeRoundsTheSquaredDistanceDownAndWrapsPast2To31) {
    const u32 a = 0x060D0010u, b = 0x060D0070u;
    struct {
        s32 ax, ay, az, bx, by, bz, limit;
        u32 want;
    } cases[] = {
        {0x0020028F, 0, 0, 0, 0, 0, 1024, 1}, // 32.01 units: 1024.64 rounds down to 1024
        {0, 0, 0, 0x0020028F, 0, 0, 1023, 0},
        {0, 0x20000, 0, 0, 0, 0x20000, 8, 1}, // 2^2 + 2^2 = 8
        {0, 0x20000, 0, 0, 0, 0x20000, 7, 0},
        {0x7FFF0000, 0, 0, 0, 0, 0, 1000, 0},                           // 32767 units: far
        {0x40000000, 0x40000000, 0, -0x40000000, -0x40000000, 0, 0, 1}, // 2^31 units^2
        {0x40000000, 0x40000000, 0, -0x40000000, -0x40000000, 0, -1, 1},
        {0x60000000, 0, 0, -0x60000000, 0, 0, 1000, 0}, // the difference wraps to -0x40000000
    };
    for (const auto &k : cases) {
        mem_w32(a + 48, static_cast<u32>(k.ax));
        mem_w32(a + 52, static_cast<u32>(k.ay));
        mem_w32(a + 56, static_cast<u32>(k.az));
        mem_w32(b + 48, static_cast<u32>(k.bx));
        mem_w32(b + 52, static_cast<u32>(k.by));
        mem_w32(b + 56, static_cast<u32>(k.bz));
        EXPECT_EQ(ss_Obj_WithinRange(a, b, k.limit), k.want) << std::hex << k.ax << " " << k.limit;
    }
}

TEST_F(SsUtil, TransformPointUsesTheStacksArithmeticAndMayWorkInPlace) {
    ss_Mtx_Init();
    s32 p[3] = {0x12345, -0x6789A, 0x7FFFFFFF};
    s32 out[3];
    ss_Mtx_TransformPoint(p, out);
    for (int k = 0; k < 3; k++) EXPECT_EQ(out[k], p[k]);

    std::mt19937 rng(11);
    const u32 src = 0x060C0000u, dst = 0x060C0100u;
    for (int i = 0; i < 2000; i++) {
        u32 m = ss_mtx_current();
        for (int e = 0; e < 12; e++) mem_w32(m + 4u * e, static_cast<u32>(rng()));
        s32 v[3];
        for (int k = 0; k < 3; k++) {
            v[k] = static_cast<s32>(rng());
            mem_w32(src + 4u * k, static_cast<u32>(v[k]));
        }
        ss_Mtx_TransformPoints(1, src, dst);
        ss_Mtx_TransformPoint(v, v);
        for (int k = 0; k < 3; k++) ASSERT_EQ(v[k], mem_rs32(dst + 4u * k)) << i;
    }
}

// --- Unit vectors ----------------------------------------------------------------------------

TEST_F(SsUtil, UnitTowardCases) {
    const s32 O[3] = {0, 0, 0};
    struct {
        s32 to[3];
        s32 out[3];
        u32 dist;
    } cases[] = {
        {{0x30000, 0x40000, 0}, {0x9999, 0xCCCC, 0}, 5},
        {{-0x30000, 0, 0x40000}, {-0x9999, 0, 0xCCCC}, 5},
        {{0x8000, 0, 0}, {0x10000, 0, 0}, 0},  // length 0x8000
        {{0x14000, 0, 0}, {0x14000, 0, 0}, 1}, // the low word's top bit: len 1.0
        {{0xC000, 0, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 0}, // len 0
        {{0, 0, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 0},
        {{-0xC000, 0, 0}, {static_cast<s32>(0x80000000u), 0x7FFFFFFF, 0x7FFFFFFF}, 0},
        {{46341, 0, 0}, {0x07DED37A, 0, 0}, 0}, // len 23
        {{46340, 0, 0}, {0x10000, 0, 0}, 0},    // len 0xB504
    };
    for (const auto &k : cases) {
        s32 out[3] = {1, 2, 3};
        EXPECT_EQ(ss_Vec_UnitTowardDist(O, k.to, out), k.dist) << std::hex << k.to[0];
        for (int i = 0; i < 3; i++) EXPECT_EQ(out[i], k.out[i]) << std::hex << k.to[0] << " " << i;
        s32 o2[3];
        ss_Vec_UnitToward(O, k.to, o2);
        for (int i = 0; i < 3; i++) EXPECT_EQ(o2[i], k.out[i]);
    }
    // out may be the same triple as an input.
    s32 from[3] = {0x10000, 0x10000, 0}, to[3] = {0x40000, 0x50000, 0};
    ss_Vec_UnitToward(from, to, from);
    EXPECT_EQ(from[0], 0x9999);
    EXPECT_EQ(from[1], 0xCCCC);
}

// The rules, from the squared distance on: the root of each long with the negative rule, the
// length put together from both, and the clamped truncating quotient.
u32 ref_isqrt(u32 v) {
    if (static_cast<s32>(v) < 0) v &= 0x3FF;
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) r--;
    while ((r + 1) * (r + 1) <= v) r++;
    return static_cast<u32>(r);
}
s32 ref_div(i128 n, s64 d) {
    if (d == 0) return n >= 0 ? 0x7FFFFFFF : static_cast<s32>(0x80000000u);
    i128 q = n / d;
    if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (q < -static_cast<i128>(0x80000000u)) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(q);
}

TEST_F(SsUtil, UnitTowardFollowsItsRulesAndTheTrueDirectionBelow2To31) {
    std::mt19937 rng(4301);
    int near_checked = 0;
    for (int i = 0; i < 300000; i++) {
        s32 from[3], to[3];
        int bits = 8 + static_cast<int>(rng() % 24); // distances from tiny to the whole range
        for (int k = 0; k < 3; k++) {
            from[k] = static_cast<s32>(rng());
            u32 span = bits >= 32 ? 0xFFFFFFFFu : (1u << bits);
            to[k] = static_cast<s32>(static_cast<u32>(from[k]) + rng() % span - span / 2);
        }
        s64 d[3];
        u128 s = 0;
        for (int k = 0; k < 3; k++) {
            d[k] = static_cast<s32>(static_cast<u32>(to[k]) - static_cast<u32>(from[k]));
            s += static_cast<u128>(static_cast<i128>(d[k]) * d[k]);
        }
        u32 hi = ref_isqrt(static_cast<u32>(s >> 32)), lo = ref_isqrt(static_cast<u32>(s));
        s64 len = static_cast<s32>((hi << 16) | (lo & 0xFFFF));
        s32 out[3];
        ASSERT_EQ(ss_Vec_UnitTowardDist(from, to, out), hi);
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(out[k], ref_div(static_cast<i128>(d[k]) * 65536, len)) << i << " " << k;
        if (s < (1ull << 31) && len > 0) {
            // The true length, rounded down: the quotients lie between d / sqrt(s) and d / len.
            double L = std::sqrt(static_cast<double>(s));
            ASSERT_LE(static_cast<double>(len), L);
            ASSERT_GT(static_cast<double>(len) + 1, L);
            for (int k = 0; k < 3; k++) {
                double lo_q = d[k] * 65536.0 / L, hi_q = d[k] * 65536.0 / static_cast<double>(len);
                if (lo_q > hi_q) std::swap(lo_q, hi_q);
                ASSERT_GE(out[k], std::floor(lo_q) - 1);
                ASSERT_LE(out[k], std::ceil(hi_q) + 1);
            }
            near_checked++;
        }
    }
    EXPECT_GT(near_checked, 1000);
}

// --- Angles ----------------------------------------------------------------------------------

TEST_F(SsUtil, TurningTowardAndDifferences) {
    struct {
        u32 cur, tgt;
        s32 step;
        u32 want;
    } turns[] = {
        {0xFFF0, 0x0010, 0x40, 0x0030},         // the short way over the wrap ...
        {0x0030, 0x0010, 0x40, 0x0010},         // ... past the target, then snapped back onto it
        {0x1000, 0x1010, 0x40, 0x1010},         // within a step: snapped
        {0x1000, 0x3000, 0x200, 0x1200},        // up
        {0x3000, 0x1000, 0x200, 0x2E00},        // down
        {0x1234, 0x1234, 0x200, 0x1234},        // already there
        {0x0000, 0x8000, 0x10, 0xFFFFFFF0u},    // half a turn from below: down, sign-extended
        {0x8000, 0x0000, 0x10, 0xFFFF8010u},    // from above: up
        {0x7FF0, 0x8010, 0x40, 0x8010},         // snapped
        {0x7FF0, 0x9000, 0x40, 0xFFFF8030u},    // up, sign-extended
        {0x1234FFF0, 0xABCD0010, 0x40, 0x0030}, // only the low 16 bits count
        {0x1000, 0x2000, -5, 0x1000 - 5},       // a negative step never snaps
    };
    for (const auto &t : turns)
        EXPECT_EQ(ss_Angle_TurnToward(t.cur, t.tgt, t.step), t.want)
            << std::hex << t.cur << " " << t.tgt << " " << t.step;
    struct {
        u32 a, b;
        s32 want;
    } diffs[] = {
        {0xFFF0, 0x0010, 32},     {0, 0x8000, -32768}, {0x0010, 0xFFF0, -32}, {5, 5, 0},
        {0x10000, 0x7FFF, 32767},
    };
    for (const auto &d : diffs) EXPECT_EQ(ss_Angle_Diff(d.a, d.b), d.want) << d.a << " " << d.b;
}

// --- Copy and fill ---------------------------------------------------------------------------

TEST_F(SsUtil, FillsAndCopiesWorkPerElementOnChipAliasesAndAdvanceUnmaskedCursors) {
    memw_bump();
    const u32 seq = g_memw_seq;
    u32 c = 0x25E01000u;
    ss_Mem_Fill16(&c, 0xAB1234, 3);
    EXPECT_EQ(c, 0x25E01006u);
    const u8 w16[] = {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x00};
    for (u32 i = 0; i < sizeof w16; i++) EXPECT_EQ(mem_r8(0x05E01000u + i), w16[i]) << i;
    EXPECT_EQ(g_memw_chunk[(0x05E01000u - MEMW_BASE) >> 8], seq);

    // Odd addresses, one element at a time.
    c = 0x25E01101u;
    ss_Mem_Fill32(&c, 0xCAFEF00Du, 2);
    EXPECT_EQ(c, 0x25E01109u);
    EXPECT_EQ(mem_r32(0x05E01101u), 0xCAFEF00Du);
    EXPECT_EQ(mem_r32(0x05E01105u), 0xCAFEF00Du);
    c = 0x060C0003u;
    ss_Mem_Fill8(&c, 0x1FF, 2);
    EXPECT_EQ(c, 0x060C0005u);
    EXPECT_EQ(mem_r16(0x060C0003u), 0xFFFFu);

    // A count of 0 writes nothing and moves no cursor.
    u32 s = 0x060C0000u, d = 0x25E01200u;
    ss_Mem_Copy32(&s, &d, 0);
    ss_Mem_Copy8(&s, &d, 0);
    ss_Mem_Fill16(&d, 0x5555, 0);
    EXPECT_EQ(s, 0x060C0000u);
    EXPECT_EQ(d, 0x25E01200u);
    EXPECT_EQ(mem_r32(0x05E01200u), 0u);

    // Copies keep big-endian data as it is.
    const u8 src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    mem_write(0x060C0020u, src, sizeof src);
    struct {
        void (*fn)(u32 *, u32 *, u32);
        u32 count, width;
    } copies[] = {{ss_Mem_Copy8, 12, 1}, {ss_Mem_Copy16, 6, 2}, {ss_Mem_Copy32, 3, 4}};
    for (const auto &k : copies) {
        mem_fill(0x05E01300u, 0, 16);
        s = 0x060C0020u;
        d = 0x25E01301u;
        k.fn(&s, &d, k.count);
        EXPECT_EQ(s, 0x060C0020u + k.count * k.width);
        EXPECT_EQ(d, 0x25E01301u + k.count * k.width);
        EXPECT_EQ(mem_equal(0x05E01301u, src, sizeof src), 1) << k.width;
        EXPECT_EQ(mem_r8(0x05E01300u), 0);
        EXPECT_EQ(mem_r8(0x05E0130Du), 0);
    }
    // An overlapping copy upward repeats the first element, as a forward copy does.
    s = 0x060C0020u;
    d = 0x060C0022u;
    ss_Mem_Copy16(&s, &d, 4);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(mem_r16(0x060C0020u + 2 * i), 0x0102u) << i;
    // Cursors wrap at 2^32 and every element's address is masked by itself.
    c = 0xFFFFFFFEu;
    ss_Mem_Fill8(&c, 0x77, 4);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(mem_r8(0x07FFFFFEu), 0x77);
    EXPECT_EQ(mem_r8(0x07FFFFFFu), 0x77);
    EXPECT_EQ(mem_r16(0), 0x7777u);
}

// --- Colours ---------------------------------------------------------------------------------

TEST_F(SsUtil, BlendsInEighths) {
    const u32 from = 0x060C0000u, to = 0x060C0100u, dst = 0x060C0200u;
    const u16 fc[8] = {0x7FFF, 0x801F, 0x03E0, 0xFC00, 0x1234, 0x0000, 0x7FFF, 0x4210};
    const u16 tc[8] = {0x0000, 0x7FFF, 0x7C1F, 0x83E0, 0x4321, 0x7FFF, 0x7FFF, 0x0421};
    for (u32 i = 0; i < 8; i++) {
        mem_w16(from + 2 * i, fc[i]);
        mem_w16(to + 2 * i, tc[i]);
    }
    auto channel_blend = [](u16 a, u16 b, u32 w) {
        u32 r = ((a & 0x1F) * (8 - w) + (b & 0x1F) * w) >> 3;
        u32 g = (((a >> 5) & 0x1F) * (8 - w) + ((b >> 5) & 0x1F) * w) >> 3;
        u32 bl = (((a >> 10) & 0x1F) * (8 - w) + ((b >> 10) & 0x1F) * w) >> 3;
        return static_cast<u16>(r | (g << 5) | (bl << 10));
    };
    for (u32 w = 0; w <= 8; w++) {
        mem_fill(dst, 0xEE, 32);
        ss_Pal_Blend(2, dst, to, from, w | 0xABCD0000u); // only the low 16 bits of the weight
        for (u32 i = 0; i < 8; i++)
            EXPECT_EQ(mem_r16(dst + 2 * i), channel_blend(fc[i], tc[i], w)) << w << " " << i;
        EXPECT_EQ(mem_r16(dst + 16), 0xEEEEu); // 2 groups of 4
    }
    ss_Pal_Blend(1, dst, to, from, 4);
    EXPECT_EQ(mem_r16(dst), 0x3DEFu);     // half way from white to black
    EXPECT_EQ(mem_r16(dst + 2), 0x3DFFu); // 0x801F toward white: bit 15 is dropped
    // In place, and nothing for 0 groups.
    ss_Pal_Blend(2, from, to, from, 8);
    for (u32 i = 0; i < 8; i++) EXPECT_EQ(mem_r16(from + 2 * i), tc[i] & 0x7FFF) << i;
    mem_fill(dst, 0xEE, 32);
    ss_Pal_Blend(0, dst, to, from, 3);
    EXPECT_EQ(mem_r16(dst), 0xEEEEu);
}

TEST_F(SsUtil, FadeRowsCloseInOnTheTargetRowByRow) {
    const u32 table = 0x060C0400u, target = 0x060C0600u;
    struct {
        u16 row0, target;
        u16 rows[7];
    } cases[] = {
        {0x0000, 0x7FFF, {0x8C63, 0xA94A, 0xC631, 0xE318, 0xF39C, 0xFBDE, 0xFBDE}},
        {0x7FFF, 0x0000, {0xEF7B, 0xD294, 0xB18C, 0x98C6, 0x8842, 0x8000, 0x8000}},
    };
    for (const auto &k : cases) {
        for (u32 j = 0; j < 16; j++) mem_w16(table + 2 * j, k.row0);
        mem_fill(table + 32, 0xEE, 7 * 32);
        mem_w16(target, k.target);
        ss_Pal_BuildFade(table, target);
        for (u32 j = 0; j < 16; j++) {
            EXPECT_EQ(mem_r16(table + 2 * j), k.row0); // row 0 is never written
            for (u32 r = 1; r <= 7; r++)
                EXPECT_EQ(mem_r16(table + 32 * r + 2 * j), k.rows[r - 1]) << r << " " << j;
        }
    }
    // Every entry is blended on its own, the target read again each time.
    for (u32 j = 0; j < 16; j++) mem_w16(table + 2 * j, static_cast<u16>(j * 0x0421));
    mem_w16(target, 0x0000);
    ss_Pal_BuildFade(table, target);
    EXPECT_EQ(mem_r16(table + 32 + 2 * 8), 0x8000u | (7u * 8 / 8) * 0x0421u); // 8*7/8 = 7
    EXPECT_EQ(mem_r16(table + 32 + 2 * 15), 0x8000u | ((15u * 7) >> 3) * 0x0421u);
}

} // namespace
