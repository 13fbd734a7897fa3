// Sound-chip block mixer: block cutting, the silent chip, rounding, master volume, modulation
// cycles, and rendered sound measured with sox (pitch, decay and release times, pan law).
#include "sound/snd_chip_local.h"

#include "host/mem.h"
#include "tests/support/subprocess.h"
#include "tests/support/wav_sox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Renders sound-chip slots into a stereo accumulator and checks the outcome against exact numbers,
// against a second render from the same state, or with sox on a WAV file. A test writes samples to
// sound RAM, fills in slot fields, sets key_on and calls snd_key_exec, and then renders. Slots,
// ring and ring position are globals that rendering moves on, so tests comparing two renders put
// all three back in between, and the fixture resets the synth before each test.
class Mix : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        snd_synth_reset();
        snd_fx_off();
    }
};

constexpr double PI = 3.14159265358979323846;

// A looped 100-sample sine of the given amplitude at sound RAM address a (16-bit samples).
void put_sine(u32 a, int amplitude) {
    // Sample k sits at byte offset 2k. The wave holds exactly one period, so looping from sample
    // 100 back to 0 joins without a jump, and sample 25 is the positive peak.
    for (int k = 0; k < 100; k++)
        mem_w16(MEM_SND_RAM + a + 2 * k,
                u16(s16(std::lround(amplitude * std::sin(2 * PI * k / 100)))));
}

// Programs slot n through the driver's operations to play the looped sine at a with the
// given rates (key scaling off), pan byte and key on.
void start_sine(int n, u32 a, int dipan, int attack, int decay, int release) {
    snd_voice *v = snd_voice_get(n);
    v->start_addr = a;
    v->loop_mode = 1;
    v->loop_start = 0;
    v->loop_end = 100;
    v->attack_rate = u8(attack);
    v->decay1_rate = u8(decay);
    // Both decay phases get the same rate, so the slope stays the same when the envelope passes
    // from the first to the second.
    v->decay2_rate = u8(decay);
    v->release_rate = u8(release);
    v->decay_level = 0;
    // With key scaling off a rate maps to table entry 2 * rate, which the decay and release tests
    // rely on when they look up g_snd_dr_times.
    v->key_scale = 15;
    snd_voice_set_tl(n, 0);
    snd_voice_set_dipan(n, dipan);
    snd_voice_set_pitch(n, 0, 0);
    // Key on comes last because snd_key_exec turns the rates into envelope steps at that moment.
    v->key_on = 1;
    snd_key_exec();
}

// Writes the accumulator as a 16-bit stereo WAV at 44,100 Hz (clamped like the host mixer).
bool write_wav(const std::string &path, const std::vector<s32> &acc) {
    return test_wav_write(path, acc, 2, 44100);
}

// Frame i lands in entries 2i (left) and 2i + 1 (right). The buffer starts at zero because the
// renderer adds to it, and a further call carries on from where the slots stand.
std::vector<s32> render(int frames, float gain = 1.0f) {
    std::vector<s32> acc(2 * size_t(frames), 0);
    snd_synth_render(acc.data(), frames, gain);
    return acc;
}

// --- Block cutting and bookkeeping ----------------------------------------------------------

TEST_F(Mix, LongRequestsAreCutIntoBlocksOf128) {
    put_sine(0x1000, 10000);
    start_sine(4, 0x1000, 0xE0, 31, 0, 0);
    // An odd start that is no multiple of 32 makes the ring position wrap in the middle of a
    // sample's 32 entries.
    g_snd_chip.bufptr = 21;
    render(300);
    // 300 is 128 + 128 + 44, and vplayed describes the latest block, not the whole request.
    EXPECT_EQ(g_snd_block.vplayed[4], 44) << "the last block of 300 frames is 44 long";
    EXPECT_EQ(g_snd_chip.bufptr, 21) << "300 frames move the ring by 32 x 300, a multiple of 64";
    render(1);
    EXPECT_EQ(g_snd_block.vplayed[4], 1);
    EXPECT_EQ(g_snd_chip.bufptr, 53);
    // Zero and negative frame counts must return without touching the buffer or the ring position.
    std::vector<s32> acc(8, 5);
    snd_synth_render(acc.data(), 0, 1.0f);
    snd_synth_render(acc.data(), -3, 1.0f);
    EXPECT_EQ(g_snd_chip.bufptr, 53);
    EXPECT_EQ(acc, std::vector<s32>(8, 5));
}

TEST_F(Mix, SilentChipLeavesTheOutputAndClearsTheRing) {
    // Distinct nonzero values show which positions were cleared and prove that the others kept
    // their own content.
    for (int i = 0; i < 64; i++) g_snd_chip.ring[i] = float(i + 1);
    g_snd_chip.bufptr = 10;
    std::vector<s32> acc(2, 77);
    snd_synth_render(acc.data(), 1, 1.0f);
    EXPECT_EQ(acc, std::vector<s32>(2, 77));
    // One frame clears the 32 positions of that sample only.
    for (int k = 0; k < 32; k++) EXPECT_EQ(g_snd_chip.ring[(10 + k) & 63], 0.0f);
    for (int k = 32; k < 64; k++)
        EXPECT_EQ(g_snd_chip.ring[(10 + k) & 63], float(((10 + k) & 63) + 1));
    acc.assign(200, 77);
    snd_synth_render(acc.data(), 100, 1.0f);
    EXPECT_EQ(acc, std::vector<s32>(200, 77));
    for (float x : g_snd_chip.ring) EXPECT_EQ(x, 0.0f);
    // 100 frames advance the ring by 3200, which is 50 full turns, so the position is still the 42
    // left by the single frame before.
    EXPECT_EQ(g_snd_chip.bufptr, 10 + 32);
}

TEST_F(Mix, OutputIsAddedRoundedToEvenAtTheGain) {
    // Halving gives ties such as 0.5, 1.5, 2.5 and -2.5, which round to 0, 2, 2 and -2. 301
    // becomes 150.5 and rounds down to the even 150.
    const int samples[] = {1, 3, 5, -5, 7, -1, 0, 301};
    for (int k = 0; k < 8; k++) mem_w16(MEM_SND_RAM + 0x2000 + 2 * k, u16(samples[k]));
    snd_voice *v = snd_voice_get(0);
    v->start_addr = 0x2000;
    v->loop_end = 8;
    // Direct output passes the samples at full value although the reset left the slot's tl at 255.
    v->direct_out = 1;
    v->key_scale = 15;
    snd_voice_set_dipan(0, 0xE0);
    v->key_on = 1;
    snd_key_exec();
    std::vector<s32> acc(16, 1000);
    snd_synth_render(acc.data(), 8, 0.5f);
    const s32 want[] = {1000, 1002, 1002, 998, 1004, 1000, 1000, 1150};
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(acc[2 * k], want[k]) << k;
        EXPECT_EQ(acc[2 * k + 1], want[k]) << k;
    }
    // Without a loop the slot stops at loop_end, here within the same render that played its
    // eighth sample.
    EXPECT_EQ(v->sounding, 0);
}

TEST_F(Mix, AsAMixerSourceTheChipRendersAtTheGainItsUserPointerGives) {
    put_sine(0x1000, 20000);
    start_sine(3, 0x1000, 0xE4, 31, 0, 0);
    // Both ways must start from this keyed-on state, since the first render moves the position and
    // envelope on.
    snd_voice start[SND_SLOTS];
    std::memcpy(start, g_snd_chip.voice, sizeof start);
    for (float gain : {1.0f, 0.3f}) {
        std::vector<s32> acc[2];
        for (int way = 0; way < 2; way++) {
            std::memcpy(g_snd_chip.voice, start, sizeof start);
            std::memset(g_snd_chip.ring, 0, sizeof g_snd_chip.ring);
            g_snd_chip.bufptr = 0;
            // The prefill of 3 shows that both entry points add to the buffer instead of
            // overwriting it.
            acc[way].assign(2 * 700, 3);
            // The source callback gets a null user pointer for gain 1 and a pointer to the float
            // otherwise, so both forms are compared with the direct call.
            if (way == 0)
                snd_synth_render(acc[way].data(), 700, gain);
            else
                snd_synth_source(acc[way].data(), 700, gain == 1.0f ? nullptr : &gain);
        }
        EXPECT_EQ(acc[1], acc[0]) << "gain " << gain;
        // Frame 325 is sample 25 of the fourth loop, the peak of the sine, so an unchanged 3 would
        // mean that nothing was rendered.
        EXPECT_NE(acc[0][2 * 325], 3) << "a quarter period into the wave";
    }
}

TEST_F(Mix, MasterVolumeZeroAddsZerosWhileTheSlotsRunOn) {
    put_sine(0x1000, 20000);
    start_sine(0, 0x1000, 0xF0, 31, 20, 20);
    start_sine(9, 0x1000, 0xE5, 25, 25, 20);
    snd_voice before[SND_SLOTS];
    std::memcpy(before, g_snd_chip.voice, sizeof before);
    std::vector<s32> loud = render(500);
    snd_voice after_loud[SND_SLOTS];
    std::memcpy(after_loud, g_snd_chip.voice, sizeof after_loud);

    // Without putting back slots, ring and ring position, the quiet run would continue the loud
    // one and the final slot states could not match.
    std::memcpy(g_snd_chip.voice, before, sizeof before);
    std::memset(g_snd_chip.ring, 0, sizeof g_snd_chip.ring);
    g_snd_chip.bufptr = 0;
    snd_synth_set_mvol(0);
    std::vector<s32> quiet = render(500);
    EXPECT_EQ(quiet, std::vector<s32>(1000, 0));
    // The byte comparison covers whole slots, so positions and envelopes must advance the same at
    // master volume 0.
    EXPECT_EQ(std::memcmp(after_loud, g_snd_chip.voice, sizeof g_snd_chip.voice), 0);
    bool sound = false;
    // Guards against a loud run that was itself silent, which would make the comparison prove
    // nothing.
    for (s32 x : loud) sound |= x != 0;
    EXPECT_TRUE(sound);
}

TEST_F(Mix, SlotsModulatingEachOtherAreRenderedSampleBySample) {
    // Slot 0 reads slot 1's previous sample; slot 1 reads slot 0's sample of the same instant.
    // With level 15 each moves its read position by its input's value.
    int table[64];
    for (int k = 0; k < 64; k++) {
        // Values stay in 0 to 49, so a sample used as a read offset remains inside the 64-entry
        // table.
        table[k] = (k * 7 + 3) % 50;
        mem_w16(MEM_SND_RAM + 0x3000 + 2 * k, u16(table[k]));
    }
    for (int n = 0; n < 2; n++) {
        snd_voice *v = snd_voice_get(n);
        v->start_addr = 0x3000;
        v->loop_mode = 1;
        v->loop_end = 64;
        v->direct_out = 1;
        v->key_scale = 15;
        // A zero step pins the slot's own position at 0, leaving modulation as the one thing that
        // moves the read.
        v->step = 0;
        snd_voice_set_dipan(n, 0xE0);
        // The input counts from the slot's own ring place: 0 + 33 is slot 1 in the other half of
        // the ring, the previous sample, while 1 + 63 wraps to 0, slot 0 in the current half.
        snd_voice_set_fm(n, 15, n == 0 ? 33 : 63, n == 0 ? 33 : 63);
        v->key_on = 1;
    }
    snd_key_exec();
    std::vector<s32> acc = render(200);
    int y0 = 0, y1 = 0;
    for (int i = 0; i < 200; i++) {
        // y0 must be updated before y1. The first frame gives table[0] = 3 and table[3] = 24, sum
        // 27; the next gives 21 and 0, sum 21, and the two then alternate.
        y0 = table[y1];
        y1 = table[y0];
        ASSERT_EQ(acc[2 * i], y0 + y1) << i;
    }
}

// --- Measured with sox -----------------------------------------------------------------------

TEST_F(Mix, LoopedHundredSampleWaveAtUnitStepIs441Hz) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    put_sine(0x1000, 16000);
    start_sine(0, 0x1000, 0xE0, 31, 0, 0);
    // One second and the first frame of the next: the wave starts rising at frame 0.
    std::vector<s32> acc = render(44101);
    int rises = 0;
    // A rise needs a negative frame before it, so frame 0 does not count: the first is at frame
    // 100 and the 441st at frame 44100.
    for (size_t i = 1; i <= 44100; i++) rises += acc[2 * (i - 1)] < 0 && acc[2 * i] >= 0;
    EXPECT_EQ(rises, 441);

    scratch_dir dir("snd_mix");
    ASSERT_TRUE(write_wav(dir / "tone.wav", acc));
    std::string out = test_sox(dir / "tone.wav" + " -n remix 1 stat");
    double hz = test_sox_value(out, "Rough   frequency:");
    EXPECT_NEAR(hz, 441, 2) << out;
    EXPECT_NEAR(test_sox_value(out, "Maximum amplitude:"), 16000.0 / 32768, 0.001) << out;
}

TEST_F(Mix, DecayFallsAtTheRateOfItsTimeTable) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    put_sine(0x1000, 30000);
    scratch_dir dir("snd_mix");
    for (int rate : {18, 20, 22}) {
        SCOPED_TRACE(rate);
        snd_synth_reset();
        start_sine(0, 0x1000, 0xE0, 31, rate, 0);
        // A quarter second is 11025 frames. Both measuring windows must fit in it, so a rate
        // slower than about 130 dB per second would need a longer render.
        std::vector<s32> acc = render(44100 / 4);
        std::string wav = dir / ("decay" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(write_wav(wav, acc));
        // The whole 1023-unit range (95.9 dB) goes in the listed time.
        double t = g_snd_dr_times[2 * rate] / 1000.0;
        double slope = 1023 * 0.09375 / t;
        // Two windows of four whole periods, about 30 dB apart on the table's slope and a whole
        // number of periods apart, so that the wave has the same phase in both.
        long t1 = 400, t2 = t1 + 100 * std::lround(30.0 / slope * 441);
        // Rounding to whole periods shifts the distance slightly from 30 dB. At 200 dB per second,
        // for example, 66.15 periods become 66, and the expected drop is 29.93 dB.
        double drop = slope * double(t2 - t1) / 44100;
        auto level = [&](long at) {
            return test_sox_value(
                test_sox(wav + " -n remix 1 trim " + std::to_string(at) + "s 400s stats"),
                "RMS lev dB");
        };
        double a = level(t1), b = level(t2);
        EXPECT_NEAR(a - b, drop, 0.15) << "decay from " << a << " dB to " << b << " dB";
    }
}

TEST_F(Mix, ReleaseEndsTheSlotAfterItsListedTime) {
    put_sine(0x1000, 30000);
    for (int rate : {16, 20, 24, 28, 31}) {
        SCOPED_TRACE(rate);
        snd_synth_reset();
        start_sine(0, 0x1000, 0xE0, 31, 0, rate);
        // Ten frames let the one-sample attack finish, so the release starts from the full level
        // and crosses the whole range.
        render(10);
        snd_voice_get(0)->key_on = 0;
        snd_key_exec();
        int frames = 0;
        while (snd_voice_get(0)->sounding && frames < 44100 * 4) {
            render(128);
            // The last block counts just the frames the slot played before it ended: three full
            // blocks and 40 more make 424 frames, or 9.6 ms.
            frames += snd_voice_get(0)->sounding ? 128 : g_snd_block.vplayed[0];
        }
        double ms = frames / 44.1;
        double want = g_snd_dr_times[2 * rate];
        EXPECT_NEAR(ms, want, want * 0.02 + 0.05) << frames << " frames";
    }
}

TEST_F(Mix, PanAndDirectLevelFollowTheirDecibelSteps) {
    ASSERT_TRUE(test_have_sox()) << "sox is needed (tools/setup.sh installs it)";
    put_sine(0x1000, 20000);
    scratch_dir dir("snd_mix");
    // The top three bits of the byte are the direct level, 6 dB per step below 7, and the low five
    // are the pan. 0x25 is level 1 and pan 5: 36 dB on both sides plus 15 dB on the left.
    struct pan_case {
        int dipan;
        double left_db, right_db; // attenuation; < 0 for silence
    } cases[] = {{0xE0, 0, 0},  {0xE3, 9, 0},   {0xE8, 24, 0}, {0xEE, 42, 0},
                 {0xEF, -1, 0}, {0xF0, 0, 0},   {0xF3, 0, 9},  {0xFB, 0, 33},
                 {0xFF, 0, -1}, {0x80, 18, 18}, {0x25, 51, 36}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pan byte " << std::hex << c.dipan);
        snd_synth_reset();
        start_sine(0, 0x1000, c.dipan, 31, 0, 0);
        std::vector<s32> acc = render(4400); // 44 whole periods
        std::string wav = dir / "pan.wav";
        ASSERT_TRUE(write_wav(wav, acc));
        // The RMS level of the unattenuated sine: -4.29 dB for its peak and -3.01 dB for the sine
        // shape, about -7.30 dB.
        double full = 20 * std::log10(20000.0 / 32768 / std::sqrt(2.0));
        for (int side = 0; side < 2; side++) {
            double att = side == 0 ? c.left_db : c.right_db;
            // A silent side has no finite decibel level, so its samples are compared with zero
            // instead.
            if (att < 0) {
                for (size_t i = side; i < acc.size(); i += 2) ASSERT_EQ(acc[i], 0);
                continue;
            }
            std::string out = test_sox(wav + " -n remix " + std::to_string(side + 1) + " stats");
            EXPECT_NEAR(test_sox_value(out, "RMS lev dB"), full - att, 0.1)
                << (side ? "right" : "left");
        }
    }
}

} // namespace
