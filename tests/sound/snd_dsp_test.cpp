// DSP effect stage: program recognition by digest, coefficient and ring decoding, the impulse
// response of synthetic echo and reverb programs, quiet accounting, and the stage in the mix.
#include "sound/snd_chip_local.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 AREA = 0x40000; // the program area in sound RAM

void ram8(u32 off, u8 v) {
    mem_w8(MEM_SND_RAM + ((AREA + off) & 0x7FFFF), v);
}
void ram16(u32 off, u16 v) {
    ram8(off, u8(v >> 8));
    ram8(off + 1, u8(v));
}

u32 fnv1a(u32 from, u32 to) {
    return tu_fnv32_mem(TU_FNV32_BASIS, MEM_SND_RAM + AREA + from, to - from);
}

// Coefficient words: the value times 4096, shifted left by 3.
constexpr u16 ONE = 0x7FF8; // 4095/4096, the largest coefficient
u16 coef_word(double x) {
    return u16(s16(std::lround(x * 4096)) * 8);
}
u32 fbits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}
float coef_value(u16 w) {
    return float(s16(w) >> 3) / 4096.0f;
}

void set_coef(int k, u16 w) {
    ram16(0x40 + 2 * k, w);
}
void set_tap(int k, u16 t) {
    ram16(0xC0 + 2 * k, t);
}

// Step bytes of a made-up program: the echo section (steps 0-25) and, for the reverb program,
// its section (steps 26-71).
void put_steps(bool reverb, u8 seed) {
    for (u32 o = 0x140; o < 0x540; o++) ram8(o, 0);
    for (u32 o = 0x140; o < 0x210; o++) ram8(o, u8(o * 7 + seed));
    if (reverb)
        for (u32 o = 0x210; o < 0x380; o++) ram8(o, u8(o * 13 + seed));
}

class Dsp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        snd_synth_reset();
        snd_fx_off();
        v3d_warn_reset();
        // The digests of the two programs as the front end would take them from the disc.
        put_steps(true, 1);
        snd_fx_set_digests(fnv1a(0x140, 0x210), fnv1a(0x210, 0x380));
        for (u32 o = 0; o < 0x140; o++) ram8(o, 0);
    }
    void TearDown() override {
        snd_synth_force_portable(0);
        snd_fx_off();
    }
};

// Runs the stage over input in blocks of block samples; returns the four channels.
std::vector<std::vector<float>> process(const std::vector<float> &input, int block = 128) {
    std::vector<std::vector<float>> out(4, std::vector<float>(input.size()));
    float ret[SND_BLOCK][4];
    for (size_t at = 0; at < input.size(); at += size_t(block)) {
        int n = int(std::min(input.size() - at, size_t(block)));
        snd_fx_process_n(input.data() + at, ret, n);
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 4; c++) out[c][at + size_t(i)] = ret[i][c];
    }
    return out;
}

std::vector<int> nonzero_at(const std::vector<float> &v) {
    std::vector<int> at;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] != 0.0f) at.push_back(int(i));
    return at;
}

std::vector<float> impulse(size_t n, float height = 1000.0f) {
    std::vector<float> v(n, 0.0f);
    v[0] = height;
    return v;
}

// An echo program without feedback: the input goes to the output at once (c11) and, through
// the ring written at t0, again after t1 - t0 samples on channel 0 and t2 - t0 on channel 1.
void plain_delay(u16 t0, u16 t1, u16 t2, u8 ring_select) {
    put_steps(false, 1);
    ram8(0x20, ring_select);
    for (int k = 0; k < 64; k++) set_coef(k, 0);
    set_coef(5, ONE);
    set_coef(0, ONE);
    set_coef(10, ONE);
    set_coef(11, coef_word(0.5));
    set_coef(12, ONE);
    set_coef(13, ONE);
    set_tap(0, t0);
    set_tap(1, t1);
    set_tap(2, t2);
}

// --- Recognition -------------------------------------------------------------------------------

TEST_F(Dsp, ProgramsAreRecognisedByTheDigestsOfTheirSteps) {
    struct rec_case {
        const char *what;
        void (*setup)();
        int kind;
        bool warns;
        const char *name;
    } cases[] = {
        {"empty step list", [] {}, 0, false, "none"},
        {"echo program", [] { put_steps(false, 1); }, 1, false, "echo (VELKOKOR)"},
        {"special-stage program", [] { put_steps(true, 1); }, 2, false,
         "echo + multi-tap reverb (BONUSDSP)"},
        {"echo with a stray byte at step 26", [] { put_steps(false, 1), ram8(0x210, 1); }, 0, true,
         "none"},
        {"echo with a stray byte in its last step", [] { put_steps(false, 1), ram8(0x53F, 1); }, 0,
         true, "none"},
        {"special-stage program with a byte at step 72",
         [] { put_steps(true, 1), ram8(0x380, 0x40); }, 0, true, "none"},
        {"another echo", [] { put_steps(false, 2); }, 0, true, "none"},
        {"another reverb section", [] { put_steps(true, 1), ram8(0x300, 0xEE); }, 0, true, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 o = 0x140; o < 0x540; o++) ram8(o, 0);
        c.setup();
        v3d_warn_reset();
        testing::internal::CaptureStderr();
        int kind = snd_fx_load(AREA);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(snd_fx_kind(), c.kind);
        EXPECT_STREQ(snd_fx_name(), c.name);
        if (c.warns) {
            char want[96];
            std::snprintf(want, sizeof want,
                          "warning: sound: unknown DSP effect program (hash %08X): no effect\n",
                          fnv1a(0x140, 0x540));
            EXPECT_EQ(err, want);
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(Dsp, AnUnknownProgramWarnsOnlyOnce) {
    put_steps(false, 9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(snd_fx_load(AREA), 0);
    put_steps(false, 10);
    EXPECT_EQ(snd_fx_load(AREA), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(Dsp, OffAndUnknownProgramsGiveNoEffect) {
    plain_delay(0, 10, 20, 0);
    ASSERT_EQ(snd_fx_load(AREA), 1);
    snd_fx_off();
    EXPECT_EQ(snd_fx_kind(), 0);
    EXPECT_EQ(snd_fx_quiet(), 1);
    EXPECT_EQ(snd_fx_skip(10), 0);
    float ret[4][4];
    for (auto &f : ret)
        for (float &x : f) x = 5.0f;
    const float in[4] = {1000, 2000, 3000, 4000};
    EXPECT_EQ(snd_fx_process_n(in, ret, 4), 0);
    for (auto &f : ret)
        for (float x : f) EXPECT_EQ(x, 0.0f);
}

// --- Decoding and the echo -------------------------------------------------------------------

TEST_F(Dsp, CoefficientWordsKeepTheirTopThirteenBits) {
    // Output 0 of a sample with an empty ring is c12 x clamp(c11 x clamp(input x c5)).
    struct coef_case {
        u16 word;
        float value;
    } cases[] = {{0x8000, -1.0f},       {0x7FF8, 4095.0f / 4096}, {0x7FFF, 4095.0f / 4096},
                 {0x0008, 1.0f / 4096}, {0x0007, 0.0f},           {0xFFF8, -1.0f / 4096},
                 {0x4000, 0.5f},        {0xC001, -0.5f}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        plain_delay(0, 100, 200, 0);
        set_coef(5, c.word);
        set_coef(11, ONE);
        ASSERT_EQ(snd_fx_load(AREA), 1);
        auto out = process({20000.0f, 0.0f});
        float in = std::fmax(std::fmin(20000.0f * c.value, 32767.0f), -32768.0f);
        EXPECT_EQ(out[0][0], (4095.0f / 4096) * ((4095.0f / 4096) * in));
        EXPECT_EQ(coef_value(c.word), c.value);
    }
}

TEST_F(Dsp, ImpulseComesBackAfterTheTapDistanceModuloTheRing) {
    struct delay_case {
        u16 t0, t1, t2;
        u8 select;
        int d1, d2;
    } cases[] = {
        {0, 300, 1000, 0, 300, 1000},
        {50, 10000, 8242, 0, 10000 - 8192 - 50, 8192}, // a distance of a whole ring
        {50, 10000, 8242, 1, 9950, 8192},
        {0, 0, 40000, 2, 32768, 40000 - 32768},
        {0, 0xFFFF, 1, 3, 65535, 1},
        {0, 1, 8192, 4, 1, 8192}, // select 4 is 0: 8192 entries
        {7, 7, 100, 0, 8192, 93}, // t1 = t0 reads what was written one ring length before
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "t0 " << c.t0 << " t1 " << c.t1 << " t2 " << c.t2
                                        << " select " << int(c.select));
        plain_delay(c.t0, c.t1, c.t2, c.select);
        ASSERT_EQ(snd_fx_load(AREA), 1);
        auto out = process(impulse(66000), 128);
        EXPECT_EQ(nonzero_at(out[0]), (std::vector<int>{0, c.d1}));
        EXPECT_EQ(nonzero_at(out[1]), (std::vector<int>{0, c.d2}));
        EXPECT_TRUE(nonzero_at(out[2]).empty()) << "the echo leaves channels 2 and 3 at zero";
        EXPECT_TRUE(nonzero_at(out[3]).empty());
        float direct = (4095.0f / 4096) * (0.5f * ((4095.0f / 4096) * 1000.0f));
        EXPECT_EQ(out[0][0], direct);
        float echoed = (4095.0f / 4096) *
                       ((4095.0f / 4096) * ((4095.0f / 4096) * ((4095.0f / 4096) * 1000.0f)));
        EXPECT_EQ(out[0][size_t(c.d1)], echoed);
    }
}

TEST_F(Dsp, BlockSizeAndSkippedTimeDoNotMoveTheEcho) {
    plain_delay(0, 1808, 3000, 0);
    ASSERT_EQ(snd_fx_load(AREA), 1);
    auto whole = process(impulse(4000), 128);
    ASSERT_EQ(snd_fx_load(AREA), 1);
    auto odd = process(impulse(4000), 37);
    EXPECT_EQ(whole, odd);

    // 128 processed samples, 500 skipped: the echo still arrives at sample 1808.
    ASSERT_EQ(snd_fx_load(AREA), 1);
    auto first = process(impulse(128), 128);
    EXPECT_EQ(snd_fx_skip(500), 1);
    auto rest = process(std::vector<float>(4000 - 628, 0.0f), 128);
    EXPECT_EQ(nonzero_at(rest[0]), std::vector<int>{1808 - 628});
}

TEST_F(Dsp, FeedbackRepeatsTheEchoEveryTapDistance) {
    // Both echo filters read the tap at 500 with weight 0.5 and feed it back with 0.5 each:
    // every pass through the ring halves the echo. Output 0 carries only the tap.
    plain_delay(0, 500, 500, 0);
    set_coef(6, coef_word(0.5));
    set_coef(9, coef_word(0.5));
    set_coef(11, 0);
    ASSERT_EQ(snd_fx_load(AREA), 1);
    auto out = process(impulse(2600, 8000), 128);
    std::vector<int> at = nonzero_at(out[0]);
    ASSERT_EQ(at, (std::vector<int>{500, 1000, 1500, 2000, 2500}));
    for (size_t k = 1; k < at.size(); k++)
        EXPECT_NEAR(out[0][size_t(at[k])] / out[0][size_t(at[k - 1])], 0.5, 0.001) << k;
}

TEST_F(Dsp, ReverbLoopAndMultiTapSumsArriveAtTheirTapDistances) {
    put_steps(true, 1);
    for (int k = 0; k < 64; k++) set_coef(k, 0);
    set_coef(5, ONE);
    set_coef(11, ONE); // l = r = the input
    set_coef(14, ONE); // reverb input v = l
    set_coef(0, ONE);  // k = v
    set_coef(16, ONE); // j = k, written at t3
    set_coef(19, ONE); // first tap of each sum
    set_coef(21, coef_word(0.25));
    set_coef(27, ONE);
    set_coef(29, ONE);
    set_coef(30, ONE);
    set_tap(0, 5424); // the echo writer far from every tap below
    set_tap(3, 100);
    set_tap(4, 100);
    set_tap(5, 100 + 700);  // output 2: 700 samples after the loop write
    set_tap(7, 100 + 1200); // and a quarter at 1200
    set_tap(12, 100 + 333); // output 3
    for (int k = 13; k < 19; k++) set_tap(k, 5000);
    for (int k : {6, 8, 9, 10, 11}) set_tap(k, 6000);
    ASSERT_EQ(snd_fx_load(AREA), 2);
    auto out = process(impulse(2000, 1000), 128);
    EXPECT_EQ(nonzero_at(out[2]), (std::vector<int>{700, 1200}));
    EXPECT_EQ(nonzero_at(out[3]), std::vector<int>{333});
    EXPECT_NEAR(out[2][1200] / out[2][700], 0.25, 0.001);
    // Input gain, l, the reverb input, the loop input, the loop filter, the tap, the sum's
    // level and the output level: eight products of the largest coefficient.
    float x = 1000.0f;
    for (int k = 0; k < 8; k++) x = (4095.0f / 4096) * x;
    EXPECT_EQ(out[2][700], x);
}

// --- Quiet accounting ---------------------------------------------------------------------------

TEST_F(Dsp, StageIsQuietAgainOneRingLengthAfterTheLastStoredValue) {
    for (u8 select : {0, 1}) {
        SCOPED_TRACE(int(select));
        plain_delay(0, 300, 300, select);
        ASSERT_EQ(snd_fx_load(AREA), 1);
        EXPECT_EQ(snd_fx_quiet(), 1) << "a freshly loaded stage is quiet";
        const int ring = 8192 << select;
        float ret[SND_BLOCK][4];
        float zeros[SND_BLOCK] = {};
        float in[SND_BLOCK] = {};
        in[5] = 100.0f;
        EXPECT_NE(snd_fx_process_n(in, ret, SND_BLOCK), 0);
        EXPECT_EQ(snd_fx_quiet(), 0);
        // One sample short of a ring length of silence is not yet quiet.
        for (int silent = 0; silent < ring - 1; silent += SND_BLOCK) {
            int n = std::min(SND_BLOCK, ring - 1 - silent);
            EXPECT_EQ(snd_fx_process_n(zeros, ret, n), 0);
            ASSERT_EQ(snd_fx_quiet(), 0) << silent + n;
        }
        snd_fx_process_n(zeros, ret, 1);
        EXPECT_EQ(snd_fx_quiet(), 1);
        // Skipping leaves the count alone; a new value restarts it.
        snd_fx_skip(100000);
        EXPECT_EQ(snd_fx_quiet(), 1);
        EXPECT_NE(snd_fx_process_n(in, ret, 1 + 5), 0);
        EXPECT_EQ(snd_fx_quiet(), 0);
    }
}

TEST_F(Dsp, DecayingFeedbackFlushesToZeroAndGoesQuiet) {
    plain_delay(0, 64, 64, 0);
    set_coef(6, ONE);
    set_coef(9, coef_word(0.25)); // the echo halves every 64 samples
    ASSERT_EQ(snd_fx_load(AREA), 1);
    float ret[SND_BLOCK][4];
    float in[SND_BLOCK] = {30000.0f};
    snd_fx_process_n(in, ret, SND_BLOCK);
    float zeros[SND_BLOCK] = {};
    int blocks = 0;
    while (!snd_fx_quiet() && blocks < 10000) {
        snd_fx_process_n(zeros, ret, SND_BLOCK);
        blocks++;
    }
    // 30000 takes 115 halvings to fall below 2^-100, then the ring must run silent once.
    EXPECT_GE(blocks * SND_BLOCK, 8192 + 112 * 64);
    EXPECT_LE(blocks * SND_BLOCK, 8192 + 118 * 64 + SND_BLOCK);
}

// --- In the mix ----------------------------------------------------------------------------------

// --- The stage against a sample-by-sample model ----------------------------------------------

// The echo and reverb of a loaded program, one sample at a time straight from their rules, on
// a ring of its own: what the stage must reproduce bit for bit however it splits the work.
struct fx_model {
    std::vector<float> ring = std::vector<float>(65536, 0.0f);
    float c[64] = {};
    u32 t[32] = {};
    u32 mask = 0, pos = 0;
    float ea = 0, eb = 0, li = 0, lo = 0;
    bool reverb = false;

    static float clip(float x) { return x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x; }
    static float tiny(float x) { return std::fabs(x) < 0x1p-100f ? 0.0f : x; }
    float &at(u32 i, u32 a) { return ring[(pos - i + a) & mask]; }

    // One sample i of a block: the four returns into out.
    void sample(u32 i, float input, float *out) {
        float in = clip(input * c[5]);
        float x1 = at(i, t[1]), x1b = at(i, t[1] + 1), x2 = at(i, t[2]), x2b = at(i, t[2] + 1);
        float a = clip((c[8] * ea + c[6] * x1) + c[7] * x1b);
        float b = clip((c[8] * eb + c[6] * x2) + c[7] * x2b);
        at(i, t[0]) = tiny(clip((c[9] * a + c[9] * b) + c[0] * in));
        float l = clip(c[10] * x1 + c[11] * in), r = clip(c[10] * x2 + c[11] * in);
        out[0] = clip(c[12] * l);
        out[1] = clip(c[13] * r);
        out[2] = out[3] = 0.0f;
        ea = tiny(a);
        eb = tiny(b);
        if (!reverb) return;
        float v = clip(c[14] * l + c[15] * r);
        float k = clip(c[26] * at(i, t[4]) + c[0] * v);
        float j = clip((c[16] * k + c[17] * li) + c[18] * lo);
        li = tiny(k);
        lo = tiny(j);
        at(i, t[3]) = lo;
        float sums[2] = {0.0f, 0.0f};
        for (int side = 0; side < 2; side++)
            for (int m = 0; m < 7; m++)
                sums[side] = sums[side] + c[19 + m] * at(i, t[5 + 7 * side + m]);
        out[2] = clip(c[29] * clip(c[27] * clip(sums[0]) + c[28] * v));
        out[3] = clip(c[30] * clip(c[27] * clip(sums[1]) + c[28] * v));
    }
};

TEST_F(Dsp, StageMatchesTheSampleBySampleModelOverRandomPrograms) {
    // Random coefficients (a tenth of them the extremes, so that the clamps act), random taps
    // and now and then read taps just past the write taps, where a block's own stores reach its
    // reads, or the two write taps less than a block apart, where their stores meet; random
    // block lengths, skipped time (now and then to where a write tap passes the ring's start),
    // loud input; the portable and the vector loops.
    u32 seed = 0x5EED00F1u;
    auto rnd = [&](u32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int program = 0; program < 60; program++) {
        const bool reverb = program % 2 != 0;
        put_steps(reverb, 1);
        ram8(0x20, u8(rnd(4)));
        fx_model m;
        m.reverb = reverb;
        for (int k = 0; k < 64; k++) {
            u16 w = rnd(10) == 0 ? (rnd(2) ? ONE : 0x8000) : u16(rnd(0x10000));
            set_coef(k, w);
            m.c[k] = coef_value(w);
        }
        bool meet = false;
        for (int k = 0; k < 32; k++) {
            u16 tap = u16(rnd(0x10000));
            if (k >= 4 && rnd(4) == 0) tap = u16(m.t[rnd(2) ? 0 : 3] + rnd(140)); // near a store
            // The loop's store less than a block below the echo's, where their stores meet, and
            // a multi-tap read soon after both.
            if (k == 3 && rnd(3) == 0) {
                tap = u16(m.t[0] - 1 - rnd(100));
                meet = true;
            }
            if (k == 5 && meet) tap = u16(m.t[3] + 130 + rnd(20));
            set_tap(k, tap);
            m.t[k] = tap;
        }
        ASSERT_EQ(snd_fx_load(AREA), reverb ? 2 : 1);
        m.mask = (0x2000u << (mem_r8(MEM_SND_RAM + AREA + 0x20) & 3)) - 1;
        const int portable = program / 2 % 2;
        snd_synth_force_portable(portable);
        SCOPED_TRACE(testing::Message() << "program " << program << (portable ? " portable" : ""));
        float in[SND_BLOCK], ret[SND_BLOCK][4], want[4];
        for (int block = 0; block < 300; block++) {
            if (rnd(20) == 0) {
                int skip = 1 + int(rnd(300));
                snd_fx_skip(skip);
                m.pos -= u32(skip);
            } else if (rnd(10) == 0) {
                // On to where the stores of a write tap pass the start of the ring in the block.
                const u32 skip = (m.pos + m.t[rnd(2) ? 0 : 3] - rnd(140)) & m.mask;
                snd_fx_skip(int(skip));
                m.pos -= skip;
            }
            const int n = 1 + int(rnd(SND_BLOCK));
            const float loud = rnd(3) == 0 ? 40000.0f : 3000.0f;
            for (int i = 0; i < n; i++)
                in[i] = rnd(8) == 0 ? 0.0f : (float(rnd(2001)) - 1000.0f) / 1000.0f * loud;
            snd_fx_process_n(in, ret, n);
            for (int i = 0; i < n; i++) {
                m.sample(u32(i), in[i], want);
                for (int e = 0; e < 4; e++)
                    ASSERT_EQ(fbits(ret[i][e]), fbits(want[e]))
                        << "block " << block << ", sample " << i << ", return " << e;
            }
            m.pos -= u32(n);
        }
    }
    snd_synth_force_portable(0);
}

// Decaying echo and loop feedback pass through values under 2^-100, which the flushes make
// zero, and, with negative coefficients, through -0.0, which they make +0.0: whatever the
// block lengths, what the stage reports as stored and when it goes quiet must follow the model
// block by block (a chain left unflushed at a block's end counts as stored), and every return
// must match it.
TEST_F(Dsp, DecayingChainsFlushAsTheModelDoesWhateverTheBlocks) {
    struct chain_case {
        bool reverb;
        double sign; // of the coefficients inside the chains' feedback
        int portable;
    };
    const chain_case cases[] = {{false, 1, 0}, {false, -1, 0}, {true, 1, 0},
                                {true, -1, 0}, {false, -1, 1}, {true, 1, 1}};
    u32 seed = 0x0DECA7u;
    auto rnd = [&](u32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (const chain_case &cc : cases) {
        put_steps(cc.reverb, 1);
        ram8(0x20, 0); // a ring of 8,192 samples
        fx_model m;
        m.reverb = cc.reverb;
        // Gains below one round every loop, so that everything decays to nothing.
        const double g = cc.sign;
        double co[64] = {};
        co[0] = 0.5, co[5] = 0.9, co[6] = 0.3 * g, co[7] = 0.2 * g, co[8] = 0.5 * g;
        co[9] = 0.2, co[10] = 0.7, co[11] = 0.5, co[12] = 0.9, co[13] = 0.9, co[14] = 0.5;
        co[15] = 0.5, co[16] = 0.3 * g, co[17] = 0.2 * g, co[18] = 0.3 * g, co[26] = 0.2;
        co[27] = 0.6, co[28] = 0.3, co[29] = 0.8, co[30] = 0.8;
        for (int k = 19; k < 26; k++) co[k] = 0.1 * (k % 2 ? 1 : -1);
        for (int k = 0; k < 64; k++) {
            set_coef(k, coef_word(co[k]));
            m.c[k] = coef_value(coef_word(co[k]));
        }
        // Every read at least a block from every store, so that the vector loops can take it.
        const u16 taps[19] = {0,   140,  200,  8000, 300,  400,  500,  600,  700, 800,
                              900, 1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700};
        for (int k = 0; k < 19; k++) {
            set_tap(k, taps[k]);
            m.t[k] = taps[k];
        }
        ASSERT_EQ(snd_fx_load(AREA), cc.reverb ? 2 : 1);
        m.mask = 8191;
        snd_synth_force_portable(cc.portable);
        SCOPED_TRACE(testing::Message() << (cc.reverb ? "reverb" : "echo") << ", sign " << g
                                        << (cc.portable ? ", portable" : ""));
        u32 quiet = 0xFFFFFFFFu; // as the stage's count after loading
        float in[SND_BLOCK], ret[SND_BLOCK][4], want[4];
        int block = 0, flushed = 0;
        for (; block < 3000 && !(block > 0 && snd_fx_quiet()); block++) {
            // Short blocks now and then, so that block ends fall inside the decays' last steps.
            const int n = rnd(2) ? 1 + int(rnd(8)) : 1 + int(rnd(SND_BLOCK));
            for (int i = 0; i < n; i++) in[i] = block < 4 ? float(rnd(40001)) - 20000.0f : 0.0f;
            const int got = snd_fx_process_n(in, ret, n);
            u32 stored = 0;
            for (int i = 0; i < n; i++) {
                const float ea = m.ea;
                m.sample(u32(i), in[i], want);
                if (ea != 0.0f && m.ea == 0.0f && std::fabs(m.c[8] * ea) < 0x1p-99f) flushed++;
                stored |= fbits(m.at(u32(i), m.t[0])) | fbits(m.lo);
                for (int e = 0; e < 4; e++)
                    ASSERT_EQ(fbits(ret[i][e]), fbits(want[e]))
                        << "block " << block << ", sample " << i << ", return " << e;
            }
            stored |= fbits(m.ea) | fbits(m.eb) | fbits(m.li) | fbits(m.lo);
            m.pos -= u32(n);
            quiet = stored ? 0 : (quiet + u32(n) < quiet ? 0xFFFFFFFFu : quiet + u32(n));
            ASSERT_EQ(got, stored != 0) << "block " << block;
            ASSERT_EQ(snd_fx_quiet(), quiet > m.mask ? 1 : 0) << "block " << block;
        }
        EXPECT_TRUE(snd_fx_quiet()) << "the stage did not go quiet in " << block << " blocks";
        EXPECT_GT(flushed, 0) << "no chain value was flushed";
    }
}

class DspMix : public Dsp {
  protected:
    void SetUp() override {
        Dsp::SetUp();
        for (int k = 0; k < 100; k++)
            mem_w16(MEM_SND_RAM + 0x1000 + 2 * k,
                    u16(s16(std::lround(9000 * std::sin(k * 0.0628)))));
        snd_voice *v = snd_voice_get(2);
        v->start_addr = 0x1000;
        v->loop_mode = 1;
        v->loop_end = 100;
        v->attack_rate = 31;
        v->key_scale = 15;
        v->direct_out = 1;
        v->fx_level = 7;
        v->fx_select = 0;
        snd_voice_set_dipan(2, 0x80);
        snd_voice_set_tl(2, 0); // also brings gain_fx up to the level set above
    }
    std::vector<s32> run(int frames) {
        std::vector<s32> acc(2 * size_t(frames), 0);
        snd_synth_render(acc.data(), frames, 1.0f);
        return acc;
    }
};

TEST_F(DspMix, EffectReturnsAddTheEchoOnlyForSlotsSendingToInputZero) {
    plain_delay(0, 400, 600, 0);
    snd_synth_set_efmix(0, 0xE0);
    snd_synth_set_efmix(1, 0xFF); // output 1 to the left only
    snd_voice_get(2)->key_on = 1;
    snd_key_exec();
    const snd_voice start = *snd_voice_get(2);

    snd_fx_off();
    std::vector<s32> dry = run(1000);

    for (int sel : {1, 0}) {
        *snd_voice_get(2) = start;
        std::memset(g_snd_chip.ring, 0, sizeof g_snd_chip.ring);
        g_snd_chip.bufptr = 0;
        snd_voice_get(2)->fx_select = u8(sel);
        ASSERT_EQ(snd_fx_load(AREA), 1);
        std::vector<s32> wet = run(1000);
        if (sel) {
            EXPECT_EQ(wet, dry) << "effect input 1 does not reach the effect";
            continue;
        }
        // The direct part of the effect and its echoes are added; the right side gets no
        // echo of output 1.
        EXPECT_NE(wet, dry);
        int diff_right_early = 0;
        for (int i = 0; i < 400; i++) diff_right_early |= wet[2 * i + 1] != dry[2 * i + 1];
        EXPECT_NE(diff_right_early, 0) << "the effect's direct part is heard at once";
    }
}

TEST_F(DspMix, QuietStageIsSkippedWhileTheSlotsSendNothing) {
    plain_delay(0, 400, 600, 0);
    ASSERT_EQ(snd_fx_load(AREA), 1);
    snd_synth_set_efmix(0, 0xE0);
    // A silent chip with a quiet stage: only the stage's clock moves.
    std::vector<s32> acc = run(300);
    EXPECT_EQ(acc, std::vector<s32>(600, 0));
    EXPECT_EQ(snd_fx_quiet(), 1);

    // A slot that sends nothing to the effect keeps it skipped.
    snd_voice_get(2)->fx_level = 0;
    snd_voice_set_tl(2, 0);
    snd_voice_get(2)->key_on = 1;
    snd_key_exec();
    run(500);
    EXPECT_EQ(snd_fx_quiet(), 1);

    // Sending to it wakes it; it stays awake one ring length after the slot stops.
    snd_voice_get(2)->fx_level = 7;
    snd_voice_set_tl(2, 0);
    run(128);
    EXPECT_EQ(snd_fx_quiet(), 0);
    snd_voice_get(2)->sounding = 0;
    int frames = 0;
    while (!snd_fx_quiet() && frames < 100000) {
        run(128);
        frames += 128;
    }
    EXPECT_EQ(frames, 8192);
}

} // namespace
