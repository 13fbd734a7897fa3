// Sound-chip slots: the lookup tables against their formulas and the operations the driver
// programs slots with (layer loading, pitch, pan, level, key on and off, fast release, mixers).
#include "sound/snd_chip_local.h"

#include "host/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Recomputes the chip's lookup tables from their decibel, time and cent rules, then drives the
// slot operations and checks the fields they leave behind. Slots live in global state reached
// through snd_voice_get, and the setters keep cached gains and steps in line with the raw fields.
// Envelope steps are different: snd_key_exec derives them from rates, key scale and pitch, so
// these must be set before it runs. Apart from one direct call of the slot renderer, no sound is
// produced.
class Slot : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        snd_synth_reset();
    }
};

// Turns an attenuation in decibels into an amplitude factor: 6 gives about 0.501 and 20 gives 0.1.
double db(double a) {
    return std::pow(10.0, -a / 20.0);
}

// Within two units in the last place of a float.
void expect_close(float got, double want, const char *what, int i) {
    // The tolerance is relative, so the tiny absolute term gives it a nonzero width when the
    // wanted value is 0.
    EXPECT_NEAR(got, want, std::fabs(want) * 2.4e-7 + 1e-30) << what << "[" << i << "]";
}

// Checks that the cached gains match the slot's current fields. Exact equality is intended, as
// both sides are the same float table entries and products.
void expect_gains(const snd_voice &v) {
    EXPECT_EQ(v.gain_tl, g_snd_tl_table[v.tl]);
    EXPECT_EQ(v.gain_l, g_snd_pan_l[v.dipan] * g_snd_sdl_table[v.direct_level]);
    EXPECT_EQ(v.gain_r, g_snd_pan_r[v.dipan] * g_snd_sdl_table[v.direct_level]);
    EXPECT_EQ(v.gain_fx, g_snd_sdl_table[v.fx_level]);
}

// --- Tables -------------------------------------------------------------------------------------

TEST_F(Slot, EnvelopeAndLevelTablesFollowTheirDecibelRules) {
    // Entry 1023 is full level and each step below it costs 0.09375 dB, so entry 0 lies 95.9 dB
    // down.
    for (int i = 0; i < 1024; i++)
        expect_close(g_snd_eg_table[i], db((1023 - i) * 0.09375), "eg", i);
    EXPECT_EQ(g_snd_eg_table[1023], 1.0f);
    EXPECT_NEAR(g_snd_eg_table[1023 - 64], 0.501187, 1e-6) << "64 steps are 6 dB";

    static const double bit_db[8] = {0.4, 0.8, 1.5, 3, 6, 12, 24, 48};
    for (int i = 0; i < 256; i++) {
        // The attenuation is the sum of the weights of the set bits, not a multiple of the index:
        // 3 gives 0.4 + 0.8 = 1.2 dB but 4 gives 1.5 dB.
        double a = 0;
        for (int b = 0; b < 8; b++)
            if (i >> b & 1) a += bit_db[b];
        expect_close(g_snd_tl_table[i], db(a), "tl", i);
    }
    EXPECT_EQ(g_snd_tl_table[0], 1.0f);
    EXPECT_NEAR(g_snd_tl_table[255], db(95.7), 1e-9);

    // Level 0 is full silence, where the 6 dB rule would still give 42 dB of attenuation.
    EXPECT_EQ(g_snd_sdl_table[0], 0.0f);
    for (int k = 1; k < 8; k++) expect_close(g_snd_sdl_table[k], db(6.0 * (7 - k)), "sdl", k);
    EXPECT_EQ(g_snd_sdl_table[7], 1.0f);
}

TEST_F(Slot, PanTablesAttenuateOneSideByThreeDecibelsPerStep) {
    for (int p = 0; p < 32; p++) {
        // The low four bits count 3 dB steps and bit 4 picks the side: 3 lowers the left by 9 dB,
        // 19 lowers the right by 9 dB. Step 15 is silence instead of 45 dB.
        double g = db(3.0 * (p & 15));
        double l = p < 15 ? g : p == 15 ? 0.0 : 1.0;
        double r = p < 15 ? 1.0 : p == 15 ? 1.0 : p < 31 ? g : 0.0;
        expect_close(g_snd_pan_l[p], l, "pan_l", p);
        expect_close(g_snd_pan_r[p], r, "pan_r", p);
    }
    EXPECT_EQ(g_snd_pan_l[0], 1.0f);
    EXPECT_EQ(g_snd_pan_r[16], 1.0f);
    EXPECT_EQ(g_snd_pan_l[15], 0.0f);
    EXPECT_EQ(g_snd_pan_r[31], 0.0f);
}

TEST_F(Slot, RateTablesCoverTheWholeRangeInTheListedTimes) {
    // The time lists are data: a list one entry short would leave its last entries zero.
    EXPECT_EQ(g_snd_ar_times[2], 8100.0);
    EXPECT_EQ(g_snd_ar_times[41], 9.4);
    EXPECT_EQ(g_snd_ar_times[61], 0.35);
    EXPECT_EQ(g_snd_ar_times[62], 0.0);
    EXPECT_EQ(g_snd_ar_times[63], 0.0);
    EXPECT_EQ(g_snd_dr_times[2], 118200.0);
    EXPECT_EQ(g_snd_dr_times[57], 8.5);
    EXPECT_EQ(g_snd_dr_times[63], 3.1);
    // Attack times may repeat, since entries 62 and 63 are both 0, while decay times must fall
    // strictly.
    for (int r = 2; r < 63; r++) {
        EXPECT_LE(g_snd_ar_times[r + 1], g_snd_ar_times[r]) << r;
        EXPECT_LT(g_snd_dr_times[r + 1], g_snd_dr_times[r]) << r;
    }
    for (int r = 0; r < 64; r++) {
        // The step is 1023 envelope units, in 65536ths, divided by the samples in the listed time.
        // 8100 ms gives 187.69, truncated to 187. Rates 0 and 1 never move, and a time of 0 gets
        // 1024 units, more than the whole range, in place of a division by zero.
        s32 ar = r < 2 ? 0
                 : g_snd_ar_times[r] == 0
                     ? 0x4000000
                     : s32(std::trunc(1023000.0 / (g_snd_ar_times[r] * 44100.0) * 65536.0));
        s32 dr = r < 2 ? 0 : s32(std::trunc(1023000.0 / (g_snd_dr_times[r] * 44100.0) * 65536.0));
        EXPECT_EQ(g_snd_ar_rate[r], ar) << r;
        EXPECT_EQ(g_snd_dr_rate[r], dr) << r;
        // The step covers 1023 units of 65536 in the listed time, but for its truncation.
        if (r >= 2) {
            // Truncation makes the step smaller and so the real time a little longer, never
            // shorter. Decay entry 2 comes to 12.86, stored as 12, which takes 7.2 percent longer
            // and stays below the limit of 1/11.
            double ms = 1023.0 * 65536.0 / g_snd_dr_rate[r] / 44.1;
            EXPECT_GE(ms, g_snd_dr_times[r] * (1 - 1e-12)) << r;
            EXPECT_LE(ms, g_snd_dr_times[r] * (1 + 1.0 / (g_snd_dr_rate[r] - 1))) << r;
        }
    }
    EXPECT_EQ(g_snd_ar_rate[2], 187);
    EXPECT_EQ(g_snd_ar_rate[62], 0x4000000);
}

TEST_F(Slot, LfoWavesFollowTheirShapesAndShareOneNoiseSequence) {
    u32 x = 0x12345678u;
    // The generator advances once per index and that one value feeds both the amplitude and the
    // pitch noise, so the two tables must be filled from the same sequence.
    for (int i = 0; i < 256; i++) {
        x = x * 1103515245u + 12345u;
        int n = int(x >> 16 & 0xFF);
        // Falls from 255 to 1 over the first half, touches 0 at index 128 and climbs to 254.
        int tri_a = i < 128 ? 255 - 2 * i : 2 * (i - 128);
        // Climbs from 0 to 127 at index 64, returns to 0 at 128, reaches -127 at 192 and ends at
        // -1.
        int tri_p = i < 64 ? 2 * i : i < 128 ? 255 - 2 * i : i < 192 ? -2 * (i - 128) : 2 * i - 511;
        int want_a[4] = {255 - i, i < 128 ? 255 : 0, tri_a, n};
        // The pitch noise is 128 - n as a signed byte: 1 gives 127, 128 gives 0 and 255 gives
        // -127. For n = 0 the result 128 would wrap to -128, hence the separate 127.
        int want_p[4] = {i < 128 ? i : i - 256, i < 128 ? 127 : -128, tri_p,
                         n == 0 ? 127 : s8(u8(128 - n))};
        for (int w = 0; w < 4; w++) {
            EXPECT_EQ(g_snd_alfo_wave[w][i], want_a[w]) << "wave " << w << " index " << i;
            EXPECT_EQ(g_snd_plfo_wave[w][i], want_p[w]) << "wave " << w << " index " << i;
        }
    }
    EXPECT_EQ(g_snd_plfo_wave[2][64], 127);
    EXPECT_EQ(g_snd_plfo_wave[2][192], -127);
    EXPECT_EQ(g_snd_alfo_wave[2][128], 0);
}

TEST_F(Slot, LfoScalesFollowTheirCentAndDecibelDepths) {
    static const double cents[8] = {0, 7, 13.5, 27, 55, 112, 230, 494};
    static const double dbs[8] = {0, 0.4, 0.8, 1.5, 3, 6, 12, 24};
    for (int d = 0; d < 8; d++) {
        for (int m = 0; m < 256; m++) {
            // Index 128 is the unbent centre and index 0 the full depth downwards; index 255
            // reaches 127/128 of the depth upwards. At depth 7, index 0 means -494 cents, a factor
            // of about 0.752.
            expect_close(g_snd_pscale[d][m], std::pow(2.0, (m - 128) * cents[d] / 128.0 / 1200.0),
                         "pscale", d * 256 + m);
            // Amplitude modulation only attenuates: index 0 leaves the level alone, and at depth 7
            // index 128 takes off 12 dB.
            expect_close(g_snd_ascale[d][m], db(dbs[d] * m / 256.0), "ascale", d * 256 + m);
        }
    }
    EXPECT_EQ(g_snd_pscale[0][0], 1.0f);
    EXPECT_EQ(g_snd_pscale[7][128], 1.0f);
    EXPECT_NEAR(g_snd_pscale[7][0], std::pow(2.0, -494.0 / 1200.0), 1e-6);
    EXPECT_EQ(g_snd_ascale[3][0], 1.0f);
}

TEST_F(Slot, LfoStepsSpanAboutATenthOfAHertzToOneHundredSeventyHertz) {
    // A full LFO cycle is 2^32 phase units and the step is added per sample, so the frequency is
    // step * 44100 / 2^32. A step near 16,600 gives 0.17 Hz.
    EXPECT_NEAR(g_snd_lfo_step[0] * 44100.0 / 4294967296.0, 0.17, 0.005);
    EXPECT_NEAR(g_snd_lfo_step[31] * 44100.0 / 4294967296.0, 172.3, 0.05);
    for (int k = 1; k < 32; k++) EXPECT_GT(g_snd_lfo_step[k], g_snd_lfo_step[k - 1]) << k;
}

TEST_F(Slot, MasterGainOfAFourBitLevel) {
    struct {
        int level;
        // Of the listed levels, 15, 13, 7 and 1 give 1, 1/2, 1/16 and 1/128, a halving for every
        // two levels, and 14, 12 and 2 give three quarters of the next higher level. Bits above
        // the low four are ignored, so 0x1F acts as 15 and 0x10 as 0.
        float gain;
    } cases[] = {{0, 0.0f},   {1, 0.0078125f}, {2, 0.0117187500f}, {12, 0.375f}, {13, 0.5f},
                 {14, 0.75f}, {15, 1.0f},      {0x1F, 1.0f},       {0x10, 0.0f}, {7, 0.0625f}};
    for (auto c : cases) EXPECT_EQ(snd_mvol_gain(c.level), c.gain) << c.level;
    snd_synth_set_mvol(13);
    EXPECT_EQ(g_snd_chip.mvol_gain, 0.5f);
}

// --- Operations ---------------------------------------------------------------------------------

TEST_F(Slot, ResetLeavesIdleSlotsAndClearsTheMixerState) {
    // Disturbs the ring, its position, an effect return, the master volume and a slot first, so
    // that the checks below cannot pass on untouched state.
    g_snd_chip.ring[5] = 3.0f;
    g_snd_chip.bufptr = 17;
    snd_synth_set_efmix(2, 0xE0);
    snd_synth_set_mvol(3);
    snd_voice_get(4)->sounding = 1;
    snd_synth_reset();
    for (int n = 0; n < SND_SLOTS; n++) {
        const snd_voice &v = *snd_voice_get(n);
        EXPECT_EQ(v.eg_state, 3);
        EXPECT_EQ(v.sounding, 0);
        EXPECT_EQ(v.tl, 255);
        EXPECT_EQ(v.step, 0x10000u);
        // The noise seed differs by slot number, so slots do not start on the same noise value.
        EXPECT_EQ(v.noise, 0x1234 + n);
        EXPECT_EQ(v.gain_tl, g_snd_tl_table[255]);
        EXPECT_EQ(v.gain_l, 0.0f);
        EXPECT_EQ(v.pos, 0u);
    }
    EXPECT_EQ(g_snd_chip.ring[5], 0.0f);
    EXPECT_EQ(g_snd_chip.bufptr, 0);
    EXPECT_EQ(g_snd_chip.efl[2], 0.0f);
    EXPECT_EQ(g_snd_chip.mvol_gain, 1.0f);
    // Slot numbers wrap around instead of being rejected, so 33 names slot 1.
    EXPECT_EQ(snd_voice_get(33), snd_voice_get(1));
}

TEST_F(Slot, PitchGivesTheStepOfOctaveAndFrequencyNumber) {
    // The octave is a signed four-bit value and the number keeps ten bits. The step is (0x400 +
    // number) * 64 shifted left by the octave, or right when it is negative: octave 3 and 0x155
    // give 0x15540 << 3 = 0xAAA00, while octave 8 reads as -8 and gives 0x100.
    struct {
        int octave, number;
        s8 want_octave;
        u32 step;
    } cases[] = {
        {0, 0, 0, 0x10000},
        {15, 0, -1, 0x8000},
        {7, 0x3FF, 7, (0x7FFu * 64) << 7},
        {8, 0, -8, 0x100},
        {0x17, 0x7FF, 7, (0x7FFu * 64) << 7},
        {-1, 0x200, -1, (0x600u * 64) >> 1},
        {3, 0x155, 3, (0x555u * 64) << 3},
    };
    for (auto c : cases) {
        snd_voice_set_pitch(9, c.octave, c.number);
        const snd_voice &v = *snd_voice_get(9);
        EXPECT_EQ(v.octave, c.want_octave) << c.octave;
        EXPECT_EQ(v.freq_number, c.number & 0x3FF);
        EXPECT_EQ(v.step, c.step) << c.octave << " " << c.number;
    }
}

TEST_F(Slot, LevelPanAndSendKeepTheGainsUpToDate) {
    snd_voice_set_dipan(2, 0xEF);
    // The reference stays bound to the live slot, so the later checks see what the following
    // setter calls wrote.
    const snd_voice &v = *snd_voice_get(2);
    EXPECT_EQ(v.direct_level, 7);
    EXPECT_EQ(v.dipan, 15);
    EXPECT_EQ(v.gain_l, 0.0f);
    EXPECT_EQ(v.gain_r, 1.0f);
    snd_voice_set_dipan(2, 0x1C5); // only the low byte counts
    EXPECT_EQ(v.direct_level, 6);
    EXPECT_EQ(v.dipan, 5);
    expect_gains(v);
    snd_voice_set_tl(2, 0x140);
    EXPECT_EQ(v.tl, 0x40);
    expect_gains(v);
    // Arguments are cut to their field widths, four bits for the level and six for each input, so
    // 0x41 becomes 1.
    snd_voice_set_fm(2, 0x1F, 0x7F, 0x41);
    EXPECT_EQ(v.mod_level, 15);
    EXPECT_EQ(v.mod_in_x, 63);
    EXPECT_EQ(v.mod_in_y, 1);
}

TEST_F(Slot, EffectReturnGainsOfLevelAndPan) {
    snd_synth_set_efmix(3, 0xEF);
    EXPECT_EQ(g_snd_chip.efl[3], 0.0f);
    EXPECT_EQ(g_snd_chip.efr[3], 1.0f);
    // 0x83 is level 4 with pan 3: both sides lose 18 dB and the left a further 9 dB.
    snd_synth_set_efmix(15, 0x83);
    EXPECT_EQ(g_snd_chip.efl[15], g_snd_pan_l[3] * g_snd_sdl_table[4]);
    EXPECT_EQ(g_snd_chip.efr[15], g_snd_pan_r[3] * g_snd_sdl_table[4]);
    // Effect return numbers outside 0 to 15 are ignored, unlike slot numbers, so the copies must
    // still match after both calls.
    float l[16], r[16];
    std::memcpy(l, g_snd_chip.efl, sizeof l);
    std::memcpy(r, g_snd_chip.efr, sizeof r);
    snd_synth_set_efmix(16, 0xFF);
    snd_synth_set_efmix(-1, 0xFF);
    EXPECT_EQ(std::memcmp(l, g_snd_chip.efl, sizeof l), 0);
    EXPECT_EQ(std::memcmp(r, g_snd_chip.efr, sizeof r), 0);
}

// Writes an instrument layer of 24 bytes at a (wrapping in sound RAM).
void put_layer(u32 a, const u8 (&b)[24]) {
    // The mask wraps at 0x80000 bytes. A layer placed at 0x7FFF0 has its first 16 bytes at the end
    // of sound RAM and the other 8 from address 0.
    for (u32 i = 0; i < 24; i++) mem_w8(MEM_SND_RAM + ((a + i) & 0x7FFFF), b[i]);
}

TEST_F(Slot, ProgrammingDecodesEveryFieldOfTheLayer) {
    // The unread bytes 0, 1, 15, 18, 19 and 22 hold 0xFF.
    const u8 layer[24] = {0xFF, 0xFF, 0x07,         0xB1,         0x23,        0x45,
                          0x12, 0x34, 0xAB,         0xCD,         0b10101'010, 0b11'1'01101,
                          0x6B, 0xC7, 0x02,         0xFF,         0x9A,        0xBC,
                          0xFF, 0xFF, 0b1'10110'10, 0b011'01'101, 0xFF,        0b0'1011'110};
    put_layer(0x2000, layer);
    snd_voice &v = *snd_voice_get(5);
    // Level, pan, pitch and envelope level are not part of the layer. They get recognisable values
    // here to prove that programming leaves them alone, while the phase is filled so that its
    // reset shows.
    snd_voice_set_tl(5, 0x30);
    snd_voice_set_dipan(5, 0x4A);
    snd_voice_set_pitch(5, 2, 0x123);
    v.lfo_phase = 0xDEADBEEF;
    v.eg_level = 777;
    snd_voice_program(5, 0x2000, 0x00010000);
    // 0x07B12345 + 0x10000 = 0x07B22345: start 0x22345, bit 20 set, bits 21-22 1, bits 23-24
    // 3, bits 25-26 3. Bytes 12-13 0x6BC7: link 1, key scale 10, decay level 30, release 7.
    EXPECT_EQ(v.start_addr, 0x22345u);
    EXPECT_EQ(v.pcm_8bit, 1);
    EXPECT_EQ(v.loop_mode, 1);
    EXPECT_EQ(v.source_sel, 3);
    EXPECT_EQ(v.bit_invert, 3);
    // Two-byte fields are stored high byte first.
    EXPECT_EQ(v.loop_start, 0x1234);
    EXPECT_EQ(v.loop_end, 0xABCD);
    EXPECT_EQ(v.decay2_rate, 0b10101);
    // This rate straddles two bytes: the low three bits of byte 10, 010, followed by the top two
    // of byte 11, 11.
    EXPECT_EQ(v.decay1_rate, 0b01011);
    EXPECT_EQ(v.attack_hold, 1);
    EXPECT_EQ(v.attack_rate, 0b01101);
    EXPECT_EQ(v.loop_link, 1);
    EXPECT_EQ(v.key_scale, 0b1010);
    EXPECT_EQ(v.decay_level, 0b11110);
    EXPECT_EQ(v.release_rate, 0b00111);
    // Byte 14 holds separate flags: bit 0 is direct output and bit 1 the ring inhibit.
    EXPECT_EQ(v.direct_out, 0);
    EXPECT_EQ(v.ring_inhibit, 1);
    // Bytes 16 and 17 form 0x9ABC, split as 1001, 101010 and 111100 into the level and the two
    // inputs.
    EXPECT_EQ(v.mod_level, 9);
    EXPECT_EQ(v.mod_in_x, 0x2A);
    EXPECT_EQ(v.mod_in_y, 0x3C);
    EXPECT_EQ(v.lfo_phase, 0u) << "bit 15 of bytes 20-21 resets the phase";
    EXPECT_EQ(v.lfo_freq, 0b10110);
    EXPECT_EQ(v.pitch_lfo_wave, 2);
    EXPECT_EQ(v.pitch_lfo_depth, 0b011);
    EXPECT_EQ(v.amp_lfo_wave, 1);
    EXPECT_EQ(v.amp_lfo_depth, 0b101);
    EXPECT_EQ(v.lfo_step, g_snd_lfo_step[0b10110]);
    EXPECT_EQ(v.fx_select, 0b1011);
    EXPECT_EQ(v.fx_level, 0b110);
    // Left as they were.
    EXPECT_EQ(v.tl, 0x30);
    EXPECT_EQ(v.direct_level, 2);
    EXPECT_EQ(v.dipan, 10);
    EXPECT_EQ(v.octave, 2);
    EXPECT_EQ(v.freq_number, 0x123);
    EXPECT_EQ(v.eg_level, 777);
    expect_gains(v);
}

TEST_F(Slot, LayerFlagsTheLfoOffAndWrapsAtTheEndOfSoundRam) {
    u8 layer[24] = {};
    layer[2] = 0xFF;
    layer[3] = 0xEF;
    layer[4] = 0xFF;
    layer[5] = 0xFF; // 0xFFEFFFFF + 1 carries into bit 20 and clears the flags above it
    // Sets bit 7, which suppresses the LFO depths, together with bit 0 for direct output.
    layer[14] = 0x81;
    // The LFO word is 0x7FFF: all fields are at their maximum but bit 15 is clear, so programming
    // must keep the running phase.
    layer[20] = 0x7F;
    layer[21] = 0xFF;
    put_layer(0x7FFF0, layer);
    snd_voice &v = *snd_voice_get(0);
    v.lfo_phase = 99;
    snd_voice_program(0, 0x7FFF0, 1);
    // The sum is 0xFFF00000, so the start address is 0 while bit 20 and the fields above it are
    // all ones.
    EXPECT_EQ(v.start_addr, 0x00000u);
    EXPECT_EQ(v.pcm_8bit, 1);
    EXPECT_EQ(v.loop_mode, 3);
    EXPECT_EQ(v.source_sel, 3);
    EXPECT_EQ(v.bit_invert, 3);
    EXPECT_EQ(v.direct_out, 1);
    EXPECT_EQ(v.pitch_lfo_depth, 0) << "byte 14 bit 7 turns the LFO depths off";
    EXPECT_EQ(v.amp_lfo_depth, 0);
    EXPECT_EQ(v.pitch_lfo_wave, 3);
    EXPECT_EQ(v.lfo_freq, 31);
    EXPECT_EQ(v.lfo_phase, 99u);

    // The same word through the LFO setter keeps its depths and here resets the phase.
    snd_voice_set_lfo(0, 0x1FFFF);
    EXPECT_EQ(v.pitch_lfo_depth, 7);
    EXPECT_EQ(v.amp_lfo_depth, 7);
    EXPECT_EQ(v.lfo_phase, 0u);
    EXPECT_EQ(v.lfo_step, g_snd_lfo_step[31]);
}

TEST_F(Slot, KeyOnTakesEnvelopeStepsFromTheRatesWithKeyScaling) {
    struct {
        int rate, key_scale, octave, number;
        // The index is 2 * rate, plus octave, 2 * key scale and bit 9 of the number unless the key
        // scale is 15, held within 0 to 63. Rate 10 with 2, 3 and 0x200 gives 20 + 3 + 4 + 1 = 28;
        // rate 3 at octave -8 gives -2 and becomes 0. Rate 0 always means a step of 0.
        int index; // into the rate tables; -1 for a step of 0
    } cases[] = {
        {31, 15, 0, 0, 62}, {0, 15, 7, 0x3FF, -1},  {10, 2, 3, 0x200, 28},
        {3, 0, -8, 0, 0},   {31, 14, 7, 0x3FF, 63}, {1, 0, 0, 0x1FF, 2},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " key scale " << c.key_scale);
        snd_synth_reset();
        snd_voice &v = *snd_voice_get(3);
        v.attack_rate = v.decay1_rate = v.decay2_rate = v.release_rate = u8(c.rate);
        v.key_scale = u8(c.key_scale);
        v.decay_level = 9;
        // The pitch has to be set before key on, because key scaling reads the octave and bit 9 of
        // the number.
        snd_voice_set_pitch(3, c.octave, c.number);
        // Leftovers of an earlier note, which key on must clear.
        v.pos = 1234;
        v.backward = 1;
        v.eg_level = 5;
        v.key_on = 1;
        snd_key_exec();
        s32 ar = c.index < 0 ? 0 : g_snd_ar_rate[c.index],
            dr = c.index < 0 ? 0 : g_snd_dr_rate[c.index];
        EXPECT_EQ(v.attack_step, ar);
        EXPECT_EQ(v.decay1_step, dr);
        EXPECT_EQ(v.decay2_step, dr);
        EXPECT_EQ(v.release_step, dr);
        // The limit is the decay level counted from the other end: 31 - 9 = 22.
        EXPECT_EQ(v.decay_limit, 22);
        EXPECT_EQ(v.eg_state, 0);
        EXPECT_EQ(v.eg_level, 0);
        EXPECT_EQ(v.pos, 0u);
        EXPECT_EQ(v.backward, 0);
        EXPECT_EQ(v.sounding, 1);
        EXPECT_EQ(v.noise, 0x1234 + 3) << "key on keeps the noise state";
    }
}

TEST_F(Slot, FastestAttackCompletesInOneSample) {
    snd_voice &v = *snd_voice_get(0);
    v.attack_rate = 31;
    v.key_scale = 15;
    v.gain_tl = 1.0f;
    v.loop_mode = 1;
    // The loop keeps the slot from running out of samples while the envelope is being tested.
    v.loop_end = 10;
    v.key_on = 1;
    snd_key_exec();
    EXPECT_EQ(v.attack_step, 0x4000000);
    // Runs the slot renderer directly for one sample. The step exceeds the whole envelope range,
    // so the level must stop at SND_EG_TOP and the state move on from attack.
    snd_voice_general(&v, 0, 1, 0);
    EXPECT_EQ(v.eg_state, 1);
    EXPECT_EQ(v.eg_level, SND_EG_TOP);
}

TEST_F(Slot, KeyExecOnlyStartsIdleSlotsAndOnlyReleasesSoundingOnes) {
    snd_voice &v = *snd_voice_get(7);
    v.attack_rate = 20;
    v.release_rate = 12;
    v.key_scale = 15;
    v.key_on = 1;
    snd_key_exec();
    // Values from the middle of a note, which a restart would set back to zero.
    v.pos = 0x55555;
    v.eg_level = 0x123456;
    v.eg_state = 2;
    snd_voice before = v;
    snd_key_exec();
    EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0) << "a sounding slot is not restarted";

    v.key_on = 0;
    snd_key_exec();
    EXPECT_EQ(v.eg_state, 3);
    // The release step is taken at key off: rate 12 without key scaling is entry 24.
    EXPECT_EQ(v.release_step, g_snd_dr_rate[24]);
    EXPECT_EQ(v.sounding, 1) << "the release ends in the renderer";
    // A changed rate makes a second release visible, since it would replace the release step. The
    // snapshot is therefore taken after this change.
    v.release_rate = 5;
    before = v;
    snd_key_exec();
    EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0) << "a released slot is not released again";
}

TEST_F(Slot, FastReleaseActsAtOnceOnlyOnReleasingSlots) {
    snd_voice &v = *snd_voice_get(1);
    // Rate 4 with these settings uses entry 8 + 3 + 4 + 1 = 16, clearly slower than the fast
    // release that follows.
    v.release_rate = 4;
    v.key_scale = 2;
    snd_voice_set_pitch(1, 3, 0x200);
    v.key_on = 1;
    snd_key_exec();
    s32 step = v.release_step;
    snd_voice_fast_release(1);
    EXPECT_EQ(v.release_rate, 31);
    EXPECT_EQ(v.release_step, step) << "a slot in its attack takes the rate at key off";
    v.key_on = 0;
    snd_key_exec();
    // Rate 31 with key scaling adds up to 62 + 8 = 70, which is held at the last entry, 63.
    EXPECT_EQ(v.release_step, g_snd_dr_rate[63]);

    snd_voice &w = *snd_voice_get(2);
    w.key_scale = 15;
    // A marker value that shows whether the call on the idle slot recomputes the step at once.
    w.release_step = 1;
    snd_voice_fast_release(2); // idle, so already releasing
    EXPECT_EQ(w.release_step, g_snd_dr_rate[62]);
    w.key_scale = 0;
    snd_voice_set_pitch(2, 8, 0); // octave -8: 62 - 8 = 54
    // A repeated call works the step out again from the current key scale and pitch.
    snd_voice_fast_release(2);
    EXPECT_EQ(w.release_step, g_snd_dr_rate[54]);
}

} // namespace
