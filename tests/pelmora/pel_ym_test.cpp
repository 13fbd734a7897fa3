// The FM chip model: its tables and fixed numbers, a slow model kept here written from the
// chip's rules without shortcuts run beside it on random register scripts, and keyed tones
// measured with sox.
#include "pelmora/pel_chips_local.h"
#include "tests/support/pel_wav.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// --- The slow model: every channel computed every sample, envelopes from the registers -------

struct ref_op {
    // Position in the waveform, 20 bits: a full period is 0x100000 and the top ten bits index the
    // sine.
    u32 phase = 0;
    // Attenuation, not loudness: 0 is full volume and 1023 is silence, so attack moves it down and
    // the other stages move it up.
    s32 level = 1023;
    int state = 0; // 0 off, 1 release, 2 sustain, 3 decay, 4 attack
    // Last key bit written for this operator; register 0x28 acts on changes of it, so a repeated
    // key-on does not restart the phase.
    int key = 0;
    // Raw register fields. Rates, increments and sustain levels are worked out from them again at
    // each use, so this model has no derived value that a write could leave stale.
    u32 dt = 0, mul = 0, tl = 0, ks = 0, ar = 0, d1r = 0, d2r = 0, sl = 0, rr = 0;
};
struct ref_ch {
    ref_op op[4]; // register order: operators 1, 3, 2, 4
    u32 fnum = 0, block = 0, alg = 0, fb = 0;
    s32 left = 1, right = 1;
    // Operator 1's last two outputs, newest first. Their sum feeds back into operator 1, and the
    // newest is what the other operators hear, a sample late.
    s32 out1[2] = {0, 0};
    s32 mem = 0;
};
struct ref_ym {
    ref_ch ch[6];
    // High F-number bits and block, waiting for the low byte; the three channels of a port share
    // one latch.
    u32 latch[2] = {0, 0};
    u32 timer = 0, div = 0;
    s32 dac_on = 0, dac = 0;
    // Fixed point with 15 fraction bits, 0x8000 being 1. dac_gain takes the place of gain[5] while
    // the DAC is on.
    s32 gain[6] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    s32 dac_gain = 0x8000;
};

struct ref_tables {
    s32 logsin[512];
    s32 exp2[256];
    ref_tables() {
        // Attenuation of a quarter sine in steps of 1/256 of a halving. Entry 0 is sin(pi / 1024),
        // about 0.00307, which is 8.35 halvings or 2137.
        for (int i = 0; i < 256; i++) {
            double ls = -std::log2(std::sin((i + 0.5) * M_PI / 512)) * 256;
            logsin[i] = s32(std::floor(ls + 0.5));
        }
        // Mirrors the quarter into a half period; ref_out applies the sign of the other half.
        for (int i = 0; i < 256; i++) logsin[256 + i] = logsin[255 - i];
        // Turns the fraction of a halving back into a value: entry 0 is (1018 | 0x400) * 4 = 8168
        // and entry 255 is 4096. Whole halvings are left to a shift in ref_out.
        for (int i = 0; i < 256; i++) {
            int e = int(std::floor((std::pow(2.0, (255 - i) / 256.0) - 1) * 1024 + 0.5));
            exp2[i] = (e | 0x400) * 4;
        }
    }
};
const ref_tables &tables() {
    static const ref_tables t;
    return t;
}

// Level increments over eight successive moves. ref_rate picks the row: 0 to 3 for rates under 48,
// 4 to 15 for 48 to 59, 16 above that, 17 for the fastest attack and 18 for a stage that stands
// still.
const int k_eg_inc[19][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
    {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8},
    {4, 8, 8, 8, 4, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {16, 16, 16, 16, 16, 16, 16, 16},
    {0, 0, 0, 0, 0, 0, 0, 0},
};
// Detune by the low two bits of the field and the key code, 0 to 31; the field's third bit makes
// it negative in ref_inc.
const int k_dt[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2,  2,  3,  3,  3,  4,  4,  4,  5,  5,  6,  6,  7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Key code: block times four plus a two-bit note from the top four bits of the F-number. 0x26A at
// block 4 gives 16 + note[4] = 16; 0x700 at block 7 gives 28 + note[14] = 31, the last column of
// k_dt.
u32 ref_kc(const ref_ch &c) {
    static const u32 note[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
    return c.block * 4 + note[c.fnum >> 7];
}
// ks 0 keeps an eighth of the key code and ks 3 all of it; the result is added to the rate, so
// high notes run their envelopes faster.
u32 ref_ksr(const ref_ch &c, const ref_op &o) {
    return ref_kc(c) >> (3 - o.ks);
}
// Brings level and TL to the scale of logsin: one level is 4/256 of a halving, and one TL step is
// eight levels.
s32 ref_tot(const ref_op &o) {
    return (o.level + 8 * s32(o.tl)) * 4;
}
// SL 15 jumps to 992, where 15 * 32 would be 480.
s32 ref_sus(const ref_op &o) {
    return o.sl == 15 ? 992 : s32(o.sl) * 32;
}
// F-number 618 at block 4 gives (618 << 4) >> 1 = 4944, a period of about 212 samples. Detune
// comes before the 17-bit mask, so a negative one on a tiny base wraps to a large increment, and
// before the multiplier, which scales it too. MUL 0 means one half.
u32 ref_inc(const ref_ch &c, const ref_op &o) {
    u32 base = (c.fnum << c.block) >> 1;
    s32 d = k_dt[o.dt & 3][ref_kc(c)];
    u32 v = u32(s32(base) + ((o.dt & 4) ? -d : d)) & 0x1FFFF;
    return o.mul ? (v * o.mul) & 0xFFFFF : v >> 1;
}
// Row and shift of the operator's rate in a state.
void ref_rate(const ref_ch &c, const ref_op &o, int state, int *row, int *shift) {
    u32 ks = ref_ksr(c, o), reg = 0, rate = 0;
    if (state == 4)
        reg = o.ar;
    else if (state == 3)
        reg = o.d1r;
    else if (state == 2)
        reg = o.d2r;
    // A register of 0 freezes its stage whatever the key scale; release has no such case, as its
    // rate starts at 2. Rate 27 gives row 3 and shift 11 - 6 = 5, a move every 32 steps; rate 50
    // gives row 6 at every step.
    if (state == 1)
        rate = 4 * o.rr + 2 + ks;
    else if (reg == 0) {
        *row = 18;
        *shift = 11;
        return;
    } else
        rate = 2 * reg + ks;
    if (rate > 63) rate = 63;
    if (state == 4 && rate >= 62)
        *row = 17, *shift = 0;
    else if (rate < 48)
        *row = int(rate & 3), *shift = int(11 - (rate >> 2));
    else if (rate < 60)
        *row = int(rate - 44), *shift = 0;
    else
        *row = 16, *shift = 0;
}
// With SL 0 there is nothing to decay through, so the operator goes straight to sustain.
int ref_after_attack(const ref_op &o) {
    return ref_sus(o) == 0 ? 2 : 3;
}

// Counterpart of pel_ym_write. Registers under 0x30 act on port 0 only; the operator registers
// address channel reg & 3 of the port and operator (reg >> 2) & 3. A channel value of 3 names no
// channel and is dropped in both ranges.
void ref_write(ref_ym &y, u32 port, u32 reg, u32 v) {
    if (reg < 0x30) {
        if (port) return;
        if (reg == 0x28 && (v & 3) != 3) {
            ref_ch &c = y.ch[(v & 3) + ((v & 4) ? 3 : 0)];
            // Key bits come in operator order 1, 2, 3, 4 but op[] is in register order 1, 3, 2, 4,
            // so the middle two trade places.
            const int which[4] = {0, 2, 1, 3};
            for (int b = 0; b < 4; b++) {
                ref_op &o = c.op[which[b]];
                bool on = (v >> (4 + b)) & 1;
                if (on && !o.key) {
                    o.key = 1;
                    o.phase = 0;
                    // An attack rate of 62 or more finishes at the key-on itself; AR 31 reaches 62
                    // without any key scale. Otherwise the attack starts from the present level,
                    // so a note struck again during its release does not drop to silence first.
                    if (o.ar && ref_ksr(c, o) + 2 * o.ar > 61) {
                        o.level = 0;
                        o.state = ref_after_attack(o);
                    } else
                        o.state = o.level > 0 ? 4 : ref_after_attack(o);
                } else if (!on && o.key) {
                    o.key = 0;
                    if (o.state >= 2) o.state = 1;
                }
            }
        }
        // Centres the byte on 0x80 and scales it to the range of a channel: 0x00 is -8192, 0xFF is
        // 8128.
        if (reg == 0x2A) y.dac = (s32(v) - 128) * 64;
        if (reg == 0x2B) y.dac_on = (v >> 7) & 1;
        return;
    }
    if ((reg & 3) == 3) return;
    ref_ch &c = y.ch[(reg & 3) + 3 * port];
    ref_op &o = c.op[(reg >> 2) & 3];
    switch (reg & 0xF0) {
    case 0x30: o.mul = v & 15, o.dt = (v >> 4) & 7; return;
    case 0x40: o.tl = v & 127; return;
    case 0x50: o.ar = v & 31, o.ks = v >> 6; return;
    case 0x60: o.d1r = v & 31; return;
    case 0x70: o.d2r = v & 31; return;
    case 0x80: o.rr = v & 15, o.sl = v >> 4; return;
    default: break;
    }
    if (reg >= 0xA4 && reg <= 0xA6)
        y.latch[port] = v & 0x3F;
    else if (reg >= 0xA0 && reg <= 0xA2) {
        // The latched bits take effect only here, with the low byte: a latch of 0x22 followed by
        // 0x6A sets block 4 and F-number 0x26A. Writing the latch alone leaves the pitch as it is.
        c.fnum = (y.latch[port] & 7) * 256 + v;
        c.block = (y.latch[port] >> 3) & 7;
    } else if (reg >= 0xB0 && reg <= 0xB2)
        c.alg = v & 7, c.fb = (v >> 3) & 7;
    else if (reg >= 0xB4 && reg <= 0xB6)
        c.left = (v >> 7) & 1, c.right = (v >> 6) & 1;
}

// Adds attenuations as logarithms, then lets the low eight bits pick from exp2 and the rest shift.
// Modulation can make p negative or longer than a period; the masks take it modulo 1024, with bit
// 9 as the sign. At level 1023 the total is at least 4092 and the result is 0.
s32 ref_out(const ref_op &o, s32 p) {
    s32 t = ref_tot(o);
    if (t >= 4092) return 0;
    s32 v = t + tables().logsin[p & 0x1FF];
    s32 m = tables().exp2[v & 0xFF] >> (v >> 8);
    return (p & 0x200) ? -m : m;
}

// The output ladder: a side that is on turns c into c + 128, or c - 96 below zero, and one that is
// off still gives 128 or -128 by the sign of c. Gain applies to the distance from 128, so a silent
// channel adds 128 at any gain and six of them add 768.
s32 ref_side(s32 c, s32 e, s32 gain) {
    s32 v = (e ? c : 0) + (c < 0 ? 32 * e - 128 : 128);
    return 128 + s32((s64(gain) * (v - 128)) >> 15);
}

// Connections by algorithm: which inputs modulate operators 2, 3 and 4 (1 = o1, 2 = mem,
// 4 = out3), what goes to the memory (1 = o1, 2 = out2) and which operators are carriers.
const int k_mod2[8] = {1, 0, 0, 1, 1, 1, 1, 0};
const int k_mod3[8] = {2, 2, 2, 0, 0, 2, 0, 0};
const int k_mod4[8] = {4, 4, 5, 6, 4, 1, 0, 0};
const int k_memw[8] = {2, 3, 2, 2, 0, 1, 0, 0};
// Algorithm 0 read down the tables: o1 drives operator 2, out2 goes to the memory, the memory
// drives operator 3, out3 drives operator 4, and 8 makes operator 4 the carrier, a plain chain.
// Algorithm 7 has no modulation between operators and sums all four.
const int k_carr[8] = {8, 8, 8, 8, 10, 14, 14, 15}; // bit 0 o1, 1 op 2, 2 op 3, 3 op 4

// One sample in a fixed order: outputs are taken from the present phases and levels, then the
// phases advance, and the envelopes move last, on every third call. A level change is therefore
// heard from the next sample on.
void ref_sample(ref_ym &y, s32 *l, s32 *r) {
    *l = *r = 0;
    for (int ci = 0; ci < 6; ci++) {
        ref_ch &c = y.ch[ci];
        ref_op &o1op = c.op[0], &op3 = c.op[1], &op2 = c.op[2], &op4 = c.op[3];
        // Feedback adds the last two outputs of operator 1: fb 7 shifts the sum by 3, fb 1 by 9,
        // and fb 0 switches it off.
        s32 fm = c.fb ? (c.out1[0] + c.out1[1]) >> (10 - c.fb) : 0;
        // Both are read before this sample overwrites them, which is what creates the one-sample
        // delay.
        s32 o1 = c.out1[0], mem = c.mem;
        s32 n1 = ref_out(o1op, s32(o1op.phase >> 10) + fm);
        c.out1[1] = c.out1[0];
        c.out1[0] = n1;
        // Halved sum in phase units, 1024 to a period: a full output of 8168 moves the phase by
        // 4084, nearly four periods.
        auto in = [&](int mask, s32 out3) {
            s32 s = 0;
            if (mask & 1) s += o1;
            if (mask & 2) s += mem;
            if (mask & 4) s += out3;
            return s >> 1;
        };
        s32 out2 = ref_out(op2, s32(op2.phase >> 10) + in(k_mod2[c.alg], 0));
        // Operator 3 has to come before operator 4, which takes out3 of the same sample.
        s32 out3 = ref_out(op3, s32(op3.phase >> 10) + in(k_mod3[c.alg], 0));
        s32 out4 = ref_out(op4, s32(op4.phase >> 10) + in(k_mod4[c.alg], out3));
        c.mem = ((k_memw[c.alg] & 1) ? o1 : 0) + ((k_memw[c.alg] & 2) ? out2 : 0);
        s32 sum = 0;
        const s32 outs[4] = {o1, out2, out3, out4};
        // Each carrier loses its low five bits before the sum, rounding down: 40 becomes 32 and -1
        // becomes -32, not 0.
        for (int k = 0; k < 4; k++)
            if (k_carr[c.alg] & (1 << k)) sum += s32(std::floor(outs[k] / 32.0)) * 32;
        sum = sum < -8192 ? -8192 : sum > 8192 ? 8192 : sum;
        s32 gain = y.gain[ci];
        // The DAC replaces the sixth channel only after its operators have run, so their feedback
        // and phases go on and the voice resumes as if it had played all along when the DAC is
        // switched off.
        if (ci == 5 && y.dac_on) sum = y.dac, gain = y.dac_gain;
        for (ref_op &o : c.op) o.phase = (o.phase + ref_inc(c, o)) & 0xFFFFF;
        *l += ref_side(sum, c.left, gain);
        *r += ref_side(sum, c.right, gain);
    }
    if (y.div < 2) {
        y.div++;
        return;
    }
    y.div = 0;
    // After 4095 comes 1, so 0 is seen only before the first step.
    y.timer = y.timer == 4095 ? 1 : y.timer + 1;
    for (ref_ch &c : y.ch)
        for (ref_op &o : c.op) {
            if (o.state == 0) continue;
            int row, shift;
            ref_rate(c, o, o.state, &row, &shift);
            // At shift 11 just step 2048 of a 4095-step round passes, with index 1; at shift 0
            // each step passes and the index runs through the row.
            if (y.timer % (1u << shift) != 0) continue;
            s32 inc = k_eg_inc[row][(y.timer >> shift) & 7];
            if (o.state == 4) {
                // The step is proportional to the remaining level, which bends the attack curve:
                // at 1023 with an increment of 1 it is -1024 >> 4 = -64. The shift rounds down, so
                // a nonzero increment takes off at least 1 and the level does reach 0.
                o.level += (inc * (-o.level - 1)) >> 4;
                if (o.level <= 0) o.level = 0, o.state = ref_after_attack(o);
            } else if (o.state == 3) {
                o.level += inc;
                if (o.level >= ref_sus(o)) o.state = 2;
            } else if (o.state == 2) {
                // Sustain stops at silence but keeps its state; the operator turns off only
                // through a release.
                o.level = std::min(o.level + inc, 1023);
            } else {
                o.level += inc;
                if (o.level >= 1023) o.level = 1023, o.state = 0;
            }
        }
}

// --- Fixtures -------------------------------------------------------------------------------

struct Ym : ::testing::Test {
    pel_ym *ym = nullptr;
    void SetUp() override {
        ym = pel_ym_create();
        ASSERT_NE(ym, nullptr);
    }
    void TearDown() override { std::free(ym); }
    void both(u32 port, u32 reg, u32 v, ref_ym *ref = nullptr) {
        pel_ym_write(ym, port, reg, v);
        if (ref) ref_write(*ref, port, reg, v);
    }
    // One operator of channel 0 set as a plain tone: TL 0, AR 31, D1R/D2R 0, SL 0, RR rr.
    void plain_voice(int ch, u32 fnum, u32 block, u32 mul, u32 rr = 15) {
        u32 port = ch / 3, c = ch % 3;
        // Algorithm 7 without feedback lets operator 1 be heard directly. The loop below silences
        // all four operators with TL 127, and operator 1 then gets its TL of 0.
        pel_ym_write(ym, port, 0xB0 + c, 7);
        for (u32 k = 0; k < 4; k++) pel_ym_write(ym, port, 0x40 + c + 4 * k, 127);
        pel_ym_write(ym, port, 0x30 + c, mul);
        pel_ym_write(ym, port, 0x40 + c, 0);
        pel_ym_write(ym, port, 0x50 + c, 31);
        pel_ym_write(ym, port, 0x80 + c, rr);
        pel_ym_write(ym, port, 0xA4 + c, (block << 3) | (fnum >> 8));
        pel_ym_write(ym, port, 0xA0 + c, fnum & 0xFF);
    }
};

TEST(YmTables, BuiltFromTheirFormulas) {
    const u16 *logsin = pel_ym_table_for_test(0), *ex = pel_ym_table_for_test(1);
    const u16 *logsin2 = pel_ym_table_for_test(2), *exp2 = pel_ym_table_for_test(3);
    EXPECT_EQ(logsin[0], 2137);
    EXPECT_EQ(logsin[255], 0);
    EXPECT_EQ(ex[0], 0);
    EXPECT_EQ(ex[255], 1018);
    EXPECT_EQ(exp2[0], 8168);
    EXPECT_EQ(exp2[255], 4096);
    for (int i = 0; i < 512; i++) EXPECT_EQ(logsin2[i], tables().logsin[i]) << i;
    for (int i = 0; i < 256; i++) EXPECT_EQ(exp2[i], tables().exp2[i]) << i;
}

TEST_F(Ym, ResetChipRestsAtTheLadderAndTurnsQuietAfterItsFirstStep) {
    s32 l, r;
    // The third sample makes the first envelope step, and only then may the chip call itself
    // quiet. 768 is six silent channels at 128 each.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(pel_ym_quiet(ym), 0) << i;
        pel_ym_sample(ym, &l, &r);
        EXPECT_EQ(l, 768);
        EXPECT_EQ(r, 768);
    }
    EXPECT_EQ(pel_ym_quiet(ym), 1);
    EXPECT_EQ(ym->timer, 1u);
    pel_ym_sample(ym, &l, &r);
    EXPECT_EQ(l, 768);
    pel_ym_write(ym, 0, 0x22, 0); // any write wakes it
    EXPECT_EQ(pel_ym_quiet(ym), 0);
}

TEST_F(Ym, DacBytesAndThePannedLadder) {
    struct {
        u32 byte, pan;
        s32 value, left, right;
    } cases[] = {
        {0x80, 0xC0, 0, 768, 768},
        {0x00, 0xC0, -8192, 640 - 8192 - 96, 640 - 8192 - 96},
        {0xFF, 0xC0, 8128, 768 + 8128, 768 + 8128},
        {0xFF, 0x80, 8128, 768 + 8128, 768},
        {0x00, 0x00, -8192, 640 - 128, 640 - 128},
        {0x00, 0x40, -8192, 512, 640 - 8192 - 96},
    };
    // The five other channels rest at 5 * 128 = 640. Byte 0x00 adds -8192 - 96 on a side that is
    // on and -128 on one that is off; 0xFF adds 128 + 8128 or just 128.
    for (auto &c : cases) {
        SCOPED_TRACE(c.byte);
        pel_ym_reset(ym);
        pel_ym_write(ym, 0, 0x2B, 0x80);
        pel_ym_write(ym, 0, 0x2A, c.byte);
        pel_ym_write(ym, 1, 0xB6, c.pan);
        EXPECT_EQ(ym->dac, c.value);
        EXPECT_EQ(pel_ym_dac_on(ym), 1);
        s32 l, r;
        for (int i = 0; i < 8; i++) { // both the computed and the cached quiet path
            pel_ym_sample(ym, &l, &r);
            EXPECT_EQ(l, c.left) << i;
            EXPECT_EQ(r, c.right) << i;
        }
        EXPECT_EQ(pel_ym_quiet(ym), 1);
    }
}

TEST_F(Ym, GainChangeRefreshesTheCachedDacOutput) {
    pel_ym_write(ym, 0, 0x2B, 0x80);
    pel_ym_write(ym, 0, 0x2A, 0xFF);
    s32 l, r;
    for (int i = 0; i < 5; i++) pel_ym_sample(ym, &l, &r);
    ASSERT_EQ(pel_ym_quiet(ym), 1);
    EXPECT_EQ(l, 768 + 8128);
    const s32 gains[6] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    // Halving the DAC gain halves 8128 but not the 768 of the ladder. The chip is already quiet
    // here, so an output kept from before the change would still show the full 8128.
    pel_ym_set_gains(ym, gains, 0x4000);
    pel_ym_sample(ym, &l, &r);
    EXPECT_EQ(l, 768 + 8128 / 2);
}

TEST_F(Ym, RegisterFieldsAndTheirDerivedValues) {
    pel_ym_write(ym, 0, 0x80, 0xF0); // SL 15
    EXPECT_EQ(ym->ch[0].op[0].sus, 992);
    pel_ym_write(ym, 0, 0x84, 0xE0);
    EXPECT_EQ(ym->ch[0].op[1].sus, 14 * 32);
    // 0xA0 takes the latch last written on its own port, whichever channel wrote it.
    pel_ym_write(ym, 0, 0xA6, 0x22); // block 4, F-number high 2
    // A different latch on port 1: the 0xA1 write on port 0 must still use 0x22, while the 0xA2
    // write on port 1 takes this 0x3F, giving block 7 and F-number 0x700.
    pel_ym_write(ym, 1, 0xA4, 0x3F);
    pel_ym_write(ym, 0, 0xA1, 0x6A);
    EXPECT_EQ(ym->ch[1].fnum, 0x26A);
    EXPECT_EQ(ym->ch[1].block, 4);
    EXPECT_EQ(ym->ch[1].kc, 4 * 4 + 0);
    pel_ym_write(ym, 1, 0xA2, 0x00);
    EXPECT_EQ(ym->ch[5].fnum, 0x700);
    EXPECT_EQ(ym->ch[5].block, 7);
    EXPECT_EQ(ym->ch[5].kc, 28 + 3);
    // MUL 0 halves; detune adds or subtracts by key code.
    pel_ym_write(ym, 1, 0x32, 0x00);
    EXPECT_EQ(ym->ch[5].op[0].inc, ((0x700u << 7) >> 1 & 0x1FFFF) >> 1);
    // 0x73 is detune 7 and MUL 3. Row 3 of the detune table at key code 31 is 22, subtracted
    // because the third bit is set, so the increment is (114688 - 22) * 3 = 343998.
    pel_ym_write(ym, 1, 0x32, 0x73);
    u32 base = (0x700u << 7) >> 1;
    EXPECT_EQ(ym->ch[5].op[0].inc, (((base - 22) & 0x1FFFF) * 3) & 0xFFFFF);
    // Channel value 3 is ignored at 0x28 and in the channel registers.
    pel_ym_write(ym, 0, 0x28, 0xF3);
    pel_ym_write(ym, 0, 0x28, 0xF7);
    for (auto &ch : ym->ch)
        for (auto &op : ch.op) EXPECT_EQ(op.key, 0);
    pel_ym_write(ym, 0, 0xB3, 0x3F);
    for (auto &ch : ym->ch) EXPECT_EQ(ch.alg, 0);
}

TEST_F(Ym, AttackRules) {
    // AR 31 is instant for any key scale; the state after it depends on SL.
    for (u32 sl : {0u, 5u}) {
        pel_ym_reset(ym);
        pel_ym_write(ym, 0, 0x50, 31);
        pel_ym_write(ym, 0, 0x80, sl << 4);
        pel_ym_write(ym, 0, 0x28, 0x10);
        EXPECT_EQ(ym->ch[0].op[0].level, 0);
        EXPECT_EQ(ym->ch[0].op[0].state, sl ? PEL_EG_DECAY : PEL_EG_SUSTAIN);
    }
    // AR 0 stays in attack for ever.
    pel_ym_reset(ym);
    // The operator waits at 1023, silent, yet the chip may not call itself quiet while it is in
    // attack. The 30000 samples are 10000 envelope steps, over two rounds of the timer.
    pel_ym_write(ym, 0, 0x28, 0x10);
    s32 l, r;
    for (int i = 0; i < 30000; i++) pel_ym_sample(ym, &l, &r);
    EXPECT_EQ(ym->ch[0].op[0].state, PEL_EG_ATTACK);
    EXPECT_EQ(ym->ch[0].op[0].level, 1023);
    EXPECT_EQ(pel_ym_quiet(ym), 0);
}

TEST_F(Ym, EnvelopeTimerRunsOneTo4095AndSkipMatchesQuietSamples) {
    s32 l, r;
    std::vector<u32> seen;
    // 4097 steps at three samples each: a full round of 4095 and two more to see the wrap to 1.
    for (int i = 0; i < 3 * 4097; i++) {
        pel_ym_sample(ym, &l, &r);
        if (ym->div == 0) seen.push_back(ym->timer);
    }
    ASSERT_EQ(seen.size(), 4097u);
    for (u32 i = 0; i < 4095; i++) EXPECT_EQ(seen[i], i + 1) << i;
    EXPECT_EQ(seen[4095], 1u);
    EXPECT_EQ(seen[4096], 2u);
    // Skips from every kind of start, against as many quiet samples.
    pel_ym *b = pel_ym_create();
    ASSERT_NE(b, nullptr);
    std::mt19937 rng(7);
    // A timer round lasts 3 * 4095 = 12285 samples, so the lengths include one round, a sample
    // less, a sample more, and many rounds with a remainder.
    for (u32 n : {0u, 1u, 2u, 3u, 5u, 12284u, 12285u, 12286u, 40000u, 1u << 20}) {
        for (u32 timer : {0u, 1u, 4094u, 4095u, 1234u}) {
            for (u32 div = 0; div < 3; div++) {
                if (timer == 0 && div) continue;
                pel_ym_reset(ym);
                // Set by hand, since a reset chip becomes quiet only after its first step; both
                // chips then start from the same timer and divider.
                ym->quiet = 1;
                ym->timer = timer;
                ym->div = div;
                *b = *ym;
                pel_ym_skip(ym, n);
                for (u32 i = 0; i < n; i++) pel_ym_sample(b, &l, &r);
                EXPECT_EQ(ym->timer, b->timer) << n << " " << timer << " " << div;
                EXPECT_EQ(ym->div, b->div) << n << " " << timer << " " << div;
            }
        }
    }
    std::free(b);
}

TEST_F(Ym, IgnoredRegistersChangeNoSample) {
    plain_voice(0, 618, 4, 1);
    plain_voice(4, 1000, 3, 2);
    pel_ym_write(ym, 1, 0xB1, 0x2D); // feedback, algorithm 5
    pel_ym_write(ym, 0, 0x28, 0xF0);
    pel_ym_write(ym, 0, 0x28, 0xF5);
    pel_ym *b = pel_ym_create();
    ASSERT_NE(b, nullptr);
    *b = *ym;
    std::mt19937 rng(3);
    const u32 regs[] = {0x22, 0x24, 0x25, 0x26, 0x27, 0x29, 0x2C, 0x90, 0x95, 0x9F,
                        0xA8, 0xA9, 0xAA, 0xAC, 0xAD, 0xAE, 0xA3, 0xB3, 0xB7, 0xC0};
    for (int i = 0; i < 4000; i++) {
        if (i % 10 == 0) {
            u32 reg = regs[rng() % std::size(regs)];
            pel_ym_write(ym, rng() & 1, reg, rng() & 0xFF);
            pel_ym_write(b, 0, 0x21, 0); // the same wake-up as any write
        }
        if (i % 37 == 0) { // 0xB4's low six bits
            // Both chips get the same pan bits but only ym the random low six, so an effect of
            // those would split the two.
            u32 v = rng() & 0xFF;
            pel_ym_write(ym, 0, 0xB4, 0xC0 | (v & 0x3F));
            pel_ym_write(b, 0, 0xB4, 0xC0);
        }
        s32 l1, r1, l2, r2;
        pel_ym_sample(ym, &l1, &r1);
        pel_ym_sample(b, &l2, &r2);
        ASSERT_EQ(l1, l2) << i;
        ASSERT_EQ(r1, r2) << i;
    }
    std::free(b);
}

// --- Against the slow model -----------------------------------------------------------------

struct script {
    std::mt19937 rng;
    explicit script(u32 seed) : rng(seed) {}
    u32 pick(u32 n) { return rng() % n; }
    // A rate register biased to its extremes.
    u32 rate(u32 max) {
        // A quarter each: 0, the maximum, one of the top three values, and anything in range. max
        // must be at least 2.
        u32 k = pick(4);
        return k == 0 ? 0 : k == 1 ? max : k == 2 ? max - pick(3) : pick(max + 1);
    }
};

// Runs a random script through both models, sample for sample; with blocks the chip renders
// each stretch between writes in pieces of random length through pel_ym_render.
void run_against_slow(u32 seed, int events, bool gains, bool blocks = false) {
    pel_ym *ym = pel_ym_create();
    ASSERT_NE(ym, nullptr);
    ref_ym ref;
    script s(seed);
    auto w = [&](u32 port, u32 reg, u32 v) {
        pel_ym_write(ym, port, reg, v);
        ref_write(ref, port, reg, v);
    };
    long total = 0, loud = 0, quiet = 0, dac = 0;
    for (int e = 0; e < events; e++) {
        u32 kind = s.pick(12);
        u32 ch = s.pick(6), port = ch / 3, c = ch % 3;
        if (kind < 3) { // a whole voice
            w(port, 0xB0 + c, s.pick(64));
            w(port, 0xB4 + c, s.pick(256));
            for (u32 k = 0; k < 4; k++) {
                w(port, 0x30 + c + 4 * k, s.pick(128));
                // Half of the TL values stay under 40, which keeps enough voices audible for the
                // loudness check at the end.
                w(port, 0x40 + c + 4 * k, s.pick(2) ? s.pick(40) : s.pick(128));
                w(port, 0x50 + c + 4 * k, (s.pick(4) << 6) | s.rate(31));
                w(port, 0x60 + c + 4 * k, s.rate(31));
                w(port, 0x70 + c + 4 * k, s.rate(31));
                w(port, 0x80 + c + 4 * k, (s.pick(16) << 4) | s.rate(15));
            }
            w(port, 0xA4 + c, s.pick(64));
            w(port, 0xA0 + c, s.pick(256));
        } else if (kind < 6) { // key patterns
            w(0, 0x28, (s.pick(16) << 4) | (port << 2) | c);
        } else if (kind == 6) { // everything off with a fast release, then a long rest
            for (u32 k = 0; k < 6; k++) w(0, 0x28, ((k / 3) << 2) | (k % 3));
            for (u32 k = 0; k < 16; k++) {
                // k & 3 picks the operator and k / 4 % 3 the channel; the last four turns repeat
                // channel 0. 0xFF is the fastest release, about 128 steps from full volume to
                // silence, well inside the 20000 samples that follow.
                w(0, 0x80 + (k & 3) * 4 + k / 4 % 3, 0xFF);
                w(1, 0x80 + (k & 3) * 4 + k / 4 % 3, 0xFF);
            }
            if (s.pick(2)) w(0, 0x2B, 0x80);
        } else if (kind == 7) { // the DAC
            w(0, 0x2B, s.pick(3) ? 0x80 : 0);
            w(0, 0x2A, s.pick(256));
        } else if (kind == 8 && gains) {
            // Gains run from 0 to just under 2, with half of the draws at exactly 1; a quarter of
            // these events then puts all seven back to 1.
            s32 g[6], dg = s.pick(2) ? 0x8000 : s32(s.pick(0x10000));
            for (s32 &x : g) x = s.pick(2) ? 0x8000 : s32(s.pick(0x10000));
            if (s.pick(4) == 0) std::fill(g, g + 6, 0x8000), dg = 0x8000;
            pel_ym_set_gains(ym, g, dg);
            std::copy(g, g + 6, ref.gain);
            ref.dac_gain = dg;
        } else { // any register at all
            w(s.pick(2), s.pick(256), s.pick(256));
        }
        int n = kind == 6 ? 20000 : s.pick(10) == 0 ? int(s.pick(30000)) : int(s.pick(400));
        std::vector<s32> piece;
        for (int i = 0, left = 0; i < n; i++, total++, left--) {
            s32 l1, r1, l2, r2;
            if (blocks && left == 0) {
                // Lengths across the chip's inner chunk and down to single samples.
                const u32 kinds[4] = {1, 3, 300, 700};
                // The minimum holds a piece to the n - i samples left in this stretch, so a
                // register write never falls inside one.
                left = std::min(n - i, int(1 + s.pick(kinds[s.pick(4)])));
                piece.assign(size_t(2 * left), 0);
                // The flag as it stands before the render counts for the whole piece; a chip that
                // turns quiet inside it is not credited, so these totals err on the low side.
                quiet += long(left) * pel_ym_quiet(ym);
                dac += long(left) * (pel_ym_quiet(ym) && pel_ym_dac_on(ym));
                pel_ym_render(ym, piece.data(), u32(left));
            }
            if (blocks) {
                // left counts the samples of the piece not yet compared, this one included, so the
                // read position is found from the end of the buffer.
                const size_t at = piece.size() - size_t(2 * left);
                l1 = piece[at];
                r1 = piece[at + 1];
            } else {
                quiet += pel_ym_quiet(ym);
                dac += pel_ym_quiet(ym) && pel_ym_dac_on(ym);
                pel_ym_sample(ym, &l1, &r1);
            }
            ref_sample(ref, &l2, &r2);
            loud += std::abs(l1 - 768) > 256;
            if (l1 != l2 || r1 != r2) {
                ADD_FAILURE() << "seed " << seed << " event " << e << " sample " << total << ": "
                              << l1 << "," << r1 << " against " << l2 << "," << r2;
                std::free(ym);
                return;
            }
        }
        ASSERT_EQ(ym->timer, ref.timer);
    }
    // The script has to reach sound, the quiet path and the cached quiet DAC alike.
    EXPECT_GT(loud, total / 10) << seed;
    EXPECT_GT(quiet, total / 20) << seed;
    EXPECT_GT(dac, 1000) << seed;
    std::free(ym);
}

TEST(YmSlow, RandomScriptsMatchSampleForSample) {
    for (u32 seed = 1; seed <= 6; seed++) run_against_slow(seed, 700, false);
}

TEST(YmSlow, RandomScriptsWithGainsMatchSampleForSample) {
    for (u32 seed = 100; seed <= 105; seed++) run_against_slow(seed, 700, true);
}

// The block renderer against the slow model: the same scripts, each stretch between writes
// cut into pieces so that writes, key changes and idle stretches fall anywhere in a block.
TEST(YmSlow, BlockRenderingMatchesSampleForSample) {
    for (u32 seed = 200; seed <= 205; seed++) run_against_slow(seed, 700, seed & 1, true);
}

// The block renderer against the one-sample path on the same chip state, over every algorithm
// and feedback with the DAC on and off, starting at each divider phase.
TEST(YmBlock, EveryAlgorithmAndDividerPhaseMatchesTheOneSamplePath) {
    pel_ym *a = pel_ym_create(), *b = pel_ym_create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::mt19937 rng(11);
    for (u32 alg = 0; alg < 8; alg++) {
        for (u32 div = 0; div < 3; div++) {
            SCOPED_TRACE(alg * 10 + div);
            pel_ym_reset(a);
            for (u32 ch = 0; ch < 6; ch++) {
                const u32 port = ch / 3, c = ch % 3;
                // Feedback shifts with the channel, so over the eight algorithms each channel
                // meets all eight values.
                pel_ym_write(a, port, 0xB0 + c, ((ch + alg) & 7) << 3 | alg);
                pel_ym_write(a, port, 0xB4 + c, 0x40u * (ch % 4));
                for (u32 k = 0; k < 4; k++) {
                    const u32 r = c + 4 * k;
                    pel_ym_write(a, port, 0x30 + r, rng() & 0x7F);
                    pel_ym_write(a, port, 0x40 + r, rng() % 48);
                    pel_ym_write(a, port, 0x50 + r, (rng() & 0xC0) | (20 + rng() % 12));
                    pel_ym_write(a, port, 0x60 + r, rng() % 32);
                    pel_ym_write(a, port, 0x70 + r, rng() % 32);
                    pel_ym_write(a, port, 0x80 + r, rng() & 0xFF);
                }
                pel_ym_write(a, port, 0xA4 + c, rng() & 0x3F);
                pel_ym_write(a, port, 0xA0 + c, rng() & 0xFF);
                pel_ym_write(a, 0, 0x28, 0xF0 | port << 2 | c);
            }
            pel_ym_write(a, 0, 0x2B, (alg & 1) << 7);
            pel_ym_write(a, 0, 0x2A, 0x30 + alg);
            // That many single samples after a reset leave the divider at div, so the copied chips
            // start the comparison in each phase.
            for (u32 i = 0; i < div; i++) {
                s32 l, r;
                pel_ym_sample(a, &l, &r);
            }
            *b = *a;
            std::vector<s32> got(2 * 5000);
            pel_ym_render(a, got.data(), 2000);
            // The loop over b repeats this write just before its sample 2000. With two values a
            // sample, the second block goes to offset 4000.
            pel_ym_write(a, 0, 0x28, 0x01); // a key-off in the middle
            pel_ym_render(a, got.data() + 4000, 3000);
            for (u32 i = 0; i < 5000; i++) {
                if (i == 2000) pel_ym_write(b, 0, 0x28, 0x01);
                s32 l, r;
                pel_ym_sample(b, &l, &r);
                ASSERT_EQ(got[2 * i], l) << i;
                ASSERT_EQ(got[2 * i + 1], r) << i;
            }
            EXPECT_EQ(a->timer, b->timer);
            EXPECT_EQ(a->div, b->div);
            EXPECT_EQ(a->quiet, b->quiet);
        }
    }
    std::free(a);
    std::free(b);
}

// DAC data writes made by the block renderer at their samples against pel_ym_write between
// single samples: random stretches with writes at random samples (several at one, one at the
// first, across the inner chunk), a quiet chip with the DAC on, key-ons and key-offs between
// stretches; the chips stay alike to the quiet flag.
TEST(YmBlock, DacWritesInsideABlockMatchTheOneSamplePath) {
    pel_ym *a = pel_ym_create(), *b = pel_ym_create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::mt19937 rng(23);
    for (u32 round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        pel_ym_reset(a);
        const u32 voiced = round % 4; // 0: only the DAC, a quiet chip between its writes
        // A voiced of 1, 2 or 3 keys two, three or four channels; 0 keys none.
        for (u32 ch = 0; ch < voiced + 1 && voiced; ch++) {
            const u32 port = ch / 3, c = ch % 3;
            pel_ym_write(a, port, 0xB0 + c, rng() & 0x3F);
            pel_ym_write(a, port, 0xB4 + c, 0x40u * (rng() % 4));
            for (u32 k = 0; k < 4; k++) {
                const u32 r = c + 4 * k;
                pel_ym_write(a, port, 0x30 + r, rng() & 0x7F);
                pel_ym_write(a, port, 0x40 + r, rng() % 48);
                pel_ym_write(a, port, 0x50 + r, rng() & 0xDF);
                pel_ym_write(a, port, 0x60 + r, rng() % 32);
                pel_ym_write(a, port, 0x70 + r, rng() % 32);
                pel_ym_write(a, port, 0x80 + r, rng() & 0xFF);
            }
            pel_ym_write(a, port, 0xA4 + c, rng() & 0x3F);
            pel_ym_write(a, port, 0xA0 + c, rng() & 0xFF);
            pel_ym_write(a, 0, 0x28, 0xF0 | port << 2 | c);
        }
        pel_ym_write(a, 0, 0xB6, 0x40u * (1 + rng() % 3));
        pel_ym_write(a, 0, 0x2B, 0x80);
        if (round % 3 == 0) {
            const s32 g[6] = {0x8000, 0x4000, 0x7000, 0x8000, 0x2000, s32(rng() % 0x8000)};
            pel_ym_set_gains(a, g, s32(rng() % 0x8000));
        }
        // Settle: a chip without voices goes quiet at its first envelope step.
        s32 l, r;
        for (int i = 0; i < 4; i++) pel_ym_sample(a, &l, &r);
        *b = *a;
        for (int stretch = 0; stretch < 12; stretch++) {
            const u32 n = 1 + rng() % (rng() % 2 ? 40 : 700);
            std::vector<u32> at;
            std::vector<u8> values;
            const u32 writes = rng() % 4 == 0 ? 0 : rng() % 12;
            for (u32 w = 0; w < writes; w++) at.push_back(rng() % 5 == 0 ? 0 : rng() % n);
            // The comparison loop walks at[] forwards, so an entry out of order would hold up
            // those behind it.
            std::sort(at.begin(), at.end());
            for (u32 w = 0; w < writes; w++) values.push_back(u8(rng()));
            std::vector<s32> got(2 * n);
            pel_ym_render_dac(a, got.data(), n, at.data(), values.data(), writes);
            for (u32 i = 0, w = 0; i < n; i++) {
                // The writes of a sample land before it is made, so of several at one sample the
                // last value is heard.
                for (; w < writes && at[w] == i; w++) pel_ym_write(b, 0, 0x2A, values[w]);
                pel_ym_sample(b, &l, &r);
                ASSERT_EQ(got[2 * i], l) << "stretch " << stretch << " sample " << i;
                ASSERT_EQ(got[2 * i + 1], r) << "stretch " << stretch << " sample " << i;
            }
            ASSERT_EQ(a->quiet, b->quiet) << "stretch " << stretch;
            ASSERT_EQ(a->dac, b->dac);
            ASSERT_EQ(a->timer, b->timer);
            ASSERT_EQ(a->div, b->div);
            if (rng() % 3 == 0) { // a key-on or key-off between stretches
                const u32 v = (rng() % 2 ? 0xF0 : 0) | (rng() % 3);
                pel_ym_write(a, 0, 0x28, v);
                pel_ym_write(b, 0, 0x28, v);
            }
        }
    }
    std::free(a);
    std::free(b);
}

TEST(YmBadInput, RandomBytesEverywhereStayInsideTheTables) {
    pel_ym *ym = pel_ym_create();
    ASSERT_NE(ym, nullptr);
    std::mt19937 rng(99);
    s32 l = 0, r = 0;
    for (int i = 0; i < 200000; i++) {
        pel_ym_write(ym, rng(), rng(), rng());
        if (i % 3 == 0) pel_ym_sample(ym, &l, &r);
    }
    // The worst case is six channels at -8192 - 96 = -8288, together 49728 in size, under the
    // bound of 49920.
    EXPECT_LE(std::abs(l), 6 * 8192 + 768);
    std::free(ym);
}

// --- Measured with sox ----------------------------------------------------------------------

// Renders channel 0 alone and undoes the ladder, so the file holds the channel value itself.
std::vector<s32> channel_value(pel_ym *ym, int n, int scale) {
    std::vector<s32> out;
    out.resize(size_t(n));
    for (int i = 0; i < n; i++) {
        s32 l, r;
        pel_ym_sample(ym, &l, &r);
        // Five silent channels account for 640; the rest is c + 128, or c - 96 below zero, and the
        // two ranges do not overlap. This holds only with the other channels silent, the left side
        // on and a gain of 1.
        s32 v = l - 640;
        out[size_t(i)] = (v >= 128 ? v - 128 : v + 96) * scale;
    }
    return out;
}

TEST_F(Ym, KeyedTonesHaveTheirPitch) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    scratch_dir dir("pel_ym");
    // The phase grows by 4944 a sample, or twice that with MUL 2, and a period is 1048576, so the
    // expected pitch is PEL_WAV_RATE * 4944 * mul / 1048576.
    for (auto [mul, hz] : {std::pair{1u, 251.15}, std::pair{2u, 502.3}}) {
        pel_ym_reset(ym);
        plain_voice(0, 618, 4, mul);
        pel_ym_write(ym, 0, 0x28, 0x10);
        std::string wav = dir / ("tone" + std::to_string(mul) + ".wav");
        ASSERT_TRUE(pel_wav_write(wav, channel_value(ym, PEL_WAV_RATE, 3), 1));
        std::string out = test_sox(wav + " -n stat");
        EXPECT_NEAR(test_sox_value(out, "Rough   frequency:"), hz, hz * 0.005) << out;
    }
}

// Samples per level step of a rate: the operator moves every 2^shift timer ticks, a tick every
// third sample, by the row's increments in turn.
double samples_per_level(int row, int shift) {
    // The mean increment of a move is sum / 8. Row 3 sums to 7, so at shift 5 a level takes 3 * 32
    // * 8 / 7, about 110 samples. Row 18 sums to 0 and must not be passed.
    int sum = 0;
    for (int i = 0; i < 8; i++) sum += k_eg_inc[row][i];
    return 3.0 * double(1 << shift) * 8 / sum;
}

TEST_F(Ym, DecayAndReleaseFall48DecibelsInTheirTime) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    scratch_dir dir("pel_ym");
    // F-number 1024 at block 7: 16 samples a period, key code 30, key-scale rate 3.
    const double levels48 = 48.0 / (20 * std::log10(2.0) / 64);
    struct {
        int release;
        u32 reg;
    } cases[] = {{0, 12}, {0, 16}, {0, 20}, {1, 5}, {1, 7}, {1, 9}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.release * 100 + int(c.reg));
        pel_ym_reset(ym);
        plain_voice(0, 1024, 7, 1);
        // Same rule as ref_rate with a key-scale rate of 3: decay 12 gives 27, row 3 and shift 5;
        // release 5 gives 25, row 1 and shift 5.
        u32 rate = c.release ? 4 * c.reg + 2 + 3 : 2 * c.reg + 3;
        int row = rate < 48 ? int(rate & 3) : int(rate - 44),
            shift = rate < 48 ? int(11 - (rate >> 2)) : 0;
        // For a decay, SL 15 lets the fall run down to level 992, far beyond the stretch measured,
        // so sustain does not cut it short.
        if (c.release)
            pel_ym_write(ym, 0, 0x80, c.reg);
        else
            pel_ym_write(ym, 0, 0x60, c.reg), pel_ym_write(ym, 0, 0x80, 0xF0);
        pel_ym_write(ym, 0, 0x28, 0x10);
        // AR 31 brought the level to 0 within the key-on write, so the release starts from full
        // volume with no sample in between.
        if (c.release) pel_ym_write(ym, 0, 0x28, 0x00);
        // A halving, 6.02 dB, is 64 levels, so 48 dB are about 510 levels.
        double t48 = levels48 * samples_per_level(row, shift);
        // Two windows of ten periods about 30 dB apart, a whole number of periods apart.
        long t1 = 320, t2 = t1 + 16 * std::lround(t48 * 30 / 48 / 16);
        std::vector<s32> v = channel_value(ym, int(t2 + 400), 3);
        std::string wav = dir / "fall.wav";
        ASSERT_TRUE(pel_wav_write(wav, v, 1));
        auto level = [&](long at) {
            return test_sox_value(test_sox(wav + " -n trim " + std::to_string(at) + "s 160s stats"),
                                  "RMS lev dB");
        };
        double drop = level(t1) - level(t2);
        // Scales the measured drop to 48 dB using the real distance of the windows, so rounding t2
        // to whole periods does not distort the result.
        double measured48 = double(t2 - t1) * 48 / drop;
        EXPECT_NEAR(measured48, t48, t48 * 0.02) << "drop " << drop << " dB";
    }
}

} // namespace
