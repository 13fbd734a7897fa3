// Sound-chip voice renderers: the per-sample voice model on worked cases, the renderer choice,
// every specialised renderer against the general path over random voice states, and whole
// chip blocks rendered slot by slot, sample by sample and in pieces.
#include "sound/snd_chip_local.h"

#include "host/mem.h"
#include "tests/support/codec_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using codec_corpus::rng;

// Masking keeps the start address inside the 512 KiB of sound RAM, but it does not split a word
// that begins on the last byte. The test of that wrap therefore places its bytes one at a time
// with put8.
void put16(u32 a, int v) {
    mem_w16(MEM_SND_RAM + (a & 0x7FFFF), u16(v));
}
void put8(u32 a, int v) {
    mem_w8(MEM_SND_RAM + (a & 0x7FFFF), u8(v));
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here, and two NaNs
// with the same bits count as equal.
u32 fbits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Fixture for tests that drive renderers directly on the global g_snd_block. The force switches
// and the block arrays are shared by all tests, so each test starts from cleared arrays with the
// switches off. vplayed is not cleared, so it has meaning only after a renderer has run for that
// slot.
class Voice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        snd_synth_reset();
        snd_fx_off();
        snd_voice_force_general(0);
        snd_synth_force_by_sample(0);
        snd_synth_force_portable(0);
        // stack0 and vstack are modulation inputs. Values left by an earlier test would shift the
        // read positions of modulated voices, and several tests below count on unwritten entries
        // being zero.
        std::memset(g_snd_block.stack0, 0, sizeof g_snd_block.stack0);
        std::memset(g_snd_block.vstack, 0, sizeof g_snd_block.vstack);
        std::memset(g_snd_block.vout, 0, sizeof g_snd_block.vout);
    }
    // A failed ASSERT leaves the test body at once, possibly with a force switch still on.
    // Switching them off here as well keeps such a failure from changing how later tests render.
    void TearDown() override {
        snd_voice_force_general(0);
        snd_synth_force_by_sample(0);
        snd_synth_force_portable(0);
        snd_fx_off();
    }
};

// A sounding 16-bit voice at full level in the second decay with no decay: its output is the
// interpolated sample.
snd_voice steady_voice(u32 start) {
    // Value initialisation leaves decay2_step at 0, so the level stays at the top, and loop_mode
    // at 0. A step of 0x10000 is one sample per output sample in 16.16 fixed point, and loop_end
    // 0xFFFF keeps the voice from ending within a block unless a test lowers it.
    snd_voice v{};
    v.start_addr = start;
    v.step = 0x10000;
    v.eg_state = 2;
    v.eg_level = SND_EG_TOP;
    v.decay_limit = 31;
    v.gain_tl = 1.0f;
    v.sounding = 1;
    v.loop_end = 0xFFFF;
    return v;
}

struct rendered {
    std::vector<float> out;   // the samples produced
    std::vector<float> stack; // the whole stack row of the block
    int played = 0;
    snd_voice after{};
};

// Renders v as slot s for n samples through snd_run_voice_m and, from the same start, through the
// general path; both must agree bit for bit. Returns the dispatch's result.
rendered render(const snd_voice &v, int n, int s = 0, int r = 0) {
    // Each pass works on its own copy of v, so the caller's voice is unchanged and can be adjusted
    // and rendered again. Afterwards g_snd_block holds the results of the second pass, the general
    // path.
    rendered res[2];
    float stack_other[SND_SLOTS][SND_BLOCK];
    // The stack rows are both input (modulation) and output of a renderer. The snapshot lets both
    // passes start from the same rows; without it the second pass would read what the first one
    // wrote.
    std::memcpy(stack_other, g_snd_block.vstack, sizeof g_snd_block.vstack);
    for (int pass = 0; pass < 2; pass++) {
        std::memcpy(g_snd_block.vstack, stack_other, sizeof g_snd_block.vstack);
        snd_voice w = v;
        if (pass == 0)
            snd_run_voice_m(&w, s, n, r);
        else
            snd_voice_general(&w, s, n, r);
        res[pass].played = g_snd_block.vplayed[s];
        // vout is taken only up to vplayed, since entries after the last played sample carry no
        // result. The stack row is taken for all n samples instead, because the zeros after a
        // voice has stopped are part of what other slots read.
        res[pass].out.assign(g_snd_block.vout[s], g_snd_block.vout[s] + g_snd_block.vplayed[s]);
        res[pass].stack.assign(g_snd_block.vstack[s], g_snd_block.vstack[s] + n);
        res[pass].after = w;
    }
    EXPECT_EQ(res[0].played, res[1].played);
    EXPECT_EQ(std::memcmp(&res[0].after, &res[1].after, sizeof(snd_voice)), 0)
        << "voice state differs between the chosen renderer and the general path";
    // A differing played count is only an EXPECT failure, so the loop still runs and must stay
    // within the shorter of the two outputs.
    for (size_t i = 0; i < res[0].out.size() && i < res[1].out.size(); i++)
        EXPECT_EQ(fbits(res[0].out[i]), fbits(res[1].out[i])) << "sample " << i;
    for (int i = 0; i < n; i++)
        EXPECT_EQ(fbits(res[0].stack[i]), fbits(res[1].stack[i])) << "stack " << i;
    return res[0];
}

// Sample k of a 16-bit ramp at start holds k * mul + add.
void ramp16(u32 start, int count, int mul, int add = 0) {
    // Samples lie two bytes apart and are cut to 16 bits. With mul 0 the ramp is a constant, which
    // the envelope tests use so that each output shows the gain alone.
    for (int k = 0; k < count; k++) put16(start + 2 * k, k * mul + add);
}

std::vector<float> as_floats(std::initializer_list<int> l) {
    std::vector<float> v;
    for (int x : l) v.push_back(float(x));
    return v;
}

// --- Playback position and loops -----------------------------------------------------------

TEST_F(Voice, LoopModesWalkThePositionsTheirRulesGive) {
    ramp16(0x1000, 40, 1);
    struct loop_case {
        const char *what;
        u8 mode;
        u16 ls, le;
        u32 step;
        // In the case with step 1.5 the position runs 0, 1.5, 3, then 4.5 passes the end 4 and
        // restarts at exactly 8; 9.5 passes it again, giving 8 each time. In the reverse loop,
        // reaching 4 jumps to 8 and play turns backwards; one step below 4 is 3, which moves up by
        // the loop length 4 to 7, so the 8 is heard once.
        std::vector<float> want;
        u8 backward_after;
    } cases[] = {
        {"forward loop 4..8",
         1,
         4,
         8,
         0x10000,
         {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7},
         0},
        {"forward loop, start above end, fraction dropped",
         1,
         8,
         4,
         0x18000,
         {0, 1.5f, 3, 8, 8, 8},
         0},
        {"reverse loop", 2, 4, 8, 0x10000, {0, 1, 2, 3, 8, 7, 6, 5, 4, 7, 6, 5, 4, 7}, 1},
        {"alternating loop",
         3,
         4,
         8,
         0x10000,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 5, 6, 7, 8, 7},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        snd_voice v = steady_voice(0x1000);
        // Direct output bypasses the envelope and level gains, so the outputs are the interpolated
        // sample values themselves and can be compared exactly.
        v.direct_out = 1;
        v.loop_mode = c.mode;
        v.loop_start = c.ls;
        v.loop_end = c.le;
        v.step = c.step;
        rendered got = render(v, int(c.want.size()));
        ASSERT_EQ(got.played, int(c.want.size()));
        EXPECT_EQ(got.out, c.want);
        EXPECT_EQ(got.after.backward, c.backward_after);
        EXPECT_EQ(got.after.sounding, 1);
    }
}

TEST_F(Voice, ForwardLoopInterpolatesTheLastSampleWithTheLoopStart) {
    // Sample 8 is written too, with 8000, although the loop ends there. Taking it as the neighbour
    // of sample 7 would give 7500 at position 7.5; the loop start's 4000 gives the expected 5500.
    for (int k = 0; k < 10; k++) put16(0x2000 + 2 * k, 1000 * k);
    snd_voice v = steady_voice(0x2000);
    v.direct_out = 1;
    v.loop_mode = 1;
    v.loop_start = 4;
    v.loop_end = 8;
    // Half a sample per output: output 14 is at position 7.0 and output 15 at 7.5, the last
    // position before the loop wraps.
    v.step = 0x8000;
    rendered got = render(v, 16);
    // Position 7.5 lies between sample 7 and the loop start.
    EXPECT_EQ(got.out[15], 5500.0f);
    EXPECT_EQ(got.out[14], 7000.0f);
}

// The larger of loop_start and loop_end acts as the end: {10, 3} plays 10 samples, like {0, 10}.
// The check follows the move, so even an end of 0 lets one sample out. The sources 1 and 2 obey
// the same rule as sample data.
TEST_F(Voice, SampleWithoutLoopStopsInTheSampleThatPassesItsEnd) {
    ramp16(0x3000, 20, 10);
    struct end_case {
        u16 ls, le;
        u8 source;
        int played;
    } cases[] = {{0, 0, 0, 1}, {0, 10, 0, 10}, {10, 3, 0, 10}, {0, 5, 1, 5}, {0, 7, 2, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ls " << c.ls << " le " << c.le << " source " << int(c.source));
        snd_voice v = steady_voice(0x3000);
        v.loop_mode = 0;
        v.loop_start = c.ls;
        v.loop_end = c.le;
        v.source_sel = c.source;
        v.direct_out = 1;
        rendered got = render(v, 128);
        EXPECT_EQ(got.played, c.played);
        EXPECT_EQ(got.after.sounding, 0);
        EXPECT_EQ(got.after.pos, u32(c.played) << 16) << "the position past the end is kept";
        // The stack row has to be zero after the voice stops, because other slots may read it as
        // modulation for the rest of the block.
        for (int i = c.played; i < 128; i++) ASSERT_EQ(got.stack[i], 0.0f);
        if (c.source == 0) {
            EXPECT_EQ(got.out.back(), float(10 * (c.played - 1)));
        }
    }
}

TEST_F(Voice, SampleEndCutsTheEnvelopeShortToo) {
    // A release that would end at sample 20 in a voice whose sample ends after sample 9.
    ramp16(0x3000, 20, 10);
    // Ten releases are applied, one for each played sample, including the one in which the sample
    // data ends. The level therefore stops at 10 * 100000 + 5 and the voice stays in the release
    // stage although it no longer sounds.
    snd_voice v = steady_voice(0x3000);
    v.loop_end = 10;
    v.eg_state = 3;
    v.release_step = 100000;
    v.eg_level = 20 * 100000 + 5;
    rendered got = render(v, 128);
    EXPECT_EQ(got.played, 10);
    EXPECT_EQ(got.after.eg_level, 10 * 100000 + 5);
    EXPECT_EQ(got.after.eg_state, 3);
    EXPECT_EQ(got.after.sounding, 0);
}

TEST_F(Voice, SixteenBitReadsWrapByteByByteAtTheEndOfSoundRam) {
    put8(0x7FFFF, 0x12);
    put8(0x00000, 0x34);
    put8(0x00001, 0x56);
    snd_voice v = steady_voice(0x7FFFF);
    v.direct_out = 1;
    // With step 0 the position keeps a zero fraction, so the neighbouring sample has no weight and
    // the output is just the word made of the last byte of sound RAM (high) and the first (low).
    v.step = 0;
    rendered got = render(v, 2);
    EXPECT_EQ(got.out[0], float(0x1234));
}

// --- Sample formats and sources ------------------------------------------------------------

TEST_F(Voice, SignControlOnEightAndSixteenBitSamples) {
    // Bit 0 inverts the lower 15 bits and bit 1 the sign bit: 0x1234 becomes 0x6DCB with 1, 0x9234
    // with 2 and 0xEDCB with 3. An 8-bit sample is widened to the upper byte first, so 0x80 with
    // bit 0 set is 0x8000 turned into 0xFFFF, that is -1; inverting only the byte would give
    // 0xFF00, -256.
    struct sign_case {
        u8 pcm8;
        int raw;
        u8 bits;
        int want;
    } cases[] = {
        {1, 0x80, 0, -32768},
        {1, 0x80, 1, -1},
        {1, 0x80, 2, 0},
        {1, 0x80, 3, 32767},
        {1, 0x00, 2, -32768},
        {1, 0x7F, 0, 0x7F00},
        {0, 0x1234, 0, 0x1234},
        {0, 0x1234, 1, 0x6DCB},
        {0, 0x1234, 2, 0x1234 - 0x8000},
        {0, 0x1234, 3, 0xEDCB - 0x10000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pcm8 " << int(c.pcm8) << " raw " << c.raw << " bits " << int(c.bits));
        if (c.pcm8)
            put8(0x4000, c.raw);
        else
            put16(0x4000, c.raw);
        snd_voice v = steady_voice(0x4000);
        v.pcm_8bit = c.pcm8;
        v.bit_invert = c.bits;
        v.direct_out = 1;
        v.step = 0;
        rendered got = render(v, 1);
        EXPECT_EQ(got.out[0], float(c.want));
    }
}

TEST_F(Voice, NoiseStepsItsGeneratorEverySampleEvenWithoutMovement) {
    snd_voice v = steady_voice(0);
    v.source_sel = 1;
    // The position stays at 0 and so never reaches the end at 10; all 64 samples must come from
    // the generator moving by itself.
    v.step = 0;
    v.loop_end = 10;
    v.direct_out = 1;
    v.noise = 0x1234 + 5;
    rendered got = render(v, 64);
    ASSERT_EQ(got.played, 64);
    u64 x = 0x1234 + 5;
    for (int i = 0; i < 64; i++) {
        // The model steps the generator before using it, so the first output already comes from
        // the second state. The product is formed in 64 bits and cut to 32; the output is the
        // upper half of the state read as a signed 16-bit number, which is what rounding sx /
        // 65536 down gives.
        x = (x * 1103515245u + 12345u) & 0xFFFFFFFFu;
        s64 sx = x >= 0x80000000u ? s64(x) - 0x100000000ll : s64(x);
        EXPECT_EQ(got.out[i], float(std::floor(double(sx) / 65536.0))) << i;
    }
    EXPECT_EQ(u32(got.after.noise), u32(x));
    EXPECT_EQ(got.after.pos, 0u);
}

TEST_F(Voice, SilenceSourceGivesZeroButStillMoves) {
    snd_voice v = steady_voice(0);
    v.source_sel = 3;
    v.loop_end = 300;
    rendered got = render(v, 100);
    for (float y : got.out) EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(got.after.pos, 100u << 16);
}

// --- Envelope ---------------------------------------------------------------------------------

TEST_F(Voice, AttackIsLinearAndHandsOverToTheFirstDecayAtTheTop) {
    for (int k = 0; k < 8; k++) put16(0x5000 + 2 * k, 10000);
    // With attack hold the gain is 1.0 during the whole attack, but the level rises underneath
    // exactly as without it. Both rounds must therefore enter the decay at the same sample and end
    // with the same level.
    for (int hold = 0; hold < 2; hold++) {
        SCOPED_TRACE(hold ? "attack hold" : "linear attack");
        snd_voice v = steady_voice(0x5000);
        v.loop_mode = 1;
        v.loop_start = 0;
        v.loop_end = 8;
        v.eg_state = 0;
        v.eg_level = 0;
        // Three steps reach 0x3000000, below the top; the fourth would be 0x4000000 and is held at
        // the top, so sample 3 ends the attack. Samples 4 to 7 then take four decay steps of five
        // table entries each. The divisor 67043328 is 1023 << 16.
        v.attack_step = 0x1000000;
        v.attack_hold = u8(hold);
        v.decay1_step = 0x10000 * 5;
        v.decay_limit = 0;
        rendered got = render(v, 8);
        for (int i = 0; i < 3; i++) {
            float g = hold ? 1.0f : float(0x1000000 * (i + 1)) / 67043328.0f;
            EXPECT_EQ(got.out[i], 10000.0f * g) << i;
        }
        EXPECT_EQ(got.out[3], 10000.0f) << "the sample that reaches the top has gain 1.0";
        for (int i = 4; i < 8; i++)
            EXPECT_EQ(got.out[i], 10000.0f * g_snd_eg_table[1023 - 5 * (i - 3)]) << i;
        EXPECT_EQ(got.after.eg_state, 1);
        EXPECT_EQ(got.after.eg_level, SND_EG_TOP - 4 * 5 * 0x10000);
    }
}

TEST_F(Voice, AttackEndsOnlyAboveTheLastLevelBelowTheTop) {
    for (int k = 0; k < 4; k++) put16(0x5000 + 2 * k, 10000);
    snd_voice v = steady_voice(0x5000);
    v.loop_mode = 1;
    v.loop_end = 4;
    v.eg_state = 0;
    v.eg_level = 0;
    // The first step lands exactly on SND_EG_OVER, which does not yet end the attack: the level
    // has to exceed it. Were the comparison to include equality, the decay would start one sample
    // earlier and out[2] would be one table entry lower.
    v.attack_step = SND_EG_OVER;
    v.decay1_step = 0x10000;
    v.decay_limit = 0;
    rendered got = render(v, 3);
    // Sample 0 stays in the attack at 0x3FEFFFF, sample 1 reaches the top, sample 2 decays.
    EXPECT_EQ(got.out[2], 10000.0f * g_snd_eg_table[1022]);
    EXPECT_EQ(got.after.eg_state, 1);
    EXPECT_EQ(got.after.eg_level, SND_EG_TOP - 0x10000);
}

TEST_F(Voice, AttackRateZeroStaysSilentInTheAttack) {
    ramp16(0x5000, 4, 0, 20000);
    snd_voice v = steady_voice(0x5000);
    v.loop_mode = 1;
    v.loop_start = 0;
    v.loop_end = 4;
    v.eg_state = 0;
    v.eg_level = 0;
    v.attack_step = 0;
    // A whole block without progress must not count as the end of the voice: it keeps its slot in
    // the attack stage, silent but still sounding.
    rendered got = render(v, 128);
    for (float y : got.out) EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(got.after.eg_state, 0);
    EXPECT_EQ(got.after.sounding, 1);
}

TEST_F(Voice, FirstDecayEndsAtTheDecayLevelWithinTheBlock) {
    for (int k = 0; k < 4; k++) put16(0x5000 + 2 * k, 8000);
    snd_voice v = steady_voice(0x5000);
    v.loop_mode = 1;
    v.loop_start = 0;
    v.loop_end = 4;
    v.eg_state = 1;
    v.eg_level = SND_EG_TOP;
    v.decay1_step = 455000; // the level first falls below 21 << 21 at sample 50
    // The stage ends below (decay_limit + 1) << 21, here 44040192. After 50 steps the level is
    // 44293328, after 51 it is 43838328, so sample 50 is the first one below. It still has the
    // first decay's level; the 77 samples from 51 on use decay2_step.
    v.decay_limit = 20;
    v.decay2_step = 1000;
    rendered got = render(v, 128);
    s32 at50 = SND_EG_TOP - 51 * 455000;
    EXPECT_EQ(got.out[50], 8000.0f * g_snd_eg_table[at50 >> 16]);
    EXPECT_EQ(got.out[51], 8000.0f * g_snd_eg_table[(at50 - 1000) >> 16]);
    EXPECT_EQ(got.after.eg_state, 2);
    EXPECT_EQ(got.after.eg_level, at50 - 77 * 1000);
}

TEST_F(Voice, SecondDecayWithoutStepHoldsTheGain) {
    ramp16(0x5000, 4, 0, 12345);
    snd_voice v = steady_voice(0x5000);
    v.loop_mode = 1;
    v.loop_end = 4;
    // The gain table is indexed by the level's upper bits: 0x2345678 >> 16 is 0x234. The low 16
    // bits do not affect the gain but must survive in the state.
    v.eg_level = 0x2345678;
    rendered got = render(v, 128);
    for (float y : got.out) EXPECT_EQ(y, 12345.0f * g_snd_eg_table[0x234]);
    EXPECT_EQ(got.after.eg_level, 0x2345678);
}

TEST_F(Voice, ReleaseEndsTheVoiceInTheSampleThatReachesTheBottom) {
    ramp16(0x5000, 4, 0, 30000);
    // The voice ends when a step takes the level below 1. From 35001, five steps of 7000 leave 1
    // and a sixth is needed; from 35000 the fifth step leaves 0 and ends it. From 1000 the first
    // step goes negative, and the stored level is held at 0.
    struct rel_case {
        s32 level, step;
        int played;
    } cases[] = {{1000, 5000, 1},
                 {5 * 7000 + 1, 7000, 6},
                 {5 * 7000, 7000, 5}, // level 0 is below 1: the fifth sample ends it
                 {SND_EG_TOP, 1, 128},
                 {3 * 70000, 70000, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " step " << c.step);
        snd_voice v = steady_voice(0x5000);
        v.loop_mode = 1;
        v.loop_end = 4;
        v.eg_state = 3;
        v.eg_level = c.level;
        v.release_step = c.step;
        rendered got = render(v, 128);
        ASSERT_EQ(got.played, c.played);
        if (c.played < 128) {
            // The ending sample is still played, with the gain of table entry 0, and counts in
            // vplayed.
            EXPECT_EQ(got.out.back(), 30000.0f * g_snd_eg_table[0]);
            EXPECT_EQ(got.after.sounding, 0);
            EXPECT_EQ(got.after.eg_level, 0);
            for (int i = c.played; i < 128; i++) ASSERT_EQ(got.stack[i], 0.0f);
        } else {
            EXPECT_EQ(got.after.sounding, 1);
        }
        EXPECT_EQ(got.after.eg_state, 3);
    }
}

TEST_F(Voice, LoopLinkEndsTheAttackWhereThePositionReachesTheLoopStart) {
    ramp16(0x6000, 200, 0, 10000);
    snd_voice v = steady_voice(0x6000);
    v.loop_mode = 1;
    v.loop_start = 100;
    v.loop_end = 150;
    v.loop_link = 1;
    v.eg_state = 0;
    v.eg_level = 0;
    // Sample i of the attack has level (i + 1) * 100000, so sample 98 has 9900000. The top is far
    // out of reach in 128 samples, which leaves the loop start at 100 as the only thing that can
    // end the attack. Samples 99 to 127 then make 29 decay steps.
    v.attack_step = 100000;
    v.decay1_step = 500;
    v.decay_limit = 0;
    // A pick of -1 means that no specialised renderer covers the voice, so any change to the link
    // has to be made in the general path.
    ASSERT_EQ(snd_voice_pick(&v, 0, 128), -1) << "only the general path renders the link";
    rendered got = render(v, 128);
    EXPECT_EQ(got.out[98], 10000.0f * (float(9900000) / 67043328.0f));
    // Sample 99 moves the position to 100: it already has the first decay's gain, applied to
    // the level before the sample.
    EXPECT_EQ(got.out[99], 10000.0f * g_snd_eg_table[(9900000 - 500) >> 16]);
    EXPECT_EQ(got.after.eg_state, 1);
    EXPECT_EQ(got.after.eg_level, 9900000 - 29 * 500);

    // When the attack reaches the top first, the first decay starts there.
    v.attack_step = 0x4000000;
    // One step of 0x4000000 already exceeds the top, so sample 0 has gain 1.0 and sample 1 the
    // first decay step, long before the position gets near the loop start.
    got = render(v, 4);
    EXPECT_EQ(got.out[0], 10000.0f);
    EXPECT_EQ(got.out[1], 10000.0f * g_snd_eg_table[(SND_EG_TOP - 500) >> 16]);
    EXPECT_EQ(got.after.eg_state, 1);
}

TEST_F(Voice, DirectOutputIgnoresEnvelopeLevelAndAmplitudeLfo) {
    ramp16(0x5000, 4, 0, -7000);
    snd_voice v = steady_voice(0x5000);
    v.loop_mode = 1;
    v.loop_end = 4;
    v.direct_out = 1;
    v.gain_tl = g_snd_tl_table[200];
    v.amp_lfo_depth = 7;
    v.lfo_step = g_snd_lfo_step[31];
    v.eg_state = 3;
    // 120001 less 40 steps of 3000 leaves 1, so the 41st sample ends the voice. The envelope has
    // to keep running under direct output even though its gain is not applied.
    v.eg_level = 40 * 3000 + 1;
    v.release_step = 3000;
    rendered got = render(v, 128);
    ASSERT_EQ(got.played, 41) << "the release still ends the voice";
    for (float y : got.out) EXPECT_EQ(y, -7000.0f);
    EXPECT_EQ(got.after.lfo_phase, 41u * g_snd_lfo_step[31])
        << "the LFO moves only for samples played";
}

// --- LFO ---------------------------------------------------------------------------------------

TEST_F(Voice, LfoScalesTheStepAndTheAmplitudeFromItsTables) {
    ramp16(0x5000, 8, 0, 16000);
    snd_voice v = steady_voice(0x5000);
    v.loop_mode = 1;
    v.loop_end = 8;
    v.pitch_lfo_wave = 1; // square: +127 for the first half
    v.pitch_lfo_depth = 7;
    v.amp_lfo_wave = 0; // saw: 255 at phase 0
    v.amp_lfo_depth = 7;
    v.lfo_step = 100;
    v.eg_level = 0x3000000;
    v.gain_tl = g_snd_tl_table[3];
    rendered got = render(v, 1);
    // 127 * 494 / 128 is about 490 cents, a step factor of about 1.327; the scaled step is then
    // cut to a whole 16.16 value. The amplitude side gives about -23.9 dB, a factor near 0.064.
    float p = float(std::pow(2.0, double(127.0f * 494.0f) / 128.0 / 1200.0));
    EXPECT_EQ(got.after.pos, u32(s64(65536.0f * p)));
    float a = float(std::pow(10.0, double(-24.0f * 255.0f) / 256.0 / 20.0));
    // The grouping of the products is part of the expectation: float multiplication rounds after
    // each factor, so another order could differ in the last bit and fail the exact comparison.
    EXPECT_EQ(got.out[0], ((16000.0f * g_snd_eg_table[0x300]) * a) * g_snd_tl_table[3]);
    // The phase advances after it is used: sample 0 takes both waves at phase 0, and only then is
    // the step of 100 added.
    EXPECT_EQ(got.after.lfo_phase, 100u);
}

// --- Modulation and the stack ----------------------------------------------------------------

TEST_F(Voice, SelfModulationReadsTheVoicesOwnPreviousOutput) {
    for (int k = 0; k < 31; k++) put16(0x6000 + 2 * k, 1024 * (k + 1));
    snd_voice v = steady_voice(0x6000);
    v.direct_out = 1;
    // With step 0 the position stays at sample 0, so the modulation alone decides which sample is
    // read. The first output is sample 0, since the cleared ring gives an offset of 0; its 1024
    // moves the next read to sample 1, and so on.
    v.step = 0;
    v.loop_mode = 1;
    v.loop_end = 31;
    v.mod_level = 5;
    v.mod_in_x = 32;
    v.mod_in_y = 32;
    // Level 5: the previous output y moves the read position by floor(y / 1024) samples.
    rendered got = render(v, 20, 4, 9);
    for (int i = 0; i < 20; i++) EXPECT_EQ(got.out[i], float(1024 * (i + 1))) << i;

    // Level 15 moves it by floor(y) samples: y(i + 1) = sample y(i) = 3 y(i) + 1.
    ramp16(0x6000, 400, 3, 1);
    v.mod_level = 15;
    got = render(v, 6, 4, 9);
    EXPECT_EQ(got.out, as_floats({1, 4, 13, 40, 121, 364}));
}

TEST_F(Voice, ModulationFromAnotherSlotReadsItsRowAndThenTheStartOfBlockRing) {
    ramp16(0x6000, 200, 100);
    const int r = 7;
    // Input 20 on slot 3 points to slot 23. Its older ring entry is at r + 23 = 30, which is also
    // (7 - 41) & 63, and the newer one lies 32 entries on, at 62. The values 20 and 40 are halved
    // to offsets of 10 and 20 samples, giving the outputs 1000 and 2000.
    g_snd_block.stack0[(r - 41) & 63] = 20; // slot 23 two samples before the block
    g_snd_block.stack0[(r - 9) & 63] = 40;  // slot 23 one sample before
    for (int k = 0; k < 40; k++) g_snd_block.vstack[23][k] = float(2 * (k + 1));
    snd_voice v = steady_voice(0x6000);
    v.direct_out = 1;
    v.step = 0;
    v.loop_mode = 1;
    v.loop_end = 200;
    v.mod_level = 15; // offset = floor(x / 2) with both inputs on slot 23
    v.mod_in_x = 20;
    v.mod_in_y = 20;
    ASSERT_STREQ(snd_voice_renderers[snd_voice_pick(&v, 3, 128)].name, "run_voice3_01010");
    rendered got = render(v, 128, 3, r);
    EXPECT_EQ(got.out[0], 1000.0f);
    EXPECT_EQ(got.out[1], 2000.0f);
    // From sample 2 on the row is read two samples back: sample i uses entry i - 2, which holds 2
    // * (i - 1) and so moves the read by i - 1 samples. From sample 42 on, the entries are the
    // zeros left by SetUp.
    for (int i = 2; i < 42; i++) EXPECT_EQ(got.out[i], float(100 * (i - 1))) << i;
    for (int i = 42; i < 128; i++) EXPECT_EQ(got.out[i], 0.0f) << "slot 23 had stopped";
}

TEST_F(Voice, NegativeModulationRoundsDownAndReadsBelowTheStart) {
    // Two samples below address 0 wrap to 0x7FFFC, where this value lies. Rounding toward zero
    // would give an offset of -1 and read the word at 0x7FFFE instead.
    put16(0x7FFFC, 4321);
    for (int k = 0; k < 64; k++) g_snd_block.stack0[k] = -3.0f;
    snd_voice v = steady_voice(0);
    v.direct_out = 1;
    v.step = 0;
    v.mod_level = 15; // ((-3 + -3) / 2) / 2 = -1.5, rounded down to -2
    v.mod_in_x = 1;
    v.mod_in_y = 1;
    rendered got = render(v, 1);
    EXPECT_EQ(got.out[0], 4321.0f);
    EXPECT_EQ(snd_mod_offset(-3.0f, -3.0f, 15), -2);
    EXPECT_EQ(snd_mod_offset(3.0f, 3.0f, 15), 1);
    EXPECT_EQ(snd_mod_offset(-4.0f, -4.0f, 15), -2);
}

TEST_F(Voice, StackInhibitRepeatsTheTwoRingValuesFoundAtTheBlockStart) {
    ramp16(0x6000, 200, 1, 1);
    const int r = 13, s = 6;
    // With r 13 and slot 6 the two entries are 19 and 51, the slot's own places in the two halves
    // of the ring. An inhibited voice writes these back in turn, not its output, and after it
    // stops the row is zero like that of any other voice.
    g_snd_block.stack0[(r + s) & 63] = 111.0f;
    g_snd_block.stack0[(r + s + 32) & 63] = 222.0f;
    for (int played : {1, 2, 3, 128}) {
        SCOPED_TRACE(played);
        snd_voice v = steady_voice(0x6000);
        v.ring_inhibit = 1;
        v.loop_end = u16(played < 128 ? played : 1000);
        rendered got = render(v, 128, s, r);
        ASSERT_EQ(got.played, played);
        for (int i = 0; i < 128; i++) {
            float want = i >= played ? 0.0f : (i % 2 ? 222.0f : 111.0f);
            ASSERT_EQ(got.stack[i], want) << i;
        }
    }
}

TEST_F(Voice, StackHoldsTwiceTheOutput) {
    ramp16(0x6000, 200, 7, 3);
    snd_voice v = steady_voice(0x6000);
    v.gain_tl = g_snd_tl_table[17];
    rendered got = render(v, 50);
    // This factor of two explains the offsets in the modulation tests: at level 15 a voice that
    // reads itself on both inputs gets (2y + 2y) / 2 / 2 = y samples.
    for (int i = 0; i < 50; i++) EXPECT_EQ(got.stack[i], got.out[i] + got.out[i]);
}

// --- Renderer choice ---------------------------------------------------------------------------

TEST_F(Voice, RendererChoiceFollowsTheVoicesProperties) {
    struct pick_case {
        const char *what;
        void (*set)(snd_voice *);
        int slot, n;
        // In these rows run_voice3 plays plain sample data, while run_voice2 takes noise, silence
        // and voices that modulate themselves. The first digit marks 8-bit data, the third an LFO,
        // the fourth modulation above level 4 and the fifth reads that fit without wrapping. The
        // second digit means a forward loop in run_voice3; in run_voice2 it is set for sample data
        // without sign control.
        const char *want;
    } cases[] = {
        {"plain 16-bit forward loop", [](snd_voice *v) { v->loop_mode = 1; }, 0, 128,
         "run_voice3_01001"},
        {"modulation level 4 is none", [](snd_voice *v) { v->mod_level = 4; }, 0, 128,
         "run_voice3_00001"},
        {"level 5 from another slot",
         [](snd_voice *v) {
             v->mod_level = 5;
             v->mod_in_x = 31;
             v->mod_in_y = 33;
         },
         0, 128, "run_voice3_00010"},
        {"input 32 is the voice itself",
         [](snd_voice *v) {
             v->mod_level = 5;
             v->mod_in_x = 32;
             v->mod_in_y = 3;
         },
         5, 128, "run_voice2_01010"},
        {"input 0 is the voice itself, with sign control",
         [](snd_voice *v) {
             v->mod_level = 9;
             v->mod_in_y = 0;
             v->mod_in_x = 7;
             v->bit_invert = 1;
             v->pcm_8bit = 1;
         },
         5, 128, "run_voice2_10010"},
        {"self-modulation, LFO",
         [](snd_voice *v) {
             v->mod_level = 9;
             v->mod_in_x = 32;
             v->amp_lfo_depth = 1;
         },
         0, 128, "run_voice2_01110"},
        {"reverse loop never fits", [](snd_voice *v) { v->loop_mode = 2; }, 0, 128,
         "run_voice3_00000"},
        {"alternating loop, 8-bit, LFO",
         [](snd_voice *v) {
             v->loop_mode = 3;
             v->pcm_8bit = 1;
             v->pitch_lfo_depth = 2;
         },
         0, 128, "run_voice3_10100"},
        {"moving backwards never fits", [](snd_voice *v) { v->backward = 1; }, 0, 128,
         "run_voice3_00000"},
        {"16-bit at 0x7FE00, 63 samples fit", [](snd_voice *v) { v->start_addr = 0x7FE00; }, 0, 63,
         "run_voice3_00001"},
        {"16-bit at 0x7FE00, 64 samples do not", [](snd_voice *v) { v->start_addr = 0x7FE00; }, 0,
         64, "run_voice3_00000"},
        {"noise with a forward loop that fits",
         [](snd_voice *v) {
             v->source_sel = 1;
             v->loop_mode = 1;
         },
         0, 128, "run_voice2_00001"},
        {"silence, 8-bit, LFO, alternating loop",
         [](snd_voice *v) {
             v->source_sel = 2;
             v->loop_mode = 3;
             v->pcm_8bit = 1;
             v->amp_lfo_depth = 3;
         },
         0, 128, "run_voice2_10100"},
        {"noise modulated by another slot",
         [](snd_voice *v) {
             v->source_sel = 1;
             v->mod_level = 6;
             v->mod_in_x = 1;
             v->mod_in_y = 2;
         },
         0, 128, "run_voice2_00010"},
        {"direct output, forward loop, 8-bit, far start",
         [](snd_voice *v) {
             v->direct_out = 1;
             v->loop_mode = 1;
             v->pcm_8bit = 1;
             v->start_addr = 0xFFF00;
         },
         0, 8, "run_voice3_11000"},
        {"loop link after the attack",
         [](snd_voice *v) {
             v->loop_link = 1;
             v->eg_state = 1;
         },
         0, 128, "run_voice3_00001"},
    };
    for (const auto &c : cases) {
        snd_voice v = steady_voice(0);
        v.loop_end = 0;
        v.loop_mode = 0;
        c.set(&v);
        // n takes part in the choice because a fit is judged for the whole run. The bound is
        // cautious: 0x7FE00 leaves room for 256 16-bit samples, yet 64 samples at step 1 already
        // count as not fitting.
        int k = snd_voice_pick(&v, c.slot, c.n);
        ASSERT_GE(k, 0) << c.what;
        EXPECT_STREQ(snd_voice_renderers[k].name, c.want) << c.what;
    }
}

TEST_F(Voice, RendererTableIsCompleteAndInNameOrder) {
    for (int k = 0; k < SND_RENDERERS; k++) {
        ASSERT_NE(snd_voice_renderers[k].fn, nullptr);
        // Eleven characters of prefix and five digits. A later test reads the last digit as
        // name[15], so the length must not change.
        ASSERT_EQ(std::strlen(snd_voice_renderers[k].name), 16u);
        if (k != 0 && k != 16) {
            EXPECT_LT(std::strcmp(snd_voice_renderers[k - 1].name, snd_voice_renderers[k].name), 0);
        }
    }
    EXPECT_STREQ(snd_voice_renderers[0].name, "run_voice2_00000");
    EXPECT_STREQ(snd_voice_renderers[15].name, "run_voice2_11110");
    EXPECT_STREQ(snd_voice_renderers[16].name, "run_voice3_00000");
    EXPECT_STREQ(snd_voice_renderers[39].name, "run_voice3_11110");
}

// --- Random corpora ------------------------------------------------------------------------

struct gen {
    // The seeds are fixed, so a failing case comes back on each run. Adding, removing or
    // reordering a draw changes every case after it.
    rng r;
    u32 u(u32 n) { return r.below(n); }
    bool p(u32 pct) { return u(100) < pct; }
    u32 any() { return u32(r.next()); }
};

// A random sounding voice whose fields stay in their ranges, biased toward the cases that
// matter: loops near their ends, sample data near the end of sound RAM, modulation inputs on
// the voice itself, LFOs, every envelope stage.
void random_voice(gen &g, snd_voice *v) {
    // memset clears padding bytes too, which matters because voice states are later compared whole
    // with memcmp.
    std::memset(v, 0, sizeof *v);
    u32 where = g.u(4);
    // A quarter of the voices start in the last 4 KiB of sound RAM, a quarter anywhere in 20 bits,
    // twice the size of sound RAM, and half in the first 4 KiB.
    v->start_addr = where == 0 ? 0x7F000 + g.u(0x1000) : where == 1 ? g.u(0x100000) : g.u(0x1000);
    v->pcm_8bit = u8(g.u(2));
    v->loop_mode = u8(g.u(4));
    v->bit_invert = u8(g.p(60) ? 0 : g.u(4));
    v->source_sel = u8(g.p(60) ? 0 : g.u(4));
    if (g.p(75)) {
        v->loop_start = u16(g.u(200));
        v->loop_end = u16(g.u(200));
    } else {
        v->loop_start = u16(g.any());
        v->loop_end = u16(g.any());
    }
    v->attack_hold = u8(g.u(2));
    v->loop_link = u8(g.p(20));
    v->ring_inhibit = u8(g.p(15));
    v->direct_out = u8(g.p(20));
    // Levels 0 to 4 mean no modulation, so half the voices are unmodulated and the rest spread
    // over 5 to 15.
    v->mod_level = u8(g.p(50) ? g.u(5) : 5 + g.u(11));
    v->mod_in_x = u8(g.u(64));
    v->mod_in_y = u8(g.u(64));
    if (g.p(30)) v->mod_in_x = g.p(50) ? 0 : 32;
    if (g.p(50)) {
        v->pitch_lfo_depth = u8(g.u(8));
        v->amp_lfo_depth = u8(g.u(8));
        v->pitch_lfo_wave = u8(g.u(4));
        v->amp_lfo_wave = u8(g.u(4));
        v->lfo_step = g.p(70) ? g_snd_lfo_step[g.u(32)] : g.any();
        v->lfo_phase = g.any();
    }
    v->eg_state = u8(g.u(4));
    v->eg_level = s32(g.u(SND_EG_TOP + 1));
    // Envelope steps from the tables, scaled up to reach the stage ends within a block, and
    // small ones whose gains stay on one table entry for many samples.
    auto fall = [&](u32 zero_pct, u32 scale) {
        // zero_pct is the chance of a step of 0. Of the others, a quarter are small, a quarter
        // come straight from the table and half are table rates multiplied by 1 to scale, large
        // enough to cross a stage end within a block.
        u32 k = g.u(4);
        if (g.p(zero_pct)) return s32(0);
        if (k == 0) return s32(1 + g.u(0x5000));
        if (k == 1) return g_snd_dr_rate[g.u(64)];
        return g_snd_dr_rate[g.u(64)] * s32(1 + g.u(scale));
    };
    v->attack_step = g.p(20) ? 0 : g.p(30) ? s32(1 + g.u(0x100000)) : g_snd_ar_rate[g.u(64)];
    v->decay1_step = fall(20, 200);
    v->decay2_step = fall(30, 200);
    v->release_step = fall(10, 2000);
    v->decay_limit = s32(g.u(32));
    u32 m = v->loop_start > v->loop_end ? v->loop_start : v->loop_end;
    // Most positions lie between 0 and 19 samples past the larger loop address, so loops and ends
    // are met early in the block, and also from a position already beyond them.
    v->pos = g.p(70) ? ((g.u(m + 20) << 16) | g.u(65536)) : g.any();
    u32 st = g.u(5);
    v->step = st == 0 ? 0x10000 : st == 1 ? g.any() : st == 2 ? 0 : g.u(0x40000);
    v->backward = u8(g.u(2));
    v->noise = s32(g.any());
    v->gain_tl = g_snd_tl_table[g.u(256)];
    v->gain_l = g_snd_pan_l[g.u(32)] * g_snd_sdl_table[g.u(8)];
    v->gain_r = g_snd_pan_r[g.u(32)] * g_snd_sdl_table[g.u(8)];
    v->gain_fx = g_snd_sdl_table[g.u(8)];
    v->fx_select = u8(g.p(80) ? 0 : g.u(16));
    v->sounding = 1;
}

float random_stack_value(gen &g) {
    if (g.p(10)) return 0.0f;
    // Dividing half the values by three gives fractions that are not exact in binary, so a
    // difference in rounding between two renderers shows up in the modulation offsets.
    return (float(g.u(140001)) - 70000.0f) * (g.p(50) ? 1.0f : 1.0f / 3.0f);
}

void fill_sound_ram(gen &g) {
    std::vector<u8> bytes(MEM_SND_RAM_SIZE);
    for (auto &b : bytes) b = u8(g.any());
    mem_write(MEM_SND_RAM, bytes.data(), MEM_SND_RAM_SIZE);
}

// Compares the renderer snd_run_voice_m picks with the general path for one voice state.
void expect_same_as_general(const snd_voice &v, int s, int n, int r, const char *what) {
    // The copies cover all slots, not just row s, so a renderer that writes outside its own row
    // fails the comparison. The ASSERTs return from this helper only; callers have to check
    // HasFatalFailure() to stop.
    static float vout1[SND_SLOTS][SND_BLOCK], vstack1[SND_SLOTS][SND_BLOCK];
    static float vout0[SND_SLOTS][SND_BLOCK], vstack0[SND_SLOTS][SND_BLOCK];
    std::memcpy(vout0, g_snd_block.vout, sizeof g_snd_block.vout);
    std::memcpy(vstack0, g_snd_block.vstack, sizeof g_snd_block.vstack);
    snd_voice a = v, b = v;
    snd_voice_general(&a, s, n, r);
    int played = g_snd_block.vplayed[s];
    std::memcpy(vout1, g_snd_block.vout, sizeof g_snd_block.vout);
    std::memcpy(vstack1, g_snd_block.vstack, sizeof g_snd_block.vstack);
    std::memcpy(g_snd_block.vout, vout0, sizeof g_snd_block.vout);
    std::memcpy(g_snd_block.vstack, vstack0, sizeof g_snd_block.vstack);
    snd_run_voice_m(&b, s, n, r);
    ASSERT_EQ(g_snd_block.vplayed[s], played) << what;
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": voice state";
    ASSERT_EQ(std::memcmp(vout1, g_snd_block.vout, sizeof g_snd_block.vout), 0)
        << what << ": outputs";
    ASSERT_EQ(std::memcmp(vstack1, g_snd_block.vstack, sizeof g_snd_block.vstack), 0)
        << what << ": stack rows";
}

TEST_F(Voice, EverySpecialisedRendererMatchesTheGeneralPath) {
    gen g{{0x5EED0001}};
    fill_sound_ram(g);
    const int want = 150 * codec_corpus::scale();
    int hits[SND_RENDERERS] = {};
    int general = 0;
    // The limit turns a renderer that is no longer chosen into a failed count at the end, not an
    // endless loop.
    for (int tries = 0; tries < 2000000; tries++) {
        bool done = true;
        for (int k = 0; k < SND_RENDERERS; k++) done &= hits[k] >= want;
        if (done) break;
        snd_voice v;
        random_voice(g, &v);
        int s = int(g.u(32)), n = g.p(30) ? 1 + int(g.u(4)) : 1 + int(g.u(128)), r = int(g.u(64));
        int k = snd_voice_pick(&v, s, n);
        // Voices whose renderer already has its quota are dropped before the costly fill and
        // comparison, so the tries go to the combinations that come up rarely.
        if (k < 0 ? general >= want : hits[k] >= want) continue;
        (k < 0 ? general : hits[k])++;
        for (int i = 0; i < 64; i++) g_snd_block.stack0[i] = random_stack_value(g);
        for (int row = 0; row < SND_SLOTS; row++)
            for (int i = 0; i < SND_BLOCK; i++) {
                g_snd_block.vstack[row][i] = random_stack_value(g);
                // The marker value shows up writes past the played samples: both paths start from
                // it, so an extra write by one of them differs from the other's untouched entry.
                g_snd_block.vout[row][i] = -12345.0f;
            }
        // Half the cases on the renderers' portable loops, half on their vector ones.
        snd_synth_force_portable(tries & 1);
        const char *name = k < 0 ? "general path" : snd_voice_renderers[k].name;
        expect_same_as_general(v, s, n, r, name);
        if (HasFatalFailure()) return;
    }
    snd_synth_force_portable(0);
    for (int k = 0; k < SND_RENDERERS; k++)
        EXPECT_GE(hits[k], want) << snd_voice_renderers[k].name << " was not reached";
    EXPECT_GE(general, want);
}

TEST_F(Voice, UnwrappedRenderersStayInsideSoundRamAtItsVeryEnd) {
    // Sample data in the last few KiB: every block must read exactly what the wrapping general
    // path reads (past the end it would find the bytes after sound RAM), whether the renderer
    // was chosen for fitting or finds out for itself.
    gen g{{0x5EED0003}};
    fill_sound_ram(g);
    const int cases = 6000 * codec_corpus::scale();
    int fits = 0;
    for (int c = 0; c < cases; c++) {
        snd_voice v;
        random_voice(g, &v);
        // The start lies between 0x7F000 and 0x7FFFF, so many blocks run over the end of sound
        // RAM.
        v.start_addr = 0x80000 - 1 - g.u(4096);
        v.loop_mode = u8(g.u(2));
        v.backward = 0;
        if (c % 2) {
            // Reverse and alternating loops never count as fitting, but read the same bytes.
            v.loop_mode = u8(2 + g.u(2));
            v.backward = u8(g.u(2));
        }
        // Modulation and the loop link are taken out so that a specialised renderer is always
        // available, which the ASSERT_GE on k below relies on.
        v.mod_level = 0;
        v.loop_link = 0;
        v.loop_start = u16(g.u(300));
        v.loop_end = u16(g.u(300));
        v.pos = (g.u(300) << 16) | g.u(65536);
        v.step = g.u(0x30000);
        int n = 1 + int(g.u(128));
        int k = snd_voice_pick(&v, 0, n);
        ASSERT_GE(k, 0);
        // Even cases are kept only if the last digit says that the reads fit; odd ones, with
        // reverse or alternating loops, are all kept.
        if (c % 2 == 0 && snd_voice_renderers[k].name[15] != '1') continue;
        fits++;
        expect_same_as_general(v, 0, n, 0, snd_voice_renderers[k].name);
        if (HasFatalFailure()) return;
    }
    // The odd cases alone make up half of the total, so the extra tenth demands that at least
    // about a fifth of the even cases really took a fitting renderer.
    EXPECT_GT(fits, cases / 2 + cases / 10);
}

constexpr u32 FX_AREA = 0x7A000; // the effect program of the random chips

// 32-bit FNV-1a over the bytes from `from` up to but not including `to`, as offsets within the
// program area.
u32 fx_digest(u32 from, u32 to) {
    u32 h = 0x811C9DC5u;
    for (u32 o = from; o < to; o++) h = (h ^ mem_r8(MEM_SND_RAM + FX_AREA + o)) * 16777619u;
    return h;
}

// A random effect program at FX_AREA: none, the echo or the echo with the reverb, random
// coefficients (some large enough to clip), taps and ring size, recognised by its own digests.
void random_fx(gen &g) {
    const int kind = int(g.u(3));
    for (u32 o = 0; o < 0x540; o++) mem_w8(MEM_SND_RAM + FX_AREA + o, 0);
    mem_w8(MEM_SND_RAM + FX_AREA + 0x20, u8(g.u(4)));
    for (u32 k = 0; k < 64; k++) {
        u32 w = g.p(10) ? 0x7FF8 : g.p(10) ? 0x8000 : g.u(0x10000);
        mem_w16(MEM_SND_RAM + FX_AREA + 0x40 + 2 * k, u16(w));
    }
    for (u32 k = 0; k < 32; k++) mem_w16(MEM_SND_RAM + FX_AREA + 0xC0 + 2 * k, u16(g.any()));
    if (kind >= 1)
        for (u32 o = 0x140; o < 0x210; o++) mem_w8(MEM_SND_RAM + FX_AREA + o, u8(o * 7 + 3));
    if (kind == 2)
        for (u32 o = 0x210; o < 0x380; o++) mem_w8(MEM_SND_RAM + FX_AREA + o, u8(o * 13 + 3));
    // The digests are taken from the bytes just written, so this has to stay after the last write
    // to 0x140-0x37F; a later change there would leave the program unrecognised.
    snd_fx_set_digests(fx_digest(0x140, 0x210), fx_digest(0x210, 0x380));
}

// A random chip: most slots sounding; in half of the chips the modulating slots read only
// slots that do not modulate, so the block can go slot by slot.
void random_chip(gen &g) {
    bool acyclic = g.p(50);
    for (int n = 0; n < SND_SLOTS; n++) {
        random_voice(g, &g_snd_chip.voice[n]);
        g_snd_chip.voice[n].sounding = u8(g.p(85));
        g_snd_chip.voice[n].key_on = 1;
        // First pass of the acyclic setup: it lowers most modulating slots to a level that does
        // not modulate. The inputs are corrected in a second loop because that needs the final
        // levels of all slots.
        if (acyclic && g_snd_chip.voice[n].mod_level > 4 && g.p(70))
            g_snd_chip.voice[n].mod_level = u8(g.u(5));
    }
    if (acyclic)
        for (int n = 0; n < SND_SLOTS; n++) {
            snd_voice &v = g_snd_chip.voice[n];
            if (v.mod_level <= 4) continue;
            for (u8 *in : {&v.mod_in_x, &v.mod_in_y}) {
                // Inputs count from the slot itself and wrap: slot 30 with input 5 reads slot 3.
                // If the source modulates as well, the input is turned back on the slot itself
                // with 0 or 32. Levels do not change here, so one pass is enough.
                int src = (n + *in) & 31;
                if (src != n && g_snd_chip.voice[src].mod_level > 4) *in = g.p(50) ? 0 : 32;
            }
        }
    for (int i = 0; i < 64; i++) g_snd_chip.ring[i] = random_stack_value(g);
    g_snd_chip.bufptr = int(g.u(64));
    for (int e = 0; e < 16; e++) snd_synth_set_efmix(e, int(g.u(256)));
    g_snd_chip.mvol_gain = snd_mvol_gain(int(g.u(16)));
    random_fx(g);
}

// What rendering a block moves on in the chip itself. The mix gains stay as random_chip set them
// for all ways, and the effect stage is restarted by snd_fx_load.
struct chip_state {
    snd_voice voice[SND_SLOTS];
    float ring[64];
    int bufptr;
};

chip_state save_chip() {
    chip_state c;
    std::memcpy(c.voice, g_snd_chip.voice, sizeof g_snd_chip.voice);
    std::memcpy(c.ring, g_snd_chip.ring, sizeof g_snd_chip.ring);
    c.bufptr = g_snd_chip.bufptr;
    return c;
}

void load_chip(const chip_state &c) {
    std::memcpy(g_snd_chip.voice, c.voice, sizeof g_snd_chip.voice);
    std::memcpy(g_snd_chip.ring, c.ring, sizeof g_snd_chip.ring);
    g_snd_chip.bufptr = c.bufptr;
}

constexpr int WAYS = 5;

TEST_F(Voice, WholeChipBlocksAgreeWhicheverWayTheyAreRendered) {
    gen g{{0x5EED0002}};
    fill_sound_ram(g);
    const int chips = 200 * codec_corpus::scale();
    for (int c = 0; c < chips; c++) {
        random_chip(g);
        const chip_state start = save_chip();
        // Up to 400 frames, so many runs span several blocks and carry the ring and voice states
        // from one to the next.
        const int frames = 1 + int(g.u(400));
        // Now and then a gain that takes the sums past 2^22 and past the 32-bit range.
        const float gain = g.p(10)   ? float(1 + g.u(30000))
                           : g.p(50) ? 1.0f
                                     : float(g.u(1000)) / 997.0f;
        std::vector<s32> acc[WAYS];
        chip_state end[WAYS];
        for (int way = 0; way < WAYS; way++) {
            load_chip(start);
            snd_fx_load(FX_AREA); // the stage afresh for each way
            // Two values per frame. Starting from 7 and not 0 lets a way that overwrites the
            // buffer be told from one that adds to it.
            acc[way].assign(2 * size_t(frames), 7);
            // Each of the ways 1, 2 and 4 turns on one switch; way 0, the reference, and way 3 run
            // with all of them off.
            snd_voice_force_general(way == 1);
            snd_synth_force_by_sample(way == 2);
            snd_synth_force_portable(way == 4);
            if (way == 3) {
                // In pieces, as the front end cuts them at the driver's timer ticks.
                int done = 0;
                while (done < frames) {
                    // The pieces are cut at random lengths of 1 to 200 frames, so the cuts fall at
                    // places unrelated to the block size; the output must not depend on where they
                    // are.
                    int piece = 1 + int(g.u(200));
                    if (piece > frames - done) piece = frames - done;
                    snd_synth_render(acc[way].data() + 2 * done, piece, gain);
                    done += piece;
                }
            } else {
                snd_synth_render(acc[way].data(), frames, gain);
            }
            end[way] = save_chip();
        }
        // The switches go off before the comparisons, since a failing ASSERT leaves the test at
        // once.
        snd_voice_force_general(0);
        snd_synth_force_by_sample(0);
        snd_synth_force_portable(0);
        static const char *ways[WAYS] = {"renderers", "general path", "sample by sample", "pieces",
                                         "portable loops"};
        for (int way = 1; way < WAYS; way++) {
            // Sums and states must be identical, not merely close. Checking the slot states, ring
            // and bufptr as well catches a difference that would only be heard in a later block.
            ASSERT_EQ(acc[way], acc[0])
                << ways[way] << ", chip " << c << ", " << frames << " frames";
            ASSERT_EQ(std::memcmp(end[way].voice, end[0].voice, sizeof end[0].voice), 0)
                << ways[way] << " slot states, chip " << c;
            ASSERT_EQ(std::memcmp(end[way].ring, end[0].ring, sizeof end[0].ring), 0)
                << ways[way] << " ring, chip " << c;
            ASSERT_EQ(end[way].bufptr, end[0].bufptr);
        }
    }
}

} // namespace
