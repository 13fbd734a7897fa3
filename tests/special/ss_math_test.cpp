// The stage's fixed-point math against double precision and the rules it is written from, and
// the matrix stack against a double model that turns by the same table sines.
#include "special/ss_math.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "tests/special/ss_stage_image.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const double PI = 3.14159265358979323846;

class SsMath : public ::testing::Test {
  protected:
    // gtest runs this ahead of each test body. The tests that use the matrix stack still call
    // ss_Mtx_Init themselves, as this does not stand in for it.
    void SetUp() override { ss_image::reset(); }
};

// --- Tables ----------------------------------------------------------------------------------

TEST_F(SsMath, EveryAngleLooksUpItsRoundedEntryAndStaysWithinATableStepOfTheSine) {
    for (u32 a = 0; a < 65536; a++) {
        // Adding 8 before the shift by 4 rounds to the nearest of 4096 entries, halves upward:
        // angle 7 gives entry 0, angle 8 gives entry 1. The mask wraps the top of the turn, so
        // 0xFFF8 + 8 = 0x10000 gives entry 0 and not 4096.
        int e = static_cast<int>(((a + 8) >> 4) & 0xFFF);
        // The cosine is the sine a quarter turn on, which is 1024 entries. The index runs up to
        // 4095 + 1024 = 5119, so sine_entry has to accept values past one turn.
        s32 s = ss_image::sine_entry(e), c = ss_image::sine_entry(e + 1024);
        ASSERT_EQ(ss_Math_SinTable(a), s) << a;
        ASSERT_EQ(ss_Math_CosTable(a), c) << a;
        // Table entries hold 1.0 as 16384. Four times that is 0x10000, the 16.16 form that the
        // plain Sin and Cos return.
        ASSERT_EQ(ss_Math_Sin(a), 4 * s) << a;
        ASSERT_EQ(ss_Math_Cos(a), 4 * c) << a;
        s32 ts = 0, tc = 0, fs = 0, fc = 0;
        u32 off = 0;
        ss_Math_SinCosTable(a, &ts, &tc, &off);
        ss_Math_SinCos(a, &fs, &fc);
        ASSERT_EQ(ts, s);
        ASSERT_EQ(tc, c);
        // The offset output is twice the sine's entry index, without the cosine's quarter turn:
        // angle 0x4000 has entry 1024 and offset 2048.
        ASSERT_EQ(off, 2u * e);
        ASSERT_EQ(fs, 4 * s);
        ASSERT_EQ(fc, 4 * c);
        // Half a table step of angle moves the sine by at most 16384 * 2 pi / 8192, plus the
        // truncation.
        double th = 2.0 * PI * a / 65536.0;
        // The bound is 16384 * 2 pi / 8192 = 12.57 for the angle rounding plus 1 for truncation,
        // which makes 13.57.
        ASSERT_NEAR(s, 16384.0 * std::sin(th), 13.6) << a;
        ASSERT_NEAR(c, 16384.0 * std::cos(th), 13.6) << a;
    }
}

TEST_F(SsMath, LookupEdges) {
    // sin_table is in table units, sin and cos are four times as fine. Angle 8 is the first to
    // reach entry 1, where 16384 * sin(2 pi / 4096) = 25.13 is cut to 25, and the cosine, just
    // under 16384, is cut to 16383.
    struct {
        u32 angle;
        s32 sin_table, sin, cos;
    } cases[] = {
        {0, 0, 0, 0x10000},
        {7, 0, 0, 0x10000},
        {8, 25, 100, 4 * 16383},
        {0xFFF8, 0, 0, 0x10000},
        {0xFFFF, 0, 0, 0x10000},
        {0x4000, 16384, 0x10000, 0},
        {0x8000, 0, 0, -0x10000},
        {0xC000, -16384, -0x10000, 0},
        {0x12344000, 16384, 0x10000, 0}, // only the low 16 bits count
        {0xFFFFFFF8u, 0, 0, 0x10000},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(ss_Math_SinTable(k.angle), k.sin_table) << std::hex << k.angle;
        EXPECT_EQ(ss_Math_Sin(k.angle), k.sin) << std::hex << k.angle;
        EXPECT_EQ(ss_Math_Cos(k.angle), k.cos) << std::hex << k.angle;
    }
    // Absent outputs are skipped.
    s32 c = 0;
    ss_Math_SinCosTable(0x4000, nullptr, &c, nullptr);
    EXPECT_EQ(c, 0);
    ss_Math_SinCos(0, nullptr, nullptr);
}

// --- Arctangent ------------------------------------------------------------------------------

u32 angle_diff(u32 a, u32 b) {
    // The difference is taken modulo a full turn and then the shorter way round. For 0xFFFF
    // against 1, d is 0xFFFE and the result 2; a plain difference would put two angles on either
    // side of zero almost a turn apart.
    u32 d = (a - b) & 0xFFFF;
    return d > 0x8000 ? 0x10000 - d : d;
}

TEST_F(SsMath, ArctangentFollowsAtan2OverAGridAndTheAxes) {
    std::mt19937 rng(43);
    // The ASSERT macros return from the enclosing function, here the lambda, so a failed pair ends
    // its own check while the loops below carry on.
    auto check = [](s32 a, s32 b) {
        // The first argument is the x part and the second the y part, the reverse of std::atan2's
        // order. Half a turn is 32768 units.
        double ref = std::atan2(static_cast<double>(b), static_cast<double>(a)) * 32768.0 / PI;
        // std::atan2 gives negative angles for the lower half plane. Masking the signed value
        // brings them into 0..0xFFFF: straight down is -16384, which becomes 0xC000.
        u32 want = static_cast<u32>(static_cast<s64>(std::lround(ref)) & 0xFFFF);
        u32 got = ss_Math_Atan2(a, b);
        ASSERT_LE(got, 0xFFFFu);
        ASSERT_LE(angle_diff(got, want), 3u) << a << ", " << b;
        ASSERT_EQ(ss_Math_Atan2C(a, b), got);
    };
    for (int i = 0; i < 200000; i++) {
        // The width is drawn first, so short vectors come up as often as long ones. With 4 bits
        // the parts run from -8 to 7; a uniform draw over 30 bits would hardly ever give small
        // values.
        int bits = 1 + static_cast<int>(rng() % 30);
        s32 a = static_cast<s32>(rng() % (1u << bits)) - static_cast<s32>(1u << (bits - 1));
        s32 b = static_cast<s32>(rng() % (1u << bits)) - static_cast<s32>(1u << (bits - 1));
        // The zero vector has no direction to compare with. Its fixed result, 0x3FFF, is pinned in
        // the next test.
        if (a == 0 && b == 0) continue;
        check(a, b);
    }
    // The negative end stops at -0x7FFFFFFF because check(v, -v) negates each value, and the
    // negation of -0x80000000 does not fit in an s32.
    for (s32 v : {1, 7, 0x10000, 0x7FFFFFFF, -1, -0x10000, -0x7FFFFFFF}) {
        check(v, 0);
        check(0, v);
        check(v, v);
        check(v, -v);
    }
}

TEST_F(SsMath, ArctangentOctantsAndTheZeroVector) {
    // The first eight rows are the axes and diagonals. The last eight lie just off an axis: atan(1
    // / 4096) is 2.55 units, rounded to 3, and the rows mirror that offset to both sides of all
    // four axes.
    struct {
        s32 a, b;
        u32 want;
    } cases[] = {
        {1, 0, 0},         {0, 1, 0x4000},     {-1, 0, 0x8000},        {0, -1, 0xC000},
        {1, 1, 0x2000},    {-1, 1, 0x6000},    {-1, -1, 0xA000},       {1, -1, 0xE000},
        {0, 0, 0x3FFF}, // the masked address reads the last sine entry, 16383
        {4096, 1, 3},      {4096, -1, 0xFFFD}, {-4096, 1, 0x8000 - 3}, {-4096, -1, 0x8000 + 3},
        {1, 4096, 0x3FFD}, {-1, 4096, 0x4003}, {1, -4096, 0xC003},     {-1, -4096, 0xBFFD},
    };
    for (const auto &k : cases) EXPECT_EQ(ss_Math_Atan2(k.a, k.b), k.want) << k.a << ", " << k.b;
}

// --- Roots and lengths -----------------------------------------------------------------------

u32 floor_sqrt(u64 v) {
    // The double root is only a first guess, as a large u64 does not fit a double exactly; the
    // loops then step it to the floor. r is 64 bits wide so that for r = 65535 the square of r + 1
    // is 2^32. In 32 bits it would wrap to 0 and the upward loop would run on.
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) r--;
    while ((r + 1) * (r + 1) <= v) r++;
    return static_cast<u32>(r);
}

TEST_F(SsMath, SquareRootsAreTheFloorExhaustivelyTo2To20AndRandomlyBeyond) {
    for (u32 v = 0; v <= (1u << 20); v++) {
        u32 want = floor_sqrt(v);
        ASSERT_EQ(ss_Math_Isqrt(v), want) << v;
        ASSERT_EQ(ss_Math_Isqrt32(v), want) << v;
        // For a 16.16 argument the root in 16.16 is sqrt(v) * 256. The function shifts the
        // whole-number root, so the low eight bits of the result are zero.
        ASSERT_EQ(ss_Math_Fsqrt(v), want << 8) << v;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 500000; i++) {
        u32 v = static_cast<u32>(rng());
        ASSERT_EQ(ss_Math_Isqrt32(v), floor_sqrt(v)) << v;
        // A negative argument keeps its low ten bits only.
        u32 want = static_cast<s32>(v) < 0 ? floor_sqrt(v & 0x3FF) : floor_sqrt(v);
        ASSERT_EQ(ss_Math_Isqrt(v), want) << v;
    }
    // The two roots part at the sign bit. Isqrt sees 0x80000000 as negative with low ten bits 0,
    // giving 0, and 0xFFFFFFFF as 1023, giving 31; Isqrt32 takes both as unsigned.
    struct {
        u32 v, isqrt, isqrt32;
    } edges[] = {
        {15, 3, 3},
        {16, 4, 4},
        {1023, 31, 31},
        {1024, 32, 32},
        {0xFFFF, 255, 255},
        {0x10000, 256, 256},
        {0x7FFFFFFF, 46340, 46340},
        {0x80000000u, 0, 46340},
        {0xFFFFFFFFu, 31, 65535},
    };
    for (const auto &e : edges) {
        EXPECT_EQ(ss_Math_Isqrt(e.v), e.isqrt) << std::hex << e.v;
        EXPECT_EQ(ss_Math_Isqrt32(e.v), e.isqrt32) << std::hex << e.v;
    }
    // 2.0 in 16.16 is 131072, whose floor root is 362 = 0x16A, so the result is 0x16A00, about
    // 1.414.
    EXPECT_EQ(ss_Math_Fsqrt(0x20000), 0x16A00u);
}

TEST_F(SsMath, DistancesUseTheLow16BitsAndClampedLengthsReturnTheWholeLimit) {
    EXPECT_EQ(ss_Math_Distance2D(0, 0, 3, 4), 5u);
    // Cut to signed 16 bits these are -3 and 4, hence 5.
    EXPECT_EQ(ss_Math_Distance2D(0x10003, 7, 0x20000, 0x5000B), 5u); // differences 0xFFFD, 0x50004
    // Each square is 2^30 and the sum sets the sign bit. Its low ten bits are zero, so the root is
    // 0.
    EXPECT_EQ(ss_Math_Distance2D(0, 0, -32768, -32768), 0u); // 0x80000000: the negative-root rule
    EXPECT_EQ(ss_Math_Length3D(2, 3, 6), 7u);
    EXPECT_EQ(ss_Math_Length3D(0x10002, -3, 0x7FFF0006), 7u);
    // want2 leaves z out, want3 takes it in. The comparison is between squares, so a negative
    // limit works by its magnitude: -1 squares to 1, is reached, and comes back as -1. In the last
    // row three squares of 32767 add up to 3221028867, which a signed 32-bit sum would turn
    // negative and so below the limit.
    struct {
        s32 x, y, z, limit, want2, want3;
    } cases[] = {
        {3, 4, 0, 5, 5, 5},                            // the sum reaches the limit: the limit
        {3, 4, 0, 6, 5, 5},                            // below: the length
        {3, 4, 12, 14, 5, 13},                         // 169 < 196
        {3, 4, 12, 13, 5, 13},                         // 3D: the sum reaches 169
        {6, 1, 1, 6, 6, 6},                            // one square alone reaches the limit
        {3, 4, 0, 0x12340006, 5, 5},                   // the limit counts by its low 16 bits ...
        {3, 4, 0, 0x12340005, 0x12340005, 0x12340005}, // ... and comes back whole
        {-32768, -32768, 0, -1, -1, -1},
        {0, 0, 0, 0, 0, 0},
        {-32767, -32767, -32767, -32768, -32768, -32768}, // the sums of squares do not wrap
    };
    for (const auto &k : cases) {
        EXPECT_EQ(ss_Math_Length2DClamp(k.x, k.y, k.limit), k.want2) << k.x << "," << k.y;
        EXPECT_EQ(ss_Math_Length3DClamp(k.x, k.y, k.z, k.limit), k.want3) << k.x << "," << k.z;
    }
}

TEST_F(SsMath, Normalising) {
    // Quotients are cut toward zero: 0.6 is 39321.6 units and gives 0x9999, or -0x9999 for the
    // negative part. With length 0 each part saturates by its sign, and a zero part counts as
    // positive. In the last row 32767 squared is 0x3FFF0001; in 16.16 only its low 32 bits,
    // 0x00010000, remain, so the length comes out as 1.0 and x is unchanged.
    struct {
        s32 x, y, len, nx, ny;
    } cases[] = {
        {0x30000, 0x40000, 0x50000, 0x9999, 0xCCCC},
        {-0x30000, 0x40000, 0x50000, -0x9999, 0xCCCC},
        {0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {-5, 0, 0, static_cast<s32>(0x80000000u), 0x7FFFFFFF}, // a tiny vector has length 0
        {0x10000, 0, 0x10000, 0x10000, 0},
        {0x7FFF0000, 0, 0x10000, 0x7FFF0000, 0}, // the shifted square is cut to 32 bits
    };
    for (const auto &k : cases) {
        s32 x = k.x, y = k.y;
        EXPECT_EQ(ss_Math_Normalize2DLen(&x, &y), k.len) << k.x << "," << k.y;
        EXPECT_EQ(x, k.nx);
        EXPECT_EQ(y, k.ny);
        // The first call overwrote x and y, so the inputs are loaded again before the second
        // variant runs.
        x = k.x, y = k.y;
        EXPECT_EQ(ss_Math_Normalize2D(&x, &y), k.len);
    }
    EXPECT_EQ(ss_Math_ReturnZero(), 0);
    EXPECT_EQ(ss_Cache_ReadCcr(), 1u);
}

// --- Matrix stack ----------------------------------------------------------------------------

struct dmat {
    double m[3][4];
};

// Elements stay in raw 16.16 units, undivided, so differences from the model read directly as
// units of the last place. Column 3 is the translation.
dmat read_current(void) {
    dmat d;
    u32 m = ss_mtx_current();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) d.m[r][c] = mem_rs32(ss_mtx_el(m, r, c));
    return d;
}

dmat unit(void) {
    dmat d{};
    for (int i = 0; i < 3; i++) d.m[i][i] = 65536.0;
    return d;
}

TEST_F(SsMath, RandomOperationSequencesFollowADoubleModel) {
    std::mt19937 rng(4343);
    for (int run = 0; run < 300; run++) {
        ss_Mtx_Init();
        std::vector<dmat> st{unit()};
        int ops = 0;
        double worst = 0;
        for (int step = 0; step < 60; step++) {
            // This reference dies when push_back moves the vector's storage or pop_back drops the
            // entry. The push and pop branches therefore do not use it afterwards, and the
            // comparison below goes through st.back() again.
            dmat &m = st.back();
            u32 op = rng() % 8;
            u32 angle = rng() & 0xFFFF;
            // Turns columns i and j of the rotation part and leaves the translation alone. p and q
            // are read before either column is written. The sines come from the functions under
            // test, so the table's own error does not count against the matrix. The y rotation
            // passes (2, 0), not (0, 2), which sets the direction of its turn.
            auto rot = [&](int i, int j) {
                double s = ss_Math_Sin(angle) / 65536.0, c = ss_Math_Cos(angle) / 65536.0;
                for (int r = 0; r < 3; r++) {
                    double p = m.m[r][i], q = m.m[r][j];
                    m.m[r][i] = c * p + s * q;
                    m.m[r][j] = c * q - s * p;
                }
            };
            if (op == 0) {
                ss_Mtx_RotX(angle);
                rot(1, 2);
            } else if (op == 1) {
                ss_Mtx_RotY(angle);
                rot(2, 0);
            } else if (op == 2) {
                ss_Mtx_RotZ(angle);
                rot(0, 1);
            } else if (op == 3) {
                s32 v[3];
                // Each part lies from -4.0 to just under 4.0.
                for (s32 &x : v) x = static_cast<s32>(rng() % 0x80000) - 0x40000;
                ss_Mtx_Translate(v[0], v[1], v[2]);
                // The offset is taken along the matrix's own axes: each row's translation grows by
                // that row's rotation part times v.
                for (int r = 0; r < 3; r++)
                    m.m[r][3] += (v[0] * m.m[r][0] + v[1] * m.m[r][1] + v[2] * m.m[r][2]) / 65536.0;
            } else if (op == 4) {
                s32 v[3];
                // Factors run from 0.75 to just under 1.25, so long sequences do not blow the
                // elements up quickly.
                for (s32 &x : v) x = 0xC000 + static_cast<s32>(rng() % 0x8000);
                ss_Mtx_Scale(v[0], v[1], v[2]);
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) m.m[r][c] = m.m[r][c] * v[c] / 65536.0;
            } else if (op == 5 && st.size() < 30) {
                ss_Mtx_Push();
                st.push_back(st.back());
            } else if (op == 6 && st.size() < 30) {
                ss_Mtx_PushUnit();
                st.push_back(unit());
            } else if (op == 7 && st.size() > 1) {
                ss_Mtx_Pop();
                st.pop_back();
            } else {
                // Reached when a push would pass 30 entries or a pop would take the last one.
                // Nothing was done, so the step is not counted in ops. The cap holds the depth to
                // 29, short of the top slot at depth 39 where the pointer stops moving.
                continue;
            }
            ops++;
            // The model starts with one entry at depth 0, so the depth is one less than its size.
            ASSERT_EQ(ss_rd(SV_ss_mtx_depth), static_cast<s16>(st.size() - 1));
            ASSERT_EQ(ss_mtx_current(), ST_ss_mtx_stack.addr + SS_MTX_SLOT_SIZE * (st.size() - 1));
            dmat got = read_current();
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 4; c++) {
                    // worst is kept over the whole run, even for entries popped since, while its
                    // limit grows with ops.
                    double e = std::fabs(got.m[r][c] - st.back().m[r][c]);
                    if (e > worst) worst = e;
                }
            // Each product sum rounds down by less than one unit, and the translations carry the
            // rotation part's error along (about two units an operation seen at worst).
            ASSERT_LE(worst, 4.0 * ops) << "run " << run << " after " << ops << " operations";
        }
    }
}

TEST_F(SsMath, ExactMatrixCases) {
    ss_Mtx_Init();
    EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 0);
    EXPECT_EQ(ss_mtx_current(), 0x06041BC0u);
    ss_Mtx_Pop(); // at depth 0: nothing
    EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 0);
    EXPECT_EQ(ss_mtx_current(), 0x06041BC0u);

    ss_Mtx_RotX(0x4000);
    // m is the bottom slot's address. It stays good for the checks after the second ss_Mtx_Init,
    // which returns to the same slot.
    u32 m = ss_mtx_current();
    // With sine 1 and cosine 0 the y column takes the old z column, and the z column takes the
    // negated old y column.
    const s32 want[3][4] = {{0x10000, 0, 0, 0}, {0, 0, -0x10000, 0}, {0, 0x10000, 0, 0}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(mem_rs32(ss_mtx_el(m, r, c)), want[r][c]) << r << c;

    // A push copies, a pop leaves the slot's contents as they are.
    ss_Mtx_Push();
    // One slot is 3 x 4 longs, 0x30 bytes.
    EXPECT_EQ(ss_mtx_current(), 0x06041BF0u);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 2, 1)), 0x10000);
    ss_Mtx_Translate(0x10000, 0x20000, 0x30000); // along the turned axes: y' = -z, z' = y
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 0, 3)), 0x10000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 1, 3)), -0x30000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 2, 3)), 0x20000);
    // Scaling works on columns: x by 2, y by one half, z by -1. The -0x10000 at row 1, column 2
    // therefore becomes +0x10000.
    ss_Mtx_Scale(0x20000, 0x8000, -0x10000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 0, 0)), 0x20000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 2, 1)), 0x8000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 1, 2)), 0x10000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 2, 3)), 0x20000); // translation untouched
    ss_Mtx_Pop();
    EXPECT_EQ(ss_mtx_current(), 0x06041BC0u);
    EXPECT_EQ(mem_rs32(ss_mtx_el(0x06041BF0u, 0, 0)), 0x20000);
    // Rounding is toward minus infinity, once after the sum.
    ss_Mtx_Init();
    ss_Mtx_Scale(-1, 0x18000, 1);
    EXPECT_EQ(mem_rs32(ss_mtx_el(m, 0, 0)), -1); // -0x10000 >> 16
    EXPECT_EQ(mem_rs32(ss_mtx_el(m, 1, 1)), 0x18000);
    EXPECT_EQ(mem_rs32(ss_mtx_el(m, 2, 2)), 1);
    ss_Mtx_Scale(0x8000, 1, 1);
    // Cutting toward zero would give 0 here.
    EXPECT_EQ(mem_rs32(ss_mtx_el(m, 0, 0)), -1); // -0x8000 >> 16
}

// Three points through a matrix with every element set, written z, then y, then x.
TEST_F(SsMath, TransformPointsWritesZYXAndRotateVectorsSkipsTheTranslation) {
    ss_Mtx_Init();
    u32 m = ss_mtx_current();
    const s32 el[3][4] = {{0x10000, 0x20000, 0, 0x50000},
                          {0, 0x10000, 0x30000, -0x10000},
                          {0x8000, 0, 0x10000, 0x70000}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) mem_w32(ss_mtx_el(m, r, c), static_cast<u32>(el[r][c]));
    const s32 pts[2][3] = {{0x10000, 0x20000, 0x30000}, {-0x10000, 0x8000, 0}};
    const u32 src = 0x060C0000u, dst = 0x060C1000u;
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < 3; k++) mem_w32(src + 12u * p + 4u * k, static_cast<u32>(pts[p][k]));
    // Two points fill 24 bytes; the rest of the fill is there to show a write beyond them.
    mem_fill(dst, 0xEE, 40);
    ss_Mtx_TransformPoints(2, src, dst);
    // The first point is (1, 2, 3): x' = 1 + 2 * 2 = 5, y' = 2 + 3 * 3 = 11 = 0xB, z' = 0.5 + 3 =
    // 3.5, each added to its row's translation. The second is (-1, 0.5, 0).
    const s32 want[2][3] = {{0x50000 + 0x50000, -0x10000 + 0xB0000, 0x70000 + 0x38000},
                            {0x50000 + 0, -0x10000 + 0x8000, 0x70000 - 0x8000}};
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(mem_rs32(dst + 12u * p + 4u * k), want[p][k]);
    EXPECT_EQ(mem_r32(dst + 24), 0xEEEEEEEEu); // n points and no more
    // The same point gives the same sums without the translation column.
    ss_Mtx_RotateVectors(1, src, dst);
    EXPECT_EQ(mem_rs32(dst + 0), 0x50000);
    EXPECT_EQ(mem_rs32(dst + 4), 0xB0000);
    EXPECT_EQ(mem_rs32(dst + 8), 0x38000);
    ss_Mtx_TransformPoints(0, src, dst + 12); // nothing
    // Still the second point of the first call: the single rotated vector did not reach it, and a
    // count of 0 writes nothing.
    EXPECT_EQ(mem_rs32(dst + 12), want[1][0]);

    // In place the order shows: z' is written first and y' then reads it, x' reads y' and z'.
    ss_Mtx_TransformPoints(1, src, src);
    // In whole numbers z' = 10.5, then y' = -1 + 2 + 31.5 = 32.5, then x' = 5 + 1 + 65 = 71.
    // Reading all three parts first would give 10 for both y' and x', so a change in the order of
    // reads and writes fails here.
    s32 z = 0x70000 + 0x8000 + 0x30000; // 0.5x + z + tz
    s32 y = -0x10000 + 0x20000 + 3 * z; // y + 3z' + ty
    s32 x = 0x50000 + 0x10000 + 2 * y;  // x + 2y' + tx
    EXPECT_EQ(mem_rs32(src + 8), z);
    EXPECT_EQ(mem_rs32(src + 4), y);
    EXPECT_EQ(mem_rs32(src + 0), x);
}

TEST_F(SsMath, PushesPastTheSlotAreaStayOnTheTopSlot) {
    // Slots 0 to 39 end at 0x06042340. A 41st slot would run up to 0x06042370, over the start of
    // this block, so the fill pattern shows any such write.
    const u32 light = 0x06042350u;
    mem_fill(light, 0x5A, 0x100);
    ss_Mtx_Init();
    // Marks the bottom matrix, so that the end of the test can tell it was not overwritten.
    ss_Mtx_RotZ(0x2000);
    std::string err = test_stderr_of([] {
        // The depth reaches 39 after 39 pushes. The six that follow alternate between the two
        // kinds, so both meet the full stack three times.
        for (int i = 0; i < 45; i++) (i & 1) ? ss_Mtx_PushUnit() : ss_Mtx_Push();
    });
    EXPECT_NE(err.find("matrix stack is full"), std::string::npos) << err;
    EXPECT_EQ(err.find("matrix stack is full"), err.rfind("matrix stack is full")); // once
    // The depth counts on although the pointer stands still, which lets 45 pops balance 45 pushes.
    EXPECT_EQ(ss_rd(SV_ss_mtx_depth), 45);
    EXPECT_EQ(ss_mtx_current(), SS_MTX_TOP_SLOT);
    for (u32 i = 0; i < 0x100; i++) ASSERT_EQ(mem_r8(light + i), 0x5A) << i;
    // Pops keep the pointer on the top slot down to depth 39, then walk down again.
    for (int d = 44; d >= 0; d--) {
        ss_Mtx_Pop();
        ASSERT_EQ(ss_rd(SV_ss_mtx_depth), d);
        u32 slot = static_cast<u32>(d < 39 ? d : 39);
        ASSERT_EQ(ss_mtx_current(), ST_ss_mtx_stack.addr + SS_MTX_SLOT_SIZE * slot) << d;
    }
    EXPECT_EQ(mem_rs32(ss_mtx_el(ST_ss_mtx_stack.addr, 0, 1)),
              -ss_Math_Sin(0x2000)); // the bottom kept
    // Checked again because the pops, too, must leave the memory behind the slots alone.
    for (u32 i = 0; i < 0x100; i++) ASSERT_EQ(mem_r8(light + i), 0x5A) << i;
}

} // namespace
