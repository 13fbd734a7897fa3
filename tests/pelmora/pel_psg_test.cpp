// The PSG model: its fixed numbers, a step-by-step model kept here beside it on random write
// scripts, the noise register's periods and a tone measured with sox.
#include "pelmora/pel_chips_local.h"
#include "tests/support/pel_wav.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const s32 k_vol[16] = {2048, 1627, 1292, 1026, 815, 647, 514, 408,
                       324,  258,  205,  163,  129, 103, 81,  0};

// The slow model: every step of every channel, no jumps.
struct ref_psg {
    u32 period[3] = {0, 0, 0};
    u32 noise = 0;
    u32 att[4] = {15, 15, 15, 15};
    s32 count[4] = {0, 0, 0, 0};
    s32 ff[4] = {1, 1, 1, 1};
    u32 shift = 0x8000;
    u32 latched = 0;
    s32 acc = 0;
    s32 gain[4] = {0x8000, 0x8000, 0x8000, 0x8000};
};

void ref_write(ref_psg &p, u32 b) {
    u32 reg = p.latched, data;
    if (b & 0x80) {
        reg = p.latched = ((b >> 5) & 3) * 2 + ((b >> 4) & 1);
        data = b & 15;
        if (reg & 1)
            p.att[reg / 2] = data;
        else if (reg == 6)
            p.noise = data & 7, p.shift = 0x8000;
        else
            p.period[reg / 2] = (p.period[reg / 2] & ~15u) | data;
    } else {
        if (reg & 1)
            p.att[reg / 2] = b & 15;
        else if (reg == 6)
            p.noise = b & 7, p.shift = 0x8000;
        else
            p.period[reg / 2] = (p.period[reg / 2] & 15) | ((b & 63) << 4);
    }
}

s32 ref_sample(ref_psg &p) {
    if (p.att[0] == 15 && p.att[1] == 15 && p.att[2] == 15 && p.att[3] == 15) return 0;
    p.acc += 2;
    int n = 4;
    if (p.acc == 10) p.acc = 0, n = 5;
    s32 sum = 0;
    for (int step = 0; step < n; step++) {
        for (int c = 0; c < 4; c++) {
            s32 level = s32((s64(k_vol[p.att[c]]) * p.gain[c]) >> 15);
            if (c < 3) {
                if (p.period[c] <= 1)
                    p.ff[c] = 1;
                else if (--p.count[c] <= 0)
                    p.count[c] = s32(p.period[c]), p.ff[c] = -p.ff[c];
                if (p.ff[c] == 1) sum += level;
            } else {
                if (--p.count[3] <= 0) {
                    u32 r = p.noise & 3;
                    p.count[3] = r == 0   ? 16
                                 : r == 1 ? 32
                                 : r == 2 ? 64
                                          : (p.period[2] ? s32(p.period[2]) : 1);
                    p.ff[3] = -p.ff[3];
                    if (p.ff[3] == 1) {
                        u32 bit = (p.noise & 4) ? ((p.shift ^ (p.shift >> 3)) & 1) : (p.shift & 1);
                        p.shift = (p.shift >> 1) | (bit << 15);
                    }
                }
                if (p.shift & 1) sum += level;
            }
        }
    }
    return sum / n;
}

struct Psg : ::testing::Test {
    pel_psg *psg = nullptr;
    void SetUp() override {
        psg = pel_psg_create();
        ASSERT_NE(psg, nullptr);
    }
    void TearDown() override { std::free(psg); }
};

TEST_F(Psg, ResetIsQuietAndAdvancesNothing) {
    EXPECT_EQ(pel_psg_quiet(psg), 1);
    pel_psg_write(psg, 0x80 | 0x05); // tone 1 period low bits only
    for (int i = 0; i < 10; i++) EXPECT_EQ(pel_psg_sample(psg), 0);
    EXPECT_EQ(psg->acc, 0);
    for (int c = 0; c < 4; c++) EXPECT_EQ(psg->count[c], 0);
    pel_psg_write(psg, 0x90 | 14); // tone 1 attenuation 14
    EXPECT_EQ(pel_psg_quiet(psg), 0);
}

TEST_F(Psg, ShortPeriodsHoldHighAndTheAccumulatorRunsFiveSteps) {
    for (u32 period : {0u, 1u}) {
        pel_psg_reset(psg);
        pel_psg_write(psg, 0x80 | period);
        pel_psg_write(psg, 0x00);
        pel_psg_write(psg, 0x90); // attenuation 0
        int steps = 0;
        const s32 want_acc[5] = {2, 4, 6, 8, 0};
        for (int i = 0; i < 5; i++) {
            // The noise sits at 0 after a fresh 0x8000 until it shifts; only the tone sounds.
            EXPECT_EQ(pel_psg_sample(psg), 2048) << i;
            EXPECT_EQ(psg->acc, want_acc[i]);
            steps += psg->acc == 0 ? 5 : 4;
        }
        EXPECT_EQ(steps, 21);
    }
}

TEST_F(Psg, LatchedRegistersTakeFollowingDataBytes) {
    pel_psg_write(psg, 0xB0 | 3); // tone 2 attenuation 3
    EXPECT_EQ(psg->att[1], 3);
    pel_psg_write(psg, 0x07);
    EXPECT_EQ(psg->att[1], 7);
    pel_psg_write(psg, 0x0C);
    EXPECT_EQ(psg->att[1], 12);
    pel_psg_write(psg, 0xC0 | 0xE); // tone 3 period low bits
    pel_psg_write(psg, 0x3F);
    EXPECT_EQ(psg->period[2], 0x3FE);
    pel_psg_write(psg, 0xCF);
    EXPECT_EQ(psg->period[2], 0x3FF);
    // The noise control restarts the register in both byte forms; counters and flip-flops stay.
    psg->shift = 0x1234;
    psg->count[3] = 7;
    psg->ff[3] = -1;
    pel_psg_write(psg, 0xE0 | 5);
    EXPECT_EQ(psg->noise, 5);
    EXPECT_EQ(psg->shift, 0x8000);
    psg->shift = 0x1234;
    pel_psg_write(psg, 0x02);
    EXPECT_EQ(psg->noise, 2);
    EXPECT_EQ(psg->shift, 0x8000);
    EXPECT_EQ(psg->count[3], 7);
    EXPECT_EQ(psg->ff[3], -1);
}

// The number of shifts after which the register first returns to 0x8000.
u32 noise_period(pel_psg *psg, u32 control) {
    pel_psg_reset(psg);
    pel_psg_write(psg, 0xF0); // noise attenuation 0
    pel_psg_write(psg, 0xE0 | control);
    u32 shifts = 0;
    u16 last = psg->shift;
    for (long i = 0; i < 2000000; i++) {
        pel_psg_sample(psg);
        if (psg->shift == last) continue;
        shifts++;
        last = psg->shift;
        if (last == 0x8000) return shifts;
    }
    return 0;
}

TEST_F(Psg, NoiseRepeats) {
    EXPECT_EQ(noise_period(psg, 0), 16u);    // periodic
    EXPECT_EQ(noise_period(psg, 4), 57337u); // white
}

// A random write script through the chip and the slow model, sample for sample; with blocks
// the chip renders each stretch between writes in pieces of random length.
void run_against_slow(u32 first_seed, bool blocks) {
    for (u32 seed = first_seed; seed < first_seed + 8; seed++) {
        pel_psg *psg = pel_psg_create();
        ASSERT_NE(psg, nullptr);
        ref_psg ref;
        std::mt19937 rng(seed);
        long total = 0;
        for (int e = 0; e < 3000; e++) {
            u32 kind = rng() % 8;
            if (kind < 5) {
                u32 b = rng() & 0xFF;
                if (kind == 0) b = 0x80 | (rng() & 0x70) | (rng() % 3 == 0 ? 15 : rng() & 15);
                if (kind == 1) b = 0xE0 | (rng() & 0x17); // noise control, sometimes rate 3
                pel_psg_write(psg, b);
                ref_write(ref, b);
            } else if (kind == 5 && seed > 4) {
                s32 g[4];
                for (s32 &x : g) x = rng() % 2 ? 0x8000 : s32(rng() % 0x10000);
                pel_psg_set_gains(psg, g);
                std::copy(g, g + 4, ref.gain);
            } else if (kind == 6) { // all off
                for (u32 b : {0x9Fu, 0xBFu, 0xDFu, 0xFFu}) {
                    pel_psg_write(psg, b);
                    ref_write(ref, b);
                }
            }
            int n = int(rng() % 300);
            std::vector<s32> piece;
            for (int i = 0, left = 0; i < n; i++, total++, left--) {
                if (blocks && left == 0) {
                    const u32 kinds[3] = {1, 7, 600}; // across the chip's inner chunk
                    left = std::min(n - i, int(1 + rng() % kinds[rng() % 3]));
                    piece.assign(size_t(left), -1);
                    pel_psg_render(psg, piece.data(), u32(left));
                }
                s32 a = blocks ? piece[piece.size() - size_t(left)] : pel_psg_sample(psg);
                s32 b = ref_sample(ref);
                ASSERT_EQ(a, b) << "seed " << seed << " event " << e << " sample " << total;
                ASSERT_GE(a, 0);
                ASSERT_LE(a, 8192);
            }
        }
        std::free(psg);
    }
}

TEST(PsgSlow, RandomScriptsMatchSampleForSample) {
    run_against_slow(1, false);
}

TEST(PsgSlow, BlockRenderingMatchesSampleForSample) {
    run_against_slow(301, true);
}

// The noise channel alone in long blocks, where its runs span many shifts of the register: every
// rate, periodic and white, tone 3's period at 0, 1 and beyond, against the slow model.
TEST(PsgSlow, NoiseInLongBlocksMatchesSampleForSample) {
    const u32 periods[] = {0, 1, 2, 7, 300, 1023};
    for (u32 control = 0; control < 8; control++) {
        for (u32 period : periods) {
            if ((control & 3) != 3 && period != 7) continue; // the tone's period serves rate 3
            pel_psg *psg = pel_psg_create();
            ASSERT_NE(psg, nullptr);
            ref_psg ref;
            const u32 writes[] = {0xC0 | (period & 15), (period >> 4) & 63, 0xDF, 0xF1,
                                  0xE0 | control};
            for (u32 b : writes) {
                pel_psg_write(psg, b);
                ref_write(ref, b);
            }
            std::mt19937 rng(control * 16 + period);
            std::vector<s32> piece;
            for (long total = 0; total < 40000;) {
                const u32 n = 1 + rng() % 1500;
                piece.assign(n, -1);
                pel_psg_render(psg, piece.data(), n);
                for (u32 i = 0; i < n; i++, total++)
                    ASSERT_EQ(piece[i], ref_sample(ref))
                        << "control " << control << " period " << period << " sample " << total;
            }
            std::free(psg);
        }
    }
}

// Every channel sounding through gains of either sign, rendered in blocks against the slow
// model: a negative level makes negative sums, which truncate toward zero.
TEST(PsgSlow, BlocksWithGainsOfEitherSignMatchSampleForSample) {
    const s32 gain_sets[][4] = {
        {0x8000, 0x8000, 0x8000, 0x8000},
        {0x7FFF, 0xFFFF, 0x1234, 0xC000},
        {-0x8000, 0x6000, 0x8000, 0x4000},
        {0x8000, -0x1235, -0xFFFF, -0x7001},
    };
    const u32 writes[] = {0x8E, 0x0F, 0x91, 0xA5, 0x0A, 0xB0, 0xC3, 0x05, 0xD4, 0xE5, 0xF2};
    for (const auto &gains : gain_sets) {
        pel_psg *psg = pel_psg_create();
        ASSERT_NE(psg, nullptr);
        ref_psg ref;
        for (u32 b : writes) {
            pel_psg_write(psg, b);
            ref_write(ref, b);
        }
        pel_psg_set_gains(psg, gains);
        std::copy(gains, gains + 4, ref.gain);
        std::mt19937 rng(static_cast<u32>(gains[1]));
        std::vector<s32> piece;
        for (long total = 0; total < 20000;) {
            const u32 n = 1 + rng() % 700;
            piece.assign(n, -1);
            pel_psg_render(psg, piece.data(), n);
            for (u32 i = 0; i < n; i++, total++)
                ASSERT_EQ(piece[i], ref_sample(ref)) << "gain " << gains[0] << " sample " << total;
        }
        std::free(psg);
    }
}

TEST_F(Psg, RandomBytesStayInsideTheTables) {
    std::mt19937 rng(5);
    for (int i = 0; i < 300000; i++) {
        pel_psg_write(psg, rng());
        if (i % 2) pel_psg_sample(psg);
    }
}

TEST_F(Psg, ToneHasItsPitch) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    scratch_dir dir("pel_psg");
    pel_psg_write(psg, 0x80 | (254 & 15));
    pel_psg_write(psg, 254 >> 4);
    pel_psg_write(psg, 0x90);
    std::vector<s32> v(PEL_WAV_RATE);
    for (s32 &x : v) x = (pel_psg_sample(psg) - 1024) * 8;
    std::string wav = dir / "tone.wav";
    ASSERT_TRUE(pel_wav_write(wav, v, 1));
    // sox's rough frequency needs a near sine: keep the square wave's fundamental only.
    std::string out = test_sox(wav + " -n sinc -800 stat");
    const double hz = 3579545.0 / (32 * 254);
    EXPECT_NEAR(test_sox_value(out, "Rough   frequency:"), hz, hz * 0.005) << out;
}

} // namespace
